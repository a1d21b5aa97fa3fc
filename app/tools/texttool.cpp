/*
 * Takes a text from two clicks and a dialog to the picture: the first release fixes the start,
 * moves swing a feedback line around it, and the second release asks for the text and renders it.
 * active_ covers only the time between the clicks, while operationInProgress stays set until the
 * dialog is done and the text drawn.
 */
#include "tools/texttool.h"

#include "tools/figures.h"
#include "tools/shapegeometry.h"
#include "tools/toolcontext.h"

namespace vendrel {

void TextTool::release(ToolContext &c, QPoint at) {
    if (!active_) {
        c.state().operationInProgress = true;
        c.capture();
        start_ = end_ = at;
        active_ = true;
        c.pushStatus(QStringLiteral("Set the baseline angle"));
        return;
    }
    // The capture must go before the dialog opens, or the mouse would still belong to the
    // picture's window. With active_ off as well, moves and button 2 arriving during the dialog's
    // event loop do nothing.
    c.releaseCapture();
    active_ = false;
    c.pushStatus(QStringLiteral("Enter the text"));
    c.eraseFeedback({start_, end_}, 0);
    QString text;
    const bool entered = c.askText(text);
    // The dialog ran the event loop: the picture may have been closed.
    if (!c.pictureStillOpen()) {
        c.state().operationInProgress = false;
        return;
    }
    c.pushStatus(QStringLiteral("Text rendering"));
    if (entered) render(c, text);
    c.state().operationInProgress = false;
}

void TextTool::render(ToolContext &c, const QString &text) {
    const TextFont font = c.textFont();
    // For example, 12 points at 96 dots per inch give 12 x 96 / 72 = 16 pels.
    const int boxWidth = charBoxPels(font.size, font.resolutionX);
    const int boxHeight = charBoxPels(font.size, font.resolutionY);
    // The direction comes from the last position move() showed, not from the second click itself.
    const QPoint at = start_, direction = end_ - start_;
    c.drawAndCommit([&](platform::DrawingContext &dc) {
        dc.setCharSet(font.font);
        dc.setCharBox(boxWidth, boxHeight);
        // Bitmap fonts are never turned.
        if (dc.fontIsOutline()) dc.setCharAngle(direction.x(), direction.y());
        else dc.setCharAngle(1, 0);
        dc.charStringAt(at, text);
        // The default font again, for whatever draws next.
        dc.setCharSet(QFont());
        dc.setCharBox(0, 0);
        dc.setCharAngle(1, 0);
    });
}

void TextTool::move(ToolContext &c, QPoint at) {
    if (!active_) return;
    c.eraseFeedback({start_, end_}, 0);
    end_ = at;
    const QPoint s = start_;
    c.drawFeedback([s, at](platform::DrawingContext &dc) { figures::line(dc, s, at, false); });
}

void TextTool::cancel(ToolContext &c, QPoint) {
    if (!active_) return;
    c.releaseCapture();
    active_ = false;
    c.eraseFeedback({start_, end_}, 0);
    c.state().operationInProgress = false;
    c.popStatus();
}

}  // namespace vendrel
