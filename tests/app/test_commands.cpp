// The File, Tools, Attributes, Options and Help commands: their effects and
// guards, the menus' checks and texts, the status texts and the boxes.
#include "support/app_support.h"
#include "support/dialog_answers.h"
#include "support/tool_harness.h"
#include "support/scratch_folder.h"

#include "animation/frameops.h"
#include "pictures/loadsave.h"
#include "palette/colourwindow.h"
#include "resources/commands.h"
#include "resources/menus.h"
#include "shell/commands/commands.h"
#include "shell/dialogs.h"
#include "shell/menuitems.h"
#include "shell/statusbar.h"
#include "shell/toolbar.h"

#include <set>

#include <QCheckBox>
#include <QDir>
#include <QMenu>
#include <QMenuBar>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

using namespace vendrel;
using vendrel::test::drainEvents;
using vendrel::test::waitUntil;

namespace {

// Fixture for the command tests. It runs the whole program with a scratch folder as the working
// directory, and a test sends commands through shell->command(). What the program asks goes to a
// scripted user: `person` holds queued answers and records each dialog in `calls`, each message
// box in `boxes` and each confirmation in `questions`, while `beeps` collects the sounds. A dialog
// without a queued answer counts as cancelled, so a test must queue its answers before it gives
// the command.
class CommandTest : public vendrel::test::ProgramTest, protected vendrel::test::ScratchFolder {
protected:
    // The working directory belongs to the whole process, so it is kept here and put back for the
    // tests that run afterwards.
    QString oldCwd;

    void SetUp() override {
        ProgramTest::SetUp();
        // A fatal failure in SetUp makes the test framework skip the test body, so no test runs
        // with files landing in the wrong folder.
        ASSERT_TRUE(dir.isValid());
        // New pictures are called "picture.bmp": keep them away from the
        // folder the tests run in.
        oldCwd = QDir::currentPath();
        QDir::setCurrent(dir.path());
        // Comes after the change of directory, so that the program already starts with the scratch
        // folder as its current one. The first start folder of the file dialogs depends on it.
        start();
    }
    void TearDown() override {
        // The reverse order of SetUp: the program ends while the scratch folder is still current,
        // so a relative name used on the way out does not reach the old folder.
        ProgramTest::TearDown();
        QDir::setCurrent(oldCwd);
    }

    StatusBar &status() { return *shell->statusBar(); }
    // A reference to the values the commands keep between calls, such as the last folder, the kept
    // text and the chosen frame. Tests both read and set them through it.
    CommandState &state() { return commandState(*shell); }

    // The next program dialog is answered by `act` on the shown widget.
    void answerDialog(std::function<void(TemplateDialog &)> act) {
        // The dialog runs inside the command that opens it, so this has to be called before
        // shell->command(). `act` must also end the dialog, by clicking OK or Cancel.
        answerNextDialog(person, std::move(act));
    }

    // File dialogs are recorded under the name "file", whatever their kind, and cancelled ones
    // count too. The number grows until a test clears person.calls, so several tests compare
    // running totals: 1 after the first Save, 2 after the second.
    int fileDialogs() const {
        int n = 0;
        for (const auto &c : person.calls) n += c.name == QStringLiteral("file");
        return n;
    }

    // True says only that the picture is no longer busy, not that anything was written. Callers
    // therefore check for the file as well.
    bool saved(Picture *p) {
        return waitUntil([&] { return !p->busy(); });
    }
};

// ---- guards ------------------------------------------------------------------

// Each command in each state: what it asks, whether it beeps, whether it
// starts a save and how many pictures remain.
TEST_F(CommandTest, CommandsByState) {
    // The values serve as indexes into Case::by, so the order here and the order of the four
    // columns must stay the same.
    enum State { NoPicture, Idle, Busy, ShapeInProgress };
    // What one command does in one state. For Save on a busy picture the row reads {1, 0, 0, 1,
    // false}: one beep, no file dialog, no other dialog, one picture left and no file written.
    struct Expect {
        int beeps, fileDialogs, dialogs, pictures;
        bool saving;
    };
    struct Case {
        int id;
        Expect by[4];  // NoPicture, Idle, Busy, ShapeInProgress
    } cases[] = {
        {cmd::Save, {{0, 0, 0, 0, false}, {0, 0, 0, 1, true}, {1, 0, 0, 1, false}, {0, 0, 0, 1, true}}},
        {cmd::SaveAs, {{0, 0, 0, 0, false}, {0, 1, 0, 1, false}, {1, 0, 0, 1, false}, {0, 1, 0, 1, false}}},
        // A picture still at work is not closed under its job.
        {cmd::Close, {{0, 0, 0, 0, false}, {0, 0, 0, 0, false}, {0, 0, 0, 1, false}, {0, 0, 0, 0, false}}},
        {cmd::CloseAll, {{0, 0, 0, 0, false}, {0, 0, 0, 0, false}, {0, 0, 0, 1, false}, {0, 0, 0, 0, false}}},
        {cmd::Open, {{0, 1, 0, 0, false}, {0, 1, 0, 1, false}, {0, 1, 0, 1, false}, {0, 1, 0, 1, false}}},
        {cmd::Delete, {{0, 1, 0, 0, false}, {0, 1, 0, 1, false}, {0, 1, 0, 1, false}, {0, 1, 0, 1, false}}},
        {cmd::New, {{0, 0, 1, 0, false}, {0, 0, 1, 1, false}, {0, 0, 1, 1, false}, {0, 0, 1, 1, false}}},
        {cmd::Settings, {{0, 0, 1, 0, false}, {0, 0, 1, 1, false}, {0, 0, 1, 1, false}, {0, 0, 1, 1, false}}},
    };
    for (const Case &c : cases) {
        for (int st = NoPicture; st <= ShapeInProgress; ++st) {
            // A busy picture survives CloseAll, as the table itself expects. The flags are cleared
            // first so that a picture left by the previous pass cannot add to this one's count.
            for (Picture *left = shell->pictures().head(); left; left = left->next()) left->setBusy(false);
            shell->command(cmd::CloseAll);
            drainEvents();
            Picture *p = nullptr;
            if (st != NoPicture) {
                p = newPicture(130, 130, 24, path("state.bmp"));
                ASSERT_NE(p, nullptr);
                // The flag is set by hand and no job runs behind it, so the picture stays busy
                // until the test clears it. That keeps the Busy column free of timing.
                p->setBusy(st == Busy);
            }
            // Set only after the old pictures are closed and the new one is made, so that the
            // preparation does not itself run with a shape in progress.
            shell->tools().operationInProgress = st == ShapeInProgress;
            // Clears what the preparation may have recorded, so that the counts below belong to
            // the one command under test.
            person.calls.clear();
            beeps.clear();
            shell->command(c.id);
            drainEvents();
            const Expect &e = c.by[st];
            int dialogs = 0;
            // Adds 1 for each record that is not a file dialog, so New and Settings are counted
            // here and Open, Delete and Save As in fileDialogs().
            for (const auto &call : person.calls) dialogs += call.name != QStringLiteral("file");
            EXPECT_EQ(int(beeps.size()), e.beeps) << c.id << " state " << st;
            EXPECT_EQ(fileDialogs(), e.fileDialogs) << c.id << " state " << st;
            EXPECT_EQ(dialogs, e.dialogs) << c.id << " state " << st;
            EXPECT_EQ(shell->pictures().count(), e.pictures) << c.id << " state " << st;
            // After Close or CloseAll `p` points at a picture that is gone, so it is used only
            // where the row expects one to remain. In the NoPicture state it is null.
            if (p && e.pictures) {
                if (e.saving) {
                    // The save may already have finished while the events
                    // were drained: what counts is that it was made.
                    ASSERT_TRUE(saved(p)) << c.id << " state " << st;
                    EXPECT_TRUE(QFile::exists(path("state.bmp"))) << c.id << " state " << st;
                } else {
                    // A command that does not save must leave the busy flag as it found it: set in
                    // the Busy state, clear in the others. A cancelled Save As is such a case.
                    EXPECT_EQ(p->busy(), st == Busy) << c.id << " state " << st;
                    EXPECT_FALSE(QFile::exists(path("state.bmp"))) << c.id << " state " << st;
                }
                p->setBusy(false);
            }
            shell->tools().operationInProgress = false;
            // Every pass uses the same name, so a file left behind would make the next check for a
            // missing file fail.
            QFile::remove(path("state.bmp"));
        }
    }
    EXPECT_FALSE(shell->quitRequested());
}

// Every item of the Attributes menu and its submenus has a mnemonic, none
// taken twice in one menu.
TEST_F(CommandTest, TheAttributesMenuHasMnemonics) {
    for (int menuId : {cmd::AttributesMenu, cmd::LineWidthMenu, cmd::LineTypeMenu}) {
        QMenu *menu = main().submenu(menuId);
        ASSERT_NE(menu, nullptr) << menuId;
        // insert() reports through `second` whether the letter was new, so a repeated mnemonic
        // fails at the item that repeats it. Letters are lowered first because a menu takes either
        // case: "&Dot" and "&dash" would both claim d.
        std::set<QChar> keys;
        for (QAction *a : menu->actions()) {
            if (a->isSeparator()) continue;
            const QString text = a->text();
            const qsizetype at = text.indexOf(QLatin1Char('&'));
            ASSERT_GE(at, 0) << text.toStdString();
            // An ampersand at the very end has no letter after it, and text[at + 1] below would
            // read past the text.
            ASSERT_LT(at + 1, text.size());
            EXPECT_TRUE(keys.insert(text[at + 1].toLower()).second) << text.toStdString();
        }
        // Keeps the test from passing on an empty menu, for which the loop above checks nothing.
        EXPECT_GE(keys.size(), 3u);
    }
}

// No menu of the menu bar (nor the bar itself, nor the picture windows'
// context menu) gives one mnemonic to two items: the second could not be
// reached with its letter.
TEST_F(CommandTest, NoMenuTakesAMnemonicTwice) {
    newPicture(200, 200, 24);  // the Window menu lists it
    std::vector<std::pair<QString, QList<QAction *>>> menus{{QStringLiteral("menu bar"), main().menuBar()->actions()}};
    // findChildren searches all levels below the bar, so submenus are checked too, each against
    // its own items only. The same letter may appear in two different menus.
    for (QMenu *m : main().menuBar()->findChildren<QMenu *>()) menus.emplace_back(m->title(), m->actions());
    // A lower bound that includes the bar's own entry. If the search found no menus, the loop
    // below would have almost nothing to compare and would pass.
    ASSERT_GT(menus.size(), 12u);
    // The context menu is not a child found through the menu bar, so it is prepared and added by
    // hand.
    shell->prepareContextMenu();
    ASSERT_NE(shell->contextMenu(), nullptr);
    menus.emplace_back(QStringLiteral("context menu"), shell->contextMenu()->actions());
    for (const auto &[name, actions] : menus) {
        std::set<QChar> keys;
        for (QAction *a : actions) {
            const QString text = a->text();
            const qsizetype at = text.indexOf(QLatin1Char('&'));
            // Items without a mnemonic are passed over here, unlike in the Attributes test: this
            // one asks only that no letter is taken twice.
            if (a->isSeparator() || at < 0 || at + 1 >= text.size()) continue;
            EXPECT_TRUE(keys.insert(text[at + 1].toLower()).second)
                << name.toStdString() << ": " << text.toStdString();
        }
    }
}

TEST_F(CommandTest, EveryMenuItemAndAcceleratorHasOneRow) {
    // The check runs both ways. Every identifier gathered from the menus and the keys must have a
    // command row, and every row must be reachable from a menu or a key. A command added in one
    // place only fails one of the two.
    std::set<int> ids;
    for (const auto &menu : {mainMenuItems(shell->toolRows(), shell->effectRows()), contextMenuItems(shell->toolRows())})
        for (const MenuItemDef &d : menu)
            if (d.id && !(d.flags & (MF_SUBMENU | MF_SEPARATOR | MF_END))) ids.insert(d.id);
    for (const AccelDef &a : accelerators()) ids.insert(a.command);
    for (int id : ids) EXPECT_NE(commandRow(*shell, id), nullptr) << id;
    // The Window menu's picture items are made as it opens; no row of it may
    // share an identifier either.
    std::set<int> rows, window;
    // The identifiers excused from the menu and key check below. They still take part in the check
    // for double rows.
    for (const CommandRow &r : windowCommands()) window.insert(r.id);
    for (const CommandRow &r : shell->commands()) {
        EXPECT_TRUE(rows.insert(r.id).second) << r.id << " has two rows";
        if (!window.count(r.id)) {
            EXPECT_TRUE(ids.count(r.id)) << r.id << " is on no menu and no key";
        }
    }
}

// The guards of the Edit, Animation and Effects commands, whose work comes
// later: a playing picture beeps where the command must not play, a shape in
// progress silences everything first, and the effects never beep.
TEST_F(CommandTest, GuardsOfTheEditFrameAndEffectCommands) {
    // The values index Case::beeps, so the columns follow this order. Copy, {1, 0, 0}, beeps while
    // the picture plays but not while it is busy, since it only reads the frame; Cut, {1, 0, 1},
    // beeps in both.
    enum State { Playing, PlayingDuringAShape, Busy };
    struct Case {
        int id;
        int beeps[3];  // Playing, PlayingDuringAShape, Busy
    } cases[] = {
        // Clear, Cut and Paste would change the frame a running effect
        // replaces; they and the frame changes, the frames a save reads.
        {cmd::Clear, {1, 0, 1}},       {cmd::Cut, {1, 0, 1}},         {cmd::Copy, {1, 0, 0}},
        {cmd::Paste, {1, 0, 1}},       {cmd::Entire, {0, 0, 0}},      {cmd::AddFrame, {1, 0, 1}},
        {cmd::InsertFrame, {1, 0, 1}}, {cmd::DeleteFrame, {1, 0, 1}}, {cmd::CopyFrames, {1, 0, 1}},
        {cmd::FrameProperties, {1, 0, 1}},
        {cmd::PreviousFrame, {1, 0, 0}},  {cmd::NextFrame, {1, 0, 0}},  {cmd::GoToFrame, {1, 0, 0}},
        {cmd::PlayOnce, {0, 0, 0}},   {cmd::PlayLoop, {0, 0, 0}},   {cmd::Stop, {0, 0, 0}},
        {cmd::Sinewave, {0, 0, 0}},    {cmd::Smooth, {0, 0, 0}},      {cmd::Save, {0, 0, 1}},
    };
    Picture *p = newPicture(130, 130, 24, path("guards.bmp"));
    ASSERT_NE(p, nullptr);
    // Two frames: copying frames and going to one would ask.
    ASSERT_EQ(addFrame(*p, false), FrameChange::Done);
    for (const Case &c : cases) {
        for (int st = Playing; st <= Busy; ++st) {
            // The Busy state has play mode 0, so a beep there can come only from the busy check
            // and one in the other two states only from the playing check.
            p->setPlayMode(st == Busy ? 0 : 2);
            p->setBusy(st == Busy);
            // All three conditions are set again in every pass, because the command before may
            // have changed them and one picture serves the whole table.
            shell->tools().operationInProgress = st == PlayingDuringAShape;
            beeps.clear();
            shell->command(c.id);
            EXPECT_EQ(int(beeps.size()), c.beeps[st]) << c.id << " state " << st;
        }
    }
    // Back to an idle picture: one that is still busy would not be closed.
    p->setPlayMode(0);
    p->setBusy(false);
    shell->tools().operationInProgress = false;
    // Only going to a frame asks, on the busy picture; nothing changed its frames.
    QStringList asked;
    // The records were never cleared, so this covers the whole table. Go To Frame beeps while
    // playing and is silent during a shape, which leaves the busy pass as the one that asks. Copy
    // Frames is stopped in all three.
    for (const auto &call : person.calls) asked << call.name;
    EXPECT_EQ(asked, (QStringList{QStringLiteral("Go To Frame")}));
    // The two frames made at the start: had Add, Insert or Delete slipped past its guard, the
    // count would most likely differ.
    EXPECT_EQ(p->frames().count(), 2);
    EXPECT_TRUE(person.boxes.empty());
}

TEST_F(CommandTest, CommandsThatNeedAPictureDoNothingWithoutOne) {
    const int commands[] = {cmd::Save, cmd::SaveAs, cmd::Close, cmd::CloseAll, cmd::DoubleWidth,
                            cmd::TripleWidth, cmd::DotLine, cmd::LongDashLine};
    for (int id : commands) {
        shell->command(id);
        drainEvents();
        EXPECT_EQ(fileDialogs(), 0) << id;
        EXPECT_TRUE(person.boxes.empty()) << id;
        EXPECT_TRUE(beeps.empty()) << id;
        // The line commands are refused without a picture, so width and type keep their starting
        // values of 1 and solid, and the menu checks stay with them.
        EXPECT_EQ(shell->tools().lineWidth, 1) << id;
        EXPECT_EQ(shell->tools().lineType, LINETYPE_SOLID) << id;
        EXPECT_TRUE(main().itemChecked(cmd::NormalWidth)) << id;
        EXPECT_TRUE(main().itemChecked(cmd::SolidLine)) << id;
    }
}

TEST_F(CommandTest, AcceleratorsWithNoPictureOpenReachNothing) {
    for (const AccelDef &a : accelerators()) {
        // Quits, asks for a picture, asks for a file.
        if (a.command == cmd::Quit || a.command == cmd::New || a.command == cmd::Open) continue;
        // The result tells that the key was found and handed on, not that the command did
        // anything. The checks after the loop show that none of them had an effect.
        EXPECT_TRUE(main().triggerAccelerator(int(a.modifiers), a.key)) << a.command;
    }
    drainEvents();
    EXPECT_EQ(shell->pictures().count(), 0);
    EXPECT_TRUE(person.boxes.empty());
    EXPECT_TRUE(person.calls.empty());
    EXPECT_TRUE(beeps.empty());
    EXPECT_FALSE(shell->tools().operationInProgress);
    EXPECT_EQ(shell->tools().currentTool, TOOL_FREEHAND);
    EXPECT_EQ(status().status(), QStringLiteral("Ready..."));
    EXPECT_FALSE(shell->quitRequested());

    // Quit was left out of the loop because it would end the run. It is tried last, after every
    // check that needs a program that is not quitting.
    EXPECT_TRUE(main().triggerAccelerator(ACC_NONE, Qt::Key_F3));
    EXPECT_EQ(status().status(), QStringLiteral("Have a Good Day :)"));
    EXPECT_TRUE(shell->quitRequested());
}

TEST_F(CommandTest, F3DoesNothingWhileARegionIsSelected) {
    shell->tools().operationInProgress = true;
    shell->command(cmd::Quit);
    // Quitting is held back by the shape in progress alone: once the flag is cleared, the same
    // command goes through.
    EXPECT_FALSE(shell->quitRequested());
    EXPECT_EQ(status().status(), QStringLiteral("Ready..."));
    shell->tools().operationInProgress = false;
    shell->command(cmd::Quit);
    EXPECT_TRUE(shell->quitRequested());
}

TEST_F(CommandTest, SaveAndSaveAsOnABusyPictureBeepAndAskNothing) {
    Picture *p = newPicture(200, 150, 24, path("busy.bmp"));
    ASSERT_NE(p, nullptr);
    p->setBusy(true);
    for (int id : {cmd::Save, cmd::SaveAs}) {
        beeps.clear();
        shell->command(id);
        // Compares the whole list, so a second beep or one with other values fails too. The list
        // is emptied for each command, since both give the same beep.
        EXPECT_EQ(beeps, (std::vector<std::pair<int, int>>{{1000, 32}})) << id;
        EXPECT_EQ(fileDialogs(), 0) << id;
    }
    p->setBusy(false);
    EXPECT_FALSE(QFile::exists(path("busy.bmp")));
}

TEST_F(CommandTest, SaveTwiceOnABusyPictureBeepsOnce) {
    Picture *p = newPicture(160, 140, 8, path("twice.bmp"));
    ASSERT_NE(p, nullptr);
    shell->command(cmd::Save);
    // A real save this time, not a flag set by hand. The picture is marked busy before the command
    // returns, and no events are drained before the second Save, so that one meets the first still
    // under way.
    EXPECT_TRUE(p->busy());
    shell->command(cmd::Save);
    EXPECT_EQ(beeps, (std::vector<std::pair<int, int>>{{1000, 32}}));
    ASSERT_TRUE(saved(p));
    EXPECT_TRUE(QFile::exists(path("twice.bmp")));
    EXPECT_EQ(fileDialogs(), 0) << "a named picture saves without asking";
    EXPECT_TRUE(person.boxes.empty());
}

// ---- File ----------------------------------------------------------------------

TEST_F(CommandTest, NewCarriesItsValuesToTheNextOpeningAndMakesThePicture) {
    // The answer runs while the dialog is open, which is the moment to see the status text that
    // goes with it. After the dialog has closed, that text must be gone.
    answerDialog([&](TemplateDialog &d) {
        EXPECT_EQ(status().status(), QStringLiteral("Create new image"));
        d.spin(IDC_NEW_WIDTH)->setValue(300);
        d.spin(IDC_NEW_HEIGHT)->setValue(200);
        d.radio(IDC_NEW_4BIT)->click();
        d.entry(IDC_NEW_FILENAME)->setText(QStringLiteral("first.bmp"));
        d.button(IDC_OK)->click();
    });
    shell->command(cmd::New);
    drainEvents();
    ASSERT_EQ(shell->pictures().count(), 1);
    Picture *p = shell->activePicture();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->width(), 300);
    EXPECT_EQ(p->height(), 200);
    EXPECT_EQ(p->depth(), 4);
    EXPECT_EQ(p->fileName(), QStringLiteral("first.bmp"));
    EXPECT_EQ(shell->newPictureDefaults().width, 300);
    // The depth is stored with the defaults, yet the second opening below shows 24 bits again, and
    // the standard file name. Only the width and the height come back in the dialog.
    EXPECT_EQ(shell->newPictureDefaults().depth, 4);
    EXPECT_NE(status().status(), QStringLiteral("Create new image"));

    answerDialog([&](TemplateDialog &d) {
        EXPECT_EQ(d.spin(IDC_NEW_WIDTH)->value(), 300);
        EXPECT_EQ(d.spin(IDC_NEW_HEIGHT)->value(), 200);
        EXPECT_TRUE(d.radio(IDC_NEW_24BIT)->isChecked());
        EXPECT_EQ(d.entry(IDC_NEW_FILENAME)->text(), QStringLiteral("picture.bmp"));
        d.button(IDC_CANCEL)->click();
    });
    shell->command(cmd::New);
    drainEvents();
    EXPECT_EQ(shell->pictures().count(), 1);
    EXPECT_TRUE(person.boxes.empty());
    ASSERT_EQ(person.calls.size(), 2u);
    EXPECT_EQ(person.calls[1].name, QStringLiteral("New Picture"));
}

// A New whose window cannot be made says why in one box, the window's own
// (no "Failed to open a new window..." after it); the dialog's values stay
// as the next defaults.
TEST_F(CommandTest, NewWhoseWindowCannotBeMadeSaysSoInOneBoxAndKeepsTheValues) {
    // `before` arranges the failure right before the command is given. The kind of box differs by
    // cause: a warning for the budget, a plain information box for the frame record.
    const struct {
        const char *why;
        std::function<void()> before;
        BoxKind kind;
        const char *title;
        const char *text;
    } cases[] = {
        {"past the memory budget", [] { setMemoryBudget(100000); }, BoxKind::Warning,
         "Error Notification",
         "Can't create a picture of 640 x 240 at 24 bits: it needs 460800 bytes, more than the memory budget of "
         "100000 bytes"},
        {"no frame record", [] { failNextFrameAllocation(); }, BoxKind::Information,
         "Error Notification", "malloc() failed to allocate\nANIMFRAME structure"},
    };
    // The budget is not part of the shell, so it would outlive this test and is remembered here to
    // be put back.
    const int64_t budget = memoryBudget();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        person.boxes.clear();
        NewPictureDefaults &defaults = shell->newPictureDefaults();
        // `defaults` refers to the shell's own record, so each case starts from the standard
        // values. With the width set to 640 and the standard height of 240 at 24 bits, the picture
        // needs 640 x 240 x 3 = 460800 bytes, the number in the expected text.
        defaults = NewPictureDefaults{};
        defaults.width = 640;
        c.before();
        // OK as the dialog stands (past the budget the dialog itself would
        // refuse: the answer goes round it).
        person.dialogAnswers.push_back([](const ModalDialog &) { return true; });
        shell->command(cmd::New);
        drainEvents();
        // Restored before the checks, because a failing ASSERT leaves the test at once and would
        // otherwise leave the small budget in force.
        setMemoryBudget(budget);
        EXPECT_EQ(shell->pictures().count(), 0);
        // Exactly one box: the command must not add its own message to the one already shown for
        // the window.
        ASSERT_EQ(person.boxes.size(), 1u);
        EXPECT_EQ(person.boxes[0].kind, c.kind);
        EXPECT_EQ(person.boxes[0].title, QString::fromUtf8(c.title));
        EXPECT_EQ(person.boxes[0].text, QString::fromUtf8(c.text));
        EXPECT_EQ(shell->newPictureDefaults().width, 640);
    }
}

TEST_F(CommandTest, FirstSaveOfANewPictureAsksForItsNameAndKeepsIt) {
    // A stranger's file of the default name in the working folder.
    QFile stranger(path("picture.bmp"));
    // Made before the New command, so the name the new picture takes already belongs to a file on
    // disk. Saving without asking would overwrite it.
    ASSERT_TRUE(stranger.open(QIODevice::WriteOnly));
    stranger.write("not yours");
    stranger.close();

    person.dialogAnswers.push_back([](const ModalDialog &) { return true; });  // OK at once
    shell->command(cmd::New);
    drainEvents();
    Picture *p = shell->activePicture();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->fileName(), QStringLiteral("picture.bmp"));

    // Cancelled: nothing written, nothing busy.
    shell->command(cmd::Save);
    // No answer is queued, so the dialog is cancelled and no job may have been started.
    EXPECT_FALSE(p->busy());
    ASSERT_EQ(fileDialogs(), 1);
    EXPECT_EQ(person.calls.back().file.kind, FileDialogKind::SaveAs);
    // A new picture is offered as a PNG file first, in the current folder
    // (no picture's folder, no folder used yet).
    EXPECT_EQ(person.calls.back().file.start, QDir::current().filePath(QStringLiteral("picture.png")));
    EXPECT_EQ(person.calls.back().file.filters, fileDialogFilters(true, QIM_FT_PNG));
    ASSERT_FALSE(person.calls.back().file.filters.isEmpty());
    EXPECT_EQ(person.calls.back().file.filters.front(), QStringLiteral("PNG (*.png)"));

    const QString chosen = path("mine.bmp");
    person.fileAnswers.push_back({chosen});
    shell->command(cmd::Save);
    ASSERT_TRUE(saved(p));
    EXPECT_EQ(fileDialogs(), 2);
    EXPECT_EQ(p->fileName(), chosen);
    EXPECT_EQ(p->window()->windowTitle(), p->title());
    // "[*]" is Qt's placeholder for the mark of a modified window. It is part of the title string
    // itself and is not shown as such.
    EXPECT_TRUE(p->title().endsWith(QStringLiteral("mine.bmp[*]")));
    EXPECT_TRUE(QFile::exists(chosen));
    ASSERT_TRUE(stranger.open(QIODevice::ReadOnly));
    EXPECT_EQ(stranger.readAll(), QByteArray("not yours"));
    // The folder is kept with a slash at its end, and other checks rely on that form.
    EXPECT_EQ(state().lastDirectory, dir.path() + QLatin1Char('/'));

    // Written once: later Saves go to that name without asking.
    QFile::remove(chosen);
    shell->command(cmd::Save);
    ASSERT_TRUE(saved(p));
    EXPECT_EQ(fileDialogs(), 2);
    EXPECT_TRUE(QFile::exists(chosen));
}

TEST_F(CommandTest, SaveAsNamesThePictureOnceItsFileIsWritten) {
    const QString old = path("old.bmp"), copy = path("sub/copy.bmp");
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("sub")));
    Picture *p = newPicture(150, 130, 24, old);
    ASSERT_NE(p, nullptr);
    person.fileAnswers.push_back({copy});
    shell->command(cmd::SaveAs);
    ASSERT_TRUE(saved(p));
    ASSERT_EQ(fileDialogs(), 1);
    EXPECT_EQ(person.calls[0].file.kind, FileDialogKind::SaveAs);
    // The dialog starts from the picture's present full name, although no file of that name was
    // ever written.
    EXPECT_EQ(person.calls[0].file.start, old);
    EXPECT_TRUE(QFile::exists(copy));
    // Save As writes only the new file. The picture had its old name from its creation and was not
    // saved under it.
    EXPECT_FALSE(QFile::exists(old));
    EXPECT_EQ(p->fileName(), copy);
    EXPECT_EQ(p->window()->windowTitle(), p->title());
    EXPECT_EQ(state().lastDirectory, dir.path() + QStringLiteral("/sub/"));
    EXPECT_EQ(shell->recent().slot(1), copy) << "a saved file is a recent file";

    // Save now writes the new name.
    QFile::remove(copy);
    shell->command(cmd::Save);
    ASSERT_TRUE(saved(p));
    EXPECT_TRUE(QFile::exists(copy));
    EXPECT_FALSE(QFile::exists(old));
    EXPECT_EQ(fileDialogs(), 1);
}

TEST_F(CommandTest, OpenStartsInTheLastFolderAndAddsTheRecentFile) {
    Picture *src = newPicture(140, 130, 24, path("a.bmp"));
    ASSERT_NE(src, nullptr);
    shell->command(cmd::Save);
    ASSERT_TRUE(saved(src));
    shell->command(cmd::Close);
    drainEvents();
    ASSERT_EQ(shell->pictures().count(), 0);

    shell->command(cmd::Open);  // cancelled
    // The cancelled Open adds nothing to the list. Slots count from 1, and the newest file is in
    // the first.
    EXPECT_EQ(shell->recent().slot(1), path("a.bmp")) << "the saved file";
    person.fileAnswers.push_back({path("a.bmp")});
    shell->command(cmd::Open);
    // The picture may appear some time after the command returns, so its arrival is awaited before
    // the list is read.
    ASSERT_TRUE(waitForPictures(1));
    EXPECT_EQ(shell->pictures().head()->fileName(), path("a.bmp"));
    EXPECT_EQ(shell->recent().slot(1), path("a.bmp"));
    EXPECT_TRUE(shell->recent().slot(2).isEmpty()) << "opened again, it keeps its one slot";
    EXPECT_EQ(state().lastDirectory, dir.path() + QLatin1Char('/'));
    shell->command(cmd::Open);
    ASSERT_EQ(person.calls.size(), 3u);
    EXPECT_EQ(person.calls[0].file.kind, FileDialogKind::Open);
    // The dialogs start in the active picture's folder, else the last one
    // used, else the current one.
    EXPECT_EQ(person.calls[0].file.start, QDir::currentPath());
    // Now the opened picture is active and its folder wins. The missing slash at the end tells it
    // from lastDirectory, which names the same folder with one.
    EXPECT_EQ(person.calls[2].file.start, dir.path());
    shell->command(cmd::CloseAll);
    drainEvents();
    ASSERT_EQ(shell->pictures().count(), 0);
    // Picks a folder that is not the scratch folder, so that the start checked below can come only
    // from lastDirectory. With all pictures closed, the rule of the active picture's folder does
    // not apply.
    const QString elsewhere = QDir::currentPath() == dir.path() ? QDir::tempPath() : QDir::currentPath();
    state().lastDirectory = elsewhere + QLatin1Char('/');
    shell->command(cmd::Open);
    ASSERT_EQ(person.calls.size(), 4u);
    EXPECT_EQ(person.calls[3].file.start, elsewhere + QLatin1Char('/'));
}

TEST_F(CommandTest, CloseAndCloseAll) {
    Picture *a = newPicture(130, 130, 24, path("a.bmp"));
    newPicture(130, 130, 24, path("b.bmp"));
    Picture *c = newPicture(130, 130, 24, path("c.bmp"));
    ASSERT_EQ(shell->pictures().count(), 3);
    ASSERT_EQ(shell->activePicture(), c);
    // Taken while the picture still exists. After the close `c` may not be followed, so the list
    // is searched by identifier.
    const uint64_t closed = c->id();
    shell->command(cmd::Close);
    drainEvents();
    EXPECT_EQ(shell->pictures().count(), 2);
    EXPECT_EQ(shell->pictures().find(closed), nullptr);
    for (Picture *p = shell->pictures().head(); p; p = p->next()) EXPECT_NE(p->fileName(), path("c.bmp"));
    EXPECT_EQ(shell->pictures().head(), a);
    EXPECT_TRUE(main().itemEnabled(cmd::Save));

    shell->command(cmd::CloseAll);
    drainEvents();
    EXPECT_EQ(shell->pictures().count(), 0);
    EXPECT_TRUE(main().mdiArea()->subWindowList().isEmpty());
    EXPECT_EQ(status().status(), QStringLiteral("Ready..."));
    for (int id : {cmd::Close, cmd::CloseAll, cmd::SaveAs, cmd::Save, cmd::ToolsMenu, cmd::EditMenu, cmd::AttributesMenu,
                   cmd::AnimationMenu, cmd::EffectsMenu})
        EXPECT_FALSE(main().itemEnabled(id)) << id;
}

TEST_F(CommandTest, DeleteRemovesEveryChosenFileAndReportsEachFailure) {
    const QString one = path("one.bmp"), two = path("two.gif");
    for (const QString &n : {one, two}) {
        QFile f(n);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // Answered No, the confirmation that names the files deletes nothing.
    person.fileAnswers.push_back({one, two});
    shell->command(cmd::Delete);
    ASSERT_EQ(person.questions.size(), 1u);
    EXPECT_TRUE(person.questions[0].text.contains(one));
    EXPECT_TRUE(person.questions[0].text.contains(two));
    EXPECT_TRUE(QFile::exists(one));
    EXPECT_TRUE(person.boxes.empty());
    person.calls.clear();
    // One confirmation covers all files of a command, so the first answer is for the deletion
    // below and the second for the later one in which a file is already gone.
    person.confirmAnswers = {true, true};
    person.fileAnswers.push_back({one, two});
    shell->command(cmd::Delete);
    ASSERT_EQ(fileDialogs(), 1);
    EXPECT_EQ(person.calls[0].file.kind, FileDialogKind::OpenMultiple);
    EXPECT_EQ(person.calls[0].file.title, QStringLiteral("Delete file(s)..."));
    EXPECT_EQ(person.calls[0].file.acceptLabel, QStringLiteral("Delete"));
    EXPECT_FALSE(QFile::exists(one));
    EXPECT_FALSE(QFile::exists(two));
    ASSERT_EQ(person.boxes.size(), 1u);
    EXPECT_EQ(person.boxes[0].kind, BoxKind::Information);
    EXPECT_EQ(person.boxes[0].title, QStringLiteral("Delete Confirmation"));
    EXPECT_EQ(person.boxes[0].text, QStringLiteral("File(s) deleted!"));

    // One of two gone already: its failure is told, and nothing is confirmed.
    QFile f(one);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    person.boxes.clear();
    // The missing file comes first on purpose: the other one must still be deleted, so a failure
    // does not end the loop over the files.
    person.fileAnswers.push_back({two, one});
    shell->command(cmd::Delete);
    EXPECT_FALSE(QFile::exists(one));
    // The one box is the failure. The message that the files were deleted does not follow it, even
    // though one of them was.
    ASSERT_EQ(person.boxes.size(), 1u);
    EXPECT_EQ(person.boxes[0].kind, BoxKind::Warning);
    EXPECT_EQ(person.boxes[0].text, QStringLiteral("Can't delete file: ") + two);

    person.boxes.clear();
    shell->command(cmd::Delete);  // cancelled
    EXPECT_TRUE(person.boxes.empty());
}

// ---- Tools and fill ----------------------------------------------------------------

TEST_F(CommandTest, ToolAndFillStatusTextsAndChecks) {
    newPicture(130, 130, 24);
    shell->command(cmd::Circle);
    EXPECT_EQ(status().status(), QStringLiteral("Filled circle"));
    EXPECT_TRUE(main().itemChecked(cmd::Circle));
    EXPECT_FALSE(main().itemChecked(cmd::FreeHand));
    shell->command(cmd::Outline);
    EXPECT_EQ(status().status(), QStringLiteral("Circle outline"));
    EXPECT_TRUE(main().itemChecked(cmd::Outline));
    EXPECT_FALSE(main().itemChecked(cmd::Filled));

    // The current tool again: not even the status text changes.
    const QString before = status().previousStatus();
    shell->command(cmd::Circle);
    EXPECT_EQ(status().status(), QStringLiteral("Circle outline"));
    EXPECT_EQ(status().previousStatus(), before);

    // The rows run in order with the fill still at Outline, so the shapes that can be filled
    // report their outline texts. Freehand comes last, because the check after the loop needs a
    // tool without a fill.
    struct Case {
        int id;
        const char *text;
    } cases[] = {
        {cmd::Triangle, "Triangle outline"}, {cmd::Rectangle, "Rectangle outline"}, {cmd::Ellipse, "Ellipse outline"},
        {cmd::Line, "Straight line"},        {cmd::Polyline, "Polyline (multiple lines)"},
        {cmd::Bezier, "Bezier splines"},     {cmd::Text, "Text rendering"},
        {cmd::FloodFill, "Flood Filling"},   {cmd::FreeHand, "Freehand drawing"},
    };
    // Each row also checks that the tool before it lost its mark. Circle was chosen above, so the
    // first row compares with it.
    int previous = cmd::Circle;
    for (const Case &c : cases) {
        shell->command(c.id);
        EXPECT_EQ(status().status(), QString::fromUtf8(c.text)) << c.id;
        EXPECT_TRUE(main().itemChecked(c.id)) << c.id;
        EXPECT_FALSE(main().itemChecked(previous)) << c.id;
        previous = c.id;
    }
    // A fill change with a tool that has no fill keeps the text.
    shell->command(cmd::Filled);
    EXPECT_EQ(status().status(), QStringLiteral("Freehand drawing"));
    EXPECT_EQ(status().previousStatus(), QStringLiteral("Freehand drawing"));
}

TEST_F(CommandTest, AToolCommandCancelsTheShapeInProgressFirst) {
    Picture *p = newPicture(130, 130, 24);
    ASSERT_NE(p, nullptr);
    std::vector<int> seen;
    std::vector<int> toRectangle;
    shell->toolBox().install(TOOL_LINE, std::make_unique<test::RecordingTool>(seen));
    shell->command(cmd::Line);
    shell->tools().operationInProgress = true;
    shell->command(cmd::Line);  // the current tool: nothing, not even a cancel
    EXPECT_TRUE(seen.empty());
    shell->toolBox().install(TOOL_RECTANGLE, std::make_unique<test::RecordingTool>(toRectangle));
    shell->command(cmd::Rectangle);
    // A shape is cancelled by sending the tool a press of the second button, exactly once. It has
    // to go out before the current tool changes, or the new tool would get it.
    EXPECT_EQ(seen, std::vector<int>{MOUSE_B2DOWN});
    EXPECT_TRUE(toRectangle.empty()) << "the cancel went to the tool being left";
    EXPECT_FALSE(shell->tools().operationInProgress);
    EXPECT_EQ(shell->tools().currentTool, TOOL_RECTANGLE);
}

TEST_F(CommandTest, AToolbarButtonCancelsTheShapeInProgressToo) {
    ASSERT_NE(newPicture(130, 130, 24), nullptr);
    std::vector<int> seen;
    shell->toolBox().install(TOOL_POLYLINE, std::make_unique<test::RecordingTool>(seen));
    shell->command(cmd::Polyline);
    shell->tools().operationInProgress = true;
    // The click goes through the toolbar and not through a menu command, so this covers the second
    // way of changing tools. The buttons are looked up by the same tool constants.
    shell->toolbar()->button(TOOL_LINE)->click();
    EXPECT_EQ(seen, std::vector<int>{MOUSE_B2DOWN});
    EXPECT_FALSE(shell->tools().operationInProgress);
    EXPECT_EQ(shell->tools().currentTool, TOOL_LINE);
    EXPECT_TRUE(main().itemChecked(cmd::Line)) << "the menu's check follows the toolbar";
    EXPECT_FALSE(main().itemChecked(cmd::Polyline));
}

// ---- Attributes ------------------------------------------------------------------

TEST_F(CommandTest, LineWidthAndTypeReachOnlyTheActivePicture) {
    // The commands are given while `b` is active, and `b` is checked after every row. `a` is
    // checked once after the table, and it has the same values by then: the line settings hold for
    // all open pictures.
    Picture *a = newPicture(130, 130, 24, path("a.bmp"));
    Picture *b = newPicture(130, 130, 24, path("b.bmp"));
    ASSERT_EQ(shell->activePicture(), b);
    struct Case {
        // The rows build on each other, as width and type are kept apart. Dot Line after Triple
        // Width stays at width 3, and Normal Width later leaves the long dashes alone. Changing
        // the order changes the expected values.
        int id, width, type, checkedWidth, checkedType;
    } cases[] = {
        {cmd::DoubleWidth, 2, LINETYPE_SOLID, cmd::DoubleWidth, cmd::SolidLine},
        {cmd::TripleWidth, 3, LINETYPE_SOLID, cmd::TripleWidth, cmd::SolidLine},
        {cmd::DotLine, 3, LINETYPE_DOT, cmd::TripleWidth, cmd::DotLine},
        {cmd::DashDotLine, 3, LINETYPE_DASHDOT, cmd::TripleWidth, cmd::DashDotLine},
        {cmd::ShortDashLine, 3, LINETYPE_SHORTDASH, cmd::TripleWidth, cmd::ShortDashLine},
        {cmd::LongDashLine, 3, LINETYPE_LONGDASH, cmd::TripleWidth, cmd::LongDashLine},
        {cmd::NormalWidth, 1, LINETYPE_LONGDASH, cmd::NormalWidth, cmd::LongDashLine},
        {cmd::DoubleWidth, 2, LINETYPE_LONGDASH, cmd::DoubleWidth, cmd::LongDashLine},
    };
    const int widthItems[] = {cmd::NormalWidth, cmd::DoubleWidth, cmd::TripleWidth};
    const int typeItems[] = {cmd::SolidLine, cmd::DotLine, cmd::DashDotLine, cmd::ShortDashLine, cmd::LongDashLine};
    for (const Case &c : cases) {
        shell->command(c.id);
        EXPECT_EQ(shell->tools().lineWidth, c.width) << c.id;
        EXPECT_EQ(shell->tools().lineType, c.type) << c.id;
        EXPECT_EQ(b->pictureContext().lineWidth(), c.width) << c.id;
        EXPECT_EQ(b->windowContext().lineWidth(), c.width) << c.id;
        EXPECT_EQ(int(b->pictureContext().lineType()), c.type) << c.id;
        EXPECT_EQ(int(b->windowContext().lineType()), c.type) << c.id;
        // Goes through the whole group, so it also catches an item whose check was not taken away
        // when another was chosen.
        for (int w : widthItems) EXPECT_EQ(main().itemChecked(w), w == c.checkedWidth) << c.id << " " << w;
        for (int t : typeItems) EXPECT_EQ(main().itemChecked(t), t == c.checkedType) << c.id << " " << t;
    }
    // The other picture draws with them too (Triple was once ignored there
    // while checked).
    EXPECT_EQ(a->pictureContext().lineWidth(), 2);
    EXPECT_EQ(a->windowContext().lineWidth(), 2);
    EXPECT_EQ(int(a->pictureContext().lineType()), LINETYPE_LONGDASH);
    EXPECT_EQ(int(a->windowContext().lineType()), LINETYPE_LONGDASH);

    // A window made later starts with the current values.
    Picture *c = newPicture(130, 130, 24, path("c.bmp"));
    // Nothing is set on this picture by the test, so the values can only come from the shared tool
    // settings.
    EXPECT_EQ(c->pictureContext().lineWidth(), 2);
    EXPECT_EQ(int(c->windowContext().lineType()), LINETYPE_LONGDASH);
}

TEST_F(CommandTest, CurrentFontReachesMainFontAndMainFontSize) {
    const QFont before = shell->mainFont();
    const int beforeSize = shell->mainFontSize();
    shell->command(cmd::Font);  // cancelled
    EXPECT_EQ(shell->mainFont(), before);
    EXPECT_EQ(shell->mainFontSize(), beforeSize);

    QFont chosen(QStringLiteral("DejaVu Serif"));
    chosen.setPointSize(30);
    person.fontAnswers.push_back(chosen);
    shell->command(cmd::Font);
    EXPECT_EQ(shell->mainFont(), chosen);
    EXPECT_EQ(shell->mainFontSize(), 30);
    EXPECT_EQ(shell->textFont().size, 30) << "the text tool draws at the chosen size";
    EXPECT_EQ(shell->textFont().font.family(), QStringLiteral("DejaVu Serif"));
    // The next font dialog opens on the font chosen last.
    EXPECT_EQ(shell->fontDialogStart(), chosen);
    int fonts = 0;
    for (const auto &call : person.calls) fonts += call.name == QStringLiteral("font");
    EXPECT_EQ(fonts, 2);
}

// ---- Options and Help ------------------------------------------------------------

TEST_F(CommandTest, SettingsFlagsAfterOkAndAfterCancel) {
    EXPECT_EQ(shell->tools().settingsFlags, 0u);
    answerDialog([](TemplateDialog &d) {
        d.check(IDC_SET_CONTINUOUS)->click();
        d.button(IDC_OK)->click();
    });
    shell->command(cmd::Settings);
    // One click, but three flags from a start of 0: OK stores the whole state of the dialog,
    // including the radio buttons that were already chosen when it opened.
    EXPECT_EQ(shell->tools().settingsFlags, unsigned(SET_PASTE_CONTINUOUS | SET_FRAME_AND_BITMAP | SET_COPY_OVER));
    answerDialog([](TemplateDialog &d) {
        EXPECT_TRUE(d.check(IDC_SET_CONTINUOUS)->isChecked());
        // Both clicks would change the result if they were kept. Cancel must drop them, so the
        // flags stay as the first OK left them.
        d.check(IDC_SET_CONTINUOUS)->click();
        d.radio(IDC_SET_COPY_OVER)->click();
        d.button(IDC_CANCEL)->click();
    });
    shell->command(cmd::Settings);
    EXPECT_EQ(shell->tools().settingsFlags, unsigned(SET_PASTE_CONTINUOUS | SET_FRAME_AND_BITMAP | SET_COPY_OVER));
    ASSERT_EQ(person.calls.size(), 2u);
    EXPECT_EQ(person.calls[0].name, QStringLiteral("Settings"));
}

TEST_F(CommandTest, HideAndShowColoursAndToolbarChangeTheirItemTexts) {
    struct Case {
        int id;
        const char *hide, *show;
        // Functions and not plain values, so that the window and its flag are read afresh at each
        // check, after the command has run.
        std::function<QWidget *()> window;
        std::function<bool()> flag;
    } cases[] = {
        {cmd::HideColours, "Hide ~Colours", "Show ~Colours", [&] { return (QWidget *)shell->colourWindow(); },
         [&] { return shell->colourWindowShown(); }},
        {cmd::HideToolbar, "Hide Tool~bar", "Show Tool~bar", [&] { return (QWidget *)shell->toolbar(); },
         [&] { return shell->toolbarShown(); }},
    };
    for (const Case &c : cases) {
        // The expected text passes through menuText() because the tables mark the mnemonic with a
        // tilde, while the item holds the converted form.
        EXPECT_EQ(main().itemText(c.id), menuText(c.hide)) << c.id;
        EXPECT_TRUE(c.window()->isVisible()) << c.id;
        shell->command(c.id);
        EXPECT_EQ(main().itemText(c.id), menuText(c.show)) << c.id;
        EXPECT_FALSE(c.window()->isVisible()) << c.id;
        EXPECT_FALSE(c.flag()) << c.id;
        // The same identifier hides and shows: the command goes by the present state, and the
        // item's text names what the next use will do.
        shell->command(c.id);
        EXPECT_EQ(main().itemText(c.id), menuText(c.hide)) << c.id;
        EXPECT_TRUE(c.window()->isVisible()) << c.id;
        EXPECT_TRUE(c.flag()) << c.id;
    }
}

// (General Help opens the user guide: test_help.cpp.)
TEST_F(CommandTest, ProductInformationBox) {
    shell->command(cmd::ProductInfo);
    ASSERT_EQ(person.boxes.size(), 1u);
    EXPECT_EQ(person.boxes[0].kind, BoxKind::Information);
    EXPECT_EQ(person.boxes[0].title, QStringLiteral("Product Information"));
    const QStringList lines = person.boxes[0].text.split(QLatin1Char('\n'));
    // Guards the two index accesses below, and keeps the text to a product line and a build line.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Vendrel v0.3 BETA ")));
    EXPECT_TRUE(lines[1].contains(QStringLiteral(__DATE__)));
}

TEST_F(CommandTest, DialogsOfOtherPartsKeepTheirValuesInTheCommandState) {
    Picture *p = newPicture(130, 130, 24);
    ASSERT_NE(p, nullptr);
    // The new picture already has frame 1, so inserting at 2 to 5 makes five frames. Frame 5 is
    // then a valid choice in the Go To dialog.
    for (int n = 2; n <= 5; ++n)  // as the frame commands would have made them
        ASSERT_NE(p->frames().insert(n, platform::Bitmap::create(130, 130, 24)), nullptr);

    QFont chosen(QStringLiteral("DejaVu Serif"));
    chosen.setPointSize(20);
    // Queued for the font dialog that opens from within the text dialog when its font button is
    // clicked. The chosen font becomes the main font, hence the size of 20 checked below.
    person.fontAnswers.push_back(chosen);
    answerDialog([](TemplateDialog &d) {
        d.button(IDC_TEXT_FONT)->click();
        d.entry(IDC_TEXT_ENTRY)->setText(QStringLiteral("Hello"));
        d.button(IDC_OK)->click();
    });
    EXPECT_TRUE(textRenderDialog(*shell));
    EXPECT_EQ(state().keptText, QStringLiteral("Hello"));
    EXPECT_EQ(shell->mainFontSize(), 20);

    answerDialog([](TemplateDialog &d) {
        EXPECT_EQ(d.spin(IDC_GOTO_FRAME)->value(), 2);
        d.spin(IDC_GOTO_FRAME)->setValue(5);
        d.button(IDC_OK)->click();
    });
    EXPECT_TRUE(gotoFrameDialog(*shell, *p));
    EXPECT_EQ(state().chosenFrame, 5);

    // Nothing is entered, so the values stored are the ones the dialog proposes: frames 1 to 2,
    // copied to 3.
    answerDialog([](TemplateDialog &d) { d.button(IDC_OK)->click(); });
    EXPECT_TRUE(copyFramesDialog(*shell, *p));
    EXPECT_EQ(state().copyRange.from, 1);
    EXPECT_EQ(state().copyRange.thru, 2);
    EXPECT_EQ(state().copyRange.to, 3);
}

TEST_F(CommandTest, DisabledAndEmptyItems) {
    EXPECT_FALSE(main().itemEnabled(cmd::ControlPanel));
    EXPECT_FALSE(main().itemEnabled(cmd::HideStatus));
    newPicture(130, 130, 24);
    // The commands are sent straight to the shell, past the disabled menu items, so this shows
    // that the commands themselves do nothing, with a picture open as well.
    for (int id : {cmd::EditPalette, cmd::ControlPanel, cmd::HideStatus}) {
        shell->command(id);
        drainEvents();
    }
    EXPECT_TRUE(person.boxes.empty());
    EXPECT_TRUE(person.calls.empty());
    EXPECT_TRUE(beeps.empty());
    EXPECT_EQ(shell->pictures().count(), 1);
    // Opening a picture enables many items that were off, but this one must stay disabled.
    EXPECT_FALSE(main().itemEnabled(cmd::ControlPanel));
}

}  // namespace
