// menu.h -- the main menu and its commands: the menu variant chosen by the settings, the items
// the settings remove or gray at start-up, the state rules, the command table, the function
// keys (with the remapping of menu variant 2) and the system requests they store for the scripts.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// One item of the main menu as the window shows it (the resource flattened in order).
struct MenuItem {
    int id;              // command id, or MI_POPUP / MI_END / MI_SEPARATOR (resources/menus.h)
    std::string label;   // UTF-8, without the access-letter '&'
    std::string key;     // the key named after the tab, UTF-8 ("F2"), or empty
    bool deleted = false;
    bool grayed = false; // by the state rules
    bool grayedForGood = false;   // by the settings at start-up
    bool checked = false;
};

struct MenuModel {
    int resource = 0;    // MenuResource
    std::vector<MenuItem> items;
    bool wideMode = false;
};
extern MenuModel g_menu;

// The menu resource the settings choose: the first set key of menu variant 1, 2, 3,
// NOCONFIG, USEEXTRASETUP; else the main menu.
int ChooseMenuResource();
// Makes the menu (start-up step 12): the resource, then the start-up adjustments.
void MenuCreate();
// The state rules (when the menu opens, and after loads and saves).
void MenuRefresh();
// The command's item, or null when the menu has none (deleted or never there).
const MenuItem* MenuFind(int id);
bool MenuHas(int id);
bool MenuEnabled(int id);    // present and not grayed
bool MenuChecked(int id);
// The label of a resource text: "&X" shows as X ("&&" as "&"), the part after a tab is the key.
void SplitMenuText(const char* text, std::string& label, std::string& key);

// Runs a command as the menu does (a grayed or missing item does nothing). Returns false
// when the id names no command.
bool MenuCommand(int id);
// Runs a command whatever the menu shows (the keys and the scripts).
bool RunCommand(int id);

// The function keys (WM_KEYDOWN / WM_SYSKEYDOWN to the main window), in the handler chain.
int MenuKeyHandler(void* window, uint32_t msg, uintptr_t wParam, intptr_t lParam);
// Menu variant 2 moves the function keys before the table applies (F9 is handled apart).
int RemapVariant2Key(int vk);

// Stores a system request for the scripts: dropped while the scripts block the system
// commands (except 92-95); a request already pending is not stored again.
void MenuSystemRequest(int code);
// Debug mode: the window title shows the running script's object and line as "%s(%d)" (the
// about command, and the console at a page end or a full page). Product mode: nothing.
void ShowScriptPosition();

// What the commands need of the subsystems above the menus' reach. Every hook may be null.
struct MenuParts {
    void (*capture)();                       // the screen-capture command
    void (*closeMovie)();                    // closes any movie window
    void (*applySound)();                    // the volumes and switches as the registry holds them
    void (*musicVolumeNow)(int volume);      // the music slider moved (0-1000)
    const char* (*voiceName)(int index);     // the character names the scripts registered (0-29), Shift-JIS
    const char* (*voiceLabel)(int index);    // further captions of the per-voice dialog (0-14), Shift-JIS
    void (*applyFont)(const char* face);     // the message font (Shift-JIS face name); null: the console's face
    void (*applyTextOptions)();              // FontAnti, FontShadow, Fuchidori, FontBold changed
    bool (*nextChoice)();                    // a next choice exists (default: yes)
    bool (*previousChoice)();                // a previous choice exists (default: yes)
    // The debug about box's counts.
    void (*debugCounts)(int* sprites, int* pages, int* extraPages, int* cacheMegabytes, int* cachePercent);
};
extern MenuParts g_menuParts;

// Tests: the menu and its parts back to their first state.
void MenuResetForTests();
