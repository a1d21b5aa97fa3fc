/*
 * Describes one picture file on the standard output without decoding its pixels. The arguments are
 * gathered first, then the byte limit is settled, and only then is the file opened, so a usage
 * error is reported before the file is touched. What is printed comes from the opened picture's
 * header and palette and from the library's entry for the format.
 */
#include "commands.h"
#include "picture_io.h"
#include "standard_streams.h"

#include <cstdio>
#include <cstring>

namespace cli {

const Command kInfoCommand = {
    "info", "show a file's format, size, depth and palette",
    "usage: vlqim info FILE [-r READ_OPTIONS] [--max-bytes N]\n\n"
    "Reads FILE (its format chosen by the extension) and prints the format,\n"
    "width, height, depth and, for depths up to 8 bits, the palette entries.\n"
    "  -r OPTIONS     the reader's options, e.g. -r index=1\n"
    "  --max-bytes N  the pixel buffers held at one time, together (default\n"
    "                 1 GiB, or the environment variable VLQIM_MAX_BYTES)\n",
    run_info};

int run_info(int argc, char **argv) {
    const char *file = nullptr;
    const char *read_options = nullptr;
    const char *max_bytes_text = nullptr;
    bool options_ended = false;
    for (int i = 1; i < argc; ++i) {
        // After -- every argument is a file name, even one that begins with a dash. Before it, -r
        // or --max-bytes as the last argument has no value to take and ends up as an unknown
        // option, while a lone - passes as a file name.
        if (options_ended) {
            if (file) return usage_error(kInfoCommand, "takes one file");
            file = argv[i];
        } else if (std::strcmp(argv[i], "--") == 0) options_ended = true;
        else if (std::strcmp(argv[i], "-r") == 0 && i + 1 < argc) read_options = argv[++i];
        else if (std::strcmp(argv[i], "--max-bytes") == 0 && i + 1 < argc) max_bytes_text = argv[++i];
        else if (argv[i][0] == '-' && argv[i][1] && !is_standard_stream(argv[i]))
            return usage_error(kInfoCommand, std::string("unknown option ") + argv[i]);
        else if (!file) file = argv[i];
        else return usage_error(kInfoCommand, "takes one file");
    }
    if (!file) return usage_error(kInfoCommand, "needs a file");
    // The text may still be null here, when --max-bytes was not given.
    uint64_t max_bytes = kDefaultMaxBytes;
    if (const int rc = resolve_max_bytes(kInfoCommand, max_bytes_text, &max_bytes)) return rc;

    const int ft = format_of(file);
    if (ft < 0) return kReadFailed;
    // The header and the palette are all it prints: the pixels stay unread.
    Picture pic;
    InputFile in;
    if (!open_picture(file, ft, read_options, max_bytes, &in, &pic)) return kReadFailed;

    FormatInfo fi;
    qim_query_filetype(ft, &fi);
    std::printf("file:    %s\n", escaped(file).c_str());
    std::printf("format:  %d %s (%s)\n", ft, fi.short_name, fi.long_name);
    std::printf("width:   %d\n", pic.ih.width);
    std::printf("height:  %d\n", pic.ih.height);
    std::printf("depth:   %d\n", pic.ih.depth);
    // Above 8 bits the pixels hold colours themselves, so there are no entries to list.
    if (pic.ih.depth <= 8) {
        // The count follows from the depth alone: 4 bits give 1 << 4 = 16 entries, 8 bits give
        // 256.
        const int entries = 1 << pic.ih.depth;
        std::printf("palette: %d entries\n", entries);
        // Each entry is its index and six hex digits, so red 255, green 128, blue 0 shows as
        // FF8000.
        for (int i = 0; i < entries; ++i)
            std::printf("  %3d  %02X%02X%02X\n", i, pic.pal[i].r, pic.pal[i].g, pic.pal[i].b);
    } else {
        std::printf("palette: none\n");
    }
    return kOk;
}

}  // namespace cli
