#include "tools/linetool.h"

#include "tools/figures.h"
#include "tools/shapegeometry.h"
#include "tools/toolcontext.h"

namespace vendrel {

void LineTool::press(ToolContext &c, QPoint at) { pressToDrag(c, at); }

void LineTool::release(ToolContext &c, QPoint at) {
    switch (releaseKind(at)) {
    case Release::AtThePress: return;
    case Release::EndOfDrag: move(c, at); break;
    case Release::Click: break;
    }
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
    end_ = c.state().constrain ? snapTo45(start_, at) : at;
    const QPoint s = start_, e = end_;
    c.drawFeedback([s, e](platform::DrawingContext &dc) { figures::line(dc, s, e); });
}

void LineTool::cancel(ToolContext &c, QPoint) {
    if (!inProgress()) return;
    eraseFeedback(c, {start_, end_});
    end(c, Ending::PopPrompt);
}

}  // namespace vendrel
