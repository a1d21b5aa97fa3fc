// YUV12C: header checks, the packing of a six-byte group, the colour tables
// and the writer's luminance and colour-difference sums.
#include "images.h"
#include "memfs.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Builds YUV12C files by hand and checks how they decode, then checks the writer's bytes against
// the same helpers. A file here is a 16-byte header followed by lines of six-byte groups, each
// holding four pixels; header makes the first part and pack makes a group. The fixture keeps the
// files in memory, its read decodes given bytes, and its write returns the bytes produced. Since
// both directions are compared with pack, one test also pins a group to literal bytes.
Bytes header(int width, int height, int xpos = 0, int ypos = 0) {
    Bytes h = {'Y', 'U', 'V', '1', '2', 'C', 0, 0};
    // The file holds the position before the size, although the parameters come the other way
    // round. Each value is cut to 16 bits and stored low byte first, so 300 becomes 0x2C, 0x01.
    for (int v : {xpos, ypos, width, height}) {
        h.push_back(uint8_t(v));
        h.push_back(uint8_t(v >> 8));
    }
    return h;
}

// Packs one group by the byte layout of the format, written out bit by bit
// from its table so that it shares nothing with the codec.
Bytes pack(const uint8_t y[4], uint8_t u, uint8_t v) {
    auto bit = [](unsigned value, int n) { return (value >> n) & 1u; };
    // Each step shifts the bits so far to the left and adds the next, so the first bit listed ends
    // up highest: {1,1,0,0,0,0,1,1} gives 0xC3.
    auto byte = [&](std::initializer_list<unsigned> bits) {  // bit 7 first
        unsigned b = 0;
        for (unsigned x : bits) b = b << 1 | x;
        return uint8_t(b);
    };
    // The lowest bit of each value is dropped, leaving seven. The second and fourth luminances
    // fill a byte each; the first and third are split over two bytes and share them with the bits
    // of u and v. With y[0] = 0x4C, u = 0xCA and v = 0x7E the first byte is 110, 0, 00, 11, which
    // is 0xC3.
    return {
        byte({bit(y[0], 3), bit(y[0], 2), bit(y[0], 1), 0, bit(u, 5), bit(u, 4), bit(v, 5), bit(v, 4)}),
        byte({bit(u, 7), bit(u, 6), bit(v, 7), bit(v, 6), bit(y[0], 7), bit(y[0], 6), bit(y[0], 5), bit(y[0], 4)}),
        byte({bit(u, 3), bit(u, 2), bit(v, 3), bit(v, 2), bit(y[2], 7), bit(y[2], 6), bit(y[2], 5), bit(y[2], 4)}),
        uint8_t(y[1] & 0xFE),
        uint8_t(y[3] & 0xFE),
        byte({bit(y[2], 3), bit(y[2], 2), bit(y[2], 1), 0, bit(u, 1), 0, bit(v, 1), 0}),
    };
}

class Yuv12c : public ::testing::Test {
protected:
    void SetUp() override { memfs::install(); }
    void TearDown() override { memfs::install_host(); }

    QimStatus read(const Bytes &file, testimg::Image *img) {
        memfs::put("t.vid", file);
        return testimg::read_image("t.vid", QIM_FT_YUV12C, "", img);
    }
    // Checks the status against expect but carries on when it differs. The bytes are copied out of
    // memfs, and the result is empty if there is no such file.
    Bytes write(const testimg::Image &img, const char *opt, QimStatus expect = QIM_OK) {
        EXPECT_EQ(testimg::write_image("w.vid", QIM_FT_YUV12C, img, opt), expect);
        const Bytes *f = memfs::get("w.vid");
        return f ? *f : Bytes{};
    }
};

TEST_F(Yuv12c, HeaderChecks) {
    // Shows the order of the tests. A 2 by 0 picture is wrong in both sides and reports the width,
    // code 1000. Zero is a multiple of 4, so a width of 0 passes that test and is refused as a
    // size. The short header lacks just one of its 16 bytes.
    const struct { const char *what; Bytes file; QimStatus rc; } cases[] = {
        {"short header", [] { Bytes h = header(4, 1); h.resize(15); return h; }(), QIM_READ_FAILED},
        {"empty file", {}, QIM_READ_FAILED},
        {"bad magic", [] { Bytes h = header(4, 1); h[5] = 'D'; return h; }(), QIM_BAD_MAGIC},
        {"width 322", header(322, 2), 1000},
        {"width test comes first", header(2, 0), 1000},
        {"width 0", header(0, 2), QIM_BAD_SIZE},
        {"height 0", header(4, 0), QIM_BAD_SIZE},
    };
    for (const auto &c : cases) {
        testimg::Image img;
        EXPECT_EQ(read(c.file, &img), c.rc) << c.what;
    }
    EXPECT_STREQ(qim_err(1000), "width not a multiple of 4 pixels");
}

TEST_F(Yuv12c, HeaderGivesSizeAndDepthIgnoringPosition) {
    Bytes f = header(8, 3, 1234, 77);
    // Eight pixels are two groups, 12 bytes a line; resize fills the three lines with zeros.
    f.resize(16 + 3 * 12);
    testimg::Image img;
    ASSERT_EQ(read(f, &img), QIM_OK);
    EXPECT_EQ(img.width(), 8);
    EXPECT_EQ(img.height(), 3);
    EXPECT_EQ(img.depth(), 24);
}

TEST_F(Yuv12c, TruncatedLineIsReadFailed) {
    Bytes f = header(8, 2);
    // The second line is one byte short, 39 bytes in the file where 40 are needed.
    f.resize(16 + 12 + 11);
    testimg::Image img;
    EXPECT_EQ(read(f, &img), QIM_READ_FAILED);
}

TEST_F(Yuv12c, GroupsDecodeThroughTheTables) {
    struct Case {
        const char *what;
        uint8_t y[4], u, v;
        uint32_t rgb[4];  // 0xRRGGBB
    };
    // Each channel is the luminance plus an offset from u or v, held within 0 to 255. With u =
    // 0x80 and a luminance of 100, red stays 100, green is 134 and blue would be -83 and becomes
    // 0: 0x648600. The 51 among the greys comes back as 50 (0x32) because its lowest bit is not
    // stored.
    const Case cases[] = {
        {"greys", {0, 254, 100, 51}, 0, 0, {0x000000, 0xFEFEFE, 0x646464, 0x323232}},
        {"U -128: blue -183, green +34", {100, 200, 0, 254}, 0x80, 0,
         {0x648600, 0xC8EA11, 0x002200, 0xFEFF47}},
        {"U 126: blue +180, green -34", {0, 50, 100, 254}, 0x7E, 0,
         {0x0000B4, 0x3210E6, 0x6442FF, 0xFEDCFF}},
        {"U 2: blue +2, green 0", {10, 10, 10, 10}, 0x02, 0, {0x0A0A0C, 0x0A0A0C, 0x0A0A0C, 0x0A0A0C}},
        {"U 254: blue -2", {10, 10, 10, 10}, 0xFE, 0, {0x0A0A08, 0x0A0A08, 0x0A0A08, 0x0A0A08}},
        {"V -128: red -144, green +73", {200, 100, 0, 254}, 0, 0x80,
         {0x38FFC8, 0x00AD64, 0x004900, 0x6EFFFE}},
        {"V 126: red +142, green -72", {100, 0, 200, 254}, 0, 0x7E,
         {0xF21C64, 0x8E0000, 0xFF80C8, 0xFFB6FE}},
    };
    for (const Case &c : cases) {
        Bytes f = header(4, 1);
        const Bytes g = pack(c.y, c.u, c.v);
        f.insert(f.end(), g.begin(), g.end());
        testimg::Image img;
        ASSERT_EQ(read(f, &img), QIM_OK) << c.what;
        for (int x = 0; x < 4; ++x) EXPECT_EQ(img.pixel(x, 0), c.rgb[x]) << c.what << " pixel " << x;
    }
}

TEST_F(Yuv12c, LinesRunFromTheTopDown) {
    Bytes f = header(4, 3);
    // Each level fills one line of a single group, so the lines can be told apart by any pixel:
    // 10, 20 and 30 are 0x0A, 0x14 and 0x1E.
    for (uint8_t level : {10, 20, 30}) {
        const uint8_t y[4] = {level, level, level, level};
        const Bytes g = pack(y, 0, 0);
        f.insert(f.end(), g.begin(), g.end());
    }
    testimg::Image img;
    ASSERT_EQ(read(f, &img), QIM_OK);
    EXPECT_EQ(img.pixel(0, 0), 0x0A0A0Au);
    EXPECT_EQ(img.pixel(3, 1), 0x141414u);
    EXPECT_EQ(img.pixel(2, 2), 0x1E1E1Eu);
    EXPECT_EQ(img.data[0], 30);  // the bottom row comes first in the buffer
}

TEST_F(Yuv12c, PureRedGroupPacksAndReadsBack) {
    testimg::Image img = testimg::make_image(4, 1, 24);
    for (int x = 0; x < 4; ++x) img.set_pixel(x, 0, 0xFF0000);
    const Bytes f = write(img, "");
    ASSERT_EQ(f.size(), 22u);
    // Y 76 for all four, U -53 stored as -54 (0xCA), V clamped to 127, stored 126.
    const uint8_t y[4] = {76, 76, 76, 76};
    EXPECT_EQ(Bytes(f.begin() + 16, f.end()), pack(y, 0xCA, 0x7E));
    // The same group as literal bytes, so that a mistake in pack itself cannot hide behind the
    // comparison above.
    EXPECT_EQ(Bytes(f.begin() + 16, f.end()), (Bytes{0xC3, 0xD4, 0xB4, 0x4C, 0x4C, 0xCA}));

    testimg::Image back;
    ASSERT_EQ(read(f, &back), QIM_OK);
    // Red does not return whole because V was clamped: 76 + 142 = 218, or 0xDA. Green is 76 - 72
    // from V, plus 14 from U, which makes 18, or 0x12; blue ends at 0.
    for (int x = 0; x < 4; ++x) EXPECT_EQ(back.pixel(x, 0), 0xDA1200u) << x;
}

TEST_F(Yuv12c, GreyPictureHasNoColourDifference) {
    testimg::Image img = testimg::make_image(8, 2, 24);
    // The odd levels are there to lose their lowest bit: 255 must come back as 254 and 1 as 0.
    const uint8_t levels[] = {0, 1, 77, 128, 129, 200, 254, 255};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 8; ++x) {
            // The second line starts three levels further on, so that lines written in the wrong
            // order would not match.
            const uint32_t g = levels[(x + y * 3) % 8];
            img.set_pixel(x, y, g << 16 | g << 8 | g);
        }
    const Bytes f = write(img, "");
    ASSERT_EQ(f.size(), 16u + 2 * 12);
    for (int y = 0; y < 2; ++y)
        for (int grp = 0; grp < 2; ++grp) {
            uint8_t lum[4];
            for (int i = 0; i < 4; ++i) lum[i] = levels[(grp * 4 + i + y * 3) % 8] & 0xFE;
            const Bytes got(f.begin() + 16 + y * 12 + grp * 6, f.begin() + 16 + y * 12 + grp * 6 + 6);
            EXPECT_EQ(got, pack(lum, 0, 0)) << "line " << y << " group " << grp;
        }
    testimg::Image back;
    ASSERT_EQ(read(f, &back), QIM_OK);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 8; ++x) {
            const uint32_t g = levels[(x + y * 3) % 8] & 0xFE;
            EXPECT_EQ(back.pixel(x, y), g << 16 | g << 8 | g) << x << "," << y;
        }
}

TEST_F(Yuv12c, WriterDropsTheIncompleteGroupAndWritesPosition) {
    testimg::Image img = testimg::pattern_image(10, 3, 24);
    // Option names are accepted in either case, and a negative position is stored in two's
    // complement, -2 as 0xFFFE.
    const Bytes f = write(img, "xpos=300,YPOS=-2");
    // Ten pixels hold two whole groups, so the last two pixels of each line are not written and
    // the header says 8.
    ASSERT_EQ(f.size(), 16u + 3 * 12);
    EXPECT_EQ(Bytes(f.begin(), f.begin() + 16), header(8, 3, 300, 0xFFFE));

    // The first eight pixels of each line are coded exactly as in a picture
    // 8 pixels wide.
    testimg::Image narrow = testimg::make_image(8, 3, 24);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 8; ++x) narrow.set_pixel(x, y, img.pixel(x, y));
    const Bytes g = write(narrow, "");
    EXPECT_EQ(Bytes(f.begin() + 16, f.end()), Bytes(g.begin() + 16, g.end()));
}

TEST_F(Yuv12c, WriterRefusesWhatItCannotHold) {
    // The width is first cut to whole groups, so 3 leaves nothing. A side must also fit the
    // header's 16 bits: 65540 is a multiple of 4 but too large. Depths other than 24 bits give a
    // different status from bad sizes.
    const struct { int w, h, depth; QimStatus rc; } cases[] = {
        {3, 2, 24, QIM_BAD_SIZE}, {1, 1, 24, QIM_BAD_SIZE}, {4, 65536, 24, QIM_BAD_SIZE},
        {65540, 1, 24, QIM_BAD_SIZE}, {0, 4, 24, QIM_BAD_SIZE}, {8, 2, 8, QIM_NOT_SUPPORTED},
        {8, 2, 1, QIM_NOT_SUPPORTED},
    };
    for (const auto &c : cases) {
        testimg::Image img;
        img.ih.width = c.w;
        img.ih.height = c.h;
        img.ih.depth = c.depth;
        img.data.assign(16, 0);  // never touched: the size is refused first
        EXPECT_EQ(testimg::write_image("w.vid", QIM_FT_YUV12C, img, ""), c.rc) << c.w << "x" << c.h;
    }
}

TEST_F(Yuv12c, ShortWritesFail) {
    const testimg::Image img = testimg::pattern_image(8, 3, 24);
    const size_t full = 16 + 3 * 12;
    // The file is 52 bytes. The limits stop it before the header, inside it, right after it,
    // inside the first line and one byte before the end.
    for (size_t budget : {size_t(0), size_t(10), size_t(16), size_t(20), full - 1}) {
        memfs::set_write_budget(budget);
        EXPECT_EQ(testimg::write_image("w.vid", QIM_FT_YUV12C, img, ""), QIM_WRITE_FAILED) << budget;
    }
    // A budget of exactly the file's size must be enough.
    memfs::set_write_budget(full);
    EXPECT_EQ(testimg::write_image("w.vid", QIM_FT_YUV12C, img, ""), QIM_OK);
}

TEST_F(Yuv12c, RoundTripKeepsLuminanceOfColourPictures) {
    // Chrominance is shared by four pixels, so colours come back only
    // approximately; a picture of uniform groups must come back close.
    testimg::Image img = testimg::make_image(16, 4, 24);
    const uint32_t colours[] = {0x808080, 0x20A040, 0xC08060, 0x3060F0};
    // Dividing x by 4 gives all four pixels of a group one colour, so sharing the colour
    // difference costs nothing and only rounding and dropped bits remain. Adding y moves the
    // colours along by one group a line.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 16; ++x) img.set_pixel(x, y, colours[(x / 4 + y) % 4]);
    const Bytes f = write(img, "");
    testimg::Image back;
    ASSERT_EQ(read(f, &back), QIM_OK);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 16; ++x) {
            const uint32_t a = img.pixel(x, y), b = back.pixel(x, y);
            // Goes through blue, green and red in that order, so channel 0 in a failure message is
            // blue.
            for (int s = 0; s < 24; s += 8) {
                const int d = int((a >> s) & 255) - int((b >> s) & 255);
                EXPECT_LE(std::abs(d), 8) << x << "," << y << " channel " << s / 8;
            }
        }
}

}  // namespace
