// LZW as TIFF codes it: MSB-first codes of 9 to 12 bits, the code size
// growing one code early, 256 the clear code and 257 the end.  The decoder
// of a strip (into exactly the bytes its rows need) and the encoder of the
// writer, with the code buffers it writes into.
#pragma once

#include "lzw_codes.h"
#include "lzw_run.h"
#include "lzw_table.h"
#include "tiff_parts.h"

#include <algorithm>

namespace qim::tiff {

// ---- the decoder ------------------------------------------------------------
//
// A string is always the previous string plus one byte, and the previous
// string was just written out in front of the current one, so every entry
// is a place in the strip's output and a length: a long string is copied
// from where it appeared before (the entries of lzw_run.h).
using LzwEntry = lzw_run::Entry;

class LzwDecoder {
public:
    static constexpr unsigned kClear = 256, kEnd = 257, kFirstFree = 258, kTableSize = 4096;
    // One slot more than the codes: a full table writes its entries there.
    static constexpr unsigned kSlots = kTableSize + 1;

    LzwDecoder() = default;
    explicit LzwDecoder(LzwEntry *table) : table_(table) {
        for (unsigned c = 0; c < kClear; ++c) table_[c] = kOneByte | c;
        table_[kClear] = table_[kEnd] = 0;
    }

    // Decodes a strip into out[0..n); the rest of out is zero when the data
    // ends (with the end code) first.  `in` gives the strip's bytes in runs
    // (take_all); reading past them is the end of the data.  The state is a
    // few variables that stay in registers; the function is not inlined into
    // its callers, and its code reader (lzw_codes.h) is inlined into it,
    // whatever the optimiser would choose.
    template <typename Source>
    __attribute__((noinline)) QimStatus decode(Source *in, uint8_t *out, size_t n) {
        lzw_run::CodeBits<lzw_run::BitOrder::MsbFirst, Source> codes(in);
        // The data starts as after a clear (a strip whose first code is not a
        // clear decodes as after one, as other readers take it).  `next` is
        // the code the next entry gets (kTableSize once the table is full);
        // at `limit` the code size grows, or the table is full.
        unsigned size = 9, next = kFirstFree, limit = kFirstLimit;
        // The previous code's string (none: length 0), written just now in
        // front of `pos`.
        LzwEntry prev = 0;
        size_t prev_len = 0;
        size_t pos = 0;
        LzwEntry *const table = table_;
        unsigned code;
        while (pos < n) {
            if (!codes.next(size, &code, pos, n)) return QIM_READ_FAILED;
            LzwEntry e;
            if (code < next) {
                e = table[code];
            } else if (code == next && prev_len) {
                // KwKwK: the previous string and its own first byte
                e = grown(prev, prev_len, uint8_t(prev), pos);
            } else {
                return kCorruptData;  // a code that was never defined
            }
            const unsigned kind = unsigned(e >> 56);
            if (kind == 0) {
                if (code == kEnd) break;  // before the strip is full: the rest stays zero
                size = 9, next = kFirstFree, limit = kFirstLimit, prev_len = 0;
                continue;
            }
            if (prev_len) {
                // The new entry: the previous string and this one's first byte.
                table[next] = grown(prev, prev_len, uint8_t(e), pos);
                if (next != limit) {
                    ++next;
                } else if (next < kTableSize) {  // one code early
                    ++size;
                    limit = size < 12 ? (1u << size) - 2 : kTableSize;
                    ++next;
                }
            }
            const size_t room = n - pos;
            const size_t len = lzw_run::put(out, pos, room, e);
            prev = e, prev_len = len;
            pos += std::min(room, len);
        }
        if (pos < n) std::memset(out + pos, 0, n - pos);
        return QIM_OK;
    }

private:
    static constexpr LzwEntry kOneByte = lzw_run::kOneByte;
    static constexpr unsigned kFirstLimit = (1u << 9) - 2;
    static LzwEntry grown(LzwEntry e, size_t len, uint8_t b, size_t pos) { return lzw_run::grown(e, len, b, pos); }

    LzwEntry *table_ = nullptr;  // the literals set once, the rest per strip
};

// A strip's bytes already in memory, given to the decoder in one run.
class MemoryBytes {
public:
    MemoryBytes(const uint8_t *p, size_t n) : p_(p), n_(n) {}
    const uint8_t *take_all(size_t *n) {
        *n = n_;
        const uint8_t *p = n_ ? p_ : nullptr;
        n_ = 0;
        return p;
    }

private:
    const uint8_t *p_;
    size_t n_;
};

// ---- the encoder ------------------------------------------------------------
//
// The strip of a large picture is encoded in segments of whole rows, each
// begun with an empty string table (the segment before ends with a clear
// code, as when the table fills), so the segments are encoded side by side
// on several threads and joined bit for bit on the calling thread, which
// alone writes.
// Where the segments begin depends only on the picture, so the file is the
// same for every number of threads; a picture of one segment is encoded as
// one run.

// Codes packed MSB-first into memory: whole bytes, then the 0..7 bits that
// do not yet make one.  The buffer holds the most a segment can need.
// Buffers of segments encoded side by side sit on cache lines of their own.
class alignas(64) CodeBuffer {
public:
    // Left unfilled: only the pages the codes reach are ever touched.
    bool reserve(size_t bytes) {
        bytes_.reset(new (std::nothrow) uint8_t[bytes]);
        return bool(bytes_);
    }
    void clear() { used_ = 0, bits_ = 0, acc_ = 0; }
    void put(unsigned code, unsigned size) {
        acc_ = acc_ << size | code;
        bits_ += size;
        while (bits_ >= 8) {
            bits_ -= 8;
            bytes_[used_++] = uint8_t(acc_ >> bits_);
        }
    }
    const uint8_t *bytes() const { return bytes_.get(); }
    size_t used() const { return used_; }
    unsigned tail_bits() const { return bits_; }
    unsigned tail() const { return unsigned(acc_) & ((1u << bits_) - 1); }
    // The last n (at most 8) bits of the codes; there are always more than
    // 8 of them once a segment is encoded.
    unsigned last_bits(unsigned n) const {
        const uint64_t all = used_ ? uint64_t(bytes_[used_ - 1]) << bits_ | tail() : tail();
        return unsigned(all) & ((1u << n) - 1);
    }
    // Puts the n (0..7) bits of `bits` in front of the codes, in place: the
    // codes as they are in the stream after what came before them.  The
    // whole bytes are then bytes(), the bits left over the tail.
    void put_in_front(unsigned bits, unsigned n) {
        if (n == 0) return;
        uint8_t *b = bytes_.get();
        uint64_t carry = bits;  // n bits
        size_t i = 0;
        for (; i + 8 <= used_; i += 8) {
            const uint64_t w = load_msb_first(b + i);
            store_msb_first(b + i, carry << (64 - n) | w >> n);
            carry = w & ((uint64_t(1) << n) - 1);
        }
        for (; i < used_; ++i) {
            const unsigned v = b[i];
            b[i] = uint8_t(carry << (8 - n) | v >> n);
            carry = v & ((1u << n) - 1);
        }
        acc_ = carry << bits_ | tail();
        bits_ += n;
        if (bits_ >= 8) {
            bits_ -= 8;
            b[used_++] = uint8_t(acc_ >> bits_);
        }
    }
    // At most one code of 12 bits for every byte fed, and the few codes
    // that end a segment.
    static size_t most_for(size_t fed) { return fed + fed / 2 + 16; }

private:
    static uint64_t load_msb_first(const uint8_t *p) {
        uint64_t v;
        std::memcpy(&v, p, 8);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        v = __builtin_bswap64(v);
#endif
        return v;
    }
    static void store_msb_first(uint8_t *p, uint64_t v) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        v = __builtin_bswap64(v);
#endif
        std::memcpy(p, &v, 8);
    }

    std::unique_ptr<uint8_t[]> bytes_;
    size_t used_ = 0;
    unsigned bits_ = 0;
    uint64_t acc_ = 0;
};

// Codes packed MSB-first and written to the file in large pieces, one by
// one as the encoder of one thread makes them.
class CodeFile {
public:
    explicit CodeFile(int fd) : fd_(fd) {}
    void put(unsigned value, unsigned size) {
        acc_ = acc_ << size | value;
        bits_ += size;
        while (bits_ >= 8) {
            bits_ -= 8;
            buf_[used_++] = uint8_t(acc_ >> bits_);
            if (used_ + 8 > sizeof buf_) write_out();
        }
        acc_ &= (uint64_t(1) << bits_) - 1;
    }
    // The last bits, filled up with zero bits to a byte.
    bool finish() {
        if (bits_) buf_[used_++] = uint8_t(acc_ << (8 - bits_));
        bits_ = 0;
        return write_out();
    }

private:
    bool write_out() {
        if (ok_ && used_ && !io_write_exact(fd_, buf_, used_)) ok_ = false;
        used_ = 0;
        return ok_;
    }
    int fd_;
    bool ok_ = true;
    uint64_t acc_ = 0;  // the low bits_ bits are pending
    unsigned bits_ = 0;
    size_t used_ = 0;
    uint8_t buf_[65536];
};

// The codes of segments encoded apart, written to the file in order, each
// shifted in place into its place in the stream (behind the bits that the
// one before it leaves over) and written as it is, without a copy.
class JoinedCodes {
public:
    explicit JoinedCodes(int fd) : fd_(fd) {}
    // Writes the next segment; false when the write fails.
    bool write_next(CodeBuffer &seg) {
        const unsigned lead = pending_, lead_bits = pending_bits_;
        pending_bits_ = (pending_bits_ + seg.tail_bits()) % 8;
        pending_ = seg.last_bits(pending_bits_);
        seg.put_in_front(lead, lead_bits);
        return seg.used() == 0 || io_write_exact(fd_, seg.bytes(), seg.used());
    }
    // The last bits, filled up with zero bits to a byte.
    bool finish() {
        const uint8_t last = uint8_t(pending_ << (8 - pending_bits_));
        return pending_bits_ == 0 || io_write_exact(fd_, &last, 1);
    }

private:
    int fd_;
    unsigned pending_ = 0, pending_bits_ = 0;  // the stream's bits after its last whole byte
};

// The encoder writes to a CodeBuffer (a segment) or a CodeFile, and looks
// strings up in either table of lzw_table.h.
template <typename Out, typename Table>
class LzwEncoder {
public:
    static constexpr unsigned kClear = 256, kEnd = 257, kLastCode = 4094;

    bool init() { return table_.init(8); }

    // A segment begins with an empty table: the stream's first with a clear
    // code, the others after the clear code that ended the one before.
    void begin(Out *w, bool first) {
        out_ = w;
        restart();
        if (first) out_->put(kClear, 9);
    }

    void feed(const uint8_t *bytes, size_t n) {
        size_t i = 0;
        if (cur_ < 0 && n) cur_ = bytes[i++];
        unsigned cur = unsigned(cur_);
        for (; i < n; ++i) {
            const uint8_t b = bytes[i];
            uint32_t slot = 0;
            if (const unsigned found = table_.find(cur, b, &slot)) {
                cur = found;
                continue;
            }
            out_->put(cur, size_);
            ++next_;
            table_.add(slot, cur, b, next_);
            cur = b;
            if (next_ == limit_ - 1 && size_ < 12) {
                ++size_;
                limit_ *= 2;
            } else if (next_ >= kLastCode && size_ == 12) {
                // The table is full: say the open byte and start afresh.
                out_->put(cur, size_);
                out_->put(kClear, size_);
                restart();
                if (++i >= n) {
                    cur_ = -1;
                    return;
                }
                cur = bytes[i];
            }
        }
        cur_ = int(cur);
    }

    // Says the open string, then the end code (the stream's last segment)
    // or a clear code (the next segment starts afresh).
    void end(bool last) {
        if (cur_ >= 0) {
            out_->put(unsigned(cur_), size_);
            // The code just written may be the one after which the reader grows.
            if (next_ + 1 == limit_ - 1 && size_ < 12) ++size_;
        } else if (!last) {
            return;  // the table was just cleared
        }
        out_->put(last ? kEnd : kClear, size_);
    }

private:
    void restart() {
        if (next_ > kEnd) table_.clear();
        next_ = kEnd;
        size_ = 9;
        limit_ = 512;
        cur_ = -1;
    }

    Out *out_ = nullptr;
    Table table_;
    unsigned next_ = kEnd, size_ = 9, limit_ = 512;
    int cur_ = -1;
};

}  // namespace qim::tiff
