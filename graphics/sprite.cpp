// sprite.cpp -- sprites: the record and the stacking list, the tracks that move, animate, fade,
// turn and scale them frame by frame, the transform buffer of turned and scaled sprites, and
// drawing one sprite onto its output page.
#include "graphics/sprite.h"
#include "graphics/settings.h"
#include "platform/base.h"
#include "vm/frameloop.h"
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

// Keeps sprites in a doubly linked stacking list and a handle map, and turns clock readings into
// their positions, cells, levels, angles and scales. Setters record a start time and a target;
// sprite_update then applies what is running for one frame, and sprite_draw copies the result to a
// page through DrawSource and DrawFrom. Geometry changes are normally reported through
// sprite_report_area both before and after, so the old and the new place are redrawn. A zero
// bufTime or smoothTime is the signal that the transform buffer or the cross-fade page must be
// rebuilt. Levels run from 0, fully drawn, to 255, not drawn.
int g_updateSuspend = 0;

// The list runs from g_top through next down to g_bottom. It holds the same sprites as g_byHandle,
// and g_count must match both.
static Sprite* g_top = nullptr;
static Sprite* g_bottom = nullptr;
static int g_count = 0;
static std::unordered_map<uint32_t, Sprite*> g_byHandle;
static const uint32_t* g_testClock = nullptr;
static bool g_released = false;   // a track or move stopped running: a wait may end

static constexpr double kPi = 3.1415926535;

// While a test clock is set, its value is read through the pointer on each call, so the pointed-to
// variable must outlive its use.
uint32_t gfx_clock() { return g_testClock ? *g_testClock : FrameClock(); }
void gfx_set_test_clock(const uint32_t* now) { g_testClock = now; }

Sprite* sprite_top() { return g_top; }
Sprite* sprite_bottom() { return g_bottom; }
int sprite_count() { return g_count; }
Sprite* sprite_find(uint32_t handle)
{
    if (!handle) return nullptr;
    auto it = g_byHandle.find(handle);
    return it == g_byHandle.end() ? nullptr : it->second;
}
Page* sprite_source_page(uint32_t handle)
{
    Sprite* s = sprite_find(handle);
    return s ? s->source : nullptr;
}

bool sprite_shows_page(const Page* page)
{
    for (Sprite* s = g_top; s; s = s->next)
        if (s->source == page) return true;
    return false;
}

bool sprite_waits_released() { return g_released; }
void sprite_clear_released() { g_released = false; }

// ---- the stacking list ------------------------------------------------------------------

static void Unlink(Sprite* s)
{
    // A missing neighbour means s was at that end of the list, so the end pointer moves instead. s
    // must be linked when this is called.
    if (s->prev) s->prev->next = s->next; else g_top = s->next;
    if (s->next) s->next->prev = s->prev; else g_bottom = s->prev;
    s->prev = s->next = nullptr;
}

// Puts an unlinked sprite directly above another one. A sprite still in the list must go through
// Unlink first, or its old neighbours keep pointing at it.
static void LinkAbove(Sprite* s, Sprite* below)   // below null: on top
{
    if (!below) {
        s->prev = nullptr;
        s->next = g_top;
        if (g_top) g_top->prev = s; else g_bottom = s;
        g_top = s;
        return;
    }
    s->next = below;
    s->prev = below->prev;
    if (below->prev) below->prev->next = s; else g_top = s;
    below->prev = s;
}

static void LinkBelow(Sprite* s, Sprite* above)   // above null: at the bottom
{
    if (!above) {
        s->next = nullptr;
        s->prev = g_bottom;
        if (g_bottom) g_bottom->next = s; else g_top = s;
        g_bottom = s;
        return;
    }
    s->prev = above;
    s->next = above->next;
    if (above->next) above->next->prev = s; else g_bottom = s;
    above->next = s;
}

void sprite_to_top(Sprite* s) { Unlink(s); LinkAbove(s, nullptr); sprite_report_area(s); }
void sprite_to_bottom(Sprite* s) { Unlink(s); LinkBelow(s, nullptr); sprite_report_area(s); }

// Moves s above other and into other's group. Unless single is set, it first climbs past the
// adjacent sprites of that group, so s lands on top of the whole run: with A, B and C of one group
// from the top down, placing s above C puts it above A.
void sprite_place_above(Sprite* s, Sprite* other, bool single)
{
    // Unlinking s and then linking it to itself would leave it pointing at itself and out of the
    // list.
    if (s == other) return;
    Unlink(s);
    Sprite* at = other;
    if (!single)
        while (at->prev && at->prev->group == other->group && at->prev != s) at = at->prev;
    s->group = other->group;
    LinkAbove(s, at);
    sprite_report_area(s);
}

// The mirror of sprite_place_above: walks down the adjacent run of other's group and links s under
// its last member.
void sprite_place_below(Sprite* s, Sprite* other, bool single)
{
    if (s == other) return;
    Unlink(s);
    Sprite* at = other;
    if (!single)
        while (at->next && at->next->group == other->group && at->next != s) at = at->next;
    s->group = other->group;
    LinkBelow(s, at);
    sprite_report_area(s);
}

// ---- areas ------------------------------------------------------------------------------

// Positions come from scripts: rectangles far outside any page are kept within a range where
// sums of positions and sizes cannot overflow.
static int32_t Sane(int64_t v) { return int32_t(std::clamp<int64_t>(v, -(int64_t(1) << 30), int64_t(1) << 30)); }

// The part of the source page the sprite shows and where it lands on the output page.
static bool PlainArea(const Sprite* s, Rect& from, int64_t& ax, int64_t& ay)
{
    if (!s->source) return false;
    int64_t cx = s->clipX, cy = s->clipY, w = s->width, h = s->height;
    int64_t x0 = std::max<int64_t>(cx, 0), y0 = std::max<int64_t>(cy, 0);
    // The clip may reach past the page on any side, so it is cut to the page; the sums are 64-bit
    // because script values can be near the int limits.
    int64_t x1 = std::min<int64_t>(cx + w, s->source->width), y1 = std::min<int64_t>(cy + h, s->source->height);
    if (x1 <= x0 || y1 <= y0) return false;
    from = {int32_t(x0), int32_t(y0), int32_t(x1 - x0), int32_t(y1 - y0)};
    // What was cut off at the left or top shifts the landing point. With clipX -10, width 50 and x
    // 200, columns 0 to 39 are drawn starting at 210.
    ax = int64_t(s->x) + (x0 - cx);
    ay = int64_t(s->y) + (y0 - cy);
    return true;
}

// The page the sprite draws from, the rectangle of it and where that lands.
static Page* DrawSource(const Sprite* s, Rect& from, int64_t& ax, int64_t& ay)
{
    if (s->transformed) {
        // A transformed sprite never falls back to its plain picture: without a buffer it has no
        // area and draws nothing.
        if (!s->buffer) return nullptr;
        from = {0, 0, s->buffer->width, s->buffer->height};
        ax = s->bufX;
        ay = s->bufY;
        return s->buffer;
    }
    // The cross-fade page already holds the clipped cell, so it is used whole and placed at the
    // sprite's position without a clip offset.
    if (s->smooth && s->smoothPage) {
        from = {0, 0, s->smoothPage->width, s->smoothPage->height};
        ax = s->x;
        ay = s->y;
        return s->smoothPage;
    }
    return PlainArea(s, from, ax, ay) ? s->source : nullptr;
}

// Works out the output rectangle from the same choice that drawing uses. It returns false and
// leaves area untouched when there is nothing to draw.
bool sprite_area(const Sprite* s, Rect& area)
{
    Rect from;
    int64_t ax, ay;
    if (!DrawSource(s, from, ax, ay)) return false;
    area = {Sane(ax), Sane(ay), from.w, from.h};
    return true;
}

// Reports where the sprite is now. Code that moves or resizes it calls this before the change as
// well, since the old place cannot be worked out afterwards.
void sprite_report_area(Sprite* s)
{
    Rect a;
    if (s->output && sprite_area(s, a)) report_change(s->output, a);
}

bool sprite_visible(const Sprite* s) { return s->hidden == 0 && s->level < 255 && s->output; }

// ---- creation and release -----------------------------------------------------------------

void gfx_screen_add_user(Page* page);
void gfx_screen_remove_user(Page* page);

// State 0 is stopped, 1 is running its first pass, and 2 is running after having wrapped at least
// once.
static void ResetTrack(Track& t, uint32_t now) { t.state = 0; t.start = now; t.current = 0; t.count = 0; }

// Creates a sprite on top of the list, in a group of its own and parked at kOffPage until it is
// moved. A null output selects the front buffer.
Sprite* sprite_new(Page* source, Rect clip, Page* output)
{
    if (!output) output = gfx_front_buffer();
    // Fields not set below, such as hidden, level and the page pointers, rely on this block
    // arriving zeroed.
    Sprite* s = static_cast<Sprite*>(vk_calloc(sizeof(Sprite)));
    s->handle = GfxNewHandle();
    s->source = source;
    s->clipX = s->baseClipX = clip.x;
    s->clipY = s->baseClipY = clip.y;
    s->width = clip.w;
    s->height = clip.h;
    s->output = output;
    s->x = s->y = kOffPage;
    s->group = s->handle;
    s->scaleX = s->scaleY = 1.0f;
    uint32_t now = gfx_clock();
    ResetTrack(s->cell, now);
    ResetTrack(s->levelTrack, now);
    LinkAbove(s, nullptr);
    g_byHandle[s->handle] = s;
    ++g_count;
    if (output) gfx_screen_add_user(output);
    return s;
}

// Clears the caller's pointer as well, so releasing twice does no harm and a later rebuild sees
// that there is no page.
static void ReleaseOwned(Page*& p)
{
    if (p) page_release_with_alpha(p, true);
    p = nullptr;
}

// Frees the sprite itself and the two pages it owns, but not its source. It reports no change, so
// a caller that needs the area redrawn must report it first.
void sprite_free(Sprite* s)
{
    ReleaseOwned(s->buffer);
    ReleaseOwned(s->smoothPage);
    // Balances the gfx_screen_add_user call in sprite_new. The output is null here if
    // sprites_page_gone has cleared it.
    if (s->output) gfx_screen_remove_user(s->output);
    Unlink(s);
    g_byHandle.erase(s->handle);
    --g_count;
    vk_free(s);
}

// Releases a sprite and, with autoRelease, its source page when no other sprite shows that page. A
// resident sprite stays in the list even then, though it may lose its source.
void sprite_release(Sprite* s)
{
    sprite_report_area(s);
    if (s->autoRelease && s->source) {
        Page* src = s->source;
        // Another sprite may show the page or its alpha page: each goes only when none does.
        auto shownByOther = [s](const Page* p) {
            for (Sprite* o = g_top; o; o = o->next)
                if (o != s && o->source == p) return true;
            return false;
        };
        if (!shownByOther(src)) {
            // The alpha page goes with the page, attached by page_set_antidata or owned, unless
            // another page uses it as well.
            Page* a = src->alpha_page;
            bool sharedAlpha = false;
            // Walks the page list until some page other than src is found using the same alpha
            // page.
            for (Page* p = page_list_head(); p && a && !sharedAlpha; p = p->next) sharedAlpha = p != src && p->alpha_page == a;
            // A zero result from page_release is taken as success. The links are then cleared so
            // that src does not keep pointing at the released alpha page when its own turn comes.
            if (a && !sharedAlpha && !shownByOther(a) && !page_release(a, false)) { src->alpha_page = nullptr; src->owns_alpha = 0; }
            if (!page_release(src, false)) s->source = nullptr;
        }
    }
    if (!s->resident) sprite_free(s);
}

// ---- moves --------------------------------------------------------------------------------

// The coordinate t ms into a move of T ms from `start` by `off`: start plus the eased share of
// the offset, the sum truncated toward zero (100 - 1.6 gives 98, not 100 - 1).
static int32_t MovePosition(int32_t start, int32_t off, int64_t t, int64_t T, bool accelerate, bool decelerate)
{
    double f;
    // Halfway through a move of 100 from 0, accelerating gives 29, since 1 - sin(45 degrees) is
    // 0.293; decelerating gives 70 and linear 50. T must be above 0, which UpdateMove checks.
    if (accelerate) f = 1.0 - std::sin(kPi / 2 * double(T - t) / double(T));
    else if (decelerate) f = std::sin(kPi / 2 * double(t) / double(T));
    else return int32_t(std::clamp<int64_t>((int64_t(start) * T + int64_t(off) * t) / T, INT32_MIN, INT32_MAX));   // exact
    return int32_t(std::clamp(std::trunc(double(start) + double(off) * f), double(INT32_MIN), double(INT32_MAX)));
}

// Starts a move to x, y. The position itself does not change here; UpdateMove applies it on the
// next update. The parameter d packs the duration in ms with the ease flags.
void sprite_move(Sprite* s, int32_t x, int32_t y, int32_t d)
{
    int32_t fromX = s->x, fromY = s->y;
    // A move without duration that has not been applied yet counts as done, so the new move starts
    // from its target and not from the stale x, y.
    if (s->moveState == 1 && s->moveDuration <= 0) { fromX = s->startX + s->offX; fromY = s->startY + s->offY; }
    sprite_report_area(s);
    s->moveState = 1;
    s->moveStart = gfx_clock();
    // Bits 27 to 30 are the ease flags: 30 and 29 for x, 28 and 27 for y.
    s->moveFlags = d & 0x78000000;
    // Strips the flag bits but keeps the sign. For example, d = 0x400003E8 is a 1000 ms move that
    // accelerates in x.
    s->moveDuration = int32_t(uint32_t(d) & 0x84FFFFFFu);
    s->startX = fromX;
    s->startY = fromY;
    // UpdateMove adds the offset to the start again in 64 bits.
    s->offX = int32_t(int64_t(x) - fromX);
    s->offY = int32_t(int64_t(y) - fromY);
}

// For a move without duration this gives the target at once, even before an update has applied it;
// for a timed move it gives the position reached so far.
int32_t sprite_pos(const Sprite* s, bool y)
{
    if (s->moveDuration != 0) return y ? s->y : s->x;
    return y ? s->startY + s->offY : s->startX + s->offX;
}

// Sets a new clip without touching baseClipX and baseClipY, so cell -2 still goes back to those.
// Clearing bufTime makes a transformed sprite redraw its buffer.
void sprite_clip(Sprite* s, Rect clip)
{
    sprite_report_area(s);
    s->clipX = clip.x;
    s->clipY = clip.y;
    s->width = clip.w;
    s->height = clip.h;
    s->bufTime = 0;
    sprite_report_area(s);
}

static void UpdateMove(Sprite* s, uint32_t now)
{
    if (s->moveState != 1) return;
    const int64_t T = s->moveDuration;
    // The unsigned difference read as signed stays right when the 32-bit clock wraps; a clock
    // slightly behind the start gives a negative value, which is raised to 0.
    int64_t t = int32_t(now - s->moveStart);
    if (t < 0) t = 0;
    // A zero or negative duration ends here on the first update. Setting t to T makes a timed move
    // land exactly on its target.
    if (t >= T) {
        s->moveState = 2;
        t = T;
        g_released = true;
    }
    int32_t nx, ny;
    if (T > 0) {
        nx = MovePosition(s->startX, s->offX, t, T, s->moveFlags & (1 << 30), s->moveFlags & (1 << 29));
        ny = MovePosition(s->startY, s->offY, t, T, s->moveFlags & (1 << 28), s->moveFlags & (1 << 27));
    } else {
        nx = int32_t(int64_t(s->startX) + s->offX);
        ny = int32_t(int64_t(s->startY) + s->offY);
    }
    if (nx == s->x && ny == s->y) return;
    // No report is needed here, because RebuildBuffer reports the old area when the buffer takes
    // its new place.
    if (s->transformed) {
        s->x = nx;
        s->y = ny;
        s->bufTime = 0;
        return;
    }
    sprite_report_area(s);
    s->x = nx;
    s->y = ny;
    sprite_report_area(s);
}

// ---- cell and level tracks ----------------------------------------------------------------

// Steps the track past the entries whose time is up (with catch-up, up to 100 of them while
// the clock is ahead). True when the current entry changed.
static bool Advance(Track& t, uint32_t now, bool catchUp)
{
    if (t.state == 0 || t.count <= 0) return false;
    int32_t cur = t.current;
    // A negative duration marks an entry that holds for good: the track stops on it, its value
    // stays in effect, and waits are released.
    if (t.duration[cur] < 0) {
        t.state = 0;
        g_released = true;
        return false;
    }
    int64_t elapsed = std::llabs(int64_t(int32_t(now - t.start)));
    if (elapsed < t.duration[cur]) return false;
    for (int steps = 1;; ++steps) {
        elapsed -= t.duration[cur];
        // The finished entry's value becomes the start of the next ramp.
        t.startValue = t.value[cur];
        // The track loops. Reaching the end for the first time releases waits; later rounds stay
        // in state 2 and do not. A track of one entry wraps onto itself and still returns true.
        if (++cur >= t.count) {
            cur = 0;
            if (t.state == 1) g_released = true;
            t.state = 2;
        }
        if (t.duration[cur] < 0) {
            t.state = 0;
            g_released = true;
            break;
        }
        // With entries of 100 ms and 250 ms elapsed, catch-up passes two entries and leaves 50.
        // Without it one entry is passed and 150 are left, so the next frame steps again.
        if (!catchUp || steps >= 100 || elapsed < t.duration[cur]) break;
    }
    t.current = cur;
    // Backdating the start by the time left over keeps the rhythm from drifting by part of a frame
    // at each step.
    t.start = now - uint32_t(elapsed);
    return true;
}

// Sets the clip to a numbered cell, counted left to right and then down. Cell -2 means the base
// clip.
static void ApplyCell(Sprite* s, int32_t cell)
{
    int32_t cx, cy;
    if (cell == -2) {
        cx = s->baseClipX;
        cy = s->baseClipY;
    } else {
        int32_t w = std::max(1, s->width), h = std::max(1, s->height);
        int32_t columns = s->source ? std::max(1, s->source->width / w) : 1;
        // On a page 320 wide with 64-wide cells there are 5 columns, so cell 7 has its clip at x
        // 128, one row down.
        cx = int32_t(std::clamp<int64_t>(int64_t(w) * (cell % columns), INT32_MIN, INT32_MAX));
        cy = int32_t(std::clamp<int64_t>(int64_t(cell / columns) * h, INT32_MIN, INT32_MAX));
    }
    if (cx == s->clipX && cy == s->clipY) return;
    sprite_report_area(s);
    s->clipX = cx;
    s->clipY = cy;
    // Both pictures derived from the clip are now out of date.
    s->bufTime = 0;
    s->smoothTime = 0;
    sprite_report_area(s);
}

// One report is enough here, since a change of level leaves the area the same.
static void SetLevel(Sprite* s, int32_t level)
{
    level = std::clamp(level, 0, 255);
    if (level == s->level) return;
    s->level = level;
    sprite_report_area(s);
}

// The level of the running level track's current entry at `now`.
static int32_t TrackLevel(const Track& t, uint32_t now)
{
    int32_t d = t.duration[t.current], target = t.value[t.current];
    if (d < 1) return target;
    int64_t elapsed = std::llabs(int64_t(int32_t(now - t.start)));
    // A linear mix of the start and target values: from 0 to 200 over 1000 ms, 250 ms in gives 50.
    // The clamp also covers elapsed times beyond d.
    int64_t v = (elapsed * target + (d - elapsed) * t.startValue) / d;
    return int32_t(std::clamp<int64_t>(v, 0, 255));
}

// Entries from script values: pairs of (value, duration), an odd last value held for good.
static bool FillTrack(Track& t, const int32_t* v, int n, int first)
{
    int entries = (n + 1) / 2;
    // Checked before anything is written, as the entry arrays have a fixed size.
    if (first + entries > kMaxTrackEntries) return false;
    // The values {3, 100, 4} become entry (3, 100) and entry (4, -1), which holds cell 4 once it
    // is reached.
    for (int i = 0; i < entries; ++i) {
        t.value[first + i] = v[2 * i];
        t.duration[first + i] = 2 * i + 1 < n ? v[2 * i + 1] : -1;
    }
    t.count = first + entries;
    return true;
}

// Backdates the start to a multiple of the cycle length, so tracks of equal length run in phase
// whenever they were defined. At now = 10250 with a cycle of 1000 the start is 10000. Held entries
// add nothing to the cycle.
static uint32_t SyncStart(uint32_t now, const Track& t)
{
    int64_t cycle = 0;
    for (int i = 0; i < t.count; ++i) cycle += std::max(0, t.duration[i]);
    if (cycle <= 0) return now;
    return uint32_t(now - uint32_t(int64_t(now) % cycle));
}

// Replaces the cell or level track and applies its first entry at once. An empty list stops the
// track, and one that is too long returns false with the old track intact.
bool sprite_track_define(Sprite* s, bool level, const int32_t* v, int n, bool sync)
{
    Track& t = level ? s->levelTrack : s->cell;
    if (n <= 0) {
        t.state = 0;
        t.count = 0;
        return true;
    }
    if ((n + 1) / 2 > kMaxTrackEntries) return false;
    FillTrack(t, v, n, 0);
    uint32_t now = gfx_clock();
    t.current = 0;
    t.state = 1;
    t.start = sync ? SyncStart(now, t) : now;
    // catchUp belongs to the sprite, so it affects its cell, level and scale tracks together.
    s->catchUp = 1;
    if (level) {
        // The ramp starts from the level now shown, and this must be set before TrackLevel reads
        // it.
        t.startValue = s->level;
        SetLevel(s, TrackLevel(t, now));
    } else {
        // ApplyCell reports nothing when the clip stays the same, so a single cell gets its report
        // here in any case.
        if (t.count == 1) sprite_report_area(s);
        ApplyCell(s, t.value[0]);
    }
    return true;
}

// Appends entries to the cell track. If it was empty it starts now; otherwise its state, current
// entry and start time are left as they are.
bool sprite_track_add(Sprite* s, const int32_t* v, int n)
{
    Track& t = s->cell;
    if (n <= 0) return true;
    int first = t.count;
    if (first + (n + 1) / 2 > kMaxTrackEntries) return false;
    FillTrack(t, v, n, first);
    s->catchUp = 1;
    if (first == 0) {
        t.current = 0;
        t.state = 1;
        t.start = gfx_clock();
        ApplyCell(s, t.value[0]);
    }
    return true;
}

// Stops the track but leaves the clip or level it last applied.
void sprite_track_off(Sprite* s, bool level)
{
    Track& t = level ? s->levelTrack : s->cell;
    t.state = 0;
    t.count = 0;
}

void sprite_set_level(Sprite* s, int32_t level, int32_t duration)
{
    if (duration <= 0) {
        // Without this a running track would overwrite the new level on the next update.
        s->levelTrack.state = 0;
        SetLevel(s, level);
        return;
    }
    int32_t v[2] = {level, duration};
    // Makes a track of one entry, fading from the present level. When it wraps, the start value
    // equals the target, so the level stays there.
    sprite_track_define(s, true, v, 2, false);
}

// Rewrites the level track as one held entry without touching its state. A running track takes the
// level on the next update and stops; a stopped one does not apply it.
void sprite_set_tl(Sprite* s, int32_t level)
{
    Track& t = s->levelTrack;
    t.value[0] = level;
    t.duration[0] = -1;
    t.count = 1;
    t.current = 0;
}

// ---- turns and scales -----------------------------------------------------------------------

void sprite_make_transformed(Sprite* s)
{
    if (s->transformed) return;
    sprite_report_area(s);   // the plain picture goes; the buffer is reported when it is made
    // From here on DrawSource uses the buffer alone, so the sprite draws nothing until
    // RebuildBuffer has run.
    s->transformed = 1;
    s->bufTime = 0;
}

static float SaneAngle(double a)
{
    if (!std::isfinite(a)) return 0.0f;
    // The divisor is 1024 full turns, so the remainder points the same way.
    return float(std::fmod(a, 360.0 * 1024));   // the same picture, with precision kept
}

// Turns to an angle, at once for duration 0 and otherwise over time. With endless set, the speed
// given by angle and duration is kept up past the target.
void sprite_rotate(Sprite* s, double angle, int32_t duration, bool endless)
{
    sprite_make_transformed(s);
    float a = SaneAngle(angle);
    if (duration == 0) {
        s->rotState = 0;
        if (a != s->angle) { s->angle = a; s->bufTime = 0; }
        return;
    }
    s->rotStart = s->angle;
    s->rotEnd = a;
    s->rotTime = gfx_clock();
    s->rotDuration = duration;
    s->rotState = endless ? 2 : 1;
}

// Scales beyond these draw nothing useful and only cost memory and time.
static float SaneScale(double k)
{
    // Negative factors pass through; RebuildBuffer sizes its square by their absolute value.
    if (!std::isfinite(k)) return 1.0f;
    return float(std::clamp(k, -1000.0, 1000.0));
}

static ScaleTrack& ScaleOf(Sprite* s, bool y) { return y ? s->yTrack : s->xTrack; }
static float& ScaleValue(Sprite* s, bool y) { return y ? s->scaleY : s->scaleX; }

// Loads one axis with a list of scales and durations, which may carry ease flags. The sprite
// becomes transformed even when the list is empty or too long.
bool sprite_scale_define(Sprite* s, bool y, const float* v, const int32_t* d, int n, bool finalHolds)
{
    ScaleTrack& t = ScaleOf(s, y);
    sprite_make_transformed(s);
    if (n <= 0) { t.state = 0; t.count = 0; return true; }
    if (n > kMaxTrackEntries) return false;
    for (int i = 0; i < n; ++i) {
        t.value[i] = SaneScale(v[i]);
        // The last entry then stops the track in Advance instead of looping back to the first.
        t.duration[i] = finalHolds && i == n - 1 ? -1 : d[i];
    }
    t.count = n;
    t.current = 0;
    t.state = 1;
    t.start = gfx_clock();
    t.startValue = ScaleValue(s, y);
    s->catchUp = 1;
    return true;
}

// Sets one axis at once, or ramps to the scale through a track of one entry that starts from the
// present factor.
void sprite_scale_set(Sprite* s, bool y, double scale, int32_t duration)
{
    sprite_make_transformed(s);
    if (duration <= 0) {
        ScaleOf(s, y).state = 0;
        float k = SaneScale(scale);
        if (k != ScaleValue(s, y)) { ScaleValue(s, y) = k; s->bufTime = 0; }
        return;
    }
    float v = float(scale);
    sprite_scale_define(s, y, &v, &duration, 1, false);
}

// Share of the way from 0 to 1, using the same flag bits per axis as sprite_move. T must be at
// least 1.
static double EaseFraction(int64_t t, int64_t T, int32_t flags, bool y)
{
    bool acc = flags & (1 << (y ? 28 : 30)), dec = flags & (1 << (y ? 27 : 29));
    if (acc) return 1.0 - std::sin(kPi / 2 * double(T - t) / double(T));
    if (dec) return std::sin(kPi / 2 * double(t) / double(T));
    return double(t) / double(T);
}

static void UpdateScale(Sprite* s, bool y, uint32_t now)
{
    ScaleTrack& t = ScaleOf(s, y);
    if (t.state == 0 || t.count <= 0) return;
    // The same stepping as the level track, on the durations without their ease flags.
    Track steps;
    // Advance works on integer tracks, so the timing is copied into one, stepped, and copied back
    // below.
    steps.state = t.state;
    steps.start = t.start;
    steps.current = t.current;
    steps.count = t.count;
    for (int i = 0; i < t.count; ++i) {
        // A held entry's -1 becomes 0x84FFFFFF here, which is still negative, so Advance still
        // stops on it.
        steps.duration[i] = int32_t(uint32_t(t.duration[i]) & 0x84FFFFFFu);
        // The value is the entry's own index, so that startValue afterwards tells which entry was
        // finished last.
        steps.value[i] = i;
    }
    steps.startValue = -1;
    // The index is turned back into that entry's scale; -1 would mean that no entry was passed.
    if (Advance(steps, now, s->catchUp)) t.startValue = steps.startValue >= 0 ? t.value[steps.startValue] : t.startValue;
    t.state = steps.state;
    t.start = steps.start;
    t.current = steps.current;
    int32_t raw = t.duration[t.current];
    int64_t T = int32_t(uint32_t(raw) & 0x84FFFFFFu);
    float k;
    if (T < 1) {
        k = t.value[t.current];
    } else {
        // Capped at T, so that a late frame cannot run the ramp past its target.
        int64_t e = std::min<int64_t>(std::llabs(int64_t(int32_t(now - t.start))), T);
        k = float(t.startValue + (t.value[t.current] - t.startValue) * EaseFraction(e, T, raw, y));
    }
    // The buffer is rebuilt just when the factor really changes, because rebuilding is the costly
    // step.
    if (k != ScaleValue(s, y)) { ScaleValue(s, y) = k; s->bufTime = 0; }
}

static void UpdateRotation(Sprite* s, uint32_t now)
{
    if (s->rotState == 0) return;
    int64_t elapsed = std::llabs(int64_t(int32_t(now - s->rotTime)));
    // A single turn is cut to its duration and so ends on rotEnd. An endless one is not: from 0 to
    // 360 in 1000 ms, it stands at 540 after 1500.
    if (s->rotState == 1 && elapsed >= s->rotDuration) {
        elapsed = s->rotDuration;
        s->rotState = 0;
        g_released = true;
    }
    double a = s->rotStart + double(s->rotEnd - s->rotStart) / s->rotDuration * double(elapsed);
    float na = SaneAngle(a);
    if (na != s->angle) { s->angle = na; s->bufTime = 0; }
}

// ---- the cross-fade page --------------------------------------------------------------------

static Page* MakeLike(const Page* src, int32_t w, int32_t h, bool alpha, uint8_t alphaFill)
{
    // Makes a page of the source's kind, with its palette and draw mode, and an alpha page of its
    // own if asked for. The caller owns the result.
    Page* p = page_create(w, h, src->indexed ? PAGE_8 : PAGE_24, false, true);
    if (src->indexed) std::memcpy(p->palette, src->palette, 1024);
    p->draw_mode = src->draw_mode;
    if (alpha) {
        p->alpha_page = page_create(w, h, PAGE_8, false, false);
        std::memset(p->alpha_page->pixels, alphaFill, page_bytes(p->alpha_page));
        p->owns_alpha = 1;
    }
    return p;
}

void sprite_set_smooth(Sprite* s)
{
    if (!s->source) return;
    s->smooth = 1;
    ReleaseOwned(s->smoothPage);
    // The sprite's size, but no larger than its page: a clip reaching past the page shows
    // nothing there, and a page of a clip's size (any int) could not be made.
    const int32_t w = std::clamp(s->width, 1, s->source->width), h = std::clamp(s->height, 1, s->source->height);
    s->smoothPage = MakeLike(s->source, w, h, s->source->alpha_page != nullptr, 255);
    // Makes the next UpdateSmooth fill the new page without waiting for the 50 ms to pass.
    s->smoothTime = 0;
}

// The clip rectangle of a cell (as ApplyCell chooses it).
static Rect CellClip(const Sprite* s, int32_t cell)
{
    if (cell == -2) return {s->baseClipX, s->baseClipY, s->width, s->height};
    int32_t w = std::max(1, s->width), h = std::max(1, s->height);
    int32_t columns = s->source ? std::max(1, s->source->width / w) : 1;
    return {int32_t(int64_t(w) * (cell % columns)), int32_t(int64_t(cell / columns) * h), s->width, s->height};
}

// Rebuilds the cross-fade page at most every 50 ms or at once after a cell change: the
// current cell, with the next entry's cell blended over it as the entry's time runs out.
static bool UpdateSmooth(Sprite* s, uint32_t now, bool cellChanged)
{
    if (!s->smooth || !s->smoothPage || !s->source) return false;
    int32_t since = int32_t(now - s->smoothTime);
    // A clock that has gone backwards gives a negative difference and also causes a rebuild.
    if (!cellChanged && s->smoothTime && since < 50 && since >= 0) return false;
    // Zero is reserved for "rebuild", so a clock reading of 0 is stored as 1.
    s->smoothTime = now ? now : 1;
    Page* tp = s->smoothPage;
    // page_drawmode and palette changes (grp_sepia on an 8-bit page) may have come since
    tp->draw_mode = s->source->draw_mode;
    if (tp->indexed && s->source->indexed) std::memcpy(tp->palette, s->source->palette, 1024);
    GfxMuteReports mute;
    draw_copy(s->source, {s->clipX, s->clipY, tp->width, tp->height}, tp, 0, 0);
    const Track& t = s->cell;
    if (t.state != 0 && t.count > 0) {
        // The last entry fades towards the first, as the track itself loops.
        int next = (t.current + 1) % t.count;
        int64_t d = std::max(1, t.duration[t.current]);
        int64_t elapsed = std::llabs(int64_t(int32_t(now - t.start)));
        // The weight is a level, so 255 leaves the next cell unseen. In a 200 ms entry it is 255
        // at the start, 128 after 100 ms and 0 at the end.
        int w = int(std::clamp<int64_t>(255 - elapsed * 255 / d, 0, 255));
        Rect n = CellClip(s, t.value[next]);
        draw_level_copy(s->source, {n.x, n.y, tp->width, tp->height}, tp, 0, 0, w);
        // The alpha is mixed with the same weight, so that the outline fades along with the
        // colours.
        if (s->source->alpha_page && tp->alpha_page)
            draw_level_copy(s->source->alpha_page, {n.x, n.y, tp->width, tp->height}, tp->alpha_page, 0, 0, w);
    }
    // A transformed sprite draws from this page, so its buffer must follow.
    s->bufTime = 0;
    return true;
}

// ---- the transform buffer -------------------------------------------------------------------

static void RebuildBuffer(Sprite* s, uint32_t now)
{
    Page* src = s->smooth && s->smoothPage ? s->smoothPage : s->source;
    if (!src || !s->output) {
        // A nonzero bufTime also keeps sprite_animating from reporting a rebuild that would never
        // come.
        s->bufTime = now ? now : 1;   // nothing to show: nothing to build until it changes
        return;
    }
    Rect from = src == s->smoothPage ? Rect{0, 0, src->width, src->height} : Rect{s->clipX, s->clipY, s->width, s->height};
    // A square around the centre that holds the turned and scaled picture.
    const int64_t hw = s->width / 2, hh = s->height / 2;
    // Half the picture's diagonal, which is as far as a corner reaches from the centre at any
    // angle.
    const double r = std::sqrt(double(hw * hw + hh * hh));
    int64_t k = std::max<int64_t>(int64_t(r * std::fabs(s->scaleY)) + 1, int64_t(r * std::fabs(s->scaleX)) + 1);
    // Rounds up to steps of 50 so that small scale changes keep the size and the buffer can be
    // reused. For 100 by 60, r is 58.3: scale 1 gives 59 and scale 1.5 gives 88, both k = 2 and a
    // square of 200.
    k = (k + 50) / 50;
    const int64_t side = 100 * k, left = int64_t(s->x) - 50 * k, top = int64_t(s->y) - 50 * k;
    int64_t cw = gfx_setting_client_width(), ch = gfx_setting_client_height();
    // Only the part on the client area is kept, so a very large scale does not need a very large
    // buffer.
    int64_t x0 = std::max<int64_t>(left, 0), y0 = std::max<int64_t>(top, 0);
    int64_t x1 = std::min<int64_t>(left + side, cw), y1 = std::min<int64_t>(top + side, ch);
    Rect old;
    // Must be read before the buffer is released or bufX and bufY change, since sprite_area is
    // worked out from them.
    bool hadOld = s->output && sprite_area(s, old);
    if (x1 <= x0 || y1 <= y0) {
        // nothing of it is on the screen: no buffer
        if (hadOld) report_change(s->output, old);
        ReleaseOwned(s->buffer);
        s->bufTime = now ? now : 1;
        return;
    }
    const int32_t bw = int32_t(x1 - x0), bh = int32_t(y1 - y0);
    const bool alpha = src->alpha_page != nullptr;
    Page* b = s->buffer;
    // A buffer of the same size and kind is reused. Its alpha goes back to 255, as MakeLike would
    // fill it, so nothing of the previous angle remains.
    if (b && b->width == bw && b->height == bh && bool(b->alpha_page) == alpha && b->indexed == src->indexed) {
        if (b->alpha_page) std::memset(b->alpha_page->pixels, 255, page_bytes(b->alpha_page));
        if (src->indexed) std::memcpy(b->palette, src->palette, 1024);
    } else {
        ReleaseOwned(s->buffer);
        b = s->buffer = MakeLike(src, bw, bh, alpha, 255);
    }
    // The moved-away part of the old area must be redrawn too.
    if (hadOld && (old.x != int32_t(x0) || old.y != int32_t(y0) || old.w != bw || old.h != bh)) report_change(s->output, old);
    s->bufX = int32_t(x0);
    s->bufY = int32_t(y0);
    // Filled with the colour whose bytes begin the source's pixels, then the picture.
    const uint8_t* c = src->pixels;
    if (b->indexed) std::memset(b->pixels, c[0], page_bytes(b));
    else
        for (int32_t yy = 0; yy < bh; ++yy) {
            uint8_t* q = page_row(b, yy);
            for (int32_t xx = 0; xx < bw; ++xx, q += 3) { q[0] = c[0]; q[1] = c[1]; q[2] = c[2]; }
        }
    b->draw_mode = src->draw_mode;
    {
        GfxMuteReports mute;
        // The square around the sprite's position, in buffer coordinates; one too large to
        // hold in 32 bits keeps its centre (which is all the transform copy maps) and a side
        // that still covers the buffer.
        const int64_t half = std::min<int64_t>(side, int64_t(1) << 28) / 2;
        const int64_t cx = std::clamp<int64_t>(int64_t(s->x) - x0, -(int64_t(1) << 29), int64_t(1) << 29);
        const int64_t cy = std::clamp<int64_t>(int64_t(s->y) - y0, -(int64_t(1) << 29), int64_t(1) << 29);
        // The square may start outside the buffer. With s->x 50 and a side of 200, x0 is 0, cx is
        // 50 and the square runs from -50 to 150.
        Rect square = {int32_t(cx - half), int32_t(cy - half), int32_t(2 * half), int32_t(2 * half)};
        scale_transform(src, from, b, square, s->angle, s->scaleX, s->scaleY);
    }
    // Marks the buffer as current until a setter or a track clears bufTime again.
    s->bufTime = now ? now : 1;
    report_change(b, {0, 0, bw, bh});
}

// ---- one frame ----------------------------------------------------------------------------

void sprite_update(Sprite* s)
{
    // One clock reading serves the whole frame, so the tracks stay in step. The transform comes
    // last because the move, cell and cross-fade steps before it can clear bufTime.
    const uint32_t now = gfx_clock();
    UpdateMove(s, now);
    bool cellChanged = false;
    if (Advance(s->cell, now, s->catchUp)) {
        cellChanged = true;
        ApplyCell(s, s->cell.value[s->cell.current]);
    }
    // A transformed sprite does not show the cross-fade page directly; its new picture is reported
    // when the buffer is rebuilt.
    if (UpdateSmooth(s, now, cellChanged) && !s->transformed) sprite_report_area(s);
    if (s->levelTrack.state != 0 && s->levelTrack.count > 0) {
        Advance(s->levelTrack, now, s->catchUp);
        // Advance may just have stopped the track on a held entry; the level is still applied this
        // once, as it will not be on later frames.
        if (s->levelTrack.count > 0) SetLevel(s, TrackLevel(s->levelTrack, now));
    }
    if (s->transformed) {
        UpdateRotation(s, now);
        UpdateScale(s, false, now);
        UpdateScale(s, true, now);
        // While the sprite is hidden or at level 255, bufTime stays 0 and the rebuild waits until
        // it can be seen.
        if (s->bufTime == 0 && s->hidden == 0 && s->level < 255) RebuildBuffer(s, now);
    }
}

static bool TrackChanges(const Track& t)
{
    if (t.state == 0 || t.count <= 0) return false;
    // The first pass counts even if the values are equal, since a wait may depend on its end.
    // After that only differing values count.
    if (t.state == 1) return true;
    for (int i = 1; i < t.count; ++i)
        if (t.value[i] != t.value[0]) return true;
    return false;
}

// Tells whether later updates may still change the picture. Held or stopped tracks do not count,
// nor do loops of equal values.
bool sprite_animating(const Sprite* s)
{
    if (s->moveState == 1 || TrackChanges(s->cell)) return true;
    if (TrackChanges(s->levelTrack) && !(s->levelTrack.state == 2 && s->levelTrack.value[0] == s->level)) return true;
    if (s->transformed) {
        if (s->rotState != 0) return true;
        for (const ScaleTrack* t : {&s->xTrack, &s->yTrack}) {
            if (t->state == 1) return true;
            if (t->state == 2)
                for (int i = 1; i < t->count; ++i)
                    if (t->value[i] != t->value[0]) return true;
        }
        // A rebuild still due counts as animation, but not for a sprite that cannot be seen, as it
        // would stay due.
        if (s->bufTime == 0 && s->hidden == 0 && s->level < 255) return true;
    }
    return false;
}

// ---- drawing ------------------------------------------------------------------------------

static void AlphaOverDrawn(Page* out, const Rect& r, int level)
{
    Page* da = out->alpha_page;
    if (!da) return;
    Rect c = r;
    if (!clip_rect(da, c)) return;
    for (int32_t y = c.y; y < c.y + c.h; ++y) {
        uint8_t* d = page_row(da, y) + c.x;
        // Scales the output's alpha down by the level: a level of 128 turns 200 into 100, while
        // level 0 clears it.
        if (level == 0) std::memset(d, 0, size_t(c.w));
        else for (int32_t i = 0; i < c.w; ++i) d[i] = uint8_t((level * d[i]) >> 8);
    }
}

// Adds the source to the output, saturating at 255. Both pages must have 3 bytes per pixel and the
// rectangle must already be clipped, as DrawFrom sees to.
static void DrawAdditive(const Page* src, const Rect& sr, Page* out, int32_t dx, int32_t dy, int level)
{
    if (level >= 255) return;
    const int w = 255 - level;
    for (int32_t j = 0; j < sr.h; ++j) {
        const uint8_t* s = page_row(src, sr.y + j) + 3 * size_t(sr.x);
        uint8_t* d = page_row(out, dy + j) + 3 * size_t(dx);
        const size_t n = 3 * size_t(sr.w);
        if (level == 0) for (size_t i = 0; i < n; ++i) d[i] = uint8_t(std::min(255, d[i] + s[i]));
        else for (size_t i = 0; i < n; ++i) d[i] = uint8_t(std::min(255, d[i] + ((w * s[i]) >> 8)));
    }
}

static void DrawMultiply(const Page* src, const Rect& sr, Page* out, int32_t dx, int32_t dy, int level)
{
    // Level 255 gives 256, which leaves the output unchanged.
    const int b = std::min(level + 1, 256);
    for (int32_t j = 0; j < sr.h; ++j) {
        const uint8_t* s = page_row(src, sr.y + j) + 3 * size_t(sr.x);
        uint8_t* d = page_row(out, dy + j) + 3 * size_t(dx);
        const size_t n = 3 * size_t(sr.w);
        // At level 0, an output byte of 200 under a source byte of 127 has the product 100, and
        // the mix also gives 100.
        for (size_t i = 0; i < n; ++i) d[i] = uint8_t((b * d[i] + (256 - b) * ((d[i] * (s[i] + 1)) >> 8)) >> 8);
    }
}

// Draws the part of `from` (landing at ax, ay) that falls inside `within` on `out`.
static void DrawFrom(Page* from, Rect fr, int64_t ax, int64_t ay, Page* out, const Rect& within, int level)
{
    Rect w = within;
    if (!clip_rect(out, w)) return;
    // The overlap is found in 64 bits, because ax and ay can lie far outside the 32-bit range of
    // the page.
    int64_t l = std::max<int64_t>(ax, w.x), t = std::max<int64_t>(ay, w.y);
    int64_t r = std::min<int64_t>(ax + fr.w, int64_t(w.x) + w.w), b = std::min<int64_t>(ay + fr.h, int64_t(w.y) + w.h);
    if (r <= l || b <= t) return;
    // A picture 100 wide landing at -30 in an area that starts at 0 is read from column 30 on, 70
    // wide, and drawn at 0.
    Rect sr = {int32_t(fr.x + (l - ax)), int32_t(fr.y + (t - ay)), int32_t(r - l), int32_t(b - t)};
    const int32_t dx = int32_t(l), dy = int32_t(t);
    // A 24-bit picture is not drawn onto an 8-bit page.
    if (!from->indexed && out->indexed) return;
    GfxMuteReports mute;
    // Draw modes apply just between 24-bit pages, as the two loops step 3 bytes per pixel. They
    // are tried before the alpha page, which they do not use.
    const int mode = from->indexed || out->indexed ? 0 : from->draw_mode;
    if (mode == 1) { DrawAdditive(from, sr, out, dx, dy, level); return; }
    if (mode == 3) { DrawMultiply(from, sr, out, dx, dy, level); return; }
    if (from->alpha_page) {
        draw_alpha_copy(from, sr, out, dx, dy, level);
        return;
    }
    if (level > 0) draw_level_copy(from, sr, out, dx, dy, level);
    else draw_copy(from, sr, out, dx, dy);
    // The plain copies carry no alpha of their own, so the output's alpha is adjusted for the
    // drawn rectangle here.
    AlphaOverDrawn(out, {dx, dy, sr.w, sr.h}, level);
}

// Draws without testing hidden and without reporting; a level of 255 is not filtered out here
// either. sprite_visible answers that question.
void sprite_draw(Sprite* s, Page* out, const Rect& within)
{
    Rect fr;
    int64_t ax, ay;
    Page* from = DrawSource(s, fr, ax, ay);
    if (from) DrawFrom(from, fr, ax, ay, out, within, s->level);
}

// Draws the sprite onto any page, at its own position or at x, y. Its move is brought up to date
// and a due buffer rebuilt, but the cell, level, turn and scale tracks are not advanced.
void sprite_paste(Sprite* s, Page* page, bool at, int32_t x, int32_t y)
{
    const uint32_t now = gfx_clock();
    UpdateMove(s, now);
    if (s->transformed && s->bufTime == 0 && s->hidden == 0 && s->level < 255) RebuildBuffer(s, now);
    if (s->hidden != 0 || s->level >= 255) return;
    Rect fr;
    int64_t ax, ay;
    Page* from = DrawSource(s, fr, ax, ay);
    if (!from) return;
    if (at) {
        // Shifts by the difference so that a buffer's or clip's offset is kept: a buffer at 50 for
        // a sprite at 100, pasted at 10, lands at -40.
        ax += int64_t(x) - s->x;
        ay += int64_t(y) - s->y;
    }
    Rect all = {0, 0, page->width, page->height};
    DrawFrom(from, fr, ax, ay, page, all, s->level);
    Rect drawn = {Sane(ax), Sane(ay), fr.w, fr.h};
    // DrawFrom mutes reports, so the drawn part is reported here, cut to the page.
    if (clip_rect(page, drawn)) report_change(page, drawn);
}

// ---- lifecycle ----------------------------------------------------------------------------

void sprites_mark_resident()
{
    // Sprites that exist now will survive sprite_release and sprites_reset; those created later
    // are not marked.
    for (Sprite* s = g_top; s; s = s->next) s->resident = 1;
}

void sprites_reset()
{
    for (Sprite* s = g_top; s;) {
        // Read first, because sprite_free gives the record's memory back.
        Sprite* next = s->next;
        if (!s->resident) {
            sprite_free(s);
        } else {
            uint32_t now = gfx_clock();
            s->moveState = 0;
            s->moveDuration = 0;
            // With duration and offsets at zero, sprite_pos answers 0, 0 after a reset although x
            // and y are kOffPage.
            s->startX = s->startY = s->offX = s->offY = 0;
            ResetTrack(s->cell, now);
            ResetTrack(s->levelTrack, now);
            s->rotState = 0;
            s->xTrack.state = s->yTrack.state = 0;
            s->hidden = 0;
            // The transformed flag is kept, so the buffer is made again once the sprite is placed
            // on the screen.
            ReleaseOwned(s->buffer);
            s->bufTime = 0;
            s->x = s->y = kOffPage;
        }
        s = next;
    }
}

// Frees resident sprites too. Each sprite_free unlinks the top one, which is what ends the loop.
void sprites_release_all()
{
    while (g_top) sprite_free(g_top);
}

// Drops the pointers to a page that is going away, so that sprites neither draw from it nor
// release it again. Without its cross-fade page a sprite goes back to its plain picture.
void sprites_page_gone(Page* page)
{
    for (Sprite* s = g_top; s; s = s->next) {
        if (s->source == page) s->source = nullptr;
        if (s->buffer == page) { s->buffer = nullptr; s->bufTime = 0; }
        if (s->smoothPage == page) { s->smoothPage = nullptr; s->smooth = 0; }
        if (s->output == page) s->output = nullptr;   // its screen goes with the page
    }
}
