/*
 * Builds one cubic curve from successive clicks, with stage_ telling which point comes next.
 * release() moves the stage forward, move() redraws the feedback for the current stage, and
 * cancel() goes one stage back. Until the last release the figure is feedback on the window; then
 * the curve is drawn into the picture. The last release, a cancel at stage 1 and abandon() leave
 * through end(), which puts the tool back to idle.
 */
#include "tools/beziertool.h"

#include "tools/figures.h"
#include "tools/shapegeometry.h"
#include "tools/toolcontext.h"

namespace vendrel {

namespace {
constexpr int kMargin = 2;
const QString kToolText = QStringLiteral("Bezier splines");
}  // namespace

// A Bezier curve stays within the hull of its four points, and the guides join those points, so
// their box covers both.
void BezierTool::eraseAll(ToolContext &c) { c.eraseFeedback({p0_, p3_, c1_, c2_}, kMargin); }

// The curve on the window, with the guide lines from the end points to the
// control points being placed (one or two).
void BezierTool::showCurve(ToolContext &c, int guides) {
    // Local copies make the lambdas hold the points themselves; naming the members would capture
    // `this` instead.
    const QPoint p0 = p0_, c1 = c1_, c2 = c2_, p3 = p3_;
    c.drawFeedback([=](platform::DrawingContext &dc) { figures::curve(dc, p0, c1, c2, p3); });
    if (guides >= 1) c.drawFeedback([=](platform::DrawingContext &dc) { figures::guide(dc, p0, c1); });
    if (guides >= 2) c.drawFeedback([=](platform::DrawingContext &dc) { figures::guide(dc, p3, c2); });
}

void BezierTool::end(ToolContext &c) {
    stage_ = 0;
    c.state().operationInProgress = false;
    c.pushStatus(kToolText);
}

void BezierTool::press(ToolContext &c, QPoint) {
    // The first two clicks count on release alone; from stage 2 a press starts dragging a control
    // point.
    if (stage_ >= 2) c.state().buttonDown = true;
}

void BezierTool::move(ToolContext &c, QPoint at) {
    if (stage_ == 1) {
        // Erasing comes before p3_ changes, because the line on the window still ends at the old
        // point.
        c.eraseFeedback({p0_, p3_}, kMargin);
        p3_ = at;
        const QPoint p0 = p0_;
        c.drawFeedback([p0, at](platform::DrawingContext &dc) { figures::line(dc, p0, at); });
        return;
    }
    if (stage_ < 2 || !c.state().buttonDown) return;
    eraseAll(c);
    (stage_ == 2 ? c1_ : c2_) = at;
    showCurve(c, stage_ == 2 ? 1 : 2);
}

void BezierTool::release(ToolContext &c, QPoint at) {
    switch (stage_) {
    case 0:
        c.state().operationInProgress = true;
        c.state().buttonDown = false;
        c.capture();
        p0_ = p3_ = at;
        stage_ = 1;
        c.pushStatus(QStringLiteral("Select the end point"));
        break;
    case 1:
        // With both control points at the midpoint the curve lies along the line already shown, so
        // nothing is redrawn.
        c1_ = c2_ = midpoint(p0_, p3_);
        stage_ = 2;
        c.pushStatus(QStringLiteral("Set first control point"));
        break;
    case 2:
        // A click without a drag also gets here and leaves the control point where it was.
        c.state().buttonDown = false;
        stage_ = 3;
        c.pushStatus(QStringLiteral("Set second control point"));
        break;
    default: {
        c.state().buttonDown = false;
        c.releaseCapture();
        // Takes the guide lines off the window before the curve is committed.
        eraseAll(c);
        const QPoint p0 = p0_, c1 = c1_, c2 = c2_, p3 = p3_;
        c.drawAndCommit([=](platform::DrawingContext &dc) { figures::curve(dc, p0, c1, c2, p3); });
        end(c);
        break;
    }
    }
}

void BezierTool::cancel(ToolContext &c, QPoint at) {
    if (c.state().buttonDown) return;  // a control point is being dragged
    switch (stage_) {
    case 1:
        c.releaseCapture();
        c.eraseFeedback({p0_, p3_}, kMargin);
        end(c);
        break;
    case 2: {
        // The curve shown may reach beyond the end points: all of it goes.
        eraseAll(c);
        p3_ = at;
        stage_ = 1;
        const QPoint p0 = p0_;
        c.drawFeedback([p0, at](platform::DrawingContext &dc) { figures::line(dc, p0, at); });
        c.popStatus();
        break;
    }
    case 3:
        // Both control points go back to the midpoint, so the first one has to be placed again
        // too.
        eraseAll(c);
        c1_ = c2_ = midpoint(p0_, p3_);
        stage_ = 2;
        showCurve(c, 0);
        c.popStatus();
        break;
    default: break;
    }
}

// Unlike cancel(), this also works in the middle of a drag and goes straight to idle from any
// stage.
void BezierTool::abandon(ToolContext &c) {
    if (stage_ == 0) return;
    c.state().buttonDown = false;
    c.releaseCapture();
    eraseAll(c);
    end(c);
}

}  // namespace vendrel
