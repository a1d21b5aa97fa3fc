/*
 * Turns the library's row reports into a sparse series of whole percentages. A LibraryProgress
 * registers a static function with itself as the context pointer; each report goes through its
 * meter, and what the meter lets through goes to the show function. The destructor takes the hook
 * away, so the library keeps no pointer to a dead object.
 */
#include "pictures/progressmeter.h"

#include "vlqim.h"

#include <chrono>
#include <utility>

namespace vendrel {

int64_t ProgressMeter::steadyMilliseconds() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// clock_ is declared before start_, so the member is ready when start_ calls it; the parameter has
// already been moved from.
ProgressMeter::ProgressMeter(Clock clock) : clock_(std::move(clock)), start_(clock_()) {}

int ProgressMeter::offer(int64_t done, int64_t total) {
    if (total <= 0) return -1;
    // Rounded down: 999 of 1000 gives 99, and 100 appears only once done reaches total.
    const int percent = done <= 0 ? 0 : done >= total ? 100 : int(done * 100 / total);
    if (percent == shown_) return -1;
    const int64_t now = clock_();
    // A percentage held back here is not stored in shown_, so the same number can still pass at a
    // later report.
    if (now - start_ < kQuietMs) return -1;
    if (now - lastShown_ < kGapMs) return -1;
    shown_ = percent;
    lastShown_ = now;
    return percent;
}

QString withPercent(const QString &text, int percent) {
    if (percent < 0) return text;
    return QStringLiteral("%1 %2%").arg(text).arg(percent);
}

LibraryProgress::LibraryProgress(ProgressMeter::Clock clock, std::function<void(int)> show,
                                 std::function<bool()> stop)
    : meter_(std::move(clock)), show_(std::move(show)), stop_(std::move(stop)) {
    if (stop_) qim_set_progress_stop(&LibraryProgress::reportAndAsk, this);
    else qim_set_progress(&LibraryProgress::report, this);
}

LibraryProgress::~LibraryProgress() { qim_set_progress(nullptr, nullptr); }

void LibraryProgress::report(void *self, int64_t done, int64_t total) {
    auto *p = static_cast<LibraryProgress *>(self);
    if (const int percent = p->meter_.offer(done, total); percent >= 0) p->show_(percent);
}

int LibraryProgress::reportAndAsk(void *self, int64_t done, int64_t total) {
    report(self, done, total);
    return static_cast<LibraryProgress *>(self)->stop_() ? 1 : 0;
}

}  // namespace vendrel
