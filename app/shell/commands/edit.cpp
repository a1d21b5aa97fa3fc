// The Edit menu: Undo and Redo, Clear, Cut, Copy, Paste, and the selection mode.  Entire
// works on the whole current frame at once; Region lends the region tool,
// which carries the pending operation out on the region dragged.
#include "shell/commands/commands.h"

#include "platform/clipboard.h"
#include "resources/commands.h"
#include "shell/mainwindow.h"
#include "shell/shell.h"
#include "shell/statusbar.h"
#include "tools/bitmapops.h"
#include "tools/toolcontext.h"

namespace vendrel {

namespace {

void clearWhole(Picture &p) { clearRectangle(p, QPoint(0, 0), QPoint(p.width() - 1, p.height() - 1)); }

// The whole picture onto the clipboard, whatever part of it the window
// shows; false when nothing could be put there.
bool copyWhole(const Picture &p) {
    const std::unique_ptr<platform::Bitmap> block =
        copyRectangle(p, QPoint(-p.view().left, -p.view().bottom),
                      QPoint(p.width() - 1 - p.view().left, p.height() - 1 - p.view().bottom));
    return block && platform::setClipboardBitmap(*block);
}

void startRegion(Shell &shell, int op, const char *prompt) {
    ToolState &t = shell.tools();
    t.operationInProgress = true;
    if (StatusBar *s = shell.statusBar()) s->pushStatus(QString::fromUtf8(prompt));
    t.savedTool = t.currentTool;
    t.pendingRegionOp = op;
    t.currentTool = TOOL_REGION;
}

bool entire(Shell &shell) { return shell.tools().selectionMode == SEL_ENTIRE; }

void clear(const CommandCall &c) {
    if (entire(c.shell)) clearWhole(*c.picture);
    else startRegion(c.shell, REGION_CLEAR, "Select a region to clear");
}

void cut(const CommandCall &c) {
    if (!entire(c.shell)) startRegion(c.shell, REGION_CUT, "Select region to cut");
    // Cleared only once the clipboard holds it, so nothing is lost.
    else if (copyWhole(*c.picture)) clearWhole(*c.picture);
}

void copy(const CommandCall &c) {
    if (entire(c.shell)) copyWhole(*c.picture);
    else startRegion(c.shell, REGION_COPY, "Select region to copy");
}

void paste(const CommandCall &c) {
    ToolContext context(*c.picture, c.shell.tools(), c.shell);
    c.shell.toolBox().route(TOOL_PASTE, context, PASTE_START, QPoint(0, 0));
}

void undoRedo(const CommandCall &c) {
    if (History *h = c.picture->history()) {
        if (c.id == cmd::Undo) h->undo(*c.picture);
        else h->redo(*c.picture);
    }
}

void selection(const CommandCall &c) {
    ToolState &t = c.shell.tools();
    const int mode = c.id == cmd::Entire ? SEL_ENTIRE : SEL_REGION;
    if (t.selectionMode == mode) return;
    if (MainWindow *m = c.shell.mainWindow()) {
        m->setItemChecked(c.id == cmd::Entire ? cmd::Region : cmd::Entire, false);
        m->setItemChecked(c.id, true);
    }
    t.selectionMode = mode;
}

// Clear, Cut and Paste change the frame that a running effect will replace,
// so a busy picture refuses them as it refuses the tools.
// Escape: the shape, region or paste in progress ends as the right button
// ends it.
void cancelShape(const CommandCall &c) { cancelShapeInProgress(c.shell); }

const CommandRow kRows[] = {
    {cmd::CancelShape, NeedsPicture, cancelShape},
    {cmd::Undo, NeedsPicture | CancelsShape | Idle | NotPlaying | NotBusy, undoRedo},
    {cmd::Redo, NeedsPicture | CancelsShape | Idle | NotPlaying | NotBusy, undoRedo},
    {cmd::Clear, NeedsPicture | Idle | NotPlaying | NotBusy, clear},
    {cmd::Cut, NeedsPicture | Idle | NotPlaying | NotBusy, cut},
    {cmd::Copy, NeedsPicture | Idle | NotPlaying, copy},
    {cmd::Paste, NeedsPicture | Idle | NotPlaying | NotBusy, paste},
    {cmd::Entire, 0, selection},
    {cmd::Region, 0, selection},
};

}  // namespace

std::span<const CommandRow> editCommands() { return kRows; }

}  // namespace vendrel
