// The zoom of a picture window: the mapping of widget points to the pels
// under them at every zoom, scrolled or not; the paint of each pel as a block;
// feedback at the zoom; the same committed pels at 1:1 and 8:1; the status
// bar's zoom, the size limits and the View commands.
#include "support/app_support.h"

#include "pictures/picturewindow.h"
#include "pictures/view.h"
#include "resources/commands.h"
#include "resources/menus.h"
#include "shell/mainwindow.h"
#include "shell/statusbar.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include <algorithm>
#include <cstring>
#include <vector>

using namespace vendrel;
using vendrel::test::drainEvents;

namespace {

class ZoomTest : public vendrel::test::ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        start();
    }
    std::vector<uint8_t> drawnRectangle(int step);
    PictureWindow &frame(Picture &p) { return *p.window(); }
    // The pel a widget point lands on.
    QPoint pelUnder(Picture &p, QPoint widget) {
        const QPoint c = p.canvas()->toClient(widget);
        return c + QPoint(p.view().left, p.view().bottom);
    }
};

TEST_F(ZoomTest, WidgetPointsLandOnThePelUnderThemAtEveryZoomAndScroll) {
    Picture *p = newPicture(600, 500, 24);
    ASSERT_NE(p, nullptr);
    for (int step = 0; step < kZoomStepCount; ++step) {
        for (bool scrolled : {false, true}) {
            SCOPED_TRACE(zoomText(kZoomSteps[step]).toStdString() + (scrolled ? " scrolled" : ""));
            frame(*p).setZoom(step);
            drainEvents();
            const ZoomFactor z = p->zoom();
            if (scrolled) {
                scrollHorizontal(*p, ScrollCommand::LineForward);
                scrollVertical(*p, ScrollCommand::LineForward);
            }
            const QSize pels = p->canvas()->pelSize();
            EXPECT_EQ(pels.width(), p->view().width);
            EXPECT_EQ(pels.height(), p->view().height);
            // The top-left widget pixel is the top-left pel of the view; a
            // pixel `in` further on is the next pel (or `out` pels further).
            EXPECT_EQ(pelUnder(*p, QPoint(0, 0)), QPoint(p->view().left, p->view().bottom + pels.height() - 1));
            for (QPoint at : {QPoint(3, 2), QPoint(17, 9), QPoint(40, 33)}) {
                at *= z.out;  // zoomed out, a widget pixel shows every out-th pel
                const QPoint widget = QPoint(at.x() * z.in / z.out, at.y() * z.in / z.out);
                const QPoint want(p->view().left + at.x(), p->view().bottom + pels.height() - 1 - at.y());
                EXPECT_EQ(pelUnder(*p, widget), want) << at.x() << "," << at.y();
                // Anywhere inside the pel's block.
                EXPECT_EQ(pelUnder(*p, widget + QPoint(z.in - 1, z.in - 1)), want);
                // And back: the pel's block in widget pixels.
                const QPoint client = want - QPoint(p->view().left, p->view().bottom);
                EXPECT_EQ(p->canvas()->fromClient(QRect(client, QSize(1, 1))).topLeft(), widget);
            }
            frame(*p).setZoom(kActualSize);
            drainEvents();
        }
    }
}

// The zoom stands in the status bar, beside the frame, for the active
// picture: the title, cut when the window is narrow, keeps the frame and
// the name only.
TEST_F(ZoomTest, StatusBarLimitsAndCommandsFollowTheZoom) {
    Picture *p = newPicture(200, 150, 8, QStringLiteral("z.bmp"));
    ASSERT_NE(p, nullptr);
    const StatusBar &status = *main().statusBar();
    const QString plain = p->window()->windowTitle();
    EXPECT_EQ(plain, QStringLiteral("[1/1] z.bmp[*]"));
    EXPECT_EQ(status.zoomText(), QStringLiteral("1:1"));
    EXPECT_EQ(status.frameText(), QStringLiteral("[1/1]"));
    const QSize limit1 = p->window()->maximumSize();
    shell->command(cmd::ZoomIn);
    shell->command(cmd::ZoomIn);
    EXPECT_EQ(p->zoomStep(), kActualSize + 2);
    EXPECT_EQ(status.zoomText(), QStringLiteral("4:1"));
    EXPECT_EQ(p->window()->windowTitle(), plain);
    EXPECT_EQ(p->window()->maximumSize() - limit1, QSize(200 * 3, 150 * 3));
    ASSERT_TRUE(main().triggerAccelerator(ACC_CTRL, Qt::Key_0));
    EXPECT_EQ(status.zoomText(), QStringLiteral("1:1"));
    EXPECT_EQ(p->window()->maximumSize(), limit1);
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(main().triggerAccelerator(ACC_CTRL, Qt::Key_Minus));
    EXPECT_EQ(p->zoomStep(), 0);  // 1:4 is the smallest
    EXPECT_EQ(status.zoomText(), QStringLiteral("1:4"));
    EXPECT_EQ(p->window()->windowTitle(), plain);
    for (int i = 0; i < 9; ++i) ASSERT_TRUE(main().triggerAccelerator(ACC_CTRL, Qt::Key_Plus));
    EXPECT_EQ(p->zoomStep(), kZoomStepCount - 1);  // 16:1 the largest
    EXPECT_EQ(status.zoomText(), QStringLiteral("16:1"));
    EXPECT_TRUE(main().item(cmd::ZoomIn) != nullptr);
    EXPECT_EQ(main().itemText(cmd::ZoomOut), QStringLiteral("Zoom &Out\tCtrl+-"));

    // Another window made active shows its own zoom, and the field follows
    // the wheel's zoom of the active one only.
    Picture *q = newPicture(200, 150, 24, QStringLiteral("q.bmp"));
    ASSERT_NE(q, nullptr);
    ASSERT_EQ(shell->activePicture(), q);
    EXPECT_EQ(status.zoomText(), QStringLiteral("1:1"));
    QWheelEvent wheel(QPointF(10, 10), q->canvas()->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::ControlModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(q->canvas(), &wheel);
    EXPECT_EQ(status.zoomText(), QStringLiteral("2:1"));
    p->window()->setZoom(kActualSize);
    EXPECT_EQ(status.zoomText(), QStringLiteral("2:1"));
    shell->mdiArea()->setActiveSubWindow(p->window());
    drainEvents();
    EXPECT_EQ(status.zoomText(), QStringLiteral("1:1"));
    delete p->window();
    delete q->window();
    drainEvents();
    EXPECT_EQ(status.zoomText(), QString());
    EXPECT_EQ(status.frameText(), QString());
}

// Zoomed out, the largest window still shows every pel of a picture whose
// sides do not divide by the zoom.
TEST_F(ZoomTest, TheLargestWindowZoomedOutShowsTheLastRowAndColumn) {
    Picture *p = newPicture(201, 151, 24);
    ASSERT_NE(p, nullptr);
    for (int step : {0, 1}) {
        SCOPED_TRACE(zoomText(kZoomSteps[step]).toStdString());
        frame(*p).setZoom(step);
        p->window()->resize(p->window()->maximumSize());
        drainEvents();
        // The view covers the whole picture (a client larger than it shows
        // it from its top-left corner, the rest in the window's colour).
        EXPECT_LE(p->view().left, 0);
        EXPECT_LE(p->view().bottom, 0);
        EXPECT_GE(p->view().left + p->view().width, p->width());
        EXPECT_GE(p->view().bottom + p->view().height, p->height());
    }
}

TEST_F(ZoomTest, EachPelIsPaintedAsABlockAndFeedbackIsDrawnAtTheZoom) {
    Picture *p = newPicture(200, 150, 24);
    ASSERT_NE(p, nullptr);
    frame(*p).setZoom(kActualSize + 3);  // 8:1
    drainEvents();
    // One pel of the view, red, near the top-left.
    const QPoint pel(p->view().left + 2, p->view().bottom + p->view().height - 1 - 3);
    p->changePixels(QRect(pel, QSize(1, 1)), [&](platform::Bitmap &b) { b.setPel(pel.x(), pel.y(), 0xFF0000); });
    drainEvents();
    QImage shown = p->canvas()->grab().toImage();
    for (int dy = 0; dy < 8; ++dy)
        for (int dx = 0; dx < 8; ++dx) ASSERT_EQ(shown.pixel(16 + dx, 24 + dy) & 0xFFFFFF, 0xFF0000u) << dx << "," << dy;
    EXPECT_EQ(shown.pixel(15, 24) & 0xFFFFFF, 0xFFFFFFu);  // the white of a new picture
    EXPECT_EQ(shown.pixel(24, 24) & 0xFFFFFF, 0xFFFFFFu);
    // A rectangle's feedback: the first click, then the pointer away.
    p->selectColour(0x00FF00);
    shell->command(cmd::Rectangle);
    shell->command(cmd::Outline);
    QTest::mouseClick(p->canvas(), Qt::LeftButton, {}, QPoint(5 * 8 + 3, 5 * 8 + 3));
    QTest::mouseMove(p->canvas(), QPoint(12 * 8 + 3, 9 * 8 + 3));
    drainEvents();
    shown = p->canvas()->grab().toImage();
    ASSERT_TRUE(shell->tools().operationInProgress);
    // The outline's left edge covers the whole block of pel column 5.
    for (int dx = 0; dx < 8; ++dx) EXPECT_EQ(shown.pixel(5 * 8 + dx, 7 * 8 + 4) & 0xFFFFFF, 0x00FF00u) << dx;
    EXPECT_EQ(shown.pixel(6 * 8 + 1, 7 * 8 + 4) & 0xFFFFFF, 0xFFFFFFu);  // inside the outline
}

// The pels a rectangle drawn with the mouse commits, at a zoom, scrolled by
// the view's top left.
std::vector<uint8_t> ZoomTest::drawnRectangle(int step) {
    Picture *p = nullptr;
    {
        NewPicture np;
        np.width = 300;
        np.height = 260;
        np.depth = 8;
        np.fileName = QStringLiteral("r.bmp");
        p = shell->createPictureWindow(np);
        drainEvents();
    }
    if (!p) return {};
    p->window()->setZoom(step);
    drainEvents();
    p->selectColour(9);
    shell->command(cmd::Rectangle);
    shell->command(cmd::Filled);
    // Pels (7, 5) and (20, 13) from the view's top-left.
    const ZoomFactor z = p->zoom();
    const auto at = [&](int x, int y) { return QPoint(x * z.in / z.out + z.in / 2, y * z.in / z.out + z.in / 2); };
    QTest::mouseClick(p->canvas(), Qt::LeftButton, {}, at(7, 5));
    QTest::mouseMove(p->canvas(), at(20, 13));
    QTest::mouseClick(p->canvas(), Qt::LeftButton, {}, at(20, 13));
    drainEvents();
    const platform::Bitmap &b = *p->currentBitmap();
    std::vector<uint8_t> pels(b.row(0), b.row(0) + b.byteCount());
    // Where the view's top is: the same pels must land relative to it.
    pels.push_back(uint8_t(p->view().top & 0xFF));
    p->window()->close();
    drainEvents();
    return pels;
}

TEST_F(ZoomTest, CommittedPelsAreTheSameAt1To1And8To1) {
    const std::vector<uint8_t> actual = drawnRectangle(kActualSize);
    const std::vector<uint8_t> zoomed = drawnRectangle(kActualSize + 3);
    ASSERT_FALSE(actual.empty());
    EXPECT_EQ(std::count(actual.begin(), actual.end() - 1, uint8_t(9)), 14 * 9);
    EXPECT_EQ(actual, zoomed);
}

}  // namespace
