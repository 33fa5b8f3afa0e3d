// window_test.cpp -- screen arithmetic, window-position corrections, the handler chain,
// the close question, the command line and scripted input.
#include "services/config.h"
#include "services/services.h"
#include "host/hostmain.h"
#include "host/input.h"
#include "host/window.h"
#include "platform/platform.h"
#include "vm/thread.h"
#include "tests/support/files.h"
#include <gtest/gtest.h>
#include <fstream>
#include <sys/stat.h>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

// Level 1 shrinks a 1280-wide game to 1024 and level 2 to 800. The requested level is raised when
// the screen is too narrow: request 1 on a screen 1000 wide gives 2, since 1024 does not fit.
// Request 7 ends as 2, and the 640-wide game stays at level 0 although 2 is requested.
TEST(Screen, ReductionLevels)
{
    struct { int gameW, reg, screenW, level, w, h; } cases[] = {
        {1280, 0, 1920, 0, 1280, 720}, {1280, 0, 1024, 1, 1024, 576}, {1280, 0, 800, 2, 800, 450},
        {1280, 2, 1920, 2, 800, 450}, {1280, 1, 1000, 2, 800, 450}, {640, 2, 800, 0, 640, 480}, {1280, 7, 1920, 2, 800, 450}};
    for (const auto& c : cases) {
        int level = ReductionLevel(c.gameW, c.reg, c.screenW);
        EXPECT_EQ(level, c.level) << c.gameW << " on " << c.screenW;
        EXPECT_EQ(ReducedSize(c.gameW, level), c.w);
        // The table holds no game height, so it is taken from the width. The same function reduces
        // both sides, which keeps the shape: 720 becomes 576 at level 1 and 450 at level 2.
        EXPECT_EQ(ReducedSize(c.gameW == 1280 ? 720 : 480, level), c.h);
    }
}

// Class 0 stands for 4:3 and 5:4 screens, 1 for 16:10, and 2 for 16:9 and wider. 1366 x 768 is not
// exactly 16:9 (1.779 against 1.778) and still has to be class 2, so an exact ratio test would not
// do. With detection off even 1920 x 1080 is class 0.
TEST(Screen, MonitorClasses)
{
    struct { int w, h; bool detect; int cls; } cases[] = {
        {1024, 768, true, 0}, {1280, 1024, true, 0}, {1280, 800, true, 1}, {1920, 1080, true, 2}, {1366, 768, true, 2},
        {2560, 1080, true, 2}, {1920, 1080, false, 0}, {1600, 1200, true, 0}, {1440, 900, true, 1}};
    for (const auto& c : cases) EXPECT_EQ(MonitorClass(c.w, c.h, c.detect), c.cls) << c.w << "x" << c.h;
}

TEST(Screen, FullScreenSizeChoice)
{
    // The order matters twice. 1920 x 1080 stands before 1280 x 720, so taking the first match
    // instead of the smallest fails; and the wide modes come first, so a row can drop them by
    // starting further into the list.
    const PlatDisplayMode modes[] = {{1920, 1080, 32, 60}, {1280, 720, 32, 60}, {1280, 800, 32, 60}, {1440, 900, 32, 60},
                                     {1024, 768, 32, 60}, {800, 600, 32, 60}, {640, 480, 8, 60}, {1600, 1200, 16, 60}};
    // A row picks its modes by start and count: modes + 2 leaves out both 16:9 modes, modes + 4
    // the 16:10 ones as well, which forces the fallback from class to class. A registry size is
    // limited on each side separately, so 4000 x 3000 becomes 2560 x 2560. When no mode holds the
    // game, the answer is the game's own size after reduction, even if the list has no such mode.
    struct { const char* name; int gw, gh, cls, red, regW, regH; const PlatDisplayMode* m; int n; int w, h; } cases[] = {
        {"class 2 takes the smallest 16:9", 640, 480, 2, 0, 0, 0, modes, 8, 1280, 720},
        {"class 1 takes 16:10 first", 640, 480, 1, 0, 0, 0, modes, 8, 1280, 800},
        {"class 0 skips 8-bit modes", 640, 480, 0, 0, 0, 0, modes, 8, 800, 600},
        {"class 2 falls back to class 1", 640, 480, 2, 0, 0, 0, modes + 2, 6, 1280, 800},
        {"class 2 falls back to class 0", 640, 480, 2, 0, 0, 0, modes + 4, 4, 800, 600},
        {"registry size wins, raised", 640, 480, 2, 0, 320, 200, modes, 8, 640, 480},
        {"registry size capped", 640, 480, 2, 0, 4000, 3000, modes, 8, 2560, 2560},
        {"reduced game when nothing fits", 1280, 720, 2, 1, 0, 0, modes + 4, 2, 1024, 576},
        {"level 2 reduced game", 1280, 720, 2, 2, 0, 0, modes + 4, 2, 800, 450},
        {"game size when nothing fits", 2000, 2000, 0, 0, 0, 0, modes, 8, 2000, 2000},
    };
    for (const auto& c : cases) {
        int w, h;
        ChooseFullScreenSize(c.gw, c.gh, c.cls, c.red, c.regW, c.regH, c.m, c.n, &w, &h);
        EXPECT_EQ(w, c.w) << c.name;
        EXPECT_EQ(h, c.h) << c.name;
    }
}

TEST(Screen, FitScales)
{
    // Scales are in thousandths. The factor is counted in fiftieths and rounded down: 1080 * 50 /
    // 480 = 112, times 20 = 2240. Offsets centre the scaled picture on the game's size and turn
    // negative when it is larger; the division cuts toward zero, so (640 - 1433) / 2 is -396. In
    // mode 2 the vertical scale depends on the game width: 1300 for the 1024-wide row, 1200 for
    // the 800-wide one.
    struct { const char* name; int fw, fh, gw, gh, fit, red, sx, sy, offX, offY; } cases[] = {
        // 640 x 480 on 1920 x 1080: fx = 150, fy = 112, uniform 2240 (a multiple of 0.02), picture 1433 x 1075
        {"uniform fit", 1920, 1080, 640, 480, 1, 0, 2240, 2240, (640 - 1433) / 2, (480 - 1075) / 2},
        {"no scaling", 1920, 1080, 640, 480, 0, 0, 1000, 1000, 0, 0},
        {"no scaling with a reduction uses the fit", 1024, 576, 1280, 720, 0, 1, 800, 800, (1280 - 1024) / 2, (720 - 576) / 2},
        {"mode 2, 1024 wide", 1280, 1024, 1024, 768, 2, 0, 1000, 1300, 0, (768 - 998) / 2},
        {"mode 2, other width", 1280, 1024, 800, 600, 2, 0, 1000, 1200, 0, (600 - 720) / 2},
        {"mode 3", 1920, 1080, 640, 480, 3, 0, 1000, 2240, 0, (480 - 1075) / 2},
        {"mode 4", 1920, 1080, 640, 480, 4, 0, 1060, 2240, (640 - 678) / 2, (480 - 1075) / 2},
        {"exact double", 1280, 960, 640, 480, 1, 0, 2000, 2000, -320, -240},
    };
    for (const auto& c : cases) {
        FitResult f = ComputeFit(c.fw, c.fh, c.gw, c.gh, c.fit, c.red);
        EXPECT_EQ(f.scaleX, c.sx) << c.name;
        EXPECT_EQ(f.scaleY, c.sy) << c.name;
        EXPECT_EQ(f.scaleX % 20, 0) << c.name;
        EXPECT_EQ(f.offsetX, c.offX) << c.name;
        EXPECT_EQ(f.offsetY, c.offY) << c.name;
    }
}

// The two directions are treated differently: a window too far to the side is refused, one too
// high or too low is moved. For a 640-wide window, 0.8 of the width is 512, so -512 is the last
// accepted x on the left, and 128 pixels must stay visible on the right. The lowest y is 1080 -
// 160 = 920.
TEST(Screen, WindowPositionCorrections)
{
    const PlatRect primary = {0, 0, 1920, 1080};
    // A second screen 1280 wide to the left of the main one: the area starts at -1280 and is 1280
    // + 1920 = 3200 wide. It makes x = -1000 acceptable, which the single screen refuses.
    const PlatRect twoScreens = {-1280, 0, 3200, 1080};
    struct { const char* name; PlatRect virt; int x, y; bool ok; int ex, ey; } cases[] = {
        {"inside stays", primary, 100, 100, true, 100, 100},
        {"slightly left of the screen stays", primary, -500, 100, true, -500, 100},
        {"more than 0.8 width left is refused", primary, -513, 100, false, 0, 0},
        {"right edge limit", primary, 1920 - 128, 100, true, 1792, 100},
        {"past the right limit is refused", primary, 1920 - 127, 100, false, 0, 0},
        {"top raised", primary, 100, -50, true, 100, 0},
        {"bottom lowered", primary, 100, 1000, true, 100, 1080 - 160},
        {"removed left monitor is refused", primary, -1000, 100, false, 0, 0},
        {"left monitor present keeps it", twoScreens, -1000, 100, true, -1000, 100},
    };
    for (const auto& c : cases) {
        int x = c.x, y = c.y;
        bool ok = CorrectWindowPosition(&x, &y, c.virt, primary, 640, 480);
        EXPECT_EQ(ok, c.ok) << c.name;
        // The expected position counts only for accepted rows; the zeros in refused rows are
        // fillers.
        if (ok) { EXPECT_EQ(x, c.ex) << c.name; EXPECT_EQ(y, c.ey) << c.name; }
    }
}

// ---- handler chain ----------------------------------------------------------------------------

std::string g_log;
// Returning 1 does not end the chain: the handlers registered after this one still run, which the
// letters in g_log show. The value handed to HostSetMessageResult is what HostDispatch returns to
// its caller.
int HandlerA(void*, uint32_t msg, uintptr_t, intptr_t) { g_log += "A"; if (msg == 0x500) { HostSetMessageResult(7); return 1; } return 0; }
int HandlerB(void*, uint32_t msg, uintptr_t, intptr_t)
{
    g_log += "B";
    if (msg == 0x501) {
        intptr_t inner = HostDispatch(0x500, 0, 0);   // a nested message does not disturb our result
        HostSetMessageResult(100 + inner);
        return 1;
    }
    return 0;
}
int HandlerC(void*, uint32_t, uintptr_t, intptr_t) { g_log += "C"; return 0; }

// The handler chain is global, so whatever is registered here has to be removed again before the
// end, or the handlers would also run in later tests that dispatch messages.
TEST(HandlerChain, OrderDuplicatesRemovalAndResults)
{
    HostAddHandler(HandlerA);
    HostAddHandler(HandlerB);
    HostAddHandler(HandlerA);   // already registered
    HostAddHandler(HandlerC);
    g_log.clear();
    EXPECT_EQ(HostDispatch(0x500, 0, 0), 7);
    EXPECT_EQ(g_log, "ABC");    // every handler runs, in registration order
    g_log.clear();
    // A ignores 0x501, then B sends 0x500 from inside the running dispatch. A answers that one
    // with 7, and B sets 100 + 7. C still runs after B and must not disturb the 107.
    EXPECT_EQ(HostDispatch(0x501, 0, 0), 107);
    HostRemoveHandler(HandlerB);
    g_log.clear();
    // No handler sets a result for 0x502, so the 0 also shows that the earlier 107 is not carried
    // over into a new dispatch.
    EXPECT_EQ(HostDispatch(0x502, 0, 0), 0);
    EXPECT_EQ(g_log, "AC");
    HostRemoveHandler(HandlerA);
    HostRemoveHandler(HandlerC);
}

TEST(HandlerChain, DestroyPostsTheQuitRequest)
{
    int code = -1;
    // The hook's lambda captures nothing, so it reaches the local variable through a static
    // pointer, which needs no capture.
    static int* seen;
    seen = &code;
    g_quitHook = [](int c) { *seen = c; };
    PlatEvent ev;
    // Events left in the queue by earlier tests would be pumped along with the quit request, so
    // the queue is emptied first.
    while (plat_poll_event(&ev)) {}
    HostDispatch(WM_DESTROY, 0, 0);
    HostPumpMessages();
    // code started at -1, so 0 proves that the hook ran with exit code 0 and not that nothing
    // happened.
    EXPECT_EQ(code, 0);
    // The hook writes through a pointer to a local of this test; left in place, a later quit
    // request would write to a dead stack variable.
    g_quitHook = nullptr;
}

// ---- the close question ---------------------------------------------------------------------------

class CloseTest : public ::testing::Test {
protected:
    std::string dir;
    // Gives each test its own configuration folder, so that the values it writes stay out of the
    // user's settings and out of the next test. Headless mode lets the boxes take the prepared
    // answer instead of waiting for a person.
    void SetUp() override
    {
        dir = MakeTempFolder("close");
        // A fatal failure in SetUp makes the framework skip the test body. Going on with an empty
        // name would matter, because the XDG rules treat an empty XDG_CONFIG_HOME as unset, which
        // means the user's own folder.
        ASSERT_FALSE(dir.empty());
        setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
        config_reset();
        plat_set_headless(true);
        PlatEvent ev;
        while (plat_poll_event(&ev)) {}
    }
    void TearDown() override { plat_set_box_answer(0); plat_remove_tree(dir); config_reset(); }
};

TEST_F(CloseTest, NoWritesTheRunningStateBack)
{
    reg_write_int("AbnormalTerminateFlg", 1);
    plat_set_box_answer(PLAT_ID_NO);
    HostCloseRequest();
    EXPECT_EQ(reg_read_int("AbnormalTerminateFlg", -1), 1);
    // WinStat is not written by this test, and the default -1 would show if the close request had
    // not stored it. A read of 0 therefore means it was really written.
    EXPECT_EQ(reg_read_int("WinStat", -1), 0);
    EXPECT_FALSE(g_shutdownGuard);
    PlatEvent ev;
    EXPECT_FALSE(plat_poll_event(&ev));   // no quit request
}

// With GUIEXITDLG set, no box answer is needed: the close request becomes the pending system
// request 95, which the scripts can pick up and answer with their own dialog.
TEST_F(CloseTest, GuiExitDialogHandsTheCloseToTheScripts)
{
    settings_load_text("GUIEXITDLG 1\n", std::strlen("GUIEXITDLG 1\n"));
    reg_write_int("AbnormalTerminateFlg", 1);
    HostCloseRequest();
    EXPECT_EQ(HostPendingSystemRequest(), 95);
    EXPECT_EQ(reg_read_int("AbnormalTerminateFlg", -1), 1);   // nothing else happened
}

TEST_F(CloseTest, GuardIgnoresASecondRequest)
{
    // Set by hand to imitate a close request that is still being handled. The guard is a global
    // that TearDown does not touch, so the test has to clear it itself at the end.
    g_shutdownGuard = true;
    reg_write_int("AbnormalTerminateFlg", 1);
    HostCloseRequest();
    EXPECT_EQ(reg_read_int("AbnormalTerminateFlg", -1), 1);
    g_shutdownGuard = false;
}

TEST_F(CloseTest, BoxesCopyTheirTextToTheClipboard)
{
    // box selects the kind: 0 warning, 1 fatal, 2 information. In the last row the 4090 characters
    // already there and the 7 of "message" make 4097, too many to append, so the new text replaces
    // the old one instead of being cut.
    struct { const char* name; bool append; std::string before; int box; std::string expect; } cases[] = {
        {"warning replaces", false, "old", 0, "message"},
        {"fatal replaces", false, "old", 1, "message"},
        {"information leaves it", false, "old", 2, "old"},
        {"append once", true, "old ", 0, "old message"},
        {"append that does not fit replaces", true, std::string(4090, 'x'), 0, "message"},
    };
    for (const auto& c : cases) {
        plat_clipboard_set_text(c.before.c_str());
        g_clipboardAppendOnce = c.append;
        if (c.box == 0) HostWarningBox("%s", "message");
        else if (c.box == 1) HostFatalBox("%s", "message");
        else HostInfoBox("%s", "message");
        EXPECT_EQ(plat_clipboard_text(), c.expect) << c.name;
        EXPECT_FALSE(g_clipboardAppendOnce) << c.name;   // the request is used up
        // A failed EXPECT does not stop the loop, so the flag is cleared by hand to keep one bad
        // row from spoiling the next.
        g_clipboardAppendOnce = false;
    }
    // The append request is used up even by a copy that replaced the text.
    plat_clipboard_set_text("a");
    g_clipboardAppendOnce = true;
    HostWarningBox("b");
    // The first box has used up the request, so this one replaces the text. A request that
    // outlived it would leave something longer, such as "abc".
    HostWarningBox("c");
    EXPECT_EQ(plat_clipboard_text(), "c");
}

// ---- dropped script sources ------------------------------------------------------------------------

// A script source dropped onto the window is compiled where it lies (the compiler beside it is
// a stand-in that notes its arguments); once it has written the objects, every thread of the
// running game is asked to end, so that the game starts again and loads them.
TEST(DroppedFiles, AScriptSourceIsCompiledAndTheGameStartsAgain)
{
    // compiled says whether the compiler must have been started, restarted whether the threads
    // must be asked to end. The two differ when the compiler returns a non-zero exit code.
    struct Case { const char* file; int compilerExit; bool compiled, restarted; };
    const Case cases[] = {
        {"scene.vks", 0, true, true},
        {"SCENE.TXT", 0, true, true},
        {"scene.vks", 1, true, false},   // the compile failed: the game goes on
        {"bg01.png", 0, false, false},   // not a script: only the scripts' dropped path
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " exit " + std::to_string(c.compilerExit));
        std::string dir = MakeTempFolder("drop");
        ASSERT_FALSE(dir.empty());
        std::string marker = dir + "/compiled";
        std::string fake = dir + "/VelkinCompile";
        FILE* f = std::fopen(fake.c_str(), "w");
        ASSERT_TRUE(f);
        std::fprintf(f, "#!/bin/sh\necho \"$@\" > '%s'\nexit %d\n", marker.c_str(), c.compilerExit);
        std::fclose(f);
        chmod(fake.c_str(), 0755);
        std::string source = dir + "/" + c.file;
        FILE* src = std::fopen(source.c_str(), "w");
        ASSERT_TRUE(src);
        std::fclose(src);
        ScriptThread* mainThread = NewScriptThread(0);
        // The second thread shows that the request to end reaches more than the main thread.
        ScriptThread* other = NewScriptThread(-1);
        plat_drop_enable(true);
        plat_drop_file(source);
        PlatEvent ev;
        // The drop is reported through the event queue, so the queue is run empty before the
        // dropped files are taken.
        while (plat_poll_event(&ev)) {}
        HostTakeDroppedFiles();
        bool ended = false;
        // The compiler is a separate process, so its end is polled for at most 500 * 10 ms = 5
        // seconds. A file that is not a script skips the loop at once and leaves ended false.
        for (int i = 0; i < 500 && c.compiled && !ended; ++i) {
            ended = HostCheckDroppedCompile();
            if (!ended) usleep(10000);
        }
        // A failed compile also counts as ended; only the threads' termination below tells success
        // from failure.
        EXPECT_EQ(ended, c.compiled);
        std::ifstream in(marker);
        std::string args;
        std::getline(in, args);
        // If the compiler never ran there is no marker file, the stream fails to open and args
        // stays empty, which is what the image row expects. The source path follows /s without a
        // space.
        EXPECT_EQ(args, c.compiled ? "/f /t /d /txt /s" + source : "");
        EXPECT_EQ(mainThread->termination, c.restarted ? 1 : 0);
        EXPECT_EQ(other->termination, c.restarted ? 1 : 0);
        plat_drop_enable(false);
        ReleaseThread(other);
        ReleaseThread(mainThread);
        plat_remove_tree(dir);
    }
}

// ---- screen modes on the pretend window ----------------------------------------------------------

class ScreenModeTest : public CloseTest {
protected:
    // The base SetUp comes first for the fresh configuration and headless mode. g_screen is global
    // and keeps the mode, scale and origin of the previous test, so it is replaced whole and then
    // set to 1000, which means one to one.
    void SetUp() override
    {
        CloseTest::SetUp();
        const PlatDisplayMode modes[] = {{1920, 1080, 32, 60}, {1280, 720, 32, 60}, {1024, 768, 32, 60}, {800, 600, 32, 60}};
        plat_set_fake_screens({0, 0, 1920, 1080}, {0, 0, 1920, 1080}, modes, 4);
        g_screen = ScreenState{};
        g_screen.scaleX = g_screen.scaleY = 1000;
    }
};

TEST_F(ScreenModeTest, FullScreenUsesTheFitAndBack)
{
    settings_load_text("CLIENT_WIDTH 640\nCLIENT_HEIGHT 480\n", std::strlen("CLIENT_WIDTH 640\nCLIENT_HEIGHT 480\n"));
    ASSERT_TRUE(HostCreateWindow("t"));
    // The switch to full screen works from these two fields, so they are set before it: class 2
    // asks for a 16:9 mode, fit mode 1 for one uniform scale.
    g_screen.monitorClass = 2;
    g_screen.fitMode = 1;
    HostSetScreenMode(1);
    ASSERT_EQ(HostScreenMode(), 1);
    EXPECT_EQ(g_screen.fullW, 1280);   // the smallest 16:9 mode that holds 640 x 480
    EXPECT_EQ(g_screen.fullH, 720);
    // fx = 100, fy = 75: uniform 1500, picture 960 x 720 centred in 1280 x 720
    EXPECT_EQ(g_screen.scaleX, 1500);
    EXPECT_EQ(g_screen.originX, 160);
    EXPECT_EQ(g_screen.originY, 0);
    int gx, gy;
    // The way back from window to game takes off the origin and then divides by the scale: (310 -
    // 160) / 1.5 = 100 and 360 / 1.5 = 240.
    ClientToGame(160 + 150, 360, &gx, &gy);
    EXPECT_EQ(gx, 100);
    EXPECT_EQ(gy, 240);
    // Leaving full screen must also reset scale and origin, or mouse positions would still be
    // converted with the full-screen values.
    HostSetScreenMode(0);
    EXPECT_EQ(HostScreenMode(), 0);
    EXPECT_EQ(g_screen.scaleX, 1000);
    EXPECT_EQ(g_screen.originX, 0);
}

TEST_F(ScreenModeTest, NoUsableModeStaysInWindowMode)
{
    // The only mode is smaller than the 640 x 480 game. The refused switch has to leave mode and
    // scale as they were, with no half-made change behind.
    const PlatDisplayMode modes[] = {{320, 200, 32, 60}};
    plat_set_fake_screens({0, 0, 1920, 1080}, {0, 0, 1920, 1080}, modes, 1);
    settings_load_text("CLIENT_WIDTH 640\nCLIENT_HEIGHT 480\n", std::strlen("CLIENT_WIDTH 640\nCLIENT_HEIGHT 480\n"));
    ASSERT_TRUE(HostCreateWindow("t"));
    HostSetScreenMode(1);
    EXPECT_EQ(HostScreenMode(), 0);
    EXPECT_EQ(g_screen.scaleX, 1000);
}

TEST_F(ScreenModeTest, IgnoreScreenModeHandsTheSwitchToTheScripts)
{
    settings_load_text("IGNORESCREENMODE 1\n", std::strlen("IGNORESCREENMODE 1\n"));
    // Reading takes the pending request away. This call throws out one left by an earlier test, so
    // the reads below see only their own.
    HostPendingSystemRequest();
    HostScreenModeRequest(1);
    EXPECT_EQ(HostScreenMode(), 0);
    EXPECT_EQ(HostPendingSystemRequest(), 92);
    // Window mode is already in effect, as the first request changed nothing itself, yet this
    // request is passed on too: 92 stands for full screen, 93 for the window.
    HostScreenModeRequest(0);
    EXPECT_EQ(HostPendingSystemRequest(), 93);
}

TEST_F(ScreenModeTest, SavedWindowPosition)
{
    // The same rules as in WindowPositionCorrections, now through the stored values: x = -5000 is
    // refused, while y = 2000 is lowered to 920 and the position is kept.
    struct { int x, y; bool kept; int ex, ey; } cases[] = {{200, 100, true, 200, 100}, {-5000, 100, false, 0, 0}, {300, 2000, true, 300, 1080 - 160}};
    for (const auto& c : cases) {
        reg_write_int("WinPosX", c.x);
        reg_write_int("WinPosY", c.y);
        // Written anew for each row, because a refused position leaves 0 behind and the next row
        // would start from that.
        reg_write_int("WinStat", 1);
        ASSERT_TRUE(HostCreateWindow("t"));
        int x, y;
        plat_window_position(&x, &y);
        if (c.kept) {
            EXPECT_EQ(x, c.ex) << c.x;
            EXPECT_EQ(y, c.ey) << c.x;
            EXPECT_EQ(reg_read_int("WinStat", -1), 1) << c.x;
        } else {
            EXPECT_EQ(reg_read_int("WinStat", -1), 0) << "a refused position starts windowed";
        }
    }
}

TEST_F(ScreenModeTest, LargeGameOnASmallScreenIsReduced)
{
    // The scale is the reduced width over the game's: 1024 / 1280 = 0.8 gives 800, and 800 / 1280
    // gives 625. A window needs no display modes, so the list is empty here.
    struct { int screenW, screenH, w, h, scale; } cases[] = {{1024, 768, 1024, 576, 800}, {800, 600, 800, 450, 625}, {1920, 1080, 1280, 720, 1000}};
    for (const auto& c : cases) {
        plat_set_fake_screens({0, 0, c.screenW, c.screenH}, {0, 0, c.screenW, c.screenH}, nullptr, 0);
        settings_load_text("CLIENT_WIDTH 1280\nCLIENT_HEIGHT 720\n", std::strlen("CLIENT_WIDTH 1280\nCLIENT_HEIGHT 720\n"));
        ASSERT_TRUE(HostCreateWindow("t"));
        int w, h;
        plat_window_client_size(&w, &h);
        EXPECT_EQ(w, c.w) << c.screenW;
        EXPECT_EQ(h, c.h) << c.screenW;
        EXPECT_EQ(g_screen.scaleX, c.scale) << c.screenW;
    }
}

// ---- command line and scripted input ----------------------------------------------------------------

TEST(CommandLine, Options)
{
    // rc is -1 when the program should go on, 0 after a request that only prints, and 2 for wrong
    // usage. frames stays -1 when no count is given. Values may follow an option as the next word
    // or after "=". "/DEBUG:12" is accepted without being taken for the game folder, of which only
    // one is allowed.
    struct { std::vector<const char*> args; int rc; bool headless; long frames; int answer; const char* dir; } cases[] = {
        {{"velkin", "--headless", "--frames", "100", "--log-stdout", "examples/hello"}, -1, true, 100, 0, "examples/hello"},
        {{"velkin", "--frames=5", "--answer=no"}, -1, false, 5, PLAT_ID_NO, ""},
        {{"velkin", "--answer", "retry"}, -1, false, -1, PLAT_ID_RETRY, ""},
        {{"velkin", "--help"}, 0, false, -1, 0, ""},
        {{"velkin", "--version"}, 0, false, -1, 0, ""},
        {{"velkin", "--frames"}, 2, false, -1, 0, ""},
        {{"velkin", "--frames", "-3"}, 2, false, -1, 0, ""},
        {{"velkin", "--frames", "12x"}, 2, false, -1, 0, ""},
        {{"velkin", "--memory-every", "often"}, 2, false, -1, 0, ""},
        {{"velkin", "--memory-every=1000", "--frames", "9"}, -1, false, 9, 0, ""},
        {{"velkin", "--answer=maybe"}, 2, false, -1, 0, ""},
        {{"velkin", "--bogus"}, 2, false, -1, 0, ""},
        {{"velkin", "a", "b"}, 2, false, -1, 0, ""},
        {{"velkin", "/DEBUG:12", "game"}, -1, false, -1, 0, "game"},
    };
    for (auto& c : cases) {
        HostOptions opt;
        std::string out, err;
        int rc = ParseCommandLine(static_cast<int>(c.args.size()), const_cast<char**>(c.args.data()), opt, out, err);
        EXPECT_EQ(rc, c.rc) << c.args.back();
        // When the program is not to go on, there must be some text to print, on one stream or the
        // other. The options are not compared then.
        if (rc != -1) { EXPECT_FALSE(out.empty() && err.empty()) << c.args.back(); continue; }
        EXPECT_EQ(opt.headless, c.headless);
        EXPECT_EQ(opt.frames, c.frames);
        EXPECT_EQ(opt.answer, c.answer);
        EXPECT_EQ(opt.gameDir, c.dir);
    }
}

// The name comes out with forward slashes, without empty or "." parts, and with no way up:
// "../../etc" gives "etc". A name made only of ".." gives an empty result, the same as an empty
// name.
TEST(SaveFolder, DocumentsSubfolderStaysBelow)
{
    struct { const char* in; const char* out; } cases[] = {
        {"VelkinGames", "VelkinGames"}, {"Studio\\Game", "Studio/Game"}, {"../../etc", "etc"}, {"a/./b//c", "a/b/c"},
        {"..", ""}, {"", ""}, {"\x83\x51\x81\x5B\x83\x80", reinterpret_cast<const char*>(u8"ゲーム")}};   // UTF-8 on disk
    for (const auto& c : cases) EXPECT_EQ(SettingsSubfolder(c.in), std::string(c.out)) << c.in;
}

TEST(InputScript, ParsesAndRejects)
{
    std::string err;
    EXPECT_TRUE(LoadInputScript("# start\n10 key down RETURN\n12 key up 13\n20 click left 100 200\n30 drag right 1 2 3 4\n40 close\n", err)) << err;
    // The length counts single events, not lines: each key line is 1, a click 3 (move, press,
    // release), a drag 4 and a close 1.
    EXPECT_EQ(InputScriptLength(), 2 + 3 + 4 + 1);
    EXPECT_TRUE(LoadInputScript("500ms key down 27\n600ms key up ESC\n0ms click left 1 2\n", err)) << err;
    // Loading replaces the earlier script: the length is 5, not 15.
    EXPECT_EQ(InputScriptLength(), 2 + 3);
    // Each line breaks one rule: the time must be a plain number or a number directly followed by
    // "ms", never negative, and the action must have known words, all its coordinates and nothing
    // after them.
    const char* bad[] = {"x key down A\n", "ms key down A\n", "5s key down A\n", "-5ms key down A\n", "5 ms key down A\n", "5 key sideways A\n", "5 key down NOSUCHKEY\n", "5 move 1\n", "5 click upper 1 2\n", "5 jump\n", "5 close now\n"};
    for (const char* b : bad) {
        EXPECT_FALSE(LoadInputScript(b, err)) << b;
        EXPECT_NE(err.find("line 1"), std::string::npos) << b;
    }
    // Names work in either case. A single digit means the key with that character, so "9" is 57,
    // while longer numbers are key codes: "08" is 8 and "65" is the same key as "a".
    struct { const char* name; int vk; } keys[] = {{"RETURN", 13}, {"space", 32}, {"F4", 0x73}, {"a", 'A'}, {"65", 65}, {"ESC", 27}, {"pageup", 33},
                                             // a digit is its key; a key number below 10 takes a leading 0
                                             {"1", '1'}, {"0", '0'}, {"9", '9'}, {"08", 8}, {"10", 10}};
    for (const auto& k : keys) EXPECT_EQ(VirtualKeyByName(k.name), k.vk) << k.name;
}

TEST(InputScript, FeedsEventsAtTheirFrames)
{
    PlatEvent ev;
    while (plat_poll_event(&ev)) {}
    std::string err;
    // The lines are out of frame order on purpose: B belongs to frame 1 and must come out before
    // A.
    ASSERT_TRUE(LoadInputScript("3 key down A\n1 key up B\n", err));
    FeedInputScript(0);
    EXPECT_FALSE(plat_poll_event(&ev));
    // Frame 1 was never fed, and its action still arrives at frame 2: a skipped frame delays an
    // action but does not lose it.
    FeedInputScript(2);
    ASSERT_TRUE(plat_poll_event(&ev));
    EXPECT_EQ(ev.type, PE_KEY_UP);
    EXPECT_EQ(ev.vk, 'B');
    FeedInputScript(3);
    ASSERT_TRUE(plat_poll_event(&ev));
    EXPECT_EQ(ev.vk, 'A');
    EXPECT_FALSE(plat_poll_event(&ev));
}

TEST(InputScript, TimedActionsFollowTheEngineClock)
{
    // Under a 10 ms clock step pass n sees n * 10 ms. A timed action joins the pass at which
    // its time has come, in line with that pass's own actions; a click's release follows a
    // pass later.
    PlatEvent ev;
    while (plat_poll_event(&ev)) {}
    // A fixed step makes the clock independent of the machine's speed, so the times in the script
    // fall on known passes. It is global and has to be set back to 0 afterwards.
    plat_set_clock_step(10);
    std::string err;
    ASSERT_TRUE(LoadInputScript("30ms key down A\n2 key up B\n25ms click left 1 2\n3 key up C\n", err)) << err;
    std::vector<std::string> seen;
    // The loop goes beyond the last expected event at pass 4, so that a late or repeated event
    // would still be caught in seen.
    for (long pass = 1; pass <= 6; ++pass) {
        // The clock moves before the script is fed; the other way round every timed action would
        // come one pass later.
        plat_clock_tick();
        FeedInputScript(pass);
        while (plat_poll_event(&ev)) {
            std::string what = ev.type == PE_KEY_DOWN ? "down " : ev.type == PE_KEY_UP ? "up " :
                               ev.type == PE_BUTTON_DOWN ? "press" : ev.type == PE_BUTTON_UP ? "release" : "move";
            if (ev.type == PE_KEY_DOWN || ev.type == PE_KEY_UP) what += static_cast<char>(ev.vk);
            seen.push_back(std::to_string(pass) + " " + what);
        }
    }
    plat_set_clock_step(0);
    // Pass 2 is at 20 ms, too early for the 25 ms click, so it waits for pass 3 at 30 ms. There
    // the pass's own action C comes first, then the timed ones by time, 25 before 30, although A
    // stands first in the script.
    EXPECT_EQ(seen, (std::vector<std::string>{"2 up B", "3 up C", "3 move", "3 press", "3 down A", "4 release"}));
}

} // namespace
