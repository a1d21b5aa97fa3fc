// Greymap (P5) and Pixmap (P6): header parsing with comments and its refusals,
// sample scaling, short files, the grey rules of the writer, short writes.
#include "images.h"
#include "memfs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using testimg::Image;

class Pnm : public ::testing::Test {
protected:
    void SetUp() override { memfs::install(); }
    void TearDown() override { memfs::install_host(); }
};

// A run of n equal bytes to stand behind a header as its samples. The default of 7 is neither a
// digit nor white space, so it cannot be taken for part of the header.
std::string samples(size_t n, char c = '\x07') { return std::string(n, c); }

TEST_F(Pnm, HeaderChecks) {
    // w and h count just where rc is QIM_OK. A missing number is treated like a bad one: without a
    // maximum the status is 100, not a read failure. The three oversized numbers are 2^32 + 4,
    // 2^64 + 1 and 2^32 + 255, which would pass as 4, 1 and 255 if they wrapped.
    const struct { int ft; std::string file; QimStatus rc; int w, h; } cases[] = {
        {QIM_FT_PGM, "P5\n# made by hand\n4 2 255\n" + samples(8), QIM_OK, 4, 2},
        {QIM_FT_PGM, "P5\n#one\n#two\n4\t2\r255 " + samples(8), QIM_OK, 4, 2},
        {QIM_FT_PGM, "P5 4 #inside\n2 255\n" + samples(8), QIM_OK, 4, 2},
        {QIM_FT_PPM, "P6 3 1 255\n" + samples(9), QIM_OK, 3, 1},
        {QIM_FT_PGM, " P5 4 2 255\n", QIM_BAD_MAGIC, 0, 0},
        {QIM_FT_PGM, "P6 4 2 255\n", QIM_BAD_MAGIC, 0, 0},
        {QIM_FT_PPM, "P5 4 2 255\n", QIM_BAD_MAGIC, 0, 0},
        {QIM_FT_PGM, "P", QIM_BAD_MAGIC, 0, 0},
        {QIM_FT_PGM, "", QIM_BAD_MAGIC, 0, 0},
        {QIM_FT_PGM, "P5 0 2 255\n", QIM_BAD_SIZE, 0, 0},
        {QIM_FT_PGM, "P5 4 0 255\n", QIM_BAD_SIZE, 0, 0},
        {QIM_FT_PGM, "P5 x4 2 255\n", QIM_BAD_SIZE, 0, 0},      // not a digit
        {QIM_FT_PGM, "P5 -4 2 255\n", QIM_BAD_SIZE, 0, 0},
        {QIM_FT_PGM, "P5 4 2 +255\n", 100, 0, 0},
        {QIM_FT_PGM, "P5 4 2 1\n", 100, 0, 0},
        {QIM_FT_PGM, "P5 4 2 65536\n", 100, 0, 0},
        {QIM_FT_PPM, "P6 4 2 1\n", 200, 0, 0},
        {QIM_FT_PGM, "P5 4 2", 100, 0, 0},                       // maximum missing
        {QIM_FT_PGM, "P5\n# the file ends in here", QIM_BAD_SIZE, 0, 0},
        {QIM_FT_PGM, "P5 4 2 #and here", 100, 0, 0},
        // numbers saturate instead of wrapping round to small values
        {QIM_FT_PGM, "P5 4294967300 2 255\n", QIM_BAD_SIZE, 0, 0},
        {QIM_FT_PGM, "P5 18446744073709551617 2 255\n", QIM_BAD_SIZE, 0, 0},
        {QIM_FT_PGM, "P5 4 2 4294967551\n", 100, 0, 0},
        // a size whose buffer cannot be addressed
        {QIM_FT_PPM, "P6 65536 65536 255\n", QIM_BAD_SIZE, 0, 0},
    };
    for (const auto &c : cases) {
        memfs::put("x.pnm", c.file);
        Image img;
        EXPECT_EQ(testimg::read_image("x.pnm", c.ft, "", &img), c.rc) << c.file;
        if (c.rc == QIM_OK) {
            EXPECT_EQ(img.width(), c.w);
            EXPECT_EQ(img.height(), c.h);
            // The type asked for fixes the depth: a greymap arrives as 8 bits with a palette, a
            // pixmap as 24.
            EXPECT_EQ(img.depth(), c.ft == QIM_FT_PGM ? 8 : 24);
        }
    }
    // Each of the two formats has its own status for a bad maximum, but the text is the same.
    EXPECT_STREQ(qim_err(100), "bad maximum pixel intensity");
    EXPECT_STREQ(qim_err(200), "bad maximum pixel intensity");
}

// A header is read in large pieces, not one byte a call: a long comment costs
// a few reads, and the samples still start right after the header.
TEST_F(Pnm, LongHeadersAreReadInLargePieces) {
    // One comment is a little over 1 MiB. The greymap case has two of them, one before the size
    // and one between size and maximum, so skipping must work at both places.
    const std::string comment = "# " + std::string(1 << 20, 'c') + "\n";
    const struct { int ft; std::string file; std::vector<uint32_t> pixels; } cases[] = {
        {QIM_FT_PGM, "P5\n" + comment + "2 1\n" + comment + "255\n\x11\x22", {0x11, 0x22}},
        {QIM_FT_PPM, "P6\n" + comment + "1 1 255\n\x01\x02\x03", {0x010203}},
    };
    for (const auto &c : cases) {
        memfs::put("x.pnm", c.file);
        // Reset after the file is in place, so that the count covers this one read_image call.
        memfs::reset_counters();
        Image img;
        ASSERT_EQ(testimg::read_image("x.pnm", c.ft, "", &img), QIM_OK) << c.ft;
        // three header parses (header, palette, data) of 2 MiB each, in
        // 16 KiB pieces, plus the samples
        EXPECT_LT(memfs::counters().read, 1000) << c.ft;
        for (size_t x = 0; x < c.pixels.size(); ++x) EXPECT_EQ(img.pixel(int(x), 0), c.pixels[x]) << c.ft;
    }
}

TEST_F(Pnm, GreymapPaletteFollowsTheMaximum) {
    // The length is given because the samples start with a zero byte, which would otherwise end
    // the string at once.
    memfs::put("m15.pgm", "P5 16 1 15\n" + std::string("\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f", 16));
    Image img;
    ASSERT_EQ(testimg::read_image("m15.pgm", QIM_FT_PGM, "", &img), QIM_OK);
    for (int i = 0; i < 16; ++i) {
        // A maximum below 255 is dealt with in the palette: the pixel keeps the file's value i,
        // and entry i holds i * 255 / 15 = 17 * i.
        EXPECT_EQ(img.pixel(i, 0), uint32_t(i)) << "samples stay unscaled";
        EXPECT_EQ(img.pal[i].r, 17 * i);
        EXPECT_EQ(img.pal[i].g, 17 * i);
        EXPECT_EQ(img.pal[i].b, 17 * i);
    }
    // Samples above the maximum show as white, not as whatever the caller had.
    EXPECT_EQ(img.pal[16].r, 255);
    EXPECT_EQ(img.pal[255].b, 255);

    memfs::put("m255.pgm", "P5 1 1 255\n\x80");
    // Reads into the same image, so the palette left by the 15-level file must be replaced by the
    // plain ramp. The sample 0x80 would also show a sign extension.
    ASSERT_EQ(testimg::read_image("m255.pgm", QIM_FT_PGM, "", &img), QIM_OK);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(img.pal[i].g, i);
    EXPECT_EQ(img.pixel(0, 0), 0x80u);
}

TEST_F(Pnm, PixmapSamplesScaleClampAndSwapToBlueGreenRed) {
    // Two lines; maximum 100; a sample of 200 lies above the maximum.
    memfs::put("s.ppm", std::string("P6 2 2 100\n") + std::string("\x32\x64\x00" "\xc8\x01\x63", 6) +
                            std::string("\x00\x00\x32" "\x64\x64\x64", 6));
    Image img;
    // A pixmap has no palette, so its samples are scaled themselves, as value * 255 / maximum
    // rounded down: 50 of 100 gives 127, 1 gives 2 and 99 gives 252. A sample of 200 would give
    // 510 and has to be clamped, or it would spill out of its byte.
    ASSERT_EQ(testimg::read_image("s.ppm", QIM_FT_PPM, "", &img), QIM_OK);
    EXPECT_EQ(img.pixel(0, 0), 0x7FFF00u);  // (50, 100, 0) at the top left
    EXPECT_EQ(img.pixel(1, 0), 0xFF02FCu);  // 200 clamps to 255; 1 -> 2; 99 -> 252
    EXPECT_EQ(img.pixel(0, 1), 0x00007Fu);
    EXPECT_EQ(img.pixel(1, 1), 0xFFFFFFu);
}

TEST_F(Pnm, ShortSampleDataKeepsTheWholeLinesRead) {
    // The sample byte 9 is also the code of a tab. Just one white-space character ends the header,
    // so a parser that skipped more of them would swallow samples and shift the rest.
    const struct { int ft; std::string file; int w, h, depth; } cases[] = {
        {QIM_FT_PGM, "P5 3 3 255\n" + samples(4, '\x09'), 3, 3, 8},
        {QIM_FT_PPM, "P6 2 3 255\n" + samples(7, '\x09'), 2, 3, 24},
        {QIM_FT_PPM, "P6 2 3 255\n", 2, 3, 24},
        // lines are read in pieces of 256 KB: the file ends inside the second piece
        {QIM_FT_PPM, "P6 300 400 255\n" + samples(900 * 300 + 5, '\x09'), 300, 400, 24},
        {QIM_FT_PGM, "P5 1000 700 255\n" + samples(1000 * 262 * 2, '\x09'), 1000, 700, 8},
    };
    for (const auto &c : cases) {
        memfs::put("short", c.file);
        const int fd = qim_io_open("short", QIM_MODE_READ);
        ImageHeader ih{};
        PaletteEntry pal[256];
        ASSERT_EQ(qim_read_header("short", fd, c.ft, &ih, ""), QIM_OK);
        ASSERT_EQ(qim_read_palette(fd, c.ft, &ih, pal), QIM_OK);
        const size_t stride = testimg::stride_of(c.w, c.depth);
        // Filled with 0xAA so that a byte the reader leaves alone is noticed. Missing rows and the
        // padding at the end of each row have to be set to 0 as well.
        std::vector<uint8_t> data(stride * size_t(c.h), 0xAA);
        ASSERT_EQ(qim_read_data(fd, c.ft, &ih, data.data()), QIM_READ_FAILED);
        qim_io_close(fd);
        // Bytes in file order: top row first, the buffer's last row; a line
        // the file ends in is missing with the lines after it.
        const size_t line = size_t(c.w) * size_t(c.depth / 8);
        // The headers here are a single line, so the samples start after the first newline. The
        // division drops a line that is cut: 4 samples at 3 a line make one whole line, and rows 1
        // and 2 are missing.
        const size_t whole_lines = (c.file.size() - c.file.find('\n') - 1) / line;
        const size_t present = whole_lines * line;
        // Set to -1 beforehand, so a call that returns QIM_OK without filling them in cannot pass.
        int32_t first = -1, count = -1;
        ASSERT_EQ(qim_missing_rows(&first, &count), QIM_OK);
        EXPECT_EQ(first, int32_t(whole_lines));
        EXPECT_EQ(count, c.h - int32_t(whole_lines));
        for (int y = 0; y < c.h; ++y)
            for (size_t i = 0; i < stride; ++i) {
                // 24-bit rows hold the file's red, green, blue as blue, green, red
                const size_t sample = c.depth == 24 ? i / 3 * 3 + 2 - i % 3 : i;
                const size_t at = size_t(y) * line + sample;
                const uint8_t want = i < line && at < present ? 0x09 : 0;
                // y counts from the top as in the file, while the buffer starts with the bottom
                // row, hence h - 1 - y.
                ASSERT_EQ(data[stride * size_t(c.h - 1 - y) + i], want) << c.file << " row " << y << " byte " << i;
            }
    }
}

TEST_F(Pnm, GreymapWriterRules) {
    Image img = testimg::make_image(3, 2, 8);
    // Two coloured entries tell the options apart. Without an option or with K, grey is (77 r +
    // 150 g + 29 b) >> 8, so pure red gives 19635 >> 8 = 76 and (10, 20, 30) gives 4640 >> 8 = 18.
    // The letters r, g and b take that one channel unchanged.
    img.pal[3] = {255, 0, 0};
    img.pal[5] = {10, 20, 30};
    img.set_pixel(0, 0, 3);
    img.set_pixel(1, 0, 5);
    img.set_pixel(2, 1, 3);
    const struct { const char *opt; uint8_t of3, of5; } cases[] = {
        {"", 76, uint8_t((77 * 10 + 150 * 20 + 29 * 30) >> 8)}, {"K", 76, 18}, {"r", 255, 10}, {"g", 0, 20}, {"b", 0, 30},
    };
    for (const auto &c : cases) {
        ASSERT_EQ(testimg::write_image("o.pgm", QIM_FT_PGM, img, c.opt), QIM_OK) << c.opt;
        const std::vector<uint8_t> &f = *memfs::get("o.pgm");
        const std::string head = "P5\n3 2 255\n";
        ASSERT_EQ(std::string(f.begin(), f.begin() + long(head.size())), head);
        // Six samples and nothing more: the rows of 3 are padded to 4 bytes in memory, and that
        // padding must not reach the file.
        ASSERT_EQ(f.size(), head.size() + 6);
        EXPECT_EQ(f[head.size() + 0], c.of3) << c.opt;
        EXPECT_EQ(f[head.size() + 1], c.of5) << c.opt;
        EXPECT_EQ(f[head.size() + 5], c.of3) << c.opt << ": bottom row last";
    }
    // The options exclude one another, so two or more are an error whichever separator stands
    // between them: space, comma or tab.
    for (const char *opt : {"k r", "r,g", "b\tk", "g b r"})
        EXPECT_EQ(testimg::write_image("o.pgm", QIM_FT_PGM, img, opt), QIM_BAD_OPTION) << opt;
    // There is no conversion of depth on writing: the greymap refuses 24 and 4 bits, and the
    // pixmap refuses 8.
    EXPECT_EQ(testimg::write_image("o.pgm", QIM_FT_PGM, testimg::make_image(2, 2, 24), ""), QIM_NOT_SUPPORTED);
    EXPECT_EQ(testimg::write_image("o.pgm", QIM_FT_PGM, testimg::make_image(2, 2, 4), ""), QIM_NOT_SUPPORTED);
    EXPECT_EQ(testimg::write_image("o.ppm", QIM_FT_PPM, img, ""), QIM_NOT_SUPPORTED);
    Image empty = testimg::make_image(1, 2, 24);
    // The image is made one pixel wide and its header changed afterwards, so the writer meets a
    // width of 0 with a valid buffer behind it.
    empty.ih.width = 0;
    EXPECT_EQ(testimg::write_image("o.ppm", QIM_FT_PPM, empty, ""), QIM_BAD_SIZE);
}

TEST_F(Pnm, RoundTrips) {
    Image grey = testimg::pattern_image(13, 7, 8);
    // With a grey ramp as palette, the weights, which add up to 256, give back the index itself:
    // 256 * i >> 8 = i. With other colours the samples written would not match the indices, and
    // the comparison would fail.
    for (int i = 0; i < 256; ++i) grey.pal[i] = {uint8_t(i), uint8_t(i), uint8_t(i)};
    ASSERT_EQ(testimg::write_image("g.pgm", QIM_FT_PGM, grey, ""), QIM_OK);
    Image back;
    ASSERT_EQ(testimg::read_image("g.pgm", QIM_FT_PGM, "", &back), QIM_OK);
    EXPECT_EQ(testimg::compare_pixels(grey, back), "");

    // Many lines a write, and more than one piece of them.
    for (const auto &[w, h] : {std::pair{13, 7}, std::pair{301, 333}}) {
        const Image big = testimg::pattern_image(w, h, 24);
        ASSERT_EQ(testimg::write_image("c.ppm", QIM_FT_PPM, big, ""), QIM_OK);
        ASSERT_EQ(testimg::read_image("c.ppm", QIM_FT_PPM, "", &back), QIM_OK);
        EXPECT_EQ(testimg::compare_pixels(big, back), "") << w << " x " << h;
    }

    const Image colour = testimg::pattern_image(13, 7, 24);
    ASSERT_EQ(testimg::write_image("c.ppm", QIM_FT_PPM, colour, ""), QIM_OK);
    const std::vector<uint8_t> &f = *memfs::get("c.ppm");
    const std::string head = "P6\n13 7 255\n";
    ASSERT_EQ(std::string(f.begin(), f.begin() + long(head.size())), head);
    // A round trip alone would not notice a writer and reader that make the same mistake in
    // channel or row order. These checks look at the file's bytes directly.
    const uint32_t top_left = colour.pixel(0, 0);
    EXPECT_EQ(f[head.size()], uint8_t(top_left >> 16)) << "red first, top row first";
    EXPECT_EQ(f[head.size() + 2], uint8_t(top_left));
    ASSERT_EQ(testimg::read_image("c.ppm", QIM_FT_PPM, "", &back), QIM_OK);
    EXPECT_EQ(testimg::compare_pixels(colour, back), "");
}

TEST_F(Pnm, ShortWritesAreWriteFailed) {
    const Image colour = testimg::pattern_image(5, 4, 24);
    Image grey = testimg::pattern_image(5, 4, 8);
    // The greymap's header for the same size is just as long, so one length serves both formats.
    const size_t head = std::string("P6\n5 4 255\n").size();
    // The limits stop the write before the first byte, inside the header, right after it, one
    // sample into the data, and one byte short of the full 60 bytes of samples.
    for (size_t budget : {size_t(0), size_t(3), head, head + 1, head + 15 * 4 - 1}) {
        memfs::set_write_budget(budget);
        EXPECT_EQ(testimg::write_image("o.ppm", QIM_FT_PPM, colour, ""), QIM_WRITE_FAILED) << budget;
        // Set anew because the pixmap write has used up the budget.
        memfs::set_write_budget(budget);
        // The greymap has 20 bytes of samples, not 60. From head + 20 on it would fit and succeed,
        // so the largest limit is left out for it.
        if (budget < head + 20) {
            EXPECT_EQ(testimg::write_image("o.pgm", QIM_FT_PGM, grey, ""), QIM_WRITE_FAILED) << budget;
        }
    }
}

}  // namespace

namespace {

// ---- plain, bitmap and two-byte kinds ------------------------------------------

TEST_F(Pnm, PlainBitmapAndTwoByteKinds) {
    using S = std::string;
    // Up to a maximum of 255, pixmap samples are scaled rounding down, so 50 of 100 gives 0x7F.
    // Above 255 both formats reduce with rounding: 2 of 1000 is 0.51 and gives 1, 998 gives 254,
    // and of 65535 levels 128 gives 0 but 129 gives 1.
    const struct {
        const char *name;
        int ft;
        // Binary samples are built with an explicit length, since many contain zero bytes that
        // would cut a plain string literal short.
        S file;
        QimStatus rc;
        // 0 marks a file refused at its header, for which there are no pixels to look at.
        int depth;
        std::vector<uint32_t> pixels;  // every row from the top, left to right
        // The first missing row and their number, both 0 when the file is complete. A row that is
        // cut counts as missing altogether: P1 with 010 and then a single 1 keeps row 0, clears
        // the started row and reports rows 1 and 2.
        int missing_first, missing_count;
    } cases[] = {
        {"P1 digits run together", QIM_FT_PGM, "P1 3 2 010\n101", QIM_OK, 1, {0, 1, 0, 1, 0, 1}, 0, 0},
        {"P1 spaced, with a comment", QIM_FT_PGM, "P1\n3 2\n0 1 1 # ink\n1 0 0\n", QIM_OK, 1, {0, 1, 1, 1, 0, 0}, 0, 0},
        {"P4 rows padded to bytes", QIM_FT_PGM, "P4 9 2\n" + S("\xA5\x80\x5A\x00", 4), QIM_OK, 1,
         {1, 0, 1, 0, 0, 1, 0, 1, 1, 0, 1, 0, 1, 1, 0, 1, 0, 0}, 0, 0},
        {"P2 samples stay, the palette scales", QIM_FT_PGM, "P2 3 1 15\n0 7 15\n", QIM_OK, 8, {0, 7, 15}, 0, 0},
        {"P2 above the maximum", QIM_FT_PGM, "P2 2 1 255\n300 255\n", QIM_OK, 8, {255, 255}, 0, 0},
        {"P2 of 1000 levels reduced with rounding", QIM_FT_PGM, "P2 4 1 1000\n0 2 998 1000\n", QIM_OK, 8,
         {0, 1, 254, 255}, 0, 0},
        {"P3 of 100 levels scaled as P6", QIM_FT_PPM, "P3 1 1 100\n50 100 0\n", QIM_OK, 24, {0x7FFF00}, 0, 0},
        {"P3 of 65535 levels", QIM_FT_PPM, "P3 2 1 65535\n65535 0 32896  128 129 70000\n", QIM_OK, 24,
         {0xFF0080, 0x0001FF}, 0, 0},
        {"P5 of two-byte samples, big-endian", QIM_FT_PGM, "P5 3 1 1000\n" + S("\x00\x02\x03\xE6\x03\xE8", 6),
         QIM_OK, 8, {1, 254, 255}, 0, 0},
        {"P6 of two-byte samples", QIM_FT_PPM, "P6 1 1 65535\n" + S("\xFF\xFF\x00\x00\x80\x80", 6), QIM_OK, 24,
         {0xFF0080}, 0, 0},
        {"P1 cut in its second row", QIM_FT_PGM, "P1 3 3 010 1", QIM_READ_FAILED, 1, {0, 1, 0, 0, 0, 0, 0, 0, 0}, 1, 2},
        {"P2 that holds something else", QIM_FT_PGM, "P2 2 2 255\n1 2 x 4\n", QIM_READ_FAILED, 8, {1, 2, 0, 0}, 1, 1},
        {"P3 cut inside a pixel", QIM_FT_PPM, "P3 1 2 255\n1 2 3 4 5", QIM_READ_FAILED, 24, {0x010203, 0}, 1, 1},
        {"P5 two-byte samples cut short", QIM_FT_PGM, "P5 2 2 1000\n" + S("\x00\x02\x00\x02\x00", 5),
         QIM_READ_FAILED, 8, {1, 1, 0, 0}, 1, 1},
        {"P4 with nothing after its header", QIM_FT_PGM, "P4 8 2\n", QIM_READ_FAILED, 1, {0, 0, 0, 0, 0, 0, 0, 0,
                                                                                     0, 0, 0, 0, 0, 0, 0, 0}, 0, 2},
        {"a bitmap is not a pixmap", QIM_FT_PPM, "P4 8 1\n\xFF", QIM_BAD_MAGIC, 0, {}, 0, 0},
        {"a plain pixmap is not a greymap", QIM_FT_PGM, "P3 1 1 255\n1 2 3", QIM_BAD_MAGIC, 0, {}, 0, 0},
        {"maximum above 65535", QIM_FT_PPM, "P3 1 1 65536\n1 2 3", 200, 0, {}, 0, 0},
        {"plain maximum below 2", QIM_FT_PGM, "P2 1 1 1\n1", 100, 0, {}, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        memfs::put("x.pnm", c.file);
        Image img;
        // The status may be QIM_READ_FAILED here, and the checks below still apply: the whole rows
        // before the break are kept and the others read as 0.
        ASSERT_EQ(testimg::read_image("x.pnm", c.ft, "", &img), c.rc);
        if (c.depth == 0) continue;
        EXPECT_EQ(img.depth(), c.depth);
        // Compared first, as the loop below derives column and row from the index and the width.
        ASSERT_EQ(size_t(img.width() * img.height()), c.pixels.size());
        for (size_t i = 0; i < c.pixels.size(); ++i)
            EXPECT_EQ(img.pixel(int(i) % img.width(), int(i) / img.width()), c.pixels[i]) << "pixel " << i;
        int32_t first = -1, count = -1;
        ASSERT_EQ(qim_missing_rows(&first, &count), QIM_OK);
        EXPECT_EQ(first, c.missing_first);
        EXPECT_EQ(count, c.missing_count);
        // The bitmap formats count ink, so index 0 has to be white and index 1 black, the reverse
        // of a grey ramp.
        if (c.depth == 1) {  // a 1 is black
            EXPECT_EQ(img.pal[0].r + img.pal[0].g + img.pal[0].b, 3 * 255);
            EXPECT_EQ(img.pal[1].r + img.pal[1].g + img.pal[1].b, 0);
        }
    }
    // Two-byte greymaps keep a grey ramp of 256 levels for the reduced samples.
    memfs::put("w.pgm", "P5 1 1 4095\n" + S("\x0F\xFF", 2));
    Image img;
    ASSERT_EQ(testimg::read_image("w.pgm", QIM_FT_PGM, "", &img), QIM_OK);
    EXPECT_EQ(img.pixel(0, 0), 255u);
    // Here the samples themselves are reduced to 0..255, 4095 becoming 255, so the palette must
    // not scale a second time. Steps of 51 test six entries, both ends included.
    for (int i = 0; i < 256; i += 51) EXPECT_EQ(img.pal[i].g, i);
    // A .pbm file is the Greymap's.
    int ft = -1;
    // The extension is in capitals, so the lookup must not depend on case.
    ASSERT_EQ(qim_guess_filetype("scan.PBM", &ft), QIM_OK);
    EXPECT_EQ(ft, QIM_FT_PGM);
}

}  // namespace
