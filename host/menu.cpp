// menu.cpp -- the main menu, the command table, the function keys and the system requests.
#include "host/menu.h"
#include "sound/movie.h"
#include "host/dialogs.h"
#include "host/hostmain.h"
#include "host/input.h"
#include "host/window.h"
#include "resources/dialogs.h"
#include "resources/menus.h"
#include "save/save.h"
#include "services/config.h"
#include "storage/diskpath.h"
#include "services/services.h"
#include "platform/platform.h"
#include "vm/frameloop.h"
#include "vm/object.h"
#include "vm/thread.h"
#include <cstdio>
#include <cstring>

// Builds the main menu as a flat list of items, keeps its check marks and gray states current, and
// runs its commands for menu picks, scripts and function keys. MenuCreate fills g_menu from the
// chosen resource, applies the settings and ends with MenuRefresh, which can run again on the same
// items. MenuCommand respects the gray states while RunCommand ignores them, so a command that a
// key reaches directly needs its own checks. Work for the scripts leaves as a numbered request
// through MenuSystemRequest; other commands act directly on the window, preferences, registry or
// g_menuParts hooks.
MenuModel g_menu;
// Each use below tests the hook for null first; a null choice hook leaves its menu item ungrayed.
MenuParts g_menuParts;

#define U8(s) reinterpret_cast<const char*>(u8##s)

// Virtual keys of the function keys.
enum { VK_F1 = 0x70, VK_F2, VK_F3, VK_F4, VK_F5, VK_F6, VK_F7, VK_F8, VK_F9, VK_F10, VK_F11, VK_F12 };

// ---- the menu model ------------------------------------------------------------------------------

int ChooseMenuResource()
{
    // The order settles conflicts: with MENU_VARIANT2 and NOCONFIG both set, the result is
    // MENU_VAR2.
    if (setting_int("MENU_VARIANT1", 0)) return MENU_VAR1;
    if (setting_int("MENU_VARIANT2", 0)) return MENU_VAR2;
    if (setting_int("MENU_VARIANT3", 0)) return MENU_VAR3;
    if (setting_int("NOCONFIG", 0)) return MENU_NOCONFIG;
    if (setting_int("USEEXTRASETUP", 0)) return MENU_EXTRAMENU;
    return MENU_MAIN;
}

// "&Save\tF2" gives the label "Save" and the key "F2". Both outputs are cleared first, so a null
// text leaves them empty. Scanning byte by byte is enough, as '&' and the tab never occur inside a
// multibyte UTF-8 character.
void SplitMenuText(const char* text, std::string& label, std::string& key)
{
    label.clear();
    key.clear();
    if (!text) return;
    const char* tab = std::strchr(text, '\t');
    const char* end = tab ? tab : text + std::strlen(text);
    for (const char* p = text; p < end; ++p) {
        if (*p == '&') {
            // The bound stops the look-ahead at the tab; a lone '&' at the end of the label is
            // simply dropped.
            if (p + 1 < end && p[1] == '&') { label += '&'; ++p; }
            continue;
        }
        label += *p;
    }
    if (tab) key = tab + 1;
}

// Popups, ends and separators share the id field with the commands, so ids of 0 or less are
// refused. The pointer leads into g_menu.items and dies when MenuCreate rebuilds the list.
static MenuItem* Find(int id)
{
    if (id <= 0) return nullptr;
    for (MenuItem& it : g_menu.items)
        if (it.id == id && !it.deleted) return &it;
    return nullptr;
}

const MenuItem* MenuFind(int id) { return Find(id); }
bool MenuHas(int id) { return Find(id) != nullptr; }
bool MenuEnabled(int id)
{
    const MenuItem* it = Find(id);
    return it && !it->grayed && !it->grayedForGood;
}
bool MenuChecked(int id)
{
    const MenuItem* it = Find(id);
    return it && it->checked;
}

// Items are only marked, never erased, so the popup and end markers keep the nesting readable for
// TidyMenu.
static void Delete(int id)
{
    for (MenuItem& it : g_menu.items)
        if (it.id == id) it.deleted = true;
}

// Kept apart from grayed because MenuRefresh rewrites that flag: 40009, for example, may be
// ungrayed there and must still stay off when LOADSAVEDISABLE is 1.
static void GrayForGood(int id)
{
    for (MenuItem& it : g_menu.items)
        if (it.id == id) it.grayedForGood = true;
}

// Popups left without a command and separators left at an edge or doubled are removed too, as
// an empty popup or a stray line would show.
static void TidyMenu()
{
    std::vector<MenuItem>& v = g_menu.items;
    // Passes repeat until one deletes nothing.
    for (bool again = true; again;) {
        again = false;
        // Popups without any live command.
        for (size_t i = 0; i < v.size(); ++i) {
            if (v[i].id != MI_POPUP || v[i].deleted) continue;
            int depth = 0;
            bool live = false;
            size_t j = i + 1;
            for (; j < v.size(); ++j) {
                if (v[j].id == MI_POPUP) { ++depth; continue; }
                // An end met at depth 0 closes the popup at i; deeper ends close nested popups. In
                // POPUP, POPUP, END, END the depth goes 0, 1, 0, and the second END stops the
                // search with j on it.
                if (v[j].id == MI_END) { if (depth-- == 0) break; continue; }
                // Commands inside nested popups count for the outer one too, and a grayed command
                // still keeps its popup.
                if (v[j].id > 0 && !v[j].deleted) live = true;
            }
            if (live) continue;
            // The range takes in the popup's own end marker, so the remaining markers stay
            // balanced.
            for (size_t k = i; k <= j && k < v.size(); ++k) v[k].deleted = true;
            again = true;
        }
    }
    // Separators: none first or last in a popup, none twice in a row.
    for (size_t i = 0; i < v.size(); ++i) {
        // Deletions made earlier in this loop count for later separators. Of two in a row the
        // first goes because of its follower, and the second stays if it now stands between two
        // items.
        if (v[i].id != MI_SEPARATOR || v[i].deleted) continue;
        const MenuItem* before = nullptr;
        for (size_t k = i; k-- > 0;) if (!v[k].deleted) { before = &v[k]; break; }
        const MenuItem* after = nullptr;
        for (size_t k = i + 1; k < v.size(); ++k) if (!v[k].deleted) { after = &v[k]; break; }
        if (!before || before->id == MI_POPUP || before->id == MI_SEPARATOR || !after || after->id == MI_END ||
            after->id == MI_SEPARATOR)
            v[i].deleted = true;
    }
}

// A missing HELP_FILE reads as "none" through the default, so unset and "none" act alike.
static bool HelpFileNone()
{
    char help[260];
    setting_text("HELP_FILE", help, sizeof help, "none");
    return std::strcmp(help, "none") == 0;
}

void MenuCreate()
{
    g_menu = MenuModel{};
    g_menu.resource = ChooseMenuResource();
    for (const MenuItemDef* d = MenuResourceItems(g_menu.resource); ; ++d) {
        MenuItem it;
        it.id = d->id;
        SplitMenuText(d->text, it.label, it.key);
        if (d->id == MI_END) {
            // The outer level ends with an END of its own.
            int depth = 0;
            // The depth is the number of popups still open in the items stored so far. After
            // POPUP, command, END it is back to 0, so the next END closes the whole resource and
            // is not stored.
            for (const MenuItem& m : g_menu.items) depth += m.id == MI_POPUP ? 1 : m.id == MI_END ? -1 : 0;
            if (depth == 0) break;
        }
        g_menu.items.push_back(it);
    }
    // The start-up adjustments.
    if (HelpFileNone()) { Delete(40028); Delete(40042); }
    if (setting_int("LOADSAVEDISABLE", 0) == 1) for (int id = 40009; id <= 40012; ++id) GrayForGood(id);
    if (setting_int("NOSAVEAS", 0) == 1) { Delete(40011); Delete(40012); }
    // Menu variant 3 keeps this item even when RETLASTSEL_ENABLE is 0.
    if (setting_int("RETLASTSEL_ENABLE", 0) == 0 && g_menuVariant != 3) Delete(40047);
    if (setting_int("FONTSEL", 0) == 0) Delete(40035);
    if (setting_int("VOICESEL", 0) == 0) Delete(40038);
    if (setting_int("JOYUSE", 0) == 0) Delete(40039);
    if (setting_int("CAPTUREDISABLE", 0) == 1) GrayForGood(40007);
    if (setting_int("FNDISABLE", 0) == 1) for (int id : {40014, 40013, 40008, 40030}) Delete(id);
    if (setting_int("WIDEMODEMENU", 0) == 0) Delete(40049);
    if (IsProductMode()) Delete(40037);
    // Must follow the last Delete, since only then is it known which popups are empty and which
    // separators are stray.
    TidyMenu();
    // Read before MenuRefresh, which takes the check mark of 40049 from it.
    g_menu.wideMode = reg_read_int("WideMode", 0) != 0;
    MenuRefresh();
}

static void SetState(int id, bool checked, bool grayed)
{
    for (MenuItem& it : g_menu.items) {
        if (it.id != id) continue;
        it.checked = checked;
        it.grayed = grayed;
    }
}
static void Check(int id, bool on) { for (MenuItem& it : g_menu.items) if (it.id == id) it.checked = on; }
static void Gray(int id, bool on) { for (MenuItem& it : g_menu.items) if (it.id == id) it.grayed = on; }

// Needs both the joystick mode and the stored choice, so clearing JoyUse alone turns it off.
static bool JoystickOn() { return JoystickMode() != 0 && reg_read_int("JoyUse", 0) != 0; }
static bool SavingAllowed() { return g_saveFlags.saving && !g_input.blocked; }

void MenuRefresh()
{
    bool full = HostScreenMode() == 1;
    SetState(40002, full, false);
    SetState(40003, !full, false);
    Gray(40007, full);
    // Only the items for saving are grayed here; 40010 and 40012, which send the requests 1 and 2,
    // are left alone.
    for (int id : {40009, 40011, 40045}) Gray(id, !SavingAllowed());
    Check(40029, g_screen.topmost);
    Gray(40048, g_menuParts.nextChoice && !g_menuParts.nextChoice());
    Gray(40047, g_menuParts.previousChoice && !g_menuParts.previousChoice());
    // The three ids are not consecutive, so a table maps the methods 0, 1 and 2 to them; the loops
    // below can add k to a first id.
    static const int movieIds[3] = {40040, 40052, 40053};
    for (int m = 0; m < 3; ++m) Check(movieIds[m], g_prefs.moviePlayMethod == m);
    for (int k = 0; k < 5; ++k) Check(40018 + k, g_prefs.nanido == k);
    for (int k = 0; k < 4; ++k) Check(40023 + k, g_prefs.gameSpeed == k);
    Check(40049, g_menu.wideMode);
    Check(40039, JoystickOn());
}

// ---- system requests ---------------------------------------------------------------------------

void MenuSystemRequest(int code)
{
    // The range 92-95 includes 94, so the wide-mode command, which has already changed the
    // registry by then, still gets its request through.
    if (g_input.blocked && (code < 92 || code > 95)) return;
    if (g_saveFlags.pendingRequest == code) return;
    HostSystemRequest(code);
}

// ---- the commands --------------------------------------------------------------------------------

static void SkipCommand(int mode)
{
    // Imitates a press of the skip key, stamped with the input model's own clock because
    // InputTakeTrigger judges a press by its age.
    g_input.trigger[TR_SKIP] = true;
    g_input.triggerTime[TR_SKIP] = g_inputClock();
    SetSkipMode(mode);
}

// A web address or file for the desktop's opener, as one argument. One that begins with '-'
// would read as an option of the opener: it is given as a path instead.
static void OpenAddress(const std::string& sjis)
{
    if (sjis.empty()) return;
    plat_open_url(sjis[0] == '-' ? ("./" + sjis).c_str() : sjis.c_str());
}

// The help file as the opener finds it: a file of the game written the Windows way
// ("Manual\Index.htm") is given by the path and letter case it has on disk; an address
// ("http://...") or a file not found goes as it stands.
static std::string HelpTarget(const char* help)
{
    std::string h = help;
    // rfind from position 0 can match only at the start, which makes this a prefix test.
    if (h.find("://") != std::string::npos || h.rfind("mailto:", 0) == 0) return h;
    std::string fixed;
    return DiskFixCase(DiskNative(h), fixed) ? DiskToSjis(fixed.c_str()) : h;
}

static void HelpCommand()
{
    HostScreenModeRequest(0);
    char help[260];
    setting_text("HELP_FILE", help, sizeof help, "none");
    if (std::strcmp(help, "none") != 0) OpenAddress(HelpTarget(help));
}

// The main thread's current object and line (debug mode's title and F11).
static bool CurrentScriptLine(const ScriptObject** object, int* line)
{
    // When thread 0 is missing or has no call frame, object and line stay unset; callers may read
    // them only after a true result.
    ScriptThread* t = FindThread(0);
    if (!t || t->depth < 0) return false;
    const CallFrame& f = t->frames[t->depth];
    *object = ObjectOfAddress(f.pc);
    *line = f.line;
    return *object != nullptr;
}

void ShowScriptPosition()
{
    if (!IsDebugMode()) return;
    const ScriptObject* o;
    int line;
    if (CurrentScriptLine(&o, &line)) {
        char title[300];
        std::snprintf(title, sizeof title, "%s(%d)", o->name, line);
        HostSetTitle(title);
    }
}

static void AboutCommand()
{
    if (IsDebugMode()) {
        ShowScriptPosition();
        DialogRun(DLG_ABOUTDIALOG_DEBUG);
    } else {
        DialogRun(DLG_ABOUTDIALOG);
    }
}

static void ScreenCommand()
{
    DialogRun(setting_int("CLIENT_WIDTH", 640) >= 1280 ? DLG_SCREENOPTION_HALFHD : DLG_SCREENOPTION);
    // Applied after the dialog closes, from the screen mode and topmost choice as they stand then.
    plat_window_set_topmost(HostScreenMode() == 1 || g_screen.topmost);
}

static void TitleCommand()
{
    int r = plat_message_box_u8(U8("要返回标题吗？"), SjisToUtf8(HostTitle()).c_str(), PLAT_BOX_YESNO, PLAT_ICON_QUESTION);
    // Any answer but Yes leaves the movie and the running script untouched.
    if (r != PLAT_ID_YES) return;
    if (g_menuParts.closeMovie) g_menuParts.closeMovie();
    g_stopFlag = true;
}

static void JoystickCommand()
{
    // If JoyUse is 1 but the mode is 0, this counts as off, so the command then switches the
    // joystick on with the mode from JOYUSE.
    if (JoystickOn()) {
        reg_write_int("JoyUse", 0);
    } else {
        reg_write_int("JoyUse", 1);
        JoystickSetMode(setting_int("JOYUSE", 0));
    }
}

static void MovieMethod(int m)
{
    // The choice goes to three places: the preferences that MenuRefresh reads, the registry, and
    // the movie player.
    g_prefs.moviePlayMethod = m;
    reg_write_int("MoviePlayMethod", m);
    movie_set_method(m);
}

static void PushKey(int vk)
{
    PlatEvent ev{};
    ev.type = PE_KEY_DOWN;
    ev.vk = vk;
    plat_push_event(ev);
    // The same event is sent again as a release, so the key does not stay down.
    ev.type = PE_KEY_UP;
    plat_push_event(ev);
}

// An action that declines to do anything still returns true; false means only that the id has no
// case here. The refresh at the end brings the check marks in line with what the command changed.
bool RunCommand(int id)
{
    switch (id) {
    case 40001: HostCloseRequest(); break;
    case 40002: HostScreenModeRequest(1); break;
    case 40003: HostScreenModeRequest(0); break;
    case 40004: AboutCommand(); break;
    case 40005: SpeedDialog(); break;
    case 40006: VolumeDialog(); break;
    case 40007:
        // Repeats the conditions that gray the menu item, because F5 calls RunCommand directly and
        // bypasses MenuEnabled.
        if (HostScreenMode() == 1 || setting_int("CAPTUREDISABLE", 0) == 1) break;
        if (g_menuParts.capture) g_menuParts.capture();
        break;
    case 40008: SkipCommand(4); break;
    case 40009: MenuSystemRequest(3); break;
    case 40010: MenuSystemRequest(1); break;
    case 40011: MenuSystemRequest(4); break;
    case 40012: MenuSystemRequest(2); break;
    case 40013: SkipCommand(2); break;
    case 40014: SkipCommand(3); break;
    case 40015: PushKey(33); break;   // the backlog: Page Up
    case 40017: TitleCommand(); break;
    // The preference is stored at once (the scripts read it from the registry), and again at
    // shutdown with the rest.
    case 40018: case 40019: case 40020: case 40021: case 40022:
        // The ids are consecutive, so the offset is the value: 40020 stores 2.
        g_prefs.nanido = id - 40018;
        reg_write_int("NANIDO", g_prefs.nanido);
        break;
    case 40023: case 40024: case 40025: case 40026:
        g_prefs.gameSpeed = id - 40023;
        reg_write_int("GameSpeed", g_prefs.gameSpeed);
        break;
    case 40028: HelpCommand(); break;
    case 40029:
        g_screen.topmost = !g_screen.topmost;
        g_prefs.topmost = g_screen.topmost ? 1 : 0;
        reg_write_int("TOPMOST", g_prefs.topmost);
        // Full screen keeps the window on top regardless, so switching the option off there shows
        // only after the return to a window.
        plat_window_set_topmost(HostScreenMode() == 1 || g_screen.topmost);
        break;
    case 40030: if (setting_int("NOCONFIG", 0)) MenuSystemRequest(99); break;
    case 40034: ScreenCommand(); break;
    case 40035: DialogRun(DLG_SELFONT); break;
    case 40037: OpenAddress(std::string(SaveFolder()) + "/debugout.log"); break;
    case 40038: DialogRun(DLG_VOICE_SETUP); break;
    case 40039: JoystickCommand(); break;
    case 40040: MovieMethod(0); break;
    case 40041: DialogRun(DLG_USERSUPPORT); break;
    case 40042: MenuSystemRequest(98); break;
    case 40045: MenuSystemRequest(6); break;
    case 40046: MenuSystemRequest(5); break;
    case 40047: MenuSystemRequest(97); break;
    case 40048: MenuSystemRequest(96); break;
    case 40049:
        // Flips the value in the registry rather than the one in g_menu: a stored 0 gives true
        // here and 1 is written back.
        g_menu.wideMode = reg_read_int("WideMode", 0) == 0;
        reg_write_int("WideMode", g_menu.wideMode ? 1 : 0);
        MenuSystemRequest(94);
        break;
    case 40050: DialogRun(DLG_EXTRASETUP); break;
    case 40052: MovieMethod(1); break;
    case 40053: MovieMethod(2); break;
    default: return false;
    }
    MenuRefresh();
    return true;
}

bool MenuCommand(int id)
{
    // False therefore also covers a grayed or deleted item, not just an unknown id.
    if (!MenuEnabled(id)) return false;
    return RunCommand(id);
}

// ---- function keys -------------------------------------------------------------------------------

int RemapVariant2Key(int vk)
{
    // One lookup, never chained: F4 becomes F2 and stops there, so it saves. F2 becomes F4, which
    // has no plain case in MenuKeyHandler and is not taken. Nothing maps to F1 or F5, so their
    // actions have no plain key under this variant.
    switch (vk) {
    case VK_F1: return VK_F12;
    case VK_F2: return VK_F4;
    case VK_F3: return VK_F9;
    case VK_F4: return VK_F2;
    case VK_F5: return VK_F3;
    case VK_F12: return VK_F10;
    default: return vk;
    }
}

static bool LoadSaveDisabled() { return setting_int("LOADSAVEDISABLE", 0) == 1; }

static void OpenCurrentSource()
{
    const ScriptObject* o;
    int line;
    if (CurrentScriptLine(&o, &line)) OpenSourceInEditor(o, line);
}

static void CopySourceLog()
{
    std::string text = SourceLogText();
    text += "\r\n\r\n";
    plat_clipboard_set_text(text.c_str());
    g_clipboardAppendOnce = true;
}

int MenuKeyHandler(void*, uint32_t msg, uintptr_t wParam, intptr_t lParam)
{
    if (msg != WM_KEYDOWN && msg != WM_SYSKEYDOWN) return 0;
    if (lParam & (1 << 30)) return 0;   // auto-repeat
    int vk = static_cast<int>(wParam);
    // WM_SYSKEYDOWN alone does not prove Alt: F10 sends it too, so the state of key 18 is checked
    // as well.
    bool alt = msg == WM_SYSKEYDOWN && plat_key_down(18);
    bool fnDisabled = setting_int("FNDISABLE", 0) == 1;
    // Menu variant 2 moves the plain function keys; Alt+F4 still closes the game (and the
    // named save and load keys are ignored under the variants anyway).
    if (g_menuVariant == 2 && !alt) {
        // Tested before the remapping, because F3 turns into F9 there and must reach the plain F9
        // case instead.
        if (vk == VK_F9) { MenuSystemRequest(97); return 1; }
        vk = RemapVariant2Key(vk);
    }
    if (alt) {
        switch (vk) {
        case VK_F2: case VK_F3:
            // Returns 1 although nothing is done, so the key counts as taken.
            if ((g_menuVariant >= 1 && g_menuVariant <= 3) || setting_int("NOSAVEAS", 0) == 1 || LoadSaveDisabled()) return 1;
            MenuSystemRequest(vk == VK_F2 ? 4 : 2);
            return 1;
        case VK_F4: HostCloseRequest(); return 1;
        default: return 0;
        }
    }
    switch (vk) {
    case VK_F1: HelpCommand(); return 1;
    // Only the saving flag is tested here; the block set by the scripts is left to
    // MenuSystemRequest.
    case VK_F2: if (g_saveFlags.saving && !LoadSaveDisabled()) MenuSystemRequest(3); return 1;
    case VK_F3: if (!LoadSaveDisabled()) MenuSystemRequest(1); return 1;
    case VK_F5: RunCommand(40007); return 1;
    case VK_F6: if (!fnDisabled) RunCommand(40014); return 1;
    case VK_F7: if (!fnDisabled) RunCommand(40013); return 1;
    case VK_F8: if (!fnDisabled) RunCommand(40008); return 1;
    case VK_F9: if (!fnDisabled && setting_int("NOCONFIG", 0)) MenuSystemRequest(99); return 1;
    case VK_F11: if (IsDebugMode()) OpenCurrentSource(); else MenuSystemRequest(91); return 1;
    case VK_F12: MenuSystemRequest(98); return 1;
    // Returns 0 even after copying, so C is never reported as taken.
    case 'C': if (IsDebugMode()) CopySourceLog(); return 0;
    default: return 0;
    }
}

void MenuResetForTests()
{
    // Leaves no items and null hooks; MenuCreate must run again before a command can be found.
    g_menu = MenuModel{};
    g_menuParts = MenuParts{};
}
