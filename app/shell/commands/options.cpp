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
    {IDM_SETTINGS, 0, settings},
    {IDM_HIDE_COLOURS, 0, colours},
    {IDM_HIDE_TOOLBAR, 0, toolbar},
    // Edit Palette, Control Panel and Hide Status do nothing.
    {IDM_EDIT_PALETTE, 0, nothing},
    {IDM_CONTROL_PANEL, 0, nothing},
    {IDM_HIDE_STATUS, 0, nothing},
};

}  // namespace

std::span<const CommandRow> optionCommands() { return kRows; }

}  // namespace vendrel
