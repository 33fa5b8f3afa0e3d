// sprite_test.cpp -- sprites on a fixed clock: moves with their ease flags, cell animation with
// catch-up, level tracks, push and pop, the stacking list with groups, the draw modes and the
// transform buffer, residency and the graphics reset.
#include "graphics/script.h"
#include "graphics/sprite.h"
#include "helpers.h"
#include "vm/thread.h"
#include <algorithm>
#include <cmath>

namespace {

class Sprites : public ScreenTest {
protected:
    void At(uint32_t t)
    {
        now_ = 1000 + t;
        gfx_frame_step();
    }
    static Sprite* Show(Page* p, Page* out = nullptr) { return sprite_new(p, {0, 0, p->width, p->height}, out); }
};

TEST_F(Sprites, NewSpritesWaitOffThePage)
{
    Sprite* s = Show(Solid(8, 8, 0xFFFFFF));
    At(0);
    EXPECT_EQ(s->x, kOffPage);
    EXPECT_EQ(Px(screen_, 0, 0), 0u);
    EXPECT_EQ(sprite_pos(s, false), 0);   // never moved: 0, though it sits at 100000
    sprite_move(s, 10, 20, 0);
    EXPECT_EQ(sprite_pos(s, false), 10);   // the end point at once
    EXPECT_EQ(sprite_pos(s, true), 20);
    EXPECT_EQ(s->x, kOffPage);             // placed at the next frame
    At(1);
    EXPECT_EQ(s->x, 10);
    EXPECT_EQ(Px(screen_, 10, 20), 0xFFFFFFu);
    EXPECT_EQ(Px(screen_, 9, 20), 0u);
    // A second zero-duration move before the frame starts from the pending end point.
    sprite_move(s, 30, 20, 0);
    sprite_move(s, 40, 25, 0);
    At(2);
    EXPECT_EQ(s->x, 40);
    EXPECT_EQ(s->y, 25);
}

TEST_F(Sprites, MovesEaseByTheirFlags)
{
    // 1000 ms from x 0 to 1000 (and y 0 to 1000); positions at 250 and 500 ms.
    struct Case { const char* what; int32_t flags; int32_t x250, x500, y500; };
    const Case cases[] = {
        {"linear", 0, 250, 500, 500},
        {"x decelerates (bit 29)", 1 << 29, 382, 707, 500},
        {"x accelerates (bit 30)", 1 << 30, 76, 292, 500},
        {"y decelerates (bit 27)", 1 << 27, 250, 500, 707},
        {"y accelerates (bit 28)", 1 << 28, 250, 500, 292},
    };
    for (const Case& c : cases) {
        Sprite* s = Show(Solid(4, 4, 0x808080));
        At(0);
        s->x = s->y = 0;
        sprite_move(s, 1000, 1000, 1000 | c.flags);
        At(250);
        EXPECT_EQ(s->x, c.x250) << c.what;
        At(500);
        EXPECT_EQ(s->x, c.x500) << c.what;
        EXPECT_EQ(s->y, c.y500) << c.what;
        EXPECT_EQ(s->moveState, 1) << c.what;
        At(1000);
        EXPECT_EQ(s->x, 1000) << c.what;
        EXPECT_EQ(s->moveState, 2) << c.what;
        sprite_free(s);
    }
}

TEST_F(Sprites, MovesTruncateThePositionNotTheOffset)
{
    // The position is start + offset truncated toward zero: moving left from 100, 1.6 pixels
    // in gives 98 (98.4), not 100 - 1; from -100 to the right, -98 (-98.4), not -100 + 1.
    struct Case { const char* what; int32_t from, to, flags, at, x; };
    const Case cases[] = {
        {"left, linear", 100, 0, 0, 16, 98},
        {"left, decelerating (100 - 38.27)", 100, 0, 1 << 29, 250, 61},
        {"left, accelerating (100 - 29.29)", 100, 0, 1 << 30, 500, 70},
        {"right from below zero, linear", -100, 0, 0, 16, -98},
        {"right, linear", 0, 100, 0, 16, 1},
    };
    for (const Case& c : cases) {
        Sprite* s = Show(Solid(4, 4, 0x808080));
        At(0);
        s->x = c.from;
        s->y = 0;
        sprite_move(s, c.to, 0, 1000 | c.flags);
        At(c.at);
        EXPECT_EQ(s->x, c.x) << c.what;
        EXPECT_EQ(sprite_pos(s, false), c.x) << c.what;
        At(1000);
        EXPECT_EQ(s->x, c.to) << c.what;
        sprite_free(s);
    }
}

TEST_F(Sprites, MoveDurationDropsTheFlagBitsOnly)
{
    Sprite* s = Show(Solid(4, 4, 1));
    At(0);
    // bits 24 and 25 are not part of the duration; 27-30 are the flags
    sprite_move(s, 100, 0, (1 << 24) | (1 << 25) | (1 << 29) | 400);
    EXPECT_EQ(s->moveDuration, 400);
    EXPECT_EQ(s->moveFlags, 1 << 29);
    sprite_move(s, 100, 0, -5);   // bit 31 stays: a negative duration jumps
    At(1);
    EXPECT_EQ(s->x, 100);
}

TEST_F(Sprites, CellAnimationAlternatesWrapsAndHolds)
{
    Page* sheet = MakePage24(40, 10, [](int x, int) { return uint32_t(x / 10 * 50); });   // 4 cells of 10 x 10
    Sprite* s = sprite_new(sheet, {0, 0, 10, 10}, nullptr);
    int32_t alternate[] = {0, 100, 1, 100};
    ASSERT_TRUE(sprite_track_define(s, false, alternate, 4, false));
    EXPECT_EQ(s->clipX, 0);
    At(99);
    EXPECT_EQ(s->clipX, 0);
    At(100);
    EXPECT_EQ(s->clipX, 10);
    EXPECT_EQ(s->cell.state, 1);
    At(200);
    EXPECT_EQ(s->clipX, 0);
    EXPECT_EQ(s->cell.state, 2);   // wrapped: still running, waits end
    At(300);
    EXPECT_EQ(s->clipX, 10);
    // with a final cell 2 it stops there
    int32_t stop[] = {0, 100, 1, 100, 2};
    ASSERT_TRUE(sprite_track_define(s, false, stop, 5, false));
    At(400);
    At(500);
    EXPECT_EQ(s->clipX, 20);
    At(600);
    EXPECT_EQ(s->cell.state, 0);
    At(900);
    EXPECT_EQ(s->clipX, 20);
}

TEST_F(Sprites, CatchUpSkipsEntriesAndKeepsTheRemainder)
{
    Page* sheet = Solid(40, 10, 0);
    Sprite* s = sprite_new(sheet, {0, 0, 10, 10}, nullptr);
    int32_t four[] = {0, 100, 1, 100, 2, 100, 3, 100};
    ASSERT_TRUE(sprite_track_define(s, false, four, 8, false));
    At(350);   // a frame 350 ms late
    EXPECT_EQ(s->cell.current, 3);
    EXPECT_EQ(s->clipX, 30);
    EXPECT_EQ(s->cell.start, now_ - 50);   // the 50 ms remainder kept
    // without catch-up one entry per frame
    ASSERT_TRUE(sprite_track_define(s, false, four, 8, false));
    s->catchUp = 0;
    At(350 + 350);
    EXPECT_EQ(s->cell.current, 1);
}

TEST_F(Sprites, CellsSelectColumnsAndRowsOfTheSheet)
{
    Page* sheet = Solid(40, 30, 0);   // 4 columns of 10, 3 rows of 10
    Sprite* s = sprite_new(sheet, {3, 4, 10, 10}, nullptr);
    struct Case { int32_t cell, x, y; };
    const Case cases[] = {{5, 10, 10}, {0, 0, 0}, {3, 30, 0}, {4, 0, 10}, {11, 30, 20}, {-2, 3, 4}};
    for (const Case& c : cases) {
        int32_t one[] = {c.cell};
        ASSERT_TRUE(sprite_track_define(s, false, one, 1, false));
        EXPECT_EQ(s->clipX, c.x) << c.cell;
        EXPECT_EQ(s->clipY, c.y) << c.cell;
    }
}

TEST_F(Sprites, TracksLongerThan64EntriesAreRefused)
{
    Sprite* s = Show(Solid(4, 4, 0));
    std::vector<int32_t> v(130, 10);
    EXPECT_FALSE(sprite_track_define(s, false, v.data(), 130, false));
    EXPECT_EQ(s->cell.state, 0);
    EXPECT_TRUE(sprite_track_define(s, false, v.data(), 128, false));   // 64 pairs
    EXPECT_TRUE(sprite_track_define(s, false, v.data(), 127, false));   // 63 pairs and a final cell
    EXPECT_FALSE(sprite_track_add(s, v.data(), 2));
    sprite_track_off(s, false);
    EXPECT_TRUE(sprite_track_add(s, v.data(), 2));
    EXPECT_EQ(s->cell.state, 1);   // an empty track starts when entries are added
}

TEST_F(Sprites, SyncStartsOnAMultipleOfTheCycle)
{
    Sprite* s = Show(Solid(4, 4, 0));
    now_ = 1234;
    int32_t cycle[] = {0, 100, 1, 150};
    ASSERT_TRUE(sprite_track_define(s, false, cycle, 4, true));
    EXPECT_EQ(s->cell.start, 1000u);   // 1234 rounded down to a multiple of 250
}

TEST_F(Sprites, LevelTracksInterpolateFromTheStartValue)
{
    Sprite* s = Show(Solid(4, 4, 0));
    At(0);
    sprite_set_level(s, 255, 1000);
    At(500);
    EXPECT_EQ(s->level, (500 * 255 + 500 * 0) / 1000);
    At(1000);
    EXPECT_EQ(s->level, 255);
    EXPECT_NE(s->levelTrack.state, 1);
    // two entries: 0 -> 100 over 200 ms, then 100 -> 200 over 100 ms, then hold 50
    int32_t v[] = {100, 200, 200, 100, 50};
    sprite_set_level(s, 0, 0);
    ASSERT_TRUE(sprite_track_define(s, true, v, 5, false));
    At(1100);
    EXPECT_EQ(s->level, 50);
    At(1250);
    EXPECT_EQ(s->level, (50 * 200 + 50 * 100) / 100);
    At(1300);
    EXPECT_EQ(s->level, 50);
    At(1400);
    EXPECT_EQ(s->levelTrack.state, 0);
    sprite_set_tl(s, 9);   // stored, not started
    At(1500);
    EXPECT_EQ(s->level, 50);
}

// Stacking: names from top to bottom.
static std::string Order()
{
    std::string o;
    for (Sprite* s = sprite_top(); s; s = s->next) o += char('a' + int(s->handle % 26));
    return o;
}

TEST_F(Sprites, PriorityMovesKeepGroupsTogether)
{
    Page* p = Solid(4, 4, 0);
    std::vector<Sprite*> v;
    for (int i = 0; i < 5; ++i) v.push_back(Show(p));
    auto name = [&](int i) { return char('a' + int(v[size_t(i)]->handle % 26)); };
    // b, c, d form one group (c and d join b's)
    Sprite *a = v[0], *b = v[1], *c = v[2], *d = v[3], *e = v[4];
    sprite_place_below(c, b, true);
    sprite_place_below(d, c, true);
    EXPECT_EQ(c->group, b->group);
    EXPECT_EQ(d->group, b->group);
    std::string expect = {name(4), name(1), name(2), name(3), name(0)};   // e b c d a
    EXPECT_EQ(Order(), expect);
    // below b's group of three: under d, and a member
    sprite_place_below(e, b, false);
    expect = {name(1), name(2), name(3), name(4), name(0)};
    EXPECT_EQ(Order(), expect);
    EXPECT_EQ(e->group, b->group);
    // above the group's topmost member
    sprite_place_above(a, d, false);
    expect = {name(0), name(1), name(2), name(3), name(4)};
    EXPECT_EQ(Order(), expect);
    // single: right above d itself
    sprite_place_above(a, d, true);
    expect = {name(1), name(2), name(0), name(3), name(4)};
    EXPECT_EQ(Order(), expect);
    sprite_to_bottom(b);
    EXPECT_EQ(sprite_bottom(), b);
    sprite_to_top(b);
    EXPECT_EQ(sprite_top(), b);
    EXPECT_EQ(sprite_bottom(), e);
}

TEST_F(Sprites, DrawModesOnTheScreen)
{
    Page* bg = Solid(640, 480, 0x404040);
    Sprite* back = Show(bg);
    sprite_move(back, 0, 0, 0);
    struct Case { const char* what; int mode; int level; bool alpha; uint8_t expect; };
    const Case cases[] = {
        {"plain", 0, 0, false, 200},
        {"level blend", 0, 100, false, uint8_t((101 * 0x40 + 156 * 200) >> 8)},
        {"additive", 1, 0, false, uint8_t(std::min(255, 0x40 + 200))},
        {"additive with level", 1, 55, false, uint8_t(0x40 + ((200 * 200) >> 8))},
        {"multiplicative", 3, 0, false, uint8_t((1 * 0x40 + 255 * ((0x40 * 201) >> 8)) >> 8)},
        {"alpha 128", 0, 0, true, kernel_alpha(0x40, 200, 128, 0, nullptr)},
        {"alpha 128 with level", 0, 40, true, kernel_alpha(0x40, 200, 128, 40, nullptr)},
    };
    int x = 0;
    for (const Case& c : cases) {
        Page* p = Solid(8, 8, 200u * 0x010101u);
        p->draw_mode = c.mode;
        if (c.alpha) {
            p->alpha_page = MakePage8(8, 8, [](int, int) { return 128; });
            p->owns_alpha = 1;
        }
        Sprite* s = Show(p);
        s->level = c.level;
        sprite_move(s, x, 100, 0);
        At(uint32_t(x + 1));
        EXPECT_EQ(page_row(screen_, 102)[3 * (x + 2)], c.expect) << c.what;
        x += 20;
    }
}

TEST_F(Sprites, ADrawModeSetLaterReachesCrossFadingAndTurnedSprites)
{
    // Sprites drawn through a page of their own (the cross-fade page, the turn buffer) follow
    // their page's draw mode when page_drawmode changes it after that page was made.
    Page* bg = Solid(640, 480, 0x646464);
    sprite_move(Show(bg), 0, 0, 0);
    struct Case { const char* what; bool smooth, turned; };
    const Case cases[] = {{"cross-fading", true, false}, {"turned", false, true}, {"both", true, true}};
    int x = 10;
    for (const Case& c : cases) {
        Page* p = Solid(8, 8, 0x323232);
        Sprite* s = Show(p);
        if (c.smooth) sprite_set_smooth(s);
        if (c.turned) sprite_rotate(s, 0.0, 0, false);
        sprite_move(s, x, 100, 0);
        At(uint32_t(x));
        EXPECT_EQ(page_row(screen_, 101)[3 * (x + 1)], 50) << c.what;   // drawn as it is
        int32_t mode[] = {int32_t(p->handle), 1};
        sc_page_drawmode(mode, 2);
        At(uint32_t(x + 100));
        EXPECT_EQ(page_row(screen_, 101)[3 * (x + 1)], 150) << c.what;   // added: 100 + 50
        x += 120;
    }
}

TEST_F(Sprites, APaletteChangedLaterReachesCrossFadingSprites)
{
    // An 8-bit page toned by grp_sepia (its palette changes): a cross-fading sprite of it shows
    // the new palette, as a plain one does.
    for (bool smooth : {false, true}) {
        Page* p = MakePage8(4, 4, [](int, int) { return 9; });
        Sprite* s = Show(p);
        if (smooth) sprite_set_smooth(s);
        sprite_move(s, 300, 300, 0);
        At(smooth ? 200 : 100);
        EXPECT_EQ(Px(screen_, 301, 301), 0x090909u) << smooth;
        const int32_t colour = 10 | 20 << 8 | 30 << 16;   // shadow and light alike: every entry
        int32_t a[] = {int32_t(p->handle), 0, 0, 4, 4, colour, colour};
        sc_grp_fill(FILL_SEPIA, a, 7);
        At(smooth ? 300 : 150);
        EXPECT_EQ(Px(screen_, 301, 301), 30u | 20u << 8 | 10u << 16) << smooth;   // blue 30, green 20, red 10
        sprite_free(s);
    }
}

TEST_F(Sprites, LevelBlendMarksTheOutputAlphaOpaque)
{
    Page* out = page_create(16, 16, PAGE_24, false, true);
    out->alpha_page = MakePage8(16, 16, [](int, int) { return 200; });
    out->owns_alpha = 1;
    Sprite* s = sprite_new(Solid(4, 4, 0x101010), {0, 0, 4, 4}, out);
    sprite_move(s, 2, 2, 0);
    s->level = 64;
    At(1);
    EXPECT_EQ(page_row(out->alpha_page, 3)[3], (64 * 200) >> 8);
    EXPECT_EQ(page_row(out->alpha_page, 0)[0], 200);
    s->level = 0;
    sprite_report_area(s);
    At(2);
    EXPECT_EQ(page_row(out->alpha_page, 3)[3], 0);
}

TEST_F(Sprites, TurnedByZeroIsDrawnAtTheSamePlaceAroundItsCentre)
{
    // a black background sprite covers what the turned sprite leaves
    sprite_move(Show(Solid(640, 480, 0)), 0, 0, 0);
    Page* p = MakePage24(10, 6, [](int x, int y) { return uint32_t(1 + x + 16 * y); });
    p->alpha_page = page_create(10, 6, PAGE_8, false, true);   // opaque
    p->owns_alpha = 1;
    Sprite* s = Show(p);
    sprite_rotate(s, 0, 0, false);
    ASSERT_TRUE(s->transformed);
    sprite_move(s, 100, 50, 0);   // the centre
    At(1);
    ASSERT_NE(s->buffer, nullptr);
    EXPECT_EQ(s->buffer->width, 100);   // k = (sqrt(5^2 + 3^2) + 1 + 50) / 50 = 1
    EXPECT_EQ(s->bufX, 50);
    // pixel (0, 0) of the picture sits at centre - half size
    EXPECT_EQ(Px(screen_, 95, 47), 1u);
    EXPECT_EQ(Px(screen_, 104, 52), uint32_t(1 + 9 + 16 * 5));
    EXPECT_EQ(Px(screen_, 94, 47), 0u);   // transparent around it
    // turned by 90 degrees the picture stands up
    sprite_rotate(s, 90, 0, false);
    At(2);
    EXPECT_EQ(Px(screen_, 95, 47), 0u);
    int drawn = 0;
    for (int y = 40; y < 60; ++y)
        for (int x = 90; x < 110; ++x) drawn += Px(screen_, x, y) != 0;
    EXPECT_GE(drawn, 50);
    EXPECT_LE(drawn, 60);
    // Scaled 20 times across: k = (116 + 1 + 50) / 50 = 3, a square of 300 around (100, 50)
    // cut to the screen at the left and the top.
    sprite_scale_set(s, false, 20.0, 0);
    At(3);
    EXPECT_EQ(s->bufX, 0);
    EXPECT_EQ(s->bufY, 0);
    EXPECT_EQ(s->buffer->width, 250);
    EXPECT_EQ(s->buffer->height, 200);
}

TEST_F(Sprites, TurnsAndScaleTracksRunOnTheClock)
{
    Sprite* s = Show(Solid(10, 10, 1));
    At(0);
    sprite_rotate(s, 90, 1000, false);
    At(500);
    EXPECT_FLOAT_EQ(s->angle, 45.0f);
    At(1500);
    EXPECT_FLOAT_EQ(s->angle, 90.0f);
    EXPECT_EQ(s->rotState, 0);
    sprite_rotate(s, 180, 1000, true);   // endless: 90 degrees a second on
    At(3500);
    EXPECT_FLOAT_EQ(s->angle, 270.0f);
    EXPECT_EQ(s->rotState, 2);
    float v[] = {2.0f, 3.0f};
    int32_t d[] = {1000, -1};
    ASSERT_TRUE(sprite_scale_define(s, false, v, d, 2, true));
    At(4000);
    EXPECT_FLOAT_EQ(s->scaleX, 1.5f);
    At(4500);
    EXPECT_FLOAT_EQ(s->scaleX, 3.0f);
    // ease flags on the duration: decelerating covers more than half in half the time
    sprite_scale_set(s, true, 1.0, 0);
    sprite_scale_set(s, true, 2.0, 1000 | (1 << 27));
    At(5000);
    EXPECT_GT(s->scaleY, 1.6f);
}

TEST_F(Sprites, HugeScalesAndAnglesStaySmall)
{
    Sprite* s = Show(Solid(10, 10, 1));
    sprite_move(s, 320, 240, 0);
    sprite_scale_set(s, false, 1e30, 0);
    sprite_scale_set(s, true, std::nan(""), 0);
    sprite_rotate(s, 1e20, 0, false);
    At(1);
    ASSERT_NE(s->buffer, nullptr);
    EXPECT_LE(s->buffer->width, 640);   // clipped to the client area
    EXPECT_LE(s->buffer->height, 480);
    // positions at the ends of the int range, with the largest scale
    sprite_scale_set(s, true, 1000, 0);
    for (int32_t x : {INT32_MAX, INT32_MIN, INT32_MAX - 5000}) {
        sprite_move(s, x, x, 0);
        At(uint32_t(2 + (x & 7)));
    }
    SUCCEED();
}

TEST_F(Sprites, SmoothCellsCrossFadeTowardsTheNextCell)
{
    // two cells of 4 x 4: grey 0 and grey 200
    Page* sheet = MakePage24(8, 4, [](int x, int) { return x < 4 ? 0u : 200u * 0x010101u; });
    Sprite* s = sprite_new(sheet, {0, 0, 4, 4}, nullptr);
    sprite_set_smooth(s);
    int32_t cells[] = {0, 100, 1, 100};
    ASSERT_TRUE(sprite_track_define(s, false, cells, 4, false));
    sprite_move(s, 0, 0, 0);
    At(0);
    ASSERT_NE(s->smoothPage, nullptr);
    EXPECT_EQ(page_row(s->smoothPage, 0)[0], kernel_level(0, 200, 255));   // the start: cell 0
    At(50);   // half way: level 255 - 50 x 255 / 100 = 128 towards cell 1
    EXPECT_EQ(page_row(s->smoothPage, 0)[0], kernel_level(0, 200, 128));
    EXPECT_EQ(page_row(screen_, 1)[1], kernel_level(0, 200, 128));   // and that is what the screen shows
    At(70);   // rebuilt at most every 50 ms
    EXPECT_EQ(page_row(s->smoothPage, 0)[0], kernel_level(0, 200, 128));
    At(100);  // the cell changed: at once, now from cell 1 towards cell 0
    EXPECT_EQ(page_row(s->smoothPage, 0)[0], kernel_level(200, 0, 255));
}

TEST_F(Sprites, SmoothPagesOfClipsLargerThanThePageStayThePagesSize)
{
    // A clip of any size is stored; the cross-fade page holds no more than the page has, so
    // a clip of 0x7FFFFFFF squared neither overflows nor asks for exabytes.
    Page* p = MakePage24(4, 3, [](int x, int) { return uint32_t(x * 50); });
    Sprite* s = sprite_new(p, {0, 0, 0x7FFFFFFF, 0x7FFFFFFF}, nullptr);
    sprite_set_smooth(s);
    ASSERT_NE(s->smoothPage, nullptr);
    EXPECT_EQ(s->smoothPage->width, 4);
    EXPECT_EQ(s->smoothPage->height, 3);
    int32_t cells[] = {0, 100, 1, 100};
    ASSERT_TRUE(sprite_track_define(s, false, cells, 4, false));
    sprite_move(s, 10, 10, 0);
    At(0);
    EXPECT_EQ(Px(screen_, 10 + 3, 10), Px(p, 3, 0));   // the page is what the screen shows
    EXPECT_EQ(Px(screen_, 10 + 4, 10), 0u);
}

TEST_F(Sprites, ResetKeepsResidentSpritesStopped)
{
    Page* p = Solid(4, 4, 1);
    p->resident = 1;
    Sprite* keep = Show(p);
    sprites_mark_resident();
    Sprite* drop = Show(p);
    uint32_t dropHandle = drop->handle;
    sprite_move(keep, 10, 10, 1000);
    int32_t v[] = {0, 100};
    sprite_track_define(keep, false, v, 2, false);
    --keep->hidden;
    graphics_reset();
    EXPECT_EQ(sprite_find(dropHandle), nullptr);
    ASSERT_EQ(sprite_find(keep->handle), keep);
    EXPECT_EQ(keep->moveState, 0);
    EXPECT_EQ(keep->cell.state, 0);
    EXPECT_EQ(keep->hidden, 0);
    EXPECT_EQ(keep->x, kOffPage);
}

TEST_F(Sprites, ReleasedPagesAreForgotten)
{
    Page* p = Solid(4, 4, 0xFFFFFF);
    Page* out = page_create(32, 32, PAGE_24, false, true);
    Sprite* s = sprite_new(p, {0, 0, 4, 4}, out);
    Sprite* t = Show(out);
    sprite_move(s, 0, 0, 0);
    sprite_move(t, 0, 0, 0);
    At(1);
    page_release(p, true);   // forced: the sprite no longer shows anything
    EXPECT_EQ(s->source, nullptr);
    page_release(out, true);
    EXPECT_EQ(s->output, nullptr);
    EXPECT_EQ(t->source, nullptr);
    sprite_move(s, 5, 5, 0);
    At(2);   // nothing to draw, nothing dangling
    EXPECT_EQ(gfx_screen_users(out), -1);
}

TEST_F(Sprites, AutoReleaseKeepsAPageAnotherSpriteShows)
{
    Page* p = Solid(4, 4, 1);
    uint32_t h = p->handle;
    Sprite* a = Show(p);
    Sprite* b = Show(p);
    a->autoRelease = 1;
    sprite_release(a);
    EXPECT_NE(page_find(h), nullptr);
    b->autoRelease = 1;
    sprite_release(b);
    EXPECT_EQ(page_find(h), nullptr);
}

TEST_F(Sprites, AutoReleaseTakesThePagesAlphaPageOwnedOrAttached)
{
    // The alpha page goes with an auto-released page whether the page owns it (made with it)
    // or page_set_antidata attached it, unless a sprite of its own shows it or another page
    // uses it too.
    struct Case { const char* what; bool owned, shownElsewhere, sharedWithAnotherPage, alphaGoes; };
    const Case cases[] = {
        {"owned", true, false, false, true},
        {"attached", false, false, false, true},
        {"attached, shown by another sprite", false, true, false, false},
        {"attached, another page's alpha page too", false, false, true, false},
    };
    for (const Case& c : cases) {
        Page* p = Solid(4, 4, 1);
        Page* a = page_create(4, 4, PAGE_8, false, true);
        p->alpha_page = a;
        p->owns_alpha = c.owned ? 1 : 0;
        uint32_t ph = p->handle, ah = a->handle;
        Sprite* other = c.shownElsewhere ? Show(a) : nullptr;
        Page* twin = c.sharedWithAnotherPage ? Solid(4, 4, 2) : nullptr;
        if (twin) twin->alpha_page = a;
        Sprite* s = Show(p);
        s->autoRelease = 1;
        sprite_release(s);
        EXPECT_EQ(page_find(ph), nullptr) << c.what;
        EXPECT_EQ(page_find(ah) == nullptr, c.alphaGoes) << c.what;
        if (twin) {
            EXPECT_EQ(twin->alpha_page, a) << c.what;
        }
        if (other) sprite_free(other);
        if (Page* left = page_find(ah)) page_release(left, true);
    }
}

}  // namespace
