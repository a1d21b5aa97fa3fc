// The change history on big pictures: undo and redo of a change of a whole
// 4096 x 4096 24-bit frame, and the bytes a history of 100 free-hand
// strokes keeps.  Google Benchmark; run by hand (bench/README.md).
#include "pictures/history.h"
#include "pictures/picture.h"
#include "platform/drawing_context.h"

#include <benchmark/benchmark.h>

#include <cstring>

using namespace vendrel;

namespace {

struct Big {
    Picture p;
    History history{size_t(256) << 20};
    explicit Big(int side) {
        p.setFormat(side, side, 24);
        p.frames().insert(1, platform::Bitmap::create(side, side, 24));
        history.attach(p);
    }
    ~Big() { history.detach(p); }
};

void fill(Picture &p, const QRect &r, uint8_t v) {
    p.changePixels(r, [&](platform::Bitmap &b) {
        for (int y = r.top(); y <= r.bottom(); ++y) std::memset(b.row(y) + size_t(r.left()) * 3, v, size_t(r.width()) * 3);
    });
}

// One undo and one redo of a whole-frame change per iteration.
void BM_UndoRedoWholeFrame(benchmark::State &state) {
    Big big(4096);
    fill(big.p, QRect(0, 0, 4096, 4096), 0x5A);
    for (auto _ : state) {
        big.history.undo(big.p);
        big.history.redo(big.p);
    }
    state.counters["history_MiB"] = double(big.history.bytes()) / (1 << 20);
}
BENCHMARK(BM_UndoRedoWholeFrame)->Unit(benchmark::kMillisecond);

// 100 strokes of 200 one-pel-wide segments across a 4096 x 4096 frame: the
// bytes the history keeps.
void BM_HundredStrokes(benchmark::State &state) {
    for (auto _ : state) {
        Big big(4096);
        for (int s = 0; s < 100; ++s) {
            big.p.beginChangeStep();
            for (int i = 0; i < 200; ++i) fill(big.p, QRect(i * 20, s * 40, 21, 3), uint8_t(s));
            big.p.endChangeStep();
        }
        state.counters["steps"] = double(big.history.steps());
        state.counters["history_KiB"] = double(big.history.bytes()) / 1024;
    }
}
BENCHMARK(BM_HundredStrokes)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
