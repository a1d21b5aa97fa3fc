// The one table of tools: a row per tool holds everything about it (its code,
// the command that chooses it and its menu text, its toolbar place and glyph,
// the name undo gives its changes, the events it takes, its status texts and
// how to make it).  The Tools menu, the picture windows' context menu, the
// toolbar, the tool commands and the routing of mouse events are all made
// from the rows: adding a tool is its source file and one row here.
#pragma once

#include "tools/tool.h"
#include "tools/toolstate.h"

#include <QPoint>
#include <QString>

#include <memory>
#include <span>

class QPainter;

namespace vendrel {

// Where a tool's button stands on the toolbar: its column and its row from
// the top.  A tool without one is not on the toolbar.
struct ToolbarPlace {
    int column = -1;
    int row = -1;
    bool onToolbar() const { return column >= 0 && row >= 0; }
};

struct ToolRow {
    int tool;                    // TOOL_*
    int command;                 // the command choosing it from the menus; 0 for the lent tools (region, paste)
    const char *menuText;        // "Free ~Hand": "~" before the mnemonic; nullptr for the lent tools
    const char *stepName;        // undo's name for what it does ("Free Hand")
    ToolbarPlace place;          // its toolbar button, if any
    void (*glyph)(QPainter &);   // draws the button's 24 x 24 picture
    unsigned events;             // eventBit() of each event the tool takes
    const char *filledStatus;    // status text in filled mode ("" for none)
    const char *outlineStatus;   // ... and in outline mode
    std::unique_ptr<Tool> (*make)();
    // The pointer over a picture: the tool's glyph with this hot spot (the
    // bucket's pouring edge, the dropper's tip); (-1, -1), a cross.
    QPoint glyphPointerHotSpot{-1, -1};
};

// The bit of an event (MOUSE_MOVE .. MOUSE_B2DOWN) in ToolRow::events.
constexpr unsigned eventBit(int event) { return 1u << (event - MOUSE_MOVE); }
// Every mouse event but PASTE_START.
constexpr unsigned kMouseEvents =
    eventBit(MOUSE_MOVE) | eventBit(MOUSE_B1DOWN) | eventBit(MOUSE_B1UP) | eventBit(MOUSE_B2DOWN);

// The program's tools.
std::span<const ToolRow> toolRegistry();

// The row of a tool code, or of the command that chooses a tool, in `rows`;
// nullptr if none.
const ToolRow *toolRow(int tool, std::span<const ToolRow> rows = toolRegistry());
const ToolRow *toolOfCommand(int command, std::span<const ToolRow> rows = toolRegistry());

// A tool's name as its menu item shows it, without the mnemonic ("Free Hand").
QString toolName(const ToolRow &row);
// The status text of a tool in a fill mode ("Filled circle" ...); empty for
// the tools without one.
const char *toolStatusText(int tool, int fillMode, std::span<const ToolRow> rows = toolRegistry());
// The name of what the current tool does with the picture ("Rectangle",
// "Paste"; the region tool's pending Clear or Cut).
const char *toolStepName(const ToolState &state, std::span<const ToolRow> rows = toolRegistry());

// Makes a tool of type T (with the constructor's arguments given as
// template arguments), for ToolRow::make.
template <class T, auto... Args>
std::unique_ptr<Tool> makeTool() {
    return std::make_unique<T>(Args...);
}

}  // namespace vendrel
