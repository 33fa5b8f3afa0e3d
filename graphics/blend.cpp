// blend.cpp -- the per-byte blend kernels: scalar forms and SSE2 / AVX2 row loops that give
// exactly the same bytes.
//
// All three blends reduce to d = (s * ws + d * wd) >> 8 with ws + wd = 257, whose largest
// value 255 * 257 = 65535 fits a 16-bit lane, so the vector loops are exact.
#include "graphics/graphics.h"
#include <cstring>
#include <immintrin.h>

// Blends a source row, or one constant colour, into a destination row in place, with the level
// acting as transparency: 0 gives the source and 255 keeps the destination. The level and 24-bit
// alpha rows clamp the level, let a vector loop take as many whole groups as fit, and finish the
// rest in a scalar loop that starts at the index the vector loop returned. The 8-bit alpha row and
// both fills are scalar throughout. The path setting is shared by all rows and read on each call,
// so a change takes effect with the next row.
static int g_path = BLEND_AUTO;
void blend_force_scalar(bool on) { g_path = on ? BLEND_SCALAR : BLEND_AUTO; }
void blend_set_path(int path) { g_path = path; }

// The weights L + 1 and 256 - L stay within 1..256 only for L in 0..255, so callers clamp before
// computing them.
static int ClampLevel(int level) { return level < 0 ? 0 : level > 255 ? 255 : level; }

// With d = 100, s = 200 and level 127 the weights are 128 and 129: (12800 + 25800) >> 8 = 150. At
// level 0 the sum is 256 s + d, which shifts to exactly s; at 255 it is 256 d + s, which shifts to
// exactly d.
uint8_t kernel_level(uint8_t d, uint8_t s, int level)
{
    int L = ClampLevel(level);
    return uint8_t(((L + 1) * d + (256 - L) * s) >> 8);
}

// The pixel's t and the level add up, so either can make it transparent: t = 200 with level 54
// gives a = 255 and d is kept. With t = 100 and level 27, a = 128, so s = 0 over d = 200 gives
// 25600 >> 8 = 100. The skipped pointer may be null; otherwise it is written on each call, false
// included.
uint8_t kernel_alpha(uint8_t d, uint8_t s, int t, int level, bool* skipped)
{
    int a = t + ClampLevel(level) + 1;
    if (skipped) *skipped = a >= 255;
    if (a >= 255) return d;
    if (a <= 2) return s;
    return uint8_t((s * (257 - a) + d * a) >> 8);
}

// Limiting b to 1..256 has the effect of clamping the level to 0..255. For c = 255, d = 0 and
// level 63, b is 64 and the result is (255 * 193) >> 8 = 192.
uint8_t kernel_fill(uint8_t d, uint8_t c, int level)
{
    int b = level + 1;
    if (b < 1) b = 1;
    if (b > 256) b = 256;
    return uint8_t((c * (257 - b) + b * d) >> 8);
}

bool blend_has_avx2()
{
    // -1 means not asked yet; the processor is queried once and the answer kept, since this is
    // called for each row in automatic mode.
    static int has = -1;
    if (has < 0) { __builtin_cpu_init(); has = __builtin_cpu_supports("avx2") ? 1 : 0; }
    return has == 1;
}
// BLEND_AVX2 takes the AVX2 loops without asking the processor, so whoever sets it must know they
// can run. Only automatic mode checks.
static bool UseAvx2() { return g_path == BLEND_AVX2 || (g_path == BLEND_AUTO && blend_has_avx2()); }

// ---- level blend -----------------------------------------------------------------------
__attribute__((target("avx2"))) static size_t LevelAvx2(uint8_t* d, const uint8_t* s, size_t n, int L)
{
    const __m256i wd = _mm256_set1_epi16(int16_t(L + 1));
    const __m256i ws = _mm256_set1_epi16(int16_t(256 - L));
    const __m256i zero = _mm256_setzero_si256();
    size_t i = 0;
    // Only whole 32-byte groups are handled; the returned index tells the caller where its scalar
    // loop must go on.
    for (; i + 32 <= n; i += 32) {
        __m256i dv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i));
        __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
        // Unpacking and the later pack both work within each 128-bit half, so the bytes come back
        // in their original order without a permute.
        __m256i dl = _mm256_unpacklo_epi8(dv, zero), dh = _mm256_unpackhi_epi8(dv, zero);
        __m256i sl = _mm256_unpacklo_epi8(sv, zero), sh = _mm256_unpackhi_epi8(sv, zero);
        // The sum can reach 65535, which uses bit 15, so the shift must be the logical one; an
        // arithmetic shift would treat large sums as negative. After it each lane is at most 255
        // and the pack never saturates.
        __m256i rl = _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(dl, wd), _mm256_mullo_epi16(sl, ws)), 8);
        __m256i rh = _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(dh, wd), _mm256_mullo_epi16(sh, ws)), 8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), _mm256_packus_epi16(rl, rh));
    }
    return i;
}

static size_t LevelSse2(uint8_t* d, const uint8_t* s, size_t n, int L)
{
    const __m128i wd = _mm_set1_epi16(int16_t(L + 1));
    const __m128i ws = _mm_set1_epi16(int16_t(256 - L));
    const __m128i zero = _mm_setzero_si128();
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
        __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        __m128i dl = _mm_unpacklo_epi8(dv, zero), dh = _mm_unpackhi_epi8(dv, zero);
        __m128i sl = _mm_unpacklo_epi8(sv, zero), sh = _mm_unpackhi_epi8(sv, zero);
        __m128i rl = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(dl, wd), _mm_mullo_epi16(sl, ws)), 8);
        __m128i rh = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(dh, wd), _mm_mullo_epi16(sh, ws)), 8);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_packus_epi16(rl, rh));
    }
    return i;
}

// Here n counts bytes, not pixels, because every byte gets the same weights. The scalar loop
// handles the tail, or the whole row when the scalar path is forced.
void blend_level_row(uint8_t* d, const uint8_t* s, size_t n, int level)
{
    int L = ClampLevel(level);
    size_t i = 0;
    if (g_path != BLEND_SCALAR) i = UseAvx2() ? LevelAvx2(d, s, n, L) : LevelSse2(d, s, n, L);
    for (; i < n; ++i) d[i] = uint8_t(((L + 1) * d[i] + (256 - L) * s[i]) >> 8);
}

// ---- alpha blend -----------------------------------------------------------------------
// The destination weight of one pixel: 256 keeps d exactly ((256 d + s) >> 8 = d) and 0
// gives s exactly ((257 s) >> 8 = s), which folds the skip and copy cases into the formula.
static inline uint16_t AlphaWeight(int t, int L)
{
    int a = t + L + 1;
    return uint16_t(a >= 255 ? 256 : a <= 2 ? 0 : a);
}

// 16 pixels of 24-bit data = 48 bytes = three 16-byte lanes; the weights of each byte are
// spread from the pixel weights with a byte shuffle.
__attribute__((target("avx2"))) static size_t Alpha24Avx2(uint8_t* d, const uint8_t* s, const uint8_t* t, size_t n, int L)
{
    size_t i = 0;
    const __m256i k257 = _mm256_set1_epi16(257);
    // Shuffles that repeat each of 16 pixel bytes three times (48 bytes in three parts).
    const __m128i sh0 = _mm_setr_epi8(0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5);
    const __m128i sh1 = _mm_setr_epi8(5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10);
    const __m128i sh2 = _mm_setr_epi8(10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15);
    for (; i + 16 <= n; i += 16) {
        __m128i tv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + i));
        // a = t + L + 1 computed on 16-bit lanes to avoid byte overflow.
        __m256i a16 = _mm256_add_epi16(_mm256_add_epi16(_mm256_cvtepu8_epi16(tv), _mm256_set1_epi16(int16_t(L))), _mm256_set1_epi16(1));
        // a16 lies in 1..511, so the signed compares are valid. The two masks match the limits of
        // AlphaWeight: 255 and up, 2 and below.
        __m256i skip = _mm256_cmpgt_epi16(a16, _mm256_set1_epi16(254));
        __m256i copy = _mm256_cmpgt_epi16(_mm256_set1_epi16(3), a16);
        // Fast exits: all skipped, or all copied.
        int mskip = _mm256_movemask_epi8(skip), mcopy = _mm256_movemask_epi8(copy);
        if (mskip == -1) continue;
        if (mcopy == -1) { std::memcpy(d + 3 * i, s + 3 * i, 48); continue; }
        // Per lane this picks 0 where copy is set, 256 where skip is set and a otherwise, so a
        // mixed group needs no branches: skipped pixels are written back unchanged.
        __m256i w = _mm256_andnot_si256(copy, _mm256_or_si256(_mm256_and_si256(skip, _mm256_set1_epi16(256)), _mm256_andnot_si256(skip, a16)));
        // Pixel weights 0..256: spread the low and the high byte separately, then rejoin.
        __m128i wl = _mm256_castsi256_si128(w), wh = _mm256_extracti128_si256(w, 1);
        // The weight 256 does not fit a byte, and the shuffle works on bytes. So 256 travels as
        // low byte 0 and high byte 1, and the two are joined again after spreading.
        __m128i lo = _mm_packus_epi16(_mm_and_si128(wl, _mm_set1_epi16(0xFF)), _mm_and_si128(wh, _mm_set1_epi16(0xFF)));
        __m128i hi = _mm_packus_epi16(_mm_srli_epi16(wl, 8), _mm_srli_epi16(wh, 8));
        __m128i shs[3] = {sh0, sh1, sh2};
        // Each turn covers 16 of the 48 bytes, and pixels straddle the parts: pixel 5 has its
        // first byte in part 0 and the other two in part 1, as the shuffles lay out.
        for (int k = 0; k < 3; ++k) {
            __m128i bl = _mm_shuffle_epi8(lo, shs[k]);
            __m128i bh = _mm_shuffle_epi8(hi, shs[k]);
            __m256i wd = _mm256_or_si256(_mm256_cvtepu8_epi16(bl), _mm256_slli_epi16(_mm256_cvtepu8_epi16(bh), 8));
            __m256i ws = _mm256_sub_epi16(k257, wd);
            uint8_t* dp = d + 3 * i + 16 * k;
            const uint8_t* sp = s + 3 * i + 16 * k;
            __m256i dv = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(dp)));
            __m256i sv = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(sp)));
            __m256i r = _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(dv, wd), _mm256_mullo_epi16(sv, ws)), 8);
            __m128i packed = _mm_packus_epi16(_mm256_castsi256_si128(r), _mm256_extracti128_si256(r, 1));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dp), packed);
        }
    }
    return i;
}

static size_t Alpha24Sse2(uint8_t* d, const uint8_t* s, const uint8_t* t, size_t n, int L)
{
    // Weights spread per byte through a small buffer, then 16 bytes at a time.
    alignas(16) uint16_t w[48];
    const __m128i zero = _mm_setzero_si128();
    const __m128i k257 = _mm_set1_epi16(257);
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        bool allSkip = true, allCopy = true;
        for (int k = 0; k < 16; ++k) {
            uint16_t a = AlphaWeight(t[i + k], L);
            allSkip &= a == 256;
            allCopy &= a == 0;
            w[3 * k] = w[3 * k + 1] = w[3 * k + 2] = a;
        }
        if (allSkip) continue;
        if (allCopy) { std::memcpy(d + 3 * i, s + 3 * i, 48); continue; }
        for (int k = 0; k < 3; ++k) {
            uint8_t* dp = d + 3 * i + 16 * k;
            const uint8_t* sp = s + 3 * i + 16 * k;
            __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dp));
            __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sp));
            __m128i wl = _mm_load_si128(reinterpret_cast<const __m128i*>(w + 16 * k));
            __m128i wh = _mm_load_si128(reinterpret_cast<const __m128i*>(w + 16 * k + 8));
            __m128i dl = _mm_unpacklo_epi8(dv, zero), dh = _mm_unpackhi_epi8(dv, zero);
            __m128i sl = _mm_unpacklo_epi8(sv, zero), sh = _mm_unpackhi_epi8(sv, zero);
            __m128i rl = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(dl, wl), _mm_mullo_epi16(sl, _mm_sub_epi16(k257, wl))), 8);
            __m128i rh = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(dh, wh), _mm_mullo_epi16(sh, _mm_sub_epi16(k257, wh))), 8);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dp), _mm_packus_epi16(rl, rh));
        }
    }
    return i;
}

// Here n counts pixels: d and s hold three bytes for each, t holds one.
void blend_alpha_row24(uint8_t* d, const uint8_t* s, const uint8_t* t, size_t n, int level)
{
    int L = ClampLevel(level);
    size_t i = 0;
    if (g_path != BLEND_SCALAR) i = UseAvx2() ? Alpha24Avx2(d, s, t, n, L) : Alpha24Sse2(d, s, t, n, L);
    for (; i < n; ++i) {
        int a = t[i] + L + 1;
        // The same result as the weight formula, but without writing the pixel.
        if (a >= 255) continue;
        uint8_t* dp = d + 3 * i;
        const uint8_t* sp = s + 3 * i;
        if (a <= 2) { dp[0] = sp[0]; dp[1] = sp[1]; dp[2] = sp[2]; continue; }
        for (int c = 0; c < 3; ++c) dp[c] = uint8_t((sp[c] * (257 - a) + dp[c] * a) >> 8);
    }
}

// One byte per pixel in d, s and t. AlphaWeight folds the skip and copy cases in, so the loop
// needs no branches of its own; the path setting has no effect here.
void blend_alpha_row8(uint8_t* d, const uint8_t* s, const uint8_t* t, size_t n, int level)
{
    int L = ClampLevel(level);
    for (size_t i = 0; i < n; ++i) {
        uint16_t a = AlphaWeight(t[i], L);
        d[i] = uint8_t((s[i] * (257 - a) + d[i] * a) >> 8);
    }
}

void blend_fill_row24(uint8_t* d, size_t n, uint8_t cb, uint8_t cg, uint8_t cr, int level)
{
    int b = level + 1;
    if (b < 1) b = 1;
    if (b > 256) b = 256;
    // The colour's share is the same for each pixel, so it is multiplied once per row. Bytes are
    // stored in the order cb, cg, cr.
    const int pb = cb * (257 - b), pg = cg * (257 - b), pr = cr * (257 - b);
    for (size_t i = 0; i < n; ++i) {
        uint8_t* p = d + 3 * i;
        p[0] = uint8_t((pb + b * p[0]) >> 8);
        p[1] = uint8_t((pg + b * p[1]) >> 8);
        p[2] = uint8_t((pr + b * p[2]) >> 8);
    }
}

void blend_fill_row8(uint8_t* d, size_t n, uint8_t c, int level)
{
    for (size_t i = 0; i < n; ++i) d[i] = kernel_fill(d[i], c, level);
}
