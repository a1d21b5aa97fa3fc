// The string table of the GIF and TIFF LZW encoders: (code of a string,
// next symbol) to the code of the string one symbol longer.  Symbols have
// at most 8 bits and codes at most 12.
//
// DirectTable is indexed by (code << symbol bits | symbol): one load a
// lookup, 2 MiB for 8-bit symbols, zeroed once for every call.  Encoders
// that work side by side take one each, so they stay at kMaxWorkers threads
// (16 MiB at most); an open-addressed hash of 32 KiB a thread cost them 7 %
// more instructions and a probe chain of loads each (2048 x 2048 x 8 GIF
// on two threads, callgrind: 349 M against 325 M; one thread 317 M).
//
// find() gives the longer string's code, or 0 when the table does not hold
// it (code 0 is a symbol, never a longer string) and then sets *slot for
// add().  clear() empties the table for the encoder's clear code.
#pragma once

#include "internal.h"

#include <cstdint>
#include <cstring>
#include <memory>

namespace qim::lzw {

class DirectTable {
public:
    bool init(unsigned symbol_bits) {
        bits_ = symbol_bits;
        child_ = alloc_array<uint16_t>(size_t(4096) << symbol_bits);
        return bool(child_);
    }
    unsigned find(unsigned code, unsigned symbol, uint32_t *slot) const {
        const uint32_t at = code << bits_ | symbol;
        *slot = at;
        return child_[at];
    }
    void add(uint32_t slot, unsigned, unsigned, unsigned longer) {
        child_[slot] = uint16_t(longer);
        filled_[filled_count_++ & 4095] = slot;
    }
    // Empties only the entries that were filled (at most 4096 between clears).
    void clear() {
        for (unsigned i = 0; i < filled_count_; ++i) child_[filled_[i]] = 0;
        filled_count_ = 0;
    }

private:
    std::unique_ptr<uint16_t[]> child_;
    uint32_t filled_[4096] = {};  // the slots filled since the last clear
    unsigned bits_ = 8, filled_count_ = 0;
};

}  // namespace qim::lzw
