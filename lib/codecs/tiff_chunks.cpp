// The TIFF band reader: strips or tiles decoded (none, PackBits, LZW,
// Deflate through zlib; CCITT and JPEG through libtiff), the predictor undone
// on 8 and 16-bit samples, and every sample layout the codec takes turned
// into the library's pixels.
#include "tiff_chunks.h"

#include "tiff_strips_ahead.h"

#include "codecs.h"
#include "progress.h"

#include <libdeflate.h>
#include <zlib.h>

#include <climits>
#include <cmath>

namespace qim::tiff {

namespace {

// The scratch buffers of one band may be larger than this only when they
// are at most twice the picture's buffer.
constexpr size_t kMaxBandScratch = size_t(64) << 20;

constexpr auto kReversedBits = [] {
    struct { uint8_t v[256]; } t{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned r = 0;
        for (unsigned b = 0; b < 8; ++b) r |= (i >> b & 1) << (7 - b);
        t.v[i] = uint8_t(r);
    }
    return t;
}();

// A chunk's coded bytes from its offset on, read through the file as the
// strip decoding of old reads them (the byte counts are not needed), in
// runs (take_all) or byte by byte (next); with FillOrder 2 each byte's bits
// are reversed first.
class ChunkBytes {
public:
    ChunkBytes(ByteReader *in, bool reversed) : in_(in), reversed_(reversed) {}
    const uint8_t *take_all(size_t *n) {
        if (pos_ < len_) {
            *n = len_ - pos_;
            const uint8_t *p = run_ + pos_;
            pos_ = len_;
            return p;
        }
        return fetch(n);
    }
    int next() {
        if (pos_ == len_) {
            size_t n;
            if (!(run_ = fetch(&n))) return -1;
            pos_ = 0, len_ = n;
        }
        return run_[pos_++];
    }

private:
    const uint8_t *fetch(size_t *n) {
        if (!reversed_) return in_->take_all(n);
        *n = in_->read(buf_, sizeof buf_);
        if (*n == 0) return nullptr;
        for (size_t i = 0; i < *n; ++i) buf_[i] = kReversedBits.v[buf_[i]];
        return buf_;
    }
    ByteReader *in_;
    bool reversed_;
    const uint8_t *run_ = nullptr;
    size_t pos_ = 0, len_ = 0;
    uint8_t buf_[16384];
};

// Deflate (zlib) into exactly out[0..n): a stream that ends first leaves
// the rest zero; input that ends before the output is full is a short read.
// The output bounds the expansion.
QimStatus inflate_chunk(ChunkBytes *in, uint8_t *out, size_t n) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return QIM_OUT_OF_MEMORY;
    QimStatus rc = QIM_OK;
    size_t done = 0;
    while (done < n) {
        if (z.avail_in == 0) {
            size_t got;
            const uint8_t *p = in->take_all(&got);
            if (!p) {
                rc = QIM_READ_FAILED;
                break;
            }
            z.next_in = const_cast<Bytef *>(p);
            z.avail_in = uInt(std::min<size_t>(got, UINT_MAX));  // runs are far shorter
        }
        z.next_out = out + done;
        z.avail_out = uInt(std::min<size_t>(n - done, UINT_MAX));
        const uInt before = z.avail_out;
        const int r = inflate(&z, Z_NO_FLUSH);
        done += before - z.avail_out;
        progress_part(done, n);
        if (r == Z_STREAM_END) break;
        if (r != Z_OK && r != Z_BUF_ERROR) {
            rc = kCorruptData;
            break;
        }
    }
    inflateEnd(&z);
    if (done < n) std::memset(out + done, 0, n - done);
    return rc;
}

// The samples of one row of a chunk, plane by plane or interleaved.
struct SampleRow {
    const uint8_t *const *rows;
    bool planar;
    uint32_t per_pixel;  // samples a pixel within a chunk
    uint32_t bits;
    bool motorola;

    unsigned get(size_t x, unsigned s) const {
        const uint8_t *row = planar ? rows[s] : rows[0];
        const size_t i = planar ? x : x * per_pixel + s;
        switch (bits) {
        case 8: return row[i];
        case 16: return motorola ? get_be16(row + 2 * i) : get_le16(row + 2 * i);
        default: {
            const size_t bit = i * bits;
            return unsigned(row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
        }
        }
    }
    // The sample widened or narrowed to 8 bits, rounding to the nearest.
    uint8_t get8(size_t x, unsigned s) const {
        const unsigned v = get(x, s);
        switch (bits) {
        case 8: return uint8_t(v);
        case 16: return uint8_t((v * 255 + 32767) / 65535);
        default: return uint8_t(v * 255 / ((1u << bits) - 1));
        }
    }
};

// A colour over white by its alpha: unassociated alpha weighs the colour,
// associated (premultiplied) alpha has weighed it already.
uint8_t over_white(unsigned c, unsigned a, uint32_t kind) {
    if (kind == kAlphaAssociated) return uint8_t(std::min(255u, c + 255 - a));
    return uint8_t((a * c + (255 - a) * 255 + 127) / 255);
}

uint8_t ink(int v) { return uint8_t(v < 0 ? 0 : v); }

double srgb_encoded(double linear) {
    const double v = linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
    return std::clamp(v * 255 + 0.5, 0.0, 255.0);
}

// CIE L*a*b* (L* of 0..100 in the samples' whole range, signed a* and b*
// whose unit is 1 at 8 bits and 1/256 at 16; white D65) to blue, green, red.
void lab_to_bgr(unsigned ls, unsigned as, unsigned bs, uint32_t bits, uint8_t *out) {
    const bool wide = bits == 16;
    const double L = ls * 100.0 / (wide ? 65535.0 : 255.0);
    const double a = wide ? int16_t(uint16_t(as)) / 256.0 : int8_t(uint8_t(as));
    const double b = wide ? int16_t(uint16_t(bs)) / 256.0 : int8_t(uint8_t(bs));
    const double fy = (L + 16) / 116, fx = fy + a / 500, fz = fy - b / 200;
    auto finv = [](double t) { return t > 6.0 / 29 ? t * t * t : 3 * (6.0 / 29) * (6.0 / 29) * (t - 4.0 / 29); };
    const double X = 0.95047 * finv(fx), Y = finv(fy), Z = 1.08883 * finv(fz);
    const double r = 3.2404542 * X - 1.5371385 * Y - 0.4985314 * Z;
    const double g = -0.9692660 * X + 1.8760108 * Y + 0.0415560 * Z;
    const double bl = 0.0556434 * X - 0.2040259 * Y + 1.0572252 * Z;
    out[0] = uint8_t(srgb_encoded(bl));
    out[1] = uint8_t(srgb_encoded(g));
    out[2] = uint8_t(srgb_encoded(r));
}

// Y, Cb, Cr of the full range (ReferenceBlackWhite 0 255 128 255 128 255)
// and the coefficients of ITU-R BT.601 (the default YCbCrCoefficients) to
// blue, green, red.
void ycbcr_to_bgr(int y, int cb, int cr, uint8_t *out) {
    const double b = y + 1.772 * (cb - 128), r = y + 1.402 * (cr - 128);
    const double g = y - 0.344136 * (cb - 128) - 0.714136 * (cr - 128);
    out[0] = uint8_t(std::clamp(b + 0.5, 0.0, 255.0));
    out[1] = uint8_t(std::clamp(g + 0.5, 0.0, 255.0));
    out[2] = uint8_t(std::clamp(r + 0.5, 0.0, 255.0));
}

}  // namespace

void undo_predictor(uint8_t *row, size_t samples, size_t distance, uint32_t bits, bool motorola) {
    if (bits == 8) {
        for (size_t i = distance; i < samples; ++i) row[i] = uint8_t(row[i] + row[i - distance]);
        return;
    }
    auto get = [&](size_t i) { return motorola ? get_be16(row + 2 * i) : get_le16(row + 2 * i); };
    auto put = [&](size_t i, uint32_t v) {
        if (motorola) put_be16(row + 2 * i, v);
        else put_le16(row + 2 * i, v);
    };
    for (size_t i = distance; i < samples; ++i) put(i, uint16_t(get(i) + get(i - distance)));
}

// A whole strip or tile of Deflate through libdeflate, from the bytes its
// StripByteCounts or TileByteCounts entry gives: several times zlib's speed.
// Only a stream that decodes within the room and ends there is taken; any
// other (too long, cut, damaged, a count that is wrong) is decoded again by
// inflate_chunk, whose result it then is, so the pixels and the status do not
// depend on which of the two ran.
class FastInflate {
public:
    ~FastInflate() {
        if (d_) libdeflate_free_decompressor(d_);
    }
    // True when out[0..n) holds the strip (its rest zero).
    bool decode(int fd, uint64_t offset, uint64_t count, long file_length, uint8_t *out, size_t n) {
        if (count == 0 || offset >= uint64_t(file_length) || count > uint64_t(file_length) - offset ||
            count > kMaxImageBytes)
            return false;
        if (!d_ && !(d_ = libdeflate_alloc_decompressor())) return false;
        if (count > room_) {
            if (!(in_ = alloc_array(size_t(count)))) return room_ = 0, false;
            room_ = size_t(count);
        }
        if (!io_seek_to(fd, long(offset)) || !io_read_exact(fd, in_.get(), size_t(count))) return false;
        size_t got = 0, used = 0;
        if (libdeflate_zlib_decompress_ex(d_, in_.get(), size_t(count), out, n, &used, &got) != LIBDEFLATE_SUCCESS)
            return false;
        std::memset(out + got, 0, n - got);
        progress_part(n, n);
        return true;
    }

private:
    libdeflate_decompressor *d_ = nullptr;
    std::unique_ptr<uint8_t[]> in_;
    size_t room_ = 0;
};

QimStatus BandReader::open(int fd, const ImageHeader *ih, const TiffPriv &p) {
    fd_ = fd;
    p_ = p;
    depth_ = ih->depth;
    // What the strip decoding of old reads, in the terms of the conversions here.
    if (p_.convert == Convert::Classic)
        p_.convert = depth_ != 24 ? Convert::Index : p.photometric == kPhotoCmyk ? Convert::Cmyk : Convert::Rgb;
    ImageSize size;
    QimStatus rc = check_image_size(ih, &size);
    if (rc) return rc;
    length_ = io_file_length(fd);
    if (length_ < 0) return QIM_READ_FAILED;
    ChunkGrid &g = grid_;
    g.width = size_t(ih->width);
    g.height = size_t(ih->height);
    out_row_ = (g.width * size_t(depth_) + 7) / 8;
    g.tiled = p.tile_width != 0;
    if (g.tiled) {
        g.chunk_width = p.tile_width;
        g.chunk_height = p.tile_length;
    } else {
        g.chunk_width = g.width;
        g.chunk_height = p.rows_per_strip == 0 || p.rows_per_strip > g.height ? g.height : p.rows_per_strip;
    }
    g.across = (g.width - 1) / g.chunk_width + 1;
    g.down = (g.height - 1) / g.chunk_height + 1;
    g.per_plane = uint64_t(g.across) * g.down;
    if (p.planar == 2) {
        g.planes = std::min<uint32_t>(p.colour_samples + (p.alpha ? 1 : 0), kMaxPlanes);
        g.plane_samples = 1;
    } else {
        g.planes = 1;
        g.plane_samples = p.samples;
    }
    if (p.samples == 0 || p.samples > 0xFFFF) return kCorruptHeader;
    size_t bits_across;
    if (!mul_size(g.chunk_width, size_t(g.plane_samples) * p.bits, &bits_across) || bits_across / 8 > kMaxImageBytes)
        return QIM_BAD_SIZE;
    g.row_bytes = (bits_across + 7) / 8;
    unit_rows_ = 1;
    if (p.ycbcr_h * p.ycbcr_v > 1) {
        // A "row" of the chunk is a row of data units: ycbcr_v rows of pixels.
        unit_rows_ = p.ycbcr_v;
        g.row_bytes = (g.chunk_width + p.ycbcr_h - 1) / p.ycbcr_h * (p.ycbcr_h * p.ycbcr_v + 2);
    }
    // A chunk of many samples a pixel, or a tile far larger than the
    // picture, could otherwise ask for far more memory than the picture.
    size_t scratch;
    if (!mul_size(g.row_bytes, (g.chunk_height + unit_rows_ - 1) / unit_rows_, &chunk_bytes_) ||
        !mul_size(chunk_bytes_, g.planes, &scratch) ||
        (scratch > kMaxBandScratch && scratch / 2 > size.bytes))
        return QIM_BAD_SIZE;

    if ((rc = parse_ifd(fd, p.index, &ifd_))) return rc;
    const Tag &offsets = g.tiled ? ifd_.tile_offsets : ifd_.strip_offsets;
    // Planes past the ones read need no offsets.
    const uint64_t needed = g.per_plane * (p.planar == 2 ? g.planes : 1);
    if (offsets.count < needed) return kCorruptHeader;
    offsets_ = offsets.values.get();
    offset_count_ = offsets.count;

    scratch_bytes_ = scratch;  // allocated by the first read_band: read_next_rows needs none
    switch (p.compression) {
    case kComprLzw:
        lzw_table_ = alloc_array<LzwEntry>(LzwDecoder::kSlots);
        if (!lzw_table_) return QIM_OUT_OF_MEMORY;
        lzw_ = LzwDecoder(lzw_table_.get());
        break;
    case kComprHuffman: case kComprG3: case kComprG4: case kComprJpeg:
        external_.reset(new (std::nothrow) ExternalDecoder);
        if (!external_) return QIM_OUT_OF_MEMORY;
        if ((rc = external_->open(fd, p.index, p.photometric == kPhotoYCbCr, g, p.bits, p.samples))) return rc;
        break;
    default: break;
    }
    return QIM_OK;
}

// What libtiff's failure on chunk k is: a short read when the chunk's bytes
// run past the end of the file, else corrupt data.
QimStatus BandReader::external_failure(uint64_t k) const {
    const Tag &counts = grid_.tiled ? ifd_.tile_byte_counts : ifd_.strip_byte_counts;
    const uint64_t offset = k < offset_count_ ? offsets_[k] : UINT64_MAX;
    const uint64_t count = k < counts.count ? counts.values[k] : 0;
    if (offset >= uint64_t(length_) || count > uint64_t(length_) - offset) return QIM_READ_FAILED;
    return kCorruptData;
}

QimStatus BandReader::decode_chunk(uint64_t k, uint8_t *out, size_t n) {
    const uint64_t offset = offsets_[k];
    if (external_ && !grid_.tiled) {
        // Row by row (see decode_row): strip k of its plane.
        const uint32_t plane = uint32_t(k / grid_.per_plane);
        const size_t first = size_t(k % grid_.per_plane) * grid_.chunk_height;
        for (size_t at = 0, row = first; at < n; at += grid_.row_bytes, ++row)
            if (!external_->decode_row(row, plane, out + at)) {
                std::memset(out + at, 0, n - at);
                return external_failure(k);
            }
        return QIM_OK;
    }
    if (external_) {
        if (external_->decode(k, grid_.tiled, out, n)) return QIM_OK;
        std::memset(out, 0, n);
        return external_failure(k);
    }
    if (offset >= uint64_t(length_) || !io_seek_to(fd_, long(offset))) {
        std::memset(out, 0, n);
        return QIM_READ_FAILED;
    }
    if (p_.compression == kComprNone && p_.fill_order == 1) {
        size_t got = 0;
        const bool ok = io_read_exact(fd_, out, n, &got);
        std::memset(out + got, 0, n - got);
        progress_part(n, n);
        return ok ? QIM_OK : QIM_READ_FAILED;
    }
    const bool deflate = p_.compression == kComprDeflate || p_.compression == kComprOldDeflate;
    if (deflate && p_.fill_order == 1) {
        const Tag &counts = grid_.tiled ? ifd_.tile_byte_counts : ifd_.strip_byte_counts;
        if (!fast_inflate_) fast_inflate_.reset(new (std::nothrow) FastInflate);
        if (fast_inflate_ && k < counts.count && fast_inflate_->decode(fd_, offset, counts.values[k], length_, out, n))
            return QIM_OK;
        if (!io_seek_to(fd_, long(offset))) return QIM_READ_FAILED;
    }
    std::unique_ptr<ByteReader> file = byte_reader_open(fd_);
    std::unique_ptr<ChunkBytes> in(file ? new (std::nothrow) ChunkBytes(file.get(), p_.fill_order == 2) : nullptr);
    if (!in) return QIM_OUT_OF_MEMORY;
    switch (p_.compression) {
    case kComprNone: {
        size_t done = 0;
        for (int c; done < n && (c = in->next()) >= 0;) out[done++] = uint8_t(c);
        std::memset(out + done, 0, n - done);
        return done == n ? QIM_OK : QIM_READ_FAILED;
    }
    case kComprPackBits:
        unpack_bits(in.get(), out, n);
        return QIM_OK;
    case kComprLzw:
        return lzw_.decode(in.get(), out, n);
    default:
        return inflate_chunk(in.get(), out, n);
    }
}

// Pixels x0 .. x0 + w of one row, from the chunk's samples into the
// library's row `out` (whose bytes for those pixels are zero beforehand when
// they are packed below a byte).
void BandReader::convert_row(const uint8_t *const *rows, size_t x0, size_t w, uint8_t *out) const {
    convert_pixels(rows, x0, w, out);
    // (the common kind of RGB is put red first as it goes)
    const bool in_order = p_.convert == Convert::Rgb && p_.bits == 8 && !p_.alpha;
    if (red_first_ && depth_ == 24 && !in_order) swap_red_blue(out + 3 * x0, out + 3 * x0, w);
}

void BandReader::convert_pixels(const uint8_t *const *rows, size_t x0, size_t w, uint8_t *out) const {
    const SampleRow in{rows, p_.planar == 2, grid_.plane_samples, p_.bits, p_.motorola != 0};
    switch (p_.convert) {
    case Convert::Classic:  // (resolved in open)
    case Convert::Index: {
        const unsigned bits = p_.bits, depth = unsigned(depth_);
        if (bits == depth && x0 * bits % 8 == 0 && ((x0 + w) * bits % 8 == 0 || x0 + w == grid_.width)) {
            std::memcpy(out + x0 * bits / 8, rows[0], (w * bits + 7) / 8);
            return;
        }
        for (size_t x = 0; x < w; ++x) {
            const unsigned v = in.get(x, 0);
            const size_t bit = (x0 + x) * depth;
            if (depth == 8) out[bit / 8] = uint8_t(v);
            else out[bit / 8] |= uint8_t(v << (8 - depth - bit % 8));
        }
        return;
    }
    case Convert::Grey: {
        const bool invert = p_.photometric == kPhotoWhiteIsZero;
        for (size_t x = 0; x < w; ++x) {
            unsigned g = in.get8(x, 0);
            if (invert) g = 255 - g;
            out[x0 + x] = p_.alpha ? over_white(g, in.get8(x, 1), p_.alpha) : uint8_t(g);
        }
        return;
    }
    case Convert::Rgb:
        if (p_.bits == 8 && !p_.alpha) {
            // The common kind without the sample reader: bytes to their
            // places, red first as the file has them when that is asked for.
            uint8_t *o = out + 3 * x0;
            const unsigned b = red_first_ ? 2 : 0, r = 2 - b;  // where blue and red go
            if (in.planar) {
                for (size_t x = 0; x < w; ++x, o += 3) o[b] = rows[2][x], o[1] = rows[1][x], o[r] = rows[0][x];
            } else if (red_first_ && grid_.plane_samples == 3) {
                std::memcpy(o, rows[0], 3 * w);
            } else {
                const uint8_t *src = rows[0];
                const size_t step = grid_.plane_samples;
                for (size_t x = 0; x < w; ++x, o += 3, src += step) o[b] = src[2], o[1] = src[1], o[r] = src[0];
            }
            return;
        }
        for (size_t x = 0; x < w; ++x) {
            uint8_t *o = out + 3 * (x0 + x);
            const unsigned r = in.get8(x, 0), g = in.get8(x, 1), b = in.get8(x, 2);
            if (p_.alpha) {
                const unsigned a = in.get8(x, 3);
                o[0] = over_white(b, a, p_.alpha), o[1] = over_white(g, a, p_.alpha), o[2] = over_white(r, a, p_.alpha);
            } else {
                o[0] = uint8_t(b), o[1] = uint8_t(g), o[2] = uint8_t(r);
            }
        }
        return;
    case Convert::PaletteAlpha:
        for (size_t x = 0; x < w; ++x) {
            uint8_t *o = out + 3 * (x0 + x);
            const PaletteEntry &c = p_.pal[in.get(x, 0) & 0xFF];
            const unsigned a = in.get8(x, 1);
            o[0] = over_white(c.b, a, p_.alpha), o[1] = over_white(c.g, a, p_.alpha), o[2] = over_white(c.r, a, p_.alpha);
        }
        return;
    case Convert::Cmyk:
        for (size_t x = 0; x < w; ++x) {
            uint8_t *o = out + 3 * (x0 + x);
            const int k = in.get8(x, 3);
            o[0] = ink(255 - in.get8(x, 2) - k);
            o[1] = ink(255 - in.get8(x, 1) - k);
            o[2] = ink(255 - in.get8(x, 0) - k);
        }
        return;
    case Convert::Lab:
        for (size_t x = 0; x < w; ++x) lab_to_bgr(in.get(x, 0), in.get(x, 1), in.get(x, 2), p_.bits, out + 3 * (x0 + x));
        return;
    case Convert::YCbCr:
        if (unit_rows_ > 1 || p_.ycbcr_h > 1) {
            // rows[0] is the row of data units, line_in_unit_ the line of them
            const size_t h = p_.ycbcr_h, unit = h * p_.ycbcr_v + 2;
            for (size_t x = 0; x < w; ++x) {
                const uint8_t *u = rows[0] + x / h * unit;
                ycbcr_to_bgr(u[line_in_unit_ * h + x % h], u[unit - 2], u[unit - 1], out + 3 * (x0 + x));
            }
            return;
        }
        for (size_t x = 0; x < w; ++x) ycbcr_to_bgr(in.get(x, 0), in.get(x, 1), in.get(x, 2), out + 3 * (x0 + x));
        return;
    }
}

QimStatus BandReader::read_band(size_t b, uint8_t *first_row, ptrdiff_t step) {
    const ChunkGrid &g = grid_;
    const size_t rows = band_rows(b);
    const size_t stride = image_stride(int64_t(g.width), depth_);
    for (size_t r = 0; r < rows; ++r) std::memset(first_row + ptrdiff_t(r) * step, 0, stride);
    // libtiff decodes a tile whole; our decoders only the rows the picture uses.
    const size_t decoded_rows = external_ && g.tiled ? g.chunk_height : rows;
    const size_t n = (decoded_rows + unit_rows_ - 1) / unit_rows_ * g.row_bytes;
    const uint32_t distance = p_.planar == 2 ? 1 : p_.samples;
    if (!scratch_ && !(scratch_ = alloc_array(scratch_bytes_))) return QIM_OUT_OF_MEMORY;
    QimStatus status = QIM_OK;
    for (size_t c = 0; c < g.across; ++c) {
        const uint8_t *plane_rows[kMaxPlanes];
        for (uint32_t plane = 0; plane < g.planes; ++plane) {
            uint8_t *chunk = scratch_.get() + plane * chunk_bytes_;
            const uint64_t k = plane * g.per_plane + uint64_t(b) * g.across + c;
            progress_piece(k, g.per_plane * g.planes);
            QimStatus rc = k < offset_count_ ? decode_chunk(k, chunk, n) : kCorruptHeader;
            if (rc && !status) status = rc;
            if (p_.predictor == 2)
                for (size_t r = 0; r < rows; ++r)
                    undo_predictor(chunk + r * g.row_bytes, g.chunk_width * g.plane_samples, distance, p_.bits,
                                   p_.motorola != 0);
        }
        const size_t x0 = c * g.chunk_width, w = std::min(g.chunk_width, g.width - x0);
        for (size_t r = 0; r < rows; ++r) {
            for (uint32_t plane = 0; plane < g.planes; ++plane)
                plane_rows[plane] = scratch_.get() + plane * chunk_bytes_ + r / unit_rows_ * g.row_bytes;
            line_in_unit_ = r % unit_rows_;
            convert_row(plane_rows, x0, w, first_row + ptrdiff_t(r) * step);
        }
        if (status) break;
    }
    return status;
}

// ---- strips decoded a few rows at a time ----------------------------------------
//
// The row reader's way through a strip: each coding decoded as far as the
// rows asked for, its state kept for the next ones, so that a strip as tall
// as the picture never has to be held.  The bytes are those of decoding the
// strip whole (the same clipping, the same ends and statuses).

class StripStream {
public:
    virtual ~StripStream() = default;
    // The strip's next n bytes.  Once a failure has been returned the rest
    // is zero.
    virtual QimStatus next(uint8_t *out, size_t n) = 0;
};

namespace {

// Bytes through the file routines from a point of the file, with FillOrder
// 2 reversed; the ByteReader keeps the file's position between calls.
class PlainStream final : public StripStream {
public:
    explicit PlainStream(std::unique_ptr<ByteReader> file, bool reversed)
        : file_(std::move(file)), in_(file_.get(), reversed) {}
    QimStatus next(uint8_t *out, size_t n) override {
        size_t done = 0;
        for (int c; done < n && (c = in_.next()) >= 0;) out[done++] = uint8_t(c);
        std::memset(out + done, 0, n - done);
        return done == n ? QIM_OK : QIM_READ_FAILED;
    }

private:
    std::unique_ptr<ByteReader> file_;
    ChunkBytes in_;
};

// A strip whose offset lies past the end of the file.
class MissingStream final : public StripStream {
public:
    QimStatus next(uint8_t *out, size_t n) override {
        std::memset(out, 0, n);
        return QIM_READ_FAILED;
    }
};

// PackBits with the run or the literal bytes still owed kept between calls;
// the end of the data gives 0xFF bytes, as unpack_bits does.
class PackBitsStream final : public StripStream {
public:
    PackBitsStream(std::unique_ptr<ByteReader> file, bool reversed) : file_(std::move(file)), in_(file_.get(), reversed) {}
    QimStatus next(uint8_t *out, size_t n) override {
        size_t done = 0;
        while (done < n) {
            if (ended_) {
                std::memset(out + done, 0xFF, n - done);
                break;
            }
            if (literal_) {
                const size_t k = std::min(n - done, literal_);
                for (size_t i = 0; i < k; ++i) out[done + i] = uint8_t(in_.next());
                done += k, literal_ -= k;
            } else if (run_) {
                const size_t k = std::min(n - done, run_);
                std::memset(out + done, value_, k);
                done += k, run_ -= k;
            } else {
                const int control = in_.next();
                if (control < 0) ended_ = true;
                else if (control < 128) literal_ = size_t(control) + 1;
                else if (control > 128) run_ = 257 - size_t(control), value_ = uint8_t(in_.next());
            }
        }
        return QIM_OK;
    }

private:
    std::unique_ptr<ByteReader> file_;
    ChunkBytes in_;
    size_t literal_ = 0, run_ = 0;
    uint8_t value_ = 0;
    bool ended_ = false;
};

// Deflate with zlib's stream kept between calls.
class DeflateStream final : public StripStream {
public:
    DeflateStream(std::unique_ptr<ByteReader> file, bool reversed) : file_(std::move(file)), in_(file_.get(), reversed) {}
    ~DeflateStream() override {
        if (ready_) inflateEnd(&z_);
    }
    QimStatus init() {
        ready_ = inflateInit(&z_) == Z_OK;
        return ready_ ? QIM_OK : QIM_OUT_OF_MEMORY;
    }
    QimStatus next(uint8_t *out, size_t n) override {
        size_t done = 0;
        while (done < n && status_ == QIM_OK && !ended_) {
            if (z_.avail_in == 0) {
                size_t got;
                const uint8_t *p = in_.take_all(&got);
                if (!p) {
                    status_ = QIM_READ_FAILED;
                    break;
                }
                z_.next_in = const_cast<Bytef *>(p);
                z_.avail_in = uInt(std::min<size_t>(got, UINT_MAX));
            }
            z_.next_out = out + done;
            z_.avail_out = uInt(std::min<size_t>(n - done, UINT_MAX));
            const uInt before = z_.avail_out;
            const int r = inflate(&z_, Z_NO_FLUSH);
            done += before - z_.avail_out;
            if (r == Z_STREAM_END) ended_ = true;
            else if (r != Z_OK && r != Z_BUF_ERROR) status_ = kCorruptData;
        }
        std::memset(out + done, 0, n - done);
        return status_;
    }

private:
    std::unique_ptr<ByteReader> file_;
    ChunkBytes in_;
    z_stream z_{};
    bool ready_ = false, ended_ = false;
    QimStatus status_ = QIM_OK;
};

// LZW through a table of prefixes and last bytes, each string spelt out
// when its code comes (what the strip's whole decoder keeps as places in
// its output, this one cannot: the output goes away a few rows at a time).
// The codes, the table's growth, the clear and end codes and the faults are
// those of LzwDecoder.
class LzwStream final : public StripStream {
public:
    LzwStream(std::unique_ptr<ByteReader> file, bool reversed)
        : file_(std::move(file)), in_(file_.get(), reversed), codes_(&in_) {}
    QimStatus next(uint8_t *out, size_t n) override {
        size_t done = 0;
        while (done < n) {
            if (pending_ < spelt_len_) {
                const size_t k = std::min(n - done, spelt_len_ - pending_);
                std::memcpy(out + done, spelt_ + pending_, k);
                done += k, pending_ += k;
                continue;
            }
            if (status_ != QIM_OK || ended_) break;
            unsigned code;
            if (!codes_.next(size_, &code, done, n)) {
                status_ = QIM_READ_FAILED;
                break;
            }
            if (code == kClear) {
                size_ = 9, next_ = kFirstFree, limit_ = kFirstLimit, has_prev_ = false;
                continue;
            }
            if (code == kEnd) {
                ended_ = true;
                break;
            }
            uint8_t first;
            if (code < next_) {
                spell(code);
                first = spelt_[0];
            } else if (code == next_ && has_prev_) {
                spell(prev_);  // KwKwK: the previous string and its own first byte
                first = spelt_[0];
                spelt_[spelt_len_++] = first;
            } else {
                status_ = kCorruptData;
                break;
            }
            if (has_prev_) {
                if (next_ < kTableSize) {
                    prefix_[next_] = uint16_t(prev_), last_[next_] = first, length_[next_] = uint16_t(length_of(prev_) + 1);
                }
                if (next_ != limit_) {
                    ++next_;
                } else if (next_ < kTableSize) {  // one code early
                    ++size_;
                    limit_ = size_ < 12 ? (1u << size_) - 2 : kTableSize;
                    ++next_;
                }
            }
            prev_ = code, has_prev_ = true;
            pending_ = 0;
        }
        std::memset(out + done, 0, n - done);
        return status_;
    }

private:
    static constexpr unsigned kClear = 256, kEnd = 257, kFirstFree = 258, kTableSize = 4096;
    static constexpr unsigned kFirstLimit = (1u << 9) - 2;
    size_t length_of(unsigned code) const { return code < kClear ? 1 : length_[code]; }
    // The string of `code` into spelt_.
    void spell(unsigned code) {
        spelt_len_ = length_of(code);
        for (size_t i = spelt_len_; i-- > 0;) {
            if (code < kClear) {
                spelt_[i] = uint8_t(code);
                break;
            }
            spelt_[i] = last_[code];
            code = prefix_[code];
        }
    }

    std::unique_ptr<ByteReader> file_;
    ChunkBytes in_;
    lzw_run::CodeBits<lzw_run::BitOrder::MsbFirst, ChunkBytes> codes_;
    unsigned size_ = 9, next_ = kFirstFree, limit_ = kFirstLimit, prev_ = 0;
    bool has_prev_ = false, ended_ = false;
    QimStatus status_ = QIM_OK;
    uint16_t prefix_[kTableSize], length_[kTableSize];
    uint8_t last_[kTableSize];
    uint8_t spelt_[kTableSize + 1];
    size_t spelt_len_ = 0, pending_ = 0;
};

// CCITT and JPEG strips row by row through libtiff.
class ExternalStream final : public StripStream {
public:
    ExternalStream(ExternalDecoder *decoder, size_t first_row, size_t row_bytes, QimStatus failure)
        : decoder_(decoder), row_(first_row), row_bytes_(row_bytes), failure_(failure) {}
    QimStatus next(uint8_t *out, size_t n) override {
        for (size_t at = 0; at < n; at += row_bytes_, ++row_) {
            if (status_ == QIM_OK && !decoder_->decode_row(row_, 0, out + at)) status_ = failure_;
            if (status_) std::memset(out + at, 0, std::min(row_bytes_, n - at));
        }
        return status_;
    }

private:
    ExternalDecoder *decoder_;
    size_t row_, row_bytes_;
    QimStatus failure_;
    QimStatus status_ = QIM_OK;
};

}  // namespace

BandReader::BandReader() = default;
BandReader::~BandReader() = default;

QimStatus BandReader::read_next_rows(size_t rows, uint8_t *first_row, ptrdiff_t step) {
    const ChunkGrid &g = grid_;
    const size_t stride = image_stride(int64_t(g.width), depth_);
    size_t need;
    if (!mul_size(rows, g.row_bytes, &need)) return QIM_BAD_SIZE;
    if (need > rows_room_) {
        if (!(rows_ = alloc_array(need))) return QIM_OUT_OF_MEMORY;
        rows_room_ = need;
    }
    const bool deflate = p_.compression == kComprDeflate || p_.compression == kComprOldDeflate;
    const bool plain = p_.compression == kComprNone && p_.fill_order == 1 && !external_;
    // Rows whose samples are the library's bytes are read straight into the
    // band when its rows follow one another.
    const bool as_stored = (p_.convert == Convert::Index && p_.bits == uint32_t(depth_) && g.plane_samples == 1) ||
                           (p_.convert == Convert::Rgb && p_.bits == 8 && !p_.alpha && red_first_ &&
                            g.plane_samples == 3);
    const bool straight = plain && as_stored && p_.predictor != 2 && step == ptrdiff_t(g.row_bytes);
    // Only pixels packed below a byte are ORed into their row.
    const bool zero_rows = p_.convert == Convert::Index && depth_ < 8 && p_.bits != uint32_t(depth_);
    for (size_t r = 0; r < rows;) {
        const size_t strip = next_row_ / g.chunk_height, in_strip = next_row_ % g.chunk_height;
        const size_t strip_rows = std::min(g.chunk_height, g.height - strip * g.chunk_height);  // the strip's rows
        if (in_strip == 0) {
            stream_.reset();
            if (strip >= offset_count_) return kCorruptHeader;
            progress_piece(strip, g.per_plane);
            strip_top_ = next_row_;
            ahead_rows_ = ahead_ ? ahead_->strip(strip) : nullptr;
        }
        // A Deflate strip asked for whole is decoded whole, as by bands (and
        // so through libdeflate).
        const bool whole = !ahead_rows_ && in_strip == 0 && deflate && strip_rows <= rows - r;
        if (in_strip == 0 && !ahead_rows_ && !plain && !whole && !(stream_ = open_stream(strip)))
            return QIM_OUT_OF_MEMORY;
        const size_t k = whole ? strip_rows : std::min(rows - r, strip_rows - in_strip);
        uint8_t *rows_out = first_row + ptrdiff_t(r) * step;
        QimStatus rc = QIM_OK;
        const uint8_t *src = ahead_rows_ ? ahead_rows_ + in_strip * g.row_bytes : nullptr;  // predictor undone
        if (!src) {
            uint8_t *dst = straight ? rows_out : rows_.get();
            const size_t n = k * g.row_bytes;
            rc = plain ? read_plain(strip, in_strip, dst, n) : whole ? decode_chunk(strip, dst, n) : stream_->next(dst, n);
            if (p_.predictor == 2)
                for (size_t i = 0; i < k; ++i)
                    undo_predictor(dst + i * g.row_bytes, g.width * g.plane_samples, p_.samples, p_.bits, p_.motorola != 0);
            src = straight ? nullptr : dst;
        }
        for (size_t i = 0; src && i < k; ++i) {
            uint8_t *out = rows_out + ptrdiff_t(i) * step;
            if (zero_rows) std::memset(out, 0, stride);
            else std::memset(out + out_row_, 0, stride - out_row_);
            const uint8_t *planes[1] = {src + i * g.row_bytes};
            convert_row(planes, 0, g.width, out);
        }
        next_row_ += k, r += k;
        if (rc) return rc;
    }
    return QIM_OK;
}

// Rows of an uncompressed strip from row `in_strip` on, read from the file
// as they stand: what is past the end of the file reads as zero.
QimStatus BandReader::read_plain(size_t strip, size_t in_strip, uint8_t *out, size_t n) {
    const uint64_t offset = offsets_[strip];
    size_t got = 0;
    const bool ok = offset < uint64_t(length_) && io_seek_to(fd_, long(offset + uint64_t(in_strip) * grid_.row_bytes)) &&
                    io_read_exact(fd_, out, n, &got);
    std::memset(out + got, 0, n - got);
    return ok ? QIM_OK : QIM_READ_FAILED;
}

void BandReader::decode_ahead() {
    const ChunkGrid &g = grid_;
    const bool deflate = p_.compression == kComprDeflate || p_.compression == kComprOldDeflate;
    const Tag &counts = ifd_.strip_byte_counts;
    if (!streams() || external_ || p_.fill_order != 1 || (p_.compression != kComprLzw && !deflate) ||
        counts.count < g.per_plane)
        return;
    const AheadStrips strips{p_.compression, g.row_bytes, g.chunk_height, g.height, g.per_plane, offsets_,
                             counts.values.get(), g.width * g.plane_samples, p_.predictor == 2 ? p_.samples : 0,
                             p_.bits, p_.motorola != 0};
    ahead_ = StripsAhead::open(fd_, length_, strips, p_.threads);
}

// The decoder of strip `strip` from its offset on; null when memory runs out.
std::unique_ptr<StripStream> BandReader::open_stream(size_t strip) {
    const uint64_t offset = offsets_[strip];
    if (external_)
        return std::unique_ptr<StripStream>(new (std::nothrow) ExternalStream(
            external_.get(), strip * grid_.chunk_height, grid_.row_bytes, external_failure(strip)));
    if (offset >= uint64_t(length_) || !io_seek_to(fd_, long(offset)))
        return std::unique_ptr<StripStream>(new (std::nothrow) MissingStream);
    std::unique_ptr<ByteReader> file = byte_reader_open(fd_);
    if (!file) return nullptr;
    const bool reversed = p_.fill_order == 2;
    switch (p_.compression) {
    case kComprPackBits: return std::unique_ptr<StripStream>(new (std::nothrow) PackBitsStream(std::move(file), reversed));
    case kComprLzw: return std::unique_ptr<StripStream>(new (std::nothrow) LzwStream(std::move(file), reversed));
    case kComprDeflate:
    case kComprOldDeflate: {
        std::unique_ptr<DeflateStream> z(new (std::nothrow) DeflateStream(std::move(file), reversed));
        if (!z || z->init()) return nullptr;
        return z;
    }
    default: return std::unique_ptr<StripStream>(new (std::nothrow) PlainStream(std::move(file), reversed));
    }
}

QimStatus read_by_bands(int fd, const ImageHeader *ih, const TiffPriv &p, uint8_t *data) {
    std::unique_ptr<BandReader> reader(new (std::nothrow) BandReader);
    if (!reader) return QIM_OUT_OF_MEMORY;
    if (QimStatus rc = reader->open(fd, ih, p)) return rc;
    const size_t height = size_t(ih->height), stride = image_stride(ih->width, ih->depth);
    // The file's first row is the buffer's last unless the rows run bottom-up (orientation 4).
    const bool top_down = p.orientation != 4;
    const ptrdiff_t step = top_down ? -ptrdiff_t(stride) : ptrdiff_t(stride);
    for (size_t b = 0; b < reader->bands(); ++b) {
        const size_t y = reader->band_top(b);
        uint8_t *first = data + stride * (top_down ? height - 1 - y : y);
        if (QimStatus rc = reader->read_band(b, first, step)) return failed_after_rows(rc, p.orientation, y, height);
    }
    return QIM_OK;
}

}  // namespace qim::tiff

namespace qim {

using namespace tiff;

namespace {

// TIFF rows from the top: strips of chunky samples in the file's order
// (Orientation 1) decoded as the rows are asked for; tiles, planes and
// bottom-up files a band at a time, the band that holds the next rows kept.
class TiffRowReader final : public RowReader {
public:
    TiffRowReader(const ImageHeader *ih, PixelOrder order)
        : height_(size_t(ih->height)), stride_(image_stride(ih->width, ih->depth)),
          red_first_(ih->depth == 24 && order == kRedFirst) {}

    QimStatus open(int fd, const ImageHeader *ih) {
        p_ = priv_load<TiffPriv>(ih);
        if (QimStatus rc = reader_.open(fd, ih, p_)) return rc;
        reader_.set_red_first(red_first_);
        streaming_ = reader_.streams() && p_.orientation != 4;
        if (streaming_) reader_.decode_ahead();
        if (!streaming_ && !(band_ = alloc_array(reader_.band_bytes()))) return QIM_OUT_OF_MEMORY;
        return QIM_OK;
    }

    QimStatus read_rows(uint8_t *band, size_t rows) override {
        return streaming_ ? read_streaming(band, rows) : read_banded(band, rows);
    }

private:
    QimStatus read_streaming(uint8_t *band, size_t rows) {
        const QimStatus rc = reader_.read_next_rows(rows, band, ptrdiff_t(stride_));
        return rc ? failed_after_rows(rc, p_.orientation, reader_.strip_top(), height_) : QIM_OK;
    }

    QimStatus read_banded(uint8_t *band, size_t rows) {
        const bool top_down = p_.orientation != 4;
        for (size_t i = 0; i < rows; ++i, ++next_) {
            const size_t file_row = top_down ? next_ : height_ - 1 - next_;
            const size_t b = file_row / reader_.band_rows(0);
            if (!loaded_ || b != band_index_) {
                if (QimStatus rc = reader_.read_band(b, band_.get(), ptrdiff_t(stride_))) return failed_in(b, rc);
                band_index_ = b, loaded_ = true;
            }
            std::memcpy(band + i * stride_, band_.get() + (file_row - reader_.band_top(b)) * stride_, stride_);
        }
        return QIM_OK;
    }

    // Band b failed.  The rows missing are those the whole picture's read
    // names: from the first band in the file's order that fails.  Bottom-up
    // files are read here from their last band, so the bands before b in
    // the file are tried for an earlier failure.
    QimStatus failed_in(size_t b, QimStatus rc) {
        loaded_ = false;
        if (rc == QIM_READ_FAILED && p_.orientation == 4) {
            for (size_t e = 0; e < b; ++e) {
                const QimStatus earlier = reader_.read_band(e, band_.get(), ptrdiff_t(stride_));
                if (earlier) return failed_after_rows(earlier, p_.orientation, reader_.band_top(e), height_);
            }
        }
        return failed_after_rows(rc, p_.orientation, reader_.band_top(b), height_);
    }

    size_t height_, stride_;
    bool red_first_;
    TiffPriv p_{};
    BandReader reader_;
    bool streaming_ = false;
    std::unique_ptr<uint8_t[]> band_;
    size_t band_index_ = 0, next_ = 0;
    bool loaded_ = false;
};

}  // namespace

bool tiff_can_read_rows(const ImageHeader *) { return true; }

QimStatus tiff_open_row_reader(int fd, ImageHeader *ih, PixelOrder order, std::unique_ptr<RowReader> *out) {
    auto reader = make_nothrow<TiffRowReader>(ih, order);
    if (!reader) return QIM_OUT_OF_MEMORY;
    if (QimStatus rc = reader->open(fd, ih)) return rc;
    *out = std::move(reader);
    return QIM_OK;
}

}  // namespace qim
