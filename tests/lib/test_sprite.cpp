// Sprite reader and writer: sprite areas built word by word, the sprite chain,
// screen modes, palettes and their widening, names, round trips and hostile
// areas.
#include "images.h"
#include "memfs.h"
#include "vlqim.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Lowest byte first, the order in which get32 reads a word back.
void le32(Bytes &b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
// Does no bounds check: at + 3 must lie inside b, so tests check the file size first.
uint32_t get32(const Bytes &b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// The defaults describe one row of one word with all 32 bits in use, which is four pixels in the
// 8-bit mode 28. Nothing ties rows to the size fields, so a test can make the two disagree. A
// next_override of all ones means the true size is written.
struct Sprite {
    uint32_t words_m1 = 0, height_m1 = 0, first_bit = 0, last_bit = 31, mode = 28;
    std::vector<PaletteEntry> palette;  // stored as first and flash colour
    Bytes rows;                         // (words_m1 + 1) * 4 bytes a row
    uint32_t next_override = 0xFFFFFFFF;
};

// Builds a 12-byte area header, then for each sprite a 44-byte header, 8 bytes for each palette
// entry and the rows. Offsets in the area header count from four bytes before the file, hence 16
// for a first sprite at byte 12. Offsets inside a sprite count from its own start.
Bytes area(const std::vector<Sprite> &sprites, uint32_t count_override = 0xFFFFFFFF) {
    Bytes f;
    le32(f, count_override != 0xFFFFFFFF ? count_override : uint32_t(sprites.size()));
    le32(f, 16);
    le32(f, 0);  // first free, patched below
    for (const Sprite &s : sprites) {
        const uint32_t pixel_off = 44 + 8 * uint32_t(s.palette.size());
        const uint32_t size = pixel_off + uint32_t(s.rows.size());
        // The distance to the next sprite is the size of this one, so a false value here breaks
        // the chain without touching the pixels.
        le32(f, s.next_override != 0xFFFFFFFF ? s.next_override : size);
        for (int i = 0; i < 12; ++i) f.push_back(i < 3 ? uint8_t('a' + i) : 0);
        le32(f, s.words_m1), le32(f, s.height_m1), le32(f, s.first_bit), le32(f, s.last_bit);
        // The image and mask offsets are equal, which in this format means that there is no mask.
        // The palette fills the gap between the header and this offset, so its length follows from
        // the offset alone.
        le32(f, pixel_off), le32(f, pixel_off), le32(f, s.mode);
        for (const PaletteEntry &p : s.palette)
            for (int k = 0; k < 2; ++k) f.push_back(0), f.push_back(p.r), f.push_back(p.g), f.push_back(p.b);
        f.insert(f.end(), s.rows.begin(), s.rows.end());
    }
    // The extra 4 is the same shift as in the 16 above. One 4 x 1 sprite without a palette makes a
    // file of 12 + 44 + 4 = 60 bytes and an offset of 64.
    const uint32_t free_off = uint32_t(f.size()) + 4;
    for (int i = 0; i < 4; ++i) f[8 + size_t(i)] = uint8_t(free_off >> (8 * i));
    return f;
}

// An 8-bit sprite `w` bytes wide (w a multiple of 4), pixel value = fill.
Sprite sprite8(int w, int h, uint8_t fill) {
    Sprite s;
    // The width is held as words less one, so w = 12 gives 2. last_bit keeps its default of 31, so
    // every byte of the row is a pixel.
    s.words_m1 = uint32_t(w / 4 - 1);
    s.height_m1 = uint32_t(h - 1);
    s.mode = 28;
    s.rows.assign(size_t(w * h), fill);
    return s;
}

// Each test runs on the in-memory file system and the host's is put back afterwards, so no test
// leaves files for the next.
class SpriteTest : public ::testing::Test {
protected:
    void SetUp() override { memfs::install(); }
    void TearDown() override { memfs::install_host(); }

    // Each call replaces t.spr, so a test can change its sprite and read again.
    QimStatus read(const Bytes &file, testimg::Image *img, const char *opt = "") {
        memfs::put("t.spr", file);
        return testimg::read_image("t.spr", QIM_FT_SPRITE, opt, img);
    }
    // A wrong status is recorded but does not stop the test, and a missing file comes back as
    // empty bytes. Callers check the size before they index the result.
    Bytes write(const testimg::Image &img, const std::string &name = "w.spr", QimStatus expect = QIM_OK) {
        EXPECT_EQ(testimg::write_image(name, QIM_FT_SPRITE, img, ""), expect);
        const Bytes *f = memfs::get(name);
        return f ? *f : Bytes{};
    }
};

TEST_F(SpriteTest, IndexPicksASpriteFromTheChain) {
    // Width, height and fill differ from sprite to sprite, so a wrong step along the chain shows
    // up in more than one check.
    const Bytes f = area({sprite8(4, 1, 1), sprite8(8, 2, 2), sprite8(12, 3, 3)});
    const struct {
        const char *opt;
        QimStatus rc;
        int width, value;
    } cases[] = {
        {"", QIM_OK, 4, 1},        {"index=0", QIM_OK, 4, 1}, {"index=1", QIM_OK, 8, 2},
        {"index=2", QIM_OK, 12, 3}, {"index=3", 1402, 0, 0},   {"index=-1", QIM_OK, 4, 1},
        {"index=2000000000", 1402, 0, 0},
    };
    for (const auto &c : cases) {
        testimg::Image img;
        ASSERT_EQ(read(f, &img, c.opt), c.rc) << c.opt;
        if (c.rc != QIM_OK) continue;
        EXPECT_EQ(img.width(), c.width) << c.opt;
        EXPECT_EQ(img.height(), c.width / 4) << c.opt;
        EXPECT_EQ(img.depth(), 8);
        EXPECT_EQ(img.pixel(c.width - 1, 0), uint32_t(c.value)) << c.opt;
    }
}

// The chain offsets and the count come from the file, so neither may decide how long the reader
// runs or where it looks. With a next offset of zero and an index of 2000000000, the answer must
// still be 1402.
TEST_F(SpriteTest, BrokenChainsEndWith1402) {
    Sprite loop = sprite8(4, 1, 1);
    loop.next_override = 0;  // points at itself
    Sprite away = sprite8(4, 1, 1);
    away.next_override = 0x7FFFFFF0;  // beyond the file
    const struct {
        const char *what;
        Bytes file;
        const char *opt;
    } cases[] = {
        {"loop", area({loop, sprite8(4, 1, 2)}, 0xFFFFFFFF), "index=1"},
        {"loop, huge count and index", area({loop}, 0x7FFFFFFF), "index=2000000000"},
        {"next offset past the end", area({away, sprite8(4, 1, 2)}), "index=1"},
        {"empty area", area({}, 0), ""},
    };
    for (const auto &c : cases) {
        testimg::Image img;
        EXPECT_EQ(read(c.file, &img, c.opt), 1402) << c.what;
    }
}

// Modes 1, 8 and 26 have two bits a pixel. Images here have no such depth, so they are expected as
// depth 4, yet the width still follows the stored bits: 32 / 2 = 16 pixels.
TEST_F(SpriteTest, ModesAndBitsPerPixel) {
    // one word a row: 32 / bits pixels
    const struct {
        uint32_t mode;
        QimStatus rc;
        int depth, width;
    } cases[] = {
        {0, QIM_OK, 1, 32},  {23, QIM_OK, 1, 32}, {1, QIM_OK, 4, 16},  {8, QIM_OK, 4, 16}, {26, QIM_OK, 4, 16},
        {12, QIM_OK, 4, 8},  {27, QIM_OK, 4, 8},  {10, QIM_OK, 8, 4},  {28, QIM_OK, 8, 4}, {3, 1401, 0, 0},
        {7, 1401, 0, 0},     {22, 1401, 0, 0},    {29, 1401, 0, 0},    {0x80000000u, 1401, 0, 0},
    };
    for (const auto &c : cases) {
        Sprite s;
        s.mode = c.mode;
        s.rows.assign(4, 0);
        testimg::Image img;
        ASSERT_EQ(read(area({s}), &img), c.rc) << c.mode;
        if (c.rc != QIM_OK) continue;
        EXPECT_EQ(img.depth(), c.depth) << c.mode;
        EXPECT_EQ(img.width(), c.width) << c.mode;
    }
}

TEST_F(SpriteTest, PixelOrderWithinBytes) {
    // 1 bit: leftmost pixel in bit 0
    Sprite s1;
    // A last bit of 9 in a single word gives ten pixels. 0x05 sets pixels 0 and 2, and bit 1 of
    // the second byte is pixel 8 + 1 = 9.
    s1.mode = 23, s1.last_bit = 9, s1.rows = {0x05, 0x02, 0, 0};
    testimg::Image img;
    ASSERT_EQ(read(area({s1}), &img), QIM_OK);
    ASSERT_EQ(img.width(), 10);
    const unsigned bits[10] = {1, 0, 1, 0, 0, 0, 0, 0, 0, 1};
    for (int x = 0; x < 10; ++x) EXPECT_EQ(img.pixel(x, 0), bits[x]) << x;
    EXPECT_EQ(img.pal[0].r, 255);  // default: white, black
    EXPECT_EQ(img.pal[1].r, 0);

    // 2 bits, mode 8: pixels 0..3 widened to depth 4
    Sprite s2;
    // The lowest pair of bits is the leftmost pixel: 0xE4 is 11 10 01 00 in binary and so reads 0,
    // 1, 2, 3. Bits 0 to 15 make eight pixels.
    s2.mode = 8, s2.last_bit = 15, s2.rows = {0xE4, 0x1B, 0, 0};  // 0,1,2,3 then 3,2,1,0
    ASSERT_EQ(read(area({s2}), &img), QIM_OK);
    EXPECT_EQ(img.depth(), 4);
    ASSERT_EQ(img.width(), 8);
    const unsigned two[8] = {0, 1, 2, 3, 3, 2, 1, 0};
    for (int x = 0; x < 8; ++x) EXPECT_EQ(img.pixel(x, 0), two[x]) << x;
    EXPECT_EQ(img.pal[1].r, 170);
    EXPECT_EQ(img.pal[2].g, 85);

    // 4 bits, mode 12, no palette: the 16 default colours
    Sprite s4;
    // The low half of a byte comes first, so 0x21 is pixel 1 followed by pixel 2.
    s4.mode = 12, s4.rows = {0x21, 0xF3, 0, 0};
    ASSERT_EQ(read(area({s4}), &img), QIM_OK);
    EXPECT_EQ(img.pixel(0, 0), 1u);
    EXPECT_EQ(img.pixel(1, 0), 2u);
    EXPECT_EQ(img.pixel(2, 0), 3u);
    EXPECT_EQ(img.pixel(3, 0), 15u);
    const PaletteEntry def4[16] = {{255, 255, 255}, {219, 219, 219}, {182, 182, 182}, {146, 146, 146},
                                   {109, 109, 109}, {73, 73, 73},    {36, 36, 36},    {0, 0, 0},
                                   {0, 0, 255},     {255, 255, 0},   {0, 255, 0},     {255, 0, 0},
                                   {255, 216, 216}, {64, 128, 64},   {255, 156, 0},   {0, 185, 255}};
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(img.pal[i].r, def4[i].r) << i;
        EXPECT_EQ(img.pal[i].g, def4[i].g) << i;
        EXPECT_EQ(img.pal[i].b, def4[i].b) << i;
    }
}

TEST_F(SpriteTest, FirstBitUsed) {
    // two words a row, first bit 8: each row starts one byte in
    Sprite s = sprite8(8, 2, 0);
    // Two words less the 8 skipped bits leave 56 bits, or seven pixels. The skip applies to each
    // row: row 0 starts at byte 1 and row 1 at byte 8 + 1 = 9.
    s.first_bit = 8;
    s.last_bit = 31;
    for (int i = 0; i < 16; ++i) s.rows[size_t(i)] = uint8_t(i);
    testimg::Image img;
    ASSERT_EQ(read(area({s}), &img), QIM_OK);
    ASSERT_EQ(img.width(), 7);
    for (int x = 0; x < 7; ++x) {
        EXPECT_EQ(img.pixel(x, 0), uint32_t(1 + x));
        EXPECT_EQ(img.pixel(x, 1), uint32_t(9 + x));
    }
    // Four bits is half of an 8-bit pixel, so the row would start inside one; that has its own
    // status, 1400.
    s.first_bit = 4;
    EXPECT_EQ(read(area({s}), &img), 1400);
}

// Each sprite breaks one limit and the rest of its header stays plausible, so the status has to
// come from the size check and not from missing pixel data.
TEST_F(SpriteTest, SizesOutsideTheRowOrRangeAreRefused) {
    Sprite wide_last = sprite8(4, 1, 0);
    wide_last.last_bit = 63;  // one word a row, but the width asks for two
    Sprite negative = sprite8(4, 1, 0);
    // The used bits run from 24 to 7 of the same word: 8 - 24 = -16 bits, or minus two pixels.
    negative.first_bit = 24, negative.last_bit = 7;  // width below 1
    Sprite tall = sprite8(4, 1, 0);
    tall.height_m1 = 10000;
    Sprite huge = sprite8(4, 1, 0);
    // The stored value is the height less one, so adding one in 32 bits wraps to 0.
    huge.height_m1 = 0xFFFFFFFF;
    Sprite widest = sprite8(4, 1, 0);
    widest.words_m1 = 2500;  // 10004 pixels
    for (const Sprite &s : {wide_last, negative, tall, huge, widest}) {
        testimg::Image img;
        EXPECT_EQ(read(area({s}), &img), QIM_BAD_SIZE) << s.words_m1 << " " << s.height_m1 << " " << s.last_bit;
    }
}

TEST_F(SpriteTest, EightBitPalettes) {
    std::vector<PaletteEntry> p64, p16, p20;
    // Green and blue are stored with their top bits set, so the checks below can tell bits that
    // are replaced from bits that are merely added.
    for (int i = 0; i < 64; ++i) p64.push_back({uint8_t(i * 4), uint8_t(0xC0 | i), uint8_t(0x80 | i)});
    for (int i = 0; i < 16; ++i) p16.push_back({uint8_t(0xF0 | i), uint8_t(0xC0 | i), uint8_t(0x80 | i)});
    p20.assign(20, PaletteEntry{1, 2, 3});

    Sprite s = sprite8(4, 1, 0);
    s.palette = p64;
    testimg::Image img;
    ASSERT_EQ(read(area({s}), &img), QIM_OK);
    for (int m = 0; m < 4; ++m)
        for (int i = 0; i < 64; ++i) {
            // The top two bits of the pixel byte, m, replace bit 7 of green (m bit 0) and bit 7 of
            // blue (m bit 1); red stays. For m = 2, green becomes 0x40 | i and blue 0x80 | i.
            const PaletteEntry e = img.pal[64 * m + i];
            EXPECT_EQ(e.r, uint8_t(i * 4)) << m << " " << i;
            EXPECT_EQ(e.g, uint8_t((0x40 | i) | (m & 1) << 7)) << m << " " << i;
            EXPECT_EQ(e.b, uint8_t(i | (m & 2) << 6)) << m << " " << i;
        }

    // The 16 stored entries stay exactly as stored; only the entries derived
    // from them get the bits of the pixel byte's high nibble.
    s.palette = p16;
    s.palette[0] = {0xFF, 0xFF, 0xFF};
    // Red has bit 7 clear here, so entry 17 must show it being set: 0x1F becomes 0x9F, while 0xC1
    // and 0x81 both drop to 0x01.
    s.palette[1] = {0x1F, 0xC1, 0x81};
    ASSERT_EQ(read(area({s}), &img), QIM_OK);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(img.pal[i].r, s.palette[size_t(i)].r) << i;
        EXPECT_EQ(img.pal[i].g, s.palette[size_t(i)].g) << i;
        EXPECT_EQ(img.pal[i].b, s.palette[size_t(i)].b) << i;
    }
    EXPECT_EQ(img.pal[16].r, 0xFF);  // k = 1: red bit 7 set, green 7-6 and blue 7 cleared
    EXPECT_EQ(img.pal[16].g, 0x3F);
    EXPECT_EQ(img.pal[16].b, 0x7F);
    EXPECT_EQ(img.pal[17].r, 0x9F);
    EXPECT_EQ(img.pal[17].g, 0x01);
    EXPECT_EQ(img.pal[17].b, 0x01);
    s.palette = p16;
    ASSERT_EQ(read(area({s}), &img), QIM_OK);
    for (int k = 1; k < 16; ++k)
        for (int i = 0; i < 16; ++i) {
            // Bit 0 of k goes to red bit 7, bits 1 and 2 to green bits 6 and 7, bit 3 to blue bit
            // 7. For k = 10 that gives red 0x70 | i, green 0x40 | i and blue 0x80 | i. k = 0 is
            // left out because those entries stay as stored.
            const PaletteEntry e = img.pal[16 * k + i];
            EXPECT_EQ(e.r, uint8_t(0x70 | i | (k & 1) << 7)) << k << " " << i;
            EXPECT_EQ(e.g, uint8_t(i | (k & 6) << 5)) << k << " " << i;
            EXPECT_EQ(e.b, uint8_t(i | (k & 8) << 4)) << k << " " << i;
        }

    // Twenty entries is neither of the two lengths widened above, and it is refused rather than
    // cut to 16.
    s.palette = p20;
    EXPECT_EQ(read(area({s}), &img), 1403);

    // no palette: the 16 base colours widened
    s.palette.clear();
    ASSERT_EQ(read(area({s}), &img), QIM_OK);
    EXPECT_EQ(img.pal[0].r, 0);
    // Components move in steps of 0x10, so the brightest is 0xF0 and not 0xFF.
    EXPECT_EQ(img.pal[0xFF].r, 0xF0);
    EXPECT_EQ(img.pal[0xFF].g, 0xF0);
    EXPECT_EQ(img.pal[0xFF].b, 0xF0);
    EXPECT_EQ(img.pal[0x05].r, 0x50);
    EXPECT_EQ(img.pal[0x05].g, 0x10);
    EXPECT_EQ(img.pal[0x05].b, 0x10);
}

TEST_F(SpriteTest, StoredPaletteNeverPassesTheCallersArray) {
    // a 4-bit sprite whose pixel offset leaves room for 300 palette entries
    Sprite s;
    s.mode = 12;
    for (int i = 0; i < 300; ++i) s.palette.push_back({uint8_t(i), 7, 9});
    s.rows.assign(4, 0);
    memfs::put("p.spr", area({s}));
    const int fd = qim_io_open("p.spr", QIM_MODE_READ);
    ImageHeader ih{};
    // One entry longer than the largest palette and filled with marker colours, so that a write
    // past the allowed entries can be seen. The header is read first, because the palette call
    // takes its depth from ih.
    PaletteEntry pal[257];
    for (auto &e : pal) e = {0xAA, 0xBB, 0xCC};
    ASSERT_EQ(qim_read_header("p.spr", fd, QIM_FT_SPRITE, &ih, ""), QIM_OK);
    ASSERT_EQ(qim_read_palette(fd, QIM_FT_SPRITE, &ih, pal), QIM_OK);
    qim_io_close(fd);
    EXPECT_EQ(pal[15].r, 15);
    EXPECT_EQ(pal[15].g, 7);
    EXPECT_EQ(pal[16].r, 0xAA);  // only 2^4 entries taken
    EXPECT_EQ(pal[256].r, 0xAA);
}

TEST_F(SpriteTest, TruncatedAreasFail) {
    Sprite s = sprite8(8, 3, 5);
    s.palette.assign(16, PaletteEntry{1, 2, 3});
    const Bytes full = area({s});
    testimg::Image img;
    // The whole file must read first; otherwise the failures below would not show that the cut
    // caused them. The prefixes end in every part of the file: area header, sprite header, palette
    // and rows.
    ASSERT_EQ(read(full, &img), QIM_OK);
    for (size_t n = 0; n < full.size(); ++n)
        EXPECT_NE(read(Bytes(full.begin(), full.begin() + long(n)), &img), QIM_OK) << n;
}

// ---- writer -------------------------------------------------------------------

TEST_F(SpriteTest, WrittenHeaderOfA1BitPicture) {
    testimg::Image img = testimg::make_image(10, 2, 1);
    img.pal[0] = {0x12, 0x34, 0x56}, img.pal[1] = {0xFF, 0x0F, 0x80};
    img.set_pixel(0, 0, 1), img.set_pixel(9, 1, 1);
    const Bytes f = write(img);
    // Area header, sprite header, two palette entries of 8 bytes and two rows padded to one word
    // each.
    ASSERT_EQ(f.size(), 12u + 44 + 16 + 8);
    EXPECT_EQ(get32(f, 0), 1u);
    EXPECT_EQ(get32(f, 4), 16u);
    // The file is 80 bytes long and the offset counts from four bytes before it, hence 84.
    EXPECT_EQ(get32(f, 8), 60u + 16 + 8);
    EXPECT_EQ(get32(f, 12), 44u + 16 + 8);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(&f[16]), 1), "w");
    EXPECT_EQ(get32(f, 28), 0u);  // width in words - 1
    EXPECT_EQ(get32(f, 32), 1u);  // height - 1
    EXPECT_EQ(get32(f, 36), 0u);
    // Ten pixels of one bit end at bit 9 of the only word.
    EXPECT_EQ(get32(f, 40), 9u);
    EXPECT_EQ(get32(f, 44), 60u);
    EXPECT_EQ(get32(f, 48), 60u);
    EXPECT_EQ(get32(f, 52), 23u);
    // palette: 0, r', g', b' twice; only the top four bits survive, repeated
    const Bytes pal(f.begin() + 56, f.begin() + 72);
    EXPECT_EQ(pal, (Bytes{0, 0x11, 0x33, 0x55, 0, 0x11, 0x33, 0x55, 0, 0xFF, 0x00, 0x88, 0, 0xFF, 0x00, 0x88}));
    // rows top first, bits reversed: top row has pixel 0 set
    EXPECT_EQ(f[72], 0x01);
    EXPECT_EQ(f[76], 0x00);
    // Pixel 9 is bit 1 of the second byte of its row, and rows start a word apart, at bytes 72 and
    // 76.
    EXPECT_EQ(f[77], 0x02);
}

// The stored byte is made from the pixel's colour, not from its index: white at index 5 is written
// as 0xFF. The file still carries 16 palette entries, 128 bytes, so the pixels start at 12 + 44 +
// 128 = 184.
TEST_F(SpriteTest, WrittenEightBitPixelsUseTheFixedColourBytes) {
    testimg::Image img = testimg::make_image(4, 1, 8);
    img.pal[5] = {255, 255, 255}, img.pal[6] = {0, 0, 0}, img.pal[7] = {0x80, 0x40, 0xC0};
    img.set_pixel(0, 0, 5), img.set_pixel(1, 0, 6), img.set_pixel(2, 0, 7);
    const Bytes f = write(img);
    ASSERT_EQ(f.size(), 12u + 44 + 128 + 4);
    EXPECT_EQ(get32(f, 52), 24u);
    EXPECT_EQ(f[184], 0xFF);
    EXPECT_EQ(f[185], 0x00);
    // blue 0xC0: bits 7 and 3; green 0x40: bit 5; red 0x80: bit 4
    EXPECT_EQ(f[186], 0x80 | 0x20 | 0x10 | 0x08);
}

// The directory goes at either kind of slash, letters become lower case, and the rest is cut to 11
// characters before a final .spr is dropped. So pic.tif.spr, exactly 11 long, loses its ending,
// while pic.tiff.spr is cut to pic.tiff.sp and keeps what is left.
TEST_F(SpriteTest, NamesFromFileNames) {
    const struct {
        const char *file;
        const char *name;
    } cases[] = {
        {"C:\\work\\Logo.SPR", "logo"},      {"pic.tif.spr", "pic.tif"},
        {"a.b.c", "a.b.c"},                  {"pic.tiff.spr", "pic.tiff.sp"},
        {"dir/sub\\x/Name.Spr", "name"},     {"ABCDEFGHIJKLMNOP", "abcdefghijk"},
        {"noext", "noext"},                  {"x.sprite", "x.sprite"},
    };
    testimg::Image img = testimg::pattern_image(3, 3, 4);
    for (const auto &c : cases) {
        const Bytes f = write(img, c.file);
        ASSERT_GE(f.size(), 28u) << c.file;
        // One byte more than the field, so the copy always ends in a zero.
        char name[13] = {};
        std::memcpy(name, &f[16], 12);
        EXPECT_STREQ(name, c.name) << c.file;
        for (size_t i = std::strlen(c.name); i < 12; ++i) EXPECT_EQ(f[16 + i], 0) << c.file;
    }
}

TEST_F(SpriteTest, RoundTrips) {
    for (int depth : {1, 4})
        for (int w : {1, 7, 8, 33}) {
            testimg::Image src = testimg::pattern_image(w, 5, depth, uint32_t(w));
            // the file keeps four bits a component, repeated
            auto four = [](uint8_t x) { return uint8_t((x & 0xF0) | x >> 4); };
            // The source is brought to what the file can hold, 0x12 becoming 0x11, since other
            // colours could not come back equal.
            for (auto &e : src.pal) e = {four(e.r), four(e.g), four(e.b)};
            write(src);
            testimg::Image back;
            ASSERT_EQ(testimg::read_image("w.spr", QIM_FT_SPRITE, "", &back), QIM_OK) << depth << " " << w;
            EXPECT_EQ(back.depth(), depth);
            EXPECT_EQ(testimg::compare_pixels(src, back), "") << depth << " " << w;
        }
    // 8 bits: a picture on the fixed palette keeps its pixel values
    testimg::Image base;
    memfs::put("d.spr", area({sprite8(4, 1, 0)}));
    ASSERT_EQ(testimg::read_image("d.spr", QIM_FT_SPRITE, "", &base), QIM_OK);
    testimg::Image src = testimg::pattern_image(13, 4, 8);
    // With the reader's own default colours, each source colour is one the fixed colour byte can
    // express exactly, so writing must find the same pixel value again.
    std::memcpy(src.pal, base.pal, sizeof src.pal);
    write(src);
    testimg::Image back;
    ASSERT_EQ(testimg::read_image("w.spr", QIM_FT_SPRITE, "", &back), QIM_OK);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 13; ++x) ASSERT_EQ(back.pixel(x, y), src.pixel(x, y)) << x << "," << y;
}

TEST_F(SpriteTest, WriterRefusalsAndShortWrites) {
    write(testimg::pattern_image(4, 4, 24), "w.spr", QIM_NOT_SUPPORTED);
    testimg::Image zero = testimg::make_image(4, 4, 8);
    // Only the header is changed; the pixel buffer stays that of a 4 x 4 picture.
    zero.ih.height = 0;
    write(zero, "w.spr", QIM_BAD_SIZE);

    for (int depth : {1, 4, 8}) {
        const testimg::Image src = testimg::pattern_image(20, 3, depth);
        const size_t full = write(src).size();
        ASSERT_GT(full, 0u);
        // The limit falls in the headers, the palette and the rows in turn, and each short write
        // must be reported.
        for (size_t budget = 0; budget < full; budget += 5) {
            memfs::set_write_budget(budget);
            EXPECT_EQ(testimg::write_image("s.spr", QIM_FT_SPRITE, src, ""), QIM_WRITE_FAILED) << depth << " " << budget;
            // The limit is lifted at once, because the next depth starts with a full write that
            // must succeed.
            memfs::set_write_budget(SIZE_MAX);
        }
    }
}

}  // namespace
