// PNG codec: every written depth read back, each colour type and bit depth
// of hand-built files (2-bit samples, 16-bit samples, alpha and tRNS over
// white), damaged and hostile files, the compression level, short writes.
#include "images.h"
#include "memfs.h"
#include "parallel.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <string>
#include <vector>

namespace {

using testimg::Image;
using Bytes = std::vector<uint8_t>;

constexpr int kFt = QIM_FT_PNG;
// Statuses of the PNG codec itself, apart from the shared QIM_ ones. Their qim_err texts are
// pinned too, one in the compression level test and one in the damaged file test.
constexpr QimStatus kCorrupt = 2000, kBadLevel = 2001;

// ---- a small PNG builder ------------------------------------------------------

void put_be32(Bytes &b, uint32_t v) {
    // Most significant byte first, as PNG stores its integers: 0x01020304 goes out as 01 02 03 04.
    // The shift has to be signed, since the loop ends when it drops below 0.
    for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(v >> s));
}

// Appends one chunk: length, type, data, CRC. The length counts the data alone, while the CRC
// covers type and data, which is why those two are first joined in one buffer. The type must have
// at least four characters, because exactly four are copied.
void chunk(Bytes &png, const char *type, const Bytes &data) {
    put_be32(png, uint32_t(data.size()));
    Bytes body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    png.insert(png.end(), body.begin(), body.end());
    put_be32(png, uint32_t(crc32(0, body.data(), uInt(body.size()))));
}

// Describes a file to build, not necessarily a valid one. Nothing checks the rows against width,
// height, bits or colour type, so the tests can claim a huge size and supply three bytes. Samples
// narrower than 8 bits must already be packed into bytes.
struct PngLayout {
    uint32_t width, height;
    int bits, colour_type;
    std::vector<Bytes> rows;          // each row's samples, without the filter byte
    Bytes plte = {}, trns = {};       // chunk bodies, empty for none
    bool interlaced = false;          // rows: the passes' rows in order
};

// Turns a layout into a complete file in memory: signature, IHDR, optional PLTE and tRNS, one IDAT
// and IEND. All CRCs are right, so a reader that refuses the result does so for what the fields
// say and not for a broken chunk.
Bytes build_png(const PngLayout &s) {
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes ihdr;
    put_be32(ihdr, s.width);
    put_be32(ihdr, s.height);
    // After depth and colour type come the compression method, the filter method and the interlace
    // flag. The first two have 0 as their defined value, and an interlace flag of 1 means Adam7.
    ihdr.insert(ihdr.end(), {uint8_t(s.bits), uint8_t(s.colour_type), 0, 0, uint8_t(s.interlaced)});
    chunk(png, "IHDR", ihdr);
    // The order matters: PNG wants the palette before tRNS, and both before the first IDAT.
    if (!s.plte.empty()) chunk(png, "PLTE", s.plte);
    if (!s.trns.empty()) chunk(png, "tRNS", s.trns);
    Bytes raw;
    for (const Bytes &row : s.rows) {
        // Each row, and in an interlaced file each row of each pass, starts with its own filter
        // byte. Leaving it out would make the reader take the first sample for a filter type.
        raw.push_back(0);  // filter: none
        raw.insert(raw.end(), row.begin(), row.end());
    }
    // n goes into compress2 as the capacity of the buffer and comes out as the length used. The
    // resize below must follow, or the unused tail would end up in the IDAT chunk.
    uLongf n = compressBound(uLong(raw.size()));
    Bytes z(n);
    compress2(z.data(), &n, raw.data(), uLong(raw.size()), 9);
    z.resize(n);
    chunk(png, "IDAT", z);
    chunk(png, "IEND", {});
    return png;
}

// The colour a pixel shows, 0xRRGGBB, whatever the depth.
uint32_t colour(const Image &img, int x, int y) {
    // At 24 bits the pixel is the colour itself; at lower depths it is an index into the image's
    // palette. Comparing colours lets a test ignore which index the reader picked for a grey.
    const uint32_t v = img.pixel(x, y);
    if (img.depth() == 24) return v;
    const PaletteEntry &e = img.pal[v];
    return uint32_t(e.r) << 16 | uint32_t(e.g) << 8 | e.b;
}

// Repeats one level in all three channels, so 119 gives 0x777777. The level must lie in 0..255, or
// its bits would run into the next channel.
uint32_t grey(unsigned g) { return g << 16 | g << 8 | g; }

class Png : public ::testing::Test {
protected:
    void SetUp() override { memfs::install(); }
    void TearDown() override { memfs::install_host(); }
};

TEST_F(Png, EveryWrittenDepthReadsBackAsItWas) {
    const struct { int width, height, depth; const char *opt; int bits, colour_type; } cases[] = {
        {1, 1, 1, "", 1, 3},          {13, 7, 1, "", 1, 3},        {9, 5, 4, "", 4, 3},
        {31, 3, 8, "", 8, 3},         {17, 9, 24, "", 8, 2},       {300, 200, 24, "level=0", 8, 2},
        {301, 41, 8, "level=9", 8, 3}, {1000, 300, 24, "level=1", 8, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + "x" + std::to_string(c.depth) + " " +
                     c.opt);
        const Image img = testimg::pattern_image(c.width, c.height, c.depth, uint32_t(c.width * 3 + c.depth));
        ASSERT_EQ(testimg::write_image("a.png", kFt, img, c.opt), QIM_OK);
        const Bytes &file = *memfs::get("a.png");
        // The signature takes 8 bytes and the IHDR chunk 25 (length 4, type 4, data 13, CRC 4), 33
        // together. The depth follows width and height, at 8 + 4 + 4 + 8 = 24, so this check also
        // guards the two indexed reads below.
        ASSERT_GT(file.size(), 33u);
        EXPECT_EQ(file[24], c.bits);  // IHDR: bit depth, colour type
        EXPECT_EQ(file[25], c.colour_type);
        Image back;
        ASSERT_EQ(testimg::read_image("a.png", kFt, "", &back), QIM_OK);
        // The depth has to survive as well: a 1-bit or 4-bit picture must not come back widened to
        // 8 bits.
        ASSERT_EQ(back.depth(), c.depth);
        EXPECT_EQ(testimg::compare_pixels(back, img), "");
        // Palette pictures must also keep their colours, entry by entry: 2, 16 or 256 of them.
        // Looking at both red and blue catches a reader or writer that swaps the two.
        if (c.depth <= 8)
            for (int i = 0; i < 1 << c.depth; ++i) {
                EXPECT_EQ(back.pal[i].r, img.pal[i].r) << i;
                EXPECT_EQ(back.pal[i].b, img.pal[i].b) << i;
            }
    }
}

// A smooth picture, which compresses.
Image gradient(int w, int h) {
    // Red grows with x and green with y, while blue stays at 90. Dividing by w and h keeps each
    // channel below 255, so none spills into its neighbour: at w = 200 the last column has 199 *
    // 255 / 200 = 253.
    Image img = testimg::make_image(w, h, 24);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) img.set_pixel(x, y, uint32_t(x * 255 / w) << 16 | uint32_t(y * 255 / h) << 8 | 90);
    return img;
}

TEST_F(Png, CompressionLevelChangesTheSizeNotThePixels) {
    const Image img = gradient(200, 100);
    ASSERT_EQ(testimg::write_image("0.png", kFt, img, "level=0"), QIM_OK);
    // The option name is in capitals here and in small letters above, so the test also holds the
    // writer to accepting both.
    ASSERT_EQ(testimg::write_image("9.png", kFt, img, "LEVEL=9"), QIM_OK);
    // At level 0 the 200 x 100 picture keeps its 60000 bytes of samples, so the level 9 file must
    // come out at less than half of its stored twin.
    EXPECT_GT(memfs::get("0.png")->size(), 2 * memfs::get("9.png")->size());
    for (const char *name : {"0.png", "9.png"}) {
        Image back;
        ASSERT_EQ(testimg::read_image(name, kFt, "", &back), QIM_OK);
        EXPECT_EQ(testimg::compare_pixels(back, img), "") << name;
    }
    for (const char *opt : {"level=10", "level=-1"}) {
        EXPECT_EQ(testimg::write_image("bad.png", kFt, img, opt), kBadLevel) << opt;
        // The file exists by now but holds no byte: a bad level has to be refused before the
        // signature is written.
        EXPECT_TRUE(memfs::get("bad.png")->empty()) << opt;
    }
    EXPECT_STREQ(qim_err(kBadLevel), "compression level is not in 0..9");
}

// Forces the library's thread count for the life of the object, whatever
// the machine's cores and load.
struct Threads {
    // The override is global to the library, so it must not outlast the block that needs it. The
    // destructor sets 0 again, also when a failed ASSERT returns from the test early.
    explicit Threads(int n) { qim::set_worker_override(n); }
    ~Threads() { qim::set_worker_override(0); }
};

TEST_F(Png, EveryLevelWritesOneFileWhateverTheThreads) {
    // Pictures of several pieces of rows each, RGB (filtered) and palette.
    const struct { int width, height, depth; } pictures[] = {{400, 300, 24}, {1500, 300, 8}};
    for (const auto &p : pictures)
        for (int level = 0; level <= 9; ++level) {
            const std::string opt = "level=" + std::to_string(level);
            SCOPED_TRACE(std::to_string(p.depth) + " bits, " + opt);
            const Image img = testimg::pattern_image(p.width, p.height, p.depth, uint32_t(level + p.depth));
            Bytes one;
            {
                // The file made by one thread is the reference. The inner scope ends the override
                // before the file is read back, so the check of the pixels runs with the library's
                // own choice of threads.
                Threads use(1);
                ASSERT_EQ(testimg::write_image("t.png", kFt, img, opt.c_str()), QIM_OK);
                one = *memfs::get("t.png");
            }
            Image back;
            ASSERT_EQ(testimg::read_image("t.png", kFt, "", &back), QIM_OK);
            EXPECT_EQ(testimg::compare_pixels(back, img), "");
            for (int n : {2, 3, 8, 64}) {
                Threads use(n);
                ASSERT_EQ(testimg::write_image("t.png", kFt, img, opt.c_str()), QIM_OK);
                // Byte equality, not just equal pixels: how the rows are cut into pieces and
                // compressed must not depend on the number of workers, or the same picture would
                // give different files on different machines.
                EXPECT_TRUE(*memfs::get("t.png") == one) << n << " threads";
            }
        }
}

// Each colour type and bit depth the writer does not make, with alpha and
// tRNS composited over white.
TEST_F(Png, EachColourTypeAndBitDepthReadsToItsColours) {
    // Three entries: index 0 is 0x0A141E, 1 is 0xC86400 and 2 is 0x0000FF. The 2-bit case packs
    // the indices 0, 1, 2, 3 into 0x1B, so it also uses index 3, which the palette lacks and which
    // is expected to read as black.
    const Bytes plte = {10, 20, 30, 200, 100, 0, 0, 0, 255};
    const struct {
        const char *name;
        PngLayout layout;
        // Depth of the image read, which is not always the file's: 2-bit samples arrive at 4 bits,
        // 16-bit greys and greys with alpha at 8, and colour with 16-bit samples or alpha at 24.
        int depth;
        // Low-depth greys spread over 0..255, so a 2-bit 1 shows as 85 and a 4-bit 7 as 119. A
        // 16-bit sample keeps its high byte, yet tRNS compares all 16 bits: with 0xABCD
        // transparent, 0xAB00 stays grey 0xAB. An alpha of 128 lets 127 of the white through, so
        // blue becomes 0x7F7FFF.
        std::vector<uint32_t> colours;  // the top row, left to right
    } cases[] = {
        {"grey 1-bit", {10, 1, 1, 0, {{0xA5, 0x80}}}, 1,
         {grey(255), 0, grey(255), 0, 0, grey(255), 0, grey(255), grey(255), 0}},
        {"grey 2-bit", {5, 1, 2, 0, {{0x1B, 0x40}}}, 4, {0, grey(85), grey(170), grey(255), grey(85)}},
        {"grey 4-bit", {3, 1, 4, 0, {{0x0F, 0x70}}}, 4, {0, grey(255), grey(119)}},
        {"grey 8-bit, tRNS grey", {3, 1, 8, 0, {{7, 8, 7}}, {}, {0, 7}}, 8, {grey(255), grey(8), grey(255)}},
        {"grey 16-bit", {3, 1, 16, 0, {{0x12, 0x34, 0xAB, 0xCD, 0xFF, 0xFF}}}, 8, {grey(0x12), grey(0xAB), grey(255)}},
        {"grey 16-bit, tRNS grey", {3, 1, 16, 0, {{0x12, 0x34, 0xAB, 0xCD, 0xAB, 0x00}}, {}, {0xAB, 0xCD}}, 8,
         {grey(0x12), grey(255), grey(0xAB)}},
        {"grey and alpha", {3, 1, 8, 4, {{100, 0, 100, 255, 0, 128}}}, 8, {grey(255), grey(100), grey(127)}},
        {"grey and alpha 16-bit", {2, 1, 16, 4, {{100, 9, 255, 255, 0, 0, 128, 0}}}, 8, {grey(100), grey(127)}},
        {"RGB, tRNS colour", {2, 1, 8, 2, {{1, 2, 3, 4, 5, 6}}, {}, {0, 4, 0, 5, 0, 6}}, 24, {0x010203, 0xFFFFFF}},
        {"RGB 16-bit, tRNS colour", {3, 1, 16, 2, {{1, 0, 2, 0, 3, 0, 1, 0, 2, 0, 3, 1, 0xFF, 1, 0, 0, 0x80, 0}},
                                                   {}, {1, 0, 2, 0, 3, 0}},
         24, {0xFFFFFF, 0x010203, 0xFF0080}},
        {"RGB and alpha", {2, 1, 8, 6, {{255, 0, 0, 255, 0, 0, 255, 128}}}, 24, {0xFF0000, 0x7F7FFF}},
        {"RGB and alpha 16-bit", {1, 1, 16, 6, {{0, 0, 0, 0, 200, 0, 0, 0}}}, 24, {0xFFFFFF}},
        {"palette 2-bit, tRNS", {5, 1, 2, 3, {{0x1B, 0x00}}, plte, {255, 0}}, 4,
         {0x0A141E, 0xFFFFFF, 0x0000FF, 0, 0x0A141E}},
        {"palette 8-bit, tRNS half", {2, 1, 8, 3, {{2, 1}}, plte, {255, 255, 128}}, 8, {0x7F7FFF, 0xC86400}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        memfs::put("c.png", build_png(c.layout));
        Image img;
        ASSERT_EQ(testimg::read_image("c.png", kFt, "", &img), QIM_OK);
        ASSERT_EQ(img.depth(), c.depth);
        // The width comes from the layout and must equal the number of expected colours, which
        // keeps the index in the loop below within the vector.
        ASSERT_EQ(img.width(), int(c.colours.size()));
        for (int x = 0; x < img.width(); ++x) EXPECT_EQ(colour(img, x, 0), c.colours[size_t(x)]) << "pixel " << x;
    }
}

TEST_F(Png, InterlacedFilesReadWholeNotByBands) {
    // 3 x 2 grey: pass 1 holds pixel (0, 0), pass 4 pixel (2, 0), pass 6
    // pixel (1, 0) and pass 7 the second row; the other passes are empty.
    PngLayout layout = {3, 2, 8, 0, {{10}, {15}, {20}, {30, 40, 50}}};
    // Sets the interlace flag of IHDR. The rows above are in pass order, and an empty pass adds
    // none, not even a filter byte. The top row 10, 20, 15 is thus put together from passes 1, 6
    // and 4.
    layout.interlaced = true;
    memfs::put("i.png", build_png(layout));
    Image img;
    ASSERT_EQ(testimg::read_image("i.png", kFt, "", &img), QIM_OK);
    ASSERT_EQ(img.depth(), 8);
    const uint32_t want[2][3] = {{grey(10), grey(20), grey(15)}, {grey(30), grey(40), grey(50)}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(colour(img, x, y), want[y][x]) << x << "," << y;
    // The top row is not complete until pass 6 has been read, near the end of the data, so rows
    // cannot be handed on band by band. The plain file of the same size below shows that
    // interlacing alone makes the difference.
    EXPECT_EQ(qim_can_convert_rows(kFt, &img.ih, QIM_FT_PGM), QIM_NOT_SUPPORTED);
    memfs::put("p.png", build_png({3, 2, 8, 0, {{1, 2, 3}, {4, 5, 6}}}));
    ASSERT_EQ(testimg::read_image("p.png", kFt, "", &img), QIM_OK);
    EXPECT_EQ(qim_can_convert_rows(kFt, &img.ih, QIM_FT_PGM), QIM_OK);
}

TEST_F(Png, ADamagedFileFailsWithItsStatus) {
    const Image img = testimg::pattern_image(40, 30, 24, 9);
    ASSERT_EQ(testimg::write_image("good.png", kFt, img, "level=0"), QIM_OK);
    const Bytes good = *memfs::get("good.png");
    Bytes bad_crc = good;
    // Counted from the end there are 12 bytes of IEND and 4 of the IDAT CRC, so 20 back lies in
    // the last four data bytes. The header stays intact, and the fault shows up while the data is
    // read.
    bad_crc[good.size() - 20] ^= 0x55;  // inside the IDAT chunk's data
    Bytes magic = good;
    magic[1] = 'Q';
    const PngLayout huge = {0x7FFFFFFF, 0x7FFFFFFF, 8, 2, {{1, 2, 3}}};
    // The row length of 5600000000 bytes does not fit in 32 bits and would wrap to 1305032704
    // there, a size that looks possible. The status must come from the header, before any row is
    // read.
    const PngLayout wide_rows = {700000000, 1, 16, 6, {{1, 2, 3}}};  // 5.6 GB a row of samples
    const PngLayout bad_depth = {1, 1, 4, 2, {{1}}};                  // RGB of 4 bits
    const PngLayout no_palette = {1, 1, 8, 3, {{0}}};
    const PngLayout zero = {0, 1, 8, 0, {{}}};
    // A case fails in one of two places. If header_rc is not QIM_OK, that status is checked and
    // data_rc is ignored; otherwise the header must pass and the whole read end in data_rc. A file
    // that stops too soon gives QIM_READ_FAILED, and one whose bytes contradict themselves gives
    // kCorrupt.
    const struct { const char *name; Bytes file; QimStatus header_rc, data_rc; } cases[] = {
        {"not PNG", magic, QIM_BAD_MAGIC, QIM_OK},
        {"empty", {}, QIM_BAD_MAGIC, QIM_OK},
        {"signature only", Bytes(good.begin(), good.begin() + 8), QIM_READ_FAILED, QIM_OK},
        {"ends in IHDR", Bytes(good.begin(), good.begin() + 20), QIM_READ_FAILED, QIM_OK},
        {"too large", build_png(huge), QIM_BAD_SIZE, QIM_OK},
        {"rows too long", build_png(wide_rows), QIM_BAD_SIZE, QIM_OK},
        {"RGB of 4 bits", build_png(bad_depth), kCorrupt, QIM_OK},
        {"palette without PLTE", build_png(no_palette), kCorrupt, QIM_OK},
        {"zero width", build_png(zero), kCorrupt, QIM_OK},
        {"bad IDAT CRC", bad_crc, QIM_OK, kCorrupt},
        {"ends in IDAT", Bytes(good.begin(), good.begin() + long(good.size() / 2)), QIM_OK, QIM_READ_FAILED},
        {"no IEND", Bytes(good.begin(), good.end() - 12), QIM_OK, QIM_READ_FAILED},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        memfs::put("d.png", c.file);
        Image back;
        const QimStatus rc = testimg::read_image("d.png", kFt, "", &back);
        if (c.header_rc != QIM_OK) {
            // Calls the header reader directly, which shows that the refusal comes from that step
            // and not from a later one of read_image.
            ImageHeader ih{};
            const int fd = qim_io_open("d.png", QIM_MODE_READ);
            EXPECT_EQ(qim_read_header("d.png", fd, kFt, &ih, ""), c.header_rc);
            qim_io_close(fd);
        } else {
            EXPECT_EQ(rc, c.data_rc);
        }
    }
    EXPECT_STREQ(qim_err(kCorrupt), "corrupt PNG data");
}

TEST_F(Png, AFileThatEndsEarlyKeepsTheRowsRead) {
    // Stored without compression, so that half the file holds about half
    // the rows.
    const Image img = testimg::pattern_image(100, 400, 24, 4);
    ASSERT_EQ(testimg::write_image("a.png", kFt, img, "level=0"), QIM_OK);
    const Bytes whole = *memfs::get("a.png");
    memfs::put("cut.png", Bytes(whole.begin(), whole.begin() + long(whole.size() / 2)));
    Image back;
    // The read fails, yet the image is still examined below: rows decoded before the end of the
    // file must be in the buffer.
    ASSERT_EQ(testimg::read_image("cut.png", kFt, "", &back), QIM_READ_FAILED);
    int rows_read = 0;
    // Counts the rows from the top that match in full and stops at the first that differs. A row
    // takes 301 bytes with its filter byte, so half of the file holds just under 200. The lower
    // bound of 120 leaves room for about 80 rows, or 24 KB, still held in buffers.
    while (rows_read < 400) {
        bool same = true;
        for (int x = 0; x < 100; ++x) same = same && back.pixel(x, rows_read) == img.pixel(x, rows_read);
        if (!same) break;
        ++rows_read;
    }
    // The top rows, as far as the file went (less what libpng and zlib had
    // taken in but not yet given out).
    EXPECT_GE(rows_read, 120);
    EXPECT_LT(rows_read, 200);
}

TEST_F(Png, RowsHoldZeroBitsPastTheirLastPixel) {
    // A file's bits past the last pixel are 1, and so are those of the
    // buffer read into: the rows read have 0 there.
    // The second byte of each row, as the file has it and as it is read.
    const struct { const char *name; PngLayout layout; int depth; uint8_t want[2]; } cases[] = {
        {"grey, 1 bit", {13, 2, 1, 0, {{0xAA, 0xFF}, {0x55, 0xE7}}}, 1, {0xF8, 0xE0}},
        {"grey, 4 bits", {3, 2, 4, 0, {{0x12, 0x3F}, {0x45, 0x6F}}}, 4, {0x30, 0x60}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        memfs::put("b.png", build_png(c.layout));
        const int fd = qim_io_open("b.png", QIM_MODE_READ);
        ImageHeader ih{};
        ASSERT_EQ(qim_read_header("b.png", fd, kFt, &ih, ""), QIM_OK);
        ASSERT_EQ(ih.depth, c.depth);
        // Rows are padded to a multiple of 4 bytes. Both cases need two bytes for their pixels, 13
        // bits and 12 bits, and get a stride of 4.
        const size_t stride = size_t(ih.width * ih.depth + 31) / 32 * 4;
        // Filled with ones so that a stale bit shows. With 13 pixels of 1 bit, the second byte has
        // five bits in use, so 0xFF must read as 0xF8 and 0xE7 as 0xE0.
        Bytes whole(stride * 2, 0xFF);
        EXPECT_EQ(qim_read_data(fd, kFt, &ih, whole.data()), QIM_OK);
        qim_io_close(fd);
        // The file's first row is the buffer's last.
        EXPECT_EQ(whole[stride + 1], c.want[0]);
        EXPECT_EQ(whole[1], c.want[1]);
    }
}

TEST_F(Png, ShortWritesFail) {
    const Image img = testimg::pattern_image(300, 200, 24, 2);
    // The writes run out at three points: at the very first byte, inside the 33 bytes of signature
    // and IHDR, and within the image data, which is 180000 bytes of samples at level 0.
    for (const size_t budget : {size_t(0), size_t(30), size_t(70000)}) {
        SCOPED_TRACE(budget);
        memfs::set_write_budget(budget);
        EXPECT_EQ(testimg::write_image("w.png", kFt, img, "level=0"), QIM_WRITE_FAILED);
        // Lifts the limit again for whatever is written next. The check above is an EXPECT, which
        // does not return, so this line is reached after a failure too.
        memfs::set_write_budget(SIZE_MAX);
    }
}

TEST_F(Png, PaletteDepthsNeedAPalette) {
    const Image img = testimg::pattern_image(4, 4, 8);
    const int fd = qim_io_create("p.png", QIM_MODE_WRITE);
    // An 8-bit picture with a null palette must be refused up front: the file created above has to
    // stay empty.
    EXPECT_EQ(qim_write("p.png", fd, kFt, &img.ih, nullptr, img.data.data(), ""), QIM_BAD_ARGUMENT);
    qim_io_close(fd);
    EXPECT_TRUE(memfs::get("p.png")->empty());
}

}  // namespace
