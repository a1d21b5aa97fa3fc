// The Options and Colours menus: Settings, Hide/Show Colours and Toolbar,
// and the items that do nothing.
#include "shell/commands/commands.h"

#include "resources/commands.h"
#include "shell/dialogs.h"
#include "shell/mainwindow.h"
#include "shell/shell.h"

namespace vendrel {

namespace {

void settings(const CommandCall &c) { runSettingsDialog(c.shell.mainWindowWidget(), c.shell.tools().settingsFlags); }

void colours(const CommandCall &c) {
    c.shell.setColourWindowShown(!c.shell.colourWindowShown());
}

void toolbar(const CommandCall &c) {
    c.shell.setToolbarShown(!c.shell.toolbarShown());
}

void nothing(const CommandCall &) {}

const CommandRow kRows[] = {
    {cmd::Settings, 0, settings},
    {cmd::HideColours, 0, colours},
    {cmd::HideToolbar, 0, toolbar},
    // Edit Palette, Control Panel and Hide Status do nothing.
    {cmd::EditPalette, 0, nothing},
    {cmd::ControlPanel, 0, nothing},
    {cmd::HideStatus, 0, nothing},
};

}  // namespace

std::span<const CommandRow> optionCommands() { return kRows; }

}  // namespace vendrel
