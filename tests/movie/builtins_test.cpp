// builtins_test.cpp -- the movie built-ins as scripts call them: the crash flag around every
// playback, the two players and what each plays, the file search (archives included), the
// rectangle, the hide counter, movie_wait and the skip rule.
#include "fixture.h"
#include "storage/archive.h"
#include <cstring>
#include <ctime>

namespace {
const char* const kVariantNames[] = {"movie_play", "movie_play_loop", "movie_play_range"};

// The arguments of each variant for "op.mpg" (the range: its first second).
std::vector<Arg> ArgsOf(int variant)
{
    if (variant == 2) return {std::string("op.mpg"), 0, 1000};
    return {std::string("op.mpg")};
}

double RealMs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}
}  // namespace

TEST_F(MovieTest, TheCrashFlagIsSetWhileAMoviePlaysAndClearedAfter)
{
    PlayFixture("h264_aac.mp4");
    ASSERT_TRUE(movie_playing());
    EXPECT_EQ(CrashFlag(), 1) << "a crash now would leave it set";
    RunMs(500);
    EXPECT_EQ(CrashFlag(), 1);
    ASSERT_GE(RunUntilEnd(3000), 0);
    EXPECT_EQ(CrashFlag(), 0) << "cleared when the movie ended by itself";
    PlayFixture("h264_aac.mp4");
    EXPECT_EQ(CrashFlag(), 1);
    Int("movie_stop");
    EXPECT_EQ(CrashFlag(), 0) << "cleared by movie_stop";
    Int("movie_play", {std::string("none.mpg")});
    EXPECT_EQ(CrashFlag(), 0) << "cleared after a start that played nothing";
    EXPECT_NE(g_lastScriptError.find("movie_play : ムービーファイル[none.mpg]が存在しません"), std::string::npos) << g_lastScriptError;
}

TEST_F(MovieTest, AFlagLeftByAnEarlierRunKeepsEveryMovieFromStarting)
{
    movie_set_method(1);
    Place("h264_aac.mp4", "op.mpg");
    reg_write_text("AbnormalMovieTerminateFlg", "1");
    for (int v = 0; v < 3; ++v) {
        Int(kVariantNames[v], ArgsOf(v));
        Int(kVariantNames[v], {std::string("none.mpg"), 0, 0});
        EXPECT_FALSE(movie_info().exists) << kVariantNames[v];
        EXPECT_FALSE(g_hookLog.active) << kVariantNames[v];
    }
    EXPECT_TRUE(g_lastScriptError.empty()) << "nothing is reported either: " << g_lastScriptError;
    EXPECT_EQ(CrashFlag(), 1) << "start-up clears it, not the built-ins";
}

TEST_F(MovieTest, EachPlayerPlaysOnlyItsVariants)
{
    struct Case {
        int method, variant;
        bool plays;
    };
    const Case cases[] = {
        {0, 0, false}, {0, 1, false}, {0, 2, false},   // no movies
        {1, 0, true},  {1, 1, true},  {1, 2, true},    // the first player plays all three
        {2, 0, true},  {2, 1, false}, {2, 2, false},   // the second ignores loop and range
    };
    Place("h264_aac.mp4", "op.mpg");
    for (const Case& c : cases) {
        const char* name = kVariantNames[c.variant];
        movie_set_method(c.method);
        g_hookLog = HookLog{};
        Int("movie_vol", {300});
        Int(name, ArgsOf(c.variant));
        movie_frame_step();
        EXPECT_EQ(movie_playing(), c.plays) << "method " << c.method << " " << name;
        EXPECT_EQ(movie_info().volume, 1000) << "the volume is for one start only";
        EXPECT_TRUE(g_hookLog.active) << "the window is told a movie plays, even one that does not";
        EXPECT_GE(g_hookLog.pumps, 4) << "messages are processed around the start";
        EXPECT_EQ(CrashFlag(), c.plays ? 1 : 0);
        Int("movie_stop");
        EXPECT_FALSE(g_hookLog.active);
    }
    EXPECT_TRUE(g_lastScriptError.empty()) << g_lastScriptError;
}

TEST_F(MovieTest, TheFirstPlayerPlaysTheOpenMovieAgainTheSecondReplacesIt)
{
    Place("h264_aac.mp4", "op.mpg");
    Place("silent.mp4", "other.mpg");
    // First player: while a movie exists, movie_play plays it (again) and opens nothing new.
    movie_set_method(1);
    Int("movie_play", {std::string("op.mpg")});
    movie_frame_step();
    std::string first = movie_info().file;
    RunMs(500);
    Int("movie_play", {std::string("other.mpg")});
    EXPECT_EQ(movie_info().file, first) << "still the first movie";
    EXPECT_GT(movie_info().clock, 0.45) << "a playing movie plays on";
    ASSERT_GE(RunUntilEnd(3000), 0);
    Int("movie_play", {std::string("other.mpg")});
    movie_frame_step();
    EXPECT_TRUE(movie_playing()) << "an ended movie plays again from its start";
    EXPECT_EQ(movie_info().file, first);
    RunMs(100);
    EXPECT_EQ(ShownStretch(), 0);
    EXPECT_TRUE(movie_info().sound);
    // movie_play_loop always opens the file it names.
    Int("movie_play_loop", {std::string("other.mpg")});
    EXPECT_NE(movie_info().file, first);
    Int("movie_stop");
    // Second player: each movie_play replaces the movie.
    movie_set_method(2);
    Int("movie_play", {std::string("op.mpg")});
    RunMs(300);
    Int("movie_play", {std::string("other.mpg")});
    EXPECT_NE(movie_info().file, first);
    EXPECT_FALSE(movie_info().sound);
}

// The player chosen in the menu changes while a movie of the other player is still on screen:
// the first player has no movie of its own yet, so it opens the file it is asked for.
TEST_F(MovieTest, AfterAChangeOfPlayerTheFirstPlayerOpensTheNewFile)
{
    Place("h264_aac.mp4", "op.mpg");
    Place("silent.mp4", "other.mpg");
    const struct { const char* builtin; std::vector<Arg> args; } cases[] = {
        {"movie_play", {std::string("other.mpg")}},
        {"movie_play_range", {std::string("other.mpg"), 0, 500}},
    };
    for (const auto& c : cases) {
        movie_set_method(2);
        Int("movie_play", {std::string("op.mpg")});
        RunMs(100);
        ASSERT_TRUE(movie_playing()) << c.builtin;
        std::string first = movie_info().file;
        movie_set_method(1);
        Int(c.builtin, c.args);
        movie_frame_step();
        EXPECT_NE(movie_info().file, first) << c.builtin << " played the other player's movie again";
        EXPECT_FALSE(movie_info().sound) << c.builtin << ": other.mpg has no sound";
        Int("movie_stop");
    }
}

TEST_F(MovieTest, ALoopPlaysOnAndARangePlaysItsStretch)
{
    movie_set_method(1);
    PlayFixture("h264_aac.mp4", "movie_play_loop");
    RunMs(2100);
    EXPECT_EQ(ShownStretch(), 0) << "the first stretch again after the end";
    EXPECT_EQ(Int("movie_stat"), 1);
    RunMs(2000);
    EXPECT_EQ(ShownStretch(), 0) << "and again";
    EXPECT_GT(movie_info().soundWritten, 4.0) << "the sound loops with it";
    Int("movie_stop");
    // From 400 ms to 1000 ms: stretches 2, 3 and 4, then the end.
    PlayFixture("h264_aac.mp4", "movie_play_range", {400, 1000});
    RunMs(100);
    EXPECT_EQ(ShownStretch(), 2);
    RunMs(200);
    EXPECT_EQ(ShownStretch(), 3);
    int left = RunUntilEnd(2000);
    EXPECT_GE(left, 200);
    EXPECT_LE(left, 400);
    EXPECT_EQ(ShownStretch(), 4);
    EXPECT_EQ(Int("movie_stat"), 0);
}

TEST_F(MovieTest, MoviesAreFoundAsGivenInTheMovieFolderAndInArchives)
{
    std::string movie = Fixture("h264_aac.mp4");
    plat_make_dirs("movie");
    WriteFile("loose.mpg", movie);
    WriteFile("movie/infolder.mpg", movie);
    std::string arc, err;
    ASSERT_TRUE(ArcBuildMemory(2, {{"packed.mpg", movie}, {"pad.txt", std::string(777, 'x')}}, arc, err)) << err;
    WriteFile("data.arc", arc);
    ASSERT_EQ(source_register("data", false), 1);
    struct Case {
        const char* name;
        bool found;
    };
    const Case cases[] = {
        {"loose.mpg", true}, {"LOOSE.MPG", true}, {"infolder.mpg", true}, {"movie\\infolder.mpg", true},
        {"packed.mpg", true}, {"PACKED.mpg", true}, {"none.mpg", false}, {"", false},
    };
    for (const Case& c : cases) {
        g_lastScriptError.clear();
        Int("movie_play", {std::string(c.name)});
        movie_frame_step();
        EXPECT_EQ(movie_playing(), c.found) << c.name;
        if (!c.found) {
            std::string msg = std::string("movie_play : ムービーファイル[") + c.name + "]が存在しません";
            EXPECT_NE(g_lastScriptError.find(msg), std::string::npos) << c.name << ": " << g_lastScriptError;
            continue;
        }
        EXPECT_TRUE(g_lastScriptError.empty()) << c.name << ": " << g_lastScriptError;
        RunMs(300);
        EXPECT_EQ(ShownStretch(), 1) << c.name;
        EXPECT_TRUE(movie_info().sound) << c.name;
        Int("movie_stop");
    }
}

TEST_F(MovieTest, TheRectangleDefaultsToTheClientArea)
{
    const char* settings = "CLIENT_WIDTH 800\nCLIENT_HEIGHT 600\n";
    settings_load_text(settings, std::strlen(settings));
    PlayFixture("h264_aac.mp4");
    MovieInfo i = movie_info();
    EXPECT_EQ(i.x, 0);
    EXPECT_EQ(i.y, 0);
    EXPECT_EQ(i.w, 800);
    EXPECT_EQ(i.h, 600);
    EXPECT_TRUE(plat_movie_shown());
    PlayFixture("h264_aac.mp4", "movie_play", {1, 10, 20, 320, 240});
    i = movie_info();
    EXPECT_EQ(i.x, 10);
    EXPECT_EQ(i.y, 20);
    EXPECT_EQ(i.w, 320);
    EXPECT_EQ(i.h, 240);
    Int("movie_stop");
    EXPECT_FALSE(plat_movie_active()) << "the game picture shows again";
}

TEST_F(MovieTest, HideRequestsNest)
{
    movie_hide();   // before any movie: a movie that starts stays hidden
    PlayFixture("h264_aac.mp4");
    EXPECT_FALSE(plat_movie_shown());
    movie_hide();
    movie_show();
    EXPECT_FALSE(plat_movie_shown()) << "one hide is still open";
    movie_show();
    EXPECT_TRUE(plat_movie_shown());
    movie_show();   // more shows than hides count for nothing
    EXPECT_EQ(movie_hide_count(), 0);
    movie_hide();
    EXPECT_FALSE(plat_movie_shown());
    RunMs(300);
    EXPECT_EQ(ShownStretch(), 1) << "a hidden movie plays on";
    movie_show();
    EXPECT_TRUE(plat_movie_shown());
}

TEST_F(MovieTest, MovieWaitEndsWithTheMovieOrOnAClickWhenSkippable)
{
    struct Case {
        std::vector<Arg> args;
        bool click;
        bool endsAtOnce;
    };
    const Case cases[] = {
        {{}, true, true},      // skippable by default
        {{1}, true, true},
        {{0}, true, false},    // not skippable: clicks do not end it
        {{1}, false, false},
    };
    for (const Case& c : cases) {
        PlayFixture("h264_aac.mp4");
        g_hookLog.afterWaits = 0;
        g_thread->leftClick = c.click ? 1234 : 0;
        bool blocked = Call("movie_wait", c.args).blocked;
        EXPECT_EQ(!blocked, c.endsAtOnce) << c.args.size() << " click " << c.click;
        if (blocked) {
            int waited = 0;
            while (Call("movie_wait", c.args).blocked && waited < 5000) {
                RunMs(10);
                waited += 10;
            }
            EXPECT_GE(waited, 1800) << "waits for the end of the movie";
            EXPECT_LE(waited, 2500);
        } else {
            EXPECT_TRUE(movie_playing()) << "the movie goes on after a skipped wait";
            EXPECT_EQ(g_thread->leftClick, 0) << "the click is used up";
        }
        EXPECT_EQ(g_hookLog.afterWaits, 1) << "input is flushed once the wait ends";
        EXPECT_EQ(g_frame->wakeTime, 0);
        g_thread->leftClick = 0;
        Int("movie_stop");
    }
}

TEST_F(MovieTest, SkippingPastAnArmedClickClausePlaysNoMovieButARange)
{
    movie_set_method(1);
    Place("h264_aac.mp4", "op.mpg");
    SoundSkipHooks old = g_soundSkip;
    g_soundSkip.skipMode = [] { return true; };
    g_frame->leftTarget = caller_.code + 24;   // a left-click clause ahead of the call
    for (int v = 0; v < 3; ++v) {
        Int(kVariantNames[v], ArgsOf(v));
        movie_frame_step();
        EXPECT_EQ(movie_playing(), v == 2) << kVariantNames[v];
        EXPECT_EQ(CrashFlag(), v == 2 ? 1 : 0) << kVariantNames[v];
        Int("movie_stop");
    }
    g_frame->leftTarget = nullptr;   // nothing a skip would take: the movie plays
    Int("movie_play", {std::string("op.mpg")});
    EXPECT_TRUE(movie_playing());
    g_soundSkip = old;
}

TEST_F(MovieTest, StopEndsTheDecoderAtOnceWhateverItWaitsFor)
{
    // The clock never moves: the decoder fills its queue and waits for room.
    struct Case {
        const char* what;
        int passes;   // frame-loop passes before the stop
    };
    const Case cases[] = {{"just started", 0}, {"waiting for room", 3}, {"at the end", 300}};
    for (const Case& c : cases) {
        PlayFixture("vp9_vorbis.webm", "movie_play");
        for (int i = 0; i < c.passes; ++i) RunMs(10);
        double before = RealMs();
        Int("movie_stop");
        // A decoder that missed the stop would wait for ever (the clock never moves); a loaded
        // machine may take a while to switch threads, so the bound is generous.
        EXPECT_LT(RealMs() - before, 3000) << c.what;
        EXPECT_FALSE(movie_info().exists) << c.what;
        EXPECT_EQ(CrashFlag(), 0) << c.what;
    }
}
