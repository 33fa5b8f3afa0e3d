// audio_sdl.cpp -- the SDL audio device: its callback renders the mixer's output.
#include "platform/audio_internal.h"
#include <SDL2/SDL.h>
#include <atomic>
#include <ctime>     // Required for: clock_gettime (thread CPU time of the callback)

namespace {
SDL_AudioDeviceID g_device = 0;
int g_period = 1024;
std::atomic<uint64_t> g_mixerNs{0};

uint64_t ThreadCpuNs()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

void SDLCALL Render(void*, Uint8* stream, int len)
{
    uint64_t start = ThreadCpuNs();
    PlatAudioFormat f = plat_audio_output_format();
    int frames = len / (2 * (f.channels > 0 ? f.channels : 2));
    plat_audio_mix(reinterpret_cast<int16_t*>(stream), frames);
    g_mixerNs += ThreadCpuNs() - start;
}

// The output formats tried in order: 44100 Hz stereo, 22050 Hz stereo, 22050 Hz mono.
constexpr struct { int channels; int rate; } kOutputs[] = {{2, 44100}, {2, 22050}, {1, 22050}};
}  // namespace

bool PlatAudioSdlOpen(PlatAudioFormat* got, std::string& why)
{
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) { why = SDL_GetError(); return false; }
    for (const auto& o : kOutputs) {
        SDL_AudioSpec want{}, have{};
        want.freq = o.rate;
        want.format = AUDIO_S16SYS;
        want.channels = static_cast<Uint8>(o.channels);
        want.samples = 1024;
        want.callback = Render;
        // No changes allowed: SDL converts to whatever the hardware takes.
        g_device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (g_device) {
            g_period = have.samples ? have.samples : 1024;
            *got = plat_audio_pcm_format(o.channels, static_cast<uint32_t>(o.rate), 16);
            return true;
        }
        why = SDL_GetError();
    }
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
}

void PlatAudioSdlStart() { if (g_device) SDL_PauseAudioDevice(g_device, 0); }

void PlatAudioSdlClose()
{
    if (!g_device) return;
    SDL_CloseAudioDevice(g_device);   // waits for a running callback
    g_device = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

int PlatAudioSdlPeriod() { return g_period; }
uint64_t plat_audio_mixer_cpu_ns() { return g_mixerNs.load(); }
