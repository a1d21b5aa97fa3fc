// Mouse input of picture windows reaches the current tool through this table.
// Each tool receives only the events it listens to; the drawing tools plug in
// with setToolEntry.
#pragma once

#include <functional>

namespace vendrel {

struct Picture;

using ToolEntry = std::function<void(Picture &p, int x, int y, int event)>;

// The events (bit 1 << (event - 600)) that a tool receives.
unsigned toolEvents(int tool);
// Installs the entry of a tool (an empty function: the tool does nothing).
void setToolEntry(int tool, ToolEntry entry);
// Calls the tool if it listens to the event; true if it was called.
bool routeToTool(int tool, Picture &p, int x, int y, int event);

}  // namespace vendrel
