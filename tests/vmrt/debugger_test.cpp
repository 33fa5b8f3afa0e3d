// debugger_test.cpp -- the debugger link against a small debugger peer on its own OS thread:
// attach and acknowledge, breakpoints, step over / in / out, continue, variable queries.
#include "fixture.h"
#include <cerrno>
#include <cstring>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

struct Frame { uint32_t msg = 0; uint64_t p1 = 0, p2 = 0; std::string data; };

struct Peer {
    int listenFd = -1, fd = -1;
    std::string endpoint;
    std::vector<int> stopLines;
    std::vector<std::string> stopObjects;
    std::vector<int64_t> replies;          // replies to the queries, in order
    std::vector<std::string> records;      // value and string records received
    bool sawHello = false, sawReady = false, sawExit = false;
    std::string failure;

    bool ReadAll(void* p, size_t n)
    {
        size_t got = 0;
        while (got < n) {
            ssize_t r = ::recv(fd, static_cast<char*>(p) + got, n - got, 0);
            if (r <= 0) return false;
            got += size_t(r);
        }
        return true;
    }
    bool Read(Frame& f)
    {
        uint8_t h[20];
        if (!ReadAll(h, 20)) return false;
        f.msg = h[0] | h[1] << 8 | h[2] << 16 | uint32_t(h[3]) << 24;
        f.p1 = f.p2 = 0;
        for (int i = 7; i >= 0; --i) { f.p1 = f.p1 << 8 | h[4 + i]; f.p2 = f.p2 << 8 | h[12 + i]; }
        f.data.clear();
        if (f.msg == 0x4A) {
            uint8_t l[4];
            if (!ReadAll(l, 4)) return false;
            uint32_t n = l[0] | l[1] << 8 | l[2] << 16 | uint32_t(l[3]) << 24;
            if (n > 4096) return false;
            f.data.resize(n);
            if (n && !ReadAll(f.data.data(), n)) return false;
        }
        return true;
    }
    void Send(uint32_t msg, uint64_t p1 = 0, uint64_t p2 = 0)
    {
        uint8_t b[20];
        for (int i = 0; i < 4; ++i) b[i] = uint8_t(msg >> (8 * i));
        for (int i = 0; i < 8; ++i) { b[4 + i] = uint8_t(p1 >> (8 * i)); b[12 + i] = uint8_t(p2 >> (8 * i)); }
        ::send(fd, b, 20, MSG_NOSIGNAL);
    }
    // Sends a message and reads up to its reply; records and stops in between are kept.
    bool Ask(uint32_t msg, uint64_t p1 = 0, uint64_t p2 = 0, int64_t* reply = nullptr)
    {
        Send(msg, p1, p2);
        Frame f;
        while (Read(f)) {
            if (f.msg == 0xFFFFFFFFu) {
                if (f.p2 != msg) { failure = "reply to another message"; return false; }
                if (reply) *reply = int64_t(f.p1);
                return true;
            }
            if (f.msg == 0x4A) records.push_back(std::to_string(f.p2) + ":" + f.data);
        }
        failure = "link closed while waiting for a reply";
        return false;
    }
    // Waits for the engine to stop at a line.
    bool WaitStop()
    {
        Frame f;
        while (Read(f)) {
            if (f.msg == 0x4A && f.p2 == 0 && f.data.size() == 72) {
                int32_t line;
                std::memcpy(&line, f.data.data() + 64, 4);
                stopLines.push_back(line);
                stopObjects.push_back(std::string(f.data.c_str()));
                return true;
            }
            if (f.msg == 0xA001) { sawExit = true; return false; }
        }
        return false;
    }
    void Script()
    {
        fd = ::accept(listenFd, nullptr, nullptr);
        if (fd < 0) { failure = "accept"; return; }
        timeval tv{5, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        Frame f;
        if (!Read(f) || f.msg != 0xA000 || f.p1 == 0) { failure = "no hello"; return; }
        sawHello = true;
        if (!Read(f) || f.msg != 0xA002) { failure = "no ready"; return; }
        sawReady = true;
        if (!Ask(0xA003)) return;                                      // acknowledge the attach
        uint32_t obj = NameHash("DBG.VKO");
        int64_t r = 0;
        if (!WaitStop()) { failure = "no stop at line 1"; return; }    // the first line executed
        Ask(0xA007);                                                   // step over
        if (!WaitStop()) return;                                       // line 2
        Ask(0xA008);                                                   // step in
        if (!WaitStop()) return;                                       // line 10, inside $sub
        Ask(0xA007);
        if (!WaitStop()) return;                                       // line 11
        Ask(0xA013, NameHash("@g@GLOBAL"), 0, &r); replies.push_back(r);  // payload of @g
        Ask(0xA00E, NameHash("@g@GLOBAL"), 0, &r); replies.push_back(r);  // @g as a value record
        Ask(0xA00E, NameHash("@nothing@GLOBAL"), 0, &r); replies.push_back(r);
        Ask(0xA012, uint64_t(-1), 0, &r); replies.push_back(r);        // local -1: the argument count
        Ask(0xA00F, 0x7FFFFF, 0, &r); replies.push_back(r);            // not a live string
        Ask(0xA004, obj, 4, &r); replies.push_back(r);                 // breakpoint at line 4
        Ask(0xA004, obj, 4, &r); replies.push_back(r);                 // again: refused
        Ask(0xA009);                                                   // step out
        if (!WaitStop()) return;                                       // line 3, back in $main
        Ask(0xA00A);                                                   // continue
        if (!WaitStop()) return;                                       // the breakpoint at 4
        Ask(0xA00C, obj, 4, &r); replies.push_back(r);
        Ask(0xA00C, obj, 4, &r); replies.push_back(r);
        Ask(0xA006);                                                   // accepted and ignored
        Ask(0xA00A);
        while (Read(f)) if (f.msg == 0xA001) { sawExit = true; break; }
    }
};

void* PeerMain(void* p)
{
    static_cast<Peer*>(p)->Script();
    return nullptr;
}

// Takes the engine's connection, reads its hello and ready messages and acknowledges the attach.
bool AcceptAndAcknowledge(Peer& peer)
{
    peer.fd = ::accept(peer.listenFd, nullptr, nullptr);
    if (peer.fd < 0) { peer.failure = "accept"; return false; }
    timeval tv{5, 0};
    ::setsockopt(peer.fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    Frame f;
    peer.Read(f);
    peer.Read(f);
    peer.Ask(0xA003);
    return true;
}

// Makes the peer's listening socket at the endpoint for n (an abstract Unix socket name).
bool Listen(Peer& peer, int64_t n)
{
    peer.endpoint = DebuggerEndpoint(n);
    peer.listenFd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (peer.listenFd < 0) return false;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path + 1, peer.endpoint.data(), peer.endpoint.size());
    socklen_t len = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + peer.endpoint.size());
    return ::bind(peer.listenFd, reinterpret_cast<sockaddr*>(&addr), len) == 0 && ::listen(peer.listenFd, 1) == 0;
}

} // namespace

using DebuggerLink = VmrtTest;

// Runs the started script in debug mode with the engine attached to a peer that runs body on
// its own thread; the link is detached and the peer's sockets closed afterwards.
template <class RunFn>
static int RunWithPeer(Peer& peer, void* (*body)(void*), RunFn run)
{
    pthread_t th;
    if (pthread_create(&th, nullptr, body, &peer) != 0) return -1;
    g_runMode = 0;
    EXPECT_TRUE(DebuggerAttachTo(peer.endpoint));
    int r = run();
    DebuggerDetach();
    g_runMode = 1;
    pthread_join(th, nullptr);
    ::close(peer.fd);
    ::close(peer.listenFd);
    return r;
}

TEST_F(DebuggerLink, AttachStepBreakAndQuery)
{
    Asm a;
    a.fn("$main@D");
    a.line(1); a.pushInt(5); a.storeGlobal("@g@GLOBAL");
    a.line(2); a.call("$sub@D", 0);
    a.line(3); a.trace(1);
    a.line(4); a.trace(2);
    a.line(5); a.ret();
    a.fn("$sub@D");
    a.line(10); a.trace(7);
    a.line(11); a.ret();
    ASSERT_TRUE(a.load("DBG", 100));
    StartAt("$main@D");

    Peer peer;
    ASSERT_TRUE(Listen(peer, ::getpid())) << std::strerror(errno);
    pthread_t th;
    ASSERT_EQ(pthread_create(&th, nullptr, PeerMain, &peer), 0);

    g_runMode = 0;
    std::string cmd = "velkin.exe /DEBUG:" + std::to_string(::getpid());
    EXPECT_TRUE(DebuggerAttach(cmd.c_str()));
    EXPECT_TRUE(DebuggerActive());
    EXPECT_EQ(Run(), YIELD_END);
    DebuggerDetach();
    g_runMode = 1;
    pthread_join(th, nullptr);
    ::close(peer.fd);
    ::close(peer.listenFd);

    EXPECT_EQ(peer.failure, "");
    EXPECT_TRUE(peer.sawHello && peer.sawReady && peer.sawExit);
    EXPECT_EQ(peer.stopLines, (std::vector<int>{1, 2, 10, 11, 3, 4}));
    ASSERT_FALSE(peer.stopObjects.empty());
    EXPECT_EQ(peer.stopObjects[0], "DBG.VKO");
    EXPECT_EQ(peer.replies, (std::vector<int64_t>{5, 0, -1, 0, -1, 0, 1, 0, 1}));
    ASSERT_EQ(peer.records.size(), 1u);   // the value record of @g: 16 bytes, payload 5
    std::string rec = peer.records[0].substr(2);
    ASSERT_EQ(rec.size(), 16u);
    Value v;
    std::memcpy(&v, rec.data(), 16);
    EXPECT_EQ(v.type, VT_INT);
    EXPECT_EQ(v.payload, 5u);
    EXPECT_EQ(GlobalInt("@trace@GLOBAL"), 712);
}

TEST_F(DebuggerLink, AnotherUsersListenerIsRefused)
{
    // Any local user can take the abstract name first; such a listener must hear nothing
    // (not even the hello) and the game goes on without the link, without waiting for it.
    if (::geteuid() != 0) GTEST_SKIP() << "listening as another user needs root";
    int ready[2], heard[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(heard), 0);
    int64_t n = ::getpid() + 7000000;
    pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) _exit(1);
        Peer peer;
        if (!Listen(peer, n)) _exit(2);
        (void)!::write(ready[1], "r", 1);
        int fd = ::accept(peer.listenFd, nullptr, nullptr);
        timeval tv{5, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        char buf[64];
        ssize_t got = fd >= 0 ? ::recv(fd, buf, sizeof buf, 0) : -1;
        char report = got == 0 ? 'c' : 'h';   // closed without a word, or heard something
        (void)!::write(heard[1], &report, 1);
        _exit(0);
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    g_runMode = 0;
    plat_set_box_answer(PLAT_ID_NO);   // a link that waited for this peer would end the test
    std::string cmd = "velkin.exe /DEBUG:" + std::to_string(n);
    EXPECT_FALSE(DebuggerAttach(cmd.c_str()));
    EXPECT_FALSE(DebuggerActive());
    plat_set_box_answer(0);
    g_runMode = 1;
    char report = 0;
    EXPECT_EQ(::read(heard[0], &report, 1), 1);
    EXPECT_EQ(report, 'c');
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    for (int fd : {ready[0], ready[1], heard[0], heard[1]}) ::close(fd);
}

TEST_F(DebuggerLink, CommandLineWithoutADebuggerLeavesTheLinkOff)
{
    g_runMode = 0;
    for (const char* cmd : {"velkin.exe", "velkin.exe /DEBUG:0", "velkin.exe /DEBUG:abc"}) {
        SCOPED_TRACE(cmd);
        EXPECT_FALSE(DebuggerAttach(cmd));
        EXPECT_FALSE(DebuggerActive());
    }
    g_runMode = 1;
    EXPECT_FALSE(DebuggerAttach("velkin.exe /DEBUG:123"));   // product mode offers no link
}

namespace {
// A debugger that acknowledges the attach, sees the first stop, sends a message the engine does
// not know and a truncated one, and goes away.
void* VanishingPeer(void* p)
{
    Peer* peer = static_cast<Peer*>(p);
    peer->fd = ::accept(peer->listenFd, nullptr, nullptr);
    if (peer->fd < 0) return nullptr;
    timeval tv{5, 0};
    ::setsockopt(peer->fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    Frame f;
    peer->Read(f);
    peer->Read(f);
    peer->Ask(0xA003);
    if (peer->WaitStop()) {
        int64_t r = 7;
        peer->Ask(0xBEEF, 1, 2, &r);
        peer->replies.push_back(r);
        uint8_t half[9] = {0x0A, 0xA0, 0, 0, 1, 2, 3, 4, 5};
        ::send(peer->fd, half, sizeof half, MSG_NOSIGNAL);
    }
    ::shutdown(peer->fd, SHUT_RDWR);
    return nullptr;
}
}

TEST_F(DebuggerLink, AVanishingDebuggerLetsTheScriptRunOn)
{
    Asm a;
    a.fn("$main@D");
    a.line(1); a.trace(1);
    a.line(2); a.trace(2);
    a.ret();
    ASSERT_TRUE(a.load("DBG2", 10));
    StartAt("$main@D");
    Peer peer;
    ASSERT_TRUE(Listen(peer, int64_t(::getpid()) + 1000000));
    pthread_t th;
    ASSERT_EQ(pthread_create(&th, nullptr, VanishingPeer, &peer), 0);
    g_runMode = 0;
    EXPECT_TRUE(DebuggerAttachTo(peer.endpoint));
    EXPECT_EQ(Run(), YIELD_END);
    g_runMode = 1;
    pthread_join(th, nullptr);
    EXPECT_FALSE(DebuggerActive());
    EXPECT_EQ(peer.stopLines, std::vector<int>{1});
    EXPECT_EQ(peer.replies, std::vector<int64_t>{0});   // unknown messages are answered with 0
    EXPECT_EQ(GlobalInt("@trace@GLOBAL"), 12);
    ::close(peer.fd);
    ::close(peer.listenFd);
}

namespace {
// A debugger that fills the breakpoint table (the 65th entry is refused), empties it, sets one
// breakpoint again and, stopped there, asks for a local as a value record.
void* TablePeer(void* p)
{
    Peer* peer = static_cast<Peer*>(p);
    if (!AcceptAndAcknowledge(*peer)) return nullptr;
    Frame f;
    if (!peer->WaitStop()) { peer->failure = "no first stop"; return nullptr; }
    uint32_t obj = NameHash("DBG3.VKO");
    int64_t r = 0, refusedAt = -1;
    // Line 2 and lines 100 ... 162 make 64 entries; line 163 is one too many.
    for (int k = 0; k < 65; ++k) {
        int line = k == 0 ? 2 : 99 + k;
        peer->Ask(0xA004, obj, uint64_t(line), &r);
        if (r != 0 && refusedAt < 0) refusedAt = k;
    }
    peer->replies.push_back(refusedAt);
    peer->Ask(0xA005);                                   // the table is empty again
    peer->Ask(0xA00C, obj, 2, &r); peer->replies.push_back(r);
    peer->Ask(0xA004, obj, 5, &r); peer->replies.push_back(r);
    peer->Ask(0xA00A);
    if (!peer->WaitStop()) { peer->failure = "no stop at the breakpoint"; return nullptr; }
    peer->Ask(0xA011, uint64_t(-1), 0, &r); peer->replies.push_back(r);   // $sub's argument count
    peer->Ask(0xA00A);
    while (peer->Read(f)) if (f.msg == 0xA001) { peer->sawExit = true; break; }
    return nullptr;
}
}

TEST_F(DebuggerLink, BreakpointTableHoldsSixtyFourAndEmpties)
{
    Asm a;
    a.fn("$main@D");
    a.line(1); a.trace(1);
    a.line(2); a.call("$sub@D", 0);
    a.line(4); a.ret();
    a.fn("$sub@D");
    a.line(3); a.trace(2);
    a.line(5); a.trace(3);
    a.ret();
    ASSERT_TRUE(a.load("DBG3", 10));
    StartAt("$main@D");
    Peer peer;
    ASSERT_TRUE(Listen(peer, int64_t(::getpid()) + 2000000));
    EXPECT_EQ(RunWithPeer(peer, TablePeer, [this] { return Run(); }), YIELD_END);
    EXPECT_EQ(peer.failure, "");
    EXPECT_TRUE(peer.sawExit);
    // Refused at the 65th entry; line 2 was gone after the clear; line 5 added; local sent.
    EXPECT_EQ(peer.replies, (std::vector<int64_t>{64, 1, 0, 0}));
    EXPECT_EQ(peer.stopLines, (std::vector<int>{1, 5}));
    ASSERT_EQ(peer.records.size(), 1u);
    std::string rec = peer.records[0].substr(2);       // "1:" and the 16-byte value
    ASSERT_EQ(rec.size(), 16u);
    Value v;
    std::memcpy(&v, rec.data(), 16);
    EXPECT_EQ(v.type, VT_INT);
    EXPECT_EQ(v.payload, 0u);
    EXPECT_EQ(GlobalInt("@trace@GLOBAL"), 123);
}

namespace {
// A debugger that steps over twice in the main thread: the worker's lines, run in between, are
// another thread's and do not stop the engine.
void* StepPeer(void* p)
{
    Peer* peer = static_cast<Peer*>(p);
    if (!AcceptAndAcknowledge(*peer)) return nullptr;
    Frame f;
    for (int k = 0; k < 3; ++k) {
        if (!peer->WaitStop()) { peer->failure = "missing stop"; return nullptr; }
        peer->Ask(k < 2 ? 0xA007 : 0xA00A);
    }
    while (peer->Read(f)) if (f.msg == 0xA001) { peer->sawExit = true; break; }
    return nullptr;
}
}

TEST_F(DebuggerLink, StepOverStaysInTheSteppingThread)
{
    Asm a;
    a.fn("$main@D");
    a.line(1); a.pushHash("$worker@D"); a.builtin("thread_create", 1);
    a.line(2); a.wait(30);
    a.line(3); a.trace(1);
    a.ret();
    a.fn("$worker@D");
    a.line(10); a.trace(7);
    a.line(11); a.wait(-1);
    a.ret();
    ASSERT_TRUE(a.load("DBG4", 20));
    StartAt("$main@D");
    Peer peer;
    ASSERT_TRUE(Listen(peer, int64_t(::getpid()) + 3000000));
    EXPECT_EQ(RunWithPeer(peer, StepPeer, [this] { return Run(); }), YIELD_END);
    EXPECT_EQ(peer.failure, "");
    EXPECT_TRUE(peer.sawExit);
    EXPECT_EQ(peer.stopLines, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(GlobalInt("@trace@GLOBAL"), 71);   // the worker ran its line 10 in between
}
