// The menu bar, the picture windows' context menu and the accelerator table.
#include "resources/menus.h"

#include "resources/commands.h"

#include <Qt>

namespace vendrel {

namespace {

constexpr MenuItemDef kSep{0, nullptr, MF_SEPARATOR};
constexpr MenuItemDef kEnd{0, nullptr, MF_END};
constexpr MenuItemDef kToolItems{0, nullptr, MF_TOOL_ITEMS};
constexpr MenuItemDef kEffectItems{0, nullptr, MF_EFFECT_ITEMS};

const MenuItemDef kMainMenu[] = {
    {IDM_FILE, "~File", MF_SUBMENU},
        {IDM_NEW, "~New...\tCtrl+N", 0},
        {IDM_OPEN, "~Open...", 0},
        {IDM_SAVE, "~Save", MF_DISABLED},
        {IDM_SAVEAS, "Save ~As...\tCtrl+Shift+S", MF_DISABLED},
        {IDM_EXPORT_FRAMES, "~Export Frames...", MF_DISABLED},
        {IDM_EXPORT_SHEET, "Export Sprite S~heet...", MF_DISABLED},
        kSep,
        {IDM_CLOSE, "~Close\tCtrl+W", MF_DISABLED},
        {IDM_CLOSEALL, "C~lose All", MF_DISABLED},
        kSep,
        {IDM_DELETE, "~Delete...", 0},
        kSep,
        {SC_CLOSE, "E~xit\tCtrl+Q, F3", 0},
        {IDM_RECENT_SEPARATOR, nullptr, MF_SEPARATOR | MF_HIDDEN},
        {IDM_RECENT_FIRST, "~1", MF_HIDDEN},
        {IDM_RECENT_FIRST + 1, "~2", MF_HIDDEN},
        {IDM_RECENT_FIRST + 2, "~3", MF_HIDDEN},
        {IDM_RECENT_FIRST + 3, "~4", MF_HIDDEN},
        {IDM_RECENT_LAST, "~5", MF_HIDDEN},
    kEnd,
    {IDM_EDIT, "~Edit", MF_SUBMENU | MF_DISABLED},
        {IDM_UNDO, "~Undo\tCtrl+Z", MF_DISABLED},
        {IDM_REDO, "~Redo\tCtrl+Y", MF_DISABLED},
        kSep,
        {IDM_CLEAR, "Clea~r\tCtrl+Delete", 0},
        kSep,
        {IDM_CUT, "Cu~t\tShift+Delete", 0},
        {IDM_COPY, "~Copy\tCtrl+Insert", 0},
        {IDM_PASTE, "~Paste\tShift+Insert", 0},
        kSep,
        {IDM_ENTIRE, "~Entire", MF_CHECKED | MF_NODISMISS},
        {IDM_REGION, "Re~gion", MF_NODISMISS | MF_CHECKABLE},
    kEnd,
    {IDM_VIEW, "~View", MF_SUBMENU | MF_DISABLED},
        {IDM_ZOOM_IN, "Zoom ~In\tCtrl++", 0},
        {IDM_ZOOM_OUT, "Zoom ~Out\tCtrl+-", 0},
        {IDM_ZOOM_ACTUAL, "~Actual Size\tCtrl+0", 0},
        kSep,
        {IDM_ONION_SKIN, "O~nion Skin\tCtrl+K", MF_CHECKABLE},
        kEnd,
    {IDM_TOOLS, "~Tools", MF_SUBMENU | MF_DISABLED},
        kToolItems,
        kSep,
        {IDM_FILLED, "~Filled", MF_CHECKED},
        {IDM_OUTLINE, "~Outline", MF_CHECKABLE},
    kEnd,
    {IDM_ATTRIBUTES, "Att~ributes", MF_SUBMENU | MF_DISABLED},
        {IDM_FONT, "Current Font...", 0},
        {IDM_LINE_WIDTH, "Line Width", MF_SUBMENU},
            {IDM_WIDTH_NORMAL, "Normal", MF_CHECKED},
            {IDM_WIDTH_DOUBLE, "Double", MF_CHECKABLE},
            {IDM_WIDTH_TRIPLE, "Triple", MF_CHECKABLE},
        kEnd,
        {IDM_LINE_TYPE, "Line Type", MF_SUBMENU},
            {IDM_TYPE_SOLID, "Solid", MF_CHECKED},
            {IDM_TYPE_DOT, "Dot", MF_CHECKABLE},
            {IDM_TYPE_DASHDOT, "Dash Dot", MF_CHECKABLE},
            {IDM_TYPE_SHORTDASH, "Short Dash", MF_CHECKABLE},
            {IDM_TYPE_LONGDASH, "Long Dash", MF_CHECKABLE},
        kEnd,
    kEnd,
    {IDM_EFFECTS, "Effect~s", MF_SUBMENU | MF_DISABLED},
        kEffectItems,
    kEnd,
    {IDM_ANIMATION, "~Animation", MF_SUBMENU | MF_DISABLED},
        {IDM_FRAMES, "~Frames", MF_SUBMENU},
            {IDM_FRAME_ADD, "~Add\tCtrl+A", 0},
            {IDM_FRAME_INSERT, "~Insert\tCtrl+I", 0},
            {IDM_FRAME_DELETE, "~Delete\tCtrl+D", 0},
            {IDM_FRAME_COPY, "~Copy\tCtrl+C", 0},
            kSep,
            {IDM_FRAME_PREV, "~Previous\tCtrl+Left", 0},
            {IDM_FRAME_NEXT, "~Next\tCtrl+Right", 0},
            {IDM_FRAME_GOTO, "~Go To...\tCtrl+G", 0},
            kSep,
            {IDM_FRAME_PROPERTIES, "P~roperties...", 0},
        kEnd,
        {IDM_CONTROL, "~Control", MF_SUBMENU},
            {IDM_PLAY_ONCE, "Play ~Once\tCtrl+O", 0},
            {IDM_PLAY_LOOP, "Play ~Loop\tCtrl+L", 0},
            {IDM_PLAY_BOUNCE, "Play ~Bounce\tCtrl+B", 0},
            {IDM_STOP, "~Stop\tCtrl+S", 0},
        kEnd,
        kSep,
        {IDM_CONTROL_PANEL, "Control ~Panel\tCtrl+P", MF_DISABLED},
    kEnd,
    {IDM_COLOURS, "~Colours", MF_SUBMENU},
        {IDM_EDIT_PALETTE, "~Edit Palette...", 0},
    kEnd,
    {IDM_OPTIONS, "~Options", MF_SUBMENU},
        {IDM_SETTINGS, "Se~ttings...", 0},
        kSep,
        {IDM_HIDE_TOOLBAR, "Hide Tool~bar", 0},
        {IDM_HIDE_COLOURS, "Hide ~Colours", 0},
        {IDM_HIDE_STATUS, "Hide ~Status", MF_DISABLED},
    kEnd,
    {IDM_WINDOW, "~Window", MF_SUBMENU},
        {IDM_CASCADE, "~Cascade", 0},
        {IDM_TILE, "~Tile", 0},
        kSep,
        // IDM_WINDOW_PICTURE.. follow here, one for each open picture.
    kEnd,
    {IDM_HELP, "~Help", MF_SUBMENU},
        {IDM_GENERALHELP, "~General Help", 0},
        kSep,
        {IDM_PRODUCTINFO, "~Product Information", 0},
    kEnd,
};

const MenuItemDef kContextMenu[] = {
    kToolItems,
    kSep,
    {IDM_FILLED, "~Filled", MF_CHECKED},
    {IDM_OUTLINE, "~Outline", 0},
};

const AccelDef kAccelerators[] = {
    {ACC_CTRL, Qt::Key_Plus, IDM_ZOOM_IN},
    {ACC_CTRL, Qt::Key_Equal, IDM_ZOOM_IN},
    {ACC_CTRL, Qt::Key_Minus, IDM_ZOOM_OUT},
    {ACC_CTRL, Qt::Key_0, IDM_ZOOM_ACTUAL},
    {ACC_CTRL, Qt::Key_Z, IDM_UNDO},
    {ACC_CTRL, Qt::Key_Y, IDM_REDO},
    {ACC_CTRL | ACC_SHIFT, Qt::Key_Z, IDM_REDO},
    {ACC_CTRL, Qt::Key_Delete, IDM_CLEAR},
    {ACC_SHIFT, Qt::Key_Delete, IDM_CUT},
    {ACC_CTRL, Qt::Key_Insert, IDM_COPY},
    {ACC_SHIFT, Qt::Key_Insert, IDM_PASTE},
    {ACC_NONE, Qt::Key_F3, IDM_QUIT},
    // The desktop's own keys, where the program's leave room.
    {ACC_CTRL, Qt::Key_N, IDM_NEW},
    {ACC_CTRL, Qt::Key_W, IDM_CLOSE},
    {ACC_CTRL, Qt::Key_Q, IDM_QUIT},
    {ACC_CTRL | ACC_SHIFT, Qt::Key_S, IDM_SAVEAS},
    {ACC_CTRL, Qt::Key_A, IDM_FRAME_ADD},
    {ACC_CTRL, Qt::Key_I, IDM_FRAME_INSERT},
    {ACC_CTRL, Qt::Key_D, IDM_FRAME_DELETE},
    {ACC_CTRL, Qt::Key_C, IDM_FRAME_COPY},
    {ACC_CTRL, Qt::Key_G, IDM_FRAME_GOTO},
    {ACC_CTRL, Qt::Key_K, IDM_ONION_SKIN},
    {ACC_CTRL, Qt::Key_O, IDM_PLAY_ONCE},
    {ACC_CTRL, Qt::Key_L, IDM_PLAY_LOOP},
    {ACC_CTRL, Qt::Key_B, IDM_PLAY_BOUNCE},
    {ACC_CTRL, Qt::Key_S, IDM_STOP},
    {ACC_CTRL, Qt::Key_Left, IDM_FRAME_PREV},
    {ACC_CTRL, Qt::Key_Right, IDM_FRAME_NEXT},
};

}  // namespace

std::span<const MenuItemDef> mainMenu() { return kMainMenu; }

std::span<const MenuItemDef> contextMenu() { return kContextMenu; }
std::span<const AccelDef> accelerators() { return kAccelerators; }

}  // namespace vendrel
