// compose_test.cpp -- screens and their dirty cells: which cells a change recomposes, changes
// passed on through off-screen pages, suspended updates, the front buffer and the view,
// uploads and presents of the paint, the zoom grid, and what the idle loop is told.
#include "graphics/sprite.h"
#include "helpers.h"
#include "vm/thread.h"
#include <algorithm>
#include <set>

namespace {

class Compose : public ScreenTest {
protected:
    // The composed cells of a page as "column,row" strings.
    static std::set<std::string> Cells(const Page* p)
    {
        std::set<std::string> out;
        for (const GfxComposed& c : gfx_composed_cells())
            if (c.page == p->handle) out.insert(std::to_string(c.column) + "," + std::to_string(c.row));
        return out;
    }
    static Sprite* Show(Page* p, Page* out = nullptr) { return sprite_new(p, {0, 0, p->width, p->height}, out); }
};

TEST_F(Compose, AMoveRecomposesTheCellsUnderBothPositionsOnly)
{
    Sprite* back = Show(Solid(640, 480, 0x202020));
    sprite_move(back, 0, 0, 0);
    Sprite* s = Show(Solid(20, 20, 0xFFFFFF));
    sprite_move(s, 150, 10, 0);   // straddles columns 0 and 1 of row 0
    Frame();
    EXPECT_EQ(Cells(screen_).size(), 12u);   // the background covered everything once
    sprite_move(s, 330, 250, 0);  // column 2, row 1
    Frame();
    EXPECT_EQ(Cells(screen_), (std::set<std::string>{"0,0", "1,0", "2,1"}));
    EXPECT_EQ(Px(screen_, 155, 15), 0x202020u);   // the old place shows the background again
    EXPECT_EQ(Px(screen_, 335, 255), 0xFFFFFFu);
    Frame();
    EXPECT_TRUE(Cells(screen_).empty());   // nothing moved, nothing drawn
}

TEST_F(Compose, ChangesTravelThroughOffScreenPages)
{
    Page* panel = page_create(200, 100, PAGE_24, false, true);
    Sprite* back = Show(Solid(200, 100, 0x000080), panel);   // the panel's own background
    sprite_move(back, 0, 0, 0);
    Sprite* icon = Show(Solid(10, 10, 0x00FF00), panel);
    Sprite* shown = Show(panel);                             // the panel on the front buffer
    sprite_move(shown, 400, 300, 0);
    sprite_move(icon, 5, 5, 0);
    Frame();
    EXPECT_EQ(Px(screen_, 406, 306), 0x00FF00u);
    // moving the icon on the panel redraws the panel's place on the screen in the same frame
    sprite_move(icon, 100, 50, 0);
    Frame();
    EXPECT_EQ(Px(screen_, 406, 306), 0x000080u);
    EXPECT_EQ(Px(screen_, 505, 355), 0x00FF00u);
    EXPECT_EQ(Cells(screen_), (std::set<std::string>{"2,1", "3,1"}));
    // drawing on a page no sprite or screen uses changes nothing
    Page* loose = page_create(50, 50, PAGE_24, false, true);
    draw_boxfill(loose, {0, 0, 10, 10}, 0xFF);
    Frame();
    EXPECT_TRUE(Cells(screen_).empty());
    EXPECT_TRUE(Cells(panel).empty());
}

TEST_F(Compose, ASpriteShowingTheAlphaPageFollowsItToo)
{
    Page* pic = Solid(10, 10, 0xFFFFFF);
    pic->alpha_page = MakePage8(10, 10, [](int, int) { return 0; });
    pic->owns_alpha = 1;
    Sprite* back = Show(Solid(640, 480, 0));
    sprite_move(back, 0, 0, 0);
    Sprite* s = Show(pic);
    sprite_move(s, 20, 20, 0);
    Frame();
    EXPECT_EQ(Px(screen_, 25, 25), 0xFFFFFFu);
    draw_boxfill(pic->alpha_page, {0, 0, 10, 10}, 255);   // now transparent
    Frame();
    EXPECT_EQ(Cells(screen_), (std::set<std::string>{"0,0"}));
    EXPECT_EQ(Px(screen_, 25, 25), 0u);
}

TEST_F(Compose, CyclesOfPagesShowingEachOtherEnd)
{
    Page* a = page_create(16, 16, PAGE_24, false, true);
    Page* b = page_create(16, 16, PAGE_24, false, true);
    Sprite* ab = Show(a, b);
    Sprite* ba = Show(b, a);
    sprite_move(ab, 0, 0, 0);
    sprite_move(ba, 0, 0, 0);
    draw_boxfill(a, {0, 0, 4, 4}, 0xFF);   // would report a -> b -> a -> ... for ever
    Frame();
    SUCCEED();
}

TEST_F(Compose, SuspendedUpdatesMoveSpritesButComposeNothing)
{
    Sprite* back = Show(Solid(640, 480, 0x101010));
    sprite_move(back, 0, 0, 0);
    Frame();
    Sprite* s = Show(Solid(10, 10, 0xFFFFFF));
    sprite_move(s, 0, 0, 0);
    ++g_updateSuspend;
    sprite_move(s, 100, 0, 100);
    Frame(50);
    EXPECT_EQ(s->x, 50);            // the move advances
    EXPECT_TRUE(Cells(screen_).empty());
    Frame(50);
    EXPECT_EQ(s->x, 100);
    EXPECT_EQ(Px(screen_, 105, 5), 0x101010u);
    --g_updateSuspend;
    Frame();
    EXPECT_TRUE(Cells(screen_).empty());   // the reports made while suspended are gone
    report_change(screen_, {100, 0, 10, 10});   // the next report recomposes
    Frame();
    EXPECT_EQ(Px(screen_, 105, 5), 0xFFFFFFu);
}

TEST_F(Compose, FrontBufferOfTheSameSizeKeepsTheView)
{
    ASSERT_TRUE(gfx_set_view(10, 20, 640, 480, 1000, 1000));
    Page* same = page_create(640, 480, PAGE_24, false, true);
    gfx_set_front_buffer(same);
    EXPECT_EQ(gfx_view_state().viewX, -10);
    EXPECT_EQ(gfx_screen_users(same), 1);
    EXPECT_EQ(gfx_screen_users(screen_), 0);
    ASSERT_TRUE(gfx_set_view(0, 0, 640, 480, 2000, 2000));
    Page* other = page_create(320, 240, PAGE_24, false, true);
    gfx_set_front_buffer(other);
    GfxViewState v = gfx_view_state();
    EXPECT_EQ(v.viewX, 0);
    EXPECT_EQ(v.zoomX, 1000);
    EXPECT_FALSE(v.zoomPage);
    EXPECT_EQ(v.viewW, 320);
    gfx_frame_step();
    EXPECT_EQ(gfx_screen_users(same), -1);   // the unused screen went
    // a released front buffer gives the main screen back
    page_release(other, true);
    EXPECT_EQ(gfx_front_buffer(), screen_);
}

TEST_F(Compose, OnlyChangedRectanglesAreUploadedAndOnlyWhenSomethingChanged)
{
    Sprite* back = Show(Solid(640, 480, 0x303030));
    sprite_move(back, 0, 0, 0);
    gfx_present();
    GfxPaintStats st = gfx_paint_stats();
    EXPECT_EQ(st.presents, 1u);
    EXPECT_EQ(st.uploadedPixels, 640u * 480u);
    gfx_reset_paint_stats();
    for (int i = 0; i < 5; ++i) { now_ += 16; gfx_present(); }
    EXPECT_EQ(gfx_paint_stats().presents, 0u);   // a still screen is not presented again
    Sprite* s = Show(Solid(8, 8, 0xFFFFFF));
    sprite_move(s, 170, 10, 0);   // inside cell (1, 0)
    now_ += 16;
    gfx_present();
    st = gfx_paint_stats();
    EXPECT_EQ(st.presents, 1u);
    EXPECT_EQ(st.uploads, 1u);
    EXPECT_EQ(st.uploadedPixels, 160u * 213u);
    // an expose paints everything again
    gfx_reset_paint_stats();
    EXPECT_TRUE(gfx_paint(true));
    EXPECT_EQ(gfx_paint_stats().uploadedPixels, 640u * 480u);
}

TEST_F(Compose, ZoomRescalesOnlyTheZoomCellsThatChanged)
{
    Sprite* back = Show(MakePage24(640, 480, [](int x, int y) { return uint32_t((x / 40 + y / 40) % 2 ? 0xFFFFFF : 0); }));
    sprite_move(back, 0, 0, 0);
    gfx_present();
    ASSERT_TRUE(gfx_screen_zoom(2.0));
    GfxViewState v = gfx_view_state();
    ASSERT_TRUE(v.zoomPage);
    EXPECT_EQ(v.zoomX, 2000);
    // centred: the page's middle stays in the window's middle
    EXPECT_EQ(v.viewX, -160);
    EXPECT_EQ(v.scaledX, -320);
    gfx_reset_paint_stats();
    gfx_paint(false);
    EXPECT_EQ(gfx_paint_stats().uploadedPixels, uint64_t(640 + 320) * (480 + 240));   // the whole zoom page
    gfx_reset_paint_stats();
    Sprite* s = Show(Solid(8, 8, 0x0000FF));
    sprite_move(s, 10, 10, 0);   // zoom cell (0, 0) of 160 x 160
    now_ += 16;
    gfx_present();
    // The changed screen cell (160 x 213) touches zoom cells (0, 0) and (0, 1) of 160 x 160:
    // each is scaled again with its 2-pixel margins and uploaded, nothing else.
    GfxPaintStats st = gfx_paint_stats();
    EXPECT_EQ(st.uploads, 2u);
    EXPECT_EQ(st.uploadedPixels, uint64_t(324) * 324 + uint64_t(324) * 328);
    // out-of-range zooms change nothing
    EXPECT_FALSE(gfx_screen_zoom(0.0));
    EXPECT_FALSE(gfx_screen_zoom(-1.0));
    EXPECT_FALSE(gfx_screen_zoom(1e9));
    EXPECT_FALSE(gfx_set_view(0, 0, 640, 480, 0, 1000));
    EXPECT_FALSE(gfx_set_view(0, 0, 640, 480, 1000, 100000));
    EXPECT_FALSE(gfx_set_view(30000, 0, 640, 480, 16000, 16000));   // a zoom page far too big
    EXPECT_FALSE(gfx_set_view(0, 0, 0, 480, 1000, 1000));
    EXPECT_EQ(gfx_view_state().zoomX, 2000);
}

TEST_F(Compose, ViewOffsetsAndShake)
{
    ASSERT_TRUE(gfx_set_view(100, 50, 320, 240, -1, -1));
    GfxViewState v = gfx_view_state();
    EXPECT_EQ(v.viewX, -100);
    EXPECT_EQ(v.viewY, -50);
    EXPECT_FALSE(v.zoomPage);   // zoom 1000 both ways: no zoom page
    Rect c = gfx_capture_rect();
    EXPECT_EQ(c.x, 100);
    EXPECT_EQ(c.w, 540);
    gfx_screen_shift(3, -4);
    EXPECT_EQ(gfx_view_state().shakeX, 3);
    EXPECT_EQ(gfx_view_state().shakeY, -4);
    ASSERT_TRUE(gfx_screen_view_zoom(800, 600, 1000, 1000));
    v = gfx_view_state();
    EXPECT_EQ(v.canvasW, 800);
    EXPECT_EQ(v.shakeX, (800 - 320) / -2);   // the centring offset becomes the shake base
    gfx_screen_shift(0, 0);   // without IGNORESCREENMODE the base is the window layer's offset
    EXPECT_EQ(gfx_view_state().shakeX, 0);
}

TEST_F(Compose, TheIdleLoopIsToldWhatTheScreenWants)
{
    gfx_present();
    EXPECT_EQ(gfx_idle_due(), -1);   // a still screen
    Sprite* s = Show(Solid(8, 8, 1));
    sprite_move(s, 0, 0, 0);
    EXPECT_EQ(gfx_idle_due(), 0);    // dirty cells: the next frame
    now_ += 16;
    gfx_present();
    sprite_move(s, 100, 0, 100);
    now_ += 16;
    gfx_present();
    EXPECT_EQ(gfx_idle_due(), 0);    // moving
    now_ += 100;
    gfx_present();
    EXPECT_EQ(gfx_idle_due(), -2);   // the move ended: a wait may end, a pass at once
    EXPECT_EQ(gfx_idle_due(), -1);
    // a one-entry level track wraps and keeps running, but changes nothing any more
    sprite_set_level(s, 100, 50);
    now_ += 60;
    gfx_present();
    gfx_idle_due();
    now_ += 16;
    gfx_present();
    EXPECT_EQ(s->levelTrack.state, 2);
    EXPECT_EQ(gfx_idle_due(), -1);
}

}  // namespace
