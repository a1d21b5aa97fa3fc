/*
 * Chooses the default read and write options for 1-bit pictures, and inverts pixels and palette
 * together for writers that ignore the palette.
 */
#include "one_bit_look.h"

#include <utility>

namespace cli {

namespace {

int lightness(const PaletteEntry &e) { return 30 * e.r + 59 * e.g + 11 * e.b; }

}  // namespace

const char *read_options_for(int ft, const char *given) {
    if (given) return given;
    return ft == QIM_FT_BMP ? "inv" : "";
}

const char *write_options_for(int ft, int depth, const char *given) {
    if (given) return given;
    return ft == QIM_FT_BMP && depth == 1 ? "lightfg" : "";
}

bool needs_fixed_colours(int ft, int depth) { return depth == 1 && (ft == QIM_FT_PCX || ft == QIM_FT_PSEG); }

void fit_fixed_colours(int ft, int depth, PaletteEntry *pal, uint8_t *data, size_t bytes) {
    if (!needs_fixed_colours(ft, depth)) return;
    // Only the order matters, and equal lightness changes nothing. For PCX, white then black gives
    // 25500 > 0, so byte 0xF0 becomes 0x0F and the entries swap.
    const int l0 = lightness(pal[0]), l1 = lightness(pal[1]);
    // PCX shows a 1 bit white, PSEG black.
    const bool turned = ft == QIM_FT_PCX ? l0 > l1 : l1 > l0;
    if (!turned) return;
    for (size_t i = 0; i < bytes; ++i) data[i] = uint8_t(~data[i]);
    std::swap(pal[0], pal[1]);
}

}  // namespace cli
