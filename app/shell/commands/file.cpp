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

#include <QDir>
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

// Where a file dialog starts: the folder of the active picture's file (one
// read or written), else the last folder used, else the current folder.
QString dialogFolder(Shell &shell) {
    const CommandState &state = shell.commandState();
    if (Picture *p = shell.activePicture(); p && !state.unwritten.count(p->id())) {
        const QFileInfo file(p->fileName());
        if (file.isAbsolute() && file.dir().exists()) return file.absolutePath();
    }
    if (!state.lastDirectory.isEmpty()) return state.lastDirectory;
    return QDir::currentPath();
}

// A save-as style file dialog starting at `start` (a name without a folder
// in the dialogs' starting folder); empty when cancelled.  A
// picture made with New and never written is offered PNG first, the format
// of nearly every picture on the desktop, and the New dialog's default name
// as a PNG file.
// A name whose extension no writer claims is refused with the extensions
// that are written, and the dialog asked again.
QString askSaveName(Shell &shell, const QString &start, bool unwritten) {
    QString name = start;
    if (unwritten && start == QLatin1String(NewPictureRules::kDefaultName))
        name = QFileInfo(start).completeBaseName() + QStringLiteral(".png");
    const QStringList filters = unwritten ? fileDialogFilters(true, QIM_FT_PNG) : fileDialogFilters(true);
    if (QFileInfo(name).isRelative()) name = QDir(dialogFolder(shell)).filePath(name);
    for (;;) {
        const QStringList names =
            person().fileDialog(owner(shell), {FileDialogKind::SaveAs, QString(), name, filters, {}});
        if (names.isEmpty()) return QString();
        if (nameHasWritableFormat(names.front())) return names.front();
        person().messageBox(owner(shell), BoxKind::Warning, QStringLiteral("Save As"),
                            QStringLiteral("Can't write %1: the program writes files ending in %2")
                                .arg(QFileInfo(names.front()).fileName(), writableExtensions()));
        name = names.front();
    }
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
    bool explained = false;
    Picture *p = shell.createPictureWindow(np, &explained);
    if (!p) {
        // One box: the window's own reason, or this one where it gave none.
        if (!explained) infoBox(shell, QStringLiteral("Info"), QStringLiteral("Failed to open a new window..."));
        return;
    }
    shell.commandState().unwritten.insert(p->id());
}

void open(const CommandCall &c) {
    Shell &shell = c.shell;
    CommandState &state = shell.commandState();
    const QStringList names =
        person().fileDialog(owner(shell), {FileDialogKind::Open, QString(), dialogFolder(shell), fileDialogFilters(false), {}});
    if (names.isEmpty()) return;
    const QString &name = names.front();
    state.lastDirectory = folderOf(name);
    shell.queueLoad(name, true);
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
    shell.queueLoad(name, true);
}

// Frames saved as GIF: the file's timing is asked for with the name.
bool askGifTiming(Shell &shell, Picture &p, const QString &name) {
    if (p.frames().count() < 2 || !name.endsWith(QStringLiteral(".gif"), Qt::CaseInsensitive)) return true;
    return gifTimingDialog(shell, p);
}

// Several frames saved to a format of one image: the current frame alone,
// or all of them as GIF (a name asked for), or nothing.  The name to save
// under; empty for nothing.
QString askFramesToSave(Shell &shell, Picture &p, const QString &name) {
    if (p.frames().count() < 2 || holdsSeveralImages(name)) return name;
    const QString format = formatNameFor(name);
    enum { SaveFrame, SaveAllAsGif, Cancel };
    const int answer = person().choose(
        owner(shell), QStringLiteral("Save"),
        QStringLiteral("%1 holds one image: save only frame %2 of %3?")
            .arg(format.isEmpty() ? QFileInfo(name).fileName() : format)
            .arg(p.frames().currentNumber())
            .arg(p.frames().count()),
        {QStringLiteral("Save Frame"), QStringLiteral("Save All as GIF\u2026"), QStringLiteral("Cancel")});
    if (answer == SaveFrame) return name;
    if (answer != SaveAllAsGif) return QString();
    const QFileInfo info(name);
    const QString gif = info.path() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".gif");
    const QStringList names = person().fileDialog(
        owner(shell), {FileDialogKind::SaveAs, QString(), gif, fileDialogFilters(true, QIM_FT_GIF), {}});
    if (names.isEmpty()) return QString();
    // Asked for all frames: a name of another format is asked about again.
    return askFramesToSave(shell, p, names.front());
}

// A file the user saved joins the recent files once it is written.
Shell::SaveOutcome rememberWhenSaved(Shell &shell, const QString &name, Shell::SaveOutcome outcome) {
    return [&shell, name, outcome = std::move(outcome)](bool saved) {
        if (saved) addRecentFile(shell, name);
        if (outcome) outcome(saved);
    };
}

// The name a save writes to, with the questions it needs: which frames, and
// the GIF timing; empty when the user cancelled.
QString nameToSave(Shell &shell, Picture &p, QString name) {
    name = askFramesToSave(shell, p, name);
    if (name.isEmpty() || !askGifTiming(shell, p, name)) return QString();
    return name;
}

void save(const CommandCall &c) { savePicture(c.shell, *c.picture, {}); }

void saveAs(const CommandCall &c) {
    Shell &shell = c.shell;
    Picture &p = *c.picture;
    QString name = askSaveName(shell, p.fileName(), shell.commandState().unwritten.count(p.id()) > 0);
    if (name.isEmpty()) return;
    shell.commandState().lastDirectory = folderOf(name);
    name = nameToSave(shell, p, name);
    // The picture takes the name once its file is written.
    if (!name.isEmpty()) shell.queueSave(p, name, rememberWhenSaved(shell, name, {}));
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

void close(const CommandCall &c) {
    if (c.shell.mayClose({c.picture}, false)) delete c.picture->window();
}

void closeAll(const CommandCall &c) {
    if (!c.shell.mayClose(c.shell.openPictures(), false)) return;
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
        owner(shell), {FileDialogKind::OpenMultiple, QStringLiteral("Delete file(s)..."), dialogFolder(shell), {},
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
    StatusBar *s = c.shell.statusBar();
    if (s) s->pushStatus(QStringLiteral("Have a Good Day :)"));
    // The farewell goes again when the user stays.
    if (MainWindow *m = c.shell.mainWindow(); m && !m->close() && s) s->popStatus();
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

bool savePicture(Shell &shell, Picture &p, std::function<void(bool saved)> outcome) {
    CommandState &state = shell.commandState();
    QString name = p.fileName();
    if (state.unwritten.count(p.id())) {
        // Never written: its name is only the dialog's default, so ask.
        name = askSaveName(shell, p.fileName(), true);
        if (name.isEmpty()) return false;
        state.lastDirectory = folderOf(name);
    }
    name = nameToSave(shell, p, name);
    return !name.isEmpty() && shell.queueSave(p, name, rememberWhenSaved(shell, name, std::move(outcome)));
}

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
