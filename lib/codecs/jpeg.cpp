// JPEG format: not decoded yet; the table row answers its names and texts.
#include "codecs.h"

namespace qim {

namespace {

const CodeText kJpegTexts[] = {
    {1900, "quality is not in 0..100"},
};

}  // namespace

QimStatus jpeg_query_info(FormatInfo *info) {
    return fill_format_info(info, "JPEG", "JPEG File Interchange Format", "JPG JPEG JPE", 0x8C);
}

QimStatus jpeg_read_header(const char *, int, ImageHeader *, const char *) { return QIM_NOT_SUPPORTED; }
QimStatus jpeg_read_palette(int, ImageHeader *, PaletteEntry *) { return QIM_NOT_SUPPORTED; }
QimStatus jpeg_read_data(int, ImageHeader *, uint8_t *) { return QIM_NOT_SUPPORTED; }
QimStatus jpeg_write(const char *, int, const ImageHeader *, const PaletteEntry *, const uint8_t *,
                    const char *) { return QIM_NOT_SUPPORTED; }

const char *jpeg_error_text(QimStatus code) {
    if (code >= 1910 && code <= 1929) return "";  // message slots: none filled yet
    return lookup_code_text(kJpegTexts, code);
}

}  // namespace qim
