// Greymap and Pixmap format: not decoded yet; the table row answers its names and texts.
#include "codecs.h"

namespace qim {

namespace {

const CodeText kPgmTexts[] = {
    {100, "bad maximum pixel intensity"},
};

const CodeText kPpmTexts[] = {
    {200, "bad maximum pixel intensity"},
};

}  // namespace

QimStatus pgm_query_info(FormatInfo *info) {
    return fill_format_info(info, "Greymap", "Portable Greyscale-map (binary P5 type)", "PGM", 0x44);
}

QimStatus pgm_read_header(const char *, int, ImageHeader *, const char *) { return QIM_NOT_SUPPORTED; }
QimStatus pgm_read_palette(int, ImageHeader *, PaletteEntry *) { return QIM_NOT_SUPPORTED; }
QimStatus pgm_read_data(int, ImageHeader *, uint8_t *) { return QIM_NOT_SUPPORTED; }
QimStatus pgm_write(const char *, int, const ImageHeader *, const PaletteEntry *, const uint8_t *,
                    const char *) { return QIM_NOT_SUPPORTED; }

const char *pgm_error_text(QimStatus code) { return lookup_code_text(kPgmTexts, code); }

QimStatus ppm_query_info(FormatInfo *info) {
    return fill_format_info(info, "Pixmap", "Portable Pixel-map (binary P6 type)", "PPM", 0x88);
}

QimStatus ppm_read_header(const char *, int, ImageHeader *, const char *) { return QIM_NOT_SUPPORTED; }
QimStatus ppm_read_palette(int, ImageHeader *, PaletteEntry *) { return QIM_NOT_SUPPORTED; }
QimStatus ppm_read_data(int, ImageHeader *, uint8_t *) { return QIM_NOT_SUPPORTED; }
QimStatus ppm_write(const char *, int, const ImageHeader *, const PaletteEntry *, const uint8_t *,
                    const char *) { return QIM_NOT_SUPPORTED; }

const char *ppm_error_text(QimStatus code) { return lookup_code_text(kPpmTexts, code); }

}  // namespace qim
