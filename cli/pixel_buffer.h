// Zero-filled pixel buffers for whole pictures, and the one budget of a
// command: every pixel buffer the tool allocates (the picture read, a
// widened or reduced copy, bands and rows of work) comes from here, and
// those alive at one time stay within --max-bytes together.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace cli {

// Frees what allocate_pixels gave: a mapping of `mapped` bytes at `base`,
// or (mapped == 0) a block from calloc; and gives its bytes back to the
// budget.
struct PixelsRelease {
    void *base = nullptr;
    size_t mapped = 0;
    size_t charged = 0;
    void operator()(uint8_t *p) const;
};
using PixelBuffer = std::unique_ptr<uint8_t[], PixelsRelease>;

// The bytes all buffers alive at once may take (the tool's --max-bytes).
void set_pixel_budget(uint64_t bytes);
uint64_t pixel_budget();
// The bytes the buffers alive now take.
uint64_t pixel_bytes_held();

// `bytes` zero bytes (at least one), or null when they would pass the budget
// or memory runs out.  A buffer of megabytes comes straight from the kernel
// as zero pages, in huge pages where it gives them: no zeroing pass over it,
// and one fault per 2 MB instead of one per 4 KB as the picture's rows are
// first written.
PixelBuffer allocate_pixels(size_t bytes);

// allocate_pixels that reports a refusal for `what` in one line: the
// budget's (naming it and how to raise it) or the system's.
PixelBuffer allocate_pixels_reported(size_t bytes, const std::string &what);

}  // namespace cli
