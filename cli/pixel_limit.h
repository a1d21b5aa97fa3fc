// The largest pixel buffer a reading may allocate: how a picture's header is
// measured against it and how a limit is given.  Shared by the tool and the
// fuzz targets, which read with a much smaller limit.
#pragma once

#include "vlqim.h"

#include <cstddef>
#include <cstdint>

namespace cli {

// The tool's limit unless --max-bytes or VLQIM_MAX_BYTES gives another.
constexpr uint64_t kDefaultMaxBytes = uint64_t(1) << 30;

// Bytes of the pixel buffer a header asks for (stride x height); UINT64_MAX
// for a width, height or depth that no picture has.
inline uint64_t pixel_buffer_bytes(const ImageHeader &ih) {
    if (ih.width < 1 || ih.height < 1 || (ih.depth != 1 && ih.depth != 4 && ih.depth != 8 && ih.depth != 24))
        return UINT64_MAX;
    const uint64_t stride = ((uint64_t(ih.width) * uint64_t(ih.depth) + 31) / 32) * 4;
    return stride * uint64_t(ih.height);  // at most 2^31 * 24 / 8 * 2^31: no overflow
}

// True when the header's pixel buffer fits the limit (and the address space).
inline bool fits_limit(const ImageHeader &ih, uint64_t max_bytes) {
    const uint64_t bytes = pixel_buffer_bytes(ih);
    return bytes <= max_bytes && bytes <= SIZE_MAX;
}

// A limit as --max-bytes or VLQIM_MAX_BYTES give it: a positive decimal
// number of bytes and nothing else.  False, and *out unchanged, otherwise.
inline bool parse_max_bytes(const char *text, uint64_t *out) {
    if (!text || !*text) return false;
    uint64_t v = 0;
    for (const char *p = text; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        if (__builtin_mul_overflow(v, 10u, &v) || __builtin_add_overflow(v, uint64_t(*p - '0'), &v)) return false;
    }
    if (v == 0) return false;
    *out = v;
    return true;
}

}  // namespace cli
