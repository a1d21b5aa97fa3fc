// The program on the desktop: where its windows go and come back, the
// Window menu, the desktop's own keys, the wheel, the tool windows' close
// boxes and the order of the workers' boxes.
#include "support/app_support.h"

#include "palette/colourwindow.h"
#include "pictures/loadsave.h"
#include "pictures/picturewindow.h"
#include "resources/commands.h"
#include "resources/menus.h"
#include "shell/mainwindow.h"
#include "shell/statusbar.h"
#include "shell/toolbar.h"
#include "shell/windowplaces.h"

#include <QDir>
#include <QAbstractButton>
#include <QApplication>
#include <QFontMetrics>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTest>
#include <QWheelEvent>

#include <set>

using namespace vendrel;
using vendrel::test::drainEvents;

namespace {

class DesktopTest : public vendrel::test::ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        start();
    }
    // Puts the Colours window where the program puts it when the screen has
    // no room beside the main window: inside the picture area, along its
    // right edge.  The area, in screen coordinates.
    QRect putColoursInsideThePictureArea() {
        QWidget &colours = *shell->colourWindow();
        QWidget *viewport = main().mdiArea()->viewport();
        const QRect area(viewport->mapToGlobal(QPoint(0, 0)), viewport->size());
        colours.move(area.right() + 1 - 8 - colours.frameGeometry().width(), area.top() + 8);
        drainEvents();
        return area;
    }
};

TEST(WindowPlaces, FirstPlaceIsThreeQuartersOfTheScreenCentred) {
    EXPECT_EQ(firstMainGeometry(QRect(0, 0, 1600, 1200)), QRect(200, 150, 1200, 900));
    EXPECT_EQ(firstMainGeometry(QRect(100, 40, 800, 600)), QRect(200, 115, 600, 450));
}

TEST(WindowPlaces, ToolWindowsGoBesideTheMainWindowWhereThereIsRoom) {
    const QRect screen(0, 0, 1600, 1000), main(200, 100, 1200, 800), inside(210, 150, 1180, 700);
    // Room on both sides: the side asked for.
    EXPECT_EQ(besideMainWindow({100, 200}, main, screen, inside, true, 100), QPoint(92, 100));
    EXPECT_EQ(besideMainWindow({100, 200}, main, screen, inside, false, 100), QPoint(1408, 100));
    // No room on the left: the right.
    EXPECT_EQ(besideMainWindow({100, 200}, QRect(50, 100, 1200, 800), screen, inside, true, 100), QPoint(1258, 100));
    // Room on neither side: inside, along the right edge of the picture area.
    EXPECT_EQ(besideMainWindow({300, 200}, main, screen, inside, false, 100), QPoint(1082, 158));
}

TEST(WindowPlaces, NewPicturesGiveWayToWindowsOverTheArea) {
    const QRect area(100, 100, 1000, 600);
    const struct {
        std::vector<QRect> over;
        QSize room;
    } cases[] = {
        {{}, {1000, 600}},
        {{QRect(0, 0, 60, 200)}, {1000, 600}},          // beside the area, not over it
        {{QRect(800, 108, 292, 300)}, {692, 600}},      // over its right part: the room to its left
        {{QRect(120, 500, 300, 150)}, {1000, 392}},     // over its bottom part: the room above
        {{QRect(150, 120, 900, 500)}, {1000, 600}},     // would leave too little: not given way to
        {{QRect(800, 108, 292, 300), QRect(1000, 420, 60, 200)}, {692, 600}},
    };
    for (const auto &c : cases) EXPECT_EQ(roomBeside(area, c.over), c.room);
}

TEST(WindowPlaces, TilesFillTheRoomInRowsFromTheTop) {
    const struct {
        QSize room;
        int count;
        std::vector<QRect> places;
    } cases[] = {
        {{600, 400}, 0, {}},
        {{600, 400}, 1, {QRect(0, 0, 600, 400)}},
        {{600, 400}, 2, {QRect(0, 0, 300, 400), QRect(300, 0, 300, 400)}},
        {{600, 400}, 3, {QRect(0, 0, 300, 200), QRect(300, 0, 300, 200), QRect(0, 200, 300, 200)}},
        {{601, 401}, 4, {QRect(0, 0, 300, 200), QRect(300, 0, 300, 200), QRect(0, 200, 300, 200), QRect(300, 200, 300, 200)}},
        {{900, 600}, 5, {QRect(0, 0, 300, 300), QRect(300, 0, 300, 300), QRect(600, 0, 300, 300), QRect(0, 300, 300, 300),
                         QRect(300, 300, 300, 300)}},
    };
    for (const auto &c : cases) EXPECT_EQ(tilePlaces(c.room, c.count), c.places) << c.count;
}

// A window manager reports the places the program asked for, late, and
// frames a window by moving its inside or its frame by the frame's size.
TEST(WindowPlaces, OnlyAPlaceFarFromEveryAskedOneIsTheUsers) {
    const std::vector<QPoint> asked{{500, 565}, {91, 112}, {90, 92}};
    const struct {
        QPoint now;
        bool moved;
    } cases[] = {
        {{91, 112}, false},   // where it was put
        {{90, 92}, false},    // its frame's place, reported as the inside's
        {{92, 132}, false},   // framed: the inside below a title bar
        {{501, 584}, false},  // where it was made, framed, reported late
        {{300, 400}, true},   // dragged
        {{91, 200}, true},    // dragged down
        {{140, 112}, true},   // dragged sideways
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.now.x() << "," << c.now.y());
        EXPECT_EQ(movedByUser(c.now, asked), c.moved);
    }
    EXPECT_TRUE(movedByUser({91, 112}, {}));
}

// Framed by a window manager, the tool windows shift by their frames (or
// report where they were made) before the main window settles: they still
// follow it, so the Colours window does not stay over the menu bar; a drag
// keeps them where the user put them.
TEST_F(DesktopTest, ToolWindowsFramedByTheWindowManagerStillFollowTheMainWindow) {
    QWidget &tools = *shell->toolbar();
    QWidget &colours = *shell->colourWindow();
    const auto placed = [&] {
        const QRect frame = main().frameGeometry();
        const QRect available = main().screen()->availableGeometry();
        const QRect inside(main().mdiArea()->mapToGlobal(QPoint(0, 0)), main().mdiArea()->size());
        return besideMainWindow(colours.frameGeometry().size(), frame, available, inside, false, frame.top());
    };
    tools.move(tools.pos() + QPoint(1, 20));
    colours.move(colours.pos() + QPoint(1, 19));
    drainEvents();
    main().move(main().pos() + QPoint(0, 40));
    drainEvents();
    EXPECT_EQ(colours.pos(), placed());
    const QRect menuBar(main().menuBar()->mapToGlobal(QPoint(0, 0)), main().menuBar()->size());
    EXPECT_FALSE(colours.frameGeometry().intersects(menuBar));
    // Dragged by the user, both stay.
    colours.move(colours.pos() + QPoint(-250, 300));
    drainEvents();
    const QPoint dragged = colours.pos(), keptTools = tools.pos();
    main().move(main().pos() + QPoint(0, 40));
    drainEvents();
    EXPECT_EQ(colours.pos(), dragged);
    EXPECT_EQ(tools.pos(), keptTools);
}

TEST_F(DesktopTest, MainWindowComesBackWhereTheUserLeftIt) {
    const QRect first = main().geometry();
    const QRect available = main().screen()->availableGeometry();
    EXPECT_EQ(first.size(), available.size() * 3 / 4);
    main().setGeometry(QRect(first.topLeft() + QPoint(13, 17), QSize(520, 410)));
    drainEvents();
    const QRect left = main().geometry();
    shell->shutDown();
    shell.reset();
    start();
    EXPECT_EQ(main().geometry(), left);
}

// The window manager places and decorates the main window after the program
// has placed the tool windows; until the user first works in the program,
// they move with it, so the Colours window placed inside the picture area
// never ends over the menu bar.
TEST_F(DesktopTest, ToolWindowsFollowTheMainWindowUntilTheUserWorks) {
    const auto placed = [this] {
        const QRect frame = main().frameGeometry();
        const QRect available = main().screen()->availableGeometry();
        const QRect inside(main().mdiArea()->mapToGlobal(QPoint(0, 0)), main().mdiArea()->size());
        return besideMainWindow(shell->colourWindow()->frameGeometry().size(), frame, available, inside, false,
                                frame.top());
    };
    const QPoint start = shell->colourWindow()->pos();
    // As a window manager moves the main window down to make room for its title.
    main().move(main().pos() + QPoint(0, 40));
    drainEvents();
    EXPECT_EQ(shell->colourWindow()->pos(), placed());
    EXPECT_NE(shell->colourWindow()->pos(), start);
    const QRect menuBar(main().menuBar()->mapToGlobal(QPoint(0, 0)), main().menuBar()->size());
    EXPECT_FALSE(shell->colourWindow()->frameGeometry().intersects(menuBar));
    // After the user's first click the tool windows stay where they are.
    QTest::mouseClick(main().mdiArea()->viewport(), Qt::LeftButton);
    const QPoint kept = shell->colourWindow()->pos(), keptTools = shell->toolbar()->pos();
    main().move(main().pos() + QPoint(0, 40));
    drainEvents();
    EXPECT_EQ(shell->colourWindow()->pos(), kept);
    EXPECT_EQ(shell->toolbar()->pos(), keptTools);
}

// Without room beside the main window the Colours window stands inside the
// picture area; a new picture opens beside it, not under it.
TEST_F(DesktopTest, NewPictureNeverOpensUnderTheColoursWindow) {
    QWidget &colours = *shell->colourWindow();
    const QRect area = putColoursInsideThePictureArea();
    ASSERT_TRUE(colours.frameGeometry().intersects(area));
    Picture *p = newPicture(3000, 2000, 24, QStringLiteral("big.bmp"));
    ASSERT_NE(p, nullptr);
    const QRect frame(p->window()->mapToGlobal(QPoint(0, 0)), p->window()->size());
    EXPECT_FALSE(frame.intersects(colours.frameGeometry())) << frame.right() << " " << colours.frameGeometry().left();
    EXPECT_GT(p->view().width, area.width() / 3);
    // Hidden, it leaves the whole area to the next picture.
    shell->command(cmd::HideColours);
    drainEvents();
    ASSERT_FALSE(colours.isVisible());
    Picture *q = newPicture(3000, 2000, 24, QStringLiteral("big2.bmp"));
    ASSERT_NE(q, nullptr);
    EXPECT_GT(q->window()->width(), p->window()->width());
}

// Tiled, the pictures share the room the tool windows leave: the Colours
// window standing inside the picture area covers no picture's title bar.
TEST_F(DesktopTest, TileKeepsEveryTitleBarClearOfTheToolWindows) {
    QWidget &colours = *shell->colourWindow();
    const QRect area = putColoursInsideThePictureArea();
    ASSERT_TRUE(colours.frameGeometry().intersects(area));
    std::vector<Picture *> pictures;
    for (const char *name : {"a.bmp", "b.bmp", "c.bmp", "d.bmp"})
        pictures.push_back(newPicture(600, 500, 24, QString::fromLatin1(name)));
    pictures.back()->window()->showMaximized();
    drainEvents();
    shell->command(cmd::Tile);
    drainEvents();
    std::set<int> columns, rows;
    for (Picture *p : pictures) {
        QMdiSubWindow *w = p->window();
        SCOPED_TRACE(p->fileName().toStdString());
        EXPECT_FALSE(w->isMaximized());
        const int titleBar = w->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, w);
        ASSERT_GT(titleBar, 0);
        const QRect title(w->mapToGlobal(QPoint(0, 0)), QSize(w->width(), titleBar));
        EXPECT_FALSE(title.intersects(colours.frameGeometry()));
        EXPECT_FALSE(title.intersects(shell->toolbar()->frameGeometry()));
        EXPECT_TRUE(area.contains(title));
        columns.insert(w->x());
        rows.insert(w->y());
    }
    // Two by two.
    EXPECT_EQ(columns.size(), 2u);
    EXPECT_EQ(rows.size(), 2u);
}

TEST_F(DesktopTest, PictureWindowsCascade) {
    Picture *a = newPicture(200, 150, 24, QStringLiteral("a.bmp"));
    Picture *b = newPicture(200, 150, 24, QStringLiteral("b.bmp"));
    Picture *c = newPicture(200, 150, 24, QStringLiteral("c.bmp"));
    EXPECT_NE(a->window()->pos(), b->window()->pos());
    EXPECT_NE(b->window()->pos(), c->window()->pos());
    EXPECT_GT(b->window()->pos().x(), a->window()->pos().x());
    EXPECT_GT(b->window()->pos().y(), a->window()->pos().y());
}

TEST_F(DesktopTest, WindowMenuListsThePicturesAndBringsOneForward) {
    Picture *a = newPicture(200, 150, 24, QStringLiteral("a.bmp"));
    Picture *b = newPicture(200, 150, 24, QStringLiteral("b.bmp"));
    shell->refreshWindowMenu();
    EXPECT_EQ(main().itemText(cmd::WindowPicture), QStringLiteral("&1 a.bmp"));
    EXPECT_EQ(main().itemText(cmd::WindowPicture + 1), QStringLiteral("&2 b.bmp"));
    EXPECT_TRUE(main().itemChecked(cmd::WindowPicture + 1));
    EXPECT_FALSE(main().itemChecked(cmd::WindowPicture));
    EXPECT_EQ(main().item(cmd::WindowPicture + 2), nullptr);
    main().item(cmd::WindowPicture)->trigger();
    drainEvents();
    EXPECT_EQ(shell->activePicture(), a);
    // Closed, a picture leaves the list the next time the menu opens.
    delete a->window();
    drainEvents();
    shell->refreshWindowMenu();
    EXPECT_EQ(main().itemText(cmd::WindowPicture), QStringLiteral("&1 b.bmp"));
    EXPECT_EQ(main().item(cmd::WindowPicture + 1), nullptr);
    (void)b;
    shell->command(cmd::Tile);
    shell->command(cmd::Cascade);
    EXPECT_EQ(shell->pictures().count(), 1);
}

// Typed, not only called: a key that another part of Qt also claims (a
// picture window's own menu) is ambiguous and does nothing at all.
TEST_F(DesktopTest, TypedDesktopKeysReachTheirCommandsFromAPictureWindow) {
    Picture *p = newPicture(200, 150, 24, QStringLiteral("a.bmp"));
    ASSERT_NE(p, nullptr);
    main().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&main()));
    p->canvas()->setFocus();
    drainEvents();
    QTest::keyClick(p->canvas(), Qt::Key_W, Qt::ControlModifier);
    drainEvents();
    EXPECT_EQ(shell->pictures().count(), 0);
    QTest::keyClick(main().mdiArea(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_TRUE(shell->quitRequested());
}

// Every key of the accelerator table belongs to the main window alone: an
// action of Qt's own (a picture window's menu, a menu item with a shortcut)
// that claims it too makes the key do nothing.
TEST_F(DesktopTest, NoOtherActionClaimsAnAcceleratorKey) {
    Picture *p = newPicture(200, 150, 24, QStringLiteral("a.bmp"));
    ASSERT_NE(p, nullptr);
    std::set<int> ours;
    for (const AccelDef &a : accelerators()) {
        int mods = 0;
        if (a.modifiers & ACC_CTRL) mods |= Qt::ControlModifier;
        if (a.modifiers & ACC_SHIFT) mods |= Qt::ShiftModifier;
        ours.insert(mods | a.key);
    }
    std::vector<QAction *> actions;
    for (QWidget *w : QApplication::allWidgets())
        for (QAction *a : w->actions()) actions.push_back(a);
    for (QMdiSubWindow *sub : main().mdiArea()->subWindowList())
        if (sub->systemMenu())
            for (QAction *a : sub->systemMenu()->actions()) actions.push_back(a);
    ASSERT_FALSE(actions.empty());
    for (QAction *a : actions)
        for (const QKeySequence &k : a->shortcuts())
            EXPECT_EQ(ours.count(k[0].toCombined()), 0u) << a->text().toStdString() << " " << k.toString().toStdString();
}

TEST_F(DesktopTest, DesktopKeysAndTheMenusShowThem) {
    EXPECT_TRUE(main().itemText(cmd::New).endsWith(QStringLiteral("\tCtrl+N")));
    EXPECT_TRUE(main().itemText(cmd::Close).endsWith(QStringLiteral("\tCtrl+W")));
    EXPECT_TRUE(main().itemText(cmd::SaveAs).endsWith(QStringLiteral("\tCtrl+Shift+S")));
    EXPECT_TRUE(main().itemText(cmd::Exit).contains(QStringLiteral("Ctrl+Q")));
    EXPECT_TRUE(main().itemText(cmd::Stop).endsWith(QStringLiteral("\tSpace")));
    EXPECT_TRUE(main().itemText(cmd::PlayOnce).endsWith(QStringLiteral("\tEnter")));
    // No key names two commands.
    std::set<std::pair<unsigned, int>> keys;
    for (const AccelDef &a : accelerators()) EXPECT_TRUE(keys.insert({a.modifiers, a.key}).second) << a.key;

    Picture *p = newPicture(200, 150, 24, QStringLiteral("a.bmp"));
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(main().triggerAccelerator(ACC_CTRL, Qt::Key_W));
    drainEvents();
    EXPECT_EQ(shell->pictures().count(), 0);
    EXPECT_TRUE(main().triggerAccelerator(ACC_CTRL, Qt::Key_N));
    EXPECT_FALSE(person.calls.empty());  // the New dialog was asked for
    EXPECT_TRUE(main().triggerAccelerator(ACC_CTRL, Qt::Key_Q));
    EXPECT_TRUE(shell->quitRequested());
}

TEST_F(DesktopTest, TheWheelScrollsAndShiftWheelScrollsSideways) {
    Picture *p = newPicture(3000, 3000, 24);
    ASSERT_NE(p, nullptr);
    const int top = p->view().top, left = p->view().left;
    auto wheel = [&](QPoint angle, Qt::KeyboardModifiers mods) {
        QWheelEvent e(QPointF(10, 10), p->canvas()->mapToGlobal(QPointF(10, 10)), QPoint(), angle, Qt::NoButton,
                      mods, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(p->canvas(), &e);
    };
    wheel({0, -120}, Qt::NoModifier);  // one notch down
    EXPECT_EQ(p->view().top, top - PictureCanvas::kWheelStep);
    EXPECT_EQ(p->verticalScrollBar()->value(), PictureCanvas::kWheelStep);
    wheel({0, -240}, Qt::ShiftModifier);  // two notches right
    EXPECT_EQ(p->view().left, left + 2 * PictureCanvas::kWheelStep);
    EXPECT_EQ(p->horizontalScrollBar()->value(), 2 * PictureCanvas::kWheelStep);
    wheel({0, 600}, Qt::NoModifier);  // up past the top stops there
    EXPECT_EQ(p->view().top, p->height());
    wheel({0, -120}, Qt::ControlModifier);  // not a scroll
    EXPECT_EQ(p->view().top, p->height());
}

TEST_F(DesktopTest, CloseBoxesOfTheToolWindowsKeepTheOptionsMenuInStep) {
    EXPECT_EQ(main().itemText(cmd::HideColours), menuText("Hide ~Colours"));
    shell->colourWindow()->close();
    drainEvents();
    EXPECT_FALSE(shell->colourWindowShown());
    EXPECT_EQ(main().itemText(cmd::HideColours), menuText("Show ~Colours"));
    shell->command(cmd::HideColours);  // one choice brings it back
    EXPECT_TRUE(shell->colourWindowShown());
    EXPECT_TRUE(shell->colourWindow()->isVisible());
    EXPECT_EQ(main().itemText(cmd::HideColours), menuText("Hide ~Colours"));

    shell->toolbar()->close();
    drainEvents();
    EXPECT_FALSE(shell->toolbarShown());
    EXPECT_FALSE(shell->quitRequested());
    EXPECT_EQ(main().itemText(cmd::HideToolbar), menuText("Show Tool~bar"));
    shell->command(cmd::HideToolbar);
    EXPECT_TRUE(shell->toolbar()->isVisible());
    EXPECT_EQ(main().itemText(cmd::HideToolbar), menuText("Hide Tool~bar"));
}

TEST_F(DesktopTest, ToolbarButtonsNameTheirTools) {
    const struct { int tool; const char *name; } cases[] = {
        {TOOL_FREEHAND, "Free Hand"}, {TOOL_FLOODFILL, "Flood Fill"}, {TOOL_RECTANGLE, "Rectangle"},
        {TOOL_BEZIER, "Bezier"},      {TOOL_TEXT, "Text Render"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(shell->toolbar()->button(c.tool)->toolTip(), QString::fromLatin1(c.name)) << c.tool;
}

TEST_F(DesktopTest, WorkersBoxesComeOneAfterAnotherOnTheMainWindow) {
    for (const char *text : {"first", "second", "third"})
        QMetaObject::invokeMethod(
            shell.get(), [this, text] { shell->workMessage(BoxKind::Warning, QString::fromLatin1(text)); },
            Qt::QueuedConnection);
    drainEvents();
    ASSERT_EQ(person.boxes.size(), 3u);
    EXPECT_EQ(person.boxes[0].text, QStringLiteral("first"));
    EXPECT_EQ(person.boxes[2].text, QStringLiteral("third"));
}

TEST_F(DesktopTest, CoordinateFieldHoldsFiveDigitsInTheStatusFont) {
    StatusBar &s = *main().statusBar();
    const int room = s.coordinateRight() - 7;
    EXPECT_GE(room, s.fontMetrics().horizontalAdvance(QStringLiteral("X=-32768, Y=-32768")));
}

}  // namespace

namespace {

// The file dialogs offer every format of the library: "All pictures" first,
// then one filter a format, then all files.
TEST(FileDialogFilters, EveryFormatFromTheLibrarysTable) {
    const QStringList reading = fileDialogFilters(false);
    QStringList writing = fileDialogFilters(true);
    ASSERT_GE(reading.size(), 3);
    EXPECT_TRUE(reading.front().startsWith(QStringLiteral("All pictures (*.bmp ")));
    EXPECT_EQ(reading.back(), QStringLiteral("All files (*)"));
    EXPECT_TRUE(reading.contains(QStringLiteral("GIF (*.gif)")));
    EXPECT_TRUE(reading.front().contains(QStringLiteral("*.jpg")));
    int n = 0;
    ASSERT_EQ(qim_query_n_filetypes(&n), QIM_OK);
    EXPECT_EQ(reading.size(), n + 2);  // every format reads
    // JPEG writes 24 bits, so it is offered for saving too; each extension once.
    EXPECT_TRUE(writing.front().contains(QStringLiteral("*.jpg")));
    EXPECT_EQ(writing.front().count(QStringLiteral("*.bmp ")), 1);
    // PNG first, and the others in their order after it.
    QStringList pngFirst = fileDialogFilters(true, QIM_FT_PNG);
    ASSERT_EQ(pngFirst.size(), writing.size());
    EXPECT_EQ(pngFirst.takeFirst(), QStringLiteral("PNG (*.png)"));
    writing.removeAll(QStringLiteral("PNG (*.png)"));
    EXPECT_EQ(pngFirst, writing);
}

TEST_F(DesktopTest, OpenAndSaveAsOfferTheFormats) {
    shell->command(cmd::Open);
    ASSERT_EQ(person.calls.size(), 1u);
    EXPECT_EQ(person.calls[0].file.filters, fileDialogFilters(false));
    Picture *p = newPicture(200, 150, 24, QStringLiteral("a.bmp"));
    ASSERT_NE(p, nullptr);
    shell->command(cmd::SaveAs);
    ASSERT_EQ(person.calls.size(), 2u);
    EXPECT_EQ(person.calls[1].file.filters, fileDialogFilters(true));
    // A name without a folder, in the current folder.
    EXPECT_EQ(person.calls[1].file.start, QDir::current().filePath(QStringLiteral("a.bmp")));
}

TEST_F(DesktopTest, ANewPicturesSaveAsOffersPngFirst) {
    person.dialogAnswers.push_back([](const ModalDialog &) { return true; });  // New: OK at once
    shell->command(cmd::New);
    drainEvents();
    ASSERT_NE(shell->activePicture(), nullptr);
    shell->command(cmd::SaveAs);
    ASSERT_FALSE(person.calls.empty());
    const FileDialogRequest &asked = person.calls.back().file;
    EXPECT_EQ(asked.kind, FileDialogKind::SaveAs);
    ASSERT_FALSE(asked.filters.isEmpty());
    EXPECT_EQ(asked.filters.front(), QStringLiteral("PNG (*.png)"));
    EXPECT_EQ(asked.start, QDir::current().filePath(QStringLiteral("picture.png")));
}

}  // namespace
