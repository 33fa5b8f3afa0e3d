// draw_test.cpp -- the grp_ built-ins: fills and transforms, copies and their clipping,
// overlap, blends through alpha pages, transparency tables, the outline compositor, mosaic.
#include "graphics/script.h"
#include "helpers.h"
#include <cstdlib>

using Draw = GfxTest;

// Script argument arrays hold int32_t, so the page's handle is cast to fit. The pointer is
// dereferenced, so tests that want a missing page write a plain 0 instead.
static int32_t H(const Page* p) { return int32_t(p->handle); }

// Fills are checked by reading pixels back and, for the plain box, through the change log, whose
// rectangle must be the clipped one.
TEST_F(Draw, FillsOnBothFormats)
{
    Page* p = page_create(4, 3, PAGE_24, false, true);
    // The order is page, x, y, width, height, colour. Five rows from row 1 run past the 3-row
    // page, so only rows 1 and 2 are painted. The script colour has red in its low byte while Px
    // returns red in bits 16-23, so 0x0A141E reads back as 0x1E140A.
    int32_t box[] = {H(p), 1, 1, 2, 5, 0x0A141E};
    sc_grp_fill(FILL_BOX, box, 6);
    EXPECT_EQ(Px(p, 1, 1), 0x1E140Au);   // blue 0x0A from bits 16-23 ... stored b,g,r
    EXPECT_EQ(Px(p, 2, 2), 0x1E140Au);
    EXPECT_EQ(Px(p, 0, 0), 0u);
    EXPECT_EQ(Px(p, 3, 1), 0u);
    // ASSERT rather than EXPECT: with an empty log the test must stop before entry 0 is indexed.
    ASSERT_EQ(gfx_change_log().size(), 1u);
    EXPECT_EQ(gfx_change_log()[0].rect.h, 2);   // clipped before the report

    Page* q = page_create(4, 3, PAGE_8, false, true);
    // The 9 x 9 box is cut to the 4 x 3 page, and an 8-bit page takes just the low byte of the
    // colour, 0x56. The pixel read next is the last one of the page.
    int32_t box8[] = {H(q), 0, 0, 9, 9, 0x123456};
    sc_grp_fill(FILL_BOX, box8, 6);
    EXPECT_EQ(page_row(q, 2)[3], 0x56);

    // Extended fill: level 0 paints (red 200 over black gives 200), 255 leaves the page.
    Page* e = page_create(2, 1, PAGE_24, false, true);
    // Colour 200 sets red alone, and red is the third byte of a stored pixel, hence index 2 in the
    // check.
    int32_t ext0[] = {H(e), 0, 0, 1, 1, 200, 0};
    sc_grp_fill(FILL_EXT, ext0, 7);
    EXPECT_EQ(page_row(e, 0)[2], 200);
    // This fill is aimed at the second pixel, whose red byte is 3 * 1 + 2 = 5. It was never
    // painted, so it must still be 0.
    int32_t ext255[] = {H(e), 1, 0, 1, 1, 200, 255};
    sc_grp_fill(FILL_EXT, ext255, 7);
    EXPECT_EQ(page_row(e, 0)[5], 0);
    // The pixel still holds 0x56 from the box fill above, so the expected blend starts from that
    // value. Moving or removing that fill would break this check.
    int32_t ext8[] = {H(q), 0, 0, 1, 1, 0, 128};
    sc_grp_fill(FILL_EXT, ext8, 7);
    EXPECT_EQ(page_row(q, 0)[0], kernel_fill(0x56, 0, 128));
}

TEST_F(Draw, ColourTransformsPerChannel)
{
    // 127, 128 and 129 sit around the point where overlay changes formula; 0 and 255 are the ends
    // of the range.
    const int vals[] = {0, 1, 64, 127, 128, 129, 200, 255};
    Page* p = page_create(8, 1, PAGE_24, false, false);
    // Transforms work in place, so the row is refilled before each one; otherwise the next would
    // start from the previous result.
    auto fill = [&] { for (int i = 0; i < 8; ++i) for (int c = 0; c < 3; ++c) page_row(p, 0)[3 * i + c] = uint8_t(vals[i]); };
    const int f = 100;
    // All three channels are equal here, so a mix-up of channel order would not show. The
    // perChannel table below covers that.
    const int32_t colour = f | f << 8 | f << 16;
    fill();
    int32_t mul[] = {H(p), 0, 0, 8, 1, colour};
    sc_grp_fill(FILL_MUL, mul, 6);
    // The factor is f + 1 = 101, so 255 gives 25755 >> 8 = 100: a full channel takes exactly the
    // colour's value.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(page_row(p, 0)[3 * i], ((f + 1) * vals[i]) >> 8);
    fill();
    sc_grp_fill(FILL_OVERLAY, mul, 6);
    for (int i = 0; i < 8; ++i) {
        int v = vals[i];
        // Worked values: 64 gives 12800 / 255 = 50, and 200 gives 2 * (300 - 78) - 255 = 189. The
        // integer divisions truncate, so the order of operations matters.
        int want = v < 128 ? (2 * v * f) / 255 : 2 * (v + f - (v * f) / 255) - 255;
        EXPECT_EQ(page_row(p, 0)[3 * i + 1], want) << v;
    }
    // Each channel takes the colour's own channel: colour red 200, green 100, blue 10 on the
    // pixel blue 50, green 150, red 250 (worked out by hand from the formulas).
    struct Channels { FillKind kind; uint32_t want; };
    const Channels perChannel[] = {
        {FILL_MUL, 196u << 16 | 59u << 8 | 2u},       // (201 x 250) >> 8, (101 x 150) >> 8, (11 x 50) >> 8
        {FILL_OVERLAY, 253u << 16 | 129u << 8 | 3u},  // 2(450 - 196) - 255, 2(250 - 58) - 255, 1000 / 255
    };
    for (const Channels& c : perChannel) {
        Page* px = MakePage24(1, 1, [](int, int) { return 250u << 16 | 150u << 8 | 50u; });
        // Here the script colour is built with red lowest, the reverse of the pixel constant above
        // it, which has red highest.
        int32_t a[] = {H(px), 0, 0, 1, 1, 200 | 100 << 8 | 10 << 16};
        sc_grp_fill(c.kind, a, 6);
        EXPECT_EQ(Px(px, 0, 0), c.want) << c.kind;
    }
    fill();
    // Reverse needs no colour, so the arguments stop after the rectangle.
    int32_t rev[] = {H(p), 0, 0, 8, 1};
    sc_grp_fill(FILL_REVERSE, rev, 5);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(page_row(p, 0)[3 * i + 2], 255 - vals[i]);

    Page* q = page_create(2, 2, PAGE_8, false, true);
    struct Case { FillKind kind; const char* message; };
    // Overlay reports under the grp_mulboxfill name, the same as multiply, so the message alone
    // does not tell the two apart.
    const Case refused[] = {{FILL_MUL, "grp_mulboxfill : 256色には対応していません。"},
                            {FILL_OVERLAY, "grp_mulboxfill : 256色には対応していません。"},
                            {FILL_REVERSE, "grp_reverse : 256色には対応していません。"}};
    for (const Case& c : refused) {
        int32_t a[] = {H(q), 0, 0, 2, 2, 0};
        sc_grp_fill(c.kind, a, 6);
        EXPECT_EQ(LastError(), c.message);
    }
    const Case missing[] = {{FILL_BOX, "grp_boxfill : ページが存在しません"}, {FILL_EXT, "grp_extboxfill : ページが存在しません"},
                            {FILL_MUL, "grp_mulboxfill : ページが存在しません"}, {FILL_OVERLAY, "grp_mulboxfill : ページが存在しません"},
                            {FILL_REVERSE, "grp_reverse : ページが存在しません"}, {FILL_SEPIA, "grp_sepia : ページが存在しません"}};
    for (const Case& c : missing) {
        // Handle 0 names no page. The extended fill and sepia normally take more arguments than
        // these six, yet the missing page is still what gets reported.
        int32_t a[] = {0, 0, 0, 2, 2, 0};
        sc_grp_fill(c.kind, a, 6);
        EXPECT_EQ(LastError(), c.message);
    }
}

// Sepia weighs a pixel's brightness and mixes a shadow and a light colour by it; an optional
// eighth argument then blends the old pixel back in.
TEST_F(Draw, SepiaToneMapping)
{
    Page* p = MakePage24(2, 1, [](int x, int) { return x ? 0x204080u : 0xFFFFFFu; });
    int32_t a[] = {H(p), 0, 0, 2, 1, 0x000000, 0xFFFFFF};
    sc_grp_fill(FILL_SEPIA, a, 7);
    EXPECT_EQ(page_row(p, 0)[0], 222);   // white: (263 * 0 + 1786 * 255) >> 11
    EXPECT_EQ(page_row(p, 0)[2], 222);
    // Pixel (b 0x80, g 0x40, r 0x20), shadow and light with distinct channels, and a level.
    Page* q = MakePage24(1, 1, [](int, int) { return 0x204080u; });
    // Every channel differs between and within the two colours, so a swapped channel or a swapped
    // shadow and light changes the result.
    const int32_t shadow = 10 | 20 << 8 | 30 << 16, light = 200 | 150 << 8 | 100 << 16;
    int32_t b[] = {H(q), 0, 0, 1, 1, shadow, light, 50};
    sc_grp_fill(FILL_SEPIA, b, 8);
    int B = 0x80, G = 0x40, R = 0x20;
    // For this pixel w = 128 + 256 + 64 + 1 = 449 and k = 1600. The largest w is 1786, for white,
    // so k never falls below 263 and white never quite reaches the light colour. h is the level 50
    // plus 1.
    int w = B + 4 * G + 2 * R + 1, k = 2049 - w, h = 51;
    // These arrays follow the stored byte order blue, green, red, so they list the script colours
    // backwards.
    const int sh[3] = {30, 20, 10}, li[3] = {100, 150, 200}, old[3] = {B, G, R};
    for (int c = 0; c < 3; ++c) {
        int m = (k * sh[c] + w * li[c]) >> 11;
        // Blue worked through: m = (1600 * 30 + 449 * 100) >> 11 = 45, then (51 * 128 + 206 * 45)
        // / 256 = 61.
        EXPECT_EQ(page_row(q, 0)[c], (h * old[c] + (257 - h) * m) / 256) << c;
    }
    // 8-bit pages map the palette and still report the rectangle.
    Page* g = page_create(2, 2, PAGE_8, false, true);
    // The earlier fills in this test would otherwise count towards the single report expected
    // below.
    gfx_clear_change_log();
    // The rectangle is one pixel, yet palette entry 255 is expected to change: the mapping does
    // not depend on which indexes lie inside the rectangle. It becomes 222, as white did above.
    int32_t c8[] = {H(g), 0, 0, 1, 1, 0, 0xFFFFFF};
    sc_grp_fill(FILL_SEPIA, c8, 7);
    EXPECT_EQ(g->palette[4 * 255], 222);
    EXPECT_EQ(gfx_change_log().size(), 1u);
}

TEST_F(Draw, CopyDefaultsAndFormats)
{
    // Every pixel has its own value and none is 0, so a wrong source position shows up and an
    // untouched destination pixel still reads 0.
    Page* s = MakePage24(6, 6, [](int x, int y) { return uint32_t(x + 16 * y + 1); });
    Page* d = page_create(6, 6, PAGE_24, false, true);
    int32_t a[] = {H(s), 2, 3, 2, 2, H(d)};   // no destination position: same as the source
    sc_grp_copy(COPY_PLAIN, a, 6);
    EXPECT_EQ(Px(d, 2, 3), Px(s, 2, 3));
    EXPECT_EQ(Px(d, 3, 4), Px(s, 3, 4));
    EXPECT_EQ(Px(d, 1, 3), 0u);
    // Each destination coordinate has its own default: x is given as 5, y is missing and falls
    // back to the source's 0.
    int32_t only_x[] = {H(s), 0, 0, 1, 1, H(d), 5};
    sc_grp_copy(COPY_PLAIN, only_x, 7);
    EXPECT_EQ(Px(d, 5, 0), Px(s, 0, 0));

    Page* i8 = MakePage8(2, 2, [](int x, int) { return x ? 7 : 9; });
    // Palette entries are four bytes apart with blue first, so bytes 1, 2, 3 read back as
    // 0x030201. Index 9 is left alone and shows its default grey, 0x090909.
    i8->palette[4 * 7] = 1; i8->palette[4 * 7 + 1] = 2; i8->palette[4 * 7 + 2] = 3;
    int32_t pal[] = {H(i8), 0, 0, 2, 2, H(d), 0, 0};
    sc_grp_copy(COPY_PLAIN, pal, 8);
    EXPECT_EQ(Px(d, 1, 0), 0x030201u);
    EXPECT_EQ(Px(d, 0, 0), 0x090909u);
    Page* d8 = page_create(2, 2, PAGE_8, false, true);
    int32_t bad[] = {H(s), 0, 0, 2, 2, H(d8)};
    sc_grp_copy(COPY_PLAIN, bad, 6);
    EXPECT_EQ(LastError(), "grp_copy : 24Bit->8Bitのコピーです");
    EXPECT_EQ(page_row(d8, 0)[0], 0);

    struct Case { CopyKind kind; const char* src, *dst; };
    const Case names[] = {{COPY_PLAIN, "grp_copy : 転送元ページが存在しません", "grp_copy : 転送先ページが存在しません"},
                          {COPY_SWAP, "grp_swap : 転送元ページが存在しません", "grp_swap : 転送先ページが存在しません"},
                          {COPY_EXT, "grp_extcopy : 転送元ページが存在しません", "grp_extcopy : 転送先ページが存在しません"},
                          {COPY_MUL, "grp_mulcopy : 転送元ページが存在しません", "grp_mulcopy : 転送先ページが存在しません"},
                          {COPY_REVMUL, "grp_revmulcopy : 転送元ページが存在しません", "grp_revmulcopy : 転送先ページが存在しません"},
                          {COPY_MOSAIC, "make_mosaic : 転送元ページが存在しません", "make_mosaic : 転送先ページが存在しません"}};
    for (const Case& c : names) {
        // Both handles are missing, so the message shows which one is looked up first.
        int32_t both[] = {0, 0, 0, 1, 1, 0};
        sc_grp_copy(c.kind, both, 6);
        EXPECT_EQ(LastError(), c.src);   // source checked first
        int32_t nodst[] = {H(s), 0, 0, 1, 1, 0};
        sc_grp_copy(c.kind, nodst, 6);
        EXPECT_EQ(LastError(), c.dst);
    }
}

// Copies within one page move the picture without smearing, in every direction.
TEST_F(Draw, OverlappingCopiesWithinOnePage)
{
    // Each offset is under 4 both ways, so the two 4 x 4 rectangles always overlap. With {0, 1}, a
    // plain top-down copy would write row 4 before reading it and repeat row 3 all the way down.
    const int dirs[][2] = {{0, 1}, {0, -1}, {1, 0}, {-1, 0}, {2, 2}, {-2, -1}, {3, -2}};
    for (auto& dv : dirs) {
        for (CopyKind kind : {COPY_PLAIN, COPY_EXT}) {
            // The largest value, 100 * 0x010203 = 6605100, fits in 24 bits, so all hundred pixels
            // differ and any smear is visible.
            Page* p = MakePage24(10, 10, [](int x, int y) { return uint32_t(1 + x + 10 * y) * 0x010203u; });
            // The expected pixels come from this duplicate, because the copy overwrites part of
            // its own source.
            Page* ref = page_duplicate(p, false);
            // The final 0 is the level, which makes the extended copy paint the source unchanged;
            // both kinds can then be held to the same result.
            int32_t a[] = {H(p), 3, 3, 4, 4, H(p), 3 + dv[0], 3 + dv[1], 0};
            sc_grp_copy(kind, a, 9);
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 4; ++x) ASSERT_EQ(Px(p, 3 + dv[0] + x, 3 + dv[1] + y), Px(ref, 3 + x, 3 + y)) << dv[0] << "," << dv[1];
            page_release(p, true);
            page_release(ref, true);
        }
    }
}

// Only one alpha value is set, at (1, 1), and it must arrive at (2, 2): the alpha page uses the
// same rectangle and offset as the colours.
TEST_F(Draw, CopyCopiesAlphaPagesWhenBothHaveThem)
{
    int32_t a[] = {4, 4};
    Page* s = page_find(uint32_t(sc_page_create(a, 2, true)));
    Page* d = page_find(uint32_t(sc_page_create(a, 2, true)));
    page_row(s->alpha_page, 1)[1] = 99;
    int32_t c[] = {H(s), 1, 1, 1, 1, H(d), 2, 2};
    sc_grp_copy(COPY_PLAIN, c, 8);
    EXPECT_EQ(page_row(d->alpha_page, 2)[2], 99);
}

// On these pages alpha counts as transparency: 0 paints the source fully and 255 leaves the
// destination.
TEST_F(Draw, ExtcopyBlendsThroughTheAlphaPage)
{
    int32_t a[] = {4, 1};
    Page* s = page_find(uint32_t(sc_page_create(a, 2, true)));
    Page* d = page_find(uint32_t(sc_page_create(a, 2, true)));
    for (int x = 0; x < 4; ++x) {
        for (int c = 0; c < 3; ++c) { page_row(s, 0)[3 * x + c] = 200; page_row(d, 0)[3 * x + c] = 10; }
        page_row(d->alpha_page, 0)[x] = 200;
    }
    const uint8_t t[4] = {0, 100, 253, 255};
    for (int x = 0; x < 4; ++x) page_row(s->alpha_page, 0)[x] = t[x];
    for (int L : {0, 40}) {
        // Colours and alpha are put back before each level, since the previous pass blended into
        // them.
        for (int x = 0; x < 4; ++x) for (int c = 0; c < 3; ++c) page_row(d, 0)[3 * x + c] = 10;
        for (int x = 0; x < 4; ++x) page_row(d->alpha_page, 0)[x] = 200;
        int32_t e[] = {H(s), 0, 0, 4, 1, H(d), 0, 0, L};
        sc_grp_copy(COPY_EXT, e, 9);
        for (int x = 0; x < 4; ++x) {
            EXPECT_EQ(page_row(d, 0)[3 * x], kernel_alpha(10, 200, t[x], L, nullptr)) << x << " L" << L;
            // Transparencies multiply: source 0 gives 200 >> 8 = 0, source 100 gives 20200 >> 8 =
            // 78, and source 255 keeps 200.
            EXPECT_EQ(page_row(d->alpha_page, 0)[x], (200 * (t[x] + 1)) >> 8);   // the level plays no part
        }
    }
    // Level 255 draws nothing.
    for (int x = 0; x < 4; ++x) page_row(s->alpha_page, 0)[x] = 0;
    // The source alpha was just set to fully opaque, so the level alone has to hide the copy.
    int32_t hide[] = {H(s), 0, 0, 4, 1, H(d), 0, 0, 255};
    uint8_t before = page_row(d, 0)[0];
    sc_grp_copy(COPY_EXT, hide, 9);
    EXPECT_EQ(page_row(d, 0)[0], before);

    // Without an alpha page: the level blend; 8-bit destinations only from plain 8-bit sources.
    Page* plain = MakePage24(2, 1, [](int, int) { return 0xC8C8C8u; });
    Page* e = page_create(2, 1, PAGE_24, false, true);
    int32_t lv[] = {H(plain), 0, 0, 2, 1, H(e), 0, 0, 100};
    sc_grp_copy(COPY_EXT, lv, 9);
    EXPECT_EQ(page_row(e, 0)[0], kernel_level(0, 200, 100));
    Page* d8 = page_create(2, 1, PAGE_8, false, true);
    int32_t bad[] = {H(s), 0, 0, 2, 1, H(d8)};
    sc_grp_copy(COPY_EXT, bad, 6);
    EXPECT_EQ(LastError(), "grp_extcopy : 転送先に8ビットは指定できません");
    Page* s8 = MakePage8(2, 1, [](int, int) { return 200; });
    // The refusal just above left its message here, and the emptiness check below would see it.
    g_lastScriptError.clear();
    int32_t ok8[] = {H(s8), 0, 0, 2, 1, H(d8), 0, 0, 100};
    sc_grp_copy(COPY_EXT, ok8, 9);
    EXPECT_TRUE(g_lastScriptError.empty());
    EXPECT_EQ(page_row(d8, 0)[0], kernel_level(0, 200, 100));
}

TEST_F(Draw, SwapExchangesBothRectanglesAndAlpha)
{
    int32_t a[] = {3, 3};
    Page* p = page_find(uint32_t(sc_page_create(a, 2, true)));
    Page* q = page_find(uint32_t(sc_page_create(a, 2, true)));
    // Opposite corners are used so that the two rectangles need different offsets. Byte 6 is the
    // blue of pixel 2.
    page_row(p, 0)[0] = 11; page_row(q, 2)[6] = 22;
    page_row(p->alpha_page, 0)[0] = 33;
    int32_t s[] = {H(p), 0, 0, 1, 1, H(q), 2, 2};
    sc_grp_copy(COPY_SWAP, s, 8);
    EXPECT_EQ(page_row(p, 0)[0], 22);
    EXPECT_EQ(page_row(q, 2)[6], 11);
    EXPECT_EQ(page_row(q->alpha_page, 2)[2], 33);
    // A swap writes to both pages, so each needs its own report.
    EXPECT_EQ(gfx_change_log().size(), 2u);
    Page* e = page_create(3, 3, PAGE_8, false, true);
    int32_t m1[] = {H(p), 0, 0, 1, 1, H(e)};
    sc_grp_copy(COPY_SWAP, m1, 6);
    EXPECT_EQ(LastError(), "grp_swap : 24Bit->8Bitのコピーです");
    int32_t m2[] = {H(e), 0, 0, 1, 1, H(p)};
    sc_grp_copy(COPY_SWAP, m2, 6);
    EXPECT_EQ(LastError(), "grp_swap : 8Bit->24Bitのコピーです");
}

TEST_F(Draw, TransparencyMultiplies)
{
    struct Case { CopyKind kind; int s, d, want; };
    // Multiply is (d * (s + 1)) >> 8, so 255 keeps d exactly. The reverse form does the same on
    // inverted values: for 100 and 50, 205 * 156 >> 8 = 124, giving 255 - 124 = 131.
    const Case cases[] = {{COPY_MUL, 255, 100, 100}, {COPY_MUL, 0, 100, 0}, {COPY_MUL, 127, 200, (200 * 128) >> 8},
                          {COPY_REVMUL, 255, 0, 255}, {COPY_REVMUL, 0, 0, 0}, {COPY_REVMUL, 100, 50, 255 - ((205 * 156) >> 8)}};
    for (const Case& c : cases) {
        Page* s = MakePage8(1, 1, [&](int, int) { return c.s; });
        Page* d = MakePage8(1, 1, [&](int, int) { return c.d; });
        int32_t a[] = {H(s), 0, 0, 1, 1, H(d)};
        sc_grp_copy(c.kind, a, 6);
        EXPECT_EQ(page_row(d, 0)[0], c.want) << c.s << " " << c.d;
    }
    Page* t = page_create(1, 1, PAGE_24, false, true);
    Page* e = page_create(1, 1, PAGE_8, false, true);
    // One 24-bit page is enough for a refusal, even though the destination is 8-bit.
    int32_t a[] = {H(t), 0, 0, 1, 1, H(e)};
    sc_grp_copy(COPY_MUL, a, 6);
    EXPECT_EQ(LastError(), "grp_mulcopy : 転送元、転送先共にに8ビットしか指定できません");
    sc_grp_copy(COPY_REVMUL, a, 6);
    EXPECT_EQ(LastError(), "grp_revmulcopy : 転送元、転送先共にに8ビットしか指定できません");
}

TEST_F(Draw, AlfaTables)
{
    std::vector<int32_t> table(256);
    for (int i = 0; i < 256; ++i) table[i] = 260 - i;   // 260..5: clamped to 255 at the low end
    // The source is 3 x 2 and the destination 2 x 3, so they share a 2 x 2 area. Pixel (1, 1)
    // holds 11 and maps to 249.
    Page* s = MakePage8(3, 2, [](int x, int y) { return x + 10 * y; });
    Page* d = page_create(2, 3, PAGE_8, false, true);
    int32_t a[] = {H(s), H(d)};
    sc_make_alfa_table(a, 2, table.data(), 256);
    EXPECT_EQ(page_row(d, 0)[0], 255);
    EXPECT_EQ(page_row(d, 1)[1], 260 - 11);
    EXPECT_EQ(page_row(d, 2)[0], 0);   // outside the common area: untouched
    ASSERT_FALSE(gfx_change_log().empty());
    EXPECT_EQ(gfx_change_log().back().rect.h, 3);   // the whole destination
    // A marker the table would turn into 249: if it is still 5 afterwards, the refused call wrote
    // nothing.
    page_row(d, 1)[1] = 5;
    sc_make_alfa_table(a, 2, table.data(), 255);
    EXPECT_EQ(LastError(), "make_alfa_table : 配列の要素が不足しています。");
    EXPECT_EQ(page_row(d, 1)[1], 5);
    Page* t24 = page_create(2, 2, PAGE_24, false, true);
    int32_t b1[] = {H(t24), H(d)}, b2[] = {H(s), H(t24)};
    sc_make_alfa_table(b1, 2, table.data(), 256);
    EXPECT_EQ(LastError(), "make_alfa_table : 転送元αのページが８ビットでは有りません");
    sc_make_alfa_table(b2, 2, table.data(), 256);
    EXPECT_EQ(LastError(), "make_alfa_table : 転送先αのページが８ビットでは有りません");

    // Tabled copy: the table over the base page is the transparency of one blend.
    Page* src = MakePage24(2, 1, [](int, int) { return 0xC8C8C8u; });
    Page* dst = page_create(2, 1, PAGE_24, false, true);
    Page* base = MakePage8(2, 1, [](int x, int) { return x; });
    // Entry 0 is opaque and all others are transparent. The base holds 0 and 1, so the first pixel
    // is copied and the second stays black.
    std::vector<int32_t> tt(256, 255);
    tt[0] = 0;
    int32_t c[] = {H(src), 0, 0, 2, 1, H(dst), 0, 0, H(base)};
    // Counted after all the test's own pages exist, so any difference comes from the call.
    int before = page_count();
    sc_grp_alfa_tabled_copy(c, 9, tt.data(), 256);
    EXPECT_EQ(page_row(dst, 0)[0], 200);
    EXPECT_EQ(page_row(dst, 0)[3], 0);
    EXPECT_EQ(src->alpha_page, nullptr);   // restored
    EXPECT_EQ(page_count(), before);       // the temporary page is gone
    int32_t nobase[] = {H(src), 0, 0, 2, 1, H(dst), 0, 0, 0};
    sc_grp_alfa_tabled_copy(nobase, 9, tt.data(), 256);
    EXPECT_EQ(LastError(), "grp_alfa_tabled_copy : αのベースページが存在しません");
    int32_t base24[] = {H(src), 0, 0, 2, 1, H(dst), 0, 0, H(src)};
    sc_grp_alfa_tabled_copy(base24, 9, tt.data(), 256);
    EXPECT_EQ(LastError(), "grp_alfa_tabled_copy : αのページが８ビットでは有りません");
    sc_grp_alfa_tabled_copy(c, 9, nullptr, -1);
    EXPECT_EQ(LastError(), "grp_alfa_tabled_copy : 配列の要素が不足しています。");
}

// The table built-ins check in a fixed order: each row below fails its own check and every
// later one too, so only the order makes its message the one reported.
TEST_F(Draw, TableBuiltinsCheckInTheirOrder)
{
    const int32_t p8 = H(page_create(2, 2, PAGE_8, false, true)), p24 = H(page_create(2, 2, PAGE_24, false, true));
    // One entry short of 256, so the table check, which comes last, would fail in every row.
    std::vector<int32_t> shortTable(255, 0);
    enum Which { ALFA_TABLE, TABLED_COPY, FUCHIDORI };
    struct Case { Which which; int32_t src, dst, third; const char* message; };
    const Case cases[] = {
        {ALFA_TABLE, 0, 0, 0, "make_alfa_table : 転送元ページが存在しません"},
        {ALFA_TABLE, p24, 0, 0, "make_alfa_table : 転送先ページが存在しません"},
        {ALFA_TABLE, p24, p24, 0, "make_alfa_table : 転送元αのページが８ビットでは有りません"},
        {ALFA_TABLE, p8, p24, 0, "make_alfa_table : 転送先αのページが８ビットでは有りません"},
        {ALFA_TABLE, p8, p8, 0, "make_alfa_table : 配列の要素が不足しています。"},
        {TABLED_COPY, 0, 0, 0, "grp_alfa_tabled_copy : 転送元ページが存在しません"},
        {TABLED_COPY, p24, 0, 0, "grp_alfa_tabled_copy : 転送先ページが存在しません"},
        {TABLED_COPY, p24, p8, 0, "grp_alfa_tabled_copy : αのベースページが存在しません"},
        {TABLED_COPY, p24, p8, p24, "grp_alfa_tabled_copy : αのページが８ビットでは有りません"},
        {TABLED_COPY, p24, p8, p8, "grp_alfa_tabled_copy : 24Bit->8Bitのコピーです"},
        {TABLED_COPY, p24, p24, p8, "grp_alfa_tabled_copy : 配列の要素が不足しています。"},
        {FUCHIDORI, 0, 0, 0, "fuchidori_copy : 転送元ページが存在しません"},
        {FUCHIDORI, p8, 0, 0, "fuchidori_copy : 転送先ページが存在しません"},
        {FUCHIDORI, p8, p8, 0, "fuchidori_copy : αテーブルページが存在しません"},
        {FUCHIDORI, p8, p8, p24, "fuchidori_copy : αテーブルページが８ビットでは有りません"},
        {FUCHIDORI, p8, p8, p8, "fuchidori_copy : 8bitには対応していません"},
        {FUCHIDORI, p24, p24, p8, "fuchidori_copy : 配列の要素が不足しています。"},
    };
    for (const Case& c : cases) {
        // Cleared so that a row that reports nothing cannot pass on the message of the row before.
        g_lastScriptError.clear();
        if (c.which == ALFA_TABLE) {
            int32_t a[] = {c.src, c.dst};
            sc_make_alfa_table(a, 2, shortTable.data(), 255);
        } else if (c.which == TABLED_COPY) {
            int32_t a[] = {c.src, 0, 0, 2, 2, c.dst, 0, 0, c.third};
            sc_grp_alfa_tabled_copy(a, 9, shortTable.data(), 255);
        } else {
            int32_t a[] = {c.src, c.dst, c.third, 0, 0};
            sc_fuchidori_copy(a, 5, shortTable.data(), 255);
        }
        EXPECT_EQ(LastError(), c.message);
    }
}

TEST_F(Draw, FuchidoriOperations)
{
    // One pixel per op class: source 100, destination 50, element colour 70 (every channel).
    const int ops[] = {0, 5, 15, 16, 40, 50, 70, 80, 100, 120, 128, 150, 200};
    const int n = int(sizeof ops / sizeof ops[0]);
    int32_t a[] = {n, 1};
    Page* s = page_find(uint32_t(sc_page_create(a, 2, true)));
    Page* d = page_find(uint32_t(sc_page_create(a, 2, true)));
    // Pixel x has class x, so pixel i looks up table[i] and each op gets a column of its own.
    Page* cls = MakePage8(n, 1, [](int x, int) { return x; });
    std::vector<int32_t> table(256, 0);
    // The shift is done unsigned because ops from 128 up reach the sign bit of an int32_t.
    for (int i = 0; i < n; ++i) table[i] = int32_t(uint32_t(ops[i]) << 24 | 70 | 70 << 8 | 70 << 16);
    for (int i = 0; i < n; ++i) {
        for (int c = 0; c < 3; ++c) { page_row(s, 0)[3 * i + c] = 100; page_row(d, 0)[3 * i + c] = 50; }
        page_row(s->alpha_page, 0)[i] = 40;
        page_row(d->alpha_page, 0)[i] = 200;
    }
    int32_t args[] = {H(s), H(d), H(cls), 0, 0};
    sc_fuchidori_copy(args, 5, table.data(), 256);
    for (int i = 0; i < n; ++i) {
        // Ops 1-15 fade from source to destination: 5 gives (250 + 1000) / 15 = 83 and 15 gives
        // 50. The colour is added to or taken from the source (170, 30) or the destination (120,
        // and 50 - 70 held at 0).
        int op = ops[i], want, wantT = 200;
        if (op == 0) want = 100;
        else if (op < 16) want = (op * 50 + (15 - op) * 100) / 15;
        else if (op < 32) want = 170;
        else if (op < 48) want = 30;
        else if (op < 80) want = 50;
        else if (op < 96) want = 120;
        else if (op < 112) want = 0;
        else if (op < 128) want = 50;
        else if (op < 192) want = 70;
        else want = 50;
        // Below 48 the source's transparency is taken over. Op 128 multiplies: 8000 >> 8 = 31. Op
        // 150 has low bits 6, so its limit is 17 * 6 = 102 and the source's 40 is the smallest.
        // The others keep 200.
        if (op < 48) wantT = 40;
        else if (op == 128) wantT = (200 * 40) >> 8;
        else if (op > 128 && op < 192) wantT = std::min({200, 40, 17 * (op & 15)});
        EXPECT_EQ(page_row(d, 0)[3 * i + 1], want) << "op " << op;
        EXPECT_EQ(page_row(d->alpha_page, 0)[i], wantT) << "op " << op;
    }
    // op 128 with red paints red (red is the low byte of the element).
    Page* d2 = page_create(1, 1, PAGE_24, false, true);
    // All 256 entries are the same, so the class of the pixel plays no part.
    std::vector<int32_t> red(256, int32_t(128u << 24 | 0xFF));
    int32_t r[] = {H(s), H(d2), H(cls), 0, 0};
    sc_fuchidori_copy(r, 5, red.data(), 256);
    EXPECT_EQ(Px(d2, 0, 0), 0xFF0000u);
    Page* c24 = page_create(1, 1, PAGE_24, false, true);
    int32_t bad[] = {H(s), H(d2), H(c24), 0, 0};
    sc_fuchidori_copy(bad, 5, red.data(), 256);
    EXPECT_EQ(LastError(), "fuchidori_copy : αテーブルページが８ビットでは有りません");
    int32_t b8[] = {H(cls), H(d2), H(cls), 0, 0};
    sc_fuchidori_copy(b8, 5, red.data(), 256);
    EXPECT_EQ(LastError(), "fuchidori_copy : 8bitには対応していません");
    sc_fuchidori_copy(r, 5, red.data(), 10);
    EXPECT_EQ(LastError(), "fuchidori_copy : 配列の要素が不足しています。");
}

TEST_F(Draw, MosaicCells)
{
    // A cell larger than the rectangle fills all of it with one average (not four quarters
    // meeting at the rectangle's middle, where a grid centred on it would put a corner).
    Page* s = MakePage24(6, 4, [](int x, int y) { return uint32_t(x * 10 + y); });
    Page* d = page_create(6, 4, PAGE_24, false, true);
    // The mosaic draws its samples from std::rand, so a fixed seed lets the test repeat the
    // sequence below.
    std::srand(1);
    int32_t a[] = {H(s), 0, 0, 6, 4, H(d), 0, 0, 50};
    sc_grp_copy(COPY_MOSAIC, a, 9);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) ASSERT_EQ(Px(d, x, y), Px(d, 0, 0)) << x << "," << y;
    // The same samples as the algorithm draws them: row then column, three times, over the
    // whole 6 x 4 cell.
    std::srand(1);
    int sum = 0;
    // The two draws are separate statements because their order decides which number picks the
    // row. The values reach at most 53, so the low byte holds the whole sample.
    for (int k = 0; k < 3; ++k) { int ro = std::rand() % 4; int co = std::rand() % 6; sum += co * 10 + ro; }
    EXPECT_EQ(Px(d, 0, 0) & 0xFF, uint32_t(sum / 3));
    // Larger than the rectangle one way only: one cell across, the grid centred up and down
    // (cells of 3 on 4 rows start half the remainder (0) in: rows {0-2}, {3}).
    Page* tall = MakePage24(2, 4, [](int, int y) { return uint32_t(y * 60); });
    Page* t = page_create(2, 4, PAGE_24, false, true);
    int32_t c[] = {H(tall), 0, 0, 2, 4, H(t), 0, 0, 3};
    sc_grp_copy(COPY_MOSAIC, c, 9);
    for (int y = 0; y < 4; ++y) EXPECT_EQ(Px(t, 1, y), Px(t, 0, y)) << y;
    EXPECT_EQ(Px(t, 0, 1), Px(t, 0, 0));
    EXPECT_EQ(Px(t, 0, 2), Px(t, 0, 0));
    // The last cell is row 3 alone, where every pixel is 180, so the result does not depend on the
    // random samples.
    EXPECT_EQ(Px(t, 0, 3), 180u);
    // Cells of 4 on a 6-wide rectangle start half the remainder in: columns {0}, {1-4}, {5}.
    Page* flat = MakePage24(6, 1, [](int x, int) { return uint32_t(x * 40); });
    Page* out = page_create(6, 1, PAGE_24, false, true);
    int32_t b[] = {H(flat), 0, 0, 6, 1, H(out), 0, 0, 4};
    sc_grp_copy(COPY_MOSAIC, b, 9);
    // The edge cells are one pixel each, so their averages are exact: 0 and 5 * 40 = 200.
    EXPECT_EQ(Px(out, 0, 0), 0u);
    EXPECT_EQ(Px(out, 5, 0), 200u);
    for (int x = 2; x < 5; ++x) EXPECT_EQ(Px(out, x, 0), Px(out, 1, 0));
    // The middle cell's average depends on the samples, but they come from columns 1 to 4, so it
    // must lie between 40 and 160.
    EXPECT_GE(Px(out, 1, 0), 40u);
    EXPECT_LE(Px(out, 1, 0), 160u);
    // Cell size 0 or less acts as 1 (a plain copy).
    int32_t z[] = {H(flat), 0, 0, 6, 1, H(out), 0, 0, 0};
    sc_grp_copy(COPY_MOSAIC, z, 9);
    // With one-pixel cells each sample can only be the pixel itself, which also overwrites the
    // blocks left in this page by the previous mosaic.
    for (int x = 0; x < 6; ++x) EXPECT_EQ(Px(out, x, 0), Px(flat, x, 0));
    Page* e = page_create(2, 2, PAGE_8, false, true);
    int32_t m8[] = {H(e), 0, 0, 2, 2, H(out), 0, 0, 2};
    sc_grp_copy(COPY_MOSAIC, m8, 9);
    EXPECT_EQ(LastError(), "make_mosaic : 8Bitには対応していません");
}
