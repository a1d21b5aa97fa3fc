/*
 * Keeps the frames in a doubly linked list whose numbers run from 1 without gaps. Inserting and
 * moving link records through attach, removing and moving unlink them through detach, and both
 * renumber the frames that follow. The listener is told last, once links, numbers and current
 * frame agree.
 */
#include "pictures/frames.h"

#include <new>

namespace vendrel {

namespace {
bool g_failFrame = false;

// The test flag clears itself, so one request makes a single allocation fail.
Frame *allocFrame() {
    if (g_failFrame) {
        g_failFrame = false;
        return nullptr;
    }
    return new (std::nothrow) Frame;
}
}  // namespace

void failNextFrameAllocation() { g_failFrame = true; }

Frame *FrameList::find(FrameId id) const {
    for (Frame *f = head_; f; f = f->next)
        if (f->id == id) return f;
    return nullptr;
}

Frame *FrameList::at(int number) const {
    for (Frame *f = head_; f; f = f->next)
        if (f->number == number) return f;
    return nullptr;
}

void FrameList::renumber(Frame *from, int number) {
    for (Frame *f = from; f; f = f->next) f->number = number++;
    if (current_) currentNumber_ = current_->number;
}

Frame *FrameList::insert(int number, std::unique_ptr<platform::Bitmap> bitmap) {
    if (held_ || number < 1 || number > count_ + 1) return nullptr;
    std::unique_ptr<Frame> record(allocFrame());
    if (!record) return nullptr;
    // Identities start at 1, so the 0 of a default FrameId finds no frame.
    record->id = ++lastId_;
    record->bitmap = std::move(bitmap);
    Frame *frame = record.get();
    attach(number, std::move(record));
    if (listener) listener->frameInserted(*frame);
    return frame;
}

void FrameList::attach(int number, std::unique_ptr<Frame> record) {
    // A refused record is freed here, since the list owns it by now.
    if (!record || number < 1 || number > count_ + 1) return;
    Frame *frame = record.release();
    Frame *after = number == 1 ? nullptr : at(number - 1);
    frame->prev = after;
    frame->next = after ? after->next : head_;
    if (frame->next) frame->next->prev = frame; else tail_ = frame;
    if (after) after->next = frame; else head_ = frame;
    ++count_;
    renumber(frame, number);
    if (!current_) select(frame);
}

void FrameList::remove(Frame *frame) {
    if (held_) return;
    std::unique_ptr<Frame> record = detach(frame);
    if (record && listener) listener->frameRemoved(std::move(record));
}

std::unique_ptr<Frame> FrameList::detach(Frame *frame) {
    if (!frame) return nullptr;
    Frame *successor = frame->next ? frame->next : frame->prev;
    if (frame->prev) frame->prev->next = frame->next; else head_ = frame->next;
    if (frame->next) frame->next->prev = frame->prev; else tail_ = frame->prev;
    --count_;
    // Renumbering comes before select, which copies the successor's number: with frame 2 of 3
    // current, frame 3 becomes 2 and then current. The detached frame keeps its old number, which
    // the history reads as its place to return to.
    if (frame->next) renumber(frame->next, frame->number);
    if (current_ == frame) select(successor);
    frame->prev = frame->next = nullptr;
    return std::unique_ptr<Frame>(frame);
}

void FrameList::move(Frame *frame, int number) {
    if (held_ || !frame || number < 1 || number > count_ || number == frame->number) return;
    const int from = frame->number;
    // Detaching the current frame selects a neighbour, so the choice is remembered and restored.
    // Moving frame 1 of 3 to 3 leaves two frames, and attach accepts 3 as count + 1.
    Frame *current = current_;
    attach(number, detach(frame));
    select(current);
    if (listener) listener->frameMoved(*frame, from);
}

void FrameList::select(Frame *frame) {
    current_ = frame;
    currentBitmap_ = frame ? frame->bitmap.get() : nullptr;
    currentNumber_ = frame ? frame->number : 0;
    memory_.setBitmap(currentBitmap_);
}

void FrameList::clear() {
    for (Frame *f = head_; f;) {
        Frame *next = f->next;
        delete f;
        f = next;
    }
    head_ = tail_ = nullptr;
    count_ = 0;
    select(nullptr);
}

}  // namespace vendrel
