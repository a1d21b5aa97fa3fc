// Strips and tiles coded as CCITT (Modified Huffman, Group 3, Group 4) or
// JPEG, decoded by libtiff: the file is opened a second time through libtiff
// on the library's file routines (so memory files and the caller's routines
// work alike), at the IFD the reader chose, and libtiff decodes each chunk
// into the bytes of its rows.  libtiff's messages are dropped: a failure
// comes back as the reader's own status.
#include "tiff_chunks.h"

#include <tiffio.h>

#include <climits>

#include <dlfcn.h>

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

// libtiff is loaded when the first chunk it decodes is met, not with the
// library: it brings a dozen libraries of its own (libstdc++ among them),
// which would cost every start of every program that uses this library
// (here 1 ms of CPU, 0.7 ms and 120 page faults more for a program that
// prints one line).
#define QIM_LIBTIFF_FUNCTIONS(X)                                                                            \
    X(TIFFClientOpenExt) X(TIFFClose) X(TIFFGetField) X(TIFFGetFieldDefaulted) X(TIFFIsTiled)               \
    X(TIFFOpenOptionsAlloc) X(TIFFOpenOptionsFree) X(TIFFOpenOptionsSetErrorHandlerExtR)                    \
    X(TIFFOpenOptionsSetMaxSingleMemAlloc) X(TIFFOpenOptionsSetWarningHandlerExtR) X(TIFFReadEncodedStrip) \
    X(TIFFReadEncodedTile) X(TIFFReadScanline) X(TIFFScanlineSize64) X(TIFFSetDirectory) X(TIFFSetField)   \
    X(TIFFTileRowSize64)

struct Libtiff {
#define QIM_LIBTIFF_POINTER(name) decltype(&::name) name = nullptr;
    QIM_LIBTIFF_FUNCTIONS(QIM_LIBTIFF_POINTER)
#undef QIM_LIBTIFF_POINTER
};

// The functions, or null when libtiff cannot be loaded; loaded once.
const Libtiff *libtiff() {
    static const Libtiff *const loaded = []() -> const Libtiff * {
        static Libtiff functions;
        void *lib = dlopen(VLQIM_LIBTIFF_SONAME, RTLD_NOW | RTLD_LOCAL);
        if (!lib) return nullptr;
#define QIM_LIBTIFF_LOAD(name) \
    if (!(functions.name = reinterpret_cast<decltype(&::name)>(dlsym(lib, #name)))) return nullptr;
        QIM_LIBTIFF_FUNCTIONS(QIM_LIBTIFF_LOAD)
#undef QIM_LIBTIFF_LOAD
        return &functions;
    }();
    return loaded;
}

}  // namespace

struct ExternalDecoder::Handle {
    const Libtiff *lt = nullptr;
    TIFF *tif = nullptr;
};

ExternalDecoder::~ExternalDecoder() {
    if (handle_) {
        if (handle_->tif) handle_->lt->TIFFClose(handle_->tif);
        delete handle_;
    }
}

QimStatus ExternalDecoder::open(int fd, int32_t index, bool ycbcr_as_rgb, const ChunkGrid &grid, uint32_t bits,
                                uint32_t samples) {
    const Libtiff *lt = libtiff();
    if (!lt) return QIM_NOT_SUPPORTED;
    handle_ = new (std::nothrow) Handle;
    if (handle_) handle_->lt = lt;
    TIFFOpenOptions *opts = lt->TIFFOpenOptionsAlloc();
    if (!handle_ || !opts) {
        if (opts) lt->TIFFOpenOptionsFree(opts);
        return QIM_OUT_OF_MEMORY;
    }
    lt->TIFFOpenOptionsSetMaxSingleMemAlloc(opts, kMaxLibtiffAllocation);
    // libtiff reads the file header from where the file stands.
    if (!io_seek_to(fd, 0)) {
        lt->TIFFOpenOptionsFree(opts);
        return QIM_READ_FAILED;
    }
    lt->TIFFOpenOptionsSetErrorHandlerExtR(opts, quiet, nullptr);
    lt->TIFFOpenOptionsSetWarningHandlerExtR(opts, quiet, nullptr);
    // "m": the file is not mapped.
    handle_->tif = lt->TIFFClientOpenExt("tiff", "rm", reinterpret_cast<thandle_t>(intptr_t(fd)), read_proc,
                                     write_proc, seek_proc, close_proc, size_proc, map_proc, unmap_proc, opts);
    lt->TIFFOpenOptionsFree(opts);
    if (!handle_->tif) return kCorruptHeader;
    if (index > 0 && !lt->TIFFSetDirectory(handle_->tif, tdir_t(index))) return kNoSuchImage;
    TIFF *tif = handle_->tif;
    if (ycbcr_as_rgb && !lt->TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB)) return kCorruptHeader;
    // libtiff writes a whole row or tile into the buffers sized by the grid.
    uint32_t width = 0, length = 0, chunk_width = 0, chunk_length = 0;
    uint16_t bits_per_sample = 0, samples_per_pixel = 0, planar = 0;
    lt->TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    lt->TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &length);
    lt->TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits_per_sample);
    lt->TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples_per_pixel);
    lt->TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    const bool tiled = lt->TIFFIsTiled(tif) != 0;
    if (tiled) {
        lt->TIFFGetField(tif, TIFFTAG_TILEWIDTH, &chunk_width);
        lt->TIFFGetField(tif, TIFFTAG_TILELENGTH, &chunk_length);
    }
    const uint64_t chunk_row = tiled ? uint64_t(lt->TIFFTileRowSize64(tif)) : uint64_t(lt->TIFFScanlineSize64(tif));
    const bool same = width == grid.width && length == grid.height && bits_per_sample == bits &&
                      samples_per_pixel == samples && tiled == grid.tiled && chunk_row == grid.row_bytes &&
                      (planar == PLANARCONFIG_SEPARATE) == (grid.plane_samples == 1 && samples > 1) &&
                      (!tiled || (chunk_width == grid.chunk_width && chunk_length == grid.chunk_height));
    if (!same) return kCorruptHeader;
    return QIM_OK;
}

bool ExternalDecoder::decode(uint64_t chunk, bool tiled, uint8_t *out, size_t n) {
    const Libtiff *lt = handle_->lt;
    TIFF *tif = handle_->tif;
    if (chunk > UINT32_MAX) return false;
    const tmsize_t got = tiled ? lt->TIFFReadEncodedTile(tif, uint32_t(chunk), out, tmsize_t(n))
                               : lt->TIFFReadEncodedStrip(tif, uint32_t(chunk), out, tmsize_t(n));
    if (got < 0) return false;
    if (size_t(got) < n) std::memset(out + got, 0, n - size_t(got));
    return true;
}

bool ExternalDecoder::decode_row(size_t row, uint32_t plane, uint8_t *out) {
    const Libtiff *lt = handle_->lt;
    return row <= UINT32_MAX && plane <= UINT16_MAX && lt->TIFFReadScanline(handle_->tif, out, uint32_t(row), uint16_t(plane)) == 1;
}

}  // namespace qim::tiff
