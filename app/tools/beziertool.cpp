/*
 * Builds a cubic curve in stages, each ended by a button release: start point, end point, first
 * control point, second control point. The four points are the only state kept here, and feedback
 * is erased from their old values before they change and drawn again from the new ones. The last
 * release draws the curve into the picture, while cancel() goes back one stage and abandon() drops
 * the whole figure.
 */
#include "tools/beziertool.h"

#include "tools/figures.h"
#include "tools/shapegeometry.h"
#include "tools/toolcontext.h"

namespace vendrel {

// A cubic curve stays within the hull of its four points and the guides join those points, so the
// four bound everything shown.
void BezierTool::eraseAll(ToolContext &c) { eraseFeedback(c, {p0_, p3_, c1_, c2_}); }

// The curve on the window, with the guide lines from the end points to the
// control points being placed (one or two).
void BezierTool::showCurve(ToolContext &c, int guides) {
    // Copied to locals because [=] would otherwise capture `this` and read the members whenever
    // the function runs.
    const QPoint p0 = p0_, c1 = c1_, c2 = c2_, p3 = p3_;
    showFeedback(c, [=](platform::DrawingContext &dc) { figures::curve(dc, p0, c1, c2, p3); });
    if (guides >= 1) showFeedback(c, [=](platform::DrawingContext &dc) { figures::guide(dc, p0, c1); });
    if (guides >= 2) showFeedback(c, [=](platform::DrawingContext &dc) { figures::guide(dc, p3, c2); });
}

void BezierTool::press(ToolContext &c, QPoint) {
    if (stage() >= 2) c.state().buttonDown = true;
}

void BezierTool::move(ToolContext &c, QPoint at) {
    if (stage() == 1) {
        eraseFeedback(c, {p0_, p3_});
        p3_ = at;
        const QPoint p0 = p0_;
        showFeedback(c, [p0, at](platform::DrawingContext &dc) { figures::line(dc, p0, at); });
        return;
    }
    if (stage() < 2 || !c.state().buttonDown) return;
    // Must come before the assignment below: the erased area is worked out from the points as last
    // shown.
    eraseAll(c);
    (stage() == 2 ? c1_ : c2_) = at;
    showCurve(c, stage() == 2 ? 1 : 2);
}

void BezierTool::release(ToolContext &c, QPoint at) {
    switch (stage()) {
    case 0:
        c.state().buttonDown = false;
        p0_ = p3_ = at;
        begin(c, QStringLiteral("Select the end point"));
        break;
    case 1:
        // With both control points in the middle the curve still runs along the straight line:
        // ends (0, 0) and (10, 0) put both at (5, 0).
        c1_ = c2_ = midpoint(p0_, p3_);
        advance(c, QStringLiteral("Set first control point"));
        break;
    case 2:
        c.state().buttonDown = false;
        advance(c, QStringLiteral("Set second control point"));
        break;
    default: {
        c.state().buttonDown = false;
        eraseAll(c);
        const QPoint p0 = p0_, c1 = c1_, c2 = c2_, p3 = p3_;
        c.drawAndCommit([=](platform::DrawingContext &dc) { figures::curve(dc, p0, c1, c2, p3); });
        end(c, Ending::ToolText);
        break;
    }
    }
}

void BezierTool::cancel(ToolContext &c, QPoint at) {
    if (c.state().buttonDown) return;  // a control point is being dragged
    switch (stage()) {
    case 1:
        eraseFeedback(c, {p0_, p3_});
        end(c, Ending::ToolText);
        break;
    case 2: {
        // The curve shown may reach beyond the end points: all of it goes.
        eraseAll(c);
        p3_ = at;
        const QPoint p0 = p0_;
        showFeedback(c, [p0, at](platform::DrawingContext &dc) { figures::line(dc, p0, at); });
        stepBack(c);
        break;
    }
    case 3:
        eraseAll(c);
        // The first control point is about to be placed again, so both return to the middle as
        // after the end point was set.
        c1_ = c2_ = midpoint(p0_, p3_);
        showCurve(c, 0);
        stepBack(c);
        break;
    default: break;
    }
}

void BezierTool::abandon(ToolContext &c) {
    // Unlike cancel(), this also works during a drag and ends the figure from any stage.
    if (!inProgress()) return;
    c.state().buttonDown = false;
    eraseAll(c);
    end(c, Ending::ToolText);
}

}  // namespace vendrel
