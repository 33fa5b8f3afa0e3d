// input.h -- the input model of the main window: key table and logical codes, live flags and
// the frame snapshot, triggers, skip modes, the press filter, the mouse and the joystick.
#pragma once
#include <cstdint>

// Logical codes (virtual-key numbers keyboards do not send) and their key-table bits.
enum LogicalCode { LC_DECIDE = 130, LC_CANCEL = 131, LC_UP = 132, LC_DOWN = 133, LC_DIR134 = 134, LC_DIR135 = 135, LC_SKIP = 136, LC_ERASE = 147 };
enum KeyBit : uint16_t { KB_SELF = 0x001, KB_DECIDE = 0x002, KB_CANCEL = 0x004, KB_UP = 0x008, KB_DOWN = 0x010,
                         KB_DIR134 = 0x020, KB_DIR135 = 0x040, KB_SKIP = 0x080, KB_ERASE = 0x100 };
// Buttons of the press filter: decide (left button), cancel (right), skip (middle).
enum PressFilterBit { PF_DECIDE = 1, PF_CANCEL = 2, PF_SKIP = 4 };
// Trigger slots; codes for the trigger built-in: 9 Tab, 256 back-Tab, the logical codes.
enum Trigger { TR_TAB, TR_BACKTAB, TR_DECIDE, TR_CANCEL, TR_UP, TR_DOWN, TR_DIR134, TR_DIR135, TR_SKIP, TR_ERASE, TR_COUNT };
constexpr int kBackTabCode = 256;

struct InputState {
    uint16_t keyTable[256];
    bool live[256];
    uint32_t pressTime[256];
    bool snap[256];
    uint32_t snapTime[256];
    uint32_t snapStamp;            // time of the snapshot
    bool trigger[TR_COUNT];
    uint32_t triggerTime[TR_COUNT];
    uint32_t counter;              // every recorded press
    int lastKey;                   // last key pressed, read and cleared by a built-in
    int mouseX, mouseY;            // game coordinates
    int snapMouseX, snapMouseY;
    bool mouseMoved, mouseInside;
    uint32_t wheelUpTime, wheelDownTime;
    uint32_t clickTime[3];         // pending clicks for the frame loop (left, right, middle)
    int filterMask, filterCount;   // the press filter (PressFilterBit mask)
    uint32_t filterLast;
    bool blocked;                  // input blocked by the scripts
};
extern InputState g_input;

// Skip switches the modes set (shared with the message text and the menus).
struct SkipModeState {
    int mode;
    bool force, readText, autoMode;
    bool autoAtShift, autoAtCtrl;  // auto held when Shift / Ctrl went down
};
extern SkipModeState g_skipMode;
extern bool g_fastModeFlag;        // FastModeFlg_AR: Ctrl skips read text only
extern int g_menuVariant;          // 0 or the alternative main menu 1-3 chosen by the settings

// The default key table (ERASEONSPACE applied when eraseOnSpace).
void InputDefaultTable(uint16_t table[256], bool eraseOnSpace);
// Fresh input state (start-up and the input-reset built-in); the key table is rebuilt.
void InputReset();
void SetSkipMode(int mode);
// Caps Lock as the skip logic sees it: 0 none, 2 skip read text (CAPSMODE 0), 3 auto (CAPSMODE 1).
int CapsSkipMode();
// The frame snapshot (each pass of the frame loop).
void InputSnapshot();
// Reads a code in this frame's snapshot (or pressed less than 15 ms before it).
bool InputKey(int code);
// The press time when the press is less than 60 ms old (and clears it), else 0.
uint32_t InputTakeTrigger(int code);
uint32_t InputTakeClick(int button);   // 0 left, 1 right, 2 middle
void InputSetFilter(int mask, int count);
// The window messages the input handler sees (also used by tests).
int InputHandler(void* window, uint32_t msg, uintptr_t wParam, intptr_t lParam);
// Joystick: mode from the settings and the user's choice; polled every 10 ms at most.
void JoystickPoll();
int JoystickMode();
void JoystickSetMode(int mode);
// Current time the input model stamps presses with (a hook for tests).
extern uint32_t (*g_inputClock)();
// Mouse tracking: the poll built-in enters the due script functions as calls from the calling
// thread; when this hook is set (tests) it receives them instead. args are x, y (and the mask
// for the key function).
extern void (*g_mouseCallback)(uint32_t function, const int32_t* args, int argc);
