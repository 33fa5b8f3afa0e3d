// compose.cpp -- the screen composition and its presentation: screens with their grids of dirty
// cells, change reports that travel through the sprites showing a page, the per-frame graphics
// step, the front buffer and the view (offset, zoom and shake), invalidation and painting into
// the window, and what the idle frame loop asks of the graphics.
#include "graphics/graphics.h"
#include "graphics/settings.h"
#include "graphics/sprite.h"
#include "platform/platform.h"
#include "vm/vm.h"
#include <algorithm>
#include <cstring>
#include <vector>

// ---- the window layer's hooks ----------------------------------------------------------------
static void NoOffset(int* x, int* y) { *x = *y = 0; }
static int NoTop() { return 0; }
static bool NoFlag() { return false; }
static void NoFit(int, int) {}
// 1000 in both scales with a zero origin means no scaling and no shift; gfx_paint hands these four
// values straight to the PlatFrame.
static void PlainPlacement(int* sx, int* sy, int* ox, int* oy) { *sx = *sy = 1000; *ox = *oy = 0; }
static void NoDisplayOffset(int, int) {}
// Every slot starts with a stub that does nothing or returns zero, so the code below calls the
// hooks without checking them for null.
GfxWindowHooks g_gfxWindow = {NoOffset, NoTop, NoFlag, NoFlag, NoFit, PlainPlacement, NoDisplayOffset};
void gfx_reset_window_hooks() { g_gfxWindow = {NoOffset, NoTop, NoFlag, NoFlag, NoFit, PlainPlacement, NoDisplayOffset}; }

// ---- screens ------------------------------------------------------------------------------

struct Screen {
    Page* page;
    // A screen whose count has reached zero is not deleted at once. It stays until the end of
    // gfx_frame_step, so a user added before then finds it again with its marks intact.
    int32_t users;
    // Set together with at least one cell, so Compose and gfx_idle_due can pass over an unchanged
    // screen without scanning its cells.
    int32_t dirty;
    // Fixed when the screen is made, from the page size and the cell size of that moment.
    int32_t columns, rows;
    // One byte per cell, row by row: the cell at (col, row) is at row * columns + col, and 1 means
    // it must be drawn again.
    std::vector<uint8_t> cells;
    // Set by graphics_mark_resident. Such a screen survives both the frame step and
    // graphics_reset, even with no users.
    int32_t resident;
    Screen* prev;
    Screen* next;
};

static Screen* g_screens = nullptr;
static int g_screenCount = 0;
// Zero means not worked out yet. The size is shared by all screens, so it may change only while no
// screen exists, as their grids were counted with it.
static int32_t g_cellW = 0, g_cellH = 0;
static std::vector<GfxComposed> g_composed;   // cells composed by the last step

static void CellSize()
{
    if (g_cellW) return;
    int32_t cw = gfx_setting_client_width();
    g_cellW = std::max(1, cw / 4);
    g_cellH = std::max(1, cw / 3);
}

static Screen* FindScreen(const Page* p)
{
    for (Screen* s = g_screens; s; s = s->next)
        if (s->page == p) return s;
    return nullptr;
}

static Screen* NewScreen(Page* page, bool atEnd)
{
    CellSize();
    Screen* s = new Screen{};
    s->page = page;
    // Rounds up, so that a partly filled cell at the right or lower edge counts as well: a page
    // 650 wide with cells of 160 gets (650 + 159) / 160 = 5 columns.
    s->columns = (page->width + g_cellW - 1) / g_cellW;
    s->rows = (page->height + g_cellH - 1) / g_cellH;
    s->cells.assign(size_t(s->columns) * size_t(s->rows), 0);
    // Front screens are appended and other new screens go to the head, so the walk in
    // gfx_frame_step normally meets the others first.
    if (atEnd && g_screens) {
        Screen* last = g_screens;
        while (last->next) last = last->next;
        last->next = s;
        s->prev = last;
    } else {
        s->next = g_screens;
        if (g_screens) g_screens->prev = s;
        g_screens = s;
    }
    ++g_screenCount;
    return s;
}

static void DropScreen(Screen* s)
{
    if (s->prev) s->prev->next = s->next; else g_screens = s->next;
    if (s->next) s->next->prev = s->prev;
    --g_screenCount;
    delete s;
}

// Finds or makes the screen of a page and counts one more user. The front argument only chooses
// the place of a new screen in the list; an existing one is not moved.
static Screen* UseScreen(Page* page, bool front)
{
    if (Screen* s = FindScreen(page)) { ++s->users; return s; }
    Screen* s = NewScreen(page, front);
    s->users = 1;
    return s;
}

void gfx_screen_add_user(Page* page) { UseScreen(page, false); }
void gfx_screen_remove_user(Page* page)
{
    if (Screen* s = FindScreen(page))
        if (s->users > 0) --s->users;
}

int gfx_screen_count() { return g_screenCount; }
int gfx_screen_users(const Page* page)
{
    const Screen* s = FindScreen(page);
    return s ? s->users : -1;
}
const std::vector<GfxComposed>& gfx_composed_cells() { return g_composed; }

// Turns a rectangle in page pixels into a range of cells, cut to the grid. With cells 160 wide, a
// change at x 150 of width 20 covers pixels 150 to 169 and marks columns 0 and 1. A range that
// comes out empty marks nothing. The division relies on a cell size that is not zero, which holds
// because NewScreen calls CellSize before any screen exists.
static void MarkCells(Screen* s, const Rect& r)
{
    const int64_t x = r.x, y = r.y;
    const int64_t c0 = std::max<int64_t>(0, x / g_cellW), c1 = std::min<int64_t>(s->columns - 1, (x + r.w - 1) / g_cellW);
    const int64_t r0 = std::max<int64_t>(0, y / g_cellH), r1 = std::min<int64_t>(s->rows - 1, (y + r.h - 1) / g_cellH);
    for (int64_t row = r0; row <= r1; ++row)
        for (int64_t col = c0; col <= c1; ++col) {
            s->cells[size_t(row * s->columns + col)] = 1;
            s->dirty = 1;
        }
}

// ---- change reports -------------------------------------------------------------------------

static int32_t Moved(int64_t v, int64_t by) { return int32_t(std::clamp<int64_t>(v + by, -(int64_t(1) << 30), int64_t(1) << 30)); }
static int g_reportDepth = 0;

// Marks the cells a change touches and passes it on to the pages of the sprites that show the
// changed page, so that changes travel through chains of pages (cycles end at a fixed depth).
void gfx_compose_report(Page* page, const Rect& r)
{
    // While updates are suspended a report is thrown away, not kept for later, so neither cells
    // nor sprite caches learn of it. The depth test ends the recursion when pages show each other
    // in a ring.
    if (g_updateSuspend || !page || g_reportDepth > 16) return;
    if (Screen* s = FindScreen(page)) MarkCells(s, r);
    ++g_reportDepth;
    for (Sprite* s = sprite_top(); s; s = s->next) {
        if (!s->output || s->output == page) continue;
        // A sprite's picture also depends on the alpha page of its source, so a change there
        // counts like a change of the source itself.
        const bool showsPage = s->source && (s->source == page || s->source->alpha_page == page);
        if (!s->transformed) {
            if (!showsPage) continue;
            if (s->smooth) s->smoothTime = 0;   // the cross-fade page is made again from the source
            // Moves the rectangle from source to output coordinates. For a sprite at x 100 with
            // clipX 32, a change at source x 40 lands at 40 + (100 - 32) = 108.
            report_change(s->output, {Moved(r.x, int64_t(s->x) - s->clipX), Moved(r.y, int64_t(s->y) - s->clipY), r.w, r.h});
        } else if (s->buffer == page) {
            // The change is in the transformed picture itself, which is already in output scale
            // and needs only the buffer's position added.
            report_change(s->output, {Moved(r.x, s->bufX), Moved(r.y, s->bufY), r.w, r.h});
        } else if (showsPage) {
            // The source of a transformed sprite changed. Zeroing bufTime makes the buffer count
            // as out of date, and as the place of the changed pixels after the transform is not
            // worked out here, one very large rectangle is reported. MarkCells cuts it to the
            // grid.
            s->bufTime = 0;
            report_change(s->output, {0, 0, 9999, 9999});
        }
    }
    --g_reportDepth;
}

// ---- the presentation state -----------------------------------------------------------------

struct View {
    Page* page;                 // presented (the front buffer)
    // SetPresented compares these with the next page: equal sizes keep the view, different ones
    // reset it.
    int32_t w, h;               // its size when it was presented
    int32_t viewW, viewH;       // viewport
    // Holds the negated offset given to gfx_set_view, so it can be used directly as the position
    // of the picture in the window.
    int32_t viewX, viewY;       // view offset
    int32_t zoomX, zoomY;       // thousandths
    int32_t scaledX, scaledY;   // view offset x zoom / 1000
    // Owned by the view: gfx_set_view creates it, ReleaseZoom gives it back, and gfx_page_released
    // clears the pointer if the page goes by another way.
    Page* zoom;                 // the zoomed picture, while a zoom is set
    // A grid of its own over the presented page, apart from the cells of its Screen; index row * 4
    // + col.
    uint8_t zoomDirty[12];      // 4 x 3
    int32_t shakeX, shakeY;
    int32_t winX, winY;
    // True when shake plus window offset is not zero on some axis. It also picks black rather than
    // grey as the background in gfx_paint.
    bool offsetFlag;
    int32_t baseX, baseY;       // screen_shift's base: the centring offset of screen_view_zoom
    int32_t canvasW, canvasH;   // the game area the window shows
};
static View g_view = {};
static Page* g_main = nullptr;
// Takes precedence over g_uploads: while it is set, gfx_invalidate adds nothing to the list.
static bool g_wholeUpload = true;                // the picture must be uploaded whole
static std::vector<Rect> g_uploads;              // rectangles of the picture to upload
static bool g_presentDue = false;                // something was invalidated since the last paint
static GfxPaintStats g_stats = {};
// Compared by address only, which is why gfx_page_released clears it. Otherwise a new page at the
// same address and of the same size would pass for the one already uploaded.
static const Page* g_uploadedPicture = nullptr;  // what the back-end's texture holds
static int32_t g_uploadedW = 0, g_uploadedH = 0;

GfxPaintStats gfx_paint_stats() { return g_stats; }
void gfx_reset_paint_stats() { g_stats = {}; }

static void UpdateOffsetFlag()
{
    g_gfxWindow.windowOffset(&g_view.winX, &g_view.winY);
    // The sums are tested, not the parts: a shake of 5 against a window offset of -5 cancels out
    // and leaves the flag false.
    g_view.offsetFlag = g_view.shakeX + g_view.winX != 0 || g_view.shakeY + g_view.winY != 0;
    g_gfxWindow.displayOffset(g_view.shakeX, g_view.shakeY);
}

void gfx_invalidate_all()
{
    g_wholeUpload = true;
    g_uploads.clear();
    std::memset(g_view.zoomDirty, 1, sizeof g_view.zoomDirty);
    g_presentDue = true;
}

// Queues a rectangle of the presented page for the next paint. With a zoom set it only marks zoom
// cells, because the upload is then made from the zoom page and RefreshZoom works out the
// rectangles.
void gfx_invalidate(Rect r)
{
    if (!g_view.page) return;
    if (!clip_rect(g_view.page, r)) return;
    g_presentDue = true;
    if (g_view.zoom) {
        // The pixels left over by the division belong to the last column or row: on a page 642
        // wide the cells are 160 wide, and x 641 gives 4, which is limited to 3.
        const int32_t cw = std::max(1, g_view.page->width / 4), ch = std::max(1, g_view.page->height / 3);
        for (int32_t row = std::min(2, r.y / ch); row <= std::min(2, (r.y + r.h - 1) / ch); ++row)
            for (int32_t col = std::min(3, r.x / cw); col <= std::min(3, (r.x + r.w - 1) / cw); ++col)
                g_view.zoomDirty[row * 4 + col] = 1;
        return;
    }
    if (g_wholeUpload) return;
    // Neighbouring cells merge into one rectangle; a long list becomes one upload of the whole.
    for (Rect& u : g_uploads) {
        // Two rectangles merge only if they share a whole edge, so that the union holds no pixel
        // that was in neither: {0, 0, 160, 213} and {160, 0, 160, 213} become {0, 0, 320, 213}.
        if ((u.y == r.y && u.h == r.h && (u.x + u.w == r.x || r.x + r.w == u.x)) ||
            (u.x == r.x && u.w == r.w && (u.y + u.h == r.y || r.y + r.h == u.y))) {
            int32_t x0 = std::min(u.x, r.x), y0 = std::min(u.y, r.y);
            u = {x0, y0, std::max(u.x + u.w, r.x + r.w) - x0, std::max(u.y + u.h, r.y + r.h) - y0};
            return;
        }
        if (r.x >= u.x && r.y >= u.y && r.x + r.w <= u.x + u.w && r.y + r.h <= u.y + u.h) return;
    }
    // The list holds at most 32 separate rectangles here; one more turns it into a whole upload.
    if (g_uploads.size() >= 32) { g_wholeUpload = true; g_uploads.clear(); return; }
    g_uploads.push_back(r);
}

static void ReleaseZoom()
{
    if (g_view.zoom) page_release(g_view.zoom, true);
    g_view.zoom = nullptr;
}

static void SetPresented(Page* page)
{
    if (!page) {
        ReleaseZoom();
        g_view.page = nullptr;
        g_view.w = g_view.h = 0;
        return;
    }
    // Exchanging pages of equal size keeps zoom, offset, shake and canvas. A different size, or no
    // page shown before, starts again from an unzoomed view of the whole page.
    if (!(g_view.page && page->width == g_view.w && page->height == g_view.h)) {
        g_view.w = page->width;
        g_view.h = page->height;
        g_view.viewW = page->width;
        g_view.viewH = page->height;
        g_view.viewX = g_view.viewY = 0;
        g_view.zoomX = g_view.zoomY = 1000;
        g_view.scaledX = g_view.scaledY = 0;
        g_view.shakeX = g_view.shakeY = 0;
        g_view.canvasW = page->width;
        g_view.canvasH = page->height;
        ReleaseZoom();
        UpdateOffsetFlag();
    }
    g_view.page = page;
    gfx_invalidate_all();
}

// ---- front buffer ---------------------------------------------------------------------------

Page* gfx_main_screen() { return g_main; }
Page* gfx_front_buffer() { return g_view.page ? g_view.page : g_main; }

// Shows a page and moves the front buffer's user count with it: the old page's screen loses one
// user and the new one's gains one.
static void MakeFront(Page* page)
{
    Page* old = g_view.page;
    if (old && old != page)
        if (Screen* s = FindScreen(old))
            if (!s->resident && s->users > 0) --s->users;
    SetPresented(page);
    if (!page) return;
    g_gfxWindow.fitClientArea(page->width, page->height);
    // Showing the same page again must not count it twice, so a user is added only if its screen
    // has gone.
    if (old != page) UseScreen(page, true);
    else if (!FindScreen(page)) UseScreen(page, true);
    // Marks all cells of the page, so the next frame step composes it in full, unless updates are
    // suspended.
    report_change(page, {0, 0, page->width, page->height});
}

void gfx_set_main_screen(Page* page)
{
    g_main = page;
    MakeFront(page);
}

// Returns the page shown before, so that a caller can put it back. Null changes nothing and only
// asks for the current page.
Page* gfx_set_front_buffer(Page* page)
{
    Page* old = gfx_front_buffer();
    if (page) MakeFront(page);
    return old;
}

void gfx_restore_front_buffer()
{
    if (g_main && g_view.page != g_main) MakeFront(g_main);
}

void gfx_detach_front_buffer()
{
    if (g_view.page)
        if (Screen* s = FindScreen(g_view.page))
            if (s->users > 0) --s->users;
    SetPresented(nullptr);
    g_main = nullptr;
}

void gfx_view_offset(int32_t* x, int32_t* y)
{
    *x = g_view.viewX;
    *y = g_view.viewY;
}

GfxViewState gfx_view_state()
{
    // Filled by position, so the order here must follow the order of the fields in GfxViewState.
    return {g_view.viewW, g_view.viewH, g_view.viewX, g_view.viewY, g_view.zoomX, g_view.zoomY,
            g_view.scaledX, g_view.scaledY, g_view.shakeX, g_view.shakeY, g_view.zoom != nullptr, g_view.canvasW, g_view.canvasH};
}

// ---- the view -------------------------------------------------------------------------------

constexpr int32_t kMinZoom = 10, kMaxZoom = 16000;   // 1 % to 16 times
bool gfx_zoom_ok(int32_t z) { return z >= kMinZoom && z <= kMaxZoom; }

// Sets offset, viewport and zoom together. All limits are checked before the first change, so a
// false result leaves the view as it was. A zoom of -1 keeps the current one.
bool gfx_set_view(int32_t ox, int32_t oy, int32_t vw, int32_t vh, int32_t zx, int32_t zy)
{
    if (zx == -1) zx = g_view.zoomX;
    if (zy == -1) zy = g_view.zoomY;
    if (!gfx_zoom_ok(zx) || !gfx_zoom_ok(zy) || vw < 1 || vh < 1 || vw > kMaxPageSide || vh > kMaxPageSide) return false;
    // Negated in 64 bits, as the lowest 32-bit value has no positive counterpart.
    const int64_t vx = -int64_t(ox), vy = -int64_t(oy);
    const int64_t sx = vx * zx / 1000, sy = vy * zy / 1000;
    // A picture shifted left or up must be larger by that shift to fill the viewport. With ox 100,
    // zoom 2000 and a viewport of 640, sx is -200 and the zoom page is 840 wide.
    const int64_t zw = vw + (sx < 0 ? -sx : 0), zh = vh + (sy < 0 ? -sy : 0);
    // False only when both zooms are 1000; then no extra page is needed and the front buffer is
    // uploaded directly.
    const bool zoomed = zx != 1000 || zx != zy;
    if (std::llabs(vx) > kMaxPageSide || std::llabs(vy) > kMaxPageSide ||
        (zoomed && (zw > kMaxPageSide || zh > kMaxPageSide || zw * zh > kMaxPagePixels)))
        return false;
    ReleaseZoom();
    g_view.viewW = vw;
    g_view.viewH = vh;
    g_view.viewX = int32_t(vx);
    g_view.viewY = int32_t(vy);
    g_view.zoomX = zx;
    g_view.zoomY = zy;
    g_view.scaledX = int32_t(sx);
    g_view.scaledY = int32_t(sy);
    if (zoomed) g_view.zoom = page_create(int32_t(zw), int32_t(zh), PAGE_24, true, true);
    // Marks the twelve zoom cells too, so the next paint fills the new zoom page.
    gfx_invalidate_all();
    return true;
}

void gfx_clear_presented()
{
    Page* p = g_view.page;
    if (!p) return;
    std::memset(p->pixels, 0, page_bytes(p));
    gfx_invalidate_all();
}

// The values replace the former shake and do not add up.
void gfx_set_shake(int32_t x, int32_t y)
{
    g_view.shakeX = x;
    g_view.shakeY = y;
    UpdateOffsetFlag();
    gfx_invalidate_all();
}

void gfx_screen_shift(int32_t x, int32_t y)
{
    int bx = g_view.baseX, by = g_view.baseY;
    if (!gfx_setting_ignore_screen_mode()) g_gfxWindow.windowOffset(&bx, &by);
    gfx_set_shake(int32_t(int64_t(x) + bx), int32_t(int64_t(y) + by));
}

bool gfx_screen_view_zoom(int32_t w, int32_t h, int32_t zx, int32_t zy)
{
    if (w < 1 || h < 1 || w > kMaxPageSide || h > kMaxPageSide) return false;
    // gfx_set_view negates its offsets, so the stored ones are negated here to keep the view where
    // it is.
    if (!gfx_set_view(-g_view.viewX, -g_view.viewY, g_view.viewW, g_view.viewH, zx, zy)) return false;
    gfx_clear_presented();
    // Half the free space, with the sign turned because gfx_paint subtracts the shake: a canvas of
    // 800 with a view of 640 at zoom 1000 gives 160 / -2 = -80, which moves the picture 80 to the
    // right.
    g_view.baseX = int32_t((int64_t(w) - int64_t(zx) * g_view.viewW / 1000) / -2);
    g_view.baseY = int32_t((int64_t(h) - int64_t(zy) * g_view.viewH / 1000) / -2);
    g_view.canvasW = w;
    g_view.canvasH = h;
    gfx_set_shake(g_view.baseX, g_view.baseY);
    g_gfxWindow.fitClientArea(w, h);
    return true;
}

bool gfx_screen_zoom(double factor)
{
    // Written as a negation so that NaN is refused too. The upper limit is tested before the cast,
    // as a double too large for int32_t must not be converted.
    if (!(factor > 0) || factor * 1000 > kMaxZoom) return false;
    int32_t z = int32_t(factor * 1000);
    // Keeps the zoom even: a factor of 1.125 gives 1125 and then 1124.
    if (z % 2) z -= 1;
    if (!gfx_zoom_ok(z)) return false;
    const int64_t cw = gfx_setting_client_width(), ch = gfx_setting_client_height();
    // Centred: the page's middle stays in the middle of the window at every zoom.
    const int32_t x = int32_t((cw - cw * 1000 / z) / 2), y = int32_t((ch - ch * 1000 / z) / 2);
    return gfx_set_view(x, y, int32_t(cw), int32_t(ch), z, z);
}

// ---- the per-frame step ---------------------------------------------------------------------

static void Compose(Screen* sc)
{
    if (!sc->dirty || !sc->page) return;
    // Cleared before the drawing, like each cell below, so a mark set while sprites are drawn is
    // kept for the next step.
    sc->dirty = 0;
    Page* page = sc->page;
    const bool presented = page == g_view.page;
    for (int32_t row = 0; row < sc->rows; ++row)
        for (int32_t col = 0; col < sc->columns; ++col) {
            uint8_t& c = sc->cells[size_t(row * sc->columns + col)];
            if (!c) continue;
            c = 0;
            Rect cell = {col * g_cellW, row * g_cellH, g_cellW, g_cellH};
            clip_rect(page, cell);
            // From the bottom sprite upwards, so that higher sprites cover lower ones.
            for (Sprite* s = sprite_bottom(); s; s = s->prev)
                if (s->output == page && sprite_visible(s)) sprite_draw(s, page, cell);
            // The limit cuts only this record of the step; further cells are still drawn.
            if (g_composed.size() < 4096) g_composed.push_back({page->handle, col, row});
            if (presented) gfx_invalidate(cell);
        }
}

// Composes all changed cells in dependency order: sprites on other pages are updated and those
// pages composed first, then the sprites on the front page, and the front page last. Sprites that
// show another page on the front buffer thus draw that page's new contents in the same frame.
void gfx_frame_step()
{
    g_composed.clear();
    sprite_clear_released();
    CellSize();
    Page* front = gfx_front_buffer();
    if (front && !FindScreen(front)) UseScreen(front, true);
    for (Sprite* s = sprite_top(); s; s = s->next)
        if (s->output != front) sprite_update(s);
    // Suspension stops only the composing. Sprites are still updated, and cells already marked
    // wait until it ends.
    if (!g_updateSuspend)
        for (Screen* sc = g_screens; sc; sc = sc->next)
            if (sc->page != front) Compose(sc);
    for (Sprite* s = sprite_top(); s; s = s->next)
        if (s->output == front) sprite_update(s);
    if (!g_updateSuspend)
        if (Screen* sc = FindScreen(front)) Compose(sc);
    for (Screen* sc = g_screens; sc;) {
        // Read before DropScreen, which deletes the node.
        Screen* next = sc->next;
        if ((sc->users <= 0 && !sc->resident) || !sc->page) DropScreen(sc);
        sc = next;
    }
}

// ---- painting -------------------------------------------------------------------------------

// Rows of the picture in blue, green, red (8-bit pages through their palette).
static void UploadRect(const Page* p, Rect r)
{
    if (!clip_rect(p, r)) return;
    // Counted before the window test, so the figures are also kept when there is no window.
    ++g_stats.uploads;
    g_stats.uploadedPixels += uint64_t(r.w) * uint64_t(r.h);
    if (!plat_has_window()) return;
    if (!p->indexed) {
        plat_display_upload(page_row(p, r.y) + 3 * size_t(r.x), p->stride, {r.x, r.y, r.w, r.h});
        return;
    }
    std::vector<uint8_t> rows(size_t(r.w) * 3 * size_t(r.h));
    for (int32_t y = 0; y < r.h; ++y) {
        const uint8_t* in = page_row(p, r.y + y) + r.x;
        uint8_t* out = &rows[size_t(y) * size_t(r.w) * 3];
        for (int32_t x = 0; x < r.w; ++x) std::memcpy(out + 3 * x, p->palette + 4 * in[x], 3);
    }
    plat_display_upload(rows.data(), r.w * 3, {r.x, r.y, r.w, r.h});
}

// Scales the zoom cells that changed from the front buffer into the zoom page.
static void RefreshZoom()
{
    const Page* fb = g_view.page;
    const int32_t W = fb->width, H = fb->height;
    const double kx = g_view.zoomX / 1000.0, ky = g_view.zoomY / 1000.0;
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 4; ++col) {
            if (!g_view.zoomDirty[row * 4 + col]) continue;
            g_view.zoomDirty[row * 4 + col] = 0;
            // Two pixels more on each side, so that bilinear scaling has neighbours at the seams
            // between cells. On a page 640 wide, column 1 reads from x 158 with width 164, which
            // at zoom 2000 becomes x 316 with width 328.
            Rect s = {col * W / 4 - 2, row * H / 3 - 2, W / 4 + 4, H / 3 + 4};
            Rect d = {int32_t(int64_t(s.x) * g_view.zoomX / 1000), int32_t(int64_t(s.y) * g_view.zoomY / 1000),
                      int32_t(int64_t(s.w) * g_view.zoomX / 1000), int32_t(int64_t(s.h) * g_view.zoomY / 1000)};
            scale_bilinear(fb, s, g_view.zoom, d, kx, ky);
            if (!g_wholeUpload) g_uploads.push_back(d);
        }
}

bool gfx_paint(bool force)
{
    if (force) gfx_invalidate_all();
    // With painting disabled g_presentDue stays set, so the picture is painted once the hook
    // allows it.
    if (!g_presentDue || g_gfxWindow.paintingDisabled()) return false;
    g_presentDue = false;
    int sx, sy, ox, oy;
    g_gfxWindow.placement(&sx, &sy, &ox, &oy);
    PlatFrame f = {};
    f.scaleX = sx;
    f.scaleY = sy;
    f.originX = ox;
    f.originY = oy;
    Page* fb = g_view.page;
    if (!fb) {
        f.canvasW = g_view.canvasW;
        f.canvasH = g_view.canvasH;
        f.background = 0xFFFFFF;
        f.noPicture = true;
        ++g_stats.presents;
        if (plat_has_window()) plat_display_present(f);
        return true;
    }
    // Must come before the uploads, as it fills the zoom page and adds its rectangles to the list.
    if (g_view.zoom) RefreshZoom();
    const Page* pic = g_view.zoom ? g_view.zoom : fb;
    // Single rectangles are enough only if the texture already holds this picture at this size.
    if (pic != g_uploadedPicture || pic->width != g_uploadedW || pic->height != g_uploadedH) g_wholeUpload = true;
    if (plat_has_window() && plat_display_resize(pic->width, pic->height)) g_wholeUpload = true;
    if (g_wholeUpload) {
        UploadRect(pic, {0, 0, pic->width, pic->height});
        g_wholeUpload = false;
    } else {
        for (const Rect& r : g_uploads) UploadRect(pic, r);
    }
    g_uploads.clear();
    g_uploadedPicture = pic;
    g_uploadedW = pic->width;
    g_uploadedH = pic->height;
    const int top = g_gfxWindow.topOffset();
    f.canvasW = g_view.canvasW;
    f.canvasH = g_view.canvasH;
    // Shake and window offset are subtracted, so a positive shake moves the picture left: viewX
    // -10 with a shake of 5 gives -15.
    f.imageX = (g_view.zoom ? g_view.scaledX : g_view.viewX) - (g_view.offsetFlag ? g_view.shakeX + g_view.winX : 0);
    f.imageY = (g_view.zoom ? g_view.scaledY : g_view.viewY) - top - (g_view.offsetFlag ? g_view.shakeY + g_view.winY : 0);
    f.background = g_gfxWindow.letterbox() ? 0xFFFFFF : g_view.offsetFlag ? 0x000000 : 0xC0C0C0;
    ++g_stats.presents;
    if (plat_has_window()) plat_display_present(f);
    return true;
}

void gfx_present()
{
    gfx_frame_step();
    gfx_paint(false);
}

// Returns -2 after clearing released sprites that were waiting, 0 if there is a paint, a
// composition or an animation to do now, and -1 if nothing is due. What is blocked by disabled
// painting or suspended updates does not count as due, so it does not keep the loop busy.
int gfx_idle_due()
{
    if (sprite_waits_released()) {
        sprite_clear_released();
        return -2;
    }
    if (g_presentDue && !g_gfxWindow.paintingDisabled()) return 0;
    for (Screen* sc = g_screens; sc; sc = sc->next)
        if (sc->dirty && !g_updateSuspend) return 0;
    for (Sprite* s = sprite_top(); s; s = s->next)
        if (sprite_animating(s)) return 0;
    return -1;
}

// ---- lifecycle ------------------------------------------------------------------------------

void gfx_page_released(Page* page)
{
    // Sprites and the screen let go of the page first, so that nothing below reaches it through
    // them.
    sprites_page_gone(page);
    if (Screen* s = FindScreen(page)) DropScreen(s);
    if (page == g_view.zoom) { g_view.zoom = nullptr; gfx_invalidate_all(); }
    if (page == g_uploadedPicture) g_uploadedPicture = nullptr;
    if (page == g_main) g_main = nullptr;
    // When all pages are going, the main screen is not shown in place of this one, as it is being
    // released too.
    if (page_releasing_all()) {
        if (page == g_view.page) SetPresented(nullptr);
        return;
    }
    if (page == g_view.page) {
        // The shown page went: the main screen is shown again.
        g_view.page = nullptr;
        if (g_main) MakeFront(g_main);
        else SetPresented(nullptr);
    }
}

void graphics_mark_resident()
{
    page_mark_all_resident();
    sprites_mark_resident();
    for (Screen* s = g_screens; s; s = s->next) s->resident = 1;
}

void graphics_reset()
{
    sprites_reset();
    for (Screen* s = g_screens; s;) {
        // A screen that still has users is kept as well as a resident one; the next pointer is
        // read before a possible delete.
        Screen* next = s->next;
        if (!s->resident && s->users <= 0) DropScreen(s);
        s = next;
    }
    g_updateSuspend = 0;
    g_view.baseX = g_view.baseY = 0;
    graphics_reset_pages();
    // Comes after the pages were reset, when it is known whether the shown page is still there.
    if (!g_view.page && g_main) MakeFront(g_main);
    if (Page* f = gfx_front_buffer())
        if (!FindScreen(f)) UseScreen(f, true);
}

void graphics_release_sprites_and_screens()
{
    sprites_release_all();
    while (g_screens) DropScreen(g_screens);
    ReleaseZoom();
    g_composed.clear();
    // With all screens gone the size can be worked out anew: the next CellSize reads the client
    // width again.
    g_cellW = g_cellH = 0;
}

// ---- the about box ----------------------------------------------------------------------------

std::string gfx_about_sprite_figures()
{
    char t[64];
    std::snprintf(t, sizeof t, "EXTPAGE(%d) SPR(%d)", g_screenCount, sprite_count());
    return t;
}
