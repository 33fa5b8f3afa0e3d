// sprite_builtins_test.cpp -- the sprite, screen and copy built-ins as scripts call them: bad
// handles and arguments with their messages, creation forms, push and pop, and the waits in
// compiled scripts run by the frame loop.
#include "graphics/sprite.h"
#include "helpers.h"
#include "platform/base.h"
#include "platform/platform.h"
#include "tests/support/compile.h"
#include "vm/frameloop.h"
#include "vm/object.h"
#include "vm/thread.h"
#include "tests/support/builtin_call.h"
#include <cmath>
#include <png.h>
#include <variant>

namespace {

using Arg = BuiltinArg;

class SpriteBuiltins : public GfxTest {
protected:
    ScriptThread* thread_ = nullptr;
    Page* screen_ = nullptr;
    void SetUp() override
    {
        GfxTest::SetUp();
        thread_ = NewScriptThread(0);
        MakeCurrent(thread_);
        screen_ = page_create(640, 480, PAGE_24, true, true);
        gfx_set_main_screen(screen_);
        plat_set_clock_step(10);
    }
    void TearDown() override
    {
        while (g_threadList) ReleaseThread(g_threadList);
        MakeCurrent(nullptr);
        FreeAllObjects();
        ResetLoopState();
        ResetFrameHooks();
        plat_set_clock_step(0);
        g_updateSuspend = 0;
        GfxTest::TearDown();
    }
    int32_t Call(const char* builtin, std::vector<Arg> args)
    {
        MakeCurrent(thread_);
        g_lastScriptError.clear();
        return CallBuiltinForTest(builtin, args).value;
    }
    // The message of the last report without the call trace behind it.
    static std::string Message()
    {
        std::string e = LastError();
        size_t nl = e.find('\n');
        return nl == std::string::npos ? e : e.substr(0, nl);
    }
    static int32_t H(const Page* p) { return int32_t(p->handle); }
};

TEST_F(SpriteBuiltins, MissingSpritesAndPagesAreReportedByName)
{
    Page* p = page_create(8, 8, PAGE_24, false, true);
    int32_t s = Call("sprite_create", {H(p)});
    ASSERT_NE(s, 0);
    const int32_t none = 0x7FFF0000;
    struct Case { const char* builtin; std::vector<Arg> args; const char* message; };
    const Case cases[] = {
        {"sprite_release", {none}, "sprite_release : スプライトが存在しません"},
        {"sprite_move", {none, 1, 2}, "sprite_move : スプライトが存在しません"},
        {"sprite_len_x", {none}, "sprite_len_x : スプライトが存在しません"},
        {"sprite_len_y", {0}, "sprite_len_x : スプライトが存在しません"},
        {"ps_sprite_get_page", {none}, "ps_sprite_get_page: スプライトが存在しません"},
        {"sprite_clip", {none, 0, 0, 1, 1}, "sprite_clip: スプライトが存在しません"},
        {"sprite_push", {none}, "sprite_push: スプライトが存在しません"},
        {"sprite_pop", {none}, "sprite_pop: スプライトが存在しません"},
        {"sprite_rotate", {none, 1.0f}, "sprite_rotate : スプライトが存在しません"},
        {"sprite_priority_high", {none}, "sprite_priority_high : 第１パラメータのスプライトが存在しません"},
        {"sprite_priority_low_single", {s, none}, "sprite_priority_low_single : 第２パラメータのスプライトが存在しません"},
        {"sprite_paste", {s, none}, "sprite_paste : 出力先ページが存在しません"},
        {"sprite_create", {none}, "sprite_create : ページが存在しません"},
        {"sprite_create", {s}, "sprite_create : ページが存在しません"},   // a sprite is not a page
        {"sprite_create", {H(p), 0, 0, 4, 4, none}, "sprite_create : 転送先ページが存在しません"},
        {"invalidate_rect", {none}, "invalidate_rect : ページが存在しません"},
        {"set_frontbuffer", {none}, "set_frontbuffer : ページが存在しません"},
        {"grp_modcopy", {none, 0, 0, 1, 1, H(p), 0, 0, 1, 1}, "grp_modcopy : 転送元ページが存在しません"},
        {"grp_modcopy", {H(p), 0, 0, 1, 1, none, 0, 0, 1, 1}, "grp_modcopy : 転送先ページが存在しません"},
        {"grp_modify_copy", {none, 0, 0, 1, 1, H(p), 0, 0, 1, 1, 0.0f, 1.0f, 1.0f}, "grp_modify_copy : 転送元ページが存在しません"},
        {"make_thumbnail", {H(p), 0, 0, 8, 8, none, 0, 0, 2, 2}, "make_thumbnail: 作成元ページが存在しません"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Call(c.builtin, c.args), c.builtin == std::string("set_frontbuffer") ? H(screen_) : 0) << c.builtin;
        EXPECT_EQ(Message(), c.message) << c.builtin;
    }
    EXPECT_EQ(Call("sprite_exists", {none}), 0);
    EXPECT_EQ(Call("sprite_exists", {s}), 1);
    EXPECT_EQ(Call("page_exists", {s}), 0);   // handles of one value space, never shared
    EXPECT_EQ(Call("sprite_exists", {H(p)}), 0);
}

TEST_F(SpriteBuiltins, CreationFormsAndSizes)
{
    Page* p = page_create(30, 20, PAGE_24, false, true);
    int32_t whole = Call("sprite_create", {H(p)});
    EXPECT_EQ(Call("sprite_len_x", {whole}), 30);
    EXPECT_EQ(Call("sprite_len_y", {whole}), 20);
    EXPECT_EQ(Call("ps_sprite_get_page", {whole}), H(p));
    // a wrong count: the message, then the whole page for 2 to 4 values
    int32_t three = Call("sprite_create", {H(p), 1, 2});
    EXPECT_EQ(Message(), "sprite_create : パラメータは１個か５個か６個(_no, _x, _y, _xl, _y, _topage)のどれかにして下さい");
    EXPECT_EQ(Call("sprite_len_x", {three}), 30);
    // sizes of 0 or less become 1 after the message
    int32_t flat = Call("sprite_create", {H(p), 0, 0, 0, -5});
    EXPECT_EQ(Message(), "sprite_create : 大きさが０以下のスプライトは作成できません");
    EXPECT_EQ(Call("sprite_len_x", {flat}), 1);
    EXPECT_EQ(Call("sprite_len_y", {flat}), 1);
    // a clip far larger than the page (a sheet that does not fit) draws what the page has
    int32_t big = Call("sprite_create", {H(p), 0, 0, 0x7FFFFFFF, 0x7FFFFFFF});
    Call("sprite_move", {big, 0, 0});
    gfx_frame_step();
    EXPECT_EQ(Call("sprite_len_x", {big}), 0x7FFFFFFF);
    // six values: another output page
    Page* out = page_create(10, 10, PAGE_24, false, true);
    int32_t on = Call("sprite_create", {H(p), 0, 0, 5, 5, H(out)});
    EXPECT_EQ(sprite_find(uint32_t(on))->output, out);
    // a page a sprite shows cannot be released
    Call("page_release", {H(p)});
    EXPECT_TRUE(page_exists(p->handle));
}

TEST_F(SpriteBuiltins, CreateFileTakesAMaskOnlyOfEightBitsAndTheSameSize)
{
    // Pictures of 2 x 2 with masks: a 24-bit one (a JPEG), an 8-bit one of another size, and
    // a good one. A refused mask refuses the sprite (0) and leaves no page behind.
    auto rgb = [](int w, int h) { return EncodePng(w, h, PNG_COLOR_TYPE_RGB, std::vector<uint8_t>(size_t(w * h * 3), 90)); };
    auto rc8 = [](int w, int h, uint8_t v) {
        std::vector<uint8_t> idx(size_t(w * h), v);
        return Rc8File(w, h, rc8_compress(idx.data(), w, h));
    };
    MemFiles()["deep.png"] = rgb(2, 2);
    MemFiles()["deep_.jpg"] = EncodeJpeg(2, 2, 3, std::vector<uint8_t>(12, 9));
    MemFiles()["wide.png"] = rgb(2, 2);
    MemFiles()["wide_.rc8"] = rc8(3, 2, 0);
    MemFiles()["good.png"] = rgb(2, 2);
    MemFiles()["good_.rc8"] = rc8(2, 2, 77);
    MemFiles()["bare.png"] = rgb(2, 2);
    struct Case { const char* name; const char* message; };
    const Case refused[] = {
        {"deep", "sprite_create_file : ファイル[deep_.jpg]は8ビットでは有りません"},
        {"wide", "sprite_create_file : ページの大きさをそろえる必要が有ります。"},
    };
    auto livePages = [] { return page_count() - image_cache_page_count(); };   // not the cache's
    for (const Case& c : refused) {
        int pages = livePages();
        EXPECT_EQ(Call("sprite_create_file", {std::string(c.name)}), 0) << c.name;
        EXPECT_EQ(Message(), c.message) << c.name;
        EXPECT_EQ(livePages(), pages) << c.name;
    }
    int32_t good = Call("sprite_create_file", {std::string("good")});
    ASSERT_NE(good, 0);
    EXPECT_EQ(LastError(), "");
    Page* page = sprite_find(uint32_t(good))->source;
    ASSERT_NE(page->alpha_page, nullptr);
    EXPECT_EQ(page_row(page->alpha_page, 1)[1], 77);
    // Released with the sprite, alpha page too.
    uint32_t pageHandle = page->handle, alphaHandle = page->alpha_page->handle;
    Call("sprite_release", {good});
    EXPECT_FALSE(page_exists(pageHandle));
    EXPECT_FALSE(page_exists(alphaHandle));

    // Turned from the start: a picture without a mask gets an opaque alpha page.
    int32_t turned = Call("sprite_create_file_transformed", {std::string("bare")});
    ASSERT_NE(turned, 0);
    Sprite* t = sprite_find(uint32_t(turned));
    EXPECT_EQ(t->transformed, 1);
    ASSERT_NE(t->source->alpha_page, nullptr);
    EXPECT_EQ(page_row(t->source->alpha_page, 1)[1], 0);
    EXPECT_EQ(t->autoRelease, 1);

    // A wrong count: the message, then the whole picture.
    int32_t three = Call("sprite_create_file", {std::string("bare"), 1, 2});
    EXPECT_EQ(Message(), "sprite_create_file : パラメータは１個か５個か６個(_file, _x, _y, _xl, _yl, _topage)のどれかにして下さい");
    EXPECT_EQ(Call("sprite_len_x", {three}), 2);

    // A missing picture in product mode: a 1 x 1 sprite and no report.
    int oldMode = g_runMode;
    g_runMode = 1;
    int32_t missing = Call("sprite_create_file", {std::string("nowhere")});
    g_runMode = oldMode;
    ASSERT_NE(missing, 0);
    EXPECT_EQ(LastError(), "");
    EXPECT_EQ(Call("sprite_len_x", {missing}), 1);
    EXPECT_EQ(Call("sprite_len_y", {missing}), 1);
}

TEST_F(SpriteBuiltins, PushAndPopNestAndReportTheArea)
{
    Page* p = page_create(8, 8, PAGE_24, false, true);
    int32_t s = Call("sprite_create", {H(p)});
    Sprite* sp = sprite_find(uint32_t(s));
    Call("sprite_move", {s, 10, 10});
    gfx_frame_step();
    Call("sprite_push", {s});
    Call("sprite_push", {s});
    Call("sprite_pop", {s});
    EXPECT_FALSE(sprite_visible(sp));   // pushed twice, popped once
    Call("sprite_pop", {s});
    EXPECT_TRUE(sprite_visible(sp));
    Call("sprite_pop", {s});            // popping a visible sprite keeps it visible
    EXPECT_EQ(sp->hidden, 0);
    Call("sprite_push", {s});
    EXPECT_EQ(sp->hidden, -1);
    // without an argument: every sprite
    int32_t t = Call("sprite_create", {H(p)});
    Call("sprite_push", {});
    EXPECT_EQ(sp->hidden, -2);
    EXPECT_EQ(sprite_find(uint32_t(t))->hidden, -1);
    Call("sprite_pop", {});
    EXPECT_EQ(sprite_find(uint32_t(t))->hidden, 0);
}

TEST_F(SpriteBuiltins, BadTrackTablesScalesAndZooms)
{
    Page* p = page_create(8, 8, PAGE_24, false, true);
    int32_t s = Call("sprite_create", {H(p)});
    std::vector<Arg> many = {s};
    // in place: GCC 12 warns falsely (-Wmaybe-uninitialized) on moving a variant that may hold a string
    for (int i = 0; i < 65; ++i) { many.emplace_back(std::in_place_index<0>, i); many.emplace_back(std::in_place_index<0>, 100); }
    Call("sprite_animate_define", many);
    EXPECT_EQ(Message(), "sprite_animate_define : アニメデータが多すぎです！");
    EXPECT_EQ(sprite_find(uint32_t(s))->cell.state, 0);
    Call("sprite_alfa_define", many);
    EXPECT_EQ(Message(), "sprite_alfa_define : アニメデータが多すぎです！");
    Call("sprite_xmodify_set", {s, std::nanf("")});
    Call("sprite_ymodify_set", {s, 1e38f});
    Call("sprite_rotate", {s, 3.0e38f});
    Call("sprite_move", {s, 320, 240});
    gfx_frame_step();   // a buffer no larger than the screen, no hang
    Sprite* sp = sprite_find(uint32_t(s));
    ASSERT_NE(sp->buffer, nullptr);
    EXPECT_LE(int64_t(sp->buffer->width) * sp->buffer->height, 640 * 480);
    struct Zoom { const char* builtin; std::vector<Arg> args; };
    const Zoom zooms[] = {
        {"screen_zoom", {0.0f}}, {"screen_zoom", {-2.0f}}, {"screen_zoom", {std::nanf("")}}, {"screen_zoom", {1e30f}},
        {"screen_view_zoom", {640, 480, 0, 1000}}, {"screen_view_zoom", {640, 480, 1000, 1 << 30}},
        {"screen_view_zoom", {0, 480}}, {"screen_view_set", {-1, 480}}, {"screen_view_set", {1 << 30, 1 << 30}},
    };
    for (const Zoom& z : zooms) {
        Call(z.builtin, z.args);
        EXPECT_FALSE(Message().empty()) << z.builtin;
        EXPECT_FALSE(gfx_view_state().zoomPage) << z.builtin;
    }
    EXPECT_EQ(Call("screen_zoom", {1.5f}), 0);
    EXPECT_TRUE(gfx_view_state().zoomPage);
    EXPECT_EQ(gfx_view_state().zoomX, 1500);
    // thumbnails: 8-bit pages and silly sizes
    Page* p8 = page_create(8, 8, PAGE_8, false, true);
    Call("make_thumbnail", {H(p), 0, 0, 8, 8, H(p8), 0, 0, 2, 2});
    EXPECT_EQ(Message(), "make_thumbnail: 24Bitのみのサポートです");
    Call("make_thumbnail", {H(p), 0, 0, 8, 8, H(p), 0, 0, 0, 2});
    EXPECT_FALSE(Message().empty());
    Call("make_thumbnail", {H(p), 0, 0, 8, 8, H(p), 0, 0, 1 << 20, 1 << 20});
    EXPECT_FALSE(Message().empty());
    // more resumes than suspends leave updates running
    Call("screen_update_resume", {});
    EXPECT_EQ(g_updateSuspend, 0);
}

TEST_F(SpriteBuiltins, ModifyCopyScalesTheCentre)
{
    Page* src = MakePage24(4, 4, [](int x, int) { return x < 2 ? 0x0000FFu : 0xFF0000u; });
    Page* dst = page_create(8, 8, PAGE_24, false, true);
    gfx_clear_change_log();
    EXPECT_EQ(Call("grp_modify_copy", {H(src), 0, 0, 4, 4, H(dst), 0, 0, 8, 8, 0.0f, 2.0f, 2.0f}), 0);
    EXPECT_EQ(Px(dst, 2, 4), 0x0000FFu);
    EXPECT_EQ(Px(dst, 5, 4), 0xFF0000u);
    ASSERT_FALSE(gfx_change_log().empty());
    EXPECT_EQ(gfx_change_log().back().rect.w, 8);   // the destination rectangle
    EXPECT_EQ(Call("grp_modcopy", {H(src), 0, 0, 4, 4, H(dst), 0, 0, 2, 2}), 0);
    EXPECT_EQ(Px(dst, 0, 0), 0x0000FFu);
    EXPECT_EQ(Px(dst, 1, 0), 0xFF0000u);
}

// ---- waits in scripts run by the frame loop ----

class SpriteScripts : public SpriteBuiltins {
protected:
    ScriptObject* Compile(const char* name, const std::string& src) { return CompileAndLoad(name, src); }
    int Run(ScriptObject* o, int maxPasses = 1000)
    {
        MakeCurrent(thread_);
        g_frame->pc = o->code + o->entryOffset;
        g_frameHooks.present = gfx_present;
        g_frameHooks.idleDue = gfx_idle_due;
        for (int i = 0; i < maxPasses; ++i)
            if (int r = FramePass()) return r;
        return 0;
    }
};

static int g_waitingPasses = 0;
static void PresentAndCount()
{
    for (ScriptThread* t = g_threadList; t; t = t->next)
        if (t->frames[t->depth].wakeTime == -1) ++g_waitingPasses;
    gfx_present();
}

TEST_F(SpriteScripts, WaitsEndWhenTheirTrackStops)
{
    MemFiles()["sheet.bmp"] = EncodeBmp(40, 10, 24, std::vector<uint8_t>(40 * 10 * 3, 0x80));
    ScriptObject* o = Compile("waits", R"(
entry $main() {
    var _s = sprite_create_file("sheet", 0, 0, 10, 10);
    var _t0 = get_time();
    sprite_move(_s, 100, 0, 200);
    sprite_move_wait(_s);
    @moved = get_time() - _t0;
    @x = sprite_get_pos_x(_s);
    @moving = is_sprite_move(_s);
    _t0 = get_time();
    sprite_animate_define(_s, 0, 50, 1, 50, 2);
    sprite_animate_wait(_s);
    @animated = get_time() - _t0;
    _t0 = get_time();
    sprite_alfa_set(_s, 255, 100);
    sprite_alfa_wait(_s);
    @faded = get_time() - _t0;
    screen_update_suspend();
    sprite_move(_s, 0, 0, 5000);
    _t0 = get_time();
    sprite_move_wait(_s);
    @suspended = get_time() - _t0;
}
)");
    ASSERT_NE(o, nullptr);
    g_waitingPasses = 0;
    MakeCurrent(thread_);
    g_frame->pc = o->code + o->entryOffset;
    g_frameHooks.present = PresentAndCount;
    g_frameHooks.idleDue = gfx_idle_due;
    int r = 0;
    for (int i = 0; i < 1000 && !r; ++i) r = FramePass();
    ASSERT_EQ(r, YIELD_END) << LastError();
    EXPECT_EQ(LastError(), "");
    auto global = [](const char* name) {
        Value* v = VarFind(NameHash(name), SC_GLOBAL, nullptr);
        return v ? int32_t(v->payload) : INT32_MIN;
    };
    // 10 ms passes: each wait ends in the pass after its track stopped
    EXPECT_GE(global("@moved@GLOBAL"), 200);
    EXPECT_LE(global("@moved@GLOBAL"), 220);
    EXPECT_EQ(global("@x@GLOBAL"), 100);
    EXPECT_EQ(global("@moving@GLOBAL"), 0);
    EXPECT_GE(global("@animated@GLOBAL"), 100);
    EXPECT_LE(global("@animated@GLOBAL"), 120);
    EXPECT_GE(global("@faded@GLOBAL"), 100);
    EXPECT_LE(global("@faded@GLOBAL"), 120);
    EXPECT_EQ(global("@suspended@GLOBAL"), 0);   // suspended updates end the waits at once
    // while it waited the thread's frame said so: the loop may sleep
    EXPECT_GE(g_waitingPasses, 15);   // 400 ms of waits, presented every 20 ms
}

}  // namespace
