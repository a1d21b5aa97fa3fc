// The File, Tools, Attributes, Options and Help commands of the main window,
// and the state they keep for the run.
#pragma once

#include "shell/dialog_rules.h"

#include <QString>

#include <cstdint>
#include <set>

class QWidget;

namespace vendrel {

class Shell;
struct Picture;

struct CommandState {
    // The folder the Open and Save As dialogs start in, ending in "/".
    QString lastDirectory;
    // Kept between uses of the Text Render, Goto Frame and Copy Frames dialogs.
    QString keptText;
    int chosenFrame = 0;
    CopyRange copyRange;
    // Pictures made with New and not written since: their first Save asks
    // for a name instead of writing over whatever file bears the default one.
    std::set<uint64_t> unwritten;
};

// The shell's command state (made at its first use, ended with the shell).
CommandState &commandState(Shell &shell);

// Runs a command of these menus; false for identifiers that are not theirs.
bool runCommand(Shell &shell, int id);

// File commands.
void newCommand(Shell &shell);
void openCommand(Shell &shell);
void saveCommand(Shell &shell);
void saveAsCommand(Shell &shell);
void closeCommand(Shell &shell);
void closeAllCommand(Shell &shell);
void deleteCommand(Shell &shell);

// A shape in progress is cancelled as button 2 would cancel it, before a tool
// command switches the tool.
void cancelShapeInProgress(Shell &shell);

// The font dialog (UM_FONT_DIALOG), owned by `owner`.
void fontDialogMessage(Shell &shell, QWidget *owner);

// The dialogs other parts open, owned by the main client, with the values
// kept in the command state: Text Render (the text tool; its "Current Font..."
// opens the font dialog owned by the Text Render dialog), Goto Frame and
// Copy Frames (the frame commands).  True for OK.
bool textRenderDialog(Shell &shell);
bool gotoFrameDialog(Shell &shell, const Picture &p);
bool copyFramesDialog(Shell &shell, const Picture &p);

// The Product Information text: name and version with our credit, then the
// build date.
QString productInformation();

}  // namespace vendrel
