// Vendrel: start-up, the message loop and shutdown.
#include "resources/commands.h"
#include "shell/shell.h"

#include <QApplication>
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_signalPipe[2] = {-1, -1};

void onTerminate(int) {
    const char c = 1;
    [[maybe_unused]] ssize_t n = ::write(g_signalPipe[1], &c, 1);
}

}  // namespace

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vendrel"));
    // Tool windows do not keep the program alive; the main window's close does.
    QApplication::setQuitOnLastWindowClosed(false);

    vendrel::ShellOptions options;
    options.quit = [] { QCoreApplication::exit(0); };
    vendrel::Shell shell(options);
    if (!shell.startUp(QApplication::arguments())) return 1;

    // SIGTERM and SIGINT end the program as Exit does.
    std::unique_ptr<QSocketNotifier> notifier;
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) == 0) {
        notifier = std::make_unique<QSocketNotifier>(g_signalPipe[0], QSocketNotifier::Read);
        QObject::connect(notifier.get(), &QSocketNotifier::activated, &shell, [&] {
            char c;
            [[maybe_unused]] ssize_t n = ::read(g_signalPipe[0], &c, 1);
            shell.command(vendrel::SC_CLOSE);
        });
        struct sigaction sa {};
        sa.sa_handler = onTerminate;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        sigaction(SIGTERM, &sa, nullptr);
        sigaction(SIGINT, &sa, nullptr);
    }

    const int rc = shell.quitRequested() ? 0 : QApplication::exec();
    shell.shutDown();
    return rc;
}
