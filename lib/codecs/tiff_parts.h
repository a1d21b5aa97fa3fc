// The parts of the TIFF codec that its sources share: the status codes,
// tags and field values, the numbers kept between reading the header and
// the data, the directory's tags as read, and the shape of the pixel data.
//
// The codec is in four sources: tiff.cpp (the handlers), tiff_directory.cpp
// (the file header, IFD parsing, the checks of the tags), tiff_strips.cpp
// (decoding the strips into rows) and tiff_write.cpp (the writer); the LZW
// coder of both directions is tiff_lzw.h.
#pragma once

#include "internal.h"
#include "missing_rows.h"
#include "progress.h"

#include <algorithm>
#include <memory>

namespace qim::tiff {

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
    // Codes of the variants read since, or refused in their own words.
    kOldJpeg = 830,
    kTileTagMissing = 831,
    kSampleFormatBad = 832,
    kLabBad = 833,
    kYCbCrBad = 834,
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
    kTagTileWidth = 322,
    kTagTileLength = 323,
    kTagTileOffsets = 324,
    kTagTileByteCounts = 325,
    kTagInkSet = 332,
    kTagExtraSamples = 338,
    kTagSampleFormat = 339,
    kTagYCbCrSubSampling = 530,
};

enum : uint16_t {
    kTypeByte = 1, kTypeAscii = 2, kTypeShort = 3, kTypeLong = 4, kTypeRational = 5,
    kTypeSByte = 6, kTypeUndefined = 7, kTypeSShort = 8, kTypeSLong = 9,
    kTypeSRational = 10, kTypeFloat = 11, kTypeDouble = 12,
    kTypeIfd = 13, kTypeLong8 = 16, kTypeSLong8 = 17, kTypeIfd8 = 18,  // the last three in BigTIFF only
};

enum : uint32_t {
    kComprNone = 1, kComprHuffman = 2, kComprG3 = 3, kComprG4 = 4, kComprLzw = 5, kComprOldJpeg = 6,
    kComprJpeg = 7, kComprDeflate = 8, kComprPackBits = 32773, kComprOldDeflate = 32946,
};
enum : uint32_t { kPhotoWhiteIsZero = 0, kPhotoBlackIsZero = 1, kPhotoRgb = 2,
                  kPhotoPalette = 3, kPhotoMask = 4, kPhotoCmyk = 5, kPhotoYCbCr = 6, kPhotoLab = 8 };
// ExtraSamples: what the first sample past the colour is.
enum : uint32_t { kExtraUnspecified = 0, kAlphaAssociated = 1, kAlphaUnassociated = 2 };

// How the file's samples become the library's pixels.
enum class Convert : uint32_t {
    Classic,      // 1, 4 or 8-bit grey or palette, 8-bit RGB or CMYK: the strip decoding of old
    Index,        // indexes or grey levels copied bit for bit (1, 4, 8 bits; 2 bits widened to 4)
    Grey,         // grey widened or narrowed to 8 bits, composited over white when it has alpha
    Rgb,          // red, green, blue (YCbCr that libjpeg turned into RGB too), alpha over white
    PaletteAlpha, // a palette index and an alpha sample: the colour over white, at 24 bits
    Cmyk,         // ink to blue, green, red
    Lab,          // CIE L*a*b* to sRGB
    YCbCr,        // stored YCbCr (not JPEG's) to RGB, in data units of h x v luma samples
};

constexpr unsigned kMaxEntries = 200;     // entries an IFD may hold
constexpr int32_t kMaxDirectories = 65536;  // IFDs a chain may hold
constexpr unsigned kPrivStrips = 280;     // strip offsets kept between the calls
constexpr size_t kIfdHeaderBytes = 8;
constexpr unsigned kMaxPlanes = 4;        // planes of a planar picture that are read
// The scratch buffer for one strip of CMYK, extra-sample or planar data may
// be larger than this only when it is at most twice the picture's buffer.
constexpr size_t kMaxStripScratch = size_t(64) << 20;

// Kept in ImageHeader.priv between read_header and read_data, in a fixed
// layout: the palette, the numbers, then the strip offsets (of the classic
// kind only).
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
    Convert convert;
    uint32_t fill_order;
    uint32_t alpha;        // ExtraSamples of the first extra sample, or kExtraUnspecified
    uint32_t tile_width;   // 0: the picture is in strips
    uint32_t tile_length;
    uint32_t big;          // a BigTIFF file (64-bit offsets)
    uint32_t motorola;     // 16-bit samples are big-endian
    uint32_t colour_samples;  // samples of the colour, before any extra ones
    uint32_t ycbcr_h, ycbcr_v;  // stored YCbCr: its subsampling (0 for every other kind)
    uint32_t strip_offsets[kPrivStrips];
};
static_assert(sizeof(TiffPriv) <= sizeof(ImageHeader::priv));

inline size_t type_size(uint16_t type) {
    switch (type) {
    case kTypeShort: case kTypeSShort: return 2;
    case kTypeLong: case kTypeSLong: case kTypeFloat: case kTypeIfd: return 4;
    case kTypeRational: case kTypeSRational: case kTypeDouble: case kTypeLong8: case kTypeSLong8:
    case kTypeIfd8: return 8;
    default: return 1;
    }
}

// The tags the reader uses, each with its values (count 0 means absent).
struct Tag {
    explicit Tag(uint16_t tag) : id(tag) {}
    uint16_t id;
    uint32_t count = 0;
    std::unique_ptr<uint64_t[]> values;
    uint32_t first(uint32_t fallback) const { return count ? uint32_t(std::min<uint64_t>(values[0], UINT32_MAX)) : fallback; }
};

struct Ifd {
    Tag width{kTagImageWidth}, length{kTagImageLength}, bits{kTagBitsPerSample},
        compression{kTagCompression}, photometric{kTagPhotometric}, fill_order{kTagFillOrder},
        strip_offsets{kTagStripOffsets}, orientation{kTagOrientation},
        samples{kTagSamplesPerPixel}, rows_per_strip{kTagRowsPerStrip},
        planar{kTagPlanarConfig}, predictor{kTagPredictor}, color_map{kTagColorMap},
        ink_set{kTagInkSet}, strip_byte_counts{kTagStripByteCounts}, tile_width{kTagTileWidth},
        tile_length{kTagTileLength}, tile_offsets{kTagTileOffsets}, tile_byte_counts{kTagTileByteCounts},
        extra_samples{kTagExtraSamples}, sample_format{kTagSampleFormat},
        ycbcr_subsampling{kTagYCbCrSubSampling};
    bool big = false;       // read from a BigTIFF file
    bool motorola = false;  // big-endian numbers
    Tag *find(uint16_t id) {
        Tag *all[] = {&width, &length, &bits, &compression, &photometric, &fill_order,
                      &strip_offsets, &orientation, &samples, &rows_per_strip, &planar,
                      &predictor, &color_map, &ink_set, &strip_byte_counts, &tile_width,
                      &tile_length, &tile_offsets, &tile_byte_counts, &extra_samples,
                      &sample_format, &ycbcr_subsampling};
        for (Tag *t : all)
            if (t->id == id) return t;
        return nullptr;
    }
};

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

// Parses IFD number `index` (negative means the first) into *ifd.
QimStatus parse_ifd(int fd, int32_t index, Ifd *ifd);

// The checks of the tags that read header makes, in this order: the
// photometric interpretation with its samples and bits (giving the depth and
// the palette of grey and palette pictures), then the coding.
QimStatus check_photometric(const Ifd &ifd, TiffPriv *p, int32_t *depth);
QimStatus check_coding(const Ifd &ifd, TiffPriv *p);
QimStatus make_layout(const ImageHeader *ih, const TiffPriv &p, Layout *lo);
// The offsets of the strips the picture needs; fewer than that is corrupt.
QimStatus take_strip_offsets(const Tag &tag, const Layout &lo, uint32_t *out, size_t room);

// The threads that decode the strips of the picture.
unsigned decoding_threads(const ImageHeader *ih, const TiffPriv &p, const Layout &lo);
// Decodes every strip into the library's rows; `counts` (the strips' byte
// counts) may be null, and is needed to decode strips side by side.
QimStatus decode_rows(int fd, const ImageHeader *ih, const TiffPriv &p, const Layout &lo,
                      const uint64_t *offsets, const uint64_t *counts, uint8_t *data);

// ---- strips side by side ------------------------------------------------------
//
// The strips' compressed bytes are read on the calling thread (the file
// routines are not shared between threads), a round of them at a time, and
// the strips of a round are then decoded on several threads, each from its
// bytes in memory.  A strip decoded from memory reads only the bytes its
// StripByteCounts entry gives; one that needs more (a count that is short,
// missing or past the file), or whose bytes could not be read, is decoded
// from the file as on one thread, so that the pixels and the status are
// those of decoding every strip in turn.

constexpr size_t kSideBySideFrom = size_t(1) << 20;  // bytes of rows from which threads pay
constexpr size_t kRoundStrips = 1024;                // strips in one round, at most
constexpr QimStatus kFromFile = -1;                  // a strip to decode from the file

struct Round {
    uint64_t first = 0;              // the round's first strip
    size_t count = 0;                // its strips
    size_t at[kRoundStrips];         // where each strip's bytes are in `bytes`
    size_t length[kRoundStrips];     // and how many
    QimStatus status[kRoundStrips];  // kFromFile, or the result of decoding from memory
};

// Reads the compressed bytes of the strips from `first` on (of `strips`)
// into bytes[0..room), as many strips as fit, at most `most`, joining the
// reads of strips that follow each other in the file.  A strip of more
// than `room` bytes, or none, or whose bytes could not be read, is marked
// kFromFile.
void read_round(int fd, long file_length, const uint64_t *offsets, const uint64_t *counts, uint64_t strips,
                uint64_t first, uint8_t *bytes, size_t room, size_t most, Round *round);

// The status of a failure after the first `rows_read` rows in the file's
// order: a short read records the rows that were not read.
inline QimStatus failed_after_rows(QimStatus rc, uint32_t orientation, size_t rows_read, size_t height) {
    if (rc != QIM_READ_FAILED) return rc;
    rows_read = std::min(rows_read, height);
    return orientation == 4 ? rows_missing_above(int64_t(rows_read), int64_t(height))
                            : rows_missing_below(int64_t(rows_read), int64_t(height));
}

// PackBits into exactly the n bytes a strip's rows need (a strip that would
// decode to more is clipped), through a byte source whose next() gives a
// byte or -1.  The end of the data reads as -1, which is taken as the
// control byte 255 and the fill byte 255: a strip that ends early yields
// runs of 0xFF bytes, as it always has.
template <typename Source>
void unpack_bits(Source *in, uint8_t *out, size_t n) {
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

}  // namespace qim::tiff
