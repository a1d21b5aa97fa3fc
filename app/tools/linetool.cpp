#include "tools/linetool.h"

#include "tools/figures.h"
#include "tools/toolcontext.h"

namespace vendrel {

void LineTool::release(ToolContext &c, QPoint at) {
    if (!inProgress()) {
        start_ = end_ = at;
        begin(c, QStringLiteral("Select the end point"));
        return;
    }
    const QPoint s = start_, e = end_;  // the end point last shown
    c.drawAndCommit([s, e](platform::DrawingContext &dc) { figures::line(dc, s, e); });
    if (polyline_) start_ = end_ = at;
    else end(c, Ending::PopPrompt);
}

void LineTool::move(ToolContext &c, QPoint at) {
    if (!inProgress()) return;
    eraseFeedback(c, {start_, end_});
    end_ = at;
    const QPoint s = start_;
    c.drawFeedback([s, at](platform::DrawingContext &dc) { figures::line(dc, s, at); });
}

void LineTool::cancel(ToolContext &c, QPoint) {
    if (!inProgress()) return;
    eraseFeedback(c, {start_, end_});
    end(c, Ending::PopPrompt);
}

}  // namespace vendrel
