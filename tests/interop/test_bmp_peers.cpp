// Bitmap files against real peers: files written by ImageMagick and by netpbm
// are read pixel for pixel, and files the library writes are read back by both
// to the same pixels.
#include "peer_pil.h"
#include "peer_pnm.h"

#include "images.h"
#include "memfs.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string kConvert = "/usr/bin/convert";
const std::string kPpmToBmp = "/usr/bin/ppmtobmp";
const std::string kBmpToPnm = "/usr/bin/bmptopnm";
const std::string kPpmToPpm = "/usr/bin/ppmtoppm";

class BmpPeers : public ::testing::Test {
protected:
    void SetUp() override {
        memfs::install_host();
        if (!peer::have(kConvert)) GTEST_SKIP() << "ImageMagick's convert not installed (imagemagick)";
        if (!peer::have(kPpmToBmp) || !peer::have(kBmpToPnm) || !peer::have(kPpmToPpm))
            GTEST_SKIP() << "netpbm not installed (netpbm)";
        ASSERT_TRUE(dir_.ok());
    }

    // Decodes a BMP with ImageMagick or netpbm into a picture.
    bool im_decode(const std::string &bmp, testimg::Image *out) {
        const std::string ppm = bmp + ".im.ppm";
        return peer::run(kConvert + " '" + bmp + "' -depth 8 ppm:'" + ppm + "'") == 0 && peer::read_pnm(ppm, out);
    }
    bool netpbm_decode(const std::string &bmp, testimg::Image *out) {
        const std::string ppm = bmp + ".np.ppm";
        return peer::run(kBmpToPnm + " '" + bmp + "' 2>/dev/null | " + kPpmToPpm + " > '" + ppm + "'") == 0 &&
               peer::read_pnm(ppm, out);
    }

    peer::TempDir dir_;
};

TEST_F(BmpPeers, ReadsWhatThePeersWrite) {
    struct Case {
        const char *peer;     // "im" or "netpbm"
        int source_depth;     // colours of the picture handed to the peer
        const char *args;     // the peer's options, before the output name
        int depth;            // what the file holds
        uint32_t cb_fix, compression;
    };
    const Case cases[] = {
        {"im", 8, "-type palette -compress None BMP3:", 8, 40, 0},
        {"im", 8, "-type palette -compress RLE BMP3:", 8, 40, 1},
        {"im", 8, "-type palette BMP:", 8, 124, 1},
        {"im", 4, "-type palette BMP3:", 4, 40, 0},
        {"im", 4, "-type palette -compress RLE BMP3:", 8, 40, 1},
        {"im", 1, "-type bilevel BMP3:", 1, 40, 0},
        {"im", 1, "-type bilevel BMP:", 1, 108, 0},
        {"im", 24, "BMP3:", 24, 40, 0},
        {"im", 24, "BMP:", 24, 124, 0},
        {"netpbm", 1, "-bpp 1 -windows", 1, 40, 0},
        {"netpbm", 1, "-bpp 1 -os2", 1, 12, 0},
        {"netpbm", 4, "-bpp 4 -windows", 4, 40, 0},
        {"netpbm", 4, "-bpp 4 -os2", 4, 12, 0},
        {"netpbm", 8, "-bpp 8 -windows", 8, 40, 0},
        {"netpbm", 8, "-bpp 8 -os2", 8, 12, 0},
        {"netpbm", 24, "-bpp 24 -windows", 24, 40, 0},
        {"netpbm", 24, "-bpp 24 -os2", 24, 12, 0},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.peer) + " " + c.args);
        const testimg::Image source = peer::to_rgb(testimg::pattern_image(37, 23, c.source_depth, 11));
        const std::string in = dir_.file("in" + std::to_string(n) + ".ppm");
        const std::string bmp = dir_.file("peer" + std::to_string(n++) + ".bmp");
        ASSERT_TRUE(peer::write_pnm(in, source));
        const bool im = std::string(c.peer) == "im";
        const std::string cmd = im ? kConvert + " '" + in + "' " + c.args + "'" + bmp + "'"
                                   : kPpmToBmp + " " + c.args + " '" + in + "' > '" + bmp + "'";
        ASSERT_EQ(peer::run(cmd), 0) << cmd;

        // The file is of the kind the case is about.
        const std::vector<uint8_t> f = peer::slurp(bmp);
        ASSERT_GE(f.size(), 34u);
        const uint32_t cb_fix = f[14] | f[15] << 8 | f[16] << 16 | uint32_t(f[17]) << 24;
        EXPECT_EQ(cb_fix, c.cb_fix);
        if (cb_fix >= 20) {
            EXPECT_EQ(f[30], c.compression);
        }

        testimg::Image peer_view;
        ASSERT_TRUE(im ? im_decode(bmp, &peer_view) : netpbm_decode(bmp, &peer_view));
        // "inv" keeps a 1-bit file's palette order, so indexes mean what the
        // file says; other depths ignore it.
        testimg::Image ours;
        ASSERT_EQ(testimg::read_image(bmp, QIM_FT_BMP, "inv", &ours), QIM_OK);
        EXPECT_EQ(ours.depth(), c.depth);
        EXPECT_EQ(testimg::compare_pixels(ours, peer_view), "");
        EXPECT_EQ(testimg::compare_pixels(ours, source), "");
    }
}

TEST_F(BmpPeers, PeersReadWhatTheLibraryWrites) {
    int n = 0;
    for (int depth : {1, 4, 8, 24})
        for (const char *opt : {"", "1.1"}) {
            SCOPED_TRACE("depth " + std::to_string(depth) + " options '" + opt + "'");
            // 1 bit: the writer stores black, white; the pattern's palette is
            // black, white too, so the peers see the picture's own colours.
            const testimg::Image img = testimg::pattern_image(37, 23, depth, 13);
            const std::string bmp = dir_.file("ours" + std::to_string(n++) + ".bmp");
            ASSERT_EQ(testimg::write_image(bmp, QIM_FT_BMP, img, opt), QIM_OK);
            testimg::Image by_im, by_netpbm;
            ASSERT_TRUE(im_decode(bmp, &by_im));
            ASSERT_TRUE(netpbm_decode(bmp, &by_netpbm));
            EXPECT_EQ(testimg::compare_pixels(img, by_im), "") << "ImageMagick";
            EXPECT_EQ(testimg::compare_pixels(img, by_netpbm), "") << "netpbm";
        }
}

TEST_F(BmpPeers, OneBitPaletteOrderAsThePeersSeeIt) {
    // Without "inv" the reader swaps a 1-bit file's two palette entries and
    // keeps its bits: the colours it reports are the peers' colours inverted.
    const testimg::Image source = peer::to_rgb(testimg::pattern_image(37, 23, 1, 17));
    const std::string in = dir_.file("bw.ppm"), bmp = dir_.file("bw.bmp");
    ASSERT_TRUE(peer::write_pnm(in, source));
    ASSERT_EQ(peer::run(kPpmToBmp + " -bpp 1 '" + in + "' > '" + bmp + "'"), 0);
    testimg::Image plain, kept;
    ASSERT_EQ(testimg::read_image(bmp, QIM_FT_BMP, "", &plain), QIM_OK);
    ASSERT_EQ(testimg::read_image(bmp, QIM_FT_BMP, "inv", &kept), QIM_OK);
    EXPECT_EQ(plain.data, kept.data);
    EXPECT_EQ(plain.pal[0].r, kept.pal[1].r);
    EXPECT_EQ(plain.pal[1].r, kept.pal[0].r);
    EXPECT_NE(kept.pal[0].r, kept.pal[1].r);
}

TEST_F(BmpPeers, SixteenAndThirtyTwoBitFilesReadAsThePeersSeeThem) {
    if (!peer::have_pil()) GTEST_SKIP() << "PIL not installed (python3-pil)";
    // Each variant written by a peer, read by the library and decoded by
    // PIL; alpha goes over white on both sides.  Fields of 5 or 6 bits may
    // differ by one step of rounding (PIL truncates 31 * 255 / 31 steps),
    // byte fields not at all.
    const struct {
        const char *name;
        const char *make;  // the command, with IN and OUT for the files
        uint16_t bits;
        uint32_t compression;
        int tolerance;
    } cases[] = {
        {"ImageMagick 5-6-5 bit fields", "/usr/bin/convert IN -define bmp:subtype=RGB565 BMP:OUT", 16, 3, 1},
        {"ImageMagick 5-5-5 bit fields", "/usr/bin/convert IN -define bmp:subtype=RGB555 BMP:OUT", 16, 3, 1},
        {"ImageMagick 32 bits with alpha",
         "/usr/bin/convert IN -alpha set -channel A -fx 'i/w' +channel BMP:OUT", 32, 3, 0},
        {"PIL 32 bits from RGBA, no masks",
         "/usr/bin/python3 -c \"import sys; from PIL import Image; Image.open(sys.argv[1]).convert('RGBA')"
         ".save(sys.argv[2], 'BMP')\" IN OUT",
         32, 0, 0},
    };
    const testimg::Image source = peer::to_rgb(testimg::pattern_image(37, 23, 24, 5));
    const std::string in = dir_.file("variant_in.ppm");
    ASSERT_TRUE(peer::write_pnm(in, source));
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bmp = dir_.file("variant" + std::to_string(n++) + ".bmp");
        std::string cmd = c.make;
        cmd.replace(cmd.find("IN"), 2, "'" + in + "'");
        cmd.replace(cmd.find("OUT"), 3, "'" + bmp + "'");
        ASSERT_EQ(peer::run(cmd), 0) << cmd;
        const std::vector<uint8_t> f = peer::slurp(bmp);
        ASSERT_GE(f.size(), 34u);
        EXPECT_EQ(f[28] | f[29] << 8, c.bits);
        EXPECT_EQ(f[30], c.compression);

        testimg::Image ours, by_pil;
        ASSERT_EQ(testimg::read_image(bmp, QIM_FT_BMP, "", &ours), QIM_OK);
        EXPECT_EQ(ours.depth(), 24);
        ASSERT_TRUE(peer::pil_decode(bmp, bmp + ".pil.ppm", &by_pil));
        const int difference = peer::max_difference(ours, by_pil);
        EXPECT_GE(difference, 0) << "sizes differ";
        EXPECT_LE(difference, c.tolerance);
    }
}

}  // namespace
