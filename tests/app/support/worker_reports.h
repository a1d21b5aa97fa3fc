// A receiver of what the worker threads report, recording every call in
// order (as the shell would receive them on the main thread).
#pragma once

#include "pictures/workers.h"

#include <QObject>
#include <QString>

#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

namespace vendrel::test {

struct Report {
    enum Kind { Busy, Loaded, JobDone, Title, EffectDone, Started, Progress, Ended, Notice, Message };
    Report(Kind kind, int64_t arg = 0, bool hasText = false, QString text = {})
        : kind(kind), arg(arg), hasText(hasText), text(std::move(text)) {}
    Kind kind;
    int64_t arg;   // Busy: 1 or 0; JobDone, Title, EffectDone: the picture; Message: the box kind
    bool hasText;  // Title: false for the normal title
    QString text;
};

class RecordedReports : public QObject, public WorkerReports {
public:
    std::vector<Report> reports;
    std::unique_ptr<NewPicture> loaded;
    std::unique_ptr<EffectResult> effect;

    void workerBusy(WorkerKind, bool busy) override { reports.push_back({Report::Busy, busy ? 1 : 0}); }
    void pictureLoaded(std::unique_ptr<NewPicture> picture) override {
        reports.push_back({Report::Loaded});
        loaded = std::move(picture);
    }
    void jobDone(uint64_t pictureId) override { reports.push_back({Report::JobDone, int64_t(pictureId)}); }
    void jobTitle(uint64_t pictureId, const std::optional<QString> &text) override {
        reports.push_back({Report::Title, int64_t(pictureId), text.has_value(), text.value_or(QString())});
    }
    void effectDone(std::unique_ptr<EffectResult> result) override {
        reports.push_back({Report::EffectDone, result ? int64_t(result->pictureId) : 0});
        effect = std::move(result);
    }
    void workStarted(const QString &text) override { reports.push_back({Report::Started, 0, true, text}); }
    void workProgress(const QString &text) override { reports.push_back({Report::Progress, 0, true, text}); }
    void workEnded() override { reports.push_back({Report::Ended}); }
    void workNotice(const QString &text) override { reports.push_back({Report::Notice, 0, true, text}); }
    void workMessage(BoxKind kind, const QString &text) override {
        reports.push_back({Report::Message, int64_t(kind), true, text});
    }

    // The reports of the given kinds, in order.
    std::vector<Report> of(std::initializer_list<Report::Kind> kinds) const {
        std::vector<Report> out;
        for (const Report &r : reports)
            for (Report::Kind k : kinds)
                if (r.kind == k) out.push_back(r);
        return out;
    }
    int count(Report::Kind kind) const { return int(of({kind}).size()); }
};

}  // namespace vendrel::test
