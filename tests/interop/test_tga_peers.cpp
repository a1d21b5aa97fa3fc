// Targa against ImageMagick and netpbm: their files (run-length, mapped,
// grey, 24 and 32 bits, top-down) read to the source pixels; the library's
// files (8, 16, 24, 32 bits, both row orders) read back by them.
#include "images.h"
#include "memfs.h"
#include "peer_pil.h"
#include "peer_pnm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

using testimg::Image;

constexpr int kFt = QIM_FT_TARGA;
const std::string kConvert = "/usr/bin/convert", kPamtotga = "/usr/bin/pamtotga", kTgatoppm = "/usr/bin/tgatoppm";

// Few colours (so that colour-mapped files can hold them), in runs and single
// pixels, at an odd size.
Image source_picture() {
    Image img = testimg::make_image(45, 21, 24);
    const uint32_t colours[5] = {0xFF0000, 0x00FF00, 0x1020F0, 0xFFFFFF, 0x808000};
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) img.set_pixel(x, y, colours[(x / (1 + y % 4) + y) % 5]);
    return img;
}

class TgaPeers : public ::testing::Test {
protected:
    void SetUp() override {
        memfs::install_host();
        ASSERT_TRUE(dir.ok());
        src = source_picture();
        ASSERT_TRUE(peer::write_pnm(dir.file("src.ppm"), src));
        grey = testimg::make_image(45, 21, 8);
        for (int i = 0; i < 256; ++i) grey.pal[i] = {uint8_t(i), uint8_t(i), uint8_t(i)};
        for (int y = 0; y < 21; ++y)
            for (int x = 0; x < 45; ++x) grey.set_pixel(x, y, uint32_t((x * 5 + y * 11) & 0xFF));
        ASSERT_TRUE(peer::write_pnm(dir.file("grey.pgm"), grey));
    }
    peer::TempDir dir;
    Image src, grey;
};

TEST_F(TgaPeers, FilesWrittenByNetpbmRead) {
    if (!peer::have(kPamtotga)) GTEST_SKIP() << "netpbm not installed";
    const struct { const char *args, *input; bool mapped_or_grey; } cases[] = {
        {"-rgb", "src.ppm", false},          // run-length true colour (the default)
        {"-rgb -norle", "src.ppm", false},
        {"-cmap", "src.ppm", true},          // run-length colour-mapped
        {"-cmap -norle", "src.ppm", true},
        {"-mono", "grey.pgm", true},         // run-length grey, with an identification field
        {"-mono -norle", "grey.pgm", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args);
        const std::string tga = dir.file("n.tga");
        ASSERT_EQ(peer::run(kPamtotga + " " + c.args + " '" + dir.file(c.input) + "' > '" + tga + "'"), 0);
        Image got;
        ASSERT_EQ(testimg::read_image(tga, kFt, "", &got), QIM_OK);
        const Image &want = std::string(c.input) == "grey.pgm" ? grey : src;
        EXPECT_EQ(got.depth(), c.mapped_or_grey ? 8 : 24);
        EXPECT_EQ(testimg::compare_pixels(got, want), "");
    }
}

TEST_F(TgaPeers, FilesWrittenByImageMagickRead) {
    if (!peer::have(kConvert)) GTEST_SKIP() << "ImageMagick not installed";
    // This ImageMagick takes the row order as a display hint: it writes a
    // true file only when told the picture's orientation, and reads one
    // right only when asked to apply it.
    const char *cases[] = {
        "-orient TopLeft",                   // top-down, uncompressed
        "-orient TopLeft -compress RLE",     // run-length
        "-orient TopLeft -alpha set -channel A -evaluate set 50%",  // 32 bits
        "-orient TopLeft -alpha set -channel A -evaluate set 50% -compress RLE",
    };
    for (const char *args : cases) {
        SCOPED_TRACE(args);
        const std::string tga = dir.file("m.tga");
        ASSERT_EQ(peer::run(kConvert + " '" + dir.file("src.ppm") + "' " + args + " tga:'" + tga + "'"), 0);
        Image got;
        ASSERT_EQ(testimg::read_image(tga, kFt, "", &got), QIM_OK);
        EXPECT_EQ(testimg::compare_pixels(got, src), "");
    }
}

TEST_F(TgaPeers, FilesTheLibraryWritesReadInPeers) {
    const bool netpbm = peer::have(kTgatoppm), magick = peer::have(kConvert);
    if (!netpbm && !magick) GTEST_SKIP() << "neither netpbm nor ImageMagick installed";
    Image mapped = testimg::make_image(45, 21, 8);
    for (int i = 0; i < 256; ++i) mapped.pal[i] = {uint8_t(i * 7), uint8_t(255 - i), uint8_t(i * 3)};
    for (int y = 0; y < 21; ++y)
        for (int x = 0; x < 45; ++x) mapped.set_pixel(x, y, uint32_t((x + 3 * y) & 0xFF));
    const struct { const Image *img; const char *opt; int tolerance; } cases[] = {
        {&src, "", 0}, {&src, "ydown", 0}, {&src, "32", 0}, {&src, "32,ydown", 0},
        {&src, "16", 8},  // five bits a component, widened by each peer in its own way
        {&mapped, "", 0}, {&mapped, "ydown", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.opt);
        const std::string tga = dir.file("lib.tga"), ppm = dir.file("back.ppm");
        ASSERT_EQ(testimg::write_image(tga, kFt, *c.img, c.opt), QIM_OK);
        if (netpbm) {
            ASSERT_EQ(peer::run(kTgatoppm + " '" + tga + "' | /usr/bin/pamdepth 255 > '" + ppm + "'"), 0);
            Image back;
            ASSERT_TRUE(peer::read_pnm(ppm, &back));
            EXPECT_LE(peer::max_difference(back, *c.img), c.tolerance) << "tgatoppm";
        }
        if (magick) {
            ASSERT_EQ(peer::run(kConvert + " tga:'" + tga + "' -auto-orient -depth 8 ppm:'" + ppm + "'"), 0);
            Image back;
            ASSERT_TRUE(peer::read_pnm(ppm, &back));
            EXPECT_LE(peer::max_difference(back, *c.img), c.tolerance) << "ImageMagick";
        }
    }
}

TEST_F(TgaPeers, VariantsReadAsPilSeesThem) {
    if (!peer::have_pil()) GTEST_SKIP() << "PIL not installed (python3-pil)";
    // Grey with alpha written by PIL, as PIL reads it (over white); colour
    // maps of 15-, 16- and 32-bit entries and 16-bit pixels made here from
    // the picture, as ImageMagick reads them (PIL takes 15-bit entries for
    // other colours and refuses 32-bit ones).  ImageMagick widens 5-bit
    // fields by truncation (16 of 31 is 131), the library by rounding (132):
    // one step apart at most; both give 255 for 31.
    const std::string py = peer::kPython + " -c \"import sys; from PIL import Image; im = Image.open(sys.argv[1]); ";
    const struct { const char *name; std::string make; int depth, tolerance; } cases[] = {
        {"PIL grey with alpha",
         py + "im = im.convert('L'); a = im.point(lambda v: (v * 7) & 255); im.putalpha(a); im.save(sys.argv[2])\"",
         8, 0},
        {"PIL grey with alpha in runs",
         py + "im = im.convert('L'); a = im.point(lambda v: 255 - v); im.putalpha(a); im.save(sys.argv[2], rle=True)\"",
         8, 0},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string tga = dir.file("variant" + std::to_string(n++) + ".tga");
        ASSERT_EQ(peer::run(c.make + " '" + dir.file("grey.pgm") + "' '" + tga + "'"), 0) << c.make;
        const std::vector<uint8_t> f = peer::slurp(tga);
        ASSERT_GE(f.size(), 18u);
        EXPECT_EQ(f[16], 16);  // two bytes a pixel
        Image ours, by_pil;
        ASSERT_EQ(testimg::read_image(tga, kFt, "", &ours), QIM_OK);
        EXPECT_EQ(ours.depth(), c.depth);
        ASSERT_TRUE(peer::pil_decode(tga, tga + ".ppm", &by_pil));
        const int difference = peer::max_difference(ours, by_pil);
        EXPECT_GE(difference, 0) << "sizes differ";
        EXPECT_LE(difference, c.tolerance);
    }

    // Files made here: the picture's colours as 5-bit fields, in pixels and
    // in colour maps of every entry size PIL reads.
    const auto word_of = [](uint32_t rgb) {
        return uint16_t(((rgb >> 19) & 31) << 10 | ((rgb >> 11) & 31) << 5 | ((rgb >> 3) & 31));
    };
    std::vector<uint32_t> colours;
    for (int y = 0; y < src.height(); ++y)
        for (int x = 0; x < src.width(); ++x)
            if (std::find(colours.begin(), colours.end(), src.pixel(x, y)) == colours.end()) colours.push_back(src.pixel(x, y));
    ASSERT_LE(colours.size(), 256u);
    for (const int entry_bits : {15, 16, 32, 0}) {
        SCOPED_TRACE(entry_bits ? "colour map of " + std::to_string(entry_bits) + "-bit entries" : "16-bit pixels");
        const bool mapped = entry_bits != 0;
        std::vector<uint8_t> f(18, 0);
        f[1] = mapped;
        f[2] = mapped ? 1 : 2;
        f[5] = uint8_t(mapped ? colours.size() : 0);
        f[7] = uint8_t(entry_bits);
        f[12] = uint8_t(src.width()), f[14] = uint8_t(src.height());
        f[16] = mapped ? 8 : 16;
        if (mapped)
            for (uint32_t rgb : colours) {
                if (entry_bits == 32) {
                    f.insert(f.end(), {uint8_t(rgb), uint8_t(rgb >> 8), uint8_t(rgb >> 16), 255});
                } else {
                    const uint16_t w = word_of(rgb);
                    f.insert(f.end(), {uint8_t(w), uint8_t(w >> 8)});
                }
            }
        for (int y = src.height() - 1; y >= 0; --y)  // bottom line first
            for (int x = 0; x < src.width(); ++x) {
                const uint32_t rgb = src.pixel(x, y);
                if (mapped) {
                    f.push_back(uint8_t(std::find(colours.begin(), colours.end(), rgb) - colours.begin()));
                } else {
                    const uint16_t w = word_of(rgb);
                    f.insert(f.end(), {uint8_t(w), uint8_t(w >> 8)});
                }
            }
        const std::string tga = dir.file("made" + std::to_string(entry_bits) + ".tga");
        ASSERT_TRUE(peer::spit(tga, f));
        if (!peer::have(kConvert)) GTEST_SKIP() << "ImageMagick not installed";
        Image ours, by_magick;
        ASSERT_EQ(testimg::read_image(tga, kFt, "", &ours), QIM_OK);
        const std::string ppm = tga + ".ppm";
        ASSERT_EQ(peer::run(kConvert + " tga:'" + tga + "' -auto-orient -depth 8 ppm:'" + ppm + "'"), 0);
        ASSERT_TRUE(peer::read_pnm(ppm, &by_magick));
        const int difference = peer::max_difference(ours, by_magick);
        EXPECT_GE(difference, 0) << "sizes differ";
        EXPECT_LE(difference, entry_bits == 32 ? 0 : 1);
        if (!mapped) {  // white, 31 in every field, is white
            EXPECT_EQ(ours.pixel(28, 0), 0xFFFFFFu);
        }
    }
}

}  // namespace
