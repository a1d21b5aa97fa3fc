/*
 * Edits a picture's frame list and drives its playback. The editing functions refuse bad arguments
 * first, so that a refusal opens no history step, and then hold a OneStep until they return.
 * Frames are numbered from 1. Where the current frame changes, it is selected before the title is
 * set, because the title shows its number. Playback keeps mode, direction and clock in the
 * picture, while the Player is told by id which pictures play.
 */
#include "animation/frameops.h"

#include "animation/framecopy.h"
#include "pictures/picturewindow.h"
#include "platform/drawing_context.h"

#include <QMdiSubWindow>

namespace vendrel {

namespace {

// Makes `frame` current and repaints the window from its bitmap.
void show(Picture &p, Frame *frame) {
    p.frames().select(frame);
    if (p.canvas()) p.canvas()->refresh();
}

// A new frame's bitmap: the picture's size, depth and colours, colour 0.
std::unique_ptr<platform::Bitmap> blankBitmap(const Picture &p) {
    auto bitmap = platform::Bitmap::create(p.width(), p.height(), p.depth());
    if (bitmap && p.depth() != 24) bitmap->setColourTable(p.palette());
    return bitmap;
}

// A frame behind the last, or nullptr when memory runs out.
Frame *appendFrame(Picture &p, bool copyLast) {
    // Numbers start at 1, so the count is the last frame's number. A last frame without a bitmap
    // gives a blank one even with copyLast, though its delay is still copied.
    const Frame *last = p.frames().at(p.frames().count());
    std::unique_ptr<platform::Bitmap> bitmap =
        copyLast && last && last->bitmap ? last->bitmap->clone() : blankBitmap(p);
    if (!bitmap) return nullptr;
    Frame *frame = p.frames().insert(p.frames().count() + 1, std::move(bitmap));
    if (frame && copyLast && last) frame->delay = last->delay;  // a copy is shown as long
    return frame;
}

// Marks one frame operation as one step of the picture's history, from
// before its first change (the frame shown then is the one undo shows).
class OneStep {
public:
    explicit OneStep(Picture &p) : p_(p) { p_.beginChangeStep(); }
    // Runs on each return, the NoMemory ones included, so that no step stays open.
    ~OneStep() { p_.endChangeStep(); }
    OneStep(const OneStep &) = delete;
    OneStep &operator=(const OneStep &) = delete;

private:
    Picture &p_;
};

}  // namespace

void showFrameTitle(Picture &p) {
    if (p.window()) p.window()->setWindowTitle(p.title());
}

FrameChange addFrame(Picture &p, bool copyLast) {
    if (p.frames().count() < 1) return FrameChange::Unchanged;
    // Named, so that it lives to the end of the function; a temporary would close the step at
    // once.
    const OneStep step(p);
    Frame *frame = appendFrame(p, copyLast);
    if (!frame) return FrameChange::NoMemory;
    show(p, frame);
    showFrameTitle(p);
    return FrameChange::Done;
}

FrameChange insertFrame(Picture &p) {
    if (p.frames().count() < 1) return FrameChange::Unchanged;
    const OneStep step(p);
    std::unique_ptr<platform::Bitmap> bitmap = blankBitmap(p);
    // Inserting at the current number pushes the current frame back by one: with frame 3 of 5
    // shown, the blank becomes 3 and the old one 4.
    Frame *frame = bitmap ? p.frames().insert(p.frames().currentNumber(), std::move(bitmap)) : nullptr;
    if (!frame) return FrameChange::NoMemory;
    show(p, frame);
    showFrameTitle(p);
    return FrameChange::Done;
}

FrameChange deleteFrame(Picture &p) {
    if (p.frames().count() <= 1) return FrameChange::Unchanged;
    const OneStep step(p);
    p.frames().remove(p.frames().current());
    // current() is asked again, as the pointer to the removed frame must not be used any more.
    show(p, p.frames().current());
    showFrameTitle(p);
    return FrameChange::Done;
}

FrameChange goToFrame(Picture &p, int number) {
    Frame *frame = p.frames().at(number);
    if (!frame) return FrameChange::Unchanged;
    show(p, frame);
    showFrameTitle(p);
    return FrameChange::Done;
}

FrameChange copyFrames(Picture &p, int from, int thru, int to) {
    const std::optional<FrameCopyPlan> plan = planFrameCopy(from, thru, to, p.frames().count());
    if (!plan) return FrameChange::Unchanged;
    const OneStep step(p);
    // Frames are added before any copy, as the plan's targets may lie behind the old last frame.
    // Copying 2..3 to 3 in a picture of 3 frames adds one, then copies 3 to 4 and 2 to 3.
    for (int i = 0; i < plan->framesToAdd; ++i) {
        if (!appendFrame(p, false)) {
            showFrameTitle(p);  // the frames added so far stay
            return FrameChange::NoMemory;
        }
    }
    const QRect whole(0, 0, p.width(), p.height());
    for (auto [source, target] : plan->copies) {
        const Frame *src = p.frames().at(source);
        Frame *dst = p.frames().at(target);
        if (!src || !dst || !src->bitmap) continue;
        const platform::Bitmap &pels = *src->bitmap;
        p.changePixels(*dst, whole, [&](platform::Bitmap &b) {
            platform::bitBlt(b, 0, 0, pels, 0, 0, p.width(), p.height(), platform::RopSourceCopy);
        });
    }
    // The current frame may have been a target, so it is repainted although the selection has not
    // changed.
    if (p.canvas()) p.canvas()->refresh();
    showFrameTitle(p);
    return FrameChange::Done;
}

FrameChange moveFrame(Picture &p, int from, int to) {
    Frame *frame = p.frames().at(from);
    if (!frame || to < 1 || to > p.frames().count() || to == from) return FrameChange::Unchanged;
    const OneStep step(p);
    p.frames().move(frame, to);
    // No repaint: the pixels shown are the same, but the current number in the title may differ.
    showFrameTitle(p);
    return FrameChange::Done;
}

FrameChange duplicateFrame(Picture &p, int number) {
    const Frame *source = p.frames().at(number);
    if (!source || !source->bitmap) return FrameChange::Unchanged;
    const OneStep step(p);
    std::unique_ptr<platform::Bitmap> copy = source->bitmap->clone();
    Frame *frame = copy ? p.frames().insert(number + 1, std::move(copy)) : nullptr;
    if (!frame) return FrameChange::NoMemory;
    frame->delay = source->delay;
    show(p, frame);
    showFrameTitle(p);
    return FrameChange::Done;
}

void setAllFrameDelays(Picture &p, int delay) {
    for (Frame *f = p.frames().head(); f; f = f->next) f->delay = delay;
}

bool startPlayback(Picture &p, Player &player, int mode) {
    if (p.playMode() != PLAY_STOPPED || p.frames().count() < 2) return false;
    // Checked before the cast to uint8_t, which would turn 257 into PLAY_ONCE.
    if (mode != PLAY_ONCE && mode != PLAY_LOOP && mode != PLAY_BOUNCE) return false;
    p.setPlayMode(uint8_t(mode));
    p.bounceBack() = 0;
    // A clock at 0 gives the first frame its full delay.
    p.playClock() = 0;
    // Played once from its last frame, the animation starts again from the first.
    if (mode == PLAY_ONCE && p.frames().currentNumber() == p.frames().count()) {
        show(p, p.frames().head());
        showFrameTitle(p);
    }
    player.start(p.id());
    return true;
}

bool stopPlayback(Picture &p, Player &player) {
    const bool played = p.playMode() != PLAY_STOPPED;
    p.setPlayMode(PLAY_STOPPED);
    player.stop(p.id());
    return played;
}

bool stepPlayback(Picture &p, Player &player) {
    if (p.playMode() == PLAY_STOPPED || p.frames().count() < 1) return false;
    // Each frame stays for its own delay.
    const Frame *shown = p.frames().current();
    // This adds the tick to the clock even when the frame stays, so it must run just once a tick.
    if (!frameTimeIsUp(p.playClock(), shown ? shown->delay : Frame::kNoDelay)) return false;
    const PlayStep step = nextPlayStep(p.playMode(), p.frames().currentNumber(), p.frames().count(), p.bounceBack());
    bool stopped = false;
    if (step.stop) {
        stopped = stopPlayback(p, player);
    } else if (step.frame != p.frames().currentNumber()) {
        show(p, p.frames().at(step.frame));
    }
    showFrameTitle(p);
    return stopped;
}

}  // namespace vendrel
