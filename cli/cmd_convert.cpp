#include "commands.h"
#include "picture_io.h"
#include "reduce_colours.h"
#include "widened_pixmap.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace cli {

const Command kConvertCommand = {
    "convert", "convert a picture from one format to another",
    "usage: vlqim convert IN OUT [-r READ_OPTIONS] [-w WRITE_OPTIONS] [--max-bytes N]\n"
    "                     [--depth 4|8|24 [--by errdiff|halftone]]\n\n"
    "Reads IN and writes OUT, each format chosen by its file name's extension.\n"
    "OUT is replaced only when the whole picture has been written.\n"
    "  -r OPTIONS     the reader's options, e.g. -r index=1\n"
    "  -w OPTIONS     the writer's options, e.g. -w ilace,transcol=0\n"
    "  --max-bytes N  the pixel buffers held at one time, together (default\n"
    "                 1 GiB, or the environment variable VLQIM_MAX_BYTES)\n"
    "  --depth N      write at N bits: 4 (16-colour palette) or 8 (7R8G4B\n"
    "                 palette) reduce the colours, 24 widens a palette picture\n"
    "  --by METHOD    errdiff (error diffusion, the default) or halftone\n",
    run_convert};

int convert_file(const FileArgs &args, int target_depth, const Reduction &reduction) {
    int out_ft = -1;
    Picture pic;
    InputFile in;
    if (const int rc = open_input(args, &out_ft, &in, &pic)) return rc;
    // Without a change of depth, pairs that allow it go a band of rows at a
    // time: the picture is never held whole.
    if (target_depth == 0 || target_depth == pic.ih.depth)
        if (const int rc = convert_rows(args, in, out_ft, &pic); rc != kNotConverted) return rc;
    // So does a palette picture widened to its colours; but a GIF image is
    // read whole, since its whole-picture decoder is about twice as fast as
    // its band decoder (4096 x 4096 x 8 to a pixmap: 58 ms of CPU against
    // 117 ms) and holds a third of what the widened picture would.
    if (target_depth == 24 && pic.ih.depth != 24 && in.ft != QIM_FT_GIF)
        if (const int rc = convert_rows(args, in, out_ft, &pic, true); rc != kNotConverted) return rc;
    if (!read_pixels(args.files[0], in, &pic)) return kReadFailed;

    // A palette picture's pixmap is written a row at a time, not widened whole.
    if (target_depth == 24 && pic.ih.depth != 24 && out_ft == QIM_FT_PPM)
        return write_widened_pixmap(args.files[1], pic) ? kOk : kWriteFailed;
    if (target_depth && target_depth != pic.ih.depth) {
        const char *in = args.files[0];
        const bool ok = target_depth == 24 ? widen_to_24(&pic, in) : reduce_picture(&pic, reduction, in);
        if (!ok) return kReadFailed;
    }
    return write_converted(args.files[1], out_ft, &pic, args.write_options);
}

int take_depth_arg(const Command &cmd, int argc, char **argv, int *i, int *target_depth, Reduction *reduction,
                   bool *taken) {
    *taken = true;
    if (std::strcmp(argv[*i], "--depth") == 0 && *i + 1 < argc) {
        *target_depth = std::atoi(argv[++*i]);
        if (*target_depth != 4 && *target_depth != 8 && *target_depth != 24)
            return usage_error(cmd, "--depth takes 4, 8 or 24");
        reduction->target = *target_depth == 4 ? Reduction::kVga : Reduction::k7r8g4b;
    } else if (std::strcmp(argv[*i], "--by") == 0 && *i + 1 < argc) {
        if (!parse_method(argv[++*i], reduction)) return usage_error(cmd, std::string("bad --by ") + argv[*i]);
    } else {
        *taken = false;
    }
    return kOk;
}

int run_convert(int argc, char **argv) {
    FileArgs args;
    int target_depth = 0;
    Reduction reduction;
    for (int i = 1; i < argc; ++i) {
        bool taken = false;
        if (!args.options_ended)
            if (const int rc = take_depth_arg(kConvertCommand, argc, argv, &i, &target_depth, &reduction, &taken))
                return rc;
        if (taken) continue;
        if (const int rc = take_file_arg(kConvertCommand, argc, argv, &i, &args)) return rc;
    }
    if (const int rc = finish_file_args(kConvertCommand, &args)) return rc;
    return convert_file(args, target_depth, reduction);
}

}  // namespace cli
