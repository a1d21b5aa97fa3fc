// Threads inside one library call: how many a call uses, and a team that
// runs the call's work on them (the calling thread among them).  Every
// thread a call starts has ended when the call returns, and callers keep
// their results identical for every thread count.
//
// The thread-count rule lives here alone:
//   - readers and writers take the option word threads=N (N threads at most,
//     1 for none besides the caller's); without it, or with N below 1, the
//     cores this process may run on (its CPU affinity, at most its cgroup's
//     CPU quota), at most kMaxWorkers;
//   - work below the size the caller names, from which threads pay, runs on
//     the calling thread;
//   - work whose threads wait on one another, or rounds that wait for all
//     their threads, count by default only the cores the machine has left
//     idle (lockstep_worker_count, idle_threads_for); threads=N is taken
//     as asked.
// Only the calling thread may call the file routines: the work handed to
// the team reads and writes memory only.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>

#include <pthread.h>

namespace qim {

// Most threads a call uses by default.
constexpr int kMaxWorkers = 8;
// Most threads threads=N may ask for.
constexpr unsigned kMaxThreads = 64;

// What threads_from_options gives without a count: the cores this process
// may run on (its CPU affinity, at most its cgroup's CPU quota), at most
// kMaxWorkers, resolved by threads_for and idle_threads_for.
constexpr unsigned kDefaultThreads = 0;

// The threads the option string asks for: threads=N (clamped to
// 1..kMaxThreads; below 1 means the default), else kDefaultThreads.
unsigned threads_from_options(const char *opt);

// Threads for work of `size` units (pixels, bytes) when `asked` threads are
// allowed: 1 below `min_size`, else `asked` (or the default), at most
// `most`; or what set_worker_override asked for.
unsigned threads_for(unsigned asked, uint64_t size, uint64_t min_size, unsigned most = kMaxThreads);

// The same for work in rounds that each wait for all their threads (a
// thread the system puts aside holds up the round): the default is at most
// the cores the machine has left idle, the cores less the load of the last
// minute; a count the caller asked for is taken as it is.
unsigned idle_threads_for(unsigned asked, uint64_t size, uint64_t min_size, unsigned most = kMaxThreads);

// The cores a CPU quota allows, from the text of a cgroup's cpu.max
// ("QUOTA PERIOD", microseconds) or version 1's quota and period joined by
// a space: the quota over the period rounded up; 0 when there is no quota
// ("max", -1) or the text is not one.
unsigned cores_of_quota(const char *text);

// The same without an option: the default of threads_from_options.
int worker_count(uint64_t pixels, uint64_t min_pixels, int most = kMaxWorkers);

// For work whose threads wait on one another: only the cores the machine
// has left idle count, as for idle_threads_for, so a machine already busier
// than its cores gets one thread.
int lockstep_worker_count(uint64_t pixels, uint64_t min_pixels, int most = kMaxWorkers);

// For tests: every later count above
// answers n (1 .. kMaxThreads), whatever the option or the size; 0 restores
// the rule.
void set_worker_override(int n);

class WorkerTeam {
public:
    // Starts up to threads - 1 helper threads; with fewer (a thread that
    // could not be started), the work is shared by those there are.
    explicit WorkerTeam(unsigned threads);
    // Stops and joins every helper.
    ~WorkerTeam();
    WorkerTeam(const WorkerTeam &) = delete;
    WorkerTeam &operator=(const WorkerTeam &) = delete;

    // Threads that take part in run(), the caller's included.
    unsigned size() const { return helpers_ + 1; }

    // Calls job(ctx, worker, item) once for every item in [0, items), each
    // on one of the threads (worker 0 is the caller's, 1..size()-1 the
    // helpers), items handed out in increasing order; returns when all have
    // returned.
    void run(size_t items, void (*job)(void *ctx, unsigned worker, size_t item), void *ctx);

    template <typename F>
    void run(size_t items, F &f) {
        run(items, [](void *c, unsigned w, size_t i) { (*static_cast<F *>(c))(w, i); }, &f);
    }

private:
    struct Helper {
        WorkerTeam *team;
        unsigned worker;
        pthread_t thread;
    };
    static void *helper_main(void *arg);
    void work(unsigned worker);

    std::mutex mutex_;
    std::condition_variable start_, done_;
    Helper helpers_list_[kMaxThreads];
    unsigned helpers_ = 0;
    // The current job, guarded by mutex_ (its items are handed out under it too).
    void (*job_)(void *, unsigned, size_t) = nullptr;
    void *ctx_ = nullptr;
    size_t items_ = 0, next_ = 0;
    unsigned generation_ = 0;  // counts the jobs; a helper works once on each
    unsigned busy_ = 0;        // helpers that have not finished the current job
    bool stop_ = false;
};

// Jobs numbered 0, 1, 2, ... in the order the calling thread submits them,
// each run once on a helper thread as soon as one is free, or on the
// calling thread while it waits; they finish in any order and the calling
// thread collects them in order.  No thread waits for a round: a thread
// the system puts aside holds up its own job alone, so such work may take
// the ordinary thread count.  At most kJobsInFlight jobs are submitted and
// not yet waited for.
//   job(ctx, ticket) does job number `ticket`.
class JobQueue {
public:
    static constexpr size_t kJobsInFlight = 2 * kMaxThreads;

    // The calling thread and up to threads - 1 helpers (fewer if the system
    // refuses to start them; with none, each job runs when it is waited for).
    JobQueue(unsigned threads, void (*job)(void *ctx, size_t ticket), void *ctx);
    // Waits for the jobs under way and joins the helpers; jobs that have not
    // started are dropped (wait for those whose results matter).
    ~JobQueue();
    JobQueue(const JobQueue &) = delete;
    JobQueue &operator=(const JobQueue &) = delete;

    unsigned size() const { return helpers_ + 1; }
    // Job number submitted() may start.
    void submit();
    size_t submitted() const { return submitted_; }
    // Returns once job `ticket` (the oldest not yet waited for) has
    // finished, running jobs that have not started on this thread meanwhile.
    void wait(size_t ticket);

private:
    struct Helper {
        JobQueue *queue;
        pthread_t thread;
    };
    static void *helper_main(void *arg);

    void (*job_)(void *, size_t);
    void *ctx_;
    std::mutex mutex_;
    std::condition_variable start_, finished_;
    Helper helpers_list_[kMaxThreads];
    unsigned helpers_ = 0;
    // Guarded by mutex_: jobs submitted, jobs started, and which of the
    // jobs in flight have finished (by ticket modulo kJobsInFlight).
    size_t submitted_ = 0, started_ = 0;
    bool finished_flags_[kJobsInFlight] = {};
    bool stop_ = false;
};

// Runs work() on `count` threads at once (the calling thread and count - 1
// others, fewer if the system refuses to start them), for work that claims
// its own share (an atomic counter of rows or bands), and joins them all.
template <typename F>
void run_workers(int count, F &work) {
    if (count <= 1) {
        work();
        return;
    }
    WorkerTeam team{unsigned(count)};
    auto each = [&work](unsigned, size_t) { work(); };
    team.run(team.size(), each);
}

// Rows [0, rows) of a picture written in bands of `band_rows`: each band
// encoded on its own, side by side on `threads` threads, and the bands
// handed in order to the calling thread, which alone writes.
//   encode(y0, y1, out, in_turn) encodes rows y0 .. y1 - 1 into `out`
//   (room for `band_bytes`) and returns the bytes it put there, or SIZE_MAX
//   when its own scratch memory cannot be had; `in_turn` says that the
//   calling thread encodes every band in order (so it may report its rows
//   to the progress hook as it goes);
//   write(y0, y1, bytes, n) writes a band and returns false to stop.
// With one thread the bands are encoded and written in turn.
enum class BandsEnd { Written, OutOfMemory, Stopped };

// About how many bytes a writer's band holds, and from how many bytes of
// rows a writer's bands pay for threads.
constexpr size_t kBandBytes = size_t(256) << 10;
constexpr uint64_t kBandThreadsFrom = uint64_t(1) << 20;

template <typename Encode, typename Write>
BandsEnd write_bands_in_order(unsigned threads, size_t rows, size_t band_rows, size_t band_bytes, Encode &&encode,
                              Write &&write) {
    if (rows == 0) return BandsEnd::Written;
    band_rows = std::max<size_t>(1, band_rows);
    const size_t bands = (rows + band_rows - 1) / band_rows;
    WorkerTeam team{unsigned(std::min<size_t>(bands, threads < 1 ? 1 : threads))};
    // A round is a band for every thread: their bytes are held until the
    // calling thread writes them in order.
    const size_t round = std::min<size_t>(bands, team.size());
    std::unique_ptr<std::unique_ptr<uint8_t[]>[]> buffers(new (std::nothrow) std::unique_ptr<uint8_t[]>[round]);
    std::unique_ptr<size_t[]> used(new (std::nothrow) size_t[round]);
    if (!buffers || !used) return BandsEnd::OutOfMemory;
    for (size_t k = 0; k < round; ++k)
        if (!(buffers[k] = std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[band_bytes ? band_bytes : 1])))
            return BandsEnd::OutOfMemory;
    for (size_t first = 0; first < bands; first += round) {
        const size_t count = std::min(round, bands - first);
        auto one = [&](unsigned, size_t k) {
            const size_t y0 = (first + k) * band_rows;
            used[k] = encode(y0, std::min(rows, y0 + band_rows), buffers[k].get(), team.size() == 1);
        };
        team.run(count, one);
        for (size_t k = 0; k < count; ++k) {
            if (used[k] == SIZE_MAX) return BandsEnd::OutOfMemory;
            const size_t y0 = (first + k) * band_rows;
            if (!write(y0, std::min(rows, y0 + band_rows), buffers[k].get(), used[k])) return BandsEnd::Stopped;
        }
    }
    return BandsEnd::Written;
}

}  // namespace qim
