// stream.cpp -- the stream operations the script side calls, and the device start.
//
// Requests only change fields of the stream record under the list lock; the service thread
// applies them to the device on its next pass. Unknown ids (0, or streams already retired)
// are ignored by every operation.
#include "sound/sound.h"
#include "sound/stream_internal.h"
#include "services/services.h"
#include "platform/base.h"
#include <algorithm>
#include <cmath>
#include <cstdio>

std::recursive_mutex g_streamListLock;
std::mutex g_serviceLock;
std::vector<AudioStream*> g_streams;

namespace {
using ListGuard = std::lock_guard<std::recursive_mutex>;

int32_t g_lastStreamId = 0;
bool g_nextFast = false;
bool g_nextPanSet = false;
int g_nextPan = 0;

int g_deviceChoice = -1;       // -1: SDL, or the null device when headless
bool g_deviceTried = false;
bool g_deviceWarned = false;

std::mutex g_reportLock;
std::vector<std::string> g_reports;

constexpr size_t kNameLimit = 259;   // names are kept in 260 bytes

// Lowercase ASCII letters only; the second byte of a Shift-JIS character stays as it is.
std::string Lower(const char* text)
{
    std::string s = text ? text : "";
    if (s.size() > kNameLimit) s.resize(kNameLimit);
    for (size_t i = 0; i < s.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (SjisLead(c)) { ++i; continue; }
        if (c >= 'A' && c <= 'Z') s[i] = static_cast<char>(c + 32);
    }
    return s;
}

uint32_t NowNonZero()
{
    uint32_t now = plat_time_ms();
    return now ? now : 1;
}
}  // namespace

AudioStream* FindStream(int32_t id)
{
    if (id == 0) return nullptr;
    ListGuard g(g_streamListLock);
    for (AudioStream* s : g_streams)
        if (s->id == id) return s;
    return nullptr;
}

int32_t VolumeToDb(int volume, int reference)
{
    if (reference <= 0) return 0;
    if (volume <= 0) return -10000;
    double c = 2000.0 * std::log10(static_cast<double>(volume) / reference);
    if (c <= -10000) return -10000;
    if (c > 0) return 0;
    return static_cast<int32_t>(c);   // toward zero
}

bool TimePassed(uint32_t t, uint32_t now)
{
    int32_t ahead = static_cast<int32_t>(t - now);
    return ahead < 0 || ahead > static_cast<int32_t>(kTimeFarAway);
}

// ---- reports from the service thread ------------------------------------------------------------
void QueueSoundReport(const std::string& text)
{
    std::lock_guard<std::mutex> g(g_reportLock);
    g_reports.push_back(text);
}

void sound_show_pending_reports()
{
    std::vector<std::string> now;
    {
        std::lock_guard<std::mutex> g(g_reportLock);
        now.swap(g_reports);
    }
    for (const std::string& t : now) HostFatalBox("%s", t.c_str());
}

// ---- the device ------------------------------------------------------------------------------------
void sound_set_device(int device) { g_deviceChoice = device; }

void audio_init()
{
    if (g_deviceTried) return;
    g_deviceTried = true;
    // A stepped clock runs apart from real time, which a real device cannot follow.
    bool nullDevice = plat_is_headless() || plat_clock_stepped();
    int device = g_deviceChoice >= 0 ? g_deviceChoice : nullDevice ? PLAT_AUDIO_NULL : PLAT_AUDIO_SDL;
    if (plat_audio_open(device)) return;
    std::fprintf(stderr, "velkin: no audio device could be opened (%s); the game goes on without sound\n", plat_audio_error());
    if (!g_deviceWarned) {
        g_deviceWarned = true;
        HostWarningBox("DirectSoundのイニシャライズに失敗しました");
    }
    // Silent, but statuses, ends and fades still follow the clock.
    plat_audio_open(PLAT_AUDIO_NULL);
}

bool audio_ready() { return plat_audio_ready(); }
void SoundForgetDeviceWarning() { g_deviceWarned = false; }

void audio_release_device()
{
    {
        ListGuard g(g_streamListLock);
        std::lock_guard<std::mutex> s(g_serviceLock);
        for (AudioStream* st : g_streams) {
            if (st->buffer) plat_audio_buffer_release(st->buffer);
            st->buffer = 0;
            st->active = false;
        }
        while (!g_streams.empty()) RetireStream(g_streams.front());
    }
    plat_audio_close();
    g_deviceTried = false;
}

// ---- the operations ---------------------------------------------------------------------------------
int32_t stream_start(const char* file, int volume, bool loop) { return stream_start_pair(file, "", volume, loop); }

int32_t stream_start_pair(const char* file, const char* loopFile, int volume, bool loop)
{
    sound_show_pending_reports();
    audio_init();
    ListGuard g(g_streamListLock);
    auto* s = new AudioStream;
    if (++g_lastStreamId <= 0) g_lastStreamId = 1;   // after 2^31 streams
    s->id = g_lastStreamId;
    s->name = Lower(file);
    s->name2 = Lower(loopFile);
    s->loop = loop ? -1 : 0;
    s->volume = volume;
    s->fast = g_nextFast;
    if (g_nextPanSet) { s->pan = g_nextPan; s->panDirty = true; }
    g_nextFast = false;
    g_nextPanSet = false;
    g_nextPan = 0;
    g_streams.insert(g_streams.begin(), s);
    return s->id;
}

void stream_replace(int32_t id, const char* file, const char* loopFile, bool loop)
{
    ListGuard g(g_streamListLock);
    AudioStream* s = FindStream(id);
    if (!s || !s->active) return;
    s->reachedEnd = false;
    s->loop = -1;   // the current file plays on until the switch
    s->nextLoop = loop;
    s->endTime = 0;
    if (s->exhausted) s->stopTime = 0;   // the follow-up starts where the data ended
    s->next = Lower(file);
    s->next2 = Lower(loopFile);
}

void stream_set_volume(int32_t id, int volume)
{
    ListGuard g(g_streamListLock);
    if (AudioStream* s = FindStream(id)) {
        s->volume = volume;
        s->volumeDirty = true;
        s->fadeStart = 0;
    }
}

static void Fade(AudioStream* s, int target, int timeMs, bool stops)
{
    s->fadeStart = NowNonZero();
    s->fadeTime = static_cast<uint32_t>(std::max(1, timeMs));
    s->fadeFrom = s->volume;
    s->fadeDelta = target - s->volume;
    s->fadeStops = stops;
}

void stream_fade(int32_t id, int target, int timeMs)
{
    ListGuard g(g_streamListLock);
    if (AudioStream* s = FindStream(id)) Fade(s, target, timeMs, false);
}

void stream_fadeout(int32_t id, int target, int timeMs)
{
    ListGuard g(g_streamListLock);
    AudioStream* s = FindStream(id);
    if (!s) return;
    Fade(s, target, timeMs, true);
    if (!s->buffer || timeMs <= 0) s->active = false;
}

void stream_stop(int32_t id)
{
    ListGuard g(g_streamListLock);
    if (AudioStream* s = FindStream(id)) s->active = false;
}

int stream_status(int32_t id)
{
    sound_show_pending_reports();
    ListGuard g(g_streamListLock);
    AudioStream* s = FindStream(id);
    if (!s || !s->active) return 0;
    return s->reachedEnd ? -1 : 1;
}

void stream_clear_ended(int32_t id)
{
    ListGuard g(g_streamListLock);
    if (AudioStream* s = FindStream(id)) {
        // The end that was reported has played: its time would report it again on the next
        // pass, so the next pass through the data end sets a new one.
        if (s->reachedEnd) s->endTime = 0;
        s->reachedEnd = false;
    }
}

void stream_pause(int32_t id)
{
    ListGuard g(g_streamListLock);
    AudioStream* s = FindStream(id);
    if (s && s->pauseState == 0) { s->pauseState = 1; s->resumeRequest = false; }
}

void stream_resume(int32_t id)
{
    ListGuard g(g_streamListLock);
    AudioStream* s = FindStream(id);
    if (s && s->pauseState != 0) s->resumeRequest = true;
}

void stream_set_pan(int32_t id, int pan)
{
    ListGuard g(g_streamListLock);
    if (AudioStream* s = FindStream(id)) { s->pan = pan; s->panDirty = true; }
}

void stream_set_frequency(int32_t id, int hertz)
{
    ListGuard g(g_streamListLock);
    if (AudioStream* s = FindStream(id)) { s->frequency = hertz; s->frequencyDirty = true; }
}

void next_stream_fast()
{
    ListGuard g(g_streamListLock);
    g_nextFast = true;
}

void next_stream_pan(int pan)
{
    ListGuard g(g_streamListLock);
    g_nextPan = pan;
    g_nextPanSet = true;
}

void stream_stop_all()
{
    sound_show_pending_reports();
    StartServiceThread();
    // Every stream is retired here under both locks, which is what waiting for the thread to
    // retire them would come to, without the wait.
    ListGuard g(g_streamListLock);
    std::lock_guard<std::mutex> s(g_serviceLock);
    for (AudioStream* st : g_streams) st->active = false;
    while (!g_streams.empty()) RetireStream(g_streams.front());
    g_nextFast = false;
    g_nextPanSet = false;
    g_nextPan = 0;
}

bool stream_inspect(int32_t id, StreamInspect* out)
{
    ListGuard g(g_streamListLock);
    AudioStream* s = FindStream(id);
    if (!s) return false;
    *out = StreamInspect{s->buffer, s->lastDb, s->volume, s->write, s->reachedEnd, s->active, s->second,
                         s->endTime, s->stopTime, s->name, s->name2, s->output};
    return true;
}

int stream_count()
{
    ListGuard g(g_streamListLock);
    return static_cast<int>(g_streams.size());
}
