// The "Colours" window: grids and the colour plane, clicks that set the
// drawing colour, the blue slider, and the default palettes.
#include "support/app_support.h"

#include "palette/colourwindow.h"
#include "palette/palettes.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QSlider>
#include <QTest>

using namespace vendrel;
using vendrel::test::drainEvents;

namespace {

TEST(DefaultPalette, RowsOfRamps) {
    const auto &p = defaultPalette();
    const uint32_t first[16] = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF, 0xFF00FF, 0xFFFF00, 0x00FFFF, 0xFFFFFF,
                                0x770000, 0x660000, 0x550000, 0x440000, 0x330000, 0x220000, 0x110000, 0x000000};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(p[size_t(i)], first[i]) << i;
    EXPECT_EQ(p[16], 0x00FF00u);   // row 1: green from full intensity
    EXPECT_EQ(p[17], 0x00EE00u);
    EXPECT_EQ(p[31], 0x000000u);
    EXPECT_EQ(p[48], 0xFFFF00u);   // row 3: yellow
    EXPECT_EQ(p[96], 0xFFFFFFu);   // row 6: grey
    EXPECT_EQ(p[111], 0x000000u);
    EXPECT_EQ(p[112], 0xFF0000u);  // row 7: red
    EXPECT_EQ(p[225], 0x00EEEEu);  // row 14: cyan
    EXPECT_EQ(p[255], 0x000000u);
}

class ColourWindowTest : public vendrel::test::ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        start();
    }
    ColourWindow &colours() { return *shell->colourWindow(); }
};

TEST_F(ColourWindowTest, WithoutAPictureItSaysSoInsteadOfShowingABlackBox) {
    ASSERT_EQ(colours().attached(), nullptr);
    const QImage empty = colours().grab().toImage();
    const QRgb window = colours().palette().color(QPalette::Window).rgb();
    EXPECT_EQ(empty.pixel(5, 5), window);
    EXPECT_EQ(empty.pixel(250, 280), window);
    // The words are there: some pels of the text's colour.
    int text = 0;
    for (int y = 0; y < empty.height(); ++y)
        for (int x = 0; x < 256; ++x) text += empty.pixel(x, y) != window;
    EXPECT_GT(text, 50);
    Picture *p = newPicture(128, 128, 24);
    ASSERT_EQ(colours().attached(), p);
    EXPECT_NE(colours().grab().toImage().pixel(5, 5), window);
}

TEST_F(ColourWindowTest, NewPicturesGetTheDefaultPalettes) {
    Picture *p4 = newPicture(128, 128, 4);
    Picture *p8 = newPicture(128, 128, 8);
    Picture *p24 = newPicture(128, 128, 24);
    ASSERT_EQ(p4->palette().size(), 16u);
    EXPECT_EQ(p4->palette()[5], 0xFFFF00u);
    ASSERT_EQ(p8->palette().size(), 256u);
    EXPECT_EQ(p8->palette()[96], 0xFFFFFFu);
    EXPECT_EQ(p8->palette()[111], 0x000000u);
    EXPECT_TRUE(p24->palette().empty());
    EXPECT_EQ(p8->currentBitmap()->colourTable(), p8->palette());
}

TEST_F(ColourWindowTest, ChangedPaletteReachesTheFramesAndTheWindow) {
    Picture *p = newPicture(128, 128, 4);
    p->canvas()->grab();
    std::vector<uint32_t> palette = p->palette();
    palette[7] = 0x123456;  // white, the paper of a new picture
    p->setPalette(palette);
    createColourTables(*p);
    EXPECT_EQ(p->currentBitmap()->colourTable()[7], 0x123456u);
    EXPECT_EQ(p->canvas()->backing()->colourTable()[7], 0x123456u);
    EXPECT_EQ(p->canvas()->grab().toImage().pixel(5, 5) & 0xFFFFFF, 0x123456u);
}

TEST_F(ColourWindowTest, ClicksOnA16ColourGrid) {
    Picture *p = newPicture(128, 128, 4);
    colours().attach(p);
    EXPECT_FALSE(colours().slider()->isEnabled());
    struct Case {
        int x, y, index;
    } cases[] = {{70, 10, 1}, {10, 70, 4}, {255, 255, 15}, {0, 0, 0}, {191, 128, 10}};
    for (const Case &c : cases) {
        colours().clickAt(c.x, c.y);
        EXPECT_EQ(p->drawingColour(), c.index) << c.x << "," << c.y;
        // Selected into both drawing contexts.
        EXPECT_EQ(p->pictureContext().colour(), uint32_t(c.index));
        EXPECT_EQ(p->windowContext().colour(), uint32_t(c.index));
    }
    // The grid: entry 1 fills the cell right of the bottom-left one.
    const QImage &img = colours().offscreen();
    EXPECT_EQ(img.pixel(64 + 30, ColourWindow::kClientHeight - 1 - 30) & 0xFFFFFF, p->palette()[1]);
    EXPECT_EQ(img.pixel(30, ColourWindow::kClientHeight - 1 - 64 - 30) & 0xFFFFFF, p->palette()[4]);
    // Outlined in black.
    EXPECT_EQ(img.pixel(64, ColourWindow::kClientHeight - 1 - 30) & 0xFFFFFF, 0u);
}

TEST_F(ColourWindowTest, ClicksOnA256ColourGrid) {
    Picture *p = newPicture(128, 128, 8);
    colours().attach(p);
    EXPECT_FALSE(colours().slider()->isEnabled());
    colours().clickAt(17, 0);
    EXPECT_EQ(p->drawingColour(), 1);
    colours().clickAt(0, 17);
    EXPECT_EQ(p->drawingColour(), 16);
    colours().clickAt(255, 255);
    EXPECT_EQ(p->drawingColour(), 255);
}

TEST_F(ColourWindowTest, ClicksOnTheColourPlaneTakeTheSlidersBlue) {
    Picture *p = newPicture(128, 128, 24);
    colours().attach(p);
    EXPECT_TRUE(colours().slider()->isEnabled());
    colours().slider()->setValue(64);
    EXPECT_EQ(colours().blueLevel(), 128);
    colours().clickAt(255, 0);
    EXPECT_EQ(p->drawingColour(), 0x00FF0080);
    colours().clickAt(3, 200);
    EXPECT_EQ(p->drawingColour(), 0x0003C880);
    // The plane shows red across, green up and the blue level.
    const QImage &img = colours().offscreen();
    EXPECT_EQ(img.pixel(3, ColourWindow::kClientHeight - 1 - 200) & 0xFFFFFF, 0x03C880u);
    colours().slider()->setValue(127);
    EXPECT_EQ(colours().blueLevel(), 254);
    EXPECT_EQ(colours().offscreen().pixel(3, ColourWindow::kClientHeight - 1 - 200) & 0xFFFFFF, 0x03C8FEu);
}

// A 1-bit picture shows its own two entries side by side, entry 0 left, and
// a click picks one of them.
TEST_F(ColourWindowTest, OneBitPictureShowsItsTwoEntries) {
    NewPicture np;
    np.width = np.height = 128;
    np.depth = 1;
    np.fileName = QStringLiteral("mono.bmp");
    np.bitmap = platform::Bitmap::create(128, 128, 1);
    np.palette[0] = {255, 0, 0};
    np.palette[1] = {255, 255, 0};
    Picture *p = shell->createPictureWindow(np);
    ASSERT_NE(p, nullptr);
    colours().attach(p);
    EXPECT_FALSE(colours().slider()->isEnabled());
    const QImage &img = colours().offscreen();
    EXPECT_EQ(img.pixel(60, ColourWindow::kClientHeight - 1 - 100) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(img.pixel(200, ColourWindow::kClientHeight - 1 - 100) & 0xFFFFFF, 0xFFFF00u);
    const struct { int x, y, index; } cases[] = {{250, 250, 1}, {10, 20, 0}, {128, 0, 1}, {127, 255, 0}};
    for (const auto &c : cases) {
        colours().clickAt(c.x, c.y);
        EXPECT_EQ(p->drawingColour(), c.index) << c.x << "," << c.y;
        EXPECT_EQ(p->pictureContext().colour(), uint32_t(c.index));
        EXPECT_EQ(p->windowContext().colour(), uint32_t(c.index));
    }
}

TEST_F(ColourWindowTest, ClicksOutsideTheColourAreaChangeNothing) {
    Picture *p = newPicture(128, 128, 24);
    colours().attach(p);
    p->selectColour(0x123456);
    for (QPoint at : {QPoint(256, 10), QPoint(10, 256), QPoint(287, 285), QPoint(-1, 5)}) {
        colours().clickAt(at.x(), at.y());
        EXPECT_EQ(p->drawingColour(), 0x123456) << at.x() << "," << at.y();
    }
    // A real click in the sample strip, in window coordinates (y down).
    QTest::mouseClick(&colours(), Qt::LeftButton, {}, QPoint(40, 10));
    EXPECT_EQ(p->drawingColour(), 0x123456);
    // And one on the plane: window y 285 is colour-area y 0.
    QTest::mouseClick(&colours(), Qt::LeftButton, {}, QPoint(7, ColourWindow::kClientHeight - 1));
    EXPECT_EQ(p->drawingColour(), 0x070000);
}

TEST_F(ColourWindowTest, FollowsTheFocusedPictureAndForgetsADestroyedOne) {
    Picture *a = newPicture(128, 128, 4);
    EXPECT_EQ(colours().attached(), a);
    Picture *b = newPicture(128, 128, 24);
    EXPECT_EQ(colours().attached(), b);
    EXPECT_TRUE(colours().slider()->isEnabled());
    shell->mdiArea()->setActiveSubWindow(a->window());
    drainEvents();
    EXPECT_EQ(colours().attached(), a);
    EXPECT_FALSE(colours().slider()->isEnabled());
    const uint64_t id = a->id();
    a->window()->close();
    drainEvents();
    EXPECT_EQ(shell->pictures().find(id), nullptr);
    EXPECT_NE(colours().attached(), a);
    colours().clickAt(10, 10);  // must not touch the freed picture
    // The last picture: no other window takes the focus, so only the
    // detaching keeps the window from holding the freed record.
    ASSERT_EQ(colours().attached(), b);
    b->window()->close();
    drainEvents();
    EXPECT_EQ(shell->pictures().count(), 0);
    EXPECT_EQ(colours().attached(), nullptr);
    colours().clickAt(10, 10);
}

}  // namespace
