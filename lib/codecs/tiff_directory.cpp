// TIFF directory: the file header (byte order, version), the chain of IFDs
// and the entries of the one chosen, and the checks of its tags that decide
// whether and how the picture is read.
#include "tiff_parts.h"

#include <algorithm>
#include <climits>

namespace qim::tiff {

namespace {

// ---- the byte-order reader and IFD parsing ----------------------------------

// A classic file has 32-bit offsets and counts, 12-byte entries and 2-byte
// entry counts; a BigTIFF file (version 43) 64-bit ones, 20-byte entries
// and 8-byte entry counts.
class TiffFile {
public:
    explicit TiffFile(int fd) : fd_(fd) {}
    bool bigtiff() const { return bigtiff_; }
    bool motorola() const { return motorola_; }
    long length() const { return length_; }
    int fd() const { return fd_; }
    size_t entry_bytes() const { return bigtiff_ ? 20 : 12; }
    size_t offset_bytes() const { return bigtiff_ ? 8 : 4; }

    QimStatus open_header(uint64_t *first_ifd) {
        uint8_t h[16];
        length_ = io_file_length(fd_);
        if (length_ < 0 || !io_seek_to(fd_, 0) || !io_read_exact(fd_, h, kIfdHeaderBytes)) return QIM_READ_FAILED;
        motorola_ = h[0] == 'M' && h[1] == 'M';
        if (u16(h + 2) == 43) {
            // the size of an offset (8) and a reserved 0, then the first IFD's offset
            if (!io_read_exact(fd_, h + kIfdHeaderBytes, 8)) return QIM_READ_FAILED;
            if (u16(h + 4) != 8 || u16(h + 6) != 0) return kBadVersion;
            bigtiff_ = true;
            *first_ifd = u64(h + 8);
            return QIM_OK;
        }
        if (u16(h + 2) != 42) return kBadVersion;
        *first_ifd = u32(h + 4);
        return QIM_OK;
    }
    uint16_t u16(const uint8_t *p) const { return motorola_ ? get_be16(p) : get_le16(p); }
    uint32_t u32(const uint8_t *p) const { return motorola_ ? get_be32(p) : get_le32(p); }
    uint64_t u64(const uint8_t *p) const {
        const uint64_t a = u32(p), b = u32(p + 4);
        return motorola_ ? a << 32 | b : b << 32 | a;
    }
    // An offset or a count as the file holds it.
    uint64_t word(const uint8_t *p) const { return bigtiff_ ? u64(p) : u32(p); }

    // A number of `type` at p, by the rules of the in-memory IFD: unsigned
    // BYTE and SHORT, signed SBYTE and SSHORT (as 32-bit), LONG, SLONG and
    // the 8-byte integers of BigTIFF as they are, anything else 0.
    uint64_t value(uint16_t type, const uint8_t *p) const {
        switch (type) {
        case kTypeByte: return p[0];
        case kTypeSByte: return uint32_t(int32_t(int8_t(p[0])));
        case kTypeShort: return u16(p);
        case kTypeSShort: return uint32_t(int32_t(int16_t(u16(p))));
        case kTypeLong: case kTypeSLong: case kTypeIfd: return u32(p);
        case kTypeLong8: case kTypeSLong8: case kTypeIfd8: return u64(p);
        default: return 0;
        }
    }

private:
    int fd_;
    bool motorola_ = false;  // big-endian numbers
    bool bigtiff_ = false;
    long length_ = -1;
};

// Loads one entry's values.  Sizes are worked out in 64 bits and checked
// against the file before anything is allocated, so a count from the file
// can neither overflow nor make us allocate more than the file could hold.
QimStatus load_tag(const TiffFile &tf, const uint8_t *entry, Tag *tag) {
    const uint16_t type = tf.u16(entry + 2);
    uint64_t count = tf.word(entry + 4);
    if (count == 0) return QIM_OK;  // counts as absent
    if (count > uint64_t(tf.length())) return kCorruptHeader;  // more values than the file has bytes
    if (tag->id == kTagColorMap && count % 3 != 0) count *= 3;  // colours counted, not values
    const size_t tsize = type_size(type);
    const uint64_t size = count * tsize;

    std::unique_ptr<uint8_t[]> raw;
    const uint8_t *value_field = entry + 4 + tf.offset_bytes();
    const uint8_t *src = value_field;
    if (size > tf.offset_bytes()) {
        const uint64_t offset = tf.word(value_field);
        if (offset > uint64_t(tf.length()) || size > uint64_t(tf.length()) - offset) return kCorruptHeader;
        raw = alloc_array(size_t(size));
        if (!raw) return QIM_OUT_OF_MEMORY;
        if (!io_seek_to(tf.fd(), long(offset)) || !io_read_exact(tf.fd(), raw.get(), size_t(size)))
            return QIM_READ_FAILED;
        src = raw.get();
    }
    tag->values = alloc_array<uint64_t>(size_t(count));
    if (!tag->values) return QIM_OUT_OF_MEMORY;
    for (size_t i = 0; i < size_t(count); ++i) tag->values[i] = tf.value(type, src + i * tsize);
    tag->count = uint32_t(count);
    return QIM_OK;
}

// Reads the entry count at `offset` (and the entries, when `entries` is
// given); the next IFD's offset goes to *next.
QimStatus read_ifd_block(const TiffFile &tf, uint64_t offset, uint8_t *entries, unsigned *count,
                         uint64_t *next) {
    uint8_t b[8];
    const size_t count_bytes = tf.bigtiff() ? 8 : 2;
    if (offset > uint64_t(LONG_MAX) || !io_seek_to(tf.fd(), long(offset)) || !io_read_exact(tf.fd(), b, count_bytes))
        return QIM_READ_FAILED;
    const uint64_t entry_count = tf.bigtiff() ? tf.u64(b) : tf.u16(b);
    if (entries) {
        if (entry_count > kMaxEntries) return kTooManyTags;
        *count = unsigned(entry_count);
        if (!io_read_exact(tf.fd(), entries, *count * tf.entry_bytes())) return QIM_READ_FAILED;
    } else {
        const uint64_t end = offset + count_bytes + entry_count * tf.entry_bytes();
        if (entry_count > uint64_t(tf.length()) || end > uint64_t(tf.length()) || !io_seek_to(tf.fd(), long(end)))
            return QIM_READ_FAILED;
        *count = 0;
    }
    if (!io_read_exact(tf.fd(), b, tf.offset_bytes())) return QIM_READ_FAILED;
    *next = tf.word(b);
    return QIM_OK;
}

}  // namespace

// Parses IFD number `index` (negative means the first).  A link may point
// anywhere in the file (a tool that rewrote an IFD appends it at the end);
// a chain that comes back to an IFD it passed, or holds more than
// kMaxDirectories IFDs, ends like a chain that ends.
QimStatus parse_ifd(int fd, int32_t index, Ifd *ifd) {
    TiffFile tf(fd);
    uint64_t offset;
    QimStatus rc = tf.open_header(&offset);
    if (rc) return rc;
    ifd->big = tf.bigtiff();
    ifd->motorola = tf.motorola();
    if (index >= kMaxDirectories) return kNoSuchImage;
    VisitedOffsets visited;
    if (index > 0) {
        if (!visited.reserve(size_t(index) + 1)) return QIM_OUT_OF_MEMORY;
        visited.insert(offset);
    }
    for (int32_t n = 0; n < index; ++n) {
        unsigned count;
        uint64_t next;
        if ((rc = read_ifd_block(tf, offset, nullptr, &count, &next))) return rc;
        if (next == 0 || !visited.insert(next)) return kNoSuchImage;
        offset = next;
    }
    uint8_t entries[kMaxEntries * 20];
    unsigned count;
    uint64_t next;
    if ((rc = read_ifd_block(tf, offset, entries, &count, &next))) return rc;
    for (unsigned i = 0; i < count; ++i) {
        const uint8_t *e = entries + tf.entry_bytes() * i;
        Tag *tag = ifd->find(tf.u16(e));  // private tags and tags we do not use are passed over
        if (!tag || !(rc = load_tag(tf, e, tag))) continue;
        // The byte counts only let strips be decoded side by side; a file
        // whose counts cannot be loaded reads as one without them.
        if (tag != &ifd->strip_byte_counts && tag != &ifd->tile_byte_counts) return rc;
        tag->count = 0;
    }
    return QIM_OK;
}

// ---- the checks of the tags ---------------------------------------------------

QimStatus make_layout(const ImageHeader *ih, const TiffPriv &p, Layout *lo) {
    ImageSize size;
    QimStatus rc = check_image_size(ih, &size);
    if (rc) return rc;
    lo->width = size_t(ih->width);
    lo->height = size_t(ih->height);
    lo->rows_per_strip = p.rows_per_strip == 0 || p.rows_per_strip > uint32_t(ih->height)
                             ? uint32_t(ih->height) : p.rows_per_strip;
    lo->strips_per_plane = (lo->height + lo->rows_per_strip - 1) / lo->rows_per_strip;
    lo->out_row = (lo->width * size_t(ih->depth) + 7) / 8;
    lo->planes = 1;
    lo->plane_stride = 0;
    if (ih->depth != 24) {
        lo->samples = 1;
        lo->file_row = lo->out_row;
    } else if (p.planar == 2) {
        lo->samples = 1;
        lo->planes = 3;
        lo->plane_stride = lo->strips_per_plane;
        lo->file_row = lo->width;
    } else {
        lo->samples = p.samples;
        if (p.samples < 3 || p.samples > 0xFFFF) return kCorruptHeader;
        if (!mul_size(lo->width, p.samples, &lo->file_row) || lo->file_row > kMaxImageBytes)
            return QIM_BAD_SIZE;
    }
    lo->strips = lo->strips_per_plane * lo->planes;
    return QIM_OK;
}

namespace {

void grey_ramp(PaletteEntry *pal, int depth, bool white_is_zero) {
    const unsigned n = 1u << depth;
    for (unsigned i = 0; i < n; ++i) {
        uint8_t v = uint8_t(i * 255 / (n - 1));
        if (white_is_zero) v = uint8_t(255 - v);
        pal[i] = {v, v, v};
    }
}

// The colours of a palette of 2^bits entries.
QimStatus colour_map(const Tag &map, uint32_t bits, PaletteEntry *pal) {
    const size_t n = size_t(1) << bits;
    if (map.count == 0) return kColorMapMissing;
    if (map.count < 3 * n) return kColorMapMissing;  // fewer colours than the picture can use
    const uint64_t *v = map.values.get();
    bool any_high = false;
    for (size_t i = 0; i < 3 * n; ++i) any_high |= (v[i] >> 8 & 0xFF) != 0;
    // A map whose high bytes are all zero was written with 8-bit values.
    const int shift = any_high ? 8 : 0;
    for (size_t i = 0; i < n; ++i)
        pal[i] = {uint8_t(v[i] >> shift), uint8_t(v[n + i] >> shift), uint8_t(v[2 * n + i] >> shift)};
    return QIM_OK;
}

bool one_of(uint32_t v, std::initializer_list<uint32_t> set) { return std::find(set.begin(), set.end(), v) != set.end(); }

}  // namespace

// The depth a picture is delivered at and how its samples become pixels:
// 1, 4 and 8-bit grey and palette pictures as they are (2-bit ones widened
// to 4 bits), other grey ones (16 bits, or with alpha) at 8 bits, colour at
// 24; a picture the old strip decoding reads (Convert::Classic) stays with
// it.  An alpha sample is one that ExtraSamples says is alpha.
QimStatus check_photometric(const Ifd &ifd, TiffPriv *p, int32_t *depth) {
    const uint32_t spp = p->samples, bps = p->bits;
    const uint32_t extra = ifd.extra_samples.first(kExtraUnspecified);
    const bool has_alpha = extra == kAlphaAssociated || extra == kAlphaUnassociated;
    auto alpha_after = [&](uint32_t colour) { p->colour_samples = colour; p->alpha = spp > colour && has_alpha ? extra : 0; };
    switch (p->photometric) {
    case kPhotoWhiteIsZero:
    case kPhotoBlackIsZero:
        alpha_after(1);
        if (spp != 1 && !(spp == 2 && p->alpha)) return kGreySamples;
        if (!one_of(bps, {1, 2, 4, 8, 16})) return kGreyBits;
        if (p->alpha || bps == 16) {
            *depth = 8;
            p->convert = Convert::Grey;
            grey_ramp(p->pal, 8, false);  // the levels are inverted as they are read
        } else {
            *depth = bps == 2 ? 4 : int32_t(bps);
            p->convert = bps == 2 ? Convert::Index : Convert::Classic;
            grey_ramp(p->pal, int(bps), p->photometric == kPhotoWhiteIsZero);
        }
        return QIM_OK;
    case kPhotoRgb:
    case kPhotoYCbCr:
    case kPhotoLab:
        alpha_after(3);
        if (p->photometric == kPhotoYCbCr) {
            // JPEG's is turned into RGB by libjpeg; stored YCbCr is read in
            // its data units of h x v luma samples and one Cb and Cr.
            if (spp != 3 || bps != 8) return kYCbCrBad;
            if (p->compression != kComprJpeg) {
                const uint32_t h = ifd.ycbcr_subsampling.first(2);
                const uint32_t v = ifd.ycbcr_subsampling.count > 1 ? uint32_t(ifd.ycbcr_subsampling.values[1]) : 2;
                if (!one_of(h, {1, 2, 4}) || !one_of(v, {1, 2, 4}) || v > h) return kYCbCr;
                p->ycbcr_h = h, p->ycbcr_v = v;
            }
        } else if (p->photometric == kPhotoLab) {
            if (spp < 3 || (bps != 8 && bps != 16)) return kLabBad;
        }
        if (spp < 3) return kRgbSamples;
        if (bps != 8 && bps != 16) return kRgbBits;
        *depth = 24;
        p->convert = p->photometric == kPhotoLab                      ? Convert::Lab
                     : p->ycbcr_h                                     ? Convert::YCbCr
                     : bps == 8 && !p->alpha && p->photometric == kPhotoRgb ? Convert::Classic
                                                                            : Convert::Rgb;
        return QIM_OK;
    case kPhotoPalette: {
        alpha_after(1);
        if (spp != 1 && !(spp == 2 && p->alpha)) return kPaletteSamples;
        if (!one_of(bps, {1, 2, 4, 8})) return kPaletteBits;
        if (p->alpha) {
            *depth = 24;
            p->convert = Convert::PaletteAlpha;
        } else {
            *depth = bps == 2 ? 4 : int32_t(bps);
            p->convert = bps == 2 ? Convert::Index : Convert::Classic;
        }
        return colour_map(ifd.color_map, bps, p->pal);
    }
    case kPhotoMask:
        return kTransparencyMask;
    case kPhotoCmyk:
        alpha_after(4);
        p->alpha = 0;  // an extra sample after the inks is passed over
        if (spp != 4) return kCmykSamples;
        if (bps != 8 && bps != 16) return kCmykBits;
        if (ifd.ink_set.first(1) != 1) return kInkSetBad;
        *depth = 24;
        p->convert = bps == 8 ? Convert::Classic : Convert::Cmyk;
        return QIM_OK;
    default:
        return kPhotometricBad;
    }
}

QimStatus check_coding(const Ifd &ifd, TiffPriv *p) {
    const bool bilevel = p->bits == 1 && p->samples == 1;
    switch (p->compression) {
    case kComprNone: case kComprLzw: case kComprPackBits: case kComprDeflate: case kComprOldDeflate: break;
    // CCITT codes bilevel pictures only.
    case kComprHuffman: if (!bilevel) return kCcittHuffman; break;
    case kComprG3: if (!bilevel) return kCcittG3; break;
    case kComprG4: if (!bilevel) return kCcittG4; break;
    case kComprJpeg: if (p->bits != 8) return kCompressionBad; break;
    case kComprOldJpeg: return kOldJpeg;
    default: return kCompressionBad;
    }
    if (p->orientation != 1 && p->orientation != 4) return kOrientationBad;
    p->fill_order = ifd.fill_order.first(1);
    if (p->fill_order != 1 && p->fill_order != 2) return kFillOrderBad;
    if (p->photometric == kPhotoRgb || (p->photometric == kPhotoYCbCr && p->ycbcr_h == 1 && p->ycbcr_v == 1)) {
        if (p->planar != 1 && p->planar != 2) return kPlanarRgb;
    } else if (p->planar != 1) {
        return kPlanarNotRgb;
    }
    // Only horizontal differencing (2) is known; other predictors would give
    // wrong pixels without a word.
    if (p->predictor != 1 &&
        (p->predictor != 2 || (p->compression != kComprLzw && p->compression != kComprDeflate &&
                               p->compression != kComprOldDeflate) ||
         (p->bits != 8 && p->bits != 16) || p->ycbcr_h * p->ycbcr_v > 1))
        return kPredictorBad;
    // Signed and floating-point samples are not read (CIE L*a*b* has its own signed a* and b*).
    for (uint32_t i = 0; i < ifd.sample_format.count; ++i)
        if (ifd.sample_format.values[i] != 1) return kSampleFormatBad;
    if (ifd.tile_width.count || ifd.tile_length.count) {
        if (!ifd.tile_width.count || !ifd.tile_length.count || !ifd.tile_offsets.count) return kTileTagMissing;
        p->tile_width = ifd.tile_width.first(0);
        p->tile_length = ifd.tile_length.first(0);
        if (p->tile_width == 0 || p->tile_length == 0) return kCorruptHeader;
    }
    // What the strip decoding of old does not take goes through the chunk reader.
    if (p->convert == Convert::Classic &&
        (p->tile_width || p->fill_order != 1 ||
         !(p->compression == kComprNone || p->compression == kComprLzw || p->compression == kComprPackBits)))
        p->convert = p->photometric == kPhotoRgb ? Convert::Rgb
                     : p->photometric == kPhotoCmyk ? Convert::Cmyk : Convert::Index;
    return QIM_OK;
}

QimStatus take_strip_offsets(const Tag &tag, const Layout &lo, uint32_t *out, size_t room) {
    if (tag.count < lo.strips) return kCorruptHeader;
    const size_t n = std::min<size_t>(size_t(lo.strips), room);
    for (size_t i = 0; i < n; ++i) {
        if (tag.values[i] > UINT32_MAX) return kCorruptHeader;
        out[i] = uint32_t(tag.values[i]);
    }
    return QIM_OK;
}

}  // namespace qim::tiff
