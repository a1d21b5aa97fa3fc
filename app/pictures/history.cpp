#include "pictures/history.h"

#include "pictures/picture.h"
#include "pictures/picturewindow.h"

#include <QMdiSubWindow>

#include <algorithm>
#include <cstring>

namespace vendrel {

History::~History() = default;

size_t History::Change::bytes() const {
    size_t n = block ? block->byteCount() : 0;
    if (record && record->bitmap) n += record->bitmap->byteCount();
    return n;
}

void History::attach(Picture &p) {
    p.setChangeHooks([this](Picture &pic, const Frame &frame, const QRect &area) { beforeChange(pic, frame, area); },
                     [this](Picture &pic, bool starting) { stepMark(pic, starting); },
                     [this](Picture &pic, const Frame &frame, std::unique_ptr<platform::Bitmap> old) {
                         keepOldFrame(pic, frame, std::move(old));
                     });
    p.frames().listener = this;
    picture_ = &p;
}

void History::detach(Picture &p) {
    p.setChangeHooks(nullptr, nullptr);
    if (p.frames().listener == this) p.frames().listener = nullptr;
    picture_ = nullptr;
}

History::Step &History::openStep(Picture &p) {
    if (!open_) {
        open_ = std::make_unique<Step>();
        open_->name = nextName_;
        if (const Frame *f = p.frames().current()) open_->currentBefore = f->id;
        marked_ = false;
        overflow_ = false;
    }
    return *open_;
}

// A starting mark does nothing when a step is already open, and the first ending mark closes it;
// nested marks are not counted here.
void History::stepMark(Picture &p, bool starting) {
    if (replaying_) return;
    if (starting) {
        if (!open_) {
            openStep(p);
            marked_ = true;
        }
    } else {
        closeStep(p);
    }
}

void History::add(Picture &p, Change change) {
    // Read before openStep, which sets open_: a change outside any marks becomes a step of its own
    // and is closed at once.
    const bool lone = !open_;
    Step &s = openStep(p);
    if (!overflow_) {
        // A new change takes the place of what was undone.
        redo_.clear();
        s.bytes += change.bytes();
        s.changes.push_back(std::move(change));
    }
    if (lone) closeStep(p);
}

void History::closeStep(Picture &p) {
    if (!open_) return;
    if (const Frame *f = p.frames().current()) open_->currentAfter = f->id;
    std::unique_ptr<Step> s = std::move(open_);
    marked_ = false;
    if (overflow_ || s->bytes > budget_) {
        // Done, but too big to take back: nothing older can be taken back either.
        overflow_ = false;
        clear();
        showState(p);
        return;
    }
    if (s->changes.empty()) return;
    bytes_ += s->bytes;
    s->serial = ++lastSerial_;
    undo_.push_back(std::move(*s));
    keepWithinBudget();
    showState(p);
}

void History::keepWithinBudget() {
    while (bytes_ > budget_ && !undo_.empty()) {
        bytes_ -= undo_.front().bytes;
        // What it changed can no longer be undone: its state is the oldest.
        base_ = undo_.front().serial;
        undo_.pop_front();
    }
}

void History::clear() {
    undo_.clear();
    redo_.clear();
    bytes_ = 0;
    // Only a change that cannot be undone clears: the picture is in a state
    // no step leads back from.
    base_ = ++lastSerial_;
}

bool History::changedSinceSave() const {
    if (open_ && (overflow_ || !open_->changes.empty())) return true;
    return state() != saved_;
}

void History::markSaved(Picture &p, State state) {
    saved_ = state;
    showState(p);
}

void History::markUnsaved(Picture &p) {
    // No state is ever given this serial.
    saved_ = ~State(0);
    showState(p);
}

void History::showState(Picture &p) { p.showModified(); }

// A change too big to keep (or whose old pixels cannot be had): the step
// it belongs to cannot be taken back.
void History::dropOpenStep(Picture &p) {
    openStep(p);
    overflow_ = true;
    if (!marked_) closeStep(p);
}

void History::beforeChange(Picture &p, const Frame &frame, const QRect &area) {
    if (replaying_ || !frame.bitmap) return;
    const platform::Bitmap &b = *frame.bitmap;
    const QRect r = area.intersected(QRect(0, 0, b.width(), b.height()));
    if (r.isEmpty()) return;
    const size_t need = platform::Bitmap::strideFor(r.width(), b.depth()) * size_t(r.height());
    if (need > budget_) {
        // Not even kept: the step cannot be taken back.
        dropOpenStep(p);
        return;
    }
    Change c;
    c.frame = frame.id;
    c.area = r;
    // The whole frame is kept byte for byte (its rows' fill bytes too), so
    // that undo and redo can trade the two bitmaps' pixels.
    const bool whole = r == QRect(0, 0, b.width(), b.height());
    c.block = whole ? b.clone() : platform::Bitmap::create(r.width(), r.height(), b.depth());
    if (!c.block) {
        dropOpenStep(p);
        return;
    }
    if (!whole) {
        if (b.depth() != 24) c.block->setColourTable(b.colourTable());
        platform::bitBlt(*c.block, 0, 0, b, r.left(), r.top(), r.width(), r.height(), platform::RopSourceCopy);
    }
    add(p, std::move(c));
}

void History::keepOldFrame(Picture &p, const Frame &frame, std::unique_ptr<platform::Bitmap> old) {
    if (replaying_ || !old) return;
    if (old->byteCount() > budget_) {
        dropOpenStep(p);
        return;
    }
    Change c;
    c.frame = frame.id;
    c.area = QRect(0, 0, old->width(), old->height());
    // The frame's own old buffer, byte for byte: undo and redo trade it back.
    c.block = std::move(old);
    add(p, std::move(c));
}

void History::frameInserted(const Frame &frame) {
    if (replaying_) return;
    Change c;
    c.kind = Change::FrameIn;
    c.frame = frame.id;
    c.number = frame.number;
    Picture *p = picture_;
    if (p) add(*p, std::move(c));
}

void History::frameRemoved(std::unique_ptr<Frame> frame) {
    if (replaying_ || !frame || !picture_) return;
    Change c;
    c.kind = Change::FrameOut;
    c.frame = frame->id;
    // Its number was given to the frame after it, which is where it goes back.
    c.number = frame->number;
    c.record = std::move(frame);
    add(*picture_, std::move(c));
}

void History::frameMoved(const Frame &frame, int from) {
    if (replaying_ || !picture_) return;
    Change c;
    c.kind = Change::FrameMoved;
    c.frame = frame.id;
    c.number = from;
    add(*picture_, std::move(c));
}

void History::exchangePixels(Picture &p, Change &c) {
    Frame *frame = p.frames().find(c.frame);
    if (!frame || !frame->bitmap || !c.block) return;
    platform::Bitmap &block = *c.block;
    if (c.area == QRect(0, 0, frame->bitmap->width(), frame->bitmap->height())) {
        // The whole frame (an effect, a clear): the two bitmaps trade their
        // pixels, whatever the picture's size.
        p.changePixels(*frame, c.area, [&](platform::Bitmap &b) { b.swapPixels(block); });
        return;
    }
    if (block.depth() >= 8) {
        // Whole bytes: the rows are exchanged in place a piece at a time
        // through a small buffer, with no third bitmap.
        const size_t bpp = size_t(block.depth() / 8), bytes = size_t(c.area.width()) * bpp;
        p.changePixels(*frame, c.area, [&](platform::Bitmap &b) {
            uint8_t buffer[4096];
            for (int r = 0; r < c.area.height(); ++r) {
                uint8_t *mine = block.row(r);
                uint8_t *theirs = b.row(c.area.top() + r) + size_t(c.area.left()) * bpp;
                for (size_t at = 0; at < bytes; at += sizeof buffer) {
                    const size_t n = std::min(sizeof buffer, bytes - at);
                    std::memcpy(buffer, mine + at, n);
                    std::memcpy(mine + at, theirs + at, n);
                    std::memcpy(theirs + at, buffer, n);
                }
            }
        });
        return;
    }
    std::unique_ptr<platform::Bitmap> other = platform::Bitmap::create(c.area.width(), c.area.height(), c.block->depth());
    if (!other) return;
    if (c.block->depth() != 24) other->setColourTable(c.block->colourTable());
    p.changePixels(*frame, c.area, [&](platform::Bitmap &b) {
        platform::bitBlt(*other, 0, 0, b, c.area.left(), c.area.top(), c.area.width(), c.area.height(),
                         platform::RopSourceCopy);
        platform::bitBlt(b, c.area.left(), c.area.top(), *c.block, 0, 0, c.area.width(), c.area.height(),
                         platform::RopSourceCopy);
    });
    c.block = std::move(other);
}

void History::toggleFrame(Picture &p, Change &c) {
    if (c.kind == Change::FrameMoved) {
        if (Frame *f = p.frames().find(c.frame)) {
            const int now = f->number;
            p.frames().move(f, c.number);
            c.number = now;
        }
        return;
    }
    if (c.record) {
        p.frames().attach(c.number, std::move(c.record));
    } else if (Frame *f = p.frames().find(c.frame)) {
        c.number = f->number;
        c.record = p.frames().detach(f);
    }
}

namespace {

void showStepResult(Picture &p, FrameId current) {
    if (Frame *f = p.frames().find(current)) p.frames().select(f);
    else if (!p.frames().current()) p.frames().select(p.frames().head());
    if (p.canvas()) p.canvas()->refresh();
    if (p.window()) p.window()->setWindowTitle(p.title());
}

}  // namespace

void History::replay(Picture &p, Step &s, bool backwards) {
    // While this is set the hooks return early, so the exchanges are not recorded as new changes.
    replaying_ = true;
    const size_t n = s.changes.size();
    for (size_t i = 0; i < n; ++i) {
        // Undo runs from the last change to the first. If a frame was painted and then removed, it
        // must be back in the list before exchangePixels can find it.
        Change &c = s.changes[backwards ? n - 1 - i : i];
        if (c.kind == Change::Pixels) exchangePixels(p, c);
        else toggleFrame(p, c);
    }
    replaying_ = false;
    size_t after = 0;
    // The size depends on the direction: an added frame counts 0 bytes while it is in the list and
    // its whole bitmap once undone.
    for (const Change &c : s.changes) after += c.bytes();
    s.bytes = after;
    showStepResult(p, backwards ? s.currentBefore : s.currentAfter);
}

bool History::undo(Picture &p) {
    // A save reads the frames: their pixels and places stay as they are.
    if (p.frames().held()) return false;
    closeStep(p);
    if (undo_.empty()) return false;
    Step s = std::move(undo_.back());
    undo_.pop_back();
    bytes_ -= s.bytes;
    replay(p, s, true);
    redo_.push_back(std::move(s));
    showState(p);
    return true;
}

bool History::redo(Picture &p) {
    if (p.frames().held()) return false;
    closeStep(p);
    if (redo_.empty()) return false;
    Step s = std::move(redo_.back());
    redo_.pop_back();
    replay(p, s, false);
    bytes_ += s.bytes;
    undo_.push_back(std::move(s));
    keepWithinBudget();
    showState(p);
    return true;
}

}  // namespace vendrel
