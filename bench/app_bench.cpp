// Program benchmarks: one repaint of a 1000 x 800 view of a 4096 x 4096
// picture at each depth; a flood fill of a whole 4096 x 4096 picture through
// the shell as a click does it, and its undo and redo; and the memory an open
// 4096 x 4096 picture takes against its pixel bytes.
// Usage: app_bench [picture.bmp]
#include "pictures/history.h"
#include "pictures/loadsave.h"
#include "pictures/picture.h"
#include "pictures/picturewindow.h"
#include "shell/mainwindow.h"
#include "shell/shell.h"
#include "resources/commands.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QMdiSubWindow>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

// Returns the number on one line of the process's status file, in kB for the Vm fields used here,
// or -1 if the field is not found. The colon in the key keeps a field from matching a longer name
// with the same beginning, and strtol() skips the blanks before the number and stops at the unit.
long statusKb(const char *field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0) return std::strtol(line.c_str() + key.size(), nullptr, 10);
    return -1;
}

// Handling an event can post further ones, hence several rounds. Deferred deletes are sent
// explicitly, because processEvents() called outside a running event loop does not carry them out;
// without this, closed windows would linger into the next measurement.
void settle() {
    for (int i = 0; i < 10; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// The step of kZoomSteps that shows one pel as `in` x `in` window pixels.
int zoomStepOf(int in) {
    for (int i = 0; i < vendrel::kZoomStepCount; ++i)
        if (vendrel::kZoomSteps[i].in == in && vendrel::kZoomSteps[i].out == 1) return i;
    // No exact step was found. main() notices this by checking the zoom after setting it.
    return vendrel::kActualSize;
}

double bestRepaintMs(vendrel::Picture &p, int repeats) {
    double best = 1e9;
    for (int i = 0; i < repeats; ++i) {
        QElapsedTimer t;
        t.start();
        // As after a scroll: the picture copied into the window again and shown.
        p.canvas()->refresh();
        p.canvas()->repaint();
        best = std::min(best, double(t.nsecsElapsed()) / 1e6);
    }
    return best;
}

}  // namespace

int main(int argc, char **argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    vendrel::ShellOptions options;
    options.lowerPriority = false;
    vendrel::Shell shell(options);
    if (!shell.startUp({QStringLiteral("app_bench")})) return 1;
    shell.mainWindow()->resize(1200, 1000);
    settle();

    std::printf("repaint of a 1000 x 800 view of a 4096 x 4096 picture, at 1:1 and 8:1 (best of 50):\n");
    for (int depth : {1, 4, 8, 24}) {
        vendrel::NewPicture np;
        np.width = np.height = 4096;
        np.depth = depth;
        np.fileName = QStringLiteral("bench.bmp");
        vendrel::Picture *p = shell.createPictureWindow(np);
        if (!p) return 1;
        vendrel::PictureWindow *frame = p->window();
        frame->resize(frame->frameSizeFor(1000, 800));
        settle();
        if (p->canvas()->size() != QSize(1000, 800)) {
            std::printf("  client is %dx%d, not 1000x800\n", p->canvas()->width(), p->canvas()->height());
            return 1;
        }
        for (int y = 0; y < 4096; y += 3) p->currentBitmap()->setPel(y % 4096, y, 0xFFFFFFu);
        const double actual = bestRepaintMs(*p, 50);
        // At 8:1 the same window shows 125 x 100 pels, each an 8 x 8 block.
        frame->setZoom(zoomStepOf(8));
        settle();
        if (p->zoom().in != 8) {
            std::printf("  the window did not zoom to 8:1\n");
            return 1;
        }
        const double zoomed = bestRepaintMs(*p, 50);
        std::printf("  %2d bits: %.2f ms, at 8:1 %.2f ms\n", depth, actual, zoomed);
        p->window()->close();
        settle();
    }

    {
        // A click of the flood-fill tool on a white picture fills all of it;
        // Undo puts the white back, Redo the fill.  Colours alternate so that
        // each click fills.
        std::printf("flood fill of a whole 4096 x 4096 picture, its undo and redo (best of 10):\n");
        shell.tools().currentTool = vendrel::TOOL_FLOODFILL;
        for (int depth : {8, 24}) {
            vendrel::NewPicture np;
            np.width = np.height = 4096;
            np.depth = depth;
            np.fileName = QStringLiteral("fill.bmp");
            vendrel::Picture *p = shell.createPictureWindow(np);
            if (!p) return 1;
            settle();
            double fillMs = 1e9, undoMs = 1e9, redoMs = 1e9;
            for (int i = 0; i < 10; ++i) {
                p->selectColour(i % 2 ? 0 : (depth == 24 ? 0x0000FF : 1));
                QElapsedTimer t;
                t.start();
                shell.routeMouse(*p, 10, 10, vendrel::MOUSE_B1UP);
                fillMs = std::min(fillMs, double(t.nsecsElapsed()) / 1e6);
                const uint32_t filled = p->currentBitmap()->pel(4000, 4000);
                t.restart();
                shell.command(vendrel::cmd::Undo);
                undoMs = std::min(undoMs, double(t.nsecsElapsed()) / 1e6);
                const uint32_t undone = p->currentBitmap()->pel(4000, 4000);
                t.restart();
                shell.command(vendrel::cmd::Redo);
                redoMs = std::min(redoMs, double(t.nsecsElapsed()) / 1e6);
                if (undone == filled || p->currentBitmap()->pel(4000, 4000) != filled) {
                    std::printf("  the fill was not undone and redone\n");
                    return 1;
                }
                settle();
            }
            std::printf("  %2d bits: fill %.2f ms, undo %.2f ms, redo %.2f ms\n", depth, fillMs, undoMs, redoMs);
            p->window()->close();
            settle();
        }
    }

    if (argc > 1) {
        // Where the time of opening goes: the file read into a bitmap, then the
        // window made around it and painted once.
        double loadMs = 1e9, windowMs = 1e9;
        for (int i = 0; i < 5; ++i) {
            vendrel::NewPicture np;
            np.fileName = QString::fromLocal8Bit(argv[1]);
            QElapsedTimer t;
            t.start();
            if (!vendrel::loadFile(np, [](vendrel::BoxKind, const QString &) {})) return 1;
            loadMs = std::min(loadMs, double(t.nsecsElapsed()) / 1e6);
            t.restart();
            vendrel::Picture *p = shell.createPictureWindow(np);
            if (!p) return 1;
            p->canvas()->repaint();
            windowMs = std::min(windowMs, double(t.nsecsElapsed()) / 1e6);
            p->window()->close();
            settle();
        }
        std::printf("open %s: loadFile %.1f ms, window and first paint %.1f ms (best of 5)\n", argv[1], loadMs,
                    windowMs);

        const long before = statusKb("VmRSS");
        shell.queueLoad(QString::fromLocal8Bit(argv[1]));
        QEventLoop loop;
        while (shell.pictures().count() == 0) loop.processEvents(QEventLoop::WaitForMoreEvents);
        settle();
        vendrel::Picture *p = shell.pictures().head();
        const double pixelBytes = double(p->currentBitmap()->byteCount());
        const long after = statusKb("VmRSS");
        std::printf("open %dx%d %d-bit picture: pixel bytes %.1f MiB, resident memory grew by %.1f MiB "
                    "(%.2f x the pixel bytes); peak resident %.1f MiB\n",
                    p->width(), p->height(), p->depth(), pixelBytes / 1048576.0, double(after - before) / 1024.0,
                    double(after - before) * 1024.0 / pixelBytes, double(statusKb("VmHWM")) / 1024.0);
    }
    shell.shutDown();
    return 0;
}
