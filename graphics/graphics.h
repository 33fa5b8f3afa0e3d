// graphics.h -- pages, the page table and handles, change reports, the blend kernels, the
// drawing operations and the image loaders, as the rest of the engine reaches them.
//
// A page is a plain pixel buffer plus the 40-byte bitmap header it owns (and, for 8-bit
// pages, the 256-entry palette right behind the header). Rows are top-down; 24-bit pixels
// are blue, green, red. Colour values are 0x00BBGGRR; alpha pages hold transparency
// (0 opaque, 255 transparent).
#pragma once
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

struct Rect { int32_t x, y, w, h; };

struct Page {
    int32_t width, height, stride;
    int32_t resident;
    int32_t indexed;      // 1: 8-bit with palette
    int32_t owns_alpha;
    int32_t draw_mode;    // 0 normal, 1 additive, 3 multiplicative
    Page* alpha_page;
    uint8_t* bitmap_info; // 40-byte header (+1024 palette bytes for 8-bit pages)
    uint8_t* palette;     // blue, green, red, 0 per entry; null for 24-bit pages
    uint8_t* pixels;      // row 0 first
    uint32_t handle;      // script-visible name, unique among live pages and sprites
    Page* prev;
    Page* next;
};

// ---- handles (shared with sprites) -----------------------------------------------------
// A new nonzero handle, never handed out before in this run (so never one of a live page or
// sprite). Sprites take theirs from here too.
uint32_t GfxNewHandle();
// The source page of a sprite handle (null if not a sprite), and whether a sprite shows a page.
Page* sprite_source_page(uint32_t handle);
bool sprite_shows_page(const Page* page);

// ---- pages -----------------------------------------------------------------------------
enum PageFormat { PAGE_24 = 0, PAGE_8 = 1 };
constexpr int32_t kMaxPageSide = 32768;          // larger pictures are refused by the loaders
constexpr int64_t kMaxPagePixels = 64ll << 20;   // 64 M pixels

Page* page_create(int32_t width, int32_t height, int format, bool resident, bool cleared);
// Returns true when the page was kept (resident and not forced). Does not touch the alpha page.
bool page_release(Page* page, bool force);
// Releases the page and, if it owns one, its alpha page.
void page_release_with_alpha(Page* page, bool force);
Page* page_find(uint32_t handle);                 // null unless a live page
inline bool page_exists(uint32_t handle) { return page_find(handle) != nullptr; }
int page_count();
Page* page_list_head();
void page_release_nonresident();
void page_mark_all_resident();
void page_release_all();
bool page_releasing_all();   // page_release_all is at work
void page_set_grey_palette(Page* page);
// A new page with the same format, palette and pixels (no alpha page).
Page* page_duplicate(const Page* src, bool resident);

bool clip_rect(const Page* page, Rect& r);
bool clip_copy(const Page* src, Rect& sr, const Page* dst, Rect& dr);

inline uint8_t* page_row(const Page* p, int32_t y) { return p->pixels + static_cast<size_t>(y) * p->stride; }
inline size_t page_bytes(const Page* p) { return static_cast<size_t>(p->stride) * p->height; }

// ---- change reports --------------------------------------------------------------------
// Every change to pixels goes through here; the composition hooks in later.
void report_change(Page* page, Rect rect);
extern void (*g_reportChangeHook)(Page* page, const Rect& rect);
// While one of these lives, reports are dropped: the composition and the copies that build
// sprite buffers draw without reporting what they draw.
struct GfxMuteReports {
    GfxMuteReports();
    ~GfxMuteReports();
    GfxMuteReports(const GfxMuteReports&) = delete;
    GfxMuteReports& operator=(const GfxMuteReports&) = delete;
};
struct ChangeRecord { uint32_t handle; Rect rect; };
const std::vector<ChangeRecord>& gfx_change_log();   // recent reports (bounded), for tests
void gfx_clear_change_log();

// ---- colour values ---------------------------------------------------------------------
int32_t grp_rgb_value(int32_t r, int32_t g, int32_t b);
int32_t grp_rgba_value(int32_t r, int32_t g, int32_t b, int32_t level);

// ---- blend kernels (one row of bytes each) ---------------------------------------------
// Level blend: d = ((L + 1) * d + (256 - L) * s) >> 8, over n bytes.
void blend_level_row(uint8_t* d, const uint8_t* s, size_t n, int level);
// Alpha blend of n 24-bit pixels: a = t + L + 1; a >= 255 skips, a <= 2 copies, else
// d = (s * (257 - a) + d * a) >> 8 per channel.
void blend_alpha_row24(uint8_t* d, const uint8_t* s, const uint8_t* t, size_t n, int level);
// The same on one byte per pixel (8-bit pages).
void blend_alpha_row8(uint8_t* d, const uint8_t* s, const uint8_t* t, size_t n, int level);
// Fill blend of n 24-bit pixels with colour bytes b, g, r: b' = L + 1 in 1..256,
// d = (c * (257 - b') + b' * d) >> 8.
void blend_fill_row24(uint8_t* d, size_t n, uint8_t cb, uint8_t cg, uint8_t cr, int level);
void blend_fill_row8(uint8_t* d, size_t n, uint8_t c, int level);
// Scalar references of the same formulas (the vector paths must match them exactly).
uint8_t kernel_level(uint8_t d, uint8_t s, int level);
uint8_t kernel_alpha(uint8_t d, uint8_t s, int t, int level, bool* skipped);
uint8_t kernel_fill(uint8_t d, uint8_t c, int level);
void blend_force_scalar(bool on);   // tests: compare the vector path with the scalar one
enum BlendPath { BLEND_AUTO = 0, BLEND_SCALAR, BLEND_SSE2, BLEND_AVX2 };
void blend_set_path(int path);      // BLEND_AVX2 only where blend_has_avx2()
bool blend_has_avx2();

// ---- drawing (internal forms of the grp_ built-ins; name = built-in for the messages) ---
void draw_boxfill(Page* p, Rect r, int32_t colour);
void draw_extboxfill(Page* p, Rect r, int32_t colour, int level);
void draw_mulboxfill(Page* p, Rect r, int32_t colour);
void draw_overlayboxfill(Page* p, Rect r, int32_t colour);
void draw_reverse(Page* p, Rect r);
void draw_sepia(Page* p, Rect r, int32_t shadow, int32_t light, bool hasLevel, int level);
// Plain copy (24->24, 8->8, 8->24), overlap-safe; copies alpha pages too when both have one.
// Returns false (and does nothing) for 24->8.
bool draw_copy(Page* src, Rect sr, Page* dst, int32_t dx, int32_t dy);
// Alpha blend copy through the source's alpha page, then the destination alpha update.
void draw_alpha_copy(Page* src, Rect sr, Page* dst, int32_t dx, int32_t dy, int level);
// Level blend copy (8->8 on indices, 8->24 through the palette, 24->24).
void draw_level_copy(Page* src, Rect sr, Page* dst, int32_t dx, int32_t dy, int level);
// grp_extcopy's dispatch; false with the message reported on a bad format.
bool draw_extcopy(Page* src, Rect sr, Page* dst, int32_t dx, int32_t dy, int level);
bool draw_swap(Page* a, Rect ar, Page* b, int32_t bx, int32_t by);
void draw_mulcopy(Page* src, Rect sr, Page* dst, int32_t dx, int32_t dy, bool reverse);
void draw_make_alfa_table(Page* src, Page* dst, const uint8_t table[256]);
void draw_alfa_tabled_copy(Page* src, Rect sr, Page* dst, int32_t dx, int32_t dy, Page* base, const uint8_t table[256]);
void draw_fuchidori(Page* src, Page* dst, Page* cls, int32_t dx, int32_t dy, const uint32_t table[256]);
void draw_mosaic(Page* src, Rect sr, Page* dst, int32_t dx, int32_t dy, int cell);

// ---- scaled, stretched and rotated copies ----------------------------------------------
// None of these report changes; the built-ins and sprites that call them do.
// Nearest-neighbour stretch of sr onto dr (grp_modcopy), alpha pages too when both pages have
// one; 24-bit into 8-bit draws nothing (false). dr becomes the destination area drawn.
bool scale_stretch(Page* src, Rect& sr, Page* dst, Rect& dr);
// The transform copy: sr about its centre onto the centre of dr, turned by `angle` degrees and
// scaled by kx, ky (negative scales mirror), drawing only inside dr. Scales of 0.002 or less,
// NaN and infinities draw nothing.
void scale_transform(Page* src, Rect sr, Page* dst, Rect dr, double angle, double kx, double ky);
bool scale_no_rotation(double angle);   // angle x 1000, truncated, is a multiple of 360000
// Bilinear scaler, 24 to 24 or 8 to 8 (false for other pairs); 14-bit weights; large pictures
// are split over worker threads with the same result as one thread.
bool scale_bilinear(const Page* src, Rect sr, Page* dst, Rect dr, double kx, double ky);
int scale_worker_count(int32_t sourceRows);   // 0 (the caller does the rows), 2, 4 or 8
void scale_set_processors(int n);             // tests: pretend n processors (0 = the machine's)

// ---- image decoders (memory buffers; each returns a new non-resident page or null) -----
enum RctKind { RCT_NONE = 0, RCT_TC00, RCT_TC01, RCT_TS00, RCT_TS01 };
struct RctHeader {
    int kind;                 // RctKind, or 5 for RC8
    int32_t width, height, size;
    std::string base;         // difference base name (TC01 / TS01)
    size_t dataOffset;        // first byte of the compressed block
};
extern const char kRctMagic[4][9];
extern const char kRc8Magic[9];
constexpr int kKindRc8 = 5;
bool rct_parse_header(const uint8_t* data, size_t size, RctHeader& h);
// Decodes an RCT picture (without the difference step). A wrong key gives a page of the
// stated size with undefined pixels; malformed data gives what was decoded so far.
// *error (when given) receives a short reason for a malformed block ("" when clean).
Page* rct_decode(const uint8_t* data, size_t size, std::string* error = nullptr);
Page* rc8_decode(const uint8_t* data, size_t size, std::string* error = nullptr);
// Raw decompressors over packed rows (3 or 1 byte per pixel); return false on malformed data.
bool rct_decompress(const uint8_t* in, size_t inSize, uint8_t* out, int32_t w, int32_t h);
bool rc8_decompress(const uint8_t* in, size_t inSize, uint8_t* out, int32_t w, int32_t h);
// Compressors (velkin-img and tests): packed rows in, compressed block out.
std::vector<uint8_t> rct_compress(const uint8_t* pixels, int32_t w, int32_t h);
std::vector<uint8_t> rc8_compress(const uint8_t* pixels, int32_t w, int32_t h);
// Parse of the compressors: 0 greedy longest match; n > 0 the shortest coding, with n
// sixteenths of a byte charged per command to prefer fewer commands (default 2).
extern int g_rctParse;

// Scrambling of TS00 / TS01 blocks: key block from a password, and the check marker that
// ends every scrambled block (appended by the encoder before scrambling).
constexpr uint8_t kScrambleMarker[2] = {0x56, 0x4B};   // "VK"
void pic_key_from_password(const char* password, uint8_t key[1024]);
void pic_set_password_text(const char* password);   // empty: no change
const uint8_t* pic_key();                            // current key block (zeros until set)
void pic_scramble(uint8_t* block, size_t size, const uint8_t key[1024]);

// PNG of any depth and colour type: colour page and (when the file has alpha or tRNS) a
// transparency page, in the 8-bit forms (16-bit samples rounded, (v x 255 + 32767) / 65535).
// Returns false after the "PNG エラー" box when the file is refused (the reason in *error).
bool png_decode(const uint8_t* data, size_t size, Page** colour, Page** alpha, std::string* error = nullptr);
// The same reading for the author tools: r, g, b, a per pixel (a = 255 opaque), and for
// palette pictures the indices and the palette (256 entries of r, g, b, a). No box.
struct PngPixels {
    int32_t width = 0, height = 0;
    int colour_type = 0, bit_depth = 0;   // as in the file
    bool transparency = false;            // an alpha channel or a tRNS chunk
    std::vector<uint8_t> rgba, index, palette;
    int palette_size = 0;
};
bool png_read_pixels(const uint8_t* data, size_t size, PngPixels& out, std::string* error = nullptr);
bool bmp_decode(const uint8_t* data, size_t size, Page** colour, Page** alpha);
// JPEG: colour, greyscale, CMYK and YCCK (Adobe files inverted) as a 24-bit page; null for a
// damaged or cut-short file, with a short reason in *error when given.
Page* jpeg_decode(const uint8_t* data, size_t size, std::string* error = nullptr);
bool jpeg_size(const uint8_t* data, size_t size, int32_t* w, int32_t* h);
// WebP (lossy or lossless): colour page and, when the file has an alpha channel, a
// transparency page (255 - alpha). False, with a short reason, for a refused file.
bool webp_decode(const uint8_t* data, size_t size, Page** colour, Page** alpha, std::string* error = nullptr);
extern bool g_pngErrorBox;   // tests switch the box off

// ---- image files and the cache ---------------------------------------------------------
// Where image files come from: the resource search in the engine, a table in tests.
struct ImageSource {
    bool (*exists)(const char* name);
    bool (*read_all)(const char* name, std::vector<uint8_t>& out);
};
void image_set_source(const ImageSource* source);   // null: the resource search
// Base name: without folder and extension.
std::string image_base_name(const char* name);
bool image_is_mask_name(const char* name);
bool image_find(const char* name, std::string& file);
bool image_is_true_colour(const char* file);
Page* image_load_copy(const char* file);     // a new non-resident page, or null
Page* image_load_shared(const char* file);   // may be a cached (resident) page
bool image_size(const char* file, int32_t* w, int32_t* h);
// Loads file and its "_" mask as page_create_file does; missing: null.
Page* image_load_with_mask(const char* name, bool searchMask);

struct ImageCacheStats { int64_t budget, total; int entries; int64_t requests, hits; };
ImageCacheStats image_cache_stats();
void image_cache_set_budget(int64_t bytes);
int64_t image_cache_budget_from_meminfo(const char* meminfoText);   // null text: read /proc/meminfo
void image_cache_clear();        // releases every entry and the decoder caches
int image_cache_page_count();    // pages held by the cache and the decoder caches
const char* image_last_difference_base();

// ---- built-ins ------------------------------------------------------------------------
void graphics_install_builtins();   // the graphics rows of the built-in table (graphics/builtins.def)

// ---- lifecycle -------------------------------------------------------------------------
// The about box's figures: "PAGE(%d)" (live pages not held by the cache) and
// "CACHE(%dM/%d%%)" (budget in MiB, hits in percent of requests).
std::string graphics_about_figures();
void graphics_reset_pages();     // the graphics reset's part: every page that is not resident goes
void graphics_shutdown();        // at exit: the cache, then every page regardless of residence

// ---- main screen and front buffer ------------------------------------------------------
// The host makes the main screen page at start-up; it is the front buffer (the page the window
// shows) until a script picks another one, and again after every run of the main script.
void gfx_set_main_screen(Page* page);    // also makes it the front buffer
Page* gfx_main_screen();
// The live front buffer; the main screen when the chosen page is gone; null before start-up.
Page* gfx_front_buffer();
// Makes page the front buffer (a new size resets the view), gives its screen the front
// buffer's user and reports the whole page changed; returns the previous one.
Page* gfx_set_front_buffer(Page* page);
void gfx_restore_front_buffer();         // the main screen page again
void gfx_detach_front_buffer();          // at exit: nothing is presented any more
// The graphics reset before each start of the main script and each load: sprites that are not
// resident go (resident ones stop and move off the page), unused screens go, then every page
// that is not resident; the front buffer falls back to the main screen if its page went.
void graphics_reset();
// After "$init@GLOBAL": every page, sprite and screen made so far lives for the whole run.
void graphics_mark_resident();
// At exit, before the pages: every sprite and screen, resident or not.
void graphics_release_sprites_and_screens();
// A page is about to be freed: sprites, screens and the view forget it (page.cpp calls this).
void gfx_page_released(Page* page);
std::string gfx_about_sprite_figures();  // "EXTPAGE(%d) SPR(%d)": screens and sprites

// ---- composition ---------------------------------------------------------------------------
// Marks the dirty cells of the page's screen and passes the change on through the sprites that
// show the page (report_change calls this).
void gfx_compose_report(Page* page, const Rect& rect);
// The per-frame graphics step: sprites advance, then the dirty cells of every screen are drawn
// again from its sprites, bottom to top (off-screen pages first, the front buffer last).
void gfx_frame_step();
// The frame loop's presentation: the step, then the paint when something was invalidated.
void gfx_present();
// What the idle frame loop may do: -2 run a pass at once (a track ended, a wait may end),
// 0 a frame is wanted at the next paced time, -1 nothing is wanted.
int gfx_idle_due();
extern int g_updateSuspend;              // screen_update_suspend / _resume
int gfx_screen_count();
int gfx_screen_users(const Page* page);  // -1 when the page has no screen
struct GfxComposed { uint32_t page; int32_t column, row; };
const std::vector<GfxComposed>& gfx_composed_cells();   // the cells the last step drew (tests)

// ---- presentation --------------------------------------------------------------------------
// What the window layer tells the presentation; the host fills it at start-up. The defaults
// are a plain window: no offsets, painting enabled, the picture 1:1 at the top left.
struct GfxWindowHooks {
    void (*windowOffset)(int* x, int* y);   // the window layer's offset (screen_shift's base)
    int (*topOffset)();                     // rows hidden under a menu bar over the picture
    bool (*letterbox)();                    // fill right of and below the picture white
    bool (*paintingDisabled)();             // another component owns the window (movies, minimised)
    void (*fitClientArea)(int w, int h);    // a new presented or view size
    void (*placement)(int* scaleX, int* scaleY, int* originX, int* originY);   // game area in the window
    void (*displayOffset)(int x, int y);    // the shake offset, for the mouse position
};
extern GfxWindowHooks g_gfxWindow;
void gfx_reset_window_hooks();
// Marks a rectangle of the presented page (or all of it) to be uploaded and shown.
void gfx_invalidate(Rect rect);
void gfx_invalidate_all();
// Paints when something was invalidated (force: the window was exposed: everything again).
// True when it presented.
bool gfx_paint(bool force);
struct GfxPaintStats { uint64_t presents, uploads, uploadedPixels; };
GfxPaintStats gfx_paint_stats();
void gfx_reset_paint_stats();
// The view: offset (ox, oy) of the viewport's top-left on the page (stored negated as the
// view offset), viewport size, zooms in thousandths (-1 keeps). False for sizes or zooms out
// of range (1 % to 16 times), with nothing changed.
bool gfx_set_view(int32_t ox, int32_t oy, int32_t vw, int32_t vh, int32_t zx, int32_t zy);
bool gfx_zoom_ok(int32_t zoom);
void gfx_clear_presented();
void gfx_set_shake(int32_t x, int32_t y);
void gfx_screen_shift(int32_t x, int32_t y);
bool gfx_screen_view_zoom(int32_t w, int32_t h, int32_t zx, int32_t zy);
bool gfx_screen_zoom(double factor);
void gfx_view_offset(int32_t* x, int32_t* y);
struct GfxViewState {
    int32_t viewW, viewH, viewX, viewY, zoomX, zoomY, scaledX, scaledY, shakeX, shakeY;
    bool zoomPage;
    int32_t canvasW, canvasH;
};
GfxViewState gfx_view_state();

// ---- thumbnails and capture ------------------------------------------------------------------
bool thumbnail_size_ok(int32_t tw, int32_t th);
// Four samples averaged per thumbnail pixel: tw x th pixels of blue, green, red, top row first.
void thumbnail_reduce(const Page* src, Rect sr, int32_t tw, int32_t th, uint8_t* out);
// make_thumbnail's drawing: the reduction copied to (dx, dy), the alpha page made opaque
// there; not reported.
void thumbnail_make(const Page* src, Rect sr, Page* dst, int32_t dx, int32_t dy, int32_t tw, int32_t th);
// The save thumbnail: the reduction of the front buffer (or page) kept for the save point and
// written into save files. w = h = 0 removes it; false for a size out of range.
bool gfx_save_thumbnail_make(const Page* page, int32_t w, int32_t h);
const uint8_t* gfx_save_thumbnail(int32_t* w, int32_t* h);   // null (0 x 0) when there is none
bool gfx_save_thumbnail_set(const uint8_t* px, int32_t w, int32_t h);   // the one a loaded save carried
void gfx_save_thumbnail_clear();
// Draws w x h packed pixels (a thumbnail) on the page at (x, y) with a plain copy and reports
// the change: 0, or -1 when there is no picture or nothing of it is inside the page.
int32_t gfx_thumbnail_draw(const uint8_t* px, int32_t w, int32_t h, Page* page, int32_t x, int32_t y);
// The part of the front buffer the window shows, as a BMP file.
Rect gfx_capture_rect();
bool gfx_capture_bmp(std::vector<uint8_t>& out);
bool gfx_capture_write(const char* path);   // Shift-JIS path
std::string gfx_capture_file_name(const char* base, const std::tm& t);
// The capture command of the menu: the save dialog in "CapFolder", the file, the folder kept.
// 0 saved, -1 failed or cancelled.
int gfx_capture_command();
