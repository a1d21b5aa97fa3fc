// vlqim frames: every frame of a file of several images (an animated GIF),
// as a viewer shows it, to numbered files of one picture each.
#include "commands.h"
#include "one_bit_look.h"
#include "picture_io.h"
#include "sequence_io.h"
#include "vlqim.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace cli {

const Command kFramesCommand = {
    "frames", "split a file of several images (an animated GIF) into numbered files",
    "usage: vlqim frames IN OUT-PATTERN [-r READ_OPTIONS] [-w WRITE_OPTIONS] [--max-bytes N]\n\n"
    "Writes frame k of IN (counted from 0) to OUT-PATTERN with k in place of\n"
    "its one number directive: %d, or %0Nd for N digits padded with zeros\n"
    "(e.g. frame-%03d.bmp); OUT-PATTERN holds no other %.  Each frame is the\n"
    "whole picture a viewer shows at that point of the animation (images\n"
    "stored as parts of the screen are drawn over the frames before them);\n"
    "a GIF file written keeps the frame's delay.  Each file is replaced only\n"
    "when its picture has been written.  A format that holds one picture\n"
    "gives one file.\n"
    "  -r OPTIONS     the reader's options for every image, e.g. -r errok\n"
    "  -w OPTIONS     the writer's options for every file\n"
    "  --max-bytes N  the pixel buffers held at one time, together (default\n"
    "                 1 GiB, or the environment variable VLQIM_MAX_BYTES)\n",
    run_frames};

int run_frames(int argc, char **argv) {
    FileArgs args;
    for (int i = 1; i < argc; ++i)
        if (const int rc = take_file_arg(kFramesCommand, argc, argv, &i, &args)) return rc;
    if (const int rc = finish_file_args(kFramesCommand, &args)) return rc;
    // Each image is written and let go before the next is read: the limit
    // is the tool's own, of the buffers held at one time, not one of the
    // file's images together.
    QimLimits limits{};
    qim_get_limits(&limits);
    limits.max_bytes = INT64_MAX;
    qim_set_limits(&limits);
    NamePattern pattern;
    if (!parse_name_pattern(args.files[1], &pattern))
        return usage_error(kFramesCommand, "OUT-PATTERN needs one number directive, %d or %0Nd (N up to 9), and no other %");

    const std::string in = args.files[0];
    const int in_ft = format_of(in);
    if (in_ft < 0) return kReadFailed;
    // A damaged file is found out before any frame is written.
    int n = 0;
    if (const int rc = count_images(in, in_ft, args.max_bytes, &n)) return rc;

    FrameReader frames;
    if (!frames.open(in, in_ft, args.read_options, args.max_bytes)) return kReadFailed;
    for (int k = 0; k < frames.frames(); ++k) {
        Picture pic;
        int delay = -1;
        if (!frames.next(&pic, &delay)) return kReadFailed;
        const std::string out = pattern.name(k);
        const int out_ft = format_of(out);
        if (out_ft < 0) return kWriteFailed;
        std::string options = args.write_options ? args.write_options : "";
        if (out_ft == QIM_FT_GIF && delay >= 0 && options.find("delay=") == std::string::npos)
            options = "delay=" + std::to_string(delay) + (options.empty() ? "" : "," + options);
        if (options.size() > kMaxOptionLength)
            return usage_error(kFramesCommand, "-w OPTIONS is too long with the frame's delay added");
        if (const int rc = write_converted(out, out_ft, &pic, args.write_options || !options.empty() ? options.c_str() : nullptr))
            return rc;
    }
    return kOk;
}

}  // namespace cli
