// Greymap and Pixmap against netpbm and ImageMagick: their files (with
// comments, with maxima below 255) read to their own decoded pixels; the
// library's files read back by them.
#include "images.h"
#include "memfs.h"
#include "peer_pnm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

using testimg::Image;

const std::string kPamdepth = "/usr/bin/pamdepth", kPamtopnm = "/usr/bin/pamtopnm", kConvert = "/usr/bin/convert";
const std::string kPlain = "/usr/bin/pnmtoplainpnm";

// The two pictures exist both in memory and as src.ppm and src.pgm. The tests make the peers'
// files from those on disk, and hand the ones in memory to the library's writer.
class PnmPeers : public ::testing::Test {
protected:
    void SetUp() override {
        memfs::install_host();
        ASSERT_TRUE(dir.ok());
        colour = testimg::pattern_image(33, 17, 24);
        grey = testimg::pattern_image(33, 17, 8);
        // With this ramp a pixel's index is also its grey level, so comparing colours compares the
        // very samples that a greymap stores.
        for (int i = 0; i < 256; ++i) grey.pal[i] = {uint8_t(i), uint8_t(i), uint8_t(i)};
        ASSERT_TRUE(peer::write_pnm(dir.file("src.ppm"), colour));
        ASSERT_TRUE(peer::write_pnm(dir.file("src.pgm"), grey));
    }
    // The library's read of `file` against the peer's widening of it to 255
    // levels (netpbm rounds where the library truncates: at most 1 apart).
    void expect_reads_as(const std::string &file, int ft, const std::string &widened, int tolerance) {
        // The fatal checks here leave just this helper; a test that calls it in a loop goes on to
        // its next case.
        Image got, want;
        ASSERT_EQ(testimg::read_image(file, ft, "", &got), QIM_OK) << file;
        ASSERT_TRUE(peer::read_pnm(widened, &want));
        const int difference = peer::max_difference(got, want);
        // A negative result means that the sizes differ. It would pass the upper limit below, so
        // it needs a check of its own.
        EXPECT_GE(difference, 0) << file << ": sizes differ";
        EXPECT_LE(difference, tolerance) << file;
    }
    peer::TempDir dir;
    Image colour, grey;
};

// Each source is reduced to a low maximum, and the reduced file is what the library reads. The
// expected pixels are widened from that same file, not taken from the source, because the
// reduction has already lost levels.
TEST_F(PnmPeers, NetpbmFilesWithLowMaximaRead) {
    if (!peer::have(kPamdepth)) GTEST_SKIP() << "netpbm not installed";
    const struct { const char *src; int ft; int maximum; } cases[] = {
        {"src.pgm", QIM_FT_PGM, 15}, {"src.pgm", QIM_FT_PGM, 100}, {"src.pgm", QIM_FT_PGM, 255},
        {"src.ppm", QIM_FT_PPM, 7}, {"src.ppm", QIM_FT_PPM, 100}, {"src.ppm", QIM_FT_PPM, 254},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.src) + " " + std::to_string(c.maximum));
        const std::string low = dir.file("low.pnm"), wide = dir.file("wide.pnm");
        ASSERT_EQ(peer::run(kPamdepth + " " + std::to_string(c.maximum) + " '" + dir.file(c.src) + "' > '" + low + "'"), 0);
        ASSERT_EQ(peer::run(kPamdepth + " 255 '" + low + "' > '" + wide + "'"), 0);
        // At a maximum of 255 there is nothing to scale, so the pixels must be equal. Below it one
        // level is allowed: sample 38 of 100 stands for 96.9, which is 97 rounded and 96
        // truncated.
        expect_reads_as(low, c.ft, wide, c.maximum == 255 ? 0 : 1);
    }
}

TEST_F(PnmPeers, PlainBitmapAndTwoByteKindsReadAsNetpbmSeesThem) {
    if (!peer::have(kPamdepth) || !peer::have(kPlain)) GTEST_SKIP() << "netpbm not installed";
    Image bits = testimg::pattern_image(33, 17, 1);
    ASSERT_TRUE(peer::write_pnm(dir.file("src.pbm"), bits));
    // Each kind made by netpbm from a source, and what it should read as: the
    // source, or netpbm's own reduction of it to 255 levels.
    const struct { const char *name; const char *make; int ft; int depth; const char *want; } cases[] = {
        {"P4 bitmap", "cat SRC.pbm", QIM_FT_PGM, 1, "SRC.pbm"},
        {"P1 plain bitmap", "PLAIN SRC.pbm", QIM_FT_PGM, 1, "SRC.pbm"},
        {"P2 plain greymap", "PLAIN SRC.pgm", QIM_FT_PGM, 8, "SRC.pgm"},
        {"P3 plain pixmap", "PLAIN SRC.ppm", QIM_FT_PPM, 24, "SRC.ppm"},
        {"P5 of 65535 levels", "DEPTH 65535 SRC.pgm", QIM_FT_PGM, 8, "SRC.pgm"},
        {"P6 of 65535 levels", "DEPTH 65535 SRC.ppm", QIM_FT_PPM, 24, "SRC.ppm"},
        {"P5 of 1000 levels", "DEPTH 1000 SRC.pgm", QIM_FT_PGM, 8, "REDUCED"},
        {"P6 of 1000 levels", "DEPTH 1000 SRC.ppm", QIM_FT_PPM, 24, "REDUCED"},
        {"P2 plain of 1000 levels", "DEPTH 1000 SRC.pgm | PLAIN", QIM_FT_PGM, 8, "REDUCED"},
        {"P3 plain of 300 levels", "DEPTH 300 SRC.ppm | PLAIN", QIM_FT_PPM, 24, "REDUCED"},
    };
    // Turns "DEPTH 1000 SRC.pgm | PLAIN" into a pamdepth command on the source file, piped into
    // pnmtoplainpnm. It works on its own copy, so the table's text stays as it is.
    const auto expand = [&](std::string cmd) {
        // SRC comes last, so the folder's path is not searched for the other two words. The inner
        // loop ends when its word is gone, so a replacement must not contain the word it stands
        // for; the search minds case, and "pamdepth" does not match DEPTH.
        for (const auto &[from, to] : {std::pair<std::string, std::string>{"PLAIN", kPlain}, {"DEPTH", kPamdepth},
                                       {"SRC", dir.file("src")}})
            for (size_t at; (at = cmd.find(from)) != std::string::npos;) cmd.replace(at, from.size(), to);
        return cmd;
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir.file("kind.pnm"), reduced = dir.file("reduced.pnm");
        ASSERT_EQ(peer::run(expand(c.make) + " > '" + file + "'"), 0) << expand(c.make);
        // The std::string makes this a comparison of text; two char pointers would be compared by
        // address.
        const std::string want = c.want == std::string("REDUCED") ? reduced : expand(c.want);
        if (want == reduced) {
            ASSERT_EQ(peer::run(kPamdepth + " 255 '" + file + "' > '" + reduced + "'"), 0);
        }
        Image got;
        // This read is for the depth, which expect_reads_as does not look at; that function then
        // reads the file again for its pixels.
        ASSERT_EQ(testimg::read_image(file, c.ft, "", &got), QIM_OK);
        EXPECT_EQ(got.depth(), c.depth);
        // No difference is allowed here, not even for 1000 or 300 levels, unlike the maxima below
        // 255 in the test above.
        expect_reads_as(file, c.ft, want, 0);
    }
}

TEST_F(PnmPeers, FilesWithCommentsRead) {
    if (!peer::have(kConvert)) GTEST_SKIP() << "ImageMagick not installed";
    for (const char *src : {"src.ppm", "src.pgm"}) {
        SCOPED_TRACE(src);
        const int ft = std::string(src) == "src.ppm" ? QIM_FT_PPM : QIM_FT_PGM;
        // convert chooses the format by the suffix, so it has to match the kind that is read
        // afterwards.
        const std::string out = dir.file(ft == QIM_FT_PPM ? "c.ppm" : "c.pgm");
        // The C++ escape puts a real line break inside the shell's quotes, so the comment has two
        // lines and the header reader has to get past both.
        ASSERT_EQ(peer::run(kConvert + " '" + dir.file(src) + "' -set comment 'two\nlines' '" + out + "'"), 0);
        const std::vector<uint8_t> bytes = peer::slurp(out);
        ASSERT_NE(std::find(bytes.begin(), bytes.end(), '#'), bytes.end()) << "the peer wrote a comment";
        expect_reads_as(out, ft, dir.file(src), 0);
        // A maximum below 255 as well, from the same peer.
        ASSERT_EQ(peer::run(kConvert + " '" + dir.file(src) + "' -set comment x -depth 4 '" + out + "'"), 0);
        // The widening needs netpbm, while the rest of this test needs just ImageMagick, so
        // without pamdepth this part alone is left out.
        if (peer::have(kPamdepth)) {
            ASSERT_EQ(peer::run(kPamdepth + " 255 '" + out + "' > '" + dir.file("wide.pnm") + "'"), 0);
            expect_reads_as(out, ft, dir.file("wide.pnm"), 1);
        }
    }
}

TEST_F(PnmPeers, FilesTheLibraryWritesReadInPeers) {
    const bool netpbm = peer::have(kPamtopnm), magick = peer::have(kConvert);
    if (!netpbm && !magick) GTEST_SKIP() << "neither netpbm nor ImageMagick installed";
    // The table points at the fixture's own pictures, which outlive the loop, so nothing is
    // copied.
    const struct { const Image *img; int ft; const char *name; } cases[] = {
        {&colour, QIM_FT_PPM, "lib.ppm"}, {&grey, QIM_FT_PGM, "lib.pgm"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir.file(c.name), back_file = dir.file("back.pnm");
        ASSERT_EQ(testimg::write_image(file, c.ft, *c.img, ""), QIM_OK);
        Image back;
        if (netpbm) {
            ASSERT_EQ(peer::run(kPamtopnm + " '" + file + "' > '" + back_file + "'"), 0);
            ASSERT_TRUE(peer::read_pnm(back_file, &back));
            // An empty string means that the pictures agree; otherwise the text becomes part of
            // the failure message.
            EXPECT_EQ(testimg::compare_pixels(back, *c.img), "") << "netpbm";
        }
        if (magick) {
            // -depth 8 asks for samples of one byte, the size the source has, so the comparison
            // can be exact. The back file is written over, which is fine because netpbm's version
            // has been read and compared by now.
            ASSERT_EQ(peer::run(kConvert + " '" + file + "' -depth 8 '" + back_file + "'"), 0);
            ASSERT_TRUE(peer::read_pnm(back_file, &back));
            EXPECT_EQ(testimg::compare_pixels(back, *c.img), "") << "ImageMagick";
        }
    }
}

}  // namespace
