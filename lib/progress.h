// How far a reader or writer is, for the hook the calling thread installed
// with qim_set_progress.
//
// The entry points that do pixel work open a ProgressCall for the picture's
// rows; inside it the codec calls progress_rows(done) as rows are finished,
// in any order of rows but with `done` counting them.  With no hook set that
// is one load of a thread-local and one compare, so codecs call it once a
// row without a thought.  Threads a codec starts for itself have no hook:
// their calls do nothing, so the hook only ever runs on the caller's thread.
#pragma once

#include "vlqim.h"

#include <cstddef>
#include <cstdint>

namespace qim {

struct ProgressState {
    QimProgressFn fn = nullptr;
    void *ctx = nullptr;
    int64_t total = 0;         // rows of the call in progress
    int64_t last = 0;          // the last `done` handed to fn
    int64_t step = 1;          // rows between two reports
    int64_t next = INT64_MAX;  // the next `done` worth a report; INT64_MAX: nobody listens
    int64_t stride = 0;        // bytes a row of the call's picture takes in the caller's buffer
    uint64_t piece = 0, pieces = 1;  // the piece of the call progress_part counts within
};

extern thread_local ProgressState t_progress __attribute__((tls_model("initial-exec")));

void progress_forward(int64_t done);
// Sets `next` from the rest of the state.
void progress_rearm(ProgressState &s);

// `done` rows of the current picture are finished.
inline void progress_rows(int64_t done) {
    if (__builtin_expect(done >= t_progress.next, 0)) progress_forward(done);
}

// `bytes` of the caller's pixel buffer are finished, for codecs that move it
// in large blocks rather than row by row.
inline void progress_bytes(size_t bytes) {
    if (__builtin_expect(t_progress.next != INT64_MAX, 0) && t_progress.stride > 0)
        progress_rows(int64_t(bytes / size_t(t_progress.stride)));
}

// `part` of `whole` of the current piece of the call's pixel work is
// finished, for codecs whose unit is not a row (pixels of a packed run, the
// bytes of a strip).  The piece is the whole call unless progress_piece
// named one.
void progress_part_of_piece(uint64_t part, uint64_t whole);
inline void progress_part(uint64_t part, uint64_t whole) {
    if (__builtin_expect(t_progress.next != INT64_MAX, 0)) progress_part_of_piece(part, whole);
}

// The call's pixel work is `count` equal pieces (strips), of which the first
// `index` are finished and the next is under way.
void progress_piece_at(uint64_t index, uint64_t count);
inline void progress_piece(uint64_t index, uint64_t count) {
    if (__builtin_expect(t_progress.next != INT64_MAX, 0)) progress_piece_at(index, count);
}

// The span of one reading or writing call.  Calls nest (the state before is
// restored), so a codec may hand work to another entry point.
class ProgressCall {
public:
    // The rows of the picture `ih` describes (its height).
    explicit ProgressCall(const ImageHeader *ih);
    ~ProgressCall();
    ProgressCall(const ProgressCall &) = delete;
    ProgressCall &operator=(const ProgressCall &) = delete;

    // The call's result: a success reports the last rows if they were not.
    QimStatus finish(QimStatus rc);

private:
    int64_t saved_total_, saved_last_, saved_step_, saved_stride_;
    uint64_t saved_piece_, saved_pieces_;
};

}  // namespace qim
