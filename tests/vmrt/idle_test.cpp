// idle_test.cpp -- the idle sleep of the frame loop on the real clock: it sleeps until the next
// wait ends (at most 100 ms at a time), until the screen's next paced frame when the screen
// wants one, not at all when a wait is due or a pass is wanted at once; a stepped clock keeps
// the short sleeps pass by pass.
#include "fixture.h"

namespace {

std::vector<int> g_waits;   // what the loop asked the host to wait for
void RecordWait(int ms) { g_waits.push_back(ms); }
int g_due = -1;
int Due() { return g_due; }

struct Idle : VmrtTest {
    void SetUp() override
    {
        VmrtTest::SetUp();
        plat_set_clock_step(0);   // the idle path runs on the real clock
        g_waits.clear();
        g_due = -1;
        g_frameHooks.idleWait = RecordWait;
        g_frameHooks.idleDue = Due;
    }
    // The main thread waiting `ms` over and over.
    void Start(int ms)
    {
        Asm a;
        a.fn("$main@I");
        a.label("top");
        a.wait(ms);
        a.jmp("top");
        a.ret();
        ASSERT_TRUE(a.load("IDLE", 10));
        StartAt("$main@I");
    }
};

TEST_F(Idle, SleepsUntilTheNextWaitEndsAtMost100msAtATime)
{
    Start(60);
    ASSERT_EQ(FramePass(), 0);   // presents (the first pass always does), then sleeps
    ASSERT_EQ(g_waits.size(), 1u);
    EXPECT_LE(g_waits[0], 60);
    EXPECT_GE(g_waits[0], 40);    // the pass itself took a little of the 60 ms
    ClearVm();
    mainThread = NewScriptThread(0);
    MakeCurrent(mainThread);
    g_frameHooks.idleWait = RecordWait;
    g_frameHooks.idleDue = Due;
    g_waits.clear();
    Start(5000);
    ASSERT_EQ(FramePass(), 0);
    ASSERT_EQ(g_waits.size(), 1u);
    EXPECT_EQ(g_waits[0], 100);
}

TEST_F(Idle, TheScreenShortensOrSkipsTheSleep)
{
    Start(5000);
    g_due = 0;   // a frame at the next paced time (MAX_FPS 80: 12 ms after the last present)
    ASSERT_EQ(FramePass(), 0);
    ASSERT_EQ(g_waits.size(), 1u);
    EXPECT_LE(g_waits[0], 12);
    g_due = -2;  // a pass at once
    ASSERT_EQ(FramePass(), 0);
    EXPECT_EQ(g_waits.size(), 1u);
    g_due = 40;  // nothing before 40 ms
    ASSERT_EQ(FramePass(), 0);
    ASSERT_EQ(g_waits.size(), 2u);
    EXPECT_GE(g_waits[1], 30);
    EXPECT_LE(g_waits[1], 40);
}

TEST_F(Idle, NoSleepForAWaitDueAtOnceAndShortSleepsOnASteppedClock)
{
    Start(0);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(FramePass(), 0);
    EXPECT_TRUE(g_waits.empty());
    ClearVm();
    mainThread = NewScriptThread(0);
    MakeCurrent(mainThread);
    g_frameHooks.idleWait = RecordWait;
    g_frameHooks.idleDue = Due;
    plat_set_clock_step(10);
    Start(5000);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(FramePass(), 0);
    EXPECT_TRUE(g_waits.empty());   // pass by pass as before: never the host's wait
}

}  // namespace
