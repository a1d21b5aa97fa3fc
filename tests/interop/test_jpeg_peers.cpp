// JPEG against libjpeg's own tools and ImageMagick: files they write read to
// djpeg's pixels, files the library writes read back by djpeg.
#include "images.h"
#include "memfs.h"
#include "peer_pil.h"
#include "peer_pnm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using testimg::Image;

constexpr int kFt = QIM_FT_JPEG;
const std::string kCjpeg = "/usr/bin/cjpeg", kDjpeg = "/usr/bin/djpeg", kConvert = "/usr/bin/convert";

// Smooth colour bands with some detail, at a size that is not a multiple of
// the block size.
Image source_picture(int w, int h) {
    Image img = testimg::make_image(w, h, 24);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t r = uint32_t(x * 255 / (w - 1));
            const uint32_t g = uint32_t(y * 255 / (h - 1));
            const uint32_t b = uint32_t(((x / 8 + y / 8) & 1) ? 200 : 40);
            img.set_pixel(x, y, r << 16 | g << 8 | b);
        }
    return img;
}

// PSNR over all channels; the grey picture's index is its level.
double psnr(const Image &a, const Image &b) {
    double sum = 0;
    size_t n = 0;
    const int channels = a.depth() == 24 ? 3 : 1;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            for (int c = 0; c < channels; ++c) {
                const double d = double((a.pixel(x, y) >> (8 * c)) & 0xFF) - double((b.pixel(x, y) >> (8 * c)) & 0xFF);
                sum += d * d;
                ++n;
            }
    return sum == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 * double(n) / sum);
}

class JpegPeers : public ::testing::Test {
protected:
    void SetUp() override {
        memfs::install_host();
        if (!peer::have(kCjpeg) || !peer::have(kDjpeg)) GTEST_SKIP() << "cjpeg/djpeg not installed (libjpeg-turbo-progs)";
        ASSERT_TRUE(dir.ok());
        ASSERT_TRUE(peer::write_pnm(dir.file("src.ppm"), source_picture(61, 47)));
    }
    // The library's read of `jpg` against djpeg's decode of the same file.
    void expect_reads_as_djpeg(const std::string &jpg, int depth) {
        const std::string ref = dir.file("ref.pnm");
        ASSERT_EQ(peer::run(kDjpeg + " -pnm -outfile '" + ref + "' '" + jpg + "'"), 0);
        Image want, got;
        ASSERT_TRUE(peer::read_pnm(ref, &want));
        ASSERT_EQ(testimg::read_image(jpg, kFt, "", &got), QIM_OK) << jpg;
        ASSERT_EQ(got.depth(), depth);
        ASSERT_EQ(got.width(), want.width());
        ASSERT_EQ(got.height(), want.height());
        EXPECT_GE(psnr(got, want), 40.0) << jpg;
    }
    peer::TempDir dir;
};

TEST_F(JpegPeers, FilesWrittenByCjpegReadAsDjpegDecodesThem) {
    const struct { const char *args; int depth; } cases[] = {
        {"-quality 90", 24}, {"-quality 75 -progressive", 24}, {"-quality 90 -grayscale", 8},
        {"-quality 60 -sample 1x1 -optimize", 24}, {"-grayscale -progressive", 8},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args);
        const std::string jpg = dir.file("c.jpg");
        ASSERT_EQ(peer::run(kCjpeg + " " + c.args + " -outfile '" + jpg + "' '" + dir.file("src.ppm") + "'"), 0);
        expect_reads_as_djpeg(jpg, c.depth);
    }
}

TEST_F(JpegPeers, FileWrittenByImageMagickReads) {
    if (!peer::have(kConvert)) GTEST_SKIP() << "ImageMagick not installed";
    const std::string jpg = dir.file("im.jpg");
    ASSERT_EQ(peer::run(kConvert + " '" + dir.file("src.ppm") + "' -quality 85 '" + jpg + "'"), 0);
    expect_reads_as_djpeg(jpg, 24);
}

TEST_F(JpegPeers, FilesTheLibraryWritesMatchCjpegAndReadBackInDjpeg) {
    const Image src = source_picture(61, 47);
    const struct { const char *opt, *cjpeg_args; } cases[] = {
        {"", "-quality 75"}, {"quality=95", "-quality 95"}, {"prog", "-quality 75 -progressive"},
        {"quality=30,prog", "-quality 30 -progressive"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.opt);
        const std::string jpg = dir.file("lib.jpg"), peer_jpg = dir.file("peer.jpg");
        ASSERT_EQ(testimg::write_image(jpg, kFt, src, c.opt), QIM_OK);
        // Same settings, same encoder: the same bytes as cjpeg gives.
        ASSERT_EQ(peer::run(kCjpeg + " " + c.cjpeg_args + " -outfile '" + peer_jpg + "' '" + dir.file("src.ppm") + "'"), 0);
        EXPECT_EQ(peer::slurp(jpg), peer::slurp(peer_jpg));
        const std::string ref = dir.file("back.ppm");
        ASSERT_EQ(peer::run(kDjpeg + " -pnm -outfile '" + ref + "' '" + jpg + "'"), 0);
        Image back;
        ASSERT_TRUE(peer::read_pnm(ref, &back));
        EXPECT_GE(psnr(back, src), 20.0);  // the sharp blue squares lose their chroma edges
        expect_reads_as_djpeg(jpg, 24);
    }
}

TEST_F(JpegPeers, CmykAndYcckFilesReadAsPilSeesThem) {
    if (!peer::have(kConvert) || !peer::have_pil()) GTEST_SKIP() << "ImageMagick or PIL not installed";
    // Both peers store the inks inverted, with Adobe's marker; ImageMagick's
    // file is YCCK, PIL's CMYK.  Both sides decode the inks with the same
    // libjpeg, and the library's subtractive rule applied to PIL's inks gives
    // the library's pixels exactly.
    const Image src = source_picture(45, 31);
    const std::string in = dir.file("cmyk_src.ppm");
    ASSERT_TRUE(peer::write_pnm(in, src));
    const struct { const char *name; std::string make; } cases[] = {
        {"ImageMagick YCCK", kConvert + " '" + in + "' -colorspace CMYK -quality 90 "},
        {"PIL CMYK", peer::kPython + " -c \"import sys; from PIL import Image; "
                     "Image.open(sys.argv[1]).convert('CMYK').save(sys.argv[2], quality=90)\" '" + in + "' "},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string jpg = dir.file("cmyk" + std::to_string(n++) + ".jpg");
        ASSERT_EQ(peer::run(c.make + "'" + jpg + "'"), 0) << c.make;
        Image ours, by_pil;
        ASSERT_EQ(testimg::read_image(jpg, kFt, "", &ours), QIM_OK);
        EXPECT_EQ(ours.depth(), 24);
        ASSERT_TRUE(peer::pil_decode(jpg, jpg + ".ppm", &by_pil));
        EXPECT_EQ(peer::max_difference(ours, by_pil), 0);
        EXPECT_GT(psnr(ours, src), 20.0);  // the peer's own split into inks loses some
    }
}

}  // namespace
