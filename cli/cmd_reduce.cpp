#include "commands.h"
#include "picture_io.h"
#include "reduce_colours.h"

#include <cstring>

namespace cli {

const Command kReduceCommand = {
    "reduce", "reduce a picture's colours to a fixed palette or fewer levels",
    "usage: vlqim reduce IN OUT --to vga|7r8g4b|24:RMASK,GMASK,BMASK [--by errdiff|halftone]\n"
    "                    [-r READ_OPTIONS] [-w WRITE_OPTIONS] [--max-bytes N]\n\n"
    "Reads IN (widened to 24 bits when it has a palette), reduces its colours\n"
    "and writes OUT:\n"
    "  --to vga        4 bits, the fixed 16-colour palette\n"
    "  --to 7r8g4b     8 bits, 7 levels of red, 8 of green, 4 of blue\n"
    "  --to 24:R,G,B   24 bits, each channel keeping the bits of its mask,\n"
    "                  e.g. 24:0xF8,0xFC,0xF8\n"
    "  --by errdiff    error diffusion (the default)\n"
    "  --by halftone   halftoning in small blocks\n",
    run_reduce};

int run_reduce(int argc, char **argv) {
    const char *files[2] = {nullptr, nullptr};
    int n_files = 0;
    const char *read_options = "", *write_options = "";
    uint64_t max_bytes = max_bytes_from_environment();
    Reduction reduction;
    bool have_target = false;
    for (int i = 1; i < argc; ++i) {
        const bool has_value = i + 1 < argc;
        if (std::strcmp(argv[i], "--to") == 0 && has_value) {
            if (!parse_target(argv[++i], &reduction)) return usage_error(kReduceCommand, std::string("bad --to ") + argv[i]);
            have_target = true;
        } else if (std::strcmp(argv[i], "--by") == 0 && has_value) {
            if (!parse_method(argv[++i], &reduction)) return usage_error(kReduceCommand, std::string("bad --by ") + argv[i]);
        } else if (std::strcmp(argv[i], "-r") == 0 && has_value) read_options = argv[++i];
        else if (std::strcmp(argv[i], "-w") == 0 && has_value) write_options = argv[++i];
        else if (std::strcmp(argv[i], "--max-bytes") == 0 && has_value) max_bytes = std::strtoull(argv[++i], nullptr, 10);
        else if (argv[i][0] == '-' && argv[i][1]) return usage_error(kReduceCommand, std::string("unknown option ") + argv[i]);
        else if (n_files < 2) files[n_files++] = argv[i];
        else return usage_error(kReduceCommand, "takes two files");
    }
    if (n_files != 2) return usage_error(kReduceCommand, "needs IN and OUT");
    if (!have_target) return usage_error(kReduceCommand, "needs --to");

    const int in_ft = format_of(files[0]);
    if (in_ft < 0) return kReadFailed;
    const int out_ft = format_of(files[1]);
    if (out_ft < 0) return kWriteFailed;
    Picture pic;
    if (!read_picture(files[0], in_ft, read_options, max_bytes, &pic)) return kReadFailed;
    if (!reduce_picture(&pic, reduction, files[0])) return kReadFailed;
    return write_converted(files[1], out_ft, pic, write_options);
}

}  // namespace cli
