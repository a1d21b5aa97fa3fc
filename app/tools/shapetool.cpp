/*
 * Keeps the state of a shape being drawn: stage_ is 0 when idle, begin() sets it to 1, advance()
 * and stepBack() move it along with the prompts, and end() clears it. shown_ gathers the area of
 * the feedback until eraseFeedback() covers and empties it.
 */
#include "tools/shapetool.h"

#include "tools/registry.h"
#include "tools/shapegeometry.h"
#include "tools/toolcontext.h"

namespace vendrel {

void ShapeTool::begin(ToolContext &c, const QString &prompt) {
    c.state().operationInProgress = true;
    c.capture();
    stage_ = 1;
    c.pushStatus(prompt);
}

void ShapeTool::advance(ToolContext &c, const QString &prompt) {
    ++stage_;
    c.pushStatus(prompt);
}

void ShapeTool::stepBack(ToolContext &c) {
    // Stage 1 has no stage before it; giving it up is the work of end().
    if (stage_ <= 1) return;
    --stage_;
    c.popStatus();
}

void ShapeTool::end(ToolContext &c, Ending ending) {
    c.releaseCapture();
    stage_ = 0;
    dragging_ = false;
    shown_ = QRect();
    c.state().operationInProgress = false;
    if (ending == Ending::PopPrompt) c.popStatus();
    else c.pushStatus(QString::fromUtf8(toolStatusText(tool_, c.state().fillMode)));
}

void ShapeTool::pressToDrag(ToolContext &c, QPoint at) {
    if (inProgress()) return;
    release(c, at);
    // Set only if the tool's release() did begin a shape.
    dragging_ = inProgress();
    pressedAt_ = at;
}

bool ShapeTool::releasedWherePressed(QPoint at) {
    if (!dragging_) return false;
    // Cleared at the first release, so a second click on the same point counts as a click.
    dragging_ = false;
    return at == pressedAt_;
}

void ShapeTool::showFeedback(ToolContext &c, const ToolContext::Figure &figure) {
    c.drawFeedback(figure);
    shown_ = shown_.united(c.window().lastMask().area());
}

void ShapeTool::eraseFeedback(ToolContext &c, std::initializer_list<QPoint> points) {
    c.eraseArea(boxAround(points, margin_).united(shown_));
    shown_ = QRect();
}

bool ShapeTool::filled(const ToolContext &c) { return c.state().fillMode == FILL_FILLED; }

}  // namespace vendrel
