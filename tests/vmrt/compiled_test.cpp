// compiled_test.cpp -- a script built by the compiler runs threads that wait, raises events into
// them, calls general built-ins and ends cleanly through finally blocks.
#include "fixture.h"
#include "tests/support/compile.h"
#include <cstdio>

using CompiledScript = VmrtTest;

// The main thread and a worker both register for "tick", so one raise must reach a handler in
// each. The waits let the worker run: first to register, then to handle the event, and last to
// finish its finally block after thread_end.
TEST_F(CompiledScript, ThreadsEventsAndGeneralBuiltinsEndCleanly)
{
    // Handlers and threads are named by hash, which the script needs as plain numbers, so they are
    // printed into the source as signed 32-bit values.
    char src[2048];
    std::snprintf(src, sizeof src, R"(
const ON_TICK = %d, ON_TICK2 = %d, WORKER = %d;
entry $main() {
    event_register("tick", ON_TICK);
    @w = thread_create(WORKER);
    wait(30);
    event_raise("tick", 7);
    wait(30);
    @len = string_len(string_mid("abcdef", 1, 3));
    @field$ = csv_field("a, \"b c\" ,d", 1);
    thread_end(@w);
    wait(30);
    @alive = thread_exists(@w);
}
$on_tick(_n) { @got = _n; }
$on_tick2(_n) { @got2 = _n * 2; }
$worker() {
    finally { @fin = 1; }
    event_register("tick", ON_TICK2);
    wait(-1);
}
)", int32_t(NameHash("$on_tick@GLOBAL")), int32_t(NameHash("$on_tick2@GLOBAL")), int32_t(NameHash("$worker@GLOBAL")));
    ScriptObject* o = CompileAndLoad("compiled", src);
    ASSERT_NE(o, nullptr);
    ASSERT_GE(o->entryOffset, 0);
    // Run continues from the current frame's pc, so the entry must be set first.
    g_frame->pc = o->code + o->entryOffset;
    EXPECT_EQ(Run(), YIELD_END);
    EXPECT_EQ(GlobalInt("@got@GLOBAL"), 7);
    EXPECT_EQ(GlobalInt("@got2@GLOBAL"), 14);
    EXPECT_EQ(GlobalInt("@len@GLOBAL"), 3);
    // Fields count from 0, and the quotes and the blanks around them are dropped.
    EXPECT_EQ(GlobalStr("@field$@GLOBAL"), "b c");
    EXPECT_EQ(GlobalInt("@fin@GLOBAL"), 1);
    EXPECT_EQ(GlobalInt("@alive@GLOBAL"), 0);
    EXPECT_EQ(g_threadList, nullptr);
    EXPECT_EQ(g_lastScriptError, "");
}
