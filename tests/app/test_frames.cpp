// The frame list of a picture and the effects' way back to a frame.
#include "pictures/frames.h"
#include "pictures/picture.h"
#include "pictures/workers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vendrel {
namespace {

// A bitmap whose first pel tells which one it is.
std::unique_ptr<platform::Bitmap> tagged(uint32_t tag) {
    // The effect test relies on this size: a 4 x 3 result fits the frame, a 5 x 3 one does not.
    auto b = platform::Bitmap::create(4, 3, 24);
    b->setPel(0, 0, tag);
    return b;
}

// Every field that follows the list agrees with it.
void expectInStep(const Picture &p, const char *step) {
    SCOPED_TRACE(step);
    int n = 0;
    const Frame *prev = nullptr;
    // Numbers run from 1, so n is raised before it is compared. prev trails one frame behind,
    // which lets a single forward walk check the back links too. An empty list skips the loop and
    // leaves n at 0 for the count below.
    for (const Frame *f = p.frames().head(); f; prev = f, f = f->next) {
        EXPECT_EQ(f->number, ++n);
        EXPECT_EQ(f->prev, prev);
    }
    EXPECT_EQ(p.frames().count(), n);
    const Frame *current = p.frames().current();
    // Without a current frame the number must be 0 and the bitmap null. The drawing context has to
    // hold that same bitmap, or drawing would land in a frame other than the current one.
    EXPECT_EQ(p.frames().currentNumber(), current ? current->number : 0);
    EXPECT_EQ(p.currentBitmap(), current ? current->bitmap.get() : nullptr);
    EXPECT_EQ(p.pictureContext().bitmap(), p.currentBitmap());
}

// The tags of the frames in order, and the current one's.
std::string layout(const Picture &p) {
    std::string s;
    for (const Frame *f = p.frames().head(); f; f = f->next) {
        if (f == p.frames().current()) s += '*';
        // One character per frame, so tags must stay within 0 to 9. Tag 4 followed by the current
        // frame with tag 1 reads "4 *1 ", trailing blank included.
        s += char('0' + f->bitmap->pel(0, 0));
        s += ' ';
    }
    return s;
}

TEST(FrameList, EveryOperationKeepsTheRecordInStep) {
    Picture p;
    expectInStep(p, "empty");
    ASSERT_NE(p.frames().insert(1, tagged(1)), nullptr);
    EXPECT_EQ(layout(p), "*1 ");
    ASSERT_NE(p.frames().insert(2, tagged(2)), nullptr);
    ASSERT_NE(p.frames().insert(3, tagged(3)), nullptr);
    expectInStep(p, "three appended");
    EXPECT_EQ(layout(p), "*1 2 3 ");

    ASSERT_NE(p.frames().insert(1, tagged(4)), nullptr);  // before the current frame
    expectInStep(p, "inserted first");
    EXPECT_EQ(layout(p), "4 *1 2 3 ");
    // The same frame stays current; just its number moves from 1 to 2.
    EXPECT_EQ(p.frames().currentNumber(), 2);
    // With four frames in the list, 1 to 5 are the places insert() accepts.
    EXPECT_EQ(p.frames().insert(6, tagged(9)), nullptr) << "beyond count + 1";
    EXPECT_EQ(p.frames().insert(0, tagged(9)), nullptr);

    // Place 3 holds tag 2 by now, the order being 4 1 2 3.
    p.frames().select(p.frames().at(3));
    expectInStep(p, "selected");
    p.frames().remove(p.frames().current());  // its successor takes over
    expectInStep(p, "removed the current one");
    EXPECT_EQ(layout(p), "4 1 *3 ");
    p.frames().remove(p.frames().current());  // the last: its predecessor
    expectInStep(p, "removed the last");
    EXPECT_EQ(layout(p), "4 *1 ");
    // Tag 4 goes, so the current frame's number has to drop from 2 to 1.
    p.frames().remove(p.frames().at(1));  // not the current one
    expectInStep(p, "removed another");
    EXPECT_EQ(layout(p), "*1 ");
    p.frames().remove(p.frames().current());
    expectInStep(p, "removed them all");
    EXPECT_EQ(layout(p), "");
}

TEST(FrameList, IdentitiesOutliveRenumberingAndAreNeverReused) {
    Picture p;
    Frame *first = p.frames().insert(1, tagged(1));
    Frame *second = p.frames().insert(2, tagged(2));
    // Copied out because second points to a frame that is gone after remove().
    const FrameId a = first->id, b = second->id;
    EXPECT_NE(a, b);
    p.frames().insert(1, tagged(3));
    EXPECT_EQ(p.frames().find(b), second);
    EXPECT_EQ(second->number, 3);
    p.frames().remove(second);
    EXPECT_EQ(p.frames().find(b), nullptr);
    // Two frames are left, so 3 is the place right behind the last. The new identity must differ
    // from b as well, although no frame in the list carries b any more.
    Frame *later = p.frames().insert(3, tagged(4));
    EXPECT_NE(later->id, a);
    EXPECT_NE(later->id, b);
}

TEST(FrameList, AFrameRecordThatCannotBeHadChangesNothing) {
    Picture p;
    p.frames().insert(1, tagged(1));
    // Armed after the first insert, so that the failure hits the second and there is an intact
    // list to compare with.
    failNextFrameAllocation();
    EXPECT_EQ(p.frames().insert(2, tagged(2)), nullptr);
    expectInStep(p, "after the failure");
    EXPECT_EQ(layout(p), "*1 ");
}

// ---- the effects' way back ------------------------------------------------------

TEST(EffectResult, AppliedOnlyToAFrameThatStillExists) {
    struct Case {
        const char *name;
        bool pictureOpen, frameKept, sameSize;
        bool applied;
    } cases[] = {
        {"both there", true, true, true, true},
        {"picture closed", false, true, true, false},
        {"frame deleted", true, false, true, false},
        {"frame of another size", true, true, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PictureList list;
        auto p = std::make_unique<Picture>(list.nextId());
        // The list is handed a plain pointer while the test keeps the ownership, so a picture
        // taken off the list can still be examined through p.
        list.append(p.get());
        p->frames().insert(1, tagged(1));
        Frame *target = p->frames().insert(2, tagged(2));  // not the current frame
        std::vector<FrameId> told;
        p->setChangeHooks([&](Picture &, const Frame &f, const QRect &) { told.push_back(f.id); }, nullptr);

        EffectResult r;
        r.pictureId = p->id();
        r.frameId = target->id;
        r.pixels = c.sameSize ? tagged(7) : platform::Bitmap::create(5, 3, 24);
        // Read before the removal below, after which target must not be used.
        const FrameId targetId = target->id;
        if (!c.frameKept) p->frames().remove(target);
        if (!c.pictureOpen) list.remove(p.get());

        EXPECT_EQ(applyEffectResult(list, r), c.applied);
        // Null when the frame was deleted, hence the check of f in the refused branch.
        Frame *f = p->frames().find(targetId);
        if (c.applied) {
            EXPECT_EQ(f->bitmap->pel(0, 0), 7u);
            EXPECT_EQ(told, std::vector<FrameId>{targetId});
        } else {
            // A refused result must not report a change, and the removal of the frame above does
            // not reach this hook either.
            EXPECT_TRUE(told.empty());
            if (f) {
                EXPECT_EQ(f->bitmap->pel(0, 0), 2u);
            }
        }
        EXPECT_EQ(p->currentBitmap()->pel(0, 0), 1u) << "the current frame is not the one asked for";
        // The closed case has taken the picture off already. In the others it has to leave the
        // list before p, declared after list, is destroyed at the end of the round.
        if (c.pictureOpen) list.remove(p.get());
    }
}

}  // namespace
}  // namespace vendrel
