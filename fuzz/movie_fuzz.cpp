// movie_fuzz.cpp -- libFuzzer target: any bytes as a movie lying inside its holding file (an
// archive entry, or a file from its first byte) go through the player's open: FFmpeg's probe
// and stream search through the engine's reader, which stays inside the movie's bytes and
// opens no other file. A movie it refuses is reported in both languages; one it accepts plays
// (pictures into the window's movie picture, sound into a device buffer) for a bounded number
// of passes of a stepped clock, looping or not, and is closed with its decoder thread.
//
// Input: one byte (low four bits: bytes of other data before the movie; bit 4: play looping;
// bits 5-7: how far into the movie playing starts), then the movie. Seeds: short movies in the
// common formats made by ffmpeg (fuzz/run).
#include "fuzz_common.h"
#include "sound/movie.h"
#include "sound/movie_player.h"
#include "sound/sound.h"
#include <cstring>

static std::string g_path;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    FUZZ_SEEDS(FuzzNoSeeds);
    g_path = FuzzSetUp(argc, argv, "moviefuzz") + "/holder.bin";
    sound_set_device(PLAT_AUDIO_NULL);
    sound_startup();
    g_movieSteppedWaitMs = 100;   // the main thread waits this long at most for a picture
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzCheckFilesClosed();
    if (size < 1) return 0;
    size_t before = data[0] & 15;
    bool loop = data[0] & 16;
    long long from = (data[0] >> 5) * 150;
    FuzzWriteHolder(g_path, before, data + 1, size - 1, std::string("RIFF\0\0\0\0AVI LIST", 16));
    FILE* f = std::fopen(g_path.c_str(), "rb");
    FUZZ_CHECK(f && fseeko(f, off_t(before), SEEK_SET) == 0);
    MovieSource src;
    src.file = f;
    src.size = size - 1;
    src.where = "fuzz";
    MovieProblem why;
    MoviePlayer* p = MoviePlayerOpen(src, why);
    FUZZ_SAY("movie_fuzz: %zu bytes, %s%s\n", size - 1, p ? "opened" : "refused: ", why.english.c_str());
    if (!p) {
        FUZZ_CHECK(!why.sjis.empty() && !why.english.empty());
        return 0;
    }
    MovieInfo s;
    MoviePlayerInspect(p, s);
    FUZZ_CHECK(s.width >= 0 && s.height >= 0);
    if (MoviePlayerStart(p, from, -1, loop, 800, why)) {
        for (int pass = 0; pass < 60; ++pass) {
            plat_clock_tick();
            if (!MoviePlayerStep(p)) break;
        }
        MoviePlayerInspect(p, s);
        FUZZ_CHECK(s.shownFrames >= 0 && s.droppedFrames >= 0 && s.soundLead >= -1);
    } else {
        FUZZ_CHECK(!why.english.empty());
    }
    MoviePlayerClose(p);
    return 0;
}
