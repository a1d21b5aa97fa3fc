// XBM against netpbm and ImageMagick: their files (8- and 16-bit elements)
// read to the source pixels; the library's files read back by them.
#include "images.h"
#include "memfs.h"
#include "peer_pnm.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using testimg::Image;

constexpr int kFt = QIM_FT_XBM;
const std::string kPbmtoxbm = "/usr/bin/pbmtoxbm", kXbmtopbm = "/usr/bin/xbmtopbm", kConvert = "/usr/bin/convert";

class XbmPeers : public ::testing::Test {
protected:
    void SetUp() override {
        memfs::install_host();
        ASSERT_TRUE(dir.ok());
        // A width of 37 leaves unused bits in both element sizes: five 8-bit elements have 3 to
        // spare, three 16-bit elements have 11. A reader that took them for pixels, or assumed
        // 8-bit elements, would shift the rows.
        src = testimg::pattern_image(37, 19, 1);
        // Entry 1 is black, the same sense as a set bit in PBM and XBM, so the source needs no
        // inversion on its way through either.
        src.pal[0] = {255, 255, 255};
        src.pal[1] = {0, 0, 0};
        ASSERT_TRUE(peer::write_pnm(dir.file("src.pbm"), src));
    }
    peer::TempDir dir;
    Image src;
};

TEST_F(XbmPeers, FilesWrittenByPeersRead) {
    struct Case { std::string what, cmd; };
    std::vector<Case> cases;
    if (peer::have(kPbmtoxbm)) {
        cases.push_back({"pbmtoxbm -x11 (char)", kPbmtoxbm + " -x11 '" + dir.file("src.pbm") + "'"});
        cases.push_back({"pbmtoxbm -x10 (short)", kPbmtoxbm + " -x10 '" + dir.file("src.pbm") + "'"});
    }
    // The name xbm:- sends the file to standard output, so all the commands can share the
    // redirection in the loop below.
    if (peer::have(kConvert)) cases.push_back({"ImageMagick", kConvert + " '" + dir.file("src.pbm") + "' xbm:-"});
    // One installed peer is enough to run the test; it skips only when the list stays empty.
    if (cases.empty()) GTEST_SKIP() << "neither netpbm nor ImageMagick installed";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string xbm = dir.file("p.xbm");
        ASSERT_EQ(peer::run(c.cmd + " > '" + xbm + "'"), 0);
        Image got;
        ASSERT_EQ(testimg::read_image(xbm, kFt, "", &got), QIM_OK);
        EXPECT_EQ(testimg::compare_pixels(got, src), "");
    }
}

TEST_F(XbmPeers, FilesTheLibraryWritesReadInPeers) {
    const bool netpbm = peer::have(kXbmtopbm), magick = peer::have(kConvert);
    if (!netpbm && !magick) GTEST_SKIP() << "neither netpbm nor ImageMagick installed";
    Image inverted = src;  // black as entry 0: the writer inverts
    inverted.pal[0] = {0, 0, 0};
    inverted.pal[1] = {255, 255, 255};
    // Swapping the palette and flipping every bit leaves the visible picture unchanged, so the
    // peers must see the same colours for both inputs. The flip also sets the padding bits past
    // column 36, which must not show up as pixels.
    for (auto &b : inverted.data) b = uint8_t(~b);
    for (const Image *img : {&src, &inverted}) {
        const std::string xbm = dir.file("lib.xbm"), pbm = dir.file("back.pbm");
        ASSERT_EQ(testimg::write_image(xbm, kFt, *img, ""), QIM_OK);
        Image back;
        if (netpbm) {
            ASSERT_EQ(peer::run(kXbmtopbm + " '" + xbm + "' > '" + pbm + "'"), 0);
            ASSERT_TRUE(peer::read_pnm(pbm, &back));
            EXPECT_EQ(testimg::compare_pixels(back, *img), "") << "xbmtopbm";
        }
        if (magick) {
            ASSERT_EQ(peer::run(kConvert + " xbm:'" + xbm + "' pbm:'" + pbm + "'"), 0);
            ASSERT_TRUE(peer::read_pnm(pbm, &back));
            EXPECT_EQ(testimg::compare_pixels(back, *img), "") << "ImageMagick";
        }
    }
}

}  // namespace
