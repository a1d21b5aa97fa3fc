// Writers that encode large pictures on several threads (threads=N): the
// file is the same for every N, it reads back to the picture, and a write
// that fails part way is reported whatever N.
#include "images.h"
#include "memfs.h"
#include "parallel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Forces the library's thread count for the life of the object, whatever
// the machine's load (a busy machine would otherwise get one thread).
struct Threads {
    explicit Threads(int n) { qim::set_worker_override(n); }
    ~Threads() { qim::set_worker_override(0); }
};

class WriterThreads : public ::testing::Test {
protected:
    void SetUp() override { memfs::install(); }
    void TearDown() override {
        memfs::set_write_budget(SIZE_MAX);
        memfs::install_host();
    }
    static Bytes write(const testimg::Image &img, int ft, const std::string &opt, QimStatus *rc) {
        *rc = testimg::write_image("w.pic", ft, img, opt.c_str());
        const Bytes *f = memfs::get("w.pic");
        return f ? *f : Bytes{};
    }
};

TEST_F(WriterThreads, LargePicturesAreTheSameFileForEveryThreadCount) {
    // Each picture holds more than a megabyte of rows, so its rows are
    // encoded in several bands (ILBM, PCX, YUV12C) or pieces (TIFF, GIF,
    // PNG);
    // the odd heights leave a short last band.
    const struct { const char *name; int ft, w, h, depth; const char *opt; bool lossless; } cases[] = {
        {"ILBM 24-bit", QIM_FT_ILBM, 700, 601, 24, "", true},
        {"ILBM HAM6", QIM_FT_ILBM, 700, 601, 24, "ham6", false},
        {"ILBM 8-bit", QIM_FT_ILBM, 1500, 777, 8, "", true},
        {"PCX 24-bit", QIM_FT_PCX, 701, 600, 24, "", true},
        {"PCX 8-bit", QIM_FT_PCX, 1501, 777, 8, "", true},
        {"PCX 1-bit", QIM_FT_PCX, 4000, 2501, 1, "", true},
        {"YUV12C", QIM_FT_YUV12C, 700, 601, 24, "", false},
        {"TIFF LZW 24-bit", QIM_FT_TIFF, 700, 601, 24, "lzw", true},
        {"GIF 8-bit interlaced", QIM_FT_GIF, 800, 601, 8, "ilace", true},
        {"PNG 24-bit", QIM_FT_PNG, 701, 601, 24, "", true},
        {"PNG 8-bit, level 9", QIM_FT_PNG, 1501, 777, 8, "level=9", true},
        {"PNG 1-bit, stored", QIM_FT_PNG, 4000, 2501, 1, "level=0", true},
    };
    for (const auto &c : cases) {
        const testimg::Image src = testimg::pattern_image(c.w, c.h, c.depth, 5);
        QimStatus rc;
        Bytes one;
        {
            Threads use(1);
            one = write(src, c.ft, c.opt, &rc);
        }
        ASSERT_EQ(rc, QIM_OK) << c.name;
        testimg::Image back;
        memfs::put("r.pic", one);
        ASSERT_EQ(testimg::read_image("r.pic", c.ft, "", &back), QIM_OK) << c.name;
        if (c.lossless) {
            EXPECT_EQ(testimg::compare_pixels(src, back), "") << c.name;
        }
        for (int n : {2, 3, 8, 64}) {
            Threads use(n);
            EXPECT_TRUE(write(src, c.ft, c.opt, &rc) == one) << c.name << " on " << n << " threads";
            EXPECT_EQ(rc, QIM_OK) << c.name << " on " << n << " threads";
        }
        // A file system that takes only part of the file: the write fails
        // wherever the bands stand when it fills.
        for (size_t budget : {one.size() / 3, one.size() - 1}) {
            for (int n : {1, 4}) {
                Threads use(n);
                memfs::set_write_budget(budget);
                write(src, c.ft, c.opt, &rc);
                memfs::set_write_budget(SIZE_MAX);
                EXPECT_EQ(rc, QIM_WRITE_FAILED) << c.name << " on " << n << " threads, budget " << budget;
            }
        }
    }
}

}  // namespace
