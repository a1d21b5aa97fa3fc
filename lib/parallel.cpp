/*
 * Chooses a thread count for a piece of work and shares out its items among a team of pthreads.
 * Counts start from the option string or the usable cores, then pass through the size limits and,
 * for work in rounds, the machine's load; a test override goes before all of these. A team keeps
 * its helpers asleep between jobs: run() publishes a job under the mutex, wakes them, takes items
 * itself and waits until every helper has checked in. One run() must return before the next
 * begins.
 */
#include "parallel.h"

#include "internal.h"

#include <atomic>
#include <cstdlib>

#include <sched.h>
#include <unistd.h>

namespace qim {

namespace {

std::atomic<int> g_override{0};

unsigned usable_cores() {
    cpu_set_t set;
    // The affinity mask comes first, so a process pinned to 2 of 16 cores counts 2; the online
    // count is the fallback.
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) return unsigned(n);
    }
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? unsigned(n) : 1;
}

unsigned default_threads() {
    const unsigned cores = usable_cores();
    return cores < unsigned(kMaxWorkers) ? cores : unsigned(kMaxWorkers);
}

int forced() { return g_override.load(std::memory_order_relaxed); }

}  // namespace

unsigned threads_from_options(const char *opt) {
    int n = 0;
    if (opt && option_int(opt, "threads=", &n) && n >= 1) return unsigned(n) < kMaxThreads ? unsigned(n) : kMaxThreads;
    return default_threads();
}

unsigned threads_for(unsigned asked, uint64_t size, uint64_t min_size, unsigned most) {
    // The override beats min_size and most as well, so small test inputs can still run on several
    // threads.
    if (const int n = forced(); n > 0) return unsigned(n);
    if (size < min_size) return 1;
    if (most < 1) most = 1;
    if (asked < 1) asked = 1;
    return asked < most ? asked : most;
}

int worker_count(uint64_t pixels, uint64_t min_pixels, int most) {
    return int(threads_for(default_threads(), pixels, min_pixels, most < 1 ? 1u : unsigned(most)));
}

namespace {

// At most the cores the machine has left idle: the cores less the load of
// the last minute, at least 1.
unsigned at_most_idle(unsigned n) {
    if (n <= 1 || forced() > 0) return n;
    double load = 0;
    if (getloadavg(&load, 1) != 1) return n;
    // The half rounds to the nearest count: 8 cores at load 2.3 give 6.2, hence 6 threads.
    const double idle = double(usable_cores()) - load + 0.5;
    return idle < 1 ? 1 : idle < double(n) ? unsigned(idle) : n;
}

}  // namespace

unsigned idle_threads_for(unsigned asked, uint64_t size, uint64_t min_size, unsigned most) {
    return at_most_idle(threads_for(asked, size, min_size, most));
}

int lockstep_worker_count(uint64_t pixels, uint64_t min_pixels, int most) {
    return int(at_most_idle(unsigned(worker_count(pixels, min_pixels, most))));
}

void set_worker_override(int n) {
    g_override.store(n < 0 ? 0 : n > int(kMaxThreads) ? int(kMaxThreads) : n, std::memory_order_relaxed);
}

// ---- the team ---------------------------------------------------------------

WorkerTeam::WorkerTeam(unsigned threads) {
    if (threads > kMaxThreads) threads = kMaxThreads;
    for (unsigned i = 1; i < threads; ++i) {
        // Helper i uses slot i - 1. Its address goes to the thread, so the slot must stay put, and
        // team and worker are set before the thread starts.
        Helper &h = helpers_list_[helpers_];
        h.team = this, h.worker = i;
        if (pthread_create(&h.thread, nullptr, helper_main, &h) != 0) break;
        ++helpers_;
    }
}

WorkerTeam::~WorkerTeam() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under the mutex, so a helper about to sleep cannot miss the wake-up.
        stop_ = true;
    }
    start_.notify_all();
    for (unsigned i = 0; i < helpers_; ++i) pthread_join(helpers_list_[i].thread, nullptr);
}

void *WorkerTeam::helper_main(void *arg) {
    const Helper &h = *static_cast<Helper *>(arg);
    WorkerTeam &team = *h.team;
    // Generation 0 is "no job yet": a helper that starts late still sees
    // the first job, and run() never starts a job before every helper has
    // finished the one before.
    unsigned seen = 0;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(team.mutex_);
            team.start_.wait(lock, [&] { return team.stop_ || team.generation_ != seen; });
            if (team.stop_) return nullptr;
            seen = team.generation_;
        }
        team.work(h.worker);
    }
}

void WorkerTeam::work(unsigned worker) {
    std::unique_lock<std::mutex> lock(mutex_);
    while (next_ < items_) {
        // Claimed under the lock, so no item runs twice; the job itself runs unlocked.
        const size_t item = next_++;
        lock.unlock();
        job_(ctx_, worker, item);
        lock.lock();
    }
    if (worker != 0 && --busy_ == 0) done_.notify_all();
}

void WorkerTeam::run(size_t items, void (*job)(void *, unsigned, size_t), void *ctx) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        job_ = job, ctx_ = ctx, items_ = items, next_ = 0;
        busy_ = helpers_;
        ++generation_;
    }
    start_.notify_all();
    work(0);
    std::unique_lock<std::mutex> lock(mutex_);
    // Waits for helpers that got no item too, since a late one could otherwise meet the next job's
    // fields or miss a generation.
    done_.wait(lock, [&] { return busy_ == 0; });
}

}  // namespace qim
