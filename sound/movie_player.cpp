// movie_player.cpp -- one movie played with FFmpeg.
//
// The main thread opens the container and its decoders (so that a movie that cannot play is
// reported by the built-in that asked for it), then a decoder thread reads the packets. Decoded
// pictures wait in a small queue with their times; the sound is resampled into the output
// format of the sound device and written ahead into a looping ring buffer of it. The sound
// clock leads: the time of the sample the device plays now is the time at the end of what has
// been written, less what the play cursor has not reached yet. The main thread shows the
// latest picture whose time the clock has reached, converting it once into the window's
// movie picture, and notices the end. Without sound (or after the device went) a wall clock
// takes over where the sound clock stood.
//
// The ring: 2 s long; the decoder keeps at most 1 s ahead of the play cursor and clears a
// stretch after what it wrote, so that a late decoder leaves silence rather than old sound;
// while it has nothing to write it adds silence to keep the clock running.
#include "sound/movie_player.h"
#include "sound/movie.h"
#include "sound/sound.h"
#include "platform/platform.h"
#include <algorithm>
#include <atomic>
#include <cmath>       // Required for: lrint
#include <cstdarg>
#include <condition_variable>
#include <cstring>     // Required for: memcpy, memset
#include <ctime>       // Required for: clock_gettime (<chrono> does not build with the Shift-JIS literal set)
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

int g_movieSteppedWaitMs = 2000;

namespace {
constexpr size_t kQueuePictures = 6;     // decoded pictures waiting for their time: no more are decoded
constexpr size_t kQueueHard = 12;        // ... a decoder that gives several at once waits here
constexpr double kRingSeconds = 2.0;
constexpr double kLeadSeconds = 1.0;     // the most sound written ahead of the play cursor
constexpr double kGuardSeconds = 0.25;   // cleared after what was written
constexpr double kAliveSeconds = 0.03;   // less than this ahead while idle: silence is added
constexpr double kPrerollSound = 0.15;   // sound written before the clock starts
constexpr double kLongestSoundGap = 5.0; // a longer jump of the sound's time stamps is damage
constexpr int kPrerollMs = 700;          // the clock starts after this long at the latest
constexpr int kMaxSide = 8192;
constexpr long long kMaxPixels = 8192LL * 4320;
constexpr int kMaxBadPackets = 2000;     // packets in a row that give nothing: the data is damaged
constexpr size_t kMaxPacketBytes = 64u << 20;   // picture packets read ahead of their decoding
constexpr size_t kMaxPackets = 2000;
constexpr double kMaxPendingSeconds = 10;       // decoded sound waiting for room in the ring

double RealSeconds()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}

std::string AvError(int code)
{
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, buf, sizeof buf);
    return buf;
}

// The movie's bytes: [base, base + size) of the stream.
struct Io {
    FILE* file = nullptr;
    long long base = 0;
    long long size = 0;
    long long pos = 0;
    bool seekNeeded = true;
};

int IoRead(void* opaque, uint8_t* buf, int n)
{
    Io* io = static_cast<Io*>(opaque);
    if (io->pos >= io->size || n <= 0) return AVERROR_EOF;
    if (io->seekNeeded) {
        if (fseeko(io->file, io->base + io->pos, SEEK_SET) != 0) return AVERROR(EIO);
        io->seekNeeded = false;
    }
    size_t want = static_cast<size_t>(std::min<long long>(n, io->size - io->pos));
    size_t got = std::fread(buf, 1, want, io->file);
    if (got == 0) return std::ferror(io->file) ? AVERROR(EIO) : AVERROR_EOF;
    io->pos += static_cast<long long>(got);
    return static_cast<int>(got);
}

int64_t IoSeek(void* opaque, int64_t offset, int whence)
{
    Io* io = static_cast<Io*>(opaque);
    whence &= ~AVSEEK_FORCE;
    if (whence == AVSEEK_SIZE) return io->size;
    long long to = whence == SEEK_SET ? offset : whence == SEEK_CUR ? io->pos + offset : whence == SEEK_END ? io->size + offset : -1;
    if (to < 0) return AVERROR(EINVAL);
    if (to != io->pos) io->seekNeeded = true;
    io->pos = to;
    return to;
}

// FFmpeg's own messages: only errors, and a few per movie, so that damaged data cannot flood
// the terminal; the engine reports what it means for the movie itself.
std::atomic<int> g_logBudget{0};
void LogLine(void* avcl, int level, const char* fmt, va_list vl)
{
    if (level > AV_LOG_ERROR || g_logBudget.fetch_sub(1) <= 0) return;
    char line[1024];
    int prefix = 1;
    av_log_format_line2(avcl, level, fmt, vl, line, sizeof line, &prefix);
    std::fprintf(stderr, "velkin: ffmpeg: %s", line);
    size_t n = std::strlen(line);
    if (n == 0 || line[n - 1] != '\n') std::fputc('\n', stderr);
}

// A movie never makes FFmpeg open another file or address (playlists, references).
int RefuseNestedOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) { return AVERROR(EPERM); }

// What a conversion context was made for: the decoded picture and the target.
struct SwsKey {
    int srcW, srcH, srcFormat, srcRange, dstW, dstH, dstFormat;
};

struct Picture {
    AVFrame* frame;
    double t;   // seconds on the movie's time line
};

// Decoded sound in the output format, not yet in the ring.
struct SoundPiece {
    std::vector<int16_t> pcm;
    int64_t used = 0;   // frames written (or cut off) so far
    double t0 = 0;      // time line of its first frame
    int channels = 0;   // the output format it was made for
    uint32_t rate = 0;
};
}  // namespace

struct MoviePlayer {
    Io io;
    std::string where;
    AVIOContext* avio = nullptr;
    AVFormatContext* fmt = nullptr;
    int vIndex = -1, aIndex = -1;
    AVCodecContext* vdec = nullptr;
    AVCodecContext* adec = nullptr;
    int width = 0, height = 0;
    double frameSeconds = 1.0 / 30;
    double start = 0;               // the container's first time, seconds
    int volume = 1000;
    bool overlay = false;           // the window's movie picture is this movie's

    // one run of the decoder thread
    double origin = 0;              // container time of time-line 0
    double to = -1;                 // end of the time line (-1: the movie's end)
    bool loop = false;
    std::thread thread;
    std::atomic<bool> stop{false};
    std::mutex m;
    std::condition_variable cv;
    bool ready = false;             // the clock runs
    bool readDone = false;          // the decoder thread has read everything it will
    bool decodeDone = false;        // ... and written all its sound
    bool finished = false;          // the main thread has seen the end
    bool ended = false;
    std::deque<Picture> queue;
    double videoEnd = 0;            // time-line end of the last picture queued
    double lastVideoT = -1;

    // the sound ring (guarded by m)
    int ring = 0;
    PlatAudioFormat out{};
    uint32_t ringFrames = 0;
    int64_t written = 0, played = 0, zeroedTo = 0;
    uint32_t lastCursor = 0, latency = 0;
    double endT = 0;                // time line at the end of what is written
    double soundEnd = 0;            // ... of the last decoded sound written
    bool soundClock = false;
    double wallT = 0;               // wall clock: time line at wallBase
    uint32_t wallBase = 0;
    double lastClock = 0;
    std::deque<SoundPiece> pending;   // decoded sound waiting for room
    double pendingSeconds = 0;
    std::deque<SoundPiece> history;   // written, not played yet: a new buffer takes it again
    double since = 0;                 // real time the run started (the clock starts at the latest soon after)

    // decoder thread only
    std::deque<AVPacket*> packets;    // picture packets read ahead of their decoding
    size_t packetBytes = 0;
    double passSoundEnd = 0;          // time line at the end of the sound decoded in this pass
    SwrContext* swr = nullptr;
    AVChannelLayout swrIn{};
    int swrFormat = -1, swrRate = 0;
    PlatAudioFormat swrOut{};
    std::vector<int16_t> pcm;
    double loopOffset = 0;
    bool rangeDone = false;
    int passPictures = 0, passSound = 0;

    // main thread only
    SwsContext* sws = nullptr;
    SwsKey swsKey{};
    AVFrame* last = nullptr;          // the picture shown last
    int shown = 0, dropped = 0;
    double shownT = 0;
};

namespace {
// The movie whose last picture the window-surface mode converts at each present.
MoviePlayer* g_drawn = nullptr;
bool ConvertLast(const PlatMovieTarget& t);

int Interrupted(void* opaque) { return static_cast<MoviePlayer*>(opaque)->stop.load() ? 1 : 0; }

// ---- the clock (with p->m held) -----------------------------------------------------------
void SoundLost(MoviePlayer* p)
{
    if (!p->soundClock) return;
    p->soundClock = false;
    p->ring = 0;
    p->wallT = p->lastClock;
    p->wallBase = plat_time_ms();
}

void PollCursor(MoviePlayer* p)
{
    if (!p->soundClock) return;
    uint32_t play = 0, write = 0;
    if (!plat_audio_buffer_position(p->ring, &play, &write)) { SoundLost(p); return; }
    uint32_t ba = static_cast<uint32_t>(p->out.blockAlign);
    uint32_t cur = play / ba;
    p->played += (cur + p->ringFrames - p->lastCursor) % p->ringFrames;
    p->lastCursor = cur;
    p->latency = (write / ba + p->ringFrames - cur) % p->ringFrames;
}

double Clock(MoviePlayer* p)
{
    if (!p->ready) return 0;
    PollCursor(p);
    double c;
    if (p->soundClock)
        c = p->endT - static_cast<double>(p->written - p->played + p->latency) / p->out.rate;
    else
        c = p->wallT + static_cast<int32_t>(plat_time_ms() - p->wallBase) / 1000.0;
    p->lastClock = c;
    return c;
}

// Writes frames into the ring at the written position (zeros when data is null) and clears the
// stretch after them. False when the buffer went.
bool RingWrite(MoviePlayer* p, const int16_t* data, int64_t frames)
{
    const uint32_t ba = static_cast<uint32_t>(p->out.blockAlign);
    auto put = [&](int64_t at, int64_t count, const int16_t* src) {
        while (count > 0) {
            uint32_t first = static_cast<uint32_t>(at % p->ringFrames);
            uint32_t n = static_cast<uint32_t>(std::min<int64_t>(count, p->ringFrames - first));
            void *p1, *p2;
            uint32_t b1, b2;
            if (!plat_audio_buffer_lock(p->ring, first * ba, n * ba, &p1, &b1, &p2, &b2)) return false;
            if (src) std::memcpy(p1, src, b1);
            else std::memset(p1, 0, b1);
            plat_audio_buffer_unlock(p->ring);
            if (src) src += static_cast<size_t>(n) * p->out.channels;
            at += n;
            count -= n;
        }
        return true;
    };
    if (!put(p->written, frames, data)) { SoundLost(p); return false; }
    p->written += frames;
    p->endT += static_cast<double>(frames) / p->out.rate;
    int64_t guardEnd = p->written + static_cast<int64_t>(kGuardSeconds * p->out.rate);
    int64_t from = std::max(p->zeroedTo, p->written);
    if (guardEnd > from) {
        if (!put(from, guardEnd - from, nullptr)) { SoundLost(p); return false; }
        p->zeroedTo = guardEnd;
    }
    return true;
}

// The play cursor passed the written end (the decoder was late): what it played was silence.
void CatchUp(MoviePlayer* p)
{
    if (p->written >= p->played) return;
    p->endT += static_cast<double>(p->played - p->written) / p->out.rate;
    p->written = p->played;
    p->zeroedTo = std::max(p->zeroedTo, p->written);
}

// Idle decoder: keeps a little silence ahead so that the clock goes on.
void KeepAlive(MoviePlayer* p)
{
    if (!p->ready || !p->soundClock || !p->pending.empty()) return;
    PollCursor(p);
    if (!p->soundClock) return;
    CatchUp(p);
    int64_t want = static_cast<int64_t>(kAliveSeconds * p->out.rate);
    if (p->written - p->played < want) RingWrite(p, nullptr, 2 * want);
}

void StartClock(MoviePlayer* p)
{
    if (p->ready) return;
    p->ready = true;
    if (p->soundClock && !plat_audio_buffer_play(p->ring, true)) SoundLost(p);
    p->wallT = 0;
    p->wallBase = plat_time_ms();
    p->cv.notify_all();
}

// ---- the decoder thread -------------------------------------------------------------------------
void CheckReady(MoviePlayer* p)
{
    if (p->ready) return;
    bool picture = p->vIndex < 0 || !p->queue.empty();
    bool sound = !p->soundClock || p->endT >= kPrerollSound;
    if ((picture && sound) || p->readDone || RealSeconds() - p->since > kPrerollMs / 1000.0) StartClock(p);
}

// Writes decoded sound while the ring has room (with p->m held). A gap before the next piece
// is silence; sound for a time already written is cut off. True when something was written.
bool WritePending(MoviePlayer* p)
{
    bool wrote = false;
    PollCursor(p);
    const double rate = p->out.rate;
    while (!p->pending.empty() && p->soundClock) {
        CatchUp(p);
        int64_t space = static_cast<int64_t>(kLeadSeconds * rate) - (p->written - p->played);
        if (space <= 0) break;
        SoundPiece& s = p->pending.front();
        const int ch = p->out.channels;
        if (s.channels != ch || s.rate != p->out.rate) {   // made for a buffer that went
            p->pendingSeconds -= static_cast<double>(s.pcm.size()) / std::max(1, s.channels) / std::max(1u, s.rate);
            p->pending.pop_front();
            continue;
        }
        int64_t left = static_cast<int64_t>(s.pcm.size() / ch) - s.used;
        double t = s.t0 + s.used / rate;
        double gap = t - p->endT;
        if (gap > 0.04) {
            int64_t silence = std::min<int64_t>(space, static_cast<int64_t>(gap * rate));
            if (!RingWrite(p, nullptr, std::max<int64_t>(silence, 1))) break;
            wrote = true;
            continue;
        }
        if (gap < -0.04) {
            s.used += std::min<int64_t>(left, static_cast<int64_t>(-gap * rate) + 1);
            left = static_cast<int64_t>(s.pcm.size() / ch) - s.used;
        }
        int64_t k = std::min(space, left);
        if (k > 0) {
            if (!RingWrite(p, s.pcm.data() + static_cast<size_t>(s.used) * ch, k)) break;
            s.used += k;
            p->soundEnd = p->endT;
            wrote = true;
        }
        if (s.used >= static_cast<int64_t>(s.pcm.size() / ch)) {
            p->pendingSeconds -= s.pcm.size() / ch / rate;
            p->history.push_back(std::move(s));
            p->pending.pop_front();
        }
    }
    // What the play cursor has passed is of no more use.
    const double playing = p->endT - static_cast<double>(p->written - p->played) / rate;
    while (!p->history.empty()) {
        const SoundPiece& h = p->history.front();
        if (h.t0 + static_cast<double>(h.pcm.size()) / std::max(1, h.channels) / std::max(1u, h.rate) > playing - 0.1) break;
        p->history.pop_front();
    }
    CheckReady(p);
    return wrote;
}

// Waits a little for room or time (with p->m held); false when the player stops.
bool Pause(MoviePlayer* p, std::unique_lock<std::mutex>& lock)
{
    if (p->stop) return false;
    p->cv.wait_for(lock, std::chrono::milliseconds(5));
    WritePending(p);
    KeepAlive(p);
    return !p->stop;
}

void PushPicture(MoviePlayer* p, AVFrame* frame)
{
    const AVStream* st = p->fmt->streams[p->vIndex];
    int64_t ts = frame->best_effort_timestamp;
    double t = ts != AV_NOPTS_VALUE ? ts * av_q2d(st->time_base) - p->origin + p->loopOffset
                                    : (p->lastVideoT < 0 ? p->loopOffset : p->lastVideoT + p->frameSeconds);
    if (p->to >= 0 && t >= p->to + p->loopOffset) { p->rangeDone = true; return; }
    if (t + p->frameSeconds <= p->loopOffset) return;   // before the range's start
    AVFrame* keep = av_frame_alloc();
    if (!keep) return;
    av_frame_move_ref(keep, frame);
    std::unique_lock<std::mutex> lock(p->m);
    while (p->queue.size() >= kQueueHard) {
        CheckReady(p);
        if (!Pause(p, lock)) { av_frame_free(&keep); return; }
    }
    p->queue.push_back({keep, t});
    p->lastVideoT = t;
    p->videoEnd = std::max(p->videoEnd, t + p->frameSeconds);
    ++p->passPictures;
    CheckReady(p);
    p->cv.notify_all();
}

bool SetUpResampler(MoviePlayer* p, const AVFrame* f, const PlatAudioFormat& out)
{
    AVChannelLayout in{};
    if (f->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || f->ch_layout.nb_channels <= 0) {
        if (f->ch_layout.nb_channels <= 0 || f->ch_layout.nb_channels > 64) return false;
        av_channel_layout_default(&in, f->ch_layout.nb_channels);
    } else if (av_channel_layout_copy(&in, &f->ch_layout) < 0) {
        return false;
    }
    if (p->swr && f->format == p->swrFormat && f->sample_rate == p->swrRate && !av_channel_layout_compare(&in, &p->swrIn) &&
        out.rate == p->swrOut.rate && out.channels == p->swrOut.channels) {
        av_channel_layout_uninit(&in);
        return true;
    }
    swr_free(&p->swr);
    av_channel_layout_uninit(&p->swrIn);
    AVChannelLayout outLayout{};
    av_channel_layout_default(&outLayout, out.channels);
    int r = swr_alloc_set_opts2(&p->swr, &outLayout, AV_SAMPLE_FMT_S16, static_cast<int>(out.rate), &in,
                                static_cast<AVSampleFormat>(f->format), f->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&outLayout);
    if (r < 0 || swr_init(p->swr) < 0) {
        swr_free(&p->swr);
        av_channel_layout_uninit(&in);
        return false;
    }
    p->swrIn = in;
    p->swrFormat = f->format;
    p->swrRate = f->sample_rate;
    p->swrOut = out;
    return true;
}

// Resamples a decoded piece of sound into the output format; it waits to be written.
void PushSound(MoviePlayer* p, AVFrame* frame)
{
    PlatAudioFormat out;
    {
        std::lock_guard<std::mutex> lock(p->m);
        if (!p->soundClock) return;   // no buffer (any more)
        out = p->out;                 // a new buffer after the device went may have another format
    }
    if (frame->sample_rate <= 0 || frame->sample_rate > 768000 || frame->nb_samples <= 0) return;
    if (!SetUpResampler(p, frame, out)) return;
    int room = swr_get_out_samples(p->swr, frame->nb_samples);
    if (room <= 0) return;
    SoundPiece s;
    s.pcm.resize(static_cast<size_t>(room) * out.channels);
    uint8_t* outPlanes[1] = {reinterpret_cast<uint8_t*>(s.pcm.data())};
    int n = swr_convert(p->swr, outPlanes, room, const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
    if (n <= 0) return;
    const AVStream* st = p->fmt->streams[p->aIndex];
    int64_t ts = frame->best_effort_timestamp;
    const double rate = out.rate;
    s.t0 = ts != AV_NOPTS_VALUE ? ts * av_q2d(st->time_base) - p->origin + p->loopOffset : p->passSoundEnd;
    // A time stamp far past the sound so far (a damaged file names 102 s, or years) would be
    // waited for with silence and the movie would not end: such a piece follows the sound
    // before it instead.
    const double expected = p->passSound ? p->passSoundEnd : p->loopOffset;
    if (s.t0 > expected + kLongestSoundGap) s.t0 = expected;
    if (p->to >= 0) {
        double end = p->to + p->loopOffset;
        if (s.t0 >= end) { p->rangeDone = true; return; }
        n = static_cast<int>(std::min<int64_t>(n, static_cast<int64_t>(std::ceil((end - s.t0) * rate))));
    }
    s.pcm.resize(static_cast<size_t>(n) * out.channels);
    s.channels = out.channels;
    s.rate = out.rate;
    p->passSoundEnd = s.t0 + n / rate;
    ++p->passSound;
    std::lock_guard<std::mutex> lock(p->m);
    p->pendingSeconds += n / rate;
    p->pending.push_back(std::move(s));
    WritePending(p);
}

// Sends one packet (null: the end) and takes every frame the decoder gives back. False when
// the decoder refused the packet as damaged.
bool Decode(MoviePlayer* p, AVCodecContext* dec, const AVPacket* pkt, AVFrame* frame)
{
    bool ok = true;
    for (;;) {
        int r = avcodec_send_packet(dec, pkt);
        bool again = r == AVERROR(EAGAIN);
        if (r < 0 && !again && r != AVERROR_EOF) ok = false;
        while (!p->stop) {
            int g = avcodec_receive_frame(dec, frame);
            if (g < 0) break;
            if (dec == p->vdec) PushPicture(p, frame);
            else PushSound(p, frame);
            av_frame_unref(frame);
        }
        if (!again || p->stop) return ok;
    }
}

bool Rewind(MoviePlayer* p)
{
    int64_t ts = p->fmt->start_time != AV_NOPTS_VALUE ? p->fmt->start_time : 0;
    if (av_seek_frame(p->fmt, -1, ts, AVSEEK_FLAG_BACKWARD) < 0 &&
        avformat_seek_file(p->fmt, -1, INT64_MIN, ts, INT64_MAX, 0) < 0)
        return false;
    if (p->vdec) avcodec_flush_buffers(p->vdec);
    if (p->adec) avcodec_flush_buffers(p->adec);
    return true;
}

void DropPackets(MoviePlayer* p)
{
    for (AVPacket*& k : p->packets) av_packet_free(&k);
    p->packets.clear();
    p->packetBytes = 0;
}

// The decoder thread reads ahead as long as neither the waiting picture packets nor the
// decoded sound has grown too large, so that a movie whose sound lies far from its pictures
// in the file still plays both; pictures are decoded as the queue has room for them.
void DecoderThread(MoviePlayer* p)
{
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    bool eof = false;
    int bad = 0;
    std::string problem;
    while (pkt && frame && !p->stop) {
        bool room, readMore;
        {
            std::unique_lock<std::mutex> lock(p->m);
            WritePending(p);
            room = p->queue.size() < kQueuePictures;
            readMore = !eof && p->packetBytes < kMaxPacketBytes && p->packets.size() < kMaxPackets &&
                       p->pendingSeconds < kMaxPendingSeconds;
            if (!(room && !p->packets.empty()) && !readMore && !eof) { Pause(p, lock); continue; }
        }
        if (room && !p->packets.empty()) {
            AVPacket* v = p->packets.front();
            p->packets.pop_front();
            p->packetBytes -= static_cast<size_t>(v->size);
            bool ok = Decode(p, p->vdec, v, frame);
            av_packet_free(&v);
            bad = ok ? 0 : bad + 1;
            if (bad > kMaxBadPackets) { problem = "the data is damaged"; break; }
            continue;
        }
        if (readMore) {
            int r = av_read_frame(p->fmt, pkt);
            if (r == AVERROR(EAGAIN)) {
                std::unique_lock<std::mutex> lock(p->m);
                Pause(p, lock);
                continue;
            }
            if (r < 0 || p->rangeDone) {
                if (r < 0 && r != AVERROR_EOF && !p->stop) problem = "reading stopped: " + AvError(r);
                av_packet_unref(pkt);
                eof = true;
                continue;
            }
            if (pkt->stream_index == p->vIndex && p->vdec) {
                AVPacket* keep = av_packet_clone(pkt);
                if (keep) {
                    p->packetBytes += static_cast<size_t>(keep->size);
                    p->packets.push_back(keep);
                }
            } else if (pkt->stream_index == p->aIndex && p->adec) {
                bool ok = Decode(p, p->adec, pkt, frame);
                bad = ok ? 0 : bad + 1;
            }
            av_packet_unref(pkt);
            if (bad > kMaxBadPackets) { problem = "the data is damaged"; break; }
            continue;
        }
        if (!room) {   // the end was read; the last pictures wait for room
            std::unique_lock<std::mutex> lock(p->m);
            Pause(p, lock);
            continue;
        }
        // Everything read and the picture packets decoded: the decoders give what they hold.
        DropPackets(p);
        if (p->vdec) Decode(p, p->vdec, nullptr, frame);
        if (p->adec) Decode(p, p->adec, nullptr, frame);
        bool any = p->passPictures > 0 || p->passSound > 0;
        if (!p->loop || p->stop || !any || p->rangeDone || !Rewind(p)) break;
        std::lock_guard<std::mutex> lock(p->m);
        p->loopOffset = std::max(p->videoEnd, p->passSoundEnd);
        p->lastVideoT = -1;
        p->passPictures = p->passSound = 0;
        eof = false;
    }
    DropPackets(p);
    av_frame_free(&frame);
    av_packet_free(&pkt);
    if (!problem.empty()) std::fprintf(stderr, "velkin: movie %s: %s\n", SjisToUtf8(p->where.c_str()).c_str(), problem.c_str());
    std::unique_lock<std::mutex> lock(p->m);
    // What was decoded is written; the sound clock goes on (silence) until the main thread
    // has seen the end.
    p->readDone = true;
    while (!p->stop && !p->pending.empty() && p->soundClock) Pause(p, lock);
    p->decodeDone = true;
    StartClock(p);
    p->cv.notify_all();
    while (!p->stop && !p->finished) Pause(p, lock);
}

void StopThread(MoviePlayer* p)
{
    p->stop = true;
    p->cv.notify_all();
    if (p->thread.joinable()) p->thread.join();
    p->stop = false;
}

void ForgetRun(MoviePlayer* p)
{
    for (Picture& pic : p->queue) av_frame_free(&pic.frame);
    p->queue.clear();
    if (p->ring) plat_audio_buffer_release(p->ring);
    p->ring = 0;
    p->soundClock = false;
    p->ready = p->readDone = p->decodeDone = p->finished = p->ended = false;
    p->pending.clear();
    p->history.clear();
    p->pendingSeconds = 0;
    p->passSoundEnd = 0;
    DropPackets(p);
    p->written = p->played = p->zeroedTo = 0;
    p->lastCursor = p->latency = 0;
    p->endT = p->soundEnd = p->videoEnd = p->lastClock = 0;
    p->lastVideoT = -1;
    p->loopOffset = 0;
    p->rangeDone = false;
    p->passPictures = p->passSound = 0;
}

// A new ring at the current clock (with p->m held).
void MakeRing(MoviePlayer* p)
{
    if (!p->adec) return;
    audio_init();
    if (!plat_audio_ready()) return;
    p->out = plat_audio_output_format();
    if (p->out.channels < 1 || p->out.channels > 2 || p->out.bits != 16 || p->out.rate == 0) return;
    p->ringFrames = static_cast<uint32_t>(kRingSeconds * p->out.rate);
    p->ring = plat_audio_buffer_create(p->out, p->ringFrames * static_cast<uint32_t>(p->out.blockAlign), 0);
    if (!p->ring) return;
    plat_audio_buffer_set_volume(p->ring, VolumeToDb(p->volume, 1000));
    p->written = p->played = p->zeroedTo = 0;
    p->lastCursor = p->latency = 0;
    p->endT = p->lastClock;
    p->soundClock = true;
    // After the device went: what was written and not played yet is written again (the part
    // before the clock is cut off as late).
    for (auto it = p->history.rbegin(); it != p->history.rend(); ++it) {
        it->used = 0;
        p->pendingSeconds += static_cast<double>(it->pcm.size()) / std::max(1, it->channels) / std::max(1u, it->rate);
        p->pending.push_front(std::move(*it));
    }
    p->history.clear();
}

AVCodecContext* OpenDecoder(const AVStream* st, std::string& err)
{
    const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
    if (!codec) { err = "missing"; return nullptr; }
    AVCodecContext* c = avcodec_alloc_context3(codec);
    if (!c) { err = "no memory"; return nullptr; }
    int r = avcodec_parameters_to_context(c, st->codecpar);
    c->pkt_timebase = st->time_base;
    if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
        c->thread_count = 0;   // as many as the cores the process may use
        c->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    }
    if (r >= 0) r = avcodec_open2(c, codec, nullptr);
    if (r < 0) {
        err = AvError(r);
        avcodec_free_context(&c);
        return nullptr;
    }
    return c;
}

// The first stream of the type that is no cover picture; its decoder, or the reason there is none.
int PickStream(AVFormatContext* fmt, AVMediaType type, AVCodecContext** dec, std::string& codecName, std::string& err)
{
    int found = -1;
    for (unsigned i = 0; i < fmt->nb_streams; ++i) {
        const AVStream* st = fmt->streams[i];
        if (st->codecpar->codec_type != type || (st->disposition & AV_DISPOSITION_ATTACHED_PIC)) continue;
        if (found < 0) { found = static_cast<int>(i); codecName = avcodec_get_name(st->codecpar->codec_id); }
        if (type == AVMEDIA_TYPE_VIDEO && (st->codecpar->width <= 0 || st->codecpar->height <= 0 ||
                                            st->codecpar->width > kMaxSide || st->codecpar->height > kMaxSide)) {
            continue;   // judged by the caller from the first stream
        }
        std::string why;
        if (AVCodecContext* c = OpenDecoder(st, why)) {
            *dec = c;
            return static_cast<int>(i);
        }
        if (err.empty()) err = why;
    }
    return found < 0 ? -1 : -2 - found;   // -2 - index: streams exist, none decodes
}

void Fail(MovieProblem& why, const std::string& sjis, const std::string& english)
{
    why.sjis = sjis;
    why.english = english;
}
}  // namespace

// ---- opening and closing ------------------------------------------------------------------------
MoviePlayer* MoviePlayerOpen(MovieSource source, MovieProblem& why)
{
    static bool logSet = false;
    if (!logSet) { logSet = true; av_log_set_callback(LogLine); }
    g_logBudget = 10;
    auto* p = new MoviePlayer;
    p->where = source.where;
    p->io.file = source.file;
    p->io.base = source.file ? ftello(source.file) : -1;
    p->io.size = static_cast<long long>(std::min<unsigned long long>(source.size, 1ULL << 62));
    if (!p->io.file || p->io.base < 0) {
        Fail(why, "ファイルを読めません", "the file cannot be read");
        MoviePlayerClose(p);
        return nullptr;
    }
    constexpr int kIoBuffer = 1 << 16;
    auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBuffer));
    p->avio = buffer ? avio_alloc_context(buffer, kIoBuffer, 0, &p->io, IoRead, nullptr, IoSeek) : nullptr;
    p->fmt = p->avio ? avformat_alloc_context() : nullptr;
    if (!p->avio) av_free(buffer);
    if (!p->fmt) {
        Fail(why, "メモリが足りません", "out of memory");
        MoviePlayerClose(p);
        return nullptr;
    }
    p->fmt->pb = p->avio;
    p->fmt->flags |= AVFMT_FLAG_CUSTOM_IO;
    p->fmt->io_open = RefuseNestedOpen;
    p->fmt->interrupt_callback = {Interrupted, p};
    // Containers that name other files (playlists, concatenation lists) find none: no protocol
    // is allowed, and the nested opens that bypass protocols are refused.
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "none", 0);
    int r = avformat_open_input(&p->fmt, "", nullptr, &options);   // frees the context when it fails
    av_dict_free(&options);
    if (r >= 0) r = avformat_find_stream_info(p->fmt, nullptr);
    if (r < 0) {
        Fail(why, "形式が分からないか、ファイルが壊れています", "unknown format or damaged file (" + AvError(r) + ")");
        MoviePlayerClose(p);
        return nullptr;
    }
    std::string vName, aName, vErr, aErr;
    p->vIndex = PickStream(p->fmt, AVMEDIA_TYPE_VIDEO, &p->vdec, vName, vErr);
    p->aIndex = PickStream(p->fmt, AVMEDIA_TYPE_AUDIO, &p->adec, aName, aErr);
    if (p->vIndex <= -2) {
        const AVCodecParameters* par = p->fmt->streams[-2 - p->vIndex]->codecpar;
        if (par->width <= 0 || par->height <= 0)
            Fail(why, "映像の大きさがありません", "the picture has no size (" + std::to_string(par->width) + " x " + std::to_string(par->height) + ")");
        else if (par->width > kMaxSide || par->height > kMaxSide || static_cast<long long>(par->width) * par->height > kMaxPixels)
            Fail(why, "映像の大きさ" + std::to_string(par->width) + "x" + std::to_string(par->height) + "には対応していません",
                 "the picture is too large (" + std::to_string(par->width) + " x " + std::to_string(par->height) + ")");
        else
            Fail(why, "映像の形式[" + vName + "]を再生できません", "no decoder for its " + vName + " pictures" + (vErr.empty() ? "" : " (" + vErr + ")"));
        MoviePlayerClose(p);
        return nullptr;
    }
    if (p->vIndex >= 0) {
        const AVCodecParameters* par = p->fmt->streams[p->vIndex]->codecpar;
        if (static_cast<long long>(par->width) * par->height > kMaxPixels) {
            Fail(why, "映像の大きさ" + std::to_string(par->width) + "x" + std::to_string(par->height) + "には対応していません",
                 "the picture is too large (" + std::to_string(par->width) + " x " + std::to_string(par->height) + ")");
            MoviePlayerClose(p);
            return nullptr;
        }
        p->width = par->width;
        p->height = par->height;
        AVRational fr = p->fmt->streams[p->vIndex]->avg_frame_rate;
        if (fr.num <= 0 || fr.den <= 0) fr = p->fmt->streams[p->vIndex]->r_frame_rate;
        double fps = fr.num > 0 && fr.den > 0 ? av_q2d(fr) : 0;
        p->frameSeconds = fps >= 1 && fps <= 1000 ? 1.0 / fps : 1.0 / 30;
    }
    if (p->aIndex <= -2) {
        std::fprintf(stderr, "velkin: movie %s: no decoder for its %s sound; it plays without sound\n",
                     SjisToUtf8(p->where.c_str()).c_str(), aName.c_str());
        p->aIndex = -1;
    }
    if (p->vIndex < 0 && p->aIndex < 0) {
        Fail(why, "映像も音声もありません", "it holds neither pictures nor sound");
        MoviePlayerClose(p);
        return nullptr;
    }
    for (unsigned i = 0; i < p->fmt->nb_streams; ++i)
        if (static_cast<int>(i) != p->vIndex && static_cast<int>(i) != p->aIndex) p->fmt->streams[i]->discard = AVDISCARD_ALL;
    p->start = p->fmt->start_time != AV_NOPTS_VALUE ? p->fmt->start_time / static_cast<double>(AV_TIME_BASE) : 0;
    return p;
}

// A colour code of a stream or picture as a number: FFmpeg passes on whatever code the file
// names, and one outside the enumeration (a damaged file) is no value of the enum type.
template <typename Enum> static int CodeOf(const Enum& e)
{
    static_assert(sizeof(Enum) == sizeof(int));
    int n;
    std::memcpy(&n, &e, sizeof n);
    return n;
}

bool MoviePlayerStart(MoviePlayer* p, long long fromMs, long long toMs, bool loop, int volume, MovieProblem& why)
{
    StopThread(p);
    ForgetRun(p);
    if (volume >= 0) p->volume = std::clamp(volume, 0, 1000);
    p->origin = p->start + fromMs / 1000.0;
    p->to = toMs >= 0 ? std::max(0.0, (toMs - fromMs) / 1000.0) : -1;
    p->loop = loop && toMs < 0;
    int64_t ts = static_cast<int64_t>(p->origin * AV_TIME_BASE);
    if (av_seek_frame(p->fmt, -1, ts, AVSEEK_FLAG_BACKWARD) < 0 && fromMs > 0)
        avformat_seek_file(p->fmt, -1, INT64_MIN, ts, INT64_MAX, 0);
    if (p->vdec) avcodec_flush_buffers(p->vdec);
    if (p->adec) avcodec_flush_buffers(p->adec);
    if (p->vdec && !p->overlay) {
        const AVCodecParameters* par = p->fmt->streams[p->vIndex]->codecpar;
        int matrix = CodeOf(par->color_space) == AVCOL_SPC_BT709 ? PLAT_YUV_BT709 : PLAT_YUV_BT601;
        if (!plat_movie_open(p->width, p->height, matrix)) {
            Fail(why, "映像を表示できません", "the window cannot show a " + std::to_string(p->width) + " x " + std::to_string(p->height) + " picture");
            return false;
        }
        p->overlay = true;
        g_drawn = p;
        g_platMovieConvert = ConvertLast;
    }
    {
        std::lock_guard<std::mutex> lock(p->m);
        MakeRing(p);
    }
    if (p->to == 0) {   // an empty range: nothing to play
        std::lock_guard<std::mutex> lock(p->m);
        p->ready = p->decodeDone = p->finished = p->ended = true;
        return true;
    }
    p->since = RealSeconds();
    p->thread = std::thread(DecoderThread, p);
    return true;
}

void MoviePlayerClose(MoviePlayer* p)
{
    if (!p) return;
    StopThread(p);
    ForgetRun(p);
    if (p->overlay) plat_movie_close();
    if (g_drawn == p) { g_drawn = nullptr; g_platMovieConvert = nullptr; }
    av_frame_free(&p->last);
    avcodec_free_context(&p->vdec);
    avcodec_free_context(&p->adec);
    if (p->fmt) avformat_close_input(&p->fmt);
    if (p->avio) {
        av_freep(&p->avio->buffer);
        avio_context_free(&p->avio);
    }
    if (p->io.file) std::fclose(p->io.file);
    swr_free(&p->swr);
    av_channel_layout_uninit(&p->swrIn);
    sws_freeContext(p->sws);
    delete p;
}

void MoviePlayerEnsureSound(MoviePlayer* p, int volume)
{
    std::lock_guard<std::mutex> lock(p->m);
    PollCursor(p);   // notices a buffer that went with the device
    if (p->soundClock || !p->adec || p->ended) return;
    if (volume >= 0) p->volume = std::clamp(volume, 0, 1000);
    double now = Clock(p);
    p->lastClock = now;
    MakeRing(p);
    if (p->soundClock && p->ready && !plat_audio_buffer_play(p->ring, true)) SoundLost(p);
}

// ---- the main thread's part ------------------------------------------------------------------------
namespace {
// Under a clock step the engine's time moves only with the frame loop: the picture due must be
// decoded before the pass goes on, so that every run shows the same pictures.
void WaitForDecoder(MoviePlayer* p, std::unique_lock<std::mutex>& lock)
{
    double deadline = RealSeconds() + g_movieSteppedWaitMs / 1000.0;
    while (!p->decodeDone && RealSeconds() < deadline) {
        if (p->ready) {
            double c = Clock(p);
            // Once everything is read no picture is still to come (a damaged stream may have
            // given none): waiting longer would only hold the pass.
            bool picture = p->vIndex < 0 || p->readDone || p->queue.size() >= kQueuePictures ||
                           (!p->queue.empty() && p->queue.back().t > c);
            // Everything read is not everything written: the sound still waiting is written
            // before the clock moves on, or the play cursor would pass it and it would be cut.
            bool sound = !p->soundClock || (p->readDone && p->pending.empty()) ||
                         p->written - p->played >= static_cast<int64_t>(kAliveSeconds * p->out.rate);
            if (picture && sound) return;
        }
        p->cv.wait_for(lock, std::chrono::milliseconds(2));
    }
}

// Converts a picture into a target of the movie picture (one conversion: decoded pixels to the
// pixels shown).
bool Convert(MoviePlayer* p, const AVFrame* f, const PlatMovieTarget& t)
{
    if (f->width <= 0 || f->height <= 0 || f->format < 0 || t.w <= 0 || t.h <= 0) return false;
    const int range = CodeOf(f->color_range) == AVCOL_RANGE_JPEG ? 1 : 0;
    const bool rgb = t.format == PLAT_MOVIE_XRGB;
    const SwsKey key = {f->width, f->height, f->format, range, t.w, t.h, t.format};
    const bool scaled = t.w != f->width || t.h != f->height;   // the window-surface mode at the window's scale
    if (!p->sws || std::memcmp(&key, &p->swsKey, sizeof key) != 0) {
        sws_freeContext(p->sws);
        p->sws = sws_getContext(f->width, f->height, static_cast<AVPixelFormat>(f->format), t.w, t.h,
                                rgb ? AV_PIX_FMT_BGR0 : AV_PIX_FMT_YUV420P, scaled ? SWS_FAST_BILINEAR : SWS_BILINEAR,
                                nullptr, nullptr, nullptr);
        p->swsKey = key;
        if (p->sws && (range || rgb)) {
            const AVCodecParameters* par = p->fmt->streams[p->vIndex]->codecpar;
            const int* coeffs = sws_getCoefficients(CodeOf(par->color_space) == AVCOL_SPC_BT709 ? SWS_CS_ITU709 : SWS_CS_DEFAULT);
            sws_setColorspaceDetails(p->sws, coeffs, range, coeffs, rgb ? 1 : 0, 0, 1 << 16, 1 << 16);
        }
    }
    if (!p->sws) return false;
    sws_scale(p->sws, f->data, f->linesize, 0, f->height, t.planes, t.pitches);
    return true;
}

bool ConvertLast(const PlatMovieTarget& t) { return g_drawn && g_drawn->last && Convert(g_drawn, g_drawn->last, t); }

// A new picture: kept as the last one, and converted now where the window keeps pixels.
void Show(MoviePlayer* p, AVFrame* f)
{
    av_frame_free(&p->last);
    p->last = f;
    if (plat_movie_converts_at_present()) {
        plat_movie_changed();
        return;
    }
    PlatMovieTarget t{};
    if (!plat_movie_lock(&t)) return;
    Convert(p, f, t);
    plat_movie_unlock();
}
}  // namespace

bool MoviePlayerStep(MoviePlayer* p)
{
    AVFrame* show = nullptr;
    double showT = 0;
    bool endedNow = false;
    {
        std::unique_lock<std::mutex> lock(p->m);
        if (p->ended) return false;
        if (g_movieSteppedWaitMs > 0 && plat_clock_stepped()) WaitForDecoder(p, lock);
        if (!p->ready) return true;
        double c = Clock(p);
        while (!p->queue.empty() && p->queue.front().t <= c + 0.001) {
            if (show) { av_frame_free(&show); ++p->dropped; }
            show = p->queue.front().frame;
            showT = p->queue.front().t;
            p->queue.pop_front();
        }
        if (p->decodeDone && p->queue.empty() && c >= std::max(p->videoEnd, p->soundEnd)) {
            p->ended = p->finished = true;
            endedNow = true;
            if (p->ring) plat_audio_buffer_release(p->ring);
            p->ring = 0;
            p->soundClock = false;
        }
    }
    p->cv.notify_all();
    if (show) {
        Show(p, show);   // keeps it
        ++p->shown;
        p->shownT = showT;
    }
    if (endedNow && p->thread.joinable()) p->thread.join();
    return !endedNow;
}

void MoviePlayerHalt(MoviePlayer* p) { StopThread(p); }

bool MoviePlayerPlaying(MoviePlayer* p)
{
    std::lock_guard<std::mutex> lock(p->m);
    return !p->ended;
}

void MoviePlayerInspect(MoviePlayer* p, MovieInfo& i)
{
    std::lock_guard<std::mutex> lock(p->m);
    i.playing = !p->ended;
    i.width = p->width;
    i.height = p->height;
    i.sound = p->adec != nullptr;
    i.shownFrames = p->shown;
    i.droppedFrames = p->dropped;
    i.clock = p->ready ? Clock(p) : 0;
    i.shownTime = p->shownT;
    i.ringBuffer = p->ring;
    i.soundLead = p->soundClock && p->out.rate ? static_cast<double>(p->written - p->played) / p->out.rate : 0;
    i.soundWritten = p->soundEnd;
    i.decoded = p->decodeDone;
}
