// clock_sleep.cpp -- engine-clock sleeps for worker threads (the audio service thread).
//
// With the real clock a worker simply sleeps. Under a clock step (reproducible runs) time
// moves only when the frame loop ticks, so a worker sleeps until the tick that reaches its
// wake-up time; that tick then waits until the worker has done its work and sleeps again.
// The worker's passes therefore fall between the same frames in every run, whatever the
// machine's scheduling does.
#include "platform/platform.h"
#include "platform/platform_internal.h"
#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace {
struct Sleeper {
    uint32_t wakeAt;
    bool woken;        // set by the tick that reached wakeAt
};

std::mutex g_lock;
std::condition_variable g_wake;       // sleepers wait here
std::condition_variable g_settled;    // a tick waits here for the workers it woke
std::vector<Sleeper*> g_sleepers;
int g_running = 0;                    // workers a tick woke that have not slept again
bool g_interrupted = false;
thread_local bool t_countedRunning = false;

// A tick never waits longer than this for a worker (a worker stuck elsewhere must not
// freeze the frame loop).
constexpr int kSettleLimitMs = 5000;

void StopRunning()
{
    if (!t_countedRunning) return;
    t_countedRunning = false;
    if (--g_running <= 0) g_settled.notify_all();
}
}  // namespace

bool plat_clock_sleep(int ms)
{
    std::unique_lock<std::mutex> lock(g_lock);
    StopRunning();
    if (g_interrupted) return false;
    if (ms < 0) ms = 0;
    if (!plat_clock_stepped()) {
        g_wake.wait_for(lock, std::chrono::milliseconds(ms), [] { return g_interrupted || plat_clock_stepped(); });
        if (g_interrupted || !plat_clock_stepped()) return !g_interrupted;
        // the clock became stepped meanwhile: the rest of the sleep is engine time
    }
    if (ms == 0) return true;
    Sleeper me{plat_time_ms() + static_cast<uint32_t>(ms), false};
    g_sleepers.push_back(&me);
    g_settled.notify_all();   // plat_clock_wait_for_sleepers
    g_wake.wait(lock, [&] { return me.woken || g_interrupted || !plat_clock_stepped(); });
    g_sleepers.erase(std::find(g_sleepers.begin(), g_sleepers.end(), &me));
    if (me.woken) t_countedRunning = true;
    return !g_interrupted;
}

void plat_clock_worker_done()
{
    std::lock_guard<std::mutex> lock(g_lock);
    StopRunning();
}

void plat_clock_interrupt_sleepers(bool on)
{
    std::lock_guard<std::mutex> lock(g_lock);
    g_interrupted = on;
    if (on) g_wake.notify_all();
}

void plat_clock_wait_for_sleepers(int n)
{
    std::unique_lock<std::mutex> lock(g_lock);
    if (!plat_clock_stepped()) return;
    g_settled.wait_for(lock, std::chrono::milliseconds(kSettleLimitMs), [n] {
        int asleep = 0;
        for (Sleeper* s : g_sleepers) asleep += s->woken ? 0 : 1;
        return asleep >= n || g_interrupted;
    });
}

void PlatClockTicked()
{
    std::unique_lock<std::mutex> lock(g_lock);
    uint32_t now = plat_time_ms();
    int woke = 0;
    for (Sleeper* s : g_sleepers) {
        if (!s->woken && static_cast<int32_t>(now - s->wakeAt) >= 0) { s->woken = true; ++woke; }
    }
    if (!woke) return;
    g_running += woke;
    g_wake.notify_all();
    g_settled.wait_for(lock, std::chrono::milliseconds(kSettleLimitMs), [] { return g_running <= 0; });
}

void PlatClockModeChanged()
{
    std::lock_guard<std::mutex> lock(g_lock);
    g_wake.notify_all();
}
