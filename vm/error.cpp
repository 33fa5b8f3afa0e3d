// error.cpp -- the script error report: the message with the script call trace, written to the
// debug log and shown in the retry box (debug mode only).
#include "vm/object.h"
#include "vm/frameloop.h"
#include "services/config.h"
#include "services/services.h"
#include "platform/platform.h"
#include <cstdarg>
#include <cstdio>
#include <string>

std::string g_lastScriptError;   // the latest report (trace included), for tests
int g_scriptErrorCount = 0;

static const char* FrameObjectName(const CallFrame& f)
{
    const ScriptObject* o = f.pc ? ObjectOfAddress(f.pc) : nullptr;
    return o ? o->name : "";
}

// The message with the call trace of the current thread in front of it.
std::string ScriptErrorText(const char* message)
{
    if (!g_thread || !g_frame || !g_frame->pc || !ObjectOfAddress(g_frame->pc)) return message;
    const ScriptThread* t = g_thread;
    int d = t->depth;
    char buf[2048];
    auto at = [&](int k) { return FrameObjectName(t->frames[k]); };
    auto line = [&](int k) { return t->frames[k].line; };
    if (d == 0)
        std::snprintf(buf, sizeof buf, "%s(%d) : %s", at(0), line(0), message);
    else if (d == 1)
        std::snprintf(buf, sizeof buf, "%s(%d).%s(%d) : %s", at(0), line(0), at(1), line(1), message);
    else if (d == 2)
        std::snprintf(buf, sizeof buf, "%s(%d).%s(%d).%s(%d) : %s", at(0), line(0), at(1), line(1), at(2), line(2),
                      message);
    else
        std::snprintf(buf, sizeof buf, "%s(%d).%s(%d).%s(%d).%s(%d) : \n%s", at(d - 3), line(d - 3), at(d - 2),
                      line(d - 2), at(d - 1), line(d - 1), at(d), line(d), message);
    return buf;
}

static void OpenErrorLine()
{
    if (!g_thread || !g_frame || !g_frame->pc) return;
    if (!reg_read_int("AutoOpenErrorLine", 1)) return;
    const ScriptObject* o = ObjectOfAddress(g_frame->pc);
    if (!o) return;
    OpenSourceInEditor(o, g_frame->line);
    if (o->readMarks) return;
    for (int k = g_thread->depth; k >= 0; --k) {
        ReadMarks* rm = g_thread->frames[k].readMarks;
        if (rm && rm != kNoReadMarks) {
            const CallFrame& outer = g_thread->frames[0];
            if (const ScriptObject* oo = outer.pc ? ObjectOfAddress(outer.pc) : nullptr) OpenSourceInEditor(oo, outer.line);
            return;
        }
    }
}

static bool g_inReport = false;

// The report of one formatted message.
static void ReportText(const char* msg)
{
    std::string text = ScriptErrorText(msg);
    g_lastScriptError = text;
    ++g_scriptErrorCount;
    std::fprintf(stderr, "[script error] %s\n", SjisToUtf8(text.c_str()).c_str());
    if (IsProductMode() || g_inReport) return;
    g_inReport = true;
    RefreshWatch(true);
    OpenErrorLine();
    SkipAllOff();
    DebugLogLine(text.c_str());
    g_frameHooks.beforeDialog();
    plat_clipboard_set_text(text.c_str());   // the author can paste the report
    g_inReport = false;
    HostRetryBox("%s", text.c_str());   // Retry returns to the caller; Cancel ends the program
}

static void ReportFormatted(const char* fmt, va_list ap)
{
    char msg[1024];
    std::vsnprintf(msg, sizeof msg, fmt, ap);
    ReportText(msg);
}

void ScriptError(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    ReportFormatted(fmt, ap);
    va_end(ap);
}

void ReportScriptError(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    ReportFormatted(fmt, ap);
    va_end(ap);
}
