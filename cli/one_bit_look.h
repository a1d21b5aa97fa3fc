// Keeping how a 1-bit picture looks from any format to any other.
//
// Most readers and writers carry a 1-bit picture's two colours in its
// palette.  Three do not:
// - a BMP read without "inv" swaps the two palette entries and keeps the
//   bits, so the picture in memory shows the other way round; the tool reads
//   BMP with "inv" unless the user gives read options;
// - a BMP written without "lightfg" stores a fixed black-and-white palette
//   over the bits as they are; the tool writes 1-bit BMP with "lightfg"
//   unless the user gives write options;
// - the PCX and PSEG writers store fixed colours (PCX a 0 bit black, PSEG a 0
//   bit white) whatever the palette: the tool inverts the bits, and swaps
//   the palette, when the picture's lighter colour is on the other index.
//
// Shared by the tool and the Python module, so that both write the same files.
#pragma once

#include "vlqim.h"

#include <cstddef>
#include <cstdint>

namespace cli {

// The read options for a file of format ft; `given` is what the user gave
// with -r, or nullptr.
const char *read_options_for(int ft, const char *given);

// The write options for a picture of `depth` bits in format ft; `given` is
// what the user gave with -w, or nullptr.
const char *write_options_for(int ft, int depth, const char *given);

// Whether fit_fixed_colours may change a picture of `depth` bits for ft.
bool needs_fixed_colours(int ft, int depth);

// Turns a 1-bit picture (its `bytes` bytes of pixels in the library's layout
// and its palette) round for a writer with fixed colours, keeping its look;
// other pictures and formats are left alone.
void fit_fixed_colours(int ft, int depth, PaletteEntry *pal, uint8_t *data, size_t bytes);

}  // namespace cli
