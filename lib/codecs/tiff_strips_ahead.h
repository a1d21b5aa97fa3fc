// LZW and Deflate strips decoded ahead of the TIFF row reader, side by side
// on the library's threads (tiff_parts.h): a round of strips' compressed
// bytes read on the calling thread, each strip of the round decoded from
// memory on one thread with its predictor undone, and the rows then handed
// to the row reader strip by strip, in the file's order.  A small picture
// goes the same way on the calling thread alone: decoding a strip whole
// from memory is faster than decoding it a few rows at a time.  A strip that does
// not decode cleanly from its bytes in memory is left to the row reader's
// own decoding from the file, so that its rows and its status are those of
// reading every strip in turn.
//
// The decoded strips of a round and their compressed bytes are the only
// memory: kAheadBytes and half as much again, whatever the picture's size.
#pragma once

#include "parallel.h"
#include "tiff_lzw.h"
#include "tiff_parts.h"

#include <memory>

struct libdeflate_decompressor;

namespace qim::tiff {

// Bytes of decoded rows a round holds.
constexpr size_t kAheadBytes = size_t(1) << 20;

// The strips of one plane of chunky samples, as the row reader sees them.
struct AheadStrips {
    uint32_t compression;     // kComprLzw, kComprDeflate or kComprOldDeflate
    size_t row_bytes;         // of a row of a strip
    size_t strip_rows;        // RowsPerStrip (the last strip may have fewer)
    size_t height;            // of the picture
    uint64_t strips;          // strips of the picture
    const uint64_t *offsets;  // `strips` of each
    const uint64_t *counts;
    // The horizontal predictor: on rows of `samples` samples of `bits`,
    // `distance` apart; none when distance is 0.
    size_t samples, distance;
    uint32_t bits;
    bool motorola;
};

class StripsAhead {
public:
    // The strips decoded ahead on `threads` threads at most (threads_for's
    // rule; on the calling thread alone for a small picture); null for
    // strips too tall for two in a round, or when memory runs out.
    static std::unique_ptr<StripsAhead> open(int fd, long file_length, const AheadStrips &strips, unsigned threads);
    ~StripsAhead();

    // The decoded rows of strip s (its rows x row_bytes), or null when the
    // row reader must decode the strip from the file itself.  Strips are
    // asked for in increasing order; the rows stay until a strip of a later
    // round is asked for.
    const uint8_t *strip(uint64_t s);

private:
    StripsAhead(int fd, long file_length, const AheadStrips &strips, unsigned threads);
    bool init();
    void decode_one(unsigned worker, size_t k);

    int fd_;
    long length_;
    AheadStrips s_;
    size_t strip_bytes_ = 0, most_ = 0, coded_room_ = 0;
    WorkerTeam team_;
    std::unique_ptr<Round> round_;
    std::unique_ptr<uint8_t[]> coded_, decoded_;
    std::unique_ptr<LzwEntry[]> tables_;
    LzwDecoder lzw_[kMaxThreads];
    libdeflate_decompressor *inflate_[kMaxThreads] = {};
};

}  // namespace qim::tiff
