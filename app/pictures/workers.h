// The two worker threads: the file input/output thread (loads and saves) and
// the effects thread.  Each has a queue guarded by a mutex and a condition
// variable for waking it; requests run strictly in queue order.  Workers never
// touch a Picture, a bitmap a window draws from, or a widget: a request
// carries its own copies, and results come back as posted private messages.
#pragma once

#include "pictures/picture.h"
#include "pictures/progressmeter.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include <pthread.h>
#include <sys/types.h>

class QObject;

namespace vendrel {

enum RequestKind : int {
    REQ_LOAD = 2,      // file thread
    REQ_SAVE = 3,      // file thread
    REQ_SINEWAVE = 2,  // effects thread
    REQ_SMOOTH = 3,    // effects thread
};

struct Request {
    int kind = 0;
    std::unique_ptr<NewPicture> data;
};

class Worker {
public:
    enum class Which { File, Effects };
    static constexpr size_t kFileStack = 262144;
    static constexpr size_t kEffectsStack = 65536;

    // `mainClient` receives the worker's messages.
    Worker(Which which, QObject *mainClient);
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

    // Main thread only.  False (and the request dropped) once stopping.
    bool queue(int kind, std::unique_ptr<NewPicture> data);

    // Stops taking requests, lets queued saves finish (queued loads and effects
    // are dropped) and joins the thread.
    void stopAndJoin();

    bool stopping() {
        std::lock_guard lock(mutex_);
        return stopping_;
    }

    // The worker's kernel thread id once it runs (0 before), for reading its
    // priority back.
    pid_t threadId() const { return threadId_.load(); }

    // The work of one request, on the worker thread.  Replaceable for tests
    // before start(); the default is the file or effects work.
    std::function<void(Worker &, Request &)> work;

    // The time the file thread's progress meter goes by; replaceable for
    // tests before start().
    ProgressMeter::Clock clock = ProgressMeter::steadyMilliseconds;

    QObject *mainClient() const { return mainClient_; }
    Which which() const { return which_; }

private:
    static void *threadMain(void *self);
    void loop();
    void lowerPriority();
    void postLamp(bool on);

    Which which_;
    QObject *mainClient_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Request> queue_;
    bool stopping_ = false;
    bool started_ = false;
    bool lowered_ = true;
    std::atomic<pid_t> threadId_{0};
    pthread_t thread_{};
};

// An effect's result on its way back to the main thread: the picture and the
// frame it was asked for, and the new pels (the frame's size).
struct EffectResult : MessagePayload {
    uint64_t pictureId = 0;
    FrameId frameId = 0;
    int command = 0;  // IDM_SINEWAVE or IDM_SMOOTH: the name of the change
    std::unique_ptr<platform::Bitmap> pixels;
};

// Posts an effect's result for the request's picture and frame (worker thread).
void postEffectResult(Worker &w, const NewPicture &request, std::unique_ptr<platform::Bitmap> pixels);

// Main thread: puts the result into its frame through the picture's door for
// pixel changes if the picture and the frame still exist (and the size still
// fits); false, nothing changed, otherwise.
bool applyEffectResult(PictureList &pictures, EffectResult &result);

// The status bar's note after a picture of several frames was saved to a
// format of one picture: which frame the file holds.
QString currentFrameOnlyText(const QString &fileName);

// The default work of each thread.
void fileThreadWork(Worker &w, Request &r);
void effectsThreadWork(Worker &w, Request &r);

}  // namespace vendrel
