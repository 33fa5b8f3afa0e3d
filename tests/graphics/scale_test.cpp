// scale_test.cpp -- the nearest-neighbour stretch, the transform copy (plain, scaled, rotated,
// mirrored) and the bilinear scaler with its trimming, weights and worker threads.
#include "helpers.h"
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

using Scale = GfxTest;

// A 24-bit page whose pixel (x, y) holds blue x, green y, red 7 (so every pixel says where it
// came from), and a reader of that position.
static Page* Coords(int w, int h) { return MakePage24(w, h, [](int x, int y) { return uint32_t(x | y << 8 | 7 << 16); }); }
struct At { int x, y; bool operator==(const At&) const = default; };
static At From(const Page* p, int x, int y)
{
    uint32_t c = Px(p, x, y);
    if ((c >> 16) != 7) return {-1, -1};   // not drawn
    return {int(c & 0xFF), int((c >> 8) & 0xFF)};
}

TEST_F(Scale, StretchPicksPixelsByTheErrorTerm)
{
    struct Case { int s, d; std::vector<int> picked; };
    const Case cases[] = {
        {2, 4, {0, 0, 1, 1}},
        {4, 2, {1, 3}},
        {3, 3, {0, 1, 2}},
        {5, 2, {1, 3}},
        {3, 7, {0, 0, 0, 1, 1, 2, 2}},
        {1, 3, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        // the same rule on both axes
        Page* src = Coords(c.s, c.s);
        Page* dst = page_create(c.d, c.d, PAGE_24, false, true);
        Rect sr{0, 0, c.s, c.s}, dr{0, 0, c.d, c.d};
        ASSERT_TRUE(scale_stretch(src, sr, dst, dr));
        for (int i = 0; i < c.d; ++i) {
            EXPECT_EQ(From(dst, i, 0).x, c.picked[size_t(i)]) << c.s << "->" << c.d << " column " << i;
            EXPECT_EQ(From(dst, 0, i).y, c.picked[size_t(i)]) << c.s << "->" << c.d << " row " << i;
        }
        page_release(src, true);
        page_release(dst, true);
    }
}

TEST_F(Scale, StretchClipsBothRectanglesByTheRatio)
{
    Page* src = Coords(8, 4);
    Page* dst = page_create(10, 10, PAGE_24, false, true);
    // Source starts 2 left of the page: the destination moves right by 2 x 16 / 8 = 4 and
    // keeps 6 x 16 / 8 = 12 columns, of which the page holds 6 (from x 4 to 9).
    Rect sr{-2, 0, 8, 4}, dr{0, 0, 16, 4};
    ASSERT_TRUE(scale_stretch(src, sr, dst, dr));
    EXPECT_EQ(dr.x, 4);
    EXPECT_EQ(dr.w, 6);
    EXPECT_EQ(sr.w, 3);   // 6 destination columns at 2 per source column
    EXPECT_EQ(From(dst, 3, 0).x, -1);
    EXPECT_EQ(From(dst, 4, 0).x, 0);
    EXPECT_EQ(From(dst, 5, 0).x, 0);
    EXPECT_EQ(From(dst, 9, 0).x, 2);
    // A destination starting left of the page moves the source right in reverse.
    Page* d2 = page_create(4, 4, PAGE_24, false, true);
    Rect sr2{0, 0, 4, 4}, dr2{-4, 0, 8, 4};
    ASSERT_TRUE(scale_stretch(src, sr2, d2, dr2));
    EXPECT_EQ(sr2.x, 2);
    EXPECT_EQ(From(d2, 0, 0).x, 2);
    EXPECT_EQ(From(d2, 3, 0).x, 3);
    // Nothing left, empty and negative sizes: nothing drawn, no report of a rectangle.
    for (Rect bad : {Rect{20, 0, 4, 4}, Rect{0, 0, 0, 4}, Rect{0, 0, -3, 4}}) {
        Rect s = bad, d{0, 0, 4, 4};
        EXPECT_FALSE(scale_stretch(src, s, d2, d));
    }
    Rect s{0, 0, 4, 4}, huge{0, 0, 0x7FFFFFFF, 0x7FFFFFFF};
    // Enlarged so far that the visible part is less than a source pixel: nothing, no overflow.
    EXPECT_FALSE(scale_stretch(src, s, d2, huge));
    // Four times enlarged, starting 6 left of the page: the source moves right by
    // 6 x 4 / 16 = 1 (truncated) and keeps 4 x 4 / 16 = 1 column, shown on all 4.
    Rect s3{0, 0, 4, 4}, big{-6, 0, 16, 4};
    EXPECT_TRUE(scale_stretch(src, s3, d2, big));
    EXPECT_EQ(s3.x, 1);
    EXPECT_EQ(s3.w, 1);
    EXPECT_EQ(From(d2, 0, 0).x, 1);
    EXPECT_EQ(From(d2, 3, 0).x, 1);
}

TEST_F(Scale, StretchFormatsAndAlphaPages)
{
    Page* p8 = MakePage8(2, 1, [](int x, int) { return x ? 9 : 3; });
    Page* d24 = page_create(4, 1, PAGE_24, false, true);
    Rect sr{0, 0, 2, 1}, dr{0, 0, 4, 1};
    ASSERT_TRUE(scale_stretch(p8, sr, d24, dr));
    EXPECT_EQ(Px(d24, 1, 0), 0x030303u);   // through the grey palette
    EXPECT_EQ(Px(d24, 2, 0), 0x090909u);
    Page* d8 = page_create(4, 1, PAGE_8, false, true);
    Rect sr2{0, 0, 2, 1}, dr2{0, 0, 4, 1};
    Page* s24 = Coords(2, 1);
    EXPECT_FALSE(scale_stretch(s24, sr2, d8, dr2));   // 24 into 8: nothing
    EXPECT_EQ(page_row(d8, 0)[0], 0);
    // alpha pages follow when both pages have one
    s24->alpha_page = MakePage8(2, 1, [](int x, int) { return x ? 200 : 100; });
    s24->owns_alpha = 1;
    d24->alpha_page = page_create(4, 1, PAGE_8, false, true);
    d24->owns_alpha = 1;
    Rect sr3{0, 0, 2, 1}, dr3{0, 0, 4, 1};
    ASSERT_TRUE(scale_stretch(s24, sr3, d24, dr3));
    const uint8_t* a = page_row(d24->alpha_page, 0);
    EXPECT_EQ(a[0], 100); EXPECT_EQ(a[1], 100); EXPECT_EQ(a[2], 200); EXPECT_EQ(a[3], 200);
}

TEST_F(Scale, StretchWithinOnePageReadsTheOriginal)
{
    Page* p = Coords(8, 8);
    Rect sr{0, 0, 4, 4}, dr{0, 0, 8, 8};
    ASSERT_TRUE(scale_stretch(p, sr, p, dr));
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(From(p, x, y), (At{x / 2, y / 2})) << x << "," << y;
}

TEST_F(Scale, TransformWithoutTurnIsACentredPlainCopy)
{
    for (double angle : {0.0, 360.0, -720.0, 0.0004}) {
        Page* src = Coords(4, 2);
        Page* dst = page_create(8, 6, PAGE_24, false, true);
        scale_transform(src, {0, 0, 4, 2}, dst, {0, 0, 8, 6}, angle, 1.0, 1.0);
        // placed at ((8 - 4 + 1) / 2, (6 - 2 + 1) / 2) = (2, 2)
        EXPECT_EQ(From(dst, 2, 2), (At{0, 0})) << angle;
        EXPECT_EQ(From(dst, 5, 3), (At{3, 1})) << angle;
        EXPECT_EQ(From(dst, 1, 2).x, -1) << angle;
        EXPECT_EQ(From(dst, 6, 2).x, -1) << angle;
        page_release(src, true);
        page_release(dst, true);
    }
    // 0.0005 is a turn (0.5 thousandths do not truncate to 0): drawn by the rotation path,
    // which at this angle samples the same pixels but does not centre an odd remainder.
    EXPECT_FALSE(scale_no_rotation(0.0005 * 3));
    EXPECT_TRUE(scale_no_rotation(0.0004));
    EXPECT_TRUE(scale_no_rotation(1e300 * 0));
}

// Rotations and mirrors by the inverse mapping, each worked out by hand on a 4 x 4 source
// whose centre (2, 2) lands on the destination centre (2, 2).
TEST_F(Scale, TransformTurnsAndMirrorsByInverseMapping)
{
    struct Case { const char* what; double angle, kx, ky; At (*expect)(int x, int y); };
    const Case cases[] = {
        // mirror left-right: column x samples 4 - x; column 0 samples 4, outside the source
        {"mirror x", 0, -1, 1, [](int x, int y) { return x == 0 ? At{-1, -1} : At{4 - x, y}; }},
        {"mirror y", 0, 1, -1, [](int x, int y) { return y == 0 ? At{-1, -1} : At{x, 4 - y}; }},
        // 90 degrees: sin is -1 and cos a few millionths at this pi, so u follows the row
        // and v runs backwards along the columns
        {"90", 90, 1, 1, [](int x, int y) { return x == 0 ? At{-1, -1} : At{y, 4 - x}; }},
        {"180", 180, 1, 1, [](int x, int y) { return x == 0 || y == 0 ? At{-1, -1} : At{4 - x, 4 - y}; }},
        // half size mirrored: steps of 2 source pixels, x = 2 samples the centre
        {"half mirror", 0, -0.5, 0.5, [](int x, int y) {
             int u = 2 - 2 * (x - 2), v = 2 + 2 * (y - 2);
             if (u < 0 || u > 3 || v < 0 || v > 3) return At{-1, -1};
             return At{u, v};
         }},
    };
    for (const Case& c : cases) {
        Page* src = Coords(4, 4);
        Page* dst = page_create(4, 4, PAGE_24, false, true);
        scale_transform(src, {0, 0, 4, 4}, dst, {0, 0, 4, 4}, c.angle, c.kx, c.ky);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) EXPECT_EQ(From(dst, x, y), c.expect(x, y)) << c.what << " at " << x << "," << y;
        page_release(src, true);
        page_release(dst, true);
    }
}

TEST_F(Scale, TransformDrawsTheFirstRunOfEachRowOnly)
{
    // A narrow source turned by 45 degrees inside a wide destination: every row's drawn run is
    // contiguous and the pixels left and right of it stay as they were.
    Page* src = Coords(6, 6);
    Page* dst = MakePage24(20, 20, [](int, int) { return 0x112233u; });
    scale_transform(src, {0, 0, 6, 6}, dst, {0, 0, 20, 20}, 45, 1, 1);
    int drawnRows = 0;
    for (int y = 0; y < 20; ++y) {
        int first = -1, last = -1;
        for (int x = 0; x < 20; ++x)
            if (From(dst, x, y).x >= 0) { if (first < 0) first = x; last = x; }
        if (first < 0) continue;
        ++drawnRows;
        for (int x = first; x <= last; ++x) EXPECT_GE(From(dst, x, y).x, 0) << x << "," << y;
        EXPECT_EQ(Px(dst, 0, y), 0x112233u);
    }
    EXPECT_GE(drawnRows, 6);
    EXPECT_LE(drawnRows, 10);   // the diagonal of a 6 x 6 square is 8.5 pixels
}

TEST_F(Scale, TransformRefusesUselessScalesAndAngles)
{
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    struct Case { double angle, kx, ky; };
    const Case cases[] = {{0, 0.001, 1}, {0, 1, -0.002}, {0, 0, 0}, {nan, 1, 1}, {0, nan, 1}, {0, 1, inf}, {inf, 1, 1}};
    for (const Case& c : cases) {
        Page* src = Coords(4, 4);
        Page* dst = page_create(4, 4, PAGE_24, false, true);
        scale_transform(src, {0, 0, 4, 4}, dst, {0, 0, 4, 4}, c.angle, c.kx, c.ky);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) ASSERT_EQ(Px(dst, x, y), 0u) << c.angle << " " << c.kx << " " << c.ky;
        page_release(src, true);
        page_release(dst, true);
    }
    // Huge angles and scales still end quickly and stay inside the page.
    Page* src = Coords(4, 4);
    Page* dst = page_create(64, 64, PAGE_24, false, true);
    scale_transform(src, {0, 0, 4, 4}, dst, {0, 0, 64, 64}, 1e12, 1, 1);
    scale_transform(src, {0, 0, 4, 4}, dst, {-100000, -100000, 200000, 200000}, 33, 1e9, 1e9);
    scale_transform(src, {0, 0, 4, 4}, dst, {0, 0, 64, 64}, 0, 1e9, 1e9);
    // 24 into 8 draws nothing
    Page* d8 = page_create(4, 4, PAGE_8, false, true);
    scale_transform(src, {0, 0, 4, 4}, d8, {0, 0, 4, 4}, 30, 1, 1);
    EXPECT_EQ(page_row(d8, 1)[1], 0);
}

TEST_F(Scale, TransformAlphaFollowsOrBecomesOpaque)
{
    Page* src = Coords(4, 4);
    Page* dst = page_create(4, 4, PAGE_24, false, true);
    dst->alpha_page = MakePage8(4, 4, [](int, int) { return 255; });
    dst->owns_alpha = 1;
    // no source alpha: the drawn area becomes opaque
    scale_transform(src, {0, 0, 4, 4}, dst, {0, 0, 4, 4}, 90, 1, 1);
    EXPECT_EQ(page_row(dst->alpha_page, 1)[1], 0);
    EXPECT_EQ(page_row(dst->alpha_page, 1)[0], 255);   // column 0 was not drawn
    // with source alpha: the source's transparency at the sampled pixel
    src->alpha_page = MakePage8(4, 4, [](int x, int y) { return 10 * x + y; });
    src->owns_alpha = 1;
    scale_transform(src, {0, 0, 4, 4}, dst, {0, 0, 4, 4}, 90, 1, 1);
    EXPECT_EQ(page_row(dst->alpha_page, 2)[1], 10 * 2 + 3);   // (1, 2) samples (2, 3)
    // scaled without a turn: the alpha pages are scaled alike; a plain copy copies them
    scale_transform(src, {0, 0, 4, 4}, dst, {0, 0, 4, 4}, 0, 1, 1);
    EXPECT_EQ(page_row(dst->alpha_page, 2)[1], 12);
}

// The scaler by hand on a 2 x 2 grey source enlarged twice: the columns and rows whose samples
// lack a right or lower neighbour are trimmed, the rest weigh 14-bit and 8-bit fractions.
TEST_F(Scale, BilinearByHand)
{
    const int grey[2][2] = {{0, 100}, {200, 40}};   // [row][column]
    Page* src = MakePage24(2, 2, [&](int x, int y) { uint32_t v = uint32_t(grey[y][x]); return v | v << 8 | v << 16; });
    Page* dst = MakePage24(4, 4, [](int, int) { return 0x010203u; });
    ASSERT_TRUE(scale_bilinear(src, {0, 0, 2, 2}, dst, {0, 0, 4, 4}, 2.0, 2.0));
    // gx = 1 x 16384 + 4096 - 8192 x 2 - 8192 = -4096: column 0 dropped, columns 1, 2 sample
    // x = 4096 and 12288; column 3 would sample 20480, beyond the last pixel with a neighbour.
    // Rows the same, with vertical weights 64 and 192.
    const int want[4][4] = {
        {-1, -1, -1, -1},
        {-1, 59, 76, -1},
        {-1, 126, 79, -1},
        {-1, -1, -1, -1},
    };
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            uint32_t c = Px(dst, x, y);
            if (want[y][x] < 0) EXPECT_EQ(c, 0x010203u) << x << "," << y;
            else EXPECT_EQ(c, uint32_t(want[y][x]) * 0x010101u) << x << "," << y;
        }
}

TEST_F(Scale, BilinearScaleOneHorizontallyBlendsRowsOnly)
{
    // blue = 10 x column + 100 x row
    Page* src = MakePage24(3, 3, [](int x, int y) { return uint32_t(x * 10 + y * 100); });
    Page* dst = MakePage24(3, 6, [](int, int) { return 0x0A0000u; });
    ASSERT_TRUE(scale_bilinear(src, {0, 0, 3, 3}, dst, {0, 0, 3, 6}, 1.0, 2.0));
    // Columns take whole source pixels (column 2 is trimmed: it has no right neighbour); rows
    // 0 and 1 are trimmed above, rows 2-5 sample y = 4096, 12288, 20480, 28672.
    const int want[6][3] = {
        {-1, -1, -1},
        {-1, -1, -1},
        {(65 * 100 + 192 * 0) >> 8, (65 * 110 + 192 * 10) >> 8, -1},
        {(193 * 100 + 64 * 0) >> 8, (193 * 110 + 64 * 10) >> 8, -1},
        {(65 * 200 + 192 * 100) >> 8, (65 * 210 + 192 * 110) >> 8, -1},
        {(193 * 200 + 64 * 100) >> 8, (193 * 210 + 64 * 110) >> 8, -1},
    };
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(Px(dst, x, y), want[y][x] < 0 ? 0x0A0000u : uint32_t(want[y][x])) << x << "," << y;
}

TEST_F(Scale, BilinearThreadsGiveTheOneThreadResult)
{
    std::srand(7);
    Page* src = MakePage24(301, 200, [](int, int) { return uint32_t(std::rand()) & 0xFFFFFF; });
    struct Case { int processors, workers; };
    const Case cases[] = {{1, 0}, {2, 2}, {3, 2}, {4, 4}, {7, 4}, {8, 8}, {64, 8}};
    Page* one = nullptr;
    for (const Case& c : cases) {
        scale_set_processors(c.processors);
        EXPECT_EQ(scale_worker_count(200), c.workers) << c.processors;
        EXPECT_EQ(scale_worker_count(99), 0) << c.processors;
        Page* dst = page_create(617, 433, PAGE_24, false, true);
        ASSERT_TRUE(scale_bilinear(src, {0, 0, 301, 200}, dst, {0, 0, 617, 433}, 617.0 / 301, 433.0 / 200));
        if (!one) { one = dst; continue; }
        EXPECT_EQ(std::memcmp(one->pixels, dst->pixels, page_bytes(dst)), 0) << c.processors << " processors";
        page_release(dst, true);
    }
    scale_set_processors(0);
}

TEST_F(Scale, BilinearFormatsAndDegenerateSteps)
{
    Page* s24 = Coords(8, 8);
    Page* d8 = page_create(8, 8, PAGE_8, false, true);
    EXPECT_FALSE(scale_bilinear(s24, {0, 0, 8, 8}, d8, {0, 0, 8, 8}, 1.5, 1.5));
    Page* s8 = MakePage8(8, 8, [](int x, int) { return x * 30; });
    EXPECT_TRUE(scale_bilinear(s8, {0, 0, 8, 8}, d8, {0, 0, 8, 8}, 0.5, 0.5));
    // A scale so large that the step truncates to 0 samples one point; it must not hang.
    Page* d24 = page_create(64, 64, PAGE_24, false, true);
    EXPECT_TRUE(scale_bilinear(s24, {0, 0, 8, 8}, d24, {0, 0, 64, 64}, 1e7, 1e7));
    EXPECT_FALSE(scale_bilinear(s24, {0, 0, 8, 8}, d24, {0, 0, 64, 64}, 0, 1));
    EXPECT_FALSE(scale_bilinear(s24, {0, 0, 8, 8}, d24, {0, 0, 64, 64}, std::nan(""), 1));
    EXPECT_TRUE(scale_bilinear(s24, {-50, -50, 8, 8}, d24, {0, 0, 64, 64}, 2, 2));   // nothing inside: draws nothing
}
