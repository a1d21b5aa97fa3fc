// Sinewave and Smooth, pixel for pixel, against slow transcriptions of their
// rules written pixel by pixel in the order the rules are stated: Smooth's
// corner, edge and interior cases one by one, and Sinewave's column moves done
// in place in the traversal order that reads each pixel before it is
// overwritten.
#include "effects/effects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

using platform::Bitmap;

namespace {

std::unique_ptr<Bitmap> picture(int w, int h, uint32_t fill = 0) {
    auto b = Bitmap::create(w, h, 24);
    if (b) b->fill(fill);
    return b;
}

// Equal sizes and seeds give equal pictures, because std::mt19937 yields the same sequence on all
// platforms. Masking each number to 24 bits keeps it within the depth.
std::unique_ptr<Bitmap> noise(int w, int h, uint32_t seed) {
    auto b = picture(w, h);
    std::mt19937 gen(seed);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) b->setPel(x, y, gen() & 0xFFFFFFu);
    return b;
}

// Channel 0 is the low byte, blue, and channel 2 is red: channel(0x0A1401, 1) shifts by 8 and
// gives 0x14.
uint32_t channel(uint32_t rgb, int c) { return (rgb >> (8 * c)) & 0xFFu; }

// Sum of channel c over the rectangle [x0, x1] x [y0, y1].
uint32_t boxSum(const Bitmap &s, int x0, int x1, int y0, int y1, int c) {
    uint32_t sum = 0;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) sum += channel(s.pel(x, y), c);
    return sum;
}

// The smoothing rule, case by case.
std::unique_ptr<Bitmap> slowSmooth(const Bitmap &s) {
    const int w = s.width(), h = s.height();
    // Averages are read from s and written to a second bitmap, so no pixel sees a neighbour that
    // was already smoothed.
    auto d = picture(w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint32_t rgb = 0;
            for (int c = 0; c < 3; ++c) {
                uint32_t v;
                // Lines of one pixel need their own case: with w = 1 the 2 x 2 corner boxes below
                // would read column w - 2 = -1.
                if (w == 1 || h == 1) {
                    // a line of pixels: the neighbours that exist along it
                    const int x0 = std::max(0, x - 1), x1 = std::min(w - 1, x + 1);
                    // Across the line the range shrinks to one pixel, so the divisor is 1, 2 or 3.
                    // At the start of a 5 x 1 row it is (1 - 0 + 1) * 1 = 2.
                    const int y0 = std::max(0, y - 1), y1 = std::min(h - 1, y + 1);
                    v = boxSum(s, x0, x1, y0, y1, c) / uint32_t((x1 - x0 + 1) * (y1 - y0 + 1));
                } else {
                    const bool left = x == 0, right = x == w - 1, bottom = y == 0, top = y == h - 1;
                    // Corners come first because a corner pixel also satisfies the edge tests. The
                    // boxes are cut at the border: 4 pixels in a corner, 6 along an edge, 9
                    // inside, each divided by its own count with the fraction dropped.
                    if (left && bottom) v = boxSum(s, 0, 1, 0, 1, c) >> 2;
                    else if (right && bottom) v = boxSum(s, w - 2, w - 1, 0, 1, c) >> 2;
                    else if (right && top) v = boxSum(s, w - 2, w - 1, h - 2, h - 1, c) >> 2;
                    else if (left && top) v = boxSum(s, 0, 1, h - 2, h - 1, c) >> 2;
                    else if (bottom) v = boxSum(s, x - 1, x + 1, 0, 1, c) / 6;
                    else if (top) v = boxSum(s, x - 1, x + 1, h - 2, h - 1, c) / 6;
                    else if (left) v = boxSum(s, 0, 1, y - 1, y + 1, c) / 6;
                    else if (right) v = boxSum(s, w - 2, w - 1, y - 1, y + 1, c) / 6;
                    else v = boxSum(s, x - 1, x + 1, y - 1, y + 1, c) / 9;
                }
                rgb |= v << (8 * c);
            }
            d->setPel(x, y, rgb);
        }
    }
    return d;
}

int slowShift(int x, int w, int h) {
    // h / 2 is an integer division, and int() below cuts towards zero. For h = 100 the amplitude
    // is 50 * 0.3 = 15; for h = 3 it is 1 * 0.3 = 0.3, which moves nothing.
    const double a = double(h / 2) * 0.3;
    const double step = 6.2831853 / w;
    return int(std::sin(x * step) * a);
}

// The wave rule, in place.
std::unique_ptr<Bitmap> slowSinewave(const Bitmap &s) {
    auto b = s.clone();
    const int w = b->width(), h = b->height();
    for (int x = 0; x < w; ++x) {
        const int d = slowShift(x, w, h);
        if (d > 0) {
            // Rows are filled from the highest down, because each reads d rows below itself. With
            // h = 5 and d = 2, rows 4, 3 and 2 take rows 2, 1 and 0, and rows 1 and 0 become
            // black. Going upward would read row 0 after it was blacked out.
            for (int y = h - 1; y >= 0; --y) b->setPel(x, y, y >= d ? b->pel(x, y - d) : 0);
        } else if (d < 0) {
            // Here y - d lies above y, so the order is reversed. With h = 5 and d = -2, rows 0 to
            // 2 take rows 2 to 4, and rows 3 and 4 become black.
            for (int y = 0; y < h; ++y) b->setPel(x, y, y - d < h ? b->pel(x, y - d) : 0);
        }
    }
    return b;
}

// First pixel that differs, as text; empty when the two are the same.
std::string firstDifference(const Bitmap &got, const Bitmap &want) {
    if (got.width() != want.width() || got.height() != want.height() || got.depth() != want.depth())
        return "different size or depth";
    for (int y = 0; y < want.height(); ++y)
        for (int x = 0; x < want.width(); ++x)
            if (got.pel(x, y) != want.pel(x, y)) {
                char text[96];
                std::snprintf(text, sizeof text, "at (%d, %d): %06X, want %06X", x, y, got.pel(x, y), want.pel(x, y));
                return text;
            }
    return {};
}

struct Size {
    int w, h;
};
// Lines, corners-only pictures, odd widths (row padding), and pictures tall
// enough to be cut into bands.
const Size kSizes[] = {{1, 1}, {1, 2}, {2, 1}, {1, 7},  {9, 1},  {2, 2},   {3, 2},    {2, 3},  {3, 3},
                       {4, 4}, {5, 3}, {7, 5}, {17, 11}, {64, 3}, {3, 100}, {101, 37}, {300, 200}};

using Effect = bool (*)(const Bitmap &, Bitmap &, int);

}  // namespace

// The sum of n equal values divided by n gives the value back exactly, so a divisor that does not
// match the number of pixels summed at a corner or edge shows here.
TEST(Smooth, UniformPictureStaysTheSame) {
    for (const Size &s : kSizes) {
        auto in = picture(s.w, s.h, 0x7F3A91);
        auto out = effects::smooth(*in);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(firstDifference(*out, *in), "") << s.w << "x" << s.h;
    }
}

TEST(Smooth, SingleWhitePixelSpreadsOverItsNineNeighbours) {
    // The 3 x 3 block around (3, 2) covers columns 2 to 4 and rows 1 to 3, all away from the
    // border of a 7 x 6 picture, so the divisor is 9 throughout.
    auto in = picture(7, 6);
    in->setPel(3, 2, 0xFFFFFF);
    auto out = effects::smooth(*in);
    ASSERT_NE(out, nullptr);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 7; ++x) {
            const bool near = std::abs(x - 3) <= 1 && std::abs(y - 2) <= 1;
            EXPECT_EQ(out->pel(x, y), near ? 0x1C1C1Cu : 0u) << x << "," << y;  // 255 div 9 = 28
        }
}

TEST(Smooth, TwoByTwoGivesEveryPixelTheAverageOfAll) {
    // The blue sum, 6, gives 1.5, which must be cut to 1, so an average that rounds fails here.
    auto in = picture(2, 2);
    in->setPel(0, 0, 0x000000);
    in->setPel(1, 0, 0x0A1401);
    in->setPel(0, 1, 0x141E02);
    in->setPel(1, 1, 0xFF3203);
    // red (0 + 10 + 20 + 255) >> 2 = 71, green 100 >> 2 = 25, blue 6 >> 2 = 1
    auto out = effects::smooth(*in);
    ASSERT_NE(out, nullptr);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) EXPECT_EQ(out->pel(x, y), 0x471901u) << x << "," << y;
}

TEST(Smooth, LinesOfOnePixelAverageTheNeighboursThatExist) {
    // values along the line, and what each becomes
    const uint32_t along[] = {0, 30, 61, 90, 255};
    const uint32_t want[] = {15, 30, 60, 135, 172};  // 30/2, 91/3, 181/3, 406/3, 345/2
    auto column = picture(1, 5), row = picture(5, 1);
    for (int i = 0; i < 5; ++i) {
        column->setPel(0, i, along[i] << 8);
        row->setPel(i, 0, along[i]);
    }
    auto c = effects::smooth(*column), r = effects::smooth(*row);
    ASSERT_NE(c, nullptr);
    ASSERT_NE(r, nullptr);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(c->pel(0, i), want[i] << 8) << "column " << i;
        EXPECT_EQ(r->pel(i, 0), want[i]) << "row " << i;
    }
    auto single = picture(1, 1, 0x123456);
    EXPECT_EQ(effects::smooth(*single)->pel(0, 0), 0x123456u);
}

TEST(Smooth, MatchesTheRuleOnNoiseAtEverySize) {
    for (const Size &s : kSizes) {
        auto in = noise(s.w, s.h, uint32_t(s.w * 1000 + s.h));
        auto out = effects::smooth(*in);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(firstDifference(*out, *slowSmooth(*in)), "") << s.w << "x" << s.h;
    }
}

// Up to 7 rows high the rule moves nothing (3 * 0.3 = 0.9), so for those sizes this checks a plain
// copy. At 300 x 200 the amplitude is 100 * 0.3 = 30.
TEST(Sinewave, MatchesTheRuleOnNoiseAtEverySize) {
    for (const Size &s : kSizes) {
        auto in = noise(s.w, s.h, uint32_t(s.w * 1000 + s.h));
        auto out = effects::sinewave(*in);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(firstDifference(*out, *slowSinewave(*in)), "") << s.w << "x" << s.h;
    }
}

TEST(Sinewave, ColumnsOfAPictureHundredPixelsHighMoveByAtMostFifteen) {
    // Every pixel records its own row, so each column's shift can be read off.
    const int w = 400, h = 100;
    auto in = picture(w, h);
    // Blue holds y + 1, from 1 to 100, which leaves 0 to mean an uncovered pixel. Red holds the
    // column modulo 256, so a pixel taken from a neighbouring column shows too.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) in->setPel(x, y, 0x010000u * uint32_t(x % 256) + uint32_t(y + 1));
    auto out = effects::sinewave(*in);
    ASSERT_NE(out, nullptr);
    // Looks from the top for the highest pixel that is not black; its blue minus 1 is its source
    // row. For a shift of 15, row 99 holds row 84, stored as 85: 99 - 85 + 1 = 15. For -15, row 84
    // holds row 99, stored as 100: 84 - 100 + 1 = -15.
    auto shiftOf = [&](int x) {
        // the row the content of out's top row came from, against the top row
        for (int y = h - 1; y >= 0; --y)
            if ((out->pel(x, y) & 0xFFu) != 0) return y - int(out->pel(x, y) & 0xFFu) + 1;
        return h;  // all black
    };
    EXPECT_EQ(shiftOf(0), 0);
    for (int x = 0; x < w; ++x) {
        const int d = shiftOf(x);
        ASSERT_LE(std::abs(d), 15) << x;
        EXPECT_EQ(d, slowShift(x, w, h)) << x;
        // the pixels a shift uncovers are black, the rest moved whole
        for (int y = 0; y < h; ++y) {
            const int from = y - d;
            const uint32_t want = from >= 0 && from < h ? in->pel(x, from) : 0;
            ASSERT_EQ(out->pel(x, y), want) << x << "," << y;
        }
    }
    // A quarter and three quarters of the way along, the sine is about 1 and -1. The bound is 14
    // because int() cuts a product just under 15 down to 14.
    EXPECT_GE(shiftOf(w / 4), 14);
    EXPECT_LE(shiftOf(3 * w / 4), -14);
    for (int y = 0; y < 14; ++y) EXPECT_EQ(out->pel(w / 4, y), 0u) << y;
    for (int y = h - 14; y < h; ++y) EXPECT_EQ(out->pel(3 * w / 4, y), 0u) << y;
}

// Column 15 of 36 lies at 150 degrees, where 6 * sin is 3 and the cut to an integer decides. The
// constant is a little below 2 pi and the sine is falling there, so the product does not drop
// under 3.
TEST(Sinewave, PeriodIsItsOwnConstantNotTwoPi) {
    // On 36 x 40 (amplitude 6), column 15 moves up by 3 with the period
    // 6.2831853; with 2 pi it would move by 2.
    auto in = noise(36, 40, 5);
    auto out = effects::sinewave(*in);
    ASSERT_NE(out, nullptr);
    for (int y = 0; y < 40; ++y) EXPECT_EQ(out->pel(15, y), y >= 3 ? in->pel(15, y - 3) : 0u) << y;
}

TEST(Sinewave, PicturesLowerThanFourPixelsDoNotChange) {
    for (int h = 1; h < 4; ++h) {
        auto in = noise(50, h, uint32_t(h));
        auto out = effects::sinewave(*in);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(firstDifference(*out, *in), "") << h;
    }
}

TEST(Effects, AnyThreadCountGivesTheSamePixels) {
    const Effect both[] = {effects::smooth, effects::sinewave};
    for (Effect effect : both) {
        for (const Size &s : {Size{300, 200}, Size{5, 3}, Size{1, 9}, Size{2, 2}}) {
            auto in = noise(s.w, s.h, 7);
            // Both outputs start from the same fill, because the comparison below takes whole
            // rows, padding included, and the effects leave padding alone.
            auto one = picture(s.w, s.h);
            ASSERT_TRUE(effect(*in, *one, 1));
            for (int threads : {0, 2, 3, 8, 64}) {
                auto many = picture(s.w, s.h);
                ASSERT_TRUE(effect(*in, *many, threads));
                EXPECT_EQ(std::memcmp(many->bits(), one->bits(), one->byteCount()), 0)
                    << s.w << "x" << s.h << " on " << threads << " threads";
            }
        }
    }
}

// In place, band by band: every band edge (bands of one and two rows, a last
// band shorter than the others, more threads than rows, pieces of columns
// narrower than a thread's share) gives the pixels of the rules, and the row
// padding stays as it was.
TEST(Effects, InPlaceBandsGiveThePixelsOfTheRules) {
    struct InPlace {
        const char *name;
        bool (*effect)(Bitmap &, int);
        std::unique_ptr<Bitmap> (*rule)(const Bitmap &);
    };
    const InPlace both[] = {{"smooth", effects::smoothInPlace, slowSmooth},
                            {"sinewave", effects::sinewaveInPlace, slowSinewave}};
    const Size sizes[] = {{7, 8}, {7, 9}, {13, 16}, {1, 17}, {33, 5}, {101, 37}, {3, 2}, {1, 1}, {601, 23}};
    for (const InPlace &e : both)
        for (const Size &s : sizes) {
            auto in = noise(s.w, s.h, uint32_t(s.w * 31 + s.h));
            const auto want = e.rule(*in);
            for (int threads : {1, 2, 3, 5, 8, 64}) {
                // The effect overwrites its input, so each thread count gets a fresh copy; want
                // was worked out from the untouched noise.
                auto b = in->clone();
                // Pixels take 3 bytes each, and the rest of the row up to the stride is padding.
                // In a picture 7 wide, bytes 0 to 20 are pixels and 21 to 23 padding.
                const size_t bytes = size_t(3) * size_t(s.w);
                for (int y = 0; y < s.h; ++y) std::memset(b->row(y) + bytes, 0x5A, b->stride() - bytes);
                ASSERT_TRUE(e.effect(*b, threads));
                EXPECT_EQ(firstDifference(*b, *want), "")
                    << e.name << " " << s.w << "x" << s.h << " on " << threads << " threads";
                for (int y = 0; y < s.h; ++y)
                    for (size_t i = bytes; i < b->stride(); ++i) ASSERT_EQ(b->row(y)[i], 0x5A) << e.name << " " << y;
            }
        }
}

TEST(Effects, ReadTheirInputOnlyAndWriteOnlyTheOutputsPixels) {
    const Effect both[] = {effects::smooth, effects::sinewave};
    for (Effect effect : both) {
        auto in = noise(7, 40, 3);  // 21 bytes of pixels, 3 of padding a row
        auto before = in->clone();
        auto out = picture(7, 40);
        // Marks the whole buffer, so a padding byte that gets written shows as something other
        // than 0xA5.
        std::memset(out->bits(), 0xA5, out->byteCount());
        ASSERT_TRUE(effect(*in, *out, 0));
        EXPECT_EQ(std::memcmp(in->bits(), before->bits(), in->byteCount()), 0);
        for (int y = 0; y < 40; ++y)
            for (size_t i = 21; i < out->stride(); ++i) ASSERT_EQ(out->row(y)[i], 0xA5) << y;
    }
}

TEST(Effects, LeaveIndexedPicturesAlone) {
    const Effect both[] = {effects::smooth, effects::sinewave};
    for (int depth : {1, 4, 8}) {
        auto in = Bitmap::create(20, 10, depth);
        ASSERT_NE(in, nullptr);
        for (int x = 0; x < 20; ++x) in->setPel(x, x % 10, uint32_t(x));
        auto before = in->clone();
        EXPECT_FALSE(effects::appliesTo(*in));
        EXPECT_EQ(effects::smooth(*in), nullptr);
        EXPECT_EQ(effects::sinewave(*in), nullptr);
        EXPECT_FALSE(effects::smoothInPlace(*in, 0));
        EXPECT_FALSE(effects::sinewaveInPlace(*in, 0));
        // A refusal has to be complete: the call returns false and the output keeps its 0x445566
        // throughout.
        for (Effect effect : both) {
            auto out = picture(20, 10, 0x445566);
            EXPECT_FALSE(effect(*in, *out, 0)) << depth;
            EXPECT_EQ(firstDifference(*out, *picture(20, 10, 0x445566)), "") << depth;
        }
        EXPECT_EQ(std::memcmp(in->bits(), before->bits(), in->byteCount()), 0) << depth;
    }
    EXPECT_TRUE(effects::appliesTo(*picture(1, 1)));
}

TEST(Effects, RefuseAnOutputThatDoesNotFit) {
    const Effect both[] = {effects::smooth, effects::sinewave};
    auto in = noise(8, 8, 1);
    for (Effect effect : both) {
        // One output is a column too wide and one a row too low; the third has the right size but
        // is 8 bits deep.
        auto wide = picture(9, 8, 0x111111), low = picture(8, 7, 0x111111);
        auto indexed = Bitmap::create(8, 8, 8);
        EXPECT_FALSE(effect(*in, *wide, 0));
        EXPECT_FALSE(effect(*in, *low, 0));
        EXPECT_FALSE(effect(*in, *indexed, 0));
        // The two-picture form refuses its own input as the output; smoothInPlace and
        // sinewaveInPlace serve that case.
        EXPECT_FALSE(effect(*in, *in, 0));
        EXPECT_EQ(wide->pel(0, 0), 0x111111u);
        EXPECT_EQ(low->pel(0, 0), 0x111111u);
    }
}
