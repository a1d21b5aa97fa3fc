// ILBM against netpbm's ppmtoilbm and ilbmtoppm: files the peer writes
// (colour maps, 24 planes, HAM6, HAM8, compressed or not) read to the pixels
// the peer decodes from them, and files the library writes decode in the peer
// to the library's pixels.
#include "images.h"
#include "memfs.h"
#include "vlqim.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

bool have(const char *tool) { return access(tool, X_OK) == 0; }

Bytes slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void spit(const std::string &path, const Bytes &b) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(b.data()), std::streamsize(b.size()));
}

// A P6 file with maximum 255 as a 24-bit picture; width 0 when it is not one.
testimg::Image read_ppm(const std::string &path) {
    const Bytes f = slurp(path);
    testimg::Image img;
    size_t p = 0;
    auto number = [&]() {
        while (p < f.size() && (f[p] == ' ' || f[p] == '\n' || f[p] == '\t' || f[p] == '\r')) ++p;
        int v = 0;
        while (p < f.size() && f[p] >= '0' && f[p] <= '9') v = v * 10 + (f[p++] - '0');
        return v;
    };
    if (f.size() < 2 || f[0] != 'P' || f[1] != '6') return img;
    p = 2;
    const int w = number(), h = number(), maxval = number();
    ++p;
    if (maxval != 255 || f.size() < p + size_t(w) * size_t(h) * 3) return img;
    img = testimg::make_image(w, h, 24);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x, p += 3) img.set_pixel(x, y, uint32_t(f[p]) << 16 | uint32_t(f[p + 1]) << 8 | f[p + 2]);
    return img;
}

void write_ppm(const std::string &path, const testimg::Image &img) {
    std::string head = "P6\n" + std::to_string(img.width()) + " " + std::to_string(img.height()) + "\n255\n";
    Bytes b(head.begin(), head.end());
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const uint32_t v = img.pixel(x, y);
            b.push_back(uint8_t(v >> 16)), b.push_back(uint8_t(v >> 8)), b.push_back(uint8_t(v));
        }
    spit(path, b);
}

// The picture's colours as 0xRRGGBB whatever its depth.
testimg::Image as_rgb(const testimg::Image &img) {
    testimg::Image out = testimg::make_image(img.width(), img.height(), 24);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            uint32_t v = img.pixel(x, y);
            if (img.depth() < 24) v = uint32_t(img.pal[v].r) << 16 | uint32_t(img.pal[v].g) << 8 | img.pal[v].b;
            out.set_pixel(x, y, v);
        }
    return out;
}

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
        if (!have("/usr/bin/ppmtoilbm") || !have("/usr/bin/ilbmtoppm"))
            GTEST_SKIP() << "netpbm's ppmtoilbm / ilbmtoppm are not installed";
        char tmpl[] = "/tmp/vlqim_ilbm_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        memfs::install_host();
    }
    void TearDown() override {
        if (!dir_.empty()) std::system(("rm -rf '" + dir_ + "'").c_str());
    }
    std::string path(const std::string &name) const { return dir_ + "/" + name; }
    bool run(const std::string &cmd) { return std::system((cmd + " 2>/dev/null").c_str()) == 0; }

    std::string dir_;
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
    write_ppm(path("c2.ppm"), few_colours(29, 5, 2));
    write_ppm(path("c16.ppm"), few_colours(37, 13, 16));
    write_ppm(path("c32.ppm"), few_colours(37, 13, 32));
    write_ppm(path("c64.ppm"), few_colours(50, 13, 64));
    write_ppm(path("c256.ppm"), few_colours(256, 3, 256));
    write_ppm(path("many.ppm"), testimg::pattern_image(41, 9, 24, 7));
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
        ASSERT_TRUE(run("/usr/bin/ppmtoilbm " + std::string(c.options) + " " + path(c.input) + " > " + iff)) << c.options;
        ASSERT_TRUE(run("/usr/bin/ilbmtoppm " + iff + " > " + ppm)) << c.options;
        const testimg::Image peer = read_ppm(ppm);
        ASSERT_GT(peer.width(), 0) << c.options;
        testimg::Image ours;
        ASSERT_EQ(testimg::read_image(iff, QIM_FT_ILBM, "", &ours), QIM_OK) << c.input << " " << c.options;
        EXPECT_EQ(ours.depth(), c.depth) << c.input << " " << c.options;
        if (c.top_bits == 8) {
            EXPECT_EQ(testimg::compare_pixels(as_rgb(ours), peer), "") << c.input << " " << c.options;
        } else {
            EXPECT_EQ(compare_top_bits(ours, peer, c.top_bits), "") << c.input << " " << c.options;
        }
    }
}

TEST_F(IlbmPeers, ColourMapShorterThanThePlanesIsRefused) {
    // 12 colours on 4 planes: the peer writes a colour map of 12 entries
    write_ppm(path("c12.ppm"), few_colours(37, 13, 12));
    ASSERT_TRUE(run("/usr/bin/ppmtoilbm " + path("c12.ppm") + " > " + path("c12.iff")));
    testimg::Image ours;
    EXPECT_EQ(testimg::read_image(path("c12.iff"), QIM_FT_ILBM, "", &ours), 906);
}

TEST_F(IlbmPeers, LibraryFilesDecodeInThePeer) {
    for (int depth : {1, 4, 8, 24}) {
        const testimg::Image src = testimg::pattern_image(45, 11, depth, uint32_t(depth));
        const std::string iff = path("ours.iff"), ppm = path("ours.ppm");
        ASSERT_EQ(testimg::write_image(iff, QIM_FT_ILBM, src, ""), QIM_OK) << depth;
        ASSERT_TRUE(run("/usr/bin/ilbmtoppm " + iff + " > " + ppm)) << depth;
        const testimg::Image peer = read_ppm(ppm);
        ASSERT_GT(peer.width(), 0) << depth;
        EXPECT_EQ(testimg::compare_pixels(as_rgb(src), peer), "") << depth;
    }
    // HAM6: the peer decodes the codes as the library does (four bits a component)
    const testimg::Image src = testimg::pattern_image(45, 11, 24, 3);
    const std::string iff = path("ham.iff"), ppm = path("ham.ppm");
    ASSERT_EQ(testimg::write_image(iff, QIM_FT_ILBM, src, "ham6"), QIM_OK);
    ASSERT_TRUE(run("/usr/bin/ilbmtoppm " + iff + " > " + ppm));
    testimg::Image ours;
    ASSERT_EQ(testimg::read_image(iff, QIM_FT_ILBM, "", &ours), QIM_OK);
    const testimg::Image peer = read_ppm(ppm);
    ASSERT_GT(peer.width(), 0);
    EXPECT_EQ(compare_top_bits(ours, peer, 4), "");
}

}  // namespace
