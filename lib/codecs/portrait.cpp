// Portrait format: not decoded yet; the table row answers its names and texts.
#include "codecs.h"

namespace qim {

namespace {

const CodeText kPortraitTexts[] = {
    {1800, "file is not correct size"},
    {1801, "portrait files can only hold 512x512 images"},
};

}  // namespace

QimStatus portrait_query_info(FormatInfo *info) {
    return fill_format_info(info, "Portrait", "Portrait", "CVP", 0x88);
}

QimStatus portrait_read_header(const char *, int, ImageHeader *, const char *) { return QIM_NOT_SUPPORTED; }
QimStatus portrait_read_palette(int, ImageHeader *, PaletteEntry *) { return QIM_NOT_SUPPORTED; }
QimStatus portrait_read_data(int, ImageHeader *, uint8_t *) { return QIM_NOT_SUPPORTED; }
QimStatus portrait_write(const char *, int, const ImageHeader *, const PaletteEntry *, const uint8_t *,
                    const char *) { return QIM_NOT_SUPPORTED; }

const char *portrait_error_text(QimStatus code) { return lookup_code_text(kPortraitTexts, code); }

}  // namespace qim
