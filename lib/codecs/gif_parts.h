// The parts of the GIF codec that its one-image handlers (gif.cpp) share with
// its sequence writer and image counter (gif_sequence.cpp) and its frame
// reader (gif_frames.cpp): the status codes, the block introducers, the
// image decoder, the writer's options and the pieces of a file the writers
// put out.
#pragma once

#include "internal.h"

namespace qim::gif {

constexpr QimStatus kBadBpp = 1100;
constexpr QimStatus kNoSuchImage = 1101;
constexpr QimStatus kBadCodeSize = 1102;
constexpr int kMinCodeSize = 1, kMaxCodeSize = 11;  // LZW minimum code sizes read
constexpr QimStatus kCorrupt = 1103;
constexpr QimStatus kBadHeader = 1104;

constexpr uint8_t kExtension = 0x21;
constexpr uint8_t kImageDescriptor = 0x2C;
constexpr uint8_t kTrailer = 0x3B;

// Skips data sub-blocks up to and including the length byte 0 that ends
// them; QIM_READ_FAILED when the file ends first.
QimStatus skip_sub_blocks(ByteReader &in);

// How one image's LZW data is to be decoded.
struct ImageData {
    int table_bits;       // bits of its colour table, 1..8: each pixel is masked to them
    bool interlaced;
    bool errok;           // data that end early or are corrupt still give QIM_OK
    bool to_terminator;   // the first empty sub-block ends the data (else it is read past)
};

// Decodes an image's data, from its minimum code size byte on, into `data`
// (ih's size and depth, the library's layout; pixels the data do not reach
// are 0).  *terminated tells whether the empty sub-block that ends the data
// was consumed; if not, `in` stands after a whole sub-block (or at the end
// of the file) and the rest of the sub-blocks may be skipped from there.
// *rows_read, when given, counts the whole rows the data gave.
QimStatus decode_image_data(ByteReader &in, const ImageData &image, const ImageHeader *ih, uint8_t *data,
                            bool *terminated, int *rows_read = nullptr);

// Where decoded rows go when they are not kept: fn(ctx, y, row) for row y
// (counted from the top) as it is finished, row holding its 8-bit pixels.
struct RowHandler {
    void (*fn)(void *ctx, int y, const uint8_t *row) = nullptr;
    void *ctx = nullptr;
};

// Decodes an image's data as decode_image_data does, into 8-bit rows of
// `width` pixels handed one by one to `rows` (in the order the data give
// them), so that only one row is held whatever the image's size.  Rows the
// data do not reach are not handed over.
QimStatus decode_image_rows(ByteReader &in, const ImageData &image, int width, int height, RowHandler rows,
                            bool *terminated);

struct WriteOptions {
    int xscreen, yscreen, background, xpos, ypos;
    bool interlace;
    bool transparent;
    bool transparent_edge;  // each image's colour is the first pixel of its buffer
    int transcol;
    unsigned threads;  // threads=N: the most the image data may be encoded on
    int delay;         // delay=N of a one-image file; -1 when not given
};

// The write options of `opt` for pictures of ih's size.
WriteOptions parse_write_options(const char *opt, const ImageHeader *ih);
// The transparent colour index for one image of `depth` bits.
uint8_t transparent_colour(const WriteOptions &o, const uint8_t *data, int depth);

void put16(WriteBuffer &out, int v);
// The logical screen descriptor and the global colour table of 2^depth entries.
void put_screen(WriteBuffer &out, const WriteOptions &o, int depth, const PaletteEntry *pal);
// The image descriptor, followed by a local colour table of 2^depth entries
// when `local_table` is given.
void put_image_descriptor(WriteBuffer &out, const WriteOptions &o, const ImageHeader *ih,
                          const PaletteEntry *local_table);
// The image's LZW data: minimum code size, data sub-blocks and the length 0
// that ends them.  QIM_OUT_OF_MEMORY, with nothing written, when the
// encoder's tables cannot be had.  ih must have passed check_image_size.
QimStatus put_image_data(WriteBuffer &out, const ImageHeader *ih, const uint8_t *data, bool interlace,
                         unsigned threads);

}  // namespace qim::gif
