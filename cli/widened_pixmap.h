// Writing a palette picture as a pixmap (P6) file one row at a time.
#pragma once

#include "picture_io.h"

#include <string>

namespace cli {

// Writes `pic` (1, 4 or 8 bits) to fn as a pixmap of its colours, widening
// one row at a time: the file is byte for byte the one the library's pixmap
// writer makes of the picture widened to 24 bits, but the 24-bit picture is
// never held.  Atomic as write_file_atomically; false after a report.
bool write_widened_pixmap(const std::string &fn, const Picture &pic);

}  // namespace cli
