// KIPS and IAX readers and writers: the KIPS header, its companion palette
// files in both layouts and their names, IAX widths, grey levels and options,
// short files and short writes.
#include "images.h"
#include "memfs.h"
#include "vlqim.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Builds a 32-byte header: eight magic characters, then height before width, each as two bytes
// with the low one first, then a 1 and zeros up to byte 31. kips_header(3, 256) has 03 00 00 01 in
// bytes 8 to 11. Larger values lose their upper bits here, so a size of 65536 would come out as 0.
Bytes kips_header(int height, int width) {
    Bytes b = {'D', 'F', 'I', 'M', 'A', 'G', '0', '0'};
    b.push_back(uint8_t(height)), b.push_back(uint8_t(height >> 8));
    b.push_back(uint8_t(width)), b.push_back(uint8_t(width >> 8));
    b.push_back(1);
    b.resize(32, 0);
    return b;
}

// Entry i is (i, 255 - i, i ^ 0x55), stored red, blue, green.
Bytes pal_file() {
    // Interleaved layout, four bytes an entry with a zero last, 1024 bytes in all. Entry 1 is 01
    // 54 FE 00.
    Bytes b;
    for (int i = 0; i < 256; ++i) b.push_back(uint8_t(i)), b.push_back(uint8_t(i ^ 0x55)), b.push_back(uint8_t(255 - i)), b.push_back(0);
    return b;
}
// Planar layout: a KIPS header, then 256 reds, 256 blues and 256 greens, 800 bytes in all. The
// defaults give the 3 by 256 header the reader accepts; the parameters exist to build files it
// must refuse.
Bytes kpl_file(int height = 3, int width = 256, bool magic = true) {
    Bytes b = kips_header(height, width);
    if (!magic) b[0] = 'X';
    for (int i = 0; i < 256; ++i) b.push_back(uint8_t(i));
    for (int i = 0; i < 256; ++i) b.push_back(uint8_t(i ^ 0x55));
    for (int i = 0; i < 256; ++i) b.push_back(uint8_t(255 - i));
    return b;
}

bool has_kpl(const char *opt) {
    std::string o(opt);
    // tolower is undefined for negative values other than EOF, hence the cast through unsigned
    // char.
    for (char &c : o) c = char(std::tolower(static_cast<unsigned char>(c)));
    return o.find("kpl") != std::string::npos;
}

class KipsIax : public ::testing::Test {
protected:
    void SetUp() override { memfs::install(); }
    void TearDown() override { memfs::install_host(); }
};

// Red, green and blue differ from each other in every entry, so swapped channels fail at entry 0,
// which is 0, 255, 85. A failed ASSERT leaves this helper but not the test that called it.
void expect_test_palette(const testimg::Image &img) {
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(img.pal[i].r, i) << i;
        ASSERT_EQ(img.pal[i].g, 255 - i) << i;
        ASSERT_EQ(img.pal[i].b, i ^ 0x55) << i;
    }
}

TEST_F(KipsIax, KipsReadsPixelsAndItsPaletteFile) {
    // Height 2, width 3. The six pixels follow the header top line first and without padding, so 4
    // starts the second line.
    Bytes f = kips_header(2, 3);
    for (uint8_t v : {1, 2, 3, 4, 5, 6}) f.push_back(v);
    // The palette's name is the picture's with the part from the last dot replaced, or with the
    // ending added if there is none. A dot in a directory name does not count: C:\MY.DIR\SUNSET
    // gains .pal and keeps its directory.
    const struct {
        const char *picture, *opt, *palette;
        Bytes pal;
    } cases[] = {
        {"C:\\PICS\\SUNSET.KPS", "", "C:\\PICS\\SUNSET.pal", pal_file()},
        {"C:\\PICS\\SUNSET.KPS", "PAL", "C:\\PICS\\SUNSET.pal", pal_file()},
        {"C:\\PICS\\SUNSET.KPS", "kpl", "C:\\PICS\\SUNSET.kpl", kpl_file()},
        {"C:\\MY.DIR\\SUNSET", "", "C:\\MY.DIR\\SUNSET.pal", pal_file()},
        {"dir.x/pic", "kpl", "dir.x/pic.kpl", kpl_file()},
        {"a.b.kps", "", "a.b.pal", pal_file()},
    };
    for (const auto &c : cases) {
        // Several cases share a picture name, so a palette left by an earlier case could hide a
        // wrongly built name.
        memfs::clear();
        memfs::put(c.picture, f);
        memfs::put(c.palette, c.pal);
        testimg::Image img;
        ASSERT_EQ(testimg::read_image(c.picture, QIM_FT_KIPS, c.opt, &img), QIM_OK) << c.picture << " " << c.opt;
        EXPECT_EQ(img.width(), 3);
        EXPECT_EQ(img.height(), 2);
        EXPECT_EQ(img.depth(), 8);
        EXPECT_EQ(img.pixel(0, 0), 1u);
        EXPECT_EQ(img.pixel(2, 1), 6u);
        expect_test_palette(img);
        EXPECT_EQ(memfs::open_handles(), 0);
    }
}

TEST_F(KipsIax, KipsFailures) {
    // One line of two pixels, 7 and 8, which the loop below looks for after each palette failure.
    const Bytes good = [] {
        Bytes f = kips_header(1, 2);
        f.push_back(7), f.push_back(8);
        return f;
    }();
    // 799 bytes: the last green is missing.
    Bytes short_kpl = kpl_file();
    short_kpl.pop_back();
    Bytes bad_magic = good;
    bad_magic[7] = '1';
    // palette_rc counts just where header_rc is QIM_OK. The short header's 20 bytes still hold the
    // magic and both sizes, yet the read must fail, since all 32 bytes are required. Contradicting
    // options are refused by the header call, before any palette is asked for.
    const struct {
        const char *what;
        Bytes picture;
        const char *opt;
        bool with_palette;
        Bytes palette;
        QimStatus header_rc, palette_rc;
    } cases[] = {
        {"no magic", bad_magic, "", true, pal_file(), QIM_BAD_MAGIC, QIM_OK},
        {"height 0", kips_header(0, 2), "", true, pal_file(), QIM_BAD_SIZE, QIM_OK},
        {"width 0", kips_header(2, 0), "", true, pal_file(), QIM_BAD_SIZE, QIM_OK},
        {"short header", Bytes(good.begin(), good.begin() + 20), "", true, pal_file(), QIM_READ_FAILED, QIM_OK},
        {"pal and kpl", good, "pal,kpl", true, pal_file(), QIM_BAD_OPTION, QIM_OK},
        {"missing palette file", good, "", false, {}, QIM_OK, 500},
        {"kpl of width 255", good, "kpl", true, kpl_file(3, 255), QIM_OK, QIM_BAD_SIZE},
        {"kpl of height 4", good, "kpl", true, kpl_file(4, 256), QIM_OK, QIM_BAD_SIZE},
        {"kpl without magic", good, "kpl", true, kpl_file(3, 256, false), QIM_OK, QIM_BAD_MAGIC},
        {"short pal", good, "", true, Bytes(1000, 1), QIM_OK, QIM_READ_FAILED},
        {"short kpl", good, "kpl", true, short_kpl, QIM_OK, QIM_READ_FAILED},
    };
    for (const auto &c : cases) {
        memfs::clear();
        memfs::put("p.kps", c.picture);
        const char *pal_name = has_kpl(c.opt) ? "p.kpl" : "p.pal";
        if (c.with_palette) memfs::put(pal_name, c.palette);
        const int fd = qim_io_open("p.kps", QIM_MODE_READ);
        ImageHeader ih{};
        PaletteEntry pal[256];
        // The option goes to this call and not to qim_read_palette, so the header has to be read
        // first for the palette layout to be known.
        ASSERT_EQ(qim_read_header("p.kps", fd, QIM_FT_KIPS, &ih, c.opt), c.header_rc) << c.what;
        if (c.header_rc == QIM_OK) {
            EXPECT_EQ(qim_read_palette(fd, QIM_FT_KIPS, &ih, pal), c.palette_rc) << c.what;
            // the picture's own data still reads
            uint8_t data[4] = {};
            // Pixels come through the same handle after the palette attempt, so a failed palette
            // must not disturb the picture's read position. Width 2 is padded to a four-byte row,
            // hence the size of data.
            EXPECT_EQ(qim_read_data(fd, QIM_FT_KIPS, &ih, data), QIM_OK) << c.what;
            EXPECT_EQ(data[0], 7) << c.what;
            EXPECT_EQ(data[1], 8) << c.what;
        }
        qim_io_close(fd);
        EXPECT_EQ(memfs::open_handles(), 0) << c.what;
    }
}

TEST_F(KipsIax, KipsNamesThatDoNotFitAreRefused) {
    // With .pal added the names are 607 and 608 characters long. Both palettes exist, so the
    // refusal of the second comes from its length and not from a missing file.
    const std::string longest(603, 'a'), too_long(604, 'a');
    Bytes f = kips_header(1, 1);
    f.push_back(9);
    for (const std::string &name : {longest, too_long}) {
        memfs::clear();
        memfs::put(name, f);
        memfs::put(name + ".pal", pal_file());
        testimg::Image img;
        EXPECT_EQ(testimg::read_image(name, QIM_FT_KIPS, "", &img), name.size() < 604 ? QIM_OK : QIM_BAD_ARGUMENT)
            << name.size();
    }
}

TEST_F(KipsIax, KipsShortPixelDataKeepsTheWholeLines) {
    // Four of the six pixels: the first line whole, and one pixel of the second.
    Bytes f = kips_header(2, 3);
    f.push_back(1), f.push_back(2), f.push_back(3), f.push_back(4);
    memfs::put("s.kps", f);
    memfs::put("s.pal", pal_file());
    const int fd = qim_io_open("s.kps", QIM_MODE_READ);
    ImageHeader ih{};
    PaletteEntry pal[256];
    ASSERT_EQ(qim_read_header("s.kps", fd, QIM_FT_KIPS, &ih, ""), QIM_OK);
    ASSERT_EQ(qim_read_palette(fd, QIM_FT_KIPS, &ih, pal), QIM_OK);
    uint8_t data[8];
    // The fill shows that the reader itself writes the zeros for the missing line and the padding.
    // Two rows of three pixels, each padded to four bytes, make the 8.
    std::memset(data, 0xEE, sizeof data);
    ASSERT_EQ(qim_read_data(fd, QIM_FT_KIPS, &ih, data), QIM_READ_FAILED);
    qim_io_close(fd);
    // bottom row (second line, cut short) missing; top row: 1 2 3; padding zero
    EXPECT_EQ(Bytes(data, data + 8), (Bytes{0, 0, 0, 0, 1, 2, 3, 0}));
    // Missing rows are counted from the top of the picture, although the buffer holds the bottom
    // row first: the lost line is row 1 here and bytes 0 to 3 above.
    int32_t first = -1, count = -1;
    ASSERT_EQ(qim_missing_rows(&first, &count), QIM_OK);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(count, 1);
}

TEST_F(KipsIax, KipsWriteRoundTripsInBothLayouts) {
    testimg::Image src = testimg::pattern_image(7, 3, 8);
    for (const char *opt : {"", "pal", "KPL"}) {
        memfs::clear();
        ASSERT_EQ(testimg::write_image("out.kps", QIM_FT_KIPS, src, opt), QIM_OK) << opt;
        const Bytes *pic = memfs::get("out.kps");
        ASSERT_NE(pic, nullptr);
        // 7 * 3 pixels with no padding in the file, although a row in memory takes 8 bytes.
        ASSERT_EQ(pic->size(), 32u + 21);
        EXPECT_EQ(Bytes(pic->begin(), pic->begin() + 32), kips_header(3, 7));
        // Looks at the capital K alone, so a lower-case "kpl" added to the list would be checked
        // against the wrong file.
        const bool kpl = opt[0] == 'K';
        const Bytes *pf = memfs::get(kpl ? "out.kpl" : "out.pal");
        ASSERT_NE(pf, nullptr) << opt;
        EXPECT_EQ(pf->size(), kpl ? 800u : 1024u);
        if (kpl) {
            EXPECT_EQ(Bytes(pf->begin(), pf->begin() + 32), kips_header(3, 256));
            // Planes start at 32, 288 and 544, in the order red, blue, green.
            EXPECT_EQ((*pf)[32 + 5], src.pal[5].r);
            EXPECT_EQ((*pf)[32 + 256 + 5], src.pal[5].b);
            EXPECT_EQ((*pf)[32 + 512 + 5], src.pal[5].g);
        } else {
            EXPECT_EQ((*pf)[4 * 5], src.pal[5].r);
            EXPECT_EQ((*pf)[4 * 5 + 1], src.pal[5].b);
            EXPECT_EQ((*pf)[4 * 5 + 2], src.pal[5].g);
            EXPECT_EQ((*pf)[4 * 5 + 3], 0);
        }
        testimg::Image back;
        ASSERT_EQ(testimg::read_image("out.kps", QIM_FT_KIPS, kpl ? "kpl" : "", &back), QIM_OK) << opt;
        EXPECT_EQ(testimg::compare_pixels(src, back), "") << opt;
        for (int i = 0; i < 256; ++i) {
            EXPECT_EQ(back.pal[i].r, src.pal[i].r);
            EXPECT_EQ(back.pal[i].g, src.pal[i].g);
            EXPECT_EQ(back.pal[i].b, src.pal[i].b);
        }
        EXPECT_EQ(memfs::open_handles(), 0);
    }
}

TEST_F(KipsIax, KipsPaletteFileGoesThroughTheFileRoutines) {
    const testimg::Image src = testimg::pattern_image(2, 2, 8);
    memfs::reset_counters();
    ASSERT_EQ(testimg::write_image("c.kps", QIM_FT_KIPS, src, ""), QIM_OK);
    EXPECT_EQ(memfs::counters().create, 2);  // the picture and its palette
    EXPECT_EQ(memfs::counters().close, 2);
    // Without this the closes of the write would be added to those of the read.
    memfs::reset_counters();
    testimg::Image back;
    ASSERT_EQ(testimg::read_image("c.kps", QIM_FT_KIPS, "", &back), QIM_OK);
    EXPECT_EQ(memfs::counters().open, 2);
    EXPECT_EQ(memfs::counters().close, 2);
}

TEST_F(KipsIax, KipsWriterRefusalsAndShortWrites) {
    EXPECT_EQ(testimg::write_image("r.kps", QIM_FT_KIPS, testimg::pattern_image(4, 4, 4), ""), QIM_NOT_SUPPORTED);
    EXPECT_EQ(testimg::write_image("r.kps", QIM_FT_KIPS, testimg::pattern_image(4, 4, 8), "pal kpl"), QIM_BAD_OPTION);
    // The header has two bytes for the width, so 65535 is the most it can hold.
    EXPECT_EQ(testimg::write_image("r.kps", QIM_FT_KIPS, testimg::make_image(65536, 1, 8), ""), QIM_BAD_SIZE);
    // The budget spans both files. 0 and 31 end inside the header, 32 before the first pixel and
    // 76 before the last; 77 lets the picture through and stops the palette at its first byte. All
    // of it takes 77 + 1024 = 1101 bytes, so 1100 is one short.
    const testimg::Image src = testimg::pattern_image(9, 5, 8);
    // the picture (32 + 45 bytes) and then the palette (1024 bytes)
    for (size_t budget : {size_t(0), size_t(31), size_t(32), size_t(76), size_t(77), size_t(500), size_t(1100)}) {
        memfs::clear();
        memfs::set_write_budget(budget);
        EXPECT_EQ(testimg::write_image("b.kps", QIM_FT_KIPS, src, ""), QIM_WRITE_FAILED) << budget;
        memfs::set_write_budget(SIZE_MAX);
        EXPECT_EQ(memfs::open_handles(), 0);
    }
}

// ---- IAX ----------------------------------------------------------------------

TEST_F(KipsIax, IaxSizesFromTheFileLength) {
    // An IAX file has no header: the height is its length divided by the width, and 262144 bytes
    // without an option make 512 lines of 512. A width of 1000 leaves 144 bytes over and gives
    // 1500, while 100 bytes without an option do not fill one line and give QIM_BAD_SIZE.
    const struct {
        size_t length;
        const char *opt;
        QimStatus rc;
        int width, height;
    } cases[] = {
        {262144, "", QIM_OK, 512, 512},    {262144, "width=1000", 1500, 0, 0}, {262144, "width=0", QIM_BAD_SIZE, 0, 0},
        {262144, "width=-5", QIM_BAD_SIZE, 0, 0}, {100, "", QIM_BAD_SIZE, 0, 0}, {0, "", QIM_BAD_SIZE, 0, 0},
        {100, "WIDTH=10", QIM_OK, 10, 10}, {100, "width=x", QIM_BAD_OPTION, 0, 0}, {1024, "width=1", QIM_OK, 1, 1024},
    };
    for (const auto &c : cases) {
        memfs::put("g.iax", Bytes(c.length, 3));
        testimg::Image img;
        ASSERT_EQ(testimg::read_image("g.iax", QIM_FT_IAX, c.opt, &img), c.rc) << c.length << " " << c.opt;
        if (c.rc != QIM_OK) continue;
        EXPECT_EQ(img.width(), c.width);
        EXPECT_EQ(img.height(), c.height);
        EXPECT_EQ(img.depth(), 8);
    }
}

TEST_F(KipsIax, IaxPixelsAndGreyPalette) {
    Bytes f;
    for (int i = 0; i < 12; ++i) f.push_back(uint8_t(i * 20));
    memfs::put("g.iax", f);
    testimg::Image img;
    ASSERT_EQ(testimg::read_image("g.iax", QIM_FT_IAX, "width=4", &img), QIM_OK);
    // The first byte is the top left pixel. Pixel (1, 2) is byte 9, so 180.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(img.pixel(x, y), uint32_t((y * 4 + x) * 20));
    // The file carries no colours, so the reader must supply the grey ramp itself.
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(img.pal[i].r, i);
        EXPECT_EQ(img.pal[i].g, i);
        EXPECT_EQ(img.pal[i].b, i);
    }
}

TEST_F(KipsIax, IaxWriterGreyLevels) {
    testimg::Image img = testimg::make_image(3, 1, 8);
    // The weights are 77, 150 and 29 out of 256, and the shift cuts the fraction off. Entry 2
    // gives 770 + 3000 + 5800 = 9570, and 9570 >> 8 = 37. Pure red gives 19635 >> 8 = 76, where
    // rounding would give 77. No option means the same as k; r, g and b take one channel as it is.
    img.pal[0] = {255, 0, 0}, img.pal[1] = {0, 255, 0}, img.pal[2] = {10, 20, 200};
    img.set_pixel(0, 0, 0), img.set_pixel(1, 0, 1), img.set_pixel(2, 0, 2);
    const struct {
        const char *opt;
        QimStatus rc;
        Bytes out;
    } cases[] = {
        {"", QIM_OK, {uint8_t(77 * 255 >> 8), uint8_t(150 * 255 >> 8), uint8_t((770 + 3000 + 5800) >> 8)}},
        {"k", QIM_OK, {76, 149, 37}},
        {"R", QIM_OK, {255, 0, 10}},
        {"g", QIM_OK, {0, 255, 20}},
        {"b", QIM_OK, {0, 0, 200}},
        {"r g", QIM_BAD_OPTION, {}},
        {"k,b", QIM_BAD_OPTION, {}},
    };
    for (const auto &c : cases) {
        // Keeps an earlier case's output from passing for this one's.
        memfs::clear();
        ASSERT_EQ(testimg::write_image("o.iax", QIM_FT_IAX, img, c.opt), c.rc) << c.opt;
        if (c.rc != QIM_OK) continue;
        ASSERT_NE(memfs::get("o.iax"), nullptr);
        EXPECT_EQ(*memfs::get("o.iax"), c.out) << c.opt;
    }
    EXPECT_EQ(testimg::write_image("o.iax", QIM_FT_IAX, testimg::pattern_image(3, 3, 24), ""), QIM_NOT_SUPPORTED);
}

TEST_F(KipsIax, IaxRoundTripAndShortWrites) {
    testimg::Image src = testimg::pattern_image(37, 6, 8);
    // The writer stores grey levels and not indices, so pixels survive the trip just when entry i
    // is grey i. The weights add up to 256, so 256 * i >> 8 gives back i exactly.
    for (int i = 0; i < 256; ++i) src.pal[i] = {uint8_t(i), uint8_t(i), uint8_t(i)};
    ASSERT_EQ(testimg::write_image("o.iax", QIM_FT_IAX, src, ""), QIM_OK);
    testimg::Image back;
    // The width is not stored and must be given again; 222 bytes / 37 = 6 lines.
    ASSERT_EQ(testimg::read_image("o.iax", QIM_FT_IAX, "width=37", &back), QIM_OK);
    EXPECT_EQ(testimg::compare_pixels(src, back), "");
    // Stops before anything, one byte short of the first line, right after it, and one byte short
    // of the whole 222.
    for (size_t budget : {size_t(0), size_t(36), size_t(37), size_t(221)}) {
        memfs::set_write_budget(budget);
        EXPECT_EQ(testimg::write_image("o.iax", QIM_FT_IAX, src, ""), QIM_WRITE_FAILED) << budget;
        memfs::set_write_budget(SIZE_MAX);
    }
}

}  // namespace
