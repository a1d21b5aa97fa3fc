// YUV12C: frame-buffer dumps of a video capture card, 12 bits per pixel.
//
// A 16-byte header (magic, reserved word, position, size; little-endian) is
// followed by the lines from the top down.  Every four pixels of a line share
// one blue-difference value U and one red-difference value V and have four
// luminance values Y0..Y3 of their own: six 7-bit quantities (bit 0 always 0)
// packed into a six-byte group.  The library side is always 24-bit.
#include "codecs.h"
#include "parallel.h"

#include <algorithm>

namespace qim {

namespace {

// Translates between the file's six-byte groups and the library's bottom-up, blue-first 24-bit
// rows. On reading, the header step checks the file and fills the ImageHeader; the data step then
// takes its line count and group count from that record, reads one line at a time, unpacks each
// group and adds table offsets to the luminance. Writing runs the other way: a fresh header, then
// bands of lines averaged down to one chrominance pair per group and packed. The packing and
// unpacking helpers are exact inverses for bytes with bit 0 clear, so a change to one bit position
// must be made in both.
const CodeText kYuv12cTexts[] = {
    {1000, "width not a multiple of 4 pixels"},
};

// Must equal the code in kYuv12cTexts, which yuv12c_error_text searches by value.
constexpr QimStatus kWidthNotMultipleOf4 = 1000;

constexpr size_t kHeaderBytes = 16;
constexpr size_t kGroupBytes = 6;
constexpr int kGroupPixels = 4;
constexpr uint8_t kMagic[6] = {'Y', 'U', 'V', '1', '2', 'C'};
constexpr int64_t kMaxDimension = 0xFFFF;  // the header's 16-bit size fields

// ---- colour tables -----------------------------------------------------------
//
// Index k stands for the chrominance c = 2k (k < 64) or 2k - 256: the stored
// byte shifted right once.  Quotients truncate toward zero, as C division does.

struct ChromaTables {
    // Amounts added to luminance: ub to blue, ug and vg together to green, vr to red. Entries
    // reach -183, so a signed byte would be too small.
    int16_t ub[128], ug[128], vg[128], vr[128];
};

constexpr ChromaTables make_chroma_tables() {
    ChromaTables t{};
    for (int k = 0; k < 128; ++k) {
        const int c = k < 64 ? 2 * k : 2 * k - 256;
        t.ub[k] = int16_t(c * 908 / 635);
        // Green follows from the luminance weights of encode_line: as 51 + 100 + 19 = 170, 100 *
        // (G - Y) = -51 * (R - Y) - 19 * (B - Y).
        t.ug[k] = int16_t(-c * 19 * 908 / (100 * 635));
        t.vg[k] = int16_t(-c * 51 * 716 / (100 * 635));
        t.vr[k] = int16_t(c * 716 / 635);
    }
    return t;
}

constexpr ChromaTables kChroma = make_chroma_tables();

static_assert(kChroma.ub[1] == 2 && kChroma.ub[63] == 180 && kChroma.ub[64] == -183 &&
              kChroma.ub[127] == -2);
static_assert(kChroma.ug[63] == -34 && kChroma.vg[64] == 73 && kChroma.vr[63] == 142);

inline uint8_t clamp_byte(int v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

// ---- group packing -------------------------------------------------------------

struct Group {
    uint8_t y[4];
    uint8_t u, v;  // two's complement bytes, bit 0 clear
};

// U is scattered from the top down over b[1], b[0], b[2] and b[5]. U = 0xB4 (10 11 01 0 0) has 10
// in bits 7-6 of b[1], 11 in bits 3-2 of b[0], 01 in bits 7-6 of b[2] and 0 in bit 3 of b[5]. V
// lies beside it in the same four bytes.
inline Group unpack_group(const uint8_t *b) {
    Group g;
    g.y[0] = uint8_t((b[1] & 0x0F) << 4 | (b[0] >> 4 & 0x0E));
    // Y1 and Y3 fill whole bytes, while Y0 and Y2 are split, high nibble first in b[1] and b[2].
    g.y[1] = uint8_t(b[3] & 0xFE);
    g.y[2] = uint8_t((b[2] & 0x0F) << 4 | (b[5] >> 4 & 0x0E));
    g.y[3] = uint8_t(b[4] & 0xFE);
    g.u = uint8_t((b[1] & 0xC0) | (b[0] & 0x0C) << 2 | (b[2] & 0xC0) >> 4 | (b[5] & 0x08) >> 2);
    g.v = uint8_t((b[1] & 0x30) << 2 | (b[0] & 0x03) << 4 | (b[2] & 0x30) >> 2 | (b[5] & 0x02));
    return g;
}

inline void pack_group(const Group &g, uint8_t *b) {
    const unsigned y0 = g.y[0], y1 = g.y[1], y2 = g.y[2], y3 = g.y[3], u = g.u, v = g.v;
    b[0] = uint8_t((y0 & 0x0E) << 4 | (u >> 2 & 0x0C) | (v >> 4 & 0x03));
    b[1] = uint8_t((u & 0xC0) | (v >> 2 & 0x30) | y0 >> 4);
    b[2] = uint8_t((u << 4 & 0xC0) | (v << 2 & 0x30) | y2 >> 4);
    b[3] = uint8_t(y1 & 0xFE);
    b[4] = uint8_t(y3 & 0xFE);
    b[5] = uint8_t((y2 & 0x0E) << 4 | (u & 0x02) << 2 | (v & 0x02));
}

// ---- reader ----------------------------------------------------------------

void decode_line(const uint8_t *src, size_t groups, uint8_t *row) {
    for (size_t i = 0; i < groups; ++i, src += kGroupBytes) {
        const Group g = unpack_group(src);
        // Dropping the clear bit 0 gives a table index of 0..127.
        const int ku = g.u >> 1, kv = g.v >> 1;
        const int db = kChroma.ub[ku];
        const int dg = kChroma.vg[kv] + kChroma.ug[ku];
        const int dr = kChroma.vr[kv];
        for (int p = 0; p < kGroupPixels; ++p, row += 3) {
            const int y = g.y[p];
            row[0] = clamp_byte(y + db);
            row[1] = clamp_byte(y + dg);
            row[2] = clamp_byte(y + dr);
        }
    }
}

// ---- writer ----------------------------------------------------------------

inline int clamp_chroma(int sum) {
    const int v = sum >> 2;  // arithmetic: rounds toward minus infinity
    return v < -128 ? -128 : v > 127 ? 127 : v;
}

void encode_line(const uint8_t *row, size_t groups, uint8_t *dst) {
    for (size_t i = 0; i < groups; ++i, dst += kGroupBytes) {
        Group g;
        // Four terms of at most 158 in size stay far inside 16 bits.
        int16_t usum = 0, vsum = 0;
        for (int p = 0; p < kGroupPixels; ++p, row += 3) {
            const int b = row[0], gr = row[1], r = row[2];
            const int y = (51 * r + 100 * gr + 19 * b) / 170;
            g.y[p] = uint8_t(y & 0xFE);
            // The differences use the full y, not the masked one stored in the group.
            usum = int16_t(usum + (b - y) * 635 / 908);
            vsum = int16_t(vsum + (r - y) * 635 / 716);
        }
        // Clearing bit 0 rounds down for negative values too: -1 becomes 0xFE, which is -2.
        g.u = uint8_t(clamp_chroma(usum) & 0xFE);
        g.v = uint8_t(clamp_chroma(vsum) & 0xFE);
        pack_group(g, dst);
    }
}

}  // namespace

QimStatus yuv12c_query_info(FormatInfo *info) {
    // 0x88 is QIM_CAN_READ24 | QIM_CAN_WRITE24.
    return fill_format_info(info, "YUV12C", "YUV12C M-Motion Video Frame Buffer", "VID", 0x88);
}

QimStatus yuv12c_read_header(const char *, int fd, ImageHeader *ih, const char *) {
    uint8_t h[kHeaderBytes];
    if (!io_read_exact(fd, h, sizeof h)) return QIM_READ_FAILED;
    if (std::memcmp(h, kMagic, sizeof kMagic) != 0) return QIM_BAD_MAGIC;
    const int width = get_le16(h + 12), height = get_le16(h + 14);
    // Width 0 passes this test and is turned away by the next one.
    if (width % kGroupPixels != 0) return kWidthNotMultipleOf4;
    if (width == 0 || height == 0) return QIM_BAD_SIZE;
    if (check_image_size(width, height, 24, nullptr) != QIM_OK) return QIM_BAD_SIZE;
    ih->width = width;
    ih->height = height;
    ih->depth = 24;
    return QIM_OK;
}

// 24-bit pictures have no palette, so the caller's entries stay untouched.
QimStatus yuv12c_read_palette(int, ImageHeader *, PaletteEntry *) { return QIM_OK; }

QimStatus yuv12c_read_data(int fd, ImageHeader *ih, uint8_t *data) {
    ImageSize size;
    if (ih->width % kGroupPixels != 0 || check_image_size(ih->width, ih->height, 24, &size) != QIM_OK)
        return QIM_BAD_SIZE;
    const size_t groups = size_t(ih->width) / kGroupPixels;
    size_t line_bytes;
    if (!mul_size(groups, kGroupBytes, &line_bytes)) return QIM_BAD_SIZE;
    auto line = alloc_array(line_bytes);
    if (!line) return QIM_OUT_OF_MEMORY;
    if (!io_seek_to(fd, long(kHeaderBytes))) return QIM_READ_FAILED;

    for (int y = 0; y < ih->height; ++y) {
        progress_rows(y);
        uint8_t *row = data + size_t(ih->height - 1 - y) * size.stride;
        // Lines run from the top: the one the file ends in and those below are missing.
        if (!io_read_exact(fd, line.get(), line_bytes)) return rows_missing_below(y, ih->height);
        decode_line(line.get(), groups, row);
    }
    return QIM_OK;
}

QimStatus yuv12c_write(const char *, int fd, const ImageHeader *ih, const PaletteEntry *,
                       const uint8_t *data, const char *opt) {
    ImageSize size;
    if (check_image_size(ih, &size) != QIM_OK) return QIM_BAD_SIZE;
    if (ih->depth != 24) return QIM_NOT_SUPPORTED;
    // A width below 4 would leave no group to write: a header of width 0.
    if (ih->width < kGroupPixels || ih->width > kMaxDimension || ih->height > kMaxDimension)
        return QIM_BAD_SIZE;
    if (!data) return QIM_BAD_ARGUMENT;

    int xpos = 0, ypos = 0;
    option_int(opt, "xpos=", &xpos);
    option_int(opt, "ypos=", &ypos);

    // The division drops 1 to 3 pixels at the right edge. Width 10 gives 2 groups, 12 bytes a line
    // and a header width of 8, while size.stride still covers all 10 pixels.
    const size_t groups = size_t(ih->width) / kGroupPixels;
    const size_t line_bytes = groups * kGroupBytes;

    uint8_t h[kHeaderBytes] = {};
    std::memcpy(h, kMagic, sizeof kMagic);
    put_le16(h + 8, uint32_t(xpos));
    put_le16(h + 10, uint32_t(ypos));
    put_le16(h + 12, uint32_t(groups * kGroupPixels));
    put_le16(h + 14, uint32_t(ih->height));
    if (!io_write_exact(fd, h, sizeof h)) return QIM_WRITE_FAILED;

    // Lines are encoded in bands, side by side on large pictures.
    const size_t rows = size_t(ih->height), band_rows = std::max<size_t>(1, kBandBytes / line_bytes);
    const unsigned threads = idle_threads_for(threads_from_options(opt), rows * line_bytes, kBandThreadsFrom);
    // A band reads the shared picture and writes only to its own out, where line y0 starts at
    // offset 0, so bands can be encoded side by side.
    auto encode = [&](size_t y0, size_t y1, uint8_t *out, bool in_turn) {
        for (size_t y = y0; y < y1; ++y) {
            if (in_turn) progress_rows(int64_t(y));
            encode_line(data + (rows - 1 - y) * size.stride, groups, out + (y - y0) * line_bytes);
        }
        return (y1 - y0) * line_bytes;
    };
    // Lines carry no position in the file, so bands must arrive here in row order, after the
    // header.
    auto write = [&](size_t y0, size_t y1, const uint8_t *bytes, size_t n) {
        progress_rows(int64_t(y0));
        if (!io_write_exact(fd, bytes, n)) return false;
        progress_rows(int64_t(y1));
        return true;
    };
    switch (write_bands_in_order(threads, rows, band_rows, band_rows * line_bytes, encode, write)) {
    case BandsEnd::Written: return QIM_OK;
    case BandsEnd::OutOfMemory: return QIM_OUT_OF_MEMORY;
    case BandsEnd::Stopped: break;
    }
    return QIM_WRITE_FAILED;
}

const char *yuv12c_error_text(QimStatus code) { return lookup_code_text(kYuv12cTexts, code); }

}  // namespace qim
