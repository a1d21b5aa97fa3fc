// The drawing tools on 4096 x 4096 pictures at each depth, seen through a
// 1000 x 800 window: one free-hand segment with its feedback, a filled
// ellipse over the whole picture (feedback and commit), a flood fill of the
// whole picture and the paste of a 1024 x 1024 block.
#include "resources/commands.h"
#include "tools/toolbox.h"
#include "tools/toolcontext.h"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

namespace {

using namespace vendrel;

constexpr int kSide = 4096;
constexpr int kViewWidth = 1000, kViewHeight = 800;

// What the tools ask of the program, answered without a screen.
class QuietEnvironment final : public ToolEnvironment {
public:
    std::unique_ptr<platform::Bitmap> clipboard;
    void setCapture(Picture &, bool) override {}
    void pushStatus(const QString &) override {}
    void popStatus() override {}
    bool pictureOpen(uint64_t) const override { return true; }
    bool askText(QString &) override { return false; }
    TextFont textFont() const override { return {}; }
    platform::ClipboardBitmap clipboardBitmap() override { return {clipboard ? clipboard->clone() : nullptr, true}; }
    bool setClipboardBitmap(const platform::Bitmap &bitmap) override {
        clipboard = bitmap.clone();
        return clipboard != nullptr;
    }
};

// A picture of kSide x kSide at a depth whose window shows it from
// (viewLeft, viewBottom).
struct Bench {
    Picture picture;
    std::unique_ptr<platform::Bitmap> window;
    ToolState state;
    QuietEnvironment environment;
    ToolContext context{picture, state, environment};
    ToolBox box;

    Bench(int depth, int viewLeft, int viewBottom) {
        Picture &p = picture;
        p.setFormat(kSide, kSide, depth);
        p.view().left = viewLeft;
        p.view().bottom = viewBottom;
        p.view().right = viewLeft + kViewWidth;
        p.view().top = viewBottom + kViewHeight;
        p.view().width = kViewWidth;
        p.view().height = kViewHeight;
        p.frames().insert(1, platform::Bitmap::create(kSide, kSide, depth));
        window = platform::Bitmap::create(kViewWidth, kViewHeight, depth);
        p.windowContext().setBitmap(window.get());
        p.selectColour(depth == 1 ? 0xFFFFFF : 1);
    }
    void event(int tool, int event, int x, int y) { box.route(tool, context, event, QPoint(x, y)); }
};

void freehandSegment(benchmark::State &state) {
    Bench b(int(state.range(0)), 1000, 1000);
    b.event(TOOL_FREEHAND, MOUSE_B1DOWN, 100, 100);
    int i = 0;
    for (auto _ : state) {
        // 20 pels a move, back and forth across the window
        const int x = 100 + (i % 40) * 20;
        b.event(TOOL_FREEHAND, MOUSE_MOVE, x, 100 + (i % 2) * 15);
        ++i;
    }
    b.event(TOOL_FREEHAND, MOUSE_B1UP, 100, 100);
}

void filledEllipseOverThePicture(benchmark::State &state) {
    // The centre of the picture in the middle of the window; axes to its edges.
    Bench b(int(state.range(0)), kSide / 2 - kViewWidth / 2, kSide / 2 - kViewHeight / 2);
    b.state.fillMode = FILL_FILLED;
    const int cx = kViewWidth / 2, cy = kViewHeight / 2;
    for (auto _ : state) {
        b.event(TOOL_ELLIPSE, MOUSE_B1UP, cx, cy);
        b.event(TOOL_ELLIPSE, MOUSE_MOVE, cx + kSide / 2, cy + kSide / 2);
        b.event(TOOL_ELLIPSE, MOUSE_B1UP, cx + kSide / 2, cy + kSide / 2);
    }
}

void floodFillWholePicture(benchmark::State &state) {
    const int depth = int(state.range(0));
    Bench b(depth, 0, 0);
    int32_t colours[2] = {depth == 1 ? 0xFFFFFF : 1, 0};
    int i = 0;
    for (auto _ : state) {
        b.picture.selectColour(colours[i % 2]);
        b.event(TOOL_FLOODFILL, MOUSE_B1UP, 10, 10);
        ++i;
    }
}

void pasteBlock(benchmark::State &state) {
    const int depth = int(state.range(0));
    Bench b(depth, 0, 0);
    // The program's own block, of the picture's depth: as after a copy.
    b.environment.clipboard = platform::Bitmap::create(1024, 1024, depth);
    b.environment.clipboard->fill(1);
    // The view must be larger than the block for positioning.
    b.picture.view().right = b.picture.view().width = 1100;
    b.picture.view().top = b.picture.view().height = 1100;
    for (auto _ : state) {
        b.event(TOOL_PASTE, PASTE_START, 0, 0);
        b.event(TOOL_PASTE, MOUSE_MOVE, 20, 30);
        b.event(TOOL_PASTE, MOUSE_B1DOWN, 20, 30);
        b.event(TOOL_PASTE, MOUSE_B1UP, 20, 30);
    }
}

}  // namespace

BENCHMARK(freehandSegment)->Arg(1)->Arg(4)->Arg(8)->Arg(24)->Unit(benchmark::kMicrosecond);
BENCHMARK(filledEllipseOverThePicture)->Arg(1)->Arg(4)->Arg(8)->Arg(24)->Unit(benchmark::kMillisecond);
BENCHMARK(floodFillWholePicture)->Arg(1)->Arg(4)->Arg(8)->Arg(24)->Unit(benchmark::kMillisecond);
BENCHMARK(pasteBlock)->Arg(1)->Arg(4)->Arg(8)->Arg(24)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
