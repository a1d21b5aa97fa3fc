// The menu bar, the picture windows' context menu and the accelerator table.
#include "resources/menus.h"

#include "resources/commands.h"

#include <Qt>

namespace vendrel {

namespace {

// For separators that stay as they are; one that must be found later needs an id of its own, as
// cmd::RecentSeparator has.
constexpr MenuItemDef kSep{0, nullptr, MF_SEPARATOR};
// Each MF_SUBMENU row needs one of these. Without it the next menu of the bar would land inside
// the one before it.
constexpr MenuItemDef kEnd{0, nullptr, MF_END};
// Stands for the whole run of tool items in both tables below, so a new tool needs no row here.
constexpr MenuItemDef kToolItems{0, nullptr, MF_TOOL_ITEMS};
// Used once, as the only content of the Effects menu, which has no other rows of its own.
constexpr MenuItemDef kEffectItems{0, nullptr, MF_EFFECT_ITEMS};

// A flat list whose nesting comes from MF_SUBMENU and kEnd alone; the indentation is for the
// reader. In Attributes, for example, Line Width opens a second level, its kEnd returns to the
// first, Line Type does the same, and the next kEnd closes Attributes. The text after "\t" is only
// shown: the key itself works through kAccelerators, so a changed shortcut needs both tables, and
// for Undo and Redo also the texts in updateUndoItems. The width and line type rows with
// MF_CHECKED must match the tool state at the start, since the check mark is later taken from the
// item that state names.
const MenuItemDef kMainMenu[] = {
    {cmd::FileMenu, "~File", MF_SUBMENU},
        {cmd::New, "~New...\tCtrl+N", 0},
        {cmd::Open, "~Open...\tCtrl+O", 0},
        {cmd::Save, "~Save\tCtrl+S", MF_DISABLED},
        {cmd::SaveAs, "Save ~As...\tCtrl+Shift+S", MF_DISABLED},
        {cmd::ExportFrames, "~Export Frames...", MF_DISABLED},
        {cmd::ExportSheet, "Export Sprite S~heet...", MF_DISABLED},
        kSep,
        {cmd::Close, "~Close\tCtrl+W", MF_DISABLED},
        {cmd::CloseAll, "C~lose All", MF_DISABLED},
        kSep,
        {cmd::Delete, "~Delete...", 0},
        kSep,
        {cmd::Exit, "E~xit\tCtrl+Q, F3", 0},
        {cmd::RecentSeparator, nullptr, MF_SEPARATOR | MF_HIDDEN},
        {cmd::RecentFirst, "~1", MF_HIDDEN},
        {cmd::RecentFirst + 1, "~2", MF_HIDDEN},
        {cmd::RecentFirst + 2, "~3", MF_HIDDEN},
        {cmd::RecentFirst + 3, "~4", MF_HIDDEN},
        {cmd::RecentLast, "~5", MF_HIDDEN},
    kEnd,
    {cmd::EditMenu, "~Edit", MF_SUBMENU | MF_DISABLED},
        {cmd::Undo, "~Undo\tCtrl+Z", MF_DISABLED},
        {cmd::Redo, "~Redo\tCtrl+Y, Ctrl+Shift+Z", MF_DISABLED},
        kSep,
        {cmd::Clear, "C~lear\tCtrl+Delete", 0},
        kSep,
        {cmd::Cut, "Cu~t\tCtrl+X, Shift+Delete", 0},
        {cmd::Copy, "~Copy\tCtrl+C, Ctrl+Insert", 0},
        {cmd::Paste, "~Paste\tCtrl+V, Shift+Insert", 0},
        kSep,
        {cmd::Entire, "~Entire", MF_CHECKED | MF_NODISMISS},
        {cmd::Region, "Re~gion", MF_NODISMISS | MF_CHECKABLE},
    kEnd,
    {cmd::ViewMenu, "~View", MF_SUBMENU | MF_DISABLED},
        {cmd::ZoomIn, "Zoom ~In\tCtrl++", 0},
        {cmd::ZoomOut, "Zoom ~Out\tCtrl+-", 0},
        {cmd::ActualSize, "~Actual Size\tCtrl+0", 0},
        kSep,
        {cmd::OnionSkin, "O~nion Skin\tCtrl+K", MF_CHECKABLE},
        kEnd,
    {cmd::ToolsMenu, "~Tools", MF_SUBMENU | MF_DISABLED},
        kToolItems,
        kSep,
        {cmd::Filled, "~Filled", MF_CHECKED},
        {cmd::Outline, "~Outline", MF_CHECKABLE},
    kEnd,
    {cmd::AttributesMenu, "Att~ributes", MF_SUBMENU | MF_DISABLED},
        {cmd::Font, "Current ~Font...", 0},
        {cmd::LineWidthMenu, "Line ~Width", MF_SUBMENU},
            {cmd::NormalWidth, "~Normal", MF_CHECKED},
            {cmd::DoubleWidth, "~Double", MF_CHECKABLE},
            {cmd::TripleWidth, "~Triple", MF_CHECKABLE},
        kEnd,
        {cmd::LineTypeMenu, "Line ~Type", MF_SUBMENU},
            {cmd::SolidLine, "~Solid", MF_CHECKED},
            {cmd::DotLine, "~Dot", MF_CHECKABLE},
            {cmd::DashDotLine, "D~ash Dot", MF_CHECKABLE},
            {cmd::ShortDashLine, "S~hort Dash", MF_CHECKABLE},
            {cmd::LongDashLine, "~Long Dash", MF_CHECKABLE},
        kEnd,
    kEnd,
    {cmd::EffectsMenu, "Effect~s", MF_SUBMENU | MF_DISABLED},
        kEffectItems,
    kEnd,
    {cmd::AnimationMenu, "~Animation", MF_SUBMENU | MF_DISABLED},
        {cmd::FramesMenu, "~Frames", MF_SUBMENU},
            {cmd::AddFrame, "~Add\tCtrl+Shift+A", 0},
            {cmd::InsertFrame, "~Insert\tCtrl+I", 0},
            {cmd::DeleteFrame, "~Delete\tCtrl+D", 0},
            {cmd::CopyFrames, "~Copy\tCtrl+Shift+C", 0},
            kSep,
            {cmd::PreviousFrame, "~Previous\tCtrl+Left", 0},
            {cmd::NextFrame, "~Next\tCtrl+Right", 0},
            {cmd::GoToFrame, "~Go To...\tCtrl+G", 0},
            kSep,
            {cmd::FrameProperties, "P~roperties...", 0},
        kEnd,
        {cmd::ControlMenu, "~Control", MF_SUBMENU},
            {cmd::PlayOnce, "Play ~Once\tEnter", 0},
            {cmd::PlayLoop, "Play ~Loop\tCtrl+L, Space", 0},
            {cmd::PlayBounce, "Play ~Bounce\tCtrl+B", 0},
            {cmd::Stop, "~Stop\tSpace", 0},
        kEnd,
        kSep,
        {cmd::ControlPanel, "Control ~Panel\tCtrl+P", MF_DISABLED},
    kEnd,
    {cmd::ColoursMenu, "~Colours", MF_SUBMENU},
        {cmd::EditPalette, "~Edit Palette...", MF_DISABLED},  // nothing to offer yet
    kEnd,
    {cmd::OptionsMenu, "~Options", MF_SUBMENU},
        {cmd::Settings, "Se~ttings...", 0},
        kSep,
        {cmd::HideToolbar, "Hide Tool~bar", 0},
        {cmd::HideColours, "Hide ~Colours", 0},
        {cmd::HideStatus, "Hide ~Status", MF_DISABLED},
    kEnd,
    {cmd::WindowMenu, "~Window", MF_SUBMENU},
        {cmd::Cascade, "~Cascade", 0},
        {cmd::Tile, "~Tile", 0},
        kSep,
        // cmd::WindowPicture.. follow here, one for each open picture.
    kEnd,
    {cmd::HelpMenu, "~Help", MF_SUBMENU},
        {cmd::GeneralHelp, "~General Help", 0},
        kSep,
        {cmd::ProductInfo, "~Product Information", 0},
    kEnd,
};

// The top level is not a submenu, so no kEnd closes it. Filled and Outline carry the same
// identifiers as in the Tools menu and so reach the same command rows.
const MenuItemDef kContextMenu[] = {
    kToolItems,
    kSep,
    {cmd::Filled, "~Filled", MF_CHECKED},
    {cmd::Outline, "~Outline", 0},
};

// One row for each key combination, and no combination stands twice. Several rows may name one
// command: Ctrl with Plus and with Equal both zoom in, since on many keyboards the plus sign is
// Shift on the equals key. Modifiers are combined as bits, so Ctrl+Shift is 1 | 2 = 3, and Ctrl+Z
// (Undo) stays apart from Ctrl+Shift+Z (Redo). A command here need not be a menu item: Space sends
// cmd::PlayOrStop, which lets one key serve both Play Loop and Stop, and Escape sends
// cmd::CancelShape, which neither menu offers.
const AccelDef kAccelerators[] = {
    {ACC_CTRL, Qt::Key_Plus, cmd::ZoomIn},
    {ACC_CTRL, Qt::Key_Equal, cmd::ZoomIn},
    {ACC_CTRL, Qt::Key_Minus, cmd::ZoomOut},
    {ACC_CTRL, Qt::Key_0, cmd::ActualSize},
    {ACC_CTRL, Qt::Key_Z, cmd::Undo},
    {ACC_CTRL, Qt::Key_Y, cmd::Redo},
    {ACC_CTRL | ACC_SHIFT, Qt::Key_Z, cmd::Redo},
    {ACC_CTRL, Qt::Key_Delete, cmd::Clear},
    {ACC_SHIFT, Qt::Key_Delete, cmd::Cut},
    {ACC_CTRL, Qt::Key_Insert, cmd::Copy},
    {ACC_SHIFT, Qt::Key_Insert, cmd::Paste},
    {ACC_NONE, Qt::Key_F3, cmd::Quit},
    // The desktop's own keys.
    {ACC_CTRL, Qt::Key_N, cmd::New},
    {ACC_CTRL, Qt::Key_O, cmd::Open},
    {ACC_CTRL, Qt::Key_S, cmd::Save},
    {ACC_CTRL | ACC_SHIFT, Qt::Key_S, cmd::SaveAs},
    {ACC_CTRL, Qt::Key_W, cmd::Close},
    {ACC_CTRL, Qt::Key_Q, cmd::Quit},
    {ACC_CTRL, Qt::Key_X, cmd::Cut},
    {ACC_CTRL, Qt::Key_C, cmd::Copy},
    {ACC_CTRL, Qt::Key_V, cmd::Paste},
    {ACC_NONE, Qt::Key_Escape, cmd::CancelShape},
    // Frames and playback, on keys the desktop's leave free; none does
    // what cannot be undone.
    {ACC_CTRL | ACC_SHIFT, Qt::Key_A, cmd::AddFrame},
    {ACC_CTRL, Qt::Key_I, cmd::InsertFrame},
    {ACC_CTRL, Qt::Key_D, cmd::DeleteFrame},
    {ACC_CTRL | ACC_SHIFT, Qt::Key_C, cmd::CopyFrames},
    {ACC_CTRL, Qt::Key_G, cmd::GoToFrame},
    {ACC_CTRL, Qt::Key_K, cmd::OnionSkin},
    {ACC_NONE, Qt::Key_Return, cmd::PlayOnce},
    {ACC_CTRL, Qt::Key_L, cmd::PlayLoop},
    {ACC_CTRL, Qt::Key_B, cmd::PlayBounce},
    {ACC_NONE, Qt::Key_Space, cmd::PlayOrStop},
    {ACC_CTRL, Qt::Key_Left, cmd::PreviousFrame},
    {ACC_CTRL, Qt::Key_Right, cmd::NextFrame},
};

}  // namespace

// The span points into a constant table that lives as long as the program, so callers may keep it.
// Check marks, greyed items and changed texts belong to the menu built from it; the table keeps
// the starting state.
std::span<const MenuItemDef> mainMenu() { return kMainMenu; }

// The first row is the kToolItems marker, not an item, so whoever builds this menu has to expand
// markers here as well as in the menu bar.
std::span<const MenuItemDef> contextMenu() { return kContextMenu; }
// The length comes from the array itself, so adding a row needs no count changed elsewhere.
std::span<const AccelDef> accelerators() { return kAccelerators; }

}  // namespace vendrel
