// decode_test.cpp -- the readers: WAV headers good and bad, Microsoft ADPCM against sox's
// decoding, Ogg Vorbis against oggdec's, damaged Ogg streams, double-speed voices.
#include "fixture.h"
#include <algorithm>

namespace {
// The whole file is read only to learn its length. start keeps its default, so the source covers
// the file from its beginning; the test of a range inside a larger file sets both fields itself.
SoundSource FileSource(const std::string& path)
{
    SoundSource s;
    s.path = path;
    s.length = ReadFile(path).size();
    return s;
}

// The bytes are taken as 16-bit samples in the machine's own byte order, so comparing them with
// little-endian data needs a little-endian host. An odd last byte is dropped by the division.
std::vector<int16_t> ToSamples(const std::string& bytes)
{
    std::vector<int16_t> v(bytes.size() / 2);
    // An empty vector may give a null data(), which memcpy must not get even for a length of 0.
    if (!v.empty()) std::memcpy(v.data(), bytes.data(), v.size() * 2);
    return v;
}

// Everything the WAV reader makes of a file, read in refill-sized requests.
std::vector<int16_t> DecodeWav(const SoundSource& src, WavFile& w)
{
    std::string why;
    // This does not end the function, so after a refusal the loop below still runs; the refusal is
    // already recorded as a failure with its reason.
    EXPECT_TRUE(WavOpen(src, w, why)) << why;
    std::vector<uint8_t> out;
    FILE* f = SoundOpenAt(src, 0);
    bool end = false;
    // The same out goes into each request and is not cleared here, so WavRead has to append to it.
    // The guard turns a reader that never reports its end into a failed comparison instead of a
    // hung run.
    for (int guard = 0; !end && guard < 100000; ++guard) WavRead(w, f, 35280, out, &end);
    if (f) std::fclose(f);
    return ToSamples(std::string(out.begin(), out.end()));
}

// An open that fails is recorded and gives an empty vector, so callers can go on to compare sizes.
// format may be null when the caller needs only the samples.
std::vector<int16_t> DecodeOgg(const SoundSource& src, SoundFormat* format = nullptr)
{
    std::string why;
    SoundFormat fmt;
    OggDecoder* d = OggOpen(src, fmt, why);
    EXPECT_NE(d, nullptr) << why;
    if (!d) return {};
    if (format) *format = fmt;
    std::vector<uint8_t> out;
    std::vector<uint8_t> piece(35280);
    bool end = false;
    for (int guard = 0; !end && guard < 100000; ++guard) {
        size_t n = OggRead(d, piece.data(), piece.size(), &end);
        // Only the n bytes delivered are copied, since a read may fill less than the piece. The
        // copy comes before the loop tests end, so the bytes of the last read are kept.
        out.insert(out.end(), piece.begin(), piece.begin() + n);
    }
    OggClose(d);
    return ToSamples(std::string(out.begin(), out.end()));
}

// One folder for the whole run, removed at its end.
std::string Dir()
{
    static std::string d;
    if (d.empty()) {
        d = MakeTempFolder("decode");
        // Exit handlers and destructors of statics run in reverse order of registration. d was
        // constructed before this call, so the handler still finds the path in it.
        std::atexit([] { plat_remove_tree(d); });   // runs before d is destroyed
    }
    return d;
}

// The same name overwrites the earlier file, so a source made here is good only until the next
// call with that name. The header cases reuse h.wav this way, one after the other.
SoundSource Temp(const std::string& name, const std::string& bytes)
{
    std::string path = Dir() + "/" + name;
    WriteFile(path, bytes);
    return FileSource(path);
}

// A Microsoft ADPCM format chunk: 7 standard coefficient pairs unless told otherwise.
std::string AdpcmFmt(int channels, int blockAlign, int declaredCoefs, int storedCoefs)
{
    // declaredCoefs is the count written into the chunk and storedCoefs the number of pairs that
    // really follow, so a test can make the two disagree. Beyond seven stored pairs the table
    // repeats.
    static const int16_t pairs[7][2] = {{256, 0}, {512, -256}, {0, 0}, {192, 64}, {240, 0}, {460, -208}, {392, -232}};
    std::string s = FmtBody(2, channels, 22050, blockAlign, 4);
    Put16(s, 32);   // extra bytes (not checked)
    // Samples per block: the header has 7 bytes per channel and already carries two samples, and
    // each byte after it holds two more. For mono blocks of 64 bytes that is 2 + 57 * 2 = 116.
    Put16(s, uint16_t(2 + (blockAlign - 7 * channels) * 2 / channels));
    Put16(s, uint16_t(declaredCoefs));
    for (int i = 0; i < storedCoefs; ++i) { Put16(s, uint16_t(pairs[i % 7][0])); Put16(s, uint16_t(pairs[i % 7][1])); }
    return s;
}
}  // namespace

TEST(WavHeader, DamagedHeadersAreRefusedOrCutToTheFile)
{
    const std::string fmt = Chunk("fmt ", FmtBody(1, 2, 44100, 4, 16));
    const std::string data16 = Chunk("data", std::string(16, '\1'));
    // Put together by hand with a size of 12, four bytes short of the 16 that a plain PCM format
    // body takes.
    std::string shortFmt = "fmt ";
    Put32(shortFmt, 12);
    shortFmt += std::string(12, '\0');
    struct Case { const char* what; std::string file; bool ok; uint32_t dataLength; };
    // The accepted lengths are cut to whole blocks: 10 bytes present with 4-byte frames give 8, 66
    // give 64, and 130 with 64-byte ADPCM blocks give 128. The third argument of Chunk is a
    // declared size that differs from the real one. Adding 0xFFFFFFF0 to a 32-bit offset would
    // step 16 bytes back, so that row checks that the walk over the chunks does not wrap. The cut
    // at 25 keeps 8 header and 17 body bytes and drops the pad byte.
    const Case cases[] = {
        {"plain", Riff(fmt + data16), true, 16},
        {"data chunk claims more than the file has", Riff(fmt + Chunk("data", std::string(10, '\1'), 1000)), true, 8},
        {"format chunk runs past the file", Riff(Chunk("fmt ", FmtBody(1, 2, 44100, 4, 16), 5000)), false, 0},
        {"format chunk of 12 bytes", Riff(shortFmt + data16), false, 0},
        {"block align 0", Riff(Chunk("fmt ", FmtBody(1, 2, 44100, 0, 16)) + data16), false, 0},
        {"no channels", Riff(Chunk("fmt ", FmtBody(1, 0, 44100, 4, 16)) + data16), false, 0},
        {"six channels", Riff(Chunk("fmt ", FmtBody(1, 6, 44100, 12, 16)) + data16), false, 0},
        {"rate 0", Riff(Chunk("fmt ", FmtBody(1, 2, 0, 4, 16)) + data16), false, 0},
        {"24-bit PCM", Riff(Chunk("fmt ", FmtBody(1, 2, 44100, 6, 24)) + data16), false, 0},
        {"no data chunk", Riff(fmt), false, 0},
        {"data before the format chunk only", Riff(data16 + fmt), false, 0},
        {"a huge chunk before the data", Riff(fmt + Chunk("LIST", "abcd", 0xFFFFFFF0u) + data16), false, 0},
        {"odd chunk with its pad byte", Riff(fmt + Chunk("note", "abc") + data16), true, 16},
        {"odd chunk without its pad byte", Riff(fmt + "note" + std::string("\x03\0\0\0abc", 7) + data16), true, 16},
        {"odd chunk whose pad byte is not 0", Riff(fmt + "note" + std::string("\x03\0\0\0abcZ", 8) + data16), true, 16},
        {"odd chunk without its pad byte, data of 66 bytes", Riff(fmt + "note" + std::string("\x03\0\0\0abc", 7) + Chunk("data", std::string(66, '\1'))), true, 64},
        {"odd format chunk without its pad byte", Riff(Chunk("fmt ", FmtBody(1, 2, 44100, 4, 16) + "x").substr(0, 25) + data16), true, 16},
        {"shorter than the RIFF header", "RIFF\x04", false, 0},
        {"empty", "", false, 0},
        {"ADPCM block smaller than its header", Riff(Chunk("fmt ", AdpcmFmt(2, 10, 7, 7)) + data16), false, 0},
        {"ADPCM table larger than the chunk", Riff(Chunk("fmt ", AdpcmFmt(1, 64, 300, 7)) + Chunk("data", std::string(130, '\0'))), true, 128},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WavFile w;
        std::string why;
        bool ok = WavOpen(Temp("h.wav", c.file), w, why);
        EXPECT_EQ(ok, c.ok) << why;
        // dataLength is compared only after a successful open; a refusal must give a reason
        // instead.
        if (ok) EXPECT_EQ(w.dataLength, c.dataLength);
        else EXPECT_FALSE(why.empty());
    }
}

TEST(WavHeader, AdpcmTableIsCutToWhatTheChunkHolds)
{
    WavFile w;
    std::string why;
    ASSERT_TRUE(WavOpen(Temp("t.wav", Riff(Chunk("fmt ", AdpcmFmt(1, 64, 300, 3)) + Chunk("data", std::string(64, '\0')))), w, why));
    // 300 pairs are declared but 3 are stored, and each pair is two values, hence 6.
    EXPECT_EQ(w.format.coefs.size(), 6u);
    EXPECT_EQ(w.format.samplesPerBlock, 116);
}

// Builds the format directly, without a WAV file, so that the block decoder can be tested alone.
// samplesPerBlock also tells how large the output array must be: 52 for blocks of 32 bytes, 1012
// for 512.
SoundFormat MonoAdpcm(int blockAlign, std::vector<int16_t> coefs)
{
    SoundFormat f;
    f.tag = 2;
    f.channels = 1;
    f.blockAlign = blockAlign;
    f.samplesPerBlock = 2 + (blockAlign - 7) * 2;
    f.coefs = std::move(coefs);
    return f;
}

TEST(Adpcm, PredictorOutsideTheTableMakesASilentBlock)
{
    // The flat list holds pairs, so these four values make predictors 0 and 1 valid and 2 the
    // first one outside.
    SoundFormat f = MonoAdpcm(32, {256, 0, 512, -256});   // two entries
    uint8_t block[32];
    // Every nibble is 7, a positive step, so the first decoding leaves values other than 0 in out.
    // The zeros after the second decoding must therefore have been written by it.
    std::memset(block, 0x77, sizeof block);
    block[0] = 1;                     // predictor 1: in the table
    block[1] = 16; block[2] = 0;      // delta 16
    block[3] = 0x10; block[4] = 0;    // sample 1
    block[5] = 0x20; block[6] = 0;    // sample 2
    int16_t out[52];
    ASSERT_EQ(AdpcmDecodeBlock(f, block, sizeof block, out), 52);
    // The block header stores the newer sample first, so the output begins with sample 2 and then
    // sample 1.
    EXPECT_EQ(out[0], 0x20);
    EXPECT_EQ(out[1], 0x10);
    EXPECT_NE(out[10], 0);
    block[0] = 2;                     // one past the table
    ASSERT_EQ(AdpcmDecodeBlock(f, block, sizeof block, out), 52);
    for (int16_t s : out) ASSERT_EQ(s, 0);
    // A short last block decodes what it holds; one without a whole header decodes nothing.
    block[0] = 0;
    // 12 bytes are the 7 of the header and 5 of data: 2 + 5 * 2 = 12 samples. The 6 bytes of the
    // next call are one short of a header.
    EXPECT_EQ(AdpcmDecodeBlock(f, block, 12, out), 12);
    EXPECT_EQ(AdpcmDecodeBlock(f, block, 6, out), 0);
}

TEST(Adpcm, HostileDeltasStayInRange)
{
    SoundFormat f = MonoAdpcm(512, {256, 0});
    // Each nibble is 8, which is -8 as a signed number, and this code also makes the step grow the
    // fastest. The fill covers the two start samples as well, which become 0x8888.
    std::vector<uint8_t> block(512, 0x88);   // the largest step again and again
    block[0] = 0;
    block[1] = 0xFF; block[2] = 0x7F;        // delta 32767
    std::vector<int16_t> out(1012);
    EXPECT_EQ(AdpcmDecodeBlock(f, block.data(), block.size(), out.data()), 1012);
}

TEST(Adpcm, MatchesTheReferenceDecoding)
{
    for (const char* name : {"adpcm", "adpcm_mono"}) {
        SCOPED_TRACE(name);
        WavFile w;
        std::vector<int16_t> ours = DecodeWav(FileSource(FixturePath((std::string(name) + ".wav").c_str())), w);
        std::vector<int16_t> ref = ToSamples(ReadFile(FixturePath((std::string(name) + "_ref.raw").c_str())));
        // Without this, a missing reference and an empty decoding would agree with each other.
        ASSERT_FALSE(ref.empty());
        EXPECT_EQ(w.format.tag, 2);
        // Must hold before the mismatch search, which walks ref for as many samples as ours has.
        ASSERT_EQ(ours.size(), ref.size());
        auto diff = std::mismatch(ours.begin(), ours.end(), ref.begin());
        EXPECT_TRUE(diff.first == ours.end()) << "first difference at sample " << (diff.first - ours.begin());
    }
}

TEST(Ogg, MatchesTheReferenceDecoding)
{
    // The reference rounds x * 32768; the engine truncates x * 32767: at most 2 apart.
    for (const char* name : {"tone", "mono"}) {
        SCOPED_TRACE(name);
        SoundFormat fmt;
        std::vector<int16_t> ours = DecodeOgg(FileSource(FixturePath((std::string(name) + ".ogg").c_str())), &fmt);
        std::vector<int16_t> ref = ToSamples(ReadFile(FixturePath((std::string(name) + "_ref.raw").c_str())));
        ASSERT_FALSE(ref.empty());
        ASSERT_EQ(ours.size(), ref.size());
        int worst = 0;
        size_t at = 0;
        for (size_t i = 0; i < ours.size(); ++i)
            if (std::abs(ours[i] - ref[i]) > worst) { worst = std::abs(ours[i] - ref[i]); at = i; }
        // For x = 0.9999 the reference has 32764.72 rounded to 32765 and the engine 32763.72 cut
        // to 32763, which is the full distance of 2. at keeps the first sample with the largest
        // difference.
        EXPECT_LE(worst, 2) << "at sample " << at;
        EXPECT_EQ(fmt.bits, 16);
    }
}

TEST(Ogg, DamagedStreamsEndCleanly)
{
    std::string good = ReadFile(FixturePath("long.ogg"));   // six seconds: many pages
    // The file has to be long enough for the cuts and the damage below to fall into the audio
    // pages, well behind the headers.
    ASSERT_GT(good.size(), 40000u);
    // The sample count of the undamaged stream, which the cases below are measured against.
    size_t full = DecodeOgg(FileSource(FixturePath("long.ogg"))).size();
    {
        SCOPED_TRACE("not Ogg at all");
        SoundFormat f;
        std::string why;
        EXPECT_EQ(OggOpen(Temp("g.ogg", std::string(5000, 'x')), f, why), nullptr);
        EXPECT_FALSE(why.empty());
    }
    {
        SCOPED_TRACE("ends inside a header");
        SoundFormat f;
        std::string why;
        EXPECT_EQ(OggOpen(Temp("h.ogg", good.substr(0, 200)), f, why), nullptr);
        EXPECT_EQ(why, "the stream ends inside its headers");
    }
    {
        SCOPED_TRACE("ends inside a packet");
        std::vector<int16_t> part = DecodeOgg(Temp("p.ogg", good.substr(0, good.size() * 2 / 3)));
        EXPECT_GT(part.size(), 0u);
        EXPECT_LT(part.size(), full);
    }
    {
        SCOPED_TRACE("damaged bytes in the middle");
        std::string bad = good;
        // XOR with a mask other than 0 changes each of the 300 bytes. Ogg pages carry a checksum,
        // so a page hit by this can be recognised and left out, and the result may be shorter than
        // the whole but never longer.
        for (size_t i = bad.size() / 2; i < bad.size() / 2 + 300; ++i) bad[i] = char(bad[i] ^ 0x5A);
        std::vector<int16_t> v = DecodeOgg(Temp("d.ogg", bad));
        EXPECT_GT(v.size(), full / 3);
        EXPECT_LE(v.size(), full);
    }
    {
        SCOPED_TRACE("bytes before the first page (a tag) are skipped");
        EXPECT_EQ(DecodeOgg(Temp("tag.ogg", "ID3" + std::string(200, '\0') + good)).size(), full);
    }
    {
        SCOPED_TRACE("a range inside a larger file reads only its own bytes");
        SoundSource s = Temp("inside.bin", std::string(1000, 'z') + good + std::string(1000, 'z'));
        // Temp made a source over the whole file, fillers included; start and length narrow it to
        // the stream in the middle.
        s.start = 1000;
        s.length = good.size();
        EXPECT_EQ(DecodeOgg(s).size(), full);
    }
}

TEST(FastVoice, DropsEveryOtherSegmentAtZeroCrossings)
{
    // silence has no crossing: segments of 256 samples, every second one kept
    std::vector<uint8_t> zero(8192, 0);
    // 8192 bytes are 16 segments of 512 bytes. The result is 7 segments, one fewer than half,
    // because 7 * 512 = 3584.
    EXPECT_EQ(FastVoiceCompress(zero.data(), zero.size()), 3584u);
    std::vector<uint8_t> tiny(1022, 0);
    // 1022 bytes are 511 samples, one short of two segments, and nothing is kept.
    EXPECT_EQ(FastVoiceCompress(tiny.data(), tiny.size()), 0u);
    // a tone: about half is left, and each kept segment starts just after a falling crossing
    std::vector<int16_t> tone(8000);
    // One period is 97 samples, which does not divide 256, so the crossings fall at changing
    // places in the segments.
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = int16_t(8000 * std::sin(2 * M_PI * i / 97.0));
    std::vector<uint8_t> bytes(tone.size() * 2);
    std::memcpy(bytes.data(), tone.data(), bytes.size());
    size_t n = FastVoiceCompress(bytes.data(), bytes.size());
    EXPECT_GT(n, bytes.size() * 4 / 10);
    EXPECT_LT(n, bytes.size() * 6 / 10);
    int16_t first;
    std::memcpy(&first, bytes.data(), 2);
    // The compression works in place and moves the kept segments to the front. The tone itself
    // begins at 0 and rises, so a negative first sample shows that its beginning was dropped and
    // the cut was made after a falling crossing.
    EXPECT_LT(first, 0);
}
