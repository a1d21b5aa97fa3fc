// GEM Raster files exchanged with netpbm (pbmtogem, gemtopnm): every file one
// side writes, the other reads to the same pixels.
#include "images.h"
#include "peer_pnm.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Encodes a test picture on one side, decodes it on the other and compares the two, for one-bit
// files in both directions and for four-plane files written by the library. Expected colours come
// from the palette a test puts on its source picture, so setting that palette is part of the
// setup. Intermediate files live in the fixture's folder and are overwritten on each round, so the
// order of writing, running the tool and reading back matters.
const std::string kPbmtogem = "/usr/bin/pbmtogem";
const std::string kGemtopnm = "/usr/bin/gemtopnm";

// A P4 file of a 1-bit picture whose index 1 is black.
bool write_pbm(const std::string &path, const testimg::Image &img) {
    // The samples start right after the single newline that follows the height, so nothing may be
    // added to the end of this string.
    const std::string head = "P4\n" + std::to_string(img.width()) + " " + std::to_string(img.height()) + "\n";
    std::vector<uint8_t> out(head.begin(), head.end());
    const size_t line = size_t(img.width() + 7) / 8;
    for (int y = 0; y < img.height(); ++y) {
        // A fresh zeroed row leaves the padding bits at 0. Width 37 takes (37 + 7) / 8 = 5 bytes,
        // and the last three bits of the fifth are padding.
        std::vector<uint8_t> row(line, 0);
        for (int x = 0; x < img.width(); ++x)
            if (img.pixel(x, y)) row[size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
        out.insert(out.end(), row.begin(), row.end());
    }
    return peer::spit(path, out);
}

// Runs, flat stretches, repeated lines and noise: every item kind the
// encoders choose.
testimg::Image picture(int w, int h, int depth, uint32_t seed) {
    testimg::Image img = testimg::pattern_image(w, h, depth, seed);
    // Index 1 exists at every indexed depth, so the same flat value serves 1, 4 and 8 bits.
    const uint32_t flat = depth == 24 ? 0x102030u : 1u;
    for (int y = 0; y < h; ++y) {
        // Rows are finished from the top down, so row 1 copies row 0 with its flat stretch already
        // in place. The first match is y = 1, which keeps y - 1 in range.
        if (y % 5 == 1)
            for (int x = 0; x < w; ++x) img.set_pixel(x, y, img.pixel(x, y - 1));
        if (y % 4 == 0)
            for (int x = w / 4; x < w / 2; ++x) img.set_pixel(x, y, flat);
        // This comes last and overwrites the whole row. At one bit the pixels make the alternating
        // bytes 0x00 and 0xFF.
        if (y % 7 == 3)
            for (int x = 0; x < w; ++x) img.set_pixel(x, y, x % 16 < 8 ? 0 : flat);
    }
    return img;
}

class GemPeers : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.ok());
        if (!peer::have(kPbmtogem) || !peer::have(kGemtopnm)) GTEST_SKIP() << "netpbm's pbmtogem/gemtopnm are not installed";
    }
    bool gemtopnm(const std::string &img, testimg::Image *out) {
        const std::string pnm = img + ".pnm";
        // The picture is read only if the tool exits with 0; otherwise out stays as it was.
        return peer::run(kGemtopnm + " '" + img + "' > '" + pnm + "'") == 0 && peer::read_pnm(pnm, out);
    }
    peer::TempDir dir;
};

TEST_F(GemPeers, LibraryReadsPbmtogemFiles) {
    for (int w : {1, 9, 16, 37, 203, 1000})
        for (int h : {1, 31}) {
            testimg::Image src = picture(w, h, 1, uint32_t(w + h));
            src.pal[0] = {255, 255, 255}, src.pal[1] = {0, 0, 0};
            const std::string pbm = dir.file("src.pbm"), gem = dir.file("nb.img");
            ASSERT_TRUE(write_pbm(pbm, src));
            ASSERT_EQ(peer::run(kPbmtogem + " '" + pbm + "' > '" + gem + "'"), 0);
            testimg::Image mine, theirs;
            ASSERT_EQ(testimg::read_image(gem, QIM_FT_GEMRAS, "", &mine), QIM_OK) << w << "x" << h;
            ASSERT_EQ(mine.depth(), 1);
            ASSERT_TRUE(gemtopnm(gem, &theirs));
            EXPECT_EQ(testimg::compare_pixels(mine, theirs), "") << w << "x" << h;
            EXPECT_EQ(testimg::compare_pixels(mine, src), "") << w << "x" << h;
        }
}

TEST_F(GemPeers, GemtopnmReadsLibraryOneBitFiles) {
    for (int w : {1, 8, 13, 64, 301})
        for (bool white_is_one : {false, true}) {
            testimg::Image src = picture(w, 27, 1, uint32_t(w));
            src.pal[0] = {255, 255, 255}, src.pal[1] = {0, 0, 0};
            // Only the palette is swapped and the indexes stay, so the expected colours invert.
            // The writer has to go by the palette and not by the bare bits.
            if (white_is_one) std::swap(src.pal[0], src.pal[1]);
            const std::string gem = dir.file("lib.img");
            ASSERT_EQ(testimg::write_image(gem, QIM_FT_GEMRAS, src, ""), QIM_OK);
            testimg::Image theirs;
            ASSERT_TRUE(gemtopnm(gem, &theirs)) << w;
            EXPECT_EQ(testimg::compare_pixels(src, theirs), "") << w << " white_is_one " << white_is_one;
        }
}

TEST_F(GemPeers, GemtopnmReadsLibraryFourPlaneFiles) {
    // Pictures in the standard colours, which the writer maps to themselves.
    // gemtopnm shows the same sixteen colours on a scale of four levels, its
    // light and dark greys and half tones at 170 and 85.
    const PaletteEntry standard[16] = {
        {255, 255, 255}, {255, 0, 0}, {0, 255, 0}, {255, 255, 0}, {0, 0, 255}, {255, 0, 255},
        {0, 255, 255}, {204, 204, 204}, {128, 128, 128}, {128, 0, 0}, {0, 128, 0}, {128, 128, 0},
        {0, 0, 128}, {128, 0, 128}, {0, 128, 128}, {0, 0, 0}};
    const PaletteEntry peer_colours[16] = {
        {255, 255, 255}, {255, 0, 0}, {0, 255, 0}, {255, 255, 0}, {0, 0, 255}, {255, 0, 255},
        {0, 255, 255}, {170, 170, 170}, {85, 85, 85}, {170, 0, 0}, {0, 170, 0}, {170, 170, 0},
        {0, 0, 170}, {170, 0, 170}, {0, 170, 170}, {0, 0, 0}};
    if (!peer::have("/usr/bin/pamdepth")) GTEST_SKIP() << "netpbm's pamdepth is not installed";
    for (int w : {1, 7, 40, 123}) {
        testimg::Image src = picture(w, 19, 4, uint32_t(w));
        int standard_index[16];
        for (int i = 0; i < 16; ++i) {
            // 7 and 16 share no factor, so each standard colour is used exactly once but out of
            // order: index 1 gets entry 7, index 2 entry 14, index 3 entry 5. A writer that stored
            // indexes unmapped would show wrong colours.
            standard_index[i] = (i * 7) % 16;
            src.pal[i] = standard[standard_index[i]];
        }
        const std::string gem = dir.file("lib4.img");
        ASSERT_EQ(testimg::write_image(gem, QIM_FT_GEMRAS, src, ""), QIM_OK);
        testimg::Image mine, theirs;
        ASSERT_EQ(testimg::read_image(gem, QIM_FT_GEMRAS, "", &mine), QIM_OK);
        EXPECT_EQ(testimg::compare_pixels(src, mine), "") << w;

        const std::string pnm = gem + ".pnm";
        // read_pnm refuses a maximum other than 255, so pamdepth rescales the four levels to 0,
        // 85, 170 and 255.
        ASSERT_EQ(peer::run(kGemtopnm + " '" + gem + "' | /usr/bin/pamdepth 255 > '" + pnm + "'"), 0);
        ASSERT_TRUE(peer::read_pnm(pnm, &theirs)) << w;
        testimg::Image want = src;
        // The pixels stay those of src and only the colours change: index 1 is entry 7, so 204
        // becomes 170. The two tables must therefore keep the same order.
        for (int i = 0; i < 16; ++i) want.pal[i] = peer_colours[standard_index[i]];
        EXPECT_EQ(testimg::compare_pixels(want, theirs), "") << w;
    }
}

}  // namespace
