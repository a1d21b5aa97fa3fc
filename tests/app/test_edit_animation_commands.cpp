// The Edit, Effects and Animation commands as a user gives them, through the
// accelerators and the menu: what each does to the frames, the title, the
// clipboard, the status bar and the tool state; their dialogs and boxes;
// their guards while a picture plays or is busy.
#include "support/app_support.h"
#include "support/dialog_answers.h"
#include "support/tool_harness.h"

#include "animation/frameops.h"
#include "animation/framestrip.h"
#include "pictures/history.h"
#include "effects/effects.h"
#include "pictures/view.h"
#include "platform/clipboard.h"
#include "resources/commands.h"
#include "resources/menus.h"
#include "shell/commands/commands.h"
#include "shell/dialog_rules.h"
#include "shell/dialogs.h"
#include "shell/statusbar.h"

#include <QMdiArea>
#include <QRadioButton>
#include <QMdiSubWindow>
#include <QTest>
#include <QPushButton>
#include <QSpinBox>

#include <cstring>
#include <functional>
#include <string>

using namespace vendrel;
using vendrel::test::drainEvents;
using vendrel::test::waitUntil;

namespace {

// The side of the small pictures, in pels. marks() samples the pel at (65, 65), half of it, so
// whatever draws there shows up in the marks of a frame.
constexpr int kSide = 130;

// Writes width * 3 bytes into each row, so the bitmap must be 24 bits deep. All three bytes of a
// pel become `value`, which is what lets marks() read the low byte alone.
void fillFrame(platform::Bitmap &b, uint8_t value) {
    for (int y = 0; y < b.height(); ++y) std::memset(b.row(y), value, size_t(b.width()) * 3);
}

// Spells the frame list as one letter per frame, in list order, from the low byte of each centre
// pel: 0 gives '-', 1 gives 'a', 3 gives 'c'. A fresh blank frame reads as '-'. Because the letter
// comes from the pels and not from the frame's number, moved and copied frames can be told apart.
std::string marks(const Picture &p) {
    std::string s;
    for (const Frame *f = p.frames().head(); f; f = f->next) {
        const uint32_t v = f->bitmap->pel(kSide / 2, kSide / 2) & 0xFF;
        s += v == 0 ? '-' : char('a' + v - 1);
    }
    return s;
}

// Modifiers and key code in the order that triggerAccelerator() takes them.
struct Key {
    int modifiers, key;
};

// Drives the whole program through its accelerators and commands. Events are drained after each
// step, so an expectation that follows sees the finished state.
class EditAnimationTest : public vendrel::test::ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        start();
        // Steps come only from the tests' own ticks, never from a timer that
        // a loaded machine lets fire while events are being handled.
        shell->player().driveByHand();
    }

    StatusBar &status() { return *shell->statusBar(); }
    CommandState &state() { return commandState(*shell); }

    // A picture of frames "ab..." with frame `current` shown.
    Picture *picture(int frames, int current, const QString &name = QStringLiteral("cmd.bmp")) {
        // The depth has to be 24, since fillFrame() writes three bytes for each pel. Callers must
        // check for null before they use the result.
        Picture *p = newPicture(kSide, kSide, 24, name);
        if (!p) return nullptr;
        // A new picture already has one frame, so the loop adds frames - 1 more; picture(1, 1)
        // adds none.
        for (int k = 1; k < frames; ++k) addFrame(*p, false);
        // Frame numbers start at 1, so frame 1 is filled with 1 and reads 'a', frame 2 reads 'b',
        // and '-' stays free for blank frames.
        for (Frame *f = p->frames().head(); f; f = f->next) fillFrame(*f->bitmap, uint8_t(f->number));
        // This comes last because adding frames moves the current one; earlier, the choice of
        // `current` would be lost.
        goToFrame(*p, current);
        drainEvents();
        return p;
    }

    void press(Key k) {
        // The accelerator must count as handled even when its command then refuses to act, as it
        // does for a playing picture or one without frames.
        EXPECT_TRUE(main().triggerAccelerator(k.modifiers, k.key)) << k.key;
        drainEvents();
    }

    // The text keeps Qt's "[*]" placeholder whether or not the window is marked modified, so the
    // expected titles carry it in both states.
    QString title(const Picture &p) const { return p.window()->windowTitle(); }
};

// Space, named kStop here, is a toggle: on a stopped picture of several frames it starts a loop. A
// test that uses it to stop must know that the picture is playing.
const Key kAdd{ACC_CTRL | ACC_SHIFT, Qt::Key_A}, kInsert{ACC_CTRL, Qt::Key_I}, kDelete{ACC_CTRL, Qt::Key_D},
    kCopyFrames{ACC_CTRL | ACC_SHIFT, Qt::Key_C}, kPrevious{ACC_CTRL, Qt::Key_Left}, kNext{ACC_CTRL, Qt::Key_Right},
    kGoTo{ACC_CTRL, Qt::Key_G}, kOnce{ACC_NONE, Qt::Key_Return}, kLoop{ACC_CTRL, Qt::Key_L},
    kBounce{ACC_CTRL, Qt::Key_B}, kStop{ACC_NONE, Qt::Key_Space}, kClear{ACC_CTRL, Qt::Key_Delete},
    kCut{ACC_SHIFT, Qt::Key_Delete}, kCopy{ACC_CTRL, Qt::Key_Insert}, kPaste{ACC_SHIFT, Qt::Key_Insert};

// ---- frames -------------------------------------------------------------------

TEST_F(EditAnimationTest, FrameKeysOnOneToFourFrames) {
    using Answer = std::function<void(TemplateDialog &)>;
    // Builds an answer for later: it runs when the dialog opens, long after this call has
    // returned, so n is captured by value.
    auto goTo = [](int n) {
        return Answer([n](TemplateDialog &d) {
            d.spin(IDC_GOTO_FRAME)->setValue(n);
            d.button(IDC_OK)->click();
        });
    };
    auto copy = [](int from, int thru, int to) {
        return Answer([=](TemplateDialog &d) {
            d.spin(IDC_COPY_FROM)->setValue(from);
            d.spin(IDC_COPY_THRU)->setValue(thru);
            d.spin(IDC_COPY_TO)->setValue(to);
            d.button(IDC_OK)->click();
        });
    };
    // Leaves the starting values alone and cancels, so a case that uses it must end with the
    // frames and the current number it began with.
    const Answer cancel = [](TemplateDialog &d) { d.button(IDC_CANCEL)->click(); };
    struct Case {
        const char *name;
        int frames, current;
        Key key;
        Answer answer;  // the dialog's answer; none: no dialog may open
        // Whether the setting that fills an added frame from the last one is on. In the second
        // case frame 1 is current, yet "ab" becomes "abb" and not "aba": the last frame is copied,
        // not the current one.
        bool copyLast;
        // The expected marks(). Their length is also the expected frame count in the title, so
        // "ab-" asks for "[3/3]" when frame 3 is current.
        std::string after;
        int curAfter;
    };
    // The copy rows pin down overlapping ranges. Copying 1 thru 2 to 2 of "ab" must give "aab": if
    // frame 2 were overwritten before it was read, the result would be "aaa". A target one past
    // the end appends, so 3 thru 4 to 5 turns "abcd" into "abcdcd". Insert puts the blank before
    // the current frame and keeps the number, and the only frame of a picture is never deleted.
    const Case cases[] = {
        {"add", 2, 1, kAdd, {}, false, "ab-", 3},
        {"add copying the last frame", 2, 1, kAdd, {}, true, "abb", 3},
        {"insert on frame 1 of 3", 3, 1, kInsert, {}, false, "-abc", 1},
        {"insert on frame 3 of 4", 4, 3, kInsert, {}, false, "ab-cd", 3},
        {"delete the last of 3", 3, 3, kDelete, {}, false, "ab", 2},
        {"delete frame 2 of 3", 3, 2, kDelete, {}, false, "ac", 2},
        {"delete the only frame", 1, 1, kDelete, {}, false, "a", 1},
        {"copy 1 thru 2 to 2 of 2", 2, 1, kCopyFrames, copy(1, 2, 2), false, "aab", 1},
        {"copy 2 thru 3 to 1 of 3", 3, 2, kCopyFrames, copy(2, 3, 1), false, "bcc", 2},
        {"copy behind the end of 4", 4, 4, kCopyFrames, copy(3, 4, 5), false, "abcdcd", 4},
        {"copy cancelled", 3, 1, kCopyFrames, cancel, false, "abc", 1},
        {"copy of one frame asks nothing", 1, 1, kCopyFrames, {}, false, "a", 1},
        {"previous on frame 1", 3, 1, kPrevious, {}, false, "abc", 1},
        {"previous on frame 3", 3, 3, kPrevious, {}, false, "abc", 2},
        {"next on the last frame", 2, 2, kNext, {}, false, "ab", 2},
        {"next on frame 1", 2, 1, kNext, {}, false, "ab", 2},
        {"go to 3 of 4", 4, 1, kGoTo, goTo(3), false, "abcd", 3},
        {"go to cancelled", 4, 2, kGoTo, cancel, false, "abcd", 2},
        {"go to on one frame asks nothing", 1, 1, kGoTo, {}, false, "a", 1},
    };
    for (const Case &c : cases) {
        // Each case gets a picture of its own, so the marks left by one case cannot reach the
        // next.
        shell->command(cmd::CloseAll);
        drainEvents();
        Picture *p = picture(c.frames, c.current);
        ASSERT_NE(p, nullptr) << c.name;
        // The flags are set in every round, also to 0; otherwise the copying case would leave its
        // setting on for the rows after it.
        shell->tools().settingsFlags = c.copyLast ? unsigned(SET_COPY_LAST_FRAME) : 0u;
        person.calls.clear();
        // An empty Answer counts as false, so no answer is queued for the cases in which no dialog
        // may open.
        if (c.answer) answerNextDialog(person, c.answer);
        press(c.key);
        // One call if a dialog was due, none otherwise. This is what proves that the commands on a
        // single frame ask nothing.
        EXPECT_EQ(person.calls.size(), c.answer ? 1u : 0u) << c.name;
        // An answer that no dialog took would otherwise wait and be given to the dialog of a later
        // case.
        person.dialogAnswers.clear();
        EXPECT_EQ(marks(*p), c.after) << c.name;
        EXPECT_EQ(p->frames().currentNumber(), c.curAfter) << c.name;
        EXPECT_EQ(title(*p), QStringLiteral("[%1/%2] cmd.bmp[*]").arg(c.curAfter).arg(c.after.size())) << c.name;
        // Compares addresses, not pels: the picture's current bitmap must be the very object that
        // the current frame holds, or drawing would go to the wrong frame.
        EXPECT_EQ(p->currentBitmap(), p->frames().at(c.curAfter)->bitmap.get()) << c.name;
        // The loop clears neither the beeps nor the boxes, so a stray one is reported for the
        // later cases as well. The first name printed is the one to look at.
        EXPECT_TRUE(beeps.empty()) << c.name;
        EXPECT_TRUE(person.boxes.empty()) << c.name;
    }
}

TEST_F(EditAnimationTest, GoToAndCopyFramesDialogsOpenAtTheirStartingValues) {
    Picture *p = picture(4, 1);
    ASSERT_NE(p, nullptr);
    // On frame 1 of 4 the dialog proposes the next frame, 2, and cannot go past the last one. OK
    // without a change must therefore land on frame 2.
    answerNextDialog(person, [](TemplateDialog &d) {
        EXPECT_EQ(d.spin(IDC_GOTO_FRAME)->value(), 2);
        EXPECT_EQ(d.spin(IDC_GOTO_FRAME)->maximum(), 4);
        d.button(IDC_OK)->click();
    });
    press(kGoTo);
    EXPECT_EQ(p->frames().currentNumber(), 2);
    // Frame 2 is current by now. The target may be as high as 5, one more than the frame count,
    // since a copy may append behind the last frame. Accepting 1 thru 2 to 3 overwrites c and d,
    // which gives "abab".
    answerNextDialog(person, [](TemplateDialog &d) {
        EXPECT_EQ(d.spin(IDC_COPY_FROM)->value(), 1);
        EXPECT_EQ(d.spin(IDC_COPY_THRU)->value(), 2);
        EXPECT_EQ(d.spin(IDC_COPY_TO)->value(), 3);
        EXPECT_EQ(d.spin(IDC_COPY_TO)->maximum(), 5);
        d.button(IDC_OK)->click();
    });
    press(kCopyFrames);
    EXPECT_EQ(marks(*p), "abab");
    EXPECT_EQ(p->frames().currentNumber(), 2);
}

TEST_F(EditAnimationTest, FramesThatCannotBeMadeAreReported) {
    const Key keys[] = {kAdd, kInsert};
    for (Key k : keys) {
        Picture *p = picture(2, 2);
        ASSERT_NE(p, nullptr);
        // The box from the round before must go, as exactly one is expected for each key.
        person.boxes.clear();
        // Armed only after picture() has run: building the picture adds a frame too and would use
        // up the failure.
        failNextFrameAllocation();
        press(k);
        ASSERT_EQ(person.boxes.size(), 1u) << k.key;
        EXPECT_EQ(person.boxes[0].title, QStringLiteral("Error Notification"));
        EXPECT_EQ(person.boxes[0].text, QStringLiteral("Error allocating Frame structure."));
        // Marks, current number and title must all be as before, so no half-made frame may be
        // linked into the list.
        EXPECT_EQ(marks(*p), "ab") << k.key;
        EXPECT_EQ(p->frames().currentNumber(), 2);
        EXPECT_EQ(title(*p), QStringLiteral("[2/2] cmd.bmp[*]"));
        shell->command(cmd::CloseAll);
        drainEvents();
    }
}

// A copy whose extra frame cannot be made copies nothing and says so.
TEST_F(EditAnimationTest, ACopyWhoseFramesCannotBeMadeIsReported) {
    Picture *p = picture(2, 1);
    ASSERT_NE(p, nullptr);
    answerNextDialog(person, [](TemplateDialog &d) {
        d.spin(IDC_COPY_FROM)->setValue(1);
        d.spin(IDC_COPY_THRU)->setValue(2);
        d.spin(IDC_COPY_TO)->setValue(2);
        d.button(IDC_OK)->click();
    });
    // Copying two frames to frame 2 of 2 needs a third frame, and making that one is what fails
    // here.
    failNextFrameAllocation();
    press(kCopyFrames);
    ASSERT_EQ(person.boxes.size(), 1u);
    EXPECT_EQ(person.boxes[0].text, QStringLiteral("Error allocating Frame structure."));
    // "aa" here would mean that frame 2 was overwritten before the extra frame was known to exist.
    EXPECT_EQ(marks(*p), "ab");
    EXPECT_EQ(title(*p), QStringLiteral("[1/2] cmd.bmp[*]"));
}

TEST_F(EditAnimationTest, APictureWithoutFramesIsLeftAloneByEveryCommand) {
    Picture *p = picture(2, 1);
    ASSERT_NE(p, nullptr);
    // Empties the frame list while the window stays open and active, so that each key still finds
    // a picture but no head or current frame.
    p->frames().clear();
    for (Key k : {kAdd, kInsert, kDelete, kCopyFrames, kPrevious, kNext, kGoTo, kOnce, kLoop, kBounce, kStop})
        press(k);
    EXPECT_EQ(p->frames().count(), 0);
    EXPECT_EQ(p->playMode(), PLAY_STOPPED);
    EXPECT_FALSE(shell->player().timerRunning());
    EXPECT_TRUE(person.calls.empty());
    EXPECT_TRUE(person.boxes.empty());
    // An empty picture is passed over in silence, unlike a playing one, where refused keys beep.
    EXPECT_TRUE(beeps.empty());
}

// ---- playback -------------------------------------------------------------------

TEST_F(EditAnimationTest, PlayKeysStartAndStopWithTheirStatusTexts) {
    struct Case {
        Key key;
        const char *text;
        uint8_t mode;
    };
    const Case cases[] = {
        {kOnce, "Playing once", PLAY_ONCE},
        {kLoop, "Playing loop", PLAY_LOOP},
        {kBounce, "Playing bounce", PLAY_BOUNCE},
    };
    // One picture serves all three modes, so each round must leave it stopped for the next.
    Picture *p = picture(3, 1);
    ASSERT_NE(p, nullptr);
    // The text from before any playing. Starting puts a text over it and stopping must bring back
    // this one, with nothing left over.
    const QString before = status().status();
    for (const Case &c : cases) {
        press(c.key);
        EXPECT_EQ(p->playMode(), c.mode) << c.text;
        EXPECT_EQ(status().status(), QString::fromUtf8(c.text));
        EXPECT_TRUE(shell->player().timerRunning());
        // Playing again does nothing, without a beep.
        for (Key again : {kOnce, kLoop, kBounce}) press(again);
        EXPECT_EQ(p->playMode(), c.mode) << c.text;
        EXPECT_TRUE(beeps.empty()) << c.text;
        // The picture is playing at this point, so the toggle stops it. The second stop below goes
        // through cmd::Stop instead, because Space would start a loop.
        press(kStop);
        EXPECT_EQ(p->playMode(), PLAY_STOPPED) << c.text;
        EXPECT_EQ(status().status(), before) << c.text;
        EXPECT_FALSE(shell->player().timerRunning()) << c.text;
        // Stop on a stopped picture takes no status text away.
        shell->command(cmd::Stop);
        drainEvents();
        EXPECT_EQ(status().status(), before) << c.text;
    }
    // Space on a stopped picture plays it in a loop; again, it stops.
    press(kStop);
    EXPECT_EQ(p->playMode(), PLAY_LOOP);
    EXPECT_EQ(status().status(), QStringLiteral("Playing loop"));
    press(kStop);
    EXPECT_EQ(p->playMode(), PLAY_STOPPED);
    EXPECT_EQ(status().status(), before);
}

TEST_F(EditAnimationTest, PlayOnceStopsByItselfAndGivesTheStatusBack) {
    Picture *p = picture(3, 2);
    ASSERT_NE(p, nullptr);
    const QString before = status().status();
    press(kOnce);
    // Steps come as the timer posts them; two ticks reach the end and stop.
    for (int i = 0; i < 2; ++i) {
        // No frame here has a delay, so each tick is one step: the first goes from frame 2 to 3,
        // the second finds no frame after it and stops the playing.
        shell->player().tick();
        drainEvents();
    }
    EXPECT_EQ(p->playMode(), PLAY_STOPPED);
    EXPECT_EQ(p->frames().currentNumber(), 3);
    EXPECT_EQ(status().status(), before);
    EXPECT_FALSE(shell->player().timerRunning());
}

TEST_F(EditAnimationTest, PlaybackFollowsEachFramesDelay) {
    Picture *p = picture(3, 1);
    ASSERT_NE(p, nullptr);
    // Delays count hundredths of a second.
    p->frames().at(1)->delay = 10;  // 100 ms: four ticks, then three (the 28 ms carried)
    p->frames().at(3)->delay = 5;   // none on frame 2: one tick
    press(kLoop);
    // Holds the frame visible after each tick, so the first entry belongs to tick 1 and not to the
    // start.
    std::vector<int> shown;
    for (int i = 0; i < 12; ++i) {
        shell->player().tick();
        drainEvents();
        shown.push_back(p->frames().currentNumber());
    }
    // Frame 1 is left at tick 4 and frame 2 at tick 5. Frame 3 holds for two ticks and gives way
    // at tick 7. In the second round frame 1 is left at tick 10, three ticks after it came up,
    // where the first round took four.
    EXPECT_EQ(shown, (std::vector<int>{1, 1, 1, 2, 3, 3, 1, 1, 1, 2, 3, 3}));
    press(kStop);
}

TEST_F(EditAnimationTest, FramePropertiesSetsTheDelayOfThisFrameOrAll) {
    Picture *p = picture(3, 2);
    ASSERT_NE(p, nullptr);
    // Reads the list anew at each call, so the same helper serves before and after a change.
    auto delays = [&] {
        std::vector<int> d;
        for (const Frame *f = p->frames().head(); f; f = f->next) d.push_back(f->delay);
        return d;
    };
    // The answer must be queued before the command is given, as the dialog opens while the command
    // runs. The inner lambda copies delay and all for that later moment.
    auto answerWith = [&](int delay, bool all) {
        answerNextDialog(person, [=](TemplateDialog &d) {
            d.spin(IDC_FRAME_DELAY)->setValue(delay);
            if (all) d.radio(IDC_FRAME_ALL)->setChecked(true);
            d.button(IDC_OK)->click();
        });
        shell->command(cmd::FrameProperties);
        drainEvents();
    };
    // Without the radio button only the current frame, number 2, takes the value; its neighbours
    // keep kNoDelay.
    answerWith(40, false);
    EXPECT_EQ(delays(), (std::vector<int>{Frame::kNoDelay, 40, Frame::kNoDelay}));
    answerWith(6, true);
    EXPECT_EQ(delays(), (std::vector<int>{6, 6, 6}));
    // The value is changed before the cancel, so a dialog that wrote through at once would show up
    // as a 1 among the sixes.
    answerNextDialog(person, [](TemplateDialog &d) {
        d.spin(IDC_FRAME_DELAY)->setValue(1);
        d.button(IDC_CANCEL)->click();
    });
    shell->command(cmd::FrameProperties);
    drainEvents();
    EXPECT_EQ(delays(), (std::vector<int>{6, 6, 6}));
    // The item is in the Frames menu.
    EXPECT_NE(main().item(cmd::FrameProperties), nullptr);
}

TEST_F(EditAnimationTest, PlayOnceFromTheLastFrameStartsFromTheFirst) {
    Picture *p = picture(3, 3);
    ASSERT_NE(p, nullptr);
    press(kOnce);
    EXPECT_EQ(p->playMode(), PLAY_ONCE);
    // The jump to the first frame happens with the key itself, before any tick, and the title
    // follows at once.
    EXPECT_EQ(p->frames().currentNumber(), 1);
    EXPECT_EQ(title(*p), QStringLiteral("[1/3] cmd.bmp[*]"));
    std::vector<int> shown;
    for (int i = 0; i < 3; ++i) {
        shell->player().tick();
        drainEvents();
        shown.push_back(p->frames().currentNumber());
    }
    // Two ticks step to frames 2 and 3. The third only ends the playing, and the picture stays on
    // its last frame.
    EXPECT_EQ(shown, (std::vector<int>{2, 3, 3}));
    EXPECT_EQ(p->playMode(), PLAY_STOPPED);
}

TEST_F(EditAnimationTest, APictureOfOneFrameDoesNotPlay) {
    // With a single frame there is nothing to step to: each play key must leave the mode, the
    // status text and the timer as they were.
    Picture *p = picture(1, 1);
    ASSERT_NE(p, nullptr);
    const QString before = status().status();
    for (Key k : {kOnce, kLoop, kBounce}) press(k);
    EXPECT_EQ(p->playMode(), PLAY_STOPPED);
    EXPECT_EQ(status().status(), before);
    EXPECT_FALSE(shell->player().timerRunning());
}

TEST_F(EditAnimationTest, StopStopsTheActivePictureOnly) {
    Picture *a = picture(2, 1, QStringLiteral("a.bmp"));
    press(kLoop);
    // The new picture becomes the active one while the first plays on in its loop behind it.
    Picture *b = picture(3, 1, QStringLiteral("b.bmp"));
    press(kBounce);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(shell->activePicture(), b);
    EXPECT_EQ(shell->player().playingCount(), 2);
    press(kStop);
    EXPECT_EQ(b->playMode(), PLAY_STOPPED);
    EXPECT_EQ(a->playMode(), PLAY_LOOP);
    // One player drives all pictures, so its timer has to run for as long as at least one of them
    // still plays.
    EXPECT_TRUE(shell->player().timerRunning());
    // A single tick must move a from frame 1 to 2 and leave the stopped b on frame 1.
    shell->player().tick();
    drainEvents();
    EXPECT_EQ(a->frames().currentNumber(), 2);
    EXPECT_EQ(b->frames().currentNumber(), 1);
    EXPECT_EQ(title(*a), QStringLiteral("[2/2] a.bmp[*]"));
}

// While a picture plays, the frame and edit commands beep and change nothing;
// the effects still run.
TEST_F(EditAnimationTest, APlayingPictureRefusesFrameAndEditKeys) {
    Picture *p = picture(3, 1);
    ASSERT_NE(p, nullptr);
    press(kLoop);
    for (Key k : {kAdd, kInsert, kDelete, kCopyFrames, kPrevious, kNext, kGoTo, kClear, kCut, kCopy, kPaste}) {
        // Cleared for each key, so the check below means exactly one beep for this key and not a
        // sum over several.
        beeps.clear();
        press(k);
        EXPECT_EQ(beeps, (std::vector<std::pair<int, int>>{{1000, 32}})) << k.key;
    }
    EXPECT_EQ(marks(*p), "abc");
    EXPECT_EQ(p->frames().currentNumber(), 1);
    EXPECT_TRUE(person.calls.empty());
    // A refused clear, cut, copy or paste must not have started a selection that would lock the
    // tools.
    EXPECT_FALSE(shell->tools().operationInProgress);
    shell->command(cmd::Smooth);
    // No events have been handled since the command, so the command itself must mark the picture
    // busy before it returns.
    EXPECT_TRUE(p->busy());
    // The effect finishes on its own while events are handled. The wait keeps it from still
    // running when the picture is stopped and the test ends.
    ASSERT_TRUE(waitUntil([&] { return !p->busy(); }));
    press(kStop);
}

// ---- effects -------------------------------------------------------------------------

TEST_F(EditAnimationTest, EffectsOnABusyPictureDoNothingWithoutABeep) {
    Picture *p = picture(1, 1);
    ASSERT_NE(p, nullptr);
    // A flat frame would look the same after smoothing; the white diagonal gives the effect
    // something to change.
    for (int y = 0; y < kSide; ++y) p->currentBitmap()->setPel(y, y, 0xFFFFFF);
    const std::unique_ptr<platform::Bitmap> before = p->currentBitmap()->clone();
    p->setBusy(true);  // as while a save runs
    for (int id : {cmd::Sinewave, cmd::Smooth}) shell->command(id);
    EXPECT_TRUE(beeps.empty());
    p->setBusy(false);
    // Handles events after busy is cleared, so that the result of an effect started by mistake
    // would arrive before the comparison.
    drainEvents();
    EXPECT_EQ(std::memcmp(p->currentBitmap()->bits(), before->bits(), before->byteCount()), 0);

    shell->command(cmd::Smooth);
    EXPECT_TRUE(p->busy());
    shell->command(cmd::Sinewave);  // ignored: the smooth still runs
    ASSERT_TRUE(waitUntil([&] { return !p->busy(); }));
    drainEvents();
    // The expected pels come from calling the effect directly on the saved copy. Had the sinewave
    // run as well, before or after, the bytes would differ.
    const std::unique_ptr<platform::Bitmap> smoothed = effects::smooth(*before);
    EXPECT_EQ(std::memcmp(p->currentBitmap()->bits(), smoothed->bits(), smoothed->byteCount()), 0);
    EXPECT_TRUE(beeps.empty());
}

// ---- edit ----------------------------------------------------------------------------

class EditTest : public EditAnimationTest {
protected:
    // A picture larger than its window, scrolled away from the bottom-left.
    Picture *scrolledPicture(int depth) {
        // The size must exceed the window, or the scrolling below would move nothing. The caller
        // checks the view to be sure of it.
        Picture *p = newPicture(900, 700, depth, QStringLiteral("edit.bmp"));
        if (!p) return nullptr;
        // Every seventh column gets a pattern. At 24 bits it depends on column and row: x = 7, y =
        // 3 gives 6842. At lower depths the value stays within 1 to 7, which fits a 4-bit palette
        // index; there x = 7, y = 3 gives 10 % 7 + 1 = 4.
        for (int y = 0; y < p->height(); ++y)
            for (int x = 0; x < p->width(); x += 7)
                p->currentBitmap()->setPel(x, y, depth == 24 ? uint32_t(x * 977 + y) & 0xFFFFFF : uint32_t(x + y) % 7 + 1);
        scrollHorizontal(*p, ScrollCommand::PageForward);
        scrollVertical(*p, ScrollCommand::PageForward);
        p->canvas()->refresh();
        drainEvents();
        return p;
    }

    // Size and depth are compared first, which keeps the loop inside both bitmaps. In palette
    // pictures it is the indices that are compared, not the colours behind them.
    static bool samePels(const platform::Bitmap &a, const platform::Bitmap &b) {
        if (a.width() != b.width() || a.height() != b.height() || a.depth() != b.depth()) return false;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x)
                if (a.pel(x, y) != b.pel(x, y)) return false;
        return true;
    }
    // Clear makes white: in a palette picture the entry nearest white.
    static bool allWhite(const platform::Bitmap &b) {
        // Looks each pel up as a colour, so the same check serves indexed and 24-bit bitmaps,
        // whatever index white has.
        for (int y = 0; y < b.height(); ++y)
            for (int x = 0; x < b.width(); ++x)
                if (b.colourOf(b.pel(x, y)) != 0xFFFFFFu) return false;
        return true;
    }
};

TEST_F(EditTest, EntireCommandsTakeTheWholeFrameWhateverTheWindowShows) {
    for (int depth : {4, 8, 24}) {
        SCOPED_TRACE(depth);
        Picture *p = scrolledPicture(depth);
        ASSERT_NE(p, nullptr);
        // These two checks make the test worth running: the view must be away from the left edge
        // and from the top, so that a command which took only the visible part could not pass.
        ASSERT_GT(p->view().left, 0);
        ASSERT_LT(p->view().bottom, p->height() - p->view().height);
        addFrame(*p, true);  // frame 2, a copy of frame 1
        const std::unique_ptr<platform::Bitmap> original = p->currentBitmap()->clone();

        // Relies on the selection mode a new program starts in, which is Entire; in Region mode
        // this key would ask for a drag first.
        press(kCopy);
        platform::ClipboardBitmap clip = platform::clipboardBitmap();
        ASSERT_NE(clip.bitmap, nullptr);
        EXPECT_TRUE(samePels(*clip.bitmap, *original)) << "Copy: exactly the whole picture";
        EXPECT_TRUE(samePels(*p->currentBitmap(), *original)) << "Copy leaves the picture";

        press(kClear);
        EXPECT_TRUE(allWhite(*p->currentBitmap())) << "Clear";
        EXPECT_TRUE(samePels(*p->frames().at(1)->bitmap, *original)) << "Clear takes the current frame only";

        // Frame 1 still holds the original pels, as Clear touched only frame 2, so Cut starts from
        // a full frame.
        goToFrame(*p, 1);
        press(kCut);
        clip = platform::clipboardBitmap();
        ASSERT_NE(clip.bitmap, nullptr);
        EXPECT_TRUE(samePels(*clip.bitmap, *original)) << "Cut: onto the clipboard";
        EXPECT_TRUE(allWhite(*p->currentBitmap())) << "Cut: then cleared";
        // The window shows the cleared frame.
        p->canvas()->repaint();
        // Window buffer and picture both count rows from the bottom, so adding the view's left and
        // bottom is the whole conversion.
        EXPECT_EQ(p->canvas()->backing()->pel(3, 3), p->currentBitmap()->pel(p->view().left + 3, p->view().bottom + 3));
        EXPECT_TRUE(beeps.empty());
        shell->command(cmd::CloseAll);
        drainEvents();
    }
}

// A Region Cut from the keyboard to the mouse: the command lends the region
// tool, the user clicks two corners on the scrolled window, and exactly the
// pels between them go to the clipboard and are cleared; the tool and the
// status text come back.
TEST_F(EditTest, RegionCutByMouseTakesThePelsBetweenTheCorners) {
    Picture *p = scrolledPicture(24);
    ASSERT_NE(p, nullptr);
    ASSERT_GT(p->view().left, 0);
    shell->command(cmd::Region);
    // A tool other than the region tool is chosen first, so that its return after the cut can be
    // seen.
    shell->command(cmd::Circle);
    const QString toolText = status().status();
    const std::unique_ptr<platform::Bitmap> original = p->currentBitmap()->clone();
    press(kCut);
    ASSERT_EQ(shell->tools().currentTool, TOOL_REGION);

    QWidget *client = p->canvas();
    // Both corners belong to the region: columns 10 to 16 make 7 and rows 20 to 23 make 4, the
    // size expected of the clipboard bitmap.
    const QPoint first(10, 20), second(16, 23);  // window points, y downwards
    QTest::mouseClick(client, Qt::LeftButton, Qt::NoModifier, first);
    QTest::mouseMove(client, second);
    QTest::mouseClick(client, Qt::LeftButton, Qt::NoModifier, second);
    drainEvents();

    EXPECT_FALSE(shell->tools().operationInProgress);
    EXPECT_EQ(shell->tools().currentTool, TOOL_CIRCLE);
    EXPECT_EQ(status().status(), toolText);
    const platform::ClipboardBitmap clip = platform::clipboardBitmap();
    ASSERT_NE(clip.bitmap, nullptr);
    EXPECT_EQ(clip.bitmap->width(), 7);
    EXPECT_EQ(clip.bitmap->height(), 4);
    // The corners in picture pels: the view's offset added, rows counted up.
    const int h = client->height();
    // Turning y round swaps the corners: the lower window point gives the smaller picture row. In
    // a client 400 high, y = 23 becomes row 376 and y = 20 row 379, before the view's bottom is
    // added. QRect includes both corners, so its top() is the lowest picture row of the cut.
    const QRect cut(QPoint(p->view().left + first.x(), p->view().bottom + h - 1 - second.y()),
                    QPoint(p->view().left + second.x(), p->view().bottom + h - 1 - first.y()));
    // Goes over the whole picture and not just the region, so a cut that is one row or column off
    // fails, as does one that forgets the scrolling.
    for (int y = 0; y < p->height(); ++y)
        for (int x = 0; x < p->width(); ++x) {
            const bool inside = cut.contains(x, y);
            const uint32_t want = inside ? 0xFFFFFFu : original->pel(x, y);
            ASSERT_EQ(p->currentBitmap()->pel(x, y), want) << x << "," << y;
            if (inside) {
                // Row 0 of the clipboard bitmap is the lowest row of the region, so the region's
                // smallest column and row are subtracted. The comparison is with the saved copy,
                // as the picture itself is white here by now.
                ASSERT_EQ(clip.bitmap->pel(x - cut.left(), y - cut.top()), original->pel(x, y)) << x << "," << y;
            }
        }
}

TEST_F(EditTest, RegionCommandsLendTheRegionToolWithTheirPrompts) {
    struct Case {
        Key key;
        int op;
        const char *prompt;
    };
    const Case cases[] = {
        {kClear, REGION_CLEAR, "Select a region to clear"},
        {kCut, REGION_CUT, "Select region to cut"},
        {kCopy, REGION_COPY, "Select region to copy"},
    };
    Picture *p = picture(1, 1);
    ASSERT_NE(p, nullptr);
    shell->command(cmd::Region);
    EXPECT_TRUE(main().itemChecked(cmd::Region));
    EXPECT_FALSE(main().itemChecked(cmd::Entire));
    const std::string before = marks(*p);
    for (const Case &c : cases) {
        // Picked again in each round, so that savedTool has a known value and the status text
        // below the prompt is the circle's.
        shell->command(cmd::Circle);
        const QString toolText = status().status();
        press(c.key);
        // A reference to the live tool state: the changes made at the end of the round act on the
        // program itself.
        ToolState &t = shell->tools();
        EXPECT_TRUE(t.operationInProgress) << c.prompt;
        EXPECT_EQ(t.currentTool, TOOL_REGION) << c.prompt;
        EXPECT_EQ(t.savedTool, TOOL_CIRCLE) << c.prompt;
        EXPECT_EQ(t.pendingRegionOp, c.op) << c.prompt;
        EXPECT_EQ(status().status(), QString::fromUtf8(c.prompt));
        EXPECT_EQ(marks(*p), before) << "nothing changes before a region is dragged";
        // While the region is selected, the edit and frame keys do nothing.
        press(kAdd);
        press(c.key);
        EXPECT_EQ(p->frames().count(), 1);
        // Pressing the same key again must neither replace the waiting operation nor add a second
        // prompt; a second prompt would survive the single popStatus() below.
        EXPECT_EQ(t.pendingRegionOp, c.op);
        // As the region tool ends: its tool back, its prompt gone.
        t.currentTool = t.savedTool;
        t.operationInProgress = false;
        status().popStatus();
        EXPECT_EQ(status().status(), toolText) << c.prompt;
    }
    shell->command(cmd::Entire);
    EXPECT_TRUE(main().itemChecked(cmd::Entire));
    EXPECT_FALSE(main().itemChecked(cmd::Region));
    EXPECT_EQ(shell->tools().selectionMode, SEL_ENTIRE);
    shell->command(cmd::Entire);  // already: nothing moves
    EXPECT_TRUE(main().itemChecked(cmd::Entire));
    EXPECT_TRUE(beeps.empty());
}

TEST_F(EditTest, PasteStartsThePasteToolAtTheOrigin) {
    std::vector<std::pair<int, QPoint>> seen;
    // Puts a recorder in the place of the paste tool, so that only the start of the tool is
    // examined and no real paste runs.
    shell->toolBox().install(TOOL_PASTE, std::make_unique<test::RecordingTool>(
                                             [&](int event, QPoint at) { seen.emplace_back(event, at); }));
    Picture *p = picture(1, 1);
    ASSERT_NE(p, nullptr);
    press(kPaste);
    // Exactly one event may arrive, the start, with the point (0, 0).
    EXPECT_EQ(seen, (std::vector<std::pair<int, QPoint>>{{PASTE_START, QPoint()}}));
    EXPECT_EQ(shell->tools().currentTool, TOOL_FREEHAND) << "the paste tool lends itself";
}

// Clear, Cut and Paste change the frame that a running effect will replace:
// a busy picture refuses them as it refuses the tools.  Copy reads only.
TEST_F(EditTest, ABusyPictureRefusesTheEditsThatChangeIt) {
    Picture *p = picture(1, 1);
    ASSERT_NE(p, nullptr);
    const std::string before = marks(*p);
    // Set by hand in place of a running effect, so the picture stays busy for as long as the loop
    // needs.
    p->setBusy(true);
    for (Key k : {kClear, kCut, kPaste}) {
        beeps.clear();
        press(k);
        EXPECT_EQ(beeps, (std::vector<std::pair<int, int>>{{1000, 32}})) << k.key;
    }
    beeps.clear();
    press(kCopy);
    EXPECT_TRUE(beeps.empty());
    EXPECT_NE(platform::clipboardBitmap().bitmap, nullptr);
    p->setBusy(false);
    EXPECT_EQ(marks(*p), before);
    // The refusal has to come before a tool is lent, or the program would be left waiting for a
    // region.
    EXPECT_FALSE(shell->tools().operationInProgress);
}

}  // namespace

// ---- the frame strip ------------------------------------------------------------

TEST_F(EditAnimationTest, TheFrameStripShowsTheActivePicturesFramesAndGoesWhereClicked) {
    Picture *a = picture(2, 1, QStringLiteral("a.bmp"));
    Picture *b = picture(4, 2, QStringLiteral("b.bmp"));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    FrameStrip &strip = *shell->frameStrip();
    // The strip follows the active picture, which is the one made last.
    EXPECT_EQ(strip.picture(), b);
    // Frame numbers start at 1, which leaves 0 to mean that no thumbnail lies at the point.
    EXPECT_EQ(strip.frameAt(strip.thumbRect(4).center()), 4);
    EXPECT_EQ(strip.frameAt(strip.thumbRect(4).bottomRight() + QPoint(3, 0)), 0);  // between thumbnails
    // The current frame is marked.
    QImage shown = strip.grab().toImage();
    const QRgb highlight = strip.palette().color(QPalette::Highlight).rgb();
    // The mark is drawn round the thumbnail, so the pel sampled lies two to the left of and above
    // its corner, outside the frame's own picture.
    EXPECT_EQ(shown.pixel(strip.thumbRect(2).topLeft() - QPoint(2, 2)), highlight);
    EXPECT_NE(shown.pixel(strip.thumbRect(3).topLeft() - QPoint(2, 2)), highlight);
    QTest::mouseClick(&strip, Qt::LeftButton, {}, strip.thumbRect(4).center());
    drainEvents();
    EXPECT_EQ(b->frames().currentNumber(), 4);
    EXPECT_EQ(title(*b), QStringLiteral("[4/4] b.bmp[*]"));
    shown = strip.grab().toImage();
    EXPECT_EQ(shown.pixel(strip.thumbRect(4).topLeft() - QPoint(2, 2)), highlight);
    // The thumbnail is the frame's picture.
    const QRgb frameColour = 0xFF000000u | b->frames().at(4)->bitmap->rgbAt(kSide / 2, kSide / 2);
    EXPECT_EQ(shown.pixel(strip.thumbRect(4).center()), frameColour);

    a->window()->setFocus();
    shell->mdiArea()->setActiveSubWindow(a->window());
    drainEvents();
    EXPECT_EQ(strip.picture(), a);
    delete a->window();
    drainEvents();
    // After the delete only the address of a is compared and nothing is read through it. The strip
    // must have let go of the picture by itself.
    EXPECT_NE(strip.picture(), a);
}

TEST_F(EditAnimationTest, ADragInTheStripMovesAFrameAsOneUndoStep) {
    Picture *p = picture(3, 2);
    ASSERT_NE(p, nullptr);
    FrameStrip &strip = *shell->frameStrip();
    // The move passes over thumbnail 2 with the button down, which makes this a drag and not a
    // click; the release over thumbnail 3 decides the new place, and "abc" becomes "bca".
    QTest::mousePress(&strip, Qt::LeftButton, {}, strip.thumbRect(1).center());
    QTest::mouseMove(&strip, strip.thumbRect(2).center());
    QTest::mouseRelease(&strip, Qt::LeftButton, {}, strip.thumbRect(3).center());
    drainEvents();
    EXPECT_EQ(marks(*p), "bca");
    // The current number goes from 2 to 1 because the shown frame keeps its identity while its
    // position changes.
    EXPECT_EQ(p->frames().currentNumber(), 1);  // frame "b", shown before, stays shown
    ASSERT_NE(p->history(), nullptr);
    EXPECT_EQ(p->history()->undoName(), QStringLiteral("Move Frame"));
    // A single undo must bring back the whole order. A move recorded as a delete and an insert
    // would stop halfway, with two frames.
    shell->command(cmd::Undo);
    drainEvents();
    EXPECT_EQ(marks(*p), "abc");
    shell->command(cmd::Redo);
    drainEvents();
    EXPECT_EQ(marks(*p), "bca");
}

TEST_F(EditAnimationTest, TheStripsMenuActsOnTheFrameClicked) {
    Picture *p = picture(3, 1);
    ASSERT_NE(p, nullptr);
    FrameStrip &strip = *shell->frameStrip();
    p->frames().at(2)->delay = 17;
    // Frame 1 is current but frame 2 is named, so the action must go by its argument. The copy
    // lands right behind its source, becomes current as frame 3 and brings the delay of 17 along.
    strip.chooseAction(FrameStrip::Action::Duplicate, 2);
    drainEvents();
    EXPECT_EQ(marks(*p), "abbc");
    EXPECT_EQ(p->frames().currentNumber(), 3);
    EXPECT_EQ(p->frames().at(3)->delay, 17);
    EXPECT_EQ(p->history()->undoName(), QStringLiteral("Duplicate Frame"));
    strip.chooseAction(FrameStrip::Action::Delete, 1);
    drainEvents();
    EXPECT_EQ(marks(*p), "bbc");
    // The blank goes before the frame named: inserting at 3 in "bbc" gives "bb-c".
    strip.chooseAction(FrameStrip::Action::Insert, 3);
    drainEvents();
    EXPECT_EQ(marks(*p), "bb-c");
    // Add appends at the end whichever frame was clicked, so naming frame 1 still gives "bb-c-".
    strip.chooseAction(FrameStrip::Action::Add, 1);
    drainEvents();
    EXPECT_EQ(marks(*p), "bb-c-");
    answerNextDialog(person, [](TemplateDialog &d) {
        d.spin(IDC_FRAME_DELAY)->setValue(44);
        d.button(IDC_OK)->click();
    });
    strip.chooseAction(FrameStrip::Action::Properties, 4);
    drainEvents();
    EXPECT_EQ(p->frames().at(4)->delay, 44);

    // A playing picture refuses them with a beep.
    press(kLoop);
    beeps.clear();
    strip.chooseAction(FrameStrip::Action::Duplicate, 1);
    QTest::mouseClick(&strip, Qt::LeftButton, {}, strip.thumbRect(2).center());
    drainEvents();
    EXPECT_EQ(marks(*p), "bb-c-");
    // One beep for the menu choice and one for the click on a thumbnail: choosing a frame is
    // refused during playback as well.
    EXPECT_EQ(beeps.size(), 2u);
    press(kStop);
}

namespace {

// The status bar's "[n/N]" follows the active picture: frame keys, playback,
// frames added and deleted, another window made active, the last one closed.
TEST_F(EditAnimationTest, TheStatusBarShowsTheActivePicturesFrame) {
    Picture *a = picture(2, 1, QStringLiteral("a.bmp"));
    Picture *b = picture(3, 2, QStringLiteral("b.bmp"));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(status().frameText(), QStringLiteral("[2/3]"));
    press(kNext);
    EXPECT_EQ(status().frameText(), QStringLiteral("[3/3]"));
    press(kAdd);
    EXPECT_EQ(status().frameText(), QStringLiteral("[4/4]"));
    // The added frame 4 is current and is the one deleted, so the field falls back to the new last
    // frame, "[3/3]".
    press(kDelete);
    EXPECT_EQ(status().frameText(), QStringLiteral("[3/3]"));
    press(kLoop);
    // The loop starts on the last frame, so a single tick wraps round to frame 1.
    shell->player().tick();
    drainEvents();
    EXPECT_EQ(status().frameText(), QStringLiteral("[1/3]"));
    press(kStop);

    shell->mdiArea()->setActiveSubWindow(a->window());
    drainEvents();
    EXPECT_EQ(status().frameText(), QStringLiteral("[1/2]"));
    press(kNext);
    EXPECT_EQ(status().frameText(), QStringLiteral("[2/2]"));
    // A change to a window that is not the active one leaves the field alone.
    goToFrame(*b, 2);
    drainEvents();
    EXPECT_EQ(status().frameText(), QStringLiteral("[2/2]"));
    delete a->window();
    drainEvents();
    // The move of b to frame 2 did happen while a was active; it shows only now, when b becomes
    // the active picture again.
    EXPECT_EQ(status().frameText(), QStringLiteral("[2/3]"));
    delete b->window();
    drainEvents();
    // With no picture left the field must be empty and not keep the text of the last one.
    EXPECT_EQ(status().frameText(), QString());
}

}  // namespace
