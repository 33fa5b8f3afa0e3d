// input.cpp -- the input handler of the main window, skip modes, the press filter, the frame
// snapshot, the joystick, and the input and configuration built-ins.
#include "host/input.h"
#include "services/config.h"
#include "host/window.h"
#include "platform/platform.h"
#include "vm/frameloop.h"
#include "vm/object.h"
#include "vm/thread.h"
#include "vm/vm.h"
#include <cstring>
#include <vector>

// Turns window messages into the key, button and mouse state the scripts poll. InputHandler writes
// the live state, press times and one-shot triggers; InputSnapshot freezes a copy that InputKey
// reads, while the InputTake functions consume triggers and clicks directly. Key and button
// presses also steer the skip mode, which is mirrored into g_skip. The joystick joins in by
// queueing key events. Mouse tracking is a second handler that only records button changes, and a
// later poll turns them into script calls.
InputState g_input;
SkipModeState g_skipMode;
bool g_fastModeFlag = false;
int g_menuVariant = 0;
static uint32_t DefaultClock() { return plat_time_ms(); }
// Every time stamp in this file comes from this pointer, so replacing it moves filter, triggers,
// snapshot and tracking together. Ages are unsigned differences, which stay right when the counter
// wraps.
uint32_t (*g_inputClock)() = DefaultClock;
// When set, bi_mouse_track_poll hands the due calls to this function and enters no script frames.
void (*g_mouseCallback)(uint32_t function, const int32_t* args, int argc) = nullptr;

// Clock units, milliseconds with the default clock: the quiet time that ends the press filter, the
// age at which an untaken trigger expires, and how long a finished press still shows in a
// snapshot.
static constexpr uint32_t kFilterWindow = 350;
static constexpr uint32_t kTriggerAge = 60;
static constexpr uint32_t kSnapGrace = 15;

void InputDefaultTable(uint16_t t[256], bool eraseOnSpace)
{
    // Keys in neither the ranges nor the lists below keep just their own code.
    for (int i = 0; i < 256; ++i) t[i] = KB_SELF;
    static const int zero[][2] = {{0, 4}, {6, 8}, {10, 11}, {14, 15}, {18, 19}, {21, 22}, {24, 26}, {28, 31},
                                  {41, 44}, {57, 63}, {91, 95}, {112, 143}, {146, 255}};
    // Both ends of a range are included, so {6, 8} clears 6, 7 and 8.
    for (const auto& r : zero) for (int i = r[0]; i <= r[1]; ++i) t[i] = 0;
    for (int k : {13, 32, 88}) t[k] = 0x003;
    for (int k : {27, 35, 45, 46, 90, 96}) t[k] = 0x005;
    for (int k : {38, 104}) t[k] = 0x009;
    for (int k : {40, 98}) t[k] = 0x011;
    for (int k : {39, 100}) t[k] = 0x021;
    for (int k : {37, 102}) t[k] = 0x041;
    for (int k : {16, 17, 20}) t[k] = 0x081;
    // Has to come after the loop that gives 32 the same mask as 13 and 88, or it would be
    // overwritten.
    if (eraseOnSpace) t[32] = 0x101;
}

void InputReset()
{
    // Clears the block flag, the press filter and pending triggers as well as held keys. The skip
    // mode lives in g_skipMode and is left as it is.
    std::memset(&g_input, 0, sizeof g_input);
    InputDefaultTable(g_input.keyTable, setting_int("ERASEONSPACE", 0) != 0);
    // The memset left this false, and without the line the mouse would count as outside until its
    // next move.
    g_input.mouseInside = true;
}

// ---- skip modes ----------------------------------------------------------------------------

void SetSkipMode(int mode)
{
    // The fast-mode flag follows its stored value, which the scripts set (set_read_skip_mode)
    // as well as the speed dialog.
    g_fastModeFlag = reg_read_int("FastModeFlg_AR", g_fastModeFlag ? 1 : 0) != 0;
    g_skipMode.mode = mode;
    bool force = false, read = false, autoMode = false;
    switch (mode) {
    // With the fast-mode flag set, mode 1 skips read text only; without it, mode 1 forces the
    // skip.
    case 1: (g_fastModeFlag ? read : force) = true; break;
    case 2: read = true; break;
    case 3: autoMode = true; break;
    case 4: force = true; break;
    // Mode 5 behaves as mode 1 under menu variant 1 and as mode 4 under the others. At most one of
    // the three switches ends up set; mode 0 and unknown modes clear them all.
    case 5: if (g_menuVariant == 1) (g_fastModeFlag ? read : force) = true; else force = true; break;
    case 6: force = true; break;
    default: break;
    }
    g_skipMode.force = force;
    g_skipMode.readText = read;
    g_skipMode.autoMode = autoMode;
    // The frame loop's skip switches follow the mode.
    g_skip.all = force;
    g_skip.readText = read;
    g_skip.autoAdvance = autoMode;
    // Cleared on every mode change, so a skip without drawing does not outlive the mode it was
    // started in.
    g_skip.withoutDrawing = false;
}

int CapsSkipMode()
{
    // Worked out afresh on each call and not stored in g_skipMode. The results use SetSkipMode's
    // numbers: 2 for read text, 3 for auto, 0 for no effect.
    if (g_input.blocked || !plat_caps_lock()) return 0;
    return setting_int("CAPSMODE", 0) == 1 ? 3 : 2;
}

static bool AutoHeld() { return g_skipMode.autoMode || CapsSkipMode() == 3; }

static void SkipOnKey(int vk, bool down, bool repeat)
{
    // Neither a press nor a release leaves mode 6; another SetSkipMode call is needed.
    if (g_skipMode.mode == 6) return;   // held by the scripts
    if (down) {
        if (vk == 16) {
            // Remembered on the first press only. By the time of an auto-repeat SetSkipMode(2) has
            // already cleared autoMode, and saving again would make the release return to 0 where
            // it should return to 3.
            if (!repeat) g_skipMode.autoAtShift = AutoHeld();
            if (!plat_caps_lock() || g_input.blocked) SetSkipMode(2);
        } else if (vk == 20) {
            // Caps Lock's own skipping comes from CapsSkipMode, so the stored mode is dropped
            // here.
            SetSkipMode(0);
        } else if (vk == 17) {
            if (!repeat) g_skipMode.autoAtCtrl = AutoHeld();
            SetSkipMode(setting_int("CTRLKEYDEF", 0) ? 1 : 4);
        }
    } else if (vk == 16 || vk == 17) {
        // Letting go returns to auto mode if it was on when the key went down, else to no
        // skipping.
        SetSkipMode((vk == 16 ? g_skipMode.autoAtShift : g_skipMode.autoAtCtrl) ? 3 : 0);
    }
}

// ---- the press filter ----------------------------------------------------------------------

void InputSetFilter(int mask, int count)
{
    g_input.filterMask = mask;
    g_input.filterCount = count;
    g_input.filterLast = g_inputClock();
    // A count of n swallows n - 1 presses, so 1 or less has nothing to swallow and turns the
    // filter off.
    if (count <= 1) g_input.filterMask = 0;
}

// False when the press is swallowed. keyBit is the key-table bit of the logical button.
static bool FilterPasses(int keyBit, uint32_t now)
{
    if (!g_input.filterMask) return true;
    // After 350 without a swallowed press the filter ends for good, and this press goes through.
    if (now - g_input.filterLast >= kFilterWindow) { g_input.filterMask = 0; return true; }
    int bit = keyBit == KB_DECIDE ? PF_DECIDE : keyBit == KB_CANCEL ? PF_CANCEL : keyBit == KB_SKIP ? PF_SKIP : 0;
    // Buttons outside the mask pass without using up the count or restarting the window.
    if (!(g_input.filterMask & bit)) return true;
    // Each swallowed press restarts the window, so rapid clicking cannot simply outlast it.
    g_input.filterLast = now;
    // With a count of 3 the first press leaves 2, the second leaves 1 and clears the mask, and the
    // third passes.
    if (--g_input.filterCount <= 1) g_input.filterMask = 0;
    return false;
}

// ---- key and mouse handling ----------------------------------------------------------------

static const struct { int bit, code, trig; } kLogical[] = {
    {KB_DECIDE, LC_DECIDE, TR_DECIDE}, {KB_CANCEL, LC_CANCEL, TR_CANCEL}, {KB_UP, LC_UP, TR_UP}, {KB_DOWN, LC_DOWN, TR_DOWN},
    {KB_DIR134, LC_DIR134, TR_DIR134}, {KB_DIR135, LC_DIR135, TR_DIR135}, {KB_SKIP, LC_SKIP, TR_SKIP}, {KB_ERASE, LC_ERASE, TR_ERASE}};

static void Press(int code, uint32_t now)
{
    // live lasts until the release, while pressTime stays behind for the snapshot's grace and for
    // InputTakeTrigger.
    g_input.live[code] = true;
    g_input.pressTime[code] = now;
    ++g_input.counter;
}

static void SetTrigger(int t, uint32_t now)
{
    g_input.trigger[t] = true;
    g_input.triggerTime[t] = now;
    // A cancel while Caps Lock skips read text turns Caps Lock off.
    if (t == TR_CANCEL && CapsSkipMode() == 2) plat_set_caps_lock(false);
}

static void KeyDown(int vk, bool repeat)
{
    uint32_t now = g_inputClock();
    // Comes before the block test, so Shift, Ctrl and Caps Lock change the skip mode even while
    // input is blocked.
    SkipOnKey(vk, true, repeat);
    // Using the keyboard withdraws the mouse-moved flag until the pointer moves again.
    g_input.mouseMoved = false;
    if (g_input.blocked) return;
    uint16_t mask = g_input.keyTable[vk];
    // Tab is handled apart because its meaning depends on Shift: alone it acts as TAB and DIR135,
    // with Shift as BACKTAB and DIR134. The return keeps it out of the table loop.
    if (vk == 9 && (mask & KB_SELF)) {
        Press(9, now);
        g_input.lastKey = 9;
        if (plat_key_down(16)) { SetTrigger(TR_BACKTAB, now); SetTrigger(TR_DIR134, now); Press(LC_DIR134, now); }
        else { SetTrigger(TR_TAB, now); SetTrigger(TR_DIR135, now); Press(LC_DIR135, now); }
        return;
    }
    // The key's own code is not filtered; it is pressed even when the filter below swallows its
    // logical button.
    if (mask & KB_SELF) { Press(vk, now); g_input.lastKey = vk; }
    for (const auto& l : kLogical) {
        if (!(mask & l.bit)) continue;
        bool filtered = l.bit == KB_DECIDE || l.bit == KB_CANCEL || l.bit == KB_SKIP;
        // Skips this button only; the key's other logical buttons are still tried.
        if (filtered && !FilterPasses(l.bit, now)) continue;
        SetTrigger(l.trig, now);
        Press(l.code, now);
    }
}

static void KeyUp(int vk)
{
    uint16_t mask = g_input.keyTable[vk];
    SkipOnKey(vk, false, false);
    // Done without a block test, so a key released while input is blocked is not found held after
    // unblocking.
    g_input.live[vk] = false;
    for (const auto& l : kLogical) if (mask & l.bit) g_input.live[l.code] = false;
    if (vk == 9) {
        // Tab's press set these outside the key table, so the mask loop above does not clear them.
        g_input.trigger[TR_TAB] = g_input.trigger[TR_BACKTAB] = false;
        g_input.live[LC_DIR134] = g_input.live[LC_DIR135] = false;
    }
}

static void MouseMoveTo(int cx, int cy)
{
    int gx, gy;
    ClientToGame(cx, cy, &gx, &gy);
    // Dragging out of the game area ends the held buttons without waiting for the button-up.
    if (!ClientInGameArea(cx, cy)) g_input.live[LC_DECIDE] = g_input.live[LC_CANCEL] = g_input.live[LC_SKIP] = false;
    // Compared in game coordinates: a move message that lands on the same game pixel does not
    // count as movement.
    if (gx != g_input.mouseX || gy != g_input.mouseY) {
        g_input.mouseMoved = true;
        g_input.mouseX = gx;
        g_input.mouseY = gy;
    }
    g_input.mouseInside = true;
}

static void ButtonDown(int which, int cx, int cy)
{
    static const int codes[3] = {LC_DECIDE, LC_CANCEL, LC_SKIP};
    static const int bits[3] = {KB_DECIDE, KB_CANCEL, KB_SKIP};
    static const int trigs[3] = {TR_DECIDE, TR_CANCEL, TR_SKIP};
    uint32_t now = g_inputClock();
    MouseMoveTo(cx, cy);
    // Capture makes the button-up reach this window even when the pointer has left it by then.
    plat_mouse_capture(true);
    // A left or right click ends skipping even while blocked or filtered, but the middle button
    // does not, being a skip button itself.
    if (which < 2 && g_skipMode.mode != 6) SetSkipMode(0);
    if (g_input.blocked) return;
    // The middle button is never filtered.
    if (which < 2 && !FilterPasses(bits[which], now)) return;
    Press(codes[which], now);
    SetTrigger(trigs[which], now);
    // Zero means no click in clickTime, so a click at clock 0 is stored as 1.
    g_input.clickTime[which] = now ? now : 1;
}

static void ButtonUp(int which, int cx, int cy)
{
    static const int codes[3] = {LC_DECIDE, LC_CANCEL, LC_SKIP};
    MouseMoveTo(cx, cy);
    plat_mouse_capture(false);
    g_input.live[codes[which]] = false;
}

int InputHandler(void*, uint32_t msg, uintptr_t wParam, intptr_t lParam)
{
    switch (msg) {
    case WM_KEYDOWN: case WM_KEYUP: {
        int vk = static_cast<int>(wParam);
        if (vk < 0 || vk >= 256) return 0;
        // Bit 30 of lParam is the key's previous state, set when the message is an auto-repeat.
        if (msg == WM_KEYDOWN) KeyDown(vk, (lParam & (1 << 30)) != 0); else KeyUp(vk);
        return 0;
    }
    case WM_SYSKEYDOWN: case WM_SYSKEYUP: {
        int vk = static_cast<int>(wParam);
        // A key released while Alt is held still ends its press.
        if (msg == WM_SYSKEYUP && vk >= 0 && vk < 256) KeyUp(vk);
        // Alt is reported as handled while the scripts block input.
        return vk == 18 && g_input.blocked ? 1 : 0;
    }
    case WM_SETFOCUS: case WM_KILLFOCUS:
        // A key released while another window has the focus sends no key-up here and would stay
        // held.
        std::memset(g_input.live, 0, sizeof g_input.live);
        return 0;
    case WM_MOUSEMOVE: MouseMoveTo(HostParamX(lParam), HostParamY(lParam)); return 0;
    // Windows sends the double-click message in place of the second button-down, so it has to
    // count as a press.
    case WM_LBUTTONDOWN: case WM_LBUTTONDBLCLK: ButtonDown(0, HostParamX(lParam), HostParamY(lParam)); return 0;
    case WM_RBUTTONDOWN: case WM_RBUTTONDBLCLK: ButtonDown(1, HostParamX(lParam), HostParamY(lParam)); return 0;
    case WM_MBUTTONDOWN: case WM_MBUTTONDBLCLK: ButtonDown(2, HostParamX(lParam), HostParamY(lParam)); return 0;
    case WM_LBUTTONUP: ButtonUp(0, HostParamX(lParam), HostParamY(lParam)); return 0;
    case WM_RBUTTONUP: ButtonUp(1, HostParamX(lParam), HostParamY(lParam)); return 0;
    case WM_MBUTTONUP: ButtonUp(2, HostParamX(lParam), HostParamY(lParam)); return 0;
    case WM_MOUSEWHEEL: {
        // The high word is signed: 0xFF88 becomes -120, a turn downwards.
        int delta = static_cast<int16_t>((wParam >> 16) & 0xFFFF);
        (delta > 0 ? g_input.wheelUpTime : g_input.wheelDownTime) = g_inputClock();
        return 0;
    }
    case WM_MOUSELEAVE: g_input.mouseInside = false; return 0;
    }
    return 0;
}

void InputSnapshot()
{
    g_input.snapStamp = g_inputClock();
    if (g_input.blocked) {
        // Clearing snapTime too keeps the grace in InputKey from showing a press made just before
        // the block. The snapshot's mouse position stays at its last unblocked value.
        std::memset(g_input.snap, 0, sizeof g_input.snap);
        std::memset(g_input.snapTime, 0, sizeof g_input.snapTime);
        return;
    }
    std::memcpy(g_input.snap, g_input.live, sizeof g_input.snap);
    std::memcpy(g_input.snapTime, g_input.pressTime, sizeof g_input.snapTime);
    g_input.snapMouseX = g_input.mouseX;
    g_input.snapMouseY = g_input.mouseY;
}

bool InputKey(int code)
{
    if (code < 0 || code > 255) return false;
    if (g_input.snap[code]) return true;
    uint32_t t = g_input.snapTime[code];
    // Catches a tap that fell between two snapshots: pressed at 1000 and released at 1004, it
    // still reads as held at 1010 (age 10) but not at 1016.
    return t && g_input.snapStamp - t < kSnapGrace;
}

static int TriggerOfCode(int code)
{
    switch (code) {
    case 9: return TR_TAB;
    case kBackTabCode: return TR_BACKTAB;
    case LC_DECIDE: return TR_DECIDE;
    case LC_CANCEL: return TR_CANCEL;
    case LC_UP: return TR_UP;
    case LC_DOWN: return TR_DOWN;
    case LC_DIR134: return TR_DIR134;
    case LC_DIR135: return TR_DIR135;
    case LC_SKIP: return TR_SKIP;
    case LC_ERASE: return TR_ERASE;
    }
    return -1;
}

uint32_t InputTakeTrigger(int code)
{
    uint32_t now = g_inputClock();
    int t = TriggerOfCode(code);
    // Codes with a trigger of their own are taken from the latch; other codes fall through to
    // pressTime. Either way a press is handed out once, and only while younger than 60.
    if (t >= 0) {
        if (!g_input.trigger[t]) return 0;
        uint32_t at = g_input.triggerTime[t];
        if (now - at >= kTriggerAge) return 0;
        g_input.trigger[t] = false;
        // Zero tells the caller there was no press, so a trigger set at clock 0 returns 1.
        return at ? at : 1;
    }
    if (code < 0 || code > 255) return 0;
    uint32_t at = g_input.pressTime[code];
    if (!at || now - at >= kTriggerAge) return 0;
    g_input.pressTime[code] = 0;
    return at;
}

uint32_t InputTakeClick(int button)
{
    if (button < 0 || button > 2) return 0;
    uint32_t at = g_input.clickTime[button];
    // Cleared before the age test, so a stale click is dropped as well.
    g_input.clickTime[button] = 0;
    if (!at || g_inputClock() - at > kTriggerAge) return 0;
    return at;
}

// ---- joystick ------------------------------------------------------------------------------

static int g_joyMode = -1;          // -1: from the settings on first use
static uint32_t g_joyLast = 0;
static bool g_joyStopped = false;
static bool g_joyHeld[2][6];        // left, right, up, down, escape, return

int JoystickMode()
{
    // Read once and cached; a negative mode passed to JoystickSetMode brings the setting back.
    if (g_joyMode < 0) g_joyMode = setting_int("JOYUSE", 0);
    return g_joyMode;
}
void JoystickSetMode(int mode) { g_joyMode = mode; g_joyStopped = false; }
// Both the mode and the registry value must be non-zero. The registry is asked again on each call,
// so a change there takes effect while running.
static bool JoystickEnabled() { return JoystickMode() != 0 && reg_read_int("JoyUse", 0) != 0; }

static void SendKey(int vk, bool down)
{
    PlatEvent ev{};
    ev.type = down ? PE_KEY_DOWN : PE_KEY_UP;
    ev.vk = vk;
    plat_push_event(ev);
}

void JoystickPoll()
{
    if (g_joyStopped || !JoystickEnabled()) return;
    uint32_t now = g_inputClock();
    // At most one reading every 10 clock units, however often the loop calls.
    if (now - g_joyLast < 10) return;
    g_joyLast = now;
    int pads = JoystickMode() == 2 ? 2 : 1;
    for (int p = 0; p < pads; ++p) {
        PlatJoy j;
        bool read = plat_joystick_read(p, &j);
        // The centred position makes every state false, so the comparison below sends the missing
        // key-ups.
        if (!read) j = PlatJoy{32768, 32768, 0};   // nothing plugged in: whatever it held is let go
        // 10922 and 54612 are one sixth and five sixths of 65535, so a direction counts only near
        // the end of its axis. Buttons 1 and 3 give Escape, 2 and 4 give Return.
        bool state[6] = {j.x < 10922, j.x > 54612, j.y < 10922, j.y > 54612, (j.buttons & 5) != 0, (j.buttons & 10) != 0};
        // The first pad sends the arrow keys, the second the numeric keypad's 4, 6, 8 and 2.
        static const int arrows[2][4] = {{37, 39, 38, 40}, {100, 102, 104, 98}};
        for (int k = 0; k < 6; ++k) {
            // Only changes are sent, so a held direction gives one key-down and, later, one
            // key-up.
            if (state[k] == g_joyHeld[p][k]) continue;
            g_joyHeld[p][k] = state[k];
            int vk = k < 4 ? arrows[p][k] : k == 4 ? 27 : 13;
            SendKey(vk, state[k]);
        }
    }
}

// ---- mouse tracking ------------------------------------------------------------------------

struct TrackButton {
    uint32_t fn[7];                // held, click, double click, drag start, drag move, drag end, after reset
    // pending marks a press not yet known to be a click or a drag; released marks a button-up
    // since the last poll.
    bool down, pending, dragging, dbl, released;
    uint32_t pressTime;
    int pressX, pressY;
};
static struct {
    bool on;
    uint32_t everyPoll, onMove, onKeys;
    int lastX, lastY;
    TrackButton b[2];
} g_track;

static int TrackHandler(void*, uint32_t msg, uintptr_t, intptr_t lParam)
{
    int which = -1, kind = 0;
    switch (msg) {
    case WM_LBUTTONDOWN: which = 0; kind = 1; break;
    case WM_LBUTTONDBLCLK: which = 0; kind = 3; break;
    case WM_LBUTTONUP: which = 0; kind = 2; break;
    case WM_RBUTTONDOWN: which = 1; kind = 1; break;
    case WM_RBUTTONDBLCLK: which = 1; kind = 3; break;
    case WM_RBUTTONUP: which = 1; kind = 2; break;
    default: return 0;
    }
    TrackButton& b = g_track.b[which];
    int gx, gy;
    ClientToGame(HostParamX(lParam), HostParamY(lParam), &gx, &gy);
    if (kind == 1 || kind == 3) {
        // Only notes the press; the script functions are chosen in TrackPoll.
        b.down = true; b.pending = true; b.dragging = false; b.released = false;
        b.dbl = kind == 3;
        b.pressTime = g_inputClock();
        b.pressX = gx; b.pressY = gy;
        PlatRect r;
        GameToClient(0, 0, &r.x, &r.y);
        int x2, y2;
        GameToClient(g_screen.gameW, g_screen.gameH, &x2, &y2);
        r.w = x2 - r.x; r.h = y2 - r.y;
        // Keeps the pointer within the game's rectangle until the button is released, so a drag
        // cannot leave it.
        plat_cursor_confine(&r);
    } else {
        b.down = false;
        b.released = true;
        plat_cursor_confine(nullptr);
    }
    return 0;
}

// Calls found by a poll, in the order they are due.
struct TrackCall { uint32_t fn; int32_t args[3]; int argc; };
static std::vector<TrackCall> g_dueCalls;

static void Call(uint32_t fn, int x, int y, int mask = -1)
{
    if (!fn) return;
    // The mask is passed as a third argument only when there is one; position calls get two.
    g_dueCalls.push_back({fn, {x, y, mask}, mask < 0 ? 2 : 3});
}

static void TrackPoll()
{
    if (!g_track.on) return;
    int x = g_input.mouseX, y = g_input.mouseY;
    Call(g_track.everyPoll, x, y);
    if (x != g_track.lastX || y != g_track.lastY) Call(g_track.onMove, x, y);
    g_track.lastX = x; g_track.lastY = y;
    // Taking the triggers uses them up, so a script asking for the same keys afterwards finds
    // nothing. Page Down together with erase gives 2 | 4 = 6.
    int mask = (InputTakeTrigger(33) ? 1 : 0) | (InputTakeTrigger(34) ? 2 : 0) | (InputTakeTrigger(LC_ERASE) ? 4 : 0);
    if (mask) Call(g_track.onKeys, x, y, mask);
    uint32_t now = g_inputClock();
    for (TrackButton& b : g_track.b) {
        if (b.down) Call(b.fn[0], x, y);
        // Dropping pending here means the second press brings neither a click nor a drag when it
        // is released.
        if (b.dbl) { b.dbl = false; b.pending = false; Call(b.fn[2], x, y); }
        if (b.pending) {
            // Widened because a script can set any mouse position, and an int difference could
            // overflow.
            long long dx = static_cast<long long>(x) - b.pressX, dy = static_cast<long long>(y) - b.pressY;
            bool moved = dx > 8 || dx < -8 || dy > 8 || dy < -8;
            // A drag starts beyond 8 pixels on either axis, or after 250 without moving: 8 pixels
            // is still a click, 9 is a drag. It is reported at the point of the press.
            if (b.down && (moved || now - b.pressTime > 250)) {
                b.pending = false; b.dragging = true;
                Call(b.fn[3], b.pressX, b.pressY);
            } else if (!b.down && b.released) {
                // A press and release between two polls also ends here and counts as a click,
                // however far the pointer went.
                b.pending = false;
                Call(b.fn[1], b.pressX, b.pressY);
            }
        } else if (b.dragging) {
            // Called on each poll of the drag, whether or not the pointer moved.
            if (b.down) Call(b.fn[4], x, y);
            else { b.dragging = false; Call(b.fn[5], x, y); }
        }
        b.released = false;
    }
}

// ---- built-ins -----------------------------------------------------------------------------

static uint32_t FnArg(int i) { return BiArgc() > i ? static_cast<uint32_t>(BiInt(i)) : 0u; }

void bi_input_key(int) { vm_push_int(InputKey(BiInt(0)) ? 1 : 0); }
void bi_input_trigger(int) { vm_push_int(static_cast<int32_t>(InputTakeTrigger(BiInt(0)))); }
// Reading clears it, so each key is reported once.
void bi_input_last_key(int) { int k = g_input.lastKey; g_input.lastKey = 0; vm_push_int(k); }
void bi_input_count(int) { vm_push_int(static_cast<int32_t>(g_input.counter)); }
void bi_mouse_x(int) { vm_push_int(g_input.mouseX); }
void bi_mouse_y(int) { vm_push_int(g_input.mouseY); }
void bi_mouse_set_pos(int)
{
    int x = BiInt(0), y = BiInt(1);
    // An x of -10000 puts the cursor back at the last known game position.
    if (x == -10000) { x = g_input.mouseX; y = g_input.mouseY; }
    int cx, cy;
    GameToClient(x, y, &cx, &cy);
    plat_cursor_warp(cx, cy);
    // Stored at once so that a script reading the position next sees it without waiting for a move
    // message.
    g_input.mouseX = x; g_input.mouseY = y;
    vm_push_int(0);
}
void bi_mouse_inside(int) { vm_push_int(g_input.mouseInside ? 1 : 0); }
void bi_mouse_moved(int) { vm_push_int(g_input.mouseMoved ? 1 : 0); }
void bi_mouse_set_moved(int) { g_input.mouseMoved = BiInt(0) != 0; vm_push_int(0); }
void bi_mouse_wheel_up(int) { vm_push_int(static_cast<int32_t>(g_input.wheelUpTime)); }
void bi_mouse_wheel_down(int) { vm_push_int(static_cast<int32_t>(g_input.wheelDownTime)); }
void bi_caps_lock(int) { vm_push_int(plat_caps_lock() ? 1 : 0); }
void bi_caps_lock_set(int) { plat_set_caps_lock(BiInt(0) != 0); vm_push_int(0); }
void bi_key_async(int)
{
    int vk = BiInt(0);
    // Asks the platform directly, so it answers even while input is blocked and does not wait for
    // a snapshot.
    vm_push_int(vk >= 0 && vk < 127 && plat_key_down(vk) ? 1 : 0);
}
void bi_input_filter(int) { InputSetFilter(BiInt(0), BiInt(1)); vm_push_int(0); }
void bi_input_block(int) { g_input.blocked = true; vm_push_int(0); }
void bi_input_unblock(int) { g_input.blocked = false; vm_push_int(0); }
void bi_input_reset(int) { InputReset(); vm_push_int(0); }
void bi_joy_mode(int) { vm_push_int(JoystickMode()); }
void bi_joy_set_mode(int) { JoystickSetMode(BiInt(0)); vm_push_int(0); }
void bi_joy_enabled(int) { vm_push_int(JoystickEnabled() ? 1 : 0); }
void bi_cursor_hide(int) { plat_cursor_show(false); vm_push_int(0); }
void bi_cursor_shown(int) { vm_push_int(plat_cursor_shown() ? 1 : 0); }
void bi_mouse_track_start(int)
{
    g_track.on = true;
    g_track.everyPoll = FnArg(0); g_track.onMove = FnArg(1); g_track.onKeys = FnArg(2);
    // Starting from the current position keeps the first poll from reporting a move.
    g_track.lastX = g_input.mouseX; g_track.lastY = g_input.mouseY;
    HostAddHandler(TrackHandler);
    vm_push_int(0);
}
static void SetButtonFunctions(TrackButton& b)
{
    for (int i = 0; i < 7; ++i) b.fn[i] = FnArg(i);
    // A press in progress is forgotten, so new functions do not receive the end of a gesture begun
    // under the old ones.
    b.down = b.pending = b.dragging = b.dbl = b.released = false;
}
void bi_mouse_track_left(int) { SetButtonFunctions(g_track.b[0]); vm_push_int(0); }
void bi_mouse_track_right(int) { SetButtonFunctions(g_track.b[1]); vm_push_int(0); }
// Manages the stack itself: the due functions are entered as calls made from here, the
// first due one on top so that it runs first and returns into the next.
void bi_mouse_track_poll(int argc)
{
    for (int i = 0; i < argc; ++i) vm_pop();
    // The poll's own result has to go on the stack before the frames entered below add their
    // arguments.
    if (BiKeepsResult()) vm_push_int(0);
    g_dueCalls.clear();
    TrackPoll();
    std::vector<TrackCall> calls;
    // Moved to a local list so that a callback that polls again cannot change the one being
    // walked.
    calls.swap(g_dueCalls);
    if (g_mouseCallback) {
        for (const TrackCall& c : calls) g_mouseCallback(c.fn, c.args, c.argc);
        return;
    }
    ScriptThread* t = g_thread;
    if (!t) return;
    // Walks from last to first: with three calls the order is 2, 1, 0, which leaves call 0 on top.
    for (size_t k = calls.size(); k-- > 0;) {
        const TrackCall& c = calls[k];
        const uint8_t* target = LookupFunction(c.fn);
        if (!target) {
            ScriptError("mouse_track_poll : 関数[%08X]が見つかりません", c.fn);
            continue;
        }
        if (t->depth + 1 >= kMaxFrames - 1) break;   // no room for more calls
        // Set on the frame that is current before the push, the one the new call returns into.
        g_frame->discard = 1;
        PushFrame(t);
        MakeCurrent(t);
        // For x, y, mask the pushes are mask, y, x, and then the count above them.
        for (int a = c.argc - 1; a >= 0; --a) vm_push_int(c.args[a]);   // the first argument on top
        vm_push_int(c.argc);
        // Taken after the arguments and their count are pushed, so the function's locals start
        // above them.
        g_frame->localsBase = g_frame->stackTop;
        g_frame->pc = target;
    }
}

void bi_mouse_track_stop(int)
{
    HostRemoveHandler(TrackHandler);
    g_track.on = false;
    // Tracking may stop in mid-press; with the handler removed, the button-up would no longer lift
    // the cursor's confinement.
    plat_mouse_capture(false);
    plat_cursor_confine(nullptr);
    vm_push_int(0);
}
