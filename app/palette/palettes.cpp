/*
 * Builds a 256-colour table at compile time and gives it out whole by reference, or as a copy cut
 * to the depth asked for. Row 0 holds eight fixed colours and a short run of reds; the other rows
 * are ramps.
 */
#include "palette/palettes.h"

namespace vendrel {

namespace {

constexpr uint32_t R = 0xFF0000, G = 0x00FF00, B = 0x0000FF;

constexpr std::array<uint32_t, 256> makeDefault() {
    std::array<uint32_t, 256> t{};
    const uint32_t first[8] = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF, 0xFF00FF, 0xFFFF00, 0x00FFFF, 0xFFFFFF};
    for (int i = 0; i < 8; ++i) t[size_t(i)] = first[i];
    for (int i = 0; i < 8; ++i) t[size_t(8 + i)] = uint32_t(0x77 - 0x11 * i) << 16;
    // The base colours of rows 1 to 15: the channels each ramp uses.
    const uint32_t base[15] = {G, B, R | G, R | B, G | B, R | G | B, R, G, B, R | G, R | B, G | B, R | G | B,
                               G | B, R | G | B};
    // Each row falls from full strength to black in steps of 0x11. Row 3 masks with R | G, so k =
    // 1 gives 0xEEEEEE & 0xFFFF00 = 0xEEEE00 at index 49.
    for (int row = 1; row < 16; ++row) {
        for (int k = 0; k < 16; ++k) {
            const uint32_t v = uint32_t(0xFF - 0x11 * k);
            const uint32_t grey = v << 16 | v << 8 | v;
            t[size_t(row * 16 + k)] = grey & base[row - 1];
        }
    }
    return t;
}

constexpr std::array<uint32_t, 256> kDefault = makeDefault();

}  // namespace

const std::array<uint32_t, 256> &defaultPalette() { return kDefault; }

std::vector<uint32_t> defaultPaletteFor(int depth) {
    if (depth == 4) return {kDefault.begin(), kDefault.begin() + 16};
    if (depth == 8) return {kDefault.begin(), kDefault.end()};
    return {};
}

}  // namespace vendrel
