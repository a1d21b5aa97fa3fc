// Frames out of a picture for files of their own: the numbered names the
// frames are written to, and a sprite sheet (every frame side by side in one
// picture).
#pragma once

#include "pictures/picture.h"

#include <QString>

#include <memory>

namespace vendrel {

// The name frame k (counted from 0, as vlqim frames counts) is written to
// when the user chose `chosen`: its number, three digits at least, before
// the extension ("walk.png" gives "walk-000.png", "walk-001.png", ...).
QString numberedFrameName(const QString &chosen, int k);

// The frames in order, `columns` to a row from the top left, in one picture
// of the picture's depth and colours; cells without a frame are colour 0.
// nullptr when the picture has no frame or the sheet cannot be had.
std::unique_ptr<platform::Bitmap> spriteSheet(const Picture &p, int columns);

}  // namespace vendrel
