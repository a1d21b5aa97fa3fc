// Threads inside one library call: a team that runs the items of a job on
// several threads (the caller's among them) and is gone when the call ends.
//
// Readers and writers take the option word threads=N: N threads at most,
// 1 for none besides the caller's; without it, the machine's cores, at most
// kDefaultThreadsCap.  A codec splits its work only when the piece of work
// is large enough to pay for the threads, and its results are the same for
// every N.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <pthread.h>

namespace qim {

constexpr unsigned kDefaultThreadsCap = 8;
constexpr unsigned kMaxThreads = 64;

// The threads the option string asks for: threads=N (clamped to
// 1..kMaxThreads; a value below 1 means the default), else the default.
unsigned threads_from_options(const char *opt);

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
    // helpers); returns when all have returned.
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

}  // namespace qim
