// Colour reduction: error diffusion and halftoning to the VGA palette, to
// 7R8G4B and to masked 24-bit data.
#include "images.h"
#include "reduce/tables.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <thread>
#include <vector>

namespace {

using testimg::Image;

// With equal pixels the expected result can be worked out by hand, since position in the picture
// is the only thing that differs.
Image uniform(int w, int h, uint32_t rgb) {
    Image img = testimg::make_image(w, h, 24);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) img.set_pixel(x, y, rgb);
    return img;
}

// Output pictures with the reduction's palette attached.
Image output_like(const Image &src, int depth) {
    Image out = testimg::make_image(src.width(), src.height(), depth);
    // The reductions receive only the pixel buffer and write indices into it, so tests that look
    // colours up through out.pal need the palette filled in here.
    if (depth == 4) qim_errdiff_pal_VGA(out.pal);
    if (depth == 8) qim_errdiff_pal_7R8G4B(out.pal);
    return out;
}

// Pixel of a picture by buffer position: row y in buffer order.
uint32_t at(const Image &img, int x, int buffer_row) { return img.pixel(x, img.height() - 1 - buffer_row); }

enum class Method { ErrDiff, Halftone };
enum class Target { Vga, R7G8B4, Masked };

// Picks the output depth and the library call for a method and target. The three masks count for
// Target::Masked only. Error diffusion reports success with 1, while the halftone calls return
// nothing to check.
Image reduce(const Image &src, Method m, Target t, uint8_t rm = 0xF8, uint8_t gm = 0xFC, uint8_t bm = 0xF8) {
    Image out = output_like(src, t == Target::Vga ? 4 : t == Target::R7G8B4 ? 8 : 24);
    if (m == Method::ErrDiff) {
        int rc = t == Target::Vga      ? qim_errdiff_VGA(&src.ih, src.data.data(), out.data.data())
                 : t == Target::R7G8B4 ? qim_errdiff_7R8G4B(&src.ih, src.data.data(), out.data.data())
                                       : qim_errdiff_24(&src.ih, src.data.data(), out.data.data(), rm, gm, bm);
        // ASSERT would need a function that returns void, so EXPECT is used here.
        EXPECT_EQ(rc, 1);
    } else if (t == Target::Vga) {
        qim_ht_VGA_3x3(&src.ih, src.data.data(), out.data.data());
    } else if (t == Target::R7G8B4) {
        qim_ht_7R8G4B_2x2(&src.ih, src.data.data(), out.data.data());
    } else {
        qim_ht_24_2x2(&src.ih, src.data.data(), out.data.data(), rm, gm, bm);
    }
    return out;
}

TEST(ReducePalettes, VgaAnd7r8g4b) {
    // Error diffusion and halftoning each have a palette function, and both must give the same
    // colours.
    for (auto fill_vga : {qim_errdiff_pal_VGA, qim_ht_pal_VGA}) {
        PaletteEntry pal[256];
        // A known filling, so that a write behind entry 15 would show.
        for (auto &e : pal) e = {1, 2, 3};
        fill_vga(pal);
        EXPECT_EQ(pal[8].r, 204);
        EXPECT_EQ(pal[12].b, 255);
        EXPECT_EQ(pal[12].r, 0);
        EXPECT_EQ(pal[16].r, 1);  // beyond 15 untouched
        EXPECT_EQ(pal[255].b, 3);
    }
    for (auto fill : {qim_errdiff_pal_7R8G4B, qim_ht_pal_7R8G4B}) {
        // Starts from zeros, so the grey in the entries from 224 on must come from the palette
        // function itself.
        PaletteEntry pal[256] = {};
        fill(pal);
        EXPECT_EQ(pal[0].r + pal[0].g + pal[0].b, 0);
        const PaletteEntry top = pal[223];
        EXPECT_EQ(top.r, 255);
        EXPECT_EQ(top.g, 255);
        EXPECT_EQ(top.b, 255);
        // The index is r * 32 + g * 4 + b, here 118. The levels divide 255 into 6, 7 and 3 steps:
        // 3 * 255 / 6 rounds to 128, 5 * 255 / 7 to 182 and 2 * 255 / 3 is 170. The highest index
        // is 6 * 32 + 7 * 4 + 3 = 223.
        const PaletteEntry e = pal[3 * 32 + 5 * 4 + 2];  // r level 3, g level 5, b level 2
        EXPECT_EQ(e.r, 128);
        EXPECT_EQ(e.g, 182);
        EXPECT_EQ(e.b, 170);
        for (int i = 224; i < 256; ++i) EXPECT_EQ(pal[i].r + pal[i].g + pal[i].b, 3 * 128) << i;
    }
}

TEST(Reduce, UniformAreasReproduceTheirColour) {
    // These colours are in the palettes exactly, so no error arises and both methods must give the
    // same index everywhere. The 7 x 5 picture cuts the 2 x 2 and 3 x 3 blocks at its edges.
    const struct { uint32_t rgb; Target t; uint32_t index; } cases[] = {
        {0xFFFFFF, Target::Vga, 15}, {0xFFFFFF, Target::R7G8B4, 223},
        {0x808080, Target::Vga, 7}, {0x000000, Target::Vga, 0}, {0x000000, Target::R7G8B4, 0},
        {0xFF0000, Target::Vga, 9}, {0x0000FF, Target::R7G8B4, 3},
    };
    for (Method m : {Method::ErrDiff, Method::Halftone})
        for (const auto &c : cases) {
            const Image out = reduce(uniform(7, 5, c.rgb), m, c.t);
            for (int y = 0; y < 5; ++y)
                for (int x = 0; x < 7; ++x) ASSERT_EQ(out.pixel(x, y), c.index) << std::hex << c.rgb << " " << x << "," << y;
        }
}

TEST(ErrDiff, SinglePixelIsThePlainNearestColour) {
    // A single pixel gets no error from a neighbour, so this shows the bare choice of colour, with
    // ties going to the lower level. Masking is a plain AND per channel: 0x12 & 0xF8 is 0x10, 0x34
    // & 0xFC stays 0x34 and 0x56 & 0xF8 is 0x50.
    const struct { uint32_t rgb; Target t; uint32_t expect; } cases[] = {
        {0x400000, Target::R7G8B4, 1 * 32},       // red 64: tie between 43 and 85 goes to 43
        {0x005B00, Target::R7G8B4, 2 * 4},        // green 91: tie between 73 and 109 goes to 73
        {0xC8C8C8, Target::Vga, 8},               // light grey
        {0x907010, Target::Vga, 3},
        {0x123456, Target::Masked, 0x103450},     // masks F8, FC, F8
    };
    for (const auto &c : cases) EXPECT_EQ(reduce(uniform(1, 1, c.rgb), Method::ErrDiff, c.t).pixel(0, 0), c.expect) << std::hex << c.rgb;
}

TEST(ErrDiff, MasksClearLowBitsAndCarryTheError) {
    Image src = testimg::pattern_image(31, 17, 24, 3);
    const Image out = reduce(src, Method::ErrDiff, Target::Masked);
    long sum_in = 0, sum_out = 0;
    for (int y = 0; y < 17; ++y)
        for (int x = 0; x < 31; ++x) {
            const uint32_t v = out.pixel(x, y);
            // 0x070307 holds the bits that the masks F8, FC and F8 remove.
            EXPECT_EQ(v & 0x070307, 0u);
            // Sums the green channel only, whose mask FC drops 0 to 3. Over 527 pixels masking
            // alone would lose about 790, and the limit below is 263.
            sum_in += src.pixel(x, y) >> 8 & 0xFF;
            sum_out += v >> 8 & 0xFF;
        }
    // Without carrying the error, masking alone loses 1.5 per pixel on average.
    EXPECT_LT(std::abs(sum_in - sum_out), 31 * 17 / 2);
}

TEST(ErrDiff, KeepsTheAverageColourOfALargeArea) {
    // The VGA palette is coarse: near the edge of its gamut the clamps of the
    // error lose part of it, so it is held to colours well inside.
    const struct { uint32_t rgb; Target t; } cases[] = {
        {0x6A3F21, Target::Vga}, {0xB0B0B0, Target::Vga}, {0x5A6A40, Target::Vga},
        {0x6A3F21, Target::R7G8B4}, {0x3399CC, Target::R7G8B4}, {0xB0B0B0, Target::R7G8B4}, {0x10E080, Target::R7G8B4},
    };
    for (const auto &[rgb, t] : cases) {
            const Image out = reduce(uniform(96, 96, rgb), Method::ErrDiff, t);
            double sum[3] = {0, 0, 0};
            for (int y = 0; y < 96; ++y)
                for (int x = 0; x < 96; ++x) {
                    // Goes from the index back to its colour, because single pixels may be far off
                    // and only the average over the 9216 pixels has to match.
                    const PaletteEntry &e = out.pal[out.pixel(x, y)];
                    sum[0] += e.r, sum[1] += e.g, sum[2] += e.b;
                }
            const int want[3] = {int(rgb >> 16), int(rgb >> 8 & 255), int(rgb & 255)};
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(sum[c] / (96 * 96), want[c], 4.0) << std::hex << rgb << " channel " << c << " target " << int(t);
        }
}

TEST(ErrDiff, InPlaceEqualsSeparateBuffers) {
    // Widths of 1, 5 and 13 give the 4-bit output an odd pixel at the end of each row.
    for (Target t : {Target::Vga, Target::R7G8B4, Target::Masked})
        for (int w : {1, 5, 8, 13}) {
            const Image src = testimg::pattern_image(w, 9, 24, w);
            const Image separate = reduce(src, Method::ErrDiff, t);
            // A copy of the source whose buffer serves as input and output at once. It has room
            // enough, since no target needs more than the 24 bits per pixel of the source.
            Image inplace = src;
            const int rc = t == Target::Vga      ? qim_errdiff_VGA(&src.ih, inplace.data.data(), inplace.data.data())
                           : t == Target::R7G8B4 ? qim_errdiff_7R8G4B(&src.ih, inplace.data.data(), inplace.data.data())
                                                 : qim_errdiff_24(&src.ih, inplace.data.data(), inplace.data.data(), 0xF8, 0xFC, 0xF8);
            ASSERT_EQ(rc, 1);
            // The result is packed with the stride of the output depth, so rows in the shared
            // buffer have to be found with that and not with inplace.stride().
            const size_t ds = separate.stride();
            // Compares only bytes that hold pixels, 7 per row for 13 pixels of 4 bits. What lies
            // behind them is not part of the picture and may differ between the two buffers.
            for (int y = 0; y < 9; ++y)
                for (size_t i = 0; i < size_t((w * separate.depth() + 7) / 8); ++i)
                    ASSERT_EQ(inplace.data[y * ds + i], separate.data[y * ds + i]) << "width " << w << " row " << y;
        }
}

TEST(ErrDiff, SameInputSameOutputAcrossCallsAndThreads) {
    const Image src = testimg::pattern_image(64, 48, 24, 11);
    const Image first = reduce(src, Method::ErrDiff, Target::Vga);
    EXPECT_EQ(reduce(src, Method::ErrDiff, Target::Vga).data, first.data);
    // Each thread writes only its own element and the vector keeps its size while they run, so no
    // lock is needed.
    std::vector<std::vector<uint8_t>> results(4);
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&, i] {
            for (int n = 0; n < 20; ++n) {
                std::vector<uint8_t> out(first.data.size());
                qim_errdiff_VGA(&src.ih, src.data.data(), out.data());
                if (n == 0 || out != results[i]) results[i] = out;
            }
        });
    for (auto &t : threads) t.join();
    for (const auto &r : results) EXPECT_EQ(r, first.data);
}

TEST(ErrDiff, CellTableAgreesWithTheSearch) {
    // Goes through all 16777216 colours. A plain comparison with FAIL on the first difference
    // keeps the loop cheap.
    for (int r = 0; r < 256; ++r)
        for (int g = 0; g < 256; ++g)
            for (int b = 0; b < 256; ++b)
                if (qim::reduce::nearest_vga_index(r, g, b) != qim::reduce::nearest_vga_by_search(r, g, b))
                    FAIL() << r << "," << g << "," << b;
}

TEST(Reduce, HostileSizesWriteNothing) {
    uint8_t src[64] = {}, dst[64];
    // The byte count for INT_MAX x INT_MAX is about 1.4e19, beyond a signed 64-bit number, so the
    // size has to be refused before anything is computed from it.
    const struct { int w, h; } sizes[] = {{-1, 4}, {4, -1}, {INT_MAX, INT_MAX}, {INT_MAX, 3}};
    for (const auto &s : sizes) {
        ImageHeader ih{};
        ih.width = s.w, ih.height = s.h, ih.depth = 24;
        // Refilled for each size, so that a single changed byte shows which size was let through.
        std::fill(std::begin(dst), std::end(dst), 0xAB);
        if (s.w == INT_MAX && s.h == 3) {
            // Addressable on 64 bits; not tried here: it would need gigabytes.
            continue;
        }
        EXPECT_EQ(qim_errdiff_VGA(&ih, src, dst), 0);
        EXPECT_EQ(qim_errdiff_7R8G4B(&ih, src, dst), 0);
        EXPECT_EQ(qim_errdiff_24(&ih, src, dst, 255, 255, 255), 0);
        // The halftone calls give no result, so the untouched dst is the only evidence that they
        // refused.
        qim_ht_VGA_3x3(&ih, src, dst);
        qim_ht_7R8G4B_2x2(&ih, src, dst);
        qim_ht_24_2x2(&ih, src, dst, 255, 255, 255);
        for (uint8_t v : dst) ASSERT_EQ(v, 0xAB);
    }
    ImageHeader ih{};
    ih.width = ih.height = 2;
    EXPECT_EQ(qim_errdiff_VGA(nullptr, src, dst), 0);
    EXPECT_EQ(qim_errdiff_VGA(&ih, nullptr, dst), 0);
    EXPECT_EQ(qim_errdiff_7R8G4B(&ih, src, nullptr), 0);
    qim_ht_VGA_3x3(&ih, nullptr, dst);
    // Nothing can be compared for these calls with a null palette. The test is that they return.
    qim_ht_pal_VGA(nullptr);
    qim_errdiff_pal_7R8G4B(nullptr);
    // An empty picture counts as success and gives 1, unlike a negative size, which gives 0.
    ih.width = 0;
    EXPECT_EQ(qim_errdiff_24(&ih, src, dst, 1, 1, 1), 1);  // nothing to do is done
}

TEST(Halftone, VgaBlockTable) {
    // Averages at the levels 0, 128, 255 of each channel, one pixel each.
    const int levels[3] = {0, 128, 255};
    // Indexed by the level of red, then green, then blue: expect[2][0][0] is full red alone, index
    // 9. A 1 x 1 picture is a block of one pixel, so its average is the pixel itself.
    const int expect[3][3][3] = {
        {{0, 4, 12}, {2, 6, 6}, {10, 6, 14}},
        {{1, 5, 5}, {3, 7, 7}, {3, 7, 14}},
        {{9, 5, 13}, {3, 7, 13}, {11, 11, 15}},
    };
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) {
                const uint32_t rgb = uint32_t(levels[i]) << 16 | uint32_t(levels[j]) << 8 | uint32_t(levels[k]);
                EXPECT_EQ(reduce(uniform(1, 1, rgb), Method::Halftone, Target::Vga).pixel(0, 0), uint32_t(expect[i][j][k]))
                    << i << j << k;
            }
}

TEST(Halftone, DarkGreyBlockSplitsIntoBlacksThenGreys) {
    // The block sum is 9 * 64 = 576, and each pixel is chosen from the average of what is left.
    // With five or more pixels to go that is at most 576 / 5 = 115, which gives black. Then 576 /
    // 4 = 144 gives grey 128, and so do 448 / 3, 320 / 2 and 192.
    const Image out = reduce(uniform(3, 3, 0x404040), Method::Halftone, Target::Vga);
    const uint32_t expect[9] = {0, 0, 0, 0, 0, 7, 7, 7, 7};  // row-major in buffer order
    for (int i = 0; i < 9; ++i) EXPECT_EQ(at(out, i % 3, i / 3), expect[i]) << i;
}

TEST(Halftone, SmallVgaPicturesUseThePairsTrueAverage) {
    // 1 wide and 2 high, and 2 wide and 1 high: one block of two pixels.
    // Greys 100 and 160 average 130, so both become grey 128 (sum 260 - 128
    // leaves 132), although the darker pixel alone would be black.
    for (auto [w, h] : {std::pair{1, 2}, std::pair{2, 1}}) {
        Image src = testimg::make_image(w, h, 24);
        src.set_pixel(0, 0, 0x646464);
        // This names the second pixel in both shapes, as one of w - 1 and h - 1 is 0.
        src.set_pixel(w - 1, h - 1, 0xA0A0A0);
        const Image out = reduce(src, Method::Halftone, Target::Vga);
        EXPECT_EQ(at(out, 0, 0), 7u) << w << "x" << h;
        EXPECT_EQ(at(out, w - 1, h - 1), 7u) << w << "x" << h;
    }
    // The darker pixel in a block of its own has no partner to lift its average of 100 to 128.
    EXPECT_EQ(reduce(uniform(1, 1, 0x646464), Method::Halftone, Target::Vga).pixel(0, 0), 0u);
}

TEST(Halftone, GreenBlocksAlternateTheirFirstRow) {
    const Image out = reduce(uniform(4, 2, 0x006400), Method::Halftone, Target::R7G8B4);
    // The green sum of a block is 4 * 100 = 400. The first output is the highest level not above
    // 100, which is 73. The rest is 327, and 327 / 3 = 109 is a level, so the other three are 109.
    // The lone 73 therefore marks where a block starts: row 0 in the left block and row 1 in the
    // right one.
    auto green_level = [&](int x, int row) { return out.pal[at(out, x, row)].g; };
    // Block 0: outputs 1, 2 on row 0; block 1: outputs 1, 2 on row 1.
    EXPECT_EQ(green_level(0, 0), 73);
    EXPECT_EQ(green_level(1, 0), 109);
    EXPECT_EQ(green_level(0, 1), 109);
    EXPECT_EQ(green_level(1, 1), 109);
    EXPECT_EQ(green_level(2, 1), 73);
    EXPECT_EQ(green_level(3, 1), 109);
    EXPECT_EQ(green_level(2, 0), 109);
}

TEST(Halftone, BlockOutputsNeverExceedTheBlockSum) {
    for (uint32_t rgb : {0x123456u, 0x8F8F8Fu, 0xFEFEFEu, 0x010203u}) {
        const Image out = reduce(uniform(2, 2, rgb), Method::Halftone, Target::R7G8B4);
        // Red 18 shows the rule: the sum is 72, the averages 18, 24 and 36 lie below the first
        // level of 43 and give 0, and the last pixel gets 43 from the 72 left. Rounding to the
        // nearest level could go past the sum.
        int sum[3] = {0, 0, 0};
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x) {
                const PaletteEntry &e = out.pal[out.pixel(x, y)];
                sum[0] += e.r, sum[1] += e.g, sum[2] += e.b;
            }
        EXPECT_LE(sum[0], 4 * int(rgb >> 16));
        EXPECT_LE(sum[1], 4 * int(rgb >> 8 & 255));
        EXPECT_LE(sum[2], 4 * int(rgb & 255));
    }
}

TEST(Halftone, MaskedOutput) {
    // Full masks reproduce equal blocks exactly, whatever the picture's shape.
    for (auto [w, h] : {std::pair{2, 2}, std::pair{5, 3}, std::pair{1, 1}, std::pair{3, 1}}) {
        const Image out = reduce(uniform(w, h, 0x7B2D91), Method::Halftone, Target::Masked, 0xFF, 0xFF, 0xFF);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) EXPECT_EQ(out.pixel(x, y), 0x7B2D91u) << w << "x" << h;
    }
    // A 2 x 2 block of blue sum 4 × 100 with mask F0: 96, then (304 / 3) & F0 = 96, 208 / 2 = 104 & F0 = 96, 112 & F0 = 112.
    const Image out = reduce(uniform(2, 2, 0x000064), Method::Halftone, Target::Masked, 0xF0, 0xF0, 0xF0);
    // The four values add up to 400 again: what the mask cuts off stays in the sum and reaches the
    // last pixel.
    EXPECT_EQ(at(out, 0, 0) & 0xFF, 96u);
    EXPECT_EQ(at(out, 1, 0) & 0xFF, 96u);
    EXPECT_EQ(at(out, 0, 1) & 0xFF, 96u);
    EXPECT_EQ(at(out, 1, 1) & 0xFF, 112u);
}

TEST(Halftone, MaskedInPlaceEqualsSeparate) {
    // Both sides are odd, so blocks cut at the right and at the last row are included.
    const Image src = testimg::pattern_image(9, 7, 24, 5);
    const Image separate = reduce(src, Method::Halftone, Target::Masked);
    Image inplace = src;
    qim_ht_24_2x2(&src.ih, inplace.data.data(), inplace.data.data(), 0xF8, 0xFC, 0xF8);
    EXPECT_EQ(testimg::compare_pixels(inplace, separate), "");
}

TEST(Halftone, OddWidthLeavesTheLastLowNibbleClear) {
    const Image out = reduce(uniform(3, 3, 0xFFFFFF), Method::Halftone, Target::Vga);
    // Three pixels of 4 bits fill one and a half bytes. The second byte holds white, index 15, in
    // its high half, and the unused low half must be 0.
    for (int row = 0; row < 3; ++row) EXPECT_EQ(out.data[row * out.stride() + 1], 0xF0);
}

}  // namespace
