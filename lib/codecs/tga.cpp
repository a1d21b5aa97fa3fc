// Truevision Targa format: colour-mapped, true-colour and grey files,
// uncompressed or run-length encoded, 8, 16, 24 or 32 bits per pixel: colour
// maps of 15-, 16-, 24- or 32-bit entries, grey with an alpha byte (16 bits,
// composited over white), 5-bit fields widened so that 31 is 255.  A file
// whose lines end early is a read failure; the lines before are kept.
// The writer writes uncompressed colour-mapped (8-bit) or true-colour files.
//
// read_header keeps the 18 header bytes in the private area; read_palette and
// read_data work from that copy.
#include "codecs.h"

namespace qim {

namespace {

// ---- constants and records --------------------------------------------------

constexpr QimStatus kBadPixelDepth = 400;
constexpr QimStatus kBadImageType = 401;
constexpr QimStatus kBadMapEntrySize = 402;

constexpr size_t kHeaderSize = 18;
constexpr uint8_t kTopDown = 0x20;      // descriptor bit: first file line is the top
constexpr int64_t kMaxSide = 0xFFFF;    // width and height are 16-bit fields
// The writer stores a full map of this many entries, and the palette reader drops file entries
// that would land at or beyond it.
constexpr int kPaletteEntries = 256;

// Each run-length type is its plain type plus 8, so one comparison with kMappedRle separates the
// two groups.
enum ImageType : uint8_t {
    kMapped = 1, kTrueColour = 2, kGrey = 3,
    kMappedRle = 9, kTrueColourRle = 10, kGreyRle = 11,
};

const CodeText kTgaTexts[] = {
    {kBadPixelDepth, "bits per pixel not 8, 16, 24 or 32"},
    {kBadImageType, "unsupported compression type for bits per pixel"},
    {kBadMapEntrySize, "color map entry size not 24 bits per pixel"},
};

struct TgaHeader {
    uint8_t bytes[kHeaderSize];

    uint8_t id_length() const { return bytes[0]; }
    uint8_t map_type() const { return bytes[1]; }
    uint8_t image_type() const { return bytes[2]; }
    uint16_t map_first() const { return get_le16(bytes + 3); }
    uint16_t map_length() const { return get_le16(bytes + 5); }
    uint8_t map_entry_bits() const { return bytes[7]; }
    uint16_t width() const { return get_le16(bytes + 12); }
    uint16_t height() const { return get_le16(bytes + 14); }
    uint8_t pixel_bits() const { return bytes[16]; }
    bool top_down() const { return (bytes[17] & kTopDown) != 0; }

    bool rle() const { return image_type() >= kMappedRle; }
    bool mapped() const { return image_type() == kMapped || image_type() == kMappedRle; }
    bool grey() const { return image_type() == kGrey || image_type() == kGreyRle; }
    // A grey pixel of two bytes: grey, then alpha.
    bool grey_alpha() const { return grey() && pixel_bits() == 16; }
    int32_t depth() const { return pixel_bits() == 8 || grey_alpha() ? 8 : 24; }
    long data_offset() const { return long(kHeaderSize) + id_length(); }
    long map_bytes() const {
        if (map_type() == 0) return 0;
        const long bits = map_entry_bits() == 15 ? 16 : map_entry_bits();
        return bits * long(map_length()) / 8;
    }
};

// ---- header -----------------------------------------------------------------

QimStatus check_header(const TgaHeader &h) {
    const uint8_t bits = h.pixel_bits();
    switch (h.image_type()) {
    case kMapped: case kMappedRle: {
        if (bits != 8) return kBadPixelDepth;
        const uint8_t entry = h.map_entry_bits();
        if (entry != 15 && entry != 16 && entry != 24 && entry != 32) return kBadMapEntrySize;
        return QIM_OK;
    }
    case kTrueColour: case kTrueColourRle:
        return bits == 16 || bits == 24 || bits == 32 ? QIM_OK : kBadPixelDepth;
    case kGrey: case kGreyRle:
        return bits == 8 || bits == 16 ? QIM_OK : kBadPixelDepth;
    default:
        return kBadImageType;
    }
}

// ---- data -------------------------------------------------------------------

// Where the file's lines go: the first into row 0 (bottom-up files) or into
// the last row (top-down files), each further one a row step on.
struct RowOrder {
    uint8_t *data;
    size_t stride, height;
    bool top_down;
    uint8_t *row(size_t line) const { return data + stride * (top_down ? height - 1 - line : line); }
};

// The 32 values of a 5-bit field, widened so that 31 is 255.
struct FiveBitLevels {
    uint8_t v[32];
    constexpr FiveBitLevels() : v() {
        for (unsigned i = 0; i < 32; ++i) v[i] = widen_field(i, 5);
    }
};
constexpr FiveBitLevels kFiveBit;

// A 16-bit word's blue, green and red (bits 0-4, 5-9, 10-14; bit 15 is not
// looked at), each widened so that 31 is 255.
void colour_of_word(unsigned word, uint8_t *bgr) {
    bgr[0] = kFiveBit.v[word & 0x1F];
    bgr[1] = kFiveBit.v[(word >> 5) & 0x1F];
    bgr[2] = kFiveBit.v[(word >> 10) & 0x1F];
}

// A 16-bit line gathered at byte offset width, expanded in place from the
// left: pixel i's word lies past every byte pixels 0..i write.
void expand_16(uint8_t *row, size_t width) {
    const uint8_t *src = row + width;
    for (size_t i = 0; i < width; ++i) colour_of_word(get_le16(src + 2 * i), row + 3 * i);
}

// A file line's pixels are gathered where they can be taken into the row
// with the least copying: 8- and 24-bit pixels are the row's own, 16-bit
// colour words are expanded in place, 32-bit pixels and grey-and-alpha
// pairs pass through `line`.  `grey` tells the pairs from the words.
uint8_t *gather_at(uint8_t *row, size_t width, size_t file_bpp, uint8_t *line, bool grey) {
    return file_bpp == 2 ? grey ? line : row + width : file_bpp == 4 ? line : row;
}

void take_gathered(uint8_t *row, size_t width, size_t file_bpp, const uint8_t *line, bool grey) {
    if (file_bpp == 2 && grey) {
        for (size_t x = 0; x < width; ++x) row[x] = over_white(line[2 * x], line[2 * x + 1]);
    } else if (file_bpp == 2) {
        expand_16(row, width);
    } else if (file_bpp == 4) {
        for (size_t x = 0; x < width; ++x) {
            row[3 * x] = line[4 * x];
            row[3 * x + 1] = line[4 * x + 1];
            row[3 * x + 2] = line[4 * x + 2];
        }
    }
}

// Scratch for 32-bit lines and grey-and-alpha lines, which do not fit in
// their rows.
QimStatus open_line(size_t width, size_t file_bpp, std::unique_ptr<uint8_t[]> *line) {
    if (file_bpp >= 2 && !(*line = alloc_array(4 * width))) return QIM_OUT_OF_MEMORY;
    return QIM_OK;
}

// Reads the next file line into `row`.
bool read_line(int fd, size_t width, size_t file_bpp, uint8_t *row, uint8_t *line, bool grey) {
    if (!io_read_exact(fd, gather_at(row, width, file_bpp, line, grey), file_bpp * width)) return false;
    take_gathered(row, width, file_bpp, line, grey);
    return true;
}

// The file held its first `lines` lines whole and no more: the rows of the
// others are missing (the top ones of a bottom-up file).
QimStatus lines_missing(const TgaHeader &h, size_t lines) {
    return h.top_down() ? rows_missing_below(int64_t(lines), h.height()) : rows_missing_above(int64_t(lines), h.height());
}

QimStatus read_uncompressed(int fd, const TgaHeader &h, const RowOrder &rows) {
    const size_t width = h.width();
    const size_t file_bpp = h.pixel_bits() / 8;
    std::unique_ptr<uint8_t[]> line;
    if (const QimStatus rc = open_line(width, file_bpp, &line)) return rc;
    for (size_t y = 0; y < rows.height; ++y) {
        progress_rows(int64_t(y));
        if (!read_line(fd, width, file_bpp, rows.row(y), line.get(), h.grey())) return lines_missing(h, y);
    }
    return QIM_OK;
}

// Where the run-length decoding stands: the file offset of the next byte
// and what is left of the packet under way.  Packets run on across line
// ends; the end of the file, inside a packet or where a count byte is due,
// ends the line it falls in short: a failure.
struct PacketState {
    long at;
    uint32_t left;  // pixels of the packet not yet taken
    bool run;
    uint8_t value[4];
};

class PacketDecoder {
public:
    PacketDecoder(size_t file_bpp, const PacketState &state) : bpp_(file_bpp), s_(state) {}
    // Positions the file at the state's offset.
    QimStatus open(int fd) {
        if (!(in_ = byte_reader_open(fd))) return QIM_OUT_OF_MEMORY;
        // A place past the end reads as the end of the file.
        eof_ = !io_seek_to(fd, s_.at);
        return QIM_OK;
    }
    const PacketState &state() const { return s_; }

    // Decodes the next `pixels` pixels into `out` as the file holds them,
    // or passes over them when `out` is null; false where the file ends
    // before they are all there (the bytes it lacks read as 0xFF).
    bool line(uint8_t *out, size_t pixels) {
        for (size_t x = 0; x < pixels;) {
            if (s_.left == 0) {
                const int c = next();
                if (c < 0) return false;
                s_.left = uint32_t(c & 0x7F) + 1;
                s_.run = (c & 0x80) != 0;
                if (s_.run)
                    for (size_t i = 0; i < bpp_; ++i) {
                        const int v = next();
                        if (v < 0) eof_ = true;
                        s_.value[i] = uint8_t(v);  // -1 reads as 0xFF
                    }
            }
            const size_t take = std::min<size_t>(s_.left, pixels - x);
            if (s_.run) {
                if (out)
                    for (size_t i = 0; i < take; ++i) std::memcpy(out + (x + i) * bpp_, s_.value, bpp_);
            } else {
                raw(out ? out + x * bpp_ : nullptr, take * bpp_);
            }
            s_.left -= uint32_t(take);
            x += take;
        }
        return !eof_;
    }

private:
    int next() {
        ++s_.at;
        return eof_ ? -1 : in_->next();
    }
    void raw(uint8_t *out, size_t n) {
        s_.at += long(n);
        size_t got = 0;
        if (!eof_) got = out ? in_->read(out, n) : in_->skip(n) ? n : 0;
        if (got < n) eof_ = true;
        if (out) std::memset(out + got, 0xFF, n - got);
    }

    size_t bpp_;
    PacketState s_;
    std::unique_ptr<ByteReader> in_;
    bool eof_ = false;
};

// Decodes up to `count` lines with `dec` into row(0) .. row(count - 1);
// returns how many were whole, fewer than `count` where the file ends first.
template <typename RowAt>
size_t decode_lines(PacketDecoder &dec, size_t width, size_t file_bpp, bool grey, uint8_t *line, size_t count,
                    RowAt row_at) {
    for (size_t y = 0; y < count; ++y) {
        uint8_t *row = row_at(y);
        if (!dec.line(gather_at(row, width, file_bpp, line, grey), width)) return y;
        take_gathered(row, width, file_bpp, line, grey);
    }
    return count;
}

QimStatus read_rle(int fd, const TgaHeader &h, const RowOrder &rows) {
    const size_t width = h.width();
    const size_t file_bpp = h.pixel_bits() / 8;
    std::unique_ptr<uint8_t[]> line;
    if (const QimStatus rc = open_line(width, file_bpp, &line)) return rc;
    PacketDecoder dec(file_bpp, PacketState{h.data_offset() + h.map_bytes(), 0, false, {}});
    if (const QimStatus rc = dec.open(fd)) return rc;
    const size_t whole = decode_lines(dec, width, file_bpp, h.grey(), line.get(), rows.height, [&](size_t y) {
        progress_rows(int64_t(y));
        return rows.row(y);
    });
    return whole == rows.height ? QIM_OK : lines_missing(h, whole);
}

// ---- a band of rows at a time -------------------------------------------------
//
// The bands come from the top; a bottom-up file holds its top line last.
// Uncompressed lines are found by seeking.  Run-length packets run across
// lines, so for a bottom-up file the reader first walks the packets once,
// noting where each line begins (a PacketState a line: 1.5 MB for the
// tallest picture), and decodes each band from its lowest line up.

class TgaRowReader final : public RowReader {
public:
    TgaRowReader(int fd, const TgaHeader &h, size_t stride)
        : fd_(fd), h_(h), width_(h.width()), height_(h.height()), bpp_(h.pixel_bits() / 8), stride_(stride),
          data_at_(h.data_offset() + h.map_bytes()) {}

    QimStatus open() {
        if (const QimStatus rc = open_line(width_, bpp_, &line_)) return rc;
        if (!h_.rle()) return QIM_OK;
        if (h_.top_down()) {
            if (!(sequence_ = make_nothrow<PacketDecoder>(bpp_, PacketState{data_at_, 0, false, {}})))
                return QIM_OUT_OF_MEMORY;
            return sequence_->open(fd_);
        }
        if (!(starts_ = alloc_array<PacketState>(height_))) return QIM_OUT_OF_MEMORY;
        PacketDecoder walk(bpp_, PacketState{data_at_, 0, false, {}});
        if (const QimStatus rc = walk.open(fd_)) return rc;
        for (size_t y = 0; y < height_; ++y) {
            starts_[y] = walk.state();
            if (!walk.line(nullptr, width_)) return lines_missing(h_, y);
        }
        return QIM_OK;
    }

    QimStatus read_rows(uint8_t *band, size_t rows) override {
        // The band's file lines in the file's order, and the row each goes to.
        const bool down = h_.top_down();
        const size_t first_line = down ? next_ : height_ - next_ - rows;
        next_ += rows;
        const auto row_of_line = [&](size_t i) { return band + stride_ * (down ? i : rows - 1 - i); };
        const bool grey = h_.grey();
        if (!h_.rle()) {
            const size_t line_bytes = width_ * bpp_;
            bool read = io_seek_to(fd_, data_at_ + long(first_line * line_bytes));
            for (size_t i = 0; read && i < rows; ++i) read = read_line(fd_, width_, bpp_, row_of_line(i), line_.get(), grey);
            if (read) return QIM_OK;
            // The lines missing are those a whole read finds missing: all
            // after the file's last whole line (a bottom-up file's top).
            const long length = io_file_length(fd_);
            const size_t held = length > data_at_ ? size_t(length - data_at_) / line_bytes : 0;
            return lines_missing(h_, std::min(held, height_));
        }
        if (down) {
            const size_t whole = decode_lines(*sequence_, width_, bpp_, grey, line_.get(), rows, row_of_line);
            return whole == rows ? QIM_OK : lines_missing(h_, first_line + whole);
        }
        PacketDecoder dec(bpp_, starts_[first_line]);
        if (const QimStatus rc = dec.open(fd_)) return rc;
        const size_t whole = decode_lines(dec, width_, bpp_, grey, line_.get(), rows, row_of_line);
        return whole == rows ? QIM_OK : lines_missing(h_, first_line + whole);
    }

private:
    int fd_;
    TgaHeader h_;
    size_t width_, height_, bpp_, stride_;
    long data_at_;
    size_t next_ = 0;
    std::unique_ptr<uint8_t[]> line_;
    std::unique_ptr<PacketState[]> starts_;    // a bottom-up file's line starts
    std::unique_ptr<PacketDecoder> sequence_;  // a top-down file's packets, in turn
};

// ---- writer -----------------------------------------------------------------

struct WriteChoice {
    int file_bits;
    bool top_down;
};

// Expects a depth of 8 or 24, which tga_write has already checked. An 8-bit picture accepts no
// size option; a 24-bit one accepts at most one and defaults to 24. Without yup or ydown the file
// is bottom-up.
QimStatus choose_write(const ImageHeader *ih, const char *opt, WriteChoice *choice) {
    const bool w16 = has_option(opt, "16"), w24 = has_option(opt, "24"), w32 = has_option(opt, "32");
    const int sizes = int(w16) + int(w24) + int(w32);
    if (ih->depth == 8 ? sizes != 0 : sizes > 1) return QIM_BAD_OPTION;
    const bool up = has_option(opt, "yup"), down = has_option(opt, "ydown");
    if (up && down) return QIM_BAD_OPTION;
    choice->file_bits = ih->depth == 8 ? 8 : w16 ? 16 : w32 ? 32 : 24;
    choice->top_down = down;
    return QIM_OK;
}

void build_header(const ImageHeader *ih, const WriteChoice &c, uint8_t *out) {
    const bool mapped = c.file_bits == 8;
    // Clearing first leaves the ID length, first map index and image origin at zero, so the map or
    // the pixels follow the header directly.
    std::memset(out, 0, kHeaderSize);
    out[1] = mapped ? 1 : 0;
    out[2] = mapped ? kMapped : kTrueColour;
    put_le16(out + 5, mapped ? kPaletteEntries : 0);
    out[7] = mapped ? 24 : 0;
    put_le16(out + 12, uint32_t(ih->width));
    put_le16(out + 14, uint32_t(ih->height));
    out[16] = uint8_t(c.file_bits);
    out[17] = c.top_down ? kTopDown : 0;
}


// Everything a file of the picture holds besides its lines: the same for a
// whole picture and a band at a time.
struct WritePlan {
    WriteChoice choice;
    size_t width, height, line_bytes;
    uint8_t head[kHeaderSize + 3 * kPaletteEntries];
    size_t head_bytes;
};

QimStatus plan_write(const ImageHeader *ih, const PaletteEntry *pal, const char *opt, WritePlan *plan) {
    if (const QimStatus rc = check_image_size(ih, nullptr)) return rc;
    if (ih->depth != 8 && ih->depth != 24) return QIM_NOT_SUPPORTED;
    if (const QimStatus rc = choose_write(ih, opt, &plan->choice)) return rc;
    if (ih->width > kMaxSide || ih->height > kMaxSide) return QIM_BAD_SIZE;
    if (ih->depth == 8 && !pal) return QIM_BAD_ARGUMENT;
    plan->width = size_t(ih->width);
    plan->height = size_t(ih->height);
    plan->line_bytes = plan->width * size_t(plan->choice.file_bits / 8);
    build_header(ih, plan->choice, plan->head);
    plan->head_bytes = kHeaderSize;
    if (plan->choice.file_bits == 8) {
        uint8_t *map = plan->head + kHeaderSize;
        for (int i = 0; i < kPaletteEntries; ++i) {
            map[3 * i] = pal[i].b;
            map[3 * i + 1] = pal[i].g;
            map[3 * i + 2] = pal[i].r;
        }
        plan->head_bytes += 3 * kPaletteEntries;
    }
    return QIM_OK;
}

// Scratch for the lines that are not the rows themselves (16 and 32 bits).
QimStatus open_out_line(const WritePlan &plan, std::unique_ptr<uint8_t[]> *line) {
    const int bits = plan.choice.file_bits;
    if ((bits == 16 || bits == 32) && !(*line = alloc_array(4 * plan.width))) return QIM_OUT_OF_MEMORY;
    return QIM_OK;
}

// The file line of `row`: the row itself, or made in `line`.
const uint8_t *out_line(const WritePlan &plan, const uint8_t *row, uint8_t *line) {
    const size_t width = plan.width;
    if (plan.choice.file_bits == 16) {
        for (size_t x = 0; x < width; ++x) {
            const uint8_t *p = row + 3 * x;
            put_le16(line + 2 * x, uint32_t((p[2] & 0xF8) << 7 | (p[1] & 0xF8) << 2 | p[0] >> 3));
        }
        return line;
    }
    if (plan.choice.file_bits == 32) {
        for (size_t x = 0; x < width; ++x) {
            uint8_t *q = line + 4 * x;
            q[0] = row[3 * x];
            q[1] = row[3 * x + 1];
            q[2] = row[3 * x + 2];
            q[3] = 0xFF;  // opaque, for readers that take the fourth byte as alpha
        }
        return line;
    }
    return row;
}

// The band's lines are written where they belong: a bottom-up file's top
// line is its last, so each band is a block of the file found by seeking.
class TgaRowWriter final : public RowWriter {
public:
    TgaRowWriter(int fd, const WritePlan &plan, long start, size_t stride)
        : fd_(fd), plan_(plan), lines_at_(start + long(plan.head_bytes)), stride_(stride) {}
    QimStatus open() {
        if (const QimStatus rc = open_out_line(plan_, &line_)) return rc;
        return io_write_exact(fd_, plan_.head, plan_.head_bytes) ? QIM_OK : QIM_WRITE_FAILED;
    }
    QimStatus write_rows(uint8_t *band, size_t rows) override {
        const bool down = plan_.choice.top_down;
        if (!down) reverse_rows(band, stride_, rows);
        const size_t first_line = down ? next_ : plan_.height - next_ - rows;
        next_ += rows;
        if (!io_seek_to(fd_, lines_at_ + long(first_line * plan_.line_bytes))) return QIM_WRITE_FAILED;
        // Rows without padding that are their own lines go in one write.
        if (stride_ == plan_.line_bytes && !line_)
            return io_write_exact(fd_, band, rows * stride_) ? QIM_OK : QIM_WRITE_FAILED;
        for (size_t i = 0; i < rows; ++i)
            if (!io_write_exact(fd_, out_line(plan_, band + i * stride_, line_.get()), plan_.line_bytes))
                return QIM_WRITE_FAILED;
        return QIM_OK;
    }
    // The file ends after its top line.
    QimStatus finish() override {
        return io_seek_to(fd_, lines_at_ + long(plan_.height * plan_.line_bytes)) ? QIM_OK : QIM_WRITE_FAILED;
    }

private:
    int fd_;
    WritePlan plan_;
    long lines_at_;
    size_t stride_, next_ = 0;
    std::unique_ptr<uint8_t[]> line_;
};

}  // namespace

QimStatus tga_query_info(FormatInfo *info) {
    return fill_format_info(info, "Targa", "Truevision Targa/Vista bitmap", "TGA VST AFI", 0xCC);
}

QimStatus tga_read_header(const char *, int fd, ImageHeader *ih, const char *) {
    TgaHeader h;
    if (!io_read_exact(fd, h.bytes, kHeaderSize)) return QIM_READ_FAILED;
    if (const QimStatus rc = check_header(h)) return rc;
    ih->width = h.width();
    ih->height = h.height();
    ih->depth = h.depth();
    if (const QimStatus rc = check_image_size(ih, nullptr)) return rc;
    priv_store(ih, h);
    return QIM_OK;
}

QimStatus tga_read_palette(int fd, ImageHeader *ih, PaletteEntry *pal) {
    const TgaHeader h = priv_load<TgaHeader>(ih);
    if (h.grey()) {
        for (int i = 0; i < kPaletteEntries; ++i) pal[i] = {uint8_t(i), uint8_t(i), uint8_t(i)};
        return QIM_OK;
    }
    if (!h.mapped()) return QIM_OK;
    for (int i = 0; i < kPaletteEntries; ++i) pal[i] = {0, 0, 0};
    const size_t length = h.map_length();
    if (length == 0) return QIM_OK;
    // Entries of 15 or 16 bits are words like 16-bit pixels; of 24 or 32
    // bits, blue, green, red (and a fourth byte not looked at, as in 32-bit
    // pixels).
    const size_t entry_bytes = h.map_entry_bits() == 32 ? 4 : h.map_entry_bits() == 24 ? 3 : 2;
    auto map = alloc_array(entry_bytes * length);
    if (!map) return QIM_OUT_OF_MEMORY;
    if (!io_seek_to(fd, h.data_offset()) || !io_read_exact(fd, map.get(), entry_bytes * length))
        return QIM_READ_FAILED;
    for (size_t i = 0; i < length && h.map_first() + i < size_t(kPaletteEntries); ++i) {
        const uint8_t *e = map.get() + entry_bytes * i;
        uint8_t bgr[3];
        if (entry_bytes == 2) colour_of_word(get_le16(e), bgr);
        else bgr[0] = e[0], bgr[1] = e[1], bgr[2] = e[2];
        pal[h.map_first() + i] = {bgr[2], bgr[1], bgr[0]};
    }
    return QIM_OK;
}

QimStatus tga_read_data(int fd, ImageHeader *ih, uint8_t *data) {
    const TgaHeader h = priv_load<TgaHeader>(ih);
    ImageSize size;
    if (const QimStatus rc = check_image_size(ih, &size)) return rc;
    if (ih->width != h.width() || ih->height != h.height() || ih->depth != h.depth()) return QIM_BAD_SIZE;
    if (!io_seek_to(fd, h.data_offset() + h.map_bytes())) return lines_missing(h, 0);
    const RowOrder rows{data, size.stride, size_t(ih->height), h.top_down()};
    return h.rle() ? read_rle(fd, h, rows) : read_uncompressed(fd, h, rows);
}

QimStatus tga_write(const char *, int fd, const ImageHeader *ih, const PaletteEntry *pal, const uint8_t *data,
                    const char *opt) {
    WritePlan plan;
    if (const QimStatus rc = plan_write(ih, pal, opt, &plan)) return rc;
    ImageSize size;
    check_image_size(ih, &size);
    std::unique_ptr<uint8_t[]> line;
    if (const QimStatus rc = open_out_line(plan, &line)) return rc;
    if (!io_write_exact(fd, plan.head, plan.head_bytes)) return QIM_WRITE_FAILED;
    for (size_t y = 0; y < plan.height; ++y) {
        progress_rows(int64_t(y));
        const uint8_t *row = data + size.stride * (plan.choice.top_down ? plan.height - 1 - y : y);
        if (!io_write_exact(fd, out_line(plan, row, line.get()), plan.line_bytes)) return QIM_WRITE_FAILED;
    }
    return QIM_OK;
}

const char *tga_error_text(QimStatus code) { return lookup_code_text(kTgaTexts, code); }

bool tga_can_read_rows(const ImageHeader *ih) {
    const TgaHeader h = priv_load<TgaHeader>(ih);
    return check_header(h) == QIM_OK;
}

QimStatus tga_open_row_reader(int fd, ImageHeader *ih, PixelOrder, std::unique_ptr<RowReader> *out) {
    const TgaHeader h = priv_load<TgaHeader>(ih);
    ImageSize size;
    if (const QimStatus rc = check_image_size(ih, &size)) return rc;
    if (ih->width != h.width() || ih->height != h.height() || ih->depth != h.depth()) return QIM_BAD_SIZE;
    if (!io_seek_to(fd, h.data_offset() + h.map_bytes())) return lines_missing(h, 0);
    auto reader = make_nothrow<TgaRowReader>(fd, h, size.stride);
    if (!reader) return QIM_OUT_OF_MEMORY;
    if (const QimStatus rc = reader->open()) return rc;
    *out = std::move(reader);
    return QIM_OK;
}

bool tga_can_write_rows(int32_t depth) { return depth == 8 || depth == 24; }

QimStatus tga_open_row_writer(const char *, int fd, const ImageHeader *ih, const PaletteEntry *pal, const char *opt,
                              PixelOrder, std::unique_ptr<RowWriter> *out) {
    WritePlan plan;
    if (const QimStatus rc = plan_write(ih, pal, opt, &plan)) return rc;
    ImageSize size;
    check_image_size(ih, &size);
    // The lines are written where they belong, so the file must be one
    // that can seek.
    const long start = io_seek(fd, 0, 1);
    if (start < 0) return QIM_WRITE_FAILED;
    auto writer = make_nothrow<TgaRowWriter>(fd, plan, start, size.stride);
    if (!writer) return QIM_OUT_OF_MEMORY;
    if (const QimStatus rc = writer->open()) return rc;
    *out = std::move(writer);
    return QIM_OK;
}

}  // namespace qim
