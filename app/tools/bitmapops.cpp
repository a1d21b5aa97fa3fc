/*
 * Clears, copies and pastes rectangles of pels in a picture's current bitmap. Clearing and pasting
 * clip their rectangle to the picture and hand it to changePixels() with the function that writes,
 * so an area wholly outside changes nothing. Copying only reads, and takes window corners where
 * the other two take picture positions.
 */
#include "tools/bitmapops.h"

#include <algorithm>
#include <functional>

namespace vendrel {

namespace {

// Through the picture's one door for pixel changes.
void changePicture(Picture &p, const QRect &area, const std::function<void(platform::Bitmap &)> &write) {
    if (!area.isEmpty()) p.changePixels(area, write);
}

QRect pictureRect(const Picture &p) {
    // No bitmap gives an empty rectangle, which makes every intersection with it empty too.
    return p.currentBitmap() ? QRect(0, 0, p.currentBitmap()->width(), p.currentBitmap()->height()) : QRect();
}

}  // namespace

// Both corners count, so (5, 7) and (2, 3) give left 2, top 3, width 4 and height 5, and equal
// corners give one pel.
QRect cornersRect(QPoint corner1, QPoint corner2) {
    // Sorted by hand: QRect::normalized() shrinks a reversed rectangle.
    return QRect(QPoint(std::min(corner1.x(), corner2.x()), std::min(corner1.y(), corner2.y())),
                 QPoint(std::max(corner1.x(), corner2.x()), std::max(corner1.y(), corner2.y())));
}

void clearRectangle(Picture &p, QPoint corner1, QPoint corner2) {
    const QRect area = cornersRect(corner1, corner2).intersected(pictureRect(p));
    changePicture(p, area, [&](platform::Bitmap &b) {
        const uint32_t white = b.nearestIndex(0xFFFFFF);
        // When white is the index with all bits set, one raster operation fills the area;
        // otherwise each pel is set to the index found.
        if (white == b.allOnes()) {
            platform::bitBlt(b, area.left(), area.top(), area.width(), area.height(), platform::RopOne);
            return;
        }
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) b.setPel(x, y, white);
    });
}

std::unique_ptr<platform::Bitmap> copyRectangle(const Picture &p, QPoint corner1, QPoint corner2) {
    if (!p.currentBitmap()) return nullptr;
    const QRect area = cornersRect(corner1, corner2);
    auto copy = platform::Bitmap::create(area.width(), area.height(), p.currentBitmap()->depth());
    if (!copy) return nullptr;
    copy->setColourTable(p.currentBitmap()->colourTable());
    // The view offset turns window into picture positions: with view left 10 and bottom 20, window
    // (0, 0) reads picture (10, 20). y runs upwards, so top() is the lowest row.
    platform::bitBlt(*copy, 0, 0, *p.currentBitmap(), area.left() + p.view().left, area.top() + p.view().bottom, area.width(),
                     area.height(), platform::RopSourceCopy);
    return copy;
}

void pasteBitmap(Picture &p, const platform::Bitmap &bitmap, QPoint at) {
    // Only the announced area is clipped; the copy keeps the full position so that the pels line
    // up. Ten pels wide at x = -3 announces columns 0 to 6.
    const QRect area = QRect(at, QSize(bitmap.width(), bitmap.height())).intersected(pictureRect(p));
    changePicture(p, area, [&](platform::Bitmap &b) {
        platform::bitBlt(b, at.x(), at.y(), bitmap, 0, 0, bitmap.width(), bitmap.height(), platform::RopSourceCopy);
    });
}

}  // namespace vendrel
