// ILBM reader and writer: crafted FORM files for every layout, the chunk scan
// and its failures, ByteRun1 in both directions, HAM6 coding, round trips and
// short writes.
#include "images.h"
#include "memfs.h"
#include "vlqim.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// One chunk of a crafted file, written out by form(). The id is copied as it stands, with no check
// on its length, so it must have four characters or the size field and all that follows shift.
struct Chunk {
    std::string id;
    Bytes data;
    // 0xFFFFFFFF stands for "no override" and so cannot itself be written as a size. Just the size
    // field changes: the data bytes and the pad byte still follow data.size(), which lets a test
    // declare more than the file holds.
    uint32_t size_override = 0xFFFFFFFF;  // size field to write instead of data.size()
};

// Most significant byte first, as IFF stores its numbers. Bits above the low 16 are dropped, so a
// negative or too large value wraps silently.
void be16(Bytes &b, uint32_t v) { b.push_back(uint8_t(v >> 8)), b.push_back(uint8_t(v)); }
void be32(Bytes &b, uint32_t v) { be16(b, v >> 16), be16(b, v); }

// Builds the chunks first, because the length in front of them must be known before they are
// appended. That length counts the four type bytes plus the padded chunks, but not the eight bytes
// of magic and length. The type and magic can be replaced to get files the reader must refuse.
Bytes form(const std::vector<Chunk> &chunks, const char *type = "ILBM", const char *magic = "FORM") {
    Bytes body;
    for (const Chunk &c : chunks) {
        body.insert(body.end(), c.id.begin(), c.id.end());
        be32(body, c.size_override != 0xFFFFFFFF ? c.size_override : uint32_t(c.data.size()));
        body.insert(body.end(), c.data.begin(), c.data.end());
        // A chunk of odd length gets a zero byte that its size field does not count; without it
        // the next chunk would start at an odd offset, one byte before the place a reader looks
        // for it.
        if (c.data.size() & 1) body.push_back(0);
    }
    Bytes f(magic, magic + 4);
    be32(f, uint32_t(body.size() + 4));
    f.insert(f.end(), type, type + 4);
    f.insert(f.end(), body.begin(), body.end());
    return f;
}

// Twenty bytes in file order: width, height, a zero x and y position, planes, masking,
// compression, a pad byte, the transparent colour, the two aspect bytes and the screen size, which
// repeats the picture size. BitmapHeaderAndOptions checks the writer at these same offsets.
Chunk bmhd(int w, int h, int planes, int compression = 0, int masking = 0) {
    Bytes b;
    be16(b, uint32_t(w)), be16(b, uint32_t(h)), be16(b, 0), be16(b, 0);
    b.push_back(uint8_t(planes)), b.push_back(uint8_t(masking)), b.push_back(uint8_t(compression)), b.push_back(0);
    be16(b, 0), b.push_back(1), b.push_back(1), be16(b, uint32_t(w)), be16(b, uint32_t(h));
    return {"BMHD", b};
}

Chunk camg(uint32_t mode) {
    Bytes b;
    be32(b, mode);
    return {"CAMG", b};
}

// Colour i is (i * 8 + 1, i * 4 + 2, 255 - i).
Chunk cmap(int n) {
    Bytes b;
    // Red wraps from entry 32 on (32 * 8 + 1 = 257 is stored as 1) and green from entry 64, so
    // tests that look at high entries have to cast the expected value to a byte as well.
    for (int i = 0; i < n; ++i) b.push_back(uint8_t(i * 8 + 1)), b.push_back(uint8_t(i * 4 + 2)), b.push_back(uint8_t(255 - i));
    return {"CMAP", b};
}

Chunk body(const Bytes &b) { return {"BODY", b}; }

// Uncompressed body of one line per entry: every pixel of a line gets the
// code given, across `planes` planes of a picture `w` pixels wide.
Bytes plane_body(const std::vector<std::vector<unsigned>> &lines, int planes) {
    // The width is the number of codes in each entry, one code a pixel. A line is stored as its
    // planes in turn, lowest bit first, with the leftmost pixel in the top bit. Codes {2, 1} in 2
    // planes give plane 0 as 0x40 0x00 and plane 1 as 0x80 0x00.
    Bytes out;
    for (const auto &codes : lines) {
        // Plane rows are padded to whole 16-bit words: 5 pixels take 2 bytes and 19 pixels take 4.
        const size_t row = ((codes.size() + 15) / 16) * 2;
        for (int k = 0; k < planes; ++k) {
            Bytes pr(row, 0);
            for (size_t x = 0; x < codes.size(); ++x)
                if (codes[x] >> k & 1) pr[x / 8] |= uint8_t(0x80 >> (x % 8));
            out.insert(out.end(), pr.begin(), pr.end());
        }
    }
    return out;
}

// Runs each test on in-memory files and puts the host's file calls back afterwards, so that
// nothing leaks into other tests. Crafted bytes go in through read() and read_header(); write()
// hands back what the writer produced, for chunk_of() to take apart.
class Ilbm : public ::testing::Test {
protected:
    void SetUp() override { memfs::install(); }
    void TearDown() override { memfs::install_host(); }

    QimStatus read(const Bytes &file, testimg::Image *img, const char *opt = "") {
        memfs::put("t.iff", file);
        return testimg::read_image("t.iff", QIM_FT_ILBM, opt, img);
    }
    // Stops after the header, so a failure code seen here comes from the chunk scan and not from
    // decoding pixels.
    QimStatus read_header(const Bytes &file, ImageHeader *ih) {
        memfs::put("h.iff", file);
        const int fd = qim_io_open("h.iff", QIM_MODE_READ);
        const QimStatus rc = qim_read_header("h.iff", fd, QIM_FT_ILBM, ih, "");
        qim_io_close(fd);
        return rc;
    }
    // A status other than the expected one is recorded but does not end the test, and the bytes
    // are returned all the same. They are empty when no file was created, so callers that index
    // into them should check the size first.
    Bytes write(const testimg::Image &img, const char *opt, QimStatus expect = QIM_OK) {
        EXPECT_EQ(testimg::write_image("w.iff", QIM_FT_ILBM, img, opt), expect);
        const Bytes *f = memfs::get("w.iff");
        return f ? *f : Bytes{};
    }
};

// Finds a chunk's data in a written file.
Bytes chunk_of(const Bytes &f, const char *id, uint32_t *size_field = nullptr) {
    // The chunks begin after the 12 bytes of magic, length and type. The first chunk with a
    // matching id wins; an empty result can mean an absent chunk as well as one without data.
    size_t p = 12;
    while (p + 8 <= f.size()) {
        const uint32_t size = uint32_t(f[p + 4]) << 24 | uint32_t(f[p + 5]) << 16 | uint32_t(f[p + 6]) << 8 | f[p + 7];
        if (std::memcmp(&f[p], id, 4) == 0) {
            if (size_field) *size_field = size;
            // A size field that reaches past the end of the file yields the bytes that are there,
            // while size_field still reports the number as written.
            const size_t end = std::min(f.size(), p + 8 + size);
            return Bytes(f.begin() + long(p + 8), f.begin() + long(end));
        }
        p += 8 + size + (size & 1);
    }
    return {};
}

// Expands packets independently of the library. A control byte n below 128 is followed by n + 1
// literal bytes, any other by one byte to repeat 257 - n times: 0xFD gives 4 copies and 0x80 gives
// 129, not a no-op. Packets cut off by the end of the input stop quietly, so a short result has to
// be noticed by the caller.
Bytes unpack_byterun1(const Bytes &in) {
    Bytes out;
    for (size_t i = 0; i < in.size();) {
        const uint8_t n = in[i++];
        if (n < 128) {
            for (int k = 0; k <= n && i < in.size(); ++k) out.push_back(in[i++]);
        } else if (i < in.size()) {
            out.insert(out.end(), size_t(257 - n), in[i++]);
        }
    }
    return out;
}

// The HAM codes of line y of a written 6-plane picture.
std::vector<unsigned> ham_codes_of(const Bytes &file, int width, int y) {
    // The whole body is unpacked first, because a line's place can be computed in the unpacked
    // rows but not in packets of varying length.
    const Bytes raw = unpack_byterun1(chunk_of(file, "BODY"));
    const size_t row = ((size_t(width) + 15) / 16) * 2;
    std::vector<unsigned> codes(size_t(width), 0);
    for (int k = 0; k < 6; ++k)
        for (int x = 0; x < width; ++x) {
            const size_t at = (size_t(y) * 6 + size_t(k)) * row + size_t(x) / 8;
            if (at < raw.size() && (raw[at] >> (7 - x % 8) & 1)) codes[size_t(x)] |= 1u << k;
        }
    return codes;
}

// ---- the chunk scan -----------------------------------------------------------

TEST_F(Ilbm, HeaderFailuresGiveTheirCodes) {
    const Bytes pix = plane_body({{1, 0}}, 1);
    Chunk big_bmhd = bmhd(2, 1, 1);
    // The first 20 bytes stay a valid header, which leaves the chunk's length as the one thing to
    // refuse.
    big_bmhd.data.resize(22);
    Bytes bad_sham;
    be16(bad_sham, 1);
    Chunk cut_cmap = cmap(2);
    cut_cmap.size_override = 600;  // reaches past the end of the file
    // Large enough to wrap a 32-bit file position: behind the BMHD this chunk's data starts at 48,
    // and 48 + 0xFFFFFFF0 comes out as 32. A reader that wrapped would step backwards in the file
    // instead of reporting a failed read.
    Chunk huge = {"ANNO", Bytes{1, 2}, 0xFFFFFFF0};

    const struct {
        const char *what;
        Bytes file;
        QimStatus rc;
    } cases[] = {
        {"no FORM", form({bmhd(2, 1, 1), cmap(2), body(pix)}, "ILBM", "FORX"), 900},
        {"no ILBM", form({bmhd(2, 1, 1), cmap(2), body(pix)}, "PBM "), 901},
        {"two BMHD", form({bmhd(2, 1, 1), bmhd(2, 1, 1), cmap(2), body(pix)}), 902},
        {"CMAP before BMHD", form({cmap(2), bmhd(2, 1, 1), body(pix)}), 903},
        {"CAMG before BMHD", form({camg(0), bmhd(2, 1, 1), cmap(2), body(pix)}), 903},
        {"BODY before BMHD", form({body(pix), bmhd(2, 1, 1), cmap(2)}), 903},
        {"BMHD of 22 bytes", form({big_bmhd, cmap(2), body(pix)}), 904},
        {"9 planes", form({bmhd(2, 1, 9), cmap(2), body(pix)}), 905},
        {"0 planes", form({bmhd(2, 1, 0), cmap(2), body(pix)}), 905},
        {"3 colours for 1 plane", form({bmhd(2, 1, 1), cmap(3), body(pix)}), 906},
        {"compression 2", form({bmhd(2, 1, 1, 2), cmap(2), body(pix)}), 907},
        {"CAMG of 6 bytes", form({bmhd(2, 1, 1), {"CAMG", Bytes(6, 0)}, cmap(2), body(pix)}), 908},
        {"SHAM version 1", form({bmhd(2, 1, 4), {"SHAM", bad_sham}, cmap(16), body(pix)}), 909},
        {"width 10001", form({bmhd(10001, 1, 1), cmap(2), body(pix)}), QIM_BAD_SIZE},
        {"height 10001", form({bmhd(2, 10001, 1), cmap(2), body(pix)}), QIM_BAD_SIZE},
        {"width 0", form({bmhd(0, 1, 1), cmap(2), body(pix)}), QIM_BAD_SIZE},
        {"height 0", form({bmhd(2, 0, 1), cmap(2), body(pix)}), QIM_BAD_SIZE},
        {"no BODY", form({bmhd(2, 1, 1), cmap(2)}), QIM_READ_FAILED},
        {"no CMAP", form({bmhd(2, 1, 1), body(pix)}), QIM_READ_FAILED},
        {"CMAP past the end", form({bmhd(2, 1, 1), cut_cmap}), QIM_READ_FAILED},
        {"chunk size past the end", form({bmhd(2, 1, 1), huge, cmap(2), body(pix)}), QIM_READ_FAILED},
        {"empty file", Bytes{}, QIM_READ_FAILED},
    };
    for (const auto &c : cases) {
        ImageHeader ih{};
        EXPECT_EQ(read_header(c.file, &ih), c.rc) << c.what;
    }
}

TEST_F(Ilbm, TruncatedFilesFail) {
    testimg::Image src = testimg::pattern_image(21, 7, 4);
    const Bytes full = write(src, "");
    ASSERT_FALSE(full.empty());
    testimg::Image img;
    // The uncut file has to read first, otherwise the failures expected below would prove nothing
    // about the missing bytes.
    ASSERT_EQ(read(full, &img), QIM_OK);
    // Every cut fails except one that only removes the value of a final run
    // (read as 0xFF) or the body's pad byte.
    for (size_t n = 0; n + 2 < full.size(); ++n) {
        EXPECT_NE(read(Bytes(full.begin(), full.begin() + long(n)), &img), QIM_OK) << n;
    }
}

TEST_F(Ilbm, ChunksAfterTheBodyAreFound) {
    const Bytes pix = plane_body({{1, 0, 1}}, 1);
    testimg::Image img;
    // The picture data comes before its colours, so the scan must remember where the body is and
    // go on to the CMAP. The one-byte ANNO between them adds a pad byte that has to be stepped
    // over.
    ASSERT_EQ(read(form({bmhd(3, 1, 1), body(pix), {"ANNO", Bytes{'x'}}, cmap(2)}), &img), QIM_OK);
    EXPECT_EQ(img.depth(), 1);
    EXPECT_EQ(img.pal[1].r, 9);
    EXPECT_EQ(img.pixel(0, 0), 1u);
    EXPECT_EQ(img.pixel(1, 0), 0u);
    EXPECT_EQ(img.pixel(2, 0), 1u);
}

TEST_F(Ilbm, UnknownChunksAndOddSizesAreSkipped) {
    const Bytes pix = plane_body({{2, 1}}, 2);
    testimg::Image img;
    ASSERT_EQ(read(form({{"ANNO", Bytes{'a', 'b', 'c'}}, bmhd(2, 1, 2), {"DPI ", Bytes(5, 7)}, cmap(4),
                         body(pix)}),
                   &img),
              QIM_OK);
    EXPECT_EQ(img.depth(), 4);
    EXPECT_EQ(img.pixel(0, 0), 2u);
    EXPECT_EQ(img.pixel(1, 0), 1u);
}

// ---- layouts ------------------------------------------------------------------

TEST_F(Ilbm, PlaneLayouts) {
    // Pixel codes 0..width-1 across every plane count the reader knows.
    for (int planes : {1, 2, 3, 4, 5, 7, 8}) {
        // Width 19 leaves 13 unused bits in every 4-byte plane row. Six planes are missing from
        // the list because their meaning depends on the colour map and CAMG, which have tests of
        // their own.
        const int w = 19;
        std::vector<unsigned> line0, line1;
        // The odd factors 7 and 3 spread the codes over the range the planes allow, and the two
        // lines start with different codes (0 and 1), so that swapped lines or planes show up.
        for (int x = 0; x < w; ++x) line0.push_back(unsigned(x * 7) % (1u << planes)),
                                    line1.push_back(unsigned(x * 3 + 1) % (1u << planes));
        testimg::Image img;
        ASSERT_EQ(read(form({bmhd(w, 2, planes), cmap(1 << planes), body(plane_body({line0, line1}, planes))}), &img),
                  QIM_OK)
            << planes;
        // The picture gets the smallest of the depths 1, 4 and 8 that holds the planes: 3 planes
        // become 4 bits, 5 planes become 8.
        EXPECT_EQ(img.depth(), planes == 1 ? 1 : planes <= 4 ? 4 : 8) << planes;
        for (int x = 0; x < w; ++x) {
            EXPECT_EQ(img.pixel(x, 0), line0[size_t(x)]) << planes << " x " << x;
            EXPECT_EQ(img.pixel(x, 1), line1[size_t(x)]) << planes << " x " << x;
        }
        const int last = (1 << planes) - 1;
        EXPECT_EQ(img.pal[last].r, uint8_t(last * 8 + 1)) << planes;
        EXPECT_EQ(img.pal[last].b, uint8_t(255 - last)) << planes;
    }
}

TEST_F(Ilbm, TwentyFourPlanesAreRedGreenBlue) {
    Bytes b;
    // one pixel: planes 0-7 red 0x81, 8-15 green 0x42, 16-23 blue 0x24
    const uint32_t rgb = 0x814224;
    for (int k = 0; k < 24; ++k) {
        const int comp = k / 8, bit = k % 8;
        // Planes run from red to blue, lowest bit first within a component. Plane 9 is bit 1 of
        // green: 0x42 >> 1 & 1 is 1, so its row starts with 0x80.
        const uint32_t v = (rgb >> (16 - 8 * comp)) >> bit & 1;
        b.push_back(v ? 0x80 : 0), b.push_back(0);
    }
    testimg::Image img;
    // There is no CMAP here: 24 planes need none, whereas the one-plane file without one fails in
    // HeaderFailuresGiveTheirCodes.
    ASSERT_EQ(read(form({bmhd(1, 1, 24), body(b)}), &img), QIM_OK);
    EXPECT_EQ(img.depth(), 24);
    EXPECT_EQ(img.pixel(0, 0), rgb);
}

TEST_F(Ilbm, FivePixelRowsAreTwoBytes) {
    // rows 0b10101, 0b01010 at two bytes a plane row
    const Bytes pix = {0xA8, 0x00, 0x50, 0x00};
    testimg::Image img;
    ASSERT_EQ(read(form({bmhd(5, 2, 1), cmap(2), body(pix)}), &img), QIM_OK);
    for (int x = 0; x < 5; ++x) {
        EXPECT_EQ(img.pixel(x, 0), unsigned(x % 2 == 0));
        EXPECT_EQ(img.pixel(x, 1), unsigned(x % 2 == 1));
    }
}

TEST_F(Ilbm, MaskPlaneIsReadPast) {
    // 1 plane + mask: each line has a picture row and a mask row
    const Bytes pix = {0x80, 0x00, 0xFF, 0xFF, 0x40, 0x00, 0xFF, 0xFF};
    testimg::Image img;
    ASSERT_EQ(read(form({bmhd(2, 2, 1, 0, 1), cmap(2), body(pix)}), &img), QIM_OK);
    EXPECT_EQ(img.pixel(0, 0), 1u);
    EXPECT_EQ(img.pixel(1, 0), 0u);
    EXPECT_EQ(img.pixel(0, 1), 0u);
    EXPECT_EQ(img.pixel(1, 1), 1u);
}

// Without a CAMG the size of the colour map decides: 16 colours mean HAM6, and 64 mean plain 8-bit
// indices. A CAMG that is present settles the mode even when it is zero, and the 16 colours then
// no longer fit.
TEST_F(Ilbm, SixPlanesWithoutCamgDependOnTheColourMap) {
    const Bytes pix = plane_body({{0x21, 0x05}}, 6);
    testimg::Image img;
    ASSERT_EQ(read(form({bmhd(2, 1, 6), cmap(16), body(pix)}), &img), QIM_OK);
    EXPECT_EQ(img.depth(), 24);  // HAM6
    ASSERT_EQ(read(form({bmhd(2, 1, 6), cmap(64), body(pix)}), &img), QIM_OK);
    EXPECT_EQ(img.depth(), 8);
    EXPECT_EQ(img.pixel(0, 0), 0x21u);
    // a CAMG without the HAM bit makes 16 colours wrong for 6 planes
    ImageHeader ih;
    EXPECT_EQ(read_header(form({bmhd(2, 1, 6), camg(0), cmap(16), body(pix)}), &ih), 906);
}

TEST_F(Ilbm, ExtraHalfBriteHalvesTheFirstHalf) {
    const Bytes pix = plane_body({{33, 1}}, 6);
    testimg::Image img;
    // The file brings 32 colours and the reader derives entries 32 to 63 from them: colour 1 = (9,
    // 6, 254) gives entry 33 = (4, 3, 127). The pixels keep their codes, so 33 points into the
    // derived half.
    ASSERT_EQ(read(form({bmhd(2, 1, 6), camg(0x80), cmap(32), body(pix)}), &img), QIM_OK);
    EXPECT_EQ(img.depth(), 8);
    for (int i = 0; i < 32; ++i) {
        EXPECT_EQ(img.pal[32 + i].r, img.pal[i].r >> 1) << i;
        EXPECT_EQ(img.pal[32 + i].g, img.pal[i].g >> 1) << i;
        EXPECT_EQ(img.pal[32 + i].b, img.pal[i].b >> 1) << i;
    }
    EXPECT_EQ(img.pal[1].r, 9);
    EXPECT_EQ(img.pixel(0, 0), 33u);
}

TEST_F(Ilbm, Ham6) {
    // palette 1 = (9, 6, 254): four bits a component (0, 0, 15), widened so
    // that 15 is 255; then set red 0xA, green 3, blue 5 (each v * 17)
    const Bytes pix = plane_body({{0x01, 0x2A, 0x33, 0x15, 0x02}}, 6);
    testimg::Image img;
    ASSERT_EQ(read(form({bmhd(5, 1, 6), camg(0x800), cmap(16), body(pix)}), &img), QIM_OK);
    ASSERT_EQ(img.depth(), 24);
    EXPECT_EQ(img.pixel(0, 0), 0x0000FFu);
    // The top two bits of a code choose what happens: 0 takes a palette colour, 1 sets blue, 2
    // sets red, 3 sets green. The other two components carry over from the pixel to the left, so
    // an error early in a line spreads to the right.
    EXPECT_EQ(img.pixel(1, 0), 0xAA00FFu);
    EXPECT_EQ(img.pixel(2, 0), 0xAA33FFu);
    EXPECT_EQ(img.pixel(3, 0), 0xAA3355u);
    EXPECT_EQ(img.pixel(4, 0), 0x1100FFu);  // palette 2 = (17, 10, 253): (1, 0, 15)
}

TEST_F(Ilbm, Ham8KeepsTheLowBitsOfTheComponent) {
    Chunk map = cmap(64);
    map.data[3] = 1, map.data[4] = 2, map.data[5] = 3;  // colour 1 = (1, 2, 3)
    const Bytes pix = plane_body({{0x01, 0x7F, 0x80 | 0x10, 0xC0}}, 8);
    testimg::Image img;
    ASSERT_EQ(read(form({bmhd(4, 1, 8), camg(0x800), map, body(pix)}), &img), QIM_OK);
    ASSERT_EQ(img.depth(), 24);
    EXPECT_EQ(img.pixel(0, 0), 0x010203u);
    // HAM8 codes hold six bits for the component's upper part, and the two lowest bits stay as
    // they were in the pixel before. Code 0x7F sets blue to (0x3F << 2) | 3 = 0xFF. Colour 1 is
    // changed above so that each component has low bits to keep.
    EXPECT_EQ(img.pixel(1, 0), 0x0102FFu);
    EXPECT_EQ(img.pixel(2, 0), 0x4102FFu);  // red (0x10 << 2) | 1
    EXPECT_EQ(img.pixel(3, 0), 0x4102FFu);  // green (0 << 2) | 2
}

// Line palettes where palette p holds colour 0 = 0x0RGB with R = p % 16, G = p / 16.
Chunk sham(int lines) {
    Bytes b;
    // A version word of 0 comes first, then 16 words a palette. Palette 37 has 0x0525 as its
    // colour 0, so every palette up to the 200th can be told apart.
    be16(b, 0);
    for (int p = 0; p < lines; ++p)
        for (int c = 0; c < 16; ++c) be16(b, c == 0 ? uint32_t((p % 16) << 8 | (p / 16) << 4 | 5) : 0);
    return {"SHAM", b};
}

TEST_F(Ilbm, ShamLinePalettes) {
    for (int height : {3, 200, 400}) {
        // Code 0x00 shows the line palette's colour 0, and 0x1F then sets blue to 15 on top of it.
        // Taken from the CMAP, colour 0 would have blue 0xFF instead of 0x55, so the first pixel
        // also proves which palette was used.
        std::vector<std::vector<unsigned>> lines(size_t(height), std::vector<unsigned>{0x00, 0x1F});
        const int n = height < 200 ? height : 200;
        testimg::Image img;
        ASSERT_EQ(read(form({bmhd(2, height, 6), camg(0x800), sham(n), cmap(16), body(plane_body(lines, 6))}), &img),
                  QIM_OK)
            << height;
        ASSERT_EQ(img.depth(), 24);
        for (int y = 0; y < height; ++y) {
            const int p = height > 200 ? y / 2 : y;
            // 4-bit components of the line palette, widened (v * 17)
            const uint32_t expect = uint32_t(p % 16) * 17 << 16 | uint32_t(p / 16) * 17 << 8 | 0x55;
            ASSERT_EQ(img.pixel(0, y), expect) << height << " line " << y;
            ASSERT_EQ(img.pixel(1, y), (expect & 0xFFFF00) | 0xFF) << height << " line " << y;
        }
    }
}

TEST_F(Ilbm, ShamIsIgnoredAboveSixPlanes) {
    // 24 planes with a SHAM chunk: the planes are colours, not codes
    Bytes b;
    // Plane 23 is the top bit of blue, hence 0x000080. Read as codes through a line palette, the
    // pixel would come out differently.
    for (int k = 0; k < 24; ++k) b.push_back(k == 23 ? 0x80 : 0), b.push_back(0);
    testimg::Image img;
    ASSERT_EQ(read(form({bmhd(1, 1, 24), sham(1), body(b)}), &img), QIM_OK);
    EXPECT_EQ(img.pixel(0, 0), 0x000080u);
    // 8 planes with SHAM and 256 colours read as an 8-bit picture
    ASSERT_EQ(read(form({bmhd(1, 1, 8), sham(1), cmap(256), body(plane_body({{200}}, 8))}), &img), QIM_OK);
    EXPECT_EQ(img.depth(), 8);
    EXPECT_EQ(img.pixel(0, 0), 200u);
}

TEST_F(Ilbm, HalfBriteNeedsAtMostEightPlanes) {
    // 24 planes with the half-brite bit and a colour map of half of 3 << 24
    // bytes: halving it would write far beyond the 256 entries kept
    Bytes b(48, 0);
    // Plane 0 is the lowest bit of red, so the pixel must read as 0x010000 with the half-brite bit
    // having no effect on it.
    b[0] = 0x80;
    Chunk huge{"CMAP", Bytes(3u << 23, 0x42)};
    testimg::Image img;
    ASSERT_EQ(read(form({bmhd(1, 1, 24), camg(0x80), huge, body(b)}), &img), QIM_OK);
    EXPECT_EQ(img.pixel(0, 0), 0x010000u);
}

// ---- ByteRun1 -----------------------------------------------------------------

TEST_F(Ilbm, ByteRun1Decoding) {
    const struct {
        const char *what;
        Bytes packed;
        int width;
        Bytes expect;  // the plane row
        QimStatus rc;
    } cases[] = {
        {"0x80 is a run of 129", {0x80, 0x55, 0x00, 0x11}, 130 * 8, {}, QIM_OK},
        {"literal and run", {0x01, 0x12, 0x34, 0xFD, 0x77}, 6 * 8, {0x12, 0x34, 0x77, 0x77, 0x77, 0x77}, QIM_OK},
        {"run cut at the row end", {0x81, 0x66, 0x00, 0x99}, 2 * 8, {0x66, 0x66}, QIM_OK},
        {"literal cut at the row end", {0x03, 1, 2, 3, 4, 0x01, 5, 6}, 2 * 8, {1, 2}, QIM_OK},
        {"missing literal byte", {0x03, 1, 2}, 4 * 8, {}, QIM_READ_FAILED},
        {"missing control byte", {0x00, 1}, 4 * 8, {}, QIM_READ_FAILED},
        {"missing run value", {0xFF}, 2 * 8, {}, QIM_READ_FAILED},
    };
    for (const auto &c : cases) {
        testimg::Image img;
        Bytes expect = c.expect;
        // The expected row of the first case is too long for the table, so it is built here: 129
        // bytes of 0x55 and one of 0x11 fill the 130 bytes of the row.
        if (expect.empty() && c.rc == QIM_OK) {
            expect.assign(129, 0x55);
            expect.push_back(0x11);
        }
        // the body is the last chunk, so it may end early
        Bytes file = form({bmhd(c.width, 1, 1, 1), cmap(2), body(c.packed)});
        // Removes the pad byte that form() added, which could otherwise stand in for the missing
        // one: with it, the lone 0xFF would find a 0 to repeat twice and fill its row.
        if (c.packed.size() & 1) file.pop_back();
        ASSERT_EQ(read(file, &img), c.rc) << c.what;
        if (c.rc != QIM_OK) continue;
        for (size_t i = 0; i < expect.size(); ++i) ASSERT_EQ(img.data[img.data.size() - img.stride() + i], expect[i])
            << c.what << " byte " << i;
    }
    // the literal cut at the row end also drops the bytes beyond it: the
    // next row starts at the following packet
    testimg::Image img;
    ASSERT_EQ(read(form({bmhd(16, 2, 1, 1), cmap(2), body({0x03, 1, 2, 3, 4, 0x01, 5, 6})}), &img), QIM_OK);
    EXPECT_EQ(img.data[0], 5);
    EXPECT_EQ(img.data[1], 6);
}

TEST_F(Ilbm, ByteRun1Encoding) {
    // A 1-bit picture's row bytes are its plane row: check the packets.
    const struct {
        const char *what;
        Bytes row;
        // A literal ends before a byte that repeats its last one: A B | B C makes two literals,
        // since the second B starts no run either. Runs hold at most 128 bytes, so 130 equal ones
        // split into 0x81 (128) and 0xFF (2). All rows have an even length, which keeps row
        // padding out of the packets.
        Bytes packed;
    } cases[] = {
        {"twin ends a literal", {0xA, 0xB, 0xB, 0xC}, {0x01, 0xA, 0xB, 0x01, 0xB, 0xC}},
        {"run then literal", {7, 7, 7, 1, 2, 3}, {0xFE, 7, 0x02, 1, 2, 3}},
        {"all equal", {9, 9, 9, 9}, {0xFD, 9}},
        {"run of 128 is 0x81", Bytes(128, 4), {0x81, 4}},
        {"run of 130 never uses 0x80", Bytes(130, 4), {0x81, 4, 0xFF, 4}},
        {"run of 132", Bytes(132, 4), {0x81, 4, 0xFD, 4}},
    };
    for (const auto &c : cases) {
        testimg::Image img = testimg::make_image(int(c.row.size()) * 8, 1, 1);
        img.pal[1] = {255, 255, 255};
        std::copy(c.row.begin(), c.row.end(), img.data.begin());
        const Bytes f = write(img, "");
        EXPECT_EQ(chunk_of(f, "BODY"), c.packed) << c.what;
    }
    // literals stop at 128 bytes
    Bytes row;
    for (int i = 0; i < 130; ++i) row.push_back(uint8_t(i));
    testimg::Image img = testimg::make_image(130 * 8, 1, 1);
    std::copy(row.begin(), row.end(), img.data.begin());
    const Bytes packed = chunk_of(write(img, ""), "BODY");
    // One control byte and 128 literals, then one control byte and the last 2: 1 + 128 + 1 + 2 =
    // 132. The 128 at index 130 is row data and not a control byte.
    ASSERT_EQ(packed.size(), 132u);
    EXPECT_EQ(packed[0], 127);
    EXPECT_EQ(packed[129], 1);
    EXPECT_EQ(packed[130], 128);
}

// ---- writer -------------------------------------------------------------------

TEST_F(Ilbm, RoundTripsAtEveryDepth) {
    for (int depth : {1, 4, 8, 24})
        for (int w : {1, 5, 16, 17, 67}) {
            // The widths lie on both sides of the 16-pixel word boundary, so rows with much,
            // little and no padding are all covered.
            const testimg::Image src = testimg::pattern_image(w, 9, depth, uint32_t(w + depth));
            write(src, "");
            testimg::Image back;
            ASSERT_EQ(testimg::read_image("w.iff", QIM_FT_ILBM, "", &back), QIM_OK) << depth << " " << w;
            EXPECT_EQ(back.depth(), depth);
            EXPECT_EQ(testimg::compare_pixels(src, back), "") << depth << " " << w;
            if (depth < 24)
                for (int i = 0; i < (1 << depth); ++i) {
                    EXPECT_EQ(back.pal[i].r, src.pal[i].r);
                    EXPECT_EQ(back.pal[i].g, src.pal[i].g);
                    EXPECT_EQ(back.pal[i].b, src.pal[i].b);
                }
        }
}

TEST_F(Ilbm, BitmapHeaderAndOptions) {
    const testimg::Image src = testimg::pattern_image(300, 2, 8);
    const struct {
        const char *opt;
        // Positions are listed as the unsigned 16-bit values read back from the file, so YPOS=-1
        // appears as 0xFFFF. Unset options fall back to aspect 1:1 and the picture's own size as
        // the screen size.
        int xpos, ypos, transcol, xaspect, yaspect, xscreen, yscreen;
    } cases[] = {
        {"", 0, 0, 0, 1, 1, 300, 2},
        {"xpos=12,YPOS=-1 transcol=7\txaspect=10,yaspect=11 xscreen=640,yscreen=480", 12, 0xFFFF, 7, 10, 11, 640, 480},
        {"ham6", 0, 0, 0, 1, 1, 300, 2},  // ignored for 8 bits
    };
    for (const auto &c : cases) {
        const Bytes f = write(src, c.opt);
        ASSERT_GT(f.size(), 12u);
        const Bytes h = chunk_of(f, "BMHD");
        ASSERT_EQ(h.size(), 20u) << c.opt;
        auto u16 = [&](size_t at) { return int(h[at] << 8 | h[at + 1]); };
        EXPECT_EQ(u16(0), 300);
        EXPECT_EQ(u16(2), 2);
        EXPECT_EQ(u16(4), c.xpos) << c.opt;
        EXPECT_EQ(u16(6), c.ypos) << c.opt;
        EXPECT_EQ(h[8], 8) << c.opt;
        EXPECT_EQ(h[9], 0);
        EXPECT_EQ(h[10], 1);
        EXPECT_EQ(u16(12), c.transcol) << c.opt;
        EXPECT_EQ(h[14], c.xaspect) << c.opt;
        EXPECT_EQ(h[15], c.yaspect) << c.opt;
        EXPECT_EQ(u16(16), c.xscreen) << c.opt;
        EXPECT_EQ(u16(18), c.yscreen) << c.opt;
        EXPECT_EQ(chunk_of(f, "CMAP").size(), 768u);
        EXPECT_TRUE(chunk_of(f, "CAMG").empty());
    }
}

TEST_F(Ilbm, FormLengthAndOddBody) {
    // a 1 x 1 black-on-white pixel packs into 3 bytes: literal of 2
    testimg::Image img = testimg::make_image(1, 1, 1);
    img.data[0] = 0x80;
    const Bytes f = write(img, "");
    ASSERT_GE(f.size(), 12u);
    const uint32_t form_len = uint32_t(f[4]) << 24 | uint32_t(f[5]) << 16 | uint32_t(f[6]) << 8 | f[7];
    EXPECT_EQ(form_len, f.size() - 8);
    uint32_t size = 0;
    const Bytes b = chunk_of(f, "BODY", &size);
    // The writer counts the pad byte in the BODY size, unlike form(): the packet is 3 bytes long,
    // and a fourth, zero, makes the length even.
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(b, (Bytes{0x01, 0x80, 0x00, 0x00}));
    EXPECT_EQ(f.back(), 0);
    EXPECT_EQ(std::string(f.begin() + 8, f.begin() + 12), "ILBM");
    // 24 planes: no CMAP
    const Bytes g = write(testimg::pattern_image(3, 3, 24), "");
    EXPECT_TRUE(chunk_of(g, "CMAP").empty());
    EXPECT_EQ(chunk_of(g, "BMHD")[8], 24);
}

TEST_F(Ilbm, Ham6WriterCodes) {
    const struct {
        const char *what;
        std::vector<uint32_t> pixels;  // 0xRRGGBB
        // Expected codes, with the operation above a four-bit level. In "two differ, larger wins"
        // the pixel before is (4, 4, 4) and (6, 4, 9) is wanted: red is off by 2 and blue by 5, so
        // 0x19 sets blue to 9 and red stays wrong. Greys come straight from the palette, whose
        // entry k is grey level k.
        std::vector<unsigned> codes;
    } cases[] = {
        {"worked example", {0xF01010, 0xF0F010}, {0x01, 0x2F}},
        {"first pixel all different: mean", {0x102030}, {0x02}},
        {"first pixel red = blue", {0x503050}, {0x05}},
        {"unchanged sets blue", {0x404040, 0x404040}, {0x04, 0x14}},
        {"one differs: green", {0x404040, 0x409040}, {0x04, 0x39}},
        {"one differs: blue", {0x404040, 0x4040E0}, {0x04, 0x1E}},
        {"two differ, both become grey", {0x505050, 0x505030, 0x303030}, {0x05, 0x13, 0x03}},
        {"two differ, larger wins", {0x404040, 0x604090}, {0x04, 0x19}},
        {"two differ, tie green before blue", {0x404040, 0x406060}, {0x04, 0x36}},
        {"three differ, R = G gives grey of G", {0x404040, 0x111120}, {0x04, 0x01}},
        {"three differ, G = B gives grey of B", {0x404040, 0x102020}, {0x04, 0x02}},
        {"three differ, largest", {0x404040, 0x5020F0}, {0x04, 0x1F}},
        {"three differ, tie red first", {0x808080, 0xA06090}, {0x08, 0x2A}},
        {"three differ, red furthest", {0x000000, 0xF01030}, {0x00, 0x2F}},
        {"three differ, green furthest", {0xF0F0F0, 0xD010E0}, {0x0F, 0x31}},
    };
    for (const auto &c : cases) {
        const int w = int(c.pixels.size());
        testimg::Image img = testimg::make_image(w, 2, 24);
        // The second line has another colour, which helps codes taken from the wrong line to show
        // up.
        for (int x = 0; x < w; ++x) img.set_pixel(x, 0, c.pixels[size_t(x)]), img.set_pixel(x, 1, 0x0F0F0F);
        const Bytes f = write(img, "ham6");
        EXPECT_EQ(ham_codes_of(f, w, 0), c.codes) << c.what;
    }
}

TEST_F(Ilbm, Ham6FileLayoutAndReadBack) {
    // a row HAM6 can hold exactly: one component changes at a time
    testimg::Image img = testimg::make_image(6, 3, 24);
    // (in levels of four bits, v * 17, which read back as they are)
    const uint32_t row[6] = {0x333333, 0x333399, 0xAA3399, 0xAACC99, 0xAACC99, 0x000000};
    // The last pixel changes all three components at once and is still exact, because black is a
    // grey the palette holds.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 6; ++x) img.set_pixel(x, y, row[x]);
    const Bytes f = write(img, "HAM6");
    const Bytes h = chunk_of(f, "BMHD");
    ASSERT_EQ(h.size(), 20u);
    EXPECT_EQ(h[8], 6);
    EXPECT_EQ(chunk_of(f, "CAMG"), (Bytes{0, 0, 8, 0}));
    const Bytes map = chunk_of(f, "CMAP");
    ASSERT_EQ(map.size(), 48u);
    // The writer brings its own colour map, a ramp of 16 greys from 0 to 15 * 17 = 255, so that a
    // palette code can reset a pixel to any grey level.
    for (int k = 0; k < 16; ++k)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(map[size_t(3 * k + c)], 17 * k);
    testimg::Image back;
    ASSERT_EQ(testimg::read_image("w.iff", QIM_FT_ILBM, "", &back), QIM_OK);
    EXPECT_EQ(back.depth(), 24);
    EXPECT_EQ(testimg::compare_pixels(img, back), "");
}

TEST_F(Ilbm, WriterRefusals) {
    testimg::Image img = testimg::make_image(4, 4, 8);
    // Just the header is altered; the buffer keeps its 8-bit size. A fresh picture is made for the
    // next case so that one wrong field is tested at a time.
    img.ih.depth = 2;
    write(img, "", QIM_NOT_SUPPORTED);
    img = testimg::make_image(4, 4, 8);
    img.ih.width = 0;
    write(img, "", QIM_BAD_SIZE);
    testimg::Image wide = testimg::make_image(65536, 1, 1);
    write(wide, "", QIM_BAD_SIZE);  // the BMHD width is 16 bits
}

TEST_F(Ilbm, ShortWritesFail) {
    const testimg::Image pics[] = {testimg::pattern_image(40, 6, 4), testimg::pattern_image(40, 6, 24)};
    for (const auto &src : pics)
        for (const char *opt : {"", "ham6"}) {
            memfs::set_write_budget(SIZE_MAX);
            const size_t full = write(src, opt).size();
            // With a size of 0 the budget loop would not run at all and the test would pass
            // without checking anything.
            ASSERT_GT(full, 0u);
            // Each budget ends the file at another place, from the FORM header through the colour
            // map to the body. The step of 7 keeps the test short while still cutting inside
            // fields and packets.
            for (size_t budget = 0; budget < full; budget += 7) {
                memfs::set_write_budget(budget);
                EXPECT_EQ(testimg::write_image("s.iff", QIM_FT_ILBM, src, opt), QIM_WRITE_FAILED)
                    << src.depth() << opt << " budget " << budget;
            }
            memfs::set_write_budget(SIZE_MAX);
        }
}

}  // namespace
