// The string tables of the GIF and TIFF LZW encoders: (code of a string,
// next symbol) to the code of the string one symbol longer.  Symbols have
// at most 8 bits and codes at most 12.  Both tables answer alike, so an
// encoder gives the same codes with either.
//
// DirectTable is indexed by (code << symbol bits | symbol): one load a
// lookup, 2 MiB for 8-bit symbols, zeroed once for every call.  Encoders
// that work side by side and take one each hold 16 MiB at kMaxWorkers
// threads (an open-addressed hash of 32 KiB a thread cost them 7 % more
// instructions: 2048 x 2048 x 8 GIF on two threads, callgrind: 349 M
// against 325 M; one thread 317 M).
//
// HashTable is open-addressed in 16384 slots, 64 KiB: an encoder holds at
// most 4096 strings between two clears, so the table is at most a quarter
// full and probes stay short (8192 slots took 10 % more CPU time for their
// longer probes: 4096 x 4096 x 8 GIF on 8 threads, perf stat, 168 ms
// against 145 ms of task clock), and it stays in its core's first two
// caches where a direct table of 2 MiB does not fit in the second.  One a
// thread keeps encoders side by side within a picture's memory budget.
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

class HashTable {
public:
    bool init(unsigned symbol_bits) {
        bits_ = symbol_bits;
        return true;
    }
    unsigned find(unsigned code, unsigned symbol, uint32_t *slot) const {
        const uint32_t key = code << bits_ | symbol;  // 20 bits at most
        uint32_t at = (key * 0x9E3779B1u) >> (32 - kSlotBits);
        for (;;) {
            const uint32_t s = slots_[at];
            if (s == 0) break;
            if (s >> 12 == key) return s & 0xFFF;
            at = (at + 1) & (kSlots - 1);
        }
        *slot = at;
        return 0;
    }
    // Adds `code` + `symbol` as `longer` at the slot find() named.
    void add(uint32_t slot, unsigned code, unsigned symbol, unsigned longer) {
        // Never 0, which marks a free slot: a longer string's code is above
        // every symbol's.
        slots_[slot] = (code << bits_ | symbol) << 12 | longer;
        used_ = true;
    }
    void clear() {
        if (used_) std::memset(slots_, 0, sizeof slots_);
        used_ = false;
    }

private:
    static constexpr unsigned kSlotBits = 14, kSlots = 1u << kSlotBits;
    uint32_t slots_[kSlots] = {};
    unsigned bits_ = 8;
    bool used_ = false;
};

}  // namespace qim::lzw
