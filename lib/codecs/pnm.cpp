// Greymap (binary P5) and Pixmap (binary P6) formats.
//
// Both formats start with the magic, then width, height and maximum sample
// value as decimal text, each preceded by white space and the last followed
// by exactly one character; the samples follow, top line first.  Neither
// codec uses the private area: every read handler parses the text header
// again from the start of the file, which leaves the file at the first sample.
#include "codecs.h"

#include <algorithm>
#include <cstdio>

namespace qim {

namespace {

constexpr QimStatus kPgmBadMaximum = 100;
constexpr QimStatus kPpmBadMaximum = 200;
constexpr int64_t kNumberCap = int64_t(1) << 32;  // text numbers saturate here
constexpr int64_t kMissing = -1;                  // a number that did not start with a digit
constexpr int kMinMaximum = 2, kMaxMaximum = 255;

const CodeText kPgmTexts[] = {
    {kPgmBadMaximum, "bad maximum pixel intensity"},
};

const CodeText kPpmTexts[] = {
    {kPpmBadMaximum, "bad maximum pixel intensity"},
};

// ---- header -----------------------------------------------------------------

struct PnmHeader {
    int64_t width, height, maximum;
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

// Parses the header from the start of the file and checks it; on success the
// file stands at the first sample.
QimStatus parse_header(int fd, uint8_t magic, QimStatus bad_maximum, PnmHeader *h) {
    if (!io_seek_to(fd, 0)) return QIM_READ_FAILED;
    const std::unique_ptr<ByteReader> reader = byte_reader_open(fd);
    if (!reader) return QIM_OUT_OF_MEMORY;
    HeaderText in(reader.get());
    if (in.next() != 'P' || in.next() != magic) return QIM_BAD_MAGIC;
    h->width = header_number(in);
    h->height = header_number(in);
    h->maximum = header_number(in);
    if (h->width < 1 || h->height < 1) return QIM_BAD_SIZE;
    if (h->maximum < kMinMaximum || h->maximum > kMaxMaximum) return bad_maximum;
    // The reader has read ahead; the samples start right after the header.
    if (!io_seek_to(fd, long(in.taken()))) return QIM_READ_FAILED;
    return QIM_OK;
}

QimStatus read_header_as(int fd, ImageHeader *ih, uint8_t magic, QimStatus bad_maximum, int32_t depth) {
    PnmHeader h;
    if (const QimStatus rc = parse_header(fd, magic, bad_maximum, &h)) return rc;
    if (const QimStatus rc = check_image_size(h.width, h.height, depth, nullptr)) return rc;
    ih->width = int32_t(h.width);
    ih->height = int32_t(h.height);
    ih->depth = depth;
    return QIM_OK;
}

// The file's lines are read and written in pieces of this many bytes or
// less (whole lines, at least one): few calls of the file routines, and a
// piece small enough to stay in the cache between the read and the copy.
constexpr size_t kPieceBytes = size_t(256) << 10;

size_t lines_a_piece(size_t line, size_t height) { return std::min(height, std::max<size_t>(1, kPieceBytes / line)); }

// Reads the file's lines of `line` bytes, top line into the buffer's last
// row, each through take(line, row), which fills the row's first `line`
// bytes from it.  Where the file ends early the line is completed with zero
// bytes before it is taken, and the rows below it are zero.
template <typename Take>
QimStatus read_lines(int fd, const ImageHeader *ih, size_t stride, size_t line, uint8_t *data, Take take) {
    const size_t height = size_t(ih->height), per_piece = lines_a_piece(line, height);
    auto piece = alloc_array(per_piece * line);
    if (!piece) return QIM_OUT_OF_MEMORY;
    for (size_t y = 0; y < height;) {
        const size_t lines = std::min(per_piece, height - y);
        size_t got = 0;
        const bool full = io_read_exact(fd, piece.get(), lines * line, &got);
        const size_t taken = full ? lines : std::min(lines, got / line + 1);
        std::memset(piece.get() + got, 0, taken * line - got);
        for (size_t i = 0; i < taken; ++i, ++y) {
            progress_rows(int64_t(y));
            uint8_t *row = data + stride * (height - 1 - y);
            take(piece.get() + i * line, row);
            std::memset(row + line, 0, stride - line);
        }
        if (!full) {
            for (; y < height; ++y) std::memset(data + stride * (height - 1 - y), 0, stride);
            break;
        }
    }
    return QIM_OK;
}

// Writes the buffer's rows, the last one first, as the file's lines of
// `line` bytes, each made by put(row, line) in pieces of whole lines.
template <typename Put>
QimStatus write_lines(int fd, const ImageHeader *ih, size_t stride, size_t line, const uint8_t *data, Put put) {
    const size_t height = size_t(ih->height), per_piece = lines_a_piece(line, height);
    auto piece = alloc_array(per_piece * line);
    if (!piece) return QIM_OUT_OF_MEMORY;
    for (size_t y = 0; y < height;) {
        const size_t lines = std::min(per_piece, height - y);
        for (size_t i = 0; i < lines; ++i, ++y) {
            progress_rows(int64_t(y));
            put(data + stride * (height - 1 - y), piece.get() + i * line);
        }
        if (!io_write_exact(fd, piece.get(), lines * line)) return QIM_WRITE_FAILED;
    }
    return QIM_OK;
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

}  // namespace

QimStatus pgm_query_info(FormatInfo *info) {
    return fill_format_info(info, "Greymap", "Portable Greyscale-map (binary P5 type)", "PGM", 0x44);
}

QimStatus pgm_read_header(const char *, int fd, ImageHeader *ih, const char *) {
    return read_header_as(fd, ih, '5', kPgmBadMaximum, 8);
}

QimStatus pgm_read_palette(int fd, ImageHeader *, PaletteEntry *pal) {
    PnmHeader h;
    if (const QimStatus rc = parse_header(fd, '5', kPgmBadMaximum, &h)) return rc;
    const int m = int(h.maximum);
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
    if (const QimStatus rc = parse_header(fd, '5', kPgmBadMaximum, &h)) return rc;
    if (h.width != ih->width || h.height != ih->height) return QIM_BAD_SIZE;
    const size_t width = size_t(ih->width);
    return read_lines(fd, ih, size.stride, width, data,
                      [width](const uint8_t *line, uint8_t *row) { std::memcpy(row, line, width); });
}

QimStatus pgm_write(const char *, int fd, const ImageHeader *ih, const PaletteEntry *pal, const uint8_t *data,
                    const char *opt) {
    ImageSize size;
    if (const QimStatus rc = check_image_size(ih, &size)) return rc;
    if (ih->depth != 8) return QIM_NOT_SUPPORTED;
    if (!pal) return QIM_BAD_ARGUMENT;
    GreyRule rule;
    if (const QimStatus rc = grey_rule_from_options(opt, &rule)) return rc;
    uint8_t grey[256];
    bool identity = true;  // the greymap reader's own palette: rows go out as they are
    for (int i = 0; i < 256; ++i) {
        grey[i] = grey_of(pal[i], rule);
        identity = identity && grey[i] == i;
    }

    const size_t width = size_t(ih->width);
    if (const QimStatus rc = write_text_header(fd, '5', ih)) return rc;
    return write_lines(fd, ih, size.stride, width, data, [&](const uint8_t *row, uint8_t *line) {
        if (identity) return static_cast<void>(std::memcpy(line, row, width));
        for (size_t x = 0; x < width; ++x) line[x] = grey[row[x]];
    });
}

const char *pgm_error_text(QimStatus code) { return lookup_code_text(kPgmTexts, code); }

// ---- pixmap -----------------------------------------------------------------

QimStatus ppm_query_info(FormatInfo *info) {
    return fill_format_info(info, "Pixmap", "Portable Pixel-map (binary P6 type)", "PPM", 0x88);
}

QimStatus ppm_read_header(const char *, int fd, ImageHeader *ih, const char *) {
    return read_header_as(fd, ih, '6', kPpmBadMaximum, 24);
}

QimStatus ppm_read_palette(int, ImageHeader *, PaletteEntry *) { return QIM_OK; }

QimStatus ppm_read_data(int fd, ImageHeader *ih, uint8_t *data) {
    ImageSize size;
    if (const QimStatus rc = check_image_size(ih, &size)) return rc;
    PnmHeader h;
    if (const QimStatus rc = parse_header(fd, '6', kPpmBadMaximum, &h)) return rc;
    if (h.width != ih->width || h.height != ih->height) return QIM_BAD_SIZE;

    // Samples scaled to 0..255; a sample above the maximum is clamped.
    uint8_t scale[256];
    const int m = int(h.maximum);
    for (int s = 0; s < 256; ++s) scale[s] = uint8_t(s >= m ? 255 : s * 255 / m);
    const bool scaled = m != 255;
    const size_t width = size_t(ih->width);
    return read_lines(fd, ih, size.stride, 3 * width, data, [&](const uint8_t *line, uint8_t *row) {
        if (!scaled) return swap_red_blue(line, row, width);
        for (size_t x = 0; x < width; ++x, line += 3, row += 3) {
            row[0] = scale[line[2]];
            row[1] = scale[line[1]];
            row[2] = scale[line[0]];
        }
    });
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

}  // namespace qim
