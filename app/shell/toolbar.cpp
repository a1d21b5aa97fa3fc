/*
 * Builds a fixed-size tool window from a table of buttons laid out in dialog units, and reports
 * clicks and closing through two callbacks. It keeps no tool state of its own: a click only passes
 * on the button's identifier.
 */
#include "shell/toolbar.h"

#include "resources/commands.h"
#include "resources/icons.h"
#include "resources/menus.h"
#include "tools/registry.h"
#include "support/desktop.h"
#include "support/dialogunits.h"

#include <QCloseEvent>
#include <QPushButton>

namespace vendrel {

namespace {
// The layout of the buttons; which tool each chooses is in the tool registry.
struct ButtonDef {
    int id, bitmap, x, y;
};
// Positions count from the bottom, so 401 at y = 64 lands at 80 - 64 - 16 = 0, the top row.
// Identifiers must stay consecutive and in order, because button() uses the distance from
// IDB_FIRST as the array index.
const ButtonDef kButtons[10] = {
    {401, 600, 0, 64}, {402, 601, 20, 64}, {403, 602, 0, 48}, {404, 603, 20, 48}, {405, 604, 0, 32},
    {406, 605, 20, 32}, {407, 606, 0, 16}, {408, 607, 20, 16}, {409, 608, 0, 0},  {410, 609, 20, 0},
};
constexpr int kDialogCx = 41, kDialogCy = 80;
constexpr int kButtonCx = 21, kButtonCy = 16;
}  // namespace

ToolbarWindow::ToolbarWindow(QWidget *owner, std::function<void(int)> onButton,
                             std::function<void()> onClose)
    : QWidget(owner, Qt::Tool | Qt::WindowTitleHint | Qt::CustomizeWindowHint),
      onButton_(std::move(onButton)), onClose_(std::move(onClose)) {
    setObjectName(QStringLiteral("Toolbar"));
    setWindowTitle(QStringLiteral("Tools"));
    const DialogUnits du(fontMetrics());
    setFixedSize(du.size(kDialogCx, kDialogCy));
    move(fromBottomLeft(du.x(17), du.y(54), size(), desktopHeight()));
    for (int i = 0; i < 10; ++i) {
        const ButtonDef &b = kButtons[i];
        auto *button = new QPushButton(this);
        button->setObjectName(QStringLiteral("button%1").arg(b.id));
        button->setIcon(QIcon(toolbarBitmap(b.bitmap)));
        button->setIconSize(QSize(24, 24));
        button->setGeometry(du.rect(b.x, b.y, kButtonCx, kButtonCy, kDialogCy));
        // Clicking a tool leaves the keyboard focus where it was.
        button->setFocusPolicy(Qt::NoFocus);
        if (const ToolRow *row = toolOfButton(b.id)) button->setToolTip(menuItemName(row->menuItem));
        const int id = b.id;
        // The identifier is captured by value because the loop variable is gone when the click
        // comes. onButton_ is called without a check, so the constructor needs a non-empty
        // function; onClose_ may be empty.
        connect(button, &QPushButton::clicked, this, [this, id] { onButton_(id); });
        buttons_[i] = button;
    }
}

QAbstractButton *ToolbarWindow::button(int id) const {
    if (id < IDB_FIRST || id > IDB_LAST) return nullptr;
    return buttons_[id - IDB_FIRST];
}

void ToolbarWindow::closeEvent(QCloseEvent *e) {
    e->accept();
    if (onClose_) onClose_();
}

}  // namespace vendrel
