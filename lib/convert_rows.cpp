// qim_convert_rows: one file into another a band of rows at a time, through
// the formats' row readers and writers (row_stream.h).  The band is the only
// pixel memory: 128 KB however large the picture.
#include "row_stream.h"

#include <algorithm>

using namespace qim;

namespace {

// Bytes of one band, at most (and one row at least): small enough to stay in
// the processor's cache between the reader's and the writer's passes, the
// kernel's copies in and out of the page cache included (4096 x 4096 x 24
// pixmap to pixmap here: 43 ms a band of 128 KB, 62 ms of 256 KB, 53 ms of
// 16 KB).
constexpr size_t kBandBytes = size_t(128) << 10;

void set_side(int *side, int value) {
    if (side) *side = value;
}

bool valid_format(int ft) { return ft >= 0 && ft < QIM_N_FORMATS; }

// Whether the reader can give ih's picture in bands and the writer take
// them at out_depth (the reader's depth, or 24 for its colours).
bool pair_converts(int in_ft, const ImageHeader *ih, int out_ft, int32_t out_depth) {
    const StreamEntry &in = kStreamTable[in_ft], &out = kStreamTable[out_ft];
    if (check_image_size(ih, nullptr) != QIM_OK || !in.can_read || !out.can_write || !in.can_read(ih)) return false;
    if (out_depth != ih->depth) {
        ImageHeader widened = *ih;
        widened.depth = out_depth;
        if (check_image_size(&widened, nullptr) != QIM_OK) return false;
    }
    return out.can_write(out_depth);
}

}  // namespace

namespace qim {

void reverse_rows(uint8_t *band, size_t stride, size_t rows) {
    // Through a small buffer with whole copies: a swap byte by byte costs
    // several times as much.
    uint8_t spare[4096];
    for (size_t i = 0; i < rows / 2; ++i) {
        uint8_t *a = band + i * stride;
        uint8_t *b = band + (rows - 1 - i) * stride;
        for (size_t at = 0; at < stride; at += sizeof spare) {
            const size_t n = std::min(sizeof spare, stride - at);
            std::memcpy(spare, a + at, n);
            std::memcpy(a + at, b + at, n);
            std::memcpy(b + at, spare, n);
        }
    }
}

}  // namespace qim

namespace {

// The colour of every palette entry as four bytes in the writer's order
// (the fourth 0), so that a pixel is widened with one store.
void colour_words(const PaletteEntry *pal, int depth, bool red_first, uint32_t words[256]) {
    const int entries = 1 << depth;
    for (int i = 0; i < 256; ++i) {
        const PaletteEntry e = i < entries ? pal[i] : PaletteEntry{0, 0, 0};
        const uint8_t b[4] = {red_first ? e.r : e.b, e.g, red_first ? e.b : e.r, 0};
        std::memcpy(&words[i], b, 4);
    }
}

// One row of palette indices (1, 4 or 8 bits, high bits first) into a
// row of colours.  Each colour is stored as its four bytes, which the next
// pixel's overlap; the last pixel as three, so nothing past the row's
// pixels is touched.
void widen_row(const uint8_t *in, int depth, size_t width, const uint32_t words[256], uint8_t *out) {
    size_t x = 0;
    if (depth == 8)
        for (; x + 1 < width; ++x) std::memcpy(out + 3 * x, &words[in[x]], 4);
    for (; x < width; ++x) {
        const unsigned index = depth == 8   ? in[x]
                               : depth == 4 ? (in[x / 2] >> (x % 2 ? 0 : 4)) & 15
                                            : (in[x / 8] >> (7 - x % 8)) & 1;
        std::memcpy(out + 3 * x, &words[index], 3);
    }
}

// Both calls: `widen` writes a palette picture's colours at 24 bits.
QimStatus convert_in_bands(int in_fd, int in_ft, ImageHeader *ih, const PaletteEntry *pal, const char *out_fn,
                           int out_fd, int out_ft, const char *opt, int *side, bool widen) {
    set_side(side, QIM_SIDE_NONE);
    missing_rows_clear();
    if (!ih || !out_fn || !opt || !valid_format(in_ft) || !valid_format(out_ft)) return QIM_BAD_ARGUMENT;
    if (!pal && ih->depth != 24) return QIM_BAD_ARGUMENT;
    widen = widen && ih->depth != 24;
    ImageHeader out_ih = *ih;
    if (widen) out_ih.depth = 24;
    if (!pair_converts(in_ft, ih, out_ft, out_ih.depth)) return QIM_NOT_SUPPORTED;
    const StreamEntry &in = kStreamTable[in_ft], &out = kStreamTable[out_ft];
    ImageSize size, out_size;
    check_image_size(ih, &size);
    check_image_size(&out_ih, &out_size);

    const size_t height = size_t(ih->height);
    const size_t band_rows = std::min(height, std::max<size_t>(1, kBandBytes / out_size.stride));
    auto band = alloc_array(band_rows * size.stride);
    // A widened band's colours go into a band of their own.
    auto colours = alloc_array(widen ? band_rows * out_size.stride : 0);
    if (!band || !colours) return QIM_OUT_OF_MEMORY;

    // Both sides in one order where they can (the file's, red first, when
    // both can: a pixmap's lines then go through untouched); else each in
    // its own, and the band's pixels are exchanged between them.
    const uint8_t common = in.orders & out.orders;
    const auto first_of = [](uint8_t orders) { return orders & kRedFirst ? kRedFirst : kBlueFirst; };
    const PixelOrder read_order = first_of(common ? common : in.orders);
    const PixelOrder write_order = widen ? first_of(out.orders) : common ? read_order : first_of(out.orders);
    const bool exchange = ih->depth == 24 && read_order != write_order;
    uint32_t words[256];
    if (widen) colour_words(pal, ih->depth, write_order == kRedFirst, words);

    ProgressCall progress(ih, ProgressCall::kRead);
    // The writer's options are checked first, so that a bad option is
    // reported before any of the picture is decoded.
    std::unique_ptr<RowWriter> writer;
    if (const QimStatus rc = out.open_writer(out_fn, out_fd, &out_ih, pal, opt, write_order, &writer)) {
        set_side(side, QIM_SIDE_WRITE);
        return progress.finish(rc);
    }
    std::unique_ptr<RowReader> reader;
    if (const QimStatus rc = in.open_reader(in_fd, ih, read_order, &reader)) {
        set_side(side, QIM_SIDE_READ);
        return progress.finish(rc);
    }
    for (size_t y = 0; y < height;) {
        const size_t rows = std::min(band_rows, height - y);
        if (const QimStatus rc = reader->read_rows(band.get(), rows)) {
            set_side(side, QIM_SIDE_READ);
            finish_missing_rows(rc, ih, nullptr);
            return progress.finish(rc);
        }
        if (exchange)
            for (size_t i = 0; i < rows; ++i) {
                uint8_t *row = band.get() + i * size.stride;
                swap_red_blue(row, row, size_t(ih->width));
            }
        uint8_t *written = band.get();
        if (widen) {
            // Each row's padding stays zero, as the band was allocated.
            for (size_t i = 0; i < rows; ++i)
                widen_row(band.get() + i * size.stride, ih->depth, size_t(ih->width), words,
                          colours.get() + i * out_size.stride);
            written = colours.get();
        }
        if (const QimStatus rc = writer->write_rows(written, rows)) {
            set_side(side, QIM_SIDE_WRITE);
            return progress.finish(rc);
        }
        y += rows;
        progress_rows(int64_t(y));
    }
    if (const QimStatus rc = reader->finish()) {
        set_side(side, QIM_SIDE_READ);
        return progress.finish(rc);
    }
    if (const QimStatus rc = writer->finish()) {
        set_side(side, QIM_SIDE_WRITE);
        return progress.finish(rc);
    }
    return progress.finish(QIM_OK);
}

QimStatus can_convert_in_bands(int in_ft, const ImageHeader *ih, int out_ft, bool widen) {
    if (!ih || !valid_format(in_ft) || !valid_format(out_ft)) return QIM_BAD_ARGUMENT;
    return pair_converts(in_ft, ih, out_ft, widen ? 24 : ih->depth) ? QIM_OK : QIM_NOT_SUPPORTED;
}

}  // namespace

extern "C" {

QimStatus qim_can_convert_rows(int in_ft, const ImageHeader *ih, int out_ft) {
    return can_convert_in_bands(in_ft, ih, out_ft, false);
}

QimStatus qim_convert_rows(int in_fd, int in_ft, ImageHeader *ih, const PaletteEntry *pal, const char *out_fn,
                           int out_fd, int out_ft, const char *opt, int *side) {
    return convert_in_bands(in_fd, in_ft, ih, pal, out_fn, out_fd, out_ft, opt, side, false);
}

QimStatus qim_can_convert_rows_widened(int in_ft, const ImageHeader *ih, int out_ft) {
    return can_convert_in_bands(in_ft, ih, out_ft, true);
}

QimStatus qim_convert_rows_widened(int in_fd, int in_ft, ImageHeader *ih, const PaletteEntry *pal,
                                   const char *out_fn, int out_fd, int out_ft, const char *opt, int *side) {
    return convert_in_bands(in_fd, in_ft, ih, pal, out_fn, out_fd, out_ft, opt, side, true);
}

QimStatus Qim_can_convert_rows(int in_ft, const ImageHeader *ih, int out_ft) {
    return qim_can_convert_rows(in_ft, ih, out_ft);
}

QimStatus Qim_convert_rows(int in_fd, int in_ft, ImageHeader *ih, const PaletteEntry *pal, const char *out_fn,
                           int out_fd, int out_ft, const char *opt, int *side) {
    return qim_convert_rows(in_fd, in_ft, ih, pal, out_fn, out_fd, out_ft, opt, side);
}

QimStatus Qim_can_convert_rows_widened(int in_ft, const ImageHeader *ih, int out_ft) {
    return qim_can_convert_rows_widened(in_ft, ih, out_ft);
}

QimStatus Qim_convert_rows_widened(int in_fd, int in_ft, ImageHeader *ih, const PaletteEntry *pal,
                                   const char *out_fn, int out_fd, int out_ft, const char *opt, int *side) {
    return qim_convert_rows_widened(in_fd, in_ft, ih, pal, out_fn, out_fd, out_ft, opt, side);
}

}  // extern "C"
