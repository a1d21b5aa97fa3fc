// The rows a reader's file lacked: a picture whose pixel data ends before its
// last row is a read failure (the format's read-failed status), and the rows
// that were read stay in the caller's buffer.
//
// A reader that meets the end of its data early calls rows_missing with the
// rows it could not fill, counted from the top of the picture, and returns
// what that returns.  qim_read_data (and qim_convert_rows) clear the record
// when they start and, after a failure, set the missing rows' bytes of the
// caller's buffer to zero, so the caller sees exactly the rows the file held
// and can ask which were not there (qim_missing_rows).  The record is the
// calling thread's, like the progress hook.
#pragma once

#include "vlqim.h"

#include <cstddef>
#include <cstdint>

namespace qim {

struct MissingRows {
    int64_t first = 0;  // first missing row, counted from the top
    int64_t count = 0;  // 0: nothing is missing
};

extern thread_local MissingRows t_missing_rows;

inline void missing_rows_clear() { t_missing_rows = MissingRows{}; }

// Records that rows [first, first + count) of the picture, counted from the
// top, are not in the file, and returns `status` (the format's read-failed
// status).  A reader whose rows arrive out of order records the span from the
// first missing row to the last; a second call widens the span.
QimStatus rows_missing(int64_t first, int64_t count, QimStatus status = QIM_READ_FAILED);

// The two common cases.  A file that stores its rows from the top and ended
// after `rows_read` of `height` rows lacks the rows below them:
inline QimStatus rows_missing_below(int64_t rows_read, int64_t height, QimStatus status = QIM_READ_FAILED) {
    return rows_missing(rows_read, height - rows_read, status);
}
// A file that stores its rows from the bottom lacks the rows above them:
inline QimStatus rows_missing_above(int64_t rows_read, int64_t height, QimStatus status = QIM_READ_FAILED) {
    return rows_missing(0, height - rows_read, status);
}

// The end of a reading call into `data` (the picture `ih`, rows bottom-up at
// the library's stride; null for a call without a buffer): after a failure
// the record is clipped to the picture and the missing rows' bytes are set to
// zero; after a success nothing counts as missing.
void finish_missing_rows(QimStatus rc, const ImageHeader *ih, uint8_t *data);

}  // namespace qim
