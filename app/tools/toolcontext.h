// Everything a tool may touch, and nothing more: the picture and its two
// drawing contexts, the tool state, capture, status texts, feedback that is
// erased by copying the picture back onto the window, figures drawn on the
// window and committed into the picture through its one door for pixel
// changes, the text dialog, the clipboard, the beep and the tool switch.
//
// ToolContext does the drawing itself; what lies above the pictures (capture,
// status bar, dialogs, clipboard) comes through a ToolEnvironment, which the
// shell implements and tests fake.
#pragma once

#include "pictures/picture.h"
#include "platform/clipboard.h"
#include "support/beep.h"
#include "tools/toolstate.h"

#include <QFont>
#include <QRect>
#include <QString>

#include <functional>
#include <initializer_list>
#include <memory>

namespace vendrel {

// The text tool's font: the main font, its size in pels and the display's
// resolutions (dots per inch).
struct TextFont {
    QFont font;
    int size = 0;
    int resolutionX = 96, resolutionY = 96;
};

class ToolEnvironment {
public:
    // All mouse input to the picture's window while a shape is in progress.
    virtual void setCapture(Picture &p, bool on) = 0;
    virtual void pushStatus(const QString &text) = 0;
    virtual void popStatus() = 0;
    // Whether the picture of that id is still open (a dialog runs the event
    // loop, and a window may close meanwhile).
    virtual bool pictureOpen(uint64_t id) const = 0;
    // Runs the Text Render dialog; true for OK, with the text entered.
    virtual bool askText(QString &text) = 0;
    virtual TextFont textFont() const = 0;
    // The clipboard's bitmap (none if it holds none), and putting one on it.
    virtual platform::ClipboardBitmap clipboardBitmap() = 0;
    // False when the clipboard did not take the block (a Cut then clears nothing).
    virtual bool setClipboardBitmap(const platform::Bitmap &bitmap) = 0;
    // The picture's drawing colour was picked from it: the Colours window
    // shows it.
    virtual void colourPicked(Picture &) {}

protected:
    ~ToolEnvironment() = default;
};

class ToolContext {
public:
    // A figure drawn on a drawing context in its own coordinates.
    using Figure = std::function<void(platform::DrawingContext &)>;

    ToolContext(Picture &p, ToolState &state, ToolEnvironment &environment)
        : pic_(p), pictureId_(p.id()), state_(state), env_(environment) {}

    Picture &picture() const { return pic_; }
    platform::DrawingContext &window() const { return pic_.windowContext(); }
    platform::DrawingContext &bitmap() const { return pic_.pictureContext(); }
    ToolState &state() const { return state_; }
    // The picture position of a window position.
    QPoint toPicture(QPoint windowPoint) const { return windowPoint + QPoint(pic_.view().left, pic_.view().bottom); }

    void capture() { env_.setCapture(pic_, true); }
    void releaseCapture() { env_.setCapture(pic_, false); }
    void pushStatus(const QString &text) { env_.pushStatus(text); }
    void popStatus() { env_.popStatus(); }

    // Removes feedback: the box around the points, widened by margin on every
    // side, is copied from the picture's bitmap back onto the window.
    void eraseFeedback(std::initializer_list<QPoint> points, int margin);
    // The same for an area of the window.
    void eraseArea(const QRect &windowArea);
    // Feedback: a figure on the window only (window coordinates).
    void drawFeedback(const Figure &figure);
    // A figure on the window (window coordinates) and the same pixels into
    // the picture's bitmap, through the picture's door for pixel changes.
    void drawAndCommit(const Figure &figure);
    // A change of the picture's bitmap that the window will show after a
    // refresh (a fill, a clear, a paste): picture coordinates.
    void changePicture(const QRect &area, const std::function<void(platform::Bitmap &)> &write);
    // Copies the picture onto the whole window again.
    void refreshWindow();
    // Shows a block (of the picture's depth and colours) on the window only,
    // with its bottom-left pel at a window point.
    void showOnWindow(const platform::Bitmap &block, QPoint at);

    // The changes between these two are one step of the picture's history
    // (a free-hand stroke, the stamps of a continuous paste).
    void beginStep() { pic_.beginChangeStep(); }
    void endStep() { pic_.endChangeStep(); }
    // False once the picture was closed; then nothing but the tool state may
    // be touched.
    bool pictureStillOpen() const { return env_.pictureOpen(pictureId_); }

    bool askText(QString &text) { return env_.askText(text); }
    TextFont textFont() const { return env_.textFont(); }
    platform::ClipboardBitmap clipboardBitmap() { return env_.clipboardBitmap(); }
    bool setClipboardBitmap(const platform::Bitmap &bitmap) { return env_.setClipboardBitmap(bitmap); }
    void beep(Tone tone);
    // The drawing colour becomes a pel value of the picture (an index, or
    // RGB at 24 bits), and the Colours window follows.
    void pickColour(int32_t colour) {
        pic_.selectColour(colour);
        env_.colourPicked(pic_);
    }
    // The region and paste tools lend the current tool and give it back.
    void switchTool(int tool) { state_.currentTool = tool; }

private:
    void showOnWindow(const QRect &windowArea);
    // The window's figures reach over the whole picture, not just the window.
    void limitToPicture();

    Picture &pic_;
    uint64_t pictureId_;
    ToolState &state_;
    ToolEnvironment &env_;
};

}  // namespace vendrel
