// JPEG codec: colour and grey files, row order and BGR layout, quality and
// progression, libjpeg's errors as message slots, hostile and short files.
#include "images.h"
#include "internal.h"
#include "memfs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace {

using testimg::Image;

constexpr int kFt = QIM_FT_JPEG;

// A smooth picture (JPEG keeps it well) whose top is red and bottom blue, so
// that a flipped or channel-swapped read shows at once.
Image gradient_image(int w, int h) {
    Image img = testimg::make_image(w, h, 24);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Dividing by h - 1 makes the last row reach exactly 0. With h = 23, row 0 gives 255,
            // row 11 gives 255 - 127 = 128 and row 22 gives 0. A one-row picture divides by 1
            // instead of by zero.
            const uint32_t r = uint32_t(255 - 255 * y / (h > 1 ? h - 1 : 1));
            const uint32_t b = 255 - r;
            // Green varies only along x, from 0 at the left edge to 128 at the right, so it does
            // not disturb the vertical red to blue test.
            const uint32_t g = uint32_t(128 * x / (w > 1 ? w - 1 : 1));
            img.set_pixel(x, y, r << 16 | g << 8 | b);
        }
    return img;
}

// Peak signal-to-noise ratio in decibels, higher meaning closer. The loops take their bounds and
// channel count from a, so b must have the same size and depth. If every sample were off by 1, the
// result would be 10 * log10(65025), about 48.1.
double psnr(const Image &a, const Image &b) {
    double sum = 0;
    size_t n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const uint32_t p = a.pixel(x, y), q = b.pixel(x, y);
            // At depths other than 24 only the low byte of the pixel is compared.
            const int channels = a.depth() == 24 ? 3 : 1;
            for (int c = 0; c < channels; ++c) {
                const double d = double((p >> (8 * c)) & 0xFF) - double((q >> (8 * c)) & 0xFF);
                sum += d * d;
                ++n;
            }
        }
    // Equal pictures would divide by zero here, so they get a fixed 99, above the limits the tests
    // ask for.
    return sum == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 * double(n) / sum);
}

// Encodes raw interleaved samples with libjpeg itself, for files the codec
// cannot write (grey, CMYK).
std::vector<uint8_t> libjpeg_encode(int w, int h, int components, J_COLOR_SPACE space,
                                    const std::vector<uint8_t> &samples, J_COLOR_SPACE file_space = JCS_UNKNOWN) {
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char *out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = JDIMENSION(w);
    c.image_height = JDIMENSION(h);
    c.input_components = components;
    c.in_color_space = space;
    jpeg_set_defaults(&c);
    if (file_space != JCS_UNKNOWN) jpeg_set_colorspace(&c, file_space);
    jpeg_set_quality(&c, 90, TRUE);
    jpeg_start_compress(&c, TRUE);
    for (int y = 0; y < h; ++y) {
        JSAMPROW row = const_cast<uint8_t *>(samples.data()) + size_t(y) * size_t(w * components);
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    std::vector<uint8_t> bytes(out, out + size);
    jpeg_destroy_compress(&c);
    std::free(out);
    return bytes;
}

// Decodes a grey file with libjpeg's defaults, top row first.
std::vector<uint8_t> libjpeg_decode_grey(const std::vector<uint8_t> &file) {
    jpeg_decompress_struct d;
    jpeg_error_mgr err;
    d.err = jpeg_std_error(&err);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, file.data(), file.size());
    jpeg_read_header(&d, TRUE);
    jpeg_start_decompress(&d);
    // One byte per pixel is enough only for a single-component file. The output size is valid once
    // jpeg_start_decompress has run.
    std::vector<uint8_t> out(size_t(d.output_width) * d.output_height);
    while (d.output_scanline < d.output_height) {
        // jpeg_read_scanlines advances output_scanline, so the row address is worked out afresh
        // before each call.
        JSAMPROW row = out.data() + size_t(d.output_scanline) * d.output_width;
        jpeg_read_scanlines(&d, &row, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    return out;
}

// Saves img as out.jpg and returns a copy of its bytes, so a later save under the same name leaves
// earlier results alone. An absent file and an empty one both come back as an empty vector; the
// status in rc tells what happened.
std::vector<uint8_t> write_to_memory(const Image &img, const char *opt, QimStatus *rc) {
    *rc = testimg::write_image("out.jpg", kFt, img, opt);
    const std::vector<uint8_t> *bytes = memfs::get("out.jpg");
    return bytes ? *bytes : std::vector<uint8_t>{};
}

// Searches for the byte pair without walking the segments. Inside scan data a 0xFF is followed by
// a stuffed zero or a restart marker, so a frame marker cannot match there. Writing i + 1 < size()
// also keeps an empty file from wrapping the unsigned bound.
bool has_marker(const std::vector<uint8_t> &file, uint8_t marker) {
    for (size_t i = 0; i + 1 < file.size(); ++i)
        if (file[i] == 0xFF && file[i + 1] == marker) return true;
    return false;
}

class Jpeg : public ::testing::Test {
protected:
    void SetUp() override { memfs::install(); }
    void TearDown() override { memfs::install_host(); }
};

TEST_F(Jpeg, ColourRoundTripKeepsRowOrderAndChannels) {
    const Image img = gradient_image(37, 23);  // not a multiple of the block size
    QimStatus rc;
    // The write runs while the argument is evaluated, so rc is set by the time the next line
    // checks it.
    memfs::put("in.jpg", write_to_memory(img, "quality=95", &rc));
    ASSERT_EQ(rc, QIM_OK);
    Image back;
    ASSERT_EQ(testimg::read_image("in.jpg", kFt, "", &back), QIM_OK);
    EXPECT_EQ(back.width(), 37);
    EXPECT_EQ(back.height(), 23);
    EXPECT_EQ(back.depth(), 24);
    // 35 dB allows a mean squared error of about 20.6, or roughly 4.5 levels per sample.
    EXPECT_GT(psnr(img, back), 35.0);
    // In the source, column 18 is pure red over blue at row 0 (r = 255, b = 0) and the reverse at
    // row 22. The limits leave 25 levels for compression loss, while a flip or a red and blue swap
    // would miss them by far.
    const uint32_t top = back.pixel(18, 0), bottom = back.pixel(18, 22);
    EXPECT_GT(top >> 16, 230u) << std::hex << top;          // red at the top
    EXPECT_LT(top & 0xFF, 25u) << std::hex << top;
    EXPECT_GT(bottom & 0xFF, 230u) << std::hex << bottom;   // blue at the bottom
    EXPECT_LT(bottom >> 16, 25u) << std::hex << bottom;
}

TEST_F(Jpeg, QualityAndProgressionOptions) {
    const Image img = gradient_image(64, 48);
    QimStatus rc;
    const std::vector<uint8_t> q75 = write_to_memory(img, "quality=75", &rc);
    ASSERT_EQ(rc, QIM_OK);
    // Comparing whole files works because the same pixels and settings encode to the same bytes.
    EXPECT_EQ(write_to_memory(img, "", &rc), q75) << "default quality is 75";
    const std::vector<uint8_t> q0 = write_to_memory(img, "quality=0", &rc);
    EXPECT_EQ(rc, QIM_OK);
    // The upper-case key checks that option names ignore case.
    const std::vector<uint8_t> q100 = write_to_memory(img, "QUALITY=100", &rc);
    EXPECT_EQ(rc, QIM_OK);
    // Growing sizes show that the number really reaches the encoder and is not merely accepted.
    EXPECT_LT(q0.size(), q75.size());
    EXPECT_LT(q75.size(), q100.size());
    EXPECT_TRUE(has_marker(q75, 0xC0));  // baseline frame
    EXPECT_FALSE(has_marker(q75, 0xC2));

    const std::vector<uint8_t> prog = write_to_memory(img, "prog,quality=90", &rc);
    ASSERT_EQ(rc, QIM_OK);
    EXPECT_TRUE(has_marker(prog, 0xC2));  // progressive frame
    memfs::put("prog.jpg", prog);
    Image back;
    ASSERT_EQ(testimg::read_image("prog.jpg", kFt, "", &back), QIM_OK);
    EXPECT_GT(psnr(img, back), 30.0);
}

TEST_F(Jpeg, RefusedWritesLeaveTheFileEmpty) {
    // In the third case an unknown word comes first, and the bad quality after it must still be
    // found. The depth cases pass no option, so depth alone causes the refusal.
    const struct { int depth; const char *opt; QimStatus rc; } cases[] = {
        {24, "quality=101", 1900}, {24, "quality=-1", 1900}, {24, "x,quality=1000", 1900},
        {1, "", QIM_NOT_SUPPORTED}, {4, "", QIM_NOT_SUPPORTED}, {8, "", QIM_NOT_SUPPORTED},
    };
    for (const auto &c : cases) {
        const Image img = testimg::pattern_image(8, 8, c.depth);
        QimStatus rc;
        EXPECT_TRUE(write_to_memory(img, c.opt, &rc).empty()) << c.opt;
        EXPECT_EQ(rc, c.rc) << c.depth << " " << c.opt;
    }
    EXPECT_STREQ(qim_err(1900), "quality is not in 0..100");

    // Depths no format knows are as unsupported as 1, 4 and 8.
    for (int depth : {0, 2, 16, 32, -24}) {
        Image img = testimg::make_image(8, 8, 24);
        // Only the header's claim changes. The pixel memory is still that of an 8 by 8 picture at
        // 24 bits.
        img.ih.depth = depth;
        QimStatus rc;
        EXPECT_TRUE(write_to_memory(img, "", &rc).empty()) << depth;
        EXPECT_EQ(rc, QIM_NOT_SUPPORTED) << depth;
    }

    // A frame header holds at most 65500 pixels a side.
    const Image wide = testimg::make_image(65501, 1, 24);
    QimStatus rc;
    // 65501 is one pixel past the limit, and a single row keeps the test picture small.
    EXPECT_TRUE(write_to_memory(wide, "", &rc).empty());
    EXPECT_EQ(rc, QIM_BAD_SIZE);
}

TEST_F(Jpeg, GreyFileReadsAsEightBitsWithRamp) {
    const int w = 19, h = 11;
    std::vector<uint8_t> samples(size_t(w * h));
    // The cast wraps modulo 256: sample 37 is 259, stored as 3. As 7 is odd, the 209 samples all
    // differ, so a misplaced pixel is easy to see.
    for (int i = 0; i < w * h; ++i) samples[size_t(i)] = uint8_t(i * 7);
    const std::vector<uint8_t> file = libjpeg_encode(w, h, 1, JCS_GRAYSCALE, samples);
    memfs::put("g.jpg", file);
    Image img;
    ASSERT_EQ(testimg::read_image("g.jpg", kFt, "", &img), QIM_OK);
    EXPECT_EQ(img.depth(), 8);
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(img.pal[i].r, i);
        EXPECT_EQ(img.pal[i].g, i);
        EXPECT_EQ(img.pal[i].b, i);
    }
    // JPEG is lossy, so the reference is libjpeg's own decoding of the same file and not the
    // samples. Exact equality therefore needs the codec to decode as libjpeg's defaults do.
    const std::vector<uint8_t> ref = libjpeg_decode_grey(file);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            ASSERT_EQ(img.pixel(x, y), ref[size_t(y * w + x)]) << x << "," << y;
}

TEST_F(Jpeg, CmykAndYcckFilesAreInvertedInksTakenAway) {
    // Blocks of one colour each, stored as Adobe's programs store them (the
    // ink inverted): red = 255 - C - K and so on, at least 0.
    const struct { uint8_t c, m, y, k; uint32_t rgb; } blocks[] = {
        {255, 255, 255, 255, 0xFFFFFF},  // no ink: white
        {0, 255, 255, 255, 0x00FFFF},    // full cyan
        {255, 255, 255, 128, 0x808080},  // half black
        {100, 200, 255, 200, 0x2D91C8},  // 100 + 200 - 255 = 45, 145, 200
        {0, 0, 0, 0, 0x000000},          // every ink: no less than black
    };
    const int n = int(std::size(blocks)), w = 16 * n, h = 16;
    std::vector<uint8_t> samples;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const auto &b = blocks[x / 16];
            samples.insert(samples.end(), {b.c, b.m, b.y, b.k});
        }
    for (const J_COLOR_SPACE space : {JCS_CMYK, JCS_YCCK}) {
        SCOPED_TRACE(space == JCS_CMYK ? "CMYK" : "YCCK");
        memfs::put("c.jpg", libjpeg_encode(w, h, 4, JCS_CMYK, samples, space));
        Image img;
        ASSERT_EQ(testimg::read_image("c.jpg", kFt, "", &img), QIM_OK);
        EXPECT_EQ(img.depth(), 24);
        for (int i = 0; i < n; ++i)
            for (int c = 0; c < 3; ++c) {
                const int got = int(img.pixel(16 * i + 7, 8) >> (8 * c) & 0xFF), want = int(blocks[i].rgb >> (8 * c) & 0xFF);
                EXPECT_NEAR(got, want, 2) << "block " << i << " channel " << c;
            }
    }
}

TEST_F(Jpeg, OtherComponentCountsStayNotSupported) {
    // Two components of no colour space libjpeg knows: refused as before.
    const std::vector<uint8_t> two(8 * 8 * 2, 0x40);
    memfs::put("two.jpg", libjpeg_encode(8, 8, 2, JCS_UNKNOWN, two));
    Image img;
    EXPECT_EQ(testimg::read_image("two.jpg", kFt, "", &img), QIM_NOT_SUPPORTED);
}

TEST_F(Jpeg, LibjpegErrorsBecomeMessageTexts) {
    // A null text means that only the code range and a non-empty message are checked, for a case
    // whose wording is left open.
    const struct { std::vector<uint8_t> bytes; const char *text; } cases[] = {
        {{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, "Not a JPEG file: starts with 0x89 0x50"},
        {{}, "Empty input file"},
        {{0xFF, 0xD8}, nullptr},  // ends before any frame
    };
    for (const auto &c : cases) {
        memfs::put("x.jpg", c.bytes);
        Image img;
        const QimStatus rc = testimg::read_image("x.jpg", kFt, "", &img);
        // The status is itself the slot number, 1910 to 1929, and qim_err turns it back into the
        // stored text.
        EXPECT_GE(rc, 1910);
        EXPECT_LE(rc, 1929);
        if (c.text) EXPECT_STREQ(qim_err(rc), c.text);
        else EXPECT_STRNE(qim_err(rc), "");
    }
}

// The slots are process-wide, so their history is checked in a fresh copy of
// this program (a death test re-executes it).
TEST_F(Jpeg, TwentyOneFailuresReuseTheOldestSlot) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto run = [] {
        memfs::install();
        // Results are gathered in a flag because the child process can report to its parent only
        // through the exit code.
        bool ok = true;
        for (QimStatus code = 1910; code <= 1929; ++code)
            if (std::strcmp(qim_err(code), "") != 0) ok = false;  // never filled: empty
        std::vector<QimStatus> codes;
        for (int i = 0; i < 21; ++i) {
            // The first byte counts from 0 to 20, which gives each failure its own message and
            // makes it traceable to its slot.
            memfs::put("x.jpg", std::vector<uint8_t>{uint8_t(i), 0x11});
            Image img;
            codes.push_back(testimg::read_image("x.jpg", kFt, "", &img));
        }
        // The first 20 failures take 1910 to 1929 in order, and the 21st wraps round to 1910.
        for (int i = 0; i < 20; ++i)
            if (codes[size_t(i)] != 1910 + i) ok = false;
        if (codes[20] != 1910) ok = false;
        // The last file began with 20, which is 0x14, so slot 1910 must now hold that text. Slot
        // 1911 must still hold the second failure's, so one reuse replaces one message only.
        if (std::strcmp(qim_err(1910), "Not a JPEG file: starts with 0x14 0x11") != 0) ok = false;
        if (std::strcmp(qim_err(1911), "Not a JPEG file: starts with 0x01 0x11") != 0) ok = false;
        std::exit(ok ? 0 : 1);
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
}

TEST_F(Jpeg, TruncatedFilesEndCleanly) {
    const Image img = testimg::pattern_image(64, 64, 24);  // noise: most of the file is scan data
    QimStatus rc;
    const std::vector<uint8_t> full = write_to_memory(img, "quality=90", &rc);
    ASSERT_EQ(rc, QIM_OK);
    memfs::put("full.jpg", full);
    Image whole;
    ASSERT_EQ(testimg::read_image("full.jpg", kFt, "", &whole), QIM_OK);

    // Cut inside the headers: an error with a message.
    for (size_t cut : {size_t(3), size_t(20), size_t(100)}) {
        memfs::put("cut.jpg", std::vector<uint8_t>(full.begin(), full.begin() + long(cut)));
        Image part;
        const QimStatus got = testimg::read_image("cut.jpg", kFt, "", &part);
        EXPECT_GE(got, 1910) << cut;
        EXPECT_LE(got, 1929) << cut;
    }
    // Cut inside the scan: a read failure; the rows decoded before the cut
    // are those of the whole file, the rows from the iMCU row the file ended
    // in are missing and zero.
    memfs::put("cut.jpg", std::vector<uint8_t>(full.begin(), full.end() - long(full.size() / 3)));
    Image part;
    ASSERT_EQ(testimg::read_image("cut.jpg", kFt, "", &part), QIM_READ_FAILED);
    int32_t first = -1, count = -1;
    ASSERT_EQ(qim_missing_rows(&first, &count), QIM_OK);
    EXPECT_GT(first, 8);
    EXPECT_LT(first, 64);
    EXPECT_EQ(first % 16, 15);  // the picture's colour is subsampled: iMCU rows of 16, less one
    EXPECT_EQ(first + count, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) ASSERT_EQ(part.pixel(x, y), y < first ? whole.pixel(x, y) : 0u) << x << "," << y;
    // Only the end-of-image marker gone: every row is there.
    memfs::put("noend.jpg", std::vector<uint8_t>(full.begin(), full.end() - 2));
    ASSERT_EQ(testimg::read_image("noend.jpg", kFt, "", &part), QIM_OK);
    EXPECT_EQ(part.data, whole.data);
    // A progressive file cut in a later scan lacks the rows that scan did not reach.
    const std::vector<uint8_t> prog = write_to_memory(img, "quality=90,prog", &rc);
    ASSERT_EQ(rc, QIM_OK);
    memfs::put("prog.jpg", std::vector<uint8_t>(prog.begin(), prog.end() - long(prog.size() / 4)));
    ASSERT_EQ(testimg::read_image("prog.jpg", kFt, "", &part), QIM_READ_FAILED);
    ASSERT_EQ(qim_missing_rows(&first, &count), QIM_OK);
    EXPECT_GT(count, 0);
    EXPECT_EQ(first + count, 64);
}

TEST_F(Jpeg, SizeThatCannotBeAddressedIsBadSize) {
    const Image img = gradient_image(16, 16);
    QimStatus rc;
    std::vector<uint8_t> file = write_to_memory(img, "", &rc);
    ASSERT_EQ(rc, QIM_OK);
    // 0 can stand for not found because a JPEG file starts with 0xFF 0xD8, so no frame header sits
    // there. The assertion stops the test before any byte is patched at a wrong place.
    size_t sof = 0;
    for (size_t i = 0; i + 1 < file.size(); ++i)
        if (file[i] == 0xFF && file[i + 1] == 0xC0) { sof = i; break; }
    ASSERT_NE(sof, 0u);
    // frame header: marker, length (2), precision (1), height (2), width (2)
    file[sof + 5] = 0xFF, file[sof + 6] = 0xDC;  // 65500
    file[sof + 7] = 0xFF, file[sof + 8] = 0xDC;
    memfs::put("big.jpg", file);
    Image big;
    // Each side alone is within the limit, so it is the product that must be refused: 65500 *
    // 65500 * 3 is 12,870,750,000 bytes.
    EXPECT_EQ(testimg::read_image("big.jpg", kFt, "", &big), QIM_BAD_SIZE);
}

TEST_F(Jpeg, ReadDataRefusesAFileThatNoLongerMatchesItsHeader) {
    QimStatus rc;
    memfs::put("a.jpg", write_to_memory(gradient_image(16, 16), "", &rc));
    const std::vector<uint8_t> other = write_to_memory(gradient_image(32, 16), "", &rc);
    const int fd = qim_io_open("a.jpg", QIM_MODE_READ);
    ImageHeader ih{};
    ASSERT_EQ(qim_read_header("a.jpg", fd, kFt, &ih, ""), QIM_OK);
    memfs::put("a.jpg", other);  // the file changes under the open handle
    // The buffer fits the 16 by 16 header read earlier, and the rows of the 32 wide file would
    // overrun it. The 0xAA filling reveals any byte written before the refusal.
    std::vector<uint8_t> data(testimg::stride_of(16, 24) * 16, 0xAA);
    EXPECT_EQ(qim_read_data(fd, kFt, &ih, data.data()), QIM_BAD_SIZE);
    EXPECT_EQ(data, std::vector<uint8_t>(data.size(), 0xAA)) << "no row written";
    ih.depth = 8;  // a header that claims grey for a colour file
    EXPECT_EQ(qim_read_data(fd, kFt, &ih, data.data()), QIM_BAD_SIZE);
    qim_io_close(fd);
}

TEST_F(Jpeg, ShortWritesAreWriteFailed) {
    const Image img = testimg::pattern_image(96, 96, 24);
    QimStatus rc;
    const size_t full = write_to_memory(img, "quality=95", &rc).size();
    ASSERT_EQ(rc, QIM_OK);
    ASSERT_GT(full, 4096u);  // the buffer is flushed at least once before the end
    // Budget 0 fails the first write, and 4095 and 4096 lie on either side of one full buffer.
    // full - 1 lacks only the last byte, so the failure first shows in the final flush and must
    // still reach the status.
    for (size_t budget : {size_t(0), size_t(10), size_t(4095), size_t(4096), full - 1}) {
        memfs::set_write_budget(budget);
        write_to_memory(img, "quality=95", &rc);
        EXPECT_EQ(rc, QIM_WRITE_FAILED) << budget;
        // The limit is lifted on every pass so that it cannot leak into later writes or tests.
        memfs::set_write_budget(SIZE_MAX);
    }
}

}  // namespace
