// frameloop.cpp -- the engine's main loop: each pass gives every script thread a turn, ends and
// cleans up terminating threads, presents the screen at its pace, lets the host poll input and
// run system requests, delivers clicks to armed click clauses and sleeps briefly.
#include "vm/frameloop.h"
#include "vm/thread.h"
#include "services/config.h"
#include "services/services.h"
#include "platform/platform.h"
#include <spawn.h>
#include <sys/wait.h>
#include <unordered_set>
#include <vector>

// ---- hooks -----------------------------------------------------------------------------
static void NoOp() {}
static bool Pumped() { return true; }
static int NoRequest() { return 0; }
static bool No() { return false; }
static uint32_t NoClick(int) { return 0; }
static const char* Title() { return "ＶＥＬＫＩＮ　スクリプトエンジン"; }
static void NoInt2(int, int) {}
static int g_dropFlag = 0;
static void DropAccept(int flag) { g_dropFlag = flag; }
static const char* NoDropped() { return ""; }
static bool EnterInitial(const char*, const char*, const char* initial, std::string& out) { out = initial; return true; }
static void NoText(const char*) {}
static int NothingDue() { return -1; }
static void SleepFor(int ms) { plat_sleep_ms(ms); }
// The desktop's opener, started directly (no shell between the text and the program).
static void OpenUrl(const char* url)
{
    if (plat_is_headless() || !url) return;
    char prog[] = "xdg-open";
    char* argv[] = {prog, const_cast<char*>(url), nullptr};
    static std::vector<pid_t> started;   // openers that have not been reaped yet
    for (size_t i = 0; i < started.size();) {
        int status;
        if (waitpid(started[i], &status, WNOHANG) != 0) started.erase(started.begin() + static_cast<long>(i));
        else ++i;
    }
    pid_t pid;
    if (posix_spawnp(&pid, prog, nullptr, nullptr, argv, environ) == 0) started.push_back(pid);
}

void ResetFrameHooks()
{
    g_frameHooks = FrameHooks{NoOp, NoOp, Pumped, NoRequest, No, No, NoOp, NoClick, No, No, No, No, NoOp, NoOp, Title,
                              No, NoInt2, DropAccept, NoDropped, NoOp, NoOp, EnterInitial, NoText, NoOp, OpenUrl, NoOp,
                              NothingDue, SleepFor};
}
FrameHooks g_frameHooks = {NoOp, NoOp, Pumped, NoRequest, No, No, NoOp, NoClick, No, No, No, No, NoOp, NoOp, Title,
                           No, NoInt2, DropAccept, NoDropped, NoOp, NoOp, EnterInitial, NoText, NoOp, OpenUrl, NoOp,
                           NothingDue, SleepFor};

// ---- loop state ------------------------------------------------------------------------
SkipState g_skip = {false, false, false, true, false, 0};
uint32_t g_frameTime = 0;
uint32_t g_presentedFrames = 0;
bool g_catchUp = false;
bool g_stopFlag = false;
int g_alreadyRead = 0;
bool g_redrawRequest = false;
bool g_initRunActive = false;

static uint32_t g_lastPresent = 0;
static bool g_presentedOnce = false;  // the first pass presents at once
static int g_skipPeriod = -1;          // AGGSKIP as a period, read once
static uint32_t g_scaleBase = 0;       // time scale: base, factor and offset
static float g_scale = 1.0f;
static int32_t g_scaleOffset = 0;

void ResetLoopState()
{
    g_skip = {false, false, false, true, false, 0};
    g_frameTime = 0;
    g_presentedFrames = 0;
    g_catchUp = g_stopFlag = g_redrawRequest = g_initRunActive = false;
    g_alreadyRead = 0;
    g_lastPresent = 0;
    g_presentedOnce = false;
    g_skipPeriod = -1;
    g_scaleBase = 0;
    g_scale = 1.0f;
    g_scaleOffset = 0;
}

void ResetVmTiming()
{
    g_catchUp = false;
    if (g_scaleBase != 0 || g_scale != 1.0f) SetTimeScale(1.0f);   // the clock goes on from where it is
    g_skip.disabled = 0;
    g_alwaysReadList.clear();
}

// Frame time under a time scale: base + (timer - base) x scale + offset; without a base,
// timer + offset.
uint32_t FrameClock()
{
    uint32_t timer = plat_time_ms();
    if (g_scaleBase == 0) return timer + static_cast<uint32_t>(g_scaleOffset);
    double scaled = static_cast<double>(timer - g_scaleBase) * static_cast<double>(g_scale);
    return g_scaleBase + static_cast<uint32_t>(static_cast<int64_t>(scaled)) + static_cast<uint32_t>(g_scaleOffset);
}

// The frame time goes on from where it stands whenever the scale changes, so no wait ends
// early or late by a jump of the clock.
void SetTimeScale(float x)
{
    uint32_t now = FrameClock();
    uint32_t timer = plat_time_ms();
    if (x == 1.0f) {
        g_scaleBase = 0;
        g_scale = 1.0f;
        g_scaleOffset = static_cast<int32_t>(now - timer);
    } else {
        g_scaleBase = timer ? timer : 1;
        g_scale = x;
        g_scaleOffset = static_cast<int32_t>(now - g_scaleBase);
    }
}

void SkipAllOff()
{
    g_skip.all = g_skip.readText = g_skip.autoAdvance = g_skip.withoutDrawing = false;
}

bool SkipActive()
{
    if (g_skip.disabled) return false;
    if (g_skip.all || g_skip.withoutDrawing) return true;
    if (g_frameHooks.skipKeyHeld() || g_skip.readText) return g_alreadyRead != 0;
    return (g_skip.autoAdvance || g_frameHooks.autoKeyHeld()) && g_skip.autoAllowed;
}

bool SkipTest()
{
    if (g_skip.disabled) return false;
    if (g_skip.all || g_skip.withoutDrawing) return true;
    bool key = g_frameHooks.skipKeyHeld();
    if (key || g_skip.readText) {
        if (g_alreadyRead) {
            if (key && g_frameHooks.rightButtonDown()) {
                for (int b = 0; b < 3; ++b) g_frameHooks.takeClick(b);
                g_skip.readText = false;
                g_frameHooks.updateCursor();
                g_frameHooks.pumpMessages();
                return false;
            }
            return true;
        }
        g_skip.readText = false;
        return false;
    }
    return (g_skip.autoAdvance || g_frameHooks.autoKeyHeld()) && g_skip.autoAllowed;
}

// ---- termination -----------------------------------------------------------------------
void RequestTermination(ScriptThread* t)
{
    if (t && t->termination == 0) t->termination = 1;
}

// Whether the threads of a snapshot still exist. Threads are only added at the front of the
// list, so while the list keeps its head and its count none has gone; after a change the live
// threads are looked up once and then by set.
struct LiveThreads {
    ScriptThread* head = g_threadList;
    int count = g_threadCount;
    bool changed = false;
    std::unordered_set<const ScriptThread*> live;
    bool Contains(const ScriptThread* t)
    {
        if (!changed && g_threadList == head && g_threadCount == count) return true;
        if (!changed || g_threadList != head || g_threadCount != count) {
            live.clear();
            for (ScriptThread* p = g_threadList; p; p = p->next) live.insert(p);
            head = g_threadList;
            count = g_threadCount;
            changed = true;
        }
        return live.count(t) != 0;
    }
};

static std::vector<ScriptThread*> Snapshot()
{
    std::vector<ScriptThread*> s;
    s.reserve(static_cast<size_t>(g_threadCount > 0 ? g_threadCount : 0));
    for (ScriptThread* t = g_threadList; t; t = t->next) s.push_back(t);
    return s;
}

// State 3: the on-exit routine runs once as a call with no arguments from an emptied frame 0,
// or the thread is released.
static bool StartExitRoutine(ScriptThread* t)
{
    if (!t->exitRoutine) return false;
    ScriptThread* was = g_thread;
    MakeCurrent(t);
    vm_push_int(0);   // the routine's argument count, just above the current stack top
    int32_t top = t->frames[t->depth].stackTop;
    CallFrame& f0 = t->frames[0];
    f0 = CallFrame{};
    f0.localsBase = f0.stackTop = top;
    t->depth = 0;
    f0.pc = t->exitRoutine;
    t->exitRoutine = nullptr;
    t->termination = 4;
    MakeCurrent(ThreadExists(was) ? was : t);
    return true;
}

// One walk over the terminating threads. Returns true when it asked more threads to end
// (children of ending threads, or every thread once the main thread ends).
static bool TerminationWalk()
{
    bool requested = false;
    bool any = false;
    for (ScriptThread* t = g_threadList; t; t = t->next) {
        if (t->termination == 0 && t->parent && t->parent->termination != 0) {
            t->parent = nullptr;
            t->termination = 1;
        }
        if (t->termination != 0) any = true;
    }
    if (!any) return false;
    bool mainEnded = false;
    std::vector<ScriptThread*> snap = Snapshot();
    LiveThreads alive;
    for (ScriptThread* t : snap) {
        if (!alive.Contains(t)) continue;
        if (t->termination == -1) {
            if (t->id == 0) mainEnded = true;
            ReleaseThread(t);
            continue;
        }
        if (t->termination == 1) {
            if (t->id == 0) mainEnded = true;
            bool hadFinally = false;
            for (int k = 0; k <= t->depth; ++k) {
                CallFrame& f = t->frames[k];
                if (f.finallyTarget) {
                    f.pc = f.finallyTarget;
                    f.finallyTarget = nullptr;
                    f.wakeTime = 0;
                    f.waitStamp = 0;
                    hadFinally = true;
                } else {
                    f.pc = nullptr;
                }
            }
            if (hadFinally) { t->termination = 2; continue; }
            t->termination = 3;
        }
        if (t->termination == 3) {
            if (t->id == 0) mainEnded = true;
            if (!StartExitRoutine(t)) ReleaseThread(t);
        }
    }
    if (mainEnded)
        for (ScriptThread* t = g_threadList; t; t = t->next)
            if (t->termination == 0) { t->termination = 1; requested = true; }
    for (ScriptThread* t = g_threadList; t; t = t->next)
        if (t->termination == 0 && t->parent && t->parent->termination != 0) requested = true;
    return requested;
}

// Threads asked to end here are set on their way at once (finally blocks, on-exit routine),
// so no thread runs on past a request before its finally blocks take over.
void ProcessTermination()
{
    ScriptThread* current = g_thread;
    while (TerminationWalk()) {}
    MakeCurrent(ThreadExists(current) ? current : nullptr);
}

// ---- one pass --------------------------------------------------------------------------
static int SkipPeriod()
{
    if (g_skipPeriod < 0) {
        int v = setting_int("AGGSKIP", 0);
        g_skipPeriod = v <= 0 ? 0 : (v == 1 ? 2 : (v == 2 ? 3 : 4));
    }
    return g_skipPeriod;
}

static int MaxFps()
{
    int fps = setting_int("MAX_FPS", 1000);
    return fps < 1 ? 1 : fps > 80 ? 80 : fps;
}

static void Present()
{
    if (g_frameHooks.minimised()) return;
    int fps = MaxFps();
    bool due = g_redrawRequest || !g_presentedOnce || static_cast<int32_t>(g_frameTime - g_lastPresent) >= 1000 / fps ||
               static_cast<int32_t>(g_frameTime - g_lastPresent) < 0;
    if (!due) return;
    int p = SkipPeriod();
    bool sparse = false;
    if (p != 0 && !g_skip.disabled) {
        bool key = g_frameHooks.skipKeyHeld();
        sparse = g_skip.all || ((key || g_skip.readText) && g_alreadyRead) ||
                 ((g_skip.autoAdvance || g_frameHooks.autoKeyHeld()) && g_skip.autoAllowed);
    }
    if (!g_skip.withoutDrawing && (!sparse || g_presentedFrames % static_cast<uint32_t>(p) == 0)) g_frameHooks.present();
    g_lastPresent = g_frameTime;
    g_presentedOnce = true;
    ++g_presentedFrames;
    g_redrawRequest = false;
    if (g_frameHooks.cursorShown()) g_frameHooks.updateCursor();
}

static void DeliverClicks()
{
    uint32_t clicks[3];
    for (int b = 0; b < 3; ++b) clicks[b] = g_frameHooks.takeClick(b);
    bool skip = SkipTest();   // once per pass: skipping takes armed left-click clauses too
    std::vector<ScriptThread*> snap = Snapshot();
    LiveThreads alive;
    for (ScriptThread* t : snap) {
        if (!alive.Contains(t)) continue;
        if (clicks[MB_LEFT]) t->leftClick = static_cast<int32_t>(clicks[MB_LEFT]);
        if (clicks[MB_RIGHT]) t->rightClick = static_cast<int32_t>(clicks[MB_RIGHT]);
        if (clicks[MB_MIDDLE]) t->middleClick = static_cast<int32_t>(clicks[MB_MIDDLE]);
        bool anyClick = t->leftClick || t->rightClick || t->middleClick;
        if (!anyClick && !skip) continue;
        for (int k = 0; k <= t->depth; ++k) {
            CallFrame& f = t->frames[k];
            if (!f.pc) continue;
            const uint8_t* target = nullptr;
            if ((t->leftClick || skip) && f.leftTarget && f.leftTarget > f.pc) target = f.leftTarget;
            else if (t->rightClick && f.rightTarget && f.rightTarget > f.pc) target = f.rightTarget;
            else if (t->middleClick && f.middleTarget && f.middleTarget > f.pc) target = f.middleTarget;
            if (!target) continue;
            f.pc = target;
            f.leftTarget = f.rightTarget = f.middleTarget = nullptr;
            f.wakeTime = 0;
            if (k == t->depth) t->leftClick = t->rightClick = t->middleClick = 0;
        }
    }
}

// The longest idle sleep: input wakes the loop at once, everything else is looked at again
// after this long.
static constexpr int kIdleCap = 100;

static void Sleep()
{
    if (SkipActive()) return;
    int64_t soonest = -1;
    for (ScriptThread* t = g_threadList; t; t = t->next) {
        int32_t w = t->frames[t->depth].wakeTime;
        if (w == 0) return;   // a thread that is not waiting runs again at once
        if (w == -1) continue;
        int64_t left = static_cast<int32_t>(static_cast<uint32_t>(w) - g_frameTime);
        if (left < 0) left = 0;
        if (soonest < 0 || left < soonest) soonest = left;
    }
    // Reproducible runs (a clock step) and a scaled clock keep the short sleeps, pass by pass.
    if (plat_clock_stepped() || g_scaleBase != 0) {
        int ms = soonest < 0 ? 1 : static_cast<int>(soonest < 1 ? soonest : 1);
        plat_sleep_ms(ms);
        return;
    }
    // Idle: sleep until the next wait ends, the screen wants its next frame, or input comes.
    const uint32_t now = FrameClock();
    const int64_t passed = static_cast<int32_t>(now - g_frameTime);
    if (soonest >= 0) soonest = soonest > passed ? soonest - passed : 0;
    const int due = g_frameHooks.minimised() ? -1 : g_frameHooks.idleDue();
    if (due == -2) return;
    if (due >= 0) {
        int64_t paced = g_presentedOnce ? 1000 / MaxFps() - static_cast<int64_t>(static_cast<int32_t>(now - g_lastPresent)) : 0;
        if (paced < due) paced = due;
        if (paced < 0) paced = 0;
        if (soonest < 0 || paced < soonest) soonest = paced;
    }
    int ms = soonest < 0 ? kIdleCap : static_cast<int>(soonest < kIdleCap ? soonest : kIdleCap);
    if (ms > 0) g_frameHooks.idleWait(ms);
}

int FramePass()
{
    // 1. frame time
    if (!g_catchUp) {
        g_frameTime = FrameClock();
    } else {
        uint32_t now = FrameClock();
        int32_t apart = static_cast<int32_t>(now - g_frameTime);
        if (apart > 500 || apart < -500) { g_catchUp = false; g_frameTime = now; }
    }
    // 2.-3. every thread's turn
    if (!g_threadList) return YIELD_END;
    int result = 0;
    std::vector<ScriptThread*> snap = Snapshot();
    LiveThreads alive;
    for (ScriptThread* t : snap) {
        if (!alive.Contains(t)) continue;
        // A thread asked to end waits for the termination step, which moves it to its
        // finally blocks; it does not run on past the request.
        if (t->termination == 1) continue;
        bool isMain = t->id == 0;
        MakeCurrent(t);
        g_yield = YIELD_NONE;
        RunThread(t);
        int y = g_yield;
        if (alive.Contains(t)) {
            if (t->termination < 0) {
                ReleaseThread(t);
                if (isMain) result = YIELD_END;
            }
        } else if (isMain) {
            result = YIELD_END;
        }
        if (y == YIELD_LOAD) return y;
        if (y == YIELD_END) { result = YIELD_END; break; }
    }
    // 4. termination processing
    ProcessTermination();
    if (result) {
        // the main thread has ended: the others are asked to end, and the loop returns
        for (ScriptThread* t = g_threadList; t; t = t->next) RequestTermination(t);
        return result;
    }
    // 5.-6. presentation, input, messages, system requests
    if (!g_catchUp) {
        Present();
        g_frameHooks.pollInput();
        if (!g_frameHooks.pumpMessages()) { g_frameHooks.shutdown(); HostExit(0); }
        DebuggerPoll();
        if (!g_frameHooks.minimised()) {
            if (g_frameHooks.runSystemRequest() == YIELD_LOAD) return YIELD_LOAD;
            if (g_stopFlag) { g_stopFlag = false; return YIELD_END; }
        }
    }
    // 7. clicks
    if (!g_threadList) return YIELD_END;
    g_frameHooks.pollInput();
    DeliverClicks();
    // 8. sleep
    plat_clock_tick();
    if (g_catchUp) return 0;
    RefreshWatch();
    Sleep();
    return 0;
}

int FrameLoop()
{
    for (;;) {
        int r = FramePass();
        if (r) return r;
    }
}

void RunInitialisation()
{
    g_initRunActive = true;
    FrameLoop();
    g_initRunActive = false;
    MakeRegistrationsPermanent();
}
