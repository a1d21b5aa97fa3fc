/*
 * Copies a menu table into the list the windows build from, putting the tool or effect items in
 * the place of each placeholder entry, so that the table's order stays the menu's order.
 */
#include "shell/menuitems.h"

namespace vendrel {

namespace {

void addToolItems(std::vector<MenuItemDef> &items, std::span<const ToolRow> tools) {
    // The tool a fresh ToolState holds starts checked; the others get MF_CHECKABLE, so they can
    // take a mark later. Rows without a command or a text give no item.
    const int startingTool = ToolState{}.currentTool;
    for (const ToolRow &row : tools)
        if (row.command && row.menuText)
            items.push_back({row.command, row.menuText, row.tool == startingTool ? unsigned(MF_CHECKED) : unsigned(MF_CHECKABLE)});
}

std::vector<MenuItemDef> expand(std::span<const MenuItemDef> table, std::span<const ToolRow> tools,
                                std::span<const effects::EffectRow> effects) {
    std::vector<MenuItemDef> items;
    for (const MenuItemDef &def : table) {
        if (def.flags & MF_TOOL_ITEMS) {
            addToolItems(items, tools);
        } else if (def.flags & MF_EFFECT_ITEMS) {
            for (const effects::EffectRow &row : effects) items.push_back({row.command, row.menuText, 0});
        } else {
            items.push_back(def);
        }
    }
    return items;
}

}  // namespace

std::vector<MenuItemDef> mainMenuItems(std::span<const ToolRow> tools, std::span<const effects::EffectRow> effects) {
    return expand(mainMenu(), tools, effects);
}

std::vector<MenuItemDef> contextMenuItems(std::span<const ToolRow> tools) { return expand(contextMenu(), tools, {}); }

}  // namespace vendrel
