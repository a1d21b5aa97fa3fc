/*
 * Maps a tool and fill mode to a fixed status text; the fill mode matters only for the four closed
 * shapes.
 */
#include "shell/toolstate.h"

namespace vendrel {

const char *toolStatusText(int tool, int fillMode) {
    // Any value other than FILL_FILLED reads as an outline.
    const bool filled = fillMode == FILL_FILLED;
    switch (tool) {
    case TOOL_FREEHAND: return "Freehand drawing";
    case TOOL_LINE: return "Straight line";
    case TOOL_POLYLINE: return "Polyline (multiple lines)";
    case TOOL_BEZIER: return "Bezier splines";
    case TOOL_TRIANGLE: return filled ? "Filled triangle" : "Triangle outline";
    case TOOL_RECTANGLE: return filled ? "Filled rectangle" : "Rectangle outline";
    case TOOL_CIRCLE: return filled ? "Filled circle" : "Circle outline";
    case TOOL_ELLIPSE: return filled ? "Filled ellipse" : "Ellipse outline";
    case TOOL_TEXT: return "Text rendering";
    case TOOL_FLOODFILL: return "Flood Filling";
    // An empty string, not null, so callers can convert the result without a check.
    default: return "";
    }
}

}  // namespace vendrel
