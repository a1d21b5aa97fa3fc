// The frames of a picture: the one owner of the frame records and their
// bitmaps.  It keeps the current frame's number, the count, the current
// bitmap and the bitmap selected into the picture's drawing context in step
// through every operation.  Each frame has an identity that is never reused
// within its picture, so work asked for on a frame (an effect on the file
// thread, a change history) finds it again after renumbering, or learns that
// it is gone.
#pragma once

#include "platform/bitmap.h"
#include "platform/drawing_context.h"

#include <cstdint>
#include <memory>

namespace vendrel {

using FrameId = uint64_t;

// One animation frame (the ANIMFRAME record):
// neighbours, number (1 .. count, in list order), identity, bitmap, and
// how long it is shown.
struct Frame {
    Frame *prev = nullptr;
    Frame *next = nullptr;
    int number = 0;
    FrameId id = 0;
    std::unique_ptr<platform::Bitmap> bitmap;
    // Hundredths of a second, as GIF files hold it; kNoDelay when none was
    // read or set (playback then steps on every tick).
    static constexpr int kNoDelay = -1;
    int delay = kNoDelay;
};

// Hears the frames that join and leave a list through insert and remove (a
// change history).  A removed frame's record is handed over: the listener may
// keep it, frame identity and bitmap, to put it back later with attach().
class FrameListener {
public:
    virtual void frameInserted(const Frame &frame) = 0;
    virtual void frameRemoved(std::unique_ptr<Frame> frame) = 0;
    // The frame was at position `from` before move() put it where it is.
    virtual void frameMoved(const Frame &frame, int from) { (void)frame, (void)from; }

protected:
    ~FrameListener() = default;
};

// Makes the next frame record fail to allocate (for tests of the failure path).
void failNextFrameAllocation();

class FrameList {
public:
    // `memory` is the picture's drawing context on the current frame.
    explicit FrameList(platform::DrawingContext &memory) : memory_(memory) {}
    ~FrameList() { clear(); }
    FrameList(const FrameList &) = delete;
    FrameList &operator=(const FrameList &) = delete;

    Frame *head() const { return head_; }
    Frame *current() const { return current_; }
    int currentNumber() const { return currentNumber_; }  // 0 without frames
    int count() const { return count_; }
    platform::Bitmap *currentBitmap() const { return currentBitmap_; }

    // The frame of an identity or a number; nullptr if there is none (any more).
    Frame *find(FrameId id) const;
    Frame *at(int number) const;

    // Makes a frame with the bitmap at position `number` (1 .. count + 1),
    // renumbering those after it; the current frame stays current (the new
    // frame becomes current when it is the only one).  nullptr, the bitmap
    // dropped, when the record cannot be had or the list is held.
    Frame *insert(int number, std::unique_ptr<platform::Bitmap> bitmap);
    // Removes a frame, renumbering those after it.  If it was current, the
    // frame that took its number (or the last) becomes current.
    void remove(Frame *frame);
    // Puts a frame at position `number` (1 .. count), the frames between
    // moving up or down by one; the current frame stays current.
    void move(Frame *frame, int number);
    // Makes a frame current and selects its bitmap for drawing.
    void select(Frame *frame);
    void clear();

    // While a save on the file thread reads the frames' own bitmaps, the
    // list is held: insert, remove and move refuse (nullptr, nothing done),
    // and the picture and its history change no frame's pixels, so that
    // every bitmap the save reads stays as it was and where it was.  Going
    // from frame to frame (select) stays free.
    void setHeld(bool held) { held_ = held; }
    bool held() const { return held_; }

    // Takes a frame out of the list and gives its record back, as remove()
    // does but without telling the listener; attach() puts a record in at
    // position `number` (1 .. count + 1) with its identity, untold as well.
    std::unique_ptr<Frame> detach(Frame *frame);
    void attach(int number, std::unique_ptr<Frame> frame);

    FrameListener *listener = nullptr;

private:
    void renumber(Frame *from, int number);

    platform::DrawingContext &memory_;
    Frame *head_ = nullptr;
    Frame *tail_ = nullptr;
    Frame *current_ = nullptr;
    platform::Bitmap *currentBitmap_ = nullptr;
    int currentNumber_ = 0;
    int count_ = 0;
    FrameId lastId_ = 0;
    bool held_ = false;
};

}  // namespace vendrel
