// PCX reader and writer: header checks, the five layouts, run carry-over and
// "trunc", the 256-colour trailer, short files, the writer's bytes, round
// trips and short writes.
#include "images.h"
#include "memfs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

struct Head {
    uint8_t mark = 0x0A, version = 5, encoding = 1, bpp = 8, planes = 1;
    // Held as int so that a test can write 65535 directly; header() stores the low 16 bits of
    // each.
    int xmin = 0, ymin = 0, xmax = 0, ymax = 0, bpl = 0;
};

// A 128-byte header; the 16-colour palette's entry i is (16i, 15 - i, 7i).
Bytes header(const Head &h) {
    Bytes b(128, 0);
    b[0] = h.mark;
    b[1] = h.version;
    b[2] = h.encoding;
    b[3] = h.bpp;
    // Low byte first, as the format stores its 16-bit fields: 316 (0x13C) becomes 3C 01.
    auto put16 = [&](size_t at, int v) { b[at] = uint8_t(v), b[at + 1] = uint8_t(v >> 8); };
    put16(4, h.xmin);
    put16(6, h.ymin);
    put16(8, h.xmax);
    put16(10, h.ymax);
    // Sixteen entries of three bytes fill offsets 16 to 63. Entry 15 is (240, 0, 105), a value
    // Palettes and the 4-bit read depend on.
    for (int i = 0; i < 16; ++i) {
        b[size_t(16 + 3 * i)] = uint8_t(16 * i);
        b[size_t(17 + 3 * i)] = uint8_t(15 - i);
        b[size_t(18 + 3 * i)] = uint8_t(7 * i);
    }
    b[65] = h.planes;
    put16(66, h.bpl);
    put16(68, 1);
    return b;
}

// One mark byte and 256 entries of three bytes, 769 in all; entry i is (i, 255 - i, i / 2).
// Passing a mark other than 12 makes a trailer the reader must reject.
Bytes trailer(uint8_t mark = 12) {
    Bytes t{mark};
    for (int i = 0; i < 256; ++i) t.insert(t.end(), {uint8_t(i), uint8_t(255 - i), uint8_t(i / 2)});
    return t;
}

// Bytes as literals of the run-length stream (those of 0xC0 and above as runs of 1).
Bytes lit(const Bytes &raw) {
    // A byte with both top bits set is read as a run count, so such a value needs a count of 1 in
    // front of it: {5, 200} becomes 05 C1 C8.
    Bytes out;
    for (uint8_t v : raw) {
        if (v >= 0xC0) out.push_back(0xC1);
        out.push_back(v);
    }
    return out;
}

// The first argument is taken by value and extended, so shared pieces such as a header or a good
// file stay unchanged between cases.
Bytes cat(Bytes a, const Bytes &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class PcxTest : public ::testing::Test {
protected:
    void SetUp() override { memfs::install(); }
    void TearDown() override { memfs::install_host(); }

    // Goes through the whole read, so the first step that fails, the palette included, decides the
    // status. Tests that must look past a palette error call the qim_ functions themselves.
    QimStatus read(const Bytes &file, testimg::Image *img, const char *opt = "") {
        memfs::put("t.pcx", file);
        return testimg::read_image("t.pcx", QIM_FT_PCX, opt, img);
    }
    // Stops after the header, so the header cases need no picture data or trailer. The descriptor
    // is closed on failure too.
    QimStatus read_header(const Bytes &file, ImageHeader *ih, const char *opt = "") {
        memfs::put("t.pcx", file);
        const int fd = qim_io_open("t.pcx", QIM_MODE_READ);
        const QimStatus rc = qim_read_header("t.pcx", fd, QIM_FT_PCX, ih, opt);
        qim_io_close(fd);
        return rc;
    }
    // A wrong status is recorded but doesn't end the test. The bytes are returned as a copy, so a
    // later write to w.pcx can't change a result still being checked; with no file the result is
    // empty.
    Bytes write(const testimg::Image &img, QimStatus expect = QIM_OK) {
        EXPECT_EQ(testimg::write_image("w.pcx", QIM_FT_PCX, img, ""), expect);
        const Bytes *b = memfs::get("w.pcx");
        return b ? *b : Bytes{};
    }
    // Row 0 is the top line of the picture. Values are palette indices up to 8 bits and 0xRRGGBB
    // at 24 bits.
    static std::vector<uint32_t> row(const testimg::Image &img, int y) {
        std::vector<uint32_t> v;
        for (int x = 0; x < img.width(); ++x) v.push_back(img.pixel(x, y));
        return v;
    }
};

TEST_F(PcxTest, HeaderChecks) {
    const Head good{.xmax = 3, .ymax = 1, .bpl = 4};
    // Applies a change to a fresh copy of the good 4 x 2 header, so each case differs from a valid
    // one only in the fields its lambda names.
    auto with = [&](auto change) {
        Head h = good;
        change(h);
        return h;
    };
    // Names with "before" break two fields at once and so pin the order of the checks: mark,
    // version, encoding, layout, then size. Statuses 700, 701 and 702 belong to version, encoding
    // and layout. Refused cases leave the sizes at 0, as they aren't compared. For the 1-bit size
    // cases, 9 pixels need 9 bits and so 2 bytes per line.
    const struct {
        const char *name;
        Head h;
        QimStatus rc;
        int width = 0, height = 0, depth = 0;
    } cases[] = {
        {"8 bits", good, QIM_OK, 4, 2, 8},
        {"mark", with([](Head &h) { h.mark = 0x0B; }), QIM_BAD_MAGIC},
        {"mark before version", with([](Head &h) { h.mark = 0, h.version = 9; }), QIM_BAD_MAGIC},
        {"version 6", with([](Head &h) { h.version = 6; }), 700},
        {"version 255", with([](Head &h) { h.version = 255; }), 700},
        {"version before encoding", with([](Head &h) { h.version = 7, h.encoding = 0; }), 700},
        {"version 0", with([](Head &h) { h.version = 0; }), QIM_OK, 4, 2, 8},
        {"version 3", with([](Head &h) { h.version = 3; }), QIM_OK, 4, 2, 8},
        {"version 4", with([](Head &h) { h.version = 4; }), QIM_OK, 4, 2, 8},
        {"encoding 0", with([](Head &h) { h.encoding = 0; }), 701},
        {"encoding before layout", with([](Head &h) { h.encoding = 2, h.bpp = 3; }), 701},
        {"2 bits", with([](Head &h) { h.bpp = 2; }), 702},
        {"8 bits 2 planes", with([](Head &h) { h.planes = 2; }), 702},
        {"4 bits 4 planes", with([](Head &h) { h.bpp = 4, h.planes = 4; }), 702},
        {"1 bit 3 planes", with([](Head &h) { h.bpp = 1, h.planes = 3; }), 702},
        {"layout before size", with([](Head &h) { h.bpp = 2, h.xmin = 9; }), 702},
        {"1 bit", with([](Head &h) { h.bpp = 1; }), QIM_OK, 4, 2, 1},
        {"4 planes", with([](Head &h) { h.bpp = 1, h.planes = 4; }), QIM_OK, 4, 2, 4},
        {"4 bits", with([](Head &h) { h.bpp = 4; }), QIM_OK, 4, 2, 4},
        {"24 bits", with([](Head &h) { h.planes = 3; }), QIM_OK, 4, 2, 24},
        {"xmin past xmax", with([](Head &h) { h.xmin = 10, h.xmax = 9; }), QIM_BAD_SIZE},
        {"xmin = xmax", with([](Head &h) { h.xmin = 9, h.xmax = 9; }), QIM_OK, 1, 2, 8},
        {"ymin past ymax", with([](Head &h) { h.ymin = 2; }), QIM_BAD_SIZE},
        {"offsets", with([](Head &h) { h.xmin = 100, h.xmax = 103, h.ymin = 7, h.ymax = 8; }),
         QIM_OK, 4, 2, 8},
        {"bytes per line too small", with([](Head &h) { h.bpl = 3; }), QIM_BAD_SIZE},
        {"bytes per line 0", with([](Head &h) { h.bpl = 0; }), QIM_BAD_SIZE},
        {"1 bit, 9 wide in 1 byte", with([](Head &h) { h.bpp = 1, h.xmax = 8, h.bpl = 1; }), QIM_BAD_SIZE},
        {"1 bit, 9 wide in 2 bytes", with([](Head &h) { h.bpp = 1, h.xmax = 8, h.bpl = 2; }), QIM_OK, 9, 2, 1},
        {"too big to address", with([](Head &h) { h.planes = 3, h.xmax = 65535, h.ymax = 65535, h.bpl = 65535; }),
         QIM_BAD_SIZE},
    };
    for (const auto &c : cases) {
        ImageHeader ih{};
        ASSERT_EQ(read_header(header(c.h), &ih), c.rc) << c.name;
        if (c.rc != QIM_OK) continue;
        EXPECT_EQ(ih.width, c.width) << c.name;
        EXPECT_EQ(ih.height, c.height) << c.name;
        EXPECT_EQ(ih.depth, c.depth) << c.name;
    }
    // The reader needs the first 70 bytes.
    const Bytes full = header(good);
    // Cuts a valid header short, so length is the only reason to fail. 69 bytes is the longest
    // refused prefix; the check after the loop accepts 70.
    for (size_t n : {size_t(0), size_t(1), size_t(40), size_t(69)}) {
        ImageHeader ih{};
        EXPECT_EQ(read_header(Bytes(full.begin(), full.begin() + long(n)), &ih), QIM_READ_FAILED) << n;
    }
    ImageHeader ih{};
    EXPECT_EQ(read_header(Bytes(full.begin(), full.begin() + 70), &ih), QIM_OK);
}

TEST_F(PcxTest, Palettes) {
    // 1 bit: black and white whatever the header holds.
    testimg::Image img;
    ASSERT_EQ(read(cat(header({.bpp = 1, .xmax = 7, .bpl = 2}), {0xAA, 0}), &img), QIM_OK);
    // The header's first two entries are (0, 15, 0) and (16, 14, 7), so black and white can't have
    // come from there. The sum is 0 only if all three components are 0, and the AND below is 255
    // only if all three are 255.
    EXPECT_EQ(img.pal[0].r + img.pal[0].g + img.pal[0].b, 0);
    EXPECT_EQ(img.pal[1].r & img.pal[1].g & img.pal[1].b, 255);
    // 0xAA is 10101010 in binary, and the top bit is the leftmost pixel. The second byte of the
    // line lies beyond the 8 pixels.
    EXPECT_EQ(row(img, 0), (std::vector<uint32_t>{1, 0, 1, 0, 1, 0, 1, 0}));

    // 4 bits: the header's 16 entries.
    ASSERT_EQ(read(cat(header({.bpp = 4, .xmax = 1, .bpl = 2}), lit({0xF3, 0})), &img), QIM_OK);
    EXPECT_EQ(img.pal[15].r, 240);
    EXPECT_EQ(img.pal[15].g, 0);
    EXPECT_EQ(img.pal[15].b, 105);
    // The high half of a byte is the left pixel: 0xF3 gives 15, then 3.
    EXPECT_EQ(row(img, 0), (std::vector<uint32_t>{15, 3}));

    // 8 bits: the trailer.
    const Bytes head8 = header({.xmax = 1, .bpl = 2});
    ASSERT_EQ(read(cat(cat(head8, lit({5, 200})), trailer()), &img), QIM_OK);
    EXPECT_EQ(img.pal[200].r, 200);
    EXPECT_EQ(img.pal[200].g, 55);
    EXPECT_EQ(img.pal[200].b, 100);
    EXPECT_EQ(row(img, 0), (std::vector<uint32_t>{5, 200}));
}

TEST_F(PcxTest, BrokenTrailer) {
    const Bytes head8 = header({.xmax = 1, .bpl = 2});
    // Only the mark is wrong, 13 for 12; the length and the 768 colour bytes are those of a valid
    // trailer.
    const Bytes bad = cat(cat(head8, {5, 6}), trailer(13));
    memfs::put("t.pcx", bad);
    const int fd = qim_io_open("t.pcx", QIM_MODE_READ);
    ImageHeader ih{};
    PaletteEntry pal[256];
    ASSERT_EQ(qim_read_header("t.pcx", fd, QIM_FT_PCX, &ih, ""), QIM_OK);
    // The header read has already succeeded, so a bad trailer shows up only here, as 703.
    EXPECT_EQ(qim_read_palette(fd, QIM_FT_PCX, &ih, pal), 703);
    uint8_t data[8] = {};
    // Runs on the same descriptor after the failed palette read, so the data read mustn't depend
    // on where that read left the file position.
    EXPECT_EQ(qim_read_data(fd, QIM_FT_PCX, &ih, data), QIM_OK);  // the data still reads
    EXPECT_EQ(data[0], 5);
    EXPECT_EQ(data[1], 6);
    qim_io_close(fd);

    // Too short to hold a header and a trailer.
    testimg::Image img;
    // All of these files are shorter than 128 + 769 = 897 bytes. The filler is 12, the mark's own
    // value, so finding a 12 somewhere isn't enough to be accepted.
    for (size_t extra : {size_t(0), size_t(2), size_t(700)}) {
        Bytes f = cat(head8, Bytes(extra, 12));
        EXPECT_EQ(read(f, &img), 703) << extra;
    }
    // One byte short of a trailer: the mark it would start with lies in the header.
    Bytes overlapping = cat(head8, Bytes(768, 12));
    // The file has 896 bytes, so 769 back from the end is offset 127, the header's last byte. With
    // 12 there the mark matches, and only the length check can refuse the file.
    overlapping[127] = 12;
    EXPECT_EQ(read(overlapping, &img), 703);
    EXPECT_EQ(read(cat(head8, trailer()), &img), QIM_OK);  // no data at all: 897 bytes
}

TEST_F(PcxTest, ShortFileKeepsTheWholeRowsRead) {
    // Cut in a run (C5 of 9 gives two bytes on the first line, the rest
    // carried over) and after it; with and without "trunc".  The rows the
    // file ends in and below are missing (their bytes zero); the file's
    // lines run from the top, the buffer's last row.
    const struct { Bytes stream; const char *opt; Bytes expect; int first; } cases[] = {
        {{1, 2, 0xC2, 9}, "", {0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 9, 0}, 1},
        {{1, 2, 0xC5, 9}, "", {0, 0, 0, 0, 9, 9, 9, 0, 1, 2, 9, 0}, 2},
        {{1, 2, 0xC5, 9}, "trunc", {0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 9, 0}, 1},
        {{1, 0xC3}, "", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0},
    };
    for (const auto &c : cases) {
        memfs::put("t.pcx", cat(header({.bpp = 8, .xmax = 2, .ymax = 2, .bpl = 3}), c.stream));
        const int fd = qim_io_open("t.pcx", QIM_MODE_READ);
        ImageHeader ih{};
        ASSERT_EQ(qim_read_header("t.pcx", fd, QIM_FT_PCX, &ih, c.opt), QIM_OK);
        std::vector<uint8_t> data(12, 0x11);
        ASSERT_EQ(qim_read_data(fd, QIM_FT_PCX, &ih, data.data()), QIM_READ_FAILED);
        qim_io_close(fd);
        for (int y = 0; y < 3; ++y)  // padding bytes aside
            for (int x = 0; x < 3; ++x) EXPECT_EQ(data[size_t(4 * y + x)], c.expect[size_t(4 * y + x)]) << c.opt;
        int32_t first = -1, count = -1;
        ASSERT_EQ(qim_missing_rows(&first, &count), QIM_OK);
        EXPECT_EQ(first, c.first) << c.opt;
        EXPECT_EQ(count, 3 - c.first) << c.opt;
    }
}

TEST_F(PcxTest, FuzzRegressionShortFileTallPicture) {
    // A 1 x 43502 picture of 2 data bytes once asked the file for every
    // missing byte; its rows below the first ones are missing.
    memfs::install_host();
    testimg::Image img;
    ASSERT_EQ(testimg::read_image(std::string(VLQIM_FIXTURES) + "/pcx/short_file_wide_1bit.pcx",
                                  QIM_FT_PCX, "", &img), QIM_READ_FAILED);
    EXPECT_EQ(img.width(), 1);
    EXPECT_EQ(img.height(), 43502);
    EXPECT_EQ(img.pixel(0, img.height() - 1), 0u);
    int32_t first = -1, count = -1;
    ASSERT_EQ(qim_missing_rows(&first, &count), QIM_OK);
    EXPECT_LT(first, 3);
    EXPECT_EQ(first + count, 43502);
    EXPECT_EQ(img.data[1] | img.data[2] | img.data[3], 0) << "the fill bytes are clear";
}

TEST_F(PcxTest, RunsCarryOverUnlessTrunc) {
    // 3 wide, bytes per line 4, two lines: a run of 6 crosses the line end;
    // a run of 63 with "trunc" leaves the next line to its own bytes.
    const Bytes f = cat(cat(header({.xmax = 2, .ymax = 1, .bpl = 4}), {0xC6, 7, 0xC2, 8, 3, 4, 5}), trailer());
    testimg::Image img;
    ASSERT_EQ(read(f, &img), QIM_OK);
    EXPECT_EQ(row(img, 0), (std::vector<uint32_t>{7, 7, 7}));
    EXPECT_EQ(row(img, 1), (std::vector<uint32_t>{7, 7, 8}));
    ASSERT_EQ(read(f, &img, "TRUNC"), QIM_OK);
    EXPECT_EQ(row(img, 0), (std::vector<uint32_t>{7, 7, 7}));
    EXPECT_EQ(row(img, 1), (std::vector<uint32_t>{8, 8, 3}));

    // Across the planes of one 24-bit scan line, and a run of length 0.
    const Bytes f24 = cat(header({.planes = 3, .xmax = 1, .bpl = 2}), {0xC0, 99, 0xC5, 10, 20, 30});
    ASSERT_EQ(read(f24, &img), QIM_OK);
    EXPECT_EQ(row(img, 0), (std::vector<uint32_t>{0x0A0A0A, 0x0A0A14}));
    // With "trunc" the blue plane's line is past the end of the file.
    ASSERT_EQ(read(f24, &img, "trunc"), QIM_READ_FAILED);
    EXPECT_EQ(row(img, 0), (std::vector<uint32_t>{0, 0}));
}

TEST_F(PcxTest, HeaderNotFromTheReaderIsRefused) {
    memfs::put("t.pcx", cat(header({.bpp = 4, .xmax = 3, .bpl = 2}), {1, 2}));
    const int fd = qim_io_open("t.pcx", QIM_MODE_READ);
    ImageHeader ih{};
    ASSERT_EQ(qim_read_header("t.pcx", fd, QIM_FT_PCX, &ih, ""), QIM_OK);
    // Four 4-bit pixels take 2 bytes, padded to 4. The forged 24-bit header would need 12, so it
    // has to be refused before anything is stored.
    uint8_t data[4];
    ImageHeader forged = ih;
    forged.depth = 24;  // packed 4 bits read as three planes
    EXPECT_EQ(qim_read_data(fd, QIM_FT_PCX, &forged, data), QIM_BAD_ARGUMENT);
    forged = ih;
    // Five 4-bit pixels need 3 bytes, but the file's plane lines hold 2.
    forged.width = 5;  // wider than the plane lines
    EXPECT_EQ(qim_read_data(fd, QIM_FT_PCX, &forged, data), QIM_BAD_SIZE);
    // The untouched header still works on the same descriptor after both refusals.
    EXPECT_EQ(qim_read_data(fd, QIM_FT_PCX, &ih, data), QIM_OK);
    EXPECT_EQ(data[0], 1);
    qim_io_close(fd);
}

TEST_F(PcxTest, FourBitPlanes) {
    // 10 wide: the last two pixels come from the top two bits of each
    // plane's second byte; the other bits of that byte are ignored.
    const Bytes planes = {0xFF, 0xFF, 0x00, 0xBF, 0xAA, 0x7F, 0x0F, 0x3F};
    testimg::Image img;
    ASSERT_EQ(read(cat(header({.bpp = 1, .planes = 4, .xmax = 9, .bpl = 2}), lit(planes)), &img), QIM_OK);
    EXPECT_EQ(img.depth(), 4);
    // Plane k supplies bit k of the index. Pixel 0 has bits 1, 0, 1, 0 from planes 0 to 3, giving
    // 1 + 4 = 5; pixel 4 also has plane 3 set, giving 13; pixel 8 has planes 0 and 1, giving 3.
    EXPECT_EQ(row(img, 0), (std::vector<uint32_t>{5, 1, 5, 1, 13, 9, 13, 9, 3, 5}));
    // Ten 4-bit pixels fill bytes 0 to 4, so byte 5 is padding. It would be set if the plane bits
    // past the width were carried into the row.
    EXPECT_EQ(img.data[5] & 0x0F, 0) << "padding stays clear";
}

TEST_F(PcxTest, LongPlaneLinesStayInTheirRow) {
    // Bytes per line far beyond the row: the surplus of each line is dropped.
    Bytes data;
    // One literal and five runs of 63 make the 316 bytes per line for a picture 1 pixel wide. The
    // surplus values differ from the pixels, so an overrun into a neighbouring row would show.
    for (int y = 0; y < 3; ++y) {
        data.push_back(uint8_t(10 + y));
        for (int i = 0; i < 5; ++i) data.insert(data.end(), {0xFF, uint8_t(0xE0 + y)});  // 315 bytes
    }
    testimg::Image img;
    ASSERT_EQ(read(cat(cat(header({.xmax = 0, .ymax = 2, .bpl = 316}), data), trailer()), &img), QIM_OK);
    EXPECT_EQ(img.data.size(), 12u);
    EXPECT_EQ(row(img, 0), std::vector<uint32_t>{10});
    EXPECT_EQ(row(img, 1), std::vector<uint32_t>{11});
    EXPECT_EQ(row(img, 2), std::vector<uint32_t>{12});
}

TEST_F(PcxTest, WriterBytes) {
    // A lone 0xC5 is written as C1 C5; 100 equal bytes as runs of 63 and 37.
    testimg::Image img = testimg::make_image(101, 1, 8);
    for (int x = 0; x < 100; ++x) img.set_pixel(x, 0, 4);
    img.set_pixel(100, 0, 0xC5);
    Bytes b = write(img);
    // The header, 7 bytes of data and the trailer. Those 7 are FF 04 (63 times), E5 04 (37 times),
    // C1 C5 and the pad.
    ASSERT_EQ(b.size(), 128u + 7 + 769);
    // Bytes per line is rounded up to an even number, 101 to 102, which is where the pad byte
    // comes from.
    EXPECT_EQ(b[66] | b[67] << 8, 102);
    EXPECT_EQ(Bytes(b.begin() + 128, b.begin() + 135), (Bytes{0xFF, 4, 0xE5, 4, 0xC1, 0xC5, 0}))
        << "the pad byte after the width is 0, written as a literal";

    testimg::Image five = testimg::pattern_image(5, 2, 8);
    b = write(five);
    // For 5 x 2 pixels the inclusive maxima at offsets 8 and 10 are 4 and 1.
    const Bytes head = {0x0A, 5, 1, 8, 0, 0, 0, 0, 4, 0, 1, 0, 0, 0, 0, 0};
    EXPECT_EQ(Bytes(b.begin(), b.begin() + 16), head);
    EXPECT_EQ(b[65], 1);
    EXPECT_EQ(b[66] | b[67] << 8, 6);
    EXPECT_EQ(b[68] | b[69] << 8, 1);
    // The trailer is the last 769 bytes of the file: the mark, then red, green and blue of each
    // entry in order.
    EXPECT_EQ(b[b.size() - 769], 12);
    EXPECT_EQ(b[b.size() - 768], five.pal[0].r);
    EXPECT_EQ(b.back(), five.pal[255].b);

    // Bytes per line for a width of 11, per plane and rounded up to even: 11 bits take 2 bytes, 11
    // half bytes take 6, and 11 whole bytes take 12. Four-bit pictures are written packed in one
    // plane, though the reader also takes four planes.
    const struct { int depth, bpp, planes, bpl; } layouts[] = {
        {1, 1, 1, 2}, {4, 4, 1, 6}, {24, 8, 3, 12},
    };
    for (const auto &l : layouts) {
        const testimg::Image p = testimg::pattern_image(11, 2, l.depth);
        b = write(p);
        EXPECT_EQ(b[3], l.bpp) << l.depth;
        EXPECT_EQ(b[65], l.planes) << l.depth;
        EXPECT_EQ(b[66] | b[67] << 8, l.bpl) << l.depth;
        EXPECT_EQ(b[16], l.depth == 4 ? p.pal[0].r : 0) << l.depth;
        // Offset 18 + 45 = 63 is the blue of entry 15, the last byte of the header palette.
        EXPECT_EQ(b[18 + 45], l.depth == 4 ? p.pal[15].b : 0) << l.depth;
        if (l.depth == 1) {
            // black and white, for readers that take the colours from the header
            EXPECT_EQ(Bytes(b.begin() + 16, b.begin() + 22), (Bytes{0, 0, 0, 0xFF, 0xFF, 0xFF}));
            EXPECT_EQ(Bytes(b.begin() + 22, b.begin() + 64), Bytes(42, 0));
        }
    }
}

TEST_F(PcxTest, RoundTrips) {
    const struct { int w, h; } sizes[] = {{1, 1}, {2, 3}, {7, 5}, {33, 17}, {130, 4}};
    for (int depth : {1, 4, 8, 24})
        for (const auto &s : sizes) {
            const testimg::Image img = testimg::pattern_image(s.w, s.h, depth, uint32_t(s.w + depth));
            write(img);
            testimg::Image back;
            ASSERT_EQ(testimg::read_image("w.pcx", QIM_FT_PCX, "", &back), QIM_OK) << depth << " " << s.w;
            EXPECT_EQ(back.depth(), depth);
            EXPECT_EQ(testimg::compare_pixels(img, back), "") << depth << " " << s.w << "x" << s.h;
            // Only these depths carry the picture's own palette through the file: 1 bit reads back
            // as black and white, and 24 bits has none.
            if (depth == 4 || depth == 8)
                for (int i = 0; i < (1 << depth); ++i) {
                    EXPECT_EQ(back.pal[i].r, img.pal[i].r);
                    EXPECT_EQ(back.pal[i].g, img.pal[i].g);
                }
        }
    // Runs that continue across lines in the source still read back.
    testimg::Image flat = testimg::make_image(300, 4, 24);
    // Every component is 0xC0 or more, so none of them may be written as a plain literal.
    for (int y = 0; y < 4; ++y) for (int x = 0; x < 300; ++x) flat.set_pixel(x, y, 0xC0C1C2);
    write(flat);
    testimg::Image back;
    // "trunc" drops whatever part of a run lies past the end of a plane's line, so this match also
    // shows that no run written here crosses one.
    ASSERT_EQ(testimg::read_image("w.pcx", QIM_FT_PCX, "trunc", &back), QIM_OK);
    EXPECT_EQ(testimg::compare_pixels(flat, back), "");
}

TEST_F(PcxTest, WriterRefusals) {
    const struct { int w, h, depth; QimStatus rc; } cases[] = {
        {4, 4, 2, QIM_NOT_SUPPORTED}, {4, 4, 32, QIM_NOT_SUPPORTED},
        {0, 4, 8, QIM_BAD_SIZE}, {4, 0, 24, QIM_BAD_SIZE},
        {65537, 1, 1, QIM_BAD_SIZE}, {1, 65537, 8, QIM_BAD_SIZE},
        {65536, 1, 8, QIM_BAD_SIZE}, {65535, 1, 8, QIM_BAD_SIZE},  // bytes per line, even, is 65536
    };
    for (const auto &c : cases) {
        testimg::Image img;
        // Set by hand with just 16 bytes of data behind sizes that need far more, so the writer
        // has to refuse before it reads any pixels.
        img.ih.width = c.w, img.ih.height = c.h, img.ih.depth = c.depth;
        img.data.assign(16, 0);
        // Puts an empty file in place, so get() has something to return and any byte written
        // before the refusal is noticed.
        memfs::put("w.pcx", Bytes{});
        write(img, c.rc);
        EXPECT_TRUE(memfs::get("w.pcx")->empty()) << c.w << " " << c.depth;
    }
    // The largest sizes the fields hold.
    const struct { int w, h, depth; } fits[] = {{65536, 1, 1}, {65534, 1, 8}, {1, 65536, 1}};
    // A size of 65536 fits because the header stores the last coordinate, 65535. At 8 bits the
    // limit is 65534, the largest width whose even bytes per line still fits 16 bits.
    for (const auto &f : fits) {
        const testimg::Image img = testimg::make_image(f.w, f.h, f.depth);
        write(img);
        testimg::Image back;
        ASSERT_EQ(testimg::read_image("w.pcx", QIM_FT_PCX, "", &back), QIM_OK) << f.w;
        EXPECT_EQ(back.width(), f.w);
        EXPECT_EQ(back.height(), f.h);
    }
}

TEST_F(PcxTest, ShortWritesFail) {
    for (int depth : {8, 24}) {
        const testimg::Image img = testimg::pattern_image(300, 120, depth, 5);
        write(img);
        // Takes the complete size from a successful write, so the budgets below follow the encoder
        // if its output changes length.
        const size_t full = memfs::get("w.pcx")->size();
        // These stop the write before and inside the header, right after it, in the middle of the
        // data, and one byte from the end. For 8 bits, full - 769 ends exactly where the trailer
        // would begin.
        for (size_t budget : {size_t(0), size_t(64), size_t(127), size_t(128), full / 2, full - 769, full - 1}) {
            memfs::set_write_budget(budget);
            write(img, QIM_WRITE_FAILED);
            memfs::set_write_budget(SIZE_MAX);
        }
        // A budget of exactly the file's size must succeed, which shows the failures above come
        // from the missing bytes alone.
        memfs::set_write_budget(full);
        write(img);
        memfs::set_write_budget(SIZE_MAX);
    }
}

}  // namespace
