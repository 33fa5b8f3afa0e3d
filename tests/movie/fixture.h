// fixture.h -- movie tests: a fresh game folder and registry per test, the null sound device
// under a 10 ms clock step (the frame step waits for the decoder, so every run shows the
// same pictures), a script thread to call the built-ins from, and the test movies.
#pragma once
#include "sound/movie.h"
#include "sound/sound.h"
#include "services/config.h"
#include "services/services.h"
#include "storage/storage.h"
#include "platform/platform.h"
#include "vm/frameloop.h"
#include "vm/thread.h"
#include "vm/vm.h"
#include "tests/support/builtin_call.h"
#include "tests/support/files.h"
#include <gtest/gtest.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <variant>
#include <vector>

inline std::string FixturePath(const char* name) { return std::string(MOVIE_FIXTURES) + "/" + name; }

// The bytes of a test movie.
inline std::string Fixture(const char* name)
{
    std::string s;
    EXPECT_TRUE(plat_read_file(FixturePath(name), s, 64u << 20)) << name;
    return s;
}

// The ten colours of the test movies' stretches (0xRRGGBB), 200 ms each.
constexpr uint32_t kStretchColours[10] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0x00FFFF,
                                          0xFF00FF, 0xFFFFFF, 0x808080, 0xFF8000, 0x008000};

// The stretch whose colour is nearest, or -1 when none is near (black: nothing shown yet).
inline int StretchOf(uint32_t rgb)
{
    int best = -1;
    long bestD = 60L * 60 * 3;
    for (int i = 0; i < 10; ++i) {
        long d = 0;
        for (int s = 0; s < 24; s += 8) {
            long a = (rgb >> s) & 0xFF, b = (kStretchColours[i] >> s) & 0xFF;
            d += (a - b) * (a - b);
        }
        if (d < bestD) { bestD = d; best = i; }
    }
    return best;
}

// The stretch shown at the centre of the movie's picture now.
inline int ShownStretch()
{
    MovieInfo i = movie_info();
    return StretchOf(plat_movie_probe(i.width / 2, i.height / 2));
}

// Engine time: each 10 ms tick is a pass of the frame loop, which shows the picture due.
inline void RunMs(int ms)
{
    for (int t = 0; t < ms; t += 10) {
        plat_clock_tick();
        movie_frame_step();
    }
}
// Runs until the movie has ended (at most limit ms); the ms that took, -1 when it did not end.
inline int RunUntilEnd(int limit = 10000)
{
    for (int t = 0; t <= limit; t += 10) {
        if (!movie_playing()) return t;
        RunMs(10);
    }
    return -1;
}

using Arg = BuiltinArg;

struct HookLog {
    int pumps = 0, afterWaits = 0;
    bool active = false;
};
inline HookLog g_hookLog;

class MovieTest : public ::testing::Test {
protected:
    WorkingFolder folder_;
    BuiltinThread caller_;

    virtual int Device() { return PLAT_AUDIO_NULL; }

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(folder_.Enter("movie"));
        setenv("XDG_CONFIG_HOME", folder_.path.c_str(), 1);
        config_reset();
        StorageResetForTests();
        plat_set_box_answer(0);
        plat_set_clock_step(10);
        sound_set_device(Device());
        g_soundPrefs = SoundPrefs{};
        sound_startup();
        caller_.Begin();
        g_hookLog = HookLog{};
        g_movieHost.pumpMessages = [] { ++g_hookLog.pumps; };
        g_movieHost.setActive = [](bool on) { g_hookLog.active = on; };
        g_movieHost.afterWait = [] { ++g_hookLog.afterWaits; };
        movie_set_method(2);
        movie_set_stepped_wait(5000);
    }
    void TearDown() override
    {
        movie_stop();
        while (movie_hide_count() > 0) movie_show();
        movie_reset_host_hooks();
        caller_.End();
        sound_shutdown();
        plat_set_clock_step(0);
        StorageResetForTests();
        config_reset();
        folder_.Leave();
    }

    BuiltinResult Call(const char* name, std::vector<Arg> args = {})
    {
        g_frameTime = plat_time_ms();
        return CallBuiltinForTest(name, args);
    }
    int32_t Int(const char* name, std::vector<Arg> args = {}) { return Call(name, std::move(args)).value; }

    // Copies a test movie into the game folder under a name.
    void Place(const char* fixture, const std::string& as) { WriteFile(as, Fixture(fixture)); }
    // movie_play with the movie placed as "op.mpg"; the first pass (the clock starts).
    void PlayFixture(const char* fixture, const char* builtin = "movie_play", std::vector<Arg> more = {})
    {
        Place(fixture, "op.mpg");
        std::vector<Arg> args = {std::string("op.mpg")};
        for (Arg& a : more) args.push_back(a);
        Int(builtin, args);
        movie_frame_step();
    }
    static int CrashFlag() { return reg_read_int("AbnormalMovieTerminateFlg", 0); }
};
