// The per-thread progress hook and the rules of its reports: rising, at most
// about kMaxReports a call, the last one at the total.  Also the stop a hook
// may ask for, and the input a call has taken in, which the work limit
// bounds.
#include "progress.h"

#include "read_limits.h"

namespace qim {

namespace {
constexpr int64_t kMaxReports = 1024;
// How often the stop hook is asked while a call takes in its file.
constexpr uint64_t kPollInputBytes = uint64_t(1) << 20;
}

constinit thread_local ProgressState t_progress __attribute__((tls_model("initial-exec"))) = {
    nullptr, nullptr, nullptr, 0, 0, 1, INT64_MAX, 0, 0, 1, 0, UINT64_MAX, UINT64_MAX, QIM_OK, 0};

namespace {

bool has_hook(const ProgressState &s) { return s.fn || s.stop_fn; }

// Calls the installed hook; a stop hook that asks to stop halts the call.
void call_hook(ProgressState &s, int64_t done, int64_t total) {
    if (s.fn) {
        s.fn(s.ctx, done, total);
    } else if (s.stop_fn && s.stop_fn(s.ctx, done, total) != 0) {
        progress_halt(QIM_STOPPED);
    }
}

// The next input count at which the call looks at its input again: the
// budget's end or the next poll of the stop hook, whichever comes first.
void rearm_input(ProgressState &s) {
    uint64_t next = s.input_budget;
    if (s.stop_fn && s.halt == QIM_OK) {
        const uint64_t poll = s.input + kPollInputBytes;
        if (poll < next) next = poll;
    }
    s.next_poll = next;
}

}  // namespace

void progress_forward(int64_t done) {
    ProgressState &s = t_progress;
    if (!has_hook(s) || s.total <= 0 || s.halt != QIM_OK) return;
    if (done > s.total) done = s.total;
    if (done <= s.last) return;
    s.last = done;
    progress_rearm(s);
    // The hook may itself read or write on this thread: what it sees of
    // t_progress is put back by that call's ProgressCall.
    call_hook(s, done, s.total);
}

void progress_poll() {
    ProgressState &s = t_progress;
    if (s.stop_fn && s.halt == QIM_OK) call_hook(s, s.last, s.total);
}

void progress_input_slow(uint64_t) {
    ProgressState &s = t_progress;
    if (s.input > s.input_budget) {
        progress_halt(QIM_LIMIT_WORK);
    } else {
        progress_poll();
    }
    rearm_input(s);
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
    if (!has_hook(s) || s.total <= 0 || s.last >= s.total) s.next = INT64_MAX;
    else s.next = s.last + s.step < s.total ? s.last + s.step : s.total;
}

ProgressCall::ProgressCall(const ImageHeader *ih, Kind kind) : saved_(t_progress) {
    ProgressState &s = t_progress;
    const bool known = ih && ih->width > 0 && ih->height > 0 &&
                       (ih->depth == 1 || ih->depth == 4 || ih->depth == 8 || ih->depth == 24);
    s.total = known ? ih->height : 0;
    s.stride = known ? (int64_t(ih->width) * ih->depth + 31) / 32 * 4 : 0;
    s.piece = 0, s.pieces = 1;
    s.last = 0;
    s.step = (s.total + kMaxReports - 1) / kMaxReports;
    if (s.step < 1) s.step = 1;
    s.input = 0;
    s.input_budget = known && kind == kRead ? read_input_budget(uint64_t(s.stride) * uint64_t(s.total))
                                            : UINT64_MAX;
    // A hook that asked to stop stops the call it was called from, and with
    // it every call that call makes.
    s.halt = saved_.halt == QIM_STOPPED ? QIM_STOPPED : QIM_OK;
    s.depth = saved_.depth + 1;
    progress_rearm(s);
    rearm_input(s);
}

// The hook itself (fn, stop_fn, ctx) is the thread's setting, not the call's:
// it stays.  A stop asked for inside a nested call stops the outer one too.
ProgressCall::~ProgressCall() {
    ProgressState &s = t_progress;
    const bool stopped = s.halt == QIM_STOPPED;
    ProgressState restored = saved_;
    restored.fn = s.fn, restored.stop_fn = s.stop_fn, restored.ctx = s.ctx;
    if (stopped && restored.depth > 0 && restored.halt == QIM_OK) restored.halt = QIM_STOPPED;
    s = restored;
    progress_rearm(s);
    rearm_input(s);
}

QimStatus ProgressCall::finish(QimStatus rc) {
    ProgressState &s = t_progress;
    if (s.halt != QIM_OK) return s.halt;
    if (rc == QIM_OK && has_hook(s) && s.last < s.total) {
        progress_forward(s.total);
        if (s.halt != QIM_OK) return s.halt;  // asked to stop at the last report
    }
    return rc;
}

}  // namespace qim

extern "C" {

QimStatus qim_set_progress(QimProgressFn fn, void *ctx) {
    qim::ProgressState &s = qim::t_progress;
    s.fn = fn;
    s.stop_fn = nullptr;
    s.ctx = fn ? ctx : nullptr;
    progress_rearm(s);  // set or cleared inside a call, it counts from there on
    return QIM_OK;
}

QimStatus qim_set_progress_stop(QimProgressStopFn fn, void *ctx) {
    qim::ProgressState &s = qim::t_progress;
    s.fn = nullptr;
    s.stop_fn = fn;
    s.ctx = fn ? ctx : nullptr;
    progress_rearm(s);
    qim::rearm_input(s);
    return QIM_OK;
}

QimStatus Qim_set_progress(QimProgressFn fn, void *ctx) { return qim_set_progress(fn, ctx); }
QimStatus Qim_set_progress_stop(QimProgressStopFn fn, void *ctx) { return qim_set_progress_stop(fn, ctx); }

}  // extern "C"
