/*
 * Draws a circle or an ellipse with two clicks, the constructor's flag choosing which. The first
 * release fixes the centre and takes the capture, moves replace the feedback, and the second
 * release commits the figure. last_ and radius_ describe the feedback on the window, so erase()
 * depends on them being changed after it runs.
 */
#include "tools/circletool.h"

#include "tools/figures.h"
#include "tools/shapegeometry.h"
#include "tools/toolcontext.h"

namespace vendrel {

namespace {
constexpr int kMargin = 3;
}

// The result is a pair of lengths, not a position: x is the axis across, y the axis up.
QPoint CircleTool::axesFor(QPoint at) const {
    if (!ellipse_) {
        const int r = radiusThrough(centre_, at);
        return {r, r};
    }
    return {axisBetween(at.x(), centre_.x()), axisBetween(at.y(), centre_.y())};
}

// The box of the feedback last shown: the circle's radius once there is
// one, otherwise the distances to the last pointer position.
void CircleTool::erase(ToolContext &c) {
    const QPoint reach = !ellipse_ && radius_ != 0
                             ? QPoint(radius_, radius_)
                             : QPoint(axisBetween(last_.x(), centre_.x()), axisBetween(last_.y(), centre_.y()));
    c.eraseFeedback({centre_ - reach, centre_ + reach}, kMargin);
}

void CircleTool::release(ToolContext &c, QPoint at) {
    if (!active_) {
        c.state().operationInProgress = true;
        c.capture();
        centre_ = last_ = at;
        // Forgets the previous circle's size: a second click without a move then commits radius 0,
        // a single pixel.
        radius_ = 0;
        active_ = true;
        c.pushStatus(ellipse_ ? QStringLiteral("Set the axes") : QStringLiteral("Set the radius"));
        return;
    }
    c.releaseCapture();
    // The circle keeps the radius last shown; the ellipse takes its axes
    // from the release.
    const QPoint axes = ellipse_ ? axesFor(at) : QPoint(radius_, radius_);
    const QPoint centre = centre_;
    const bool fill = c.state().fillMode == FILL_FILLED;
    c.drawAndCommit([=](platform::DrawingContext &dc) { figures::ellipse(dc, centre, axes.x(), axes.y(), fill); });
    active_ = false;
    c.state().operationInProgress = false;
    c.popStatus();
}

void CircleTool::move(ToolContext &c, QPoint at) {
    if (!active_) return;
    // Must run while last_ and radius_ still describe the old figure, or parts of it would stay on
    // the window.
    erase(c);
    const QPoint axes = axesFor(at);
    // release() commits this radius and does not measure again.
    if (!ellipse_) radius_ = axes.x();
    const QPoint centre = centre_;
    const bool fill = c.state().fillMode == FILL_FILLED;
    c.drawFeedback([=](platform::DrawingContext &dc) { figures::ellipse(dc, centre, axes.x(), axes.y(), fill); });
    last_ = at;
}

void CircleTool::cancel(ToolContext &c, QPoint) {
    if (!active_) return;
    c.releaseCapture();
    // Nothing has reached the picture yet, so erasing the feedback undoes the whole figure.
    erase(c);
    active_ = false;
    c.state().operationInProgress = false;
    c.popStatus();
}

}  // namespace vendrel
