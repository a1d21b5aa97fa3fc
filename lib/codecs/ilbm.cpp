// ILBM format: not decoded yet; the table row answers its names and texts.
#include "codecs.h"

namespace qim {

namespace {

const CodeText kIlbmTexts[] = {
    {900, "no FORM signiture"},
    {901, "no ILBM signiture"},
    {902, "multiple BMHD bitmap headers"},
    {903, "no BMHD bitmap header"},
    {904, "bad size of BMHD bitmap header"},
    {905, "unsupported/bad bits per pixel"},
    {906, "CMAP colour map is the wrong size"},
    {907, "compression type not uncompressed nor RLE"},
    {908, "CAMG chunk is the wrong size"},
    {909, "Unsupported version of SHAM (not 0)"},
};

}  // namespace

QimStatus ilbm_query_info(FormatInfo *info) {
    return fill_format_info(info, "ILBM", "Amiga IFF / ILBM Interleaved bitmap", "IFF LBM", 0xFF);
}

QimStatus ilbm_read_header(const char *, int, ImageHeader *, const char *) { return QIM_NOT_SUPPORTED; }
QimStatus ilbm_read_palette(int, ImageHeader *, PaletteEntry *) { return QIM_NOT_SUPPORTED; }
QimStatus ilbm_read_data(int, ImageHeader *, uint8_t *) { return QIM_NOT_SUPPORTED; }
QimStatus ilbm_write(const char *, int, const ImageHeader *, const PaletteEntry *, const uint8_t *,
                    const char *) { return QIM_NOT_SUPPORTED; }

const char *ilbm_error_text(QimStatus code) { return lookup_code_text(kIlbmTexts, code); }

}  // namespace qim
