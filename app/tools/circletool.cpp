#include "tools/circletool.h"

#include "tools/figures.h"
#include "tools/shapegeometry.h"
#include "tools/toolcontext.h"

namespace vendrel {

QPoint CircleTool::axesFor(QPoint at, bool constrain) const {
    if (!ellipse_) {
        const int r = radiusThrough(centre_, at);
        return {r, r};
    }
    const QPoint axes(axisBetween(at.x(), centre_.x()), axisBetween(at.y(), centre_.y()));
    if (!constrain) return axes;
    const int r = std::max(axes.x(), axes.y());
    return {r, r};
}

// The box of the feedback last shown: the circle's radius once there is
// one, otherwise the distances to the last pointer position.
void CircleTool::erase(ToolContext &c) {
    const QPoint reach = !ellipse_ && radius_ != 0
                             ? QPoint(radius_, radius_)
                             : QPoint(axisBetween(last_.x(), centre_.x()), axisBetween(last_.y(), centre_.y()));
    eraseFeedback(c, {centre_ - reach, centre_ + reach});
}

void CircleTool::press(ToolContext &c, QPoint at) { pressToDrag(c, at); }

void CircleTool::release(ToolContext &c, QPoint at) {
    if (releasedWherePressed(at)) return;
    if (!inProgress()) {
        centre_ = last_ = at;
        radius_ = 0;
        begin(c, ellipse_ ? QStringLiteral("Set the axes") : QStringLiteral("Set the radius"));
        return;
    }
    // The figure reaches where the button went up, shown there first if no
    // move went before the release.
    move(c, at);
    const QPoint axes = ellipse_ ? axesFor(at, c.state().constrain) : QPoint(radius_, radius_);
    const QPoint centre = centre_;
    const bool fill = filled(c);
    c.drawAndCommit([=](platform::DrawingContext &dc) { figures::ellipse(dc, centre, axes.x(), axes.y(), fill); });
    end(c, Ending::PopPrompt);
}

void CircleTool::move(ToolContext &c, QPoint at) {
    if (!inProgress()) return;
    erase(c);
    const QPoint axes = axesFor(at, c.state().constrain);
    if (!ellipse_) radius_ = axes.x();
    const QPoint centre = centre_;
    const bool fill = filled(c);
    showFeedback(c, [=](platform::DrawingContext &dc) { figures::ellipse(dc, centre, axes.x(), axes.y(), fill); });
    last_ = at;
}

void CircleTool::cancel(ToolContext &c, QPoint) {
    if (!inProgress()) return;
    erase(c);
    end(c, Ending::PopPrompt);
}

}  // namespace vendrel
