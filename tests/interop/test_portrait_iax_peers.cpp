// Portrait and IAX against ImageMagick's raw readers and writers: Portrait is
// planar RGB with every line mirrored ("-flop -interlace plane rgb:"), IAX is
// raw grey bytes ("gray:").
#include "images.h"
#include "memfs.h"
#include "vlqim.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
constexpr const char *kConvert = "/usr/bin/convert";

Bytes slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void spit(const std::string &path, const Bytes &b) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(b.data()), std::streamsize(b.size()));
}

// Reads a binary PGM or PPM with maximum 255 (8- or 24-bit picture, grey
// palette for PGM); width 0 when it is neither.
testimg::Image read_pnm(const std::string &path) {
    const Bytes f = slurp(path);
    testimg::Image img;
    if (f.size() < 2 || f[0] != 'P' || (f[1] != '5' && f[1] != '6')) return img;
    const bool rgb = f[1] == '6';
    size_t p = 2;
    auto number = [&]() {
        while (p < f.size() && (f[p] == ' ' || f[p] == '\n' || f[p] == '\t' || f[p] == '\r')) ++p;
        int v = 0;
        while (p < f.size() && f[p] >= '0' && f[p] <= '9') v = v * 10 + (f[p++] - '0');
        return v;
    };
    const int w = number(), h = number(), maxval = number();
    ++p;
    const size_t n = size_t(w) * size_t(h) * (rgb ? 3 : 1);
    if (maxval != 255 || f.size() < p + n) return img;
    img = testimg::make_image(w, h, rgb ? 24 : 8);
    for (int i = 0; i < 256; ++i) img.pal[i] = {uint8_t(i), uint8_t(i), uint8_t(i)};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (rgb) {
                img.set_pixel(x, y, uint32_t(f[p]) << 16 | uint32_t(f[p + 1]) << 8 | f[p + 2]);
                p += 3;
            } else {
                img.set_pixel(x, y, f[p++]);
            }
        }
    return img;
}

void write_pnm(const std::string &path, const testimg::Image &img) {
    const bool rgb = img.depth() == 24;
    const std::string head = std::string(rgb ? "P6\n" : "P5\n") + std::to_string(img.width()) + " " +
                             std::to_string(img.height()) + "\n255\n";
    Bytes b(head.begin(), head.end());
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const uint32_t v = img.pixel(x, y);
            if (rgb) b.push_back(uint8_t(v >> 16)), b.push_back(uint8_t(v >> 8));
            b.push_back(uint8_t(v));
        }
    spit(path, b);
}

class RawPeers : public ::testing::Test {
protected:
    void SetUp() override {
        if (access(kConvert, X_OK) != 0) GTEST_SKIP() << "ImageMagick (/usr/bin/convert) is not installed";
        char tmpl[] = "/tmp/vlqim_raw_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        memfs::install_host();
    }
    void TearDown() override {
        if (!dir_.empty()) std::system(("rm -rf '" + dir_ + "'").c_str());
    }
    std::string path(const std::string &name) const { return dir_ + "/" + name; }
    bool convert(const std::string &args) {
        return std::system((std::string(kConvert) + " " + args + " 2>/dev/null").c_str()) == 0;
    }
    std::string dir_;
};

TEST_F(RawPeers, PortraitFromPlanarRgb) {
    const testimg::Image src = testimg::pattern_image(512, 512, 24, 5);
    write_pnm(path("src.ppm"), src);
    ASSERT_TRUE(convert(path("src.ppm") + " -flop -interlace plane rgb:" + path("peer.cvp")));
    testimg::Image ours;
    ASSERT_EQ(testimg::read_image(path("peer.cvp"), QIM_FT_PORTRAIT, "", &ours), QIM_OK);
    EXPECT_EQ(testimg::compare_pixels(src, ours), "");
}

TEST_F(RawPeers, PortraitToPlanarRgb) {
    const testimg::Image src = testimg::pattern_image(512, 512, 24, 9);
    ASSERT_EQ(testimg::write_image(path("ours.cvp"), QIM_FT_PORTRAIT, src, ""), QIM_OK);
    ASSERT_TRUE(convert("-size 512x512 -depth 8 -interlace plane rgb:" + path("ours.cvp") + " -flop " +
                        path("back.ppm")));
    const testimg::Image peer = read_pnm(path("back.ppm"));
    ASSERT_EQ(peer.depth(), 24);
    EXPECT_EQ(testimg::compare_pixels(src, peer), "");
}

TEST_F(RawPeers, IaxFromRawGrey) {
    testimg::Image src = testimg::pattern_image(77, 31, 8, 2);
    for (int i = 0; i < 256; ++i) src.pal[i] = {uint8_t(i), uint8_t(i), uint8_t(i)};
    write_pnm(path("src.pgm"), src);
    ASSERT_TRUE(convert(path("src.pgm") + " -depth 8 gray:" + path("peer.iax")));
    testimg::Image ours;
    ASSERT_EQ(testimg::read_image(path("peer.iax"), QIM_FT_IAX, "width=77", &ours), QIM_OK);
    EXPECT_EQ(ours.height(), 31);
    EXPECT_EQ(testimg::compare_pixels(src, ours), "");
}

TEST_F(RawPeers, IaxToRawGrey) {
    // a coloured palette: the peer sees the grey levels the library writes
    testimg::Image src = testimg::pattern_image(64, 20, 8, 4);
    ASSERT_EQ(testimg::write_image(path("ours.iax"), QIM_FT_IAX, src, "g"), QIM_OK);
    ASSERT_TRUE(convert("-size 64x20 -depth 8 gray:" + path("ours.iax") + " " + path("back.pgm")));
    const testimg::Image peer = read_pnm(path("back.pgm"));
    ASSERT_EQ(peer.depth(), 8);
    for (int i = 0; i < 256; ++i) src.pal[i] = {src.pal[i].g, src.pal[i].g, src.pal[i].g};
    EXPECT_EQ(testimg::compare_pixels(src, peer), "");
}

}  // namespace
