// Internal helpers shared by the library core and every codec.
//
// Codecs reach files only through the io_* helpers (which call the installed
// file routines), parse options only with find_option_word / find_option_key /
// option_int, and compute buffer sizes only with check_image_size and the
// checked-arithmetic helpers below.
#pragma once

#include "missing_rows.h"
#include "progress.h"
#include "vlqim.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

namespace qim {

// ---- the format table -------------------------------------------------------

struct FormatEntry {
    QimStatus (*query_info)(FormatInfo *info);
    QimStatus (*read_header)(const char *fn, int fd, ImageHeader *ih, const char *opt);
    QimStatus (*read_palette)(int fd, ImageHeader *ih, PaletteEntry *pal);
    QimStatus (*read_data)(int fd, ImageHeader *ih, uint8_t *data);
    QimStatus (*write)(const char *fn, int fd, const ImageHeader *ih,
                       const PaletteEntry *pal, const uint8_t *data, const char *opt);
    const char *(*error_text)(QimStatus code);
};

extern const FormatEntry kFormatTable[QIM_N_FORMATS];

// The handlers of the formats that hold several images, by format index; a
// null handler means the format cannot do that.
struct SequenceEntry {
    QimStatus (*write_begin)(const char *fn, int fd, ImageHeader *ih, const PaletteEntry *pal,
                             int loop, const char *opt);
    QimStatus (*write_frame)(int fd, ImageHeader *ih, const PaletteEntry *pal, const uint8_t *data,
                             int delay);
    QimStatus (*write_end)(int fd, ImageHeader *ih);
    QimStatus (*query_n_images)(const char *fn, int fd, int *n);
    QimStatus (*read_begin)(const char *fn, int fd, ImageHeader *ih, PaletteEntry *pal, QimSequenceInfo *seq,
                            const char *opt);
    QimStatus (*read_frame)(int fd, ImageHeader *ih, uint8_t *data, QimFrameInfo *frame);
    QimStatus (*read_end)(int fd, ImageHeader *ih);
};

extern const SequenceEntry kSequenceTable[QIM_N_FORMATS];

// A codec's own status codes and their texts.
struct CodeText {
    QimStatus code;
    const char *text;
};

template <size_t N>
const char *lookup_code_text(const CodeText (&table)[N], QimStatus code) {
    for (const CodeText &row : table)
        if (row.code == code) return row.text;
    return nullptr;
}

// Fills a FormatInfo from a codec's four constants.
inline QimStatus fill_format_info(FormatInfo *info, const char *short_name,
                                  const char *long_name, const char *extensions,
                                  int32_t flags) {
    info->short_name = short_name;
    info->long_name = long_name;
    info->extensions = extensions;
    info->flags = flags;
    return QIM_OK;
}

// ---- checked arithmetic and the shared size check ---------------------------

inline bool mul_size(size_t a, size_t b, size_t *out) { return !__builtin_mul_overflow(a, b, out); }
inline bool add_size(size_t a, size_t b, size_t *out) { return !__builtin_add_overflow(a, b, out); }

// The largest pixel buffer any reader or writer accepts.
constexpr size_t kMaxImageBytes = 0x7FFFFFFF;

struct ImageSize {
    size_t stride;  // bytes per row, padded to 4
    size_t bytes;   // stride * height
};

// Width and height at least 1, depth 1, 4, 8 or 24, stride * height within
// kMaxImageBytes; else QIM_BAD_SIZE.
QimStatus check_image_size(int64_t width, int64_t height, int32_t depth, ImageSize *out);
inline QimStatus check_image_size(const ImageHeader *ih, ImageSize *out) {
    return check_image_size(ih->width, ih->height, ih->depth, out);
}

// Stride of a row of `width` pixels at `depth` bits (no range check; use only
// after check_image_size succeeded for the same values).
inline size_t image_stride(int64_t width, int32_t depth) {
    return static_cast<size_t>(((width * depth + 31) / 32) * 4);
}

// ---- options ----------------------------------------------------------------

// Position in `opt` of the first token (separated by " \t,") equal to `word`
// ignoring case; nullptr if none.
const char *find_option_word(const char *opt, const char *word);
// Position in `opt` of the first token that begins with `key` ignoring case.
const char *find_option_key(const char *opt, const char *key);
// Finds `key` and converts the decimal number after it (as "%d" does,
// saturating at the int range).  False, and *value unchanged, if the key is
// absent or no number follows it.
bool option_int(const char *opt, const char *key, int *value);
// As option_int, but unsigned ("%u": a leading '-' negates modulo 2^32).
bool option_uint(const char *opt, const char *key, unsigned *value);
inline bool has_option(const char *opt, const char *word) { return find_option_word(opt, word) != nullptr; }

// True when the first n bytes of a and b are equal after case mapping; stops
// at the first differing byte.
bool equal_nocase(const char *a, const char *b, size_t n);

// ---- file access through the installed routines -----------------------------

// One call of the installed read routine, counted against the call's work
// limit; -1 without reading once the call is halted (stopped, or past a
// limit).  Every read of a codec goes through here.
int io_read_some(int fd, void *buf, int len);
// Reads exactly n bytes (looping over short reads); false if the file ends or
// fails first.  *got, when given, receives the number of bytes read.
bool io_read_exact(int fd, void *buf, size_t n, size_t *got = nullptr);
// Writes exactly n bytes; false on a short or failed write.
bool io_write_exact(int fd, const void *buf, size_t n);
// The same over the first n bytes of the caller's pixel buffer, reporting
// progress (progress_bytes) as the blocks go.
bool io_read_pixels(int fd, uint8_t *data, size_t n, size_t *got = nullptr);
bool io_write_pixels(int fd, const uint8_t *data, size_t n);
// io_read_exact of one piece of the pixel work (progress_piece), reporting
// progress within it.
bool io_read_piece(int fd, uint8_t *out, size_t n);
long io_seek(int fd, long pos, int whence);
inline bool io_seek_to(int fd, long pos) { return pos >= 0 && io_seek(fd, pos, 0) == pos; }
// Length of the file, leaving the position where it was; -1 on failure.
long io_file_length(int fd);

bool io_read_u8(int fd, uint8_t *v);
bool io_read_le16(int fd, uint16_t *v);
bool io_read_le32(int fd, uint32_t *v);

// ---- byte order in memory ---------------------------------------------------

inline uint16_t get_le16(const uint8_t *p) { return uint16_t(p[0] | p[1] << 8); }
inline uint32_t get_le32(const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
inline uint16_t get_be16(const uint8_t *p) { return uint16_t(p[0] << 8 | p[1]); }
inline uint32_t get_be32(const uint8_t *p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]); }
inline void put_le16(uint8_t *p, uint32_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
inline void put_le32(uint8_t *p, uint32_t v) { put_le16(p, v); put_le16(p + 2, v >> 16); }
inline void put_be16(uint8_t *p, uint32_t v) { p[0] = uint8_t(v >> 8); p[1] = uint8_t(v); }
inline void put_be32(uint8_t *p, uint32_t v) { put_be16(p, v >> 16); put_be16(p + 2, v); }

// ---- pixel rows ---------------------------------------------------------------

// Copies `pixels` 3-byte pixels from src to dst, the first and third byte of
// each exchanged (red, green, blue <-> blue, green, red).  src may be dst
// (in place); otherwise the two must not overlap.
void swap_red_blue(const uint8_t *src, uint8_t *dst, size_t pixels);

// An n-bit field (1 <= bits <= 32) of a packed pixel widened to 8 bits, so
// that 0 stays 0 and the largest value is 255, rounded to the nearest step
// (a 5-bit 31 is 255, 16 is 132).
constexpr uint8_t widen_field(uint32_t value, unsigned bits) {
    const uint64_t largest = bits >= 32 ? 0xFFFFFFFFu : (uint64_t(1) << bits) - 1;
    if (value > largest) value = uint32_t(largest);
    return uint8_t((uint64_t(value) * 255 + largest / 2) / largest);
}

// A colour sample with an alpha value composited over white:
// (a * c + (255 - a) * 255 + 127) / 255, so that a = 255 keeps c and a = 0
// gives white.
inline uint8_t over_white(unsigned c, unsigned a) { return uint8_t((a * c + (255 - a) * 255 + 127) / 255); }

// ---- the buffered forward-only byte reader ----------------------------------

class ByteReader {
public:
    static constexpr size_t kBufferSize = 16384;
    explicit ByteReader(int fd) : fd_(fd) {}
    // Next byte 0..255, or -1 at end of file or on error (every later call
    // tries to read again).
    int next() {
        if (pos_ == count_ && !refill()) return -1;
        return buf_[pos_++];
    }
    // All bytes buffered and not yet consumed (refilling once when there
    // are none), now counted as consumed: for decoders that take their input
    // in runs.  Null, and *n = 0, at end of file or on error.
    const uint8_t *take_all(size_t *n) {
        if (pos_ == count_ && !refill()) {
            *n = 0;
            return nullptr;
        }
        const uint8_t *p = buf_ + pos_;
        *n = count_ - pos_;
        pos_ = count_;
        return p;
    }
    // Up to n bytes into dst, refilling as needed; fewer only at the end of
    // the file or on an error.
    size_t read(uint8_t *dst, size_t n) {
        size_t done = 0;
        while (done < n && (pos_ < count_ || refill())) {
            const size_t k = n - done < count_ - pos_ ? n - done : count_ - pos_;
            std::memcpy(dst + done, buf_ + pos_, k);
            pos_ += k, done += k;
        }
        return done;
    }

    // Consumes n bytes without copying them; false when the file ends first.
    bool skip(size_t n) {
        while (n > 0) {
            if (pos_ == count_ && !refill()) return false;
            const size_t k = n < count_ - pos_ ? n : count_ - pos_;
            pos_ += k, n -= k;
        }
        return true;
    }
    // Bytes read from the file but not consumed yet.
    size_t buffered() const { return count_ - pos_; }

private:
    bool refill();
    int fd_;
    size_t pos_ = 0, count_ = 0;
    uint8_t buf_[kBufferSize];
};

// nullptr when memory runs out (the codec then returns QIM_OUT_OF_MEMORY).
std::unique_ptr<ByteReader> byte_reader_open(int fd);

// ---- buffered output ----------------------------------------------------------

// Collects a writer's output and hands it to the file routines in large
// pieces; the file's bytes are those of the individual puts.  After the first
// failed write nothing more is written and flush() answers false.
class WriteBuffer {
public:
    static constexpr size_t kSize = 65536;
    explicit WriteBuffer(int fd) : fd_(fd) {}
    void put(const void *p, size_t n);
    void put(uint8_t b) {
        if (used_ == kSize) flush();
        buf_[used_++] = b;
    }
    void put_text(const char *text) { put(text, std::strlen(text)); }
    bool flush();
    bool ok() const { return ok_; }

private:
    int fd_;
    bool ok_ = true;
    size_t used_ = 0;
    uint8_t buf_[kSize];
};

// nullptr when memory runs out (the writer then returns QIM_OUT_OF_MEMORY).
std::unique_ptr<WriteBuffer> write_buffer_open(int fd);

// ---- memory -----------------------------------------------------------------

// A zero-filled heap buffer that reports failure instead of throwing.
template <typename T = uint8_t>
std::unique_ptr<T[]> alloc_array(size_t n) {
    static_assert(std::is_trivial_v<T>);
    if (n > SIZE_MAX / sizeof(T)) return nullptr;
    return std::unique_ptr<T[]>(new (std::nothrow) T[n ? n : 1]());
}

// ---- chained structures -------------------------------------------------------

// The file offsets a walk along a chain of links (IFDs, bitmap arrays) has
// passed, so that a chain which comes back to one is seen as the loop it is
// while links that point backwards to new places are followed.
class VisitedOffsets {
public:
    // Room for n offsets (the walk's bound); false when memory runs out.
    bool reserve(size_t n) {
        while (slots_ < 2 * n) slots_ *= 2;
        table_ = alloc_array<uint64_t>(slots_);
        return table_ != nullptr;
    }
    // Adds the offset; false when it was there already.  At most the
    // reserved number of offsets may be added.
    bool insert(uint64_t offset) {
        const uint64_t key = offset + 1;  // 0 marks a free slot
        const uint64_t hash = offset * 0x9E3779B97F4A7C15u;
        for (size_t i = size_t(hash >> 32) & (slots_ - 1);; i = (i + 1) & (slots_ - 1)) {
            if (table_[i] == key) return false;
            if (table_[i] == 0) {
                table_[i] = key;
                return true;
            }
        }
    }

private:
    size_t slots_ = 16;
    std::unique_ptr<uint64_t[]> table_;
};

// ---- the private area of an ImageHeader -------------------------------------

template <typename T>
void priv_store(ImageHeader *ih, const T &value) {
    static_assert(std::is_trivially_copyable_v<T> && sizeof(T) <= sizeof(ih->priv));
    std::memcpy(ih->priv, &value, sizeof(T));
}
template <typename T>
T priv_load(const ImageHeader *ih) {
    static_assert(std::is_trivially_copyable_v<T> && sizeof(T) <= sizeof(ih->priv));
    T value;
    std::memcpy(&value, ih->priv, sizeof(T));
    return value;
}

}  // namespace qim
