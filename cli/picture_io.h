// Reading a whole picture and writing one atomically, with the tool's errors.
#pragma once

#include "commands.h"
#include "pixel_buffer.h"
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

// Default largest pixel buffer the tool allocates; --max-bytes or the
// environment variable VLQIM_MAX_BYTES raise or lower it.
constexpr uint64_t kDefaultMaxBytes = uint64_t(1) << 30;
uint64_t max_bytes_from_environment();

// Format index from a file name's extension; on failure reports and returns -1.
int format_of(const std::string &fn);

// Reads header, palette and pixels.  On failure reports one line and returns
// false.
bool read_picture(const std::string &fn, int ft, const char *options, uint64_t max_bytes, Picture *out);

// Runs `write` on a handle that stands for fn, then replaces fn (and any
// companion file `write` creates through the library's file routines, as the
// KIPS writer does its palette file) only when `write` returns QIM_OK and
// every target may be replaced; on failure every old file is untouched, no
// scratch file is left, and one line (the status text, or the system's
// reason) is reported.  A symbolic link is written through; a file the user
// may not write is refused.
bool write_file_atomically(const std::string &fn, const std::function<QimStatus(int fd)> &write);

// write_file_atomically of the picture through its format's writer.
bool write_picture_atomically(const std::string &fn, int ft, const Picture &pic, const char *options);

// Checks that the format can write the picture's depth (naming the depths it
// can when not), then writes atomically; returns the tool's exit code.
int write_converted(const std::string &fn, int ft, const Picture &pic, const char *options);

size_t stride_of(int width, int depth);

// What the commands that turn one file into another all take: IN and OUT,
// -r READ_OPTIONS, -w WRITE_OPTIONS and --max-bytes N.
struct FileArgs {
    const char *files[2] = {nullptr, nullptr};
    int n_files = 0;
    const char *read_options = "";
    const char *write_options = "";
    uint64_t max_bytes = max_bytes_from_environment();
};

// Takes argv[*i] (and its value, moving *i past it) into args.  Returns kOk,
// or for an unknown option or a third file name the usage error's exit code.
// Call it after the command's own options.
int take_file_arg(const Command &cmd, int argc, char **argv, int *i, FileArgs *args);

// The formats of IN and OUT and the picture in IN; the tool's exit code.
int read_input(const FileArgs &args, int *out_ft, Picture *pic);

}  // namespace cli
