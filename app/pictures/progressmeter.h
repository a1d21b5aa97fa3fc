// How far a long load or save is, for the title and the status bar.
//
// The file thread installs a LibraryProgress around its library calls; the
// library reports rows, the ProgressMeter decides which reports are worth a
// message to the main thread, and the caller's function posts the text.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>

namespace vendrel {

// Nothing during the first second of the work (most loads and saves end
// before anybody would read a number); after that a whole percentage when it
// changed and no sooner than kGapMs after the last one, so that the main
// thread hears of it a few times a second at most.
class ProgressMeter {
public:
    // Milliseconds from any fixed point; replaceable so that tests need no
    // real time.
    using Clock = std::function<int64_t()>;
    static constexpr int64_t kQuietMs = 1000;
    static constexpr int64_t kGapMs = 250;
    static int64_t steadyMilliseconds();

    // The work starts now.
    explicit ProgressMeter(Clock clock = steadyMilliseconds);

    // The percentage to show for `done` of `total`, or -1 when there is
    // nothing new worth showing.
    int offer(int64_t done, int64_t total);

    // A new stage of the same work (the next frame or image): its
    // percentage starts afresh (the same number is news again), still no
    // sooner than kGapMs after the last one shown.
    void nextStage() { shown_ = -1; }

private:
    Clock clock_;
    int64_t start_;
    int64_t lastShown_ = INT64_MIN / 2;  // when a percentage was shown last, in any stage
    int shown_ = -1;  // the percentage shown last in this stage; -1: none yet
};

// "Saving..." and 42 give "Saving... 42%"; a negative percentage leaves the
// text as it is.  The one place where the percentage joins a text.
QString withPercent(const QString &text, int percent);

// The library's progress hook of the calling thread for the lifetime of
// this object: what the meter lets through goes to `show` (on this thread).
// With `stop`, the hook also asks the library whether to go on: once `stop`
// answers true the call under way ends soon with QIM_STOPPED (it is asked
// at every report, and during long stretches without one).
class LibraryProgress {
public:
    LibraryProgress(ProgressMeter::Clock clock, std::function<void(int percent)> show,
                    std::function<bool()> stop = {});
    ~LibraryProgress();
    LibraryProgress(const LibraryProgress &) = delete;
    LibraryProgress &operator=(const LibraryProgress &) = delete;

    void nextStage() { meter_.nextStage(); }

private:
    static void report(void *self, int64_t done, int64_t total);
    static int reportAndAsk(void *self, int64_t done, int64_t total);
    ProgressMeter meter_;
    std::function<void(int)> show_;
    std::function<bool()> stop_;
};

}  // namespace vendrel
