// Targa format: not decoded yet; the table row answers its names and texts.
#include "codecs.h"

namespace qim {

namespace {

const CodeText kTgaTexts[] = {
    {400, "bits per pixel not 8, 16, 24 or 32"},
    {401, "unsupported compression type for bits per pixel"},
    {402, "color map entry size not 24 bits per pixel"},
};

}  // namespace

QimStatus tga_query_info(FormatInfo *info) {
    return fill_format_info(info, "Targa", "Truevision Targa/Vista bitmap", "TGA VST AFI", 0xCC);
}

QimStatus tga_read_header(const char *, int, ImageHeader *, const char *) { return QIM_NOT_SUPPORTED; }
QimStatus tga_read_palette(int, ImageHeader *, PaletteEntry *) { return QIM_NOT_SUPPORTED; }
QimStatus tga_read_data(int, ImageHeader *, uint8_t *) { return QIM_NOT_SUPPORTED; }
QimStatus tga_write(const char *, int, const ImageHeader *, const PaletteEntry *, const uint8_t *,
                    const char *) { return QIM_NOT_SUPPORTED; }

const char *tga_error_text(QimStatus code) { return lookup_code_text(kTgaTexts, code); }

}  // namespace qim
