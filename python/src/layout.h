// Between the library's pixel layout (rows bottom-up, padded to 4 bytes,
// 24-bit pixels blue-green-red, 1- and 4-bit pixels packed high bits first)
// and NumPy's: rows top-down without padding, red-green-blue triples or one
// palette index a byte.  Plain loops over buffers: callers run them with
// Python's lock released.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pyvlqim {

// Bytes of one library row.
size_t stride_of(int width, int depth);

// Library rows of `depth` bits (stride_of(width, depth) bytes each) into
// top-down rows of width * 3 bytes (24 bits) or width bytes (1, 4, 8 bits).
void library_to_array(const uint8_t *rows, int width, int height, int depth, uint8_t *array);

// The same in place, for 24- and 8-bit pictures (false for other depths):
// the buffer holds the library's rows, and then the array's in its first
// width * 3 (or width) * height bytes.
bool library_to_array_in_place(uint8_t *buffer, int width, int height, int depth);

// The other way: top-down rows into library rows, padding bytes zero.
// Indices must fit `depth` bits (the caller checks).
void array_to_library(const uint8_t *array, int width, int height, int depth, uint8_t *rows);

}  // namespace pyvlqim
