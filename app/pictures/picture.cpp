/*
 * Carries edits of a frame's pixels from the beforeChange hook through the write to the window's
 * refresh, and links the open pictures into a list. Edits made between beginChangeStep and
 * endChangeStep count as one step for the changeStep hook. The list runs through the pictures' own
 * prev and next, so a picture can be in one list at a time.
 */
#include "pictures/picture.h"

#include "pictures/history.h"
#include "pictures/picturewindow.h"

namespace vendrel {

Picture::~Picture() = default;

void Picture::changePixels(const QRect &area, const std::function<void(platform::Bitmap &)> &write) {
    if (ANIMFRAME *f = frameList.current()) changePixels(*f, area, write);
}

void Picture::changePixels(ANIMFRAME &frame, const QRect &area,
                           const std::function<void(platform::Bitmap &)> &write) {
    // The hook runs before the write, while the bitmap still holds the old pixels.
    if (!frame.bitmap || area.isEmpty()) return;
    if (beforeChange) beforeChange(*this, frame, area);
    write(*frame.bitmap);
    if (hwndClient && &frame == frameList.current()) hwndClient->refreshPicture(area);
}

void Picture::beginChangeStep() {
    if (changeStepDepth++ == 0 && changeStep) changeStep(*this, true);
}

// Nested pairs take the depth through 1, 2, 1, 0, and only the outermost end is reported; an
// unmatched end is ignored.
void Picture::endChangeStep() {
    if (changeStepDepth == 0) return;
    if (--changeStepDepth == 0 && changeStep) changeStep(*this, false);
}

// The zoom text comes last, so a long file name costs it first.
QString Picture::title() const {
    QString t = QStringLiteral("[%1/%2] %3").arg(curFrame).arg(frameCount).arg(szFilename);
    if (zoomStep != kActualSize) t += QStringLiteral(" (%1)").arg(zoomText(zoom()));
    // The title field holds 79 characters.
    if (t.size() > 79) t.truncate(79);
    return t;
}

void Picture::selectColour(int32_t colour) {
    curCol = colour;
    hpsMemory.setColour(uint32_t(colour));
    hpsWindow.setColour(uint32_t(colour));
}

void Picture::setLineAttributes(int lineType, int lineWidth) {
    hpsMemory.setLineType(platform::LineType(lineType));
    hpsWindow.setLineType(platform::LineType(lineType));
    hpsMemory.setLineWidth(lineWidth);
    hpsWindow.setLineWidth(lineWidth);
}

void PictureList::append(Picture *p) {
    p->prev = tail_;
    p->next = nullptr;
    if (tail_) tail_->next = p; else head_ = p;
    tail_ = p;
    ++count_;
}

// Precondition: p is in this list, since null links are taken to mean it is the head or tail.
// Unlinks without deleting.
void PictureList::remove(Picture *p) {
    if (p->prev) p->prev->next = p->next; else head_ = p->next;
    if (p->next) p->next->prev = p->prev; else tail_ = p->prev;
    p->prev = p->next = nullptr;
    --count_;
}

Picture *PictureList::find(uint64_t id) const {
    for (Picture *p = head_; p; p = p->next)
        if (p->id == id) return p;
    return nullptr;
}

Picture *PictureList::findByClient(const PictureClient *client) const {
    for (Picture *p = head_; p; p = p->next)
        if (p->hwndClient == client) return p;
    return nullptr;
}

}  // namespace vendrel
