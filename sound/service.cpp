// service.cpp -- the audio service thread: it opens new streams, keeps every buffer filled
// ahead of its play cursor, applies the requests the script side posted and retires streams
// that ended.
//
// Timing: the thread wakes every 100 ms; a pass runs when at least 80 ms have passed since
// the last one, and before each stream it lets go of both locks for 10 ms so that script
// requests get through. Each pass refills at most one unit per stream. Under a clock step the
// sleeps are engine time (plat_clock_sleep), so passes land on the same frames in every run.
//
// A refill always writes whole units: when a file ends inside one, the rest comes from the
// file that follows (the loop file, a queued follow-up, or the same file again), so loops
// have no gap; after the last file, silence.
#include "sound/sound.h"
#include "sound/stream_internal.h"
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {
std::thread* g_thread = nullptr;      // never destroyed while running: see StopServiceThread
std::atomic<bool> g_running{false};
uint32_t g_lastPass = 0;

constexpr uint32_t kPcmUnit = 35280;
constexpr uint32_t kAdpcmUnit = 8820;
// A loop of a few samples would restart (and an Ogg file re-open) thousands of times in one
// refill with the locks held: past this many file ends the rest of the unit is silence.
constexpr int kMaxEndsPerRefill = 64;

bool Contains(const std::string& s, const char* part) { return s.find(part) != std::string::npos; }

uint8_t SilenceByte(const AudioStream* s) { return s->output.bits == 8 ? 0x80 : 0; }

void CloseReader(AudioStream* s)
{
    OggClose(s->decoder);
    s->decoder = nullptr;
}

// Opens name for reading: as WAV when it says ".wav", else (or when that fails) as Ogg when
// it says ".ogg". Fills the source format; the reason when neither works.
bool OpenReader(AudioStream* s, const std::string& name, std::string& why)
{
    CloseReader(s);
    why = "the file is not found";
    SoundSource src;
    bool wav = Contains(name, ".wav");
    if (wav) {
        if (!SoundLocate(name.c_str(), src)) why = "the file is not found";
        else if (WavOpen(src, s->wav, why)) { s->curOgg = false; s->source = s->wav.format; return true; }
    }
    if (Contains(name, ".ogg")) {
        if (!SoundLocate(name.c_str(), src)) { if (!wav) why = "the file is not found"; }
        else if ((s->decoder = OggOpen(src, s->source, why)) != nullptr) { s->curOgg = true; s->wav.src = src; return true; }
    }
    return false;
}

// The buffer's format and the refill units, from the first file.
void SetOutput(AudioStream* s)
{
    const SoundFormat& f = s->source;
    if (!s->curOgg && f.tag == 1) {
        s->output = plat_audio_pcm_format(f.channels, f.rate, f.bits);
        s->sourceUnit = s->outputUnit = kPcmUnit - kPcmUnit % f.blockAlign;
    } else if (!s->curOgg) {
        s->output = plat_audio_pcm_format(f.channels, f.rate, 16);
        s->sourceUnit = std::max<uint32_t>(kAdpcmUnit - kAdpcmUnit % f.blockAlign, f.blockAlign);
        s->outputUnit = 4 * s->sourceUnit;
    } else {
        s->output = plat_audio_pcm_format(f.channels, f.rate, 16);
        s->sourceUnit = 0;
        s->outputUnit = kPcmUnit;
    }
}

bool SameOutput(const AudioStream* s)
{
    const SoundFormat& f = s->source;
    int bits = !s->curOgg && f.tag == 1 ? f.bits : 16;
    return f.channels == s->output.channels && f.rate == s->output.rate && bits == s->output.bits;
}

// The stream has no more data: it reports its end and is retired once what is queued has played.
void EndStream(AudioStream* s)
{
    s->exhausted = true;
    if (s->endTime == 0) s->endTime = kTimeCompute;
    if (s->stopTime == 0) s->stopTime = kTimeCompute;
}

// Switches to another file at the end of one; false when it cannot be played (the stream ends).
bool SwitchTo(AudioStream* s, const std::string& name)
{
    std::string why;
    if (!OpenReader(s, name, why)) {
        std::fprintf(stderr, "velkin: sound %s cannot be played (%s); the stream ends\n", name.c_str(), why.c_str());
        return false;
    }
    if (!SameOutput(s)) {
        std::fprintf(stderr, "velkin: sound %s has another format than %s; the stream ends\n", name.c_str(), s->name.c_str());
        CloseReader(s);
        s->fileGone = true;
        return false;
    }
    s->fileGone = false;
    return true;
}

// The end of the data of the file being read, in the order the rules take.
void EndOfData(AudioStream* s, size_t at, size_t* endMark)
{
    auto markEnd = [&] { if (*endMark == SIZE_MAX) *endMark = at; };
    if (!s->second && !s->name2.empty() && s->loop) {
        s->second = true;
        if (!SwitchTo(s, s->name2)) { markEnd(); EndStream(s); }
        return;
    }
    if (!s->next.empty()) {
        s->name = s->next;
        s->name2 = s->next2;
        s->loop = s->nextLoop ? -1 : 0;
        s->second = false;
        s->next.clear();
        s->next2.clear();
        if (!SwitchTo(s, s->name)) { markEnd(); EndStream(s); return; }
        if (s->endTime == 0) { s->endTime = kTimeCompute; markEnd(); }
        return;
    }
    if (s->loop) {
        // the active file again from its start (a WAV's read position is already back at 0)
        if (s->curOgg && !SwitchTo(s, s->second ? s->name2 : s->name)) { markEnd(); EndStream(s); return; }
        if (s->endTime == 0) { s->endTime = kTimeCompute; markEnd(); }
        return;
    }
    markEnd();
    EndStream(s);
}

// Decodes up to want bytes of output; the count made (the rest is the caller's silence).
size_t Produce(AudioStream* s, uint8_t* out, size_t want, size_t* endMark)
{
    size_t filled = std::min(want, s->carry.size());
    if (filled) std::memcpy(out, s->carry.data(), filled);
    s->carry.erase(s->carry.begin(), s->carry.begin() + static_cast<long>(filled));
    // Follow-up files queued after the data end had been read take over here.
    if (s->exhausted && !s->next.empty()) {
        s->exhausted = false;
        s->fileGone = false;
        EndOfData(s, filled, endMark);
    }
    FILE* f = nullptr;
    std::string fPath;
    std::vector<uint8_t> staging;
    int idle = 0, ends = 0;
    while (filled < want && idle < 2 && ends < kMaxEndsPerRefill && s->stopTime == 0 && !s->fileGone) {
        bool end = false;
        size_t made;
        if (s->curOgg) {
            made = s->decoder ? OggRead(s->decoder, out + filled, want - filled, &end) : 0;
            if (!s->decoder) end = true;
            filled += made;
        } else {
            if (f && fPath != s->wav.src.path) { std::fclose(f); f = nullptr; }
            if (!f) { f = SoundOpenAt(s->wav.src, 0); fPath = s->wav.src.path; }
            staging.clear();
            made = WavRead(s->wav, f, want - filled, staging, &end);
            size_t use = std::min(made, want - filled);
            if (use) std::memcpy(out + filled, staging.data(), use);
            s->carry.assign(staging.begin() + static_cast<long>(use), staging.end());
            filled += use;
        }
        idle = made == 0 ? idle + 1 : 0;
        if (end) { EndOfData(s, filled, endMark); ++ends; }
    }
    if (f) std::fclose(f);
    return filled;
}

// The frames a second the buffer plays: the format's rate, or the one music_freq set.
static uint32_t PlayingRate(const AudioStream* s) { return s->playRate ? s->playRate : s->output.rate; }

// The playing time of the bytes up to writeAt, at the rate the buffer plays (music_freq).
uint32_t QueuedMs(const AudioStream* s, uint32_t writeAt)
{
    uint32_t queued = (writeAt + kStreamBufferBytes - s->play) % kStreamBufferBytes;
    uint64_t bps = s->output.bytesPerSec ? s->output.bytesPerSec : 1;
    if (s->output.rate) bps = std::max<uint64_t>(1, bps * PlayingRate(s) / s->output.rate);
    return static_cast<uint32_t>(static_cast<uint64_t>(queued) * 1000 / bps);
}

uint32_t TimeValue(uint32_t t)
{
    return t == 0 ? 1 : t == kTimeCompute ? kTimeCompute - 1 : t;   // keep 0 and -1 for their meanings
}
}  // namespace

void ApplyStreamVolume(AudioStream* s, int volume)
{
    int32_t db = VolumeToDb(volume, 1000);
    if (db == s->lastDb) db = db == -10000 ? db + 1 : db - 1;
    plat_audio_buffer_set_volume(s->buffer, db);
    s->lastDb = db;
}

void RefillStream(AudioStream* s, int units)
{
    size_t want = static_cast<size_t>(units) * s->outputUnit;
    if (want == 0) return;
    std::vector<uint8_t> block(want, SilenceByte(s));
    size_t endMark = SIZE_MAX;
    // A follow-up queued after the data end was read: it goes right after that end, over the
    // silence written since, unless the end has played already.
    if (s->exhausted && !s->next.empty() && s->endWriteKnown) {
        uint32_t toEnd = (s->endWrite + kStreamBufferBytes - s->play) % kStreamBufferBytes;
        uint32_t queued = (s->write + kStreamBufferBytes - s->play) % kStreamBufferBytes;
        if (toEnd <= queued) s->write = s->endWrite;
        s->endWriteKnown = false;
    }
    if (s->stopTime == 0) Produce(s, block.data(), want, &endMark);
    size_t size = want;
    if (s->fast && s->output.channels == 1 && s->output.bits == 16) {
        size = FastVoiceCompress(block.data(), want);
        if (endMark != SIZE_MAX) endMark = endMark * size / want;
    }
    uint32_t writeBefore = s->write;
    if (size > 0) {
        void *p1, *p2;
        uint32_t n1, n2;
        if (!plat_audio_buffer_lock(s->buffer, s->write, static_cast<uint32_t>(size), &p1, &n1, &p2, &n2)) {
            s->active = false;
            return;
        }
        std::memcpy(p1, block.data(), n1);
        if (n2) std::memcpy(p2, block.data() + n1, n2);
        s->write = n2 ? n2 : (s->write + n1) % kStreamBufferBytes;
        for (int tries = 0; tries < 10 && !plat_audio_buffer_unlock(s->buffer); ++tries) plat_sleep_ms(1);
    }
    // The end and stop times: when the data up to the end will have played.
    uint32_t endAt = endMark == SIZE_MAX ? s->write
                                         : static_cast<uint32_t>((writeBefore + endMark) % kStreamBufferBytes);
    if (endMark != SIZE_MAX && s->exhausted) { s->endWrite = endAt; s->endWriteKnown = true; }
    uint32_t now = plat_time_ms();
    if (s->endTime == kTimeCompute) s->endTime = TimeValue(now + QueuedMs(s, endAt));
    if (s->stopTime == kTimeCompute) s->stopTime = TimeValue(now + QueuedMs(s, endAt));
}

// A rate the device refuses leaves the buffer at the one it had.
static void ApplyFrequency(AudioStream* s)
{
    uint32_t hz = static_cast<uint32_t>(std::max(0, s->frequency));
    uint32_t before = PlayingRate(s);
    if (plat_audio_buffer_set_frequency(s->buffer, hz)) {
        s->playRate = hz;
        uint32_t after = PlayingRate(s);
        // What is left of a pending end or stop time now plays at the new rate.
        uint32_t now = plat_time_ms();
        for (uint32_t* t : {&s->endTime, &s->stopTime})
            if (after && *t != 0 && *t != kTimeCompute && !TimePassed(*t, now))
                *t = TimeValue(now + static_cast<uint32_t>(static_cast<uint64_t>(*t - now) * before / after));
    }
    s->frequencyDirty = false;
}

void RetireStream(AudioStream* s)
{
    if (s->buffer) {
        plat_audio_buffer_stop(s->buffer);
        plat_audio_buffer_release(s->buffer);
        s->buffer = 0;
    }
    CloseReader(s);
    auto it = std::find(g_streams.begin(), g_streams.end(), s);
    if (it != g_streams.end()) g_streams.erase(it);
    delete s;
}

// Opens a new stream: its reader, its buffer with the first two units, volume, pan, play.
static bool OpenStream(AudioStream* s)
{
    std::string why;
    if (!OpenReader(s, s->name, why)) {
        std::fprintf(stderr, "velkin: sound %s cannot be played: %s\n", s->name.c_str(), why.c_str());
        QueueSoundReport("ファイル[" + s->name + "]が発見できませんでした。");
        return false;
    }
    SetOutput(s);
    s->buffer = plat_audio_buffer_create(s->output, kStreamBufferBytes, SilenceByte(s));
    if (!s->buffer) {
        std::fprintf(stderr, "velkin: sound %s: the device refused its buffer\n", s->name.c_str());
        return false;
    }
    s->play = 0;
    s->write = 0;
    if (s->frequencyDirty) ApplyFrequency(s);   // first: an end met in the first units plays at this rate
    RefillStream(s, 2);
    ApplyStreamVolume(s, s->volume);
    if (s->panDirty) { plat_audio_buffer_set_pan(s->buffer, s->pan); s->panDirty = false; }
    plat_audio_buffer_set_position(s->buffer, 0);
    plat_audio_buffer_play(s->buffer, true);
    return true;
}

void ServiceStream(AudioStream* s)
{
    // 1. a new stream
    if (!s->buffer) {
        if (!s->active || !OpenStream(s)) { RetireStream(s); return; }
    }
    // 2. pause and resume. The end and stop times count played time: a pause holds them.
    if (s->pauseState == 1) { plat_audio_buffer_stop(s->buffer); s->pauseState = -1; s->pausedAt = plat_time_ms(); }
    if (s->resumeRequest) {
        plat_audio_buffer_play(s->buffer, true);
        uint32_t held = plat_time_ms() - s->pausedAt;
        for (uint32_t* t : {&s->endTime, &s->stopTime})
            if (s->pauseState == -1 && *t != 0 && *t != kTimeCompute && !TimePassed(*t, s->pausedAt)) *t = TimeValue(*t + held);
        s->pauseState = 0;
        s->resumeRequest = false;
    }
    // 3. requests
    if (s->volumeDirty) { ApplyStreamVolume(s, s->volume); s->volumeDirty = false; }
    if (s->panDirty) { plat_audio_buffer_set_pan(s->buffer, s->pan); s->panDirty = false; }
    if (s->frequencyDirty) ApplyFrequency(s);
    // 4. refill one unit when more than 493919 bytes lie free behind the play cursor
    uint32_t play = 0;
    if (plat_audio_buffer_position(s->buffer, &play, nullptr)) s->play = play;
    uint32_t free = (s->play + kStreamBufferBytes - s->write) % kStreamBufferBytes;
    if (free > kRefillThreshold) {
        RefillStream(s, 1);
        // A pass over many streams can take longer than a unit plays (a unit of 44.1 kHz
        // stereo lasts 200 ms, less at a raised frequency; a pass over eleven streams 210 ms):
        // while less than two passes' worth is queued, more units go in, or the play cursor
        // would run past the data.
        uint32_t passMs = 100 + 10 * static_cast<uint32_t>(g_streams.size());
        uint64_t need = static_cast<uint64_t>(2 * passMs) * s->output.bytesPerSec / 1000 * PlayingRate(s) / std::max(1u, s->output.rate);
        for (int more = 0; more < 3 && s->active; ++more) {
            uint32_t queued = (s->write + kStreamBufferBytes - s->play) % kStreamBufferBytes;
            if (queued >= need || kStreamBufferBytes - queued <= kRefillThreshold) break;
            RefillStream(s, 1);
        }
    }
    uint32_t now = plat_time_ms();
    // 5. a running fade
    if (s->fadeStart != 0) {
        uint32_t apart = static_cast<uint32_t>(std::abs(static_cast<int32_t>(now - s->fadeStart)));
        uint32_t elapsed = std::min(apart, s->fadeTime);
        int volume = static_cast<int>(static_cast<int64_t>(elapsed) * s->fadeDelta / static_cast<int64_t>(s->fadeTime)) + s->fadeFrom;
        s->volume = volume;
        ApplyStreamVolume(s, volume);
        if (elapsed == s->fadeTime) {
            s->fadeStart = 0;
            if (s->fadeStops) s->active = false;
        }
    }
    bool paused = s->pauseState == -1;
    // 6. the end has played
    if (!paused && !s->reachedEnd && s->endTime != 0 && s->endTime != kTimeCompute && TimePassed(s->endTime, now)) s->reachedEnd = true;
    // 7. the last data has played
    if (!paused && s->stopTime != 0 && s->stopTime != kTimeCompute && TimePassed(s->stopTime, now)) s->active = false;
    // 8. retire
    if (!s->active) RetireStream(s);
}

// ---- the thread -------------------------------------------------------------------------------------
static void ServiceLoop()
{
    while (plat_clock_sleep(100)) {
        if (!plat_audio_ready()) continue;
        {
            std::lock_guard<std::recursive_mutex> g(g_streamListLock);
            if (g_streams.empty()) continue;
        }
        uint32_t now = plat_time_ms();
        if (std::abs(static_cast<int32_t>(now - g_lastPass)) < 80) continue;
        std::unique_lock<std::recursive_mutex> list(g_streamListLock);
        std::unique_lock<std::mutex> service(g_serviceLock);
        g_lastPass = now;
        std::vector<int32_t> ids;
        for (AudioStream* s : g_streams) ids.push_back(s->id);
        bool interrupted = false;
        for (int32_t id : ids) {
            service.unlock();
            list.unlock();
            if (!plat_clock_sleep(10)) { interrupted = true; break; }
            if (!plat_audio_ready()) break;
            list.lock();
            service.lock();
            if (AudioStream* s = FindStream(id)) ServiceStream(s);
        }
        if (service.owns_lock()) service.unlock();
        if (list.owns_lock()) list.unlock();
        if (interrupted) break;
    }
    plat_clock_worker_done();
}

// Every way out of the program (a fatal report's exit included) stops the thread and closes the
// device before the stream list and the locks go away.
static void StopAtExit()
{
    StopServiceThread();
    plat_audio_close();
}

bool StartServiceThread()
{
    static bool exitHandler = false;
    if (!exitHandler) { exitHandler = true; std::atexit(StopAtExit); }
    if (g_running) return true;
    plat_clock_interrupt_sleepers(false);
    g_lastPass = 0;
    g_running = true;
    g_thread = new std::thread(ServiceLoop);
    plat_clock_wait_for_sleepers(1);   // its first sleep starts now, not at some later tick
    return true;
}

void StopServiceThread()
{
    if (!g_running) return;
    plat_clock_interrupt_sleepers(true);
    g_thread->join();
    delete g_thread;
    g_thread = nullptr;
    g_running = false;
    plat_clock_interrupt_sleepers(false);
}

bool ServiceThreadRunning() { return g_running; }
