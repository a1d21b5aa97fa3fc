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

PixelBuffer allocate(size_t bytes, const std::string &what) {
    PixelBuffer p = allocate_pixels(bytes);
    if (!p) report(what, "out of memory requesting " + std::to_string(bytes) + " bytes");
    return p;
}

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

bool widen_to_24(Picture *pic, const std::string &what) {
    if (pic->ih.depth == 24) return true;
    const int w = pic->ih.width, h = pic->ih.height, depth = pic->ih.depth;
    const size_t in_stride = stride_of(w, depth), out_stride = stride_of(w, 24);
    const size_t bytes = out_stride * size_t(h);
    auto out = allocate(bytes, what);
    if (!out) return false;
    for (int y = 0; y < h; ++y) {
        const uint8_t *in = pic->data.get() + size_t(y) * in_stride;
        uint8_t *row = out.get() + size_t(y) * out_stride;
        for (int x = 0; x < w; ++x) {
            const int index = depth == 8 ? in[x] : depth == 4 ? (in[x / 2] >> (x % 2 ? 0 : 4)) & 15
                                                              : (in[x / 8] >> (7 - x % 8)) & 1;
            const PaletteEntry &e = pic->pal[index];
            row[3 * x] = e.b, row[3 * x + 1] = e.g, row[3 * x + 2] = e.r;
        }
    }
    pic->data = std::move(out);
    pic->bytes = bytes;
    pic->ih.depth = 24;
    return true;
}

bool reduce_picture(Picture *pic, const Reduction &r, const std::string &what) {
    if (!widen_to_24(pic, what)) return false;
    const int depth = r.target == Reduction::kVga ? 4 : r.target == Reduction::k7r8g4b ? 8 : 24;
    const size_t bytes = stride_of(pic->ih.width, depth) * size_t(pic->ih.height);
    // Halftoning to an indexed palette needs a separate destination.
    auto out = allocate(bytes, what);
    if (!out) return false;
    const ImageHeader &ih = pic->ih;
    const uint8_t *src = pic->data.get();
    int done = 1;
    switch (r.target) {
    case Reduction::kVga:
        if (r.halftone) qim_ht_VGA_3x3(&ih, src, out.get()), qim_ht_pal_VGA(pic->pal);
        else done = qim_errdiff_VGA(&ih, src, out.get()), qim_errdiff_pal_VGA(pic->pal);
        break;
    case Reduction::k7r8g4b:
        if (r.halftone) qim_ht_7R8G4B_2x2(&ih, src, out.get()), qim_ht_pal_7R8G4B(pic->pal);
        else done = qim_errdiff_7R8G4B(&ih, src, out.get()), qim_errdiff_pal_7R8G4B(pic->pal);
        break;
    case Reduction::kMasked:
        if (r.halftone) qim_ht_24_2x2(&ih, src, out.get(), r.red_mask, r.green_mask, r.blue_mask);
        else done = qim_errdiff_24(&ih, src, out.get(), r.red_mask, r.green_mask, r.blue_mask);
        break;
    }
    if (!done) {
        report(what, "out of memory for the colour reduction's work rows");
        return false;
    }
    pic->data = std::move(out);
    pic->bytes = bytes;
    pic->ih.depth = depth;
    return true;
}

}  // namespace cli
