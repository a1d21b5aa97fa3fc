// The Tools menu: a command for each tool row, and the fill mode.
#include "shell/commands/commands.h"

#include "resources/commands.h"
#include "shell/mainwindow.h"
#include "shell/shell.h"
#include "shell/statusbar.h"
#include "tools/registry.h"

namespace vendrel {

namespace {

void moveCheck(Shell &shell, int from, int to) {
    if (MainWindow *m = shell.mainWindow()) {
        m->setItemChecked(from, false);
        m->setItemChecked(to, true);
    }
}

// No guard: a tool command also acts while an operation is in progress.
void tool(const CommandCall &c) {
    const ToolRow *row = toolOfCommand(c.id, c.shell.toolRows());
    if (!row || c.shell.tools().currentTool == row->tool) return;
    chooseTool(c.shell, row->tool);
}

void fill(const CommandCall &c) {
    const int mode = c.id == cmd::Filled ? FILL_FILLED : FILL_OUTLINE;
    ToolState &t = c.shell.tools();
    if (t.fillMode == mode) return;
    moveCheck(c.shell, c.id == cmd::Filled ? cmd::Outline : cmd::Filled, c.id);
    t.fillMode = mode;
    StatusBar *s = c.shell.statusBar();
    if (!s) return;
    // The tools whose text names the fill mode show the new one; the others
    // push their text again.
    QString text = s->status();
    if (const ToolRow *row = toolRow(t.currentTool, c.shell.toolRows());
        row && qstrcmp(row->filledStatus, row->outlineStatus) != 0)
        text = QString::fromUtf8(toolStatusText(t.currentTool, mode, c.shell.toolRows()));
    s->pushStatus(text);
}

}  // namespace

std::vector<CommandRow> toolCommands(std::span<const ToolRow> tools) {
    std::vector<CommandRow> rows;
    for (const ToolRow &row : tools)
        if (row.command) rows.push_back({row.command, 0, tool});
    rows.push_back({cmd::Filled, 0, fill});
    rows.push_back({cmd::Outline, 0, fill});
    return rows;
}

void chooseTool(Shell &shell, int tool) {
    cancelShapeInProgress(shell);
    ToolState &t = shell.tools();
    t.currentTool = tool;
    // The Tools menu's check follows the tool, whoever chose it (the menu or
    // the toolbar); a lent tool (region, paste) has no item and moves none.
    if (const ToolRow *row = toolRow(tool, shell.toolRows()); row && row->command && row->command != t.currentToolCommand) {
        moveCheck(shell, t.currentToolCommand, row->command);
        t.currentToolCommand = row->command;
    }
    shell.pushStatus(QString::fromUtf8(toolStatusText(tool, shell.tools().fillMode, shell.toolRows())));
}

}  // namespace vendrel
