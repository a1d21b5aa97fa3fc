// Strips and tiles coded as CCITT (Modified Huffman, Group 3, Group 4) or
// JPEG, decoded by libtiff: the file is opened a second time through libtiff
// on the library's file routines (so memory files and the caller's routines
// work alike), at the IFD the reader chose, and libtiff decodes each chunk
// into the bytes of its rows.  libtiff's messages are dropped: a failure
// comes back as the reader's own status.
#include "tiff_chunks.h"

#include <tiffio.h>

#include <climits>

namespace qim::tiff {

namespace {

// The most one allocation of libtiff's may take for one file.
constexpr tmsize_t kMaxLibtiffAllocation = tmsize_t(256) << 20;

int fd_of(thandle_t h) { return int(reinterpret_cast<intptr_t>(h)); }

tmsize_t read_proc(thandle_t h, void *buf, tmsize_t n) {
    size_t got = 0;
    io_read_exact(fd_of(h), buf, size_t(n), &got);
    return tmsize_t(got);
}
tmsize_t write_proc(thandle_t, void *, tmsize_t) { return -1; }
toff_t seek_proc(thandle_t h, toff_t off, int whence) {
    if (off > toff_t(LONG_MAX)) return toff_t(-1);
    const long at = io_seek(fd_of(h), long(off), whence);
    return at < 0 ? toff_t(-1) : toff_t(at);
}
int close_proc(thandle_t) { return 0; }
toff_t size_proc(thandle_t h) {
    const long n = io_file_length(fd_of(h));
    return n < 0 ? 0 : toff_t(n);
}
int map_proc(thandle_t, void **, toff_t *) { return 0; }
void unmap_proc(thandle_t, void *, toff_t) {}
int quiet(TIFF *, void *, const char *, const char *, va_list) { return 1; }

}  // namespace

struct ExternalDecoder::Handle {
    TIFF *tif = nullptr;
};

ExternalDecoder::~ExternalDecoder() {
    if (handle_) {
        if (handle_->tif) TIFFClose(handle_->tif);
        delete handle_;
    }
}

QimStatus ExternalDecoder::open(int fd, int32_t index, bool ycbcr_as_rgb, const ChunkGrid &grid, uint32_t bits,
                                uint32_t samples) {
    handle_ = new (std::nothrow) Handle;
    TIFFOpenOptions *opts = TIFFOpenOptionsAlloc();
    if (!handle_ || !opts) {
        if (opts) TIFFOpenOptionsFree(opts);
        return QIM_OUT_OF_MEMORY;
    }
    TIFFOpenOptionsSetMaxSingleMemAlloc(opts, kMaxLibtiffAllocation);
    // libtiff reads the file header from where the file stands.
    if (!io_seek_to(fd, 0)) {
        TIFFOpenOptionsFree(opts);
        return QIM_READ_FAILED;
    }
    TIFFOpenOptionsSetErrorHandlerExtR(opts, quiet, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(opts, quiet, nullptr);
    // "m": the file is not mapped.
    handle_->tif = TIFFClientOpenExt("tiff", "rm", reinterpret_cast<thandle_t>(intptr_t(fd)), read_proc,
                                     write_proc, seek_proc, close_proc, size_proc, map_proc, unmap_proc, opts);
    TIFFOpenOptionsFree(opts);
    if (!handle_->tif) return kCorruptHeader;
    if (index > 0 && !TIFFSetDirectory(handle_->tif, tdir_t(index))) return kNoSuchImage;
    TIFF *tif = handle_->tif;
    if (ycbcr_as_rgb && !TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB)) return kCorruptHeader;
    // libtiff writes a whole row or tile into the buffers sized by the grid.
    uint32_t width = 0, length = 0, chunk_width = 0, chunk_length = 0;
    uint16_t bits_per_sample = 0, samples_per_pixel = 0, planar = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &length);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits_per_sample);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples_per_pixel);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    const bool tiled = TIFFIsTiled(tif) != 0;
    if (tiled) {
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &chunk_width);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &chunk_length);
    }
    const uint64_t chunk_row = tiled ? uint64_t(TIFFTileRowSize64(tif)) : uint64_t(TIFFScanlineSize64(tif));
    const bool same = width == grid.width && length == grid.height && bits_per_sample == bits &&
                      samples_per_pixel == samples && tiled == grid.tiled && chunk_row == grid.row_bytes &&
                      (planar == PLANARCONFIG_SEPARATE) == (grid.plane_samples == 1 && samples > 1) &&
                      (!tiled || (chunk_width == grid.chunk_width && chunk_length == grid.chunk_height));
    if (!same) return kCorruptHeader;
    return QIM_OK;
}

bool ExternalDecoder::decode(uint64_t chunk, bool tiled, uint8_t *out, size_t n) {
    TIFF *tif = handle_->tif;
    if (chunk > UINT32_MAX) return false;
    const tmsize_t got = tiled ? TIFFReadEncodedTile(tif, uint32_t(chunk), out, tmsize_t(n))
                               : TIFFReadEncodedStrip(tif, uint32_t(chunk), out, tmsize_t(n));
    if (got < 0) return false;
    if (size_t(got) < n) std::memset(out + got, 0, n - size_t(got));
    return true;
}

bool ExternalDecoder::decode_row(size_t row, uint32_t plane, uint8_t *out) {
    return row <= UINT32_MAX && plane <= UINT16_MAX && TIFFReadScanline(handle_->tif, out, uint32_t(row), uint16_t(plane)) == 1;
}

}  // namespace qim::tiff
