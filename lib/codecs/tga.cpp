// Truevision Targa format: colour-mapped, true-colour and grey files,
// uncompressed or run-length encoded, 8, 16, 24 or 32 bits per pixel.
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

// The header stays as raw file bytes and the getters decode them on demand, so the record can go
// into the private area and come back whole. Multi-byte fields are little-endian whatever the
// host.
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

    // Meaningful only after check_header has accepted the type: an unsupported type such as 32
    // would also pass this comparison.
    bool rle() const { return image_type() >= kMappedRle; }
    bool mapped() const { return image_type() == kMapped || image_type() == kMappedRle; }
    // End of the header and its variable-length ID field, at most 18 + 255 = 273. The colour map
    // starts here; the pixels start map_bytes() later.
    long data_offset() const { return long(kHeaderSize) + id_length(); }
    // Bytes to skip between the ID field and the pixels. A true-colour or grey file may carry a
    // map too, and its entry size is not checked, so the size comes from the header fields. A
    // 15-bit entry occupies two bytes: 256 of them take 512 bytes, while 256 entries of 24 bits
    // take 768.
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
    case kMapped: case kMappedRle:
        if (bits != 8) return kBadPixelDepth;
        if (h.map_entry_bits() != 24) return kBadMapEntrySize;
        return QIM_OK;
    case kTrueColour: case kTrueColourRle:
        return bits == 16 || bits == 24 || bits == 32 ? QIM_OK : kBadPixelDepth;
    case kGrey: case kGreyRle:
        return bits == 8 ? QIM_OK : kBadPixelDepth;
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

// A 16-bit line gathered at byte offset width, expanded in place from the
// left: pixel i's word lies past every byte pixels 0..i write.
void expand_16(uint8_t *row, size_t width) {
    const uint8_t *src = row + width;
    for (size_t i = 0; i < width; ++i) {
        // The word must be loaded before p is written, since the two meet at the end of the row:
        // with width 4, pixel 3 is read from bytes 10 and 11 and written to bytes 9 to 11.
        const unsigned word = get_le16(src + 2 * i);
        uint8_t *p = row + 3 * i;
        // Five bits become the top five of a byte, so 31 gives 248. The writer's 16-bit packing
        // drops the same three low bits, which makes the round trip exact.
        p[0] = uint8_t((word & 0x1F) << 3);
        p[1] = uint8_t(((word >> 5) & 0x1F) << 3);
        p[2] = uint8_t(((word >> 10) & 0x1F) << 3);
    }
}

QimStatus read_uncompressed(int fd, const TgaHeader &h, const RowOrder &rows) {
    const size_t width = h.width();
    const size_t file_bpp = h.pixel_bits() / 8;
    std::unique_ptr<uint8_t[]> line;
    // Only 32-bit lines need a buffer of their own: at 4 * width bytes they are longer than the 3
    // * width bytes of pixels in a row.
    if (file_bpp == 4 && !(line = alloc_array(4 * width))) return QIM_OUT_OF_MEMORY;
    for (size_t y = 0; y < rows.height; ++y) {
        progress_rows(int64_t(y));
        uint8_t *row = rows.row(y);
        switch (file_bpp) {
        case 1: case 3:
            if (!io_read_exact(fd, row, file_bpp * width)) return QIM_READ_FAILED;
            break;
        case 2:
            // The words fill the last two thirds of the row's 3 * width pixel bytes, which leaves
            // expand_16 room to work from the left.
            if (!io_read_exact(fd, row + width, 2 * width)) return QIM_READ_FAILED;
            expand_16(row, width);
            break;
        default:
            if (!io_read_exact(fd, line.get(), 4 * width)) return QIM_READ_FAILED;
            for (size_t x = 0; x < width; ++x) {
                row[3 * x] = line[4 * x];
                row[3 * x + 1] = line[4 * x + 1];
                row[3 * x + 2] = line[4 * x + 2];
            }
            break;
        }
    }
    return QIM_OK;
}

// Run-length packets run on across line ends and stop when the last row is
// full.  The end of the file inside a packet reads as 0xFF bytes; where a
// count byte is due it is a failure.
QimStatus read_rle(int fd, const TgaHeader &h, const RowOrder &rows) {
    auto reader = byte_reader_open(fd);
    if (!reader) return QIM_OUT_OF_MEMORY;
    const size_t width = h.width();
    const size_t file_bpp = h.pixel_bits() / 8;
    const size_t out_bpp = file_bpp == 4 ? 3 : file_bpp;  // 16-bit words are expanded afterwards
    // 16-bit pixels are stored from byte offset width in each row, the position expand_16 expects.
    const size_t gather = file_bpp == 2 ? width : 0;
    size_t y = 0, x = 0;
    uint8_t *out = rows.row(0) + gather;
    auto next_value = [&](uint8_t *v) {
        for (size_t i = 0; i < file_bpp; ++i) {
            const int b = reader->next();
            v[i] = b < 0 ? 0xFF : uint8_t(b);
        }
    };
    // Stores one pixel; false once the picture is full.
    auto put = [&](const uint8_t *v) {
        // For 32-bit files this copies three of the four bytes read, so the fourth is consumed but
        // not kept.
        for (size_t i = 0; i < out_bpp; ++i) out[i] = v[i];
        out += out_bpp;
        if (++x == width) {
            x = 0;
            // Returning here keeps rows.row from being asked for a line past the last one.
            if (++y == rows.height) return false;
            progress_rows(int64_t(y));
            out = rows.row(y) + gather;
        }
        return true;
    };
    uint8_t value[4];
    for (;;) {
        const int c = reader->next();
        if (c < 0) return QIM_READ_FAILED;
        // The low seven bits hold the count less one, giving 1 to 128 pixels. Byte 0x85 repeats
        // one stored pixel 6 times; byte 0x05 is followed by 6 separate pixels.
        size_t count = size_t(c & 0x7F) + 1;
        bool more = true;
        if (c & 0x80) {
            next_value(value);
            while (count-- && (more = put(value))) {}
        } else {
            // Testing more before next_value means no further pixel is read once the picture is
            // full.
            while (count-- && more) {
                next_value(value);
                more = put(value);
            }
        }
        if (!more) break;
    }
    if (file_bpp == 2)
        for (size_t row = 0; row < rows.height; ++row) expand_16(rows.row(row), width);
    return QIM_OK;
}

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
    ih->depth = h.pixel_bits() == 8 ? 8 : 24;
    // The size is checked before priv_store, so a rejected header is never kept for the later
    // calls. The width, height and depth in ih have been overwritten by then even on failure.
    if (const QimStatus rc = check_image_size(ih, nullptr)) return rc;
    priv_store(ih, h);
    return QIM_OK;
}

QimStatus tga_read_palette(int fd, ImageHeader *ih, PaletteEntry *pal) {
    const TgaHeader h = priv_load<TgaHeader>(ih);
    const uint8_t type = h.image_type();
    // Grey files get an identity ramp, so each pixel value is its own brightness. The file is not
    // read for it.
    if (type == kGrey || type == kGreyRle) {
        for (int i = 0; i < kPaletteEntries; ++i) pal[i] = {uint8_t(i), uint8_t(i), uint8_t(i)};
        return QIM_OK;
    }
    // True-colour pictures have no use for a palette, and pal is left untouched.
    if (!h.mapped()) return QIM_OK;
    // Entries that the file's map does not cover stay black.
    for (int i = 0; i < kPaletteEntries; ++i) pal[i] = {0, 0, 0};
    const size_t length = h.map_length();
    if (length == 0) return QIM_OK;
    auto map = alloc_array(3 * length);
    if (!map) return QIM_OUT_OF_MEMORY;
    if (!io_seek_to(fd, h.data_offset()) || !io_read_exact(fd, map.get(), 3 * length)) return QIM_READ_FAILED;
    // The map may start above zero and run past the palette. With first index 250 and length 10,
    // entries 250 to 255 are filled and the last four colours are dropped.
    for (size_t i = 0; i < length && h.map_first() + i < size_t(kPaletteEntries); ++i) {
        const uint8_t *e = map.get() + 3 * i;
        // The file stores blue, green, red, so the bytes are taken in reverse.
        pal[h.map_first() + i] = {e[2], e[1], e[0]};
    }
    return QIM_OK;
}

QimStatus tga_read_data(int fd, ImageHeader *ih, uint8_t *data) {
    const TgaHeader h = priv_load<TgaHeader>(ih);
    ImageSize size;
    if (const QimStatus rc = check_image_size(ih, &size)) return rc;
    // The caller may have changed ih since the header was read. The row stride comes from ih but
    // the line lengths come from the stored header, so a mismatch could write outside the rows.
    if (ih->width != h.width() || ih->height != h.height() || ih->depth != (h.pixel_bits() == 8 ? 8 : 24))
        return QIM_BAD_SIZE;
    // The seek is absolute, so the result does not depend on whether the palette was read first.
    if (!io_seek_to(fd, h.data_offset() + h.map_bytes())) return QIM_READ_FAILED;
    const RowOrder rows{data, size.stride, size_t(ih->height), h.top_down()};
    return h.rle() ? read_rle(fd, h, rows) : read_uncompressed(fd, h, rows);
}

QimStatus tga_write(const char *, int fd, const ImageHeader *ih, const PaletteEntry *pal, const uint8_t *data,
                    const char *opt) {
    ImageSize size;
    if (const QimStatus rc = check_image_size(ih, &size)) return rc;
    if (ih->depth != 8 && ih->depth != 24) return QIM_NOT_SUPPORTED;
    WriteChoice choice;
    if (const QimStatus rc = choose_write(ih, opt, &choice)) return rc;
    // The header fields hold 16 bits, so 65535 is the largest side that can be recorded. This has
    // to come before build_header.
    if (ih->width > kMaxSide || ih->height > kMaxSide) return QIM_BAD_SIZE;
    if (ih->depth == 8 && !pal) return QIM_BAD_ARGUMENT;

    const size_t width = size_t(ih->width), height = size_t(ih->height);
    std::unique_ptr<uint8_t[]> line;
    // Allocated before the header is written, so running out of memory here leaves no partial
    // file. Four bytes a pixel is enough for both converted formats.
    if ((choice.file_bits == 16 || choice.file_bits == 32) && !(line = alloc_array(4 * width)))
        return QIM_OUT_OF_MEMORY;

    uint8_t header[kHeaderSize];
    build_header(ih, choice, header);
    if (!io_write_exact(fd, header, kHeaderSize)) return QIM_WRITE_FAILED;
    if (choice.file_bits == 8) {
        uint8_t map[3 * kPaletteEntries];
        for (int i = 0; i < kPaletteEntries; ++i) {
            map[3 * i] = pal[i].b;
            map[3 * i + 1] = pal[i].g;
            map[3 * i + 2] = pal[i].r;
        }
        if (!io_write_exact(fd, map, sizeof map)) return QIM_WRITE_FAILED;
    }
    for (size_t y = 0; y < height; ++y) {
        progress_rows(int64_t(y));
        const uint8_t *row = data + size.stride * (choice.top_down ? height - 1 - y : y);
        const uint8_t *out = row;
        // Counts only the pixel bytes, so any padding up to the stride stays out of the file.
        // 8-bit and 24-bit rows are written straight from the picture.
        size_t bytes = width * size_t(choice.file_bits / 8);
        if (choice.file_bits == 16) {
            for (size_t x = 0; x < width; ++x) {
                const uint8_t *p = row + 3 * x;
                // Red goes to bits 10 to 14, green to 5 to 9, blue to 0 to 4, and bit 15 stays
                // zero. Blue 8, green 16, red 24 gives 3072 + 64 + 1 = 3137.
                put_le16(line.get() + 2 * x, uint32_t((p[2] & 0xF8) << 7 | (p[1] & 0xF8) << 2 | p[0] >> 3));
            }
            out = line.get();
        } else if (choice.file_bits == 32) {
            for (size_t x = 0; x < width; ++x) {
                uint8_t *q = line.get() + 4 * x;
                q[0] = row[3 * x];
                q[1] = row[3 * x + 1];
                q[2] = row[3 * x + 2];
                q[3] = 0xFF;  // opaque, for readers that take the fourth byte as alpha
            }
            out = line.get();
        }
        if (!io_write_exact(fd, out, bytes)) return QIM_WRITE_FAILED;
    }
    return QIM_OK;
}

const char *tga_error_text(QimStatus code) { return lookup_code_text(kTgaTexts, code); }

}  // namespace qim
