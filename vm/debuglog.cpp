// debuglog.cpp -- the debug log "debugout.log" in the save folder: one dated line per entry,
// opened for appending and closed again each time (debug mode only).
#include "vm/vm.h"
#include "vm/frameloop.h"
#include "services/services.h"
#include "platform/platform.h"
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <string>

// A Shift-JIS path, as the save folder is.
std::string DebugLogPath() { return std::string(SaveFolder()) + "/debugout.log"; }

// Set by the host's --log-stdout: every line is also echoed as it is logged.
void (*g_debugLogEcho)(const char* line) = nullptr;

void DebugLogLine(const char* text)
{
    if (g_debugLogEcho) g_debugLogEcho(text ? text : "");
    if (IsProductMode()) return;
    std::FILE* f = std::fopen(SjisToUtf8(DebugLogPath().c_str()).c_str(), "a");
    if (!f) return;
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char yy[16], mo[16], dd[16], hh[16], mi[16];
    std::snprintf(yy, sizeof yy, "%02d", tm.tm_year % 100);
    std::snprintf(mo, sizeof mo, "%02d", tm.tm_mon + 1);
    std::snprintf(dd, sizeof dd, "%02d", tm.tm_mday);
    std::snprintf(hh, sizeof hh, "%02d", tm.tm_hour);
    std::snprintf(mi, sizeof mi, "%02d", tm.tm_min);
    std::fprintf(f, "%s%s%s_%s%s %s\n", yy, mo, dd, hh, mi, text ? text : "");
    std::fclose(f);
}

void DebugLog(const char* fmt, ...)
{
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    DebugLogLine(buf);
}
