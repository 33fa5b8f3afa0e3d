// cache_test.cpp -- the glyph cache: the file layout and its round trip, damaged and foreign
// files, lazy filling while drawing, persistence across a close, the settings that stop writing,
// the pre-built caches and their character table.
#include "text_fixture.h"
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <sys/stat.h>

using GlyphCacheTest = TextTest;

static const char kFace[] = "ＭＳ ゴシック";

// A small cache: two glyphs of 3 rows (recorded height 12).
static void TwoGlyphs(GlyphCache& c)
{
    cache_reset(c, kFace, 24, 12);
    const uint8_t a[3 * 2] = {1, 2, 3, 4, 5, 6};
    const uint8_t b[3 * 3] = {9, 8, 7, 6, 5, 4, 3, 2, 1};
    cache_add(c, 0x82A0, 2, a, 2);   // "あ"
    cache_add(c, 'A', 3, b, 3);
}

static uint32_t Get32(const std::vector<uint8_t>& v, size_t at) { return v[at] | v[at + 1] << 8 | v[at + 2] << 16 | uint32_t(v[at + 3]) << 24; }
static void Put32(std::vector<uint8_t>& v, size_t at, uint32_t x) { for (int i = 0; i < 4; ++i) v[at + i] = uint8_t(x >> (8 * i)); }

TEST_F(GlyphCacheTest, FileLayoutAndRoundTrip)
{
    auto c = std::make_unique<GlyphCache>();
    TwoGlyphs(*c);
    EXPECT_TRUE(c->dirty);
    std::vector<uint8_t> f = cache_serialize(*c);
    ASSERT_EQ(f.size(), size_t(kCacheHeaderBytes) + 4 + 6 + 9);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(f.data())), kFace);
    EXPECT_EQ(Get32(f, 260), 24u);
    EXPECT_EQ(Get32(f, 264), 12u);
    EXPECT_EQ(f[268 + 0x82A0], 2);
    EXPECT_EQ(f[268 + 'A'], 3);
    EXPECT_EQ(Get32(f, 65804 + 4 * 0x82A0), 4u);        // after the four unused bytes
    EXPECT_EQ(Get32(f, 65804 + 4 * 'A'), 10u);
    EXPECT_EQ(Get32(f, 327952), 19u);                   // data length
    EXPECT_EQ(f[327960 + 4], 1);
    EXPECT_EQ(f[327960 + 10 + 8], 1);

    auto d = std::make_unique<GlyphCache>();
    ASSERT_TRUE(cache_parse(*d, f.data(), f.size(), kFace, 24, 12));
    EXPECT_FALSE(d->dirty);
    EXPECT_TRUE(cache_has(*d, 0x82A0));
    EXPECT_TRUE(cache_has(*d, 'A'));
    EXPECT_FALSE(cache_has(*d, 'B'));
    EXPECT_EQ(d->data, c->data);
    EXPECT_EQ(std::memcmp(d->advance, c->advance, sizeof d->advance), 0);
    EXPECT_EQ(std::memcmp(d->offset, c->offset, sizeof d->offset), 0);
}

// The capacity written into the file: 0x80000 bytes at first, one more step as soon as a glyph
// of four times its rows might not fit (w x recorded height + length + 16 reaches it), and the
// length read plus one step after a load.
TEST_F(GlyphCacheTest, TheDataCapacityGrowsInFixedSteps)
{
    auto c = std::make_unique<GlyphCache>();
    cache_reset(*c, kFace, 400, 400);   // 100 rows: a glyph of 255 columns takes 25500 bytes
    std::vector<uint8_t> glyph(255 * 100, 7);
    struct Step { int glyphs; uint32_t capacity; };
    // 17 glyphs: length 433504, and 255 x 400 + 433504 + 16 >= 0x80000, so the 18th grows it
    // although 25500 more bytes would still fit.
    const Step steps[] = {{0, 0x80000}, {17, 0x80000}, {18, 0x100000}};
    int added = 0;
    for (const Step& s : steps) {
        for (; added < s.glyphs; ++added) cache_add(*c, 0x889F + added, 255, glyph.data(), 255);
        std::vector<uint8_t> f = cache_serialize(*c);
        EXPECT_EQ(Get32(f, 327952), 4u + 25500u * uint32_t(s.glyphs)) << s.glyphs;
        EXPECT_EQ(Get32(f, 327948), s.capacity) << s.glyphs;
    }
    std::vector<uint8_t> f = cache_serialize(*c);
    auto d = std::make_unique<GlyphCache>();
    ASSERT_TRUE(cache_parse(*d, f.data(), f.size(), kFace, 400, 400));
    EXPECT_EQ(Get32(cache_serialize(*d), 327948), 4u + 25500u * 18 + 0x80000);
}

TEST_F(GlyphCacheTest, DamagedOrForeignFilesAreIgnored)
{
    auto c = std::make_unique<GlyphCache>();
    TwoGlyphs(*c);
    const std::vector<uint8_t> good = cache_serialize(*c);
    struct Case { const char* name; void (*damage)(std::vector<uint8_t>&); const char* face; int w, h; };
    const Case cases[] = {
        {"empty file", [](std::vector<uint8_t>& f) { f.clear(); }, kFace, 24, 12},
        {"short header", [](std::vector<uint8_t>& f) { f.resize(327959); }, kFace, 24, 12},
        {"glyph data shorter than its length", [](std::vector<uint8_t>& f) { f.resize(f.size() - 1); }, kFace, 24, 12},
        {"length past the file", [](std::vector<uint8_t>& f) { Put32(f, 327952, 0x7FFFFFFF); }, kFace, 24, 12},
        {"length below the unused bytes", [](std::vector<uint8_t>& f) { Put32(f, 327952, 3); }, kFace, 24, 12},
        {"offset past the data", [](std::vector<uint8_t>& f) { Put32(f, 65804 + 4 * 'A', 17); }, kFace, 24, 12},
        {"offset into the unused bytes", [](std::vector<uint8_t>& f) { Put32(f, 65804 + 4 * 'A', 2); }, kFace, 24, 12},
        {"advance past the data", [](std::vector<uint8_t>& f) { f[268 + 'A'] = 200; }, kFace, 24, 12},
        {"face without its NUL", [](std::vector<uint8_t>& f) { std::memset(f.data(), 'x', 260); }, kFace, 24, 12},
        {"another face", [](std::vector<uint8_t>&) {}, "ＭＳ 明朝", 24, 12},
        {"another width", [](std::vector<uint8_t>&) {}, kFace, 28, 12},
        {"another height", [](std::vector<uint8_t>&) {}, kFace, 24, 16},
        {"zero rows", [](std::vector<uint8_t>& f) { Put32(f, 264, 0); }, kFace, 24, 0},
    };
    for (const Case& k : cases) {
        std::vector<uint8_t> f = good;
        k.damage(f);
        auto d = std::make_unique<GlyphCache>();
        EXPECT_FALSE(cache_parse(*d, f.data(), f.size(), k.face, k.w, k.h)) << k.name;
    }
    // A glyph whose advance or offset is 0 is simply not cached.
    std::vector<uint8_t> f = good;
    f[268 + 'A'] = 0;
    auto d = std::make_unique<GlyphCache>();
    ASSERT_TRUE(cache_parse(*d, f.data(), f.size(), kFace, 24, 12));
    EXPECT_FALSE(cache_has(*d, 'A'));
    EXPECT_TRUE(cache_has(*d, 0x82A0));
}

static std::string NativeCachePath(const std::string& dir, const char* prefix, int w, int h)
{
    char name[64];
    std::snprintf(name, sizeof name, "_%03dx%03d.fcd", w, h);
    return dir + "/savedata/" + prefix + "_" + SjisToUtf8(kFace) + name;
}

TEST_F(GlyphCacheTest, DrawingFillsTheCacheWhichPersistsAcrossAClose)
{
    text_cache_open(kFace, 12, 6);
    TextContext c = Ctx(12);
    text_context_update_usecache(c);
    ASSERT_EQ(c.usecache, 1);
    Rect r;
    text_draw(&c, screen, "あいA", &r);
    LineMaskView m = text_line_mask();
    std::vector<std::string> drawn = MaskRows(m.bits, m.stride, r.w, m.height);
    ASSERT_TRUE(cache_has(g_glyphCache, Code("あ")));
    ASSERT_TRUE(cache_has(g_glyphCache, Code("い")));
    ASSERT_TRUE(cache_has(g_glyphCache, 'A'));
    EXPECT_EQ(g_glyphCache.advance['A'], 5);   // the one-pixel rule is kept in the cache
    // The cached rows are the mask's columns of that character.
    const uint8_t* g = g_glyphCache.data.data() + g_glyphCache.offset[Code("い")];
    for (int y = 0; y < 12; ++y) EXPECT_EQ(std::memcmp(g + 12 * y, m.bits + y * m.stride + 12, 12), 0) << y;

    text_cache_flush();
    EXPECT_EQ(g_glyphCache.face[0], 0);
    std::string path = NativeCachePath(dir, "fc", 24, 48);
    std::vector<uint8_t> file = ReadBytes(path);
    ASSERT_EQ(file.size(), size_t(kCacheHeaderBytes) + 4 + 12 * (12 + 12 + 5)) << path;

    // A later run: the same glyphs come from the file and draw the same mask.
    text_cache_open(kFace, 12, 6);
    EXPECT_TRUE(cache_has(g_glyphCache, Code("い")));
    EXPECT_FALSE(g_glyphCache.dirty);
    text_draw(&c, screen, "あいA", &r);
    m = text_line_mask();
    EXPECT_EQ(MaskRows(m.bits, m.stride, r.w, m.height), drawn);
    EXPECT_FALSE(g_glyphCache.dirty);
}

TEST_F(GlyphCacheTest, AContextSetBeforeTheCacheOpenedDoesNotUseIt)
{
    TextContext c = Ctx(12);
    text_context_update_usecache(c);
    EXPECT_EQ(c.usecache, 0);
    text_cache_open(kFace, 12, 6);
    text_draw(&c, screen, "あ", nullptr);
    EXPECT_FALSE(cache_has(g_glyphCache, Code("あ")));
    // A context whose cache was replaced by one for another size neither reads nor fills it.
    text_context_update_usecache(c);
    ASSERT_EQ(c.usecache, 1);
    text_cache_open(kFace, 16, 8);
    text_draw(&c, screen, "い", nullptr);
    EXPECT_FALSE(cache_has(g_glyphCache, Code("い")));
    // Nor does drawing at factor 1 feed the 4x cache.
    text_cache_open(kFace, 12, 6);
    text_context_update_usecache(c);
    g_fontAntialias = 0;
    text_draw(&c, screen, "う", nullptr);
    EXPECT_FALSE(cache_has(g_glyphCache, Code("う")));
}

TEST_F(GlyphCacheTest, WritingRulesOnClose)
{
    struct Case { const char* name; const char* settings; bool draw; const char* prefix; bool written; };
    const Case cases[] = {
        {"a dirty cache is written", "", true, "fc", true},
        {"a clean cache is not", "", false, "fc", false},
        {"LOADSAVEDISABLE stops writing", "LOADSAVEDISABLE 1", true, "fc", false},
        {"FONTCACHESMART names the file fca_", "FONTCACHESMART 1", true, "fca", true},
    };
    for (const Case& k : cases) {
        Settings(k.settings);
        plat_remove_tree(dir + "/savedata");
        text_cache_open(kFace, 12, 6);
        TextContext c = Ctx(12);
        text_context_update_usecache(c);
        if (k.draw) text_draw(&c, screen, "か", nullptr);
        text_cache_open("", 12, 6);   // an empty face closes (writing when dirty) and opens nothing
        EXPECT_EQ(g_glyphCache.face[0], 0) << k.name;
        EXPECT_EQ(plat_is_file(NativeCachePath(dir, k.prefix, 24, 48)), k.written) << k.name;
    }
}

TEST_F(GlyphCacheTest, DamagedFileOnDiskGivesAnEmptyCacheThatIsWrittenAnew)
{
    plat_make_dirs(dir + "/savedata");
    std::string path = NativeCachePath(dir, "fc", 24, 48);
    {
        std::ofstream out(path, std::ios::binary);
        out << "not a glyph cache";
    }
    text_cache_open(kFace, 12, 6);
    EXPECT_STREQ(g_glyphCache.face, kFace);
    EXPECT_EQ(g_glyphCache.recHeight, 48);
    EXPECT_EQ(g_glyphCache.data.size(), 4u);
    TextContext c = Ctx(12);
    text_context_update_usecache(c);
    text_draw(&c, screen, "き", nullptr);
    text_cache_flush();
    auto d = std::make_unique<GlyphCache>();
    std::vector<uint8_t> f = ReadBytes(path);
    ASSERT_TRUE(cache_parse(*d, f.data(), f.size(), kFace, 24, 48));
    EXPECT_TRUE(cache_has(*d, Code("き")));
}

TEST_F(GlyphCacheTest, FaceNamesCannotLeaveTheSaveFolder)
{
    std::string name = text_cache_file_name("../../etc/x\\y", 24, 48);
    EXPECT_EQ(name, dir + "/savedata/fc_.._.._etc_x_y_024x048.fcd");
    // Double-byte characters whose trail byte is '\' stay whole ("ソ" is 0x83 0x5C).
    EXPECT_EQ(text_cache_file_name("ソ", 8, 8), dir + "/savedata/fc_ソ_008x008.fcd");
    // A lead byte before '/' or a control byte makes no character: the '/' did not lead into
    // a sub-folder (found by the glyph-cache fuzz target).
    EXPECT_EQ(text_cache_file_name("\xf7/x\x81\x01", 8, 8), dir + "/savedata/fc_\xf7_x\x81__008x008.fcd");
}

TEST(PrerenderTable, TwoThousandTwoHundredTwentyTwoCharactersInOrder)
{
    const std::vector<uint32_t>& t = prerender_codes();
    ASSERT_EQ(t.size(), 2222u);
    EXPECT_EQ(std::set<uint32_t>(t.begin(), t.end()).size(), t.size());
    EXPECT_EQ(t[0], Code("　"));
    EXPECT_EQ(t[30], Code("ｗ"));
    EXPECT_EQ(t[31], Code("ぁ"));
    EXPECT_EQ(t[31 + 82], Code("ん"));
    EXPECT_EQ(t[31 + 83], Code("ァ"));
    EXPECT_EQ(t[31 + 83 + 85], Code("ヶ"));
    EXPECT_EQ(t[31 + 83 + 86], Code("〝"));
    EXPECT_EQ(t[31 + 83 + 86 + 1], Code("〟"));
    // The kanji follow in ascending Shift-JIS order (lead byte first).
    auto sjis = [](uint32_t code) { return (code & 0xFF) << 8 | code >> 8; };
    for (size_t i = 31 + 83 + 86 + 3; i < t.size(); ++i) EXPECT_LT(sjis(t[i - 1]), sjis(t[i])) << i;
    for (uint32_t code : t) EXPECT_TRUE(SjisLead(uint8_t(code & 0xFF))) << std::hex << code;
}

TEST_F(GlyphCacheTest, StartUpBuildsTheConfiguredCachesOnce)
{
    Settings("FC_NAME ＭＳ|ゴシック\nFC_HEIGHT 8\nFC_WIDTH 4\nFC_NAME2 ＭＳ|明朝\nFC_HEIGHT2 0\nFC_WIDTH2 4");
    text_cache_prebuild_from_settings();
    std::string path = NativeCachePath(dir, "fc", 16, 32);
    std::vector<uint8_t> f = ReadBytes(path);
    auto c = std::make_unique<GlyphCache>();
    ASSERT_TRUE(cache_parse(*c, f.data(), f.size(), kFace, 16, 32)) << path;
    for (uint32_t code : prerender_codes()) ASSERT_TRUE(cache_has(*c, code)) << std::hex << code;
    EXPECT_EQ(c->advance[Code("あ")], 8);
    // The pre-built glyph is the one drawing would have cached.
    text_cache_open(kFace, 8, 4);
    TextContext ctx = Ctx(8);
    text_context_update_usecache(ctx);
    g_glyphCache.advance[Code("漢")] = 0;   // drawn afresh, then compared with the file's
    text_draw(&ctx, screen, "漢", nullptr);
    const uint8_t* drawn = g_glyphCache.data.data() + g_glyphCache.offset[Code("漢")];
    const uint8_t* built = c->data.data() + c->offset[Code("漢")];
    EXPECT_EQ(std::memcmp(drawn, built, 8 * 8), 0);
    CloseCacheQuietly();
    // The second set has a zero height: nothing. An existing file is not built again.
    EXPECT_FALSE(plat_is_dir(dir + "/savedata") && plat_is_file(dir + "/savedata/fc_" + SjisToUtf8("ＭＳ 明朝") + "_016x000.fcd"));
    struct stat before{};
    stat(path.c_str(), &before);
    std::ofstream(path, std::ios::binary | std::ios::app) << "x";   // marks the file
    text_cache_prebuild_from_settings();
    EXPECT_EQ(ReadBytes(path).size(), f.size() + 1);
    // With LOADSAVEDISABLE nothing is built.
    plat_remove_tree(dir + "/savedata");
    Settings("FC_NAME ＭＳ|ゴシック\nFC_HEIGHT 8\nFC_WIDTH 4\nLOADSAVEDISABLE 1");
    text_cache_prebuild_from_settings();
    EXPECT_FALSE(plat_is_file(path));
}
