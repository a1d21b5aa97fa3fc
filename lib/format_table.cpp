// The format table: one row of six handlers per format, in the fixed order;
// the handlers of the formats that hold several images; and those of the
// formats that convert a band of rows at a time.
#include "codecs/codecs.h"

namespace qim {

#define QIM_FORMAT_ROW(name) \
    { name##_query_info, name##_read_header, name##_read_palette, \
      name##_read_data, name##_write, name##_error_text }

const FormatEntry kFormatTable[QIM_N_FORMATS] = {
    QIM_FORMAT_ROW(bmp),  // 0
    QIM_FORMAT_ROW(gif),  // 1
    QIM_FORMAT_ROW(pcx),  // 2
    QIM_FORMAT_ROW(tiff),  // 3
    QIM_FORMAT_ROW(tga),  // 4
    QIM_FORMAT_ROW(ilbm),  // 5
    QIM_FORMAT_ROW(yuv12c),  // 6
    QIM_FORMAT_ROW(pgm),  // 7
    QIM_FORMAT_ROW(ppm),  // 8
    QIM_FORMAT_ROW(kips),  // 9
    QIM_FORMAT_ROW(iax),  // 10
    QIM_FORMAT_ROW(xbm),  // 11
    QIM_FORMAT_ROW(sprite),  // 12
    QIM_FORMAT_ROW(pseg),  // 13
    QIM_FORMAT_ROW(gemras),  // 14
    QIM_FORMAT_ROW(portrait),  // 15
    QIM_FORMAT_ROW(jpeg),  // 16
    QIM_FORMAT_ROW(png),  // 17
};

#undef QIM_FORMAT_ROW

const SequenceEntry kSequenceTable[QIM_N_FORMATS] = {
    {},  // 0 Bitmap
    {gif_write_begin, gif_write_frame, gif_write_end, gif_query_n_images, gif_read_begin, gif_read_frame,
     gif_read_end},  // 1 GIF
    {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {},  // 2 to 17
};

#define QIM_STREAM_ROW(name) \
    { name##_can_read_rows, name##_open_row_reader, name##_can_write_rows, name##_open_row_writer, \
      name##_row_orders }

const StreamEntry kStreamTable[QIM_N_FORMATS] = {
    QIM_STREAM_ROW(bmp),  // 0
    {gif_can_read_rows, gif_open_row_reader, nullptr, nullptr, gif_row_orders},  // 1: reads only
    QIM_STREAM_ROW(pcx),  // 2
    QIM_STREAM_ROW(tiff),  // 3
    QIM_STREAM_ROW(tga),  // 4
    {}, {},  // 5 to 6
    QIM_STREAM_ROW(pgm),  // 7
    QIM_STREAM_ROW(ppm),  // 8
    {}, {}, {}, {}, {}, {}, {},  // 9 to 15
    QIM_STREAM_ROW(jpeg),  // 16
    QIM_STREAM_ROW(png),  // 17
};

#undef QIM_STREAM_ROW

}  // namespace qim
