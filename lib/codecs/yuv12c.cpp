// YUV12C format: not decoded yet; the table row answers its names and texts.
#include "codecs.h"

namespace qim {

namespace {

const CodeText kYuv12cTexts[] = {
    {1000, "width not a multiple of 4 pixels"},
};

}  // namespace

QimStatus yuv12c_query_info(FormatInfo *info) {
    return fill_format_info(info, "YUV12C", "YUV12C M-Motion Video Frame Buffer", "VID", 0x88);
}

QimStatus yuv12c_read_header(const char *, int, ImageHeader *, const char *) { return QIM_NOT_SUPPORTED; }
QimStatus yuv12c_read_palette(int, ImageHeader *, PaletteEntry *) { return QIM_NOT_SUPPORTED; }
QimStatus yuv12c_read_data(int, ImageHeader *, uint8_t *) { return QIM_NOT_SUPPORTED; }
QimStatus yuv12c_write(const char *, int, const ImageHeader *, const PaletteEntry *, const uint8_t *,
                    const char *) { return QIM_NOT_SUPPORTED; }

const char *yuv12c_error_text(QimStatus code) { return lookup_code_text(kYuv12cTexts, code); }

}  // namespace qim
