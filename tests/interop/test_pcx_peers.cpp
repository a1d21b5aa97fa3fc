// PCX files exchanged with netpbm (ppmtopcx in its layouts, pcxtoppm) and
// ImageMagick: every file one side writes, the other reads to the same pixels.
#include "images.h"
#include "peer_pnm.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Has one side write generated pictures as PCX and the other decode them, then compares the
// results as RGB, so the order in which a writer numbers its palette does not matter. picture
// supplies the sources and peer_decode turns a file back into pixels through a chosen tool. File
// names are reused from round to round, so each file must be written, read and compared before the
// next round starts.
const std::string kConvert = "/usr/bin/convert";
const std::string kPpmtopcx = "/usr/bin/ppmtopcx";
const std::string kPcxtoppm = "/usr/bin/pcxtoppm";

// Every third row is flat from x = w/3 to the right edge. At 8 bits and w = 203 that is x 67 to
// 202, 136 equal bytes, more than the 63 that one PCX run can count, so a writer has to split the
// run.
testimg::Image picture(int w, int h, int depth) {
    testimg::Image img = testimg::pattern_image(w, h, depth, uint32_t(3 * depth + w));
    // Flat stretches give long runs, some across line ends.
    for (int y = 0; y < h; y += 3)
        for (int x = w / 3; x < w; ++x) img.set_pixel(x, y, depth == 24 ? 0xC8C8C8 : 1);
    // Fixes index 0 as black and 1 as white, so the flat stretches of a 1-bit picture, which are
    // index 1, come out white.
    if (depth == 1) img.pal[0] = {0, 0, 0}, img.pal[1] = {255, 255, 255};
    return img;
}

class PcxPeers : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.ok()); }
    // Any tool other than kPcxtoppm is run with ImageMagick's command line. The decoded picture
    // lands beside the PCX under an added suffix, and it is parsed only if the tool exits with 0.
    bool peer_decode(const std::string &tool, const std::string &pcx, testimg::Image *out) {
        const std::string ppm = pcx + ".peer.ppm";
        const int rc = tool == kPcxtoppm
                           ? peer::run(kPcxtoppm + " '" + pcx + "' > '" + ppm + "'")
                           : peer::run(kConvert + " '" + pcx + "' -depth 8 ppm:'" + ppm + "'");
        return rc == 0 && peer::read_pnm(ppm, out);
    }
    peer::TempDir dir;
};

// The bits per pixel times the planes equal colours_depth in each case, for example 4 x 1 for
// -packed and 1 x 4 for -planes 4, so the source has no more colours than the layout can hold.
// None of the widths is a multiple of 8, so rows of one bit a pixel end in a partly used byte.
TEST_F(PcxPeers, LibraryReadsPpmtopcxLayouts) {
    PEER_NEED(kPpmtopcx, kPcxtoppm);
    const struct {
        const char *opts;
        int colours_depth;  // the source's colours: 2^depth, or 24-bit
        int bpp, planes;
    } cases[] = {
        {"", 1, 1, 1},
        {"-planes 4", 4, 1, 4},
        {"-packed", 4, 4, 1},
        {"-8bit", 8, 8, 1},
        {"-24bit", 24, 8, 3},
    };
    for (const auto &c : cases)
        for (int w : {1, 9, 37, 203}) {
            const testimg::Image src = peer::to_rgb(picture(w, 29, c.colours_depth));
            const std::string ppm = dir.file("src.ppm"), pcx = dir.file("nb.pcx");
            ASSERT_TRUE(peer::write_pnm(ppm, src));
            ASSERT_EQ(peer::run(kPpmtopcx + " " + c.opts + " '" + ppm + "' > '" + pcx + "'"), 0);
            const std::vector<uint8_t> f = peer::slurp(pcx);
            ASSERT_GT(f.size(), 128u);
            // Bytes 3 and 65 of the 128-byte header hold the bits per pixel and the plane count.
            // Checking them shows that the option really gave the layout meant; otherwise a case
            // could pass on another one.
            ASSERT_EQ(f[3], c.bpp) << c.opts;
            ASSERT_EQ(f[65], c.planes) << c.opts;
            testimg::Image mine, theirs;
            ASSERT_EQ(testimg::read_image(pcx, QIM_FT_PCX, "", &mine), QIM_OK) << c.opts << " " << w;
            ASSERT_TRUE(peer_decode(kPcxtoppm, pcx, &theirs));
            EXPECT_EQ(testimg::compare_pixels(peer::to_rgb(mine), theirs), "") << c.opts << " " << w;
            // Comparing with the source as well catches a misreading that the library and pcxtoppm
            // might share.
            EXPECT_EQ(testimg::compare_pixels(peer::to_rgb(mine), src), "") << c.opts << " " << w;
        }
}

// The reference is ImageMagick's own decode of the file and not the source, so a colour that
// convert changes while writing does not count against the library's reader.
TEST_F(PcxPeers, LibraryReadsImageMagick) {
    PEER_NEED(kConvert);
    for (int depth : {8, 24})
        for (int w : {1, 10, 151}) {
            const testimg::Image src = peer::to_rgb(picture(w, 21, depth));
            const std::string ppm = dir.file("src.ppm"), pcx = dir.file("im.pcx");
            ASSERT_TRUE(peer::write_pnm(ppm, src));
            const std::string type = depth == 8 ? "-type Palette " : "-type TrueColor ";
            ASSERT_EQ(peer::run(kConvert + " '" + ppm + "' " + type + "'" + pcx + "'"), 0);
            testimg::Image mine, theirs;
            ASSERT_EQ(testimg::read_image(pcx, QIM_FT_PCX, "", &mine), QIM_OK) << depth << " " << w;
            ASSERT_TRUE(peer_decode(kConvert, pcx, &theirs));
            EXPECT_EQ(testimg::compare_pixels(peer::to_rgb(mine), theirs), "") << depth << " " << w;
        }
}

TEST_F(PcxPeers, PeersReadLibraryFiles) {
    PEER_NEED(kPcxtoppm, kConvert);
    for (int depth : {1, 4, 8, 24})
        for (int w : {1, 9, 37, 203}) {
            const testimg::Image img = picture(w, 23, depth);
            const std::string pcx = dir.file("lib.pcx");
            ASSERT_EQ(testimg::write_image(pcx, QIM_FT_PCX, img, ""), QIM_OK);
            const testimg::Image want = peer::to_rgb(img);
            for (const std::string &tool : {kPcxtoppm, kConvert}) {
                // ImageMagick reads set bits of 1-bit files as black whatever
                // the header palette holds, also in ppmtopcx's own files,
                // where pcxtoppm (which takes the header palette) reads them
                // as white.
                if (depth == 1 && tool == kConvert) continue;
                testimg::Image theirs;
                ASSERT_TRUE(peer_decode(tool, pcx, &theirs)) << depth << " " << w << " " << tool;
                EXPECT_EQ(testimg::compare_pixels(theirs, want), "") << depth << " " << w << " " << tool;
            }
        }
}

}  // namespace
