// The default palettes of new pictures.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vendrel {

// 16 rows of 16 colours 0x00RRGGBB.
const std::array<uint32_t, 256> &defaultPalette();

// The palette a new picture of this depth starts with: the first 16 default
// colours at 4 bits, all 256 at 8 bits, none at other depths.
std::vector<uint32_t> defaultPaletteFor(int depth);

}  // namespace vendrel
