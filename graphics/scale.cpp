// scale.cpp -- copies that change size or orientation: the nearest-neighbour stretch of
// grp_modcopy, the transform copy (rotation and mirroring by inverse mapping in 16.16 fixed
// point, scaling through the bilinear scaler) and the bilinear scaler itself, which splits
// large pictures over worker threads. None of these report changes; their callers do.
#include "graphics/graphics.h"
#include "services/services.h"
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <pthread.h>
#include <unistd.h>
#include <vector>

static size_t Bpp(const Page* p) { return p->indexed ? 1 : 3; }

// ---- nearest-neighbour stretch ----------------------------------------------------------

// Source index of every destination pixel by the error-term stepping: a shrink keeps the
// pixel at which the error goes negative, an enlarge repeats each pixel until it does.
static void StretchMap(int32_t S, int32_t D, std::vector<int32_t>& map)
{
    map.resize(size_t(D));
    if (S == D) {
        for (int32_t i = 0; i < D; ++i) map[size_t(i)] = i;
    } else if (S > D) {
        int64_t e = S / 2;
        int32_t n = 0;
        for (int32_t s = 0; s < S && n < D; ++s) {
            e -= D;
            if (e < 0) { map[size_t(n++)] = s; e += S; }
        }
        while (n < D) { map[size_t(n)] = S - 1; ++n; }   // not reached: the stepping emits exactly D
    } else {
        int32_t s = 0;
        map[0] = 0;
        int64_t e = D - 1;
        for (int32_t d = 1; d < D; ++d) {
            e -= S;
            if (e < 0) { if (s < S - 1) ++s; e += D; }
            map[size_t(d)] = s;
        }
    }
}

// One axis of the stretch's clipping: the source span clipped to [0, srcLen) moves and
// shrinks the destination span by the stretch ratio, then the destination span clipped to
// [0, dstLen) moves and shrinks the source span back. False when nothing is left.
static bool StretchClip(int64_t& s, int64_t& sl, int64_t& d, int64_t& dl, int64_t srcLen, int64_t dstLen)
{
    if (sl <= 0 || dl <= 0) return false;
    int64_t s0 = std::max<int64_t>(s, 0), s1 = std::min<int64_t>(s + sl, srcLen);
    if (s1 - s0 != sl) {
        if (s1 <= s0) return false;
        if (s < 0) d += -s * dl / sl;
        dl = (s1 - s0) * dl / sl;
        s = s0;
        sl = s1 - s0;
    }
    if (dl <= 0) return false;
    int64_t d0 = std::max<int64_t>(d, 0), d1 = std::min<int64_t>(d + dl, dstLen);
    if (d1 - d0 != dl) {
        if (d1 <= d0) return false;
        if (d < 0) s += -d * sl / dl;
        sl = (d1 - d0) * sl / dl;
        d = d0;
        dl = d1 - d0;
    }
    return sl > 0 && dl > 0 && s >= 0 && s + sl <= srcLen;
}

static void StretchPixels(const Page* src, const Rect& sr, Page* dst, const Rect& dr,
                          const std::vector<int32_t>& cols, const std::vector<int32_t>& rows)
{
    const bool expand = src->indexed && !dst->indexed;
    const size_t sb = Bpp(src), db = Bpp(dst);
    std::vector<uint8_t> line(size_t(dr.w) * db);
    int32_t made = -1;   // the source row the line buffer holds
    for (int32_t j = 0; j < dr.h; ++j) {
        int32_t srow = sr.y + rows[size_t(j)];
        if (srow != made) {
            const uint8_t* in = page_row(src, srow) + sb * size_t(sr.x);
            if (expand) {
                for (int32_t i = 0; i < dr.w; ++i) std::memcpy(&line[3 * size_t(i)], src->palette + 4 * in[cols[size_t(i)]], 3);
            } else if (sb == 3) {
                for (int32_t i = 0; i < dr.w; ++i) std::memcpy(&line[3 * size_t(i)], in + 3 * size_t(cols[size_t(i)]), 3);
            } else {
                for (int32_t i = 0; i < dr.w; ++i) line[size_t(i)] = in[cols[size_t(i)]];
            }
            made = srow;
        }
        std::memcpy(page_row(dst, dr.y + j) + db * size_t(dr.x), line.data(), line.size());
    }
}

bool scale_stretch(Page* src, Rect& sr, Page* dst, Rect& dr)
{
    if (!src->indexed && dst->indexed) return false;
    int64_t sx = sr.x, sw = sr.w, dx = dr.x, dw = dr.w, sy = sr.y, sh = sr.h, dy = dr.y, dh = dr.h;
    if (!StretchClip(sx, sw, dx, dw, src->width, dst->width) || !StretchClip(sy, sh, dy, dh, src->height, dst->height)) {
        dr = {0, 0, 0, 0};
        return false;
    }
    sr = {int32_t(sx), int32_t(sy), int32_t(sw), int32_t(sh)};
    dr = {int32_t(dx), int32_t(dy), int32_t(dw), int32_t(dh)};
    std::vector<int32_t> cols, rows;
    StretchMap(sr.w, dr.w, cols);
    StretchMap(sr.h, dr.h, rows);
    // Temporary copy when stretching within one page: rows would be read after being written.
    Page* from = src;
    if (src == dst) from = page_duplicate(src, false);
    StretchPixels(from, sr, dst, dr, cols, rows);
    Page* sa = src->alpha_page;
    Page* da = dst->alpha_page;
    if (sa && da && sa->width >= src->width && sa->height >= src->height && da->width >= dst->width &&
        da->height >= dst->height) {
        Page* afrom = sa == da ? page_duplicate(sa, false) : sa;
        StretchPixels(afrom, sr, da, dr, cols, rows);
        if (afrom != sa) page_release(afrom, true);
    }
    if (from != src) page_release(from, true);
    return true;
}

// ---- bilinear scaler --------------------------------------------------------------------

static int g_processorsForced = 0;
void scale_set_processors(int n) { g_processorsForced = n; }

static int Processors()
{
    if (g_processorsForced > 0) return g_processorsForced;
    static int cached = 0;
    if (!cached) {
        long n = sysconf(_SC_NPROCESSORS_ONLN);
        cached = n < 1 ? 1 : n > 1024 ? 1024 : int(n);
    }
    return cached;
}

int scale_worker_count(int32_t sourceRows)
{
    if (sourceRows < 100) return 0;
    int n = Processors();
    return n >= 8 ? 8 : n >= 4 ? 4 : n >= 2 ? 2 : 0;
}

// Everything a worker needs; set before the workers start and only read by them.
struct BilinearJob {
    const Page* src;
    Page* dst;
    int32_t x0, y0;        // first destination column and row (after trimming)
    int32_t cols;          // destination columns
    int64_t gx, gy;        // source position of the first column and row, 14 fractional bits
    int64_t fx, fy;        // steps per destination pixel
    size_t bpp;
    std::vector<uint32_t> offset;   // per destination column: byte offset of the left source pixel
    std::vector<uint16_t> weight;   // and the weight of its right neighbour (14 bits)
};
struct BilinearPart { const BilinearJob* job; int32_t r0, r1; };

// The columns' source pixels and weights, the same for every row.
static void ColumnTable(BilinearJob& j)
{
    j.offset.resize(size_t(j.cols));
    j.weight.resize(size_t(j.cols));
    int64_t x = j.gx;
    for (int32_t c = 0; c < j.cols; ++c, x += j.fx) {
        j.offset[size_t(c)] = uint32_t(j.bpp * size_t(x >> 14));
        j.weight[size_t(c)] = uint16_t(x & 16383);
    }
}

// The horizontally interpolated source row `row` into out (cols x bpp bytes).
static void InterpolateRow(const BilinearJob& j, int32_t row, uint8_t* out)
{
    const uint8_t* in = page_row(j.src, row);
    if (j.fx == 16384) {
        // whole pixels
        std::memcpy(out, in + j.offset[0], j.bpp * size_t(j.cols));
        return;
    }
    const uint32_t* off = j.offset.data();
    const uint16_t* wt = j.weight.data();
    const int32_t n = j.cols;
    if (j.bpp == 3) {
        for (int32_t c = 0; c < n; ++c, out += 3) {
            const uint8_t* p = in + off[c];
            const uint32_t f = wt[c], g = 16384 - f;
            out[0] = uint8_t((p[0] * g + p[3] * f) >> 14);
            out[1] = uint8_t((p[1] * g + p[4] * f) >> 14);
            out[2] = uint8_t((p[2] * g + p[5] * f) >> 14);
        }
    } else {
        for (int32_t c = 0; c < n; ++c) {
            const uint8_t* p = in + off[c];
            const uint32_t f = wt[c];
            out[c] = uint8_t((p[0] * (16384 - f) + p[1] * f) >> 14);
        }
    }
}

static void BilinearRows(const BilinearJob& j, int32_t r0, int32_t r1)
{
    if (r0 >= r1) return;
    const size_t n = j.bpp * size_t(j.cols);
    std::vector<uint8_t> upper(n + 256), lower(n + 256);
    int32_t haveUpper = -1, haveLower = -1;   // source rows the buffers hold
    for (int32_t r = r0; r < r1; ++r) {
        int64_t y = j.gy + int64_t(r) * j.fy;
        int32_t top = int32_t(y >> 14);
        int w = int((y >> 6) & 255);
        if (top != haveUpper) {
            if (top == haveLower) {
                upper.swap(lower);
                haveUpper = haveLower;
                haveLower = -1;
            } else {
                InterpolateRow(j, top, upper.data());
                haveUpper = top;
            }
        }
        if (haveLower != top + 1) {
            InterpolateRow(j, top + 1, lower.data());
            haveLower = top + 1;
        }
        uint8_t* d = page_row(j.dst, j.y0 + r) + j.bpp * size_t(j.x0);
        // ((w + 1) x lower + (256 - w) x upper) >> 8: the level blend with the lower row as
        // the destination and the weight as the level.
        std::memcpy(d, lower.data(), n);
        blend_level_row(d, upper.data(), n, w);
    }
}

static void* BilinearWorker(void* arg)
{
    const BilinearPart* part = static_cast<const BilinearPart*>(arg);
    BilinearRows(*part->job, part->r0, part->r1);
    return nullptr;
}

// First and count of the destination pixels along one axis whose samples lie inside the
// source span [lo, hi) with a right (lower) neighbour: sample(i) = g + i x f.
static bool TrimAxis(int64_t& g, int64_t f, int32_t& first, int32_t& count, int64_t lo, int64_t hi)
{
    const int64_t min = lo * 16384, limit = (hi - 1) * 16384;   // samples must stay below limit
    if (g < min) {
        if (f <= 0) { count = 0; return false; }
        int64_t drop = (min - g + f - 1) / f;
        if (drop >= count) { count = 0; return false; }
        first += int32_t(drop);
        count -= int32_t(drop);
        g += drop * f;
    }
    if (count <= 0) return false;
    int64_t last = g + int64_t(count - 1) * f;
    if (last >= limit) {
        if (g >= limit) { count = 0; return false; }
        if (f <= 0) return count > 0;   // not reached: f is positive once g is below limit
        // keep columns with g + i f < limit
        int64_t keep = (limit - g + f - 1) / f;
        count = int32_t(std::min<int64_t>(count, keep));
    }
    return count > 0;
}

static bool g_bilinearUnsupportedShown = false;

bool scale_bilinear(const Page* src, Rect sr, Page* dst, Rect dr, double kx, double ky)
{
    if (src->indexed != dst->indexed) {
        if (IsDebugMode() && !g_bilinearUnsupportedShown) {
            std::fputs("HQGrpModifyCopy NotSupportFormat\n", stderr);
            g_bilinearUnsupportedShown = true;
        }
        return false;
    }
    if (!(kx > 0) || !(ky > 0) || !std::isfinite(kx) || !std::isfinite(ky)) return false;
    Rect cs = sr, cd = dr;
    if (!clip_rect(src, cs) || !clip_rect(dst, cd)) return true;
    double qx = 16384.0 / kx, qy = 16384.0 / ky;
    int64_t fx = qx >= 2147483647.0 ? 2147483647 : int64_t(qx);
    int64_t fy = qy >= 2147483647.0 ? 2147483647 : int64_t(qy);
    int64_t cx = int64_t(sr.x) + sr.w / 2, cy = int64_t(sr.y) + sr.h / 2;
    int64_t dcx = int64_t(dr.x) + dr.w / 2, dcy = int64_t(dr.y) + dr.h / 2;
    BilinearJob j;
    j.src = src;
    j.dst = dst;
    j.bpp = Bpp(src);
    j.fx = fx;
    j.fy = fy;
    j.gx = cx * 16384 + fx / 2 - fx * (dcx - cd.x) - 8192;
    j.gy = cy * 16384 + fy / 2 - fy * (dcy - cd.y) - 8192;
    int32_t x0 = cd.x, cols = cd.w, y0 = cd.y, rows = cd.h;
    if (!TrimAxis(j.gx, fx, x0, cols, cs.x, int64_t(cs.x) + cs.w)) return true;
    if (!TrimAxis(j.gy, fy, y0, rows, cs.y, int64_t(cs.y) + cs.h)) return true;
    j.x0 = x0;
    j.y0 = y0;
    j.cols = cols;
    ColumnTable(j);
    int workers = scale_worker_count(cs.h);
    if (workers == 0 || rows < workers) {
        BilinearRows(j, 0, rows);
        return true;
    }
    BilinearPart parts[8];
    pthread_t ids[8];
    bool started[8] = {};
    int32_t q = rows / workers;
    for (int k = 0; k < workers; ++k) parts[k] = {&j, k * q, k == workers - 1 ? rows : (k + 1) * q};
    for (int k = 0; k < workers; ++k) started[k] = pthread_create(&ids[k], nullptr, BilinearWorker, &parts[k]) == 0;
    for (int k = 0; k < workers; ++k) {
        if (started[k]) pthread_join(ids[k], nullptr);
        else BilinearRows(j, parts[k].r0, parts[k].r1);   // no thread to be had: this one does the rows
    }
    return true;
}

// ---- transform copy ---------------------------------------------------------------------

static constexpr double kPi = 3.1415926535;

// The destination alpha page over the clipped destination rectangle set to 0 (opaque).
static void OpaqueAlpha(Page* dst, Rect r)
{
    Page* da = dst->alpha_page;
    if (!da) return;
    if (!clip_rect(dst, r) || !clip_rect(da, r)) return;
    for (int32_t y = r.y; y < r.y + r.h; ++y) std::memset(page_row(da, y) + r.x, 0, size_t(r.w));
}

static bool AlphaUsable(const Page* p)
{
    return p->alpha_page && p->alpha_page->width >= p->width && p->alpha_page->height >= p->height;
}

bool scale_no_rotation(double angle)
{
    double t = std::trunc(angle * 1000.0);
    return std::fmod(t, 360000.0) == 0.0;
}

// Rotation or mirroring: every destination pixel samples the source at its inverse image;
// each row draws the first run of columns whose samples fall inside the source rectangle.
static void RotateCopy(const Page* src, const Rect& sr, Page* dst, const Rect& dr, double angle, double kx, double ky)
{
    Rect cs = sr, cd = dr;
    if (!clip_rect(src, cs) || !clip_rect(dst, cd)) return;
    const double th = -angle * kPi / 180.0;
    const double c = std::cos(th), s = std::sin(th);
    auto Fix = [](double v) -> int64_t { return v >= 2147483647.0 ? 2147483647 : v <= -2147483648.0 ? -2147483647 - 1 : int64_t(v); };
    const int64_t colU = Fix(c * 65536.0 / kx), colV = Fix(s * 65536.0 / ky);
    const int64_t rowU = Fix(-s * 65536.0 / kx), rowV = Fix(c * 65536.0 / ky);
    const int64_t scx = (int64_t(sr.x) + sr.w / 2) * 65536, scy = (int64_t(sr.y) + sr.h / 2) * 65536;
    const int64_t dcx = int64_t(dr.x) + dr.w / 2, dcy = int64_t(dr.y) + dr.h / 2;
    const int64_t u0 = int64_t(cs.x), u1 = int64_t(cs.x) + cs.w, v0 = int64_t(cs.y), v1 = int64_t(cs.y) + cs.h;
    const bool expand = src->indexed && !dst->indexed;
    const size_t db = Bpp(dst);
    Page* da = dst->alpha_page && dst->alpha_page->width >= dst->width && dst->alpha_page->height >= dst->height ? dst->alpha_page : nullptr;
    Page* sa = AlphaUsable(src) ? src->alpha_page : nullptr;
    for (int32_t y = cd.y; y < cd.y + cd.h; ++y) {
        int64_t u = scx + (cd.x - dcx) * colU + (y - dcy) * rowU;
        int64_t v = scy + (cd.x - dcx) * colV + (y - dcy) * rowV;
        uint8_t* drow = page_row(dst, y);
        uint8_t* arow = da ? page_row(da, y) : nullptr;
        bool inRun = false;
        for (int32_t x = cd.x; x < cd.x + cd.w; ++x, u += colU, v += colV) {
            int64_t pu = u >> 16, pv = v >> 16;
            bool inside = pu >= u0 && pu < u1 && pv >= v0 && pv < v1;
            if (!inside) {
                if (inRun) break;
                continue;
            }
            inRun = true;
            const uint8_t* sp = page_row(src, int32_t(pv));
            uint8_t* dp = drow + db * size_t(x);
            if (expand) std::memcpy(dp, src->palette + 4 * sp[pu], 3);
            else if (db == 3) std::memcpy(dp, sp + 3 * pu, 3);
            else *dp = sp[pu];
            if (arow) arow[x] = sa ? page_row(sa, int32_t(pv))[pu] : 0;
        }
    }
}

void scale_transform(Page* src, Rect sr, Page* dst, Rect dr, double angle, double kx, double ky)
{
    if (!std::isfinite(angle) || !std::isfinite(kx) || !std::isfinite(ky)) return;
    if (std::fabs(kx) <= 0.002 || std::fabs(ky) <= 0.002) return;
    if (!src->indexed && dst->indexed) return;
    if (sr.w <= 0 || sr.h <= 0 || dr.w <= 0 || dr.h <= 0) return;
    if (!scale_no_rotation(angle) || kx < 0 || ky < 0) {
        RotateCopy(src, sr, dst, dr, angle, kx, ky);
        return;
    }
    if (kx == 1.0 && ky == 1.0) {
        // A centred plain copy, kept inside the destination rectangle.
        int64_t px = int64_t(dr.x) + (int64_t(dr.w) - sr.w + 1) / 2, py = int64_t(dr.y) + (int64_t(dr.h) - sr.h + 1) / 2;
        Rect s = sr;
        int64_t l = std::max<int64_t>(px, dr.x), t = std::max<int64_t>(py, dr.y);
        int64_t r = std::min<int64_t>(px + sr.w, int64_t(dr.x) + dr.w), b = std::min<int64_t>(py + sr.h, int64_t(dr.y) + dr.h);
        if (r <= l || b <= t) return;
        s = {int32_t(sr.x + (l - px)), int32_t(sr.y + (t - py)), int32_t(r - l), int32_t(b - t)};
        GfxMuteReports mute;
        bool both = src->alpha_page && dst->alpha_page;
        draw_copy(src, s, dst, int32_t(l), int32_t(t));   // copies the alpha page too when both have one
        if (!both) OpaqueAlpha(dst, dr);
        return;
    }
    scale_bilinear(src, sr, dst, dr, kx, ky);
    if (dst->alpha_page) {
        if (AlphaUsable(src) && AlphaUsable(dst)) scale_bilinear(src->alpha_page, sr, dst->alpha_page, dr, kx, ky);
        else OpaqueAlpha(dst, dr);
    }
}
