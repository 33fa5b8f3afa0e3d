// glyphcache_fuzz.cpp -- libFuzzer target: any bytes as a glyph-cache file ("fc_<face>_<W>x<H>
// .fcd" under savedata) go through the open a font change runs. A file that does not fit its
// own size or the face and size asked for leaves an empty cache; one that fits gives glyphs
// that all lie inside its data, and drawing them copies only from there. The file name made
// from any face stays inside savedata.
//
// Input: the 327960-byte header written sparsely: byte 0 the cell height - 1, byte 1 the cell
// width - 1, byte 2 flags (1: a face follows, NUL-terminated; 2: the recorded width and
// height follow as two int32), then the data length (uint32), an entry count n (uint16), n
// entries (code uint16, advance uint8, offset uint32), then the data. The face is "ＭＳ
// ゴシック" unless given. Seeds: caches filled by the engine's own cache_add, in that form.
#include "fuzz_common.h"
#include "graphics/graphics.h"
#include "platform/base.h"
#include "text/text.h"
#include "text/text_internal.h"
#include <algorithm>
#include <cstring>

static const char kFace[] = "\x82\x6c\x82\x72 \x83\x53\x83\x56\x83\x62\x83\x4e";
static Page* g_page = nullptr;

static void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}
static uint32_t Get32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

struct Built { std::string face; int height = 0, width = 0; std::vector<uint8_t> file; std::vector<uint16_t> codes; };

static Built Expand(const uint8_t* data, size_t size)
{
    Built b;
    size_t at = 3;
    if (size < 3) return b;
    b.height = 1 + data[0] % 64;
    b.width = 1 + data[1] % 64;
    b.face = kFace;
    int32_t recW = 4 * b.width, recH = 4 * b.height;
    if (data[2] & 1) {
        b.face.clear();
        while (at < size && data[at] && b.face.size() < 31) b.face.push_back(char(data[at++]));
        while (at < size && data[at]) ++at;
        ++at;
    }
    if ((data[2] & 2) && at + 8 <= size) {
        recW = int32_t(Get32(data + at));
        recH = int32_t(Get32(data + at + 4));
        at += 8;
    }
    b.file.assign(kCacheHeaderBytes, 0);
    std::memcpy(b.file.data(), b.face.data(), b.face.size());
    Put32(b.file, 260, uint32_t(recW));
    Put32(b.file, 264, uint32_t(recH));
    uint32_t length = at + 4 <= size ? Get32(data + at) : 0;
    at += 4;
    size_t n = at + 2 <= size ? size_t(data[at] | data[at + 1] << 8) : 0;
    at += 2;
    for (size_t i = 0; i < n && at + 7 <= size; ++i, at += 7) {
        uint16_t code = uint16_t(data[at] | data[at + 1] << 8);
        b.file[268 + code] = data[at + 2];
        b.codes.push_back(code);
        Put32(b.file, 65804 + 4 * size_t(code), Get32(data + at + 3));
    }
    Put32(b.file, 327948, length + 0x80000);   // the capacity, which the reader ignores
    Put32(b.file, 327952, length);
    if (at < size) b.file.insert(b.file.end(), data + at, data + size);
    return b;
}

static std::vector<uint8_t> Compact(const GlyphCache& c)
{
    std::vector<uint8_t> out = {uint8_t(c.recHeight / 4 - 1), uint8_t(c.recWidth / 4 - 1), 0};
    auto put32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i))); };
    put32(uint32_t(c.data.size()));
    size_t countAt = out.size();
    out.resize(out.size() + 2);
    size_t n = 0;
    for (int code = 0; code < 65536; ++code)
        if (c.advance[code] && c.offset[code]) {
            out.push_back(uint8_t(code));
            out.push_back(uint8_t(code >> 8));
            out.push_back(c.advance[code]);
            put32(c.offset[code]);
            ++n;
        }
    out[countAt] = uint8_t(n);
    out[countAt + 1] = uint8_t(n >> 8);
    out.insert(out.end(), c.data.begin(), c.data.end());
    return out;
}

static void WriteSeeds(const char* dir)
{
    int n = 0;
    static GlyphCache c;
    const uint32_t codes[] = {'A', 'g', 0x82A0, 0x82A2, 0x8140, 0x889F, 0x955C};
    for (int h : {12, 24})
        for (int w : {6, 12}) {
            cache_reset(c, kFace, 4 * w, 4 * h);
            std::vector<uint8_t> glyph(64 * 64);
            for (size_t i = 0; i < glyph.size(); ++i) glyph[i] = uint8_t(i * 37);
            for (uint32_t code : codes) cache_add(c, code, code < 0x100 ? w : 2 * w, glyph.data(), 64);
            FuzzSeed(dir, n, Compact(c));
        }
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    FuzzSetUp(argc, argv, "glyphfuzz");
    FUZZ_SEEDS(WriteSeeds);
    g_page = page_create(640, 160, PAGE_24, true, true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzCheckFilesClosed();
    Built b = Expand(data, size);
    if (b.height == 0) return 0;
    std::string name = text_cache_file_name(b.face.c_str(), 4 * b.width, 4 * b.height);
    std::string folder = std::string(SaveFolder()) + "/savedata/";
    FUZZ_CHECK(name.compare(0, folder.size(), folder) == 0 && name.find('/', folder.size()) == std::string::npos);
    if (b.face.empty()) return 0;
    FUZZ_CHECK(FuzzWriteFile(name, b.file));

    text_cache_open(b.face.c_str(), b.height, b.width);
    const GlyphCache& c = g_glyphCache;
    FUZZ_CHECK(std::strcmp(c.face, b.face.c_str()) == 0 && c.recHeight == 4 * b.height && c.recWidth == 4 * b.width);
    FUZZ_CHECK(c.data.size() >= 4);
    int rows = c.recHeight / 4;
    std::string text;
    // Only the codes the input names can be in the cache: every other entry of the file is 0.
    std::sort(b.codes.begin(), b.codes.end());
    b.codes.erase(std::unique(b.codes.begin(), b.codes.end()), b.codes.end());
    for (uint32_t code : b.codes) {
        if (!cache_has(c, code)) continue;
        FUZZ_CHECK(c.offset[code] >= 4 && uint64_t(c.offset[code]) + uint64_t(c.advance[code]) * rows <= c.data.size());
        // Codes a text can spell, for the draw below.
        bool one = code < 0x100 && code && !SjisLead(uint8_t(code));
        bool two = code >= 0x100 && SjisLead(uint8_t(code >> 8)) && (code & 0xFF);
        if (text.size() < 120 && (one || two)) {
            if (two) text.push_back(char(code >> 8));
            text.push_back(char(code & 0xFF));
        }
    }
    // The cached glyphs drawn from the cache (nothing is rasterised: every code is cached).
    TextContext ctx = text_context_fresh();
    text_context_set_face(ctx, b.face.c_str());
    ctx.height = b.height;
    ctx.width = b.width;
    text_context_update_usecache(ctx);
    FUZZ_CHECK(ctx.usecache == 1 || std::strcmp(ctx.face, b.face.c_str()) != 0);
    if (ctx.usecache && !text.empty()) {
        ctx.x = 3;
        ctx.y = 2;
        Rect out;
        text_draw(&ctx, g_page, text.c_str(), &out);
    }
    text_cache_flush();
    std::remove(name.c_str());   // one file per face and size: they would fill the folder
    return 0;
}
