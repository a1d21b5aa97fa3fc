/*
 * Admits a bitmap to the effects by its depth alone.
 */
#include "effects/effects.h"

namespace effects {

bool appliesTo(const platform::Bitmap &picture) { return picture.depth() == 24; }

}  // namespace effects
