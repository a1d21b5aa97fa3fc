// Vendrel: start-up, the message loop and shutdown.
#include "resources/commands.h"
#include "shell/shell.h"

#include "safe_save.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_signalPipe[2] = {-1, -1};

void onTerminate(int) {
    // A save in progress ends at its next write, its scratch file removed,
    // instead of holding the program until the whole file is written.
    safe_save::cancel_saves();
    const char c = 1;
    [[maybe_unused]] ssize_t n = ::write(g_signalPipe[1], &c, 1);
}

// For the start-up benchmark: with VENDREL_EXIT_AFTER_FIRST_PAINT set, the
// program prints the time from main() to the end of the first paint of a
// picture window and then ends as Exit does.
class FirstPaintWatch : public QObject {
public:
    FirstPaintWatch(vendrel::Shell &shell, const QElapsedTimer &clock) : shell_(shell), clock_(clock) {}
    bool eventFilter(QObject *o, QEvent *e) override {
        if (!seen_ && e->type() == QEvent::Paint && o->objectName() == QLatin1String("VL_Paint")) {
            seen_ = true;
            QTimer::singleShot(0, &shell_, [this] {
                std::printf("first paint after %.1f ms\n", double(clock_.nsecsElapsed()) / 1e6);
                std::fflush(stdout);
                shell_.command(vendrel::cmd::Exit);
            });
        }
        return false;
    }

private:
    vendrel::Shell &shell_;
    const QElapsedTimer &clock_;
    bool seen_ = false;
};

}  // namespace

int main(int argc, char **argv) {
    QElapsedTimer clock;
    clock.start();
    // SIGTERM, SIGINT and SIGHUP end the program as Exit does, except that a
    // save in progress or queued is given up (its old file stays as it was).
    // The handler is in place before anything else: a signal during start-up
    // waits in the pipe until the loop runs, instead of killing the program
    // before it has written its profile.
    const bool signalPipe = ::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) == 0;
    if (signalPipe) {
        struct sigaction sa {};
        sa.sa_handler = onTerminate;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        sigaction(SIGTERM, &sa, nullptr);
        sigaction(SIGINT, &sa, nullptr);
        sigaction(SIGHUP, &sa, nullptr);
    }
    // A save past the file-size limit fails (EFBIG) like any other failed
    // write, with its message, instead of killing the program.
    std::signal(SIGXFSZ, SIG_IGN);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vendrel"));
    // Tool windows do not keep the program alive; the main window's close does.
    QApplication::setQuitOnLastWindowClosed(false);

    vendrel::ShellOptions options;
    options.quit = [] { QCoreApplication::exit(0); };
    vendrel::Shell shell(options);
    std::unique_ptr<FirstPaintWatch> watch;
    if (std::getenv("VENDREL_EXIT_AFTER_FIRST_PAINT")) {
        watch = std::make_unique<FirstPaintWatch>(shell, clock);
        app.installEventFilter(watch.get());
    }
    if (!shell.startUp(QApplication::arguments())) return 1;

    std::unique_ptr<QSocketNotifier> notifier;
    if (signalPipe) {
        notifier = std::make_unique<QSocketNotifier>(g_signalPipe[0], QSocketNotifier::Read);
        QObject::connect(notifier.get(), &QSocketNotifier::activated, &shell, [&] {
            char c;
            [[maybe_unused]] ssize_t n = ::read(g_signalPipe[0], &c, 1);
            shell.command(vendrel::cmd::Exit);
        });
    }

    const int rc = shell.quitRequested() ? 0 : QApplication::exec();
    shell.shutDown();
    return rc;
}
