// builtins_test.cpp -- the fontout built-ins (font stacks, box alignment, missing pages), private
// font files, and the console built-ins that are not message codes.
#include "script_fixture.h"
#include <fstream>

using TextBuiltins = TextScriptTest;

TEST_F(TextBuiltins, FontoutDrawsAtTheCursorAndAlignsInABox)
{
    Start(R"(
entry $main() {
    var _p = page_create(300, 100);
    fontout_locate(_p, 10, 20);
    fontout_font("ＭＳ ゴシック", 16);
    fontout_color(0xFFFFFF);
    fontout("あい");
    @x1 = 1;
    fontout_push();
    fontout_locate(_p, 0, 50);
    fontout("あ", 100, 40, -2);
    fontout_pop();
    fontout("う");
    fontout_push();
    fontout_locate(_p, 0, 50);
    fontout("あ", 100, 40, 0);
    fontout_pop();
    fontout_push();
    fontout_locate(_p, 0, 50);
    fontout("あ", 100, 40, -1);
    @page = _p;
}
)");
    Run(10);
    std::vector<ChangeRecord> log = gfx_change_log();
    ASSERT_GE(log.size(), 5u);
    // The first draw at (10, 20), 2 x 16 wide; the cursor moved on: "う" at 42.
    EXPECT_EQ(log[0].rect.x, 10);
    EXPECT_EQ(log[0].rect.y, 20);
    EXPECT_EQ(log[0].rect.w, 32);
    EXPECT_EQ(log[0].rect.h, 16);
    // Right-aligned in a 100 x 40 box at (0, 50): x = 100 - 20, y = 50 + (40 - 20) / 2 (a
    // fresh record has the default 20-pixel cell).
    EXPECT_EQ(log[1].rect.x, 80);
    EXPECT_EQ(log[1].rect.y, 60);
    EXPECT_EQ(log[2].rect.x, 42);   // the popped record goes on where it was
    EXPECT_EQ(log[2].rect.y, 20);
    EXPECT_EQ(log[3].rect.x, 40);   // centred
    EXPECT_EQ(log[4].rect.x, 0);    // left
}

TEST_F(TextBuiltins, MissingPagesAreReported)
{
    Start(R"(
entry $main() {
    fontout_locate(123456, 5, 5);
    @after_locate = 1;
    var _p = page_create(10, 10);
    fontout_locate(_p, 0, 0);
    page_release(_p);
    fontout("あ");
    console_set(98765, 1, 2, 3, 4);
}
)");
    Run(10);
    EXPECT_EQ(NewErrors(), 3);
    EXPECT_TRUE(LastErrorHas("console_set : ページが存在しません"));
    EXPECT_EQ(g_console.ctx.page, screen->handle);   // the default output page
    EXPECT_EQ(g_console.ctx.left, 1);
    EXPECT_EQ(g_console.ctx.x, 1);
}

TEST_F(TextBuiltins, LoadFontReportsMissingAndBrokenFiles)
{
    std::string cwd = dir + "/game";
    plat_make_dirs(cwd + "/font");
    ASSERT_TRUE(plat_set_current_folder(cwd));
    { std::ofstream(cwd + "/font/broken.ttf") << "not a font at all"; }
    Start(R"(
entry $main() {
    load_font("missing.ttf");
    @e1 = 1;
    load_font("broken.ttf");
    @e2 = 1;
}
)");
    Run(10);
    EXPECT_EQ(NewErrors(), 2);
    EXPECT_TRUE(LastErrorHas("load_font: ファイル[broken.ttf]はフォントとして読めません"));
    EXPECT_EQ(Global("@e2"), 1);
    // A face nobody has still draws (with the fallback face).
    TextContext c = Ctx(12);
    text_context_set_face(c, "BrokenFace");
    EXPECT_EQ(text_draw(&c, screen, "あ", nullptr), 12);
    plat_set_current_folder(dir);
}

TEST_F(TextBuiltins, LoadFontFindsTheFileWithoutRegardToCase)
{
    // A copy of the Mincho font, found without regard to case and taken as a font.
    std::string src = raster_face_file("IPAMincho");
    ASSERT_FALSE(src.empty());
    std::string cwd = dir + "/game";
    plat_make_dirs(cwd);
    std::string bytes;
    ASSERT_TRUE(plat_read_file(src, bytes, size_t(64) << 20));
    ASSERT_TRUE(plat_write_file_atomic(cwd + "/MyFont.TTF", bytes.data(), bytes.size(), false));
    ASSERT_TRUE(plat_set_current_folder(cwd));
    Start(R"(
entry $main() { load_font("myfont.ttf"); }
)");
    Run(5);
    EXPECT_EQ(NewErrors(), 0);
    plat_set_current_folder(dir);
}

TEST_F(TextBuiltins, ConsoleQueriesAndTheWindowEvents)
{
    Start(std::string(kHandlers) + R"(
entry $main() {
    $register();
    console_set(get_frontbuffer(), 30, 40, 300, 200);
    console_cursor_set(50, 70);
    @x = console_x();
    @y = console_y();
    @ax = console_abs_x();
    console_font("ＭＳ ゴシック", 18);
    @h = console_font_height();
    message_window_open(3, 4);
    message_window_open();
    @open = message_window_is_open();
    message_window_close();
    message_window_close();
    message_nowait_on();
    @nw = 1;
}
)");
    Run(10);
    EXPECT_EQ(Global("@x"), 20);
    EXPECT_EQ(Global("@y"), 30);
    EXPECT_EQ(Global("@ax"), 50);
    EXPECT_EQ(Global("@h"), 18);
    EXPECT_EQ(Global("@open"), 1);
    EXPECT_EQ(Global("@opened"), 1);
    EXPECT_EQ(Global("@closed"), 1);
    EXPECT_EQ(g_console.ctx.nowait, 1);
}
