// Portrait: a headerless 512 x 512 true-colour frame dump, three planes (red,
// green, blue) of 512 lines from the top, each line stored right to left.
// A file is known by its length alone.
#include "codecs.h"

namespace qim {

namespace {

constexpr QimStatus kBadLength = 1800;
constexpr QimStatus kBadDimensions = 1801;

const CodeText kPortraitTexts[] = {
    {kBadLength, "file is not correct size"},
    {kBadDimensions, "portrait files can only hold 512x512 images"},
};

constexpr int32_t kSide = 512;
constexpr long kFileLength = 3L * kSide * kSide;  // 0xC0000

// Byte of a pixel's component in the library's blue, green, red order.
constexpr int kComponent[3] = {2, 1, 0};  // red plane, green plane, blue plane

}  // namespace

QimStatus portrait_query_info(FormatInfo *info) {
    return fill_format_info(info, "Portrait", "Portrait", "CVP", 0x88);
}

QimStatus portrait_read_header(const char *, int fd, ImageHeader *ih, const char *) {
    const long length = io_file_length(fd);
    if (length < 0) return QIM_READ_FAILED;
    if (length != kFileLength) return kBadLength;
    ih->width = kSide;
    ih->height = kSide;
    ih->depth = 24;
    return QIM_OK;
}

QimStatus portrait_read_palette(int, ImageHeader *, PaletteEntry *) { return QIM_OK; }

QimStatus portrait_read_data(int fd, ImageHeader *ih, uint8_t *data) {
    ImageSize is;
    if (check_image_size(ih, &is) != QIM_OK || ih->width != kSide || ih->height != kSide || ih->depth != 24)
        return QIM_BAD_SIZE;
    if (!io_seek_to(fd, 0)) return QIM_READ_FAILED;
    auto line = alloc_array(kSide);
    if (!line) return QIM_OUT_OF_MEMORY;
    for (int plane = 0; plane < 3; ++plane) {
        for (int32_t y = 0; y < kSide; ++y) {
            progress_rows((plane * kSide + y) / 3);  // three planes of the picture's rows
            if (!io_read_exact(fd, line.get(), kSide)) return QIM_READ_FAILED;
            uint8_t *dst = data + size_t(kSide - 1 - y) * is.stride + kComponent[plane];
            const uint8_t *src = line.get();
            for (int32_t j = 0; j < kSide; ++j) dst[3 * j] = src[kSide - 1 - j];
        }
    }
    return QIM_OK;
}

QimStatus portrait_write(const char *, int fd, const ImageHeader *ih, const PaletteEntry *,
                         const uint8_t *data, const char *) {
    ImageSize is;
    if (check_image_size(ih, &is) != QIM_OK) return QIM_BAD_SIZE;
    if (ih->depth != 24) return QIM_NOT_SUPPORTED;
    if (ih->width != kSide || ih->height != kSide) return kBadDimensions;
    if (!data) return QIM_BAD_ARGUMENT;
    auto line = alloc_array(kSide);
    if (!line) return QIM_OUT_OF_MEMORY;
    for (int plane = 0; plane < 3; ++plane) {
        for (int32_t y = 0; y < kSide; ++y) {
            progress_rows((plane * kSide + y) / 3);  // three planes of the picture's rows
            const uint8_t *src = data + size_t(kSide - 1 - y) * is.stride + kComponent[plane];
            uint8_t *dst = line.get();
            for (int32_t j = 0; j < kSide; ++j) dst[kSide - 1 - j] = src[3 * j];
            if (!io_write_exact(fd, dst, kSide)) return QIM_WRITE_FAILED;
        }
    }
    return QIM_OK;
}

const char *portrait_error_text(QimStatus code) { return lookup_code_text(kPortraitTexts, code); }

}  // namespace qim
