// Portrait and IAX against ImageMagick's raw readers and writers: Portrait is
// planar RGB with every line mirrored ("-flop -interlace plane rgb:"), IAX is
// raw grey bytes ("gray:").
#include "images.h"
#include "memfs.h"
#include "peer_pnm.h"
#include "vlqim.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr const char *kConvert = "/usr/bin/convert";

class RawPeers : public ::testing::Test {
protected:
    void SetUp() override {
        // The skip comes first and returns from SetUp, so without the program the steps below it
        // and the test body do not run.
        if (!peer::have(kConvert)) GTEST_SKIP() << "ImageMagick (/usr/bin/convert) is not installed";
        ASSERT_TRUE(dir_.ok());
        memfs::install_host();
    }
    std::string path(const std::string &name) const { return dir_.file(name); }
    // args goes into the command line as it stands, without quotes, so the paths in it must hold
    // no blanks.
    bool convert(const std::string &args) { return peer::run(std::string(kConvert) + " " + args) == 0; }
    peer::TempDir dir_;
};

TEST_F(RawPeers, PortraitFromPlanarRgb) {
    const testimg::Image src = testimg::pattern_image(512, 512, 24, 5);
    peer::write_pnm(path("src.ppm"), src);
    ASSERT_TRUE(convert(path("src.ppm") + " -flop -interlace plane rgb:" + path("peer.cvp")));
    testimg::Image ours;
    ASSERT_EQ(testimg::read_image(path("peer.cvp"), QIM_FT_PORTRAIT, "", &ours), QIM_OK);
    EXPECT_EQ(testimg::compare_pixels(src, ours), "");
}

TEST_F(RawPeers, PortraitToPlanarRgb) {
    const testimg::Image src = testimg::pattern_image(512, 512, 24, 9);
    ASSERT_EQ(testimg::write_image(path("ours.cvp"), QIM_FT_PORTRAIT, src, ""), QIM_OK);
    // A raw file does not state its size, so -size, -depth and -interlace must come before the
    // input name; -flop comes after it because it works on the picture already read.
    ASSERT_TRUE(convert("-size 512x512 -depth 8 -interlace plane rgb:" + path("ours.cvp") + " -flop " +
                        path("back.ppm")));
    const testimg::Image theirs = peer::read_pnm(path("back.ppm"));
    ASSERT_EQ(theirs.depth(), 24);
    EXPECT_EQ(testimg::compare_pixels(src, theirs), "");
}

TEST_F(RawPeers, IaxFromRawGrey) {
    testimg::Image src = testimg::pattern_image(77, 31, 8, 2);
    for (int i = 0; i < 256; ++i) src.pal[i] = {uint8_t(i), uint8_t(i), uint8_t(i)};
    peer::write_pnm(path("src.pgm"), src);
    ASSERT_TRUE(convert(path("src.pgm") + " -depth 8 gray:" + path("peer.iax")));
    testimg::Image ours;
    // Only the width is passed, so the height has to follow from the file length: 2387 bytes / 77
    // = 31 rows. The width is no multiple of 4, so rows padded in memory but packed in the file
    // would come out shifted if the two were confused.
    ASSERT_EQ(testimg::read_image(path("peer.iax"), QIM_FT_IAX, "width=77", &ours), QIM_OK);
    EXPECT_EQ(ours.height(), 31);
    EXPECT_EQ(testimg::compare_pixels(src, ours), "");
}

TEST_F(RawPeers, IaxToRawGrey) {
    // a coloured palette: the peer sees the grey levels the library writes
    testimg::Image src = testimg::pattern_image(64, 20, 8, 4);
    ASSERT_EQ(testimg::write_image(path("ours.iax"), QIM_FT_IAX, src, "g"), QIM_OK);
    ASSERT_TRUE(convert("-size 64x20 -depth 8 gray:" + path("ours.iax") + " " + path("back.pgm")));
    const testimg::Image theirs = peer::read_pnm(path("back.pgm"));
    ASSERT_EQ(theirs.depth(), 8);
    // With option "g" the file holds the green component of each pixel's colour: an entry {10,
    // 200, 30} becomes level 200. The palette is changed only here because the writer above needed
    // the coloured one.
    for (int i = 0; i < 256; ++i) src.pal[i] = {src.pal[i].g, src.pal[i].g, src.pal[i].g};
    EXPECT_EQ(testimg::compare_pixels(src, theirs), "");
}

}  // namespace
