// Driving a tool without a window or a shell: a picture whose current frame
// and window are two bitmaps, the tool state, and an environment that writes
// down what the tool asked of the program.  A test runs a table of event
// scripts through ToolBox::route, so each tool gets only the events its
// registry row takes, as in the program.
#pragma once

#include "pictures/picture.h"
#include "resources/commands.h"
#include "tools/toolbox.h"
#include "tools/toolcontext.h"

#include <deque>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <vector>

namespace vendrel::test {

class FakeToolEnvironment final : public ToolEnvironment {
public:
    bool captured = false;
    std::vector<QString> status{QStringLiteral("Ready...")};  // the shown text last
    std::deque<std::optional<QString>> textAnswers;          // none left: cancel
    int textDialogs = 0;
    TextFont font;
    std::unique_ptr<platform::Bitmap> clipboard;
    bool clipboardIsOurs = true;  // false: as another program's image

    bool pictureClosed = false;  // the picture closes while the text dialog runs

    void setCapture(Picture &, bool on) override { captured = on; }
    bool pictureOpen(uint64_t) const override { return !pictureClosed; }
    void pushStatus(const QString &text) override { status.push_back(text); }
    void popStatus() override {
        if (status.size() > 1) status.pop_back();
    }
    bool askText(QString &text) override {
        ++textDialogs;
        if (textAnswers.empty()) return false;
        std::optional<QString> answer = textAnswers.front();
        textAnswers.pop_front();
        if (!answer) return false;
        text = *answer;
        return true;
    }
    TextFont textFont() const override { return font; }
    platform::ClipboardBitmap clipboardBitmap() override {
        return {clipboard ? clipboard->clone() : nullptr, clipboard != nullptr && clipboardIsOurs};
    }
    int picked = 0;  // the colours picked from the picture
    void colourPicked(Picture &) override { ++picked; }
    bool clipboardRefuses = false;
    bool setClipboardBitmap(const platform::Bitmap &bitmap) override {
        if (clipboardRefuses) return false;
        clipboard = bitmap.clone();
        return true;
    }
};

// One event of a script, at a window point.
struct ToolStep {
    int event;
    int x, y;
};

class FakeToolContext {
public:
    // A picture of width x height at depth, seen through a window of the
    // view's size whose bottom-left shows picture point (viewLeft, viewBottom).
    FakeToolContext(int width, int height, int depth, QRect view = {}) {
        if (view.isNull()) view = QRect(0, 0, width, height);
        Picture &p = picture;
        p.setFormat(width, height, depth);
        p.view().left = view.left();
        p.view().bottom = view.top();
        p.view().right = view.left() + view.width();
        p.view().top = view.top() + view.height();
        p.view().width = view.width();
        p.view().height = view.height();
        window_ = platform::Bitmap::create(view.width(), view.height(), depth);
        p.frames().insert(1, platform::Bitmap::create(width, height, depth));
        p.windowContext().setBitmap(window_.get());
    }

    Picture picture;
    ToolState state;
    FakeToolEnvironment environment;
    ToolContext context{picture, state, environment};
    ToolBox box;

    // The window shows the picture, as after a paint.
    void showPicture() {
        platform::bitBlt(*window_, 0, 0, frame(), picture.view().left, picture.view().bottom, window_->width(),
                         window_->height(), platform::RopSourceCopy);
    }

    platform::Bitmap &frame() { return *picture.currentBitmap(); }
    platform::Bitmap &window() { return *window_; }

    // Hands each step to the tool `code` (through its registry row); the
    // number of steps the row took.
    int run(int code, std::initializer_list<ToolStep> script) {
        return run(code, std::span<const ToolStep>(script.begin(), script.size()));
    }
    int run(int code, const std::vector<ToolStep> &script) { return run(code, std::span<const ToolStep>(script)); }
    int run(int code, std::span<const ToolStep> script) {
        int taken = 0;
        for (const ToolStep &s : script)
            if (box.route(code, context, s.event, QPoint(s.x, s.y))) ++taken;
        return taken;
    }

private:
    std::unique_ptr<platform::Bitmap> window_;
};

// A tool that tells each event it is handed, with its point; button 2 ends
// a shape in progress, as every shape tool's does.
class RecordingTool final : public Tool {
public:
    using Seen = std::function<void(int event, QPoint at)>;
    explicit RecordingTool(Seen seen) : seen_(std::move(seen)) {}
    // Writes the events alone into a list.
    explicit RecordingTool(std::vector<int> &events)
        : seen_([&events](int event, QPoint) { events.push_back(event); }) {}

    void move(ToolContext &, QPoint at) override { seen_(MOUSE_MOVE, at); }
    void press(ToolContext &, QPoint at) override { seen_(MOUSE_B1DOWN, at); }
    void release(ToolContext &, QPoint at) override { seen_(MOUSE_B1UP, at); }
    void cancel(ToolContext &c, QPoint at) override {
        seen_(MOUSE_B2DOWN, at);
        c.state().operationInProgress = false;
    }
    void pasteStart(ToolContext &) override { seen_(PASTE_START, QPoint()); }

private:
    Seen seen_;
};

}  // namespace vendrel::test
