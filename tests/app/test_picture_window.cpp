// Picture windows: sizes and limits, the view arithmetic of resizing and
// scrolling, painting, titles, mouse routing and the context menu.
#include "support/app_support.h"

#include "support/lib_image.h"
#include "support/tool_harness.h"
#include "animation/frameops.h"
#include "palette/colourwindow.h"
#include "pictures/loadsave.h"
#include "pictures/view.h"
#include "resources/commands.h"
#include "resources/menus.h"
#include "shell/mainwindow.h"
#include "shell/statusbar.h"
#include "shell/toolbar.h"

#include <QAbstractButton>
#include <QAction>
#include <QMdiArea>
#include <QMenu>
#include <QScrollBar>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QWindow>

#include <cstring>
#include <functional>
#include <map>

using namespace vendrel;
using vendrel::test::drainEvents;
using vendrel::test::waitUntil;

namespace {

class PictureWindowTest : public vendrel::test::ProgramTest {
protected:
    // The base fixture has to be set up before start(), which gives the tests a running program
    // with a main window and an empty list of pictures.
    void SetUp() override {
        ProgramTest::SetUp();
        start();
    }
    // The canvas is the part of the window that shows the picture. It is smaller than p->window(),
    // whose size also counts the frame and the scroll bars.
    QSize clientSize(const Picture &p) const { return p.canvas()->size(); }
};

TEST_F(PictureWindowTest, SmallPictureOpensWithExactClientAndCannotGrow) {
    // The main window is made large enough that the 128 x 128 picture is limited by its own size
    // and not by the room around it.
    main().resize(1000, 800);
    drainEvents();
    Picture *p = newPicture(128, 128, 24);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(clientSize(*p), QSize(128, 128));
    EXPECT_EQ(p->view().width, 128);
    EXPECT_EQ(p->view().height, 128);
    p->window()->resize(p->window()->size() + QSize(50, 50));
    drainEvents();
    EXPECT_EQ(clientSize(*p), QSize(128, 128));
    // The view's maximum width and height are those of the whole window, frame included, so they
    // are compared with the window's size and not with the client's.
    EXPECT_EQ(p->window()->size(), QSize(p->view().maxWidth, p->view().maxHeight));
}

TEST_F(PictureWindowTest, MinimizedPictureWindowIsNotHeldAtItsMinimumTrackSize) {
    Picture *p = newPicture(400, 400, 24);
    p->window()->showMinimized();
    drainEvents();
    EXPECT_TRUE(p->window()->isMinimized());
    // The minimum size must be lifted while the window is minimised, or the window could not
    // shrink to its title. Restoring it must put the limit back, which is checked after
    // showNormal().
    EXPECT_LT(p->window()->height(), p->view().minHeight);
    p->window()->showNormal();
    drainEvents();
    EXPECT_EQ(p->window()->minimumSize(), QSize(p->view().minWidth, p->view().minHeight));
    EXPECT_GE(p->window()->height(), p->view().minHeight);
}

TEST_F(PictureWindowTest, LargePictureFillsTheMainClientAndShowsItsTopLeftCorner) {
    // Without the Colours window, which stands inside the main client on a
    // screen this small and is given way to.
    shell->command(cmd::HideColours);
    drainEvents();
    Picture *p = newPicture(1000, 900, 24);
    ASSERT_NE(p, nullptr);
    // The window keeps 5 pels clear on each side of the main client: its size is 10 less both ways
    // and its position is (5, 5).
    const QSize room = shell->mdiArea()->viewport()->size() - QSize(10, 10);
    EXPECT_EQ(p->window()->size(), room);
    EXPECT_EQ(clientSize(*p), QSize(p->view().width, p->view().height));
    EXPECT_LT(p->view().width, 1000);
    EXPECT_EQ(p->view().left, 0);
    EXPECT_EQ(p->view().right, p->view().width);
    // Picture rows count upwards, so the top of a 900-row picture is 900 and the bottom is 900
    // minus the view's height. The vertical scroll bar counts the other way: value 0 is the top of
    // the picture.
    EXPECT_EQ(p->view().top, 900);
    EXPECT_EQ(p->view().bottom, 900 - p->view().height);
    EXPECT_EQ(p->verticalScrollBar()->value(), 0);
    // The bar's range is what the view can't show at once, so at the maximum the view's last row
    // is the picture's last row.
    EXPECT_EQ(p->verticalScrollBar()->maximum(), 900 - p->view().height);
    EXPECT_EQ(p->horizontalScrollBar()->maximum(), 1000 - p->view().width);
    EXPECT_EQ(p->window()->minimumSize(), QSize(p->view().minWidth, p->view().minHeight));
    EXPECT_EQ(p->window()->maximumSize(), QSize(p->view().maxWidth, p->view().maxHeight));
    EXPECT_EQ(p->window()->pos(), QPoint(5, 5));
    // Made as small as allowed, the client is 128 x 128.
    p->window()->resize(10, 10);
    drainEvents();
    EXPECT_EQ(clientSize(*p), QSize(128, 128));
}

// A file smaller than the minimum side keeps its own size (so Save writes it
// back as it was) in a window of at least 128 x 128 that shows it from its
// top-left corner on the window colour.
TEST_F(PictureWindowTest, SmallFileKeepsItsSizeInAWindowOfTheMinimumSide) {
    NewPicture np;
    np.width = 13;
    np.height = 5;
    np.depth = 1;
    np.fileName = QStringLiteral("tiny.xbm");
    // The bitmap is handed over ready made, as a loader would do, so the window must take it as it
    // is and not make one of the minimum size.
    np.bitmap = platform::Bitmap::create(13, 5, 1);
    np.bitmap->setColourTable({0xFF0000, 0xFFFF00});
    // At one bit a pel, bytes of 0xFF set each pel to entry 1, yellow. Red, entry 0, would show up
    // if the bits or the colour table were read the wrong way round.
    std::memset(np.bitmap->bits(), 0xFF, np.bitmap->byteCount());
    np.palette[0] = {255, 0, 0};
    np.palette[1] = {255, 255, 0};
    Picture *p = shell->createPictureWindow(np);
    ASSERT_NE(p, nullptr);
    drainEvents();
    EXPECT_EQ(p->width(), 13);
    EXPECT_EQ(p->height(), 5);
    EXPECT_EQ(p->currentBitmap()->width(), 13);
    EXPECT_EQ(p->currentBitmap()->height(), 5);
    EXPECT_EQ(p->palette(), (std::vector<uint32_t>{0xFF0000, 0xFFFF00}));
    EXPECT_EQ(clientSize(*p), QSize(128, 128));
    EXPECT_EQ(p->view().left, 0);
    EXPECT_EQ(p->view().top, 5);
    // The view is taller than the picture and keeps the picture's top at its own, so bottom is
    // negative: 5 - 128 = -123. Code that uses the view's bottom as a row of the bitmap has to
    // allow for this.
    EXPECT_EQ(p->view().bottom, 5 - 128);
    const QImage shown = p->canvas()->grab().toImage();
    EXPECT_EQ(shown.pixel(0, 0) & 0xFFFFFF, 0xFFFF00u);
    EXPECT_EQ(shown.pixel(12, 4) & 0xFFFFFF, 0xFFFF00u);
    const QRgb window = p->canvas()->palette().color(QPalette::Window).rgb() & 0xFFFFFF;
    // Column 13 and row 5 are the first ones beyond the 13 x 5 picture, so they must show the
    // window's colour and not stray pels.
    EXPECT_EQ(shown.pixel(13, 0) & 0xFFFFFF, window);
    EXPECT_EQ(shown.pixel(0, 5) & 0xFFFFFF, window);
    // A click on the top-left pel reaches the picture's top-left pel.
    EXPECT_EQ(p->canvas()->toClient(QPoint(0, 0)).y() + p->view().bottom, 4);
}

// Maximised, a window is larger than its picture whatever its track limits
// say; restored, it must show the picture from the same corner as before.
TEST_F(PictureWindowTest, MaximiseAndRestoreKeepTheViewOnThePicture) {
    main().resize(900, 700);
    drainEvents();
    // The first picture is smaller than the main client and the second larger, so maximising gives
    // the one blank space beside the picture and the other more of its pels.
    for (QSize size : {QSize(200, 150), QSize(1500, 1200)}) {
        SCOPED_TRACE(size.width());
        Picture *p = newPicture(size.width(), size.height(), 24);
        ASSERT_NE(p, nullptr);
        // One green pel in the top-left corner marks the place that must stay in the client's
        // corner. Writing to the bitmap does not show on the canvas by itself, hence the refresh
        // after it.
        p->currentBitmap()->setPel(0, size.height() - 1, 0x00FF00);  // the top-left pel
        p->canvas()->refresh();
        drainEvents();
        const QSize before = clientSize(*p);
        p->window()->showMaximized();
        drainEvents();
        ASSERT_TRUE(p->window()->isMaximized());
        // While the window is maximised the view may not start above or left of the picture. The
        // height check after it still requires the view to span the whole client.
        EXPECT_LE(p->view().top, p->height());
        EXPECT_GE(p->view().left, 0);
        EXPECT_EQ(p->view().top - p->view().bottom, clientSize(*p).height());
        p->window()->showNormal();
        drainEvents();
        EXPECT_EQ(clientSize(*p), before);
        EXPECT_EQ(p->view().top, p->height());
        EXPECT_EQ(p->view().left, 0);
        EXPECT_EQ(p->view().bottom, p->height() - before.height());
        EXPECT_EQ(p->view().right, before.width());
        EXPECT_EQ(p->canvas()->grab().toImage().pixel(0, 0) & 0xFFFFFF, 0x00FF00u);
        // The window is deleted before the next size, so that the next picture opens alone in the
        // main client.
        delete p->window();
        drainEvents();
    }
}

// Maximised, a window fills the picture area whatever its picture's size:
// the picture from the top-left corner, beyond it the main client's colour
// (no band of the window's), a scroll bar only where the picture does not
// fit, and one pair of brackets in the main window's title.  Restored, it
// is the window it was.
TEST_F(PictureWindowTest, AMaximisedWindowFillsTheAreaFromThePicturesTopLeft) {
    main().resize(900, 700);
    drainEvents();
    const struct {
        QSize size;
        bool horizontal, vertical;
    } cases[] = {
        {{200, 150}, false, false},
        {{3000, 100}, true, false},
        {{100, 3000}, false, true},
        {{3000, 2000}, true, true},
    };
    const QRgb clientColour = shell->mdiArea()->background().color().rgb() & 0xFFFFFF;
    // The two colours must differ, or the checks beside the picture could not tell the main
    // client's colour from a band in the window's own.
    ASSERT_NE(clientColour, main().palette().color(QPalette::Window).rgb() & 0xFFFFFF);
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.size.width() << "x" << c.size.height());
        Picture *p = newPicture(c.size.width(), c.size.height(), 24, QStringLiteral("max.bmp"));
        ASSERT_NE(p, nullptr);
        p->currentBitmap()->setPel(0, c.size.height() - 1, 0x00FF00);  // the top-left pel
        p->canvas()->refresh();
        drainEvents();
        // Taken before maximising and compared after restoring, since the maximised state lifts
        // the size limits and hides scroll bars, all of which has to be undone.
        const QSize normalSize = p->window()->size();
        p->window()->showMaximized();
        drainEvents();
        ASSERT_TRUE(p->window()->isMaximized());
        EXPECT_EQ(p->window()->geometry(), shell->mdiArea()->viewport()->rect());
        EXPECT_EQ(p->horizontalScrollBar()->isVisible(), c.horizontal);
        EXPECT_EQ(p->verticalScrollBar()->isVisible(), c.vertical);
        const QImage shown = p->canvas()->grab().toImage();
        EXPECT_EQ(shown.pixel(0, 0) & 0xFFFFFF, 0x00FF00u);
        // Beyond a picture smaller than the client, past its edge line.
        if (!c.horizontal) {
            // Three pels past the picture's last column skip the line drawn along its edge. The
            // check is made only where the picture ends inside the client, that is where no
            // horizontal bar is needed.
            EXPECT_EQ(shown.pixel(c.size.width() + 3, 5) & 0xFFFFFF, clientColour);
        }
        if (!c.vertical) {
            EXPECT_EQ(shown.pixel(5, c.size.height() + 3) & 0xFFFFFF, clientColour);
        }
        // The canvas takes the room the hidden bars leave.
        EXPECT_EQ(p->canvas()->width() + (c.vertical ? p->verticalScrollBar()->width() : 0), p->window()->widget()->width());
        // [*] is the place where Qt puts the mark of a modified window; it does not show as text.
        // The frame count in front is dropped while maximised, so that the main window's title
        // does not end up with two pairs of brackets.
        EXPECT_EQ(p->window()->windowTitle(), QStringLiteral("max.bmp[*]"));
        EXPECT_EQ(main().windowHandle()->title(), QStringLiteral("Vendrel v0.3 BETA - [max.bmp]"));

        p->window()->showNormal();
        drainEvents();
        EXPECT_EQ(p->window()->size(), normalSize);
        EXPECT_EQ(p->window()->maximumSize(), QSize(p->view().maxWidth, p->view().maxHeight));
        EXPECT_TRUE(p->horizontalScrollBar()->isVisible());
        EXPECT_TRUE(p->verticalScrollBar()->isVisible());
        EXPECT_EQ(p->window()->windowTitle(), QStringLiteral("[1/1] max.bmp[*]"));
        EXPECT_EQ(main().windowHandle()->title(), QStringLiteral("Vendrel v0.3 BETA"));
        delete p->window();
        drainEvents();
    }
}

TEST_F(PictureWindowTest, FrameRecordAndTitle) {
    Picture *p = newPicture(128, 128, 8, QStringLiteral("a.bmp"));
    ASSERT_NE(p->frames().head(), nullptr);
    EXPECT_EQ(p->frames().count(), 1);
    EXPECT_EQ(p->frames().currentNumber(), 1);
    EXPECT_EQ(p->frames().head()->number, 1);
    // The current bitmap is the first frame's own and not a copy, so what is drawn on the picture
    // is in the frame without a step to store it.
    EXPECT_EQ(p->frames().head()->bitmap.get(), p->currentBitmap());
    EXPECT_EQ(p->frames().head()->next, nullptr);
    EXPECT_EQ(p->playMode(), 0);
    EXPECT_EQ(p->drawingColour(), 0);
    EXPECT_EQ(p->window()->windowTitle(), QStringLiteral("[1/1] a.bmp[*]"));
    // The name has 1 + 100 + 4 = 105 characters, more than the title has room for even without the
    // six of "[1/1] " before it.
    const QString longName = QStringLiteral("/") + QString(100, QLatin1Char('n')) + QStringLiteral(".bmp");
    Picture *q = newPicture(128, 128, 8, longName);
    // The title field's 79 characters, then the place of the changed mark.
    EXPECT_EQ(q->window()->windowTitle().size(), 79 + 3);
    EXPECT_TRUE(q->window()->windowTitle().startsWith(QStringLiteral("[1/1] /nnn")));
    EXPECT_EQ(q->fileName(), longName);  // cut only for display
}

TEST_F(PictureWindowTest, FirstFrameThatCannotBeAllocatedFailsTheWindow) {
    // Makes one allocation fail, the next one, so it has to stand directly before the window it is
    // meant for.
    failNextFrameAllocation();
    NewPicture np;
    np.width = np.height = 200;
    np.depth = 24;
    np.fileName = QStringLiteral("x.bmp");
    EXPECT_EQ(shell->createPictureWindow(np), nullptr);
    drainEvents();
    ASSERT_EQ(person.boxes.size(), 1u);
    EXPECT_EQ(person.boxes[0].title, QStringLiteral("Error Notification"));
    EXPECT_EQ(person.boxes[0].text, QStringLiteral("malloc() failed to allocate\nANIMFRAME structure"));
    // A window that fails part way must leave nothing behind: no picture in the list, no empty
    // subwindow, and the Tools menu still disabled as when no picture is open.
    EXPECT_EQ(shell->pictures().count(), 0);
    EXPECT_TRUE(shell->mdiArea()->subWindowList().isEmpty());
    EXPECT_FALSE(main().itemEnabled(cmd::ToolsMenu));
}

TEST_F(PictureWindowTest, ANewPictureIsWhitePaperWithBlackInkAtEverySizeAndDepth) {
    struct Case {
        int width, height, depth;
        uint32_t paper;
        int32_t ink;
    };
    // Palette pictures: the entries of white and black.
    const Case cases[] = {{1, 1, 24, 0xFFFFFF, 0}, {32, 32, 4, 7, 0}, {300, 20, 8, 7, 0}, {129, 1, 24, 0xFFFFFF, 0}};
    for (const Case &c : cases) {
        Picture *p = newPicture(c.width, c.height, c.depth);
        ASSERT_NE(p, nullptr) << c.width << " x " << c.height;
        EXPECT_EQ(p->width(), c.width);
        EXPECT_EQ(p->height(), c.height);
        // Each pel is compared, as odd sizes such as 129 x 1 are where row padding can lead to a
        // fill that misses some.
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) ASSERT_EQ(p->currentBitmap()->pel(x, y), c.paper) << x << "," << y;
        EXPECT_EQ(p->drawingColour(), c.ink);
        EXPECT_EQ(p->currentBitmap()->colourOf(uint32_t(p->drawingColour())), 0x000000u);
        EXPECT_EQ(p->currentBitmap()->colourOf(c.paper), 0xFFFFFFu);
    }
    EXPECT_TRUE(person.boxes.empty());
}

TEST_F(PictureWindowTest, ANewPicturePastTheMemoryBudgetIsRefusedWithABox) {
    // The budget holds for the whole program, so the old value is kept and put back before the
    // first check that could end the test early. Otherwise the tests that follow would run with 1
    // MB.
    const int64_t kept = memoryBudget();
    setMemoryBudget(int64_t(1) << 20);
    // 1024 x 1024 at one byte a pel is 1048576 bytes, exactly the budget, and is allowed. One more
    // row makes 1049600 and is refused, so the limit itself still counts as fitting.
    Picture *p = newPicture(1024, 1024, 8);  // 1 MB: just fits
    EXPECT_NE(p, nullptr);
    EXPECT_EQ(newPicture(1024, 1025, 8), nullptr);
    setMemoryBudget(kept);
    ASSERT_EQ(person.boxes.size(), 1u);
    EXPECT_EQ(person.boxes[0].kind, BoxKind::Warning);
    EXPECT_EQ(person.boxes[0].text, QStringLiteral("Can't create a picture of 1024 x 1025 at 8 bits: it needs 1049600 "
                                                   "bytes, more than the memory budget of 1048576 bytes"));
    EXPECT_EQ(shell->pictures().count(), 1);
}

// Through the window as a user draws: a press, a drag and a release make a
// rectangle (with Shift a square); Ctrl+click with it picks the colour of
// the pel under the pointer and the Colours window shows it.
TEST_F(PictureWindowTest, ADragDrawsAndCtrlClickPicksAColour) {
    Picture *p = newPicture(200, 150, 24);
    ASSERT_NE(p, nullptr);
    // The helper that turns picture pels into widget points adds no view offset, so it is right
    // only while the view starts at (0, 0). These two lines make sure of that before it is used.
    ASSERT_EQ(p->view().left, 0);
    ASSERT_EQ(p->view().bottom, 0);
    shell->command(cmd::Rectangle);
    shell->command(cmd::Filled);
    QWidget *canvas = p->canvas();
    const int h = canvas->height();
    // Widget point of picture pel (x, y).
    auto at = [h](int x, int y) { return QPoint(x, h - 1 - y); };
    p->selectColour(0xFF0000);
    QTest::mousePress(canvas, Qt::LeftButton, {}, at(10, 10));
    QTest::mouseMove(canvas, at(20, 15));
    // The release point counts as the corner, not the last move: the rectangle covers (10, 10) to
    // (30, 20) with both corners included, so column 31 and row 21 stay white.
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, at(30, 20));
    drainEvents();
    EXPECT_FALSE(shell->tools().operationInProgress);
    const platform::Bitmap &b = *p->currentBitmap();
    EXPECT_EQ(b.pel(10, 10), 0xFF0000u);
    EXPECT_EQ(b.pel(30, 20), 0xFF0000u);
    EXPECT_EQ(b.pel(31, 20), 0xFFFFFFu);
    EXPECT_EQ(b.pel(30, 21), 0xFFFFFFu);

    p->selectColour(0x0000FF);
    QTest::mousePress(canvas, Qt::LeftButton, Qt::ShiftModifier, at(50, 50));
    QTest::mouseMove(canvas, at(60, 55));
    // The drag is 20 pels across and 5 up. With Shift the longer side is used for both, so the
    // square from (50, 50) ends at (70, 70) and row 71 is still paper.
    QTest::mouseRelease(canvas, Qt::LeftButton, Qt::ShiftModifier, at(70, 55));
    drainEvents();
    EXPECT_EQ(b.pel(70, 70), 0x0000FFu) << "a square";
    EXPECT_EQ(b.pel(70, 71), 0xFFFFFFu);

    // Ctrl+click on the red rectangle: red is the drawing colour, the tool
    // stays the rectangle and nothing is drawn.
    shell->setColourWindowShown(true);
    QTest::mouseClick(canvas, Qt::LeftButton, Qt::ControlModifier, at(15, 12));
    drainEvents();
    EXPECT_EQ(p->drawingColour(), 0xFF0000);
    // Ctrl lends the picker for one click only, so the tool in use must still be the rectangle.
    // That is different from choosing the picker from the menu, after which it stays.
    EXPECT_EQ(shell->tools().currentTool, TOOL_RECTANGLE);
    EXPECT_FALSE(shell->tools().operationInProgress);
    // The grabbed image counts rows from above and the window's layout counts them from below,
    // hence kClientHeight - 1 - 270 for the layout's row 270.
    EXPECT_EQ(shell->colourWindow()->grab().toImage().pixel(40, ColourWindow::kClientHeight - 1 - 270) & 0xFFFFFF,
              0xFF0000u) << "the sample box";
    // And the picker chosen from the Tools menu.
    shell->command(cmd::Picker);
    EXPECT_EQ(shell->tools().currentTool, TOOL_PICKER);
    QTest::mouseClick(canvas, Qt::LeftButton, {}, at(60, 60));
    drainEvents();
    EXPECT_EQ(p->drawingColour(), 0x0000FF);
}

// The colour picker as a user reaches it: its button on the toolbar and its
// item in the Tools menu each make it the tool, and a click on the picture
// then takes the colour of the pel under the pointer.
TEST_F(PictureWindowTest, ThePickerIsReachedFromTheToolbarAndTheToolsMenu) {
    Picture *p = newPicture(200, 150, 24);
    ASSERT_NE(p, nullptr);
    QWidget *canvas = p->canvas();
    const int h = canvas->height();
    auto at = [h](int x, int y) { return QPoint(x, h - 1 - y); };
    QMenu *toolsMenu = main().submenu(cmd::ToolsMenu);
    ASSERT_NE(toolsMenu, nullptr);
    QAction *item = main().item(cmd::Picker);
    ASSERT_NE(item, nullptr);
    // An item that exists but is missing from the menu could still be triggered by the test,
    // though no user could reach it. So its place in the menu is checked as well.
    ASSERT_TRUE(toolsMenu->actions().contains(item));
    QAbstractButton *button = shell->toolbar()->button(TOOL_PICKER);
    ASSERT_NE(button, nullptr);
    // Each way has its own pel and its own colour, so the second pass can't succeed on a colour
    // left over from the first.
    const struct {
        const char *way;
        std::function<void()> choose;
        QPoint pel;
        uint32_t colour;
    } ways[] = {
        {"toolbar button", [&] { QTest::mouseClick(button, Qt::LeftButton); }, {40, 30}, 0x2468ACu},
        {"Tools menu item", [&] { item->trigger(); }, {120, 90}, 0x13579Bu},
    };
    for (const auto &w : ways) {
        SCOPED_TRACE(w.way);
        // Going back to the line tool first makes sure that it is this pass's button or item that
        // selects the picker.
        shell->command(cmd::Line);
        ASSERT_EQ(shell->tools().currentTool, TOOL_LINE);
        p->currentBitmap()->setPel(w.pel.x(), w.pel.y(), w.colour);
        // Sets the drawing colour to black, so that the colour found after the click must have
        // come from the click.
        p->selectColour(0);
        w.choose();
        drainEvents();
        EXPECT_EQ(shell->tools().currentTool, TOOL_PICKER);
        EXPECT_EQ(shell->statusBar()->status(), QStringLiteral("Pick a colour from the picture"));
        QTest::mouseClick(canvas, Qt::LeftButton, {}, at(w.pel.x(), w.pel.y()));
        drainEvents();
        EXPECT_EQ(p->drawingColour(), int32_t(w.colour));
        // The neighbouring pel is still paper, so the click took a colour and drew nothing with
        // it.
        EXPECT_EQ(p->currentBitmap()->pel(w.pel.x() + 1, w.pel.y()), 0xFFFFFFu) << "nothing drawn";
        EXPECT_EQ(shell->tools().currentTool, TOOL_PICKER);
    }
}

// The pointer over a picture: a cross for the figure tools, the bucket for
// the flood fill and the dropper for the picker, each with its hot spot.
TEST_F(PictureWindowTest, ThePointerIsTheCurrentToolsShape) {
    Picture *p = newPicture(200, 150, 24);
    ASSERT_NE(p, nullptr);
    const struct {
        int command;
        Qt::CursorShape shape;
        QPoint hotSpot;
    } cases[] = {
        {cmd::Line, Qt::CrossCursor, {}},        {cmd::FloodFill, Qt::BitmapCursor, {18, 20}},
        {cmd::Rectangle, Qt::CrossCursor, {}},   {cmd::Picker, Qt::BitmapCursor, {4, 20}},
        {cmd::FreeHand, Qt::CrossCursor, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.command);
        shell->command(c.command);
        // Two different points are used, so that at least one of them is a real move even if the
        // pointer already stood at the other.
        QTest::mouseMove(p->canvas(), QPoint(40, 40));
        QTest::mouseMove(p->canvas(), QPoint(41, 40));
        drainEvents();
        const QCursor pointer = p->canvas()->cursor();
        EXPECT_EQ(pointer.shape(), c.shape);
        // A hot spot and a pixmap belong to a bitmap cursor; the cross is one of the system's own
        // shapes, so for it the shape is all there is to compare.
        if (c.shape == Qt::BitmapCursor) {
            EXPECT_FALSE(pointer.pixmap().isNull());
            EXPECT_EQ(pointer.hotSpot(), c.hotSpot);
        }
    }
}

// Files dragged from the desktop and dropped on the main window open; a
// drag of anything but local files is not taken.
TEST_F(PictureWindowTest, FilesDroppedOnTheMainWindowOpen) {
    QTemporaryDir dir;
    test::LibImage img;
    img.ih.width = 5;
    img.ih.height = 4;
    img.ih.depth = 24;
    // Four rows of stride() bytes each, the stride being the row length in memory with any
    // padding, so the buffer suits the 5 x 4 image given in the header fields.
    img.data.assign(img.stride() * 4, 0x7F);
    const QString a = dir.filePath(QStringLiteral("a.bmp")), b = dir.filePath(QStringLiteral("b.bmp"));
    ASSERT_EQ(test::writeWithLibrary(a, img), QIM_OK);
    ASSERT_EQ(test::writeWithLibrary(b, img), QIM_OK);

    QMimeData text;
    text.setText(QStringLiteral("not a file"));
    // Qt asks at the moment the drag enters whether the window will take it. Text alone must be
    // turned down here, as no drop follows a refused entry.
    QDragEnterEvent refused(QPoint(50, 50), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&main(), &refused);
    EXPECT_FALSE(refused.isAccepted());

    QMimeData files;
    // Two local files and one web address in the same drag: the drag is still taken, but just the
    // two files may open, and the address must neither open nor bring up a box.
    files.setUrls({QUrl::fromLocalFile(a), QUrl::fromLocalFile(b), QUrl(QStringLiteral("https://example.invalid/c.bmp"))});
    QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&main(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(50, 50), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&main(), &drop);
    EXPECT_TRUE(drop.isAccepted());
    // The drop only starts the loading, and the pictures appear later, so the test has to wait for
    // both before it looks at the list.
    ASSERT_TRUE(waitForPictures(2));
    drainEvents();
    QStringList opened;
    for (Picture *p = shell->pictures().head(); p; p = p->next()) opened << p->fileName();
    // The names are sorted because the files may finish loading in any order. Only the set of
    // opened files is checked.
    opened.sort();
    EXPECT_EQ(opened, (QStringList{a, b}));
    EXPECT_EQ(shell->pictures().head()->width(), 5);
    EXPECT_TRUE(person.boxes.empty());
}

TEST_F(PictureWindowTest, LoadedPictureWithoutAWindowBeepsAndSaysSo) {
    auto np = std::make_unique<NewPicture>();
    np->width = 10;
    np->height = 10;
    // This failure brings no message of its own, so pictureLoaded() has to speak up with its beeps
    // and one general box, owned by the main window.
    np->depth = 3;  // no bitmap of this depth can be made
    shell->pictureLoaded(std::move(np));
    drainEvents();
    EXPECT_EQ(beeps, (std::vector<std::pair<int, int>>{{500, 500}, {100, 100}}));
    ASSERT_EQ(person.boxes.size(), 1u);
    EXPECT_EQ(person.boxes[0].kind, BoxKind::Plain);
    EXPECT_EQ(person.boxes[0].title, QStringLiteral("Info"));
    EXPECT_EQ(person.boxes[0].text, QStringLiteral("failed to open new window"));
    EXPECT_EQ(person.boxes[0].owner, &main());

    // A window that says why it was not made gets no second box.
    person.boxes.clear();
    // This picture is good, and only its frame record fails. The window itself reports that, so
    // pictureLoaded() must not add "failed to open new window" on top of it.
    auto told = std::make_unique<NewPicture>();
    told->width = told->height = 10;
    told->depth = 24;
    told->fileName = QStringLiteral("told.bmp");
    told->bitmap = platform::Bitmap::create(10, 10, 24);
    failNextFrameAllocation();
    shell->pictureLoaded(std::move(told));
    drainEvents();
    ASSERT_EQ(person.boxes.size(), 1u);
    EXPECT_EQ(person.boxes[0].text, QStringLiteral("malloc() failed to allocate\nANIMFRAME structure"));
    EXPECT_EQ(shell->pictures().count(), 0);
}

// ---- view arithmetic ------------------------------------------------------------

struct View {
    // Left and bottom are the first column and row shown; right and top are one past the last, so
    // right - left is the view's width and top - bottom its height. Rows count upwards in the
    // picture.
    int left, right, bottom, top;
};

// Makes a picture with a size and a view but no window and no bitmap, since the scrolling and
// resizing functions need no more than these numbers. The caller owns it and has to keep it while
// the reference is in use.
std::unique_ptr<Picture> viewOf(int width, int height, int viewWidth, int viewHeight, View v) {
    auto owned = std::make_unique<Picture>();
    Picture &p = *owned;
    p.setFormat(width, height, 0);
    p.view().width = viewWidth;
    p.view().height = viewHeight;
    p.view().left = v.left;
    p.view().right = v.right;
    p.view().bottom = v.bottom;
    p.view().top = v.top;
    return owned;
}

void expectView(const Picture &p, View v) {
    EXPECT_EQ(p.view().left, v.left);
    EXPECT_EQ(p.view().right, v.right);
    EXPECT_EQ(p.view().bottom, v.bottom);
    EXPECT_EQ(p.view().top, v.top);
}

TEST(ViewArithmetic, ScrollCommands) {
    // A 500 x 1000 picture in a 200 x 300 client: steps of 50 and 100.
    struct Case {
        // A page is a tenth of the picture's side in these cases: 50 of 500 columns, 100 of 1000
        // rows. A step that would pass the edge is shortened to end there, and the view keeps its
        // size: {50, 350} paged down becomes {0, 300}, not {-50, 250}.
        const char *name;
        bool vertical;
        ScrollCommand cmd;
        // Used by Track alone. Vertically it counts down from the top: 250 puts the view's top at
        // 1000 - 250 = 750 and its bottom at 450. Horizontally it is the new left edge, held at
        // 500 - 200 = 300 when 450 is asked for.
        int position;
        View before, after;
    } cases[] = {
        {"page down", true, ScrollCommand::PageForward, 0, {0, 200, 700, 1000}, {0, 200, 600, 900}},
        {"page down stops at the bottom", true, ScrollCommand::PageForward, 0, {0, 200, 50, 350}, {0, 200, 0, 300}},
        {"page up", true, ScrollCommand::PageBack, 0, {0, 200, 100, 400}, {0, 200, 200, 500}},
        {"page up stops at the top", true, ScrollCommand::PageBack, 0, {0, 200, 650, 950}, {0, 200, 700, 1000}},
        {"line up", true, ScrollCommand::LineBack, 0, {0, 200, 100, 400}, {0, 200, 101, 401}},
        {"line up at the top", true, ScrollCommand::LineBack, 0, {0, 200, 700, 1000}, {0, 200, 700, 1000}},
        {"line down", true, ScrollCommand::LineForward, 0, {0, 200, 100, 400}, {0, 200, 99, 399}},
        {"line down at the bottom", true, ScrollCommand::LineForward, 0, {0, 200, 0, 300}, {0, 200, 0, 300}},
        {"vertical track", true, ScrollCommand::Track, 250, {0, 200, 700, 1000}, {0, 200, 450, 750}},
        {"page right", false, ScrollCommand::PageForward, 0, {0, 200, 0, 300}, {50, 250, 0, 300}},
        {"page right stops at the edge", false, ScrollCommand::PageForward, 0, {280, 480, 0, 300}, {300, 500, 0, 300}},
        {"page left", false, ScrollCommand::PageBack, 0, {120, 320, 0, 300}, {70, 270, 0, 300}},
        {"page left stops at 0", false, ScrollCommand::PageBack, 0, {30, 230, 0, 300}, {0, 200, 0, 300}},
        {"line left", false, ScrollCommand::LineBack, 0, {10, 210, 0, 300}, {9, 209, 0, 300}},
        {"line left at 0", false, ScrollCommand::LineBack, 0, {0, 200, 0, 300}, {0, 200, 0, 300}},
        {"line right", false, ScrollCommand::LineForward, 0, {10, 210, 0, 300}, {11, 211, 0, 300}},
        {"line right at the edge", false, ScrollCommand::LineForward, 0, {300, 500, 0, 300}, {300, 500, 0, 300}},
        {"horizontal track", false, ScrollCommand::Track, 123, {0, 200, 0, 300}, {123, 323, 0, 300}},
        {"track beyond the end stops there", false, ScrollCommand::Track, 450, {0, 200, 0, 300}, {300, 500, 0, 300}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto owned = viewOf(500, 1000, 200, 300, c.before);
        Picture &p = *owned;
        if (c.vertical) scrollVertical(p, c.cmd, c.position);
        else scrollHorizontal(p, c.cmd, c.position);
        expectView(p, c.after);
    }
}

// A bar for each direction the content does not fit in, the room the other
// bar takes counted.
TEST(ViewArithmetic, ScrollBarsOnlyWhereTheContentDoesNotFit) {
    // Each bar takes 10 of the 100 pels from the other direction, so one bar can make the second
    // necessary. A content of 150 x 95 needs the horizontal bar, which leaves 90 rows, and 95 no
    // longer fit; with 150 x 90 they just do.
    const QSize room(100, 100), bars(10, 10);
    const struct {
        QSize content;
        bool horizontal, vertical;
    } cases[] = {
        {{90, 90}, false, false},
        {{100, 100}, false, false},  // exactly the room
        {{150, 50}, true, false},
        {{50, 150}, false, true},
        {{150, 95}, true, true},  // the horizontal bar leaves 90 rows
        {{95, 150}, true, true},  // the vertical bar leaves 90 columns
        {{150, 90}, true, false},
        {{200, 200}, true, true},
    };
    for (const auto &c : cases) {
        const ScrollBarsNeeded need = scrollBarsNeeded(room, c.content, bars);
        EXPECT_EQ(need.horizontal, c.horizontal) << c.content.width() << "x" << c.content.height();
        EXPECT_EQ(need.vertical, c.vertical) << c.content.width() << "x" << c.content.height();
    }
}

TEST(ViewArithmetic, ResizeKeepsTheTopAndLeftEdges) {
    struct Case {
        const char *name;
        // Resizing keeps the top edge and moves the bottom: {500, 800} made 200 high is {600,
        // 800}. If that would go below row 0, the view slides up as far as the picture allows: 400
        // rows under a top of 300 become {0, 400}.
        int w, h;
        View before, after;
    } cases[] = {
        {"smaller", 150, 200, {100, 300, 500, 800}, {100, 250, 600, 800}},
        {"taller than the rows below the top", 200, 400, {0, 200, 100, 300}, {0, 200, 0, 400}},
        {"wider than the columns right of the left edge", 300, 300, {400, 500, 0, 300}, {200, 500, 0, 300}},
        // A client larger than the picture (maximised) shows its top-left corner.
        {"taller than the picture", 200, 1300, {0, 200, 100, 300}, {0, 200, 1000 - 1300, 1000}},
        {"wider than the picture", 700, 300, {100, 300, 0, 300}, {0, 700, 0, 300}},
        {"larger both ways", 800, 1200, {250, 450, 500, 800}, {0, 800, -200, 1000}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto owned = viewOf(500, 1000, c.before.right - c.before.left, c.before.top - c.before.bottom, c.before);
        Picture &p = *owned;
        resizeView(p, c.w, c.h);
        expectView(p, c.after);
        // The stored width and height have to follow the edges, because scrolling uses them to
        // work out the limits. Edges that were right beside an old size would go wrong at the next
        // scroll.
        EXPECT_EQ(p.view().right - p.view().left, p.view().width);
        EXPECT_EQ(p.view().top - p.view().bottom, p.view().height);
    }
}

// In a client taller and wider than the picture, no scroll command moves
// the picture away from the top-left corner.
TEST(ViewArithmetic, ScrollingALargerClientKeepsTheTopLeftCorner) {
    for (ScrollCommand cmd : {ScrollCommand::LineBack, ScrollCommand::LineForward, ScrollCommand::PageBack,
                              ScrollCommand::PageForward, ScrollCommand::Track}) {
        // A 100 x 80 picture in a 300 x 200 client: the view reaches 200 columns past the right
        // edge and has its bottom at 80 - 200 = -120. The usual limit, picture minus view, is
        // negative here and must not be taken as a place to scroll to.
        auto owned = viewOf(100, 80, 300, 200, {0, 300, 80 - 200, 80});
        Picture &p = *owned;
        scrollVertical(p, cmd, 30);
        scrollHorizontal(p, cmd, 30);
        expectView(p, {0, 300, 80 - 200, 80});
    }
}

TEST_F(PictureWindowTest, ScrollBarsDriveTheViewAndShowItsPosition) {
    Picture *p = newPicture(1000, 1000, 24);
    const int top = p->view().top, bottom = p->view().bottom;
    // The scroll bar is driven through Qt's own actions, as a click on it would do, so this covers
    // the path from the bar to the view and back to the slider.
    p->verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(p->view().top, top - 100);
    EXPECT_EQ(p->view().bottom, bottom - 100);
    // Moving 100 rows down lowers the view's top by 100 and raises the slider by 100, as the two
    // count in opposite directions.
    EXPECT_EQ(p->verticalScrollBar()->sliderPosition(), 100);
    p->horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(p->view().left, 1);
    EXPECT_EQ(p->horizontalScrollBar()->sliderPosition(), 1);
    p->horizontalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepSub);
    EXPECT_EQ(p->view().left, 0);
    // Qt moves the slider for this action before anyone can object. As it is not one of the
    // handled commands, the view must stay and the slider be put back to 100, or the bar would
    // show a place that is not on screen.
    p->verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMaximum);  // not a command of ours
    EXPECT_EQ(p->view().top, top - 100);
    EXPECT_EQ(p->verticalScrollBar()->sliderPosition(), 100);
}

// ---- painting ---------------------------------------------------------------------

TEST_F(PictureWindowTest, ClientShowsTheScrolledView) {
    Picture *p = newPicture(1000, 1000, 24);
    // The colour holds the coordinates: the low byte of x in red, that of y in green and the bits
    // above them in blue. Each of the million pels is thus distinct, and a view that is off by one
    // or by 256 is found.
    for (int y = 0; y < 1000; y += 1)
        for (int x = 0; x < 1000; x += 1) p->currentBitmap()->setPel(x, y, uint32_t((x & 0xFF) << 16 | (y & 0xFF) << 8 | (x >> 8) << 4 | y >> 8));
    p->verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
    p->horizontalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
    const QImage shown = p->canvas()->grab().toImage();
    const int h = p->view().height;
    for (QPoint at : {QPoint(0, 0), QPoint(10, 20), QPoint(p->view().width - 1, h - 1)}) {
        // The widget row counts from above and the picture's from below, so the row at.y() of the
        // canvas is the picture's row bottom + height - 1 - at.y().
        const uint32_t want = p->currentBitmap()->rgbAt(p->view().left + at.x(), p->view().bottom + h - 1 - at.y());
        EXPECT_EQ(shown.pixel(at) & 0xFFFFFF, want) << at.x() << "," << at.y();
    }
}

TEST_F(PictureWindowTest, WindowDrawingShowsUntilThePictureIsCopiedAgain) {
    // Set before the picture is made, because the checks below are that a new picture's two
    // drawing contexts start with the line settings in force at that time.
    shell->tools().lineType = LINETYPE_DOT;
    shell->tools().lineWidth = 3;
    Picture *p = newPicture(200, 200, 8);
    EXPECT_EQ(p->pictureContext().lineType(), platform::LineType::Dot);
    EXPECT_EQ(p->windowContext().lineWidth(), 3);
    EXPECT_EQ(p->pictureContext().bitmap(), p->currentBitmap());
    ASSERT_NE(p->canvas()->backing(), nullptr);
    // There are two bitmaps: the picture's own and the canvas's backing, which the window context
    // draws on. Feedback such as a rubber band goes to the backing and so never has to be removed
    // from the picture.
    EXPECT_EQ(p->windowContext().bitmap(), p->canvas()->backing());
    EXPECT_EQ(QSize(p->canvas()->backing()->width(), p->canvas()->backing()->height()), p->canvas()->size());
    // This paint must come first. It copies the picture into the backing, and a box drawn before
    // it would be covered by that copy.
    p->canvas()->grab();  // the first paint has copied the picture in
    p->selectColour(5);
    EXPECT_EQ(p->windowContext().colour(), 5u);
    p->windowContext().move({10, 10});
    ASSERT_TRUE(p->windowContext().box({20, 20}, true));
    const int h = p->canvas()->height();
    // Drawing in the backing does not repaint the widget, so the changed part has to be named. The
    // client rows 0 to 20 are the widget rows h - 21 to h - 1, as the widget counts from above.
    p->canvas()->showDrawn(QRect(0, h - 21, 21, 21));
    QImage shown = p->canvas()->grab().toImage();
    EXPECT_EQ(shown.pixel(15, h - 1 - 15) & 0xFFFFFF, p->palette()[5]);
    EXPECT_EQ(p->currentBitmap()->pel(15 + p->view().left, 15 + p->view().bottom), 7u);  // the picture is untouched: white
    // A refresh copies the picture into the backing again, which wipes what was drawn on the
    // window alone and brings back the white paper.
    p->canvas()->refresh();
    shown = p->canvas()->grab().toImage();
    EXPECT_EQ(shown.pixel(15, h - 1 - 15) & 0xFFFFFF, 0xFFFFFFu);
}

// ---- mouse input -------------------------------------------------------------------

struct ToolCall {
    int x, y, event;
};

class MouseTest : public PictureWindowTest {
protected:
    std::vector<ToolCall> calls;
    Picture *p = nullptr;
    void SetUp() override {
        PictureWindowTest::SetUp();
        // Each real tool is replaced by one that notes its calls, so the tests see what the
        // routing lets through without anything being drawn. The recorders keep a pointer to this
        // fixture.
        for (int tool = TOOL_FREEHAND; tool <= TOOL_PICKER; ++tool)
            shell->toolBox().install(tool, std::make_unique<test::RecordingTool>(
                                               [this](int e, QPoint at) { calls.push_back({at.x(), at.y(), e}); }));
        p = newPicture(1000, 1000, 24);
    }
    void send(QEvent::Type type, Qt::MouseButton button, QPoint at) {
        // A Qt mouse event names both the button that caused it and the buttons still down. After
        // a release none is down, so a release that still listed its button would look like a drag
        // going on.
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
        QMouseEvent e(type, QPointF(at), p->canvas()->mapToGlobal(QPointF(at)), button, held, Qt::NoModifier);
        QApplication::sendEvent(p->canvas(), &e);
    }
};

TEST_F(MouseTest, EachToolReceivesOnlyItsEvents) {
    // One bit for each event, in the order of the MOUSE_ and PASTE_ numbers from MOUSE_MOVE on, so
    // that the event numbered MOUSE_MOVE + n is the bit 1 << n used in the loop.
    const unsigned move = 1, down = 2, up = 4, paste = 8, b2 = 16;
    struct Case {
        // Freehand gets no button 2 event, the flood fill and the picker get the release alone,
        // and the paste tool is the one that gets the paste start. 499 and 513 are numbers with no
        // tool behind them, for which the router must answer false.
        int tool;
        unsigned events;
    } cases[] = {
        {TOOL_FREEHAND, move | down | up},  {TOOL_LINE, move | down | up | b2},
        {TOOL_POLYLINE, move | down | up | b2}, {TOOL_BEZIER, move | down | up | b2},
        {TOOL_TRIANGLE, move | down | up | b2}, {TOOL_RECTANGLE, move | down | up | b2},
        {TOOL_CIRCLE, move | down | up | b2}, {TOOL_ELLIPSE, move | down | up | b2},
        {TOOL_REGION, move | down | up | b2}, {TOOL_PASTE, move | down | up | b2 | paste},
        {TOOL_TEXT, move | up | b2},        {TOOL_FLOODFILL, up},
        {TOOL_PICKER, up},                   {499, 0},
        {513, 0},
    };
    for (const Case &c : cases) {
        for (int event = MOUSE_MOVE; event <= MOUSE_B2DOWN; ++event) {
            calls.clear();
            const bool wanted = c.events & (1u << (event - MOUSE_MOVE));
            ToolContext context(*p, shell->tools(), *shell);
            // The answer and the number of calls are checked separately: the router must report an
            // event as taken exactly when the tool received it, and it may pass it on just once.
            EXPECT_EQ(shell->toolBox().route(c.tool, context, event, QPoint(1, 2)), wanted) << c.tool << " " << event;
            EXPECT_EQ(calls.size(), wanted ? 1u : 0u) << c.tool << " " << event;
        }
    }
}

TEST_F(MouseTest, ButtonsReachTheToolInClientCoordinatesFromTheBottom) {
    shell->command(cmd::Line);
    // Scrolled: the tools and the status bar still get client coordinates.
    p->verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
    p->horizontalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
    // Makes sure the view really is scrolled. On an unscrolled view client and picture columns are
    // the same, and the check that the tool gets x = 10 would show nothing.
    ASSERT_GT(p->view().left, 0);
    send(QEvent::MouseButtonPress, Qt::LeftButton, QPoint(10, 0));
    send(QEvent::MouseMove, Qt::LeftButton, QPoint(20, 30));
    send(QEvent::MouseButtonRelease, Qt::LeftButton, QPoint(21, 31));
    const int h = p->view().height;
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].event, MOUSE_B1DOWN);
    EXPECT_EQ(calls[0].x, 10);
    // Widget row 0 is the client's highest row, h - 1 when counted from below; in the same way the
    // widget row 30 becomes h - 31.
    EXPECT_EQ(calls[0].y, h - 1);
    EXPECT_EQ(calls[1].event, MOUSE_MOVE);
    EXPECT_EQ(calls[1].y, h - 31);
    EXPECT_EQ(calls[2].event, MOUSE_B1UP);
    drainEvents();
    // The status bar shows client coordinates, also on a scrolled picture.
    EXPECT_EQ(shell->statusBar()->pointerX(), 20);
    EXPECT_EQ(shell->statusBar()->pointerY(), h - 31);
    EXPECT_TRUE(beeps.empty());
}

TEST_F(MouseTest, BusyOrPlayingPictureRefusesTheToolsWithABeep) {
    for (int state = 0; state < 2; ++state) {
        calls.clear();
        beeps.clear();
        // The first pass has the picture busy and not playing, the second the reverse, so either
        // condition has to be enough to keep the tools out.
        p->setBusy(state == 0);
        p->setPlayMode(state == 1 ? 2 : 0);
        send(QEvent::MouseButtonPress, Qt::LeftButton, QPoint(5, 5));
        send(QEvent::MouseMove, Qt::LeftButton, QPoint(6, 6));
        send(QEvent::MouseButtonRelease, Qt::LeftButton, QPoint(6, 6));
        send(QEvent::MouseButtonPress, Qt::RightButton, QPoint(6, 6));
        EXPECT_TRUE(calls.empty());
        // Four events are sent and three beeps expected, so not every refused event sounds. A beep
        // for each move would make noise for as long as the pointer crosses the picture.
        EXPECT_EQ(beeps, (std::vector<std::pair<int, int>>(3, {1000, 32})));
        EXPECT_FALSE(shell->contextMenu()->isVisible());
    }
}

TEST_F(MouseTest, Button2FinishesAnOperationInProgress) {
    shell->command(cmd::Polyline);
    // Set by hand, as the recording tool does not start an operation. It decides what the right
    // button means: with an operation running the press goes to the tool, otherwise it opens the
    // context menu.
    shell->tools().operationInProgress = true;
    send(QEvent::MouseButtonPress, Qt::RightButton, QPoint(7, 8));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].event, MOUSE_B2DOWN);
    EXPECT_FALSE(shell->contextMenu()->isVisible());
    shell->tools().operationInProgress = false;
}

TEST_F(MouseTest, ContextMenuShowsTheToolAndFillAndActsAsTheToolsMenu) {
    shell->command(cmd::Circle);
    shell->command(cmd::Outline);
    send(QEvent::MouseButtonPress, Qt::RightButton, QPoint(50, 50));
    QMenu *menu = shell->contextMenu();
    ASSERT_TRUE(menu->isVisible());
    // At the pointer, opening downwards.
    EXPECT_EQ(menu->geometry().topLeft(), p->canvas()->mapToGlobal(QPoint(50, 50)));
    std::map<int, bool> checked;
    QAction *line = nullptr, *filled = nullptr;
    for (QAction *a : menu->actions()) {
        if (a->isSeparator()) continue;
        // The action's data is its command number, the same one the Tools menu uses, so the marks
        // can be checked by command and not by the text shown.
        checked[a->data().toInt()] = a->isChecked();
        if (a->data().toInt() == cmd::Line) line = a;
        if (a->data().toInt() == cmd::Filled) filled = a;
    }
    EXPECT_EQ(checked.size(), 13u);
    // Just two entries may be marked, the tool and the fill mode chosen above. The menu has to
    // take them from the current state when it opens, not from the time it was made.
    for (auto [id, on] : checked) EXPECT_EQ(on, id == cmd::Circle || id == cmd::Outline) << id;
    menu->hide();
    ASSERT_TRUE(line && filled);
    // Triggering the action works on a hidden menu too and runs the same path as a click.
    // Afterwards the mark in the main menu must have moved as well, since both menus show one
    // state.
    line->trigger();
    drainEvents();
    EXPECT_EQ(shell->tools().currentTool, TOOL_LINE);
    EXPECT_TRUE(main().itemChecked(cmd::Line));
    EXPECT_FALSE(main().itemChecked(cmd::Circle));
    EXPECT_EQ(shell->statusBar()->status(), QStringLiteral("Straight line"));
    filled->trigger();
    EXPECT_TRUE(filled->isChecked());
    drainEvents();
    EXPECT_EQ(shell->tools().fillMode, FILL_FILLED);
    EXPECT_TRUE(main().itemChecked(cmd::Filled));
}

}  // namespace

// Onion skin: the frames one and two away show faintly over the current one
// on the window, while the bitmaps and the file stay as they were.
TEST_F(PictureWindowTest, OnionSkinShowsTheNeighbouringFramesOnTheWindowOnly) {
    Picture *p = newPicture(150, 130, 24);
    ASSERT_NE(p, nullptr);
    // The picture starts with one frame, so four more make the five that are coloured next: enough
    // for the middle one to have two neighbours on each side.
    for (int k = 1; k < 5; ++k) addFrame(*p, false);
    const uint32_t colours[5] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x000000};
    // Frames are numbered from 1 and the array from 0, hence at(k + 1): frame 3, the one shown, is
    // colours[2], blue.
    for (int k = 0; k < 5; ++k) p->frames().at(k + 1)->bitmap->fill(colours[k]);
    goToFrame(*p, 3);
    drainEvents();
    auto shownAt = [&](int x, int y) { return p->canvas()->grab().toImage().pixel(x, y) & 0xFFFFFF; };
    ASSERT_EQ(shownAt(10, 10), 0x0000FFu);
    // A copy of the bytes and not a pointer to them, so that it keeps the state from before the
    // onion skin and any blending into the bitmap itself is found.
    const std::vector<uint8_t> before(p->currentBitmap()->bits(), p->currentBitmap()->bits() + p->currentBitmap()->byteCount());

    EXPECT_TRUE(main().triggerAccelerator(ACC_CTRL, Qt::Key_K));
    drainEvents();
    EXPECT_TRUE(p->onionSkin());
    EXPECT_TRUE(main().item(cmd::OnionSkin)->isChecked());
    // Frame 3 (blue) under frames 1 and 5 at 15 % and 2 and 4 at 30 %: each
    // channel moves towards theirs.
    const uint32_t skin = shownAt(10, 10);
    auto channel = [](uint32_t c, int shift) { return int(c >> shift & 255); };
    // The limits are loose because the exact value depends on the order in which the frames are
    // mixed. White at 30 % alone brings up to 0.3 x 255, about 76, into red, so 40 holds with some
    // room for the frames mixed in later.
    EXPECT_GT(channel(skin, 16), 40);   // red from frame 1, white from 4
    EXPECT_GT(channel(skin, 8), 40);    // green from frame 2, white from 4
    EXPECT_LT(channel(skin, 0), 255);   // frame 5's black takes some blue
    EXPECT_GT(channel(skin, 0), 100);   // the current frame still shows most
    EXPECT_EQ(std::vector<uint8_t>(p->currentBitmap()->bits(), p->currentBitmap()->bits() + p->currentBitmap()->byteCount()),
              before);

    // On the first frame, only the frames after it.
    goToFrame(*p, 1);
    drainEvents();
    // Frame 1 has no frames before it, so just two are mixed in. Green at 30 % and blue at 15 %
    // leave red at 255 x 0.7 x 0.85, about 152, whichever comes first, which is well above the 120
    // asked for.
    const uint32_t first = shownAt(10, 10);
    EXPECT_GT(channel(first, 16), 120);  // mostly red
    EXPECT_GT(channel(first, 8), 40);    // frame 2's green at 30 %
    EXPECT_GT(channel(first, 0), 20);    // frame 3's blue at 15 %

    // Off again: the frame as it is.
    EXPECT_TRUE(main().triggerAccelerator(ACC_CTRL, Qt::Key_K));
    drainEvents();
    EXPECT_FALSE(p->onionSkin());
    EXPECT_FALSE(main().item(cmd::OnionSkin)->isChecked());
    // With the onion skin off the window must show pure red again, which also proves that the
    // mixed colours were not kept in the frame.
    EXPECT_EQ(shownAt(10, 10), 0xFF0000u);
}
