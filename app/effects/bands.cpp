/*
 * Chooses a thread count from picture size and cores, and runs a job over bands of rows. The
 * calling thread works too, so at most one band fewer than the total goes to helpers.
 */
#include "effects/bands.h"

#include <algorithm>
#include <system_error>
#include <thread>
#include <vector>

namespace effects {

namespace {
constexpr int kMaxThreads = 8;
constexpr uint64_t kPixelsPerThread = uint64_t(1) << 20;
}  // namespace

int threadsFor(uint64_t pixels, int requested) {
    if (requested > 0) return std::min(requested, kMaxThreads);
    const int cores = std::max(1, int(std::thread::hardware_concurrency()));
    // 3,000,000 pixels give 2 threads if the cores allow; a request above 0 skips this.
    const uint64_t byPixels = std::max<uint64_t>(1, pixels / kPixelsPerThread);
    return int(std::min<uint64_t>({uint64_t(cores), uint64_t(kMaxThreads), byPixels}));
}

void forEachBand(int rows, int threads, const std::function<void(int, int)> &work) {
    const int bands = std::clamp(threads, 1, std::max(rows, 1));
    if (bands == 1) {
        work(0, rows);
        return;
    }
    // 10 rows in 4 bands start at 0, 2, 5 and 7; the 64-bit product cannot overflow.
    auto bandStart = [&](int i) { return int(int64_t(rows) * i / bands); };
    std::vector<std::thread> helpers;
    helpers.reserve(size_t(bands - 1));
    int unstarted = bands;  // bands from here on run on this thread
    for (int i = 1; i < bands; ++i) {
        try {
            helpers.emplace_back(work, bandStart(i), bandStart(i + 1));
        } catch (const std::system_error &) {
            unstarted = i;
            break;
        }
    }
    work(0, bandStart(1));
    for (int i = unstarted; i < bands; ++i) work(bandStart(i), bandStart(i + 1));
    for (auto &t : helpers) t.join();
}

}  // namespace effects
