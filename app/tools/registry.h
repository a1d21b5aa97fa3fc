// The one table of tools: for each tool code its menu item, toolbar button,
// the events it takes, its status texts and how to make it.  The menus, the
// toolbar, the status bar and the routing of mouse events all read it.
#pragma once

#include "tools/tool.h"

#include <memory>
#include <span>

namespace vendrel {

struct ToolRow {
    int tool;              // TOOL_*
    int menuItem;          // IDM_* of the Tools menu; 0 for the lent tools (region, paste)
    int button;            // toolbar button 401 .. 410; 0 if none
    unsigned events;       // eventBit() of each event the tool takes
    const char *filledStatus;   // status text in filled mode ("" for none)
    const char *outlineStatus;  // ... and in outline mode
    std::unique_ptr<Tool> (*make)();
};

// The bit of an event (MOUSE_MOVE .. MOUSE_B2DOWN) in ToolRow::events.
constexpr unsigned eventBit(int event) { return 1u << (event - 600); }

std::span<const ToolRow> toolRegistry();
// The row of a tool code, a Tools menu item or a toolbar button; nullptr if none.
const ToolRow *toolRow(int tool);
const ToolRow *toolOfMenuItem(int id);
const ToolRow *toolOfButton(int id);
// The status text of a tool in a fill mode ("Filled circle" ...); empty for
// the tools without one.
const char *toolStatusText(int tool, int fillMode);

}  // namespace vendrel
