/*
 * Holds the constant table of tools and answers lookups on it by tool code, menu item or toolbar
 * button. The lookups share one linear search and return a pointer into the table, which stays
 * valid as long as the program runs. ToolBox makes its objects from the same rows and tests their
 * event masks before it delivers anything.
 */
#include "tools/registry.h"

#include "resources/commands.h"
#include "tools/beziertool.h"
#include "tools/circletool.h"
#include "tools/floodfilltool.h"
#include "tools/freehandtool.h"
#include "tools/linetool.h"
#include "tools/pastetool.h"
#include "tools/rectangletool.h"
#include "tools/regiontool.h"
#include "tools/texttool.h"
#include "tools/triangletool.h"

namespace vendrel {

namespace {

// Takes in the press of button 1 even for tools that do nothing with it: route() then reports the
// event as handed over, and the base class's empty press() runs.
constexpr unsigned kMouse =
    eventBit(MOUSE_MOVE) | eventBit(MOUSE_B1DOWN) | eventBit(MOUSE_B1UP) | eventBit(MOUSE_B2DOWN);

template <class T>
std::unique_ptr<Tool> make() {
    return std::make_unique<T>();
}
// For classes that serve two rows, the flag picks the variant: LineTool with false is the single
// line and with true the polyline, CircleTool with false the circle and with true the ellipse.
template <class T, bool Flag>
std::unique_ptr<Tool> make() {
    return std::make_unique<T>(Flag);
}

const ToolRow kTools[] = {
    {TOOL_FREEHAND, IDM_FREEHAND, 401, eventBit(MOUSE_B1DOWN) | eventBit(MOUSE_MOVE) | eventBit(MOUSE_B1UP),
     "Freehand drawing", "Freehand drawing", make<FreehandTool>},
    {TOOL_LINE, IDM_LINE, 403, kMouse, "Straight line", "Straight line", make<LineTool, false>},
    {TOOL_POLYLINE, IDM_POLYLINE, 404, kMouse, "Polyline (multiple lines)", "Polyline (multiple lines)", make<LineTool, true>},
    {TOOL_BEZIER, IDM_BEZIER, 409, kMouse, "Bezier splines", "Bezier splines", make<BezierTool>},
    {TOOL_TRIANGLE, IDM_TRIANGLE, 406, kMouse, "Filled triangle", "Triangle outline", make<TriangleTool>},
    {TOOL_RECTANGLE, IDM_RECTANGLE, 405, kMouse, "Filled rectangle", "Rectangle outline", make<RectangleTool>},
    {TOOL_CIRCLE, IDM_CIRCLE, 407, kMouse, "Filled circle", "Circle outline", make<CircleTool, false>},
    {TOOL_ELLIPSE, IDM_ELLIPSE, 408, kMouse, "Filled ellipse", "Ellipse outline", make<CircleTool, true>},
    {TOOL_TEXT, IDM_TEXT, 410, eventBit(MOUSE_MOVE) | eventBit(MOUSE_B1UP) | eventBit(MOUSE_B2DOWN),
     "Text rendering", "Text rendering", make<TextTool>},
    {TOOL_FLOODFILL, IDM_FLOODFILL, 402, eventBit(MOUSE_B1UP), "Flood Filling", "Flood Filling", make<FloodFillTool>},
    {TOOL_REGION, 0, 0, kMouse, "", "", make<RegionTool>},
    {TOOL_PASTE, 0, 0, kMouse | eventBit(PASTE_START), "", "", make<PasteTool>},
};

template <class Match>
const ToolRow *find(Match match) {
    for (const ToolRow &row : kTools)
        if (match(row)) return &row;
    return nullptr;
}

}  // namespace

std::span<const ToolRow> toolRegistry() { return kTools; }

const ToolRow *toolRow(int tool) {
    return find([tool](const ToolRow &r) { return r.tool == tool; });
}
// Id 0 is turned away before the search, because the region and paste rows both hold 0 and the
// first of them would match.
const ToolRow *toolOfMenuItem(int id) {
    return id ? find([id](const ToolRow &r) { return r.menuItem == id; }) : nullptr;
}
// As with menu items, 0 stands for no button and must not find a lent tool.
const ToolRow *toolOfButton(int id) {
    return id ? find([id](const ToolRow &r) { return r.button == id; }) : nullptr;
}

// A fill mode other than FILL_FILLED gives the outline text. An unknown tool code gives an empty
// string, not null, so the result can go straight into a QString.
const char *toolStatusText(int tool, int fillMode) {
    const ToolRow *row = toolRow(tool);
    if (!row) return "";
    return fillMode == FILL_FILLED ? row->filledStatus : row->outlineStatus;
}

}  // namespace vendrel
