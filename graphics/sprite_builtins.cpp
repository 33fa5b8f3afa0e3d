// sprite_builtins.cpp -- the sprite, screen, view, thumbnail and scaled-copy built-ins: their
// arguments, checks and messages; the work is in sprite.cpp, compose.cpp, capture.cpp and
// scale.cpp.
#include "graphics/graphics.h"
#include "graphics/sprite.h"
#include "services/services.h"
#include "vm/thread.h"
#include "vm/vm.h"
#include <cmath>
#include <string>
#include <vector>

// Turns script calls into calls on the sprite, page and screen functions. A built-in reads its
// arguments by index, resolves handles to a Sprite or Page, reports a bad one through ScriptError
// and then carries on to a defined result. Control does return from ScriptError, so every failure
// path still pushes its own value, mostly 0. Each call pushes exactly one integer, except a wait
// that blocks, which pushes none. Handles cross the script boundary as signed integers, with 0
// standing for no page.
static int32_t Handle(const Page* p) { return p ? int32_t(p->handle) : 0; }
// Reads an optional argument; the index is tested first, so BiInt is not asked for an argument the
// script did not pass.
static int32_t IntOr(int argc, int i, int32_t def) { return i < argc ? BiInt(i) : def; }

// The sprite named by argument i, or null after "<name> : スプライトが存在しません"
// (some built-ins spell the message without the space; they pass it whole).
static Sprite* SpriteArg(int i, const char* name, const char* message = nullptr)
{
    Sprite* s = sprite_find(uint32_t(BiInt(i)));
    if (!s) {
        if (message) ScriptError("%s", message);
        else ScriptError("%s : スプライトが存在しません", name);
    }
    // Null reaches the caller after the message, so each user must test the result before touching
    // the sprite.
    return s;
}

// Blocks the calling thread while `busy`: the thread's frame is marked waiting without an end
// of its own, so the frame loop may sleep until the screen's next frame or an event.
static void WaitWhile(bool busy)
{
    // A suspended screen or a terminating thread turns the wait into a plain return, even while
    // the track is still running.
    if (busy && g_updateSuspend == 0 && g_thread && g_thread->termination == 0) {
        g_frame->wakeTime = -1;
        // No result is pushed on this path; the 0 comes only from the path that ends the wait.
        BiBlock();
        return;
    }
    // Clears the -1 mark left by an earlier blocked call, so the frame no longer counts as
    // waiting.
    g_frame->wakeTime = 0;
    vm_push_int(0);
}

// The waits on one of a sprite's tracks; a missing sprite (reported) ends the wait at once.
static void WaitOnSprite(const char* name, bool (*busy)(const Sprite& s))
{
    Sprite* s = SpriteArg(0, name);
    // The sprite may have been released while the thread was waiting on it, so the wait mark is
    // cleared here as well, just as WaitWhile does.
    if (!s) { g_frame->wakeTime = 0; vm_push_int(0); return; }
    WaitWhile(busy(*s));
}

// ---- creation -------------------------------------------------------------------------------

// The clip and output arguments shared by the creation forms: 1 (the whole page), 5 (a clip)
// or 6 (a clip and an output page) values from argument `first`. False after a message.
static bool ClipArgs(int argc, const char* name, const char* countMessage, Page* page, Rect& clip, Page*& out)
{
    int n = argc;
    // A wrong count is reported and then rounded to a usable form: 0 or 2 to 4 arguments act as 1
    // (whole page), 7 or more act as 6 (the rest ignored). A call with 3 arguments thus shows the
    // whole page.
    if (n != 1 && n != 5 && n != 6) {
        ScriptError("%s", countMessage);
        if (n < 5) n = 1;
        else n = 6;
    }
    clip = {0, 0, page->width, page->height};
    // A null output makes sprite_new choose the front buffer. An output page that was named but
    // does not exist fails instead of falling back to it.
    out = nullptr;
    if (n >= 5) clip = {BiInt(1), BiInt(2), BiInt(3), BiInt(4)};
    if (n == 6) {
        out = page_find(uint32_t(BiInt(5)));
        if (!out) {
            ScriptError("%s : 転送先ページが存在しません", name);
            return false;
        }
    }
    // An empty clip is reported but does not fail the creation: each bad side becomes 1, so 0 x 20
    // continues as 1 x 20.
    if (clip.w <= 0 || clip.h <= 0) {
        ScriptError("sprite_create : 大きさが０以下のスプライトは作成できません");
        if (clip.w <= 0) clip.w = 1;
        if (clip.h <= 0) clip.h = 1;
    }
    return true;
}

static void CreateFromPage(int argc, bool autoRelease)
{
    Page* page = page_find(uint32_t(BiInt(0)));
    // This check has to come before ClipArgs, which reads the page's width and height without
    // testing for null.
    if (!page) {
        ScriptError("sprite_create : ページが存在しません");
        vm_push_int(0);
        return;
    }
    Rect clip;
    Page* out;
    if (!ClipArgs(argc, "sprite_create", "sprite_create : パラメータは１個か５個か６個(_no, _x, _y, _xl, _y, _topage)のどれかにして下さい",
                  page, clip, out)) {
        vm_push_int(0);
        return;
    }
    Sprite* s = sprite_new(page, clip, out);
    s->autoRelease = autoRelease ? 1 : 0;
    vm_push_int(int32_t(s->handle));
}

void bi_sprite_create(int argc) { CreateFromPage(argc, false); }
void bi_sprite_create_autorelease(int argc) { CreateFromPage(argc, true); }

void gfx_use_storage_source();   // builtins.cpp: pictures through the resource search

// The picture of a file with its "_" mask as the alpha page; null after a message.
static Page* LoadSpritePicture(const char* name)
{
    // Must run before image_find, so that the picture and its mask are both looked up through the
    // resource search.
    gfx_use_storage_source();
    std::string file;
    // The name is looked up again after each message, so a file that has appeared meanwhile is
    // used. Rounds 0, 1 and 2 report; round 3 gives up and returns a 1 x 1 page. In product mode
    // that page comes at once, with no message. The caller therefore gets null only for a picture
    // that was found but cannot be loaded, or for a bad mask.
    for (int round = 0; !image_find(name, file); ++round) {
        if (IsProductMode() || round == 3) return page_create(1, 1, PAGE_24, false, true);
        ScriptError("sprite_create_file : ファイル[%s]が存在しません", name);
    }
    Page* p = image_load_copy(file.c_str());
    if (!p) {
        ScriptError("sprite_create_file : ファイル[%s]が読み込めません", file.c_str());
        return nullptr;
    }
    std::string maskFile;
    // A picture without a mask file is normal and keeps alpha_page as loaded. Once a mask is found
    // it must be usable, otherwise the whole load fails.
    if (image_find((image_base_name(name) + "_").c_str(), maskFile)) {
        Page* m = image_load_copy(maskFile.c_str());
        if (!m || !m->indexed) {
            ScriptError("sprite_create_file : ファイル[%s]は8ビットでは有りません", maskFile.c_str());
            // The mask may be null here when its load failed. Both pages belong to this function
            // until it returns, so each failure path has to release them itself.
            if (m) page_release(m, true);
            page_release(p, true);
            return nullptr;
        }
        if (m->width != p->width || m->height != p->height) {
            ScriptError("sprite_create_file : ページの大きさをそろえる必要が有ります。");
            page_release(m, true);
            page_release(p, true);
            return nullptr;
        }
        p->alpha_page = m;
        // Hands the mask over to the picture page, so from here on nobody else may release it
        // separately.
        p->owns_alpha = 1;
    }
    return p;
}

static void CreateFromFile(int argc, bool transformed)
{
    Page* page = LoadSpritePicture(BiStr(0));
    if (!page) { vm_push_int(0); return; }
    Rect clip;
    Page* out;
    if (!ClipArgs(argc, "sprite_create_file",
                  "sprite_create_file : パラメータは１個か５個か６個(_file, _x, _y, _xl, _yl, _topage)のどれかにして下さい", page, clip, out)) {
        // The page has no sprite yet to release it, and it may already carry a mask, so both go
        // together here.
        page_release_with_alpha(page, true);
        vm_push_int(0);
        return;
    }
    // A transformed sprite gets an alpha page of the picture's size even when no mask file was
    // found. It is attached before sprite_make_transformed runs.
    if (transformed && !page->alpha_page) {
        page->alpha_page = page_create(page->width, page->height, PAGE_8, false, true);
        page->owns_alpha = 1;
    }
    Sprite* s = sprite_new(page, clip, out);
    // The page was loaded for this sprite alone, so sprite_release must take it along.
    s->autoRelease = 1;
    if (transformed) sprite_make_transformed(s);
    vm_push_int(int32_t(s->handle));
}

void bi_sprite_create_file(int argc) { CreateFromFile(argc, false); }
void bi_sprite_create_file_transformed(int argc) { CreateFromFile(argc, true); }

void bi_sprite_release(int)
{
    if (Sprite* s = SpriteArg(0, "sprite_release")) sprite_release(s);
    vm_push_int(0);
}

// Lets a sprite made by sprite_create take its source page with it on release, as the autorelease
// form does from the start.
void bi_sprite_page_auto_release(int)
{
    if (Sprite* s = SpriteArg(0, "sprite_page_auto_release")) s->autoRelease = 1;
    vm_push_int(0);
}

// Skips SpriteArg on purpose: a missing sprite is an answer here, not an error.
void bi_sprite_exists(int) { vm_push_int(sprite_find(uint32_t(BiInt(0))) ? 1 : 0); }

void bi_ps_sprite_get_page(int)
{
    Sprite* s = SpriteArg(0, "", "ps_sprite_get_page: スプライトが存在しません");
    // The result is 0 for a missing sprite and also for a live one whose source page has been
    // released; only the first case is reported.
    vm_push_int(s ? Handle(s->source) : 0);
}

static void Length(bool y)
{
    Sprite* s = SpriteArg(0, "", "sprite_len_x : スプライトが存在しません");
    // This is the clip's size as stored in the sprite, without its scale or rotation.
    vm_push_int(s ? (y ? s->height : s->width) : 0);
}
void bi_sprite_len_x(int) { Length(false); }
void bi_sprite_len_y(int) { Length(true); }

void bi_sprite_clip(int argc)
{
    Sprite* s = SpriteArg(0, "", "sprite_clip: スプライトが存在しません");
    if (s) {
        // Missing values count as 0, so a call that gives only a position is reported for its
        // size.
        Rect c = {IntOr(argc, 1, 0), IntOr(argc, 2, 0), IntOr(argc, 3, 0), IntOr(argc, 4, 0)};
        if (c.w <= 0 || c.h <= 0) ScriptError("sprite_create : 大きさが０以下のスプライトは作成できません");
        sprite_clip(s, c);
    }
    vm_push_int(0);
}

// ---- position, visibility, order --------------------------------------------------------------

void bi_sprite_move(int argc)
{
    if (Sprite* s = SpriteArg(0, "sprite_move")) sprite_move(s, BiInt(1), BiInt(2), IntOr(argc, 3, 0));
    vm_push_int(0);
}

// Only state 1 blocks; a sprite that never moved (0) or has arrived (2) lets the thread go on.
void bi_sprite_move_wait(int) { WaitOnSprite("sprite_move_wait", [](const Sprite& s) { return s.moveState == 1; }); }

void bi_is_sprite_move(int)
{
    Sprite* s = SpriteArg(0, "is_sprite_move");
    vm_push_int(s && s->moveState == 1 ? 1 : 0);
}

void bi_sprite_get_pos_x(int)
{
    Sprite* s = SpriteArg(0, "sprite_get_pos_x");
    vm_push_int(s ? sprite_pos(s, false) : 0);
}
void bi_sprite_get_pos_y(int)
{
    Sprite* s = SpriteArg(0, "sprite_get_pos_y");
    vm_push_int(s ? sprite_pos(s, true) : 0);
}

static void Push(Sprite* s)
{
    // Pushes nest by counting down from 0, and only the step away from 0 changes the screen. Two
    // pushes give -1, then -2, with one report. The report comes before the decrement, while the
    // sprite still counts as shown.
    if (s->hidden == 0) sprite_report_area(s);   // the sprite leaves the screen
    --s->hidden;
}
static void Pop(Sprite* s)
{
    // A pop without a matching push does nothing, so the counter cannot rise above 0. From -2 the
    // first pop gives -1 silently; the second reaches 0 and reports the area, this time after the
    // change, when the sprite is shown again.
    if (s->hidden >= 0) return;
    if (++s->hidden == 0) sprite_report_area(s);
}

void bi_sprite_push(int argc)
{
    if (argc == 0) {
        // Sprites already hidden go one level deeper too, so a later pop of all brings back just
        // those that were shown before this call.
        for (Sprite* s = sprite_top(); s; s = s->next) Push(s);
    } else if (Sprite* s = SpriteArg(0, "", "sprite_push: スプライトが存在しません")) {
        Push(s);
    }
    vm_push_int(0);
}

void bi_sprite_pop(int argc)
{
    if (argc == 0) {
        for (Sprite* s = sprite_top(); s; s = s->next) Pop(s);
    } else if (Sprite* s = SpriteArg(0, "", "sprite_pop: スプライトが存在しません")) {
        Pop(s);
    }
    vm_push_int(0);
}

static void Priority(int argc, const char* name, bool high, bool single)
{
    Sprite* s = sprite_find(uint32_t(BiInt(0)));
    if (!s) { ScriptError("%s : 第１パラメータのスプライトが存在しません", name); vm_push_int(0); return; }
    // With one argument the sprite goes to the very top or bottom of the list, and `single` plays
    // no part.
    if (argc < 2) {
        if (high) sprite_to_top(s); else sprite_to_bottom(s);
        vm_push_int(0);
        return;
    }
    Sprite* other = sprite_find(uint32_t(BiInt(1)));
    if (!other) { ScriptError("%s : 第２パラメータのスプライトが存在しません", name); vm_push_int(0); return; }
    if (high) sprite_place_above(s, other, single); else sprite_place_below(s, other, single);
    vm_push_int(0);
}
void bi_sprite_priority_high(int argc) { Priority(argc, "sprite_priority_high", true, false); }
void bi_sprite_priority_low(int argc) { Priority(argc, "sprite_priority_low", false, false); }
void bi_sprite_priority_high_single(int argc) { Priority(argc, "sprite_priority_high_single", true, true); }
void bi_sprite_priority_low_single(int argc) { Priority(argc, "sprite_priority_low_single", false, true); }

void bi_sprite_paste(int argc)
{
    Sprite* s = SpriteArg(0, "sprite_paste");
    if (!s) { vm_push_int(0); return; }
    Page* page = page_find(uint32_t(BiInt(1)));
    if (!page) { ScriptError("sprite_paste : 出力先ページが存在しません"); vm_push_int(0); return; }
    // The position counts as given only when both x and y are present; with fewer arguments `at`
    // is false.
    sprite_paste(s, page, argc >= 4, IntOr(argc, 2, 0), IntOr(argc, 3, 0));
    vm_push_int(0);
}

// ---- tracks ---------------------------------------------------------------------------------

static std::vector<int32_t> IntValues(int argc, int first)
{
    std::vector<int32_t> v;
    for (int i = first; i < argc; ++i) v.push_back(BiInt(i));
    return v;
}

static void DefineTrack(int argc, const char* name, bool level, bool sync)
{
    Sprite* s = SpriteArg(0, name);
    if (s) {
        std::vector<int32_t> v = IntValues(argc, 1);
        // Five values such as 0, 100, 1, 100, 2 make three entries, the last one holding. With
        // only the sprite given the list is empty and data() may be null, so the count has to be
        // the guide.
        if (!sprite_track_define(s, level, v.data(), int(v.size()), sync)) ScriptError("%s : アニメデータが多すぎです！", name);
    }
    vm_push_int(0);
}
void bi_sprite_animate_define(int argc) { DefineTrack(argc, "sprite_animate_define", false, false); }
void bi_sprite_animate_define_sync(int argc) { DefineTrack(argc, "sprite_animate_define_sync", false, true); }
void bi_sprite_alfa_define(int argc) { DefineTrack(argc, "sprite_alfa_define", true, false); }
void bi_sprite_alfa_define_sync(int argc) { DefineTrack(argc, "sprite_alfa_define_sync", true, true); }

void bi_sprite_animate_add(int argc)
{
    if (Sprite* s = SpriteArg(0, "sprite_animate_add")) {
        std::vector<int32_t> v = IntValues(argc, 1);
        if (!sprite_track_add(s, v.data(), int(v.size()))) ScriptError("sprite_animate_add : アニメデータが多すぎです！");
    }
    vm_push_int(0);
}

// A looping track changes from state 1 to 2 at its first wrap, so this wait ends after one pass
// rather than lasting as long as the loop.
void bi_sprite_animate_wait(int) { WaitOnSprite("sprite_animate_wait", [](const Sprite& s) { return s.cell.state == 1; }); }

void bi_sprite_alfa_set(int argc)
{
    if (Sprite* s = SpriteArg(0, "sprite_alfa_set")) sprite_set_level(s, BiInt(1), IntOr(argc, 2, 0));
    vm_push_int(0);
}

void bi_sprite_tl_set(int)
{
    if (Sprite* s = SpriteArg(0, "sprite_tl_set")) sprite_set_tl(s, BiInt(1));
    vm_push_int(0);
}

// As with the cell track, a level track that has wrapped once no longer blocks.
void bi_sprite_alfa_wait(int) { WaitOnSprite("sprite_alfa_wait", [](const Sprite& s) { return s.levelTrack.state == 1; }); }

void bi_sprite_rotate(int argc)
{
    if (Sprite* s = SpriteArg(0, "sprite_rotate")) sprite_rotate(s, BiFloat(1), IntOr(argc, 2, 0), IntOr(argc, 3, 0) != 0);
    vm_push_int(0);
}

static void DefineScale(int argc, const char* name, bool y)
{
    Sprite* s = SpriteArg(0, name);
    if (s) {
        std::vector<float> v;
        std::vector<int32_t> d;
        for (int i = 1; i < argc; i += 2) {
            v.push_back(BiFloat(i));
            // An odd last scale has no duration argument, so -1 fills its place and keeps both
            // lists the same length.
            d.push_back(i + 1 < argc ? BiInt(i + 1) : -1);
        }
        // Tells that filled-in -1 apart from a duration the script passed itself. With argc 6
        // there are five values: two pairs and a lone scale, so 5 % 2 is 1 and the final scale
        // holds.
        bool finalHolds = (argc - 1) % 2 == 1;
        if (!sprite_scale_define(s, y, v.data(), d.data(), int(v.size()), finalHolds)) ScriptError("%s : アニメデータが多すぎです！", name);
    }
    vm_push_int(0);
}
void bi_sprite_xmodify_define(int argc) { DefineScale(argc, "sprite_xmodify_define", false); }
void bi_sprite_ymodify_define(int argc) { DefineScale(argc, "sprite_ymodify_define", true); }

static void SetScale(int argc, const char* name, bool y)
{
    if (Sprite* s = SpriteArg(0, name)) sprite_scale_set(s, y, BiFloat(1), IntOr(argc, 2, 0));
    vm_push_int(0);
}
void bi_sprite_xmodify_set(int argc) { SetScale(argc, "sprite_xmodify_set", false); }
void bi_sprite_ymodify_set(int argc) { SetScale(argc, "sprite_ymodify_set", true); }

void bi_ps_sprite_set_smooth_animation(int)
{
    if (Sprite* s = SpriteArg(0, "ps_sprite_set_smooth_animation")) sprite_set_smooth(s);
    vm_push_int(0);
}

// ---- screen updates, front buffer, view -------------------------------------------------------

void bi_screen_update_suspend(int)
{
    // Suspends nest, and the screen is live again only when the count is back at 0. Until then the
    // sprite waits return without blocking.
    ++g_updateSuspend;
    vm_push_int(0);
}

void bi_screen_update_resume(int)
{
    if (g_updateSuspend > 0) --g_updateSuspend;   // a resume too many must not suspend for good
    vm_push_int(0);
}

void bi_invalidate_rect(int argc)
{
    Page* p = page_find(uint32_t(BiInt(0)));
    if (!p) { ScriptError("invalidate_rect : ページが存在しません"); vm_push_int(0); return; }
    Rect r = argc >= 5 ? Rect{BiInt(1), BiInt(2), BiInt(3), BiInt(4)} : Rect{0, 0, p->width, p->height};
    report_change(p, r);
    vm_push_int(0);
}

void bi_get_frontbuffer(int) { vm_push_int(Handle(gfx_front_buffer())); }

void bi_set_frontbuffer(int)
{
    // Read before the switch, so the script receives the previous front buffer and can pass it
    // back later to restore it. When the new page is missing, nothing changes and the current
    // handle is returned.
    int32_t cur = Handle(gfx_front_buffer());
    Page* page = page_find(uint32_t(BiInt(0)));
    if (!page) {
        ScriptError("set_frontbuffer : ページが存在しません");
        vm_push_int(cur);
        return;
    }
    gfx_set_front_buffer(page);
    vm_push_int(cur);
}

void bi_screen_shift(int)
{
    gfx_screen_shift(BiInt(0), BiInt(1));
    vm_push_int(0);
}

void bi_screen_view_set(int argc)
{
    // The script gives the size first and the position after it, while gfx_set_view takes the
    // position first. Only an accepted view clears what was presented.
    if (!gfx_set_view(IntOr(argc, 2, 0), IntOr(argc, 3, 0), BiInt(0), BiInt(1), -1, -1))
        ScriptError("screen_view_set : 表示範囲が正しくありません(%d x %d)", BiInt(0), BiInt(1));
    else
        gfx_clear_presented();
    vm_push_int(0);
}

void bi_screen_view_zoom(int argc)
{
    int32_t zx = IntOr(argc, 2, 1000), zy = IntOr(argc, 3, 1000);
    if (!gfx_screen_view_zoom(BiInt(0), BiInt(1), zx, zy))
        ScriptError("screen_view_zoom : 表示範囲か倍率が正しくありません(%d x %d, %d, %d)", BiInt(0), BiInt(1), zx, zy);
    vm_push_int(0);
}

void bi_screen_zoom(int)
{
    double f = BiFloat(0);
    if (!gfx_screen_zoom(f)) ScriptError("screen_zoom : 倍率が正しくありません(%g)", f);
    vm_push_int(0);
}

// ---- thumbnails and scaled copies -------------------------------------------------------------

void bi_make_thumbnail(int argc)
{
    Page* src = page_find(uint32_t(BiInt(0)));
    Page* dst = page_find(uint32_t(BiInt(5)));
    if (!src || !dst) { ScriptError("make_thumbnail: 作成元ページが存在しません"); vm_push_int(0); return; }
    // Tested after the null check because it reads both pages; a palette page on either side is
    // refused.
    if (src->indexed || dst->indexed) { ScriptError("make_thumbnail: 24Bitのみのサポートです"); vm_push_int(0); return; }
    int32_t tw = IntOr(argc, 8, 0), th = IntOr(argc, 9, 0);
    // A thumbnail size left out arrives as 0 x 0, and thumbnail_size_ok decides whether that is
    // accepted.
    if (!thumbnail_size_ok(tw, th)) { ScriptError("make_thumbnail: 大きさが正しくありません(%d x %d)", tw, th); vm_push_int(0); return; }
    thumbnail_make(src, {BiInt(1), BiInt(2), BiInt(3), BiInt(4)}, dst, BiInt(6), BiInt(7), tw, th);
    vm_push_int(0);
}

// The pages and rectangles of a scaled copy: source, x, y, width, height, destination, dx, dy,
// dwidth, dheight. False after the built-in's message when a page is missing.
struct ScaledCopy { Page* src; Page* dst; Rect sr, dr; };
// The destination rectangle is optional and defaults to zeros. On false the structure is only
// partly filled, so callers must not use it.
static bool ScaledCopyArgs(int argc, const char* name, ScaledCopy& c)
{
    c.src = page_find(uint32_t(BiInt(0)));
    if (!c.src) { ScriptError("%s : 転送元ページが存在しません", name); return false; }
    c.dst = page_find(uint32_t(BiInt(5)));
    if (!c.dst) { ScriptError("%s : 転送先ページが存在しません", name); return false; }
    c.sr = {BiInt(1), BiInt(2), BiInt(3), BiInt(4)};
    c.dr = {IntOr(argc, 6, 0), IntOr(argc, 7, 0), IntOr(argc, 8, 0), IntOr(argc, 9, 0)};
    return true;
}

void bi_grp_modcopy(int argc)
{
    ScaledCopy c;
    // The order of the two tests matters: the copy runs only with complete arguments, and the
    // change is reported only when the copy succeeded.
    if (ScaledCopyArgs(argc, "grp_modcopy", c) && scale_stretch(c.src, c.sr, c.dst, c.dr)) report_change(c.dst, c.dr);
    vm_push_int(0);
}

void bi_grp_modify_copy(int argc)
{
    ScaledCopy c;
    if (!ScaledCopyArgs(argc, "grp_modify_copy", c)) { vm_push_int(0); return; }
    Page *src = c.src, *dst = c.dst;
    Rect sr = c.sr, dr = c.dr;
    // Left-out values mean no rotation and a factor of 1 on both axes.
    double angle = argc > 10 ? BiFloat(10) : 0.0, kx = argc > 11 ? BiFloat(11) : 1.0, ky = argc > 12 ? BiFloat(12) : 1.0;
    scale_transform(src, sr, dst, dr, angle, kx, ky);
    // Clipped only after the transform, which needs the full destination rectangle for its
    // geometry. The clipped copy serves the report alone, and nothing is reported when no part
    // lies on the page.
    if (clip_rect(dst, dr)) report_change(dst, dr);
    vm_push_int(0);
}
