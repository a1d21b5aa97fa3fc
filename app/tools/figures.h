// The figures of the shape tools, drawn by the line-width rule: at width 1
// directly, wider as a path stroked with the geometric width; a filled
// closed figure is filled whatever the width.  Points are in the drawing
// context's own coordinates.
#pragma once

#include "platform/drawing_context.h"

#include <QPoint>

namespace vendrel::figures {

using platform::DrawingContext;

// A line a -> b; `byWidth` false draws it one pixel wide whatever the width
// (the guide lines, the triangle's first edge in filled mode).
void line(DrawingContext &dc, QPoint a, QPoint b, bool byWidth = true);
// The line a -> b going on from a line that came from `before` to a: wide
// and solid, the corner at a is joined as one stroke joins its corners (a
// mitre), over the pixels of a -> b alone; otherwise the line alone.
void lineOn(DrawingContext &dc, QPoint before, QPoint a, QPoint b);
// The cubic curve from p0 through control points c1, c2 to p3.
void curve(DrawingContext &dc, QPoint p0, QPoint c1, QPoint c2, QPoint p3);
// A guide line a -> b: one pixel, dotted, the context's line type kept.
void guide(DrawingContext &dc, QPoint a, QPoint b);
void triangle(DrawingContext &dc, QPoint v1, QPoint v2, QPoint v3, bool filled);
// The box between two corners, both included; square corners.
void box(DrawingContext &dc, QPoint a, QPoint b, bool filled);
// The outline of a region or of the paste frame between two corners, one
// pixel wide, white under black dashes so that it shows on any colour; the
// context's colour, line type and mix are kept.
void band(DrawingContext &dc, QPoint a, QPoint b);
// The ellipse around c with axes p (across) and q (up); 0 and 0 is the pixel
// at c, one axis 0 the line along the other.
void ellipse(DrawingContext &dc, QPoint c, int p, int q, bool filled);

}  // namespace vendrel::figures
