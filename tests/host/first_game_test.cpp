// first_game_test.cpp -- the first game of docs/script-language.md works as written: its
// velkin.env and start.vks, run in debug mode, compile on demand into obj/ and are found
// there; a changed source is compiled again on the next run.
#include "tests/support/command.h"
#include "platform/platform.h"
#include "tests/support/files.h"
#include <gtest/gtest.h>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <utime.h>

namespace {

// The first fenced block of the page whose first line starts with `firstLine`.
std::string DocBlock(const std::string& page, const std::string& firstLine)
{
    for (size_t at = page.find("```\n"); at != std::string::npos;) {
        size_t body = at + 4, end = page.find("\n```", body);
        if (end == std::string::npos) break;
        if (page.compare(body, firstLine.size(), firstLine) == 0) return page.substr(body, end - body + 1);
        at = page.find("```\n", end + 4);
    }
    return "";
}

CommandResult RunGame(const std::string& dir, const std::string& game, const std::string& options)
{
    return RunCommand("XDG_CONFIG_HOME=" + dir + " XDG_RUNTIME_DIR=" + dir + " timeout 60 " VELKIN_BINARY_DIR
                      "/velkin --headless --log-stdout " + options + " " + game + " 2>&1");
}

TEST(FirstGame, TheDocumentedGameCompilesOnDemandAndQuitsOnEscape)
{
    std::string page;
    ASSERT_TRUE(plat_read_file(VELKIN_SOURCE_DIR "/docs/script-language.md", page, 1 << 20));
    std::string env = DocBlock(page, "// velkin.env"), script = DocBlock(page, "// start.vks");
    ASSERT_FALSE(env.empty()) << "no velkin.env block in docs/script-language.md";
    ASSERT_FALSE(script.empty()) << "no start.vks block in docs/script-language.md";

    std::string dir = MakeTempFolder("first");
    ASSERT_FALSE(dir.empty());
    std::string game = dir + "/mygame", keys = dir + "/keys.txt";
    std::string escape = "500ms key down ESCAPE\n600ms key up ESCAPE\n";
    ASSERT_TRUE(plat_make_dirs(game + "/update"));
    ASSERT_TRUE(plat_write_file_atomic(game + "/update/README.txt", "debug mode\n", 11, false));
    ASSERT_TRUE(plat_write_file_atomic(game + "/velkin.env", env.data(), env.size(), false));
    ASSERT_TRUE(plat_write_file_atomic(game + "/start.vks", script.data(), script.size(), false));
    ASSERT_TRUE(plat_write_file_atomic(keys, escape.data(), escape.size(), false));

    CommandResult first = RunGame(dir, game, "--input " + keys);
    EXPECT_EQ(first.code, 0) << first.output;
    EXPECT_NE(first.output.find("(debug mode)"), std::string::npos) << first.output;
    EXPECT_NE(first.output.find("first: $init runs once"), std::string::npos) << first.output;
    EXPECT_NE(first.output.find("first: press Escape to quit"), std::string::npos) << first.output;
    EXPECT_EQ(first.output.find("[box]"), std::string::npos) << first.output;
    EXPECT_TRUE(plat_is_file(game + "/obj/start.vko"));
    EXPECT_TRUE(plat_is_file(dir + "/velkin/Software/MyStudio/FirstGame.reg"));

    // An edited source, newer than its object, is compiled again and its object found.
    std::string edited = script;
    size_t at = edited.find("first: press Escape to quit");
    ASSERT_NE(at, std::string::npos);
    edited.replace(at, 5, "again");
    ASSERT_TRUE(plat_write_file_atomic(game + "/start.vks", edited.data(), edited.size(), false));
    struct stat st;
    ASSERT_EQ(stat((game + "/obj/start.vko").c_str(), &st), 0);
    utimbuf later{st.st_mtime + 10, st.st_mtime + 10};
    ASSERT_EQ(utime((game + "/start.vks").c_str(), &later), 0);
    CommandResult second = RunGame(dir, game, "--input " + keys);
    EXPECT_EQ(second.code, 0) << second.output;
    EXPECT_NE(second.output.find("again: press Escape to quit"), std::string::npos) << second.output;
    EXPECT_EQ(second.output.find("[box]"), std::string::npos) << second.output;

    // The passes a run counts are the frame loop's: waiting for the compiler uses none, so a
    // short run still reaches the entry point after its object is compiled on demand.
    plat_remove_tree(game + "/obj");
    CommandResult shortRun = RunGame(dir, game, "--frames 3 --clock-step 16");
    EXPECT_EQ(shortRun.code, 0) << shortRun.output;
    EXPECT_TRUE(plat_is_file(game + "/obj/start.vko"));
    EXPECT_NE(shortRun.output.find("again: press Escape to quit"), std::string::npos) << shortRun.output;
    plat_remove_tree(dir);
}

} // namespace
