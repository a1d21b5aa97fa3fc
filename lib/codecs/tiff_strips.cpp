// TIFF strips: each strip decoded (uncompressed, PackBits or LZW) into
// exactly the bytes its rows need, and the rows put in the library's order
// and layout -- in place for grey, palette and 3-sample RGB, through a
// scratch strip for CMYK, extra samples and planar RGB; large LZW pictures
// decode their strips side by side.
#include "progress.h"
#include "parallel.h"
#include "tiff_lzw.h"
#include "tiff_parts.h"

#include <algorithm>

namespace qim::tiff {

namespace {

// Each decoder turns one strip into exactly the bytes its rows need, in one
// contiguous piece; a strip that would decode to more is clipped.

class StripReader {
public:
    StripReader(int fd, long file_length, uint32_t compression)
        : fd_(fd), length_(file_length), compression_(compression) {}

    QimStatus init() {
        if (compression_ == kComprLzw) {
            table_ = alloc_array<LzwEntry>(LzwDecoder::kSlots);
            if (!table_) return QIM_OUT_OF_MEMORY;
            lzw_ = LzwDecoder(table_.get());
        }
        return QIM_OK;
    }

    // Decodes the strip at `offset` into out[0..n).
    QimStatus decode(uint64_t offset, uint8_t *out, size_t n) {
        if (long(offset) >= length_ || !io_seek_to(fd_, long(offset))) return QIM_READ_FAILED;
        if (compression_ == kComprNone) return io_read_piece(fd_, out, n) ? QIM_OK : QIM_READ_FAILED;
        std::unique_ptr<ByteReader> in = byte_reader_open(fd_);
        if (!in) return QIM_OUT_OF_MEMORY;
        if (compression_ == kComprPackBits) {
            unpack_bits(in.get(), out, n);
            return QIM_OK;
        }
        return lzw_.decode(in.get(), out, n);
    }

private:
    int fd_;
    long length_;
    uint32_t compression_;
    std::unique_ptr<LzwEntry[]> table_;
    LzwDecoder lzw_;
};

// ---- row conversion and read data -------------------------------------------

void undo_predictor(uint8_t *row, size_t bytes, size_t distance) {
    for (size_t i = distance; i < bytes; ++i) row[i] = uint8_t(row[i] + row[i - distance]);
}

void rgb_to_bgr(uint8_t *row, size_t width) { swap_red_blue(row, row, width); }

// Swaps two rows; with `bgr`, also turns red, green, blue into blue, green, red.
void swap_rows(uint8_t *a, uint8_t *b, size_t bytes, bool bgr) {
    std::swap_ranges(a, a + bytes, b);
    if (bgr) {
        swap_red_blue(a, a, bytes / 3);
        swap_red_blue(b, b, bytes / 3);
    }
}

void take_rgb(const uint8_t *src, size_t samples, uint8_t *dst, size_t width) {
    for (size_t x = 0; x < width; ++x, src += samples, dst += 3) {
        dst[0] = src[2];
        dst[1] = src[1];
        dst[2] = src[0];
    }
}

uint8_t ink(int v) { return uint8_t(v < 0 ? 0 : v); }

void cmyk_to_bgr(const uint8_t *src, uint8_t *dst, size_t width) {
    for (size_t x = 0; x < width; ++x, src += 4, dst += 3) {
        const int k = src[3];
        dst[0] = ink(255 - src[2] - k);
        dst[1] = ink(255 - src[1] - k);
        dst[2] = ink(255 - src[0] - k);
    }
}

// Grey, palette and 3-sample RGB rows are as long in the file as in the
// buffer.  A picture of one-row strips decodes each row straight into its
// place.  Otherwise every strip is decoded, packed and in the file's order,
// into the buffer's last packed row x height bytes; then the rows are put in
// the library's order and moved to their stride-spaced places.
class PackedStrips {
public:
    PackedStrips(const ImageHeader *ih, const TiffPriv &p, const Layout &lo, uint8_t *data)
        : p_(p), lo_(lo), data_(data), stride_(image_stride(ih->width, ih->depth)), packed_(lo.out_row),
          bgr_(ih->depth == 24), rows_(data + (stride_ - packed_) * lo.height) {}

    bool one_row() const { return lo_.rows_per_strip == 1; }

    // Where strip s is decoded to, and its length there.
    uint8_t *place(uint64_t s, size_t *n) const {
        if (one_row()) {
            *n = packed_;
            return data_ + stride_ * (p_.orientation == 4 ? s : lo_.height - 1 - s);
        }
        const size_t first = size_t(s) * lo_.rows_per_strip;
        *n = std::min<size_t>(lo_.rows_per_strip, lo_.height - first) * packed_;
        return rows_ + first * packed_;
    }

    // What strip s needs once decoded; a one-row strip is then finished.
    void after_decoding(uint64_t s) const {
        size_t n;
        uint8_t *at = place(s, &n);
        if (p_.predictor == 2)
            for (size_t r = 0; r < n; r += packed_) undo_predictor(at + r, packed_, lo_.samples);
        if (one_row()) {
            if (bgr_) rgb_to_bgr(at, lo_.width);
            std::memset(at + packed_, 0, stride_ - packed_);
        }
    }

    // A strip that failed: the rows decoded before it go to their places and
    // a short read records the rows from the strip's first on as missing.
    QimStatus failed_at(uint64_t s, QimStatus rc) const {
        put_rows_in_place();
        return failed_after_rows(rc, p_.orientation, size_t(s) * lo_.rows_per_strip, lo_.height);
    }

    // After every strip of a picture of many-row strips: the rows to their places.
    void put_rows_in_place() const {
        if (one_row()) return;
        const size_t height = lo_.height;
        bool converted = false;
        if (p_.orientation == 1) {
            // Orientation 1 stores the top row first: it goes to the buffer's last row.
            for (size_t i = 0, j = height - 1; i < j; ++i, --j)
                swap_rows(rows_ + i * packed_, rows_ + j * packed_, packed_, bgr_);
            if (bgr_ && height % 2) rgb_to_bgr(rows_ + height / 2 * packed_, lo_.width);
            converted = true;
        }
        // Each row moves down (or stays), never over a row still to be moved.
        for (size_t y = 0; y < height; ++y) {
            uint8_t *dst = data_ + y * stride_;
            if (dst != rows_ + y * packed_) std::memmove(dst, rows_ + y * packed_, packed_);
            if (bgr_ && !converted) rgb_to_bgr(dst, lo_.width);
            std::memset(dst + packed_, 0, stride_ - packed_);
        }
    }

private:
    const TiffPriv &p_;
    const Layout &lo_;
    uint8_t *data_;
    size_t stride_, packed_;
    bool bgr_;
    uint8_t *rows_;
};

QimStatus decode_packed(StripReader *strips, const PackedStrips &plan, uint64_t count, const uint64_t *offsets) {
    for (uint64_t s = 0; s < count; ++s) {
        size_t n;
        uint8_t *at = plan.place(s, &n);
        progress_piece(s, count);
        if (QimStatus rc = strips->decode(offsets[s], at, n)) return plan.failed_at(s, rc);
        plan.after_decoding(s);
    }
    plan.put_rows_in_place();
    return QIM_OK;
}

// ---- LZW strips side by side (tiff_parts.h) -------------------------------------
//
// Each strip of a round is decoded into its own place in the picture.

constexpr size_t kRoundBytes = size_t(2) << 20;      // compressed bytes read for one round

QimStatus decode_side_by_side(int fd, StripReader *strips, const PackedStrips &plan, uint64_t count,
                              const uint64_t *offsets, const uint64_t *counts, unsigned threads) {
    std::unique_ptr<Round> round(new (std::nothrow) Round);
    std::unique_ptr<uint8_t[]> bytes = alloc_array(kRoundBytes);
    if (!round || !bytes) return decode_packed(strips, plan, count, offsets);
    WorkerTeam team(threads);
    std::unique_ptr<LzwEntry[]> tables = alloc_array<LzwEntry>(size_t(team.size()) * LzwDecoder::kSlots);
    if (!tables) return decode_packed(strips, plan, count, offsets);
    LzwDecoder decoders[kMaxThreads];
    for (unsigned w = 0; w < team.size(); ++w) decoders[w] = LzwDecoder(tables.get() + w * LzwDecoder::kSlots);

    const long file_length = io_file_length(fd);
    auto decode_one = [&](unsigned worker, size_t k) {
        if (round->status[k] == kFromFile) return;
        const uint64_t s = round->first + k;
        size_t n;
        uint8_t *at = plan.place(s, &n);
        MemoryBytes in(bytes.get() + round->at[k], round->length[k]);
        round->status[k] = decoders[worker].decode(&in, at, n);
        if (round->status[k] == QIM_OK) plan.after_decoding(s);
    };
    for (uint64_t first = 0; first < count; first += round->count) {
        progress_piece(first, count);
        read_round(fd, file_length, offsets, counts, count, first, bytes.get(), kRoundBytes, kRoundStrips, round.get());
        team.run(round->count, decode_one);
        for (size_t k = 0; k < round->count; ++k) {
            QimStatus rc = round->status[k];
            if (rc == kFromFile || rc == QIM_READ_FAILED) {
                // Ran out of its bytes in memory: from the file, as on one thread.
                const uint64_t s = first + k;
                size_t n;
                uint8_t *at = plan.place(s, &n);
                if ((rc = strips->decode(offsets[s], at, n)) == QIM_OK) plan.after_decoding(s);
            }
            if (rc) return plan.failed_at(first + k, rc);
        }
    }
    plan.put_rows_in_place();
    return QIM_OK;
}

// CMYK, RGB with extra samples and planar RGB: each strip is decoded into a
// scratch buffer and its rows converted into their places.
QimStatus decode_converted(StripReader *strips, const ImageHeader *ih, const TiffPriv &p, const Layout &lo,
                           const uint64_t *offsets, uint8_t *data) {
    const size_t stride = image_stride(ih->width, ih->depth);
    // A strip of many samples a pixel could otherwise ask for far more
    // memory than the picture it gives.
    size_t scratch_bytes;
    if (!mul_size(lo.file_row, lo.rows_per_strip, &scratch_bytes) ||
        (scratch_bytes > kMaxStripScratch && scratch_bytes / 2 > stride * lo.height))
        return QIM_BAD_SIZE;
    std::unique_ptr<uint8_t[]> scratch = alloc_array(scratch_bytes);
    if (!scratch) return QIM_OUT_OF_MEMORY;
    for (size_t y = 0; y < lo.height; ++y) std::memset(data + y * stride + lo.out_row, 0, stride - lo.out_row);
    for (uint32_t plane = 0; plane < lo.planes; ++plane) {
        for (uint64_t s = 0; s < lo.strips_per_plane; ++s) {
            progress_piece(plane * lo.strips_per_plane + s, lo.planes * lo.strips_per_plane);
            const size_t first = size_t(s) * lo.rows_per_strip;
            const size_t count = std::min<size_t>(lo.rows_per_strip, lo.height - first);
            QimStatus rc = strips->decode(offsets[plane * lo.plane_stride + s], scratch.get(), count * lo.file_row);
            // (a plane before the last that fails leaves every row without its later planes)
            if (rc) return failed_after_rows(rc, p.orientation, plane + 1 == lo.planes ? first : 0, lo.height);
            for (size_t r = 0; r < count; ++r) {
                uint8_t *row = scratch.get() + r * lo.file_row;
                const size_t y = first + r;
                uint8_t *out = data + stride * (p.orientation == 4 ? y : lo.height - 1 - y);
                if (p.predictor == 2) undo_predictor(row, lo.file_row, lo.samples);
                if (p.planar == 2) {
                    uint8_t *dst = out + (2 - plane);  // red goes last in blue, green, red
                    for (size_t x = 0; x < lo.width; ++x) dst[3 * x] = row[x];
                } else if (p.photometric == kPhotoCmyk) {
                    cmyk_to_bgr(row, out, lo.width);
                } else {
                    take_rgb(row, lo.samples, out, lo.width);
                }
            }
        }
    }
    return QIM_OK;
}

bool is_packed(const ImageHeader *ih, const TiffPriv &p, const Layout &lo) {
    return ih->depth != 24 || (p.planar != 2 && lo.samples == 3 && p.photometric == kPhotoRgb);
}

}  // namespace

void read_round(int fd, long file_length, const uint64_t *offsets, const uint64_t *counts, uint64_t strips,
                uint64_t first, uint8_t *bytes, size_t room, size_t most, Round *round) {
    round->first = first;
    round->count = 0;
    size_t used = 0;
    // The read not yet made: file bytes [run_start, run_end) to bytes + run_at,
    // for the round's strips from run_first on.
    uint64_t run_start = 0, run_end = 0;
    size_t run_at = 0, run_first = 0;
    auto flush = [&] {
        if (run_end > run_start &&
            !(io_seek_to(fd, long(run_start)) && io_read_exact(fd, bytes + run_at, size_t(run_end - run_start))))
            for (size_t k = run_first; k < round->count; ++k) round->status[k] = kFromFile;
        run_start = run_end = 0;
    };
    for (uint64_t s = first; s < strips && round->count < std::min(most, kRoundStrips); ++s) {
        const uint64_t start = offsets[s];
        const uint64_t end = start >= uint64_t(file_length) ? start : std::min(start + counts[s], uint64_t(file_length));
        const size_t length = size_t(end - start);
        if (length > room - used && round->count > 0) break;  // the next round begins with it
        const bool in_memory = length > 0 && length <= room;
        if (in_memory && (start != run_end || run_end == run_start)) {
            flush();
            run_start = run_end = start;
            run_at = used;
            run_first = round->count;
        }
        const size_t k = round->count++;
        round->status[k] = in_memory ? QIM_OK : kFromFile;
        round->at[k] = used;
        round->length[k] = in_memory ? length : 0;
        if (!in_memory) continue;
        run_end = end;
        used += length;
    }
    flush();
}

// The threads that decode the strips: several for LZW pictures of several
// strips that are large enough to pay for them.
unsigned decoding_threads(const ImageHeader *ih, const TiffPriv &p, const Layout &lo) {
    if (p.compression != kComprLzw || lo.strips < 2 || !is_packed(ih, p, lo)) return 1;
    return threads_for(p.threads, uint64_t(lo.out_row) * lo.height, kSideBySideFrom);
}

QimStatus decode_rows(int fd, const ImageHeader *ih, const TiffPriv &p, const Layout &lo,
                      const uint64_t *offsets, const uint64_t *counts, uint8_t *data) {
    StripReader strips(fd, io_file_length(fd), p.compression);
    QimStatus rc = strips.init();
    if (rc) return rc;
    if (!is_packed(ih, p, lo)) return decode_converted(&strips, ih, p, lo, offsets, data);
    const PackedStrips plan(ih, p, lo, data);
    // Decoding side by side needs StripByteCounts to say where each strip's
    // bytes end.
    if (const unsigned threads = decoding_threads(ih, p, lo); counts && threads > 1)
        return decode_side_by_side(fd, &strips, plan, lo.strips, offsets, counts, threads);
    return decode_packed(&strips, plan, lo.strips, offsets);
}

}  // namespace qim::tiff
