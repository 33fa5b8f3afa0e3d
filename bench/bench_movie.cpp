// bench_movie.cpp -- what playing a movie costs: a 1280 x 720, 30 pictures a second H.264
// movie with AAC sound (10 s) played in real time as the engine plays it (decoder thread,
// every picture converted into the movie picture, the sound resampled into the ring and mixed
// by SDL's audio thread on its dummy driver, the frame loop's passes at 60 a second), in % of
// one core, beside `ffmpeg -i FILE -f null -` decoding the same file in the same run, both
// pinned to the same core. Target: at most 1.3 times ffmpeg's own decoding cost.
//
//   bench_movie              headless: the picture lands in memory as in a texture upload
//   bench_movie --surface    an offscreen SDL window in the window-surface mode (the picture is
//                            converted to the window's pixels at its size)
// Needs ffmpeg (to make the movie, and as the peer) and taskset.
#include "sound/movie.h"
#include "sound/sound.h"
#include "services/config.h"
#include "storage/storage.h"
#include "platform/platform.h"
#include "vm/thread.h"
#include "vm/vm.h"
#include "bench/peer.h"
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {
std::string g_dir;
int g_cpu = 0;
bool g_surface = false;
constexpr int kSeconds = 10;

void MakeMovie()
{
    g_dir = BenchFolder();
    std::string d = std::to_string(kSeconds);
    // A moving test picture with grain (so that the bit rate is a movie's, about 5 Mbit/s) and
    // a 48 kHz stereo tone, as a game's opening movie might be made.
    std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-loglevel", "error", "-y",
                                     "-f", "lavfi", "-i", "testsrc2=s=1280x720:r=30:d=" + d,
                                     "-f", "lavfi", "-i", "sine=f=440:r=48000:d=" + d,
                                     "-vf", "noise=alls=4:allf=t", "-ac", "2",
                                     "-c:v", "libx264", "-preset", "medium", "-crf", "20", "-pix_fmt", "yuv420p",
                                     "-c:a", "aac", "-b:a", "160k", "op.mp4"};
    if (plat_spawn(argv, g_dir.c_str(), true) != 0) BenchDie("ffmpeg could not make the movie");
    if (chdir(g_dir.c_str()) != 0) BenchDie("chdir");
}


double RealSeconds()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

// CPU seconds of a peer on our core.
double Peer(const std::vector<std::string>& argv) { return PeerCpuOrDie(argv, g_cpu, g_dir); }

struct Played {
    double cpu, seconds;
    int shown, dropped;
};

// movie_play as a script calls it, then the frame loop's passes until the movie has ended.
Played PlayOnce()
{
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    sound_set_device(PLAT_AUDIO_SDL);
    sound_startup();
    movie_set_method(2);
    vm_push_string("op.mp4");
    double cpu0 = ProcessCpu(), t0 = RealSeconds();
    CallBuiltin(BuiltinId("movie_play"), 1, false);
    if (!movie_playing()) BenchDie("the movie does not play");
    if (plat_audio_device() != PLAT_AUDIO_SDL) BenchDie("SDL's dummy audio driver did not open");
    double next = t0;
    while (movie_playing()) {
        movie_frame_step();
        movie_after_present();
        next += 1.0 / 60;
        double wait = next - RealSeconds();
        if (wait > 0) plat_sleep_ms(static_cast<int>(wait * 1000));
        if (RealSeconds() - t0 > kSeconds * 3) BenchDie("the movie did not end");
    }
    Played p{ProcessCpu() - cpu0, RealSeconds() - t0, movie_info().shownFrames, movie_info().droppedFrames};
    movie_stop();
    sound_shutdown();
    return p;
}

// Both at their best: two plays and three peer runs, alternating, the least CPU of each (the
// machine is shared, and a run beside a busy neighbour costs more).
void Report()
{
    Played ours{1e9, 0, 0, 0};
    double peer = 1e9;
    for (int round = 0; round < 3; ++round) {
        if (round < 2) {
            Played p = PlayOnce();
            if (p.cpu < ours.cpu) ours = p;
        }
        peer = std::min(peer, Peer({"ffmpeg", "-nostdin", "-loglevel", "error", "-i", "op.mp4", "-f", "null", "-"}));
    }
    std::printf("\n1280 x 720, 30 pictures a second H.264 with AAC sound, %d s, %s, one core:\n", kSeconds,
                g_surface ? "offscreen window surface" : "headless");
    std::printf("  velkin playing it:  %.1f %% of one core (%.2f s of CPU in %.2f s; %d pictures shown, %d dropped)\n",
                100 * ours.cpu / kSeconds, ours.cpu, ours.seconds, ours.shown, ours.dropped);
    std::printf("  ffmpeg -f null:     %.1f %% of one core (%.2f s of CPU)\n", 100 * peer / kSeconds, peer);
    std::printf("  ratio:              %.2f (target <= 1.3)\n", ours.cpu / peer);
}

// The pipeline's throughput: under a clock step of one picture the frame loop's pass waits
// until the decoder has the picture due, so each iteration decodes, resamples and converts one
// picture's worth (on one core: the CPU time of a picture).
void BM_PictureAsFastAsPossible(benchmark::State& state)
{
    plat_set_clock_step(33);
    sound_set_device(PLAT_AUDIO_NULL);
    sound_startup();
    movie_set_method(1);
    vm_push_string("op.mp4");
    CallBuiltin(BuiltinId("movie_play_loop"), 1, false);
    movie_frame_step();
    int shown0 = movie_info().shownFrames;
    for (auto _ : state) {
        plat_clock_tick();
        movie_frame_step();
    }
    state.counters["pictures"] = movie_info().shownFrames - shown0;
    movie_stop();
    sound_shutdown();
    plat_set_clock_step(0);
}
BENCHMARK(BM_PictureAsFastAsPossible)->Unit(benchmark::kMillisecond)->Iterations(300);
}  // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--surface") == 0) { g_surface = true; for (int k = i; k < argc - 1; ++k) argv[k] = argv[k + 1]; --argc; }
    MakeMovie();
    g_cpu = PinToThisCore();   // ours and the peer on one core
    vm_install_builtins();
    sound_install_builtins();
    MakeCurrent(NewScriptThread(0));
    config_reset();
    setenv("XDG_CONFIG_HOME", g_dir.c_str(), 1);
    const char* settings = "CLIENT_WIDTH 1280\nCLIENT_HEIGHT 720\n";   // a 1280 x 720 game: the movie fills it
    settings_load_text(settings, std::strlen(settings));
    if (g_surface) {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        setenv("VELKIN_DISPLAY", "surface", 1);
        if (!plat_video_init() || !plat_window_create("bench_movie", 0, 0, 1280, 720)) BenchDie("no offscreen window");
        plat_display_resize(1280, 720);
        PlatFrame f{1280, 720, 0, 0, 0, 1000, 1000, 0, 0, false};
        plat_display_present(f);
    }
    Report();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_surface) plat_video_quit();
    plat_remove_tree(g_dir);
    return 0;
}
