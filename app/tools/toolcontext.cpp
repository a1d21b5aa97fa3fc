/*
 * Moves pels between a picture's bitmap and its window. Feedback changes the window alone and is
 * undone by copying the picture back over it. A committed figure is drawn once, on the window, and
 * the mask of the pels it covered is then applied to the picture, so both get the same shape.
 */
#include "tools/toolcontext.h"

#include "pictures/picturewindow.h"
#include "tools/shapegeometry.h"
#include "support/beep.h"

namespace vendrel {

void ToolContext::eraseFeedback(std::initializer_list<QPoint> points, int margin) {
    const QRect box = boxAround(points, margin);
    if (box.isEmpty()) return;
    platform::Bitmap *target = window().bitmap();
    if (!target || !pic_.hbmCurrent) return;
    // The source is offset by the view: with viewLeft 100, window column 10 is restored from
    // picture column 110.
    platform::bitBlt(*target, box.left(), box.top(), *pic_.hbmCurrent, box.left() + pic_.viewLeft,
                     box.top() + pic_.viewBottom, box.width(), box.height(), platform::RopSourceCopy);
    showOnWindow(box);
}

// Expressed in window coordinates, the picture starts left of and below the window once scrolled:
// a view at (100, 50) puts its origin at (-100, -50).
void ToolContext::limitToPicture() {
    if (pic_.hbmCurrent)
        window().setDrawingArea(
            QRect(-pic_.viewLeft, -pic_.viewBottom, pic_.hbmCurrent->width(), pic_.hbmCurrent->height()));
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
    // A figure that covered no pel ends here, so changePixels() is not called for it.
    if (mask.isEmpty()) return;
    const QRect area = mask.area().translated(pic_.viewLeft, pic_.viewBottom);
    pic_.changePixels(area, [&](platform::Bitmap &) { bitmap().applyMask(mask, pic_.viewLeft, pic_.viewBottom); });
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
    if (pic_.hwndClient) pic_.hwndClient->refresh();
}

void ToolContext::beep(int frequency, int durationMs) { vendrel::beep(frequency, durationMs); }

void ToolContext::showOnWindow(const QRect &windowArea) {
    if (pic_.hwndClient && !windowArea.isEmpty()) pic_.hwndClient->showDrawn(pic_.hwndClient->fromClient(windowArea));
}

}  // namespace vendrel
