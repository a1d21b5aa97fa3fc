// GIF image sequences: frames written one a call and read back by index, the
// blocks the writer puts between them (delays, the loop extension, global and
// local colour tables), call-order and argument errors, short writes, and the
// image count on good, cut and hostile files.
#include "images.h"
#include "memfs.h"
#include "parallel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// What a file's blocks say, walked here independently of the library.
struct Walk {
    bool ok = false;
    std::string signature;
    int loop = -1;  // -1: no loop extension
    struct Image {
        int delay = -1;  // -1: no graphic control extension before it
        int control = -1;  // packed byte of that extension
        int transparent = -1;
        bool local_table = false;
        bool interlaced = false;
    };
    std::vector<Image> images;
};

Walk walk(const Bytes &f) {
    Walk w;
    size_t at = 0;
    auto have = [&](size_t n) { return at + n <= f.size(); };
    auto skip_blocks = [&]() {
        while (have(1) && f[at] != 0) at += 1 + f[at];
        if (!have(1)) return false;
        ++at;
        return true;
    };
    if (!have(13)) return w;
    w.signature.assign(f.begin(), f.begin() + 6);
    const uint8_t screen_flags = f[10];
    at = 13;
    if (screen_flags & 0x80) at += size_t(3) << ((screen_flags & 7) + 1);
    Walk::Image next;
    while (have(1)) {
        const uint8_t intro = f[at++];
        if (intro == 0x3B) {
            w.ok = true;
            return w;
        }
        if (intro == 0x21) {
            if (!have(1)) return w;
            const uint8_t label = f[at++];
            if (label == 0xF9 && have(6) && f[at] == 4) {
                next.control = f[at + 1];
                next.delay = f[at + 2] | f[at + 3] << 8;
                next.transparent = (f[at + 1] & 1) ? f[at + 4] : -1;
            }
            if (label == 0xFF && have(16) && std::memcmp(&f[at], "\x0bNETSCAPE2.0\x03\x01", 14) == 0)
                w.loop = f[at + 14] | f[at + 15] << 8;
            if (!skip_blocks()) return w;
            continue;
        }
        if (intro != 0x2C || !have(9)) return w;
        const uint8_t flags = f[at + 8];
        at += 9;
        next.local_table = flags & 0x80;
        next.interlaced = flags & 0x40;
        if (next.local_table) at += size_t(3) << ((flags & 7) + 1);
        w.images.push_back(next);
        next = {};
        if (!have(1)) return w;
        ++at;  // minimum code size
        if (!skip_blocks()) return w;
    }
    return w;
}

class GifSequence : public ::testing::Test {
protected:
    void SetUp() override { memfs::install(); }
    void TearDown() override { memfs::install_host(); }

    // Writes the frames (palettes and data from `frames`, nothing from
    // frames[i].ih but the size) with the given delays; the global table is
    // the first frame's palette, and a frame passes its own palette only when
    // `own_palettes`.
    QimStatus write(const std::vector<testimg::Image> &frames, const std::vector<int> &delays, int loop,
                    bool own_palettes, const char *opt = "") {
        const int fd = qim_io_create("s.gif", QIM_MODE_WRITE);
        ImageHeader ih = frames[0].ih;
        QimStatus rc = qim_write_begin("s.gif", fd, QIM_FT_GIF, &ih, frames[0].pal, loop, opt);
        for (size_t i = 0; rc == QIM_OK && i < frames.size(); ++i)
            rc = qim_write_frame(fd, QIM_FT_GIF, &ih, own_palettes ? frames[i].pal : nullptr,
                                 frames[i].data.data(), delays[i]);
        if (rc == QIM_OK) rc = qim_write_end(fd, QIM_FT_GIF, &ih);
        qim_io_close(fd);
        return rc;
    }
    Bytes file() const { return *memfs::get("s.gif"); }
    static QimStatus count(const std::string &name, int *n) {
        const int fd = qim_io_open(name.c_str(), QIM_MODE_READ);
        const QimStatus rc = qim_query_n_images(name.c_str(), fd, QIM_FT_GIF, n);
        qim_io_close(fd);
        return rc;
    }
    static QimStatus count(const Bytes &f, int *n) {
        memfs::put("c.gif", f);
        return count("c.gif", n);
    }
};

// Frames of one size whose pixels differ; with `distinct_palettes` each has a
// palette of its own.
std::vector<testimg::Image> make_frames(int n, int w, int h, int depth, bool distinct_palettes) {
    std::vector<testimg::Image> frames;
    for (int i = 0; i < n; ++i) {
        testimg::Image f = testimg::pattern_image(w, h, depth, uint32_t(11 + i));
        if (!distinct_palettes) {
            const testimg::Image first = testimg::pattern_image(1, 1, depth, 11);
            std::memcpy(f.pal, first.pal, sizeof f.pal);
        } else {
            for (int e = 0; e < 256; ++e) f.pal[e].r = uint8_t(f.pal[e].r + 37 * i);
        }
        frames.push_back(f);
    }
    return frames;
}

TEST_F(GifSequence, FramesReadBackByIndex) {
    struct Case { int w, h, depth; bool distinct; const char *opt; };
    const Case cases[] = {
        {13, 7, 1, false, ""}, {13, 7, 1, true, ""},   {40, 25, 4, false, "ilace"},
        {40, 25, 4, true, ""}, {97, 61, 8, false, ""}, {97, 61, 8, true, "ilace"},
        {1, 1, 8, true, ""},
    };
    for (const Case &c : cases) {
        const std::string name = std::to_string(c.w) + "x" + std::to_string(c.h) + "x" +
                                 std::to_string(c.depth) + (c.distinct ? " local " : " shared ") + c.opt;
        const std::vector<testimg::Image> frames = make_frames(4, c.w, c.h, c.depth, c.distinct);
        const std::vector<int> delays = {10, 0, 250, 65535};
        ASSERT_EQ(write(frames, delays, 0, true, c.opt), QIM_OK) << name;

        const Walk w = walk(file());
        ASSERT_TRUE(w.ok) << name;
        EXPECT_EQ(w.signature, "GIF89a");
        EXPECT_EQ(w.loop, 0);
        ASSERT_EQ(w.images.size(), 4u) << name;
        for (size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(w.images[i].delay, delays[i]) << name << " frame " << i;
            EXPECT_EQ(w.images[i].transparent, -1);
            // The first frame's palette is the global table; only frames
            // whose palettes differ from it carry their own.
            EXPECT_EQ(w.images[i].local_table, c.distinct && i > 0) << name << " frame " << i;
            EXPECT_EQ(w.images[i].interlaced, *c.opt == 'i');
        }

        int n = -1;
        ASSERT_EQ(count("s.gif", &n), QIM_OK) << name;
        EXPECT_EQ(n, 4);
        for (int i = 0; i < 4; ++i) {
            testimg::Image back;
            const std::string opt = "index=" + std::to_string(i);
            ASSERT_EQ(testimg::read_image("s.gif", QIM_FT_GIF, opt.c_str(), &back), QIM_OK) << name << i;
            EXPECT_EQ(back.depth(), c.depth);
            EXPECT_EQ(testimg::compare_pixels(back, frames[size_t(i)]), "") << name << " frame " << i;
        }
        testimg::Image none;
        EXPECT_EQ(testimg::read_image("s.gif", QIM_FT_GIF, "index=4", &none), 1101) << name;
    }
}

TEST_F(GifSequence, LargeFramesAreTheSameFileForEveryThreadCount) {
    // Frames of more than 65536 pixels are encoded in pieces side by side,
    // on the threads the first call's options allow.
    const std::vector<testimg::Image> frames = make_frames(3, 600, 250, 8, true);
    const std::vector<int> delays = {4, 4, 4};
    ASSERT_EQ(write(frames, delays, 0, true, "threads=1"), QIM_OK);
    const Bytes one = file();
    for (int i = 0; i < 3; ++i) {
        memfs::put("r.gif", one);
        testimg::Image back;
        const std::string opt = "index=" + std::to_string(i);
        ASSERT_EQ(testimg::read_image("r.gif", QIM_FT_GIF, opt.c_str(), &back), QIM_OK) << i;
        EXPECT_EQ(testimg::compare_pixels(back, frames[size_t(i)]), "") << "frame " << i;
    }
    for (int n : {2, 3, 64}) {
        qim::set_worker_override(n);  // whatever the machine's load
        const QimStatus rc = write(frames, delays, 0, true, "");
        qim::set_worker_override(0);
        ASSERT_EQ(rc, QIM_OK) << n;
        EXPECT_TRUE(file() == one) << n << " threads";
    }
}

TEST_F(GifSequence, LoopCountAndFramePalettes) {
    const std::vector<testimg::Image> frames = make_frames(3, 5, 4, 4, true);
    for (int loop : {-1, 0, 1, 7, 65535}) {
        ASSERT_EQ(write(frames, {1, 2, 3}, loop, true), QIM_OK) << loop;
        EXPECT_EQ(walk(file()).loop, loop);
    }
    // Without own palettes every frame uses the global table (the first
    // frame's), and reads back with its colours.
    ASSERT_EQ(write(frames, {1, 2, 3}, 0, false), QIM_OK);
    const Walk w = walk(file());
    for (const auto &img : w.images) EXPECT_FALSE(img.local_table);
    testimg::Image back;
    ASSERT_EQ(testimg::read_image("s.gif", QIM_FT_GIF, "index=2", &back), QIM_OK);
    EXPECT_EQ(back.pal[3].r, frames[0].pal[3].r);
    EXPECT_NE(back.pal[3].r, frames[2].pal[3].r);
}

TEST_F(GifSequence, TransparentColourOfEachFrame) {
    std::vector<testimg::Image> frames = make_frames(2, 6, 3, 8, false);
    frames[0].data[0] = 9;
    frames[1].data[0] = 200;
    ASSERT_EQ(write(frames, {5, 5}, 0, false, "transcol=edge"), QIM_OK);
    Walk w = walk(file());
    ASSERT_EQ(w.images.size(), 2u);
    EXPECT_EQ(w.images[0].transparent, 9);
    EXPECT_EQ(w.images[1].transparent, 200);
    // Each frame replaces the one before: cleared to the background first.
    EXPECT_EQ(w.images[0].control, 0x09);
    ASSERT_EQ(write(frames, {5, 5}, 0, false, "transcol=3"), QIM_OK);
    w = walk(file());
    EXPECT_EQ(w.images[1].transparent, 3);
    ASSERT_EQ(write(frames, {5, 5}, 0, false), QIM_OK);
    EXPECT_EQ(walk(file()).images[1].control, 0);
}

TEST_F(GifSequence, ArgumentsAndCallOrder) {
    testimg::Image img = testimg::pattern_image(4, 4, 8, 1);
    const int fd = qim_io_create("s.gif", QIM_MODE_WRITE);

    // A header that no begin call set up.
    ImageHeader fresh = img.ih;
    EXPECT_EQ(qim_write_frame(fd, QIM_FT_GIF, &fresh, nullptr, img.data.data(), 0), QIM_BAD_ARGUMENT);
    EXPECT_EQ(qim_write_end(fd, QIM_FT_GIF, &fresh), QIM_BAD_ARGUMENT);

    const struct { int w, h, depth, loop; QimStatus rc; } begins[] = {
        {4, 4, 24, 0, QIM_NOT_SUPPORTED}, {4, 4, 2, 0, QIM_NOT_SUPPORTED},
        {0, 4, 8, 0, QIM_BAD_SIZE},       {65536, 1, 8, 0, QIM_BAD_SIZE},
        {4, 4, 8, -2, QIM_BAD_ARGUMENT},  {4, 4, 8, 65536, QIM_BAD_ARGUMENT},
    };
    for (const auto &b : begins) {
        ImageHeader ih = img.ih;
        ih.width = b.w, ih.height = b.h, ih.depth = b.depth;
        EXPECT_EQ(qim_write_begin("s.gif", fd, QIM_FT_GIF, &ih, img.pal, b.loop, ""), b.rc) << b.w << " " << b.loop;
    }
    ImageHeader ih = img.ih;
    EXPECT_EQ(qim_write_begin("s.gif", fd, QIM_FT_GIF, &ih, nullptr, 0, ""), QIM_BAD_ARGUMENT);
    EXPECT_EQ(qim_write_begin("s.gif", fd, QIM_FT_GIF, &ih, img.pal, 0, nullptr), QIM_BAD_ARGUMENT);
    EXPECT_TRUE(memfs::get("s.gif")->empty());  // no refused call wrote anything

    ASSERT_EQ(qim_write_begin("s.gif", fd, QIM_FT_GIF, &ih, img.pal, 0, ""), QIM_OK);
    EXPECT_EQ(qim_write_end(fd, QIM_FT_GIF, &ih), QIM_BAD_ARGUMENT);  // no frame yet
    EXPECT_EQ(qim_write_frame(fd, QIM_FT_GIF, &ih, nullptr, nullptr, 0), QIM_BAD_ARGUMENT);
    EXPECT_EQ(qim_write_frame(fd, QIM_FT_GIF, &ih, nullptr, img.data.data(), -1), QIM_BAD_ARGUMENT);
    EXPECT_EQ(qim_write_frame(fd, QIM_FT_GIF, &ih, nullptr, img.data.data(), 65536), QIM_BAD_ARGUMENT);
    ImageHeader resized = ih;
    resized.width = 400;  // a buffer of this size was never promised
    EXPECT_EQ(qim_write_frame(fd, QIM_FT_GIF, &resized, nullptr, img.data.data(), 0), QIM_BAD_ARGUMENT);
    ASSERT_EQ(qim_write_frame(fd, QIM_FT_GIF, &ih, nullptr, img.data.data(), 0), QIM_OK);
    ASSERT_EQ(qim_write_end(fd, QIM_FT_GIF, &ih), QIM_OK);
    EXPECT_EQ(qim_write_frame(fd, QIM_FT_GIF, &ih, nullptr, img.data.data(), 0), QIM_BAD_ARGUMENT);
    EXPECT_EQ(qim_write_end(fd, QIM_FT_GIF, &ih), QIM_BAD_ARGUMENT);
    qim_io_close(fd);
    int n = 0;
    EXPECT_EQ(count("s.gif", &n), QIM_OK);
    EXPECT_EQ(n, 1);

    // Formats that hold one picture, and a format index out of range.
    for (int ft : {QIM_FT_BMP, QIM_FT_PCX, QIM_FT_JPEG, QIM_FT_PNG}) {
        ImageHeader other = img.ih;
        EXPECT_EQ(qim_write_begin("s.x", fd, ft, &other, img.pal, 0, ""), QIM_NOT_SUPPORTED) << ft;
        EXPECT_EQ(qim_write_frame(fd, ft, &other, nullptr, img.data.data(), 0), QIM_NOT_SUPPORTED) << ft;
        EXPECT_EQ(qim_write_end(fd, ft, &other), QIM_NOT_SUPPORTED) << ft;
        EXPECT_EQ(qim_query_n_images("s.x", fd, ft, &n), QIM_NOT_SUPPORTED) << ft;
    }
    EXPECT_EQ(qim_write_begin("s.gif", fd, QIM_N_FORMATS, &ih, img.pal, 0, ""), QIM_BAD_ARGUMENT);
    EXPECT_EQ(qim_query_n_images("s.gif", fd, -1, &n), QIM_BAD_ARGUMENT);
    EXPECT_EQ(qim_query_n_images("s.gif", fd, QIM_FT_GIF, nullptr), QIM_BAD_ARGUMENT);
    EXPECT_EQ(qim_query_n_images(nullptr, fd, QIM_FT_GIF, &n), QIM_BAD_ARGUMENT);
}

TEST_F(GifSequence, TwinsWriteTheSameFile) {
    const std::vector<testimg::Image> frames = make_frames(2, 9, 9, 4, true);
    ASSERT_EQ(write(frames, {3, 4}, 2, true), QIM_OK);
    const Bytes lower = file();

    const int fd = qim_io_create("s.gif", QIM_MODE_WRITE);
    ImageHeader ih = frames[0].ih;
    ASSERT_EQ(Qim_write_begin("s.gif", fd, QIM_FT_GIF, &ih, frames[0].pal, 2, ""), QIM_OK);
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(Qim_write_frame(fd, QIM_FT_GIF, &ih, frames[size_t(i)].pal, frames[size_t(i)].data.data(), 3 + i), QIM_OK);
    ASSERT_EQ(Qim_write_end(fd, QIM_FT_GIF, &ih), QIM_OK);
    qim_io_close(fd);
    EXPECT_EQ(file(), lower);
    int n = 0;
    const int rfd = qim_io_open("s.gif", QIM_MODE_READ);
    EXPECT_EQ(Qim_query_n_images("s.gif", rfd, QIM_FT_GIF, &n), QIM_OK);
    qim_io_close(rfd);
    EXPECT_EQ(n, 2);
}

TEST_F(GifSequence, ShortWritesBreakTheSequence) {
    const std::vector<testimg::Image> frames = make_frames(3, 60, 40, 8, true);
    ASSERT_EQ(write(frames, {1, 1, 1}, 0, true), QIM_OK);
    const size_t full = file().size();
    for (size_t budget : {size_t(0), size_t(12), size_t(800), size_t(850), full / 2, full - 1}) {
        memfs::set_write_budget(budget);
        EXPECT_EQ(write(frames, {1, 1, 1}, 0, true), QIM_WRITE_FAILED) << budget;
        memfs::set_write_budget(SIZE_MAX);
    }
    // After a failed frame the later calls refuse too, without writing.
    const testimg::Image &img = frames[0];
    const int fd = qim_io_create("s.gif", QIM_MODE_WRITE);
    ImageHeader ih = img.ih;
    ASSERT_EQ(qim_write_begin("s.gif", fd, QIM_FT_GIF, &ih, img.pal, 0, ""), QIM_OK);
    const size_t after_begin = memfs::get("s.gif")->size();
    memfs::set_write_budget(10);
    EXPECT_EQ(qim_write_frame(fd, QIM_FT_GIF, &ih, nullptr, img.data.data(), 0), QIM_WRITE_FAILED);
    memfs::set_write_budget(SIZE_MAX);
    const size_t after_failure = memfs::get("s.gif")->size();
    EXPECT_LE(after_failure, after_begin + 10);
    EXPECT_EQ(qim_write_frame(fd, QIM_FT_GIF, &ih, nullptr, img.data.data(), 0), QIM_WRITE_FAILED);
    EXPECT_EQ(qim_write_end(fd, QIM_FT_GIF, &ih), QIM_WRITE_FAILED);
    EXPECT_EQ(memfs::get("s.gif")->size(), after_failure);
    qim_io_close(fd);
    memfs::set_write_budget(full);
    EXPECT_EQ(write(frames, {1, 1, 1}, 0, true), QIM_OK);
    memfs::set_write_budget(SIZE_MAX);
}

// ---- counting ---------------------------------------------------------------

// A file of `n` 1 x 1 images, each behind a comment extension, the last one
// of pixel 1 and the others of pixel 0.
Bytes tiny_images(int n) {
    Bytes f = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 255, 255, 255};
    for (int i = 0; i < n; ++i) {
        const Bytes comment = {0x21, 0xFE, 1, 'x', 0};
        f.insert(f.end(), comment.begin(), comment.end());
        // 1 x 1, minimum code size 2: clear, the pixel, end (3 bits each).
        const uint8_t pixel = i == n - 1 ? 1 : 0;
        const uint32_t codes = 4u | uint32_t(pixel) << 3 | 5u << 6;
        const Bytes image = {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, uint8_t(codes), uint8_t(codes >> 8), 0};
        f.insert(f.end(), image.begin(), image.end());
    }
    f.push_back(0x3B);
    return f;
}

TEST_F(GifSequence, ThousandsOfTinyImages) {
    const int kImages = 20000;
    const Bytes f = tiny_images(kImages);
    memfs::put("c.gif", f);
    memfs::reset_counters();
    int n = 0;
    ASSERT_EQ(count("c.gif", &n), QIM_OK);
    EXPECT_EQ(n, kImages);
    // One pass through a buffered reader: a read per 16 KiB, no seeks per block.
    EXPECT_LE(memfs::counters().read, int(f.size() / 16384) + 2);
    EXPECT_LE(memfs::counters().lseek, 2);

    testimg::Image last;
    ASSERT_EQ(testimg::read_image("c.gif", QIM_FT_GIF, ("index=" + std::to_string(kImages - 1)).c_str(), &last),
              QIM_OK);
    EXPECT_EQ(last.pixel(0, 0), 1u);
    EXPECT_EQ(testimg::read_image("c.gif", QIM_FT_GIF, ("index=" + std::to_string(kImages)).c_str(), &last),
              1101);
}

TEST_F(GifSequence, CountOfCutAndDamagedFiles) {
    const Bytes f = tiny_images(3);  // images of 15 bytes after 5 of comment
    const size_t first_image = 19 + 5;
    // Cut at every byte: short of the trailer the count fails, and says how
    // many images the reader can still find.
    for (size_t cut = 0; cut < f.size(); ++cut) {
        int n = -1;
        EXPECT_EQ(count(Bytes(f.begin(), f.begin() + long(cut)), &n), QIM_READ_FAILED)
            << cut;
        // An image counts once its descriptor is whole.
        int whole = 0;
        for (int i = 0; i < 3; ++i)
            if (cut >= first_image + size_t(i) * 20 + 10) whole = i + 1;
        EXPECT_EQ(n, whole) << cut;
    }
    int n = -1;
    Bytes bad_block = f;
    bad_block[first_image + 20 - 5] = 0x99;  // where the second comment begins
    EXPECT_EQ(count(bad_block, &n), 1104);
    EXPECT_EQ(n, 1);
    Bytes bad_magic = f;
    bad_magic[3] = '7';
    EXPECT_EQ(count(bad_magic, &n), QIM_BAD_MAGIC);
    EXPECT_EQ(n, 0);
    // A sub-block length running past the end of the file.
    Bytes long_block = tiny_images(1);
    long_block[first_image + 11] = 200;
    EXPECT_EQ(count(long_block, &n), QIM_READ_FAILED);
    EXPECT_EQ(n, 1);
}

}  // namespace
