// Command identifiers of the menu bar, the accelerators and the context menu,
// and the tool, fill and selection codes they set.
#pragma once

#include "platform/line_type.h"

namespace vendrel {

// The commands, by name: menu items, submenus (named ...Menu), accelerators
// and context-menu items all carry one of these (an int where Qt keeps it).
namespace cmd {
enum Command : int {
    FileMenu = 101, New = 102, Quit = 103, EditMenu = 104, Cut = 105,
    Copy = 106, Paste = 107, ToolsMenu = 108, FreeHand = 109,
    Line = 110, Entire = 111, Circle = 112, Rectangle = 113,
    Ellipse = 114, Close = 115, Region = 116, Delete = 117,
    SaveAs = 118, Save = 119, Open = 120, Clear = 121,
    HelpMenu = 122, GeneralHelp = 123, ProductInfo = 124, Text = 125,
    AnimationMenu = 126, FramesMenu = 127, AddFrame = 128,
    DeleteFrame = 129, CopyFrames = 130, PreviousFrame = 131,
    NextFrame = 132, GoToFrame = 133, PlayOnce = 134,
    PlayLoop = 135, PlayBounce = 136, InsertFrame = 137,
    ControlPanel = 138, Stop = 139, OptionsMenu = 140,
    Settings = 141, HideColours = 142, HideStatus = 143,
    Filled = 144, Outline = 145, AttributesMenu = 146,
    LineWidthMenu = 147, NormalWidth = 148, DoubleWidth = 149,
    TripleWidth = 150, Font = 151, LineTypeMenu = 152,
    SolidLine = 153, DotLine = 154, DashDotLine = 155,
    ShortDashLine = 156, LongDashLine = 157, Polyline = 158,
    Triangle = 159, ControlMenu = 160, Bezier = 161,
    HideToolbar = 162, FloodFill = 163, CloseAll = 164,
    ColoursMenu = 165, EditPalette = 166, EffectsMenu = 167,
    Sinewave = 168, Smooth = 169,
    Undo = 170, Redo = 171, ViewMenu = 172, ZoomIn = 173,
    ZoomOut = 174, ActualSize = 175, FrameProperties = 176,
    OnionSkin = 177, ExportFrames = 178, ExportSheet = 179,
    // The Window menu: Cascade, Tile and one item for each open picture
    // (the first kWindowMenuPictures of them).
    WindowMenu = 180, Cascade = 181, Tile = 182, WindowPicture = 183,
    // The recent files at the end of the File menu: items 1 to 5 and the
    // separator before them.
    Picker = 195,  // after the Window menu's picture items (183 ..)
    RecentFirst = 200, RecentLast = 204, RecentSeparator = 205,
    // Keys without a menu item of their own: Space plays the active
    // picture in a loop or stops it; Escape cancels the shape, region or
    // paste in progress as the right button does.
    PlayOrStop = 210, CancelShape = 211,
    Exit = 250,  // File > Exit: the main window closes, as its close box does
};
}  // namespace cmd

constexpr int kWindowMenuPictures = 9;

enum ToolCode : int {
    TOOL_FREEHAND = 500, TOOL_LINE = 501, TOOL_RECTANGLE = 502, TOOL_CIRCLE = 503,
    TOOL_REGION = 504, TOOL_PASTE = 505, TOOL_ELLIPSE = 506, TOOL_TRIANGLE = 507,
    TOOL_POLYLINE = 508, TOOL_BEZIER = 509, TOOL_TEXT = 510, TOOL_FLOODFILL = 511,
    TOOL_PICKER = 512,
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
