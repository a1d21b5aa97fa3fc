#include "pictures/workers.h"

#include "pictures/fitdepth.h"
#include "pictures/loadsave.h"

#include "safe_save.h"

#include <QFile>
#include <QMetaObject>
#include <QObject>
#include <QStringList>

#include <algorithm>
#include <cerrno>

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace vendrel {

Worker::Worker(Which which, WorkerReports &reports, QObject *receiver)
    : which_(which), reports_(reports), receiver_(receiver) {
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

void Worker::report(std::function<void(WorkerReports &)> call) {
    // Qt drops the call if the receiver is deleted before it is delivered.
    QMetaObject::invokeMethod(
        receiver_, [reports = &reports_, call = std::move(call)] { call(*reports); }, Qt::QueuedConnection);
}

bool Worker::queue(Job job) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_ || !started_) return false;
        queue_.push_back(std::move(job));
    }
    wake_.notify_one();
    return true;
}

void Worker::loop() {
    lowerPriority();
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            if (queue_.empty()) {
                if (stopping_) return;
                report([which = which_](WorkerReports &r) { r.workerBusy(which, false); });
                wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
                if (queue_.empty()) return;
                report([which = which_](WorkerReports &r) { r.workerBusy(which, true); });
            }
            job = std::move(queue_.front());
            queue_.pop_front();
            // At shutdown only saves still run: they hold the user's work;
            // unless the program is being ended by a signal, which cancels them.
            if (stopping_ && !(std::holds_alternative<SaveJob>(job) && !safe_save::saves_cancelled())) continue;
        }
        work(*this, job);
    }
}

void Worker::stopAndJoin() {
    if (!started_) return;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    // A load under way ends at its next question to the hook (a save goes on:
    // it holds the user's work).
    loadsStopped_.store(true);
    wake_.notify_one();
    pthread_join(thread_, nullptr);
    started_ = false;
}

namespace {

void reportTitle(Worker &w, uint64_t pictureId, std::optional<QString> text) {
    w.report([pictureId, text = std::move(text)](WorkerReports &r) { r.jobTitle(pictureId, text); });
}

MessageSink sinkTo(Worker &w) {
    return [&w](BoxKind kind, const QString &text) {
        w.report([kind, text](WorkerReports &r) { r.workMessage(kind, text); });
    };
}

void load(Worker &w, const LoadJob &job) {
    // The status bar says what the file thread does while it does it.
    auto pushStatus = [&w](const QString &text) { w.report([text](WorkerReports &r) { r.workStarted(text); }); };
    auto replaceStatus = [&w](const QString &text) { w.report([text](WorkerReports &r) { r.workProgress(text); }); };
    auto popStatus = [&w] { w.report([](WorkerReports &r) { r.workEnded(); }); };
    // There is no window yet whose title could say how far a load is: the
    // status bar does, the image count of a file of several images above the
    // file's name, and a long read's percentage after either.
    auto np = std::make_unique<NewPicture>();
    np->fileName = job.fileName;
    np->remember = job.remember;
    QString status = QStringLiteral("Loading %1...").arg(job.fileName);
    pushStatus(status);
    bool counting = false;
    bool loaded = false;
    {
        LibraryProgress progress(
            w.clock, [&](int percent) { replaceStatus(withPercent(status, percent)); },
            [&w] { return w.loadsStopped(); });
        loaded = loadFile(*np, sinkTo(w), [&](int k, int n) {
            status = QStringLiteral("Loading... %1/%2").arg(k).arg(n);
            if (counting) replaceStatus(status);
            else pushStatus(status);
            counting = true;
            progress.nextStage();
        });
    }
    if (counting) popStatus();
    popStatus();
    if (!loaded) return;
    // A file cut short opens with what it held, and says so.
    if (np->missingCount > 0) sinkTo(w)(BoxKind::Warning, truncatedText(np->fileName, np->missingFirst, np->missingCount));
    // Handed over whole: the call owns the description until a window takes it.
    auto picture = std::make_shared<std::unique_ptr<NewPicture>>(std::move(np));
    w.report([picture](WorkerReports &r) { r.pictureLoaded(std::move(*picture)); });
}

void save(Worker &w, SaveJob &job) {
    // The title says how far the save is; the status bar what it saves.
    QString title = QStringLiteral("Saving...");
    reportTitle(w, job.pictureId, title);
    const QString saving = QStringLiteral("Saving %1...").arg(job.fileName);
    w.report([saving](WorkerReports &r) { r.workStarted(saving); });
    auto progress = std::make_unique<LibraryProgress>(
        w.clock, [&](int percent) { reportTitle(w, job.pictureId, withPercent(title, percent)); });
    int systemError = 0;
    // A depth the format cannot hold is brought to one it can, on the
    // snapshot only; the status bar is told once the file is written.
    bool fitted = true;
    QString fitText;
    QimStatus rc = QIM_OK;
    const bool allFrames = !job.frames.empty();
    if (allFrames) {
        // Every frame, read where it is: each is fitted as the one snapshot
        // would be, and the title counts them.
        rc = saveFrames(
            job,
            [&](PreparedFrame &frame) {
                bool ok = true;
                fitText = fitFrameToFormat(job.fileName, frame, ok);
                return ok && prepareFrame(frame);
            },
            [&](int k, int n) {
                // The percentage after the count is that of the frame.
                title = QStringLiteral("Saving... %1/%2").arg(k).arg(n);
                reportTitle(w, job.pictureId, title);
                progress->nextStage();
            },
            &systemError);
    } else {
        fitText = fitSnapshotToFormat(job, fitted);
        rc = fitted && prepData(job) == 0 ? saveFile(job, &systemError) : QimStatus(QIM_OUT_OF_MEMORY);
    }
    progress.reset();
    w.report([](WorkerReports &r) { r.workEnded(); });
    QStringList notes;
    if (!fitText.isEmpty()) notes << fitText;
    if (job.frameCount > 1 && !allFrames) notes << currentFrameOnlyText(job.fileName);
    if (rc == QIM_OK && !notes.isEmpty()) {
        const QString notice = notes.join(QStringLiteral("; "));
        w.report([notice](WorkerReports &r) { r.workNotice(notice); });
    }
    // A save cancelled because the program is being ended is no news to
    // anybody: the old file is as it was.
    if (rc != QIM_OK && !safe_save::saves_cancelled())
        sinkTo(w)(BoxKind::Warning, saveFailureText(job.fileName, rc, systemError, job.depth));
    reportTitle(w, job.pictureId, std::nullopt);
    w.report([id = job.pictureId, name = job.fileName, saved = rc == QIM_OK](WorkerReports &r) {
        r.saveFinished(id, name, saved);
    });
    w.report([id = job.pictureId](WorkerReports &r) { r.jobDone(id); });
}

}  // namespace

void fileThreadWork(Worker &w, Job &job) {
    if (auto *l = std::get_if<LoadJob>(&job)) load(w, *l);
    else if (auto *s = std::get_if<SaveJob>(&job)) save(w, *s);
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

void reportEffectResult(Worker &w, const EffectJob &job, std::unique_ptr<platform::Bitmap> pixels) {
    auto result = std::make_shared<std::unique_ptr<EffectResult>>(std::make_unique<EffectResult>());
    (*result)->pictureId = job.pictureId;
    (*result)->frameId = job.frameId;
    (*result)->command = job.command;
    (*result)->pixels = std::move(pixels);
    w.report([result](WorkerReports &r) { r.effectDone(std::move(*result)); });
}

bool applyEffectResult(PictureList &pictures, EffectResult &result) {
    Picture *p = pictures.find(result.pictureId);
    Frame *frame = p ? p->frames().find(result.frameId) : nullptr;
    if (!frame || !frame->bitmap || !result.pixels) return false;
    // The frame takes the result's buffer and the result is left with the old
    // pixels, which the history keeps: no copy of the frame is made.
    return p->exchangeFramePixels(*frame, result.pixels);
}

void effectsThreadWork(Worker &w, Job &job) {
    auto *effect = std::get_if<EffectJob>(&job);
    if (!effect) return;
    const uint64_t id = effect->pictureId;
    reportTitle(w, id, effect->applyingText);
    // The snapshot itself becomes the result: the effect works in place.
    if (effect->effect && effect->snapshot && effect->effect(*effect->snapshot))
        reportEffectResult(w, *effect, std::move(effect->snapshot));
    reportTitle(w, id, std::nullopt);
    w.report([id](WorkerReports &r) { r.jobDone(id); });
}

}  // namespace vendrel
