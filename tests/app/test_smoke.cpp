// The real program under a virtual X server: it starts with a picture on its
// command line, shows its windows, and ends cleanly on SIGTERM, also when the
// signal comes during start-up.
#include "support/app_support.h"

#include "vlqim.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <vector>

namespace {

QString programPath() {
    // Test programs live in <build>/tests, the program in <build>/app.
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(QLatin1Char('/'), 0, -3) +
           QStringLiteral("/app/vendrel");
}

bool writeBmp(const QString &path) {
    ImageHeader ih{};
    ih.width = 64;
    ih.height = 48;
    ih.depth = 24;
    std::vector<uint8_t> data(size_t(64 * 3) * 48, 0x80);
    const QByteArray fn = QFile::encodeName(path);
    const int fd = qim_io_create(fn.constData(), QIM_MODE_WRITE);
    if (fd < 0) return false;
    const QimStatus rc = qim_write(fn.constData(), fd, QIM_FT_BMP, &ih, nullptr, data.data(), "");
    qim_io_close(fd);
    return rc == QIM_OK;
}

struct SmokeRun {
    QByteArray windows;   // the X window tree when the program was stopped
    QByteArray exitCode;
    bool profileWritten = false;
    QByteArray errors;    // what the program wrote to its standard error
};

// Starts the program with a picture under a virtual X server of its own,
// waits (a bounded poll of the server) until the windows named in `waitFor`
// (titles separated by "|") exist, then ends it with SIGTERM as a session
// manager would.  The server picks a free display itself (-displayfd) and
// says which when it is ready: two runs side by side (ctest -j) then never
// race for one display number, as xvfb-run -a's guess does, where the loser's
// program cannot connect and aborts.  The polls end as soon as their answer
// is there; their bound (60 s) is only for a server or program that never
// gets there, far beyond a start under the sanitizers on a busy machine.
void runProgramOnce(const QString &waitFor, SmokeRun &out) {
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    const QString xwininfo = QStandardPaths::findExecutable(QStringLiteral("xwininfo"));
    if (xvfb.isEmpty() || xwininfo.isEmpty()) GTEST_SKIP() << "Xvfb or xwininfo is not installed";
    const QString program = programPath();
    ASSERT_TRUE(QFileInfo(program).isExecutable()) << program.toStdString();
    QTemporaryDir dir;
    const QString picture = dir.filePath(QStringLiteral("smoke.bmp"));
    ASSERT_TRUE(writeBmp(picture));
    const QString config = dir.filePath(QStringLiteral("config"));
    QDir().mkpath(config);
    const QString tree = dir.filePath(QStringLiteral("tree.txt"));
    const QString rc = dir.filePath(QStringLiteral("rc.txt"));
    const QString display = dir.filePath(QStringLiteral("display.txt"));
    const QString log = dir.filePath(QStringLiteral("stderr.txt"));
    const QString script = QStringLiteral(
        "ready() { t=$(xwininfo -root -tree 2>/dev/null) || return 1; old=$IFS; IFS='|'; "
        "for w in $4; do case \"$t\" in *\"\\\"$w\\\"\"*) ;; *) IFS=$old; return 1;; esac; done; IFS=$old; }; "
        "\"$6\" -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3> \"$5\" 2>/dev/null & xpid=$!; i=0; "
        "while [ $i -lt 1200 ] && [ ! -s \"$5\" ]; do sleep 0.05; i=$((i+1)); done; "
        "DISPLAY=:$(cat \"$5\"); export DISPLAY; "
        "\"$0\" \"$1\" 2> \"$7\" & pid=$!; i=0; "
        "while [ $i -lt 1200 ] && ! ready \"$@\"; do sleep 0.05; i=$((i+1)); done; "
        "xwininfo -root -tree > \"$2\"; kill -TERM $pid; wait $pid; echo $? > \"$3\"; "
        "kill -TERM $xpid; wait $xpid");
    QProcess run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    env.insert(QStringLiteral("VENDREL_FULL_PRIORITY"), QStringLiteral("1"));
    run.setProcessEnvironment(env);
    run.start(QStringLiteral("sh"), {QStringLiteral("-c"), script, program, picture, tree, rc, waitFor, display, xvfb, log});
    ASSERT_TRUE(run.waitForFinished(180000)) << "the virtual X session did not end";
    QFile treeFile(tree), rcFile(rc);
    ASSERT_TRUE(treeFile.open(QIODevice::ReadOnly)) << run.readAllStandardError().toStdString();
    out.windows = treeFile.readAll();
    ASSERT_TRUE(rcFile.open(QIODevice::ReadOnly));
    out.exitCode = rcFile.readAll().trimmed();
    QFile logFile(log);
    if (logFile.open(QIODevice::ReadOnly)) out.errors = logFile.readAll();
    QSettings ini(config + QStringLiteral("/Vendrel.ini"), QSettings::IniFormat);
    out.profileWritten = ini.contains(QStringLiteral("Recent0"));
}

// The same, started again when the program could not reach its server.
// Under heavy load, with many servers starting and ending side by side, a
// program has now and then found nothing at the display its own server had
// just named ("could not connect to display"), before any of its own code
// ran: that run says nothing of the program and is tried again, at most
// three times; any other failure counts at once.
void runProgram(const QString &waitFor, SmokeRun &out) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        out = SmokeRun{};
        runProgramOnce(waitFor, out);
        if (testing::Test::IsSkipped() || testing::Test::HasFatalFailure()) return;
        if (!out.errors.contains("could not connect to display")) return;
    }
}

TEST(Smoke, ProgramShowsItsWindowUnderXvfbAndEndsCleanly) {
    SmokeRun run;
    runProgram(QStringLiteral("Vendrel v0.3 BETA|Colours|Tools"), run);
    if (testing::Test::IsSkipped() || testing::Test::HasFatalFailure()) return;
    EXPECT_TRUE(run.windows.contains("\"Vendrel v0.3 BETA\"")) << run.windows.toStdString() << run.errors.toStdString();
    EXPECT_TRUE(run.windows.contains("\"Colours\""));
    EXPECT_TRUE(run.windows.contains("\"Tools\""));
    EXPECT_EQ(run.exitCode, QByteArray("0"));
    // The clean end wrote the recent-file list.
    EXPECT_TRUE(run.profileWritten);
}

// SIGTERM as soon as the program has reached the X server (Qt's own first
// window), while its windows are still in the making: it still ends as Exit
// does and writes its profile.
TEST(Smoke, TerminatedDuringStartUpStillEndsCleanly) {
    for (int i = 0; i < 3; ++i) {
        SmokeRun run;
        runProgram(QStringLiteral("Qt Selection Owner for vendrel"), run);
        if (testing::Test::IsSkipped() || testing::Test::HasFatalFailure()) return;
        EXPECT_EQ(run.exitCode, QByteArray("0")) << "run " << i << ": " << run.errors.toStdString();
        EXPECT_TRUE(run.profileWritten) << "run " << i;
    }
}

}  // namespace
