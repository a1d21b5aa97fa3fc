// The change history of a picture: undo and redo of each kind of change at
// every depth (the frames' pixels, identities and the current frame equal
// before and after), redo dropped by a new change, the budget, a change
// bigger than the budget; and in the program: the Undo and Redo items'
// texts and greying, a stroke as one step, undo during a shape, undo of an
// effect whose result arrived.
#include "support/app_support.h"

#include "animation/frameops.h"
#include "pictures/history.h"
#include "platform/drawing_context.h"
#include "resources/commands.h"
#include "resources/menus.h"
#include "shell/mainwindow.h"
#include "tools/toolbox.h"
#include "tools/toolcontext.h"

#include <QTemporaryDir>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace vendrel;
using vendrel::test::drainEvents;
using vendrel::test::waitUntil;

namespace {

// Small enough to compare every byte, yet big enough for the blocks used below. At 24 bits a row
// takes 120 bytes, so a whole frame is 3600, far above the small budgets some tests set.
constexpr int kW = 40, kH = 30;

// Every frame's identity and bytes, and the current frame.
struct Snapshot {
    // ids and pels run in parallel, one entry per frame in list order, so a moved frame shows up
    // as a difference even if no pel changed. A current of 0 stands for no current frame.
    std::vector<FrameId> ids;
    std::vector<std::vector<uint8_t>> pels;
    FrameId current = 0;
    bool operator==(const Snapshot &) const = default;
};

Snapshot snapshot(const Picture &p) {
    Snapshot s;
    for (const Frame *f = p.frames().head(); f; f = f->next) {
        s.ids.push_back(f->id);
        // Copies byteCount() bytes from row 0 on, which relies on the rows lying in one block that
        // begins there.
        const uint8_t *b = f->bitmap->row(0);
        s.pels.emplace_back(b, b + f->bitmap->byteCount());
    }
    s.current = p.frames().current() ? p.frames().current()->id : 0;
    return s;
}

// A picture without a window: three frames of different pels, frame 2 shown,
// with a history of `budget` bytes.
struct BarePicture {
    // The history is declared after the picture and so is destroyed before it; the destructor
    // detaches it while both still exist.
    Picture p;
    History history;

    BarePicture(int depth, size_t budget = History::kDefaultBudget) : history(budget) {
        p.setFormat(kW, kH, depth);
        // A grey ramp from black to white: at depth 4 entry 1 is 1 * 255 / 15 = 17, thus 0x111111,
        // and entry 15 is 0xFFFFFF. At 24 bits the palette stays empty.
        std::vector<uint32_t> palette;
        if (depth != 24)
            for (int i = 0; i < 1 << depth; ++i) palette.push_back(uint32_t(i * 255 / ((1 << depth) - 1)) * 0x010101u);
        p.setPalette(palette);
        for (int k = 1; k <= 3; ++k) {
            auto b = platform::Bitmap::create(kW, kH, depth);
            // Fills the whole stride with a pattern that differs by frame, row and byte, so that a
            // restored block in the wrong place or frame is noticed. Frame 2, row 1, byte 2 gets
            // 74 + 5 + 2 = 81; larger sums wrap at 256.
            for (int y = 0; y < kH; ++y)
                for (size_t i = 0; i < b->stride(); ++i) b->row(y)[i] = uint8_t(k * 37 + y * 5 + i);
            if (depth != 24) b->setColourTable(p.palette());
            p.frames().insert(k, std::move(b));
        }
        // The middle frame is shown so that it has a neighbour on either side when it is deleted
        // or moved.
        p.frames().select(p.frames().at(2));
        // Attached last, so that building the picture leaves no steps; the tests count on a
        // history that starts empty.
        history.attach(p);
    }
    ~BarePicture() { history.detach(p); }
};

// Fills a rectangle of the current frame with one byte, through the door.
void fillArea(Picture &p, QRect area, uint8_t value) {
    p.changePixels(area, [&](platform::Bitmap &b) {
        // bottom() and right() of a QRect are the last row and column inside it, hence <=. The
        // value is cut down to the depth: 0xA5 becomes 5 at depth 4 and 1 at depth 1, while 24
        // bits keep it whole.
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) b.setPel(x, y, value & ((1u << b.depth()) - 1));
    });
}

struct ChangeCase {
    const char *name;
    std::function<void(Picture &)> change;
};

// The frame numbers fit the picture BarePicture builds: three frames with the second shown. The
// area partly outside covers columns 35 to 54 and rows 25 to 44, of which a 5 x 5 corner lies in
// the picture.
const ChangeCase kChanges[] = {
    {"a rectangle of pels", [](Picture &p) { fillArea(p, QRect(3, 4, 10, 7), 0xA5); }},
    {"the whole frame", [](Picture &p) { fillArea(p, QRect(0, 0, kW, kH), 0x11); }},
    {"an area partly outside", [](Picture &p) { fillArea(p, QRect(kW - 5, kH - 5, 20, 20), 0x3C); }},
    {"add a blank frame", [](Picture &p) { addFrame(p, false); }},
    {"add a copy of the last", [](Picture &p) { addFrame(p, true); }},
    {"insert a frame", [](Picture &p) { insertFrame(p); }},
    {"delete the current frame", [](Picture &p) { deleteFrame(p); }},
    {"copy frames 1..2 onto 3..4", [](Picture &p) { copyFrames(p, 1, 2, 3); }},
    {"move frame 1 behind frame 3", [](Picture &p) { moveFrame(p, 1, 3); }},
    {"move the shown frame to the front", [](Picture &p) { moveFrame(p, 2, 1); }},
    {"duplicate the last frame", [](Picture &p) { duplicateFrame(p, 3); }},
    {"delete, then draw on the frame shown", [](Picture &p) {
         // The marks join two kinds of change. The fill lands on the frame that takes over after
         // the delete, so a single undo has to restore that frame's pels and bring the deleted one
         // back.
         p.beginChangeStep();
         deleteFrame(p);
         fillArea(p, QRect(1, 1, 5, 5), 0x77);
         p.endChangeStep();
     }},
};

TEST(History, EachChangeUndoneAndRedoneAtEveryDepth) {
    for (int depth : {1, 4, 8, 24}) {
        for (const ChangeCase &c : kChanges) {
            SCOPED_TRACE(std::string(c.name) + " at depth " + std::to_string(depth));
            // A fresh picture and history for each pair of depth and change, so that every case
            // begins with no step to undo.
            BarePicture b(depth);
            const Snapshot before = snapshot(b.p);
            c.change(b.p);
            const Snapshot after = snapshot(b.p);
            // Guards the case itself: a change that altered nothing would make the comparisons
            // below meaningless.
            ASSERT_NE(before, after);
            ASSERT_TRUE(b.history.canUndo());
            EXPECT_FALSE(b.history.canRedo());
            // Twice round: what comes back is the same each time.
            for (int round = 0; round < 2; ++round) {
                ASSERT_TRUE(b.history.undo(b.p));
                EXPECT_EQ(snapshot(b.p), before);
                // Nothing further to undo shows that the change was recorded as one step,
                // including those that touch several frames.
                EXPECT_FALSE(b.history.canUndo());
                ASSERT_TRUE(b.history.redo(b.p));
                EXPECT_EQ(snapshot(b.p), after);
                EXPECT_FALSE(b.history.canRedo());
            }
            // Restoring frames may exchange the bitmap shown, and the drawing context must have
            // followed it.
            EXPECT_EQ(b.p.pictureContext().bitmap(), b.p.currentBitmap());
        }
    }
}

TEST(History, StepsUndoneInTurnToTheStartAndRedoneToTheEnd) {
    BarePicture b(8);
    // states[i] is the picture after i steps, so names[i - 1] belongs to the step that leads from
    // states[i - 1] to states[i].
    std::vector<Snapshot> states{snapshot(b.p)};
    const char *names[] = {"Rectangle", "Add Frame", "Delete Frame", "Clear"};
    b.history.nameNextStep(names[0]);
    fillArea(b.p, QRect(2, 2, 8, 8), 9);
    states.push_back(snapshot(b.p));
    b.history.nameNextStep(names[1]);
    addFrame(b.p, true);
    states.push_back(snapshot(b.p));
    // Given before goToFrame() on purpose: since that call makes no step, the name has to wait for
    // the delete, and the loop below expects to find it there.
    b.history.nameNextStep(names[2]);
    goToFrame(b.p, 1);  // not a change: no step
    deleteFrame(b.p);
    states.push_back(snapshot(b.p));
    b.history.nameNextStep(names[3]);
    fillArea(b.p, QRect(0, 0, kW, kH), 0);
    states.push_back(snapshot(b.p));
    EXPECT_EQ(b.history.steps(), 4u);
    for (int i = 4; i > 0; --i) {
        EXPECT_EQ(b.history.undoName(), names[i - 1]);
        ASSERT_TRUE(b.history.undo(b.p));
        EXPECT_EQ(b.history.redoName(), names[i - 1]);
        // Going to frame 1 was no step: the frame shown before the delete is.
        Snapshot want = states[size_t(i - 1)];
        // states[2] was taken before the move to frame 1, so its frames are right but its current
        // one is not. Undoing the delete shows frame 1 again.
        if (i == 3) want.current = b.p.frames().at(1)->id;
        EXPECT_EQ(snapshot(b.p), want) << "undo to state " << i - 1;
    }
    // At either end the call returns false instead of failing, here after the fourth undo and
    // below after the fourth redo.
    EXPECT_FALSE(b.history.undo(b.p));
    for (int i = 1; i <= 4; ++i) {
        ASSERT_TRUE(b.history.redo(b.p));
        EXPECT_EQ(snapshot(b.p), states[size_t(i)]) << "redo to state " << i;
    }
    EXPECT_FALSE(b.history.redo(b.p));
}

TEST(History, ANewChangeDropsWhatWasUndone) {
    BarePicture b(24);
    fillArea(b.p, QRect(0, 0, 4, 4), 1);
    fillArea(b.p, QRect(0, 0, 4, 4), 2);
    ASSERT_TRUE(b.history.undo(b.p));
    ASSERT_TRUE(b.history.canRedo());
    addFrame(b.p, false);
    EXPECT_FALSE(b.history.canRedo());
    EXPECT_FALSE(b.history.redo(b.p));
    // The first fill and the added frame; the undone second fill no longer counts.
    EXPECT_EQ(b.history.steps(), 2u);
}

TEST(History, ChangesBetweenTheMarksAreOneStep) {
    BarePicture b(8);
    const Snapshot before = snapshot(b.p);
    b.p.beginChangeStep();
    // Twenty separate changes on the way down the diagonal, each overlapping the one before, so
    // undoing them in the wrong order would leave wrong pels behind.
    for (int i = 0; i < 20; ++i) fillArea(b.p, QRect(i, i, 3, 3), uint8_t(i));
    b.p.beginChangeStep();  // nested marks: still the one step
    addFrame(b.p, false);
    b.p.endChangeStep();
    // The inner end must not close the step, or the changes would be split at the nested marks.
    EXPECT_FALSE(b.history.canUndo());  // under way until the outer mark ends
    b.p.endChangeStep();
    EXPECT_EQ(b.history.steps(), 1u);
    ASSERT_TRUE(b.history.undo(b.p));
    EXPECT_EQ(snapshot(b.p), before);
    // An empty step leaves nothing to undo.
    b.p.beginChangeStep();
    b.p.endChangeStep();
    // The one real step was undone above, so this would be true just if the empty pair of marks
    // had been kept as a step.
    EXPECT_FALSE(b.history.canUndo());
}

TEST(History, TheBudgetDropsTheOldestSteps) {
    // A 24-bit 10 x 10 block keeps 10 rows of 32 bytes.
    const size_t step = platform::Bitmap::strideFor(10, 24) * 10;
    // Ten pels take 30 bytes, padded to 32, so a step keeps 320 bytes and the budget of 960 holds
    // exactly three of them.
    BarePicture b(24, step * 3);
    const Snapshot start = snapshot(b.p);
    fillArea(b.p, QRect(0, 0, 10, 10), 1);
    const Snapshot afterFirst = snapshot(b.p);
    // With the first fill this makes five steps, of which those with the values 3, 4 and 5 stay.
    for (uint8_t v = 2; v <= 5; ++v) fillArea(b.p, QRect(0, 0, 10, 10), v);
    EXPECT_EQ(b.history.steps(), 3u);
    EXPECT_LE(b.history.bytes(), b.history.budget());
    // Goes back as far as the history reaches, which is the picture after the fill with 2.
    while (b.history.undo(b.p)) {
    }
    // The two oldest steps are gone: the picture goes back to the second state.
    EXPECT_NE(snapshot(b.p), start);
    EXPECT_NE(snapshot(b.p), afterFirst);
    // Filling the same block with 1 gives the state after the first step, which proves that
    // nothing outside the block was changed by the undos.
    fillArea(b.p, QRect(0, 0, 10, 10), 1);  // what the second step overwrote
    EXPECT_EQ(snapshot(b.p), afterFirst);
}

TEST(History, AChangeBiggerThanTheBudgetIsDoneAndClearsTheHistory) {
    // A 4 x 4 block needs 12 bytes a row, 48 in all, and the budget is twice that: 96 bytes. The
    // fill of the whole frame has to keep 3600 and can never fit.
    const size_t small = platform::Bitmap::strideFor(4, 24) * 4;
    for (bool marked : {false, true}) {
        SCOPED_TRACE(marked ? "inside marks" : "alone");
        BarePicture b(24, small * 2);
        fillArea(b.p, QRect(0, 0, 4, 4), 1);
        ASSERT_TRUE(b.history.canUndo());
        if (marked) b.p.beginChangeStep();
        fillArea(b.p, QRect(0, 0, kW, kH), 0x42);
        if (marked) {
            // If this were recorded by itself it would fit the budget, and an undo would then take
            // back a part of the step and leave the rest.
            fillArea(b.p, QRect(0, 0, 2, 2), 0x43);  // small, but part of the big step
            b.p.endChangeStep();
        }
        // The far corner lies outside the 2 x 2 fill, so it shows the big fill in both rounds.
        EXPECT_EQ(b.p.currentBitmap()->pel(kW - 1, kH - 1), 0x42u);  // done
        EXPECT_FALSE(b.history.canUndo());
        EXPECT_FALSE(b.history.canRedo());
        EXPECT_EQ(b.history.bytes(), 0u);
        // Later changes are kept again.
        fillArea(b.p, QRect(0, 0, 4, 4), 2);
        // These 48 bytes fit again, so the overflow did not switch recording off for good.
        EXPECT_TRUE(b.history.canUndo());
    }
}

TEST(History, ADeletedFrameKeepsItsIdentityAndBitmap) {
    BarePicture b(8);
    const FrameId deleted = b.p.frames().current()->id;
    // A plain pointer that is used again after the delete. It stays valid because the history
    // holds the bitmap from then on, which is also why the bitmap's bytes count against the
    // budget.
    const platform::Bitmap *bitmap = b.p.currentBitmap();
    deleteFrame(b.p);
    EXPECT_EQ(b.p.frames().find(deleted), nullptr);
    EXPECT_GE(b.history.bytes(), bitmap->byteCount());
    ASSERT_TRUE(b.history.undo(b.p));
    ASSERT_NE(b.p.frames().find(deleted), nullptr);
    EXPECT_EQ(b.p.frames().find(deleted)->bitmap.get(), bitmap);  // the same bitmap, not a copy
    EXPECT_EQ(b.p.currentBitmap(), bitmap);
}

// ---- in the program -------------------------------------------------------------

// A tool whose press starts a shape that the next release commits (a filled
// box from press to release) and whose button 2 cancels it; or, as a
// free-hand tool, a stroke whose every move commits a pel, press to release
// one step.
class BoxTool : public Tool {
public:
    explicit BoxTool(bool stroke) : stroke_(stroke) {}
    void press(ToolContext &c, QPoint at) override {
        start_ = at;
        // The flag lives in the shared tool state, not in the tool, so the program can see that a
        // shape is under way and cancel it before an undo.
        c.state().operationInProgress = true;
        // Opens the step that release() or cancel() closes. Both check the flag first and clear
        // it, so each opening gets exactly one end.
        if (stroke_) c.beginStep();
    }
    void move(ToolContext &c, QPoint at) override {
        if (!stroke_ || !c.state().operationInProgress) return;
        // Each move commits at once; the marks set in press() gather these commits into one step.
        // Moving to the point and drawing a box to that same point leaves a single pel.
        c.drawAndCommit([at](platform::DrawingContext &dc) {
            dc.move(at);
            dc.box(at, true);
        });
    }
    void release(ToolContext &c, QPoint at) override {
        // A release without a press, or after a cancel, must neither draw nor end a step that was
        // not begun.
        if (!c.state().operationInProgress) return;
        c.state().operationInProgress = false;
        if (stroke_) c.endStep();
        else c.drawAndCommit([&](platform::DrawingContext &dc) {
            dc.move(start_);
            dc.box(at, true);
        });
    }
    void cancel(ToolContext &c, QPoint) override {
        // A box has drawn nothing yet, so clearing the flag is enough. A stroke has its pels in
        // the picture already; its step is closed and they stay there until an undo.
        if (!c.state().operationInProgress) return;
        c.state().operationInProgress = false;
        ++cancels;
        if (stroke_) c.endStep();
    }
    int cancels = 0;

private:
    bool stroke_;
    QPoint start_;
};

class HistoryProgramTest : public vendrel::test::ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        start();
        p = newPicture(140, 130, 24);
        ASSERT_NE(p, nullptr);
        p->selectColour(0xFF0000);
    }
    BoxTool &useTool(int code, bool stroke) {
        auto tool = std::make_unique<BoxTool>(stroke);
        // Taken before the tool is moved into the tool box, which owns it from then on. Tests use
        // the reference to read the count of cancels.
        BoxTool &t = *tool;
        shell->toolBox().install(code, std::move(tool));
        // The code also decides the name of the step: a box installed as TOOL_RECTANGLE is listed
        // as "Rectangle", a stroke as TOOL_FREEHAND as "Free Hand".
        shell->tools().currentTool = code;
        return t;
    }
    QString text(int id) { return main().itemText(id); }
    bool enabled(int id) { return main().itemEnabled(id); }
    Picture *p = nullptr;
};

TEST_F(HistoryProgramTest, ItemsNameTheStepAndAreGreyedWithoutOne) {
    EXPECT_EQ(text(cmd::Undo), QStringLiteral("&Undo\tCtrl+Z"));
    EXPECT_EQ(text(cmd::Redo), QStringLiteral("&Redo\tCtrl+Y, Ctrl+Shift+Z"));
    EXPECT_FALSE(enabled(cmd::Undo));
    EXPECT_FALSE(enabled(cmd::Redo));

    useTool(TOOL_RECTANGLE, false);
    // The press alone changes nothing; the release commits the box and so creates the first step.
    shell->routeMouse(*p, 5, 5, MOUSE_B1DOWN);
    shell->routeMouse(*p, 20, 20, MOUSE_B1UP);
    EXPECT_EQ(text(cmd::Undo), QStringLiteral("&Undo Rectangle\tCtrl+Z"));
    EXPECT_TRUE(enabled(cmd::Undo));
    EXPECT_FALSE(enabled(cmd::Redo));

    shell->command(cmd::Clear);
    EXPECT_EQ(text(cmd::Undo), QStringLiteral("&Undo Clear\tCtrl+Z"));
    // The steps are Rectangle and Clear. The key takes back Clear and the command below takes back
    // Rectangle, so both ways must reach the same history, and the names move from one item to the
    // other.
    ASSERT_TRUE(main().triggerAccelerator(ACC_CTRL, Qt::Key_Z));
    EXPECT_EQ(text(cmd::Undo), QStringLiteral("&Undo Rectangle\tCtrl+Z"));
    EXPECT_EQ(text(cmd::Redo), QStringLiteral("&Redo Clear\tCtrl+Y, Ctrl+Shift+Z"));
    EXPECT_TRUE(enabled(cmd::Redo));
    shell->command(cmd::Undo);
    EXPECT_FALSE(enabled(cmd::Undo));
    EXPECT_EQ(text(cmd::Redo), QStringLiteral("&Redo Rectangle\tCtrl+Y, Ctrl+Shift+Z"));
    // Steps return in the order they were made, Rectangle here and Clear with the second shortcut.
    ASSERT_TRUE(main().triggerAccelerator(ACC_CTRL | ACC_SHIFT, Qt::Key_Z));
    EXPECT_EQ(text(cmd::Redo), QStringLiteral("&Redo Clear\tCtrl+Y, Ctrl+Shift+Z"));
    ASSERT_TRUE(main().triggerAccelerator(ACC_CTRL, Qt::Key_Y));
    EXPECT_FALSE(enabled(cmd::Redo));

    shell->command(cmd::AddFrame);
    EXPECT_EQ(text(cmd::Undo), QStringLiteral("&Undo Add Frame\tCtrl+Z"));
    // Saving keeps the history.
    QTemporaryDir dir;
    EXPECT_TRUE(shell->queueSave(*p, dir.filePath(QStringLiteral("kept.bmp"))));
    // queueSave() returns before the file is finished, so the picture is busy for a while, and
    // Undo is refused during that time. dir has to live until then.
    ASSERT_TRUE(waitUntil([&] { return !p->busy(); }));
    EXPECT_TRUE(enabled(cmd::Undo));
}

TEST_F(HistoryProgramTest, UndoAndRedoRefusedWhilePlayingOrBusy) {
    shell->command(cmd::Clear);
    // Undoing this would remove a frame, and with it an identity from the snapshot, so an undo
    // that went through could not be missed.
    shell->command(cmd::AddFrame);
    const Snapshot s = snapshot(*p);
    for (const char *why : {"playing", "busy"}) {
        SCOPED_TRACE(why);
        beeps.clear();
        if (std::string(why) == "playing") p->setPlayMode(PLAY_LOOP);
        else p->setBusy(true);
        shell->command(cmd::Undo);
        EXPECT_EQ(snapshot(*p), s);
        EXPECT_EQ(beeps.size(), 1u);
        // Both are reset whichever was set, so that the second round meets a busy picture that is
        // not playing.
        p->setPlayMode(0);
        p->setBusy(false);
    }
}

TEST_F(HistoryProgramTest, AStrokeFromPressToReleaseIsOneStep) {
    useTool(TOOL_FREEHAND, true);
    const Snapshot before = snapshot(*p);
    shell->routeMouse(*p, 10, 10, MOUSE_B1DOWN);
    // Thirty commits, from 10, 10 to 39, 24, the row advancing on every second move. The release
    // at 40, 25 draws nothing for a stroke.
    for (int i = 0; i < 30; ++i) shell->routeMouse(*p, 10 + i, 10 + i / 2, MOUSE_MOVE);
    shell->routeMouse(*p, 40, 25, MOUSE_B1UP);
    const Snapshot after = snapshot(*p);
    ASSERT_NE(before, after);
    EXPECT_EQ(p->history()->steps(), 1u);
    EXPECT_EQ(text(cmd::Undo), QStringLiteral("&Undo Free Hand\tCtrl+Z"));
    shell->command(cmd::Undo);
    EXPECT_EQ(snapshot(*p), before);
    shell->command(cmd::Redo);
    EXPECT_EQ(snapshot(*p), after);
}

TEST_F(HistoryProgramTest, UndoDuringAShapeCancelsTheShapeFirst) {
    shell->command(cmd::Clear);
    const Snapshot beforeClear = snapshot(*p);  // Clear of a blank picture: same pels
    BoxTool &tool = useTool(TOOL_RECTANGLE, false);
    shell->routeMouse(*p, 5, 5, MOUSE_B1DOWN);
    shell->routeMouse(*p, 20, 20, MOUSE_B1UP);
    const Snapshot withBox = snapshot(*p);
    ASSERT_NE(withBox, beforeClear);
    // A press commits nothing, so the picture still equals withBox when Undo is called.
    shell->routeMouse(*p, 30, 30, MOUSE_B1DOWN);  // a second box under way
    ASSERT_TRUE(shell->tools().operationInProgress);
    shell->command(cmd::Undo);
    EXPECT_EQ(tool.cancels, 1);
    EXPECT_FALSE(shell->tools().operationInProgress);
    // One command does two things: it cancels the open box, then undoes the finished one. Had it
    // stopped at the cancel, the picture would still equal withBox.
    EXPECT_EQ(snapshot(*p), beforeClear);  // the first box taken back
    // The cancelled box left no step; what can be redone is the first one.
    EXPECT_EQ(text(cmd::Redo), QStringLiteral("&Redo Rectangle\tCtrl+Y, Ctrl+Shift+Z"));
}

TEST_F(HistoryProgramTest, AnEffectWhoseResultArrivedIsUndone) {
    // Gives the effect edges to work on, as smoothing an even area changes nothing. The fill is a
    // step of its own, so the undo below must take back just the effect.
    fillArea(*p, QRect(10, 10, 30, 30), 0xFF);
    const Snapshot before = snapshot(*p);
    shell->command(cmd::Smooth);
    // The command returns while the effect is still being worked out; the picture stays busy until
    // the result has arrived, and a snapshot taken earlier could show the old pels.
    ASSERT_TRUE(waitUntil([&] { return !p->busy(); }));
    drainEvents();
    const Snapshot smoothed = snapshot(*p);
    ASSERT_NE(smoothed, before);
    EXPECT_EQ(text(cmd::Undo), QStringLiteral("&Undo Smooth\tCtrl+Z"));
    shell->command(cmd::Undo);
    EXPECT_EQ(snapshot(*p), before);
    shell->command(cmd::Redo);
    EXPECT_EQ(snapshot(*p), smoothed);
}

}  // namespace
