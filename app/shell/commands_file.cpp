// The File menu: New, Open, Save, Save As, Close, Close All and Delete.
#include "shell/commands.h"

#include "pictures/picturewindow.h"
#include "support/beep.h"
#include "shell/dialogs.h"
#include "support/person.h"
#include "shell/shell.h"
#include "shell/statusbar.h"

#include <QFile>
#include <QMdiSubWindow>

namespace vendrel {

namespace {

// The state lives in a child of the shell, so that it ends with the run.
class CommandStateHolder : public QObject {
public:
    explicit CommandStateHolder(QObject *shell) : QObject(shell) { setObjectName(kName); }
    static constexpr const char *kName = "CommandState";
    CommandState state;
};

// The folder of a chosen name, with its last "/" kept.
QString folderOf(const QString &name) { return name.left(name.lastIndexOf(QLatin1Char('/')) + 1); }

QWidget *owner(Shell &shell) { return shell.mainWindowWidget(); }

void infoBox(Shell &shell, const QString &title, const QString &text) {
    person().messageBox(owner(shell), BoxKind::Information, title, text);
}

// *not busy*
bool refusedBusy(const Picture &p) {
    if (!p.busy) return false;
    beep(1000, 32);
    return true;
}

// A save-as style file dialog starting at `start`; empty when cancelled.
QString askSaveName(Shell &shell, const QString &start) {
    const QStringList names = person().fileDialog(owner(shell), {FileDialogKind::SaveAs, QString(), start});
    return names.isEmpty() ? QString() : names.front();
}

}  // namespace

CommandState &commandState(Shell &shell) {
    auto *holder = shell.findChild<CommandStateHolder *>(QLatin1String(CommandStateHolder::kName),
                                                         Qt::FindDirectChildrenOnly);
    if (!holder) holder = new CommandStateHolder(&shell);
    return holder->state;
}

void newCommand(Shell &shell) {
    StatusBar *status = shell.statusBar();
    if (status) status->pushStatus(QStringLiteral("Create new image"));
    NewPictureDefaults &defaults = shell.newPictureDefaults();
    NewPictureValues values;
    values.width = defaults.width;
    values.height = defaults.height;
    values.depth = defaults.depth;
    const bool ok = runNewPictureDialog(owner(shell), values);
    if (status) status->popStatus();
    if (!ok) return;
    defaults.width = values.width;
    defaults.height = values.height;
    defaults.depth = values.depth;

    NewPicture np;
    np.width = values.width;
    np.height = values.height;
    np.depth = values.depth;
    np.szFilename = values.fileName;
    Picture *p = shell.createPictureWindow(np);
    if (!p) {
        infoBox(shell, QStringLiteral("Info"), QStringLiteral("Failed to open a new window..."));
        return;
    }
    commandState(shell).unwritten.insert(p->id);
}

void openCommand(Shell &shell) {
    CommandState &state = commandState(shell);
    const QStringList names =
        person().fileDialog(owner(shell), {FileDialogKind::Open, QString(), state.lastDirectory});
    if (names.isEmpty()) return;
    const QString &name = names.front();
    state.lastDirectory = folderOf(name);
    shell.recent().add(name);
    shell.queueLoad(name);
}

void saveCommand(Shell &shell) {
    Picture *p = shell.activePicture();
    if (!p || refusedBusy(*p)) return;
    CommandState &state = commandState(shell);
    if (state.unwritten.count(p->id)) {
        // Never written: its name is only the dialog's default, so ask.
        const QString name = askSaveName(shell, p->szFilename);
        if (name.isEmpty()) return;
        state.lastDirectory = folderOf(name);
        p->szFilename = name;
        shell.setPictureTitle(*p, nullptr);
        state.unwritten.erase(p->id);
    }
    shell.queueSave(*p, p->szFilename);
}

void saveAsCommand(Shell &shell) {
    Picture *p = shell.activePicture();
    if (!p || refusedBusy(*p)) return;
    const QString name = askSaveName(shell, p->szFilename);
    if (name.isEmpty()) return;
    commandState(shell).lastDirectory = folderOf(name);
    // A copy: the picture keeps its name, and the name is not a recent file.
    shell.queueSave(*p, name);
}

void closeCommand(Shell &shell) {
    if (Picture *p = shell.activePicture()) delete p->hwndFrame;
}

void closeAllCommand(Shell &shell) {
    // Each frame leaves the list as it is destroyed.
    while (Picture *p = shell.pictures().head()) {
        QMdiSubWindow *frame = p->hwndFrame;
        if (!frame) break;
        delete frame;
    }
}

void deleteCommand(Shell &shell) {
    const QStringList names = person().fileDialog(
        owner(shell), {FileDialogKind::OpenMultiple, QStringLiteral("Delete file(s)..."), QString()});
    if (names.isEmpty()) return;
    bool all = true;
    for (const QString &name : names) {
        if (QFile::remove(name)) continue;
        all = false;
        person().messageBox(owner(shell), BoxKind::Warning, QStringLiteral("Delete file(s)..."),
                            QStringLiteral("Can't delete file: %1").arg(name));
    }
    if (all) infoBox(shell, QStringLiteral("Delete Confirmation"), QStringLiteral("File(s) deleted!"));
}

}  // namespace vendrel
