// PSEG format: not decoded yet; the table row answers its names and texts.
#include "codecs.h"

namespace qim {

namespace {

const CodeText kPsegTexts[] = {
    {1600, "record in the PSEG file does not start with 0x5a (try fixrec option)"},
    {1601, "bad/unknown record in PSEG file"},
    {1602, "size record not seen before raster data or image cell position records"},
    {1603, "width must be a multiple of 8"},
    {1604, "default cell size must be a multiple of 8"},
    {1605, "cell size must be a multiple of 8"},
    {1606, "cell position must be a multiple of 8"},
    {1607, "record found in an unexpected place"},
};

}  // namespace

QimStatus pseg_query_info(FormatInfo *info) {
    return fill_format_info(info, "PSEG", "IBM Printer Page Segment", "PSE PSEG PSEG38PP PSEG3820", 0x11);
}

QimStatus pseg_read_header(const char *, int, ImageHeader *, const char *) { return QIM_NOT_SUPPORTED; }
QimStatus pseg_read_palette(int, ImageHeader *, PaletteEntry *) { return QIM_NOT_SUPPORTED; }
QimStatus pseg_read_data(int, ImageHeader *, uint8_t *) { return QIM_NOT_SUPPORTED; }
QimStatus pseg_write(const char *, int, const ImageHeader *, const PaletteEntry *, const uint8_t *,
                    const char *) { return QIM_NOT_SUPPORTED; }

const char *pseg_error_text(QimStatus code) { return lookup_code_text(kPsegTexts, code); }

}  // namespace qim
