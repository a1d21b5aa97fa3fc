#include "tools/freehandtool.h"

#include "tools/figures.h"
#include "tools/toolcontext.h"

namespace vendrel {

void FreehandTool::press(ToolContext &c, QPoint at) {
    c.state().operationInProgress = true;
    c.state().buttonDown = true;
    c.capture();
    c.beginStep();  // the whole stroke is one change of the picture
    last_ = at;
}

void FreehandTool::move(ToolContext &c, QPoint at) {
    if (!c.state().buttonDown) return;
    const QPoint from = last_;
    c.drawAndCommit([from, at](platform::DrawingContext &dc) { figures::line(dc, from, at); });
    last_ = at;
}

void FreehandTool::release(ToolContext &c, QPoint) {
    if (!c.state().buttonDown) return;
    c.state().buttonDown = false;
    c.releaseCapture();
    c.state().operationInProgress = false;
    c.endStep();
}

// The stroke so far stays, as a release would leave it.
void FreehandTool::abandon(ToolContext &c) { release(c, last_); }

}  // namespace vendrel
