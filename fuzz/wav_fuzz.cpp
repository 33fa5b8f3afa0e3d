// wav_fuzz.cpp -- libFuzzer target: any bytes as a WAV sound (PCM or Microsoft ADPCM), lying
// somewhere inside its holding file as in an archive. The header scan accepts or refuses it
// with a reason; an accepted sound decodes to the end in pieces of varying size, never reading
// outside the sound's bytes, giving whole frames and exactly as much as its data holds, and
// the double-speed voice compression stays inside what it is given.
//
// Input: one byte (low four bits: bytes of other data before the sound; high four: the piece
// size), then the sound. Seeds: small PCM and ADPCM sounds made by sox (fuzz/run) and the
// forms written here.
#include "fuzz_common.h"
#include "sound/stream_internal.h"
#include <cstring>

static void WriteSeeds(const char* dir)
{
    int n = 0;
    // PCM of each kind the engine plays: 8 and 16 bits, mono and stereo; and an ADPCM header
    // with a short coefficient table.
    for (int bits : {8, 16})
        for (int ch : {1, 2}) {
            std::string fmt, body;
            FuzzPut16(fmt, 1); FuzzPut16(fmt, uint16_t(ch)); FuzzPut32(fmt, 22050);
            FuzzPut32(fmt, uint32_t(22050 * ch * bits / 8)); FuzzPut16(fmt, uint16_t(ch * bits / 8)); FuzzPut16(fmt, uint16_t(bits));
            for (int i = 0; i < 40; ++i) body.push_back(char(i * 13));
            std::string wav = "RIFF....WAVEfmt ";
            FuzzPut32(wav, uint32_t(fmt.size()));
            wav += fmt + "LIST";
            FuzzPut32(wav, 3);
            wav += "abc";
            wav.push_back(0);
            wav += "data";
            FuzzPut32(wav, uint32_t(body.size()));
            wav += body;
            FuzzSeed(dir, n, std::string(1, char(0x53)) + wav);
        }
    std::string fmt;
    FuzzPut16(fmt, 2); FuzzPut16(fmt, 1); FuzzPut32(fmt, 11025); FuzzPut32(fmt, 5644); FuzzPut16(fmt, 32); FuzzPut16(fmt, 4);
    FuzzPut16(fmt, 2); FuzzPut16(fmt, 52); FuzzPut16(fmt, 2);
    FuzzPut16(fmt, 256); FuzzPut16(fmt, 0); FuzzPut16(fmt, 512); FuzzPut16(fmt, uint16_t(-256));
    std::string wav = "RIFF....WAVEfmt ";
    FuzzPut32(wav, uint32_t(fmt.size()));
    wav += fmt + "data";
    FuzzPut32(wav, 70);
    for (int i = 0; i < 70; ++i) wav.push_back(char(i % 3 == 0 ? 1 : i * 29));
    FuzzSeed(dir, n, std::string(1, char(0x21)) + wav);
}

static std::string g_path;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    FUZZ_SEEDS(WriteSeeds);
    g_path = FuzzSetUp(argc, argv, "wavfuzz") + "/sound.bin";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzCheckFilesClosed();
    if (size < 1) return 0;
    size_t before = data[0] & 15;
    size_t pieceSizes[16] = {1, 2, 3, 4, 7, 64, 100, 511, 4096, 4097, 65536, 1, 6, 1000, 705600, 17};
    size_t piece = pieceSizes[data[0] >> 4];
    FuzzWriteHolder(g_path, before, data + 1, size - 1, "dataLIST\x55\x55\x55\x55\x55");
    SoundSource src{g_path, before, size - 1};

    WavFile w;
    std::string why;
    if (!WavOpen(src, w, why)) {
        FUZZ_CHECK(!why.empty());
        return 0;
    }
    const SoundFormat& fm = w.format;
    FUZZ_CHECK(fm.channels == 1 || fm.channels == 2);
    FUZZ_CHECK(fm.blockAlign > 0 && w.dataLength % fm.blockAlign == 0);
    FUZZ_CHECK(w.dataOffset + w.dataLength <= src.length);
    if (fm.tag == 2) FUZZ_CHECK(fm.samplesPerBlock >= 2 && AdpcmBlockFrames(fm) == fm.samplesPerBlock);

    // One pass through the data, then the first piece of the next (a loop starts again).
    FILE* f = SoundOpenAt(src, 0);
    FUZZ_CHECK(f);
    std::vector<uint8_t> out;
    bool end = false;
    size_t reads = 0;
    size_t frameBytes = fm.tag == 1 ? size_t(fm.blockAlign) : 2 * size_t(fm.channels);
    while (!end && reads++ < 4096) {
        size_t got = WavRead(w, f, piece, out, &end);
        FUZZ_CHECK(got % frameBytes == 0 || fm.tag != 1);
    }
    std::fclose(f);
    if (!end) return 0;   // a long sound read in small pieces
    size_t blocks = w.dataLength / fm.blockAlign;
    if (fm.tag == 1) FUZZ_CHECK(out.size() == w.dataLength);
    else if (fm.tag == 2) FUZZ_CHECK(out.size() <= blocks * size_t(fm.samplesPerBlock) * fm.channels * 2 && out.size() % frameBytes == 0);
    else FUZZ_CHECK(out.size() == size_t(w.dataLength) * 4);

    // Double speed for mono 16-bit voices.
    if (fm.channels == 1 && (fm.tag == 2 || fm.bits == 16) && !out.empty()) {
        size_t bytes = out.size() & ~size_t(1);
        std::vector<uint8_t> copy(out.begin(), out.begin() + bytes);
        size_t left = FastVoiceCompress(copy.data(), bytes);
        FUZZ_CHECK(left <= bytes && left % 2 == 0);
    }
    return 0;
}
