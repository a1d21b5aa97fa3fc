// Files cut short, a table over the formats: each format's file of a small
// picture, cut inside its pixel data, is a read failure that keeps the rows
// the file held, zeroes the others and names them through qim_missing_rows.
#include "images.h"
#include "memfs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using testimg::Image;
using Bytes = std::vector<uint8_t>;

class MissingRows : public ::testing::Test {
protected:
    void SetUp() override { memfs::install(); }
    void TearDown() override { memfs::install_host(); }
};

TEST_F(MissingRows, EveryFormatCutShortKeepsItsWholeRows) {
    const struct {
        const char *name;
        int ft;
        int depth;
        const char *wopt;
        bool bottom_up;  // the file holds its bottom row first
    } formats[] = {
        {"x.bmp", QIM_FT_BMP, 24, "", true},      {"x.bmp", QIM_FT_BMP, 8, "", true},
        {"x.pcx", QIM_FT_PCX, 24, "", false},     {"x.tga", QIM_FT_TARGA, 24, "", true},
        {"x.tga", QIM_FT_TARGA, 24, "ydown", false}, {"x.iff", QIM_FT_ILBM, 24, "", false},
        {"x.vid", QIM_FT_YUV12C, 24, "", false},  {"x.pgm", QIM_FT_PGM, 8, "", false},
        {"x.ppm", QIM_FT_PPM, 24, "", false},     {"x.kps", QIM_FT_KIPS, 8, "", false},
        {"x.spr", QIM_FT_SPRITE, 8, "", false},   {"x.img", QIM_FT_GEMRAS, 24, "", false},
        {"x.jpg", QIM_FT_JPEG, 24, "quality=95", false},
    };
    for (const auto &f : formats) {
        SCOPED_TRACE(std::string(f.name) + " " + std::to_string(f.depth) + " bits " + f.wopt);
        memfs::clear();
        const Image img = testimg::pattern_image(64, 48, f.depth, 7);
        ASSERT_EQ(testimg::write_image(f.name, f.ft, img, f.wopt), QIM_OK);
        Image whole;
        ASSERT_EQ(testimg::read_image(f.name, f.ft, "", &whole), QIM_OK);
        const Bytes file = *memfs::get(f.name);
        memfs::put(f.name, Bytes(file.begin(), file.begin() + long(file.size() * 2 / 3)));

        Image cut;
        ASSERT_EQ(testimg::read_image(f.name, f.ft, "", &cut), QIM_READ_FAILED);
        int32_t first = -1, count = -1;
        ASSERT_EQ(qim_missing_rows(&first, &count), QIM_OK);
        // A third of the file gone: some rows, and not all, are missing, on
        // the side the file stores last.
        EXPECT_GT(count, 0);
        EXPECT_LT(count, 48);
        if (f.bottom_up) {
            EXPECT_EQ(first, 0);
        } else {
            EXPECT_EQ(first + count, 48);
        }
        const size_t stride = whole.stride();
        for (int y = 0; y < 48; ++y) {  // y from the top
            const bool missing = y >= first && y < first + count;
            const uint8_t *got = cut.data.data() + size_t(47 - y) * stride;
            const uint8_t *want = whole.data.data() + size_t(47 - y) * stride;
            for (size_t i = 0; i < stride; ++i)
                ASSERT_EQ(got[i], missing ? 0 : want[i]) << "row " << y << " byte " << i;
        }
        // A read that succeeds afterwards has nothing missing.
        ASSERT_EQ(testimg::write_image(f.name, f.ft, img, f.wopt), QIM_OK);
        ASSERT_EQ(testimg::read_image(f.name, f.ft, "", &cut), QIM_OK);
        ASSERT_EQ(qim_missing_rows(&first, &count), QIM_OK);
        EXPECT_EQ(first, 0);
        EXPECT_EQ(count, 0);
    }
    int32_t first;
    EXPECT_EQ(qim_missing_rows(&first, nullptr), QIM_BAD_ARGUMENT);
    EXPECT_EQ(Qim_missing_rows(nullptr, &first), QIM_BAD_ARGUMENT);
}

}  // namespace
