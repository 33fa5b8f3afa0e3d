// device_test.cpp -- the audio device layer: play cursors of the null device, buffer locks,
// refused formats, the mixer's gains, ramps and resampling, and the engine-clock sleep.
#include "fixture.h"
#include <atomic>
#include <cmath>
#include <thread>

namespace {
// The clock is stepped before the device opens and goes back only after it has closed. Cursor
// positions then depend on the engine time the tests let pass and not on how fast the machine
// runs.
struct NullDevice : ::testing::Test {
    void SetUp() override
    {
        plat_set_clock_step(10);
        ASSERT_TRUE(plat_audio_open(PLAT_AUDIO_NULL));
    }
    void TearDown() override
    {
        plat_audio_close();
        plat_set_clock_step(0);
    }
};

uint32_t Play(int buffer)
{
    // A start value that no test expects, so a call that leaves play untouched is not taken for a
    // cursor at 0.
    uint32_t play = 0xDEAD;
    EXPECT_TRUE(plat_audio_buffer_position(buffer, &play, nullptr));
    return play;
}
}  // namespace

TEST_F(NullDevice, PlayCursorFollowsTheEngineClock)
{
    struct Case { int channels; uint32_t rate; int bits; uint32_t size; uint32_t frequency; bool loop; int ms; uint32_t play; bool playing; };
    // play is in bytes. 705600 bytes are 4 s of 44.1 kHz stereo at 176400 bytes per second, so 4.5
    // s make 793800, and one ring less is 88200. With the frequency doubled, 300 ms are 13230
    // frames of 2 bytes, or 26460. A quarter of a frame is left out of the cursor: 110 * 2 = 220.
    // A frequency of 0 means that the case leaves the format's own rate in place.
    const Case cases[] = {
        {2, 44100, 16, 705600, 0, true, 1000, 176400, true},
        {2, 44100, 16, 705600, 0, true, 4500, 88200, true},          // wrapped once
        {1, 22050, 8, 705600, 0, true, 1000, 22050, true},
        {1, 22050, 16, 705600, 44100, true, 300, 26460, true},       // double frequency, double speed
        {2, 44100, 16, 176400, 0, false, 1500, 0, false},            // played once: stopped at the end
        {1, 11025, 16, 705600, 0, true, 10, 220, true},              // 110.25 frames: whole frames only
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.channels << " ch, " << c.bits << " bits, " << c.ms << " ms");
        int b = plat_audio_buffer_create(plat_audio_pcm_format(c.channels, c.rate, c.bits), c.size, 0);
        ASSERT_GT(b, 0);
        if (c.frequency) { ASSERT_TRUE(plat_audio_buffer_set_frequency(b, c.frequency)); }
        ASSERT_TRUE(plat_audio_buffer_play(b, c.loop));
        RunMs(c.ms);
        EXPECT_EQ(Play(b), c.play);
        EXPECT_EQ(plat_audio_buffer_playing(b), c.playing);
        plat_audio_buffer_release(b);
    }
}

TEST_F(NullDevice, StopKeepsTheCursorAndPlayGoesOnFromIt)
{
    int b = plat_audio_buffer_create(plat_audio_pcm_format(2, 44100, 16), 705600, 0);
    plat_audio_buffer_play(b, true);
    RunMs(100);
    plat_audio_buffer_stop(b);
    RunMs(500);
    // 100 ms at 176400 bytes per second are 17640 bytes. The 500 ms after the stop add nothing,
    // and the next 100 ms bring the cursor to 35280.
    EXPECT_EQ(Play(b), 17640u);
    plat_audio_buffer_play(b, true);
    RunMs(100);
    EXPECT_EQ(Play(b), 35280u);
    // Eleven-thousandths of a frame per millisecond add up: no drift over many short reads.
    int c = plat_audio_buffer_create(plat_audio_pcm_format(1, 11025, 16), 705600, 0);
    plat_audio_buffer_play(c, true);
    // The read inside the loop matters: 10 ms are 110.25 frames, and a device that threw the
    // quarter away at each read would end at 11000 frames instead of 11025.
    for (int i = 0; i < 100; ++i) { RunMs(10); Play(c); }
    EXPECT_EQ(Play(c), 11025u * 2);
}

TEST_F(NullDevice, LockGivesTheRingInOneOrTwoParts)
{
    // The last argument is the byte the new buffer is filled with; the check of the ring's
    // contents below relies on it.
    int b = plat_audio_buffer_create(plat_audio_pcm_format(2, 44100, 16), 400, 0x11);   // 100 frames
    ASSERT_GT(b, 0);
    struct Case { uint32_t offset, bytes; bool ok; uint32_t first, second; };
    // The offset must lie inside the ring and the length must be from 1 to the ring's size. 200
    // bytes from 300 give 100 up to the end and 100 from the start. Neither value has to fall on a
    // frame: 399 + 1 is accepted.
    const Case cases[] = {
        {0, 400, true, 400, 0}, {300, 200, true, 100, 100}, {399, 1, true, 1, 0},
        {400, 1, false, 0, 0}, {0, 401, false, 0, 0}, {0, 0, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset << " + " << c.bytes);
        void *p1 = nullptr, *p2 = nullptr;
        uint32_t n1 = 0, n2 = 0;
        bool ok = plat_audio_buffer_lock(b, c.offset, c.bytes, &p1, &n1, &p2, &n2);
        ASSERT_EQ(ok, c.ok);
        // A refused lock has nothing to unlock.
        if (!ok) continue;
        EXPECT_EQ(n1, c.first);
        EXPECT_EQ(n2, c.second);
        // The second pointer is null when the range does not wrap, so writers have to test it
        // before they copy.
        EXPECT_EQ(p2 != nullptr, c.second != 0);
        EXPECT_TRUE(plat_audio_buffer_unlock(b));
    }
    // What goes into the two parts lands at the end and at the start of the ring.
    void *p1, *p2;
    uint32_t n1, n2;
    // 8 bytes from 396 split into 396 to 399 and 0 to 3. The second lock takes the whole ring from
    // 0, so p1 alone shows all of it, and the bytes from 4 to 395 must still hold the fill.
    ASSERT_TRUE(plat_audio_buffer_lock(b, 396, 8, &p1, &n1, &p2, &n2));
    std::memset(p1, 0xAA, n1);
    std::memset(p2, 0xBB, n2);
    plat_audio_buffer_unlock(b);
    ASSERT_TRUE(plat_audio_buffer_lock(b, 0, 400, &p1, &n1, &p2, &n2));
    const uint8_t* ring = static_cast<const uint8_t*>(p1);
    EXPECT_EQ(ring[0], 0xBB);
    EXPECT_EQ(ring[3], 0xBB);
    EXPECT_EQ(ring[4], 0x11);
    EXPECT_EQ(ring[395], 0x11);
    EXPECT_EQ(ring[396], 0xAA);
    EXPECT_EQ(ring[399], 0xAA);
    plat_audio_buffer_unlock(b);
}

TEST_F(NullDevice, RefusesFormatsAndValuesItCannotPlay)
{
    PlatAudioFormat ok = plat_audio_pcm_format(2, 44100, 16);
    struct Case { const char* what; PlatAudioFormat f; uint32_t size; };
    PlatAudioFormat threeCh = plat_audio_pcm_format(3, 44100, 16);
    PlatAudioFormat bits24 = plat_audio_pcm_format(2, 44100, 24);
    PlatAudioFormat slow = plat_audio_pcm_format(2, 50, 16);
    PlatAudioFormat fast = plat_audio_pcm_format(2, 400000, 16);
    PlatAudioFormat badAlign = ok;
    badAlign.blockAlign = 3;
    PlatAudioFormat adpcm = ok;
    adpcm.formatTag = 2;
    // Each size is a whole number of frames for its own format, as 600 for 6-byte frames or 399
    // for an alignment of 3, so that the size is not a second reason to refuse. The last two rows
    // test the size itself: 402 bytes are 100.5 frames of 4.
    const Case cases[] = {
        {"three channels", threeCh, 600}, {"24 bits", bits24, 600}, {"50 Hz", slow, 400},
        {"400 kHz", fast, 400}, {"block align 3", badAlign, 399}, {"not PCM", adpcm, 400},
        {"half a frame", ok, 402}, {"empty", ok, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(plat_audio_buffer_create(c.f, c.size, 0), 0) << c.what;
    int b = plat_audio_buffer_create(ok, 400, 0);
    ASSERT_GT(b, 0);
    // These values lie just outside what is accepted: volume from -10000 to 0, pan up to 10000,
    // frequency from 100 to 200000 with 0 as a special value, and a position below the buffer's
    // size.
    EXPECT_FALSE(plat_audio_buffer_set_volume(b, 1));
    EXPECT_FALSE(plat_audio_buffer_set_volume(b, -10001));
    EXPECT_FALSE(plat_audio_buffer_set_pan(b, 10001));
    EXPECT_FALSE(plat_audio_buffer_set_frequency(b, 99));
    EXPECT_FALSE(plat_audio_buffer_set_frequency(b, 200001));
    EXPECT_FALSE(plat_audio_buffer_set_position(b, 400));
    EXPECT_TRUE(plat_audio_buffer_set_frequency(b, 0));   // back to the format's rate
    plat_audio_buffer_release(b);
    EXPECT_FALSE(plat_audio_buffer_play(b, true)) << "a released handle names nothing";
}

// ---- the mixer ----------------------------------------------------------------------------------
namespace {
// In this mode the test fetches the output itself with plat_audio_mix, so it decides exactly which
// frame each change falls on.
struct Mixer : ::testing::Test {
    void SetUp() override { ASSERT_TRUE(plat_audio_open(PLAT_AUDIO_MANUAL)); }
    void TearDown() override { plat_audio_close(); }

    // A buffer of 16-bit samples value(frame) on every channel.
    template <class F>
    static int Buffer(int channels, uint32_t rate, uint32_t frames, F value)
    {
        int b = plat_audio_buffer_create(plat_audio_pcm_format(channels, rate, 16), frames * 2 * channels, 0);
        void *p1, *p2;
        uint32_t n1, n2;
        // Locking the full length from offset 0 gives a single part, so the samples all go through
        // p1 and the second part stays unused.
        EXPECT_TRUE(plat_audio_buffer_lock(b, 0, frames * 2 * channels, &p1, &n1, &p2, &n2));
        auto* s = static_cast<int16_t*>(p1);
        for (uint32_t i = 0; i < frames; ++i)
            for (int c = 0; c < channels; ++c) s[i * channels + c] = static_cast<int16_t>(value(i));
        plat_audio_buffer_unlock(b);
        return b;
    }
    // The output is interleaved stereo: frame n has its left sample at 2 * n and its right one at
    // 2 * n + 1. Each call goes on where the one before it stopped.
    static std::vector<int16_t> Mix(int frames)
    {
        std::vector<int16_t> out(static_cast<size_t>(frames) * 2);
        plat_audio_mix(out.data(), frames);
        return out;
    }
};
constexpr int kRamp = 220;   // 5 ms at 44100 Hz
}  // namespace

TEST_F(Mixer, VolumeAndPanScaleEachSide)
{
    struct Case { int32_t volume, pan; int left, right; };
    // Volume and pan are in hundredths of a decibel: -602 halves the level and -2000 divides it by
    // ten. A positive pan lowers the left side, a negative one the right. In the last row both act
    // on the left: 8192 / 10 / 10 is about 82, while the right gets only the volume, 819.
    const Case cases[] = {
        {0, 0, 8192, 8192}, {-602, 0, 4096, 4096}, {0, 10000, 0, 8192}, {0, -2000, 8192, 819},
        {-10000, 0, 0, 0}, {-2000, 2000, 82, 819},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "volume " << c.volume << ", pan " << c.pan);
        int b = Buffer(1, 44100, 4410, [](uint32_t) { return 8192; });
        plat_audio_buffer_set_volume(b, c.volume);
        plat_audio_buffer_set_pan(b, c.pan);
        plat_audio_buffer_play(b, true);
        std::vector<int16_t> out = Mix(2 * kRamp);
        // Frame 439 is the last one mixed, well after the 220 frames of the ramp, so the gain has
        // settled.
        EXPECT_NEAR(out[2 * (2 * kRamp - 1)], c.left, 1);
        EXPECT_NEAR(out[2 * (2 * kRamp - 1) + 1], c.right, 1);
        plat_audio_buffer_release(b);
        // A released buffer still sounds during its fade and would otherwise be added to the next
        // case's output.
        Mix(2 * kRamp);   // let it fade out and go
    }
}

TEST_F(Mixer, SuddenChangesAreRampedNotClicked)
{
    int b = Buffer(2, 44100, 44100, [](uint32_t) { return 16000; });
    plat_audio_buffer_play(b, true);
    // Compares neighbouring frames of the left channel only, hence the stride of 2. The samples
    // are constant, so every step found comes from the gain.
    auto largestStep = [](const std::vector<int16_t>& v, int from) {
        int most = 0;
        for (size_t i = 2 * from + 2; i < v.size(); i += 2) most = std::max(most, std::abs(v[i] - v[i - 2]));
        return most;
    };
    std::vector<int16_t> start = Mix(1000);
    // 16000 / 220 is 72 per frame in whole numbers; the small additions leave room for rounding.
    EXPECT_LE(start[0], 16000 / kRamp + 1) << "a start fades in";
    EXPECT_LE(largestStep(start, 0), 16000 / kRamp + 2);
    EXPECT_EQ(start[2 * 999], 16000);
    // volume to silence, stop, release: each glides over the ramp and then is silent
    const char* what[] = {"volume", "stop", "release"};
    // The steps share one buffer and depend on their order. Step 0 leaves it silent, so step 1
    // first restores the volume and mixes to full level before it stops. Step 2 starts it again,
    // waits for full level and releases it. The change is thus always made at 16000, and the first
    // frame after it must still be above 15000.
    for (int step = 0; step < 3; ++step) {
        SCOPED_TRACE(what[step]);
        if (step == 0) plat_audio_buffer_set_volume(b, -10000);
        if (step == 1) { plat_audio_buffer_set_volume(b, 0); Mix(1000); plat_audio_buffer_stop(b); }
        if (step == 2) {
            plat_audio_buffer_play(b, true);
            Mix(1000);
            plat_audio_buffer_release(b);
        }
        std::vector<int16_t> v = Mix(1000);
        EXPECT_GT(v[0], 15000);
        EXPECT_LE(largestStep(v, 0), 16000 / kRamp + 2);
        // Frame 220 is the first one after the ramp; from there the output has to be exactly 0.
        EXPECT_EQ(v[2 * kRamp], 0);
        EXPECT_EQ(v[2 * 999], 0);
    }
    EXPECT_FALSE(plat_audio_buffer_playing(b));
}

TEST_F(Mixer, ResamplesToTheOutputRate)
{
    // A 1 kHz sine at the buffer's rate must come out as a clean sine at the output rate.
    struct Case { uint32_t rate, frequency; double outHz; };
    // The expected pitch is 1000 Hz times the playing frequency over the buffer's rate: 88200 /
    // 44100 gives 2000 Hz.
    const Case cases[] = {
        {22050, 0, 1000},       // upsampled
        {22050, 44100, 2000},   // frequency raised: twice as fast
        {44100, 88200, 2000},   // downsampled through a narrower filter
        {32000, 0, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz at " << c.frequency);
        const double amp = 16384;
        // Two seconds of sound outlast the 8000 frames mixed below even at double speed, so the
        // loop point is not reached.
        int b = Buffer(1, c.rate, c.rate * 2, [&](uint32_t i) { return std::lrint(amp * std::sin(2 * M_PI * 1000.0 * i / c.rate)); });
        if (c.frequency) plat_audio_buffer_set_frequency(b, c.frequency);
        plat_audio_buffer_play(b, true);
        std::vector<int16_t> out = Mix(8000);
        double worst = 0;
        for (int n = 1000; n < 8000; ++n) {   // after the fade-in and the filter's start
            // The ideal sine starts at output frame 0, so the comparison covers timing as well as
            // shape. At 1 kHz a delay of one frame alone would be off by about 14 percent of the
            // amplitude, far above the 0.5 percent allowed.
            double ideal = amp * std::sin(2 * M_PI * c.outHz * n / 44100.0);
            worst = std::max(worst, std::fabs(out[2 * n] - ideal));
        }
        EXPECT_LT(worst, amp * 0.005) << "largest error " << worst;
        plat_audio_buffer_release(b);
        Mix(2 * kRamp);
    }
}

TEST_F(Mixer, EightBitMidpointIsSilenceAndABufferPlayedOnceEnds)
{
    // 8-bit samples are unsigned with their zero at 0x80, so a buffer filled with 0 would not be
    // silent.
    int b = plat_audio_buffer_create(plat_audio_pcm_format(1, 44100, 8), 4410, 0x80);
    plat_audio_buffer_play(b, true);
    for (int16_t s : Mix(1000)) ASSERT_EQ(s, 0);
    plat_audio_buffer_release(b);
    int once = Buffer(1, 44100, 441, [](uint32_t) { return 1000; });
    plat_audio_buffer_play(once, false);
    std::vector<int16_t> out = Mix(1000);
    // Frame 440 is the last of the 441 and still has its full value, and the next is 0 at once:
    // reaching the end of the data brings no fade, unlike a stop. The rates are equal, so the
    // value comes through unchanged.
    EXPECT_EQ(out[2 * 440], 1000);
    EXPECT_EQ(out[2 * 441], 0);
    EXPECT_FALSE(plat_audio_buffer_playing(once));
}

// ---- the engine-clock sleep ------------------------------------------------------------------------
TEST(ClockSleep, WorkersRunInLockstepWithTheTicks)
{
    plat_set_clock_step(10);
    std::atomic<int> passes{0};
    std::atomic<int> seenAt[8];
    std::thread worker([&] {
        // The sleep returns false once the sleepers are interrupted, which is how the worker
        // leaves its loop.
        while (plat_clock_sleep(100)) {
            int n = passes.load();
            // The time is stored before passes goes up. The bound keeps a worker that wakes too
            // often inside the array.
            if (n < 8) seenAt[n] = static_cast<int>(plat_time_ms());
            passes = n + 1;
        }
        plat_clock_worker_done();
    });
    // The ticks may begin only when the worker lies in its first sleep. Otherwise some would pass
    // before it and shift all the wake times.
    plat_clock_wait_for_sleepers(1);
    uint32_t start = plat_time_ms();
    // Each tick returns only after the worker woken by it has done its pass.
    for (int tick = 1; tick <= 50; ++tick) {
        plat_clock_tick();
        // With 10 ms per tick a sleep of 100 ms ends on every tenth tick, so tick 9 still shows 0
        // passes and tick 10 shows 1.
        ASSERT_EQ(passes.load(), tick / 10) << "after tick " << tick;
    }
    // The interruption stays on until the worker has been joined, so that it cannot fall asleep
    // again with nobody ticking. It is taken back afterwards for later sleepers.
    plat_clock_interrupt_sleepers(true);
    worker.join();
    plat_clock_interrupt_sleepers(false);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(seenAt[i] - static_cast<int>(start), 100 * (i + 1));
    plat_set_clock_step(0);
}

// ---- the SDL device --------------------------------------------------------------------------------
TEST(SdlDevice, DummyDriverMixesAndMovesTheCursorInRealTime)
{
    // SDL looks at this variable when its audio is started, so it must be set before the device
    // opens. It is removed at the end so that later tests do not inherit it.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    ASSERT_TRUE(plat_audio_open(PLAT_AUDIO_SDL)) << plat_audio_error();
    EXPECT_EQ(plat_audio_device(), PLAT_AUDIO_SDL);
    EXPECT_EQ(plat_audio_output_format().rate, 44100u) << "the first output format is taken";
    // 705600 bytes last 8 s at this rate, longer than the wait below, so the cursor cannot come
    // round to 0 in that time.
    int b = plat_audio_buffer_create(plat_audio_pcm_format(2, 22050, 16), 705600, 0);
    ASSERT_GT(b, 0);
    uint64_t mixed = plat_audio_mixer_cpu_ns();
    plat_audio_buffer_play(b, true);
    uint32_t play = 0, write = 0;
    // The device runs in real time on its own, so the test polls for up to 3 s and goes on as soon
    // as the cursor has moved.
    for (int waited = 0; waited < 3000 && play == 0; waited += 20) {
        plat_sleep_ms(20);
        plat_audio_buffer_position(b, &play, &write);
    }
    EXPECT_GT(play, 0u) << "the device consumes the buffer";
    EXPECT_NE(write, play) << "the write cursor lies ahead of what the device has taken";
    EXPECT_GT(plat_audio_mixer_cpu_ns(), mixed);
    plat_audio_close();
    unsetenv("SDL_AUDIODRIVER");
}
