// error_test.cpp -- the script error report: call-trace formats by depth, the debug log line in
// debug mode, and silence in product mode.
#include "fixture.h"
#include <fstream>

using ErrorReport = VmrtTest;

// START's $run@X (line 3) calls LIB's $f1@X, which calls $f2@X ... down to $f<depth>@X; the
// innermost one calls rand with 0, which reports. Function k sets line 10 + k.
static void BuildChain(int depth)
{
    // Two objects are used so that the trace has to cross from one to the other. Depth 2 gives the
    // positions 3, 11 and 12; at depth 0 START calls rand itself and no LIB is loaded.
    Asm start;
    start.fn("$run@X");
    start.line(3);
    if (depth == 0) { start.pushInt(0); start.builtin("rand", 1); }
    else start.call("$f1@X", 0);
    start.ret();
    // A failed assertion here leaves only this helper, not the test that called it.
    ASSERT_TRUE(start.load("start", 100));
    Asm lib;
    for (int k = 1; k <= depth; ++k) {
        std::string name = "$f" + std::to_string(k) + "@X";
        lib.fn(name.c_str());
        lib.line(10 + k);
        // The callee is not assembled yet, which is fine because a call stores the name's hash
        // rather than an address.
        if (k < depth) lib.call(("$f" + std::to_string(k + 1) + "@X").c_str(), 0);
        else { lib.pushInt(0); lib.builtin("rand", 1); }
        lib.ret();
    }
    if (depth > 0) { ASSERT_TRUE(lib.load("lib", 100)); }
}

TEST_F(ErrorReport, CallTraceFormatsByDepth)
{
    const std::string msg = "乱数の種に０が指定されました。";
    struct Case { int depth; std::string want; };
    // Up to depth 2 the whole chain is printed on one line. Depth 5 has six positions, of which
    // the innermost four remain, and the message moves to a new line.
    const Case cases[] = {
        {0, "START.VKO(3) : " + msg},
        {1, "START.VKO(3).LIB.VKO(11) : " + msg},
        {2, "START.VKO(3).LIB.VKO(11).LIB.VKO(12) : " + msg},
        {5, "LIB.VKO(12).LIB.VKO(13).LIB.VKO(14).LIB.VKO(15) : \n" + msg},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.depth);
        // Each case loads the same object and function names again, so it starts from a cleared VM
        // with a new main thread.
        ClearVm();
        mainThread = NewScriptThread(0);
        MakeCurrent(mainThread);
        BuildChain(c.depth);
        StartAt("$run@X");
        // Otherwise a case that reports nothing would be compared with the previous case's text.
        g_lastScriptError.clear();
        EXPECT_EQ(Run(), YIELD_END);
        EXPECT_EQ(SjisToUtf8(g_lastScriptError.c_str()), SjisToUtf8(c.want.c_str()));
    }
}

TEST_F(ErrorReport, WithoutAScriptPositionTheMessageStandsAlone)
{
    // With no current thread there is no position, and the separator " : " is left out too.
    MakeCurrent(nullptr);
    ScriptError("plain %d", 5);
    EXPECT_EQ(g_lastScriptError, "plain 5");
}

static int g_boxes = 0;
static void CountDialog() { ++g_boxes; }

TEST_F(ErrorReport, DebugModeLogsAndShowsProductModeStaysSilent)
{
    std::string dir = ::testing::TempDir() + "vmrt_err";
    // An old log must go, because the product mode case expects to find no line in it.
    ASSERT_EQ(std::system(("mkdir -p '" + dir + "' && rm -f '" + dir + "/debugout.log'").c_str()), 0);
    SetSaveFolder(dir.c_str());
    g_frameHooks.beforeDialog = CountDialog;
    g_boxes = 0;
    struct Case { int mode; bool logged; };
    // Product mode runs first: both cases share one log file, and a line written in debug mode
    // would hide whether product mode stayed silent.
    for (Case c : {Case{1, false}, Case{0, true}}) {
        SCOPED_TRACE(c.mode);
        ClearVm();
        g_frameHooks.beforeDialog = CountDialog;
        mainThread = NewScriptThread(0);
        MakeCurrent(mainThread);
        BuildChain(1);
        StartAt("$run@X");
        g_runMode = c.mode;
        g_skip.all = true;
        EXPECT_EQ(Run(), YIELD_END);
        g_runMode = 1;
        // The count is not reset between the cases; it is 0 after the first and must be 1 after
        // the second.
        EXPECT_EQ(g_boxes, c.logged ? 1 : 0);
        EXPECT_EQ(g_skip.all, !c.logged);        // a shown report switches skipping off
        std::ifstream in(dir + "/debugout.log");
        std::string line;
        EXPECT_EQ(bool(std::getline(in, line)), c.logged);
        if (c.logged) {
            // The first 12 characters are a prefix the log puts before the message. The clipboard
            // receives the message without it.
            EXPECT_EQ(line.substr(12), std::string("START.VKO(3).LIB.VKO(11) : 乱数の種に０が指定されました。"));
            EXPECT_EQ(plat_clipboard_text(), line.substr(12));
        }
    }
    SetSaveFolder(".");
}

TEST_F(ErrorReport, TheDebugLogIsWrittenUnderASaveFolderWithAJapaneseName)
{
    // The save folder is a Shift-JIS path (a documents folder below INSTFOL, say).
    std::string dir = ::testing::TempDir() + SjisToUtf8("vmrt_ゲーム");
    ASSERT_TRUE(plat_make_dirs(dir));
    std::remove((dir + "/debugout.log").c_str());
    // The test creates and reads the folder by its UTF-8 name but hands it over in Shift-JIS. If
    // the engine used those bytes unconverted, the log would not be found at the path opened
    // below.
    SetSaveFolder(Utf8ToSjis(dir.c_str()).c_str());
    g_runMode = 0;
    DebugLog("a line of %s", "the log");
    g_runMode = 1;
    SetSaveFolder(".");
    std::ifstream in(dir + "/debugout.log");
    std::string line;
    ASSERT_TRUE(std::getline(in, line));
    EXPECT_EQ(line.substr(12), "a line of the log");
}
