// The arithmetic of the shape tools, in 64 bits: with the mouse captured the
// pointer may be far outside the window, and squares of 16- or 32-bit
// distances overflow their types.
#pragma once

#include <QPoint>
#include <QRect>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>

namespace vendrel {

// Radii and axes beyond this reach no bitmap (the drawing contexts refuse
// arcs above 2^24); keeping them there keeps every box in int range.
inline constexpr int64_t kMaxRadius = int64_t(1) << 24;

// The circle's radius through a point: the square root of the squared
// distance, truncated, at most kMaxRadius.  0 for the centre itself.
inline int radiusThrough(QPoint centre, QPoint point) {
    const int64_t dx = std::abs(int64_t(point.x()) - centre.x());
    const int64_t dy = std::abs(int64_t(point.y()) - centre.y());
    if (dx >= kMaxRadius || dy >= kMaxRadius) return int(kMaxRadius);
    const uint64_t squared = uint64_t(dx * dx) + uint64_t(dy * dy);  // below 2^49
    auto r = uint64_t(std::sqrt(double(squared)));
    // The double root can be one off either way for large squares.
    while (r > 0 && r * r > squared) --r;
    while ((r + 1) * (r + 1) <= squared) ++r;
    return int(std::min<uint64_t>(r, kMaxRadius));
}

// |a - b|, at most kMaxRadius.
inline int axisBetween(int a, int b) {
    return int(std::min<int64_t>(std::abs(int64_t(a) - b), kMaxRadius));
}

// a + (b - a) / 2, the division truncating towards zero.
inline QPoint midpoint(QPoint a, QPoint b) {
    return QPoint(int(a.x() + (int64_t(b.x()) - a.x()) / 2), int(a.y() + (int64_t(b.y()) - a.y()) / 2));
}

// Where a line from `from` towards `to` ends when it keeps to multiples of
// 45 degrees: level or upright when the pointer is within 22.5 degrees of
// that, else on the diagonal, as far as the longer of the two distances.
inline QPoint snapTo45(QPoint from, QPoint to) {
    const int64_t dx = int64_t(to.x()) - from.x(), dy = int64_t(to.y()) - from.y();
    const int64_t ax = std::abs(dx), ay = std::abs(dy);
    // tan 22.5 degrees = 0.41421...
    if (ay * 100000 <= ax * 41421) return QPoint(to.x(), from.y());
    if (ax * 100000 <= ay * 41421) return QPoint(from.x(), to.y());
    const int64_t m = std::min<int64_t>(std::max(ax, ay), kMaxRadius);
    return QPoint(int(from.x() + (dx < 0 ? -m : m)), int(from.y() + (dy < 0 ? -m : m)));
}

// The corner opposite `anchor` of the square towards `corner`, its side the
// longer of the two distances.
inline QPoint squareCorner(QPoint anchor, QPoint corner) {
    const int64_t dx = int64_t(corner.x()) - anchor.x(), dy = int64_t(corner.y()) - anchor.y();
    const int64_t m = std::min<int64_t>(std::max(std::abs(dx), std::abs(dy)), kMaxRadius);
    return QPoint(int(anchor.x() + (dx < 0 ? -m : m)), int(anchor.y() + (dy < 0 ? -m : m)));
}

// The box around some points, widened by margin on every side, corners
// sorted (both included).
inline QRect boxAround(std::initializer_list<QPoint> points, int margin) {
    if (points.size() == 0) return QRect();
    int x1 = points.begin()->x(), x2 = x1, y1 = points.begin()->y(), y2 = y1;
    for (QPoint p : points) {
        x1 = std::min(x1, p.x());
        x2 = std::max(x2, p.x());
        y1 = std::min(y1, p.y());
        y2 = std::max(y2, p.y());
    }
    return QRect(QPoint(x1 - margin, y1 - margin), QPoint(x2 + margin, y2 + margin));
}

// A font size in points at a resolution in dots per inch, as pels: the
// platform's 16.16 character box (size x resolution x 65536 / 72), whole pels.
inline int charBoxPels(int pointSize, int dotsPerInch) {
    const int64_t size = std::clamp(pointSize, 0, 0xFFFF), dpi = std::clamp(dotsPerInch, 0, 0xFFFF);
    const int64_t fixed = size * dpi * 65536 / 72;
    return int(std::clamp<int64_t>(fixed >> 16, 0, 1 << 16));
}

}  // namespace vendrel
