/*
 * Converts the clipboard's bitmap to the picture's depth and colours and lets the user position it
 * inside a frame before it is pasted. A non-null block_ marks a positioning in progress, and the
 * mouse handlers return at once without it. The frame is erased at the old frame_ before the
 * picture or frame_ changes. A release without "Continuous", cancel() and abandon() lead to
 * endPositioning(), which closes what pasteStart() opened.
 */
#include "tools/pastetool.h"

#include "tools/bitmapops.h"
#include "tools/figures.h"
#include "tools/toolcontext.h"

#include <algorithm>

namespace vendrel {

namespace {

// The clipboard's block in the picture's depth and colours (the nearest
// ones), so that showing and pasting it are plain copies.
std::unique_ptr<platform::Bitmap> inPictureColours(const platform::Bitmap &block, const platform::Bitmap &picture) {
    auto converted = platform::Bitmap::create(block.width(), block.height(), picture.depth());
    if (!converted) return nullptr;
    // Set before the blit, which matches the block's colours to this table.
    converted->setColourTable(picture.colourTable());
    platform::bitBlt(*converted, 0, 0, block, 0, 0, block.width(), block.height(), platform::RopSourceCopy);
    return converted;
}

}  // namespace

bool PasteTool::setting(const ToolContext &c, unsigned flag) const { return (c.state().settingsFlags & flag) != 0; }

void PasteTool::pasteStart(ToolContext &c) {
    ToolState &s = c.state();
    s.operationInProgress = true;
    platform::ClipboardBitmap taken = c.clipboardBitmap();
    const platform::Bitmap *picture = c.bitmap().bitmap();
    // Without a clipboard bitmap or a picture there is no block, and the operation flagged above
    // is taken back.
    if (taken.bitmap && picture) block_ = inPictureColours(*taken.bitmap, *picture);
    if (!block_) {
        s.operationInProgress = false;
        return;
    }
    outside_ = !taken.ours;
    const Picture &p = c.picture();
    // Picture y runs upwards, so the height is top minus bottom.
    const int viewWidth = p.view().right - p.view().left, viewHeight = p.view().top - p.view().bottom;
    const int cx = block_->width(), cy = block_->height();
    if (cx >= viewWidth || cy >= viewHeight) {
        // Too large to be moved about in the window: pasted at the origin.
        if (outside_) c.beep(kPasteOutsideTone);
        pasteBitmap(c.picture(), *block_, QPoint(0, 0));
        // This way out comes before the tool switch, the capture and the prompt, so only the block
        // and the flag are undone.
        block_.reset();
        s.operationInProgress = false;
        return;
    }
    // Saved before switchTool() changes the current tool; endPositioning() goes back to it.
    s.savedTool = s.currentTool;
    c.switchTool(TOOL_PASTE);
    c.capture();
    // Centred in the view, so that the frame starts inside the window
    // however the picture is scrolled.
    frame_ = QPoint((viewWidth - (cx - 1)) / 2, (viewHeight - (cy - 1)) / 2);
    if (setting(c, SET_PASTE_CONTINUOUS)) c.beginStep();  // every stamp of one positioning is one change
    drawFrame(c);
    c.pushStatus(QStringLiteral("Position the paste rectangle"));
}

void PasteTool::drawFrame(ToolContext &c) {
    if (!block_) return;
    // The far corner is included: a block 10 pels wide at x = 5 ends at 14.
    const QPoint corner = frame_ + QPoint(block_->width() - 1, block_->height() - 1);
    // The block goes first, so that the frame is drawn over it.
    if (setting(c, SET_FRAME_AND_BITMAP)) c.showOnWindow(*block_, frame_);
    const QPoint a = frame_;
    c.drawFeedback([a, corner](platform::DrawingContext &dc) { figures::band(dc, a, corner); });
}

void PasteTool::eraseFrame(ToolContext &c) {
    if (!block_) return;
    c.eraseFeedback({frame_, frame_ + QPoint(block_->width() - 1, block_->height() - 1)}, 0);
}

void PasteTool::pasteAtFrame(ToolContext &c) {
    if (!block_) return;
    if (outside_) c.beep(kPasteOutsideTone);
    // frame_ is in window coordinates, and the paste needs picture ones.
    pasteBitmap(c.picture(), *block_, c.toPicture(frame_));
}

void PasteTool::move(ToolContext &c, QPoint at) {
    if (!block_) return;
    eraseFrame(c);
    const Picture &p = c.picture();
    // The limit must not fall below 0, as std::clamp needs its bounds in order. A block 100 wide
    // in a view 300 wide may stand at 0 to 200; in a view of 80 the limit is 0, not -20.
    const int maxX = std::max(0, p.view().right - p.view().left - block_->width());
    const int maxY = std::max(0, p.view().top - p.view().bottom - block_->height());
    frame_ = QPoint(std::clamp(at.x(), 0, maxX), std::clamp(at.y(), 0, maxY));
    // Pasted between erasing and drawing, so that the stamp does not cover the new frame.
    if (c.state().buttonDown && setting(c, SET_PASTE_CONTINUOUS)) pasteAtFrame(c);
    drawFrame(c);
}

void PasteTool::press(ToolContext &c, QPoint) {
    if (!block_) return;
    c.state().buttonDown = true;
    // Without "Continuous" the press only notes the button, and the release pastes.
    if (!setting(c, SET_PASTE_CONTINUOUS)) return;
    eraseFrame(c);
    pasteAtFrame(c);
}

void PasteTool::release(ToolContext &c, QPoint) {
    if (!block_) return;
    c.state().buttonDown = false;
    if (setting(c, SET_PASTE_CONTINUOUS)) return;
    eraseFrame(c);
    pasteAtFrame(c);
    c.releaseCapture();
    endPositioning(c);
}

void PasteTool::cancel(ToolContext &c, QPoint) {
    if (!block_) return;
    c.releaseCapture();
    eraseFrame(c);
    endPositioning(c);
}

void PasteTool::abandon(ToolContext &c) {
    // cancel() leaves buttonDown alone, so it is cleared here.
    c.state().buttonDown = false;
    cancel(c, frame_);
}

void PasteTool::endPositioning(ToolContext &c) {
    // Closes the step that pasteStart() opened for the stamps.
    if (setting(c, SET_PASTE_CONTINUOUS)) c.endStep();
    block_.reset();
    c.switchTool(c.state().savedTool);
    c.state().operationInProgress = false;
    c.popStatus();
}

}  // namespace vendrel
