// sprite.h -- the sprite record, the stacking list, the per-frame update of one sprite and how
// one sprite is drawn onto its output page (graphics-internal; the composition and the tests
// use it, the rest of the engine goes through graphics.h).
#pragma once
#include "graphics/graphics.h"
#include <cstdint>

constexpr int kMaxTrackEntries = 64;
constexpr int32_t kOffPage = 100000;   // where a new or reset sprite sits: far off the page

// Track states: 0 off, 1 running, 2 running and wrapped at least once.
struct Track {
    int32_t state;
    uint32_t start;          // when the current entry began
    int32_t current;         // entry index
    int32_t count;
    int32_t value[kMaxTrackEntries];      // cell or level
    int32_t duration[kMaxTrackEntries];   // below 0: the track ends after this entry
    int32_t startValue;      // level tracks: the value at the current entry's start
};

// Scale tracks: floating-point values, durations with the ease flags of sprite_move.
struct ScaleTrack {
    int32_t state;
    uint32_t start;
    int32_t current;
    int32_t count;
    float value[kMaxTrackEntries];
    int32_t duration[kMaxTrackEntries];
    float startValue;
};

struct Sprite {
    uint32_t handle;
    Page* source;                 // null once the page was released under the sprite
    int32_t clipX, clipY, width, height;
    Page* output;                 // null once the output page was released
    int32_t x, y;
    int32_t autoRelease;
    int32_t baseClipX, baseClipY;
    int32_t level;
    uint32_t group;               // handle of the group's first sprite
    int32_t hidden;               // 0 shown; below 0 after sprite_push
    // move
    int32_t moveState;            // 0 idle, 1 moving, 2 arrived
    uint32_t moveStart;
    int32_t moveDuration, moveFlags;
    int32_t startX, startY, offX, offY;
    Track cell;
    int32_t catchUp;
    Track levelTrack;
    // transform
    int32_t transformed;
    Page* buffer;
    int32_t bufX, bufY;
    uint32_t bufTime;             // 0: must be rebuilt
    float angle;
    int32_t rotState;             // 0 still, 1 turning once, 2 turning endlessly
    float rotStart, rotEnd;
    uint32_t rotTime;
    int32_t rotDuration;
    float scaleX, scaleY;
    ScaleTrack xTrack, yTrack;
    // cross-fade between cells
    int32_t smooth;
    Page* smoothPage;
    uint32_t smoothTime;
    int32_t resident;
    Sprite* prev;                 // towards the top
    Sprite* next;                 // towards the bottom
};

// ---- the stacking list (top first) ----
Sprite* sprite_top();
Sprite* sprite_bottom();
Sprite* sprite_find(uint32_t handle);   // null unless a live sprite
int sprite_count();

// ---- creation and release ----
// A new sprite on top showing clip of source on output (the front buffer when null).
Sprite* sprite_new(Page* source, Rect clip, Page* output);
void sprite_free(Sprite* s);             // also lowers its output screen's users
// sprite_release: reports the area, releases an auto-release source, frees unless resident.
void sprite_release(Sprite* s);

// ---- stacking ----
void sprite_to_top(Sprite* s);
void sprite_to_bottom(Sprite* s);
// above (or below) other's group, or other itself when single; s joins other's group.
void sprite_place_above(Sprite* s, Sprite* other, bool single);
void sprite_place_below(Sprite* s, Sprite* other, bool single);

// ---- what a sprite covers ----
// The area the sprite draws on its output page (transform buffer, smooth page, or clip at its
// position, the clip cut to the source page); false when it draws nothing anywhere.
bool sprite_area(const Sprite* s, Rect& area);
void sprite_report_area(Sprite* s);      // reports sprite_area on the output page
bool sprite_visible(const Sprite* s);    // shown, not fully transparent, with a page to show

// ---- tracks and properties ----
uint32_t gfx_clock();                    // the engine clock the tracks run on
void gfx_set_test_clock(const uint32_t* now);   // tests: read the time from here (null: the engine clock)
void sprite_move(Sprite* s, int32_t x, int32_t y, int32_t durationWithFlags);
int32_t sprite_pos(const Sprite* s, bool y);
void sprite_clip(Sprite* s, Rect clip);
// Cell and level tracks from script values: pairs of (value, duration), an odd last value
// holding. false (and nothing started) beyond 64 entries.
bool sprite_track_define(Sprite* s, bool level, const int32_t* v, int n, bool sync);
bool sprite_track_add(Sprite* s, const int32_t* v, int n);
void sprite_track_off(Sprite* s, bool level);
void sprite_set_level(Sprite* s, int32_t level, int32_t duration);
void sprite_set_tl(Sprite* s, int32_t level);
void sprite_rotate(Sprite* s, double angle, int32_t duration, bool endless);
// Scale tracks from pairs of (scale, duration with ease flags), an odd last value holding.
bool sprite_scale_define(Sprite* s, bool y, const float* v, const int32_t* d, int n, bool finalHolds);
void sprite_scale_set(Sprite* s, bool y, double scale, int32_t duration);
void sprite_set_smooth(Sprite* s);
void sprite_make_transformed(Sprite* s);

// ---- the frame ----
void sprite_update(Sprite* s);           // one frame of the sprite's tracks (and buffer rebuild)
// Draws the part of the sprite inside `within` (output page coordinates) onto `out`, with
// the sprite placed at (atX, atY) (its position for the composition).
void sprite_draw(Sprite* s, Page* out, const Rect& within);
void sprite_paste(Sprite* s, Page* page, bool at, int32_t x, int32_t y);
bool sprite_animating(const Sprite* s);  // some track will change what the sprite shows
bool sprite_waits_released();            // a track stopped running in the last update (waits may end)
void sprite_clear_released();

// ---- lifecycle ----
void sprites_mark_resident();
void sprites_reset();                    // the graphics reset's part
void sprites_release_all();              // at exit: every sprite, resident or not
void sprites_page_gone(Page* page);      // a page is being released: forget every reference to it

// The update-suspend counter (screen_update_suspend / _resume).
extern int g_updateSuspend;
