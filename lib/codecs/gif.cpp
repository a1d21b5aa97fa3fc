// GIF format: one image, chosen by index, out of a GIF87a or GIF89a file, LZW
// decoded (interlaced or not); the writer makes a one-image file with a global
// colour table, optionally interlaced and with a transparent colour.
#include "codecs.h"
#include "gif_parts.h"
#include "lzw_codes.h"
#include "lzw_run.h"
#include "lzw_table.h"
#include "parallel.h"

#include <algorithm>

namespace qim {

using namespace gif;

namespace {

// ---- constants and records --------------------------------------------------

const CodeText kGifTexts[] = {
    {kBadBpp, "bad bits per pixel"},
    {kNoSuchImage, "terminator found before requested image descriptor"},
    {kBadCodeSize, "code size not in range 2 to 9"},
    {kCorrupt, "encoded data is corrupt"},
    {kBadHeader, "bad header"},
};

constexpr int kMaxCodeBits = 12;
constexpr int kTableSize = 1 << kMaxCodeBits;  // 4096 codes
constexpr int kStackSize = kTableSize + 1;
constexpr int kEncoderClearAt = 4094;
constexpr size_t kBlockBytes = 255;

// The four interlace passes: first row and row step.
constexpr int kPassStart[4] = {0, 4, 2, 1};
constexpr int kPassStep[4] = {8, 8, 4, 2};

struct GifPriv {
    int32_t interlaced;
    int32_t errok;
    int32_t table_bits;  // 1..8
    uint8_t palette[768];
};
static_assert(sizeof(GifPriv) <= sizeof(ImageHeader::priv));

// ---- header -----------------------------------------------------------------

int depth_for_table_bits(int bits) {
    if (bits == 1) return 1;
    if (bits >= 2 && bits <= 4) return 4;
    if (bits >= 5 && bits <= 8) return 8;
    return 0;
}

// Reads 3 * 2^bits bytes of colour table.
bool read_colour_table(int fd, int bits, uint8_t *table) {
    return io_read_exact(fd, table, size_t(3) << bits);
}

}  // namespace

namespace gif {

QimStatus skip_sub_blocks(ByteReader &in) {
    for (;;) {
        const int len = in.next();
        if (len < 0) return QIM_READ_FAILED;
        if (len == 0) return QIM_OK;
        if (!in.skip(size_t(len))) return QIM_READ_FAILED;
    }
}

}  // namespace gif

QimStatus gif_query_info(FormatInfo *info) {
    return fill_format_info(info, "GIF", "CompuServe Graphics Interchange Format", "GIF", 0x77);
}

QimStatus gif_read_header(const char *, int fd, ImageHeader *ih, const char *opt) {
    unsigned index = 0;
    option_uint(opt, "index=", &index);

    GifPriv priv{};
    priv.errok = has_option(opt, "errok") ? 1 : 0;

    uint8_t sig[6];
    if (!io_read_exact(fd, sig, sizeof sig)) return QIM_READ_FAILED;
    if (std::memcmp(sig, "GIF87a", 6) != 0 && std::memcmp(sig, "GIF89a", 6) != 0)
        return QIM_BAD_MAGIC;

    uint8_t screen[7];
    if (!io_read_exact(fd, screen, sizeof screen)) return QIM_READ_FAILED;
    const int global_bits = (screen[4] & 7) + 1;
    uint8_t global[768] = {};
    if (screen[4] & 0x80) {
        if (!read_colour_table(fd, global_bits, global)) return QIM_READ_FAILED;
    } else {
        global[3] = global[4] = global[5] = 255;  // black, white
    }

    // The blocks before the image are walked through a buffer; the handle is
    // set back to the first byte not consumed at the end.  Every pass
    // consumes at least one byte, so the walk ends with the file.
    auto reader = byte_reader_open(fd);
    if (!reader) return QIM_OUT_OF_MEMORY;
    ByteReader &in = *reader;
    for (unsigned seen = 0;; ) {
        const int intro = in.next();
        if (intro < 0) return QIM_READ_FAILED;
        if (intro == kExtension) {
            if (in.next() < 0) return QIM_READ_FAILED;  // the label
            if (QimStatus rc = skip_sub_blocks(in); rc != QIM_OK) return rc;
            continue;
        }
        if (intro == kTrailer) return kNoSuchImage;
        if (intro != kImageDescriptor) return kBadHeader;

        uint8_t desc[9];
        if (in.read(desc, sizeof desc) != sizeof desc) return QIM_READ_FAILED;
        const uint8_t flags = desc[8];
        const int local_bits = (flags & 7) + 1;
        uint8_t local[768] = {};
        const size_t local_size = size_t(3) << local_bits;
        if ((flags & 0x80) && in.read(local, local_size) != local_size) return QIM_READ_FAILED;

        if (seen != index) {
            if (in.next() < 0) return QIM_READ_FAILED;  // the minimum code size
            if (QimStatus rc = skip_sub_blocks(in); rc != QIM_OK) return rc;
            ++seen;
            continue;
        }

        ih->width = get_le16(desc + 4);
        ih->height = get_le16(desc + 6);
        priv.interlaced = (flags & 0x40) ? 1 : 0;
        if (flags & 0x80) {
            priv.table_bits = local_bits;
            std::memcpy(priv.palette, local, sizeof local);
        } else {
            priv.table_bits = global_bits;
            std::memcpy(priv.palette, global, sizeof global);
        }
        ih->depth = depth_for_table_bits(priv.table_bits);
        if (ih->depth == 0) return kBadBpp;
        if (QimStatus rc = check_image_size(ih, nullptr); rc != QIM_OK) return rc;
        const long back = -long(in.buffered());
        if (back != 0 && io_seek(fd, back, 1) < 0) return QIM_READ_FAILED;
        priv_store(ih, priv);
        return QIM_OK;  // the handle is left at the image's minimum code size byte
    }
}

// ---- palette ----------------------------------------------------------------

namespace {

// A header that did not come from gif_read_header is refused, not trusted.
bool priv_valid(const ImageHeader *ih, const GifPriv &priv) {
    return priv.table_bits >= 1 && priv.table_bits <= 8 &&
           ih->depth == depth_for_table_bits(priv.table_bits);
}

}  // namespace

QimStatus gif_read_palette(int, ImageHeader *ih, PaletteEntry *pal) {
    const GifPriv priv = priv_load<GifPriv>(ih);
    if (!priv_valid(ih, priv)) return QIM_BAD_ARGUMENT;
    const int entries = 1 << ih->depth;
    for (int i = 0; i < entries; ++i) pal[i] = {128, 128, 128};
    for (int i = 0; i < (1 << priv.table_bits); ++i)
        pal[i] = {priv.palette[3 * i], priv.palette[3 * i + 1], priv.palette[3 * i + 2]};
    return QIM_OK;
}

// ---- data -------------------------------------------------------------------

namespace {

// LSB-first codes from the concatenated data sub-blocks.  A sub-block is used
// only once it has been read whole; a short length byte or sub-block is the
// end of the data.
class CodeReader {
public:
    // With `to_terminator`, an empty sub-block ends the data (it is consumed).
    CodeReader(ByteReader *in, bool to_terminator) : in_(in), to_terminator_(to_terminator) {}
    bool terminated() const { return terminated_; }

    // The next code of `bits` bits, or -1 at the end of the data.
    int read(int bits) {
        while (nbits_ < bits) {
            if (block_pos_ == block_len_ && !next_block()) return -1;
            acc_ |= uint32_t(block_[block_pos_++]) << nbits_;
            nbits_ += 8;
        }
        const int code = int(acc_ & ((1u << bits) - 1));
        acc_ >>= bits;
        nbits_ -= bits;
        return code;
    }

private:
    bool next_block() {
        if (ended_) return false;
        for (;;) {  // empty sub-blocks are read past; each one consumes a byte
            const int len = in_->next();
            if (len < 0) return end();
            if (len == 0 && to_terminator_) {
                terminated_ = true;
                return end();
            }
            for (int i = 0; i < len; ++i) {
                const int b = in_->next();
                if (b < 0) return end();
                block_[i] = uint8_t(b);
            }
            block_pos_ = 0;
            block_len_ = size_t(len);
            if (len > 0) return true;
        }
    }
    bool end() {
        ended_ = true;
        return false;
    }

    ByteReader *in_;
    bool to_terminator_;
    uint8_t block_[kBlockBytes];
    size_t block_pos_ = 0, block_len_ = 0;
    uint32_t acc_ = 0;
    int nbits_ = 0;
    bool ended_ = false, terminated_ = false;
};

// Places decoded pixels into the caller's rows: top row first (the buffer's
// last row), downwards or in the four interlace passes.
//
// With a row handler, `data` is one row (stride bytes), handed to the handler
// as each row is finished instead of being kept.  In bands (begin_band), the
// rows go from the top down into each band the row reader is given, and the
// sink pauses at the end of each band; bands are for images without
// interlace.
template <int Depth>
class PixelSink {
public:
    PixelSink(uint8_t *data, size_t stride, int width, int height, bool interlaced, RowHandler rows = {})
        : data_(data), stride_(stride), width_(width), height_(height), interlaced_(interlaced), rows_(rows),
          row_limit_(height) {
        if (data_) start_row();
    }

    bool done() const { return done_; }
    // The band is full: nothing may be put until the next begin_band.
    bool paused() const { return rows_done_ == row_limit_ && !done_; }
    int rows_done() const { return rows_done_; }

    // The next `rows` rows go into `band`, top-down, `stride` bytes apart.
    void begin_band(uint8_t *band, int rows) {
        data_ = band;
        band_ = true;
        band_first_ = rows_done_;
        row_limit_ = std::min(height_, rows_done_ + rows);
        if (!done_) start_row();
    }

    // Zero for every pixel the stream did not reach; rows that go to a
    // handler are only those the stream finished.
    void fill_rest() {
        if (rows_.fn) return;
        while (!done_ && x_ != 0) put(0);
        while (!done_) {
            std::memset(row_, 0, stride_);
            next_row();
        }
    }
    // The same for the rest of the current band.
    void fill_band() {
        while (!done_ && !paused() && x_ != 0) put(0);
        while (!done_ && !paused()) {
            std::memset(row_, 0, stride_);
            next_row();
        }
    }

    // Room for n pixels in the current row (8 bits only): where they go, or
    // null when the row ends before.
    uint8_t *span(int n) { return width_ - x_ >= n ? row_ + x_ : nullptr; }
    void advance(int n) {
        x_ += n;
        if (x_ == width_) next_row();
    }

    void put(uint8_t v) {
        if constexpr (Depth == 8) {
            row_[x_] = v;
        } else if constexpr (Depth == 4) {
            if (x_ & 1) row_[x_ >> 1] |= v;
            else row_[x_ >> 1] = uint8_t(v << 4);
        } else {
            const int shift = 7 - (x_ & 7);
            if (shift == 7) row_[x_ >> 3] = uint8_t(v << 7);
            else row_[x_ >> 3] |= uint8_t(v << shift);
        }
        if (++x_ == width_) next_row();
    }

private:
    void start_row() {
        x_ = 0;
        row_ = rows_.fn ? data_
               : band_  ? data_ + size_t(y_ - band_first_) * stride_
                        : data_ + size_t(height_ - 1 - y_) * stride_;
        const size_t used = (size_t(width_) * Depth + 7) / 8;
        std::memset(row_ + used, 0, stride_ - used);  // the row's fill bytes
    }
    void next_row() {
        if (rows_.fn) rows_.fn(rows_.ctx, y_, row_);
        ++rows_done_;
        if (!band_) progress_rows(rows_done_);  // in bands, the conversion reports
        if (rows_done_ == height_) {
            done_ = true;
            return;
        }
        if (!interlaced_) {
            ++y_;
        } else {
            y_ += kPassStep[pass_];
            while (y_ >= height_) {  // a pass whose first row lies beyond the picture is skipped
                ++pass_;
                y_ = kPassStart[pass_];
            }
        }
        if (rows_done_ == row_limit_) {  // the band is full: the next row has no place yet
            row_ = nullptr;
            return;
        }
        start_row();
    }

    uint8_t *data_;
    size_t stride_;
    int width_, height_;
    bool interlaced_;
    RowHandler rows_;
    bool band_ = false;
    int band_first_ = 0, row_limit_;
    int x_ = 0, y_ = 0, pass_ = 0, rows_done_ = 0;
    uint8_t *row_ = nullptr;
    bool done_ = false;
};

struct LzwTables {
    std::unique_ptr<uint16_t[]> prefix;
    std::unique_ptr<uint8_t[]> suffix;
    std::unique_ptr<uint8_t[]> stack;
    std::unique_ptr<uint16_t[]> length;  // pixels in each code's string
};

// Paused: the sink's band is full, and run may be called again with the next.
enum class LzwEnd { Done, EndOfData, Corrupt, Paused };

// The LZW decoder of one image, whose state outlasts a band: run decodes
// until the sink has every row, pauses at the end of a band, or the data end.
template <int Depth>
class LzwDecoder {
public:
    LzwDecoder(int min_code_size, uint8_t pixel_mask, LzwTables &t)
        : min_code_size_(min_code_size), clear_(1 << min_code_size), end_(clear_ + 1), first_string_(clear_ + 2),
          pixel_mask_(pixel_mask), prefix_(t.prefix.get()), suffix_(t.suffix.get()), stack_(t.stack.get()),
          length_(t.length.get()) {
        state_.code_size = min_code_size + 1;
        state_.limit = 1 << state_.code_size;
        state_.next = first_string_;
        for (int i = 0; i < first_string_; ++i) length_[i] = 1;
    }

    LzwEnd run(CodeReader &codes, PixelSink<Depth> &sink);

private:
    const int min_code_size_, clear_, end_, first_string_;
    // What changes from code to code, kept here between bands; run works on
    // a copy of it, which the compiler holds in registers (the pixels it
    // stores through byte pointers could otherwise alias the members).
    struct State {
        int code_size = 0, limit = 0, next = 0;
        bool full = false;
        int old = -1;  // none: the state after a clear, and at the start of a stream
        uint8_t first = 0;
        int pending = 0;  // pixels of the last string still on the stack, for the next band
    };
    State state_;
    const uint8_t pixel_mask_;
    uint16_t *prefix_;
    uint8_t *suffix_;
    uint8_t *stack_;
    uint16_t *length_;  // pixels in each code's string
};

template <int Depth>
LzwEnd LzwDecoder<Depth>::run(CodeReader &codes, PixelSink<Depth> &sink) {
    uint16_t *const prefix = prefix_;
    uint8_t *const suffix = suffix_;
    uint8_t *const stack = stack_;
    uint16_t *const length = length_;
    State s = state_;
    struct KeepState {
        State &to, &from;
        ~KeepState() { to = from; }
    } keep{state_, s};
    for (;;) {
        // The rest of a string that did not fit in the band before.
        while (s.pending > 0 && !sink.done()) {
            if (sink.paused()) return LzwEnd::Paused;
            sink.put(stack[--s.pending]);
        }
        s.pending = 0;
        if (sink.done()) return LzwEnd::Done;
        if (sink.paused()) return LzwEnd::Paused;

        int code = codes.read(s.code_size);
        if (code < 0) return LzwEnd::EndOfData;
        if (code == end_) return LzwEnd::Done;
        if (code == clear_) {
            s.code_size = min_code_size_ + 1;
            s.limit = 1 << s.code_size;
            s.next = first_string_;
            s.full = false;
            s.old = -1;
            continue;
        }
        if (s.old < 0) {
            // Nothing is defined yet: only a literal can follow.
            if (code >= clear_) return LzwEnd::Corrupt;
            s.first = uint8_t(code & pixel_mask_);
            sink.put(s.first);
            s.old = code;
            continue;
        }
        if (code > s.next || (code == s.next && s.full)) return LzwEnd::Corrupt;

        // code == next: the string about to be added, old's string plus its
        // first pixel.
        const int len = code == s.next ? length[s.old] + 1 : length[code];
        uint8_t *dst = nullptr;
        if constexpr (Depth == 8) dst = sink.span(len);
        if (dst) {
            // The whole string fits in the row: written back to front in place.
            uint8_t *p = dst + len - 1;
            int cur = code;
            if (code == s.next) {
                *p-- = s.first;
                cur = s.old;
            }
            while (cur >= first_string_ && p > dst) {
                *p-- = suffix[cur];
                cur = prefix[cur];
            }
            s.first = uint8_t(cur & pixel_mask_);
            *p = s.first;
            sink.advance(len);
        } else {
            // Onto the stack, which the loop's head empties into the rows.
            int sp = 0;
            int cur = code;
            if (code == s.next) {
                stack[sp++] = s.first;
                cur = s.old;
            }
            while (cur >= first_string_) {
                if (sp >= kStackSize - 1) return LzwEnd::Corrupt;
                stack[sp++] = suffix[cur];
                cur = prefix[cur];
            }
            s.first = uint8_t(cur & pixel_mask_);
            stack[sp++] = s.first;
            s.pending = sp;
        }

        if (!s.full) {
            prefix[s.next] = uint16_t(s.old);
            suffix[s.next] = s.first;
            length[s.next] = uint16_t(length[s.old] + 1);
            if (++s.next >= s.limit) {
                if (s.code_size < kMaxCodeBits) {
                    ++s.code_size;
                    s.limit <<= 1;
                } else {
                    s.full = true;
                }
            }
        }
        s.old = code;
    }
}

// ---- 8-bit pictures without interlace -------------------------------------
//
// The common kind decodes as a TIFF LZW strip does: the pixels land in the
// stream's order in one packed run of the picture's rows (top row first, in
// the buffer's last width x height bytes), where every string follows the
// one before.  So an entry is the string itself, when it is short, or the
// place where it last appeared and its length; no string is walked pixel by
// pixel.  Then the rows are moved to their places.

// The image's data sub-blocks joined into runs of bytes for the code reader
// (take_all).  A sub-block is used only once it has been read whole; a short
// length byte or sub-block is the end of the data; empty sub-blocks are
// read past, unless `to_terminator` makes the first of them the end.
class SubBlockRuns {
public:
    SubBlockRuns(ByteReader *in, bool to_terminator) : in_(in), to_terminator_(to_terminator) {}
    const uint8_t *take_all(size_t *n) {
        size_t used = 0;
        while (!ended_ && kRunBytes - used >= kBlockBytes) {
            const int len = in_->next();
            if (len < 0 || in_->read(run_ + used, size_t(len)) < size_t(len)) {
                ended_ = true;
                break;
            }
            if (len == 0 && to_terminator_) {
                ended_ = terminated_ = true;
                break;
            }
            used += size_t(len);
        }
        *n = used;
        return used ? run_ : nullptr;
    }
    bool terminated() const { return terminated_; }

private:
    static constexpr size_t kRunBytes = 16384;
    ByteReader *in_;
    bool to_terminator_;
    bool ended_ = false, terminated_ = false;
    uint8_t run_[kRunBytes];
};

// Table entries are those of the shared run decoding (lzw_run.h), one
// pixel a byte.
using RunEntry = lzw_run::Entry;
using lzw_run::grown;
constexpr RunEntry kOnePixel = lzw_run::kOneByte;

// Decodes into out[0..n) in the stream's order, as decode_lzw does into
// rows (the same codes give the same pixels and the same end), and says in
// *done how many pixels the stream gave.  Its code reader is inlined into
// it and it is not inlined into its caller, whatever the optimiser chooses.
__attribute__((noinline)) LzwEnd decode_run(SubBlockRuns *in, int min_code_size, uint8_t pixel_mask,
                                            RunEntry *table, uint8_t *out, size_t n, size_t *done) {
    const unsigned clear = 1u << min_code_size, end = clear + 1, first_string = clear + 2;
    for (unsigned c = 0; c < clear; ++c) table[c] = kOnePixel | (c & pixel_mask);
    table[clear] = table[end] = 0;
    const unsigned first_size = unsigned(min_code_size) + 1;
    // `next` is the code the next entry gets; kTableSize once the table is
    // full.  At `limit` the code size grows.
    unsigned size = first_size, limit = 1u << first_size, next = first_string;
    // The previous code's string (none: length 0), written just now in front of `pos`.
    RunEntry prev = 0;
    size_t prev_len = 0, pos = 0;
    lzw_run::CodeBits<lzw_run::BitOrder::LsbFirst, SubBlockRuns> codes(in);
    unsigned code = 0;
    LzwEnd result = LzwEnd::Done;
    while (pos < n) {
        if (!codes.next(size, &code, pos, n)) {
            result = LzwEnd::EndOfData;
            break;
        }
        RunEntry e;
        if (code < next) {
            e = table[code];
        } else if (code == next && prev_len) {
            e = grown(prev, prev_len, uint8_t(prev), pos);  // old's string plus its first pixel
        } else {
            result = LzwEnd::Corrupt;  // a code not defined yet (only a literal may follow a clear)
            break;
        }
        const unsigned kind = unsigned(e >> 56);
        if (kind == 0) {
            if (code == end) break;
            size = first_size, limit = 1u << first_size, next = first_string, prev_len = 0;
            continue;
        }
        if (prev_len && next < unsigned(kTableSize)) {
            table[next] = grown(prev, prev_len, uint8_t(e), pos);
            // At or past the limit: with a minimum code size of 1 the first
            // string code (4) is already the limit of 2-bit codes.
            if (++next >= limit && size < unsigned(kMaxCodeBits)) {
                ++size;
                limit <<= 1;
            }
        }
        const size_t room = n - pos;
        const size_t len = lzw_run::put(out, pos, room, e);
        prev = e, prev_len = len;
        pos += std::min(room, len);
    }
    *done = pos;
    return result;
}

// The packed run (the buffer's last width x height bytes, top row first)
// into the library's rows: bottom row first, stride-spaced, fill bytes zero.
void spread_rows(uint8_t *data, size_t stride, size_t width, size_t height) {
    uint8_t *const rows = data + (stride - width) * height;
    for (size_t i = 0, j = height - 1; i < j; ++i, --j) std::swap_ranges(rows + i * width, rows + (i + 1) * width, rows + j * width);
    // Each row moves down (or stays), never over a row still to be moved.
    for (size_t y = 0; y < height; ++y) {
        uint8_t *dst = data + y * stride;
        if (dst != rows + y * width) std::memmove(dst, rows + y * width, width);
        std::memset(dst + width, 0, stride - width);
    }
}

LzwEnd decode_8bit_run(ByteReader *in, int min_code_size, const ImageData &image, const ImageHeader *ih,
                       uint8_t *data, size_t stride, bool *out_of_memory, bool *terminated, int *rows_read) {
    std::unique_ptr<RunEntry[]> table = alloc_array<RunEntry>(kTableSize);
    std::unique_ptr<SubBlockRuns> runs(new (std::nothrow) SubBlockRuns(in, image.to_terminator));
    if (!table || !runs) {
        *out_of_memory = true;
        return LzwEnd::Corrupt;
    }
    const size_t width = size_t(ih->width), height = size_t(ih->height), n = width * height;
    uint8_t *const packed = data + (stride - width) * height;
    const uint8_t mask = uint8_t((1u << image.table_bits) - 1);
    size_t done = 0;
    const LzwEnd result = decode_run(runs.get(), min_code_size, mask, table.get(), packed, n, &done);
    *rows_read = int(done / width);
    std::memset(packed + done, 0, n - done);  // zero for every pixel the stream did not reach
    spread_rows(data, stride, width, height);
    *terminated = runs->terminated();
    return result;
}

template <int Depth>
LzwEnd decode_image(CodeReader &codes, int min_code_size, const ImageData &image, LzwTables &t,
                    const ImageHeader *ih, uint8_t *data, size_t stride, int *rows_read) {
    PixelSink<Depth> sink(data, stride, ih->width, ih->height, image.interlaced);
    LzwDecoder<Depth> decoder(min_code_size, uint8_t((1u << image.table_bits) - 1), t);
    const LzwEnd result = decoder.run(codes, sink);
    *rows_read = sink.rows_done();
    sink.fill_rest();
    return result;
}

}  // namespace

namespace gif {

QimStatus decode_image_data(ByteReader &in, const ImageData &image, const ImageHeader *ih, uint8_t *data,
                            bool *terminated, int *rows_read) {
    *terminated = false;
    int rows_done = 0;
    if (!rows_read) rows_read = &rows_done;
    *rows_read = 0;
    ImageSize size;
    if (QimStatus rc = check_image_size(ih, &size); rc != QIM_OK) return rc;

    LzwTables t{alloc_array<uint16_t>(kTableSize), alloc_array<uint8_t>(kTableSize),
                alloc_array<uint8_t>(kStackSize), alloc_array<uint16_t>(kTableSize)};
    if (!t.prefix || !t.suffix || !t.stack || !t.length) return QIM_OUT_OF_MEMORY;

    const int min_code_size = in.next();
    if (min_code_size < 0) return QIM_READ_FAILED;
    // Beyond the 2 to 9 of the published encoders: 1 (written for two-colour
    // images by some) and 10 or 11, which other readers take too; 0 leaves
    // no code for the end, and 12 or more no room in 12-bit codes.
    if (min_code_size < kMinCodeSize || min_code_size > kMaxCodeSize) return kBadCodeSize;

    CodeReader codes(&in, image.to_terminator);
    LzwEnd result;
    if (ih->depth == 8 && !image.interlaced) {
        bool out_of_memory = false;
        result = decode_8bit_run(&in, min_code_size, image, ih, data, size.stride, &out_of_memory, terminated,
                                 rows_read);
        if (out_of_memory) return QIM_OUT_OF_MEMORY;
    } else {
        switch (ih->depth) {
        case 1: result = decode_image<1>(codes, min_code_size, image, t, ih, data, size.stride, rows_read); break;
        case 4: result = decode_image<4>(codes, min_code_size, image, t, ih, data, size.stride, rows_read); break;
        default: result = decode_image<8>(codes, min_code_size, image, t, ih, data, size.stride, rows_read); break;
        }
        *terminated = codes.terminated();
    }
    if (result == LzwEnd::Done || image.errok) return QIM_OK;
    return result == LzwEnd::EndOfData ? QIM_READ_FAILED : kCorrupt;
}

QimStatus decode_image_rows(ByteReader &in, const ImageData &image, int width, int height, RowHandler rows,
                            bool *terminated) {
    *terminated = false;
    LzwTables t{alloc_array<uint16_t>(kTableSize), alloc_array<uint8_t>(kTableSize),
                alloc_array<uint8_t>(kStackSize), alloc_array<uint16_t>(kTableSize)};
    std::unique_ptr<uint8_t[]> row = alloc_array<uint8_t>(size_t(width));
    if (!t.prefix || !t.suffix || !t.stack || !t.length || !row) return QIM_OUT_OF_MEMORY;

    const int min_code_size = in.next();
    if (min_code_size < 0) return QIM_READ_FAILED;
    if (min_code_size < kMinCodeSize || min_code_size > kMaxCodeSize) return kBadCodeSize;

    CodeReader codes(&in, image.to_terminator);
    PixelSink<8> sink(row.get(), size_t(width), width, height, image.interlaced, rows);
    LzwDecoder<8> decoder(min_code_size, uint8_t((1u << image.table_bits) - 1), t);
    const LzwEnd result = decoder.run(codes, sink);
    *terminated = codes.terminated();
    if (result == LzwEnd::Done || image.errok) return QIM_OK;
    return result == LzwEnd::EndOfData ? QIM_READ_FAILED : kCorrupt;
}

}  // namespace gif

QimStatus gif_read_data(int fd, ImageHeader *ih, uint8_t *data) {
    const GifPriv priv = priv_load<GifPriv>(ih);
    if (!priv_valid(ih, priv)) return QIM_BAD_ARGUMENT;
    std::unique_ptr<ByteReader> in = byte_reader_open(fd);
    if (!in) return QIM_OUT_OF_MEMORY;
    const ImageData image{priv.table_bits, priv.interlaced != 0, priv.errok != 0, false};
    bool terminated;
    int rows_read = 0;
    const QimStatus rc = decode_image_data(*in, image, ih, data, &terminated, &rows_read);
    // Data that end early lack the rows below the last whole one (the rows of
    // an interlaced image come in passes, and are not counted).
    if (rc == QIM_READ_FAILED && !image.interlaced) return rows_missing_below(rows_read, ih->height);
    return rc;
}

// ---- rows -------------------------------------------------------------------
//
// An image without interlace converts a band of rows at a time: the decoder
// pauses at each band's end and goes on from there with the next.  Its rows
// and statuses are those of gif_read_data.

namespace {

template <int Depth>
class GifRowReader final : public RowReader {
public:
    GifRowReader(std::unique_ptr<ByteReader> in, const ImageData &image, int min_code_size, LzwTables tables,
                 const ImageHeader *ih, size_t stride)
        : in_(std::move(in)), image_(image), tables_(std::move(tables)), codes_(in_.get(), image.to_terminator),
          sink_(nullptr, stride, ih->width, ih->height, false),
          decoder_(min_code_size, uint8_t((1u << image.table_bits) - 1), tables_), height_(ih->height) {}

    QimStatus read_rows(uint8_t *band, size_t rows) override {
        sink_.begin_band(band, int(rows));
        if (!ended_) {
            const LzwEnd result = decoder_.run(codes_, sink_);
            if (result == LzwEnd::Paused || sink_.done()) return QIM_OK;
            if (result == LzwEnd::EndOfData && !image_.errok) return rows_missing_below(sink_.rows_done(), height_);
            if (result == LzwEnd::Corrupt && !image_.errok) return kCorrupt;
            ended_ = true;  // an end code before the last row, or errok: the rest is zero
        }
        sink_.fill_band();
        return QIM_OK;
    }

private:
    std::unique_ptr<ByteReader> in_;
    ImageData image_;
    LzwTables tables_;
    CodeReader codes_;
    PixelSink<Depth> sink_;
    LzwDecoder<Depth> decoder_;
    int height_;
    bool ended_ = false;
};

template <int Depth>
QimStatus make_row_reader(std::unique_ptr<ByteReader> in, const ImageData &image, int min_code_size,
                          LzwTables tables, const ImageHeader *ih, size_t stride, std::unique_ptr<RowReader> *out) {
    auto reader = make_nothrow<GifRowReader<Depth>>(std::move(in), image, min_code_size, std::move(tables), ih, stride);
    if (!reader) return QIM_OUT_OF_MEMORY;
    *out = std::move(reader);
    return QIM_OK;
}

}  // namespace

bool gif_can_read_rows(const ImageHeader *ih) {
    const GifPriv priv = priv_load<GifPriv>(ih);
    return priv_valid(ih, priv) && !priv.interlaced;  // interlaced rows come in passes over the whole image
}

QimStatus gif_open_row_reader(int fd, ImageHeader *ih, PixelOrder, std::unique_ptr<RowReader> *out) {
    // The checks of gif_read_data and decode_image_data, in their order.
    const GifPriv priv = priv_load<GifPriv>(ih);
    if (!priv_valid(ih, priv) || priv.interlaced) return QIM_BAD_ARGUMENT;
    std::unique_ptr<ByteReader> in = byte_reader_open(fd);
    if (!in) return QIM_OUT_OF_MEMORY;
    ImageSize size;
    if (const QimStatus rc = check_image_size(ih, &size)) return rc;
    LzwTables t{alloc_array<uint16_t>(kTableSize), alloc_array<uint8_t>(kTableSize),
                alloc_array<uint8_t>(kStackSize), alloc_array<uint16_t>(kTableSize)};
    if (!t.prefix || !t.suffix || !t.stack || !t.length) return QIM_OUT_OF_MEMORY;
    const int min_code_size = in->next();
    if (min_code_size < 0) return rows_missing_below(0, ih->height);
    if (min_code_size < kMinCodeSize || min_code_size > kMaxCodeSize) return kBadCodeSize;
    const ImageData image{priv.table_bits, false, priv.errok != 0, false};
    switch (ih->depth) {
    case 1: return make_row_reader<1>(std::move(in), image, min_code_size, std::move(t), ih, size.stride, out);
    case 4: return make_row_reader<4>(std::move(in), image, min_code_size, std::move(t), ih, size.stride, out);
    default: return make_row_reader<8>(std::move(in), image, min_code_size, std::move(t), ih, size.stride, out);
    }
}

// ---- writer -----------------------------------------------------------------

namespace {


// Packs codes LSB-first into 255-byte data sub-blocks.
class CodeWriter {
public:
    explicit CodeWriter(WriteBuffer *out) : out_(out) {}
    void write(int code, int bits) {
        acc_ |= uint32_t(code) << nbits_;
        nbits_ += bits;
        while (nbits_ >= 8) {
            block_[used_++] = uint8_t(acc_);
            acc_ >>= 8;
            nbits_ -= 8;
            if (used_ == kBlockBytes) emit_block();
        }
    }
    // Codes gathered apart (a piece's, see PieceCodes): its whole bytes,
    // shifted into place when this stream is inside a byte, then its last bits.
    void append(const uint8_t *bytes, size_t n, unsigned tail, int tail_bits) {
        for (size_t i = 0; i < n;) {
            const size_t take = std::min(n - i, kBlockBytes - used_);
            if (nbits_ == 0) {
                std::memcpy(block_ + used_, bytes + i, take);
            } else {
                for (size_t k = 0; k < take; ++k) {
                    acc_ |= uint32_t(bytes[i + k]) << nbits_;
                    block_[used_ + k] = uint8_t(acc_);
                    acc_ >>= 8;
                }
            }
            used_ += take;
            i += take;
            if (used_ == kBlockBytes) emit_block();
        }
        if (tail_bits) write(int(tail), tail_bits);
    }
    // The remaining bits as one shorter block, then the terminating length 0.
    void finish() {
        if (nbits_ > 0) {
            block_[used_++] = uint8_t(acc_);
            acc_ = 0;
            nbits_ = 0;
        }
        if (used_ > 0) emit_block();
        out_->put(uint8_t(0));
    }

private:
    void emit_block() {
        out_->put(uint8_t(used_));
        out_->put(block_, used_);
        used_ = 0;
    }
    WriteBuffer *out_;
    uint8_t block_[kBlockBytes + 1];
    size_t used_ = 0;
    uint32_t acc_ = 0;
    int nbits_ = 0;
};

// The codes of one piece of a picture encoded on its own, packed LSB-first
// into memory: whole bytes, then the 0..7 bits that do not yet make one.
// The buffer holds the most a piece can need; pieces encoded side by side
// sit on cache lines of their own.
class alignas(64) PieceCodes {
public:
    // Left unfilled: only the pages the codes reach are ever touched.
    bool reserve(size_t pixels) {
        // at most one code of 12 bits a pixel, and the codes that end a piece
        bytes_.reset(new (std::nothrow) uint8_t[pixels + pixels / 2 + 16]);
        return bool(bytes_);
    }
    void clear() { used_ = 0, acc_ = 0, nbits_ = 0; }
    void write(int code, int bits) {
        acc_ |= uint32_t(code) << nbits_;
        nbits_ += bits;
        while (nbits_ >= 8) {
            bytes_[used_++] = uint8_t(acc_);
            acc_ >>= 8;
            nbits_ -= 8;
        }
    }
    void append_to(CodeWriter *out) const { out->append(bytes_.get(), used_, acc_, nbits_); }

private:
    std::unique_ptr<uint8_t[]> bytes_;
    size_t used_ = 0;
    uint32_t acc_ = 0;
    int nbits_ = 0;
};

// The pixels of the picture in the order they are encoded.
class PixelSource {
public:
    PixelSource(const uint8_t *data, size_t stride, int height, int depth, bool ilace)
        : data_(data), stride_(stride), height_(height), depth_(depth), ilace_(ilace) {}

    // The row that comes `n`-th in encoding order.
    const uint8_t *row_in_order(int n) const {
        if (!ilace_) return row(n);
        for (int pass = 0; pass < 4; ++pass) {
            const int rows = kPassStart[pass] < height_ ? (height_ - kPassStart[pass] + kPassStep[pass] - 1) / kPassStep[pass] : 0;
            if (n < rows) return row(kPassStart[pass] + n * kPassStep[pass]);
            n -= rows;
        }
        return nullptr;  // not reached for n < height
    }
    uint8_t pixel(const uint8_t *r, int x) const {
        if (depth_ == 8) return r[x];
        if (depth_ == 4) return uint8_t((r[x >> 1] >> ((x & 1) ? 0 : 4)) & 15);
        return uint8_t((r[x >> 3] >> (7 - (x & 7))) & 1);
    }

private:
    const uint8_t *row(int y) const { return data_ + size_t(height_ - 1 - y) * stride_; }
    const uint8_t *data_;
    size_t stride_;
    int height_, depth_;
    bool ilace_;
};

// A piece of the stream begins with an empty table: the stream's first
// with a clear code, the others after the clear code that ended the piece
// before.
template <typename Out, typename Table>
class LzwEncoder {
public:
    // False when the table cannot be had.
    bool init(int min_code_size) {
        m_ = min_code_size, clear_ = 1 << m_, end_ = clear_ + 1;
        next_ = end_;
        reset();
        return table_.init(unsigned(m_));
    }

    void begin(Out *out, bool first) {
        out_ = out;
        reset();
        cur_ = -1;
        if (first) out_->write(clear_, code_size_);
    }

    // Adds the pixels p[0] to p[n - 1].
    void add(const uint8_t *p, int n) {
        int cur = cur_;  // a local, so that the table stores do not make it reload
        for (int x = 0; x < n; ++x) {
            const uint8_t px = p[x];
            if (cur < 0) {
                cur = px;
                continue;
            }
            uint32_t slot = 0;
            if (const unsigned c = table_.find(unsigned(cur), px, &slot)) {
                cur = int(c);
                continue;
            }
            cur = assign(cur, px, slot);
        }
        cur_ = cur;
    }

    // Says the open string, then the end code (the stream's last piece) or
    // a clear code (the next piece starts afresh).
    void finish(bool last = true) {
        if (cur_ < 0) {
            // The table was just cleared: the next piece starts afresh.
            if (last) out_->write(end_, code_size_);
            return;
        }
        out_->write(cur_, code_size_);
        // The reader adds a string for the code just written and may then
        // read the next code with one bit more.
        const int size = next_ + 1 >= limit_ && code_size_ < kMaxCodeBits ? code_size_ + 1 : code_size_;
        out_->write(last ? end_ : clear_, size);
    }

private:
    // Writes the open string `cur`, which `p` does not extend, gives the
    // string cur + p (at `slot` in the table) the next code and returns the
    // string p opens, or -1 after a clear.
    int assign(int cur, uint8_t p, uint32_t slot) {
        out_->write(cur, code_size_);
        ++next_;
        table_.add(slot, unsigned(cur), p, unsigned(next_));
        if (next_ >= limit_) {
            limit_ <<= 1;
            ++code_size_;
        } else if (next_ >= kEncoderClearAt) {
            out_->write(p, code_size_);
            out_->write(clear_, code_size_);
            reset();
            return -1;
        }
        return p;
    }

    void reset() {
        if (next_ > end_) table_.clear();
        next_ = end_;
        code_size_ = m_ + 1;
        limit_ = 1 << code_size_;
    }

    int m_ = 8, clear_ = 256, end_ = 257;
    Out *out_ = nullptr;
    Table table_;
    int cur_ = -1;  // code of the open string, -1 when none is open
    int next_ = 0, code_size_ = 0, limit_ = 0;
};

}  // namespace

namespace gif {

WriteOptions parse_write_options(const char *opt, const ImageHeader *ih) {
    WriteOptions o{ih->width, ih->height, 0, 0, 0, false, false, false, 0, 1, -1};
    option_int(opt, "xscreen=", &o.xscreen);
    option_int(opt, "yscreen=", &o.yscreen);
    option_int(opt, "background=", &o.background);
    option_int(opt, "xpos=", &o.xpos);
    option_int(opt, "ypos=", &o.ypos);
    o.interlace = has_option(opt, "ilace");
    o.threads = threads_from_options(opt);
    if (find_option_key(opt, "delay=")) {
        option_int(opt, "delay=", &o.delay);
        o.delay = std::clamp(o.delay, 0, 0xFFFF);
    }
    if (const char *t = find_option_key(opt, "transcol=")) {
        if (equal_nocase(t + 9, "edge", 4)) {
            o.transparent = true;
            o.transparent_edge = true;
        } else if (option_int(opt, "transcol=", &o.transcol)) {
            o.transparent = true;
        }
    }
    return o;
}

uint8_t transparent_colour(const WriteOptions &o, const uint8_t *data, int depth) {
    if (!o.transparent_edge) return uint8_t(o.transcol);
    if (depth == 8) return data[0];
    if (depth == 4) return data[0] >> 4;
    return data[0] >> 7;
}

void put16(WriteBuffer &out, int v) {
    uint8_t b[2];
    put_le16(b, uint32_t(v));
    out.put(b, 2);
}

namespace {

void put_colour_table(WriteBuffer &out, int depth, const PaletteEntry *pal) {
    for (int i = 0; i < (1 << depth); ++i) {
        const uint8_t rgb[3] = {pal[i].r, pal[i].g, pal[i].b};
        out.put(rgb, 3);
    }
}

}  // namespace

void put_screen(WriteBuffer &out, const WriteOptions &o, int depth, const PaletteEntry *pal) {
    put16(out, o.xscreen);
    put16(out, o.yscreen);
    out.put(uint8_t(0x80 + (depth - 1) * 16 + (depth - 1)));
    out.put(uint8_t(o.background));
    out.put(uint8_t(0));
    put_colour_table(out, depth, pal);
}

void put_image_descriptor(WriteBuffer &out, const WriteOptions &o, const ImageHeader *ih,
                          const PaletteEntry *local_table) {
    out.put(kImageDescriptor);
    put16(out, o.xpos);
    put16(out, o.ypos);
    put16(out, ih->width);
    put16(out, ih->height);
    out.put(uint8_t((ih->depth - 1) | (o.interlace ? 0x40 : 0) | (local_table ? 0x80 : 0)));
    if (local_table) put_colour_table(out, ih->depth, local_table);
}

namespace {

// Pixels in one piece of a picture's stream: a picture of up to this many is
// encoded as one run; a larger one in pieces of whole rows, each beginning
// with an empty table, encoded side by side and joined in order.  Where the
// pieces begin depends only on the picture, so the bytes are the same for
// every number of threads.
constexpr size_t kPiecePixels = size_t(1) << 16;

// One encoder and its unpacked row per thread.
struct alignas(64) PieceWorker {
    LzwEncoder<PieceCodes, lzw::HashTable> lzw;
    std::unique_ptr<uint8_t[]> row;
};

template <typename Encoder>
void encode_rows(Encoder &lzw, const PixelSource &src, int from, int to, int width, int depth,
                 uint8_t *row, bool report) {
    for (int n = from; n < to; ++n) {
        const uint8_t *r = src.row_in_order(n);
        if (depth != 8) {
            // 1- and 4-bit rows are unpacked into a byte a pixel before encoding.
            for (int x = 0; x < width; ++x) row[size_t(x)] = src.pixel(r, x);
            r = row;
        }
        lzw.add(r, width);
        if (report) progress_rows(n + 1);
    }
}

// The layout of a picture's stream in pieces.
struct Pieces {
    int rows;      // rows of a piece (the last may have fewer)
    size_t count;  // pieces
};

Pieces pieces_of(int width, int height) {
    const int rows = int(std::min<size_t>(size_t(height), std::max<size_t>(1, kPiecePixels / size_t(width))));
    return {rows, (size_t(height) + size_t(rows) - 1) / size_t(rows)};
}

// Pieces encoded side by side, each with a table of its own, and
// joined in order on the calling thread.
QimStatus encode_side_by_side(CodeWriter &codes, const PixelSource &src, const Pieces &pieces, int m, int width,
                              int height, int depth, WorkerTeam &team) {
    // A round is a piece for every thread: their codes are held until the
    // calling thread joins them in order.
    const size_t round = std::min<size_t>(pieces.count, team.size());
    std::unique_ptr<PieceWorker[]> workers(new (std::nothrow) PieceWorker[team.size()]);
    std::unique_ptr<PieceCodes[]> out(new (std::nothrow) PieceCodes[round]);
    if (!workers || !out) return QIM_OUT_OF_MEMORY;
    for (unsigned w = 0; w < team.size(); ++w) {
        workers[w].lzw.init(m);
        if (depth != 8 && !(workers[w].row = alloc_array<uint8_t>(size_t(width)))) return QIM_OUT_OF_MEMORY;
    }
    for (size_t k = 0; k < round; ++k)
        if (!out[k].reserve(size_t(pieces.rows) * size_t(width))) return QIM_OUT_OF_MEMORY;

    for (size_t first = 0; first < pieces.count; first += round) {
        const size_t count = std::min(round, pieces.count - first);
        auto encode = [&](unsigned w, size_t k) {
            const size_t piece = first + k;
            PieceWorker &me = workers[w];
            out[k].clear();
            me.lzw.begin(&out[k], piece == 0);
            const int from = int(piece) * pieces.rows, to = std::min(height, from + pieces.rows);
            encode_rows(me.lzw, src, from, to, width, depth, me.row.get(), false);
            me.lzw.finish(piece + 1 == pieces.count);
        };
        team.run(count, encode);
        for (size_t k = 0; k < count; ++k) {
            out[k].append_to(&codes);
            progress_rows(std::min<int64_t>(height, int64_t(first + k + 1) * pieces.rows));
        }
    }
    return QIM_OK;
}

}  // namespace

QimStatus put_image_data(WriteBuffer &out, const ImageHeader *ih, const uint8_t *data, bool interlace,
                         unsigned threads) {
    const int depth = ih->depth, width = ih->width, height = ih->height;
    const int m = depth == 1 ? 2 : depth;
    const PixelSource src(data, image_stride(width, depth), height, depth, interlace);
    const Pieces pieces = pieces_of(width, height);
    const unsigned use = pieces.count > 1 ? idle_threads_for(threads, pieces.count, 2, kMaxWorkers) : 1;
    if (use > 1) {
        WorkerTeam team(use);
        out.put(uint8_t(m));
        CodeWriter codes(&out);
        if (QimStatus rc = encode_side_by_side(codes, src, pieces, m, width, height, depth, team); rc != QIM_OK)
            return rc;
        codes.finish();
        return QIM_OK;
    }

    // One thread: the pieces one after another straight into the blocks,
    // through the fastest table.
    using Encoder = LzwEncoder<CodeWriter, lzw::DirectTable>;
    std::unique_ptr<Encoder> lzw(new (std::nothrow) Encoder);
    auto row = alloc_array<uint8_t>(depth == 8 ? 0 : size_t(width));
    if (!lzw || !lzw->init(m) || !row) return QIM_OUT_OF_MEMORY;
    out.put(uint8_t(m));
    CodeWriter codes(&out);
    for (size_t piece = 0; piece < pieces.count; ++piece) {
        lzw->begin(&codes, piece == 0);
        const int from = int(piece) * pieces.rows;
        encode_rows(*lzw, src, from, std::min(height, from + pieces.rows), width, depth, row.get(), true);
        lzw->finish(piece + 1 == pieces.count);
    }
    codes.finish();
    return QIM_OK;
}

}  // namespace gif

QimStatus gif_write(const char *, int fd, const ImageHeader *ih, const PaletteEntry *pal,
                    const uint8_t *data, const char *opt) {
    if (ih->depth != 1 && ih->depth != 4 && ih->depth != 8) return QIM_NOT_SUPPORTED;
    if (QimStatus rc = check_image_size(ih, nullptr); rc != QIM_OK) return rc;
    if (ih->width > 0xFFFF || ih->height > 0xFFFF) return QIM_BAD_SIZE;
    if (!pal || !data) return QIM_BAD_ARGUMENT;

    const WriteOptions o = parse_write_options(opt, ih);
    auto out = write_buffer_open(fd);
    if (!out) return QIM_OUT_OF_MEMORY;

    // A graphic control extension, when the file has a transparent colour or
    // a delay, makes it GIF89a.
    const bool control = o.transparent || o.delay >= 0;
    out->put(reinterpret_cast<const uint8_t *>(control ? "GIF89a" : "GIF87a"), 6);
    put_screen(*out, o, ih->depth, pal);
    if (control) {
        const int delay = std::max(o.delay, 0);
        const uint8_t gce[8] = {0x21, 0xF9, 0x04, uint8_t(o.transparent ? 0x01 : 0x00), uint8_t(delay), uint8_t(delay >> 8),
                                o.transparent ? transparent_colour(o, data, ih->depth) : uint8_t(0), 0x00};
        out->put(gce, sizeof gce);
    }
    put_image_descriptor(*out, o, ih, nullptr);
    if (QimStatus rc = put_image_data(*out, ih, data, o.interlace, o.threads); rc != QIM_OK) return rc;
    out->put(kTrailer);
    return out->flush() ? QIM_OK : QIM_WRITE_FAILED;
}

const char *gif_error_text(QimStatus code) { return lookup_code_text(kGifTexts, code); }

}  // namespace qim
