// The File menu: New, Open, Save, Save As, Close, Close All, Delete and Exit,
// and the farewell of F3.
#include "shell/commands/commands.h"

#include "pictures/loadsave.h"
#include "pictures/picturewindow.h"
#include "resources/commands.h"
#include "shell/dialogs.h"
#include "shell/mainwindow.h"
#include "shell/shell.h"
#include "shell/statusbar.h"
#include "support/person.h"

#include <QFile>
#include <QMdiSubWindow>

namespace vendrel {

namespace {

// The folder of a chosen name, with its last "/" kept.
QString folderOf(const QString &name) { return name.left(name.lastIndexOf(QLatin1Char('/')) + 1); }

QWidget *owner(Shell &shell) { return shell.mainWindowWidget(); }

void infoBox(Shell &shell, const QString &title, const QString &text) {
    person().messageBox(owner(shell), BoxKind::Information, title, text);
}

// A save-as style file dialog starting at `start`; empty when cancelled.
QString askSaveName(Shell &shell, const QString &start) {
    const QStringList names =
        person().fileDialog(owner(shell), {FileDialogKind::SaveAs, QString(), start, fileDialogFilters(true), {}});
    return names.isEmpty() ? QString() : names.front();
}

void newPicture(const CommandCall &c) {
    Shell &shell = c.shell;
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
    shell.commandState().unwritten.insert(p->id);
}

void open(const CommandCall &c) {
    Shell &shell = c.shell;
    CommandState &state = shell.commandState();
    const QStringList names =
        person().fileDialog(owner(shell), {FileDialogKind::Open, QString(), state.lastDirectory, fileDialogFilters(false), {}});
    if (names.isEmpty()) return;
    const QString &name = names.front();
    state.lastDirectory = folderOf(name);
    shell.recent().add(name);
    shell.queueLoad(name);
}

void save(const CommandCall &c) {
    Shell &shell = c.shell;
    Picture &p = *c.picture;
    CommandState &state = shell.commandState();
    if (state.unwritten.count(p.id)) {
        // Never written: its name is only the dialog's default, so ask.
        const QString name = askSaveName(shell, p.szFilename);
        if (name.isEmpty()) return;
        state.lastDirectory = folderOf(name);
        p.szFilename = name;
        shell.setPictureTitle(p, nullptr);
        state.unwritten.erase(p.id);
    }
    shell.queueSave(p, p.szFilename);
}

void saveAs(const CommandCall &c) {
    const QString name = askSaveName(c.shell, c.picture->szFilename);
    if (name.isEmpty()) return;
    c.shell.commandState().lastDirectory = folderOf(name);
    // A copy: the picture keeps its name, and the name is not a recent file.
    c.shell.queueSave(*c.picture, name);
}

void close(const CommandCall &c) { delete c.picture->hwndFrame; }

void closeAll(const CommandCall &c) {
    // Each frame leaves the list as it is destroyed.
    while (Picture *p = c.shell.pictures().head()) {
        QMdiSubWindow *frame = p->hwndFrame;
        if (!frame) break;
        delete frame;
    }
}

void deleteFiles(const CommandCall &c) {
    Shell &shell = c.shell;
    const QStringList names = person().fileDialog(
        owner(shell), {FileDialogKind::OpenMultiple, QStringLiteral("Delete file(s)..."), QString(), {},
                       QStringLiteral("Delete")});
    if (names.isEmpty()) return;
    if (!person().confirm(owner(shell), QStringLiteral("Delete file(s)..."),
                          QStringLiteral("Delete these files?\n\n%1").arg(names.join(QLatin1Char('\n')))))
        return;
    bool all = true;
    for (const QString &name : names) {
        if (QFile::remove(name)) continue;
        all = false;
        person().messageBox(owner(shell), BoxKind::Warning, QStringLiteral("Delete file(s)..."),
                            QStringLiteral("Can't delete file: %1").arg(name));
    }
    if (all) infoBox(shell, QStringLiteral("Delete Confirmation"), QStringLiteral("File(s) deleted!"));
}

void quit(const CommandCall &c) {
    if (StatusBar *s = c.shell.statusBar()) s->pushStatus(QStringLiteral("Have a Good Day :)"));
    if (MainWindow *m = c.shell.mainWindow()) m->close();
}

void exitProgram(const CommandCall &c) {
    if (MainWindow *m = c.shell.mainWindow()) m->close();
}

const CommandRow kRows[] = {
    {IDM_NEW, 0, newPicture},
    {IDM_OPEN, 0, open},
    {IDM_SAVE, NeedsPicture | NotBusy, save},
    {IDM_SAVEAS, NeedsPicture | NotBusy, saveAs},
    {IDM_CLOSE, NeedsPicture, close},
    {IDM_CLOSEALL, 0, closeAll},
    {IDM_DELETE, 0, deleteFiles},
    {SC_CLOSE, 0, exitProgram},
    {IDM_QUIT, Idle, quit},
};

}  // namespace

std::span<const CommandRow> fileCommands() { return kRows; }

}  // namespace vendrel
