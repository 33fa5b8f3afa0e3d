// pages_test.cpp -- page records, handles, clipping, and the page built-ins' checks.
#include "graphics/script.h"
#include "graphics/sprite.h"
#include "helpers.h"

using Pages = GfxTest;

// Each case creates a page and checks that its row length, its bitmap header and its palette agree
// with one another, since all three depend on the format and the size.
TEST_F(Pages, StrideHeaderAndPaletteFollowTheFormat)
{
    struct Case { int w, h, format, stride, bits; };
    // A row takes width times bytes per pixel, rounded up to a multiple of 4: 5 pixels of 24 bits
    // need 15 bytes and get 16, 5 pixels of 8 bits get 8, and 4 pixels of 24 bits fill exactly 12.
    const Case cases[] = {{5, 3, PAGE_24, 16, 24}, {5, 3, PAGE_8, 8, 8}, {4, 1, PAGE_24, 12, 24},
                          {1, 1, PAGE_24, 4, 24}, {1, 1, PAGE_8, 4, 8}, {7, 2, PAGE_8, 8, 8}};
    for (const Case& c : cases) {
        // The height goes in negative; the page keeps it as a positive number, and only the header
        // carries the minus sign.
        Page* p = page_create(c.w, -c.h, c.format, false, true);
        EXPECT_EQ(p->stride, c.stride) << c.w;
        EXPECT_EQ(p->height, c.h);
        const uint8_t* b = p->bitmap_info;
        // The offsets are those of a Windows BITMAPINFOHEADER: its size at 0, the height at 8, the
        // bits per pixel at 14 and the number of colours used at 32.
        EXPECT_EQ(b[0], 40);
        EXPECT_EQ(int32_t(b[8] | b[9] << 8 | b[10] << 16 | b[11] << 24), -c.h);   // top-down
        EXPECT_EQ(b[14], c.bits);
        if (c.format == PAGE_8) {
            // The palette is no separate allocation but sits right behind the 40-byte header, with
            // 4 bytes to an entry. It starts as a grey ramp, so entry 7 holds 7 in its colour
            // bytes, and the fourth byte is 0.
            ASSERT_EQ(p->palette, p->bitmap_info + 40);
            EXPECT_EQ(b[32] | b[33] << 8, 256);
            EXPECT_EQ(p->palette[4 * 7], 7);
            EXPECT_EQ(p->palette[4 * 7 + 2], 7);
            EXPECT_EQ(p->palette[4 * 200 + 3], 0);
        } else {
            EXPECT_EQ(p->palette, nullptr);
        }
        // Runs over the whole buffer, so the padding at the end of each row must be zero as well.
        for (size_t i = 0; i < page_bytes(p); ++i) ASSERT_EQ(p->pixels[i], 0);
    }
}

TEST_F(Pages, HandlesAreNonzeroAndNeverReused)
{
    std::vector<uint32_t> seen;
    for (int i = 0; i < 50; ++i) {
        Page* p = page_create(2, 2, PAGE_24, false, false);
        ASSERT_NE(p->handle, 0u);
        // The list also holds handles already released, so giving one of those out again would
        // fail here.
        for (uint32_t h : seen) ASSERT_NE(h, p->handle);
        seen.push_back(p->handle);
        // Odd rounds release their page, which leaves 25 of the 50 and makes seen[1] a dead handle
        // while seen[0] still lives.
        if (i % 2) page_release(p, false);
    }
    EXPECT_EQ(page_count(), 25);
    EXPECT_FALSE(page_exists(0));
    EXPECT_FALSE(page_exists(seen[1]));   // released
    EXPECT_TRUE(page_exists(seen[0]));
    // Sprites draw from the same counter.
    uint32_t s = GfxNewHandle();
    for (uint32_t h : seen) EXPECT_NE(h, s);
}

TEST_F(Pages, ResidentPagesSurviveScriptsAndResets)
{
    int32_t a[] = {4, 4};
    uint32_t kept = uint32_t(sc_page_create(a, 2, false));
    // Marks the pages that exist at this moment; the one created on the next line stays an
    // ordinary page.
    page_mark_all_resident();
    uint32_t gone = uint32_t(sc_page_create(a, 2, false));
    int32_t r[] = {int32_t(kept)};
    // For a resident page the script's release returns 0 and leaves the page in place.
    EXPECT_EQ(sc_page_release(r, 1), 0);
    EXPECT_TRUE(page_exists(kept));
    page_release_nonresident();
    EXPECT_TRUE(page_exists(kept));
    EXPECT_FALSE(page_exists(gone));
    // Unlike the release of non-resident pages, this one takes the resident pages too.
    page_release_all();
    EXPECT_EQ(page_count(), 0);
}

TEST_F(Pages, ClipRectangle)
{
    Page* p = page_create(10, 8, PAGE_24, false, false);
    struct Case { Rect in; bool ok; Rect out; };
    // What is cut off at the left or top also comes off the size: (-3, -2, 5, 5) loses 3 columns
    // and 2 rows and becomes (0, 0, 2, 3). When nothing is left the rectangle must come back as
    // all zeros. The two cases with 2147483647 check edges whose plain 32-bit sum could overflow.
    const Case cases[] = {
        {{0, 0, 10, 8}, true, {0, 0, 10, 8}},  {{-3, -2, 5, 5}, true, {0, 0, 2, 3}},
        {{8, 6, 5, 5}, true, {8, 6, 2, 2}},    {{10, 0, 1, 1}, false, {0, 0, 0, 0}},
        {{0, 8, 1, 1}, false, {0, 0, 0, 0}},   {{-5, 0, 5, 1}, false, {0, 0, 0, 0}},
        {{2, 2, 0, 3}, false, {0, 0, 0, 0}},   {{3, 3, -2, 2}, false, {0, 0, 0, 0}},
        {{-2147483647, 0, 2147483647, 1}, false, {0, 0, 0, 0}},
        {{5, 5, 2147483647, 2147483647}, true, {5, 5, 5, 3}},
    };
    for (const Case& c : cases) {
        Rect r = c.in;
        EXPECT_EQ(clip_rect(p, r), c.ok) << c.in.x << "," << c.in.y;
        EXPECT_EQ(r.x, c.out.x); EXPECT_EQ(r.y, c.out.y); EXPECT_EQ(r.w, c.out.w); EXPECT_EQ(r.h, c.out.h);
    }
}

TEST_F(Pages, ClipCopyAtEveryEdge)
{
    Page* s = page_create(10, 10, PAGE_24, false, false);
    Page* d = page_create(6, 4, PAGE_24, false, false);
    // The expected source and destination are so and dout; only the destination's position is an
    // input.
    struct Case { Rect sr; int dx, dy; bool ok; Rect so, dout; };
    // A cut on one side has to move the other side by the same amount, or the picture would shift.
    // A source starting at -2 loses 2 columns, so the destination starts at 2; a destination at
    // (-1, -2) moves the source to (1, 2) and leaves 3 x 2 of the 4 x 4.
    const Case cases[] = {
        {{0, 0, 4, 4}, 0, 0, true, {0, 0, 4, 4}, {0, 0, 4, 4}},
        {{-2, 0, 4, 4}, 0, 0, true, {0, 0, 2, 4}, {2, 0, 2, 4}},     // source left edge
        {{0, -3, 4, 4}, 0, 0, true, {0, 0, 4, 1}, {0, 3, 4, 1}},     // source top edge
        {{8, 8, 4, 4}, 0, 0, true, {8, 8, 2, 2}, {0, 0, 2, 2}},      // source right / bottom
        {{0, 0, 4, 4}, -1, -2, true, {1, 2, 3, 2}, {0, 0, 3, 2}},    // destination left / top
        {{0, 0, 4, 4}, 4, 3, true, {0, 0, 2, 1}, {4, 3, 2, 1}},      // destination right / bottom
        {{0, 0, 4, 4}, 6, 0, false, {0, 0, 0, 0}, {0, 0, 0, 0}},
        {{10, 0, 4, 4}, 0, 0, false, {0, 0, 0, 0}, {0, 0, 0, 0}},
        {{-4, 0, 4, 4}, 0, 0, false, {0, 0, 0, 0}, {0, 0, 0, 0}},
        {{0, 0, 4, 4}, -2147483647, 0, false, {0, 0, 0, 0}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        // The destination's size goes in as 0 and is filled in from the clipped source, so both
        // rectangles end up equally large, or both all zero on failure.
        Rect sr = c.sr, dr = {c.dx, c.dy, 0, 0};
        EXPECT_EQ(clip_copy(s, sr, d, dr), c.ok) << c.sr.x << "," << c.sr.y << " -> " << c.dx << "," << c.dy;
        EXPECT_EQ(sr.x, c.so.x); EXPECT_EQ(sr.y, c.so.y); EXPECT_EQ(sr.w, c.so.w); EXPECT_EQ(sr.h, c.so.h);
        EXPECT_EQ(dr.x, c.dout.x); EXPECT_EQ(dr.y, c.dout.y); EXPECT_EQ(dr.w, c.dout.w); EXPECT_EQ(dr.h, c.dout.h);
    }
}

TEST_F(Pages, CreateCorrectsSizesAndReports)
{
    int32_t a[] = {0, 10};
    // The error does not stop the creation: the script still gets a valid handle, and only the
    // side that was too small is raised to 1.
    Page* p = page_find(uint32_t(sc_page_create(a, 2, false)));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->width, 1);
    EXPECT_EQ(p->height, 10);
    EXPECT_EQ(LastError(), "page_create : 大きさが０以下のページは作成できません");
    // A third value of 0 asks for an 8-bit page; with two values the page has 24 bits.
    int32_t b[] = {5, 5, 0};
    Page* q = page_find(uint32_t(sc_page_create(b, 3, true)));
    EXPECT_TRUE(q->indexed);
    ASSERT_NE(q->alpha_page, nullptr);
    EXPECT_TRUE(q->owns_alpha);
    EXPECT_EQ(q->alpha_page->width, 5);
    int32_t c[] = {-1, -1};
    sc_page_create(c, 2, true);
    EXPECT_EQ(LastError(), "page_create_withalfa : 大きさが０以下のページは作成できません");
    // A size no picture has is refused instead of exhausting memory.
    int32_t huge[] = {100000, 100000};
    Page* h = page_find(uint32_t(sc_page_create(huge, 2, false)));
    EXPECT_EQ(h->width, 1);
}

TEST_F(Pages, MissingPageMessages)
{
    int32_t none[] = {12345678, 0, 0, 0};
    struct Case { int32_t (*call)(const int32_t*, int); const char* message; };
    // The lambdas capture nothing, so they convert to the plain function pointer in the table
    // while fixing the extra argument that picks width or height.
    const Case cases[] = {
        {[](const int32_t* a, int n) { return sc_page_len(a, n, false); }, "page_len_x : ページが存在しません"},
        {[](const int32_t* a, int n) { return sc_page_len(a, n, true); }, "page_len_y : ページが存在しません"},
        {sc_page_release, "page_release : ページが存在しません"},
        {sc_page_drawmode, "page_drawmode : ページが存在しません"},
        {sc_page_set_antidata, "set_antidata : 設定の親ページが存在しません"},
        {sc_get_alfapage, "get_alfapage : 指定ページが存在しません"},
        {sc_grp_point_get, "grp_point_get : ページが存在しません"},
        {sc_grp_point_set, "grp_point_set : ページが存在しません"},
    };
    for (const Case& c : cases) {
        // Cleared before each call, so that a message left by the previous case cannot pass for
        // this one's.
        g_lastScriptError.clear();
        EXPECT_EQ(c.call(none, 4), 0);
        EXPECT_EQ(LastError(), c.message);
    }
    EXPECT_EQ(sc_page_exists(none, 1), 0);
}

TEST_F(Pages, PointGetSetOnBothFormats)
{
    int32_t a8[] = {5, 5, 0};
    int32_t h8 = sc_page_create(a8, 3, false);
    int32_t set[] = {h8, 2, 3, 0x123456};
    sc_grp_point_set(set, 4);
    // An 8-bit page stores just the low byte of the colour, 0x56, as its index. Reading it back
    // goes through the grey palette and gives 0x565656, not the value written.
    EXPECT_EQ(page_row(page_find(uint32_t(h8)), 3)[2], 0x56);
    int32_t get[] = {h8, 2, 3};
    EXPECT_EQ(sc_grp_point_get(get, 3), 0x565656);
    int32_t a24[] = {5, 5};
    int32_t h24 = sc_page_create(a24, 2, false);
    int32_t set24[] = {h24, 4, 4, 0x123456};
    sc_grp_point_set(set24, 4);
    // Column 4 starts 4 x 3 = 12 bytes into the row.
    const uint8_t* q = page_row(page_find(uint32_t(h24)), 4) + 12;
    EXPECT_EQ(q[0], 0x12);   // blue from bits 16-23
    EXPECT_EQ(q[2], 0x56);   // red from bits 0-7
    int32_t get24[] = {h24, 4, 4};
    EXPECT_EQ(sc_grp_point_get(get24, 3), 0x123456);
    ASSERT_FALSE(gfx_change_log().empty());
    EXPECT_EQ(gfx_change_log().back().rect.x, 4);
    EXPECT_EQ(gfx_change_log().back().rect.w, 1);
    // Outside: -1 and no error; writes outside change nothing and report nothing.
    gfx_clear_change_log();
    // On a 5 x 5 page 5 is the first coordinate outside, so these are the nearest misses on all
    // four sides.
    const int32_t outside[][2] = {{5, 0}, {0, 5}, {-1, 0}, {0, -1}};
    for (auto& o : outside) {
        int32_t g[] = {h24, o[0], o[1]};
        EXPECT_EQ(sc_grp_point_get(g, 3), -1);
        int32_t s[] = {h24, o[0], o[1], 0xFFFFFF};
        sc_grp_point_set(s, 4);
    }
    EXPECT_TRUE(gfx_change_log().empty());
    EXPECT_TRUE(g_lastScriptError.empty());
}

TEST_F(Pages, ColourValuesClampAndPack)
{
    struct Case { int32_t r, g, b, l, rgb, rgba; };
    // Each part is clamped to 0-255 before packing, with red in the lowest byte and the fourth
    // value in the highest. In the second row -5 becomes 0 and both 300 and 999 become 255; the
    // packed result has its top bit set, hence the cast to a signed value.
    const Case cases[] = {{1, 2, 3, 4, 0x030201, 0x04030201},
                          {-5, 300, 255, 999, 0xFF0000 | 0xFF00, int32_t(0xFFFFFF00)},
                          {255, 0, 0, -1, 0xFF, 0xFF}};
    for (const Case& c : cases) {
        int32_t a[] = {c.r, c.g, c.b, c.l};
        EXPECT_EQ(sc_grp_rgb(a, 3), c.rgb);
        EXPECT_EQ(sc_grp_rgba(a, 4), c.rgba);
    }
}

TEST_F(Pages, SetAntidataChecksAndOwnership)
{
    int32_t a[] = {4, 4, 1};
    int32_t p = sc_page_create(a, 3, true);
    Page* pp = page_find(uint32_t(p));
    uint32_t owned = pp->alpha_page->handle;
    int32_t a8[] = {4, 4, 0};
    int32_t m = sc_page_create(a8, 3, false);
    int32_t wrong8[] = {3, 4, 0};
    int32_t small = sc_page_create(wrong8, 3, false);
    int32_t tc = sc_page_create(a, 2, false);
    struct Case { int32_t alpha; const char* message; };
    // One case for each refusal: no such page, a page that is not 8-bit, and a page 3 wide against
    // a parent 4 wide.
    const Case bad[] = {{999999, "set_antidata : αページが存在しません"},
                        {tc, "page_set_antidata : αデータのページは８ビットで無いといけません"},
                        {small, "page_set_antidata : ページの大きさをそろえる必要が有ります。"}};
    for (const Case& c : bad) {
        int32_t args[] = {p, c.alpha};
        sc_page_set_antidata(args, 2);
        EXPECT_EQ(LastError(), c.message);
        EXPECT_EQ(pp->alpha_page->handle, owned);   // unchanged
    }
    int32_t set[] = {p, m};
    sc_page_set_antidata(set, 2);
    EXPECT_FALSE(page_exists(owned));   // the owned one went
    EXPECT_EQ(pp->alpha_page, page_find(uint32_t(m)));
    // A page attached by the script still belongs to the script, so the parent must not release it
    // along with itself.
    EXPECT_FALSE(pp->owns_alpha);
    int32_t get[] = {p};
    EXPECT_EQ(sc_get_alfapage(get, 1), m);
    // Releasing the attached page leaves no stale pointer behind.
    int32_t rel[] = {m};
    sc_page_release(rel, 1);
    EXPECT_EQ(pp->alpha_page, nullptr);
    EXPECT_EQ(sc_get_alfapage(get, 1), 0);
    // An alpha handle of 0 means none; with nothing attached any more, the pointer simply stays
    // null.
    int32_t detach[] = {p, 0};
    sc_page_set_antidata(detach, 2);
    EXPECT_EQ(pp->alpha_page, nullptr);
}

TEST_F(Pages, ReleaseTakesOwnedAlphaAndRespectsSprites)
{
    int32_t a[] = {4, 4};
    int32_t p = sc_page_create(a, 2, true);
    Page* page = page_find(uint32_t(p));
    // Kept as a number, because the page record it comes from is gone by the time the handle is
    // checked.
    uint32_t alpha = page->alpha_page->handle;
    Sprite* s = sprite_new(page, {0, 0, 4, 4}, page_create(8, 8, PAGE_24, false, true));
    int32_t r[] = {p};
    sc_page_release(r, 1);
    // A page that a sprite draws from cannot be released; the same call succeeds once the sprite
    // is freed, and then takes the owned alpha page with it.
    EXPECT_EQ(LastError(), "page_release : 指定されたページはスプライトに参照されています\n先にスプライトを解放してください");
    EXPECT_TRUE(page_exists(uint32_t(p)));
    sprite_free(s);
    sc_page_release(r, 1);
    EXPECT_FALSE(page_exists(uint32_t(p)));
    EXPECT_FALSE(page_exists(alpha));
}

TEST_F(Pages, DrawmodeReportsOnlyChanges)
{
    int32_t a[] = {4, 4};
    int32_t p = sc_page_create(a, 2, false);
    // A new page is already in mode 0, so setting 0 changes nothing and must not report a redraw.
    int32_t same[] = {p, 0};
    sc_page_drawmode(same, 2);
    EXPECT_TRUE(gfx_change_log().empty());
    int32_t add[] = {p, 1};
    sc_page_drawmode(add, 2);
    ASSERT_EQ(gfx_change_log().size(), 1u);
    // A real change of mode reports the full width of the page, as it affects how all of it is
    // drawn.
    EXPECT_EQ(gfx_change_log()[0].rect.w, 4);
    EXPECT_EQ(page_find(uint32_t(p))->draw_mode, 1);
    int32_t a8[] = {4, 4, 0};
    int32_t q = sc_page_create(a8, 3, false);
    int32_t m8[] = {q, 1};
    sc_page_drawmode(m8, 2);
    EXPECT_EQ(LastError(), "page_drawmode : ８ビットページは変更できません");
    EXPECT_EQ(page_find(uint32_t(q))->draw_mode, 0);
}

TEST_F(Pages, GetAlfapageOfSpriteUsesItsSourcePage)
{
    int32_t a[] = {3, 3};
    Page* src = page_find(uint32_t(sc_page_create(a, 2, true)));
    Sprite* s = sprite_new(src, {0, 0, 3, 3}, page_create(8, 8, PAGE_24, false, true));
    // The built-in accepts a sprite's handle in place of a page's and answers with the alpha page
    // of the sprite's source.
    int32_t h[] = {int32_t(s->handle)};
    EXPECT_EQ(uint32_t(sc_get_alfapage(h, 1)), src->alpha_page->handle);
    sprite_free(s);
}
