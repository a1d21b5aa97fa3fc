/*
 * Checks the three frame numbers against the picture, then lists the copies.
 */
#include "animation/framecopy.h"

#include <algorithm>

namespace vendrel {

std::optional<FrameCopyPlan> planFrameCopy(int from, int thru, int to, int frameCount) {
    if (from < 1 || thru < from || thru > frameCount || to < 1 || to > frameCount + 1)
        return std::nullopt;
    const int n = thru - from + 1;
    FrameCopyPlan plan;
    // Frames 2..4 copied to 5 in a picture of 5 end at 7, so 2 are added.
    plan.framesToAdd = std::max(0, to + n - 1 - frameCount);
    if (to == from) return plan;
    if (thru >= to && from < to) {
        for (int i = n - 1; i >= 0; --i) plan.copies.emplace_back(from + i, to + i);
    } else {
        for (int i = 0; i < n; ++i) plan.copies.emplace_back(from + i, to + i);
    }
    return plan;
}

}  // namespace vendrel
