/*
 * Makes the tool objects from the tool rows and turns event codes into calls on them. route first
 * asks the row whether the tool takes the event, then deliver picks the virtual function.
 */
#include "tools/toolbox.h"

#include "resources/commands.h"

namespace vendrel {

void deliver(Tool &tool, ToolContext &context, int event, QPoint at) {
    switch (event) {
    case MOUSE_MOVE: tool.move(context, at); break;
    case MOUSE_B1DOWN: tool.press(context, at); break;
    case MOUSE_B1UP: tool.release(context, at); break;
    case MOUSE_B2DOWN: tool.cancel(context, at); break;
    case PASTE_START: tool.pasteStart(context); break;
    default: break;
    }
}

void Tool::abandon(ToolContext &context) {
    // Button 2 steps back a stage at a time; no tool has more than three.
    context.state().buttonDown = false;
    // The fourth pass is a spare, and the bound ends the loop even if a tool never clears
    // operationInProgress.
    for (int i = 0; i < 4 && context.state().operationInProgress; ++i) cancel(context, QPoint());
}

ToolBox::ToolBox(std::span<const ToolRow> rows) : rows_(rows) {
    for (const ToolRow &row : rows_) tools_[row.tool] = row.make();
}

Tool *ToolBox::tool(int code) const {
    auto it = tools_.find(code);
    return it == tools_.end() ? nullptr : it->second.get();
}

// The object replaced is destroyed here, so a pointer got earlier from tool() must not be used
// afterwards.
void ToolBox::install(int code, std::unique_ptr<Tool> tool) { tools_[code] = std::move(tool); }

bool ToolBox::route(int code, ToolContext &context, int event, QPoint at) {
    const ToolRow *row = toolRow(code, rows_);
    // The range test comes before eventBit, so only codes from MOUSE_MOVE to MOUSE_B2DOWN are
    // looked up in the row.
    if (!row || event < MOUSE_MOVE || event > MOUSE_B2DOWN || !(row->events & eventBit(event))) return false;
    if (Tool *t = tool(code)) deliver(*t, context, event, at);
    return true;
}

}  // namespace vendrel
