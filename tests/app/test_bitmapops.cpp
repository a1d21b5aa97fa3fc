// The bitmap operations behind Clear, Cut, Copy and Paste, and the clipboard
// between pictures of different depths; the shape tools' arithmetic.
#include "tools/bitmapops.h"
#include "tools/shapegeometry.h"

#include "palette/palettes.h"
#include "platform/clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>

using namespace vendrel;

namespace {

// A picture without a window: one frame of w x h at a depth, its pels a
// pattern of the depth's values, showing a view from (viewLeft, viewBottom).
std::unique_ptr<Picture> picture(int w, int h, int depth, int viewLeft = 0, int viewBottom = 0) {
    auto p = std::make_unique<Picture>();
    p->setFormat(w, h, depth);
    p->setPalette(defaultPaletteFor(depth));
    auto bitmap = platform::Bitmap::create(w, h, depth);
    // An indexed pel has a colour only through a table, so the bitmap gets the picture's own
    // palette; a 24-bit pel is the colour itself.
    if (depth != 24) bitmap->setColourTable(p->palette());
    // How many values a pel can take: 2 at depth 1, 16 at depth 4, 256 at depth 8. The remainder
    // by it keeps the pattern within the depth.
    const uint32_t values = depth == 24 ? 0x1000000u : 1u << depth;
    // The value depends only on x, y and the depth, so two pictures of one depth agree at equal
    // coordinates whatever their sizes. A paste between them shows only when it is shifted: at (0,
    // 0) it would change nothing.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) bitmap->setPel(x, y, (uint32_t(x * 31 + y * 17) * 2654435761u >> 7) % values);
    // Ownership passes to the picture here and the local pointer is null afterwards; the tests
    // reach the bitmap through currentBitmap().
    p->frames().insert(1, std::move(bitmap));
    p->view().left = viewLeft;
    p->view().bottom = viewBottom;
    p->view().right = w;
    p->view().top = h;
    return p;
}

}  // namespace

TEST(BitmapOps, ClearMakesWhiteInsideTheCornersOnly) {
    struct Case {
        QPoint a, b;
        // A QRect made of two points holds both corners, so (2, 3) to (5, 6) is 4 x 4 pels. Clear
        // Entire's corner (12, 10) lies one past the last pel (11, 9) each way and relies on the
        // clipping.
        QRect expected;  // what changes
    } const cases[] = {
        {{2, 3}, {5, 6}, QRect(QPoint(2, 3), QPoint(5, 6))},
        {{5, 6}, {2, 3}, QRect(QPoint(2, 3), QPoint(5, 6))},       // corners in any order
        {{4, 4}, {4, 4}, QRect(4, 4, 1, 1)},                        // one pel
        {{-3, -2}, {1, 1}, QRect(QPoint(0, 0), QPoint(1, 1))},      // clipped at the bottom-left
        {{10, 7}, {40, 40}, QRect(QPoint(10, 7), QPoint(11, 9))},   // and at the top-right
        {{0, 0}, {12, 10}, QRect(0, 0, 12, 10)},                    // Clear Entire's corners (width, height)
        {{20, 20}, {30, 30}, QRect()},                              // wholly outside
    };
    for (int depth : {1, 4, 8, 24})
        for (const Case &c : cases) {
            // Each case needs a fresh picture, or the white of an earlier case would hide a
            // rectangle that is too small.
            auto p = picture(12, 10, depth);
            // The check below wants exact white, not merely the nearest colour, so the one-bit
            // table has to hold it; white is then index 1.
            if (depth == 1) p->currentBitmap()->setColourTable({0x000000, 0xFFFFFF});  // a file's black and white
            const auto before = p->currentBitmap()->clone();
            clearRectangle(*p, c.a, c.b);
            for (int y = 0; y < 10; ++y)
                for (int x = 0; x < 12; ++x) {
                    const uint32_t white = p->currentBitmap()->nearestIndex(0xFFFFFF);
                    ASSERT_EQ(p->currentBitmap()->colourOf(white), 0xFFFFFFu) << depth;
                    // An empty QRect contains no point, so the case wholly outside expects every
                    // pel as it was.
                    const uint32_t want = c.expected.contains(x, y) ? white : before->pel(x, y);
                    ASSERT_EQ(p->currentBitmap()->pel(x, y), want)
                        << "depth " << depth << " corners " << c.a.x() << "," << c.a.y() << " " << c.b.x() << ","
                        << c.b.y() << " at " << x << "," << y;
                }
        }
}

TEST(BitmapOps, ClearOfA24BitPictureIsWhite) {
    auto p = picture(8, 8, 24);
    clearRectangle(*p, {0, 0}, {7, 7});
    EXPECT_EQ(p->currentBitmap()->colourOf(p->currentBitmap()->pel(3, 3)), 0xFFFFFFu);
}

TEST(BitmapOps, CopyTakesWindowCornersThroughTheView) {
    for (int depth : {1, 4, 8, 24}) {
        SCOPED_TRACE(depth);
        auto p = picture(20, 16, depth, 5, 3);
        // The corners come in falling order and both count: x 1 to 6 is 6 wide, y 2 to 4 is 3
        // high. The view's (5, 3) is added, so copy pel (0, 0) is picture pel (6, 5).
        const auto copy = copyRectangle(*p, {6, 4}, {1, 2});
        ASSERT_TRUE(copy);
        EXPECT_EQ(copy->depth(), depth);
        EXPECT_EQ(copy->colourTable(), p->currentBitmap()->colourTable());
        ASSERT_EQ(copy->width(), 6);
        ASSERT_EQ(copy->height(), 3);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 6; ++x) ASSERT_EQ(copy->pel(x, y), p->currentBitmap()->pel(x + 1 + 5, y + 2 + 3)) << x << "," << y;
    }
}

TEST(BitmapOps, CopyOfTheEntireScrolledPictureIsTheWholePicture) {
    auto p = picture(20, 16, 8, 7, 5);
    // Taking off the view's (7, 5) gives window corners (-7, -5) and (12, 10), which come back to
    // (0, 0) and (19, 15). The first lies outside the window, so a copy clipped to the visible
    // part would fail here.
    const auto copy = copyRectangle(*p, {-p->view().left, -p->view().bottom}, {19 - p->view().left, 15 - p->view().bottom});
    ASSERT_TRUE(copy);
    ASSERT_EQ(copy->width(), 20);
    ASSERT_EQ(copy->height(), 16);
    EXPECT_EQ(std::memcmp(copy->bits(), p->currentBitmap()->bits(), copy->byteCount()), 0);
}

TEST(BitmapOps, PasteIsClippedAtThePicturesEdges) {
    struct Case {
        // At (-2, -1) the first source pel to land is (2, 1), on (0, 0); at (9, 8) only 3 x 2 pels
        // land; at (30, 30) none do.
        QPoint at;
    } const cases[] = {{{2, 3}}, {{-2, -1}}, {{9, 8}}, {{-5, 7}}, {{30, 30}}};
    for (int depth : {1, 4, 8, 24})
        for (const Case &c : cases) {
            auto p = picture(12, 10, depth);
            auto source = picture(4, 4, depth);
            // a block of the picture's own colours: its values land as they are
            const auto before = p->currentBitmap()->clone();
            pasteBitmap(*p, *source->currentBitmap(), c.at);
            const QRect block(c.at, QSize(4, 4));
            for (int y = 0; y < 10; ++y)
                for (int x = 0; x < 12; ++x) {
                    const uint32_t want = block.contains(x, y) ? source->currentBitmap()->pel(x - c.at.x(), y - c.at.y())
                                                               : before->pel(x, y);
                    ASSERT_EQ(p->currentBitmap()->pel(x, y), want) << "depth " << depth << " at " << x << "," << y;
                }
        }
}

TEST(BitmapOps, ClipboardCarriesColourBetweenPicturesOfDifferentDepths) {
    // Every pair of depths: what lands is the colour nearest to the one copied.
    for (int from : {1, 4, 8, 24})
        for (int to : {1, 4, 8, 24}) {
            SCOPED_TRACE(testing::Message() << from << " -> " << to);
            auto source = picture(9, 7, from);
            auto target = picture(16, 12, to);
            const auto block = copyRectangle(*source, {0, 0}, {8, 6});
            ASSERT_TRUE(block);
            ASSERT_TRUE(platform::setClipboardBitmap(*block));
            const platform::ClipboardBitmap back = platform::clipboardBitmap();
            ASSERT_TRUE(back.bitmap);
            // The flag tells a bitmap this program put on the clipboard from another program's
            // image, which the next test expects to be false.
            EXPECT_TRUE(back.ours);
            pasteBitmap(*target, *back.bitmap, {3, 2});
            const platform::Bitmap &s = *source->currentBitmap(), &t = *target->currentBitmap();
            for (int y = 0; y < 7; ++y)
                for (int x = 0; x < 9; ++x) {
                    const uint32_t colour = s.colourOf(s.pel(x, y));
                    // At equal depths both pictures have the same default palette and the index
                    // itself must survive. A lookup by colour could give another index if two
                    // entries held the same colour.
                    const uint32_t want = to == from ? s.pel(x, y) : t.nearestIndex(colour);
                    ASSERT_EQ(t.pel(x + 3, y + 2), want) << x << "," << y;
                }
        }
}

TEST(BitmapOps, ImageOfAnotherProgramPastesAsNearestColours) {
    // The image is one row high, so the expected pels do not depend on whether rows run upwards or
    // downwards. Its red is deliberately not a pure one, which makes the paste search for the
    // nearest entry.
    QImage image(2, 1, QImage::Format_RGB32);
    image.setPixel(0, 0, qRgb(250, 5, 5));
    image.setPixel(1, 0, qRgb(0, 0, 0));
    QGuiApplication::clipboard()->setImage(image);
    const platform::ClipboardBitmap back = platform::clipboardBitmap();
    ASSERT_TRUE(back.bitmap);
    EXPECT_FALSE(back.ours);
    auto p = picture(8, 8, 4);
    pasteBitmap(*p, *back.bitmap, {1, 1});
    EXPECT_EQ(p->currentBitmap()->pel(1, 1), 1u) << "entry 1 of the default palette is red";
    EXPECT_EQ(p->currentBitmap()->pel(2, 1), 0u) << "entry 0 is black";
}

TEST(ShapeGeometry, RadiiAndAxesAreExactAndBounded) {
    struct Case {
        QPoint c, p;
        // Fractions are cut off, not rounded: (-1, 1) is 1.41 away and gives 1, and 32767 both
        // ways is 46339.54 and gives 46339. With 65535 both ways the sum of squares, 8589672450,
        // no longer fits 32 bits; between the int limits it no longer fits 64.
        int radius;
    } const cases[] = {
        {{0, 0}, {0, 0}, 0},
        {{10, 10}, {13, 14}, 5},
        {{0, 0}, {-1, 1}, 1},
        {{0, 0}, {32767, 32767}, 46339},              // a 16-bit radius would overflow
        {{-32768, -32768}, {32767, 32767}, 92680},
        {{0, 0}, {20000000, 0}, int(kMaxRadius)},   // beyond every bitmap
        {{INT_MIN, INT_MIN}, {INT_MAX, INT_MAX}, int(kMaxRadius)},
    };
    for (const Case &c : cases) EXPECT_EQ(radiusThrough(c.c, c.p), c.radius) << c.p.x() << "," << c.p.y();
    EXPECT_EQ(axisBetween(INT_MIN, INT_MAX), int(kMaxRadius));
    // An axis is the distance between the ends, not the count of pels: -3 to 4 is 7, not 8.
    EXPECT_EQ(axisBetween(-3, 4), 7);
}

TEST(ShapeGeometry, MidpointTruncatesTowardsTheStart) {
    // Half of 5 is cut to 2 and then counted from the first point, so swapping the points moves
    // the result: 0 + 2 is 2, but 5 - 2 is 3.
    EXPECT_EQ(midpoint({0, 0}, {5, -5}), QPoint(2, -2));
    EXPECT_EQ(midpoint({5, -5}, {0, 0}), QPoint(3, -3));
    // The difference, 4294967295, does not fit an int. Its half, 2147483647, added to INT_MIN
    // gives -1 and taken from INT_MAX gives 0.
    EXPECT_EQ(midpoint({INT_MIN, INT_MAX}, {INT_MAX, INT_MIN}), QPoint(-1, 0));
}

TEST(ShapeGeometry, CharacterBoxIsTheFixedPointProduct) {
    // The results follow size times resolution over 72: 12 * 96 / 72 is 16.
    EXPECT_EQ(charBoxPels(12, 96), 16);
    EXPECT_EQ(charBoxPels(10, 120), 16);  // 16.67 pels: whole pels only
    EXPECT_EQ(charBoxPels(INT_MAX, INT_MAX), 1 << 16) << "no overflow, limited";
}
