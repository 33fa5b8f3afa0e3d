// game_test.cpp -- movies in the velkin program: a script plays a movie from an archive and
// one from the "movie" folder, skips a wait with a click and waits for an end; the movie shows
// in a real window (Xvfb) in its rectangle over the game picture; a run killed inside a movie
// leaves the crash flag, and each start-up after one steps down to the next player.
#include "fixture.h"
#include "platform/platform.h"
#include "storage/archive.h"
#include "tests/support/command.h"
#include "tests/support/game.h"
#include "tests/support/read_picture.h"
#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const char* kPlayGame = R"(
$init() {}
$check(_ok, _what$) {
    if (_ok) debug_print("ok: " + _what$);
    else debug_print("FAIL: " + _what$);
}
entry $main() {
    grp_boxfill(get_frontbuffer(), 0, 0, 320, 240, grp_rgb(200, 100, 50));
    movie_play("op.mpg", 1, 40, 30, 160, 120);
    $check(movie_stat() == 1, "the movie from the archive plays");
    var _t0 = get_time();
    movie_wait();
    var _took = get_time() - _t0;
    $check(_took >= 300 && _took <= 900, "a click ended movie_wait after " + int_to_string(_took) + " ms");
    $check(movie_stat() == 1, "the movie plays on after the skipped wait");
    movie_wait(0);
    var _all = get_time() - _t0;
    $check(_all >= 1700 && _all <= 2600, "movie_wait(0) waited for the end, " + int_to_string(_all) + " ms in all");
    $check(movie_stat() == 0, "the movie has ended");
    movie_stop();
    movie_play("loose.mpg", 0, 40, 30, 160, 120);
    $check(movie_stat() == 1, "the movie from the movie folder plays");
    wait(500);
    debug_print("movie test: done");
    exit_program();
}
)";

// Clicks while the first movie plays: one ends the skippable wait, the other does not end the
// wait that is not skippable.
const char* kClicks = "600ms click left 10 10\n1200ms click left 10 10\n";

const char* kCrashGame = R"(
$init() {}
entry $main() {
    movie_play("long.mpg");
    if (movie_stat() == 1) debug_print("movie: playing");
    else debug_print("movie: none");
    wait(-1);
}
)";

// Rectangles at and past the ends of the int range, empty and inverted ones: each movie is
// placed, shown for a few passes in the window and stopped.
const char* kRectangleGame = R"(
$init() {}
$try(_x, _y, _w, _h) {
    movie_play("op.mpg", 1, _x, _y, _w, _h);
    wait(40);
    movie_stop();
}
entry $main() {
    grp_boxfill(get_frontbuffer(), 0, 0, 320, 240, grp_rgb(200, 100, 50));
    $try(2147483647, 2147483647, 2147483647, 2147483647);
    $try(-2147483647, -2147483647, 2147483647, 2147483647);
    $try(2147483000, 10, 100, 100);
    $try(-100000, 50, 100000000, 100);
    $try(10, 10, 20000, 20000);
    $try(0, 0, -5, -5);
    $try(0, 0, 0, 0);
    debug_print("movie test: done");
    exit_program();
}
)";

// A fatal report (a file name too long for file_create) ends the run while a movie plays.
const char* kFatalGame = R"(
$init() {}
entry $main() {
    movie_play("long.mpg");
    if (movie_stat() == 1) debug_print("movie: playing");
    wait(100);
    file_create("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.txt");
    debug_print("FAIL: the run went on");
}
)";

class MovieGame : public ::testing::Test {
protected:
    std::string dir, game;
    void SetUp() override
    {
        dir = MakeTempFolder("moviegame");
        ASSERT_FALSE(dir.empty());
        game = dir + "/game";
        // a debug run: debug_print writes; the script comes with each test
        ASSERT_NO_FATAL_FAILURE(MakeGame(game, "TITLEBAR movies\nREG_GLOBAL VelkinTests\nREG_LOCAL movies\nCLIENT_WIDTH 320\nCLIENT_HEIGHT 240\n", "", true));
        ASSERT_TRUE(plat_make_dirs(game + "/movie"));
    }
    void TearDown() override { if (!dir.empty() && !std::getenv("VELKIN_KEEP_MOVIE_GAME")) plat_remove_tree(dir); }
    void Compile(const char* source) { WriteFile(game + "/start.vko", CompiledObject(source)); }
    // The play game: op.mpg in data.arc, loose.mpg in the movie folder.
    void MakePlayGame()
    {
        Compile(kPlayGame);
        std::string arc, err;
        ASSERT_TRUE(ArcBuildMemory(3, {{"op.mpg", Fixture("h264_aac.mp4")}}, arc, err)) << err;
        WriteFile(game + "/data.arc", arc);
        WriteFile(game + "/movie/loose.mpg", Fixture("h264_aac.mp4"));
        WriteFile(dir + "/clicks.txt", kClicks);
    }
    // Runs velkin with the options; its output (stdout and stderr) and exit status.
    int Run(const std::string& prefix, const std::string& options, std::string& out)
    {
        std::string cmd = "XDG_CONFIG_HOME=" + dir + " XDG_RUNTIME_DIR=" + dir + " SDL_AUDIODRIVER=dummy " + prefix + " " +
                          VELKIN_BINARY_DIR "/velkin --log-stdout " + options + " " + game + " > " + dir + "/out.txt 2>&1";
        int code = RunCommand(cmd).code;
        plat_read_file(dir + "/out.txt", out, 16u << 20);
        return code;
    }
    std::string Registry()
    {
        std::string reg;
        plat_read_file(dir + "/velkin/Software/VelkinTests/movies.reg", reg, 1u << 20);
        return reg;
    }
    static void ExpectChecksPassed(const std::string& out)
    {
        EXPECT_NE(out.find("movie test: done"), std::string::npos) << out;
        EXPECT_EQ(out.find("FAIL:"), std::string::npos) << out;
        EXPECT_EQ(out.find("[script error]"), std::string::npos) << out;
        EXPECT_NE(out.find("ok: a click ended movie_wait"), std::string::npos) << out;
    }
};
}  // namespace

TEST_F(MovieGame, AScriptPlaysWaitsAndSkipsHeadless)
{
    MakePlayGame();
    std::string out;
    EXPECT_EQ(Run("timeout 120", "--headless --clock-step 10 --input " + dir + "/clicks.txt", out), 0) << out;
    ExpectChecksPassed(out);
    EXPECT_NE(Registry().find("AbnormalMovieTerminateFlg=0"), std::string::npos) << Registry();
}

TEST_F(MovieGame, TheMovieShowsInItsRectangleOverTheGamePictureInAWindow)
{
    if (std::system("command -v xvfb-run > /dev/null 2>&1") != 0) GTEST_SKIP() << "xvfb-run is not installed";
    MakePlayGame();
    int server = 181;
    for (const char* display : {"surface", "texture"}) {
        SCOPED_TRACE(display);
        std::string shot = dir + "/" + display + ".png", out;
        std::string prefix = std::string("VELKIN_DISPLAY=") + display + " ASAN_OPTIONS=detect_leaks=0 timeout 120 xvfb-run -a -n " +
                             std::to_string(server++) + " -s '-screen 0 1024x768x24'";
        ASSERT_EQ(Run(prefix, "--clock-step 10 --input " + dir + "/clicks.txt --window-screenshot " + shot, out), 0) << out;
        ExpectChecksPassed(out);
        Picture pic;
        ASSERT_TRUE(ReadPicture(shot, pic)) << shot << "\n" << out;
        auto at = [&](int x, int y) { const uint8_t* p = &pic.bgr[(size_t(y) * pic.w + x) * 3]; return std::vector<int>{p[2], p[1], p[0]}; };
        ASSERT_GE(pic.w, 320);
        ASSERT_GE(pic.h, 240);
        // The game picture around the movie, and the movie's third stretch (blue) in it. A debug
        // run's window has a menu bar above the picture and a status bar below it: the points
        // hold for either up to 30 pixels high.
        std::vector<int> outside = at(300, 200), inside = at(120, 100), corner = at(45, 62);
        EXPECT_NEAR(outside[0], 200, 12);
        EXPECT_NEAR(outside[1], 100, 12);
        EXPECT_NEAR(outside[2], 50, 12);
        for (const std::vector<int>& c : {inside, corner}) {
            EXPECT_LT(c[0], 60) << "red";
            EXPECT_LT(c[1], 60) << "green";
            EXPECT_GT(c[2], 190) << "blue";
        }
        std::vector<int> beside = at(205, 100);   // just right of the movie's rectangle
        EXPECT_NEAR(beside[0], 200, 12);
    }
}

TEST_F(MovieGame, ARunKilledInsideAMovieStepsDownToTheNextPlayerAtEachStart)
{
    Compile(kCrashGame);
    WriteFile(game + "/long.mpg", Fixture("long.mp4"));
    // MOVIEMETHOD is 1 (the default): nothing stored plays with the second player; after a run
    // that ended inside a movie the stored player (3 when none) steps 3 -> 1 -> 2 -> 0.
    struct Step {
        const char* plays;
        const char* methodAfter;
    };
    const Step steps[] = {{"movie: playing", "MoviePlayMethod=1"},
                          {"movie: playing", "MoviePlayMethod=2"},
                          {"movie: playing", "MoviePlayMethod=0"},
                          {"movie: none", "MoviePlayMethod=0"}};
    for (const Step& s : steps) {
        std::string out;
        Run("timeout -s KILL 3", "--headless", out);
        EXPECT_NE(out.find(s.plays), std::string::npos) << out;
        bool played = std::string(s.plays) == "movie: playing";
        EXPECT_NE(Registry().find(played ? "AbnormalMovieTerminateFlg=1" : "AbnormalMovieTerminateFlg=0"), std::string::npos)
            << s.plays << "\n" << Registry();
        // The next start-up reads the flag: start one that ends at once to see what it made of it.
        std::string check;
        Run("timeout 60", "--headless --frames 1", check);
        EXPECT_NE(Registry().find(s.methodAfter), std::string::npos) << Registry();
        EXPECT_NE(Registry().find("AbnormalMovieTerminateFlg=0"), std::string::npos) << Registry();
    }
}

TEST_F(MovieGame, AnyRectangleAScriptGivesIsPlacedSafely)
{
    if (std::system("command -v xvfb-run > /dev/null 2>&1") != 0) GTEST_SKIP() << "xvfb-run is not installed";
    Compile(kRectangleGame);
    WriteFile(game + "/movie/op.mpg", Fixture("h264_aac.mp4"));
    int server = 191;
    for (const char* display : {"surface", "texture"}) {
        SCOPED_TRACE(display);
        std::remove((dir + "/velkin/Software/VelkinTests/movies.reg").c_str());   // a failed run asks nothing of the next
        std::string out;
        std::string prefix = std::string("VELKIN_DISPLAY=") + display + " ASAN_OPTIONS=detect_leaks=0 timeout 120 xvfb-run -a -n " +
                             std::to_string(server++) + " -s '-screen 0 1024x768x24'";
        EXPECT_EQ(Run(prefix, "--clock-step 10", out), 0) << out;
        EXPECT_NE(out.find("movie test: done"), std::string::npos) << out;
        EXPECT_EQ(out.find("runtime error"), std::string::npos) << out;
        EXPECT_EQ(out.find("[script error]"), std::string::npos) << out;
    }
}

// The crash guard is for movies that take the program down; a run the engine itself ends (a
// fatal report) did not crash in the movie, so the next start keeps the player.
TEST_F(MovieGame, AFatalReportDuringAMovieLeavesThePlayerAlone)
{
    Compile(kFatalGame);
    WriteFile(game + "/long.mpg", Fixture("long.mp4"));
    std::string out;
    EXPECT_EQ(Run("timeout 60", "--headless", out), 255) << out;
    EXPECT_NE(out.find("movie: playing"), std::string::npos) << out;
    EXPECT_EQ(out.find("FAIL:"), std::string::npos) << out;
    EXPECT_NE(Registry().find("AbnormalMovieTerminateFlg=0"), std::string::npos) << Registry();
    EXPECT_NE(Registry().find("AbnormalTerminateFlg=1"), std::string::npos) << "the run itself did not end normally\n" << Registry();
    Run("timeout 60", "--headless --frames 1", out);
    EXPECT_EQ(Registry().find("MoviePlayMethod="), std::string::npos) << "no step down\n" << Registry();
}
