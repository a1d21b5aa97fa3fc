// The menus as the windows build them: the menu tables of the resources with
// the tools' and the effects' items made from their rows.
#pragma once

#include "effects/effect_rows.h"
#include "resources/menus.h"
#include "tools/registry.h"

#include <span>
#include <vector>

namespace vendrel {

// The menu bar: the Tools menu holds an item for each tool row with a command
// (the tool a program starts with checked), the Effects menu one for each
// effect row.
std::vector<MenuItemDef> mainMenuItems(std::span<const ToolRow> tools, std::span<const effects::EffectRow> effects);
// The picture windows' context menu: the same tool items.
std::vector<MenuItemDef> contextMenuItems(std::span<const ToolRow> tools);

}  // namespace vendrel
