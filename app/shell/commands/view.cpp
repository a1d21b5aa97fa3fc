// The View menu: the active picture window's zoom.
#include "shell/commands/commands.h"

#include "pictures/picturewindow.h"
#include "resources/commands.h"

namespace vendrel {

namespace {

void zoom(const CommandCall &c) {
    PictureWindow *window = c.picture->window();
    if (!window) return;
    const int step = c.id == IDM_ZOOM_IN ? c.picture->zoomStep() + 1
                     : c.id == IDM_ZOOM_OUT ? c.picture->zoomStep() - 1
                                            : kActualSize;
    window->setZoom(step);
}

// A shape in progress keeps its points in the window's pels: no zoom then.
const CommandRow kRows[] = {
    {IDM_ZOOM_IN, NeedsPicture | Idle, zoom},
    {IDM_ZOOM_OUT, NeedsPicture | Idle, zoom},
    {IDM_ZOOM_ACTUAL, NeedsPicture | Idle, zoom},
};

}  // namespace

std::span<const CommandRow> viewCommands() { return kRows; }

}  // namespace vendrel
