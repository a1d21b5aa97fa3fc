// The two whole-picture effects, Sinewave and Smooth, as pure functions over
// 24-bit bitmaps in the library's layout (bottom-up rows padded to 4 bytes,
// pixels blue, green, red).
//
// Contract, for both effects:
// - The in-place forms change only the pixels of the bitmap they are given
//   (never its row padding), holding besides it at most a few rows a thread;
//   they run on any thread over a snapshot while the picture's own bitmap
//   stays with the main thread.  The other forms read `in` only and write
//   only the pixels of `out`.  Concurrent calls on different bitmaps are safe.
// - They take effect on 24-bit pictures only.  A 1-, 4- or 8-bit picture is
//   left as it is: appliesTo() is false, the writing forms return false
//   without touching `out`, and the allocating forms return nullptr.
// - The result is the same whatever `threads` is.  0 picks the machine's
//   cores, at most 8, and a single thread below about a megapixel; the helper
//   threads are joined before the call returns.
#ifndef VENDREL_EFFECTS_EFFECTS_H
#define VENDREL_EFFECTS_EFFECTS_H

#include "platform/bitmap.h"

#include <memory>

namespace effects {

// True when the effects change a picture of this bitmap's depth (24 bits).
bool appliesTo(const platform::Bitmap &picture);

// Sinewave: every column x moves up (towards higher y) by
// d = trunc(sin(x * 6.2831853 / w) * ((h div 2) * 0.3)) rows, or down when d
// is negative; pixels whose source lies outside the picture turn black.
// Column 0 never moves, and pictures lower than 4 pixels do not change.
//
// Smooth: every pixel becomes the average, per channel with truncation, of
// the pixels of its 3 x 3 neighbourhood that lie inside the picture: 3 x 3
// (div 9) in the interior, 2 x 3 or 3 x 2 (div 6) on the edges, 2 x 2 (>> 2) in
// the corners.  On a picture one pixel wide or high the neighbourhood is the
// 1 x 2, 1 x 3, 2 x 1 or 3 x 1 of pixels that exist (a 1 x 1 picture stays).
//
// In-place forms: the bitmap's pixels become the effect's result.  False, and
// the bitmap untouched, if it is not 24 bits.
bool sinewaveInPlace(platform::Bitmap &picture, int threads = 0);
bool smoothInPlace(platform::Bitmap &picture, int threads = 0);

// Writing forms: `out` must be a 24-bit bitmap of the same size as `in` that
// does not share its pixels.  False, and `out` untouched, if `in` is not
// 24 bits or `out` does not fit.
bool sinewave(const platform::Bitmap &in, platform::Bitmap &out, int threads = 0);
bool smooth(const platform::Bitmap &in, platform::Bitmap &out, int threads = 0);

// Allocating forms: a new bitmap holding the result; nullptr if `in` is not
// 24 bits or the memory for the result cannot be had.
std::unique_ptr<platform::Bitmap> sinewave(const platform::Bitmap &in);
std::unique_ptr<platform::Bitmap> smooth(const platform::Bitmap &in);

}  // namespace effects

#endif
