// The Window menu: Cascade, Tile, and one item for each open picture, which
// brings that picture's window to the front.
#include "shell/commands/commands.h"

#include "pictures/picturewindow.h"
#include "resources/commands.h"
#include "shell/shell.h"
#include "shell/windowplaces.h"

#include <QMdiArea>
#include <QMdiSubWindow>

#include <algorithm>
#include <vector>

namespace vendrel {

namespace {

// Arranges the picture windows and ties the numbered menu items to the open pictures. An item
// stands for a position in the picture list, not for a certain picture, so windowMenuEntries and
// showPicture must walk the list in the same order.
void cascade(const CommandCall &c) {
    if (QMdiArea *area = c.shell.mdiArea()) area->cascadeSubWindows();
}

// Side by side in the room the Tools and Colours windows leave, so that no
// picture's title bar lies under one of them; a window held larger than its
// cell by its size limits still keeps within the room where it can.
void tile(const CommandCall &c) {
    QMdiArea *area = c.shell.mdiArea();
    if (!area) return;
    std::vector<QMdiSubWindow *> windows;
    for (QMdiSubWindow *w : area->subWindowList())
        if (w->isVisible() && !w->isMinimized()) windows.push_back(w);
    const QSize room = c.shell.roomForPictures();
    const std::vector<QRect> places = tilePlaces(room, int(windows.size()));
    for (size_t i = 0; i < windows.size(); ++i) {
        QMdiSubWindow *w = windows[i];
        if (w->isMaximized()) w->showNormal();
        const QSize size = places[i].size().boundedTo(w->maximumSize()).expandedTo(w->minimumSize());
        const QPoint at(std::max(0, std::min(places[i].left(), room.width() - size.width())),
                        std::max(0, std::min(places[i].top(), room.height() - size.height())));
        w->setGeometry(QRect(at, size));
    }
}

void showPicture(const CommandCall &c) {
    // The items follow the picture list's order.
    int n = c.id - cmd::WindowPicture;
    Picture *p = c.shell.pictures().head();
    while (p && n-- > 0) p = p->next();
    if (!p || !p->window() || !c.shell.mdiArea()) return;
    if (p->window()->isMinimized()) p->window()->showNormal();
    c.shell.mdiArea()->setActiveSubWindow(p->window());
}

constexpr CommandRow pictureRow(int i) { return {cmd::WindowPicture + i, 0, showPicture}; }

const CommandRow kRows[] = {
    {cmd::Cascade, 0, cascade}, {cmd::Tile, 0, tile},
    pictureRow(0), pictureRow(1), pictureRow(2), pictureRow(3), pictureRow(4),
    pictureRow(5), pictureRow(6), pictureRow(7), pictureRow(8),
};
// Stops the build when kWindowMenuPictures changes without a matching number of pictureRow
// entries.
static_assert(std::size(kRows) == 2 + kWindowMenuPictures);

}  // namespace

std::span<const CommandRow> windowCommands() { return kRows; }

std::vector<WindowMenuEntry> windowMenuEntries(Shell &shell) {
    std::vector<WindowMenuEntry> entries;
    const Picture *active = shell.activePicture();
    int i = 0;
    for (Picture *p = shell.pictures().head(); p && i < kWindowMenuPictures; p = p->next(), ++i)
        entries.push_back({cmd::WindowPicture + i, QStringLiteral("~%1 %2").arg(i + 1).arg(p->fileName()), p == active});
    return entries;
}

}  // namespace vendrel
