// ogg.cpp -- the Ogg Vorbis reader on libogg and libvorbis, at the packet level.
//
// Every read re-opens the holding file and continues at the sound's start plus the bytes fed
// so far, in 4096-byte pieces that never pass the sound's end. Samples are scaled by 32767,
// truncated, and held to 32767 at the top and -32768 below -32767. Decoded samples a request
// does not take stay in the decoder for the next one.
#include "sound/stream_internal.h"
#include <ogg/ogg.h>
#include <vorbis/codec.h>
#include <algorithm>
#include <cstring>

struct OggDecoder {
    SoundSource src;
    uint64_t fed = 0;                  // bytes of the sound handed to the sync layer
    ogg_sync_state sync{};
    ogg_stream_state stream{};
    vorbis_info info{};
    vorbis_comment comment{};
    vorbis_dsp_state dsp{};
    vorbis_block block{};
    bool streamUp = false, dspUp = false;
    bool lastPage = false;             // the end-of-stream page went in
    bool dataOver = false;             // nothing more to read from the file
    int channels = 0;
};

namespace {
constexpr size_t kPiece = 4096;

// Feeds the next piece of the file; false when there is none (the end, or the file is gone).
bool Feed(OggDecoder* d, FILE*& f)
{
    if (d->dataOver) return false;
    if (d->fed >= d->src.length) { d->dataOver = true; return false; }
    if (!f) f = SoundOpenAt(d->src, d->fed);
    if (!f) { d->dataOver = true; return false; }
    char* buf = ogg_sync_buffer(&d->sync, kPiece);
    size_t got = buf ? SoundReadAt(f, d->src, d->fed, buf, kPiece) : 0;
    ogg_sync_wrote(&d->sync, static_cast<long>(got));
    d->fed += got;
    if (got == 0) { d->dataOver = true; return false; }
    return true;
}

// The next page of this stream into the stream layer; false when the file has no more.
bool NextPage(OggDecoder* d, FILE*& f)
{
    ogg_page page;
    for (;;) {
        int r = ogg_sync_pageout(&d->sync, &page);
        if (r == 1) {
            if (ogg_page_serialno(&page) != d->stream.serialno) continue;   // another logical stream
            ogg_stream_pagein(&d->stream, &page);
            if (ogg_page_eos(&page)) d->lastPage = true;
            return true;
        }
        if (r < 0) continue;   // bytes skipped to the next page boundary
        if (!Feed(d, f)) return false;
    }
}

// The next packet; false when the stream has none left.
bool NextPacket(OggDecoder* d, FILE*& f, ogg_packet* packet)
{
    for (;;) {
        int r = ogg_stream_packetout(&d->stream, packet);
        if (r == 1) return true;
        if (r < 0) continue;   // a hole in the data: go on with the next packet
        if (d->lastPage || !NextPage(d, f)) return false;
    }
}

int16_t ToSample(float x)
{
    float scaled = x * 32767.0f;
    if (!(scaled > -32768.0f)) return -32768;   // also catches NaN
    if (scaled >= 32767.0f) return 32767;
    int v = static_cast<int>(scaled);
    return static_cast<int16_t>(v < -32767 ? -32768 : v);
}
}  // namespace

OggDecoder* OggOpen(const SoundSource& src, SoundFormat& format, std::string& why)
{
    auto* d = new OggDecoder;
    d->src = src;
    ogg_sync_init(&d->sync);
    vorbis_info_init(&d->info);
    vorbis_comment_init(&d->comment);
    FILE* f = nullptr;
    bool ok = false;
    do {
        // The first piece must hold a page (bytes before it, such as a tag, are skipped).
        ogg_page page;
        int first = Feed(d, f) ? -1 : 0;
        while (first < 0) first = ogg_sync_pageout(&d->sync, &page);
        if (first != 1) { why = "not an Ogg stream"; break; }
        ogg_stream_init(&d->stream, ogg_page_serialno(&page));
        d->streamUp = true;
        ogg_stream_pagein(&d->stream, &page);
        if (ogg_page_eos(&page)) d->lastPage = true;
        ogg_packet packet;
        int headers = 0;
        while (headers < 3) {
            int r = ogg_stream_packetout(&d->stream, &packet);
            if (r == 0) {
                if (d->lastPage || !NextPage(d, f)) { why = "the stream ends inside its headers"; break; }
                continue;
            }
            if (r < 0 || vorbis_synthesis_headerin(&d->info, &d->comment, &packet) != 0) {
                why = headers == 0 ? "not a Vorbis stream" : "a damaged Vorbis header";
                break;
            }
            ++headers;
        }
        if (headers < 3) break;
        if (d->info.channels < 1 || d->info.channels > 2) { why = "only mono and stereo sounds play"; break; }
        if (d->info.rate < 100 || d->info.rate > 200000) { why = "the sample rate is out of range"; break; }
        if (vorbis_synthesis_init(&d->dsp, &d->info) != 0) { why = "the Vorbis decoder does not start"; break; }
        vorbis_block_init(&d->dsp, &d->block);
        d->dspUp = true;
        ok = true;
    } while (false);
    if (f) std::fclose(f);
    if (!ok) { OggClose(d); return nullptr; }
    d->channels = d->info.channels;
    format = SoundFormat{};
    format.tag = 1;
    format.channels = d->channels;
    format.rate = static_cast<uint32_t>(d->info.rate);
    format.bits = 16;
    format.blockAlign = 2 * d->channels;
    format.bytesPerSec = format.rate * format.blockAlign;
    return d;
}

void OggClose(OggDecoder* d)
{
    if (!d) return;
    if (d->dspUp) {
        vorbis_block_clear(&d->block);
        vorbis_dsp_clear(&d->dsp);
    }
    if (d->streamUp) ogg_stream_clear(&d->stream);
    vorbis_comment_clear(&d->comment);
    vorbis_info_clear(&d->info);
    ogg_sync_clear(&d->sync);
    delete d;
}

size_t OggRead(OggDecoder* d, uint8_t* out, size_t len, bool* end)
{
    *end = false;
    FILE* f = nullptr;
    int ch = d->channels;
    size_t framesWanted = len / (2 * ch), done = 0;
    int16_t* o = reinterpret_cast<int16_t*>(out);
    while (done < framesWanted) {
        float** pcm;
        int avail = vorbis_synthesis_pcmout(&d->dsp, &pcm);
        if (avail > 0) {
            size_t take = std::min<size_t>({static_cast<size_t>(avail), framesWanted - done, kPiece / ch});
            for (size_t i = 0; i < take; ++i)
                for (int c = 0; c < ch; ++c) *o++ = ToSample(pcm[c][i]);
            vorbis_synthesis_read(&d->dsp, static_cast<int>(take));
            done += take;
            continue;
        }
        ogg_packet packet;
        if (!NextPacket(d, f, &packet)) { *end = true; break; }
        if (vorbis_synthesis(&d->block, &packet) == 0) vorbis_synthesis_blockin(&d->dsp, &d->block);
    }
    if (f) std::fclose(f);
    return done * 2 * ch;
}
