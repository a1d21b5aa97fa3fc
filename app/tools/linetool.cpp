/*
 * Draws straight segments between clicks, showing the current one as feedback until it is
 * committed. A single line ends with its second click, while a polyline stays active, and keeps
 * the capture, until cancel().
 */
#include "tools/linetool.h"

#include "tools/figures.h"
#include "tools/toolcontext.h"

namespace vendrel {

namespace {
constexpr int kMargin = 2;
}

void LineTool::release(ToolContext &c, QPoint at) {
    if (!active_) {
        c.state().operationInProgress = true;
        c.capture();
        // Equal ends give the first move a valid box to erase.
        start_ = end_ = at;
        active_ = true;
        c.pushStatus(QStringLiteral("Select the end point"));
        return;
    }
    if (!polyline_) c.releaseCapture();
    const QPoint s = start_, e = end_;  // the end point last shown
    c.drawAndCommit([s, e](platform::DrawingContext &dc) { figures::line(dc, s, e); });
    if (polyline_) {
        start_ = end_ = at;
        return;
    }
    active_ = false;
    c.state().operationInProgress = false;
    c.popStatus();
}

void LineTool::move(ToolContext &c, QPoint at) {
    if (!active_) return;
    // Uses the old end_, so it must come before the assignment.
    c.eraseFeedback({start_, end_}, kMargin);
    end_ = at;
    const QPoint s = start_;
    c.drawFeedback([s, at](platform::DrawingContext &dc) { figures::line(dc, s, at); });
}

void LineTool::cancel(ToolContext &c, QPoint) {
    if (!active_) return;
    c.releaseCapture();
    // Removes just the segment being shown; polyline segments already committed stay.
    c.eraseFeedback({start_, end_}, kMargin);
    active_ = false;
    c.state().operationInProgress = false;
    c.popStatus();
}

}  // namespace vendrel
