// Bit-block transfers between every pair of depths, and flood fill.
#include "platform/drawing_context.h"

#include "raster_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace platform;
using rastertest::allDepths;
using rastertest::art;
using rastertest::rows;

namespace {

// Paints small bitmaps, runs a transfer or fill and compares the result, often pel by pel over the
// whole bitmap, with an expectation worked out in the test, so that a stray write outside the
// target shows too. The transfer tests call bitBlt on bitmaps directly, apart from one that goes
// through a DrawingContext. The fill tests set the context's colour or mix and move it to the seed
// before floodFill, whose argument is the pel value to be replaced. Pels are table indices up to 8
// bits and colours at 24, so tests across depths compare through rgbAt.
constexpr uint32_t kBlack = 0x000000, kWhite = 0xFFFFFF, kRed = 0xFF0000, kGreen = 0x00FF00;

// A bitmap whose table holds black, white, red and green at places that
// differ from depth to depth, so that a copy of indices would show.
std::unique_ptr<Bitmap> paletted(int w, int h, int depth) {
    // Depths 1 and 24 keep the table that create gives them. Black is entry 5 at depth 4 but entry
    // 7 at depth 8, so an index copied unchanged between the two would name another colour.
    auto b = Bitmap::create(w, h, depth);
    if (depth == 4) {
        std::vector<uint32_t> t(16, 0x404040);
        t[2] = kWhite, t[5] = kBlack, t[9] = kRed, t[14] = kGreen;
        b->setColourTable(t);
    } else if (depth == 8) {
        std::vector<uint32_t> t(256, 0x404040);
        t[7] = kBlack, t[100] = kWhite, t[33] = kGreen, t[250] = kRed;
        b->setColourTable(t);
    }
    return b;
}

// The index comes from the bitmap's own table: red is stored as 9 at depth 4 and as 250 at depth
// 8.
void paint(Bitmap &b, int x, int y, uint32_t rgb) { b.setPel(x, y, b.nearestIndex(rgb)); }

}  // namespace

TEST(BitBlt, SourceCopyMapsColoursBetweenEveryPairOfDepths) {
    for (const auto &s : allDepths())
        for (const auto &d : allDepths()) {
            SCOPED_TRACE(testing::Message() << s.depth << " -> " << d.depth);
            // A 1-bit bitmap on either side has no room for red and green, so such pairs are
            // checked with black and white alone.
            const bool mono = s.depth == 1 || d.depth == 1;
            const std::vector<uint32_t> colours = mono ? std::vector<uint32_t>{kBlack, kWhite}
                                                       : std::vector<uint32_t>{kBlack, kWhite, kRed, kGreen};
            auto src = paletted(7, 5, s.depth);
            for (int y = 0; y < 5; ++y)
                for (int x = 0; x < 7; ++x) paint(*src, x, y, colours[(x + 2 * y) % colours.size()]);
            auto dst = paletted(9, 8, d.depth);
            // At 24 bits a pel is the colour itself, elsewhere an index. The grey fills the unused
            // entries of the 4-bit and 8-bit tables, so there the marker differs from the painted
            // colours.
            const uint32_t marker = d.depth == 24 ? 0x404040u : dst->nearestIndex(0x404040);
            dst->fill(marker);
            ASSERT_TRUE(bitBlt(*dst, 2, 3, *src, 1, 1, 5, 3, RopSourceCopy));
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 9; ++x) {
                    const bool inBlock = x >= 2 && x < 7 && y >= 3 && y < 6;
                    if (inBlock) {
                        // The block goes from source (1,1) to target (2,3), so the way back is one
                        // column and two rows less: target (6,5) must show source (5,3).
                        ASSERT_EQ(dst->rgbAt(x, y), src->rgbAt(x - 1, y - 2)) << x << "," << y;
                    } else {
                        ASSERT_EQ(dst->pel(x, y), marker) << "outside the block at " << x << "," << y;
                    }
                }
        }
}

TEST(BitBlt, ZeroAndOneSetEveryBitOfTheBlock) {
    for (const auto &s : allDepths())
        for (const auto &d : allDepths()) {
            SCOPED_TRACE(testing::Message() << s.depth << " -> " << d.depth);
            auto src = paletted(4, 4, s.depth);
            src->fill(src->nearestIndex(kRed));
            for (Rop rop : {RopZero, RopOne}) {
                auto dst = paletted(6, 5, d.depth);
                dst->fill(d.ink);
                ASSERT_TRUE(bitBlt(*dst, 1, 1, *src, 0, 0, 4, 3, rop));
                // These two operations write raw bits and ignore both tables: at depth 8 the block
                // becomes 0 or 255, not entries 7 and 100 that hold black and white.
                const uint32_t inside = rop == RopZero ? 0u : dst->allOnes();
                for (int y = 0; y < 5; ++y)
                    for (int x = 0; x < 6; ++x) {
                        const bool inBlock = x >= 1 && x < 5 && y >= 1 && y < 4;
                        ASSERT_EQ(dst->pel(x, y), inBlock ? inside : d.ink) << int(rop) << " at " << x << "," << y;
                    }
            }
        }
    // one on a 24-bit bitmap is white; the source need not cover the block
    auto rgb = Bitmap::create(3, 3, 24);
    ASSERT_TRUE(bitBlt(*rgb, 0, 0, 3, 3, RopOne));
    EXPECT_EQ(rgb->rgbAt(2, 2), kWhite);
}

TEST(BitBlt, EqualTablesCopyIndicesAsTheyAre) {
    // two entries of one colour: a copy by colour would merge them
    auto src = Bitmap::create(2, 1, 4);
    std::vector<uint32_t> t(16, 0);
    // A lookup by colour can return just one of the two equal entries, so indices 3 and 12 both
    // arriving shows that no lookup took place.
    t[3] = t[12] = 0x336699;
    src->setColourTable(t);
    src->setPel(0, 0, 3);
    src->setPel(1, 0, 12);
    auto dst = Bitmap::create(2, 1, 4);
    dst->setColourTable(t);
    ASSERT_TRUE(bitBlt(*dst, 0, 0, *src, 0, 0, 2, 1, RopSourceCopy));
    EXPECT_EQ(dst->pel(0, 0), 3u);
    EXPECT_EQ(dst->pel(1, 0), 12u);
    // another table: by colour, to the nearest entry
    std::vector<uint32_t> other(16, 0xFFFFFF);
    // This is one step of blue away from 0x336699 while the other entries are white, so both
    // source pels must land on entry 6.
    other[6] = 0x336698;
    dst->setColourTable(other);
    ASSERT_TRUE(bitBlt(*dst, 0, 0, *src, 0, 0, 2, 1, RopSourceCopy));
    EXPECT_EQ(dst->pel(0, 0), 6u);
    EXPECT_EQ(dst->pel(1, 0), 6u);
}

TEST(BitBlt, ClipsAgainstBothBitmaps) {
    auto src = Bitmap::create(4, 4, 8);
    // The values run from 1 to 34 and are never 0, so a 0 in the target can only mean that the pel
    // was not written.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) src->setPel(x, y, uint32_t(10 * y + x + 1));
    struct Case {
        int dx, dy, sx, sy, w, h;
    };
    // The first case loses two columns and one row of the target, so target (0,0) takes source
    // (2,1). The last block ends just before column 0 and row 0, so it touches nothing, and its
    // huge numbers test the clipping arithmetic.
    const Case cases[] = {{-2, -1, 0, 0, 4, 4}, {3, 3, 0, 0, 4, 4}, {0, 0, -2, -3, 5, 5}, {1, 1, 2, 2, 100, 100},
                          {-100, 0, 0, 0, 4, 4}, {0, 0, 4, 0, 2, 2}, {-2000000000, -2000000000, 0, 0, 2000000000, 2000000000}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.dx << "," << c.dy << " from " << c.sx << "," << c.sy << " " << c.w << "x" << c.h);
        auto dst = Bitmap::create(5, 5, 8);
        // A block that is clipped away completely still succeeds; the calls after the loop show
        // what is refused.
        ASSERT_TRUE(bitBlt(*dst, c.dx, c.dy, *src, c.sx, c.sy, c.w, c.h, RopSourceCopy));
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 5; ++x) {
                const int64_t i = int64_t(x) - c.dx, j = int64_t(y) - c.dy;
                const int64_t px = c.sx + i, py = c.sy + j;
                // A pel is copied only if it lies in the block and its origin lies in the 4 x 4
                // source. This restates the clipping rule point by point, without computing a
                // clipped rectangle.
                const bool copied = i >= 0 && j >= 0 && i < c.w && j < c.h && px >= 0 && py >= 0 && px < 4 && py < 4;
                ASSERT_EQ(dst->pel(x, y), copied ? src->pel(int(px), int(py)) : 0u) << x << "," << y;
            }
    }
    auto dst = Bitmap::create(5, 5, 8);
    EXPECT_FALSE(bitBlt(*dst, 0, 0, *src, 0, 0, 0, 3, RopSourceCopy));
    EXPECT_FALSE(bitBlt(*dst, 0, 0, *src, 0, 0, 3, -1, RopSourceCopy));
    EXPECT_FALSE(bitBlt(*dst, 0, 0, 2, 2, RopSourceCopy)) << "a source operation without a source";
    EXPECT_FALSE(bitBlt(*dst, 0, 0, *src, 0, 0, 2, 2, Rop(0xF0))) << "pattern operations are not offered";
}

TEST(BitBlt, OverlappingBlocksInOneBitmap) {
    for (const auto &d : allDepths()) {
        SCOPED_TRACE(d.depth);
        auto b = Bitmap::create(8, 3, d.depth);
        // Only row 1 gets a pattern; rows 0 and 2 stay 0.
        for (int x = 0; x < 8; ++x) b->setPel(x, 1, x % 2 ? d.ink : 0);
        const auto before = b->clone();
        // shift right by one and up by one: read whole before writing
        ASSERT_TRUE(bitBlt(*b, 1, 1, *b, 0, 0, 7, 2, RopSourceCopy));
        for (int x = 1; x < 8; ++x) {
            // Row 2 must take the old row 1. Copying row 0 onto row 1 first, without a buffer or a
            // reversed row order, would put zeros here.
            ASSERT_EQ(b->pel(x, 2), before->pel(x - 1, 1)) << x;
            ASSERT_EQ(b->pel(x, 1), before->pel(x - 1, 0)) << x;
        }
        // Column 0 lies left of the target block and must keep its value.
        EXPECT_EQ(b->pel(0, 1), before->pel(0, 1));
    }
}

TEST(BitBlt, BitwiseOperationsCombineSourceAndTarget) {
    auto src = Bitmap::create(1, 1, 24), dst = Bitmap::create(1, 1, 24);
    struct Case {
        Rop rop;
        uint32_t expected;
    };
    // The bytes overlap in part, so the results differ: and gives 0xC00000, or gives 0xFCF0CC,
    // exclusive or gives 0x3CF0CC. The complements are masked to 24 bits because ~ also sets the
    // top byte of a uint32_t.
    const uint32_t s = 0xF0F000, d = 0xCC00CC;
    const Case cases[] = {{RopSourceAnd, s & d},           {RopSourcePaint, s | d},   {RopSourceInvert, s ^ d},
                          {RopNotSourceCopy, ~s & 0xFFFFFF}, {RopDestInvert, ~d & 0xFFFFFF}, {RopSourceCopy, s}};
    for (const Case &c : cases) {
        // Both pels are set again for each case, since the previous operation has overwritten the
        // target.
        src->setPel(0, 0, s);
        dst->setPel(0, 0, d);
        ASSERT_TRUE(bitBlt(*dst, 0, 0, *src, 0, 0, 1, 1, c.rop));
        EXPECT_EQ(dst->pel(0, 0), c.expected) << std::hex << int(c.rop);
    }
}

TEST(BitBlt, ThroughAContext) {
    auto src = Bitmap::create(2, 2, 24);
    src->fill(kRed);
    auto dst = paletted(3, 3, 8);
    DrawingContext dc(dst.get());
    ASSERT_TRUE(dc.bitBlt(1, 1, *src, 0, 0, 2, 2, RopSourceCopy));
    // Red is entry 250 in the 8-bit table, so the context's transfer maps colours as well.
    EXPECT_EQ(dst->pel(2, 2), 250u);
    EXPECT_EQ(dst->pel(0, 0), 0u);
}

// ---- flood fill ---------------------------------------------------------------------------------------------

namespace {

// An outlined box with a gap-free border of `border` on a background of 0.
std::unique_ptr<Bitmap> boxed(int depth, uint32_t border) {
    auto b = Bitmap::create(10, 8, depth);
    DrawingContext dc(b.get());
    dc.setColour(border);
    // The box runs from the current position to the given corner, both included. The border
    // therefore takes columns 2 to 7 and rows 1 to 6, leaving columns 3 to 6 and rows 2 to 5
    // inside.
    dc.move({2, 1});
    dc.box({7, 6}, false);
    return b;
}

}  // namespace

TEST(FloodFill, FillsTheBoundedRegionOnly) {
    for (const auto &d : allDepths()) {
        SCOPED_TRACE(d.depth);
        // One bit can hold no 3, so at depth 1 the border and the ink are both 1 and only the
        // background is left to fill.
        const uint32_t border = d.depth == 1 ? 1 : 3;
        const uint32_t ink = d.depth == 1 ? 1 : d.ink;
        auto b = boxed(d.depth, border);
        DrawingContext dc(b.get());
        dc.setColour(ink);
        dc.move({4, 3});
        ASSERT_TRUE(dc.floodFill(dc.queryPel({4, 3})));
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 10; ++x) {
                // The conditional binds more loosely than &&: the first part accepts the two
                // upright sides, the rest the bottom and top rows.
                const bool onBorder = (x == 2 || x == 7) && y >= 1 && y <= 6 ? true : (y == 1 || y == 6) && x >= 2 && x <= 7;
                const bool inside = x > 2 && x < 7 && y > 1 && y < 6;
                const uint32_t expected = inside ? ink : onBorder ? border : 0;
                ASSERT_EQ(b->pel(x, y), expected) << x << "," << y;
            }
    }
}

TEST(FloodFill, AreaIsTheBoundingBoxOfWhatIsFilled) {
    auto b = boxed(4, 3);
    struct Case {
        QPoint seed;
        uint32_t surface;
        QRect area;  // empty: nothing to fill
    } const cases[] = {
        {{4, 3}, 0, QRect(QPoint(3, 2), QPoint(6, 5))},  // the box's inside
        {{0, 0}, 0, QRect(0, 0, 10, 8)},                  // around it: the whole bitmap
        {{2, 1}, 3, QRect(QPoint(2, 1), QPoint(7, 6))},   // the border itself
        {{4, 3}, 3, QRect()},                             // seed of another value
        {{10, 0}, 0, QRect()},                            // seed outside
    };
    for (const Case &c : cases) {
        // The area is a bounding box, not the region: seeded at (0,0) it spans the whole bitmap,
        // although the mask leaves out the box and its inside.
        const FloodArea found = floodArea(*b, c.seed, c.surface);
        EXPECT_EQ(found.mask.area(), c.area) << c.seed.x() << "," << c.seed.y();
        if (c.area.isEmpty()) continue;
        EXPECT_TRUE(found.complete);
        // the mask covers exactly what a fill from the same seed changes
        auto filled = b->clone();
        DrawingContext dc(filled.get());
        // 9 occurs nowhere in the bitmap before the fill, so afterwards it marks exactly the
        // filled pels.
        dc.setColour(9);
        dc.move(c.seed);
        ASSERT_TRUE(dc.floodFill(c.surface));
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 10; ++x)
                ASSERT_EQ(found.mask.covers(x, y), filled->pel(x, y) == 9u) << x << "," << y;
    }
}

TEST(FloodFill, FillsTheWholeBitmapAroundAnIsland) {
    auto b = boxed(8, 3);
    DrawingContext dc(b.get());
    dc.setColour(9);
    dc.move({0, 0});
    ASSERT_TRUE(dc.floodFill(0));
    // everything outside the box takes the colour; the box's inside is not
    // connected to the seed
    EXPECT_EQ(art(*b, 9), rows({"..........", "..######..", "..######..", "..######..", "..######..", "..######..",
                                "..######..", ".........."}));
    EXPECT_EQ(b->pel(4, 3), 0u);
}

TEST(FloodFill, IsFourConnected) {
    // a diagonal line of pixels stops a 4-connected fill
    auto b = Bitmap::create(6, 6, 8);
    DrawingContext dc(b.get());
    dc.setColour(1);
    dc.move({0, 5});
    dc.line({5, 0});
    dc.setColour(2);
    dc.move({0, 0});
    ASSERT_TRUE(dc.floodFill(0));
    // The rows are listed from the highest y down, with # for a pel that is not 0. Filling through
    // corners would slip from (2,2) to (3,3) between the line's pels (2,3) and (3,2).
    EXPECT_EQ(art(*b, 0), rows({"#.....", "##....", "###...", "####..", "#####.", "######"}));
    EXPECT_EQ(b->pel(5, 5), 0u);
    EXPECT_EQ(b->pel(1, 1), 2u);
}

TEST(FloodFill, SeedOfTheFillColourEndsAndChangesNothing) {
    auto b = boxed(4, 3);
    const auto before = b->clone();
    DrawingContext dc(b.get());
    dc.setColour(0);
    dc.move({4, 3});
    // Writing 0 over 0 leaves each pel looking unfilled, so a fill that relied on the changed
    // value to know where it had been would not end.
    EXPECT_TRUE(dc.floodFill(0));
    EXPECT_EQ(std::memcmp(b->bits(), before->bits(), b->byteCount()), 0);
}

TEST(FloodFill, RefusesASeedOfAnotherColourOrOutside) {
    auto b = boxed(8, 3);
    const auto before = b->clone();
    DrawingContext dc(b.get());
    dc.setColour(7);
    dc.move({4, 3});
    EXPECT_FALSE(dc.floodFill(3)) << "the seed is not of the surface colour";
    dc.move({-1, 3});
    EXPECT_FALSE(dc.floodFill(0));
    dc.move({10, 3});
    EXPECT_FALSE(dc.floodFill(0));
    EXPECT_FALSE(dc.floodFill(kNoPel)) << "outside is no surface, not even of the outside value";
    EXPECT_EQ(std::memcmp(b->bits(), before->bits(), b->byteCount()), 0);
}

TEST(FloodFill, InvertMixInvertsTheRegion) {
    auto b = boxed(8, 3);
    DrawingContext dc(b.get());
    dc.setMix(Mix::Invert);
    dc.move({4, 3});
    ASSERT_TRUE(dc.floodFill(0));
    // Inverting 0 at 8 bits gives 255; the border keeps its 3 because it is not part of the
    // surface.
    EXPECT_EQ(b->pel(4, 3), 255u);
    EXPECT_EQ(b->pel(0, 0), 0u);
    EXPECT_EQ(b->pel(2, 1), 3u);
}

TEST(FloodFill, LargeWindingRegionNeedsNoDeepStack) {
    // 2000 x 2000 with walls every other column, open at alternate ends: one
    // region that winds through the whole bitmap
    constexpr int n = 2000;
    auto b = Bitmap::create(n, n, 8);
    for (int x = 1; x < n; x += 2)
        for (int y = 0; y < n; ++y) b->setPel(x, y, 1);
    // The wall at column 1 opens at row 1999, the one at column 3 at row 0, and so on. The fill
    // must run the full height of each corridor, about two million pels in one chain.
    for (int x = 1, k = 0; x < n; x += 2, ++k) b->setPel(x, k % 2 ? 0 : n - 1, 0);
    DrawingContext dc(b.get());
    dc.setColour(5);
    dc.move({0, 0});
    ASSERT_TRUE(dc.floodFill(0));
    size_t unfilled = 0;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) unfilled += b->pel(x, y) == 0;
    EXPECT_EQ(unfilled, 0u);
    EXPECT_EQ(b->pel(1, 5), 1u);
    // Column 1998 is the last corridor, reached only after all the others.
    EXPECT_EQ(b->pel(n - 2, n - 3), 5u);

    auto open = Bitmap::create(n, n, 24);
    DrawingContext whole(open.get());
    whole.setColour(0xABCDEF);
    whole.move({n / 2, n / 3});
    ASSERT_TRUE(whole.floodFill(0));
    EXPECT_EQ(open->pel(0, 0), 0xABCDEFu);
    EXPECT_EQ(open->pel(n - 1, n - 1), 0xABCDEFu);
}

// Equal depths and tables copy the bits as they are, at any alignment.
TEST(BitBlt, SameDepthCopiesExactlyTheBlockAtEveryAlignment) {
    for (int depth : {1, 4, 8, 24}) {
        auto src = Bitmap::create(70, 6, depth);
        // The expectation reads these pels back from the source, so it holds however setPel fits a
        // value wider than the depth.
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 70; ++x) src->setPel(x, y, uint32_t(x * 7 + y * 13 + 1) * 0x10101u);
        struct Case {
            // At depths 1 and 4 several pels share a byte, so the offsets make source and target
            // start at different places within it. The last three cases run over an edge: from
            // column 65, for instance, only five columns and one row remain.
            int sx, sy, dx, dy, w, h;
        } cases[] = {{0, 0, 0, 0, 70, 6},  {3, 1, 0, 0, 20, 3},  {0, 0, 5, 2, 17, 4}, {9, 0, 2, 1, 33, 5},
                     {7, 2, 7, 2, 1, 1},   {1, 0, 60, 0, 30, 6}, {-4, -1, 0, 0, 12, 4}, {65, 5, 0, 0, 10, 10}};
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << depth << " bits, " << c.sx << "," << c.sy << " -> " << c.dx << ","
                                            << c.dy << " " << c.w << "x" << c.h);
            auto dst = Bitmap::create(64, 5, depth);
            // Starting from all ones makes stray zero bits beside the block visible.
            dst->fill(dst->allOnes());
            auto want = dst->clone();
            for (int y = 0; y < c.h; ++y)
                for (int x = 0; x < c.w; ++x) {
                    const int px = c.sx + x, py = c.sy + y;
                    // This is the slow reference: one pel at a time, skipped when either end lies
                    // outside its bitmap.
                    if (src->contains(px, py) && want->contains(c.dx + x, c.dy + y))
                        want->setPel(c.dx + x, c.dy + y, src->pel(px, py));
                }
            ASSERT_TRUE(bitBlt(*dst, c.dx, c.dy, *src, c.sx, c.sy, c.w, c.h, RopSourceCopy));
            int wrong = 0;
            for (int y = 0; y < 5; ++y)
                for (int x = 0; x < 64; ++x) wrong += dst->pel(x, y) != want->pel(x, y);
            EXPECT_EQ(wrong, 0);
        }
    }
}
