// XBitmap format: not decoded yet; the table row answers its names and texts.
#include "codecs.h"

namespace qim {

namespace {

const CodeText kXbmTexts[] = {
    {1300, "expected identifier"},
    {1301, "unexpected end of file"},
    {1302, "expected char or short"},
    {1303, "expected["},
    {1304, "expected ]"},
    {1305, "expected ="},
    {1306, "expected {"},
    {1307, "expected }"},
    {1308, "expected ,"},
    {1309, "expected number"},
    {1310, "expected ;"},
};

}  // namespace

QimStatus xbm_query_info(FormatInfo *info) {
    return fill_format_info(info, "XBitmap", "X Windows Bitmap", "XBM", 0x11);
}

QimStatus xbm_read_header(const char *, int, ImageHeader *, const char *) { return QIM_NOT_SUPPORTED; }
QimStatus xbm_read_palette(int, ImageHeader *, PaletteEntry *) { return QIM_NOT_SUPPORTED; }
QimStatus xbm_read_data(int, ImageHeader *, uint8_t *) { return QIM_NOT_SUPPORTED; }
QimStatus xbm_write(const char *, int, const ImageHeader *, const PaletteEntry *, const uint8_t *,
                    const char *) { return QIM_NOT_SUPPORTED; }

const char *xbm_error_text(QimStatus code) { return lookup_code_text(kXbmTexts, code); }

}  // namespace qim
