#include "parallel.h"

#include <atomic>
#include <cstdlib>

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

namespace qim {

namespace {

std::atomic<int> g_override{0};

int usable_cores() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) return n;
    }
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? int(n) : 1;
}

struct Job {
    void (*work)(void *);
    void *context;
};

void *thread_main(void *job) {
    const Job *j = static_cast<const Job *>(job);
    j->work(j->context);
    return nullptr;
}

}  // namespace

int worker_count(uint64_t pixels, uint64_t min_pixels, int most) {
    if (const int n = g_override.load(std::memory_order_relaxed); n > 0) return n;
    if (pixels < min_pixels) return 1;
    if (most > kMaxWorkers) most = kMaxWorkers;
    const int cores = usable_cores();
    return cores < most ? cores : most < 1 ? 1 : most;
}

int lockstep_worker_count(uint64_t pixels, uint64_t min_pixels, int most) {
    const int n = worker_count(pixels, min_pixels, most);
    if (n == 1 || g_override.load(std::memory_order_relaxed) > 0) return n;
    double load = 0;
    if (getloadavg(&load, 1) != 1) return n;
    const double idle = double(usable_cores()) - load + 0.5;
    return idle < 1 ? 1 : idle < n ? int(idle) : n;
}

void set_worker_override(int n) {
    g_override.store(n < 0 ? 0 : n > kMaxWorkers ? kMaxWorkers : n, std::memory_order_relaxed);
}

void run_workers(int count, void (*work)(void *context), void *context) {
    Job job{work, context};
    pthread_t threads[kMaxWorkers];
    int started = 0;
    for (int i = 1; i < count && i < kMaxWorkers; ++i) {
        if (pthread_create(&threads[started], nullptr, thread_main, &job) != 0) break;
        ++started;
    }
    work(context);
    for (int i = 0; i < started; ++i) pthread_join(threads[i], nullptr);
}

}  // namespace qim
