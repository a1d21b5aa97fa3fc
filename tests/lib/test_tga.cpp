// Targa: header checks, colour maps, the four pixel sizes, run-length packets
// across lines, row order, short files, writer options and short writes.
#include "images.h"
#include "internal.h"
#include "memfs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using testimg::Image;
using Bytes = std::vector<uint8_t>;

// Drives the Targa reader and writer against an in-memory file system and compares statuses,
// pixels and written bytes. A reading test fills a Head, turns it into the 18 header bytes,
// appends map and pixel bytes with operator+, and hands the result to the fixture's read, which
// stores it and decodes it into an Image. Writing tests go the other way: an Image is encoded to a
// named file, whose bytes are looked at or read back. The last part checks the widening of narrow
// colour fields to 8 bits, the arithmetic behind the expected 16-bit pixels, and the less common
// colour map and grey-with-alpha layouts.
constexpr int kFt = QIM_FT_TARGA;

// The defaults make a 2 x 2 uncompressed 24-bit picture without a colour map, so a test names just
// the fields it changes. Designated initialisers must follow the declaration order, so moving a
// field here breaks the cases that name it.
struct Head {
    uint8_t type = 2, bits = 24, desc = 0;
    uint16_t w = 2, h = 2;
    uint8_t id_length = 0, map_type = 0, map_bits = 0;
    uint16_t map_first = 0, map_length = 0;
};

// Lays the fields at their fixed places in the 18 bytes; the 16-bit ones go low byte first, so a
// map length of 256 becomes 0, 1. Bytes 8 to 11 stay zero. The id text follows the header as 'i'
// bytes, which a reader that forgot to skip it would take for map or pixel data.
Bytes header(const Head &h) {
    Bytes b(18, 0);
    b[0] = h.id_length;
    b[1] = h.map_type;
    b[2] = h.type;
    b[3] = uint8_t(h.map_first), b[4] = uint8_t(h.map_first >> 8);
    b[5] = uint8_t(h.map_length), b[6] = uint8_t(h.map_length >> 8);
    b[7] = h.map_bits;
    b[12] = uint8_t(h.w), b[13] = uint8_t(h.w >> 8);
    b[14] = uint8_t(h.h), b[15] = uint8_t(h.h >> 8);
    b[16] = h.bits;
    b[17] = h.desc;
    b.insert(b.end(), h.id_length, 'i');
    return b;
}

// The left operand comes by value, so in header + map + pixels each step appends to its own copy
// and the operands stay as they were.
Bytes operator+(Bytes a, const Bytes &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Installs the in-memory files before each test and calls install_host after it, so no test
// depends on what an earlier one stored.
class Tga : public ::testing::Test {
protected:
    void SetUp() override { memfs::install(); }
    void TearDown() override { memfs::install_host(); }
    // Replaces x.tga and decodes it with no options. The status is returned rather than checked,
    // because several tests expect a failure and then look at the rows that did arrive in img.
    QimStatus read(const Bytes &file, Image *img) {
        memfs::put("x.tga", file);
        return testimg::read_image("x.tga", kFt, "", img);
    }
};

// Reads headers alone: the files end after the header bytes, so QIM_OK here also shows that
// missing pixel data is no matter for this step.
TEST_F(Tga, HeaderChecks) {
    // An unknown type gives 401, a known type with a pixel size it does not take gives 400, and a
    // bad map entry size gives 402. Type 4 is thus 401, while grey (3) at 24 bits is 400. The
    // largest sides would need 65535 * 65535 * 3 bytes, about 12.9 thousand million.
    const struct { Head h; QimStatus rc; int depth; } cases[] = {
        {{.type = 1, .bits = 8, .map_type = 1, .map_bits = 24}, QIM_OK, 8},
        {{.type = 9, .bits = 8, .map_type = 1, .map_bits = 24}, QIM_OK, 8},
        {{.type = 1, .bits = 8, .map_type = 1, .map_bits = 15}, QIM_OK, 8},
        {{.type = 1, .bits = 8, .map_type = 1, .map_bits = 16}, QIM_OK, 8},
        {{.type = 9, .bits = 8, .map_type = 1, .map_bits = 32}, QIM_OK, 8},
        {{.type = 1, .bits = 8, .map_type = 1, .map_bits = 8}, 402, 0},
        {{.type = 1, .bits = 8, .map_type = 1, .map_bits = 17}, 402, 0},
        {{.type = 1, .bits = 16, .map_type = 1, .map_bits = 24}, 400, 0},
        {{.type = 2, .bits = 16}, QIM_OK, 24}, {{.type = 10, .bits = 32}, QIM_OK, 24},
        {{.type = 2, .bits = 8}, 400, 0}, {{.type = 2, .bits = 15}, 400, 0},
        {{.type = 3, .bits = 8}, QIM_OK, 8}, {{.type = 11, .bits = 16}, QIM_OK, 8},
        {{.type = 3, .bits = 24}, 400, 0}, {{.type = 3, .bits = 32}, 400, 0},
        {{.type = 0}, 401, 0}, {{.type = 4}, 401, 0}, {{.type = 32}, 401, 0},
        {{.type = 2, .w = 0}, QIM_BAD_SIZE, 0}, {{.type = 2, .h = 0}, QIM_BAD_SIZE, 0},
        {{.type = 2, .w = 65535, .h = 65535}, QIM_BAD_SIZE, 0},  // buffer cannot be addressed
    };
    for (const auto &c : cases) {
        ImageHeader ih{};
        memfs::put("x.tga", header(c.h));
        const int fd = qim_io_open("x.tga", QIM_MODE_READ);
        EXPECT_EQ(qim_read_header("x.tga", fd, kFt, &ih, ""), c.rc) << int(c.h.type) << "/" << int(c.h.bits);
        // The depth of a refused header is not defined by these cases; their 0 is a filler.
        if (c.rc == QIM_OK) {
            EXPECT_EQ(ih.depth, c.depth);
        }
        qim_io_close(fd);
    }
    EXPECT_STREQ(qim_err(400), "bits per pixel not 8, 16, 24 or 32");
    EXPECT_STREQ(qim_err(401), "unsupported compression type for bits per pixel");
    EXPECT_STREQ(qim_err(402), "color map entry size not 24 bits per pixel");

    // A header cut short fails instead of reading undefined bytes.
    Bytes full = header({});
    // 17 is the longest cut possible, one byte short of the fixed header.
    for (size_t n : {size_t(0), size_t(1), size_t(17)}) {
        Image img;
        EXPECT_EQ(read(Bytes(full.begin(), full.begin() + long(n)), &img), QIM_READ_FAILED) << n;
    }
}

// 16-bit pixels are stored low byte first with five bits each of red, green and blue from the top
// down; bit 15 is ignored, so 0x8000 is black. 32-bit pixels are blue, green, red and a fourth
// byte that is dropped.
TEST_F(Tga, SixteenAndThirtyTwoBitPixels) {
    Image img;
    // 0x7FFF, 0x8000, then pure blue 0x001F and pure red 0x7C00: 31 is 255
    ASSERT_EQ(read(header({.type = 2, .bits = 16}) + Bytes{0xFF, 0x7F, 0x00, 0x80, 0x1F, 0x00, 0x00, 0x7C}, &img), QIM_OK);
    EXPECT_EQ(img.pixel(0, 1), 0xFFFFFFu);  // first file line is the bottom
    EXPECT_EQ(img.pixel(1, 1), 0x000000u);
    EXPECT_EQ(img.pixel(0, 0), 0x0000FFu);
    EXPECT_EQ(img.pixel(1, 0), 0xFF0000u);

    // The bytes 1, 2, 3, 99 are blue 1, green 2, red 3, hence 0x030201; 99 must not show up
    // anywhere.
    ASSERT_EQ(read(header({.type = 2, .bits = 32, .w = 2, .h = 1}) + Bytes{1, 2, 3, 99, 4, 5, 6, 77}, &img), QIM_OK);
    EXPECT_EQ(img.pixel(0, 0), 0x030201u);
    EXPECT_EQ(img.pixel(1, 0), 0x060504u);
}

TEST_F(Tga, ColourMaps) {
    // Entries 10 to 14 are filled from the file. The three id bytes stand between header and map,
    // so a reader that does not step over them gets each colour wrong.
    Head h{.type = 1, .bits = 8, .w = 2, .h = 1, .id_length = 3, .map_type = 1, .map_bits = 24,
           .map_first = 10, .map_length = 5};
    Bytes map;
    // Map entries are stored blue, green, red: the first is 0, 100, 200.
    for (uint8_t i = 0; i < 5; ++i) map.insert(map.end(), {uint8_t(i), uint8_t(100 + i), uint8_t(200 + i)});
    Image img;
    ASSERT_EQ(read(header(h) + map + Bytes{10, 14}, &img), QIM_OK);
    for (int i = 0; i < 256; ++i) {
        // File entry i - 10 lands at palette index i, so index 10 gets red 190 + 10 = 200, green
        // 100 and blue 0. Indexes outside the range must be black.
        const PaletteEntry want = i >= 10 && i < 15 ? PaletteEntry{uint8_t(190 + i), uint8_t(90 + i), uint8_t(i - 10)}
                                                    : PaletteEntry{0, 0, 0};
        EXPECT_EQ(img.pal[i].r, want.r) << i;
        EXPECT_EQ(img.pal[i].g, want.g) << i;
        EXPECT_EQ(img.pal[i].b, want.b) << i;
    }
    EXPECT_EQ(img.pixel(0, 0), 10u);
    EXPECT_EQ(img.pixel(1, 0), 14u);

    // Entries that would lie past 255 are not stored.
    h.map_first = 254;
    // 254 + 4 goes past the 256 palette entries: two entries fit and two do not, though the file
    // holds the 12 bytes of all four and the pixels come after them.
    h.map_length = 4;
    Bytes map4(12, 0x44);
    ASSERT_EQ(read(header(h) + map4 + Bytes{254, 255}, &img), QIM_OK);
    EXPECT_EQ(img.pal[255].r, 0x44);
    // A colour map cut short is a failure.
    EXPECT_EQ(read(header(h) + Bytes(11, 0x44), &img), QIM_READ_FAILED);

    // A true-colour file that carries a colour map skips it (15-bit entries count as 16).
    Head t{.type = 2, .bits = 24, .w = 1, .h = 1, .map_type = 1, .map_bits = 15, .map_length = 3};
    // Three 15-bit entries take 2 bytes each, so 6 bytes of 0xEE are skipped. Counting 15 / 8 = 1
    // byte an entry would stop after 3 and read the pixel as 0xEEEEEE.
    ASSERT_EQ(read(header(t) + Bytes(6, 0xEE) + Bytes{1, 2, 3}, &img), QIM_OK);
    EXPECT_EQ(img.pixel(0, 0), 0x030201u);

    // Grey files read with a ramp.
    ASSERT_EQ(read(header({.type = 3, .bits = 8, .w = 1, .h = 1}) + Bytes{77}, &img), QIM_OK);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(img.pal[i].g, i);
    EXPECT_EQ(img.pixel(0, 0), 77u);
}

// A packet's count byte holds the number of pixels less one in its low seven bits; the top bit
// marks a run of one value. 0x83 is a run of 4, and 0x01 is two literal pixels.
TEST_F(Tga, RunLengthPackets) {
    Image img;
    // 3 x 2 grey: a run of 4 covers the bottom line and the start of the top
    // line, then two literals.
    ASSERT_EQ(read(header({.type = 11, .bits = 8, .w = 3, .h = 2}) + Bytes{0x83, 9, 0x01, 5, 6}, &img), QIM_OK);
    // The file's first line is the bottom row, y = 1. The run's fourth pixel is therefore the left
    // one of the top row.
    EXPECT_EQ(img.pixel(0, 1), 9u);
    EXPECT_EQ(img.pixel(2, 1), 9u);
    EXPECT_EQ(img.pixel(0, 0), 9u);
    EXPECT_EQ(img.pixel(1, 0), 5u);
    EXPECT_EQ(img.pixel(2, 0), 6u);

    // Top-down 8-bit run-length file: its first line is the top of the picture.
    ASSERT_EQ(read(header({.type = 11, .bits = 8, .desc = 0x20, .w = 2, .h = 2}) + Bytes{0x81, 1, 0x81, 2}, &img), QIM_OK);
    EXPECT_EQ(img.pixel(0, 0), 1u);
    EXPECT_EQ(img.pixel(1, 1), 2u);

    // A run longer than the picture is cut at its end.
    ASSERT_EQ(read(header({.type = 10, .bits = 24, .w = 2, .h = 1}) + Bytes{0xFF, 1, 2, 3}, &img), QIM_OK);
    // 0xFF asks for 128 pixels where the picture has 2; writing them all would run past the
    // buffer.
    EXPECT_EQ(img.pixel(1, 0), 0x030201u);

    // 16- and 32-bit values.
    ASSERT_EQ(read(header({.type = 10, .bits = 16, .w = 3, .h = 1}) + Bytes{0x81, 0x1F, 0x00, 0x00, 0x00, 0x7C}, &img), QIM_OK);
    // 0x81 repeats 0x001F twice, then 0x00 gives one literal 0x7C00: the count is in pixels, not
    // in bytes.
    EXPECT_EQ(img.pixel(0, 0), 0x0000FFu);
    EXPECT_EQ(img.pixel(1, 0), 0x0000FFu);
    EXPECT_EQ(img.pixel(2, 0), 0xFF0000u);
    ASSERT_EQ(read(header({.type = 10, .bits = 32, .w = 2, .h = 1}) + Bytes{0x01, 1, 2, 3, 4, 5, 6, 7, 8}, &img), QIM_OK);
    EXPECT_EQ(img.pixel(0, 0), 0x030201u);
    EXPECT_EQ(img.pixel(1, 0), 0x070605u);

    // The last packet cut short: a failure, and its line is missing.
    ASSERT_EQ(read(header({.type = 10, .bits = 24, .w = 2, .h = 1}) + Bytes{0x01, 1, 2, 3, 4}, &img), QIM_READ_FAILED);
    EXPECT_EQ(img.pixel(1, 0), 0u);
    // A run whose value is cut short, after a whole line.
    ASSERT_EQ(read(header({.type = 11, .bits = 8, .w = 2, .h = 2}) + Bytes{0x81, 7, 0x81}, &img), QIM_READ_FAILED);
    EXPECT_EQ(img.pixel(0, 1), 7u);  // the bottom line, the file's first, is kept
    // Neither -1 can be a real answer, so the checks below also prove that both values were set.
    // Missing rows are counted from the top of the picture: the lost second file line is row 0.
    int32_t first = -1, count = -1;
    ASSERT_EQ(qim_missing_rows(&first, &count), QIM_OK);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(count, 1);
    // Cut where a count byte is due: a failure.
    EXPECT_EQ(read(header({.type = 10, .bits = 24, .w = 2, .h = 1}) + Bytes{0x80, 1, 2, 3}, &img), QIM_READ_FAILED);
    // The file ends with its header, so even the first count byte is missing.
    EXPECT_EQ(read(header({.type = 9, .bits = 8, .w = 2, .h = 1, .map_type = 1, .map_bits = 24}), &img), QIM_READ_FAILED);
}

// Descriptor bit 0x20 means the first file line is the top row; without it the same two bytes come
// out upside down.
TEST_F(Tga, UncompressedRowOrderAndShortData) {
    Image img;
    ASSERT_EQ(read(header({.type = 3, .bits = 8, .desc = 0x20, .w = 1, .h = 2}) + Bytes{1, 2}, &img), QIM_OK);
    EXPECT_EQ(img.pixel(0, 0), 1u);
    EXPECT_EQ(img.pixel(0, 1), 2u);
    ASSERT_EQ(read(header({.type = 3, .bits = 8, .w = 1, .h = 2}) + Bytes{1, 2}, &img), QIM_OK);
    EXPECT_EQ(img.pixel(0, 0), 2u);
    for (uint8_t bits : {8, 16, 24, 32}) {
        // Eight bits go with the grey type, since type 2 at 8 bits would already fail in the
        // header and never reach the short data. Each file holds three of its four pixels, at 32
        // bits 12 bytes of 16.
        const uint8_t type = bits == 8 ? 3 : 2;
        EXPECT_EQ(read(header({.type = type, .bits = bits, .w = 2, .h = 2}) + Bytes(size_t(bits / 8 * 3), 1), &img),
                  QIM_READ_FAILED) << int(bits);
    }
}

TEST_F(Tga, RoundTrips) {
    Image colour = testimg::pattern_image(7, 5, 24);
    // The options may be joined by a blank or a comma. A line of 7 pixels is 21 bytes, no multiple
    // of four, so padding written by mistake would shift the later rows.
    for (const char *opt : {"", "24", "32", "ydown", "32 ydown", "yup,24"}) {
        ASSERT_EQ(testimg::write_image("o.tga", kFt, colour, opt), QIM_OK) << opt;
        const Bytes &f = *memfs::get("o.tga");
        // Byte 17 is the descriptor: 0x20 for ydown, otherwise 0, also for 32-bit files.
        EXPECT_EQ(f[17], std::string(opt).find("ydown") != std::string::npos ? 0x20 : 0) << opt;
        Image back;
        ASSERT_EQ(testimg::read_image("o.tga", kFt, "", &back), QIM_OK) << opt;
        EXPECT_EQ(testimg::compare_pixels(colour, back), "") << opt;
    }
    // 16 bits keep the top five bits of each component, widened back so that
    // 31 is 255.
    ASSERT_EQ(testimg::write_image("o.tga", kFt, colour, "16"), QIM_OK);
    Image back;
    ASSERT_EQ(testimg::read_image("o.tga", kFt, "", &back), QIM_OK);
    const auto widened = [](uint32_t rgb) {
        uint32_t out = 0;
        // Works on one component at a time: drop the low three bits, then scale to the nearest of
        // 255 / 31. 200 becomes 25, and (25 * 255 + 15) / 31 = 206.
        for (int c = 0; c < 3; ++c) out |= uint32_t(((rgb >> (8 * c) & 0xFF) >> 3) * 255 + 15) / 31 << (8 * c);
        return out;
    };
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) ASSERT_EQ(back.pixel(x, y), widened(colour.pixel(x, y))) << x << "," << y;

    const Image mapped = testimg::pattern_image(9, 4, 8);
    for (const char *opt : {"", "ydown"}) {
        ASSERT_EQ(testimg::write_image("m.tga", kFt, mapped, opt), QIM_OK);
        const Bytes &f = *memfs::get("m.tga");
        // The header, 256 map entries of 3 bytes, and 9 x 4 indexes of one byte with no padding
        // between lines.
        ASSERT_EQ(f.size(), 18u + 768u + 36u);
        EXPECT_EQ(Bytes(f.begin(), f.begin() + 18),
                  header({.type = 1, .bits = 8, .desc = uint8_t(*opt ? 0x20 : 0), .w = 9, .h = 4, .map_type = 1,
                          .map_bits = 24, .map_length = 256}));
        ASSERT_EQ(testimg::read_image("m.tga", kFt, "", &back), QIM_OK);
        EXPECT_EQ(testimg::compare_pixels(mapped, back), "");
    }
}

TEST_F(Tga, WriterRefusals) {
    const Image colour = testimg::pattern_image(4, 4, 24), mapped = testimg::pattern_image(4, 4, 8);
    // Two different sizes or two different row orders contradict each other, while the same size
    // named twice is accepted. A picture with a palette takes no pixel size at all.
    const struct { const Image *img; const char *opt; QimStatus rc; } cases[] = {
        {&colour, "16 32", QIM_BAD_OPTION}, {&colour, "24,24", QIM_OK}, {&colour, "16,24", QIM_BAD_OPTION},
        {&mapped, "24", QIM_BAD_OPTION}, {&mapped, "16", QIM_BAD_OPTION}, {&colour, "yup ydown", QIM_BAD_OPTION},
        {&mapped, "YUP,YDOWN", QIM_BAD_OPTION},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(testimg::write_image("o.tga", kFt, *c.img, c.opt), c.rc) << c.opt;
        if (c.rc != QIM_OK) {
            // The case "24,24" has just left a full file under this name, so an empty one after
            // the next refusal shows that the old content is gone and that no header was written.
            EXPECT_TRUE(memfs::get("o.tga")->empty()) << c.opt;
        }
    }
    EXPECT_EQ(testimg::write_image("o.tga", kFt, testimg::pattern_image(4, 4, 4), ""), QIM_NOT_SUPPORTED);
    EXPECT_EQ(testimg::write_image("o.tga", kFt, testimg::pattern_image(4, 4, 1), ""), QIM_NOT_SUPPORTED);
    // Sides beyond the 16-bit fields.
    EXPECT_EQ(testimg::write_image("o.tga", kFt, testimg::make_image(65536, 1, 8), ""), QIM_BAD_SIZE);
    // 65536 needs 17 bits; cut to the header's field it would be written as 0.
    EXPECT_EQ(testimg::write_image("o.tga", kFt, testimg::make_image(1, 65536, 24), ""), QIM_BAD_SIZE);
}

TEST_F(Tga, ShortWritesAreWriteFailed) {
    const Image colour = testimg::pattern_image(4, 3, 24), mapped = testimg::pattern_image(4, 3, 8);
    // These budgets stop the writer before the first byte, one byte short of the header, right
    // after it, and 11 bytes further on. A 24-bit line is 12 bytes here, so the last one fails
    // within the first line; with a palette it fails within the map.
    for (size_t budget : {size_t(0), size_t(17), size_t(18), size_t(18 + 11)}) {
        for (const char *opt : {"", "16", "32"}) {
            memfs::set_write_budget(budget);
            EXPECT_EQ(testimg::write_image("o.tga", kFt, colour, opt), QIM_WRITE_FAILED) << budget << opt;
        }
        memfs::set_write_budget(budget);
        EXPECT_EQ(testimg::write_image("o.tga", kFt, mapped, ""), QIM_WRITE_FAILED) << budget;
    }
    // A full file is 18 + 768 + 12 bytes, so this budget lacks just the last pixel.
    memfs::set_write_budget(18 + 768 + 11);
    EXPECT_EQ(testimg::write_image("o.tga", kFt, mapped, ""), QIM_WRITE_FAILED);
}

}  // namespace

namespace {

TEST(Widening, FiveAndSixBitFieldsReachTwoHundredFiftyFive) {
    // Every value of a 5- and a 6-bit field: 0 stays 0, the largest is 255,
    // each step the nearest of 255 / 31 (or 255 / 63), rising.
    for (unsigned bits : {5u, 6u}) {
        const unsigned largest = (1u << bits) - 1;
        // Below any result, so that 0 for v = 0 already counts as a rise.
        int before = -1;
        for (unsigned v = 0; v <= largest; ++v) {
            const int w = qim::widen_field(v, bits);
            EXPECT_EQ(w, int((v * 255 + largest / 2) / largest)) << bits << " bits, " << v;
            EXPECT_GT(w, before);
            // Checks nearness without dividing: for 16 of 31 the result 132 gives 132 * 31 = 4092
            // against 16 * 255 = 4080, a distance of 12, and 16 is allowed.
            EXPECT_LE(std::abs(w * int(largest) - int(v) * 255), int(largest) / 2 + 1);
            before = w;
        }
        EXPECT_EQ(qim::widen_field(largest, bits), 255);
        EXPECT_EQ(qim::widen_field(0, bits), 0);
    }
    EXPECT_EQ(qim::widen_field(16, 5), 132);
    EXPECT_EQ(qim::widen_field(1, 6), 4);
    EXPECT_EQ(qim::widen_field(255, 8), 255);
    // Fields wider than 8 bits are narrowed by the same call; the largest 10-bit value still gives
    // 255.
    EXPECT_EQ(qim::widen_field(0x3FF, 10), 255);
}

// The same set-up as the fixture above, for tests that store and read their files themselves.
class TgaVariants : public ::testing::Test {
protected:
    void SetUp() override { memfs::install(); }
    void TearDown() override { memfs::install_host(); }
};

TEST_F(TgaVariants, ColourMapEntriesAndGreyWithAlpha) {
    // Two-byte entries use the layout of 16-bit pixels: 0x0010 is blue 16, widened to 132. 0xFC00
    // and 0x83E0 have bit 15 set and still give plain red and plain green.
    const struct {
        const char *name;
        uint8_t map_bits;
        Bytes map;        // two entries
        PaletteEntry e0, e1;
    } maps[] = {
        {"15-bit entries", 15, {0xFF, 0x7F, 0x10, 0x00}, {255, 255, 255}, {0, 0, 132}},
        {"16-bit entries, bit 15 not looked at", 16, {0x00, 0xFC, 0xE0, 0x83}, {255, 0, 0}, {0, 255, 0}},
        {"32-bit entries, the fourth byte not looked at", 32, {1, 2, 3, 0, 4, 5, 6, 0x80}, {3, 2, 1}, {6, 5, 4}},
    };
    for (const auto &m : maps) {
        SCOPED_TRACE(m.name);
        Image img;
        memfs::put("x.tga", header({.type = 1, .bits = 8, .w = 2, .h = 1, .map_type = 1, .map_bits = m.map_bits,
                                    .map_length = 2}) + m.map + Bytes{1, 0});
        ASSERT_EQ(testimg::read_image("x.tga", QIM_FT_TARGA, "", &img), QIM_OK);
        EXPECT_EQ(img.pixel(0, 0), 1u);
        EXPECT_EQ(img.pal[0].r, m.e0.r);
        EXPECT_EQ(img.pal[0].g, m.e0.g);
        EXPECT_EQ(img.pal[0].b, m.e0.b);
        EXPECT_EQ(img.pal[1].r, m.e1.r);
        EXPECT_EQ(img.pal[1].g, m.e1.g);
        EXPECT_EQ(img.pal[1].b, m.e1.b);
    }
    // Grey and alpha: (a * g + (255 - a) * 255 + 127) / 255, uncompressed and in runs.
    const Bytes pairs{10, 255, 10, 0, 10, 128, 200, 64};
    // For grey 10 and alpha 128: (1280 + 127 * 255 + 127) / 255 = 132. Alpha 0 gives white
    // whatever the grey, and alpha 255 leaves the grey alone.
    const uint8_t want[] = {10, 255, 132, 241};
    for (const uint8_t type : {uint8_t(3), uint8_t(11)}) {
        SCOPED_TRACE(int(type));
        Bytes data = pairs;
        // The packet counts pixels, and a pixel is a pair here: 0x03 announces four pairs, eight
        // bytes.
        if (type == 11) data = {0x03, 10, 255, 10, 0, 10, 128, 200, 64};  // one literal packet of four
        Image img;
        memfs::put("g.tga", header({.type = type, .bits = 16, .w = 4, .h = 1}) + data);
        ASSERT_EQ(testimg::read_image("g.tga", QIM_FT_TARGA, "", &img), QIM_OK);
        EXPECT_EQ(img.depth(), 8);
        for (int x = 0; x < 4; ++x) EXPECT_EQ(img.pixel(x, 0), want[x]) << x;
        EXPECT_EQ(img.pal[200].g, 200);  // the grey ramp
    }
}

}  // namespace
