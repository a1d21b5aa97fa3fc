// How many threads a library call takes: the cores the process may use (its
// CPU affinity and its cgroup's CPU quota), or the count threads=N asks for.
#include "parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include <sched.h>

namespace {

TEST(Parallel, CpuQuotaGivesItsCoresRoundedUp) {
    const struct { const char *text; unsigned cores; } cases[] = {
        {"max 100000\n", 0},      {"-1 100000", 0},       {"50000 100000\n", 1}, {"100000 100000", 1},
        {"150000 100000\n", 2},   {"400000 100000", 4},   {"1 100000", 1},       {"100000 0", 0},
        {"100000", 0},            {"", 0},                {"abc 100000", 0},     {"99999999999 1", qim::kMaxThreads},
    };
    for (const auto &c : cases) EXPECT_EQ(qim::cores_of_quota(c.text), c.cores) << "'" << c.text << "'";
}

// Runs the test on the first `n` of the cores it may use, then on them all again.
class Pinned {
public:
    explicit Pinned(int n) {
        sched_getaffinity(0, sizeof saved_, &saved_);
        cpu_set_t set;
        CPU_ZERO(&set);
        for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < n; ++cpu)
            if (CPU_ISSET(cpu, &saved_)) CPU_SET(cpu, &set), ++taken;
        ok_ = sched_setaffinity(0, sizeof set, &set) == 0;
    }
    ~Pinned() { sched_setaffinity(0, sizeof saved_, &saved_); }
    bool ok() const { return ok_; }

private:
    cpu_set_t saved_;
    bool ok_ = false;
};

TEST(Parallel, TheDefaultFollowsTheCoresTheProcessMayUse) {
    constexpr uint64_t kLarge = uint64_t(1) << 30;
    EXPECT_EQ(qim::threads_from_options(""), qim::kDefaultThreads);
    EXPECT_EQ(qim::threads_from_options("threads=0"), qim::kDefaultThreads);
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    const unsigned cores = unsigned(CPU_COUNT(&all));
    {
        Pinned one(1);
        ASSERT_TRUE(one.ok());
        EXPECT_EQ(qim::threads_for(qim::kDefaultThreads, kLarge, 1), 1u);
        EXPECT_EQ(qim::idle_threads_for(qim::kDefaultThreads, kLarge, 1), 1u);
        EXPECT_EQ(qim::worker_count(kLarge, 1), 1);
        // A count that is asked for is taken as it is.
        EXPECT_EQ(qim::threads_for(qim::threads_from_options("threads=5"), kLarge, 1), 5u);
        EXPECT_EQ(qim::idle_threads_for(qim::threads_from_options("threads=5"), kLarge, 1), 5u);
    }
    if (cores >= 3) {
        Pinned three(3);
        ASSERT_TRUE(three.ok());
        // At most three: fewer only where the cgroup's quota allows fewer.
        const unsigned n = qim::threads_for(qim::kDefaultThreads, kLarge, 1);
        EXPECT_GE(n, 1u);
        EXPECT_LE(n, 3u);
    }
    const unsigned all_cores = qim::threads_for(qim::kDefaultThreads, kLarge, 1);
    EXPECT_GE(all_cores, 1u);
    EXPECT_LE(all_cores, std::min<unsigned>(cores, qim::kMaxWorkers));
    // Below the size from which threads pay, one thread, asked or not.
    EXPECT_EQ(qim::threads_for(qim::threads_from_options("threads=8"), 100, 1000), 1u);
    EXPECT_EQ(qim::threads_for(qim::threads_from_options("threads=999"), kLarge, 1), qim::kMaxThreads);
}

// Jobs of uneven length, each recording how often it ran and its result.
struct Jobs {
    explicit Jobs(size_t n) : runs(n), results(n) {}
    std::vector<std::atomic<int>> runs;
    std::vector<uint64_t> results;
    static uint64_t value(size_t ticket) {
        uint64_t v = ticket;
        for (size_t i = 0; i < 2000 * (ticket % 7); ++i) v = v * 6364136223846793005u + 1442695040888963407u;
        return v;
    }
    static void run(void *ctx, size_t ticket) {
        Jobs &jobs = *static_cast<Jobs *>(ctx);
        jobs.results[ticket] = value(ticket);
        jobs.runs[ticket].fetch_add(1);
    }
};

TEST(Parallel, AJobQueueRunsEachJobOnceAndHandsThemBackInOrder) {
    constexpr size_t kJobs = 400;
    for (unsigned threads : {1u, 2u, 3u, 8u}) {
        for (size_t window : {size_t(1), size_t(5), qim::JobQueue::kJobsInFlight}) {
            SCOPED_TRACE(std::to_string(threads) + " threads, " + std::to_string(window) + " in flight");
            Jobs jobs(kJobs);
            qim::JobQueue queue(threads, Jobs::run, &jobs);
            EXPECT_GE(queue.size(), 1u);
            EXPECT_LE(queue.size(), threads);
            size_t waited = 0;
            while (waited < kJobs) {
                while (queue.submitted() < kJobs && queue.submitted() - waited < window) queue.submit();
                queue.wait(waited);
                ASSERT_EQ(jobs.runs[waited].load(), 1) << "job " << waited;
                ASSERT_EQ(jobs.results[waited], Jobs::value(waited)) << "job " << waited;
                ++waited;
            }
            EXPECT_EQ(queue.submitted(), kJobs);
        }
    }
}

TEST(Parallel, AJobQueueGoneBeforeItsJobsRunsEachAtMostOnce) {
    for (unsigned threads : {1u, 4u}) {
        Jobs jobs(50);
        {
            qim::JobQueue queue(threads, Jobs::run, &jobs);
            for (int i = 0; i < 50; ++i) queue.submit();
            queue.wait(0);
        }
        EXPECT_EQ(jobs.runs[0].load(), 1) << threads << " threads";
        for (size_t t = 0; t < 50; ++t) EXPECT_LE(jobs.runs[t].load(), 1) << threads << " threads, job " << t;
    }
}

}  // namespace
