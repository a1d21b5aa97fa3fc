#include "tools/regiontool.h"

#include "tools/bitmapops.h"
#include "tools/figures.h"
#include "tools/toolcontext.h"

#include <algorithm>

namespace vendrel {

QRect RegionTool::pictureArea(const ToolContext &c, QPoint corner1, QPoint corner2) {
    const Picture &p = c.picture();
    // Limited in picture coordinates: a scrolled picture gives what the user
    // dragged over.
    const QRect dragged = cornersRect(c.toPicture(corner1), c.toPicture(corner2));
    return dragged.intersected(QRect(0, 0, p.width(), p.height()));
}

// A press gives the first corner, as a click would; its release away from
// the press gives the second.
void RegionTool::press(ToolContext &c, QPoint at) {
    if (active_) return;
    release(c, at);
    dragging_ = true;
    pressedAt_ = at;
}

void RegionTool::release(ToolContext &c, QPoint at) {
    if (dragging_) {
        dragging_ = false;
        if (at == pressedAt_) return;  // a click: the second corner is still to come
        move(c, at);
    }
    if (!active_) {
        c.state().operationInProgress = true;
        c.capture();
        anchor_ = corner_ = at;
        active_ = true;
        return;
    }
    c.releaseCapture();
    c.eraseFeedback({anchor_, corner_}, 0);
    carryOut(c);
    end(c);
}

void RegionTool::carryOut(ToolContext &c) {
    const QRect area = pictureArea(c, anchor_, corner_);
    if (area.isEmpty()) return;
    Picture &p = c.picture();
    const int op = c.state().pendingRegionOp;
    if (op == REGION_COPY || op == REGION_CUT) {
        const QPoint shift(p.view().left, p.view().bottom);
        const std::unique_ptr<platform::Bitmap> block =
            copyRectangle(p, area.topLeft() - shift, area.bottomRight() - shift);
        // Nothing copied, or the clipboard refused it: nothing is cut either,
        // so the pels are never lost.
        if (!block || !c.setClipboardBitmap(*block)) return;
    }
    if (op == REGION_CUT || op == REGION_CLEAR) clearRectangle(p, area.topLeft(), area.bottomRight());
}

// The command's prompt goes, and the tool it lent comes back.
void RegionTool::end(ToolContext &c) {
    active_ = dragging_ = false;
    c.switchTool(c.state().savedTool);
    c.state().operationInProgress = false;
    c.popStatus();
}

void RegionTool::move(ToolContext &c, QPoint at) {
    if (!active_) return;
    c.eraseFeedback({anchor_, corner_}, 0);
    const Picture &p = c.picture();
    corner_ = QPoint(std::min(at.x(), p.view().right - p.view().left), std::min(at.y(), p.view().top - p.view().bottom));
    const QPoint a = anchor_, b = corner_;
    c.drawFeedback([a, b](platform::DrawingContext &dc) { figures::band(dc, a, b); });
}

// Before the first corner too: the command's operation ends, instead of
// waiting for two clicks with every other command refused.
void RegionTool::cancel(ToolContext &c, QPoint) {
    if (active_) {
        c.releaseCapture();
        c.eraseFeedback({anchor_, corner_}, 0);
    }
    end(c);
}

}  // namespace vendrel
