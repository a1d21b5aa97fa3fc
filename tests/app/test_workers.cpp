// The worker threads: job order, priority, stack sizes, lamps, and
// shutdown letting queued saves finish.
#include "support/app_support.h"

#include "pictures/workers.h"
#include "shell/statusbar.h"
#include "support/worker_reports.h"

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <thread>
#include <vector>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace vendrel;
using vendrel::test::drainEvents;
using vendrel::test::RecordedReports;
using vendrel::test::Report;
using vendrel::test::waitUntil;

namespace {

// What a worker thread saw of itself. The work hook writes it on that thread under the mutex; the
// tests lock while the worker runs and read it freely once stopAndJoin() has returned, since the
// thread is gone then.
struct Seen {
    std::mutex mutex;
    std::vector<int> order;
    size_t stack = 0;
    int policy = -1;
    int nice = 0;
};

// The tag a test gave a job: a load's file name, a save's picture.
int tagOf(const Job &job) {
    if (auto *load = std::get_if<LoadJob>(&job)) return load->fileName.toInt();
    if (auto *save = std::get_if<SaveJob>(&job)) return int(save->pictureId);
    return -1;
}

// Has to run on the worker thread itself: pthread_self() and, on Linux, getpriority() with id 0
// answer for the calling thread. The thread's values are overwritten by each job, while order
// grows.
void recordThread(Seen &seen, Job &job) {
    pthread_attr_t attr;
    size_t stack = 0;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        pthread_attr_getstacksize(&attr, &stack);
        pthread_attr_destroy(&attr);
    }
    int policy = 0;
    sched_param param{};
    pthread_getschedparam(pthread_self(), &policy, &param);
    std::lock_guard lock(seen.mutex);
    seen.order.push_back(tagOf(job));
    seen.stack = stack;
    seen.policy = policy;
    seen.nice = getpriority(PRIO_PROCESS, 0);
}

LoadJob tagged(int tag) { return LoadJob{QString::number(tag)}; }

SaveJob taggedSave(int tag) {
    SaveJob job;
    job.pictureId = uint64_t(tag);
    return job;
}

TEST(Worker, RunsRequestsInOrderOnAStackOfItsSizeAFewNiceStepsDown) {
    for (auto [which, size] : {std::pair{Worker::Which::Effects, Worker::kEffectsStack},
                               std::pair{Worker::Which::File, Worker::kFileStack}}) {
        RecordedReports receiver;
        Seen seen;
        Worker w(which, receiver, &receiver);
        w.work = [&](Worker &, Job &job) { recordThread(seen, job); };
        const int mainNice = getpriority(PRIO_PROCESS, 0);  // this thread's
        ASSERT_TRUE(w.start(size, true));
        for (int i = 1; i <= 20; ++i) ASSERT_TRUE(w.queue(tagged(i)));
        // Waits for all 20 before stopping, because a stop drops loads still in the queue. The
        // lock is the one recordThread() takes for its push_back.
        ASSERT_TRUE(waitUntil([&] { std::lock_guard l(seen.mutex); return seen.order.size() == 20; }));
        // Read back from the thread itself while it lives: the normal class,
        // five nice steps below the thread that started it.
        const pid_t tid = w.threadId();
        // An id of 0 would make the calls below ask about the calling thread, so the test must not
        // go on with it.
        ASSERT_GT(tid, 0);
        EXPECT_NE(tid, pid_t(syscall(SYS_gettid)));
        EXPECT_EQ(sched_getscheduler(tid), SCHED_OTHER);
        // getpriority() can return -1 as a real nice value, so errno, cleared first, tells whether
        // the call failed.
        errno = 0;
        // Nice values end at 19: a start from 0 gives 5, a start from 16 gives 19 and not 21.
        EXPECT_EQ(getpriority(PRIO_PROCESS, id_t(tid)), std::min(19, mainNice + Worker::kNiceSteps));
        EXPECT_EQ(errno, 0);
        w.stopAndJoin();
        EXPECT_FALSE(w.running());
        std::vector<int> want(20);
        for (int i = 0; i < 20; ++i) want[size_t(i)] = i + 1;
        EXPECT_EQ(seen.order, want);
        // glibc may hand a thread a cached stack of up to four times the size asked.
        EXPECT_GE(seen.stack, size);
        EXPECT_LE(seen.stack, 4 * size);
        EXPECT_EQ(seen.policy, SCHED_OTHER);
        EXPECT_EQ(seen.nice, std::min(19, mainNice + Worker::kNiceSteps));
        EXPECT_FALSE(w.queue(tagged(99)));
    }
}

TEST(Worker, WithoutIdlePriorityTheThreadKeepsTheNormalClass) {
    RecordedReports receiver;
    Seen seen;
    Worker w(Worker::Which::File, receiver, &receiver);
    w.work = [&](Worker &, Job &job) { recordThread(seen, job); };
    ASSERT_TRUE(w.start(Worker::kFileStack, false));
    w.queue(tagged(1));
    ASSERT_TRUE(waitUntil([&] { std::lock_guard l(seen.mutex); return !seen.order.empty(); }));
    w.stopAndJoin();
    EXPECT_EQ(seen.policy, SCHED_OTHER);
    // Unlike the idle case, no nice steps are added: the worker's value equals that of this
    // thread, which started it.
    EXPECT_EQ(seen.nice, getpriority(PRIO_PROCESS, 0));
}

TEST(Worker, LampIsOnWhileRequestsWaitAndOffWhenTheQueueIsEmpty) {
    RecordedReports receiver;
    Worker w(Worker::Which::File, receiver, &receiver);
    // Holds the first job inside the hook, so the lamp cannot go out before the test has seen it
    // lit.
    std::atomic<bool> release{false};
    w.work = [&](Worker &, Job &) {
        while (!release.load()) sched_yield();
    };
    ASSERT_TRUE(w.start(Worker::kFileStack, false));
    // The thread reports an unlit lamp once it is up with nothing queued. Waiting for that before
    // queueing makes the sequence 0, 1, 0 certain, on which the counts of 1, 2 and 3 rest.
    ASSERT_TRUE(waitUntil([&] { return receiver.count(Report::Busy) == 1; }));
    EXPECT_EQ(receiver.reports.back().kind, Report::Busy);
    EXPECT_EQ(receiver.reports.back().arg, 0);
    for (int i = 0; i < 3; ++i) w.queue(tagged(i));
    ASSERT_TRUE(waitUntil([&] { return receiver.count(Report::Busy) == 2; }));
    EXPECT_EQ(receiver.reports.back().kind, Report::Busy);
    EXPECT_EQ(receiver.reports.back().arg, 1);
    release = true;
    // One green period for the three jobs, then grey.
    ASSERT_TRUE(waitUntil([&] { return receiver.count(Report::Busy) == 3; }));
    EXPECT_EQ(receiver.reports.back().kind, Report::Busy);
    EXPECT_EQ(receiver.reports.back().arg, 0);
    w.stopAndJoin();
}

TEST(Worker, StoppingFinishesQueuedSavesAndDropsTheRest) {
    RecordedReports receiver;
    Seen seen;
    Worker w(Worker::Which::File, receiver, &receiver);
    std::atomic<bool> release{false};
    w.work = [&](Worker &, Job &job) {
        while (!release.load()) sched_yield();
        std::lock_guard l(seen.mutex);
        // Loads record 200 plus their tag and saves 300 plus theirs, so a load that ran by mistake
        // would show up as 202.
        seen.order.push_back((std::holds_alternative<SaveJob>(job) ? 300 : 200) + tagOf(job));
    };
    ASSERT_TRUE(w.start(Worker::kFileStack, false));
    // The thread may or may not have taken this first request when the stop comes; as a save it
    // runs either way, which keeps the result fixed.
    w.queue(taggedSave(1));
    w.queue(tagged(2));
    w.queue(taggedSave(3));
    // stopAndJoin() blocks until the held job ends, so it needs a thread of its own. The jobs are
    // let go only after stopping() turns true; otherwise the load might run before the stop is
    // known.
    std::thread stopper([&] { w.stopAndJoin(); });
    while (!w.stopping()) sched_yield();
    release = true;
    stopper.join();
    EXPECT_EQ(seen.order, (std::vector<int>{301, 303}));
}

TEST(Worker, EffectsThreadShowsItsTitlesAndEndsTheJob) {
    RecordedReports receiver;
    // No work hook is set here, so the worker's own effect handling runs and sends the reports.
    Worker w(Worker::Which::Effects, receiver, &receiver);
    ASSERT_TRUE(w.start(Worker::kEffectsStack, false));
    EffectJob job;
    job.pictureId = 42;
    job.applyingText = QStringLiteral("Applying smooth...");
    w.queue(std::move(job));
    ASSERT_TRUE(waitUntil([&] { return receiver.count(Report::JobDone) == 1; }));
    w.stopAndJoin();
    drainEvents();
    // Lamp reports are filtered out; what remains must be exactly a title with the effect's text,
    // a title without text and then the end of the job.
    std::vector<std::tuple<Report::Kind, int64_t, bool, QString>> jobs;
    for (const Report &r : receiver.reports)
        if (r.kind != Report::Busy) jobs.emplace_back(r.kind, r.arg, r.hasText, r.text);
    EXPECT_EQ(jobs, (std::vector<std::tuple<Report::Kind, int64_t, bool, QString>>{
                        {Report::Title, 42, true, QStringLiteral("Applying smooth...")},
                        {Report::Title, 42, false, QString()},
                        {Report::JobDone, 42, false, QString()}}));
}

class EffectsTitleTest : public vendrel::test::ProgramTest {};

TEST_F(EffectsTitleTest, TitleReadsTheEffectWhileItRunsAndBusyRefusesASave) {
    start();
    Picture *p = newPicture(128, 128, 24, QStringLiteral("fx.bmp"));
    std::vector<QString> titles;
    // Connected after the picture is made, so the titles set while making it are not recorded.
    QObject::connect(p->window(), &QWidget::windowTitleChanged, [&](const QString &t) { titles.push_back(t); });
    ASSERT_TRUE(shell->queueEffect(*p, cmd::Sinewave));
    EXPECT_TRUE(p->busy());
    EXPECT_FALSE(shell->queueSave(*p, p->fileName()));
    EXPECT_EQ(beeps.size(), 1u);
    EXPECT_FALSE(shell->queueEffect(*p, cmd::Smooth));  // no beep for effects
    EXPECT_EQ(beeps.size(), 1u);
    ASSERT_TRUE(waitUntil([&] { return !p->busy(); }));
    drainEvents();
    // The signal passes the raw title, in which Qt's [*] placeholder for the modified mark is
    // still unreplaced.
    EXPECT_EQ(titles, (std::vector<QString>{QStringLiteral("Applying sinewave..."), QStringLiteral("[1/1] fx.bmp[*]")}));
}

}  // namespace

namespace {

// While the file thread loads or saves, the status bar says so: a push
// before the work and a pop after it, whatever became of it.
TEST(FileThreadWork, StatusBarSaysWhatTheFileThreadDoes) {
    QTemporaryDir dir;
    for (const QString &name : {dir.filePath(QStringLiteral("missing.bmp")), dir.filePath(QStringLiteral("x.xyz"))}) {
        RecordedReports receiver;
        Worker w(Worker::Which::File, receiver, &receiver);
        Job job = LoadJob{name};
        // Called directly on this thread; the worker is never started and just carries the
        // reports. Neither file exists, so both loads fail, and Ended must still come after the
        // message.
        fileThreadWork(w, job);
        drainEvents();
        std::vector<Report::Kind> kinds;
        for (const Report &r : receiver.reports) kinds.push_back(r.kind);
        EXPECT_EQ(kinds, (std::vector<Report::Kind>{Report::Started, Report::Message, Report::Ended}))
            << name.toStdString();
    }
}

}  // namespace

namespace {

// A load under way when the program ends stops at the library's next
// question to its hook: no picture, no box.  The load here begins only once
// the worker was told to stop, so it is surely under way then.
TEST(FileThreadWork, ALoadUnderWayWhenTheProgramEndsStopsQuietly) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("tall.ppm"));
    {
        const QByteArray fn = QFile::encodeName(file);
        ImageHeader ih{};
        ih.width = 64, ih.height = 4000, ih.depth = 24;
        const std::vector<uint8_t> pels(size_t(64 * 3) * 4000, 0x55);
        const int fd = qim_io_create(fn.constData(), QIM_MODE_WRITE);
        ASSERT_EQ(qim_write(fn.constData(), fd, QIM_FT_PPM, &ih, nullptr, pels.data(), ""), QIM_OK);
        qim_io_close(fd);
    }
    // The pass without a stop is the control: it proves the file loads, so a missing Loaded report
    // in the second pass comes from the stop and not from a bad file.
    for (const bool stopped : {false, true}) {
        RecordedReports receiver;
        Worker w(Worker::Which::File, receiver, &receiver);
        std::atomic<bool> begun{false};
        w.work = [&](Worker &worker, Job &job) {
            begun = true;
            while (stopped && !worker.loadsStopped()) std::this_thread::yield();
            fileThreadWork(worker, job);
        };
        ASSERT_TRUE(w.start(Worker::kFileStack, false));
        ASSERT_TRUE(w.queue(LoadJob{file}));
        while (!begun) std::this_thread::yield();  // the job left the queue: it is not dropped now
        if (!stopped) {
            // Without this wait the stop below could cut off the very load that is meant to
            // finish.
            ASSERT_TRUE(waitUntil([&] { return receiver.count(Report::Loaded) == 1; }));
        }
        w.stopAndJoin();
        drainEvents();
        EXPECT_EQ(receiver.count(Report::Loaded), stopped ? 0 : 1) << "stopped " << stopped;
        // A load given up at shutdown must not be reported as a failure either.
        EXPECT_EQ(receiver.count(Report::Message), 0) << "stopped " << stopped;
    }
}

}  // namespace
