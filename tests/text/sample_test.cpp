// sample_test.cpp -- the sample game's message window end to end: the velkin program runs the
// game headless with scripted keys, and its screenshots show the first page waiting for the
// player, then the second page with the speaker's name plate.
#include "graphics/graphics.h"
#include "platform/platform.h"
#include "tests/support/command.h"
#include "tests/support/game.h"
#include "tests/support/read_picture.h"
#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include <sys/stat.h>

namespace {

struct Shot { int code; std::string output; bool shown; Picture picture; };

class SampleGame : public ::testing::Test {
protected:
    std::string dir, game;
    void SetUp() override
    {
        dir = MakeTempFolder("sample");
        ASSERT_FALSE(dir.empty());
        game = dir + "/hello";
        ASSERT_NO_FATAL_FAILURE(CopySampleGame(game));
    }
    void TearDown() override { plat_remove_tree(dir); }

    // Runs the game for some frames with an input script; the screenshot at the end.
    Shot Run(int frames, const std::string& input)
    {
        std::string in = dir + "/input.txt", shot = dir + "/shot.png";
        WriteFile(in, input);
        std::remove(shot.c_str());
        std::string cmd = "XDG_CONFIG_HOME=" + dir + " XDG_RUNTIME_DIR=" + dir + " " VELKIN_BINARY_DIR "/velkin --headless --frames " +
                          std::to_string(frames) + " --clock-step 16 --input " + in + " --screenshot " + shot + " " + game + " 2>&1";
        CommandResult c = RunCommand(cmd);
        Shot r{c.code, c.output, false, {}};
        r.shown = ReadPicture(shot, r.picture);
        return r;
    }
};

// Pixels of a colour (r, g, b) inside a rectangle.
int Count(const Picture& p, int x0, int y0, int w, int h, int r, int g, int b)
{
    int n = 0;
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x) {
            const uint8_t* q = &p.bgr[(size_t(y) * size_t(p.w) + size_t(x)) * 3];
            n += q[2] == r && q[1] == g && q[0] == b;
        }
    return n;
}

TEST_F(SampleGame, TheMessageWaitsForTheKeyAtItsPageEnd)
{
    const std::string talk = "5 key down T\n6 key up T\n";
    struct Case { const char* name; int frames; std::string input; bool secondPage; };
    const Case cases[] = {
        {"the first page", 50, talk, false},
        {"still the first page much later: the page end waits", 240, talk, false},
        {"Return turns the page", 110, talk + "60 key down RETURN\n61 key up RETURN\n", true},
    };
    const std::string cache = game + "/savedata/fc_" + SjisToUtf8("ＭＳ ゴシック") + "_040x080.fcd";
    std::vector<struct stat> after;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Shot s = Run(c.frames, c.input);
        ASSERT_EQ(s.code, 0) << s.output;
        ASSERT_TRUE(s.shown) << s.output;
        // The window (16, 316, 608 x 96) with white text in it.
        EXPECT_GT(Count(s.picture, 16, 380, 608, 30, 20, 24, 56), 1000);
        EXPECT_GT(Count(s.picture, 32, 328, 576, 50, 255, 255, 255), 300);
        // The name plate of the second page's speaker.
        EXPECT_EQ(Count(s.picture, 16, 288, 160, 26, 56, 24, 20) > 1000, c.secondPage);
        struct stat st{};
        ASSERT_EQ(stat(cache.c_str(), &st), 0) << cache;
        after.push_back(st);
    }
    // The glyphs drawn are kept for the next run: the second run found the first page's in the
    // file and did not write it again; the third added the second page's.
    EXPECT_GT(after[0].st_size, 327960);
    EXPECT_EQ(after[1].st_size, after[0].st_size);
    EXPECT_EQ(after[1].st_mtim.tv_nsec, after[0].st_mtim.tv_nsec);
    EXPECT_GT(after[2].st_size, after[1].st_size);
}

} // namespace
