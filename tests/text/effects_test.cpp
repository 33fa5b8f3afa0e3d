// effects_test.cpp -- the effect copies and the out rectangle at heights 20 and 8, the user
// styles, the compositing formula with the alpha plane, and clipping.
#include "text_fixture.h"
#include <cstdio>
#include <cstring>

using Effects = TextTest;

static std::string Copies(const TextContext& c, int* gw, int* gh)
{
    EffectCopy copies[16];
    int n = text_effect_copies(c, copies, gw, gh);
    std::string s;
    for (int i = 0; i < n; ++i) {
        char b[48];
        std::snprintf(b, sizeof b, "%s(%d,%d %06X)", i ? " " : "", copies[i].dx, copies[i].dy, unsigned(copies[i].color));
        s += b;
    }
    return s;
}

TEST_F(Effects, CopiesAndGrowthByKindAtHeights20And8)
{
    struct Case { int32_t effect; int height; const char* copies; int gw, gh; };
    const char* outline1 = "(1,1 0000FF) (-1,1 0000FF) (1,-1 0000FF) (-1,-1 0000FF) (1,0 0000FF) (-1,0 0000FF) (0,-1 0000FF) (0,1 0000FF)";
    std::string k2 = std::string(outline1) + " (2,2 0000FF) (2,1 0000FF)";
    std::string k3 = std::string("(2,2 8080FF) (2,1 8080FF) ") + outline1;
    std::string k4 = std::string("(2,2 5050FF) (2,2 5050FF) ") + outline1;
    std::string k5 = std::string("(3,2 5050FF) (3,2 5050FF) ") + outline1;
    std::string k6 = std::string("(2,2 0000FF) (2,2 0000FF) ") + outline1;
    const Case cases[] = {
        {-1, 20, "", 0, 0},
        {0x000000FF, 20, "(2,1 0000FF)", 3, 1},     // shadow: s = 2, t = 1
        {0x000000FF, 8, "(1,1 0000FF)", 2, 1},      // s = t = 1
        {0x010000FF, 20, outline1, 3, 1},
        {0x010000FF, 8, outline1, 2, 1},
        {0x020000FF, 20, k2.c_str(), 5, 2},
        {0x020000FF, 8, k2.c_str(), 3, 2},
        {0x030000FF, 20, k3.c_str(), 5, 2},
        {0x040000FF, 20, k4.c_str(), 5, 2},
        {0x050000FF, 20, k5.c_str(), 5, 2},
        {0x060000FF, 8, k6.c_str(), 3, 2},
        {0x070000FF, 20, "", 0, 0},
        {0x7F0000FF, 20, "", 0, 0},
    };
    for (const Case& k : cases) {
        int gw = -1, gh = -1;
        TextContext c = Ctx(k.height, k.effect);
        EXPECT_EQ(Copies(c, &gw, &gh), k.copies) << std::hex << k.effect << " h" << std::dec << k.height;
        EXPECT_EQ(gw, k.gw) << std::hex << k.effect;
        EXPECT_EQ(gh, k.gh) << std::hex << k.effect;
    }
}

TEST_F(Effects, UserStylesFollowTheRegistryValues)
{
    Settings("REG_GLOBAL TextTests\nREG_LOCAL Effects");
    reg_write_int("FontShadow", 0);
    reg_write_int("Fuchidori", 0);
    reg_write_int("FontBold", 1);
    TextContext c = Ctx(20, 0x040000FF);
    c.color = 0x00FFFFFF;
    int gw, gh;
    EXPECT_EQ(Copies(c, &gw, &gh), "(1,0 FFFFFF)");   // bold only: one copy in the text colour
    EXPECT_EQ(gw, 5);
    reg_write_int("FontShadow", 1);
    reg_write_int("Fuchidori", 1);
    // Bold widens the outline's right and bottom steps to t + 1 and moves the shadow.
    EXPECT_EQ(Copies(c, &gw, &gh),
              "(3,2 5050FF) (3,2 5050FF) (2,1 0000FF) (-1,1 0000FF) (2,-1 0000FF) (-1,-1 0000FF) (2,0 0000FF) "
              "(-1,0 0000FF) (0,-1 0000FF) (0,2 0000FF) (1,0 FFFFFF)");
}

TEST_F(Effects, CompositingFormulaAndAlphaPlane)
{
    struct Case { uint8_t m; uint8_t b, g, r, alpha; };
    // Page pixel (b, g, r) = (100, 150, 200), alpha 200; colour 0x00102030 -> (0x10, 0x20, 0x30).
    const Case cases[] = {
        {255, 100, 150, 200, 200},
        {254, 100, 150, 200, 199},   // left alone, but the alpha still takes (a * 255) >> 8
        {253, 99, 149, 199, 198},
        {128, 58, 91, 124, 100},
        {2, 17, 33, 49, 2},
        {1, 0x10, 0x20, 0x30, 1},
        {0, 0x10, 0x20, 0x30, 0},
    };
    for (const Case& k : cases) {
        Page* p = page_create(1, 1, PAGE_24, false, false);
        Page* a = page_create(1, 1, PAGE_8, false, false);
        p->alpha_page = a;
        p->owns_alpha = 1;
        uint8_t* q = page_row(p, 0);
        q[0] = 100; q[1] = 150; q[2] = 200;
        page_row(a, 0)[0] = 200;
        text_composite(&k.m, 1, 1, 1, p, 0, 0, 0x00102030);
        EXPECT_EQ(q[0], k.b) << int(k.m);
        EXPECT_EQ(q[1], k.g) << int(k.m);
        EXPECT_EQ(q[2], k.r) << int(k.m);
        EXPECT_EQ(page_row(a, 0)[0], k.alpha) << int(k.m);
        page_release_with_alpha(p, true);
    }
}

TEST_F(Effects, CompositingClipsWithTheSourceMoving)
{
    // Mask 3 x 2 with ink only in column 0 of row 0 and column 2 of row 1.
    const uint8_t mask[2 * 4] = {0, 255, 255, 0, 255, 255, 0, 0};
    Page* p = page_create(2, 2, PAGE_24, false, true);
    text_composite(mask, 4, 3, 2, p, -2, 0, 0x00FFFFFF);   // only mask column 2 lands (at page x 0)
    EXPECT_EQ(page_row(p, 0)[0], 0);
    EXPECT_EQ(page_row(p, 1)[0], 255);
    EXPECT_EQ(page_row(p, 1)[3], 0);
    text_composite(mask, 4, 3, 2, p, 5, 5, 0x00FFFFFF);   // entirely outside: nothing
    text_composite(mask, 4, 3, 2, p, 0, -7, 0x00FFFFFF);
    page_release(p, true);
}

// A solid glyph drawn with each effect on a black page: every changed pixel lies inside the
// reported change (outline copies reach left of and above the out rectangle), the out rectangle
// grows by the effect's amounts, and both colours show.
TEST_F(Effects, DrawnPixelsStayInsideTheReportedChange)
{
    for (int height : {20, 8}) {
        for (int32_t effect : {-1, 0x000000FF, 0x010000FF, 0x020000FF, 0x030000FF, 0x040000FF, 0x050000FF, 0x060000FF}) {
            Page* p = page_create(80, 40, PAGE_24, false, true);
            TextContext c = Ctx(height, effect);
            c.x = 10;
            c.y = 10;
            c.color = 0x00FFFFFF;
            gfx_clear_change_log();
            Rect r;
            int w = text_draw(&c, p, "■─│", &r);   // ink reaching the cell's left and top edges
            ASSERT_EQ(gfx_change_log().size(), 1u);
            Rect ch = gfx_change_log()[0].rect;
            int gw, gh;
            EffectCopy copies[16];
            text_effect_copies(c, copies, &gw, &gh);
            EXPECT_EQ(w, 3 * height);
            EXPECT_EQ(r.x, 10);
            EXPECT_EQ(r.y, 10);
            EXPECT_EQ(r.w, w + gw);
            EXPECT_EQ(r.h, height + gh);
            bool white = false, red = false;
            for (int y = 0; y < p->height; ++y)
                for (int x = 0; x < p->width; ++x) {
                    const uint8_t* q = page_row(p, y) + 3 * x;
                    if (!(q[0] | q[1] | q[2])) continue;
                    EXPECT_TRUE(x >= ch.x && x < ch.x + ch.w && y >= ch.y && y < ch.y + ch.h)
                        << "effect " << std::hex << effect << std::dec << " h" << height << " pixel " << x << "," << y;
                    white |= q[0] == 255 && q[1] == 255 && q[2] == 255;
                    red |= q[2] > q[1] + 40;   // the effect colour shows
                }
            EXPECT_TRUE(white) << std::hex << effect;
            EXPECT_EQ(red, effect != -1) << std::hex << effect;
            page_release(p, true);
        }
    }
}

TEST_F(Effects, EmptyTextDrawsNothingWithEveryEffect)
{
    for (int32_t effect : {-1, 0x000000FF, 0x020000FF, 0x050000FF}) {
        TextContext c = Ctx(20, effect);
        gfx_clear_change_log();
        Rect r{1, 2, 3, 4};
        EXPECT_EQ(text_draw(&c, gfx_front_buffer(), "", &r), 0);
        EXPECT_EQ(r.w, 0);
        EXPECT_TRUE(gfx_change_log().empty());
    }
}

// The vector path of the mask row gives the bytes of the scalar one, for every mask value, at
// every length (whole groups of 16 and the tails), with blank and solid runs among them.
TEST(MaskRow, VectorPathMatchesTheFormula)
{
    std::vector<uint8_t> mask(300), a(900), b(900);
    uint32_t seed = 7;
    auto next = [&] { seed = seed * 1103515245u + 12345u; return seed >> 16; };
    for (int round = 0; round < 200; ++round) {
        size_t n = 1 + next() % 300;
        for (size_t i = 0; i < n; ++i) {
            uint32_t r = next() % 10;
            mask[i] = r < 3 ? 255 : r < 5 ? uint8_t(next()) : r < 6 ? 0 : r < 7 ? 254 : r < 8 ? 1 : uint8_t(i);
        }
        if (round % 5 == 0) std::fill(mask.begin(), mask.begin() + std::min<size_t>(n, 32), 0);
        for (size_t i = 0; i < 3 * n; ++i) a[i] = b[i] = uint8_t(next());
        int32_t colour = int32_t(next() << 8 ^ next());
        text_mask_row(a.data(), mask.data(), n, colour, true);
        text_mask_row(b.data(), mask.data(), n, colour, false);
        ASSERT_EQ(std::memcmp(a.data(), b.data(), 3 * n), 0) << "round " << round << " n " << n;
    }
}
