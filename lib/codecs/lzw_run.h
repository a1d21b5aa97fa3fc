// LZW strings written in the stream's order into one run of bytes, shared by
// the GIF and TIFF decoders.  A string is always the previous string plus
// one byte, and the previous string was just written out in front of the
// current one, so every table entry is the string itself, when it is short,
// or the place where it was written before and its length: no string is
// ever walked byte by byte through the table.
//
// One entry in 8 bytes, so the table stays in the first-level cache.  A
// string of up to 7 bytes is kept whole: its bytes in the order they are
// written (the first in the lowest byte), its length in the top byte; it is
// written with one 8-byte store, and the entry for it plus one byte is the
// entry plus one length plus that byte in its place.  A longer string has
// the top byte 0xFF, its length in bits 40-55, where it was written in bits
// 8-39 and its first byte, as for a short one, in the lowest byte.  Clear
// and end have the length 0.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qim::lzw_run {

using Entry = uint64_t;
constexpr Entry kOneByte = Entry(1) << 56;
constexpr size_t kShortMax = 7;

// The entry of the string `e` (of `len` bytes, written just before `pos`)
// plus the byte `b`.
inline Entry grown(Entry e, size_t len, uint8_t b, size_t pos) {
    if (len < kShortMax) return e + kOneByte + (Entry(b) << (8 * len));
    return Entry(0xFF) << 56 | Entry(len + 1) << 40 | Entry(uint32_t(pos - len)) << 8 | uint8_t(e);
}

// Writes the string of entry `e` (its kind, the top byte, not 0) at
// out[pos..], at most `room` bytes of it, and returns its whole length.  A
// short string is stored whole when there are 8 bytes of room: the bytes
// past it are written over by the next string.  For KwKwK a long string's
// source runs into the bytes being written.  Always inlined: it is the
// inner step of both decoding loops.
[[gnu::always_inline]] inline size_t put(uint8_t *out, size_t pos, size_t room, Entry e) {
    uint8_t *dst = out + pos;
    const unsigned kind = unsigned(e >> 56);
    if (kind <= kShortMax) {
        if (room >= 8) {
            Entry bytes = e;
#if __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
            bytes = __builtin_bswap64(bytes);
#endif
            std::memcpy(dst, &bytes, 8);
        } else {
            for (size_t i = 0, k = std::min(room, size_t(kind)); i < k; ++i) dst[i] = uint8_t(e >> (8 * i));
        }
        return kind;
    }
    const size_t len = size_t(e >> 40 & 0xFFFF);
    const size_t at = size_t(e >> 8 & 0xFFFFFFFF), k = std::min(room, len);
    if (at + k <= pos) {
        std::memcpy(dst, out + at, k);
    } else {
        for (size_t i = 0; i < k; ++i) dst[i] = out[at + i];
    }
    return len;
}

}  // namespace qim::lzw_run
