// Bit-block transfers between bitmaps of any two depths.
#include "platform/drawing_context.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace platform {

namespace {

// Result bits of a raster operation from source and target bits.  The code's
// bits for (S, D) = (0, 0), (0, 1), (1, 0), (1, 1) are bits 0..3 of its low
// nibble when the pattern bit is 0 and bits 4..7 when it is 1; the operations
// here do not use a pattern, so both nibbles agree.
uint32_t applyRop(uint8_t rop, uint32_t s, uint32_t d, uint32_t ones) {
    uint32_t out = 0;
    if (rop & 0x01) out |= ~s & ~d;
    if (rop & 0x02) out |= ~s & d;
    if (rop & 0x04) out |= s & ~d;
    if (rop & 0x08) out |= s & d;
    return out & ones;
}

bool usesPattern(uint8_t rop) { return (rop >> 4) != (rop & 0x0F); }
bool usesSource(uint8_t rop) { return ((rop >> 2) & 0x03) != (rop & 0x03); }

// Clips a block to a bitmap of size (width, height) at (x, y), moving the
// other corner (ox, oy) along.  False when nothing is left.
bool clipTo(int64_t &x, int64_t &y, int64_t &ox, int64_t &oy, int64_t &w, int64_t &h, int width, int height) {
    if (x < 0) { ox -= x; w += x; x = 0; }
    if (y < 0) { oy -= y; h += y; y = 0; }
    w = std::min<int64_t>(w, width - x);
    h = std::min<int64_t>(h, height - y);
    return w > 0 && h > 0;
}

bool sameTables(const Bitmap &a, const Bitmap &b) {
    return a.depth() == b.depth() && a.colourTable() == b.colourTable();
}

// Copies the bits of a block between two distinct bitmaps of one depth, row
// by row, whatever the alignment of its ends; the block lies in both.
void copyBits(const Bitmap &src, int64_t sx, int64_t sy, Bitmap &dst, int64_t dx, int64_t dy, int64_t w, int64_t h) {
    const int depth = src.depth();
    const size_t srcBit = size_t(sx) * size_t(depth), dstBit = size_t(dx) * size_t(depth);
    const size_t bits = size_t(w) * size_t(depth);
    const size_t srcStride = src.stride();
    for (int64_t y = 0; y < h; ++y) {
        const uint8_t *s = src.row(int(sy + y));
        uint8_t *d = dst.row(int(dy + y));
        if (srcBit % 8 == 0 && dstBit % 8 == 0 && bits % 8 == 0) {
            std::memcpy(d + dstBit / 8, s + srcBit / 8, bits / 8);
            continue;
        }
        const size_t first = dstBit / 8, last = (dstBit + bits - 1) / 8;
        for (size_t byte = first; byte <= last; ++byte) {
            // The source bits that land on this target byte.
            const int64_t at = int64_t(srcBit) + int64_t(byte * 8) - int64_t(dstBit);
            uint8_t v;
            if (at >= 0) {
                const size_t j = size_t(at) / 8;
                const unsigned shift = unsigned(at % 8);
                const unsigned hi = s[j], lo = j + 1 < srcStride ? s[j + 1] : 0u;
                v = uint8_t(((hi << 8 | lo) << shift) >> 8);
            } else {
                v = uint8_t(s[0] >> unsigned(-at));
            }
            uint8_t mask = 0xFF;
            if (byte == first) mask &= uint8_t(0xFFu >> (dstBit % 8));
            if (byte == last) mask &= uint8_t(0xFF00u >> ((dstBit + bits - 1) % 8 + 1));
            d[byte] = uint8_t((d[byte] & ~mask) | (v & mask));
        }
    }
}

}  // namespace

bool bitBlt(Bitmap &dst, int dx, int dy, int w, int h, Rop rop) {
    if (w <= 0 || h <= 0 || usesPattern(rop) || usesSource(rop)) return false;
    int64_t x = dx, y = dy, ox = 0, oy = 0, cw = w, ch = h;
    if (!clipTo(x, y, ox, oy, cw, ch, dst.width(), dst.height())) return true;
    const uint32_t ones = dst.allOnes();
    for (int64_t j = 0; j < ch; ++j)
        for (int64_t i = 0; i < cw; ++i) {
            const int px = int(x + i), py = int(y + j);
            dst.setPel(px, py, applyRop(rop, 0, dst.pel(px, py), ones));
        }
    return true;
}

bool bitBlt(Bitmap &dst, int dx, int dy, const Bitmap &src, int sx, int sy, int w, int h, Rop rop) {
    if (w <= 0 || h <= 0 || usesPattern(rop)) return false;
    if (!usesSource(rop)) return bitBlt(dst, dx, dy, w, h, rop);
    // Clip against the source, then the target, each moving the other origin.
    int64_t x = dx, y = dy, s = sx, t = sy, cw = w, ch = h;
    if (!clipTo(s, t, x, y, cw, ch, src.width(), src.height())) return true;
    if (!clipTo(x, y, s, t, cw, ch, dst.width(), dst.height())) return true;

    // A block copied within one bitmap is read whole before it is written.
    std::unique_ptr<Bitmap> copy;
    const Bitmap *from = &src;
    if (&src == &dst) {
        copy = Bitmap::create(int(cw), int(ch), src.depth());
        if (!copy) return false;
        copy->setColourTable(src.colourTable());
        for (int64_t j = 0; j < ch; ++j)
            for (int64_t i = 0; i < cw; ++i)
                copy->setPel(int(i), int(j), src.pel(int(s + i), int(t + j)));
        from = copy.get();
        s = 0;
        t = 0;
    }

    const bool asIs = sameTables(*from, dst);
    if (asIs && rop == RopSourceCopy) {
        // The common copy (window and picture, a loaded file into its
        // picture): the bits as they are.
        copyBits(*from, s, t, dst, x, y, cw, ch);
        return true;
    }
    const uint32_t ones = dst.allOnes();
    NearestCache nearest(dst);
    // Neighbouring pels mostly repeat a value: map a run of them once.
    uint32_t lastValue = kNoPel, lastMapped = 0;
    for (int64_t j = 0; j < ch; ++j) {
        for (int64_t i = 0; i < cw; ++i) {
            const uint32_t value = from->pel(int(s + i), int(t + j));
            if (value != lastValue) {
                lastValue = value;
                if (asIs) lastMapped = value;
                else if (dst.depth() == 24) lastMapped = from->colourOf(value);
                else lastMapped = nearest(from->colourOf(value));
            }
            const uint32_t mapped = lastMapped;
            const int px = int(x + i), py = int(y + j);
            dst.setPel(px, py, rop == RopSourceCopy ? mapped : applyRop(rop, mapped, dst.pel(px, py), ones));
        }
    }
    return true;
}

}  // namespace platform
