// The library's front: format table, extension guessing, status texts,
// argument checks, option search, the byte reader and the file routines.
#include "internal.h"
#include "images.h"
#include "memfs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <unistd.h>

namespace {

// A row's position is the format number that callers pass to every other entry point, so the order
// is part of the interface. Other tests here write those numbers out, such as 3 for "scan.tiff"
// and 17 for "shot.Png". Inserting or moving a row shifts them all.
TEST(FormatTable, HasEighteenRowsInFixedOrder) {
    int n = 0;
    ASSERT_EQ(qim_query_n_filetypes(&n), QIM_OK);
    EXPECT_EQ(n, 18);
    EXPECT_EQ(qim_query_n_filetypes(nullptr), QIM_BAD_ARGUMENT);

    // The flags are compared as one whole byte, so a format that gains or loses any single bit
    // fails its row here.
    struct Row { const char *short_name, *extensions; int flags; };
    const Row rows[18] = {
        {"Bitmap", "BMP VGA BGA RLE DIB RL4 RL8", 0xFF}, {"GIF", "GIF", 0x77},
        {"PCX", "PCX PCC", 0xFF}, {"TIFF", "TIF TIFF", 0xFF}, {"Targa", "TGA VST AFI", 0xCC},
        {"ILBM", "IFF LBM", 0xFF}, {"YUV12C", "VID", 0x88}, {"Greymap", "PGM PBM", 0x45},
        {"Pixmap", "PPM", 0x88}, {"KIPS", "KPS", 0x44}, {"IAX", "IAX", 0x44},
        {"XBitmap", "XBM", 0x11}, {"Sprite", "SPR SPRITE", 0x77},
        {"PSEG", "PSE PSEG PSEG38PP PSEG3820", 0x11}, {"GemRas", "IMG", 0xFF},
        {"Portrait", "CVP", 0x88}, {"JPEG", "JPG JPEG JPE", 0x8C}, {"PNG", "PNG", 0xFF},
    };
    // The query is an ASSERT because the comparisons after it make sense only once the row has
    // been filled. The streamed index tells which row went wrong.
    for (int i = 0; i < 18; ++i) {
        FormatInfo fi{};
        ASSERT_EQ(qim_query_filetype(i, &fi), QIM_OK) << i;
        EXPECT_STREQ(fi.short_name, rows[i].short_name) << i;
        EXPECT_STREQ(fi.extensions, rows[i].extensions) << i;
        EXPECT_EQ(fi.flags, rows[i].flags) << i;
        EXPECT_NE(fi.long_name, nullptr);
    }
}

// The indices sit on both sides of the valid range 0 to 17, with 18 the first one past the end.
// The handle is -1 throughout, so the refusal has to come from the index alone, without a file
// that could be used. The palette is left unset for the same reason: a refused call has no
// business looking at it.
TEST(FormatTable, IndexOutsideTableIsBadArgument) {
    FormatInfo fi;
    ImageHeader ih{};
    PaletteEntry pal[256];
    uint8_t data[4] = {};
    for (int ft : {-1, 18, 1000}) {
        EXPECT_EQ(qim_query_filetype(ft, &fi), QIM_BAD_ARGUMENT);
        EXPECT_EQ(qim_read_header("x", -1, ft, &ih, ""), QIM_BAD_ARGUMENT);
        EXPECT_EQ(qim_read_palette(-1, ft, &ih, pal), QIM_BAD_ARGUMENT);
        EXPECT_EQ(qim_read_data(-1, ft, &ih, data), QIM_BAD_ARGUMENT);
        // The header is all zero, and depth 0 is one that qim_write refuses with QIM_NOT_SUPPORTED
        // for a valid format. Getting QIM_BAD_ARGUMENT here means the index is judged before the
        // depth.
        EXPECT_EQ(qim_write("x", -1, ft, &ih, pal, data, ""), QIM_BAD_ARGUMENT);
    }
    EXPECT_EQ(qim_query_filetype(0, nullptr), QIM_BAD_ARGUMENT);
}

TEST(GuessFiletype, ByExtension) {
    // The extension is what follows the last dot of the last path component, in any letter case.
    // "dir.gif/x.pgm" therefore gives 7 and not GIF's 1, and in "dir.d/file" the dot belongs to
    // the directory. A backslash separates directories as well as a slash. The whole extension
    // must match: "bm" is only the start of BMP and "bmpx" runs past it, so neither is found.
    const struct { const char *name; QimStatus rc; int ft; } cases[] = {
        {"picture.Bmp", QIM_OK, 0}, {"scan.tiff", QIM_OK, 3}, {"a.jpe", QIM_OK, 16},
        {"X.PCC", QIM_OK, 2}, {"x.sprite", QIM_OK, 12}, {"x.rle", QIM_OK, 0}, {"shot.Png", QIM_OK, 17},
        {"x.jpeg", QIM_OK, 16}, {"x.JPE", QIM_OK, 16}, {"dir.gif/x.pgm", QIM_OK, 7},
        {"a.b.PSEG3820", QIM_OK, 13}, {"x.img", QIM_OK, 14}, {"x.cvp", QIM_OK, 15},
        {"noext", QIM_NOT_FOUND, -1}, {"dir.d/file", QIM_NOT_FOUND, -1},
        {"dir.d\\file", QIM_NOT_FOUND, -1}, {"trailing.", QIM_NOT_FOUND, -1},
        {"x.bm", QIM_NOT_FOUND, -1}, {"x.bmpx", QIM_NOT_FOUND, -1}, {"", QIM_NOT_FOUND, -1},
    };
    for (const auto &c : cases) {
        int ft = -1;
        EXPECT_EQ(qim_guess_filetype(c.name, &ft), c.rc) << c.name;
        // The number is compared on success only. The -1 in the failing rows is a filler, and
        // nothing is claimed here about what the output holds after QIM_NOT_FOUND.
        if (c.rc == QIM_OK) {
            EXPECT_EQ(ft, c.ft) << c.name;
        }
    }
    int ft;
    EXPECT_EQ(qim_guess_filetype(nullptr, &ft), QIM_BAD_ARGUMENT);
    EXPECT_EQ(qim_guess_filetype("a.bmp", nullptr), QIM_BAD_ARGUMENT);
}

// Codes up to 9 belong to the library and those from 100 on to the codecs. Several codes share one
// text, such as 100 and 200 or 304 and 829, so a text can't be turned back into its code. Numbers
// that belong to nobody, negative ones included, get "general error" and not a null pointer.
TEST(ErrorText, LibraryAndCodecCodes) {
    const struct { QimStatus code; const char *text; } cases[] = {
        {0, "ok"}, {1, "out of memory"}, {5, "bad magic number / signature block"},
        {9, "bad argument to qim function"}, {304, "less bitmaps in file than index requested"},
        {100, "bad maximum pixel intensity"}, {200, "bad maximum pixel intensity"},
        {829, "less bitmaps in file than index requested"}, {1103, "encoded data is corrupt"},
        {1900, "quality is not in 0..100"}, {1310, "expected ;"},
        {10, "general error"}, {-1, "general error"}, {820, "general error"}, {99999, "general error"},
    };
    for (const auto &c : cases) EXPECT_STREQ(qim_err(c.code), c.text) << c.code;
    EXPECT_STREQ(Qim_err(304), qim_err(304));
}

// The comparison is exact in letter case, spacing and punctuation. A new codec code needs a row in
// this table, and if it extends a block, the matching probe in the list at the end has to move
// too: 835 is there because the TIFF block ends at 834.
TEST(ErrorText, EveryCodecCodeHasItsText) {
    // Every code of every codec's block.  Callers show and compare these texts,
    // so they stay byte for byte as they are, misspellings included.
    const struct { QimStatus code; const char *text; } cases[] = {
        {100, "bad maximum pixel intensity"}, {200, "bad maximum pixel intensity"},
        {300, "number of bitmap planes is not 1"}, {301, "bit count not 1, 4, 8 or 24"},
        {302, "cbFix bad"}, {303, "compression type not uncompressed, RLE4 or RLE8"},
        {304, "less bitmaps in file than index requested"},
        {305, "bit-field masks not contiguous, overlapping or wider than the pixel"},
        {400, "bits per pixel not 8, 16, 24 or 32"},
        {401, "unsupported compression type for bits per pixel"},
        {402, "color map entry size not 24 bits per pixel"},
        {500, "can't open complementary palette file"},
        {501, "can't create complementary palette file"}, {700, "version number not 4 or 5"},
        {701, "encoding mode not 1"}, {702, "unsupported bpp/plane / plane combination"},
        {703, "corrupt file trailer"}, {800, "version number not 42"},
        {801, "too many tags in file"}, {802, "bad tag type"}, {803, "corrupt header"},
        {804, "ImageWidth, ImageLength or StripOffsets tag missing"},
        {805, "SamplesPerPixel tag must be 1 for bitmap or greyscale file"},
        {806, "BitsPerSample tag must be 1,4 or 8 for bitmap or greyscale file"},
        {807, "SamplesPerPixel tag must be 3 or more for RGB file"},
        {808, "BitsPerSample tag must be 8 for RGB file"},
        {809, "SamplesPerPixel tag must be 1 for palettised file"},
        {810, "BitsPerSample tag must be 1,4 or 8 for palettised file"},
        {811, "SamplesPerPixel tag must be 4 for CMYK file"},
        {812, "BitsPerSample tag must be 8 for CMYK file"},
        {813, "Compression tag is CCITT 1D Modified Huffman, not supported"},
        {814, "Compression tag is CCITT T.4 G3 Facsimile, not supported"},
        {815, "Compression tag is CCITT T.6 G4 Facsimile, not supported"},
        {816, "Compression tag not uncompressed, PackBits or LZW, not supported"},
        {817, "ColorMap tag missing"}, {818, "encoded data is corrupt"}, {819, "Predictor tag bad"},
        {821, "PhotometricInterpretation tag is transparency mask, not supported"},
        {822, "PhotometricInterpretation tag is Y-Cb-Cr colour space, not supported"},
        {823, "PhotometricInterpretation tag unsupported/bad"}, {824, "FillOrder tag must be 1"},
        {825, "PlanarConfiguration tag must be 1 for non RGB files"},
        {826, "PlanarConfiguration tag must be 1 or 2 for RGB files"},
        {827, "InkSet tag indicates non-CMYK colour separations"},
        {828, "Orientation tag must be 1 or 4"}, {829, "less bitmaps in file than index requested"},
        {830, "Compression tag is old-style JPEG, not supported"}, {831, "TileWidth, TileLength or TileOffsets tag missing"},
        {832, "SampleFormat tag must be 1 (unsigned integers)"}, {833, "BitsPerSample tag must be 8 or 16 for CIE L*a*b* file"},
        {834, "SamplesPerPixel tag must be 3 and BitsPerSample 8 for Y-Cb-Cr file"},
        {900, "no FORM signature"}, {901, "no ILBM signature"},
        {902, "multiple BMHD bitmap headers"}, {903, "no BMHD bitmap header"},
        {904, "bad size of BMHD bitmap header"}, {905, "unsupported/bad bits per pixel"},
        {906, "CMAP colour map is the wrong size"},
        {907, "compression type not uncompressed nor RLE"}, {908, "CAMG chunk is the wrong size"},
        {909, "Unsupported version of SHAM (not 0)"}, {1000, "width not a multiple of 4 pixels"},
        {1100, "bad bits per pixel"}, {1101, "terminator found before requested image descriptor"},
        {1102, "code size not in range 2 to 9"}, {1103, "encoded data is corrupt"},
        {1104, "bad header"}, {1300, "expected identifier"}, {1301, "unexpected end of file"},
        {1302, "expected char or short"}, {1303, "expected["}, {1304, "expected ]"},
        {1305, "expected ="}, {1306, "expected {"}, {1307, "expected }"}, {1308, "expected ,"},
        {1309, "expected number"}, {1310, "expected ;"},
        {1400, "sprite has first bit that is not a multiple of 8"},
        {1401, "sprite defined in unknown mode"},
        {1402, "less sprites in file than index requested"},
        {1403, "8 bit file does not have 0, 16 or 64 palette entries in it"},
        {1500, "file length is not a multiple of its width"},
        {1600, "record in the PSEG file does not start with 0x5a (try fixrec option)"},
        {1601, "bad/unknown record in PSEG file"},
        {1602, "size record not seen before raster data or image cell position records"},
        {1603, "width must be a multiple of 8"},
        {1604, "default cell size must be a multiple of 8"},
        {1605, "cell size must be a multiple of 8"},
        {1606, "cell position must be a multiple of 8"},
        {1607, "record found in an unexpected place"},
        {1700, "not GEM Raster, probably green channel of an Intel DVI image"},
        {1701, "not GEM Raster, probably IMDS image"}, {1702, "version number not 1"},
        {1703, "header length must be 8 words or more"},
        {1704, "number of planes not in range 1 to 8, or 24"}, {1705, "flag not 0 or 1"},
        {1706, "number of planes in colour image must be 1,3 or 4"},
        {1707, "palette type not 0 in XIMG header"}, {1800, "file is not correct size"},
        {1801, "portrait files can only hold 512x512 images"}, {1900, "quality is not in 0..100"},
    };
    for (const auto &c : cases) EXPECT_STREQ(qim_err(c.code), c.text) << c.code;
    // Just past each block, and the one hole in the TIFF block, nobody answers.
    for (QimStatus code : {101, 201, 306, 403, 502, 704, 820, 835, 910, 1001, 1105, 1311, 1404, 1501,
                           1608, 1708, 1802, 1901, 1909, 1930})
        EXPECT_STREQ(qim_err(code), "general error") << code;
}

// Names that differ only in the case of their first letter must answer alike. A new version number
// has to be changed in both expectations. "q.TGA" is row 4 of the format table whichever spelling
// is asked.
TEST(Twins, GiveTheSameResults) {
    EXPECT_EQ(Qim_version(), 107);
    EXPECT_EQ(qim_version(), 107);
    EXPECT_EQ(Qim_init(), 0);
    EXPECT_EQ(Qim_deinit(), 0);
    int a = 0, b = 0;
    EXPECT_EQ(Qim_guess_filetype("q.TGA", &a), QIM_OK);
    EXPECT_EQ(qim_guess_filetype("q.TGA", &b), QIM_OK);
    EXPECT_EQ(a, b);
}

TEST(NullArguments, RejectedBeforeTheFileIsTouched) {
    memfs::install();
    memfs::put("a.bmp", std::string("BM"));
    ImageHeader ih{};
    PaletteEntry pal[256];
    uint8_t data[16] = {};
    // The handle is a real, open one on an existing file, so the null pointer is the only thing
    // wrong with the read calls that follow.
    const int fd = qim_io_open("a.bmp", QIM_MODE_READ);
    // Clearing the counters after the open means that whatever they show at the end was caused by
    // the rejected calls.
    memfs::reset_counters();
    EXPECT_EQ(qim_read_header("a.bmp", fd, 0, &ih, nullptr), QIM_BAD_ARGUMENT);
    EXPECT_EQ(qim_read_header(nullptr, fd, 0, &ih, ""), QIM_BAD_ARGUMENT);
    EXPECT_EQ(qim_read_header("a.bmp", fd, 0, nullptr, ""), QIM_BAD_ARGUMENT);
    EXPECT_EQ(qim_read_palette(fd, 0, &ih, nullptr), QIM_BAD_ARGUMENT);
    EXPECT_EQ(qim_read_palette(fd, 0, nullptr, pal), QIM_BAD_ARGUMENT);
    EXPECT_EQ(qim_read_data(fd, 0, &ih, nullptr), QIM_BAD_ARGUMENT);
    EXPECT_EQ(qim_read_data(fd, 0, nullptr, data), QIM_BAD_ARGUMENT);

    // An otherwise valid 1x1 header at depth 8 keeps qim_write from refusing for its size or
    // depth, which would hide the argument check being tested.
    ih.width = ih.height = 1;
    ih.depth = 8;
    EXPECT_EQ(qim_write("a.bmp", fd, 0, &ih, pal, data, nullptr), QIM_BAD_ARGUMENT);
    EXPECT_EQ(qim_write(nullptr, fd, 0, &ih, pal, data, ""), QIM_BAD_ARGUMENT);
    EXPECT_EQ(qim_write("a.bmp", fd, 0, nullptr, pal, data, ""), QIM_BAD_ARGUMENT);
    EXPECT_EQ(qim_write("a.bmp", fd, 0, &ih, pal, nullptr, ""), QIM_BAD_ARGUMENT);
    // At depth 8 the palette is required, so a null one is as bad an argument as null pixels.
    EXPECT_EQ(qim_write("a.bmp", fd, 0, &ih, nullptr, data, ""), QIM_BAD_ARGUMENT);
    const memfs::Counters &c = memfs::counters();
    // Seeks, reads and writes are added up, so a single one of them from any of the calls above
    // breaks the check.
    EXPECT_EQ(c.lseek + c.read + c.write, 0);
    qim_io_close(fd);
    // The installed routines are shared by the whole process. Putting the host set back keeps
    // later tests from running on the memory files by accident.
    memfs::install_host();
}

// Every format is tried with every listed depth, 18 times 5 combinations, and each must be refused
// before a byte reaches the output.
TEST(Write, DepthsNoFormatKnowsAreNotSupported) {
    memfs::install();
    PaletteEntry pal[256] = {};
    // An 8x8 image at 32 bits takes 256 bytes, far less than this buffer holds, so even the
    // largest depth tried stays within it.
    uint8_t data[64 * 64 * 4] = {};
    for (int ft = 0; ft < QIM_N_FORMATS; ++ft)
        for (int depth : {0, 2, 16, 32, -8}) {
            ImageHeader ih{};
            ih.width = ih.height = 8;
            ih.depth = depth;
            const int fd = qim_io_create("out.x", QIM_MODE_WRITE);
            EXPECT_EQ(qim_write("out.x", fd, ft, &ih, pal, data, ""), QIM_NOT_SUPPORTED) << ft << " " << depth;
            // A null palette does not change the answer. The NullArguments test gets
            // QIM_BAD_ARGUMENT for one at depth 8, so with a depth that no format knows, the depth
            // has to be judged first.
            EXPECT_EQ(qim_write("out.x", fd, ft, &ih, nullptr, data, ""), QIM_NOT_SUPPORTED) << ft << " " << depth;
            qim_io_close(fd);
            // The file was created by the caller, so it exists but must still have no contents.
            EXPECT_TRUE(memfs::get("out.x")->empty()) << ft << " " << depth;
        }
    memfs::install_host();
}

TEST(IoSetup, BmpWriteAndReadGoOnlyThroughTheInstalledRoutines) {
    memfs::install();
    // The process id keeps the name apart from files of other runs. The check at the end needs
    // that, since it takes a file of this name on disk as proof that the host routines were used.
    const std::string fn = "/tmp/vlqim-memfs-only-" + std::to_string(getpid()) + ".bmp";
    const testimg::Image img = testimg::pattern_image(9, 4, 8);
    ASSERT_EQ(testimg::write_image(fn, QIM_FT_BMP, img, ""), QIM_OK);
    // No reset comes before this check, so it relies on the create count being zero after
    // install(), although earlier tests have created files.
    EXPECT_EQ(memfs::counters().create, 1);
    EXPECT_GT(memfs::counters().write, 0);
    ASSERT_NE(memfs::get(fn), nullptr);

    const int fd = qim_io_open(fn.c_str(), QIM_MODE_READ);
    ASSERT_GE(fd, 0);
    // Leave the handle elsewhere: the header is found only if the entry point's
    // seek to offset 0 reaches the memory routines.
    ASSERT_EQ(qim_io_lseek(fd, 7, 0), 7);
    memfs::reset_counters();
    // Starting from a copy gives the result an image of the right shape. The header, palette and
    // pixels are then replaced by what is read, in that order, because the later calls take the
    // header filled by the first.
    testimg::Image back = img;
    ASSERT_EQ(qim_read_header(fn.c_str(), fd, QIM_FT_BMP, &back.ih, ""), QIM_OK);
    EXPECT_GE(memfs::counters().lseek, 1);
    ASSERT_EQ(qim_read_palette(fd, QIM_FT_BMP, &back.ih, back.pal), QIM_OK);
    // The copied pixels are wiped first. Otherwise a qim_read_data that stored nothing would still
    // compare equal to the original.
    back.data.assign(img.data.size(), 0);
    ASSERT_EQ(qim_read_data(fd, QIM_FT_BMP, &back.ih, back.data.data()), QIM_OK);
    EXPECT_GT(memfs::counters().read, 0);
    qim_io_close(fd);
    EXPECT_EQ(testimg::compare_pixels(img, back), "");
    // access() asks the host system directly, past the installed routines, and -1 means that it
    // finds no such file.
    EXPECT_EQ(access(fn.c_str(), F_OK), -1) << "a host file was touched";
    memfs::install_host();
}

// A refused setup must leave the earlier set working as a whole, which is why a file is opened,
// read and closed through it afterwards.
TEST(IoSetup, NullRoutineKeepsTheInstalledSet) {
    memfs::install();
    memfs::put("kept", std::string("x"));
    EXPECT_EQ(qim_io_setup(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), QIM_BAD_ARGUMENT);
    const int fd = qim_io_open("kept", QIM_MODE_READ);
    EXPECT_GE(fd, 0);  // still the memory routines: no such file on disk
    char ch = 0;
    EXPECT_EQ(qim_io_read(fd, &ch, 1), 1);
    EXPECT_EQ(ch, 'x');
    EXPECT_EQ(qim_io_close(fd), 0);
    memfs::install_host();
}

// Options are searched without regard to letter case, and commas, spaces and tabs separate them. A
// word must match as a whole, so "invb" does not count as "inv". A key such as "index=" matches at
// its start and is followed by its value.
TEST(OptionSearch, WordsAndKeys) {
    using qim::find_option_key;
    using qim::find_option_word;
    EXPECT_NE(find_option_word("INV", "inv"), nullptr);
    EXPECT_NE(find_option_word("index=1,inv", "inv"), nullptr);
    EXPECT_NE(find_option_word("\tinv", "inv"), nullptr);
    EXPECT_EQ(find_option_word("invb", "inv"), nullptr);
    EXPECT_EQ(find_option_word("in", "inv"), nullptr);
    EXPECT_EQ(find_option_word("", "inv"), nullptr);
    const char *opt = "a, b Index=7";
    // The result points at the key itself and not at the value: offset 5 is the "I" of "Index=7".
    EXPECT_EQ(find_option_key(opt, "index="), opt + 5);

    int v = -99;
    EXPECT_TRUE(qim::option_int("index=2,inv", "index=", &v));
    EXPECT_EQ(v, 2);
    EXPECT_TRUE(qim::option_int("x index=-1", "index=", &v));
    EXPECT_EQ(v, -1);
    // A number too large for an int still counts as found and is held at the largest value instead
    // of wrapping round.
    EXPECT_TRUE(qim::option_int("index=99999999999999999999", "index=", &v));
    EXPECT_EQ(v, INT32_MAX);
    // A fresh value shows that a key without a number after it reports failure and leaves the
    // caller's variable alone, so a default set beforehand survives.
    v = 5;
    EXPECT_FALSE(qim::option_int("index=x", "index=", &v));
    EXPECT_EQ(v, 5);

    // Strings longer than any fixed working buffer are searched whole.
    std::string longopt(5000, 'a');
    // The comma makes "ilace" a word of its own, starting at offset 5001, where a search cut off
    // at a fixed length would miss it.
    longopt += ",ilace";
    EXPECT_NE(find_option_word(longopt.c_str(), "ilace"), nullptr);
}

// With n equal to 0 nothing is compared, so even "x" and "y" count as equal.
TEST(EqualNocase, StopsAtTheFirstDifference) {
    EXPECT_TRUE(qim::equal_nocase("AbC", "aBc", 3));
    EXPECT_TRUE(qim::equal_nocase("x", "y", 0));
    EXPECT_FALSE(qim::equal_nocase("abc", "abd", 3));
    // Equal texts shorter than n: comparison ends at their common terminator.
    EXPECT_TRUE(qim::equal_nocase("ab", "AB", 100));
}

TEST(SizeCheck, RejectsWhatCannotBeAddressed) {
    // The stride is the row's bits rounded up to whole groups of 4 bytes. A width of 33 at 1 bit
    // needs 5 bytes and gets 8, and 3 pixels at 24 bits need 9 and get 12. The limit applies to
    // the whole image: 32768 times 65535 is 2147450880, just below INT32_MAX, and passes, while
    // 65536 times 65536 does not. Zero or negative sides and depth 16 are refused too.
    const struct { int64_t w, h; int d; QimStatus rc; size_t stride; } cases[] = {
        {1, 1, 1, QIM_OK, 4}, {33, 1, 1, QIM_OK, 8}, {3, 2, 24, QIM_OK, 12}, {5, 1, 4, QIM_OK, 4},
        {0, 1, 8, QIM_BAD_SIZE, 0}, {1, 0, 8, QIM_BAD_SIZE, 0}, {-1, 5, 8, QIM_BAD_SIZE, 0},
        {4, 4, 16, QIM_BAD_SIZE, 0}, {65536, 65536, 8, QIM_BAD_SIZE, 0},
        {INT32_MAX, 1, 24, QIM_BAD_SIZE, 0}, {32768, 65535, 8, QIM_OK, 32768},
    };
    for (const auto &c : cases) {
        qim::ImageSize s{};
        EXPECT_EQ(qim::check_image_size(c.w, c.h, c.d, &s), c.rc) << c.w << "x" << c.h << "x" << c.d;
        // The 0 in the stride column of the refused rows is a filler and is not compared.
        if (c.rc == QIM_OK) {
            EXPECT_EQ(s.stride, c.stride);
        }
    }
}

// next() gives a byte as 0 to 255, so 250 comes back as 250 and can't be confused with the -1 that
// marks the end. Asking again after the end repeats the -1.
TEST(ByteReader, EmptyFileGivesEndAtOnceAndAgain) {
    memfs::install();
    memfs::put("empty", std::vector<uint8_t>{});
    memfs::put("two", std::vector<uint8_t>{7, 250});
    int fd = qim_io_open("empty", QIM_MODE_READ);
    auto r = qim::byte_reader_open(fd);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->next(), -1);
    EXPECT_EQ(r->next(), -1);
    qim_io_close(fd);
    fd = qim_io_open("two", QIM_MODE_READ);
    r = qim::byte_reader_open(fd);
    EXPECT_EQ(r->next(), 7);
    EXPECT_EQ(r->next(), 250);
    EXPECT_EQ(r->next(), -1);
    qim_io_close(fd);
    memfs::install_host();
}

// The file has to be longer than one buffer and no longer than two, since exactly two take_all()
// calls must deliver it. With 20000 bytes that holds for a kBufferSize from 10000 to 19999; a
// change beyond that range needs another file size here.
TEST(ByteReader, TakeAllHandsOverWhatIsBufferedThenRefills) {
    memfs::install();
    std::vector<uint8_t> bytes(20000);
    // Steps of 7 run through all 256 byte values before they repeat, so lost, doubled or swapped
    // stretches show up in the final comparison unless they happen to line up with that period.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7);
    memfs::put("big", bytes);
    const int fd = qim_io_open("big", QIM_MODE_READ);
    auto r = qim::byte_reader_open(fd);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->next(), 0);
    // The first byte was already consumed by next(), and take_all() does not give it again, so it
    // is put in by hand.
    std::vector<uint8_t> got = {0};
    size_t n = 0;
    const uint8_t *p = r->take_all(&n);
    ASSERT_TRUE(p);
    EXPECT_EQ(n, qim::ByteReader::kBufferSize - 1);  // the rest of the first buffer
    // The bytes are copied out before the next take_all(), which refills the buffer.
    got.insert(got.end(), p, p + n);
    p = r->take_all(&n);
    ASSERT_TRUE(p);
    got.insert(got.end(), p, p + n);
    EXPECT_EQ(got, bytes);
    // At the end take_all() returns null and also sets the count to 0, so a caller may test either
    // one.
    EXPECT_EQ(r->take_all(&n), nullptr);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(r->next(), -1);
    qim_io_close(fd);
    memfs::install_host();
}

TEST(DefaultRoutines, CreateTruncatesAndReadsBack) {
    // mkdtemp() writes the generated name over the X's, so this has to be a writable array and not
    // a pointer to a literal.
    char dir[] = "/tmp/vlqim-io-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string fn = std::string(dir) + "/f.bin";
    memfs::install_host();
    // The shorter text goes second on purpose. Without truncation the file would keep its 14
    // bytes, and the seek to the end would report 14 instead of 3.
    for (const char *text : {"first contents", "two"}) {
        const int fd = qim_io_create(fn.c_str(), QIM_MODE_WRITE);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(qim_io_write(fd, text, int(std::strlen(text))), int(std::strlen(text)));
        EXPECT_EQ(qim_io_close(fd), 0);
    }
    const int fd = qim_io_open(fn.c_str(), QIM_MODE_READ);
    ASSERT_GE(fd, 0);
    // The seek returns the new offset counted from the start. Origin 2 is the end of the file,
    // which makes this a way to get its length, and origin 0 is the start.
    EXPECT_EQ(qim_io_lseek(fd, 0, 2), 3);
    EXPECT_EQ(qim_io_lseek(fd, 1, 0), 1);
    char buf[8] = {};
    // Eight bytes are asked for but only two are left after offset 1, and a short count is the
    // normal answer, not an error. The zeroed buffer supplies the terminator for the string
    // comparison.
    EXPECT_EQ(qim_io_read(fd, buf, 8), 2);
    EXPECT_STREQ(buf, "wo");
    qim_io_close(fd);
    EXPECT_EQ(qim_io_open((std::string(dir) + "/missing").c_str(), QIM_MODE_READ), -1);
    // The file has to go first, because rmdir() removes only an empty directory.
    std::remove(fn.c_str());
    rmdir(dir);
}

}  // namespace
