// Helpers of the program tests: a started program with a scripted person and
// recorded beeps, and waiting for events without wall-clock waits.
#pragma once

#include "pictures/picture.h"
#include "pictures/picturewindow.h"
#include "support/beep.h"
#include "shell/mainwindow.h"
#include "support/person.h"
#include "support/urlopener.h"
#include "shell/shell.h"

#include <QApplication>
#include <QEventLoop>
#include <QSettings>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include <ostream>

// Readable failure messages for texts.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

namespace vendrel::test {

// Runs the event loop until `done` holds, waking for every event.  The guard
// timer only ends a test that would otherwise hang.
inline bool waitUntil(const std::function<bool()> &done) {
    if (done()) return true;
    QEventLoop loop;
    bool timedOut = false;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, [&] { timedOut = true; loop.quit(); });
    guard.start(20000);
    while (!done() && !timedOut) loop.processEvents(QEventLoop::WaitForMoreEvents);
    return done();
}

// Lets every event already posted be handled.
inline void drainEvents() {
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

class ProgramTest : public ::testing::Test {
protected:
    ScriptedPerson person;
    std::vector<std::pair<int, int>> beeps;
    // What the program asked the desktop to show; `showsUrls` is the answer.
    std::vector<QUrl> openedUrls;
    bool showsUrls = true;
    std::unique_ptr<Shell> shell;

    void SetUp() override {
        // Every test starts as a first run does: nothing in the user's
        // settings (recent files, window places) from the test before it.
        QSettings profile(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Vendrel"));
        profile.clear();
        profile.sync();
        setPerson(&person);
        setBeepHandler([this](int f, int d) { beeps.emplace_back(f, d); });
        setUrlOpener([this](const QUrl &url) {
            openedUrls.push_back(url);
            return showsUrls;
        });
    }
    void TearDown() override {
        if (shell) shell->shutDown();
        shell.reset();
        drainEvents();
        setBeepHandler({});
        // No later test of this program starts the desktop's browser.
        setUrlOpener([](const QUrl &url) {
            ADD_FAILURE() << "the desktop was asked to show " << url.toString().toStdString();
            return false;
        });
        setPerson(nullptr);
    }

    void start(const QStringList &args = {QStringLiteral("vendrel")}, ShellOptions options = {}) {
        options.lowerPriority = false;
        shell = std::make_unique<Shell>(std::move(options));
        ASSERT_TRUE(shell->startUp(args));
        drainEvents();
    }

    MainWindow &main() { return *shell->mainWindow(); }

    // A new picture as the New command makes it.
    Picture *newPicture(int width, int height, int depth, const QString &name = QStringLiteral("picture.bmp")) {
        NewPicture np;
        np.width = width;
        np.height = height;
        np.depth = depth;
        np.fileName = name;
        Picture *p = shell->createPictureWindow(np);
        drainEvents();
        return p;
    }

    // Waits until the file thread has loaded `count` pictures in all.
    bool waitForPictures(int count) {
        return waitUntil([&] { return shell->pictures().count() >= count; });
    }
};

}  // namespace vendrel::test
