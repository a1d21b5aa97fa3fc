// Coverage masks: the pixels a figure covers, rasterised once and applied to
// one or more bitmaps with a colour and a mix.
#ifndef VENDREL_PLATFORM_COVERAGE_MASK_H
#define VENDREL_PLATFORM_COVERAGE_MASK_H

#include <QImage>
#include <QRect>

#include <cstdint>

namespace platform {

class Bitmap;

// How a covered pixel takes the colour.
enum class Mix {
    Overpaint,  // the pixel becomes the current colour
    Invert,     // every bit of the pixel's index or RGB value flips; drawing twice restores it
};

// A Format_Alpha8 image whose row r, column c stands for bitmap pixel
// (left + c, bottom + r): rows run upward like the bitmap's, so the figure is
// drawn in bitmap coordinates with only a translation.  A pixel is covered
// when its alpha is not 0 (antialiasing is off, so it is 0 or 255).
struct CoverageMask {
    QImage image;
    int left = 0;
    int bottom = 0;

    bool isEmpty() const { return image.isNull(); }
    QRect area() const { return isEmpty() ? QRect() : QRect(left, bottom, image.width(), image.height()); }
    bool covers(int x, int y) const;
    // Marks one pixel (inside the mask only).
    void cover(int x, int y);

    // A cleared mask over an area (in bitmap coordinates); null when empty or
    // too large to allocate.
    static CoverageMask blank(const QRect &area);
};

// Applies a mask to a bitmap, shifted by (dx, dy), clipped to the bitmap.
// Overpaint writes value (masked to the depth); Invert ignores it.
void applyMask(const CoverageMask &mask, Bitmap &target, uint32_t value, Mix mix, int dx = 0, int dy = 0);

// Applies a mask to a window's backing image (Format_RGB32 or ARGB32, rows
// top-down as shown), shifted by (dx, dy) in the window's own coordinates
// (origin bottom-left, y up), clipped to the image.  Overpaint writes rgb
// (0xRRGGBB); Invert flips the RGB bits.  False for other formats.
bool applyMask(const CoverageMask &mask, QImage &image, uint32_t rgb, Mix mix, int dx = 0, int dy = 0);

}  // namespace platform

#endif
