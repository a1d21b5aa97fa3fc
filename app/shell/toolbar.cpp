/*
 * Builds the tool buttons once, in the constructor, from the rows that have a toolbar place, and
 * afterwards only passes clicks and the closing on to the two callbacks. The grid is measured in a
 * first pass, since both the window's size and each button's height above the bottom depend on the
 * number of rows.
 */
#include "shell/toolbar.h"

#include "resources/icons.h"
#include "tools/registry.h"
#include "support/desktop.h"
#include "support/dialogunits.h"

#include <QCloseEvent>
#include <QPushButton>

#include <algorithm>

namespace vendrel {

namespace {
// A button's size and the steps between buttons, in dialog units.
constexpr int kButtonCx = 21, kButtonCy = 16;
constexpr int kColumnStep = 20, kRowStep = 16;
}  // namespace

ToolbarWindow::ToolbarWindow(QWidget *owner, std::span<const ToolRow> tools, std::function<void(int)> onButton,
                             std::function<void()> onClose)
    : QWidget(owner, Qt::Tool | Qt::WindowTitleHint | Qt::CustomizeWindowHint),
      onButton_(std::move(onButton)), onClose_(std::move(onClose)) {
    setObjectName(QStringLiteral("Toolbar"));
    setWindowTitle(QStringLiteral("Tools"));
    // As many columns and rows as the places ask for.
    int columns = 0, rows = 0;
    for (const ToolRow &row : tools)
        if (row.place.onToolbar()) {
            columns = std::max(columns, row.place.column + 1);
            rows = std::max(rows, row.place.row + 1);
        }
    // Buttons are one unit wider than the column step, so neighbours share a unit and the last
    // column needs it added: two columns take 41 units.
    const int dialogCx = columns * kColumnStep + (kButtonCx - kColumnStep), dialogCy = rows * kRowStep;
    const DialogUnits du(fontMetrics());
    setFixedSize(du.size(dialogCx, dialogCy));
    // Needs the fixed size set above, because the place is that of the bottom-left corner.
    move(fromBottomLeft(du.x(17), du.y(54), size(), desktopHeight()));
    for (const ToolRow &row : tools) {
        if (!row.place.onToolbar()) continue;
        auto *button = new QPushButton(this);
        button->setObjectName(QStringLiteral("tool%1").arg(row.tool));
        button->setIcon(QIcon(toolbarGlyph(row.glyph)));
        button->setIconSize(QSize(kGlyphSide, kGlyphSide));
        // Dialog units count from the bottom; places from the top.
        const int x = row.place.column * kColumnStep, y = (rows - 1 - row.place.row) * kRowStep;
        button->setGeometry(du.rect(x, y, kButtonCx, kButtonCy, dialogCy));
        button->setFocusPolicy(Qt::NoFocus);
        button->setToolTip(toolName(row));
        // Copied so that the click handler holds the code itself and no reference to the row.
        const int tool = row.tool;
        connect(button, &QPushButton::clicked, this, [this, tool] { onButton_(tool); });
        buttons_[tool] = button;
    }
}

QAbstractButton *ToolbarWindow::button(int tool) const {
    auto it = buttons_.find(tool);
    return it == buttons_.end() ? nullptr : it->second;
}

void ToolbarWindow::closeEvent(QCloseEvent *e) {
    // An accepted close only hides the widget, as Qt::WA_DeleteOnClose is not set here; the
    // buttons and the map stay valid.
    e->accept();
    if (onClose_) onClose_();
}

}  // namespace vendrel
