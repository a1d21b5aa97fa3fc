// Reading a whole picture and writing one atomically, with the tool's errors.
#pragma once

#include "commands.h"
#include "pixel_buffer.h"
#include "pixel_limit.h"
#include "vlqim.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace cli {

struct Picture {
    ImageHeader ih{};
    PaletteEntry pal[256]{};
    PixelBuffer data;
    size_t bytes = 0;
};

// The largest pixel buffer to allocate: `given` (the text of --max-bytes, or
// nullptr), else the environment variable VLQIM_MAX_BYTES, else
// kDefaultMaxBytes.  A value that is not a positive number is a usage error:
// returns its exit code, else kOk.
int resolve_max_bytes(const Command &cmd, const char *given, uint64_t *max_bytes);

// A handle for reading fn (standard input for `-.EXT`), or -1 with the
// reason reported: only a regular file is read (a directory, FIFO, socket
// or device is refused before it is opened, so that nothing waits on it).
int open_for_reading(const std::string &fn, uint64_t max_bytes);

// Format index from a file name's extension; on failure reports and returns -1.
int format_of(const std::string &fn);

// An input file, open, whose header and palette have been read.
struct InputFile {
    int fd = -1;
    int ft = -1;
    InputFile() = default;
    InputFile(const InputFile &) = delete;
    InputFile &operator=(const InputFile &) = delete;
    ~InputFile();
};

// Opens fn and reads its header and palette into `out` (its pixels not
// yet), checking the size against max_bytes; the file stays open in `in`.
// On failure reports one line and returns false.
bool open_picture(const std::string &fn, int ft, const char *options, uint64_t max_bytes, InputFile *in,
                  Picture *out);
// Whether the pixels of a picture of ih's size fit max_bytes; when not,
// reports so (with the way to raise the limit).
bool fits_or_report(const std::string &fn, const ImageHeader &ih, uint64_t max_bytes);
// Reads the pixels of a picture that open_picture began; on failure reports
// one line and returns false.
bool read_pixels(const std::string &fn, const InputFile &in, Picture *pic);

// Reads header, palette and pixels, with the user's read options (nullptr
// when none were given: then the tool's own, see one_bit_look.h).  On failure
// reports one line and returns false.
bool read_picture(const std::string &fn, int ft, const char *options, uint64_t max_bytes, Picture *out);

// Runs `write` on a handle that stands for fn, then replaces fn (and any
// companion file `write` creates through the library's file routines, as the
// KIPS writer does its palette file) only when `write` returns QIM_OK and
// every target may be replaced; on failure every old file is untouched, no
// scratch file is left, and one line (the status text, or the system's
// reason) is reported.  A symbolic link is written through; a file the user
// may not write is refused.
bool write_file_atomically(const std::string &fn, const std::function<QimStatus(int fd)> &write);

// What a `write` given to write_file_atomically returns when it has reported
// its failure itself: the files are left as they were, and nothing more is
// said.
constexpr QimStatus kAlreadyReported = -1;

// Whether format ft writes pictures of `depth` bits, saying nothing.
bool can_write_depth_quietly(int ft, int depth);

// Whether format ft writes pictures of `depth` bits; when not, reports so,
// naming the depths it writes.
bool can_write_depth(const std::string &fn, int ft, int depth);

// write_file_atomically of the picture through its format's writer.
bool write_picture_atomically(const std::string &fn, int ft, const Picture &pic, const char *options);

// Checks that the format can write the picture's depth (naming the depths it
// can when not), then writes atomically with the user's write options
// (nullptr when none were given), keeping a 1-bit picture's look; returns the
// tool's exit code.
int write_converted(const std::string &fn, int ft, Picture *pic, const char *options);

size_t stride_of(int width, int depth);

// What the commands that turn one file into another all take: IN and OUT,
// -r READ_OPTIONS, -w WRITE_OPTIONS and --max-bytes N.
struct FileArgs {
    const char *files[2] = {nullptr, nullptr};
    int n_files = 0;
    const char *read_options = nullptr;   // -r, when given
    const char *write_options = nullptr;  // -w, when given
    const char *max_bytes_text = nullptr;  // --max-bytes, when given
    uint64_t max_bytes = kDefaultMaxBytes;
    bool options_ended = false;  // after `--`, every argument is a file
};

// Takes argv[*i] (and its value, moving *i past it) into args; `--` ends
// the options, and a command gives every argument after it here.  Returns kOk,
// or for an unknown option or a third file name the usage error's exit code.
// Call it after the command's own options.
int take_file_arg(const Command &cmd, int argc, char **argv, int *i, FileArgs *args);

// After the arguments: IN and OUT are both there and the limit is a
// positive number; else the usage error's exit code.
int finish_file_args(const Command &cmd, FileArgs *args);

// The formats of IN and OUT and the picture in IN; the tool's exit code.
int read_input(const FileArgs &args, int *out_ft, Picture *pic);
// As read_input, but only the header and palette: the file stays open in
// `in` for read_pixels or convert_rows.
int open_input(const FileArgs &args, int *out_ft, InputFile *in, Picture *pic);

// What convert_rows returns when the picture must be read whole instead.
constexpr int kNotConverted = -1;

// Converts IN (opened by open_input) into OUT a band of rows at a time, when
// the pair of formats allows it and nothing is to be done to the picture in
// between (no colour fitting for the writer), writing OUT atomically as
// write_converted does; returns the tool's exit code (a read failure's or a
// write failure's, with the same reports as the whole-picture path), or
// kNotConverted, having done nothing, when the pair does not convert so.
// `widen` writes a palette picture's colours at 24 bits, as widen_to_24
// and write_converted would.
int convert_rows(const FileArgs &args, const InputFile &in, int out_ft, Picture *pic, bool widen = false);

}  // namespace cli
