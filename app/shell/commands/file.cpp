// The File menu: New, Open, Save, Save As, Close, Close All, Delete and Exit,
// the farewell of F3, and the recent files at its end.
#include "shell/commands/commands.h"

#include "animation/frameexport.h"
#include "pictures/loadsave.h"
#include "pictures/picturewindow.h"
#include "resources/commands.h"
#include "shell/dialogs.h"
#include "shell/mainwindow.h"
#include "shell/shell.h"
#include "shell/statusbar.h"
#include "support/person.h"

#include <QFile>
#include <QFileInfo>
#include <QMdiSubWindow>

namespace vendrel {

namespace {

// The folder of a chosen name, with its last "/" kept.
QString folderOf(const QString &name) { return name.left(name.lastIndexOf(QLatin1Char('/')) + 1); }

QWidget *owner(Shell &shell) { return shell.mainWindowWidget(); }

void infoBox(Shell &shell, const QString &title, const QString &text) {
    person().messageBox(owner(shell), BoxKind::Information, title, text);
}

// A save-as style file dialog starting at `start`; empty when cancelled.  A
// picture made with New and never written is offered PNG first, the format
// of nearly every picture on the desktop, and the New dialog's default name
// as a PNG file.
QString askSaveName(Shell &shell, const QString &start, bool unwritten) {
    QString name = start;
    if (unwritten && start == QLatin1String(NewPictureRules::kDefaultName))
        name = QFileInfo(start).completeBaseName() + QStringLiteral(".png");
    const QStringList filters = unwritten ? fileDialogFilters(true, QIM_FT_PNG) : fileDialogFilters(true);
    const QStringList names = person().fileDialog(owner(shell), {FileDialogKind::SaveAs, QString(), name, filters, {}});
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
    const bool ok = runNewPictureDialog(owner(shell), values, memoryBudget());
    if (status) status->popStatus();
    if (!ok) return;
    defaults.width = values.width;
    defaults.height = values.height;
    defaults.depth = values.depth;

    NewPicture np;
    np.width = values.width;
    np.height = values.height;
    np.depth = values.depth;
    np.fileName = values.fileName;
    Picture *p = shell.createPictureWindow(np);
    if (!p) {
        infoBox(shell, QStringLiteral("Info"), QStringLiteral("Failed to open a new window..."));
        return;
    }
    shell.commandState().unwritten.insert(p->id());
}

void open(const CommandCall &c) {
    Shell &shell = c.shell;
    CommandState &state = shell.commandState();
    const QStringList names =
        person().fileDialog(owner(shell), {FileDialogKind::Open, QString(), state.lastDirectory, fileDialogFilters(false), {}});
    if (names.isEmpty()) return;
    const QString &name = names.front();
    state.lastDirectory = folderOf(name);
    addRecentFile(shell, name);
    shell.queueLoad(name);
}

// File > 1 .. 5: opens the recent file, or takes a name whose file is gone
// off the list and says so.
void openRecent(const CommandCall &c) {
    Shell &shell = c.shell;
    const QString name = shell.recent().slot(c.id - cmd::RecentFirst + 1);
    if (name.isEmpty()) return;
    if (!QFileInfo::exists(name)) {
        shell.recent().remove(name);
        showRecentFiles(shell);
        infoBox(shell, QStringLiteral("Open"),
                QStringLiteral("%1 no longer exists; it has been removed from the list.").arg(name));
        return;
    }
    shell.commandState().lastDirectory = folderOf(name);
    addRecentFile(shell, name);
    shell.queueLoad(name);
}

// Frames saved as GIF: the file's timing is asked for with the name.
bool askGifTiming(Shell &shell, Picture &p, const QString &name) {
    if (p.frames().count() < 2 || !name.endsWith(QStringLiteral(".gif"), Qt::CaseInsensitive)) return true;
    return gifTimingDialog(shell, p);
}

void save(const CommandCall &c) {
    Shell &shell = c.shell;
    Picture &p = *c.picture;
    CommandState &state = shell.commandState();
    if (state.unwritten.count(p.id())) {
        // Never written: its name is only the dialog's default, so ask.
        const QString name = askSaveName(shell, p.fileName(), true);
        if (name.isEmpty() || !askGifTiming(shell, p, name)) return;
        state.lastDirectory = folderOf(name);
        p.setFileName(name);
        shell.setPictureTitle(p, nullptr);
        state.unwritten.erase(p.id());
    }
    if (shell.queueSave(p, p.fileName())) addRecentFile(shell, p.fileName());
}

void saveAs(const CommandCall &c) {
    const QString name =
        askSaveName(c.shell, c.picture->fileName(), c.shell.commandState().unwritten.count(c.picture->id()) > 0);
    if (name.isEmpty() || !askGifTiming(c.shell, *c.picture, name)) return;
    c.shell.commandState().lastDirectory = folderOf(name);
    // A copy: the picture keeps its name; the copy's is a recent file.
    if (c.shell.queueSave(*c.picture, name)) addRecentFile(c.shell, name);
}

void reportOutOfMemory(Shell &shell) {
    person().messageBox(owner(shell), BoxKind::Error, QString(), QStringLiteral("Out of memory"));
}

// Every frame to a numbered file of the chosen name's format.
void exportFrames(const CommandCall &c) {
    Picture &p = *c.picture;
    const QString name = askSaveName(c.shell, p.fileName(), false);
    if (name.isEmpty()) return;
    c.shell.commandState().lastDirectory = folderOf(name);
    int k = 0;
    for (const Frame *f = p.frames().head(); f; f = f->next, ++k) {
        std::unique_ptr<platform::Bitmap> copy = f->bitmap ? f->bitmap->clone() : nullptr;
        if (!copy) return reportOutOfMemory(c.shell);
        c.shell.queueBitmapSave(p, numberedFrameName(name, k), std::move(copy));
    }
}

// The frames side by side in one picture, so many to a row.
void exportSpriteSheet(const CommandCall &c) {
    Picture &p = *c.picture;
    int columns = p.frames().count();
    if (p.frames().count() > 1 && !runSpriteSheetDialog(owner(c.shell), p.frames().count(), columns)) return;
    const QString name = askSaveName(c.shell, p.fileName(), false);
    if (name.isEmpty()) return;
    c.shell.commandState().lastDirectory = folderOf(name);
    std::unique_ptr<platform::Bitmap> sheet = spriteSheet(p, columns);
    if (!sheet) return reportOutOfMemory(c.shell);
    if (c.shell.queueBitmapSave(p, name, std::move(sheet))) addRecentFile(c.shell, name);
}

void close(const CommandCall &c) { delete c.picture->window(); }

void closeAll(const CommandCall &c) {
    // Each frame leaves the list as it is destroyed.
    while (Picture *p = c.shell.pictures().head()) {
        QMdiSubWindow *frame = p->window();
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
    {cmd::New, 0, newPicture},
    {cmd::Open, 0, open},
    {cmd::Save, NeedsPicture | NotBusy, save},
    {cmd::SaveAs, NeedsPicture | NotBusy, saveAs},
    {cmd::ExportFrames, NeedsPicture | NotBusy, exportFrames},
    {cmd::ExportSheet, NeedsPicture | NotBusy, exportSpriteSheet},
    {cmd::Close, NeedsPicture, close},
    {cmd::CloseAll, 0, closeAll},
    {cmd::Delete, 0, deleteFiles},
    {cmd::Exit, 0, exitProgram},
    {cmd::Quit, Idle, quit},
    {cmd::RecentFirst, 0, openRecent},
    {cmd::RecentFirst + 1, 0, openRecent},
    {cmd::RecentFirst + 2, 0, openRecent},
    {cmd::RecentFirst + 3, 0, openRecent},
    {cmd::RecentLast, 0, openRecent},
};

}  // namespace

std::span<const CommandRow> fileCommands() { return kRows; }

void showRecentFiles(Shell &shell) {
    MainWindow *m = shell.mainWindow();
    if (!m) return;
    bool any = false;
    for (int n = 1; n <= RecentFiles::kSlots; ++n) {
        const int id = cmd::RecentFirst + n - 1;
        const QString name = shell.recent().slot(n);
        QString shown = shortenedPath(name);
        shown.replace(QLatin1Char('&'), QStringLiteral("&&"));
        m->setItemText(id, QStringLiteral("&%1 %2").arg(n).arg(shown));
        m->setItemToolTip(id, name);
        m->setItemVisible(id, !name.isEmpty());
        any = any || !name.isEmpty();
    }
    m->setItemVisible(cmd::RecentSeparator, any);
}

void addRecentFile(Shell &shell, const QString &name) {
    shell.recent().add(name);
    showRecentFiles(shell);
}

}  // namespace vendrel
