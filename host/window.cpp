// window.cpp -- the main window: handler chain, message pump, screen modes and their scales.
#include "host/window.h"
#include "host/ui.h"
#include "services/config.h"
#include "services/services.h"
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// Runs the main window: it turns platform events into Windows-style messages for a chain of
// handlers, switches between window and full screen, and maps between window pixels and game
// coordinates. HostPumpMessages offers events to the menus first and then passes them to
// HostDispatch, which falls back to default closing behaviour when no handler takes a message.
// HostCreateWindow and HostSetScreenMode fill g_screen from the settings, the registry and the
// pure arithmetic functions. The coordinate functions read the scales and origin stored there, so
// a mode switch must update them together.
ScreenState g_screen = {0, 640, 480, 0, 0, 0, 0, 0, 640, 480, false, false, false, false, 1000, 1000, 0, 0, 0, 0, 0, 0, 0};
void (*g_quitHook)(int code) = nullptr;
void (*g_systemRequestHook)(int request) = nullptr;

static HostHandler g_handlers[kMaxHandlers];
static int g_handlerCount = 0;
// The reply for the message being dispatched. HostDispatch saves and restores it, so nested
// dispatches do not overwrite each other's reply.
static intptr_t g_result = 0;
static std::string g_title = "ＶＥＬＫＩＮ　スクリプトエンジン";
static int g_displayOffX = 0, g_displayOffY = 0;
static int g_pendingRequest = 0;

// ---- handler chain -------------------------------------------------------------------------

void HostAddHandler(HostHandler h)
{
    // A null handler, a duplicate, or one beyond kMaxHandlers is ignored, so a handler runs at
    // most once per message.
    if (!h || g_handlerCount >= kMaxHandlers) return;
    for (int i = 0; i < g_handlerCount; ++i) if (g_handlers[i] == h) return;
    g_handlers[g_handlerCount++] = h;
}

void HostRemoveHandler(HostHandler h)
{
    for (int i = 0; i < g_handlerCount; ++i) {
        if (g_handlers[i] != h) continue;
        // Closes the gap by shifting, because handlers run in the order they were added.
        std::memmove(g_handlers + i, g_handlers + i + 1, sizeof(HostHandler) * static_cast<size_t>(g_handlerCount - i - 1));
        --g_handlerCount;
        return;
    }
}

// Counts only when called from a handler during HostDispatch, and only if some handler reports the
// message as handled.
void HostSetMessageResult(intptr_t r) { g_result = r; }

// Closing runs as a chain: SC_CLOSE becomes WM_CLOSE, which becomes WM_DESTROY, which posts the
// quit. A handler that takes the message at either of the first two steps stops the close there.
// The mask drops the low four bits of the command, which Windows reserves for itself.
static void DefaultProcedure(uint32_t msg, uintptr_t wParam)
{
    if (msg == WM_CLOSE) HostDispatch(WM_DESTROY, 0, 0);
    if (msg == WM_SYSCOMMAND && (wParam & 0xFFF0) == SC_CLOSE) HostDispatch(WM_CLOSE, 0, 0);
}

intptr_t HostDispatch(uint32_t msg, uintptr_t wParam, intptr_t lParam)
{
    intptr_t saved = g_result;
    g_result = 0;
    // Posted before the handlers run, so a handler that takes WM_DESTROY cannot hold back the
    // quit.
    if (msg == WM_DESTROY) plat_post_quit(0);
    bool handled = false;
    // A handler may remove itself or others while it runs: walk a copy.
    HostHandler list[kMaxHandlers];
    // With the count copied too, a handler added during this message first runs on the next one,
    // while one removed during it is still called this time.
    int n = g_handlerCount;
    std::memcpy(list, g_handlers, sizeof(HostHandler) * static_cast<size_t>(n));
    // Every handler sees the message even after one has taken it, and the last to set a result
    // decides the reply.
    for (int i = 0; i < n; ++i)
        if (list[i](nullptr, msg, wParam, lParam)) handled = true;
    intptr_t r = g_result;
    g_result = saved;
    if (!handled) { DefaultProcedure(msg, wParam); return 0; }
    return r;
}

// The hook replaces HostExit and may return; HostPumpMessages then returns at once, leaving later
// events queued and skipping UiAfterPump.
static void EndOnQuit(int code)
{
    if (g_quitHook) { g_quitHook(code); return; }
    HostExit(code);
}

int HostPumpMessages()
{
    int count = 0;
    PlatEvent ev;
    HostCheckSignals();
    HostCheckDroppedCompile();
    while (plat_poll_event(&ev)) {
        ++count;
        // The quit event is never offered to the menus. Events they take still add to the returned
        // count.
        if (ev.type != PE_QUIT && UiTakeEvent(ev)) continue;   // the menus took it
        bool alt = plat_key_down(18);
        switch (ev.type) {
        case PE_QUIT: EndOnQuit(ev.code); return count;
        case PE_KEY_DOWN:
            // As on Windows, Alt, keys pressed with Alt held, and F10 arrive as system key
            // messages. Bit 30 marks an auto-repeat.
            HostDispatch(alt || ev.vk == 18 || ev.vk == 0x79 ? WM_SYSKEYDOWN : WM_KEYDOWN, static_cast<uintptr_t>(ev.vk), ev.repeat ? (1 << 30) : 0);
            break;
        case PE_KEY_UP:
            HostDispatch(alt || ev.vk == 18 || ev.vk == 0x79 ? WM_SYSKEYUP : WM_KEYUP, static_cast<uintptr_t>(ev.vk), static_cast<intptr_t>(0xC0000000u));
            break;
        case PE_MOUSE_MOVE: HostDispatch(WM_MOUSEMOVE, 0, HostMouseParam(ev.x, ev.y)); break;
        case PE_BUTTON_DOWN: case PE_BUTTON_UP: case PE_BUTTON_DOUBLE: {
            // Each button's up and double-click messages follow its down message by 1 and 2, so
            // WM_RBUTTONDOWN + 1 is WM_RBUTTONUP. Slot 0 is a filler, since buttons count from 1.
            static const uint32_t base[4] = {0, WM_LBUTTONDOWN, WM_MBUTTONDOWN, WM_RBUTTONDOWN};
            if (ev.button < 1 || ev.button > 3) break;
            uint32_t m = base[ev.button] + (ev.type == PE_BUTTON_UP ? 1 : ev.type == PE_BUTTON_DOUBLE ? 2 : 0);
            HostDispatch(m, 0, HostMouseParam(ev.x, ev.y));
            break;
        }
        // One notch is 120 in the high word, as in WM_MOUSEWHEEL. A wheel step of -1 gives
        // 0xFF880000, whose high word reads as -120 when taken as signed 16 bits.
        case PE_WHEEL: HostDispatch(WM_MOUSEWHEEL, static_cast<uintptr_t>(static_cast<uint32_t>(ev.wheel * 120) << 16), 0); break;
        case PE_FOCUS_GAINED: HostDispatch(WM_SETFOCUS, 0, 0); break;
        case PE_FOCUS_LOST: HostDispatch(WM_KILLFOCUS, 0, 0); break;
        case PE_MOUSE_LEAVE: HostDispatch(WM_MOUSELEAVE, 0, 0); break;
        case PE_CLOSE: HostDispatch(WM_SYSCOMMAND, SC_CLOSE, 0); break;
        case PE_MINIMISED: HostDispatch(WM_SYSCOMMAND, SC_MINIMIZE, 0); break;
        case PE_MAXIMISED: HostDispatch(WM_SYSCOMMAND, SC_MAXIMIZE, 0); break;
        case PE_RESTORED: HostDispatch(WM_SIZE, 0, 0); break;
        case PE_EXPOSED: HostDispatch(WM_PAINT, 0, 0); break;
        case PE_DISPLAY_CHANGED: HostDispatch(WM_DISPLAYCHANGE, 0, 0); break;
        case PE_DROP_FILE: HostDispatch(WM_DROPFILES, 0, 0); break;
        default: break;
        }
    }
    UiAfterPump();
    return count;
}

// ---- pure screen arithmetic ----------------------------------------------------------------

int ReductionLevel(int gameW, int regSyukusyou, int screenW)
{
    // Games narrower than 1280 are never reduced, whatever the registry or the screen says.
    if (gameW < 1280) return 0;
    int level = regSyukusyou < 0 ? 0 : regSyukusyou > 2 ? 2 : regSyukusyou;
    // A narrow screen can only raise the chosen level: with a registry value of 0, a screen 1100
    // wide gives level 1 and one 1000 wide gives level 2.
    if (screenW < 1280 && level < 1) level = 1;
    if (screenW < 1024) level = 2;
    return level;
}

// The fractions must agree with ReductionScale, or the window and picture sizes drift apart. A
// 1280x720 game becomes 1024x576 at level 1 and 800x450 at level 2.
int ReducedSize(int size, int level) { return level == 1 ? size * 4 / 5 : level == 2 ? size * 5 / 8 : size; }
int ReductionScale(int level) { return level == 1 ? 800 : level == 2 ? 625 : 1000; }

int AspectClass(int w, int h)
{
    // A zero or negative height counts as class 0, which also avoids dividing by it.
    if (h <= 0) return 0;
    // Ratio in hundredths: 4:3 gives 133 (class 0), 16:10 gives 160 (class 1) and 16:9 gives 177
    // (class 2).
    long long r = static_cast<long long>(w) * 100 / h;
    return r <= 135 ? 0 : r < 175 ? 1 : 2;
}

int MonitorClass(int screenW, int screenH, bool detect) { return detect ? AspectClass(screenW, screenH) : 0; }

void ChooseFullScreenSize(int gameW, int gameH, int monitorClass, int reduction, int regW, int regH,
                          const PlatDisplayMode* modes, int count, int* outW, int* outH)
{
    // A registry size needs both values and wins without being checked against the mode list; it
    // is only clamped, so 300x200 becomes 640x480.
    if (regW && regH) {
        *outW = std::min(std::max(regW, 640), 2560);
        *outH = std::min(std::max(regH, 480), 2560);
        return;
    }
    // Aspect classes to try for each monitor class, best first, with -1 ending the row. A class 0
    // monitor accepts only class 0 modes, while the wide ones fall back to the others.
    static const int order[3][3] = {{0, -1, -1}, {1, 2, 0}, {2, 1, 0}};
    int mc = monitorClass < 0 || monitorClass > 2 ? 0 : monitorClass;
    for (int k = 0; k < 3 && order[mc][k] >= 0; ++k) {
        int best = -1;
        for (int i = 0; i < count; ++i) {
            const PlatDisplayMode& m = modes[i];
            if (m.bits <= 14 || AspectClass(m.w, m.h) != order[mc][k] || m.w < gameW || m.h < gameH) continue;
            // Keeps the narrowest mode that holds the whole game, then the lowest; between equal
            // sizes the first listed stays.
            if (best < 0 || m.w < modes[best].w || (m.w == modes[best].w && m.h < modes[best].h)) best = i;
        }
        if (best >= 0) { *outW = modes[best].w; *outH = modes[best].h; return; }
    }
    if (reduction == 1) { *outW = 1024; *outH = 576; return; }
    if (reduction == 2) { *outW = 800; *outH = 450; return; }
    *outW = gameW; *outH = gameH;
}

FitResult ComputeFit(int fullW, int fullH, int gameW, int gameH, int fitMode, int reduction)
{
    FitResult r{};
    if (gameW <= 0 || gameH <= 0) { r.scaleX = r.scaleY = 1000; return r; }
    // Fits are counted in steps of 1/50 and rounded down, so the picture never exceeds the screen.
    // For 800x600 on 1366x768, fx is 85 and fy is 64; the smaller gives scale 1280 and a picture
    // of 1024x768.
    int fx = fullW * 50 / gameW, fy = fullH * 50 / gameH;
    int f = std::min(fx, fy);
    int uniform = f * 20;
    switch (fitMode) {
    case 0:
        if (reduction) { r.scaleX = r.scaleY = uniform; } else { r.scaleX = r.scaleY = 1000; }
        break;
    case 1: r.scaleX = r.scaleY = uniform; break;
    case 2: r.scaleX = 1000; r.scaleY = gameW == 1024 ? 1300 : 1200; break;
    case 3: r.scaleX = 1000; r.scaleY = fy * 20; break;
    case 4: r.scaleX = 1060; r.scaleY = fy * 20; break;
    default: r.scaleX = r.scaleY = 1000; break;
    }
    if (r.scaleX == uniform && r.scaleY == uniform && (fitMode == 1 || (fitMode == 0 && reduction))) {
        r.scaledW = gameW * f / 50;
        r.scaledH = gameH * f / 50;
    } else {
        r.scaledW = static_cast<int>(static_cast<long long>(gameW) * r.scaleX / 1000);
        r.scaledH = static_cast<int>(static_cast<long long>(gameH) * r.scaleY / 1000);
    }
    // Measured against the game size, not the screen, so a magnified picture gives negative
    // offsets: 800 scaled to 1024 gives -112.
    r.offsetX = (gameW - r.scaledW) / 2;
    r.offsetY = (gameH - r.scaledH) / 2;
    return r;
}

bool CorrectWindowPosition(int* x, int* y, const PlatRect& virt, const PlatRect& primary, int clientW, int clientH)
{
    int left = virt.x, top = virt.y;
    int right = std::max(virt.x + virt.w, primary.x + primary.w);
    int bottom = std::max(virt.y + virt.h, primary.y + primary.h);
    // Horizontally the position is rejected, not moved. A 640-wide window may start as far as 512
    // left of the desktop or 128 short of its right edge. This test comes before y is changed, so
    // a rejected position stays untouched.
    if (*x < left - clientW * 8 / 10 || *x > right - clientW / 5) return false;
    if (*y < top) *y = top;
    if (*y > bottom - clientH / 3) *y = bottom - clientH / 3;
    return true;
}

// ---- the window ----------------------------------------------------------------------------

void HostSetTitle(const char* title)
{
    // Null becomes an empty title. This form of assign keeps at most the first 259 bytes and does
    // not read past the end of a shorter text.
    g_title.assign(title ? title : "", 0, 259);
    plat_window_set_title(g_title.c_str());
}
// The pointer holds only until the title is next set.
const char* HostTitle() { return g_title.c_str(); }
int HostScreenMode() { return g_screen.mode; }

// In window mode the menu bar lies above the picture and the debug status bar below it.
static void ResetWindowScale()
{
    g_screen.scaleX = g_screen.scaleY = ReductionScale(g_screen.reduction);
    g_screen.offsetX = g_screen.offsetY = 0;
    g_screen.originX = 0;
    g_screen.originY = UiChromeTop();
}
// The bars are added after the reduction, so they keep their own height at each level.
static int WindowClientH(int h) { return h + UiChromeTop() + UiChromeBottom(); }

bool HostCreateWindow(const char* title)
{
    g_title.assign(title ? title : "", 0, 259);
    g_screen.gameW = setting_int("CLIENT_WIDTH", 640);
    g_screen.gameH = setting_int("CLIENT_HEIGHT", 480);
    if (g_screen.gameW < 1 || g_screen.gameW > 8192) g_screen.gameW = 640;
    if (g_screen.gameH < 1 || g_screen.gameH > 8192) g_screen.gameH = 480;
    PlatRect primary = plat_primary_screen(), virt = plat_virtual_screen();
    g_screen.reduction = ReductionLevel(g_screen.gameW, reg_read_int("RegSyukusyou", 0), primary.w);
    int w = ReducedSize(g_screen.gameW, g_screen.reduction), h = ReducedSize(g_screen.gameH, g_screen.reduction);
    int x = PLAT_POS_SYSTEM, y = PLAT_POS_SYSTEM;
    if (reg_read_int("SaveScreenpos", 1)) {
        // -9999 stands for a value that was never saved; a position is used only when both parts
        // exist.
        int sx = reg_read_int("WinPosX", -9999), sy = reg_read_int("WinPosY", -9999);
        if (sx != -9999 && sy != -9999 && CorrectWindowPosition(&sx, &sy, virt, primary, g_screen.gameW, g_screen.gameH)) {
            x = sx; y = sy;
        } else if (sx != -9999 || sy != -9999) {
            reg_write_text_flushed("WinStat", "0");   // a position off every screen: start windowed
        }
    }
    // Needs g_screen.reduction, so it must follow the ReductionLevel call above.
    ResetWindowScale();
    return plat_window_create(g_title.c_str(), x, y, w, WindowClientH(h));
}

static bool TryMode(int w, int h, int bits, int freq) { return plat_window_fullscreen({w, h, bits, freq}); }

void HostSetScreenMode(int mode)
{
    // The pumps below can run handlers that ask for another mode; while a switch is under way such
    // a request is dropped.
    if (g_screen.switching || mode == g_screen.mode) return;
    g_screen.switching = true;
    HostPumpMessages();
    if (mode == 1) {
        plat_window_set_topmost(true);
        // The size is chosen on the first switch and kept, so later registry changes do not affect
        // it.
        if (!g_screen.fullChosen) {
            PlatDisplayMode modes[256];
            int n = plat_display_modes(modes, 256);
            ChooseFullScreenSize(g_screen.gameW, g_screen.gameH, g_screen.monitorClass, g_screen.reduction,
                                 reg_read_int("RegWidth3", 0), reg_read_int("RegHeight3", 0), modes, n, &g_screen.fullW, &g_screen.fullH);
            g_screen.fullChosen = true;
        }
        // Saved before the mode changes, for the return to the window and for a failed switch.
        plat_window_position(&g_screen.savedX, &g_screen.savedY);
        bool ok = false;
        int W = g_screen.fullW, H = g_screen.fullH;
        if (g_screen.fullFreq) ok = TryMode(W, H, g_screen.fullBits, g_screen.fullFreq);
        else if (g_screen.fullBits == 16 || g_screen.fullBits == 24 || g_screen.fullBits == 32) ok = TryMode(W, H, g_screen.fullBits, 0);
        // Reached when no depth or frequency was configured or that attempt failed; the first
        // depth accepted wins.
        if (!ok) ok = TryMode(W, H, 24, 0) || TryMode(W, H, 32, 0) || TryMode(W, H, 16, 0) || TryMode(W, H, 0, 0);
        // On failure mode and scales stay as they were, so callers learn the outcome from
        // HostScreenMode.
        if (!ok) {
            plat_window_set_position(g_screen.savedX, g_screen.savedY);
            plat_window_set_topmost(g_screen.topmost);
        } else {
            g_screen.mode = 1;
            FitResult f = ComputeFit(W, H, g_screen.gameW, g_screen.gameH, g_screen.fitMode, g_screen.reduction);
            g_screen.scaleX = f.scaleX; g_screen.scaleY = f.scaleY;
            g_screen.offsetX = f.offsetX; g_screen.offsetY = f.offsetY;
            // Centres the picture on the screen, unlike the offsets above: a 1024-wide picture on
            // a 1366-wide screen starts at 171.
            g_screen.originX = (W - f.scaledW) / 2;
            g_screen.originY = (H - f.scaledH) / 2;
        }
    } else {
        // Any mode other than 1 ends up here and is stored as 0.
        plat_window_set_topmost(g_screen.topmost);
        ResetWindowScale();
        plat_window_windowed();
        plat_window_set_client_size(ReducedSize(g_screen.gameW, g_screen.reduction), WindowClientH(ReducedSize(g_screen.gameH, g_screen.reduction)));
        plat_window_set_position(g_screen.savedX, g_screen.savedY);
        g_screen.mode = 0;
    }
    HostPumpMessages();
    g_screen.switching = false;
}

void HostScreenModeRequest(int mode)
{
    // With IGNORESCREENMODE set, the mode is left alone and the wish is passed on as a system
    // request.
    if (!setting_int("IGNORESCREENMODE", 0)) { HostSetScreenMode(mode); return; }
    HostSystemRequest(mode ? 92 : 93);
}

void HostSystemRequest(int request)
{
    if (g_systemRequestHook) { g_systemRequestHook(request); return; }
    // Only one request is held: a newer one replaces it, and 0 means none.
    g_pendingRequest = request;
}

int HostPendingSystemRequest()
{
    // Reading clears the request, so each is delivered once.
    int r = g_pendingRequest;
    g_pendingRequest = 0;
    return r;
}

// ---- game coordinates ----------------------------------------------------------------------

void HostSetDisplayOffset(int x, int y) { g_displayOffX = x; g_displayOffY = y; }

static int TotalOffX() { return g_displayOffX; }
static int TotalOffY() { return g_displayOffY; }

// Scripts give positions and display offsets of any size: the arithmetic runs in 64 bits and
// the result saturates at the int range.
static int Saturate(long long v) { return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX)); }

void ClientToGame(int cx, int cy, int* gx, int* gy)
{
    // A scale that is not positive counts as 1000, which avoids a division by zero. At scale 800
    // with no offsets, client x 512 becomes game x 640.
    int sx = g_screen.scaleX > 0 ? g_screen.scaleX : 1000, sy = g_screen.scaleY > 0 ? g_screen.scaleY : 1000;
    *gx = Saturate((static_cast<long long>(cx) + TotalOffX() - g_screen.originX) * 1000 / sx);
    *gy = Saturate((static_cast<long long>(cy) + TotalOffY() - g_screen.originY) * 1000 / sy);
}

// Undoes ClientToGame only up to rounding: at scale 800 game x 1 lands on the same client pixel as
// 0 and comes back as 0.
void GameToClient(int gx, int gy, int* cx, int* cy)
{
    *cx = Saturate(static_cast<long long>(gx) * g_screen.scaleX / 1000 + g_screen.originX - TotalOffX());
    *cy = Saturate(static_cast<long long>(gy) * g_screen.scaleY / 1000 + g_screen.originY - TotalOffY());
}

bool ClientInGameArea(int cx, int cy)
{
    // Compares in client pixels, because ClientToGame rounds toward zero and could turn a point
    // just left of a magnified picture into 0.
    long long w = static_cast<long long>(g_screen.gameW) * g_screen.scaleX / 1000;
    long long h = static_cast<long long>(g_screen.gameH) * g_screen.scaleY / 1000;
    long long x = static_cast<long long>(cx) + TotalOffX() - g_screen.originX;
    long long y = static_cast<long long>(cy) + TotalOffY() - g_screen.originY;
    return x >= 0 && x <= w && y >= 0 && y <= h;
}

// ---- presentation --------------------------------------------------------------------------

void HostWindowOffset(int* x, int* y) { *x = g_screen.offsetX; *y = g_screen.offsetY; }
int HostTopOffset() { return 0; }
bool HostLetterbox() { return false; }
bool HostPaintingDisabled() { return plat_window_minimised(); }

void HostFitClientArea(int w, int h)
{
    // Full screen keeps its size. In window mode only the client area changes; the game size and
    // scales in g_screen stay.
    if (w <= 0 || h <= 0 || w > 16384 || h > 16384 || g_screen.mode != 0) return;
    plat_window_set_client_size(ReducedSize(w, g_screen.reduction), WindowClientH(ReducedSize(h, g_screen.reduction)));
}

