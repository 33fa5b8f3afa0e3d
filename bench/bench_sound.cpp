// bench_sound.cpp -- what sound costs: the service thread and the mixer for one Ogg music
// stream (44.1 kHz stereo) and four voice and effect streams over 30 s of engine time, in % of
// one core, beside oggdec decoding the same Ogg files in the same run (pinned to the same core).
// Then Google Benchmark figures for the pieces: the mixer, the readers, the resampler.
//
//   bench_sound                 headless: the mixer runs in step with a 10 ms clock (fast)
//   bench_sound --sdl-dummy     30 s of real time on SDL's dummy audio driver
// Needs sox and oggenc (fixtures) and oggdec and taskset (the peer).
#include "sound/sound.h"
#include "sound/stream_internal.h"
#include "storage/storage.h"
#include "platform/platform.h"
#include "bench/peer.h"
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {
std::string g_dir;
int g_cpu = 0;

void Run(const std::vector<std::string>& argv)
{
    if (plat_spawn(argv, g_dir.c_str(), true) != 0) BenchDie("cannot run " + argv[0]);
}

// One minute of music, two voices (PCM and ADPCM), two effects (Ogg and PCM).
void MakeFixtures()
{
    g_dir = BenchFolder();
    Run({"sox", "-R", "-D", "-n", "-r", "44100", "-c", "2", "-b", "16", "music.wav", "synth", "60", "pinknoise",
         "tremolo", "3", "60", "gain", "-10"});
    Run({"oggenc", "-Q", "-q", "5", "-o", "music.ogg", "music.wav"});
    Run({"sox", "-R", "-D", "-n", "-r", "22050", "-c", "1", "-b", "16", "voice1.wav", "synth", "8", "pinknoise", "gain", "-12"});
    Run({"sox", "-R", "-D", "voice1.wav", "-e", "ms-adpcm", "voice2.wav"});
    Run({"sox", "-R", "-D", "-n", "-r", "44100", "-c", "2", "-b", "16", "se1.wav", "synth", "6", "pinknoise", "gain", "-12"});
    Run({"oggenc", "-Q", "-q", "4", "-o", "se1.ogg", "se1.wav"});
    Run({"sox", "-R", "-D", "-n", "-r", "44100", "-c", "2", "-b", "16", "se2.wav", "synth", "4", "sine", "880", "gain", "-12"});
    if (chdir(g_dir.c_str()) != 0) BenchDie("chdir");
    unlink("music.wav");
    unlink("se1.wav");
}


double ThreadCpu()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

// CPU seconds of a peer on our core.
double Peer(const std::vector<std::string>& argv) { return PeerCpuOrDie(argv, g_cpu, g_dir); }

const char* const kStreams[] = {"music.ogg", "voice1.wav", "voice2.wav", "se1.ogg", "se2.wav"};
constexpr int kStreamCount = 5;
constexpr double kEngineSeconds = 30;

void StartStreams()
{
    for (const char* s : kStreams) stream_start(s, 800, true);
}

// 30 s of engine time: the manual device renders 10 ms of output per tick and the service
// thread runs in step with the clock.
void EngineTimeHeadless(double* serviceCpu, double* mixerCpu)
{
    plat_set_clock_step(10);
    sound_set_device(PLAT_AUDIO_MANUAL);
    sound_startup();
    StartStreams();
    std::vector<int16_t> out(441 * 2);
    double mix = 0;
    double process0 = ProcessCpu(), main0 = ThreadCpu();
    for (int tick = 0; tick < kEngineSeconds * 100; ++tick) {
        double m0 = ThreadCpu();
        plat_audio_mix(out.data(), 441);
        mix += ThreadCpu() - m0;
        plat_clock_tick();
    }
    double mainCpu = ThreadCpu() - main0, total = ProcessCpu() - process0;
    if (stream_count() != kStreamCount) BenchDie("a stream ended or failed");
    sound_shutdown();
    plat_set_clock_step(0);
    *serviceCpu = total - mainCpu;
    *mixerCpu = mix;
}

// 30 s of real time on SDL's dummy driver: its thread runs the mixer.
void RealTimeSdlDummy(double* serviceCpu, double* mixerCpu)
{
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    sound_set_device(PLAT_AUDIO_SDL);
    sound_startup();
    if (plat_audio_device() != PLAT_AUDIO_SDL) BenchDie("SDL's dummy audio driver did not open");
    StartStreams();
    uint64_t mixer0 = plat_audio_mixer_cpu_ns();
    double process0 = ProcessCpu(), main0 = ThreadCpu();
    plat_sleep_ms(static_cast<int>(kEngineSeconds * 1000));
    double mainCpu = ThreadCpu() - main0, total = ProcessCpu() - process0;
    *mixerCpu = (plat_audio_mixer_cpu_ns() - mixer0) / 1e9;
    if (stream_count() != kStreamCount) BenchDie("a stream ended or failed");
    sound_shutdown();
    *serviceCpu = total - mainCpu - *mixerCpu;
}

double Percent(double cpu, double seconds) { return 100.0 * cpu / seconds; }

void Report(bool sdl)
{
    double service = 0, mixer = 0;
    if (sdl) RealTimeSdlDummy(&service, &mixer);
    else EngineTimeHeadless(&service, &mixer);
    // The peer: oggdec decoding the same Ogg files (1 minute of music, 6 s of effect).
    double peerMusic = Peer({"oggdec", "-Q", "-o", "/dev/null", "music.ogg"});
    double peerEffect = Peer({"oggdec", "-Q", "-o", "/dev/null", "se1.ogg"});
    std::printf("\n%s, %d streams (Ogg music 44.1 kHz stereo, PCM voice, ADPCM voice, Ogg effect, PCM effect), 30 s:\n",
                sdl ? "SDL dummy driver, real time" : "headless, engine time", kStreamCount);
    std::printf("  service thread%s: %.3f %% of one core (%.3f %% per stream)\n",
                sdl ? " (and SDL's audio thread outside the mixer)" : "", Percent(service, kEngineSeconds),
                Percent(service, kEngineSeconds) / kStreamCount);
    std::printf("  mixer:          %.3f %% of one core (%.3f %% per stream)\n", Percent(mixer, kEngineSeconds),
                Percent(mixer, kEngineSeconds) / kStreamCount);
    std::printf("  together:       %.3f %% per stream (target <= 0.5 %%)\n",
                Percent(service + mixer, kEngineSeconds) / kStreamCount);
    std::printf("  oggdec, same core: music %.3f %% of one core to keep up in real time, effect %.3f %%\n",
                Percent(peerMusic, 60), Percent(peerEffect, 6));
}

// ---- the pieces ------------------------------------------------------------------------------------
SoundSource Source(const char* name)
{
    SoundSource s;
    if (!SoundLocate(name, s)) BenchDie(name);
    return s;
}

void BM_OggDecodeUnit(benchmark::State& state)   // one refill unit of the music (0.2 s)
{
    SoundSource src = Source("music.ogg");
    SoundFormat f;
    std::string why;
    OggDecoder* d = OggOpen(src, f, why);
    std::vector<uint8_t> out(35280);
    for (auto _ : state) {
        bool end = false;
        OggRead(d, out.data(), out.size(), &end);
        if (end) { OggClose(d); d = OggOpen(src, f, why); }
    }
    OggClose(d);
    state.SetBytesProcessed(int64_t(state.iterations()) * 35280);
}
BENCHMARK(BM_OggDecodeUnit);

void BM_AdpcmDecodeUnit(benchmark::State& state)   // one refill unit of the ADPCM voice
{
    WavFile w;
    std::string why;
    if (!WavOpen(Source("voice2.wav"), w, why)) BenchDie(why);
    FILE* f = SoundOpenAt(w.src, 0);
    std::vector<uint8_t> out;
    for (auto _ : state) {
        out.clear();
        bool end = false;
        WavRead(w, f, 35280, out, &end);
    }
    std::fclose(f);
    state.SetBytesProcessed(int64_t(state.iterations()) * 35280);
}
BENCHMARK(BM_AdpcmDecodeUnit);

// The mixer over 1024 output frames with n buffers: at the output rate, or resampled.
void BM_Mix(benchmark::State& state)
{
    plat_audio_open(PLAT_AUDIO_MANUAL);
    uint32_t rate = state.range(1) ? 22050 : 44100;
    std::vector<int> buffers;
    for (int i = 0; i < state.range(0); ++i) {
        int b = plat_audio_buffer_create(plat_audio_pcm_format(2, rate, 16), 705600, 1);
        plat_audio_buffer_set_volume(b, -600);
        plat_audio_buffer_play(b, true);
        buffers.push_back(b);
    }
    std::vector<int16_t> out(2048);
    for (auto _ : state) plat_audio_mix(out.data(), 1024);
    plat_audio_close();
    state.SetItemsProcessed(int64_t(state.iterations()) * 1024);
}
BENCHMARK(BM_Mix)->ArgsProduct({{1, 5}, {0, 1}})->ArgNames({"buffers", "resampled"});
}  // namespace

int main(int argc, char** argv)
{
    bool sdl = false;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--sdl-dummy") == 0) { sdl = true; for (int k = i; k < argc - 1; ++k) argv[k] = argv[k + 1]; --argc; }
    g_cpu = PinToThisCore();   // ours and the peer on one core
    MakeFixtures();
    Report(sdl);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    plat_remove_tree(g_dir);
    return 0;
}
