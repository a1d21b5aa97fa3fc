// The default palettes of new pictures and the colour tables of a picture's
// drawing contexts.
#pragma once

#include <array>
#include <cstdint>

namespace vendrel {

struct Picture;

// 16 rows of 16 colours 0x00RRGGBB.
const std::array<uint32_t, 256> &defaultPalette();

// Copies the first 16 (4-bit) or all 256 (8-bit) default colours into the
// picture's palette; other depths are left alone.
void setDefaultPalette(Picture &p);

// Gives the picture's bitmaps the colour table of its palette (RGB mode at 24 bits).
void createColourTables(Picture &p);

}  // namespace vendrel
