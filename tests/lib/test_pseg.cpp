// PSEG: structured-field records built byte by byte, the cells they place,
// the record-repair search, and the writer's fixed record sequence in EBCDIC.
#include "images.h"
#include "memfs.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Each constant is the three bytes that record() places behind the length field.
const Bytes kNop = {0xD3, 0xEE, 0xEE}, kBps = {0xD3, 0xA8, 0x5F}, kBi = {0xD3, 0xA8, 0x7B},
            kIoc = {0xD3, 0xA7, 0x7B}, kIid = {0xD3, 0xA6, 0x7B}, kIcp = {0xD3, 0xAC, 0x7B},
            kIrd = {0xD3, 0xEE, 0x7B}, kEi = {0xD3, 0xA9, 0x7B}, kEps = {0xD3, 0xA9, 0x5F};

// High byte first: 300 becomes 0x01 0x2C. Bits above the lower 16 are dropped.
void be16(Bytes *b, unsigned v) {
    b->push_back(uint8_t(v >> 8));
    b->push_back(uint8_t(v));
}

// Builds one record: 0x5A, a 16-bit length, three identifier bytes, three zero bytes and the data.
// An empty record is thus 9 bytes long. length_error changes only the stored length and never the
// bytes that follow, which is how the tests make a record lie about its size.
Bytes record(const Bytes &id, const Bytes &data, int length_error = 0) {
    Bytes r = {0x5A};
    // The length counts itself, the identifier, the three zeros and the data, but not the leading
    // 0x5A. Two data bytes give 10 in a record of 11 bytes.
    be16(&r, unsigned(int(data.size()) + 8 + length_error));
    r.insert(r.end(), id.begin(), id.end());
    r.insert(r.end(), {0, 0, 0});
    r.insert(r.end(), data.begin(), data.end());
    return r;
}

// Fills four 16-bit fields at offsets 18, 20, 28 and 30 and leaves the rest zero. With both cell
// sizes at 0 the raster fills the whole picture, whereas a cell width of 0 beside a real height is
// a bad size.
Bytes descriptor(unsigned width, unsigned height, unsigned cell_w = 0, unsigned cell_h = 0) {
    Bytes d(36, 0);
    d[18] = uint8_t(width >> 8), d[19] = uint8_t(width);
    d[20] = uint8_t(height >> 8), d[21] = uint8_t(height);
    d[28] = uint8_t(cell_w >> 8), d[29] = uint8_t(cell_w);
    d[30] = uint8_t(cell_h >> 8), d[31] = uint8_t(cell_h);
    return d;
}

// Twelve bytes, six 16-bit numbers: the place of the cell, its size and the size of the area to
// clear. By default both fill sizes are 0xFFFF, which clears nothing.
Bytes cell_position(unsigned x, unsigned y, unsigned w, unsigned h, unsigned fw = 0xFFFF,
                    unsigned fh = 0xFFFF) {
    Bytes d;
    for (unsigned v : {x, y, w, h, fw, fh}) be16(&d, v);
    return d;
}

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The usual front of a file: begin records and a descriptor.
Bytes front(const Bytes &iid) {
    return cat({record(kBps, Bytes(8, 0x40)), record(kBi, Bytes(8, 0x40)), record(kIoc, Bytes(24, 0)),
                record(kIid, iid)});
}

// The bytes go on rising across line ends, so a line read from the wrong offset shows: lines(2, 2,
// 0x10) is 10 11, then 12 13. Values wrap after 255.
Bytes lines(int n, int bytes_per_line, uint8_t first) {
    Bytes b;
    for (int i = 0; i < n * bytes_per_line; ++i) b.push_back(uint8_t(first + i));
    return b;
}

class Pseg : public ::testing::Test {
protected:
    void SetUp() override { memfs::install(); }
    void TearDown() override { memfs::install_host(); }

    // Each call replaces t.pse, so one test can read several files in turn.
    QimStatus read(const Bytes &file, testimg::Image *img, const char *opt = "") {
        memfs::put("t.pse", file);
        return testimg::read_image("t.pse", QIM_FT_PSEG, opt, img);
    }
    // Bytes of picture line y (from the top).
    static Bytes line(const testimg::Image &img, int y) {
        const uint8_t *row = img.data.data() + size_t(img.height() - 1 - y) * img.stride();
        // Copies only the bytes that hold pixels and leaves out any padding up to the stride.
        return Bytes(row, row + (img.width() + 7) / 8);
    }
};

TEST_F(Pseg, BadFiles) {
    const Bytes raster = record(kIrd, Bytes(2, 0xFF));
    // Most cases end with these two records, so that the expected code comes from the one thing
    // that is wrong and not from a file that stops too soon.
    const Bytes end = cat({record(kEi, Bytes(8, 0x40)), record(kEps, Bytes(8, 0x40))});
    // Widths of 100 and 12 are not multiples of 8. Raster and cell position records both need a
    // descriptor in front of them, hence 1602 for either. A length below 8 cannot even cover the
    // length field, identifier and zeros. The descriptor of 31 bytes breaks off inside its last
    // field, at offsets 30 and 31.
    const struct { const char *what; Bytes file; QimStatus rc; } cases[] = {
        {"descriptor width 100", cat({front(descriptor(100, 4)), raster, end}), 1603},
        {"default cell width 12", cat({front(descriptor(16, 4, 12, 4)), raster, end}), 1604},
        {"raster before any descriptor", cat({record(kBps, Bytes(8, 0)), raster, end}), 1602},
        {"cell position before any descriptor", cat({record(kIcp, cell_position(0, 0, 8, 1)), end}), 1602},
        {"end image in front of the raster", cat({front(descriptor(16, 4)), end}), 1601},
        {"end page segment in front", cat({record(kEps, Bytes(8, 0)), raster}), 1601},
        {"unknown record", cat({record({0xD3, 0x12, 0x34}, {}), raster}), 1601},
        {"record length below 8", cat({record(kNop, {}, -1), raster}), 1601},
        {"record length 0", Bytes{0x5A, 0, 0, 0xD3, 0xEE, 0xEE, 0, 0, 0, 0x5A, 0, 0}, 1601},
        {"descriptor too short", cat({record(kIid, Bytes(31, 0)), raster, end}), 1601},
        {"no 0x5A", Bytes{0x5B, 0, 8, 0xD3, 0xEE, 0xEE, 0, 0, 0}, 1600},
        {"empty file", {}, QIM_READ_FAILED},
        {"short introducer", Bytes{0x5A, 0, 8, 0xD3}, QIM_READ_FAILED},
        {"short descriptor data", [] { Bytes r = record(kIid, descriptor(16, 4)); r.resize(30); return r; }(),
         QIM_READ_FAILED},
        {"file ends in the header", front(descriptor(16, 4)), QIM_READ_FAILED},
        {"width 0", cat({front(descriptor(0, 4)), raster, end}), QIM_BAD_SIZE},
        {"height 0", cat({front(descriptor(16, 0)), raster, end}), QIM_BAD_SIZE},
        {"default cell of no width", cat({front(descriptor(16, 4, 0, 4)), raster, end}), QIM_BAD_SIZE},
    };
    for (const auto &c : cases) {
        testimg::Image img;
        EXPECT_EQ(read(c.file, &img), c.rc) << c.what;
    }
    EXPECT_STREQ(qim_err(1600), "record in the PSEG file does not start with 0x5a (try fixrec option)");
    EXPECT_STREQ(qim_err(1607), "record found in an unexpected place");
}

TEST_F(Pseg, BadDataRecords) {
    // 32 pixels make 4 bytes per line, so the record named one holds exactly one of the 8 lines.
    const Bytes head = front(descriptor(32, 8));
    const Bytes ei = record(kEi, Bytes(8, 0x40));
    const Bytes one = record(kIrd, lines(1, 4, 1));
    // Records that are welcome in front of the raster become 1607 behind it, while unknown ones
    // and an early end page segment stay 1601. Positions and widths of 12 are not multiples of 8
    // and have separate codes. A cell position needs 12 bytes, so 11 are refused. Whole raster
    // data is not enough: without an end image record the file counts as cut short.
    const struct { const char *what; Bytes file; QimStatus rc; } cases[] = {
        {"begin image after the raster", cat({head, one, record(kBi, Bytes(8, 0)), ei}), 1607},
        {"output control after the raster", cat({head, one, record(kIoc, Bytes(24, 0)), ei}), 1607},
        {"descriptor after the raster", cat({head, one, record(kIid, descriptor(32, 8)), ei}), 1607},
        {"begin page segment after the raster", cat({head, one, record(kBps, Bytes(8, 0)), ei}), 1607},
        {"end page segment before end image", cat({head, one, record(kEps, Bytes(8, 0))}), 1601},
        {"unknown record", cat({head, one, record({1, 2, 3}, {}), ei}), 1601},
        {"cell position x 12", cat({head, record(kIcp, cell_position(12, 0, 8, 1)), ei}), 1606},
        {"cell width 12", cat({head, record(kIcp, cell_position(8, 0, 12, 1)), ei}), 1605},
        {"cell width 0", cat({head, record(kIcp, cell_position(8, 0, 0, 1)), one, ei}), QIM_BAD_SIZE},
        {"cell position too short", cat({head, record(kIcp, Bytes(11, 0)), ei}), 1601},
        {"raster length below 8", cat({head, record(kIrd, {}, -3), ei}), 1601},
        {"file ends before end image", cat({head, one, one}), QIM_READ_FAILED},
        {"raster record cut short", [&] { Bytes r = cat({head, one}); r.resize(r.size() - 2); return r; }(),
         QIM_READ_FAILED},
    };
    for (const auto &c : cases) {
        testimg::Image img;
        EXPECT_EQ(read(c.file, &img), c.rc) << c.what;
    }
}

TEST_F(Pseg, RasterRecordsContinueWhereThePreviousStopped) {
    // Two raster records of 3 and 2 lines fill lines 0 to 4 of the cell; a
    // no-operation record between them changes nothing.
    const Bytes f = cat({front(descriptor(16, 6)), record(kNop, {1, 2, 3}), record(kIrd, lines(3, 2, 0x10)),
                         record(kNop, {}), record(kIrd, lines(2, 2, 0x40)), record(kEi, {})});
    testimg::Image img;
    // The file has no end page segment, so the reader is content once it meets end image.
    ASSERT_EQ(read(f, &img), QIM_OK);
    EXPECT_EQ(img.width(), 16);
    EXPECT_EQ(img.height(), 6);
    EXPECT_EQ(img.depth(), 1);
    // Value 0 is white and value 1 is black, so lines without raster data come out white.
    EXPECT_EQ(img.pal[0].r, 255);
    EXPECT_EQ(img.pal[1].g, 0);
    const Bytes want[6] = {{0x10, 0x11}, {0x12, 0x13}, {0x14, 0x15}, {0x40, 0x41}, {0x42, 0x43}, {0, 0}};
    for (int y = 0; y < 6; ++y) EXPECT_EQ(line(img, y), want[y]) << y;
}

TEST_F(Pseg, LeftOverBytesOfARasterRecordAreSkipped) {
    Bytes data = lines(2, 2, 0x10);
    data.push_back(0xEE);  // less than a line
    const Bytes f = cat({front(descriptor(16, 3)), record(kIrd, data), record(kIrd, {0x77, 0x66}),
                         record(kEi, {})});
    testimg::Image img;
    ASSERT_EQ(read(f, &img), QIM_OK);
    EXPECT_EQ(line(img, 0), (Bytes{0x10, 0x11}));
    EXPECT_EQ(line(img, 1), (Bytes{0x12, 0x13}));
    EXPECT_EQ(line(img, 2), (Bytes{0x77, 0x66}));
}

TEST_F(Pseg, CellPositionPlacesTheFollowingRaster) {
    const Bytes f = cat({front(descriptor(64, 14)), record(kIcp, cell_position(16, 10, 32, 3)),
                         record(kIrd, lines(3, 4, 0xA0)), record(kEi, {})});
    testimg::Image img;
    ASSERT_EQ(read(f, &img), QIM_OK);
    for (int y = 0; y < 14; ++y) {
        Bytes want(8, 0);
        if (y >= 10 && y < 13)
            for (int i = 0; i < 4; ++i) want[2 + i] = uint8_t(0xA0 + (y - 10) * 4 + i);
        EXPECT_EQ(line(img, y), want) << y;
    }
}

TEST_F(Pseg, DefaultCellNarrowerThanThePicture) {
    // Raster lines are as long as the cell, 2 bytes, and not as long as the picture, 4 bytes. With
    // picture-wide lines the first would read 1 2 3 4.
    const Bytes f = cat({front(descriptor(32, 3, 16, 3)), record(kIrd, lines(3, 2, 1)), record(kEi, {})});
    testimg::Image img;
    ASSERT_EQ(read(f, &img), QIM_OK);
    EXPECT_EQ(line(img, 0), (Bytes{1, 2, 0, 0}));
    EXPECT_EQ(line(img, 2), (Bytes{5, 6, 0, 0}));
}

TEST_F(Pseg, FillClearsAnAreaUnlessItIsNoFill) {
    const Bytes black = record(kIrd, Bytes(3 * 3, 0xFF));
    const Bytes f = cat({front(descriptor(24, 3)), black,
                         record(kIcp, cell_position(8, 0, 8, 2, 16, 2)),
                         record(kIcp, cell_position(0, 0, 8, 2, 0xFFFF, 3)), record(kEi, {})});
    testimg::Image img;
    ASSERT_EQ(read(f, &img), QIM_OK);
    EXPECT_EQ(line(img, 0), (Bytes{0xFF, 0, 0}));
    EXPECT_EQ(line(img, 1), (Bytes{0xFF, 0, 0}));
    EXPECT_EQ(line(img, 2), (Bytes{0xFF, 0xFF, 0xFF}));
}

TEST_F(Pseg, CellsAndFillsAreClippedToThePicture) {
    // The cell of 3 bytes by 4 lines begins at byte 1 of the last line, so just its very first
    // byte, 0x20, lies inside the picture. The second cell lies wholly outside, and its 0x99 may
    // not appear anywhere. The fill of 800 x 900 is larger than the picture as well.
    const Bytes f = cat({front(descriptor(16, 2)), record(kIcp, cell_position(8, 1, 24, 4, 800, 900)),
                         record(kIrd, lines(4, 3, 0x20)), record(kIcp, cell_position(4000, 3000, 8, 1)),
                         record(kIrd, {0x99}), record(kEi, {})});
    testimg::Image img;
    ASSERT_EQ(read(f, &img), QIM_OK);
    EXPECT_EQ(line(img, 0), (Bytes{0, 0}));
    EXPECT_EQ(line(img, 1), (Bytes{0, 0x20}));
}

TEST_F(Pseg, RecordRepairFindsAMisplacedRecordStart) {
    // The no-operation record claims two bytes more than it holds: the next
    // record starts two bytes before where its length points.
    const Bytes f = cat({record(kBps, Bytes(8, 0)), record(kNop, {1, 2, 3}, +2), record(kIid, descriptor(16, 2)),
                         record(kIrd, {0xF0, 0x0F, 0x3C, 0xC3}), record(kEi, {})});
    testimg::Image img;
    // The no-operation record stores 3 + 8 + 2 = 13. The reader therefore lands on the third byte
    // of the descriptor record, its low length byte 0x2C, and finds no 0x5A there.
    EXPECT_EQ(read(f, &img), 1600);
    // Going back two bytes finds the true start. The mixed case shows that the spelling of the
    // option does not matter.
    ASSERT_EQ(read(f, &img, "FixRec"), QIM_OK);
    EXPECT_EQ(line(img, 0), (Bytes{0xF0, 0x0F}));
    EXPECT_EQ(line(img, 1), (Bytes{0x3C, 0xC3}));

    // The same repair works between data records.
    const Bytes g = cat({front(descriptor(16, 2)), record(kIrd, {0xF0, 0x0F}, +1), record(kIrd, {0x3C, 0xC3}),
                         record(kEi, {})});
    // Here the first raster record claims one byte more and takes the 0x5A of the next record as
    // data. That byte is less than a line, so it is skipped, and the search goes back one byte to
    // find the record again.
    EXPECT_EQ(read(g, &img), 1600);
    ASSERT_EQ(read(g, &img, "fixrec"), QIM_OK);
    EXPECT_EQ(line(img, 1), (Bytes{0x3C, 0xC3}));
}

TEST_F(Pseg, RecordRepairGivesUpAfterTenBytesAndAtTheStart) {
    const Bytes ok = cat({record(kIid, descriptor(16, 1)), record(kIrd, {1, 2}), record(kEi, {})});
    // The claimed end lies 11 bytes behind the true start of the next record, one more than the
    // search covers. In ten_back the distance is 10, the last that can be repaired.
    const Bytes eleven_back = cat({record(kNop, {}, +11), ok});
    const Bytes ten_back = cat({record(kNop, Bytes(1, 0), +10), ok});
    testimg::Image img;
    EXPECT_EQ(read(ten_back, &img, "fixrec"), QIM_OK);
    EXPECT_EQ(read(eleven_back, &img, "fixrec"), 1600);
    // Garbage at the start of the file: the search cannot go before byte 0.
    EXPECT_EQ(read(Bytes(40, 0x11), &img, "fixrec"), 1600);
    // Neither file contains a 0x5A, so the search has nothing to find on the way to byte 0 and
    // must end with the ordinary error.
    EXPECT_EQ(read(Bytes{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA}, &img, "fixrec"), 1600);
}

TEST_F(Pseg, RecordRepairNeverFindsThePreviousRecordAgain) {
    // An empty record followed by a byte that is not 0x5A: searching back
    // from behind it would find the same record again, and again.
    const Bytes loop_in_header = cat({record(kBps, Bytes(8, 0)), record(kBi, {}), Bytes(20, 0x61)});
    const Bytes loop_in_data = cat({front(descriptor(16, 2)), record(kIrd, {1, 2}), record(kNop, {}), Bytes(20, 0x61)});
    testimg::Image img;
    EXPECT_EQ(read(loop_in_header, &img, "fixrec"), 1600);
    EXPECT_EQ(read(loop_in_data, &img, "fixrec"), 1600);

    // The file the fuzzer found: a whole written file with a record length
    // one byte short of its data.
    const std::string path = std::string(VLQIM_FIXTURES) + "/pseg/fixrec-loop.pse";
    // The fixture is a real file on disk, so the host's file calls are needed for this one read.
    memfs::install_host();
    EXPECT_EQ(testimg::read_image(path, QIM_FT_PSEG, "fixrec", &img), 1600);
    memfs::install();
}

TEST_F(Pseg, WriterRecordSequence) {
    // 10 pixels take 2 bytes per line, which the file treats as a width of 16.
    testimg::Image img = testimg::make_image(10, 2, 1);
    for (int x = 0; x < 10; ++x) img.set_pixel(x, 0, 1);          // top line all black
    img.set_pixel(0, 1, 1), img.set_pixel(9, 1, 1);                 // bottom line: the ends
    // The last two pixels of a line use the top two bits of its second byte, and 0x3F sets the
    // other six. The writer has to clear them, so the records below expect C0 and 40 there. Buffer
    // row 0 is the bottom line.
    img.data[img.stride() * 0 + 1] |= 0x3F;                         // junk beyond the width
    img.data[img.stride() * 1 + 1] |= 0x3F;
    ASSERT_EQ(testimg::write_image("ab.pse", QIM_FT_PSEG, img, ""), QIM_OK);
    // The file name with its extension in EBCDIC: six bytes, filled up to eight with 0x40. The
    // begin and end records all carry it.
    const Bytes name = {0x81, 0x82, 0x4B, 0x97, 0xA2, 0x85, 0x40, 0x40};
    Bytes ioc(24, 0);
    // Bytes 18 to 21 hold 0x03E8, which is 1000, twice. The option double turns both into 0x07D0,
    // or 2000, in the next test.
    ioc[8] = 0x2D, ioc[18] = 0x03, ioc[19] = 0xE8, ioc[20] = 0x03, ioc[21] = 0xE8, ioc[22] = ioc[23] = 0xFF;
    Bytes iid(36, 0);
    iid[2] = iid[4] = iid[14] = iid[16] = 0x09, iid[3] = iid[5] = iid[15] = iid[17] = 0x60;
    // The stored width is 10 rounded up to 16, and the height is 2.
    iid[19] = 16, iid[21] = 2, iid[26] = 0x2D, iid[33] = 0x01, iid[34] = iid[35] = 0xFF;
    // The writer puts each line in a raster record of its own, from the top down, whereas the
    // buffer starts at the bottom.
    const Bytes want = cat({
        record(kNop, {0xE6, 0x99, 0x89, 0xA3, 0xA3, 0x85, 0x95, 0x40, 0x82, 0xA8, 0x40, 0xD8, 0xC9, 0xD4}),
        record(kBps, name), record(kBi, name), record(kIoc, ioc), record(kIid, iid),
        record(kIrd, {0xFF, 0xC0}), record(kIrd, {0x80, 0x40}), record(kEi, name), record(kEps, name)});
    EXPECT_EQ(*memfs::get("ab.pse"), want);

    testimg::Image back;
    memfs::put("t.pse", want);
    ASSERT_EQ(testimg::read_image("t.pse", QIM_FT_PSEG, "", &back), QIM_OK);
    // The true width of 10 is not kept in the file, so the picture comes back 16 wide with zeros
    // in the six added columns.
    EXPECT_EQ(back.width(), 16);
    EXPECT_EQ(line(back, 0), (Bytes{0xFF, 0xC0}));
    EXPECT_EQ(line(back, 1), (Bytes{0x80, 0x40}));
}

TEST_F(Pseg, WriterNameAndMagnification) {
    const testimg::Image img = testimg::pattern_image(8, 1, 1);
    ASSERT_EQ(testimg::write_image("longer-name.pseg", QIM_FT_PSEG, img, "double"), QIM_OK);
    // Refers to the file held by memfs, so that file may not be written again while f is in use.
    const Bytes &f = *memfs::get("longer-name.pseg");
    // No Operation (9 + 14 bytes), then Begin Page Segment with "longer-n".
    EXPECT_EQ(Bytes(f.begin() + 23 + 9, f.begin() + 23 + 17),
              (Bytes{0x93, 0x96, 0x95, 0x87, 0x85, 0x99, 0x60, 0x95}));
    // Two records of 9 + 8 bytes follow the 23 bytes of the first one, and 9 more skip the
    // introducer of the third: 23 + 34 + 9 = 66 is where its data begins.
    const size_t ioc = 23 + 2 * 17 + 9;
    EXPECT_EQ(Bytes(f.begin() + long(ioc) + 18, f.begin() + long(ioc) + 22), (Bytes{0x07, 0xD0, 0x07, 0xD0}));
}

TEST_F(Pseg, RoundTripsKeepTheBits) {
    // Covers whole and broken bytes and the largest width and height the writer takes, 2400.
    for (const auto &[w, h] : {std::pair{8, 1}, {24, 7}, {2400, 3}, {1, 2400}, {13, 5}}) {
        const testimg::Image img = testimg::pattern_image(w, h, 1, uint32_t(w * 7 + h));
        ASSERT_EQ(testimg::write_image("r.pse", QIM_FT_PSEG, img, ""), QIM_OK) << w << "x" << h;
        testimg::Image back;
        ASSERT_EQ(testimg::read_image("r.pse", QIM_FT_PSEG, "", &back), QIM_OK) << w << "x" << h;
        // A width of 13 comes back as 16.
        ASSERT_EQ(back.width(), (w + 7) / 8 * 8);
        ASSERT_EQ(back.height(), h);
        // Goes over the width that was read, so the added columns, such as 13 to 15, are checked
        // to be 0 as well.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < back.width(); ++x)
                ASSERT_EQ(back.pixel(x, y), x < w ? img.pixel(x, y) : 0u) << x << "," << y;
    }
}

TEST_F(Pseg, WriterRefusesWhatItCannotHold) {
    // 2401 is one more than the largest side that the round trips above write successfully.
    const struct { int w, h, depth; QimStatus rc; } cases[] = {
        {8, 2401, 1, QIM_BAD_SIZE}, {2401, 8, 1, QIM_BAD_SIZE}, {0, 8, 1, QIM_BAD_SIZE},
        {8, 8, 4, QIM_NOT_SUPPORTED}, {8, 8, 24, QIM_NOT_SUPPORTED},
    };
    for (const auto &c : cases) {
        // For the width of 0 the picture is made one pixel wide and only its header is changed
        // afterwards, so the writer sees the bad size with a real buffer behind it.
        testimg::Image img = testimg::make_image(c.w > 0 ? c.w : 1, c.h, c.depth);
        img.ih.width = c.w;
        EXPECT_EQ(testimg::write_image("w.pse", QIM_FT_PSEG, img, ""), c.rc) << c.w << "x" << c.h;
    }
}

TEST_F(Pseg, ShortWritesFail) {
    const testimg::Image img = testimg::pattern_image(16, 3, 1);
    ASSERT_EQ(testimg::write_image("w.pse", QIM_FT_PSEG, img, ""), QIM_OK);
    // The length of an unlimited write, so that the later budgets can be counted back from the end
    // of the file.
    const size_t full = memfs::get("w.pse")->size();
    // Budgets inside each record: first, middle, raster, last.
    for (size_t budget : {size_t(0), size_t(5), size_t(30), full - 30, full - 12, full - 1}) {
        // The first record is 23 bytes long, so budgets 0 and 5 end inside it and 30 ends in the
        // second. The last record has 17 bytes, so full - 12 and full - 1 end inside that one.
        memfs::set_write_budget(budget);
        EXPECT_EQ(testimg::write_image("w.pse", QIM_FT_PSEG, img, ""), QIM_WRITE_FAILED) << budget;
    }
    // A budget of exactly the file's length is enough, so the failures above come from the missing
    // bytes alone.
    memfs::set_write_budget(full);
    EXPECT_EQ(testimg::write_image("w.pse", QIM_FT_PSEG, img, ""), QIM_OK);
}

}  // namespace
