/*
 * Draws a box between two clicked corners. The first release sets the anchor and takes the
 * capture, moves show the box as feedback, and the second release commits it, outlined or filled
 * by the current fill mode.
 */
#include "tools/rectangletool.h"

#include "tools/figures.h"
#include "tools/toolcontext.h"

namespace vendrel {

namespace {
constexpr int kMargin = 3;
}

void RectangleTool::release(ToolContext &c, QPoint at) {
    if (!active_) {
        c.state().operationInProgress = true;
        c.capture();
        // With both corners equal, a second click without a move commits a box of one pel.
        anchor_ = corner_ = at;
        active_ = true;
        c.pushStatus(QStringLiteral("Select the opposite vertex"));
        return;
    }
    c.releaseCapture();
    const QPoint a = anchor_, b = corner_;  // the corner last shown
    const bool fill = c.state().fillMode == FILL_FILLED;
    c.drawAndCommit([=](platform::DrawingContext &dc) { figures::box(dc, a, b, fill); });
    active_ = false;
    c.state().operationInProgress = false;
    c.popStatus();
}

void RectangleTool::move(ToolContext &c, QPoint at) {
    if (!active_) return;
    // corner_ must still be the old corner here, or the previous box would not be fully erased.
    c.eraseFeedback({anchor_, corner_}, kMargin);
    corner_ = at;
    const QPoint a = anchor_;
    const bool fill = c.state().fillMode == FILL_FILLED;
    c.drawFeedback([=](platform::DrawingContext &dc) { figures::box(dc, a, at, fill); });
}

void RectangleTool::cancel(ToolContext &c, QPoint) {
    if (!active_) return;
    c.releaseCapture();
    // The box was feedback alone, so the picture needs no restoring.
    c.eraseFeedback({anchor_, corner_}, kMargin);
    active_ = false;
    c.state().operationInProgress = false;
    c.popStatus();
}

}  // namespace vendrel
