#include "tiff_strips_ahead.h"

#include "tiff_chunks.h"

#include <libdeflate.h>

namespace qim::tiff {

StripsAhead::StripsAhead(int fd, long file_length, const AheadStrips &strips, unsigned threads)
    : fd_(fd), length_(file_length), s_(strips), team_(threads) {}

StripsAhead::~StripsAhead() {
    for (libdeflate_decompressor *d : inflate_)
        if (d) libdeflate_free_decompressor(d);
}

std::unique_ptr<StripsAhead> StripsAhead::open(int fd, long file_length, const AheadStrips &strips, unsigned threads) {
    size_t strip_bytes, picture_bytes;
    if (strips.strips < 2 || !mul_size(strips.row_bytes, strips.strip_rows, &strip_bytes) ||
        !mul_size(strips.row_bytes, strips.height, &picture_bytes) || strip_bytes == 0 ||
        strip_bytes > kAheadBytes / 2)
        return nullptr;
    // Even on one thread: the strip decoders from memory are the fastest.
    threads = threads_for(threads, picture_bytes, kSideBySideFrom);
    std::unique_ptr<StripsAhead> ahead(new (std::nothrow) StripsAhead(fd, file_length, strips, threads));
    if (!ahead || !ahead->init()) return nullptr;
    return ahead;
}

bool StripsAhead::init() {
    strip_bytes_ = s_.row_bytes * s_.strip_rows;
    // (a small picture takes no more than its own strips and file)
    most_ = std::min<uint64_t>({kRoundStrips, kAheadBytes / strip_bytes_, s_.strips});
    coded_room_ = std::min<size_t>(kAheadBytes + kAheadBytes / 2, size_t(std::max(length_, 1L)));
    round_.reset(new (std::nothrow) Round);
    coded_ = alloc_array(coded_room_);
    decoded_ = alloc_array(most_ * strip_bytes_);
    if (!round_ || !coded_ || !decoded_) return false;
    round_->count = 0;
    const unsigned threads = team_.size();
    if (s_.compression == kComprLzw) {
        if (!(tables_ = alloc_array<LzwEntry>(size_t(threads) * LzwDecoder::kSlots))) return false;
        for (unsigned w = 0; w < threads; ++w) lzw_[w] = LzwDecoder(tables_.get() + w * LzwDecoder::kSlots);
        return true;
    }
    for (unsigned w = 0; w < threads; ++w)
        if (!(inflate_[w] = libdeflate_alloc_decompressor())) return false;
    return true;
}

const uint8_t *StripsAhead::strip(uint64_t s) {
    if (s >= s_.strips) return nullptr;
    if (round_->count == 0 || s < round_->first || s - round_->first >= round_->count) {
        read_round(fd_, length_, s_.offsets, s_.counts, s_.strips, s, coded_.get(), coded_room_, most_, round_.get());
        auto one = [this](unsigned worker, size_t k) { decode_one(worker, k); };
        team_.run(round_->count, one);
    }
    const size_t k = size_t(s - round_->first);
    return round_->status[k] == QIM_OK ? decoded_.get() + k * strip_bytes_ : nullptr;
}

// Strip k of the round from its bytes in memory; anything but a clean
// decode leaves it to the file (kFromFile).  What is taken is what the row
// reader's own decoding gives: LZW's codes are the same whichever reads
// them, and a Deflate stream libdeflate decodes whole, within the strip and
// up to its end, is one zlib decodes to the same bytes.
void StripsAhead::decode_one(unsigned worker, size_t k) {
    QimStatus &status = round_->status[k];
    if (status != QIM_OK) return;
    const uint64_t s = round_->first + k;
    const size_t rows = std::min<size_t>(s_.strip_rows, s_.height - size_t(s) * s_.strip_rows);
    const size_t n = rows * s_.row_bytes;
    uint8_t *out = decoded_.get() + k * strip_bytes_;
    const uint8_t *in = coded_.get() + round_->at[k];
    if (s_.compression == kComprLzw) {
        MemoryBytes bytes(in, round_->length[k]);
        status = lzw_[worker].decode(&bytes, out, n);
    } else {
        size_t got = 0, used = 0;
        status = libdeflate_zlib_decompress_ex(inflate_[worker], in, round_->length[k], out, n, &used, &got) ==
                         LIBDEFLATE_SUCCESS
                     ? QIM_OK
                     : kFromFile;
        if (status == QIM_OK) std::memset(out + got, 0, n - got);
    }
    if (status != QIM_OK) {
        status = kFromFile;
        return;
    }
    if (s_.distance)
        for (size_t r = 0; r < rows; ++r)
            undo_predictor(out + r * s_.row_bytes, s_.samples, s_.distance, s_.bits, s_.motorola);
}

}  // namespace qim::tiff
