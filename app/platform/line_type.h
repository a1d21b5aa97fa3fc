// Line types by the platform's numbers, shared by the drawing contexts and
// the commands that choose them.
#ifndef VENDREL_PLATFORM_LINE_TYPE_H
#define VENDREL_PLATFORM_LINE_TYPE_H

namespace platform {

enum class LineType : int {
    Dot = 1,
    ShortDash = 2,
    DashDot = 3,
    LongDash = 5,
    Solid = 7,
};

}  // namespace platform

#endif
