// The paste tool, lent by the Paste command: the clipboard's block follows
// the pointer inside a frame and is pasted with a click; with "Continuous"
// every press and every move with the button held pastes again, until
// button 2.  With "Frame and bitmap" the frame shows the block itself.
#pragma once

#include "tools/tool.h"

#include "platform/bitmap.h"

#include <memory>

namespace vendrel {

class PasteTool final : public Tool {
public:
    void pasteStart(ToolContext &c) override;
    void move(ToolContext &c, QPoint at) override;
    void press(ToolContext &c, QPoint at) override;
    void release(ToolContext &c, QPoint at) override;
    void cancel(ToolContext &c, QPoint at) override;
    void abandon(ToolContext &c) override;

private:
    bool setting(const ToolContext &c, unsigned flag) const;
    void drawFrame(ToolContext &c);
    void eraseFrame(ToolContext &c);
    void pasteAtFrame(ToolContext &c);
    void endPositioning(ToolContext &c);

    std::unique_ptr<platform::Bitmap> block_;  // in the picture's depth and colours
    bool outside_ = false;  // put on the clipboard by another program
    QPoint frame_;          // bottom-left, window coordinates
};

}  // namespace vendrel
