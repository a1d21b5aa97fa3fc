// Greymap (P5, and the plain P2) and Pixmap (P6, and the plain P3) formats;
// the Greymap codec also reads bitmaps (P4 and the plain P1) as 1-bit
// pictures.
//
// Every kind starts with the magic, then width, height and (but for bitmaps)
// the maximum sample value as decimal text, each preceded by white space and
// the last followed by exactly one character; the samples follow, top line
// first: bytes, or big-endian pairs of bytes when the maximum is above 255,
// or decimal text in the plain kinds.  Every read handler parses the text
// header again from the start of the file, which leaves the file at the
// first sample; the private area only tells the band reader which kind the
// file is.
#include "codecs.h"

#include <algorithm>
#include <cstdio>

namespace qim {

namespace {

constexpr QimStatus kPgmBadMaximum = 100;
constexpr QimStatus kPpmBadMaximum = 200;
constexpr int64_t kNumberCap = int64_t(1) << 32;  // text numbers saturate here
constexpr int64_t kMissing = -1;                  // a number that did not start with a digit
constexpr int kMinMaximum = 2, kMaxMaximum = 65535;
constexpr int kMaxByteMaximum = 255;  // above it a sample takes two bytes

const CodeText kPgmTexts[] = {
    {kPgmBadMaximum, "bad maximum pixel intensity"},
};

const CodeText kPpmTexts[] = {
    {kPpmBadMaximum, "bad maximum pixel intensity"},
};

// ---- header -----------------------------------------------------------------

struct PnmHeader {
    int64_t width, height, maximum;
    uint8_t magic;  // the digit after the "P"
};

bool bitmap_kind(uint8_t magic) { return magic == '1' || magic == '4'; }

// What the band reader needs to know of the file, in the private area: all
// zero for the binary kinds of one-byte samples, which it reads.
struct PnmPriv {
    uint8_t not_bytes;  // a plain kind, a bitmap, or samples of two bytes
};

// The header's characters, read through the buffered reader (a header may
// hold comments of any length); counts the bytes taken so that the samples
// can be found after them.
class HeaderText {
public:
    explicit HeaderText(ByteReader *in) : in_(in) {}
    // Next byte, or -1 at the end of the file.
    int next() {
        const int c = in_->next();
        taken_ += c >= 0;
        return c;
    }
    uint64_t taken() const { return taken_; }

private:
    ByteReader *in_;
    uint64_t taken_ = 0;
};

// One header character through the comment filter: "#" skips up to and
// including the next line feed.  The end of the file gives 0, which also ends
// a comment, so a file cut inside a comment cannot keep the parser reading.
uint8_t header_char(HeaderText &in) {
    for (;;) {
        int c = in.next();
        if (c < 0) return 0;
        if (c != '#') return uint8_t(c);
        do {
            if ((c = in.next()) < 0) return 0;
        } while (c != '\n');
    }
}

bool is_space(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
bool is_digit(uint8_t c) { return c >= '0' && c <= '9'; }

// White space, then decimal digits; the first character after them is
// consumed.  kMissing when the first character is not a digit.
int64_t header_number(HeaderText &in) {
    uint8_t c;
    do c = header_char(in);
    while (is_space(c));
    if (!is_digit(c)) return kMissing;
    int64_t v = 0;
    for (; is_digit(c); c = header_char(in)) v = v >= kNumberCap ? kNumberCap : v * 10 + (c - '0');
    return v;
}

// Parses the header from the start of the file and checks it; `magics` are
// the kinds the codec reads.  On success the file stands at the first sample.
QimStatus parse_header(int fd, const char *magics, QimStatus bad_maximum, PnmHeader *h) {
    if (!io_seek_to(fd, 0)) return QIM_READ_FAILED;
    const std::unique_ptr<ByteReader> reader = byte_reader_open(fd);
    if (!reader) return QIM_OUT_OF_MEMORY;
    HeaderText in(reader.get());
    if (in.next() != 'P') return QIM_BAD_MAGIC;
    const int magic = in.next();
    if (magic <= 0 || !std::strchr(magics, magic)) return QIM_BAD_MAGIC;
    h->magic = uint8_t(magic);
    h->width = header_number(in);
    h->height = header_number(in);
    h->maximum = bitmap_kind(h->magic) ? 1 : header_number(in);
    if (h->width < 1 || h->height < 1) return QIM_BAD_SIZE;
    if (!bitmap_kind(h->magic) && (h->maximum < kMinMaximum || h->maximum > kMaxMaximum)) return bad_maximum;
    // The reader has read ahead; the samples start right after the header.
    if (!io_seek_to(fd, long(in.taken()))) return QIM_READ_FAILED;
    return QIM_OK;
}

QimStatus read_header_as(int fd, ImageHeader *ih, const char *magics, QimStatus bad_maximum, int32_t depth) {
    PnmHeader h;
    if (const QimStatus rc = parse_header(fd, magics, bad_maximum, &h)) return rc;
    if (bitmap_kind(h.magic)) depth = 1;
    if (const QimStatus rc = check_image_size(h.width, h.height, depth, nullptr)) return rc;
    ih->width = int32_t(h.width);
    ih->height = int32_t(h.height);
    ih->depth = depth;
    const bool bytes = (h.magic == '5' || h.magic == '6') && h.maximum <= kMaxByteMaximum;
    priv_store(ih, PnmPriv{uint8_t(!bytes)});
    return QIM_OK;
}

// A sample of 0..maximum (clamped) reduced to 0..255 with rounding.
uint8_t reduce_sample(uint32_t v, uint32_t maximum) {
    if (v > maximum) v = maximum;
    return uint8_t((v * 255 + maximum / 2) / maximum);
}

// The file's lines are read and written in pieces of this many bytes or
// less (whole lines, at least one): few calls of the file routines, and a
// piece small enough to stay in the cache between the read and the copy.
constexpr size_t kPieceBytes = size_t(256) << 10;

size_t lines_a_piece(size_t line, size_t height) { return std::min(height, std::max<size_t>(1, kPieceBytes / line)); }

// The file's lines of `line` bytes, in order from the first sample.  Where
// the file ends early the line it ends in is completed with zero bytes, and
// the lines after it are not read at all: their rows are zero, and missing.
class LineSource {
public:
    LineSource(int fd, size_t line) : fd_(fd), line_(line) {}
    // Reads up to n lines into piece (room for n lines); returns how many
    // of them hold the file's lines, n until the file ends.
    size_t fill(uint8_t *piece, size_t n) {
        if (ended_) return 0;
        size_t got = 0;
        if (io_read_exact(fd_, piece, n * line_, &got)) {
            whole_ += n;
            return n;
        }
        ended_ = true;
        whole_ += got / line_;
        const size_t taken = std::min(n, got / line_ + 1);
        std::memset(piece + got, 0, taken * line_ - got);
        return taken;
    }
    bool ended() const { return ended_; }
    // The status of the lines so far of a picture of `height` lines.
    QimStatus status(size_t height) const {
        return ended_ ? rows_missing_below(int64_t(whole_), int64_t(height)) : QIM_OK;
    }

private:
    int fd_;
    size_t line_;
    size_t whole_ = 0;  // lines read whole
    bool ended_ = false;
};

// Reads n lines into the rows row_at(0) .. row_at(n - 1) of `stride` bytes,
// each through take(line, row), which fills the row's first `row_bytes`
// bytes (by default `line`) from it and may work in place (line == row); the
// rest of the row is zero.
// `piece` has room for per_piece lines, or is null when the rows follow one
// another without padding (row_at(i) = row_at(0) + i * line): then the
// lines are read straight into them.
template <typename RowAt, typename Take>
void read_rows_of(LineSource &src, size_t n, size_t stride, size_t line, uint8_t *piece, size_t per_piece,
                  RowAt row_at, Take take, size_t row_bytes = 0) {
    if (row_bytes == 0) row_bytes = line;
    for (size_t y = 0; y < n;) {
        const size_t lines = piece ? std::min(per_piece, n - y) : n - y;
        uint8_t *from = piece ? piece : row_at(y);
        const size_t taken = src.fill(from, lines);
        for (size_t i = 0; i < taken; ++i, ++y) {
            progress_rows(int64_t(y));
            uint8_t *row = row_at(y);
            take(from + i * line, row);
            std::memset(row + row_bytes, 0, stride - row_bytes);
        }
        if (src.ended()) {
            for (; y < n; ++y) std::memset(row_at(y), 0, stride);
            return;
        }
    }
}

// Reads the whole picture: the file's top line into the buffer's last row.
// take fills `row_bytes` of the row (by default the line's length).
template <typename Take>
QimStatus read_lines(int fd, const ImageHeader *ih, size_t stride, size_t line, uint8_t *data, Take take,
                     size_t row_bytes = 0) {
    const size_t height = size_t(ih->height), per_piece = lines_a_piece(line, height);
    auto piece = alloc_array(per_piece * line);
    if (!piece) return QIM_OUT_OF_MEMORY;
    LineSource src(fd, line);
    read_rows_of(src, height, stride, line, piece.get(), per_piece,
                 [&](size_t y) { return data + stride * (height - 1 - y); }, take, row_bytes);
    return src.status(height);
}

// ---- the plain kinds --------------------------------------------------------------

// Samples as decimal text separated by white space (and comments, which
// some writers put between lines); a bitmap's samples are single digits 0
// and 1, with or without white space between them.
class PlainSamples {
public:
    explicit PlainSamples(ByteReader *in) : in_(in) {}
    // The next sample, or -1 where the file ends or holds something else.
    int64_t next(bool bitmap) {
        int c = skip_space();
        if (c < '0' || c > '9') return -1;
        if (bitmap) return c == '0' ? 0 : c == '1' ? 1 : -1;
        int64_t v = 0;
        for (; c >= '0' && c <= '9'; c = in_->next()) v = v >= kNumberCap ? kNumberCap : v * 10 + (c - '0');
        return v;  // the character after the number (space, or the end) is consumed
    }

private:
    int skip_space() {
        for (;;) {
            int c = in_->next();
            if (c == '#') {
                while (c >= 0 && c != '\n') c = in_->next();
                continue;
            }
            if (c < 0 || !is_space(uint8_t(c))) return c;
        }
    }
    ByteReader *in_;
};

// Reads a plain file's samples (the file stands at the first one) into the
// picture's rows, the top line into the buffer's last row: `channels`
// samples a pixel, each turned into a byte by to_byte, pixels stored by
// put(row, x, bytes).
template <typename ToByte, typename Put>
QimStatus read_plain(int fd, const ImageHeader *ih, size_t stride, int channels, bool bitmap, uint8_t *data,
                     ToByte to_byte, Put put) {
    std::unique_ptr<ByteReader> in = byte_reader_open(fd);
    if (!in) return QIM_OUT_OF_MEMORY;
    PlainSamples samples(in.get());
    const size_t width = size_t(ih->width), height = size_t(ih->height);
    for (size_t y = 0; y < height; ++y) {
        uint8_t *row = data + stride * (height - 1 - y);
        std::memset(row, 0, stride);
        for (size_t x = 0; x < width; ++x) {
            uint8_t bytes[3];
            for (int c = 0; c < channels; ++c) {
                const int64_t v = samples.next(bitmap);
                if (v < 0) return rows_missing_below(int64_t(y), int64_t(height));
                bytes[c] = to_byte(v);
            }
            put(row, x, bytes);
        }
        progress_rows(int64_t(y + 1));
    }
    return QIM_OK;
}

// Writes n rows row_at(0) .. row_at(n - 1) as the file's next lines of
// `line` bytes, each made by put(row, line) in pieces of whole lines.
template <typename RowAt, typename Put>
QimStatus write_rows_of(int fd, size_t n, size_t line, uint8_t *piece, size_t per_piece, RowAt row_at, Put put) {
    for (size_t y = 0; y < n;) {
        const size_t lines = std::min(per_piece, n - y);
        for (size_t i = 0; i < lines; ++i, ++y) {
            progress_rows(int64_t(y));
            put(row_at(y), piece + i * line);
        }
        if (!io_write_exact(fd, piece, lines * line)) return QIM_WRITE_FAILED;
    }
    return QIM_OK;
}

// Writes the whole picture: the buffer's last row as the file's top line.
template <typename Put>
QimStatus write_lines(int fd, const ImageHeader *ih, size_t stride, size_t line, const uint8_t *data, Put put) {
    const size_t height = size_t(ih->height), per_piece = lines_a_piece(line, height);
    auto piece = alloc_array(per_piece * line);
    if (!piece) return QIM_OUT_OF_MEMORY;
    return write_rows_of(fd, height, line, piece.get(), per_piece,
                         [&](size_t y) { return data + stride * (height - 1 - y); }, put);
}

QimStatus write_text_header(int fd, char magic, const ImageHeader *ih) {
    char text[64];
    const int n = std::snprintf(text, sizeof text, "P%c\n%d %d 255\n", magic, int(ih->width), int(ih->height));
    return io_write_exact(fd, text, size_t(n)) ? QIM_OK : QIM_WRITE_FAILED;
}

// ---- greymap ----------------------------------------------------------------

enum class GreyRule { Lightness, Red, Green, Blue };

QimStatus grey_rule_from_options(const char *opt, GreyRule *rule) {
    const struct { const char *word; GreyRule rule; } words[] = {
        {"k", GreyRule::Lightness}, {"r", GreyRule::Red}, {"g", GreyRule::Green}, {"b", GreyRule::Blue},
    };
    int given = 0;
    *rule = GreyRule::Lightness;
    for (const auto &w : words)
        if (has_option(opt, w.word)) {
            *rule = w.rule;
            ++given;
        }
    return given > 1 ? QIM_BAD_OPTION : QIM_OK;
}

uint8_t grey_of(const PaletteEntry &e, GreyRule rule) {
    switch (rule) {
    case GreyRule::Red: return e.r;
    case GreyRule::Green: return e.g;
    case GreyRule::Blue: return e.b;
    case GreyRule::Lightness: break;
    }
    return uint8_t((77 * e.r + 150 * e.g + 29 * e.b) >> 8);
}

// The grey level each palette index is written as.
struct GreyTable {
    uint8_t grey[256];
    bool identity;  // the greymap reader's own palette: rows go out as they are

    void put(const uint8_t *row, uint8_t *line, size_t width) const {
        if (identity) {
            if (row != line) std::memcpy(line, row, width);
            return;
        }
        for (size_t x = 0; x < width; ++x) line[x] = grey[row[x]];
    }
};

// The greymap writer's checks, in their order, and its grey table.
QimStatus prepare_greymap_write(const ImageHeader *ih, const PaletteEntry *pal, const char *opt, ImageSize *size,
                                GreyTable *table) {
    if (const QimStatus rc = check_image_size(ih, size)) return rc;
    if (ih->depth != 8) return QIM_NOT_SUPPORTED;
    if (!pal) return QIM_BAD_ARGUMENT;
    GreyRule rule;
    if (const QimStatus rc = grey_rule_from_options(opt, &rule)) return rc;
    table->identity = true;
    for (int i = 0; i < 256; ++i) {
        table->grey[i] = grey_of(pal[i], rule);
        table->identity = table->identity && table->grey[i] == i;
    }
    return QIM_OK;
}

void copy_grey_line(const uint8_t *line, uint8_t *row, size_t width) {
    if (line != row) std::memcpy(row, line, width);
}

// ---- pixmap -----------------------------------------------------------------

// The file's samples scaled to 0..255; a sample above the maximum is clamped.
struct SampleScale {
    uint8_t to_255[256];
    bool scaled;

    explicit SampleScale(int maximum) : scaled(maximum != 255) {
        for (int s = 0; s < 256; ++s) to_255[s] = uint8_t(s >= maximum ? 255 : s * 255 / maximum);
    }
    // One file line (red, green, blue) into a library row, or with
    // `red_first` a row in the file's order; line may be row.
    void take(const uint8_t *line, uint8_t *row, size_t width, bool red_first = false) const {
        if (!scaled) {
            if (!red_first) swap_red_blue(line, row, width);
            else if (line != row) std::memcpy(row, line, 3 * width);
            return;
        }
        const int first = red_first ? 0 : 2;
        for (size_t x = 0; x < width; ++x, line += 3, row += 3) {
            const uint8_t r = line[0], g = line[1], b = line[2];
            row[first] = to_255[r];
            row[1] = to_255[g];
            row[2 - first] = to_255[b];
        }
    }
};

// One file line of two-byte samples (big-endian, red, green, blue) reduced
// into a library row of blue, green, red, or with `red_first` a row in the
// file's order.
void take_wide_rgb(const uint8_t *line, uint8_t *row, size_t width, uint32_t maximum, bool red_first = false) {
    const int first = red_first ? 0 : 2;
    for (size_t x = 0; x < width; ++x, line += 6, row += 3) {
        row[first] = reduce_sample(get_be16(line), maximum);
        row[1] = reduce_sample(get_be16(line + 2), maximum);
        row[2 - first] = reduce_sample(get_be16(line + 4), maximum);
    }
}

void take_wide_grey(const uint8_t *line, uint8_t *row, size_t width, uint32_t maximum) {
    for (size_t x = 0; x < width; ++x) row[x] = reduce_sample(get_be16(line + 2 * x), maximum);
}

// The header of a file whose data is read, checked against the picture that
// read_header described.
QimStatus reparse_header(int fd, const ImageHeader *ih, const char *magics, QimStatus bad_maximum, PnmHeader *h) {
    if (const QimStatus rc = parse_header(fd, magics, bad_maximum, h)) return rc;
    if (h->width != ih->width || h->height != ih->height) return QIM_BAD_SIZE;
    if ((bitmap_kind(h->magic) ? 1 : ih->depth == 24 ? 24 : 8) != ih->depth) return QIM_BAD_SIZE;
    return QIM_OK;
}

// ---- a band of rows at a time ---------------------------------------------------
//
// The band's rows follow one another from the top, as the file's lines do;
// where they have no padding the lines are read into them and written from
// them directly, converted in place.

// Rows with padding pass through a piece of whole file lines; rows without
// are the lines themselves and need none.
QimStatus open_piece(size_t stride, size_t line, size_t height, size_t *per_piece,
                     std::unique_ptr<uint8_t[]> *piece) {
    if (stride == line) return QIM_OK;
    *per_piece = lines_a_piece(line, height);
    *piece = alloc_array(*per_piece * line);
    return *piece ? QIM_OK : QIM_OUT_OF_MEMORY;
}

template <typename Take>
class PnmRowReader final : public RowReader {
public:
    PnmRowReader(int fd, size_t stride, size_t line, Take take)
        : src_(fd, line), stride_(stride), line_(line), take_(take) {}
    QimStatus open(size_t height) {
        height_ = height;
        return open_piece(stride_, line_, height, &per_piece_, &piece_);
    }
    QimStatus read_rows(uint8_t *band, size_t rows) override {
        read_rows_of(src_, rows, stride_, line_, piece_.get(), per_piece_,
                     [&](size_t y) { return band + stride_ * y; }, take_);
        return src_.status(height_);
    }

private:
    LineSource src_;
    size_t stride_, line_, per_piece_ = 0, height_ = 0;
    Take take_;
    std::unique_ptr<uint8_t[]> piece_;
};

// Makes a band reader or writer and opens it for `height` rows.
template <typename Stream, typename Base, typename... Args>
QimStatus open_stream(size_t height, std::unique_ptr<Base> *out, Args... args) {
    auto stream = make_nothrow<Stream>(args...);
    if (!stream) return QIM_OUT_OF_MEMORY;
    if (const QimStatus rc = stream->open(height)) return rc;
    *out = std::move(stream);
    return QIM_OK;
}

template <typename Take>
QimStatus open_pnm_reader(int fd, size_t stride, size_t line, size_t height, Take take,
                          std::unique_ptr<RowReader> *out) {
    return open_stream<PnmRowReader<Take>>(height, out, fd, stride, line, take);
}

template <typename Put>
class PnmRowWriter final : public RowWriter {
public:
    PnmRowWriter(int fd, size_t stride, size_t line, Put put) : fd_(fd), stride_(stride), line_(line), put_(put) {}
    QimStatus open(size_t height) { return open_piece(stride_, line_, height, &per_piece_, &piece_); }
    QimStatus write_rows(uint8_t *band, size_t rows) override {
        if (!piece_) {  // rows without padding are the file's lines once converted
            for (size_t y = 0; y < rows; ++y) put_(band + y * line_, band + y * line_);
            return io_write_exact(fd_, band, rows * line_) ? QIM_OK : QIM_WRITE_FAILED;
        }
        return write_rows_of(fd_, rows, line_, piece_.get(), per_piece_,
                             [&](size_t y) { return band + stride_ * y; }, put_);
    }

private:
    int fd_;
    size_t stride_, line_, per_piece_ = 0;
    Put put_;
    std::unique_ptr<uint8_t[]> piece_;
};

template <typename Put>
QimStatus open_pnm_writer(int fd, size_t stride, size_t line, size_t height, Put put,
                          std::unique_ptr<RowWriter> *out) {
    return open_stream<PnmRowWriter<Put>>(height, out, fd, stride, line, put);
}

}  // namespace

// ---- greymap handlers ---------------------------------------------------------

// The kinds each codec reads.
constexpr const char *kGreymapKinds = "5214";
constexpr const char *kPixmapKinds = "63";

QimStatus pgm_query_info(FormatInfo *info) {
    return fill_format_info(info, "Greymap", "Portable Greyscale-map (binary P5 type)", "PGM PBM", 0x45);
}

QimStatus pgm_read_header(const char *, int fd, ImageHeader *ih, const char *) {
    return read_header_as(fd, ih, kGreymapKinds, kPgmBadMaximum, 8);
}

QimStatus pgm_read_palette(int fd, ImageHeader *, PaletteEntry *pal) {
    PnmHeader h;
    if (const QimStatus rc = parse_header(fd, kGreymapKinds, kPgmBadMaximum, &h)) return rc;
    if (bitmap_kind(h.magic)) {  // a 1 is black
        pal[0] = {255, 255, 255};
        pal[1] = {0, 0, 0};
        return QIM_OK;
    }
    // Samples of two bytes are reduced to 0..255 as they are read.
    const int m = h.maximum > kMaxByteMaximum ? kMaxByteMaximum : int(h.maximum);
    for (int i = 0; i <= m; ++i) {
        const uint8_t g = uint8_t(i * 255 / m);
        pal[i] = {g, g, g};
    }
    // Samples above the maximum show as the brightest grey.
    for (int i = m + 1; i < 256; ++i) pal[i] = {255, 255, 255};
    return QIM_OK;
}

QimStatus pgm_read_data(int fd, ImageHeader *ih, uint8_t *data) {
    ImageSize size;
    if (const QimStatus rc = check_image_size(ih, &size)) return rc;
    PnmHeader h;
    if (const QimStatus rc = reparse_header(fd, ih, kGreymapKinds, kPgmBadMaximum, &h)) return rc;
    const size_t width = size_t(ih->width);
    const uint32_t m = uint32_t(h.maximum);
    switch (h.magic) {
    case '4': {
        const size_t line = (width + 7) / 8;
        return read_lines(fd, ih, size.stride, line, data,
                          [line](const uint8_t *from, uint8_t *row) { copy_grey_line(from, row, line); });
    }
    case '1':
        return read_plain(fd, ih, size.stride, 1, true, data, [](int64_t v) { return uint8_t(v); },
                          [](uint8_t *row, size_t x, const uint8_t *b) {
                              row[x / 8] |= uint8_t(b[0] << (7 - x % 8));
                          });
    case '2':
        // Up to 255 the samples stay as they are (the palette scales them).
        return read_plain(fd, ih, size.stride, 1, false, data,
                          [m](int64_t v) {
                              return m > kMaxByteMaximum ? reduce_sample(uint32_t(std::min<int64_t>(v, m)), m)
                                                         : uint8_t(std::min<int64_t>(v, kMaxByteMaximum));
                          },
                          [](uint8_t *row, size_t x, const uint8_t *b) { row[x] = b[0]; });
    default:
        if (m > kMaxByteMaximum)
            return read_lines(
                fd, ih, size.stride, 2 * width, data,
                [width, m](const uint8_t *line, uint8_t *row) { take_wide_grey(line, row, width, m); }, width);
        return read_lines(fd, ih, size.stride, width, data,
                          [width](const uint8_t *line, uint8_t *row) { copy_grey_line(line, row, width); });
    }
}

QimStatus pgm_write(const char *, int fd, const ImageHeader *ih, const PaletteEntry *pal, const uint8_t *data,
                    const char *opt) {
    ImageSize size;
    GreyTable table;
    if (const QimStatus rc = prepare_greymap_write(ih, pal, opt, &size, &table)) return rc;
    const size_t width = size_t(ih->width);
    if (const QimStatus rc = write_text_header(fd, '5', ih)) return rc;
    return write_lines(fd, ih, size.stride, width, data,
                       [&](const uint8_t *row, uint8_t *line) { table.put(row, line, width); });
}

const char *pgm_error_text(QimStatus code) { return lookup_code_text(kPgmTexts, code); }

// Bands are read from the binary kinds of one-byte samples.
bool pgm_can_read_rows(const ImageHeader *ih) {
    return ih->depth == 8 && !priv_load<PnmPriv>(ih).not_bytes;
}

QimStatus pgm_open_row_reader(int fd, ImageHeader *ih, PixelOrder, std::unique_ptr<RowReader> *out) {
    ImageSize size;
    if (const QimStatus rc = check_image_size(ih, &size)) return rc;
    PnmHeader h;
    if (const QimStatus rc = reparse_header(fd, ih, "5", kPgmBadMaximum, &h)) return rc;
    if (h.maximum > kMaxByteMaximum) return QIM_NOT_SUPPORTED;
    const size_t width = size_t(ih->width);
    return open_pnm_reader(fd, size.stride, width, size_t(ih->height),
                           [width](const uint8_t *line, uint8_t *row) { copy_grey_line(line, row, width); }, out);
}

bool pgm_can_write_rows(int32_t depth) { return depth == 8; }

QimStatus pgm_open_row_writer(const char *, int fd, const ImageHeader *ih, const PaletteEntry *pal, const char *opt,
                              PixelOrder, std::unique_ptr<RowWriter> *out) {
    ImageSize size;
    GreyTable table;
    if (const QimStatus rc = prepare_greymap_write(ih, pal, opt, &size, &table)) return rc;
    const size_t width = size_t(ih->width);
    std::unique_ptr<RowWriter> writer;
    if (const QimStatus rc = open_pnm_writer(fd, size.stride, width, size_t(ih->height),
                                             [table, width](const uint8_t *row, uint8_t *line) {
                                                 table.put(row, line, width);
                                             },
                                             &writer))
        return rc;
    if (const QimStatus rc = write_text_header(fd, '5', ih)) return rc;
    *out = std::move(writer);
    return QIM_OK;
}

// ---- pixmap handlers ----------------------------------------------------------

QimStatus ppm_query_info(FormatInfo *info) {
    return fill_format_info(info, "Pixmap", "Portable Pixel-map (binary P6 type)", "PPM", 0x88);
}

QimStatus ppm_read_header(const char *, int fd, ImageHeader *ih, const char *) {
    return read_header_as(fd, ih, kPixmapKinds, kPpmBadMaximum, 24);
}

QimStatus ppm_read_palette(int, ImageHeader *, PaletteEntry *) { return QIM_OK; }

QimStatus ppm_read_data(int fd, ImageHeader *ih, uint8_t *data) {
    ImageSize size;
    if (const QimStatus rc = check_image_size(ih, &size)) return rc;
    PnmHeader h;
    if (const QimStatus rc = reparse_header(fd, ih, kPixmapKinds, kPpmBadMaximum, &h)) return rc;
    const size_t width = size_t(ih->width);
    const uint32_t m = uint32_t(h.maximum);
    if (h.magic == '3') {
        const SampleScale scale(int(std::min<uint32_t>(m, kMaxByteMaximum)));
        return read_plain(fd, ih, size.stride, 3, false, data,
                          [m, &scale](int64_t v) {
                              const uint32_t s = uint32_t(std::min<int64_t>(v, m));
                              return m > kMaxByteMaximum ? reduce_sample(s, m) : scale.to_255[s];
                          },
                          [](uint8_t *row, size_t x, const uint8_t *b) {
                              row[3 * x] = b[2], row[3 * x + 1] = b[1], row[3 * x + 2] = b[0];
                          });
    }
    if (m > kMaxByteMaximum)
        return read_lines(
            fd, ih, size.stride, 6 * width, data,
            [width, m](const uint8_t *line, uint8_t *row) { take_wide_rgb(line, row, width, m); }, 3 * width);
    const SampleScale scale{int(m)};
    return read_lines(fd, ih, size.stride, 3 * width, data,
                      [&](const uint8_t *line, uint8_t *row) { scale.take(line, row, width); });
}

QimStatus ppm_write(const char *, int fd, const ImageHeader *ih, const PaletteEntry *, const uint8_t *data,
                    const char *) {
    ImageSize size;
    if (const QimStatus rc = check_image_size(ih, &size)) return rc;
    if (ih->depth != 24) return QIM_NOT_SUPPORTED;
    const size_t width = size_t(ih->width);
    if (const QimStatus rc = write_text_header(fd, '6', ih)) return rc;
    return write_lines(fd, ih, size.stride, 3 * width, data,
                       [width](const uint8_t *row, uint8_t *line) { swap_red_blue(row, line, width); });
}

const char *ppm_error_text(QimStatus code) { return lookup_code_text(kPpmTexts, code); }

bool ppm_can_read_rows(const ImageHeader *ih) {
    return ih->depth == 24 && !priv_load<PnmPriv>(ih).not_bytes;
}

QimStatus ppm_open_row_reader(int fd, ImageHeader *ih, PixelOrder order, std::unique_ptr<RowReader> *out) {
    ImageSize size;
    if (const QimStatus rc = check_image_size(ih, &size)) return rc;
    PnmHeader h;
    if (const QimStatus rc = reparse_header(fd, ih, "6", kPpmBadMaximum, &h)) return rc;
    if (h.maximum > kMaxByteMaximum) return QIM_NOT_SUPPORTED;
    const SampleScale scale(int(h.maximum));
    const size_t width = size_t(ih->width);
    const bool red_first = order == kRedFirst;
    return open_pnm_reader(fd, size.stride, 3 * width, size_t(ih->height),
                           [scale, width, red_first](const uint8_t *line, uint8_t *row) {
                               scale.take(line, row, width, red_first);
                           },
                           out);
}

bool ppm_can_write_rows(int32_t depth) { return depth == 24; }

QimStatus ppm_open_row_writer(const char *, int fd, const ImageHeader *ih, const PaletteEntry *, const char *,
                              PixelOrder order, std::unique_ptr<RowWriter> *out) {
    ImageSize size;
    if (const QimStatus rc = check_image_size(ih, &size)) return rc;
    if (ih->depth != 24) return QIM_NOT_SUPPORTED;
    const size_t width = size_t(ih->width);
    std::unique_ptr<RowWriter> writer;
    if (const QimStatus rc = open_pnm_writer(fd, size.stride, 3 * width, size_t(ih->height),
                                             [width, red_first = order == kRedFirst](const uint8_t *row,
                                                                                     uint8_t *line) {
                                                 if (!red_first) swap_red_blue(row, line, width);
                                                 else if (row != line) std::memcpy(line, row, 3 * width);
                                             },
                                             &writer))
        return rc;
    if (const QimStatus rc = write_text_header(fd, '6', ih)) return rc;
    *out = std::move(writer);
    return QIM_OK;
}

}  // namespace qim
