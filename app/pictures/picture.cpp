/*
 * Carries out the changes to an open picture's state and keeps the linked list of open pictures.
 * Pixel changes take one path: refused while the frames are held, announced to the listener,
 * written, then redrawn on the canvas if the frame is the current one. The hooks, window and
 * canvas are optional, so a picture also works before it has a window. Both drawing contexts are
 * set together, so drawing on the window matches drawing in the bitmap.
 */
#include "pictures/picture.h"

#include "pictures/history.h"
#include "pictures/picturewindow.h"

namespace vendrel {

Picture::~Picture() = default;

void Picture::setWindow(PictureWindow *window, PictureCanvas *canvas, QScrollBar *vertical, QScrollBar *horizontal) {
    window_ = window;
    canvas_ = canvas;
    verticalScrollBar_ = vertical;
    horizontalScrollBar_ = horizontal;
}

void Picture::setFormat(int width, int height, int depth) {
    width_ = width;
    height_ = height;
    depth_ = depth;
}

void Picture::setChangeHooks(BeforeChange beforeChange, ChangeStep changeStep, OldFrame oldFrame) {
    beforeChange_ = std::move(beforeChange);
    changeStep_ = std::move(changeStep);
    oldFrame_ = std::move(oldFrame);
}

void Picture::setHistory(std::unique_ptr<History> history) { history_ = std::move(history); }

void Picture::changePixels(const QRect &area, const std::function<void(platform::Bitmap &)> &write) {
    if (Frame *f = frames_.current()) changePixels(*f, area, write);
}

void Picture::changePixels(Frame &frame, const QRect &area,
                           const std::function<void(platform::Bitmap &)> &write) {
    if (!frame.bitmap || area.isEmpty() || frames_.held()) return;
    // Told before the write, while the bitmap still has its old pixels for the listener to keep.
    if (beforeChange_) beforeChange_(*this, frame, area);
    write(*frame.bitmap);
    if (canvas_ && &frame == frames_.current()) canvas_->refreshPicture(area);
}

bool Picture::exchangeFramePixels(Frame &frame, std::unique_ptr<platform::Bitmap> &pixels) {
    if (!frame.bitmap || !pixels || frames_.held()) return false;
    platform::Bitmap &b = *frame.bitmap;
    // The buffers trade places whole, so even the row length must match, not just size and depth.
    if (pixels->width() != b.width() || pixels->height() != b.height() || pixels->depth() != b.depth() ||
        pixels->stride() != b.stride())
        return false;
    const QRect whole(0, 0, b.width(), b.height());
    if (whole.isEmpty()) return false;
    // With an oldFrame_ hook the old pixels are handed over after the swap, so announcing the
    // change here as well would report it twice.
    if (!oldFrame_ && beforeChange_) beforeChange_(*this, frame, whole);
    if (!b.swapPixels(*pixels)) return false;
    if (oldFrame_) oldFrame_(*this, frame, std::move(pixels));
    if (canvas_ && &frame == frames_.current()) canvas_->refreshPicture(whole);
    return true;
}

void Picture::beginChangeStep() {
    // Steps nest: begin, begin, end, end calls the hook with true at the first and false at the
    // last.
    if (changeStepDepth_++ == 0 && changeStep_) changeStep_(*this, true);
}

void Picture::endChangeStep() {
    // An end without a begin is ignored, so the depth never falls below 0.
    if (changeStepDepth_ == 0) return;
    if (--changeStepDepth_ == 0 && changeStep_) changeStep_(*this, false);
}

QString Picture::title() const {
    // Maximised, the title joins the main window's ("Vendrel v0.3 BETA -
    // [name]"), and the frame stands in the status bar: the name alone.
    const bool maximised = window_ && window_->isMaximized();
    // Frame 2 of 5 gives "[2/5] name". The name goes in last, so a "%1" within it is not taken for
    // a place marker.
    QString t = maximised ? fileName_
                          : QStringLiteral("[%1/%2] %3").arg(frames_.currentNumber()).arg(frames_.count()).arg(fileName_);
    // The title field holds 79 characters.
    if (t.size() > 79) t.truncate(79);
    // Added after the cut, so a long name cannot push out the mark Qt needs to show a change.
    return t + QStringLiteral("[*]");
}

bool Picture::modified() const { return history_ && history_->changedSinceSave(); }

void Picture::showModified() {
    // A job's title ("Saving...") has no place for the mark; the picture's
    // own title, set again when the job is done, shows it.
    if (window_ && window_->windowTitle().contains(QLatin1String("[*]"))) window_->setWindowModified(modified());
}

void Picture::selectColour(int32_t colour) {
    drawingColour_ = colour;
    pictureContext_.setColour(uint32_t(colour));
    windowContext_.setColour(uint32_t(colour));
}

void Picture::setLineAttributes(int lineType, int lineWidth) {
    pictureContext_.setLineType(platform::LineType(lineType));
    windowContext_.setLineType(platform::LineType(lineType));
    pictureContext_.setLineWidth(lineWidth);
    windowContext_.setLineWidth(lineWidth);
}

void PictureList::append(Picture *p) {
    p->prev_ = tail_;
    p->next_ = nullptr;
    if (tail_) tail_->next_ = p; else head_ = p;
    tail_ = p;
    ++count_;
}

// The picture must be in this list: one with no neighbours is taken for the sole entry, which
// empties head_ and tail_. It is unlinked, not deleted.
void PictureList::remove(Picture *p) {
    if (p->prev_) p->prev_->next_ = p->next_; else head_ = p->next_;
    if (p->next_) p->next_->prev_ = p->prev_; else tail_ = p->prev_;
    p->prev_ = p->next_ = nullptr;
    --count_;
}

Picture *PictureList::find(uint64_t id) const {
    for (Picture *p = head_; p; p = p->next_)
        if (p->id_ == id) return p;
    return nullptr;
}

}  // namespace vendrel
