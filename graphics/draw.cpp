// draw.cpp -- pixel work of the grp_ family: fills, colour transforms, copies, transparency
// operations, the outline compositor and the mosaic. Callers have checked pages and formats;
// every function clips, draws and reports the changed rectangle.
#include "graphics/graphics.h"
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

// Colours hold blue in bits 16 to 23, green in 8 to 15 and red in 0 to 7, while pixels store blue
// first: 0xFF8000 is blue 255, green 128, red 0.
static uint8_t ChB(int32_t c) { return uint8_t(c >> 16); }
static uint8_t ChG(int32_t c) { return uint8_t(c >> 8); }
static uint8_t ChR(int32_t c) { return uint8_t(c); }

void draw_boxfill(Page* p, Rect r, int32_t colour)
{
    if (!clip_rect(p, r)) return;
    for (int32_t y = r.y; y < r.y + r.h; ++y) {
        uint8_t* row = page_row(p, y);
        // On an 8-bit page the low byte of the colour is the palette index itself, so a row is one
        // memset.
        if (p->indexed) { std::memset(row + r.x, colour & 0xFF, size_t(r.w)); continue; }
        uint8_t* q = row + 3 * r.x;
        for (int32_t x = 0; x < r.w; ++x, q += 3) { q[0] = ChB(colour); q[1] = ChG(colour); q[2] = ChR(colour); }
    }
    report_change(p, r);
}

// Blends a colour into the rectangle row by row. The level is limited to 0 to 255 first; on an
// 8-bit page the low byte of the colour is blended with the pixel bytes, not with palette colours.
void draw_extboxfill(Page* p, Rect r, int32_t colour, int level)
{
    if (!clip_rect(p, r)) return;
    if (level < 0) level = 0;
    if (level > 255) level = 255;
    for (int32_t y = r.y; y < r.y + r.h; ++y) {
        uint8_t* row = page_row(p, y);
        if (p->indexed) blend_fill_row8(row + r.x, size_t(r.w), uint8_t(colour), level);
        else blend_fill_row24(row + 3 * r.x, size_t(r.w), ChB(colour), ChG(colour), ChR(colour), level);
    }
    report_change(p, r);
}

// Per-channel transform of the 24-bit pixels of a rectangle.
template <class F>
static void Transform24(Page* p, const Rect& r, int32_t colour, F f)
{
    // Put in the byte order of the pixels, so that index c means the same channel in both. The
    // rectangle must already be clipped and the page must be 24-bit, as three bytes per pixel are
    // assumed.
    const uint8_t fc[3] = {ChB(colour), ChG(colour), ChR(colour)};
    for (int32_t y = r.y; y < r.y + r.h; ++y) {
        uint8_t* q = page_row(p, y) + 3 * r.x;
        for (int32_t x = 0; x < r.w; ++x, q += 3)
            for (int c = 0; c < 3; ++c) q[c] = uint8_t(f(int(q[c]), int(fc[c])));
    }
}

void draw_mulboxfill(Page* p, Rect r, int32_t colour)
{
    if (p->indexed || !clip_rect(p, r)) return;
    // The + 1 makes 255 neutral: 256 * v >> 8 is v. A factor of 128 turns 200 into 129 * 200 >> 8
    // = 100, and 0 gives black.
    Transform24(p, r, colour, [](int v, int f) { return ((f + 1) * v) >> 8; });
    report_change(p, r);
}

void draw_overlayboxfill(Page* p, Rect r, int32_t colour)
{
    if (p->indexed || !clip_rect(p, r)) return;
    Transform24(p, r, colour, [](int v, int f) {
        // Dark values are multiplied: 100 with 200 gives 40000 / 255 = 156.
        if (v < 128) return (2 * v * f) / 255;
        // Light values are screened. The doubled sum plus 1 lies between 257 and 511 here, so the
        // remainder takes off exactly 256: 200 with 100 gives 2 * (300 - 78) + 1 = 445, and then
        // 189.
        return (2 * (v + f - (v * f) / 255) + 1) % 256;
    });
    report_change(p, r);
}

void draw_reverse(Page* p, Rect r)
{
    if (p->indexed || !clip_rect(p, r)) return;
    Transform24(p, r, 0, [](int v, int) { return 255 - v; });
    report_change(p, r);
}

// Tone mapping of one blue, green, red triple.
static void SepiaPixel(uint8_t* q, const int sh[3], const int li[3], bool hasLevel, int h)
{
    // The brightness, with green weighing most and blue least, from 1 to 1786. It is taken before
    // the loop because the loop overwrites the channels it is made of.
    int w = q[0] + 4 * q[1] + 2 * q[2] + 1;
    // The two weights add up to 2049, so the shift by 11 divides by nearly their sum. Black has w
    // 1 and k 2048 and becomes the shadow colour.
    int k = 2049 - w;
    for (int c = 0; c < 3; ++c) {
        int m = (k * sh[c] + w * li[c]) >> 11;
        // A higher level keeps more of the old colour. At level 255, h is 256 and the tone weighs
        // only 1 of 257; at level 0 it is the other way round. The largest result is 257 * 255 /
        // 256, which still fits a byte.
        q[c] = uint8_t(hasLevel ? (h * q[c] + (257 - h) * m) / 256 : m);
    }
}

void draw_sepia(Page* p, Rect r, int32_t shadow, int32_t light, bool hasLevel, int level)
{
    if (level < 0) level = 0;
    if (level > 255) level = 255;
    const int sh[3] = {ChB(shadow), ChG(shadow), ChR(shadow)};
    const int li[3] = {ChB(light), ChG(light), ChR(light)};
    const int h = level + 1;
    // An 8-bit page has its colours in the palette, so all 256 entries are toned and the pixel
    // bytes stay as they are. The rectangle then serves only for the report.
    if (p->indexed) {
        for (int i = 0; i < 256; ++i) SepiaPixel(p->palette + 4 * i, sh, li, hasLevel, h);
        if (clip_rect(p, r)) report_change(p, r);
        return;
    }
    if (!clip_rect(p, r)) return;
    for (int32_t y = r.y; y < r.y + r.h; ++y) {
        uint8_t* q = page_row(p, y) + 3 * r.x;
        for (int32_t x = 0; x < r.w; ++x, q += 3) SepiaPixel(q, sh, li, hasLevel, h);
    }
    report_change(p, r);
}

// Row order for copies within one page: top to bottom when the destination lies above the
// source, else bottom to top, so no row is read after it was written.
struct RowOrder { int32_t first, end, step; };
static RowOrder OrderRows(const Page* src, const Rect& sr, const Page* dst, const Rect& dr)
{
    // The end is the value after the last row, so callers loop with != in either direction: three
    // rows bottom to top run 2, 1, 0 and stop at -1. Rows at the same height overlap only within
    // themselves, which the callers handle with memmove or SourceRow.
    if (src == dst && dr.y > sr.y) return {sr.h - 1, -1, -1};
    return {0, sr.h, 1};
}

// Expects two pages of the same format and rectangles already clipped to both, as it checks
// neither.
static void CopyRows(const Page* src, const Rect& sr, Page* dst, const Rect& dr)
{
    size_t bpp = src->indexed ? 1 : 3;
    RowOrder o = OrderRows(src, sr, dst, dr);
    for (int32_t j = o.first; j != o.end; j += o.step)
        std::memmove(page_row(dst, dr.y + j) + bpp * dr.x, page_row(src, sr.y + j) + bpp * sr.x, bpp * size_t(sr.w));
}

// A row of an 8-bit page as blue, green, red bytes through its palette.
static void ExpandRow(const Page* src, int32_t y, int32_t x, int32_t w, uint8_t* out)
{
    const uint8_t* in = page_row(src, y) + x;
    for (int32_t i = 0; i < w; ++i) {
        const uint8_t* e = src->palette + 4 * in[i];
        out[3 * i] = e[0]; out[3 * i + 1] = e[1]; out[3 * i + 2] = e[2];
    }
}

// Returns false only for a 24-bit source on an 8-bit page, which would need a colour search. A
// copy that is clipped away completely counts as done.
bool draw_copy(Page* src, Rect sr, Page* dst, int32_t dx, int32_t dy)
{
    if (!src->indexed && dst->indexed) return false;
    Rect dr = {dx, dy, 0, 0};
    if (!clip_copy(src, sr, dst, dr)) return true;
    if (src->indexed == dst->indexed) {
        CopyRows(src, sr, dst, dr);
    } else {
        // The formats differ, so these are two different pages and the order of rows does not
        // matter.
        for (int32_t j = 0; j < sr.h; ++j) ExpandRow(src, sr.y + j, sr.x, sr.w, page_row(dst, dr.y + j) + 3 * dr.x);
    }
    // The transparency travels with the picture if both pages have it. It is clipped again on its
    // own, as an alpha page may differ in size from its page.
    if (src->alpha_page && dst->alpha_page) {
        Rect asr = sr, adr = {dr.x, dr.y, 0, 0};
        if (clip_copy(src->alpha_page, asr, dst->alpha_page, adr)) CopyRows(src->alpha_page, asr, dst->alpha_page, adr);
    }
    report_change(dst, dr);
    return true;
}

// Source rows as blend input: the bytes themselves, or a copy when the source is the
// destination page (a row may overlap itself), or the palette colours of an 8-bit source
// drawn on a 24-bit page.
struct SourceRow {
    // Reused from row to row. A pointer returned from it holds only until the next get.
    std::vector<uint8_t> buf;
    const uint8_t* get(const Page* src, int32_t y, int32_t x, int32_t w, bool expand, bool same)
    {
        if (expand) { buf.resize(3 * size_t(w)); ExpandRow(src, y, x, w, buf.data()); return buf.data(); }
        size_t bpp = src->indexed ? 1 : 3;
        const uint8_t* p = page_row(src, y) + bpp * x;
        if (!same) return p;
        buf.assign(p, p + bpp * size_t(w));
        return buf.data();
    }
};

void draw_level_copy(Page* src, Rect sr, Page* dst, int32_t dx, int32_t dy, int level)
{
    if (!src->indexed && dst->indexed) return;
    Rect dr = {dx, dy, 0, 0};
    if (!clip_copy(src, sr, dst, dr)) return;
    bool expand = src->indexed && !dst->indexed;
    size_t dbpp = dst->indexed ? 1 : 3;
    SourceRow row;
    RowOrder o = OrderRows(src, sr, dst, dr);
    for (int32_t j = o.first; j != o.end; j += o.step) {
        const uint8_t* s = row.get(src, sr.y + j, sr.x, sr.w, expand, src == dst);
        // The length is in bytes of the destination format. An expanded source row has three bytes
        // per pixel as well, so both sides match. Unlike draw_copy, this leaves the destination's
        // alpha page alone.
        blend_level_row(page_row(dst, dr.y + j) + dbpp * dr.x, s, dbpp * size_t(sr.w), level);
    }
    report_change(dst, dr);
}

void draw_alpha_copy(Page* src, Rect sr, Page* dst, int32_t dx, int32_t dy, int level)
{
    Page* ta = src->alpha_page;
    if (!ta || (!src->indexed && dst->indexed)) return;
    // The transparency comes from the same position of the alpha page: keep inside both.
    Rect cut = {0, 0, std::min(src->width, ta->width), std::min(src->height, ta->height)};
    int64_t x0 = std::max<int64_t>(sr.x, 0), y0 = std::max<int64_t>(sr.y, 0);
    // Cutting the source on the left or top moves the destination by the same amount, so the
    // remaining pixels keep their place: a source x of -10 with dx 50 starts at 0 and is drawn at
    // 60.
    if (sr.x < 0) { dx = int32_t(int64_t(dx) - sr.x); }
    if (sr.y < 0) { dy = int32_t(int64_t(dy) - sr.y); }
    int64_t x1 = std::min<int64_t>(int64_t(sr.x) + sr.w, cut.w), y1 = std::min<int64_t>(int64_t(sr.y) + sr.h, cut.h);
    if (x1 <= x0 || y1 <= y0) return;
    sr = {int32_t(x0), int32_t(y0), int32_t(x1 - x0), int32_t(y1 - y0)};
    Rect dr = {dx, dy, 0, 0};
    // The source already lies inside both pages; this cuts it to the destination as well.
    if (!clip_copy(src, sr, dst, dr)) return;
    bool expand = src->indexed && !dst->indexed;
    SourceRow row;
    RowOrder o = OrderRows(src, sr, dst, dr);
    for (int32_t j = o.first; j != o.end; j += o.step) {
        const uint8_t* s = row.get(src, sr.y + j, sr.x, sr.w, expand, src == dst);
        const uint8_t* t = page_row(ta, sr.y + j) + sr.x;
        if (dst->indexed) blend_alpha_row8(page_row(dst, dr.y + j) + dr.x, s, t, size_t(sr.w), level);
        else blend_alpha_row24(page_row(dst, dr.y + j) + 3 * dr.x, s, t, size_t(sr.w), level);
    }
    // The destination's own transparency is scaled by the source's: 200 under 127 becomes 200 *
    // 128 >> 8 = 100, and 255 changes nothing. This waits until the colours are done because, for
    // a copy within one page, it overwrites the values that the blend reads.
    Page* da = dst->alpha_page;
    if (da) {
        // Limited once more to the alpha page, which can be smaller than the destination. A
        // negative size simply runs no loop.
        int32_t w = std::min(sr.w, da->width - dr.x), h = std::min(sr.h, da->height - dr.y);
        for (int32_t j = 0; j < h; ++j) {
            uint8_t* d = page_row(da, dr.y + j) + dr.x;
            const uint8_t* t = page_row(ta, sr.y + j) + sr.x;
            for (int32_t i = 0; i < w; ++i) d[i] = uint8_t((d[i] * (t[i] + 1)) >> 8);
        }
    }
    report_change(dst, dr);
}

bool draw_extcopy(Page* src, Rect sr, Page* dst, int32_t dx, int32_t dy, int level)
{
    // An 8-bit destination takes only an 8-bit source without an alpha page. The refusal comes
    // before any pixel is touched.
    if (dst->indexed && !(src->indexed && !src->alpha_page)) return false;
    if (src->alpha_page) draw_alpha_copy(src, sr, dst, dx, dy, level);
    else draw_level_copy(src, sr, dst, dx, dy, level);
    return true;
}

// Needs equal formats and equal clipped sizes; one row of scratch memory is enough, as the rows
// are exchanged one at a time.
static void SwapRows(Page* a, const Rect& ar, Page* b, const Rect& br)
{
    size_t bpp = a->indexed ? 1 : 3, n = bpp * size_t(ar.w);
    std::vector<uint8_t> tmp(n);
    for (int32_t j = 0; j < ar.h; ++j) {
        uint8_t* pa = page_row(a, ar.y + j) + bpp * ar.x;
        uint8_t* pb = page_row(b, br.y + j) + bpp * br.x;
        std::memcpy(tmp.data(), pa, n);
        std::memmove(pa, pb, n);
        std::memcpy(pb, tmp.data(), n);
    }
}

bool draw_swap(Page* a, Rect ar, Page* b, int32_t bx, int32_t by)
{
    if (a->indexed != b->indexed) return false;
    Rect br = {bx, by, 0, 0};
    if (!clip_copy(a, ar, b, br)) return true;
    SwapRows(a, ar, b, br);
    if (a->alpha_page && b->alpha_page) {
        Rect aar = ar, abr = {br.x, br.y, 0, 0};
        if (clip_copy(a->alpha_page, aar, b->alpha_page, abr)) SwapRows(a->alpha_page, aar, b->alpha_page, abr);
    }
    report_change(a, ar);
    report_change(b, br);
    return true;
}

void draw_mulcopy(Page* src, Rect sr, Page* dst, int32_t dx, int32_t dy, bool reverse)
{
    if (!src->indexed || !dst->indexed) return;
    Rect dr = {dx, dy, 0, 0};
    if (!clip_copy(src, sr, dst, dr)) return;
    SourceRow row;
    RowOrder o = OrderRows(src, sr, dst, dr);
    for (int32_t j = o.first; j != o.end; j += o.step) {
        const uint8_t* s = row.get(src, sr.y + j, sr.x, sr.w, false, src == dst);
        uint8_t* d = page_row(dst, dr.y + j) + dr.x;
        // Reverse multiplies the inverted values, so 0 in the source is neutral and 255 gives 255;
        // the plain form has 255 as neutral and 0 gives 0. With 100 in the destination and 127 in
        // the source, reverse gives 255 - (155 * 129 >> 8) = 177 and plain gives 50.
        if (reverse)
            for (int32_t i = 0; i < sr.w; ++i) d[i] = uint8_t(255 - (((255 - d[i]) * (256 - s[i])) >> 8));
        else
            for (int32_t i = 0; i < sr.w; ++i) d[i] = uint8_t((d[i] * (s[i] + 1)) >> 8);
    }
    report_change(dst, dr);
}

void draw_make_alfa_table(Page* src, Page* dst, const uint8_t table[256])
{
    int32_t w = std::min(src->width, dst->width), h = std::min(src->height, dst->height);
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* s = page_row(src, y);
        uint8_t* d = page_row(dst, y);
        // Each byte depends only on the byte at the same place, so source and destination may be
        // the same page.
        for (int32_t x = 0; x < w; ++x) d[x] = table[s[x]];
    }
    report_change(dst, {0, 0, dst->width, dst->height});
}

void draw_alfa_tabled_copy(Page* src, Rect sr, Page* dst, int32_t dx, int32_t dy, Page* base, const uint8_t table[256])
{
    Page* tmp = page_create(base->width, base->height, PAGE_8, false, false);
    for (int32_t y = 0; y < base->height; ++y) {
        const uint8_t* b = page_row(base, y);
        uint8_t* t = page_row(tmp, y);
        for (int32_t x = 0; x < base->width; ++x) t[x] = table[b[x]];
    }
    Page* own = src->alpha_page;
    // Lends the source a temporary alpha page made from the base through the table, so that
    // draw_alpha_copy can do the work. The own page must be put back before the temporary one is
    // released, or the source would keep a pointer to a released page.
    src->alpha_page = tmp;
    draw_alpha_copy(src, sr, dst, dx, dy, 0);
    src->alpha_page = own;
    page_release(tmp, true);
}

void draw_fuchidori(Page* src, Page* dst, Page* cls, int32_t dx, int32_t dy, const uint32_t table[256])
{
    if (src->indexed || dst->indexed) return;
    // Every pixel needs its class from the same position of the class page, so the source is
    // limited to the area both cover.
    Rect sr = {0, 0, std::min(src->width, cls->width), std::min(src->height, cls->height)};
    Rect dr = {dx, dy, 0, 0};
    if (!clip_copy(src, sr, dst, dr)) return;
    Page* sa = src->alpha_page;
    Page* da = dst->alpha_page;
    // Transparency takes part only if both alpha pages are at least as large as their pages; then
    // the rectangles clipped above are valid for them without another clip.
    bool alpha = sa && da && sa->width >= src->width && sa->height >= src->height &&
                 da->width >= dst->width && da->height >= dst->height;
    std::vector<uint8_t> copy;
    for (int32_t j = 0; j < sr.h; ++j) {
        const uint8_t* s = page_row(src, sr.y + j) + 3 * sr.x;
        if (src == dst) { copy.assign(s, s + 3 * size_t(sr.w)); s = copy.data(); }
        const uint8_t* k = page_row(cls, sr.y + j) + sr.x;
        uint8_t* d = page_row(dst, dr.y + j) + 3 * dr.x;
        for (int32_t i = 0; i < sr.w; ++i, s += 3, d += 3) {
            // The class byte picks an entry that holds the operation in its top byte and a colour
            // in the other three.
            uint32_t e = table[k[i]];
            int op = int(e >> 24);
            const int c[3] = {int((e >> 16) & 0xFF), int((e >> 8) & 0xFF), int(e & 0xFF)};   // blue, green, red
            for (int ch = 0; ch < 3; ++ch) {
                int sv = s[ch], dv = d[ch];
                // Operation 0 copies the source and 1 to 15 mix, a higher number keeping more of
                // the destination: operation 5 with 90 there and 30 in the source gives (450 +
                // 300) / 15 = 50. Then come source plus or minus the colour, destination plus or
                // minus the colour, and the plain colour from 128 to 191. Sums stop at 0 and 255.
                // Numbers outside these ranges leave the destination unchanged.
                if (op == 0) dv = sv;
                else if (op < 16) dv = (op * dv + (15 - op) * sv) / 15;
                else if (op < 32) dv = std::min(255, sv + c[ch]);
                else if (op < 48) dv = std::max(0, sv - c[ch]);
                else if (op < 80) {}
                else if (op < 96) dv = std::min(255, dv + c[ch]);
                else if (op < 112) dv = std::max(0, dv - c[ch]);
                else if (op < 128) {}
                else if (op < 192) dv = c[ch];
                d[ch] = uint8_t(dv);
            }
            if (alpha) {
                uint8_t st = page_row(sa, sr.y + j)[sr.x + i];
                uint8_t& dt = page_row(da, dr.y + j)[dr.x + i];
                // Where the source's colour was used, its transparency is taken over. Where the
                // plain colour was set, 128 multiplies the two values and 129 to 191 take the
                // smallest of both and 17 times the low four bits: 133 has 5 there and caps the
                // result at 85. Other operations leave it alone.
                if (op < 48) dt = st;
                else if (op == 128) dt = uint8_t((dt * st) >> 8);
                else if (op > 128 && op < 192) dt = uint8_t(std::min({int(dt), int(st), 17 * (op & 15)}));
            }
        }
    }
    report_change(dst, dr);
}

void draw_mosaic(Page* src, Rect sr, Page* dst, int32_t dx, int32_t dy, int cell)
{
    if (src->indexed || dst->indexed) return;
    if (sr.w < 1) sr.w = 1;
    if (sr.h < 1) sr.h = 1;
    int n = cell < 1 ? 1 : cell;
    Rect dr = {dx, dy, 0, 0};
    if (!clip_copy(src, sr, dst, dr)) return;
    const int32_t x0 = dr.x, y0 = dr.y, w = dr.w, h = dr.h;
    // The grid is centred on the rectangle (half the remainder in from each edge); a side no
    // longer than a cell is one cell, so a cell larger than the rectangle gives one average
    // rather than four quarters meeting in the middle.
    const int64_t startX = n >= w ? x0 : x0 + (w % n) / 2 - n, startY = n >= h ? y0 : y0 + (h % n) / 2 - n;
    // With width 100 and cell 30 the remainder is 10, so the grid starts at 5 - 30 = -25 and the
    // cells cover 0 to 5, 5 to 35, 35 to 65, 65 to 95 and 95 to 100. Without a remainder the first
    // cell lies wholly outside and is skipped below.
    for (int64_t cx = startX; cx < x0 + w; cx += n) {
        for (int64_t cy = startY; cy < y0 + h; cy += n) {
            int64_t l = std::max<int64_t>(cx, x0), t = std::max<int64_t>(cy, y0);
            int64_t r = std::min<int64_t>(cx + n, x0 + w), b = std::min<int64_t>(cy + n, y0 + h);
            if (r <= l || b <= t) continue;
            int32_t cw = int32_t(r - l), chh = int32_t(b - t);
            int32_t sx = int32_t(sr.x + (l - x0)), sy = int32_t(sr.y + (t - y0));
            int sum[3] = {0, 0, 0};
            // The colour is the mean of three randomly chosen pixels of the cell, not of all, so
            // repeated calls can differ. All three are read before the cell is filled, so a mosaic
            // of a page onto the same place still samples unchanged pixels.
            for (int k = 0; k < 3; ++k) {
                int ro = std::rand() % chh;
                int co = std::rand() % cw;
                const uint8_t* p = page_row(src, sy + ro) + 3 * (sx + co);
                sum[0] += p[0]; sum[1] += p[1]; sum[2] += p[2];
            }
            uint8_t avg[3] = {uint8_t(sum[0] / 3), uint8_t(sum[1] / 3), uint8_t(sum[2] / 3)};
            for (int32_t y = int32_t(t); y < int32_t(b); ++y) {
                uint8_t* q = page_row(dst, y) + 3 * l;
                for (int32_t x = 0; x < cw; ++x, q += 3) { q[0] = avg[0]; q[1] = avg[1]; q[2] = avg[2]; }
            }
        }
    }
    report_change(dst, dr);
}
