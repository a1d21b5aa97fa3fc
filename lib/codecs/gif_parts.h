// The parts of the GIF codec that its one-image handlers (gif.cpp) share with
// its sequence writer and image counter (gif_sequence.cpp): the status codes,
// the block introducers, the writer's options and the pieces of a file the
// writers put out.
#pragma once

#include "internal.h"

namespace qim::gif {

constexpr QimStatus kBadBpp = 1100;
constexpr QimStatus kNoSuchImage = 1101;
constexpr QimStatus kBadCodeSize = 1102;
constexpr QimStatus kCorrupt = 1103;
constexpr QimStatus kBadHeader = 1104;

constexpr uint8_t kExtension = 0x21;
constexpr uint8_t kImageDescriptor = 0x2C;
constexpr uint8_t kTrailer = 0x3B;

struct WriteOptions {
    int xscreen, yscreen, background, xpos, ypos;
    bool interlace;
    bool transparent;
    bool transparent_edge;  // each image's colour is the first pixel of its buffer
    int transcol;
    unsigned threads;  // threads=N: the most the image data may be encoded on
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
