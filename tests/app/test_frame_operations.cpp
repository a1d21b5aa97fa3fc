// Frame operations on picture windows: each operation's frames, numbering,
// current frame, shown bitmap and title on pictures of one to four frames;
// playback driven by posted steps; several pictures playing.
#include "support/app_support.h"

#include "animation/frameops.h"
#include "animation/player.h"
#include "pictures/picturewindow.h"
#include "shell/statusbar.h"

#include <QMdiSubWindow>

#include <functional>
#include <string>

using namespace vendrel;
using vendrel::test::drainEvents;

namespace {

// markOf reads the pel at (65, 65), half of this side both ways, so a picture must be large enough
// to hold that point.
constexpr int kSide = 130;

// Frame k of a test picture is filled with grey k (1 'a', 2 'b', ...); a blank
// frame is '-'.
void fillFrame(platform::Bitmap &b, uint8_t value) {
    // Three bytes a pel, so this fits 24-bit bitmaps only. With all three bytes equal, frame 2
    // becomes 0x020202 throughout.
    for (int y = 0; y < b.height(); ++y) std::memset(b.row(y), value, size_t(b.width()) * 3);
}

// One pel stands for the whole bitmap, which works because fillFrame makes it a single flat grey.
// The low byte gives the letter: 0x020202 yields 2, and 'a' + 2 - 1 is 'b'. Zero has to be tested
// first, or a blank frame would come out as the character before 'a'.
char markOf(const platform::Bitmap &b) {
    const uint32_t v = b.pel(kSide / 2, kSide / 2);
    return v == 0 ? '-' : char('a' + (v & 0xFF) - 1);
}

// One character for each frame in list order, so the length of the string is also the number of
// frames linked from the head. A frame without a bitmap shows as '?' instead of being
// dereferenced.
std::string marks(const Picture &p) {
    std::string s;
    for (const Frame *f = p.frames().head(); f; f = f->next) s += f->bitmap ? markOf(*f->bitmap) : '?';
    return s;
}

// The frame record in step: one list numbered 1..count in order, linked both
// ways; the current frame's bitmap is the one shown and drawn on.
void expectInStep(const Picture &p, const char *what) {
    // The list is walked by its next links and counted independently, so that a stored count or
    // number that has drifted from the links shows up.
    int n = 0;
    const Frame *prev = nullptr;
    // prev takes the old f before f moves on. The first frame is therefore expected to have a null
    // prev.
    for (const Frame *f = p.frames().head(); f; prev = f, f = f->next) {
        ++n;
        EXPECT_EQ(f->number, n) << what;
        EXPECT_EQ(f->prev, prev) << what;
    }
    EXPECT_EQ(n, p.frames().count()) << what;
    // The range is asserted before the number is used for a lookup. An ASSERT here leaves only
    // this helper; the calling test carries on.
    ASSERT_GE(p.frames().currentNumber(), 1) << what;
    ASSERT_LE(p.frames().currentNumber(), p.frames().count()) << what;
    const Frame *cur = p.frames().at(p.frames().currentNumber());
    ASSERT_NE(cur, nullptr) << what;
    // Pointers are compared, not pels: the picture and its drawing context must hold the very
    // bitmap the frame owns, since an equal copy would let drawing miss the frame.
    EXPECT_EQ(p.currentBitmap(), cur->bitmap.get()) << what;
    EXPECT_EQ(p.pictureContext().bitmap(), p.currentBitmap()) << what;
    EXPECT_EQ(p.window()->windowTitle(), p.title()) << what;
}

// Runs against a started program with its real player, but with playback under the test's control.
// PlaybackTest builds on it and supplies the ticks.
class FrameTest : public vendrel::test::ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        start();
        // Steps come only from the tests' own ticks, never from a timer that
        // a loaded machine lets fire while events are being handled.
        shell->player().driveByHand();
    }

    // A picture of frames "ab..." with frame `current` shown.
    Picture *picture(int frames, int current) {
        // A new picture already has one frame, so the loop adds frames - 1 more. Each add makes
        // the new frame current, which is why the wanted frame is chosen last, after all of them
        // are filled by number. A null result is passed on for the test to assert.
        Picture *p = newPicture(kSide, kSide, 24, QStringLiteral("frames.bmp"));
        if (!p) return nullptr;
        for (int k = 1; k < frames; ++k) addFrame(*p, false);
        for (Frame *f = p->frames().head(); f; f = f->next) fillFrame(*f->bitmap, uint8_t(f->number));
        goToFrame(*p, current);
        drainEvents();
        return p;
    }

    // What the window shows, as a mark.
    char shown(Picture &p) {
        // repaint() paints at once rather than queueing an update, so the backing bitmap is
        // current when it is read. As frames are flat grey, it does not matter which of the
        // picture's pels lies at the sampled point.
        p.canvas()->repaint();
        return markOf(*p.canvas()->backing());
    }
};

// A table of single operations, each on a fresh picture. Besides the pixels it fixes which frame
// is current afterwards: an added frame is shown, an inserted one takes the current number, and a
// delete keeps the number unless the last frame went.
TEST_F(FrameTest, OperationsOnOneToFourFrames) {
    using Op = std::function<FrameChange(Picture &)>;
    // The wrappers give every operation the same signature, so that one table can hold them all.
    const Op add = [](Picture &p) { return addFrame(p, false); };
    const Op addCopy = [](Picture &p) { return addFrame(p, true); };
    const Op insert = [](Picture &p) { return insertFrame(p); };
    const Op del = [](Picture &p) { return deleteFrame(p); };
    // n is captured by value because the returned Op outlives this call.
    auto go = [](int n) { return Op([n](Picture &p) { return goToFrame(p, n); }); };
    auto copy = [](int from, int thru, int to) {
        return Op([=](Picture &p) { return copyFrames(p, from, thru, to); });
    };
    struct Case {
        const char *name;
        int frames, current;
        Op op;
        FrameChange result;
        std::string after;
        int curAfter;
    };
    // Copies act as if all sources were read before anything is written. For 1 thru 2 to 2 of
    // "ab", a third frame is added and the result is "aab"; copying in place from the front would
    // overwrite b first and give "aaa". A range or target frame that does not exist, such as 1
    // thru 3 of two frames, changes nothing, though the target range may run past the end and grow
    // the picture.
    const Case cases[] = {
        {"add on 1 shows the new frame", 1, 1, add, FrameChange::Done, "a-", 2},
        {"add on 3 from frame 1", 3, 1, add, FrameChange::Done, "abc-", 4},
        {"add copying the last frame", 2, 1, addCopy, FrameChange::Done, "abb", 3},
        {"insert on frame 1 of 3", 3, 1, insert, FrameChange::Done, "-abc", 1},
        {"insert on frame 2 of 3", 3, 2, insert, FrameChange::Done, "a-bc", 2},
        {"insert on the only frame", 1, 1, insert, FrameChange::Done, "-a", 1},
        {"insert on the last of 4", 4, 4, insert, FrameChange::Done, "abc-d", 4},
        {"delete the last of 3", 3, 3, del, FrameChange::Done, "ab", 2},
        {"delete frame 2 of 3 shows the former 3", 3, 2, del, FrameChange::Done, "ac", 2},
        {"delete the first of 4", 4, 1, del, FrameChange::Done, "bcd", 1},
        {"delete the only frame does nothing", 1, 1, del, FrameChange::Unchanged, "a", 1},
        {"copy 1 thru 2 to 2 of 2", 2, 1, copy(1, 2, 2), FrameChange::Done, "aab", 1},
        {"copy 2 thru 3 to 1 of 3", 3, 3, copy(2, 3, 1), FrameChange::Done, "bcc", 3},
        {"copy 1 thru 2 to 3 of 4", 4, 2, copy(1, 2, 3), FrameChange::Done, "abab", 2},
        {"copy 1 thru 1 to 2 of 1", 1, 1, copy(1, 1, 2), FrameChange::Done, "aa", 1},
        {"copy onto itself", 3, 2, copy(2, 3, 2), FrameChange::Done, "abc", 2},
        {"copy of a range past the end", 2, 1, copy(1, 3, 1), FrameChange::Unchanged, "ab", 1},
        {"go to 3 of 4", 4, 1, go(3), FrameChange::Done, "abcd", 3},
        {"go to 1 of 2", 2, 2, go(1), FrameChange::Done, "ab", 1},
        {"go to 5 of 4", 4, 2, go(5), FrameChange::Unchanged, "abcd", 2},
    };
    for (const Case &c : cases) {
        // The previous case's picture is closed first, so that each case starts with its own.
        shell->command(cmd::CloseAll);
        drainEvents();
        Picture *p = picture(c.frames, c.current);
        ASSERT_NE(p, nullptr) << c.name;
        EXPECT_EQ(c.op(*p), c.result) << c.name;
        EXPECT_EQ(marks(*p), c.after) << c.name;
        EXPECT_EQ(p->frames().currentNumber(), c.curAfter) << c.name;
        EXPECT_EQ(p->frames().count(), int(c.after.size())) << c.name;
        // Inserting on frame 2 of 3 must give "[2/4] frames.bmp[*]". The [*] is Qt's placeholder
        // for the modified mark, and windowTitle() returns it unexpanded.
        EXPECT_EQ(p->window()->windowTitle(),
                  QStringLiteral("[%1/%2] frames.bmp[*]").arg(c.curAfter).arg(c.after.size()))
            << c.name;
        expectInStep(*p, c.name);
        // Frame numbers start at 1 and string positions at 0, hence the - 1.
        EXPECT_EQ(shown(*p), c.after[size_t(c.curAfter - 1)]) << c.name << ": the window shows the current frame";
    }
}

TEST_F(FrameTest, MovingBetweenFramesReselectsTheirBitmaps) {
    Picture *p = picture(3, 1);
    ASSERT_NE(p, nullptr);
    // The frames keep ownership; these pointers serve only to recognise each bitmap again later.
    std::vector<const platform::Bitmap *> bitmaps;
    for (const Frame *f = p->frames().head(); f; f = f->next) bitmaps.push_back(f->bitmap.get());
    const FrameId second = p->frames().at(2)->id;
    // From frame 1 this covers a jump of two, two single steps back and one step forward.
    for (int n : {3, 2, 1, 2}) {
        goToFrame(*p, n);
        EXPECT_EQ(p->currentBitmap(), bitmaps[size_t(n - 1)]) << n;
        EXPECT_EQ(shown(*p), char('a' + n - 1)) << n;
    }
    // Renumbering keeps identities: frame 2 becomes 3 after an insert in front.
    goToFrame(*p, 1);
    // "abc" becomes "-abc", so b moves from number 2 to number 3 while its id and its bitmap stay
    // the same.
    insertFrame(*p);
    EXPECT_EQ(p->frames().find(second), p->frames().at(3));
    EXPECT_EQ(p->frames().at(3)->bitmap.get(), bitmaps[1]);
}

// Covers the three ways a frame comes into being: the add makes two, the insert three, and copying
// 1 thru 2 to 3 needs a fourth.
TEST_F(FrameTest, NewFramesHaveThePicturesDepthAndColours) {
    for (int depth : {1, 4, 8, 24}) {
        Picture *p = newPicture(kSide, kSide, depth);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(addFrame(*p, false), FrameChange::Done);
        EXPECT_EQ(insertFrame(*p), FrameChange::Done);
        EXPECT_EQ(copyFrames(*p, 1, 2, 3), FrameChange::Done);
        ASSERT_EQ(p->frames().count(), 4);
        for (const Frame *f = p->frames().head(); f; f = f->next) {
            EXPECT_EQ(f->bitmap->depth(), depth) << depth << " frame " << f->number;
            EXPECT_EQ(f->bitmap->width(), kSide);
            EXPECT_EQ(f->bitmap->height(), kSide);
            if (depth != 24) {
                std::vector<uint32_t> table = p->palette();
                // The expected table has 2, 16 or 256 entries for 1, 4 or 8 bits; this cuts or
                // zero-fills a copy of the palette to that size. 24-bit pels hold their colours
                // themselves and are skipped.
                table.resize(size_t(1) << depth);
                EXPECT_EQ(f->bitmap->colourTable(), table) << depth << " frame " << f->number;
            }
        }
        p->window()->close();
        drainEvents();
    }
}

TEST_F(FrameTest, AFrameThatCannotBeMadeLeavesThePictureAsItWas) {
    Picture *p = picture(2, 2);
    ASSERT_NE(p, nullptr);
    failNextFrameAllocation();
    EXPECT_EQ(addFrame(*p, false), FrameChange::NoMemory);
    // The failure is armed again before each operation, since it is meant for the next allocation
    // alone.
    failNextFrameAllocation();
    EXPECT_EQ(insertFrame(*p), FrameChange::NoMemory);
    EXPECT_EQ(marks(*p), "ab");
    EXPECT_EQ(p->frames().currentNumber(), 2);
    expectInStep(*p, "after failed adds");

    // Copy frames whose extra frame cannot be made copies nothing.
    goToFrame(*p, 1);
    failNextFrameAllocation();
    // Two frames copied to position 2 need a third frame. Had any pixels been copied before that
    // allocation failed, frame 2 would already hold a and the marks would read "aa".
    EXPECT_EQ(copyFrames(*p, 1, 2, 2), FrameChange::NoMemory);
    EXPECT_EQ(marks(*p), "ab");
    EXPECT_EQ(p->frames().currentNumber(), 1);
    expectInStep(*p, "after a failed copy");
}

TEST_F(FrameTest, APictureWithoutFramesIsLeftAlone) {
    Picture *p = picture(2, 1);
    ASSERT_NE(p, nullptr);
    // Emptying the list directly leaves a picture with no current frame, so every operation below
    // has to refuse before it touches one.
    p->frames().clear();
    EXPECT_EQ(addFrame(*p, true), FrameChange::Unchanged);
    EXPECT_EQ(insertFrame(*p), FrameChange::Unchanged);
    EXPECT_EQ(deleteFrame(*p), FrameChange::Unchanged);
    EXPECT_EQ(goToFrame(*p, 1), FrameChange::Unchanged);
    EXPECT_EQ(copyFrames(*p, 1, 1, 1), FrameChange::Unchanged);
    EXPECT_FALSE(startPlayback(*p, shell->player(), PLAY_LOOP));
    EXPECT_EQ(p->frames().count(), 0);
    EXPECT_EQ(p->frames().head(), nullptr);
    EXPECT_EQ(p->currentBitmap(), nullptr);
    p->canvas()->repaint();  // paints nothing, crashes nothing
}

// ---- playback ------------------------------------------------------------------

class PlaybackTest : public FrameTest {
protected:
    // One tick of the animation timer, and the steps it posts handled.
    void tick() {
        // The tick only posts steps to the playing pictures; frames move when those events are
        // handled. Without the drain a test would still see the old frame.
        shell->player().tick();
        drainEvents();
    }
    StatusBar &status() { return *shell->statusBar(); }
};

TEST_F(PlaybackTest, OnceLoopAndBounceStepByStep) {
    struct Case {
        int mode, start;
        // The length of this string also sets how many ticks the case runs.
        std::string shownTickByTick;  // the marks shown, one per tick
        bool stopsAtEnd;
    };
    // Started on a, once shows b, c, d and stops on the fourth tick; later ticks leave d in place.
    // Loop goes from d straight to a. Bounce turns at either end without showing the end frame
    // twice, so d is followed by c, and a start on frame 4 goes to c at once.
    const Case cases[] = {
        {PLAY_ONCE, 1, "bcdddd", true},
        {PLAY_LOOP, 1, "bcdabcda", false},
        {PLAY_BOUNCE, 1, "bcdcbabcd", false},
        {PLAY_BOUNCE, 4, "cbabcd", false},
    };
    for (const Case &c : cases) {
        shell->command(cmd::CloseAll);
        drainEvents();
        Picture *p = picture(4, c.start);
        ASSERT_NE(p, nullptr);
        ASSERT_TRUE(startPlayback(*p, shell->player(), c.mode));
        EXPECT_TRUE(shell->player().timerRunning());
        std::string seen;
        for (size_t i = 0; i < c.shownTickByTick.size(); ++i) {
            tick();
            seen += shown(*p);
            expectInStep(*p, "playing");
        }
        EXPECT_EQ(seen, c.shownTickByTick) << "mode " << c.mode;
        EXPECT_EQ(p->playMode() == PLAY_STOPPED, c.stopsAtEnd) << "mode " << c.mode;
        EXPECT_EQ(shell->player().timerRunning(), !c.stopsAtEnd) << "mode " << c.mode;
        EXPECT_EQ(marks(*p), "abcd") << "playing copies no pixels";
        // Ends the loop and bounce cases, which would otherwise still be playing when the next
        // case closes the picture. After play once there is nothing left to stop, so the result is
        // not checked.
        stopPlayback(*p, shell->player());
    }
}

// Reaching the last frame and stopping are separate ticks: from frame 2 the first tick shows 3
// with the mode still PLAY_ONCE, and the second finds no further frame and stops.
TEST_F(PlaybackTest, PlayOnceEndsOnTheLastFrameAndStopsTheTimer) {
    Picture *p = picture(3, 2);
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(startPlayback(*p, shell->player(), PLAY_ONCE));
    tick();
    EXPECT_EQ(p->frames().currentNumber(), 3);
    EXPECT_EQ(p->playMode(), PLAY_ONCE);
    tick();
    EXPECT_EQ(p->playMode(), PLAY_STOPPED);
    EXPECT_EQ(p->frames().currentNumber(), 3);
    EXPECT_FALSE(shell->player().timerRunning());
    EXPECT_EQ(p->window()->windowTitle(), QStringLiteral("[3/3] frames.bmp[*]"));
}

TEST_F(PlaybackTest, PicturesThatCannotPlay) {
    Picture *p = picture(1, 1);
    ASSERT_NE(p, nullptr);
    EXPECT_FALSE(startPlayback(*p, shell->player(), PLAY_LOOP)) << "one frame";
    EXPECT_EQ(p->playMode(), PLAY_STOPPED);
    addFrame(*p, false);
    EXPECT_FALSE(startPlayback(*p, shell->player(), 7)) << "no such mode";
    EXPECT_TRUE(startPlayback(*p, shell->player(), PLAY_LOOP));
    // A refused second start must leave the first one intact: the mode stays PLAY_LOOP and the
    // picture is counted once.
    EXPECT_FALSE(startPlayback(*p, shell->player(), PLAY_BOUNCE)) << "already playing";
    EXPECT_EQ(p->playMode(), PLAY_LOOP);
    EXPECT_EQ(shell->player().playingCount(), 1);
}

// Each picture keeps its own position and direction under the shared tick. a goes 2, 3 while b,
// with two frames, bounces 2, 1, 2. The timer runs until the last player stops.
TEST_F(PlaybackTest, TwoPicturesPlayOnOneTimerAndOneStops) {
    Picture *a = picture(3, 1);
    Picture *b = picture(2, 1);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_TRUE(startPlayback(*a, shell->player(), PLAY_LOOP));
    ASSERT_TRUE(startPlayback(*b, shell->player(), PLAY_BOUNCE));
    EXPECT_EQ(shell->player().playingCount(), 2);
    tick();
    EXPECT_EQ(a->frames().currentNumber(), 2);
    EXPECT_EQ(b->frames().currentNumber(), 2);
    tick();
    EXPECT_EQ(a->frames().currentNumber(), 3);
    EXPECT_EQ(b->frames().currentNumber(), 1);

    EXPECT_TRUE(stopPlayback(*a, shell->player()));
    EXPECT_TRUE(shell->player().timerRunning()) << "b still plays";
    tick();
    EXPECT_EQ(a->frames().currentNumber(), 3) << "a stopped";
    EXPECT_EQ(b->frames().currentNumber(), 2);
    // The result tells whether the picture was playing, so a second stop gives false.
    EXPECT_FALSE(stopPlayback(*a, shell->player())) << "a does not play";

    EXPECT_TRUE(stopPlayback(*b, shell->player()));
    EXPECT_FALSE(shell->player().timerRunning());
}

TEST_F(PlaybackTest, AWindowClosedWhilePlayingCountsAsStopped) {
    Picture *a = picture(3, 1);
    Picture *b = picture(3, 1);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    startPlayback(*a, shell->player(), PLAY_LOOP);
    startPlayback(*b, shell->player(), PLAY_LOOP);
    // A step already posted to the window that goes finds nothing.
    QMetaObject::invokeMethod(a->canvas(), &PictureCanvas::animationStep, Qt::QueuedConnection);
    // Their frames are changes: each close asks, and is told to discard them.
    person.choiceAnswers = {QStringLiteral("Discard"), QStringLiteral("Discard")};
    // The step queued above is still pending at this point, so the window closes with work
    // addressed to its canvas. Closing alone must take a off the player, as no stopPlayback is
    // called, and b must keep the timer running.
    a->window()->close();
    drainEvents();
    EXPECT_EQ(shell->pictures().count(), 1);
    EXPECT_EQ(shell->player().playingCount(), 1);
    EXPECT_TRUE(shell->player().timerRunning());
    // With the last playing window gone the count falls to zero, and that has to stop the timer
    // too.
    b->window()->close();
    drainEvents();
    EXPECT_EQ(shell->player().playingCount(), 0);
    EXPECT_FALSE(shell->player().timerRunning());
}

}  // namespace
