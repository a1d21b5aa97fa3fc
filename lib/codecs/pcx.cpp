// PCX format: run-length encoded scan lines behind a 128-byte header, a
// 16-colour palette in the header and a 256-colour palette at the end of the
// file.  Five layouts: 1 bit, four 1-bit planes, 4 bits packed, 8 bits, and
// three 8-bit planes (red, green, blue).
#include "codecs.h"
#include "parallel.h"

namespace qim {

namespace {

// ---- constants and records --------------------------------------------------

constexpr QimStatus kBadVersion = 700;
constexpr QimStatus kBadEncoding = 701;
constexpr QimStatus kBadLayout = 702;
constexpr QimStatus kBadTrailer = 703;

const CodeText kPcxTexts[] = {
    {kBadVersion, "version number not 4 or 5"},
    {kBadEncoding, "encoding mode not 1"},
    {kBadLayout, "unsupported bpp/plane / plane combination"},
    {kBadTrailer, "corrupt file trailer"},
};

constexpr uint8_t kMark = 0x0A;
constexpr uint8_t kMaxVersion = 5;
constexpr size_t kHeaderBytes = 128;
constexpr size_t kHeaderBytesRead = 70;
constexpr long kDataOffset = 128;
constexpr uint8_t kTrailerMark = 0x0C;
constexpr size_t kTrailerBytes = 769;
constexpr int kMaxRun = 63;
constexpr uint32_t kMax16 = 0xFFFF;

// Header offsets.
enum : size_t {
    kOffMark = 0, kOffVersion = 1, kOffEncoding = 2, kOffBpp = 3,
    kOffXmin = 4, kOffYmin = 6, kOffXmax = 8, kOffYmax = 10,
    kOffPalette = 16, kOffPlanes = 65, kOffBytesPerLine = 66, kOffPaletteInfo = 68,
};

struct PcxPriv {
    uint8_t version;
    uint8_t bpp;
    uint8_t planes;
    int32_t bytes_per_line;
    int32_t truncate_runs;
};
static_assert(sizeof(PcxPriv) <= sizeof(ImageHeader::priv));

// Depth for a (bits per plane, planes) pair; 0 if the pair is not a layout.
int depth_for_layout(int bpp, int planes) {
    if (bpp == 1 && planes == 1) return 1;
    if (bpp == 1 && planes == 4) return 4;
    if (bpp == 4 && planes == 1) return 4;
    if (bpp == 8 && planes == 1) return 8;
    if (bpp == 8 && planes == 3) return 24;
    return 0;
}

// Bytes one plane line needs for the picture's width.
size_t plane_line_bytes(int bpp, int width) { return (size_t(bpp) * size_t(width) + 7) / 8; }

}  // namespace

QimStatus pcx_query_info(FormatInfo *info) {
    return fill_format_info(info, "PCX", "ZSoft PC Paintbrush Image format", "PCX PCC", 0xFF);
}

// ---- header -----------------------------------------------------------------

QimStatus pcx_read_header(const char *, int fd, ImageHeader *ih, const char *opt) {
    uint8_t h[kHeaderBytesRead];
    if (!io_read_exact(fd, h, sizeof h)) return QIM_READ_FAILED;
    if (h[kOffMark] != kMark) return QIM_BAD_MAGIC;
    if (h[kOffVersion] > kMaxVersion) return kBadVersion;
    if (h[kOffEncoding] != 1) return kBadEncoding;
    const int depth = depth_for_layout(h[kOffBpp], h[kOffPlanes]);
    if (depth == 0) return kBadLayout;

    ih->width = int32_t(get_le16(h + kOffXmax)) - int32_t(get_le16(h + kOffXmin)) + 1;
    ih->height = int32_t(get_le16(h + kOffYmax)) - int32_t(get_le16(h + kOffYmin)) + 1;
    ih->depth = depth;
    if (QimStatus rc = check_image_size(ih, nullptr); rc != QIM_OK) return rc;

    PcxPriv priv{};
    priv.version = h[kOffVersion];
    priv.bpp = h[kOffBpp];
    priv.planes = h[kOffPlanes];
    priv.bytes_per_line = get_le16(h + kOffBytesPerLine);
    priv.truncate_runs = has_option(opt, "trunc") ? 1 : 0;
    // A plane line must hold the picture's width; a longer one is decoded and
    // its surplus dropped.
    if (size_t(priv.bytes_per_line) < plane_line_bytes(priv.bpp, ih->width)) return QIM_BAD_SIZE;
    priv_store(ih, priv);
    return QIM_OK;
}

// ---- palette ----------------------------------------------------------------

QimStatus pcx_read_palette(int fd, ImageHeader *ih, PaletteEntry *pal) {
    switch (ih->depth) {
    case 1:
        pal[0] = {0, 0, 0};
        pal[1] = {255, 255, 255};
        return QIM_OK;
    case 4: {
        uint8_t rgb[48];
        if (!io_seek_to(fd, kOffPalette) || !io_read_exact(fd, rgb, sizeof rgb))
            return QIM_READ_FAILED;
        for (int i = 0; i < 16; ++i) pal[i] = {rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]};
        return QIM_OK;
    }
    case 8: {
        // The trailer follows the header and the data; a file too short to
        // hold both has none.
        const long length = io_file_length(fd);
        if (length < long(kHeaderBytes + kTrailerBytes)) return kBadTrailer;
        uint8_t t[kTrailerBytes];
        if (!io_seek_to(fd, length - long(kTrailerBytes)) || !io_read_exact(fd, t, sizeof t))
            return QIM_READ_FAILED;
        if (t[0] != kTrailerMark) return kBadTrailer;
        for (int i = 0; i < 256; ++i) pal[i] = {t[1 + 3 * i], t[2 + 3 * i], t[3 + 3 * i]};
        return QIM_OK;
    }
    default:
        return QIM_OK;
    }
}

// ---- data -------------------------------------------------------------------

namespace {

// Run-length decoding of plane lines; a run may carry over into the next
// plane line.  At the end of the file every byte reads as 0xFF, which is a
// run of 63 bytes of 0xFF, so a short file decodes without error.
class RunDecoder {
public:
    RunDecoder(ByteReader *in, bool truncate) : in_(in), truncate_(truncate) {}

    void line(uint8_t *out, size_t n) {
        size_t i = 0;
        while (pending_ > 0 && i < n) {
            out[i++] = value_;
            --pending_;
        }
        while (i < n) {
            if (eof_) {
                // Every further byte is a run of 0xFF: no need to ask the
                // file again for each of them.
                std::memset(out + i, 0xFF, n - i);
                pending_ = 0;
                break;
            }
            const uint8_t b = next();
            if (b < 0xC0) {
                out[i++] = b;
                continue;
            }
            size_t run = b & 0x3F;
            const uint8_t v = next();
            const size_t take = run < n - i ? run : n - i;
            std::memset(out + i, v, take);
            i += take;
            if (run > take) {
                pending_ = run - take;
                value_ = v;
            }
        }
        if (truncate_) pending_ = 0;
    }

private:
    uint8_t next() {
        const int b = in_->next();
        if (b < 0) eof_ = true;
        return uint8_t(b);  // -1 reads as 0xFF
    }

    ByteReader *in_;
    bool truncate_;
    bool eof_ = false;
    size_t pending_ = 0;
    uint8_t value_ = 0;
};

// Four bit planes: plane k sets the value 1 << k in each pixel's nibble.
void or_bit_plane(const uint8_t *plane, int plane_index, int width, uint8_t *row) {
    const uint8_t hi = uint8_t(0x10 << plane_index), lo = uint8_t(1 << plane_index);
    for (int x = 0; x < width; ++x) {
        if (plane[x >> 3] & (0x80 >> (x & 7))) row[x >> 1] |= (x & 1) ? lo : hi;
    }
}

}  // namespace

QimStatus pcx_read_data(int fd, ImageHeader *ih, uint8_t *data) {
    const PcxPriv priv = priv_load<PcxPriv>(ih);
    ImageSize size;
    if (QimStatus rc = check_image_size(ih, &size); rc != QIM_OK) return rc;
    const size_t bpl = size_t(priv.bytes_per_line);
    const int width = ih->width;
    const size_t needed = plane_line_bytes(priv.bpp, width);
    // A header that did not come from pcx_read_header is refused, not trusted.
    if (priv.bytes_per_line < 0 || priv.bytes_per_line > int32_t(kMax16) ||
        depth_for_layout(priv.bpp, priv.planes) != ih->depth)
        return QIM_BAD_ARGUMENT;
    if (bpl < needed) return QIM_BAD_SIZE;

    if (!io_seek_to(fd, kDataOffset)) return QIM_READ_FAILED;
    std::unique_ptr<ByteReader> in = byte_reader_open(fd);
    auto line = alloc_array(bpl);
    if (!in || !line) return QIM_OUT_OF_MEMORY;
    RunDecoder rle(in.get(), priv.truncate_runs != 0);

    const size_t row_bytes = plane_line_bytes(ih->depth, width);
    for (int y = 0; y < ih->height; ++y) {
        progress_rows(y);
        uint8_t *row = data + size_t(ih->height - 1 - y) * size.stride;
        // Planes are ORed into a clear row; the other layouts leave only
        // the fill bytes to clear.
        if (priv.planes == 4) std::memset(row, 0, size.stride);
        else std::memset(row + row_bytes, 0, size.stride - row_bytes);
        if (ih->depth == 24) {
            for (int plane = 0; plane < 3; ++plane) {
                rle.line(line.get(), bpl);
                uint8_t *dst = row + (2 - plane);  // red, green, blue into bytes 2, 1, 0
                const uint8_t *src = line.get();
                for (int x = 0; x < width; ++x) dst[3 * x] = src[x];
            }
        } else if (priv.planes == 4) {
            for (int plane = 0; plane < 4; ++plane) {
                rle.line(line.get(), bpl);
                or_bit_plane(line.get(), plane, width, row);
            }
        } else {
            rle.line(line.get(), bpl);
            std::memcpy(row, line.get(), needed);
        }
    }
    return QIM_OK;
}

// ---- writer -----------------------------------------------------------------

namespace {


// Encodes one plane line into `out` (room for 2 * n bytes); returns its length.
size_t encode_line(const uint8_t *line, size_t n, uint8_t *out) {
    size_t o = 0;
    for (size_t i = 0; i < n;) {
        const uint8_t v = line[i];
        size_t run = 1;
        while (run < size_t(kMaxRun) && i + run < n && line[i + run] == v) ++run;
        if (run > 1 || v >= 0xC0) out[o++] = uint8_t(0xC0 | run);
        out[o++] = v;
        i += run;
    }
    return o;
}

}  // namespace

QimStatus pcx_write(const char *, int fd, const ImageHeader *ih, const PaletteEntry *pal,
                    const uint8_t *data, const char *opt) {
    const int depth = ih->depth;
    if (depth != 1 && depth != 4 && depth != 8 && depth != 24) return QIM_NOT_SUPPORTED;
    ImageSize size;
    if (QimStatus rc = check_image_size(ih, &size); rc != QIM_OK) return rc;
    const int bpp = depth == 24 ? 8 : depth;
    const int planes = depth == 24 ? 3 : 1;
    const size_t needed = plane_line_bytes(bpp, ih->width);
    const size_t bpl = (needed + 1) & ~size_t(1);
    // xmax, ymax and bytes per line are 16-bit fields.
    if (uint32_t(ih->width - 1) > kMax16 || uint32_t(ih->height - 1) > kMax16 || bpl > kMax16)
        return QIM_BAD_SIZE;
    if (!data || (depth >= 4 && depth <= 8 && !pal)) return QIM_BAD_ARGUMENT;

    uint8_t h[kHeaderBytes] = {};
    h[kOffMark] = kMark;
    h[kOffVersion] = kMaxVersion;
    h[kOffEncoding] = 1;
    h[kOffBpp] = uint8_t(bpp);
    put_le16(h + kOffXmax, uint32_t(ih->width - 1));
    put_le16(h + kOffYmax, uint32_t(ih->height - 1));
    if (depth == 4)
        for (int i = 0; i < 16; ++i) {
            h[kOffPalette + 3 * i] = pal[i].r;
            h[kOffPalette + 3 * i + 1] = pal[i].g;
            h[kOffPalette + 3 * i + 2] = pal[i].b;
        }
    // A 1-bit file reads as black and white here whatever its header
    // palette holds; other readers take the colours from it.
    if (depth == 1) std::memset(h + kOffPalette + 3, 0xFF, 3);
    h[kOffPlanes] = uint8_t(planes);
    put_le16(h + kOffBytesPerLine, uint32_t(bpl));
    put_le16(h + kOffPaletteInfo, 1);

    auto out = write_buffer_open(fd);
    size_t enc_bytes, row_bytes;
    // A run-length line is at most twice its bytes.
    if (!mul_size(bpl, 2, &enc_bytes) || !mul_size(enc_bytes, size_t(planes), &row_bytes)) return QIM_BAD_SIZE;
    if (!out) return QIM_OUT_OF_MEMORY;
    out->put(h, sizeof h);

    // Lines are encoded in bands, side by side on large pictures.
    const int width = ih->width;
    const size_t rows = size_t(ih->height), band_rows = std::max<size_t>(1, kBandBytes / row_bytes);
    const unsigned threads = idle_threads_for(threads_from_options(opt), rows * bpl * size_t(planes), kBandThreadsFrom);
    auto encode = [&](size_t y0, size_t y1, uint8_t *enc, bool in_turn) {
        auto line = alloc_array(bpl);  // zero: the pad bytes beyond the width stay 0
        if (!line) return SIZE_MAX;
        size_t n = 0;
        for (size_t y = y0; y < y1; ++y) {
            if (in_turn) progress_rows(int64_t(y));
            const uint8_t *row = data + (rows - 1 - y) * size.stride;
            if (depth == 24) {
                for (int plane = 0; plane < 3; ++plane) {
                    const uint8_t *src = row + (2 - plane);
                    uint8_t *dst = line.get();
                    for (int x = 0; x < width; ++x) dst[x] = src[3 * x];
                    n += encode_line(line.get(), bpl, enc + n);
                }
            } else {
                std::memcpy(line.get(), row, needed);
                n += encode_line(line.get(), bpl, enc + n);
            }
        }
        return n;
    };
    auto write = [&](size_t y0, size_t y1, const uint8_t *bytes, size_t n) {
        progress_rows(int64_t(y0));
        out->put(bytes, n);
        progress_rows(int64_t(y1));
        return true;
    };
    if (write_bands_in_order(threads, rows, band_rows, band_rows * row_bytes, encode, write) != BandsEnd::Written)
        return QIM_OUT_OF_MEMORY;
    if (depth == 8) {
        uint8_t t[kTrailerBytes];
        t[0] = kTrailerMark;
        for (int i = 0; i < 256; ++i) {
            t[1 + 3 * i] = pal[i].r;
            t[2 + 3 * i] = pal[i].g;
            t[3 + 3 * i] = pal[i].b;
        }
        out->put(t, sizeof t);
    }
    return out->flush() ? QIM_OK : QIM_WRITE_FAILED;
}

const char *pcx_error_text(QimStatus code) { return lookup_code_text(kPcxTexts, code); }

}  // namespace qim
