// The TIFF band reader: strips or tiles decoded (none, PackBits, LZW,
// Deflate through zlib; CCITT and JPEG through libtiff), the predictor undone
// on 8 and 16-bit samples, and every sample layout the codec takes turned
// into the library's pixels.
#include "tiff_chunks.h"

#include "progress.h"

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

// Horizontal differencing undone on one row of `samples` samples of `bits`
// (8 or 16) bits, `distance` samples apart.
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

}  // namespace

QimStatus BandReader::open(int fd, const ImageHeader *ih, const TiffPriv &p) {
    fd_ = fd;
    p_ = p;
    depth_ = ih->depth;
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
    // A chunk of many samples a pixel, or a tile far larger than the
    // picture, could otherwise ask for far more memory than the picture.
    size_t scratch;
    if (!mul_size(g.row_bytes, g.chunk_height, &chunk_bytes_) || !mul_size(chunk_bytes_, g.planes, &scratch) ||
        (scratch > kMaxBandScratch && scratch / 2 > size.bytes))
        return QIM_BAD_SIZE;

    if ((rc = parse_ifd(fd, p.index, &ifd_))) return rc;
    const Tag &offsets = g.tiled ? ifd_.tile_offsets : ifd_.strip_offsets;
    // Planes past the ones read need no offsets.
    const uint64_t needed = g.per_plane * (p.planar == 2 ? g.planes : 1);
    if (offsets.count < needed) return kCorruptHeader;
    offsets_ = offsets.values.get();
    offset_count_ = offsets.count;

    scratch_ = alloc_array(scratch);
    if (!scratch_) return QIM_OUT_OF_MEMORY;
    switch (p.compression) {
    case kComprLzw:
        lzw_table_ = alloc_array<LzwEntry>(LzwDecoder::kSlots);
        if (!lzw_table_) return QIM_OUT_OF_MEMORY;
        lzw_ = LzwDecoder(lzw_table_.get());
        break;
    case kComprHuffman: case kComprG3: case kComprG4: case kComprJpeg:
        external_.reset(new (std::nothrow) ExternalDecoder);
        if (!external_) return QIM_OUT_OF_MEMORY;
        if ((rc = external_->open(fd, p.index, p.photometric == kPhotoYCbCr))) return rc;
        break;
    default: break;
    }
    return QIM_OK;
}

QimStatus BandReader::decode_chunk(uint64_t k, uint8_t *out, size_t n) {
    const uint64_t offset = offsets_[k];
    if (external_) {
        if (external_->decode(k, grid_.tiled, out, n)) return QIM_OK;
        std::memset(out, 0, n);
        // A chunk whose bytes run past the end of the file was cut short.
        const Tag &counts = grid_.tiled ? ifd_.tile_byte_counts : ifd_.strip_byte_counts;
        const uint64_t count = k < counts.count ? counts.values[k] : 0;
        if (offset >= uint64_t(length_) || count > uint64_t(length_) - offset) return QIM_READ_FAILED;
        return kCorruptData;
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
    const SampleRow in{rows, p_.planar == 2, grid_.plane_samples, p_.bits, p_.motorola != 0};
    switch (p_.convert) {
    case Convert::Classic:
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
    }
}

QimStatus BandReader::read_band(size_t b, uint8_t *first_row, ptrdiff_t step) {
    const ChunkGrid &g = grid_;
    const size_t rows = band_rows(b);
    const size_t stride = image_stride(int64_t(g.width), depth_);
    for (size_t r = 0; r < rows; ++r) std::memset(first_row + ptrdiff_t(r) * step, 0, stride);
    // libtiff decodes a tile whole; our decoders only the rows the picture uses.
    const size_t decoded_rows = external_ && g.tiled ? g.chunk_height : rows;
    const size_t n = decoded_rows * g.row_bytes;
    const uint32_t distance = p_.planar == 2 ? 1 : p_.samples;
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
                plane_rows[plane] = scratch_.get() + plane * chunk_bytes_ + r * g.row_bytes;
            convert_row(plane_rows, x0, w, first_row + ptrdiff_t(r) * step);
        }
        if (status) break;
    }
    return status;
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
