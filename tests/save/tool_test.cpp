// tool_test.cpp -- velkin-save as authors run it: the description of a save, and the check of
// saves against a game whose scripts changed after they were made.
#include "fixture.h"
#include "tests/support/command.h"
#include <cstdio>
#include <unistd.h>

static std::string Tool() { return std::string(VELKIN_BINARY_DIR) + "/tools/save/velkin-save"; }

// The game's script: the save point lies in $scene, called from the entry point.
static const char kBefore[] = R"(
entry $main() {
    enable_saving();
    enable_save_points();
    $scene(3);
}
$scene(_n) {
    @x = _n;
    save_point("第一章∵出発");
    save_game(1);
}
)";
// The same game after an edit that puts a new function in front of $scene.
static const char kMoved[] = R"(
entry $main() {
    enable_saving();
    enable_save_points();
    $scene(3);
}
$intro(_a, _b) {
    @y = _a * _b + 17;
    @z$ = "a longer text that takes some bytes";
}
$scene(_n) {
    @x = _n;
    save_point("第一章∵出発");
    save_game(1);
}
)";

struct SaveTool : SaveTest {
    std::string game;
    void SetUp() override
    {
        SaveTest::SetUp();
        if (access(Tool().c_str(), X_OK) != 0) GTEST_SKIP() << "velkin-save is not built";
        game = dir + "/game";
        ASSERT_TRUE(plat_make_dirs(game));
    }
    // Compiles the source into the game folder as game.vko and loads it here too.
    ScriptObject* Install(const std::string& src)
    {
        std::string object = CompiledObject(src, "game.vks");
        if (object.empty()) return nullptr;
        WriteFile(game + "/game.vko", object);
        return LoadObjectFromMemory("game", reinterpret_cast<const uint8_t*>(object.data()), object.size());
    }
    // Runs the game up to its save; the save's path.
    std::string MakeSave(const std::string& src, const char* name)
    {
        ScriptObject* o = Install(src);
        if (!o) return "";
        mainThread = ResetForStart();
        StartAtEntry(o);
        Run();
        std::string path = dir + "/" + name;
        std::rename(SlotPath(1).c_str(), path.c_str());
        return path;
    }
    // The tool's exit status and its standard output.
    int RunTool(const std::string& args, std::string& out)
    {
        CommandResult r = RunCommand(Tool() + " " + args + " 2>&1");
        out = r.output;
        return r.code;
    }
};

TEST_F(SaveTool, InfoTellsTheSlotData)
{
    std::string save = MakeSave(kBefore, "a.sav");
    std::string out;
    ASSERT_EQ(RunTool("info " + save, out), 0) << out;
    for (const char* want : {reinterpret_cast<const char*>(u8"title: 第一章"), reinterpret_cast<const char*>(u8"comment: 出発"), "thumbnail: none", "frames: 2", "0: GAME.VKO offset",
                             "1: GAME.VKO offset", "variables: 1 global, 0 thread", "sound state: 1776 bytes",
                             "message history: 40000 bytes", "text state: "})
        EXPECT_NE(out.find(want), std::string::npos) << want << "\n" << out;
    ASSERT_TRUE(WriteBytes(dir + "/junk.sav", std::vector<uint8_t>(100, 1)));
    EXPECT_EQ(RunTool("info " + dir + "/junk.sav", out), 1);
    EXPECT_NE(out.find("less than"), std::string::npos) << out;
}

TEST_F(SaveTool, CheckFindsTheSavesAScriptEditBreaks)
{
    std::string oldSave = MakeSave(kBefore, "old.sav");
    std::string out;
    ASSERT_EQ(RunTool("check " + game + " " + oldSave, out), 0) << out;
    EXPECT_NE(out.find(": ok"), std::string::npos) << out;

    // The edit moves $scene: the old save's frame in it no longer lands where it was made.
    std::string newSave = MakeSave(kMoved, "new.sav");
    EXPECT_EQ(RunTool("check " + game + " " + oldSave + " " + newSave, out), 1) << out;
    // (it lands on another line of other code, or off the instruction starts: either way not as saved)
    EXPECT_TRUE(out.find("old.sav: moved") != std::string::npos || out.find("old.sav: broken") != std::string::npos) << out;
    EXPECT_NE(out.find("frame 1 (GAME.VKO offset"), std::string::npos) << out;
    EXPECT_NE(out.find("new.sav: ok"), std::string::npos) << out;

    // Without the object nothing can be loaded.
    std::remove((game + "/game.vko").c_str());
    EXPECT_EQ(RunTool("check " + game + " " + newSave, out), 1);
    EXPECT_NE(out.find("cannot be loaded"), std::string::npos) << out;
}

TEST_F(SaveTool, LinesThatOnlyShiftAreReportedAndCanBeAccepted)
{
    std::string save = MakeSave(kBefore, "a.sav");
    Install(std::string("// a comment line at the top\n") + kBefore);   // the same code, one line further down
    std::string out;
    EXPECT_EQ(RunTool("check " + game + " " + save, out), 1);
    EXPECT_NE(out.find("moved"), std::string::npos) << out;
    EXPECT_NE(out.find("lands on line"), std::string::npos) << out;
    EXPECT_EQ(RunTool("check --ignore-lines " + game + " " + save, out), 0) << out;
}

TEST_F(SaveTool, UsageErrors)
{
    std::string out;
    EXPECT_EQ(RunTool("", out), 2);
    EXPECT_EQ(RunTool("check " + game, out), 2);
    EXPECT_EQ(RunTool("check " + dir + "/nowhere " + dir + "/x.sav", out), 2);
    EXPECT_NE(out.find("cannot enter"), std::string::npos) << out;
    EXPECT_EQ(RunTool("frobnicate x", out), 2);
}
