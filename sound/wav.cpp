// wav.cpp -- the WAV reader: the chunk scan, PCM and Microsoft ADPCM.
//
// The header scan reads only inside the sound's range: a chunk that claims more bytes than
// the file holds ends the scan ("fmt ") or is cut to what is there ("data"). An ADPCM block
// whose predictor index lies outside the coefficient table decodes to silence.
#include "sound/stream_internal.h"
#include <algorithm>
#include <cstring>

namespace {
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
int16_t S16(const uint8_t* p) { return static_cast<int16_t>(U16(p)); }
uint32_t U32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }

constexpr size_t kFmtReadLimit = 4096;   // the format chunk's bytes kept (a larger chunk is cut)

bool ParseFormat(const uint8_t* p, size_t len, SoundFormat& f, std::string& why)
{
    if (len < 16) { why = "the format chunk is shorter than 16 bytes"; return false; }
    f.tag = U16(p);
    f.channels = U16(p + 2);
    f.rate = U32(p + 4);
    f.bytesPerSec = U32(p + 8);
    f.blockAlign = U16(p + 12);
    f.bits = U16(p + 14);
    if (f.channels < 1 || f.channels > 2) { why = "only mono and stereo sounds play (" + std::to_string(f.channels) + " channels)"; return false; }
    if (f.blockAlign == 0) { why = "the block align is 0"; return false; }
    if (f.rate < 100 || f.rate > 200000) { why = "the sample rate " + std::to_string(f.rate) + " Hz is out of range"; return false; }
    if (f.tag == 1) {
        if ((f.bits != 8 && f.bits != 16) || f.blockAlign != f.channels * f.bits / 8) {
            why = "PCM must be 8 or 16 bits with a matching block align";
            return false;
        }
    } else if (f.tag == 2) {
        if (f.blockAlign < 7 * f.channels) { why = "the ADPCM block align is smaller than its block header"; return false; }
        int frames = 2 + (f.blockAlign - 7 * f.channels) * 2 / f.channels;
        int declared = len >= 22 ? U16(p + 18) : 0;
        f.samplesPerBlock = declared >= 2 && declared <= frames ? declared : frames;
        // The coefficient table as far as the chunk holds it.
        size_t count = len >= 22 ? U16(p + 20) : 0;
        size_t fits = len >= 22 ? (len - 22) / 4 : 0;
        count = std::min(count, fits);
        f.coefs.resize(count * 2);
        for (size_t i = 0; i < count * 2; ++i) f.coefs[i] = S16(p + 22 + 2 * i);
    }
    return true;
}

const int kAdaptation[16] = {230, 230, 230, 230, 307, 409, 512, 614, 768, 614, 512, 409, 307, 230, 230, 230};

// Some writers leave out the pad byte after a chunk of odd size: the next chunk is where a
// known name ("fmt ", "data"), else a plausible one, stands; the padded place when unsure.
uint64_t AfterOddChunk(FILE* f, const SoundSource& src, uint64_t padded)
{
    auto rank = [&](uint64_t at) {
        uint8_t n[4];
        if (SoundReadAt(f, src, at, n, 4) != 4) return 0;
        if (std::memcmp(n, "fmt ", 4) == 0 || std::memcmp(n, "data", 4) == 0) return 2;
        for (uint8_t c : n)
            if (c < 0x20 || c > 0x7E) return 0;
        return 1;
    };
    int withPad = rank(padded), without = rank(padded - 1);
    return without > withPad ? padded - 1 : padded;
}

int16_t Clamp16(int64_t v) { return static_cast<int16_t>(v > 32767 ? 32767 : v < -32768 ? -32768 : v); }
}  // namespace

bool WavOpen(const SoundSource& src, WavFile& out, std::string& why)
{
    out = WavFile{};
    out.src = src;
    FILE* f = SoundOpenAt(src, 0);
    if (!f) { why = "the file cannot be opened"; return false; }
    uint64_t pos = 12;   // past the RIFF header, which is not checked
    bool haveFmt = false;
    uint8_t head[8];
    for (;;) {
        if (SoundReadAt(f, src, pos, head, 8) != 8) { why = haveFmt ? "no data chunk" : "no format chunk"; break; }
        uint32_t size = U32(head + 4);
        uint64_t body = pos + 8;
        uint64_t left = src.length - body;
        if (std::memcmp(head, "fmt ", 4) == 0) {
            if (size > left) { why = "the format chunk runs past the end of the file"; break; }
            std::vector<uint8_t> fmt(std::min<size_t>(size, kFmtReadLimit));
            if (SoundReadAt(f, src, body, fmt.data(), fmt.size()) != fmt.size()) { why = "the format chunk cannot be read"; break; }
            if (!ParseFormat(fmt.data(), fmt.size(), out.format, why)) break;
            haveFmt = true;
        } else if (haveFmt && std::memcmp(head, "data", 4) == 0) {
            uint64_t length = std::min<uint64_t>(size, left);   // a file shorter than its header says
            out.dataOffset = body;
            out.dataLength = static_cast<uint32_t>(length - length % out.format.blockAlign);
            out.dataRead = 0;
            std::fclose(f);
            return true;
        }
        pos = body + size + (size & 1);   // chunks are padded to an even length
        if (size & 1) pos = AfterOddChunk(f, src, pos);
        if (pos >= src.length) { why = haveFmt ? "no data chunk" : "no format chunk"; break; }
    }
    std::fclose(f);
    return false;
}

int AdpcmBlockFrames(const SoundFormat& f) { return f.samplesPerBlock; }

int AdpcmDecodeBlock(const SoundFormat& f, const uint8_t* block, size_t blockLen, int16_t* out)
{
    int ch = f.channels;
    size_t header = 7 * static_cast<size_t>(ch);
    if (blockLen < header) return 0;
    int frames = static_cast<int>(std::min<size_t>(f.samplesPerBlock, 2 + (blockLen - header) * 2 / ch));
    int coef1[2] = {0, 0}, coef2[2] = {0, 0};
    int delta[2], s1[2], s2[2];
    size_t tableSize = f.coefs.size() / 2;
    bool bad = false;
    for (int c = 0; c < ch; ++c) {
        size_t index = block[c];
        if (index >= tableSize) { bad = true; continue; }
        coef1[c] = f.coefs[2 * index];
        coef2[c] = f.coefs[2 * index + 1];
    }
    if (bad) {   // undecodable: silence of the block's length
        std::memset(out, 0, static_cast<size_t>(frames) * ch * sizeof(int16_t));
        return frames;
    }
    const uint8_t* p = block + ch;
    for (int c = 0; c < ch; ++c) delta[c] = S16(p + 2 * c);
    p += 2 * ch;
    for (int c = 0; c < ch; ++c) s1[c] = S16(p + 2 * c);
    p += 2 * ch;
    for (int c = 0; c < ch; ++c) s2[c] = S16(p + 2 * c);
    p += 2 * ch;
    int16_t* o = out;
    if (frames >= 1) for (int c = 0; c < ch; ++c) *o++ = static_cast<int16_t>(s2[c]);
    if (frames >= 2) for (int c = 0; c < ch; ++c) *o++ = static_cast<int16_t>(s1[c]);
    // The nibbles follow, high one first, alternating channels in stereo.
    int total = (frames - 2) * ch;
    for (int n = 0; n < total; ++n) {
        int c = ch == 2 ? n & 1 : 0;
        int byte = p[n >> 1];
        int nibble = (n & 1) ? byte & 0x0F : byte >> 4;
        int signedNibble = nibble >= 8 ? nibble - 16 : nibble;
        int64_t predicted = (static_cast<int64_t>(s1[c]) * coef1[c] + static_cast<int64_t>(s2[c]) * coef2[c]) >> 8;
        int16_t sample = Clamp16(predicted + static_cast<int64_t>(signedNibble) * delta[c]);
        s2[c] = s1[c];
        s1[c] = sample;
        *o++ = sample;
        // A hostile block may make delta grow without end: it is held below 2^27.
        int64_t d = static_cast<int64_t>(kAdaptation[nibble]) * delta[c] >> 8;
        delta[c] = static_cast<int>(d < 16 ? 16 : d > 0x7FFFFFF ? 0x7FFFFFF : d);
    }
    return frames;
}

size_t WavRead(WavFile& w, FILE* f, size_t want, std::vector<uint8_t>& dst, bool* end)
{
    *end = false;
    const SoundFormat& fm = w.format;
    uint32_t left = w.dataLength - w.dataRead;
    size_t before = dst.size();
    uint32_t take;
    if (fm.tag == 1) {
        take = static_cast<uint32_t>(std::min<size_t>(want - want % fm.blockAlign, left));
    } else {
        // ADPCM and unknown kinds: whole blocks, enough for want output bytes
        size_t perBlock = fm.tag == 2 ? static_cast<size_t>(fm.samplesPerBlock) * fm.channels * 2 : 4u * fm.blockAlign;
        size_t blocks = (want + perBlock - 1) / perBlock;
        take = static_cast<uint32_t>(std::min<uint64_t>(static_cast<uint64_t>(std::max<size_t>(blocks, 1)) * fm.blockAlign, left));
    }
    if (take > 0) {
        std::vector<uint8_t> raw(take);
        size_t got = f ? SoundReadAt(f, w.src, w.dataOffset + w.dataRead, raw.data(), take) : 0;
        if (got < take) {   // the file shrank or vanished: its data ends here
            w.dataLength = w.dataRead + static_cast<uint32_t>(got);
            take = static_cast<uint32_t>(got);
        }
        if (fm.tag == 1) {
            dst.insert(dst.end(), raw.begin(), raw.begin() + take);
        } else if (fm.tag == 2) {
            std::vector<int16_t> pcm(static_cast<size_t>(fm.samplesPerBlock) * fm.channels);
            for (uint32_t off = 0; off < take; off += fm.blockAlign) {
                size_t len = std::min<size_t>(fm.blockAlign, take - off);
                int frames = AdpcmDecodeBlock(fm, raw.data() + off, len, pcm.data());
                const uint8_t* b = reinterpret_cast<const uint8_t*>(pcm.data());
                dst.insert(dst.end(), b, b + static_cast<size_t>(frames) * fm.channels * 2);
            }
        } else {
            dst.insert(dst.end(), static_cast<size_t>(take) * 4, 0);   // plays as silence of the same length
        }
        w.dataRead += take;
    }
    if (w.dataRead >= w.dataLength) {
        w.dataRead = 0;
        *end = true;
    }
    return dst.size() - before;
}
