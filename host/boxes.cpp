// boxes.cpp -- the host message boxes, the run mode and the save folder.
#include "host/host.h"
#include "platform/platform.h"
#include <cstdio>
#include <cstdlib>
#include <string>

// Expands printf-style messages and shows them in platform message boxes under one shared title,
// and holds the run mode, shutdown hook and save folder. Each box function runs its arguments
// through Format before calling plat_message_box. Only the retry box can end the program; the
// fatal box returns to its caller.
int g_runMode = 1;
void (*g_emergencyShutdown)() = nullptr;
static std::string g_saveFolder = ".";
static std::string g_title = "ＶＥＬＫＩＮ　スクリプトエンジン";

void SetDebugModeForGood() { if (g_runMode == 1) g_runMode = 0; }
// The pointer is good only until the next SetSaveFolder call, which may reallocate the string.
const char* SaveFolder() { return g_saveFolder.c_str(); }
void SetSaveFolder(const char* path) { g_saveFolder = (path && *path) ? path : "."; }

static std::string Format(const char* fmt, va_list ap)
{
    // Longer messages are cut to 1023 bytes plus the terminator.
    char buf[1024];
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    return buf;
}

[[noreturn]] void HostExit(int code) { std::fflush(nullptr); std::exit(code); }

void HostRetryBox(const char* fmt, ...)
{
    va_list ap; va_start(ap, fmt); std::string t = Format(fmt, ap); va_end(ap);
    // Any result but Retry runs the shutdown hook, if set, then exits with -1.
    if (plat_message_box(t.c_str(), g_title.c_str(), PLAT_BOX_RETRYCANCEL, PLAT_ICON_ERROR) == PLAT_ID_RETRY) return;
    if (g_emergencyShutdown) g_emergencyShutdown();
    HostExit(-1);
}

void HostFatalBox(const char* fmt, ...)
{
    va_list ap; va_start(ap, fmt); std::string t = Format(fmt, ap); va_end(ap);
    plat_message_box(t.c_str(), g_title.c_str(), PLAT_BOX_OK, PLAT_ICON_ERROR);
}

void HostWarningBox(const char* fmt, ...)
{
    va_list ap; va_start(ap, fmt); std::string t = Format(fmt, ap); va_end(ap);
    plat_message_box(t.c_str(), g_title.c_str(), PLAT_BOX_OK, PLAT_ICON_WARNING);
}

void HostInfoBox(const char* fmt, ...)
{
    va_list ap; va_start(ap, fmt); std::string t = Format(fmt, ap); va_end(ap);
    plat_message_box(t.c_str(), g_title.c_str(), PLAT_BOX_OK, PLAT_ICON_NONE);
}

int HostQuestionBox(const char* fmt, ...)
{
    va_list ap; va_start(ap, fmt); std::string t = Format(fmt, ap); va_end(ap);
    return plat_message_box(t.c_str(), g_title.c_str(), PLAT_BOX_YESNO, PLAT_ICON_QUESTION) == PLAT_ID_YES;
}
