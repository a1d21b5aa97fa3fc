/*
 * Keeps a doubly linked list of numbered frames together with cached state of the current one.
 * insert and remove are built on attach and detach, which link or unlink the record, renumber what
 * follows and call select when the current frame has to change. The listener is told last, once
 * the list is consistent again.
 */
#include "pictures/frames.h"

#include <new>

namespace vendrel {

namespace {
bool g_failFrame = false;

ANIMFRAME *allocFrame() {
    if (g_failFrame) {
        g_failFrame = false;
        return nullptr;
    }
    return new (std::nothrow) ANIMFRAME;
}
}  // namespace

void failNextFrameAllocation() { g_failFrame = true; }

ANIMFRAME *FrameList::find(FrameId id) const {
    for (ANIMFRAME *f = head_; f; f = f->next)
        if (f->id == id) return f;
    return nullptr;
}

ANIMFRAME *FrameList::at(int number) const {
    for (ANIMFRAME *f = head_; f; f = f->next)
        if (f->number == number) return f;
    return nullptr;
}

// curFrame_ is a copy of the current frame's number, so it is refreshed here whenever numbers may
// have moved.
void FrameList::renumber(ANIMFRAME *from, int number) {
    for (ANIMFRAME *f = from; f; f = f->next) f->number = number++;
    if (current_) curFrame_ = current_->number;
}

ANIMFRAME *FrameList::insert(int number, std::unique_ptr<platform::Bitmap> bitmap) {
    if (number < 1 || number > frameCount_ + 1) return nullptr;
    std::unique_ptr<ANIMFRAME> record(allocFrame());
    if (!record) return nullptr;
    record->id = ++lastId_;
    record->bitmap = std::move(bitmap);
    ANIMFRAME *frame = record.get();
    attach(number, std::move(record));
    if (listener) listener->frameInserted(*frame);
    return frame;
}

void FrameList::attach(int number, std::unique_ptr<ANIMFRAME> record) {
    if (!record || number < 1 || number > frameCount_ + 1) return;
    ANIMFRAME *frame = record.release();
    ANIMFRAME *after = number == 1 ? nullptr : at(number - 1);
    frame->prev = after;
    frame->next = after ? after->next : head_;
    if (frame->next) frame->next->prev = frame; else tail_ = frame;
    if (after) after->next = frame; else head_ = frame;
    ++frameCount_;
    renumber(frame, number);
    if (!current_) select(frame);
}

void FrameList::remove(ANIMFRAME *frame) {
    std::unique_ptr<ANIMFRAME> record = detach(frame);
    if (record && listener) listener->frameRemoved(std::move(record));
}

std::unique_ptr<ANIMFRAME> FrameList::detach(ANIMFRAME *frame) {
    if (!frame) return nullptr;
    // Chosen while the links are intact: the next frame, or the previous one when the last frame
    // goes.
    ANIMFRAME *successor = frame->next ? frame->next : frame->prev;
    if (frame->prev) frame->prev->next = frame->next; else head_ = frame->next;
    if (frame->next) frame->next->prev = frame->prev; else tail_ = frame->prev;
    --frameCount_;
    // With frame 2 of 4 taken out, 3 and 4 become 2 and 3. The removed record keeps number 2,
    // which History reads to know where to put it back.
    if (frame->next) renumber(frame->next, frame->number);
    if (current_ == frame) select(successor);
    frame->prev = frame->next = nullptr;
    return std::unique_ptr<ANIMFRAME>(frame);
}

void FrameList::select(ANIMFRAME *frame) {
    current_ = frame;
    hbmCurrent_ = frame ? frame->bitmap.get() : nullptr;
    curFrame_ = frame ? frame->number : 0;
    memory_.setBitmap(hbmCurrent_);
}

// The listener is not told, and lastId_ goes on counting so that identities stay unique after a
// clear.
void FrameList::clear() {
    for (ANIMFRAME *f = head_; f;) {
        ANIMFRAME *next = f->next;
        delete f;
        f = next;
    }
    head_ = tail_ = nullptr;
    frameCount_ = 0;
    select(nullptr);
}

}  // namespace vendrel
