// render.cpp -- measuring and drawing a line of text: the supersampled glyphs, the line mask
// they are placed in side by side, and the compositing of the mask onto a page in one colour,
// with the shadow, outline and bold copies of the effects.
#include "text/text_internal.h"
#include "graphics/graphics.h"
#include "services/config.h"
#include "vm/frameloop.h"
#include <algorithm>
#include <cstring>
#include <immintrin.h>

const TextContext kTextContextDefault = {
    "ＭＳ ゴシック", 0, 0, 20, 10, 25, 0x00FFFFFF, -1, 0, -1, 0, 0, 0, 0, 0, 640, 480, 0, 0, nullptr,
};

int g_fontAntialias = 1;
int g_forcedWidth = 0;

TextContext text_context_fresh()
{
    TextContext c = kTextContextDefault;
    Page* front = gfx_front_buffer();
    c.page = front ? front->handle : 0;
    text_context_set_face(c, c.face);
    return c;
}

void text_context_set_face(TextContext& ctx, const char* face)
{
    size_t n = SjisCutLength(face, std::strlen(face), sizeof ctx.face - 1);
    if (face != ctx.face) std::memmove(ctx.face, face, n);
    ctx.face[n] = 0;
    ctx.mincho = std::strstr(ctx.face, "明朝") ? 1 : 0;
}

int text_factor()
{
    if (g_fontAntialias == 0) return 1;
    if (g_fontAntialias == 2 && SkipTest()) return 1;
    return 4;
}

// The cache serves a context at a factor when it holds that face at factor x the cell size.
static bool CacheServes(const TextContext& ctx, int factor)
{
    const GlyphCache& c = g_glyphCache;
    return c.face[0] && c.recHeight == factor * ctx.height && c.recWidth == factor * ctx.width &&
           std::strcmp(c.face, ctx.face) == 0;
}

void text_context_update_usecache(TextContext& ctx) { ctx.usecache = CacheServes(ctx, text_factor()) ? 1 : 0; }

// Whether a draw may use the cache: the context's flag (set when its face or size was set), and
// the open cache still being the one that matched (a cache opened for another face since then
// must not lend its glyphs, nor receive glyphs drawn at another factor).
static bool UsesCache(const TextContext& ctx, int factor) { return ctx.usecache && CacheServes(ctx, factor); }

static bool CellOk(const TextContext& ctx)
{
    return ctx.height >= 1 && ctx.height <= kMaxCellSize && ctx.width >= 1 && ctx.width <= kMaxCellSize;
}

// The rasterising font of a context at a factor: cell height x factor, width x factor, plus
// half the factor for odd heights (the half-width basis of an odd cell).
static RasterFont* FontFor(const TextContext& ctx, int factor)
{
    if (!CellOk(ctx)) return nullptr;
    int logW = ctx.width * factor + ((ctx.height & 1) ? factor / 2 : 0);
    return raster_font(ctx.face, ctx.height * factor, logW);
}

int text_char_advance(const TextContext& ctx, uint32_t code, bool layout)
{
    int factor = text_factor();
    if (UsesCache(ctx, factor) && cache_has(g_glyphCache, code)) return g_glyphCache.advance[code];
    int cx = raster_extent(FontFor(ctx, factor), code);
    if (factor == 1) return cx;
    int a = (cx + 3) / 4;
    if (!layout && code <= 256) a -= 1;
    return std::max(a, 0);
}

// ---- rasterising one character into coverage -----------------------------------------------

static std::vector<uint8_t> g_work;   // the supersampled work bitmap

void rasterize_char(RasterFont* font, uint32_t code, int w, int factor, bool thicken, int logW, int logH,
                    uint8_t* dst, int dstStride, int rows, int cols)
{
    if (rows <= 0 || cols <= 0) return;
    int ww = 4 * logW, wh = logH;
    g_work.assign(static_cast<size_t>(ww) * wh, 255);
    if (factor == 4) {
        raster_draw(font, code, g_work.data(), ww, wh, ww, 4 * w + 1, 1);
        if (thicken) {
            raster_draw(font, code, g_work.data(), ww, wh, ww, 4 * w - 1, 1);
            raster_draw(font, code, g_work.data(), ww, wh, ww, 4 * w + 1, -1);
            raster_draw(font, code, g_work.data(), ww, wh, ww, 4 * w - 1, -1);
        }
        reduce_glyph4(g_work.data(), ww, wh, ww, 2 * w, cols, rows, dst, dstStride);
        return;
    }
    raster_draw(font, code, g_work.data(), ww, wh, ww, w, 0);
    if (thicken) raster_draw(font, code, g_work.data(), ww, wh, ww, w + 1, 0);
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j) {
            int x = w / 2 + j;
            dst[static_cast<size_t>(i) * dstStride + j] = (i < wh && x >= 0 && x < ww) ? g_work[static_cast<size_t>(i) * ww + x] : 255;
        }
}

// ---- the line mask ---------------------------------------------------------------------------

static std::vector<uint8_t> g_mask;
static int g_maskW = 0, g_maskH = 0, g_maskStride = 0;

static void EnsureMask(int w, int h)
{
    if (w != g_maskW || h != g_maskH || g_mask.empty()) {
        g_maskW = w;
        g_maskH = h;
        g_maskStride = (w + 3) & ~3;
        g_mask.assign(static_cast<size_t>(g_maskStride) * h, 255);
    } else {
        std::fill(g_mask.begin(), g_mask.end(), uint8_t(255));
    }
}

void text_free_line_mask()
{
    std::vector<uint8_t>().swap(g_mask);
    g_maskW = g_maskH = g_maskStride = 0;
}

LineMaskView text_line_mask() { return {g_mask.data(), g_maskW, g_maskH, g_maskStride}; }

// ---- effects ----------------------------------------------------------------------------------

int text_effect_copies(const TextContext& ctx, EffectCopy* out, int* growW, int* growH)
{
    int32_t C = ctx.effect;
    int kind = (C >> 24) & 0x7F;
    int32_t ec = C & 0xFFFFFF;
    int s = std::max(1, ctx.height / 9), t = std::max(1, ctx.height / 18);
    int n = 0;
    auto add = [&](int dx, int dy, int32_t col) { out[n++] = {dx, dy, col}; };
    auto outline = [&](int b) {
        add(b, t, ec); add(-t, t, ec); add(b, -t, ec); add(-t, -t, ec);
        add(b, 0, ec); add(-t, 0, ec); add(0, -t, ec); add(0, b, ec);
    };
    *growW = *growH = 0;
    if (C == -1 || kind > 6) return 0;
    switch (kind) {
    case 0:
        add(s, t, ec);
        *growW = s + 1; *growH = t;
        break;
    case 1:
        outline(t);
        *growW = s + 1; *growH = t;
        break;
    case 2:
        outline(t);
        add(2 * t, 2 * t, ec); add(2 * t, t, ec);
        *growW = 2 * s + 1; *growH = 2 * t;
        break;
    case 3:
        add(2 * t, 2 * t, (C | 0x808080) & 0xFFFFFF); add(2 * t, t, (C | 0x808080) & 0xFFFFFF);
        outline(t);
        *growW = 2 * s + 1; *growH = 2 * t;
        break;
    default: {   // 4..6: the user's styles
        bool shadow = reg_read_int("FontShadow", 1) != 0;
        bool fuchidori = reg_read_int("Fuchidori", 1) != 0;
        bool bold = reg_read_int("FontBold", 0) != 0;
        int b = bold ? t + 1 : t;
        int32_t sc = kind == 6 ? ec : (C | 0x505050) & 0xFFFFFF;
        int sx = kind == 5 ? b + 1 + t : b + t;
        if (shadow) { add(sx, 2 * t, sc); add(sx, 2 * t, sc); }
        if (fuchidori) outline(b);
        if (bold) add(1, 0, ctx.color & 0xFFFFFF);
        *growW = 2 * s + 1; *growH = 2 * t;
        break;
    }
    }
    return n;
}

// ---- compositing ------------------------------------------------------------------------------

// One row of pixels through a mask in one colour (k = blue, green, red bytes): m >= 254 leaves
// the pixel, m <= 1 takes the colour, else ((257 - c) x colour + c x pixel) >> 8, c = m + 1.
// As a weight w in 1..256 (w - 1 fits a byte): w = 256 for m >= 254, 1 for m <= 1, else m + 1,
// and then every case is (colour x (257 - w) + pixel x w) >> 8.
static void MaskRowScalar(uint8_t* d, const uint8_t* m, size_t n, const uint8_t k[3])
{
    for (size_t i = 0; i < n; ++i) {
        int v = m[i];
        if (v >= 254) continue;
        uint8_t* q = d + 3 * i;
        if (v <= 1) { q[0] = k[0]; q[1] = k[1]; q[2] = k[2]; continue; }
        int c = v + 1;
        for (int j = 0; j < 3; ++j) q[j] = uint8_t(((257 - c) * k[j] + c * q[j]) >> 8);
    }
}

__attribute__((target("avx2"))) static size_t MaskRowAvx2(uint8_t* d, const uint8_t* m, size_t n, const uint8_t k[3])
{
    // Shuffles that repeat each of 16 mask bytes three times (48 bytes in three parts).
    const __m128i sh[3] = {_mm_setr_epi8(0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5),
                           _mm_setr_epi8(5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10),
                           _mm_setr_epi8(10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15)};
    alignas(32) uint8_t solid[48];
    alignas(32) int16_t kw[3][16];
    for (int j = 0; j < 48; ++j) solid[j] = k[j % 3];
    for (int c = 0; c < 3; ++c)
        for (int j = 0; j < 16; ++j) kw[c][j] = k[(16 * c + j) % 3];
    const __m256i k257 = _mm256_set1_epi16(257), one = _mm256_set1_epi16(1);
    const __m128i c2 = _mm_set1_epi8(2), c254 = _mm_set1_epi8(char(254)), c1 = _mm_set1_epi8(1);
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        __m128i mv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m + i));
        __m128i high = _mm_cmpeq_epi8(_mm_max_epu8(mv, c254), mv);   // m >= 254
        if (_mm_movemask_epi8(high) == 0xFFFF) continue;
        uint8_t* dp = d + 3 * i;
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(mv, c1), mv)) == 0xFFFF) {   // m <= 1
            std::memcpy(dp, solid, 48);
            continue;
        }
        __m128i wm1 = _mm_or_si128(_mm_and_si128(mv, _mm_cmpeq_epi8(_mm_max_epu8(mv, c2), mv)), high);   // w - 1
        for (int c = 0; c < 3; ++c) {
            __m256i w = _mm256_add_epi16(_mm256_cvtepu8_epi16(_mm_shuffle_epi8(wm1, sh[c])), one);
            __m256i dv = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(dp + 16 * c)));
            __m256i kv = _mm256_load_si256(reinterpret_cast<const __m256i*>(kw[c]));
            __m256i r = _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(dv, w), _mm256_mullo_epi16(kv, _mm256_sub_epi16(k257, w))), 8);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dp + 16 * c), _mm_packus_epi16(_mm256_castsi256_si128(r), _mm256_extracti128_si256(r, 1)));
        }
    }
    return i;
}

static bool g_maskAvx2 = __builtin_cpu_supports("avx2");

void text_mask_row(uint8_t* d, const uint8_t* m, size_t n, int32_t color, bool allowVector)
{
    const uint8_t k[3] = {uint8_t(color >> 16), uint8_t(color >> 8), uint8_t(color)};
    size_t i = allowVector && g_maskAvx2 ? MaskRowAvx2(d, m, n, k) : 0;
    MaskRowScalar(d + 3 * i, m + i, n - i, k);
}

void text_composite(const uint8_t* mask, int stride, int w, int h, Page* page, int x, int y, int32_t color)
{
    if (!page || page->indexed || w <= 0 || h <= 0) return;
    // Clip: a negative origin moves the source too.
    int64_t sx = 0, sy = 0, dx = x, dy = y, cw = w, ch = h;
    if (dx < 0) { sx -= dx; cw += dx; dx = 0; }
    if (dy < 0) { sy -= dy; ch += dy; dy = 0; }
    if (dx + cw > page->width) cw = page->width - dx;
    if (dy + ch > page->height) ch = page->height - dy;
    if (cw <= 0 || ch <= 0) return;
    Page* alpha = page->alpha_page;
    if (alpha && (alpha->width < page->width || alpha->height < page->height || !alpha->indexed)) alpha = nullptr;
    for (int64_t r = 0; r < ch; ++r) {
        const uint8_t* m = mask + static_cast<size_t>(sy + r) * stride + sx;
        text_mask_row(page_row(page, int32_t(dy + r)) + 3 * dx, m, size_t(cw), color, true);
        if (alpha) {
            uint8_t* a = page_row(alpha, int32_t(dy + r)) + dx;
            for (int64_t k = 0; k < cw; ++k) a[k] = uint8_t((a[k] * (m[k] + 1)) >> 8);
        }
    }
}

// ---- measure and draw ---------------------------------------------------------------------------

static std::vector<int> g_advances;   // the advance list of the last measure

// A glyph row (a few dozen bytes): eight at a time, which beats a string move's start-up cost.
static inline void CopyRow(uint8_t* d, const uint8_t* s, int n)
{
    int i = 0;
    for (; i + 8 <= n; i += 8) std::memcpy(d + i, s + i, 8);
    for (; i < n; ++i) d[i] = s[i];
}

static int MeasureRecord(const TextContext& ctx, const char* text, bool record)
{
    if (record) g_advances.clear();
    int total = 0;
    for (const char* s = text; *s;) {
        int n = SjisCharLen(s);
        int a = text_char_advance(ctx, SjisCode(s, n), false);
        if (record) g_advances.push_back(a);
        total += a;
        s += n;
    }
    return total;
}

int text_measure(const TextContext* ctx, const char* text)
{
    return text ? MeasureRecord(ctx ? *ctx : kTextContextDefault, text, false) : 0;
}

Page* text_context_page(const TextContext& ctx)
{
    return ctx.page ? page_find(ctx.page) : gfx_front_buffer();
}

int text_draw(const TextContext* c, Page* page, const char* text, Rect* out)
{
    if (!text || !*text) {
        if (out) *out = {c ? c->x : 0, c ? c->y : 0, 0, 0};
        return 0;
    }
    const TextContext& ctx = c ? *c : kTextContextDefault;
    if (!CellOk(ctx)) {
        if (out) *out = {ctx.x, ctx.y, 0, 0};
        return 0;
    }
    int factor = text_factor();
    bool cache = UsesCache(ctx, factor);
    int maskW = std::clamp(setting_int("CLIENT_WIDTH", 640), 1, 65536);
    EnsureMask(maskW, ctx.height);
    int W = MeasureRecord(ctx, text, true);
    Rect r = {ctx.x, ctx.y, W, ctx.height};
    int result = W;
    if (g_forcedWidth) {
        r.w = result = Wrap(int64_t(g_forcedWidth) + 1);
        g_forcedWidth = 0;
    }
    RasterFont* font = nullptr;
    bool fontLooked = false;
    bool thicken = ctx.mincho && !text_cache_smart();
    int logW = ctx.width * factor + ((ctx.height & 1) ? factor / 2 : 0);
    int logH = ctx.height * factor;
    int pen = 0;
    size_t k = 0;
    for (const char* s = text; *s; ++k) {
        int n = SjisCharLen(s);
        uint32_t code = SjisCode(s, n);
        s += n;
        int a = g_advances[k];
        if (pen >= g_maskW) { pen += a; continue; }
        bool fits = pen + a <= g_maskW && g_maskH >= ctx.height;
        uint8_t* at = g_mask.data() + pen;
        if (cache && fits && cache_has(g_glyphCache, code) && g_glyphCache.recHeight / 4 <= g_maskH) {
            const uint8_t* src = g_glyphCache.data.data() + g_glyphCache.offset[code];
            const int w = g_glyphCache.advance[code], rows = g_glyphCache.recHeight / 4;
            const size_t stride = size_t(g_maskStride);
            for (int i = 0; i < rows; ++i, at += stride, src += w) CopyRow(at, src, w);
        } else {
            if (!fontLooked) { font = FontFor(ctx, factor); fontLooked = true; }
            int rows = std::min(ctx.height, g_maskH), cols = std::min(a, g_maskW - pen);
            rasterize_char(font, code, a, factor, thicken, logW, logH, at, g_maskStride, rows, cols);
            if (cache && fits && a >= 1 && a <= 255 && !cache_has(g_glyphCache, code))
                cache_add(g_glyphCache, code, a, at, g_maskStride);
        }
        pen += a;
    }
    int drawW = std::min(W, g_maskW), drawH = std::min(ctx.height, g_maskH);
    EffectCopy copies[16];
    int gw = 0, gh = 0;
    int nCopies = text_effect_copies(ctx, copies, &gw, &gh);
    r.w = Wrap(int64_t(r.w) + gw);
    r.h += gh;
    if (page) {
        for (int i = 0; i < nCopies; ++i)
            text_composite(g_mask.data(), g_maskStride, drawW, drawH, page, Wrap(int64_t(ctx.x) + copies[i].dx),
                           Wrap(int64_t(ctx.y) + copies[i].dy), copies[i].color);
        text_composite(g_mask.data(), g_maskStride, drawW, drawH, page, ctx.x, ctx.y, ctx.color & 0xFFFFFF);
        // The out rectangle does not reach the copies left of and above the cursor (outlines):
        // the change report does, so that the screen shows them.
        int minDx = 0, minDy = 0;
        for (int i = 0; i < nCopies; ++i) {
            minDx = std::min(minDx, copies[i].dx);
            minDy = std::min(minDy, copies[i].dy);
        }
        report_change(page, Rect{Wrap(int64_t(r.x) + minDx), Wrap(int64_t(r.y) + minDy), Wrap(int64_t(r.w) - minDx), r.h - minDy});
    }
    if (out) *out = r;
    return result;
}
