// Copy Frames: which frames are copied onto which, in which order, and how
// many frames must be added behind the last first.
#pragma once

#include <optional>
#include <utility>
#include <vector>

namespace vendrel {

struct FrameCopyPlan {
    int framesToAdd = 0;
    // (source, target) frame numbers, in the order the copies are made: a
    // target range that starts inside the source range, further on, is
    // copied from its end backwards, so that no source frame is overwritten
    // before it has been copied; every other range is copied forwards.  Empty
    // when the target is the source.
    std::vector<std::pair<int, int>> copies;
};

// The plan for copying frames from..thru onto to.. of a picture with
// `frameCount` frames; nullopt for a range the Copy Frames dialog cannot
// give (from..thru outside 1..frameCount, from > thru, or to outside
// 1..frameCount + 1).
std::optional<FrameCopyPlan> planFrameCopy(int from, int thru, int to, int frameCount);

}  // namespace vendrel
