// Flood fill: the 4-connected area of one exact value, found span by span with
// an explicit stack (a picture-sized area would overflow the call stack of a
// recursive fill), marked in a coverage mask and then applied like any figure.
#include "platform/drawing_context.h"

#include <new>
#include <vector>

namespace platform {

namespace {

struct Seed {
    int x;
    int y;
};

// Pushes the first pixel of every run of fillable, unmarked pixels in row y
// between x1 and x2.
bool pushRuns(const Bitmap &bitmap, const CoverageMask &mask, uint32_t surface, int x1, int x2, int y,
              std::vector<Seed> &stack) {
    if (y < 0 || y >= bitmap.height()) return true;
    bool inRun = false;
    for (int x = x1; x <= x2; ++x) {
        const bool fillable = !mask.covers(x, y) && bitmap.pel(x, y) == surface;
        if (fillable && !inRun) {
            if (stack.size() == stack.capacity() && stack.capacity() > stack.max_size() / 2) return false;
            stack.push_back({x, y});
        }
        inRun = fillable;
    }
    return true;
}

}  // namespace

bool DrawingContext::floodFill(uint32_t surface) {
    lastMask_ = CoverageMask();
    if (!bitmap_) return false;
    const Bitmap &bitmap = *bitmap_;
    const QPoint seed = position_;
    if (bitmap.pel(seed.x(), seed.y()) != surface) return false;  // also outside

    CoverageMask mask = CoverageMask::blank(QRect(0, 0, bitmap.width(), bitmap.height()));
    if (mask.isEmpty()) return false;
    bool complete = true;
    try {
        std::vector<Seed> stack;
        stack.reserve(1024);
        stack.push_back({seed.x(), seed.y()});
        // Every pushed seed is a run start that was unmarked when pushed; each
        // pop marks at least one pixel or is dropped, so the loop ends after at
        // most width x height runs.
        while (!stack.empty()) {
            const Seed s = stack.back();
            stack.pop_back();
            if (mask.covers(s.x, s.y) || bitmap.pel(s.x, s.y) != surface) continue;
            int x1 = s.x;
            while (x1 > 0 && !mask.covers(x1 - 1, s.y) && bitmap.pel(x1 - 1, s.y) == surface) --x1;
            int x2 = s.x;
            while (x2 + 1 < bitmap.width() && !mask.covers(x2 + 1, s.y) && bitmap.pel(x2 + 1, s.y) == surface) ++x2;
            uchar *row = mask.image.scanLine(s.y);
            for (int x = x1; x <= x2; ++x) row[x] = 0xFF;
            if (!pushRuns(bitmap, mask, surface, x1, x2, s.y - 1, stack) ||
                !pushRuns(bitmap, mask, surface, x1, x2, s.y + 1, stack)) {
                complete = false;
                break;
            }
        }
    } catch (const std::bad_alloc &) {
        complete = false;  // keep what was found, as the platform keeps what it filled
    }
    lastMask_ = std::move(mask);
    applyLast();
    return complete;
}

}  // namespace platform
