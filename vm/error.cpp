// error.cpp -- the script error report and the debug log (first form: stderr and a capture
// for tests; the call trace, the box and "debugout.log" come with the full report).
#include "vm/vm.h"
#include "platform/platform.h"
#include <cstdarg>
#include <cstdio>
#include <string>

std::string g_lastScriptError;   // the latest report, for tests
int g_scriptErrorCount = 0;

void ScriptError(const char* fmt, ...)
{
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    g_lastScriptError = buf;
    ++g_scriptErrorCount;
    std::fprintf(stderr, "[script error] %s\n", SjisToUtf8(buf).c_str());
}

void DebugLog(const char* fmt, ...)
{
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    std::fprintf(stderr, "[debug] %s\n", SjisToUtf8(buf).c_str());
}
