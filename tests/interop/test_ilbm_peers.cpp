// ILBM against netpbm's ppmtoilbm and ilbmtoppm: files the peer writes
// (colour maps, 24 planes, HAM6, HAM8, compressed or not) read to the pixels
// the peer decodes from them, and files the library writes decode in the peer
// to the library's pixels.
#include "images.h"
#include "memfs.h"
#include "peer_pnm.h"
#include "vlqim.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

// First pixel whose top `bits` bits of any component differ; empty if none.
std::string compare_top_bits(const testimg::Image &a, const testimg::Image &b, int bits) {
    if (a.width() != b.width() || a.height() != b.height()) return "size differs";
    const uint32_t keep = (0xFFu << (8 - bits)) & 0xFF;
    const uint32_t mask = keep << 16 | keep << 8 | keep;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if ((a.pixel(x, y) & mask) != (b.pixel(x, y) & mask)) {
                char msg[96];
                std::snprintf(msg, sizeof msg, "pixel (%d,%d): %06X vs %06X", x, y, a.pixel(x, y), b.pixel(x, y));
                return msg;
            }
    return {};
}

class IlbmPeers : public ::testing::Test {
protected:
    void SetUp() override {
        if (!peer::have("/usr/bin/ppmtoilbm") || !peer::have("/usr/bin/ilbmtoppm"))
            GTEST_SKIP() << "netpbm's ppmtoilbm / ilbmtoppm are not installed";
        ASSERT_TRUE(dir_.ok());
        memfs::install_host();
    }
    std::string path(const std::string &name) const { return dir_.file(name); }

    peer::TempDir dir_;
};

// A picture of `colours` distinct colours in a pattern.
testimg::Image few_colours(int w, int h, int colours) {
    testimg::Image img = testimg::make_image(w, h, 24);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t c = uint32_t((x * 3 + y * 5) % colours);
            img.set_pixel(x, y, (c * 37 + 11) % 256 << 16 | (c * 91 + 3) % 256 << 8 | (c * 53 + 200) % 256);
        }
    return img;
}

TEST_F(IlbmPeers, PeerFilesReadToThePeersPixels) {
    // The reader wants a colour map of exactly 2^planes colours, so the
    // pictures have 2, 16, 32, 64 and 256 colours.
    peer::write_pnm(path("c2.ppm"), few_colours(29, 5, 2));
    peer::write_pnm(path("c16.ppm"), few_colours(37, 13, 16));
    peer::write_pnm(path("c32.ppm"), few_colours(37, 13, 32));
    peer::write_pnm(path("c64.ppm"), few_colours(50, 13, 64));
    peer::write_pnm(path("c256.ppm"), few_colours(256, 3, 256));
    peer::write_pnm(path("many.ppm"), testimg::pattern_image(41, 9, 24, 7));
    const struct {
        const char *input, *options;
        int depth;     // depth the library reads
        int top_bits;  // bits a component that the file holds exactly
    } cases[] = {
        {"c2.ppm", "", 1, 8},
        {"c16.ppm", "", 4, 8},
        {"c16.ppm", "-cmethod none", 4, 8},
        {"c32.ppm", "", 8, 8},
        {"c64.ppm", "-maxplanes 8 -cmethod none", 8, 8},
        {"c256.ppm", "-maxplanes 8", 8, 8},
        {"many.ppm", "-24force", 24, 8},
        {"many.ppm", "-24force -cmethod none", 24, 8},
        {"many.ppm", "-ham6", 24, 4},
        {"many.ppm", "-ham6 -cmethod none", 24, 4},
        {"many.ppm", "-ham8", 24, 6},
    };
    for (const auto &c : cases) {
        const std::string iff = path("peer.iff"), ppm = path("peer.ppm");
        ASSERT_EQ(peer::run("/usr/bin/ppmtoilbm " + std::string(c.options) + " " + path(c.input) + " > " + iff), 0) << c.options;
        ASSERT_EQ(peer::run("/usr/bin/ilbmtoppm " + iff + " > " + ppm), 0) << c.options;
        const testimg::Image theirs = peer::read_pnm(ppm);
        ASSERT_GT(theirs.width(), 0) << c.options;
        testimg::Image ours;
        ASSERT_EQ(testimg::read_image(iff, QIM_FT_ILBM, "", &ours), QIM_OK) << c.input << " " << c.options;
        EXPECT_EQ(ours.depth(), c.depth) << c.input << " " << c.options;
        if (c.top_bits == 8) {
            EXPECT_EQ(testimg::compare_pixels(peer::to_rgb(ours), theirs), "") << c.input << " " << c.options;
        } else {
            EXPECT_EQ(compare_top_bits(ours, theirs, c.top_bits), "") << c.input << " " << c.options;
        }
    }
}

TEST_F(IlbmPeers, ColourMapShorterThanThePlanesIsRefused) {
    // 12 colours on 4 planes: the peer writes a colour map of 12 entries
    peer::write_pnm(path("c12.ppm"), few_colours(37, 13, 12));
    ASSERT_EQ(peer::run("/usr/bin/ppmtoilbm " + path("c12.ppm") + " > " + path("c12.iff")), 0);
    testimg::Image ours;
    EXPECT_EQ(testimg::read_image(path("c12.iff"), QIM_FT_ILBM, "", &ours), 906);
}

TEST_F(IlbmPeers, LibraryFilesDecodeInThePeer) {
    for (int depth : {1, 4, 8, 24}) {
        const testimg::Image src = testimg::pattern_image(45, 11, depth, uint32_t(depth));
        const std::string iff = path("ours.iff"), ppm = path("ours.ppm");
        ASSERT_EQ(testimg::write_image(iff, QIM_FT_ILBM, src, ""), QIM_OK) << depth;
        ASSERT_EQ(peer::run("/usr/bin/ilbmtoppm " + iff + " > " + ppm), 0) << depth;
        const testimg::Image theirs = peer::read_pnm(ppm);
        ASSERT_GT(theirs.width(), 0) << depth;
        EXPECT_EQ(testimg::compare_pixels(peer::to_rgb(src), theirs), "") << depth;
    }
    // Flat rows longer than 128 bytes a plane: long runs in every plane row
    for (int depth : {1, 4, 8, 24}) {
        testimg::Image flat = testimg::make_image(1100, 3, depth);
        if (depth < 24) flat.pal[0] = {10, 20, 30};
        else std::fill(flat.data.begin(), flat.data.end(), uint8_t(0xA5));
        const std::string iff = path("flat.iff"), ppm = path("flat.ppm");
        ASSERT_EQ(testimg::write_image(iff, QIM_FT_ILBM, flat, ""), QIM_OK) << depth;
        ASSERT_EQ(peer::run("/usr/bin/ilbmtoppm " + iff + " > " + ppm), 0) << depth;
        const testimg::Image theirs = peer::read_pnm(ppm);
        ASSERT_GT(theirs.width(), 0) << depth;
        EXPECT_EQ(testimg::compare_pixels(peer::to_rgb(flat), theirs), "") << depth;
    }
    // HAM6: the peer decodes the codes as the library does (four bits a component)
    const testimg::Image src = testimg::pattern_image(45, 11, 24, 3);
    const std::string iff = path("ham.iff"), ppm = path("ham.ppm");
    ASSERT_EQ(testimg::write_image(iff, QIM_FT_ILBM, src, "ham6"), QIM_OK);
    ASSERT_EQ(peer::run("/usr/bin/ilbmtoppm " + iff + " > " + ppm), 0);
    testimg::Image ours;
    ASSERT_EQ(testimg::read_image(iff, QIM_FT_ILBM, "", &ours), QIM_OK);
    const testimg::Image theirs = peer::read_pnm(ppm);
    ASSERT_GT(theirs.width(), 0);
    EXPECT_EQ(compare_top_bits(ours, theirs, 4), "");
}

}  // namespace
