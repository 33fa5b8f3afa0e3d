// watch.cpp -- the variable watch: the values of the names in the registry value "WatchList"
// as one line of text for the status bar (debug mode, at most every 10 ms).
#include "vm/frameloop.h"
#include "vm/vm.h"
#include "services/config.h"
#include "services/services.h"
#include "platform/base.h"
#include "platform/platform.h"
#include <cstdio>
#include <cstring>
#include <sstream>

std::string WatchText(const char* list)
{
    std::string out;
    std::istringstream in(list ? list : "");
    std::string name;
    char buf[600];
    while (in >> name) {
        if (name[0] != '@' && name[0] != '#') { out += "??? "; continue; }
        if (name.find('@', 1) == std::string::npos) name += "@GLOBAL";
        const Value* v = VarFindEngineWide(NameHash(name.c_str()));
        if (!v) { out += "??? "; continue; }
        switch (v->type) {
        case VT_INT: std::snprintf(buf, sizeof buf, "%d ", static_cast<int32_t>(v->payload)); break;
        case VT_FLOAT: std::snprintf(buf, sizeof buf, "%e ", static_cast<double>(AsFloat(v->payload))); break;
        // The 512-byte limit leaves room in buf for the quotes, the space and the NUL.
        case VT_STRING: std::snprintf(buf, sizeof buf, "\"%.512s\" ", StrText(v->payload)); break;
        default: std::snprintf(buf, sizeof buf, "??? "); break;
        }
        out += buf;
    }
    return out;
}

static uint32_t g_lastWatch = 0;

void RefreshWatch(bool force)
{
    if (IsProductMode()) return;
    uint32_t now = plat_time_ms();
    // The signed difference survives the clock wrapping: from 0xFFFFFFFA to 4 is 10 ms.
    if (!force && static_cast<int32_t>(now - g_lastWatch) < 10 && g_lastWatch != 0) return;
    g_lastWatch = now;
    char list[1024];
    reg_read_text("WatchList", "", list, sizeof list);
    if (!list[0]) return;
    g_frameHooks.statusText(WatchText(list).c_str());
}
