// TIFF format: one image (one IFD, chosen by index) out of a little- or
// big-endian file, classic or BigTIFF, in strips or tiles -- bilevel, grey,
// palette (with alpha), RGB (chunky or planar, with or without alpha), CMYK,
// JPEG's YCbCr and CIE L*a*b*, at 1, 2, 4, 8 or 16 bits a sample;
// uncompressed, PackBits, LZW, Deflate, CCITT or JPEG, with the horizontal
// predictor; rows top-down or bottom-up.  The writer writes a little-endian
// file with one IFD and one strip, uncompressed or LZW.
//
// This file holds the handlers; the codec's parts are named in
// tiff_parts.h.
#include "codecs.h"
#include "parallel.h"
#include "tiff_chunks.h"
#include "tiff_parts.h"

#include <algorithm>

namespace qim {

using namespace tiff;

namespace {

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
    {810, "BitsPerSample tag must be 1,4 or 8 for palettised file"},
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
    {822, "PhotometricInterpretation tag is Y-Cb-Cr colour space, not supported"},
    {823, "PhotometricInterpretation tag unsupported/bad"},
    {824, "FillOrder tag must be 1"},
    {825, "PlanarConfiguration tag must be 1 for non RGB files"},
    {826, "PlanarConfiguration tag must be 1 or 2 for RGB files"},
    {827, "InkSet tag indicates non-CMYK colour separations"},
    {828, "Orientation tag must be 1 or 4"},
    {829, "less bitmaps in file than index requested"},
    {830, "Compression tag is old-style JPEG, not supported"},
    {831, "TileWidth, TileLength or TileOffsets tag missing"},
    {832, "SampleFormat tag must be 1 (unsigned integers)"},
    {833, "BitsPerSample tag must be 8 or 16 for CIE L*a*b* file"},
    {834, "SamplesPerPixel tag must be 3 and BitsPerSample 8 for Y-Cb-Cr file"},
};

}  // namespace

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
    const bool tiled = ifd.tile_width.count || ifd.tile_length.count;
    if (!ifd.width.count || !ifd.length.count || (!tiled && !ifd.strip_offsets.count)) return kTagMissing;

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
    if ((rc = check_coding(ifd, &p))) return rc;
    p.big = ifd.big;
    p.motorola = ifd.motorola;
    if (p.convert != Convert::Classic) {
        // The band reader works the rest out from the IFD again.
        ImageSize size;
        if ((rc = check_image_size(ih, &size))) return rc;
        priv_store(ih, p);
        return QIM_OK;
    }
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
    if (p.convert != Convert::Classic) return read_by_bands(fd, ih, p, data);
    Layout lo;
    QimStatus rc = make_layout(ih, p, &lo);
    if (rc) return rc;
    const bool side_by_side = decoding_threads(ih, p, lo) > 1;
    if (lo.strips <= kPrivStrips && !side_by_side && !p.big) {
        uint64_t offsets[kPrivStrips];
        std::copy(p.strip_offsets, p.strip_offsets + lo.strips, offsets);
        return decode_rows(fd, ih, p, lo, offsets, nullptr, data);
    }

    // Too many strips to keep between the calls, or their byte counts
    // wanted: parse the IFD again.
    Ifd ifd;
    rc = parse_ifd(fd, p.index, &ifd);
    if (rc || ifd.strip_offsets.count < lo.strips) {
        if (lo.strips <= kPrivStrips && !p.big) {
            uint64_t offsets[kPrivStrips];
            std::copy(p.strip_offsets, p.strip_offsets + lo.strips, offsets);
            return decode_rows(fd, ih, p, lo, offsets, nullptr, data);
        }
        return rc ? rc : kCorruptHeader;
    }
    const uint64_t *counts = ifd.strip_byte_counts.count >= lo.strips ? ifd.strip_byte_counts.values.get() : nullptr;
    return decode_rows(fd, ih, p, lo, ifd.strip_offsets.values.get(), counts, data);
}

const char *tiff_error_text(QimStatus code) { return lookup_code_text(kTiffTexts, code); }

}  // namespace qim
