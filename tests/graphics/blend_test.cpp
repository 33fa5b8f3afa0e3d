// blend_test.cpp -- the blend kernels against their formulas, and the vector row loops
// against the scalar path byte for byte.
#include "helpers.h"
#include <random>

using Blend = GfxTest;

TEST_F(Blend, KernelsMatchTheirFormulasOnATable)
{
    // The table holds both ends, their neighbours and the values around 128, since rounding slips
    // and off-by-one thresholds show there first. The same list also supplies the mask values t.
    const int vals[] = {0, 1, 2, 3, 100, 127, 128, 200, 253, 254, 255};
    const int levels[] = {0, 1, 2, 100, 128, 252, 253, 254, 255};
    for (int d : vals)
        for (int s : vals)
            for (int L : levels) {
                // The weights add up to 257, yet the shift is by 8, which makes both ends exact:
                // level 0 gives (d + 256 * s) >> 8 = s, level 255 gives (256 * d + s) >> 8 = d.
                EXPECT_EQ(kernel_level(uint8_t(d), uint8_t(s), L), ((L + 1) * d + (256 - L) * s) >> 8);
                for (int t : vals) {
                    int a = t + L + 1;
                    // Mask and level add up, so either alone can hide a pixel. The cut-offs
                    // matter: at a = 254, d = 10 and s = 200 still blend to 3140 >> 8 = 12.
                    int want = a >= 255 ? d : a <= 2 ? s : (s * (257 - a) + d * a) >> 8;
                    EXPECT_EQ(kernel_alpha(uint8_t(d), uint8_t(s), t, L, nullptr), want) << d << " " << s << " " << t << " " << L;
                }
                // For levels 0 to 255 this is L + 1, the same blend as kernel_level; the clamp
                // matters for levels outside that range.
                int b = std::min(256, std::max(1, L + 1));
                EXPECT_EQ(kernel_fill(uint8_t(d), uint8_t(s), L), (s * (257 - b) + b * d) >> 8);
            }
    // Levels outside 0..255 count as the nearest end.
    EXPECT_EQ(kernel_level(10, 200, -7), kernel_level(10, 200, 0));
    EXPECT_EQ(kernel_level(10, 200, 999), kernel_level(10, 200, 255));
}

TEST_F(Blend, AlphaKernelEdges)
{
    struct Case { int t, L; bool skipped; int d, s, want; };
    const Case cases[] = {
        {254, 0, true, 10, 200, 10},    // a = 255: destination untouched
        {253, 0, false, 10, 200, (200 * 3 + 10 * 254) >> 8},
        {1, 0, false, 10, 200, 200},    // a = 2: copied
        {0, 0, false, 10, 200, 200},
        {2, 0, false, 10, 200, (200 * 254 + 10 * 3) >> 8},
        {0, 255, true, 10, 200, 10},    // level 255 hides everything
    };
    for (const Case& c : cases) {
        // Reset for each case, so that a flag set by an earlier one cannot carry over.
        bool skipped = false;
        EXPECT_EQ(kernel_alpha(uint8_t(c.d), uint8_t(c.s), c.t, c.L, &skipped), c.want);
        EXPECT_EQ(skipped, c.skipped);
    }
}

// Rows of every length around the vector widths, random bytes and the edge values.
TEST_F(Blend, VectorRowsEqualScalarRows)
{
    // The fixed seed gives the same bytes on each run, so a failure can be reproduced.
    std::mt19937 rng(7);
    const int levels[] = {0, 1, 2, 64, 127, 128, 200, 252, 253, 254, 255};
    std::vector<int> paths = {BLEND_SSE2};
    if (blend_has_avx2()) paths.push_back(BLEND_AVX2);
    // A pixel has three bytes: 16 pixels fill three 16-byte registers exactly, while 17 leave a
    // 3-byte tail.
    for (size_t n : {size_t(1), size_t(15), size_t(16), size_t(17), size_t(31), size_t(32), size_t(33), size_t(47), size_t(100), size_t(1280)}) {
        std::vector<uint8_t> d(3 * n), s(3 * n), t(n);
        for (auto& b : d) b = uint8_t(rng());
        for (auto& b : s) b = uint8_t(rng());
        for (size_t i = 0; i < n; ++i) {
            static const uint8_t edge[] = {0, 1, 2, 3, 251, 252, 253, 254, 255};
            // Every third pixel gets a value near the thresholds, which plain random bytes would
            // seldom hit.
            t[i] = (i % 3 == 0) ? edge[rng() % 9] : uint8_t(rng());
        }
        for (int L : levels) {
            std::vector<uint8_t> b = d;
            // Needed at each level, because the loop over paths below leaves a vector path
            // selected.
            blend_set_path(BLEND_SCALAR);
            blend_level_row(b.data(), s.data(), b.size(), L);
            for (size_t i = 0; i < b.size(); ++i) ASSERT_EQ(b[i], kernel_level(d[i], s[i], L));
            std::vector<uint8_t> c = d;
            blend_alpha_row24(c.data(), s.data(), t.data(), n, L);
            // One mask byte serves the three colour bytes of its pixel, hence i / 3.
            for (size_t i = 0; i < c.size(); ++i) ASSERT_EQ(c[i], kernel_alpha(d[i], s[i], t[i / 3], L, nullptr));
            for (int path : paths) {
                std::vector<uint8_t> a = d;
                blend_set_path(path);
                blend_level_row(a.data(), s.data(), a.size(), L);
                ASSERT_EQ(a, b) << "level path " << path << " n=" << n << " L=" << L;
                // The rows blend in place, so the destination must be restored before the second
                // kernel.
                a = d;
                blend_alpha_row24(a.data(), s.data(), t.data(), n, L);
                ASSERT_EQ(a, c) << "alpha path " << path << " n=" << n << " L=" << L;
            }
        }
    }
    blend_set_path(BLEND_AUTO);
}

// Blocks where every pixel is skipped or copied take the shortcuts; mixed ones must not.
TEST_F(Blend, AlphaShortcutsKeepExactBytes)
{
    const size_t n = 64;
    std::vector<uint8_t> d(3 * n, 77), s(3 * n), t(n);
    for (size_t i = 0; i < s.size(); ++i) s[i] = uint8_t(i);
    // At level 0 the four runs of 16 are all skipped, all copied, alternately skipped and copied,
    // and all blended (a = 129).
    for (size_t i = 0; i < n; ++i) t[i] = i < 16 ? 255 : i < 32 ? 0 : i < 48 ? (i & 1 ? 0 : 255) : 128;
    std::vector<uint8_t> out = d;
    blend_alpha_row24(out.data(), s.data(), t.data(), n, 0);
    for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], kernel_alpha(77, s[i], t[i / 3], 0, nullptr)) << i;
}

TEST_F(Blend, FillRowsMatchKernel)
{
    // -3 acts as level 0 and leaves the pure colour; 300 acts as 255 and keeps the row.
    for (int L : {-3, 0, 1, 128, 254, 255, 300}) {
        std::vector<uint8_t> row = {0, 50, 100, 150, 200, 255};
        std::vector<uint8_t> before = row;
        blend_fill_row24(row.data(), 2, 10, 20, 30, L);
        const uint8_t c[3] = {10, 20, 30};
        for (int i = 0; i < 6; ++i) EXPECT_EQ(row[i], kernel_fill(before[i], c[i % 3], L));
    }
}
