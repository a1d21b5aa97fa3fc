// Playback of big pictures: one tick of the animation timer on a picture of
// four 4096 x 4096 frames shown in a 1000 x 800 view (the step that selects
// the next frame, and the repaint of the view from it), against the 32 ms the
// timer allows; and the main thread's share of an effect on such a picture
// (the snapshot it queues, the result it writes back), the only time the
// window cannot answer while the effect runs.  Usage: playback_bench [TICKS]
#include "animation/frameops.h"
#include "pictures/picture.h"
#include "pictures/picturewindow.h"
#include "pictures/workers.h"
#include "shell/mainwindow.h"
#include "shell/shell.h"
#include "resources/commands.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

void settle() {
    for (int i = 0; i < 10; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

struct Spread {
    double best, median, worst;
    int over;  // ticks above the period
};

Spread spread(std::vector<double> ms, double limit) {
    std::sort(ms.begin(), ms.end());
    const int over = int(std::count_if(ms.begin(), ms.end(), [&](double t) { return t > limit; }));
    return {ms.front(), ms[ms.size() / 2], ms.back(), over};
}

}  // namespace

int main(int argc, char **argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    const int ticks = argc > 1 ? std::max(10, std::atoi(argv[1])) : 200;
    vendrel::ShellOptions options;
    options.lowerPriority = false;
    vendrel::Shell shell(options);
    if (!shell.startUp({QStringLiteral("playback_bench")})) return 1;
    shell.mainWindow()->resize(1200, 1000);
    settle();

    std::printf("one playback tick, four 4096 x 4096 frames in a 1000 x 800 view (%d ticks, period %d ms):\n",
                ticks, vendrel::kAnimationPeriodMs);
    for (int depth : {8, 24}) {
        vendrel::NewPicture np;
        np.width = np.height = 4096;
        np.depth = depth;
        np.fileName = QStringLiteral("bench.bmp");
        vendrel::Picture *p = shell.createPictureWindow(np);
        if (!p) return 1;
        vendrel::PictureWindow *frame = p->window();
        frame->resize(frame->frameSizeFor(1000, 800));
        for (int k = 0; k < 3; ++k)
            if (vendrel::addFrame(*p, false) != vendrel::FrameChange::Done) return 1;
        for (vendrel::Frame *f = p->frames().head(); f; f = f->next)
            for (int y = 0; y < 4096; y += 2) f->bitmap->setPel((y * f->number) % 4096, y, 0xFFFFFFu);
        settle();
        if (p->canvas()->size() != QSize(1000, 800)) {
            std::printf("  client is %dx%d, not 1000x800\n", p->canvas()->width(), p->canvas()->height());
            return 1;
        }
        vendrel::startPlayback(*p, shell.player(), vendrel::PLAY_BOUNCE);
        std::vector<double> ms;
        for (int i = 0; i < ticks; ++i) {
            QElapsedTimer t;
            t.start();
            shell.player().tick();  // queues the step on the picture's canvas
            QCoreApplication::sendPostedEvents(p->canvas(), QEvent::MetaCall);
            p->canvas()->repaint();
            ms.push_back(double(t.nsecsElapsed()) / 1e6);
        }
        vendrel::stopPlayback(*p, shell.player());
        const Spread s = spread(ms, vendrel::kAnimationPeriodMs);
        std::printf("  %2d bits: best %.2f ms, median %.2f ms, worst %.2f ms; %d of %d ticks over %d ms\n", depth,
                    s.best, s.median, s.worst, s.over, ticks, vendrel::kAnimationPeriodMs);

        if (depth == 24) {
            // The main thread's share of a Smooth: the snapshot queued, and
            // the result written into its frame and shown.
            std::vector<double> queueMs, applyMs;
            for (int i = 0; i < 5; ++i) {
                QElapsedTimer t;
                t.start();
                if (!shell.queueEffect(*p, vendrel::cmd::Smooth)) return 1;
                queueMs.push_back(double(t.nsecsElapsed()) / 1e6);
                QEventLoop loop;
                while (p->busy()) loop.processEvents(QEventLoop::WaitForMoreEvents);
                // A result as the effects thread hands it back, written in.
                vendrel::EffectResult r;
                r.pictureId = p->id();
                r.frameId = p->frames().current()->id;
                r.pixels = p->currentBitmap()->clone();
                t.restart();
                if (!vendrel::applyEffectResult(shell.pictures(), r)) return 1;
                p->canvas()->repaint();
                applyMs.push_back(double(t.nsecsElapsed()) / 1e6);
            }
            const Spread q = spread(queueMs, 1e9), a = spread(applyMs, 1e9);
            std::printf("  Smooth on the 24-bit picture, main thread: queueing (snapshot) best %.1f ms, median %.1f ms;"
                        " writing the result back best %.1f ms, median %.1f ms\n",
                        q.best, q.median, a.best, a.median);
        }
        p->window()->close();
        settle();
    }
    shell.shutDown();
    return 0;
}
