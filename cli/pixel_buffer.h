// Zero-filled pixel buffers for whole pictures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace cli {

// Frees what allocate_pixels gave: a mapping of `mapped` bytes at `base`,
// or (mapped == 0) a block from calloc.
struct PixelsRelease {
    void *base = nullptr;
    size_t mapped = 0;
    void operator()(uint8_t *p) const;
};
using PixelBuffer = std::unique_ptr<uint8_t[], PixelsRelease>;

// `bytes` zero bytes (at least one), or null when memory runs out.  A
// buffer of megabytes comes straight from the kernel as zero pages, in huge
// pages where it gives them: no zeroing pass over it, and one fault per 2 MB
// instead of one per 4 KB as the picture's rows are first written.
PixelBuffer allocate_pixels(size_t bytes);

}  // namespace cli
