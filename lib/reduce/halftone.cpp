// Halftoning to the VGA palette, to 7R8G4B and to masked 24-bit data.
// Not built yet: the entry points do nothing.
#include "../internal.h"

extern "C" {

void qim_ht_VGA_3x3(const ImageHeader *, const uint8_t *, uint8_t *) {}
void qim_ht_7R8G4B_2x2(const ImageHeader *, const uint8_t *, uint8_t *) {}
void qim_ht_24_2x2(const ImageHeader *, const uint8_t *, uint8_t *, uint8_t, uint8_t, uint8_t) {}
void qim_ht_pal_VGA(PaletteEntry *) {}
void qim_ht_pal_7R8G4B(PaletteEntry *) {}

}  // extern "C"
