// capture.cpp -- thumbnails (four samples averaged per thumbnail pixel), the save thumbnail the
// save files carry, and the screen capture command that writes what the window shows as BMP.
#include "graphics/graphics.h"
#include "graphics/settings.h"
#include "platform/platform.h"
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <unistd.h>

// ---- the reduction ----------------------------------------------------------------------

// The pixel's blue, green, red (8-bit pages through their palette); coordinates outside the
// page are held at its edge, so a rectangle reaching beyond the page never reads past it.
static const uint8_t* Sample(const Page* p, int64_t x, int64_t y)
{
    x = std::clamp<int64_t>(x, 0, p->width - 1);
    y = std::clamp<int64_t>(y, 0, p->height - 1);
    const uint8_t* row = page_row(p, int32_t(y));
    // Palette entries take four bytes, so index 5 starts at byte 20; 24-bit pixels take three.
    return p->indexed ? p->palette + 4 * row[x] : row + 3 * x;
}

bool thumbnail_size_ok(int32_t tw, int32_t th)
{
    // The sides are checked first and the product is taken in 64 bits, so huge sizes cannot wrap
    // round to a small pixel count.
    return tw > 0 && th > 0 && tw <= kMaxPageSide && th <= kMaxPageSide && int64_t(tw) * th <= kMaxPagePixels;
}

// The caller provides tw x th x 3 bytes at out; a refused size leaves them untouched.
void thumbnail_reduce(const Page* src, Rect sr, int32_t tw, int32_t th, uint8_t* out)
{
    if (!thumbnail_size_ok(tw, th)) return;
    const int64_t gw = int64_t(sr.w) / tw, gh = int64_t(sr.h) / th;
    // The samples are staggered so that they share no row or column in a cell of reasonable size.
    // A 10 x 10 cell is read at (2,2), (6,8), (8,4) and (4,6). When the source is smaller than the
    // thumbnail, the cell size is 0 and all four fall on the same pixel.
    const int64_t ox[4] = {gw / 5, 3 * gw / 5, 4 * gw / 5, 2 * gw / 5};
    const int64_t oy[4] = {gh / 5, 4 * gh / 5, 2 * gh / 5, 3 * gh / 5};
    for (int32_t i = 0; i < th; ++i) {
        // Multiplying before dividing spreads the remainder over the rows. With 100 source rows
        // and 30 thumbnail rows, row 29 starts at 96; steps of the whole cell height, 3, would
        // only reach 87.
        const int64_t by = sr.y + int64_t(i) * sr.h / th;
        for (int32_t j = 0; j < tw; ++j, out += 3) {
            const int64_t bx = sr.x + int64_t(j) * sr.w / tw;
            int sum[3] = {0, 0, 0};
            for (int k = 0; k < 4; ++k) {
                const uint8_t* q = Sample(src, bx + ox[k], by + oy[k]);
                sum[0] += q[0]; sum[1] += q[1]; sum[2] += q[2];
            }
            // Four samples sum to at most 1020, and 1020 >> 2 is 255, so the average fits a byte.
            out[0] = uint8_t(sum[0] >> 2); out[1] = uint8_t(sum[1] >> 2); out[2] = uint8_t(sum[2] >> 2);
        }
    }
}

// Packed blue-green-red rows drawn onto a page with the clipping of a copy; the destination's
// alpha page becomes opaque where drawn. The drawn rectangle, or an empty one.
static Rect DrawPacked(const uint8_t* px, int32_t w, int32_t h, Page* dst, int32_t dx, int32_t dy)
{
    Page* work = page_create(w, h, PAGE_24, false, false);
    // Copied row by row through page_row, since the page's rows need not be packed as tightly as
    // px.
    for (int32_t y = 0; y < h; ++y) std::memcpy(page_row(work, y), px + size_t(y) * size_t(w) * 3, size_t(w) * 3);
    Rect sr = {0, 0, w, h}, dr = {dx, dy, 0, 0};
    bool any = clip_copy(work, sr, dst, dr);
    if (any) {
        // Draw reports are held back here so that the caller decides: gfx_thumbnail_draw reports
        // the rectangle itself, thumbnail_make does not.
        GfxMuteReports mute;
        draw_copy(work, sr, dst, dr.x, dr.y);
        if (Page* da = dst->alpha_page) {
            // A copy is clipped because the alpha page may differ in size from its page; dr must
            // still describe what was drawn in colour.
            Rect ar = dr;
            if (clip_rect(da, ar))
                for (int32_t y = ar.y; y < ar.y + ar.h; ++y) std::memset(page_row(da, y) + ar.x, 0, size_t(ar.w));
        }
    }
    page_release(work, true);
    return any ? dr : Rect{0, 0, 0, 0};
}

void thumbnail_make(const Page* src, Rect sr, Page* dst, int32_t dx, int32_t dy, int32_t tw, int32_t th)
{
    // Checked before the buffer is sized, because the check inside thumbnail_reduce would come
    // after a negative size had already become a huge allocation.
    if (!thumbnail_size_ok(tw, th)) return;
    std::vector<uint8_t> px(size_t(tw) * size_t(th) * 3);
    thumbnail_reduce(src, sr, tw, th, px.data());
    DrawPacked(px.data(), tw, th, dst, dx, dy);   // not reported: the script redraws as it likes
}

// ---- the save thumbnail -----------------------------------------------------------------

static std::vector<uint8_t> g_saveThumb;
// Both are 0 while no thumbnail is held; otherwise the buffer holds exactly width x height x 3
// bytes.
static int32_t g_saveThumbW = 0, g_saveThumbH = 0;

bool gfx_save_thumbnail_make(const Page* page, int32_t w, int32_t h)
{
    // A size of 0 x 0 is a request to drop the thumbnail and succeeds; a single zero side fails
    // the size check below.
    if (w == 0 && h == 0) { gfx_save_thumbnail_clear(); return true; }
    if (!page) page = gfx_front_buffer();
    if (!page || !thumbnail_size_ok(w, h)) return false;
    // The buffer is rebuilt only when the size changes; otherwise the new pixels overwrite the old
    // ones in place.
    if (w != g_saveThumbW || h != g_saveThumbH) {
        g_saveThumb.assign(size_t(w) * size_t(h) * 3, 0);
        g_saveThumbW = w;
        g_saveThumbH = h;
    }
    thumbnail_reduce(page, {0, 0, page->width, page->height}, w, h, g_saveThumb.data());
    return true;
}

const uint8_t* gfx_save_thumbnail(int32_t* w, int32_t* h)
{
    *w = g_saveThumbW;
    *h = g_saveThumbH;
    // The pointer refers to the stored buffer itself, so it must not be kept across a later make,
    // set or clear.
    return g_saveThumb.empty() ? nullptr : g_saveThumb.data();
}

bool gfx_save_thumbnail_set(const uint8_t* px, int32_t w, int32_t h)
{
    if (!px || !thumbnail_size_ok(w, h)) return false;
    g_saveThumb.assign(px, px + size_t(w) * size_t(h) * 3);
    g_saveThumbW = w;
    g_saveThumbH = h;
    return true;
}

void gfx_save_thumbnail_clear()
{
    g_saveThumb.clear();
    // clear alone keeps the capacity; this asks for the memory to be given back.
    g_saveThumb.shrink_to_fit();
    g_saveThumbW = g_saveThumbH = 0;
}

int32_t gfx_thumbnail_draw(const uint8_t* px, int32_t w, int32_t h, Page* page, int32_t x, int32_t y)
{
    if (!px || !page || !thumbnail_size_ok(w, h)) return -1;
    Rect dr = DrawPacked(px, w, h, page, x, y);
    // Clipped away completely: nothing changed, so nothing is reported.
    if (dr.w <= 0) return -1;
    report_change(page, dr);
    return 0;
}

// ---- screen capture ---------------------------------------------------------------------

Rect gfx_capture_rect()
{
    const Page* p = gfx_front_buffer();
    if (!p) return {0, 0, 0, 0};
    int32_t vx, vy;
    gfx_view_offset(&vx, &vy);
    // A negative offset means the page starts left of or above the window. With vx = -20 on a page
    // 800 wide, the capture starts at x = 20 and is 780 wide.
    int32_t x = std::max(0, -vx), y = std::max(0, -vy);
    int32_t w = p->width - x, h = p->height - y;
    if (w <= 0 || h <= 0) return {0, 0, 0, 0};
    return {x, y, w, h};
}

static void Le32(uint8_t* p, uint32_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); p[2] = uint8_t(v >> 16); p[3] = uint8_t(v >> 24); }

bool gfx_capture_bmp(std::vector<uint8_t>& out)
{
    const Page* p = gfx_front_buffer();
    // Palette pages are refused because the rows below are copied as three bytes a pixel.
    if (!p || p->indexed) return false;
    Rect r = gfx_capture_rect();
    if (r.w <= 0) return false;
    // BMP rows are padded to a multiple of four bytes: 5 pixels take 15 bytes and are stored in
    // 16. The zero fill below supplies the padding.
    const size_t row = (size_t(r.w) * 3 + 3) / 4 * 4;
    out.assign(56 + size_t(r.h) * row, 0);
    uint8_t* b = out.data();
    b[0] = 'B'; b[1] = 'M';
    Le32(b + 2, uint32_t(out.size()));
    // The pixels start after the 14-byte file header and the 40-byte info header.
    Le32(b + 10, 54);
    std::memcpy(b + 14, p->bitmap_info, 40);   // the front buffer's header, with the capture's size
    // Width and height must be written after the header copy, which would otherwise put the full
    // page size back.
    Le32(b + 18, uint32_t(r.w));
    Le32(b + 22, uint32_t(r.h));
    // A positive BMP height means bottom-up rows, so the top row of the capture goes last in the
    // file.
    for (int32_t j = 0; j < r.h; ++j)
        std::memcpy(b + 54 + size_t(r.h - 1 - j) * row, page_row(p, r.y + j) + 3 * size_t(r.x), size_t(r.w) * 3);
    return true;
}

bool gfx_capture_write(const char* path)
{
    std::vector<uint8_t> bmp;
    if (!path || !gfx_capture_bmp(bmp)) return false;
    std::FILE* f = std::fopen(SjisToUtf8(path).c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(bmp.data(), 1, bmp.size(), f) == bmp.size();
    // fclose comes first so that the file is closed even after a short write; its result counts
    // because buffered data may fail only then.
    return std::fclose(f) == 0 && ok;
}

std::string gfx_capture_file_name(const char* base, const std::tm& t)
{
    // The name comes from the settings or the window title: a separator in it must not move
    // the file into another folder.
    std::string b = base ? base : "";
    for (char& c : b) if (c == '/' || c == '\\') c = '_';
    char name[512];
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 come out as 24 and 01.
    std::snprintf(name, sizeof name, "%s(%02d年%02d月%02d日 %02d時%02d分%02d秒).bmp", b.c_str(), t.tm_year % 100, t.tm_mon + 1,
                  t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    return name;
}

int gfx_capture_command()
{
    const Page* p = gfx_front_buffer();
    // Tested before the dialog, so the player is not asked for a name when there is nothing to
    // save.
    if (!p || p->indexed) return -1;
    std::string folder = gfx_setting_capture_folder();
    std::string base = gfx_setting_capture_base();
    std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    std::string proposed = folder + "/" + gfx_capture_file_name(base.c_str(), t);
    std::string chosen;
    int r = plat_save_dialog("画面の保存(キャプチャ)", "BMP Files (*.BMP)", "bmp", proposed.c_str(), chosen);
    if (r < 0) { gfx_setting_box("エラーです"); return -1; }
    if (r == 0) return -1;
    // The limit counts bytes, not characters; 191 is the longest path accepted.
    if (chosen.size() >= 192) { gfx_setting_box("ファイル名が長すぎます"); return -1; }
    size_t slash = chosen.find_last_of('/');
    if (slash != std::string::npos) plat_make_dirs(SjisToUtf8(chosen.substr(0, slash).c_str()));   // the first capture makes "savedata"
    if (!gfx_capture_write(chosen.c_str())) return -1;
    // The folder is remembered only after a successful write; a name without a slash is remembered
    // as the current folder.
    gfx_setting_set_capture_folder(slash == std::string::npos ? "." : chosen.substr(0, slash).c_str());
    return 0;
}
