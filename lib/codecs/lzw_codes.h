// The code reader of the GIF and TIFF LZW decoders: codes of a given size
// taken from runs of bytes that a source gives (its take_all; nullptr is
// the end of the data).  GIF packs its codes LSB-first, TIFF MSB-first; the
// refill is the same for both.
//
// The bits not yet taken are `count` bits at one end of `buf` (the low end
// LSB-first, the top end MSB-first); beyond them buf may already hold the
// bits that follow: a refill loads 8 bytes but counts only the whole bytes
// that fit, and ORs the same bits in again later, so it needs no loop.  The
// reader is meant to live in the decoding function's frame: every call is
// inlined, so its state stays in registers.
#pragma once

#include "progress.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qim::lzw_run {

enum class BitOrder { LsbFirst, MsbFirst };

template <BitOrder kOrder, typename Source>
class CodeBits {
public:
    explicit CodeBits(Source *in) : in_(in) {}

    // The next code of `size` bits (at most 25) into *code; false at the end
    // of the data.  `done` of `total` is the decoder's output so far, for the
    // progress hook, which is told at every new run.
    [[gnu::always_inline]] bool next(unsigned size, unsigned *code, size_t done, size_t total) {
        if (count_ < size) {
            if (iend_ - ip_ >= 8) {
                uint64_t v;
                std::memcpy(&v, ip_, 8);
                if constexpr (kOrder == BitOrder::MsbFirst) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
                    v = __builtin_bswap64(v);
#endif
                    buf_ |= v >> count_;
                } else {
#if __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
                    v = __builtin_bswap64(v);
#endif
                    buf_ |= v << count_;
                }
                ip_ += (63 - count_) >> 3;
                count_ |= 56;
            } else {
                while (count_ < size) {
                    if (ip_ == iend_) {
                        size_t got;
                        progress_part(done, total);
                        ip_ = in_->take_all(&got);
                        if (!ip_) return false;
                        iend_ = ip_ + got;
                    }
                    if constexpr (kOrder == BitOrder::MsbFirst)
                        buf_ |= uint64_t(*ip_++) << (56 - count_);
                    else
                        buf_ |= uint64_t(*ip_++) << count_;
                    count_ += 8;
                }
            }
        }
        if constexpr (kOrder == BitOrder::MsbFirst) {
            *code = unsigned(buf_ >> (64 - size));
            buf_ <<= size;
        } else {
            *code = unsigned(buf_ & ((1u << size) - 1));
            buf_ >>= size;
        }
        count_ -= size;
        return true;
    }

private:
    Source *in_;
    const uint8_t *ip_ = nullptr, *iend_ = nullptr;  // the run being read
    uint64_t buf_ = 0;
    unsigned count_ = 0;
};

}  // namespace qim::lzw_run
