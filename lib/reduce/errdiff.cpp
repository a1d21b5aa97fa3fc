// Error diffusion to the VGA palette, to 7R8G4B and to masked 24-bit data.
// Not built yet: the entry points answer 0 and write nothing.
#include "../internal.h"

extern "C" {

int qim_errdiff_VGA(const ImageHeader *, const uint8_t *, uint8_t *) { return 0; }
int qim_errdiff_7R8G4B(const ImageHeader *, const uint8_t *, uint8_t *) { return 0; }
int qim_errdiff_24(const ImageHeader *, const uint8_t *, uint8_t *, uint8_t, uint8_t, uint8_t) { return 0; }
void qim_errdiff_pal_VGA(PaletteEntry *) {}
void qim_errdiff_pal_7R8G4B(PaletteEntry *) {}

}  // extern "C"
