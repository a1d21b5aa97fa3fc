// The main window "Vendrel v0.3 BETA": the menu bar and accelerators built
// from the resource tables, the main client (an MDI area whose sub-windows are
// the picture windows) and the status bar below it.
#pragma once

#include "resources/menus.h"

#include <QMainWindow>
#include <QStringList>

#include <functional>
#include <map>
#include <tuple>
#include <vector>

class QAction;
class QMdiArea;
class QMenu;

namespace vendrel {

class StatusBar;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // Every menu item and accelerator ends in `onCommand`; closing it calls
    // `onClose`.
    MainWindow(std::vector<MenuItemDef> menu, std::function<void(int)> onCommand, std::function<void()> onClose);

    QMdiArea *mdiArea() const { return mdi_; }
    StatusBar *statusBar() const { return status_; }

    // The item (or submenu) of a command identifier; nullptr if none.
    QAction *item(int id) const;
    QMenu *submenu(int id) const;
    bool itemEnabled(int id) const;
    bool itemChecked(int id) const;
    QString itemText(int id) const;
    void setItemEnabled(int id, bool on);
    void setItemChecked(int id, bool on);
    void setItemText(int id, const QString &text);
    bool itemVisible(int id) const;
    void setItemVisible(int id, bool on);
    void setItemToolTip(int id, const QString &text);

    // Replaces the items that follow a menu's own: (identifier, text,
    // checked), each ending in the command dispatch like any item.
    void setListItems(int menuId, const std::vector<std::tuple<int, QString, bool>> &items);

    // Asked before the window closes (its close box, Exit, the session
    // ending): false keeps it open.
    void setCloseQuestion(std::function<bool()> mayClose) { mayClose_ = std::move(mayClose); }

    // Runs the accelerator of the given key, as pressing it would (tests).
    bool triggerAccelerator(int modifiers, int key);
    // Files dropped on the window from the desktop: their local paths.
    std::function<void(const QStringList &)> onFilesDropped;

protected:
    bool eventFilter(QObject *watched, QEvent *e) override;
    void closeEvent(QCloseEvent *e) override;
    void dragEnterEvent(QDragEnterEvent *e) override;
    void dragMoveEvent(QDragMoveEvent *e) override;
    void dropEvent(QDropEvent *e) override;

private:
    void buildMenus(const std::vector<MenuItemDef> &menu);
    void buildAccelerators();

    std::function<void(int)> onCommand_;
    std::function<void()> onClose_;
    std::function<bool()> mayClose_;
    QMdiArea *mdi_ = nullptr;
    StatusBar *status_ = nullptr;
    std::map<int, QAction *> items_;
    std::map<int, QMenu *> submenus_;
    std::map<std::pair<int, int>, int> accelerators_;
    std::map<int, std::vector<QAction *>> listItems_;
};

// "~Open..." to Qt's "&Open...".
QString menuText(const char *text);

}  // namespace vendrel
