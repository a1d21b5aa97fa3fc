/*
 * Decides per tool which input events it gets and passes them to a function kept in one shared
 * map. routeToTool tests the event's range and the mask from toolEvents before the lookup, so a
 * tool with an empty mask gets nothing.
 */
#include "pictures/toolroute.h"

#include "resources/commands.h"

#include <map>

namespace vendrel {

namespace {
// The range check in routeToTool keeps this shift from going negative.
constexpr unsigned bit(int event) { return 1u << (event - MOUSE_MOVE); }
constexpr unsigned kMouse = bit(MOUSE_MOVE) | bit(MOUSE_B1DOWN) | bit(MOUSE_B1UP) | bit(MOUSE_B2DOWN);

std::map<int, ToolEntry> &entries() {
    static std::map<int, ToolEntry> e;
    return e;
}
}  // namespace

unsigned toolEvents(int tool) {
    switch (tool) {
    case TOOL_FREEHAND: return bit(MOUSE_B1DOWN) | bit(MOUSE_MOVE) | bit(MOUSE_B1UP);
    case TOOL_LINE: case TOOL_POLYLINE: case TOOL_BEZIER: case TOOL_TRIANGLE:
    case TOOL_RECTANGLE: case TOOL_CIRCLE: case TOOL_ELLIPSE: case TOOL_REGION:
        return kMouse;
    case TOOL_PASTE: return kMouse | bit(PASTE_START);
    case TOOL_TEXT: return bit(MOUSE_MOVE) | bit(MOUSE_B1UP) | bit(MOUSE_B2DOWN);
    case TOOL_FLOODFILL: return bit(MOUSE_B1UP);
    default: return 0;
    }
}

void setToolEntry(int tool, ToolEntry entry) { entries()[tool] = std::move(entry); }

bool routeToTool(int tool, Picture &p, int x, int y, int event) {
    if (event < MOUSE_MOVE || event > MOUSE_B2DOWN || !(toolEvents(tool) & bit(event))) return false;
    auto it = entries().find(tool);
    // A missing or empty entry still yields true: the tool listens to the event.
    if (it != entries().end() && it->second) it->second(p, x, y, event);
    return true;
}

}  // namespace vendrel
