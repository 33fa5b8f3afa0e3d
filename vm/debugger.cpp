// debugger.cpp -- the link to an outside script debugger: breakpoints, stepping and variable
// queries, spoken over a local stream socket.
//
// Wire format (little-endian). A message is {u32 number, u64 p1, u64 p2}. A data record
// (message 0x004A) is followed by {u32 length, bytes}: p1 is the engine's window handle and
// p2 the record type. Every message the debugger sends is answered by a reply
// {u32 0xFFFFFFFF, u64 reply value, u64 number of the message answered}.
// The endpoint of "/DEBUG:<n>" is the abstract Unix socket "velkin-debug-<n>"; the debugger
// listens there and the engine connects. An abstract name can be taken by any local user
// first, so the engine talks only to a listener of its own user (SO_PEERCRED).
#include "vm/frameloop.h"
#include "vm/object.h"
#include "services/services.h"
#include "platform/platform.h"
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {

enum : uint32_t {
    DBG_HELLO = 0xA000, DBG_EXIT = 0xA001, DBG_READY = 0xA002, DBG_ACK = 0xA003, DBG_ADD_BREAK = 0xA004,
    DBG_CLEAR_BREAKS = 0xA005, DBG_STEP_OVER = 0xA007, DBG_STEP_IN = 0xA008, DBG_STEP_OUT = 0xA009,
    DBG_CONTINUE = 0xA00A, DBG_REMOVE_BREAK = 0xA00C, DBG_STOP_NEXT = 0xA00D, DBG_SEND_VAR = 0xA00E,
    DBG_SEND_STRING = 0xA00F, DBG_SEND_LOCAL = 0xA011, DBG_LOCAL_PAYLOAD = 0xA012, DBG_VAR_PAYLOAD = 0xA013,
    DBG_COPYDATA = 0x004A, DBG_REPLY = 0xFFFFFFFFu,
};
constexpr int kMaxBreakpoints = 64;
constexpr size_t kMessageBytes = 20;

struct Breakpoint { uint32_t objectHash; int32_t line; };

struct DebuggerState {
    int fd = -1;
    std::string endpoint;
    std::vector<uint8_t> in;          // bytes received, not yet handled
    Breakpoint breaks[kMaxBreakpoints];
    int breakCount = 0;
    int acks = 0;                     // acknowledgement counter
    bool stepIn = false, stepOver = false, stepOut = false;
    bool threadFilter = false;
    int32_t savedDepth = 0, savedThread = 0;
    bool stopped = false;
    bool stopEnded = false;
};
DebuggerState g_dbg;

uint64_t WindowHandle() { return static_cast<uint64_t>(::getpid()); }

void Put32(std::vector<uint8_t>& b, uint32_t v) { for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i))); }
void Put64(std::vector<uint8_t>& b, uint64_t v) { for (int i = 0; i < 8; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i))); }
uint32_t Get32(const uint8_t* p) { uint32_t v = 0; for (int i = 3; i >= 0; --i) v = (v << 8) | p[i]; return v; }
uint64_t Get64(const uint8_t* p) { uint64_t v = 0; for (int i = 7; i >= 0; --i) v = (v << 8) | p[i]; return v; }

void Close()
{
    if (g_dbg.fd >= 0) ::close(g_dbg.fd);
    g_dbg.fd = -1;
    g_dbg.in.clear();
}

bool SendBytes(const std::vector<uint8_t>& b)
{
    if (g_dbg.fd < 0) return false;
    size_t done = 0;
    while (done < b.size()) {
        ssize_t n = ::send(g_dbg.fd, b.data() + done, b.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{g_dbg.fd, POLLOUT, 0};
            if (::poll(&p, 1, 1000) <= 0) { Close(); return false; }
            continue;
        }
        if (n <= 0) { Close(); return false; }
        done += static_cast<size_t>(n);
    }
    return true;
}

void SendMessage(uint32_t msg, uint64_t p1, uint64_t p2)
{
    std::vector<uint8_t> b;
    Put32(b, msg); Put64(b, p1); Put64(b, p2);
    SendBytes(b);
}

void SendRecord(uint32_t type, const void* data, size_t len)
{
    std::vector<uint8_t> b;
    Put32(b, DBG_COPYDATA); Put64(b, WindowHandle()); Put64(b, type);
    Put32(b, static_cast<uint32_t>(len));
    const uint8_t* p = static_cast<const uint8_t*>(data);
    b.insert(b.end(), p, p + len);
    SendBytes(b);
}

void SendValue(const Value& v)
{
    uint8_t rec[16];
    std::memcpy(rec, &v, 16);
    SendRecord(1, rec, sizeof rec);
}

int FindBreak(uint32_t hash, int32_t line)
{
    for (int i = 0; i < g_dbg.breakCount; ++i)
        if (g_dbg.breaks[i].objectHash == hash && g_dbg.breaks[i].line == line) return i;
    return -1;
}

// A local variable of the current frame by index relative to the locals base, or null when
// the index lies outside the thread's live stack.
const Value* LocalAt(int64_t index)
{
    if (!g_thread || !g_frame) return nullptr;
    int64_t pos = static_cast<int64_t>(g_frame->localsBase) + index;
    if (pos < 1 || pos >= g_frame->stackTop || pos >= g_thread->stackCapacity) return nullptr;
    return &g_thread->stack[pos];
}

bool InTable(const Value* vars, int32_t count, uint32_t h)
{
    for (int32_t i = 0; i < count; ++i) if (vars[i].type == VT_STRING && vars[i].payload == h) return true;
    return false;
}

// A string handle from outside is used only when some live string value holds it.
bool LiveString(uint32_t h)
{
    if (h == 0) return false;
    if (InTable(g_eternalVars.vars, g_eternalVars.count, h) || InTable(g_globalVars.vars, g_globalVars.count, h)) return true;
    for (ScriptThread* t = g_threadList; t; t = t->next) {
        if (InTable(t->vars, t->varCount, h)) return true;
        int32_t top = t->frames[t->depth].stackTop;
        if (top > t->stackCapacity) top = t->stackCapacity;
        if (InTable(t->stack, top, h)) return true;
    }
    return false;
}

void SaveStepReference()
{
    g_dbg.savedDepth = g_thread ? g_thread->depth : 0;
    g_dbg.savedThread = g_thread ? g_thread->id : 0;
    g_dbg.threadFilter = true;
}

int64_t Handle(uint32_t msg, uint64_t p1, uint64_t p2)
{
    switch (msg) {
    case DBG_ACK: ++g_dbg.acks; if (g_dbg.stopped) g_dbg.stopEnded = true; return 0;
    case DBG_ADD_BREAK: {
        uint32_t hash = static_cast<uint32_t>(p1);
        int32_t line = static_cast<int32_t>(p2);
        if (FindBreak(hash, line) >= 0) return 1;
        if (g_dbg.breakCount >= kMaxBreakpoints) { plat_message_box("BreakPointが多すぎます。", g_frameHooks.windowTitle(), PLAT_BOX_OK, PLAT_ICON_ERROR); return 1; }
        g_dbg.breaks[g_dbg.breakCount++] = {hash, line};
        return 0;
    }
    case DBG_CLEAR_BREAKS: g_dbg.breakCount = 0; return 0;
    case DBG_REMOVE_BREAK: {
        int i = FindBreak(static_cast<uint32_t>(p1), static_cast<int32_t>(p2));
        if (i < 0) return 1;
        g_dbg.breaks[i] = g_dbg.breaks[--g_dbg.breakCount];
        return 0;
    }
    case DBG_STOP_NEXT: g_dbg.stepIn = true; g_dbg.threadFilter = false; return 0;
    case DBG_SEND_VAR: {
        const Value* v = g_thread ? VarFindByHash(static_cast<uint32_t>(p1)) : VarFindEngineWide(static_cast<uint32_t>(p1));
        if (!v) return -1;
        SendValue(*v);
        return 0;
    }
    case DBG_SEND_STRING: {
        uint32_t h = static_cast<uint32_t>(p1);
        if (!LiveString(h)) return -1;
        const StringBlock* s = StrBlock(h);
        // {u32 length, bytes}, sized once: growing it from empty made GCC 12 warn falsely
        // (-Wstringop-overflow) about the copy into the grown buffer.
        std::vector<uint8_t> rec(4 + static_cast<size_t>(s->size));
        for (int i = 0; i < 4; ++i) rec[i] = static_cast<uint8_t>(static_cast<uint32_t>(s->size) >> (8 * i));
        if (s->size) std::memcpy(rec.data() + 4, s->text, static_cast<size_t>(s->size));
        SendRecord(2, rec.data(), rec.size());
        return 0;
    }
    case DBG_SEND_LOCAL: {
        const Value* v = LocalAt(static_cast<int64_t>(p1));
        if (!v) return -1;
        SendValue(*v);
        return 0;
    }
    case DBG_LOCAL_PAYLOAD: { const Value* v = LocalAt(static_cast<int64_t>(p1)); return v ? static_cast<int32_t>(v->payload) : 0; }
    case DBG_VAR_PAYLOAD: {
        const Value* v = g_thread ? VarFindByHash(static_cast<uint32_t>(p1)) : VarFindEngineWide(static_cast<uint32_t>(p1));
        return v ? static_cast<int32_t>(v->payload) : 0;
    }
    case DBG_STEP_OVER: case DBG_STEP_IN: case DBG_STEP_OUT:
        if (!g_dbg.stopped) return 0;
        SaveStepReference();
        g_dbg.stepOver = msg == DBG_STEP_OVER;
        g_dbg.stepIn = msg == DBG_STEP_IN;
        g_dbg.stepOut = msg == DBG_STEP_OUT;
        g_dbg.stopEnded = true;
        return 0;
    case DBG_CONTINUE:
        if (g_dbg.stopped) g_dbg.stopEnded = true;
        return 0;
    default: return 0;   // 0xA006, 0xA00B, 0xA010 and anything else: accepted and ignored
    }
}

// Reads what has arrived (waiting up to timeoutMs for the first byte) and handles every whole
// message. Returns false when the link is closed.
bool Pump(int timeoutMs)
{
    if (g_dbg.fd < 0) return false;
    pollfd p{g_dbg.fd, POLLIN, 0};
    int r = ::poll(&p, 1, timeoutMs);
    if (r > 0) {
        uint8_t buf[4096];
        ssize_t n = ::recv(g_dbg.fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) { Close(); return false; }
        if (n > 0) g_dbg.in.insert(g_dbg.in.end(), buf, buf + n);
    }
    size_t off = 0;
    while (g_dbg.in.size() - off >= kMessageBytes) {
        const uint8_t* m = g_dbg.in.data() + off;
        uint32_t msg = Get32(m);
        uint64_t p1 = Get64(m + 4), p2 = Get64(m + 12);
        off += kMessageBytes;
        int64_t reply = Handle(msg, p1, p2);
        std::vector<uint8_t> b;
        Put32(b, DBG_REPLY); Put64(b, static_cast<uint64_t>(reply)); Put64(b, msg);
        SendBytes(b);
        if (g_dbg.fd < 0) return false;
    }
    g_dbg.in.erase(g_dbg.in.begin(), g_dbg.in.begin() + static_cast<long>(off));
    return true;
}

enum ConnectResult { CONNECTED, UNREACHABLE, REFUSED };

// The listener must run as this process's user: another user's could read and set the
// game's variables.
bool PeerIsOwnUser(int fd, const std::string& endpoint)
{
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && len == sizeof cred && cred.uid == ::geteuid())
        return true;
    std::fprintf(stderr, "velkin: the debugger link %s is held by another user (uid %ld), not by you; "
                 "refused, the game runs without the debugger\n", endpoint.c_str(), static_cast<long>(cred.uid));
    DebugLog("Debugger : [%s] is held by another user (uid %ld); the link is refused", endpoint.c_str(), static_cast<long>(cred.uid));
    return false;
}

ConnectResult Connect(const std::string& endpoint)
{
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return UNREACHABLE;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    size_t len = endpoint.size() < sizeof addr.sun_path - 1 ? endpoint.size() : sizeof addr.sun_path - 1;
    std::memcpy(addr.sun_path + 1, endpoint.data(), len);   // abstract name: leading NUL
    socklen_t alen = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + len);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), alen) != 0) { ::close(fd); return UNREACHABLE; }
    if (!PeerIsOwnUser(fd, endpoint)) { ::close(fd); return REFUSED; }
    g_dbg.fd = fd;
    return CONNECTED;
}


// Waits for one acknowledgement: 10,000 idle passes of 1 ms, then asks whether to go on.
void WaitForAck()
{
    int target = g_dbg.acks + 1;
    for (;;) {
        for (int idle = 0; idle < 10000 && g_dbg.acks < target;) {
            size_t before = g_dbg.in.size();
            if (g_dbg.fd < 0) { ::usleep(1000); ++idle; continue; }
            if (!Pump(1)) continue;
            if (g_dbg.in.size() == before) ++idle;
        }
        if (g_dbg.acks >= target) return;
        int a = plat_message_box("デバッガが応答していません。もう１０秒待ちますか？", g_frameHooks.windowTitle(), PLAT_BOX_YESNO, PLAT_ICON_ERROR);
        if (a != PLAT_ID_YES) { Close(); HostExit(1); }
    }
}

// Connects and greets; UNREACHABLE also when the greeting goes unanswered.
ConnectResult AttachTo(const std::string& endpoint)
{
    g_dbg = DebuggerState{};
    g_dbg.endpoint = endpoint;
    ConnectResult c = Connect(endpoint);
    if (c != CONNECTED) return c;
    static bool exitHook = false;
    if (!exitHook) { exitHook = true; std::atexit(DebuggerDetach); }   // the exit message at program exit
    SendMessage(DBG_HELLO, WindowHandle(), 0);
    Handle(DBG_CLEAR_BREAKS, 0, 0);
    SendMessage(DBG_READY, 0, 0);
    WaitForAck();
    Handle(DBG_STOP_NEXT, 0, 0);
    return DebuggerActive() ? CONNECTED : UNREACHABLE;
}

} // namespace

std::string DebuggerEndpoint(long long n) { return "velkin-debug-" + std::to_string(n); }

bool DebuggerActive() { return g_dbg.fd >= 0; }

bool DebuggerAttachTo(const std::string& endpoint) { return AttachTo(endpoint) == CONNECTED; }

bool DebuggerAttach(const char* commandLine)
{
    if (!commandLine || IsProductMode()) return false;
    const char* p = std::strstr(commandLine, "/DEBUG:");
    if (!p) return false;
    char digits[14] = {};
    std::strncpy(digits, p + 7, 13);
    long long n = std::strtoll(digits, nullptr, 10);
    if (n == 0) return false;
    std::string endpoint = DebuggerEndpoint(n);
    // A debugger that cannot be reached yet is a silent one: it is tried for 10 seconds
    // (every 10 ms), then the player is asked whether to wait on. Another user's listener is
    // refused at once.
    for (;;) {
        for (int idle = 0; idle < 1000; ++idle) {
            ConnectResult c = AttachTo(endpoint);
            if (c != UNREACHABLE) return c == CONNECTED;
            ::usleep(10000);
        }
        int a = plat_message_box("デバッガが応答していません。もう１０秒待ちますか？", g_frameHooks.windowTitle(), PLAT_BOX_YESNO, PLAT_ICON_ERROR);
        if (a != PLAT_ID_YES) HostExit(1);
    }
    return true;
}

void DebuggerPoll()
{
    if (g_dbg.fd >= 0) Pump(0);
}

void DebuggerLine(int line)
{
    if (g_dbg.fd < 0 || !g_thread || !g_frame) return;
    const ScriptObject* o = g_frame->pc ? ObjectOfAddress(g_frame->pc) : nullptr;
    bool atBreak = o && FindBreak(o->nameHash, line) >= 0;
    bool stop;
    if (g_dbg.threadFilter && g_thread->id != g_dbg.savedThread) stop = atBreak;
    else
        stop = g_dbg.stepIn || (g_dbg.stepOver && g_thread->depth <= g_dbg.savedDepth) ||
               (g_dbg.stepOut && g_thread->depth < g_dbg.savedDepth) || atBreak;
    if (!stop) return;
    uint8_t rec[72] = {};
    if (o) std::memcpy(rec, o->name, strnlen(o->name, 63));   // the name, NUL-ended in 64 bytes
    std::memcpy(rec + 64, &line, 4);
    SendRecord(0, rec, sizeof rec);
    g_dbg.stepIn = g_dbg.stepOver = g_dbg.stepOut = false;
    g_dbg.stopped = true;
    g_dbg.stopEnded = false;
    while (!g_dbg.stopEnded && g_dbg.fd >= 0) {
        if (!g_frameHooks.pumpMessages()) break;
        Pump(1);
    }
    g_dbg.stopped = false;
}

void DebuggerDetach()
{
    if (g_dbg.fd < 0) return;
    SendMessage(DBG_EXIT, 0, 0);
    Close();
}
