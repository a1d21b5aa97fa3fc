// KIPS and IAX format: not decoded yet; the table row answers its names and texts.
#include "codecs.h"

namespace qim {

namespace {

const CodeText kKipsTexts[] = {
    {500, "can't open complementary palette file"},
    {501, "can't create complementary palette file"},
};

const CodeText kIaxTexts[] = {
    {1500, "file length is not a multiple of its width"},
};

}  // namespace

QimStatus kips_query_info(FormatInfo *info) {
    return fill_format_info(info, "KIPS", "IBM KIPS", "KPS", 0x44);
}

QimStatus kips_read_header(const char *, int, ImageHeader *, const char *) { return QIM_NOT_SUPPORTED; }
QimStatus kips_read_palette(int, ImageHeader *, PaletteEntry *) { return QIM_NOT_SUPPORTED; }
QimStatus kips_read_data(int, ImageHeader *, uint8_t *) { return QIM_NOT_SUPPORTED; }
QimStatus kips_write(const char *, int, const ImageHeader *, const PaletteEntry *, const uint8_t *,
                    const char *) { return QIM_NOT_SUPPORTED; }

const char *kips_error_text(QimStatus code) { return lookup_code_text(kKipsTexts, code); }

QimStatus iax_query_info(FormatInfo *info) {
    return fill_format_info(info, "IAX", "IBM Image Access eXecutive", "IAX", 0x44);
}

QimStatus iax_read_header(const char *, int, ImageHeader *, const char *) { return QIM_NOT_SUPPORTED; }
QimStatus iax_read_palette(int, ImageHeader *, PaletteEntry *) { return QIM_NOT_SUPPORTED; }
QimStatus iax_read_data(int, ImageHeader *, uint8_t *) { return QIM_NOT_SUPPORTED; }
QimStatus iax_write(const char *, int, const ImageHeader *, const PaletteEntry *, const uint8_t *,
                    const char *) { return QIM_NOT_SUPPORTED; }

const char *iax_error_text(QimStatus code) { return lookup_code_text(kIaxTexts, code); }

}  // namespace qim
