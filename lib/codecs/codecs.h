// The handlers of every format, in the order of the format table.
#pragma once

#include "internal.h"
#include "row_stream.h"

namespace qim {

#define QIM_DECLARE_FORMAT(name) \
    QimStatus name##_query_info(FormatInfo *info); \
    QimStatus name##_read_header(const char *fn, int fd, ImageHeader *ih, const char *opt); \
    QimStatus name##_read_palette(int fd, ImageHeader *ih, PaletteEntry *pal); \
    QimStatus name##_read_data(int fd, ImageHeader *ih, uint8_t *data); \
    QimStatus name##_write(const char *fn, int fd, const ImageHeader *ih, const PaletteEntry *pal, \
                           const uint8_t *data, const char *opt); \
    const char *name##_error_text(QimStatus code);

QIM_DECLARE_FORMAT(bmp)
QIM_DECLARE_FORMAT(gif)
QIM_DECLARE_FORMAT(pcx)
QIM_DECLARE_FORMAT(tiff)
QIM_DECLARE_FORMAT(tga)
QIM_DECLARE_FORMAT(ilbm)
QIM_DECLARE_FORMAT(yuv12c)
QIM_DECLARE_FORMAT(pgm)
QIM_DECLARE_FORMAT(ppm)
QIM_DECLARE_FORMAT(kips)
QIM_DECLARE_FORMAT(iax)
QIM_DECLARE_FORMAT(xbm)
QIM_DECLARE_FORMAT(sprite)
QIM_DECLARE_FORMAT(pseg)
QIM_DECLARE_FORMAT(gemras)
QIM_DECLARE_FORMAT(portrait)
QIM_DECLARE_FORMAT(jpeg)
QIM_DECLARE_FORMAT(png)

#undef QIM_DECLARE_FORMAT

// Formats that hold several images: writing a sequence of frames, counting
// the images of a file.
QimStatus gif_write_begin(const char *fn, int fd, ImageHeader *ih, const PaletteEntry *pal, int loop,
                          const char *opt);
QimStatus gif_write_frame(int fd, ImageHeader *ih, const PaletteEntry *pal, const uint8_t *data, int delay);
QimStatus gif_write_end(int fd, ImageHeader *ih);
QimStatus gif_query_n_images(const char *fn, int fd, int *n);
QimStatus gif_read_begin(const char *fn, int fd, ImageHeader *ih, PaletteEntry *pal, QimSequenceInfo *seq,
                         const char *opt);
QimStatus gif_read_frame(int fd, ImageHeader *ih, uint8_t *data, QimFrameInfo *frame);
QimStatus gif_read_end(int fd, ImageHeader *ih);

// Formats that convert a band of rows at a time (row_stream.h).
#define QIM_DECLARE_ROW_STREAM(name) \
    bool name##_can_read_rows(const ImageHeader *ih); \
    QimStatus name##_open_row_reader(int fd, ImageHeader *ih, PixelOrder order, std::unique_ptr<RowReader> *out); \
    bool name##_can_write_rows(int32_t depth); \
    QimStatus name##_open_row_writer(const char *fn, int fd, const ImageHeader *ih, const PaletteEntry *pal, \
                                     const char *opt, PixelOrder order, std::unique_ptr<RowWriter> *out);

QIM_DECLARE_ROW_STREAM(bmp)
QIM_DECLARE_ROW_STREAM(pcx)
QIM_DECLARE_ROW_STREAM(tga)
QIM_DECLARE_ROW_STREAM(pgm)
QIM_DECLARE_ROW_STREAM(ppm)
QIM_DECLARE_ROW_STREAM(jpeg)
QIM_DECLARE_ROW_STREAM(png)
QIM_DECLARE_ROW_STREAM(tiff)

#undef QIM_DECLARE_ROW_STREAM

// GIF reads by rows (an image without interlace); its writer takes the whole picture.
bool gif_can_read_rows(const ImageHeader *ih);
QimStatus gif_open_row_reader(int fd, ImageHeader *ih, PixelOrder order, std::unique_ptr<RowReader> *out);

// The pixel orders their rows come and go in: a Bitmap holds the library's
// own; a pixmap line holds red first; libjpeg and libpng convert either way
// alike.
inline constexpr uint8_t bmp_row_orders = kBlueFirst;
inline constexpr uint8_t pgm_row_orders = kBlueFirst | kRedFirst;  // grey: no order
inline constexpr uint8_t ppm_row_orders = kBlueFirst | kRedFirst;
inline constexpr uint8_t pcx_row_orders = kBlueFirst | kRedFirst;  // planes go either way
inline constexpr uint8_t tga_row_orders = kBlueFirst;
inline constexpr uint8_t jpeg_row_orders = kBlueFirst | kRedFirst;
inline constexpr uint8_t tiff_row_orders = kBlueFirst | kRedFirst;
inline constexpr uint8_t gif_row_orders = kBlueFirst | kRedFirst;  // colour indices: no order
inline constexpr uint8_t png_row_orders = kBlueFirst | kRedFirst;  // libpng swaps, or not

}  // namespace qim
