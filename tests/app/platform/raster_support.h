// Helpers for the raster layer's tests: pictures of bitmaps as text.
#ifndef VENDREL_TESTS_RASTER_SUPPORT_H
#define VENDREL_TESTS_RASTER_SUPPORT_H

#include "platform/bitmap.h"

#include <memory>
#include <string>
#include <vector>

namespace rastertest {

// The bitmap as rows of text, the highest y first (as it is seen): '.' where
// the pel equals background, '#' elsewhere.
inline std::string art(const platform::Bitmap &b, uint32_t background = 0) {
    std::string out;
    for (int y = b.height() - 1; y >= 0; --y) {
        for (int x = 0; x < b.width(); ++x) out += b.pel(x, y) == background ? '.' : '#';
        out += '\n';
    }
    return out;
}

// Builds the expected picture from rows given top (highest y) first.
inline std::string rows(std::initializer_list<const char *> lines) {
    std::string out;
    for (const char *line : lines) {
        out += line;
        out += '\n';
    }
    return out;
}

// Every depth, with a colour that is not the background at that depth.
struct DepthCase {
    int depth;
    uint32_t ink;
};
inline const std::vector<DepthCase> &allDepths() {
    static const std::vector<DepthCase> cases = {{1, 1}, {4, 9}, {8, 200}, {24, 0x123456}};
    return cases;
}

inline std::unique_ptr<platform::Bitmap> make(int w, int h, int depth) {
    auto b = platform::Bitmap::create(w, h, depth);
    return b;
}

}  // namespace rastertest

#endif
