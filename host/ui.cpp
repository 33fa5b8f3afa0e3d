// ui.cpp -- the menu bar, the debug status bar and the dialogs drawn over the game picture with
// Dear ImGui. The window's events reach the menus before the handler chain; a modal dialog runs
// its own loop of events and frames, the interpreter loop waiting meanwhile.
#include "host/ui.h"
#include "host/dialogs.h"
#include "host/fonts.h"
#include "host/input.h"
#include "host/menu.h"
#include "host/window.h"
#include "resources/dialogs.h"
#include "resources/menus.h"
#include "graphics/graphics.h"
#include "text/text.h"
#include "services/config.h"
#include "services/services.h"
#include "platform/overlay.h"
#include "platform/platform.h"
#include <imgui.h>
#include <imgui_internal.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <set>
#include <string>

#define U8(s) reinterpret_cast<const char*>(u8##s)

static bool g_up = false;
static float g_fontPx = 0;
static std::set<uint32_t> g_glyphs;       // code points the atlas holds
static std::set<uint32_t> g_wanted;       // code points asked for since the last build
static std::deque<PlatEvent> g_queue;     // input waiting for the next frame
static int g_pendingCommand = 0;
static int g_framesWanted = 0;            // frames still to draw after a change
static bool g_barShown = false;           // full screen: the bar is shown
static bool g_menuWasOpen = false;
static bool g_altAlone = false;
static int g_altPhase = 0;               // Alt alone: 1 the bar takes the focus, 2 its titles the keyboard
static std::string g_statusText;
static std::function<void()> g_modal;     // the open dialog's drawing
static uint32_t g_lastFrameMs = 0;
void (*g_uiModalPass)() = nullptr;

// ---- sizes ----------------------------------------------------------------------------------------

// The text size follows the height of the picture the window shows, so the menus and dialogs
// keep their size against it in a window and in full screen.
static float FontPxFor(int pictureH) { return std::clamp(std::round(pictureH / 36.0f), 12.0f, 48.0f); }
static int PadFor(float px) { return static_cast<int>(std::round(px * 0.25f)); }
static int BarHeightFor(float px) { return static_cast<int>(px) + 2 * PadFor(px); }

static bool Drawing() { return !plat_is_headless(); }

static float WindowFontPx()
{
    int gameH = setting_int("CLIENT_HEIGHT", 480);
    if (gameH < 1 || gameH > 8192) gameH = 480;
    return FontPxFor(ReducedSize(gameH, g_screen.reduction));
}

int UiChromeTop() { return Drawing() ? BarHeightFor(WindowFontPx()) : 0; }
int UiChromeBottom() { return Drawing() && IsDebugMode() ? BarHeightFor(WindowFontPx()) : 0; }
bool UiAvailable() { return g_up; }

void UiSetStatusText(const char* sjis)
{
    std::string t = SjisToUtf8(sjis ? sjis : "");
    if (t == g_statusText) return;
    g_statusText = t;
    g_framesWanted = std::max(g_framesWanted, 2);
}

// ---- fonts ---------------------------------------------------------------------------------------

static void WantText(const char* utf8)
{
    if (!utf8) return;
    const char* p = utf8;
    while (*p) {
        unsigned int c = 0;
        int n = ImTextCharFromUtf8(&c, p, nullptr);
        if (n <= 0) break;
        p += n;
        if (c >= 0x20 && c < 0x10000 && !g_glyphs.count(c)) g_wanted.insert(c);
    }
}
static void WantText(const std::string& s) { WantText(s.c_str()); }

static void WantResourceTexts()
{
    for (int r = 0; r < MENU_RESOURCE_COUNT; ++r) {
        int depth = 0;
        for (const MenuItemDef* d = MenuResourceItems(r);; ++d) {
            if (d->id == MI_END && depth-- == 0) break;
            if (d->id == MI_POPUP) ++depth;
            WantText(d->text);
        }
    }
    for (int r = 0; r < DLG_RESOURCE_COUNT; ++r) {
        const DialogDef& def = DialogResourceDef(r);
        WantText(def.caption);
        WantText(def.okText);
        WantText(def.cancelText);
        for (const DialogControlDef* c = def.controls; c->kind != DC_END; ++c) WantText(c->text);
    }
    WantText(kStatusBarText);
    for (const char* t : {dlgtext::kAltVoiceOff, dlgtext::kScreenAuto[0], dlgtext::kScreenAuto[1], dlgtext::kScreenAuto[2],
                          dlgtext::kScreenWide[0], dlgtext::kScreenWide[1], dlgtext::kFontSample, dlgtext::kSlotLoadCaption,
                          dlgtext::kSlotSaveCaption, dlgtext::kSlotLoadPrompt, dlgtext::kSlotSavePrompt,
                          dlgtext::kSlotLoadButton, dlgtext::kSlotSaveButton, dlgtext::kAutoQuickTab, dlgtext::kPickSaveTitle,
                          dlgtext::kPickLoadTitle, dlgtext::kPickTextTitle, dlgtext::kPickFolder, dlgtext::kPickName,
                          dlgtext::kPickType, dlgtext::kPickUp, dlgtext::kPickSaveButton, dlgtext::kPickOpenButton,
                          dlgtext::kPickBadChar, dlgtext::kPickOutside, dlgtext::kPickEmpty, dlgtext::kPickOverwrite,
                          dlgtext::kPickNoFile, U8("章題コメント日時")})
        WantText(t);
    for (uint32_t c = 0x20; c < 0x7F; ++c) g_wanted.insert(c);
    for (uint32_t c = 0x3000; c < 0x3100; ++c) g_wanted.insert(c);   // punctuation and kana
    for (uint32_t c = 0xFF01; c < 0xFFA0; ++c) g_wanted.insert(c);   // full-width forms and half-width kana
    // The common kanji, so that names and comments typed or read at any time have their glyphs.
    for (const ImWchar* r = ImGui::GetIO().Fonts->GetGlyphRangesJapanese(); r[0]; r += 2)
        for (uint32_t c = r[0]; c <= r[1]; ++c) g_wanted.insert(c);
}

// Builds the atlas anew when the size changed or new characters are wanted. The Japanese face
// comes first; the Chinese menu texts take what it lacks from a Chinese face.
static void BuildFonts(float px)
{
    if (px == g_fontPx && g_wanted.empty()) return;
    g_glyphs.insert(g_wanted.begin(), g_wanted.end());
    g_wanted.clear();
    g_fontPx = px;
    ImGuiIO& io = ImGui::GetIO();
    io.Fonts->Clear();
    static ImVector<ImWchar> ranges;
    ranges.clear();
    for (uint32_t c : g_glyphs) { ranges.push_back(static_cast<ImWchar>(c)); ranges.push_back(static_cast<ImWchar>(c)); }
    ranges.push_back(0);
    static std::string ja, zh;
    if (ja.empty()) ja = FontFileFor("sans-serif", "ja");
    // The simplified characters of the Chinese menu texts that Japanese faces lack.
    if (zh.empty()) zh = FontFileCovering({0x7ED3, 0x8BBE, 0x5E2E, 0x8BFB});
    ImFontConfig cfg;
    cfg.OversampleH = 1;
    cfg.PixelSnapH = true;
    bool any = false;
    if (!ja.empty() && io.Fonts->AddFontFromFileTTF(ja.c_str(), px, &cfg, ranges.Data)) any = true;
    if (!zh.empty() && zh != ja) {
        cfg.MergeMode = any;
        if (io.Fonts->AddFontFromFileTTF(zh.c_str(), px, &cfg, ranges.Data)) any = true;
    }
    if (!any) {
        ImFontConfig def;
        def.SizePixels = px;
        io.Fonts->AddFontDefault(&def);
    }
    io.Fonts->Build();
    plat_overlay_fonts();
    ImGuiStyle& st = ImGui::GetStyle();
    st = ImGuiStyle();
    ImGui::StyleColorsLight(&st);
    float s = px / 13.0f;
    st.ScaleAllSizes(s);
    st.FramePadding.y = static_cast<float>(PadFor(px));
    st.WindowRounding = st.FrameRounding = st.PopupRounding = st.GrabRounding = st.TabRounding = 0;
    st.DisplaySafeAreaPadding = ImVec2(0, 0);
    st.Colors[ImGuiCol_WindowBg] = ImVec4(0.94f, 0.94f, 0.94f, 1.0f);
    st.Colors[ImGuiCol_MenuBarBg] = ImVec4(0.94f, 0.94f, 0.94f, 1.0f);
    st.Colors[ImGuiCol_ModalWindowDimBg] = ImVec4(0, 0, 0, 0);   // the window behind a dialog stays as it is
}

// ---- set-up ------------------------------------------------------------------------------------------

static void UiFrame();

void UiInit()
{
    if (g_up || !Drawing() || !plat_overlay_ready()) return;
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NavEnableGamepad;
    io.BackendFlags |= ImGuiBackendFlags_HasGamepad;
    io.BackendPlatformName = "velkin";
    // The keys are the Windows virtual-key codes the window's events carry.
    const int map[][2] = {{ImGuiKey_Tab, 9}, {ImGuiKey_LeftArrow, 37}, {ImGuiKey_RightArrow, 39}, {ImGuiKey_UpArrow, 38},
                          {ImGuiKey_DownArrow, 40}, {ImGuiKey_PageUp, 33}, {ImGuiKey_PageDown, 34}, {ImGuiKey_Home, 36},
                          {ImGuiKey_End, 35}, {ImGuiKey_Insert, 45}, {ImGuiKey_Delete, 46}, {ImGuiKey_Backspace, 8},
                          {ImGuiKey_Space, 32}, {ImGuiKey_Enter, 13}, {ImGuiKey_Escape, 27}, {ImGuiKey_KeyPadEnter, 13},
                          {ImGuiKey_A, 'A'}, {ImGuiKey_C, 'C'}, {ImGuiKey_V, 'V'}, {ImGuiKey_X, 'X'}, {ImGuiKey_Y, 'Y'},
                          {ImGuiKey_Z, 'Z'}};
    for (const auto& m : map) io.KeyMap[m[0]] = m[1];
    WantResourceTexts();
    g_up = true;
    g_fontPx = 0;
    BuildFonts(WindowFontPx());
    g_overlayDraw = UiFrame;
    g_lastFrameMs = plat_time_ms();
}

void UiShutdown()
{
    if (!g_up) return;
    g_overlayDraw = nullptr;
    ImGui::DestroyContext();
    g_up = false;
    g_glyphs.clear();
    g_wanted.clear();
    g_queue.clear();
}

// ---- input ------------------------------------------------------------------------------------------

static bool MenuOpen() { return g_up && ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel); }
// The keyboard is on the bar's titles (after Alt), no menu open yet.
static bool BarHasKeyboard()
{
    ImGuiContext* g = ImGui::GetCurrentContext();
    return g && g->NavWindow && std::strcmp(g->NavWindow->Name, "##menubar") == 0 && g->NavLayer == ImGuiNavLayer_Menu;
}
static bool BarVisible() { return HostScreenMode() == 0 || g_barShown; }
static int BarHeight() { return BarHeightFor(g_fontPx); }

static bool OverChrome(int y)
{
    int w, h;
    plat_window_client_size(&w, &h);
    if (BarVisible() && y < BarHeight()) return true;
    if (HostScreenMode() == 0 && UiChromeBottom() && y >= h - UiChromeBottom()) return true;
    return false;
}

// Events reach ImGui one frame at a time: a press and its release in the same frame would be
// lost, so a second change of the same button or key waits for the next frame.
static void FeedQueued()
{
    ImGuiIO& io = ImGui::GetIO();
    bool buttonChanged[3] = {false, false, false};
    std::set<int> keysChanged;
    bool moved = false;
    while (!g_queue.empty()) {
        const PlatEvent& ev = g_queue.front();
        switch (ev.type) {
        case PE_MOUSE_MOVE:
            moved = moved || io.MousePos.x != static_cast<float>(ev.x) || io.MousePos.y != static_cast<float>(ev.y);
            io.MousePos = ImVec2(static_cast<float>(ev.x), static_cast<float>(ev.y));
            break;
        case PE_BUTTON_DOWN: case PE_BUTTON_UP: case PE_BUTTON_DOUBLE: {
            int b = ev.button == PLAT_BUTTON_LEFT ? 0 : ev.button == PLAT_BUTTON_RIGHT ? 1 : 2;
            if (buttonChanged[b]) return;
            // A press where the pointer has just moved (scripted input, a touch screen, a fast
            // hand) waits for the next frame: ImGui finds what lies under the pointer from the
            // frame before, and a press in the frame of the move is lost on a tab.
            ImVec2 at(static_cast<float>(ev.x), static_cast<float>(ev.y));
            if (moved || at.x != io.MousePos.x || at.y != io.MousePos.y) {
                io.MousePos = at;
                return;
            }
            buttonChanged[b] = true;
            io.MouseDown[b] = ev.type != PE_BUTTON_UP;
            break;
        }
        case PE_WHEEL: io.MouseWheel += static_cast<float>(ev.wheel); break;
        case PE_KEY_DOWN: case PE_KEY_UP:
            if (ev.vk > 0 && ev.vk < 512) {
                if (keysChanged.count(ev.vk)) return;
                keysChanged.insert(ev.vk);
                io.KeysDown[ev.vk] = ev.type == PE_KEY_DOWN;
            }
            break;
        case PE_TEXT: io.AddInputCharactersUTF8(ev.text); WantText(ev.text); break;
        case PE_FOCUS_LOST:
            for (bool& k : io.KeysDown) k = false;
            for (bool& m : io.MouseDown) m = false;
            break;
        case PE_MOUSE_LEAVE: io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX); break;
        default: break;
        }
        g_queue.pop_front();
    }
}

static void Queue(const PlatEvent& ev)
{
    if (g_queue.size() > 256) g_queue.pop_front();
    g_queue.push_back(ev);
    g_framesWanted = std::max(g_framesWanted, 3);
}

bool UiTakeEvent(const PlatEvent& ev)
{
    if (!g_up) return false;
    bool menu = MenuOpen() || g_altPhase || BarHasKeyboard();
    bool nav = menu;
    switch (ev.type) {
    case PE_MOUSE_MOVE:
        if (HostScreenMode() == 1) {
            if (ev.y <= 3 && !g_barShown) { g_barShown = true; MenuRefresh(); }
            else if (g_barShown && ev.y > BarHeight() && !menu) g_barShown = false;
            g_framesWanted = std::max(g_framesWanted, 2);
        }
        Queue(ev);
        return menu || OverChrome(ev.y);
    case PE_BUTTON_DOWN: case PE_BUTTON_UP: case PE_BUTTON_DOUBLE:
        if (menu || OverChrome(ev.y)) { Queue(ev); return true; }
        if (ev.type == PE_BUTTON_UP && ImGui::GetIO().MouseDown[ev.button == PLAT_BUTTON_LEFT ? 0 : ev.button == PLAT_BUTTON_RIGHT ? 1 : 2])
            Queue(ev);   // the release of a press the menus saw, which the game sees too
        return false;
    case PE_WHEEL:
        if (menu) { Queue(ev); return true; }
        return false;
    case PE_KEY_DOWN: case PE_KEY_UP:
        // Alt pressed and let go alone takes the keyboard to the menu bar.
        if (ev.vk == 18) {
            if (ev.type == PE_KEY_DOWN && !ev.repeat) g_altAlone = true;
            if (ev.type == PE_KEY_UP && g_altAlone) {
                g_altAlone = false;
                if (menu) {
                    ImGui::ClosePopupsOverWindow(nullptr, false);
                    ImGui::FocusWindow(nullptr);
                } else {
                    g_altPhase = 1;
                    if (HostScreenMode() == 1) g_barShown = true;
                    MenuRefresh();
                }
                g_framesWanted = std::max(g_framesWanted, 4);
            }
            return menu;
        }
        if (ev.type == PE_KEY_DOWN) g_altAlone = false;
        if (nav) { Queue(ev); return true; }
        // The release of a key the menus saw go down (the Enter that chose an item) reaches
        // them too, or they would hold it down for good.
        if (ev.type == PE_KEY_UP && ev.vk > 0 && ev.vk < 512 && ImGui::GetIO().KeysDown[ev.vk]) Queue(ev);
        return false;
    case PE_TEXT:
        if (ImGui::GetIO().WantTextInput) { Queue(ev); return true; }
        return false;
    case PE_FOCUS_LOST:
        Queue(ev);
        g_altPhase = 0;
        return false;
    default:
        return false;
    }
}

// A controller moves through the menus and dialogs when it is not already the joystick of the
// game (which sends arrow keys, Return and Escape).
static void FeedGamepad()
{
    if (JoystickMode() != 0 && reg_read_int("JoyUse", 0) != 0) return;
    PlatJoy j;
    if (!plat_joystick_read(0, &j)) return;
    ImGuiIO& io = ImGui::GetIO();
    io.NavInputs[ImGuiNavInput_DpadLeft] = j.x < 10922 ? 1.0f : 0.0f;
    io.NavInputs[ImGuiNavInput_DpadRight] = j.x > 54612 ? 1.0f : 0.0f;
    io.NavInputs[ImGuiNavInput_DpadUp] = j.y < 10922 ? 1.0f : 0.0f;
    io.NavInputs[ImGuiNavInput_DpadDown] = j.y > 54612 ? 1.0f : 0.0f;
    io.NavInputs[ImGuiNavInput_Activate] = (j.buttons & 2) ? 1.0f : 0.0f;
    io.NavInputs[ImGuiNavInput_Cancel] = (j.buttons & 1) ? 1.0f : 0.0f;
    io.NavInputs[ImGuiNavInput_Menu] = (j.buttons & 4) ? 1.0f : 0.0f;
    io.NavInputs[ImGuiNavInput_Input] = (j.buttons & 8) ? 1.0f : 0.0f;
}

// ---- the menu bar --------------------------------------------------------------------------------------

static std::string Label(const MenuItem& it, size_t index)
{
    return it.label + "##m" + std::to_string(index);
}

static size_t SkipPopup(const std::vector<MenuItem>& v, size_t i)
{
    int depth = 0;
    for (++i; i < v.size(); ++i) {
        if (v[i].id == MI_POPUP) ++depth;
        else if (v[i].id == MI_END && depth-- == 0) return i;
    }
    return i;
}

// Draws the items from i to the END of their popup; returns the index of that END.
static size_t DrawItems(size_t i)
{
    const std::vector<MenuItem>& v = g_menu.items;
    for (; i < v.size(); ++i) {
        const MenuItem& it = v[i];
        if (it.id == MI_END) return i;
        if (it.deleted) { if (it.id == MI_POPUP) i = SkipPopup(v, i); continue; }
        if (it.id == MI_POPUP) {
            if (ImGui::BeginMenu(Label(it, i).c_str())) {
                i = DrawItems(i + 1);
                ImGui::EndMenu();
            } else {
                i = SkipPopup(v, i);
            }
        } else if (it.id == MI_SEPARATOR) {
            ImGui::Separator();
        } else if (ImGui::MenuItem(Label(it, i).c_str(), it.key.empty() ? nullptr : it.key.c_str(), it.checked,
                                   !it.grayed && !it.grayedForGood)) {
            g_pendingCommand = it.id;
        }
    }
    return i;
}

static void DrawMenuBar(int w)
{
    if (!BarVisible()) return;
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(static_cast<float>(w), static_cast<float>(BarHeight())));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1, 1));
    ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                             ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_MenuBar |
                             ImGuiWindowFlags_NoBringToFrontOnFocus;
    if (g_modal) flags |= ImGuiWindowFlags_NoInputs;
    bool shown = ImGui::Begin("##menubar", nullptr, flags);
    // The bar has no padding of its own; the menus it opens have the style's.
    ImGui::PopStyleVar(3);
    if (shown) {
        if (g_altPhase == 1) ImGui::SetWindowFocus();
        if (ImGui::BeginMenuBar()) {
            DrawItems(0);
            ImGui::EndMenuBar();
        }
    }
    ImGui::End();
}

static void DrawStatusBar(int w, int h)
{
    if (HostScreenMode() != 0 || !UiChromeBottom()) return;
    int bh = UiChromeBottom();
    ImGui::SetNextWindowPos(ImVec2(0, static_cast<float>(h - bh)));
    ImGui::SetNextWindowSize(ImVec2(static_cast<float>(w), static_cast<float>(bh)));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(static_cast<float>(PadFor(g_fontPx)), static_cast<float>(PadFor(g_fontPx))));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1, 1));
    ImGui::Begin("##status", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_NoSavedSettings |
                                          ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoFocusOnAppearing);
    const std::string& t = g_statusText.empty() ? std::string(kStatusBarText) : g_statusText;
    WantText(t);
    ImGui::TextUnformatted(t.c_str());
    ImGui::End();
    ImGui::PopStyleVar(2);
}

// ---- the frame ------------------------------------------------------------------------------------------

static void UiFrame()
{
    if (!g_up) return;
    int w, h;
    plat_window_client_size(&w, &h);
    if (w <= 0 || h <= 0) return;
    int pictureH = HostScreenMode() == 1 ? h : h - UiChromeTop() - UiChromeBottom();
    BuildFonts(FontPxFor(std::max(pictureH, 1)));
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(static_cast<float>(w), static_cast<float>(h));
    uint32_t now = plat_time_ms();
    io.DeltaTime = std::max(0.001f, static_cast<float>(now - g_lastFrameMs) / 1000.0f);
    g_lastFrameMs = now;
    FeedQueued();
    io.KeyCtrl = io.KeysDown[17];
    io.KeyShift = io.KeysDown[16];
    // Alt belongs to the game's keys; the menus take it alone (above) and hand ImGui a press on
    // the frame the bar takes the focus and the release on the next, which puts the keyboard
    // on the bar's titles.
    io.KeyAlt = g_altPhase == 1;
    if (g_altPhase == 2) g_altPhase = 0;
    else if (g_altPhase == 1) g_altPhase = 2;
    FeedGamepad();
    // In the menus Enter chooses, as Space does; in a dialog it is the OK button (below).
    if (!g_modal && io.KeysDown[13]) io.NavInputs[ImGuiNavInput_Activate] = 1.0f;
    ImGui::NewFrame();
    DrawMenuBar(w);
    DrawStatusBar(w, h);
    if (g_modal) g_modal();
    bool open = MenuOpen();
    if (open && !g_menuWasOpen) MenuRefresh();
    if (!open && g_menuWasOpen && HostScreenMode() == 1 && io.MousePos.y > BarHeight()) g_barShown = false;
    g_menuWasOpen = open;
    plat_overlay_set_covers(open || g_modal || (HostScreenMode() == 1 && g_barShown));
    ImGui::Render();
    plat_overlay_render();
    if (g_framesWanted > 0) --g_framesWanted;
    // Events still queued want the next frame. An open menu waits like the rest of the window:
    // each event draws a few frames (Queue), the game's own frames draw it over the picture,
    // and a still menu over a still picture costs nothing.
    if (!g_queue.empty()) g_framesWanted = std::max(g_framesWanted, 1);
}

void UiAfterPump()
{
    if (!g_up) return;
    if (g_pendingCommand && !g_modal) {
        int id = g_pendingCommand;
        g_pendingCommand = 0;
        MenuCommand(id);
        g_framesWanted = std::max(g_framesWanted, 2);
    }
    if (g_framesWanted > 0 && !g_modal && !plat_window_minimised()) plat_repaint();
}

// ---- modal dialogs -----------------------------------------------------------------------------------

// Runs frames until done() says the dialog closed. The window's other events wait; a quit
// request closes the dialog and is handed on.
static void RunModal(const std::function<void()>& draw, const std::function<bool()>& done, const std::function<void()>& cancel)
{
    std::function<void()> outer = g_modal;
    g_modal = draw;
    g_framesWanted = 3;
    int quitCode = -1;
    PlatJoy pad_was{32768, 32768, 0};
    while (!done()) {
        if (g_uiModalPass) g_uiModalPass();
        PlatEvent ev;
        bool any = false;
        while (plat_poll_event(&ev)) {
            any = true;
            if (ev.type == PE_QUIT) { quitCode = ev.code; break; }
            if (ev.type == PE_CLOSE) continue;   // the main window waits for its dialog
            if (ev.type == PE_KEY_DOWN || ev.type == PE_KEY_UP || ev.type == PE_TEXT || ev.type == PE_MOUSE_MOVE ||
                ev.type == PE_BUTTON_DOWN || ev.type == PE_BUTTON_UP || ev.type == PE_BUTTON_DOUBLE || ev.type == PE_WHEEL ||
                ev.type == PE_FOCUS_LOST || ev.type == PE_MOUSE_LEAVE)
                Queue(ev);
            if (ev.type == PE_EXPOSED) g_framesWanted = std::max(g_framesWanted, 1);
        }
        if (quitCode >= 0) { cancel(); break; }
        // A controller has no events: a change of its state counts as one.
        PlatJoy j{32768, 32768, 0};
        plat_joystick_read(0, &j);
        bool pad = (j.x < 10922 || j.x > 54612 || j.y < 10922 || j.y > 54612 || j.buttons) ||
                   (pad_was.buttons || pad_was.x < 10922 || pad_was.x > 54612 || pad_was.y < 10922 || pad_was.y > 54612);
        pad_was = j;
        if (any || pad || g_framesWanted > 0) plat_repaint();
        else plat_wait_event(50);   // idle: until the next event
    }
    g_modal = outer;
    g_framesWanted = 3;
    plat_text_input(false);
    if (quitCode >= 0) plat_post_quit(quitCode);
}

// Centres the next window over the window (it stays inside the window).
static void CentreNext()
{
    ImGuiIO& io = ImGui::GetIO();
    ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x * 0.5f, io.DisplaySize.y * 0.5f), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSizeConstraints(ImVec2(0, 0), ImVec2(io.DisplaySize.x, io.DisplaySize.y));
}

static constexpr ImGuiWindowFlags kDialogFlags = ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize |
                                                 ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove;

// Opens the popup of a dialog's caption; right-clicking the dialog cancels it.
static bool BeginDialog(const std::string& caption, const char* id)
{
    std::string name = caption + "###" + id;
    WantText(caption);
    if (!ImGui::IsPopupOpen(name.c_str())) ImGui::OpenPopup(name.c_str());
    CentreNext();
    return ImGui::BeginPopupModal(name.c_str(), nullptr, kDialogFlags);
}

static bool RightClickedInside()
{
    return ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows) && ImGui::IsMouseClicked(ImGuiMouseButton_Right);
}

static bool OkCancel(const char* okText, const char* cancelText, bool okEnabled, bool* ok, bool* cancel)
{
    ImGui::Separator();
    if (okText) {
        if (!okEnabled) ImGui::BeginDisabled();
        if (ImGui::Button(okText, ImVec2(g_fontPx * 6, 0))) *ok = true;
        if (!okEnabled) ImGui::EndDisabled();
        ImGui::SameLine();
    }
    if (cancelText && ImGui::Button(cancelText, ImVec2(g_fontPx * 6, 0))) *cancel = true;
    if (ImGui::IsKeyPressed(27, false)) *cancel = true;
    bool typing = ImGui::GetIO().WantTextInput;
    if (!typing && okEnabled && okText && ImGui::IsKeyPressed(13, false) && !ImGui::IsAnyItemActive()) *ok = true;
    if (!cancelText && *cancel) { *cancel = false; *ok = okText != nullptr; }
    return *ok || *cancel;
}

static void LinkText(const std::string& sjisUrl)
{
    std::string url = SjisToUtf8(sjisUrl.c_str());
    WantText(url);
    float w = ImGui::CalcTextSize(url.c_str()).x;
    float avail = ImGui::GetContentRegionAvail().x;
    if (avail > w) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (avail - w) * 0.5f);
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(0, 0, 1, 1));
    ImGui::TextUnformatted(url.c_str());
    ImGui::PopStyleColor();
    ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    ImGui::GetWindowDrawList()->AddLine(ImVec2(a.x, b.y), b, IM_COL32(0, 0, 255, 255));
    if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    if (ImGui::IsItemClicked() && !sjisUrl.empty())
        plat_open_url(sjisUrl[0] == '-' ? ("./" + sjisUrl).c_str() : sjisUrl.c_str());
}

// The font dialog's sample line, drawn by the text subsystem in the chosen face (so that it
// shows what the messages will look like), as a picture for the dialog.
struct FontSample {
    std::string face;
    int px = 0;
    void* texture = nullptr;
    int w = 0, h = 0;
};
static FontSample g_sample;

static void DrawFontSample(const std::string& sjisFace)
{
    int px = static_cast<int>(g_fontPx * 1.6f);
    if (g_sample.face != sjisFace || g_sample.px != px || !plat_overlay_image_alive(g_sample.texture)) {
        plat_overlay_image_free(g_sample.texture);
        g_sample = FontSample{};
        g_sample.face = sjisFace;
        g_sample.px = px;
        g_sample.w = px * 16;
        g_sample.h = px + px / 2;
        if (Page* page = page_create(g_sample.w, g_sample.h, PAGE_24, false, true)) {
            for (int y = 0; y < page->height; ++y) std::memset(page->pixels + static_cast<size_t>(y) * page->stride, 0xF8, static_cast<size_t>(page->width) * 3);
            TextContext ctx = text_context_fresh();
            text_context_set_face(ctx, sjisFace.c_str());
            ctx.height = px;
            ctx.width = px / 2;
            ctx.color = 0x000000;
            ctx.effect = -1;
            ctx.x = px / 4;
            ctx.y = px / 4;
            text_draw(&ctx, page, "文字サンプルです。１２３４", nullptr);
            g_sample.texture = plat_overlay_image(page->pixels, page->width, page->height, page->stride);
            page_release(page, true);
        }
    }
    if (g_sample.texture)
        ImGui::Image(static_cast<ImTextureID>(g_sample.texture), ImVec2(static_cast<float>(g_sample.w), static_cast<float>(g_sample.h)));
    else
        ImGui::TextUnformatted(dlgtext::kFontSample);
}

// One control of a settings dialog.
static void DrawControl(Dialog& d, DlgControl& c, std::vector<std::string>& editBuffers)
{
    if (!c.visible) return;
    WantText(c.label);
    std::string id = c.label + "##" + std::to_string(c.id) + "_" + std::to_string(c.page);
    switch (c.kind) {
    case DC_TEXT: ImGui::TextUnformatted(c.label.c_str()); break;
    case DC_GROUP: ImGui::Spacing(); ImGui::TextUnformatted(c.label.c_str()); break;
    case DC_SLIDER:
        ImGui::SetNextItemWidth(g_fontPx * 14);
        if (ImGui::SliderInt(id.c_str(), &c.value, c.lo, c.hi)) DialogChanged(d, c);
        break;
    case DC_CHECK: {
        bool v = c.value != 0;
        if (ImGui::Checkbox(id.c_str(), &v)) { c.value = v; DialogChanged(d, c); }
        break;
    }
    case DC_RADIO:
        if (ImGui::RadioButton(id.c_str(), c.value != 0)) { c.value = 1; DialogChanged(d, c); }
        break;
    case DC_COMBO: {
        for (const std::string& it : c.items) WantText(it);
        const char* shown = c.value >= 0 && c.value < static_cast<int>(c.items.size()) ? c.items[static_cast<size_t>(c.value)].c_str() : "";
        ImGui::SetNextItemWidth(g_fontPx * 16);
        if (ImGui::BeginCombo(id.c_str(), shown)) {
            for (size_t i = 0; i < c.items.size(); ++i)
                if (ImGui::Selectable(c.items[i].c_str(), static_cast<int>(i) == c.value)) { c.value = static_cast<int>(i); DialogChanged(d, c); }
            ImGui::EndCombo();
        }
        break;
    }
    case DC_EDIT: {
        editBuffers.emplace_back();
        std::string& buf = editBuffers.back();
        buf = SjisToUtf8(c.text.c_str());
        buf.resize(512, '\0');
        ImGui::SetNextItemWidth(g_fontPx * 16);
        if (ImGui::InputText(id.c_str(), buf.data(), buf.size())) c.text = Utf8ToSjis(buf.c_str());
        if (ImGui::IsItemActive()) plat_text_input(true);
        break;
    }
    case DC_BUTTON:
        if (ImGui::Button(id.c_str())) { if (c.id == 1000) DialogReset(d); }
        break;
    case DC_LINK: LinkText(c.text); break;
    case DC_SAMPLE: {
        const DlgControl* combo = DialogControl(d, 1009, c.page);
        if (combo && combo->value >= 0 && static_cast<size_t>(combo->value) < d.fontFaces.size())
            DrawFontSample(d.fontFaces[static_cast<size_t>(combo->value)]);
        break;
    }
    default: break;
    }
}

void UiRunDialog(Dialog& d)
{
    const DialogDef& def = DialogResourceDef(d.resource);
    std::string idName = def.name;
    int shown = 0;   // frames this dialog has drawn: the tab bar takes the asked page on the first two
    auto draw = [&]() {
        if (!BeginDialog(d.caption, idName.c_str())) return;
        bool first = ++shown <= 2;
        std::vector<std::string> edits;
        edits.reserve(64);
        int page = -1;
        for (DlgControl& c : d.controls) {
            if (c.kind == DC_TAB) {
                std::vector<std::string> titles;
                size_t start = 0;
                for (;;) {
                    size_t bar = c.label.find('|', start);
                    titles.push_back(c.label.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
                    if (bar == std::string::npos) break;
                    start = bar + 1;
                }
                if (ImGui::BeginTabBar("##tabs")) {
                    for (size_t t = 0; t < titles.size(); ++t) {
                        ImGuiTabItemFlags f = first && static_cast<int>(t) == c.value ? ImGuiTabItemFlags_SetSelected : 0;
                        if (ImGui::BeginTabItem((titles[t] + "##t" + std::to_string(t)).c_str(), nullptr, f)) {
                            // The bar shows the asked page from its second frame; until then the
                            // page it shows is not the player's choice.
                            if (!first) c.value = static_cast<int>(t);
                            ImGui::EndTabItem();
                        }
                    }
                    ImGui::EndTabBar();
                }
                page = c.value;
                continue;
            }
            if (c.page >= 0 && c.page != page) continue;
            DrawControl(d, c, edits);
        }
        bool ok = false, cancel = RightClickedInside();
        if (OkCancel(def.okText, def.cancelText, true, &ok, &cancel)) {
            DialogClose(d, ok);
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
    };
    RunModal(draw, [&] { return d.closed; }, [&] { DialogClose(d, false); });
}

// The room for a slot dialog's contents in a window that wide (a margin of a character on each
// side): a 640-pixel window holds the whole dialog, its border and every tab's title.
static float SlotDialogRoom(float windowW)
{
    const ImGuiStyle& st = ImGui::GetStyle();
    return windowW - 2 * (st.WindowPadding.x + st.WindowBorderSize) - 2 * static_cast<float>(g_fontPx);
}

// The padding of the page tabs and the gap between them: the style's, or less when the titles
// would not fit in the window otherwise (eleven tabs in a 640-pixel window).
static void SlotTabSpacing(const std::vector<std::string>& titles, float windowW, ImVec2* pad, ImVec2* gap)
{
    const ImGuiStyle& st = ImGui::GetStyle();
    *pad = st.FramePadding;
    *gap = st.ItemInnerSpacing;
    float text = 0;
    for (const std::string& t : titles) text += ImGui::CalcTextSize(t.c_str()).x;
    float n = static_cast<float>(titles.size());
    float room = SlotDialogRoom(windowW);
    if (n == 0 || text + n * (2 * pad->x + gap->x) <= room) return;
    gap->x = std::min(gap->x, 2.0f);
    pad->x = std::clamp((room - text - n * gap->x) / (2 * n), 1.0f, pad->x);
}

// The slot table's columns at the font size: the comment column gives up what the room lacks.
static void SlotColumnWidths(float windowW, float widths[5])
{
    static const float base[5] = {40, 160, 240, 120, 40};
    float s = static_cast<float>(g_fontPx) / 13.0f;
    const ImGuiStyle& st = ImGui::GetStyle();
    float total = 5 * (2 * st.CellPadding.x + 1);   // the cells' padding and borders
    for (int k = 0; k < 5; ++k) total += widths[k] = base[k] * s;
    float over = total - SlotDialogRoom(windowW);
    if (over > 0) widths[2] = std::max(widths[2] - over, 80 * s);
}

void UiRunSlotDialog(SlotDialog& d)
{
    void* thumbTexture = nullptr;
    int thumbSlot = -2;
    uint32_t lastTick = 0;
    int shown = 0;   // frames this dialog has drawn: the tab bar takes the dialog's page on the first two
    auto draw = [&]() {
        const char* caption = d.load ? dlgtext::kSlotLoadCaption : dlgtext::kSlotSaveCaption;
        if (!BeginDialog(caption, "LOADSAVE")) return;
        bool first = ++shown <= 2;
        uint32_t now = plat_time_ms();
        if (now - lastTick >= 20) { SlotDialogTick(d); lastTick = now; }
        ImGui::TextUnformatted(d.load ? dlgtext::kSlotLoadPrompt : dlgtext::kSlotSavePrompt);
        std::vector<std::string> titles;
        for (int t = 0; t < SlotDialogTabCount(d); ++t) titles.push_back(t < 10 ? "Page " + std::to_string(t + 1) : dlgtext::kAutoQuickTab);
        ImVec2 pad, gap;
        SlotTabSpacing(titles, ImGui::GetIO().DisplaySize.x, &pad, &gap);
        ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, pad);
        ImGui::PushStyleVar(ImGuiStyleVar_ItemInnerSpacing, gap);
        if (ImGui::BeginTabBar("##pages")) {
            for (int t = 0; t < static_cast<int>(titles.size()); ++t) {
                ImGuiTabItemFlags f = first && t == d.tab ? ImGuiTabItemFlags_SetSelected : 0;
                if (ImGui::BeginTabItem((titles[static_cast<size_t>(t)] + "##p" + std::to_string(t)).c_str(), nullptr, f)) {
                    if (!first && t != d.tab) SlotDialogSelectTab(d, t);
                    ImGui::EndTabItem();
                }
            }
            ImGui::EndTabBar();
        }
        ImGui::PopStyleVar(2);
        float widths[5];
        SlotColumnWidths(ImGui::GetIO().DisplaySize.x, widths);
        if (ImGui::BeginTable("##slots", 5, ImGuiTableFlags_Borders | ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit)) {
            for (int k = 0; k < 5; ++k) ImGui::TableSetupColumn(dlgtext::kSlotColumns[k], ImGuiTableColumnFlags_WidthFixed, widths[k]);
            ImGui::TableHeadersRow();
            for (size_t r = 0; r < d.rows.size(); ++r) {
                const SlotRow& row = d.rows[r];
                ImGui::TableNextRow();
                ImGui::TableSetColumnIndex(0);
                std::string no = (row.no.empty() ? std::string(" ") : row.no) + "##r" + std::to_string(r);
                if (ImGui::Selectable(no.c_str(), d.selectedRow == static_cast<int>(r),
                                      ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowDoubleClick)) {
                    d.selectedRow = static_cast<int>(r);
                    SlotDialogTick(d);
                    if (ImGui::IsMouseDoubleClicked(0)) SlotDialogActivate(d);
                }
                if (ImGui::IsItemFocused() && ImGui::IsKeyPressed(13, false)) {
                    d.selectedRow = static_cast<int>(r);
                    SlotDialogActivate(d);
                }
                const std::string cells[4] = {SjisToUtf8(row.title.c_str()), SjisToUtf8(row.comment.c_str()),
                                              SjisToUtf8(row.date.c_str()), row.isNew ? "NEW" : ""};
                for (int k = 0; k < 4; ++k) {
                    ImGui::TableSetColumnIndex(k + 1);
                    WantText(cells[k]);
                    ImGui::TextUnformatted(cells[k].c_str());
                }
            }
            ImGui::EndTable();
        }
        // The selected slot's thumbnail and texts.
        if (thumbSlot != d.selectedSlot || (thumbTexture && !plat_overlay_image_alive(thumbTexture))) {
            plat_overlay_image_free(thumbTexture);
            thumbTexture = d.thumbW > 0 ? plat_overlay_image(d.thumb.data(), d.thumbW, d.thumbH, d.thumbW * 3) : nullptr;
            thumbSlot = d.selectedSlot;
        }
        if (thumbTexture) {
            ImGui::Image(static_cast<ImTextureID>(thumbTexture), ImVec2(static_cast<float>(d.thumbW), static_cast<float>(d.thumbH)));
            ImGui::SameLine();
        }
        ImGui::BeginGroup();
        for (const std::string* t : {&d.text1057, &d.text1050, &d.text1049}) {
            std::string u = SjisToUtf8(t->c_str());
            WantText(u);
            ImGui::TextUnformatted(u.c_str());
        }
        ImGui::EndGroup();
        bool ok = false, cancel = RightClickedInside();
        if (OkCancel(d.load ? dlgtext::kSlotLoadButton : dlgtext::kSlotSaveButton, U8("ｷｬﾝｾﾙ"), d.okEnabled, &ok, &cancel)) {
            SlotDialogClose(d, ok);
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
    };
    RunModal(draw, [&] { return d.closed; }, [&] { SlotDialogClose(d, false); });
    plat_overlay_image_free(thumbTexture);
}

void UiRunPicker(Picker& p)
{
    std::string nameBuf;
    bool nameFromModel = true;
    auto draw = [&]() {
        if (!BeginDialog(p.title, "FILEPICKER")) return;
        std::string folder = SjisToUtf8(p.folder.c_str());
        WantText(folder);
        ImGui::Text("%s: %s", dlgtext::kPickFolder, folder.c_str());
        if (ImGui::Button(dlgtext::kPickUp)) { PickerEnter(p, ".."); }
        if (ImGui::BeginListBox("##files", ImVec2(g_fontPx * 30, g_fontPx * 12))) {
            for (const std::string& e : p.entries) {
                std::string u = SjisToUtf8(e.c_str());
                WantText(u);
                bool isFolder = !e.empty() && e.back() == '/';
                if (ImGui::Selectable(u.c_str(), !isFolder && e == p.name, ImGuiSelectableFlags_AllowDoubleClick)) {
                    if (isFolder) { if (ImGui::IsMouseDoubleClicked(0) || ImGui::IsKeyPressed(13)) { PickerEnter(p, e); break; } }
                    else {
                        p.name = e;
                        nameFromModel = true;
                        if (ImGui::IsMouseDoubleClicked(0)) PickerAccept(p);
                    }
                }
            }
            ImGui::EndListBox();
        }
        if (nameFromModel) { nameBuf = SjisToUtf8(p.name.c_str()); nameFromModel = false; }
        WantText(nameBuf.c_str());
        nameBuf.resize(512, '\0');
        ImGui::SetNextItemWidth(g_fontPx * 24);
        if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
        if (ImGui::InputText((std::string(dlgtext::kPickName) + "##name").c_str(), nameBuf.data(), nameBuf.size(),
                             ImGuiInputTextFlags_EnterReturnsTrue)) {
            p.name = Utf8ToSjis(nameBuf.c_str());
            PickerAccept(p);
        } else if (ImGui::IsItemEdited()) {
            p.name = Utf8ToSjis(nameBuf.c_str());
        }
        if (ImGui::IsItemActive()) plat_text_input(true);
        ImGui::Text("%s: %s", dlgtext::kPickType, p.filter.c_str());
        if (!p.message.empty()) {
            WantText(p.message);
            ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(0.75f, 0, 0, 1));
            ImGui::TextUnformatted(p.message.c_str());
            ImGui::PopStyleColor();
        }
        bool ok = false, cancel = RightClickedInside();
        OkCancel(p.saving ? dlgtext::kPickSaveButton : dlgtext::kPickOpenButton, U8("キャンセル"), true, &ok, &cancel);
        if (ok && !p.closed) PickerAccept(p);
        if (cancel) { p.closed = true; p.result = 0; }
        if (p.closed) ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    };
    RunModal(draw, [&] { return p.closed; }, [&] { p.closed = true; p.result = 0; });
}

bool UiRunEnterString(const char* title, const char* prompt, std::string& text)
{
    std::string caption = SjisToUtf8(title ? title : ""), ask = SjisToUtf8(prompt ? prompt : "");
    std::string buf = SjisToUtf8(text.c_str());
    bool closed = false, ok = false;
    auto draw = [&]() {
        if (!BeginDialog(caption, "ENTER_STRING")) return;
        WantText(ask);
        ImGui::TextUnformatted(ask.c_str());
        buf.resize(1024, '\0');
        WantText(buf.c_str());
        ImGui::SetNextItemWidth(g_fontPx * 24);
        if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
        bool entered = ImGui::InputText("##text", buf.data(), buf.size(), ImGuiInputTextFlags_EnterReturnsTrue);
        if (ImGui::IsItemActive()) plat_text_input(true);
        bool okPressed = entered, cancel = RightClickedInside();
        OkCancel("OK", U8("キャンセル"), true, &okPressed, &cancel);
        if (okPressed || cancel) {
            closed = true;
            ok = okPressed && !cancel;
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
    };
    RunModal(draw, [&] { return closed; }, [&] { closed = true; ok = false; });
    if (ok) text = Utf8ToSjis(buf.c_str());
    return ok;
}

bool UiQuestion(const char* text, const char* caption)
{
    return plat_message_box_u8(text, caption, PLAT_BOX_YESNO, PLAT_ICON_QUESTION) == PLAT_ID_YES;
}
