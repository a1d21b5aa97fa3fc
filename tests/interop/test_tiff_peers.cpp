// TIFF files exchanged with the libtiff tools (tiffcp in its codings,
// layouts and byte orders; tiffinfo, tiffdump, tiff2rgba), ImageMagick and
// netpbm (pnmtotiff, tifftopnm): files a peer writes are read to the peer's
// own pixels, and files the library writes are read back by the peers to the
// same pixels.
#include "images.h"
#include "memfs.h"
#include "peer_pnm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const std::string kConvert = "/usr/bin/convert";
const std::string kTiffcp = "/usr/bin/tiffcp";
const std::string kTiffinfo = "/usr/bin/tiffinfo";
const std::string kTiffdump = "/usr/bin/tiffdump";
const std::string kTiff2rgba = "/usr/bin/tiff2rgba";
const std::string kPnmtotiff = "/usr/bin/pnmtotiff";
const std::string kTifftopnm = "/usr/bin/tifftopnm";
const std::string kPamdepth = "/usr/bin/pamdepth";

// A pattern with flat stretches (long LZW strings and PackBits runs) and
// noise (a dictionary that fills up).
testimg::Image picture(int w, int h, int depth) {
    // The last argument changes with depth and width, so the cases do not all share one pattern:
    // picture(37, 23, 24) passes 157, picture(300, 40, 8) passes 340.
    testimg::Image img = testimg::pattern_image(w, h, depth, uint32_t(5 * depth + w));
    // Every fourth row is one colour from column w / 4 to the right edge; at width 300 that is 225
    // equal pixels from column 75. At width 1 the flat part starts at column 0 and covers the
    // whole row. Below 24 bits the value is palette index 1, not a colour.
    for (int y = 0; y < h; y += 4)
        for (int x = w / 4; x < w; ++x) img.set_pixel(x, y, depth == 24 ? 0x3C78B4 : 1);
    if (depth == 1) img.pal[0] = {0, 0, 0}, img.pal[1] = {255, 255, 255};
    // Index and grey level become the same number, so a PGM made from the picture holds the
    // indices themselves. Depth 4 keeps the palette that pattern_image gave it.
    if (depth == 8)
        for (int i = 0; i < 256; ++i) img.pal[i] = {uint8_t(i), uint8_t(i), uint8_t(i)};
    return img;
}

class TiffPeers : public ::testing::Test {
protected:
    void SetUp() override {
        memfs::install_host();
        ASSERT_TRUE(dir.ok());
    }
    // The peer's pixels: tifftopnm, brought to 8 bits a sample.
    bool peer_decode(const std::string &tif, testimg::Image *out) {
        const std::string pnm = tif + ".peer.pnm";
        return peer::run(kTifftopnm + " -quiet '" + tif + "' | " + kPamdepth + " 255 > '" + pnm + "'") == 0 &&
               peer::read_pnm(pnm, out);
    }
    // ImageMagick's pixels, an alpha channel laid over white.
    bool peer_decode_im(const std::string &tif, testimg::Image *out) {
        const std::string ppm = tif + ".im.ppm";
        return peer::run(kConvert + " '" + tif + "' -colorspace sRGB -background white -alpha remove -depth 8 ppm:'" + ppm +
                         "'") == 0 &&
               peer::read_pnm(ppm, out);
    }
    // libtiff's pixels: tiff2rgba's uncompressed RGBA file (its alpha opaque).
    bool peer_decode_rgba(const std::string &tif, testimg::Image *out) {
        const std::string rgba = tif + ".rgba.tif";
        return peer::run(kTiff2rgba + " -c none '" + tif + "' '" + rgba + "'") == 0 &&
               testimg::read_image(rgba, QIM_FT_TIFF, "", out) == QIM_OK;
    }
    // Reads a peer's file with the library and compares it with the peer's pixels.
    void expect_same(const std::string &tif, int depth, const std::string &what, bool by_im = false) {
        testimg::Image mine, theirs;
        ASSERT_EQ(testimg::read_image(tif, QIM_FT_TIFF, "", &mine), QIM_OK) << what;
        EXPECT_EQ(mine.depth(), depth) << what;
        ASSERT_TRUE(by_im ? peer_decode_im(tif, &theirs) : peer_decode(tif, &theirs)) << what;
        EXPECT_EQ(testimg::compare_pixels(peer::to_rgb(mine), peer::to_rgb(theirs)), "") << what;
    }
    std::string source(const testimg::Image &img, const char *name) {
        const std::string path = dir.file(name);
        EXPECT_TRUE(peer::write_pnm(path, img));
        return path;
    }
    peer::TempDir dir;
};

TEST_F(TiffPeers, LibraryReadsTiffcpCodingsLayoutsAndByteOrders) {
    PEER_NEED(kTiffcp, kTifftopnm, kPamdepth, kPnmtotiff);
    // For tiffcp, lzw:2 adds horizontal differencing, -p separate stores each component in its own
    // plane, -B and -L set the byte order, and -r sets the rows in a strip. With -r 3, 23 rows
    // make 8 strips and the last holds only 2 rows, so the short final strip is covered too.
    const char *options[] = {
        "-c none", "-c lzw", "-c lzw:2", "-c packbits", "-p separate -c none", "-p separate -c lzw:2",
        "-B -c lzw:2", "-L -c packbits", "-B -p separate -c packbits", "-r 1 -c lzw", "-r 3 -c none",
    };
    for (int depth : {8, 24})
        for (const auto &[w, h] : {std::pair{37, 23}, std::pair{300, 40}}) {
            const testimg::Image src = picture(w, h, depth);
            const std::string pnm = source(src, depth == 8 ? "src.pgm" : "src.ppm");
            const std::string base = dir.file("base.tif");
            // The base file is uncompressed and shared by all the options, so a failure in one
            // case points at that option alone.
            ASSERT_EQ(peer::run(kPnmtotiff + " -none '" + pnm + "' > '" + base + "'"), 0);
            for (const char *opt : options) {
                // A grey picture has one sample per pixel, so separate planes would give the same
                // layout as the plain cases.
                if (depth == 8 && std::string(opt).find("separate") != std::string::npos) continue;
                const std::string tif = dir.file("cp.tif");
                ASSERT_EQ(peer::run(kTiffcp + " " + opt + " '" + base + "' '" + tif + "'"), 0) << opt;
                const std::string what = std::string(opt) + " depth " + std::to_string(depth) + " w " + std::to_string(w);
                expect_same(tif, depth, what);
                // This second comparison is against the source. expect_same alone would also pass
                // if tiffcp had changed the pixels and both decoders agreed on the changed ones.
                testimg::Image mine;
                ASSERT_EQ(testimg::read_image(tif, QIM_FT_TIFF, "", &mine), QIM_OK);
                EXPECT_EQ(testimg::compare_pixels(mine, src), "") << what;
            }
        }
}

TEST_F(TiffPeers, LibraryReadsManyStrips) {
    // rows-per-strip 1 on 320 rows: more strips than the header keeps
    PEER_NEED(kTiffcp, kTifftopnm, kPamdepth, kPnmtotiff);
    const testimg::Image src = picture(7, 320, 24);
    const std::string base = dir.file("base.tif"), tif = dir.file("strips.tif");
    ASSERT_EQ(peer::run(kPnmtotiff + " -none '" + source(src, "s.ppm") + "' > '" + base + "'"), 0);
    // One row per strip gives 320 strips; with separate planes each of the three components has
    // its own, which makes 960.
    for (const char *opt : {"-r 1 -c lzw", "-r 1 -p separate -c none"}) {
        ASSERT_EQ(peer::run(kTiffcp + " " + opt + " '" + base + "' '" + tif + "'"), 0);
        expect_same(tif, 24, opt);
        testimg::Image mine;
        ASSERT_EQ(testimg::read_image(tif, QIM_FT_TIFF, "", &mine), QIM_OK);
        EXPECT_EQ(testimg::compare_pixels(mine, src), "") << opt;
    }
}

TEST_F(TiffPeers, LibraryReadsImageMagickKinds) {
    PEER_NEED(kConvert, kTifftopnm, kPamdepth);
    const testimg::Image rgb = picture(41, 27, 24);
    const std::string ppm = source(rgb, "src.ppm");
    // (alpha: AlphaIsLaidOverWhite)
    const struct { const char *args; int depth; bool by_im = false; } cases[] = {
        {"-colors 16 -type palette -compress lzw", 4},
        {"-colors 200 -type palette -compress RLE", 8},
        {"-colors 200 -type palette -compress none", 8},
        {"-colorspace gray -compress lzw", 8},
        {"-colorspace gray -depth 4 -compress none", 4},
        {"-colorspace gray -threshold 50% -depth 1 -compress none", 1},
        {"-colorspace gray -threshold 50% -depth 1 -define quantum:polarity=min-is-white -compress lzw", 1},
        {"-define tiff:rows-per-strip=1 -compress lzw", 24},
        {"-compress RLE", 24},
    };
    for (const auto &c : cases) {
        const std::string tif = dir.file("im.tif");
        ASSERT_EQ(peer::run(kConvert + " '" + ppm + "' " + c.args + " '" + tif + "'"), 0) << c.args;
        expect_same(tif, c.depth, c.args, c.by_im);
    }
}

TEST_F(TiffPeers, LibraryReadsImageMagickCmyk) {
    // CMYK has no single conversion to RGB; compare with the peer's own ink
    // samples converted as this library does (255 - ink - black, at least 0)
    PEER_NEED(kConvert);
    const testimg::Image rgb = picture(19, 13, 24);
    const std::string tif = dir.file("cmyk.tif"), raw = dir.file("cmyk.raw");
    ASSERT_EQ(peer::run(kConvert + " '" + source(rgb, "src.ppm") + "' -colorspace cmyk -compress lzw '" + tif + "'"), 0);
    // The inks are taken from the TIFF just written, not from the PPM, so they are the very
    // samples the library has to convert.
    ASSERT_EQ(peer::run(kConvert + " '" + tif + "' -depth 8 cmyk:'" + raw + "'"), 0);
    const std::vector<uint8_t> inks = peer::slurp(raw);
    // Four bytes a pixel make 988 here. The check also keeps the indexing below inside the vector.
    ASSERT_EQ(inks.size(), size_t(19 * 13 * 4));
    testimg::Image mine;
    ASSERT_EQ(testimg::read_image(tif, QIM_FT_TIFF, "", &mine), QIM_OK);
    // The argument is signed because ink plus black can exceed 255: 255 - 200 - 100 = -45 must
    // become 0. Converted to unsigned without the clamp, it would spill into the neighbouring
    // components after the shifts.
    auto ink = [](int v) { return uint32_t(v < 0 ? 0 : v); };
    bool black_used = false;
    for (int y = 0; y < 13; ++y)
        for (int x = 0; x < 19; ++x) {
            // Samples lie in the order cyan, magenta, yellow, black; pixel (2, 1) starts at byte
            // (19 + 2) * 4 = 84.
            const uint8_t *p = &inks[size_t(y * 19 + x) * 4];
            black_used |= p[3] != 0;
            const uint32_t want = ink(255 - p[0] - p[3]) << 16 | ink(255 - p[1] - p[3]) << 8 | ink(255 - p[2] - p[3]);
            ASSERT_EQ(mine.pixel(x, y), want) << x << "," << y;
        }
    // If no pixel held black ink, the comparison above would pass even when the reader ignored the
    // fourth sample.
    EXPECT_TRUE(black_used);
}

TEST_F(TiffPeers, LibraryReadsPnmtotiffFiles) {
    PEER_NEED(kPnmtotiff, kTifftopnm, kPamdepth);
    const testimg::Image rgb = picture(33, 21, 24), grey = picture(33, 21, 8);
    const std::string ppm = source(rgb, "src.ppm"), pgm = source(grey, "src.pgm");
    const struct { std::string in; const char *args; int depth; } cases[] = {
        {ppm, "-none", 24}, {ppm, "-lzw", 24}, {ppm, "-packbits", 24}, {ppm, "-lzw -predictor=2", 24},
        {pgm, "-lzw", 8}, {pgm, "-packbits", 8}, {pgm, "-lzw -predictor=2", 8}, {pgm, "-rowsperstrip=2 -lzw", 8},
    };
    // The option -rowsperstrip=2 splits 21 rows into 11 strips, the last with a single row.
    for (const auto &c : cases) {
        const std::string tif = dir.file("nb.tif");
        ASSERT_EQ(peer::run(kPnmtotiff + " " + c.args + " '" + c.in + "' > '" + tif + "'"), 0) << c.args;
        expect_same(tif, c.depth, c.args);
    }
    // bilevel through netpbm's own threshold
    const std::string pbm = dir.file("src.pbm"), tif = dir.file("bw.tif");
    ASSERT_EQ(peer::run("/usr/bin/pamthreshold '" + pgm + "' > '" + pbm + "'"), 0);
    // The thresholded picture exists only as a file, so the peer's decoding is the sole reference
    // here.
    for (const char *args : {"-none", "-lzw", "-packbits"}) {
        ASSERT_EQ(peer::run(kPnmtotiff + " " + args + " '" + pbm + "' > '" + tif + "'"), 0);
        expect_same(tif, 1, std::string("pbm ") + args);
    }
}

TEST_F(TiffPeers, PeersReadLibraryFiles) {
    PEER_NEED(kTiffcp, kTifftopnm, kPamdepth, kTiffinfo, kTiffdump, kTiff2rgba);
    const struct { int depth; const char *opt; } cases[] = {
        {1, ""}, {1, "lzw"}, {1, "pal1bpp"}, {4, ""}, {4, "lzw"}, {8, ""}, {8, "lzw"}, {24, ""}, {24, "lzw"},
        {24, "lzw artist=A,B software=vlqim"},
    };
    for (const auto &c : cases)
        for (const auto &[w, h] : {std::pair{1, 1}, std::pair{29, 17}, std::pair{400, 90}}) {
            testimg::Image src = picture(w, h, c.depth);
            // Two colours other than black and white in order show that the stored palette is
            // used; a file that fell back to plain black and white would fail the comparison.
            if (c.depth == 1 && std::string(c.opt) == "pal1bpp") src.pal[0] = {255, 255, 255}, src.pal[1] = {20, 40, 60};
            const std::string what = std::to_string(c.depth) + " '" + c.opt + "' w " + std::to_string(w);
            const std::string tif = dir.file("lib.tif");
            ASSERT_EQ(testimg::write_image(tif, QIM_FT_TIFF, src, c.opt), QIM_OK) << what;

            // tiffinfo reads every strip (-D) without an error or a warning
            const std::string log = dir.file("info.txt");
            // Both the exit status and the error output are checked, since a libtiff tool can
            // print a warning and still return 0. Normal output is thrown away so that the log
            // holds complaints only.
            ASSERT_EQ(std::system((kTiffinfo + " -D '" + tif + "' > /dev/null 2> '" + log + "'").c_str()), 0) << what;
            EXPECT_EQ(peer::slurp(log).size(), 0u) << what << ": " << std::string(peer::slurp(log).begin(), peer::slurp(log).end());

            testimg::Image theirs;
            ASSERT_TRUE(peer_decode(tif, &theirs)) << what;
            EXPECT_EQ(testimg::compare_pixels(peer::to_rgb(src), peer::to_rgb(theirs)), "") << what;

            // tiffcp copies it unchanged in pixels; tiff2rgba turns it into RGBA
            const std::string copy = dir.file("copy.tif"), rgba = dir.file("rgba.tif");
            // (the predictor needs whole bytes a sample)
            const std::string coding = c.depth >= 8 ? " -c lzw:2 " : " -c lzw ";
            ASSERT_EQ(peer::run(kTiffcp + coding + "'" + tif + "' '" + copy + "'"), 0) << what;
            ASSERT_TRUE(peer_decode(copy, &theirs)) << what;
            EXPECT_EQ(testimg::compare_pixels(peer::to_rgb(src), peer::to_rgb(theirs)), "") << what;
            // The way back is tested as well: the peer's RGBA file goes through the library's
            // reader, and the result must be the source widened to RGB.
            ASSERT_EQ(peer::run(kTiff2rgba + " -c none '" + tif + "' '" + rgba + "'"), 0) << what;
            testimg::Image back;
            ASSERT_EQ(testimg::read_image(rgba, QIM_FT_TIFF, "", &back), QIM_OK) << what;
            EXPECT_EQ(testimg::compare_pixels(peer::to_rgb(src), back), "") << what;
        }
}

TEST_F(TiffPeers, PeersReadTheLzwStripOfALargePicture) {
    // encoded in pieces of rows side by side, joined into one stream
    PEER_NEED(kTiffinfo, kTifftopnm, kPamdepth);
    // The picture is 1.8 million bytes at 8 bits and 5.4 million at 24. Each LZW code depends on
    // the table and bit position left by those before it, so one bad join would spoil the rest of
    // the strip.
    for (int depth : {8, 24}) {
        const testimg::Image src = picture(1500, 1200, depth);
        const std::string tif = dir.file("large.tif"), log = dir.file("info.txt");
        ASSERT_EQ(testimg::write_image(tif, QIM_FT_TIFF, src, "lzw"), QIM_OK) << depth;
        ASSERT_EQ(std::system((kTiffinfo + " -D '" + tif + "' > /dev/null 2> '" + log + "'").c_str()), 0) << depth;
        EXPECT_EQ(peer::slurp(log).size(), 0u) << depth;
        testimg::Image theirs;
        ASSERT_TRUE(peer_decode(tif, &theirs)) << depth;
        EXPECT_EQ(testimg::compare_pixels(peer::to_rgb(src), peer::to_rgb(theirs)), "") << depth;
    }
}

TEST_F(TiffPeers, TiffdumpSeesTheTextTags) {
    PEER_NEED(kTiffdump);
    const testimg::Image src = picture(5, 5, 8);
    const std::string tif = dir.file("text.tif"), dump = dir.file("dump.txt");
    // Blanks separate the options here, and the comma in artist=A,B belongs to the value.
    ASSERT_EQ(testimg::write_image(tif, QIM_FT_TIFF, src, "artist=A,B make=Mk model=Md pagename=P1"), QIM_OK);
    ASSERT_EQ(peer::run(kTiffdump + " '" + tif + "' > '" + dump + "'"), 0);
    const std::vector<uint8_t> d = peer::slurp(dump);
    const std::string text(d.begin(), d.end());
    // The count in a text tag includes the closing zero byte, so the three characters of A,B are
    // listed with 4 and the two of Mk with 3. The doubled backslash stands for the characters \0
    // that tiffdump prints.
    for (const char *want : {"Artist (315) ASCII (2) 4<A,B\\0>", "Make (271) ASCII (2) 3<Mk\\0>",
                             "Model (272) ASCII (2) 3<Md\\0>", "PageName (285) ASCII (2) 3<P1\\0>"})
        EXPECT_NE(text.find(want), std::string::npos) << want << " in\n" << text;
}

}  // namespace

// ---- the variants: each file written by a peer and read to the peer's pixels

namespace variants {

// How a case's file is made: a shell command over the sources, with
// {ppm} {pgm} {rgb} {grey} {bw} {rgb16} {grey16} for the sources and {out}
// for the file.
struct Case {
    const char *make;
    int depth;              // the depth the library reads it at
    int tolerance = 0;      // the largest difference of a channel from the peer's pixels
    bool by_im = false;     // the peer's pixels from ImageMagick rather than tifftopnm
    bool vs_source = false; // against the picture the peer was given instead
    bool by_rgba = false;   // the peer's pixels from tiff2rgba (libtiff's own RGBA reading)
};

std::string expand(std::string cmd, const std::vector<std::pair<std::string, std::string>> &names) {
    for (const auto &[key, value] : names)
        for (size_t at; (at = cmd.find(key)) != std::string::npos;) cmd.replace(at, key.size(), "'" + value + "'");
    return cmd;
}

}  // namespace variants

TEST_F(TiffPeers, LibraryReadsTheVariants) {
    PEER_NEED(kConvert, kTiffcp, kTifftopnm, kPamdepth, kPnmtotiff, std::string("/usr/bin/python3"));
    const testimg::Image rgb = picture(37, 23, 24), grey = picture(37, 23, 8);
    const std::string ppm = source(rgb, "src.ppm"), pgm = source(grey, "src.pgm");
    const std::string base = dir.file("rgb.tif"), gbase = dir.file("grey.tif"), bw = dir.file("bw.tif");
    const std::string rgb16 = dir.file("rgb16.tif"), grey16 = dir.file("grey16.tif"), pbm = dir.file("bw.pbm");
    ASSERT_EQ(peer::run(kPnmtotiff + " -none '" + ppm + "' > '" + base + "'"), 0);
    ASSERT_EQ(peer::run(kPnmtotiff + " -none '" + pgm + "' > '" + gbase + "'"), 0);
    ASSERT_EQ(peer::run("/usr/bin/pamthreshold '" + pgm + "' > '" + pbm + "' && " + kPnmtotiff + " -none '" + pbm +
                        "' > '" + bw + "'"), 0);
    // 16-bit samples that are not multiples of 257, so that narrowing them rounds
    ASSERT_EQ(peer::run(kConvert + " '" + ppm + "' -depth 16 -gamma 1.3 -compress none '" + rgb16 + "'"), 0);
    ASSERT_EQ(peer::run(kConvert + " '" + pgm + "' -depth 16 -gamma 0.7 -compress none '" + grey16 + "'"), 0);
    const std::string gradient = dir.file("gradient.ppm");
    ASSERT_EQ(peer::run(kConvert + " -size 37x23 gradient:'#3080C0-#F0B0D0' -depth 8 '" + gradient + "'"), 0);
    testimg::Image smooth;
    ASSERT_TRUE(peer::read_pnm(gradient, &smooth));
    const std::vector<std::pair<std::string, std::string>> names = {{"{gradient}", gradient},
        {"{ppm}", ppm}, {"{pgm}", pgm}, {"{rgb16}", rgb16}, {"{grey16}", grey16}, {"{rgb}", base},
        {"{grey}", gbase}, {"{bw}", bw}, {"{out}", dir.file("v.tif")}};
    const std::string pil = "/usr/bin/python3 -c \"import sys; from PIL import Image; "
                            "Image.open(sys.argv[1]).save(sys.argv[2], compression='tiff_ccitt')\" ";
    const variants::Case cases[] = {
        // CCITT: Modified Huffman, Group 3 (1-D and 2-D), Group 4, in strips, tiles and FillOrder 2
        {"", 1},  // (Modified Huffman, made by PIL: below)
        {"/usr/bin/tiffcp -c g3 {bw} {out}", 1},
        {"/usr/bin/tiffcp -c g3:2d:fill {bw} {out}", 1},
        {"/usr/bin/tiffcp -c g4 {bw} {out}", 1},
        {"/usr/bin/tiffcp -c g4 -r 5 {bw} {out}", 1},
        {"/usr/bin/tiffcp -c g4 -f lsb2msb {bw} {out}", 1},
        {"/usr/bin/tiffcp -c g4 -t -w 16 -l 16 {bw} {out}", 1},
        // tiles clipped at the picture's edges, in every coding
        {"/usr/bin/tiffcp -t -w 16 -l 16 -c none {rgb} {out}", 24},
        {"/usr/bin/tiffcp -t -w 16 -l 16 -c lzw:2 {rgb} {out}", 24},
        {"/usr/bin/tiffcp -t -w 32 -l 16 -c packbits {grey} {out}", 8},
        {"/usr/bin/tiffcp -t -w 16 -l 32 -c zip {bw} {out}", 1},
        {"/usr/bin/tiffcp -t -w 16 -l 16 -p separate -c zip:2 {rgb} {out}", 24},
        // Deflate in strips, with and without the predictor
        {"/usr/bin/tiffcp -c zip {rgb} {out}", 24},
        {"/usr/bin/tiffcp -c zip:2 -r 5 {grey} {out}", 8},
        {"/usr/bin/tiffcp -c zip -p separate {rgb} {out}", 24},
        {"/usr/bin/convert {ppm} -compress zip {out}", 24},
        // JPEG: YCbCr turned into RGB by libjpeg, RGB, grey, tiles
        {"/usr/bin/tiffcp -c jpeg {rgb} {out}", 24, 0, true},
        {"/usr/bin/tiffcp -c jpeg:r {rgb} {out}", 24},
        {"/usr/bin/tiffcp -c jpeg {grey} {out}", 8},
        {"/usr/bin/tiffcp -c jpeg -t -w 16 -l 16 {rgb} {out}", 24, 0, true},
        // 16-bit samples narrowed with rounding (the peers cut them: within one;
        // SixteenBitSamplesRound), both byte orders, with the predictor, planes
        {"/usr/bin/tiffcp -c none {rgb16} {out}", 24, 1, true},
        {"/usr/bin/tiffcp -B -c lzw:2 {rgb16} {out}", 24, 1, true},
        {"/usr/bin/tiffcp -c zip:2 {grey16} {out}", 8, 1, true},
        {"/usr/bin/convert {rgb16} -interlace plane -compress none {out}", 24, 1, true},
        // 2-bit grey and palette
        {"/usr/bin/convert {pgm} -depth 2 -compress none {out}", 4},
        {"/usr/bin/convert {ppm} -colors 4 -type palette -depth 2 -compress none {out}", 4},
        // FillOrder 2 for the library's own codings
        {"/usr/bin/tiffcp -f lsb2msb -c none {bw} {out}", 1},
        {"/usr/bin/tiffcp -f lsb2msb -c lzw {rgb} {out}", 24},
        {"/usr/bin/tiffcp -f lsb2msb -c packbits {grey} {out}", 8},
        // BigTIFF
        {"/usr/bin/tiffcp -8 -c none {rgb} {out}", 24},
        {"/usr/bin/tiffcp -8 -c lzw -r 3 {grey} {out}", 8},
        {"/usr/bin/tiffcp -8 -t -w 16 -l 16 -c zip {rgb} {out}", 24},
        // CIE L*a*b*: back to the colours ImageMagick was given (its own way
        // back cuts 16-bit values and takes 8-bit a* and b* half a step off)
        // (of a gradient: the pattern's extremes are clipped in a* and b*)
        {"/usr/bin/convert {gradient} -colorspace Lab -depth 16 -compress lzw {out}", 24, 1, false, true},
        // (at 8 bits a* and b* are whole steps, which move the dark blue end most)
        {"/usr/bin/convert {gradient} -colorspace Lab -depth 8 -compress none {out}", 24, 24, false, true},
        // YCbCr stored as it is (not subsampled: ImageMagick and PIL write it so;
        // subsampled: YCbCrIsReadInItsDataUnits)
        {"/usr/bin/convert {ppm} -colorspace YCbCr -compress lzw {out}", 24, 0, false, false, true},
        {"/usr/bin/python3 -c \"import sys; from PIL import Image; Image.open(sys.argv[1]).convert('YCbCr').save(sys.argv[2])\" {ppm} {out}",
         24, 0, false, false, true},
    };
    for (const auto &c : cases) {
        const std::string tif = dir.file("v.tif");
        const std::string make = *c.make ? variants::expand(c.make, names) : pil + "'" + bw + "' '" + tif + "'";
        std::remove(tif.c_str());
        ASSERT_EQ(peer::run(make), 0) << make;
        testimg::Image mine, theirs;
        ASSERT_EQ(testimg::read_image(tif, QIM_FT_TIFF, "", &mine), QIM_OK) << make;
        EXPECT_EQ(mine.depth(), c.depth) << make;
        if (c.vs_source) theirs = smooth;
        else if (c.by_rgba) ASSERT_TRUE(peer_decode_rgba(tif, &theirs)) << make;
        else ASSERT_TRUE(c.by_im ? peer_decode_im(tif, &theirs) : peer_decode(tif, &theirs)) << make;
        EXPECT_LE(peer::max_difference(peer::to_rgb(mine), peer::to_rgb(theirs)), c.tolerance) << make;
        EXPECT_GE(peer::max_difference(peer::to_rgb(mine), peer::to_rgb(theirs)), 0) << make;
    }
}

TEST_F(TiffPeers, YCbCrIsReadInItsDataUnits) {
    // No peer here writes subsampled YCbCr as it is: the file is made here,
    // data units of h x v luma samples and one Cb and Cr, and libtiff's own
    // reading (tiff2rgba) gives the pixels to compare with.
    PEER_NEED(kTiff2rgba);
    const int w = 13, h = 9;  // not a multiple of any unit: the last units are clipped
    for (const auto &[sh, sv] : {std::pair{2, 2}, std::pair{2, 1}, std::pair{4, 2}, std::pair{4, 4}, std::pair{1, 1}}) {
        std::vector<uint8_t> f = {'I', 'I', 42, 0, 8, 0, 0, 0};
        auto put = [&](uint32_t v, int n) {
            for (int i = 0; i < n; ++i) f.push_back(uint8_t(v >> 8 * i));
        };
        const int units_x = (w + sh - 1) / sh, units_y = (h + sv - 1) / sv;
        std::vector<uint8_t> data;
        for (int uy = 0; uy < units_y; ++uy)
            for (int ux = 0; ux < units_x; ++ux) {
                for (int k = 0; k < sh * sv; ++k) data.push_back(uint8_t(30 + 13 * ux + 17 * uy + 5 * k));
                data.push_back(uint8_t(60 + 20 * ux));   // Cb
                data.push_back(uint8_t(200 - 15 * uy));  // Cr
            }
        const struct { uint16_t tag, type; uint32_t count, value; } entries[] = {
            {256, 3, 1, uint32_t(w)}, {257, 3, 1, uint32_t(h)}, {258, 3, 3, 0}, {259, 3, 1, 1}, {262, 3, 1, 6},
            {273, 4, 1, 0}, {277, 3, 1, 3}, {278, 3, 1, uint32_t(h)}, {279, 4, 1, uint32_t(data.size())},
            {530, 3, 2, uint32_t(sh | sv << 16)},
        };
        const uint32_t n = uint32_t(std::size(entries)), bits_at = 8 + 2 + 12 * n + 4, data_at = bits_at + 6;
        put(n, 2);
        for (const auto &e : entries) {
            put(e.tag, 2), put(e.type, 2), put(e.count, 4);
            put(e.tag == 258 ? bits_at : e.tag == 273 ? data_at : e.value, 4);
        }
        put(0, 4);
        put(8, 2), put(8, 2), put(8, 2);
        f.insert(f.end(), data.begin(), data.end());
        const std::string tif = dir.file("ycc.tif");
        ASSERT_TRUE(peer::spit(tif, f));
        testimg::Image mine, theirs;
        const std::string what = std::to_string(sh) + "x" + std::to_string(sv);
        ASSERT_EQ(testimg::read_image(tif, QIM_FT_TIFF, "", &mine), QIM_OK) << what;
        ASSERT_TRUE(peer_decode_rgba(tif, &theirs)) << what;
        EXPECT_LE(peer::max_difference(mine, peer::to_rgb(theirs)), 0) << what;
        EXPECT_GE(peer::max_difference(mine, peer::to_rgb(theirs)), 0) << what;
    }
}

TEST_F(TiffPeers, SixteenBitSamplesRound) {
    // PIL's own 16-bit samples, each narrowed to the nearest 8-bit level
    PEER_NEED(kConvert, std::string("/usr/bin/python3"));
    const testimg::Image rgb = picture(37, 23, 24);
    const std::string ppm = source(rgb, "src.ppm"), tif = dir.file("s16.tif"), raw = dir.file("s16.raw");
    // (PIL keeps 16-bit grey as it is, but narrows 16-bit RGB itself)
    for (const char *args : {"-colorspace gray -depth 16 -gamma 0.7", "-colorspace gray -depth 16 -gamma 1.3 -define tiff:endian=msb"}) {
        ASSERT_EQ(peer::run(kConvert + " '" + ppm + "' " + args + " -compress none '" + tif + "'"), 0) << args;
        ASSERT_EQ(peer::run("/usr/bin/python3 -c \"import sys, struct; from PIL import Image; im = Image.open(sys.argv[1]); "
                            "b = im.getdata(); open(sys.argv[2], 'wb').write(struct.pack('<%dH' % (len(b) * len(im.getbands())), "
                            "*[s for p in b for s in (p if isinstance(p, tuple) else (p,))]))\" '" + tif + "' '" + raw + "'"),
                  0) << args;
        const std::vector<uint8_t> bytes = peer::slurp(raw);
        testimg::Image mine;
        ASSERT_EQ(testimg::read_image(tif, QIM_FT_TIFF, "", &mine), QIM_OK) << args;
        const testimg::Image got = peer::to_rgb(mine);
        const size_t channels = mine.depth() == 24 ? 3 : 1;
        ASSERT_EQ(bytes.size(), size_t(37 * 23) * channels * 2) << args;
        bool rounded_up = false;
        for (int y = 0; y < 23; ++y)
            for (int x = 0; x < 37; ++x)
                for (size_t k = 0; k < 3; ++k) {
                    const size_t at = (size_t(y * 37 + x) * channels + (channels == 3 ? k : 0)) * 2;
                    const unsigned v = unsigned(bytes[at] | bytes[at + 1] << 8);
                    const unsigned want = (v * 255 + 32767) / 65535;
                    rounded_up |= want * 65535 > v * 255;
                    ASSERT_EQ(got.pixel(x, y) >> (16 - 8 * k) & 0xFF, want) << args << " at " << x << "," << y;
                }
        EXPECT_TRUE(rounded_up) << args;
    }
}

TEST_F(TiffPeers, AlphaIsLaidOverWhite) {
    // The peer's own samples, colour and alpha, composited by the rule
    // out = (a * c + (255 - a) * 255 + 127) / 255.  Within one of it where the
    // peer's 8-bit samples are not the file's (associated alpha: the colour
    // already weighed; 16-bit samples; a 16-bit ColorMap).
    PEER_NEED(kConvert);
    const testimg::Image rgb = picture(37, 23, 24);
    const std::string ppm = source(rgb, "src.ppm");
    const std::string alpha = " -alpha set -channel A -fx '(i+j)/(w+h)' +channel ";
    const struct { std::string args; int depth; int tolerance; } cases[] = {
        {alpha + "-define tiff:alpha=unassociated -compress lzw", 24, 0},
        {alpha + "-define tiff:alpha=unassociated -depth 16 -compress zip", 24, 1},
        {alpha + "-define tiff:alpha=associated -compress none", 24, 1},
        {"-colorspace gray" + alpha + "-define tiff:alpha=unassociated -compress none", 8, 0},
        {"-colors 16 -type PaletteAlpha" + alpha + "-compress none", 24, 1},
    };
    for (const auto &c : cases) {
        const std::string tif = dir.file("a.tif"), raw = dir.file("a.rgba");
        ASSERT_EQ(peer::run(kConvert + " '" + ppm + "' " + c.args + " '" + tif + "'"), 0) << c.args;
        ASSERT_EQ(peer::run(kConvert + " '" + tif + "' -depth 8 rgba:'" + raw + "'"), 0) << c.args;
        const std::vector<uint8_t> px = peer::slurp(raw);
        ASSERT_EQ(px.size(), size_t(37 * 23 * 4)) << c.args;
        testimg::Image mine;
        ASSERT_EQ(testimg::read_image(tif, QIM_FT_TIFF, "", &mine), QIM_OK) << c.args;
        EXPECT_EQ(mine.depth(), c.depth) << c.args;
        const testimg::Image got = peer::to_rgb(mine);
        int worst = 0;
        bool translucent = false;
        for (int y = 0; y < 23; ++y)
            for (int x = 0; x < 37; ++x) {
                const uint8_t *p = &px[size_t(y * 37 + x) * 4];
                translucent |= p[3] > 0 && p[3] < 255;
                uint32_t want = 0;
                for (int k = 0; k < 3; ++k) want = want << 8 | (p[3] * p[k] + (255 - p[3]) * 255 + 127) / 255;
                const uint32_t have = got.pixel(x, y);
                for (int k = 0; k < 24; k += 8)
                    worst = std::max(worst, std::abs(int(have >> k & 0xFF) - int(want >> k & 0xFF)));
            }
        EXPECT_TRUE(translucent) << c.args;
        EXPECT_LE(worst, c.tolerance) << c.args;
    }
}
