// GIF files exchanged with netpbm (pamtogif, giftopnm), giflib's tools
// (gifbuild, gif2rgb) and ImageMagick: every file one side writes, the other
// reads to the same pixels.
#include "images.h"
#include "peer_pnm.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Passes pictures of several sizes and depths through a GIF encoder and a decoder from different
// tools, then compares them as 24-bit colours, because palette order may differ between writers.
// Two tests give peer-made files to the library, one of them after a round trip through giflib's
// text dump, and the third gives library files to the peers. The fixture checks just its folder;
// each test names the tools it needs and is skipped if one is absent. File names repeat from round
// to round, so each file must be read before the next round replaces it.
const std::string kConvert = "/usr/bin/convert";
const std::string kPamtogif = "/usr/bin/pamtogif";
const std::string kGiftopnm = "/usr/bin/giftopnm";
const std::string kPpmtoppm = "/usr/bin/ppmtoppm";
const std::string kGifbuild = "/usr/bin/gifbuild";
const std::string kGif2rgb = "/usr/bin/gif2rgb";

// A picture of `depth` bits with blocks, gradients and noise, so that the
// LZW tables fill and the runs vary.
testimg::Image picture(int w, int h, int depth) {
    // The seed depends on depth and width, so the 700-pixel shape at 8 bits uses 7 * 8 + 700 =
    // 756.
    testimg::Image img = testimg::pattern_image(w, h, depth, uint32_t(7 * depth + w));
    const uint32_t levels = 1u << depth;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w / 2; ++x) img.set_pixel(x, y, uint32_t((x / 5 + y / 3) % levels));
    return img;
}

class GifPeers : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.ok());
    }
    // Decodes a GIF with a peer tool into 24-bit pixels.
    bool peer_decode(const std::string &tool, const std::string &gif, testimg::Image *out) {
        const std::string ppm = gif + ".peer.ppm";
        int rc;
        // The shell reports the status of the last command in a pipe, so a failure of giftopnm
        // shows only through what ppmtoppm or read_pnm makes of its output.
        if (tool == kGiftopnm) rc = peer::run(kGiftopnm + " '" + gif + "' | " + kPpmtoppm + " > '" + ppm + "'");
        else rc = peer::run(kConvert + " '" + gif + "' -depth 8 ppm:'" + ppm + "'");
        return rc == 0 && peer::read_pnm(ppm, out);
    }
    // giflib's decoder: raw interleaved RGB, top row first.
    bool gif2rgb_decode(const std::string &gif, int w, int h, testimg::Image *out) {
        const std::string rgb = gif + ".rgb";
        if (peer::run(kGif2rgb + " -1 -o '" + rgb + "' '" + gif + "'") != 0) return false;
        const std::vector<uint8_t> b = peer::slurp(rgb);
        // Raw output has no header, so the caller supplies the size and the byte count must match
        // it exactly: 31 by 17 needs 1581 bytes. This also keeps the pixel loop inside the buffer.
        if (b.size() != size_t(w) * size_t(h) * 3) return false;
        *out = testimg::make_image(w, h, 24);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint8_t *p = b.data() + (size_t(y) * size_t(w) + size_t(x)) * 3;
                out->set_pixel(x, y, uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]);
            }
        return true;
    }
    peer::TempDir dir;
};

// The last two are written in pieces of rows, each beginning with an empty table.
const struct Shape { int w, h, depth; } kShapes[] = {
    {31, 17, 1}, {64, 40, 4}, {7, 3, 4}, {300, 211, 8}, {1, 1, 8}, {700, 300, 8}, {900, 250, 4},
};

TEST_F(GifPeers, LibraryReadsPamtogifAndImageMagick) {
    PEER_NEED(kPamtogif, kGiftopnm, kConvert);
    for (const Shape &s : kShapes)
        for (const char *ilace : {"", "-interlace"}) {
            // write_pnm stores just the red level of a 4-bit or 8-bit palette, so the picture is
            // turned into 24 bits first to keep its colours.
            const testimg::Image src = peer::to_rgb(picture(s.w, s.h, s.depth));
            const std::string ppm = dir.file("src.ppm");
            ASSERT_TRUE(peer::write_pnm(ppm, src));
            const std::string name = std::to_string(s.w) + "x" + std::to_string(s.h) + ilace;
            const std::string nb = dir.file("nb.gif"), im = dir.file("im.gif");
            ASSERT_EQ(peer::run(kPamtogif + " " + ilace + " '" + ppm + "' > '" + nb + "'"), 0);
            ASSERT_EQ(peer::run(kConvert + " '" + ppm + "' " + (*ilace ? "-interlace GIF " : "") + "'" + im + "'"), 0);
            // Each file is decoded by the family of tools that wrote it, so a mismatch with the
            // library points at the library's reading and not at a dispute between peers.
            for (const auto &[gif, tool] : {std::pair{nb, kGiftopnm}, std::pair{im, kConvert}}) {
                testimg::Image mine, theirs;
                ASSERT_EQ(testimg::read_image(gif, QIM_FT_GIF, "", &mine), QIM_OK) << name << " " << tool;
                ASSERT_TRUE(peer_decode(tool, gif, &theirs)) << name << " " << tool;
                EXPECT_EQ(testimg::compare_pixels(peer::to_rgb(mine), theirs), "") << name << " " << tool;
                // ImageMagick may re-quantise (it does on tiny interlaced pictures); netpbm keeps
                // the colours.
                if (tool == kGiftopnm) {
                    EXPECT_EQ(testimg::compare_pixels(peer::to_rgb(mine), src), "") << name;
                }
            }
        }
}

TEST_F(GifPeers, LibraryReadsGiflibEncoding) {
    // gifbuild dumps a file to text and encodes it again with giflib.
    PEER_NEED(kPamtogif, kGifbuild, kGif2rgb);
    for (const Shape &s : kShapes) {
        const testimg::Image src = peer::to_rgb(picture(s.w, s.h, s.depth));
        const std::string ppm = dir.file("src.ppm"), nb = dir.file("nb.gif");
        const std::string txt = dir.file("dump.txt"), gl = dir.file("giflib.gif");
        ASSERT_TRUE(peer::write_pnm(ppm, src));
        ASSERT_EQ(peer::run(kPamtogif + " '" + ppm + "' > '" + nb + "'"), 0);
        // The dump goes to text and the next command builds a new GIF from it, so the compressed
        // data read below is giflib's own and not pamtogif's.
        ASSERT_EQ(peer::run(kGifbuild + " -d '" + nb + "' > '" + txt + "'"), 0);
        ASSERT_EQ(peer::run(kGifbuild + " '" + txt + "' > '" + gl + "'"), 0);
        testimg::Image mine, theirs;
        ASSERT_EQ(testimg::read_image(gl, QIM_FT_GIF, "", &mine), QIM_OK) << s.w;
        ASSERT_TRUE(gif2rgb_decode(gl, s.w, s.h, &theirs)) << s.w;
        EXPECT_EQ(testimg::compare_pixels(peer::to_rgb(mine), theirs), "") << s.w;
        EXPECT_EQ(testimg::compare_pixels(peer::to_rgb(mine), src), "") << s.w;
    }
}

TEST_F(GifPeers, PeersReadLibraryFiles) {
    PEER_NEED(kGiftopnm, kConvert, kGif2rgb);
    for (const Shape &s : kShapes)
        for (const char *opt : {"", "ilace", "transcol=edge,xscreen=1000,yscreen=900"}) {
            // The writer gets the indexed picture itself; the 24-bit copy below serves only as the
            // expected result.
            const testimg::Image img = picture(s.w, s.h, s.depth);
            const std::string gif = dir.file("lib.gif");
            ASSERT_EQ(testimg::write_image(gif, QIM_FT_GIF, img, opt), QIM_OK);
            const testimg::Image want = peer::to_rgb(img);
            const std::string name = std::to_string(s.w) + "x" + std::to_string(s.h) + " " + opt;
            testimg::Image nb, im, gl;
            ASSERT_TRUE(peer_decode(kGiftopnm, gif, &nb)) << name;
            EXPECT_EQ(testimg::compare_pixels(nb, want), "") << name << " giftopnm";
            // Only the third option string starts with t. Its 1000 by 900 screen exceeds every
            // shape, while gif2rgb_decode accepts exactly w * h * 3 bytes, so giftopnm alone
            // checks that case.
            if (*opt != 't') {  // the screen is larger than the image there
                ASSERT_TRUE(peer_decode(kConvert, gif, &im)) << name;
                EXPECT_EQ(testimg::compare_pixels(im, want), "") << name << " convert";
                ASSERT_TRUE(gif2rgb_decode(gif, s.w, s.h, &gl)) << name;
                EXPECT_EQ(testimg::compare_pixels(gl, want), "") << name << " gif2rgb";
            }
        }
}

}  // namespace
