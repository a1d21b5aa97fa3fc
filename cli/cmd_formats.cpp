/*
 * Prints what the library can read and write, in one of two forms. By default it asks the library
 * for its number of formats and describes each one in a table row, so the table follows the
 * library. With --readers it prints the fixed notes below instead and makes no library call, so
 * those have to be kept in step with the readers by hand.
 */
#include "commands.h"

#include "vlqim.h"

#include <cstdio>
#include <cstring>

namespace cli {

const Command kFormatsCommand = {
    "formats", "list the formats, their extensions and the depths they read and write",
    "usage: vlqim formats [--readers]\n\n"
    "Lists every format of the library: its index, short name, file name\n"
    "extensions and the depths (bits per pixel) it reads and writes; with\n"
    "--readers, the kinds of file the readers of the richer formats take.\n",
    run_formats};

namespace {

// What a reader takes beyond what its depths say, by the format's short name.
struct ReaderNote {
    const char *format;
    const char *text;
};
// Printed as they stand, in this order. The entries hold their own line breaks and two-space
// indents for continuation lines, but no final newline, since the printing loop adds it.
const ReaderNote kReaderNotes[] = {
    {"Bitmap",
     "OS/2 1.x, OS/2 2.0 and Windows headers of 16 to 64, 108 and 124 bytes, bitmap arrays;\n"
     "  uncompressed, RLE8, RLE4; 16 and 32 bits a pixel with the default masks or bit-field\n"
     "  masks (compression 3 and 6), fields widened so that the largest value is 255, alpha\n"
     "  laid over white; top-down rows"},
    {"GIF", "GIF87a and GIF89a, interlaced or not, LZW minimum code sizes 1 to 11"},
    {"TIFF",
     "classic and BigTIFF, strips and tiles, FillOrder 1 and 2; uncompressed, PackBits,\n"
     "  LZW, Deflate, CCITT Modified Huffman, Group 3 and Group 4, JPEG (not old-style);\n"
     "  bilevel, grey and palette of 1, 2, 4 and 8 bits, grey of 16 bits, RGB and CMYK of\n"
     "  8 and 16 bits, YCbCr (stored, subsampled, or JPEG's), CIE L*a*b* of 8 and 16 bits;\n"
     "  alpha laid over white"},
    {"Targa",
     "colour-mapped (map entries of 15, 16, 24 or 32 bits), true colour of 16, 24 and 32\n"
     "  bits, grey of 8 bits and grey with alpha of 16 (laid over white); uncompressed or\n"
     "  run-length, bottom-up or top-down; 5-bit fields widened so that 31 is 255"},
    {"Greymap",
     "P5 and plain P2 of maxima 2 to 65535 (two-byte samples reduced to 8 bits with\n"
     "  rounding); bitmaps P4 and plain P1 (.pbm) as 1-bit pictures"},
    {"Pixmap", "P6 and plain P3 of maxima 2 to 65535 (two-byte samples reduced to 8 bits with rounding)"},
    {"JPEG",
     "baseline, extended and progressive; grey, YCbCr and RGB; CMYK and YCCK (Adobe's\n"
     "  inverted inks) as red = 255 - C - K, green = 255 - M - K, blue = 255 - Y - K"},
    {"PNG",
     "palette and grey of 1, 2, 4 and 8 bits, grey of 16 bits, grey with alpha, RGB and RGB\n"
     "  with alpha of 8 and 16 bits, interlaced or not; 16-bit samples to their high byte,\n"
     "  alpha and tRNS laid over white"},
};

}  // namespace

int run_formats(int argc, char **argv) {
    // The count must be exactly 2: --readers with anything after it falls through to the usage
    // error below.
    if (argc == 2 && std::strcmp(argv[1], "--readers") == 0) {
        for (const ReaderNote &note : kReaderNotes) std::printf("%s: %s\n", note.format, note.text);
        return kOk;
    }
    if (argc > 1) return usage_error(kFormatsCommand, "takes no arguments but --readers");
    // Starting from 0 means that no rows follow the heading if the query leaves the count alone.
    int n = 0;
    qim_query_n_filetypes(&n);
    std::printf("%-5s %-9s %-28s %-12s %s\n", "index", "name", "extensions", "reads", "writes");
    for (int ft = 0; ft < n; ++ft) {
        FormatInfo fi;
        // A format that can't be queried is left out without renumbering the rest, so the index
        // shown remains the library's own.
        if (qim_query_filetype(ft, &fi) != QIM_OK) continue;
        // The widths repeat those of the heading and must change with them. They are minimums:
        // extensions longer than 28 characters push the later columns right and are not cut.
        std::printf("%-5d %-9s %-28s %-12s %s\n", ft, fi.short_name, fi.extensions,
                    depth_list(fi.flags, false).c_str(), depth_list(fi.flags, true).c_str());
    }
    return kOk;
}

}  // namespace cli
