// The raster layer on a 4096 x 4096 bitmap: a line, a filled circle, a flood
// fill of the whole bitmap and a depth-converting bit-block transfer.
#include "platform/drawing_context.h"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

constexpr int kSide = 4096;

void lineAcross(benchmark::State &state) {
    auto b = platform::Bitmap::create(kSide, kSide, int(state.range(0)));
    platform::DrawingContext dc(b.get());
    dc.setColour(1);
    for (auto _ : state) {
        // Going back to the corner makes every iteration draw the same diagonal, (0,0) to
        // (4095,4095).
        dc.move({0, 0});
        dc.line({kSide - 1, kSide - 1});
        benchmark::DoNotOptimize(b->bits());
    }
}

void filledCircle(benchmark::State &state) {
    auto b = platform::Bitmap::create(kSide, kSide, int(state.range(0)));
    platform::DrawingContext dc(b.get());
    dc.setColour(1);
    dc.setArcParams({2000, 2000, 0, 0});
    for (auto _ : state) {
        // The centre is 2048 and both axes are 2000, so the circle spans 48 to 4048 and stays
        // inside the bitmap.
        dc.move({kSide / 2, kSide / 2});
        dc.fullArc(true);
        benchmark::DoNotOptimize(b->bits());
    }
}

void floodWhole(benchmark::State &state) {
    auto b = platform::Bitmap::create(kSide, kSide, int(state.range(0)));
    platform::DrawingContext dc(b.get());
    uint32_t colour = 0;
    for (auto _ : state) {
        // colour is what the last fill left in the bitmap and next is the other of 0 and 1.
        // Swapping them gives every iteration the whole bitmap to fill again. The first pass
        // counts on a new bitmap being all 0.
        const uint32_t next = colour ^ 1u;
        dc.setColour(next);
        dc.move({kSide / 3, kSide / 5});
        if (!dc.floodFill(colour)) state.SkipWithError("flood fill failed");
        colour = next;
    }
}

void blitTo8(benchmark::State &state) {
    auto src = platform::Bitmap::create(kSide, kSide, 24);
    // Sets a sparse grid of varied colours, so the conversion to 8 bits meets more than one value.
    // The largest is 4095 * 16 + 4095 = 69615.
    for (int y = 0; y < kSide; y += 7)
        for (int x = 0; x < kSide; x += 5) src->setPel(x, y, uint32_t(x * 16 + y) & 0xFFFFFF);
    auto dst = platform::Bitmap::create(kSide, kSide, 8);
    for (auto _ : state) {
        platform::bitBlt(*dst, 0, 0, *src, 0, 0, kSide, kSide, platform::RopSourceCopy);
        benchmark::DoNotOptimize(dst->bits());
    }
}

}  // namespace

// Arg is the bitmap depth, read back through state.range(0). blitTo8 fixes both of its depths and
// takes none.
BENCHMARK(lineAcross)->Arg(8)->Arg(24)->Unit(benchmark::kMillisecond);
BENCHMARK(filledCircle)->Arg(8)->Arg(24)->Unit(benchmark::kMillisecond);
BENCHMARK(floodWhole)->Arg(8)->Arg(24)->Unit(benchmark::kMillisecond);
BENCHMARK(blitTo8)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
    // This must come before QGuiApplication is built, which is when Qt picks its platform plugin.
    // A value already in the environment is kept.
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
