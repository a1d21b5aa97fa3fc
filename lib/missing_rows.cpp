/*
 * Keeps one span of missing rows for each thread: readers widen it, the end of the reading call
 * clips it and blanks those rows, and the C functions report it afterwards.
 */
#include "missing_rows.h"

#include <algorithm>
#include <cstring>

namespace qim {

thread_local MissingRows t_missing_rows;

QimStatus rows_missing(int64_t first, int64_t count, QimStatus status) {
    if (count <= 0) return status;
    MissingRows &m = t_missing_rows;
    if (m.count == 0) {
        m.first = first, m.count = count;
    } else {
        // The end is computed before first moves, because count is relative to the old first. Gaps
        // are swallowed: rows 2 to 3, then 6 to 7, become first 2, count 6.
        const int64_t end = std::max(m.first + m.count, first + count);
        m.first = std::min(m.first, first);
        m.count = end - m.first;
    }
    return status;
}

void finish_missing_rows(QimStatus rc, const ImageHeader *ih, uint8_t *data) {
    MissingRows &m = t_missing_rows;
    if (rc == QIM_OK || m.count <= 0 || ih->width <= 0 || ih->height <= 0) {
        m = MissingRows{};
        return;
    }
    const int64_t height = ih->height;
    const int64_t first = std::clamp<int64_t>(m.first, 0, height);
    const int64_t end = std::clamp<int64_t>(m.first + m.count, 0, height);
    m.first = first, m.count = end - first;
    if (m.count == 0 || !data) return;
    // Rows are padded to whole 32-bit words: 10 pixels of 24 bits give 271 / 32 * 4 = 32 bytes.
    const size_t stride = size_t((int64_t(ih->width) * ih->depth + 31) / 32 * 4);
    // Picture rows [first, end) from the top are buffer rows
    // [height - end, height - first) from the bottom.
    std::memset(data + size_t(height - end) * stride, 0, size_t(m.count) * stride);
}

}  // namespace qim

extern "C" {

QimStatus qim_missing_rows(int32_t *first, int32_t *count) {
    if (!first || !count) return QIM_BAD_ARGUMENT;
    const qim::MissingRows m = qim::t_missing_rows;
    *first = int32_t(m.count > 0 ? m.first : 0);
    *count = int32_t(m.count);
    return QIM_OK;
}

QimStatus Qim_missing_rows(int32_t *first, int32_t *count) { return qim_missing_rows(first, count); }

}  // extern "C"
