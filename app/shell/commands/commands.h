// The commands of the menu bar, the accelerators and the context menu: one
// table of rows (identifier, guards, function), gathered from one file per
// menu and made for the tool and effect rows, and the one dispatch that
// checks the guards before a row runs.  Also the state the commands keep for
// the run.
#pragma once

#include "effects/effect_rows.h"
#include "shell/dialog_rules.h"
#include "tools/registry.h"

#include <QString>

#include <cstdint>
#include <set>
#include <span>
#include <vector>

class QWidget;

namespace vendrel {

class Shell;
class Picture;
struct Frame;
struct ToolState;

struct CommandState {
    // The folder the Open and Save As dialogs start in, ending in "/".
    QString lastDirectory;
    // Kept between uses of the Text Render, Go To Frame and Copy Frames dialogs.
    QString keptText;
    int chosenFrame = 0;
    CopyRange copyRange;
    // Pictures made with New and not written since: their first Save asks
    // for a name instead of writing over whatever file bears the default one.
    std::set<uint64_t> unwritten;
};

// What a command must find before it runs; the dispatch checks them in this
// order.  Without what it needs a command does nothing; a playing or busy
// picture also beeps (1000 Hz, 32 ms).
enum CommandGuard : unsigned {
    NeedsPicture = 1,  // an active picture
    Idle = 2,          // no operation in progress
    NotPlaying = 4,    // the active picture does not play (implies NeedsPicture)
    NotBusy = 8,       // the active picture is not being saved or changed by an effect
    // A shape in progress is cancelled first (checked before Idle), as Undo
    // takes the shape back before it takes back what was done before it.
    CancelsShape = 16,
};

// A command as it runs: the shell, the active picture (never null for a row
// that needs one) and the identifier that chose the row.
struct CommandCall {
    Shell &shell;
    Picture *picture;
    int id;
};

struct CommandRow {
    int id;
    unsigned guards;
    void (*run)(const CommandCall &call);
};

// The rows of each menu (commands/<menu>.cpp); those of the Tools and
// Effects menus are made from the tool and effect rows.
std::span<const CommandRow> fileCommands();
std::span<const CommandRow> editCommands();
std::span<const CommandRow> viewCommands();
std::vector<CommandRow> toolCommands(std::span<const ToolRow> tools);
std::span<const CommandRow> attributeCommands();
std::vector<CommandRow> effectCommands(std::span<const effects::EffectRow> effects);
std::span<const CommandRow> animationCommands();
std::span<const CommandRow> optionCommands();
std::span<const CommandRow> helpCommands();
std::span<const CommandRow> windowCommands();

// The Window menu's items for the open pictures: identifier, text ("~1
// name") and whether it is the active one.
struct WindowMenuEntry {
    int id;
    QString text;
    bool active;
};
std::vector<WindowMenuEntry> windowMenuEntries(Shell &shell);

// Every command's row: the menus' own and those of the tools and effects.
std::vector<CommandRow> commandTable(std::span<const ToolRow> tools, std::span<const effects::EffectRow> effects);
// The row of an identifier in the shell's table; nullptr if no command has it.
const CommandRow *commandRow(const Shell &shell, int id);
// Checks the row's guards (beeping where they say so) and runs it; false for
// identifiers without a row.
bool dispatchCommand(Shell &shell, int id);

// The tool commands' switch, shared with the toolbar: cancels a shape in
// progress, makes the tool current and shows its status text.
void chooseTool(Shell &shell, int tool);

// A shape in progress is cancelled as button 2 would cancel it, before a tool
// command switches the tool.
void cancelShapeInProgress(Shell &shell);

// The recent files as items 1 to 5 at the end of the File menu (shortened
// names, whole in the tooltips; empty slots hidden).
void showRecentFiles(Shell &shell);
// A file opened or saved: to the top of the recent files and the menu.
void addRecentFile(Shell &shell, const QString &name);
// File > Save of a picture: a picture never written asks for its name first,
// one of several frames saved to a format of one image asks whether to save
// its current frame alone; `outcome` hears whether the file was written.
// False when nothing was queued (cancelled, or refused).
bool savePicture(Shell &shell, Picture &p, std::function<void(bool saved)> outcome);

// The font dialog for the main font, owned by `owner`.
void chooseMainFont(Shell &shell, QWidget *owner);

// The dialogs other parts open, owned by the main client, with the values
// kept in the command state: Text Render (the text tool; its "Current Font..."
// opens the font dialog owned by the Text Render dialog), Go To Frame and
// Copy Frames (the frame commands).  True for OK.
bool textRenderDialog(Shell &shell);
bool gotoFrameDialog(Shell &shell, const Picture &p);
bool copyFramesDialog(Shell &shell, const Picture &p);
bool framePropertiesDialog(Shell &shell, const Frame &frame, FrameTiming &timing);
// Before frames are saved as GIF: the GIF Animation dialog, whose answer
// the picture takes (its loop count, and a delay for every frame when one
// was asked for).  False when cancelled.
bool gifTimingDialog(Shell &shell, Picture &p);
// The View menu's Onion Skin check mark for the active picture.
void showOnionSkinCheck(Shell &shell, const Picture &p);

// The Product Information text: name and version with our credit, then the
// build date.
QString productInformation();

// The name a command's change takes in the picture's history ("Clear",
// "Add Frame"); null for commands that change no picture when they run (an
// effect's change comes later and takes its row's name).
const char *commandStepName(int id);
// Sets the Undo and Redo items for the active picture's history: greyed
// when there is nothing to take back or put back, named after the step.
void updateUndoItems(Shell &shell);

// The shell's command state.
CommandState &commandState(Shell &shell);

}  // namespace vendrel
