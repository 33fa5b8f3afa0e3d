// ogg_fuzz.cpp -- libFuzzer target: any bytes as an Ogg Vorbis sound lying inside its holding
// file as in an archive. The reader accepts a mono or stereo Vorbis stream of a playable rate
// or refuses it with a reason; an accepted one decodes to its end in pieces of varying size,
// whole frames each time, never reading outside the sound's bytes.
//
// Input: one byte (low four bits: bytes of other data before the sound; high four: the piece
// size), then the sound. Seeds: small Ogg Vorbis sounds made by oggenc (fuzz/run).
#include "fuzz_common.h"
#include "sound/stream_internal.h"
#include <cstring>

static std::string g_path;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    FUZZ_SEEDS(FuzzNoSeeds);
    g_path = FuzzSetUp(argc, argv, "oggfuzz") + "/sound.bin";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzCheckFilesClosed();
    if (size < 1) return 0;
    size_t before = data[0] & 15;
    static const size_t kPieces[16] = {4, 8, 12, 100, 4096, 4100, 16384, 65536, 2, 6, 1000, 44100, 400, 4, 8192, 64};
    size_t piece = kPieces[data[0] >> 4];
    FuzzWriteHolder(g_path, before, data + 1, size - 1, std::string("OggS\0\2", 6));
    SoundSource src{g_path, before, size - 1};

    SoundFormat fm;
    std::string why;
    OggDecoder* d = OggOpen(src, fm, why);
    if (!d) {
        FUZZ_CHECK(!why.empty());
        return 0;
    }
    FUZZ_CHECK((fm.channels == 1 || fm.channels == 2) && fm.tag == 1 && fm.bits == 16 && fm.blockAlign == 2 * fm.channels);
    FUZZ_CHECK(fm.rate >= 100 && fm.rate <= 200000);
    std::vector<uint8_t> buf(piece + 16, 0xEE);
    bool end = false;
    size_t total = 0;
    for (int reads = 0; !end && reads < 2000 && total < (size_t(8) << 20); ++reads) {
        size_t got = OggRead(d, buf.data(), piece, &end);
        FUZZ_CHECK(got <= piece && got % fm.blockAlign == 0);
        for (size_t i = piece; i < buf.size(); ++i) FUZZ_CHECK(buf[i] == 0xEE);
        total += got;
    }
    OggClose(d);
    return 0;
}
