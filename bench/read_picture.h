// The program's benchmarks start from a 24-bit picture file read whole into
// one of the program's bitmaps.
#pragma once

#include "platform/bitmap.h"

#include <vlqim.h>

#include <memory>

// The picture in `fn` as a 24-bit bitmap; null when it cannot be read or is
// not a 24-bit picture.
inline std::unique_ptr<platform::Bitmap> read24BitPicture(const char *fn) {
    int ft = 0;
    if (qim_guess_filetype(fn, &ft) != QIM_OK) return nullptr;
    const int fd = qim_io_open(fn, QIM_MODE_READ);
    if (fd < 0) return nullptr;
    ImageHeader ih{};
    static PaletteEntry palette[256];
    std::unique_ptr<platform::Bitmap> b;
    if (qim_read_header(fn, fd, ft, &ih, "") == QIM_OK && ih.depth == 24 &&
        qim_read_palette(fd, ft, &ih, palette) == QIM_OK) {
        b = platform::Bitmap::create(ih.width, ih.height, 24);
        if (b && qim_read_data(fd, ft, &ih, b->bits()) != QIM_OK) b.reset();
    }
    qim_io_close(fd);
    return b;
}
