// Answering the program's modal dialogs in tests: the next dialog the scripted
// person is asked to run is shown on the owner the program gave and handed
// to `act` once it is shown; a dialog that `act` leaves open is a failure
// (and is cancelled).
#pragma once

#include "shell/dialogs.h"
#include "support/person.h"

#include <QApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

inline void answerNextDialog(vendrel::ScriptedPerson &person, std::function<void(vendrel::TemplateDialog &)> act) {
    person.dialogAnswers.push_back([act, &person](const vendrel::ModalDialog &run) {
        QTimer::singleShot(0, [act] {
            auto *d = qobject_cast<vendrel::TemplateDialog *>(QApplication::activeModalWidget());
            if (!d) {
                ADD_FAILURE() << "no dialog shown";
                return;
            }
            act(*d);
            if (d->isVisible()) {
                ADD_FAILURE() << "dialog left open";
                d->done(QDialog::Rejected);
            }
        });
        // The call the person was asked is the latest.
        return run(person.calls.empty() ? nullptr : person.calls.back().owner);
    });
}
