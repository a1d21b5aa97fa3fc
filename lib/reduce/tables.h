// Constant palettes and level ramps shared by error diffusion and halftoning,
// and the tables both build once per process.
#pragma once

#include "internal.h"
#include "vlqim.h"

#include <cstddef>
#include <cstdint>

namespace qim::reduce {

// Level ramps: ascending, first 0, last 255.
extern const uint8_t kRamp4[4];
extern const uint8_t kRamp7[7];
extern const uint8_t kRamp8[8];

// The 16-colour palette: bit 0 red, bit 1 green, bit 2 blue, bit 3 full
// intensity; greys at 7 (half) and 8 (light).
extern const PaletteEntry kVgaPalette[16];

// 7R8G4B index of the levels r (0..6), g (0..7), b (0..3).
constexpr int index_7r8g4b(int r, int g, int b) { return r * 32 + g * 4 + b; }

// Writes the 16 VGA entries and leaves the rest of the caller's palette.
void write_vga_palette(PaletteEntry *pal);
// Writes all 256 entries: the 224 colours, then (128, 128, 128).
void write_7r8g4b_palette(PaletteEntry *pal);

// The VGA entry error diffusion takes for a colour: through the box table,
// and by the plain search the table stands in for (they must agree).
int nearest_vga_index(int r, int g, int b);
int nearest_vga_by_search(int r, int g, int b);

// Whether a w × h picture's source (24-bit) buffer can be addressed at all
// (rows are image_stride() bytes apart).
bool addressable(const ImageHeader *ih);

}  // namespace qim::reduce
