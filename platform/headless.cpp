// headless.cpp -- boxes on stderr and the clock, for runs without a display.
// The SDL2 back-end takes over boxes once its video is up and the run is not headless.
#include "platform/platform.h"
#include "platform/platform_internal.h"
#include <atomic>
#include <cstdio>
#include <ctime>     // Required for: clock_gettime, nanosleep (<chrono> does not build with the Shift-JIS literal set)

static bool g_headless = true;
static int g_boxAnswer = 0;
static std::atomic<uint32_t> g_clockStep{0};
static std::atomic<uint32_t> g_steppedClock{1};   // read by the audio service thread too

void plat_set_box_answer(int answer) { g_boxAnswer = answer; }
bool plat_is_headless() { return g_headless; }
void plat_set_headless(bool headless) { g_headless = headless; }

static bool Offers(int buttons, int id)
{
    switch (buttons) {
    case PLAT_BOX_OK: return id == PLAT_ID_OK;
    case PLAT_BOX_OKCANCEL: return id == PLAT_ID_OK || id == PLAT_ID_CANCEL;
    case PLAT_BOX_YESNO: return id == PLAT_ID_YES || id == PLAT_ID_NO;
    case PLAT_BOX_RETRYCANCEL: return id == PLAT_ID_RETRY || id == PLAT_ID_CANCEL;
    case PLAT_BOX_YESNOCANCEL: return id == PLAT_ID_YES || id == PLAT_ID_NO || id == PLAT_ID_CANCEL;
    }
    return false;
}

static int Continuing(int buttons)
{
    switch (buttons) {
    case PLAT_BOX_YESNO: case PLAT_BOX_YESNOCANCEL: return PLAT_ID_YES;
    case PLAT_BOX_RETRYCANCEL: return PLAT_ID_RETRY;
    default: return PLAT_ID_OK;
    }
}

int plat_headless_box(const char* text, const char* caption, int buttons, int /*icon*/)
{
    std::string line = text ? text : "";
    for (char& c : line) if (c == '\n' || c == '\r') c = ' ';
    int answer = Offers(buttons, g_boxAnswer) ? g_boxAnswer : Continuing(buttons);
    std::fprintf(stderr, "[box] %s: %s\n", caption ? caption : "", line.c_str());
    std::fflush(stderr);
    return answer;
}

int plat_message_box_u8(const char* text, const char* caption, int buttons, int icon)
{
    // An answer given on the command line answers the boxes of a window run too, so that an
    // unattended run (--input, --frames) never waits for a box nobody can click.
    if (!g_headless && !g_boxAnswer) {
        PlatBoxWaiting(true);
        int r = plat_sdl_box(text, caption, buttons, icon);
        PlatBoxWaiting(false);
        if (r > 0) return r;
    }
    return plat_headless_box(text, caption, buttons, icon);
}

int plat_message_box(const char* text, const char* caption, int buttons, int icon)
{
    return plat_message_box_u8(SjisToUtf8(text ? text : "").c_str(), SjisToUtf8(caption ? caption : "").c_str(), buttons, icon);
}

static uint32_t RealClock()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
}

uint32_t plat_time_ms() { return g_clockStep ? g_steppedClock.load() : RealClock(); }
void plat_set_clock_step(uint32_t ms) { g_clockStep = ms; PlatClockModeChanged(); }
bool plat_clock_stepped() { return g_clockStep != 0; }
void plat_clock_tick()
{
    if (!g_clockStep) return;
    g_steppedClock += g_clockStep;
    PlatClockTicked();
}
void plat_sleep_ms(int ms)
{
    if (g_clockStep || ms <= 0) return;
    timespec ts{ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&ts, nullptr);
}
