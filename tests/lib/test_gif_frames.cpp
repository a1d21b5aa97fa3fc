// GIF frames as a viewer shows them (qim_read_begin / qim_read_frame /
// qim_read_end): images composed onto the screen by place, disposal and
// transparent index, clipped, interlaced, with local colour tables; delays
// and the loop count; files cut short or corrupt; misuse of the calls; and
// a file read in one pass whatever its number of images.
#include "images.h"
#include "memfs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t kGlobal[4][3] = {{0, 0, 0}, {200, 10, 10}, {10, 200, 10}, {10, 10, 200}};

// One image of a file being built: its place, its pixels (top row first)
// and what its graphic control extension says.
struct Img {
    int left, top, w, h;
    std::vector<int> px;
    int disposal = 1;
    int transparent = -1;
    int delay = 0;
    bool ilace = false;
    bool local = false;  // a local table of 16 colours of its own (local_colour)
    bool control = true;
};

uint8_t local_colour(int i, int c) { return uint8_t(17 * i + 50 * c + 3); }

// The image descriptor and data of one image, as the library's one-image
// writer encodes them, with a local colour table spliced in when asked.
Bytes image_block(const Img &m) {
    testimg::Image pic = testimg::make_image(m.w, m.h, 4);
    for (int y = 0; y < m.h; ++y)
        for (int x = 0; x < m.w; ++x) pic.set_pixel(x, y, uint32_t(m.px[size_t(y * m.w + x)]));
    const std::string opt = "xpos=" + std::to_string(m.left) + ",ypos=" + std::to_string(m.top) +
                            (m.ilace ? ",ilace" : "");
    EXPECT_EQ(testimg::write_image("one.gif", QIM_FT_GIF, pic, opt.c_str()), QIM_OK);
    const Bytes &f = *memfs::get("one.gif");
    const size_t start = 13 + 3 * 16;  // signature, screen, a global table of 16
    Bytes b(f.begin() + long(start), f.end() - 1);  // up to the trailer
    if (m.local) {
        b[9] |= 0x80;  // flags: a local table of 2^(3 + 1) entries
        Bytes table;
        for (int i = 0; i < 16; ++i)
            for (int c = 0; c < 3; ++c) table.push_back(local_colour(i, c));
        b.insert(b.begin() + 10, table.begin(), table.end());
    }
    return b;
}

Bytes build(int sw, int sh, int loop, const std::vector<Img> &images, int background = 0) {
    Bytes f = {'G', 'I', 'F', '8', '9', 'a', uint8_t(sw), uint8_t(sw >> 8), uint8_t(sh), uint8_t(sh >> 8),
               0x81, uint8_t(background), 0};
    for (const auto &c : kGlobal) f.insert(f.end(), c, c + 3);
    if (loop >= 0) {
        const char *app = "\x21\xFF\x0BNETSCAPE2.0\x03\x01";
        f.insert(f.end(), app, app + 16);
        f.insert(f.end(), {uint8_t(loop), uint8_t(loop >> 8), 0});
    }
    for (const Img &m : images) {
        if (m.control) {
            const uint8_t packed = uint8_t(m.disposal << 2 | (m.transparent >= 0 ? 1 : 0));
            f.insert(f.end(), {0x21, 0xF9, 4, packed, uint8_t(m.delay), uint8_t(m.delay >> 8),
                               uint8_t(m.transparent >= 0 ? m.transparent : 0), 0});
        }
        const Bytes b = image_block(m);
        f.insert(f.end(), b.begin(), b.end());
    }
    f.push_back(0x3B);
    return f;
}

std::vector<int> fill(int w, int h, int v) { return std::vector<int>(size_t(w * h), v); }

// A frame's indexes as rows of digits, top row first, joined by '/'.
std::string rows_of(const testimg::Image &f) {
    std::string s;
    for (int y = 0; y < f.height(); ++y) {
        if (y) s += '/';
        for (int x = 0; x < f.width(); ++x) s += char('0' + f.pixel(x, y));
    }
    return s;
}

struct Read {
    QimStatus begin = -1;
    ImageHeader ih{};
    PaletteEntry pal[256]{};
    QimSequenceInfo seq{-7, -7};
    std::vector<testimg::Image> frames;
    std::vector<QimFrameInfo> info;
    std::vector<QimStatus> status;  // of each qim_read_frame, the last one past the frames
};

// Reads every frame, and one call more.
Read read_all(const Bytes &file, const char *opt = "") {
    memfs::put("a.gif", file);
    Read r;
    const int fd = qim_io_open("a.gif", QIM_MODE_READ);
    r.begin = qim_read_begin("a.gif", fd, QIM_FT_GIF, &r.ih, r.pal, &r.seq, opt);
    if (r.begin == QIM_OK) {
        for (int k = 0; k <= r.seq.n_frames; ++k) {
            testimg::Image f = testimg::make_image(r.ih.width, r.ih.height, r.ih.depth);
            std::memcpy(f.pal, r.pal, sizeof f.pal);
            QimFrameInfo info{};
            const QimStatus rc = qim_read_frame(fd, QIM_FT_GIF, &r.ih, f.data.data(), &info);
            r.status.push_back(rc);
            if (k < r.seq.n_frames) {
                r.frames.push_back(f);
                r.info.push_back(info);
            }
        }
        EXPECT_EQ(qim_read_end(fd, QIM_FT_GIF, &r.ih), QIM_OK);
    }
    qim_io_close(fd);
    return r;
}

class GifFrames : public ::testing::Test {
protected:
    void SetUp() override { memfs::install(); }
    void TearDown() override {
        EXPECT_EQ(memfs::open_handles(), 0);
        memfs::install_host();
    }
};

TEST_F(GifFrames, ImagesComposeByPlaceDisposalAndTransparency) {
    struct Case {
        const char *name;
        int sw, sh;
        std::vector<Img> images;
        std::vector<std::string> frames;
    };
    const Case cases[] = {
        {"kept, a transparent pixel shows the frame before",
         4, 2,
         {{0, 0, 4, 2, fill(4, 2, 1)}, {1, 0, 2, 1, {2, 3}, 1, 3}},
         {"1111/1111", "1211/1111"}},
        {"background: the image's rectangle is cleared to the background colour",
         4, 2,
         {{1, 0, 3, 2, fill(3, 2, 1), 2}, {0, 1, 1, 1, {2}}},
         {"0111/0111", "0000/2000"}},
        {"previous: the screen comes back as it was before the image",
         4, 2,
         {{0, 0, 4, 2, fill(4, 2, 1)}, {0, 0, 2, 2, fill(2, 2, 2), 3}, {3, 1, 1, 1, {3}}},
         {"1111/1111", "2211/2211", "1111/1113"}},
        {"previous on the first image: the background",
         3, 1,
         {{0, 0, 2, 1, {1, 2}, 3}, {2, 0, 1, 1, {3}}},
         {"120", "003"}},
        {"not said (0) and values above 3 keep the image",
         3, 1,
         {{0, 0, 1, 1, {1}, 0}, {1, 0, 1, 1, {2}, 5}, {2, 0, 1, 1, {3}}},
         {"100", "120", "123"}},
        {"images larger than the screen, or beyond it, are clipped",
         3, 2,
         {{1, 1, 4, 3, fill(4, 3, 2)}, {5, 5, 2, 2, fill(2, 2, 3)}, {0, 0, 1, 1, {1}}},
         {"000/022", "000/022", "100/022"}},
        {"the background index of the screen",
         2, 1,
         {{0, 0, 1, 1, {1}, 2}, {0, 0, 1, 1, {3}, 1, 3}},
         {"13", "33"}},
    };
    for (const Case &c : cases) {
        const int background = std::string(c.name) == "the background index of the screen" ? 3 : 0;
        const Read r = read_all(build(c.sw, c.sh, -1, c.images, background));
        ASSERT_EQ(r.begin, QIM_OK) << c.name;
        EXPECT_EQ(r.ih.width, c.sw) << c.name;
        EXPECT_EQ(r.ih.height, c.sh) << c.name;
        EXPECT_EQ(r.ih.depth, 4) << c.name;  // the global table's 4 entries
        ASSERT_EQ(r.seq.n_frames, int(c.frames.size())) << c.name;
        for (size_t k = 0; k < c.frames.size(); ++k) {
            EXPECT_EQ(r.status[k], QIM_OK) << c.name << " frame " << k;
            EXPECT_EQ(rows_of(r.frames[k]), c.frames[k]) << c.name << " frame " << k;
        }
        EXPECT_EQ(r.status.back(), 1101) << c.name;  // no frame after the last
    }
}

TEST_F(GifFrames, DelaysLoopAndWhatEachImageSays) {
    std::vector<Img> images = {{0, 0, 2, 2, fill(2, 2, 1)}, {1, 1, 1, 1, {2}}, {0, 1, 2, 1, {3, 1}}};
    images[0].delay = 7, images[0].disposal = 2;
    images[1].delay = 0, images[1].transparent = 0;
    images[2].control = false;  // no graphic control extension: no delay, nothing said
    for (int loop : {-1, 0, 3, 65535}) {
        const Read r = read_all(build(2, 2, loop, images));
        ASSERT_EQ(r.begin, QIM_OK);
        EXPECT_EQ(r.seq.loop, loop);
        ASSERT_EQ(r.info.size(), 3u);
        EXPECT_EQ(r.info[0].delay, 7);
        EXPECT_EQ(r.info[0].disposal, 2);
        EXPECT_EQ(r.info[0].transparent, -1);
        EXPECT_EQ(r.info[1].delay, 0);
        EXPECT_EQ(r.info[1].transparent, 0);
        EXPECT_EQ(r.info[2].delay, 0);
        EXPECT_EQ(r.info[2].disposal, 0);
        EXPECT_EQ(r.info[2].transparent, -1);
        EXPECT_EQ(r.info[1].left, 1);
        EXPECT_EQ(r.info[1].top, 1);
        EXPECT_EQ(r.info[2].width, 2);
        EXPECT_EQ(r.info[2].height, 1);
        EXPECT_EQ(rows_of(r.frames[1]), "00/02");
        EXPECT_EQ(rows_of(r.frames[2]), "00/31");
        EXPECT_EQ(r.pal[1].r, 200);
        EXPECT_EQ(r.pal[3].b, 200);
        EXPECT_EQ(r.pal[4].r, 128);  // past the table: grey
    }
}

TEST_F(GifFrames, InterlacedImagesAndOddSizes) {
    // 10 rows of distinct pixels, stored interlaced, at an offset.
    Img tall{1, 2, 3, 10, {}};
    for (int i = 0; i < 30; ++i) tall.px.push_back(i % 4);
    tall.ilace = true;
    const Read r = read_all(build(5, 13, 0, {tall}));
    ASSERT_EQ(r.begin, QIM_OK);
    ASSERT_EQ(r.frames.size(), 1u);
    for (int y = 0; y < 13; ++y)
        for (int x = 0; x < 5; ++x) {
            const bool inside = x >= 1 && x < 4 && y >= 2 && y < 12;
            const uint32_t want = inside ? uint32_t(((y - 2) * 3 + (x - 1)) % 4) : 0;
            EXPECT_EQ(r.frames[0].pixel(x, y), want) << x << "," << y;
        }
}

TEST_F(GifFrames, ImagesPastTheScreenAreClippedRowByRow) {
    // Interlaced, and cut by the screen's bottom and right edges.
    Img tall{1, 2, 6, 10, {}};
    for (int i = 0; i < 60; ++i) tall.px.push_back(1 + i % 3);
    tall.ilace = true;
    Read r = read_all(build(5, 8, 0, {tall}));
    ASSERT_EQ(r.begin, QIM_OK);
    ASSERT_EQ(r.status[0], QIM_OK);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 5; ++x) {
            const bool inside = x >= 1 && y >= 2;
            const uint32_t want = inside ? uint32_t(1 + ((y - 2) * 6 + (x - 1)) % 3) : 0;
            EXPECT_EQ(r.frames[0].pixel(x, y), want) << x << "," << y;
        }

    // An image that claims 30000 x 30000 pixels (within the limit on one
    // image's pixels) on a screen of 4 x 2, with the data of a few: what it
    // claims is never allocated.
    Bytes f = build(4, 2, 0, {{0, 0, 4, 1, {1, 2, 3, 1}}});
    const size_t desc = 13 + 12 + 19 + 8;
    ASSERT_EQ(f[desc], 0x2C);
    for (size_t at : {desc + 5, desc + 7}) f[at] = 0x30, f[at + 1] = 0x75;
    r = read_all(f);
    ASSERT_EQ(r.begin, QIM_OK);
    EXPECT_EQ(r.ih.width, 4);
    EXPECT_EQ(r.status[0], QIM_OK);  // the data end with their end code
    EXPECT_EQ(rows_of(r.frames[0]), "0000/0000");  // no row of the image was finished
    EXPECT_EQ(r.info[0].width, 30000);
}

TEST_F(GifFrames, LocalTablesThatDifferGiveColourFrames) {
    // The second image's own colours cannot be told in the global table's
    // indexes: every frame is then 24-bit.
    std::vector<Img> images = {{0, 0, 3, 1, {1, 2, 3}}, {1, 0, 2, 1, {5, 9}, 1, 9}};
    images[1].local = true;
    const Read r = read_all(build(3, 1, 0, images));
    ASSERT_EQ(r.begin, QIM_OK);
    EXPECT_EQ(r.ih.depth, 24);
    ASSERT_EQ(r.frames.size(), 2u);
    auto rgb = [](const uint8_t *c) { return uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | c[2]; };
    EXPECT_EQ(r.frames[0].pixel(0, 0), rgb(kGlobal[1]));
    EXPECT_EQ(r.frames[0].pixel(2, 0), rgb(kGlobal[3]));
    const uint32_t five = uint32_t(local_colour(5, 0)) << 16 | uint32_t(local_colour(5, 1)) << 8 | local_colour(5, 2);
    EXPECT_EQ(r.frames[1].pixel(0, 0), rgb(kGlobal[1]));
    EXPECT_EQ(r.frames[1].pixel(1, 0), five);
    EXPECT_EQ(r.frames[1].pixel(2, 0), rgb(kGlobal[3]));  // 9 is transparent

    // A local table equal to the global one keeps the indexes.
    Bytes same = build(3, 1, 0, {{0, 0, 3, 1, {1, 2, 3}}});
    const size_t desc = 13 + 12 + 19;  // screen, global table, loop extension
    ASSERT_EQ(same[desc + 8], 0x2C);
    same[desc + 8 + 9] = uint8_t((same[desc + 8 + 9] & 0x40) | 0x81);  // a local table of 4 entries: the global ones
    same.insert(same.begin() + long(desc + 8 + 10), &kGlobal[0][0], &kGlobal[0][0] + 12);
    const Read s = read_all(same);
    ASSERT_EQ(s.begin, QIM_OK);
    EXPECT_EQ(s.ih.depth, 4);
    EXPECT_EQ(rows_of(s.frames[0]), "123");
}

TEST_F(GifFrames, FilesCutShortOrCorrupt) {
    // The third image's data take several sub-blocks.
    std::vector<Img> images = {{0, 0, 4, 4, fill(4, 4, 1)}, {0, 0, 4, 4, fill(4, 4, 2)}, {0, 0, 40, 40, {}}};
    uint32_t seed = 1;
    for (int i = 0; i < 1600; ++i) {
        seed = seed * 1103515245u + 12345u;
        images[2].px.push_back(i == 0 ? 1 : 1 + int(seed >> 16) % 3);
    }
    const Bytes whole = build(40, 40, 0, images);

    // Cut inside the third image's data: two frames, then a read failure
    // that keeps what was decoded, and the same failure after it.
    Bytes cut(whole.begin(), whole.end() - 4);
    Read r = read_all(cut);
    ASSERT_EQ(r.begin, QIM_OK);
    ASSERT_EQ(r.seq.n_frames, 3);
    EXPECT_EQ(r.status[0], QIM_OK);
    EXPECT_EQ(r.status[1], QIM_OK);
    EXPECT_EQ(r.status[2], QIM_READ_FAILED);
    EXPECT_EQ(r.status[3], QIM_READ_FAILED);
    EXPECT_EQ(r.frames[1].pixel(3, 3), 2u);
    EXPECT_EQ(r.frames[1].pixel(4, 4), 0u);
    EXPECT_EQ(r.frames[2].pixel(0, 0), 1u);  // the first rows came through
    EXPECT_EQ(r.frames[2].pixel(39, 39), 0u);  // the last did not

    r = read_all(cut, "errok");
    EXPECT_EQ(r.status[2], QIM_OK);

    // A file that ends after its last image, without a trailer, is whole.
    r = read_all(Bytes(whole.begin(), whole.end() - 1));
    EXPECT_EQ(r.seq.n_frames, 3);
    EXPECT_EQ(r.status[2], QIM_OK);
    EXPECT_EQ(r.status[3], QIM_READ_FAILED);  // the walk past the last image meets the end

    // A byte that begins no block, after the second image.
    Bytes bad = build(4, 4, 0, {images[0], images[1]});
    bad.back() = 0x55;
    r = read_all(bad);
    EXPECT_EQ(r.seq.n_frames, 2);
    EXPECT_EQ(r.status[1], QIM_OK);
    EXPECT_EQ(r.status[2], 1104);

    // A minimum code size out of range.
    Bytes code = build(4, 4, 0, {images[0]});
    const size_t m = 13 + 12 + 19 + 8 + 10;
    ASSERT_EQ(code[m], 4);
    code[m] = 12;
    r = read_all(code);
    EXPECT_EQ(r.status[0], 1102);

    // Not a GIF, no image, a file cut in its screen descriptor.
    EXPECT_EQ(read_all(Bytes{'G', 'I', 'F', '8', '7', 'b', 0, 0}).begin, QIM_BAD_MAGIC);
    EXPECT_EQ(read_all(build(4, 4, 0, {})).begin, 1101);
    EXPECT_EQ(read_all(Bytes(whole.begin(), whole.begin() + 9)).begin, QIM_READ_FAILED);
}

TEST_F(GifFrames, AnImageLargerThanTheScreenIsHeldToThePixelLimit) {
    // Every image, one larger than the screen too, is held to the limit on
    // one image's pixels: its own size, not the screen's.
    const Bytes file = build(4, 4, 0, {{0, 0, 40, 40, fill(40, 40, 1)}});
    struct Case {
        int64_t max_pixels;
        QimStatus frame;
    };
    for (const Case c : {Case{1599, QIM_LIMIT_PIXELS}, Case{1600, QIM_OK}}) {
        QimLimits limits{};
        limits.max_pixels = c.max_pixels;
        ASSERT_EQ(qim_set_limits(&limits), QIM_OK);
        const Read r = read_all(file);
        qim_set_limits(nullptr);
        ASSERT_EQ(r.begin, QIM_OK) << c.max_pixels;
        EXPECT_EQ(r.status[0], c.frame) << c.max_pixels;
        if (c.frame == QIM_OK) {
            EXPECT_EQ(rows_of(r.frames[0]), "1111/1111/1111/1111");
        }
    }
}

TEST_F(GifFrames, MisuseIsRefused) {
    memfs::put("a.gif", build(2, 1, 0, {{0, 0, 2, 1, {1, 2}}}));
    const int fd = qim_io_open("a.gif", QIM_MODE_READ);
    ImageHeader ih{};
    uint8_t data[4];
    EXPECT_EQ(qim_read_frame(fd, QIM_FT_GIF, &ih, data, nullptr), QIM_BAD_ARGUMENT);  // never begun
    EXPECT_EQ(qim_read_begin("a.gif", fd, QIM_FT_BMP, &ih, nullptr, nullptr, ""), QIM_NOT_SUPPORTED);
    EXPECT_EQ(qim_read_begin("a.gif", fd, QIM_FT_GIF, nullptr, nullptr, nullptr, ""), QIM_BAD_ARGUMENT);
    ASSERT_EQ(qim_read_begin("a.gif", fd, QIM_FT_GIF, &ih, nullptr, nullptr, ""), QIM_OK);
    ImageHeader changed = ih;
    changed.width = 9;
    EXPECT_EQ(qim_read_frame(fd, QIM_FT_GIF, &changed, data, nullptr), QIM_BAD_ARGUMENT);
    EXPECT_EQ(qim_read_frame(fd, QIM_FT_GIF, &ih, nullptr, nullptr), QIM_BAD_ARGUMENT);
    // The one-image reader does not take a sequence's header.
    EXPECT_EQ(qim_read_data(fd, QIM_FT_GIF, &ih, data), QIM_BAD_ARGUMENT);
    EXPECT_EQ(qim_read_frame(fd, QIM_FT_GIF, &ih, data, nullptr), QIM_OK);
    const ImageHeader copy = ih;
    EXPECT_EQ(qim_read_end(fd, QIM_FT_GIF, &ih), QIM_OK);
    ImageHeader stale = copy;  // ended: its name is no longer followed
    EXPECT_EQ(qim_read_frame(fd, QIM_FT_GIF, &stale, data, nullptr), QIM_BAD_ARGUMENT);
    EXPECT_EQ(qim_read_end(fd, QIM_FT_GIF, &stale), QIM_BAD_ARGUMENT);
    qim_io_close(fd);
}

TEST_F(GifFrames, AFileIsReadOncePerPassWhateverItsImages) {
    // The file routines are called in proportion to the file's length: a
    // file of twice the images costs twice the reads, not four times.
    auto reads_for = [](int images, size_t *length) {
        std::vector<Img> list;
        for (int i = 0; i < images; ++i) list.push_back({i % 7, i % 5, 3, 2, fill(3, 2, 1 + i % 3)});
        const Bytes f = build(16, 16, 0, list);
        *length = f.size();
        memfs::put("many.gif", f);
        memfs::reset_counters();
        const int fd = qim_io_open("many.gif", QIM_MODE_READ);
        ImageHeader ih{};
        QimSequenceInfo seq{};
        EXPECT_EQ(qim_read_begin("many.gif", fd, QIM_FT_GIF, &ih, nullptr, &seq, ""), QIM_OK);
        EXPECT_EQ(seq.n_frames, images);
        std::vector<uint8_t> data(size_t(testimg::stride_of(ih.width, ih.depth)) * size_t(ih.height));
        for (int k = 0; k < seq.n_frames; ++k) EXPECT_EQ(qim_read_frame(fd, QIM_FT_GIF, &ih, data.data(), nullptr), QIM_OK);
        EXPECT_EQ(qim_read_end(fd, QIM_FT_GIF, &ih), QIM_OK);
        qim_io_close(fd);
        return memfs::counters();
    };
    size_t small_len = 0, large_len = 0;
    const memfs::Counters small = reads_for(3000, &small_len);
    const memfs::Counters large = reads_for(6000, &large_len);
    // Two passes (the walk of the begin, then the frames) of 16 KiB reads.
    const int per_pass = int(large_len / 16384) + 2;
    EXPECT_LE(large.read, 2 * per_pass + 2);
    EXPECT_LE(large.read, 2 * small.read + 4);
    EXPECT_LE(large.lseek, 4);
    EXPECT_EQ(large.lseek, small.lseek);
}

}  // namespace
