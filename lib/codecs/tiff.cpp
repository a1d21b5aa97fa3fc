// TIFF format: not decoded yet; the table row answers its names and texts.
#include "codecs.h"

namespace qim {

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

}  // namespace

QimStatus tiff_query_info(FormatInfo *info) {
    return fill_format_info(info, "TIFF", "Tagged Image File Format support (almost TIFF 6.0 Baseline)", "TIF TIFF", 0xFF);
}

QimStatus tiff_read_header(const char *, int, ImageHeader *, const char *) { return QIM_NOT_SUPPORTED; }
QimStatus tiff_read_palette(int, ImageHeader *, PaletteEntry *) { return QIM_NOT_SUPPORTED; }
QimStatus tiff_read_data(int, ImageHeader *, uint8_t *) { return QIM_NOT_SUPPORTED; }
QimStatus tiff_write(const char *, int, const ImageHeader *, const PaletteEntry *, const uint8_t *,
                    const char *) { return QIM_NOT_SUPPORTED; }

const char *tiff_error_text(QimStatus code) { return lookup_code_text(kTiffTexts, code); }

}  // namespace qim
