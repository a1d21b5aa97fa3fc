// GIF format: not decoded yet; the table row answers its names and texts.
#include "codecs.h"

namespace qim {

namespace {

const CodeText kGifTexts[] = {
    {1100, "bad bits per pixel"},
    {1101, "terminator found before requested image descriptor"},
    {1102, "code size not in range 2 to 9"},
    {1103, "encoded data is corrupt"},
    {1104, "bad header"},
};

}  // namespace

QimStatus gif_query_info(FormatInfo *info) {
    return fill_format_info(info, "GIF", "CompuServe Graphics Interchange Format", "GIF", 0x77);
}

QimStatus gif_read_header(const char *, int, ImageHeader *, const char *) { return QIM_NOT_SUPPORTED; }
QimStatus gif_read_palette(int, ImageHeader *, PaletteEntry *) { return QIM_NOT_SUPPORTED; }
QimStatus gif_read_data(int, ImageHeader *, uint8_t *) { return QIM_NOT_SUPPORTED; }
QimStatus gif_write(const char *, int, const ImageHeader *, const PaletteEntry *, const uint8_t *,
                    const char *) { return QIM_NOT_SUPPORTED; }

const char *gif_error_text(QimStatus code) { return lookup_code_text(kGifTexts, code); }

}  // namespace qim
