/*
 * Reduces one picture's colours and writes the result. Parsing is kept apart from the work:
 * run_reduce turns the command line into file arguments and a reduction, and reduce_file reads,
 * reduces and writes with them. The batch command calls reduce_file directly, once in each file's
 * process.
 */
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
    FileArgs args;
    Reduction reduction;
    // A target has to be asked for, so the loop notes that --to was seen.
    bool have_target = false;
    for (int i = 1; i < argc; ++i) {
        const bool has_value = i + 1 < argc;
        // This test comes first so that after -- even --to or --by goes to take_file_arg and is
        // not read as an option here.
        if (args.options_ended || std::strcmp(argv[i], "--") == 0) {
            if (const int rc = take_file_arg(kReduceCommand, argc, argv, &i, &args)) return rc;
        } else if (std::strcmp(argv[i], "--to") == 0 && has_value) {
            if (!parse_target(argv[++i], &reduction)) return usage_error(kReduceCommand, std::string("bad --to ") + argv[i]);
            have_target = true;
        } else if (std::strcmp(argv[i], "--by") == 0 && has_value) {
            if (!parse_method(argv[++i], &reduction)) return usage_error(kReduceCommand, std::string("bad --by ") + argv[i]);
        } else if (const int rc = take_file_arg(kReduceCommand, argc, argv, &i, &args)) {
            return rc;
        }
    }
    if (const int rc = finish_file_args(kReduceCommand, &args)) return rc;
    if (!have_target) return usage_error(kReduceCommand, "needs --to");

    return reduce_file(args, reduction);
}

// The return value serves as an exit code, which batch's processes pass straight to _exit. Both
// file names must be set in args. Nothing is written until the reading and the reduction have
// succeeded, and a failed reduction counts as a reading failure, as in convert_file.
int reduce_file(const FileArgs &args, const Reduction &reduction) {
    int out_ft = -1;
    Picture pic;
    if (const int rc = read_input(args, &out_ft, &pic)) return rc;
    if (!reduce_picture(&pic, reduction, args.files[0])) return kReadFailed;
    return write_converted(args.files[1], out_ft, &pic, args.write_options);
}

}  // namespace cli
