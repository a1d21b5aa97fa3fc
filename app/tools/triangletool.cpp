/*
 * Builds a triangle from three clicks, with stage_ telling which vertex comes next. moving_ is the
 * vertex that follows the pointer; the second and third clicks accept it as last shown instead of
 * reading their own position. Each redraw first erases with the old points, so moving_ may change
 * only after eraseFeedback().
 */
#include "tools/triangletool.h"

#include "tools/figures.h"
#include "tools/registry.h"
#include "tools/toolcontext.h"

namespace vendrel {

namespace {
constexpr int kMargin = 2;

bool filled(const ToolContext &c) { return c.state().fillMode == FILL_FILLED; }
}  // namespace

// In filled mode the first edge is a plain line: it becomes the edge of a
// filled figure, not a stroke.
void TriangleTool::showFirstEdge(ToolContext &c) {
    const QPoint a = v1_, b = moving_;
    const bool byWidth = !filled(c);
    c.drawFeedback([=](platform::DrawingContext &dc) { figures::line(dc, a, b, byWidth); });
}

// Both ways out come through here, the third click and button 2 during the first edge. The callers
// release the capture beforehand.
void TriangleTool::end(ToolContext &c) {
    stage_ = 0;
    c.state().operationInProgress = false;
    c.pushStatus(QString::fromLatin1(toolStatusText(TOOL_TRIANGLE, c.state().fillMode)));
}

void TriangleTool::release(ToolContext &c, QPoint at) {
    switch (stage_) {
    case 0:
        c.state().operationInProgress = true;
        c.capture();
        v1_ = moving_ = at;
        stage_ = 1;
        c.pushStatus(QStringLiteral("Select second vertex"));
        break;
    case 1:
        // Without a move since the first click, moving_ still equals v1_ and the two vertices
        // coincide.
        v2_ = moving_;
        stage_ = 2;
        c.pushStatus(QStringLiteral("Select third vertex"));
        break;
    default: {
        c.releaseCapture();
        const QPoint a = v1_, b = v2_, m = moving_;  // the vertex last shown
        const bool fill = filled(c);
        c.drawAndCommit([=](platform::DrawingContext &dc) { figures::triangle(dc, a, b, m, fill); });
        end(c);
        break;
    }
    }
}

void TriangleTool::move(ToolContext &c, QPoint at) {
    if (stage_ == 1) {
        c.eraseFeedback({v1_, moving_}, kMargin);
        moving_ = at;
        showFirstEdge(c);
    } else if (stage_ == 2) {
        // All three vertices are needed for the box, since the old triangle may reach beyond the
        // edge from v1_ to moving_.
        c.eraseFeedback({v1_, v2_, moving_}, kMargin);
        moving_ = at;
        const QPoint a = v1_, b = v2_;
        const bool fill = filled(c);
        c.drawFeedback([=](platform::DrawingContext &dc) { figures::triangle(dc, a, b, at, fill); });
    }
}

// From the third vertex this returns to the second: the triangle is erased, the first edge follows
// the pointer again and the last prompt is popped. abandon() passes a zero point, so an edge to
// the origin is drawn briefly; moving_ holds that point, and the next call erases the edge and
// ends the shape.
void TriangleTool::cancel(ToolContext &c, QPoint at) {
    if (stage_ == 2) {
        c.eraseFeedback({v1_, v2_, moving_}, kMargin);
        moving_ = at;
        stage_ = 1;
        showFirstEdge(c);
        c.popStatus();
    } else if (stage_ == 1) {
        c.releaseCapture();
        c.eraseFeedback({v1_, moving_}, kMargin);
        end(c);
    }
}

}  // namespace vendrel
