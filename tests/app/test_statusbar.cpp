// The status bar: its text history, the pointer position, the lamps and the
// way it is drawn.
#include "support/app_support.h"

#include "shell/statusbar.h"

#include <QImage>

#include <utility>

using namespace vendrel;
using vendrel::test::drainEvents;

namespace {

TEST(StatusBarHistory, StartsWithItsThreeTextsAndPopsNeverRunEmpty) {
    StatusBar bar;
    EXPECT_EQ(bar.status(), QStringLiteral("Ready..."));
    EXPECT_EQ(bar.previousStatus(), QStringLiteral("Freehand drawing"));
    EXPECT_EQ(bar.oldestStatus(), QStringLiteral("Ready..."));
    bar.pushStatus(QStringLiteral("A"));
    bar.pushStatus(QStringLiteral("B"));
    bar.popStatus();
    EXPECT_EQ(bar.status(), QStringLiteral("A"));
    bar.popStatus();
    EXPECT_EQ(bar.status(), QStringLiteral("Ready..."));
    // The oldest text stays: further pops keep showing it.
    bar.pushStatus(QStringLiteral("C"));
    bar.popStatus();
    bar.popStatus();
    bar.popStatus();
    EXPECT_EQ(bar.status(), QStringLiteral("Ready..."));
    EXPECT_EQ(bar.previousStatus(), QStringLiteral("Ready..."));
    EXPECT_EQ(bar.oldestStatus(), QStringLiteral("Ready..."));
}

TEST(StatusBarHistory, PushPopAndMoveThePointer) {
    StatusBar bar;
    bar.pushStatus(QStringLiteral("Select the end point"));
    bar.setPointer(17, 300);
    EXPECT_EQ(bar.status(), QStringLiteral("Select the end point"));
    EXPECT_EQ(bar.pointerX(), 17);
    EXPECT_EQ(bar.pointerY(), 300);
    // A pointer left of or below the picture.
    bar.setPointer(-3, -4);
    bar.popStatus();
    EXPECT_EQ(bar.pointerX(), -3);
    EXPECT_EQ(bar.pointerY(), -4);
    EXPECT_EQ(bar.status(), QStringLiteral("Ready..."));
}

// A notice (what a finished save left out) covers the text shown until the
// text next changes; whatever changes it first brings the covered text back,
// so the history stays as the operations left it.
TEST(StatusBarHistory, ANoticeLastsUntilTheTextNextChanges) {
    enum Step { Push, Pop, Replace };
    const struct {
        const char *name;
        Step step;
        const char *shown;     // right after the step
        const char *afterPop;  // after one more pop
    } cases[] = {
        {"a dialog pushes and pops", Push, "Create new image", "Line"},
        {"an operation under the notice ends", Pop, "Ready...", "Freehand drawing"},
        {"a load reports progress", Replace, "Loading a.bmp... 40%", "Ready..."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        StatusBar bar;
        bar.pushStatus(QStringLiteral("Line"));
        bar.showNotice(QStringLiteral("Only the current frame was saved"));
        EXPECT_EQ(bar.status(), QStringLiteral("Only the current frame was saved"));
        // A second notice replaces the first; neither stays in the history.
        bar.showNotice(QStringLiteral("Colours reduced"));
        switch (c.step) {
        case Push: bar.pushStatus(QStringLiteral("Create new image")); break;
        case Pop: bar.popStatus(); break;
        case Replace: bar.replaceStatus(QStringLiteral("Loading a.bmp... 40%")); break;
        }
        EXPECT_EQ(bar.status(), QString::fromLatin1(c.shown));
        bar.popStatus();
        EXPECT_EQ(bar.status(), QString::fromLatin1(c.afterPop));
    }
}

QImage shot(StatusBar &bar) {
    QImage image(bar.size(), QImage::Format_RGB32);
    bar.render(&image);
    return image;
}

// The first and last columns where two shots differ; -1 for none.
std::pair<int, int> changedColumns(const QImage &a, const QImage &b) {
    int first = -1, last = -1;
    for (int x = 0; x < a.width(); ++x)
        for (int y = 0; y < a.height(); ++y)
            if (a.pixel(x, y) != b.pixel(x, y)) {
                if (first < 0) first = x;
                last = x;
                break;
            }
    return {first, last};
}

TEST(StatusBarDrawing, LampsSitAtFixedDistancesFromTheRightAndShowTheirFlags) {
    for (int width : {300, 640, 1000}) {
        SCOPED_TRACE(width);
        StatusBar bar;
        bar.resize(width, StatusBar::kHeight);
        EXPECT_EQ(bar.lampCentre(StatusBar::MainLamp), QPoint(width - 88, 15));
        EXPECT_EQ(bar.lampCentre(StatusBar::FileLamp), QPoint(width - 68, 15));
        EXPECT_EQ(bar.lampCentre(StatusBar::EffectsLamp), QPoint(width - 48, 15));
        bar.setLamp(StatusBar::MainLamp, false);
        bar.setLamp(StatusBar::FileLamp, true);
        const QImage image = shot(bar);
        const QRgb background = image.pixel(150, 3);
        EXPECT_EQ(image.pixel(bar.lampCentre(StatusBar::FileLamp)), qRgb(0, 255, 0));
        EXPECT_EQ(image.pixel(bar.lampCentre(StatusBar::MainLamp)), background);
        EXPECT_EQ(image.pixel(bar.lampCentre(StatusBar::EffectsLamp)), background);
        EXPECT_NE(background, qRgb(0, 255, 0));
    }
}

TEST(StatusBarDrawing, BorderAndSunkenFields) {
    StatusBar bar;
    bar.resize(400, StatusBar::kHeight);
    const QImage image = shot(bar);
    const QRgb white = qRgb(255, 255, 255), dark = qRgb(128, 128, 128);
    // Raised: white along the top and left, dark grey along the bottom and right.
    EXPECT_EQ(image.pixel(200, 0), white);
    EXPECT_EQ(image.pixel(0, 16), white);
    EXPECT_EQ(image.pixel(200, 31), dark);
    EXPECT_EQ(image.pixel(399, 16), dark);
    // The coordinate field (6, 6) - (c, 25) counted from the bottom (c wide
    // enough for five-digit coordinates): dark grey top and left, white
    // bottom and right.
    const int c = bar.coordinateRight();
    EXPECT_EQ(image.pixel(50, 31 - 25), dark);
    EXPECT_EQ(image.pixel(6, 16), dark);
    EXPECT_EQ(image.pixel(50, 31 - 6), white);
    EXPECT_EQ(image.pixel(c, 16), white);
    // The text field starts 6 pixels after it and ends 106 pixels from the right.
    EXPECT_EQ(image.pixel(400 - 106, 16), white);
    EXPECT_EQ(image.pixel(c + 6, 16), dark);
}

TEST(StatusBarDrawing, CoordinatesAndTextAreDrawnInTheirFields) {
    StatusBar bar;
    bar.resize(400, StatusBar::kHeight);
    const QImage empty = shot(bar);
    bar.setPointer(123, 45);
    const QImage moved = shot(bar);
    bar.pushStatus(QStringLiteral("Straight line"));
    const QImage texted = shot(bar);
    auto changedIn = [](const QImage &a, const QImage &b, QRect r) {
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                if (a.pixel(x, y) != b.pixel(x, y)) return true;
        return false;
    };
    const int c = bar.coordinateRight();
    const QRect coords(7, 7, c - 7, 18), text(c + 13, 7, 400 - 107 - (c + 13), 18);
    EXPECT_TRUE(changedIn(empty, moved, coords));
    EXPECT_FALSE(changedIn(empty, moved, text));
    EXPECT_TRUE(changedIn(moved, texted, text));
    EXPECT_FALSE(changedIn(moved, texted, coords));
}

TEST(StatusBarDrawing, TheFrameStandsAtTheTextFieldsRightEnd) {
    StatusBar bar;
    bar.resize(400, StatusBar::kHeight);
    bar.pushStatus(QStringLiteral("Straight line"));
    const QImage before = shot(bar);
    bar.setFrame(12, 34);
    EXPECT_EQ(bar.frameText(), QStringLiteral("[12/34]"));
    const QImage framed = shot(bar);
    const auto [first, last] = changedColumns(before, framed);
    // Inside the text field, its right end, clear of the text at its left.
    EXPECT_GT(first, 400 / 2);
    EXPECT_LE(last, 400 - 107);
    EXPECT_GE(last, 400 - 130);
    bar.setFrame(0, 0);
    EXPECT_EQ(bar.frameText(), QString());
    EXPECT_EQ(changedColumns(before, shot(bar)).first, -1);
}

// The zoom takes the text field's right end and the frame moves before it;
// without a zoom the bar is as it was.
TEST(StatusBarDrawing, TheZoomStandsAtTheRightEndAndTheFrameBeforeIt) {
    StatusBar bar;
    bar.resize(600, StatusBar::kHeight);
    bar.pushStatus(QStringLiteral("Straight line"));
    const QImage plain = shot(bar);
    bar.setFrame(12, 34);
    const QImage framed = shot(bar);
    bar.setZoom(QStringLiteral("16:1"));
    EXPECT_EQ(bar.zoomText(), QStringLiteral("16:1"));
    const QImage zoomed = shot(bar);
    const auto [frameFirst, frameLast] = changedColumns(plain, framed);
    const auto [bothFirst, bothLast] = changedColumns(plain, zoomed);
    // The pair ends where the frame alone ended and starts further left by
    // the zoom's width, clear of the text.
    EXPECT_EQ(bothLast, frameLast);
    EXPECT_LE(bothLast, 600 - 107);
    EXPECT_LT(bothFirst, frameFirst - bar.fontMetrics().horizontalAdvance(QStringLiteral("16:1")));
    EXPECT_GT(bothFirst, bar.coordinateRight() + 13 + bar.fontMetrics().horizontalAdvance(QStringLiteral("Straight line")));
    bar.setZoom(QString());
    EXPECT_EQ(changedColumns(framed, shot(bar)).first, -1);
}

class StatusBarInWindow : public vendrel::test::ProgramTest {};

TEST_F(StatusBarInWindow, SpansTheMainWindowsBottomAt32Pixels) {
    start();
    for (QSize size : {QSize(600, 450), QSize(900, 700), QSize(400, 300)}) {
        main().resize(size);
        drainEvents();
        StatusBar *bar = shell->statusBar();
        EXPECT_EQ(bar->height(), 32);
        EXPECT_EQ(bar->width(), main().centralWidget()->width());
        EXPECT_EQ(bar->geometry().bottom(), main().centralWidget()->height() - 1);
    }
}

}  // namespace
