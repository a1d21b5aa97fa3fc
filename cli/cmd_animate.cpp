// vlqim animate: pictures of one size and depth as the frames of one file
// (an animated GIF), read and written one frame at a time.
#include "commands.h"
#include "picture_io.h"
#include "reduce_colours.h"
#include "sequence_io.h"
#include "standard_streams.h"
#include "vlqim.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace cli {

const Command kAnimateCommand = {
    "animate", "make one animated file (GIF) of several pictures",
    "usage: vlqim animate OUT IN1 [IN2 ...] [--delay CS] [--loop N | --once]\n"
    "                     [-r READ_OPTIONS] [-w WRITE_OPTIONS] [--max-bytes N]\n"
    "                     [--depth 4|8 [--by errdiff|halftone]]\n\n"
    "Writes IN1, IN2, ... in that order as the frames of OUT, whose format\n"
    "(GIF) is chosen by its extension; an IN of several frames (an animated\n"
    "GIF) gives all its frames, as a viewer shows them.  The frames must have\n"
    "one size and depth; the first frame's palette is the file's colour\n"
    "table, and a frame with other colours carries its own.  OUT is replaced\n"
    "only when every frame has been written.\n"
    "  --delay CS     how long each frame shows, in hundredths of a second\n"
    "                 (0 to 65535; default: the delay the frame's file gives,\n"
    "                 else 10)\n"
    "  --loop N       how often viewers repeat the animation: 0 for ever, or\n"
    "                 1 to 65535 (default: the count of IN1 when it holds\n"
    "                 several frames, else 0)\n"
    "  --once         no repeat count in the file: viewers play it once\n"
    "  -r OPTIONS     the reader's options for every input\n"
    "  -w OPTIONS     the writer's options, e.g. -w transcol=0\n"
    "  --max-bytes N  the pixel buffers held at one time, together (default\n"
    "                 1 GiB, or the environment variable VLQIM_MAX_BYTES)\n"
    "  --depth N      reduce every frame to N bits first: 4 (16-colour\n"
    "                 palette) or 8 (7R8G4B palette); all frames then share it\n"
    "  --by METHOD    errdiff (error diffusion, the default) or halftone\n",
    run_animate};

namespace {

// The command line as parse() leaves it. The strings are pointers into argv, not copies, so they
// last only as long as argv does.
struct AnimateArgs {
    const char *out = nullptr;
    std::vector<const char *> inputs;
    int delay = -1;         // -1: the frame's own, else 10
    int loop = 0;           // -1: no repeat count
    // Tells an explicit --loop 0 from the default 0: only the default gives way to the repeat
    // count of the first input.
    bool loop_given = false;
    const char *read_options = nullptr;
    const char *write_options = nullptr;
    const char *max_bytes_text = nullptr;
    uint64_t max_bytes = kDefaultMaxBytes;
    int depth = 0;  // 0: as read
    Reduction reduction;
};

// Goes through the arguments once, with options allowed between the file names: the first plain
// argument is OUT, the later ones are inputs in frame order. Any result but 0 makes run_animate
// stop with it as the exit code, before OUT is touched.
int parse(int argc, char **argv, AnimateArgs *a) {
    const Command &cmd = kAnimateCommand;
    bool options_ended = false;
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        // An option that needs a value but stands last fails its own test for this and ends up as
        // an unknown option.
        const bool has_value = i + 1 < argc;
        if (options_ended) {
            if (!a->out) a->out = arg;
            else a->inputs.push_back(arg);
        } else if (std::strcmp(arg, "--") == 0) {
            options_ended = true;
        } else if (std::strcmp(arg, "--delay") == 0 && has_value) {
            if (!parse_count(argv[++i], 0, 0xFFFF, &a->delay)) return usage_error(cmd, "--delay takes 0 to 65535");
        } else if (std::strcmp(arg, "--loop") == 0 && has_value) {
            if (!parse_count(argv[++i], 0, 0xFFFF, &a->loop)) return usage_error(cmd, "--loop takes 0 to 65535");
            a->loop_given = true;
        } else if (std::strcmp(arg, "--once") == 0) {
            a->loop = -1;
            a->loop_given = true;
        } else if (std::strcmp(arg, "--depth") == 0 && has_value) {
            const std::string d = argv[++i];
            if (d != "4" && d != "8") return usage_error(cmd, "--depth takes 4 or 8");
            a->depth = d == "4" ? 4 : 8;
            a->reduction.target = a->depth == 4 ? Reduction::kVga : Reduction::k7r8g4b;
        } else if (std::strcmp(arg, "--by") == 0 && has_value) {
            if (!parse_method(argv[++i], &a->reduction)) return usage_error(cmd, std::string("bad --by ") + argv[i]);
        } else if (std::strcmp(arg, "-r") == 0 && has_value) {
            a->read_options = argv[++i];
        } else if (std::strcmp(arg, "-w") == 0 && has_value) {
            a->write_options = argv[++i];
        } else if (std::strcmp(arg, "--max-bytes") == 0 && has_value) {
            a->max_bytes_text = argv[++i];
        } else if (arg[0] == '-' && arg[1] && !is_standard_stream(arg)) {
            // A lone - does not get here, as it has no second character: it is taken as a file
            // name, and so is whatever is_standard_stream accepts.
            return usage_error(cmd, std::string("unknown option ") + arg);
        } else if (!a->out) {
            a->out = arg;
        } else {
            a->inputs.push_back(arg);
        }
    }
    if (!a->out || a->inputs.empty()) return usage_error(cmd, "needs OUT and at least one IN");
    // Resolved after the loop, so the last --max-bytes counts wherever it stands; the text is
    // still null when none was given.
    return resolve_max_bytes(cmd, a->max_bytes_text, &a->max_bytes);
}

std::string shape_of(const ImageHeader &ih) {
    return std::to_string(ih.width) + " x " + std::to_string(ih.height) + " x " + std::to_string(ih.depth);
}

}  // namespace

int run_animate(int argc, char **argv) {
    AnimateArgs a;
    if (const int rc = parse(argc, argv, &a)) return rc;
    const std::string out = a.out;
    const int out_ft = format_of(out);
    if (out_ft < 0) return kWriteFailed;
    const char *write_options = a.write_options ? a.write_options : "";

    // Frames are read, and written, one at a time: a failure on either side
    // is reported where it happens, and the file is left as it was.
    int exit_code = kOk;
    // Writes the whole sequence to the descriptor write_file_atomically hands it. It leaves the
    // reason for a failure in exit_code, and returns kAlreadyReported where a message has been
    // given, so that the user does not get a second one.
    auto write_frames = [&](int fd) -> QimStatus {
        ImageHeader seq{};
        bool begun = false;
        for (size_t i = 0; i < a.inputs.size(); ++i) {
            const std::string in = a.inputs[i];
            const int in_ft = format_of(in);
            FrameReader frames;
            if (in_ft < 0 || !frames.open(in, in_ft, a.read_options, a.max_bytes)) {
                exit_code = kReadFailed;
                return kAlreadyReported;
            }
            // Has to come before qim_write_begin, which takes the count once for the whole file. A
            // first input with a single frame leaves the default 0, and later inputs have no say.
            if (i == 0 && !a.loop_given && frames.frames() > 1) a.loop = frames.loop();
            for (int k = 0; k < frames.frames(); ++k) {
                Picture pic;
                int delay = -1;
                // The order matters: the depth is looked at only after next() has filled the
                // picture. A reduction that fails counts as a read failure.
                if (!frames.next(&pic, &delay) ||
                    (a.depth && pic.ih.depth != a.depth && !reduce_picture(&pic, a.reduction, in))) {
                    exit_code = kReadFailed;
                    return kAlreadyReported;
                }
                // --delay wins, then the frame's own delay, then 10. With --delay 5 a frame that
                // asks for 20 gets 5, and --delay 0 is kept as 0, because only negative values
                // mean not given.
                if (a.delay >= 0 || delay < 0) delay = a.delay >= 0 ? a.delay : 10;
                QimStatus rc = QIM_OK;
                if (!begun) {
                    // Asked for the first frame only, after any reduction; later frames must match
                    // its depth, so the answer holds for them too.
                    if (!can_write_depth(out, out_ft, pic.ih.depth)) {
                        exit_code = kWriteFailed;
                        return kAlreadyReported;
                    }
                    // The first frame's header becomes the sequence's: later frames are measured
                    // against it, and the same copy goes to each of the begin, frame and end
                    // calls.
                    seq = pic.ih;
                    begun = true;
                    rc = qim_write_begin(out.c_str(), fd, out_ft, &seq, pic.pal, a.loop, write_options);
                    if (rc == QIM_NOT_SUPPORTED) {
                        FormatInfo info;
                        qim_query_filetype(out_ft, &info);
                        report(out, std::string(info.short_name) + " can't hold several images");
                        exit_code = kWriteFailed;
                        return kAlreadyReported;
                    }
                } else if (pic.ih.width != seq.width || pic.ih.height != seq.height || pic.ih.depth != seq.depth) {
                    // The comparison is made after any reduction, so inputs of different depths
                    // can be joined with --depth, but never inputs of different sizes.
                    report(in, "is " + shape_of(pic.ih) + "; the frames before it are " + shape_of(seq));
                    exit_code = kWriteFailed;
                    return kAlreadyReported;
                }
                // Skipped when qim_write_begin failed, so that its status reaches the test below
                // unchanged. Each frame hands over its own palette, which may differ from the
                // first one's.
                if (rc == QIM_OK) rc = qim_write_frame(fd, out_ft, &seq, pic.pal, pic.data.get(), delay);
                if (rc != QIM_OK) {
                    exit_code = kWriteFailed;
                    // Nothing has been printed for this failure yet, so the library's status
                    // itself is returned instead of kAlreadyReported.
                    return rc;
                }
            }
        }
        // Reached only when every frame of every input has been written; the failures above return
        // without ending the sequence.
        const QimStatus rc = qim_write_end(fd, out_ft, &seq);
        if (rc != QIM_OK) exit_code = kWriteFailed;
        return rc;
    };
    // A code set inside write_frames is kept, so an unreadable input still gives kReadFailed.
    // kWriteFailed is filled in only when the writing failed outside it.
    if (!write_file_atomically(out, write_frames) && exit_code == kOk) exit_code = kWriteFailed;
    return exit_code;
}

}  // namespace cli
