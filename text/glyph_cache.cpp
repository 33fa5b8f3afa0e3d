// glyph_cache.cpp -- the persistent cache of reduced glyphs: one face at one size, flat tables
// indexed by character code, kept in "savedata/fc_<face>_<W>x<H>.fcd" (W and H four times the
// cell size), filled lazily while text is drawn or pre-built at start-up.
//
// File layout (327960-byte header, little-endian): face name (260 bytes), recorded width and
// height (int32 each), advances (65536 bytes), offsets (65536 x uint32), data capacity, data
// length, a pointer slot (meaningless in the file), then the glyph data. The data starts with
// four unused bytes so that offset 0 means "not cached". A cache file is untrusted: it is read
// whole, checked against its own size and the face and size asked for, and ignored (an empty
// cache takes its place) when anything does not fit.
#include "text/text_internal.h"
#include "services/config.h"
#include "services/services.h"
#include "platform/platform.h"
#include "storage/diskpath.h"
#include "storage/storage.h"
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

static GlyphCache g_cacheStore{};
GlyphCache& g_glyphCache = g_cacheStore;

static constexpr int kOffRecWidth = 260, kOffRecHeight = 264, kOffAdvance = 268, kOffOffsets = 65804,
                     kOffCapacity = 327948, kOffLength = 327952, kOffPointer = 327956;
static constexpr size_t kMaxCacheFile = size_t(256) << 20;   // larger files are not read

static int g_smart = -1;
bool text_cache_smart()
{
    if (g_smart < 0) g_smart = setting_int("FONTCACHESMART", 0) != 0 ? 1 : 0;
    return g_smart == 1;
}
void text_cache_forget_settings() { g_smart = -1; }

static bool LoadSaveDisabled() { return setting_int("LOADSAVEDISABLE", 0) != 0; }

void cache_reset(GlyphCache& c, const char* face, int recWidth, int recHeight)
{
    std::memset(c.face, 0, sizeof c.face);
    std::strncpy(c.face, face, sizeof c.face - 1);
    c.recWidth = recWidth;
    c.recHeight = recHeight;
    std::memset(c.advance, 0, sizeof c.advance);
    std::memset(c.offset, 0, sizeof c.offset);
    c.data.clear();
    c.data.reserve(kCacheGrowStep);
    c.data.assign(4, 0);   // assign: GCC 12 warns falsely (-Warray-bounds) on growing the reserved, empty vector
    c.dirty = false;
}

static void CacheClose(GlyphCache& c)
{
    std::vector<uint8_t>().swap(c.data);
    c.face[0] = 0;
    c.dirty = false;
}

bool cache_has(const GlyphCache& c, uint32_t code)
{
    code &= 0xFFFF;
    return c.face[0] && c.advance[code] && c.offset[code];
}

void cache_add(GlyphCache& c, uint32_t code, int w, const uint8_t* src, int srcStride)
{
    code &= 0xFFFF;
    int rows = c.recHeight / 4;
    if (w < 1 || w > 255 || rows < 1 || !c.face[0]) return;
    size_t need = static_cast<size_t>(w) * rows;
    // The block grows by a fixed step once a glyph of four times the rows might not fit (the
    // capacity is written into the file); a step too small for the glyph grows it further.
    if (static_cast<size_t>(w) * c.recHeight + c.data.size() + 16 >= c.data.capacity())
        c.data.reserve(c.data.capacity() + std::max<size_t>(kCacheGrowStep, need + 16));
    if (c.data.size() + need > UINT32_MAX) return;
    c.advance[code] = uint8_t(w);
    c.offset[code] = uint32_t(c.data.size());
    for (int i = 0; i < rows; ++i) c.data.insert(c.data.end(), src + static_cast<size_t>(i) * srcStride, src + static_cast<size_t>(i) * srcStride + w);
    c.dirty = true;
}

static void Put32(uint8_t* p, uint32_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); p[2] = uint8_t(v >> 16); p[3] = uint8_t(v >> 24); }
static uint32_t Get32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

std::vector<uint8_t> cache_serialize(const GlyphCache& c)
{
    std::vector<uint8_t> out(kCacheHeaderBytes + c.data.size(), 0);
    std::memcpy(out.data(), c.face, std::min(std::strlen(c.face), sizeof c.face - 1));
    Put32(&out[kOffRecWidth], uint32_t(c.recWidth));
    Put32(&out[kOffRecHeight], uint32_t(c.recHeight));
    std::memcpy(&out[kOffAdvance], c.advance, sizeof c.advance);
    for (int i = 0; i < 65536; ++i) Put32(&out[kOffOffsets + 4 * i], c.offset[i]);
    Put32(&out[kOffCapacity], uint32_t(c.data.capacity()));
    Put32(&out[kOffLength], uint32_t(c.data.size()));
    Put32(&out[kOffPointer], 0);
    if (!c.data.empty()) std::memcpy(&out[kCacheHeaderBytes], c.data.data(), c.data.size());
    return out;
}

bool cache_parse(GlyphCache& c, const uint8_t* bytes, size_t size, const char* face, int recWidth, int recHeight)
{
    if (size < size_t(kCacheHeaderBytes)) return false;
    if (!std::memchr(bytes, 0, 260)) return false;
    if (std::strcmp(reinterpret_cast<const char*>(bytes), face) != 0) return false;
    if (int32_t(Get32(bytes + kOffRecWidth)) != recWidth || int32_t(Get32(bytes + kOffRecHeight)) != recHeight) return false;
    int rows = recHeight / 4;
    if (rows < 1) return false;
    uint32_t length = Get32(bytes + kOffLength);
    if (length < 4 || length > size - kCacheHeaderBytes) return false;
    const uint8_t* adv = bytes + kOffAdvance;
    for (int i = 0; i < 65536; ++i) {
        uint32_t off = Get32(bytes + kOffOffsets + 4 * i);
        if (!adv[i] || !off) continue;
        uint64_t end = uint64_t(off) + uint64_t(adv[i]) * rows;
        if (off < 4 || end > length) return false;
    }
    cache_reset(c, face, recWidth, recHeight);
    for (int i = 0; i < 65536; ++i) {
        uint32_t off = Get32(bytes + kOffOffsets + 4 * i);
        if (adv[i] && off) { c.advance[i] = adv[i]; c.offset[i] = off; }
    }
    c.data.reserve(length + kCacheGrowStep);
    c.data.assign(bytes + kCacheHeaderBytes, bytes + kCacheHeaderBytes + length);
    c.dirty = false;
    return true;
}

// ---- files -------------------------------------------------------------------------------------

std::string text_cache_file_name(const char* face, int recWidth, int recHeight)
{
    // The face becomes part of a file name: folder separators in it must not lead elsewhere.
    std::string safe;
    for (const char* s = face; *s;) {
        int n = SjisCharLen(s);
        if (n == 2 && (s[1] == '/' || uint8_t(s[1]) < 0x20)) n = 1;   // no character: the bytes stand alone
        if (n == 1 && (*s == '/' || *s == '\\' || uint8_t(*s) < 0x20)) safe += '_';
        else safe.append(s, n);
        s += n;
    }
    char name[400];
    std::snprintf(name, sizeof name, "%s_%s_%03dx%03d.fcd", text_cache_smart() ? "fca" : "fc", safe.c_str(), recWidth,
                  recHeight);
    return std::string(SaveFolder()) + "/savedata/" + name;
}

static std::string NativeForWrite(const std::string& sjisPath)
{
    std::string native = DiskNative(sjisPath), fixed;
    return DiskFixCase(native, fixed) ? fixed : native;
}

bool cache_write_file(const GlyphCache& c, const std::string& sjisPath)
{
    std::vector<uint8_t> bytes = cache_serialize(c);
    std::string native = NativeForWrite(sjisPath);
    std::string folder = native.substr(0, native.rfind('/'));
    plat_make_dirs(folder);
    return plat_write_file_atomic(native, bytes.data(), bytes.size(), false);
}

static bool ReadWhole(const std::string& sjisPath, std::vector<uint8_t>& out)
{
    FILE* f = StorageFopenPath(sjisPath.c_str(), "rb");
    if (!f) return false;
    out.clear();
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        if (out.size() + n > kMaxCacheFile) { out.clear(); std::fclose(f); return false; }
        out.insert(out.end(), buf, buf + n);
    }
    std::fclose(f);
    return true;
}

void text_cache_flush()
{
    GlyphCache& c = g_glyphCache;
    if (!c.face[0]) return;
    if (!LoadSaveDisabled() && c.dirty) cache_write_file(c, text_cache_file_name(c.face, c.recWidth, c.recHeight));
    CacheClose(c);
}

void text_cache_open(const char* face, int height, int width)
{
    text_cache_flush();
    if (!face || !*face) return;
    // Cells the rasteriser does not draw get no cache (the sizes also name the file).
    if (height < 1 || height > kMaxCellSize || width < 1 || width > kMaxCellSize) return;
    char name[260] = {};
    std::memcpy(name, face, SjisCutLength(face, std::strlen(face), sizeof name - 1));
    std::vector<uint8_t> bytes;
    if (ReadWhole(text_cache_file_name(name, width * 4, height * 4), bytes) &&
        cache_parse(g_glyphCache, bytes.data(), bytes.size(), name, width * 4, height * 4))
        return;
    cache_reset(g_glyphCache, name, width * 4, height * 4);
}

// ---- pre-building ----------------------------------------------------------------------------------

void cache_build(GlyphCache& c, const char* face, int height, int width)
{
    cache_reset(c, face, width * 4, height * 4);
    if (height < 1 || height > kMaxCellSize || width < 1 || width > kMaxCellSize) return;
    int logH = 4 * height, logW = 4 * width + ((height & 1) ? 2 : 0);
    RasterFont* font = raster_font(face, logH, logW);
    bool thicken = std::strstr(face, "明朝") && !text_cache_smart();
    std::vector<uint8_t> glyph;
    for (uint32_t code : prerender_codes()) {
        int w = (raster_extent(font, code) + 3) / 4;
        if (w < 1 || w > 255) continue;
        glyph.assign(static_cast<size_t>(w) * height, 255);
        rasterize_char(font, code, w, 4, thicken, logW, logH, glyph.data(), w, height, w);
        cache_add(c, code, w, glyph.data(), w);
    }
}

void text_cache_prebuild_from_settings()
{
    if (LoadSaveDisabled()) return;
    static const char* const kKeys[2][3] = {{"FC_NAME", "FC_HEIGHT", "FC_WIDTH"}, {"FC_NAME2", "FC_HEIGHT2", "FC_WIDTH2"}};
    for (const auto& k : kKeys) {
        char face[260] = {};
        setting_text(k[0], face, sizeof face, "");
        int height = setting_int(k[1], 0), width = setting_int(k[2], 0);
        if (!face[0] || height == 0 || width == 0) continue;
        if (height < 1 || height > kMaxCellSize || width < 1 || width > kMaxCellSize) continue;
        std::string path = text_cache_file_name(face, width * 4, height * 4);
        if (FILE* f = StorageFopenPath(path.c_str(), "rb")) { std::fclose(f); continue; }
        auto build = std::make_unique<GlyphCache>();
        cache_build(*build, face, height, width);
        cache_write_file(*build, path);
    }
}
