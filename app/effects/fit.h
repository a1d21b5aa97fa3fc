// What both effects check before they write into a caller's bitmap.
#ifndef VENDREL_EFFECTS_FIT_H
#define VENDREL_EFFECTS_FIT_H

#include "effects/effects.h"

namespace effects {

// `in` is 24 bits and `out` is a separate 24-bit bitmap of its size.
inline bool fitsEffect(const platform::Bitmap &in, const platform::Bitmap &out) {
    return appliesTo(in) && out.depth() == 24 && out.width() == in.width() && out.height() == in.height() &&
           out.bits() != in.bits();
}

}  // namespace effects

#endif
