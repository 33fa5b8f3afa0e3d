// boxes.cpp -- the host message boxes (with their clipboard copy), the run mode and the save folder.
#include "services/services.h"
#include "platform/platform.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Keeps process-wide state such as the run mode and save folder, and shows the host's message
// boxes. Each box formats its text, readies the window through BeforeBox and then asks the
// platform; the retry, fatal and warning boxes copy their text to the clipboard first. Caption and
// screen mode come from g_boxHooks, whose entries may be null.
int g_runMode = 1;
void (*g_emergencyShutdown)() = nullptr;
BoxHooks g_boxHooks = {};
bool g_clipboardAppendOnce = false;
static std::string g_saveFolder = ".";
static std::string g_lastRetryText;
static int g_retryRepeats = 0;

void SetDebugModeForGood() { if (g_runMode == 1) g_runMode = 0; }
// The pointer holds only until the next SetSaveFolder.
const char* SaveFolder() { return g_saveFolder.c_str(); }
void SetSaveFolder(const char* path) { g_saveFolder = (path && *path) ? path : "."; }

static std::string Format(const char* fmt, va_list ap)
{
    // Text past 1023 bytes is cut, and HostRetryBox compares texts in that cut form.
    char buf[1024];
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    return buf;
}

void HostCopyToClipboard(const char* text)
{
    std::string t = text ? text : "";
    if (g_clipboardAppendOnce) {
        // The request is used up even when the joined text is too long: 3000 + 1000 bytes are
        // joined, 3000 + 1096 reach 4096 and the new text replaces the old.
        g_clipboardAppendOnce = false;
        std::string cur = plat_clipboard_text();
        if (cur.size() + t.size() < 4096) t = cur + t;
    }
    plat_clipboard_set_text(t.c_str());
}

static const char* Caption() { return g_boxHooks.caption ? g_boxHooks.caption() : ""; }

// The owner window comes to the front; fatal and retry boxes first leave full screen.
static void BeforeBox(bool windowMode)
{
    if (windowMode && g_boxHooks.screenMode && g_boxHooks.screenMode() == 1 && g_boxHooks.leaveFullScreen)
        g_boxHooks.leaveFullScreen();
    plat_window_raise();
}

[[noreturn]] void HostExit(int code) { std::fflush(nullptr); std::exit(code); }

// Returns only when Retry is chosen, so the caller can try again; other answers run the emergency
// shutdown and exit.
void HostRetryBox(const char* fmt, ...)
{
    va_list ap; va_start(ap, fmt); std::string t = Format(fmt, ap); va_end(ap);
    BeforeBox(true);
    HostCopyToClipboard(t.c_str());
    int answer = plat_message_box(t.c_str(), Caption(), PLAT_BOX_RETRYCANCEL, PLAT_ICON_ERROR);
    if (answer == PLAT_ID_RETRY) {
        // An unattended run must not spin in a retry loop: the same text 20 times ends it.
        if (plat_is_headless()) {
            // A different text restarts the count at 1: A, A, B gives 1, 2, 1.
            g_retryRepeats = t == g_lastRetryText ? g_retryRepeats + 1 : 1;
            g_lastRetryText = t;
            if (g_retryRepeats >= kHeadlessRetryLimit) {
                std::fprintf(stderr, "velkin: the same retry box came back %d times in a row; ending the headless run\n", g_retryRepeats);
                HostExit(3);
            }
        }
        return;
    }
    if (g_emergencyShutdown) g_emergencyShutdown();
    HostExit(-1);
}

// Returns after the box closes; ending the program is left to the caller.
void HostFatalBox(const char* fmt, ...)
{
    va_list ap; va_start(ap, fmt); std::string t = Format(fmt, ap); va_end(ap);
    BeforeBox(true);
    HostCopyToClipboard(t.c_str());
    plat_message_box(t.c_str(), Caption(), PLAT_BOX_OK, PLAT_ICON_ERROR);
}

void HostWarningBox(const char* fmt, ...)
{
    va_list ap; va_start(ap, fmt); std::string t = Format(fmt, ap); va_end(ap);
    BeforeBox(false);
    HostCopyToClipboard(t.c_str());
    plat_message_box(t.c_str(), Caption(), PLAT_BOX_OK, PLAT_ICON_WARNING);
}

// Leaves the clipboard alone, so a pending g_clipboardAppendOnce stays set.
void HostInfoBox(const char* fmt, ...)
{
    va_list ap; va_start(ap, fmt); std::string t = Format(fmt, ap); va_end(ap);
    BeforeBox(false);
    plat_message_box(t.c_str(), Caption(), PLAT_BOX_OK, PLAT_ICON_NONE);
}

// Gives 1 for Yes and 0 for any other answer.
int HostQuestionBox(const char* fmt, ...)
{
    va_list ap; va_start(ap, fmt); std::string t = Format(fmt, ap); va_end(ap);
    BeforeBox(false);
    return plat_message_box(t.c_str(), Caption(), PLAT_BOX_YESNO, PLAT_ICON_QUESTION) == PLAT_ID_YES;
}
