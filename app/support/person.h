// Everything that waits for a person goes through this interface: message
// boxes, the file and font dialogs and the program's modal dialogs.  The
// program uses QtPerson; tests install ScriptedPerson.
#pragma once

#include <QFont>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <vector>

class QWidget;

namespace vendrel {

// The four kinds of box, each with a single OK button.
enum class BoxKind { Information, Error, Warning, Plain };

enum class FileDialogKind { Open, SaveAs, OpenMultiple };

struct FileDialogRequest {
    FileDialogKind kind = FileDialogKind::Open;
    QString title;          // empty: the dialog's default
    QString start;          // folder or file name to start in
    QStringList filters;    // "Name (*.a *.b)" each, the first chosen at start
    QString acceptLabel;    // empty: the dialog's default
};

// A modal dialog of the program: its rules live in the dialog's own code, which
// runs the widget through this callback and returns whether OK was pressed.
using ModalDialog = std::function<bool(QWidget *owner)>;

class Person {
public:
    virtual ~Person() = default;
    virtual void messageBox(QWidget *owner, BoxKind kind, const QString &title,
                            const QString &text) = 0;
    // The chosen names; empty when cancelled.
    virtual QStringList fileDialog(QWidget *owner, const FileDialogRequest &request) = 0;
    // The chosen font, its size picked from `pointSizes` (or typed); none
    // when cancelled.
    virtual std::optional<QFont> fontDialog(QWidget *owner, const QFont &start, std::span<const int> pointSizes) = 0;
    // A question with Yes and No: true for Yes.
    virtual bool confirm(QWidget *owner, const QString &title, const QString &text) = 0;
    // Runs a modal dialog: true for OK.  `name` says which one (for scripts).
    virtual bool runDialog(QWidget *owner, const QString &name, const ModalDialog &dialog) = 0;
    // A question with a button for each answer (the first the default, the
    // last the one Escape and the close box give): the index of the answer.
    virtual int choose(QWidget *owner, const QString &title, const QString &text, const QStringList &answers) = 0;
};

// The person in front of the screen.
class QtPerson final : public Person {
public:
    void messageBox(QWidget *owner, BoxKind kind, const QString &title, const QString &text) override;
    QStringList fileDialog(QWidget *owner, const FileDialogRequest &request) override;
    std::optional<QFont> fontDialog(QWidget *owner, const QFont &start, std::span<const int> pointSizes) override;
    bool confirm(QWidget *owner, const QString &title, const QString &text) override;
    bool runDialog(QWidget *owner, const QString &name, const ModalDialog &dialog) override;
    int choose(QWidget *owner, const QString &title, const QString &text, const QStringList &answers) override;
};

// A person who answers from a script and writes down every box.
class ScriptedPerson final : public Person {
public:
    struct Box {
        BoxKind kind;
        QString title;
        QString text;
        QWidget *owner = nullptr;  // the window it was to be centred on
    };
    struct DialogCall {
        QString name;
        FileDialogRequest file;
        QFont fontStart = {};         // the font dialog's start and sizes
        std::vector<int> pointSizes = {};
        QWidget *owner = nullptr;
    };

    std::vector<Box> boxes;
    std::vector<DialogCall> calls;
    std::deque<QStringList> fileAnswers;          // one per file dialog; none left: cancel
    std::deque<std::optional<QFont>> fontAnswers;
    std::vector<Box> questions;               // every confirm() asked
    std::deque<bool> confirmAnswers;          // none left: No
    // Modal dialogs: the answer for each call, run against the dialog's widget
    // by the dialog's own code when set.
    std::deque<std::function<bool(const ModalDialog &)>> dialogAnswers;
    // Every choose() asked (its answers in `choices`), and the answers given
    // by their text; none left: the last answer (as Escape gives).
    std::vector<Box> choiceQuestions;
    std::vector<QStringList> choices;
    std::deque<QString> choiceAnswers;

    void messageBox(QWidget *owner, BoxKind kind, const QString &title, const QString &text) override;
    QStringList fileDialog(QWidget *owner, const FileDialogRequest &request) override;
    std::optional<QFont> fontDialog(QWidget *owner, const QFont &start, std::span<const int> pointSizes) override;
    bool confirm(QWidget *owner, const QString &title, const QString &text) override;
    bool runDialog(QWidget *owner, const QString &name, const ModalDialog &dialog) override;
    int choose(QWidget *owner, const QString &title, const QString &text, const QStringList &answers) override;
};

// The person the program talks to (a QtPerson unless replaced).
Person &person();
// Installs another person (nullptr restores the QtPerson); not owned.
void setPerson(Person *p);

}  // namespace vendrel
