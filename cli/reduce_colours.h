// Colour reduction for the tool: widening a picture to 24 bits and reducing
// 24-bit pictures to the VGA palette, 7R8G4B or masked 24-bit data.
#pragma once

#include "picture_io.h"

#include <string>

namespace cli {

struct Reduction {
    enum Target { kVga, k7r8g4b, kMasked } target = kVga;
    bool halftone = false;
    uint8_t red_mask = 0xFF, green_mask = 0xFF, blue_mask = 0xFF;
};

// "vga", "7r8g4b" or "24:RMASK,GMASK,BMASK" (masks decimal or 0x hex).
bool parse_target(const std::string &text, Reduction *r);
// "errdiff" or "halftone".
bool parse_method(const std::string &text, Reduction *r);

// Row y (of the library's bottom-up rows) of a picture of 1, 4 or 8 bits as
// 3-byte colours into `out`: blue, green, red (the library's order), or with
// `red_first` red, green, blue (a pixmap file's).
void widen_row(const Picture &pic, int y, uint8_t *out, bool red_first);
// Replaces a picture of 1, 4 or 8 bits by its 24-bit colours; false (and a
// report) when memory runs out.
bool widen_to_24(Picture *pic, const std::string &what);
// Reduces a 24-bit picture in place of `pic`.
bool reduce_picture(Picture *pic, const Reduction &r, const std::string &what);

// What `vlqim convert` and `vlqim reduce` do to IN and OUT of `args`, once
// their arguments are read (convert: target_depth 0 when no --depth was
// given); the tool's exit code, each failure reported in one line.
int convert_file(const FileArgs &args, int target_depth, const Reduction &reduction);
int reduce_file(const FileArgs &args, const Reduction &reduction);

// Takes convert's --depth N or --by METHOD at argv[*i] (moving *i past its
// value) and sets *taken; else leaves them and clears *taken.  Returns kOk
// or a usage error's exit code.
int take_depth_arg(const Command &cmd, int argc, char **argv, int *i, int *target_depth, Reduction *reduction,
                   bool *taken);

}  // namespace cli
