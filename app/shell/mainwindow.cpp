/*
 * Builds the main window from flat resource tables and turns menu choices, shortcuts, file drops
 * and closing into calls of the functions it was given. The constructor lays out the client and
 * the status bar, then walks the menu table and the accelerator table; both lead to onCommand_
 * with a command identifier. The same identifiers key the stored actions, so later calls can
 * change an item without knowing which menu holds it. Check marks follow what the program last
 * set, not the click.
 */
#include "shell/mainwindow.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include "resources/icons.h"
#include "resources/menus.h"
#include "shell/statusbar.h"

#include <QCloseEvent>
#include <QMdiArea>
#include <QMenuBar>
#include <QMouseEvent>
#include <QShortcut>
#include <QVBoxLayout>

#include <vector>

namespace vendrel {

namespace {
// Check marks follow the program's state only: Qt's own toggle on a click is
// undone, and the command decides.
void setCheck(QAction *a, bool on) {
    if (!a->isCheckable()) {
        a->setCheckable(true);
        // A click on an item whose stored mark is false makes Qt check it; this handler sees true
        // against false and unchecks it. The nested signal then finds both equal and stops.
        QObject::connect(a, &QAction::toggled, a, [a](bool) {
            if (a->property("vlCheck").toBool() != a->isChecked()) a->setChecked(a->property("vlCheck").toBool());
        });
    }
    // The property goes first: setChecked() emits toggled, and the handler above would put the old
    // mark back if it still read the old value.
    a->setProperty("vlCheck", on);
    a->setChecked(on);
}
}  // namespace

QString menuText(const char *text) {
    QString s = QString::fromUtf8(text);
    // Literal ampersands are doubled before the tildes become mnemonics; the other order would
    // double the mnemonics too. "A&B ~C" becomes "A&&B &C".
    s.replace(QLatin1Char('&'), QStringLiteral("&&"));
    s.replace(QLatin1Char('~'), QLatin1Char('&'));
    return s;
}

MainWindow::MainWindow(std::vector<MenuItemDef> menu, std::function<void(int)> onCommand,
                       std::function<void()> onClose)
    : onCommand_(std::move(onCommand)), onClose_(std::move(onClose)) {
    setObjectName(QStringLiteral("VL_Main"));
    setAcceptDrops(true);
    setWindowTitle(QStringLiteral("Vendrel v0.3 BETA"));
    setWindowIcon(programIcon());
    auto *central = new QWidget(this);
    auto *box = new QVBoxLayout(central);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    mdi_ = new QMdiArea(central);
    mdi_->setObjectName(QStringLiteral("MainClient"));
    // The client's window colour.
    mdi_->setBackground(QBrush(QColor(255, 255, 255)));
    status_ = new StatusBar(central);
    // The stretch of 1 against 0 gives spare height to the client, and the status bar keeps its
    // own.
    box->addWidget(mdi_, 1);
    box->addWidget(status_, 0);
    setCentralWidget(central);
    buildMenus(menu);
    buildAccelerators();
}

void MainWindow::buildMenus(const std::vector<MenuItemDef> &menu) {
    // The menus being filled, innermost last. MF_SUBMENU pushes and MF_END pops, so the table must
    // balance them, and plain items and separators must stand inside a submenu.
    std::vector<QMenu *> open;
    QMenuBar *bar = menuBar();
    for (const MenuItemDef &def : menu) {
        if (def.flags & MF_END) {
            open.pop_back();
            continue;
        }
        if (def.flags & MF_SEPARATOR) {
            QAction *line = open.back()->addSeparator();
            line->setVisible(!(def.flags & MF_HIDDEN));
            // A separator with an identifier can be shown or hidden later like an item.
            if (def.id) items_[def.id] = line;
            continue;
        }
        if (def.flags & MF_SUBMENU) {
            QMenu *menu = open.empty() ? bar->addMenu(menuText(def.text)) : open.back()->addMenu(menuText(def.text));
            menu->setObjectName(QStringLiteral("menu%1").arg(def.id));
            menu->menuAction()->setEnabled(!(def.flags & MF_DISABLED));
            menu->setToolTipsVisible(true);  // only items given a tooltip show one
            submenus_[def.id] = menu;
            // Also kept as an item, so that setItemEnabled() can grey a whole submenu by its
            // identifier.
            items_[def.id] = menu->menuAction();
            open.push_back(menu);
            continue;
        }
        QAction *a = open.back()->addAction(menuText(def.text));
        a->setEnabled(!(def.flags & MF_DISABLED));
        a->setVisible(!(def.flags & MF_HIDDEN));
        if (def.flags & MF_NODISMISS) {
            a->setProperty("vlNoDismiss", true);
            // Several such items in one menu install the filter repeatedly; Qt keeps a single
            // entry for it, so a release is still handled once.
            open.back()->installEventFilter(this);
        }
        if (def.flags & (MF_CHECKED | MF_CHECKABLE)) setCheck(a, def.flags & MF_CHECKED);
        const int id = def.id;
        connect(a, &QAction::triggered, this, [this, id] { onCommand_(id); });
        items_[id] = a;
    }
}

void MainWindow::buildAccelerators() {
    for (const AccelDef &def : accelerators()) {
        int mods = 0;
        if (def.modifiers & ACC_CTRL) mods |= Qt::ControlModifier;
        if (def.modifiers & ACC_SHIFT) mods |= Qt::ShiftModifier;
        auto *s = new QShortcut(QKeySequence(mods | def.key), this);
        s->setContext(Qt::WindowShortcut);
        const int id = def.command;
        connect(s, &QShortcut::activated, this, [this, id] { onCommand_(id); });
        // Keyed by the table's own ACC_ bits, not Qt's modifiers, so triggerAccelerator() must be
        // given those bits.
        accelerators_[{int(def.modifiers), def.key}] = id;
    }
}

void MainWindow::setListItems(int menuId, const std::vector<std::tuple<int, QString, bool>> &items) {
    QMenu *menu = submenu(menuId);
    if (!menu) return;
    for (QAction *a : listItems_[menuId]) {
        // The map entry goes before the action is deleted, since the identifier is read from the
        // action and item() must not return a dangling pointer. Deleting the action also takes it
        // out of the menu.
        items_.erase(a->property("vlId").toInt());
        delete a;
    }
    listItems_[menuId].clear();
    for (const auto &[id, text, checked] : items) {
        QAction *a = menu->addAction(menuText(text.toUtf8().constData()));
        a->setProperty("vlId", id);
        setCheck(a, checked);
        connect(a, &QAction::triggered, this, [this, id = id] { onCommand_(id); });
        // An identifier already in use would have its entry replaced here, so list identifiers
        // must differ from those of the fixed items.
        items_[id] = a;
        listItems_[menuId].push_back(a);
    }
}

bool MainWindow::triggerAccelerator(int modifiers, int key) {
    auto it = accelerators_.find({modifiers, key});
    if (it == accelerators_.end()) return false;
    onCommand_(it->second);
    return true;
}

QAction *MainWindow::item(int id) const {
    auto it = items_.find(id);
    return it == items_.end() ? nullptr : it->second;
}

QMenu *MainWindow::submenu(int id) const {
    auto it = submenus_.find(id);
    return it == submenus_.end() ? nullptr : it->second;
}

// An identifier the menus lack reads as false or as empty text, and the setters below ignore it.
bool MainWindow::itemEnabled(int id) const { return item(id) && item(id)->isEnabled(); }
bool MainWindow::itemChecked(int id) const { return item(id) && item(id)->isChecked(); }
QString MainWindow::itemText(int id) const { return item(id) ? item(id)->text() : QString(); }

void MainWindow::setItemEnabled(int id, bool on) {
    if (QAction *a = item(id)) a->setEnabled(on);
}
void MainWindow::setItemChecked(int id, bool on) {
    if (QAction *a = item(id)) setCheck(a, on);
}
void MainWindow::setItemText(int id, const QString &text) {
    // The text is taken in Qt's form, with & for the mnemonic; callers holding a "~" text pass it
    // through menuText() first.
    if (QAction *a = item(id)) a->setText(text);
}
bool MainWindow::itemVisible(int id) const { return item(id) && item(id)->isVisible(); }
void MainWindow::setItemVisible(int id, bool on) {
    if (QAction *a = item(id)) a->setVisible(on);
}
void MainWindow::setItemToolTip(int id, const QString &text) {
    if (QAction *a = item(id)) a->setToolTip(text);
}

// Items that keep their menu open when chosen: the release over them runs the
// command and is not passed on to the menu, which would close.
bool MainWindow::eventFilter(QObject *watched, QEvent *e) {
    auto *menu = qobject_cast<QMenu *>(watched);
    if (menu && e->type() == QEvent::MouseButtonRelease) {
        auto *me = static_cast<QMouseEvent *>(e);
        QAction *a = menu->actionAt(me->position().toPoint());
        // Disabled items and those without the property fall through to the menu's usual handling.
        if (a && a->isEnabled() && a->property("vlNoDismiss").toBool()) {
            a->trigger();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, e);
}

void MainWindow::closeEvent(QCloseEvent *e) {
    // With no question set the window closes at once. A refusal returns before onClose_, so that
    // runs only for a close that goes ahead.
    if (mayClose_ && !mayClose_()) {
        e->ignore();
        return;
    }
    e->accept();
    if (onClose_) onClose_();
}

namespace {

// The local files among what a drag carries (a drag of anything else is
// not taken).
QStringList droppedFiles(const QMimeData *data) {
    QStringList files;
    if (!data || !data->hasUrls()) return files;
    // Other addresses are skipped one by one: a drag of one local file and one web page yields one
    // name, which is enough for it to be accepted.
    for (const QUrl &url : data->urls())
        if (url.isLocalFile()) files << url.toLocalFile();
    return files;
}

}  // namespace

void MainWindow::dragEnterEvent(QDragEnterEvent *e) {
    if (!droppedFiles(e->mimeData()).isEmpty()) e->acceptProposedAction();
}

void MainWindow::dragMoveEvent(QDragMoveEvent *e) {
    if (!droppedFiles(e->mimeData()).isEmpty()) e->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent *e) {
    const QStringList files = droppedFiles(e->mimeData());
    if (files.isEmpty()) return;
    e->acceptProposedAction();
    if (onFilesDropped) onFilesDropped(files);
}

}  // namespace vendrel
