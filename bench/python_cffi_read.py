"""The other binding measured for the Python module: the library's C
interface through CFFI (ABI mode, the library opened at run time), the
picture turned from the library's rows into NumPy's with NumPy calls.  Reads
FILE into a height x width x 3 array as vlqim.read does.  Used by
bench/python.sh only.

    python_cffi_read.py LIBVLQIM.so FILE
"""

import sys

import numpy as np
from cffi import FFI

ffi = FFI()
ffi.cdef("""
typedef struct { int32_t width, height, depth; uint8_t priv[2000]; } ImageHeader;
typedef struct { uint8_t r, g, b; } PaletteEntry;
int qim_io_open(const char *fn, int mode);
int qim_io_close(int fd);
int32_t qim_guess_filetype(const char *fn, int *ft);
int32_t qim_read_header(const char *fn, int fd, int ft, ImageHeader *ih, const char *opt);
int32_t qim_read_palette(int fd, int ft, ImageHeader *ih, PaletteEntry *pal);
int32_t qim_read_data(int fd, int ft, ImageHeader *ih, uint8_t *data);
""")
lib = ffi.dlopen(sys.argv[1])


def read(path):
    name = path.encode()
    ft = ffi.new("int *")
    assert lib.qim_guess_filetype(name, ft) == 0
    fd = lib.qim_io_open(name, 0x8004)
    assert fd >= 0
    try:
        ih = ffi.new("ImageHeader *")
        pal = ffi.new("PaletteEntry[256]")
        assert lib.qim_read_header(name, fd, ft[0], ih, b"") == 0
        assert lib.qim_read_palette(fd, ft[0], ih, pal) == 0
        assert ih.depth == 24
        width, height = ih.width, ih.height
        stride = (width * 24 + 31) // 32 * 4
        rows = np.zeros(stride * height, np.uint8)
        # CFFI lets go of Python's lock around the call.
        assert lib.qim_read_data(fd, ft[0], ih, ffi.from_buffer("uint8_t[]", rows)) == 0
    finally:
        lib.qim_io_close(fd)
    # Bottom-up blue-green-red rows into top-down red-green-blue: one copy.
    view = rows.reshape(height, stride)[::-1, : width * 3].reshape(height, width, 3)[:, :, ::-1]
    return np.ascontiguousarray(view)


pixels = read(sys.argv[2])
assert pixels.shape[2] == 3
