// game_test.cpp -- whole runs of the velkin program on small games: read marks kept from one
// run to the next, the VM reset at every restart, and what the window shows (the front buffer
// written by --screenshot) after the scripts drew on it.
#include "tests/support/command.h"
#include "tests/support/game.h"
#include "tests/support/read_picture.h"
#include "graphics/graphics.h"
#include "platform/platform.h"
#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

using RunOutcome = CommandResult;

class GameRun : public ::testing::Test {
protected:
    std::string dir, env;
    void SetUp() override
    {
        dir = MakeTempFolder("game");
        ASSERT_FALSE(dir.empty());
        env = "XDG_CONFIG_HOME=" + dir + " XDG_RUNTIME_DIR=" + dir + " DISPLAY= WAYLAND_DISPLAY=";
    }
    void TearDown() override { plat_remove_tree(dir); }

    RunOutcome Velkin(const std::string& args) { return RunCommand(env + " " VELKIN_BINARY_DIR "/velkin " + args + " 2>&1"); }
    // A game folder with the settings file and start.vko compiled from source; debug mode
    // (an "update" folder) makes debug_print lines reach the log.
    std::string Game(const std::string& name, const std::string& source, bool debug)
    {
        std::string game = dir + "/" + name;
        MakeGame(game, "TITLEBAR " + name + "\nREG_GLOBAL VelkinTests\nREG_LOCAL " + name + "\n", source, debug);
        return game;
    }
    // The sample game as shipped in the repository, copied so its save folder lives here.
    std::string Hello()
    {
        std::string game = dir + "/hello";
        CopySampleGame(game);
        return game;
    }
};

TEST_F(GameRun, ReadMarksOfOneRunAreSeenByTheNext)
{
    std::string game = Game("marks",
        "$init() {}\n"
        "entry $main() {\n"
        "    debug_print(\"has marks \" + int_to_string(object_has_read_marks(\"start\")));\n"
        "    debug_print(\"line read \" + int_to_string(is_read()));\n"
        "    exit_program();\n"
        "}\n", true);
    struct { const char* run; const char* read; } runs[] = {{"first", "line read 0"}, {"second", "line read 1"}};
    for (const auto& c : runs) {
        RunOutcome r = Velkin("--headless --frames 50 --log-stdout " + game);
        EXPECT_EQ(r.code, 0) << c.run << r.output;
        EXPECT_NE(r.output.find("has marks 1"), std::string::npos) << c.run << r.output;
        EXPECT_NE(r.output.find(c.read), std::string::npos) << c.run << r.output;
        EXPECT_NE(r.output.find("shutdown done"), std::string::npos) << c.run << r.output;
        EXPECT_TRUE(plat_is_file(game + "/savedata/velkin_readmark.vss")) << c.run;
    }
}

TEST_F(GameRun, EveryRestartResetsGlobalsAndKeepsEternals)
{
    std::string game = Game("restart",
        "$init() { @made_in_init = 5; }\n"
        "entry $main() {\n"
        "    #starts += 1;\n"
        "    @count += 1;\n"
        "    debug_print(\"start \" + int_to_string(#starts) + \" global \" + int_to_string(@count)\n"
        "                + \" init \" + int_to_string(@made_in_init));\n"
        "    if (#starts < 3) restart_object(\"start\");\n"
        "    else exit_program();\n"
        "    while (1) wait(16);\n"
        "}\n", true);
    RunOutcome r = Velkin("--headless --frames 200 --clock-step 16 --log-stdout " + game);
    EXPECT_EQ(r.code, 0) << r.output;
    for (const char* line : {"start 1 global 1 init 0", "start 2 global 1 init 0", "start 3 global 1 init 0"})
        EXPECT_NE(r.output.find(line), std::string::npos) << line << "\n" << r.output;
    EXPECT_EQ(r.output.find("start 4"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("200 frames done"), std::string::npos) << r.output;   // exit_program ended it
}

TEST_F(GameRun, ErrorsOfTheInitialisationCarryTheTraceOfTheEntryPoint)
{
    // "$init" runs as the main thread's outermost call, as the entry point does: its errors
    // name its own line first, with no empty frame in front.
    std::string game = Game("inittrace",
        "$init() {\n"
        "    @x = @none#[0];\n"
        "    $helper();\n"
        "}\n"
        "$helper() {\n"
        "    @y = @none2#[0];\n"
        "}\n"
        "entry $main() {\n"
        "    @z = @none3#[0];\n"
        "    exit_program();\n"
        "}\n", true);
    RunOutcome r = Velkin("--headless --answer=retry --frames 50 " + game);
    EXPECT_EQ(r.code, 0) << r.output;
    const std::string message = reinterpret_cast<const char*>(u8" : Array : イニシャライズされていない配列を参照しました");
    for (const char* trace : {"] START.VKO(2)", "] START.VKO(3).START.VKO(6)", "] START.VKO(9)"})
        EXPECT_NE(r.output.find(trace + message), std::string::npos) << trace << "\n" << r.output;
    EXPECT_EQ(r.output.find("(0)."), std::string::npos) << r.output;
}

TEST_F(GameRun, ObjectsCompiledBelowTheirSourcesAreFound)
{
    // The compiler's engine form writes scenario/obj/start.vko for scenario/start.vks: the
    // scenario folder's index (sub-folders included) finds it, and a debug run whose object is
    // newer than its source uses it as it is.
    std::string game = dir + "/layout";
    const std::string source = "$init() {}\nentry $main() { debug_print(\"layout ok\"); exit_program(); }\n";
    ASSERT_NO_FATAL_FAILURE(MakeGame(game, "TITLEBAR layout\nREG_GLOBAL VelkinTests\nREG_LOCAL layout\n", "", true));
    WriteFile(game + "/scenario/start.vks", source);
    WriteFile(game + "/scenario/obj/start.vko", CompiledObject(source));
    ASSERT_EQ(std::system(("touch -d '1 minute ago' '" + game + "/scenario/start.vks'").c_str()), 0);
    RunOutcome r = Velkin("--headless --frames 50 --log-stdout " + game);
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_NE(r.output.find("(debug mode)"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("layout ok"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("[box]"), std::string::npos) << r.output;
    EXPECT_TRUE(plat_is_file(game + "/scenario/obj/start.vko"));   // current: not rebuilt or removed
}

TEST_F(GameRun, StaleObjectIsRebuiltFromItsSourceByTheCompiler)
{
    // A debug run whose object is older than its source deletes it, runs velkin-compile on the
    // source (paths absolute, since the compiler starts in the source's folder) and runs the
    // new object.
    std::string game = dir + "/stale";
    ASSERT_NO_FATAL_FAILURE(MakeGame(game, "TITLEBAR stale\nREG_GLOBAL VelkinTests\nREG_LOCAL stale\n", "", true));
    const std::string oldSource = "$init() {}\nentry $main() { debug_print(\"old object\"); exit_program(); }\n";
    WriteFile(game + "/scenario/obj/start.vko", CompiledObject(oldSource));
    WriteFile(game + "/scenario/start.vks", "$init() {}\nentry $main() { debug_print(\"rebuilt object\"); exit_program(); }\n");
    ASSERT_EQ(std::system(("touch -d '1 minute ago' '" + game + "/scenario/obj/start.vko'").c_str()), 0);
    RunOutcome r = Velkin("--headless --frames 50 --log-stdout " + game);
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_NE(r.output.find("rebuilt object"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("old object"), std::string::npos) << r.output;
    EXPECT_TRUE(plat_is_file(game + "/scenario/obj/start.vko"));
}

TEST_F(GameRun, FastReadFileSuppliesTheEditorForErrorLines)
{
    // In debug mode with no editor configured, the third line of fastread.inf is the editor
    // command: a script error opens the failing source line with it.
    std::string game = dir + "/editor";
    const std::string source = "$init() {}\nentry $main() {\n  get_variable(\"@missing\");\n  exit_program();\n}\n";
    ASSERT_NO_FATAL_FAILURE(MakeGame(game, "TITLEBAR editor\nREG_GLOBAL VelkinTests\nREG_LOCAL editor\n", "", true));
    WriteFile(game + "/fastread.inf", game + "/cache ; the cache folder\nunused\n/usr/bin/touch " + game + "/opened-%line%\n");
    WriteFile(game + "/scenario/start.vks", source);
    WriteFile(game + "/scenario/obj/start.vko", CompiledObject(source));
    ASSERT_EQ(std::system(("touch -d '1 minute ago' '" + game + "/scenario/start.vks'").c_str()), 0);
    RunOutcome r = Velkin("--headless --frames 50 " + game);
    EXPECT_EQ(r.code, 0) << r.output;
    bool opened = false;
    for (int i = 0; i < 100 && !opened; ++i) {   // the editor starts without being waited for
        opened = plat_is_file(game + "/opened-3");
        if (!opened) plat_sleep_ms(20);
    }
    EXPECT_TRUE(opened) << r.output;
}

struct Rgb { int x, y, r, g, b; };

TEST_F(GameRun, ScreenshotShowsWhatTheScriptsDrew)
{
    std::string setFront = Game("front",
        "$init() {}\n"
        "entry $main() {\n"
        "    var _p = page_create(200, 100);\n"
        "    grp_boxfill(_p, 0, 0, 200, 100, grp_rgb(200, 10, 20));\n"
        "    grp_boxfill(get_frontbuffer(), 0, 0, 640, 480, grp_rgb(0, 0, 255));\n"
        "    set_frontbuffer(_p);\n"
        "    while (1) wait(16);\n"
        "}\n", false);
    std::string hello = Hello();
    std::string clicks = dir + "/clicks.txt";
    WriteFile(clicks, "10 click left 100 100\n20 click right 300 300\n");
    struct Case {
        const char* name; std::string game; std::string input; int w, h; std::vector<Rgb> pixels;
    } cases[] = {
        {"sample game at rest", hello, "", 640, 480,
         {{320, 100, 16, 24, 48},     // the fourth band of the background
          {320, 450, 40, 32, 24},     // the floor
          {1, 240, 250, 250, 250},    // the frame
          {320, 240, 245, 196, 48}}}, // the middle of the picture from logo.png
        {"sample game after a click and a right click", hello, "--input " + clicks, 640, 480,
         {{100, 100, 245, 196, 48},   // the picture went where the pointer clicked
          {320, 240, 40, 80, 26},     // where it was: the background in the second colours
          {30, 36, 255, 220, 64},     // a box per event on the panel
          {46, 36, 255, 220, 64}}},
        {"a page of its own as front buffer", setFront, "", 200, 100,
         {{5, 5, 200, 10, 20}, {199, 99, 200, 10, 20}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string shot = dir + "/shot.png";
        std::remove(shot.c_str());
        RunOutcome r = Velkin("--headless --frames 40 --clock-step 16 --screenshot " + shot + " " + c.input + " " + c.game);
        ASSERT_EQ(r.code, 0) << r.output;
        Picture pic;
        ASSERT_TRUE(ReadPicture(shot, pic)) << r.output;
        EXPECT_EQ(pic.w, c.w);
        EXPECT_EQ(pic.h, c.h);
        for (const Rgb& p : c.pixels) {
            if (p.x >= pic.w || p.y >= pic.h) { ADD_FAILURE() << p.x << "," << p.y; continue; }
            const uint8_t* q = &pic.bgr[(size_t(p.y) * size_t(pic.w) + size_t(p.x)) * 3];
            EXPECT_EQ((std::vector<int>{q[2], q[1], q[0]}), (std::vector<int>{p.r, p.g, p.b})) << "at " << p.x << "," << p.y;
        }
    }
}

} // namespace
