#include "reduce_colours.h"

#include "commands.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace cli {

namespace {

bool parse_mask(const std::string &text, uint8_t *mask) {
    if (text.empty()) return false;
    char *end = nullptr;
    const unsigned long v = std::strtoul(text.c_str(), &end, 0);
    if (*end || v > 255) return false;
    *mask = uint8_t(v);
    return true;
}

PixelBuffer allocate(size_t bytes, const std::string &what) { return allocate_pixels_reported(bytes, what); }

}  // namespace

bool parse_target(const std::string &text, Reduction *r) {
    if (text == "vga") return r->target = Reduction::kVga, true;
    if (text == "7r8g4b") return r->target = Reduction::k7r8g4b, true;
    if (text.rfind("24:", 0) != 0) return false;
    const std::string masks = text.substr(3);
    const size_t a = masks.find(','), b = a == std::string::npos ? a : masks.find(',', a + 1);
    if (b == std::string::npos) return false;
    r->target = Reduction::kMasked;
    return parse_mask(masks.substr(0, a), &r->red_mask) && parse_mask(masks.substr(a + 1, b - a - 1), &r->green_mask) &&
           parse_mask(masks.substr(b + 1), &r->blue_mask);
}

bool parse_method(const std::string &text, Reduction *r) {
    if (text == "errdiff") return r->halftone = false, true;
    if (text == "halftone") return r->halftone = true, true;
    return false;
}

void widen_row(const Picture &pic, int y, uint8_t *out, bool red_first) {
    const int w = pic.ih.width, depth = pic.ih.depth;
    const uint8_t *in = pic.data.get() + size_t(y) * stride_of(w, depth);
    // Each colour as 4 bytes, stored whole and overlapped by the next pixel's:
    // one store a pixel.  The last pixel is stored as 3 bytes.
    uint32_t colour[256];
    for (int i = 0; i < 256; ++i) {
        const PaletteEntry &e = pic.pal[i];
        const uint8_t b[4] = {red_first ? e.r : e.b, e.g, red_first ? e.b : e.r, 0};
        std::memcpy(&colour[i], b, 4);
    }
    auto index = [&](int x) {
        return depth == 8 ? in[x] : depth == 4 ? (in[x / 2] >> (x % 2 ? 0 : 4)) & 15 : (in[x / 8] >> (7 - x % 8)) & 1;
    };
    int x = 0;
    if (depth == 8)
        for (; x + 1 < w; ++x) std::memcpy(out + 3 * x, &colour[in[x]], 4);
    for (; x < w; ++x) std::memcpy(out + 3 * x, &colour[index(x)], 3);
}

bool widen_to_24(Picture *pic, const std::string &what) {
    if (pic->ih.depth == 24) return true;
    const int w = pic->ih.width, h = pic->ih.height;
    const size_t out_stride = stride_of(w, 24);
    const size_t bytes = out_stride * size_t(h);
    auto out = allocate(bytes, what);
    if (!out) return false;
    for (int y = 0; y < h; ++y) widen_row(*pic, y, out.get() + size_t(y) * out_stride, false);
    pic->data = std::move(out);
    pic->bytes = bytes;
    pic->ih.depth = 24;
    return true;
}

namespace {

// Rows of a band of the indexed halftones: a multiple of both block heights
// (2 and 3), so that bands cut no block and the pixels are those of one call
// over the whole picture.
constexpr int kHalftoneBandRows = 384;

// Halftones to an indexed palette into the picture's own buffer.  Their
// output rows would fall on source rows not yet read, so each band goes
// through a small buffer first; its place in the output lies below the
// next band's source rows (the output stride is smaller).
template <typename Halftone>
bool halftone_in_place(Picture *pic, int depth, Halftone halftone, const std::string &what) {
    const ImageHeader &ih = pic->ih;
    const size_t ss = stride_of(ih.width, 24), ds = stride_of(ih.width, depth);
    const int band_rows = ih.height < kHalftoneBandRows ? ih.height : kHalftoneBandRows;
    auto band = allocate(ds * size_t(band_rows), what);
    if (!band) return false;
    uint8_t *bits = pic->data.get();
    for (int y = 0; y < ih.height; y += band_rows) {
        ImageHeader part = ih;
        part.height = ih.height - y < band_rows ? ih.height - y : band_rows;
        halftone(&part, bits + size_t(y) * ss, band.get());
        std::memcpy(bits + size_t(y) * ds, band.get(), ds * size_t(part.height));
    }
    return true;
}

// The reductions leave the padding at the end of each output row alone; in
// the picture's own buffer it still holds source bytes, which files must
// not carry.
void clear_row_padding(Picture *pic, int depth) {
    const size_t stride = stride_of(pic->ih.width, depth);
    const size_t used = (size_t(pic->ih.width) * size_t(depth) + 7) / 8;
    for (int y = 0; y < pic->ih.height; ++y) std::memset(pic->data.get() + size_t(y) * stride + used, 0, stride - used);
}

}  // namespace

bool reduce_picture(Picture *pic, const Reduction &r, const std::string &what) {
    if (!widen_to_24(pic, what)) return false;
    const int depth = r.target == Reduction::kVga ? 4 : r.target == Reduction::k7r8g4b ? 8 : 24;
    // Every reduction writes into the picture's own buffer: error diffusion
    // and the masked halftone may, the indexed halftones go band by band.
    const ImageHeader &ih = pic->ih;
    uint8_t *bits = pic->data.get();
    auto diffused = [&](int done) {
        if (!done) report(what, "out of memory for the colour reduction's work rows");
        return done != 0;
    };
    bool ok = true;
    switch (r.target) {
    case Reduction::kVga:
        if (r.halftone) ok = halftone_in_place(pic, depth, qim_ht_VGA_3x3, what), qim_ht_pal_VGA(pic->pal);
        else ok = diffused(qim_errdiff_VGA(&ih, bits, bits)), qim_errdiff_pal_VGA(pic->pal);
        break;
    case Reduction::k7r8g4b:
        if (r.halftone) ok = halftone_in_place(pic, depth, qim_ht_7R8G4B_2x2, what), qim_ht_pal_7R8G4B(pic->pal);
        else ok = diffused(qim_errdiff_7R8G4B(&ih, bits, bits)), qim_errdiff_pal_7R8G4B(pic->pal);
        break;
    case Reduction::kMasked:
        if (r.halftone) qim_ht_24_2x2(&ih, bits, bits, r.red_mask, r.green_mask, r.blue_mask);
        else ok = diffused(qim_errdiff_24(&ih, bits, bits, r.red_mask, r.green_mask, r.blue_mask));
        break;
    }
    if (!ok) return false;
    clear_row_padding(pic, depth);
    pic->bytes = stride_of(ih.width, depth) * size_t(ih.height);
    pic->ih.depth = depth;
    return true;
}

}  // namespace cli
