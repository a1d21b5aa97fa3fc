#include "pictures/workers.h"

#include "pictures/fitdepth.h"
#include "pictures/loadsave.h"
#include "support/messages.h"

#include "safe_save.h"

#include <QFile>
#include <QObject>
#include <QStringList>

#include <algorithm>
#include <cerrno>

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace vendrel {

Worker::Worker(Which which, QObject *mainClient) : which_(which), mainClient_(mainClient) {
    work = which == Which::File ? fileThreadWork : effectsThreadWork;
}

Worker::~Worker() { stopAndJoin(); }

bool Worker::start(size_t stackSize, bool lowered) {
    if (started_) return true;
    lowered_ = lowered;
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return false;
    bool ok = pthread_attr_setstacksize(&attr, stackSize) == 0 &&
              pthread_create(&thread_, &attr, &Worker::threadMain, this) == 0;
    pthread_attr_destroy(&attr);
    started_ = ok;
    return ok;
}

void *Worker::threadMain(void *self) {
    static_cast<Worker *>(self)->loop();
    return nullptr;
}

void Worker::lowerPriority() {
    const auto tid = pid_t(syscall(SYS_gettid));
    threadId_.store(tid);
    if (!lowered_) return;
    // A few nice steps below the thread that started us, in the normal
    // class: the windows go first, and the work still gets its share of a
    // busy machine (the idle class would wait for every other process).
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, id_t(tid));
    if (nice == -1 && errno != 0) return;
    setpriority(PRIO_PROCESS, id_t(tid), std::min(19, nice + kNiceSteps));
}

void Worker::postLamp(bool on) {
    auto e = std::make_unique<PrivateEvent>(UM_THREAD_LAMP,
                                            which_ == Which::File ? LAMP_FILE : LAMP_EFFECTS);
    e->value = on ? 1 : 0;
    postMessage(mainClient_, std::move(e));
}

bool Worker::queue(int kind, std::unique_ptr<NewPicture> data) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_ || !started_) return false;
        queue_.push_back(Request{kind, std::move(data)});
    }
    wake_.notify_one();
    return true;
}

void Worker::loop() {
    lowerPriority();
    for (;;) {
        Request r;
        {
            std::unique_lock lock(mutex_);
            if (queue_.empty()) {
                if (stopping_) return;
                postLamp(false);
                wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
                if (queue_.empty()) return;
                postLamp(true);
            }
            r = std::move(queue_.front());
            queue_.pop_front();
            // At shutdown only saves still run: they hold the user's work;
            // unless the program is being ended by a signal, which cancels them.
            if (stopping_ && !(which_ == Which::File && r.kind == REQ_SAVE && !safe_save::saves_cancelled()))
                continue;
        }
        work(*this, r);
    }
}

void Worker::stopAndJoin() {
    if (!started_) return;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    pthread_join(thread_, nullptr);
    started_ = false;
}

namespace {

void postTitle(QObject *to, uint64_t pictureId, const QString *text) {
    auto e = text ? std::make_unique<PrivateEvent>(UM_SET_TITLE, int64_t(pictureId), *text)
                  : std::make_unique<PrivateEvent>(UM_SET_TITLE, int64_t(pictureId));
    postMessage(to, std::move(e));
}

MessageSink sinkTo(QObject *to) {
    return [to](BoxKind kind, const QString &text) {
        postMessage(to, std::make_unique<PrivateEvent>(UM_SHOW_MESSAGE, int64_t(kind), text));
    };
}

}  // namespace

void fileThreadWork(Worker &w, Request &r) {
    QObject *to = w.mainClient();
    // The status bar says what the file thread does while it does it.
    auto pushStatus = [to](const QString &text) {
        postMessage(to, std::make_unique<PrivateEvent>(UM_PUSH_STATUS, 0, text));
    };
    auto replaceStatus = [to](const QString &text) {
        postMessage(to, std::make_unique<PrivateEvent>(UM_REPLACE_STATUS, 0, text));
    };
    if (r.kind == REQ_LOAD) {
        // There is no window yet whose title could say how far a load is:
        // the status bar does, the image count of a file of several images
        // above the file's name, and a long read's percentage after either.
        QString status = QStringLiteral("Loading %1...").arg(r.data->fileName);
        pushStatus(status);
        bool counting = false;
        bool loaded = false;
        {
            LibraryProgress progress(w.clock, [&](int percent) { replaceStatus(withPercent(status, percent)); });
            loaded = loadFile(*r.data, sinkTo(to), [&](int k, int n) {
                status = QStringLiteral("Loading... %1/%2").arg(k).arg(n);
                if (counting) replaceStatus(status);
                else pushStatus(status);
                counting = true;
                progress.nextStage();
            });
        }
        if (counting) postMessage(to, UM_POP_STATUS);
        postMessage(to, UM_POP_STATUS);
        if (!loaded) return;  // the NewPicture dies with the request
        auto e = std::make_unique<PrivateEvent>(UM_PICTURE_LOADED);
        e->payload = std::move(r.data);
        postMessage(to, std::move(e));
        return;
    }
    if (r.kind != REQ_SAVE) return;
    NewPicture &np = *r.data;
    // The title says how far the save is; the status bar what it saves.
    QString title = QStringLiteral("Saving...");
    postTitle(to, np.pictureId, &title);
    pushStatus(QStringLiteral("Saving %1...").arg(np.fileName));
    auto progress = std::make_unique<LibraryProgress>(w.clock, [&](int percent) {
        const QString text = withPercent(title, percent);
        postTitle(to, np.pictureId, &text);
    });
    int systemError = 0;
    // A depth the format cannot hold is brought to one it can, on the
    // snapshot only; the status bar is told once the file is written.
    bool fitted = true;
    QString fitText;
    QimStatus rc = QIM_OK;
    const bool allFrames = !np.frames.empty();
    if (allFrames) {
        // Every frame: each is fitted as the one snapshot would be, and the
        // title counts them.
        rc = saveFrames(
            np,
            [&](NewPicture &frame) {
                bool ok = true;
                fitText = fitSnapshotToFormat(frame, ok);
                return ok && prepData(frame) == 0;
            },
            [&](int k, int n) {
                // The percentage after the count is that of the frame.
                title = QStringLiteral("Saving... %1/%2").arg(k).arg(n);
                postTitle(to, np.pictureId, &title);
                progress->nextStage();
            },
            &systemError);
    } else {
        fitText = fitSnapshotToFormat(np, fitted);
        rc = fitted && prepData(np) == 0 ? saveFile(np, &systemError) : QimStatus(QIM_OUT_OF_MEMORY);
    }
    progress.reset();
    postMessage(to, UM_POP_STATUS);
    QStringList notes;
    if (!fitText.isEmpty()) notes << fitText;
    if (np.frameCount > 1 && !allFrames) notes << currentFrameOnlyText(np.fileName);
    if (rc == QIM_OK && !notes.isEmpty())
        postMessage(to, std::make_unique<PrivateEvent>(UM_STATUS_NOTICE, int64_t(np.pictureId), notes.join(QStringLiteral("; "))));
    // A save cancelled because the program is being ended is no news to
    // anybody: the old file is as it was.
    if (rc != QIM_OK && !safe_save::saves_cancelled())
        sinkTo(to)(BoxKind::Warning, saveFailureText(np.fileName, rc, systemError, np.depth));
    postTitle(to, np.pictureId, nullptr);
    postMessage(to, UM_JOB_DONE, int64_t(np.pictureId));
}

QString currentFrameOnlyText(const QString &fileName) {
    const QByteArray fn = QFile::encodeName(fileName);
    int ft = 0;
    FormatInfo info{};
    const QString format = qim_guess_filetype(fn.constData(), &ft) == QIM_OK && qim_query_filetype(ft, &info) == QIM_OK
                               ? QString::fromUtf8(info.short_name)
                               : QStringLiteral("Such");
    return QStringLiteral("Only the current frame was saved: %1 files hold one picture").arg(format);
}

void postEffectResult(Worker &w, const NewPicture &request, std::unique_ptr<platform::Bitmap> pixels) {
    auto result = std::make_unique<EffectResult>();
    result->pictureId = request.pictureId;
    result->frameId = request.frameId;
    result->command = request.effectCommand;
    result->pixels = std::move(pixels);
    auto e = std::make_unique<PrivateEvent>(UM_EFFECT_RESULT, int64_t(request.pictureId));
    e->payload = std::move(result);
    postMessage(w.mainClient(), std::move(e));
}

bool applyEffectResult(PictureList &pictures, EffectResult &result) {
    Picture *p = pictures.find(result.pictureId);
    Frame *frame = p ? p->frames().find(result.frameId) : nullptr;
    if (!frame || !frame->bitmap || !result.pixels) return false;
    platform::Bitmap &target = *frame->bitmap;
    const platform::Bitmap &pels = *result.pixels;
    if (pels.width() != target.width() || pels.height() != target.height()) return false;
    p->changePixels(*frame, QRect(0, 0, pels.width(), pels.height()), [&](platform::Bitmap &b) {
        platform::bitBlt(b, 0, 0, pels, 0, 0, pels.width(), pels.height(), platform::RopSourceCopy);
    });
    return true;
}

void effectsThreadWork(Worker &w, Request &r) {
    QObject *to = w.mainClient();
    const uint64_t id = r.data ? r.data->pictureId : 0;
    QString text;
    if (r.kind == REQ_SMOOTH) text = QStringLiteral("Applying smooth...");
    else if (r.kind == REQ_SINEWAVE) text = QStringLiteral("Applying sinewave...");
    else return;
    postTitle(to, id, &text);
    if (r.data && r.data->effect && r.data->snapshot)
        if (std::unique_ptr<platform::Bitmap> pixels = r.data->effect(*r.data->snapshot))
            postEffectResult(w, *r.data, std::move(pixels));
    postTitle(to, id, nullptr);
    postMessage(to, UM_JOB_DONE, int64_t(id));
}

}  // namespace vendrel
