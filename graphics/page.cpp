// page.cpp -- the page table: creating and releasing pages, handles, clipping, change reports.
#include "graphics/graphics.h"
#include "platform/base.h"
#include <cstring>
#include <unordered_map>

void (*g_reportChangeHook)(Page* page, const Rect& rect) = nullptr;

static Page* g_pageHead = nullptr;
static int g_pageCount = 0;
// Zero is never given out, because page_find treats it as no page.
static uint32_t g_lastHandle = 0;
static std::unordered_map<uint32_t, Page*> g_pageByHandle;
static std::vector<ChangeRecord> g_changeLog;

uint32_t GfxNewHandle()
{
    // A counter: after 2^32 - 1 handles the run would have to wrap, which no game reaches;
    // skipping live ones keeps the rule even then.
    do {
        ++g_lastHandle;
    } while (g_lastHandle == 0 || g_pageByHandle.count(g_lastHandle));
    return g_lastHandle;
}

static void PutLE32(uint8_t* p, uint32_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); p[2] = uint8_t(v >> 16); p[3] = uint8_t(v >> 24); }
static void PutLE16(uint8_t* p, uint16_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }

// Maps each index to the grey of the same value, so an 8-bit page without a palette of its own
// shows its bytes as brightness. A 24-bit page has no palette and is left alone.
void page_set_grey_palette(Page* page)
{
    if (!page->palette) return;
    for (int i = 0; i < 256; ++i) {
        uint8_t* e = page->palette + 4 * i;
        e[0] = e[1] = e[2] = uint8_t(i);
        e[3] = 0;
    }
}

Page* page_create(int32_t width, int32_t height, int format, bool resident, bool cleared)
{
    // Odd sizes are repaired rather than refused: a negative height loses its sign, and zero or a
    // negative width becomes 1.
    if (height < 0) height = -height;
    if (width < 1) width = 1;
    if (height < 1) height = 1;
    Page* p = static_cast<Page*>(vk_calloc(sizeof(Page)));
    p->width = width;
    p->height = height;
    p->indexed = format == PAGE_8 ? 1 : 0;
    p->resident = resident ? 1 : 0;
    // Rows are padded to a multiple of four bytes: a width of 5 gives 8 bytes for an indexed page
    // and 16 instead of 15 for 24-bit.
    p->stride = p->indexed ? (width + 3) / 4 * 4 : (3 * width + 3) / 4 * 4;
    size_t headerSize = p->indexed ? 40 + 1024 : 40;
    p->bitmap_info = static_cast<uint8_t*>(vk_calloc(headerSize));
    uint8_t* h = p->bitmap_info;
    PutLE32(h + 0, 40);
    PutLE32(h + 4, uint32_t(width));
    // A negative height in a bitmap header means that the first row in memory is the top one.
    PutLE32(h + 8, uint32_t(-height));
    PutLE16(h + 12, 1);
    PutLE16(h + 14, p->indexed ? 8 : 24);
    if (p->indexed) {
        PutLE32(h + 32, 256);
        // The palette lies inside the bitmap_info block, so it is freed with it and must not be
        // freed on its own.
        p->palette = h + 40;
    }
    size_t bytes = static_cast<size_t>(p->stride) * static_cast<size_t>(height);
    // Without clearing, the pixels are undefined until the caller has written them all.
    p->pixels = static_cast<uint8_t*>(cleared ? vk_calloc(bytes) : vk_malloc(bytes));
    if (p->indexed) page_set_grey_palette(p);
    p->handle = GfxNewHandle();
    p->next = g_pageHead;
    if (g_pageHead) g_pageHead->prev = p;
    g_pageHead = p;
    ++g_pageCount;
    g_pageByHandle[p->handle] = p;
    return p;
}

static void ForgetAlphaReferences(const Page* gone);
static bool g_releasingAll = false;

// True means the page is still alive because it is resident and the release was not forced; false
// means it is gone, or was null.
bool page_release(Page* page, bool force)
{
    if (!page) return false;
    if (!force && page->resident) return true;
    // A page attached as another page's alpha page may go first: the other page then has
    // no alpha page rather than a stale pointer.
    if (!g_releasingAll) ForgetAlphaReferences(page);
    // Told while the page is still linked and its memory intact; the list, the count and the
    // handle map are put right before anything is freed.
    gfx_page_released(page);
    if (page->prev) page->prev->next = page->next; else g_pageHead = page->next;
    if (page->next) page->next->prev = page->prev;
    --g_pageCount;
    g_pageByHandle.erase(page->handle);
    vk_free(page->pixels);
    vk_free(page->bitmap_info);
    vk_free(page);
    return false;
}

// An alpha page that is merely referenced, with owns_alpha unset, is left alone. An owned one goes
// first, and if it is resident and the release unforced, it stays attached.
void page_release_with_alpha(Page* page, bool force)
{
    if (!page) return;
    if (page->owns_alpha && page->alpha_page && page_find(page->alpha_page->handle) == page->alpha_page) {
        Page* a = page->alpha_page;
        if (!page_release(a, force)) { page->alpha_page = nullptr; page->owns_alpha = 0; }
    }
    page_release(page, force);
}

Page* page_find(uint32_t handle)
{
    if (handle == 0) return nullptr;
    auto it = g_pageByHandle.find(handle);
    return it == g_pageByHandle.end() ? nullptr : it->second;
}

int page_count() { return g_pageCount; }
Page* page_list_head() { return g_pageHead; }

static void ForgetAlphaReferences(const Page* gone)
{
    for (Page* p = g_pageHead; p; p = p->next)
        if (p->alpha_page == gone) { p->alpha_page = nullptr; p->owns_alpha = 0; }
}

void page_release_nonresident()
{
    for (Page* p = g_pageHead; p;) {
        // Read before the release, which frees p.
        Page* next = p->next;
        if (!p->resident) page_release(p, true);
        p = next;
    }
}

// Pages alive now will survive later calls of page_release_nonresident; pages created afterwards
// follow their own flag.
void page_mark_all_resident()
{
    for (Page* p = g_pageHead; p; p = p->next) p->resident = 1;
}

bool page_releasing_all() { return g_releasingAll; }

void page_release_all()
{
    // While the flag is up, page_release skips the scan for alpha references, which would walk the
    // whole list for each page. Alpha pointers are therefore not cleared during the loop.
    g_releasingAll = true;
    while (g_pageHead) page_release(g_pageHead, true);
    g_releasingAll = false;
}

// The copy gets a handle of its own and no alpha page, even if the source has one.
Page* page_duplicate(const Page* src, bool resident)
{
    Page* p = page_create(src->width, src->height, src->indexed ? PAGE_8 : PAGE_24, resident, false);
    // Equal size and format give an equal stride, so the pixel block can be copied whole, padding
    // included.
    std::memcpy(p->pixels, src->pixels, page_bytes(src));
    if (src->indexed) std::memcpy(p->palette, src->palette, 1024);
    p->draw_mode = src->draw_mode;
    return p;
}

bool clip_rect(const Page* page, Rect& r)
{
    int64_t x = r.x, y = r.y, w = r.w, h = r.h;
    // Cutting the left edge also shortens the width: x = -10 with w = 50 becomes x = 0 with w =
    // 40.
    if (x < 0) { w += x; x = 0; }
    if (y < 0) { h += y; y = 0; }
    if (x + w > page->width) w = page->width - x;
    if (y + h > page->height) h = page->height - y;
    if (w > 0 && h > 0) { r = {int32_t(x), int32_t(y), int32_t(w), int32_t(h)}; return true; }
    r = {0, 0, 0, 0};
    return false;
}

// The size is taken from sr; the w and h passed in dr are ignored. Each cut at a left or top edge
// moves the other rectangle by the same amount, so pixels keep their partners: sx = -10, w = 50,
// dx = 0 becomes sx = 0, w = 40, dx = 10.
bool clip_copy(const Page* src, Rect& sr, const Page* dst, Rect& dr)
{
    // 64-bit arithmetic: script values near the int32 limits must not wrap.
    int64_t sx = sr.x, sy = sr.y, w = sr.w, h = sr.h, dx = dr.x, dy = dr.y;
    if (sx < 0) { dx -= sx; w += sx; sx = 0; }
    if (sy < 0) { dy -= sy; h += sy; sy = 0; }
    if (sx + w > src->width) w = src->width - sx;
    if (sy + h > src->height) h = src->height - sy;
    // Here sx grows by as much as w shrinks, so the source's right edge does not move and needs no
    // second check.
    if (dx < 0) { sx -= dx; w += dx; dx = 0; }
    if (dy < 0) { sy -= dy; h += dy; dy = 0; }
    if (dx + w > dst->width) w = dst->width - dx;
    if (dy + h > dst->height) h = dst->height - dy;
    if (w > 0 && h > 0) {
        sr = {int32_t(sx), int32_t(sy), int32_t(w), int32_t(h)};
        dr = {int32_t(dx), int32_t(dy), int32_t(w), int32_t(h)};
        return true;
    }
    sr = dr = {0, 0, 0, 0};
    return false;
}

// A counter rather than a flag, so that nested GfxMuteReports objects work: reports resume when
// the last one is destroyed.
static int g_reportsMuted = 0;
GfxMuteReports::GfxMuteReports() { ++g_reportsMuted; }
GfxMuteReports::~GfxMuteReports() { --g_reportsMuted; }

// Reports made while muted are dropped, not kept for later.
void report_change(Page* page, Rect rect)
{
    if (!page || g_reportsMuted) return;
    // A full log loses its older half in one go, so entries need not be shifted at every report.
    if (g_changeLog.size() >= 4096) g_changeLog.erase(g_changeLog.begin(), g_changeLog.begin() + 2048);
    // Records the handle, not the pointer, so an entry remains harmless to look up after its page
    // is gone.
    g_changeLog.push_back({page->handle, rect});
    gfx_compose_report(page, rect);
    if (g_reportChangeHook) g_reportChangeHook(page, rect);
}

const std::vector<ChangeRecord>& gfx_change_log() { return g_changeLog; }
void gfx_clear_change_log() { g_changeLog.clear(); }

static int32_t Clamp255(int32_t v) { return v < 0 ? 0 : v > 255 ? 255 : v; }
// Red sits in the lowest byte, unlike in page pixels, where blue comes first. For (300, -5, 16)
// the parts clamp to 255, 0 and 16, giving 0x1000FF.
int32_t grp_rgb_value(int32_t r, int32_t g, int32_t b) { return Clamp255(r) | Clamp255(g) << 8 | Clamp255(b) << 16; }
int32_t grp_rgba_value(int32_t r, int32_t g, int32_t b, int32_t level)
{
    // The shift is done unsigned because a level of 128 or more reaches the sign bit; white at
    // level 255 comes out as -1.
    return int32_t(uint32_t(grp_rgb_value(r, g, b)) | uint32_t(Clamp255(level)) << 24);
}
