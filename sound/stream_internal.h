// stream_internal.h -- the stream records, the readers and the service thread's pieces,
// shared by the files of the sound library (and its tests).
#pragma once
#include "platform/platform.h"
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

// Where a sound's bytes live: the holding file (a loose file or an archive) and the range.
struct SoundSource {
    std::string path;          // Shift-JIS, for StorageFopenPath
    uint64_t start = 0;        // first byte of the sound in the holding file
    uint64_t length = 0;       // bytes of the sound
};
bool SoundLocate(const char* name, SoundSource& out);
// Opens the holding file positioned at start + offset; null when it is gone.
FILE* SoundOpenAt(const SoundSource& src, uint64_t offset);
// Reads up to len bytes at offset (never past the sound's end); the count read.
size_t SoundReadAt(FILE* f, const SoundSource& src, uint64_t offset, void* out, size_t len);

// ---- formats ---------------------------------------------------------------------------------
struct SoundFormat {
    int tag = 0;               // 1 PCM, 2 Microsoft ADPCM, others play as silence
    int channels = 0;
    uint32_t rate = 0;
    uint32_t bytesPerSec = 0;
    int blockAlign = 0;
    int bits = 0;
    int samplesPerBlock = 0;   // ADPCM: frames one block decodes to
    std::vector<int16_t> coefs;   // ADPCM: coefficient pairs (coef1, coef2, coef1, ...)
};

// ---- the WAV reader --------------------------------------------------------------------------
struct WavFile {
    SoundSource src;
    SoundFormat format;
    uint64_t dataOffset = 0;   // of the "data" payload, from the sound's start
    uint32_t dataLength = 0;   // whole blocks only
    uint32_t dataRead = 0;
};
// Scans the header. False with the reason when it is not a WAV the engine can play.
bool WavOpen(const SoundSource& src, WavFile& out, std::string& why);
// The frames one ADPCM block of this format decodes to.
int AdpcmBlockFrames(const SoundFormat& f);
// Decodes one block (blockLen bytes, a short last block decodes what it holds) into
// interleaved 16-bit samples; returns the frames written (at most AdpcmBlockFrames). A block
// whose predictor index is outside the coefficient table decodes to silence.
int AdpcmDecodeBlock(const SoundFormat& f, const uint8_t* block, size_t blockLen, int16_t* out);

// Appends the next decoded 16-bit PCM (or 8-bit PCM as stored) to dst: about want bytes, in
// whole blocks. *end becomes true when the data end was reached (the read position is then
// back at the start). A file that cannot be read any more ends here.
size_t WavRead(WavFile& w, FILE* f, size_t want, std::vector<uint8_t>& dst, bool* end);

// ---- the Ogg reader --------------------------------------------------------------------------
struct OggDecoder;
// Reads the three header packets; null with the reason when the file is not Vorbis the engine plays.
OggDecoder* OggOpen(const SoundSource& src, SoundFormat& format, std::string& why);
void OggClose(OggDecoder* d);
// Decodes up to len bytes of 16-bit PCM into out; *end becomes true when the stream is
// exhausted (the count may still be > 0). A vanished file reads as the end.
size_t OggRead(OggDecoder* d, uint8_t* out, size_t len, bool* end);

// ---- double-speed voices ---------------------------------------------------------------------
// Drops every other segment of a mono 16-bit block (cut at falling zero crossings); returns
// the new length in bytes.
size_t FastVoiceCompress(uint8_t* block, size_t bytes);

// ---- streams ---------------------------------------------------------------------------------
constexpr uint32_t kStreamBufferBytes = 705600;
constexpr uint32_t kRefillThreshold = 493919;
constexpr uint32_t kTimeFarAway = 79999;
constexpr uint32_t kTimeCompute = 0xFFFFFFFFu;   // end or stop time: compute after this refill

struct AudioStream {
    int32_t id = 0;
    std::string name, name2;           // first file and loop file (lowercase)
    std::string next, next2;           // queued follow-up files
    bool nextLoop = false;
    // the file being read
    bool curOgg = false;
    WavFile wav;
    OggDecoder* decoder = nullptr;
    bool fileGone = false;             // the current file cannot be read: silence
    SoundFormat source;
    PlatAudioFormat output{};
    int buffer = 0;                    // device buffer, 0 until the thread opens the stream
    int32_t lastDb = 0;                // last volume set on the buffer
    uint32_t write = 0, play = 0;
    uint32_t sourceUnit = 0, outputUnit = 0;
    std::vector<uint8_t> carry;        // decoded bytes a refill made beyond its need
    bool second = false;               // reading the loop file
    int loop = 0;                      // 0 or -1
    int volume = 1000;
    uint32_t fadeStart = 0, fadeTime = 0;
    int fadeFrom = 0, fadeDelta = 0;
    bool fadeStops = false;
    bool volumeDirty = false, panDirty = false, frequencyDirty = false;
    int pan = 0, frequency = 0;
    uint32_t playRate = 0;             // frames a second the buffer plays (0: the format's rate)
    int pauseState = 0;                // 0 playing, 1 pause requested, -1 paused
    bool resumeRequest = false;
    uint32_t pausedAt = 0;             // when the buffer was stopped for a pause
    bool reachedEnd = false;
    uint32_t endTime = 0, stopTime = 0;
    bool exhausted = false;            // the last file's data end was met: nothing more is read
    bool endWriteKnown = false;
    uint32_t endWrite = 0;             // where in the ring that data ended
    bool active = true;
    bool fast = false;
};

// The three locks, always taken in this order: the list lock (every stream record), the
// service lock (a service pass), the device lock (inside every buffer operation).
extern std::recursive_mutex g_streamListLock;
extern std::mutex g_serviceLock;
extern std::vector<AudioStream*> g_streams;   // newest first
AudioStream* FindStream(int32_t id);

// The service thread's pieces (service.cpp).
void ServiceStream(AudioStream* s);            // both locks held
void RetireStream(AudioStream* s);             // both locks held; unlinks and frees it
void RefillStream(AudioStream* s, int units);
bool StartServiceThread();
void StopServiceThread();
bool ServiceThreadRunning();
// Sets the volume on the stream's buffer with the repeat rule (an unchanged value is set
// one lower, -10000 one higher).
void ApplyStreamVolume(AudioStream* s, int volume);
bool TimePassed(uint32_t t, uint32_t now);     // before now, or more than 79999 ms away
void QueueSoundReport(const std::string& text);

// Tests: what the thread and the device made of a stream.
struct StreamInspect {
    int buffer;
    int32_t lastDb;
    int volume;
    uint32_t write;
    bool reachedEnd, active, second;
    uint32_t endTime, stopTime;
    std::string name, name2;
    PlatAudioFormat output;
};
bool stream_inspect(int32_t id, StreamInspect* out);
// Tests: the device warning is shown once per run; this starts a new "run".
void SoundForgetDeviceWarning();
int stream_count();
