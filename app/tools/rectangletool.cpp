/*
 * Draws a box between two opposite corners, using the stages and feedback of ShapeTool. release()
 * serves both clicks: the first sets both corners and begins the shape, the second commits the box
 * and ends it. In between, move() redraws the feedback.
 */
#include "tools/rectangletool.h"

#include "tools/figures.h"
#include "tools/shapegeometry.h"
#include "tools/toolcontext.h"

namespace vendrel {

void RectangleTool::press(ToolContext &c, QPoint at) { pressToDrag(c, at); }

void RectangleTool::release(ToolContext &c, QPoint at) {
    if (releasedWherePressed(at)) return;
    if (!inProgress()) {
        anchor_ = corner_ = at;
        begin(c, QStringLiteral("Select the opposite vertex"));
        return;
    }
    // The box reaches where the button went up, shown there first if no
    // move went before the release.
    move(c, at);
    // Read after move(), which may have squared the corner.
    const QPoint a = anchor_, b = corner_;
    const bool fill = filled(c);
    c.drawAndCommit([=](platform::DrawingContext &dc) { figures::box(dc, a, b, fill); });
    end(c, Ending::PopPrompt);
}

void RectangleTool::move(ToolContext &c, QPoint at) {
    if (!inProgress()) return;
    // Must come before corner_ changes, as the old corner tells where the feedback is.
    eraseFeedback(c, {anchor_, corner_});
    // Constrained, an anchor of (10, 10) and a pointer at (40, 25) give (40, 40).
    corner_ = c.state().constrain ? squareCorner(anchor_, at) : at;
    const QPoint a = anchor_, b = corner_;
    const bool fill = filled(c);
    showFeedback(c, [=](platform::DrawingContext &dc) { figures::box(dc, a, b, fill); });
}

void RectangleTool::cancel(ToolContext &c, QPoint) {
    if (!inProgress()) return;
    eraseFeedback(c, {anchor_, corner_});
    end(c, Ending::PopPrompt);
}

}  // namespace vendrel
