// The program's save of an animation: 100 frames of 512 x 512 x 8 written
// as one GIF the way the program writes them (the file thread reads each
// frame's own bitmap, fits and prepares it, saveFrames), timed, with the
// process's peak memory before and after; and what blank frames cost before
// anything is drawn on them.  With DEPTH 24 the frames are true colour and
// each is reduced for GIF on its way.  Run by hand:
//   animation_save_bench OUT.gif [FRAMES [SIDE [DEPTH]]]
#include "pictures/fitdepth.h"
#include "pictures/loadsave.h"

#include <sys/resource.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

double now() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// The process's resident memory now, in MB.
double residentMb() {
    FILE *f = std::fopen("/proc/self/statm", "r");
    long pages = 0, resident = 0;
    if (f) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return double(resident) * 4096.0 / 1048576.0;
}

double peakMb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_maxrss) / 1024.0;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: animation_save_bench OUT.gif [FRAMES [SIDE [DEPTH]]]\n");
        return 1;
    }
    const int frames = argc > 2 ? std::atoi(argv[2]) : 100;
    const int side = argc > 3 ? std::atoi(argv[3]) : 512;
    const int depth = argc > 4 && std::atoi(argv[4]) == 24 ? 24 : 8;
    std::vector<uint32_t> palette(256);
    {
        // Blank frames as Add and Insert make them (colour 0, never drawn on).
        const double empty = residentMb();
        std::vector<std::unique_ptr<platform::Bitmap>> blank;
        for (int k = 0; k < frames; ++k) {
            blank.push_back(platform::Bitmap::create(side, side, 8));
            blank.back()->setColourTable(palette);
        }
        std::printf("%d blank frames of %d x %d x 8 (%.1f MB of pixels): resident memory grew by %.1f MB\n", frames,
                    side, side, double(frames) * side * side / 1048576.0, residentMb() - empty);
    }
    for (int i = 0; i < 256; ++i) palette[size_t(i)] = uint32_t(i) * 0x010203u & 0xFFFFFF;
    // The picture's own frames, a pattern that moves in each.
    std::vector<std::unique_ptr<platform::Bitmap>> picture;
    for (int k = 0; k < frames; ++k) {
        auto b = platform::Bitmap::create(side, side, depth);
        if (depth == 8) b->setColourTable(palette);
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) {
                const uint8_t v = uint8_t((x + 2 * k) ^ (y + k));
                if (depth == 8) b->row(y)[x] = v;
                else b->setPel(x, y, uint32_t(v) << 16 | uint32_t((x + k) & 255) << 8 | uint32_t(y & 255));
            }
        picture.push_back(std::move(b));
    }
    const double before = peakMb();
    const double t0 = now();
    vendrel::SaveJob job;
    job.fileName = QString::fromLocal8Bit(argv[1]);
    job.depth = depth;
    if (depth == 8) job.snapshotPalette = palette;
    job.frameCount = frames;
    job.loopCount = 0;
    job.frameDelay = 4;
    for (const auto &b : picture) job.frames.push_back(b.get());  // what the main thread hands over
    const QimStatus rc = vendrel::saveFrames(
        job,
        [&job](vendrel::PreparedFrame &frame) {
            bool ok = true;
            vendrel::fitFrameToFormat(job.fileName, frame, ok);
            return ok && vendrel::prepareFrame(frame);
        },
        {});
    const double t1 = now();
    std::printf("%d frames of %d x %d x %d saved as GIF: %.3f s, peak memory %.1f MB (%.1f MB before the save)%s\n",
                frames, side, side, depth, t1 - t0, peakMb(), before, rc == QIM_OK ? "" : " FAILED");
    return rc == QIM_OK ? 0 : 1;
}
