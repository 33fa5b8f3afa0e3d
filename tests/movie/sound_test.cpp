// sound_test.cpp -- a movie's sound reaches the device layer in step with its pictures, at the
// movie volume, and plays beside the game's sounds or after them as stopsound says.
#include "fixture.h"
#include <cmath>
#include <ctime>

namespace {
// The test device renders only when asked: each 10 ms of output is one pass of the frame loop.
class DeviceTest : public MovieTest {
protected:
    int Device() override { return PLAT_AUDIO_MANUAL; }

    struct Trace {
        std::vector<int> stretch;   // the stretch shown after each 10 ms of output
        std::vector<double> rms;    // the loudness of that 10 ms
    };
    static void SleepMs(int ms)
    {
        timespec ts{0, ms * 1000000L};
        nanosleep(&ts, nullptr);
    }
    // Renders ms of output, 10 ms at a time, letting the decoder keep ahead of the device.
    static Trace PlayOut(int ms)
    {
        Trace tr;
        PlatAudioFormat f = plat_audio_output_format();
        const int frames = int(f.rate / 100), ch = f.channels;
        std::vector<int16_t> buf(size_t(frames) * ch);
        bool keptAhead = true;
        for (int t = 0; t < ms; t += 10) {
            for (int wait = 0; keptAhead; ++wait) {
                MovieInfo i = movie_info();
                if (i.soundLead >= 0.05 || i.decoded || !i.playing) break;
                if (wait == 2000) {
                    ADD_FAILURE() << "the decoder keeps no sound ahead at " << t << " ms";
                    keptAhead = false;
                }
                SleepMs(1);
            }
            plat_audio_mix(buf.data(), frames);
            double sum = 0;
            for (int16_t v : buf) sum += double(v) * v;
            tr.rms.push_back(std::sqrt(sum / double(buf.size())));
            movie_frame_step();
            tr.stretch.push_back(ShownStretch());
        }
        return tr;
    }
};
}  // namespace

TEST_F(DeviceTest, SoundReachesTheDeviceWithinFortyMillisecondsOfItsPictures)
{
    PlayFixture("h264_aac.mp4");
    ASSERT_TRUE(movie_playing()) << g_lastScriptError;
    Trace tr = PlayOut(2000);
    // The tone sounds in the even stretches and is silent in the odd ones: every change of
    // colour has a change of sound beside it.
    for (int k = 1; k < 10; ++k) {
        int shownAt = -1, heardAt = -1;
        for (size_t i = 0; i < tr.stretch.size(); ++i)
            if (shownAt < 0 && tr.stretch[i] == k) shownAt = int(i + 1) * 10;   // shown once the 10 ms played
        bool on = k % 2 == 0;
        for (size_t i = size_t(k) * 20 - 8; i < tr.rms.size(); ++i)
            if (on ? tr.rms[i] > 3000 : tr.rms[i] < 1000) { heardAt = int(i) * 10; break; }
        ASSERT_GE(shownAt, 0) << "stretch " << k << " never shown";
        ASSERT_GE(heardAt, 0) << "the sound of stretch " << k << " never came";
        EXPECT_LE(std::abs(shownAt - heardAt), 40) << "stretch " << k << ": shown at " << shownAt << " ms, heard at " << heardAt << " ms";
    }
    double loudest = 0;
    for (double r : tr.rms) loudest = std::max(loudest, r);
    EXPECT_GT(loudest, 8000) << "the tone at half scale";
}

TEST_F(DeviceTest, MovieVolumeAppliesToTheNextMovieOnly)
{
    struct Case {
        int volume;   // -1: movie_vol not called
        double atMost, atLeast;
    };
    const Case cases[] = {{0, 1, 0}, {-1, 1e9, 8000}, {1000, 1e9, 8000}};
    for (const Case& c : cases) {
        if (c.volume >= 0) Int("movie_vol", {c.volume});
        PlayFixture("h264_aac.mp4");
        EXPECT_EQ(movie_info().volume, 1000) << "the start resets the volume for the next one";
        Trace tr = PlayOut(200);   // the first stretch sounds
        double loudest = 0;
        for (double r : tr.rms) loudest = std::max(loudest, r);
        EXPECT_LE(loudest, c.atMost) << "volume " << c.volume;
        EXPECT_GE(loudest, c.atLeast) << "volume " << c.volume;
        Int("movie_stop");
    }
}

TEST_F(MovieTest, StopSoundDecidesWhetherTheGameSoundsPlayOn)
{
    // A second of silence as music.
    std::string wav = "RIFF";
    auto put32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) wav.push_back(char(v >> (8 * i))); };
    auto put16 = [&](uint16_t v) { wav.push_back(char(v)); wav.push_back(char(v >> 8)); };
    const uint32_t bytes = 44100 * 4;
    put32(36 + bytes);
    wav += "WAVEfmt ";
    put32(16); put16(1); put16(2); put32(44100); put32(44100 * 4); put16(4); put16(16);
    wav += "data";
    put32(bytes);
    wav.append(bytes, '\0');
    WriteFile("bgm.wav", wav);
    for (int stopsound : {0, 1}) {
        int32_t id = stream_start("bgm.wav", 1000, true);
        for (int t = 0; t < 500 && stream_status(id) != 1; t += 10) RunMs(10);
        ASSERT_EQ(stream_status(id), 1);
        PlayFixture("h264_aac.mp4", "movie_play", {stopsound});
        RunMs(50);
        EXPECT_EQ(stream_status(id), stopsound ? 0 : 1) << "stopsound " << stopsound;
        EXPECT_TRUE(movie_info().sound) << "the movie's own sound plays either way";
        Int("movie_stop");
        stream_stop(id);
    }
}

TEST_F(DeviceTest, AMovieThatPlaysOnAfterTheDeviceWentGetsItsSoundBack)
{
    // First player: a second movie_play while the movie plays lets it play on, but its
    // stopsound releases the sound device; the movie takes a new buffer and stays in step.
    movie_set_method(1);
    PlayFixture("h264_aac.mp4");
    Trace before = PlayOut(300);
    int first = movie_info().ringBuffer;
    ASSERT_NE(first, 0);
    Int("movie_play", {std::string("op.mpg")});
    EXPECT_TRUE(movie_playing());
    EXPECT_NE(movie_info().ringBuffer, first) << "a new buffer";
    Trace after = PlayOut(600);   // 300 .. 900 ms: stretch 1 (silent), 2 (tone), 3 (silent), 4 (tone)
    for (size_t i = 0; i < after.rms.size(); ++i) {
        int t = 300 + int(i) * 10;
        if (t % 200 < 40 || t % 200 > 160) continue;   // well inside a stretch
        bool tone = (t / 200) % 2 == 0;
        EXPECT_EQ(after.rms[i] > 3000, tone) << "at " << t << " ms (rms " << after.rms[i] << ")";
        EXPECT_EQ(after.stretch[i], t / 200) << "at " << t << " ms";
    }
}
