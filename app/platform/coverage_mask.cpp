// Coverage masks applied to bitmaps.
#include "platform/coverage_mask.h"

#include "platform/bitmap.h"

#include <algorithm>

namespace platform {

bool CoverageMask::covers(int x, int y) const {
    if (isEmpty()) return false;
    const int c = x - left;
    const int r = y - bottom;
    if (c < 0 || r < 0 || c >= image.width() || r >= image.height()) return false;
    return image.constScanLine(r)[c] != 0;
}

void CoverageMask::cover(int x, int y) {
    if (isEmpty()) return;
    const int c = x - left;
    const int r = y - bottom;
    if (c < 0 || r < 0 || c >= image.width() || r >= image.height()) return;
    image.scanLine(r)[c] = 0xFF;
}

CoverageMask CoverageMask::blank(const QRect &area) {
    CoverageMask mask;
    if (area.isEmpty()) return mask;
    // QImage refuses (returns null for) sizes it cannot allocate.
    mask.image = QImage(area.width(), area.height(), QImage::Format_Alpha8);
    if (mask.image.isNull()) return mask;
    mask.image.fill(0);
    mask.left = area.left();
    mask.bottom = area.top();
    return mask;
}

void applyMask(const CoverageMask &mask, Bitmap &target, uint32_t value, Mix mix, int dx, int dy) {
    if (mask.isEmpty()) return;
    const QRect onTarget = mask.area().translated(dx, dy) & QRect(0, 0, target.width(), target.height());
    if (onTarget.isEmpty()) return;
    value &= target.allOnes();
    const uint32_t ones = target.allOnes();
    for (int y = onTarget.top(); y <= onTarget.bottom(); ++y) {
        const uchar *cover = mask.image.constScanLine(y - dy - mask.bottom);
        const int c0 = onTarget.left() - dx - mask.left;
        for (int x = onTarget.left(), c = c0; x <= onTarget.right(); ++x, ++c) {
            if (!cover[c]) continue;
            if (mix == Mix::Invert) target.setPel(x, y, target.pel(x, y) ^ ones);
            else target.setPel(x, y, value);
        }
    }
}

}  // namespace platform
