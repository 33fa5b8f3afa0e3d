// services.h -- what every subsystem may use: the run mode, the save folder and the host
// message boxes. Texts are Shift-JIS; formats are printf-style (1024 bytes at most).
//
// The boxes need the window (its title as caption, leaving full screen, coming to the
// front); the host fills g_boxHooks at start-up, and until then the boxes have no caption.
#pragma once
#include <cstdarg>

// Run mode: 1 = product mode; any other value = debug mode.
extern int g_runMode;
inline bool IsProductMode() { return g_runMode == 1; }
inline bool IsDebugMode() { return g_runMode != 1; }
void SetDebugModeForGood();   // the missing-function report makes errors visible for the rest of the run

// Folder under which "savedata" lives (no trailing separator; "." when unset).
const char* SaveFolder();
void SetSaveFolder(const char* path);

// Retry / Cancel, error icon. Returns on Retry; Cancel runs the emergency shutdown and ends
// the process with exit code -1.
void HostRetryBox(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// OK, error icon. Returns; the caller then ends the process.
void HostFatalBox(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void HostWarningBox(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void HostInfoBox(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Yes / No, question icon: 1 for Yes, 0 for No.
int HostQuestionBox(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// The clipboard copy of the retry, fatal and warning boxes: replaces the clipboard text, or
// appends to it once (when both fit in 4096 bytes) after a caller set g_clipboardAppendOnce.
extern bool g_clipboardAppendOnce;
void HostCopyToClipboard(const char* text);

// What the boxes need of the window. Every hook may be null.
struct BoxHooks {
    const char* (*caption)();       // the window title
    int (*screenMode)();            // 1 while in full screen
    void (*leaveFullScreen)();      // fatal and retry boxes first return to the window
};
extern BoxHooks g_boxHooks;

// The same retry box this often in a row ends a headless run (nobody can answer it).
constexpr int kHeadlessRetryLimit = 20;

// Ends the process after a fatal report, running what must run (exit code as given).
[[noreturn]] void HostExit(int code);
// Hook for the emergency shutdown behind a cancelled retry box (the host start-up sets it).
extern void (*g_emergencyShutdown)();
