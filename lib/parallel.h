// Work shared among a few threads inside one library call.
//
// A call that splits its work asks worker_count() how many threads to use and
// hands run_workers() one function that every thread runs; the function takes
// its share itself (an atomic counter of rows or bands), so it works for any
// number of threads, including the calling thread alone.  Every thread has
// ended when run_workers returns.  Callers keep their results identical for
// every thread count.
#pragma once

#include <cstdint>

namespace qim {

// Most threads a call uses.
constexpr int kMaxWorkers = 8;

// Threads for work on `pixels` pixels: 1 below `min_pixels`, else the cores
// this process may run on, at most `most` (itself at most kMaxWorkers); or
// what set_worker_override asked for.
int worker_count(uint64_t pixels, uint64_t min_pixels, int most = kMaxWorkers);

// The same for work whose threads wait on one another (a thread the system
// puts aside holds up the others): only the cores the machine has left idle
// count, the cores less the load of the last minute, so a machine already
// busier than its cores gets one thread.
int lockstep_worker_count(uint64_t pixels, uint64_t min_pixels, int most = kMaxWorkers);

// For tests: every later worker_count and lockstep_worker_count answers n (1 .. kMaxWorkers), whatever
// the size; 0 restores the rule.
void set_worker_override(int n);

// Runs work(context) on `count` threads: the calling thread and count - 1
// others (fewer if the system refuses to start them), and joins them all.
void run_workers(int count, void (*work)(void *context), void *context);

template <typename F>
void run_workers(int count, F &work) {
    run_workers(count, [](void *f) { (*static_cast<F *>(f))(); }, &work);
}

}  // namespace qim
