/*
 * Supplies the fixed ramps and 16-colour palette, expands them into palettes the caller owns, and
 * checks that a 24-bit picture's byte count is representable.
 */
#include "tables.h"

#include <cstdint>

namespace qim::reduce {

const uint8_t kRamp4[4] = {0, 85, 170, 255};
// Level i is i * 255 / 6 with halves rounded up: 1 gives 42.5, stored as 43.
const uint8_t kRamp7[7] = {0, 43, 85, 128, 170, 213, 255};
const uint8_t kRamp8[8] = {0, 36, 73, 109, 146, 182, 219, 255};

const PaletteEntry kVgaPalette[16] = {
    {0, 0, 0},       {128, 0, 0},   {0, 128, 0},   {128, 128, 0},
    {0, 0, 128},     {128, 0, 128}, {0, 128, 128}, {128, 128, 128},
    {204, 204, 204}, {255, 0, 0},   {0, 255, 0},   {255, 255, 0},
    {0, 0, 255},     {255, 0, 255}, {0, 255, 255}, {255, 255, 255},
};

void write_vga_palette(PaletteEntry *pal) {
    for (int i = 0; i < 16; ++i) pal[i] = kVgaPalette[i];
}

void write_7r8g4b_palette(PaletteEntry *pal) {
    // Grey goes in first because the loops below overwrite only 0..223 (6 * 32 + 7 * 4 + 3 = 223).
    for (int i = 0; i < 256; ++i) pal[i] = {128, 128, 128};
    for (int r = 0; r < 7; ++r)
        for (int g = 0; g < 8; ++g)
            for (int b = 0; b < 4; ++b) pal[index_7r8g4b(r, g, b)] = {kRamp7[r], kRamp8[g], kRamp4[b]};
}

bool addressable(const ImageHeader *ih) {
    // Negatives must go before the size_t conversions, which would turn them into huge values;
    // zero passes.
    if (ih->width < 0 || ih->height < 0) return false;
    const size_t ss = image_stride(ih->width, 24);  // fits: width < 2^31
    size_t bytes;
    return !__builtin_mul_overflow(ss, size_t(ih->height), &bytes) && bytes <= size_t(PTRDIFF_MAX);
}

}  // namespace qim::reduce
