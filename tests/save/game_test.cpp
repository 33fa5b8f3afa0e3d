// game_test.cpp -- whole runs of the velkin program: a game saves, loads its save and goes on
// at the save point; eternal variables last from one run to the next.
#include "platform/platform.h"
#include "tests/support/command.h"
#include "tests/support/game.h"
#include <gtest/gtest.h>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

// Runs the real velkin program on a small game and judges it by its output and by the save files
// it leaves. The script raises @hp from 40 to 42, marks a save point, sets @hp to 1000, saves slot
// 2 and loads it. Execution goes on at the save point with @hp back at 42, while #loads keeps its
// 1 and so prevents a second load. Both runs share one temporary game folder, which is why the
// second one prints run 2.
const char kGame[] = R"(
$init() { event_register("$on_start@EVENT", hashof($on_start)); }
$on_start(_restart, _text$, _loaded) {
    if (_loaded) debug_print("started after a load, restart " + int_to_string(_restart));
}
entry $main() {
    #runs += 1;
    enable_saving();
    enable_save_points();
    @hp = 40;
    $chapter();
    debug_print("back in main: hp " + int_to_string(@hp) + ", run " + int_to_string(#runs) + ", loads " + int_to_string(#loads));
    exit_program();
}
$chapter() {
    @hp += 2;
    save_point("chapter one");
    debug_print("at the save point: hp " + int_to_string(@hp));
    if (#loads < 1) {
        #loads += 1;
        @hp = 1000;
        save_game(2);
        load_game(2);
        debug_print("not reached");
    }
}
)";

struct GameSaves : ::testing::Test {
    std::string dir, game;
    void SetUp() override
    {
        if (access(VELKIN_BINARY_DIR "/velkin", X_OK) != 0) GTEST_SKIP() << "velkin is not built";
        dir = MakeTempFolder("savegame");
        ASSERT_FALSE(dir.empty());
        game = dir + "/game";
        ASSERT_NO_FATAL_FAILURE(MakeGame(game, "TITLEBAR savegame\nREG_GLOBAL VelkinTests\nREG_LOCAL savegame\n", kGame, true));
    }
    // A skipped SetUp leaves dir empty, so there is no folder to remove.
    void TearDown() override { if (!dir.empty()) plat_remove_tree(dir); }
    std::string Run(int& code)
    {
        // The config and runtime folders point into the test's own folder, and 2>&1 puts error
        // output into the text that the tests search.
        std::string cmd = "XDG_CONFIG_HOME=" + dir + " XDG_RUNTIME_DIR=" + dir + " DISPLAY= WAYLAND_DISPLAY= " VELKIN_BINARY_DIR
                          "/velkin --headless --frames 300 --clock-step 16 --log-stdout " + game + " 2>&1";
        CommandResult r = RunCommand(cmd);
        code = r.code;
        return r.output;
    }
};

TEST_F(GameSaves, AGameLoadsItsSaveAndGoesOnAtTheSavePoint)
{
    int code = 0;
    std::string out = Run(code);
    EXPECT_EQ(code, 0) << out;
    size_t first = out.find("at the save point: hp 42");
    size_t started = out.find("started after a load, restart 0");
    // Starting one past the first hit finds the second print. Had the first been missing, npos + 1
    // wraps to 0 and the search simply covers the whole output.
    size_t again = out.find("at the save point: hp 42", first + 1);
    size_t end = out.find("back in main: hp 42, run 1, loads 1");
    EXPECT_NE(first, std::string::npos) << out;
    EXPECT_NE(started, std::string::npos) << out;
    EXPECT_NE(again, std::string::npos) << out;
    EXPECT_NE(end, std::string::npos) << out;
    EXPECT_TRUE(first < started && started < again && again < end) << out;
    EXPECT_EQ(out.find("not reached"), std::string::npos) << out;
    EXPECT_TRUE(plat_is_file(game + "/savedata/velkin_0002.sav"));
    EXPECT_TRUE(plat_is_file(game + "/savedata/velkin_system.vss"));

    // The next run finds the eternal variables of this one.
    out = Run(code);
    EXPECT_EQ(code, 0) << out;
    EXPECT_NE(out.find("back in main: hp 42, run 2, loads 1"), std::string::npos) << out;
    EXPECT_EQ(out.find("started after a load"), std::string::npos) << out;
}

} // namespace
