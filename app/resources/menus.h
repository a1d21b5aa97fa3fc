// The menu bar, the accelerator table and the context menu as data: one table
// each, from which the windows build their menus and shortcuts.
#pragma once

#include <QString>

#include <span>

namespace vendrel {

enum MenuFlag : unsigned {
    MF_SUBMENU = 1,     // opens the items that follow, up to its MF_END
    MF_END = 2,         // closes the innermost open submenu (no item)
    MF_SEPARATOR = 4,   // a separator line (no item)
    MF_DISABLED = 8,
    MF_CHECKED = 16,
    MF_NODISMISS = 32,  // the menu stays open when the item is chosen
    MF_CHECKABLE = 64,  // one of a group whose check mark moves: shows its
                        // (empty) check box from the start, like the others
    MF_HIDDEN = 128,    // not shown until the program gives it a text (a
                        // separator with an id can be shown the same way)
    MF_TOOL_ITEMS = 256,    // the place of the tools' items, made from the tool rows (no item)
    MF_EFFECT_ITEMS = 512,  // the place of the effects' items, made from the effect rows (no item)
};

struct MenuItemDef {
    int id;             // command identifier (0 for separators and ends)
    const char *text;   // "~" marks the mnemonic, "\t" the accelerator text
    unsigned flags;
};

enum AccelModifier : unsigned { ACC_NONE = 0, ACC_CTRL = 1, ACC_SHIFT = 2 };

struct AccelDef {
    unsigned modifiers;
    int key;            // a Qt::Key value
    int command;
};

// The menus with the places of the tools' and effects' items, which the
// shell fills from their rows.
std::span<const MenuItemDef> mainMenu();
std::span<const MenuItemDef> contextMenu();
std::span<const AccelDef> accelerators();

}  // namespace vendrel
