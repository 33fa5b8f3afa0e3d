// bench_graphics.cpp -- decoding a 1280 x 720 photo-like picture as RCT and as WebP (lossy and
// lossless, the engine's path into a page) beside libpng decoding the same picture as PNG, and
// the alpha-blend copy and the level blend of a 1280 x 720 page
// beside pixman's OVER on the same 24-bit layout and on its own 32-bit layout. Prints the
// ratios (and the file sizes) after the table.
#include "graphics/graphics.h"
#include "ratios.h"
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
#include <map>
#include <pixman.h>
#include <png.h>
#include <string>
#include <vector>
#include <webp/encode.h>

// Builds one synthetic picture, encodes it in several formats and times the engine's decoders and
// blends against libpng and pixman on the same pixels. The encoded files and the blend pages are
// made on first use and then shared by the benchmarks, with the first call placed before the timed
// loop so that setup is not counted. Blends write into shared destination buffers, so their
// contents carry over from one iteration and benchmark to the next. After the run, main looks the
// results up by benchmark name and prints peer time over our time.
constexpr int kW = 1280, kH = 720;

// Photo-like: smooth shapes, a soft light, and sensor-like noise of a few levels.
static std::vector<uint8_t> PhotoRgb()
{
    // The fixed seed makes every call return the same bytes, so the decoders and the blend pages
    // work on one identical picture.
    std::vector<uint8_t> px(3 * size_t(kW) * kH);
    uint32_t seed = 12345;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            seed = seed * 1103515245u + 12345u;
            // Ranges from -2 to 2 and is added equally to all three channels, so it changes
            // brightness rather than hue.
            int noise = int((seed >> 16) % 5) - 2;
            int dx = x - 800, dy = y - 300;
            // Brightest at (800, 300), where it is 120, and below zero in the far corners: at (0,
            // 719) it is 120 - 135 = -15.
            int light = 120 - (dx * dx + dy * dy) / 6000;
            int base[3] = {60 + x / 8 + light, 40 + y / 5 + light / 2, 90 + (x + y) / 20};
            if ((x / 160 + y / 120) % 3 == 0) base[1] += 40;   // broad patches
            uint8_t* p = &px[3 * (size_t(y) * kW + x)];
            for (int c = 0; c < 3; ++c) {
                // The clamp is needed in the bright area: at (800, 300) red is 60 + 100 + 120 =
                // 280 before noise and is stored as 255, where a bare cast would wrap it to a dark
                // value.
                int v = base[c] + noise;
                p[c] = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
            }
        }
    return px;
}

static std::vector<uint8_t> g_rct, g_png, g_webpLossy, g_webpLossless;

static void PngWrite(png_structp png, png_bytep d, png_size_t n)
{
    // The io pointer is the vector given to png_set_write_fn. libpng delivers the file in pieces,
    // so each one is appended.
    auto* o = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    o->insert(o->end(), d, d + n);
}
// A vector has nothing to flush, but a null function would make libpng fall back on its stdio
// flush, which takes the io pointer for a FILE.
static void PngFlush(png_structp) {}

static void MakePictures()
{
    // Each benchmark calls this, so the work is done once. A second pass would also append a
    // second PNG to g_png.
    if (!g_rct.empty()) return;
    std::vector<uint8_t> rgb = PhotoRgb();
    std::vector<uint8_t> bgr(rgb.size());
    // rct_compress is fed blue, green, red, the order a page holds, while the PNG and WebP
    // encoders below take the RGB original.
    for (size_t i = 0; i < rgb.size(); i += 3) { bgr[i] = rgb[i + 2]; bgr[i + 1] = rgb[i + 1]; bgr[i + 2] = rgb[i]; }
    std::vector<uint8_t> block = rct_compress(bgr.data(), kW, kH);
    // The file is 8 bytes of magic, then width, height and block size as 32-bit words, low byte
    // first, then the block. The width 1280 is written as 00 05 00 00.
    g_rct.assign(kRctMagic[0], kRctMagic[0] + 8);
    for (uint32_t v : {uint32_t(kW), uint32_t(kH), uint32_t(block.size())})
        for (int i = 0; i < 4; ++i) g_rct.push_back(uint8_t(v >> (8 * i)));
    g_rct.insert(g_rct.end(), block.begin(), block.end());
    // PNG with libpng's default settings.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &g_png, PngWrite, PngFlush);
    png_set_IHDR(png, info, kW, kH, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < kH; ++y) png_write_row(png, &rgb[3 * size_t(y) * kW]);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // WebP with libwebp's default settings (cwebp's: quality 75; lossless effort 70).
    uint8_t* out = nullptr;
    size_t n = WebPEncodeRGB(rgb.data(), kW, kH, 3 * kW, 75, &out);
    // libwebp allocated the output, so it is copied into the vector and then given back through
    // WebPFree.
    g_webpLossy.assign(out, out + n);
    WebPFree(out);
    n = WebPEncodeLosslessRGB(rgb.data(), kW, kH, 3 * kW, &out);
    g_webpLossless.assign(out, out + n);
    WebPFree(out);
}

static void BM_RctDecode(benchmark::State& state)
{
    MakePictures();
    for (auto _ : state) {
        // The page is created and released inside the loop, so its allocation counts towards our
        // time, while the libpng benchmark reuses one output buffer.
        Page* p = rct_decode(g_rct.data(), g_rct.size());
        benchmark::DoNotOptimize(p->pixels[0]);
        page_release(p, true);
    }
    // The library multiplies this by the iterations and divides by the time: 0.9216 megapixels
    // decoded in 10 ms shows as 92.16 MPix/s.
    state.counters["MPix/s"] = benchmark::Counter(double(kW) * kH / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_RctDecode)->Unit(benchmark::kMillisecond);

// libpng reading the same picture into a buffer of blue, green, red rows (what a page holds).
static void BM_LibpngDecode(benchmark::State& state)
{
    MakePictures();
    std::vector<uint8_t> out(3 * size_t(kW) * kH);
    for (auto _ : state) {
        png_image img;
        // The simplified API wants a cleared struct with its version set. Finishing the read frees
        // its internal state, so each iteration starts a new one.
        std::memset(&img, 0, sizeof img);
        img.version = PNG_IMAGE_VERSION;
        png_image_begin_read_from_memory(&img, g_png.data(), g_png.size());
        // Has to follow the begin call, which fills in the format found in the file. Setting it
        // here asks for conversion to BGR.
        img.format = PNG_FORMAT_BGR;
        png_image_finish_read(&img, nullptr, out.data(), 0, nullptr);
        benchmark::DoNotOptimize(out[0]);
    }
    state.counters["MPix/s"] = benchmark::Counter(double(kW) * kH / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_LibpngDecode)->Unit(benchmark::kMillisecond);

// The file is taken by reference because the vector may still be empty when the caller passes it;
// MakePictures fills it before the loop reads it.
static void WebpDecode(benchmark::State& state, const std::vector<uint8_t>& file)
{
    MakePictures();
    for (auto _ : state) {
        Page* c = nullptr;
        Page* a = nullptr;
        // SkipWithError does not leave the loop by itself, hence the break.
        if (!webp_decode(file.data(), file.size(), &c, &a)) { state.SkipWithError("webp_decode failed"); break; }
        benchmark::DoNotOptimize(c->pixels[0]);
        page_release(c, true);
    }
    state.counters["MPix/s"] = benchmark::Counter(double(kW) * kH / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}
static void BM_WebpDecodeLossy(benchmark::State& state) { WebpDecode(state, g_webpLossy); }
static void BM_WebpDecodeLossless(benchmark::State& state) { WebpDecode(state, g_webpLossless); }
BENCHMARK(BM_WebpDecodeLossy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WebpDecodeLossless)->Unit(benchmark::kMillisecond);

// ---- blends ----------------------------------------------------------------------------
// The transparency of a soft-edged sprite: opaque middle, clear corners, a wide graded rim.
static uint8_t Transparency(int x, int y)
{
    // Scaling the vertical distance by 16/9 turns the circle into an ellipse that fits the frame:
    // the top edge gives -360 * 16 / 9 = -640, the same as the left edge.
    int dx = x - kW / 2, dy = (y - kH / 2) * 16 / 9;
    int r = 0;
    while ((r + 1) * (r + 1) <= dx * dx + dy * dy) ++r;
    // 0 is opaque and 255 clear. Up to r = 300 the result is 0, r = 450 gives 127, and from r =
    // 600 it is 255; the cast needs the clamp on both sides.
    int t = (r - 300) * 255 / 300;
    return uint8_t(t < 0 ? 0 : t > 255 ? 255 : t);
}

// The same source, destination and mask in the layouts the contenders need: 24-bit pages with a
// transparency page for the engine, 32-bit words and a coverage mask for pixman. Both layouts must
// be filled with equal colours, or the ratios would compare different work.
struct Pages {
    Page* src = nullptr;
    Page* dst = nullptr;
    std::vector<uint32_t> src32, dst32;
    std::vector<uint8_t> mask8;
    Pages()
    {
        std::vector<uint8_t> rgb = PhotoRgb();
        src = page_create(kW, kH, PAGE_24, true, false);
        dst = page_create(kW, kH, PAGE_24, true, false);
        src->alpha_page = page_create(kW, kH, PAGE_8, true, false);
        mask8.resize(size_t(kW) * kH);
        src32.resize(size_t(kW) * kH);
        dst32.resize(size_t(kW) * kH);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const uint8_t* s = &rgb[3 * (size_t(y) * kW + x)];
                uint8_t* q = page_row(src, y) + 3 * x;
                q[0] = s[2]; q[1] = s[1]; q[2] = s[0];
                uint8_t* d = page_row(dst, y) + 3 * x;
                d[0] = uint8_t(x); d[1] = uint8_t(y); d[2] = 128;
                uint8_t t = Transparency(x, y);
                page_row(src->alpha_page, y)[x] = t;
                mask8[size_t(y) * kW + x] = uint8_t(255 - t);   // pixman masks are coverage
                src32[size_t(y) * kW + x] = 0xFF000000u | s[0] << 16 | s[1] << 8 | s[2];
                // Matches the 24-bit destination: x in blue, y in green and 128 in red, with both
                // coordinates wrapping at 256.
                dst32[size_t(y) * kW + x] = 0xFF000000u | 128u << 16 | uint32_t(y & 255) << 8 | uint32_t(x & 255);
            }
    }
};
static Pages& P()
{
    // Built on the first call, which the benchmarks make before their timed loops; the slow radius
    // search in Transparency is therefore never timed.
    static Pages p;
    return p;
}

static void SetRate(benchmark::State& state)
{
    state.counters["MPix/s"] = benchmark::Counter(double(kW) * kH / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

static void BM_AlphaBlendCopy(benchmark::State& state)
{
    Pages& p = P();
    for (auto _ : state) {
        draw_alpha_copy(p.src, {0, 0, kW, kH}, p.dst, 0, 0, 0);
        benchmark::DoNotOptimize(p.dst->pixels[0]);
    }
    gfx_clear_change_log();
    SetRate(state);
}
BENCHMARK(BM_AlphaBlendCopy)->Unit(benchmark::kMillisecond);

// The worst case for the shortcuts: every pixel partly transparent.
static void BM_AlphaBlendCopyGraded(benchmark::State& state)
{
    Pages& p = P();
    // Works on a copy, since the shared source has to keep its own transparency for the other
    // benchmarks.
    Page* src = page_duplicate(p.src, true);
    src->alpha_page = page_create(kW, kH, PAGE_8, true, false);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) page_row(src->alpha_page, y)[x] = uint8_t(3 + (x + y) % 250);
    for (auto _ : state) {
        draw_alpha_copy(src, {0, 0, kW, kH}, p.dst, 0, 0, 0);
        benchmark::DoNotOptimize(p.dst->pixels[0]);
    }
    page_release(src->alpha_page, true);
    page_release(src, true);
    gfx_clear_change_log();
    SetRate(state);
}
BENCHMARK(BM_AlphaBlendCopyGraded)->Unit(benchmark::kMillisecond);

static void BM_LevelBlend(benchmark::State& state)
{
    Pages& p = P();
    Page* plain = page_duplicate(p.src, true);
    for (auto _ : state) {
        draw_level_copy(plain, {0, 0, kW, kH}, p.dst, 0, 0, 100);
        benchmark::DoNotOptimize(p.dst->pixels[0]);
    }
    page_release(plain, true);
    gfx_clear_change_log();
    SetRate(state);
}
BENCHMARK(BM_LevelBlend)->Unit(benchmark::kMillisecond);

// pixman on the same 24-bit pages (r8g8b8 is blue, green, red in memory).
static void PixmanOver(benchmark::State& state, bool bits32, bool solidMask)
{
    Pages& p = P();
    pixman_format_code_t fmt = bits32 ? PIXMAN_x8r8g8b8 : PIXMAN_r8g8b8;
    uint32_t* sbits = bits32 ? p.src32.data() : reinterpret_cast<uint32_t*>(p.src->pixels);
    uint32_t* dbits = bits32 ? p.dst32.data() : reinterpret_cast<uint32_t*>(p.dst->pixels);
    // pixman takes strides in bytes, and they must be multiples of four even for 24-bit rows and
    // the 8-bit mask. Both pages have the same size and format, so one stride serves both.
    int stride = bits32 ? 4 * kW : p.src->stride;
    pixman_image_t* s = pixman_image_create_bits(fmt, kW, kH, sbits, stride);
    pixman_image_t* d = pixman_image_create_bits(fmt, kW, kH, dbits, stride);
    pixman_image_t* m;
    if (solidMask) {
        // The level is a transparency, so coverage is 255 - 100 = 155. Multiplying by 257 widens
        // it to pixman's 16-bit range: 155 becomes 39835 and 255 would become 65535.
        pixman_color_t c = {0, 0, 0, uint16_t((255 - 100) * 257)};   // level 100
        m = pixman_image_create_solid_fill(&c);
    } else {
        m = pixman_image_create_bits(PIXMAN_a8, kW, kH, reinterpret_cast<uint32_t*>(p.mask8.data()), kW);
    }
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_OVER, s, m, d, 0, 0, 0, 0, 0, 0, kW, kH);
        benchmark::DoNotOptimize(dbits[0]);
    }
    // The images only wrap memory owned by Pages, so dropping them leaves the pixels in place for
    // the next benchmark.
    pixman_image_unref(s);
    pixman_image_unref(d);
    pixman_image_unref(m);
    SetRate(state);
}
static void BM_PixmanAlphaOver24(benchmark::State& s) { PixmanOver(s, false, false); }
static void BM_PixmanAlphaOver32(benchmark::State& s) { PixmanOver(s, true, false); }
static void BM_PixmanLevelOver24(benchmark::State& s) { PixmanOver(s, false, true); }
static void BM_PixmanLevelOver32(benchmark::State& s) { PixmanOver(s, true, true); }
BENCHMARK(BM_PixmanAlphaOver24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PixmanAlphaOver32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PixmanLevelOver24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PixmanLevelOver32)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter rep;
    benchmark::RunSpecifiedBenchmarks(&rep);
    // The names must match the registered benchmark functions exactly, as results are found by
    // name.
    auto ratio = [&](const char* ours, const char* peer, const char* what) { rep.PrintRatio(ours, peer, what, 44); };
    std::printf("\nspeed ratios (peer time / our time; above 1 means faster than the peer):\n");
    ratio("BM_RctDecode", "BM_LibpngDecode", "RCT decode vs libpng (target >= 3)");
    ratio("BM_WebpDecodeLossy", "BM_LibpngDecode", "WebP lossy decode vs libpng");
    ratio("BM_WebpDecodeLossless", "BM_LibpngDecode", "WebP lossless decode vs libpng");
    ratio("BM_RctDecode", "BM_WebpDecodeLossy", "RCT decode vs WebP lossy");
    ratio("BM_RctDecode", "BM_WebpDecodeLossless", "RCT decode vs WebP lossless");
    ratio("BM_AlphaBlendCopy", "BM_PixmanAlphaOver24", "alpha blend vs pixman 24-bit (target >= 1.5)");
    ratio("BM_AlphaBlendCopy", "BM_PixmanAlphaOver32", "alpha blend vs pixman 32-bit");
    ratio("BM_AlphaBlendCopyGraded", "BM_PixmanAlphaOver24", "all-graded alpha blend vs pixman 24-bit");
    ratio("BM_AlphaBlendCopyGraded", "BM_PixmanAlphaOver32", "all-graded alpha blend vs pixman 32-bit");
    ratio("BM_LevelBlend", "BM_PixmanLevelOver24", "level blend vs pixman 24-bit (target >= 1.5)");
    ratio("BM_LevelBlend", "BM_PixmanLevelOver32", "level blend vs pixman 32-bit");
    // A command-line filter may have skipped all the decoding benchmarks, and then the files would
    // still be empty and the size ratio would divide zero by zero.
    MakePictures();
    std::printf("picture sizes: RCT %zu bytes, PNG %zu bytes (RCT / PNG = %.2f), WebP lossy %zu bytes, WebP lossless %zu bytes\n",
                g_rct.size(), g_png.size(), double(g_rct.size()) / double(g_png.size()), g_webpLossy.size(), g_webpLossless.size());
    benchmark::Shutdown();
    return 0;
}
