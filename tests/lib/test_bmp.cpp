// The Bitmap codec: headers of every form, palettes, uncompressed, RLE8 and
// RLE4 data, bitmap arrays, the writer's forms and options, and hostile files.
#include "images.h"
#include "memfs.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Reads pairs of hex digits with any white space between them, so test data can be grouped by row.
// The leading blank in the format skips spaces, and %n stores how many characters were consumed
// without counting as a conversion. The loop ends at the end of the text or at the first character
// that is not a hex digit. A lone digit is accepted too: "F" before a blank becomes 0x0F.
Bytes hx(const char *text) {
    Bytes out;
    unsigned v;
    int n;
    while (std::sscanf(text, " %2x%n", &v, &n) == 1) {
        out.push_back(uint8_t(v));
        text += n;
    }
    return out;
}

// Stores the low 16 bits of v, low byte first. Higher bits are dropped, which lets put32 pass its
// whole value for the lower half. The buffer must already reach past at + 1, since nothing here
// grows it.
void put16(Bytes &f, size_t at, uint32_t v) {
    f[at] = uint8_t(v);
    f[at + 1] = uint8_t(v >> 8);
}
void put32(Bytes &f, size_t at, uint32_t v) {
    put16(f, at, v);
    put16(f, at + 2, v >> 16);
}
uint32_t get32(const Bytes &f, size_t at) {
    // The casts come before the shifts: a top byte of 0x80 or more would otherwise be shifted into
    // the sign bit of an int.
    return uint32_t(f[at]) | uint32_t(f[at + 1]) << 8 | uint32_t(f[at + 2]) << 16 | uint32_t(f[at + 3]) << 24;
}

// A bitmap file made field by field.  Long-form fields are stored only as far
// as cb_fix reaches; bytes of the header past offset 40 get tail_fill.
struct BmpFile {
    uint32_t cb_fix = 40;
    int32_t cx = 4, cy = 2;
    uint16_t planes = 1, bits = 8;
    uint32_t compression = 0;
    int64_t clr_used = -1;  // -1: field left 0
    Bytes palette;          // entries as stored
    Bytes pixels;           // pixel data or run-length stream
    int64_t off_bits = -1;  // -1: right after the palette
    uint32_t base = 0;      // where the "BM" will stand in the file (arrays)
    uint8_t tail_fill = 0;

    // The 14-byte file header plus the information header. In the finished bytes this is where the
    // palette starts, or the bit masks that a 40-byte header is followed by.
    size_t header_end() const { return 14 + cb_fix; }
    Bytes bytes() const {
        // Room for at least four header bytes, so that the length field at offset 14 can be stored
        // even when cb_fix is 0. That file is 18 bytes long.
        Bytes f(14 + (cb_fix < 4 ? 4 : cb_fix), 0);
        f[0] = 'B';
        f[1] = 'M';
        put32(f, 2, uint32_t(f.size() + palette.size() + pixels.size()));
        // The data offset counts from the start of the whole file, not from this "BM", so base is
        // added. The first bitmap of an array has base 14; with a 40-byte header and one 4-byte
        // palette entry its pixels are at 14 + 54 + 4 = 72.
        put32(f, 10, off_bits >= 0 ? uint32_t(off_bits) : uint32_t(base + f.size() + palette.size()));
        put32(f, 14, cb_fix);
        // The 12-byte form has 16-bit sizes in other places and no compression, size or colour
        // count. Those members are ignored here, and a negative or larger size is cut to its low
        // 16 bits.
        if (cb_fix == 12) {
            put16(f, 18, uint32_t(cx));
            put16(f, 20, uint32_t(cy));
            put16(f, 22, planes);
            put16(f, 24, bits);
        } else {
            auto field = [&](uint32_t off, uint32_t size, uint32_t v) {
                // A field is stored only if it fits whole, which also keeps the write inside f.
                // With cb_fix 15 the planes (12 to 13) are stored but the bit count (14 to 15) is
                // not; with cb_fix 32 the colour count at 32 is left out.
                if (off + size > cb_fix) return;
                if (size == 2) put16(f, 14 + off, v);
                else put32(f, 14 + off, v);
            };
            field(4, 4, uint32_t(cx));
            field(8, 4, uint32_t(cy));
            field(12, 2, planes);
            field(14, 2, bits);
            field(16, 4, compression);
            field(20, 4, uint32_t(pixels.size()));
            field(32, 4, clr_used >= 0 ? uint32_t(clr_used) : 0);
            for (uint32_t i = 40; i < cb_fix; ++i) f[14 + i] = tail_fill;
        }
        f.insert(f.end(), palette.begin(), palette.end());
        f.insert(f.end(), pixels.begin(), pixels.end());
        return f;
    }
};

// n palette entries of `entry_bytes` each: entry i is (b, g, r) = (i, 2i+1, 255-i).
Bytes ramp_palette(int n, int entry_bytes) {
    Bytes p;
    for (int i = 0; i < n; ++i) {
        p.push_back(uint8_t(i));
        // Wraps at 256: entry 200 gets 401 - 256 = 145. Green alone therefore does not identify an
        // entry, but blue and red do.
        p.push_back(uint8_t(2 * i + 1));
        p.push_back(uint8_t(255 - i));
        if (entry_bytes == 4) p.push_back(0);
    }
    return p;
}

// An OS/2 bitmap array holding the given bitmaps one after another.  next[i],
// when given, replaces the offNext of array header i.
Bytes array_file(std::vector<BmpFile> bitmaps, std::vector<int64_t> next = {}) {
    // Works in two passes. The first lays out a 14-byte "BA" header and a bitmap for each element
    // and records where each header starts; the second fills in the links, since a header's
    // successor has no known offset until the bitmap before it has been written. The bitmaps are
    // taken by value, so changing base leaves the caller's objects alone.
    Bytes f;
    std::vector<size_t> starts;
    for (BmpFile &bm : bitmaps) {
        starts.push_back(f.size());
        // Must be set before bytes() is called, because the data offset stored there includes it.
        // The 14 is the array header about to be put in front.
        bm.base = uint32_t(f.size() + 14);
        Bytes head(14, 0);
        head[0] = 'B';
        head[1] = 'A';
        f.insert(f.end(), head.begin(), head.end());
        const Bytes b = bm.bytes();
        f.insert(f.end(), b.begin(), b.end());
    }
    for (size_t i = 0; i < starts.size(); ++i) {
        // The last header gets link 0, which ends the chain. A negative entry in next keeps the
        // default, so {-1, 14} changes the second link and nothing else, while an explicit 0 cuts
        // the chain at that header.
        uint32_t link = i + 1 < starts.size() ? uint32_t(starts[i + 1]) : 0;
        if (i < next.size() && next[i] >= 0) link = uint32_t(next[i]);
        put32(f, starts[i] + 6, link);
    }
    return f;
}

constexpr uint8_t kFill = 0xCC;    // what a buffer holds before a read
constexpr size_t kGuard = 64;      // bytes past the pixel buffer that must stay kFill

// What one read produced. Use a fresh object when the guard or the data matter: read_file clears
// guard_intact on damage but does not set it again, and data keeps its old contents when a read
// stops before the pixels.
struct Got {
    ImageHeader ih{};
    PaletteEntry pal[256];
    Bytes data;  // stride * height
    bool guard_intact = true;

    // Depends on the width and depth in the header, so it has a meaning only once the header has
    // been read. The same goes for row(), which also needs data to hold row y.
    size_t stride() const { return testimg::stride_of(ih.width, ih.depth); }
    // The first `n` bytes of row y (0 = bottom row) as hex.
    std::string row(int y, size_t n) const {
        std::string s;
        char b[3];
        for (size_t i = 0; i < n; ++i) {
            std::snprintf(b, sizeof b, "%02X", data[size_t(y) * stride() + i]);
            s += b;
        }
        return s;
    }
};

// Reads a file through the public interface with memfs, into a palette and
// a buffer prefilled with sentinels; returns the first failing status.
QimStatus read_file(const std::string &fn, const char *opt, Got *out) {
    // A sentinel in every entry shows afterwards which ones the reader wrote. Tests look for 0xA5
    // where the palette must be left alone.
    for (PaletteEntry &e : out->pal) e = {0xA5, 0xA5, 0xA5};
    const int fd = qim_io_open(fn.c_str(), QIM_MODE_READ);
    if (fd < 0) return QIM_NOT_FOUND;
    // The three reads share the descriptor and run in this order, each after the previous one
    // succeeded. The header must come first because the buffer is sized from its width, height and
    // depth.
    QimStatus rc = qim_read_header(fn.c_str(), fd, QIM_FT_BMP, &out->ih, opt);
    if (rc == QIM_OK) rc = qim_read_palette(fd, QIM_FT_BMP, &out->ih, out->pal);
    if (rc == QIM_OK) {
        const size_t n = out->stride() * size_t(out->ih.height);
        // Filling with 0xCC rather than zero means that zeros seen later were put there by the
        // reader, and the extra kGuard bytes reveal a write past the end of the picture.
        out->data.assign(n + kGuard, kFill);
        rc = qim_read_data(fd, QIM_FT_BMP, &out->ih, out->data.data());
        for (size_t i = n; i < n + kGuard; ++i) out->guard_intact &= out->data[i] == kFill;
        // Drops the guard after it was checked, so data can be compared directly with the expected
        // picture bytes.
        out->data.resize(n);
    }
    qim_io_close(fd);
    return rc;
}

QimStatus read_bytes(const Bytes &file, const char *opt, Got *out) {
    memfs::put("t.bmp", file);
    return read_file("t.bmp", opt, out);
}

// Points the library's file routines at memfs before each test and back at the host afterwards.
// TearDown also runs when an ASSERT leaves a test early, so neither memfs nor routines installed
// by a test itself stay behind for the next one.
class Bmp : public ::testing::Test {
protected:
    void SetUp() override { memfs::install(); }
    void TearDown() override { memfs::install_host(); }
};

// ---- round trips -------------------------------------------------------------

Bytes inverted(const Bytes &b) {
    // Complements a copy, row padding included. Comparisons made with it therefore also require
    // that inverted data has inverted padding.
    Bytes r(b);
    for (uint8_t &v : r) v = uint8_t(~v);
    return r;
}

TEST_F(Bmp, RoundTripsEveryDepthFormAndOption) {
    enum Bits { Same, Inverted };
    const struct {
        int depth;
        const char *wopt, *ropt;
        Bits file_bits;      // the pixel bytes as they stand in the file
        Bits read_bits;      // what the reader hands back with ropt
        bool os2v1;
        int pal0;            // 1 bit: red of the palette entry 0 read back
    } cases[] = {
        {4, "", "", Same, Same, false, -1},        {8, "", "", Same, Same, false, -1},
        {24, "", "", Same, Same, false, -1},       {4, "1.1", "", Same, Same, true, -1},
        {8, "1.1", "", Same, Same, true, -1},      {24, "1.1", "", Same, Same, true, -1},
        {8, "win", "", Same, Same, false, -1},     {8, "2.0", "", Same, Same, false, -1},
        {4, "invb", "", Inverted, Inverted, false, -1}, {8, "invb", "invb", Inverted, Same, false, -1},
        {24, "1.1,invb", "invb", Inverted, Same, true, -1},
        {8, "darkfg", "", Same, Same, false, -1},  // 1-bit options leave other depths alone
        {4, "inv lightfg", "", Same, Same, false, -1},
        // 1 bit: the file always holds black, white (white, black with "inv");
        // the reader swaps the two entries unless told "inv".
        {1, "", "", Same, Same, false, 255},       {1, "1.1", "", Same, Same, true, 255},
        {1, "", "inv", Same, Same, false, 0},      {1, "invb", "INVB", Inverted, Same, false, 255},
        {1, "inv", "", Same, Same, false, 0},      {1, "1.1 inv", "inv", Same, Same, true, 255},
        {1, "darkfg", "", Inverted, Inverted, false, 255},  {1, "lightfg", "", Same, Same, false, 255},
        {1, "darkfg,invb", "", Same, Same, false, 255},     {1, "lightfg invb", "", Inverted, Inverted, false, 255},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string("depth ") + std::to_string(c.depth) + " write '" + c.wopt + "' read '" + c.ropt + "'");
        // A width of 37 leaves padding in the rows at every depth tested: 5 bytes grow to 8 at 1
        // bit, 19 to 20 at 4 bits, 37 to 40 at 8 bits and 111 to 112 at 24 bits. A codec that
        // confused row length with stride would fail in all of them.
        const testimg::Image img = testimg::pattern_image(37, 23, c.depth, 7);  // 1-bit palette: black, white
        const testimg::Image before = img;
        ASSERT_EQ(testimg::write_image("r.bmp", QIM_FT_BMP, img, c.wopt), QIM_OK);
        EXPECT_EQ(img.data, before.data) << "writer changed the caller's buffer";

        const Bytes &file = *memfs::get("r.bmp");
        const size_t entries = c.depth == 24 ? 0 : size_t(1) << c.depth;
        // Headers of 14 + 12 bytes with 3-byte entries, or 14 + 40 bytes with 4-byte entries. At 8
        // bits that gives 26 + 768 = 794 and 54 + 1024 = 1078; at 24 bits there is no palette.
        const size_t off_bits = c.os2v1 ? 26 + 3 * entries : 54 + 4 * entries;
        ASSERT_EQ(file.size(), off_bits + img.data.size());
        EXPECT_EQ(get32(file, 2), file.size());
        EXPECT_EQ(get32(file, 10), off_bits);
        EXPECT_EQ(get32(file, 14), c.os2v1 ? 12u : 40u);
        const Bytes stored(file.begin() + long(off_bits), file.end());
        // Two inversions cancel: with "darkfg,invb" the palette test asks for one and invb for
        // another, so the stored bits equal the picture's. With "lightfg invb" only invb acts and
        // the bits are stored inverted.
        EXPECT_EQ(stored, c.file_bits == Same ? img.data : inverted(img.data));

        Got got;
        ASSERT_EQ(read_file("r.bmp", c.ropt, &got), QIM_OK);
        EXPECT_EQ(got.ih.width, 37);
        EXPECT_EQ(got.ih.height, 23);
        EXPECT_EQ(got.ih.depth, c.depth);
        EXPECT_EQ(got.data, c.read_bits == Same ? img.data : inverted(img.data));
        if (c.depth == 1) {
            EXPECT_EQ(got.pal[0].r, c.pal0);
            EXPECT_EQ(got.pal[0].g, c.pal0);
            // The other entry must be the opposite colour: 0 when entry 0 is white, 255 when it is
            // black.
            EXPECT_EQ(got.pal[1].b, 255 - c.pal0);
        } else if (c.depth < 24) {
            for (size_t i = 0; i < entries; ++i) {
                EXPECT_EQ(got.pal[i].r, img.pal[i].r) << i;
                EXPECT_EQ(got.pal[i].g, img.pal[i].g) << i;
                EXPECT_EQ(got.pal[i].b, img.pal[i].b) << i;
            }
        } else {
            EXPECT_EQ(got.pal[0].r, 0xA5) << "24-bit read touched the palette";
        }
    }
}

TEST_F(Bmp, OneBitColoursSurviveWithMatchingInvOptions) {
    // Written plainly and read with "inv", or written with "inv" and read
    // plainly, a black-on-white picture keeps its colours.
    const testimg::Image img = testimg::pattern_image(19, 5, 1, 3);
    const char *pairs[][2] = {{"", "inv"}, {"inv", ""}, {"1.1", "inv"}};
    // Exactly one side may have "inv". The plain writer stores black, white and the plain reader
    // swaps them, so with the option on neither side the bits would come back unchanged under a
    // reversed palette, a negative of the picture.
    for (const auto &p : pairs) {
        ASSERT_EQ(testimg::write_image("c.bmp", QIM_FT_BMP, img, p[0]), QIM_OK);
        testimg::Image back;
        ASSERT_EQ(testimg::read_image("c.bmp", QIM_FT_BMP, p[1], &back), QIM_OK);
        EXPECT_EQ(testimg::compare_pixels(img, back), "") << p[0] << " / " << p[1];
    }
}

TEST_F(Bmp, OneBitFileReadAndWrittenAgainKeepsItsBytes) {
    BmpFile bm;
    bm.cx = 13;
    bm.cy = 3;
    bm.bits = 1;
    bm.palette = hx("00 00 00 00 FF FF FF 00");
    // Thirteen pixels take two bytes, padded to four. The second byte of a row has three unused
    // low bits, and in 0F they are set, so the round trip also shows that bits beyond the width
    // survive.
    bm.pixels = hx("F0 0F A5 00  01 02 03 00  80 40 20 00");
    const Bytes file = bm.bytes();
    Got got;
    ASSERT_EQ(read_bytes(file, "", &got), QIM_OK);
    EXPECT_EQ(got.pal[0].r, 255);  // black, white in the file reads white, black
    EXPECT_EQ(got.pal[1].r, 0);
    EXPECT_EQ(got.data, bm.pixels);
    Got plain;
    ASSERT_EQ(read_bytes(file, "inv", &plain), QIM_OK);
    EXPECT_EQ(plain.pal[0].r, 0);
    EXPECT_EQ(plain.pal[1].r, 255);

    const int fd = qim_io_create("again.bmp", QIM_MODE_WRITE);
    // The palette goes in as white, black, yet the file gets black, white again and the bits are
    // not touched, which is why the two files can match. Comparing whole files also fixes the
    // remaining header fields: an image size of 12 at offset 20 of the information header, and a
    // colour count of 0.
    ASSERT_EQ(qim_write("again.bmp", fd, QIM_FT_BMP, &got.ih, got.pal, got.data.data(), ""), QIM_OK);
    qim_io_close(fd);
    EXPECT_EQ(*memfs::get("again.bmp"), file);
}

// darkfg inverts the bits when entry 0 is darker than entry 1; lightfg inverts them when entry 0
// is at least as light. For green {0, 200, 0} against magenta {255, 0, 255} the weights give 60 *
// 200 = 12000 and 30 * 255 + 10 * 255 = 10200, so entry 0 is the lighter one and darkfg leaves the
// bits alone.
TEST_F(Bmp, DarkAndLightForegroundFollowThePalette) {
    testimg::Image img = testimg::pattern_image(8, 2, 1, 5);
    const struct { PaletteEntry p0, p1; const char *opt; bool inverted; } cases[] = {
        {{0, 0, 0}, {255, 255, 255}, "darkfg", true},
        {{0, 0, 0}, {255, 255, 255}, "lightfg", false},
        {{255, 255, 255}, {0, 0, 0}, "darkfg", false},
        {{255, 255, 255}, {0, 0, 0}, "lightfg", true},
        {{10, 10, 10}, {10, 10, 10}, "lightfg", true},   // equal counts as light
        {{10, 10, 10}, {10, 10, 10}, "darkfg", false},
        {{0, 200, 0}, {255, 0, 255}, "darkfg", false},   // lightness 30r+60g+10b: green is lighter
        {{0, 0, 0}, {255, 255, 255}, "darkfg lightfg", true},  // only darkfg's test holds
    };
    for (const auto &c : cases) {
        img.pal[0] = c.p0;
        img.pal[1] = c.p1;
        ASSERT_EQ(testimg::write_image("d.bmp", QIM_FT_BMP, img, c.opt), QIM_OK);
        const Bytes &f = *memfs::get("d.bmp");
        // The stored palette is black, white whatever two colours the picture had; the options act
        // on the bits alone.
        EXPECT_EQ(Bytes(f.begin() + 54, f.begin() + 62), hx("00 00 00 00 FF FF FF 00")) << c.opt;
        const Bytes stored(f.begin() + 62, f.end());
        EXPECT_EQ(stored, c.inverted ? inverted(img.data) : img.data) << c.opt;
    }
}

// With pal1bpp a 1-bit picture keeps its own two colours and its bits, in
// either form and whatever the foreground options say.
TEST_F(Bmp, OneBitPaletteKeptWithPal1bpp) {
    testimg::Image img = testimg::pattern_image(8, 2, 1, 5);
    img.pal[0] = {200, 0, 0};
    img.pal[1] = {255, 255, 0};
    const struct { const char *opt; size_t palAt, entryBytes; } cases[] = {
        {"pal1bpp", 54, 4}, {"pal1bpp lightfg", 54, 4}, {"pal1bpp,darkfg,inv", 54, 4}, {"1.1 pal1bpp", 26, 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.opt);
        ASSERT_EQ(testimg::write_image("k.bmp", QIM_FT_BMP, img, c.opt), QIM_OK);
        const Bytes &f = *memfs::get("k.bmp");
        // Entries are stored blue, green, red, so {200, 0, 0} becomes 0, 0, 200. A fourth byte,
        // where the form has one, is skipped in the comparisons.
        const Bytes red{0, 0, 200}, yellow{0, 255, 255};
        EXPECT_EQ(Bytes(f.begin() + long(c.palAt), f.begin() + long(c.palAt) + 3), red);
        EXPECT_EQ(Bytes(f.begin() + long(c.palAt + c.entryBytes), f.begin() + long(c.palAt + c.entryBytes) + 3), yellow);
        EXPECT_EQ(Bytes(f.begin() + long(c.palAt + 2 * c.entryBytes), f.end()), img.data);
        testimg::Image back;
        // Read with "inv" because the reader would otherwise swap the two entries, and the colours
        // would not match.
        ASSERT_EQ(testimg::read_image("k.bmp", QIM_FT_BMP, "inv", &back), QIM_OK);
        EXPECT_EQ(testimg::compare_pixels(back, img), "");
        // Needed besides the colour comparison: a swapped palette with inverted bits would look
        // the same and pass that one.
        EXPECT_EQ(back.data, img.data);
    }
}

TEST_F(Bmp, WriterRefusesContradictingOptionsAndBadHeaders) {
    const testimg::Image img = testimg::pattern_image(4, 4, 8);
    // "win" and "2.0" both choose the long form, so either one contradicts "1.1" in any order. The
    // cases also cover comma, blank and tab as separators, and upper case.
    for (const char *opt : {"1.1,win", "2.0 1.1", "WIN\t1.1", "1.1,2.0"})
        EXPECT_EQ(testimg::write_image("o.bmp", QIM_FT_BMP, img, opt), QIM_BAD_OPTION) << opt;

    const uint8_t data[64] = {};
    PaletteEntry pal[256] = {};
    // The refusals fall into three groups: depths the writer has no form for, sizes that are zero,
    // negative or too large in total (65536 x 65536 at 8 bits is 4 GiB), and sizes that do not fit
    // the 16-bit fields of the 1.x header.
    const struct { int32_t w, h, d; const char *opt; QimStatus rc; } cases[] = {
        {4, 4, 16, "", QIM_NOT_SUPPORTED}, {4, 4, 32, "", QIM_NOT_SUPPORTED}, {4, 4, 0, "", QIM_NOT_SUPPORTED},
        {0, 4, 8, "", QIM_BAD_SIZE},       {4, 0, 8, "", QIM_BAD_SIZE},       {4, -4, 8, "", QIM_BAD_SIZE},
        {65536, 65536, 8, "", QIM_BAD_SIZE},
        {65536, 1, 1, "1.1", QIM_BAD_SIZE}, {1, 65536, 1, "1.1", QIM_BAD_SIZE},
    };
    for (const auto &c : cases) {
        ImageHeader ih{};
        ih.width = c.w;
        ih.height = c.h;
        ih.depth = c.d;
        const int fd = qim_io_create("h.bmp", QIM_MODE_WRITE);
        EXPECT_EQ(qim_write("h.bmp", fd, QIM_FT_BMP, &ih, pal, data, c.opt), c.rc) << c.w << "x" << c.h << "x" << c.d;
        qim_io_close(fd);
        // The file exists because qim_io_create made it, but it must still be empty: the header
        // and options are checked before the first byte goes out.
        EXPECT_TRUE(memfs::get("h.bmp")->empty()) << "wrote before refusing";
    }
    // 65535 still fits the 1.x form; wider only the long form.
    testimg::Image wide = testimg::make_image(65535, 1, 1);
    EXPECT_EQ(testimg::write_image("w.bmp", QIM_FT_BMP, wide, "1.1"), QIM_OK);
    wide = testimg::make_image(65536, 1, 1);
    EXPECT_EQ(testimg::write_image("w.bmp", QIM_FT_BMP, wide, ""), QIM_OK);
}

// Limits how many bytes the file system takes and places the limit at and around each boundary
// between headers, palette and data. In the plain long form the file has 54 + 1024 + 920 = 1998
// bytes, so a budget of 1997 must fail and 1998 must be enough.
TEST_F(Bmp, ShortWritesFail) {
    const testimg::Image img = testimg::pattern_image(37, 23, 8);  // data 40 * 23 = 920 bytes
    const size_t data_bytes = img.data.size();
    const struct { const char *opt; size_t headers, palette; } forms[] = {
        {"", 54, 1024}, {"invb", 54, 1024}, {"1.1", 26, 768}, {"1.1 invb", 26, 768},
    };
    for (const auto &f : forms) {
        const size_t total = f.headers + f.palette + data_bytes;
        for (size_t budget : {size_t(0), size_t(1), f.headers - 1, f.headers, f.headers + 5,
                              f.headers + f.palette - 1, f.headers + f.palette, total - 1}) {
            memfs::set_write_budget(budget);
            EXPECT_EQ(testimg::write_image("s.bmp", QIM_FT_BMP, img, f.opt), QIM_WRITE_FAILED)
                << "'" << f.opt << "' budget " << budget;
        }
        memfs::set_write_budget(total);
        EXPECT_EQ(testimg::write_image("s.bmp", QIM_FT_BMP, img, f.opt), QIM_OK) << f.opt;
        // Lifts the limit again; the larger picture written below would not fit in the budget left
        // over from the last form.
        memfs::set_write_budget(SIZE_MAX);
    }
    // Inverted data goes out in pieces of at most 1024 bytes.
    const testimg::Image big = testimg::pattern_image(100, 30, 24);
    memfs::reset_counters();
    ASSERT_EQ(testimg::write_image("p.bmp", QIM_FT_BMP, big, "invb"), QIM_OK);
    // Rounds up: rows of 300 bytes times 30 make 9000, which needs 9 pieces, and at least one more
    // write is needed for the headers. The counters are reset first so that they cover this one
    // picture.
    const size_t pieces = (big.data.size() + 1023) / 1024;
    EXPECT_GE(size_t(memfs::counters().write), 1 + pieces);
}

// File routines whose write number `fail_at` (counting from 0) fails; every
// other write succeeds whole.
namespace flaky {
// With fail_at at -1 no write fails, as the count starts at 0, and the routines merely count. Both
// variables must be set before each run because they outlive it.
int fail_at = -1, writes = 0;
int open(const char *, int) { return 3; }
int close(int) { return 0; }
long lseek(int, long pos, int) { return pos; }
int read(int, void *, int) { return 0; }
// Compares the old count and then raises it, so the failing write is counted too and the ones
// after it succeed again.
int write(int, const void *, int len) { return writes++ == fail_at ? -1 : len; }
}  // namespace flaky

TEST_F(Bmp, EveryFailedWriteIsReported) {
    // Replaces the memfs routines set up by the fixture; TearDown installs the host's routines
    // again. Nothing is stored by these, and the descriptor 3 passed below is just the value that
    // flaky::open returns.
    qim_io_setup(flaky::open, flaky::open, flaky::close, flaky::lseek, flaky::read, flaky::write);
    for (const char *opt : {"", "1.1", "invb"}) {
        const testimg::Image img = testimg::pattern_image(300, 9, 4);  // data 1368 bytes: two pieces when inverted
        flaky::fail_at = -1;
        flaky::writes = 0;
        // A first run without failures finds out how many writes this form makes; the loop then
        // fails them one at a time. As the later writes succeed, a result that the writer ignored
        // cannot be hidden by a second failure, which a byte budget would cause.
        ASSERT_EQ(qim_write("f.bmp", 3, QIM_FT_BMP, &img.ih, img.pal, img.data.data(), opt), QIM_OK);
        const int total = flaky::writes;
        EXPECT_GE(total, 3) << opt;  // header, palette, data at least
        for (int k = 0; k < total; ++k) {
            flaky::fail_at = k;
            flaky::writes = 0;
            EXPECT_EQ(qim_write("f.bmp", 3, QIM_FT_BMP, &img.ih, img.pal, img.data.data(), opt), QIM_WRITE_FAILED)
                << "'" << opt << "' write " << k;
        }
    }
}

// ---- header ------------------------------------------------------------------

TEST_F(Bmp, HeaderLengthsAndFields) {
    // The numbered statuses are 300 for a plane count other than 1, 301 for a bit count the form
    // does not take and 302 for a header length. The 12-byte form accepts neither 16 nor 32 bits;
    // in the longer form both are reported as depth 24. At 32 bits a width of 0x7FFFFFFF / 4 + 1 =
    // 536870912 needs rows of 2^31 bytes, one more than a signed 32-bit number holds. INT32_MIN is
    // refused as a height because its negation does not fit either.
    const struct { uint32_t cb_fix; uint16_t planes, bits; int32_t cx, cy; QimStatus rc; } cases[] = {
        {12, 1, 8, 4, 2, QIM_OK},   {16, 1, 8, 4, 2, QIM_OK},   {20, 1, 8, 4, 2, QIM_OK},
        {36, 1, 8, 4, 2, QIM_OK},   {40, 1, 8, 4, 2, QIM_OK},   {42, 1, 8, 4, 2, QIM_OK},
        {44, 1, 8, 4, 2, QIM_OK},   {46, 1, 8, 4, 2, QIM_OK},   {64, 1, 8, 4, 2, QIM_OK},
        {108, 1, 8, 4, 2, QIM_OK},  {124, 1, 8, 4, 2, QIM_OK},
        {41, 1, 8, 4, 2, 302},      {15, 1, 8, 4, 2, 302},      {68, 1, 8, 4, 2, 302},
        {0, 1, 8, 4, 2, 302},       {13, 1, 8, 4, 2, 302},      {48 + 2, 1, 8, 4, 2, 302},
        {100, 1, 8, 4, 2, 302},     {128, 1, 8, 4, 2, 302},     {0xFFFFFFFF, 1, 8, 4, 2, 302},
        {40, 2, 8, 4, 2, 300},      {40, 0, 8, 4, 2, 300},      {12, 3, 8, 4, 2, 300},
        {40, 1, 2, 4, 2, 301},      {40, 1, 16, 4, 2, QIM_OK},  {40, 1, 32, 4, 2, QIM_OK},
        {124, 1, 16, 4, 2, QIM_OK}, {40, 1, 15, 4, 2, 301},     {40, 1, 48, 4, 2, 301},
        {12, 1, 0, 4, 2, 301},      {12, 1, 16, 4, 2, 301},     {12, 1, 32, 4, 2, 301},
        {40, 1, 32, 0x7FFFFFFF / 4 + 1, 1, QIM_BAD_SIZE},  // its file rows would not be addressable
        {40, 1, 8, 0, 2, QIM_BAD_SIZE}, {40, 1, 8, 4, 0, QIM_BAD_SIZE}, {12, 1, 8, 0, 2, QIM_BAD_SIZE},
        {40, 2, 16, 0, 2, QIM_BAD_SIZE},  // size is tested first
        {40, 1, 8, -4, 2, QIM_BAD_SIZE},
        {40, 1, 24, 0x7FFFFFFF, 0x7FFFFFFF, QIM_BAD_SIZE},
        {40, 1, 8, 65536, 65536, QIM_BAD_SIZE},
        {40, 1, 8, 4, INT32_MIN, QIM_BAD_SIZE},
        {12, 1, 24, 65535, 65535, QIM_BAD_SIZE},
        {12, 1, 1, 65535, 65535, QIM_LIMIT_PIXELS},  // 512 MiB: addressable, past the default pixel limit
    };
    for (const auto &c : cases) {
        BmpFile bm;
        // This length cannot be built directly: 14 + 0xFFFFFFFF wraps to 13 in 32 bits, and the
        // buffer would end before the length field. The file is made with 40 and the field
        // replaced afterwards.
        bm.cb_fix = c.cb_fix == 0xFFFFFFFF ? 40 : c.cb_fix;
        bm.planes = c.planes;
        bm.bits = c.bits;
        bm.cx = c.cx;
        bm.cy = c.cy;
        Bytes f = bm.bytes();
        if (c.cb_fix == 0xFFFFFFFF) put32(f, 14, c.cb_fix);
        memfs::put("h.bmp", f);
        const int fd = qim_io_open("h.bmp", QIM_MODE_READ);
        ImageHeader ih{};
        // The file has no palette and no pixel data, so the header read must succeed without
        // looking for them. For length 0 it has just 18 bytes, and the expected 302 shows that the
        // length is judged before further fields are needed.
        EXPECT_EQ(qim_read_header("h.bmp", fd, QIM_FT_BMP, &ih, ""), c.rc)
            << "cbFix " << c.cb_fix << " planes " << c.planes << " bits " << c.bits << " " << c.cx << "x" << c.cy;
        if (c.rc == QIM_OK) {
            EXPECT_EQ(ih.width, c.cx);
            EXPECT_EQ(ih.height, c.cy);
            EXPECT_EQ(ih.depth, c.bits == 16 || c.bits == 32 ? 24 : c.bits);
        }
        qim_io_close(fd);
    }
}

TEST_F(Bmp, MagicAndTruncatedHeaders) {
    Got got;
    // Four bytes are far too few for a header, yet the status is about the magic: the two letters
    // are judged before the rest is asked for. With fewer than two bytes it is a read failure.
    EXPECT_EQ(read_bytes(hx("42 58 00 00"), "", &got), QIM_BAD_MAGIC);
    EXPECT_EQ(read_bytes(hx("4D 42 00 00"), "", &got), QIM_BAD_MAGIC);  // byte order matters
    EXPECT_EQ(read_bytes(Bytes{}, "", &got), QIM_READ_FAILED);
    EXPECT_EQ(read_bytes(hx("42"), "", &got), QIM_READ_FAILED);

    // Every cut inside the headers is a read failure; so is every cut after
    // them that loses pixel data, which keeps the whole rows it read and
    // reports the others missing, zero-filled.
    BmpFile plain;
    plain.cx = 5;
    plain.cy = 3;
    plain.clr_used = 4;
    plain.palette = ramp_palette(4, 4);
    for (size_t i = 0; i < 24; ++i) plain.pixels.push_back(uint8_t(i + 1));
    BmpFile os2 = plain;
    os2.cb_fix = 12;
    os2.bits = 1;
    os2.palette = ramp_palette(2, 3);
    // Keeps 12 of the 24 bytes: three rows of 4 bytes, which is what 5 pixels take at 1 bit once
    // padded.
    os2.pixels.resize(12, 0x5A);
    BmpFile rle = plain;
    rle.compression = 1;
    // One row of each kind: a run of five 01, an end of line, three literal bytes with a pad byte,
    // an end of line, a run of five 05 and the end of the bitmap.
    rle.pixels = hx("05 01 00 00 00 03 02 03 04 00 00 00 05 05 00 01");
    const struct { const char *name; Bytes file; size_t header_end; size_t data_at; size_t stride; } files[] = {
        {"long", plain.bytes(), plain.header_end(), plain.header_end() + 16, 8},
        {"os2", os2.bytes(), os2.header_end(), os2.header_end() + 6, 4},
        {"rle", rle.bytes(), rle.header_end(), rle.header_end() + 16, 8},
        {"array", array_file({plain}), 14 + plain.header_end(), 14 + plain.header_end() + 16, 8},
    };
    for (const auto &f : files) {
        Got whole;
        ASSERT_EQ(read_bytes(f.file, "", &whole), QIM_OK) << f.name;
        // Tries every shorter length of the file, starting with the empty one. The uncut file was
        // read first as the reference.
        for (size_t len = 0; len < f.file.size(); ++len) {
            SCOPED_TRACE(std::string(f.name) + " cut at " + std::to_string(len));
            Got cut;
            const QimStatus rc = read_bytes(Bytes(f.file.begin(), f.file.begin() + long(len)), "", &cut);
            if (len < f.header_end) {
                EXPECT_EQ(rc, QIM_READ_FAILED);
                continue;
            }
            EXPECT_TRUE(cut.guard_intact);
            int32_t first = -1, count = -1;
            ASSERT_EQ(qim_missing_rows(&first, &count), QIM_OK);
            if (std::strcmp(f.name, "rle") == 0) {
                // The last row is whole once its run is: only the end codes may go.
                const bool whole_rows = len >= f.file.size() - 2;
                EXPECT_EQ(rc, whole_rows ? QIM_OK : QIM_READ_FAILED);
                if (whole_rows) {
                    EXPECT_EQ(count, 0);
                    EXPECT_EQ(cut.data, whole.data);
                } else {
                    EXPECT_TRUE(first == 0 && count >= 1 && count <= 3) << first << " " << count;
                }
                continue;
            }
            // A cut inside the palette counts as no pixel data. For "long" the data starts at 70
            // with rows of 8 bytes: cut at 83, 13 bytes remain, one row is kept and two are
            // missing. The five bytes of the second row that were in the file must read as zero
            // too.
            const size_t have = len > f.data_at ? len - f.data_at : 0;
            const size_t rows_kept = have / f.stride;
            EXPECT_EQ(rc, rows_kept >= 3 ? QIM_OK : QIM_READ_FAILED);
            // Rows are stored bottom-up: the top ones are missing.
            EXPECT_EQ(first, 0);
            EXPECT_EQ(count, int32_t(3 - std::min<size_t>(rows_kept, 3)));
            for (size_t i = 0; i < cut.data.size(); ++i)
                ASSERT_EQ(cut.data[i], i < rows_kept * f.stride ? whole.data[i] : 0) << "byte " << i;
        }
    }
}

// A count of 0, or one above what the depth can index, means the full palette: 300 at 8 bits gives
// 256. Any other count is the number of entries read, and those beyond it keep the sentinel.
TEST_F(Bmp, ColoursUsedDecidesThePaletteLength) {
    const struct { uint16_t bits; int64_t clr_used; uint32_t cb_fix; int expect_set; } cases[] = {
        {8, 0, 40, 256}, {8, 300, 40, 256}, {8, 17, 40, 17}, {4, 5, 40, 5}, {4, 0, 40, 16},
        {1, 1, 40, 1}, {8, 3, 32, 256},  // no cclrUsed field in a 32-byte header
        {4, 3, 36, 3},
    };
    for (const auto &c : cases) {
        BmpFile bm;
        bm.bits = c.bits;
        bm.cb_fix = c.cb_fix;
        bm.clr_used = c.clr_used;
        // Storing all 256 entries also moves the pixel data behind them, so the reader has to go
        // by the offset in the file header and not by where its palette read stopped.
        bm.palette = ramp_palette(256, 4);  // more than used: the rest is never read
        bm.pixels.assign(testimg::stride_of(bm.cx, c.bits) * size_t(bm.cy), 0);
        Got got;
        // Without "inv" the 1-bit case would have its two entries swapped, and the single one that
        // was set would turn up at index 1.
        ASSERT_EQ(read_bytes(bm.bytes(), "inv", &got), QIM_OK);
        for (int i = 0; i < 256; ++i) {
            const bool set = i < c.expect_set;
            // All three channels are compared because one can equal the sentinel by chance: entry
            // 90 has red 255 - 90 = 165, which is 0xA5.
            EXPECT_EQ(got.pal[i].r, set ? uint8_t(255 - i) : 0xA5) << "bits " << c.bits << " used " << c.clr_used << " entry " << i;
            EXPECT_EQ(got.pal[i].g, set ? uint8_t(2 * i + 1) : 0xA5);
            EXPECT_EQ(got.pal[i].b, set ? uint8_t(i) : 0xA5);
        }
    }
}

TEST_F(Bmp, PaletteCutShortReadsAsBlack) {
    BmpFile bm;
    bm.bits = 4;
    bm.palette = ramp_palette(16, 4);
    Bytes f = bm.bytes();
    // 54 + 14 = 68 bytes. Entry 3 has its blue and green in the file but no red; it must come back
    // black as a whole, not as a mixture of stored and missing channels.
    f.resize(bm.header_end() + 4 * 3 + 2);  // three entries and half of the fourth
    Got got;
    ASSERT_EQ(read_bytes(f, "", &got), QIM_READ_FAILED);  // and no pixels
    EXPECT_EQ(got.pal[2].r, 253);
    for (int i = 3; i < 16; ++i) EXPECT_EQ(got.pal[i].r + got.pal[i].g + got.pal[i].b, 0) << i;
    // A 4-bit picture has 16 entries, so the blackening must stop there and leave index 16 with
    // its sentinel.
    EXPECT_EQ(got.pal[16].r, 0xA5);
}

TEST_F(Bmp, LaterWindowsHeadersIgnoreTheirTail) {
    BmpFile bm;
    bm.bits = 24;
    bm.cx = 3;
    bm.cy = 2;
    bm.pixels = hx("01 02 03 04 05 06 07 08 09 00 00 00 11 12 13 14 15 16 17 18 19 00 00 00");
    Got ref;
    ASSERT_EQ(read_bytes(bm.bytes(), "", &ref), QIM_OK);
    for (uint32_t cb_fix : {64u, 108u, 124u}) {
        bm.cb_fix = cb_fix;
        // The bytes past offset 40 hold masks and colour data in the longer headers. With
        // compression 0 none of that may influence the result, so they are filled with a value
        // that would show.
        bm.tail_fill = 0xEE;
        Got got;
        ASSERT_EQ(read_bytes(bm.bytes(), "", &got), QIM_OK) << cb_fix;
        EXPECT_EQ(got.data, ref.data) << cb_fix;
    }
    // A palette follows the header whatever its length.
    bm.bits = 8;
    // The palette now starts at 14 + 124 = 138. The pixels are left from the 24-bit picture; their
    // 24 bytes are more than the two 4-byte rows needed here.
    bm.cb_fix = 124;
    bm.clr_used = 2;
    bm.palette = ramp_palette(2, 4);
    Got got;
    ASSERT_EQ(read_bytes(bm.bytes(), "", &got), QIM_OK);
    EXPECT_EQ(got.pal[1].r, 254);
}

// A negative height means the file's first row is the top one. The buffer still starts with the
// bottom row, so the rows come out in reverse and the height is reported as positive.
TEST_F(Bmp, TopDownRows) {
    BmpFile bm;
    bm.cx = 3;
    bm.cy = -3;
    bm.clr_used = 2;
    bm.palette = ramp_palette(2, 4);
    bm.pixels = hx("01 01 01 00  02 02 02 00  03 03 03 00");  // top row first
    Got got;
    ASSERT_EQ(read_bytes(bm.bytes(), "", &got), QIM_OK);
    EXPECT_EQ(got.ih.height, 3);
    EXPECT_EQ(got.data, hx("03 03 03 00  02 02 02 00  01 01 01 00"));
    bm.cy = -2;  // cut short: what is missing is the file's last row, the picture's bottom
    // The second row has two of its four bytes. It is the bottom row, so it is zeroed at the start
    // of the buffer, and since missing rows are counted from the top its number is 1.
    bm.pixels = hx("01 01 01 00  02 02");
    ASSERT_EQ(read_bytes(bm.bytes(), "", &got), QIM_READ_FAILED);
    EXPECT_EQ(got.data, hx("00 00 00 00  01 01 01 00"));
    int32_t first = -1, count = -1;
    ASSERT_EQ(qim_missing_rows(&first, &count), QIM_OK);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(count, 1);

    // Run-length data cannot be top-down. The depth is set to fit each compression, so that the
    // refusal is about the height and not about a mismatch of the two.
    for (uint32_t compression : {1u, 2u}) {
        bm.compression = compression;
        bm.bits = compression == 1 ? 8 : 4;
        bm.pixels = hx("00 01");
        EXPECT_EQ(read_bytes(bm.bytes(), "", &got), QIM_BAD_SIZE) << compression;
    }
}

TEST_F(Bmp, DataBeyondTheFileIsMissing) {
    BmpFile bm;
    bm.cx = 4;
    bm.cy = 2;
    bm.clr_used = 2;
    bm.palette = ramp_palette(2, 4);
    bm.pixels = hx("01 02 03 04 05 06 07 08");
    // The last two offsets are the largest signed and the largest unsigned 32-bit value; read as
    // signed, the latter would be -1. Each must end as a picture with all rows missing and zeroed,
    // for plain and for run-length data.
    for (int64_t off : {int64_t(100000), int64_t(0x7FFFFFFF), int64_t(0xFFFFFFFF)}) {
        bm.off_bits = off;
        for (uint32_t compression : {0u, 1u}) {
            bm.compression = compression;
            Got got;
            ASSERT_EQ(read_bytes(bm.bytes(), "", &got), QIM_READ_FAILED) << off;
            EXPECT_EQ(got.data, Bytes(8, 0)) << off;
            int32_t first = -1, count = -1;
            ASSERT_EQ(qim_missing_rows(&first, &count), QIM_OK);
            EXPECT_EQ(first, 0);
            EXPECT_EQ(count, 2);
        }
        // The inner loop ends with 1 in this field, but the read after the loops needs
        // uncompressed data.
        bm.compression = 0;
    }
    // offBits counts from the start of the file, whatever stands there.
    bm.off_bits = 2;
    const Bytes f = bm.bytes();
    Got got;
    ASSERT_EQ(read_bytes(f, "", &got), QIM_OK);
    // The eight bytes taken as pixels are the file size, the reserved bytes after it and nothing
    // from the pixel data: two rows of four, in file order.
    EXPECT_EQ(got.data, Bytes(f.begin() + 2, f.begin() + 10));
}

TEST_F(Bmp, ReadOptionInvbInvertsTheData) {
    BmpFile bm;
    bm.cx = 4;
    bm.cy = 1;
    bm.clr_used = 2;
    bm.palette = ramp_palette(2, 4);
    bm.compression = 1;
    bm.pixels = hx("02 0F 00 01");
    Got got;
    ASSERT_EQ(read_bytes(bm.bytes(), "index=0 invb", &got), QIM_OK);
    // Two pixels of 0F become F0. The two the stream did not set were zero and become FF, so
    // inversion runs over the decoded buffer, not over the stream.
    EXPECT_EQ(got.data, hx("F0 F0 FF FF"));
}

// ---- bitmap arrays -------------------------------------------------------------

BmpFile small_bitmap(int32_t cx, uint8_t value) {
    // One row in which the value marks both the palette and the pixels, while the width tells the
    // bitmaps apart. With one palette entry the value is not a valid index, but the reader hands
    // indexes back as they stand.
    BmpFile bm;
    bm.cx = cx;
    bm.cy = 1;
    bm.clr_used = 1;
    bm.palette = {value, value, value, 0};
    bm.pixels.assign(testimg::stride_of(cx, 8), value);
    return bm;
}

// A negative index selects the first bitmap and one past the end of the chain gives 304. A file
// that is a single bitmap has no chain, so there the index is ignored and index=3 still reads it.
TEST_F(Bmp, BitmapArrayIndex) {
    const Bytes two = array_file({small_bitmap(3, 0x11), small_bitmap(5, 0x22)});
    const struct { const char *opt; QimStatus rc; int width; uint8_t value; } cases[] = {
        {"", QIM_OK, 3, 0x11},           {"index=0", QIM_OK, 3, 0x11}, {"index=1", QIM_OK, 5, 0x22},
        {"inv,INDEX=1", QIM_OK, 5, 0x22}, {"index=-1", QIM_OK, 3, 0x11}, {"index=2", 304, 0, 0},
        {"index=2147483647", 304, 0, 0},
    };
    for (const auto &c : cases) {
        Got got;
        ASSERT_EQ(read_bytes(two, c.opt, &got), c.rc) << c.opt;
        if (c.rc != QIM_OK) continue;
        EXPECT_EQ(got.ih.width, c.width) << c.opt;
        EXPECT_EQ(got.pal[0].r, c.value) << c.opt;
        EXPECT_EQ(got.data[0], c.value) << c.opt;
    }
    Got got;
    ASSERT_EQ(read_bytes(small_bitmap(6, 0x33).bytes(), "index=3", &got), QIM_OK);
    EXPECT_EQ(got.ih.width, 6);
}

TEST_F(Bmp, BitmapArrayChainsThatLoopEndButBackwardLinksAreFollowed) {
    const BmpFile a = small_bitmap(3, 0x11), b = small_bitmap(5, 0x22), c3 = small_bitmap(7, 0x33);
    // The array headers stand at 0, at 14 + 62 = 76 and at 76 + 14 + 66 = 156; the bitmaps differ
    // in length because widths of 3 and 5 take rows of 4 and 8 bytes.
    const int64_t second = int64_t(14 + a.bytes().size());
    const int64_t third = second + int64_t(14 + b.bytes().size());
    // A link must lead to a "BA" header. Offset 14 is the "BM" of the first bitmap, so both chains
    // that use it end in QIM_BAD_MAGIC. With {third, 0, second} the order is 0, 156, 76 and then
    // the end, so index 2 finds the bitmap of width 5. A chain that returns to a header already
    // passed must give 304 and not run on.
    const struct { const char *name; std::vector<int64_t> next; const char *opt; QimStatus rc; int width; } cases[] = {
        {"plain chain", {}, "index=2", QIM_OK, 7},
        {"third back to second", {-1, -1, second}, "index=5", 304, 0},
        {"second to itself", {-1, second}, "index=3", 304, 0},
        {"second backwards into the first", {-1, 14}, "index=2", QIM_BAD_MAGIC, 0},
        {"past the end", {100000}, "index=1", QIM_READ_FAILED, 0},
        {"onto a BM header", {14}, "index=1", QIM_BAD_MAGIC, 0},
        {"skipping the second", {third}, "index=1", QIM_OK, 7},
        // first, third, then back to the second: a file whose arrays were
        // rewritten out of order
        {"third links back to second", {third, 0, second}, "index=1", QIM_OK, 7},
        {"second reached through a backward link", {third, 0, second}, "index=2", QIM_OK, 5},
        {"end after the backward link", {third, 0, second}, "index=3", 304, 0},
        {"beyond any chain", {}, "index=65536", 304, 0},
    };
    for (const auto &c : cases) {
        const Bytes f = array_file({a, b, c3}, c.next);
        Got got;
        EXPECT_EQ(read_bytes(f, c.opt, &got), c.rc) << c.name;
        if (c.rc == QIM_OK) {
            EXPECT_EQ(got.ih.width, c.width) << c.name;
        }
    }
    // An array header whose bitmap is not a "BM" one.
    Bytes f = array_file({a});
    // Offset 14 is where the bitmap behind the array header begins. Making it "BA" imitates an
    // array inside an array.
    f[14] = 'B';
    f[15] = 'A';
    Got got;
    EXPECT_EQ(read_bytes(f, "", &got), QIM_BAD_MAGIC);
}

// ---- run-length data -------------------------------------------------------------

struct RleCase {
    const char *name;
    const char *stream;
    std::vector<const char *> rows;  // bottom row first, the row's pixel bytes in hex
    int missing = 0;                 // rows at the top the stream lacks: a read failure
};

// Builds a picture of the given size around the stream and compares each row, the padding, the
// guard and the missing rows. Because run-length data is stored bottom-up, missing rows are at the
// top, so the first one is expected to be 0 in every case, also when none is missing.
void check_rle(uint16_t bits, int32_t width, int32_t height, const RleCase &c) {
    SCOPED_TRACE(c.name);
    BmpFile bm;
    bm.bits = bits;
    bm.compression = bits == 8 ? 1 : 2;
    bm.cx = width;
    bm.cy = height;
    bm.clr_used = 2;
    bm.palette = ramp_palette(2, 4);
    bm.pixels = hx(c.stream);
    Got got;
    ASSERT_EQ(read_bytes(bm.bytes(), "", &got), c.missing ? QIM_READ_FAILED : QIM_OK);
    int32_t first = -1, count = -1;
    ASSERT_EQ(qim_missing_rows(&first, &count), QIM_OK);
    EXPECT_EQ(count, c.missing);
    EXPECT_EQ(first, 0);
    EXPECT_TRUE(got.guard_intact) << "wrote past the buffer";
    // Bytes that hold pixels in a row: at 4 bits two pixels share one, rounded up, so a width of 5
    // takes 3.
    const size_t n = bits == 8 ? size_t(width) : size_t(width + 1) / 2;
    ASSERT_EQ(c.rows.size(), size_t(height));
    for (int y = 0; y < height; ++y) EXPECT_EQ(got.row(y, n), c.rows[size_t(y)]) << "row " << y;
    // Nothing beyond the picture's right edge is written either.
    for (int y = 0; y < height; ++y)
        for (size_t i = n; i < got.stride(); ++i) EXPECT_EQ(got.data[size_t(y) * got.stride() + i], 0) << y;
}

TEST_F(Bmp, Rle8Streams) {
    // A nonzero count is followed by the value to repeat. After a zero, 00 ends the line, 01 ends
    // the bitmap, 02 is followed by a step right and up, and 3 or more is a number of literal
    // bytes, padded to an even count. In the delta case 01 05 fills x 0, the step 02 01 leads to x
    // 3 in row 1, and 06 lands there.
    const RleCase cases[] = {
        {"runs and end of line", "04 07 00 00 02 08 00 00 01 09 00 01", {"07070707", "08080000", "09000000"}},
        {"end of bitmap before the last row", "04 01 00 01 04 02", {"01010101", "00000000", "00000000"}},
        {"delta skips with zeros", "01 05 00 02 02 01 01 06 00 01", {"05000000", "00000006", "00000000"}},
        {"odd absolute run skips a pad byte", "00 03 0A 0B 0C 00 01 0D 00 01", {"0A0B0C0D", "00000000", "00000000"}},
        {"even absolute run has no pad", "00 04 01 02 03 04 00 00 01 05 00 01", {"01020304", "05000000", "00000000"}},
        {"no end of bitmap", "04 01 00 00 04 02 00 00 04 03", {"01010101", "02020202", "03030303"}},
        {"run past the row end is clipped", "06 07 01 08 00 00 02 09 00 01", {"07070707", "09090000", "00000000"}},
        {"run past the buffer end", "00 02 00 02 FF 03 00 01", {"00000000", "00000000", "03030303"}},
        {"absolute run past the row end stays in step", "00 06 01 02 03 04 05 06 00 00 02 07 00 01",
         {"01020304", "07070000", "00000000"}},
        {"absolute run past the buffer end", "00 02 00 02 00 FF " "01 02 03 04 05 06 07 08", {"00000000", "00000000", "01020304"}},
        {"delta past the right edge", "02 01 00 02 09 00 01 02 00 00 01 03 00 01", {"01010000", "03000000", "00000000"}},
        {"delta past the bottom stops", "01 01 00 02 00 09 04 02", {"01000000", "00000000", "00000000"}},
        {"delta to exactly the bottom stops", "01 01 00 02 00 03 04 02", {"01000000", "00000000", "00000000"}},
        {"end of line after the last row stops", "00 00 00 00 01 04 00 00 04 05", {"00000000", "00000000", "04000000"}},
        {"stream ends after a count", "04 01 02", {"01010101", "00000000", "00000000"}, 2},
        {"stream ends in an escape", "04 01 00", {"01010101", "00000000", "00000000"}, 2},
        {"stream ends in an absolute run", "00 05 01 02", {"00000000", "00000000", "00000000"}, 3},
        {"stream ends in a delta", "02 01 00 02 01", {"00000000", "00000000", "00000000"}, 3},
        {"stream ends after a row's end", "04 01 00 00 04 02 00 00", {"01010101", "02020202", "00000000"}, 1},
        {"last row whole without its end codes", "04 01 00 00 04 02 00 00 04 03 00", {"01010101", "02020202", "03030303"}},
        {"empty stream", "", {"00000000", "00000000", "00000000"}, 3},
    };
    // An end-of-bitmap code makes the picture complete even if rows were not reached; they are
    // zero but not missing. If the stream merely stops, every unfinished row is missing and its
    // pixels are zeroed: after 02 01 and a broken delta, the two pixels already set in row 0 are
    // gone and three rows are missing.
    for (const RleCase &c : cases) check_rle(8, 4, 3, c);
    check_rle(8, 5, 1, {"odd width: row padding untouched", "07 09 00 01", {"0909090909"}});
}

TEST_F(Bmp, Rle4Streams) {
    // A run repeats its two nibbles in turn, starting with the high one whatever x is: after one
    // pixel of 5, the run 03 AB gives A, B, A and the row 5ABA00. Literal data is padded by bytes,
    // not pixels: three pixels take two bytes and need no pad, five take three and need one. In
    // "delta past the right edge" the 6 in the last row is dropped, since the stream stops before
    // that row is finished.
    const RleCase cases[] = {
        {"run at x 0", "04 AB 00 01", {"ABAB00", "000000"}},
        {"odd absolute run skips no byte", "00 03 12 30 01 F0 00 01", {"123F00", "000000"}},
        {"absolute run of 3 bytes skips the pad", "00 05 12 34 50 00 01 70 00 01", {"123457", "000000"}},
        {"run at an odd x", "01 50 03 AB 00 01", {"5ABA00", "000000"}},
        {"end of line", "02 11 00 00 06 23 00 01", {"110000", "232323"}},
        {"delta", "01 10 00 02 03 01 01 20 00 01", {"100000", "000020"}},
        {"absolute run at an odd x", "01 90 00 04 12 34 00 01", {"912340", "000000"}},
        {"run past the row end is clipped", "09 12 00 00 01 30 00 01", {"121212", "300000"}},
        {"run ending on the last pixel", "05 12 02 34 00 01", {"121213", "000000"}},
        {"absolute run past the row end stays in step", "00 08 12 34 56 78 00 00 01 90 00 01", {"123456", "900000"}},
        {"absolute run past the buffer end", "00 02 00 01 00 FF 11 11 11 11 11 11", {"000000", "111111"}},
        {"delta past the right edge", "00 02 09 00 01 50 00 00 01 60", {"000000", "000000"}, 1},
        {"delta past the bottom stops", "01 10 00 02 00 05 04 22", {"100000", "000000"}},
        {"end of line after the last row stops", "00 00 00 00 04 55", {"000000", "000000"}},
        {"stream ends after a count", "02 77 05", {"000000", "000000"}, 2},
        {"stream ends in an absolute run", "00 05 12", {"000000", "000000"}, 2},
        {"stream ends in a delta", "00 02 03", {"000000", "000000"}, 2},
        {"empty stream", "", {"000000", "000000"}, 2},
    };
    for (const RleCase &c : cases) check_rle(4, 6, 2, c);
    // The run of 8 is clipped to C, D, C, D, C. The D that would follow must not get into the
    // unused half of the third byte.
    check_rle(4, 5, 1, {"odd width: the last byte's low nibble stays 0", "08 CD 00 01", {"CDCDC0"}});
}

// Compression 1 goes with 8 bits and 2 with 4 bits; the other pairs here give 303. The stream is a
// bare end-of-bitmap code, which is enough for the two valid pairs to read as complete pictures.
TEST_F(Bmp, CompressionMustMatchTheDepth) {
    const struct { uint16_t bits; uint32_t compression; QimStatus rc; } cases[] = {
        {8, 1, QIM_OK}, {4, 2, QIM_OK}, {4, 1, 303}, {1, 1, 303}, {24, 1, 303}, {8, 2, 303}, {1, 2, 303},
        {24, 2, 303}, {24, 3, 303}, {8, 3, 303}, {8, 4, 303}, {8, 0x80000001u, 303},
    };
    for (const auto &c : cases) {
        BmpFile bm;
        bm.bits = c.bits;
        bm.compression = c.compression;
        bm.clr_used = 2;
        bm.palette = ramp_palette(2, 4);
        bm.pixels = hx("00 01");
        Got got;
        EXPECT_EQ(read_bytes(bm.bytes(), "", &got), c.rc) << c.bits << " bits, compression " << c.compression;
    }
    // The 1.x form has no compression field: its data is always uncompressed.
    BmpFile os2;
    os2.cb_fix = 12;
    os2.palette = ramp_palette(256, 3);
    // Taken as run-length data, the first two bytes would end the bitmap. The 12-byte form must
    // return all eight as pixels.
    os2.pixels = hx("00 01 00 01 00 01 00 01");
    Got got;
    ASSERT_EQ(read_bytes(os2.bytes(), "", &got), QIM_OK);
    EXPECT_EQ(got.data, os2.pixels);
}

TEST_F(Bmp, RleIntoALargePictureStopsAtTheEndOfTheStream) {
    // A tiny stream for a big picture: the decoder stops when the stream ends,
    // the rows it did not reach are missing, and the rest of the picture is
    // zero.
    BmpFile bm;
    bm.cx = 4000;
    bm.cy = 3000;
    bm.compression = 1;
    bm.clr_used = 2;
    bm.palette = ramp_palette(2, 4);
    // Two steps of 255 right and 255 up lead to x 510, y 510, where three pixels of 2A are set;
    // the end of line then closes row 510. Rows 0 to 510 are thus finished, 511 in all, and 3000 -
    // 511 = 2489 are missing.
    bm.pixels = hx("00 02 FF FF 00 02 FF FF 03 2A 00 00");
    Got got;
    ASSERT_EQ(read_bytes(bm.bytes(), "", &got), QIM_READ_FAILED);
    int32_t first = -1, count = -1;
    ASSERT_EQ(qim_missing_rows(&first, &count), QIM_OK);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(count, 3000 - 511);
    EXPECT_TRUE(got.guard_intact);
    const size_t at = size_t(510) * 4000 + 510;
    // FAIL leaves the test at the first wrong byte, so a broken decoder gives one message and not
    // millions.
    for (size_t i = 0; i < got.data.size(); ++i)
        if (got.data[i] != ((i >= at && i < at + 3) ? 0x2A : 0)) FAIL() << "byte " << i;
}

}  // namespace

namespace {

// ---- 16 and 32 bits a pixel ------------------------------------------------------

Bytes le32s(std::initializer_list<uint32_t> values) {
    // Low byte first whatever the host's byte order, which suits both the mask fields and the
    // packed pixels.
    Bytes b;
    for (uint32_t v : values)
        for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
    return b;
}

TEST_F(Bmp, PackedPixelsAreWidenedAndAlphaGoesOverWhite) {
    // A field is scaled so that its largest value becomes 255, with rounding: 16 * 255 / 31 =
    // 131.6 gives 132, and 1 * 255 / 63 gives 4. Alpha then mixes with white: for 0x8F00 it is 8
    // of 15, so the empty green and blue become 255 * 7 / 15 = 119 while full red stays 255.
    const struct {
        const char *name;
        uint16_t bits;
        uint32_t compression, cb_fix;
        Bytes masks;     // after the header (cbFix 40) or in it (longer headers); empty: none
        uint32_t pixel;  // one pixel, stored in `bits` bits
        uint8_t b, g, r;
    } cases[] = {
        {"16 bits, 5 each: the largest is 255", 16, 0, 40, {}, 0x7FFF, 255, 255, 255},
        {"16 bits: bit 15 unused", 16, 0, 40, {}, 0x8000, 0, 0, 0},
        {"16 bits: 16 of 31 rounds to 132", 16, 0, 40, {}, 0x0010 | 0x0001 << 5 | 0x001E << 10, 132, 8, 247},
        {"16 bits, 5-6-5 masks after the header", 16, 3, 40, le32s({0xF800, 0x07E0, 0x001F}), 0x07E0, 0, 255, 0},
        {"16 bits, 5-6-5: green 1 of 63", 16, 3, 40, le32s({0xF800, 0x07E0, 0x001F}), 0x0020 | 0xF800, 0, 4, 255},
        {"16 bits, 4-4-4-4 with alpha in a 124-byte header", 16, 3, 124,
         le32s({0x0F00, 0x00F0, 0x000F, 0xF000}), 0x8F00, 119, 119, 255},
        {"32 bits: the fourth byte is unused", 32, 0, 40, {}, 0x7F102030, 0x30, 0x20, 0x10},
        {"32 bits, masks in a 108-byte header, alpha opaque", 32, 3, 108,
         le32s({0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}), 0xFF102030, 0x30, 0x20, 0x10},
        {"32 bits, alpha 128 over white", 32, 3, 124,
         le32s({0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}), 0x80FF0000, 127, 127, 255},
        {"32 bits, alpha 0 is white", 32, 3, 124,
         le32s({0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}), 0x00000000, 255, 255, 255},
        {"32 bits, alpha bit fields after a 40-byte header", 32, 6, 40,
         le32s({0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000}), 0xFF0000FF, 0, 0, 255},
        {"32 bits, 10-bit fields", 32, 3, 40, le32s({0x3FF00000, 0x000FFC00, 0x000003FF}), 0x3FF00200, 128, 0, 255},
        {"32 bits, masks all empty: the defaults", 32, 3, 40, le32s({0, 0, 0}), 0x00102030, 0x30, 0x20, 0x10},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        BmpFile bm;
        bm.bits = c.bits;
        bm.compression = c.compression;
        bm.cb_fix = c.cb_fix;
        bm.cx = 1;
        bm.cy = 2;
        // After a 40-byte header the masks stand where a palette would, so they go in as one and
        // the data offset moves with them. In the longer headers they are inside, at offset 40,
        // and are copied over the finished bytes further down.
        if (c.cb_fix == 40) bm.palette = c.masks;
        const Bytes px = le32s({c.pixel});
        for (int y = 0; y < 2; ++y) {
            // The low bytes come first, so a 16-bit pixel is the first two of the four. Two zeros
            // then pad its row to four bytes; a 32-bit pixel needs no padding.
            bm.pixels.insert(bm.pixels.end(), px.begin(), px.begin() + c.bits / 8);
            if (c.bits == 16) bm.pixels.insert(bm.pixels.end(), {0, 0});
        }
        Bytes f = bm.bytes();
        if (c.cb_fix > 40) std::copy(c.masks.begin(), c.masks.end(), f.begin() + 14 + 40);
        Got got;
        ASSERT_EQ(read_bytes(f, "", &got), QIM_OK);
        EXPECT_EQ(got.ih.depth, 24);
        for (int y = 0; y < 2; ++y) {
            const uint8_t *p = got.data.data() + size_t(y) * got.stride();
            EXPECT_EQ(int(p[0]), c.b) << "row " << y;
            EXPECT_EQ(int(p[1]), c.g);
            EXPECT_EQ(int(p[2]), c.r);
        }
    }
}

TEST_F(Bmp, PackedPixelRefusals) {
    // Each mask set breaks one rule. F801 has bits 11 to 15 and bit 0, and blue is 1E so that the
    // gap is not also an overlap; FF0000 and 01FF00 share bit 16. Alpha with three empty colour
    // masks is refused, although all masks empty select the default layout. The last three cases
    // are about compression and depth, hence 303.
    const struct { const char *name; uint16_t bits; uint32_t compression; Bytes masks; QimStatus rc; } cases[] = {
        {"mask with a gap", 16, 3, le32s({0xF801, 0x07E0, 0x001E}), 305},
        {"masks sharing a bit", 32, 3, le32s({0xFF0000, 0x01FF00, 0xFF}), 305},
        {"a 16-bit pixel's mask past bit 15", 16, 3, le32s({0x1F0000, 0x07E0, 0x001F}), 305},
        {"alpha alone", 32, 6, le32s({0, 0, 0, 0xFF000000}), 305},
        {"run-length 16 bits", 16, 1, {}, 303},
        {"JPEG compression", 32, 4, {}, 303},
        {"bit fields at 24 bits", 24, 3, le32s({0xFF0000, 0xFF00, 0xFF}), 303},
    };
    for (const auto &c : cases) {
        BmpFile bm;
        bm.bits = c.bits;
        bm.compression = c.compression;
        bm.cx = 1;
        bm.cy = 1;
        bm.palette = c.masks;
        bm.pixels.assign(4, 0);
        Got got;
        EXPECT_EQ(read_bytes(bm.bytes(), "", &got), c.rc) << c.name;
    }
    // Masks that a file ends before are a read failure of the header.
    BmpFile bm;
    bm.bits = 16;
    bm.compression = 3;
    // Two of the three masks and nothing after them: the file ends at 62, where the blue mask
    // should start.
    bm.palette = le32s({0xF800, 0x07E0});
    Got got;
    EXPECT_EQ(read_bytes(bm.bytes(), "", &got), QIM_READ_FAILED);
}

TEST_F(Bmp, PackedRowsCutShortKeepTheRowsRead) {
    for (const int32_t cy : {3, -3}) {
        BmpFile bm;
        bm.bits = 32;
        bm.cx = 2;
        bm.cy = cy;
        // Sixteen bytes, with 8 to a row of two pixels. The height asks for three rows, so the
        // third in file order is the missing one.
        bm.pixels = le32s({0x010101, 0x010101, 0x020202, 0x020202});  // two of the three rows
        Got got;
        ASSERT_EQ(read_bytes(bm.bytes(), "", &got), QIM_READ_FAILED) << cy;
        int32_t first = -1, count = -1;
        ASSERT_EQ(qim_missing_rows(&first, &count), QIM_OK);
        EXPECT_EQ(count, 1);
        // Bottom-up, the top row is missing; top-down, the bottom one.
        EXPECT_EQ(first, cy > 0 ? 0 : 2);
        // The blue byte of each buffer row, from the bottom.
        const uint8_t want[2][3] = {{1, 2, 0}, {0, 2, 1}};
        for (int y = 0; y < 3; ++y)
            EXPECT_EQ(got.data[size_t(y) * got.stride()], want[cy > 0 ? 0 : 1][y]) << cy << " row " << y;
    }
}

}  // namespace
