// slots_test.cpp -- the script sound functions as scripts call them: file resolution, the
// music that does not restart, voices and "##nw##", gates and user volumes, waiting, the
// channel range reports, save and restore.
#include "fixture.h"
#include "tests/support/builtin_call.h"
#include "sound/slots.h"
#include "services/services.h"
#include "vm/frameloop.h"
#include "vm/thread.h"
#include <variant>

// Calls the script sound functions by name on a test thread and checks what they leave behind: the
// slot table g_slots, return values, the error text and the state of the streams. Call copies the
// clock into the frame time before each built-in, and RunMs or WaitMs then ticks the clock so that
// the service thread can catch up. Preferences, skip flags, the voice hook and the last error are
// globals shared between calls, so a test sets them just before the calls they should affect and
// puts the skip flags back afterwards.
extern std::string g_lastScriptError;

namespace {
using Arg = BuiltinArg;
using Result = BuiltinResult;

// Adds a script thread to the sound setup. The thread begins after the sound system has started
// and ends before it shuts down, so no built-in runs outside that span.
class SoundScript : public SoundTest {
protected:
    BuiltinThread caller_;
    void SetUp() override
    {
        SoundTest::SetUp();
        caller_.Begin();
    }
    void TearDown() override
    {
        caller_.End();
        g_voiceCommandHook = DefaultVoiceHook();
        SoundTest::TearDown();
    }
    // The static is initialised on the first call and keeps that pointer for the rest of the
    // process, however often g_voiceCommandHook changes later. TearDown puts this value back, so
    // what the hook was at the first call decides what later tests get.
    static void (*DefaultVoiceHook())(const char*)
    {
        static void (*const first)(const char*) = g_voiceCommandHook;
        return first;
    }
    Result Call(const char* name, std::vector<Arg> args = {})
    {
        DefaultVoiceHook();
        // The fixture runs no frame loop, so the clock is copied by hand. Code that reads
        // g_frameTime sees the ticks made by RunMs and WaitMs through this line.
        g_frameTime = plat_time_ms();
        return CallBuiltinForTest(name, args);
    }
    int32_t Int(const char* name, std::vector<Arg> args = {}) { return Call(name, std::move(args)).value; }
    // Calls a waiting built-in each 10 ms tick until it finishes; the ms that took.
    int WaitMs(const char* name, std::vector<Arg> args = {}, int limit = 10000)
    {
        // The same call is repeated with the same arguments, and the time is counted in ticks made
        // so far. A call that does not block the first time gives 0; one that blocks at 0 and 10
        // but not at 20 gives 20.
        for (int t = 0; t <= limit; t += 10) {
            if (!Call(name, args).blocked) return t;
            plat_clock_tick();
        }
        // Still blocked at the limit. A negative value fails both the exact comparisons and the
        // lower bounds of the callers.
        return -1;
    }
    static int StreamVolumeOf(int32_t id) { return Inspect(id).volume; }
};

// 300 ms gives 44100 * 300 / 1000 = 13230 frames. The product is an int, so lengths must stay at
// or below 48695 ms.
std::string Wav(int ms, int16_t v = 100) { return Pcm16Const(2, 44100, 44100 * ms / 1000, v); }
}  // namespace

TEST_F(SoundScript, NamesResolveByBaseNameWavBeforeOgg)
{
    WriteFile("both.wav", Wav(100));
    WriteFile("both.ogg", ReadFile(FixturePath("mono.ogg")));
    WriteFile("only.ogg", ReadFile(FixturePath("mono.ogg")));
    struct Case { const char* asked; const char* found; };
    // Folders with either kind of slash and the asked extension are dropped, then .wav is tried
    // before .ogg. "x/y/only.wav" therefore finds only.ogg. "ONLY" finds the same file but keeps
    // the spelling of the request, and a name that ends in a slash leaves nothing to look for.
    const Case cases[] = {
        {"both", "both.wav"}, {"bgm\\both.mp3", "both.wav"}, {"x/y/only.wav", "only.ogg"}, {"ONLY", "ONLY.ogg"},
        {"none", ""}, {"", ""}, {"dir\\", ""},
    };
    for (const Case& c : cases) {
        std::string out;
        // An empty expected name stands for failure, so one column checks both the return value
        // and the output string.
        EXPECT_EQ(ResolveSoundName(c.asked, out), *c.found != 0) << c.asked;
        EXPECT_EQ(out, c.found) << c.asked;
    }
}

TEST_F(SoundScript, MusicDoesNotRestartTheSameFile)
{
    WriteFile("bgm.wav", Wav(500));
    Int("music", {"bgm"});
    int32_t id = g_slots.music.id;
    ASSERT_NE(id, 0);
    RunMs(200);
    // The names differ in case and extension, so the comparison has to be made on the resolved
    // name and without regard to case.
    Int("music", {"BGM.WAV"});
    EXPECT_EQ(g_slots.music.id, id) << "same resolved name: it plays on";
    Int("music", {"bgm", 0});
    EXPECT_EQ(g_slots.music.id, id) << "another loop flag does not restart it either";
    WriteFile("other.wav", Wav(500));
    Int("music", {"other"});
    EXPECT_NE(g_slots.music.id, id);
    EXPECT_EQ(stream_status(id), 0) << "the old music stopped";
    // An empty name is the way to stop the music. It clears the name too, so asking for the same
    // file afterwards is not taken for music that is already playing.
    Int("music", {""});
    EXPECT_EQ(g_slots.music.id, 0);
    EXPECT_TRUE(g_slots.music.name.empty());
}

TEST_F(SoundScript, MissingFilesAreReportedOnlyWithTheDebugOption)
{
    struct Case { const char* builtin; std::vector<Arg> args; const char* message; };
    // The prefix in a message is not always the name that was called: voice_direct reports as
    // voice and sound3_pair as sound3, while music_replace uses its own name.
    const std::vector<Case> cases = {
        {"music", {"gone"}, "music : ファイル[gone]が存在しません"},
        {"music_replace", {"gone"}, "music_replace : ファイル[gone]が存在しません"},
        {"voice_direct", {"gone"}, "voice : ファイル[gone]が存在しません"},
        {"sound", {"gone"}, "sound : ファイル[gone]が存在しません"},
        {"sound3_pair", {"gone", "x"}, "sound3 : ファイル[gone]が存在しません"},
        {"voice_ch", {2, "gone"}, "voice_ch : ファイル[gone]が存在しません"},
        {"sound_ch", {2, "gone"}, "sound_ch : ファイル[gone]が存在しません"},
    };
    for (const Case& c : cases) {
        // Each case runs twice. The first call must leave the cleared error text empty, so the
        // message found after the second call can come from that call alone.
        g_soundPrefs.reportMissing = false;
        g_lastScriptError.clear();
        Call(c.builtin, c.args);
        EXPECT_EQ(g_lastScriptError, "") << c.builtin;
        g_soundPrefs.reportMissing = true;
        Call(c.builtin, c.args);
        EXPECT_EQ(g_lastScriptError, c.message) << c.builtin;
    }
}

TEST_F(SoundScript, ChannelOutsideTheRangeIsReported)
{
    struct Case { const char* builtin; std::vector<Arg> args; };
    // Channels run from 0 to 19. The list tries the first number past the end, one far past it and
    // negative ones, on functions that start, stop, change, wait and query.
    const std::vector<Case> cases = {
        {"voice_ch", {20, "a"}}, {"voice_ch_stop", {-1}}, {"voice_ch_vol", {20, 100}}, {"voice_ch_pan", {20, 0}},
        {"voice_ch_fade", {20, 0, 10}}, {"voice_ch_fadeout", {99, 0}}, {"voice_ch_stat", {20}}, {"voice_ch_wait", {20}},
        {"voice_ch_get_fn", {20}}, {"sound_ch", {20, "a"}}, {"sound_ch_stop", {20}}, {"sound_ch_vol", {20, 1}},
        {"sound_ch_pan", {20, 1}}, {"sound_ch_fade", {20, 1, 1}}, {"sound_ch_fadeout", {20, 1}}, {"sound_ch_stat", {-5}},
        {"sound_ch_wait", {20}}, {"sound_ch_get_fn", {20}},
    };
    for (const Case& c : cases) {
        g_lastScriptError.clear();
        Result r = Call(c.builtin, c.args);
        EXPECT_FALSE(r.blocked);
        // The get_fn functions return text and the others a number, so the neutral result is an
        // empty string or 0. A wait on a bad channel must not block either, or the script would
        // hang.
        if (std::string(c.builtin).find("get_fn") != std::string::npos) EXPECT_EQ(r.text, "");
        else EXPECT_EQ(r.value, 0);
        EXPECT_EQ(g_lastScriptError, std::string(c.builtin) + " : chは0～19です");
    }
    g_lastScriptError.clear();
    // 19 is the last valid channel, which pins the upper bound from the inside.
    Call("voice_ch_stat", {19});
    EXPECT_EQ(g_lastScriptError, "");
}

TEST_F(SoundScript, VoiceAndTheNoWaitName)
{
    WriteFile("v1.wav", Wav(800));
    Int("voice", {"v1"});
    int32_t id = g_slots.voice.id;
    ASSERT_NE(id, 0);
    // Voices report the name as the script gave it, without the extension. The sound slots report
    // the resolved name instead, such as se.wav.
    EXPECT_EQ(Call("voice_get_fn").text, "v1");
    // The special name is matched without regard to case. It replaces the stored name but leaves
    // the stream alone, so name and stream no longer belong together after this call.
    Int("voice", {"##NW##"});
    EXPECT_EQ(g_slots.voice.id, id) << "the playing voice continues";
    EXPECT_EQ(Call("voice_get_fn").text, "##NW##");
    RunMs(200);
    EXPECT_EQ(Int("voice_stat"), 1);
    // the user's female voice switch holds for console voices, not for voice_direct
    g_soundPrefs.talkFemale = false;
    // With no male option set, the voice counts as female. The refused call also leaves the slot
    // without a stream, although v1 was still playing there.
    Int("voice", {"v1"});
    EXPECT_EQ(g_slots.voice.id, 0);
    Int("voice_direct", {"v1"});
    EXPECT_NE(g_slots.voice.id, 0);
}

TEST_F(SoundScript, TheConsoleCommandAndItsOneShotOptions)
{
    WriteFile("v1.wav", Wav(300));
    // A lambda without captures converts to the plain function pointer the hook needs, and it can
    // still reach a static. The list outlives the test body, hence the clear.
    static std::vector<std::string> seen;
    seen.clear();
    auto original = g_voiceCommandHook;
    g_voiceCommandHook = [](const char* cmd) { seen.push_back(cmd); };
    Int("voice", {"v1", 1});
    Int("voice", {"v1"});
    // A command is the letter v, the loop flag and the name, so "v1" with loop 1 gives "v1v1" and
    // without it "v0v1".
    EXPECT_EQ(seen, (std::vector<std::string>{"v1v1", "v0v1"}));
    g_voiceCommandHook = original;   // no console: the voice starts as the command would
    g_soundPrefs.talkMale = false;
    g_soundPrefs.voiceSkipDefault = 0;
    // The option marks just the next voice as male. It is used up even though that voice is
    // refused, so the second call counts as female and plays.
    Int("voice_male_next");
    Int("voice", {"v1"});
    EXPECT_EQ(g_slots.voice.id, 0) << "a male voice with male voices off";
    Int("voice", {"v1"});
    EXPECT_NE(g_slots.voice.id, 0) << "the option was used once";
    Int("voice_skip_next");
    Int("voice", {"v1"});
    EXPECT_EQ(g_slots.voice.id, 0) << "skipped";
    EXPECT_FALSE(g_slots.voice.skip);
}

TEST_F(SoundScript, GatesAndUserVolumes)
{
    WriteFile("bgm.wav", Wav(2000));
    WriteFile("se.wav", Wav(2000));
    g_soundPrefs.playMusic = false;
    g_soundPrefs.musicVolume = 800;
    Int("music", {"bgm"});
    int32_t music = g_slots.music.id;
    // Muted music keeps its stream at volume 0. That lets sound_prefs_changed bring it back at 800
    // under the same id, without a restart.
    ASSERT_NE(music, 0) << "music with music off still plays, silently";
    EXPECT_EQ(StreamVolumeOf(music), 0);
    g_soundPrefs.playMusic = true;
    sound_prefs_changed();
    EXPECT_EQ(StreamVolumeOf(music), 800);
    g_soundPrefs.soundVolume = 500;
    Int("sound2_vol", {600});
    Int("sound2", {"se"});
    // The script's numbers start at 1 and the array at 0, so sound2 is sound[1].
    EXPECT_EQ(StreamVolumeOf(g_slots.sound[1].id), 300) << "600 x 500 / 1000";
    g_soundPrefs.playSound = false;
    Int("sound", {"se"});
    // Effects differ from music here: a switched-off effect gets no stream, so turning effects on
    // again does not bring it back.
    EXPECT_EQ(g_slots.sound[0].id, 0) << "effects off: no stream";
    EXPECT_EQ(g_slots.sound[0].name, "se.wav") << "but the name is kept";
    Int("sound_ch", {3, "se"});
    EXPECT_EQ(g_slots.soundCh.ch[3].id, 0);
    g_soundPrefs.playSound = true;
    g_skip.withoutDrawing = true;   // instant skip: nothing starts
    Int("sound_ch", {3, "se"});
    // The instant skip also drops the music that was playing. The new name is stored all the same,
    // so the slot still tells which music the script is at.
    Int("music", {"se"});
    EXPECT_EQ(g_slots.soundCh.ch[3].id, 0);
    EXPECT_EQ(g_slots.music.id, 0);
    EXPECT_EQ(g_slots.music.name, "se.wav");
    g_skip.withoutDrawing = false;
    g_soundPrefs.talkFemale = false;
    Int("voice_ch", {0, "se"});
    EXPECT_EQ(g_slots.voiceCh.ch[0].id, 0);
    EXPECT_EQ(Call("voice_ch_get_fn", {0}).text, "se");
}

TEST_F(SoundScript, WaitingForSounds)
{
    WriteFile("short.wav", Wav(300));
    {
        SCOPED_TRACE("a playing voice keeps the thread waiting until it has ended");
        Int("voice_direct", {"short"});
        int t = WaitMs("voice_wait");
        // The lower bound is the 300 ms of sound. The slack above it covers the delay until the
        // stream opens and the interval at which the thread notices its end.
        EXPECT_GE(t, 300);
        EXPECT_LE(t, 600);
        EXPECT_EQ(g_frame->wakeTime, 0);
    }
    {
        SCOPED_TRACE("a looping voice that reached its end lets the wait go at once");
        Int("voice_direct", {"short", 1});
        RunMs(800);
        EXPECT_EQ(Int("voice_stat"), -1);
        // A looping stream does not end by itself, so a wait for status 0 would block for good.
        // Status -1 has to release it.
        EXPECT_EQ(WaitMs("voice_wait"), 0);
    }
    {
        SCOPED_TRACE("skipping stops the sound and ends the wait");
        Int("sound4", {"short", 1});
        int32_t id = g_slots.sound[3].id;
        EXPECT_TRUE(Call("sound4_wait").blocked);
        // A blocked call leaves a wake time on the frame, and a finished wait leaves 0, as the
        // first block checks.
        EXPECT_NE(g_frame->wakeTime, 0);
        g_skip.all = true;
        EXPECT_FALSE(Call("sound4_wait").blocked);
        g_skip.all = false;
        EXPECT_EQ(g_slots.sound[3].id, 0);
        EXPECT_EQ(stream_status(id), 0);
    }
    {
        SCOPED_TRACE("music_fadeout_wait waits its time; with 0 it stops and returns");
        Int("music", {"short"});
        // The calls at 0 to 390 ms block and the one at 400 returns. Repeating the call must carry
        // on the same wait and not start the time again.
        EXPECT_EQ(WaitMs("music_fadeout_wait", {400}), 400);
        EXPECT_EQ(g_slots.music.id, 0);
        Int("music", {"short"});
        int32_t id = g_slots.music.id;
        EXPECT_FALSE(Call("music_fadeout_wait", {0}).blocked);
        EXPECT_EQ(stream_status(id), 0);
        EXPECT_TRUE(g_slots.music.name.empty());
    }
}

TEST_F(SoundScript, SlotFileNameAndLoopFollowTheSound)
{
    WriteFile("se.wav", Wav(200));
    Int("sound3", {"se", 1});
    EXPECT_EQ(Call("sound3_get_fn").text, "se.wav");
    EXPECT_EQ(Int("sound3_loop"), 1);
    Int("sound", {"se"});
    EXPECT_EQ(Call("sound_get_fn").text, "se.wav");
    RunMs(600);
    EXPECT_EQ(Call("sound_get_fn").text, "") << "ended";
    EXPECT_EQ(Int("sound_loop"), 0);
    // The file name depends on the status, the loop flag does not: sound3 still answers 1 for its
    // loop while its name is already empty.
    EXPECT_EQ(Call("sound3_get_fn").text, "") << "a loop past its end is not 'playing' (status -1)";
    EXPECT_EQ(Int("sound3_loop"), 1);
}

TEST_F(SoundScript, SaveKeepsMusicAndLoopingSoundsAndLoadRestartsThem)
{
    WriteFile("bgm.wav", Wav(1000));
    WriteFile("loop.wav", Wav(1000));
    WriteFile("once.wav", Wav(1000));
    Int("music_vol", {700});
    Int("music_pair", {"bgm", "loop"});
    Int("sound2_vol", {400});
    Int("sound2", {"loop", 1});
    Int("sound3", {"once"});
    Int("voice_vol", {300});
    // The names are fields of 256 bytes: the music at 0, its second file at 256, then four sound
    // slots from 512 up to 1536. Numbers follow, with the music volume at 1536 and the slot
    // volumes from 1672, four bytes each, so slot 2 is at 1676.
    uint8_t state[kSoundStateSize];
    sound_save_state(state);
    auto text = [&](size_t at) { return std::string(reinterpret_cast<const char*>(state + at)); };
    // Copied with memcpy because a byte array gives no guarantee of alignment for an int32_t.
    auto int32 = [&](size_t at) { int32_t v; std::memcpy(&v, state + at, 4); return v; };
    EXPECT_EQ(text(0), "bgm.wav");
    EXPECT_EQ(text(256), "loop.wav");
    EXPECT_EQ(text(512), "") << "slot 1 is silent";
    EXPECT_EQ(text(512 + 256), "loop.wav") << "slot 2 loops";
    EXPECT_EQ(text(512 + 512), "") << "slot 3 does not loop: not saved";
    EXPECT_EQ(int32(1536), 700);
    EXPECT_EQ(int32(1544), 1);
    EXPECT_EQ(int32(1672 + 4), 400);
    // Everything is stopped first, so the streams and names checked below can come from the saved
    // bytes alone.
    sound_reset();
    EXPECT_EQ(stream_count(), 0);
    sound_restore_state(state);
    EXPECT_EQ(g_slots.music.name, "bgm.wav");
    EXPECT_EQ(g_slots.music.name2, "loop.wav");
    EXPECT_EQ(g_slots.music.current, 700);
    EXPECT_NE(g_slots.sound[1].id, 0);
    EXPECT_EQ(g_slots.sound[1].current, 400);
    EXPECT_EQ(g_slots.sound[1].loop, 1);
    EXPECT_EQ(g_slots.sound[2].id, 0);
    // A load of the same music keeps it playing.
    int32_t id = g_slots.music.id;
    sound_restore_state(state);
    EXPECT_EQ(g_slots.music.id, id);
}

TEST_F(SoundScript, KeepOnceSkipsOneResetAndRememberRestore)
{
    WriteFile("bgm.wav", Wav(1000));
    WriteFile("b2.wav", Wav(1000));
    Int("music", {"bgm"});
    Int("music_remember");
    Int("sound_keep_once");
    // The first reset uses up the keep request and the second one stops the music. The remembered
    // name outlives both, since music_restore finds it further down.
    sound_reset();
    EXPECT_NE(stream_status(g_slots.music.id), 0) << "kept";
    sound_reset();
    EXPECT_EQ(g_slots.music.id, 0);
    Int("music", {"b2"});
    int32_t other = g_slots.music.id;
    Int("music_restore");
    EXPECT_EQ(g_slots.music.name, "bgm.wav");
    EXPECT_EQ(stream_status(other), 0);
    int32_t restored = g_slots.music.id;
    Int("music_restore");
    EXPECT_EQ(g_slots.music.id, restored) << "already what was remembered";
}

TEST_F(SoundScript, VoiceSetupListsAndLevels)
{
    uint32_t arr = NewArray(VT_STRING_ARRAY, 1, 1, 2);
    // The array is flattened into the list after the plain argument: "a" takes index 0 and the two
    // elements take 1 and 2.
    ArrBlock(arr)->elem[0] = NewString("b");
    ArrBlock(arr)->elem[1] = NewString("c");
    Int("voice_setup_names", {std::string("a"), Value{0, VT_STRING_ARRAY, SC_LOCAL, arr}});   // the array's reference goes with it
    EXPECT_EQ(sound_voice_setup_name(0), "a");
    EXPECT_EQ(sound_voice_setup_name(1), "b");
    EXPECT_EQ(sound_voice_setup_name(2), "c");
    Int("voice_setup_names", {"z"});
    EXPECT_EQ(sound_voice_setup_name(1), "") << "each call replaces the list";
    EXPECT_EQ(Int("voice_setup_level", {99}), 1000) << "clamped to 29, default level";
    g_soundPrefs.talkFemale = false;
    // Index 0 follows the female voice switch, so its level drops from the default to 0.
    EXPECT_EQ(Int("voice_setup_level", {0}), 0);
}
