// The change history of one picture: undo and redo of what a user does to
// its pixels and frames.  It hears the picture's door for pixel changes
// (beforeChange: the old pixels of the rectangle about to change), the frame
// list (a frame added, or removed with its bitmap) and the marks of one
// user's operation (beginChangeStep / endChangeStep); everything between the
// outermost marks is one step.  A step keeps only what changed, and the
// whole history stays under a byte budget, the oldest steps dropped first; a
// step bigger than the budget is done and leaves no history.
#pragma once

#include "pictures/frames.h"

#include <QRect>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

namespace vendrel {

class Picture;

class History final : public FrameListener {
public:
    static constexpr size_t kDefaultBudget = size_t(64) << 20;

    explicit History(size_t budgetBytes = kDefaultBudget) : budget_(budgetBytes) {}
    ~History();
    History(const History &) = delete;
    History &operator=(const History &) = delete;

    // Hears the picture's changes from now on (its hooks and its frame list).
    void attach(Picture &p);
    void detach(Picture &p);

    // The name the next step takes ("Rectangle", "Smooth"), given by whoever
    // starts the operation.
    void nameNextStep(const QString &name) { nextName_ = name; }

    bool canUndo() const { return !undo_.empty(); }
    bool canRedo() const { return !redo_.empty(); }
    QString undoName() const { return canUndo() ? undo_.back().name : QString(); }
    QString redoName() const { return canRedo() ? redo_.back().name : QString(); }
    // Takes the last step back (or puts the last undone one back); false when
    // there is none, or while a save holds the frames.  Shows the frame that
    // was current around the step.
    bool undo(Picture &p);
    bool redo(Picture &p);

    // Drops every step (after a change that cannot be undone).
    void forget() { clear(); }

    // Whether the picture differs from its file.  Every step done, undone or
    // redone moves the picture to another state; a save records the state it
    // wrote, and undoing or redoing back to that state is unchanged again.  A
    // change that cannot be taken back is a state no undo returns to.
    using State = uint64_t;
    State state() const { return undo_.empty() ? base_ : undo_.back().serial; }
    bool changedSinceSave() const;
    // The file now holds `state` (the state a finished save was asked for).
    void markSaved(Picture &p, State state);
    // The file does not hold what is shown (a file read in part): changed
    // until the next save.
    void markUnsaved(Picture &p);

    size_t budget() const { return budget_; }
    size_t bytes() const { return bytes_; }
    size_t steps() const { return undo_.size() + redo_.size(); }

    // FrameListener
    void frameInserted(const Frame &frame) override;
    void frameRemoved(std::unique_ptr<Frame> frame) override;
    void frameMoved(const Frame &frame, int from) override;

private:
    // One change inside a step.  Pixels: `block` holds the other side of the
    // rectangle (the old pixels until undone, then the new ones), so undo
    // and redo are the same exchange.  A frame: `record` holds the frame
    // while it is out of the list (after its removal, or an undone insert).
    struct Change {
        // FrameMoved: `number` is the frame's other place.
        enum Kind { Pixels, FrameIn, FrameOut, FrameMoved } kind = Pixels;
        FrameId frame = 0;
        QRect area;
        int number = 0;
        std::unique_ptr<platform::Bitmap> block;
        std::unique_ptr<Frame> record;
        size_t bytes() const;
    };
    struct Step {
        QString name;
        std::vector<Change> changes;
        FrameId currentBefore = 0, currentAfter = 0;
        size_t bytes = 0;
        State serial = 0;
    };

    void beforeChange(Picture &p, const Frame &frame, const QRect &area);
    void keepOldFrame(Picture &p, const Frame &frame, std::unique_ptr<platform::Bitmap> old);
    void dropOpenStep(Picture &p);
    void stepMark(Picture &p, bool starting);
    Step &openStep(Picture &p);
    void closeStep(Picture &p);
    void add(Picture &p, Change change);
    void exchangePixels(Picture &p, Change &c);
    void toggleFrame(Picture &p, Change &c);
    void replay(Picture &p, Step &s, bool backwards);
    void keepWithinBudget();
    void clear();
    // Tells the picture's window whether it is changed now.
    void showState(Picture &p);

    size_t budget_;
    size_t bytes_ = 0;
    std::deque<Step> undo_;
    std::vector<Step> redo_;
    std::unique_ptr<Step> open_;  // the step under way
    bool marked_ = false;         // open_ was opened by a mark, not by a lone change
    bool overflow_ = false;       // a change of open_ was too big to keep
    bool replaying_ = false;      // undo and redo change the picture unheard
    Picture *picture_ = nullptr;
    QString nextName_;
    // The state below the oldest step kept, the state the file holds, and
    // the last serial given to a state.
    State base_ = 0;
    State saved_ = 0;
    State lastSerial_ = 0;
};

}  // namespace vendrel
