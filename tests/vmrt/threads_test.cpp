// threads_test.cpp -- script threads in the frame loop: scheduling, termination with finally
// blocks and on-exit routines, events across threads, blocking built-ins, click clauses and
// the loop's return codes.
#include "fixture.h"
#include <gmock/gmock.h>

using Threads = VmrtTest;

// Assembles small script programs, loads them, starts the main thread in one of their functions
// and drives the frame loop, or calls the event functions directly, then reads the outcome from
// script globals. trace(n) appends a decimal digit to @trace@GLOBAL, so the final number gives the
// order in which code ran: 123 means 1, then 2, then 3. Arguments are pushed last one first, and a
// true third argument of builtin keeps the result on the stack for the following storeGlobal.
// Loops over several cases need a new main thread for each, since a finished program has released
// the old one.
TEST_F(Threads, EndingMainRunsOthersFinallyThenExitRoutineThenReleases)
{
    Asm a;
    a.fn("$main@T");
    a.pushHash("$worker@T"); a.builtin("thread_create", 1, true); a.storeGlobal("@tid@GLOBAL");
    // Gives the worker time to set its exit routine and reach the endless wait before main ends.
    a.wait(30);
    a.trace(1);
    a.ret();
    a.fn("$worker@T");
    a.pushHash("$onexit@T"); a.builtin("thread_set_exit_routine", 1);
    a.call("$inner@T", 0);
    a.trace(9);                    // never: the thread was asked to end inside $inner
    a.ret();
    a.fn("$inner@T");
    // Names F as the finally block of this frame. Termination runs F in place of the code after
    // the wait, and its ret does not lead back into $worker, so 8 and 9 are never traced.
    a.fin("F");
    a.wait(-1);                    // waits until termination
    a.trace(8);
    a.ret();
    a.label("F"); a.trace(2); a.ret();
    a.fn("$onexit@T"); a.trace(3); a.ret();
    ASSERT_TRUE(a.load("THR", 50));
    StartAt("$main@T");
    EXPECT_EQ(Run(), YIELD_END);
    // 1 is main before its return, 2 the worker's finally block and 3 its exit routine.
    EXPECT_EQ(GlobalInt("@trace@GLOBAL"), 123);
    EXPECT_EQ(g_threadList, nullptr);
}

TEST_F(Threads, ThreadEndOfAnotherThreadAndOfThreadZero)
{
    Asm a;
    a.fn("$main@T");
    a.pushHash("$worker@T"); a.builtin("thread_create", 1, true); a.storeGlobal("@tid@GLOBAL");
    a.wait(20);
    a.loadGlobal("@tid@GLOBAL"); a.builtin("thread_exists", 1, true); a.storeGlobal("@alive@GLOBAL");
    a.loadGlobal("@tid@GLOBAL"); a.builtin("thread_end", 1);
    // thread_end only asks for the end; this wait leaves the worker turns in which to run its
    // finally block before its existence is checked again.
    a.wait(20);
    a.loadGlobal("@tid@GLOBAL"); a.builtin("thread_exists", 1, true); a.storeGlobal("@after@GLOBAL");
    a.pushInt(0); a.builtin("thread_end", 1);   // refused
    a.trace(4);
    a.ret();
    a.fn("$worker@T");
    a.fin("F");
    // The loop has no exit of its own, so F can only be reached through thread_end.
    a.label("L"); a.wait(5); a.jmp("L");
    a.label("F"); a.trace(1); a.ret();
    ASSERT_TRUE(a.load("THR2", 50));
    StartAt("$main@T");
    EXPECT_EQ(Run(), YIELD_END);
    EXPECT_EQ(GlobalInt("@alive@GLOBAL"), 1);
    EXPECT_EQ(GlobalInt("@after@GLOBAL"), 0);
    // The worker's finally block gives 1. The 4 shows that main goes on after the refused call.
    EXPECT_EQ(GlobalInt("@trace@GLOBAL"), 14);
    // The refusal is reported as a script error that points to $system_end() for ending thread 0.
    EXPECT_NE(g_lastScriptError.find("thread(0)の終了には$system_end()を使用してください"), std::string::npos);
}

TEST_F(Threads, ChildrenEndWithTheirParent)
{
    Asm a;
    a.fn("$main@T");
    a.pushHash("$parent@T"); a.builtin("thread_create", 1, true); a.storeGlobal("@p@GLOBAL");
    // The parent has to run first, as it is the one that stores the child's id in @c for main to
    // query later.
    a.wait(40);
    a.loadGlobal("@p@GLOBAL"); a.builtin("thread_end", 1);
    a.wait(40);
    a.loadGlobal("@c@GLOBAL"); a.builtin("thread_exists", 1, true); a.storeGlobal("@child@GLOBAL");
    a.ret();
    a.fn("$parent@T");
    a.pushHash("$child@T"); a.builtin("thread_create_child", 1, true); a.storeGlobal("@c@GLOBAL");
    a.wait(-1); a.ret();
    a.fn("$child@T");
    a.fin("F");
    a.wait(-1); a.ret();
    a.label("F"); a.trace(5); a.ret();
    ASSERT_TRUE(a.load("THR3", 50));
    StartAt("$main@T");
    EXPECT_EQ(Run(), YIELD_END);
    EXPECT_EQ(GlobalInt("@child@GLOBAL"), 0);
    // Only the parent was named in thread_end, yet the child's finally block ran, so the child was
    // ended in an orderly way and not just released.
    EXPECT_EQ(GlobalInt("@trace@GLOBAL"), 5);
}

TEST_F(Threads, EventsReachHandlersInEveryRegisteredThread)
{
    Asm a;
    a.fn("$main@E");
    a.pushHash("$h1@E"); a.pushStr("ev"); a.builtin("event_register", 2);
    a.pushHash("$worker@E"); a.builtin("thread_create", 1, true); a.storeGlobal("@w@GLOBAL");
    // The worker registers its handler in its own turn; a raise before that would reach main
    // alone.
    a.wait(20);
    a.pushInt(5); a.pushStr("ev"); a.builtin("event_raise", 2, true); a.storeGlobal("@raised@GLOBAL");
    a.wait(20);
    a.loadGlobal("@w@GLOBAL"); a.builtin("thread_end", 1);
    a.wait(20);
    a.pushInt(6); a.pushStr("ev"); a.builtin("event_raise", 2);
    a.ret();
    a.fn("$h1@E"); a.trace(1); a.ret();
    // Local -1 holds the argument count, so -2 is the first argument, here the 5 passed to
    // event_raise.
    a.fn("$h2@E"); a.trace(2); a.loadLocal(-2); a.storeGlobal("@arg@GLOBAL"); a.ret();
    a.fn("$worker@E");
    a.pushHash("$h2@E"); a.pushStr("ev"); a.builtin("event_register", 2);
    a.wait(-1);
    a.ret();
    ASSERT_TRUE(a.load("EVT", 50));
    StartAt("$main@E");
    EXPECT_EQ(Run(), YIELD_END);
    // first raise: main's own handler at once, the worker's in its next turn; second raise:
    // main only, and the ended worker's registration is gone
    EXPECT_EQ(GlobalInt("@trace@GLOBAL"), 121);
    // The second raise passes 6, so a 6 here would mean that the ended worker's handler had still
    // run.
    EXPECT_EQ(GlobalInt("@arg@GLOBAL"), 5);
    EXPECT_EQ(GlobalInt("@raised@GLOBAL"), 0);
}

TEST_F(Threads, RaisingIntoOneThreadAndDroppingDeadRegistrations)
{
    Asm a;
    a.fn("$h@E"); a.trace(7); a.ret();
    a.fn("$main@E"); a.ret();
    ASSERT_TRUE(a.load("EVT2", 10));
    StartAt("$main@E");
    const uint8_t* h = LookupFunction(NameHash("$h@E"));
    uint32_t ev = NameHash("ev");
    RegisterEvent(0, ev, h, false);
    RegisterEvent(12345, ev, h, false);   // a thread that does not exist
    EXPECT_EQ(EventRegistrationCount(), 2);
    int32_t before = g_frame->stackTop;
    // No frame loop runs in this test, so pushed handler frames stay where they are and depth
    // counts the deliveries.
    RaiseEvent(ev, 0, true, true);
    // The raise itself removes the registration of thread 12345, because it finds no such thread.
    EXPECT_EQ(EventRegistrationCount(), 1);
    EXPECT_EQ(mainThread->depth, 1);            // one handler frame pushed into thread 0
    EXPECT_EQ(mainThread->frames[0].stackTop, before + 1);   // the keep form's 0 under it
    // the one-thread form delivers every registration with the hash into the given thread
    RegisterEvent(77, ev, h, true);
    // Depth goes from 1 to 3: the registrations of thread 0 and of thread 77 both push a frame
    // into thread 0. This form drops nothing, although thread 77 does not exist either.
    RaiseEvent(ev, 0, false, false, 0);
    EXPECT_EQ(mainThread->depth, 3);
    EXPECT_EQ(EventRegistrationCount(), 2);
}

TEST_F(Threads, RegistrationsOfTheInitialisationRunArePermanent)
{
    Asm a;
    a.fn("$h@E"); a.ret();
    a.fn("$init@GLOBAL");
    a.pushHash("$h@E"); a.pushStr("ev"); a.builtin("event_register", 2);
    a.pushHash("$h@E"); a.pushStr("ev"); a.builtin("event_unregister", 2);   // refused during the run
    a.ret();
    ASSERT_TRUE(a.load("INIT", 10));
    StartAt("$init@GLOBAL");
    RunInitialisation();
    // One registration is left, so the unregister call inside the run had no effect.
    EXPECT_EQ(EventRegistrationCount(), 1);
    ScriptThread* t = NewScriptThread(0);
    ResetThread(t);
    ReleaseThread(t);
    RaiseEvent(NameHash("ev"), 0, false, true);   // no thread 0 now: a permanent one stays
    EXPECT_EQ(EventRegistrationCount(), 1);
    // Made after the initialisation run, so this one is temporary and DropTemporaryEvents takes
    // the count back to 1.
    RegisterEvent(5, NameHash("other"), LookupFunction(NameHash("$h@E")), false);
    DropTemporaryEvents();                        // a VM reset keeps only the permanent ones
    EXPECT_EQ(EventRegistrationCount(), 1);
}

TEST_F(Threads, WaitsResumeAfterTheirTime)
{
    struct Case { int ms; int32_t minElapsed, maxElapsed; };
    // The engine clock moves 10 ms a pass, so a wait may end late but not early. The upper limits
    // allow two or three passes, for example 130 for a wait of 100.
    for (Case c : {Case{100, 100, 130}, Case{0, 0, 20}, Case{-2, 0, 30}}) {
        SCOPED_TRACE(c.ms);
        Asm a;
        a.fn("$main@W");
        a.builtin("get_time", 0, true); a.storeGlobal("@t0@GLOBAL");
        a.wait(c.ms);
        a.builtin("get_time", 0, true); a.storeGlobal("@t1@GLOBAL");
        a.ret();
        ASSERT_TRUE(a.load("WAIT", 10));
        StartAt("$main@W");
        EXPECT_EQ(Run(), YIELD_END);
        int32_t elapsed = GlobalInt("@t1@GLOBAL") - GlobalInt("@t0@GLOBAL");
        EXPECT_GE(elapsed, c.minElapsed);
        EXPECT_LE(elapsed, c.maxElapsed);
        EXPECT_FALSE(g_catchUp);
        // The finished run has released the main thread, and StartAt needs one for the next case.
        mainThread = NewScriptThread(0);
        MakeCurrent(mainThread);
    }
}

TEST_F(Threads, WaitUntilEndsAtStartPlusDuration)
{
    Asm a;
    a.fn("$main@W");
    a.builtin("get_time", 0, true); a.storeGlobal("@t0@GLOBAL");
    // The call reads wait_until(t0, 60): the end is counted from the given start, not from the
    // moment of the call, and the result is that end time.
    a.pushInt(60); a.loadGlobal("@t0@GLOBAL"); a.builtin("wait_until", 2, true); a.storeGlobal("@r@GLOBAL");
    a.builtin("get_time", 0, true); a.storeGlobal("@t1@GLOBAL");
    a.ret();
    ASSERT_TRUE(a.load("WU", 10));
    StartAt("$main@W");
    EXPECT_EQ(Run(), YIELD_END);
    int32_t t0 = GlobalInt("@t0@GLOBAL");
    EXPECT_GE(GlobalInt("@t1@GLOBAL") - t0, 60);
    EXPECT_EQ(GlobalInt("@r@GLOBAL"), t0 + 60);
}

TEST_F(Threads, SkippingEndsOnlyTheMainThreadsWait)
{
    Asm a;
    a.fn("$main@W");
    a.builtin("get_time", 0, true); a.storeGlobal("@t0@GLOBAL");
    a.pushHash("$other@W"); a.builtin("thread_create", 1, true); a.storeGlobal("@o@GLOBAL");
    a.wait(100000);
    a.builtin("get_time", 0, true); a.storeGlobal("@t@GLOBAL");
    a.loadGlobal("@o@GLOBAL"); a.builtin("thread_exists", 1, true); a.storeGlobal("@alive@GLOBAL");
    a.ret();
    a.fn("$other@W"); a.wait(100000); a.trace(1); a.ret();
    ASSERT_TRUE(a.load("SKIP", 10));
    StartAt("$main@W");
    g_skip.all = true;
    EXPECT_EQ(Run(), YIELD_END);
    // The wait was for 100000 ms; anything under 1000 shows that skipping cut it short.
    EXPECT_LT(GlobalInt("@t@GLOBAL") - GlobalInt("@t0@GLOBAL"), 1000);
    // The other thread was still in its own wait when main's had ended, so the skip did not touch
    // it.
    EXPECT_EQ(GlobalInt("@alive@GLOBAL"), 1);
    // GlobalInt gives -999999 for a variable that was never stored.
    EXPECT_EQ(GlobalInt("@trace@GLOBAL"), -999999);   // the other thread never got past its wait
}

TEST_F(Threads, WhileSkippingOtherThreadsWaitTheirTime)
{
    Asm a;
    a.fn("$main@W");
    a.pushHash("$other@W"); a.builtin("thread_create", 1);
    // Main never returns, so the run is bounded by its pass count. wait(0) hands over the turn
    // each time, letting the clock reach the other thread's 50 ms.
    a.label("again"); a.wait(0); a.jmp("again");
    a.fn("$other@W"); a.wait(50); a.trace(1); a.ret();
    ASSERT_TRUE(a.load("SKIPO", 10));
    StartAt("$main@W");
    g_skip.all = true;
    Run(100);   // 1000 ms of engine time
    EXPECT_EQ(GlobalInt("@trace@GLOBAL"), 1);
}

static int g_clickPass = 0;
static int g_passes = 0;
// Stands in for the click source: the g_clickPass-th query for the left button returns the current
// time as the click, and all others return 0 for none. Equality makes it fire once. Queries for
// other buttons are not counted, and a test must reset g_passes before it runs.
static uint32_t ClickOnPass(int button)
{
    if (button != MB_LEFT) return 0;
    return ++g_passes == g_clickPass ? plat_time_ms() : 0;
}

TEST_F(Threads, ClickClauseArmedInAnOuterFrameTakesOverAfterTheInnerWait)
{
    Asm a;
    a.fn("$main@C");
    a.builtin("get_time", 0, true); a.storeGlobal("@t0@GLOBAL");
    // The clause belongs to $main's frame, while the click arrives when $inner is waiting one
    // frame deeper.
    a.armLeft("T");
    a.call("$inner@C", 0);
    a.trace(1);                      // skipped: the clause target replaced the way back
    a.ret();
    a.label("T"); a.trace(2); a.builtin("get_time", 0, true); a.storeGlobal("@t1@GLOBAL"); a.ret();
    a.fn("$inner@C"); a.wait(1000); a.trace(3); a.ret();
    ASSERT_TRUE(a.load("CLK", 10));
    StartAt("$main@C");
    // The fifth query falls early in the 1000 ms wait, well before $inner returns.
    g_passes = 0; g_clickPass = 5;
    g_frameHooks.takeClick = ClickOnPass;
    EXPECT_EQ(Run(), YIELD_END);
    // $inner finishes with 3, then control goes to T for 2. A 1 would mean that the ordinary
    // return to $main had been taken.
    EXPECT_EQ(GlobalInt("@trace@GLOBAL"), 32);
    // The click did not shorten the wait: T is reached only after the full 1000 ms.
    EXPECT_GE(GlobalInt("@t1@GLOBAL") - GlobalInt("@t0@GLOBAL"), 1000);
}

TEST_F(Threads, PendingClickFiresTheNextArmedClauseAtOnce)
{
    Asm a;
    a.fn("$main@C");
    a.wait(100);                     // the click arrives while no clause is armed
    a.armLeft("T");
    a.trace(1);
    a.ret();
    a.label("T"); a.trace(2); a.ret();
    ASSERT_TRUE(a.load("CLK2", 10));
    StartAt("$main@C");
    // The third query falls inside the 100 ms wait, before armLeft has run, so the click has to be
    // kept until then.
    g_passes = 0; g_clickPass = 3;
    g_frameHooks.takeClick = ClickOnPass;
    EXPECT_EQ(Run(), YIELD_END);
    // Arming the clause jumps to T straight away, so trace(1) is never reached.
    EXPECT_EQ(GlobalInt("@trace@GLOBAL"), 2);
}

// Counts calls of the request hook. It sits outside the test because the hook is a lambda without
// captures.
static int g_requestPasses = 0;
TEST_F(Threads, FrameLoopReturnCodes)
{
    struct Case { const char* what; int want; };
    const Case cases[] = {{"load request", YIELD_LOAD}, {"stop flag", YIELD_END}, {"no threads", YIELD_END},
                          {"end_all_threads", YIELD_END}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case starts from an empty VM with a new main thread and cleared globals, so @n
        // counts its rounds afresh.
        ClearVm();
        mainThread = NewScriptThread(0);
        MakeCurrent(mainThread);
        VarTableClear(g_globalVars);
        Asm a;
        a.fn("$main@R");
        a.label("L"); a.wait(10);
        a.loadGlobal("@n@GLOBAL"); a.pushInt(1); a.op(0x118); a.storeGlobal("@n@GLOBAL");
        a.loadGlobal("@n@GLOBAL"); a.pushInt(20); a.op(0x150); a.op(0x82E); a.rel("L");   // 20 rounds
        // Ends the case that has no outside trigger. The 20 waits before it keep the script alive
        // long enough for the third request call in the load case.
        a.builtin("end_all_threads", 0);
        a.wait(-1);
        a.ret();
        ASSERT_TRUE(a.load("RC", 10));
        StartAt("$main@R");
        g_requestPasses = 0;
        if (std::string(c.what) == "load request")
            g_frameHooks.runSystemRequest = [] { return ++g_requestPasses == 3 ? 2 : 0; };
        if (std::string(c.what) == "stop flag") g_stopFlag = true;
        // The thread is released after StartAt, so the loop begins with nothing to run.
        if (std::string(c.what) == "no threads") ReleaseThread(mainThread);
        EXPECT_EQ(FrameLoop(), c.want);
    }
}

TEST_F(Threads, ThreadArgumentsAndRaisingIntoTheCurrentThread)
{
    Asm a;
    a.fn("$main@A");
    // The function hash is not passed on: thread_create takes three values and the worker sees two
    // arguments, 1 and then "two".
    a.pushStr("two"); a.pushInt(1); a.pushHash("$worker@A"); a.builtin("thread_create", 3, true); a.storeGlobal("@w@GLOBAL");
    a.pushHash("$h@A"); a.pushStr("self"); a.builtin("event_register", 2);
    // Thread id -1 selects the calling thread, so main receives its own event with 9 as the
    // argument.
    a.pushInt(9); a.pushStr("self"); a.pushInt(-1); a.builtin("event_raise_thread", 3, true); a.storeGlobal("@r@GLOBAL");
    a.trace(2);
    a.wait(20);
    a.ret();
    a.fn("$h@A"); a.trace(1); a.loadLocal(-2); a.storeGlobal("@hv@GLOBAL"); a.ret();
    a.fn("$worker@A");
    a.loadLocal(-1); a.storeGlobal("@argc@GLOBAL");   // the argument count below the locals
    a.loadLocal(-2); a.storeGlobal("@first@GLOBAL");  // the first argument
    // The load is spelled out with VT_STRING because this argument is a string; slot -3 lies one
    // below the first argument.
    a.op(0x802); a.i16(VarFlags(0, 0, SC_LOCAL, VT_STRING)); a.i32(0); a.i16(-3); a.storeGlobal("@second$@GLOBAL", VT_STRING);
    a.ret();
    ASSERT_TRUE(a.load("ARGS", 10));
    StartAt("$main@A");
    EXPECT_EQ(Run(), YIELD_END);
    EXPECT_EQ(GlobalInt("@argc@GLOBAL"), 2);
    EXPECT_EQ(GlobalInt("@first@GLOBAL"), 1);
    EXPECT_EQ(GlobalStr("@second$@GLOBAL"), "two");
    EXPECT_EQ(GlobalInt("@trace@GLOBAL"), 12);   // the handler ran before the code after the raise
    EXPECT_EQ(GlobalInt("@hv@GLOBAL"), 9);
    EXPECT_EQ(GlobalInt("@r@GLOBAL"), 0);
}

TEST_F(Threads, SkippingTakesArmedLeftClausesOfEveryThread)
{
    Asm a;
    a.fn("$worker@S");
    a.armLeft("T");
    a.wait(100000);
    a.trace(1);
    a.ret();
    a.label("T"); a.trace(2); a.ret();
    ASSERT_TRUE(a.load("SKL", 10));
    ReleaseThread(mainThread);
    mainThread = NewScriptThread(-1);   // not the main thread: its wait itself does not end
    StartAt("$worker@S");
    // 0 means still running: after five passes the armed clause alone has not ended the wait.
    EXPECT_EQ(Run(5), 0);
    EXPECT_EQ(GlobalInt("@trace@GLOBAL"), -999999);
    g_skip.all = true;
    EXPECT_EQ(Run(), YIELD_END);
    // The wait was left through the clause: had it simply ended, the 1 after it would have been
    // traced.
    EXPECT_EQ(GlobalInt("@trace@GLOBAL"), 2);
}

// Runaway recursion: the frame table's end is a retry box and the program's end with -1,
// whatever the answer, never a write past the last frame.
using ThreadsDeathTest = VmrtTest;

TEST_F(ThreadsDeathTest, NestingPastTheFrameTableEndsTheProgram)
{
    // The threadsafe style starts the test program again for the child process, which then runs
    // only this test.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Asm a;
    a.fn("$deep@T");
    a.call("$deep@T", 0);
    a.ret();
    ASSERT_TRUE(a.load("DEEP", 10));
    StartAt("$deep@T");
    // The box's line on stderr is UTF-8.
    const std::string box = SjisToUtf8("スタックオーバーフロー : ネストが深すぎます");
    // An exit status keeps 8 bits, so -1 is seen as 255. The exit(4) is reached only if Run
    // returns, and so tells an ordinary finish from the expected end.
    EXPECT_EXIT({ Run(); std::exit(4); }, testing::ExitedWithCode(255), testing::HasSubstr(box));
}

// wait(-2) asks for a catch-up pass: the pass that starts the wait neither presents nor lets
// the frame clock move on, and the wait ends in the next pass at the same frame time.
TEST_F(Threads, WaitMinusTwoCatchesUpWithoutPresenting)
{
    struct Case { int ms; bool catchUp; uint32_t presents; };
    for (Case c : {Case{-2, true, 0}, Case{0, false, 1}}) {
        SCOPED_TRACE(c.ms);
        Asm a;
        a.fn("$main@W");
        a.builtin("get_time", 0, true); a.storeGlobal("@t0@GLOBAL");
        a.wait(c.ms);
        a.builtin("get_time", 0, true); a.storeGlobal("@t1@GLOBAL");
        // Keeps the thread alive after the measurement, so that the second pass also returns 0 and
        // not an end code.
        a.wait(-1);
        a.ret();
        ASSERT_TRUE(a.load("WAIT2", 10));
        StartAt("$main@W");
        uint32_t before = g_presentedFrames;
        // Single passes are driven by hand because g_catchUp and the presented-frame count have to
        // be read between them.
        EXPECT_EQ(FramePass(), 0);
        EXPECT_EQ(g_catchUp, c.catchUp);
        EXPECT_EQ(g_presentedFrames - before, c.presents);
        EXPECT_EQ(FramePass(), 0);
        EXPECT_FALSE(g_catchUp);
        int32_t elapsed = GlobalInt("@t1@GLOBAL") - GlobalInt("@t0@GLOBAL");
        // The catch-up wait sees the same frame time before and after, while wait(0) sees the
        // clock move on.
        if (c.catchUp) EXPECT_EQ(elapsed, 0);
        else EXPECT_GT(elapsed, 0);
        // The script is still in its endless wait, so it is cleared away before the next case gets
        // its thread.
        ClearVm();
        mainThread = NewScriptThread(0);
        MakeCurrent(mainThread);
    }
}

// The front registration's handler frame is pushed first, so in one thread the one at the end
// runs first; an unregistered handler is not reached again.
TEST_F(Threads, RegisterFirstAndUnregisterOutsideTheInitialisationRun)
{
    Asm a;
    a.fn("$main@E");
    a.pushHash("$h1@E"); a.pushStr("ev"); a.builtin("event_register", 2);
    a.pushHash("$h2@E"); a.pushStr("ev"); a.builtin("event_register_first", 2);
    a.pushStr("ev"); a.builtin("event_raise", 1);
    a.pushHash("$h1@E"); a.pushStr("ev"); a.builtin("event_unregister", 2);
    a.pushStr("ev"); a.builtin("event_raise", 1);
    a.ret();
    a.fn("$h1@E"); a.trace(1); a.ret();
    a.fn("$h2@E"); a.trace(2); a.ret();
    ASSERT_TRUE(a.load("EVT3", 10));
    StartAt("$main@E");
    EXPECT_EQ(Run(), YIELD_END);
    // The first raise gives 1 and then 2; after $h1 is unregistered the second raise adds only a
    // 2.
    EXPECT_EQ(GlobalInt("@trace@GLOBAL"), 122);
}
