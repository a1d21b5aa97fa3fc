// Start-up and shutdown, the menus and their states, the tool and fill
// commands, the toolbar, the accelerators and the main thread's lamp.
#include "support/app_support.h"

#include "shell/windowplaces.h"

#include <QScreen>

#include "palette/colourwindow.h"
#include "resources/commands.h"
#include "shell/statusbar.h"
#include "shell/toolbar.h"

#include <QAbstractButton>
#include <QAbstractEventDispatcher>
#include <QAction>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QTest>

#include <sched.h>

using namespace vendrel;
using vendrel::test::drainEvents;
using vendrel::test::waitUntil;

namespace {

// The fixture adds nothing to its base and gives the tests below their suite name. A test usually
// calls start() first, drives the running program through commands, clicks or keys, then reads the
// outcome from the shell's state, the menu marks, the status text or the message boxes gathered in
// person.boxes. Results that arrive through the event loop need drainEvents() or waitUntil()
// before they are checked.
class ShellTest : public vendrel::test::ProgramTest {};

TEST_F(ShellTest, StartUpRunsItsStepsInOrderAndShowsTheWindows) {
    std::vector<std::string> steps;
    ShellOptions o;
    o.trace = [&](const char *s) { steps.emplace_back(s); };
    start({QStringLiteral("vendrel")}, o);
    // The whole list is compared, so a missing, extra or reordered step fails. Both worker threads
    // come before the main window, which is why a thread that fails to start leaves no window
    // behind.
    EXPECT_EQ(steps, (std::vector<std::string>{"arguments", "recent files", "new-picture defaults", "effects thread",
                                                "file thread", "main window", "status bar", "main window shown",
                                                "colour window", "toolbar", "command-line files queued"}));
    EXPECT_EQ(main().windowTitle(), QStringLiteral("Vendrel v0.3 BETA"));
    // At first three quarters of the screen, centred.
    EXPECT_EQ(main().geometry(), firstMainGeometry(main().screen()->availableGeometry()));
    EXPECT_TRUE(main().isVisible());
    EXPECT_TRUE(shell->colourWindow()->isVisible());
    EXPECT_EQ(shell->colourWindow()->windowTitle(), QStringLiteral("Colours"));
    EXPECT_TRUE(shell->toolbar()->isVisible());
    EXPECT_EQ(shell->toolbar()->windowTitle(), QStringLiteral("Tools"));
    EXPECT_TRUE(shell->fileThread()->running());
    EXPECT_TRUE(shell->effectsThread()->running());
    EXPECT_EQ(shell->newPictureDefaults().width, 320);
    EXPECT_EQ(shell->newPictureDefaults().height, 240);
    EXPECT_EQ(shell->newPictureDefaults().depth, 24);
    EXPECT_EQ(shell->pictures().count(), 0);
    EXPECT_EQ(shell->mainFont(), main().font());
    EXPECT_EQ(shell->fontDialogStart(), shell->mainFont());
    // Font size and resolution depend on the desktop the test runs on, so they are only required
    // to be positive.
    EXPECT_GT(shell->mainFontSize(), 0);
    EXPECT_GT(shell->textFont().resolutionX, 0);
}

// The option "-x" ends the list, so c.bmp must never be tried. Absence can't be waited for, so
// end.bmp is queued afterwards as a marker: had c.bmp been queued at start-up, its box would come
// second and the check on boxes[1] would fail.
TEST_F(ShellTest, CommandLineFilesAreQueuedUpToTheFirstOption) {
    start({QStringLiteral("vendrel"), QStringLiteral("/nonexistent/a.bmp"), QStringLiteral("-x"),
           QStringLiteral("/nonexistent/c.bmp")});
    ASSERT_TRUE(waitUntil([&] { return !person.boxes.empty(); }));
    // One load ran; a second would have shown its box right behind the first.
    shell->queueLoad(QStringLiteral("/nonexistent/end.bmp"));
    ASSERT_TRUE(waitUntil([&] { return person.boxes.size() >= 2; }));
    EXPECT_EQ(person.boxes[0].text, QStringLiteral("Can't open file: /nonexistent/a.bmp: No such file or directory"));
    EXPECT_EQ(person.boxes[1].text, QStringLiteral("Can't open file: /nonexistent/end.bmp: No such file or directory"));
}

TEST_F(ShellTest, CommandLineFilesAreQueuedInOrder) {
    start({QStringLiteral("vendrel"), QStringLiteral("/nonexistent/a.bmp"), QStringLiteral("/nonexistent/b.gif")});
    // An ASSERT, because the lines below index the first two boxes and must not run if the wait
    // gives up.
    ASSERT_TRUE(waitUntil([&] { return person.boxes.size() >= 2; }));
    EXPECT_EQ(person.boxes[0].text, QStringLiteral("Can't open file: /nonexistent/a.bmp: No such file or directory"));
    EXPECT_EQ(person.boxes[1].text, QStringLiteral("Can't open file: /nonexistent/b.gif: No such file or directory"));
}

// Each case builds its own Shell instead of the fixture's and makes one thread fail by asking for
// a stack of 2^62 bytes. Start-up must then return false after exactly two boxes, the one naming
// the thread's failure first and the "Info" box second.
TEST_F(ShellTest, AThreadThatCannotStartEndsStartUpWithTwoBoxes) {
    struct Case {
        bool effects;
        QString first, second;
    } cases[] = {
        {true, QStringLiteral("failed to start the\neffects thread..."),
         QStringLiteral("failed to start the graphics engine thread...")},
        {false, QStringLiteral("failed to start the\nfile i/o thread..."),
         QStringLiteral("failed to start the file i/o thread...")},
    };
    for (const Case &c : cases) {
        // The list outlives each round, so without this the second case would count the first
        // case's two boxes and find four.
        person.boxes.clear();
        ShellOptions o;
        o.lowerPriority = false;
        // No thread gets a stack larger than the address space.
        (c.effects ? o.effectsStack : o.fileStack) = size_t(1) << 62;
        Shell s(o);
        EXPECT_FALSE(s.startUp({QStringLiteral("vendrel")}));
        ASSERT_EQ(person.boxes.size(), 2u);
        EXPECT_EQ(person.boxes[0].text, c.first);
        EXPECT_EQ(person.boxes[1].text, c.second);
        EXPECT_EQ(person.boxes[1].title, QStringLiteral("Info"));
        EXPECT_EQ(person.boxes[1].kind, BoxKind::Information);
        EXPECT_EQ(s.mainWindow(), nullptr);
    }
}

// The saved settings are emptied after start-up and before the shutdown, so the values read back
// at the end can only have been written in between. The Shell object itself is still usable after
// shutDown(); its main window is gone.
TEST_F(ShellTest, ShutdownJoinsTheThreadsThenWritesTheProfile) {
    start();
    // The temporary QSettings is destroyed at the end of this statement, which writes the cleared
    // state out before the shutdown saves anything.
    QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Vendrel")).clear();
    shell->recent().add(QStringLiteral("/pictures/one.bmp"));
    shell->shutDown();
    EXPECT_FALSE(shell->fileThread()->running());
    EXPECT_FALSE(shell->effectsThread()->running());
    EXPECT_EQ(shell->mainWindow(), nullptr);
    QSettings s(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Vendrel"));
    EXPECT_EQ(s.value(QStringLiteral("Recent0")).toString(), QStringLiteral("/pictures/one.bmp"));
    // Only the presence of the key is tested, not its value, so a slot written with an empty name
    // passes too.
    EXPECT_TRUE(s.contains(QStringLiteral("Recent4")));
}

TEST_F(ShellTest, ClosingTheToolbarHidesItAndExitEndsTheProgram) {
    start();
    shell->toolbar()->close();
    EXPECT_FALSE(shell->quitRequested());
    EXPECT_FALSE(shell->toolbar()->isVisible());
    // Restarts the fixture by hand so that Exit is tried on a fresh program. SetUp() has to follow
    // TearDown() because the framework runs TearDown() once more when the test ends.
    TearDown();
    SetUp();
    start();
    EXPECT_FALSE(shell->quitRequested());
    shell->command(cmd::Exit);
    EXPECT_TRUE(shell->quitRequested());
    EXPECT_FALSE(main().isVisible());
}

// The flag in the tool state holds the goodbye back: F3 is recognised but must not end the program
// while the flag is set. Once it is cleared, the Quit command sets the quit request and leaves the
// farewell in the status bar.
TEST_F(ShellTest, F3SaysGoodbyeUnlessAnOperationIsInProgress) {
    start();
    shell->tools().operationInProgress = true;
    // True here means that the key was matched to an accelerator, not that the program agreed to
    // quit; the next line checks that it did not.
    EXPECT_TRUE(main().triggerAccelerator(0, Qt::Key_F3));
    EXPECT_FALSE(shell->quitRequested());
    shell->tools().operationInProgress = false;
    shell->command(cmd::Quit);
    EXPECT_TRUE(shell->quitRequested());
    EXPECT_EQ(shell->statusBar()->status(), QStringLiteral("Have a Good Day :)"));
}

// ---- menus ------------------------------------------------------------------

TEST_F(ShellTest, MenuBarFollowsTheTable) {
    start();
    QStringList top;
    for (QAction *a : main().menuBar()->actions()) top << a->text();
    EXPECT_EQ(top, (QStringList{"&File", "&Edit", "&View", "&Tools", "Att&ributes", "Effect&s", "&Animation", "&Colours",
                                "&Options", "&Window", "&Help"}));
    // An item's text carries its accelerator after a tab, and the mnemonic's ampersand is part of
    // the comparison.
    EXPECT_EQ(main().itemText(cmd::SaveAs), QStringLiteral("Save &As...\tCtrl+Shift+S"));
    EXPECT_EQ(main().itemText(cmd::Exit), QStringLiteral("E&xit\tCtrl+Q, F3"));
    EXPECT_EQ(main().itemText(cmd::GoToFrame), QStringLiteral("&Go To...\tCtrl+G"));
    QStringList file;
    // As shown: the recent files' items wait, hidden, for names.
    for (QAction *a : main().submenu(cmd::FileMenu)->actions())
        if (a->isVisible()) file << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(file, (QStringList{"&New...\tCtrl+N", "&Open...\tCtrl+O", "&Save\tCtrl+S", "Save &As...\tCtrl+Shift+S",
                                 "&Export Frames...", "Export Sprite S&heet...", "-",
                                 "&Close\tCtrl+W", "C&lose All", "-", "&Delete...", "-", "E&xit\tCtrl+Q, F3"}));
    // One item is marked in each group at the start: tool, fill, area, line width and line style.
    // Line shares its group with FreeHand, so it must be unmarked.
    EXPECT_TRUE(main().itemChecked(cmd::FreeHand));
    EXPECT_TRUE(main().itemChecked(cmd::Filled));
    EXPECT_TRUE(main().itemChecked(cmd::Entire));
    EXPECT_TRUE(main().itemChecked(cmd::NormalWidth));
    EXPECT_TRUE(main().itemChecked(cmd::SolidLine));
    EXPECT_FALSE(main().itemChecked(cmd::Line));
    // Every item of a group whose mark moves shows a check box from the
    // start, so the item that loses the mark does not look unlike the rest;
    // plain commands show none.
    const int groups[] = {cmd::Entire, cmd::Region, cmd::FreeHand, cmd::Line, cmd::Polyline, cmd::Bezier,
                          cmd::Triangle, cmd::Rectangle, cmd::Circle, cmd::Ellipse, cmd::Text, cmd::FloodFill,
                          cmd::Filled, cmd::Outline, cmd::NormalWidth, cmd::DoubleWidth, cmd::TripleWidth,
                          cmd::SolidLine, cmd::DotLine, cmd::DashDotLine, cmd::ShortDashLine, cmd::LongDashLine};
    for (int id : groups) EXPECT_TRUE(main().item(id)->isCheckable()) << id;
    for (int id : {cmd::New, cmd::Save, cmd::Clear, cmd::Font, cmd::Settings, cmd::HideToolbar, cmd::GeneralHelp})
        EXPECT_FALSE(main().item(id)->isCheckable()) << id;
    EXPECT_FALSE(main().itemEnabled(cmd::ControlPanel));
    EXPECT_FALSE(main().itemEnabled(cmd::HideStatus));
}

// Region must leave the Edit menu open after a click, while Clear, a plain command, closes it.
// Real mouse clicks are sent to the popup because triggering the action directly would bypass the
// menu and say nothing about whether it closes.
TEST_F(ShellTest, EntireAndRegionKeepTheirMenuOpen) {
    start();
    // The Edit menu is disabled until a picture is open.
    newPicture(200, 200, 24);
    QMenu *edit = main().submenu(cmd::EditMenu);
    std::vector<int> seen;
    // Record what reaches the dispatch through the item.
    QObject::connect(main().item(cmd::Region), &QAction::triggered, [&] { seen.push_back(cmd::Region); });
    QObject::connect(main().item(cmd::Clear), &QAction::triggered, [&] { seen.push_back(cmd::Clear); });
    // popup() returns at once, unlike exec(), so the test can go on clicking while the menu is
    // shown.
    edit->popup(QPoint(100, 100));
    drainEvents();
    ASSERT_TRUE(edit->isVisible());
    const QPoint region = edit->actionGeometry(main().item(cmd::Region)).center();
    QTest::mouseClick(edit, Qt::LeftButton, {}, region);
    drainEvents();
    EXPECT_EQ(seen, std::vector<int>{cmd::Region});
    EXPECT_TRUE(edit->isVisible());
    const QPoint clear = edit->actionGeometry(main().item(cmd::Clear)).center();
    QTest::mouseClick(edit, Qt::LeftButton, {}, clear);
    drainEvents();
    // The exact list also shows that each click triggered its item once, not twice.
    EXPECT_EQ(seen, (std::vector<int>{cmd::Region, cmd::Clear}));
    EXPECT_FALSE(edit->isVisible());
}

// The picture count goes 0, 1, 2, 1, 0. The items must change only at the steps between 0 and 1;
// closing the first of two pictures leaves them enabled.
TEST_F(ShellTest, PictureMenusFollowTheFirstAndLastPicture) {
    start();
    const int items[] = {cmd::Close, cmd::CloseAll, cmd::SaveAs, cmd::Save, cmd::ToolsMenu,
                         cmd::EditMenu, cmd::AttributesMenu, cmd::AnimationMenu, cmd::EffectsMenu};
    for (int id : items) EXPECT_FALSE(main().itemEnabled(id)) << id;
    EXPECT_TRUE(main().itemEnabled(cmd::New));
    EXPECT_TRUE(main().itemEnabled(cmd::Open));
    Picture *a = newPicture(200, 200, 24);
    for (int id : items) EXPECT_TRUE(main().itemEnabled(id)) << id;
    Picture *b = newPicture(200, 200, 8);
    a->window()->close();
    // Events are run before the items are read, so that whatever the close has posted is done.
    drainEvents();
    for (int id : items) EXPECT_TRUE(main().itemEnabled(id)) << id;
    b->window()->close();
    drainEvents();
    for (int id : items) EXPECT_FALSE(main().itemEnabled(id)) << id;
    EXPECT_EQ(shell->statusBar()->status(), QStringLiteral("Ready..."));
}

TEST_F(ShellTest, ToolCommandsCheckTheItemAndPushTheToolsName) {
    start();
    struct Case {
        int command, tool;
        const char *text;
    } cases[] = {
        {cmd::Circle, TOOL_CIRCLE, "Filled circle"},
        {cmd::Line, TOOL_LINE, "Straight line"},
        {cmd::Polyline, TOOL_POLYLINE, "Polyline (multiple lines)"},
        {cmd::Bezier, TOOL_BEZIER, "Bezier splines"},
        {cmd::Triangle, TOOL_TRIANGLE, "Filled triangle"},
        {cmd::Rectangle, TOOL_RECTANGLE, "Filled rectangle"},
        {cmd::Ellipse, TOOL_ELLIPSE, "Filled ellipse"},
        {cmd::Text, TOOL_TEXT, "Text rendering"},
        {cmd::FloodFill, TOOL_FLOODFILL, "Flood Filling"},
        {cmd::FreeHand, TOOL_FREEHAND, "Freehand drawing"},
    };
    int previous = cmd::FreeHand;
    // Selecting the current tool changes nothing, so the FreeHand row could not pass its text
    // check if FreeHand were still current. Moving to Circle first makes every row tested in the
    // loop a real change.
    shell->command(cmd::Circle);  // leave the initial tool first
    previous = cmd::Circle;
    for (const Case &c : cases) {
        // Circle is already current here, and previous names it as well, so its row would demand
        // that the same item be both checked and unchecked.
        if (c.command == cmd::Circle) continue;
        shell->command(c.command);
        EXPECT_EQ(shell->tools().currentTool, c.tool);
        EXPECT_EQ(shell->tools().currentToolCommand, c.command);
        EXPECT_TRUE(main().itemChecked(c.command));
        // The mark must move, not spread: for the first tested row, Line gains it and Circle loses
        // it, then Polyline gains it and Line loses it.
        EXPECT_FALSE(main().itemChecked(previous));
        EXPECT_EQ(shell->statusBar()->status(), QString::fromUtf8(c.text));
        previous = c.command;
    }
}

// The status text depends on both tool and fill mode. With Circle current, switching to Outline
// turns "Filled circle" into "Circle outline", while a tool without a filled form keeps its one
// name.
TEST_F(ShellTest, FillCommandsRewriteTheShapeNames) {
    start();
    shell->command(cmd::Circle);
    EXPECT_EQ(shell->statusBar()->status(), QStringLiteral("Filled circle"));
    shell->command(cmd::Outline);
    EXPECT_EQ(shell->statusBar()->status(), QStringLiteral("Circle outline"));
    EXPECT_TRUE(main().itemChecked(cmd::Outline));
    EXPECT_FALSE(main().itemChecked(cmd::Filled));
    EXPECT_EQ(shell->tools().fillMode, FILL_OUTLINE);
    // The tool that is already current changes nothing, not even the text.
    shell->statusBar()->pushStatus(QStringLiteral("marker"));
    shell->command(cmd::Circle);
    shell->command(cmd::Outline);
    EXPECT_EQ(shell->statusBar()->status(), QStringLiteral("marker"));
    // Other tools keep their text, pushed again.
    shell->command(cmd::Line);
    shell->command(cmd::Filled);
    EXPECT_EQ(shell->statusBar()->status(), QStringLiteral("Straight line"));
    // This tells a second push from no push. Selecting Line puts its text above "marker", and
    // Filled pushes the same text again; had Filled pushed nothing, the previous status would
    // still be "marker".
    EXPECT_EQ(shell->statusBar()->previousStatus(), QStringLiteral("Straight line"));
    // The fill mode set while Line was current is kept and decides the name of the next shape.
    shell->command(cmd::Rectangle);
    EXPECT_EQ(shell->statusBar()->status(), QStringLiteral("Filled rectangle"));
}

TEST_F(ShellTest, ToolbarSetsTheToolAndTheMenuCheckFollows) {
    start();
    // Set while the freehand tool is current, so the rectangle chosen from the toolbar must pick
    // up a mode it did not set itself.
    shell->command(cmd::Outline);
    shell->toolbar()->button(TOOL_RECTANGLE)->click();
    EXPECT_EQ(shell->tools().currentTool, TOOL_RECTANGLE);
    EXPECT_EQ(shell->statusBar()->status(), QStringLiteral("Rectangle outline"));
    EXPECT_FALSE(main().itemChecked(cmd::FreeHand));
    EXPECT_TRUE(main().itemChecked(cmd::Rectangle));
    EXPECT_EQ(shell->tools().currentToolCommand, cmd::Rectangle);
    // And back through the menu: one check, on the tool in use.
    shell->command(cmd::Circle);
    EXPECT_EQ(shell->tools().currentTool, TOOL_CIRCLE);
    EXPECT_TRUE(main().itemChecked(cmd::Circle));
    EXPECT_FALSE(main().itemChecked(cmd::Rectangle));
    // Two columns of buttons, in reading order.
    const int tools[10] = {TOOL_FREEHAND, TOOL_FLOODFILL, TOOL_LINE,   TOOL_POLYLINE, TOOL_RECTANGLE,
                           TOOL_TRIANGLE, TOOL_CIRCLE,    TOOL_ELLIPSE, TOOL_BEZIER,  TOOL_TEXT};
    const QRect first = shell->toolbar()->button(tools[0])->geometry();
    for (int i = 0; i < 10; ++i) {
        QAbstractButton *button = shell->toolbar()->button(tools[i]);
        ASSERT_NE(button, nullptr) << i;
        button->click();
        EXPECT_EQ(shell->tools().currentTool, tools[i]) << i;
        EXPECT_FALSE(button->icon().isNull());
        // Odd indexes belong to the right-hand column. Index 5, the triangle, must lie to the
        // right of index 0 and, by the next check, below index 3, the polyline, which is the
        // button directly above it.
        EXPECT_EQ(button->geometry().x() > first.x(), i % 2 == 1) << i;
        if (i >= 2) {
            EXPECT_GT(button->geometry().y(), shell->toolbar()->button(tools[i - 2])->geometry().y()) << i;
        } else {
            // Indexes 0 and 1 have no button above them; they share the top row.
            EXPECT_EQ(button->geometry().y(), first.y()) << i;
        }
    }
    // The current tool's button again: no new text.
    shell->statusBar()->pushStatus(QStringLiteral("marker"));
    // Text is the last entry of the array, so the loop's final click has left it current.
    shell->toolbar()->button(TOOL_TEXT)->click();
    EXPECT_EQ(shell->statusBar()->status(), QStringLiteral("marker"));
}

TEST_F(ShellTest, UnknownCommandsAndUnbuiltOnesChangeNothing) {
    start();
    // A copy, not a reference, so a change made by a command below can't alter the value compared
    // against.
    const ToolState before = shell->tools();
    const QString text = shell->statusBar()->status();
    // The casts give every element the type int, since a braced list in a range-for needs a single
    // type.
    for (int id : {0, 1, 2, 3, 4, 5, 12, 13, 999, int(cmd::Stop), int(cmd::Settings)}) shell->command(id);
    drainEvents();
    EXPECT_EQ(shell->tools().currentTool, before.currentTool);
    EXPECT_EQ(shell->statusBar()->status(), text);
    EXPECT_FALSE(shell->quitRequested());
    EXPECT_EQ(shell->pictures().count(), 0);
    EXPECT_TRUE(person.boxes.empty());
}

// A menu item's trigger and a key press must both reach the program's command handling: the first
// is seen in the tool and its mark, the second in the quit request.
TEST_F(ShellTest, MenuItemsAndAcceleratorsEndInTheSameDispatch) {
    start();
    newPicture(200, 200, 24);
    main().item(cmd::Ellipse)->trigger();
    EXPECT_EQ(shell->tools().currentTool, TOOL_ELLIPSE);
    EXPECT_TRUE(main().itemChecked(cmd::Ellipse));
    EXPECT_FALSE(main().itemChecked(cmd::FreeHand));
    // A click on a checked item does not uncheck it by itself.
    main().item(cmd::Ellipse)->trigger();
    // Qt flips the mark of a checkable action on each trigger unless an exclusive group prevents
    // it, so the second trigger could leave the current tool unmarked.
    EXPECT_TRUE(main().itemChecked(cmd::Ellipse));
    // Qt matches window shortcuts only in the active window, so the main window is activated
    // before the key is sent.
    main().activateWindow();
    QTest::keyClick(&main(), Qt::Key_F3);
    EXPECT_TRUE(shell->quitRequested());
}

// The active picture follows the picture windows, not the keyboard focus, so moving to the colour
// window must not reset it to null or change it. Picture a is made active first because b, the
// newest, would otherwise be the answer.
TEST_F(ShellTest, ActivePictureStaysWhileAToolWindowHasTheFocus) {
    start();
    EXPECT_EQ(shell->activePicture(), nullptr);
    Picture *a = newPicture(128, 128, 24);
    Picture *b = newPicture(128, 128, 8);
    EXPECT_EQ(shell->activePicture(), b);
    shell->mdiArea()->setActiveSubWindow(a->window());
    drainEvents();
    EXPECT_EQ(shell->activePicture(), a);
    shell->colourWindow()->activateWindow();
    shell->colourWindow()->setFocus();
    drainEvents();
    // If the focus did not really move, the checks below would pass without showing anything, so
    // the test stops here.
    ASSERT_EQ(QApplication::activeWindow(), shell->colourWindow());
    EXPECT_EQ(shell->activePicture(), a);
    // The colour window still shows the picture that last had the focus.
    EXPECT_EQ(shell->colourWindow()->attached(), a);
}

// ---- the main thread's lamp -------------------------------------------------

TEST_F(ShellTest, MainLampIsGreyWhileTheLoopWaitsAndGreenWhileItWorks) {
    // Qt calls slots in the order they were connected, so the test's own handler, connected after
    // start-up, sees the lamp as the program has just set it.
    start();
    QEventLoop loop;
    // -1 means not yet sampled, which can't be confused with the lamp values: 1 for green, 0 for
    // grey.
    int busySeen = -1, idleSeen = -1;
    // Handling a timer is work: the lamp is green.
    QTimer::singleShot(0, &loop, [&] { busySeen = shell->statusBar()->lamp(StatusBar::MainLamp); });
    // The program's own handler of the loop's waits runs before this one.
    auto c = QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, &loop,
                              [&] {
                                  // The loop may wait before the timer has fired. Such a wait is
                                  // skipped, so the grey reading is known to follow the green one.
                                  if (busySeen < 0) return;
                                  idleSeen = shell->statusBar()->lamp(StatusBar::MainLamp);
                                  loop.quit();
                              });
    // Ends only when the handler above sees the first wait after the timer and calls quit().
    loop.exec();
    QObject::disconnect(c);
    EXPECT_EQ(busySeen, 1);
    EXPECT_EQ(idleSeen, 0);
    EXPECT_FALSE(shell->mainThreadBusy());
}

}  // namespace
