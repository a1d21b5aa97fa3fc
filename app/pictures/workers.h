// The two worker threads: the file input/output thread (loads and saves) and
// the effects thread.  Each has a queue guarded by a mutex and a condition
// variable for waking it; jobs run strictly in queue order.  Workers never
// touch a Picture or a widget, and never write to a bitmap a window draws
// from: a job carries its own copies, except that a save of every frame
// reads the frames' own bitmaps, which the picture holds unchanged for it
// (SaveJob::frames).  Results come back as typed calls queued on the main
// thread's event loop.
#pragma once

#include "pictures/jobs.h"
#include "pictures/picture.h"
#include "pictures/progressmeter.h"

#include "support/person.h"

#include <QString>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

#include <pthread.h>
#include <sys/types.h>

class QObject;

namespace vendrel {

enum class WorkerKind { File, Effects };

// What the workers tell the main thread.  Every call arrives on the main
// thread, queued on its event loop in the order the worker made them, and
// is dropped if the receiving object is gone by then.
class WorkerReports {
public:
    // The worker started (true) or finished (false) a run of jobs: its lamp.
    virtual void workerBusy(WorkerKind worker, bool busy) = 0;
    // A file was read: the description of its picture, for a window.
    virtual void pictureLoaded(std::unique_ptr<NewPicture> picture) = 0;
    // A save of the picture under `fileName` is over (just before its
    // jobDone): whether the file now holds what was asked.
    virtual void saveFinished(uint64_t pictureId, const QString &fileName, bool saved) {
        (void)pictureId, (void)fileName, (void)saved;
    }
    // A save or an effect of the picture is over.
    virtual void jobDone(uint64_t pictureId) = 0;
    // The picture's title says how far its job is; nullopt: the normal title.
    virtual void jobTitle(uint64_t pictureId, const std::optional<QString> &text) = 0;
    // An effect's new pels for a frame.
    virtual void effectDone(std::unique_ptr<EffectResult> result) = 0;
    // The status bar: what the file thread does while it does it (push, then
    // replace with its progress, then pop), or a notice when it is done.
    virtual void workStarted(const QString &text) = 0;
    virtual void workProgress(const QString &text) = 0;
    virtual void workEnded() = 0;
    virtual void workNotice(const QString &text) = 0;
    // A box for the user (a failed load or save).
    virtual void workMessage(BoxKind kind, const QString &text) = 0;

protected:
    ~WorkerReports() = default;
};

class Worker {
public:
    using Which = WorkerKind;
    static constexpr size_t kFileStack = 262144;
    static constexpr size_t kEffectsStack = 65536;

    // `reports` hears the worker on the thread of `receiver` (the object
    // that implements it), as long as `receiver` lives.
    Worker(Which which, WorkerReports &reports, QObject *receiver);
    ~Worker();
    Worker(const Worker &) = delete;
    Worker &operator=(const Worker &) = delete;

    // How far a worker lowers its priority (nice steps).
    static constexpr int kNiceSteps = 5;

    // Starts the thread with the given stack size; false if it could not be
    // started.  With `lowered` the thread lowers its own priority by
    // kNiceSteps nice steps (staying in the normal scheduling class).
    bool start(size_t stackSize, bool lowered);
    bool running() const { return started_; }

    // Main thread only.  False (and the job dropped) once stopping.
    bool queue(Job job);

    // Stops taking jobs, lets queued saves finish (queued loads and effects
    // are dropped) and joins the thread.
    void stopAndJoin();

    bool stopping() {
        std::lock_guard lock(mutex_);
        return stopping_;
    }
    // Whether a load under way should give up: the program is ending.  Any
    // thread, without a lock (a load's progress hook asks it often).
    bool loadsStopped() const { return loadsStopped_.load(std::memory_order_relaxed); }

    // The worker's kernel thread id once it runs (0 before), for reading its
    // priority back.
    pid_t threadId() const { return threadId_.load(); }

    // The work of one job, on the worker thread.  Replaceable for tests
    // before start(); the default is the file or effects work.
    std::function<void(Worker &, Job &)> work;

    // The time the file thread's progress meter goes by; replaceable for
    // tests before start().
    ProgressMeter::Clock clock = ProgressMeter::steadyMilliseconds;

    Which which() const { return which_; }

    // Queues `call` for the main thread with the reports (any thread).
    void report(std::function<void(WorkerReports &)> call);

private:
    static void *threadMain(void *self);
    void loop();
    void lowerPriority();

    Which which_;
    WorkerReports &reports_;
    QObject *receiver_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> queue_;
    bool stopping_ = false;
    std::atomic<bool> loadsStopped_{false};
    bool started_ = false;
    bool lowered_ = true;
    std::atomic<pid_t> threadId_{0};
    pthread_t thread_{};
};

// Reports an effect's result for the job's picture and frame (worker thread).
void reportEffectResult(Worker &w, const EffectJob &job, std::unique_ptr<platform::Bitmap> pixels);

// Main thread: puts the result into its frame through the picture's door for
// whole-frame pixels if the picture and the frame still exist (and the size
// still fits); false, nothing changed, otherwise.  The result's bitmap is
// left with the frame's old pixels, or taken by the history.
bool applyEffectResult(PictureList &pictures, EffectResult &result);

// The status bar's note after a picture of several frames was saved to a
// format of one picture: which frame the file holds.
QString currentFrameOnlyText(const QString &fileName);

// The default work of each thread.
void fileThreadWork(Worker &w, Job &job);
void effectsThreadWork(Worker &w, Job &job);

}  // namespace vendrel
