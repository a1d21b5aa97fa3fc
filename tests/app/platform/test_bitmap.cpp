// Bitmaps: creation limits, the library's pixel layout, colour tables,
// 24-bit rows in and out, and the display image.
#include "platform/bitmap.h"

#include "raster_support.h"

#include <vlqim.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using platform::Bitmap;
using platform::kNoPel;

TEST(Bitmap, CreateRefusesBadDepthsAndSizes) {
    struct Case {
        int w, h, depth;
    };
    // Depths 0, 2, 16 and 32 are refused, and so are sizes below 1. The last two sizes overflow 32
    // bits: 100000 rows of 300000 bytes are 30000000000 bytes, and a row of 2147483647 pels at 3
    // bytes is 6442450941.
    const Case bad[] = {{4, 4, 0}, {4, 4, 2}, {4, 4, 16}, {4, 4, 32}, {0, 4, 8}, {4, 0, 8},
                        {-1, 4, 8}, {4, -5, 24}, {100000, 100000, 24}, {2147483647, 2, 24}};
    for (const Case &c : bad) EXPECT_EQ(Bitmap::create(c.w, c.h, c.depth), nullptr) << c.w << "x" << c.h << "x" << c.depth;
}

TEST(Bitmap, CreateGivesZeroedRowsPaddedToFourBytes) {
    struct Case {
        int w, depth;
        size_t stride;
    };
    // A row's bits are rounded up to whole 32-bit units: 33 pels at 1 bit need two units, 8 bytes;
    // 9 pels at 4 bits are 36 bits, also 8 bytes; 5 pels at 24 bits are 120 bits, four units, 16
    // bytes.
    const Case cases[] = {{1, 1, 4}, {32, 1, 4}, {33, 1, 8}, {7, 4, 4}, {9, 4, 8}, {5, 8, 8}, {1, 24, 4}, {3, 24, 12}, {5, 24, 16}};
    for (const Case &c : cases) {
        auto b = Bitmap::create(c.w, 3, c.depth);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->stride(), c.stride) << c.w << "x" << c.depth;
        EXPECT_EQ(b->byteCount(), c.stride * 3);
        for (size_t i = 0; i < b->byteCount(); ++i) ASSERT_EQ(b->bits()[i], 0);
        // An indexed bitmap has one table entry for each value a pel can hold, 2, 16 or 256; at 24
        // bits the pel is the colour and the table is empty.
        EXPECT_EQ(b->colourTable().size(), c.depth == 24 ? 0u : size_t(1) << c.depth);
    }
    auto mono = Bitmap::create(1, 1, 1);
    EXPECT_EQ(mono->colourTable(), (std::vector<uint32_t>{0x000000, 0xFFFFFF}));
}

TEST(Bitmap, NewIndexedBitmapsHaveTheLibrarysFixedPalettes) {
    PaletteEntry vga[256] = {}, rgb[256] = {};
    qim_errdiff_pal_VGA(vga);
    qim_errdiff_pal_7R8G4B(rgb);
    const auto entry = [](const PaletteEntry &e) { return (uint32_t(e.r) << 16) | (uint32_t(e.g) << 8) | e.b; };
    auto b4 = Bitmap::create(1, 1, 4);
    auto b8 = Bitmap::create(1, 1, 8);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(b4->colourTable()[i], entry(vga[i])) << i;
    for (int i = 0; i < 256; ++i) EXPECT_EQ(b8->colourTable()[i], entry(rgb[i])) << i;
    // pure colours survive a copy into a fresh 4-bit bitmap
    for (uint32_t c : {0xFF0000u, 0x00FF00u, 0x0000FFu, 0xFFFF00u, 0x000000u, 0xFFFFFFu})
        EXPECT_EQ(b4->colourOf(b4->nearestIndex(c)), c) << std::hex << c;
}

TEST(Bitmap, PelsAreStoredInTheLibraryLayout) {
    // Row 0 of the buffer is y 0 (the bottom); 1- and 4-bit pels leftmost in
    // the high bits; 24-bit pels as blue, green, red.
    auto b1 = Bitmap::create(16, 2, 1);
    b1->setPel(0, 0, 1);
    // Pel 9 is the second pel of byte 1, so its bit is 0x80 >> 1 = 0x40.
    b1->setPel(9, 1, 1);
    EXPECT_EQ(b1->bits()[0], 0x80);
    EXPECT_EQ(b1->bits()[b1->stride() + 1], 0x40);

    auto b4 = Bitmap::create(4, 2, 4);
    b4->setPel(0, 0, 0xA);
    // Two pels share a byte: pel 3 is the right half of byte 1, hence 0x05 in the second row.
    b4->setPel(3, 1, 0x5);
    EXPECT_EQ(b4->bits()[0], 0xA0);
    EXPECT_EQ(b4->bits()[b4->stride() + 1], 0x05);

    auto b24 = Bitmap::create(2, 2, 24);
    b24->setPel(1, 1, 0x112233);
    const uint8_t *p = b24->bits() + b24->stride() + 3;
    EXPECT_EQ(p[0], 0x33);
    EXPECT_EQ(p[1], 0x22);
    EXPECT_EQ(p[2], 0x11);
}

TEST(Bitmap, PelRoundTripsAndClipsAtEveryDepth) {
    for (const auto &d : rastertest::allDepths()) {
        auto b = Bitmap::create(5, 3, d.depth);
        // neighbours must keep their values when a pel is set
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x) b->setPel(x, y, (x + y) % 2 ? d.ink : 0);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x) ASSERT_EQ(b->pel(x, y), (x + y) % 2 ? d.ink : 0u) << d.depth << " " << x << "," << y;
        std::vector<uint8_t> before(b->bits(), b->bits() + b->byteCount());
        // One step past each of the four sides, then far outside. Reads give kNoPel and writes are
        // dropped; without clipping, a write at x = -1 or x = 5 could land in a neighbouring row
        // or in padding.
        for (auto [x, y] : {std::pair{-1, 0}, {5, 0}, {0, -1}, {0, 3}, {-100000, 100000}}) {
            b->setPel(x, y, d.ink);
            EXPECT_EQ(b->pel(x, y), kNoPel);
            EXPECT_EQ(b->rgbAt(x, y), kNoPel);
        }
        EXPECT_EQ(std::memcmp(before.data(), b->bits(), before.size()), 0) << "a clipped pel changed the bitmap";
        // values wider than the depth are cut to it
        b->setPel(0, 0, 0xFFFFFFFF);
        EXPECT_EQ(b->pel(0, 0), b->allOnes());
    }
}

TEST(Bitmap, ColourTableIsPaddedCutAndMasked) {
    auto b = Bitmap::create(2, 2, 4);
    // The top byte 0xFF is masked off, and the 14 entries not given become black. A table that is
    // too long is cut: 300 entries leave 16.
    b->setColourTable({0xFF112233, 0x445566});
    ASSERT_EQ(b->colourTable().size(), 16u);
    EXPECT_EQ(b->colourTable()[0], 0x112233u);
    EXPECT_EQ(b->colourTable()[1], 0x445566u);
    EXPECT_EQ(b->colourTable()[15], 0u);
    b->setPel(1, 1, 1);
    EXPECT_EQ(b->rgbAt(1, 1), 0x445566u);
    b->setColourTable(std::vector<uint32_t>(300, 0x010203));
    EXPECT_EQ(b->colourTable().size(), 16u);

    auto rgb = Bitmap::create(2, 2, 24);
    rgb->setColourTable({1, 2, 3});
    EXPECT_TRUE(rgb->colourTable().empty());
}

TEST(Bitmap, NearestIndexPicksClosestAndLowestOnTie) {
    auto b = Bitmap::create(1, 1, 4);
    std::vector<uint32_t> table(16, 0x808080);
    table[3] = 0xFF0000;
    table[7] = 0x00FF00;
    table[9] = 0xFE0000;  // farther from pure red than entry 3
    b->setColourTable(table);
    // Only red differs: 0xFE - 0xF0 = 14 for entry 9 against 0xFF - 0xF0 = 15 for entry 3. An
    // exact match, as on the next line, beats the near one.
    EXPECT_EQ(b->nearestIndex(0xF00000), 9u);  // 0xFE0000 is nearer to 0xF00000 than 0xFF0000
    EXPECT_EQ(b->nearestIndex(0xFF0000), 3u);
    EXPECT_EQ(b->nearestIndex(0x10F010), 7u);
    EXPECT_EQ(b->nearestIndex(0x808080), 0u);  // fifteen equal entries: the lowest
    auto rgb = Bitmap::create(1, 1, 24);
    // At 24 bits there is no table to search: the colour itself is the pel, less its top byte.
    EXPECT_EQ(rgb->nearestIndex(0xFF123456), 0x123456u);
}

TEST(Bitmap, Rows24RoundTripAtTwentyFourBits) {
    auto b = Bitmap::create(3, 4, 24);
    const size_t stride = Bitmap::strideFor(3, 24);
    ASSERT_EQ(stride, 12u);
    std::vector<uint8_t> in(stride * 4);
    // The pattern wraps past 255, but 7 is odd, so the 48 bytes are all different and a misplaced
    // row or byte would show.
    for (size_t i = 0; i < in.size(); ++i) in[i] = uint8_t(i * 7 + 1);
    b->writeRows24(0, 4, in.data());
    EXPECT_EQ(b->pel(0, 0), (uint32_t(in[2]) << 16) | (uint32_t(in[1]) << 8) | in[0]);
    std::vector<uint8_t> out(in.size(), 0);
    b->readRows24(0, 4, out.data());
    for (int y = 0; y < 4; ++y)  // padding bytes are not pixels
        EXPECT_EQ(std::memcmp(in.data() + y * stride, out.data() + y * stride, 9), 0) << "row " << y;
}

TEST(Bitmap, Rows24MapThroughTheColourTable) {
    auto b = Bitmap::create(2, 2, 8);
    std::vector<uint32_t> table(256, 0);
    table[1] = 0xFF0000;
    table[2] = 0x0000FF;
    b->setColourTable(table);
    // row 0: near red, near blue; row 1: black, exact blue
    const uint8_t in[2 * 8] = {0x10, 0x00, 0xE0, 0xF0, 0x10, 0x00, 0, 0, 0, 0, 0, 0xFF, 0, 0, 0, 0};
    // Each pixel is matched to the nearest table colour, bytes in blue, green, red order: 0x10,
    // 0x00, 0xE0 is 0xE00010 and goes to red at index 1. Rows are 8 bytes, 6 of pixels and 2 of
    // padding, so row 1 begins at in[8].
    b->writeRows24(0, 2, in);
    EXPECT_EQ(b->pel(0, 0), 1u);
    EXPECT_EQ(b->pel(1, 0), 2u);
    EXPECT_EQ(b->pel(0, 1), 0u);
    EXPECT_EQ(b->pel(1, 1), 2u);
    uint8_t out[2 * 8] = {};
    // Reading gives the table's colours, not the ones written: the near red 0xE00010 returns as
    // 0xFF0000.
    b->readRows24(0, 2, out);
    EXPECT_EQ(out[0], 0x00);
    EXPECT_EQ(out[2], 0xFF);  // pure red now, through the table
    EXPECT_EQ(out[3], 0xFF);  // blue byte of pure blue
    EXPECT_EQ(out[8 + 3], 0xFF);
}

TEST(Bitmap, Rows24OutsideTheBitmapAreSkipped) {
    auto b = Bitmap::create(2, 2, 24);
    b->setPel(0, 1, 0xABCDEF);
    // The 0x5A bytes mark what readRows24 must leave alone. Bitmap row 1 goes to the start of the
    // buffer because the first row asked for is the buffer's first; the two rows after it do not
    // exist.
    std::vector<uint8_t> out(8 * 3, 0x5A);
    b->readRows24(1, 3, out.data());  // rows 1, 2, 3: only row 1 exists
    EXPECT_EQ(out[0], 0xEF);
    EXPECT_EQ(out[2], 0xAB);
    for (size_t i = 8; i < out.size(); ++i) ASSERT_EQ(out[i], 0x5A) << "byte " << i << " of a missing row was written";
    const std::vector<uint8_t> in(8 * 3, 0x11);
    b->writeRows24(-2, 3, in.data());  // rows -2, -1, 0: only row 0 exists
    EXPECT_EQ(b->pel(0, 0), 0x111111u);
    EXPECT_EQ(b->pel(0, 1), 0xABCDEFu);
}

TEST(Bitmap, ToImageShowsTheHighestRowOnTop) {
    for (const auto &d : rastertest::allDepths()) {
        auto b = Bitmap::create(3, 2, d.depth);
        // std::min keeps the table at 256 entries for the 24-bit case, which does not use it;
        // without it the shift would ask for 16 million.
        std::vector<uint32_t> table(size_t(1) << std::min(d.depth, 8), 0x000000);
        if (d.depth <= 8) {
            table[d.ink] = 0xFF8000;
            b->setColourTable(table);
        }
        // y = 1 is the upper of two rows and must come out as image row 0, since QImage counts
        // rows from the top.
        b->setPel(2, 1, d.ink);  // top right of the picture
        const QImage image = b->toImage();
        ASSERT_EQ(image.format(), QImage::Format_RGB32);
        ASSERT_EQ(image.size(), QSize(3, 2));
        const QRgb expected = d.depth == 24 ? qRgb(0x12, 0x34, 0x56) : qRgb(0xFF, 0x80, 0x00);
        EXPECT_EQ(image.pixel(2, 0), expected) << "depth " << d.depth;
        EXPECT_EQ(image.pixel(2, 1), qRgb(0, 0, 0));
        EXPECT_EQ(image.pixel(0, 0), qRgb(0, 0, 0));
    }
}

TEST(Bitmap, CloneIsADeepCopy) {
    auto b = Bitmap::create(3, 3, 4);
    b->setColourTable({0x111111, 0x222222});
    b->setPel(1, 1, 1);
    auto c = b->clone();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->pel(1, 1), 1u);
    EXPECT_EQ(c->colourTable(), b->colourTable());
    // The write goes to the copy and the check to the original, so shared pel storage would show.
    c->setPel(1, 1, 0);
    EXPECT_EQ(b->pel(1, 1), 1u);
}

TEST(Bitmap, FillSetsEveryPel) {
    for (const auto &d : rastertest::allDepths()) {
        auto b = Bitmap::create(5, 3, d.depth);
        b->fill(d.ink);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x) ASSERT_EQ(b->pel(x, y), d.ink) << d.depth;
    }
}

TEST(BitmapPaint, EveryDepthShowsThePelsOfTheViewFlippedOnce) {
    for (int depth : {1, 4, 8, 24}) {
        SCOPED_TRACE(depth);
        auto bm = Bitmap::create(40, 30, depth);
        if (depth != 24) {
            std::vector<uint32_t> table;
            for (uint32_t i = 0; i < (1u << depth); ++i) table.push_back(i * 0x010305u + 0x100000u);
            bm->setColourTable(table);
        }
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x) bm->setPel(x, y, depth == 24 ? uint32_t(x << 16 | y << 8 | 7) : uint32_t(x + y));
        QImage image(10, 8, QImage::Format_RGB32);
        image.fill(qRgb(1, 2, 3));
        // The view's columns 5.. and rows 20.. (its top row is 27).
        bm->paintInto(image, 5, 20, QRect(0, 0, 10, 8), qRgb(9, 9, 9));
        // Image row 0 is bitmap row 27 and image row 7 is row 20. The rows must be flipped once; a
        // second flip would put row 20 on top.
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 10; ++x)
                ASSERT_EQ(image.pixel(x, y) & 0xFFFFFF, bm->rgbAt(5 + x, 20 + 7 - y)) << x << "," << y;
        // Only the area asked for; pels outside the bitmap in the outside colour.
        image.fill(qRgb(1, 2, 3));
        // The view now starts at column 35 and row 25, so its top is 25 + 7 = 32 and the four rows
        // asked for are 32 down to 29, of which 29 alone lies in the bitmap. Columns from 40 on
        // are outside.
        bm->paintInto(image, 35, 25, QRect(0, 0, 10, 4), qRgb(9, 9, 9));
        EXPECT_EQ(image.pixel(0, 0), qRgb(9, 9, 9));       // row 32: above the bitmap
        EXPECT_EQ(image.pixel(0, 3) & 0xFFFFFF, bm->rgbAt(35, 29));
        EXPECT_EQ(image.pixel(6, 3), qRgb(9, 9, 9));       // column 41
        EXPECT_EQ(image.pixel(0, 4), qRgb(1, 2, 3));       // not asked for
    }
}
