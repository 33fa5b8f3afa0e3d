// events.cpp -- the event queue both back-ends feed, the keyboard state seen through it,
// and the mapping from SDL scancodes to Windows virtual-key codes.
#include "platform/platform.h"
#include "platform/platform_internal.h"
#include <deque>

static std::deque<PlatEvent> g_queue;
static bool g_keyDown[256];
static bool g_capsLock = false;

void plat_push_event(const PlatEvent& ev) { g_queue.push_back(ev); }

void plat_post_quit(int code)
{
    PlatEvent ev{};
    ev.type = PE_QUIT;
    ev.code = code;
    g_queue.push_back(ev);
}

bool PlatQueuePop(PlatEvent* ev)
{
    if (g_queue.empty()) return false;
    *ev = g_queue.front();
    g_queue.pop_front();
    if (ev->vk >= 0 && ev->vk < 256) {
        if (ev->type == PE_KEY_DOWN) {
            if (ev->vk == 20 && !ev->repeat && !g_keyDown[20]) g_capsLock = !g_capsLock;
            g_keyDown[ev->vk] = true;
        } else if (ev->type == PE_KEY_UP) {
            g_keyDown[ev->vk] = false;
        }
    }
    if (ev->type == PE_FOCUS_LOST)
        for (bool& k : g_keyDown) k = false;
    return true;
}

size_t PlatQueueSize() { return g_queue.size(); }

void PlatQueueClear()
{
    g_queue.clear();
    for (bool& k : g_keyDown) k = false;
    g_capsLock = false;
}

bool plat_key_down(int vk) { return vk >= 0 && vk < 256 && g_keyDown[vk]; }
bool plat_caps_lock() { return g_capsLock; }
void PlatSetCapsLatch(bool on) { g_capsLock = on; }

void plat_set_caps_lock(bool on)
{
    if (on == g_capsLock) return;
    PlatEvent ev{};
    ev.type = PE_KEY_DOWN;
    ev.vk = 20;
    plat_push_event(ev);
    ev.type = PE_KEY_UP;
    plat_push_event(ev);
}

// SDL scancodes are USB HID usage numbers; the table names them by value so that this file
// needs no SDL header.
int plat_vk_from_scancode(int sc)
{
    if (sc >= 4 && sc <= 29) return 'A' + (sc - 4);            // A-Z
    if (sc >= 30 && sc <= 38) return '1' + (sc - 30);          // 1-9
    if (sc == 39) return '0';
    if (sc >= 58 && sc <= 69) return 0x70 + (sc - 58);         // F1-F12
    if (sc >= 104 && sc <= 115) return 0x7C + (sc - 104);      // F13-F24
    if (sc >= 89 && sc <= 97) return 0x61 + (sc - 89);         // numeric pad 1-9
    switch (sc) {
    case 40: return 13;    // Return
    case 41: return 27;    // Escape
    case 42: return 8;     // Backspace
    case 43: return 9;     // Tab
    case 44: return 32;    // Space
    case 45: return 0xBD;  // -
    case 46: return 0xBB;  // =
    case 47: return 0xDB;  // [
    case 48: return 0xDD;  // ]
    case 49: return 0xDC;  // backslash
    case 51: return 0xBA;  // ;
    case 52: return 0xDE;  // '
    case 53: return 0xC0;  // `
    case 54: return 0xBC;  // ,
    case 55: return 0xBE;  // .
    case 56: return 0xBF;  // /
    case 57: return 20;    // Caps Lock
    case 70: return 44;    // Print Screen
    case 71: return 145;   // Scroll Lock
    case 72: return 19;    // Pause
    case 73: return 45;    // Insert
    case 74: return 36;    // Home
    case 75: return 33;    // Page Up
    case 76: return 46;    // Delete
    case 77: return 35;    // End
    case 78: return 34;    // Page Down
    case 79: return 39;    // Right
    case 80: return 37;    // Left
    case 81: return 40;    // Down
    case 82: return 38;    // Up
    case 83: return 144;   // Num Lock
    case 84: return 0x6F;  // numeric pad /
    case 85: return 0x6A;  // numeric pad *
    case 86: return 0x6D;  // numeric pad -
    case 87: return 0x6B;  // numeric pad +
    case 88: return 13;    // numeric pad Enter
    case 98: return 0x60;  // numeric pad 0
    case 99: return 0x6E;  // numeric pad .
    case 100: return 0xE2; // the key beside left Shift
    case 101: return 93;   // Application
    case 135: return 0xE2; // International1 (ro)
    case 136: return 0x15; // International2 (kana)
    case 137: return 0xDC; // International3 (yen)
    case 138: return 0x1C; // International4 (henkan)
    case 139: return 0x1D; // International5 (muhenkan)
    case 224: case 228: return 17;  // Control
    case 225: case 229: return 16;  // Shift
    case 226: case 230: return 18;  // Alt
    case 227: return 91;   // left Windows key
    case 231: return 92;   // right Windows key
    }
    return 0;
}
