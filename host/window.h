// window.h -- the main window: its handler chain and message pump, the screen modes with
// their full-screen choice and fit scales, and the game-coordinate conversions.
#pragma once
#include "platform/platform.h"
#include <cstdint>

// Window messages as the handler chain sees them (the Windows numbers the handlers know).
enum HostMessage : uint32_t {
    WM_DESTROY = 0x0002, WM_SIZE = 0x0005, WM_SETFOCUS = 0x0007, WM_KILLFOCUS = 0x0008,
    WM_PAINT = 0x000F, WM_CLOSE = 0x0010, WM_QUIT = 0x0012, WM_DISPLAYCHANGE = 0x007E,
    WM_KEYDOWN = 0x0100, WM_KEYUP = 0x0101, WM_SYSKEYDOWN = 0x0104, WM_SYSKEYUP = 0x0105,
    WM_SYSCOMMAND = 0x0112, WM_TIMER = 0x0113, WM_MOUSEMOVE = 0x0200,
    WM_LBUTTONDOWN = 0x0201, WM_LBUTTONUP = 0x0202, WM_LBUTTONDBLCLK = 0x0203,
    WM_RBUTTONDOWN = 0x0204, WM_RBUTTONUP = 0x0205, WM_RBUTTONDBLCLK = 0x0206,
    WM_MBUTTONDOWN = 0x0207, WM_MBUTTONUP = 0x0208, WM_MBUTTONDBLCLK = 0x0209,
    WM_MOUSEWHEEL = 0x020A, WM_POWERBROADCAST = 0x0218, WM_DROPFILES = 0x0233, WM_MOUSELEAVE = 0x02A3,
    WM_HOST_FULL_SHUTDOWN = 40971,   // the private message that runs the full shutdown
};
enum HostSysCommand : uint32_t { SC_MINIMIZE = 0xF020, SC_MAXIMIZE = 0xF030, SC_CLOSE = 0xF060, SC_RESTORE = 0xF120 };
// Key messages: bit 30 of lParam is set for an auto-repeat. Mouse messages: lParam holds
// the client x in its low 16 bits and y in the next 16 (both signed).
inline intptr_t HostMouseParam(int x, int y) { return static_cast<intptr_t>((static_cast<uint32_t>(y & 0xFFFF) << 16) | static_cast<uint32_t>(x & 0xFFFF)); }
inline int HostParamX(intptr_t l) { return static_cast<int16_t>(l & 0xFFFF); }
inline int HostParamY(intptr_t l) { return static_cast<int16_t>((l >> 16) & 0xFFFF); }

// ---- handler chain -------------------------------------------------------------------------
// A handler returns non-zero when it handled the message and may set the message result.
using HostHandler = int (*)(void* window, uint32_t msg, uintptr_t wParam, intptr_t lParam);
constexpr int kMaxHandlers = 256;
void HostAddHandler(HostHandler h);      // an already registered handler is not added again
void HostRemoveHandler(HostHandler h);
void HostSetMessageResult(intptr_t r);
// Runs one message through the chain: WM_DESTROY posts the quit request first; if no
// handler took the message the default behaviour runs. Returns the message result.
intptr_t HostDispatch(uint32_t msg, uintptr_t wParam, intptr_t lParam);
// Processes every pending event without waiting; a quit request ends the process with its
// code. Returns the number of messages processed.
int HostPumpMessages();
// When set, the pump calls this instead of ending the process on a quit request (tests).
extern void (*g_quitHook)(int code);

// ---- screen state --------------------------------------------------------------------------
struct ScreenState {
    int mode;              // 0 window, 1 full screen
    int gameW, gameH;
    int reduction;         // 0, 1 (80 %), 2 (62.5 %)
    int monitorClass;
    int fitMode;           // FullScreenFit 0-4
    int fullBits, fullFreq;
    int fullW, fullH;      // chosen once
    bool fullChosen;
    bool topmost;
    bool movieActive;
    bool switching;
    int scaleX, scaleY;    // thousandths, handed to the presentation
    int offsetX, offsetY;  // centring offset
    int originX, originY;  // where the picture starts in the client area
    int savedX, savedY;    // window position before full screen
    uint32_t lastModeSwitch;
};
extern ScreenState g_screen;

// Reduction level for a game width on a screen of the given width.
int ReductionLevel(int gameW, int regSyukusyou, int screenW);
int ReducedSize(int size, int level);              // 100 %, 80 % or 62.5 %
int ReductionScale(int level);                     // 1000, 800 or 625
// Aspect class of a width and height: <= 135 -> 0, 136-174 -> 1, >= 175 -> 2 (w*100/h).
int AspectClass(int w, int h);
int MonitorClass(int screenW, int screenH, bool detect);
// The full-screen size: RegWidth3/RegHeight3 when both are non-zero, else the smallest
// fitting display mode of the monitor's aspect classes in order, else the reduced game,
// else the game size.
void ChooseFullScreenSize(int gameW, int gameH, int monitorClass, int reduction, int regW, int regH,
                          const PlatDisplayMode* modes, int count, int* outW, int* outH);
struct FitResult { int scaleX, scaleY, scaledW, scaledH, offsetX, offsetY; };
FitResult ComputeFit(int fullW, int fullH, int gameW, int gameH, int fitMode, int reduction);
// Corrects a saved window position against the virtual screen; false when the system is
// to choose the position (and the saved screen mode is then treated as window mode).
bool CorrectWindowPosition(int* x, int* y, const PlatRect& virt, const PlatRect& primary, int clientW, int clientH);

// Creates the main window (start-up step 12): size, reduction, position from the registry.
bool HostCreateWindow(const char* title);
void HostSetScreenMode(int mode);           // 0 window, 1 full screen
void HostScreenModeRequest(int mode);       // through IGNORESCREENMODE
void HostSetTitle(const char* title);
const char* HostTitle();
int HostScreenMode();

// Game coordinates through the presentation state.
void ClientToGame(int cx, int cy, int* gx, int* gy);
void GameToClient(int gx, int gy, int* cx, int* cy);
bool ClientInGameArea(int cx, int cy);
// Display offset supplied by the presentation (summed with the centring offset).
void HostSetDisplayOffset(int x, int y);

// What the window layer tells the presentation: the centring offset of full screen, the top
// offset (rows hidden under a menu bar drawn over the picture; 0 here), the letterbox flag
// (fill right of and below the picture) and whether painting is disabled (minimised).
void HostWindowOffset(int* x, int* y);
int HostTopOffset();
bool HostLetterbox();
bool HostPaintingDisabled();
// A new presented page size or view size: the window's client area follows in window mode.
void HostFitClientArea(int w, int h);


// The shutdown guard and the close request (the close button and the exit command).
void HostCloseRequest();
// A pending termination signal runs the shutdown without the question (the pump calls it).
void HostCheckSignals();
// Dropped files (WM_DROPFILES): a dropped script source is compiled; once the compiler is done,
// HostCheckDroppedCompile (each pump) starts the running game again so that it loads it, and
// says that the compiler has just ended.
void HostTakeDroppedFiles();
bool HostCheckDroppedCompile();
// Set by the host start-up: the system-request sink of the menus (requests 92, 93, 95).
extern void (*g_systemRequestHook)(int request);
void HostSystemRequest(int request);
int HostPendingSystemRequest();             // taken and cleared
