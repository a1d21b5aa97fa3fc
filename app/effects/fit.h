// What both effects check before they write into a caller's bitmap.
#ifndef VENDREL_EFFECTS_FIT_H
#define VENDREL_EFFECTS_FIT_H

#include "effects/effects.h"

#include <cstring>

namespace effects {

// `in` is 24 bits and `out` is a separate 24-bit bitmap of its size.
inline bool fitsEffect(const platform::Bitmap &in, const platform::Bitmap &out) {
    return appliesTo(in) && out.depth() == 24 && out.width() == in.width() && out.height() == in.height() &&
           out.bits() != in.bits();
}

// The pixels of `in` into `out` (which fitsEffect), row by row, leaving the
// row padding of `out` as it is.
inline void copyPixels(const platform::Bitmap &in, platform::Bitmap &out) {
    const size_t bytes = size_t(3) * size_t(in.width());
    for (int y = 0; y < in.height(); ++y) std::memcpy(out.row(y), in.row(y), bytes);
}

}  // namespace effects

#endif
