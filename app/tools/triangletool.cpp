/*
 * Builds a triangle in stages 0 to 2, with moving_ as the loose vertex of the feedback now on the
 * window. Each change erases with the old points before it stores new ones, so moving_ must match
 * what was last drawn. The third click commits the figure to the picture.
 */
#include "tools/triangletool.h"

#include "tools/figures.h"
#include "tools/toolcontext.h"

namespace vendrel {

// In filled mode the first edge is a plain line: it becomes the edge of a
// filled figure, not a stroke.
void TriangleTool::showFirstEdge(ToolContext &c) {
    const QPoint a = v1_, b = moving_;
    const bool byWidth = !filled(c);
    showFeedback(c, [=](platform::DrawingContext &dc) { figures::line(dc, a, b, byWidth); });
}

void TriangleTool::release(ToolContext &c, QPoint at) {
    switch (stage()) {
    case 0:
        v1_ = moving_ = at;
        begin(c, QStringLiteral("Select second vertex"));
        break;
    case 1:
        // The vertex is the one last shown, not the click's own position, so the feedback on the
        // window still matches the points.
        v2_ = moving_;
        advance(c, QStringLiteral("Select third vertex"));
        break;
    default: {
        const QPoint a = v1_, b = v2_, m = moving_;  // the vertex last shown
        const bool fill = filled(c);
        c.drawAndCommit([=](platform::DrawingContext &dc) { figures::triangle(dc, a, b, m, fill); });
        end(c, Ending::ToolText);
        break;
    }
    }
}

void TriangleTool::move(ToolContext &c, QPoint at) {
    if (stage() == 1) {
        eraseFeedback(c, {v1_, moving_});
        moving_ = at;
        showFirstEdge(c);
    } else if (stage() == 2) {
        // The box needs all three points, since both edges at the loose vertex move with it.
        eraseFeedback(c, {v1_, v2_, moving_});
        moving_ = at;
        const QPoint a = v1_, b = v2_;
        const bool fill = filled(c);
        showFeedback(c, [=](platform::DrawingContext &dc) { figures::triangle(dc, a, b, at, fill); });
    }
}

// From stage 2 two calls end the shape: the first goes back to the loose first edge, the second
// erases that edge and ends. v2_ keeps its old value meanwhile, and the next click sets it again.
void TriangleTool::cancel(ToolContext &c, QPoint at) {
    if (stage() == 2) {
        eraseFeedback(c, {v1_, v2_, moving_});
        moving_ = at;
        stepBack(c);
        showFirstEdge(c);
    } else if (stage() == 1) {
        eraseFeedback(c, {v1_, moving_});
        end(c, Ending::ToolText);
    }
}

}  // namespace vendrel
