// The codecs' outside libraries, loaded when first called.
//
// libjpeg, libpng, zlib, libdeflate and libm are not linked to the library: each
// function of theirs that a codec calls is defined here, under its own name
// (the library's symbols are not exported, so these are seen by the
// library's own code only), and passes its call on to the real function,
// looked up once by name in the outside library, which is opened by its
// soname (found when the build was configured) at the first call.  A
// program that converts a BMP or PNM file, or only prints its version, so
// maps none of them: each outside library cost every start of every program
// that uses this library about 0.1 ms and 10 page faults of the dynamic
// loader's work here.  libtiff is loaded the same way for the chunks it
// decodes (codecs/tiff_libtiff.cpp), where its absence is a status.
//
// These libraries are as much part of an installation as the C library is:
// if one cannot be loaded when a file needs it, the process stops with a
// message naming it, as the dynamic loader stops a program whose library is
// missing.
//
// A codec that calls another function of these libraries adds its line
// below; the compiler checks each line against the library's header.
#include <atomic>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>
#include <libdeflate.h>
#include <png.h>
#include <zlib.h>

#include <dlfcn.h>
#include <gnu/lib-names.h>

namespace {

struct OutsideLibrary {
    const char *soname;
    std::atomic<void *> handle;
};

OutsideLibrary g_libjpeg{VLQIM_LIBJPEG_SONAME, {}};
OutsideLibrary g_libpng{VLQIM_LIBPNG_SONAME, {}};
OutsideLibrary g_zlib{VLQIM_ZLIB_SONAME, {}};
OutsideLibrary g_libdeflate{VLQIM_LIBDEFLATE_SONAME, {}};
OutsideLibrary g_libm{LIBM_SO, {}};

[[noreturn]] void cannot_load(const char *what) {
    const char *why = dlerror();
    std::fprintf(stderr, "libvlqim: cannot load %s: %s\n", what, why ? why : "not found");
    std::abort();
}

// The address of the function `name` of the library, opening it on the
// first call.  Two threads may both open it: dlopen gives both the same
// handle.
void *find_function(OutsideLibrary &library, const char *name) {
    void *handle = library.handle.load(std::memory_order_acquire);
    if (!handle) {
        handle = dlopen(library.soname, RTLD_NOW | RTLD_LOCAL);
        if (!handle) cannot_load(library.soname);
        library.handle.store(handle, std::memory_order_release);
    }
    void *function = dlsym(handle, name);
    if (!function) cannot_load(name);
    return function;
}

}  // namespace

// One function passed on: its return type, name, parameters and arguments.
// The real function's address is looked up at its first call only.
#define QIM_PASS_ON(library, type, name, parameters, arguments)                                         \
    extern "C" type name parameters {                                                                  \
        static const auto real = reinterpret_cast<decltype(&name)>(find_function(library, #name));     \
        return real arguments;                                                                         \
    }

// libjpeg
QIM_PASS_ON(g_libjpeg, jpeg_error_mgr *, jpeg_std_error, (jpeg_error_mgr * err), (err))
QIM_PASS_ON(g_libjpeg, void, jpeg_CreateCompress, (j_compress_ptr c, int version, size_t size), (c, version, size))
QIM_PASS_ON(g_libjpeg, void, jpeg_CreateDecompress, (j_decompress_ptr c, int version, size_t size),
            (c, version, size))
QIM_PASS_ON(g_libjpeg, void, jpeg_destroy_compress, (j_compress_ptr c), (c))
QIM_PASS_ON(g_libjpeg, void, jpeg_destroy_decompress, (j_decompress_ptr c), (c))
QIM_PASS_ON(g_libjpeg, void, jpeg_set_defaults, (j_compress_ptr c), (c))
QIM_PASS_ON(g_libjpeg, void, jpeg_set_quality, (j_compress_ptr c, int quality, boolean baseline),
            (c, quality, baseline))
QIM_PASS_ON(g_libjpeg, void, jpeg_simple_progression, (j_compress_ptr c), (c))
QIM_PASS_ON(g_libjpeg, void, jpeg_start_compress, (j_compress_ptr c, boolean all_tables), (c, all_tables))
QIM_PASS_ON(g_libjpeg, JDIMENSION, jpeg_write_scanlines, (j_compress_ptr c, JSAMPARRAY rows, JDIMENSION n),
            (c, rows, n))
QIM_PASS_ON(g_libjpeg, void, jpeg_finish_compress, (j_compress_ptr c), (c))
QIM_PASS_ON(g_libjpeg, int, jpeg_read_header, (j_decompress_ptr c, boolean require_image), (c, require_image))
QIM_PASS_ON(g_libjpeg, void, jpeg_calc_output_dimensions, (j_decompress_ptr c), (c))
QIM_PASS_ON(g_libjpeg, boolean, jpeg_start_decompress, (j_decompress_ptr c), (c))
QIM_PASS_ON(g_libjpeg, JDIMENSION, jpeg_read_scanlines, (j_decompress_ptr c, JSAMPARRAY rows, JDIMENSION n),
            (c, rows, n))
QIM_PASS_ON(g_libjpeg, boolean, jpeg_finish_decompress, (j_decompress_ptr c), (c))
QIM_PASS_ON(g_libjpeg, boolean, jpeg_resync_to_restart, (j_decompress_ptr c, int desired), (c, desired))

// libpng
QIM_PASS_ON(g_libpng, int, png_sig_cmp, (png_const_bytep sig, size_t start, size_t n), (sig, start, n))
QIM_PASS_ON(g_libpng, png_structp, png_create_read_struct,
            (png_const_charp version, png_voidp error_ptr, png_error_ptr error_fn, png_error_ptr warn_fn),
            (version, error_ptr, error_fn, warn_fn))
QIM_PASS_ON(g_libpng, png_structp, png_create_write_struct,
            (png_const_charp version, png_voidp error_ptr, png_error_ptr error_fn, png_error_ptr warn_fn),
            (version, error_ptr, error_fn, warn_fn))
QIM_PASS_ON(g_libpng, png_infop, png_create_info_struct, (png_const_structrp p), (p))
QIM_PASS_ON(g_libpng, void, png_destroy_read_struct, (png_structpp p, png_infopp info, png_infopp end_info),
            (p, info, end_info))
QIM_PASS_ON(g_libpng, void, png_destroy_write_struct, (png_structpp p, png_infopp info), (p, info))
QIM_PASS_ON(g_libpng, png_voidp, png_get_error_ptr, (png_const_structrp p), (p))
QIM_PASS_ON(g_libpng, png_voidp, png_get_io_ptr, (png_const_structrp p), (p))
QIM_PASS_ON(g_libpng, void, png_set_read_fn, (png_structrp p, png_voidp io, png_rw_ptr read_fn), (p, io, read_fn))
QIM_PASS_ON(g_libpng, void, png_set_write_fn,
            (png_structrp p, png_voidp io, png_rw_ptr write_fn, png_flush_ptr flush_fn), (p, io, write_fn, flush_fn))
QIM_PASS_ON(g_libpng, void, png_set_read_status_fn, (png_structrp p, png_read_status_ptr row_fn), (p, row_fn))
QIM_PASS_ON(g_libpng, void, png_set_sig_bytes, (png_structrp p, int n), (p, n))
QIM_PASS_ON(g_libpng, void, png_set_user_limits, (png_structrp p, png_uint_32 width, png_uint_32 height),
            (p, width, height))
QIM_PASS_ON(g_libpng, void, png_set_keep_unknown_chunks,
            (png_structrp p, int keep, png_const_bytep chunks, int n), (p, keep, chunks, n))
QIM_PASS_ON(g_libpng, int, png_set_interlace_handling, (png_structrp p), (p))
QIM_PASS_ON(g_libpng, void, png_set_crc_action, (png_structrp p, int critical, int ancillary),
            (p, critical, ancillary))
QIM_PASS_ON(g_libpng, void, png_read_info, (png_structrp p, png_inforp info), (p, info))
QIM_PASS_ON(g_libpng, void, png_read_update_info, (png_structrp p, png_inforp info), (p, info))
QIM_PASS_ON(g_libpng, void, png_read_row, (png_structrp p, png_bytep row, png_bytep display_row),
            (p, row, display_row))
QIM_PASS_ON(g_libpng, void, png_read_image, (png_structrp p, png_bytepp rows), (p, rows))
QIM_PASS_ON(g_libpng, void, png_read_end, (png_structrp p, png_inforp info), (p, info))
QIM_PASS_ON(g_libpng, png_uint_32, png_get_image_width, (png_const_structrp p, png_const_inforp info), (p, info))
QIM_PASS_ON(g_libpng, png_uint_32, png_get_image_height, (png_const_structrp p, png_const_inforp info), (p, info))
QIM_PASS_ON(g_libpng, png_byte, png_get_bit_depth, (png_const_structrp p, png_const_inforp info), (p, info))
QIM_PASS_ON(g_libpng, png_byte, png_get_color_type, (png_const_structrp p, png_const_inforp info), (p, info))
QIM_PASS_ON(g_libpng, png_byte, png_get_channels, (png_const_structrp p, png_const_inforp info), (p, info))
QIM_PASS_ON(g_libpng, png_byte, png_get_interlace_type, (png_const_structrp p, png_const_inforp info), (p, info))
QIM_PASS_ON(g_libpng, png_uint_32, png_get_PLTE,
            (png_const_structrp p, png_inforp info, png_colorp *palette, int *n), (p, info, palette, n))
QIM_PASS_ON(g_libpng, png_uint_32, png_get_tRNS,
            (png_const_structrp p, png_inforp info, png_bytep *alpha, int *n, png_color_16p *colour),
            (p, info, alpha, n, colour))
QIM_PASS_ON(g_libpng, void, png_set_IHDR,
            (png_const_structrp p, png_inforp info, png_uint_32 width, png_uint_32 height, int bit_depth,
             int colour_type, int interlace, int compression, int filter),
            (p, info, width, height, bit_depth, colour_type, interlace, compression, filter))
QIM_PASS_ON(g_libpng, void, png_set_PLTE, (png_structrp p, png_inforp info, png_const_colorp palette, int n),
            (p, info, palette, n))
QIM_PASS_ON(g_libpng, void, png_write_info, (png_structrp p, png_const_inforp info), (p, info))
QIM_PASS_ON(g_libpng, void, png_write_chunk,
            (png_structrp p, png_const_bytep name, png_const_bytep data, size_t length), (p, name, data, length))

// png_error does not return (it jumps to the caller's error handler).
extern "C" void png_error(png_const_structrp p, png_const_charp message) {
    static const auto real = reinterpret_cast<void (*)(png_const_structrp, png_const_charp)>(
        find_function(g_libpng, "png_error"));
    real(p, message);
    std::abort();
}

// zlib
QIM_PASS_ON(g_zlib, int, inflateInit_, (z_streamp s, const char *version, int size), (s, version, size))
QIM_PASS_ON(g_zlib, int, inflate, (z_streamp s, int flush), (s, flush))
QIM_PASS_ON(g_zlib, int, inflateEnd, (z_streamp s), (s))
QIM_PASS_ON(g_zlib, int, deflateInit2_,
            (z_streamp s, int level, int method, int window_bits, int mem_level, int strategy, const char *version,
             int size),
            (s, level, method, window_bits, mem_level, strategy, version, size))
QIM_PASS_ON(g_zlib, int, deflate, (z_streamp s, int flush), (s, flush))
QIM_PASS_ON(g_zlib, int, deflateEnd, (z_streamp s), (s))
QIM_PASS_ON(g_zlib, int, deflateReset, (z_streamp s), (s))
QIM_PASS_ON(g_zlib, int, deflateSetDictionary, (z_streamp s, const Bytef *dictionary, uInt length),
            (s, dictionary, length))
QIM_PASS_ON(g_zlib, uLong, deflateBound, (z_streamp s, uLong length), (s, length))
QIM_PASS_ON(g_zlib, uLong, adler32, (uLong adler, const Bytef *buf, uInt length), (adler, buf, length))
QIM_PASS_ON(g_zlib, uLong, adler32_combine, (uLong first, uLong second, z_off_t second_length),
            (first, second, second_length))

// libdeflate
QIM_PASS_ON(g_libdeflate, libdeflate_decompressor *, libdeflate_alloc_decompressor, (void), ())
QIM_PASS_ON(g_libdeflate, void, libdeflate_free_decompressor, (libdeflate_decompressor * d), (d))
QIM_PASS_ON(g_libdeflate, libdeflate_result, libdeflate_zlib_decompress_ex,
            (libdeflate_decompressor * d, const void *in, size_t in_length, void *out, size_t out_space,
             size_t *in_used, size_t *out_made),
            (d, in, in_length, out, out_space, in_used, out_made))

// libm: only the sRGB curve of L*a*b* pictures raises a power.
QIM_PASS_ON(g_libm, double, pow, (double x, double y), (x, y))
