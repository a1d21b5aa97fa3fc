// The program's own drawings: the toolbar bitmaps 600 .. 609 and the window icons.
#pragma once

#include <QIcon>
#include <QPixmap>

namespace vendrel {

// Bitmap `id` (600 .. 609) of the toolbar; a null pixmap for other ids.
QPixmap toolbarBitmap(int id);
QIcon programIcon();

}  // namespace vendrel
