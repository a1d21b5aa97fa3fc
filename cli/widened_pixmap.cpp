/*
 * Writes a palette picture as a pixmap, widening a group of rows into one small buffer and writing
 * it out before the next group. The buffer is allocated before the output file is begun, so
 * running out of memory there leaves the target untouched.
 */
#include "widened_pixmap.h"

#include "reduce_colours.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace cli {

namespace {

constexpr size_t kPieceBytes = size_t(256) << 10;  // rows written a call, at most

bool write_all(int fd, const uint8_t *p, size_t n) {
    while (n > 0) {
        // The cap keeps the count within an int.
        const int chunk = int(std::min<size_t>(n, size_t(1) << 30));
        const int done = qim_io_write(fd, p, chunk);
        if (done <= 0) return false;
        p += done, n -= size_t(done);
    }
    return true;
}

}  // namespace

bool write_widened_pixmap(const std::string &fn, const Picture &pic) {
    const size_t width = size_t(pic.ih.width), height = size_t(pic.ih.height), line = 3 * width;
    // A width of 1000 makes 3000-byte lines, 87 to a piece; a line longer than a piece divides to
    // 0 and is raised to one row.
    const size_t rows_a_piece = std::max<size_t>(1, std::min(height, kPieceBytes / line));
    PixelBuffer piece = allocate_pixels_reported(rows_a_piece * line, fn);
    if (!piece) return false;
    return write_file_atomically(fn, [&](int fd) {
        char header[64];
        const int n = std::snprintf(header, sizeof header, "P6\n%d %d 255\n", int(pic.ih.width), int(pic.ih.height));
        if (!write_all(fd, reinterpret_cast<const uint8_t *>(header), size_t(n))) return QimStatus(QIM_WRITE_FAILED);
        // The file's lines run from the top: the buffer's last row first.
        for (size_t y = 0; y < height;) {
            const size_t rows = std::min(rows_a_piece, height - y);
            for (size_t i = 0; i < rows; ++i, ++y) widen_row(pic, int(height - 1 - y), piece.get() + i * line, true);
            if (!write_all(fd, piece.get(), rows * line)) return QimStatus(QIM_WRITE_FAILED);
        }
        return QimStatus(QIM_OK);
    });
}

}  // namespace cli
