// Write, then read: a small picture made from the input (its format, depth,
// size, palette and pixels) is written through the public interface into
// memory and read back.  The writer may refuse it; what it writes must read
// back at the size and depth written, and, for the formats that keep them
// exactly, with the same colours at every pixel.
#include "images.h"
#include "memfs.h"
#include "vlqim.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

// Formats and depths whose files keep every pixel's colour, whatever the
// palette: those that store the palette they are given (at 1 bit most
// formats store fixed colours: black and white, or the colours turned
// round), and the lossless 24-bit ones.  JPEG and YUV12C compress with
// loss; PSEG, XBM, Sprite, IAX and GEM Raster's planes keep fixed tables.
bool keeps_colours(int ft, int depth) {
    switch (ft) {
    case QIM_FT_GIF: case QIM_FT_ILBM: case QIM_FT_PNG: return true;
    case QIM_FT_BMP: case QIM_FT_PCX: case QIM_FT_TIFF: return depth != 1;
    case QIM_FT_TARGA: case QIM_FT_KIPS: return depth == 8 || depth == 24;
    case QIM_FT_PGM: return depth == 8;  // the palette made grey below
    case QIM_FT_PPM: case QIM_FT_PORTRAIT: case QIM_FT_GEMRAS: return depth == 24;
    default: return false;
    }
}

struct Input {
    const uint8_t *p;
    size_t n;
    uint8_t byte() {
        if (n == 0) return 0;
        --n;
        return *p++;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size) {
    static bool installed = (memfs::install(), true);
    (void)installed;
    memfs::clear();
    Input in{bytes, size};
    const int ft = in.byte() % QIM_N_FORMATS;
    static const int kDepths[] = {1, 4, 8, 24};
    const int depth = kDepths[in.byte() % 4];
    const bool portrait = ft == QIM_FT_PORTRAIT;  // 512 x 512 only
    const int width = portrait ? 512 : 1 + in.byte() % 64, height = portrait ? 512 : 1 + in.byte() % 64;

    testimg::Image img = testimg::make_image(width, height, depth);
    const int entries = depth == 24 ? 0 : 1 << depth;
    for (int i = 0; i < entries; ++i) {
        img.pal[i] = {in.byte(), in.byte(), in.byte()};
        if (ft == QIM_FT_PGM) img.pal[i].g = img.pal[i].b = img.pal[i].r;
    }
    for (uint8_t &b : img.data) b = in.byte();
    // Padding bits and bytes are the writer's to ignore: keep the pixels only.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) img.set_pixel(x, y, img.pixel(x, y));

    FormatInfo info;
    qim_query_filetype(ft, &info);
    const std::string exts = info.extensions;
    const std::string fn = "rt." + exts.substr(0, exts.find(' '));
    if (testimg::write_image(fn, ft, img, "") != QIM_OK) return 0;  // refused: nothing more to hold

    testimg::Image back;
    const std::string opt = ft == QIM_FT_IAX ? "width=" + std::to_string(width) : "";
    if (testimg::read_image(fn, ft, opt.c_str(), &back) != QIM_OK) __builtin_trap();
    // A YUV12C file holds groups of 4 pixels (the writer leaves out the rest
    // of a row), a PSEG file whole bytes of 8 (its rows are padded).
    const int width_kept = ft == QIM_FT_YUV12C ? width / 4 * 4 : ft == QIM_FT_PSEG ? (width + 7) / 8 * 8 : width;
    if (back.width() != width_kept || back.height() != height) __builtin_trap();
    if (keeps_colours(ft, depth) && testimg::compare_pixels(img, back) != "") __builtin_trap();
    return 0;
}
