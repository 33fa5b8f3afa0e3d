// audio.cpp -- sound buffers and the mixer behind them.
//
// A buffer is a ring of PCM frames with a play cursor that moves at the buffer's frequency.
// With the SDL device the mixer moves it as it renders; with the null device it follows the
// engine clock (plat_time_ms, so a clock step moves it too); with the manual device only
// plat_audio_mix moves it. The mixer resamples each buffer to the output rate with a
// windowed-sinc filter, applies volume and pan as gains and ramps every gain change (volume,
// pan, start, stop, release) over a few milliseconds so that nothing clicks.
//
// One lock (the device lock, re-entrant) guards the buffers; the mixer holds it while it
// renders, a buffer lock holds it until the matching unlock.
#include "platform/platform.h"
#include "platform/audio_internal.h"
#include <algorithm>
#include <cmath>     // Required for: pow, sin, sqrt
#include <cstring>   // Required for: memset
#include <memory>
#include <mutex>
#include <vector>

namespace {

// ---- the windowed-sinc kernel --------------------------------------------------------------
constexpr int kPhases = 128;          // kernel tables per input sample (interpolated between)
constexpr int kHalfTaps = 8;          // zero crossings on each side at full bandwidth
constexpr int kMaxHalfTaps = 32;      // downsampling widens the kernel up to this
constexpr double kKaiserBeta = 8.0;

struct Kernel {
    int cutoffKey;                    // cutoff in 1/256 of the input Nyquist
    int half;                         // taps on each side
    std::vector<float> table;         // (kPhases + 1) rows of 2 * half taps
};

double BesselI0(double x)
{
    double sum = 1, term = 1, q = x * x / 4;
    for (int k = 1; k < 50; ++k) {
        term *= q / (static_cast<double>(k) * k);
        sum += term;
        if (term < sum * 1e-12) break;
    }
    return sum;
}

std::unique_ptr<Kernel> MakeKernel(int cutoffKey)
{
    auto k = std::make_unique<Kernel>();
    k->cutoffKey = cutoffKey;
    double cutoff = cutoffKey / 256.0;
    k->half = std::min(kMaxHalfTaps, static_cast<int>(std::ceil(kHalfTaps / cutoff)));
    int taps = 2 * k->half;
    k->table.resize(static_cast<size_t>(kPhases + 1) * taps);
    double i0Beta = BesselI0(kKaiserBeta);
    for (int p = 0; p <= kPhases; ++p) {
        float* row = &k->table[static_cast<size_t>(p) * taps];
        double sum = 0;
        for (int t = 0; t < taps; ++t) {
            // tap t weighs input sample i0 - half + 1 + t for a position i0 + p / kPhases
            double x = (t - k->half + 1) - static_cast<double>(p) / kPhases;
            double r = x / k->half;
            double w = std::fabs(r) >= 1 ? 0 : BesselI0(kKaiserBeta * std::sqrt(1 - r * r)) / i0Beta;
            double a = M_PI * cutoff * x;
            double s = std::fabs(x) < 1e-9 ? cutoff : cutoff * std::sin(a) / a;
            row[t] = static_cast<float>(s * w);
            sum += s * w;
        }
        for (int t = 0; t < taps; ++t) row[t] = static_cast<float>(row[t] / sum);   // unity gain at DC
    }
    return k;
}

// ---- buffers -------------------------------------------------------------------------------
struct Buffer {
    int id = 0;
    PlatAudioFormat format{};
    std::vector<uint8_t> data;
    uint32_t frames = 0;
    bool playing = false;
    bool looping = false;
    uint64_t pos = 0;                 // play position in frames, 32.32 fixed point
    uint32_t frequency = 0;
    int32_t volume = 0, pan = 0;
    const Kernel* kernel = nullptr;   // null: the frequency equals the output rate
    // mixer gains: current, target and the ramp between them
    float gain[2] = {0, 0}, target[2] = {0, 0}, step[2] = {0, 0};
    int rampLeft = 0;
    bool stopping = false;            // ramping out, then stopped
    bool released = false;            // ramping out, then freed
    // null device: the clock time the position was last brought up to, and the remainder
    uint32_t clockBase = 0;
    uint64_t clockRest = 0;           // frames x 1000 not yet added to pos
};

struct Device {
    std::recursive_mutex lock;
    bool ready = false;
    int kind = PLAT_AUDIO_NULL;
    PlatAudioFormat output{};
    std::vector<std::unique_ptr<Buffer>> buffers;   // live ones and released ones still fading
    std::vector<std::unique_ptr<Kernel>> kernels;   // never freed: a few dozen at most
    int nextId = 0;
    int rampFrames = 220;
    std::vector<float> mixScratch;
    std::string error;
} g_dev;

Buffer* Find(int id)
{
    if (id <= 0) return nullptr;
    for (auto& b : g_dev.buffers)
        if (b->id == id && !b->released) return b.get();
    return nullptr;
}

float DbToGain(int32_t db100) { return db100 <= -10000 ? 0.0f : static_cast<float>(std::pow(10.0, db100 / 2000.0)); }

// New targets from volume and pan; ramps when the mixer renders this buffer.
void Retarget(Buffer* b, bool audible)
{
    float v = audible ? DbToGain(b->volume) : 0.0f;
    float left = v * (b->pan > 0 ? DbToGain(-b->pan) : 1.0f);
    float right = v * (b->pan < 0 ? DbToGain(b->pan) : 1.0f);
    b->target[0] = left;
    b->target[1] = right;
    if (g_dev.kind == PLAT_AUDIO_NULL) {
        b->gain[0] = left; b->gain[1] = right; b->rampLeft = 0;
        return;
    }
    b->rampLeft = g_dev.rampFrames;
    for (int c = 0; c < 2; ++c) b->step[c] = (b->target[c] - b->gain[c]) / g_dev.rampFrames;
}

const Kernel* KernelFor(uint32_t frequency)
{
    uint32_t rate = g_dev.output.rate;
    if (frequency == rate || rate == 0) return nullptr;
    double cutoff = 0.95 * std::min(1.0, static_cast<double>(rate) / frequency);
    int key = std::max(1, static_cast<int>(cutoff * 256 + 0.5));
    for (auto& k : g_dev.kernels)
        if (k->cutoffKey == key) return k.get();
    g_dev.kernels.push_back(MakeKernel(key));
    return g_dev.kernels.back().get();
}

uint64_t FrameLimit(const Buffer* b) { return static_cast<uint64_t>(b->frames) << 32; }

// Moves the position by whole frames and a fraction; false when a buffer played once ran out.
bool Advance(Buffer* b, uint64_t delta)
{
    uint64_t limit = FrameLimit(b);
    b->pos += delta;
    if (b->pos < limit) return true;
    if (b->looping) { b->pos %= limit; return true; }
    b->pos = 0;
    b->playing = false;
    b->stopping = false;
    return false;
}

// Null device: the position follows the engine clock.
void FollowClock(Buffer* b)
{
    if (g_dev.kind != PLAT_AUDIO_NULL) return;
    uint32_t now = plat_time_ms();
    if (b->playing) {
        uint64_t acc = static_cast<uint64_t>(now - b->clockBase) * b->frequency + b->clockRest;
        b->clockRest = acc % 1000;
        Advance(b, (acc / 1000) << 32);
    }
    b->clockBase = now;
}

void FreeFinished()
{
    auto& v = g_dev.buffers;
    v.erase(std::remove_if(v.begin(), v.end(), [](const std::unique_ptr<Buffer>& b) { return b->released && !b->playing; }),
            v.end());
}

bool ValidFormat(const PlatAudioFormat& f)
{
    return f.formatTag == 1 && (f.channels == 1 || f.channels == 2) && (f.bits == 8 || f.bits == 16) &&
           f.blockAlign == f.channels * f.bits / 8 && f.rate >= 100 && f.rate <= 200000;
}

// ---- mixing ----------------------------------------------------------------------------------
inline float Sample(const Buffer* b, int64_t frame, int channel)
{
    if (frame < 0 || frame >= b->frames) {
        if (!b->looping) return 0.0f;
        frame %= static_cast<int64_t>(b->frames);
        if (frame < 0) frame += b->frames;
    }
    size_t i = static_cast<size_t>(frame) * b->format.channels + channel;
    if (b->format.bits == 16) {
        int16_t s;
        std::memcpy(&s, &b->data[i * 2], 2);
        return s * (1.0f / 32768.0f);
    }
    return (static_cast<int>(b->data[i]) - 128) * (1.0f / 128.0f);
}

// The buffer's frame at the current position (both channels; mono repeats).
inline void Fetch(const Buffer* b, float* lr)
{
    int64_t i0 = static_cast<int64_t>(b->pos >> 32);
    int ch = b->format.channels;
    if (!b->kernel && (b->pos & 0xFFFFFFFFu) == 0) {
        lr[0] = Sample(b, i0, 0);
        lr[1] = ch == 2 ? Sample(b, i0, 1) : lr[0];
        return;
    }
    const Kernel* k = b->kernel;   // set whenever the position can be fractional
    int half = k->half;
    int taps = 2 * half;
    uint32_t frac = static_cast<uint32_t>(b->pos & 0xFFFFFFFFu);
    uint32_t scaled = static_cast<uint32_t>((static_cast<uint64_t>(frac) * kPhases) >> 16);   // phase in 16.16
    int phase = static_cast<int>(scaled >> 16);
    float t = (scaled & 0xFFFF) * (1.0f / 65536.0f);
    const float* r0 = &k->table[static_cast<size_t>(phase) * taps];
    const float* r1 = r0 + taps;
    float acc0 = 0, acc1 = 0;
    int64_t first = i0 - half + 1;
    if (b->format.bits == 16 && first >= 0 && first + taps <= static_cast<int64_t>(b->frames)) {
        // the whole window lies inside the ring: straight reads
        const int16_t* p = reinterpret_cast<const int16_t*>(b->data.data()) + first * ch;
        if (ch == 1) {
            for (int j = 0; j < taps; ++j) acc0 += (r0[j] + (r1[j] - r0[j]) * t) * p[j];
        } else {
            for (int j = 0; j < taps; ++j) {
                float w = r0[j] + (r1[j] - r0[j]) * t;
                acc0 += w * p[2 * j];
                acc1 += w * p[2 * j + 1];
            }
        }
        lr[0] = acc0 * (1.0f / 32768.0f);
        lr[1] = ch == 2 ? acc1 * (1.0f / 32768.0f) : lr[0];
        return;
    }
    for (int j = 0; j < taps; ++j) {
        float w = r0[j] + (r1[j] - r0[j]) * t;
        acc0 += w * Sample(b, first + j, 0);
        if (ch == 2) acc1 += w * Sample(b, first + j, 1);
    }
    lr[0] = acc0;
    lr[1] = ch == 2 ? acc1 : acc0;
}

void MixBuffer(Buffer* b, float* acc, int frames, int outCh)
{
    uint64_t step = (static_cast<uint64_t>(b->frequency) << 32) / g_dev.output.rate;
    for (int n = 0; n < frames; ++n) {
        if (b->rampLeft == 0 && b->gain[0] == 0 && b->gain[1] == 0) {
            if (b->stopping || b->released) { b->playing = false; b->stopping = false; return; }
            // silent: only the cursor moves
            if (!Advance(b, step * static_cast<uint64_t>(frames - n))) return;
            return;
        }
        float lr[2];
        Fetch(b, lr);
        if (b->rampLeft > 0) {
            if (--b->rampLeft == 0) { b->gain[0] = b->target[0]; b->gain[1] = b->target[1]; }
            else { b->gain[0] += b->step[0]; b->gain[1] += b->step[1]; }
        }
        if (outCh == 2) {
            acc[2 * n] += lr[0] * b->gain[0];
            acc[2 * n + 1] += lr[1] * b->gain[1];
        } else {
            acc[n] += 0.5f * (lr[0] * b->gain[0] + lr[1] * b->gain[1]);
        }
        if (!Advance(b, step)) return;
    }
}

}  // namespace

// ---- the device --------------------------------------------------------------------------------
PlatAudioFormat plat_audio_pcm_format(int channels, uint32_t rate, int bits)
{
    PlatAudioFormat f{};
    f.formatTag = 1;
    f.channels = channels;
    f.rate = rate;
    f.bits = bits;
    f.blockAlign = channels * bits / 8;
    f.bytesPerSec = rate * static_cast<uint32_t>(f.blockAlign);
    return f;
}

bool plat_audio_open(int device)
{
    std::lock_guard<std::recursive_mutex> lock(g_dev.lock);
    if (g_dev.ready) return true;
    g_dev.error.clear();
    g_dev.kind = device;
    g_dev.output = plat_audio_pcm_format(2, 44100, 16);
    if (device == PLAT_AUDIO_SDL) {
        PlatAudioFormat got;
        std::string why;
        if (!PlatAudioSdlOpen(&got, why)) { g_dev.error = why; return false; }
        g_dev.output = got;
    }
    g_dev.rampFrames = std::max(1, static_cast<int>(g_dev.output.rate * 5 / 1000));   // 5 ms
    g_dev.ready = true;
    if (device == PLAT_AUDIO_SDL) PlatAudioSdlStart();
    return true;
}

void plat_audio_close()
{
    bool sdl;
    {
        std::lock_guard<std::recursive_mutex> lock(g_dev.lock);
        if (!g_dev.ready) return;
        sdl = g_dev.kind == PLAT_AUDIO_SDL;
        g_dev.ready = false;
    }
    if (sdl) PlatAudioSdlClose();   // outside the lock: the callback may be waiting for it
    std::lock_guard<std::recursive_mutex> lock(g_dev.lock);
    g_dev.buffers.clear();
}

bool plat_audio_ready() { std::lock_guard<std::recursive_mutex> lock(g_dev.lock); return g_dev.ready; }
int plat_audio_device() { return g_dev.kind; }
PlatAudioFormat plat_audio_output_format() { std::lock_guard<std::recursive_mutex> lock(g_dev.lock); return g_dev.output; }
const char* plat_audio_error() { return g_dev.error.c_str(); }

int plat_audio_buffer_create(const PlatAudioFormat& format, uint32_t size, uint8_t fill)
{
    std::lock_guard<std::recursive_mutex> lock(g_dev.lock);
    if (!g_dev.ready || !ValidFormat(format)) return 0;
    if (size == 0 || size % format.blockAlign != 0 || size > (64u << 20)) return 0;
    FreeFinished();
    auto b = std::make_unique<Buffer>();
    b->id = ++g_dev.nextId;
    b->format = format;
    b->format.bytesPerSec = format.rate * static_cast<uint32_t>(format.blockAlign);
    b->data.assign(size, fill);
    b->frames = size / format.blockAlign;
    b->frequency = format.rate;
    b->kernel = KernelFor(b->frequency);
    Retarget(b.get(), false);
    b->gain[0] = b->gain[1] = 0;
    b->rampLeft = 0;
    int id = b->id;
    g_dev.buffers.push_back(std::move(b));
    return id;
}

void plat_audio_buffer_release(int buffer)
{
    std::lock_guard<std::recursive_mutex> lock(g_dev.lock);
    Buffer* b = Find(buffer);
    if (!b) return;
    b->released = true;
    if (g_dev.kind == PLAT_AUDIO_NULL || !b->playing) b->playing = false;
    else Retarget(b, false);
    FreeFinished();
}

bool plat_audio_buffer_play(int buffer, bool loop)
{
    std::lock_guard<std::recursive_mutex> lock(g_dev.lock);
    Buffer* b = Find(buffer);
    if (!b) return false;
    FollowClock(b);
    if (!b->playing || b->stopping) {
        if (!b->playing) { b->gain[0] = b->gain[1] = 0; }
        b->playing = true;
        b->stopping = false;
        Retarget(b, true);
    }
    b->looping = loop;
    return true;
}

bool plat_audio_buffer_stop(int buffer)
{
    std::lock_guard<std::recursive_mutex> lock(g_dev.lock);
    Buffer* b = Find(buffer);
    if (!b) return false;
    FollowClock(b);
    if (!b->playing || b->stopping) return true;
    if (g_dev.kind == PLAT_AUDIO_NULL) { b->playing = false; return true; }
    b->stopping = true;
    Retarget(b, false);
    return true;
}

bool plat_audio_buffer_playing(int buffer)
{
    std::lock_guard<std::recursive_mutex> lock(g_dev.lock);
    Buffer* b = Find(buffer);
    if (!b) return false;
    FollowClock(b);
    return b->playing && !b->stopping;
}

bool plat_audio_buffer_position(int buffer, uint32_t* play, uint32_t* write)
{
    std::lock_guard<std::recursive_mutex> lock(g_dev.lock);
    Buffer* b = Find(buffer);
    if (!b) return false;
    FollowClock(b);
    uint32_t frame = static_cast<uint32_t>(b->pos >> 32);
    uint32_t ahead = 0;
    if (g_dev.kind == PLAT_AUDIO_SDL && b->playing) {
        // what the device has taken already: one period of output plus the filter's reach
        ahead = static_cast<uint32_t>(static_cast<uint64_t>(PlatAudioSdlPeriod()) * b->frequency / g_dev.output.rate) + kMaxHalfTaps;
    }
    if (play) *play = frame * b->format.blockAlign;
    if (write) *write = static_cast<uint32_t>((frame + ahead) % b->frames) * b->format.blockAlign;
    return true;
}

bool plat_audio_buffer_set_position(int buffer, uint32_t play)
{
    std::lock_guard<std::recursive_mutex> lock(g_dev.lock);
    Buffer* b = Find(buffer);
    if (!b) return false;
    FollowClock(b);
    uint32_t frame = play / b->format.blockAlign;
    if (frame >= b->frames) return false;
    b->pos = static_cast<uint64_t>(frame) << 32;
    b->clockRest = 0;
    return true;
}

// Volume or pan: a new value in range, and a playing buffer glides to it.
static bool SetGainValue(int buffer, int32_t Buffer::*field, int32_t value, int32_t lo, int32_t hi)
{
    std::lock_guard<std::recursive_mutex> lock(g_dev.lock);
    Buffer* b = Find(buffer);
    if (!b || value < lo || value > hi) return false;
    b->*field = value;
    if (b->playing && !b->stopping) Retarget(b, true);
    return true;
}

bool plat_audio_buffer_set_volume(int buffer, int32_t db100) { return SetGainValue(buffer, &Buffer::volume, db100, -10000, 0); }
bool plat_audio_buffer_set_pan(int buffer, int32_t pan) { return SetGainValue(buffer, &Buffer::pan, pan, -10000, 10000); }

bool plat_audio_buffer_set_frequency(int buffer, uint32_t hz)
{
    std::lock_guard<std::recursive_mutex> lock(g_dev.lock);
    Buffer* b = Find(buffer);
    if (!b) return false;
    if (hz == 0) hz = b->format.rate;
    if (hz < 100 || hz > 200000) return false;
    FollowClock(b);
    b->frequency = hz;
    b->kernel = KernelFor(hz);
    if (!b->kernel) b->pos &= ~static_cast<uint64_t>(0xFFFFFFFFu);   // whole frames again: no filter needed
    return true;
}

bool plat_audio_buffer_lock(int buffer, uint32_t offset, uint32_t bytes, void** part1, uint32_t* bytes1,
                            void** part2, uint32_t* bytes2)
{
    g_dev.lock.lock();
    Buffer* b = Find(buffer);
    uint32_t size = b ? static_cast<uint32_t>(b->data.size()) : 0;
    if (!b || offset >= size || bytes > size || bytes == 0) { g_dev.lock.unlock(); return false; }
    uint32_t first = std::min(bytes, size - offset);
    *part1 = b->data.data() + offset;
    *bytes1 = first;
    if (part2) *part2 = first < bytes ? b->data.data() : nullptr;
    if (bytes2) *bytes2 = bytes - first;
    return true;   // the device lock stays held until the unlock
}

bool plat_audio_buffer_unlock(int buffer)
{
    // Only the thread that holds the lock from plat_audio_buffer_lock may get here with it held.
    bool known = Find(buffer) != nullptr;
    g_dev.lock.unlock();
    return known;
}

void plat_audio_mix(int16_t* out, int frames)
{
    std::lock_guard<std::recursive_mutex> lock(g_dev.lock);
    int outCh = g_dev.output.channels > 0 ? g_dev.output.channels : 2;
    size_t n = static_cast<size_t>(frames) * outCh;
    if (!g_dev.ready || frames <= 0) { if (frames > 0) std::memset(out, 0, n * sizeof(int16_t)); return; }
    if (g_dev.mixScratch.size() < n) g_dev.mixScratch.resize(n);
    float* acc = g_dev.mixScratch.data();
    std::fill(acc, acc + n, 0.0f);
    for (auto& b : g_dev.buffers)
        if (b->playing) MixBuffer(b.get(), acc, frames, outCh);
    for (size_t i = 0; i < n; ++i) {
        float v = acc[i] * 32768.0f;
        out[i] = static_cast<int16_t>(v >= 32767.0f ? 32767 : v <= -32768.0f ? -32768 : std::lrint(v));
    }
}
