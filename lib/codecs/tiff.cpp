// TIFF format: one image (one IFD, chosen by index) out of a little- or
// big-endian file -- bilevel, grey, palette, RGB (chunky or planar, with or
// without extra samples) and CMYK; uncompressed, PackBits or LZW, with the
// horizontal predictor; rows top-down or bottom-up.  The writer writes a
// little-endian file with one IFD and one strip, uncompressed or LZW.
//
// Layout of this file: constants and records; the byte-order reader and IFD
// parsing; read header and palette; strip decoders (PackBits, LZW); row
// conversion and read data; the LZW encoder; the writer.
#include "codecs.h"
#include "lzw_run.h"
#include "lzw_table.h"
#include "parallel.h"

#include <algorithm>
#include <vector>

namespace qim {

namespace {

// ---- constants and records --------------------------------------------------

enum : QimStatus {
    kBadVersion = 800,
    kTooManyTags = 801,
    kCorruptHeader = 803,
    kTagMissing = 804,
    kGreySamples = 805,
    kGreyBits = 806,
    kRgbSamples = 807,
    kRgbBits = 808,
    kPaletteSamples = 809,
    kPaletteBits = 810,
    kCmykSamples = 811,
    kCmykBits = 812,
    kCcittHuffman = 813,
    kCcittG3 = 814,
    kCcittG4 = 815,
    kCompressionBad = 816,
    kColorMapMissing = 817,
    kCorruptData = 818,
    kPredictorBad = 819,
    kTransparencyMask = 821,
    kYCbCr = 822,
    kPhotometricBad = 823,
    kFillOrderBad = 824,
    kPlanarNotRgb = 825,
    kPlanarRgb = 826,
    kInkSetBad = 827,
    kOrientationBad = 828,
    kNoSuchImage = 829,
};

const CodeText kTiffTexts[] = {
    {800, "version number not 42"},
    {801, "too many tags in file"},
    {802, "bad tag type"},
    {803, "corrupt header"},
    {804, "ImageWidth, ImageLength or StripOffsets tag missing"},
    {805, "SamplesPerPixel tag must be 1 for bitmap or greyscale file"},
    {806, "BitsPerSample tag must be 1,4 or 8 for bitmap or greyscale file"},
    {807, "SamplesPerPixel tag must be 3 or more for RGB file"},
    {808, "BitsPerSample tag must be 8 for RGB file"},
    {809, "SamplesPerPixel tag must be 1 for palettised file"},
    {810, "BitsPerSample tag must be 1,4 or 8 for paletteised file"},
    {811, "SamplesPerPixel tag must be 4 for CMYK file"},
    {812, "BitsPerSample tag must be 8 for CMYK file"},
    {813, "Compression tag is CCITT 1D Modified Huffman, not supported"},
    {814, "Compression tag is CCITT T.4 G3 Facsimile, not supported"},
    {815, "Compression tag is CCITT T.6 G4 Facsimile, not supported"},
    {816, "Compression tag not uncompressed, PackBits or LZW, not supported"},
    {817, "ColorMap tag missing"},
    {818, "encoded data is corrupt"},
    {819, "Predictor tag bad"},
    {821, "PhotometricInterpretation tag is transparency mask, not supported"},
    {822, "PhotometricInterpreation tag is Y-Cb-Cr colour space, not supported"},
    {823, "PhotometricInterpretation tag unsupported/bad"},
    {824, "FillOrder tag must be 1"},
    {825, "PlanarConfiguration tag must be 1 for non RGB files"},
    {826, "PlanarConfiguration tag must be 1 or 2 for RGB files"},
    {827, "InkSet tag indicates non-CMYK colour seperations"},
    {828, "Orientation tag must be 1 or 4"},
    {829, "less bitmaps in file than index requested"},
};

enum : uint16_t {
    kTagImageWidth = 256,
    kTagImageLength = 257,
    kTagBitsPerSample = 258,
    kTagCompression = 259,
    kTagPhotometric = 262,
    kTagFillOrder = 266,
    kTagDocumentName = 269,
    kTagImageDescription = 270,
    kTagMake = 271,
    kTagModel = 272,
    kTagStripOffsets = 273,
    kTagOrientation = 274,
    kTagSamplesPerPixel = 277,
    kTagRowsPerStrip = 278,
    kTagStripByteCounts = 279,
    kTagPageName = 285,
    kTagPlanarConfig = 284,
    kTagSoftware = 305,
    kTagArtist = 315,
    kTagHostComputer = 316,
    kTagPredictor = 317,
    kTagColorMap = 320,
    kTagInkSet = 332,
};

enum : uint16_t {
    kTypeByte = 1, kTypeAscii = 2, kTypeShort = 3, kTypeLong = 4, kTypeRational = 5,
    kTypeSByte = 6, kTypeUndefined = 7, kTypeSShort = 8, kTypeSLong = 9,
    kTypeSRational = 10, kTypeFloat = 11, kTypeDouble = 12,
};

enum : uint32_t { kComprNone = 1, kComprLzw = 5, kComprPackBits = 32773 };
enum : uint32_t { kPhotoWhiteIsZero = 0, kPhotoBlackIsZero = 1, kPhotoRgb = 2,
                  kPhotoPalette = 3, kPhotoMask = 4, kPhotoCmyk = 5, kPhotoYCbCr = 6 };

constexpr unsigned kMaxEntries = 200;     // entries an IFD may hold
constexpr int32_t kMaxDirectories = 65536;  // IFDs a chain may hold
constexpr unsigned kPrivStrips = 298;     // strip offsets kept between the calls
constexpr size_t kIfdHeaderBytes = 8;
// The scratch buffer for one strip of CMYK, extra-sample or planar data may
// be larger than this only when it is at most twice the picture's buffer.
constexpr size_t kMaxStripScratch = size_t(64) << 20;

// Kept in ImageHeader.priv between read_header and read_data, in a fixed
// layout: the palette, ten numbers, then the strip offsets.
struct TiffPriv {
    PaletteEntry pal[256];
    uint32_t rows_per_strip;
    uint32_t samples;
    uint32_t bits;
    uint32_t compression;
    uint32_t photometric;
    uint32_t orientation;
    uint32_t planar;
    uint32_t predictor;
    int32_t index;
    uint32_t threads;  // threads=N: the most that read data may use
    uint32_t strip_offsets[kPrivStrips];
};
static_assert(sizeof(TiffPriv) == 2000 && sizeof(TiffPriv) <= sizeof(ImageHeader::priv));

size_t type_size(uint16_t type) {
    switch (type) {
    case kTypeShort: case kTypeSShort: return 2;
    case kTypeLong: case kTypeSLong: case kTypeFloat: return 4;
    case kTypeRational: case kTypeSRational: case kTypeDouble: return 8;
    default: return 1;
    }
}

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

// The tags the reader uses, each with its values (count 0 means absent).
struct Tag {
    explicit Tag(uint16_t tag) : id(tag) {}
    uint16_t id;
    uint32_t count = 0;
    std::unique_ptr<uint32_t[]> values;
    uint32_t first(uint32_t fallback) const { return count ? values[0] : fallback; }
};

struct Ifd {
    Tag width{kTagImageWidth}, length{kTagImageLength}, bits{kTagBitsPerSample},
        compression{kTagCompression}, photometric{kTagPhotometric}, fill_order{kTagFillOrder},
        strip_offsets{kTagStripOffsets}, orientation{kTagOrientation},
        samples{kTagSamplesPerPixel}, rows_per_strip{kTagRowsPerStrip},
        planar{kTagPlanarConfig}, predictor{kTagPredictor}, color_map{kTagColorMap},
        ink_set{kTagInkSet}, strip_byte_counts{kTagStripByteCounts};
    Tag *find(uint16_t id) {
        Tag *all[] = {&width, &length, &bits, &compression, &photometric, &fill_order,
                      &strip_offsets, &orientation, &samples, &rows_per_strip, &planar,
                      &predictor, &color_map, &ink_set, &strip_byte_counts};
        for (Tag *t : all)
            if (t->id == id) return t;
        return nullptr;
    }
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

// ---- read header and palette ------------------------------------------------

// The shape of the file's pixel data, worked out from the kept tag values.
struct Layout {
    size_t width, height;
    size_t file_row;          // bytes of one row of one strip in the file
    size_t out_row;           // packed bytes of one row delivered (before padding)
    uint32_t samples;         // samples a pixel as stored (1 for each plane of a planar file)
    uint32_t planes;          // planes decoded: 3 for planar RGB, else 1
    uint32_t rows_per_strip;
    uint64_t strips_per_plane;
    uint64_t strips;          // strips used: strips_per_plane * planes
    uint64_t plane_stride;    // strips from one plane's first strip to the next one's
};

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

// The offsets of the strips the picture needs; fewer than that is corrupt.
QimStatus take_strip_offsets(const Tag &tag, const Layout &lo, uint32_t *out, size_t room) {
    if (tag.count < lo.strips) return kCorruptHeader;
    const size_t n = std::min<size_t>(size_t(lo.strips), room);
    std::copy(tag.values.get(), tag.values.get() + n, out);
    return QIM_OK;
}

// ---- strip decoders ---------------------------------------------------------
//
// Each decoder turns one strip into exactly the bytes its rows need, in one
// contiguous piece; a strip that would decode to more is clipped.

// PackBits through a ByteReader.  The end of the file reads as -1, which is
// taken as the control byte 255 and the fill byte 255: a strip that ends
// early yields runs of 0xFF bytes, as it always has.
void unpack_bits(ByteReader *in, uint8_t *out, size_t n) {
    size_t done = 0;
    while (done < n) {
        const int control = in->next();
        if (control < 0) {
            // What the end of the file would give, run after run: all 0xFF.
            std::memset(out + done, 0xFF, n - done);
            return;
        }
        const uint8_t e = uint8_t(control);
        if (e < 128) {
            progress_part(done, n);
            const size_t k = std::min(n - done, size_t(e) + 1);
            for (size_t i = 0; i < k; ++i) out[done + i] = uint8_t(in->next());
            done += k;
        } else if (e > 128) {
            const size_t k = std::min(n - done, 257 - size_t(e));
            std::memset(out + done, uint8_t(in->next()), k);
            done += k;
        }
    }
}

// LZW, the TIFF variant: MSB-first codes, 9 to 12 bits, the code size grows
// one code early.  A string is always the previous string plus one byte, and
// the previous string was just written out in front of the current one, so
// every entry is a place in the strip's output and a length: a long string
// is copied from where it appeared before (the entries of lzw_run.h).
using LzwEntry = lzw_run::Entry;

class LzwDecoder {
public:
    static constexpr unsigned kClear = 256, kEnd = 257, kFirstFree = 258, kTableSize = 4096;
    // One slot more than the codes: a full table writes its entries there.
    static constexpr unsigned kSlots = kTableSize + 1;

    LzwDecoder() = default;
    explicit LzwDecoder(LzwEntry *table) : table_(table) {
        for (unsigned c = 0; c < kClear; ++c) table_[c] = kOneByte | c;
        table_[kClear] = table_[kEnd] = 0;
    }

    // Decodes a strip into out[0..n); the rest of out is zero when the data
    // ends (with the end code) first.  `in` gives the strip's bytes in runs
    // (take_all); reading past them is the end of the data.  The state is a
    // few variables that stay in registers; the function is not inlined into
    // its callers, and its code reader is inlined into it, whatever the
    // optimiser would choose.
    template <typename Source>
    __attribute__((noinline)) QimStatus decode(Source *in, uint8_t *out, size_t n) {
        // The bits not yet taken are the top `count` bits of `buf`; below them
        // buf may already hold the bits that follow (a refill loads 8 bytes
        // but counts only the whole bytes that fit, and ORs the same bits in
        // again later), so a refill needs no loop.
        uint64_t buf = 0;
        unsigned count = 0;
        // The data starts as after a clear (a strip whose first code is not a
        // clear decodes as after one, as other readers take it).  `next` is
        // the code the next entry gets (kTableSize once the table is full);
        // at `limit` the code size grows, or the table is full.
        unsigned size = 9, next = kFirstFree, limit = kFirstLimit;
        // The previous code's string (none: length 0), written just now in
        // front of `pos`.
        LzwEntry prev = 0;
        size_t prev_len = 0;
        size_t pos = 0;
        LzwEntry *const table = table_;
        const uint8_t *ip = nullptr, *iend = nullptr;  // the input run being read
        unsigned code;
        // Reads the next code; false at the end of the data.
        auto next_code = [&]() __attribute__((always_inline)) {
            if (count < size) {
                if (iend - ip >= 8) {
                    uint64_t v;
                    std::memcpy(&v, ip, 8);
                    buf |= __builtin_bswap64(v) >> count;
                    ip += (63 - count) >> 3;
                    count |= 56;
                } else {
                    while (count < size) {
                        if (ip == iend) {
                            size_t got;
                            progress_part(pos, n);
                            ip = in->take_all(&got);
                            if (!ip) return false;
                            iend = ip + got;
                        }
                        buf |= uint64_t(*ip++) << (56 - count);
                        count += 8;
                    }
                }
            }
            code = unsigned(buf >> (64 - size));
            buf <<= size;
            count -= size;
            return true;
        };
        while (pos < n) {
            if (!next_code()) return QIM_READ_FAILED;
            LzwEntry e;
            if (code < next) {
                e = table[code];
            } else if (code == next && prev_len) {
                // KwKwK: the previous string and its own first byte
                e = grown(prev, prev_len, uint8_t(prev), pos);
            } else {
                return kCorruptData;  // a code that was never defined
            }
            const unsigned kind = unsigned(e >> 56);
            if (kind == 0) {
                if (code == kEnd) break;  // before the strip is full: the rest stays zero
                size = 9, next = kFirstFree, limit = kFirstLimit, prev_len = 0;
                continue;
            }
            if (prev_len) {
                // The new entry: the previous string and this one's first byte.
                table[next] = grown(prev, prev_len, uint8_t(e), pos);
                if (next != limit) {
                    ++next;
                } else if (next < kTableSize) {  // one code early
                    ++size;
                    limit = size < 12 ? (1u << size) - 2 : kTableSize;
                    ++next;
                }
            }
            const size_t room = n - pos;
            const size_t len = lzw_run::put(out, pos, room, e);
            prev = e, prev_len = len;
            pos += std::min(room, len);
        }
        if (pos < n) std::memset(out + pos, 0, n - pos);
        return QIM_OK;
    }

private:
    static constexpr LzwEntry kOneByte = lzw_run::kOneByte;
    static constexpr unsigned kFirstLimit = (1u << 9) - 2;
    static LzwEntry grown(LzwEntry e, size_t len, uint8_t b, size_t pos) { return lzw_run::grown(e, len, b, pos); }

    LzwEntry *table_ = nullptr;  // the literals set once, the rest per strip
};

// A strip's bytes already in memory, given to the decoder in one run.
class MemoryBytes {
public:
    MemoryBytes(const uint8_t *p, size_t n) : p_(p), n_(n) {}
    const uint8_t *take_all(size_t *n) {
        *n = n_;
        const uint8_t *p = n_ ? p_ : nullptr;
        n_ = 0;
        return p;
    }

private:
    const uint8_t *p_;
    size_t n_;
};

class StripReader {
public:
    StripReader(int fd, long file_length, uint32_t compression)
        : fd_(fd), length_(file_length), compression_(compression) {}

    QimStatus init() {
        if (compression_ == kComprLzw) {
            table_ = alloc_array<LzwEntry>(LzwDecoder::kSlots);
            if (!table_) return QIM_OUT_OF_MEMORY;
            lzw_ = LzwDecoder(table_.get());
        }
        return QIM_OK;
    }

    // Decodes the strip at `offset` into out[0..n).
    QimStatus decode(uint32_t offset, uint8_t *out, size_t n) {
        if (long(offset) >= length_ || !io_seek_to(fd_, long(offset))) return QIM_READ_FAILED;
        if (compression_ == kComprNone) return io_read_piece(fd_, out, n) ? QIM_OK : QIM_READ_FAILED;
        std::unique_ptr<ByteReader> in = byte_reader_open(fd_);
        if (!in) return QIM_OUT_OF_MEMORY;
        if (compression_ == kComprPackBits) {
            unpack_bits(in.get(), out, n);
            return QIM_OK;
        }
        return lzw_.decode(in.get(), out, n);
    }

private:
    int fd_;
    long length_;
    uint32_t compression_;
    std::unique_ptr<LzwEntry[]> table_;
    LzwDecoder lzw_;
};

// ---- row conversion and read data -------------------------------------------

void undo_predictor(uint8_t *row, size_t bytes, size_t distance) {
    for (size_t i = distance; i < bytes; ++i) row[i] = uint8_t(row[i] + row[i - distance]);
}

void rgb_to_bgr(uint8_t *row, size_t width) { swap_red_blue(row, row, width); }

// Swaps two rows; with `bgr`, also turns red, green, blue into blue, green, red.
void swap_rows(uint8_t *a, uint8_t *b, size_t bytes, bool bgr) {
    std::swap_ranges(a, a + bytes, b);
    if (bgr) {
        swap_red_blue(a, a, bytes / 3);
        swap_red_blue(b, b, bytes / 3);
    }
}

void take_rgb(const uint8_t *src, size_t samples, uint8_t *dst, size_t width) {
    for (size_t x = 0; x < width; ++x, src += samples, dst += 3) {
        dst[0] = src[2];
        dst[1] = src[1];
        dst[2] = src[0];
    }
}

uint8_t ink(int v) { return uint8_t(v < 0 ? 0 : v); }

void cmyk_to_bgr(const uint8_t *src, uint8_t *dst, size_t width) {
    for (size_t x = 0; x < width; ++x, src += 4, dst += 3) {
        const int k = src[3];
        dst[0] = ink(255 - src[2] - k);
        dst[1] = ink(255 - src[1] - k);
        dst[2] = ink(255 - src[0] - k);
    }
}

// Grey, palette and 3-sample RGB rows are as long in the file as in the
// buffer.  A picture of one-row strips decodes each row straight into its
// place.  Otherwise every strip is decoded, packed and in the file's order,
// into the buffer's last packed row x height bytes; then the rows are put in
// the library's order and moved to their stride-spaced places.
class PackedStrips {
public:
    PackedStrips(const ImageHeader *ih, const TiffPriv &p, const Layout &lo, uint8_t *data)
        : p_(p), lo_(lo), data_(data), stride_(image_stride(ih->width, ih->depth)), packed_(lo.out_row),
          bgr_(ih->depth == 24), rows_(data + (stride_ - packed_) * lo.height) {}

    bool one_row() const { return lo_.rows_per_strip == 1; }

    // Where strip s is decoded to, and its length there.
    uint8_t *place(uint64_t s, size_t *n) const {
        if (one_row()) {
            *n = packed_;
            return data_ + stride_ * (p_.orientation == 4 ? s : lo_.height - 1 - s);
        }
        const size_t first = size_t(s) * lo_.rows_per_strip;
        *n = std::min<size_t>(lo_.rows_per_strip, lo_.height - first) * packed_;
        return rows_ + first * packed_;
    }

    // What strip s needs once decoded; a one-row strip is then finished.
    void after_decoding(uint64_t s) const {
        size_t n;
        uint8_t *at = place(s, &n);
        if (p_.predictor == 2)
            for (size_t r = 0; r < n; r += packed_) undo_predictor(at + r, packed_, lo_.samples);
        if (one_row()) {
            if (bgr_) rgb_to_bgr(at, lo_.width);
            std::memset(at + packed_, 0, stride_ - packed_);
        }
    }

    // After every strip of a picture of many-row strips: the rows to their places.
    void put_rows_in_place() const {
        if (one_row()) return;
        const size_t height = lo_.height;
        bool converted = false;
        if (p_.orientation == 1) {
            // Orientation 1 stores the top row first: it goes to the buffer's last row.
            for (size_t i = 0, j = height - 1; i < j; ++i, --j)
                swap_rows(rows_ + i * packed_, rows_ + j * packed_, packed_, bgr_);
            if (bgr_ && height % 2) rgb_to_bgr(rows_ + height / 2 * packed_, lo_.width);
            converted = true;
        }
        // Each row moves down (or stays), never over a row still to be moved.
        for (size_t y = 0; y < height; ++y) {
            uint8_t *dst = data_ + y * stride_;
            if (dst != rows_ + y * packed_) std::memmove(dst, rows_ + y * packed_, packed_);
            if (bgr_ && !converted) rgb_to_bgr(dst, lo_.width);
            std::memset(dst + packed_, 0, stride_ - packed_);
        }
    }

private:
    const TiffPriv &p_;
    const Layout &lo_;
    uint8_t *data_;
    size_t stride_, packed_;
    bool bgr_;
    uint8_t *rows_;
};

QimStatus decode_packed(StripReader *strips, const PackedStrips &plan, uint64_t count, const uint32_t *offsets) {
    for (uint64_t s = 0; s < count; ++s) {
        size_t n;
        uint8_t *at = plan.place(s, &n);
        progress_piece(s, count);
        if (QimStatus rc = strips->decode(offsets[s], at, n)) return rc;
        plan.after_decoding(s);
    }
    plan.put_rows_in_place();
    return QIM_OK;
}

// ---- LZW strips side by side --------------------------------------------------
//
// The strips' compressed bytes are read on the calling thread (the file
// routines are not shared between threads), a round of them at a time, and
// the strips of a round are then decoded on several threads, each strip into
// its own place.  A strip decoded from memory reads only the bytes its
// StripByteCounts entry gives; one that needs more (a count that is short,
// missing or past the file), or whose bytes could not be read, is decoded
// from the file as on one thread, so that the pixels and the status are
// those of decoding every strip in turn.

constexpr size_t kSideBySideFrom = size_t(1) << 20;  // smaller pictures decode on one thread
constexpr size_t kRoundBytes = size_t(2) << 20;      // compressed bytes read for one round
constexpr size_t kRoundStrips = 1024;                // strips in one round, at most
constexpr QimStatus kFromFile = -1;                  // a strip to decode from the file

struct Round {
    uint64_t first = 0;              // the round's first strip
    size_t count = 0;                // its strips
    size_t at[kRoundStrips];         // where each strip's bytes are in `bytes`
    size_t length[kRoundStrips];     // and how many
    QimStatus status[kRoundStrips];  // kFromFile, or the result of decoding from memory
};

// Reads the compressed bytes of the strips from `first` on into `bytes`,
// as many as fit in a round, joining the reads of strips that follow each
// other in the file.
void read_round(int fd, long file_length, const uint32_t *offsets, const uint32_t *counts, uint64_t strips,
                uint64_t first, uint8_t *bytes, Round *round) {
    round->first = first;
    round->count = 0;
    size_t used = 0;
    // The read not yet made: file bytes [run_start, run_end) to bytes + run_at,
    // for the round's strips from run_first on.
    uint64_t run_start = 0, run_end = 0;
    size_t run_at = 0, run_first = 0;
    auto flush = [&] {
        if (run_end > run_start &&
            !(io_seek_to(fd, long(run_start)) && io_read_exact(fd, bytes + run_at, size_t(run_end - run_start))))
            for (size_t k = run_first; k < round->count; ++k) round->status[k] = kFromFile;
        run_start = run_end = 0;
    };
    for (uint64_t s = first; s < strips && round->count < kRoundStrips; ++s) {
        const uint64_t start = offsets[s];
        const uint64_t end = start >= uint64_t(file_length) ? start : std::min(start + counts[s], uint64_t(file_length));
        const size_t length = size_t(end - start);
        if (length > kRoundBytes - used && round->count > 0) break;  // the next round begins with it
        const bool in_memory = length > 0 && length <= kRoundBytes;
        if (in_memory && (start != run_end || run_end == run_start)) {
            flush();
            run_start = run_end = start;
            run_at = used;
            run_first = round->count;
        }
        const size_t k = round->count++;
        round->status[k] = in_memory ? QIM_OK : kFromFile;
        round->at[k] = used;
        round->length[k] = in_memory ? length : 0;
        if (!in_memory) continue;
        run_end = end;
        used += length;
    }
    flush();
}

QimStatus decode_side_by_side(int fd, StripReader *strips, const PackedStrips &plan, uint64_t count,
                              const uint32_t *offsets, const uint32_t *counts, unsigned threads) {
    std::unique_ptr<Round> round(new (std::nothrow) Round);
    std::unique_ptr<uint8_t[]> bytes = alloc_array(kRoundBytes);
    if (!round || !bytes) return decode_packed(strips, plan, count, offsets);
    WorkerTeam team(threads);
    std::unique_ptr<LzwEntry[]> tables = alloc_array<LzwEntry>(size_t(team.size()) * LzwDecoder::kSlots);
    if (!tables) return decode_packed(strips, plan, count, offsets);
    LzwDecoder decoders[kMaxThreads];
    for (unsigned w = 0; w < team.size(); ++w) decoders[w] = LzwDecoder(tables.get() + w * LzwDecoder::kSlots);

    const long file_length = io_file_length(fd);
    auto decode_one = [&](unsigned worker, size_t k) {
        if (round->status[k] == kFromFile) return;
        const uint64_t s = round->first + k;
        size_t n;
        uint8_t *at = plan.place(s, &n);
        MemoryBytes in(bytes.get() + round->at[k], round->length[k]);
        round->status[k] = decoders[worker].decode(&in, at, n);
        if (round->status[k] == QIM_OK) plan.after_decoding(s);
    };
    for (uint64_t first = 0; first < count; first += round->count) {
        progress_piece(first, count);
        read_round(fd, file_length, offsets, counts, count, first, bytes.get(), round.get());
        team.run(round->count, decode_one);
        for (size_t k = 0; k < round->count; ++k) {
            QimStatus rc = round->status[k];
            if (rc == kFromFile || rc == QIM_READ_FAILED) {
                // Ran out of its bytes in memory: from the file, as on one thread.
                const uint64_t s = first + k;
                size_t n;
                uint8_t *at = plan.place(s, &n);
                if ((rc = strips->decode(offsets[s], at, n)) == QIM_OK) plan.after_decoding(s);
            }
            if (rc) return rc;
        }
    }
    plan.put_rows_in_place();
    return QIM_OK;
}

// CMYK, RGB with extra samples and planar RGB: each strip is decoded into a
// scratch buffer and its rows converted into their places.
QimStatus decode_converted(StripReader *strips, const ImageHeader *ih, const TiffPriv &p, const Layout &lo,
                           const uint32_t *offsets, uint8_t *data) {
    const size_t stride = image_stride(ih->width, ih->depth);
    // A strip of many samples a pixel could otherwise ask for far more
    // memory than the picture it gives.
    size_t scratch_bytes;
    if (!mul_size(lo.file_row, lo.rows_per_strip, &scratch_bytes) ||
        (scratch_bytes > kMaxStripScratch && scratch_bytes / 2 > stride * lo.height))
        return QIM_BAD_SIZE;
    std::unique_ptr<uint8_t[]> scratch = alloc_array(scratch_bytes);
    if (!scratch) return QIM_OUT_OF_MEMORY;
    for (size_t y = 0; y < lo.height; ++y) std::memset(data + y * stride + lo.out_row, 0, stride - lo.out_row);
    for (uint32_t plane = 0; plane < lo.planes; ++plane) {
        for (uint64_t s = 0; s < lo.strips_per_plane; ++s) {
            progress_piece(plane * lo.strips_per_plane + s, lo.planes * lo.strips_per_plane);
            const size_t first = size_t(s) * lo.rows_per_strip;
            const size_t count = std::min<size_t>(lo.rows_per_strip, lo.height - first);
            QimStatus rc = strips->decode(offsets[plane * lo.plane_stride + s], scratch.get(), count * lo.file_row);
            if (rc) return rc;
            for (size_t r = 0; r < count; ++r) {
                uint8_t *row = scratch.get() + r * lo.file_row;
                const size_t y = first + r;
                uint8_t *out = data + stride * (p.orientation == 4 ? y : lo.height - 1 - y);
                if (p.predictor == 2) undo_predictor(row, lo.file_row, lo.samples);
                if (p.planar == 2) {
                    uint8_t *dst = out + (2 - plane);  // red goes last in blue, green, red
                    for (size_t x = 0; x < lo.width; ++x) dst[3 * x] = row[x];
                } else if (p.photometric == kPhotoCmyk) {
                    cmyk_to_bgr(row, out, lo.width);
                } else {
                    take_rgb(row, lo.samples, out, lo.width);
                }
            }
        }
    }
    return QIM_OK;
}

bool is_packed(const ImageHeader *ih, const TiffPriv &p, const Layout &lo) {
    return ih->depth != 24 || (p.planar != 2 && lo.samples == 3 && p.photometric == kPhotoRgb);
}

// The threads that decode the strips: several for LZW pictures of several
// strips that are large enough to pay for them.
unsigned decoding_threads(const ImageHeader *ih, const TiffPriv &p, const Layout &lo) {
    if (p.compression != kComprLzw || lo.strips < 2 || !is_packed(ih, p, lo)) return 1;
    return threads_for(p.threads, uint64_t(lo.out_row) * lo.height, kSideBySideFrom);
}

QimStatus decode_rows(int fd, const ImageHeader *ih, const TiffPriv &p, const Layout &lo,
                      const uint32_t *offsets, const uint32_t *counts, uint8_t *data) {
    StripReader strips(fd, io_file_length(fd), p.compression);
    QimStatus rc = strips.init();
    if (rc) return rc;
    if (!is_packed(ih, p, lo)) return decode_converted(&strips, ih, p, lo, offsets, data);
    const PackedStrips plan(ih, p, lo, data);
    // Decoding side by side needs StripByteCounts to say where each strip's
    // bytes end.
    if (const unsigned threads = decoding_threads(ih, p, lo); counts && threads > 1)
        return decode_side_by_side(fd, &strips, plan, lo.strips, offsets, counts, threads);
    return decode_packed(&strips, plan, lo.strips, offsets);
}

}  // namespace

// ---- the handlers -----------------------------------------------------------

QimStatus tiff_query_info(FormatInfo *info) {
    return fill_format_info(info, "TIFF", "Tagged Image File Format support (almost TIFF 6.0 Baseline)", "TIF TIFF", 0xFF);
}

QimStatus tiff_read_header(const char *, int fd, ImageHeader *ih, const char *opt) {
    TiffPriv p{};
    int index = 0;
    option_int(opt, "index=", &index);
    p.index = index;
    p.threads = threads_from_options(opt);
    Ifd ifd;
    QimStatus rc = parse_ifd(fd, p.index, &ifd);
    if (rc) return rc;
    if (!ifd.width.count || !ifd.length.count || !ifd.strip_offsets.count) return kTagMissing;

    p.rows_per_strip = ifd.rows_per_strip.first(ifd.length.first(0));
    p.samples = ifd.samples.first(1);
    p.bits = ifd.bits.first(1);
    p.compression = ifd.compression.first(kComprNone);
    p.photometric = ifd.photometric.first(kPhotoBlackIsZero);
    p.orientation = ifd.orientation.first(1);
    p.planar = ifd.planar.first(1);
    p.predictor = ifd.predictor.first(1);

    int32_t depth = 0;
    if ((rc = check_photometric(ifd, &p, &depth))) return rc;
    ih->width = int32_t(std::min<uint32_t>(ifd.width.first(0), INT32_MAX));
    ih->height = int32_t(std::min<uint32_t>(ifd.length.first(0), INT32_MAX));
    ih->depth = depth;
    if (ifd.width.first(0) > INT32_MAX || ifd.length.first(0) > INT32_MAX) return QIM_BAD_SIZE;
    if ((rc = check_coding(ifd, p))) return rc;
    Layout lo;
    if ((rc = make_layout(ih, p, &lo))) return rc;
    if ((rc = take_strip_offsets(ifd.strip_offsets, lo, p.strip_offsets, kPrivStrips))) return rc;
    priv_store(ih, p);
    return QIM_OK;
}

QimStatus tiff_read_palette(int, ImageHeader *ih, PaletteEntry *pal) {
    if (ih->depth == 24) return QIM_OK;
    if (ih->depth != 1 && ih->depth != 4 && ih->depth != 8) return QIM_BAD_SIZE;
    const TiffPriv p = priv_load<TiffPriv>(ih);
    std::copy(p.pal, p.pal + (size_t(1) << ih->depth), pal);
    return QIM_OK;
}

QimStatus tiff_read_data(int fd, ImageHeader *ih, uint8_t *data) {
    const TiffPriv p = priv_load<TiffPriv>(ih);
    Layout lo;
    QimStatus rc = make_layout(ih, p, &lo);
    if (rc) return rc;
    const bool side_by_side = decoding_threads(ih, p, lo) > 1;
    if (lo.strips <= kPrivStrips && !side_by_side) return decode_rows(fd, ih, p, lo, p.strip_offsets, nullptr, data);

    // Too many strips to keep between the calls, or their byte counts
    // wanted: parse the IFD again.
    Ifd ifd;
    rc = parse_ifd(fd, p.index, &ifd);
    if (rc || ifd.strip_offsets.count < lo.strips) {
        if (lo.strips <= kPrivStrips) return decode_rows(fd, ih, p, lo, p.strip_offsets, nullptr, data);
        return rc ? rc : kCorruptHeader;
    }
    const uint32_t *counts = ifd.strip_byte_counts.count >= lo.strips ? ifd.strip_byte_counts.values.get() : nullptr;
    return decode_rows(fd, ih, p, lo, ifd.strip_offsets.values.get(), counts, data);
}

// ---- the LZW encoder --------------------------------------------------------
//
// The strip of a large picture is encoded in segments of whole rows, each
// begun with an empty string table (the segment before ends with a clear
// code, as when the table fills), so the segments are encoded side by side
// on several threads and joined bit for bit on the calling thread, which
// alone writes.  Where the segments begin depends only on the picture, so
// the file is the same for every number of threads; a picture of one
// segment is encoded as one run.

namespace {

// Codes packed MSB-first into memory: whole bytes, then the 0..7 bits that
// do not yet make one.  The buffer holds the most a segment can need.
// Buffers of segments encoded side by side sit on cache lines of their own.
class alignas(64) CodeBuffer {
public:
    // Left unfilled: only the pages the codes reach are ever touched.
    bool reserve(size_t bytes) {
        bytes_.reset(new (std::nothrow) uint8_t[bytes]);
        return bool(bytes_);
    }
    void clear() { used_ = 0, bits_ = 0, acc_ = 0; }
    void put(unsigned code, unsigned size) {
        acc_ = acc_ << size | code;
        bits_ += size;
        while (bits_ >= 8) {
            bits_ -= 8;
            bytes_[used_++] = uint8_t(acc_ >> bits_);
        }
    }
    const uint8_t *bytes() const { return bytes_.get(); }
    size_t used() const { return used_; }
    unsigned tail_bits() const { return bits_; }
    unsigned tail() const { return unsigned(acc_) & ((1u << bits_) - 1); }
    // At most one code of 12 bits for every byte fed, and the few codes
    // that end a segment.
    static size_t most_for(size_t fed) { return fed + fed / 2 + 16; }

private:
    std::unique_ptr<uint8_t[]> bytes_;
    size_t used_ = 0;
    unsigned bits_ = 0;
    uint64_t acc_ = 0;
};

// Codes packed MSB-first and written to the file in large pieces: codes
// one by one, or the codes of segments encoded apart, joined bit for bit (a
// segment that begins inside a byte is shifted into place eight bytes at a
// time).
class CodeFile {
public:
    explicit CodeFile(int fd) : fd_(fd) {}
    void put(unsigned value, unsigned size) {
        acc_ = acc_ << size | value;
        bits_ += size;
        while (bits_ >= 8) {
            bits_ -= 8;
            buf_[used_++] = uint8_t(acc_ >> bits_);
            if (used_ + 8 > sizeof buf_) write_out();
        }
        acc_ &= (uint64_t(1) << bits_) - 1;
    }
    bool append(const CodeBuffer &seg) {
        const uint8_t *b = seg.bytes();
        const size_t n = seg.used();
        if (bits_ == 0) {
            if (!write_out() || (n && !io_write_exact(fd_, b, n))) return false;
        } else {
            size_t i = 0;
            for (; i + 8 <= n; i += 8) {
                uint64_t w = 0;
                for (int k = 0; k < 8; ++k) w = w << 8 | b[i + k];
                const uint64_t out = acc_ << (64 - bits_) | w >> bits_;
                for (int k = 0; k < 8; ++k) buf_[used_ + size_t(k)] = uint8_t(out >> (56 - 8 * k));
                used_ += 8;
                acc_ = w & ((uint64_t(1) << bits_) - 1);
                if (used_ + 8 > sizeof buf_ && !write_out()) return false;
            }
            for (; i < n; ++i) put(b[i], 8);
        }
        if (seg.tail_bits()) put(seg.tail(), seg.tail_bits());
        return true;
    }
    // The last bits, filled up with zero bits to a byte.
    bool finish() {
        if (bits_) buf_[used_++] = uint8_t(acc_ << (8 - bits_));
        bits_ = 0;
        return write_out();
    }

private:
    bool write_out() {
        if (ok_ && used_ && !io_write_exact(fd_, buf_, used_)) ok_ = false;
        used_ = 0;
        return ok_;
    }
    int fd_;
    bool ok_ = true;
    uint64_t acc_ = 0;  // the low bits_ bits are pending
    unsigned bits_ = 0;
    size_t used_ = 0;
    uint8_t buf_[65536];
};

// The encoder writes to a CodeBuffer (a segment) or a CodeFile, and looks
// strings up in either table of lzw_table.h.
template <typename Out, typename Table>
class LzwEncoder {
public:
    static constexpr unsigned kClear = 256, kEnd = 257, kLastCode = 4094;

    bool init() { return table_.init(8); }

    // A segment begins with an empty table: the stream's first with a clear
    // code, the others after the clear code that ended the one before.
    void begin(Out *w, bool first) {
        out_ = w;
        restart();
        if (first) out_->put(kClear, 9);
    }

    void feed(const uint8_t *bytes, size_t n) {
        size_t i = 0;
        if (cur_ < 0 && n) cur_ = bytes[i++];
        unsigned cur = unsigned(cur_);
        for (; i < n; ++i) {
            const uint8_t b = bytes[i];
            uint32_t slot = 0;
            if (const unsigned found = table_.find(cur, b, &slot)) {
                cur = found;
                continue;
            }
            out_->put(cur, size_);
            ++next_;
            table_.add(slot, cur, b, next_);
            cur = b;
            if (next_ == limit_ - 1 && size_ < 12) {
                ++size_;
                limit_ *= 2;
            } else if (next_ >= kLastCode && size_ == 12) {
                // The table is full: say the open byte and start afresh.
                out_->put(cur, size_);
                out_->put(kClear, size_);
                restart();
                if (++i >= n) {
                    cur_ = -1;
                    return;
                }
                cur = bytes[i];
            }
        }
        cur_ = int(cur);
    }

    // Says the open string, then the end code (the stream's last segment)
    // or a clear code (the next segment starts afresh).
    void end(bool last) {
        if (cur_ >= 0) {
            out_->put(unsigned(cur_), size_);
            // The code just written may be the one after which the reader grows.
            if (next_ + 1 == limit_ - 1 && size_ < 12) ++size_;
        } else if (!last) {
            return;  // the table was just cleared
        }
        out_->put(last ? kEnd : kClear, size_);
    }

private:
    void restart() {
        if (next_ > kEnd) table_.clear();
        next_ = kEnd;
        size_ = 9;
        limit_ = 512;
        cur_ = -1;
    }

    Out *out_ = nullptr;
    Table table_;
    unsigned next_ = kEnd, size_ = 9, limit_ = 512;
    int cur_ = -1;
};

// ---- the writer -------------------------------------------------------------

struct OutTag {
    uint16_t tag;
    uint16_t type;
    uint32_t count;
    uint8_t value[2 * 3 * 256];  // little-endian values (the largest is a ColorMap)
    uint32_t offset;             // where values of more than 4 bytes go
    size_t bytes() const { return size_t(count) * type_size(type); }
};

class TagList {
public:
    size_t size() const { return n_; }
    OutTag &operator[](size_t i) { return tags_[i]; }
    // Inserted before every tag with an equal or greater number.
    OutTag *add(uint16_t tag, uint16_t type, uint32_t count) {
        if (n_ == kMax) return nullptr;
        size_t at = 0;
        while (at < n_ && tags_[at].tag < tag) ++at;
        for (size_t i = n_; i > at; --i) tags_[i] = tags_[i - 1];
        ++n_;
        tags_[at] = OutTag{tag, type, count, {}, 0};
        return &tags_[at];
    }
    bool add_short(uint16_t tag, const uint16_t *v, uint32_t count) {
        OutTag *t = add(tag, kTypeShort, count);
        if (!t) return false;
        for (uint32_t i = 0; i < count; ++i) put_le16(t->value + 2 * i, v[i]);
        return true;
    }
    bool add_long(uint16_t tag, uint32_t v) {
        OutTag *t = add(tag, kTypeLong, 1);
        if (!t) return false;
        put_le32(t->value, v);
        return true;
    }
    bool add_text(uint16_t tag, const char *text, size_t len) {
        if (len + 1 > sizeof(OutTag::value)) len = sizeof(OutTag::value) - 1;
        OutTag *t = add(tag, kTypeAscii, uint32_t(len + 1));
        if (!t) return false;
        std::memcpy(t->value, text, len);
        t->value[len] = 0;
        return true;
    }
    OutTag *find(uint16_t tag) {
        for (size_t i = 0; i < n_; ++i)
            if (tags_[i].tag == tag) return &tags_[i];
        return nullptr;
    }

private:
    static constexpr size_t kMax = 24;
    OutTag tags_[kMax];
    size_t n_ = 0;
};

struct TextOption {
    const char *key;
    uint16_t tag;
};
const TextOption kTextOptions[] = {
    {"artist=", kTagArtist}, {"software=", kTagSoftware}, {"make=", kTagMake},
    {"model=", kTagModel}, {"hostcomputer=", kTagHostComputer},
    {"documentname=", kTagDocumentName}, {"pagename=", kTagPageName},
    {"imagedescription=", kTagImageDescription},
};

bool add_text_options(const char *opt, TagList *tags) {
    for (const TextOption &t : kTextOptions) {
        const char *at = find_option_key(opt, t.key);
        if (!at) continue;
        at += std::strlen(t.key);
        const size_t len = std::strcspn(at, " \t");  // commas belong to the text
        if (len && !tags->add_text(t.tag, at, len)) return false;
    }
    return true;
}

bool build_tags(const ImageHeader *ih, const PaletteEntry *pal, const char *opt, bool lzw,
                TagList *tags) {
    const uint16_t one = 1, compression = lzw ? kComprLzw : kComprNone;
    bool ok = tags->add_long(kTagImageWidth, uint32_t(ih->width)) &&
              tags->add_long(kTagImageLength, uint32_t(ih->height)) &&
              tags->add_long(kTagStripOffsets, 0) && tags->add_long(kTagStripByteCounts, 0) &&
              tags->add_short(kTagCompression, &compression, 1);
    if (ih->depth == 24) {
        const uint16_t bits[3] = {8, 8, 8}, three = 3, rgb = kPhotoRgb;
        ok = ok && tags->add_short(kTagSamplesPerPixel, &three, 1) &&
             tags->add_short(kTagBitsPerSample, bits, 3) &&
             tags->add_short(kTagPhotometric, &rgb, 1);
    } else if (ih->depth == 1 && !has_option(opt, "pal1bpp")) {
        const unsigned s0 = pal[0].r + pal[0].g + pal[0].b, s1 = pal[1].r + pal[1].g + pal[1].b;
        const uint16_t photo = s0 < s1 ? kPhotoBlackIsZero : kPhotoWhiteIsZero;
        ok = ok && tags->add_short(kTagSamplesPerPixel, &one, 1) &&
             tags->add_short(kTagBitsPerSample, &one, 1) &&
             tags->add_short(kTagPhotometric, &photo, 1);
    } else {
        const uint16_t bits = uint16_t(ih->depth), photo = kPhotoPalette;
        const size_t n = size_t(1) << ih->depth;
        uint16_t map[3 * 256];
        for (size_t i = 0; i < n; ++i) {
            map[i] = uint16_t(pal[i].r * 257);
            map[n + i] = uint16_t(pal[i].g * 257);
            map[2 * n + i] = uint16_t(pal[i].b * 257);
        }
        ok = ok && tags->add_short(kTagSamplesPerPixel, &one, 1) &&
             tags->add_short(kTagBitsPerSample, &bits, 1) &&
             tags->add_short(kTagPhotometric, &photo, 1) &&
             tags->add_short(kTagColorMap, map, uint32_t(3 * n));
    }
    return ok && add_text_options(opt, tags);
}

// Lays the values of more than 4 bytes out after the IFD, each on an even
// offset; returns the offset just past the last of them.
size_t place_values(TagList *tags) {
    size_t at = kIfdHeaderBytes + 2 + 12 * tags->size() + 4;
    for (size_t i = 0; i < tags->size(); ++i) {
        OutTag &t = (*tags)[i];
        if (t.bytes() <= 4) continue;
        t.offset = uint32_t(at);
        at += t.bytes() + (t.bytes() & 1);
    }
    return at;
}

// The IFD block (count, entries, next offset) and, with `values`, the
// values that follow it.
size_t encode_ifd(TagList *tags, uint8_t *buf, bool values) {
    uint8_t *p = buf;
    put_le16(p, uint32_t(tags->size()));
    p += 2;
    for (size_t i = 0; i < tags->size(); ++i, p += 12) {
        OutTag &t = (*tags)[i];
        put_le16(p, t.tag);
        put_le16(p + 2, t.type);
        put_le32(p + 4, t.count);
        std::memset(p + 8, 0, 4);
        if (t.bytes() <= 4) std::memcpy(p + 8, t.value, t.bytes());
        else put_le32(p + 8, t.offset);
    }
    put_le32(p, 0);
    p += 4;
    if (values) {
        for (size_t i = 0; i < tags->size(); ++i) {
            OutTag &t = (*tags)[i];
            if (t.bytes() <= 4) continue;
            std::memcpy(p, t.value, t.bytes());
            p += t.bytes();
            if (t.bytes() & 1) *p++ = 0;
        }
    }
    return size_t(p - buf);
}

// Writes the rows top row first, packed, red-green-blue at 24 bits.
QimStatus write_plain_strip(int fd, const ImageHeader *ih, const uint8_t *data) {
    const size_t stride = image_stride(ih->width, ih->depth);
    const size_t packed = (size_t(ih->width) * size_t(ih->depth) + 7) / 8;
    std::unique_ptr<uint8_t[]> row;
    if (ih->depth == 24 && !(row = alloc_array(packed))) return QIM_OUT_OF_MEMORY;
    for (size_t y = size_t(ih->height); y-- > 0;) {
        progress_rows(int64_t(size_t(ih->height) - 1 - y));
        const uint8_t *src = data + stride * y;
        if (row) {
            swap_red_blue(src, row.get(), size_t(ih->width));
            src = row.get();
        }
        if (!io_write_exact(fd, src, packed)) return QIM_WRITE_FAILED;
    }
    return QIM_OK;
}

// Rows of packed bytes in one segment of an LZW strip: a picture of up to
// this many bytes is one segment, and a segment is the unit of work of one
// thread.
constexpr size_t kSegmentBytes = size_t(1) << 19;

// One encoder (with the small table) and its scratch row per thread, on
// cache lines of its own.
struct alignas(64) SegmentWorker {
    LzwEncoder<CodeBuffer, lzw::HashTable> lzw;
    std::unique_ptr<uint8_t[]> row;
};

// The rows of a segment, top row first, packed, red-green-blue at 24 bits.
template <typename Encoder>
void encode_segment(Encoder &lzw, const ImageHeader *ih, const uint8_t *data, size_t top, size_t bottom,
                    uint8_t *row, bool report) {
    const size_t stride = image_stride(ih->width, ih->depth);
    const size_t packed = (size_t(ih->width) * size_t(ih->depth) + 7) / 8;
    const size_t height = size_t(ih->height);
    for (size_t y = top; y < bottom; ++y) {
        const uint8_t *src = data + stride * (height - 1 - y);
        if (row) {
            swap_red_blue(src, row, size_t(ih->width));
            src = row;
        }
        lzw.feed(src, packed);
        if (report) progress_rows(int64_t(y + 1));
    }
}

// Segments encoded side by side, each into memory, and joined in order on
// the calling thread.
QimStatus encode_side_by_side(CodeFile &out, const ImageHeader *ih, const uint8_t *data, size_t seg_rows,
                              size_t segments, WorkerTeam &team) {
    const size_t packed = (size_t(ih->width) * size_t(ih->depth) + 7) / 8;
    const size_t height = size_t(ih->height);
    // A round is a segment for every thread: their codes are held until the
    // calling thread writes them in order.
    const size_t round = std::min<size_t>(segments, team.size());
    std::unique_ptr<SegmentWorker[]> workers(new (std::nothrow) SegmentWorker[team.size()]);
    std::unique_ptr<CodeBuffer[]> codes(new (std::nothrow) CodeBuffer[round]);
    if (!workers || !codes) return QIM_OUT_OF_MEMORY;
    for (unsigned w = 0; w < team.size(); ++w)
        if (!workers[w].lzw.init() || (ih->depth == 24 && !(workers[w].row = alloc_array(packed))))
            return QIM_OUT_OF_MEMORY;
    for (size_t k = 0; k < round; ++k)
        if (!codes[k].reserve(CodeBuffer::most_for(seg_rows * packed))) return QIM_OUT_OF_MEMORY;

    for (size_t first = 0; first < segments; first += round) {
        const size_t count = std::min(round, segments - first);
        auto encode = [&](unsigned w, size_t k) {
            const size_t seg = first + k;
            SegmentWorker &me = workers[w];
            codes[k].clear();
            me.lzw.begin(&codes[k], seg == 0);
            const size_t top = seg * seg_rows;
            encode_segment(me.lzw, ih, data, top, std::min(height, top + seg_rows), me.row.get(), false);
            me.lzw.end(seg + 1 == segments);
        };
        team.run(count, encode);
        for (size_t k = 0; k < count; ++k) {
            if (!out.append(codes[k])) return QIM_WRITE_FAILED;
            progress_rows(int64_t(std::min(height, (first + k + 1) * seg_rows)));
        }
    }
    return QIM_OK;
}

QimStatus write_lzw_strip(int fd, const ImageHeader *ih, const uint8_t *data, unsigned asked) {
    const size_t packed = (size_t(ih->width) * size_t(ih->depth) + 7) / 8;
    const size_t height = size_t(ih->height);
    const size_t seg_rows = std::min(height, std::max<size_t>(1, kSegmentBytes / packed));
    const size_t segments = (height + seg_rows - 1) / seg_rows;
    const unsigned threads = segments > 1 ? idle_threads_for(asked, segments, 2) : 1;

    std::unique_ptr<CodeFile> out(new (std::nothrow) CodeFile(fd));
    if (!out) return QIM_OUT_OF_MEMORY;
    if (threads > 1) {
        WorkerTeam team(threads);
        if (QimStatus rc = encode_side_by_side(*out, ih, data, seg_rows, segments, team)) return rc;
        return out->finish() ? QIM_OK : QIM_WRITE_FAILED;
    }

    // One thread: the segments one after another straight to the file,
    // through the fastest table.
    using Encoder = LzwEncoder<CodeFile, lzw::DirectTable>;
    std::unique_ptr<Encoder> lzw(new (std::nothrow) Encoder);
    std::unique_ptr<uint8_t[]> row;
    if (!lzw || !lzw->init() || (ih->depth == 24 && !(row = alloc_array(packed)))) return QIM_OUT_OF_MEMORY;
    for (size_t seg = 0; seg < segments; ++seg) {
        lzw->begin(out.get(), seg == 0);
        const size_t top = seg * seg_rows;
        encode_segment(*lzw, ih, data, top, std::min(height, top + seg_rows), row.get(), true);
        lzw->end(seg + 1 == segments);
    }
    return out->finish() ? QIM_OK : QIM_WRITE_FAILED;
}

}  // namespace

QimStatus tiff_write(const char *, int fd, const ImageHeader *ih, const PaletteEntry *pal,
                     const uint8_t *data, const char *opt) {
    if (ih->depth != 1 && ih->depth != 4 && ih->depth != 8 && ih->depth != 24)
        return QIM_NOT_SUPPORTED;
    ImageSize size;
    QimStatus rc = check_image_size(ih, &size);
    if (rc) return rc;
    if (!data || (ih->depth != 24 && !pal)) return QIM_BAD_ARGUMENT;

    const bool lzw = has_option(opt, "lzw");
    std::unique_ptr<TagList> tags(new (std::nothrow) TagList);
    if (!tags || !build_tags(ih, pal, opt, lzw, tags.get())) return QIM_OUT_OF_MEMORY;

    const long base = io_seek(fd, 0, 1);
    if (base < 0) return QIM_WRITE_FAILED;
    const size_t strip_start = place_values(tags.get());
    std::unique_ptr<uint8_t[]> block = alloc_array(strip_start);
    if (!block) return QIM_OUT_OF_MEMORY;
    block[0] = 'I';
    block[1] = 'I';
    put_le16(block.get() + 2, 42);
    put_le32(block.get() + 4, kIfdHeaderBytes);
    encode_ifd(tags.get(), block.get() + kIfdHeaderBytes, true);
    if (!io_write_exact(fd, block.get(), strip_start)) return QIM_WRITE_FAILED;

    rc = lzw ? write_lzw_strip(fd, ih, data, threads_from_options(opt)) : write_plain_strip(fd, ih, data);
    if (rc) return rc;
    const long end = io_seek(fd, 0, 1);
    if (end < 0) return QIM_WRITE_FAILED;
    const uint64_t strip_bytes = uint64_t(end - base) - strip_start;
    if (uint64_t(end - base) > UINT32_MAX) return QIM_BAD_SIZE;  // offsets are 32-bit

    put_le32(tags->find(kTagStripOffsets)->value, uint32_t(strip_start));
    put_le32(tags->find(kTagStripByteCounts)->value, uint32_t(strip_bytes));
    const size_t ifd_bytes = encode_ifd(tags.get(), block.get(), false);
    if (!io_seek_to(fd, base + long(kIfdHeaderBytes)) || !io_write_exact(fd, block.get(), ifd_bytes))
        return QIM_WRITE_FAILED;
    return QIM_OK;
}

const char *tiff_error_text(QimStatus code) { return lookup_code_text(kTiffTexts, code); }

}  // namespace qim
