// stream_test.cpp -- audio streams on the null device: the service thread's timing, ends of
// data (loops, pairs, follow-up files), fades, volumes in decibels, padding, archives, bad
// files and the missing device. The clock steps 10 ms a tick; the thread runs in lockstep.
#include "fixture.h"
#include "storage/archive.h"
#include <cmath>
#include <cstdlib>

namespace {
// Checks the streams from outside by ticking the clock and then reading their status, inspected
// fields and ring contents. A stream starts without a buffer; the service thread opens it on a
// later pass and then adds data in units of 35280 bytes to a ring of 705600. Tests therefore call
// RunUntilOpen before they look at the ring, and allow for the pass interval in their time
// windows. Status 1 means playing, -1 that a loop or switch has passed an end, and 0 that the
// stream is gone. Offsets in the tests are frames times bytes per frame.
constexpr uint32_t kBps = 176400;   // 44100 Hz stereo 16 bits

// Bytes of a stream's ring as they are now.
std::string Ring(int32_t id, uint32_t offset, uint32_t n)
{
    StreamInspect s{};
    if (!stream_inspect(id, &s) || !s.buffer) return "";
    void *p1, *p2;
    uint32_t n1, n2;
    // A range that crosses the end of the ring comes back in two pieces, and the second continues
    // at the start of the ring. They are joined in playing order before the unlock, because the
    // pointers are valid just while the lock is held.
    if (!plat_audio_buffer_lock(s.buffer, offset, n, &p1, &n1, &p2, &n2)) return "";
    std::string out(static_cast<const char*>(p1), n1);
    if (n2) out.append(static_cast<const char*>(p2), n2);
    plat_audio_buffer_unlock(s.buffer);
    return out;
}

int16_t SampleAt(int32_t id, uint32_t offset)
{
    std::string b = Ring(id, offset, 2);
    // A value that none of the test files contain, so a failed read cannot pass for a sample or
    // for silence.
    if (b.size() != 2) return -12345;
    // The bytes are little-endian. The casts to uint8_t stop a negative char from spreading its
    // sign: 500 is stored as F4 01, and an F4 taken as -12 would swallow the high byte.
    return int16_t(uint8_t(b[0]) | (uint8_t(b[1]) << 8));
}

// Engine time until the stream's status becomes `status` (at most limit ms); the ms it took.
int MsUntilStatus(int32_t id, int status, int limit = 10000)
{
    // The status is checked before the tick, so a status already reached gives 0. A status that
    // never comes within the limit gives -1, which fails the lower bounds of the callers.
    for (int t = 0; t <= limit; t += 10) {
        if (stream_status(id) == status) return t;
        plat_clock_tick();
    }
    return -1;
}
}  // namespace

TEST_F(SoundTest, PassesWakeEvery100MsAndTake10MsPerStream)
{
    WriteFile("a.wav", Pcm16Const(2, 44100, 4410, 100));
    // Braced initialisers run from left to right, so ids[2] is the newest stream. They loop
    // because the file lasts 0.1 s and Inspect must still find them at 300 ms.
    int32_t ids[3] = {stream_start("a.wav", 1000, true), stream_start("a.wav", 1000, true), stream_start("a.wav", 1000, true)};
    uint32_t start = plat_time_ms();
    int openedAt[3] = {-1, -1, -1};
    for (int t = 0; t <= 300; t += 10) {
        for (int k = 0; k < 3; ++k)
            if (openedAt[k] < 0 && Inspect(ids[k]).buffer) openedAt[k] = int(plat_time_ms() - start);
        // The tick comes after the checks, so each recorded time is the first one at which the
        // buffer was seen.
        plat_clock_tick();
    }
    // The newest stream comes first; each waits its 10 ms.
    EXPECT_EQ(openedAt[2], 110);
    EXPECT_EQ(openedAt[1], 120);
    EXPECT_EQ(openedAt[0], 130);
}

TEST_F(SoundTest, LoopingFileReportsItsEndOnceItsFirstPassHasPlayed)
{
    WriteFile("loop.wav", Pcm16Const(2, 44100, 22050, 500));   // 0.5 s
    int32_t id = stream_start("loop.wav", 1000, true);
    RunUntilOpen(id);
    EXPECT_EQ(stream_status(id), 1);
    int t = MsUntilStatus(id, -1);
    // Reading runs ahead of playing. The end of the data is read long before it is heard, and the
    // status must follow what is heard.
    EXPECT_GE(t, 450) << "reported before the first pass had played";
    EXPECT_LE(t, 750);
    RunMs(3000);
    EXPECT_EQ(stream_status(id), -1) << "a loop never ends by itself";
    // gapless: the second pass starts right after the first in the ring
    EXPECT_EQ(SampleAt(id, 88196), 500);
    EXPECT_EQ(SampleAt(id, 88200), 500);
    // The -1 stays until it is cleared here. Clearing affects the report and not the playback, and
    // the next time the loop reaches its end sets it again.
    stream_clear_ended(id);
    EXPECT_EQ(stream_status(id), 1);
    RunMs(300);
    EXPECT_EQ(stream_status(id), 1) << "cleared until the data end has played again";
    EXPECT_GE(MsUntilStatus(id, -1, 3000), 0) << "and the next pass through the end is reported";
}

TEST_F(SoundTest, FileWithoutLoopStopsOnceItsDataHasPlayed)
{
    WriteFile("once.wav", Pcm16Const(2, 44100, 22050, 500));
    int32_t id = stream_start("once.wav", 1000, false);
    RunUntilOpen(id);
    int t = MsUntilStatus(id, 0);
    EXPECT_GE(t, 450);
    EXPECT_LE(t, 750);
    // The stream must also leave the list once its end has played, or finished sounds would go on
    // costing 10 ms a pass.
    EXPECT_EQ(stream_count(), 0) << "retired";
}

TEST_F(SoundTest, AnEndComesSoonerAtAHigherFrequency)
{
    WriteFile("once.wav", Pcm16Const(2, 44100, 44100, 500));   // 1 s at its own rate
    WriteFile("short.wav", Pcm16Const(2, 44100, 13230, 500));  // 0.3 s: its end is read as it opens
    struct Case { const char* file; int hertz, from, to; };
    // A frequency of 0 keeps the file's own rate. At 88200 Hz one second of 44.1 kHz data lasts
    // 0.5 s and at 22050 Hz it lasts 2 s; the short file drops from 0.3 s to 0.15 s.
    for (Case c : {Case{"once.wav", 0, 900, 1200}, Case{"once.wav", 88200, 400, 700},
                   Case{"once.wav", 22050, 1900, 2200}, Case{"short.wav", 88200, 100, 300}}) {
        SCOPED_TRACE(testing::Message() << c.file << " at " << c.hertz << " Hz");
        int32_t id = stream_start(c.file, 1000, false);
        // Set while the stream has no buffer yet, so the value has to be kept and applied when the
        // thread opens it.
        stream_set_frequency(id, c.hertz);
        RunUntilOpen(id);
        int t = MsUntilStatus(id, 0, 4000);
        EXPECT_GE(t, c.from);
        EXPECT_LE(t, c.to);
    }
    {
        SCOPED_TRACE("slowed down to half its rate after its end was read");
        int32_t id = stream_start("once.wav", 1000, false);
        RunUntilOpen(id);
        RunMs(500);
        // A stop time other than 0 shows that the end has been read and its moment worked out. The
        // frequency change below must work it out again, since it was based on the old rate.
        ASSERT_NE(Inspect(id).stopTime, 0u);
        stream_set_frequency(id, 22050);
        int t = MsUntilStatus(id, 0, 4000);
        EXPECT_GE(t, 750) << "the last half second takes a second";
        EXPECT_LE(t, 1300);
    }
}

TEST_F(SoundTest, FirstAndLoopFile)
{
    WriteFile("first.wav", Pcm16Const(2, 44100, 13230, 1000));   // 0.3 s
    WriteFile("again.wav", Pcm16Const(2, 44100, 13230, 2000));
    {
        SCOPED_TRACE("with loop: the first file once, then the loop file for ever");
        int32_t id = stream_start_pair("first.wav", "again.wav", 1000, true);
        RunUntilOpen(id);
        RunMs(1500);
        // Tells whether the stream has moved on from the first file to the loop file.
        EXPECT_TRUE(Inspect(id).second);
        EXPECT_EQ(stream_status(id), -1);
        // The first file fills 13230 * 4 = 52920 bytes. The frame before that offset is its last
        // one and the loop file follows without a gap.
        EXPECT_EQ(SampleAt(id, 52916), 1000);
        EXPECT_EQ(SampleAt(id, 52920), 2000);
        EXPECT_EQ(SampleAt(id, 52920 * 2), 2000);   // the loop file again, not the first one
        stream_stop(id);
    }
    {
        SCOPED_TRACE("without loop: it ends after the first file");
        int32_t id = stream_start_pair("first.wav", "again.wav", 1000, false);
        RunUntilOpen(id);
        // The loop file is ignored when loop is off, even though it was given, so the ring holds
        // silence after the first file.
        EXPECT_FALSE(Inspect(id).second);
        EXPECT_EQ(SampleAt(id, 52920), 0) << "silence after the first file";
        int t = MsUntilStatus(id, 0);
        EXPECT_GE(t, 250);
        EXPECT_LE(t, 550);
    }
}

TEST_F(SoundTest, ReplaceTakesOverWhenTheCurrentFileEnds)
{
    WriteFile("a.wav", Pcm16Const(2, 44100, 8820, 1000));    // 0.2 s each
    WriteFile("b.wav", Pcm16Const(2, 44100, 8820, 2000));
    WriteFile("c.wav", Pcm16Const(2, 44100, 8820, 3000));
    {
        SCOPED_TRACE("after the loop file of a pair");
        int32_t id = stream_start_pair("a.wav", "b.wav", 1000, true);
        // Each file is 8820 * 4 = 35280 bytes, exactly one unit, so a, b and c start at 0, 35280
        // and 70560. The replacement arrives before the stream has opened and must not push out
        // the pair.
        stream_replace(id, "C.WAV", "", false);
        RunUntilOpen(id);
        EXPECT_EQ(SampleAt(id, 35276), 1000);
        EXPECT_EQ(SampleAt(id, 35280), 2000) << "the loop file still plays once";
        // The name is reported in lower case although the script asked for C.WAV.
        EXPECT_EQ(Inspect(id).name, "c.wav");
        RunMs(300);
        EXPECT_EQ(SampleAt(id, 70560), 3000) << "then the follow-up";
        EXPECT_EQ(SampleAt(id, 105840), 0) << "played once: silence after it";
        EXPECT_GE(MsUntilStatus(id, 0), 0) << "and it ends";
    }
    {
        SCOPED_TRACE("a single file: the follow-up comes after its end, even once that end is read");
        WriteFile("half.wav", Pcm16Const(2, 44100, 22050, 1000));
        int32_t id = stream_start("half.wav", 1000, false);
        RunUntilOpen(id);
        RunMs(250);
        EXPECT_NE(Inspect(id).stopTime, 0u) << "the end is read and queued";
        stream_replace(id, "b.wav", "", true);
        // The end of half.wav had already been scheduled. With a follow-up in place it must not
        // retire the stream, or b.wav would have nothing to play on.
        EXPECT_EQ(stream_status(id), 1);
        RunMs(600);
        EXPECT_EQ(Inspect(id).name, "b.wav");
        EXPECT_EQ(stream_status(id), -1) << "the switch counts as the end once";
        RunMs(1000);
        EXPECT_EQ(stream_status(id), -1) << "and the follow-up loops";
    }
}

TEST_F(SoundTest, ManyStreamsNeverRunDry)
{
    // A pass takes 100 ms + 10 ms a stream; a unit of 44.1 kHz stereo plays for 200 ms. Past
    // ten such streams one unit a pass fell behind and the play cursor ran into old data.
    // At three times its rate a unit plays for 67 ms.
    WriteFile("long.wav", Pcm16Const(2, 44100, 441000, 100));
    struct Case { int count, hertz; };
    // With 12 streams a pass takes 220 ms and with 46 it takes 560, against 200 ms of sound in a
    // unit. The single stream at 132300 Hz uses up a unit in 67 ms while its pass takes 110. In
    // each case one unit a pass is too little.
    for (Case c : {Case{12, 0}, Case{46, 0}, Case{1, 132300}}) {   // 46: every slot and channel a game has
        SCOPED_TRACE(testing::Message() << c.count << " streams at " << c.hertz << " Hz");
        std::vector<int32_t> ids;
        for (int i = 0; i < c.count; ++i) {
            ids.push_back(stream_start("long.wav", 1000, true));
            if (c.hertz) stream_set_frequency(ids.back(), c.hertz);
        }
        // Gives even the 46 streams time to open, since their first pass takes 560 ms.
        RunMs(1000);
        int32_t least = INT32_MAX;
        for (int t = 0; t < 6000; t += 10) {
            plat_clock_tick();
            for (int32_t id : ids) {
                StreamInspect s = Inspect(id);
                uint32_t play = 0;
                if (!s.buffer || !plat_audio_buffer_position(s.buffer, &play, nullptr)) continue;
                // The distance from the play cursor to the write position around the ring. Adding
                // the ring size first keeps the unsigned subtraction from wrapping below zero.
                int32_t ahead = int32_t((s.write + 705600 - play) % 705600);
                // A cursor that has overtaken the data looks almost a full ring ahead. With write
                // at 1000 and play at 5000 the distance is 701600, which becomes -4000 here.
                if (ahead > 600000) ahead -= 705600;   // the play cursor is past the data
                least = std::min(least, ahead);
            }
        }
        EXPECT_GT(least, 0) << "bytes queued ahead of the play cursor at the least";
        stream_stop_all();
    }
}

TEST_F(SoundTest, FadesMoveTheVolumeOverTheirTime)
{
    WriteFile("m.wav", Pcm16Const(2, 44100, 44100, 100));
    int32_t id = stream_start("m.wav", 1000, true);
    RunUntilOpen(id);
    stream_fade(id, 0, 1000);
    RunMs(500);
    // The volume moves once a pass, so it can be about 110 ms of fade away from the exact middle.
    EXPECT_NEAR(Inspect(id).volume, 500, 150);
    RunMs(700);
    EXPECT_EQ(Inspect(id).volume, 0);
    EXPECT_NE(stream_status(id), 0) << "a plain fade does not stop";
    // Silence is either -10000 or -9999, because a repeated volume is set one hundredth of a
    // decibel apart.
    EXPECT_LE(Inspect(id).lastDb, -9999);
    // A fade-out to the volume it has still takes its whole time, then stops.
    stream_set_volume(id, 600);
    RunMs(200);
    // Start and target are equal, so the end of the fade cannot be recognised by the volume. It
    // has to come from the elapsed time: still running at 850 ms, stopped by 1250.
    stream_fadeout(id, 600, 1000);
    RunMs(850);
    EXPECT_NE(stream_status(id), 0);
    EXPECT_EQ(Inspect(id).volume, 600);
    RunMs(400);
    EXPECT_EQ(stream_status(id), 0);
}

TEST_F(SoundTest, FadeoutWithoutTimeOrBeforeOpeningStopsAtOnce)
{
    WriteFile("m.wav", Pcm16Const(2, 44100, 44100, 100));
    int32_t open = stream_start("m.wav", 1000, true);
    RunUntilOpen(open);
    stream_fadeout(open, 0, 0);
    EXPECT_EQ(stream_status(open), 0);
    int32_t fresh = stream_start("m.wav", 1000, true);
    // Without a buffer there is nothing to fade, so the request for 2000 ms becomes an immediate
    // stop and the stream does not open later.
    stream_fadeout(fresh, 0, 2000);
    EXPECT_EQ(stream_status(fresh), 0) << "no buffer yet";
}

TEST(VolumeToDb, TheDecibelTable)
{
    struct Case { int v, ref; int32_t db; };
    // Hundredths of a decibel, 2000 * log10(v / ref), cut toward zero: 500 of 1000 gives -602.06
    // and so -602, 999 gives -0.87 and so 0, 998 gives -1.74 and so -1. A volume of 0 or less is
    // the floor of -10000. Anything above the reference, or a reference of 0, gives 0.
    const Case cases[] = {
        {0, 1000, -10000}, {-5, 1000, -10000}, {500, 1000, -602}, {1000, 1000, 0}, {2000, 1000, 0},
        {1, 1000, -6000}, {100, 1000, -2000}, {999, 1000, 0}, {998, 1000, -1}, {500, 0, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(VolumeToDb(c.v, c.ref), c.db) << c.v << " of " << c.ref;
}

TEST_F(SoundTest, AnUnchangedVolumeIsSetOneApart)
{
    WriteFile("m.wav", Pcm16Const(2, 44100, 44100, 100));
    int32_t id = stream_start("m.wav", 1000, true);
    RunUntilOpen(id);
    EXPECT_EQ(Inspect(id).lastDb, -1) << "full volume on a fresh buffer";
    struct Step { int volume; int32_t db; };
    // Each value depends on the one before it. A repeat goes one lower, 0 to -1 and -602 to -603,
    // except at the floor, where -10000 moves up to -9999 and then back.
    const Step steps[] = {{1000, 0}, {1000, -1}, {500, -602}, {500, -603}, {0, -10000}, {0, -9999}, {0, -10000}};
    for (const Step& s : steps) {
        stream_set_volume(id, s.volume);
        // Long enough for the single stream's next pass, 100 ms of sleep and 10 ms of work, to
        // apply the volume.
        RunMs(120);
        EXPECT_EQ(Inspect(id).lastDb, s.db) << "volume " << s.volume;
    }
}

TEST_F(SoundTest, SilencePadsEightBitWith0x80AndSixteenBitWithZero)
{
    std::string data8(100, char(0x20));
    WriteFile("eight.wav", Riff(Chunk("fmt ", FmtBody(1, 1, 22050, 1, 8)) + Chunk("data", data8)));
    WriteFile("sixteen.wav", Pcm16Const(1, 22050, 100, 0x2020));
    int32_t e = stream_start("eight.wav", 1000, false);
    int32_t s = stream_start("sixteen.wav", 1000, false);
    RunUntilOpen(e);
    RunUntilOpen(s);
    EXPECT_EQ(Ring(e, 0, 100), data8);
    // Eight-bit samples are unsigned with their middle at 0x80, so zero bytes there would be a
    // full negative swing and not silence.
    EXPECT_EQ(Ring(e, 100, 1000), std::string(1000, char(0x80)));
    EXPECT_EQ(Ring(e, 600000, 4), std::string(4, char(0x80))) << "the buffer starts as silence";
    // 100 mono frames of 2 bytes end at 200, and the padding of the unit begins there.
    EXPECT_EQ(Ring(s, 200, 1000), std::string(1000, '\0'));
}

TEST_F(SoundTest, PauseHoldsThePlayCursor)
{
    WriteFile("m.wav", Pcm16Const(2, 44100, 44100, 100));
    int32_t id = stream_start("m.wav", 1000, true);
    RunUntilOpen(id);
    stream_pause(id);
    // The held position is read after this delay, so a pause that takes hold on the next pass has
    // done so by then.
    RunMs(200);
    int b = Inspect(id).buffer;
    uint32_t held, later;
    plat_audio_buffer_position(b, &held, nullptr);
    RunMs(500);
    plat_audio_buffer_position(b, &later, nullptr);
    EXPECT_EQ(held, later);
    stream_resume(id);
    RunMs(300);
    plat_audio_buffer_position(b, &later, nullptr);
    // Less than a second has played in a ring that holds four at this format, so the cursor has
    // not wrapped and a plain comparison is enough.
    EXPECT_GT(later, held);
}

TEST_F(SoundTest, APausedStreamKeepsItsEndForLater)
{
    WriteFile("half.wav", Pcm16Const(2, 44100, 22050, 100));   // 0.5 s, read whole when it opens
    for (bool loop : {false, true}) {
        SCOPED_TRACE(loop ? "looping: the end is not reported while paused" : "once: not retired while paused");
        int32_t id = stream_start("half.wav", 1000, loop);
        RunUntilOpen(id);
        stream_pause(id);
        // Far longer than the half second of data. An end time fixed before the pause would have
        // passed by now, so the pause has to hold it back as well.
        RunMs(2000);
        EXPECT_EQ(stream_status(id), 1);
        stream_resume(id);
        int t = MsUntilStatus(id, loop ? -1 : 0, 2000);
        EXPECT_GE(t, 250) << "the rest still plays after the resume";
        EXPECT_LE(t, 700);
        stream_stop(id);
    }
}

TEST_F(SoundTest, StreamsFromAnArchive)
{
    // The samples differ from one to the next, so a read that starts at a wrong offset in the
    // archive cannot match by chance, as constant data could.
    std::string wav = Pcm16(1, 22050, 2205, [](int i, int) { return (i * 37) % 2000 - 1000; });
    std::string arc, err;
    // v003.wav claims far more data than its entry holds; the entry after it is all 0x7F.
    std::string liar = Riff(Chunk("fmt ", FmtBody(1, 1, 22050, 2, 16)) + Chunk("data", std::string(400, '\x11'), 100000));
    ASSERT_TRUE(ArcBuildMemory(1, {{"v001.wav", wav}, {"v002.ogg", ReadFile(FixturePath("mono.ogg"))},
                                   {"v003.wav", liar}, {"v004.bin", std::string(200000, '\x7f')}}, arc, err)) << err;
    WriteFile("voice.arc", arc);
    ASSERT_GE(source_register("voice", true), 1);
    int32_t id = stream_start("v001.wav", 1000, false);
    RunUntilOpen(id);
    // 44 is the size of the header Pcm16 writes: 12 bytes of RIFF and WAVE, 24 of fmt and 8 of
    // data header. 2205 mono frames give the 4410 bytes after it.
    EXPECT_EQ(Ring(id, 0, 4410), wav.substr(44, 4410)) << "the samples of the archive entry";
    EXPECT_EQ(Ring(id, 4410, 8), std::string(8, '\0')) << "and nothing of what follows it in the archive";
    int32_t ogg = stream_start("v002.ogg", 1000, false);
    RunUntilOpen(ogg);
    EXPECT_EQ(Inspect(ogg).output.rate, 44100u);
    EXPECT_GT(MsUntilStatus(ogg, 0), 900) << "the whole 1.3 s tone plays";
    int32_t liarId = stream_start("v003.wav", 1000, false);
    RunUntilOpen(liarId);
    EXPECT_EQ(Ring(liarId, 0, 400), std::string(400, '\x11'));
    // Reading on would bring in bytes of 0x7F from v004.bin, so zeros show that the reader stopped
    // in time.
    EXPECT_EQ(Ring(liarId, 400, 4000), std::string(4000, '\0')) << "never the bytes of the next entry";
}

TEST_F(SoundTest, MissingFileIsReportedAndTheStreamGoes)
{
    testing::internal::CaptureStderr();
    int32_t id = stream_start("nothere.wav", 1000, false);
    // The missing file is found out when the thread tries to open it and not in stream_start, so
    // the clock has to pass at least one pass.
    RunMs(200);
    EXPECT_EQ(stream_status(id), 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(U8(u8"ファイル[nothere.wav]が発見できませんでした。")), std::string::npos) << err;
    EXPECT_NE(err.find("[box]"), std::string::npos);
}

TEST_F(SoundTest, BadFilesNeverStopTheServiceThread)
{
    // A loop over no data can turn for ever without filling a unit. The stream must stay, with
    // silence in its ring, and let the pass finish.
    WriteFile("empty.wav", Riff(Chunk("fmt ", FmtBody(1, 2, 44100, 4, 16)) + Chunk("data", "")));
    // A block align of 0 would be a division by zero wherever bytes are turned into frames.
    WriteFile("zeroalign.wav", Riff(Chunk("fmt ", FmtBody(1, 2, 44100, 0, 16)) + Chunk("data", std::string(100, '\1'))));
    std::string ogg = ReadFile(FixturePath("long.ogg"));
    WriteFile("cut.ogg", ogg.substr(0, ogg.size() / 2));
    // 300 bytes are too few to open the file, while half of long.ogg still opens and then runs out
    // early.
    WriteFile("head.ogg", ogg.substr(0, 300));
    WriteFile("good.wav", Pcm16Const(2, 44100, 44100, 100));
    testing::internal::CaptureStderr();
    int32_t empty = stream_start("empty.wav", 1000, true);   // loops over no data at all
    stream_start("zeroalign.wav", 1000, true);
    int32_t cut = stream_start("cut.ogg", 1000, true);
    stream_start("head.ogg", 1000, false);
    int32_t good = stream_start("good.wav", 1000, true);
    RunMs(3000);
    EXPECT_NE(Inspect(empty).buffer, 0);
    EXPECT_NE(Inspect(cut).buffer, 0);
    EXPECT_EQ(stream_status(cut), -1) << "the cut stream loops over what it has";
    EXPECT_EQ(stream_status(good), -1) << "and the thread still serves the others";
    // The empty, the cut and the good stream remain. The one without block align and the one with
    // the short header are gone.
    EXPECT_EQ(stream_count(), 3);
    testing::internal::GetCapturedStderr();
}

TEST_F(SoundTest, ALoopOfOneSampleDoesNotHoldTheThread)
{
    // Each pass through a one-sample Ogg file re-opens it: a whole unit of them took seconds.
    WriteFile("click.ogg", ReadFile(FixturePath("click.ogg")));
    // One frame is 4 bytes, so filling a single unit of 35280 takes 8820 passes through the file.
    WriteFile("click.wav", Pcm16Const(2, 44100, 1, 100));
    WriteFile("good.wav", Pcm16Const(2, 44100, 44100, 100));
    int32_t ogg = stream_start("click.ogg", 1000, true);
    int32_t wav = stream_start("click.wav", 1000, true);
    RunMs(1000);
    EXPECT_EQ(stream_status(ogg), -1);
    EXPECT_EQ(stream_status(wav), -1);
    // Started after both tiny loops are running. It opens within 300 ms only if neither of them
    // holds up the pass.
    int32_t good = stream_start("good.wav", 1000, false);
    RunMs(300);
    EXPECT_NE(Inspect(good).buffer, 0) << "the thread still serves new streams";
}

TEST_F(SoundTest, FollowUpInAnotherFormatEndsTheStream)
{
    WriteFile("a.wav", Pcm16Const(2, 44100, 8820, 1000));
    WriteFile("mono.wav", Pcm16Const(1, 22050, 8820, 1000));
    testing::internal::CaptureStderr();
    // The two files differ in channels and rate. The follow-up cannot be written into a ring
    // opened for the first file, so the stream ends there instead of looping.
    int32_t id = stream_start_pair("a.wav", "mono.wav", 1000, true);
    RunUntilOpen(id);
    // The first file is still playing at this point, so an end at 0 would mean that the stream was
    // dropped on opening.
    EXPECT_GT(MsUntilStatus(id, 0), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("another format"), std::string::npos);
}

TEST_F(SoundTest, DoubleSpeedVoiceWritesAboutHalf)
{
    WriteFile("v.wav", Pcm16(1, 22050, 44100, [](int i, int) { return int(6000 * std::sin(i / 7.0)); }));
    // Applies to the next stream started and no further, so fast takes it and normal runs at its
    // usual speed.
    next_stream_fast();
    int32_t fast = stream_start("v.wav", 1000, false);
    int32_t normal = stream_start("v.wav", 1000, false);
    RunUntilOpen(fast);
    RunUntilOpen(normal);
    uint32_t f = Inspect(fast).write, n = Inspect(normal).write;
    // Three units are 105840 bytes, more than the 88200 of the file, so the last one is filled up
    // with silence. The fast stream must lie between 42336 and 63504.
    EXPECT_EQ(n, 3 * 35280u) << "two units when it opens, and the first pass adds one";
    EXPECT_GT(f, n * 4 / 10);
    EXPECT_LT(f, n * 6 / 10);
    // stop_all forgets a one-shot that no stream took
    next_stream_fast();
    stream_stop_all();
    int32_t plain = stream_start("v.wav", 1000, false);
    RunUntilOpen(plain);
    EXPECT_EQ(Inspect(plain).write, 3 * 35280u);
}

TEST(NoDevice, WarnsOnceAndPlaysOnSilently)
{
    // This test does not use the SoundTest fixture, so it sets the clock, the device and the
    // folder itself and undoes them at the end.
    plat_set_clock_step(10);
    // SDL reads this variable when its audio starts, and a driver name it does not know makes that
    // start fail on any machine.
    setenv("SDL_AUDIODRIVER", "velkin-no-such-driver", 1);
    sound_set_device(PLAT_AUDIO_SDL);
    // The warning is given once in a process, so an earlier test could have used it up.
    SoundForgetDeviceWarning();
    testing::internal::CaptureStderr();
    sound_startup();
    EXPECT_TRUE(audio_ready());
    // The failed start falls back to the null device, which is why audio_ready holds and streams
    // go on running.
    EXPECT_EQ(plat_audio_device(), PLAT_AUDIO_NULL);
    audio_release_device();
    audio_init();   // a second start in the same run does not warn again
    std::string err = testing::internal::GetCapturedStderr();
    size_t first = err.find(U8(u8"DirectSoundのイニシャライズに失敗しました"));
    EXPECT_NE(first, std::string::npos) << err;
    // The search starts one past the first hit, so a second copy of the message would be found
    // here.
    EXPECT_EQ(err.find(U8(u8"DirectSoundのイニシャライズに失敗しました"), first + 1), std::string::npos) << err;
    // statuses still follow the clock
    std::string dir = MakeTempFolder("nodev");
    ASSERT_FALSE(dir.empty());
    StorageResetForTests();
    StorageSetBaseFolder(dir.c_str());
    WriteFile(dir + "/s.wav", Pcm16Const(2, 44100, 22050, 100));
    int32_t id = stream_start("s.wav", 1000, false);
    // The file lasts 0.5 s: still playing after 200 ms, gone after 1000.
    RunMs(200);
    EXPECT_EQ(stream_status(id), 1);
    RunMs(800);
    EXPECT_EQ(stream_status(id), 0);
    // The sound system stops while the clock still steps and the folder still exists. The null
    // device is chosen again afterwards, so that later tests do not try the SDL one.
    sound_shutdown();
    unsetenv("SDL_AUDIODRIVER");
    sound_set_device(PLAT_AUDIO_NULL);
    StorageResetForTests();
    plat_set_clock_step(0);
    plat_remove_tree(dir);
}
