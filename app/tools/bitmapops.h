// The three bitmap operations behind Clear, Cut, Copy and Paste, on the
// picture's current frame.  Every pel they change goes through the picture's
// one door for pixel changes, told the rectangle first.
#pragma once

#include "pictures/picture.h"

#include <QPoint>
#include <QRect>

#include <memory>

namespace vendrel {

// The picture rectangle between two corners, both included, in any order.
QRect cornersRect(QPoint corner1, QPoint corner2);

// Makes every pel between two picture corners (included, in any order,
// clipped to the picture) white: in a palette picture the entry nearest
// white.  The window shows the picture afresh.
void clearRectangle(Picture &p, QPoint corner1, QPoint corner2);

// A new bitmap of the pels between two window corners (included, in any
// order), that is picture (x + viewLeft, y + viewBottom), at the picture's
// depth and with its colours; pels beyond the picture are 0.  The whole
// picture: corners (-viewLeft, -viewBottom) and (width - 1 - viewLeft,
// height - 1 - viewBottom).  nullptr when it cannot be made.
std::unique_ptr<platform::Bitmap> copyRectangle(const Picture &p, QPoint corner1, QPoint corner2);

// Copies a bitmap of any depth (its colours mapped to the picture's nearest)
// with its bottom-left pel at picture position `at`, clipped at the
// picture's edges.  The window shows the picture afresh.
void pasteBitmap(Picture &p, const platform::Bitmap &bitmap, QPoint at);

}  // namespace vendrel
