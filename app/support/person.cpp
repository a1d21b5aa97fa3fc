/*
 * Asks the user something either through real Qt dialogs run modally or through prepared answers
 * taken from queues. QtPerson builds its boxes on the stack inside CentredOnOwner, which places
 * them over the owner when exec() shows them, and turns the outcome into a plain value.
 * ScriptedPerson records the call, then takes the front of the matching queue, or acts as if
 * cancelled when that queue is empty; message boxes are just recorded. Callers reach either one
 * through person(), which follows the pointer set by setPerson().
 */
#include "support/person.h"

#include "support/fontdialog.h"
#include "support/placement.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

namespace vendrel {

void QtPerson::messageBox(QWidget *owner, BoxKind kind, const QString &title, const QString &text) {
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    switch (kind) {
    case BoxKind::Information: icon = QMessageBox::Information; break;
    case BoxKind::Error: icon = QMessageBox::Critical; break;
    case BoxKind::Warning: icon = QMessageBox::Warning; break;
    case BoxKind::Plain: break;
    }
    CentredOnOwner<QMessageBox> box(icon, title, text, QMessageBox::Ok, owner);
    box.exec();
}

QStringList QtPerson::fileDialog(QWidget *owner, const FileDialogRequest &request) {
    CentredOnOwner<QFileDialog> dialog(owner, request.title, request.start);
    if (!request.filters.isEmpty()) dialog.setNameFilters(request.filters);
    switch (request.kind) {
    case FileDialogKind::Open: dialog.setFileMode(QFileDialog::ExistingFile); break;
    case FileDialogKind::OpenMultiple: dialog.setFileMode(QFileDialog::ExistingFiles); break;
    case FileDialogKind::SaveAs:
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        break;
    }
    if (!request.acceptLabel.isEmpty()) dialog.setLabelText(QFileDialog::Accept, request.acceptLabel);
    if (dialog.exec() != QDialog::Accepted) return {};
    return dialog.selectedFiles();
}

bool QtPerson::confirm(QWidget *owner, const QString &title, const QString &text) {
    CentredOnOwner<QMessageBox> box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, owner);
    // Enter gives No unless the user moves to Yes, and any result other than Yes counts as a
    // refusal.
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

int QtPerson::choose(QWidget *owner, const QString &title, const QString &text, const QStringList &answers) {
    CentredOnOwner<QMessageBox> box(QMessageBox::Question, title, text, QMessageBox::NoButton, owner);
    // Kept in the order of `answers`, because the box lays its buttons out by role and platform.
    // With Save, Discard, Cancel the roles are accept, destructive and reject, and a click on
    // Discard returns 1 wherever it stands.
    std::vector<QAbstractButton *> buttons;
    for (int i = 0; i < answers.size(); ++i) {
        // A single answer is both first and last: it gets AcceptRole and serves as default and
        // Escape button alike.
        const bool last = i == answers.size() - 1;
        buttons.push_back(box.addButton(answers[i], i == 0 ? QMessageBox::AcceptRole
                                                            : last ? QMessageBox::RejectRole
                                                                   : QMessageBox::DestructiveRole));
    }
    // front() and back() below need at least one button, so an empty list gives -1 without showing
    // the box.
    if (buttons.empty()) return -1;
    box.setDefaultButton(static_cast<QPushButton *>(buttons.front()));
    box.setEscapeButton(buttons.back());
    box.exec();
    for (size_t i = 0; i < buttons.size(); ++i)
        if (box.clickedButton() == buttons[i]) return int(i);
    return int(buttons.size()) - 1;
}

std::optional<QFont> QtPerson::fontDialog(QWidget *owner, const QFont &start, std::span<const int> pointSizes) {
    CentredOnOwner<FontDialog> dialog(owner, start, pointSizes);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.selectedFont();
}

bool QtPerson::runDialog(QWidget *owner, const QString &, const ModalDialog &dialog) {
    return dialog(owner);
}

void ScriptedPerson::messageBox(QWidget *owner, BoxKind kind, const QString &title, const QString &text) {
    boxes.push_back({kind, title, text, owner});
}

QStringList ScriptedPerson::fileDialog(QWidget *owner, const FileDialogRequest &request) {
    calls.push_back({QStringLiteral("file"), request, {}, {}, owner});
    if (fileAnswers.empty()) return {};
    QStringList answer = fileAnswers.front();
    fileAnswers.pop_front();
    return answer;
}

int ScriptedPerson::choose(QWidget *owner, const QString &title, const QString &text, const QStringList &answers) {
    choiceQuestions.push_back({BoxKind::Plain, title, text, owner});
    choices.push_back(answers);
    QString answer = answers.isEmpty() ? QString() : answers.back();
    if (!choiceAnswers.empty()) {
        answer = choiceAnswers.front();
        choiceAnswers.pop_front();
    }
    // A scripted text is used up even when it matches no answer. With answers Yes and No and the
    // script Maybe, indexOf() gives -1 and the result is 1, the last; with no answers at all it is
    // -1.
    const int i = int(answers.indexOf(answer));
    return i >= 0 ? i : int(answers.size()) - 1;
}

bool ScriptedPerson::confirm(QWidget *owner, const QString &title, const QString &text) {
    questions.push_back({BoxKind::Plain, title, text, owner});
    if (confirmAnswers.empty()) return false;
    const bool answer = confirmAnswers.front();
    confirmAnswers.pop_front();
    return answer;
}

std::optional<QFont> ScriptedPerson::fontDialog(QWidget *owner, const QFont &start, std::span<const int> pointSizes) {
    // The sizes are copied because the span only refers to the caller's array, which may be gone
    // when the record is read.
    calls.push_back({QStringLiteral("font"), {}, start, {pointSizes.begin(), pointSizes.end()}, owner});
    if (fontAnswers.empty()) return std::nullopt;
    std::optional<QFont> answer = fontAnswers.front();
    fontAnswers.pop_front();
    return answer;
}

bool ScriptedPerson::runDialog(QWidget *owner, const QString &name, const ModalDialog &dialog) {
    calls.push_back({name, {}, {}, {}, owner});
    if (dialogAnswers.empty()) return false;
    // Moved out and popped before it runs, so that a dialog opened from inside this one takes the
    // next answer.
    auto answer = std::move(dialogAnswers.front());
    dialogAnswers.pop_front();
    return answer(dialog);
}

namespace {
QtPerson &qtPerson() {
    static QtPerson p;
    return p;
}
Person *current = nullptr;
}  // namespace

Person &person() { return current ? *current : qtPerson(); }
// `p` must stay alive until another person is installed, since person() hands out a reference to
// it.
void setPerson(Person *p) { current = p; }

}  // namespace vendrel
