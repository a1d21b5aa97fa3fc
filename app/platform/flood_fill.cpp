// Flood fill: the 4-connected area of one exact value, found span by span with
// an explicit stack (a picture-sized area would overflow the call stack of a
// recursive fill), marked in a coverage mask and then applied like any figure.
#include "platform/drawing_context.h"

#include <algorithm>
#include <new>
#include <vector>

namespace platform {

namespace {

struct Seed {
    int x;
    int y;
};

// The area being found: which pixels hold the surface value (read through
// the bitmap) and which are marked already, on the mask's raw rows
// (QImage::scanLine would check for sharing at every call).
template <int Depth>
class Region {
public:
    Region(const Bitmap &bitmap, CoverageMask &mask, uint32_t surface)
        : bitmap_(bitmap), marks_(mask.image.bits()), markStride_(size_t(mask.image.bytesPerLine())), surface_(surface) {}

    int width() const { return bitmap_.width(); }
    int height() const { return bitmap_.height(); }

    // Holds the surface value and is not marked yet.
    bool open(int x, int y) const { return !marks_[size_t(y) * markStride_ + size_t(x)] && value(x, y) == surface_; }
    void mark(int x1, int x2, int y) {
        uint8_t *row = marks_ + size_t(y) * markStride_;
        for (int x = x1; x <= x2; ++x) row[x] = 0xFF;
    }

private:
    // The depth is known at compile time: the fill reads every pel several
    // times, and a decoding switch per read costs a third of the fill.
    uint32_t value(int x, int y) const {
        const uint8_t *r = bitmap_.row(y);
        if constexpr (Depth == 1) return (r[x >> 3] >> (7 - (x & 7))) & 1u;
        else if constexpr (Depth == 4) return (x & 1) ? (r[x >> 1] & 0x0Fu) : (r[x >> 1] >> 4);
        else if constexpr (Depth == 8) return r[x];
        else {
            const uint8_t *p = r + size_t(x) * 3;
            return (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
        }
    }

    const Bitmap &bitmap_;
    uint8_t *marks_;
    size_t markStride_;
    uint32_t surface_;
};

// Pushes the first pixel of every open run in row y between x1 and x2.
template <int Depth>
void pushRuns(const Region<Depth> &region, int x1, int x2, int y, std::vector<Seed> &stack) {
    if (y < 0 || y >= region.height()) return;
    bool inRun = false;
    for (int x = x1; x <= x2; ++x) {
        const bool open = region.open(x, y);
        if (open && !inRun) stack.push_back({x, y});
        inRun = open;
    }
}

template <int Depth>
FloodArea findArea(const Bitmap &bitmap, QPoint seed, uint32_t surface) {
    FloodArea out;
    CoverageMask mask = CoverageMask::blank(QRect(0, 0, bitmap.width(), bitmap.height()));
    if (mask.isEmpty()) return out;
    Region<Depth> region(bitmap, mask, surface);
    int left = seed.x(), right = seed.x(), bottom = seed.y(), top = seed.y();
    out.complete = true;
    try {
        std::vector<Seed> stack;
        stack.reserve(1024);
        stack.push_back({seed.x(), seed.y()});
        // Every seed was open when pushed; each pop marks a run or is dropped,
        // and marked pixels never open again, so the loop ends.
        while (!stack.empty()) {
            const Seed s = stack.back();
            stack.pop_back();
            if (!region.open(s.x, s.y)) continue;
            int x1 = s.x;
            while (x1 > 0 && region.open(x1 - 1, s.y)) --x1;
            int x2 = s.x;
            while (x2 + 1 < region.width() && region.open(x2 + 1, s.y)) ++x2;
            region.mark(x1, x2, s.y);
            left = std::min(left, x1);
            right = std::max(right, x2);
            bottom = std::min(bottom, s.y);
            top = std::max(top, s.y);
            pushRuns(region, x1, x2, s.y - 1, stack);
            pushRuns(region, x1, x2, s.y + 1, stack);
        }
    } catch (const std::bad_alloc &) {
        out.complete = false;  // keep what was found, as the platform keeps what it filled
    }
    // The mask shrinks to the area found, so that whoever applies it knows
    // the rectangle that changes.
    const QRect found(QPoint(left, bottom), QPoint(right, top));
    if (found != mask.area()) {
        CoverageMask cut;
        cut.image = mask.image.copy(found);
        cut.left = found.left();
        cut.bottom = found.top();
        if (cut.image.isNull()) {
            out.complete = false;
            cut = std::move(mask);  // no memory for the smaller copy: the whole one will do
        }
        mask = std::move(cut);
    }
    out.mask = std::move(mask);
    return out;
}

}  // namespace

FloodArea floodArea(const Bitmap &bitmap, QPoint seed, uint32_t surface) {
    if (!bitmap.contains(seed.x(), seed.y()) || bitmap.pel(seed.x(), seed.y()) != surface) return {};
    switch (bitmap.depth()) {
    case 1: return findArea<1>(bitmap, seed, surface);
    case 4: return findArea<4>(bitmap, seed, surface);
    case 8: return findArea<8>(bitmap, seed, surface);
    default: return findArea<24>(bitmap, seed, surface);
    }
}

bool DrawingContext::floodFill(uint32_t surface) {
    lastMask_ = CoverageMask();
    if (!bitmap_) return false;
    FloodArea area = floodArea(*bitmap_, position_, surface);
    if (area.mask.isEmpty()) return false;
    lastMask_ = std::move(area.mask);
    applyLast();
    return area.complete;
}

}  // namespace platform
