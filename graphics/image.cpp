// image.cpp -- image files: the name search over the six kinds, mask names, the decoders'
// one-entry caches, the difference step of RCT pictures and the memory-bounded image cache.
#include "graphics/graphics.h"
#include "services/services.h"
#include "platform/base.h"
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <list>

// ---- where files come from --------------------------------------------------------------
static bool NoExists(const char*) { return false; }
static bool NoRead(const char*, std::vector<uint8_t>&) { return false; }
static const ImageSource kNoSource = {NoExists, NoRead};
static const ImageSource* g_source = nullptr;

// The pointer is stored, not the table behind it, so the ImageSource must outlive its use here.
// Whatever the caches below took from an earlier source stays until image_cache_clear.
void image_set_source(const ImageSource* source) { g_source = source; }
bool image_has_source() { return g_source != nullptr; }
// Before a source is set, existence checks and reads simply fail, so callers need no null test.
static const ImageSource& Src() { return g_source ? *g_source : kNoSource; }

// ---- names ------------------------------------------------------------------------------
// Folder and extension separators, skipping the second byte of Shift-JIS characters.
std::string image_base_name(const char* name)
{
    // A separator also forgets the dot seen so far, so a dot in a folder name is not taken for an
    // extension: "a.b/ev01.x.png" gives "ev01.x".
    size_t start = 0, dot = std::string::npos, n = std::strlen(name);
    for (size_t i = 0; i < n; ++i) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        // The second byte of a Shift-JIS character can be 0x5C, the same value as a backslash, and
        // would otherwise cut the name in the middle.
        if (SjisLead(c) && i + 1 < n) { ++i; continue; }
        if (c == '\\' || c == '/' || c == ':') { start = i + 1; dot = std::string::npos; }
        else if (c == '.') dot = i;
    }
    size_t end = dot == std::string::npos ? n : dot;
    return std::string(name + start, end - start);
}

static std::string Extension(const char* name)
{
    const char* p = std::strrchr(name, '.');
    // The limit counts the dot, so ".webp" with its five characters just passes. A separator after
    // the dot means the dot belongs to a folder.
    if (!p || std::strlen(p) > 5 || std::strpbrk(p, "\\/")) return "";
    std::string ext = p;
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

// Case-folded key: ASCII letters lowered, Shift-JIS second bytes left alone.
static std::string Key(const std::string& s)
{
    std::string k = s;
    for (size_t i = 0; i < k.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(k[i]);
        if (SjisLead(c)) { ++i; continue; }
        if (c >= 'A' && c <= 'Z') k[i] = char(c + 32);
    }
    return k;
}

bool image_is_mask_name(const char* name)
{
    // The added dot lets one search find a trailing underscore as well as one before an inner dot:
    // "ev01_" becomes "ev01_." and matches.
    std::string b = image_base_name(name) + ".";
    return b.find("_.") != std::string::npos;
}

// The picture a mask name belongs to: the base without its final "_".
static std::string PictureOfMask(const std::string& base)
{
    return (!base.empty() && base.back() == '_') ? base.substr(0, base.size() - 1) : base;
}

// ---- the image cache --------------------------------------------------------------------
struct CacheEntry {
    std::string key;    // case-folded base name
    std::string base;   // base name as first loaded
    std::string ext;    // with the dot
    // Fixed at insertion, so that Evict takes off exactly what CacheInsert added.
    int64_t cost;
    Page* page;         // resident
};
// Entries own their pages through a raw pointer: code that removes an entry must release its page
// as well.
static std::list<CacheEntry> g_cache;   // most recently used first
// A negative budget means it has not been worked out yet.
static int64_t g_cacheTotal = 0, g_cacheBudget = -1, g_requests = 0, g_hits = 0;

int64_t image_cache_budget_from_meminfo(const char* text)
{
    std::string buf;
    if (!text) {
        if (FILE* f = std::fopen("/proc/meminfo", "r")) {
            char tmp[4096];
            size_t n = std::fread(tmp, 1, sizeof tmp - 1, f);
            std::fclose(f);
            buf.assign(tmp, n);
        }
        text = buf.c_str();
    }
    int64_t avail = 1 << 20;   // unreadable: 1 MiB
    if (const char* p = std::strstr(text, "MemAvailable:")) {
        long long kb = 0;
        // The figure after the 13 characters of "MemAvailable:" is in kB. For 204800 it gives
        // 209715200 bytes, and half of that, 104857600, becomes the budget.
        if (std::sscanf(p + 13, "%lld", &kb) == 1 && kb >= 0) avail = int64_t(kb) * 1024;
    }
    // The budget is half the available memory, held between 4 MiB and 256 MiB; the 1 MiB fallback
    // above therefore ends up as 4 MiB.
    if (avail < 8388608) return 4194304;
    if (avail > 536870913) return 268435456;
    return avail / 2;
}

static int64_t Budget()
{
    if (g_cacheBudget < 0) g_cacheBudget = image_cache_budget_from_meminfo(nullptr);
    return g_cacheBudget;
}
// Takes effect at the next insertion, since nothing is evicted here. A negative value makes
// Budget() measure the memory again.
void image_cache_set_budget(int64_t bytes) { g_cacheBudget = bytes; }

// Widened to 64 bits before multiplying. A 640x480 24-bit page has a stride of 1920 and costs
// 921600 + 628 = 922228.
static int64_t Cost(const Page* p) { return int64_t(p->stride) * p->height + (p->indexed ? 1652 : 628); }

// Drops entries from the least recently used end until the total fits. A page that alone exceeds
// the budget goes in the same CacheInsert that added it, so callers must not count on the cached
// copy being there afterwards.
static void Evict()
{
    while (g_cacheTotal > Budget() && !g_cache.empty()) {
        CacheEntry& e = g_cache.back();
        g_cacheTotal -= e.cost;
        // Forced, because cached pages are resident and a plain release would leave them alive.
        page_release(e.page, true);
        g_cache.pop_back();
    }
}

// Looks without reordering the list or touching the hit figures, for questions about a picture
// that need no load.
static CacheEntry* CacheFind(const std::string& base)
{
    std::string k = Key(base);
    for (CacheEntry& e : g_cache)
        if (e.key == k) return &e;
    return nullptr;
}

// A hit moves the entry to the front (its cost leaves and comes back: the total is unchanged,
// so nothing is evicted and the page handed out stays alive).
static Page* CacheHit(const std::string& base)
{
    std::string k = Key(base);
    for (auto it = g_cache.begin(); it != g_cache.end(); ++it) {
        if (it->key != k) continue;
        g_cache.splice(g_cache.begin(), g_cache, it);
        return g_cache.front().page;
    }
    return nullptr;
}

// Stores a duplicate, so the caller keeps ownership of the decoded page. No search for an existing
// entry is made: callers come here after CacheHit has failed.
static void CacheInsert(const std::string& base, const std::string& ext, const Page* decoded)
{
    Page* copy = page_duplicate(decoded, true);
    CacheEntry e{Key(base), base.substr(0, 259), ext, Cost(copy), copy};
    g_cache.push_front(e);
    g_cacheTotal += e.cost;
    Evict();
}

ImageCacheStats image_cache_stats() { return {Budget(), g_cacheTotal, int(g_cache.size()), g_requests, g_hits}; }

// ---- one-entry decoder caches ----------------------------------------------------------
struct PairCache { std::string key; Page* colour = nullptr; Page* alpha = nullptr; bool valid = false; };
// Each owns the pages of the last file of its kind. A picture and its mask come from one file, so
// loading them in turn decodes it once.
static PairCache g_lastPng, g_lastBmp, g_lastWebp;
static std::string g_lastJpegKey;
static int32_t g_lastJpegW = 0, g_lastJpegH = 0;
static std::string g_lastHeaderKey;
static std::vector<uint8_t> g_lastHeader;   // first 788 bytes of the last RCT / RC8 file
static std::string g_lastDiffBase;
// Successful searches alone are remembered; a failed one clears the flag, so the next call asks
// the source again.
static std::string g_lastFindBase, g_lastFindFile;
static bool g_lastFindValid = false;

static void DropPair(PairCache& c)
{
    page_release(c.colour, true);
    page_release(c.alpha, true);
    c = PairCache{};
}

// Frees cached pages even if a caller still holds one from image_load_shared, so such pointers end
// here. The budget setting is kept.
void image_cache_clear()
{
    for (CacheEntry& e : g_cache) page_release(e.page, true);
    g_cache.clear();
    g_cacheTotal = g_requests = g_hits = 0;
    DropPair(g_lastPng);
    DropPair(g_lastBmp);
    DropPair(g_lastWebp);
    g_lastJpegKey.clear();
    g_lastHeaderKey.clear();
    g_lastHeader.clear();
    g_lastDiffBase.clear();
    g_lastFindValid = false;
}

int image_cache_page_count()
{
    int n = int(g_cache.size());
    for (const PairCache* c : {&g_lastPng, &g_lastBmp, &g_lastWebp}) n += (c->colour ? 1 : 0) + (c->alpha ? 1 : 0);
    return n;
}

// Points into a string that the next RCT or RC8 decode may change. Loading a PNG, BMP, WebP or
// JPEG leaves the name as it was.
const char* image_last_difference_base() { return g_lastDiffBase.c_str(); }

// The kinds decoded as a colour page and a transparency page, whose mask names are found
// through the picture's own transparency.
enum PairKind { PAIR_NONE = 0, PAIR_PNG, PAIR_BMP, PAIR_WEBP };
static int PairKindOf(const std::string& ext)
{
    return ext == ".png" ? PAIR_PNG : ext == ".bmp" ? PAIR_BMP : ext == ".webp" ? PAIR_WEBP : PAIR_NONE;
}

// Decodes a PNG, BMP or WebP file through its one-entry cache; the pair stays resident.
static PairCache* DecodePair(const std::string& path, int kind)
{
    PairCache& c = kind == PAIR_PNG ? g_lastPng : kind == PAIR_BMP ? g_lastBmp : g_lastWebp;
    std::string k = Key(path);
    if (c.valid && c.key == k) return &c;
    // Dropped before reading, so a failed read or decode leaves this cache empty and the next call
    // tries again.
    DropPair(c);
    std::vector<uint8_t> data;
    if (!Src().read_all(path.c_str(), data)) return nullptr;
    Page* col = nullptr;
    Page* al = nullptr;
    bool ok = kind == PAIR_PNG ? png_decode(data.data(), data.size(), &col, &al)
            : kind == PAIR_BMP ? bmp_decode(data.data(), data.size(), &col, &al)
                               : webp_decode(data.data(), data.size(), &col, &al);
    if (!ok) return nullptr;
    // Being resident carries the pair through page_release_nonresident and unforced releases
    // between calls.
    if (col) col->resident = 1;
    if (al) al->resident = 1;
    c.key = k;
    c.colour = col;
    c.alpha = al;
    c.valid = true;
    return &c;
}

// The file a PNG, BMP or WebP name is read from: a mask name reads its picture's file.
static std::string PairPath(const std::string& base, const std::string& ext)
{
    return (image_is_mask_name(base.c_str()) ? PictureOfMask(base) : base) + ext;
}

// Whether a picture (PNG, BMP or WebP) has transparency, which makes its mask name exist.
static bool PairHasAlpha(const std::string& pictureBase, const std::string& ext)
{
    std::string path = pictureBase + ext;
    // Checking existence first keeps a missing file from pushing out the cached pair.
    if (!Src().exists(path.c_str())) return false;
    PairCache* c = DecodePair(path, PairKindOf(ext));
    return c && c->alpha;
}

bool image_find(const char* name, std::string& file)
{
    // Folder and extension in the name have no influence on which file is found.
    std::string base = image_base_name(name);
    if (CacheEntry* e = CacheFind(base)) { file = e->base + e->ext; return true; }
    if (g_lastFindValid && Key(base) == Key(g_lastFindBase)) { file = g_lastFindFile; return true; }
    bool mask = image_is_mask_name(base.c_str());
    // The order is the priority: with both ev01.png and ev01.jpg present, the PNG wins.
    static const char* const kExts[6] = {".png", ".bmp", ".jpg", ".rct", ".rc8", ".webp"};
    for (const char* ext : kExts) {
        std::string candidate = base + ext;
        bool pair = PairKindOf(ext) != PAIR_NONE;
        // For "ev01_" the PNG, BMP and WebP steps ask whether ev01 itself has transparency, while
        // the others look for a real file such as ev01_.jpg. The reported name keeps its
        // underscore either way, and PairPath later leads it back to the picture's file.
        bool exists = (mask && pair) ? PairHasAlpha(PictureOfMask(base), ext) : Src().exists(candidate.c_str());
        if (exists) {
            g_lastFindValid = true;
            g_lastFindBase = base;
            g_lastFindFile = file = candidate;
            return true;
        }
    }
    g_lastFindValid = false;
    file = base;
    return false;
}

static bool ReadHeader(const std::string& file, RctHeader& h)
{
    std::string k = Key(file);
    // Key and bytes are replaced together after a successful read, so a failed read leaves the
    // previous header usable.
    if (g_lastHeaderKey != k) {
        std::vector<uint8_t> data;
        if (!Src().read_all(file.c_str(), data)) return false;
        g_lastHeader.assign(data.begin(), data.begin() + std::min<size_t>(788, data.size()));
        g_lastHeaderKey = k;
    }
    return rct_parse_header(g_lastHeader.data(), g_lastHeader.size(), h);
}

static Page* DecodeFile(const std::string& file, int depth);
static bool g_doNotCache = false;   // set by a decode whose result must not be kept

// Pure red pixels of a difference picture show its base picture.
static void ApplyDifference(Page* p, const std::string& baseName, int depth)
{
    g_lastDiffBase = baseName;
    std::string baseFile;
    // Pictures naming each other as base would recurse without end. The picture itself is depth 0,
    // so nine bases in a row are followed and the tenth is refused.
    if (depth > 8 || !image_find(baseName.c_str(), baseFile)) {
        HostWarningBox("差分元画像[%s]が存在しません", baseName.c_str());
        return;
    }
    Page* b = nullptr;
    // Through the cache as a shared page; a fresh one if a later insertion evicted it.
    if (Page* hit = CacheHit(image_base_name(baseFile.c_str()))) { ++g_requests; ++g_hits; b = hit; }
    else {
        b = DecodeFile(baseFile, depth + 1);
        if (b) {
            ++g_requests;
            // The cache takes a duplicate, so b stays valid even if this insertion evicts it at
            // once.
            CacheInsert(image_base_name(baseFile.c_str()), Extension(baseFile.c_str()), b);
        }
    }
    if (!b) { HostWarningBox("差分元画像[%s]が存在しません", baseName.c_str()); return; }
    // The base must be 24-bit and at least as large in both directions; otherwise the red pixels
    // stay. The two pictures are aligned at their top left corners.
    if (!b->indexed && b->width >= p->width && b->height >= p->height) {
        for (int32_t y = 0; y < p->height; ++y) {
            uint8_t* d = page_row(p, y);
            const uint8_t* s = page_row(b, y);
            // Bytes run blue, green, red, so 0, 0, 255 is pure red.
            for (int32_t x = 0; x < p->width; ++x)
                if (d[3 * x] == 0 && d[3 * x + 1] == 0 && d[3 * x + 2] == 255) {
                    d[3 * x] = s[3 * x]; d[3 * x + 1] = s[3 * x + 1]; d[3 * x + 2] = s[3 * x + 2];
                }
        }
    }
    // Unforced: a cached base is resident and stays, a freshly decoded one is freed.
    page_release(b, false);
}

// Decodes by extension into a new non-resident page, or null.
static Page* DecodeFile(const std::string& file, int depth)
{
    std::string base = image_base_name(file.c_str());
    std::string ext = Extension(file.c_str());
    if (int kind = PairKindOf(ext)) {
        PairCache* c = DecodePair(PairPath(base, ext), kind);
        if (!c) return nullptr;
        bool mask = image_is_mask_name(base.c_str());
        // A plain name takes the colour page and a mask name the transparency page, except that
        // the mask name of an indexed BMP yields the colour page.
        const Page* src = (!mask || (ext == ".bmp" && c->colour->indexed)) ? c->colour : c->alpha;
        if (ext == ".bmp" && mask && !c->colour->indexed) src = c->alpha;
        // The one-entry cache keeps its pair, so the caller gets a copy of its own.
        return src ? page_duplicate(src, false) : nullptr;
    }
    std::vector<uint8_t> data;
    if (!Src().read_all(file.c_str(), data)) return nullptr;
    if (ext == ".jpg") return jpeg_decode(data.data(), data.size());
    RctHeader h;
    if (!rct_parse_header(data.data(), data.size(), h)) return nullptr;
    // Filling the header cache here spares image_size and image_is_true_colour a second read of
    // the same file.
    g_lastHeaderKey = Key(file);
    g_lastHeader.assign(data.begin(), data.begin() + std::min<size_t>(788, data.size()));
    if (h.kind == kKindRc8) { g_lastDiffBase.clear(); return rc8_decode(data.data(), data.size()); }
    std::string err;
    // For a wrong key rct_decode returns a blank page rather than null, so the text in err is what
    // tells the cases apart.
    Page* p = rct_decode(data.data(), data.size(), &err);
    // A blank page for a wrong key must not outlive the key: the right password may come.
    if (err == "wrong key") g_doNotCache = true;
    if (p && (h.kind == RCT_TC01 || h.kind == RCT_TS01)) {
        ApplyDifference(p, h.base, depth);
        g_lastDiffBase = h.base;   // loading the base itself (a TC00) cleared it
    } else {
        g_lastDiffBase.clear();
    }
    return p;
}

// The result is non-resident and belongs to the caller, who may draw on it without affecting the
// cache.
Page* image_load_copy(const char* file)
{
    std::string base = image_base_name(file);
    ++g_requests;
    if (Page* hit = CacheHit(base)) { ++g_hits; return page_duplicate(hit, false); }
    // Reset here and not in nested DecodeFile calls, so a wrong key met in a base also keeps the
    // picture built on it out of the cache.
    g_doNotCache = false;
    Page* p = DecodeFile(file, 0);
    if (p && !g_doNotCache) CacheInsert(base, Extension(file), p);
    return p;
}

// After a hit this is the cache's own page, after a miss a fresh one. Callers must treat it as
// read-only and finish with page_release(page, false), which frees the fresh page and spares the
// cached one. A cached page lasts until its entry is evicted.
Page* image_load_shared(const char* file)
{
    std::string base = image_base_name(file);
    ++g_requests;
    if (Page* hit = CacheHit(base)) { ++g_hits; return hit; }
    g_doNotCache = false;
    Page* p = DecodeFile(file, 0);
    if (p && !g_doNotCache) CacheInsert(base, Extension(file), p);
    return p;
}

bool image_is_true_colour(const char* file)
{
    std::string base = image_base_name(file);
    if (CacheEntry* e = CacheFind(base)) return !e->page->indexed;
    std::string ext = Extension(file);
    if (PairKindOf(ext) || ext == ".jpg") {
        Page* p = image_load_shared(file);
        bool tc = p && !p->indexed;
        page_release(p, false);
        return tc;
    }
    // For RCT and RC8 files the header settles the question without decompressing.
    RctHeader h;
    return ReadHeader(file, h) && h.kind != kKindRc8;
}

bool image_size(const char* file, int32_t* w, int32_t* h)
{
    std::string base = image_base_name(file);
    if (CacheEntry* e = CacheFind(base)) { *w = e->page->width; *h = e->page->height; return true; }
    std::string ext = Extension(file);
    if (int kind = PairKindOf(ext)) {
        PairCache* c = DecodePair(PairPath(base, ext), kind);
        // A mask name also reports the size of its picture's colour page.
        if (!c || !c->colour) return false;
        *w = c->colour->width; *h = c->colour->height;
        return true;
    }
    if (ext == ".jpg") {
        std::string k = Key(file);
        if (g_lastJpegKey != k) {
            std::vector<uint8_t> data;
            if (!Src().read_all(file, data) || !jpeg_size(data.data(), data.size(), &g_lastJpegW, &g_lastJpegH)) return false;
            g_lastJpegKey = k;
        }
        *w = g_lastJpegW; *h = g_lastJpegH;
        return true;
    }
    RctHeader hd;
    if (!ReadHeader(file, hd)) return false;
    *w = hd.width; *h = hd.height;
    return true;
}

Page* image_load_with_mask(const char* name, bool searchMask)
{
    std::string file, maskFile;
    if (!image_find(name, file)) return nullptr;
    Page* p = image_load_copy(file.c_str());
    // A missing mask is no error: the picture comes back without an alpha page.
    if (!p || !searchMask || !image_find((image_base_name(name) + "_").c_str(), maskFile)) return p;
    Page* m = image_load_copy(maskFile.c_str());
    // A mask must be 8-bit and match the picture's size exactly, or it is released again.
    if (m && m->indexed && m->width == p->width && m->height == p->height) {
        p->alpha_page = m;
        // Hands the mask to the picture, so page_release_with_alpha frees both.
        p->owns_alpha = 1;
    } else {
        page_release(m, true);
    }
    return p;
}

std::string graphics_about_figures()
{
    ImageCacheStats st = image_cache_stats();
    char buf[96];
    // Pages held by the caches are left out of the count. With 3 others, a budget of 104857600 and
    // 45 hits in 60 requests the text is "PAGE(3) CACHE(100M/75%)".
    std::snprintf(buf, sizeof buf, "PAGE(%d) CACHE(%dM/%d%%)", page_count() - image_cache_page_count(),
                  int(st.budget / 1048576), st.requests ? int(st.hits * 100 / st.requests) : 0);
    return buf;
}

void graphics_reset_pages() { page_release_nonresident(); }

void graphics_shutdown()
{
    // The caches go first: page_release_all would free their pages and leave them with stale
    // pointers.
    image_cache_clear();
    page_release_all();
}
