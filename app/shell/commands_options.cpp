// The tool-switching mend, the Attributes, Options and Help commands, and
// the dispatch of every command of this part of the menus.
#include "shell/commands.h"

#include "palette/colourwindow.h"
#include "resources/commands.h"
#include "resources/menus.h"
#include "shell/dialogs.h"
#include "shell/mainwindow.h"
#include "support/person.h"
#include "shell/shell.h"
#include "shell/statusbar.h"
#include "shell/toolbar.h"

namespace vendrel {

namespace {

QWidget *owner(Shell &shell) { return shell.mainWindowWidget(); }

// Picks the menu item that carries the check for a width: 1 and 2 have an item of their own, and a
// width other than these falls to the triple one.
int widthItem(int lineWidth) {
    return lineWidth == 1 ? IDM_WIDTH_NORMAL : lineWidth == 2 ? IDM_WIDTH_DOUBLE : IDM_WIDTH_TRIPLE;
}

// A line type without a case of its own lands on the long-dash item, so the result is a menu item
// whatever number comes in.
int typeItem(int lineType) {
    switch (lineType) {
    case LINETYPE_SOLID: return IDM_TYPE_SOLID;
    case LINETYPE_DOT: return IDM_TYPE_DOT;
    case LINETYPE_DASHDOT: return IDM_TYPE_DASHDOT;
    case LINETYPE_SHORTDASH: return IDM_TYPE_SHORTDASH;
    default: return IDM_TYPE_LONGDASH;
    }
}

// The way back from typeItem: for the five types of the menu, lineTypeOf(typeItem(x)) gives x
// again, which keeps the check and the tool state together.
int lineTypeOf(int id) {
    switch (id) {
    case IDM_TYPE_SOLID: return LINETYPE_SOLID;
    case IDM_TYPE_DOT: return LINETYPE_DOT;
    case IDM_TYPE_DASHDOT: return LINETYPE_DASHDOT;
    case IDM_TYPE_SHORTDASH: return LINETYPE_SHORTDASH;
    default: return LINETYPE_LONGDASH;
    }
}

// Without a main window no check moves, but the callers still change the tool state.
void moveCheck(Shell &shell, int from, int to) {
    if (MainWindow *m = shell.mainWindow()) {
        m->setItemChecked(from, false);
        m->setItemChecked(to, true);
    }
}

// Width and type reach only the active picture now; pictures made later
// start with the current values, the others keep theirs.
void lineWidthCommand(Shell &shell, int id) {
    Picture *p = shell.activePicture();
    ToolState &t = shell.tools();
    // Leaving here when there is no active picture keeps the menu check and the tool state as they
    // were. Choosing the item already checked changes nothing either.
    if (!p || widthItem(t.lineWidth) == id) return;
    // This must come before the new width is stored, since the item to uncheck is worked out from
    // the old one.
    moveCheck(shell, widthItem(t.lineWidth), id);
    // Counts on the three width identifiers following one another in the order normal, double,
    // triple: IDM_WIDTH_NORMAL + 1 gives 1 + 1 = 2.
    t.lineWidth = id - IDM_WIDTH_NORMAL + 1;
    p->hpsWindow.setLineWidth(t.lineWidth);
    p->hpsMemory.setLineWidth(t.lineWidth);
}

void lineTypeCommand(Shell &shell, int id) {
    Picture *p = shell.activePicture();
    ToolState &t = shell.tools();
    if (!p || typeItem(t.lineType) == id) return;
    moveCheck(shell, typeItem(t.lineType), id);
    t.lineType = lineTypeOf(id);
    // The cast passes the number on unchanged, so the LINETYPE_ values must agree with those of
    // platform::LineType.
    p->hpsWindow.setLineType(platform::LineType(t.lineType));
    p->hpsMemory.setLineType(platform::LineType(t.lineType));
}

void coloursCommand(Shell &shell) {
    // This is the state after the command. The item's text then offers the opposite action, so
    // colours just shown leave it reading "Hide".
    const bool show = !shell.colourWindowShown();
    shell.setColourWindowShown(show);
    if (MainWindow *m = shell.mainWindow())
        m->setItemText(IDM_HIDE_COLOURS, menuText(show ? "Hide ~Colours" : "Show ~Colours"));
}

void toolbarCommand(Shell &shell) {
    const bool show = !shell.toolbarShown();
    shell.setToolbarShown(show);
    if (MainWindow *m = shell.mainWindow())
        m->setItemText(IDM_HIDE_TOOLBAR, menuText(show ? "Hide Tool~bar" : "Show Tool~bar"));
}

void infoBox(Shell &shell, const QString &title, const QString &text) {
    person().messageBox(owner(shell), BoxKind::Information, title, text);
}

}  // namespace

QString productInformation() {
    // The date is joined to the literal when this source file is compiled, so it tells the day of
    // that compilation and not of a later link.
    return QStringLiteral("Vendrel v0.3 BETA by the Vendrel developers\nBuilt on " __DATE__);
}

// Works by handing the active picture a press of mouse button 2 through routeMouse, at the pointer
// position the status bar holds, or at 0, 0 without a status bar. It does nothing when no
// operation is in progress or no picture is active.
void cancelShapeInProgress(Shell &shell) {
    ToolState &t = shell.tools();
    if (!t.operationInProgress) return;
    Picture *p = shell.activePicture();
    if (!p) return;
    const StatusBar *s = shell.statusBar();
    shell.routeMouse(*p, s ? s->pointerX() : 0, s ? s->pointerY() : 0, MOUSE_B2DOWN);
}

void fontDialogMessage(Shell &shell, QWidget *fontOwner) {
    // The braces build a FontChoice of references, so a font chosen in the dialog is written
    // straight into the shell's own records.
    runFontDialog(fontOwner, {shell.mainFont(), shell.mainFontSize(), shell.fontDialogStart()});
}

bool textRenderDialog(Shell &shell) {
    return runTextRenderDialog(owner(shell), commandState(shell).keptText,
                               [&shell](QWidget *dialog) { fontDialogMessage(shell, dialog); });
}

bool gotoFrameDialog(Shell &shell, const Picture &p) {
    return runGotoFrameDialog(owner(shell), p.frameCount, commandState(shell).chosenFrame);
}

bool copyFramesDialog(Shell &shell, const Picture &p) {
    return runCopyFramesDialog(owner(shell), p.frameCount, commandState(shell).copyRange);
}

// Returns true when the identifier belongs to this switch, even if the command found nothing to do
// or its dialog was cancelled. False means that the identifier is not handled here.
bool runCommand(Shell &shell, int id) {
    switch (id) {
    case IDM_NEW: newCommand(shell); return true;
    case IDM_OPEN: openCommand(shell); return true;
    case IDM_SAVE: saveCommand(shell); return true;
    case IDM_SAVEAS: saveAsCommand(shell); return true;
    case IDM_CLOSE: closeCommand(shell); return true;
    case IDM_CLOSEALL: closeAllCommand(shell); return true;
    case IDM_DELETE: deleteCommand(shell); return true;
    case IDM_WIDTH_NORMAL:
    case IDM_WIDTH_DOUBLE:
    case IDM_WIDTH_TRIPLE: lineWidthCommand(shell, id); return true;
    case IDM_TYPE_SOLID:
    case IDM_TYPE_DOT:
    case IDM_TYPE_DASHDOT:
    case IDM_TYPE_SHORTDASH:
    case IDM_TYPE_LONGDASH: lineTypeCommand(shell, id); return true;
    case IDM_FONT: fontDialogMessage(shell, owner(shell)); return true;
    case IDM_SETTINGS: runSettingsDialog(owner(shell), shell.tools().settingsFlags); return true;
    case IDM_HIDE_COLOURS: coloursCommand(shell); return true;
    case IDM_HIDE_TOOLBAR: toolbarCommand(shell); return true;
    case IDM_GENERALHELP:
        infoBox(shell, QStringLiteral("General Help"), QStringLiteral("Online help will be available\nin a future release."));
        return true;
    case IDM_PRODUCTINFO: infoBox(shell, QStringLiteral("Product Information"), productInformation()); return true;
    // Edit Palette, Control Panel and Hide Status do nothing.
    case IDM_EDIT_PALETTE:
    case IDM_CONTROL_PANEL:
    case IDM_HIDE_STATUS: return true;
    default: return false;
    }
}

}  // namespace vendrel
