// The system clipboard for bitmaps.
//
// A block the program puts there travels twice: as a full-colour image that
// any program can take, and, under a type of its own, as the exact pels
// (size, depth, colour table), so that a block copied here comes back to this
// program exactly, whatever its depth.  An image another program put there
// comes back as a 24-bit bitmap.  Pasting maps either onto the target's
// colours with the bit-block transfer's nearest-colour rule.
#ifndef VENDREL_PLATFORM_CLIPBOARD_H
#define VENDREL_PLATFORM_CLIPBOARD_H

#include "platform/bitmap.h"

#include <QByteArray>
#include <QImage>

#include <memory>

namespace platform {

// The clipboard type that carries the program's own blocks.
inline constexpr const char *kBitmapMimeType = "application/x-vendrel-bitmap";

struct ClipboardBitmap {
    std::unique_ptr<Bitmap> bitmap;  // null when the clipboard holds no image
    bool ours = false;               // the program's own block, pels as they were
};

// Empties the clipboard and puts the block on it (both forms).  False when
// there is no clipboard (no application) or no memory for the copy.
bool setClipboardBitmap(const Bitmap &bitmap);
// The clipboard's block: the program's own if it carries one, else any image
// on it as 24 bits, else nothing.
ClipboardBitmap clipboardBitmap();

// The two forms, for the clipboard and its tests.
QByteArray encodeBitmap(const Bitmap &bitmap);
// nullptr when the bytes are not a whole, consistent block.
std::unique_ptr<Bitmap> decodeBitmap(const QByteArray &bytes);
// An image in any format as a 24-bit bitmap (its top row the bitmap's
// highest y, alpha dropped); nullptr for a null image or one too large.
std::unique_ptr<Bitmap> bitmapFromImage(const QImage &image);

}  // namespace platform

#endif
