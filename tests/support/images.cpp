/*
 * Builds, reads, writes and compares pictures held in memory for tests. Pixels are packed into one
 * buffer whose rows run bottom to top; pixel and set_pixel hide the packing and the flip behind
 * coordinates counted from the top left. Row length comes from stride_of throughout, so allocation
 * and pixel access agree. File transfer opens and closes its descriptor within a single call.
 */
#include "images.h"

#include <cstdio>

namespace testimg {

// Rounds a row up to whole 32-bit words: 3 pixels at 24 bits are 72 bits, so (72 + 31) / 32 = 3
// words, 12 bytes. The 64-bit product keeps a large width from overflowing int.
size_t stride_of(int width, int depth) { return size_t(((int64_t(width) * depth + 31) / 32) * 4); }

size_t Image::stride() const { return stride_of(ih.width, ih.depth); }

uint32_t Image::pixel(int x, int y) const {
    // Neither coordinate is checked, so callers must keep both inside the picture.
    const uint8_t *row = data.data() + size_t(ih.height - 1 - y) * stride();
    switch (ih.depth) {
    // The leftmost pixel sits in the highest bit: x = 10 reads byte 1 shifted right by 5.
    case 1: return (row[x / 8] >> (7 - x % 8)) & 1;
    case 4: return (row[x / 2] >> (x % 2 ? 0 : 4)) & 15;
    case 8: return row[x];
    // Bytes are stored blue, green, red.
    default: return uint32_t(row[3 * x + 2]) << 16 | uint32_t(row[3 * x + 1]) << 8 | row[3 * x];
    }
}

void Image::set_pixel(int x, int y, uint32_t v) {
    uint8_t *row = data.data() + size_t(ih.height - 1 - y) * stride();
    switch (ih.depth) {
    case 1: {
        const uint8_t bit = uint8_t(0x80 >> (x % 8));
        row[x / 8] = (v & 1) ? (row[x / 8] | bit) : (row[x / 8] & ~bit);
        break;
    }
    case 4:
        // Two pixels share a byte, so the neighbour's half is masked and kept; odd x is the low
        // half.
        if (x % 2) row[x / 2] = uint8_t((row[x / 2] & 0xF0) | (v & 15));
        else row[x / 2] = uint8_t((row[x / 2] & 0x0F) | (v & 15) << 4);
        break;
    case 8: row[x] = uint8_t(v); break;
    default:
        row[3 * x] = uint8_t(v);
        row[3 * x + 1] = uint8_t(v >> 8);
        row[3 * x + 2] = uint8_t(v >> 16);
    }
}

Image make_image(int width, int height, int depth) {
    Image img;
    img.ih.width = width;
    img.ih.height = height;
    img.ih.depth = depth;
    img.data.assign(stride_of(width, depth) * size_t(height), 0);
    return img;
}

Image pattern_image(int width, int height, int depth, uint32_t seed) {
    Image img = make_image(width, height, depth);
    const uint32_t levels = depth == 24 ? 0x1000000u : 1u << depth;
    uint32_t s = seed * 2654435761u + 12345u;
    for (int i = 0; i < 256; ++i) {
        s = s * 1103515245u + 12345u;
        img.pal[i] = {uint8_t(s >> 24), uint8_t(s >> 16), uint8_t(s >> 8)};
    }
    if (depth == 1) img.pal[0] = {0, 0, 0}, img.pal[1] = {255, 255, 255};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            s = s * 1103515245u + 12345u;
            // Low bits of this generator repeat after short cycles, so the lowest eight are
            // dropped; the 24 left still cover every 24-bit value.
            img.set_pixel(x, y, (s >> 8) % levels);
        }
    return img;
}

QimStatus read_image(const std::string &fn, int ft, const char *opt, Image *out) {
    *out = Image{};
    const int fd = qim_io_open(fn.c_str(), QIM_MODE_READ);
    if (fd < 0) return QIM_NOT_FOUND;
    QimStatus rc = qim_read_header(fn.c_str(), fd, ft, &out->ih, opt);
    if (rc == QIM_OK) rc = qim_read_palette(fd, ft, &out->ih, out->pal);
    if (rc == QIM_OK) {
        // Needs the header already read, since the size comes from it, and must precede
        // qim_read_data, which receives a bare pointer without a length.
        out->data.assign(out->stride() * size_t(out->ih.height), 0);
        rc = qim_read_data(fd, ft, &out->ih, out->data.data());
    }
    // Reached after a failed step too, so the descriptor is released either way.
    qim_io_close(fd);
    return rc;
}

QimStatus write_image(const std::string &fn, int ft, const Image &img, const char *opt) {
    const int fd = qim_io_create(fn.c_str(), QIM_MODE_WRITE);
    if (fd < 0) return QIM_WRITE_FAILED;
    const QimStatus rc = qim_write(fn.c_str(), fd, ft, &img.ih, img.pal, img.data.data(), opt);
    qim_io_close(fd);
    return rc;
}

std::string compare_pixels(const Image &a, const Image &b) {
    char msg[160];
    // Sizes must match first, because the loop applies a's bounds to both pictures.
    if (a.width() != b.width() || a.height() != b.height()) {
        std::snprintf(msg, sizeof msg, "size %dx%d vs %dx%d", a.width(), a.height(), b.width(), b.height());
        return msg;
    }
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            auto colour = [](const Image &im, int px, int py) {
                const uint32_t v = im.pixel(px, py);
                if (im.depth() == 24) return v;
                // Resolving the index lets pictures of different depths match: an index whose
                // entry is (255, 0, 0) equals a 24-bit pixel 0xFF0000.
                const PaletteEntry &e = im.pal[v];
                return uint32_t(e.r) << 16 | uint32_t(e.g) << 8 | e.b;
            };
            const uint32_t ca = colour(a, x, y), cb = colour(b, x, y);
            if (ca != cb) {
                std::snprintf(msg, sizeof msg, "pixel (%d,%d) from top: %06X vs %06X", x, y, ca, cb);
                return msg;
            }
        }
    return {};
}

}  // namespace testimg
