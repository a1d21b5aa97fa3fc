/*
 * Draws for the tools on the window's bitmap and, for lasting changes, on the picture's bitmap,
 * whose coordinates differ by the view's left and bottom. Feedback stays on the window and is
 * wiped by copying the picture over it. A committed figure is drawn once, on the window, and its
 * coverage mask carries it into the picture.
 */
#include "tools/toolcontext.h"

#include "pictures/picturewindow.h"
#include "tools/shapegeometry.h"
#include "support/beep.h"

namespace vendrel {

// The margin has to cover what the figure draws beyond its points, or traces stay on the window.
void ToolContext::eraseFeedback(std::initializer_list<QPoint> points, int margin) {
    eraseArea(boxAround(points, margin));
}

void ToolContext::eraseArea(const QRect &box) {
    if (box.isEmpty()) return;
    platform::Bitmap *target = window().bitmap();
    if (!target || !pic_.currentBitmap()) return;
    platform::bitBlt(*target, box.left(), box.top(), *pic_.currentBitmap(), box.left() + pic_.view().left,
                     box.top() + pic_.view().bottom, box.width(), box.height(), platform::RopSourceCopy);
    showOnWindow(box);
}

// With the view at left 100, bottom 50, a 640 x 480 picture gives an area from (-100, -50), so
// window x -100 to 539 stands for picture x 0 to 639.
void ToolContext::limitToPicture() {
    if (pic_.currentBitmap())
        window().setDrawingArea(
            QRect(-pic_.view().left, -pic_.view().bottom, pic_.currentBitmap()->width(), pic_.currentBitmap()->height()));
}

void ToolContext::drawFeedback(const Figure &figure) {
    limitToPicture();
    figure(window());
    showOnWindow(window().lastMask().area());
}

void ToolContext::drawAndCommit(const Figure &figure) {
    limitToPicture();
    figure(window());
    const platform::CoverageMask &mask = window().lastMask();
    showOnWindow(mask.area());
    // A figure that covered no pel leaves the picture untouched, without a call to changePixels.
    if (mask.isEmpty()) return;
    // The mask is in window coordinates: with the view's left at 100, window x 20 is picture x
    // 120.
    const QRect area = mask.area().translated(pic_.view().left, pic_.view().bottom);
    pic_.changePixels(area, [&](platform::Bitmap &) { bitmap().applyMask(mask, pic_.view().left, pic_.view().bottom); });
}

void ToolContext::showOnWindow(const platform::Bitmap &block, QPoint at) {
    platform::Bitmap *target = window().bitmap();
    if (!target) return;
    platform::bitBlt(*target, at.x(), at.y(), block, 0, 0, block.width(), block.height(), platform::RopSourceCopy);
    showOnWindow(QRect(at, QSize(block.width(), block.height())));
}

void ToolContext::changePicture(const QRect &area, const std::function<void(platform::Bitmap &)> &write) {
    pic_.changePixels(area, write);
}

void ToolContext::refreshWindow() {
    if (pic_.canvas()) pic_.canvas()->refresh();
}

void ToolContext::beep(Tone tone) { vendrel::beep(tone); }

void ToolContext::showOnWindow(const QRect &windowArea) {
    if (pic_.canvas() && !windowArea.isEmpty()) pic_.canvas()->showDrawn(pic_.canvas()->fromClient(windowArea));
}

}  // namespace vendrel
