// menus.h -- the main menu resources: one table of items per menu variant, with their texts.
//
// Menu and dialog texts are UTF-8: some of them are Chinese and have no Shift-JIS form, and
// they go straight to the window's own drawing. A text may hold "&X" (the access letter, shown
// without the "&"; "&&" is a plain "&") and a tab before the key it names ("保存(&S)\tF2").
#pragma once

// Items of a menu resource, in order. A popup opens with MI_POPUP (its text is the popup's
// title) and closes with MI_END; MI_SEPARATOR is a line. Any other id is a command.
enum MenuItemKind { MI_END = -1, MI_POPUP = -2, MI_SEPARATOR = -3 };
struct MenuItemDef {
    int id;
    const char* text;   // UTF-8
};

// The menu resources, chosen once when the window is made.
enum MenuResource {
    MENU_MAIN,          // VELKIN_MAIN (the Chinese menu)
    MENU_VAR1,          // VELKIN_MAIN_VAR1
    MENU_VAR2,          // VELKIN_MAIN_VAR2
    MENU_VAR3,          // VELKIN_MAIN_VAR3
    MENU_NOCONFIG,      // VELKIN_MAIN_NOCONFIG
    MENU_EXTRAMENU,     // VELKIN_MAIN_EXTRAMENU
    MENU_RESOURCE_COUNT
};
// The items of a resource, ending with {MI_END, nullptr} at the outer level.
const MenuItemDef* MenuResourceItems(int resource);
const char* MenuResourceName(int resource);   // "VELKIN_MAIN", ...

// The texts of the debug status bar.
extern const char* const kStatusBarText;
