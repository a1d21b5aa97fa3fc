/*
 * Supplies reader and writer options where the user gave none, and turns 1-bit pictures round for
 * writers with fixed colours.
 */
#include "one_bit_look.h"

#include <utility>

namespace cli {

namespace {

// The weights add up to 100, so white gives 25500; only comparisons use the result, so it is never
// scaled back.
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

void fit_fixed_colours(int ft, Picture *pic) {
    if (!needs_fixed_colours(ft, pic->ih.depth)) return;
    const int l0 = lightness(pic->pal[0]), l1 = lightness(pic->pal[1]);
    // PCX shows a 1 bit white, PSEG black.
    const bool turned = ft == QIM_FT_PCX ? l0 > l1 : l1 > l0;
    if (!turned) return;
    // Bits and palette must change together, or the picture in memory would show inverted.
    for (size_t i = 0; i < pic->bytes; ++i) pic->data[i] = uint8_t(~pic->data[i]);
    std::swap(pic->pal[0], pic->pal[1]);
}

}  // namespace cli
