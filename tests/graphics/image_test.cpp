// image_test.cpp -- the name search, mask names, the image cache and its budget, difference
// pictures, and the image built-ins over files from an in-memory table.
#include "graphics/script.h"
#include "helpers.h"
#include <png.h>

using Images = GfxTest;

static std::vector<uint8_t> RctOf(int w, int h, uint32_t (*f)(int, int), int kind = RCT_TC00, const std::string& base = "")
{
    std::vector<uint8_t> px(3 * size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint32_t c = f(x, y);
            uint8_t* q = &px[3 * (size_t(y) * w + x)];
            q[0] = uint8_t(c); q[1] = uint8_t(c >> 8); q[2] = uint8_t(c >> 16);
        }
    return RctFile(kind, w, h, rct_compress(px.data(), w, h), base);
}

static std::vector<uint8_t> RgbaPng(int w, int h, uint8_t alpha)
{
    std::vector<uint8_t> s(4 * size_t(w) * h);
    for (size_t i = 0; i < s.size(); i += 4) { s[i] = 10; s[i + 1] = 20; s[i + 2] = 30; s[i + 3] = alpha; }
    if (s.size() >= 8) s[7] = 0;   // pixel 1 fully transparent
    return EncodePng(w, h, PNG_COLOR_TYPE_RGB_ALPHA, s);
}

TEST_F(Images, BaseNamesAndMaskNames)
{
    struct Case { const char* name; const char* base; bool mask; };
    const Case cases[] = {{"bg\\room.jpg", "room", false}, {"a/b/c.png", "c", false}, {"room_", "room_", true},
                          {"room_.rc8", "room_", true}, {"x_y", "x_y", false}, {"noext", "noext", false},
                          {"表\\示.png", "示", false}};   // a trail byte 0x5C is not a folder separator
    for (const Case& c : cases) {
        EXPECT_EQ(image_base_name(c.name), c.base) << c.name;
        EXPECT_EQ(image_is_mask_name(c.name), c.mask) << c.name;
    }
}

TEST_F(Images, SearchOrderPngFirstAndFolderIgnored)
{
    MemFiles()["room.jpg"] = EncodeJpeg(2, 2, 1, std::vector<uint8_t>(4, 1));
    MemFiles()["room.rct"] = RctOf(2, 2, [](int, int) { return 0u; });
    std::string file;
    ASSERT_TRUE(image_find("bg\\room.jpg", file));
    EXPECT_EQ(file, "room.jpg");
    MemFiles()["other.png"] = RgbaPng(2, 2, 255);
    MemFiles()["other.rct"] = RctOf(2, 2, [](int, int) { return 0u; });
    ASSERT_TRUE(image_find("other.rct", file));
    EXPECT_EQ(file, "other.png");
    EXPECT_FALSE(image_find("nothing", file));
    EXPECT_EQ(file, "nothing");
    EXPECT_EQ(sc_pic_exists("room"), 1);
    EXPECT_EQ(sc_pic_exists("nothing"), 0);
}

TEST_F(Images, MaskOfAPngWithAlpha)
{
    MemFiles()["room.png"] = RgbaPng(3, 2, 255);
    std::string file;
    ASSERT_TRUE(image_find("room_", file));
    EXPECT_EQ(file, "room_.png");
    int32_t h = sc_page_create_file("room", true);
    Page* p = page_find(uint32_t(h));
    ASSERT_NE(p, nullptr);
    EXPECT_FALSE(p->indexed);
    ASSERT_NE(p->alpha_page, nullptr);
    EXPECT_TRUE(p->owns_alpha);
    EXPECT_EQ(page_row(p->alpha_page, 0)[0], 0);     // opaque
    EXPECT_EQ(page_row(p->alpha_page, 0)[1], 255);   // transparent
    // The plain form does not look for the mask.
    Page* q = page_find(uint32_t(sc_page_create_file("room", false)));
    EXPECT_EQ(q->alpha_page, nullptr);
    // A PNG without transparency has no mask, and neither does a missing picture.
    MemFiles()["flat.png"] = EncodePng(1, 1, PNG_COLOR_TYPE_RGB, {1, 2, 3});
    EXPECT_FALSE(image_find("flat_", file));
    EXPECT_FALSE(image_find("ghost_", file));
    // An RC8 mask file is found as itself.
    std::vector<uint8_t> idx = {0, 255, 128, 7, 7, 7};
    MemFiles()["pic.rct"] = RctOf(3, 2, [](int, int) { return 0x112233u; });
    MemFiles()["pic_.rc8"] = Rc8File(3, 2, rc8_compress(idx.data(), 3, 2));
    Page* r = page_find(uint32_t(sc_page_create_file("pic", true)));
    ASSERT_NE(r->alpha_page, nullptr);
    EXPECT_EQ(page_row(r->alpha_page, 0)[1], 255);
}

TEST_F(Images, BmpAllAlphaZeroHasNoMask)
{
    MemFiles()["b.bmp"] = EncodeBmp(2, 1, 32, std::vector<uint8_t>(8, 0));
    std::string file;
    EXPECT_TRUE(image_find("b", file));
    EXPECT_FALSE(image_find("b_", file));
    MemFiles()["c.bmp"] = EncodeBmp(2, 1, 32, {1, 2, 3, 255, 4, 5, 6, 0});
    ASSERT_TRUE(image_find("c_", file));
    Page* m = image_load_copy(file.c_str());
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(m->indexed);
    EXPECT_EQ(page_row(m, 0)[1], 255);
}

TEST_F(Images, MissingAndDamagedFilesGiveOneByOnePages)
{
    struct Case { const char* name; bool indexed; const char* message; };
    const Case cases[] = {{"ghost", false, "page_create_file : ファイル[ghost]が存在しません"},
                          {"ghost_", true, "page_create_file : ファイル[ghost_]が存在しません"}};
    for (const Case& c : cases) {
        Page* p = page_find(uint32_t(sc_page_create_file(c.name, true)));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->width, 1);
        EXPECT_EQ(bool(p->indexed), c.indexed);
        EXPECT_EQ(LastError(), c.message);
    }
    MemFiles()["bad.png"] = {0x89, 'P', 'N', 'G', 1, 2, 3};
    MemFiles()["bad2.rct"] = {1, 2, 3};
    MemFiles()["bad3.bmp"] = {'B', 'M', 0, 0};
    for (const char* n : {"bad", "bad2", "bad3"}) {
        g_lastScriptError.clear();
        Page* p = page_find(uint32_t(sc_page_create_file(n, true)));
        ASSERT_NE(p, nullptr) << n;
        EXPECT_EQ(p->width, 1) << n;
        EXPECT_FALSE(g_lastScriptError.empty()) << n;
    }
}

TEST_F(Images, CacheHitsGiveIndependentCopies)
{
    MemFiles()["a.rct"] = RctOf(4, 4, [](int x, int) { return uint32_t(x); });
    Page* p1 = page_find(uint32_t(sc_page_create_file("a", true)));
    Page* p2 = page_find(uint32_t(sc_page_create_file("a", true)));
    ASSERT_NE(p1, p2);
    ImageCacheStats st = image_cache_stats();
    EXPECT_EQ(st.hits, 1);
    EXPECT_GE(st.requests, 2);
    page_row(p1, 0)[0] = 99;   // a script draws on its copy
    Page* p3 = page_find(uint32_t(sc_page_create_file("a", true)));
    EXPECT_EQ(page_row(p3, 0)[0], 0);
    EXPECT_FALSE(p3->resident);
    // Once cached, the search answers from the cache even after the file went away.
    MemFiles().erase("a.rct");
    std::string file;
    EXPECT_TRUE(image_find("a", file));
    EXPECT_EQ(file, "a.rct");
}

TEST_F(Images, CacheBudgetAndEviction)
{
    image_cache_set_budget(4194304);
    // append: GCC 12 warns falsely (-Wrestrict) on "literal" + a temporary string
    for (int i = 0; i < 5; ++i) MemFiles()[std::string("p").append(std::to_string(i)) + ".rct"] = RctOf(640, 480, [](int, int) { return 0x102030u; });
    for (int i = 0; i < 4; ++i) page_release(image_load_copy((std::string("p").append(std::to_string(i)) + ".rct").c_str()), true);
    ImageCacheStats st = image_cache_stats();
    EXPECT_EQ(st.entries, 4);
    EXPECT_EQ(st.total, 4 * (921600 + 628));
    // p0 was used least recently until we touch it; then p1 is the one to go.
    page_release(image_load_copy("p0.rct"), true);
    EXPECT_EQ(image_cache_stats().hits, 1);
    page_release(image_load_copy("p4.rct"), true);
    st = image_cache_stats();
    EXPECT_EQ(st.entries, 4);
    page_release(image_load_copy("p0.rct"), true);
    EXPECT_EQ(image_cache_stats().hits, 2);
    page_release(image_load_copy("p1.rct"), true);
    EXPECT_EQ(image_cache_stats().hits, 2);   // p1 had been evicted
    // A picture larger than the whole budget evicts everything, itself included.
    MemFiles()["big.rct"] = RctOf(1400, 1000, [](int, int) { return 0u; });
    Page* big = image_load_copy("big.rct");
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(image_cache_stats().entries, 0);
    EXPECT_EQ(image_cache_stats().total, 0);
    EXPECT_EQ(big->width, 1400);   // the caller's page is its own
    // Cost of 8-bit pages includes the palette.
    std::vector<uint8_t> idx(10 * 10, 3);
    MemFiles()["m.rc8"] = Rc8File(10, 10, rc8_compress(idx.data(), 10, 10));
    page_release(image_load_copy("m.rc8"), true);
    EXPECT_EQ(image_cache_stats().total, 12 * 10 + 1652);
}

TEST_F(Images, BudgetFromMeminfo)
{
    struct Case { const char* text; int64_t budget; };
    const Case cases[] = {{"MemTotal: 1 kB\nMemAvailable:    400000 kB\n", 400000ll * 1024 / 2},
                          {"MemAvailable: 4096 kB\n", 4194304},
                          {"MemAvailable: 99999999 kB\n", 268435456},
                          {"nothing here", 4194304}};   // unreadable: 1 MiB available
    for (const Case& c : cases) EXPECT_EQ(image_cache_budget_from_meminfo(c.text), c.budget) << c.text;
    int64_t live = image_cache_budget_from_meminfo(nullptr);
    EXPECT_GE(live, 4194304);
    EXPECT_LE(live, 268435456);
}

TEST_F(Images, DifferencePictureShowsItsBase)
{
    MemFiles()["base.rct"] = RctOf(3, 1, [](int x, int) { return uint32_t(0x010101 * (x + 1)); });
    // Pure red (blue 0, green 0, red 255) shows the base; red 255 with green 1 stays.
    MemFiles()["diff.rct"] = RctOf(3, 1, [](int x, int) { return x == 0 ? 0xFF0000u : x == 1 ? 0xFF0100u : 0x0A0B0Cu; }, RCT_TC01, "base");
    Page* p = page_find(uint32_t(sc_page_create_file("diff", false)));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(Px(p, 0, 0), 0x010101u);
    EXPECT_EQ(Px(p, 1, 0), 0xFF0100u);
    EXPECT_EQ(Px(p, 2, 0), 0x0A0B0Cu);
    // The last difference base is kept (its own loading does not clear it); a TC00 clears it.
    EXPECT_STREQ(image_last_difference_base(), "base");
    MemFiles()["plain.rct"] = RctOf(1, 1, [](int, int) { return 0u; });
    page_release(image_load_copy("plain.rct"), true);
    EXPECT_STREQ(image_last_difference_base(), "");
    // A base smaller than the picture replaces nothing; a missing base leaves it as decoded.
    MemFiles()["tiny.rct"] = RctOf(1, 1, [](int, int) { return 0x777777u; });
    MemFiles()["d2.rct"] = RctOf(3, 1, [](int, int) { return 0xFF0000u; }, RCT_TC01, "tiny");
    MemFiles()["d3.rct"] = RctOf(3, 1, [](int, int) { return 0xFF0000u; }, RCT_TC01, "absent");
    for (const char* n : {"d2", "d3"}) {
        Page* q = page_find(uint32_t(sc_page_create_file(n, false)));
        EXPECT_EQ(Px(q, 2, 0), 0xFF0000u) << n;
    }
    // Difference pictures naming each other do not recurse for ever.
    MemFiles()["loop1.rct"] = RctOf(2, 1, [](int, int) { return 0xFF0000u; }, RCT_TC01, "loop2");
    MemFiles()["loop2.rct"] = RctOf(2, 1, [](int, int) { return 0xFF0000u; }, RCT_TC01, "loop1");
    EXPECT_NE(page_find(uint32_t(sc_page_create_file("loop1", false))), nullptr);
}

TEST_F(Images, PicLenAndUnpack)
{
    MemFiles()["w.rct"] = RctOf(7, 5, [](int, int) { return 0x204060u; });
    MemFiles()["j.jpg"] = EncodeJpeg(9, 4, 3, std::vector<uint8_t>(9 * 4 * 3, 50));
    EXPECT_EQ(sc_pic_len("w", false), 7);
    EXPECT_EQ(sc_pic_len("w", true), 5);
    EXPECT_EQ(sc_pic_len("j", false), 9);
    EXPECT_EQ(sc_pic_len("j", true), 4);
    EXPECT_EQ(sc_pic_len("missing", false), 1);

    Page* dst = page_create(10, 10, PAGE_24, false, true);
    gfx_clear_change_log();
    sc_pic_unpack(int32_t(dst->handle), "w", 5, 6);
    EXPECT_EQ(Px(dst, 5, 6), 0x204060u);
    EXPECT_EQ(Px(dst, 9, 9), 0x204060u);
    EXPECT_EQ(Px(dst, 4, 6), 0u);
    ASSERT_FALSE(gfx_change_log().empty());
    EXPECT_EQ(gfx_change_log().back().rect.w, 5);   // clipped at the page edge

    // Through the mask: opaque where the mask is 0, untouched where it is 255.
    std::vector<uint8_t> idx(7 * 5, 0);
    idx[0] = 255;
    MemFiles()["w_.rc8"] = Rc8File(7, 5, rc8_compress(idx.data(), 7, 5));
    image_cache_clear();
    Page* d2 = page_create(10, 10, PAGE_24, false, true);
    sc_pic_unpack(int32_t(d2->handle), "w", 0, 0);
    EXPECT_EQ(Px(d2, 0, 0), 0u);
    EXPECT_EQ(Px(d2, 1, 0), 0x204060u);

    Page* d8 = page_create(4, 4, PAGE_8, false, true);
    sc_pic_unpack(int32_t(d8->handle), "w", 0, 0);
    EXPECT_EQ(LastError(), "pic_unpack : ファイル[w]を8bitページに転送しています");
    sc_pic_unpack(0, "w", 0, 0);
    EXPECT_EQ(LastError(), "pic_unpack : ページが存在しません");
    sc_pic_unpack(int32_t(d2->handle), "none", 0, 0);
    EXPECT_EQ(LastError(), "pic_unpack : ファイル[none]が存在しません");
}

// With a tiny budget every insertion evicts: shared pages handed out must stay valid.
TEST_F(Images, UnpackSurvivesEvictionOfSharedPages)
{
    image_cache_set_budget(100);
    MemFiles()["s.rct"] = RctOf(8, 8, [](int, int) { return 0x010203u; });
    std::vector<uint8_t> idx(64, 0);
    MemFiles()["s_.rc8"] = Rc8File(8, 8, rc8_compress(idx.data(), 8, 8));
    Page* d = page_create(8, 8, PAGE_24, false, true);
    for (int i = 0; i < 3; ++i) sc_pic_unpack(int32_t(d->handle), "s", 0, 0);
    EXPECT_EQ(Px(d, 7, 7), 0x010203u);
}

TEST_F(Images, AboutFiguresAndShutdown)
{
    image_cache_set_budget(8 << 20);
    MemFiles()["a.rct"] = RctOf(2, 2, [](int, int) { return 1u; });
    page_create(3, 3, PAGE_24, false, true);
    Page* a = image_load_copy("a.rct");
    page_release(a, true);
    page_release(image_load_copy("a.rct"), true);
    page_release(image_load_copy("a.rct"), true);
    // One page of the script's own; the cached copy is not counted; 2 hits of 3 requests.
    EXPECT_EQ(graphics_about_figures(), "PAGE(1) CACHE(8M/66%)");
    graphics_reset_pages();
    EXPECT_EQ(page_count(), image_cache_page_count());   // only the cache's resident pages stay
    graphics_shutdown();
    EXPECT_EQ(page_count(), 0);
}
