/*
 * Holds the constant table of tools and the look-ups over it. The look-ups search a span of rows
 * from the front, so the first match wins, and the text functions build on toolRow(). A tool that
 * is not found gives nullptr or a fallback text, not an error. Rows hold a pointer to a factory
 * function, so searching the table makes no tool.
 */
#include "tools/registry.h"

#include "resources/commands.h"
#include "resources/icons.h"
#include "tools/beziertool.h"
#include "tools/circletool.h"
#include "tools/floodfilltool.h"
#include "tools/freehandtool.h"
#include "tools/linetool.h"
#include "tools/pastetool.h"
#include "tools/pickertool.h"
#include "tools/rectangletool.h"
#include "tools/regiontool.h"
#include "tools/texttool.h"
#include "tools/triangletool.h"

namespace vendrel {

namespace {

// Button 2 is left out, as FreehandTool has no cancel() of its own; a stroke ends with the release
// of button 1.
constexpr unsigned kStroke = eventBit(MOUSE_B1DOWN) | eventBit(MOUSE_MOVE) | eventBit(MOUSE_B1UP);

// In menu order.
const ToolRow kTools[] = {
    {TOOL_FREEHAND, cmd::FreeHand, "Free ~Hand", "Free Hand", {0, 0}, glyphs::freeHand, kStroke,
     "Freehand drawing", "Freehand drawing", makeTool<FreehandTool>},
    {TOOL_LINE, cmd::Line, "~Line", "Line", {0, 1}, glyphs::line, kMouseEvents,
     "Straight line", "Straight line", makeTool<LineTool, false>},
    {TOOL_POLYLINE, cmd::Polyline, "~Polyline", "Polyline", {1, 1}, glyphs::polyline, kMouseEvents,
     "Polyline (multiple lines)", "Polyline (multiple lines)", makeTool<LineTool, true>},
    {TOOL_BEZIER, cmd::Bezier, "~Bezier", "Bezier", {0, 4}, glyphs::bezier, kMouseEvents,
     "Bezier splines", "Bezier splines", makeTool<BezierTool>},
    {TOOL_TRIANGLE, cmd::Triangle, "~Triangle", "Triangle", {1, 2}, glyphs::triangle, kMouseEvents,
     "Filled triangle", "Triangle outline", makeTool<TriangleTool>},
    {TOOL_RECTANGLE, cmd::Rectangle, "~Rectangle", "Rectangle", {0, 2}, glyphs::rectangle, kMouseEvents,
     "Filled rectangle", "Rectangle outline", makeTool<RectangleTool>},
    {TOOL_CIRCLE, cmd::Circle, "~Circle", "Circle", {0, 3}, glyphs::circle, kMouseEvents,
     "Filled circle", "Circle outline", makeTool<CircleTool, false>},
    {TOOL_ELLIPSE, cmd::Ellipse, "~Ellipse", "Ellipse", {1, 3}, glyphs::ellipse, kMouseEvents,
     "Filled ellipse", "Ellipse outline", makeTool<CircleTool, true>},
    {TOOL_TEXT, cmd::Text, "Te~xt Render", "Text", {1, 4}, glyphs::text,
     eventBit(MOUSE_MOVE) | eventBit(MOUSE_B1UP) | eventBit(MOUSE_B2DOWN),
     "Text rendering", "Text rendering", makeTool<TextTool>},
    {TOOL_FLOODFILL, cmd::FloodFill, "Floo~d Fill", "Flood Fill", {1, 0}, glyphs::floodFill, eventBit(MOUSE_B1UP),
     "Flood Filling", "Flood Filling", makeTool<FloodFillTool>, {18, 20}},
    {TOOL_PICKER, cmd::Picker, "Colour P~icker", "Colour Picker", {1, 5}, glyphs::picker, eventBit(MOUSE_B1UP),
     "Pick a colour from the picture", "Pick a colour from the picture", makeTool<PickerTool>, {4, 20}},
    // Lent by the Edit commands: no menu item, no button, no status text.
    {TOOL_REGION, 0, nullptr, "Clear", {}, nullptr, kMouseEvents, "", "", makeTool<RegionTool>},
    {TOOL_PASTE, 0, nullptr, "Paste", {}, nullptr, kMouseEvents | eventBit(PASTE_START), "", "",
     makeTool<PasteTool>},
};

}  // namespace

// The span refers to static storage, so it and pointers to its rows stay valid while the program
// runs.
std::span<const ToolRow> toolRegistry() { return kTools; }

// The result points into the caller's rows and is valid only as long as they are.
const ToolRow *toolRow(int tool, std::span<const ToolRow> rows) {
    // Taken by reference, so that the address returned is that of the row in the span, not of a
    // local copy.
    for (const ToolRow &row : rows)
        if (row.tool == tool) return &row;
    return nullptr;
}

const ToolRow *toolOfCommand(int command, std::span<const ToolRow> rows) {
    // The lent tools have command 0, so without this test a search for 0 would return the region
    // tool's row.
    if (!command) return nullptr;
    for (const ToolRow &row : rows)
        if (row.command == command) return &row;
    return nullptr;
}

// The lent tools have no menu text and get an empty name. "Floo~d Fill" becomes "Flood Fill".
QString toolName(const ToolRow &row) { return QString::fromUtf8(row.menuText ? row.menuText : "").remove(QLatin1Char('~')); }

const char *toolStatusText(int tool, int fillMode, std::span<const ToolRow> rows) {
    const ToolRow *row = toolRow(tool, rows);
    // An unknown tool gives an empty string, not nullptr, so the result can go straight into a
    // QString, as ShapeTool::end() does.
    if (!row) return "";
    // A mode other than FILL_FILLED counts as outline. Tools that do not depend on the mode, such
    // as the line, carry the same text in both columns.
    return fillMode == FILL_FILLED ? row->filledStatus : row->outlineStatus;
}

// The region tool is handled before the table is searched, because its row holds one fixed name
// while its operation varies.
const char *toolStepName(const ToolState &state, std::span<const ToolRow> rows) {
    // The region tool does what the Edit command that lent it asked for.
    if (state.currentTool == TOOL_REGION) return state.pendingRegionOp == REGION_CUT ? "Cut" : "Clear";
    const ToolRow *row = toolRow(state.currentTool, rows);
    // A tool without a row still gives its change a name.
    return row ? row->stepName : "Drawing";
}

}  // namespace vendrel
