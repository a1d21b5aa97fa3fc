// Bitmap format: not decoded yet; the table row answers its names and texts.
#include "codecs.h"

namespace qim {

namespace {

const CodeText kBmpTexts[] = {
    {300, "number of bitmap planes is not 1"},
    {301, "bit count not 1, 4, 8 or 24"},
    {302, "cbFix bad"},
    {303, "compression type not uncompressed, RLE4 or RLE8"},
    {304, "less bitmaps in file than index requested"},
};

}  // namespace

QimStatus bmp_query_info(FormatInfo *info) {
    return fill_format_info(info, "Bitmap", "OS/2 1.1, 1.2, 2.0 / Windows 3.0 bitmap", "BMP VGA BGA RLE DIB RL4 RL8", 0xFF);
}

QimStatus bmp_read_header(const char *, int, ImageHeader *, const char *) { return QIM_NOT_SUPPORTED; }
QimStatus bmp_read_palette(int, ImageHeader *, PaletteEntry *) { return QIM_NOT_SUPPORTED; }
QimStatus bmp_read_data(int, ImageHeader *, uint8_t *) { return QIM_NOT_SUPPORTED; }
QimStatus bmp_write(const char *, int, const ImageHeader *, const PaletteEntry *, const uint8_t *,
                    const char *) { return QIM_NOT_SUPPORTED; }

const char *bmp_error_text(QimStatus code) { return lookup_code_text(kBmpTexts, code); }

}  // namespace qim
