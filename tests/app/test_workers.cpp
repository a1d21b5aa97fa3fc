// The worker threads: request order, priority, stack sizes, lamps, and
// shutdown letting queued saves finish.
#include "support/app_support.h"

#include "pictures/workers.h"
#include "support/messages.h"
#include "shell/statusbar.h"

#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <thread>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace vendrel;
using vendrel::test::drainEvents;
using vendrel::test::waitUntil;

namespace {

// Collects the private messages a worker posts.
class Receiver : public QObject {
public:
    std::vector<std::pair<int, int64_t>> messages;
    bool event(QEvent *e) override {
        if (e->type() != PrivateEvent::eventType()) return QObject::event(e);
        auto *m = static_cast<PrivateEvent *>(e);
        messages.emplace_back(m->code, m->code == UM_THREAD_LAMP ? m->value : m->arg);
        return true;
    }
    int count(int code) const {
        int n = 0;
        for (auto &m : messages) n += m.first == code;
        return n;
    }
};

struct Seen {
    std::mutex mutex;
    std::vector<int> order;
    size_t stack = 0;
    int policy = -1;
    int nice = 0;
};

void recordThread(Seen &seen, Request &r) {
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
    seen.order.push_back(r.data ? r.data->width : -1);
    seen.stack = stack;
    seen.policy = policy;
    seen.nice = getpriority(PRIO_PROCESS, 0);
}

std::unique_ptr<NewPicture> tagged(int tag) {
    auto np = std::make_unique<NewPicture>();
    np->width = tag;
    return np;
}

TEST(Worker, RunsRequestsInOrderOnAStackOfItsSizeAFewNiceStepsDown) {
    for (auto [which, size] : {std::pair{Worker::Which::Effects, Worker::kEffectsStack},
                               std::pair{Worker::Which::File, Worker::kFileStack}}) {
        Receiver receiver;
        Seen seen;
        Worker w(which, &receiver);
        w.work = [&](Worker &, Request &r) { recordThread(seen, r); };
        const int mainNice = getpriority(PRIO_PROCESS, 0);  // this thread's
        ASSERT_TRUE(w.start(size, true));
        for (int i = 1; i <= 20; ++i) ASSERT_TRUE(w.queue(REQ_LOAD, tagged(i)));
        ASSERT_TRUE(waitUntil([&] { std::lock_guard l(seen.mutex); return seen.order.size() == 20; }));
        // Read back from the thread itself while it lives: the normal class,
        // five nice steps below the thread that started it.
        const pid_t tid = w.threadId();
        ASSERT_GT(tid, 0);
        EXPECT_NE(tid, pid_t(syscall(SYS_gettid)));
        EXPECT_EQ(sched_getscheduler(tid), SCHED_OTHER);
        errno = 0;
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
        EXPECT_FALSE(w.queue(REQ_LOAD, tagged(99)));
    }
}

TEST(Worker, WithoutIdlePriorityTheThreadKeepsTheNormalClass) {
    Receiver receiver;
    Seen seen;
    Worker w(Worker::Which::File, &receiver);
    w.work = [&](Worker &, Request &r) { recordThread(seen, r); };
    ASSERT_TRUE(w.start(Worker::kFileStack, false));
    w.queue(REQ_LOAD, tagged(1));
    ASSERT_TRUE(waitUntil([&] { std::lock_guard l(seen.mutex); return !seen.order.empty(); }));
    w.stopAndJoin();
    EXPECT_EQ(seen.policy, SCHED_OTHER);
    EXPECT_EQ(seen.nice, getpriority(PRIO_PROCESS, 0));
}

TEST(Worker, LampIsOnWhileRequestsWaitAndOffWhenTheQueueIsEmpty) {
    Receiver receiver;
    Worker w(Worker::Which::File, &receiver);
    std::atomic<bool> release{false};
    w.work = [&](Worker &, Request &) {
        while (!release.load()) sched_yield();
    };
    ASSERT_TRUE(w.start(Worker::kFileStack, false));
    ASSERT_TRUE(waitUntil([&] { return receiver.count(UM_THREAD_LAMP) == 1; }));
    EXPECT_EQ(receiver.messages.back(), (std::pair<int, int64_t>{UM_THREAD_LAMP, 0}));
    for (int i = 0; i < 3; ++i) w.queue(REQ_LOAD, tagged(i));
    ASSERT_TRUE(waitUntil([&] { return receiver.count(UM_THREAD_LAMP) == 2; }));
    EXPECT_EQ(receiver.messages.back(), (std::pair<int, int64_t>{UM_THREAD_LAMP, 1}));
    release = true;
    // One green period for the three requests, then grey.
    ASSERT_TRUE(waitUntil([&] { return receiver.count(UM_THREAD_LAMP) == 3; }));
    EXPECT_EQ(receiver.messages.back(), (std::pair<int, int64_t>{UM_THREAD_LAMP, 0}));
    w.stopAndJoin();
}

TEST(Worker, StoppingFinishesQueuedSavesAndDropsTheRest) {
    Receiver receiver;
    Seen seen;
    Worker w(Worker::Which::File, &receiver);
    std::atomic<bool> release{false};
    w.work = [&](Worker &, Request &r) {
        while (!release.load()) sched_yield();
        std::lock_guard l(seen.mutex);
        seen.order.push_back(r.kind * 100 + r.data->width);
    };
    ASSERT_TRUE(w.start(Worker::kFileStack, false));
    w.queue(REQ_SAVE, tagged(1));
    w.queue(REQ_LOAD, tagged(2));
    w.queue(REQ_SAVE, tagged(3));
    std::thread stopper([&] { w.stopAndJoin(); });
    while (!w.stopping()) sched_yield();
    release = true;
    stopper.join();
    EXPECT_EQ(seen.order, (std::vector<int>{301, 303}));
}

TEST(Worker, EffectsThreadShowsItsTitlesAndEndsTheJob) {
    Receiver receiver;
    Worker w(Worker::Which::Effects, &receiver);
    ASSERT_TRUE(w.start(Worker::kEffectsStack, false));
    auto np = std::make_unique<NewPicture>();
    np->pictureId = 42;
    w.queue(REQ_SMOOTH, std::move(np));
    ASSERT_TRUE(waitUntil([&] { return receiver.count(UM_JOB_DONE) == 1; }));
    w.stopAndJoin();
    drainEvents();
    std::vector<std::pair<int, int64_t>> jobs;
    for (auto &m : receiver.messages)
        if (m.first != UM_THREAD_LAMP) jobs.push_back(m);
    EXPECT_EQ(jobs, (std::vector<std::pair<int, int64_t>>{{UM_SET_TITLE, 42}, {UM_SET_TITLE, 42}, {UM_JOB_DONE, 42}}));
}

class EffectsTitleTest : public vendrel::test::ProgramTest {};

TEST_F(EffectsTitleTest, TitleReadsTheEffectWhileItRunsAndBusyRefusesASave) {
    start();
    Picture *p = newPicture(128, 128, 24, QStringLiteral("fx.bmp"));
    std::vector<QString> titles;
    QObject::connect(p->window(), &QWidget::windowTitleChanged, [&](const QString &t) { titles.push_back(t); });
    ASSERT_TRUE(shell->queueEffect(*p, REQ_SINEWAVE));
    EXPECT_TRUE(p->busy());
    EXPECT_FALSE(shell->queueSave(*p, p->fileName()));
    EXPECT_EQ(beeps.size(), 1u);
    EXPECT_FALSE(shell->queueEffect(*p, REQ_SMOOTH));  // no beep for effects
    EXPECT_EQ(beeps.size(), 1u);
    ASSERT_TRUE(waitUntil([&] { return !p->busy(); }));
    drainEvents();
    EXPECT_EQ(titles, (std::vector<QString>{QStringLiteral("Applying sinewave..."), QStringLiteral("[1/1] fx.bmp")}));
}

}  // namespace

namespace {

// While the file thread loads or saves, the status bar says so: a push
// before the work and a pop after it, whatever became of it.
TEST(FileThreadWork, StatusBarSaysWhatTheFileThreadDoes) {
    QTemporaryDir dir;
    for (const QString &name : {dir.filePath(QStringLiteral("missing.bmp")), dir.filePath(QStringLiteral("x.xyz"))}) {
        Receiver receiver;
        Worker w(Worker::Which::File, &receiver);
        Request r{REQ_LOAD, std::make_unique<NewPicture>()};
        r.data->fileName = name;
        fileThreadWork(w, r);
        drainEvents();
        std::vector<int> codes;
        for (auto &m : receiver.messages) codes.push_back(m.first);
        EXPECT_EQ(codes, (std::vector<int>{UM_PUSH_STATUS, UM_SHOW_MESSAGE, UM_POP_STATUS})) << name.toStdString();
    }
}

}  // namespace
