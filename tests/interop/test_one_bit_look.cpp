// A 1-bit picture looks the same after `vlqim convert` from any format that
// reads 1 bit to any format that writes it: black pixels stay black, white
// ones white.  The sources are written by peer tools where one writes the
// format (else by the library), and every result is decoded by a peer tool
// where one reads the format (else by the library), so a reader and a writer
// that are wrong the same way cannot hide each other.
#include "images.h"
#include "memfs.h"
#include "peer_pnm.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using testimg::Image;

const std::string kTool = VLQIM_TOOL;
const std::string kPpmtoppm = "/usr/bin/ppmtoppm";

struct OneBitFormat {
    const char *ext;
    int ft;
    // Writes the format from the PBM file $in to $out (empty: the library writes it).
    std::string peer_writer;
    // Decodes the format from $in to a netpbm file on standard output (empty:
    // the library reads it).
    std::string peer_reader;
};

const OneBitFormat kFormats[] = {
    {"bmp", QIM_FT_BMP, "/usr/bin/ppmtobmp $in", "/usr/bin/bmptopnm $in"},
    {"gif", QIM_FT_GIF, "/usr/bin/pamtogif $in", "/usr/bin/giftopnm $in"},
    {"pcx", QIM_FT_PCX, "/usr/bin/ppmtopcx $in", "/usr/bin/pcxtoppm $in"},
    {"tif", QIM_FT_TIFF, "/usr/bin/pnmtotiff $in", "/usr/bin/tifftopnm $in"},
    {"iff", QIM_FT_ILBM, "/usr/bin/ppmtoilbm $in", "/usr/bin/ilbmtoppm $in"},
    {"xbm", QIM_FT_XBM, "/usr/bin/pbmtoxbm $in", "/usr/bin/xbmtopbm $in"},
    {"img", QIM_FT_GEMRAS, "/usr/bin/pbmtogem $in", "/usr/bin/gemtopnm $in"},
    {"spr", QIM_FT_SPRITE, "", ""},
    {"pse", QIM_FT_PSEG, "", ""},
};

std::string with(std::string cmd, const std::string &in) {
    const size_t at = cmd.find("$in");
    return cmd.replace(at, 3, "'" + in + "'");
}

class OneBitLook : public ::testing::Test {
protected:
    void SetUp() override {
        memfs::install_host();
        ASSERT_TRUE(dir.ok());
        // Black and white in an uneven pattern, black down the left edge.
        look = testimg::make_image(29, 7, 1);
        look.pal[0] = {255, 255, 255};
        look.pal[1] = {0, 0, 0};
        for (int y = 0; y < look.height(); ++y)
            for (int x = 0; x < look.width(); ++x) look.set_pixel(x, y, x == 0 || (3 * x + 5 * y) % 7 < 3);
        ASSERT_TRUE(peer::write_pnm(dir.file("look.pbm"), look));
    }

    // The source file of a format, written by its peer or by the library.
    std::string source(const OneBitFormat &f) {
        const std::string out = dir.file(std::string("src.") + f.ext);
        if (f.peer_writer.empty()) {
            EXPECT_EQ(testimg::write_image(out, f.ft, look, ""), QIM_OK) << f.ext;
        } else {
            EXPECT_EQ(peer::run(with(f.peer_writer, dir.file("look.pbm")) + " > '" + out + "'"), 0) << f.ext;
        }
        return out;
    }

    // How a file of the format looks, decoded by its peer or by the library.
    Image looks(const OneBitFormat &f, const std::string &file) {
        Image img;
        if (f.peer_reader.empty()) {
            if (testimg::read_image(file, f.ft, "", &img) != QIM_OK) return Image();
            return crop(peer::to_rgb(img));
        }
        const std::string ppm = file + ".ppm";
        if (peer::run(with(f.peer_reader, file) + " 2>/dev/null | " + kPpmtoppm + " > '" + ppm + "'") != 0) return Image();
        return crop(peer::read_pnm(ppm));
    }

    // A page segment holds whole bytes a row, so what came through one is
    // wider than the picture: the picture is its left part.
    Image crop(const Image &img) const {
        const int width = look.width();
        if (img.width() < width || img.width() > (width + 7) / 8 * 8) return img;
        Image out = testimg::make_image(width, img.height(), img.depth());
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < width; ++x) out.set_pixel(x, y, img.pixel(x, y));
        return out;
    }

    peer::TempDir dir;
    Image look;
};

TEST_F(OneBitLook, EveryReaderToEveryWriter) {
    for (const OneBitFormat &f : kFormats) {
        PEER_NEED(kPpmtoppm);
        if (!f.peer_writer.empty()) PEER_NEED(f.peer_writer.substr(0, f.peer_writer.find(' ')));
        if (!f.peer_reader.empty()) PEER_NEED(f.peer_reader.substr(0, f.peer_reader.find(' ')));
    }
    const Image want = peer::to_rgb(look);
    for (const OneBitFormat &from : kFormats) {
        const std::string in = source(from);
        ASSERT_EQ(testimg::compare_pixels(looks(from, in), want), "") << "source " << from.ext;
        for (const OneBitFormat &to : kFormats) {
            const std::string out = dir.file(std::string("out.") + to.ext);
            ASSERT_EQ(peer::run("'" + kTool + "' convert '" + in + "' '" + out + "'"), 0) << from.ext << " to " << to.ext;
            EXPECT_EQ(testimg::compare_pixels(looks(to, out), want), "") << from.ext << " to " << to.ext;
        }
    }
}

// What the user gives with -r or -w is used as given: a BMP read without
// "inv" swaps its two colours, and a 1-bit BMP written with other options
// stores the bits as they are.
TEST_F(OneBitLook, UserOptionsReplaceTheToolsOwn) {
    PEER_NEED("/usr/bin/ppmtobmp", "/usr/bin/bmptopnm", kPpmtoppm);
    const OneBitFormat &bmp = kFormats[0], &gif = kFormats[1];
    const std::string in = source(bmp);
    const Image want = peer::to_rgb(look);
    Image inverted = want;
    for (size_t i = 0; i < inverted.data.size(); ++i) inverted.data[i] = uint8_t(~inverted.data[i]);
    const std::string out_gif = dir.file("u.gif"), out_bmp = dir.file("u.bmp");
    ASSERT_EQ(peer::run("'" + kTool + "' convert '" + in + "' '" + out_gif + "' -r index=0"), 0);
    EXPECT_EQ(testimg::compare_pixels(looks(gif, out_gif), inverted), "");
    ASSERT_EQ(peer::run("'" + kTool + "' convert '" + in + "' '" + out_gif + "' -r inv"), 0);
    EXPECT_EQ(testimg::compare_pixels(looks(gif, out_gif), want), "");
    // a picture with white on index 0, its bits written as they are, comes
    // out inverted
    ASSERT_EQ(testimg::write_image(out_gif, QIM_FT_GIF, look, ""), QIM_OK);
    ASSERT_EQ(peer::run("'" + kTool + "' convert '" + out_gif + "' '" + out_bmp + "' -w win"), 0);
    EXPECT_EQ(testimg::compare_pixels(looks(bmp, out_bmp), inverted), "");
}

}  // namespace
