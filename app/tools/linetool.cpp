#include "tools/linetool.h"

#include "tools/figures.h"
#include "tools/shapegeometry.h"
#include "tools/toolcontext.h"

namespace vendrel {

void LineTool::press(ToolContext &c, QPoint at) { pressToDrag(c, at); }

void LineTool::release(ToolContext &c, QPoint at) {
    if (releasedWherePressed(at)) return;
    if (!inProgress()) {
        start_ = end_ = at;
        cameFrom_.reset();
        begin(c, QStringLiteral("Select the end point"));
        return;
    }
    // The line ends where the button went up, shown there first if no move
    // went before the release.
    move(c, at);
    const QPoint s = start_, e = end_;
    const std::optional<QPoint> before = cameFrom_;
    c.drawAndCommit([s, e, before](platform::DrawingContext &dc) {
        if (before) figures::lineOn(dc, *before, s, e);
        else figures::line(dc, s, e);
    });
    if (!polyline_) {
        end(c, Ending::PopPrompt);
        return;
    }
    // The next segment starts where this one ended; a segment of no length
    // leaves the corner to the one before it.
    if (e != s) cameFrom_ = s;
    start_ = e;
}

void LineTool::move(ToolContext &c, QPoint at) {
    if (!inProgress()) return;
    eraseFeedback(c, {start_, end_});
    end_ = c.state().constrain ? snapTo45(start_, at) : at;
    const QPoint s = start_, e = end_;
    showFeedback(c, [s, e](platform::DrawingContext &dc) { figures::line(dc, s, e); });
}

void LineTool::cancel(ToolContext &c, QPoint) {
    if (!inProgress()) return;
    eraseFeedback(c, {start_, end_});
    end(c, Ending::PopPrompt);
}

}  // namespace vendrel
