// input_test.cpp -- the key table and logical codes, skip modes, triggers and the press filter.
#include "services/config.h"
#include "host/input.h"
#include "host/window.h"
#include "platform/platform.h"
#include "vm/frameloop.h"
#include "tests/support/builtin_call.h"
#include "tests/support/files.h"
#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// Feeds key and mouse messages to the input handler and checks the state it leaves in globals:
// live flags, triggers, the per-frame snapshot, the skip mode and the press filter. Time stands
// still unless a test moves g_now, which the handler reads through g_inputClock, so limits can be
// tested to the millisecond. Keys travel through the platform queue first, while mouse messages go
// straight to the handler. Because this state outlives a test, the fixture puts it back before
// each one. The last test works the other way round, turning joystick states into queued key
// events.
uint32_t g_now = 1000;
uint32_t TestClock() { return g_now; }

class InputTest : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override
    {
        dir = MakeTempFolder("input");
        ASSERT_FALSE(dir.empty());
        // Settings go to a fresh folder, and the variable is set before the configuration is
        // reset, so a user's own settings play no part.
        setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
        config_reset();
        g_now = 1000;
        g_inputClock = TestClock;
        PlatEvent ev;
        // Events left over from an earlier test would otherwise be delivered by the first Send.
        while (plat_poll_event(&ev)) {}
        // Caps Lock is a toggle kept by the platform, so only another press turns it off. This
        // comes before InputReset because the press itself sets flags and can change the skip
        // mode.
        if (plat_caps_lock()) { KeyDown(20); KeyUp(20); }
        InputReset();
        g_skipMode = SkipModeState{};
        g_fastModeFlag = false;
        g_menuVariant = 0;
        // A scale of 1000 means life size; with the origin at 0, client and game coordinates are
        // the same.
        g_screen.scaleX = g_screen.scaleY = 1000;
        g_screen.originX = g_screen.originY = 0;
        g_screen.gameW = 640; g_screen.gameH = 480;
    }
    void TearDown() override { plat_remove_tree(dir); config_reset(); }
    // Keys go through the platform queue so that the keyboard state (Shift, Caps Lock) follows.
    void Send(int type, int vk, bool repeat = false)
    {
        PlatEvent ev{};
        ev.type = type; ev.vk = vk; ev.repeat = repeat;
        plat_push_event(ev);
        PlatEvent got;
        // The queue is emptied rather than read once, so events that the handler adds on the way
        // are delivered too. Bit 30 of the message parameter is how Windows marks a key that was
        // already down.
        while (plat_poll_event(&got)) {
            if (got.type == PE_KEY_DOWN) InputHandler(nullptr, WM_KEYDOWN, static_cast<uintptr_t>(got.vk), got.repeat ? (1 << 30) : 0);
            if (got.type == PE_KEY_UP) InputHandler(nullptr, WM_KEYUP, static_cast<uintptr_t>(got.vk), 0);
        }
    }
    void KeyDown(int vk, bool repeat = false) { Send(PE_KEY_DOWN, vk, repeat); }
    void KeyUp(int vk) { Send(PE_KEY_UP, vk); }
    // This does not read the platform queue: anything the handler queues during a click waits for
    // the next Send.
    void Click(uint32_t msg, int x = 10, int y = 10) { InputHandler(nullptr, msg, 0, HostMouseParam(x, y)); }
};

TEST_F(InputTest, DefaultKeyTable)
{
    // The table starts uninitialised, so the rows expecting 0 also prove that unused keys are
    // written.
    uint16_t t[256];
    InputDefaultTable(t, false);
    // Bit 0x001 marks a key in use and a second bit gives its role: 0x002 decide, 0x004 cancel,
    // 0x008 up, 0x010 down, 0x020 right, 0x040 left, 0x080 skip. Return is thus 0x001 + 0x002 =
    // 0x003.
    struct { int vk; uint16_t mask; } cases[] = {
        {13, 0x003}, {32, 0x003}, {88, 0x003}, {27, 0x005}, {35, 0x005}, {45, 0x005}, {46, 0x005}, {90, 0x005}, {96, 0x005},
        {38, 0x009}, {104, 0x009}, {40, 0x011}, {98, 0x011}, {39, 0x021}, {100, 0x021}, {37, 0x041}, {102, 0x041},
        {16, 0x081}, {17, 0x081}, {20, 0x081}, {9, 0x001}, {65, 0x001}, {5, 0x001}, {9, 0x001}, {12, 0x001},
        {0, 0}, {4, 0}, {6, 0}, {8, 0}, {10, 0}, {11, 0}, {14, 0}, {15, 0}, {18, 0}, {19, 0}, {21, 0}, {22, 0}, {24, 0}, {26, 0},
        {28, 0}, {31, 0}, {41, 0}, {44, 0}, {57, 0}, {63, 0}, {91, 0}, {95, 0}, {112, 0}, {143, 0}, {144, 0x001}, {145, 0x001},
        {146, 0}, {255, 0}, {33, 0x001}, {34, 0x001}, {48, 0x001}, {56, 0x001}};
    for (const auto& c : cases) EXPECT_EQ(t[c.vk], c.mask) << "vk " << c.vk;
    InputDefaultTable(t, true);
    // Space keeps the in-use bit but trades decide (0x002) for erase (0x100).
    EXPECT_EQ(t[32], 0x101);
}

TEST_F(InputTest, ScancodesMapToVirtualKeys)
{
    // SDL scancodes are USB usage numbers.
    struct { int sc, vk; } cases[] = {{4, 'A'}, {29, 'Z'}, {30, '1'}, {39, '0'}, {40, 13}, {41, 27}, {43, 9}, {44, 32},
                                      {58, 0x70}, {61, 0x73}, {69, 0x7B}, {79, 39}, {80, 37}, {81, 40}, {82, 38},
                                      {98, 96}, {89, 97}, {96, 104}, {225, 16}, {229, 16}, {224, 17}, {57, 20}, {226, 18},
                                      {73, 45}, {76, 46}, {77, 35}, {75, 33}, {78, 34}, {88, 13}, {1000, 0}};
    for (const auto& c : cases) EXPECT_EQ(plat_vk_from_scancode(c.sc), c.vk) << "scancode " << c.sc;
}

TEST_F(InputTest, KeysSetTheirLogicalCodes)
{
    struct { int vk; int logical; int trigger; } cases[] = {
        {13, LC_DECIDE, TR_DECIDE}, {27, LC_CANCEL, TR_CANCEL}, {38, LC_UP, TR_UP}, {40, LC_DOWN, TR_DOWN},
        {39, LC_DIR134, TR_DIR134}, {37, LC_DIR135, TR_DIR135}, {16, LC_SKIP, TR_SKIP}};
    for (const auto& c : cases) {
        InputReset();
        KeyDown(c.vk);
        // InputKey answers from the last snapshot, so a press is not visible to it until one is
        // taken.
        InputSnapshot();
        EXPECT_TRUE(InputKey(c.vk)) << c.vk;
        EXPECT_TRUE(InputKey(c.logical)) << c.vk;
        EXPECT_TRUE(g_input.trigger[c.trigger]) << c.vk;
        KeyUp(c.vk);
        // A released key still counts for a short grace time; 100 ms is well past it.
        g_now += 100;
        InputSnapshot();
        EXPECT_FALSE(InputKey(c.vk)) << c.vk;
        EXPECT_FALSE(InputKey(c.logical)) << c.vk;
    }
}

TEST_F(InputTest, EraseOnSpaceReplacesDecide)
{
    settings_load_text("ERASEONSPACE 1\n", std::strlen("ERASEONSPACE 1\n"));
    InputReset();
    // Space is a decide key by default, so both answers differ from those without the setting.
    KeyDown(32);
    InputSnapshot();
    EXPECT_TRUE(InputKey(LC_ERASE));
    EXPECT_FALSE(InputKey(LC_DECIDE));
}

TEST_F(InputTest, TabActsAsDirections)
{
    KeyDown(9);
    EXPECT_TRUE(g_input.trigger[TR_TAB]);
    EXPECT_TRUE(g_input.live[LC_DIR135]);
    KeyUp(9);
    EXPECT_FALSE(g_input.trigger[TR_TAB]);
    // With Shift held the same key goes the other way: back-tab and the opposite direction. Shift
    // has to be down before Tab, since its state is looked at when Tab arrives.
    KeyDown(16);
    KeyDown(9);
    EXPECT_TRUE(g_input.trigger[TR_BACKTAB]);
    EXPECT_TRUE(g_input.live[LC_DIR134]);
    KeyUp(9);
    KeyUp(16);
}

TEST_F(InputTest, AutoRepeatRenewsThePressTime)
{
    KeyDown(65);
    EXPECT_EQ(g_input.pressTime[65], 1000u);
    g_now = 1500;
    KeyDown(65, true);
    EXPECT_EQ(g_input.pressTime[65], 1500u);
    // The counter counts the repeat as a press of its own.
    EXPECT_EQ(g_input.counter, 2u);
}

TEST_F(InputTest, TriggersExpireAfterSixtyMilliseconds)
{
    KeyDown(65);
    g_now = 1059;
    // The result is the time of the press, and 0 means there is none; the clock starts at 1000, so
    // a real press is never mistaken for that. An age of 59 ms is still accepted.
    EXPECT_EQ(InputTakeTrigger(65), 1000u);
    EXPECT_EQ(InputTakeTrigger(65), 0u);      // taken once
    KeyDown(13);
    g_now = 1059 + 60;
    EXPECT_EQ(InputTakeTrigger(LC_DECIDE), 0u);  // too old
}

TEST_F(InputTest, SnapshotGraceOfFifteenMilliseconds)
{
    // A tap that begins and ends between two frames must not be lost: at 14 ms the snapshot still
    // shows the key, at 15 ms it no longer does.
    KeyDown(65);
    KeyUp(65);
    g_now = 1014;
    InputSnapshot();
    EXPECT_TRUE(InputKey(65));
    g_now = 1015;
    InputSnapshot();
    EXPECT_FALSE(InputKey(65));
}

TEST_F(InputTest, BlockedInputClearsTheSnapshot)
{
    KeyDown(65);
    g_input.blocked = true;
    // The key went down before the block, yet the snapshot hides it. The press of 66 below comes
    // during the block and does not even reach the live flags.
    InputSnapshot();
    EXPECT_FALSE(InputKey(65));
    KeyDown(66);
    EXPECT_FALSE(g_input.live[66]);
    g_input.blocked = false;
}

TEST_F(InputTest, SkipModes)
{
    // Plain Ctrl gives mode 4. With CTRLKEYDEF it gives mode 1, and the fast flag then decides
    // between skipping everything (force) and skipping read text only.
    struct { const char* name; const char* settings; bool fast; int vkDown; int mode; bool force, read, autoMode; } cases[] = {
        {"Shift reads", "", false, 16, 2, false, true, false},
        {"Ctrl forces", "", false, 17, 4, true, false, false},
        {"Ctrl with CTRLKEYDEF, no fast flag", "CTRLKEYDEF 1\n", false, 17, 1, true, false, false},
        {"Ctrl with CTRLKEYDEF and fast flag", "CTRLKEYDEF 1\n", true, 17, 1, false, true, false},
        {"Caps Lock clears", "", false, 20, 0, false, false, false},
    };
    for (const auto& c : cases) {
        settings_load_text(c.settings, std::strlen(c.settings));
        g_fastModeFlag = c.fast;
        // Starting from auto mode (3) shows that each of these keys also ends it.
        SetSkipMode(3);
        KeyDown(c.vkDown);
        EXPECT_EQ(g_skipMode.mode, c.mode) << c.name;
        EXPECT_EQ(g_skipMode.force, c.force) << c.name;
        EXPECT_EQ(g_skipMode.readText, c.read) << c.name;
        EXPECT_EQ(g_skipMode.autoMode, c.autoMode) << c.name;
        EXPECT_EQ(g_skip.all, c.force) << c.name;        // the frame loop's switches follow
        EXPECT_EQ(g_skip.readText, c.read) << c.name;
        EXPECT_EQ(g_skip.autoAdvance, c.autoMode) << c.name;
        KeyUp(c.vkDown);
        if (c.vkDown == 20) { KeyDown(20); KeyUp(20); }   // Caps Lock back off
    }
}

TEST_F(InputTest, ReadSkipModeSetByAScriptDecidesWhatCtrlSkips)
{
    // set_read_skip_mode stores the fast-mode flag; Ctrl (with CTRLKEYDEF) follows it at once.
    settings_load_text("CTRLKEYDEF 1\n", 12);
    // The built-in is called on a script thread, which Begin sets up and End takes down.
    BuiltinThread bt;
    bt.Begin();
    // Going back to 1 after 0 shows that the flag can be changed both ways and is not just set
    // once.
    for (int fast : {1, 0, 1}) {
        SCOPED_TRACE(fast);
        EXPECT_EQ(CallBuiltinForTest("set_read_skip_mode", {fast}).value, fast);
        SetSkipMode(0);
        KeyDown(17);
        // The mode number is the same for both flag values; only the two switches below tell them
        // apart.
        EXPECT_EQ(g_skipMode.mode, 1);
        EXPECT_EQ(g_skipMode.readText, fast == 1);
        EXPECT_EQ(g_skipMode.force, fast == 0);
        KeyUp(17);
    }
    bt.End();
}

TEST_F(InputTest, ReleasingShiftReturnsToAutoOnlyWhenAutoWasOn)
{
    // With auto off, Shift goes 0, 2 and back to 0; below, with auto on, it goes 3, 2 and back to
    // 3.
    SetSkipMode(0);
    KeyDown(16);
    EXPECT_EQ(g_skipMode.mode, 2);
    KeyDown(16, true);
    KeyUp(16);
    EXPECT_EQ(g_skipMode.mode, 0);
    SetSkipMode(3);
    KeyDown(16);
    KeyDown(16, true);   // the repeat does not forget that auto was on
    KeyUp(16);
    EXPECT_EQ(g_skipMode.mode, 3);
}

TEST_F(InputTest, ScriptHeldForceSkipIgnoresKeysAndClicks)
{
    // Mode 6 also forces skipping, but unlike mode 4 it is not ended by a click.
    SetSkipMode(6);
    KeyDown(16);
    Click(WM_LBUTTONDOWN);
    EXPECT_EQ(g_skipMode.mode, 6);
    EXPECT_TRUE(g_skipMode.force);
}

TEST_F(InputTest, ClicksResetTheSkipMode)
{
    SetSkipMode(4);
    Click(WM_LBUTTONDOWN);
    EXPECT_EQ(g_skipMode.mode, 0);
    // The left button acts as a decide key for as long as it is held.
    EXPECT_TRUE(g_input.live[LC_DECIDE]);
    Click(WM_LBUTTONUP);
    EXPECT_FALSE(g_input.live[LC_DECIDE]);
    SetSkipMode(4);
    Click(WM_MBUTTONDOWN);   // the middle button is skip and leaves the mode
    EXPECT_EQ(g_skipMode.mode, 4);
    EXPECT_TRUE(g_input.live[LC_SKIP]);
}

TEST_F(InputTest, CapsLockCountsAsSkipOrAuto)
{
    KeyDown(20); KeyUp(20);
    ASSERT_TRUE(plat_caps_lock());
    // The result uses the skip mode numbers: 2 for read skip, 3 for auto when CAPSMODE is 1, and 0
    // while input is blocked.
    EXPECT_EQ(CapsSkipMode(), 2);
    settings_load_text("CAPSMODE 1\n", std::strlen("CAPSMODE 1\n"));
    EXPECT_EQ(CapsSkipMode(), 3);
    g_input.blocked = true;
    EXPECT_EQ(CapsSkipMode(), 0);
    g_input.blocked = false;
    // Shift does not switch to read skip while Caps Lock is on.
    SetSkipMode(0);
    KeyDown(16);
    EXPECT_EQ(g_skipMode.mode, 0);
    KeyUp(16);
    KeyDown(20); KeyUp(20);
}

TEST_F(InputTest, CancelTurnsSkippingCapsLockOff)
{
    // A right click or Escape turns Caps Lock off while it stands for skipping. With CAPSMODE 1 it
    // stands for auto and stays on. A message of 0 means the row uses the key instead.
    struct { const char* settings; uint32_t cancelMsg; int cancelKey; bool capsAfter; } cases[] = {
        {"", WM_RBUTTONDOWN, 0, false}, {"", 0, 27, false}, {"CAPSMODE 1\n", WM_RBUTTONDOWN, 0, true}};
    for (const auto& c : cases) {
        settings_load_text(c.settings, std::strlen(c.settings));
        KeyDown(20); KeyUp(20);
        ASSERT_TRUE(plat_caps_lock());
        if (c.cancelMsg) Click(c.cancelMsg); else KeyDown(c.cancelKey);
        KeyDown(65);   // pumps the synthesised Caps Lock press
        EXPECT_EQ(plat_caps_lock(), c.capsAfter) << c.settings << c.cancelKey;
        if (plat_caps_lock()) { KeyDown(20); KeyUp(20); }
    }
}

TEST_F(InputTest, PressFilterSwallowsQuickRepeats)
{
    // The filter is armed at 1000 with a count of 3. The press at 1100 lowers it to 2 and the one
    // at 1400 to 1, which ends the filter, so a count of 3 swallows two presses.
    InputSetFilter(PF_DECIDE, 3);
    g_now += 100;
    Click(WM_LBUTTONDOWN);   // within 350 ms of arming: swallowed
    Click(WM_LBUTTONUP);
    EXPECT_FALSE(g_input.trigger[TR_DECIDE]);
    EXPECT_EQ(g_input.filterCount, 2);
    // This is 400 ms after arming but 300 ms after the swallowed press: the pause is measured from
    // the latest one.
    g_now += 300;
    Click(WM_LBUTTONDOWN);   // within 350 ms of the swallowed one: swallowed, count reaches 1
    Click(WM_LBUTTONUP);
    EXPECT_FALSE(g_input.trigger[TR_DECIDE]);
    EXPECT_EQ(g_input.filterMask, 0);
    g_now += 10;
    Click(WM_LBUTTONDOWN);   // the filter has ended
    EXPECT_TRUE(g_input.trigger[TR_DECIDE]);
}

TEST_F(InputTest, PressFilterEndsAfterAQuietPause)
{
    InputSetFilter(PF_DECIDE | PF_CANCEL, 10);
    // Exactly 350 ms is already long enough. The press gets through and ends the filter, although
    // the count of 10 is hardly used.
    g_now += 350;
    KeyDown(13);
    EXPECT_TRUE(g_input.trigger[TR_DECIDE]);
    EXPECT_EQ(g_input.filterMask, 0);
}

TEST_F(InputTest, PressFilterLeavesOtherButtons)
{
    InputSetFilter(PF_DECIDE, 5);
    g_now += 10;
    // Escape and Up pass within the 350 ms without ending the filter, so Return is still swallowed
    // after them.
    KeyDown(27);
    EXPECT_TRUE(g_input.trigger[TR_CANCEL]);
    KeyDown(38);
    EXPECT_TRUE(g_input.trigger[TR_UP]);
    KeyDown(13);   // decide is the filtered one
    EXPECT_FALSE(g_input.trigger[TR_DECIDE]);
}

TEST_F(InputTest, PressFilterMaskNamesTheButtons)
{
    struct { int mask; uint32_t msg; int trig; bool swallowed; } cases[] = {
        {PF_DECIDE, WM_LBUTTONDOWN, TR_DECIDE, true}, {PF_DECIDE, WM_RBUTTONDOWN, TR_CANCEL, false},
        {PF_CANCEL, WM_RBUTTONDOWN, TR_CANCEL, true}, {PF_CANCEL, WM_LBUTTONDOWN, TR_DECIDE, false},
        {PF_SKIP, WM_MBUTTONDOWN, TR_SKIP, false},   // the middle button does not pass the filter
        {PF_SKIP, 0, TR_SKIP, true},                 // a skip key does
    };
    for (const auto& c : cases) {
        InputReset();
        // The filter is armed again for each row, so no row depends on what the previous one used
        // up.
        InputSetFilter(c.mask, 3);
        g_now += 10;
        if (c.msg) Click(c.msg); else KeyDown(16);
        EXPECT_EQ(g_input.trigger[c.trig], !c.swallowed) << c.mask << " " << c.msg;
        if (!c.msg) KeyUp(16);
        g_now += 1000;
    }
}

TEST_F(InputTest, MouseInGameCoordinates)
{
    g_screen.scaleX = 2000; g_screen.scaleY = 2000;
    g_screen.originX = 100; g_screen.originY = 50;
    // A scale of 2000 is double size: x is (300 - 100) / 2 = 100 and y is (250 - 50) / 2 = 100.
    InputHandler(nullptr, WM_MOUSEMOVE, 0, HostMouseParam(300, 250));
    EXPECT_EQ(g_input.mouseX, 100);
    EXPECT_EQ(g_input.mouseY, 100);
    EXPECT_TRUE(g_input.mouseMoved);
    KeyDown(65);
    EXPECT_FALSE(g_input.mouseMoved);   // any key press clears it
    Click(WM_LBUTTONDOWN, 300, 250);
    EXPECT_TRUE(g_input.live[LC_DECIDE]);
    // The point lies left of and above the origin (100, 50), so the held decide is dropped even
    // though no button release came.
    InputHandler(nullptr, WM_MOUSEMOVE, 0, HostMouseParam(50, 10));   // outside the picture
    EXPECT_FALSE(g_input.live[LC_DECIDE]);
    InputHandler(nullptr, WM_MOUSELEAVE, 0, 0);
    EXPECT_FALSE(g_input.mouseInside);
}

// Scripts give positions (mouse_set_pos) and display offsets (a screen shake) of any size:
// the conversions saturate at the int range instead of running past it.
TEST_F(InputTest, CoordinateConversionsSaturateAtTheIntRange)
{
    // The minimum is built by subtraction because 2147483648 does not fit an int literal.
    constexpr int kMax = 2147483647, kMin = -2147483647 - 1;
    struct Case { int scale, origin, shake, game, client; };
    // The origin is added and the shake subtracted. At 1000 with origin 18 the minimum becomes
    // kMin + 18, which still fits, while the maximum would pass the range and stays at kMax. At
    // 2240 both ends outgrow it. With a shake of kMin, kMax - kMin is also too large and stays at
    // kMax.
    const Case cases[] = {
        {1000, 18, 0, kMax, kMax},      // a position below the menu bar's height
        {1000, 18, 0, kMin, kMin + 18},
        {2240, 243, 0, kMax, kMax},     // scaled up in full screen
        {2240, 243, 0, kMin, kMin},
        {1000, 0, kMin, kMax, kMax},    // shaken as far as a script can
        {1000, 0, kMax, kMin, kMin},
        {1000, 18, 0, 100, 118},        // ordinary positions are exact
    };
    for (const Case& c : cases) {
        g_screen.scaleX = g_screen.scaleY = c.scale;
        g_screen.originX = g_screen.originY = c.origin;
        HostSetDisplayOffset(c.shake, c.shake);
        int cx = 0, cy = 0;
        GameToClient(c.game, c.game, &cx, &cy);
        EXPECT_EQ(cx, c.client) << c.scale << " " << c.origin << " " << c.shake << " " << c.game;
        EXPECT_EQ(cy, c.client);
        int gx = 0, gy = 0;
        ClientToGame(c.client, c.client, &gx, &gy);   // and back: no overflow on the way
        // A saturated value cannot be turned back into the position it came from, so only the
        // ordinary one is checked for an exact return.
        if (c.game == 100) {
            EXPECT_EQ(gx, 100);
            EXPECT_EQ(gy, 100);
        }
        EXPECT_FALSE(ClientInGameArea(kMax, kMax));
    }
    // The fixture does not reset the display offset, so a later test would inherit it.
    HostSetDisplayOffset(0, 0);
}

TEST_F(InputTest, ReleaseWithAltHeldEndsThePress)
{
    KeyDown(13);
    // Windows reports a key released while Alt is down with this message instead of WM_KEYUP.
    // Ignoring it would leave Return and decide held.
    InputHandler(nullptr, WM_SYSKEYUP, 13, 0);
    EXPECT_FALSE(g_input.live[13]);
    EXPECT_FALSE(g_input.live[LC_DECIDE]);
    g_input.blocked = true;
    // A result of 1 says the message has been dealt with; 0 lets it go on.
    EXPECT_EQ(InputHandler(nullptr, WM_SYSKEYDOWN, 18, 0), 1);   // Alt taken while input is blocked
    g_input.blocked = false;
    EXPECT_EQ(InputHandler(nullptr, WM_SYSKEYDOWN, 18, 0), 0);
}

TEST_F(InputTest, FocusChangesClearLiveFlags)
{
    KeyDown(65);
    // The release of a held key goes to another window once the focus is lost, so the flag would
    // otherwise stay set.
    InputHandler(nullptr, WM_KILLFOCUS, 0, 0);
    EXPECT_FALSE(g_input.live[65]);
}

TEST_F(InputTest, ClicksForTheFrameLoopAreTakenOnce)
{
    Click(WM_RBUTTONDOWN);
    // Index 1 is the right button and 0 the left. The answer is the time of the click, which is
    // then forgotten; one that is 61 ms old counts as none.
    EXPECT_EQ(InputTakeClick(1), 1000u);
    EXPECT_EQ(InputTakeClick(1), 0u);
    Click(WM_LBUTTONDOWN);
    g_now += 61;
    EXPECT_EQ(InputTakeClick(0), 0u);
}

} // namespace

namespace {

// Joystick polls turned into key events, read back through the platform queue.
std::vector<std::pair<int, bool>> PollJoystick(uint32_t& now)
{
    now += 20;   // past the 10 ms poll interval
    // The events are taken from the queue without going through the handler, so only the
    // translation is tested. The caller passes the shared clock by reference, which is why moving
    // it also moves the time the poll sees.
    JoystickPoll();
    std::vector<std::pair<int, bool>> keys;
    PlatEvent ev;
    while (plat_poll_event(&ev))
        if (ev.type == PE_KEY_DOWN || ev.type == PE_KEY_UP) keys.emplace_back(ev.vk, ev.type == PE_KEY_DOWN);
    return keys;
}

}  // namespace

TEST_F(InputTest, JoystickBecomesKeyEvents)
{
    using Keys = std::vector<std::pair<int, bool>>;
    reg_write_int("JoyUse", 1);
    JoystickSetMode(2);
    const PlatJoy centre{32768, 32768, 0};
    plat_set_fake_joystick(0, &centre);
    plat_set_fake_joystick(1, &centre);
    // This first poll takes in the resting state and drops its events, so the rows below start
    // with no key held.
    PollJoystick(g_now);
    struct Case { const char* what; int pad; PlatJoy state; Keys keys; };
    // Axes run from 0 to 65535 and rest at 32768; 10922 still counts as centred and 10921 as left.
    // A row lists only the changes since the row before, in the order they are sent, so the order
    // of the rows matters. Going from right and down to up releases 39, presses 38 and releases
    // 40. Button values are bits: 4 is the third button and 8 the fourth.
    const Case cases[] = {
        {"left edge of the dead zone", 0, {10922, 32768, 0}, {}},
        {"left", 0, {10921, 32768, 0}, {{37, true}}},
        {"back to the centre", 0, centre, {{37, false}}},
        {"right and down", 0, {54613, 65535, 0}, {{39, true}, {40, true}}},
        {"up", 0, {32768, 0, 0}, {{39, false}, {38, true}, {40, false}}},
        {"buttons 1 and 3 are Escape", 0, {32768, 32768, 4}, {{38, false}, {27, true}}},
        {"buttons 2 and 4 are Return", 0, {32768, 32768, 8}, {{27, false}, {13, true}}},
        {"release", 0, centre, {{13, false}}},
        {"second pad on the numeric pad", 1, {0, 65535, 0}, {{100, true}, {98, true}}},
    };
    for (const Case& c : cases) {
        plat_set_fake_joystick(c.pad, &c.state);
        EXPECT_EQ(PollJoystick(g_now), c.keys) << c.what;
    }
    // A pad unplugged while held lets its keys go instead of leaving them pressed.
    plat_set_fake_joystick(1, nullptr);
    EXPECT_EQ(PollJoystick(g_now), (Keys{{100, false}, {98, false}}));
    // Switched off by the user: no polling at all.
    plat_set_fake_joystick(0, &cases[1].state);
    // The pad is held left, which would press key 37 if it were still polled.
    reg_write_int("JoyUse", 0);
    EXPECT_EQ(PollJoystick(g_now), Keys{});
    // The fake pad and the joystick mode are not reset by the fixture, so they are put back here.
    plat_set_fake_joystick(0, nullptr);
    JoystickSetMode(-1);
}
