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

std::span<const MenuItemDef> mainMenu();     // menu resource 1
std::span<const MenuItemDef> contextMenu();  // menu resource 3
std::span<const AccelDef> accelerators();    // accelerator table 1

// The text of a menu bar item without its mnemonic and accelerator ("Free
// Hand"); empty if no item has the identifier.
QString menuItemName(int id);

}  // namespace vendrel
