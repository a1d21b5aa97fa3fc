// Coverage masks applied to bitmaps.
#include "platform/coverage_mask.h"

#include "platform/bitmap.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace platform {

// Keeps masks of covered pixels and paints them onto a bitmap of any supported depth or onto a
// 32-bit image. A mask starts in blank(), gets its bytes from a painter or from cover(), and ends
// in an applyMask overload, which shifts and clips its box once so that the row loops need no
// bounds checks. For a bitmap the depth is settled once, as a template argument, and each row is
// painted in runs of covered pixels. Mask rows run upward like the bitmap's, so only the image
// overload flips y.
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
    // scanLine detaches first, so a copy of the mask that shares these bytes does not change.
    image.scanLine(r)[c] = 0xFF;
}

CoverageMask CoverageMask::blank(const QRect &area) {
    CoverageMask mask;
    if (area.isEmpty()) return mask;
    // Zeroed by calloc: a large mask then costs no pass over its bytes.
    const size_t stride = (size_t(area.width()) + 3) & ~size_t(3);
    // The stride is the width rounded up to a multiple of 4, so width 5 takes 8 bytes; the product
    // is formed in 64 bits before it is compared.
    if (uint64_t(stride) * uint64_t(area.height()) > kMaxBitmapBytes) return mask;
    void *bytes = std::calloc(size_t(area.height()), stride);
    if (!bytes) return mask;
    // The image takes over the block: the cleanup function frees it when the last QImage sharing
    // it goes.
    mask.image = QImage(static_cast<uchar *>(bytes), area.width(), area.height(), qsizetype(stride),
                        QImage::Format_Alpha8, [](void *p) { std::free(p); }, bytes);
    // A QImage that refuses its arguments never runs the cleanup function, so the block is freed
    // here.
    if (mask.image.isNull()) {
        std::free(bytes);
        return mask;
    }
    mask.left = area.left();
    // QRect's top is its smallest y, which is the lowest row in bitmap coordinates.
    mask.bottom = area.top();
    return mask;
}

namespace {

// Pixel writers by depth, on one row of the target.
template <int Depth>
inline void putPel(uint8_t *row, int x, uint32_t value, bool invert) {
    if constexpr (Depth == 1) {
        const uint8_t bit = uint8_t(0x80u >> (x & 7));
        uint8_t &b = row[x >> 3];
        if (invert) b ^= bit;
        else b = (value & 1u) ? uint8_t(b | bit) : uint8_t(b & ~bit);
    } else if constexpr (Depth == 4) {
        uint8_t &b = row[x >> 1];
        // Two pels share a byte, so only one half may change: at x = 5 the low half of byte 2, at
        // x = 4 its high half.
        const uint8_t mask = (x & 1) ? 0x0F : 0xF0;
        const uint8_t bits = (x & 1) ? uint8_t(value & 0x0F) : uint8_t((value & 0x0F) << 4);
        if (invert) b ^= mask;
        else b = uint8_t((b & ~mask) | bits);
    } else if constexpr (Depth == 8) {
        row[x] = invert ? uint8_t(~row[x]) : uint8_t(value);
    } else {
        uint8_t *p = row + size_t(x) * 3;
        if (invert) {
            p[0] = uint8_t(~p[0]), p[1] = uint8_t(~p[1]), p[2] = uint8_t(~p[2]);
        } else {
            p[0] = uint8_t(value), p[1] = uint8_t(value >> 8), p[2] = uint8_t(value >> 16);
        }
    }
}

// A run of covered pixels x .. x + n - 1 of one row: whole bytes at once
// where the depth allows.
template <int Depth>
inline void putRun(uint8_t *row, int x, int n, uint32_t value, bool invert) {
    if constexpr (Depth == 8) {
        if (invert)
            for (int i = 0; i < n; ++i) row[x + i] = uint8_t(~row[x + i]);
        else
            std::memset(row + x, int(value & 0xFF), size_t(n));
    } else if constexpr (Depth == 24) {
        uint8_t *p = row + size_t(x) * 3;
        if (invert) {
            for (size_t i = 0; i < size_t(n) * 3; ++i) p[i] = uint8_t(~p[i]);
        } else {
            const uint8_t b = uint8_t(value), g = uint8_t(value >> 8), r = uint8_t(value >> 16);
            for (int i = 0; i < n; ++i, p += 3) p[0] = b, p[1] = g, p[2] = r;
        }
    } else {
        // Below 8 bits a run can start or end inside a byte shared with its neighbours, so it goes
        // pel by pel.
        for (int i = 0; i < n; ++i) putPel<Depth>(row, x + i, value, invert);
    }
}

// left and bottom are the shifted mask's origin before clipping and may be negative: with left =
// -3 and a first visible x of 0, reading starts at mask column 3.
template <int Depth>
void applyRows(const CoverageMask &mask, Bitmap &target, const QRect &onTarget, uint32_t value, bool invert,
               int64_t left, int64_t bottom) {
    const int width = onTarget.width();
    for (int y = onTarget.top(); y <= onTarget.bottom(); ++y) {
        const uchar *cover = mask.image.constScanLine(int(y - bottom)) + (onTarget.left() - left);
        uint8_t *row = target.row(y);
        int c = 0;
        while (c < width) {
            // Most of a figure's box is empty: skip it eight bytes at a time.
            uint64_t word;
            // memcpy because cover + c need not be aligned; the width test keeps the read inside
            // the row.
            if (c + 8 <= width && (std::memcpy(&word, cover + c, 8), word == 0)) {
                c += 8;
                continue;
            }
            if (!cover[c]) {
                ++c;
                continue;
            }
            // With columns 9 to 18 of 20 covered, e starts at 10, jumps to 18 over a full word,
            // then steps to 19, giving a run of 10.
            int e = c + 1;
            while (e + 8 <= width && (std::memcpy(&word, cover + e, 8), word == ~uint64_t(0))) e += 8;
            while (e < width && cover[e]) ++e;
            putRun<Depth>(row, onTarget.left() + c, e - c, value, invert);
            c = e;
        }
    }
}

}  // namespace

void applyMask(const CoverageMask &mask, Bitmap &target, uint32_t value, Mix mix, int dx, int dy) {
    if (mask.isEmpty()) return;
    // Shifted in 64 bits, then clipped: a far shift must not wrap around.
    const int64_t left = int64_t(mask.left) + dx, bottom = int64_t(mask.bottom) + dy;
    const int64_t l = std::max<int64_t>(left, 0), b = std::max<int64_t>(bottom, 0);
    // r and t are inclusive: a mask 10 wide at left = -4 on a wide target gives l = 0 and r = 5.
    const int64_t r = std::min<int64_t>(left + mask.image.width(), target.width()) - 1;
    const int64_t t = std::min<int64_t>(bottom + mask.image.height(), target.height()) - 1;
    if (l > r || b > t) return;
    const QRect onTarget{QPoint(int(l), int(b)), QPoint(int(r), int(t))};
    value &= target.allOnes();
    const bool invert = mix == Mix::Invert;
    switch (target.depth()) {
    case 1: applyRows<1>(mask, target, onTarget, value, invert, left, bottom); break;
    case 4: applyRows<4>(mask, target, onTarget, value, invert, left, bottom); break;
    case 8: applyRows<8>(mask, target, onTarget, value, invert, left, bottom); break;
    default: applyRows<24>(mask, target, onTarget, value, invert, left, bottom); break;
    }
}

bool applyMask(const CoverageMask &mask, QImage &image, uint32_t rgb, Mix mix, int dx, int dy) {
    // The format is tested before emptiness, so a wrong format gives false even when there is
    // nothing to paint.
    if (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32) return false;
    if (mask.isEmpty() || image.isNull()) return true;
    const int64_t left = int64_t(mask.left) + dx, bottom = int64_t(mask.bottom) + dy;
    const int64_t l = std::max<int64_t>(left, 0), b = std::max<int64_t>(bottom, 0);
    const int64_t r = std::min<int64_t>(left + mask.image.width(), image.width()) - 1;
    const int64_t t = std::min<int64_t>(bottom + mask.image.height(), image.height()) - 1;
    if (l > r || b > t) return true;
    // The top byte is set so that a painted pixel is opaque in ARGB32.
    const QRgb paint = 0xFF000000u | (rgb & 0xFFFFFFu);
    for (int64_t y = b; y <= t; ++y) {
        const uchar *cover = mask.image.constScanLine(int(y - bottom));
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(int(image.height() - 1 - y)));
        for (int64_t x = l; x <= r; ++x) {
            if (!cover[x - left]) continue;
            // The XOR spares the alpha byte: 0xFF102030 becomes 0xFFEFDFCF.
            row[x] = mix == Mix::Invert ? row[x] ^ 0x00FFFFFFu : paint;
        }
    }
    return true;
}

}  // namespace platform
