// The one dispatch of every command, and what the commands share.
#include "shell/commands/commands.h"

#include "animation/frameops.h"
#include "animation/player.h"
#include "pictures/frames.h"
#include "resources/commands.h"
#include "shell/dialogs.h"
#include "shell/mainwindow.h"
#include "shell/shell.h"
#include "shell/statusbar.h"
#include "support/beep.h"


namespace vendrel {

namespace {

// A refused command on a playing or busy picture.
bool refused(bool refuse) {
    // Hands its argument back, so a guard can test and beep in one condition.
    if (refuse) beep(kRefusedTone);
    return refuse;
}

}  // namespace

// Gathers the rows by value, so the vectors made for tools and effects may end here. commandRow
// takes the first match, so if an identifier occurred twice, the earlier menu would win.
std::vector<CommandRow> commandTable(std::span<const ToolRow> tools, std::span<const effects::EffectRow> effects) {
    std::vector<CommandRow> table;
    for (auto menu : {windowCommands(), fileCommands(), editCommands(), viewCommands()})
        table.insert(table.end(), menu.begin(), menu.end());
    const std::vector<CommandRow> toolRows = toolCommands(tools), effectRows = effectCommands(effects);
    table.insert(table.end(), toolRows.begin(), toolRows.end());
    for (auto menu : {attributeCommands()}) table.insert(table.end(), menu.begin(), menu.end());
    table.insert(table.end(), effectRows.begin(), effectRows.end());
    for (auto menu : {animationCommands(), optionCommands(), helpCommands()})
        table.insert(table.end(), menu.begin(), menu.end());
    return table;
}

// The pointer leads into the shell's own table and holds only while that table is unchanged.
const CommandRow *commandRow(const Shell &shell, int id) {
    for (const CommandRow &row : shell.commands())
        if (row.id == id) return &row;
    return nullptr;
}

// True means the identifier has a row, even when a guard stopped the command; false lets the
// caller look elsewhere.
bool dispatchCommand(Shell &shell, int id) {
    const CommandRow *row = commandRow(shell, id);
    if (!row) return false;
    Picture *p = shell.activePicture();
    const unsigned g = row->guards;
    // Each of these guards uses the picture further down, so each implies one. Idle alone does
    // not.
    if ((g & (NeedsPicture | NotPlaying | NotBusy | CancelsShape)) && !p) return true;
    // Comes before the Idle test, which would otherwise turn the command away because of the very
    // shape it is to cancel.
    if (g & CancelsShape) shell.abandonShape(*p);
    if ((g & Idle) && shell.tools().operationInProgress) return true;
    if ((g & NotPlaying) && refused(p->playMode() != 0)) return true;
    if ((g & NotBusy) && refused(p->busy())) return true;
    // Null when there is no picture or the command has no step name; it then runs without a
    // history step around it.
    const char *name = p ? commandStepName(id) : nullptr;
    if (!name) {
        row->run({shell, p, id});
        updateUndoItems(shell);
        return true;
    }
    // Whatever the command changes is one step of the picture's history.  A
    // dialog runs the event loop, so the picture is found again after it.
    const uint64_t pictureId = p->id();
    if (p->history()) p->history()->nameNextStep(QString::fromUtf8(name));
    p->beginChangeStep();
    row->run({shell, p, id});
    // If the picture was closed meanwhile, there is no step left to end.
    if (Picture *still = shell.pictures().find(pictureId)) still->endChangeStep();
    updateUndoItems(shell);
    return true;
}

CommandState &commandState(Shell &shell) { return shell.commandState(); }

// A name here also makes dispatchCommand put a change step around the command.
const char *commandStepName(int id) {
    switch (id) {
    case cmd::Clear: return "Clear";
    case cmd::Cut: return "Cut";
    case cmd::Paste: return "Paste";
    case cmd::AddFrame: return "Add Frame";
    case cmd::InsertFrame: return "Insert Frame";
    case cmd::DeleteFrame: return "Delete Frame";
    case cmd::CopyFrames: return "Copy Frames";
    default: return nullptr;
    }
}

void updateUndoItems(Shell &shell) {
    MainWindow *m = shell.mainWindow();
    if (!m) return;
    const Picture *p = shell.activePicture();
    const History *h = p ? p->history() : nullptr;
    // Without a picture or a history both are false, which greys the items and restores their
    // plain texts.
    const bool undo = h && h->canUndo(), redo = h && h->canRedo();
    m->setItemEnabled(cmd::Undo, undo);
    m->setItemEnabled(cmd::Redo, redo);
    // The built text carries Qt's "&" itself, while menuText is given the tables' "~" form. After
    // Clear the item reads "Undo Clear".
    m->setItemText(cmd::Undo, undo ? QStringLiteral("&Undo %1\tCtrl+Z").arg(h->undoName()) : menuText("~Undo\tCtrl+Z"));
    m->setItemText(cmd::Redo, redo ? QStringLiteral("&Redo %1\tCtrl+Y, Ctrl+Shift+Z").arg(h->redoName())
                                   : menuText("~Redo\tCtrl+Y, Ctrl+Shift+Z"));
    // Copying frames and going to one need a second frame.
    const bool frames = p && p->frames().count() > 1;
    m->setItemEnabled(cmd::CopyFrames, frames);
    m->setItemEnabled(cmd::GoToFrame, frames);
}

void cancelShapeInProgress(Shell &shell) {
    ToolState &t = shell.tools();
    if (!t.operationInProgress) return;
    Picture *p = shell.activePicture();
    if (!p) return;
    const StatusBar *s = shell.statusBar();
    // Sends a button 2 press at the last known pointer position, or at 0, 0 without a status bar,
    // so the tool ends the shape through its usual mouse handling.
    shell.routeMouse(*p, s ? s->pointerX() : 0, s ? s->pointerY() : 0, MOUSE_B2DOWN);
}

void chooseMainFont(Shell &shell, QWidget *fontOwner) {
    runFontDialog(fontOwner, {shell.mainFont(), shell.mainFontSize(), shell.fontDialogStart()});
}

bool textRenderDialog(Shell &shell) {
    return runTextRenderDialog(shell.mainWindowWidget(), shell.commandState().keptText,
                               [&shell](QWidget *dialog) { chooseMainFont(shell, dialog); });
}

bool gotoFrameDialog(Shell &shell, const Picture &p) {
    // The chosen number goes into the command state, from which goTo reads it after OK.
    return runGotoFrameDialog(shell.mainWindowWidget(), p.frames().count(), shell.commandState().chosenFrame);
}

bool framePropertiesDialog(Shell &shell, const Frame &frame, FrameTiming &timing) {
    return runFramePropertiesDialog(shell.mainWindowWidget(), frame.delay, kTickDelay, timing);
}

bool gifTimingDialog(Shell &shell, Picture &p) {
    const Frame *current = p.frames().current();
    // A missing frame or a negative delay falls back to kTickDelay; a delay of 0 is kept as it is.
    const int delay = current && current->delay >= 0 ? current->delay : kTickDelay;
    GifTiming timing;
    // Cancelling returns before the picture is touched.
    if (!runGifSaveDialog(shell.mainWindowWidget(), p.loopCount(), delay, timing)) return false;
    p.setLoopCount(timing.loopCount);
    // A negative value means no common delay was asked for, so the frames keep their own; 0 is a
    // real delay and is applied.
    if (timing.allFramesDelay >= 0) setAllFrameDelays(p, timing.allFramesDelay);
    return true;
}

bool copyFramesDialog(Shell &shell, const Picture &p) {
    return runCopyFramesDialog(shell.mainWindowWidget(), p.frames().count(), shell.commandState().copyRange);
}

}  // namespace vendrel
