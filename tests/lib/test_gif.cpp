// GIF reader and writer: the LZW decoder's states against an independent
// encoder written here, crafted and hostile files, the writer's bytes and
// options, round trips and short writes.
#include "images.h"
#include "memfs.h"
#include "parallel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// ---- a test-side LZW encoder, independent of the library's ------------------

struct LzwPlan {
    bool clear_first = true;
    int clear_when_next = 0;  // emit a clear once this code has been assigned; 0 never
};

// Codes packed LSB-first, with the code size a decoder uses at every point.
class BitPacker {
public:
    void put(int code, int bits) {
        acc_ |= uint64_t(code) << n_;
        n_ += bits;
        while (n_ >= 8) {
            bytes.push_back(uint8_t(acc_));
            acc_ >>= 8;
            n_ -= 8;
        }
    }
    void flush() {
        if (n_ > 0) bytes.push_back(uint8_t(acc_));
        acc_ = 0;
        n_ = 0;
    }
    Bytes bytes;

private:
    uint64_t acc_ = 0;
    int n_ = 0;
};

class TestLzw {
public:
    explicit TestLzw(int m) : m_(m), clear_(1 << m), end_(clear_ + 1) { reset(); }

    Bytes encode(const std::vector<uint8_t> &pixels, const LzwPlan &plan) {
        if (plan.clear_first) emit(clear_);
        int cur = -1;
        for (uint8_t p : pixels) {
            if (cur < 0) {
                cur = p;
                continue;
            }
            auto it = dict_.find({cur, p});
            if (it != dict_.end()) {
                cur = it->second;
                continue;
            }
            emit(cur);
            if (enext_ < 4096) dict_[{cur, p}] = enext_++;
            cur = p;
            if (plan.clear_when_next && enext_ > plan.clear_when_next) {
                emit(clear_);
                dict_.clear();
                enext_ = clear_ + 2;
            }
        }
        if (cur >= 0) emit(cur);
        emit(end_);
        out_.flush();
        return out_.bytes;
    }
    // Raw codes, sized the way the decoder expects them.
    Bytes raw(const std::vector<int> &codes) {
        for (int c : codes) emit(c);
        out_.flush();
        return out_.bytes;
    }

private:
    void reset() {
        size_ = m_ + 1;
        dnext_ = clear_ + 2;
        first_ = true;
        enext_ = clear_ + 2;
    }
    // Writes a code and follows the decoder's table, which runs one code behind.
    void emit(int code) {
        out_.put(code, size_);
        if (code == clear_) {
            size_ = m_ + 1;
            dnext_ = clear_ + 2;
            first_ = true;
            return;
        }
        if (first_) {
            first_ = false;
            return;
        }
        if (dnext_ < 4096 && ++dnext_ >= (1 << size_) && size_ < 12) ++size_;
    }

    int m_, clear_, end_;
    int size_ = 0, dnext_ = 0, enext_ = 0;
    bool first_ = true;
    std::map<std::pair<int, int>, int> dict_;
    BitPacker out_;
};

// Splits a code stream into data sub-blocks of at most `block` bytes.
Bytes sub_blocks(const Bytes &data, size_t block = 255) {
    Bytes out;
    for (size_t i = 0; i < data.size(); i += block) {
        const size_t n = std::min(block, data.size() - i);
        out.push_back(uint8_t(n));
        out.insert(out.end(), data.begin() + long(i), data.begin() + long(i + n));
    }
    out.push_back(0);
    return out;
}

void put16(Bytes &b, int v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}

// A file header: signature, screen descriptor and an optional global table
// of 2^bits entries whose entry i is (i, 255 - i, i ^ 0x55).
Bytes gif_head(int global_bits, bool with_global = true, const char *sig = "GIF89a") {
    Bytes b(sig, sig + 6);
    put16(b, 8);
    put16(b, 8);
    b.push_back(uint8_t((with_global ? 0x80 : 0) | (global_bits - 1)));
    b.push_back(0);
    b.push_back(0);
    if (with_global)
        for (int i = 0; i < (1 << global_bits); ++i) {
            b.push_back(uint8_t(i));
            b.push_back(uint8_t(255 - i));
            b.push_back(uint8_t(i ^ 0x55));
        }
    return b;
}

void append_descriptor(Bytes &b, int w, int h, uint8_t flags) {
    b.push_back(0x2C);
    put16(b, 0);
    put16(b, 0);
    put16(b, w);
    put16(b, h);
    b.push_back(flags);
}

void append(Bytes &b, const Bytes &more) { b.insert(b.end(), more.begin(), more.end()); }

// A complete one-image file with the given code stream.
Bytes gif_file(int w, int h, int table_bits, int m, const Bytes &codes, uint8_t flags = 0) {
    Bytes b = gif_head(table_bits);
    append_descriptor(b, w, h, flags);
    b.push_back(uint8_t(m));
    append(b, sub_blocks(codes));
    b.push_back(0x3B);
    return b;
}

std::vector<uint8_t> pattern_pixels(size_t n, int levels, uint32_t seed) {
    std::vector<uint8_t> px(n);
    uint32_t s = seed;
    for (auto &p : px) {
        s = s * 1103515245u + 12345u;
        p = uint8_t((s >> 16) % uint32_t(levels));
    }
    return px;
}

class GifTest : public ::testing::Test {
protected:
    void SetUp() override { memfs::install(); }
    void TearDown() override { memfs::install_host(); }

    QimStatus read(const Bytes &file, testimg::Image *img, const char *opt = "") {
        memfs::put("t.gif", file);
        return testimg::read_image("t.gif", QIM_FT_GIF, opt, img);
    }
    // The first frame through the sequence reader, into img (made at the
    // size and depth the reader gives).
    QimStatus read_first_frame(const Bytes &file, testimg::Image *img) {
        memfs::put("f.gif", file);
        const int fd = qim_io_open("f.gif", QIM_MODE_READ);
        ImageHeader ih{};
        PaletteEntry pal[256]{};
        QimSequenceInfo seq{};
        QimStatus rc = qim_read_begin("f.gif", fd, QIM_FT_GIF, &ih, pal, &seq, "");
        if (rc == QIM_OK) {
            *img = testimg::make_image(ih.width, ih.height, ih.depth);
            rc = qim_read_frame(fd, QIM_FT_GIF, &ih, img->data.data(), nullptr);
            qim_read_end(fd, QIM_FT_GIF, &ih);
        }
        qim_io_close(fd);
        return rc;
    }
    // Pixel indexes from the top row down, left to right.
    static std::vector<uint8_t> indexes(const testimg::Image &img) {
        std::vector<uint8_t> v;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) v.push_back(uint8_t(img.pixel(x, y)));
        return v;
    }
    Bytes write(const testimg::Image &img, const char *opt, QimStatus expect = QIM_OK) {
        EXPECT_EQ(testimg::write_image("w.gif", QIM_FT_GIF, img, opt), expect) << opt;
        const Bytes *b = memfs::get("w.gif");
        return b ? *b : Bytes{};
    }
};

// ---- decoder ----------------------------------------------------------------

TEST_F(GifTest, DecodesStreamsOfOtherEncoders) {
    // Clear points the library's own writer never uses, a table that fills up
    // and stays full, and streams that start without a clear code.
    const struct {
        const char *name;
        LzwPlan plan;
    } plans[] = {
        {"table full, no clear", {true, 0}},
        {"clear once 4095 is assigned", {true, 4095}},
        {"clear at 3000", {true, 3000}},
        {"clear at 300", {true, 300}},
        {"no leading clear", {false, 0}},
        {"no leading clear, clear at 1000", {false, 1000}},
    };
    const struct { int w, h, levels, m; uint32_t seed; } pictures[] = {
        {160, 120, 256, 8, 1},  // many codes: the table fills
        {97, 61, 3, 2, 2},      // long strings from few colours
        {64, 64, 1, 2, 3},      // one colour: every code is the one about to be added
        {50, 40, 16, 4, 4},
        {13, 200, 2, 8, 5},     // 8 bits: strings longer than a row
    };
    for (const auto &pic : pictures)
        for (const auto &p : plans) {
            const auto px = pattern_pixels(size_t(pic.w) * pic.h, pic.levels, pic.seed);
            const int table_bits = pic.m == 2 ? (pic.levels > 2 ? 2 : 1) : pic.m;
            const Bytes codes = TestLzw(pic.m).encode(px, p.plan);
            testimg::Image img;
            ASSERT_EQ(read(gif_file(pic.w, pic.h, table_bits, pic.m, codes), &img), QIM_OK)
                << p.name << " " << pic.w;
            EXPECT_EQ(indexes(img), px) << p.name << " " << pic.w;
        }
}

TEST_F(GifTest, CodeSizeBeyondTableBitsAndEmptySubBlocks) {
    // Minimum code size 8 for a 2-colour table: pixel values are masked to the
    // table.  Empty sub-blocks inside the data are read past.
    // Both at 1 bit and at 8 bits (where the stream is decoded in one run).
    for (const int table_bits : {1, 8}) {
        const auto px = pattern_pixels(40 * 10, 2, 9);
        const Bytes codes = TestLzw(8).encode(px, {});
        Bytes data;
        for (size_t i = 0; i < codes.size(); i += 7) {
            const size_t n = std::min<size_t>(7, codes.size() - i);
            data.push_back(uint8_t(n));
            data.insert(data.end(), codes.begin() + long(i), codes.begin() + long(i + n));
            data.push_back(0);  // an empty sub-block after every one
        }
        Bytes f = gif_head(table_bits);
        append_descriptor(f, 40, 10, 0);
        f.push_back(8);
        append(f, data);
        f.push_back(0);
        f.push_back(0x3B);
        testimg::Image img;
        ASSERT_EQ(read(f, &img), QIM_OK);
        EXPECT_EQ(img.depth(), table_bits);
        EXPECT_EQ(indexes(img), px);
    }
}

TEST_F(GifTest, InterlacedRowsFollowThePasses) {
    // One pixel per row whose value is its position in the stream.
    for (int h : {1, 2, 3, 5, 8, 9, 10, 17}) {
        std::vector<int> order;
        const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
        for (int p = 0; p < 4; ++p)
            for (int y = start[p]; y < h; y += step[p]) order.push_back(y);
        std::vector<uint8_t> stream(static_cast<size_t>(h));
        for (int i = 0; i < h; ++i) stream[size_t(i)] = uint8_t(i);
        testimg::Image img;
        ASSERT_EQ(read(gif_file(1, h, 8, 8, TestLzw(8).encode(stream, {}), 0x40), &img), QIM_OK);
        for (int i = 0; i < h; ++i) EXPECT_EQ(img.pixel(0, order[size_t(i)]), uint32_t(i)) << h;
    }
}

TEST_F(GifTest, PixelsAfterTheLastRowAreDropped) {
    // The stream holds more pixels than the picture and no end code: decoding
    // stops once the rows are filled.
    const auto px = pattern_pixels(30, 16, 5);
    TestLzw enc(4);
    std::vector<int> codes = {16};
    for (uint8_t p : px) codes.push_back(p);
    const Bytes raw = enc.raw(codes);
    testimg::Image img;
    ASSERT_EQ(read(gif_file(4, 3, 4, 4, raw), &img), QIM_OK);
    EXPECT_EQ(indexes(img), std::vector<uint8_t>(px.begin(), px.begin() + 12));
}

TEST_F(GifTest, CorruptAndShortStreams) {
    // m = 2: clear 4, end 5, first string 6.
    const struct {
        const char *name;
        std::vector<int> codes;
        QimStatus rc;
    } cases[] = {
        {"code above next", {4, 1, 7}, 1103},
        {"string code right after a clear", {4, 6}, 1103},
        {"string code as the very first code", {6, 1, 5}, 1103},
        {"undefined after a second clear", {4, 1, 0, 6, 4, 7}, 1103},
        {"no end code", {4, 1, 0}, QIM_READ_FAILED},
        {"well formed", {4, 1, 0, 6, 5}, QIM_OK},
        {"repeated clears", {4, 4, 4, 1, 0, 5}, QIM_OK},
        {"end right after a clear", {4, 5}, QIM_OK},
    };
    for (const auto &c : cases) {
        const Bytes raw = TestLzw(2).raw(c.codes);
        const Bytes f = gif_file(4, 4, 2, 2, raw);
        testimg::Image img;
        EXPECT_EQ(read(f, &img), c.rc) << c.name;
        EXPECT_EQ(read(f, &img, "errok"), QIM_OK) << c.name;
    }
    // errok keeps what was decoded and leaves the rest of the buffer zero,
    // whatever it held before; interlaced or not.
    for (uint8_t flags : {0x00, 0x40}) {
        memfs::put("t.gif", gif_file(4, 5, 2, 2, TestLzw(2).raw({4, 1, 2, 3, 1, 2, 11}), flags));
        const int fd = qim_io_open("t.gif", QIM_MODE_READ);
        ImageHeader ih{};
        PaletteEntry pal[256];
        ASSERT_EQ(qim_read_header("t.gif", fd, QIM_FT_GIF, &ih, "ERROK"), QIM_OK);
        ASSERT_EQ(qim_read_palette(fd, QIM_FT_GIF, &ih, pal), QIM_OK);
        std::vector<uint8_t> data(4 * 5, 0xAA);
        ASSERT_EQ(qim_read_data(fd, QIM_FT_GIF, &ih, data.data()), QIM_OK);
        qim_io_close(fd);
        // The top row is the last in the buffer; pixel 4 starts the next row
        // in the stream: row 1, or row 4 (8, 4 in the passes) when interlaced.
        std::vector<uint8_t> expect(20, 0);
        expect[16] = 0x12, expect[17] = 0x31;
        expect[flags ? 0 : 12] = 0x20;
        EXPECT_EQ(data, expect) << int(flags);
    }
}

TEST_F(GifTest, DataCutAtEveryPoint) {
    const auto px = pattern_pixels(12 * 12, 16, 7);
    const Bytes codes = TestLzw(4).encode(px, {});
    ASSERT_LT(codes.size(), 255u);  // one sub-block: no cut leaves whole rows behind
    const Bytes full = gif_file(12, 12, 4, 4, codes);
    // Cut anywhere from the minimum code size byte on: a read failure, or Ok
    // with errok; never anything else.
    const size_t data_at = 6 + 7 + 48 + 10;
    for (size_t cut = data_at; cut + 2 < full.size(); ++cut) {
        const Bytes f(full.begin(), full.begin() + long(cut));
        testimg::Image img;
        const QimStatus rc = read(f, &img);
        EXPECT_EQ(rc, QIM_READ_FAILED) << cut;
        EXPECT_EQ(read(f, &img, "errok"), cut == data_at ? QIM_READ_FAILED : QIM_OK) << cut;
    }
}

TEST_F(GifTest, MinimumCodeSizesOtherReadersTake) {
    // 1 (two colours), 9, 10 and 11 read, with the table growing to 12-bit
    // codes and filling, as the peers that take them read them.
    // Two colours of a table of 256 too: an 8-bit picture, whose codes grow
    // at the same points.
    const struct { int m, table_bits; } sizes[] = {{1, 1}, {1, 8}, {9, 8}, {10, 8}, {11, 8}};
    for (const auto [m, table_bits] : sizes) {
        for (const LzwPlan plan : {LzwPlan{true, 0}, LzwPlan{false, 0}, LzwPlan{true, 3000}}) {
            const auto px = pattern_pixels(size_t(90) * 70, 1 << std::min(m, table_bits), uint32_t(m));
            const Bytes codes = TestLzw(m).encode(px, plan);
            testimg::Image img;
            ASSERT_EQ(read(gif_file(90, 70, table_bits, m, codes), &img), QIM_OK) << m << " " << table_bits;
            EXPECT_EQ(indexes(img), px) << m << " " << table_bits;
            // The frame reader takes the same sizes as the one-image read; its
            // frame is the 8 x 8 screen the image is clipped to.
            testimg::Image frame;
            ASSERT_EQ(read_first_frame(gif_file(90, 70, table_bits, m, codes), &frame), QIM_OK) << m;
            std::vector<uint8_t> on_screen;
            for (size_t y = 0; y < 8; ++y)
                for (size_t x = 0; x < 8; ++x) on_screen.push_back(px[y * 90 + x]);
            EXPECT_EQ(indexes(frame), on_screen) << m << " " << table_bits;
        }
    }
}

TEST_F(GifTest, MinimumCodeSizeOutOfRange) {
    for (int m : {0, 12, 13, 255}) {
        Bytes f = gif_head(2);
        append_descriptor(f, 2, 2, 0);
        f.push_back(uint8_t(m));
        append(f, sub_blocks(Bytes{0, 0, 0}));
        testimg::Image img;
        EXPECT_EQ(read(f, &img), 1102) << m;
    }
}

// ---- header and palette -----------------------------------------------------

TEST_F(GifTest, HeaderWalk) {
    const Bytes one_image = gif_file(3, 2, 2, 2, TestLzw(2).encode({0, 1, 2, 3, 0, 1}, {}));
    Bytes not_an_introducer = gif_head(2);
    not_an_introducer.push_back(0x00);
    Bytes bad_sig = one_image;
    bad_sig[4] = '8';
    Bytes zero_width = gif_head(2);
    append_descriptor(zero_width, 0, 5, 0);
    Bytes zero_height = gif_head(2);
    append_descriptor(zero_height, 5, 0, 0);
    Bytes huge = gif_head(8);
    append_descriptor(huge, 65535, 65535, 0);  // more than the largest buffer
    const struct {
        const char *name;
        Bytes file;
        const char *opt;
        QimStatus rc;
    } cases[] = {
        {"index 1 of one image", one_image, "index=1", 1101},
        {"index 2^31", one_image, "index=2147483648", 1101},
        {"negative index", one_image, "index=-1", 1101},
        {"index 0 explicitly", one_image, "Index=0", QIM_OK},
        {"unknown introducer", not_an_introducer, "", 1104},
        {"bad signature", bad_sig, "", QIM_BAD_MAGIC},
        {"zero width", zero_width, "", QIM_BAD_SIZE},
        {"zero height", zero_height, "", QIM_BAD_SIZE},
        {"unaddressable size", huge, "", QIM_BAD_SIZE},
    };
    for (const auto &c : cases) {
        memfs::put("t.gif", c.file);
        const int fd = qim_io_open("t.gif", QIM_MODE_READ);
        ImageHeader ih{};
        EXPECT_EQ(qim_read_header("t.gif", fd, QIM_FT_GIF, &ih, c.opt), c.rc) << c.name;
        qim_io_close(fd);
    }
}

TEST_F(GifTest, HeaderCutAtEveryByte) {
    // Signature, screen, global table, extension, descriptor, local table and
    // minimum code size: every cut is a read failure.
    Bytes f = gif_head(2);
    const Bytes ext = {0x21, 0xFE, 3, 'a', 'b', 'c', 0};
    append(f, ext);
    append_descriptor(f, 2, 2, 0x81);  // local table of 4 entries
    for (int i = 0; i < 12; ++i) f.push_back(uint8_t(i));
    const size_t header_end = f.size();
    f.push_back(2);
    for (size_t cut = 0; cut < header_end; ++cut) {
        memfs::put("t.gif", Bytes(f.begin(), f.begin() + long(cut)));
        const int fd = qim_io_open("t.gif", QIM_MODE_READ);
        ImageHeader ih{};
        EXPECT_EQ(qim_read_header("t.gif", fd, QIM_FT_GIF, &ih, ""), QIM_READ_FAILED) << cut;
        qim_io_close(fd);
    }
    testimg::Image img;
    EXPECT_EQ(read(f, &img), QIM_READ_FAILED);  // header good, data missing
    EXPECT_EQ(img.depth(), 4);
}

TEST_F(GifTest, ChoosesImageAndItsColourTable) {
    // Image 0 with a local table of 2 entries, an extension, image 1 without
    // a local table, image 2 with a local table of 32 entries.
    Bytes f = gif_head(2);
    append_descriptor(f, 2, 1, 0x80);
    for (int i = 0; i < 6; ++i) f.push_back(200);
    f.push_back(2);
    append(f, sub_blocks(TestLzw(2).encode({1, 0}, {})));
    append(f, Bytes{0x21, 0xF9, 4, 1, 0, 0, 3, 0});
    append_descriptor(f, 3, 1, 0x40);
    f.push_back(2);
    append(f, sub_blocks(TestLzw(2).encode({3, 2, 1}, {})));
    append_descriptor(f, 1, 2, 0x84);
    for (int i = 0; i < 96; ++i) f.push_back(uint8_t(i));
    f.push_back(5);
    append(f, sub_blocks(TestLzw(5).encode({31, 17}, {})));
    f.push_back(0x3B);

    testimg::Image img;
    ASSERT_EQ(read(f, &img, "index=0"), QIM_OK);
    EXPECT_EQ(img.depth(), 1);
    EXPECT_EQ(indexes(img), (std::vector<uint8_t>{1, 0}));
    EXPECT_EQ(img.pal[1].g, 200);

    ASSERT_EQ(read(f, &img, "index=1"), QIM_OK);  // the global table, not image 0's
    EXPECT_EQ(img.depth(), 4);
    EXPECT_EQ(indexes(img), (std::vector<uint8_t>{3, 2, 1}));
    EXPECT_EQ(img.pal[3].r, 3);
    EXPECT_EQ(img.pal[3].g, 252);
    EXPECT_EQ(img.pal[3].b, 3 ^ 0x55);
    for (int i = 4; i < 16; ++i) {
        EXPECT_EQ(img.pal[i].r, 128) << i;
        EXPECT_EQ(img.pal[i].g, 128) << i;
        EXPECT_EQ(img.pal[i].b, 128) << i;
    }

    ASSERT_EQ(read(f, &img, "index=2"), QIM_OK);
    EXPECT_EQ(img.depth(), 8);
    EXPECT_EQ(indexes(img), (std::vector<uint8_t>{31, 17}));
    EXPECT_EQ(img.pal[31].r, 93);
    EXPECT_EQ(img.pal[32].r, 128);

    EXPECT_EQ(read(f, &img, "index=3"), 1101);
}

TEST_F(GifTest, ChoosesImagesFarBeyondTheFirstBufferful) {
    // Images of noise (tens of KB of data each, so the walk to them crosses
    // many refills of the header's read buffer) with long comment extensions
    // between them; each index reads its own image, whatever the distance.
    const struct { int w, h; uint32_t seed; int comment_bytes; } images[] = {
        {200, 150, 3, 0}, {97, 301, 4, 70000}, {1, 1, 5, 254}, {256, 256, 6, 16384}, {13, 7, 7, 1},
    };
    Bytes f;
    std::vector<std::vector<uint8_t>> expect;
    for (const auto &c : images) {
        testimg::Image img = testimg::pattern_image(c.w, c.h, 8, c.seed);
        const Bytes b = write(img, "");
        ASSERT_GT(b.size(), 13u + 768 + 1);
        if (f.empty()) f.assign(b.begin(), b.begin() + 13 + 768);
        if (c.comment_bytes) {
            append(f, Bytes{0x21, 0xFE});
            append(f, sub_blocks(Bytes(size_t(c.comment_bytes), 0x2C)));
        }
        f.insert(f.end(), b.begin() + 13 + 768, b.end() - 1);
        expect.push_back(indexes(img));
    }
    f.push_back(0x3B);
    for (size_t i = 0; i < expect.size(); ++i) {
        const std::string opt = "index=" + std::to_string(i);
        testimg::Image back;
        ASSERT_EQ(read(f, &back, opt.c_str()), QIM_OK) << opt;
        EXPECT_EQ(back.width(), images[i].w) << opt;
        EXPECT_EQ(indexes(back), expect[i]) << opt;
    }
    testimg::Image none;
    EXPECT_EQ(read(f, &none, "index=5"), 1101);
    // Cut halfway: the walk to the last image ends with the file.
    const Bytes cut(f.begin(), f.begin() + long(f.size() / 2));
    EXPECT_EQ(read(cut, &none, "index=4"), QIM_READ_FAILED);
}

TEST_F(GifTest, NoColourTableReadsBlackAndWhite) {
    Bytes f = gif_head(1, false, "GIF87a");
    append_descriptor(f, 2, 1, 0);
    f.push_back(2);
    append(f, sub_blocks(TestLzw(2).encode({1, 0}, {})));
    f.push_back(0x3B);
    testimg::Image img;
    ASSERT_EQ(read(f, &img), QIM_OK);
    EXPECT_EQ(img.depth(), 1);
    EXPECT_EQ(img.pal[0].r + img.pal[0].g + img.pal[0].b, 0);
    EXPECT_EQ(img.pal[1].r & img.pal[1].g & img.pal[1].b, 255);
}

TEST_F(GifTest, HeaderNotFromTheReaderIsRefused) {
    memfs::put("t.gif", gif_file(2, 2, 2, 2, TestLzw(2).encode({0, 1, 2, 3}, {})));
    const int fd = qim_io_open("t.gif", QIM_MODE_READ);
    ImageHeader ih{};
    ASSERT_EQ(qim_read_header("t.gif", fd, QIM_FT_GIF, &ih, ""), QIM_OK);
    ImageHeader forged = ih;
    forged.depth = 1;  // a table of 4 entries is read at depth 4
    PaletteEntry pal[256];
    uint8_t data[8];
    EXPECT_EQ(qim_read_palette(fd, QIM_FT_GIF, &forged, pal), QIM_BAD_ARGUMENT);
    EXPECT_EQ(qim_read_data(fd, QIM_FT_GIF, &forged, data), QIM_BAD_ARGUMENT);
    std::memset(forged.priv, 0x7F, sizeof forged.priv);
    forged.depth = 8;
    EXPECT_EQ(qim_read_palette(fd, QIM_FT_GIF, &forged, pal), QIM_BAD_ARGUMENT);
    EXPECT_EQ(qim_read_data(fd, QIM_FT_GIF, &ih, data), QIM_OK);
    qim_io_close(fd);
}

// ---- writer -----------------------------------------------------------------

TEST_F(GifTest, WritesOneBitPictureByteForByte) {
    testimg::Image img = testimg::make_image(4, 1, 1);
    img.pal[0] = {1, 2, 3};
    img.pal[1] = {4, 5, 6};
    const Bytes b = write(img, "");
    // clear 4, then 0, 6 (the string 0 0), 0 and end 5, all in 3 bits.
    const Bytes expect = {'G', 'I', 'F', '8', '7', 'a', 4, 0, 1, 0, 0x80, 0, 0,
                          1, 2, 3, 4, 5, 6,
                          0x2C, 0, 0, 0, 0, 4, 0, 1, 0, 0,
                          2, 2, 0x84, 0x51, 0, 0x3B};
    EXPECT_EQ(b, expect);
}

TEST_F(GifTest, ScreenAndTransparencyOptions) {
    testimg::Image img = testimg::pattern_image(5, 3, 8);
    img.data[0] = 7;  // the bottom-left pixel
    const struct {
        const char *opt;
        const char *sig;
        int gce_colour;  // -1: no extension
        int xscreen, yscreen, background, xpos, ypos;
    } cases[] = {
        {"", "GIF87a", -1, 5, 3, 0, 0, 0},
        {"transcol=3", "GIF89a", 3, 5, 3, 0, 0, 0},
        {"transcol=EDGE", "GIF89a", 7, 5, 3, 0, 0, 0},
        {"transcol=258", "GIF89a", 2, 5, 3, 0, 0, 0},
        {"xscreen=640,yscreen=480 background=9\txpos=11,ypos=12", "GIF87a", -1, 640, 480, 9, 11, 12},
        {"XSCREEN=65537,ypos=-1", "GIF87a", -1, 1, 3, 0, 0, 65535},
    };
    for (const auto &c : cases) {
        const Bytes b = write(img, c.opt);
        ASSERT_GT(b.size(), 13u + 768 + 10);
        EXPECT_EQ(std::string(b.begin(), b.begin() + 6), c.sig) << c.opt;
        EXPECT_EQ(b[6] | b[7] << 8, c.xscreen) << c.opt;
        EXPECT_EQ(b[8] | b[9] << 8, c.yscreen) << c.opt;
        EXPECT_EQ(b[10], 0xF7) << c.opt;
        EXPECT_EQ(b[11], c.background) << c.opt;
        size_t at = 13 + 768;
        if (c.gce_colour >= 0) {
            const Bytes gce = {0x21, 0xF9, 4, 1, 0, 0, uint8_t(c.gce_colour), 0};
            EXPECT_EQ(Bytes(b.begin() + long(at), b.begin() + long(at + 8)), gce) << c.opt;
            at += 8;
        }
        EXPECT_EQ(b[at], 0x2C) << c.opt;
        EXPECT_EQ(b[at + 1] | b[at + 2] << 8, c.xpos) << c.opt;
        EXPECT_EQ(b[at + 3] | b[at + 4] << 8, c.ypos) << c.opt;
        EXPECT_EQ(b[at + 9], 7) << c.opt;  // depth - 1, no local table, not interlaced
        EXPECT_EQ(b[at + 10], 8) << c.opt;
    }
    // The edge colour of 1- and 4-bit pictures is the first pixel's value.
    testimg::Image one = testimg::make_image(9, 2, 1);
    one.data[0] = 0x80;
    EXPECT_EQ(write(one, "transcol=edge")[13 + 6 + 6], 1);
    testimg::Image four = testimg::make_image(9, 2, 4);
    four.data[0] = 0xA3;
    const Bytes b4 = write(four, "transcol=edge");
    EXPECT_EQ(b4[10], 0xB3);
    EXPECT_EQ(b4[13 + 48 + 6], 10);
}

TEST_F(GifTest, EncoderClearsWhenCode4094IsAssigned) {
    // Follow the written stream the way a decoder does and note the table
    // state at every clear code.
    testimg::Image img = testimg::pattern_image(300, 200, 8, 11);
    const Bytes b = write(img, "");
    size_t at = 13 + 768 + 10;
    ASSERT_EQ(b[at++], 8);
    Bytes codes;
    while (b[at] != 0) {
        codes.insert(codes.end(), b.begin() + long(at + 1), b.begin() + long(at + 1 + b[at]));
        EXPECT_TRUE(b[at] == 255 || b[at + 1 + b[at]] == 0) << "only the last block is short";
        at += 1 + b[at];
    }
    EXPECT_EQ(b[at + 1], 0x3B);
    EXPECT_EQ(at + 2, b.size());

    size_t bit = 0;
    int size = 9, next = 258, clears = 0;
    bool first = true;
    auto get = [&](int n) {
        int v = 0;
        for (int i = 0; i < n; ++i, ++bit) v |= ((codes[bit / 8] >> (bit % 8)) & 1) << i;
        return v;
    };
    for (;;) {
        ASSERT_LE(bit + size_t(size), codes.size() * 8);
        const int c = get(size);
        if (c == 257) break;
        if (c == 256) {
            if (clears++ > 0) {
                EXPECT_EQ(next, 4095);  // 4094 assigned, plus the pixel written before the clear
                EXPECT_EQ(size, 12);
            }
            size = 9, next = 258, first = true;
            continue;
        }
        ASSERT_LE(c, next);
        if (first) {
            first = false;
            continue;
        }
        if (++next >= (1 << size) && size < 12) ++size;
    }
    EXPECT_GT(clears, 2);
    testimg::Image back;
    ASSERT_EQ(read(b, &back), QIM_OK);
    EXPECT_EQ(testimg::compare_pixels(img, back), "");
}

// The writer's bytes for pictures that exercise the encoder's string lookup
// (long and short strings, many clears, every depth, both row orders) match
// these FNV-1a hashes; any change to the bytes written shows up here.  The
// pictures of up to 65536 pixels keep the hashes of the first encoder (one
// run, hashed lookup); the larger ones are written in pieces of rows, each
// beginning with an empty table, since the pieces were encoded side by side.
TEST_F(GifTest, WriterBytesUnchangedForAPictureTable) {
    enum Fill { Noise, Gradient, Solid, Stripes, Blocks };
    const struct {
        int w, h, depth;
        Fill fill;
        int levels;
        const char *opt;
        uint64_t hash;
    } cases[] = {
        {512, 512, 8, Noise, 256, "", 5742923808546187132ull},
        {512, 512, 8, Noise, 5, "", 64981543978693435ull},
        {300, 200, 8, Gradient, 0, "", 856360881699381283ull},
        {301, 203, 8, Gradient, 0, "ilace", 14117135346529169586ull},
        {640, 480, 8, Solid, 0, "", 13866597329566413952ull},
        {257, 129, 8, Stripes, 0, "", 17897782176369133535ull},
        {400, 300, 8, Blocks, 0, "transcol=edge", 18303576190458795809ull},
        {333, 211, 4, Noise, 16, "", 3896993346517078743ull},
        {333, 211, 4, Gradient, 0, "ilace", 1112143283676133595ull},
        {1000, 70, 4, Blocks, 0, "", 11062694301049449878ull},
        {777, 333, 1, Noise, 2, "", 8680587428215538112ull},
        {640, 480, 1, Stripes, 0, "ilace", 10150829800681317580ull},
        {1, 1, 8, Solid, 0, "", 16128189389022798883ull},
    };
    for (const auto &c : cases) {
        testimg::Image img = testimg::make_image(c.w, c.h, c.depth);
        const std::vector<uint8_t> noise = pattern_pixels(size_t(c.w) * size_t(c.h), c.levels ? c.levels : 2, 7);
        const uint32_t top = (1u << c.depth) - 1;
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) {
                uint32_t v = 0;
                switch (c.fill) {
                case Noise: v = noise[size_t(y) * size_t(c.w) + size_t(x)]; break;
                case Gradient: v = uint32_t(x + 2 * y) % (top + 1); break;
                case Solid: v = top / 3; break;
                case Stripes: v = uint32_t((x / 3 + y) % 7) % (top + 1); break;
                case Blocks: v = uint32_t((x / 16) * 7 + (y / 8) * 3) % (top + 1); break;
                }
                img.set_pixel(x, y, v);
            }
        const Bytes b = write(img, c.opt);
        uint64_t h = 1469598103934665603ull;
        for (uint8_t v : b) h = (h ^ v) * 1099511628211ull;
        EXPECT_EQ(h, c.hash) << c.w << "x" << c.h << "x" << c.depth << " fill " << c.fill << " " << c.opt
                             << " " << b.size() << " bytes";
    }
}

// The codes of a written one-image file's stream, read as a decoder reads
// them; for every clear code after the first, the decoder's next free code
// and the width the clear code was read with.
struct ClearSeen {
    int next, size;
};
std::vector<int> stream_codes(const Bytes &b, size_t at, std::vector<ClearSeen> *clears) {
    const int m = b[at++];
    Bytes data;
    while (at < b.size() && b[at] != 0) {
        data.insert(data.end(), b.begin() + long(at + 1), b.begin() + long(at + 1 + b[at]));
        at += 1 + b[at];
    }
    std::vector<int> codes;
    const int clear = 1 << m, end = clear + 1;
    size_t bit = 0;
    int size = m + 1, next = clear + 2;
    bool first = true;
    while (bit + size_t(size) <= data.size() * 8) {
        int c = 0;
        for (int i = 0; i < size; ++i, ++bit) c |= ((data[bit / 8] >> (bit % 8)) & 1) << i;
        codes.push_back(c);
        if (c == end) break;
        if (c == clear) {
            if (codes.size() > 1) clears->push_back({next, size});
            size = m + 1, next = clear + 2, first = true;
            continue;
        }
        if (first) {
            first = false;
            continue;
        }
        if (++next >= (1 << size) && size < 12) ++size;
    }
    return codes;
}

// An 8-bit picture whose pixels, in stream order, never repeat a pair of
// neighbours within 32 K pixels: the encoder writes one code a pixel, so a
// table holds 3838 pixels from one clear to the next.
testimg::Image literal_picture(int w, int h) {
    testimg::Image img = testimg::make_image(w, h, 8);
    uint8_t v = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const size_t n = size_t(y) * size_t(w) + size_t(x);
            v = uint8_t(v + 2 * ((n / 256) % 128) + 1);  // one step a block of 256: its pairs all differ
            img.set_pixel(x, y, v);
        }
    return img;
}

TEST_F(GifTest, LargePicturesAreTheSameFileForEveryThreadCount) {
    // A picture of more than 65536 pixels is written in pieces of rows of
    // at most 65536 pixels (at least a row), each beginning with an empty
    // table.  Rows of 34797 literal pixels end a piece when the reader's
    // next code is 512 (3838 x 9 + 255 pixels), so it reads the clear code
    // with 10 bits; rows of 34542 end a piece just after the table was
    // cleared, so no second clear code follows.
    const struct { const char *name; testimg::Image src; const char *opt; ClearSeen wanted; } cases[] = {
        {"8-bit", testimg::pattern_image(700, 500, 8, 3), "", {0, 0}},
        {"8-bit interlaced", testimg::pattern_image(640, 333, 8, 4), "ilace", {0, 0}},
        {"4-bit", testimg::pattern_image(901, 300, 4, 5), "", {0, 0}},
        {"1-bit", testimg::pattern_image(1200, 250, 1, 6), "", {0, 0}},
        {"piece ends as the reader grows", literal_picture(34797, 3), "", {512, 10}},
        {"piece ends on a cleared table", literal_picture(34542, 3), "", {0, 0}},
    };
    for (const auto &c : cases) {
        const std::string one_opt = std::string(c.opt) + " threads=1";
        const Bytes one = write(c.src, one_opt.c_str());
        testimg::Image back;
        ASSERT_EQ(read(one, &back), QIM_OK) << c.name;
        EXPECT_EQ(testimg::compare_pixels(c.src, back), "") << c.name;

        const size_t table = size_t(3) << c.src.ih.depth;
        std::vector<ClearSeen> clears;
        const std::vector<int> codes = stream_codes(one, 13 + table + 10, &clears);
        const int clear = c.src.ih.depth == 1 ? 4 : 1 << c.src.ih.depth;
        ASSERT_FALSE(codes.empty());
        EXPECT_EQ(codes.back(), clear + 1) << c.name;
        EXPECT_GE(clears.size(), 1u) << c.name;
        for (size_t i = 1; i < codes.size(); ++i)
            ASSERT_FALSE(codes[i - 1] == clear && codes[i] == clear) << c.name << ": two clears at code " << i;
        if (c.wanted.size) {
            bool seen = false;
            for (const ClearSeen &s : clears) seen |= s.next == c.wanted.next && s.size == c.wanted.size;
            EXPECT_TRUE(seen) << c.name;
        }

        for (const char *threads : {"", " threads=2", " threads=3", " threads=8", " threads=64"}) {
            const std::string opt = std::string(c.opt) + threads;
            EXPECT_TRUE(write(c.src, opt.c_str()) == one) << c.name << " '" << opt << "'";
        }
        // The same on a machine too busy to give the writer its threads.
        for (int n : {2, 3, 8, 64}) {
            qim::set_worker_override(n);
            const bool same = write(c.src, c.opt) == one;
            qim::set_worker_override(0);
            EXPECT_TRUE(same) << c.name << " on " << n << " threads";
        }
    }
}

TEST_F(GifTest, InterlacedWriteOrder) {
    // Written with "ilace" and read with the interlace flag cleared, the rows
    // come out in the order they were written.
    const struct { int h; std::vector<int> order; } cases[] = {
        {10, {0, 8, 4, 2, 6, 1, 3, 5, 7, 9}},
        {1, {0}},
        {3, {0, 2, 1}},
    };
    for (const auto &c : cases) {
        testimg::Image img = testimg::make_image(2, c.h, 8);
        for (int y = 0; y < c.h; ++y) img.set_pixel(0, y, uint32_t(y)), img.set_pixel(1, y, 100);
        Bytes b = write(img, "ilace");
        const size_t flags_at = 13 + 768 + 9;
        ASSERT_EQ(b[flags_at], 0x47);
        b[flags_at] = 0x07;
        testimg::Image back;
        ASSERT_EQ(read(b, &back), QIM_OK);
        for (int i = 0; i < c.h; ++i) EXPECT_EQ(back.pixel(0, i), uint32_t(c.order[size_t(i)])) << c.h;
    }
}

TEST_F(GifTest, RoundTrips) {
    const struct { int w, h, depth; } sizes[] = {
        {1, 1, 1}, {13, 7, 1}, {64, 33, 1}, {1, 1, 4}, {15, 9, 4}, {101, 77, 4},
        {1, 1, 8}, {17, 3, 8}, {257, 130, 8},
    };
    for (const auto &s : sizes)
        for (const char *opt : {"", "ilace"}) {
            const testimg::Image img = testimg::pattern_image(s.w, s.h, s.depth, uint32_t(s.w));
            write(img, opt);
            testimg::Image back;
            ASSERT_EQ(testimg::read_image("w.gif", QIM_FT_GIF, "", &back), QIM_OK) << s.w << opt;
            EXPECT_EQ(back.depth(), s.depth);
            EXPECT_EQ(testimg::compare_pixels(img, back), "") << s.w << "x" << s.h << " " << opt;
            for (int i = 0; i < (1 << s.depth); ++i) {
                EXPECT_EQ(back.pal[i].r, img.pal[i].r);
                EXPECT_EQ(back.pal[i].b, img.pal[i].b);
            }
        }
    // Long runs: strings up to thousands of pixels.
    testimg::Image flat = testimg::make_image(4000, 3, 8);
    write(flat, "");
    testimg::Image back;
    ASSERT_EQ(testimg::read_image("w.gif", QIM_FT_GIF, "", &back), QIM_OK);
    EXPECT_EQ(testimg::compare_pixels(flat, back), "");
}

TEST_F(GifTest, WriterRefusals) {
    const struct { int w, h, depth; QimStatus rc; } cases[] = {
        {4, 4, 24, QIM_NOT_SUPPORTED}, {4, 4, 2, QIM_NOT_SUPPORTED},
        {0, 4, 8, QIM_BAD_SIZE}, {4, -1, 8, QIM_BAD_SIZE},
        {65536, 1, 8, QIM_BAD_SIZE}, {1, 65536, 1, QIM_BAD_SIZE},
    };
    for (const auto &c : cases) {
        testimg::Image img;
        img.ih.width = c.w, img.ih.height = c.h, img.ih.depth = c.depth;
        img.data.assign(16, 0);
        memfs::put("w.gif", Bytes{});
        write(img, "", c.rc);
        EXPECT_TRUE(memfs::get("w.gif")->empty()) << c.w;
    }
    testimg::Image max = testimg::make_image(65535, 1, 1);
    write(max, "");
    testimg::Image back;
    EXPECT_EQ(testimg::read_image("w.gif", QIM_FT_GIF, "", &back), QIM_OK);
    EXPECT_EQ(back.width(), 65535);
}

TEST_F(GifTest, ShortWritesFail) {
    const testimg::Image img = testimg::pattern_image(200, 150, 8, 3);
    write(img, "transcol=1");
    const size_t full = memfs::get("w.gif")->size();
    for (size_t budget : {size_t(0), size_t(5), size_t(13), size_t(790), size_t(800), full / 2, full - 1}) {
        memfs::set_write_budget(budget);
        write(img, "transcol=1", QIM_WRITE_FAILED);
        memfs::set_write_budget(SIZE_MAX);
    }
    memfs::set_write_budget(full);
    write(img, "transcol=1");
    memfs::set_write_budget(SIZE_MAX);
}

}  // namespace

// ---- by bands ---------------------------------------------------------------

namespace {

// One conversion of "t.gif" into a Bitmap: its status, the side that failed,
// the rows the read lacked and the file written.
struct Converted {
    QimStatus rc = QIM_OK;
    int side = QIM_SIDE_NONE;
    int32_t missing_first = 0, missing_count = 0;
    Bytes file;
};

// The whole picture read, then written.
Converted convert_whole(const char *ropt) {
    Converted c;
    testimg::Image img;
    c.rc = testimg::read_image("t.gif", QIM_FT_GIF, ropt, &img);
    qim_missing_rows(&c.missing_first, &c.missing_count);
    if (c.rc != QIM_OK) {
        c.side = QIM_SIDE_READ;
        return c;
    }
    c.rc = testimg::write_image("whole.bmp", QIM_FT_BMP, img, "");
    if (c.rc != QIM_OK) c.side = QIM_SIDE_WRITE;
    c.file = *memfs::get("whole.bmp");
    return c;
}

// The same a band of rows at a time.
Converted convert_by_rows(const char *ropt) {
    Converted c;
    ImageHeader ih{};
    PaletteEntry pal[256]{};
    const int in = qim_io_open("t.gif", QIM_MODE_READ);
    EXPECT_EQ(qim_read_header("t.gif", in, QIM_FT_GIF, &ih, ropt), QIM_OK);
    EXPECT_EQ(qim_read_palette(in, QIM_FT_GIF, &ih, pal), QIM_OK);
    EXPECT_EQ(qim_can_convert_rows(QIM_FT_GIF, &ih, QIM_FT_BMP), QIM_OK);
    memfs::remove("rows.bmp");
    const int out = qim_io_create("rows.bmp", QIM_MODE_WRITE);
    c.rc = qim_convert_rows(in, QIM_FT_GIF, &ih, pal, "rows.bmp", out, QIM_FT_BMP, "", &c.side);
    qim_missing_rows(&c.missing_first, &c.missing_count);
    qim_io_close(out);
    qim_io_close(in);
    if (const Bytes *f = memfs::get("rows.bmp")) c.file = *f;
    return c;
}

// An 8-bit file of the test encoder's codes for `px`, in sub-blocks of `block` bytes.
Bytes coded_file(int w, int h, const std::vector<uint8_t> &px, size_t block) {
    Bytes b = gif_head(8);
    append_descriptor(b, w, h, 0);
    b.push_back(8);
    append(b, sub_blocks(TestLzw(8).encode(px, {}), block));
    b.push_back(0x3B);
    return b;
}

}  // namespace

TEST_F(GifTest, BandsGiveTheWholePicturesFile) {
    // The library's files: odd widths (rows with fill bytes), one row, more
    // rows than a band holds (a band is 128 KB) at every depth; one colour,
    // whose long strings cross rows and bands; a column taller than a band.
    struct Written { int width, height, depth; bool plain; };
    const Written written[] = {
        {1, 1, 8, false},    {13, 1, 8, false},   {1001, 600, 8, false}, {1001, 600, 8, true},
        {333, 900, 4, false}, {4001, 300, 1, false}, {1, 40000, 8, true},  {77, 5, 4, true},
    };
    std::vector<std::pair<std::string, Bytes>> files;
    for (const Written &w : written) {
        testimg::Image img = testimg::pattern_image(w.width, w.height, w.depth, uint32_t(w.width));
        if (w.plain) std::fill(img.data.begin(), img.data.end(), uint8_t(w.depth == 8 ? 0x21 : 0x33));
        files.emplace_back(std::to_string(w.width) + "x" + std::to_string(w.height) + "x" + std::to_string(w.depth),
                           write(img, ""));
    }
    // Another encoder's codes in sub-blocks of 1, 7 and 255 bytes.
    const auto px = pattern_pixels(301 * 250, 7, 3);
    for (const size_t block : {1, 7, 255})
        files.emplace_back("blocks of " + std::to_string(block), coded_file(301, 250, px, block));
    // The second image of a file, chosen with index=1 (its own table of 16).
    Bytes two = gif_head(8);
    append_descriptor(two, 3, 2, 0);
    two.push_back(8);
    append(two, sub_blocks(TestLzw(8).encode({1, 2, 3, 4, 5, 6}, {})));
    append_descriptor(two, 211, 700, 0x83);
    for (int i = 0; i < 48; ++i) two.push_back(uint8_t(i * 5));
    two.push_back(4);
    append(two, sub_blocks(TestLzw(4).encode(pattern_pixels(211 * 700, 16, 9), {})));
    two.push_back(0x3B);
    files.emplace_back("index=1", two);

    for (const auto &[name, file] : files) {
        SCOPED_TRACE(name);
        memfs::put("t.gif", file);
        const char *ropt = name == "index=1" ? "index=1" : "";
        const Converted whole = convert_whole(ropt);
        const Converted rows = convert_by_rows(ropt);
        ASSERT_EQ(whole.rc, QIM_OK);
        ASSERT_EQ(rows.rc, QIM_OK);
        EXPECT_EQ(rows.side, QIM_SIDE_NONE);
        EXPECT_TRUE(rows.file == whole.file) << rows.file.size() << " bytes against " << whole.file.size();
    }
}

TEST_F(GifTest, DamagedFilesFailByBandsAsTheyFailWhole) {
    const auto px = pattern_pixels(501 * 700, 200, 5);
    const Bytes full = coded_file(501, 700, px, 255);
    const size_t data_at = 6 + 7 + 768 + 10;
    // Cut in the minimum code size, the first sub-block, the first band, a
    // later band, the last row; a code out of place halfway; an end code
    // before the last row.
    struct Case { std::string name; Bytes file; };
    std::vector<Case> cases;
    for (const size_t at : {data_at, data_at + 100, size_t(4000), full.size() / 2, full.size() - 5})
        cases.push_back({"cut at " + std::to_string(at), Bytes(full.begin(), full.begin() + long(at))});
    Bytes bad = full;
    for (size_t i = full.size() / 2; i < full.size() / 2 + 40; ++i) bad[i] = 0xFF;  // codes beyond the table
    cases.push_back({"corrupt", bad});
    cases.push_back({"ends early", gif_file(40, 300, 2, 2, TestLzw(2).raw({4, 1, 2, 3, 1, 2, 5}))});
    for (const Case &c : cases)
        for (const char *ropt : {"", "errok"}) {
            SCOPED_TRACE(c.name + " '" + ropt + "'");
            memfs::put("t.gif", c.file);
            const Converted whole = convert_whole(ropt);
            const Converted rows = convert_by_rows(ropt);
            EXPECT_EQ(rows.rc, whole.rc) << qim_err(rows.rc) << " against " << qim_err(whole.rc);
            EXPECT_EQ(rows.side, whole.side);
            EXPECT_EQ(rows.missing_first, whole.missing_first);
            EXPECT_EQ(rows.missing_count, whole.missing_count);
            if (whole.rc == QIM_OK) {
                EXPECT_TRUE(rows.file == whole.file);
            }
            if (c.name.rfind("cut", 0) == 0 && !*ropt) {
                // A short read: the rows below the last whole one are missing.
                EXPECT_EQ(whole.rc, QIM_READ_FAILED);
                EXPECT_GT(whole.missing_count, 0);
                EXPECT_EQ(whole.missing_first + whole.missing_count, 700);
            }
        }
    // Cut inside a row: the whole picture keeps the rows above it, and the
    // row it ends in is zero, not half decoded.
    memfs::put("t.gif", Bytes(full.begin(), full.begin() + long(full.size() / 2)));
    testimg::Image img;
    ASSERT_EQ(testimg::read_image("t.gif", QIM_FT_GIF, "", &img), QIM_READ_FAILED);
    int32_t first = 0, count = 0;
    qim_missing_rows(&first, &count);
    ASSERT_GT(first, 0);
    for (int x = 0; x < 501; ++x) {
        EXPECT_EQ(img.pixel(x, first - 1), px[size_t(first - 1) * 501 + size_t(x)]) << x;
        EXPECT_EQ(img.pixel(x, first), 0u) << x;
    }
}

TEST_F(GifTest, InterlacedImagesAreReadWholeNotByBands) {
    const testimg::Image img = testimg::pattern_image(33, 20, 8, 4);
    for (const char *opt : {"ilace", ""}) {
        memfs::put("t.gif", write(img, opt));
        ImageHeader ih{};
        const int fd = qim_io_open("t.gif", QIM_MODE_READ);
        ASSERT_EQ(qim_read_header("t.gif", fd, QIM_FT_GIF, &ih, ""), QIM_OK);
        qim_io_close(fd);
        EXPECT_EQ(qim_can_convert_rows(QIM_FT_GIF, &ih, QIM_FT_BMP), *opt ? QIM_NOT_SUPPORTED : QIM_OK) << opt;
        // No format writes GIF by bands.
        EXPECT_EQ(qim_can_convert_rows(QIM_FT_BMP, &ih, QIM_FT_GIF), QIM_NOT_SUPPORTED);
    }
}
