// PCX format: not decoded yet; the table row answers its names and texts.
#include "codecs.h"

namespace qim {

namespace {

const CodeText kPcxTexts[] = {
    {700, "version number not 4 or 5"},
    {701, "encoding mode not 1"},
    {702, "unsupported bpp/plane / plane combination"},
    {703, "corrupt file trailer"},
};

}  // namespace

QimStatus pcx_query_info(FormatInfo *info) {
    return fill_format_info(info, "PCX", "ZSoft PC Paintbrush Image format", "PCX PCC", 0xFF);
}

QimStatus pcx_read_header(const char *, int, ImageHeader *, const char *) { return QIM_NOT_SUPPORTED; }
QimStatus pcx_read_palette(int, ImageHeader *, PaletteEntry *) { return QIM_NOT_SUPPORTED; }
QimStatus pcx_read_data(int, ImageHeader *, uint8_t *) { return QIM_NOT_SUPPORTED; }
QimStatus pcx_write(const char *, int, const ImageHeader *, const PaletteEntry *, const uint8_t *,
                    const char *) { return QIM_NOT_SUPPORTED; }

const char *pcx_error_text(QimStatus code) { return lookup_code_text(kPcxTexts, code); }

}  // namespace qim
