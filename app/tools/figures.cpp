/*
 * Turns points into drawing calls on a context, choosing between direct drawing and a path by the
 * line width. Outlines mostly go through byWidthRule(), which runs the same drawing steps either
 * way, while filled shapes skip it. Colour, mix and line type come from the context; guide() and
 * band() change some of these and put them back.
 */
#include "tools/figures.h"

#include <utility>

namespace vendrel::figures {

namespace {

bool wide(const DrawingContext &dc) { return dc.lineWidth() > 1; }

// Runs `draw` as a path and strokes it when the context draws wide lines;
// otherwise draws it directly.
template <class Draw>
void byWidthRule(DrawingContext &dc, Draw draw) {
    if (!wide(dc)) {
        draw();
        return;
    }
    // Between beginPath() and endPath() the calls in `draw` only record the shape; strokePath() is
    // what puts it on the surface.
    dc.beginPath();
    draw();
    dc.endPath();
    dc.strokePath();
}

}  // namespace

void line(DrawingContext &dc, QPoint a, QPoint b, bool byWidth) {
    const auto draw = [&] {
        dc.move(a);
        dc.line(b);
    };
    if (byWidth) byWidthRule(dc, draw);
    else draw();
}

void lineOn(DrawingContext &dc, QPoint before, QPoint a, QPoint b) {
    // A piece of no length has no direction, so there is no corner to join and the plain line is
    // enough.
    if (!wide(dc) || dc.lineType() != platform::LineType::Solid || before == a || a == b) {
        line(dc, a, b);
        return;
    }
    dc.beginPath();
    dc.move(before);
    dc.line(a);
    dc.line(b);
    dc.move(a);
    dc.line(b);
    dc.endPath();
    dc.strokePath();
}

void curve(DrawingContext &dc, QPoint p0, QPoint c1, QPoint c2, QPoint p3) {
    // The start is not in the list: polySpline() goes on from the current position set by move().
    const QPoint points[3] = {c1, c2, p3};
    byWidthRule(dc, [&] {
        dc.move(p0);
        dc.polySpline(points);
    });
}

void guide(DrawingContext &dc, QPoint a, QPoint b) {
    const platform::LineType kept = dc.lineType();
    dc.setLineType(platform::LineType::Dot);
    dc.move(a);
    dc.line(b);
    dc.setLineType(kept);
}

void band(DrawingContext &dc, QPoint a, QPoint b) {
    const uint32_t colour = dc.colour();
    const platform::LineType type = dc.lineType();
    const platform::Mix mix = dc.mix();
    // The band must cover what lies beneath, whatever mix the context was using.
    dc.setMix(platform::Mix::Overpaint);
    // White has to come first: the black dashes then go over it and their gaps stay white.
    const std::pair<uint32_t, platform::LineType> passes[] = {{0xFFFFFF, platform::LineType::Solid},
                                                              {0x000000, platform::LineType::ShortDash}};
    for (auto [rgb, dashes] : passes) {
        dc.setColourRgb(rgb);
        dc.setLineType(dashes);
        dc.move(a);
        dc.box(b, false);
    }
    dc.setColour(colour);
    dc.setLineType(type);
    dc.setMix(mix);
}

void triangle(DrawingContext &dc, QPoint v1, QPoint v2, QPoint v3, bool filled) {
    // Ends at v1 again, so that the third side is drawn even without a path to close.
    const QPoint edges[3] = {v2, v3, v1};
    if (filled) {
        dc.beginPath();
        dc.move(v1);
        dc.polyline(edges);
        dc.closeFigure();
        dc.endPath();
        dc.fillPath();
        return;
    }
    byWidthRule(dc, [&] {
        dc.move(v1);
        dc.polyline(edges);
        // Closing joins the corner at v1 like the other two in a wide stroke; at width 1 there is
        // no path to close.
        if (dc.inPath()) dc.closeFigure();
    });
}

void box(DrawingContext &dc, QPoint a, QPoint b, bool filled) {
    if (filled) {
        dc.move(a);
        dc.box(b, true);
        return;
    }
    byWidthRule(dc, [&] {
        dc.move(a);
        dc.box(b, false);
    });
}

void ellipse(DrawingContext &dc, QPoint c, int p, int q, bool filled) {
    // fullArc() takes its shape from these parameters and its centre from the current position;
    // they stay set in the context afterwards.
    dc.setArcParams({p, q, 0, 0});
    if (filled) {
        dc.move(c);
        dc.fullArc(true);
        return;
    }
    byWidthRule(dc, [&] {
        dc.move(c);
        dc.fullArc(false);
    });
}

}  // namespace vendrel::figures
