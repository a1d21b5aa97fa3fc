// The vlqim tool: its commands, messages, exit codes and atomic writing.
#include "images.h"
#include "tool_test.h"
#include "unix_socket.h"

#include <gtest/gtest.h>

#include <tuple>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// A 2 x 2 24-bit Windows bitmap: bottom row blue, red; top row green, white.
std::string tiny_bmp() {
    // The layout that other tests rely on: 14 bytes of file header and 40 of picture header put
    // the pixels at offset 54. A row is 6 bytes of colour padded to 8, so two rows make 16 bytes
    // and the file 70. Each pixel is stored blue, green, red, and the bottom row comes first.
    const unsigned char bytes[] = {
        'B', 'M', 70, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,
        40, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 1, 0, 24, 0, 0, 0, 0, 0, 16, 0, 0, 0,
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        255, 0, 0, 0, 0, 255, 0, 0,          // bottom row: blue, red, 2 pad bytes
        0, 255, 0, 255, 255, 255, 0, 0,      // top row: green, white
    };
    // The size has to be given: the array is full of zero bytes, and a string built from the
    // pointer alone would end at the first of them.
    return std::string(reinterpret_cast<const char *>(bytes), sizeof bytes);
}

// A width x height 24-bit Windows bitmap, all black.
std::string black_bmp(int width, int height) {
    // Rows are padded up to a multiple of four bytes: a width of 3 gives (9 + 3) / 4 * 4 = 12, a
    // width of 6 gives 21 / 4 * 4 = 20, and a width of 100 stays at 300.
    const int stride = (width * 3 + 3) / 4 * 4;
    // The 54 header bytes of the tiny picture serve as a template, so the depth of 24 and the
    // pixel offset stay as they are there and just the fields that depend on the size are patched.
    std::string b = tiny_bmp().substr(0, 54);
    // Pairs of a header offset and its new value: the file's length, the width, the height and the
    // length of the pixel data.
    const uint32_t fields[][2] = {{2, uint32_t(54 + stride * height)}, {18, uint32_t(width)},
                                  {22, uint32_t(height)}, {34, uint32_t(stride * height)}};
    // Header numbers are stored low byte first. For 100 x 100 the file length is 54 + 30000 =
    // 30054, or 0x7566, written as 66 75 00 00.
    for (const auto &f : fields)
        for (int i = 0; i < 4; ++i) b[f[0] + i] = char(f[1] >> (8 * i) & 255);
    // Zero bytes are black pixels and zero padding alike, so the body needs no row structure of
    // its own.
    return b + std::string(size_t(stride * height), '\0');
}

// An 8-bit picture header claiming side x side pixels.
std::string huge_bmp(int side) {
    // The file remains 70 bytes long whatever size it claims, so a test can announce gigabytes of
    // pixels without writing them.
    std::string b = tiny_bmp();
    for (int at : {18, 22}) {
        // Three bytes of the side are stored and the fourth is zero, so it must be below 2^24.
        // 40000 is 0x9C40 and becomes 40 9C 00 00.
        b[at] = char(side & 255), b[at + 1] = char(side >> 8 & 255), b[at + 2] = char(side >> 16), b[at + 3] = 0;
    }
    // At 8 bits a pixel takes one byte, which makes the claimed size in bytes simply side times
    // side, for sides that are a multiple of four.
    b[28] = 8;
    return b;
}

// Exit code 1 is kept for the command line itself. The tests below expect 2 when an input can't be
// read and 3 when an output can't be written, so a script can tell the three apart.
TEST_F(Tool, UsageErrorsExitOne) {
    const std::vector<std::vector<std::string>> cases = {
        {}, {"nonsense"}, {"convert"}, {"convert", "a.bmp"}, {"convert", "a", "b", "c"},
        {"info"}, {"info", "--bogus", "x.bmp"}, {"formats", "extra"},
    };
    for (const auto &args : cases) {
        const Result r = run(args);
        // The first case has no arguments at all, so args[0] may be read only after the check for
        // an empty list.
        EXPECT_EQ(r.exit_code, 1) << (args.empty() ? "(none)" : args[0]);
        EXPECT_FALSE(r.err.empty());
    }
}

// Help goes to standard output with exit code 0, also when it is asked of one command, which then
// prints its own usage line even though its file names are absent.
TEST_F(Tool, HelpAndVersion) {
    Result r = run({"--help"});
    EXPECT_EQ(r.exit_code, 0);
    for (const char *cmd : {"formats", "info", "convert"}) EXPECT_NE(r.out.find(cmd), std::string::npos);
    r = run({"convert", "--help"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.out.find("usage: vlqim convert IN OUT"), std::string::npos);
    r = run({"info", "--help"});
    EXPECT_NE(r.out.find("usage: vlqim info FILE"), std::string::npos);
    r = run({"--version"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.out.find("107"), std::string::npos);
}

// The expected rows include the blanks between the columns. Widening a column, for example to fit
// a longer list of extensions, changes these strings even if the formats stay the same.
TEST_F(Tool, FormatsListsEveryRowWithDepths) {
    const Result r = run({"formats"});
    ASSERT_EQ(r.exit_code, 0);
    EXPECT_NE(r.out.find("Bitmap    BMP VGA BGA RLE DIB RL4 RL8  1, 4, 8, 24  1, 4, 8, 24"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("JPEG      JPG JPEG JPE                 8, 24        24"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("17    PNG       PNG                          1, 4, 8, 24  1, 4, 8, 24"), std::string::npos)
        << r.out;
    // With --readers the command prints notes on the variants of each format that can be read. The
    // test looks for fragments, so their order and the text around them are free to change.
    const Result readers = run({"formats", "--readers"});
    ASSERT_EQ(readers.exit_code, 0);
    EXPECT_NE(readers.out.find("TIFF: classic and BigTIFF, strips and tiles"), std::string::npos) << readers.out;
    for (const char *note : {"Bitmap: OS/2 1.x", "16 and 32 bits a pixel", "GIF: GIF87a and GIF89a",
                             "LZW minimum code sizes 1 to 11", "Targa: colour-mapped (map entries of 15, 16, 24 or 32",
                             "grey with alpha of 16", "Greymap: P5 and plain P2", "P4 and plain P1 (.pbm)",
                             "Pixmap: P6 and plain P3", "JPEG: baseline", "CMYK and YCCK",
                             "PNG: palette and grey of 1, 2, 4 and 8 bits"})
        EXPECT_NE(readers.out.find(note), std::string::npos) << note;
}

TEST_F(Tool, InfoShowsTheHeader) {
    spit(path("a.bmp"), tiny_bmp());
    const Result r = run({"info", path("a.bmp")});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("format:  0 Bitmap"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("width:   2"), std::string::npos);
    EXPECT_NE(r.out.find("depth:   24"), std::string::npos);
    EXPECT_NE(r.out.find("palette: none"), std::string::npos);
}

// A failed read has three visible results, checked together for every case: exit code 2, exactly
// one line of error text, and no output file.
TEST_F(Tool, ReadFailuresExitTwoWithStatusText) {
    spit(path("bad.bmp"), "XX not a bitmap at all");
    // Twenty bytes hold the 14-byte file header and the first 6 bytes of the picture header, so
    // the signature is good and the read fails later than it does for bad.bmp.
    spit(path("cut.bmp"), tiny_bmp().substr(0, 20));
    // Neither missing.bmp nor noext exists, yet they must give different messages: a name without
    // an extension is refused for its format, not for the absent file.
    const struct { std::string file; const char *expect; } cases[] = {
        {path("missing.bmp"), "can't open"},
        {path("bad.bmp"), "5: bad magic number / signature block"},
        {path("cut.bmp"), "7: can't read file"},
        {path("noext"), "can't deduce the format"},
    };
    for (const auto &c : cases) {
        const Result r = run({"convert", c.file, path("out.bmp")});
        EXPECT_EQ(r.exit_code, 2) << c.file;
        EXPECT_NE(r.err.find(c.expect), std::string::npos) << r.err;
        // Counting line ends catches a message printed twice, once by the library's caller and
        // once more on the way out, as well as one that lacks its final newline.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(access(path("out.bmp").c_str(), F_OK), -1);
    }
}

// The message must name rows as a viewer counts them, from the top, whatever order the file stores
// them in. That is why the same cut gives rows 1 to 17 for a bottom-up format and rows 32 to 48
// for a top-down one.
TEST_F(Tool, TruncatedFilesExitTwoNamingTheMissingRows) {
    // Each format's file of a 64 x 48 picture, a third of it cut off; read
    // whole (to a GIF: no conversion by bands) and by bands (to a pixmap,
    // where the pair converts so): the same rows, counted from 1 at the top.
    const struct { const char *name; int ft, depth; const char *wopt; const char *rows; } cases[] = {
        // 31 whole rows of 48 left: bottom-up files lack their top rows
        {"cut.bmp", QIM_FT_BMP, 24, "", "rows 1 to 17 of 48 are missing"},
        {"cut.tga", QIM_FT_TARGA, 24, "", "rows 1 to 17 of 48 are missing"},
        {"cut.ppm", QIM_FT_PPM, 24, "", "rows 32 to 48 of 48 are missing"},
        {"cut.pgm", QIM_FT_PGM, 8, "", "rows 32 to 48 of 48 are missing"},
        {"cut.pcx", QIM_FT_PCX, 24, "", "of 48 are missing"},
        {"cut.iff", QIM_FT_ILBM, 24, "", "of 48 are missing"},
        {"cut.vid", QIM_FT_YUV12C, 24, "", "rows 32 to 48 of 48 are missing"},
        {"cut.img", QIM_FT_GEMRAS, 24, "", "of 48 are missing"},
        {"cut.jpg", QIM_FT_JPEG, 24, "quality=95", "of 48 are missing"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = path(c.name);
        ASSERT_EQ(testimg::write_image(in, c.ft, testimg::pattern_image(64, 48, c.depth, 7), c.wopt), QIM_OK);
        std::string bytes = slurp(in);
        // For the 24-bit Bitmap: 54 + 48 * 192 = 9270 bytes are cut to 6180, which leaves 6126
        // bytes of pixels. That is 31 whole rows of 192 and part of another, so 48 - 31 = 17 rows
        // are missing.
        bytes.resize(bytes.size() * 2 / 3);
        spit(in, bytes);
        for (const char *out : {"out.gif", "out.ppm"}) {
            const Result r = run({"convert", in, path(out), "--depth", "8"});
            EXPECT_EQ(r.exit_code, 2) << out;
            EXPECT_NE(r.err.find(std::string(c.name) + ": the file is truncated: "), std::string::npos) << r.err;
            // Some cases give the full range and others just the end of the sentence, so for those
            // the test leaves open how many rows survive the cut.
            EXPECT_NE(r.err.find(c.rows), std::string::npos) << r.err;
            // The library's status number and text stay in the message after the tool's own
            // account of the missing rows.
            EXPECT_NE(r.err.find("(7: can't read file)"), std::string::npos) << r.err;
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
            // Rows that were read before the end of the data must not reach the target: a partly
            // converted picture is never left under the output's name.
            EXPECT_EQ(access(path(out).c_str(), F_OK), -1) << out;
        }
        // The same cut file again without --depth, so that no reduction comes between reading and
        // writing. The rows named have to be the same by this route.
        const Result by_bands = run({"convert", in, path("out.ppm")});
        EXPECT_EQ(by_bands.exit_code, 2);
        EXPECT_NE(by_bands.err.find(c.rows), std::string::npos) << by_bands.err;
    }
}

// Two separate bounds are tested: the tool's own limit, which the user can move, and the size the
// library can handle, which no option lifts. The claimed size alone must trigger either one, as
// the files hold 70 bytes.
TEST_F(Tool, OversizedHeaderIsRefusedClearly) {
    // 1.6 GB of pixels: more than the tool's default limit of 1 GiB.
    spit(path("huge.bmp"), huge_bmp(40000));
    // 40000 x 40000 at 8 bits is 1,600,000,000 bytes, above 1 GiB, which is 1,073,741,824.
    Result r = run({"info", path("huge.bmp")});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.err.find("more than the limit"), std::string::npos) << r.err;
    // 3.6 GB cannot be addressed by the library at all.
    spit(path("huger.bmp"), huge_bmp(60000));
    // The limit is raised well past the 3,600,000,000 bytes claimed, so the tool's own check
    // passes and the library's status 6 is what comes out.
    r = run({"info", path("huger.bmp"), "--max-bytes", "99999999999"});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.err.find("6: bad bitmap size"), std::string::npos) << r.err;
    // Lowering the limit refuses what would otherwise be read.
    spit(path("a.bmp"), tiny_bmp());
    r = run({"info", path("a.bmp"), "--max-bytes", "8"});
    EXPECT_EQ(r.exit_code, 2);
    // The second argument of run sets an environment variable for the tool. The message has to
    // name the variable, since nothing on the command line would tell the user where the limit
    // came from.
    r = run({"info", path("a.bmp")}, "VLQIM_MAX_BYTES=8");
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.err.find("VLQIM_MAX_BYTES"), std::string::npos);
}

TEST_F(Tool, LimitMustBeAPositiveNumber) {
    spit(path("a.bmp"), tiny_bmp());
    // The boundary comes from the tiny picture: two rows of 8 bytes are 16 bytes of pixels. A
    // limit of 16 is accepted and 15 is refused with code 2, because 15 is a valid number that the
    // picture exceeds, while malformed limits give code 1.
    const struct { std::vector<std::string> args; const char *env; int exit_code; const char *says; } cases[] = {
        {{"info", path("a.bmp"), "--max-bytes", "abc"}, nullptr, 1, "'abc'"},
        {{"info", path("a.bmp"), "--max-bytes", "-1"}, nullptr, 1, "'-1'"},
        {{"info", path("a.bmp"), "--max-bytes", "0"}, nullptr, 1, "positive number"},
        {{"info", path("a.bmp"), "--max-bytes", "12x"}, nullptr, 1, "'12x'"},
        {{"info", path("a.bmp"), "--max-bytes", ""}, nullptr, 1, "positive number"},
        {{"info", path("a.bmp"), "--max-bytes", "99999999999999999999999"}, nullptr, 1, "positive number"},
        {{"convert", path("a.bmp"), path("b.bmp"), "--max-bytes", "abc"}, nullptr, 1, "'abc'"},
        {{"reduce", path("a.bmp"), path("b.bmp"), "--to", "vga", "--max-bytes", "-1"}, nullptr, 1, "'-1'"},
        {{"info", path("a.bmp")}, "VLQIM_MAX_BYTES=abc", 1, "VLQIM_MAX_BYTES"},
        {{"info", path("a.bmp")}, "VLQIM_MAX_BYTES=-1", 1, "VLQIM_MAX_BYTES"},
        {{"convert", path("a.bmp"), path("b.bmp")}, "VLQIM_MAX_BYTES=0", 1, "VLQIM_MAX_BYTES"},
        // the option wins over the environment; an empty variable is unset
        {{"info", path("a.bmp"), "--max-bytes", "16"}, "VLQIM_MAX_BYTES=abc", 0, ""},
        {{"info", path("a.bmp")}, "VLQIM_MAX_BYTES=", 0, ""},
        {{"info", path("a.bmp"), "--max-bytes", "16"}, nullptr, 0, ""},
        {{"info", path("a.bmp")}, "VLQIM_MAX_BYTES=16", 0, ""},
        {{"info", path("a.bmp"), "--max-bytes", "15"}, nullptr, 2, "more than the limit of 15"},
    };
    for (const auto &c : cases) {
        const Result r = run(c.args, c.env);
        const std::string what = c.args.back() + (c.env ? std::string(" ") + c.env : "");
        EXPECT_EQ(r.exit_code, c.exit_code) << what << ": " << r.err;
        // An empty expected text is found at position 0 of any string, so for the successful cases
        // this check passes whatever was printed.
        EXPECT_NE(r.err.find(c.says), std::string::npos) << what << ": " << r.err;
        // b.bmp is named as the output by some cases only, and all of those are refused, so it
        // must be absent after every round.
        EXPECT_EQ(access(path("b.bmp").c_str(), F_OK), -1) << what;
    }
}

// The picture goes from the 40-byte header to the 12-byte OS/2 one and back. Only the pixel bytes
// are compared, because the headers are meant to differ.
TEST_F(Tool, ConvertRoundTripKeepsPixels) {
    spit(path("a.bmp"), tiny_bmp());
    Result r = run({"convert", path("a.bmp"), path("b.bmp"), "-w", "1.1"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string b = slurp(path("b.bmp"));
    // 26 is the 14-byte file header plus the 12-byte picture header of OS/2 1.x, and 16 is the two
    // padded rows.
    ASSERT_EQ(b.size(), 26u + 16u);  // OS/2 1.x form, no palette
    // Comparing the raw bytes also holds the row order and the padding fixed, not just the
    // colours.
    EXPECT_EQ(b.substr(26), tiny_bmp().substr(54));
    r = run({"convert", path("b.bmp"), path("c.bmp")});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(slurp(path("c.bmp")).substr(54), tiny_bmp().substr(54));
    // others lists what stands in the test's folder besides the names given. An empty list shows
    // that no scratch file outlived the writing.
    EXPECT_TRUE(others({"a.bmp", "b.bmp", "c.bmp"}).empty());
}

// Converting by bands is meant to save memory without being visible in the result, so the output
// must match the whole-picture route byte for byte and not just pixel for pixel.
TEST_F(Tool, ConversionsByBandsWriteTheLibrarysWholePictureFile) {
    // Pairs that the tool converts a band of rows at a time, over pictures
    // of odd widths and of more rows than a band: the file is the one the
    // library writes of the whole picture read.
    const struct { const char *in; int in_ft, width, height, depth; const char *out; int out_ft; } cases[] = {
        {"a.ppm", QIM_FT_PPM, 1001, 300, 24, "b.ppm", QIM_FT_PPM},
        {"a.ppm", QIM_FT_PPM, 1001, 300, 24, "b.bmp", QIM_FT_BMP},
        {"a.ppm", QIM_FT_PPM, 1, 1, 24, "b.jpg", QIM_FT_JPEG},
        {"a.bmp", QIM_FT_BMP, 1001, 300, 24, "b.ppm", QIM_FT_PPM},
        {"a.bmp", QIM_FT_BMP, 333, 900, 8, "b.pgm", QIM_FT_PGM},
        {"a.pgm", QIM_FT_PGM, 777, 500, 8, "b.bmp", QIM_FT_BMP},
        {"a.jpg", QIM_FT_JPEG, 1001, 300, 24, "b.ppm", QIM_FT_PPM},
        {"a.jpg", QIM_FT_JPEG, 1001, 300, 24, "b.jpg", QIM_FT_JPEG},
        {"a.png", QIM_FT_PNG, 1001, 300, 24, "b.ppm", QIM_FT_PPM},
        {"a.ppm", QIM_FT_PPM, 1001, 300, 24, "b.png", QIM_FT_PNG},
        {"a.png", QIM_FT_PNG, 333, 900, 8, "b.png", QIM_FT_PNG},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.in) + " " + std::to_string(c.width) + " x " + std::to_string(c.height) + " to " + c.out);
        testimg::Image src = testimg::pattern_image(c.width, c.height, c.depth, 3);
        ASSERT_EQ(testimg::write_image(path(c.in), c.in_ft, src, ""), QIM_OK);
        testimg::Image whole;
        // The reference starts from the file and not from src. For JPEG input the decoded pixels
        // differ from the pattern, and they are what the tool sees too.
        ASSERT_EQ(testimg::read_image(path(c.in), c.in_ft, c.in_ft == QIM_FT_BMP ? "inv" : "", &whole), QIM_OK);
        ASSERT_EQ(testimg::write_image(path("whole"), c.out_ft, whole, ""), QIM_OK);
        for (const char *depth : {"", "24"}) {  // --depth of the picture's own depth changes nothing
            std::vector<std::string> args{"convert", path(c.in), path(c.out)};
            // Only 24-bit pictures get the option. For an 8-bit picture the second round therefore
            // repeats the plain conversion over an output that already exists.
            if (*depth && c.depth == 24) args.insert(args.end(), {"--depth", depth});
            const Result r = run(args);
            ASSERT_EQ(r.exit_code, 0) << r.err;
            // The comparison is wrapped in EXPECT_TRUE so a failure doesn't print both files: 1001
            // x 300 pixels at 24 bits are 900,900 bytes each.
            EXPECT_TRUE(slurp(path(c.out)) == slurp(path("whole")));
            EXPECT_TRUE(others({c.in, c.out, "whole"}).empty());
        }
        // The cases share names but use different outputs. A b.ppm left from the first case would
        // be reported by others in the second, which writes b.bmp.
        for (const std::string name : {c.in, c.out, "whole"}) unlink(path(name).c_str());
    }
}

// By the time these reads fail, rows have already been passed to the writer. The test shows that
// such output stays apart from the target until the whole conversion has succeeded.
TEST_F(Tool, DamagedFilesConvertedByBandsLeaveNoFile) {
    testimg::Image src = testimg::pattern_image(640, 480, 24, 9);
    ASSERT_EQ(testimg::write_image(path("a.jpg"), QIM_FT_JPEG, src, ""), QIM_OK);
    // A second frame header after the picture's data: libjpeg fails once
    // every row has been decoded and written.
    std::string twice = slurp(path("a.jpg"));
    // The last two bytes are the JPEG end marker. They are taken off so that the extra header
    // comes before the end of the picture, and the appended bytes finish with a new end marker.
    twice.resize(twice.size() - 2);
    // The length of 15 is stated because the bytes include zeros, at which a string built from a
    // plain literal would stop.
    twice += std::string("\xFF\xC0\x00\x0B\x08\x00\x01\x00\x01\x01\x01\x11\x00\xFF\xD9", 15);
    spit(path("twice.jpg"), twice);
    spit(path("keep.ppm"), "precious");
    Result r = run({"convert", path("twice.jpg"), path("keep.ppm")});
    // The fault lies in the input, so the code is 2, even though writing had begun when it was
    // found.
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.err.find("twice.jpg: 19"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("two SOF markers"), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    // The same failure with a target that doesn't exist yet. That new.bmp was not left behind is
    // checked by the list of files at the end.
    r = run({"convert", path("twice.jpg"), path("new.bmp")});
    EXPECT_EQ(r.exit_code, 2);
    // A writer's refused option is a write failure.
    ASSERT_EQ(testimg::write_image(path("a.ppm"), QIM_FT_PPM, src, ""), QIM_OK);
    r = run({"convert", path("a.ppm"), path("q.jpg"), "-w", "quality=101"});
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_NE(r.err.find("q.jpg: 1900: quality is not in 0..100"), std::string::npos) << r.err;
    // Checked once after all three runs: the first aimed at this file and must have left its old
    // content alone.
    EXPECT_EQ(slurp(path("keep.ppm")), "precious");
    EXPECT_TRUE(others({"a.jpg", "twice.jpg", "keep.ppm", "a.ppm"}).empty());
}

// The refusal lists the depths the format does accept, so the user can choose a value for --depth
// from the message.
TEST_F(Tool, DepthTheTargetCannotWriteNamesWhatItCan) {
    spit(path("a.bmp"), tiny_bmp());
    const Result r = run({"convert", path("a.bmp"), path("a.gif")});
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_NE(r.err.find("GIF can't write 24-bit pictures; it writes depths 1, 4, 8"), std::string::npos) << r.err;
    EXPECT_EQ(access(path("a.gif").c_str(), F_OK), -1);
}

// Three ways for the output to fail: inside the writer, for want of a folder, and for want of
// permission in it. All of them give code 3, whatever the system's reason.
TEST_F(Tool, FailedWriteLeavesTargetAndNoTemporary) {
    spit(path("a.bmp"), tiny_bmp());
    spit(path("keep.bmp"), "precious");
    // Contradicting writer options fail inside the writer, after the
    // temporary file was made.
    Result r = run({"convert", path("a.bmp"), path("keep.bmp"), "-w", "1.1,win"});
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_NE(r.err.find("3: bad option(s)"), std::string::npos) << r.err;
    EXPECT_EQ(slurp(path("keep.bmp")), "precious");
    EXPECT_TRUE(others({"a.bmp", "keep.bmp"}).empty());

    // A folder that does not exist, and one that cannot be written.
    r = run({"convert", path("a.bmp"), path("nowhere/x.bmp")});
    EXPECT_EQ(r.exit_code, 3);
    if (geteuid() != 0) {  // root writes anywhere
        // Mode 0555 lets the folder be entered and listed but no file be made in it, so the
        // failure comes from the folder and not from a target file.
        mkdir(path("ro").c_str(), 0555);
        r = run({"convert", path("a.bmp"), path("ro/x.bmp")});
        EXPECT_EQ(r.exit_code, 3);
    }
}

// A target replaced by a freshly made file would take on that file's mode. 0640 is neither the
// common default of 0644 nor the 0600 of a private temporary file, so a mode that was not carried
// over would show.
TEST_F(Tool, SuccessfulWriteReplacesTargetKeepingItsMode) {
    spit(path("a.bmp"), tiny_bmp());
    spit(path("old.bmp"), "old contents");
    chmod(path("old.bmp").c_str(), 0640);
    const Result r = run({"convert", path("a.bmp"), path("old.bmp")});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The input is already in the form the writer produces by default, so the output equals it in
    // every byte, headers included.
    EXPECT_EQ(slurp(path("old.bmp")), tiny_bmp());
    struct stat st;
    ASSERT_EQ(stat(path("old.bmp").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(Tool, FailedSaveKeepsTheOldCompanionFile) {
    // A KIPS picture keeps its palette in pic.pal beside it.  The picture's
    // name is taken by a folder, so the save fails: the old palette stays.
    spit(path("a.bmp"), tiny_bmp());
    spit(path("pic.pal"), "old palette");
    // A folder can't be replaced by a regular file, which makes the last step of the save fail
    // although both files could be written beside it.
    ASSERT_EQ(mkdir(path("pic.kps").c_str(), 0755), 0);
    const Result r = run({"convert", path("a.bmp"), path("pic.kps"), "--depth", "8"});
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_NE(r.err.find("Is a directory"), std::string::npos) << r.err;
    // Were the palette put in place before the picture's name was known to be free, the old
    // picture's colours would be lost here for nothing.
    EXPECT_EQ(slurp(path("pic.pal")), "old palette");
    EXPECT_TRUE(others({"a.bmp", "pic.pal", "pic.kps"}).empty());

    // Once the way is clear both files are written.
    ASSERT_EQ(rmdir(path("pic.kps").c_str()), 0);
    ASSERT_EQ(run({"convert", path("a.bmp"), path("pic.kps"), "--depth", "8"}).exit_code, 0);
    // The size is enough to tell the new palette from the old text, which is 11 bytes long.
    EXPECT_EQ(slurp(path("pic.pal")).size(), 1024u);
}

TEST_F(Tool, FileSizeLimitLeavesNoScratchFile) {
    // 100 x 100 pixels make 30 KB of output: far past a limit of 4 KB.
    spit(path("a.bmp"), black_bmp(100, 100));
    spit(path("out.tga"), "old");
    // The third argument of run limits the size of the files the tool may write, in bytes.
    const Result r = run({"convert", path("a.bmp"), path("out.tga")}, nullptr, 4096);
    // Going past this limit raises SIGXFSZ, which by default kills the process before it could
    // remove its scratch file. Exit code 3 shows that the tool outlives the signal and treats it
    // as a failed write; the signal number is printed in case it doesn't.
    EXPECT_EQ(r.exit_code, 3) << "signal " << r.signal << ": " << r.err;
    EXPECT_NE(r.err.find("File too large"), std::string::npos) << r.err;
    EXPECT_EQ(slurp(path("out.tga")), "old");
    EXPECT_TRUE(others({"a.bmp", "out.tga"}).empty());
}

TEST_F(Tool, SavingWritesThroughLinksAndRefusesProtectedFiles) {
    spit(path("a.bmp"), tiny_bmp());
    spit(path("real.bmp"), "old");
    // The link's target is relative, so it is resolved from the folder the link stands in, not
    // from the one the tool is started in.
    ASSERT_EQ(symlink("real.bmp", path("link.bmp").c_str()), 0);
    Result r = run({"convert", path("a.bmp"), path("link.bmp")});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(slurp(path("real.bmp")), tiny_bmp());
    struct stat st;
    // lstat looks at the link itself where stat would follow it. A save that renamed its temporary
    // file onto link.bmp would leave a regular file here and real.bmp unchanged.
    ASSERT_EQ(lstat(path("link.bmp").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));

    // A file its owner made read-only, and (where the test may give files
    // away) somebody else's file: refused whoever runs the tool, root too.
    spit(path("ro.bmp"), "protected");
    chmod(path("ro.bmp").c_str(), 0444);
    std::vector<std::string> protectedFiles = {"ro.bmp"};
    // Only root may give a file away, so the second protected file exists only when the test runs
    // as root. In an ordinary run the list holds just the read-only file.
    if (geteuid() == 0) {
        spit(path("theirs.bmp"), "protected");
        ASSERT_EQ(chown(path("theirs.bmp").c_str(), 65534, 65534), 0);
        protectedFiles.push_back("theirs.bmp");
    }
    for (const std::string &name : protectedFiles) {
        // Renaming over a file needs write permission on the folder, not on the file, and root is
        // not held back by mode bits. The tool therefore has to look at the target's protection
        // itself for this to fail.
        r = run({"convert", path("a.bmp"), path(name)});
        EXPECT_EQ(r.exit_code, 3) << name;
        EXPECT_NE(r.err.find("Permission denied"), std::string::npos) << name << ": " << r.err;
        EXPECT_EQ(slurp(path(name)), "protected") << name;
    }
    std::vector<std::string> known = {"a.bmp", "real.bmp", "link.bmp"};
    known.insert(known.end(), protectedFiles.begin(), protectedFiles.end());
    EXPECT_TRUE(others(known).empty());
}

// The depth of the result is read back with vlqim info, so each case tests the reduction and the
// header written for it. Both commands overwrite the same o.bmp.
TEST_F(Tool, ReduceAndConvertDepth) {
    spit(path("a.bmp"), tiny_bmp());
    struct Case { std::vector<std::string> args; int depth; };
    const Case cases[] = {
        {{"reduce", path("a.bmp"), path("o.bmp"), "--to", "vga"}, 4},
        {{"reduce", path("a.bmp"), path("o.bmp"), "--to", "7r8g4b", "--by", "halftone"}, 8},
        {{"reduce", path("a.bmp"), path("o.bmp"), "--to", "24:0xF8,0xFC,0xF8"}, 24},
        {{"convert", path("a.bmp"), path("o.bmp"), "--depth", "4", "--by", "halftone"}, 4},
        {{"convert", path("a.bmp"), path("o.bmp"), "--depth", "8"}, 8},
    };
    for (const Case &c : cases) {
        Result r = run(c.args);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        r = run({"info", path("o.bmp")});
        EXPECT_NE(r.out.find("depth:   " + std::to_string(c.depth) + "\n"), std::string::npos) << r.out;
        // Pure blue, red, green and white are in both palettes: kept exactly.
        if (c.depth == 4) {
            // Entry 12 of the 4-bit palette is pure blue, one of the picture's four colours.
            // Finding it shows that the palette was stored in its fixed order.
            EXPECT_NE(r.out.find("   12  0000FF"), std::string::npos) << r.out;
        }
    }
    // A 4-bit picture widened back to 24 bits keeps its colours.
    Result r = run({"convert", path("o.bmp"), path("w.bmp"), "--depth", "24"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    r = run({"info", path("w.bmp")});
    EXPECT_NE(r.out.find("depth:   24"), std::string::npos);

    // Each list is a command line that is wrong in one respect: no target palette, an unknown one,
    // too few masks, a mask above 255, an unknown method, and a depth that convert doesn't offer.
    const std::vector<std::vector<std::string>> bad = {
        {"reduce", path("a.bmp"), path("o.bmp")},
        {"reduce", path("a.bmp"), path("o.bmp"), "--to", "16"},
        {"reduce", path("a.bmp"), path("o.bmp"), "--to", "24:1,2"},
        {"reduce", path("a.bmp"), path("o.bmp"), "--to", "24:1,2,300"},
        {"reduce", path("a.bmp"), path("o.bmp"), "--to", "vga", "--by", "magic"},
        {"convert", path("a.bmp"), path("o.bmp"), "--depth", "1"},
    };
    for (const auto &args : bad) EXPECT_EQ(run(args).exit_code, 1) << args.back();
}

TEST_F(Tool, PalettePicturesWidenToAPixmapOfTheirColours) {
    // The pixmap is the library's pixmap of the picture widened whole, at
    // every depth, in one band or piece of rows and in several: from a
    // Bitmap file, which is widened a band at a time, and from an ILBM file,
    // which is read whole and written a row at a time.
    for (const auto &[w, h, depth] : {std::tuple{9, 5, 8}, std::tuple{7, 3, 4}, std::tuple{13, 4, 1},
                                      std::tuple{700, 150, 8}}) {
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h) + " x " + std::to_string(depth));
        testimg::Image src = testimg::pattern_image(w, h, depth, 5);
        // Every entry has its own green value, 255 - i, so no two indexes share a colour and a
        // wrong index can't go unnoticed. Entry 1 is (7, 254, 14), and the unequal channels also
        // reveal red and blue being swapped. The arithmetic wraps at 256 by the casts.
        for (int i = 0; i < 256; ++i) src.pal[i] = {uint8_t(i * 7), uint8_t(255 - i), uint8_t(i * 13 + 1)};
        testimg::Image wide = testimg::make_image(w, h, 24);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const PaletteEntry &e = src.pal[src.pixel(x, y)];
                // The expected pixel is packed as red, green, blue from the high byte down: entry
                // 1 becomes 0x07FE0E.
                wide.set_pixel(x, y, uint32_t(e.r) << 16 | uint32_t(e.g) << 8 | e.b);
            }
        // The reference is built from the pattern by a palette lookup in the test and then written
        // by the library, so it doesn't depend on the tool's widening.
        ASSERT_EQ(testimg::write_image(path("whole.ppm"), QIM_FT_PPM, wide, ""), QIM_OK);
        // (a 1-bit Bitmap keeps its own two colours only when asked)
        for (const auto &[name, ft, opt] : {std::tuple{"p.bmp", QIM_FT_BMP, "pal1bpp"}, std::tuple{"p.iff", QIM_FT_ILBM, ""}}) {
            ASSERT_EQ(testimg::write_image(path(name), ft, src, opt), QIM_OK);
            // Both input formats write to the same direct.ppm and are held against one reference,
            // which ties the banded route and the whole-picture route to each other as well.
            Result r = run({"convert", path(name), path("direct.ppm"), "--depth", "24"});
            ASSERT_EQ(r.exit_code, 0) << r.err;
            EXPECT_TRUE(slurp(path("direct.ppm")) == slurp(path("whole.ppm"))) << name;
        }
    }
}

// The tool's reduction is compared with the library function called directly on the same pixels.
// Beyond equal pixels, the test requires the unused bytes at the end of each row to be zero.
TEST_F(Tool, ReducedPicturesHoldTheLibrarysPixelsAndZeroPadding) {
    // 9 pixels a row leave padding at every depth; 800 rows cross the bands
    // in which the tool halftones in its own buffer.
    const testimg::Image src = testimg::pattern_image(9, 800, 24, 21);
    ASSERT_EQ(testimg::write_image(path("in.ppm"), QIM_FT_PPM, src, ""), QIM_OK);
    struct Case {
        const char *to, *by;
        int depth;
        // A plain function pointer, so the lambdas in the table capture nothing. They give
        // functions with further parameters, such as the three masks of the 24-bit reductions, the
        // common form of header, source and destination.
        void (*reduce)(const ImageHeader *, const uint8_t *, uint8_t *);
    };
    const Case cases[] = {
        {"vga", "errdiff", 4, [](const ImageHeader *ih, const uint8_t *s, uint8_t *d) { qim_errdiff_VGA(ih, s, d); }},
        {"vga", "halftone", 4, qim_ht_VGA_3x3},
        {"7r8g4b", "errdiff", 8, [](const ImageHeader *ih, const uint8_t *s, uint8_t *d) { qim_errdiff_7R8G4B(ih, s, d); }},
        {"7r8g4b", "halftone", 8, qim_ht_7R8G4B_2x2},
        {"24:0xE0,0xFC,0xC0", "errdiff", 24,
         [](const ImageHeader *ih, const uint8_t *s, uint8_t *d) { qim_errdiff_24(ih, s, d, 0xE0, 0xFC, 0xC0); }},
        {"24:0xE0,0xFC,0xC0", "halftone", 24,
         [](const ImageHeader *ih, const uint8_t *s, uint8_t *d) { qim_ht_24_2x2(ih, s, d, 0xE0, 0xFC, 0xC0); }},
    };
    for (const Case &c : cases) {
        Result r = run({"reduce", path("in.ppm"), path("o.bmp"), "--to", c.to, "--by", c.by});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        testimg::Image want = testimg::make_image(9, 800, c.depth);
        c.reduce(&src.ih, src.data.data(), want.data.data());
        const std::string file = slurp(path("o.bmp"));
        ASSERT_GT(file.size(), 14u);
        // The start of the pixels is taken from the file's own offset field, low byte first,
        // because the palette in front of them varies with the depth.
        const size_t offset = uint8_t(file[10]) | uint8_t(file[11]) << 8 | uint8_t(file[12]) << 16 | size_t(uint8_t(file[13])) << 24;
        // stride is the padded length of a row and used the part that holds pixels, rounded up to
        // a byte. Nine pixels at 4 bits are 36 bits, so used is 5 and a row padded to four bytes
        // takes 8; at 24 bits used is 27 of 28.
        const size_t stride = want.stride(), used = size_t(9 * c.depth + 7) / 8;
        // The exact length rules out bytes after the last row and makes the indexing below stay
        // within the file.
        ASSERT_EQ(file.size(), offset + stride * 800) << c.to << " " << c.by;
        for (size_t y = 0; y < 800; ++y)
            for (size_t i = 0; i < stride; ++i)
                ASSERT_EQ(uint8_t(file[offset + y * stride + i]), i < used ? want.data[y * stride + i] : 0)
                    << c.to << " " << c.by << ", row " << y << ", byte " << i;
    }
}

TEST_F(Tool, ConvertDepthLetsAWiderPictureIntoAPaletteFormat) {
    spit(path("a.bmp"), tiny_bmp());
    // Without --depth the GIF writer cannot take 24 bits; with it, it can.
    ASSERT_EQ(run({"convert", path("a.bmp"), path("a.gif")}).exit_code, 3);
    const Result r = run({"convert", path("a.bmp"), path("a.gif"), "--depth", "8"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(run({"info", path("a.gif")}).out.find("depth:   8"), std::string::npos);
}

// ---- animations: vlqim animate and vlqim frames ------------------------------

// tiny_bmp with its four colours turned round by `shift` places.
std::string tiny_bmp_turned(int shift) {
    std::string b = tiny_bmp();
    // Where the four pixels start: the bottom row at 54 and 57, then the top row at 62 and 65,
    // since each row is 8 bytes long. The two padding bytes of a row are never moved.
    const size_t at[4] = {54, 57, 62, 65};
    std::string px[4];
    for (int i = 0; i < 4; ++i) px[i] = b.substr(at[i], 3);
    // px holds copies, so replacing one pixel doesn't disturb the source of the next. With shift 1
    // the order blue, red, green, white becomes red, green, white, blue, and shift 0 gives back
    // tiny_bmp itself.
    for (int i = 0; i < 4; ++i) b.replace(at[i], 3, px[(i + shift) % 4]);
    return b;
}

// The graphic control extensions' delays and the loop count of a GIF file
// written by the library (no sub-block of its image data is taken for them:
// the file's blocks are walked).
struct GifBlocks {
    // One entry for each graphic control extension, in file order and in hundredths of a second.
    std::vector<int> delays;
    // -1 means that the file has no loop extension, which differs from a stored count of 0,
    // meaning for ever.
    int loop = -1;
    // Set only when the walk arrives at the trailer byte, so a file that ends early or holds an
    // unknown block leaves it false.
    bool ok = false;
};
GifBlocks gif_blocks(const std::string &f) {
    GifBlocks g;
    // Reading past the end gives -1 instead of failing. This also stops skip_blocks, whose loop
    // runs only while the length byte is positive.
    auto byte = [&](size_t i) { return i < f.size() ? int(uint8_t(f[i])) : -1; };
    // The signature takes 6 bytes and the screen descriptor 7, so the blocks start at 13 unless a
    // global colour table comes first.
    size_t at = 13;
    // The top bit of the flags says that a table follows, and the low three bits its size: a value
    // of 7 gives 3 << 8 = 768 bytes, 256 colours of three bytes.
    if (byte(10) & 0x80) at += size_t(3) << ((byte(10) & 7) + 1);
    // Expects at to stand on the length byte of the first sub-block. It steps over each length and
    // its data until a length of 0, then passes that byte too, leaving at on the next block.
    auto skip_blocks = [&] {
        while (byte(at) > 0) at += 1 + size_t(byte(at));
        ++at;
    };
    while (at < f.size()) {
        const int intro = byte(at++);
        if (intro == 0x3B) {
            g.ok = true;
            break;
        }
        if (intro == 0x21) {
            const int label = byte(at++);
            // at stands on the length byte here, with the flags after it, so the delay is two and
            // three bytes further on, low byte first.
            if (label == 0xF9) g.delays.push_back(byte(at + 2) | byte(at + 3) << 8);
            // The twelve characters compared are the length byte and the eleven of the identifier.
            // The next sub-block's length and its leading byte take two more, which puts the count
            // at offsets 14 and 15.
            if (label == 0xFF && f.compare(at, 12, "\x0bNETSCAPE2.0") == 0) g.loop = byte(at + 14) | byte(at + 15) << 8;
            skip_blocks();
        } else if (intro == 0x2C) {
            // Past the introducer come four 16-bit numbers for position and size, so the flags are
            // at offset 8 and the descriptor ends after 9 bytes.
            const int flags = byte(at + 8);
            at += 9;
            if (flags & 0x80) at += size_t(3) << ((flags & 7) + 1);
            // Passes the byte with the minimum code size, which stands before the sub-blocks and
            // would otherwise be taken for a length.
            ++at;
            skip_blocks();
        } else {
            break;
        }
    }
    return g;
}

TEST_F(Tool, AnimateAndFramesRoundTrip) {
    std::vector<std::string> ins;
    for (int i = 0; i < 3; ++i) {
        ins.push_back(path("in" + std::to_string(i) + ".bmp"));
        // The inputs are the same picture turned by 0, 1 and 2 places, so they differ from each
        // other and frames stored or extracted in the wrong order would be found.
        spit(ins.back(), tiny_bmp_turned(i));
    }
    // The inputs have 24 bits and GIF stores at most 8, hence the --depth. Delay and loop count
    // are values other than the defaults, so an option that was ignored would show.
    Result r = run({"animate", path("a.gif"), ins[0], ins[1], ins[2], "--depth", "8", "--delay", "25", "--loop", "3"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const GifBlocks g = gif_blocks(slurp(path("a.gif")));
    EXPECT_TRUE(g.ok);
    EXPECT_EQ(g.delays, (std::vector<int>{25, 25, 25}));
    EXPECT_EQ(g.loop, 3);

    // Frames are numbered from 0, and %03d pads the number to three digits, giving f-000.bmp to
    // f-002.bmp.
    r = run({"frames", path("a.gif"), path("f-%03d.bmp")});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // Each frame is the input reduced as convert reduces it.
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(run({"convert", ins[size_t(i)], path("want.bmp"), "--depth", "8"}).exit_code, 0);
        const std::string frame = path("f-00" + std::to_string(i) + ".bmp");
        EXPECT_EQ(slurp(frame), slurp(path("want.bmp"))) << i;
    }
    EXPECT_TRUE(others({"in0.bmp", "in1.bmp", "in2.bmp", "a.gif", "f-000.bmp", "f-001.bmp", "f-002.bmp", "want.bmp"}).empty());

    // Defaults: ten frames a second, for ever; --once writes no repeat count.
    ASSERT_EQ(run({"animate", path("b.gif"), path("f-000.bmp"), path("f-002.bmp")}).exit_code, 0);
    // Ten hundredths of a second for each frame make ten frames a second.
    EXPECT_EQ(gif_blocks(slurp(path("b.gif"))).delays, (std::vector<int>{10, 10}));
    EXPECT_EQ(gif_blocks(slurp(path("b.gif"))).loop, 0);
    ASSERT_EQ(run({"animate", path("b.gif"), path("f-000.bmp"), "--once"}).exit_code, 0);
    EXPECT_EQ(gif_blocks(slurp(path("b.gif"))).loop, -1);

    // A format of one picture gives one numbered file; %d pads nothing.
    r = run({"frames", path("in1.bmp"), path("single-%d.bmp")});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(slurp(path("single-0.bmp")), slurp(path("in1.bmp")));
    EXPECT_EQ(access(path("single-1.bmp").c_str(), F_OK), -1);
}

TEST_F(Tool, AnimateAndFramesRefuseBadArguments) {
    spit(path("a.bmp"), tiny_bmp());
    // A valid animation is made first, so the frames cases below can fail only for their pattern
    // or for its absence.
    ASSERT_EQ(run({"animate", path("a.gif"), path("a.bmp"), "--depth", "8"}).exit_code, 0);
    const std::vector<std::vector<std::string>> cases = {
        {"animate"}, {"animate", path("o.gif")}, {"animate", path("o.gif"), path("a.bmp"), "--delay", "65536"},
        {"animate", path("o.gif"), path("a.bmp"), "--delay", "-1"}, {"animate", path("o.gif"), path("a.bmp"), "--loop", "x"},
        {"animate", path("o.gif"), path("a.bmp"), "--depth", "24"}, {"animate", path("o.gif"), path("a.bmp"), "--bogus"},
        {"frames", path("a.gif")},
        // the pattern: one %d or %0Nd, nothing else that printf would read
        {"frames", path("a.gif"), path("o.bmp")}, {"frames", path("a.gif"), path("o-%s.bmp")},
        {"frames", path("a.gif"), path("o-%d-%d.bmp")}, {"frames", path("a.gif"), path("o-%%d.bmp")},
        {"frames", path("a.gif"), path("o-%d%n.bmp")}, {"frames", path("a.gif"), path("o-%10d.bmp")},
        {"frames", path("a.gif"), path("o-%x.bmp")}, {"frames", path("a.gif"), path("o-%ld.bmp")},
        {"frames", path("a.gif"), path("o-%-3d.bmp")}, {"frames", path("a.gif"), path("o-%d%")},
    };
    for (const auto &args : cases) {
        const Result r = run(args);
        EXPECT_EQ(r.exit_code, 1) << args.back();
        // One line of error text is required here too, so a usage error doesn't print the whole
        // help.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    // Nothing may have been written by a refused command, not even for a pattern with a valid %d
    // in front of the faulty part.
    EXPECT_TRUE(others({"a.bmp", "a.gif"}).empty());
    const Result help = run({"frames", "--help"});
    EXPECT_NE(help.out.find("usage: vlqim frames IN OUT-PATTERN"), std::string::npos);
    EXPECT_NE(run({"animate", "--help"}).out.find("usage: vlqim animate OUT IN1"), std::string::npos);
    EXPECT_NE(run({"--help"}).out.find("animate"), std::string::npos);
}

TEST_F(Tool, AnimateFailuresLeaveTheTargetWhole) {
    spit(path("a.bmp"), tiny_bmp());
    // 3 x 2 against the 2 x 2 of a.bmp: the mismatch can be noticed only at the second picture,
    // when the animation has been started.
    spit(path("wide.bmp"), black_bmp(3, 2));
    spit(path("cut.bmp"), tiny_bmp().substr(0, 20));  // in the header
    spit(path("keep.gif"), "precious");
    spit(path("keep.bmp"), "precious");
    const struct { std::vector<std::string> args; int exit_code; const char *expect; } cases[] = {
        {{"animate", path("keep.gif"), path("a.bmp"), path("wide.bmp"), "--depth", "8"}, 3,
         "wide.bmp: is 3 x 2 x 8; the frames before it are 2 x 2 x 8"},
        {{"animate", path("keep.gif"), path("a.bmp")}, 3, "GIF can't write 24-bit pictures; it writes depths 1, 4, 8"},
        {{"animate", path("keep.bmp"), path("a.bmp")}, 3, "Bitmap can't hold several images"},
        {{"animate", path("keep.gif"), path("a.bmp"), path("missing.bmp"), "--depth", "8"}, 2, "can't open"},
        {{"animate", path("keep.gif"), path("a.bmp"), path("cut.bmp"), "--depth", "8"}, 2, "7: can't read file"},
        {{"animate", path("keep.gif"), path("a.bmp"), "--depth", "8", "-w", "xscreen=1,transcol=edge"}, 0, ""},
    };
    for (const auto &c : cases) {
        // Written anew for each case, so a round never judges the remains of the one before it.
        // The successful case replaces the file.
        spit(path("keep.gif"), "precious");
        const Result r = run(c.args);
        EXPECT_EQ(r.exit_code, c.exit_code) << c.expect << "\n" << r.err;
        // The checks below hold for failures only: after a success keep.gif is the new animation
        // and no longer the old text.
        if (c.exit_code == 0) continue;
        EXPECT_NE(r.err.find(c.expect), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(slurp(path("keep.gif")), "precious");
        EXPECT_EQ(slurp(path("keep.bmp")), "precious");
        EXPECT_TRUE(others({"a.bmp", "wide.bmp", "cut.bmp", "keep.gif", "keep.bmp"}).empty()) << c.expect;
    }
}

// An animation that can't be read to its end yields no frames at all, not even those that precede
// the damage.
TEST_F(Tool, FramesOfADamagedFile) {
    spit(path("a.bmp"), tiny_bmp());
    ASSERT_EQ(run({"animate", path("a.gif"), path("a.bmp"), path("a.bmp"), "--depth", "4"}).exit_code, 0);
    const std::string gif = slurp(path("a.gif"));
    spit(path("cut.gif"), gif.substr(0, gif.size() - 3));  // in the second image's data
    Result r = run({"frames", path("cut.gif"), path("f%d.bmp")});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.err.find("7: can't read file (after 2 images)"), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    // The first image lies wholly before the cut, yet its file must not exist.
    EXPECT_EQ(access(path("f0.bmp").c_str(), F_OK), -1);
    r = run({"frames", path("none.gif"), path("f%d.bmp")});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.err.find("can't open"), std::string::npos) << r.err;
    // A target the writer cannot make: the error of the first frame.
    r = run({"frames", path("a.gif"), path("nowhere/f%d.bmp")});
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

// A 6 x 4 black bitmap with a red pixel at (0, 0) and, when `green`, a
// green one at (5, 3) (x, y from the top left).
std::string dotted_bmp(bool green) {
    std::string b = black_bmp(6, 4);
    const int stride = 20;
    // The top row is stored last, and red is the third byte of a pixel: 54 + 60 + 2 = 116.
    b[size_t(54 + 3 * stride + 2)] = char(255);   // top row, first pixel: red
    // The bottom row is stored first, and pixel 5 starts 15 bytes into it. Green is its second
    // byte, which gives 54 + 15 + 1 = 70.
    if (green) b[size_t(54 + 0 * stride + 5 * 3 + 1)] = char(255);  // bottom row, last pixel
    return b;
}

// An optimised animation stores for a later frame only the area that changed, so frames has to
// draw it over the one before to give a whole picture. The test also follows the delays and the
// loop count through frames and animate.
TEST_F(Tool, FramesOfAnOptimisedAnimationAreWholeAndKeepTheirDelays) {
    const std::string gifsicle = "/usr/bin/gifsicle";
    if (access(gifsicle.c_str(), X_OK) != 0) GTEST_SKIP() << gifsicle << " is not installed";
    spit(path("f0.bmp"), dotted_bmp(false));
    spit(path("f1.bmp"), dotted_bmp(true));
    ASSERT_EQ(run({"animate", path("full.gif"), path("f0.bmp"), path("f1.bmp"), path("f0.bmp"), "--depth", "8"}).exit_code, 0);
    // gifsicle keeps of the second and third frame only the pixel that changes.
    const std::string full = path("full.gif"), opt = path("opt.gif");
    // Each -d applies to the frame selected after it, which gives the delays 7, 30 and 0. The
    // quotes keep the shell from taking # as the start of a comment.
    const std::string cmd = gifsicle + " -O2 --loopcount=3 -d7 '" + full + "' '#0' -d30 '" + full + "' '#1' -d0 '" + full +
                            "' '#2' -o '" + opt + "' 2>/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);

    Result r = run({"frames", opt, path("o%d.bmp")});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    for (int k = 0; k < 3; ++k) {
        // The middle frame is the picture with the green pixel and the outer two are the one
        // without it. The third frame tests that the pixel is cleared again.
        ASSERT_EQ(run({"convert", path(k == 1 ? "f1.bmp" : "f0.bmp"), path("want.bmp"), "--depth", "8"}).exit_code, 0);
        testimg::Image got, want;
        ASSERT_EQ(testimg::read_image(path("o" + std::to_string(k) + ".bmp"), QIM_FT_BMP, "", &got), QIM_OK);
        ASSERT_EQ(testimg::read_image(path("want.bmp"), QIM_FT_BMP, "", &want), QIM_OK);
        // A frame written as the bare changed area would be narrower than the full 6 pixels.
        EXPECT_EQ(got.width(), 6);
        EXPECT_EQ(testimg::compare_pixels(got, want), "") << "frame " << k;
    }
    EXPECT_EQ(access(path("o3.bmp").c_str(), F_OK), -1);

    // Frames written as GIF files carry their delays, which animate takes
    // up again; an animation given whole keeps its delays and loop count.
    ASSERT_EQ(run({"frames", opt, path("g%d.gif")}).exit_code, 0);
    ASSERT_EQ(run({"animate", path("again.gif"), path("g0.gif"), path("g1.gif"), path("g2.gif")}).exit_code, 0);
    GifBlocks g = gif_blocks(slurp(path("again.gif")));
    EXPECT_EQ(g.delays, (std::vector<int>{7, 30, 0}));
    // Three separate files carry no loop count for the new animation, so it falls back to
    // repeating for ever, while their delays are kept.
    EXPECT_EQ(g.loop, 0);
    ASSERT_EQ(run({"animate", path("whole.gif"), opt}).exit_code, 0);
    g = gif_blocks(slurp(path("whole.gif")));
    EXPECT_EQ(g.delays, (std::vector<int>{7, 30, 0}));
    EXPECT_EQ(g.loop, 3);
    // Given options win over what the animation brings along: one --delay replaces all three
    // delays, and --once drops the loop count.
    ASSERT_EQ(run({"animate", path("whole.gif"), opt, "--delay", "4", "--once"}).exit_code, 0);
    g = gif_blocks(slurp(path("whole.gif")));
    EXPECT_EQ(g.delays, (std::vector<int>{4, 4, 4}));
    EXPECT_EQ(g.loop, -1);
    ASSERT_EQ(run({"frames", path("whole.gif"), path("w%d.bmp")}).exit_code, 0);
    EXPECT_EQ(slurp(path("w1.bmp")), slurp(path("o1.bmp")));
}

}  // namespace

namespace {

struct LimitCase {
    // The command line without the limit; the test appends --max-bytes to it.
    std::vector<std::string> args;
    const char *max_bytes;
    int exit_code;
    // A part of the error text, or an empty string where success is expected.
    const char *says;
};

}  // namespace

// The limit counts what is held at one moment and not just the picture read. Each expected sum is
// therefore tied to how the command works, and a change to its buffers or band sizes changes these
// numbers.
TEST_F(Tool, TheLimitCoversEveryBufferACommandHoldsAtOnce) {
    // 1000 x 1000: 1,000,000 bytes at 8 bits, 3,000,000 at 24.
    ASSERT_EQ(testimg::write_image(path("p8.bmp"), QIM_FT_BMP, testimg::pattern_image(1000, 1000, 8), ""), QIM_OK);
    ASSERT_EQ(testimg::write_image(path("p24.bmp"), QIM_FT_BMP, testimg::pattern_image(1000, 1000, 24), ""), QIM_OK);
    // An ILBM file is read whole: no band reader.
    ASSERT_EQ(testimg::write_image(path("p8.iff"), QIM_FT_ILBM, testimg::pattern_image(1000, 1000, 8), ""), QIM_OK);
    const std::string p8 = path("p8.bmp"), p24 = path("p24.bmp"), out = path("out.bmp"), ppm = path("out.ppm");
    const std::string whole8 = path("p8.iff");
    // The cases come in pairs, the exact need and one byte less. Halftoning needs 3,000,000 + 384
    // * 500 = 3,192,000 bytes, and widening to a pixmap 1,000,000 + 87 * 3000 = 1,261,000. That
    // last buffer belongs to the writing, so its refusal has code 3 where the others have 2.
    const LimitCase cases[] = {
        // the picture and its widened copy
        {{"convert", whole8, out, "--depth", "24"}, "4000000", 0, ""},
        {{"convert", whole8, out, "--depth", "24"}, "3999999", 2, "needs 3000000 bytes besides the 1000000 it holds"},
        // widened a band at a time: the picture is counted, as a whole read
        // would hold it
        {{"convert", p8, out, "--depth", "24"}, "1000000", 0, ""},
        {{"convert", p8, out, "--depth", "24"}, "999999", 2, "needs 1000000 bytes, more than the limit of 999999"},
        {{"reduce", p8, out, "--to", "vga"}, "4000000", 0, ""},
        {{"reduce", p8, out, "--to", "vga"}, "3999999", 2, "more than the limit of 3999999"},
        // the picture and a band of halftoned rows (384 rows of 500 bytes)
        {{"reduce", p24, out, "--to", "vga", "--by", "halftone"}, "3192000", 0, ""},
        {{"reduce", p24, out, "--to", "vga", "--by", "halftone"}, "3191999", 2, "needs 192000 bytes besides"},
        // the picture and the pixmap rows it is widened into, 87 at a time
        {{"convert", whole8, ppm, "--depth", "24"}, "1261000", 0, ""},
        {{"convert", whole8, ppm, "--depth", "24"}, "1260999", 3, "needs 261000 bytes besides the 1000000"},
        // the picture alone
        {{"convert", p24, out}, "3000000", 0, ""},
        {{"convert", p24, path("out.tga")}, "2999999", 2, "needs 3000000 bytes, more than the limit of 2999999"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--max-bytes", c.max_bytes});
        const Result r = run(args);
        const std::string what = c.args[0] + " " + c.args[2] + " " + c.max_bytes;
        EXPECT_EQ(r.exit_code, c.exit_code) << what << ": " << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << what << ": " << r.err;
        if (c.exit_code) {
            // Every refusal must mention the option, so the user learns what to raise.
            EXPECT_NE(r.err.find("--max-bytes"), std::string::npos) << what << ": " << r.err;
        }
        // The outputs are removed so that each case starts with its target absent, whatever the
        // case before it wrote.
        unlink(out.c_str());
        unlink(ppm.c_str());
    }
}

// All ten images together are ten times the limit that is accepted here, so the command can pass
// only by letting go of one image before taking the next.
TEST_F(Tool, FramesHoldsOneImageAtATimeSoOnlyEachImageCounts) {
    // 10 images of 1000 x 1000 at 8 bits, 1,000,000 bytes each.
    const testimg::Image img = testimg::pattern_image(1000, 1000, 8);
    {
        // The picture is const, while the writing calls are handed the address of a header, so
        // they get a copy of their own.
        ImageHeader ih = img.ih;
        const std::string fn = path("many.gif");
        const int fd = qim_io_create(fn.c_str(), QIM_MODE_WRITE);
        // The file is made with the library directly: begin, then one call for each frame, then
        // end, and the descriptor is closed only after that.
        ASSERT_EQ(qim_write_begin(fn.c_str(), fd, QIM_FT_GIF, &ih, img.pal, -1, ""), QIM_OK);
        for (int i = 0; i < 10; ++i) ASSERT_EQ(qim_write_frame(fd, QIM_FT_GIF, &ih, nullptr, img.data.data(), 0), QIM_OK);
        ASSERT_EQ(qim_write_end(fd, QIM_FT_GIF, &ih), QIM_OK);
        qim_io_close(fd);
    }
    Result r = run({"frames", path("many.gif"), path("f-%02d.gif"), "--max-bytes", "1000000"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // Numbering starts at 0, so f-09.gif is the tenth image and its presence shows that the loop
    // ran to the end.
    EXPECT_EQ(access(path("f-09.gif").c_str(), F_OK), 0);
    r = run({"frames", path("many.gif"), path("g-%02d.gif"), "--max-bytes", "999999"});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.err.find("needs 1000000 bytes, more than the limit of 999999"), std::string::npos) << r.err;
}

TEST_F(Tool, BehavesLikeACarefulUnixTool) {
    spit(path("a.bmp"), tiny_bmp());
    spit(path("-n.bmp"), tiny_bmp());
    ASSERT_EQ(mkdir(path("dir.bmp").c_str(), 0755), 0);
    // Opening a FIFO for reading normally waits for a writer, and none ever comes here. A tool
    // that opened it in the plain way would hang instead of reporting the kind of file.
    ASSERT_EQ(mkfifo(path("fifo.bmp").c_str(), 0644), 0);
    spit(path("locked.bmp"), tiny_bmp());
    chmod(path("locked.bmp").c_str(), 0);
    const bool root = geteuid() == 0;  // root reads a file of mode 0 all the same
    // This file is never made. The name matters only for how the error message prints it.
    const std::string odd = path("new\nline\x1b[31m.bmp");
    const struct {
        std::vector<std::string> args;
        int exit_code;
        const char *says;  // in the error output
    } cases[] = {
        // `--` ends the options: a name that begins with '-' is a file
        {{"info", "--", path("-n.bmp")}, 0, ""},
        {{"convert", "--", path("-n.bmp"), path("-o.bmp")}, 0, ""},
        {{"convert", path("a.bmp"), "--", path("-o.bmp")}, 0, ""},
        {{"convert", "--", path("a.bmp"), "--depth"}, 3, "--depth: can't deduce the format"},
        {{"reduce", "--to", "vga", "--", path("a.bmp"), path("-r.bmp")}, 0, ""},
        // the system's reason for every input that cannot be read
        {{"info", path("dir.bmp")}, 2, "can't read: Is a directory"},
        {{"info", path("fifo.bmp")}, 2, "can't read: is a FIFO, not a regular file"},
        {{"convert", path("fifo.bmp"), path("b.bmp")}, 2, "is a FIFO, not a regular file"},
        {{"info", path("missing.bmp")}, 2, "can't open: No such file or directory"},
        {{"info", path("locked.bmp")}, root ? 0 : 2, root ? "" : "can't open: Permission denied"},
        // control characters in names are escaped: one line, no escape sequence
        {{"info", odd}, 2, "new\\nline\\x1B[31m.bmp: can't open"},
        {{"convert", path("a.bmp"), path("b.\x1b")}, 3, "b.\\x1B"},
    };
    for (const auto &c : cases) {
        const Result r = run(c.args);
        std::string what;
        // Cuts the folder off each argument, so a failure shows the short names and not the long
        // path of the test's folder.
        for (const auto &a : c.args) what += " " + a.substr(a.rfind('/') == std::string::npos ? 0 : a.rfind('/') + 1);
        EXPECT_EQ(r.exit_code, c.exit_code) << what << ": " << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << what << ": " << r.err;
        // At most one line, as a success prints none. Together with the escaped name this shows
        // that a line break inside a file name can't split the message.
        EXPECT_LE(std::count(r.err.begin(), r.err.end(), '\n'), 1) << what << ": " << r.err;
        EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << what;
    }
    EXPECT_EQ(slurp(path("-o.bmp")), tiny_bmp());

    // info reads only what it prints: a header claiming 4 MB of pixels in a
    // file of 70 bytes is shown, not decoded.
    spit(path("big.bmp"), huge_bmp(2000));
    const Result r = run({"info", path("big.bmp")});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("width:   2000"), std::string::npos) << r.out;
}

TEST_F(Tool, OutputsThatAreNotRegularFilesAreRefused) {
    spit(path("a.bmp"), tiny_bmp());
    ASSERT_EQ(mkdir(path("dir.bmp").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo(path("fifo.bmp").c_str(), 0644), 0);
    // The descriptor is kept until the end of the test. The bound name is what matters; no
    // connection is ever made to it.
    const int sock = testfiles::bind_unix_socket(path("sock.bmp"));
    ASSERT_GE(sock, 0);
    for (const char *target : {"dir.bmp", "fifo.bmp", "sock.bmp", "/dev/null"}) {
        // Every kind of target is tried by name and through a link. The link's name gets .bmp
        // added, so the format can be deduced even for /dev/null, which has no extension.
        const std::string link = path(std::string("to-") + (target[0] == '/' ? "null" : target) + ".bmp");
        ASSERT_EQ(symlink(target[0] == '/' ? target : path(target).c_str(), link.c_str()), 0);
    }
    const struct { const char *name; const char *says; } cases[] = {
        {"dir.bmp", "Is a directory"},
        {"fifo.bmp", "is a FIFO, not a regular file"},
        {"sock.bmp", "is a socket, not a regular file"},
        {"to-dir.bmp.bmp", "Is a directory"},
        {"to-fifo.bmp.bmp", "is a FIFO, not a regular file"},
        {"to-sock.bmp.bmp", "is a socket, not a regular file"},
        {"to-null.bmp", "is a device, not a regular file"},
    };
    for (const auto &c : cases) {
        const Result r = run({"convert", path("a.bmp"), path(c.name)});
        EXPECT_EQ(r.exit_code, 3) << c.name << ": " << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.name << ": " << r.err;
    }
    struct stat st{};
    ASSERT_EQ(stat(path("fifo.bmp").c_str(), &st), 0);
    // A save that renamed its file over the target would have replaced the FIFO with a regular
    // file, even if it reported an error afterwards. The same is checked for the device.
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    ASSERT_EQ(lstat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_EQ(others({"a.bmp", "dir.bmp", "fifo.bmp", "sock.bmp", "to-dir.bmp.bmp", "to-fifo.bmp.bmp",
                      "to-sock.bmp.bmp", "to-null.bmp"}),
              std::vector<std::string>{});
    close(sock);
}

TEST_F(Tool, StandardInputAndOutputForFormatsThatNeedNoSeek) {
    ASSERT_EQ(testimg::write_image(path("p.bmp"), QIM_FT_BMP, testimg::pattern_image(40, 30, 8), ""), QIM_OK);
    // Through a pipe both ways, every format the tool writes at 8 bits: the
    // same file as a conversion into a named file, or a refusal that says why.
    const struct { const char *ext; const char *refusal; } formats[] = {
        {"bmp", nullptr}, {"gif", nullptr}, {"pcx", nullptr}, {"tga", nullptr}, {"pgm", nullptr},
        {"iax", nullptr},
        {"tif", "TIFF files can't be written to standard output"},
        {"iff", "ILBM files can't be written to standard output"},
        {"kps", "KIPS files can't be written to standard output"}, {"img", nullptr},
    };
    for (const auto &f : formats) {
        const std::string named = path(std::string("named.") + f.ext);
        // The conversion to a named file must succeed for every format, including those refused
        // below. It is both the reference and the proof that only standard output is the obstacle.
        ASSERT_EQ(run({"convert", path("p.bmp"), named}).exit_code, 0) << f.ext;
        // A name of - with an extension stands for standard input or output, and the extension
        // supplies the format that a stream's name can't. The tool's path is a string literal
        // joined to its neighbours at compile time.
        const std::string cmd = "cat '" + path("p.bmp") + "' | " VLQIM_TOOL " convert -.bmp -." + f.ext + " > '" +
                                path("piped") + "' 2> '" + path("piped.err") + "'";
        // The shell's exit status is that of the last command in the pipe, which is the tool and
        // not cat.
        const int status = std::system(cmd.c_str());
        if (f.refusal) {
            EXPECT_EQ(WEXITSTATUS(status), 3) << f.ext;
            EXPECT_NE(slurp(path("piped.err")).find(f.refusal), std::string::npos) << slurp(path("piped.err"));
            // The shell creates the file piped in any case, so the check is that it is empty: a
            // refusal must come before the first byte goes out.
            EXPECT_EQ(slurp(path("piped")), "") << f.ext;
        } else {
            EXPECT_EQ(WEXITSTATUS(status), 0) << f.ext << ": " << slurp(path("piped.err"));
            EXPECT_EQ(slurp(path("piped")), slurp(named)) << f.ext;
        }
    }
    // A file given with `<` is read in place; frames reads the input twice.
    const std::string frames = "cd '" + dir_ + "' && " VLQIM_TOOL " frames -.bmp 'f%d.pgm' < p.bmp";
    EXPECT_EQ(WEXITSTATUS(std::system(frames.c_str())), 0);
    // The expected file is the one the loop above wrote for pgm from the same picture, so pgm must
    // remain among its formats.
    EXPECT_EQ(slurp(path("f0.pgm")), slurp(path("named.pgm")));
    // Input longer than the limit is not kept.
    const std::string big = "cat '" + path("p.bmp") + "' | " VLQIM_TOOL " info -.bmp --max-bytes 100 2> '" +
                            path("big.err") + "' > /dev/null";
    EXPECT_EQ(WEXITSTATUS(std::system(big.c_str())), 2);
    EXPECT_NE(slurp(path("big.err")).find("standard input is longer than the limit of 100"), std::string::npos)
        << slurp(path("big.err"));
}
