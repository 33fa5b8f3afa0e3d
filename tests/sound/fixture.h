// fixture.h -- sound tests: a fresh game folder per test, the null device under a 10 ms clock
// step (the service thread runs in lockstep with the ticks), and small WAV builders.
#pragma once
#include "sound/sound.h"
#include "sound/stream_internal.h"
#include "storage/storage.h"
#include "platform/platform.h"
#include "tests/support/files.h"
#include <gtest/gtest.h>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

inline void Put16(std::string& s, uint16_t v) { s.push_back(char(v)); s.push_back(char(v >> 8)); }
inline void Put32(std::string& s, uint32_t v) { for (int i = 0; i < 4; ++i) s.push_back(char(v >> (8 * i))); }

// A "fmt " chunk body of 16 bytes.
inline std::string FmtBody(int tag, int channels, uint32_t rate, int blockAlign, int bits)
{
    std::string s;
    Put16(s, uint16_t(tag));
    Put16(s, uint16_t(channels));
    Put32(s, rate);
    Put32(s, rate * uint32_t(blockAlign));
    Put16(s, uint16_t(blockAlign));
    Put16(s, uint16_t(bits));
    return s;
}

inline std::string Chunk(const char* id, const std::string& body, int64_t declared = -1)
{
    std::string s(id, 4);
    Put32(s, declared >= 0 ? uint32_t(declared) : uint32_t(body.size()));
    s += body;
    if (body.size() & 1) s.push_back('\0');
    return s;
}

inline std::string Riff(const std::string& chunks)
{
    std::string s = "RIFF";
    Put32(s, uint32_t(4 + chunks.size()));
    return s + "WAVE" + chunks;
}

// 16-bit PCM WAV with `frames` frames, each sample = value(frame, channel).
template <class F>
std::string Pcm16(int channels, uint32_t rate, int frames, F value)
{
    std::string data;
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c) Put16(data, uint16_t(int16_t(value(i, c))));
    return Riff(Chunk("fmt ", FmtBody(1, channels, rate, 2 * channels, 16)) + Chunk("data", data));
}
inline std::string Pcm16Const(int channels, uint32_t rate, int frames, int16_t v)
{
    return Pcm16(channels, rate, frames, [v](int, int) { return v; });
}

// UTF-8 text as the headless boxes print it.
inline std::string U8(const char8_t* s) { return reinterpret_cast<const char*>(s); }

inline std::string FixturePath(const char* name) { return std::string(SOUND_FIXTURES) + "/" + name; }

// Engine time: every 10 ms tick lets the service thread do what falls due.
inline void RunMs(int ms)
{
    for (int t = 0; t < ms; t += 10) plat_clock_tick();
}

class SoundTest : public ::testing::Test {
protected:
    WorkingFolder folder_;
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(folder_.Enter("sound"));
        StorageResetForTests();
        plat_set_box_answer(0);
        plat_set_clock_step(10);
        sound_set_device(PLAT_AUDIO_NULL);
        g_soundPrefs = SoundPrefs{};
        sound_startup();
    }
    void TearDown() override
    {
        sound_shutdown();
        plat_set_clock_step(0);
        StorageResetForTests();
        ASSERT_TRUE(folder_.Leave());
    }
    static StreamInspect Inspect(int32_t id)
    {
        StreamInspect s{};
        EXPECT_TRUE(stream_inspect(id, &s)) << "stream " << id << " is gone";
        return s;
    }
    // Runs until the thread has opened the stream (at most 2 s).
    static void RunUntilOpen(int32_t id)
    {
        for (int t = 0; t < 2000; t += 10) {
            StreamInspect s{};
            if (stream_inspect(id, &s) && s.buffer) return;
            plat_clock_tick();
        }
        ADD_FAILURE() << "stream " << id << " never opened";
    }
};
