// The zoom of a picture window: how many of the window's pixels show one
// pel of the picture.  The window keeps its bitmap at the picture's scale;
// only its paint and its mouse mapping are scaled, so the tools work in
// picture pels at every zoom.
#pragma once

#include <QString>

namespace vendrel {

// `in` widget pixels per `out` picture pels.
struct ZoomFactor {
    int in = 1, out = 1;
};

inline constexpr ZoomFactor kZoomSteps[] = {{1, 4}, {1, 2}, {1, 1}, {2, 1}, {4, 1}, {8, 1}, {16, 1}};
inline constexpr int kZoomStepCount = int(sizeof kZoomSteps / sizeof kZoomSteps[0]);
inline constexpr int kActualSize = 2;  // the step of 1:1

// Rounded towards minus infinity, for points left of or below the window.
constexpr int floorDiv(int a, int b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
constexpr int ceilDiv(int a, int b) { return -floorDiv(-a, b); }

// The picture pel under widget pixel coordinate `w`, and the first widget
// pixel of pel coordinate `pel`.
constexpr int toPels(int w, ZoomFactor z) { return floorDiv(w * z.out, z.in); }
constexpr int toWidget(int pel, ZoomFactor z) { return ceilDiv(pel * z.in, z.out); }
// Pels needed to cover `w` widget pixels.
constexpr int pelsCovering(int w, ZoomFactor z) { return ceilDiv(w * z.out, z.in); }

// "8:1", "1:2".
inline QString zoomText(ZoomFactor z) { return QStringLiteral("%1:%2").arg(z.in).arg(z.out); }

}  // namespace vendrel
