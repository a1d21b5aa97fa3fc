// The TIFF reader of pictures in chunks -- strips or tiles -- of any coding
// and sample layout the codec takes: a band is one strip, or one row of
// tiles, decoded and turned into the library's rows.  Reading the whole
// picture of the variants goes band by band through it, and so does the row
// reader of every TIFF picture.
#pragma once

#include "tiff_lzw.h"
#include "tiff_parts.h"

#include <cstddef>
#include <memory>

namespace qim::tiff {

struct ChunkGrid;

// Strips and tiles whose coding libtiff decodes for us (CCITT, JPEG),
// opened on the same file through the file routines (tiff_libtiff.cpp).
class ExternalDecoder {
public:
    ExternalDecoder() = default;
    ExternalDecoder(const ExternalDecoder &) = delete;
    ExternalDecoder &operator=(const ExternalDecoder &) = delete;
    ~ExternalDecoder();
    // Opens IFD `index`; YCbCr coded as JPEG is delivered as RGB.  libtiff
    // parses the IFD itself: unless it sees the picture as `grid` says
    // (sizes, samples, bits, a row's or a tile's bytes), the file is corrupt.
    QimStatus open(int fd, int32_t index, bool ycbcr_as_rgb, const ChunkGrid &grid, uint32_t bits, uint32_t samples);
    // Decodes tile `chunk` (numbered as the file numbers them) into
    // out[0..n); false when libtiff fails.
    bool decode(uint64_t chunk, bool tiled, uint8_t *out, size_t n);
    // Decodes row `row` of plane `plane` of a picture in strips.  Strips
    // are always read so, by bands and by rows alike: libtiff goes on after
    // a damaged row of a strip read row by row where it would stop in a
    // strip read whole, and both ways must give the same pixels.
    bool decode_row(size_t row, uint32_t plane, uint8_t *out);

private:
    struct Handle;
    Handle *handle_ = nullptr;
};

// Where the chunks are and what they hold.
struct ChunkGrid {
    size_t width, height;     // of the picture
    size_t chunk_width;       // a tile's, or the picture's for strips
    size_t chunk_height;      // a tile's, or RowsPerStrip (at most the picture's height)
    size_t across, down;      // chunks across and down one plane
    uint64_t per_plane;       // across * down
    uint32_t planes;          // planes read: 1, or one for each sample used of a planar picture
    uint32_t plane_samples;   // samples a pixel within one chunk
    size_t row_bytes;         // bytes of one row of a chunk
    bool tiled;
};

class BandReader {
public:
    // Works out the grid and parses the IFD again for the offsets.
    QimStatus open(int fd, const ImageHeader *ih, const TiffPriv &p);
    size_t bands() const { return grid_.down; }
    size_t band_top(size_t b) const { return b * grid_.chunk_height; }
    size_t band_rows(size_t b) const { return std::min(grid_.chunk_height, grid_.height - band_top(b)); }
    // Decodes band b: its rows, top row first, go to first_row + r * step
    // in the library's layout, their fill bytes zero.  A band that fails
    // still has its rows written (what was decoded of them, the rest zero).
    QimStatus read_band(size_t b, uint8_t *first_row, ptrdiff_t step);
    // Whether rows can be decoded a few at a time, in the file's order,
    // without a band's buffer: chunky strips.
    bool streams() const { return !grid_.tiled && grid_.planes == 1 && unit_rows_ == 1; }
    // Decodes the next `rows` rows of the file (streams() only), which go to
    // first_row + r * step as read_band's do.
    QimStatus read_next_rows(size_t rows, uint8_t *first_row, ptrdiff_t step);
    size_t strip_top() const { return strip_top_; }  // of the strip read_next_rows read last
    // Has read_next_rows decode LZW and Deflate strips ahead, side by side
    // on the threads the options allow, where that pays (tiff_strips_ahead.h).
    void decode_ahead();
    // 24-bit rows are delivered red first (the file's order) rather than
    // blue first.
    void set_red_first(bool red_first) { red_first_ = red_first; }
    size_t band_bytes() const { return grid_.chunk_height * image_stride(int64_t(grid_.width), depth_); }

private:
    QimStatus decode_chunk(uint64_t k, uint8_t *out, size_t n);
    QimStatus external_failure(uint64_t k) const;
    std::unique_ptr<class StripStream> open_stream(size_t strip);
    void convert_row(const uint8_t *const *rows, size_t x0, size_t w, uint8_t *out) const;
    void convert_pixels(const uint8_t *const *rows, size_t x0, size_t w, uint8_t *out) const;
    QimStatus read_plain(size_t strip, size_t in_strip, uint8_t *out, size_t n);

    int fd_ = -1;
    long length_ = 0;
    TiffPriv p_{};
    int32_t depth_ = 0;
    bool red_first_ = false;
    size_t out_row_ = 0;  // packed bytes of a row delivered
    size_t unit_rows_ = 1;  // rows of pixels in a row of the chunk: YCbCr's vertical subsampling, else 1
    size_t line_in_unit_ = 0;  // convert_row of subsampled YCbCr: the line within the data units
    ChunkGrid grid_{};
    Ifd ifd_;
    const uint64_t *offsets_ = nullptr;
    uint64_t offset_count_ = 0;
    std::unique_ptr<uint8_t[]> scratch_;  // one chunk of each plane
    size_t chunk_bytes_ = 0, scratch_bytes_ = 0;
    std::unique_ptr<LzwEntry[]> lzw_table_;
    LzwDecoder lzw_;
    std::unique_ptr<ExternalDecoder> external_;
    std::unique_ptr<class FastInflate> fast_inflate_;
    // read_next_rows: the strip being decoded, its next row, and room for rows.
    std::unique_ptr<class StripStream> stream_;
    size_t next_row_ = 0, strip_top_ = 0;
    std::unique_ptr<uint8_t[]> rows_;
    size_t rows_room_ = 0;
    // Strips decoded ahead, and the rows of the one being read from them.
    std::unique_ptr<class StripsAhead> ahead_;
    const uint8_t *ahead_rows_ = nullptr;

public:
    BandReader();
    ~BandReader();
};

// Horizontal differencing undone on one row of `samples` samples of `bits`
// (8 or 16) bits, `distance` samples apart.
void undo_predictor(uint8_t *row, size_t samples, size_t distance, uint32_t bits, bool motorola);

// Reads the whole picture band by band (the variants' read data).
QimStatus read_by_bands(int fd, const ImageHeader *ih, const TiffPriv &p, uint8_t *data);

}  // namespace qim::tiff
