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

inline size_t type_size(uint16_t type) {
    switch (type) {
    case kTypeShort: case kTypeSShort: return 2;
    case kTypeLong: case kTypeSLong: case kTypeFloat: return 4;
    case kTypeRational: case kTypeSRational: case kTypeDouble: return 8;
    default: return 1;
    }
}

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
QimStatus check_coding(const Ifd &ifd, const TiffPriv &p);
QimStatus make_layout(const ImageHeader *ih, const TiffPriv &p, Layout *lo);
// The offsets of the strips the picture needs; fewer than that is corrupt.
QimStatus take_strip_offsets(const Tag &tag, const Layout &lo, uint32_t *out, size_t room);

// The threads that decode the strips of the picture.
unsigned decoding_threads(const ImageHeader *ih, const TiffPriv &p, const Layout &lo);
// Decodes every strip into the library's rows; `counts` (the strips' byte
// counts) may be null, and is needed to decode strips side by side.
QimStatus decode_rows(int fd, const ImageHeader *ih, const TiffPriv &p, const Layout &lo,
                      const uint32_t *offsets, const uint32_t *counts, uint8_t *data);

}  // namespace qim::tiff
