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
// run of 63 bytes of 0xFF; the lines it fills are not the file's (ended()).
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
            if (at_ == end_ && !fill()) {
                // Every further byte is a run of 0xFF: no need to ask the
                // file again for each of them.
                std::memset(out + i, 0xFF, n - i);
                pending_ = 0;
                break;
            }
            // Literal bytes, as far as the line and the buffered input go
            // (a photograph's spans are a few bytes: copied in place).
            const uint8_t *at = at_;
            const size_t most = i + std::min(n - i, size_t(end_ - at));
            while (i < most && *at < 0xC0) out[i++] = *at++;
            at_ = at;
            if (i == most) continue;
            const size_t run = *at_++ & 0x3F;
            const uint8_t v = at_ == end_ && !fill() ? 0xFF : *at_++;
            const size_t take = run < n - i ? run : n - i;
            if (take == 1) out[i] = v;  // a single byte of 0xC0 or more
            else std::memset(out + i, v, take);
            i += take;
            if (run > take) {
                pending_ = run - take;
                value_ = v;
            }
        }
        if (truncate_) pending_ = 0;
    }

    // The file ended before the lines decoded so far were whole.
    bool ended() const { return eof_; }

private:
    // The next bytes of the file, all that the reader holds; false at its end.
    bool fill() {
        if (eof_) return false;
        size_t n = 0;
        const uint8_t *p = in_->take_all(&n);
        if (!p) {
            eof_ = true;
            return false;
        }
        at_ = p;
        end_ = p + n;
        return true;
    }

    ByteReader *in_;
    bool truncate_;
    bool eof_ = false;
    const uint8_t *at_ = nullptr, *end_ = nullptr;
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

// The picture's rows from the top, as the file holds them: each decoded
// from its plane lines into a row of the library's layout.
class RowDecoder {
public:
    RowDecoder(const PcxPriv &priv, int width, int depth, bool red_first)
        : priv_(priv), width_(width), depth_(depth), red_first_(red_first) {}

    // Checks the header against the picture, positions the file at the data
    // and takes the reader's memory.
    QimStatus open(int fd, const ImageHeader *ih) {
        const size_t bpl = size_t(priv_.bytes_per_line);
        // A header that did not come from pcx_read_header is refused, not trusted.
        if (priv_.bytes_per_line < 0 || priv_.bytes_per_line > int32_t(kMax16) ||
            depth_for_layout(priv_.bpp, priv_.planes) != ih->depth)
            return QIM_BAD_ARGUMENT;
        if (bpl < plane_line_bytes(priv_.bpp, width_)) return QIM_BAD_SIZE;
        if (!io_seek_to(fd, kDataOffset)) return QIM_READ_FAILED;
        in_ = byte_reader_open(fd);
        line_ = alloc_array(bpl * size_t(priv_.planes == 3 ? 3 : 1));
        if (!in_ || !line_) return QIM_OUT_OF_MEMORY;
        rle_ = make_nothrow<RunDecoder>(in_.get(), priv_.truncate_runs != 0);
        return rle_ ? QIM_OK : QIM_OUT_OF_MEMORY;
    }

    // Decodes the next row into `row` (stride bytes, padding cleared);
    // false when the file ended before the row was whole.
    bool row(uint8_t *row, size_t stride) {
        const size_t bpl = size_t(priv_.bytes_per_line);
        const size_t row_bytes = plane_line_bytes(depth_, width_);
        // Planes are ORed into a clear row; the other layouts leave only
        // the fill bytes to clear.
        if (priv_.planes == 4) std::memset(row, 0, stride);
        else std::memset(row + row_bytes, 0, stride - row_bytes);
        if (depth_ == 24) {
            // The three plane lines, then their pixels in turn: red, green,
            // blue into bytes 2, 1, 0 (or 0, 1, 2 red first).
            uint8_t *planes = line_.get();
            for (int plane = 0; plane < 3; ++plane) rle_->line(planes + size_t(plane) * bpl, bpl);
            const uint8_t *first = planes + (red_first_ ? 0 : 2 * bpl), *green = planes + bpl;
            const uint8_t *third = planes + (red_first_ ? 2 * bpl : 0);
            for (int x = 0, width = width_; x < width; ++x) {
                row[3 * x] = first[x];
                row[3 * x + 1] = green[x];
                row[3 * x + 2] = third[x];
            }
        } else if (priv_.planes == 4) {
            for (int plane = 0; plane < 4; ++plane) {
                rle_->line(line_.get(), bpl);
                or_bit_plane(line_.get(), plane, width_, row);
            }
        } else {
            rle_->line(line_.get(), bpl);
            std::memcpy(row, line_.get(), row_bytes);
        }
        return !rle_->ended();
    }

private:
    PcxPriv priv_;
    int width_, depth_;
    bool red_first_;
    std::unique_ptr<ByteReader> in_;
    std::unique_ptr<RunDecoder> rle_;
    std::unique_ptr<uint8_t[]> line_;
};

class PcxRowReader final : public RowReader {
public:
    PcxRowReader(const PcxPriv &priv, const ImageHeader *ih, size_t stride, bool red_first)
        : decoder_(priv, ih->width, ih->depth, red_first), stride_(stride), height_(size_t(ih->height)) {}
    QimStatus open(int fd, const ImageHeader *ih) { return decoder_.open(fd, ih); }
    QimStatus read_rows(uint8_t *band, size_t rows) override {
        for (size_t y = 0; y < rows; ++y, ++next_)
            if (!decoder_.row(band + y * stride_, stride_)) return rows_missing_below(int64_t(next_), int64_t(height_));
        return QIM_OK;
    }

private:
    RowDecoder decoder_;
    size_t stride_, height_, next_ = 0;
};

}  // namespace

QimStatus pcx_read_data(int fd, ImageHeader *ih, uint8_t *data) {
    ImageSize size;
    if (QimStatus rc = check_image_size(ih, &size); rc != QIM_OK) return rc;
    RowDecoder decoder(priv_load<PcxPriv>(ih), ih->width, ih->depth, false);
    if (const QimStatus rc = decoder.open(fd, ih)) return rc;
    for (int y = 0; y < ih->height; ++y) {
        progress_rows(y);
        // The file's lines run from the top: the rows below the one it ends in are missing.
        if (!decoder.row(data + size_t(ih->height - 1 - y) * size.stride, size.stride))
            return rows_missing_below(y, ih->height);
    }
    return QIM_OK;
}

bool pcx_can_read_rows(const ImageHeader *ih) {
    const PcxPriv priv = priv_load<PcxPriv>(ih);
    return depth_for_layout(priv.bpp, priv.planes) == ih->depth;
}

QimStatus pcx_open_row_reader(int fd, ImageHeader *ih, PixelOrder order, std::unique_ptr<RowReader> *out) {
    ImageSize size;
    if (QimStatus rc = check_image_size(ih, &size); rc != QIM_OK) return rc;
    auto reader = make_nothrow<PcxRowReader>(priv_load<PcxPriv>(ih), ih, size.stride, order == kRedFirst);
    if (!reader) return QIM_OUT_OF_MEMORY;
    if (const QimStatus rc = reader->open(fd, ih)) return rc;
    *out = std::move(reader);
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

// What a file of the picture holds besides its rows, and how its rows are
// laid out: the same for a whole picture and a band at a time.
struct WritePlan {
    uint8_t header[kHeaderBytes];
    int depth, width, planes;
    size_t needed;     // bytes of a plane line that the width fills
    size_t bpl;        // bytes of a plane line in the file (even)
    size_t row_bytes;  // most bytes a row's encoded plane lines take
};

QimStatus plan_write(const ImageHeader *ih, const PaletteEntry *pal, WritePlan *plan) {
    const int depth = ih->depth;
    if (depth != 1 && depth != 4 && depth != 8 && depth != 24) return QIM_NOT_SUPPORTED;
    if (QimStatus rc = check_image_size(ih, nullptr); rc != QIM_OK) return rc;
    const int bpp = depth == 24 ? 8 : depth;
    const int planes = depth == 24 ? 3 : 1;
    const size_t needed = plane_line_bytes(bpp, ih->width);
    const size_t bpl = (needed + 1) & ~size_t(1);
    // xmax, ymax and bytes per line are 16-bit fields.
    if (uint32_t(ih->width - 1) > kMax16 || uint32_t(ih->height - 1) > kMax16 || bpl > kMax16)
        return QIM_BAD_SIZE;
    if (depth >= 4 && depth <= 8 && !pal) return QIM_BAD_ARGUMENT;

    uint8_t *h = plan->header;
    std::memset(h, 0, kHeaderBytes);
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

    plan->depth = depth;
    plan->width = ih->width;
    plan->planes = planes;
    plan->needed = needed;
    plan->bpl = bpl;
    // A run-length line is at most twice its bytes.
    size_t enc_bytes;
    if (!mul_size(bpl, 2, &enc_bytes) || !mul_size(enc_bytes, size_t(planes), &plan->row_bytes)) return QIM_BAD_SIZE;
    return QIM_OK;
}

// The 256-colour palette after the rows of an 8-bit file.
void put_trailer(WriteBuffer *out, const PaletteEntry *pal) {
    uint8_t t[kTrailerBytes];
    t[0] = kTrailerMark;
    for (int i = 0; i < 256; ++i) {
        t[1 + 3 * i] = pal[i].r;
        t[2 + 3 * i] = pal[i].g;
        t[3 + 3 * i] = pal[i].b;
    }
    out->put(t, sizeof t);
}

// Encodes rows into their plane lines, through a line of the file's width.
class RowEncoder {
public:
    RowEncoder(const WritePlan &plan, bool red_first) : plan_(plan), red_first_(red_first) {}
    bool open() { return (line_ = alloc_array(plan_.bpl)) != nullptr; }  // zero: the pad bytes stay 0
    // Encodes `row` into `enc` (room for plan.row_bytes); returns the bytes.
    size_t row(const uint8_t *row, uint8_t *enc) {
        uint8_t *line = line_.get();
        if (plan_.depth != 24) {
            std::memcpy(line, row, plan_.needed);
            return encode_line(line, plan_.bpl, enc);
        }
        size_t n = 0;
        for (int plane = 0; plane < 3; ++plane) {
            const uint8_t *src = row + (red_first_ ? plane : 2 - plane);
            for (int x = 0; x < plan_.width; ++x) line[x] = src[3 * x];
            n += encode_line(line, plan_.bpl, enc + n);
        }
        return n;
    }

private:
    const WritePlan &plan_;
    bool red_first_;
    std::unique_ptr<uint8_t[]> line_;
};

class PcxRowWriter final : public RowWriter {
public:
    PcxRowWriter(const WritePlan &plan, const PaletteEntry *pal, size_t stride, bool red_first)
        : plan_(plan), encoder_(plan_, red_first), stride_(stride) {
        if (plan.depth == 8) std::copy(pal, pal + 256, pal_);
    }
    QimStatus open(int fd) {
        out_ = write_buffer_open(fd);
        enc_ = alloc_array(plan_.row_bytes);
        if (!out_ || !enc_ || !encoder_.open()) return QIM_OUT_OF_MEMORY;
        out_->put(plan_.header, kHeaderBytes);
        return out_->ok() ? QIM_OK : QIM_WRITE_FAILED;
    }
    QimStatus write_rows(uint8_t *band, size_t rows) override {
        for (size_t y = 0; y < rows; ++y) out_->put(enc_.get(), encoder_.row(band + y * stride_, enc_.get()));
        return out_->ok() ? QIM_OK : QIM_WRITE_FAILED;
    }
    QimStatus finish() override {
        if (plan_.depth == 8) put_trailer(out_.get(), pal_);
        return out_->flush() ? QIM_OK : QIM_WRITE_FAILED;
    }

private:
    WritePlan plan_;
    RowEncoder encoder_;
    size_t stride_;
    PaletteEntry pal_[256];
    std::unique_ptr<WriteBuffer> out_;
    std::unique_ptr<uint8_t[]> enc_;
};

}  // namespace

QimStatus pcx_write(const char *, int fd, const ImageHeader *ih, const PaletteEntry *pal,
                    const uint8_t *data, const char *opt) {
    WritePlan plan;
    if (const QimStatus rc = plan_write(ih, pal, &plan)) return rc;
    if (!data) return QIM_BAD_ARGUMENT;
    ImageSize size;
    check_image_size(ih, &size);
    auto out = write_buffer_open(fd);
    if (!out) return QIM_OUT_OF_MEMORY;
    out->put(plan.header, kHeaderBytes);

    // Lines are encoded in bands, side by side on large pictures.
    const size_t rows = size_t(ih->height), band_rows = std::max<size_t>(1, kBandBytes / plan.row_bytes);
    const unsigned threads =
        idle_threads_for(threads_from_options(opt), rows * plan.bpl * size_t(plan.planes), kBandThreadsFrom);
    auto encode = [&](size_t y0, size_t y1, uint8_t *enc, bool in_turn) {
        RowEncoder encoder(plan, false);
        if (!encoder.open()) return SIZE_MAX;
        size_t n = 0;
        for (size_t y = y0; y < y1; ++y) {
            if (in_turn) progress_rows(int64_t(y));
            n += encoder.row(data + (rows - 1 - y) * size.stride, enc + n);
        }
        return n;
    };
    auto write = [&](size_t y0, size_t y1, const uint8_t *bytes, size_t n) {
        progress_rows(int64_t(y0));
        out->put(bytes, n);
        progress_rows(int64_t(y1));
        return true;
    };
    if (write_bands_in_order(threads, rows, band_rows, band_rows * plan.row_bytes, encode, write) != BandsEnd::Written)
        return QIM_OUT_OF_MEMORY;
    if (plan.depth == 8) put_trailer(out.get(), pal);
    return out->flush() ? QIM_OK : QIM_WRITE_FAILED;
}

bool pcx_can_write_rows(int32_t depth) { return depth == 1 || depth == 4 || depth == 8 || depth == 24; }

QimStatus pcx_open_row_writer(const char *, int fd, const ImageHeader *ih, const PaletteEntry *pal, const char *,
                              PixelOrder order, std::unique_ptr<RowWriter> *out) {
    WritePlan plan;
    if (const QimStatus rc = plan_write(ih, pal, &plan)) return rc;
    ImageSize size;
    check_image_size(ih, &size);
    auto writer = make_nothrow<PcxRowWriter>(plan, pal, size.stride, order == kRedFirst);
    if (!writer) return QIM_OUT_OF_MEMORY;
    if (const QimStatus rc = writer->open(fd)) return rc;
    *out = std::move(writer);
    return QIM_OK;
}

const char *pcx_error_text(QimStatus code) { return lookup_code_text(kPcxTexts, code); }

}  // namespace qim
