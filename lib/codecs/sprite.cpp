// Sprite format: not decoded yet; the table row answers its names and texts.
#include "codecs.h"

namespace qim {

namespace {

const CodeText kSpriteTexts[] = {
    {1400, "sprite has first bit that is not a multiple of 8"},
    {1401, "sprite defined in unknown mode"},
    {1402, "less sprites in file than index requested"},
    {1403, "8 bit file does not have 0, 16 or 64 palette entries in it"},
};

}  // namespace

QimStatus sprite_query_info(FormatInfo *info) {
    return fill_format_info(info, "Sprite", "Archimedes Sprite from RiscOS", "SPR SPRITE", 0x77);
}

QimStatus sprite_read_header(const char *, int, ImageHeader *, const char *) { return QIM_NOT_SUPPORTED; }
QimStatus sprite_read_palette(int, ImageHeader *, PaletteEntry *) { return QIM_NOT_SUPPORTED; }
QimStatus sprite_read_data(int, ImageHeader *, uint8_t *) { return QIM_NOT_SUPPORTED; }
QimStatus sprite_write(const char *, int, const ImageHeader *, const PaletteEntry *, const uint8_t *,
                    const char *) { return QIM_NOT_SUPPORTED; }

const char *sprite_error_text(QimStatus code) { return lookup_code_text(kSpriteTexts, code); }

}  // namespace qim
