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

// Constant-initialised, so that no thread-local wrapper stands between a
// codec and the state (the sanitizers see a plain thread-local object).
struct ProgressState {
    QimProgressFn fn;           // the hook of qim_set_progress, or
    QimProgressStopFn stop_fn;  // the one of qim_set_progress_stop (one of them at most)
    void *ctx;
    int64_t total;   // rows of the call in progress
    int64_t last;    // the last `done` handed to the hook
    int64_t step;    // rows between two reports
    int64_t next;    // the next `done` worth a report; INT64_MAX: nobody listens
    int64_t stride;  // bytes a row of the call's picture takes in the caller's buffer
    uint64_t piece, pieces;  // the piece of the call progress_part counts within
    // What the call has taken in through the file routines, what it may
    // take (the work limit of a read), and when the stop hook is next asked
    // about it.
    uint64_t input, input_budget, next_poll;
    // Not 0 once the call must end: QIM_STOPPED or the limit it passed.  The
    // file routines then fail, so every codec comes back soon, and the entry
    // point returns this status.
    QimStatus halt;
    int32_t depth;  // calls under way on this thread (they nest)
};

extern constinit thread_local ProgressState t_progress __attribute__((tls_model("initial-exec")));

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

// Asks the stop hook (if one is set and nothing halted the call yet) whether
// to go on, with the last report's rows: for long stretches without a new
// row.
void progress_poll();

// The call must end with `status` (a limit's); the first such status stays.
inline void progress_halt(QimStatus status) {
    if (t_progress.halt == QIM_OK) t_progress.halt = status;
}
inline bool progress_halted() { return t_progress.halt != QIM_OK; }

// `n` bytes came in through the file routines.
void progress_input_slow(uint64_t n);
inline void progress_input(uint64_t n) {
    t_progress.input += n;
    if (__builtin_expect(t_progress.input >= t_progress.next_poll, 0)) progress_input_slow(n);
}

// The span of one reading or writing call.  Calls nest (the state before is
// restored), so a codec may hand work to another entry point.
class ProgressCall {
public:
    enum Kind { kWrite, kRead };
    // The rows of the picture `ih` describes (its height); a read may take
    // in the work limit's bytes of file for the picture's buffer.  A null ih:
    // a span without rows (a header, a count of images), whose input is not
    // limited.
    explicit ProgressCall(const ImageHeader *ih, Kind kind = kWrite);
    ~ProgressCall();
    ProgressCall(const ProgressCall &) = delete;
    ProgressCall &operator=(const ProgressCall &) = delete;

    // The call's result: the status that halted it, if any; else rc, and a
    // success reports the last rows if they were not.
    QimStatus finish(QimStatus rc);

private:
    ProgressState saved_;
};

}  // namespace qim
