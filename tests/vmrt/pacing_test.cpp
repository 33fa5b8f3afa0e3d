// pacing_test.cpp -- presentation pacing (MAX_FPS, AGGSKIP, skip without drawing, minimised
// window), a wait of 0 under NOUPDATEONWAIT0, and the frame time under a time scale.
#include "fixture.h"
#include "services/config.h"

static int g_presents = 0;
static void CountPresent() { ++g_presents; }
static bool Minimised() { return true; }

struct Pacing : VmrtTest {
    void TearDown() override
    {
        config_reset();
        VmrtTest::TearDown();
    }
    // A main thread that waits for ever, and `passes` passes of 10 ms.
    int PresentsOver(int passes)
    {
        Asm a;
        a.fn("$main@P"); a.wait(-1); a.ret();
        EXPECT_TRUE(a.load("PACE", 10));
        // not the main thread: skipping would end the main thread's wait at once
        ReleaseThread(mainThread);
        mainThread = NewScriptThread(-1);
        StartAt("$main@P");
        g_presents = 0;
        g_frameHooks.present = CountPresent;
        for (int i = 0; i < passes; ++i) EXPECT_EQ(FramePass(), 0);
        return g_presents;
    }
};

TEST_F(Pacing, PresentationsFollowMaxFpsAndTheSkipPeriod)
{
    struct Case { const char* settings; bool skipAll, withoutDrawing, minimised; int want; };
    const Case cases[] = {
        {"MAX_FPS 50\n", false, false, false, 10},       // every 20 ms over 200 ms
        {"MAX_FPS 5\n", false, false, false, 1},          // one due presentation in 200 ms
        {"", false, false, false, 10},                    // the default is capped at 80 a second
        {"MAX_FPS 200\n", false, false, false, 10},      // 200 counts as 80: due every 12 ms
        {"MAX_FPS 0\n", false, false, false, 1},         // 0 counts as 1: one a second
        {"MAX_FPS 50\nAGGSKIP 1\n", false, false, false, 10},   // no skipping: the period is unused
        {"MAX_FPS 50\nAGGSKIP 1\n", true, false, false, 5},     // skip all: every second due pass
        {"MAX_FPS 50\nAGGSKIP 3\n", true, false, false, 3},     // period 4: passes 0, 4, 8
        {"MAX_FPS 50\n", true, true, false, 0},          // skip without drawing presents nothing
        {"MAX_FPS 50\n", false, false, true, 0},         // nor does a minimised window
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        ClearVm();
        mainThread = NewScriptThread(0);
        MakeCurrent(mainThread);
        settings_load_text(c.settings, std::strlen(c.settings));
        g_skip.all = c.skipAll;
        g_skip.withoutDrawing = c.withoutDrawing;
        g_frameTime = 0;
        int got;
        if (c.minimised) {
            g_frameHooks.minimised = Minimised;
            got = PresentsOver(20);
        } else {
            got = PresentsOver(20);
        }
        EXPECT_EQ(got, c.want);
    }
}

TEST_F(Pacing, WaitZeroSkipsPresentationWhenNoUpdateOnWait0IsSet)
{
    for (int setting : {0, 1}) {
        SCOPED_TRACE(setting);
        ClearVm();
        mainThread = NewScriptThread(0);
        MakeCurrent(mainThread);
        std::string s = "NOUPDATEONWAIT0 " + std::to_string(setting) + "\n";
        settings_load_text(s.c_str(), s.size());
        Asm a;
        a.fn("$main@P"); a.wait(0); a.trace(1); a.wait(-1); a.ret();
        ASSERT_TRUE(a.load("W0", 10));
        StartAt("$main@P");
        g_presents = 0;
        g_frameHooks.present = CountPresent;
        g_redrawRequest = true;
        EXPECT_EQ(FramePass(), 0);
        EXPECT_EQ(g_presents, setting ? 0 : 1);
        EXPECT_EQ(g_catchUp, setting == 1);
        uint32_t frozen = g_frameTime;
        EXPECT_EQ(FramePass(), 0);                 // the wait ends in this pass
        if (setting) { EXPECT_EQ(g_frameTime, frozen); }
        EXPECT_FALSE(g_catchUp);
        EXPECT_EQ(GlobalInt("@trace@GLOBAL") % 10, 1);
    }
}

TEST_F(Pacing, TimeScaleRunsTheFrameClockFasterWithoutJumps)
{
    uint32_t t0 = FrameClock();
    SetTimeScale(2.0f);
    EXPECT_EQ(FrameClock(), t0);
    for (int i = 0; i < 10; ++i) plat_clock_tick();     // 100 ms of timer
    EXPECT_EQ(FrameClock(), t0 + 200);
    SetTimeScale(0.5f);                                  // another scale goes on from here too
    EXPECT_EQ(FrameClock(), t0 + 200);
    for (int i = 0; i < 10; ++i) plat_clock_tick();
    EXPECT_EQ(FrameClock(), t0 + 250);
    SetTimeScale(1.0f);
    EXPECT_EQ(FrameClock(), t0 + 250);
    for (int i = 0; i < 10; ++i) plat_clock_tick();
    EXPECT_EQ(FrameClock(), t0 + 350);
    EXPECT_EQ(CallInt("set_time_scale", {F(3.0f)}), 0);
    plat_clock_tick();
    EXPECT_EQ(FrameClock(), t0 + 380);
}

TEST_F(Pacing, VmTimingResetKeepsTheClockAndSkipModes)
{
    SetTimeScale(4.0f);
    plat_clock_tick();
    uint32_t now = FrameClock();
    g_catchUp = true;
    g_skip.disabled = 3;
    g_skip.all = true;
    g_alwaysReadList = "A.VKO";
    ResetVmTiming();
    EXPECT_EQ(FrameClock(), now);
    plat_clock_tick();
    EXPECT_EQ(FrameClock(), now + 10);   // normal speed again
    EXPECT_FALSE(g_catchUp);
    EXPECT_EQ(g_skip.disabled, 0);
    EXPECT_TRUE(g_skip.all);
    EXPECT_TRUE(g_alwaysReadList.empty());
}
