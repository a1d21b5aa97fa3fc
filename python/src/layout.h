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

// The same in place, for a buffer whose library rows have no padding
// (width * 3 or width bytes): 24- and 8-bit pictures only.
bool library_to_array_in_place(uint8_t *buffer, int width, int height, int depth);

// The other way: top-down rows into library rows, padding bytes zero.
// Indices must fit `depth` bits (the caller checks).
void array_to_library(const uint8_t *array, int width, int height, int depth, uint8_t *rows);

}  // namespace pyvlqim
