// Bitmap format: OS/2 1.x (12-byte information header), OS/2 2.0 and
// Windows 3.0 files (information headers of 16 to 64 bytes, and the later
// 108- and 124-byte Windows forms), uncompressed, RLE8 and RLE4 data, 16 and
// 32 bits a pixel (with or without bit-field masks, alpha composited over
// white), and OS/2 bitmap arrays.  The writer writes uncompressed files with a Windows 3.0
// header (the default) or an OS/2 1.x header.  All integers are little-endian.
#include "codecs.h"

#include <algorithm>

namespace qim {

namespace {

// ---- constants and records --------------------------------------------------

constexpr uint16_t kTypeBM = 0x4D42;  // "BM"
constexpr uint16_t kTypeBA = 0x4142;  // "BA"

constexpr size_t kFileHeaderBytes = 14;   // bitmap file header
constexpr size_t kArrayHeaderBytes = 14;  // bitmap array header, before its "BM"
constexpr uint32_t kCbFixOs2v1 = 12;
constexpr uint32_t kCbFixWin3 = 40;
constexpr uint32_t kCbFixLargest = 124;   // the largest long form accepted
// Fields of a long-form information header, as offsets into it.
constexpr uint32_t kOffCompression = 16;
constexpr uint32_t kOffClrUsed = 32;

constexpr uint32_t kCompressNone = 0;
constexpr uint32_t kCompressRle8 = 1;
constexpr uint32_t kCompressRle4 = 2;
constexpr uint32_t kCompressBitFields = 3;       // masks of red, green and blue
constexpr uint32_t kCompressAlphaBitFields = 6;  // masks of red, green, blue and alpha
// A long-form header of this length or more holds the masks itself (the OS/2
// 2.0 header of 64 bytes holds other fields there); a shorter one is followed
// by them.
constexpr uint32_t kCbFixWithMasks = 52;
constexpr uint32_t kCbFixWithAlphaMask = 56;
constexpr uint32_t kCbFixOs2v2 = 64;
constexpr uint32_t kOffMasks = 40;

// Inverted pixel data is written through a staging buffer of this size, so
// that the caller's buffer stays unchanged.
constexpr size_t kStagingBytes = 1024;

constexpr QimStatus kBadPlanes = 300;
constexpr QimStatus kBadBitCount = 301;
constexpr QimStatus kBadCbFix = 302;
constexpr QimStatus kBadCompression = 303;
constexpr QimStatus kTooFewBitmaps = 304;
constexpr QimStatus kBadMasks = 305;
constexpr int kMaxArrays = 65536;  // bitmaps a bitmap-array chain may hold

const CodeText kBmpTexts[] = {
    {kBadPlanes, "number of bitmap planes is not 1"},
    {kBadBitCount, "bit count not 1, 4, 8 or 24"},
    {kBadCbFix, "cbFix bad"},
    {kBadCompression, "compression type not uncompressed, RLE4 or RLE8"},
    {kTooFewBitmaps, "less bitmaps in file than index requested"},
    {kBadMasks, "bit-field masks not contiguous, overlapping or wider than the pixel"},
};

// What the palette and data calls need, kept in the ImageHeader's private
// area.  The first eight fields are the codec's documented record; top_down
// and the packed-pixel layout follow them.
struct BmpPriv {
    uint32_t base;          // file offset of the chosen "BM" header
    uint32_t long_header;   // 0: OS/2 1.x form, 1: long form
    uint32_t cb_fix;        // information header length (long form)
    uint32_t compression;   // ulCompression (long form; 0 for 1.x)
    uint32_t colours_used;  // palette entries in the file (long form)
    uint32_t off_bits;      // offset of the pixel data from the file's start
    uint32_t inv;           // reader option "inv"
    uint32_t invb;          // reader option "invb"
    uint32_t top_down;      // long form stored with a negative height
    uint32_t file_bits;     // cBitCount: 16 and 32 are read as 24-bit pictures
    uint32_t masks[4];      // red, green, blue, alpha of a 16- or 32-bit pixel (alpha 0: none)
};

bool valid_bit_count(uint32_t bits) { return bits == 1 || bits == 4 || bits == 8 || bits == 24; }
bool packed_bit_count(uint32_t bits) { return bits == 16 || bits == 32; }

// The masks of a 16- or 32-bit pixel when the file gives none: 5 bits each
// (bit 15 unused), or a byte each with the fourth byte unused.
void default_masks(uint32_t bits, uint32_t masks[4]) {
    const uint32_t m16[4] = {0x7C00, 0x03E0, 0x001F, 0}, m32[4] = {0xFF0000, 0xFF00, 0xFF, 0};
    std::memcpy(masks, bits == 16 ? m16 : m32, sizeof m16);
}

// Each mask one run of set bits within the pixel, none sharing a bit; red,
// green and blue not all empty.
bool valid_masks(uint32_t bits, const uint32_t masks[4]) {
    uint32_t seen = 0;
    for (int i = 0; i < 4; ++i) {
        const uint32_t m = masks[i];
        if (m == 0) continue;
        if (bits == 16 && m > 0xFFFF) return false;
        const uint32_t run = m >> __builtin_ctz(m);
        if ((run & (run + 1)) != 0 || (seen & m) != 0) return false;
        seen |= m;
    }
    return (masks[0] | masks[1] | masks[2]) != 0;
}

// A long-form header length: 16..64 in steps of 4, or a header that ends after
// one of the 2-byte fields (42, 46), or one of the later Windows forms.
bool valid_long_cb_fix(uint32_t cb_fix) {
    if (cb_fix >= 16 && cb_fix <= 64 && cb_fix % 4 == 0) return true;
    return cb_fix == 42 || cb_fix == 46 || cb_fix == 108 || cb_fix == 124;
}

bool read_type(int fd, uint16_t *type) { return io_read_le16(fd, type); }

// ---- header -----------------------------------------------------------------

// Follows a bitmap-array chain to the array header of the requested index
// (the handle stands just after the first array's type).  A link may point
// backwards to an array not seen yet; a chain that comes back to an array it
// passed, or holds more than kMaxArrays arrays, ends with kTooFewBitmaps.
QimStatus walk_array_chain(int fd, int index, uint32_t *array_off) {
    uint32_t here = 0;
    if (index >= kMaxArrays) return kTooFewBitmaps;
    VisitedOffsets visited;
    if (index > 0) {
        if (!visited.reserve(size_t(index) + 1)) return QIM_OUT_OF_MEMORY;
        visited.insert(here);
    }
    while (index > 0) {
        --index;
        uint8_t b[8];  // cbSize, offNext
        if (!io_read_exact(fd, b, sizeof b)) return QIM_READ_FAILED;
        const uint32_t next = get_le32(b + 4);
        if (next == 0 || !visited.insert(next)) return kTooFewBitmaps;
        if (!io_seek_to(fd, long(next))) return QIM_READ_FAILED;
        uint16_t type;
        if (!read_type(fd, &type)) return QIM_READ_FAILED;
        if (type != kTypeBA) return QIM_BAD_MAGIC;
        here = next;
    }
    *array_off = here;
    return QIM_OK;
}

// Reads the OS/2 1.x information header after its cbFix.
QimStatus read_info_os2v1(int fd, ImageHeader *ih, BmpPriv *pv) {
    uint8_t b[8];  // cx, cy, cPlanes, cBitCount, 16 bits each
    if (!io_read_exact(fd, b, sizeof b)) return QIM_READ_FAILED;
    const uint32_t cx = get_le16(b), cy = get_le16(b + 2);
    const uint32_t planes = get_le16(b + 4), bits = get_le16(b + 6);
    if (cx == 0 || cy == 0) return QIM_BAD_SIZE;
    if (planes != 1) return kBadPlanes;
    if (!valid_bit_count(bits)) return kBadBitCount;
    if (check_image_size(cx, cy, int32_t(bits), nullptr) != QIM_OK) return QIM_BAD_SIZE;
    ih->width = int32_t(cx);
    ih->height = int32_t(cy);
    ih->depth = int32_t(bits);
    pv->file_bits = bits;
    pv->long_header = 0;
    return QIM_OK;
}

// The masks of a 16- or 32-bit long-form file: the defaults, or those the
// header holds or that follow it (the handle stands just after the header).
QimStatus read_masks(int fd, uint32_t cb_fix, uint32_t bits, uint32_t compression, const uint8_t *header,
                     uint32_t masks[4]) {
    default_masks(bits, masks);
    if (compression != kCompressBitFields && compression != kCompressAlphaBitFields) return QIM_OK;
    const int n = compression == kCompressAlphaBitFields ? 4 : 3;
    uint8_t b[16] = {};
    if (cb_fix >= kCbFixWithMasks && cb_fix != kCbFixOs2v2) {
        std::memcpy(b, header + kOffMasks, size_t(std::min<uint32_t>(cb_fix - kOffMasks, 16)));
    } else if (!io_read_exact(fd, b, size_t(n) * 4)) {
        return QIM_READ_FAILED;
    }
    for (int i = 0; i < 4; ++i) masks[i] = i < n || cb_fix >= kCbFixWithAlphaMask ? get_le32(b + 4 * i) : 0;
    // Masks all empty: the defaults stand.
    if ((masks[0] | masks[1] | masks[2] | masks[3]) == 0) default_masks(bits, masks);
    return valid_masks(bits, masks) ? QIM_OK : kBadMasks;
}

// Reads a long-form information header after its cbFix; fields beyond cbFix
// take their defaults, fields past offset 40 are used only for the masks.
QimStatus read_info_long(int fd, uint32_t cb_fix, ImageHeader *ih, BmpPriv *pv) {
    uint8_t b[kCbFixLargest] = {};
    if (!io_read_exact(fd, b + 4, cb_fix - 4)) return QIM_READ_FAILED;
    const int32_t cx = int32_t(get_le32(b + 4)), cy = int32_t(get_le32(b + 8));
    const uint32_t planes = get_le16(b + 12), bits = get_le16(b + 14);
    const uint32_t compression = cb_fix >= kOffCompression + 4 ? get_le32(b + kOffCompression) : kCompressNone;

    const uint32_t full = bits < 32 ? 1u << bits : 0;  // bits beyond 24 fail below
    uint32_t used = cb_fix >= kOffClrUsed + 4 ? get_le32(b + kOffClrUsed) : full;
    if (bits != 24 && used == 0) used = full;
    if (used > full) used = full;

    if (cx == 0 || cy == 0) return QIM_BAD_SIZE;
    if (planes != 1) return kBadPlanes;
    const bool packed = packed_bit_count(bits);
    if (!valid_bit_count(bits) && !packed) return kBadBitCount;
    const int32_t depth = packed ? 24 : int32_t(bits);
    // A negative height stores the rows top-down.
    const int64_t height = cy < 0 ? -int64_t(cy) : int64_t(cy);
    if (check_image_size(cx, height, depth, nullptr) != QIM_OK) return QIM_BAD_SIZE;
    // The file's own rows, which are wider than the picture's at 32 bits.
    if (packed && check_image_size(int64_t(cx) * (bits / 8), height, 8, nullptr) != QIM_OK) return QIM_BAD_SIZE;
    if (packed) {
        if (const QimStatus rc = read_masks(fd, cb_fix, bits, compression, b, pv->masks)) return rc;
    }
    // Run-length data is decoded bottom-up only.
    if (cy < 0 && (compression == kCompressRle8 || compression == kCompressRle4)) return QIM_BAD_SIZE;

    ih->width = cx;
    ih->height = int32_t(height);
    ih->depth = depth;
    pv->file_bits = bits;
    pv->long_header = 1;
    pv->cb_fix = cb_fix;
    pv->compression = compression;
    pv->colours_used = used;
    pv->top_down = cy < 0;
    return QIM_OK;
}

// ---- data -------------------------------------------------------------------

// Position in the picture while a run-length stream is decoded: x in pixels
// within the row, y in rows from the bottom.  Nothing is written at or beyond
// the row's width or the picture's height.
struct RlePos {
    uint32_t x = 0, y = 0;
};

void advance_x(RlePos *p, uint32_t n, uint32_t width) { p->x = n < width - p->x ? p->x + n : width; }

// End of line or delta: false once the position has left the picture.
bool advance_rows(RlePos *p, uint32_t rows, uint32_t height) {
    if (rows >= height - p->y) return false;
    p->y += rows;
    progress_rows(p->y);
    return true;
}

// The stream ended before its end-of-bitmap code at p: the rows above the
// last whole one are missing, and none when the last row is whole.
QimStatus rle_ended(const RlePos &p, uint32_t width, uint32_t height) {
    const uint32_t whole = p.y + (p.x >= width ? 1 : 0);
    if (whole >= height) return QIM_OK;
    return rows_missing_above(whole, height);
}

// Decodes RLE8 into a zero-filled buffer.  Every fill the format asks for
// (rest of a row, rest of the picture, skipped pixels) is thereby already
// done; the decoder only moves forward, so no byte is written twice.
QimStatus decode_rle8(ByteReader &in, uint8_t *data, size_t stride, uint32_t width, uint32_t height) {
    RlePos p;
    for (;;) {
        const int c = in.next();
        const int v = in.next();
        if (c < 0 || v < 0) return rle_ended(p, width, height);
        uint8_t *row = data + size_t(p.y) * stride;
        if (c > 0) {
            const uint32_t n = std::min<uint32_t>(uint32_t(c), width - p.x);
            std::memset(row + p.x, v, n);
            advance_x(&p, uint32_t(c), width);
        } else if (v == 0) {  // end of line
            p.x = 0;
            if (!advance_rows(&p, 1, height)) return QIM_OK;
        } else if (v == 1) {  // end of bitmap
            return QIM_OK;
        } else if (v == 2) {  // delta
            const int dx = in.next();
            const int dy = in.next();
            if (dx < 0 || dy < 0) return rle_ended(p, width, height);
            advance_x(&p, uint32_t(dx), width);
            if (!advance_rows(&p, uint32_t(dy), height)) return QIM_OK;
        } else {  // absolute run of v bytes, padded to an even count
            for (int i = 0; i < v; ++i) {
                const int b = in.next();
                if (b < 0) return rle_ended(p, width, height);
                if (p.x < width) row[p.x++] = uint8_t(b);
            }
            if ((v & 1) && in.next() < 0) return rle_ended(p, width, height);
        }
    }
}

void put_nibble(uint8_t *row, uint32_t x, unsigned value) {
    row[x / 2] |= uint8_t((x & 1) ? (value & 15) : (value & 15) << 4);
}

// Decodes RLE4 into a zero-filled buffer, pixel by pixel, with the same
// bounds as RLE8.
QimStatus decode_rle4(ByteReader &in, uint8_t *data, size_t stride, uint32_t width, uint32_t height) {
    RlePos p;
    for (;;) {
        const int c = in.next();
        const int v = in.next();
        if (c < 0 || v < 0) return rle_ended(p, width, height);
        uint8_t *row = data + size_t(p.y) * stride;
        if (c > 0) {
            const unsigned pair[2] = {unsigned(v) >> 4, unsigned(v) & 15};
            const uint32_t n = std::min<uint32_t>(uint32_t(c), width - p.x);
            for (uint32_t i = 0; i < n; ++i) put_nibble(row, p.x + i, pair[i & 1]);
            advance_x(&p, uint32_t(c), width);
        } else if (v == 0) {
            p.x = 0;
            if (!advance_rows(&p, 1, height)) return QIM_OK;
        } else if (v == 1) {
            return QIM_OK;
        } else if (v == 2) {
            const int dx = in.next();
            const int dy = in.next();
            if (dx < 0 || dy < 0) return rle_ended(p, width, height);
            advance_x(&p, uint32_t(dx), width);
            if (!advance_rows(&p, uint32_t(dy), height)) return QIM_OK;
        } else {  // absolute run of v pixels in ceil(v / 2) bytes, padded to even
            const int bytes = (v + 1) / 2;
            for (int i = 0; i < bytes; ++i) {
                const int b = in.next();
                if (b < 0) return rle_ended(p, width, height);
                for (int half = 0; half < 2 && 2 * i + half < v; ++half) {
                    if (p.x == width) continue;  // past the row's end: dropped
                    put_nibble(row, p.x++, half ? unsigned(b) : unsigned(b) >> 4);
                }
            }
            if ((bytes & 1) && in.next() < 0) return rle_ended(p, width, height);
        }
    }
}

// Reads an uncompressed block; what the file does not hold stays zero and
// its rows are reported missing.
QimStatus read_uncompressed(int fd, bool positioned, uint8_t *data, const ImageSize &size, bool top_down) {
    size_t got = 0;
    if (positioned) io_read_pixels(fd, data, size.bytes, &got);
    std::memset(data + got, 0, size.bytes - got);
    const size_t height = size.bytes / size.stride;
    if (top_down) reverse_rows(data, size.stride, height);
    if (got == size.bytes) return QIM_OK;
    const int64_t rows = int64_t(got / size.stride);
    return top_down ? rows_missing_below(rows, int64_t(height)) : rows_missing_above(rows, int64_t(height));
}

// The layout of a 16- or 32-bit pixel: each field's mask, shift and width,
// and for fields of up to 8 bits (nearly all) their widened values.
struct PackedLayout {
    uint32_t mask[4], shift[4], bits[4];
    uint8_t widened[4][256];
    explicit PackedLayout(const uint32_t masks[4]) {
        for (int i = 0; i < 4; ++i) {
            mask[i] = masks[i];
            shift[i] = masks[i] ? unsigned(__builtin_ctz(masks[i])) : 0;
            bits[i] = unsigned(__builtin_popcount(masks[i]));
            if (bits[i] >= 1 && bits[i] <= 8)
                for (uint32_t v = 0; v < (1u << bits[i]); ++v) widened[i][v] = widen_field(v, bits[i]);
        }
    }
    uint8_t field(uint32_t pixel, int i) const {
        const uint32_t v = (pixel & mask[i]) >> shift[i];
        return bits[i] == 0 ? 0 : bits[i] <= 8 ? widened[i][v] : widen_field(v, bits[i]);
    }
};

// One file row of 16- or 32-bit pixels into a row of blue, green, red.
void unpack_row(const uint8_t *in, uint8_t *out, uint32_t width, uint32_t file_bits, const PackedLayout &lay) {
    const bool alpha = lay.bits[3] != 0;
    for (uint32_t x = 0; x < width; ++x, out += 3) {
        const uint32_t pixel = file_bits == 16 ? get_le16(in + 2 * x) : get_le32(in + 4 * x);
        uint8_t r = lay.field(pixel, 0), g = lay.field(pixel, 1), b = lay.field(pixel, 2);
        if (alpha) {
            const uint8_t a = lay.field(pixel, 3);
            r = over_white(r, a), g = over_white(g, a), b = over_white(b, a);
        }
        out[0] = b, out[1] = g, out[2] = r;
    }
}

// Reads uncompressed 16- or 32-bit rows, one file row at a time.
QimStatus read_packed(int fd, bool positioned, uint8_t *data, const ImageSize &size, uint32_t width,
                      uint32_t height, const BmpPriv &pv) {
    const size_t file_stride = image_stride(width, int32_t(pv.file_bits));
    auto line = alloc_array(file_stride);
    if (!line) return QIM_OUT_OF_MEMORY;
    std::memset(data, 0, size.bytes);
    const PackedLayout layout(pv.masks);
    for (uint32_t i = 0; i < height; ++i) {
        if (!positioned || !io_read_exact(fd, line.get(), file_stride))
            return pv.top_down ? rows_missing_below(i, height) : rows_missing_above(i, height);
        const uint32_t row = pv.top_down ? height - 1 - i : i;
        unpack_row(line.get(), data + size_t(row) * size.stride, width, pv.file_bits, layout);
        progress_rows(i + 1);
    }
    return QIM_OK;
}

// ---- writer -----------------------------------------------------------------

unsigned lightness(const PaletteEntry &e) { return 30u * e.r + 60u * e.g + 10u * e.b; }

// Writes the pixel data, inverted through the staging buffer when asked.
bool write_pixels(int fd, const uint8_t *data, size_t bytes, bool invert) {
    if (!invert) return io_write_pixels(fd, data, bytes);
    uint8_t staging[kStagingBytes];
    for (size_t done = 0; done < bytes;) {
        const size_t n = std::min(bytes - done, kStagingBytes);
        for (size_t i = 0; i < n; ++i) staging[i] = uint8_t(~data[done + i]);
        if (!io_write_exact(fd, staging, n)) return false;
        done += n;
        progress_bytes(done);
    }
    return true;
}

// Everything a write puts before the pixel data, and how the data goes out.
struct BmpWritePlan {
    uint8_t head[54];           // bitmap file header and information header
    uint32_t head_bytes;        // 26 (OS/2 1.x) or 54
    uint8_t pal_bytes[256 * 4];
    uint32_t pal_len;           // bytes of palette entries
    uint32_t off_bits;          // where the pixel data starts
    size_t stride, pixel_bytes;
    bool invert;                // every byte of the pixel data inverted
};

// The writer's checks and options, in their order, and the file's headers.
QimStatus plan_write(const ImageHeader *ih, const PaletteEntry *pal, const char *opt, BmpWritePlan *plan) {
    const bool os2v1 = has_option(opt, "1.1");
    if (os2v1 && (has_option(opt, "win") || has_option(opt, "2.0"))) return QIM_BAD_OPTION;
    const bool inv = has_option(opt, "inv");
    bool invert = has_option(opt, "invb");
    const bool darkfg = has_option(opt, "darkfg");
    const bool lightfg = has_option(opt, "lightfg");
    // The picture's own two colours instead of the fixed black and white.
    const bool pal1bpp = has_option(opt, "pal1bpp");

    if (!valid_bit_count(uint32_t(ih->depth))) return QIM_NOT_SUPPORTED;
    ImageSize size;
    if (check_image_size(ih, &size) != QIM_OK) return QIM_BAD_SIZE;
    // The 1.x form holds width and height in 16 bits.
    if (os2v1 && (ih->width > 0xFFFF || ih->height > 0xFFFF)) return QIM_BAD_SIZE;

    const uint32_t entries = ih->depth == 24 ? 0 : 1u << ih->depth;
    PaletteEntry out_pal[256];
    if (entries) std::copy(pal, pal + entries, out_pal);
    if (ih->depth == 1 && !pal1bpp) {
        const PaletteEntry black{0, 0, 0}, white{255, 255, 255};
        out_pal[0] = inv ? white : black;
        out_pal[1] = inv ? black : white;
        if (darkfg && lightness(pal[0]) < lightness(pal[1])) invert = !invert;
        if (lightfg && lightness(pal[0]) >= lightness(pal[1])) invert = !invert;
    }

    const uint32_t entry_bytes = os2v1 ? 3 : 4;
    plan->head_bytes = os2v1 ? 26 : 54;
    plan->off_bits = plan->head_bytes + entry_bytes * entries;
    plan->stride = size.stride;
    plan->pixel_bytes = size.bytes;
    plan->invert = invert;
    uint8_t *head = plan->head;
    std::memset(head, 0, sizeof plan->head);
    put_le16(head, kTypeBM);
    put_le32(head + 2, plan->off_bits + uint32_t(size.bytes));  // fits: bytes < 2^31
    put_le32(head + 10, plan->off_bits);
    uint8_t *info = head + kFileHeaderBytes;
    if (os2v1) {
        put_le32(info, kCbFixOs2v1);
        put_le16(info + 4, uint32_t(ih->width));
        put_le16(info + 6, uint32_t(ih->height));
        put_le16(info + 8, 1);
        put_le16(info + 10, uint32_t(ih->depth));
    } else {
        put_le32(info, kCbFixWin3);
        put_le32(info + 4, uint32_t(ih->width));
        put_le32(info + 8, uint32_t(ih->height));
        put_le16(info + 12, 1);
        put_le16(info + 14, uint32_t(ih->depth));
        put_le32(info + 20, uint32_t(size.bytes));  // cbImage; the rest stays 0
    }

    std::memset(plan->pal_bytes, 0, sizeof plan->pal_bytes);
    for (uint32_t i = 0; i < entries; ++i) {
        uint8_t *e = plan->pal_bytes + i * entry_bytes;
        e[0] = out_pal[i].b;
        e[1] = out_pal[i].g;
        e[2] = out_pal[i].r;
    }
    plan->pal_len = entries * entry_bytes;
    return QIM_OK;
}

QimStatus write_headers(int fd, const BmpWritePlan &plan) {
    if (!io_write_exact(fd, plan.head, plan.head_bytes)) return QIM_WRITE_FAILED;
    if (plan.pal_len && !io_write_exact(fd, plan.pal_bytes, plan.pal_len)) return QIM_WRITE_FAILED;
    return QIM_OK;
}

// ---- a band of rows at a time ---------------------------------------------------
//
// The file holds its rows bottom-up (unless it was stored top-down): each
// band of rows from the top is one block of the file, found by seeking, with
// its rows in the other order.

class BmpRowReader final : public RowReader {
public:
    BmpRowReader(int fd, const BmpPriv &pv, const ImageSize &size, size_t height, bool positioned)
        : fd_(fd), pv_(pv), stride_(size.stride), height_(height), positioned_(positioned) {}
    QimStatus read_rows(uint8_t *band, size_t rows) override {
        const size_t bytes = rows * stride_;
        // The band's place among the file's rows; what the file lacks is zero.
        const size_t first_row = pv_.top_down ? next_ : height_ - next_ - rows;
        size_t got = 0;
        if (positioned_ && io_seek_to(fd_, long(pv_.off_bits + first_row * stride_)))
            io_read_exact(fd_, band, bytes, &got);
        std::memset(band + got, 0, bytes - got);
        if (got < bytes) {
            // The rows the file lacks, as a whole read reports them.
            const long length = positioned_ ? io_file_length(fd_) : -1;
            const int64_t held = length > long(pv_.off_bits) ? int64_t(size_t(length - long(pv_.off_bits)) / stride_) : 0;
            const int64_t kept = std::min<int64_t>(held, int64_t(height_));
            return pv_.top_down ? rows_missing_below(kept, int64_t(height_)) : rows_missing_above(kept, int64_t(height_));
        }
        if (!pv_.top_down) reverse_rows(band, stride_, rows);
        if (pv_.invb)
            for (size_t i = 0; i < bytes; ++i) band[i] = uint8_t(~band[i]);
        next_ += rows;
        return QIM_OK;
    }

private:
    int fd_;
    BmpPriv pv_;
    size_t stride_, height_, next_ = 0;
    bool positioned_;
};

class BmpRowWriter final : public RowWriter {
public:
    BmpRowWriter(int fd, const BmpWritePlan &plan, long start, size_t height)
        : fd_(fd), pixels_at_(start + long(plan.off_bits)), stride_(plan.stride), height_(height),
          invert_(plan.invert) {}
    QimStatus write_rows(uint8_t *band, size_t rows) override {
        reverse_rows(band, stride_, rows);
        const size_t first_row = height_ - next_ - rows;
        next_ += rows;
        if (!io_seek_to(fd_, pixels_at_ + long(first_row * stride_))) return QIM_WRITE_FAILED;
        return write_pixels(fd_, band, rows * stride_, invert_) ? QIM_OK : QIM_WRITE_FAILED;
    }
    // The file ends after its last row, which the first band wrote.
    QimStatus finish() override {
        return io_seek_to(fd_, pixels_at_ + long(height_ * stride_)) ? QIM_OK : QIM_WRITE_FAILED;
    }

private:
    int fd_;
    long pixels_at_;
    size_t stride_, height_, next_ = 0;
    bool invert_;
};

}  // namespace

QimStatus bmp_query_info(FormatInfo *info) {
    return fill_format_info(info, "Bitmap", "OS/2 1.1, 1.2, 2.0 / Windows 3.0 bitmap", "BMP VGA BGA RLE DIB RL4 RL8", 0xFF);
}

QimStatus bmp_read_header(const char *, int fd, ImageHeader *ih, const char *opt) {
    BmpPriv pv{};
    pv.inv = has_option(opt, "inv");
    pv.invb = has_option(opt, "invb");

    uint16_t type;
    if (!read_type(fd, &type)) return QIM_READ_FAILED;
    uint32_t base = 0;
    if (type == kTypeBA) {
        int index = 0;
        option_int(opt, "index=", &index);
        uint32_t array_off = 0;
        if (QimStatus rc = walk_array_chain(fd, index, &array_off); rc != QIM_OK) return rc;
        base = array_off + uint32_t(kArrayHeaderBytes);
        if (!io_seek_to(fd, long(base))) return QIM_READ_FAILED;
        if (!read_type(fd, &type)) return QIM_READ_FAILED;
    }
    if (type != kTypeBM) return QIM_BAD_MAGIC;
    pv.base = base;

    uint8_t b[16];  // cbSize, xHotspot, yHotspot, offBits, cbFix
    if (!io_read_exact(fd, b, sizeof b)) return QIM_READ_FAILED;
    pv.off_bits = get_le32(b + 8);
    const uint32_t cb_fix = get_le32(b + 12);

    QimStatus rc;
    if (cb_fix == kCbFixOs2v1) rc = read_info_os2v1(fd, ih, &pv);
    else if (valid_long_cb_fix(cb_fix)) rc = read_info_long(fd, cb_fix, ih, &pv);
    else rc = kBadCbFix;
    if (rc != QIM_OK) return rc;
    priv_store(ih, pv);
    return QIM_OK;
}

QimStatus bmp_read_palette(int fd, ImageHeader *ih, PaletteEntry *pal) {
    if (ih->depth == 24) return QIM_OK;
    const BmpPriv pv = priv_load<BmpPriv>(ih);
    if (ih->depth != 1 && ih->depth != 4 && ih->depth != 8) return QIM_BAD_SIZE;
    const uint32_t full = 1u << ih->depth;
    const size_t entry_bytes = pv.long_header ? 4 : 3;
    const uint32_t entries = pv.long_header ? std::min(pv.colours_used, full) : full;
    const long at = long(pv.base) + long(kFileHeaderBytes) + long(pv.long_header ? pv.cb_fix : kCbFixOs2v1);
    if (!io_seek_to(fd, at)) return QIM_READ_FAILED;

    // A palette cut short by the end of the file is not an error; the entries
    // it lacks read as black.
    uint8_t b[256 * 4];
    size_t got = 0;
    io_read_exact(fd, b, entries * entry_bytes, &got);
    const size_t whole = got / entry_bytes;
    for (uint32_t i = 0; i < entries; ++i) {
        const uint8_t *e = b + i * entry_bytes;
        pal[i] = i < whole ? PaletteEntry{e[2], e[1], e[0]} : PaletteEntry{0, 0, 0};
    }
    if (ih->depth == 1 && !pv.inv) std::swap(pal[0], pal[1]);
    return QIM_OK;
}

QimStatus bmp_read_data(int fd, ImageHeader *ih, uint8_t *data) {
    ImageSize size;
    if (check_image_size(ih, &size) != QIM_OK) return QIM_BAD_SIZE;
    const BmpPriv pv = priv_load<BmpPriv>(ih);
    const uint32_t compression = pv.long_header ? pv.compression : kCompressNone;
    const bool packed = packed_bit_count(pv.file_bits);
    const bool bit_fields = compression == kCompressBitFields || compression == kCompressAlphaBitFields;
    if (compression == kCompressRle8 && ih->depth != 8) return kBadCompression;
    if (compression == kCompressRle4 && ih->depth != 4) return kBadCompression;
    if (packed ? compression != kCompressNone && !bit_fields : compression > kCompressRle4) return kBadCompression;

    // Data that cannot be reached is missing, like data cut short.
    const bool positioned = io_seek_to(fd, long(pv.off_bits));
    const uint32_t width = uint32_t(ih->width), height = uint32_t(ih->height);
    QimStatus rc;
    if (packed) {
        rc = read_packed(fd, positioned, data, size, width, height, pv);
        if (rc == QIM_OUT_OF_MEMORY) return rc;
    } else if (compression == kCompressNone) {
        rc = read_uncompressed(fd, positioned, data, size, pv.top_down);
    } else {
        std::unique_ptr<ByteReader> in = byte_reader_open(fd);
        if (!in) return QIM_OUT_OF_MEMORY;
        std::memset(data, 0, size.bytes);
        if (!positioned) rc = rows_missing_above(0, height);
        else if (compression == kCompressRle8) rc = decode_rle8(*in, data, size.stride, width, height);
        else rc = decode_rle4(*in, data, size.stride, width, height);
    }
    if (pv.invb)
        for (size_t i = 0; i < size.bytes; ++i) data[i] = uint8_t(~data[i]);
    return rc;
}

QimStatus bmp_write(const char *, int fd, const ImageHeader *ih, const PaletteEntry *pal,
                    const uint8_t *data, const char *opt) {
    BmpWritePlan plan;
    if (const QimStatus rc = plan_write(ih, pal, opt, &plan)) return rc;
    if (const QimStatus rc = write_headers(fd, plan)) return rc;
    if (!write_pixels(fd, data, plan.pixel_bytes, plan.invert)) return QIM_WRITE_FAILED;
    return QIM_OK;
}

const char *bmp_error_text(QimStatus code) { return lookup_code_text(kBmpTexts, code); }

bool bmp_can_read_rows(const ImageHeader *ih) {
    const BmpPriv pv = priv_load<BmpPriv>(ih);
    return (!pv.long_header || pv.compression == kCompressNone) && valid_bit_count(uint32_t(ih->depth)) &&
           !packed_bit_count(pv.file_bits);
}

QimStatus bmp_open_row_reader(int fd, ImageHeader *ih, PixelOrder, std::unique_ptr<RowReader> *out) {
    ImageSize size;
    if (check_image_size(ih, &size) != QIM_OK) return QIM_BAD_SIZE;
    const BmpPriv pv = priv_load<BmpPriv>(ih);
    // Data that cannot be reached reads as zero, like data cut short.
    const bool positioned = io_seek_to(fd, long(pv.off_bits));
    auto reader = make_nothrow<BmpRowReader>(fd, pv, size, size_t(ih->height), positioned);
    if (!reader) return QIM_OUT_OF_MEMORY;
    *out = std::move(reader);
    return QIM_OK;
}

bool bmp_can_write_rows(int32_t depth) { return valid_bit_count(uint32_t(depth)); }

QimStatus bmp_open_row_writer(const char *, int fd, const ImageHeader *ih, const PaletteEntry *pal, const char *opt,
                              PixelOrder, std::unique_ptr<RowWriter> *out) {
    BmpWritePlan plan;
    if (const QimStatus rc = plan_write(ih, pal, opt, &plan)) return rc;
    // The rows are written where they belong, so the file must be one that
    // can seek.
    const long start = io_seek(fd, 0, 1);
    if (start < 0) return QIM_WRITE_FAILED;
    auto writer = make_nothrow<BmpRowWriter>(fd, plan, start, size_t(ih->height));
    if (!writer) return QIM_OUT_OF_MEMORY;
    if (const QimStatus rc = write_headers(fd, plan)) return rc;
    *out = std::move(writer);
    return QIM_OK;
}

}  // namespace qim
