// The View menu: the active picture window's zoom and onion skin.
#include "shell/commands/commands.h"

#include "pictures/picturewindow.h"
#include "resources/commands.h"
#include "shell/mainwindow.h"
#include "shell/shell.h"

namespace vendrel {

namespace {

void zoom(const CommandCall &c) {
    PictureWindow *window = c.picture->window();
    if (!window) return;
    const int step = c.id == cmd::ZoomIn ? c.picture->zoomStep() + 1
                     : c.id == cmd::ZoomOut ? c.picture->zoomStep() - 1
                                            : kActualSize;
    window->setZoom(step);
}

void onionSkin(const CommandCall &c) {
    Picture &p = *c.picture;
    p.setOnionSkin(!p.onionSkin());
    showOnionSkinCheck(c.shell, p);
    if (p.canvas()) p.canvas()->refresh();
}

// A shape in progress keeps its points in the window's pels: no zoom then.
const CommandRow kRows[] = {
    {cmd::OnionSkin, NeedsPicture, onionSkin},
    {cmd::ZoomIn, NeedsPicture | Idle, zoom},
    {cmd::ZoomOut, NeedsPicture | Idle, zoom},
    {cmd::ActualSize, NeedsPicture | Idle, zoom},
};

}  // namespace

void showOnionSkinCheck(Shell &shell, const Picture &p) {
    if (MainWindow *m = shell.mainWindow()) m->setItemChecked(cmd::OnionSkin, p.onionSkin());
}

std::span<const CommandRow> viewCommands() { return kRows; }

}  // namespace vendrel
