// TIFF codec: IFD parsing in both byte orders, the photometric kinds, strip
// decoders (none, PackBits, LZW, predictor), orientation, index and long strip
// lists, the mended faults of hostile files, and the writer's bytes.
#include "images.h"
#include "memfs.h"
#include "parallel.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using testimg::Image;

// Checks the TIFF reader on files put together tag by tag, and the TIFF writer on the bytes it
// leaves behind. For reading, picture or tiled makes an IfdPlan, build lays one or more plans out
// as a file in either byte order, and the Tiff fixture stores and decodes it in memory; small LZW,
// Deflate and bit-reversal helpers make the strip data. Wrong counts, offsets and links go into
// the plans or are patched into the finished bytes. For writing, written_tags and lzw_codes take a
// file apart without the library's reader, and round trips compare the pixels.
constexpr int kTiff = QIM_FT_TIFF;
// The field types by their TIFF numbers. The enumeration is unscoped so that the names can stand
// directly in an Entry.
enum : uint16_t { BYTE = 1, ASCII = 2, SHORT = 3, LONG = 4, RATIONAL = 5 };

// ---- building files ---------------------------------------------------------

struct Entry {
    uint16_t tag, type;
    // The values really put in the file, in order. Left empty for StripOffsets or TileOffsets,
    // they are filled in by build.
    std::vector<uint32_t> v;
    // Any other number is written as the entry's count while the layout still follows v. {320,
    // SHORT, {0, 0}, 0xFFFFFFFE} thus stores two values and claims four thousand million.
    uint32_t count = UINT32_MAX;  // UINT32_MAX: the number of values
};

// One image of a file before it has any offsets. The strips may equally be tiles or planes; they
// are stored in the order given.
struct IfdPlan {
    std::vector<Entry> entries;
    std::vector<Bytes> strips;  // StripOffsets (273) without values gets their offsets
};

// The positions let a test patch the links between IFDs or copy an IFD elsewhere.
struct Built {
    Bytes bytes;
    std::vector<size_t> ifd_at;  // where each IFD starts
};

// Bytes one value takes in a classic TIFF file. Numbers it does not know count as one byte, so the
// 8-byte offset type 16 of BigTIFF cannot be used with build.
size_t tsize(uint16_t type) {
    switch (type) {
    case 3: case 8: return 2;
    case 4: case 9: case 11: return 4;
    case 5: case 10: case 12: return 8;
    default: return 1;
    }
}

// Appends numbers to b in one byte order, fixed at construction. Each wider write is made of
// narrower ones, so the order is decided in u16 and u32 alone.
class Writer {
public:
    explicit Writer(bool big) : big_(big) {}
    Bytes b;
    void u8(uint32_t v) { b.push_back(uint8_t(v)); }
    // Takes the low 16 bits; anything above them is dropped by u8.
    void u16(uint32_t v) {
        if (big_) u8(v >> 8), u8(v);
        else u8(v), u8(v >> 8);
    }
    void u32(uint32_t v) {
        if (big_) u16(v >> 16), u16(v);
        else u16(v), u16(v >> 16);
    }
    // The 8-byte types are written as a fraction v / 1, which suits RATIONAL; they are not a real
    // double or a 64-bit number.
    void value(uint16_t type, uint32_t v) {
        switch (tsize(type)) {
        case 1: u8(v); break;
        case 2: u16(v); break;
        case 4: u32(v); break;
        default: u32(v), u32(1);
        }
    }
    // Overwrites four bytes already written, using a second Writer of the same byte order to
    // encode them. The place must lie wholly inside b, as nothing is appended here.
    void patch32(size_t at, uint32_t v) {
        Writer w(big_);
        w.u32(v);
        std::copy(w.b.begin(), w.b.end(), b.begin() + long(at));
    }

private:
    bool big_;
};

// Header, then per IFD: strips, out-of-line values, the IFD; every IFD
// points at the next one.
Built build(std::vector<IfdPlan> ifds, bool big = false, bool strips_last = false) {
    Writer w(big);
    // The byte order mark, version 42 and the offset of the first IFD, zero until its place is
    // known.
    w.u8(big ? 'M' : 'I'), w.u8(big ? 'M' : 'I'), w.u16(42), w.u32(0);
    Built out;
    // Where the offset of the next IFD has to go: first the header's field at byte 4, later the
    // last four bytes of the IFD just written. The final link keeps its zero, which ends the
    // chain.
    size_t link = 4;
    for (IfdPlan &ifd : ifds) {
        std::vector<uint32_t> offsets;
        // Stays -1 when the test gives its own offsets; the strips are then still written, but no
        // entry is made to point at them.
        int fill = -1;  // the entry whose values are the strips' offsets
        for (size_t i = 0; i < ifd.entries.size(); ++i)
            if ((ifd.entries[i].tag == 273 || ifd.entries[i].tag == 324) && ifd.entries[i].v.empty()) fill = int(i);
        if (strips_last) {
            // Zeros of the right number fix the size of the entry now, so that the place of its
            // values is settled before the strips are.
            if (fill >= 0) ifd.entries[size_t(fill)].v.assign(ifd.strips.size(), 0);  // patched below
        } else {
            for (const Bytes &s : ifd.strips) {
                offsets.push_back(uint32_t(w.b.size()));
                w.b.insert(w.b.end(), s.begin(), s.end());
            }
            if (fill >= 0) ifd.entries[size_t(fill)].v = offsets;
        }
        std::vector<uint32_t> value_at(ifd.entries.size());
        for (size_t i = 0; i < ifd.entries.size(); ++i) {
            const Entry &e = ifd.entries[i];
            // Values of four bytes or less are stored in the entry itself: two SHORTs fit, two
            // LONGs do not.
            if (e.v.size() * tsize(e.type) <= 4) continue;
            // TIFF wants offsets to be even, so a fill byte goes in after an odd length.
            if (w.b.size() & 1) w.u8(0);
            value_at[i] = uint32_t(w.b.size());
            for (uint32_t v : e.v) w.value(e.type, v);
        }
        if (w.b.size() & 1) w.u8(0);
        w.patch32(link, uint32_t(w.b.size()));
        out.ifd_at.push_back(w.b.size());
        w.u16(uint32_t(ifd.entries.size()));
        for (size_t i = 0; i < ifd.entries.size(); ++i) {
            const Entry &e = ifd.entries[i];
            w.u16(e.tag), w.u16(e.type);
            // The claimed count goes out here, but the choice below between inline values and an
            // offset depends on the real values. A false count therefore never moves anything else
            // in the file.
            w.u32(e.count == UINT32_MAX ? uint32_t(e.v.size()) : e.count);
            if (e.v.size() * tsize(e.type) <= 4) {
                const size_t start = w.b.size();
                // Inline values sit at the start of the field and zeros follow. A SHORT 5 in a
                // big-endian file is 00 05 00 00.
                for (uint32_t v : e.v) w.value(e.type, v);
                while (w.b.size() < start + 4) w.u8(0);
            } else {
                w.u32(value_at[i]);
            }
        }
        link = w.b.size();
        w.u32(0);
        if (strips_last) {
            // Finds the first offset to patch. A single one lies in its entry: IFD start, 2 bytes
            // of count, 12 for each earlier entry, then 8 to the value field. Several lie out of
            // line, four bytes apart, so the offsets must be LONG here.
            const size_t at = ifd.entries[size_t(std::max(fill, 0))].v.size() > 1
                                  ? value_at[size_t(fill)]
                                  : out.ifd_at.back() + 2 + 12 * size_t(fill) + 8;
            for (size_t i = 0; i < ifd.strips.size(); ++i) {
                if (fill >= 0) w.patch32(at + 4 * i, uint32_t(w.b.size()));
                w.b.insert(w.b.end(), ifd.strips[i].begin(), ifd.strips[i].end());
            }
        }
    }
    out.bytes = std::move(w.b);
    return out;
}

// The tags of a plain picture; `extra` entries replace tags of the same number.
IfdPlan picture(uint32_t width, uint32_t height, std::vector<Entry> extra, std::vector<Bytes> strips) {
    // One uncompressed strip of 8-bit grey with black as 0. These are eight entries, a number the
    // chain test relies on for the size of an IFD.
    std::vector<Entry> e = {{256, LONG, {width}}, {257, LONG, {height}}, {258, SHORT, {8}},
                            {259, SHORT, {1}},    {262, SHORT, {1}},     {273, LONG, {}},
                            {277, SHORT, {1}},    {278, LONG, {height}}};
    for (const Entry &x : extra) {
        bool replaced = false;
        // Replacing instead of adding keeps each tag once, even when extra names a tag twice; the
        // later entry wins.
        for (Entry &y : e)
            if (y.tag == x.tag) y = x, replaced = true;
        if (!replaced) e.push_back(x);
    }
    // TIFF lists its tags in rising order, and extra entries were put at the end.
    std::sort(e.begin(), e.end(), [](const Entry &a, const Entry &b) { return a.tag < b.tag; });
    return {e, std::move(strips)};
}

// Works on a copy, so the plan passed in can be used again with another tag left out.
IfdPlan without(IfdPlan ifd, uint16_t tag) {
    std::erase_if(ifd.entries, [tag](const Entry &e) { return e.tag == tag; });
    return ifd;
}

// An LZW stream of literals only, with a clear every 250 codes (so the code
// size stays 9), closed by an end code unless `end` is false.
Bytes lzw_literals(const Bytes &data, bool end = true, bool first_clear = true) {
    Bytes out;
    uint32_t acc = 0;
    int bits = 0;
    auto put = [&](unsigned code) {
        // Old bits simply run off the top of acc: at most 7 are waiting when a code comes in, so
        // 16 of the 32 bits matter.
        acc = acc << 9 | code;
        bits += 9;
        while (bits >= 8) out.push_back(uint8_t(acc >> (bits - 8))), bits -= 8;
    };
    if (first_clear) put(256);
    for (size_t i = 0; i < data.size(); ++i) {
        // The first literal after a clear adds no table entry and each later one adds one. 250
        // literals reach entry 258 + 248 = 506, short of 511, where a reader would go over to 10
        // bits.
        if (i && i % 250 == 0) put(256);
        put(data[i]);
    }
    if (end) put(257);
    // The last byte is filled up with zero bits on the right.
    if (bits) out.push_back(uint8_t(acc << (8 - bits)));
    return out;
}

// Packs 9-bit codes MSB-first.
Bytes codes9(std::vector<unsigned> codes) {
    // The codes 256 and 65 become 0x80, 0x10, 0x40. The width never grows, so this suits short
    // streams, where the reader's table stays below 511.
    Bytes out;
    uint32_t acc = 0;
    int bits = 0;
    for (unsigned c : codes) {
        acc = acc << 9 | c;
        bits += 9;
        while (bits >= 8) out.push_back(uint8_t(acc >> (bits - 8))), bits -= 8;
    }
    if (bits) out.push_back(uint8_t(acc << (8 - bits)));
    return out;
}

// Holds the in-memory files for each test and the three ways the tests reach the codec: a full
// read, a header read and a write.
class Tiff : public ::testing::Test {
protected:
    void SetUp() override { memfs::install(); }
    void TearDown() override { memfs::install_host(); }

    // Replaces t.tif and decodes it. The status goes back to the caller, since many files here are
    // meant to fail.
    QimStatus read(const Bytes &bytes, Image *img, const char *opt = "") {
        memfs::put("t.tif", bytes);
        return testimg::read_image("t.tif", kTiff, opt, img);
    }
    // Stops after the header, so a case can pass here although its strip data could not be
    // decoded. The descriptor is closed whatever the status was.
    QimStatus read_header(const Bytes &bytes, ImageHeader *ih, const char *opt = "") {
        memfs::put("h.tif", bytes);
        const int fd = qim_io_open("h.tif", QIM_MODE_READ);
        const QimStatus rc = qim_read_header("h.tif", fd, kTiff, ih, opt);
        qim_io_close(fd);
        return rc;
    }
    // Without rc_out the write has to succeed; with it the caller judges the status. Either way
    // the bytes that reached the file are returned, which after a failure may be part of a file or
    // nothing.
    Bytes write(const Image &img, const char *opt, QimStatus *rc_out = nullptr) {
        const QimStatus rc = testimg::write_image("w.tif", kTiff, img, opt);
        if (rc_out) *rc_out = rc;
        else EXPECT_EQ(rc, QIM_OK) << opt;
        const Bytes *f = memfs::get("w.tif");
        return f ? *f : Bytes{};
    }
};

// Pixels of an image from the top row down, as indexes or 0xRRGGBB.
std::vector<uint32_t> pixels(const Image &img) {
    // Puts rows in picture order, so results can be compared whatever the order of rows in the
    // buffer.
    std::vector<uint32_t> v;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) v.push_back(img.pixel(x, y));
    return v;
}

// Neighbouring bytes differ by 7 and a value comes back after 256 bytes, so in small pictures a
// misplaced row or byte cannot go unnoticed.
Bytes grey_rows(int w, int h) {
    Bytes b;
    for (int i = 0; i < w * h; ++i) b.push_back(uint8_t(i * 7 + 3));
    return b;
}

// ---- header: byte order, kinds, palettes ------------------------------------

TEST_F(Tiff, BothByteOrdersReadTheSamePicture) {
    // The same plan laid out twice; just the byte order of the numbers differs, as 8-bit samples
    // have none.
    const Bytes rows = grey_rows(5, 3);
    Image le, be;
    ASSERT_EQ(read(build({picture(5, 3, {}, {rows})}, false).bytes, &le), QIM_OK);
    ASSERT_EQ(read(build({picture(5, 3, {}, {rows})}, true).bytes, &be), QIM_OK);
    EXPECT_EQ(le.depth(), 8);
    EXPECT_EQ(pixels(le), std::vector<uint32_t>(rows.begin(), rows.end()));
    EXPECT_EQ(pixels(be), pixels(le));
    // SHORT width and height in a big-endian file sit in the first half of the field
    Image s;
    // The field holds 00 05 00 00. Taken as a LONG it would be 0x50000 instead of 5.
    ASSERT_EQ(read(build({picture(5, 3, {{256, SHORT, {5}}, {257, SHORT, {3}}}, {rows})}, true).bytes, &s),
              QIM_OK);
    EXPECT_EQ(pixels(s), pixels(le));
}

// The mark is not checked for itself; a wrong one shows up in the version. The big-endian bytes 00
// 2A are read as 0x2A00, which is not 42.
TEST_F(Tiff, AnyOtherByteOrderMarkIsLittleEndian) {
    Bytes f = build({picture(5, 3, {}, {grey_rows(5, 3)})}).bytes;
    f[0] = f[1] = 'X';
    Image img;
    EXPECT_EQ(read(f, &img), QIM_OK);
    Bytes be = build({picture(5, 3, {}, {grey_rows(5, 3)})}, true).bytes;
    be[0] = be[1] = 'X';
    EXPECT_EQ(read(be, &img), 800);
    EXPECT_STREQ(qim_err(800), "version number not 42");
}

// Inversion lies in the palette: photometric 0 turns the ramp round, and the indexes stay as
// stored.
TEST_F(Tiff, GreyRampsAndInversion) {
    const struct { uint32_t bits, photo; std::vector<uint8_t> expect; } cases[] = {
        {4, 1, {0, 17, 34, 51, 68, 85, 102, 119, 136, 153, 170, 187, 204, 221, 238, 255}},
        {4, 0, {255, 238, 221, 204, 187, 170, 153, 136, 119, 102, 85, 68, 51, 34, 17, 0}},
        {1, 1, {0, 255}},
        {1, 0, {255, 0}},
    };
    for (const auto &c : cases) {
        Image img;
        // A row starts on a new byte. At 4 bits three pixels take 12 bits, so rows begin at 0x12
        // and 0x56 and the 4 and the 8 are padding. At 1 bit the rows are the top three bits of
        // 0x12 and 0x34, which gives 0 0 0 and 0 0 1.
        ASSERT_EQ(read(build({picture(3, 2, {{258, SHORT, {c.bits}}, {262, SHORT, {c.photo}}},
                                     {Bytes{0x12, 0x34, 0x56, 0x78}})}).bytes, &img), QIM_OK);
        ASSERT_EQ(img.depth(), int(c.bits));
        for (size_t i = 0; i < c.expect.size(); ++i) {
            EXPECT_EQ(img.pal[i].r, c.expect[i]) << c.bits << "/" << c.photo << " entry " << i;
            EXPECT_EQ(img.pal[i].b, c.expect[i]);
        }
        // pixel values are delivered unchanged whatever the photometric
        const std::vector<uint32_t> expect =
            c.bits == 4 ? std::vector<uint32_t>{1, 2, 3, 5, 6, 7} : std::vector<uint32_t>{0, 0, 0, 0, 0, 1};
        EXPECT_EQ(pixels(img), expect);
    }
}

TEST_F(Tiff, ColorMaps) {
    std::vector<uint32_t> wide(48), narrow(48);
    // 16 reds, then 16 greens, then 16 blues. Entry 1 takes values 1, 17 and 33, that is 5, 85 and
    // 165. Times 257 they fill 16 bits; the narrow list stays below 256, by which the reader can
    // tell that it holds 8-bit values.
    for (uint32_t i = 0; i < 48; ++i) wide[i] = (i * 5) * 257, narrow[i] = i * 5;
    const Bytes rows = {0x01, 0x2F};
    // A count of 16, the number of colours, is accepted for 48 values. 45 values or a count of 0
    // are treated like a missing map.
    const struct { const char *name; Entry map; QimStatus rc; uint8_t r1, g1, b1; } cases[] = {
        {"16-bit values", {320, SHORT, wide}, QIM_OK, 5, 85, 165},
        {"8-bit values", {320, SHORT, narrow}, QIM_OK, 5, 85, 165},
        {"colours counted", {320, SHORT, wide, 16}, QIM_OK, 5, 85, 165},
        {"too few values", {320, SHORT, std::vector<uint32_t>(wide.begin(), wide.begin() + 45)}, 817, 0, 0, 0},
        {"count zero", {320, SHORT, wide, 0}, 817, 0, 0, 0},
    };
    for (const auto &c : cases) {
        Image img;
        const Bytes f = build({picture(3, 1, {{258, SHORT, {4}}, {262, SHORT, {3}}, c.map}, {rows})}).bytes;
        ASSERT_EQ(read(f, &img), c.rc) << c.name;
        if (c.rc) continue;
        EXPECT_EQ(img.pal[1].r, c.r1) << c.name;
        EXPECT_EQ(img.pal[1].g, c.g1) << c.name;
        EXPECT_EQ(img.pal[1].b, c.b1) << c.name;
        EXPECT_EQ(pixels(img), (std::vector<uint32_t>{0, 1, 2})) << c.name;
    }
    Image img;
    // A palette picture without any ColorMap fails with the same code as one that is too short.
    EXPECT_EQ(read(build({picture(3, 1, {{258, SHORT, {4}}, {262, SHORT, {3}}}, {rows})}).bytes, &img), 817);
    EXPECT_STREQ(qim_err(817), "ColorMap tag missing");
}

TEST_F(Tiff, ColorMapCountedInColoursAt8Bits) {
    std::vector<uint32_t> map(768);
    // The same count in colours at 8 bits: 256 is claimed and 768 values are there. The three
    // parts follow different rules, so a mix-up of red, green and blue would show.
    for (uint32_t i = 0; i < 256; ++i) map[i] = i * 257, map[256 + i] = (255 - i) * 257, map[512 + i] = 0x8080;
    Image img;
    ASSERT_EQ(read(build({picture(2, 1, {{262, SHORT, {3}}, {320, SHORT, map, 256}}, {Bytes{7, 200}})}).bytes,
                   &img), QIM_OK);
    // Entry 200 is red 200, green 255 - 200 = 55, and blue 0x8080 / 257 = 128.
    EXPECT_EQ(img.pal[200].r, 200);
    EXPECT_EQ(img.pal[200].g, 55);
    EXPECT_EQ(img.pal[200].b, 128);
}

TEST_F(Tiff, RgbExtraSamplesAndCmyk) {
    Image rgb, rgba, cmyk;
    ASSERT_EQ(read(build({picture(2, 1, {{258, SHORT, {8, 8, 8}}, {262, SHORT, {2}}, {277, SHORT, {3}}},
                                  {Bytes{1, 2, 3, 4, 5, 6}})}).bytes, &rgb), QIM_OK);
    EXPECT_EQ(rgb.depth(), 24);
    EXPECT_EQ(pixels(rgb), (std::vector<uint32_t>{0x010203, 0x040506}));

    // One BitsPerSample value stands for all four samples, and the fourth byte of each pixel is
    // dropped.
    ASSERT_EQ(read(build({picture(2, 1, {{262, SHORT, {2}}, {277, SHORT, {4}}},
                                  {Bytes{1, 2, 3, 99, 4, 5, 6, 98}})}).bytes, &rgba), QIM_OK);
    EXPECT_EQ(pixels(rgba), (std::vector<uint32_t>{0x010203, 0x040506}));

    ASSERT_EQ(read(build({picture(4, 1, {{262, SHORT, {5}}, {277, SHORT, {4}}},
                                  {Bytes{0, 0, 0, 0, 255, 0, 0, 0, 10, 20, 30, 40, 200, 0, 0, 100}})}).bytes,
                   &cmyk), QIM_OK);
    // Each component is 255 less ink less black, not below 0. The third pixel is 255 - 10 - 40 =
    // 205 (0xCD), 195 and 185; in the fourth, 255 - 200 - 100 stops at 0.
    EXPECT_EQ(pixels(cmyk), (std::vector<uint32_t>{0xFFFFFF, 0x00FFFF, 0xCDC3B9, 0x009B9B}));
}

TEST_F(Tiff, PlanarRgbTakesThreePlanesEvenWithExtraSamples) {
    const Bytes r = {1, 2}, g = {3, 4}, b = {5, 6}, a = {9, 9};
    Image three, four;
    ASSERT_EQ(read(build({picture(2, 1, {{262, SHORT, {2}}, {277, SHORT, {3}}, {284, SHORT, {2}}},
                                  {r, g, b})}).bytes, &three), QIM_OK);
    EXPECT_EQ(pixels(three), (std::vector<uint32_t>{0x010305, 0x020406}));
    // The planes come one after another as separate strips. The fourth is passed over, and it must
    // not be taken for a colour.
    ASSERT_EQ(read(build({picture(2, 1, {{262, SHORT, {2}}, {277, SHORT, {4}}, {284, SHORT, {2}}},
                                  {r, g, b, a})}).bytes, &four), QIM_OK);
    EXPECT_EQ(pixels(four), pixels(three));
}

// The buffer holds the bottom row first. A top-down file therefore has its rows turned round on
// the way in, and a bottom-up one (orientation 4) goes in as it is.
TEST_F(Tiff, OrientationOneIsFlippedFourIsNot) {
    const Bytes rows = {10, 20, 30};  // 1 x 3
    Image top, bottom;
    ASSERT_EQ(read(build({picture(1, 3, {}, {rows})}).bytes, &top), QIM_OK);
    ASSERT_EQ(read(build({picture(1, 3, {{274, SHORT, {4}}}, {rows})}).bytes, &bottom), QIM_OK);
    EXPECT_EQ(pixels(top), (std::vector<uint32_t>{10, 20, 30}));
    EXPECT_EQ(pixels(bottom), (std::vector<uint32_t>{30, 20, 10}));
    EXPECT_EQ(bottom.data[0], 10);  // the first file row is the buffer's first row
    // the same with one row a strip, and in RGB
    Image top1, bottom1;
    // With one row a strip the turning has to work across strips, not just inside one.
    const std::vector<Bytes> strips = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    ASSERT_EQ(read(build({picture(1, 3, {{262, SHORT, {2}}, {277, SHORT, {3}}, {278, LONG, {1}}}, strips)}).bytes, &top1),
              QIM_OK);
    ASSERT_EQ(read(build({picture(1, 3, {{262, SHORT, {2}}, {277, SHORT, {3}}, {278, LONG, {1}}, {274, SHORT, {4}}},
                                  strips)}).bytes, &bottom1), QIM_OK);
    EXPECT_EQ(pixels(top1), (std::vector<uint32_t>{0x010203, 0x040506, 0x070809}));
    EXPECT_EQ(pixels(bottom1), (std::vector<uint32_t>{0x070809, 0x040506, 0x010203}));
}

TEST_F(Tiff, HeaderChecksInOrder) {
    const Bytes px = {0, 0, 0, 0, 0, 0, 0, 0};
    // Each case changes a plain 2 x 1 grey picture, and the first check that objects decides the
    // code. A 16-bit palette picture also lacks its ColorMap, yet it gives 810 and not 817. QIM_OK
    // speaks for the header alone; the eight zero bytes are no valid data for most compressions.
    const struct { std::vector<Entry> tags; QimStatus rc; } cases[] = {
        {{{262, SHORT, {1}}, {277, SHORT, {2}}}, 805},
        {{{262, SHORT, {0}}, {258, SHORT, {3}}}, 806},
        {{{262, SHORT, {0}}, {258, SHORT, {2}}}, QIM_OK},  // 2 and 16-bit grey are read
        {{{262, SHORT, {1}}, {277, SHORT, {2}}, {338, SHORT, {2}}}, QIM_OK},  // grey and alpha
        {{{262, SHORT, {1}}, {277, SHORT, {2}}, {338, SHORT, {0}}}, 805},     // and an unknown extra sample
        {{{262, SHORT, {2}}, {277, SHORT, {2}}}, 807},
        {{{262, SHORT, {2}}, {277, SHORT, {3}}, {258, SHORT, {12}}}, 808},
        {{{262, SHORT, {2}}, {277, SHORT, {3}}, {258, SHORT, {16}}}, QIM_OK},
        {{{262, SHORT, {3}}, {277, SHORT, {3}}}, 809},
        {{{262, SHORT, {3}}, {258, SHORT, {16}}}, 810},
        {{{262, SHORT, {3}}, {258, SHORT, {2}}}, 817},  // 2 bits are read, with a ColorMap
        {{{262, SHORT, {5}}, {277, SHORT, {3}}}, 811},
        {{{262, SHORT, {5}}, {277, SHORT, {4}}, {258, SHORT, {4}}}, 812},
        {{{259, SHORT, {2}}}, 813},
        {{{259, SHORT, {3}}}, 814},
        {{{259, SHORT, {4}}}, 815},
        {{{259, SHORT, {9}}}, 816},
        {{{259, SHORT, {7}}}, QIM_OK},
        {{{259, SHORT, {6}}}, 830},
        {{{259, SHORT, {8}}}, QIM_OK},
        {{{259, SHORT, {32946}}}, QIM_OK},
        {{{262, SHORT, {4}}}, 821},
        {{{262, SHORT, {6}}}, 834},  // YCbCr of 1 sample
        {{{262, SHORT, {6}}, {277, SHORT, {3}}, {258, SHORT, {8, 8, 8}}}, QIM_OK},
        {{{262, SHORT, {6}}, {277, SHORT, {3}}, {530, SHORT, {3, 1}}}, 822},  // subsampling not 1, 2 or 4
        {{{262, SHORT, {6}}, {277, SHORT, {3}}, {530, SHORT, {1, 2}}}, 822},  // nor more down than across
        {{{262, SHORT, {6}}, {277, SHORT, {1}}, {259, SHORT, {7}}}, 834},
        {{{262, SHORT, {8}}, {277, SHORT, {3}}, {258, SHORT, {4, 4, 4}}}, 833},
        {{{262, SHORT, {8}}, {277, SHORT, {3}}}, QIM_OK},
        {{{262, SHORT, {7}}}, 823},
        {{{266, SHORT, {3}}}, 824},
        {{{266, SHORT, {2}}}, QIM_OK},
        {{{339, SHORT, {3}}}, 832},  // floating-point samples
        {{{339, SHORT, {1}}}, QIM_OK},
        {{{322, LONG, {16}}}, 831},  // TileWidth without TileLength and TileOffsets
        {{{284, SHORT, {2}}}, 825},
        {{{262, SHORT, {2}}, {277, SHORT, {3}}, {284, SHORT, {3}}}, 826},
        {{{262, SHORT, {5}}, {277, SHORT, {4}}, {332, SHORT, {2}}}, 827},
        {{{274, SHORT, {2}}}, 828},
        {{{274, SHORT, {4}}}, QIM_OK},
        {{{317, SHORT, {2}}}, 819},                       // predictor without LZW
        {{{317, SHORT, {2}}, {259, SHORT, {5}}, {262, SHORT, {0}}, {258, SHORT, {4}}}, 819},
        {{{317, SHORT, {3}}, {259, SHORT, {5}}}, 819},    // floating-point predictor is not known
        {{{317, SHORT, {2}}, {259, SHORT, {5}}}, QIM_OK},
        {{{317, SHORT, {2}}, {259, SHORT, {8}}}, QIM_OK},
        {{{262, SHORT, {5}}, {277, SHORT, {4}}, {332, SHORT, {1}}}, QIM_OK},
        {{{256, LONG, {0}}}, QIM_BAD_SIZE},
        {{{256, LONG, {0x7FFFFFFF}}, {257, LONG, {0x7FFFFFFF}}}, QIM_BAD_SIZE},
        {{{256, LONG, {0x80000000u}}}, QIM_BAD_SIZE},
    };
    for (const auto &c : cases) {
        ImageHeader ih{};
        EXPECT_EQ(read_header(build({picture(2, 1, c.tags, {px})}).bytes, &ih), c.rc) << "expected " << c.rc;
    }
}

TEST_F(Tiff, RequiredTagsAndTagsWithoutValues) {
    const IfdPlan base = picture(2, 1, {}, {Bytes{1, 2}});
    ImageHeader ih{};
    // Width, height and strip offsets have no default. Leaving out any one of them is the same
    // error.
    for (uint16_t tag : {256, 257, 273}) EXPECT_EQ(read_header(build({without(base, tag)}).bytes, &ih), 804) << tag;
    // count 0 is the same as a missing tag, also for ones with a default
    EXPECT_EQ(read_header(build({picture(2, 1, {{256, LONG, {}, 0}}, {Bytes{1, 2}})}).bytes, &ih), 804);
    Image img;
    // Without BitsPerSample the default of 1 bit applies, so 0x80 is read as the pixels 1 and 0.
    // The photometric tag, also without a value, does not stop the read.
    ASSERT_EQ(read(build({picture(2, 1, {{262, SHORT, {}, 0}, {258, SHORT, {}, 0}, {258, SHORT, {}, 0}},
                                  {Bytes{0x80}})}).bytes, &img), QIM_OK);
    EXPECT_EQ(img.depth(), 1);  // BitsPerSample takes its default 1
    EXPECT_EQ(pixels(img), (std::vector<uint32_t>{1, 0}));
}

TEST_F(Tiff, TooManyEntries) {
    IfdPlan ifd = picture(2, 1, {}, {Bytes{1, 2}});
    // Fills the IFD up to 201 entries with private tags numbered above the others, so the order
    // stays rising and the number of entries is the sole fault.
    for (uint16_t t = 0; ifd.entries.size() < 201; ++t) ifd.entries.push_back({uint16_t(40000 + t), SHORT, {0}});
    ImageHeader ih{};
    EXPECT_EQ(read_header(build({ifd}).bytes, &ih), 801);
    // 200 entries are still taken, which fixes the limit from both sides.
    ifd.entries.pop_back();
    EXPECT_EQ(read_header(build({ifd}).bytes, &ih), QIM_OK);
}

TEST_F(Tiff, PrivateAndUnusedTagsArePassedOver) {
    // a private tag and an unused one whose values would lie far beyond the file
    Image img;
    // No values are stored, but each entry claims 2^31 - 1 bytes at offset 0. Loading them, or
    // checking that they fit the file, would fail the read.
    const Bytes f = build({picture(2, 1, {{305, ASCII, {}, 0x7FFFFFFF}, {33432, ASCII, {}, 0x7FFFFFFF}},
                                   {Bytes{1, 2}})}).bytes;
    ASSERT_EQ(read(f, &img), QIM_OK);
    EXPECT_EQ(pixels(img), (std::vector<uint32_t>{1, 2}));
}

// ---- index and IFD chains ---------------------------------------------------

TEST_F(Tiff, IndexChoosesTheImage) {
    // The two pictures differ in width as well as in pixels, so a header taken from one and data
    // from the other would not pass.
    const Built two = build({picture(2, 1, {}, {Bytes{1, 2}}), picture(3, 1, {}, {Bytes{7, 8, 9}})});
    // The option name may be in capitals, a negative index counts as 0, and an index past the last
    // picture is an error instead of the nearest one.
    const struct { const char *opt; QimStatus rc; std::vector<uint32_t> px; } cases[] = {
        {"", QIM_OK, {1, 2}}, {"index=0", QIM_OK, {1, 2}}, {"INDEX=1", QIM_OK, {7, 8, 9}},
        {"index=-5", QIM_OK, {1, 2}}, {"index=2", 829, {}}, {"index=2147483647", 829, {}},
    };
    for (const auto &c : cases) {
        Image img;
        ASSERT_EQ(read(two.bytes, &img, c.opt), c.rc) << c.opt;
        if (!c.rc) {
            EXPECT_EQ(pixels(img), c.px) << c.opt;
        }
    }
    Image img;
    EXPECT_EQ(read(build({picture(2, 1, {}, {Bytes{1, 2}})}).bytes, &img, "index=1"), 829);
    EXPECT_STREQ(qim_err(829), "less bitmaps in file than index requested");
}

TEST_F(Tiff, ChainsThatLoopEndButBackwardLinksAreFollowed) {
    const Built two = build({picture(2, 1, {}, {Bytes{1, 2}}), picture(3, 1, {}, {Bytes{7, 8, 9}})});
    // The count, eight entries of 12 bytes and the link: 102 bytes. This holds for the entries
    // picture gives without extras.
    const size_t ifd_bytes = 2 + 12 * 8 + 4;
    // The link is the last four bytes of an IFD.
    const size_t next0 = two.ifd_at[0] + ifd_bytes - 4, next1 = two.ifd_at[1] + ifd_bytes - 4;
    Image img;
    Writer w(false);

    // The first IFD rewritten and appended at the end of the file: its link
    // points back to the second IFD, earlier in the file.
    w.b = two.bytes;
    const size_t moved = w.b.size();
    // The copy works at its new place because the offsets inside it count from the start of the
    // file, and the strip they point at has not moved.
    w.b.insert(w.b.end(), two.bytes.begin() + long(two.ifd_at[0]), two.bytes.begin() + long(two.ifd_at[0] + ifd_bytes));
    // The header now points at the copy; the old first IFD is still there, but nothing leads to
    // it.
    w.patch32(4, uint32_t(moved));
    ASSERT_EQ(read(w.b, &img), QIM_OK);
    EXPECT_EQ(pixels(img), (std::vector<uint32_t>{1, 2}));
    ASSERT_EQ(read(w.b, &img, "index=1"), QIM_OK);
    EXPECT_EQ(pixels(img), (std::vector<uint32_t>{7, 8, 9}));
    // Going backwards does not count as a loop, and the chain still has just two pictures.
    EXPECT_EQ(read(w.b, &img, "index=2"), 829);

    w.b = two.bytes;
    // With a loop the chain ends where it would come back to a known IFD. One picture is left, and
    // a huge index gets the same answer as index 1 instead of going round 100000 times.
    w.patch32(next0, uint32_t(two.ifd_at[0]));  // IFD 0 points at itself
    EXPECT_EQ(read(w.b, &img, "index=1"), 829);
    EXPECT_EQ(read(w.b, &img, "index=100000"), 829);
    w.b = two.bytes;
    w.patch32(next1, uint32_t(two.ifd_at[1]));  // IFD 1 points at itself
    EXPECT_EQ(read(w.b, &img, "index=1"), QIM_OK);
    EXPECT_EQ(read(w.b, &img, "index=2"), 829);
    w.b = two.bytes;
    // Both pictures stay readable before the loop closes, so index 1 works and index 2 does not
    // exist.
    w.patch32(next1, uint32_t(two.ifd_at[0]));  // IFD 1 points back at IFD 0
    EXPECT_EQ(read(w.b, &img, "index=1"), QIM_OK);
    EXPECT_EQ(read(w.b, &img, "index=2"), 829);
    EXPECT_EQ(read(w.b, &img, "index=65536"), 829);
    // An offset past the end is a read failure, unlike an index that is too high.
    w.patch32(4, uint32_t(w.b.size() + 100));  // first IFD beyond the end
    EXPECT_EQ(read(w.b, &img), QIM_READ_FAILED);
}

// ---- strips -----------------------------------------------------------------

TEST_F(Tiff, StripsRowsPerStripAndLongStripLists) {
    // 300 strips need a second parse of the IFD; the pixels must not change.
    const int w = 3, h = 300;
    const Bytes all = grey_rows(w, h);
    // Cuts the rows into strips of rps rows, the last one shorter if they do not divide evenly.
    // One row a strip gives 300 strips, two give 150.
    auto strips_of = [&](int rps) {
        std::vector<Bytes> s;
        for (int y = 0; y < h; y += rps)
            s.emplace_back(all.begin() + y * w, all.begin() + std::min(h, y + rps) * w);
        return s;
    };
    Image one, many, most, zero;
    ASSERT_EQ(read(build({picture(w, h, {{278, LONG, {1}}}, strips_of(1))}).bytes, &many), QIM_OK);
    ASSERT_EQ(read(build({picture(w, h, {{278, SHORT, {2}}}, strips_of(2))}).bytes, &most), QIM_OK);
    // Without RowsPerStrip the whole picture is one strip, and the value 0 is treated the same way
    // below.
    ASSERT_EQ(read(build({without(picture(w, h, {}, strips_of(h)), 278)}).bytes, &one), QIM_OK);
    ASSERT_EQ(read(build({picture(w, h, {{278, LONG, {0}}}, strips_of(h))}).bytes, &zero), QIM_OK);
    EXPECT_EQ(pixels(one), std::vector<uint32_t>(all.begin(), all.end()));
    EXPECT_EQ(pixels(many), pixels(one));
    EXPECT_EQ(pixels(most), pixels(one));
    EXPECT_EQ(pixels(zero), pixels(one));
    // planar: 100 rows, one a strip, three planes: 300 strips again
    Bytes r(100), g(100), b(100);
    std::vector<Bytes> planes;
    // Three different courses down the rows, so a strip taken from the wrong plane or row changes
    // the colour.
    for (int i = 0; i < 100; ++i) r[i] = uint8_t(i), g[i] = uint8_t(i + 100), b[i] = uint8_t(255 - i);
    for (const Bytes *p : {&r, &g, &b})
        for (int i = 0; i < 100; ++i) planes.push_back({(*p)[i]});
    // The strips run through the whole red plane, then green, then blue. The green of row y is
    // strip 100 + y.
    Image planar;
    ASSERT_EQ(read(build({picture(1, 100, {{262, SHORT, {2}}, {277, SHORT, {3}}, {284, SHORT, {2}}, {278, LONG, {1}}},
                                  planes)}).bytes, &planar), QIM_OK);
    for (int y = 0; y < 100; ++y) ASSERT_EQ(planar.pixel(0, y), uint32_t(y << 16 | (y + 100) << 8 | (255 - y))) << y;
}

TEST_F(Tiff, TooFewStripOffsetsIsCorrupt) {
    // The offsets given are 8, right after the header where the strip data does lie, so their
    // number is the one thing wrong.
    const Bytes px = grey_rows(2, 4);
    ImageHeader ih{};
    // 2 rows a strip need 2 offsets; 1 given
    EXPECT_EQ(read_header(build({picture(2, 4, {{278, LONG, {2}}, {273, LONG, {8}}}, {px})}).bytes, &ih), 803);
    // 400 strips needed, 399 given: the count is checked before any offset is used
    EXPECT_EQ(read_header(build({picture(1, 400, {{278, LONG, {1}}, {273, LONG, std::vector<uint32_t>(399, 8)}},
                                         {grey_rows(1, 400)})}).bytes, &ih), 803);
    EXPECT_STREQ(qim_err(803), "corrupt header");
}

TEST_F(Tiff, OversizedCountsFailBeforeAllocating) {
    ImageHeader ih{};
    // Each file is tiny and stores two values for the tag under test. Believing the count would
    // mean a huge request: 0x7FFFFFFF SHORTs take 4 GiB less two bytes.
    const struct { Entry e; QimStatus rc; } cases[] = {
        {{273, LONG, {8, 8}, 0x40000000u}, 803},  // 4 GiB of offsets
        {{273, RATIONAL, {8, 8}, 0xFFFFFFFEu}, 803},  // 32 GiB: the size needs 64 bits
        {{320, SHORT, {0, 0}, 0xFFFFFFFEu}, 803},  // a ColorMap count that is multiplied by 3
        {{258, SHORT, {8, 8}, 0x7FFFFFFFu}, 803},
    };
    for (const auto &c : cases) {
        IfdPlan ifd = picture(2, 1, {{262, SHORT, {3}}, c.e}, {Bytes{1, 2}});
        EXPECT_EQ(read_header(build({ifd}).bytes, &ih), c.rc) << c.e.tag;
    }
}

TEST_F(Tiff, StripOffsetBeyondTheFile) {
    // None, LZW and PackBits. PackBits fails here too, although a PackBits strip that merely runs
    // out of data is filled up and accepted, as the test for it shows.
    for (uint32_t compression : {1u, 5u, 32773u}) {
        Image img;
        const Bytes f = build({picture(2, 2, {{259, SHORT, {compression}}, {273, LONG, {0x7FFFFFF0u}}}, {})}).bytes;
        EXPECT_EQ(read(f, &img), QIM_READ_FAILED) << compression;
    }
}

TEST_F(Tiff, ShortUncompressedStrip) {
    Image img;
    // The strip is laid last in the file. Otherwise the reader would take IFD bytes for the
    // missing sixteenth pixel and find nothing wrong.
    EXPECT_EQ(read(build({picture(4, 4, {}, {Bytes(15, 1)})}, false, true).bytes, &img), QIM_READ_FAILED);
    ASSERT_EQ(read(build({picture(4, 4, {}, {Bytes(16, 1)})}, false, true).bytes, &img), QIM_OK);
    EXPECT_EQ(pixels(img), std::vector<uint32_t>(16, 1));
}

TEST_F(Tiff, PackBits) {
    // literal run, repeat run, no-op 128, and a run that goes past the strip's
    // end: the excess is dropped and the next strip starts at its own offset
    const Bytes s1 = {0x02, 1, 2, 3, 0x80, 0xFE, 9, 0xF0, 5};  // 1 2 3 9 9 9 | 5 x 17 clipped to 2
    // 0x07 announces eight literals, just the two rows of this strip. In the first strip 0xFE,
    // which is -2, repeats three times, and 0xF0, which is -16, repeats 17 times where two bytes
    // have room.
    const Bytes s2 = {0x07, 10, 11, 12, 13, 14, 15, 16, 17};
    Image img;
    ASSERT_EQ(read(build({picture(4, 4, {{259, SHORT, {32773}}, {278, LONG, {2}}}, {s1, s2})}).bytes, &img), QIM_OK);
    EXPECT_EQ(pixels(img), (std::vector<uint32_t>{1, 2, 3, 9, 9, 9, 5, 5, 10, 11, 12, 13, 14, 15, 16, 17}));
    // a strip cut short reads as runs of 0xFF
    Image tail;
    ASSERT_EQ(read(build({picture(4, 1, {{259, SHORT, {32773}}}, {Bytes{0x00, 7}})}, false, true).bytes, &tail),
              QIM_OK);
    EXPECT_EQ(pixels(tail), (std::vector<uint32_t>{7, 0xFF, 0xFF, 0xFF}));
}

TEST_F(Tiff, LzwStreams) {
    const Bytes px = {1, 2, 3, 4, 5, 6, 7, 8};
    // The strip has room for 8 bytes, and what an early end code leaves open is 0. In "kwkwk" code
    // 258 is used before it is in the table, so it means the last string plus its own first byte:
    // 65, then 65 65, then 65 65 65, six bytes. In "string codes" 258 is 1 2, and 260 is again the
    // entry being made, 1 2 1.
    const struct { const char *name; Bytes strip; QimStatus rc; std::vector<uint32_t> expect; } cases[] = {
        {"literals", lzw_literals(px), QIM_OK, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"no end code but every byte there", lzw_literals(px, false), QIM_OK, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"kwkwk", codes9({256, 65, 258, 259, 257}), QIM_OK, {65, 65, 65, 65, 65, 65, 0, 0}},
        {"string codes", codes9({256, 1, 2, 258, 260, 257}), QIM_OK, {1, 2, 1, 2, 1, 2, 1, 0}},
        {"end before the strip is full", codes9({256, 9, 257}), QIM_OK, {9, 0, 0, 0, 0, 0, 0, 0}},
        {"cut short", codes9({256, 1, 2, 3}), QIM_READ_FAILED, {}},
        {"first code not a clear", lzw_literals(px, true, false), QIM_OK, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"string codes without a first clear", codes9({1, 2, 258, 257}), QIM_OK, {1, 2, 1, 2, 0, 0, 0, 0}},
        {"string code first", codes9({258, 257}), 818, {}},
        {"code above next", codes9({256, 1, 300, 257}), 818, {}},
        {"undefined code after a clear", codes9({256, 258, 257}), 818, {}},
        {"string code right after a clear", codes9({256, 1, 2, 256, 259, 257}), 818, {}},
        {"empty strip", Bytes{}, QIM_READ_FAILED, {}},
        {"clear twice", codes9({256, 256, 5, 257}), QIM_OK, {5, 0, 0, 0, 0, 0, 0, 0}},
        {"clear then end", codes9({256, 257}), QIM_OK, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"end first", codes9({257}), QIM_OK, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"clears between strings", codes9({256, 7, 256, 8, 9, 258, 257}), QIM_OK, {7, 8, 9, 8, 9, 0, 0, 0}},
    };
    for (const auto &c : cases) {
        Image img;
        // The strip lies at the end of the file, so "cut short" really runs out of bytes. A stream
        // that ends is a read failure; a code that cannot exist yet is corrupt data.
        ASSERT_EQ(read(build({picture(4, 2, {{259, SHORT, {5}}}, {c.strip})}, false, true).bytes, &img), c.rc)
            << c.name;
        // After a failure the pixels are left out of the comparison.
        if (!c.rc) {
            EXPECT_EQ(pixels(img), c.expect) << c.name;
        }
    }
    EXPECT_STREQ(qim_err(818), "encoded data is corrupt");
}

TEST_F(Tiff, LzwStripLongerThanItsRowsIsClipped) {
    // The first strip decodes to ten bytes for a row of two. The other eight are dropped and must
    // not spill into the next row, which comes from the second strip's own offset.
    Bytes s1 = lzw_literals({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}), s2 = lzw_literals({20, 21});
    Image img;
    ASSERT_EQ(read(build({picture(2, 2, {{259, SHORT, {5}}, {278, LONG, {1}}}, {s1, s2})}).bytes, &img), QIM_OK);
    EXPECT_EQ(pixels(img), (std::vector<uint32_t>{1, 2, 20, 21}));
}

TEST_F(Tiff, LzwStripsDecodedSideBySideReadAsOneAfterAnother) {
    // Pictures large enough to be split among threads: RGB with one row a
    // strip (each row straight to its place) and grey with three rows a
    // strip (strips packed, then moved).  Whatever StripByteCounts says, and
    // whatever a strip holds, every thread count gives the pixels and the
    // status of threads=1.
    const struct { uint32_t w, h, rps, samples; } shapes[] = {{640, 600, 1, 3}, {1200, 999, 3, 1}};
    for (const auto &sh : shapes) {
        SCOPED_TRACE(sh.w);
        // The number of strips is rounded up, so a last strip with fewer rows counts too.
        const size_t line = size_t(sh.w) * sh.samples, strips = (sh.h + sh.rps - 1) / sh.rps;
        Bytes src(line * sh.h);
        // Without i / 977 the pattern would repeat after 256 bytes. Rows of 1920 bytes, seven and
        // a half times that, would then be alike two by two, and swapped strips could go unseen.
        for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t(i * 7 + i / 977);
        std::vector<Bytes> good;
        for (size_t s = 0; s < strips; ++s) {
            // The end is held to the size of the source, for a last strip that may be shorter.
            const size_t from = s * sh.rps * line, to = std::min(src.size(), from + sh.rps * line);
            good.push_back(lzw_literals(Bytes(src.begin() + long(from), src.begin() + long(to))));
        }
        std::vector<uint32_t> sizes;
        for (const Bytes &b : good) sizes.push_back(uint32_t(b.size()));
        // Builds the same picture around any strip data. An empty list of counts leaves the
        // StripByteCounts tag out altogether.
        auto file = [&](std::vector<Bytes> data, const std::vector<uint32_t> &counts) {
            std::vector<Entry> tags = {{259, SHORT, {5}}, {278, LONG, {sh.rps}}, {277, SHORT, {sh.samples}}};
            if (sh.samples == 3) tags.push_back({262, SHORT, {2}}), tags.push_back({258, SHORT, {8, 8, 8}});
            if (!counts.empty()) tags.push_back({279, LONG, counts});
            return build({picture(sh.w, sh.h, tags, std::move(data))}).bytes;
        };
        std::vector<uint32_t> short_counts = sizes, long_last = sizes;
        // Every seventh count is half the true size, so a decoder that stopped at the count would
        // lose the rest of those strips.
        for (size_t s = 0; s < strips; s += 7) short_counts[s] /= 2;
        // A last strip that claims to go far beyond the end of the file.
        long_last.back() = 0x7FFFFFFF;
        std::vector<Bytes> corrupt = good, cut = good;
        // Code 300 comes when the table is nearly empty, so this strip in the middle cannot be
        // decoded.
        corrupt[strips / 2] = codes9({256, 1, 300, 257});
        cut[strips / 3] = codes9({256, 1, 2, 3});  // reads on into the strips after it
        const struct { const char *name; Bytes bytes; bool same_as_source; } cases[] = {
            {"byte counts", file(good, sizes), true},
            {"no byte counts", file(good, {}), true},
            {"some counts short", file(good, short_counts), true},
            {"a count past the file", file(good, long_last), true},
            {"a corrupt strip after short counts", file(corrupt, short_counts), false},
            {"a strip cut short", file(cut, sizes), false},
        };
        for (const auto &c : cases) {
            Image one;
            // One thread sets the standard. For the two damaged files no fixed status is asked
            // for, just that other thread counts return the same one.
            const QimStatus rc = read(c.bytes, &one, "threads=1");
            if (c.same_as_source) {
                ASSERT_EQ(rc, QIM_OK) << c.name;
                for (uint32_t y : {0u, sh.h / 2, sh.h - 1}) {
                    // The first sample of the last pixel in row y. Checking the end of the first,
                    // middle and last row shows that strips were decoded to their end and put in
                    // the right place.
                    const size_t at = y * line + line - sh.samples;
                    const uint32_t want = sh.samples == 1 ? src[at] : uint32_t(src[at]) << 16 | src[at + 1] << 8 | src[at + 2];
                    EXPECT_EQ(one.pixel(int(sh.w) - 1, int(y)), want) << c.name << " row " << y;
                }
            }
            for (const char *opt : {"", "threads=2", "threads=5", "threads=64"}) {
                Image img;
                ASSERT_EQ(read(c.bytes, &img, opt), rc) << c.name << " " << opt;
                // After a failure the status alone has to agree; which rows were done by then is
                // not compared.
                if (rc == QIM_OK) {
                    EXPECT_TRUE(img.data == one.data) << c.name << " " << opt;
                }
            }
        }
    }
}

TEST_F(Tiff, HorizontalPredictor) {
    // grey: distance 1; RGB: distance 3 (samples a pixel); planar RGB:
    // distance 1 within each plane
    Image grey, rgb, planar;
    // The strip holds differences and each sample is a running sum modulo 256: 10, 11, 12, and 12
    // + 255 = 267, kept as 11.
    ASSERT_EQ(read(build({picture(4, 1, {{259, SHORT, {5}}, {317, SHORT, {2}}},
                                  {lzw_literals({10, 1, 1, 255})})}).bytes, &grey), QIM_OK);
    EXPECT_EQ(pixels(grey), (std::vector<uint32_t>{10, 11, 12, 11}));

    // Each sample adds to the same colour of the pixel before it: 10, 20, 30 plus 1, 2, 3 is 11,
    // 22, 33. With distance 1 the sums would run across the colours.
    ASSERT_EQ(read(build({picture(2, 1, {{259, SHORT, {5}}, {317, SHORT, {2}}, {262, SHORT, {2}}, {277, SHORT, {3}}},
                                  {lzw_literals({10, 20, 30, 1, 2, 3})})}).bytes, &rgb), QIM_OK);
    EXPECT_EQ(pixels(rgb), (std::vector<uint32_t>{0x0A141E, 0x0B1621}));

    ASSERT_EQ(read(build({picture(3, 1, {{259, SHORT, {5}}, {317, SHORT, {2}}, {262, SHORT, {2}}, {277, SHORT, {3}},
                                         {284, SHORT, {2}}},
                                  {lzw_literals({10, 1, 1}), lzw_literals({20, 2, 2}), lzw_literals({30, 3, 3})})})
                       .bytes, &planar), QIM_OK);
    EXPECT_EQ(pixels(planar), (std::vector<uint32_t>{0x0A141E, 0x0B1621, 0x0C1824}));
}

TEST_F(Tiff, EveryTruncationFails) {
    // IFD at the end: every cut breaks the IFD or its values
    Image src = testimg::pattern_image(9, 5, 8);
    // Three strips of 2, 2 and 1 rows of 9 bytes and a full ColorMap, all of them in front of the
    // IFD. Even a cut of one byte takes away part of the link that closes the IFD.
    const Bytes full = build({picture(9, 5, {{259, SHORT, {5}}, {278, LONG, {2}}, {320, SHORT, std::vector<uint32_t>(768, 0)},
                                             {262, SHORT, {3}}},
                                      {lzw_literals(Bytes(src.data.begin(), src.data.begin() + 18)),
                                       lzw_literals(Bytes(18, 3)), lzw_literals(Bytes(9, 4))})}).bytes;
    Image img;
    // The whole file has to be readable first, or the failures below would prove nothing.
    ASSERT_EQ(read(full, &img), QIM_OK);
    for (size_t n = 0; n < full.size(); ++n) {
        Image cut;
        EXPECT_NE(read(Bytes(full.begin(), full.begin() + long(n)), &cut), QIM_OK) << n;
    }
}

TEST_F(Tiff, TruncatedStripData) {
    // IFD first (as the writer lays it out): a cut in the strip is a short read;
    // only the last two bytes of an LZW strip may hold nothing but the end code
    for (const char *opt : {"", "lzw"}) {
        // 21 x 9 at 24 bits, with a compressed and an uncompressed strip by turns.
        Image src = testimg::pattern_image(21, 9, 24, 3);
        const Bytes full = write(src, opt);
        size_t strip_at = 0;
        {
            auto u16 = [&](size_t at) { return uint32_t(full[at] | full[at + 1] << 8); };
            const size_t n = u16(8);
            // Finds StripOffsets by hand: the IFD is at byte 8, entry i at 10 + 12 * i, and the
            // value 8 bytes into the entry, put together from two halves.
            for (size_t i = 0; i < n; ++i)
                if (u16(10 + 12 * i) == 273) strip_at = u16(10 + 12 * i + 8) | u16(10 + 12 * i + 10) << 16;
        }
        // Guards the loop below; with 0 every cut would be judged as one inside the strip.
        ASSERT_GT(strip_at, 0u);
        for (size_t n = 0; n < full.size(); ++n) {
            Image cut;
            const QimStatus rc = read(Bytes(full.begin(), full.begin() + long(n)), &cut);
            if (n < strip_at) {
                // The cut hits the header, the IFD or its values. Which error comes out depends on
                // the place, so any failure will do.
                EXPECT_NE(rc, QIM_OK) << opt << " " << n;
            } else if (n + 2 < full.size() || !*opt) {
                EXPECT_EQ(rc, QIM_READ_FAILED) << opt << " " << n;
            } else if (rc == QIM_OK) {
                // The pixels may be complete with just the end code missing. The read may then
                // succeed, but only with the right pixels.
                EXPECT_EQ(testimg::compare_pixels(src, cut), "") << n;
            }
        }
    }
}

TEST_F(Tiff, ScratchForManySamplesIsBounded) {
    // 60000 samples a pixel in one strip would need 180 MB for a picture of 9 KB
    ImageHeader ih{};
    const Bytes f = build({picture(3000, 1, {{262, SHORT, {2}}, {277, SHORT, {60000}}}, {Bytes(16, 0)})}).bytes;
    // The header alone is accepted: samples beyond the third are ignored, and the picture itself
    // is small. The limit takes hold when the strip is to be read.
    ASSERT_EQ(read_header(f, &ih), QIM_OK);
    Image img;
    EXPECT_EQ(read(f, &img), QIM_BAD_SIZE);
    // four samples (CMYK-like sizes) in one strip are fine
    Image rgba;
    EXPECT_EQ(read(build({picture(3000, 1, {{262, SHORT, {2}}, {277, SHORT, {4}}}, {Bytes(12000, 9)})}).bytes, &rgba),
              QIM_OK);
}

TEST_F(Tiff, FilesTheFuzzerFound) {
    const struct { const char *name; QimStatus rc; } cases[] = {
        {"oom-extra-samples-strip.tif", QIM_BAD_SIZE},  // a strip scratch of 756 MB for 130 KB of picture
        {"slow-packbits-at-eof.tif", QIM_OK},           // 23 MB of PackBits fill read past the end of the file
        // CCITT with a second ImageWidth out of order: libtiff sees other rows than ours, which it would overrun
        {"overflow-libtiff-other-width.tif", 803},
    };
    for (const auto &c : cases) {
        // The files come from the fixtures directory through an ordinary stream and are then
        // stored in memory by read, like those built here.
        std::ifstream in(std::string(VLQIM_FIXTURES) + "/tiff/" + c.name, std::ios::binary);
        ASSERT_TRUE(in) << c.name;
        const Bytes f{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        Image img;
        EXPECT_EQ(read(f, &img), c.rc) << c.name;
        if (c.rc == QIM_OK) {
            // The PackBits file is read to the end, and its missing data appears as 0xFF fill.
            EXPECT_EQ(img.data[0], 0xFF) << c.name;
        }
    }
}

// ---- the variants: tiles, Deflate, FillOrder 2, BigTIFF, 2 and 16 bits --------

Bytes deflated(const Bytes &data) {
    // compressBound gives room for the worst case. n goes in as the size of the buffer and comes
    // back as the bytes used, to which the buffer is then cut.
    uLongf n = compressBound(uLong(data.size()));
    Bytes out(n);
    EXPECT_EQ(compress2(out.data(), &n, data.data(), uLong(data.size()), 9), Z_OK);
    out.resize(n);
    return out;
}

// Swaps bit i with bit 7 - i in each byte, so 0x0F becomes 0xF0 and doing it twice gives the input
// back.
Bytes reversed_bits(Bytes b) {
    for (uint8_t &v : b) {
        uint8_t r = 0;
        for (int i = 0; i < 8; ++i) r = uint8_t(r | ((v >> i & 1) << (7 - i)));
        v = r;
    }
    return b;
}

// A 5 x 3 grey picture in 4 x 2 tiles: two across, two down, the right and
// bottom ones clipped; each tile holds its whole 4 x 2 samples.
IfdPlan tiled(std::vector<Entry> extra, std::vector<Bytes> tiles) {
    // The tile sizes go in front of the caller's entries. Since picture lets the later of two
    // equal tags win, a case can still name its own TileWidth or TileLength.
    extra.insert(extra.begin(), {{322, LONG, {4}}, {323, LONG, {2}}});
    IfdPlan ifd = without(picture(5, 3, extra, std::move(tiles)), 278);
    // The entry keeps its empty list, which build fills for 324 just as for 273.
    for (Entry &e : ifd.entries)
        if (e.tag == 273) e.tag = 324;  // the offsets go to TileOffsets
    // The renamed entry now stands too early, so the tags are sorted again.
    std::sort(ifd.entries.begin(), ifd.entries.end(), [](const Entry &a, const Entry &b) { return a.tag < b.tag; });
    return ifd;
}

// The samples outside the picture are 0, a value that is not in the expected pixels, so any
// padding that leaks in is seen. The 5 and the 10 are the one column the right-hand tile adds.
const std::vector<Bytes> kTiles = {{1, 2, 3, 4, 6, 7, 8, 9}, {5, 0, 0, 0, 10, 0, 0, 0}, {11, 12, 13, 14, 0, 0, 0, 0},
                                   {15, 0, 0, 0, 0, 0, 0, 0}};
const std::vector<uint32_t> kTiledPixels = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

TEST_F(Tiff, TilesAreClippedAtThePicturesEdges) {
    Image plain, packed, deflate, bottom_up;
    ASSERT_EQ(read(build({tiled({}, kTiles)}).bytes, &plain), QIM_OK);
    EXPECT_EQ(pixels(plain), kTiledPixels);
    std::vector<Bytes> runs, zipped;
    for (const Bytes &t : kTiles) {
        // Each tile is compressed on its own, padding included: the count byte 7 stands for eight
        // literals.
        Bytes r = {7};  // one literal run of 8 bytes
        r.insert(r.end(), t.begin(), t.end());
        runs.push_back(r);
        zipped.push_back(deflated(t));
    }
    ASSERT_EQ(read(build({tiled({{259, SHORT, {32773}}}, runs)}).bytes, &packed), QIM_OK);
    EXPECT_EQ(pixels(packed), kTiledPixels);
    ASSERT_EQ(read(build({tiled({{259, SHORT, {8}}}, zipped)}).bytes, &deflate), QIM_OK);
    EXPECT_EQ(pixels(deflate), kTiledPixels);
    ASSERT_EQ(read(build({tiled({{274, SHORT, {4}}}, kTiles)}).bytes, &bottom_up), QIM_OK);
    // The three rows change places, while the pixels inside a row keep their order.
    EXPECT_EQ(pixels(bottom_up), (std::vector<uint32_t>{11, 12, 13, 14, 15, 6, 7, 8, 9, 10, 1, 2, 3, 4, 5}));
    // planar RGB: a tile of each plane
    std::vector<Bytes> planes;
    for (int plane = 0; plane < 3; ++plane)
        for (const Bytes &t : kTiles) {
            Bytes b = t;
            // Adds 16 for each plane, so the value 15 becomes 0x0F, 0x1F and 0x2F, and the colour
            // tells which plane a sample came from.
            for (uint8_t &v : b) v = uint8_t(v + 16 * plane);
            planes.push_back(b);
        }
    Image rgb;
    ASSERT_EQ(read(build({tiled({{262, SHORT, {2}}, {277, SHORT, {3}}, {284, SHORT, {2}}, {258, SHORT, {8, 8, 8}}},
                                planes)}).bytes, &rgb), QIM_OK);
    ASSERT_EQ(rgb.depth(), 24);
    // The bottom right pixel comes from the last tile of each plane, of which a single sample lies
    // inside the picture.
    EXPECT_EQ(rgb.pixel(4, 2), 0x0F1F2Fu);
    EXPECT_EQ(rgb.pixel(0, 0), 0x011121u);
}

TEST_F(Tiff, HostileTilesAndStripsFailBeforeAllocating) {
    // Three kinds of answer: a tile far too large for its picture is a size error, offsets or tile
    // sizes that cannot be right are a corrupt header, and bytes that are no Deflate stream are
    // corrupt data.
    const struct { std::vector<Entry> tags; std::vector<Bytes> chunks; QimStatus rc; } cases[] = {
        // a tile of 2^30 samples for a picture of 15
        {{{322, LONG, {32768}}, {323, LONG, {32768}}}, {Bytes(8, 1)}, QIM_BAD_SIZE},
        {{{322, LONG, {0}}}, kTiles, 803},
        {{}, {kTiles[0], kTiles[1]}, 803},  // fewer offsets than tiles
        {{{259, SHORT, {8}}}, {Bytes{0x78, 0x9C, 1, 2, 3}, Bytes{}, Bytes{}, Bytes{}}, 818},  // not Deflate
    };
    for (const auto &c : cases) {
        Image img;
        EXPECT_EQ(read(build({tiled(c.tags, c.chunks)}).bytes, &img), c.rc) << c.rc;
    }
}

TEST_F(Tiff, DeflateIsBoundedByTheStripAndItsEndIsAShortRead) {
    const Bytes rows = grey_rows(7, 3);
    Bytes longer = rows;
    longer.resize(100000, 9);  // a stream that would give far more than the strip holds
    Image img, clipped;
    ASSERT_EQ(read(build({picture(7, 3, {{259, SHORT, {8}}}, {deflated(rows)})}).bytes, &img), QIM_OK);
    EXPECT_EQ(pixels(img), std::vector<uint32_t>(rows.begin(), rows.end()));
    // The stream starts with the 21 bytes of the picture. Decoding must stop there and count as a
    // success; the strip has no room for the rest of the 100000 bytes.
    ASSERT_EQ(read(build({picture(7, 3, {{259, SHORT, {32946}}}, {deflated(longer)})}).bytes, &clipped), QIM_OK);
    EXPECT_EQ(pixels(clipped), pixels(img));
    // the stream cut after its first bytes: the strip's rows are missing
    const Bytes whole = deflated(rows), cut(whole.begin(), whole.begin() + 6);
    Image short_read;
    EXPECT_EQ(read(build({picture(7, 3, {{259, SHORT, {8}}}, {cut})}, false, true).bytes, &short_read), QIM_READ_FAILED);
    int32_t first = -1, count = -1;
    ASSERT_EQ(qim_missing_rows(&first, &count), QIM_OK);
    // All three rows are in the one strip, so the missing range runs from the top row over the
    // whole picture.
    EXPECT_EQ(first, 0);
    EXPECT_EQ(count, 3);
}

TEST_F(Tiff, FillOrderTwoReversesEachBytesBits) {
    const Bytes bits = {0xA5, 0x3C, 0x0F, 0xF0};  // 16 x 2 bilevel
    Image msb, lsb, lsb_packbits;
    ASSERT_EQ(read(build({picture(16, 2, {{258, SHORT, {1}}}, {bits})}).bytes, &msb), QIM_OK);
    ASSERT_EQ(read(build({picture(16, 2, {{258, SHORT, {1}}, {266, SHORT, {2}}}, {reversed_bits(bits)})}).bytes, &lsb),
              QIM_OK);
    EXPECT_EQ(pixels(lsb), pixels(msb));
    Bytes run = {3};
    // The reversal covers the compressed bytes, the run's count byte included: 3 is stored as
    // 0xC0. The bits must therefore be turned back before PackBits is decoded, not after.
    run.insert(run.end(), bits.begin(), bits.end());
    ASSERT_EQ(read(build({picture(16, 2, {{258, SHORT, {1}}, {266, SHORT, {2}}, {259, SHORT, {32773}}},
                                  {reversed_bits(run)})}).bytes, &lsb_packbits), QIM_OK);
    EXPECT_EQ(pixels(lsb_packbits), pixels(msb));
}

TEST_F(Tiff, TwoAndSixteenBitSamples) {
    Image grey2, grey16, rgb16, wiz16, pred16;
    // 0x1B is 00 01 10 11, the pixels 0 to 3. No 2-bit image comes out: the result is 4 bits deep,
    // and its palette gives the greys 0, 85, 170 and 255.
    ASSERT_EQ(read(build({picture(4, 1, {{258, SHORT, {2}}}, {Bytes{0x1B}})}).bytes, &grey2), QIM_OK);
    EXPECT_EQ(grey2.depth(), 4);
    EXPECT_EQ(testimg::compare_pixels(grey2, grey2), "");
    for (int x = 0; x < 4; ++x) EXPECT_EQ(grey2.pal[grey2.pixel(x, 0)].r, uint8_t(85 * x)) << x;
    // 16 bits narrowed to the nearest 8-bit level: 128 * 257 + 128 is just past halfway
    const Bytes g16 = {0, 0, 0xFF, 0xFF, 0x80, 0x80, 0x7F, 0x80, 0x81, 0x80};  // little-endian
    // The five values are 0, 65535, 0x8080, 0x807F and 0x8081. 128 * 257 is 0x8080, and one step
    // to either side still rounds to 128.
    ASSERT_EQ(read(build({picture(5, 1, {{258, SHORT, {16}}}, {g16})}).bytes, &grey16), QIM_OK);
    EXPECT_EQ(grey16.depth(), 8);
    EXPECT_EQ(pixels(grey16), (std::vector<uint32_t>{0, 255, 128, 128, 128}));
    // With white as 0 the 16-bit value is turned round: 65535 - 32896 = 32639, which is 127 * 257.
    ASSERT_EQ(read(build({picture(5, 1, {{258, SHORT, {16}}, {262, SHORT, {0}}}, {g16})}).bytes, &wiz16), QIM_OK);
    EXPECT_EQ(pixels(wiz16), (std::vector<uint32_t>{255, 0, 127, 127, 127}));
    // 255 / 257 rounds to 1. Taking the high byte instead would give 0 and the colour 0x010080.
    const Bytes c16 = {0x01, 0x00, 0x00, 0xFF, 0x80, 0x80};  // big-endian: 256, 255, 32896
    ASSERT_EQ(read(build({picture(1, 1, {{262, SHORT, {2}}, {277, SHORT, {3}}, {258, SHORT, {16, 16, 16}}}, {c16})},
                         true).bytes, &rgb16), QIM_OK);
    EXPECT_EQ(pixels(rgb16), (std::vector<uint32_t>{0x010180}));
    // the predictor on 16-bit samples: differences of 1000 carried across the row
    Bytes diffs;
    // 1000 is 0x03E8, stored as E8 03. The sums 1000, 2000, 3000 and 4000 come out right only if
    // the carry passes from the low to the high byte, so the predictor has to add whole 16-bit
    // samples.
    for (int i = 0; i < 4; ++i) diffs.push_back(uint8_t(1000 & 0xFF)), diffs.push_back(uint8_t(1000 >> 8));
    ASSERT_EQ(read(build({picture(4, 1, {{258, SHORT, {16}}, {259, SHORT, {8}}, {317, SHORT, {2}}}, {deflated(diffs)})})
                       .bytes, &pred16), QIM_OK);
    EXPECT_EQ(pixels(pred16), (std::vector<uint32_t>{4, 8, 12, 16}));  // 1000 .. 4000 of 65535
}

// A BigTIFF file of one 3 x 1 grey strip: 8-byte offsets and counts.
Bytes bigtiff(bool big_endian, uint16_t offset_type) {
    Bytes b;
    // Writes the low n bytes of v in the file's byte order, whatever n is.
    auto put = [&](uint64_t v, int n) {
        for (int i = 0; i < n; ++i) b.push_back(uint8_t(v >> 8 * (big_endian ? n - 1 - i : i)));
    };
    b.push_back(big_endian ? 'M' : 'I'), b.push_back(big_endian ? 'M' : 'I');
    // Version 43, offsets of 8 bytes, a zero, and the first IFD at byte 16, right behind this
    // header.
    put(43, 2), put(8, 2), put(0, 2), put(16, 8);
    const struct { uint16_t tag, type; uint64_t value; } entries[] = {
        {256, SHORT, 3}, {257, SHORT, 1}, {258, SHORT, 8}, {273, offset_type, 16 + 8 + 5 * 20 + 8},
        {279, offset_type, 3}};
    put(5, 8);
    for (const auto &e : entries) {
        put(e.tag, 2), put(e.type, 2), put(1, 8);
        // A BigTIFF entry has an 8-byte value field. The value stands at its start in its own
        // size, and zeros fill the rest.
        const int size = e.type == SHORT ? 2 : e.type == LONG ? 4 : 8;
        put(e.value, size);
        put(0, 8 - size);
    }
    put(0, 8);
    b.insert(b.end(), {10, 20, 30});
    return b;
}

TEST_F(Tiff, BigTiffInBothByteOrders) {
    for (bool big_endian : {false, true})
        for (uint16_t type : {uint16_t(LONG), uint16_t(16)}) {  // LONG or LONG8 offsets
            Image img;
            ASSERT_EQ(read(bigtiff(big_endian, type), &img), QIM_OK) << big_endian << " " << type;
            EXPECT_EQ(pixels(img), (std::vector<uint32_t>{10, 20, 30}));
        }
    Bytes bad = bigtiff(false, 16);
    // Byte 4 is the low byte of the offset size in a little-endian file. The error is the one for
    // a wrong version.
    bad[4] = 4;  // offsets of 4 bytes are not BigTIFF
    ImageHeader ih{};
    EXPECT_EQ(read_header(bad, &ih), 800);
}

TEST_F(Tiff, PaletteWithAlphaIsLaidOverWhite) {
    // each pixel an index and an unassociated alpha
    std::vector<uint32_t> map(768, 0);
    // The map holds 256 values a colour, so 256 + 2 is the green of entry 2 and 512 + 3 the blue
    // of entry 3.
    map[1] = 0xFFFF, map[256 + 2] = 0xFFFF, map[512 + 3] = 0x8080;  // red, green, half blue
    Image img;
    ASSERT_EQ(read(build({picture(4, 1, {{262, SHORT, {3}}, {258, SHORT, {8, 8}}, {277, SHORT, {2}}, {338, SHORT, {2}},
                                         {320, SHORT, map}},
                                  {Bytes{1, 255, 2, 0, 3, 128, 1, 51}})}).bytes, &img), QIM_OK);
    // Mixing with white gives colours that are not in the palette, so the result is 24 bits deep.
    ASSERT_EQ(img.depth(), 24);
    // out = (a * c + (255 - a) * 255 + 127) / 255
    EXPECT_EQ(pixels(img), (std::vector<uint32_t>{0xFF0000, 0xFFFFFF, 0x7F7FBF, 0xFFCCCC}));
}

// ---- writer -----------------------------------------------------------------

struct WrittenTag { uint16_t type; uint32_t count, value; size_t entry; };

// Parses the single IFD of a written (little-endian) file.
std::vector<std::pair<uint16_t, WrittenTag>> written_tags(const Bytes &f) {
    // value is the raw four-byte field: the number itself for a single SHORT or LONG, and an
    // offset into the file if the values need more room. entry is where the 12 bytes start, for
    // values stored inside. Nothing is checked against the size of f, so the file must be
    // complete.
    std::vector<std::pair<uint16_t, WrittenTag>> out;
    auto u16 = [&](size_t at) { return uint32_t(f[at] | f[at + 1] << 8); };
    auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
    const size_t ifd = u32(4), n = u16(ifd);
    for (size_t i = 0; i < n; ++i) {
        const size_t e = ifd + 2 + 12 * i;
        out.push_back({uint16_t(u16(e)), {uint16_t(u16(e + 2)), u32(e + 4), u32(e + 8), e}});
    }
    return out;
}

// Returns nullptr for a tag that was not written. The pointer goes into tags, which has to stay
// alive and unchanged while it is used.
const WrittenTag *find_tag(const std::vector<std::pair<uint16_t, WrittenTag>> &tags, uint16_t id) {
    for (const auto &t : tags)
        if (t.first == id) return &t.second;
    return nullptr;
}

TEST_F(Tiff, RoundTripsAtEveryDepthWithEveryOption) {
    const struct { int depth; const char *opt; } cases[] = {
        {1, ""}, {1, "lzw"}, {1, "pal1bpp"}, {1, "lzw,pal1bpp"}, {4, ""}, {4, "lzw"},
        {8, ""}, {8, "lzw"}, {24, ""}, {24, "LZW"},
    };
    for (const auto &c : cases) {
        // A width of 13 leaves the last byte of a row partly used at 1 and 4 bits, 1 x 1 is the
        // smallest picture, and 301 x 123 gives LZW more to work on.
        for (const auto &[w, h] : {std::pair{13, 7}, std::pair{1, 1}, std::pair{301, 123}}) {
            Image src = testimg::pattern_image(w, h, c.depth, uint32_t(w + c.depth));
            // With pal1bpp a 1-bit picture keeps its palette in the file, so two colours that are
            // neither black nor white have to come back exactly.
            if (c.depth == 1 && std::strstr(c.opt, "pal1bpp")) src.pal[0] = {200, 10, 10}, src.pal[1] = {1, 2, 3};
            const Bytes f = write(src, c.opt);
            Image back;
            ASSERT_EQ(read(f, &back), QIM_OK) << c.depth << " " << c.opt << " " << w;
            ASSERT_EQ(back.depth(), c.depth);
            EXPECT_EQ(testimg::compare_pixels(src, back), "") << c.depth << " " << c.opt << " " << w;
        }
    }
}

TEST_F(Tiff, WrittenLayout) {
    Image src = testimg::pattern_image(3, 2, 24);
    const Bytes f = write(src, "software=vl,1 artist=me");
    ASSERT_GE(f.size(), 8u);
    EXPECT_EQ(Bytes(f.begin(), f.begin() + 8), (Bytes{'I', 'I', 42, 0, 8, 0, 0, 0}));
    const auto tags = written_tags(f);
    std::vector<uint16_t> ids;
    for (const auto &t : tags) ids.push_back(t.first);
    // The tags are in rising order. RowsPerStrip is not among them, as there is one strip.
    EXPECT_EQ(ids, (std::vector<uint16_t>{256, 257, 258, 259, 262, 273, 277, 279, 305, 315}));
    // With ten entries this is 8 + 2 + 120 + 4 = 134, the first byte after the IFD.
    const size_t values_at = 8 + 2 + 12 * tags.size() + 4;
    // BitsPerSample 8,8,8 right after the IFD; each later value on an even offset
    const WrittenTag *bits = find_tag(tags, 258);
    ASSERT_TRUE(bits);
    EXPECT_EQ(bits->count, 3u);
    EXPECT_EQ(bits->value, values_at);
    EXPECT_EQ(Bytes(f.begin() + long(values_at), f.begin() + long(values_at) + 6), (Bytes{8, 0, 8, 0, 8, 0}));
    const WrittenTag *sw = find_tag(tags, 305), *artist = find_tag(tags, 315);
    ASSERT_TRUE(sw && artist);
    EXPECT_EQ(sw->type, ASCII);
    // A comma belongs to the text; the blank after it ends the option.
    EXPECT_EQ(sw->count, 5u);  // "vl,1" and its zero
    // The six bytes of BitsPerSample end at 140. The text takes 140 to 144, and 145 is the fill
    // byte checked below.
    EXPECT_EQ(sw->value, values_at + 6);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(&f[sw->value])), "vl,1");
    EXPECT_EQ(f[sw->value + 5], 0);  // the fill byte that keeps the next value even
    EXPECT_EQ(artist->count, 3u);  // "me" and its zero lie in the entry itself
    EXPECT_EQ(artist->value, uint32_t('m' | 'e' << 8));
    const WrittenTag *offsets = find_tag(tags, 273), *counts = find_tag(tags, 279);
    ASSERT_TRUE(offsets && counts);
    EXPECT_EQ(find_tag(tags, 259)->value, 1u);
    EXPECT_EQ(find_tag(tags, 262)->value, 2u);
    EXPECT_EQ(find_tag(tags, 277)->value, 3u);
    EXPECT_EQ(counts->value, 18u);  // two rows of 9 bytes, no padding
    // The strip is the last thing in the file, with nothing behind it.
    EXPECT_EQ(offsets->value + counts->value, f.size());
    // the first row written is the top row, red first
    EXPECT_EQ(f[offsets->value], uint8_t(src.pixel(0, 0) >> 16));
    EXPECT_EQ(f[offsets->value + 2], uint8_t(src.pixel(0, 0)));
}

TEST_F(Tiff, TextOptions) {
    Image src = testimg::pattern_image(2, 2, 4);
    // Blank and tab separate the options while the comma in "A,B" does not, and names are taken in
    // capitals as well as in small letters.
    const Bytes f = write(src, "artist=A,B\tsoftware=S MAKE=mk model=md hostcomputer=hc documentname=dn "
                               "pagename=pn imagedescription=");
    const auto tags = written_tags(f);
    auto text = [&](uint16_t id) -> std::string {
        const WrittenTag *t = find_tag(tags, id);
        if (!t) return "(none)";
        // Up to four bytes, the closing zero included, lie in the entry itself; longer text is
        // reached through the offset.
        const char *p = t->count <= 4 ? reinterpret_cast<const char *>(&f[t->entry + 8])
                                      : reinterpret_cast<const char *>(&f[t->value]);
        // The count includes the closing zero, which is left out of the string.
        return std::string(p, t->count - 1);
    };
    EXPECT_EQ(text(315), "A,B");
    EXPECT_EQ(text(305), "S");
    EXPECT_EQ(text(271), "mk");
    EXPECT_EQ(text(272), "md");
    EXPECT_EQ(text(316), "hc");
    EXPECT_EQ(text(269), "dn");
    EXPECT_EQ(text(285), "pn");
    EXPECT_EQ(text(270), "(none)");  // an empty value writes no tag
    Image back;
    ASSERT_EQ(read(f, &back), QIM_OK);
    EXPECT_EQ(testimg::compare_pixels(src, back), "");
}

TEST_F(Tiff, BilevelPhotometricFollowsThePalette) {
    // Black for bit 0 is photometric 1; a first colour as bright as the second or brighter gives
    // 0. pal1bpp writes a palette picture with a ColorMap instead.
    const struct { PaletteEntry p0, p1; const char *opt; uint32_t photo; bool map; } cases[] = {
        {{0, 0, 0}, {255, 255, 255}, "", 1, false},
        {{255, 255, 255}, {0, 0, 0}, "", 0, false},
        {{9, 9, 9}, {9, 9, 9}, "", 0, false},  // equal sums: WhiteIsZero
        {{255, 255, 255}, {0, 0, 0}, "pal1bpp", 3, true},
    };
    for (const auto &c : cases) {
        Image src = testimg::pattern_image(10, 3, 1);
        src.pal[0] = c.p0, src.pal[1] = c.p1;
        const Bytes f = write(src, c.opt);
        const auto tags = written_tags(f);
        EXPECT_EQ(find_tag(tags, 262)->value, c.photo) << c.opt;
        EXPECT_EQ(find_tag(tags, 320) != nullptr, c.map) << c.opt;
        Image back;
        ASSERT_EQ(read(f, &back), QIM_OK);
        // bits are written unchanged
        EXPECT_EQ(pixels(back), pixels(src)) << c.opt;
    }
}

TEST_F(Tiff, ColorMapIsWrittenRedsGreensBlues) {
    Image src = testimg::pattern_image(2, 2, 4);
    const Bytes f = write(src, "");
    const auto tags = written_tags(f);
    const WrittenTag *map = find_tag(tags, 320);
    ASSERT_TRUE(map);
    EXPECT_EQ(map->type, SHORT);
    EXPECT_EQ(map->count, 48u);
    EXPECT_EQ(map->value % 2, 0u);
    // Reads the i-th 16-bit value of the map. It holds 16 for each colour, so the green of entry 5
    // is value 21.
    auto at = [&](size_t i) { return uint32_t(f[map->value + 2 * i] | f[map->value + 2 * i + 1] << 8); };
    // Times 257 puts the 8-bit value in both bytes, so that 255 becomes 65535.
    EXPECT_EQ(at(0), src.pal[0].r * 257u);
    EXPECT_EQ(at(16 + 5), src.pal[5].g * 257u);
    EXPECT_EQ(at(32 + 15), src.pal[15].b * 257u);
}

// Reads the codes of an LZW strip (widths as a reader sees them); for each
// clear after the first, *table_at_clear gets the reader's next free code.
std::vector<unsigned> lzw_codes(const Bytes &f, size_t from, size_t bytes,
                                std::vector<unsigned> *table_at_clear = nullptr) {
    std::vector<unsigned> codes;
    size_t bit = 0;
    // Codes 256 and 257 are the clear and the end code; the first free entry is 258.
    unsigned size = 9, next = 258;
    bool first = true;
    // Bits left over at the end are too few for a code and are the filling of the last byte.
    while (bit + size <= bytes * 8) {
        unsigned c = 0;
        for (unsigned i = 0; i < size; ++i, ++bit) c = c << 1 | ((f[from + bit / 8] >> (7 - bit % 8)) & 1);
        codes.push_back(c);
        if (c == 257) break;
        if (c == 256) {
            // The stream's opening clear is left out, since no table stands before it.
            if (table_at_clear && codes.size() > 1) table_at_clear->push_back(next);
            size = 9, next = 258, first = true;
            continue;
        }
        // The first code after a clear has no string before it and so adds no entry.
        if (!first && next < 4095) ++next;
        first = false;
        // The width grows one code early, as TIFF has it: at next = 511 the following code is read
        // with 10 bits, not at 512. It stops at 12.
        if (next >= (1u << size) - 1 && size < 12) ++size;
    }
    return codes;
}

TEST_F(Tiff, LzwWriterStream) {
    // noise fills the table: the stream starts with a clear, grows to 10 bits
    // and on, clears after code 4094 and ends with the end code
    Image src = testimg::pattern_image(200, 100, 8, 7);
    const Bytes f = write(src, "lzw");
    const auto tags = written_tags(f);
    EXPECT_EQ(find_tag(tags, 259)->value, 5u);
    const uint32_t start = find_tag(tags, 273)->value, count = find_tag(tags, 279)->value;
    // The strip ends the file, so the codes are read up to its last byte.
    ASSERT_EQ(start + count, f.size());
    std::vector<unsigned> at_clear;
    const std::vector<unsigned> codes = lzw_codes(f, start, count, &at_clear);
    // The 20000 bytes have to give enough codes to fill the table, or the checks on the clears
    // would have nothing to look at.
    ASSERT_GT(codes.size(), 4000u);
    // every clear comes once code 4094 has been assigned (the reader has
    // then added one more entry for the byte written before the clear)
    for (unsigned next : at_clear) EXPECT_EQ(next, 4095u);
    EXPECT_EQ(codes.front(), 256u);
    EXPECT_EQ(codes.back(), 257u);
    size_t clears = 0, above_511 = 0;
    // A code above 511 needs at least 10 bits, so finding one shows that the width did grow.
    for (unsigned c : codes) clears += c == 256, above_511 += c > 511 && c < 4096;
    EXPECT_GE(clears, 2u);
    EXPECT_GT(above_511, 0u);
    Image back;
    ASSERT_EQ(read(f, &back), QIM_OK);
    EXPECT_EQ(testimg::compare_pixels(src, back), "");
}

TEST_F(Tiff, LzwEndCodeInTheWidthTheReaderExpects) {
    // n bytes without a repeated pair give n literal codes; at n = 254 the
    // writer has assigned up to 510 when it writes the last string, after
    // which the reader adds 511 and reads the end code with 10 bits
    for (size_t n = 250; n <= 257; ++n) {
        Image src = testimg::make_image(int(n), 1, 8);
        // Rising bytes never repeat a pair; at n = 257 the last one is 255, 0, which is new as
        // well.
        for (size_t i = 0; i < n; ++i) src.data[i] = uint8_t(i % 256);
        for (int i = 0; i < 256; ++i) src.pal[i] = {uint8_t(i), uint8_t(i), uint8_t(i)};
        const Bytes f = write(src, "lzw");
        const auto tags = written_tags(f);
        // lzw_codes changes its width as a reader does, so an end code written in the wrong width
        // would not be read as 257.
        const std::vector<unsigned> codes = lzw_codes(f, find_tag(tags, 273)->value, find_tag(tags, 279)->value);
        ASSERT_FALSE(codes.empty());
        EXPECT_EQ(codes.back(), 257u) << n;
        EXPECT_EQ(codes.size(), n + 2) << n;  // clear, one literal a byte, end
    }
}

// An 8-bit picture whose bytes, fed top row first, never repeat a pair of
// neighbours within 32 KiB: LZW writes one code a byte, so where the codes
// stand at any byte is known.
Image literal_picture(int w, int h) {
    Image img = testimg::make_image(w, h, 8);
    for (int i = 0; i < 256; ++i) img.pal[i] = {uint8_t(i), uint8_t(i), uint8_t(i)};
    // The stride comes from the buffer itself, so any padding at the end of a row is counted in.
    const size_t stride = img.data.size() / size_t(h);
    uint8_t v = 0;
    for (size_t n = 0; n < size_t(w) * size_t(h); ++n) {
        // The step is odd, so within 256 bytes each value comes up once and no pair can repeat.
        // The next block takes another step: 1, 3, 5 and so on to 255, which is 128 blocks or 32
        // KiB.
        v = uint8_t(v + 2 * ((n / 256) % 128) + 1);  // one step a block of 256: its pairs all differ
        // The buffer holds the bottom row first, so byte n of the top-down order goes to row h - 1
        // - n / w.
        img.data[(size_t(h) - 1 - n / size_t(w)) * stride + n % size_t(w)] = v;
    }
    return img;
}

TEST_F(Tiff, LzwStripOfALargePictureIsTheSameFileForEveryThreadCount) {
    // A large strip is encoded in pieces of 512 KiB of rows, side by side,
    // each piece starting with an empty table.  Literal pictures: a table
    // holds 3838 bytes of literals, so a piece of 202 rows of 2584 bytes
    // ends just as the table was cleared, and one of 166 rows of 3149
    // bytes ends when the reader's next code is 1023, after which it reads
    // the clear code with 11 bits.
    const struct { const char *name; Image src; unsigned clear_at; } cases[] = {
        {"24-bit", testimg::pattern_image(700, 600, 24, 3), 0},
        {"1-bit", testimg::pattern_image(4100, 1100, 1, 4), 0},
        {"4-bit, odd width", testimg::pattern_image(1501, 701, 4, 5), 0},
        {"piece ends on a cleared table", literal_picture(2584, 2 * 202 + 3), 0},
        {"clear code after the reader grows", literal_picture(3149, 2 * 166 + 3), 1023},
    };
    for (const auto &c : cases) {
        // The file of one thread is the standard, and it is first shown to be right by reading it
        // back.
        const Bytes one = write(c.src, "lzw threads=1");
        Image back;
        ASSERT_EQ(read(one, &back), QIM_OK) << c.name;
        EXPECT_EQ(testimg::compare_pixels(c.src, back), "") << c.name;

        const auto tags = written_tags(one);
        std::vector<unsigned> at_clear;
        const std::vector<unsigned> codes =
            lzw_codes(one, find_tag(tags, 273)->value, find_tag(tags, 279)->value, &at_clear);
        ASSERT_FALSE(codes.empty());
        EXPECT_EQ(codes.back(), 257u) << c.name;
        EXPECT_GE(at_clear.size(), 2u) << c.name;  // at least the clear between the pieces
        // A piece that ends just as the table was cleared must not be followed by a second clear
        // from the next piece.
        for (size_t i = 1; i < codes.size(); ++i)
            ASSERT_FALSE(codes[i - 1] == 256 && codes[i] == 256) << c.name << ": two clears at code " << i;
        // 166 rows of 3149 bytes are 522734 bytes: 136 full tables of 3838 and 766 literals. The
        // first of those adds no entry, so the reader stands at 258 + 765 = 1023.
        if (c.clear_at) {
            EXPECT_NE(std::find(at_clear.begin(), at_clear.end(), c.clear_at), at_clear.end()) << c.name;
        }

        for (const char *opt : {"lzw", "lzw threads=2", "lzw threads=3", "lzw threads=8", "lzw threads=64"})
            EXPECT_TRUE(write(c.src, opt) == one) << c.name << " " << opt;
        // The same on a machine too busy to give the writer its threads.
        for (int n : {2, 3, 8, 64}) {
            qim::set_worker_override(n);
            // The result is kept and the override set back to 0 before the check, so the setting
            // does not reach the tests that follow.
            const bool same = write(c.src, "lzw") == one;
            qim::set_worker_override(0);
            EXPECT_TRUE(same) << c.name << " on " << n << " threads";
        }
    }
}

TEST_F(Tiff, WriterRefusals) {
    Image two = testimg::make_image(4, 4, 8);
    // Only the header is changed; the buffer still belongs to a valid 8-bit picture. The refusal
    // must come from the header's fields.
    two.ih.depth = 2;
    QimStatus rc;
    write(two, "", &rc);
    EXPECT_EQ(rc, QIM_NOT_SUPPORTED);
    Image zero = testimg::make_image(4, 4, 8);
    zero.ih.width = 0;
    write(zero, "", &rc);
    EXPECT_EQ(rc, QIM_BAD_SIZE);
    // The width is valid again, which leaves the negative height as the one fault.
    zero.ih.width = 4;
    zero.ih.height = -3;
    write(zero, "", &rc);
    EXPECT_EQ(rc, QIM_BAD_SIZE);
}

TEST_F(Tiff, EveryShortWriteIsReported) {
    for (const char *opt : {"", "lzw", "artist=someone"}) {
        for (int depth : {1, 24}) {
            Image src = testimg::pattern_image(40, 6, depth);
            const Bytes full = write(src, opt);
            // the file and the IFD written again at offset 8
            const size_t total = full.size() + 2 + 12 * written_tags(full).size() + 4;
            // Budgets from the file's size up to total matter most: the whole length is there, but
            // the second IFD did not get through, and success must not be reported.
            for (size_t budget = 0; budget < total; ++budget) {
                memfs::set_write_budget(budget);
                QimStatus rc;
                write(src, opt, &rc);
                // The limit is lifted before the check, so that a failed ASSERT does not leave it
                // in place.
                memfs::set_write_budget(SIZE_MAX);
                ASSERT_EQ(rc, QIM_WRITE_FAILED) << opt << " depth " << depth << " budget " << budget;
            }
            memfs::set_write_budget(total);
            QimStatus rc;
            // A budget of exactly total is enough, which shows that the writer sends no byte
            // beyond those counted above.
            EXPECT_EQ(write(src, opt, &rc), full);
            EXPECT_EQ(rc, QIM_OK);
            memfs::set_write_budget(SIZE_MAX);
        }
    }
}

}  // namespace
