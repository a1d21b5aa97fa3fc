// GemRas format: not decoded yet; the table row answers its names and texts.
#include "codecs.h"

namespace qim {

namespace {

const CodeText kGemrasTexts[] = {
    {1700, "not GEM Raster, probably green channel of an Intel DVI image"},
    {1701, "not GEM Raster, probably IMDS image"},
    {1702, "version number not 1"},
    {1703, "header length must be 8 words or more"},
    {1704, "number of planes not in range 1 to 8, or 24"},
    {1705, "flag not 0 or 1"},
    {1706, "number of planes in colour image must be 1,3 or 4"},
    {1707, "palette type not 0 in XIMG header"},
};

}  // namespace

QimStatus gemras_query_info(FormatInfo *info) {
    return fill_format_info(info, "GemRas", "GEM Raster", "IMG", 0xFF);
}

QimStatus gemras_read_header(const char *, int, ImageHeader *, const char *) { return QIM_NOT_SUPPORTED; }
QimStatus gemras_read_palette(int, ImageHeader *, PaletteEntry *) { return QIM_NOT_SUPPORTED; }
QimStatus gemras_read_data(int, ImageHeader *, uint8_t *) { return QIM_NOT_SUPPORTED; }
QimStatus gemras_write(const char *, int, const ImageHeader *, const PaletteEntry *, const uint8_t *,
                    const char *) { return QIM_NOT_SUPPORTED; }

const char *gemras_error_text(QimStatus code) { return lookup_code_text(kGemrasTexts, code); }

}  // namespace qim
