// Small helpers for tests: pictures in the library's layout, and reading and
// writing them through the public interface (with whatever file routines are
// installed).
#pragma once

#include "vlqim.h"

#include <cstdint>
#include <string>
#include <vector>

namespace testimg {

struct Image {
    ImageHeader ih{};
    PaletteEntry pal[256]{};
    std::vector<uint8_t> data;

    int width() const { return ih.width; }
    int height() const { return ih.height; }
    int depth() const { return ih.depth; }
    size_t stride() const;
    // y counts from the top row of the picture (the last row in the buffer).
    uint32_t pixel(int x, int y) const;           // index, or 0xRRGGBB at 24 bits
    void set_pixel(int x, int y, uint32_t value);
};

size_t stride_of(int width, int depth);
Image make_image(int width, int height, int depth);
// A picture whose pixels follow a simple pattern (distinct neighbours), with a
// palette of distinct colours.
Image pattern_image(int width, int height, int depth, uint32_t seed = 1);

// Reads header, palette and data; on failure returns the failing status.
QimStatus read_image(const std::string &fn, int ft, const char *opt, Image *out);
QimStatus write_image(const std::string &fn, int ft, const Image &img, const char *opt);

// Compares the pixels (not the padding) of two pictures; at depths up to 8
// compares the colours the indexes stand for.  Empty when equal, else a text
// naming the first difference.
std::string compare_pixels(const Image &a, const Image &b);

}  // namespace testimg
