// glyph_test.cpp -- the rasteriser: the 4x4 reduction, golden glyph masks at factor 4 and 1, the
// Mincho thickening, the advance rules, face lookup, the Japanese face behind a Latin one, and
// drawing past the line mask.
#include "text_fixture.h"
#include <cstring>

using Glyphs = TextTest;

// The filter on one 4x4 block: weights 1 on the rim, 2 in the middle, sum / 20.
TEST(Reduction, WeightedBlockAverage)
{
    struct Case { const char* name; std::vector<std::pair<int, int>> ink; int expect; };
    const Case cases[] = {
        {"no ink", {}, 255},
        {"all ink", {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {0, 1}, {1, 1}, {2, 1}, {3, 1}, {0, 2}, {1, 2}, {2, 2}, {3, 2}, {0, 3}, {1, 3}, {2, 3}, {3, 3}}, 0},
        {"one corner", {{0, 0}}, 255 * 19 / 20},
        {"one middle pixel", {{1, 1}}, 255 * 18 / 20},
        {"the four middle pixels", {{1, 1}, {2, 1}, {1, 2}, {2, 2}}, 255 * 12 / 20},
        {"the top row", {{0, 0}, {1, 0}, {2, 0}, {3, 0}}, 255 * 16 / 20},
    };
    for (const Case& c : cases) {
        uint8_t work[4 * 8];
        std::memset(work, 255, sizeof work);
        for (auto [x, y] : c.ink) work[y * 8 + x + 2] = 0;   // block at x0 = 2
        uint8_t out = 7;
        reduce_glyph4(work, 8, 4, 8, 2, 1, 1, &out, 1);
        EXPECT_EQ(out, c.expect) << c.name;
    }
}

TEST(Reduction, PixelsOutsideTheWorkBitmapCountAsNoInk)
{
    uint8_t work[4 * 4];
    std::memset(work, 0, sizeof work);
    uint8_t out[3] = {};
    // Blocks at x = -4 (outside), 0 (inside), 4 (outside); the bitmap is 4 x 4, all ink.
    reduce_glyph4(work, 4, 4, 4, -4, 3, 1, out, 3);
    EXPECT_EQ(out[0], 255);
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(out[2], 255);
    // Half a block outside: the two inside columns (weights 1+2+2+1 each) carry ink.
    reduce_glyph4(work, 4, 4, 4, 2, 1, 1, out, 1);
    EXPECT_EQ(out[0], 255 * 10 / 20);
}

// Golden masks, made once from IPAGothic / IPAMincho (fonts-ipafont) and looked at: '#' full
// ink, '*', '+', '-' partial, '.' none.
static std::vector<std::string> DrawRows(const TextContext& c, const char* text, int* width = nullptr)
{
    Rect r;
    int w = text_draw(&c, gfx_front_buffer(), text, &r);
    if (width) *width = w;
    LineMaskView m = text_line_mask();
    return MaskRows(m.bits, m.stride, w, m.height);
}

TEST_F(Glyphs, GothicAtFactorFourMatchesTheGoldenMask)
{
    int w = 0;
    std::vector<std::string> rows = DrawRows(Ctx(12), "あA。", &w);
    EXPECT_EQ(w, 12 + 5 + 12);
    const std::vector<std::string> golden = {
        ".............................",
        "....++........-..............",
        "....+--++.....#+.............",
        "..**#*+--....-+*.............",
        "....*-.*.....+-*.............",
        "....******...*.*-............",
        "..-*#.*-.+*..#+*+............",
        "..*-*-+...#.-*++*............",
        ".++.**....#.++..#.-+-........",
        ".+++#-...*-.*-..*.*.*........",
        "..+----**-..-.....*.*........",
        "..................-+-........",
    };
    EXPECT_EQ(rows, golden);
}

// A Latin face (DejaVu Sans, fonts-dejavu-core) lacks the Japanese characters: they come from
// IPAGothic at the same size, pixel for pixel as IPAGothic itself draws them, with their own
// advance; the Latin letters stay the Latin face's.
TEST_F(Glyphs, JapaneseInALatinFaceIsDrawnWithTheJapaneseFace)
{
    ASSERT_NE(raster_face_file("DejaVu Sans"), raster_face_file("IPAGothic")) << "fonts-dejavu-core is installed";
    TextContext latin = Ctx(12), gothic = Ctx(12);
    text_context_set_face(latin, "DejaVu Sans");
    text_context_set_face(gothic, "IPAGothic");
    for (const char* japanese : {"あ", "漢", "。"}) {
        int wl = 0, wg = 0;
        std::vector<std::string> fromLatin = DrawRows(latin, japanese, &wl);
        std::vector<std::string> fromGothic = DrawRows(gothic, japanese, &wg);
        EXPECT_EQ(wl, wg) << japanese;
        EXPECT_EQ(fromLatin, fromGothic) << japanese << " is drawn, not the Latin face's empty box";
    }
    EXPECT_NE(DrawRows(latin, "g"), DrawRows(gothic, "g")) << "the Latin letters keep their face";
}

TEST_F(Glyphs, MinchoIsDrawnFourTimesUnlessTheCacheIsSmart)
{
    TextContext m = Ctx(12);
    text_context_set_face(m, "ＭＳ 明朝");
    ASSERT_EQ(m.mincho, 1);
    const std::vector<std::string> thick = {
        "...+*+......",
        "....+##-....",
        ".....-#-....",
        "..+++*#..+-.",
        "....++#.-#+.",
        ".++*#*#+#*..",
        "...**+*#+...",
        "..-#-++#*...",
        "..#*.++-##-.",
        ".**..++.-##-",
        "+*.+##+...-.",
        "....-+-.....",
    };
    EXPECT_EQ(DrawRows(m, "永"), thick);
    Settings("FONTCACHESMART 1");
    const std::vector<std::string> plain = {
        "............",
        "....-+*.....",
        "......--....",
        "...---*.....",
        "......*..++.",
        ".---*.*.-*..",
        "....*.+++...",
        "...+-.+--...",
        "...*..+.*+..",
        "..*...+..+*-",
        ".+..+++...-.",
        ".....+-.....",
    };
    EXPECT_EQ(DrawRows(m, "永"), plain);
}

TEST_F(Glyphs, FactorOneDrawsAtTheCellSizeWithoutFilter)
{
    g_fontAntialias = 0;
    int w = 0;
    std::vector<std::string> rows = DrawRows(Ctx(12), "あA", &w);
    EXPECT_EQ(w, 12 + 6);   // factor 1: the extent as it is, no one-pixel rule
    const std::vector<std::string> golden = {
        "..................",
        "..................",
        "....#.........##..",
        "..######......##..",
        "....#..#......##..",
        "....#####....#.#..",
        "...##.#..#...#..#.",
        "..#.#.#...#..####.",
        ".#..##....#..#..#.",
        ".#..#....#..##..##",
        "..###..##.........",
        "..................",
    };
    EXPECT_EQ(rows, golden);
    // Mode 2 draws at factor 1 only while skipping.
    g_fontAntialias = 2;
    EXPECT_EQ(text_factor(), 4);
    g_skip.all = true;
    EXPECT_EQ(text_factor(), 1);
}

TEST_F(Glyphs, AdvanceRules)
{
    struct Case { const char* name; int height; const char* ch; bool layout; int antialias; int expect; };
    const Case cases[] = {
        {"two-byte at factor 4: the rounded quarter", 12, "あ", false, 1, 12},
        {"one-byte at factor 4: one pixel less", 12, "A", false, 1, 5},
        {"one-byte in the line layout: no reduction", 12, "A", true, 1, 6},
        {"half-width katakana is one byte", 12, "ｱ", false, 1, 5},
        {"factor 1: the extent itself", 12, "A", false, 0, 6},
        {"odd height: the width basis gains half a factor", 21, "A", false, 1, 10},
        {"odd height, two-byte", 21, "あ", false, 1, 21},
        {"height 8", 8, "。", false, 1, 8},
    };
    for (const Case& c : cases) {
        g_fontAntialias = c.antialias;
        TextContext ctx = Ctx(c.height);
        EXPECT_EQ(text_char_advance(ctx, Code(c.ch), c.layout), c.expect) << c.name;
    }
}

TEST_F(Glyphs, FaceNamesMapToTheDebianJapaneseFonts)
{
    struct Case { const char* face; const char* family; };
    const Case cases[] = {
        {"ＭＳ ゴシック", "IPAGothic"},
        {"ＭＳ 明朝", "IPAMincho"},
        {"ＭＳ Ｐゴシック", "IPAPGothic"},
        {"ＭＳ Ｐ明朝", "IPAPMincho"},
        {"MS Gothic", "IPAGothic"},
        {"A face no font has", "IPAGothic"},   // the fallback
        {"", "IPAGothic"},
    };
    for (const Case& c : cases) {
        std::string file = raster_face_file(c.face);
        EXPECT_FALSE(file.empty()) << c.face;
        EXPECT_EQ(file, raster_face_file(c.family)) << c.face;
    }
    EXPECT_NE(raster_face_file("IPAGothic"), raster_face_file("IPAMincho"));
}

TEST_F(Glyphs, TextPastTheLineMaskIsCountedButNotDrawn)
{
    Settings("CLIENT_WIDTH 30");
    TextContext c = Ctx(12);
    Rect r;
    int w = text_draw(&c, gfx_front_buffer(), "あいうえお", &r);
    EXPECT_EQ(w, 60);
    EXPECT_EQ(r.w, 60);
    LineMaskView m = text_line_mask();
    EXPECT_EQ(m.width, 30);
    // The third character is cut at the mask's edge; nothing beyond it exists to draw on.
    int ink = 0;
    for (int y = 0; y < m.height; ++y)
        for (int x = 24; x < 30; ++x) ink += m.bits[y * m.stride + x] < 128;
    EXPECT_GT(ink, 0);
}

TEST_F(Glyphs, OddTextDrawsSafely)
{
    TextContext c = Ctx(12);
    struct Case { const char* name; const char* text; int minWidth; };
    const Case cases[] = {
        {"a lone lead byte at the end", "あ\x82", 12},
        {"an invalid double-byte pair", "\x85\x40" "A", 5},
        {"control bytes", "\x01\x02\t", 0},
        {"half-width katakana", "ｱｲｳ", 15},
    };
    for (const Case& k : cases) {
        Rect r;
        int w = text_draw(&c, gfx_front_buffer(), k.text, &r);
        EXPECT_GE(w, k.minWidth) << k.name;
    }
    // Cells the rasteriser does not draw: nothing is drawn, no page is touched.
    for (int h : {0, -5, 5000}) {
        TextContext big = Ctx(12);
        big.height = h;
        gfx_clear_change_log();
        EXPECT_EQ(text_draw(&big, gfx_front_buffer(), "あ", nullptr), 0) << h;
        EXPECT_TRUE(gfx_change_log().empty()) << h;
    }
}
