// raster.cpp -- glyph rasterising with FreeType, face lookup with fontconfig.
//
// A face name of the game ("ＭＳ ゴシック") is looked up as a family through fontconfig; names
// of the Gothic and Mincho families that no installed font carries are drawn with the Debian
// Japanese fonts (IPAGothic, IPAMincho and their proportional twins); any other unknown name
// draws with IPAGothic and says so once in the debug log. One FreeType face is opened per
// (file, size) and kept: the sizes are the work-bitmap sizes of the supersampled rasteriser.
//
// A character the chosen face lacks (Japanese in a Latin face) is drawn with IPAGothic at the
// same size, as Windows links a Japanese face behind a Latin one; only a character that no
// face has is drawn as the chosen face's empty box.
//
// Characters are drawn monochrome and unhinted, as the 4x supersampling expects: the filter
// that follows does the smoothing. The cell is placed as the text output it stands in for
// placed it: the cell height is the font's ascent plus descent, the character is centred on
// its advance, the top of the cell is the given y.
#include "text/text_internal.h"
#include "platform/platform.h"
#include "vm/vm.h"
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_TRUETYPE_TABLES_H
#include <fontconfig/fontconfig.h>
#include <algorithm>
#include <cstring>
#include <map>
#include <set>

// ---- Shift-JIS to Unicode -------------------------------------------------------------------

uint32_t SjisCodeToUnicode(uint32_t code)
{
    static std::vector<uint32_t> table;   // code -> code point + 1, 0 = not looked up
    if (table.empty()) table.assign(65536, 0);
    code &= 0xFFFF;
    if (table[code]) return table[code] - 1;
    uint32_t u = 0;
    if (code < 0x80) u = code;
    else if (code >= 0xA1 && code <= 0xDF) u = 0xFF61 + (code - 0xA1);   // half-width katakana
    else if (code > 0xFF) {
        char two[2] = {char(code & 0xFF), char(code >> 8)};
        if (SjisLead(uint8_t(two[0]))) {
            std::string s = SjisToUtf8(two, 2);
            const unsigned char* p = reinterpret_cast<const unsigned char*>(s.data());
            if (s.size() == 3 && (p[0] & 0xF0) == 0xE0) u = (p[0] & 0x0F) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F);
            else if (s.size() == 2 && (p[0] & 0xE0) == 0xC0) u = (p[0] & 0x1F) << 6 | (p[1] & 0x3F);
            else if (s.size() == 4 && (p[0] & 0xF8) == 0xF0)
                u = (p[0] & 0x07) << 18 | (p[1] & 0x3F) << 12 | (p[2] & 0x3F) << 6 | (p[3] & 0x3F);
            if (u == 0xFFFD || u == '?') u = 0;   // the converter's stand-ins for "no such character"
        }
    }
    table[code] = u + 1;
    return u;
}

// ---- fontconfig lookup ------------------------------------------------------------------------

namespace {

struct FaceFile { std::string file; int index = 0; };

FT_Library g_ft = nullptr;
bool g_fcReady = false;
std::map<std::string, FaceFile> g_lookups;     // face name (Shift-JIS) -> file
std::set<std::string> g_reportedFaces;         // unknown names already logged

bool FcReady()
{
    if (!g_fcReady) g_fcReady = FcInit() == FcTrue;
    return g_fcReady;
}

// Family names compare without regard to blanks and ASCII case.
std::string FamilyKey(const std::string& s)
{
    std::string k;
    for (char c : s)
        if (c != ' ' && c != '\t') k += char(std::tolower(static_cast<unsigned char>(c)));
    return k;
}
bool SameFamily(const char* a, const std::string& b) { return FamilyKey(a) == FamilyKey(b); }

// The file fontconfig picks for a family. requireFamily: only when the font really carries that
// family name (fontconfig answers every request with its best guess).
bool FcFind(const std::string& familyUtf8, bool requireFamily, FaceFile& out)
{
    if (!FcReady()) return false;
    FcPattern* pat = FcPatternCreate();
    if (!pat) return false;
    FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(familyUtf8.c_str()));
    FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(nullptr, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pat, &result);
    FcPatternDestroy(pat);
    if (!match) return false;
    bool ok = !requireFamily;
    FcChar8* fam = nullptr;
    for (int i = 0; !ok && FcPatternGetString(match, FC_FAMILY, i, &fam) == FcResultMatch; ++i)
        ok = SameFamily(reinterpret_cast<const char*>(fam), familyUtf8);
    FcChar8* file = nullptr;
    int index = 0;
    if (ok && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
        FcPatternGetInteger(match, FC_INDEX, 0, &index);
        out.file = reinterpret_cast<const char*>(file);
        out.index = index;
    } else {
        ok = false;
    }
    FcPatternDestroy(match);
    return ok;
}

// A UTF-8 literal as plain chars.
const char* U8(const char8_t* s) { return reinterpret_cast<const char*>(s); }
#define U8(x) U8(u8##x)

bool Contains(const std::string& s, const char* word)
{
    std::string a = s, b = word;
    for (char& c : a) c = char(std::tolower(static_cast<unsigned char>(c)));
    for (char& c : b) c = char(std::tolower(static_cast<unsigned char>(c)));
    return a.find(b) != std::string::npos;
}

// The Debian family that stands in for a Windows Japanese face name, or null.
const char* StandIn(const std::string& utf8)
{
    bool proportional = Contains(utf8, U8("Ｐ")) || Contains(utf8, "pgothic") || Contains(utf8, "pmincho");
    if (Contains(utf8, U8("明朝")) || Contains(utf8, "mincho")) return proportional ? "IPAPMincho" : "IPAMincho";
    if (Contains(utf8, U8("ゴシック")) || Contains(utf8, "gothic")) return proportional ? "IPAPGothic" : "IPAGothic";
    return nullptr;
}

const FaceFile& Resolve(const char* face)
{
    auto it = g_lookups.find(face);
    if (it != g_lookups.end()) return it->second;
    std::string utf8 = SjisToUtf8(face);
    FaceFile f;
    bool found = !utf8.empty() && FcFind(utf8, true, f);
    if (!found) {
        const char* standIn = utf8.empty() ? "IPAGothic" : StandIn(utf8);
        found = standIn && FcFind(standIn, true, f);
        if (!found) {
            found = FcFind("IPAGothic", true, f) || FcFind(utf8.empty() ? "IPAGothic" : utf8, false, f);
            if (g_reportedFaces.insert(face).second)
                DebugLog("text: no font carries the face [%s]; it is drawn with %s", face,
                         found ? Utf8ToSjis(f.file.c_str()).c_str() : "nothing (no font found)");
        }
    }
    return g_lookups.emplace(face, f).first->second;
}

} // namespace

std::string raster_face_file(const char* face) { return Resolve(face ? face : "").file; }

// ---- faces at a size ---------------------------------------------------------------------------

struct RasterFont {
    std::string file;
    int index = 0;
    int logHeight = 0, logWidth = 0;
    FT_Face face = nullptr;
    int ascent = 0;                  // cell top to baseline, work pixels
    std::vector<int16_t> extents;    // per code, -1 = not measured
    // The face behind it for the characters it lacks (IPAGothic at the same size), opened on
    // the first such character; null when there is none or it is the face itself.
    FT_Face fallback = nullptr;
    int fallbackAscent = 0;
    bool fallbackTried = false;
};

namespace {

constexpr size_t kMaxFaces = 32;
std::vector<std::unique_ptr<RasterFont>> g_faces;   // oldest first

// Opens a face file scaled so that its cell is logHeight high and a half-width character
// logWidth wide; the ascent in work pixels goes to *ascent. Null when it cannot be used.
FT_Face OpenSized(const std::string& file, int index, int logHeight, int logWidth, int* ascent)
{
    if (!g_ft && FT_Init_FreeType(&g_ft) != 0) { g_ft = nullptr; return nullptr; }
    FT_Face face = nullptr;
    if (FT_New_Face(g_ft, file.c_str(), index, &face) != 0) return nullptr;
    FT_Select_Charmap(face, FT_ENCODING_UNICODE);
    if (!FT_IS_SCALABLE(face) || face->units_per_EM == 0) {
        FT_Done_Face(face);
        return nullptr;
    }
    // The cell is the font's ascent + descent. The horizontal-header values are taken: the
    // Debian Japanese fonts carry the metrics of the faces they stand in for there (a cell of
    // one em), while their Windows descent is larger.
    long asc = face->ascender, desc = -face->descender;
    if (asc + desc <= 0) {
        if (const TT_OS2* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2))) {
            asc = os2->usWinAscent;
            desc = os2->usWinDescent;
        }
    }
    if (asc + desc <= 0) { asc = face->units_per_EM * 7 / 8; desc = face->units_per_EM / 8; }
    double emY = double(logHeight) * face->units_per_EM / double(asc + desc);
    double emX = emY * 2.0 * logWidth / logHeight;   // a half-width character is logWidth wide
    if (FT_Set_Char_Size(face, FT_F26Dot6(emX * 64 + 0.5), FT_F26Dot6(emY * 64 + 0.5), 72, 72) != 0) {
        FT_Done_Face(face);
        return nullptr;
    }
    *ascent = int(double(logHeight) * asc / double(asc + desc) + 0.5);
    return face;
}

bool OpenFace(RasterFont& f)
{
    f.face = OpenSized(f.file, f.index, f.logHeight, f.logWidth, &f.ascent);
    if (!f.face) return false;
    f.extents.assign(65536, -1);
    return true;
}

void CloseFace(RasterFont& f)
{
    if (f.face) FT_Done_Face(f.face);
    if (f.fallback) FT_Done_Face(f.fallback);
    f.face = f.fallback = nullptr;
}

// Where a character is drawn from: the face, its glyph and the ascent it stands on.
struct GlyphSource {
    FT_Face face;
    FT_UInt index;
    int ascent;
};

GlyphSource SourceOf(RasterFont* f, uint32_t code)
{
    uint32_t u = SjisCodeToUnicode(code);
    FT_UInt index = u ? FT_Get_Char_Index(f->face, u) : 0;
    if (index || !u) return {f->face, index, f->ascent};
    if (!f->fallbackTried) {
        f->fallbackTried = true;
        const FaceFile& ff = Resolve("IPAGothic");
        if (!ff.file.empty() && !(ff.file == f->file && ff.index == f->index))
            f->fallback = OpenSized(ff.file, ff.index, f->logHeight, f->logWidth, &f->fallbackAscent);
    }
    FT_UInt other = f->fallback ? FT_Get_Char_Index(f->fallback, u) : 0;
    if (other) return {f->fallback, other, f->fallbackAscent};
    return {f->face, 0, f->ascent};
}

} // namespace

RasterFont* raster_font(const char* face, int logHeight, int logWidth)
{
    if (logHeight < 1 || logWidth < 1 || logHeight > 4 * kMaxCellSize || logWidth > 4 * kMaxCellSize) return nullptr;
    const FaceFile& ff = Resolve(face ? face : "");
    if (ff.file.empty()) return nullptr;
    for (size_t i = g_faces.size(); i-- > 0;) {
        RasterFont* f = g_faces[i].get();
        if (f->logHeight == logHeight && f->logWidth == logWidth && f->index == ff.index && f->file == ff.file)
            return f->face ? f : nullptr;
    }
    if (g_faces.size() >= kMaxFaces) {
        CloseFace(*g_faces.front());
        g_faces.erase(g_faces.begin());
    }
    auto f = std::make_unique<RasterFont>();
    f->file = ff.file;
    f->index = ff.index;
    f->logHeight = logHeight;
    f->logWidth = logWidth;
    if (!OpenFace(*f)) DebugLog("text: the font file %s cannot be opened", Utf8ToSjis(ff.file.c_str()).c_str());
    g_faces.push_back(std::move(f));
    RasterFont* r = g_faces.back().get();
    return r->face ? r : nullptr;
}

int raster_extent(RasterFont* f, uint32_t code)
{
    if (!f) return 0;
    code &= 0xFFFF;
    int16_t& e = f->extents[code];
    if (e < 0) {
        GlyphSource g = SourceOf(f, code);
        FT_Fixed adv = 0;
        if (FT_Get_Advance(g.face, g.index, FT_LOAD_NO_HINTING, &adv) != 0) adv = 0;
        long px = (adv + 0x8000) >> 16;
        e = int16_t(std::clamp<long>(px, 0, 0x7FFF));
    }
    return e;
}

void raster_draw(RasterFont* f, uint32_t code, uint8_t* bits, int w, int h, int stride, int cx, int cy)
{
    if (!f) return;
    GlyphSource g = SourceOf(f, code);
    if (FT_Load_Glyph(g.face, g.index, FT_LOAD_NO_HINTING | FT_LOAD_TARGET_MONO) != 0) return;
    FT_GlyphSlot slot = g.face->glyph;
    if (slot->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(slot, FT_RENDER_MODE_MONO) != 0) return;
    const FT_Bitmap& bm = slot->bitmap;
    if (bm.pixel_mode != FT_PIXEL_MODE_MONO) return;
    int left = cx - raster_extent(f, code) / 2 + slot->bitmap_left;
    int top = cy + g.ascent - slot->bitmap_top;
    for (int r = 0; r < int(bm.rows); ++r) {
        int y = top + r;
        if (y < 0 || y >= h) continue;
        const uint8_t* src = bm.buffer + static_cast<ptrdiff_t>(r) * bm.pitch;
        uint8_t* dst = bits + static_cast<size_t>(y) * stride;
        int c0 = std::max(0, -left), c1 = std::min(int(bm.width), w - left);
        for (int c = c0; c < c1; ++c)
            if (src[c >> 3] & (0x80 >> (c & 7))) dst[left + c] = 0;
    }
}

void raster_peer_render(RasterFont* f, uint32_t code, uint64_t* ink)
{
    if (!f) return;
    GlyphSource g = SourceOf(f, code);
    if (FT_Load_Glyph(g.face, g.index, FT_LOAD_RENDER) != 0) return;
    const FT_Bitmap& bm = g.face->glyph->bitmap;
    uint64_t sum = 0;
    for (unsigned r = 0; r < bm.rows; ++r) {
        const uint8_t* row = bm.buffer + static_cast<ptrdiff_t>(r) * bm.pitch;
        for (unsigned c = 0; c < bm.width; ++c) sum += row[c];
    }
    *ink += sum;
}

// ---- private fonts ---------------------------------------------------------------------------

bool raster_add_font_file(const char* nativePath)
{
    if (!FcReady()) return false;
    int count = 0;
    FcPattern* p = FcFreeTypeQuery(reinterpret_cast<const FcChar8*>(nativePath), 0, nullptr, &count);
    if (!p) return false;
    FcPatternDestroy(p);
    if (FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8*>(nativePath)) != FcTrue) return false;
    g_lookups.clear();   // a face name may find the new font now
    return true;
}

void raster_release_private_fonts()
{
    if (g_fcReady) FcConfigAppFontClear(nullptr);
    g_lookups.clear();
}

void raster_shutdown()
{
    for (auto& f : g_faces) CloseFace(*f);
    g_faces.clear();
    if (g_ft) FT_Done_FreeType(g_ft);
    g_ft = nullptr;
    g_lookups.clear();
    g_reportedFaces.clear();
    if (g_fcReady) FcFini();
    g_fcReady = false;
}

// ---- the 4x4 reduction ---------------------------------------------------------------------------

void reduce_glyph4(const uint8_t* work, int ww, int wh, int stride, int x0, int cols, int rows,
                   uint8_t* dst, int dstStride)
{
    static const int kWeight[4][4] = {{1, 1, 1, 1}, {1, 2, 2, 1}, {1, 2, 2, 1}, {1, 1, 1, 1}};
    for (int i = 0; i < rows; ++i) {
        uint8_t* out = dst + static_cast<size_t>(i) * dstStride;
        for (int j = 0; j < cols; ++j) {
            int sum = 0;
            int bx = x0 + 4 * j, by = 4 * i;
            bool inside = bx >= 0 && bx + 4 <= ww && by + 4 <= wh;
            for (int r = 0; r < 4; ++r) {
                const uint8_t* row = inside ? work + static_cast<size_t>(by + r) * stride + bx : nullptr;
                for (int c = 0; c < 4; ++c) {
                    int px = 255;
                    if (inside) px = row[c];
                    else if (bx + c >= 0 && bx + c < ww && by + r < wh) px = work[static_cast<size_t>(by + r) * stride + bx + c];
                    sum += kWeight[r][c] * px;
                }
            }
            out[j] = uint8_t(sum / 20);
        }
    }
}
