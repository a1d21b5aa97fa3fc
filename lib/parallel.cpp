/*
 * Settles how many threads a call uses and runs its work on them. The default count comes from the
 * CPU affinity and the cgroup quota, then the size of the work and, for rounds, the machine's load
 * may lower it. WorkerTeam runs one job at a time over numbered items and returns when its helpers
 * are done; JobQueue takes jobs one by one and lets the caller collect them in order. Each guards
 * its counters with one mutex, which is released while a job runs.
 */
#include "parallel.h"

#include "internal.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sched.h>
#include <unistd.h>

namespace qim {

namespace {

std::atomic<int> g_override{0};

// The lowest CPU quota on the way from the process's cgroup up to the root
// of its hierarchy, in cores; 0 when none limits it.  Version 2 holds the
// quota in cpu.max ("QUOTA PERIOD" or "max PERIOD"), version 1 in
// cpu.cfs_quota_us and cpu.cfs_period_us (-1: none).
unsigned read_text(const std::string &path, char *buf, size_t n) {
    FILE *f = std::fopen(path.c_str(), "re");
    if (!f) return 0;
    const size_t got = std::fread(buf, 1, n - 1, f);
    std::fclose(f);
    buf[got] = 0;
    return unsigned(got);
}

// A limit on a parent binds its children too, so the walk reads "/a/b", then "/a", then "/". A
// file that is absent or holds no limit leaves the lowest value as it was.
unsigned quota_along(const std::string &mount, std::string path, bool v2) {
    unsigned least = 0;
    for (;;) {
        char text[64], period[32];
        unsigned cores = 0;
        if (v2) {
            if (read_text(mount + path + "/cpu.max", text, sizeof text)) cores = cores_of_quota(text);
        } else if (read_text(mount + path + "/cpu.cfs_quota_us", text, sizeof text / 2) &&
                   read_text(mount + path + "/cpu.cfs_period_us", period, sizeof period)) {
            // The quota was read into half of text, so 31 characters, a space and 31 of the period
            // just fit its 64 bytes with the terminator. A newline kept from the file does no
            // harm, as strtoll skips white space.
            std::strcat(text, " ");
            std::strncat(text, period, sizeof text - std::strlen(text) - 1);
            cores = cores_of_quota(text);
        }
        if (cores && (!least || cores < least)) least = cores;
        if (path.empty() || path == "/") return least;
        const size_t slash = path.find_last_of('/');
        path = slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
    }
}

unsigned cgroup_quota_cores() {
    FILE *f = std::fopen("/proc/self/cgroup", "re");
    if (!f) return 0;
    unsigned least = 0;
    char line[512];
    while (std::fgets(line, sizeof line, f)) {
        // "ID:CONTROLLERS:PATH"; version 2 has no controllers.
        char *first = std::strchr(line, ':'), *second = first ? std::strchr(first + 1, ':') : nullptr;
        if (!second) continue;
        // The root cgroup's "/" ends up empty, so quota_along reads the mount directory itself,
        // once.
        std::string path(second + 1);
        while (!path.empty() && (path.back() == '\n' || path.back() == '/')) path.pop_back();
        // Commas are put around this list below so that cpu matches as a whole name, and cpuset
        // does not.
        const std::string controllers(first + 1, second);
        unsigned cores = 0;
        if (controllers.empty()) {
            cores = quota_along("/sys/fs/cgroup", path, true);
            if (!cores) cores = quota_along("/sys/fs/cgroup/unified", path, true);
        } else if ((',' + controllers + ',').find(",cpu,") != std::string::npos) {
            cores = quota_along("/sys/fs/cgroup/cpu", path, false);
            if (!cores) cores = quota_along("/sys/fs/cgroup/cpu,cpuacct", path, false);
        }
        if (cores && (!least || cores < least)) least = cores;
    }
    std::fclose(f);
    return least;
}

// The cores this process may run on now (its CPU affinity), at most what
// its cgroup's CPU quota allows (looked at once).
unsigned usable_cores() {
    static const unsigned quota = cgroup_quota_cores();
    unsigned n = 0;
    cpu_set_t set;
    // This call fails where the kernel's CPU mask is larger than cpu_set_t; the count of online
    // processors then stands in.
    if (sched_getaffinity(0, sizeof set, &set) == 0) n = unsigned(CPU_COUNT(&set));
    if (n == 0) {
        const long online = sysconf(_SC_NPROCESSORS_ONLN);
        n = online > 0 ? unsigned(online) : 1;
    }
    return quota && quota < n ? quota : n;
}

unsigned default_threads() {
    const unsigned cores = usable_cores();
    return cores < unsigned(kMaxWorkers) ? cores : unsigned(kMaxWorkers);
}

int forced() { return g_override.load(std::memory_order_relaxed); }

}  // namespace

unsigned cores_of_quota(const char *text) {
    char *end;
    // strtoll reports overflow through errno and does not clear it, so a stale value would turn a
    // good quota into none.
    errno = 0;
    const long long quota = std::strtoll(text, &end, 10);
    if (end == text || errno || quota <= 0) return 0;  // "max", -1, or not a number
    const char *rest = end;
    const long long period = std::strtoll(rest, &end, 10);
    if (end == rest || errno || period <= 0) return 0;
    // Rounded up, so part of a core counts as one: "150000 100000" gives 249999 / 100000 = 2.
    const long long cores = (quota + period - 1) / period;
    return cores > int(kMaxThreads) ? kMaxThreads : unsigned(cores);
}

unsigned threads_from_options(const char *opt) {
    int n = 0;
    if (opt && option_int(opt, "threads=", &n) && n >= 1) return unsigned(n) < kMaxThreads ? unsigned(n) : kMaxThreads;
    return kDefaultThreads;
}

unsigned threads_for(unsigned asked, uint64_t size, uint64_t min_size, unsigned most) {
    // The override is tested first, so it also passes over min_size and most.
    if (const int n = forced(); n > 0) return unsigned(n);
    if (size < min_size) return 1;
    if (most < 1) most = 1;
    // The default is resolved only here, after the size test, so small work does not ask the
    // system for its cores.
    if (asked == kDefaultThreads) asked = default_threads();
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
    // Adding a half before the cut to a whole number rounds to the nearest: 8 cores at load 5.3
    // give 3.2, so at most 3 threads.
    const double idle = double(usable_cores()) - load + 0.5;
    return idle < 1 ? 1 : idle < double(n) ? unsigned(idle) : n;
}

}  // namespace

unsigned idle_threads_for(unsigned asked, uint64_t size, uint64_t min_size, unsigned most) {
    const unsigned n = threads_for(asked, size, min_size, most);
    return asked == kDefaultThreads ? at_most_idle(n) : n;
}

int lockstep_worker_count(uint64_t pixels, uint64_t min_pixels, int most) {
    return int(at_most_idle(unsigned(worker_count(pixels, min_pixels, most))));
}

void set_worker_override(int n) {
    // Clamped to 0..kMaxThreads: -3 restores the rule and 100 becomes 64.
    g_override.store(n < 0 ? 0 : n > int(kMaxThreads) ? int(kMaxThreads) : n, std::memory_order_relaxed);
}

// ---- the team ---------------------------------------------------------------

WorkerTeam::WorkerTeam(unsigned threads) {
    if (threads > kMaxThreads) threads = kMaxThreads;
    for (unsigned i = 1; i < threads; ++i) {
        Helper &h = helpers_list_[helpers_];
        // Filled in before the thread exists, as the helper reads it at once. The count grows only
        // after a successful start, so the destructor joins only threads that exist.
        h.team = this, h.worker = i;
        if (pthread_create(&h.thread, nullptr, helper_main, &h) != 0) break;
        ++helpers_;
    }
}

WorkerTeam::~WorkerTeam() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under the mutex: a helper that had tested its condition but not yet gone to sleep
        // would otherwise miss the wake-up, and the join would hang.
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
        const size_t item = next_++;
        // Released around the job so that items run side by side; the item number was claimed
        // under the lock, so no other thread gets it.
        lock.unlock();
        job_(ctx_, worker, item);
        lock.lock();
    }
    // Only helpers are counted in busy_, and the last one to find no items left wakes run().
    if (worker != 0 && --busy_ == 0) done_.notify_all();
}

void WorkerTeam::run(size_t items, void (*job)(void *, unsigned, size_t), void *ctx) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        job_ = job, ctx_ = ctx, items_ = items, next_ = 0;
        // A helper that wakes after the items are gone still counts. It must pass through work()
        // before run() returns, or the next job would reset next_ and busy_ while it was still on
        // this one.
        busy_ = helpers_;
        ++generation_;
    }
    start_.notify_all();
    work(0);
    std::unique_lock<std::mutex> lock(mutex_);
    // An empty item list is not enough to return: a helper may still be inside its last item,
    // using ctx.
    done_.wait(lock, [&] { return busy_ == 0; });
}

// ---- the queue --------------------------------------------------------------

JobQueue::JobQueue(unsigned threads, void (*job)(void *, size_t), void *ctx) : job_(job), ctx_(ctx) {
    if (threads > kMaxThreads) threads = kMaxThreads;
    for (unsigned i = 1; i < threads; ++i) {
        Helper &h = helpers_list_[helpers_];
        h.queue = this;
        if (pthread_create(&h.thread, nullptr, helper_main, &h) != 0) break;
        ++helpers_;
    }
}

JobQueue::~JobQueue() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    start_.notify_all();
    for (unsigned i = 0; i < helpers_; ++i) pthread_join(helpers_list_[i].thread, nullptr);
}

void *JobQueue::helper_main(void *arg) {
    JobQueue &q = *static_cast<Helper *>(arg)->queue;
    std::unique_lock<std::mutex> lock(q.mutex_);
    for (;;) {
        // Stop is tested before new work is taken, so jobs not yet started are dropped.
        q.start_.wait(lock, [&] { return q.stop_ || q.started_ < q.submitted_; });
        if (q.stop_) return nullptr;
        const size_t ticket = q.started_++;
        lock.unlock();
        q.job_(q.ctx_, ticket);
        lock.lock();
        // Slots are reused: ticket 130 shares slot 2 with ticket 2, so ticket 2 must have been
        // collected before 130 is submitted.
        q.finished_flags_[ticket % kJobsInFlight] = true;
        q.finished_.notify_all();
    }
}

void JobQueue::submit() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++submitted_;
    }
    // Without helpers there is nobody to wake, and the job stays pending until wait() runs it.
    if (helpers_ > 0) start_.notify_one();
}

void JobQueue::wait(size_t ticket) {
    std::unique_lock<std::mutex> lock(mutex_);
    bool &finished = finished_flags_[ticket % kJobsInFlight];
    // The caller takes the next unstarted job, whichever ticket that is, and sleeps only when none
    // is left. With no helpers it thus works its way up to the awaited one. The ticket must be
    // submitted and not yet collected, since its flag is set once and cleared below.
    while (!finished) {
        if (started_ < submitted_) {
            const size_t mine = started_++;
            lock.unlock();
            job_(ctx_, mine);
            lock.lock();
            finished_flags_[mine % kJobsInFlight] = true;
        } else {
            finished_.wait(lock);
        }
    }
    finished = false;  // free for the job kJobsInFlight later
}

}  // namespace qim
