/*
 * Converts whole pictures one row at a time, turning them upside down by pairing row y with row
 * height - 1 - y. The functions work out both row sizes once, then treat each row by depth: a
 * red-blue swap for 24 bits, copying, packing or unpacking of indices for the rest. The in-place
 * variant makes two passes, first exchanging rows at the library's spacing, then closing the gaps.
 * Buffer sizes are not checked here, so callers must provide what stride_of and the depth imply.
 */
#include "layout.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace pyvlqim {

// Rounds up to whole 32-bit words: width 5 at 24 bits is 120 bits, (120 + 31) / 32 = 4 words, so
// 16 bytes of which 15 hold pixels. The 64-bit product keeps wide rows from overflowing int.
size_t stride_of(int width, int depth) { return size_t(((int64_t(width) * depth + 31) / 32) * 4); }

namespace {

// One row of blue-green-red triples as red-green-blue (the same swap both
// ways).
inline void swap_red_blue(const uint8_t *from, uint8_t *to, int width) {
    for (int x = 0; x < width; ++x, from += 3, to += 3) {
        // All three bytes are read before one is written, because the in-place conversion passes
        // the same row as source and target.
        const uint8_t b = from[0], g = from[1], r = from[2];
        to[0] = r;
        to[1] = g;
        to[2] = b;
    }
}

void unpack_row(const uint8_t *from, int width, int depth, uint8_t *to) {
    if (depth == 8) {
        std::memcpy(to, from, size_t(width));
    } else if (depth == 4) {
        for (int x = 0; x < width; ++x) to[x] = uint8_t(x & 1 ? from[x >> 1] & 0x0F : from[x >> 1] >> 4);
    } else {
        // Pixel 0 is the top bit: x = 10 reads byte 1 and shifts it right by 7 - 2 = 5.
        for (int x = 0; x < width; ++x) to[x] = uint8_t((from[x >> 3] >> (7 - (x & 7))) & 1);
    }
}

void pack_row(const uint8_t *from, int width, int depth, uint8_t *to) {
    if (depth == 8) {
        std::memcpy(to, from, size_t(width));
    } else if (depth == 4) {
        // The bits are ORed in, so the target row must start as zeros; array_to_library clears it
        // first.
        for (int x = 0; x < width; ++x) to[x >> 1] |= uint8_t(x & 1 ? from[x] & 0x0F : from[x] << 4);
    } else {
        for (int x = 0; x < width; ++x) to[x >> 3] |= uint8_t((from[x] & 1) << (7 - (x & 7)));
    }
}

size_t array_row_bytes(int width, int depth) { return size_t(width) * (depth == 24 ? 3 : 1); }

}  // namespace

void library_to_array(const uint8_t *rows, int width, int height, int depth, uint8_t *array) {
    const size_t stride = stride_of(width, depth), row_bytes = array_row_bytes(width, depth);
    for (int y = 0; y < height; ++y) {
        const uint8_t *from = rows + size_t(height - 1 - y) * stride;
        uint8_t *to = array + size_t(y) * row_bytes;
        if (depth == 24) swap_red_blue(from, to, width);
        else unpack_row(from, width, depth, to);
    }
}

bool library_to_array_in_place(uint8_t *buffer, int width, int height, int depth) {
    if (depth != 24 && depth != 8) return false;
    const size_t stride = stride_of(width, depth), row_bytes = array_row_bytes(width, depth);
    // Rows y and height-1-y change places, each converted on the way ...
    for (int top = 0, bottom = height - 1; top <= bottom; ++top, --bottom) {
        uint8_t *a = buffer + size_t(top) * stride, *b = buffer + size_t(bottom) * stride;
        if (depth == 8) {
            if (a != b) std::swap_ranges(a, a + row_bytes, b);
            continue;
        }
        // With an odd height the middle row pairs with itself and needs just the colour swap; at
        // height 5 that is row 2.
        if (a == b) {
            swap_red_blue(a, a, width);
            continue;
        }
        for (size_t i = 0; i < row_bytes; i += 3) {
            const uint8_t a0 = a[i], a1 = a[i + 1], a2 = a[i + 2];
            a[i] = b[i + 2];
            a[i + 1] = b[i + 1];
            a[i + 2] = b[i];
            b[i] = a2;
            b[i + 1] = a1;
            b[i + 2] = a0;
        }
    }
    // ... then close up the padding, front to back (a row never moves back
    // over one not yet moved).
    if (stride != row_bytes)
        for (int y = 1; y < height; ++y) std::memmove(buffer + size_t(y) * row_bytes, buffer + size_t(y) * stride, row_bytes);
    return true;
}

void array_to_library(const uint8_t *array, int width, int height, int depth, uint8_t *rows) {
    const size_t stride = stride_of(width, depth), row_bytes = array_row_bytes(width, depth);
    for (int y = 0; y < height; ++y) {
        const uint8_t *from = array + size_t(y) * row_bytes;
        uint8_t *to = rows + size_t(height - 1 - y) * stride;
        std::memset(to, 0, stride);
        if (depth == 24) swap_red_blue(from, to, width);
        else pack_row(from, width, depth, to);
    }
}

}  // namespace pyvlqim
