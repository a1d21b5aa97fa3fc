// Portrait reader and writer: the file length test, the mirrored planes,
// refusals and short reads and writes.
#include "images.h"
#include "memfs.h"
#include "vlqim.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
// 512 x 512 = 262144 bytes, one byte per pixel, so a complete file of three planes is 786432 bytes
// long.
constexpr size_t kPlane = 512 * 512;

class Portrait : public ::testing::Test {
protected:
    // gtest runs TearDown even after a failed ASSERT, so the host's file calls come back whichever
    // way a test ends.
    void SetUp() override { memfs::install(); }
    void TearDown() override { memfs::install_host(); }
};

// Byte k of each plane holds a value that names plane, line and position.
Bytes planes() {
    Bytes f(3 * kPlane);
    for (size_t i = 0; i < f.size(); ++i) f[i] = uint8_t(i * 7 + i / 512 * 3 + i / kPlane * 101);
    return f;
}

TEST_F(Portrait, OnlyTheExactLengthIsAPortrait) {
    // One byte short, one byte long, empty and a single byte: an empty file is a wrong length like
    // the others and not a read failure.
    for (size_t len : {3 * kPlane - 1, 3 * kPlane + 1, size_t(0), size_t(1)}) {
        memfs::put("p.cvp", Bytes(len, 0x5A));
        testimg::Image img;
        EXPECT_EQ(testimg::read_image("p.cvp", QIM_FT_PORTRAIT, "", &img), 1800) << len;
    }
    // All-zero data is accepted as soon as the length fits, so width, height and depth come from
    // the format and not from the bytes.
    memfs::put("p.cvp", Bytes(3 * kPlane, 0));
    testimg::Image img;
    ASSERT_EQ(testimg::read_image("p.cvp", QIM_FT_PORTRAIT, "", &img), QIM_OK);
    EXPECT_EQ(img.width(), 512);
    EXPECT_EQ(img.height(), 512);
    EXPECT_EQ(img.depth(), 24);
}

TEST_F(Portrait, PlanesAreMirroredLines) {
    const Bytes f = planes();
    memfs::put("p.cvp", f);
    testimg::Image img;
    // Bytes in a plane run from right to left, so the first one belongs to x = 511.
    ASSERT_EQ(testimg::read_image("p.cvp", QIM_FT_PORTRAIT, "", &img), QIM_OK);
    // first byte: red of the top-right pixel; last byte: blue of the bottom-left
    EXPECT_EQ(img.pixel(511, 0) >> 16, f.front());
    EXPECT_EQ(img.pixel(0, 511) & 0xFF, f.back());
    for (int y : {0, 1, 200, 511})
        for (int x : {0, 1, 300, 511}) {
            const size_t k = size_t(y) * 512 + size_t(511 - x);
            // The same k serves all three planes, with green one plane and blue two planes behind
            // red.
            const uint32_t expect = uint32_t(f[k]) << 16 | uint32_t(f[kPlane + k]) << 8 | f[2 * kPlane + k];
            ASSERT_EQ(img.pixel(x, y), expect) << x << "," << y;
        }
    // and the writer puts every byte back where it was
    ASSERT_EQ(testimg::write_image("w.cvp", QIM_FT_PORTRAIT, img, ""), QIM_OK);
    ASSERT_NE(memfs::get("w.cvp"), nullptr);
    // Comparing the whole file also covers the pixels that the 16 samples above leave out.
    EXPECT_TRUE(*memfs::get("w.cvp") == f);
}

TEST_F(Portrait, WriterRefusals) {
    EXPECT_EQ(testimg::write_image("w.cvp", QIM_FT_PORTRAIT, testimg::make_image(512, 511, 24), ""), 1801);
    EXPECT_EQ(testimg::write_image("w.cvp", QIM_FT_PORTRAIT, testimg::make_image(513, 512, 24), ""), 1801);
    // The size is right here, so the depth alone causes the refusal, and it has a code of its own.
    EXPECT_EQ(testimg::write_image("w.cvp", QIM_FT_PORTRAIT, testimg::make_image(512, 512, 8), ""),
              QIM_NOT_SUPPORTED);
    EXPECT_EQ(qim_err(1801), std::string("portrait files can only hold 512x512 images"));
    EXPECT_EQ(qim_err(1800), std::string("file is not correct size"));
}

TEST_F(Portrait, FileThatShrinksAfterTheHeaderFails) {
    // The cuts fall before any data, one byte short of a full line, inside the second plane and
    // one byte short of the end.
    for (size_t keep : {size_t(0), size_t(511), kPlane + 100, 3 * kPlane - 1}) {
        memfs::put("p.cvp", planes());
        const int fd = qim_io_open("p.cvp", QIM_MODE_READ);
        ImageHeader ih{};
        PaletteEntry pal[256];
        // The file must still have its full length at this point, because any other length is
        // refused with 1800 before data is read.
        ASSERT_EQ(qim_read_header("p.cvp", fd, QIM_FT_PORTRAIT, &ih, ""), QIM_OK);
        ASSERT_EQ(qim_read_palette(fd, QIM_FT_PORTRAIT, &ih, pal), QIM_OK);
        // Replaces the contents while fd stays open, so only the data call can notice the loss.
        memfs::put("p.cvp", Bytes(keep, 1));
        std::vector<uint8_t> data(512 * 512 * 3);
        EXPECT_EQ(qim_read_data(fd, QIM_FT_PORTRAIT, &ih, data.data()), QIM_READ_FAILED) << keep;
        qim_io_close(fd);
    }
}

TEST_F(Portrait, ShortWritesFail) {
    const testimg::Image img = testimg::pattern_image(512, 512, 24);
    for (size_t budget : {size_t(0), size_t(511), kPlane, 3 * kPlane - 1}) {
        memfs::set_write_budget(budget);
        EXPECT_EQ(testimg::write_image("w.cvp", QIM_FT_PORTRAIT, img, ""), QIM_WRITE_FAILED) << budget;
        // TearDown does not touch the write limit, so it is lifted here.
        memfs::set_write_budget(SIZE_MAX);
    }
}

}  // namespace
