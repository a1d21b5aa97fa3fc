// Command identifiers of the menu bar, the accelerators and the context menu,
// and the tool, fill and selection codes they set.
#pragma once

#include "platform/line_type.h"

namespace vendrel {

enum Command : int {
    IDM_FILE = 101, IDM_NEW = 102, IDM_QUIT = 103, IDM_EDIT = 104, IDM_CUT = 105,
    IDM_COPY = 106, IDM_PASTE = 107, IDM_TOOLS = 108, IDM_FREEHAND = 109,
    IDM_LINE = 110, IDM_ENTIRE = 111, IDM_CIRCLE = 112, IDM_RECTANGLE = 113,
    IDM_ELLIPSE = 114, IDM_CLOSE = 115, IDM_REGION = 116, IDM_DELETE = 117,
    IDM_SAVEAS = 118, IDM_SAVE = 119, IDM_OPEN = 120, IDM_CLEAR = 121,
    IDM_HELP = 122, IDM_GENERALHELP = 123, IDM_PRODUCTINFO = 124, IDM_TEXT = 125,
    IDM_ANIMATION = 126, IDM_FRAMES = 127, IDM_FRAME_ADD = 128,
    IDM_FRAME_DELETE = 129, IDM_FRAME_COPY = 130, IDM_FRAME_PREV = 131,
    IDM_FRAME_NEXT = 132, IDM_FRAME_GOTO = 133, IDM_PLAY_ONCE = 134,
    IDM_PLAY_LOOP = 135, IDM_PLAY_BOUNCE = 136, IDM_FRAME_INSERT = 137,
    IDM_CONTROL_PANEL = 138, IDM_STOP = 139, IDM_OPTIONS = 140,
    IDM_SETTINGS = 141, IDM_HIDE_COLOURS = 142, IDM_HIDE_STATUS = 143,
    IDM_FILLED = 144, IDM_OUTLINE = 145, IDM_ATTRIBUTES = 146,
    IDM_LINE_WIDTH = 147, IDM_WIDTH_NORMAL = 148, IDM_WIDTH_DOUBLE = 149,
    IDM_WIDTH_TRIPLE = 150, IDM_FONT = 151, IDM_LINE_TYPE = 152,
    IDM_TYPE_SOLID = 153, IDM_TYPE_DOT = 154, IDM_TYPE_DASHDOT = 155,
    IDM_TYPE_SHORTDASH = 156, IDM_TYPE_LONGDASH = 157, IDM_POLYLINE = 158,
    IDM_TRIANGLE = 159, IDM_CONTROL = 160, IDM_BEZIER = 161,
    IDM_HIDE_TOOLBAR = 162, IDM_FLOODFILL = 163, IDM_CLOSEALL = 164,
    IDM_COLOURS = 165, IDM_EDIT_PALETTE = 166, IDM_EFFECTS = 167,
    IDM_SINEWAVE = 168, IDM_SMOOTH = 169,
    IDM_UNDO = 170, IDM_REDO = 171, IDM_VIEW = 172, IDM_ZOOM_IN = 173,
    IDM_ZOOM_OUT = 174, IDM_ZOOM_ACTUAL = 175, IDM_FRAME_PROPERTIES = 176,
    IDM_ONION_SKIN = 177, IDM_EXPORT_FRAMES = 178, IDM_EXPORT_SHEET = 179,
    // The Window menu: Cascade, Tile and one item for each open picture
    // (the first kWindowMenuPictures of them).
    IDM_WINDOW = 180, IDM_CASCADE = 181, IDM_TILE = 182, IDM_WINDOW_PICTURE = 183,
    // The recent files at the end of the File menu: items 1 to 5 and the
    // separator before them.
    IDM_RECENT_FIRST = 200, IDM_RECENT_LAST = 204, IDM_RECENT_SEPARATOR = 205,
    SC_CLOSE = 32772,  // Exit: the frame's close command
};

constexpr int kWindowMenuPictures = 9;

enum ToolCode : int {
    TOOL_FREEHAND = 500, TOOL_LINE = 501, TOOL_RECTANGLE = 502, TOOL_CIRCLE = 503,
    TOOL_REGION = 504, TOOL_PASTE = 505, TOOL_ELLIPSE = 506, TOOL_TRIANGLE = 507,
    TOOL_POLYLINE = 508, TOOL_BEZIER = 509, TOOL_TEXT = 510, TOOL_FLOODFILL = 511,
};

enum ToolEvent : int {
    MOUSE_MOVE = 600, MOUSE_B1DOWN = 601, MOUSE_B1UP = 602, PASTE_START = 603,
    MOUSE_B2DOWN = 604,
};

enum FillCode : int {
    FILL_FILLED = 550, FILL_OUTLINE = 551, SEL_ENTIRE = 552, SEL_REGION = 553,
    REGION_CLEAR = 554, REGION_CUT = 555, REGION_COPY = 556,
};

// The line types under the names the commands and the tool state use: the
// drawing contexts' own numbers.
inline constexpr int LINETYPE_DOT = int(platform::LineType::Dot);
inline constexpr int LINETYPE_SHORTDASH = int(platform::LineType::ShortDash);
inline constexpr int LINETYPE_DASHDOT = int(platform::LineType::DashDot);
inline constexpr int LINETYPE_LONGDASH = int(platform::LineType::LongDash);
inline constexpr int LINETYPE_SOLID = int(platform::LineType::Solid);

// The paste and animation bits of settingsFlags (the Settings dialog).
enum SettingsFlag : unsigned {
    SET_PASTE_CONTINUOUS = 0x01, SET_FRAME_ONLY = 0x02, SET_FRAME_AND_BITMAP = 0x04,
    SET_COPY_OVER = 0x08, SET_LOGICAL_OR = 0x10, SET_COPY_LAST_FRAME = 0x20,
};

}  // namespace vendrel
