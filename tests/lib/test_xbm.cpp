// XBM: the tokenizer and parser of the C text, element sizes and bit order,
// early and late array ends, the writer's identifiers, lines and inversion.
#include "images.h"
#include "memfs.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

namespace {

using testimg::Image;

// Drives the XBM reader and writer on files held in memory by memfs, which the fixture installs
// before each test and removes after it. Reader tests store a piece of C text, read it back as a
// picture and compare the status, the size and the stored bits. Writer tests save a picture and
// compare the text that results, or read it back and compare pixels. The write budget of memfs is
// shared state that this fixture does not restore, so a test that lowers it has to raise it again
// itself.
constexpr int kFt = QIM_FT_XBM;

class Xbm : public ::testing::Test {
protected:
    void SetUp() override { memfs::install(); }
    void TearDown() override { memfs::install_host(); }
    // Gives the status of the whole read, array included, so a header case that expects QIM_OK
    // needs an array the reader accepts too.
    QimStatus read(const std::string &text, Image *img) {
        memfs::put("x.xbm", text);
        return testimg::read_image("x.xbm", kFt, "", img);
    }
    // Needs a file that exists: the pointer from memfs::get is dereferenced unchecked, so call
    // this only after a write was asserted to succeed.
    std::string written(const std::string &name) {
        const std::vector<uint8_t> &f = *memfs::get(name);
        return std::string(f.begin(), f.end());
    }
};

// One byte a row and two rows. The closing newline lets a case append its declaration directly.
const std::string kSize82 = "#define foo_width 8\n#define foo_height 2\n";

TEST_F(Xbm, HeaderParsing) {
    // w and h count only where rc is QIM_OK. Sizes follow C number forms: 0x10 by 010 is 16 by 8,
    // and its array of blanks still reads, since an array may end early. The declaration cases
    // stop one token later each time, so each code marks the token that was lacking. 65536 by
    // 262144 has two sides that fit in 32 bits, but at one bit a pixel it needs 8192 * 262144 =
    // 2^31 bytes, one more than a signed 32-bit count holds.
    const struct { std::string text; QimStatus rc; int w, h; } cases[] = {
        {"#define foo_width 8\n#define foo_x_hot 3\n#define foo_height 2\nstatic char foo_bits[] = {0,0};", QIM_OK, 8, 2},
        {"#define width 16\n#define height 1\nchar x_bits[]={0,0};", QIM_OK, 16, 1},
        {kSize82 + "static unsigned char x_bits[] = {0,0};", QIM_OK, 8, 2},
        {kSize82 + "static signed char x_bits[] = {0,0};", QIM_OK, 8, 2},
        {kSize82 + "/* c */ static /* d */ char x_bits [ ] = { 0, 0 } ;", QIM_OK, 8, 2},
        {"#define a_width 0x10\n#define a_height 010\nshort a[]={" + std::string(8 * 2, ' ') + "};", QIM_OK, 16, 8},
        {kSize82 + "static int x_bits[] = {", 1302, 0, 0},
        {kSize82 + "static long", 1302, 0, 0},
        {"#define foo_width 8\nstatic char x_bits[] = {0,0};", QIM_BAD_SIZE, 0, 0},
        {"#define foo_width 0\n#define foo_height 2\nchar x[]={", QIM_BAD_SIZE, 0, 0},
        {"#define foo_width -8\n#define foo_height 2\nchar x[]={", QIM_BAD_SIZE, 0, 0},
        // numbers saturate: wrapped round, these would be small sizes
        {"#define foo_width 99999999999999999999\n#define foo_height 9\nchar x[]={", QIM_BAD_SIZE, 0, 0},
        {"#define foo_width 4294967304\n#define foo_height 8\nchar x[]={", QIM_BAD_SIZE, 0, 0},  // 2^32 + 8
        {"#define foo_width 18446744073709551624\n#define foo_height 8\nchar x[]={", QIM_BAD_SIZE, 0, 0},  // 2^64 + 8
        {"#define foo_width 0x10000000000000008\n#define foo_height 8\nchar x[]={", QIM_BAD_SIZE, 0, 0},
        {"#define foo_width 65536\n#define foo_height 262144\nchar x[]={", QIM_BAD_SIZE, 0, 0},
        {"#define foo_widthx 8\n#define foo_height 2\nchar x[]={", QIM_BAD_SIZE, 0, 0},
        {"#define", 1300, 0, 0},
        {"#define foo_width", 1309, 0, 0},
        {"#define foo_width abc", 1309, 0, 0},
        {"#define foo_width - 8", 1309, 0, 0},
        {kSize82, 1301, 0, 0},
        {kSize82 + "static", 1301, 0, 0},
        {kSize82 + "static unsigned", 1301, 0, 0},
        {kSize82 + "char", 1300, 0, 0},
        {kSize82 + "char x_bits", 1303, 0, 0},
        {kSize82 + "char x_bits[", 1304, 0, 0},
        {kSize82 + "char x_bits[10] = {", 1304, 0, 0},
        {kSize82 + "char x_bits[]", 1305, 0, 0},
        {kSize82 + "char x_bits[] =", 1306, 0, 0},
        {kSize82 + "char x_bits[] = (", 1306, 0, 0},
        {"#define foo_width 8 / #define foo_height 2\n", QIM_BAD_SIZE, 0, 0},  // a lone "/" ends the text
        {"#define foo_width 8 /* #define foo_height 2", QIM_BAD_SIZE, 0, 0},  // unclosed comment
        {"\xd5", QIM_BAD_SIZE, 0, 0},  // a word starting with a byte above 127
        {kSize82 + "\xe9" "char x[]={", 1302, 0, 0},
    };
    for (const auto &c : cases) {
        Image img;
        const QimStatus rc = read(c.text, &img);
        if (c.rc == QIM_OK) {
            // the array bodies above are all short; the header is what counts here
            EXPECT_EQ(img.width(), c.w) << c.text;
            EXPECT_EQ(img.height(), c.h) << c.text;
            EXPECT_EQ(img.depth(), 1) << c.text;
            // Entry 0 is white and entry 1 black, so a 1 bit in the text is a dark pixel.
            EXPECT_EQ(img.pal[0].r, 255);
            EXPECT_EQ(img.pal[1].r, 0);
        }
        EXPECT_EQ(rc, c.rc) << c.text;
    }
    EXPECT_STREQ(qim_err(1303), "expected[");
    EXPECT_STREQ(qim_err(1310), "expected ;");
}

// The top row's first bytes, as the library stores them.
std::vector<uint8_t> top_row(const Image &img, size_t n) {
    const size_t stride = img.stride();
    // Rows are stored bottom up, so the top row is the last one in the buffer: with 3 rows it
    // starts at 2 * stride. n must not exceed the stride.
    const uint8_t *row = img.data.data() + stride * size_t(img.height() - 1);
    return std::vector<uint8_t>(row, row + n);
}

TEST_F(Xbm, ElementsAndBitOrder) {
    // The lowest bit of an XBM byte is the leftmost pixel, while the library keeps the leftmost
    // pixel in the highest bit, so each byte comes out mirrored: 0x0f gives 0xF0. Excess high bits
    // are dropped first: 0x1FE becomes 0xFE, mirrored 0x7F, and 0x12345678 becomes 0x78, mirrored
    // 0x1E. A short gives its low byte first, so 0x0201 fills the row like 0x01, 0x02. A bare 0x
    // counts as zero.
    const struct { std::string text; std::vector<uint8_t> top; } cases[] = {
        {"#define a_width 8\n#define a_height 1\nchar a[] = {0x01};", {0x80}},
        {"#define a_width 8\n#define a_height 1\nchar a[] = {0x0f};", {0xF0}},
        {"#define a_width 8\n#define a_height 1\nchar a[] = {017};", {0xF0}},
        {"#define a_width 8\n#define a_height 1\nchar a[] = {15,};", {0xF0}},
        {"#define a_width 8\n#define a_height 1\nchar a[] = {0X0F /* here */ };", {0xF0}},
        {"#define a_width 8\n#define a_height 1\nchar a[] = {0x1FE};", {0x7F}},  // low 8 bits
        {"#define a_width 8\n#define a_height 1\nchar a[] = {-1};", {0xFF}},
        {"#define a_width 10\n#define a_height 1\nchar a[] = {0x01, 0x02};", {0x80, 0x40}},
        {"#define a_width 10\n#define a_height 1\nshort a[] = {0x0201};", {0x80, 0x40}},
        {"#define a_width 10\n#define a_height 1\nshort a[] = {0x30201};", {0x80, 0x40}},
        // the common "0x.." elements and the rarer forms mixed in one row
        {"#define a_width 48\n#define a_height 1\nchar a[] = { 0x01 ,0X02,\t0x1FE,0x12345678,0x,0x3};",
         {0x80, 0x40, 0x7F, 0x1E, 0x00, 0xC0}},
    };
    for (const auto &c : cases) {
        Image img;
        ASSERT_EQ(read(c.text, &img), QIM_OK) << c.text;
        // Only the bytes listed in the case are compared; the padding up to the stride is left out
        // here.
        EXPECT_EQ(top_row(img, c.top.size()), c.top) << c.text;
    }
}

TEST_F(Xbm, ArrayEnds) {
    const std::string head = "#define a_width 8\n#define a_height 3\nchar a[] = {";
    // Each element is one whole row of the 8 by 3 picture. Closing the array early is accepted,
    // but a fourth element is not. Where the text just stops, the code depends on how many rows
    // are in: "1,2" is short of a row and gives 1301, while "1,2,4" has them all and gives 1308
    // for the lacking end of the array.
    const struct { std::string body; QimStatus rc; } cases[] = {
        {"1,2,4};", QIM_OK}, {"1,2,4,};", QIM_OK}, {"1};", QIM_OK}, {"1,};", QIM_OK}, {"};", QIM_OK},
        {"1,2,4,8};", 1307}, {"1,2,4,", 1307}, {"1,2,4", 1308}, {"1,2,4}", 1310}, {"1,2,4} x", 1310},
        {"1 2", 1308}, {"1;", 1308}, {"1,x", 1309}, {"1,,", 1309},
        // the file ends before the rows do: the ones it lacks are missing
        {"1,", 1301}, {"1", 1301}, {"1,2", 1301},
    };
    for (const auto &c : cases) {
        // The library calls are made one by one here, so that the test owns the pixel buffer and
        // can fill it beforehand.
        memfs::put("x.xbm", head + c.body);
        const int fd = qim_io_open("x.xbm", QIM_MODE_READ);
        ImageHeader ih{};
        PaletteEntry pal[256];
        ASSERT_EQ(qim_read_header("x.xbm", fd, kFt, &ih, ""), QIM_OK);
        ASSERT_EQ(qim_read_palette(fd, kFt, &ih, pal), QIM_OK);
        // Eight pixels take one byte, padded to a 4-byte row. The 0xAA filling shows up in any row
        // or padding byte that the reader fails to set.
        std::vector<uint8_t> data(4 * 3, 0xAA);
        EXPECT_EQ(qim_read_data(fd, kFt, &ih, data.data()), c.rc) << c.body;
        qim_io_close(fd);
        int32_t first = -1, count = -1;
        // The row report is still available after the handle is closed. Starting from -1 proves
        // that the call sets the count.
        ASSERT_EQ(qim_missing_rows(&first, &count), QIM_OK);
        if (c.rc == 1301) {
            // Every comma ends an element, and a text that does not stop on a comma has one more:
            // "1," gives 1 row, "1,2" gives 1 + 1 = 2 rows, which leaves 1 missing from row 2 on.
            const int32_t rows_read = int32_t(std::count(c.body.begin(), c.body.end(), ',') + (c.body.back() != ','));
            EXPECT_EQ(first, rows_read) << c.body;
            EXPECT_EQ(count, 3 - rows_read) << c.body;
        } else {
            EXPECT_EQ(count, 0) << c.body;
        }
        if (c.rc == QIM_OK) {
            // rows the array does not give stay white (0), padding included
            const std::vector<uint8_t> rows[3] = {{0x80}, {0x40}, {0x20}};
            // Derives the number of rows from the body, for the accepted bodies only: one with a 4
            // has all three, one starting with 1 has a single row, and "};" has none.
            const size_t given = c.body.find('4') != std::string::npos ? 3 : c.body[0] == '1' ? 1 : 0;
            for (size_t y = 0; y < 3; ++y) {
                // Row y counts from the top and the buffer from the bottom, so row 0 lies at
                // offset 8.
                const uint8_t *row = data.data() + 4 * (2 - y);
                EXPECT_EQ(row[0], y < given ? rows[y][0] : 0) << c.body << " row " << y;
                EXPECT_EQ(row[1] | row[2] | row[3], 0) << c.body;
            }
        }
    }
}

TEST_F(Xbm, WriterText) {
    Image img = testimg::make_image(16, 2, 1);
    img.pal[0] = {255, 255, 255};
    img.pal[1] = {0, 0, 0};
    img.set_pixel(0, 0, 1);   // top left
    img.set_pixel(15, 1, 1);  // bottom right
    ASSERT_EQ(testimg::write_image("o.xbm", kFt, img, ""), QIM_OK);
    // Pixel 0 of the top row is bit 0 of its first byte, 0x01; pixel 15 of the bottom row is bit 7
    // of its second byte, 0x80. Lines end in CR LF whatever the platform.
    EXPECT_EQ(written("o.xbm"),
              "#define o_width 16\r\n#define o_height 2\r\nstatic char o_bits[] = {\r\n"
              "0x01,0x00,0x00,0x80,\r\n};\r\n");

    // Black as entry 0: every byte inverted, so that 1 bits stay the dark ones.
    img.pal[0] = {0, 0, 0};
    img.pal[1] = {255, 255, 255};
    ASSERT_EQ(testimg::write_image("o.xbm", kFt, img, ""), QIM_OK);
    // The complement of 0x01,0x00,0x00,0x80 from the first write; the pixels have not changed,
    // only the palette.
    EXPECT_NE(written("o.xbm").find("0xfe,0xff,0xff,0x7f,\r\n};"), std::string::npos);

    // Fifteen elements a line, counted across rows; no empty line after a full one.
    Image wide = testimg::make_image(40, 3, 1);  // 5 bytes a row, 15 in all
    wide.pal[1] = {0, 0, 0};
    // Dark grey against black: entry 0 only has to be the lighter of the two, not white, for the
    // bits to stay uninverted.
    wide.pal[0] = {9, 9, 9};
    ASSERT_EQ(testimg::write_image("w.xbm", kFt, wide, ""), QIM_OK);
    std::string line;
    for (int i = 0; i < 15; ++i) line += "0x00,";
    EXPECT_NE(written("w.xbm").find("{\r\n" + line + "\r\n};\r\n"), std::string::npos) << written("w.xbm");
    // 4 rows of 5 bytes make 20 elements: one full line of 15, then a line of 5.
    wide = testimg::make_image(40, 4, 1);
    wide.pal[0] = {255, 255, 255};
    ASSERT_EQ(testimg::write_image("w.xbm", kFt, wide, ""), QIM_OK);
    EXPECT_NE(written("w.xbm").find(line + "\r\n0x00,0x00,0x00,0x00,0x00,\r\n};\r\n"), std::string::npos);
}

TEST_F(Xbm, IdentifierStem) {
    const Image img = testimg::make_image(1, 1, 1);
    const std::string long_name(150, 'a');
    // Only the last extension is dropped and folders stay in the stem. Each byte that C does not
    // allow at its place in an identifier becomes one underscore, so the colon and the backslash
    // of "c:\\" give two, and a digit is replaced only at the start. The stem is cut at 100
    // characters.
    const struct { std::string name, stem; } cases[] = {
        {"c:\\pics\\smile.xbm", "c__pics_smile"}, {"smile.xbm", "smile"}, {"9lives.xbm", "_lives"},
        {"a.b.xbm", "a_b"}, {"\xe9t\xe9.xbm", "_t_"}, {"dir/x-y.z.xbm", "dir_x_y_z"}, {"noext", "noext"},
        {long_name + ".xbm", std::string(100, 'a')},
    };
    for (const auto &c : cases) {
        ASSERT_EQ(testimg::write_image(c.name, kFt, img, ""), QIM_OK) << c.name;
        const std::string text = written(c.name);
        EXPECT_EQ(text.substr(0, text.find("\r\n")), "#define " + c.stem + "_width 1") << c.name;
        EXPECT_NE(text.find("static char " + c.stem + "_bits[] = {"), std::string::npos) << c.name;
    }
}

TEST_F(Xbm, FuzzFindingsStayFixed) {
    // The fixture file lies on the real disk, so the in-memory file system has to go before the
    // read.
    memfs::install_host();
    const std::string dir = std::string(VLQIM_FIXTURES) + "/xbm/";
    Image img;
    // A word whose first byte is above 127 once indexed a table below its start.
    EXPECT_EQ(testimg::read_image(dir + "high-byte-word.xbm", kFt, "", &img), QIM_BAD_SIZE);
}

TEST_F(Xbm, RoundTripsAndRefusals) {
    // Widths on both sides of a byte and of a 32-bit row boundary, where unused bits and row
    // padding change.
    for (int w : {1, 7, 8, 9, 31, 33}) {
        const Image img = testimg::pattern_image(w, 5, 1);
        ASSERT_EQ(testimg::write_image("r.xbm", kFt, img, ""), QIM_OK);
        Image back;
        ASSERT_EQ(testimg::read_image("r.xbm", kFt, "", &back), QIM_OK) << w;
        EXPECT_EQ(testimg::compare_pixels(img, back), "") << w;
    }
    // The format has one bit a pixel; deeper pictures are refused rather than reduced.
    EXPECT_EQ(testimg::write_image("r.xbm", kFt, testimg::pattern_image(4, 4, 8), ""), QIM_NOT_SUPPORTED);
    EXPECT_EQ(testimg::write_image("r.xbm", kFt, testimg::pattern_image(4, 4, 24), ""), QIM_NOT_SUPPORTED);
}

TEST_F(Xbm, ShortWritesAreWriteFailed) {
    const Image img = testimg::pattern_image(600, 600, 1);  // more than one buffer of text
    ASSERT_EQ(testimg::write_image("s.xbm", kFt, img, ""), QIM_OK);
    const size_t full = memfs::get("s.xbm")->size();
    ASSERT_GT(full, 65536u);
    // Failures at the first byte, inside the first 65536 bytes, right at that border, and on the
    // very last byte, which only the final write can notice.
    for (size_t budget : {size_t(0), size_t(10), size_t(65535), size_t(65536), full - 1}) {
        memfs::set_write_budget(budget);
        EXPECT_EQ(testimg::write_image("s.xbm", kFt, img, ""), QIM_WRITE_FAILED) << budget;
        // Has to run on every pass, as TearDown leaves the budget alone; the check above is
        // therefore an EXPECT, which does not leave the loop.
        memfs::set_write_budget(SIZE_MAX);
    }
}

}  // namespace
