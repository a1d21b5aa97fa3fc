// The per-thread progress hook and the rules of its reports: rising, at most
// about kMaxReports a call, the last one at the total.
#include "progress.h"

namespace qim {

namespace {
constexpr int64_t kMaxReports = 1024;
}

thread_local ProgressState t_progress __attribute__((tls_model("initial-exec")));

void progress_forward(int64_t done) {
    ProgressState &s = t_progress;
    if (!s.fn || s.total <= 0) return;
    if (done > s.total) done = s.total;
    if (done <= s.last) return;
    s.last = done;
    progress_rearm(s);
    // The hook may itself read or write on this thread: what it sees of
    // t_progress is put back by that call's ProgressCall.
    s.fn(s.ctx, done, s.total);
}

void progress_part_of_piece(uint64_t part, uint64_t whole) {
    ProgressState &s = t_progress;
    if (whole == 0 || s.pieces == 0) return;
    if (part > whole) part = whole;
    const unsigned __int128 rows = (unsigned __int128)uint64_t(s.total) * (s.piece * whole + part);
    progress_rows(int64_t(rows / ((unsigned __int128)s.pieces * whole)));
}

void progress_piece_at(uint64_t index, uint64_t count) {
    ProgressState &s = t_progress;
    if (count == 0 || index >= count) return;
    s.piece = index, s.pieces = count;
    progress_part_of_piece(0, 1);
}

void progress_rearm(ProgressState &s) {
    if (!s.fn || s.total <= 0 || s.last >= s.total) s.next = INT64_MAX;
    else s.next = s.last + s.step < s.total ? s.last + s.step : s.total;
}

ProgressCall::ProgressCall(const ImageHeader *ih)
    : saved_total_(t_progress.total),
      saved_last_(t_progress.last),
      saved_step_(t_progress.step),
      saved_stride_(t_progress.stride),
      saved_piece_(t_progress.piece),
      saved_pieces_(t_progress.pieces) {
    ProgressState &s = t_progress;
    const bool known = ih->width > 0 && ih->height > 0 &&
                       (ih->depth == 1 || ih->depth == 4 || ih->depth == 8 || ih->depth == 24);
    s.total = known ? ih->height : 0;
    s.stride = known ? (int64_t(ih->width) * ih->depth + 31) / 32 * 4 : 0;
    s.piece = 0, s.pieces = 1;
    s.last = 0;
    s.step = (s.total + kMaxReports - 1) / kMaxReports;
    if (s.step < 1) s.step = 1;
    progress_rearm(s);
}

// The hook itself (fn, ctx) is the thread's setting, not the call's: it stays.
ProgressCall::~ProgressCall() {
    ProgressState &s = t_progress;
    s.total = saved_total_, s.last = saved_last_, s.step = saved_step_, s.stride = saved_stride_;
    s.piece = saved_piece_, s.pieces = saved_pieces_;
    progress_rearm(s);
}

QimStatus ProgressCall::finish(QimStatus rc) {
    if (rc == QIM_OK && t_progress.fn && t_progress.last < t_progress.total) progress_forward(t_progress.total);
    return rc;
}

}  // namespace qim

extern "C" {

QimStatus qim_set_progress(QimProgressFn fn, void *ctx) {
    qim::ProgressState &s = qim::t_progress;
    s.fn = fn;
    s.ctx = fn ? ctx : nullptr;
    progress_rearm(s);  // set or cleared inside a call, it counts from there on
    return QIM_OK;
}

QimStatus Qim_set_progress(QimProgressFn fn, void *ctx) { return qim_set_progress(fn, ctx); }

}  // extern "C"
