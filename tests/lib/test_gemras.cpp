// GEM Raster: header checks, palettes by header kind, the line items (solid
// runs, pattern runs, bit strings, line repetition), plane merging, and the
// writer's header cases and line encoding.
#include "images.h"
#include "memfs.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The high byte goes first and the cast drops anything above 16 bits, so 0x0174 becomes 01 74 and
// a value over 65535 would lose its upper part silently.
void be16(Bytes *b, unsigned v) {
    b->push_back(uint8_t(v >> 8));
    b->push_back(uint8_t(v));
}

// Words 0..7 and whatever words follow them.
Bytes header(unsigned words, unsigned planes, unsigned pattern, unsigned width, unsigned height,
             std::initializer_list<unsigned> extra = {}, unsigned version = 1) {
    Bytes h;
    // These eight words make the first 16 bytes of a file. The word count is written as given and
    // not derived from the extra words, which lets a test claim a longer header than it supplies,
    // as the missing grey flag case does.
    for (unsigned v : {version, words, planes, pattern, 85u, 85u, width, height}) be16(&h, v);
    for (unsigned v : extra) be16(&h, v);
    return h;
}

// Builds a header with the letters XIMG in words 8 and 9, colour model 0 in word 10, and then the
// palette, three words per entry. The count is 11 plus the palette and extra words: two entries
// give 11 + 6 = 17 words, or 34 bytes.
Bytes ximg_header(unsigned planes, unsigned width, unsigned height, const std::vector<unsigned> &palette,
                  unsigned extra_words = 0, unsigned pattern = 1) {
    Bytes h = header(unsigned(11 + palette.size() + extra_words), planes, pattern, width, height,
                     {0x5849, 0x4D47, 0});
    for (unsigned v : palette) be16(&h, v);
    // The filler keeps the real length equal to the declared one. 0xEE taken as a line item would
    // be a solid run of 110 set bytes, so a reader that started on the filler would show it in the
    // first line.
    h.resize(h.size() + 2 * extra_words, 0xEE);
    return h;
}

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

class GemRas : public ::testing::Test {
protected:
    void SetUp() override { memfs::install(); }
    void TearDown() override { memfs::install_host(); }

    // Returns the status without checking it, because many tests expect a failure and some then
    // look at what the image holds in spite of it.
    QimStatus read(const Bytes &file, testimg::Image *img) {
        memfs::put("t.img", file);
        return testimg::read_image("t.img", QIM_FT_GEMRAS, "", img);
    }
    Bytes write(const testimg::Image &img, const char *opt) {
        // This has to be EXPECT: the ASSERT macros return void and cannot stand in a function with
        // a result. After a failure the tests go on with whatever was stored, or with an empty
        // vector if get gives null.
        EXPECT_EQ(testimg::write_image("w.img", QIM_FT_GEMRAS, img, opt), QIM_OK) << opt;
        const Bytes *f = memfs::get("w.img");
        return f ? *f : Bytes{};
    }
    static Bytes line(const testimg::Image &img, int y) {
        const uint8_t *row = img.data.data() + size_t(img.height() - 1 - y) * img.stride();
        return Bytes(row, row + (size_t(img.width()) * size_t(img.depth()) + 7) / 8);
    }
};

TEST_F(GemRas, HeaderChecks) {
    // Eight solid runs of one clear byte, which are valid line items, so a refusal in the cases
    // using them stems from the header and not from the data behind it.
    const Bytes data(8, 0x01);
    // Codes from 1700 on are specific to this format, the named ones are general. The word count
    // decides what is looked at: with 9 words, word 8 is the grey flag, and with 0 there the plane
    // limits for colour apply, hence 1706 for 5 planes.
    const struct { const char *what; Bytes file; QimStatus rc; } cases[] = {
        {"green channel of a DVI image", cat({{'V', 'D', 'V', 'I'}, Bytes(20, 0)}), 1700},
        {"IMDS image", cat({{0x70, 0x04, 0, 0, 0, 0}, Bytes(20, 1)}), 1701},
        {"IMDS image, other form", cat({{0x08, 0, 0x05, 0, 0x01, 0, 0, 0}, Bytes(20, 1)}), 1701},
        {"version 2", cat({header(8, 1, 1, 8, 1, {}, 2), data}), 1702},
        {"header of 7 words", cat({header(7, 1, 1, 8, 1), data}), 1703},
        {"no planes", cat({header(8, 0, 1, 8, 1), data}), 1704},
        {"9 planes", cat({header(10, 9, 1, 8, 1, {0, 0}), data}), 1704},
        {"24 planes without XIMG", cat({header(11, 24, 3, 8, 1, {0, 0, 0}), data}), 1704},
        {"grey flag 2", cat({header(9, 1, 1, 8, 1, {2}), data}), 1705},
        {"plain colour with 2 planes", cat({header(8, 2, 1, 8, 1), data}), 1706},
        {"grey flag 0 with 5 planes", cat({header(9, 5, 1, 8, 1, {0}), data}), 1706},
        {"XIMG colour model 1", cat({header(11, 24, 3, 8, 1, {0x5849, 0x4D47, 1}), data}), 1707},
        {"width 0", cat({header(8, 1, 1, 0, 1), data}), QIM_BAD_SIZE},
        {"height 0", cat({header(8, 1, 1, 8, 0), data}), QIM_BAD_SIZE},
        {"header cut at 15 bytes", [] { Bytes h = header(8, 1, 1, 8, 1); h.resize(15); return h; }(),
         QIM_READ_FAILED},
        {"grey flag missing", header(9, 1, 1, 8, 1), QIM_READ_FAILED},
        {"XIMG palette cut short", [] { Bytes h = ximg_header(1, 8, 1, {0, 0, 0, 1000, 1000, 1000});
             // The full header is 34 bytes. Cut at 30 it ends after four of the six palette words
             // (22 + 8), inside the second entry.
             h.resize(30); return h; }(), QIM_READ_FAILED},
    };
    for (const auto &c : cases) {
        testimg::Image img;
        EXPECT_EQ(read(c.file, &img), c.rc) << c.what;
    }
    EXPECT_STREQ(qim_err(1706), "number of planes in colour image must be 1,3 or 4");
    EXPECT_STREQ(qim_err(1700), "not GEM Raster, probably green channel of an Intel DVI image");
}

TEST_F(GemRas, SmallPlainImageEndingBeforeByte22) {
    // 16-byte header and a 2-byte line: shorter than the 22 bytes the header
    // read asks for, still a whole file.
    testimg::Image img;
    // The data is one bit string: tag 0x80, count 1 and the byte 0xA5. With the header that makes
    // 19 bytes.
    ASSERT_EQ(read(cat({header(8, 1, 1, 8, 1), {0x80, 0x01, 0xA5}}), &img), QIM_OK);
    EXPECT_EQ(img.width(), 8);
    EXPECT_EQ(line(img, 0), Bytes{0xA5});
}

TEST_F(GemRas, PalettesByHeaderKind) {
    struct Case {
        const char *what;
        Bytes head;
        int depth;
        std::vector<PaletteEntry> pal;
    };
    // The expected ramp divides with truncation, so for 64 levels entry 1 is 255 / 63 = 4 and
    // entry 2 is 510 / 63 = 8. It needs n of at least 2, as n = 1 would divide by zero.
    auto grey = [](int n) {
        std::vector<PaletteEntry> p;
        for (int i = 0; i < n; ++i) p.push_back({uint8_t(i * 255 / (n - 1)), uint8_t(i * 255 / (n - 1)),
                                                 uint8_t(i * 255 / (n - 1))});
        return p;
    };
    const std::vector<PaletteEntry> eight = {{255, 255, 255}, {255, 0, 0}, {0, 255, 0}, {255, 255, 0},
                                             {0, 0, 255}, {255, 0, 255}, {0, 255, 255}, {0, 0, 0}};
    // The first seven entries equal those of the 8-colour table, but index 7 differs: it is black
    // with 3 planes and light grey with 4, where black moves to 15.
    const std::vector<PaletteEntry> sixteen = {
        {255, 255, 255}, {255, 0, 0}, {0, 255, 0}, {255, 255, 0}, {0, 0, 255}, {255, 0, 255},
        {0, 255, 255}, {204, 204, 204}, {128, 128, 128}, {128, 0, 0}, {0, 128, 0}, {128, 128, 0},
        {0, 0, 128}, {128, 0, 128}, {0, 128, 128}, {0, 0, 0}};
    // Depths between the supported ones widen: 2 and 3 planes become 4 bits, 6 planes become 8.
    // XIMG words run from 0 to 1000 and round to the nearest level: 500 gives 127.5 and so 128, 4
    // gives 1, 1 gives 0 and 999 gives 255. Larger words count as 255.
    const Case cases[] = {
        {"1 plane", header(8, 1, 1, 8, 1), 1, {{255, 255, 255}, {0, 0, 0}}},
        {"grey, 2 planes", header(9, 2, 1, 8, 1, {1}), 4, {{0, 0, 0}, {85, 85, 85}, {170, 170, 170}, {255, 255, 255}}},
        {"grey, 6 planes", header(9, 6, 1, 8, 1, {1}), 8, grey(64)},
        {"grey, 8 planes", header(9, 8, 1, 8, 1, {1}), 8, grey(256)},
        {"3 colour planes", header(8, 3, 1, 8, 1), 4, eight},
        {"4 colour planes", header(9, 4, 1, 8, 1, {0}), 4, sixteen},
        {"2 colour planes, long header without XIMG", header(10, 2, 1, 8, 1, {0, 0}), 4,
         {sixteen.begin(), sixteen.begin() + 4}},
        {"XIMG, 1 plane", ximg_header(1, 8, 1, {1000, 500, 0, 4, 1, 999}), 1, {{255, 128, 0}, {1, 0, 255}}},
        {"XIMG, 2 planes", ximg_header(2, 8, 1, {0, 0, 0, 1000, 0, 0, 0, 1000, 0, 0, 0, 1000}), 4,
         {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}}},
        {"XIMG word above 1000", ximg_header(1, 8, 1, {1001, 65535, 0, 0, 0, 0}), 1, {{255, 255, 0}, {0, 0, 0}}},
    };
    for (const Case &c : cases) {
        testimg::Image img;
        // Each 0x7F is a solid run of 127 clear bytes, far more than the one byte a plane line has
        // here, so 64 of them suffice for 8 planes. ASSERT stops before the palette of an unread
        // image is compared.
        ASSERT_EQ(read(cat({c.head, Bytes(64, 0x7F)}), &img), QIM_OK) << c.what;
        EXPECT_EQ(img.depth(), c.depth) << c.what;
        // Only the listed entries are compared. What the reader leaves in the others, such as
        // entries 4 to 15 of a 2-plane image, is not checked.
        for (size_t i = 0; i < c.pal.size(); ++i) {
            EXPECT_EQ(img.pal[i].r, c.pal[i].r) << c.what << " entry " << i;
            EXPECT_EQ(img.pal[i].g, c.pal[i].g) << c.what << " entry " << i;
            EXPECT_EQ(img.pal[i].b, c.pal[i].b) << c.what << " entry " << i;
        }
    }
}

TEST_F(GemRas, LineItems) {
    struct Case {
        const char *what;
        // Goes into header word 3 and holds for the whole file: after 0x00 and a repeat count,
        // this many bytes follow as the pattern.
        unsigned pattern_length;
        Bytes items;
        Bytes line;  // 6 bytes: width 48, one plane, one line
    };
    // A byte of 0x01 to 0x7F stands for that many clear bytes, and one above 0x80 for its low 7
    // bits of 0xFF bytes. So 0x02, 0x83, 0x01 give two clear, three set and one clear byte. With
    // pattern length 0 the run of 9 yields no bytes and the following 0x06 fills the line.
    const Case cases[] = {
        {"solid runs", 1, {0x02, 0x83, 0x01}, {0, 0, 0xFF, 0xFF, 0xFF, 0}},
        {"bit string", 1, {0x80, 0x06, 1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}},
        {"pattern run of 1", 1, {0x00, 0x04, 0x5C, 0x82}, {0x5C, 0x5C, 0x5C, 0x5C, 0xFF, 0xFF}},
        {"pattern run of 2", 2, {0x00, 0x03, 0xAB, 0xCD}, {0xAB, 0xCD, 0xAB, 0xCD, 0xAB, 0xCD}},
        {"pattern cut at the line end", 4, {0x00, 0x02, 1, 2, 3, 4}, {1, 2, 3, 4, 1, 2}},
        {"solid run cut at the line end", 1, {0x84, 0x7F}, {0xFF, 0xFF, 0xFF, 0xFF, 0, 0}},
        {"bit string cut at the line end", 1, {0x80, 0x08, 1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6}},
        {"empty bit string", 1, {0x80, 0x00, 0x86}, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"pattern length 0 gives nothing", 0, {0x00, 0x09, 0x06}, {0, 0, 0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        testimg::Image img;
        ASSERT_EQ(read(cat({header(8, 1, c.pattern_length, 48, 1), c.items}), &img), QIM_OK) << c.what;
        EXPECT_EQ(line(img, 0), c.line) << c.what;
    }
    // The file ends inside the line: it is missing.
    testimg::Image img;
    // Bytes 7 and 8 were present, but a line is delivered only when whole, so it stays zero and
    // the status tells of the loss.
    ASSERT_EQ(read(cat({header(8, 1, 1, 48, 1), {0x80, 0x02, 7, 8}}), &img), QIM_READ_FAILED);
    EXPECT_EQ(line(img, 0), Bytes(6, 0));
}

TEST_F(GemRas, CutItemsStillConsumeTheirBytes) {
    // The bit string's surplus byte 0x22 and the pattern's surplus are read
    // and dropped: the next line starts behind them.
    const Bytes f = cat({header(8, 1, 2, 8, 3), {0x80, 0x02, 0x11, 0x22, 0x00, 0x02, 0x33, 0x44, 0x81}});
    testimg::Image img;
    ASSERT_EQ(read(f, &img), QIM_OK);
    EXPECT_EQ(line(img, 0), Bytes{0x11});
    EXPECT_EQ(line(img, 1), Bytes{0x33});
    EXPECT_EQ(line(img, 2), Bytes{0xFF});
}

TEST_F(GemRas, HugePatternLengthStaysInsideTheLine) {
    Bytes pattern(65535, 0x3C);
    // The run stands for 255 x 65535 = 16711425 bytes, while a line holds 2. The output must be
    // limited to the line however large the product grows.
    const Bytes f = cat({header(8, 1, 65535, 16, 2), {0x00, 0xFF}, pattern, {0x02}});
    testimg::Image img;
    ASSERT_EQ(read(f, &img), QIM_OK);
    EXPECT_EQ(line(img, 0), (Bytes{0x3C, 0x3C}));
    EXPECT_EQ(line(img, 1), (Bytes{0, 0}));
}

TEST_F(GemRas, LineRepetition) {
    // Count 5: the line and the four lines below it are equal.
    const Bytes f = cat({header(8, 1, 1, 16, 7), {0x80, 0x02, 0xF0, 0x0F},
                         {0x00, 0x00, 0xFF, 0x05, 0x80, 0x02, 0x12, 0x34}, {0x82}});
    testimg::Image img;
    ASSERT_EQ(read(f, &img), QIM_OK);
    EXPECT_EQ(line(img, 0), (Bytes{0xF0, 0x0F}));
    for (int y = 1; y <= 5; ++y) EXPECT_EQ(line(img, y), (Bytes{0x12, 0x34})) << y;
    EXPECT_EQ(line(img, 6), (Bytes{0xFF, 0xFF}));

    // Counts 0 and 1 mean the line stands once; a record after the start of a
    // line repeats nothing.
    const Bytes g = cat({header(8, 1, 1, 16, 3), {0x00, 0x00, 0xFF, 0x00, 0x80, 0x02, 1, 2},
                         {0x00, 0x00, 0xFF, 0x01, 0x01, 0x00, 0x00, 0xFF, 0x09, 0x81}, {0x80, 0x02, 5, 6}});
    ASSERT_EQ(read(g, &img), QIM_OK);
    EXPECT_EQ(line(img, 0), (Bytes{1, 2}));
    EXPECT_EQ(line(img, 1), (Bytes{0, 0xFF}));
    EXPECT_EQ(line(img, 2), (Bytes{5, 6}));
}

TEST_F(GemRas, LineRepetitionCoversAllPlanes) {
    // 3 planes, width 8: the repeated line is the merged pixels of all three.
    const Bytes f = cat({header(8, 3, 1, 8, 3), {0x00, 0x00, 0xFF, 0x02}, {0x80, 0x01, 0xF0},
                         {0x80, 0x01, 0xCC}, {0x80, 0x01, 0xAA}, {0x01, 0x01, 0x01}});
    testimg::Image img;
    ASSERT_EQ(read(f, &img), QIM_OK);
    ASSERT_EQ(img.depth(), 4);
    // pixel x: plane0 bit | plane1 bit << 1 | plane2 bit << 2
    const Bytes want = {0x73, 0x51, 0x62, 0x40};
    EXPECT_EQ(line(img, 0), want);
    EXPECT_EQ(line(img, 1), want);
    EXPECT_EQ(line(img, 2), (Bytes{0, 0, 0, 0}));
}

TEST_F(GemRas, PlanesMergeIntoPixels) {
    // 4 planes, width 5: only the 5 leftmost bits of each plane byte count.
    const Bytes f4 = cat({header(8, 4, 1, 5, 1), {0x80, 0x01, 0x87}, {0x80, 0x01, 0x4F},
                          {0x80, 0x01, 0x2F}, {0x80, 0x01, 0x1F}});
    testimg::Image img;
    ASSERT_EQ(read(f4, &img), QIM_OK);
    ASSERT_EQ(img.depth(), 4);
    // Pixels 0 to 3 have their bit in one plane each and give 1, 2, 4 and 8. Pixel 4 is set in
    // planes 1, 2 and 3 and gives 14, the 0xE, with a clear nibble after it.
    EXPECT_EQ(line(img, 0), (Bytes{0x12, 0x48, 0xE0}));  // bits 5..7 of the planes are not pixels

    // 8 planes (grey), width 3: plane k gives bit k.
    Bytes items;
    // Odd planes hold 101 and even planes 011 in their leftmost bits. So pixel 0 collects the odd
    // bits, 0xAA, pixel 1 the even bits, 0x55, and pixel 2 both.
    for (int k = 0; k < 8; ++k) items.insert(items.end(), {0x80, 0x01, uint8_t(k % 2 ? 0xA0 : 0x60)});
    testimg::Image img8;
    ASSERT_EQ(read(cat({header(9, 8, 1, 3, 1, {1}), items}), &img8), QIM_OK);
    ASSERT_EQ(img8.depth(), 8);
    EXPECT_EQ(line(img8, 0), (Bytes{0xAA, 0x55, 0xFF}));
}

TEST_F(GemRas, TrueColourLinesArePaddedToWholePlaneBytes) {
    // Width 2: a line is 24 x 1 bytes, the first 6 are two pixels.
    const Bytes f = cat({ximg_header(24, 2, 2, {}, 0, 3),
                         {0x80, 0x06, 10, 20, 30, 40, 50, 60, 0x12}, {0x00, 0x08, 1, 2, 3}});
    testimg::Image img;
    ASSERT_EQ(read(f, &img), QIM_OK);
    ASSERT_EQ(img.depth(), 24);
    // The first byte of each triple in the file is the highest byte of the pixel value: 10, 20, 30
    // read as 0A, 14, 1E.
    EXPECT_EQ(img.pixel(0, 0), 0x0A141Eu);
    EXPECT_EQ(img.pixel(1, 0), 0x28323Cu);
    EXPECT_EQ(img.pixel(0, 1), 0x010203u);
    EXPECT_EQ(img.pixel(1, 1), 0x010203u);
}

TEST_F(GemRas, XimgHeaderLongerThanItsPaletteStartsDataAtItsLength) {
    const Bytes f = cat({ximg_header(1, 8, 2, {0, 0, 0, 1000, 1000, 1000}, 5), {0x80, 0x01, 0x3C, 0x81}});
    testimg::Image img;
    ASSERT_EQ(read(f, &img), QIM_OK);
    EXPECT_EQ(line(img, 0), Bytes{0x3C});
    EXPECT_EQ(line(img, 1), Bytes{0xFF});
    EXPECT_EQ(img.pal[1].r, 255);
}

TEST_F(GemRas, PlainHeaderLongerThanEightWordsIsSkipped) {
    // Word 8 is 0xABCD, which is neither the start of XIMG nor a grey flag: the flag is judged in
    // a 9-word header, where 2 is refused with 1705, while here the words are passed over.
    const Bytes f = cat({header(12, 1, 1, 8, 1, {0xABCD, 0xEF01, 0x2345, 0x6789}), {0x80, 0x01, 0x42}});
    testimg::Image img;
    ASSERT_EQ(read(f, &img), QIM_OK);
    EXPECT_EQ(line(img, 0), Bytes{0x42});
}

// ---- writer ----------------------------------------------------------------------

TEST_F(GemRas, WriterHeaders) {
    struct Case {
        int depth;
        const char *opt;
        // With a palette it is 11 words and three per entry: 17, 59 and 779 for 2, 16 and 256
        // entries. An 8-bit image without one gets the 9-word grey header, and 24 bits the bare 11
        // words.
        unsigned words;
        Bytes after;  // bytes 16.. up to the palette
    };
    // The table also fixes the options: pal wins over grey when both are given, its case does not
    // matter, and it changes nothing for 24 bits.
    const Case cases[] = {
        {1, "", 8, {}},
        {1, "pal", 17, {'X', 'I', 'M', 'G', 0, 0}},
        {4, "", 8, {}},
        {4, "grey", 9, {0, 1}},
        {4, "pal,grey", 59, {'X', 'I', 'M', 'G', 0, 0}},
        {8, "", 9, {0, 1}},
        {8, "PAL", 779, {'X', 'I', 'M', 'G', 0, 0}},
        {24, "pal", 11, {'X', 'I', 'M', 'G', 0, 0}},
    };
    for (const Case &c : cases) {
        testimg::Image img = testimg::pattern_image(5, 3, c.depth);
        const Bytes f = write(img, c.opt);
        ASSERT_GE(f.size(), 2 * c.words) << c.depth << c.opt;
        const Bytes want = header(c.words, unsigned(c.depth), c.depth == 24 ? 3 : 1, 5, 3);
        EXPECT_EQ(Bytes(f.begin(), f.begin() + 16), want) << c.depth << " " << c.opt;
        EXPECT_EQ(Bytes(f.begin() + 16, f.begin() + 16 + long(c.after.size())), c.after) << c.depth << " " << c.opt;
        // A count of exactly 11 is the 24-bit header, which has no palette to compare.
        if (c.words > 11) {
            // Palette words: component x 1000 / 255, rounded.
            const uint8_t *p = f.data() + 22;
            for (int i = 0; i < (1 << c.depth); ++i, p += 6) {
                // Adding 127, just under half of 255, before the division rounds to nearest: 128
                // gives 128127 / 255 = 502, where plain truncation would give 501.
                ASSERT_EQ(p[0] << 8 | p[1], (img.pal[i].r * 1000 + 127) / 255) << i;
                ASSERT_EQ(p[2] << 8 | p[3], (img.pal[i].g * 1000 + 127) / 255) << i;
                ASSERT_EQ(p[4] << 8 | p[5], (img.pal[i].b * 1000 + 127) / 255) << i;
            }
        }
    }
    testimg::Image img = testimg::pattern_image(8, 1, 1);
    // Bytes 8 to 11 are the two words that are 85 by default. 372 is 0x0174, and -1 is stored as
    // its low 16 bits.
    const Bytes f = write(img, "pixw=372,pixh=-1");
    EXPECT_EQ(Bytes(f.begin() + 8, f.begin() + 12), (Bytes{0x01, 0x74, 0xFF, 0xFF}));
}

TEST_F(GemRas, PaletteWordsRoundTrip) {
    testimg::Image img = testimg::make_image(8, 1, 1);
    img.pal[0] = {128, 255, 0};
    img.pal[1] = {1, 2, 254};
    const Bytes f = write(img, "pal");
    EXPECT_EQ(Bytes(f.begin() + 22, f.begin() + 28), (Bytes{0x01, 0xF6, 0x03, 0xE8, 0, 0}));  // 502, 1000, 0
    testimg::Image back;
    ASSERT_EQ(read(f, &back), QIM_OK);
    EXPECT_EQ(back.pal[0].r, 128);
    EXPECT_EQ(back.pal[0].g, 255);
    EXPECT_EQ(back.pal[1].b, 254);
}

TEST_F(GemRas, EveryLevelSurvivesASaveAndOldFilesReadTheirLevels) {
    // A 256-colour picture whose palette holds every level once in each
    // channel (red rising, green falling, blue rising by 3 modulo 256).
    testimg::Image img = testimg::make_image(16, 16, 8);
    // Multiplying by 3 modulo 256 reaches each level exactly once because 3 and 256 share no
    // factor.
    for (int v = 0; v < 256; ++v) img.pal[v] = {uint8_t(v), uint8_t(255 - v), uint8_t(v * 3 % 256)};
    for (int v = 0; v < 256; ++v) img.set_pixel(v % 16, v / 16, uint32_t(v));
    testimg::Image now = img;
    for (int save = 0; save < 3; ++save) {  // saved again and again: no level lost
        testimg::Image back;
        ASSERT_EQ(read(write(now, "pal"), &back), QIM_OK);
        // The comparison is with the first picture and not with the previous save, so a drift of
        // one level per save would add up and show.
        for (int v = 0; v < 256; ++v) {
            EXPECT_EQ(back.pal[v].r, img.pal[v].r) << "save " << save << " entry " << v;
            EXPECT_EQ(back.pal[v].g, img.pal[v].g) << "save " << save << " entry " << v;
            EXPECT_EQ(back.pal[v].b, img.pal[v].b) << "save " << save << " entry " << v;
        }
        now = back;
    }
    // Files written before stored each level truncated to its word: they
    // read the level they were written from, too.
    std::vector<unsigned> words;
    for (int v = 0; v < 256; ++v)
        for (int k = 0; k < 3; ++k) words.push_back(unsigned(v) * 1000 / 255);
    testimg::Image old;
    ASSERT_EQ(read(cat({ximg_header(8, 8, 1, words), Bytes(64, 0x7F)}), &old), QIM_OK);
    for (int v = 0; v < 256; ++v) EXPECT_EQ(old.pal[v].r, v) << "word " << words[3 * size_t(v)];
}

TEST_F(GemRas, OneBitPictureWithWhiteOneIsInverted) {
    testimg::Image img = testimg::make_image(8, 1, 1);
    img.pal[0] = {0, 0, 0};
    img.pal[1] = {255, 255, 255};
    img.data[0] = 0xF0;
    const Bytes f = write(img, "");
    // A header without palette means white for a clear bit and black for a set one. This picture
    // has them the other way round, so its bits 0xF0 must be written as 0x0F.
    EXPECT_EQ(Bytes(f.begin() + 16, f.end()), (Bytes{0x80, 0x01, 0x0F}));
    testimg::Image back;
    ASSERT_EQ(read(f, &back), QIM_OK);
    EXPECT_EQ(back.pal[0].r, 255);
    // The index bits come back as 0x0F and not 0xF0, so this match can only be one of colours
    // looked up in each image's own palette.
    EXPECT_EQ(testimg::compare_pixels(img, back), "");

    img.pal[0] = {255, 255, 255};
    img.pal[1] = {0, 0, 0};
    const Bytes g = write(img, "");
    EXPECT_EQ(Bytes(g.begin() + 16, g.end()), (Bytes{0x80, 0x01, 0xF0}));
}

TEST_F(GemRas, FourBitPictureMapsToTheNearestStandardColour) {
    testimg::Image img = testimg::make_image(4, 1, 4);
    img.pal[0] = {250, 10, 10};    // -> 1, red
    img.pal[1] = {10, 10, 10};     // -> 15, black
    img.pal[2] = {200, 200, 200};  // -> 7, light grey
    img.pal[3] = {64, 64, 64};     // halfway between black and grey: the lower index, 8
    for (int x = 0; x < 4; ++x) img.set_pixel(x, 0, uint32_t(x));
    const Bytes f = write(img, "");
    // Plane k holds bit k of 1, 15, 7, 8 (pixels leftmost in bit 7).
    const Bytes want = {0x80, 0x01, 0xE0, 0x80, 0x01, 0x60, 0x80, 0x01, 0x60, 0x80, 0x01, 0x50};
    EXPECT_EQ(Bytes(f.begin() + 16, f.end()), want);
}

TEST_F(GemRas, GreyHeadersTakeThePaletteBrightness) {
    testimg::Image img = testimg::make_image(2, 1, 4);
    img.pal[0] = {255, 255, 255};  // 765 / 48 = 15
    img.pal[1] = {100, 50, 0};     // 150 / 48 = 3
    img.set_pixel(1, 0, 1);
    Bytes f = write(img, "grey");
    // The levels 15 and 3 share bits 0 and 1, giving 0xC0 twice, while bits 2 and 3 belong to the
    // first pixel only, giving 0x80. Data starts at byte 18 behind the 9-word header.
    EXPECT_EQ(Bytes(f.begin() + 18, f.end()),
              (Bytes{0x80, 0x01, 0xC0, 0x80, 0x01, 0xC0, 0x80, 0x01, 0x80, 0x80, 0x01, 0x80}));

    testimg::Image img8 = testimg::make_image(1, 1, 8);
    img8.pal[0] = {30, 60, 91};  // 181 / 3 = 60 = 0b00111100
    f = write(img8, "");
    Bytes want;
    for (int k = 0; k < 8; ++k) {
        // A plane with its bit set holds the byte 0x80, stored as a bit string of one. In the
        // expected bytes the first 0x80 is the tag and the last one the data. A clear plane is a
        // solid run of one.
        if ((60 >> k) & 1) want.insert(want.end(), {0x80, 0x01, 0x80});
        else want.push_back(0x01);
    }
    EXPECT_EQ(Bytes(f.begin() + 18, f.end()), want);
}

TEST_F(GemRas, PlaneLineEncoding) {
    // One 1-bit line of 11 bytes (width 88).
    testimg::Image img = testimg::make_image(88, 1, 1);
    // White in entry 0 keeps the writer from inverting, so the items can be compared with the
    // pixel bytes directly.
    img.pal[0] = {255, 255, 255};
    const Bytes pixels = {0, 0, 0, 0xFF, 0xFF, 0x12, 0x12, 0x12, 0x12, 0x34, 0x56};
    std::copy(pixels.begin(), pixels.end(), img.data.begin());
    Bytes f = write(img, "");
    // Three clear bytes give 0x03, two set bytes 0x82, the four 0x12 a pattern run of 4, and the
    // last two a bit string.
    EXPECT_EQ(Bytes(f.begin() + 16, f.end()), (Bytes{0x03, 0x82, 0x00, 0x04, 0x12, 0x80, 0x02, 0x34, 0x56}));

    // Bit strings take two bytes, then stop before a byte that equals the
    // next one or a byte followed by 0x00 or 0xFF, and never take the line's
    // last byte.
    struct Case {
        Bytes pixels, items;
    };
    // The string 1, 2, 3 stops before the equal 4s, and 5, 6 stops before the 7 that a zero
    // follows. The next one starts with 7, 0 because its first two bytes are taken unseen, and
    // goes on to 9, 8. The last 7, 0 is taken the same way, which leaves the 39 zeros for the run
    // 0x27.
    Bytes mixed = {1, 2, 3, 4, 4, 4, 5, 6, 7, 0, 9, 8, 7, 0};
    mixed.resize(mixed.size() + 39, 0);
    // The 40 zeros pack into one byte and keep the line far below the limit for plain storage, so
    // the rule on the last byte shows: 5 gets a bit string of its own. The same five bytes alone
    // are stored plainly.
    Bytes tail(40, 0);
    tail.insert(tail.end(), {1, 2, 3, 4, 5});
    const Case cases[] = {
        {mixed, {0x80, 0x03, 1, 2, 3, 0x00, 0x03, 4, 0x80, 0x02, 5, 6, 0x80, 0x04, 7, 0, 9, 8,
                 0x80, 0x02, 7, 0, 0x27}},
        {tail, {0x28, 0x80, 0x04, 1, 2, 3, 4, 0x80, 0x01, 5}},
        // Packed worse than 129/127 of the line: one plain bit string.
        {{1, 2, 3, 4, 5}, {0x80, 0x05, 1, 2, 3, 4, 5}},
    };
    for (const Case &c : cases) {
        img = testimg::make_image(8 * int(c.pixels.size()), 1, 1);
        img.pal[0] = {255, 255, 255};
        std::copy(c.pixels.begin(), c.pixels.end(), img.data.begin());
        f = write(img, "");
        EXPECT_EQ(Bytes(f.begin() + 16, f.end()), c.items) << c.pixels.size();
    }
}

TEST_F(GemRas, BadlyPackingLineIsStoredAsPlainBitStrings) {
    testimg::Image img = testimg::make_image(1600, 1, 1);
    img.pal[0] = {255, 255, 255};
    // Values step through 1 to 7, 17 to 23 and 33 to 39, so no two neighbours are equal and
    // neither 0x00 nor 0xFF occurs: there is nothing a run could save.
    for (int i = 0; i < 200; ++i) img.data[size_t(i)] = uint8_t(1 + i % 7 + (i / 7) % 3 * 16);
    const Bytes f = write(img, "");
    // A plain bit string holds at most 127 bytes, so 200 bytes split into 127 and 73, each with a
    // tag and a count: 220 bytes with the header.
    ASSERT_EQ(f.size(), 16u + 2 + 127 + 2 + 73);
    EXPECT_EQ(f[16], 0x80);
    EXPECT_EQ(f[17], 127);
    EXPECT_EQ(f[16 + 2 + 127], 0x80);
    EXPECT_EQ(f[16 + 2 + 127 + 1], 73);
    EXPECT_TRUE(std::equal(f.begin() + 18, f.begin() + 18 + 127, img.data.begin()));
}

TEST_F(GemRas, IdenticalLinesBecomeOneRepetitionRecord) {
    testimg::Image img = testimg::make_image(16, 5, 1);
    img.pal[0] = {255, 255, 255};
    for (int y = 0; y < 3; ++y) img.set_pixel(3, y, 1);
    img.set_pixel(4, 3, 1);
    img.set_pixel(5, 4, 1);
    const Bytes f = write(img, "");
    // Lines that stand once get no record. Pixel 3 is 0x10 in the first byte, pixel 4 is 0x08 and
    // pixel 5 is 0x04.
    EXPECT_EQ(Bytes(f.begin() + 16, f.end()),
              (Bytes{0x00, 0x00, 0xFF, 0x03, 0x80, 0x02, 0x10, 0x00,  // three lines
                     0x80, 0x02, 0x08, 0x00, 0x80, 0x02, 0x04, 0x00}));
    testimg::Image back;
    ASSERT_EQ(read(f, &back), QIM_OK);
    EXPECT_EQ(testimg::compare_pixels(img, back), "");

    // At most 255 lines per record.
    const testimg::Image blank = [] {
        testimg::Image b = testimg::make_image(8, 300, 1);
        b.pal[0] = {255, 255, 255};
        return b;
    }();
    const Bytes g = write(blank, "");
    // 300 lines split into 255 and 45, and each record is followed by the line itself, one clear
    // byte.
    EXPECT_EQ(Bytes(g.begin() + 16, g.end()), (Bytes{0x00, 0x00, 0xFF, 0xFF, 0x01, 0x00, 0x00, 0xFF, 45, 0x01}));
}

TEST_F(GemRas, TrueColourLineEncoding) {
    testimg::Image img = testimg::make_image(8, 1, 24);
    const uint32_t px[8] = {0, 0, 0, 0x102030, 0x102030, 0x010203, 0x040506, 0x070809};
    for (int x = 0; x < 8; ++x) img.set_pixel(x, 0, px[x]);
    const Bytes f = write(img, "");
    // Runs of equal pixels use the 3-byte pattern: three black pixels are 9 clear bytes, two equal
    // ones a pattern run of 2, and the last three a bit string of 9. That is 24 bytes, a full line
    // without padding. The XIMG header is written even without an option, so data starts at 22.
    EXPECT_EQ(Bytes(f.begin() + 22, f.end()),
              (Bytes{0x09, 0x00, 0x02, 0x10, 0x20, 0x30, 0x80, 0x09, 1, 2, 3, 4, 5, 6, 7, 8, 9}));

    // Width 3: the line is padded with zero bytes to 24 bytes; white is a solid run.
    testimg::Image w3 = testimg::make_image(3, 1, 24);
    for (int x = 0; x < 3; ++x) w3.set_pixel(x, 0, 0xFFFFFF);
    const Bytes g = write(w3, "");
    // Three white pixels are 9 set bytes, 0x89, and the padding is 24 - 9 = 15 clear bytes, 0x0F.
    EXPECT_EQ(Bytes(g.begin() + 22, g.end()), (Bytes{0x89, 0x0F}));
}

TEST_F(GemRas, RoundTrips) {
    const struct { int depth; const char *opt; int w, h; } cases[] = {
        {1, "", 13, 9}, {1, "pal", 64, 3}, {4, "", 7, 5}, {4, "grey", 9, 4}, {4, "pal", 33, 6},
        {8, "", 17, 3}, {8, "pal", 5, 7}, {24, "", 10, 6}, {24, "", 16, 3}, {24, "", 1, 1},
    };
    for (const auto &c : cases) {
        testimg::Image img = testimg::pattern_image(c.w, c.h, c.depth, uint32_t(c.w * 31 + c.depth));
        for (int y = 0; y + 1 < c.h; y += 3)  // some equal neighbours for the repetition records
            for (int x = 0; x < c.w; ++x) img.set_pixel(x, y + 1, img.pixel(x, y));
        if (c.depth == 4 && *c.opt == 0) {
            // Colours that the 16 standard colours hold exactly.
            const PaletteEntry std16[16] = {
                {255, 255, 255}, {255, 0, 0}, {0, 255, 0}, {255, 255, 0}, {0, 0, 255}, {255, 0, 255},
                {0, 255, 255}, {204, 204, 204}, {128, 128, 128}, {128, 0, 0}, {0, 128, 0}, {128, 128, 0},
                {0, 0, 128}, {128, 0, 128}, {0, 128, 128}, {0, 0, 0}};
            // The order is reversed so that an index differs from the standard one. A writer that
            // copied indices without looking at the colours would fail here.
            for (int i = 0; i < 16; ++i) img.pal[i] = std16[15 - i];
        } else if (std::string(c.opt) == "pal") {
            // Palette components that survive the 0..1000 words: multiples of 51.
            for (int i = 0; i < 256; ++i) img.pal[i] = {uint8_t(i % 6 * 51), uint8_t(i / 6 % 6 * 51), uint8_t(i / 36 % 6 * 51)};
        } else if (c.depth == 4 || c.depth == 8) {
            // Grey images: the palette's brightness must land on the ramp.
            const int levels = 1 << c.depth;
            for (int i = 0; i < levels; ++i) {
                const uint8_t g = uint8_t(i * 255 / (levels - 1));
                img.pal[i] = {g, g, g};
            }
        }
        const Bytes f = write(img, c.opt);
        testimg::Image back;
        ASSERT_EQ(read(f, &back), QIM_OK) << c.depth << " " << c.opt;
        ASSERT_EQ(back.depth(), c.depth);
        EXPECT_EQ(testimg::compare_pixels(img, back), "") << c.depth << " " << c.opt << " " << c.w;
    }
}

TEST_F(GemRas, WriterRefusesWhatItCannotHold) {
    const struct { int w, h, depth; QimStatus rc; } cases[] = {
        {65536, 1, 1, QIM_BAD_SIZE}, {8, 65536, 1, QIM_BAD_SIZE}, {0, 1, 1, QIM_BAD_SIZE},
        {8, 1, 2, QIM_NOT_SUPPORTED},
    };
    for (const auto &c : cases) {
        // Only the header fields change while the buffer stays that of an 8 x 1 picture, so the
        // writer must refuse before it touches pixels. Sizes above 65535 do not fit the 16-bit
        // header words.
        testimg::Image img = testimg::make_image(8, 1, 1);
        img.ih.width = c.w;
        img.ih.height = c.h;
        img.ih.depth = c.depth;
        EXPECT_EQ(testimg::write_image("w.img", QIM_FT_GEMRAS, img, ""), c.rc) << c.w << "x" << c.h;
    }
}

TEST_F(GemRas, ShortWritesFail) {
    for (int depth : {1, 4, 8, 24}) {
        const testimg::Image img = testimg::pattern_image(20, 6, depth);
        // Written before a budget is set, as its full size is needed for the last two limits. 15
        // and 21 are one byte short of the basic 16 bytes and of the 22 bytes before the palette.
        const Bytes f = write(img, "pal");
        for (size_t budget : {size_t(0), size_t(15), size_t(21), f.size() / 2, f.size() - 1}) {
            memfs::set_write_budget(budget);
            EXPECT_EQ(testimg::write_image("w.img", QIM_FT_GEMRAS, img, "pal"), QIM_WRITE_FAILED)
                << depth << " " << budget;
        }
        // Lifts the limit again, since the next depth starts with a write that has to succeed.
        memfs::set_write_budget(SIZE_MAX);
    }
}

TEST_F(GemRas, ShortFileKeepsTheWholeLinesRead) {
    // Two whole lines (a bit string, a solid run of 2 clear bytes), then the
    // end of the file: the last two lines are missing.
    const Bytes f = cat({header(8, 1, 1, 16, 4), {0x80, 0x02, 0x01, 0x02, 0x02}});
    testimg::Image img;
    ASSERT_EQ(read(f, &img), QIM_READ_FAILED);
    EXPECT_EQ(line(img, 0), (Bytes{1, 2}));
    EXPECT_EQ(line(img, 1), (Bytes{0, 0}));
    EXPECT_EQ(line(img, 2), (Bytes{0, 0}));
    EXPECT_EQ(line(img, 3), (Bytes{0, 0}));
    // Starting from -1, a call that left the values unset would fail the checks. The first missing
    // row is counted from the top: rows 2 and 3 of 4.
    int32_t first = -1, count = -1;
    ASSERT_EQ(qim_missing_rows(&first, &count), QIM_OK);
    EXPECT_EQ(first, 2);
    EXPECT_EQ(count, 2);
}

}  // namespace
