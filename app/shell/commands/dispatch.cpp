// The one dispatch of every command, and what the commands share.
#include "shell/commands/commands.h"

#include "resources/commands.h"
#include "shell/dialogs.h"
#include "shell/shell.h"
#include "shell/statusbar.h"
#include "support/beep.h"

#include <array>

namespace vendrel {

namespace {

const std::array<std::span<const CommandRow> (*)(), 8> kMenus = {
    fileCommands,   editCommands,      toolCommands,   attributeCommands,
    effectCommands, animationCommands, optionCommands, helpCommands,
};

// A refused command on a playing or busy picture.
bool refused(bool refuse) {
    if (refuse) beep(1000, 32);
    return refuse;
}

}  // namespace

const CommandRow *commandRow(int id) {
    for (auto menu : kMenus)
        for (const CommandRow &row : menu())
            if (row.id == id) return &row;
    return nullptr;
}

bool dispatchCommand(Shell &shell, int id) {
    const CommandRow *row = commandRow(id);
    if (!row) return false;
    Picture *p = shell.activePicture();
    const unsigned g = row->guards;
    if ((g & (NeedsPicture | NotPlaying | NotBusy)) && !p) return true;
    if ((g & Idle) && shell.tools().operationInProgress) return true;
    if ((g & NotPlaying) && refused(p->playMode != 0)) return true;
    if ((g & NotBusy) && refused(p->busy)) return true;
    row->run({shell, p, id});
    return true;
}

CommandState &commandState(Shell &shell) { return shell.commandState(); }

void cancelShapeInProgress(Shell &shell) {
    ToolState &t = shell.tools();
    if (!t.operationInProgress) return;
    Picture *p = shell.activePicture();
    if (!p) return;
    const StatusBar *s = shell.statusBar();
    shell.routeMouse(*p, s ? s->pointerX() : 0, s ? s->pointerY() : 0, MOUSE_B2DOWN);
}

void fontDialogMessage(Shell &shell, QWidget *fontOwner) {
    runFontDialog(fontOwner, {shell.mainFont(), shell.mainFontSize(), shell.fontDialogStart()});
}

bool textRenderDialog(Shell &shell) {
    return runTextRenderDialog(shell.mainWindowWidget(), shell.commandState().keptText,
                               [&shell](QWidget *dialog) { fontDialogMessage(shell, dialog); });
}

bool gotoFrameDialog(Shell &shell, const Picture &p) {
    return runGotoFrameDialog(shell.mainWindowWidget(), p.frameCount, shell.commandState().chosenFrame);
}

bool copyFramesDialog(Shell &shell, const Picture &p) {
    return runCopyFramesDialog(shell.mainWindowWidget(), p.frameCount, shell.commandState().copyRange);
}

}  // namespace vendrel
