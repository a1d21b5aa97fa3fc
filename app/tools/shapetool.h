// The base of the figure tools (line, polyline, rectangle, circle, ellipse,
// triangle, Bezier): the protocol they all keep.  A shape in progress holds
// the program's one operation in progress and the mouse capture, shows a
// prompt for each of its stages on the status bar, and erases its feedback
// (what it drew on the window) before it draws the next or ends; button 2
// steps back or cancels.  A figure tool says only what its stages are and
// how they draw.
#pragma once

#include "tools/tool.h"
#include "tools/toolcontext.h"

#include <QRect>
#include <QString>

#include <initializer_list>

namespace vendrel {

class ShapeTool : public Tool {
protected:
    // `tool` is the tool's code (for its status text); `feedbackMargin` the
    // pels around the feedback's points that erasing covers.
    ShapeTool(int tool, int feedbackMargin) : tool_(tool), margin_(feedbackMargin) {}

    // 0 while no shape is in progress, else the stage the shape is at.
    int stage() const { return stage_; }
    bool inProgress() const { return stage_ != 0; }

    // The first point of a shape: the operation in progress, the capture,
    // stage 1 and its prompt.
    void begin(ToolContext &c, const QString &prompt);
    // The next stage, its prompt over the last one's.
    void advance(ToolContext &c, const QString &prompt);
    // The stage before, its prompt shown again.
    void stepBack(ToolContext &c);

    // How the status bar ends a shape: the prompt taken off (a shape of one
    // prompt), or the tool's own text shown over the prompts (a shape of
    // several stages).
    enum class Ending { PopPrompt, ToolText };
    // The shape is over, drawn or given up: the capture given back, no
    // operation in progress, stage 0.
    void end(ToolContext &c, Ending ending);

    // Drawing by dragging: a press with no shape in progress starts one, as
    // a first click there would (the tool's release with no shape in
    // progress).
    void pressToDrag(ToolContext &c, QPoint at);
    // Whether a release is that of the press that started the shape, where
    // it was pressed: the shape then waits for its second click, and the
    // release has nothing more to do.  Any other release is a click, or the
    // end of a drag, which is the same: the figure reaches the release point.
    bool releasedWherePressed(QPoint at);

    // Feedback: a figure on the window only, whose pixels the next erasing
    // covers wherever they reach (a wide stroke's mitre may reach beyond the
    // margin around its points).
    void showFeedback(ToolContext &c, const ToolContext::Figure &figure);
    // Erases the feedback drawn around `points` on the window, and all the
    // feedback shown since the last erasing.
    void eraseFeedback(ToolContext &c, std::initializer_list<QPoint> points);
    // The fill mode asks for filled figures.
    static bool filled(const ToolContext &c);

private:
    int tool_;
    int margin_;
    int stage_ = 0;
    bool dragging_ = false;  // from the press that started the shape to its release
    QPoint pressedAt_;
    QRect shown_;  // the window area the feedback shown since the last erasing covers
};

}  // namespace vendrel
