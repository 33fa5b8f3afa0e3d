// tracking_test.cpp -- mouse tracking: clicks, double clicks and drags found by the poll, and
// their delivery as script calls from the polling thread.
#include "services/config.h"
#include "host/input.h"
#include "host/window.h"
#include "platform/base.h"
#include "tests/support/compile.h"
#include "vm/frameloop.h"
#include "vm/object.h"
#include "vm/thread.h"
#include <gtest/gtest.h>
#include <cstdio>
#include <string>
#include <vector>

namespace {

uint32_t g_now = 1000;
uint32_t Clock() { return g_now; }
std::vector<std::string> g_calls;

void Record(uint32_t fn, const int32_t* args, int argc)
{
    std::string s = std::to_string(fn) + "(";
    for (int i = 0; i < argc; ++i) (s += i ? "," : "") += std::to_string(args[i]); // +=: GCC 12 warns falsely (-Wrestrict) on "literal" + a temporary string
    g_calls.push_back(s + ")");
}

// Built-ins are called directly on a thread's stack, as the interpreter would.
class TrackingTest : public ::testing::Test {
protected:
    ScriptThread* t = nullptr;
    void SetUp() override
    {
        g_now = 1000;
        g_inputClock = Clock;
        g_mouseCallback = Record;
        g_calls.clear();
        InputReset();
        g_screen.scaleX = g_screen.scaleY = 1000;
        g_screen.originX = g_screen.originY = 0;
        g_screen.gameW = 640; g_screen.gameH = 480;
        t = NewScriptThread(-1);
        MakeCurrent(t);
    }
    void TearDown() override
    {
        Call("mouse_track_stop", {});
        g_mouseCallback = nullptr;
        ReleaseThread(t);
        MakeCurrent(nullptr);
    }
    void Call(const char* name, std::vector<int32_t> args)
    {
        for (size_t i = args.size(); i-- > 0;) vm_push_int(args[i]);
        CallBuiltin(BuiltinId(name), static_cast<int>(args.size()), false);
    }
    void Mouse(uint32_t msg, int x, int y)
    {
        HostDispatch(msg, 0, HostMouseParam(x, y));   // the tracking handler sits in the chain
        InputHandler(nullptr, msg, 0, HostMouseParam(x, y));
    }
    std::vector<std::string> Poll()
    {
        g_calls.clear();
        Call("mouse_track_poll", {});
        return g_calls;
    }
};

using V = std::vector<std::string>;

TEST_F(TrackingTest, ClickDragAndDoubleClick)
{
    // held, click, double click, drag start, drag move, drag end
    Call("mouse_track_left", {11, 12, 13, 14, 15, 16, 0});
    Call("mouse_track_start", {0, 2, 0});
    Mouse(WM_LBUTTONDOWN, 100, 100);
    g_now += 20;
    Mouse(WM_LBUTTONUP, 102, 101);
    EXPECT_EQ(Poll(), (V{"2(102,101)", "12(100,100)"}));   // moved, then click at the press
    EXPECT_EQ(Poll(), V{});
    // A press held for more than 250 ms becomes a drag without moving.
    Mouse(WM_LBUTTONDOWN, 200, 200);
    g_now += 251;
    EXPECT_EQ(Poll(), (V{"2(200,200)", "11(200,200)", "14(200,200)"}));
    Mouse(WM_MOUSEMOVE, 230, 200);
    EXPECT_EQ(Poll(), (V{"2(230,200)", "11(230,200)", "15(230,200)"}));
    Mouse(WM_LBUTTONUP, 230, 200);
    EXPECT_EQ(Poll(), (V{"16(230,200)"}));
    // Moving more than 8 pixels while held starts a drag at once.
    Mouse(WM_LBUTTONDOWN, 300, 300);
    Mouse(WM_MOUSEMOVE, 309, 300);
    EXPECT_EQ(Poll(), (V{"2(309,300)", "11(309,300)", "14(300,300)"}));
    Mouse(WM_LBUTTONUP, 309, 300);
    Poll();
    // A double click.
    Mouse(WM_LBUTTONDBLCLK, 50, 50);
    Mouse(WM_LBUTTONUP, 50, 50);
    EXPECT_EQ(Poll(), (V{"2(50,50)", "13(50,50)"}));
}

TEST_F(TrackingTest, KeysReachTheKeyFunctionWithTheirMask)
{
    Call("mouse_track_start", {0, 0, 7});
    InputHandler(nullptr, WM_KEYDOWN, 33, 0);   // Page Up
    InputHandler(nullptr, WM_KEYDOWN, 34, 0);   // Page Down
    EXPECT_EQ(Poll(), (V{"7(0,0,3)"}));
    EXPECT_EQ(Poll(), V{});
}

// A press far off (the screen shaken as far as a script can) and a pointer moved by the script
// to the other end of the int range: the poll measures the distance without overflowing.
TEST_F(TrackingTest, ADragAcrossTheWholeIntRangeStartsOnce)
{
    Call("mouse_track_left", {11, 12, 13, 14, 15, 16, 0});
    Call("mouse_track_start", {0, 0, 0});
    HostSetDisplayOffset(2147483647, 2147483647);
    Mouse(WM_LBUTTONDOWN, 10, 10);
    HostSetDisplayOffset(0, 0);
    Call("mouse_set_pos", {-2147483647, -2147483647});
    EXPECT_EQ(Poll(), (V{"11(-2147483647,-2147483647)", "14(2147483647,2147483647)"}));
}

TEST_F(TrackingTest, StopRemovesTheHandler)
{
    Call("mouse_track_left", {0, 12, 0, 0, 0, 0, 0});
    Call("mouse_track_start", {});
    Call("mouse_track_stop", {});
    Mouse(WM_LBUTTONDOWN, 10, 10);
    Mouse(WM_LBUTTONUP, 10, 10);
    EXPECT_EQ(Poll(), V{});
}

// The due functions run as calls from the polling thread, first due first.
TEST(TrackingDelivery, CallsRunInTheScript)
{
    g_mouseCallback = nullptr;
    g_inputClock = Clock;
    InputReset();
    g_screen.scaleX = g_screen.scaleY = 1000;
    g_screen.originX = g_screen.originY = 0;
    char src[1024];
    std::snprintf(src, sizeof src, R"(
$every(_x, _y) { @log$ = @log$ + "e" + int_to_string(_x) + ","; }
$moved(_x, _y) { @log$ = @log$ + "m" + int_to_string(_x) + "/" + int_to_string(_y) + ","; }
int $poll() {
    mouse_track_start(%d, %d, 0);
    mouse_set_pos(77, 20);
    mouse_track_poll();
    @log$ = @log$ + "after";
    mouse_track_stop();
    return 5;
}
)", int32_t(NameHash("$every@GLOBAL")), int32_t(NameHash("$moved@GLOBAL")));
    ASSERT_NE(CompileAndLoad("tracking", src), nullptr);
    EXPECT_EQ(VmCallIntForTest(NameHash("$poll@GLOBAL")), 5);
    const Value* log = VarFindEngineWide(NameHash("@log$@GLOBAL"));
    ASSERT_NE(log, nullptr);
    // Both calls ran, first due first, before the script went on after the poll.
    EXPECT_STREQ(StrText(log->payload), "e77,m77/20,after");
    FreeAllObjects();
}

} // namespace
