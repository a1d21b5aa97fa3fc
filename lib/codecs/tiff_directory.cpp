// TIFF directory: the file header (byte order, version), the chain of IFDs
// and the entries of the one chosen, and the checks of its tags that decide
// whether and how the picture is read.
#include "tiff_parts.h"

#include <algorithm>

namespace qim::tiff {

namespace {

// ---- the byte-order reader and IFD parsing ----------------------------------

class TiffFile {
public:
    explicit TiffFile(int fd) : fd_(fd) {}
    bool big() const { return big_; }
    long length() const { return length_; }
    int fd() const { return fd_; }

    QimStatus open_header(uint32_t *first_ifd) {
        uint8_t h[kIfdHeaderBytes];
        length_ = io_file_length(fd_);
        if (length_ < 0 || !io_seek_to(fd_, 0) || !io_read_exact(fd_, h, sizeof h)) return QIM_READ_FAILED;
        big_ = h[0] == 'M' && h[1] == 'M';
        if (u16(h + 2) != 42) return kBadVersion;
        *first_ifd = u32(h + 4);
        return QIM_OK;
    }
    uint16_t u16(const uint8_t *p) const { return big_ ? get_be16(p) : get_le16(p); }
    uint32_t u32(const uint8_t *p) const { return big_ ? get_be32(p) : get_le32(p); }

    // A number of `type` at p, by the rules of the in-memory IFD: unsigned
    // BYTE and SHORT, signed SBYTE and SSHORT (as 32-bit), LONG and SLONG as
    // they are, anything else 0.
    uint32_t value(uint16_t type, const uint8_t *p) const {
        switch (type) {
        case kTypeByte: return p[0];
        case kTypeSByte: return uint32_t(int32_t(int8_t(p[0])));
        case kTypeShort: return u16(p);
        case kTypeSShort: return uint32_t(int32_t(int16_t(u16(p))));
        case kTypeLong: case kTypeSLong: return u32(p);
        default: return 0;
        }
    }

private:
    int fd_;
    bool big_ = false;
    long length_ = -1;
};

// Loads one entry's values.  Sizes are worked out in 64 bits and checked
// against the file before anything is allocated, so a count from the file
// can neither overflow nor make us allocate more than the file could hold.
QimStatus load_tag(const TiffFile &tf, const uint8_t *entry, Tag *tag) {
    const uint16_t type = tf.u16(entry + 2);
    uint64_t count = tf.u32(entry + 4);
    if (count == 0) return QIM_OK;  // counts as absent
    if (tag->id == kTagColorMap && count % 3 != 0) count *= 3;  // colours counted, not values
    const size_t tsize = type_size(type);
    const uint64_t size = count * tsize;

    std::unique_ptr<uint8_t[]> raw;
    const uint8_t *src = entry + 8;
    if (size > 4) {
        const uint64_t offset = tf.u32(entry + 8);
        if (offset + size > uint64_t(tf.length())) return kCorruptHeader;
        raw = alloc_array(size_t(size));
        if (!raw) return QIM_OUT_OF_MEMORY;
        if (!io_seek_to(tf.fd(), long(offset)) || !io_read_exact(tf.fd(), raw.get(), size_t(size)))
            return QIM_READ_FAILED;
        src = raw.get();
    }
    tag->values = alloc_array<uint32_t>(size_t(count));
    if (!tag->values) return QIM_OUT_OF_MEMORY;
    for (size_t i = 0; i < size_t(count); ++i) tag->values[i] = tf.value(type, src + i * tsize);
    tag->count = uint32_t(count);
    return QIM_OK;
}

// Reads the entry count at `offset` (and the entries, when `entries` is
// given); the next IFD's offset goes to *next.
QimStatus read_ifd_block(const TiffFile &tf, uint32_t offset, uint8_t *entries, unsigned *count,
                         uint32_t *next) {
    uint8_t b[4];
    if (!io_seek_to(tf.fd(), long(offset)) || !io_read_exact(tf.fd(), b, 2)) return QIM_READ_FAILED;
    *count = tf.u16(b);
    if (entries) {
        if (*count > kMaxEntries) return kTooManyTags;
        if (!io_read_exact(tf.fd(), entries, size_t(*count) * 12)) return QIM_READ_FAILED;
    } else if (!io_seek_to(tf.fd(), long(offset + 2 + uint64_t(*count) * 12))) {
        return QIM_READ_FAILED;
    }
    if (!io_read_exact(tf.fd(), b, 4)) return QIM_READ_FAILED;
    *next = tf.u32(b);
    return QIM_OK;
}

}  // namespace

// Parses IFD number `index` (negative means the first).  A link may point
// anywhere in the file (a tool that rewrote an IFD appends it at the end);
// a chain that comes back to an IFD it passed, or holds more than
// kMaxDirectories IFDs, ends like a chain that ends.
QimStatus parse_ifd(int fd, int32_t index, Ifd *ifd) {
    TiffFile tf(fd);
    uint32_t offset;
    QimStatus rc = tf.open_header(&offset);
    if (rc) return rc;
    if (index >= kMaxDirectories) return kNoSuchImage;
    VisitedOffsets visited;
    if (index > 0) {
        if (!visited.reserve(size_t(index) + 1)) return QIM_OUT_OF_MEMORY;
        visited.insert(offset);
    }
    for (int32_t n = 0; n < index; ++n) {
        unsigned count;
        uint32_t next;
        if ((rc = read_ifd_block(tf, offset, nullptr, &count, &next))) return rc;
        if (next == 0 || !visited.insert(next)) return kNoSuchImage;
        offset = next;
    }
    uint8_t entries[kMaxEntries * 12];
    unsigned count;
    uint32_t next;
    if ((rc = read_ifd_block(tf, offset, entries, &count, &next))) return rc;
    for (unsigned i = 0; i < count; ++i) {
        const uint8_t *e = entries + 12 * i;
        Tag *tag = ifd->find(tf.u16(e));  // private tags and tags we do not use are passed over
        if (!tag || !(rc = load_tag(tf, e, tag))) continue;
        // The byte counts only let strips be decoded side by side; a file
        // whose counts cannot be loaded reads as one without them.
        if (tag != &ifd->strip_byte_counts) return rc;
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

QimStatus colour_map(const Tag &map, int depth, PaletteEntry *pal) {
    const size_t n = size_t(1) << depth;
    if (map.count == 0) return kColorMapMissing;
    if (map.count < 3 * n) return kColorMapMissing;  // fewer colours than the picture can use
    const uint32_t *v = map.values.get();
    bool any_high = false;
    for (size_t i = 0; i < 3 * n; ++i) any_high |= (v[i] >> 8 & 0xFF) != 0;
    // A map whose high bytes are all zero was written with 8-bit values.
    const int shift = any_high ? 8 : 0;
    for (size_t i = 0; i < n; ++i)
        pal[i] = {uint8_t(v[i] >> shift), uint8_t(v[n + i] >> shift), uint8_t(v[2 * n + i] >> shift)};
    return QIM_OK;
}

}  // namespace

QimStatus check_photometric(const Ifd &ifd, TiffPriv *p, int32_t *depth) {
    const uint32_t spp = p->samples, bps = p->bits;
    switch (p->photometric) {
    case kPhotoWhiteIsZero:
    case kPhotoBlackIsZero:
        if (spp != 1) return kGreySamples;
        if (bps != 1 && bps != 4 && bps != 8) return kGreyBits;
        *depth = int32_t(bps);
        grey_ramp(p->pal, *depth, p->photometric == kPhotoWhiteIsZero);
        return QIM_OK;
    case kPhotoRgb:
        if (spp < 3) return kRgbSamples;
        if (bps != 8) return kRgbBits;
        *depth = 24;
        return QIM_OK;
    case kPhotoPalette:
        if (spp != 1) return kPaletteSamples;
        if (bps != 1 && bps != 4 && bps != 8) return kPaletteBits;
        *depth = int32_t(bps);
        return colour_map(ifd.color_map, *depth, p->pal);
    case kPhotoMask:
        return kTransparencyMask;
    case kPhotoCmyk:
        if (spp != 4) return kCmykSamples;
        if (bps != 8) return kCmykBits;
        if (ifd.ink_set.first(1) != 1) return kInkSetBad;
        *depth = 24;
        return QIM_OK;
    case kPhotoYCbCr:
        return kYCbCr;
    default:
        return kPhotometricBad;
    }
}

QimStatus check_coding(const Ifd &ifd, const TiffPriv &p) {
    switch (p.compression) {
    case kComprNone: case kComprLzw: case kComprPackBits: break;
    case 2: return kCcittHuffman;
    case 3: return kCcittG3;
    case 4: return kCcittG4;
    default: return kCompressionBad;
    }
    if (p.orientation != 1 && p.orientation != 4) return kOrientationBad;
    if (ifd.fill_order.first(1) != 1) return kFillOrderBad;
    if (p.photometric == kPhotoRgb) {
        if (p.planar != 1 && p.planar != 2) return kPlanarRgb;
    } else if (p.planar != 1) {
        return kPlanarNotRgb;
    }
    // Only horizontal differencing (2) is known; other predictors would give
    // wrong pixels without a word.
    if (p.predictor != 1 &&
        (p.predictor != 2 || p.compression != kComprLzw || p.bits != 8 ||
         (p.samples != 1 && p.samples < 3)))
        return kPredictorBad;
    return QIM_OK;
}

QimStatus take_strip_offsets(const Tag &tag, const Layout &lo, uint32_t *out, size_t room) {
    if (tag.count < lo.strips) return kCorruptHeader;
    const size_t n = std::min<size_t>(size_t(lo.strips), room);
    std::copy(tag.values.get(), tag.values.get() + n, out);
    return QIM_OK;
}

}  // namespace qim::tiff
