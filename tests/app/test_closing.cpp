// Nothing of the user's work is lost: the changed mark of a picture, the
// question before a changed picture closes or the program ends, saves that
// fail, and saves that would drop frames.
#include "support/app_support.h"
#include "support/scratch_folder.h"

#include "animation/frameops.h"
#include "pictures/history.h"
#include "pictures/loadsave.h"
#include "pictures/picturewindow.h"
#include "resources/commands.h"
#include "resources/menus.h"
#include "shell/mainwindow.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace vendrel;
using vendrel::test::drainEvents;
using vendrel::test::waitUntil;

namespace {

// Runs each test against a whole program: `shell` is the program, `person` holds the scripted
// answers and records the questions, boxes and dialogs that came up, and path() names files in a
// scratch folder.
class ClosingTest : public vendrel::test::ProgramTest, protected vendrel::test::ScratchFolder {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        // A failed ASSERT returns from SetUp, so the program is not started without a folder to
        // write to.
        ASSERT_TRUE(dir.isValid());
        start();
    }

    // A change through the picture's door, as a tool's committed figure makes.
    static void draw(Picture &p, uint32_t colour = 0x00FF0000) {
        // The rectangle announces the pels that the loops then write, 2 to 5 each way; change both
        // together. The default colour is a 24-bit value, too large for an indexed pel.
        p.changePixels(QRect(2, 2, 4, 4), [&](platform::Bitmap &b) {
            for (int y = 2; y < 6; ++y)
                for (int x = 2; x < 6; ++x) b.setPel(x, y, colour);
        });
    }

    static bool markShown(const Picture &p) {
        // Qt shows the modified state only where the title has the [*] placeholder, so the flag
        // alone would not prove that the user sees a mark.
        return p.window()->isWindowModified() && p.window()->windowTitle().contains(QStringLiteral("[*]"));
    }

    bool idle(Picture *p) {
        // A queued save keeps its picture busy until it has finished, well or badly. Tests wait
        // here and then drain the events before they look at the result.
        return waitUntil([&] { return !p->busy(); });
    }
};

// ---- the changed mark ----------------------------------------------------------

TEST_F(ClosingTest, APictureIsChangedUntilSavedOrUndoneToItsSavedState) {
    Picture *p = newPicture(130, 130, 24, path("mark.bmp"));
    ASSERT_NE(p, nullptr);
    EXPECT_FALSE(p->modified());
    EXPECT_FALSE(p->window()->isWindowModified());

    draw(*p);
    EXPECT_TRUE(p->modified());
    EXPECT_TRUE(markShown(*p));
    // The mark has to follow the position in the history: a flag that only a save clears would
    // stay set after this undo.
    ASSERT_TRUE(p->history()->undo(*p));
    EXPECT_FALSE(p->modified()) << "undone back to the file's state";
    EXPECT_FALSE(p->window()->isWindowModified());
    ASSERT_TRUE(p->history()->redo(*p));
    EXPECT_TRUE(p->modified());

    // Saving moves the clean point to the state after the drawing. From then on the same undo that
    // cleaned the picture above makes it changed, and the redo makes it clean.
    ASSERT_TRUE(shell->queueSave(*p, p->fileName()));
    ASSERT_TRUE(idle(p));
    drainEvents();
    EXPECT_FALSE(p->modified()) << "saved";
    EXPECT_FALSE(p->window()->isWindowModified());
    ASSERT_TRUE(p->history()->undo(*p));
    EXPECT_TRUE(p->modified()) << "undone past what the file holds";
    ASSERT_TRUE(p->history()->redo(*p));
    EXPECT_FALSE(p->modified()) << "redone to what the file holds";

    // A frame added is a change too.
    ASSERT_EQ(addFrame(*p, false), FrameChange::Done);
    EXPECT_TRUE(p->modified());
    ASSERT_TRUE(p->history()->undo(*p));
    EXPECT_FALSE(p->modified());
}

TEST_F(ClosingTest, AChangeTooBigToUndoKeepsThePictureChanged) {
    Picture *p = newPicture(130, 130, 24, path("big.bmp"));
    ASSERT_NE(p, nullptr);
    // The old history is detached while the picture still owns it, because setHistory replaces it;
    // the new one records only once attached.
    p->history()->detach(*p);
    p->setHistory(std::make_unique<History>(16));  // smaller than any change here
    p->history()->attach(*p);
    draw(*p);
    // No step was kept, so the history looks the same as before the drawing. The changed mark must
    // therefore not rest on undo steps alone.
    EXPECT_FALSE(p->history()->canUndo());
    EXPECT_TRUE(p->modified());
    draw(*p, 0x000000FF);
    EXPECT_TRUE(p->modified());
}

TEST_F(ClosingTest, AFailedSaveLeavesThePictureChanged) {
    // The folder "nofolder" is never created, which makes the write fail.
    Picture *p = newPicture(130, 130, 24, path("nofolder/x.bmp"));
    ASSERT_NE(p, nullptr);
    draw(*p);
    // True means only that the save was accepted; the failure comes later, while it runs.
    ASSERT_TRUE(shell->queueSave(*p, p->fileName()));
    ASSERT_TRUE(idle(p));
    drainEvents();
    EXPECT_TRUE(p->modified());
    EXPECT_TRUE(markShown(*p));
}

// ---- closing and ending the program ----------------------------------------------

// Every way of closing a picture or ending the program, on an unchanged and
// a changed picture, with each answer: whether it asks, whether the file is
// written, whether the picture (or the program) goes.
TEST_F(ClosingTest, EveryWayOfClosingAsksForAChangedPicture) {
    enum Way { CloseCommand, CtrlW, CloseBox, CloseAll, ExitCommand, F3, CtrlQ, MainCloseBox };
    const struct {
        Way way;
        const char *name;
        // Ways that end the program are checked through quitRequested(), the others through the
        // picture leaving the list.
        bool exits;
    } ways[] = {
        {CloseCommand, "File > Close", false}, {CtrlW, "Ctrl+W", false},      {CloseBox, "close box", false},
        {CloseAll, "File > Close All", false}, {ExitCommand, "File > Exit", true}, {F3, "F3", true},
        {CtrlQ, "Ctrl+Q", true},               {MainCloseBox, "main window's close box", true},
    };
    const struct {
        bool changed;
        const char *answer;  // nullptr: no question expected
        bool written, closes;
    } cases[] = {
        {false, nullptr, false, true},
        {true, "Save", true, true},
        {true, "Discard", false, true},
        {true, "Cancel", false, false},
    };
    for (const auto &w : ways)
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(w.name) + (c.changed ? " changed " : " unchanged ") + (c.answer ? c.answer : ""));
            // Each of the 32 runs gets a new program, since an earlier one may have been asked to
            // quit. The old one goes completely before the new one starts, and a new person drops
            // old questions, so the count below is this run's alone.
            shell->shutDown();
            shell.reset();
            drainEvents();
            person = ScriptedPerson();
            start();
            const QString name = path("close.bmp");
            // A file saved by an earlier run would be taken for one written by this run.
            QFile::remove(name);
            Picture *p = newPicture(130, 130, 24, name);
            ASSERT_NE(p, nullptr);
            // Closing may destroy the picture, so after the switch only the id is used to look it
            // up, never `p`.
            const uint64_t id = p->id();
            if (c.changed) draw(*p);
            // An unchanged picture gets no answer, as no question is expected.
            if (c.answer) person.choiceAnswers.push_back(QString::fromUtf8(c.answer));
            switch (w.way) {
            case CloseCommand: shell->command(cmd::Close); break;
            case CtrlW: main().triggerAccelerator(ACC_CTRL, Qt::Key_W); break;
            case CloseBox: p->window()->close(); break;
            case CloseAll: shell->command(cmd::CloseAll); break;
            case ExitCommand: shell->command(cmd::Exit); break;
            case F3: main().triggerAccelerator(ACC_NONE, Qt::Key_F3); break;
            case CtrlQ: main().triggerAccelerator(ACC_CTRL, Qt::Key_Q); break;
            case MainCloseBox: main().close(); break;
            }
            drainEvents();
            ASSERT_EQ(person.choiceQuestions.size(), c.answer ? 1u : 0u);
            if (c.answer) {
                const QString when = w.exits ? QStringLiteral("exiting") : QStringLiteral("closing");
                EXPECT_EQ(person.choiceQuestions[0].text,
                          QStringLiteral("Save the changes to %1 before %2?").arg(name, when));
                EXPECT_EQ(person.choices[0],
                          (QStringList{QStringLiteral("Save"), QStringLiteral("Discard"), QStringLiteral("Cancel")}));
            }
            // Creating a picture under a name writes no file, so one that exists now was written
            // by the answer Save.
            EXPECT_EQ(QFile::exists(name), c.written);
            if (w.exits) {
                EXPECT_EQ(shell->quitRequested(), c.closes);
                EXPECT_EQ(shell->pictures().find(id) != nullptr, true) << "the windows go at the program's end";
            } else {
                EXPECT_EQ(shell->pictures().find(id) == nullptr, c.closes);
                EXPECT_FALSE(shell->quitRequested());
            }
            // The picture is still here after Cancel and after the ways that exit. A saved one is
            // clean; one discarded on exit stays marked, because nothing resets the mark on the
            // way out.
            if (Picture *left = shell->pictures().find(id)) {
                // Saved: unchanged; discarded or kept: as it was.
                EXPECT_EQ(left->modified(), c.changed && !c.written);
            }
        }
}

TEST_F(ClosingTest, EndingTheProgramListsEveryChangedPictureAndStopsAtAFailedSave) {
    Picture *a = newPicture(130, 130, 24, path("a.bmp"));
    Picture *b = newPicture(130, 130, 24, path("b.bmp"));
    Picture *c = newPicture(130, 130, 24, path("nofolder/c.bmp"));
    ASSERT_TRUE(a && b && c);
    draw(*a);
    draw(*c);
    // One answer has to serve for both changed pictures: a second question would break the count
    // below.
    person.choiceAnswers = {QStringLiteral("Save")};
    shell->command(cmd::Exit);
    drainEvents();
    ASSERT_EQ(person.choiceQuestions.size(), 1u);
    EXPECT_EQ(person.choiceQuestions[0].title, QStringLiteral("Exit"));
    // The unchanged b.bmp is left out, and the names are listed in the order the pictures were
    // made.
    EXPECT_EQ(person.choiceQuestions[0].text, QStringLiteral("Save the changes to these pictures before exiting?\n\n") +
                                                  path("a.bmp") + QLatin1Char('\n') + path("nofolder/c.bmp"));
    EXPECT_TRUE(QFile::exists(path("a.bmp")));
    EXPECT_FALSE(QFile::exists(path("b.bmp"))) << "unchanged: not saved";
    // c's save failed: its box says so, and the program stays.
    ASSERT_FALSE(person.boxes.empty());
    // Only the start of the message is compared, as more text may follow the name.
    EXPECT_TRUE(person.boxes.back().text.startsWith(QStringLiteral("Can't write file ") + path("nofolder/c.bmp")))
        << person.boxes.back().text.toStdString();
    EXPECT_FALSE(shell->quitRequested());
    // The save that worked before the failure counts: a.bmp is clean, yet its picture stays open
    // like the others.
    EXPECT_FALSE(a->modified());
    EXPECT_TRUE(c->modified());
    EXPECT_EQ(shell->pictures().count(), 3);
}

TEST_F(ClosingTest, APictureWhoseSaveRunsIsNotClosedUnderIt) {
    Picture *p = newPicture(130, 130, 24, path("busy.bmp"));
    ASSERT_NE(p, nullptr);
    draw(*p);
    // Setting the state by hand holds the picture busy for as long as the test needs, with no race
    // against a real save.
    p->setBusy(true);
    for (int id : {int(cmd::Close), int(cmd::CloseAll), int(cmd::Exit)}) {
        // Boxes are cleared on each pass so that every command must show its own. The questions
        // are not cleared: none may come up in the whole loop.
        person.boxes.clear();
        shell->command(id);
        drainEvents();
        EXPECT_EQ(shell->pictures().count(), 1) << id;
        EXPECT_FALSE(shell->quitRequested()) << id;
        EXPECT_TRUE(person.choiceQuestions.empty()) << id;
        ASSERT_EQ(person.boxes.size(), 1u) << id;
        EXPECT_EQ(person.boxes[0].text,
                  path("busy.bmp") + QStringLiteral(" is still being saved or changed: wait until it is done."));
    }
    // A busy picture refuses to close, so the state is lifted before the test ends.
    p->setBusy(false);
}

// ---- failed saves name nothing -----------------------------------------------------

TEST_F(ClosingTest, AFailedFirstSaveLeavesThePictureUnnamedAndSaveAsKeepsTheOldName) {
    person.dialogAnswers.push_back([](const ModalDialog &) { return true; });  // New: OK
    shell->command(cmd::New);
    drainEvents();
    Picture *p = shell->activePicture();
    ASSERT_NE(p, nullptr);
    // The name given by New is kept for comparison, so the test does not depend on what it is.
    const QString first = p->fileName();
    person.fileAnswers.push_back({path("nofolder/new.bmp")});
    shell->command(cmd::Save);
    ASSERT_TRUE(idle(p));
    drainEvents();
    EXPECT_EQ(p->fileName(), first);
    // The recent list may take a name only after the write has succeeded, not when the user
    // chooses it.
    EXPECT_TRUE(shell->recent().slot(1).isEmpty()) << "a failed save is no recent file";
    // The next Save asks again.
    person.fileAnswers.push_back({path("new.bmp")});
    shell->command(cmd::Save);
    ASSERT_TRUE(idle(p));
    drainEvents();
    // The second Save shows a file dialog only because the failed one left the picture unnamed;
    // had it kept the chosen name, there would be two calls.
    EXPECT_EQ(person.calls.size(), 3u);  // New, two file dialogs
    EXPECT_EQ(p->fileName(), path("new.bmp"));
    EXPECT_TRUE(QFile::exists(path("new.bmp")));
    EXPECT_EQ(shell->recent().slot(1), path("new.bmp"));

    // Save As to a place that cannot be written keeps the name it had.
    draw(*p);
    person.fileAnswers.push_back({path("nofolder/other.bmp")});
    shell->command(cmd::SaveAs);
    ASSERT_TRUE(idle(p));
    drainEvents();
    EXPECT_EQ(p->fileName(), path("new.bmp"));
    EXPECT_TRUE(p->modified());
    EXPECT_EQ(shell->recent().slot(1), path("new.bmp"));
}

TEST_F(ClosingTest, ANameNoWriterTakesIsRefusedWithTheExtensionsThatAreWritten) {
    Picture *p = newPicture(130, 130, 24, path("ext.bmp"));
    ASSERT_NE(p, nullptr);
    // Both answers serve a single Save As: the refused name brings a box and then the file dialog
    // again, which takes the second.
    person.fileAnswers.push_back({path("ext.nothing")});
    person.fileAnswers.push_back({path("ext2.bmp")});
    shell->command(cmd::SaveAs);
    ASSERT_TRUE(idle(p));
    drainEvents();
    int fileDialogs = 0;
    // The comparison adds 1 for a file dialog and 0 for other calls.
    for (const auto &call : person.calls) fileDialogs += call.name == QStringLiteral("file");
    EXPECT_EQ(fileDialogs, 2);
    ASSERT_EQ(person.boxes.size(), 1u);
    // The expected text is built from the program's own list, so a new format does not break the
    // test; the two checks below make sure that the list is not empty.
    const QString extensions = writableExtensions();
    EXPECT_TRUE(extensions.contains(QStringLiteral("*.bmp")));
    EXPECT_TRUE(extensions.contains(QStringLiteral("*.png")));
    EXPECT_EQ(person.boxes[0].text, QStringLiteral("Can't write ext.nothing: the program writes files ending in ") + extensions);
    EXPECT_FALSE(QFile::exists(path("ext.nothing")));
    EXPECT_TRUE(QFile::exists(path("ext2.bmp")));
    EXPECT_EQ(p->fileName(), path("ext2.bmp"));
}

// ---- frames a save would drop ---------------------------------------------------------

TEST_F(ClosingTest, SeveralFramesSavedToAFormatOfOneImageAskFirst) {
    const struct {
        const char *answer;
        // Save Frame writes a file but leaves the picture changed, since the other frame is in no
        // file.
        bool bmpWritten, gifWritten, changedAfter;
    } cases[] = {
        {"Save Frame", true, false, true},
        {"Save All as GIF\u2026", false, true, false},
        {"Cancel", false, false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.answer);
        QFile::remove(path("frames.bmp"));
        QFile::remove(path("frames.gif"));
        // The program runs on between cases here; a new person is enough to drop the answers and
        // questions of the last one.
        person = ScriptedPerson();
        Picture *p = newPicture(130, 130, 8, path("frames.bmp"));
        ASSERT_NE(p, nullptr);
        // The added frame becomes the current one, which is why the question names frame 2, and it
        // leaves the picture changed.
        ASSERT_EQ(addFrame(*p, false), FrameChange::Done);
        ASSERT_EQ(p->frames().count(), 2);
        // Answers for the file and timing dialogs are queued in every case, though only the GIF
        // answer is meant to reach them.
        person.choiceAnswers.push_back(QString::fromUtf8(c.answer));
        person.fileAnswers.push_back({path("frames.gif")});
        person.dialogAnswers.push_back([](const ModalDialog &) { return true; });  // GIF timing: OK
        shell->command(cmd::Save);
        ASSERT_TRUE(idle(p));
        drainEvents();
        ASSERT_EQ(person.choiceQuestions.size(), 1u);
        EXPECT_EQ(person.choiceQuestions[0].text,
                  formatNameFor(path("frames.bmp")) + QStringLiteral(" holds one image: save only frame 2 of 2?"));
        EXPECT_EQ(person.choices[0], (QStringList{QStringLiteral("Save Frame"), QStringLiteral("Save All as GIF\u2026"),
                                                  QStringLiteral("Cancel")}));
        EXPECT_EQ(QFile::exists(path("frames.bmp")), c.bmpWritten);
        EXPECT_EQ(QFile::exists(path("frames.gif")), c.gifWritten);
        EXPECT_EQ(p->modified(), c.changedAfter) << "one frame of two in a file is not the picture";
        if (c.gifWritten) {
            // Saving all frames elsewhere renames the picture, so a later Save goes to the GIF.
            EXPECT_EQ(p->fileName(), path("frames.gif"));
        }
        // Assigning replaces whatever answers are left. Discard is needed where the picture is
        // still changed; after the GIF save it closes without a question. Each case must end with
        // no picture open, so that the next starts alone.
        person.choiceAnswers = {QStringLiteral("Discard")};
        shell->command(cmd::Close);
        drainEvents();
        EXPECT_EQ(shell->pictures().count(), 0);
    }
}

}  // namespace
