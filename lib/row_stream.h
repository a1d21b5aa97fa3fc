// Converting a picture from one file into another a band of rows at a time,
// without holding the whole picture (qim_convert_rows).
//
// A band is `rows` rows of the picture in the library's pixel format (BGR at
// 24 bits, 1- and 4-bit pixels in the high bits first), each row padded to
// the library's stride, but in the order of the picture: the band's first
// row is its top row.  The readers give the picture's rows from the top, the
// writers take them from the top; a format that stores its rows bottom-up
// seeks to each band's place in the file.
#pragma once

#include "internal.h"

#include <memory>

namespace qim {

class RowReader {
public:
    virtual ~RowReader() = default;
    // Fills the next `rows` rows of the picture, from the top, into `band`
    // (rows of the library's stride), each as the format's read_data leaves
    // it in a zero-filled buffer, padding included.
    virtual QimStatus read_rows(uint8_t *band, size_t rows) = 0;
    // After the last row: whatever the format does at the end of its data.
    virtual QimStatus finish() { return QIM_OK; }
};

class RowWriter {
public:
    virtual ~RowWriter() = default;
    // Writes the next `rows` rows, from the top.  The writer may change the
    // band's bytes (to convert or reorder them in place).
    virtual QimStatus write_rows(uint8_t *band, size_t rows) = 0;
    // After the last row: completes the file.
    virtual QimStatus finish() { return QIM_OK; }
};

// The order of the three bytes of a 24-bit band's pixels: the library's own
// (blue, green, red) or a pixmap file's (red, green, blue).  A reader and a
// writer that can both work in the file's order spare two exchanges.
enum PixelOrder : uint8_t { kBlueFirst = 1, kRedFirst = 2 };

// One format's band-at-a-time handlers; null where the format has none.
struct StreamEntry {
    // Whether the reader can give the picture that read_header described
    // (ih) a band at a time.  Looks at ih alone: no file access.
    bool (*can_read)(const ImageHeader *ih);
    // Positions the file and prepares the reader, whose 24-bit rows come in
    // `order`; fails with the status that the format's read_data would give
    // for the same file.
    QimStatus (*open_reader)(int fd, ImageHeader *ih, PixelOrder order, std::unique_ptr<RowReader> *out);
    // Whether the writer can take rows of `depth` bits a band at a time.
    bool (*can_write)(int32_t depth);
    // Checks the options and the picture as the format's write does and
    // writes what comes before the rows, which come in `order` at 24 bits;
    // nothing is written when the checks fail.
    QimStatus (*open_writer)(const char *fn, int fd, const ImageHeader *ih, const PaletteEntry *pal,
                             const char *opt, PixelOrder order, std::unique_ptr<RowWriter> *out);
    // The PixelOrder bits of the orders the reader and the writer work in.
    uint8_t orders;
};

extern const StreamEntry kStreamTable[QIM_N_FORMATS];

// Allocates T with its arguments, or null when memory runs out.
template <typename T, typename... Args>
std::unique_ptr<T> make_nothrow(Args &&...args) {
    return std::unique_ptr<T>(new (std::nothrow) T(static_cast<Args &&>(args)...));
}

// Swaps the order of `rows` rows of `stride` bytes in place.
void reverse_rows(uint8_t *band, size_t stride, size_t rows);

}  // namespace qim
