// bench_compose.cpp -- the screen composition and the bilinear scaler beside their peers:
//  - a 1280 x 720 front buffer under a full-screen background sprite and 32 alpha sprites of
//    160 x 160, every cell dirty, composed once per iteration, beside memcpy of the frame
//    (target: at most 1.7 ms a frame, a tenth of a 60 fps frame);
//  - the bilinear scaler enlarging 640 x 480 to 1280 x 960 on 1, 2, 4 and 8 worker threads
//    beside pixman's bilinear scale of the same picture in its native 32-bit layout
//    (target: at least 1.5 times pixman with 4 threads).
// Prints the ratios at the end, from the best of five repetitions. Run pinned to a few cores of one kind, e.g.
//   taskset -c 0-3 build/release/bench/bench_compose
#include "graphics/graphics.h"
#include "graphics/sprite.h"
#include "services/config.h"
#include "ratios.h"
#include <benchmark/benchmark.h>
#include <pixman.h>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int kW = 1280, kH = 720;

struct Scene {
    Page* screen = nullptr;
    uint32_t now = 1000;
    void Build()
    {
        if (screen) return;
        const char* env = "CLIENT_WIDTH 1280\nCLIENT_HEIGHT 720\n";
        settings_load_text(env, std::strlen(env));
        gfx_set_test_clock(&now);
        screen = page_create(kW, kH, PAGE_24, true, true);
        gfx_set_main_screen(screen);
        Page* bg = page_create(kW, kH, PAGE_24, true, false);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                uint8_t* q = page_row(bg, y) + 3 * x;
                q[0] = uint8_t(x); q[1] = uint8_t(y); q[2] = uint8_t(x + y);
            }
        Sprite* back = sprite_new(bg, {0, 0, kW, kH}, nullptr);
        sprite_move(back, 0, 0, 0);
        // 32 balls: opaque inside, a soft edge, transparent corners
        Page* ball = page_create(160, 160, PAGE_24, true, false);
        ball->alpha_page = page_create(160, 160, PAGE_8, true, false);
        ball->owns_alpha = 1;
        for (int y = 0; y < 160; ++y)
            for (int x = 0; x < 160; ++x) {
                double d = std::sqrt((x - 79.5) * (x - 79.5) + (y - 79.5) * (y - 79.5));
                int t = d < 60 ? 0 : d > 80 ? 255 : int(255 * (d - 60) / 20);
                page_row(ball->alpha_page, y)[x] = uint8_t(t);
                uint8_t* q = page_row(ball, y) + 3 * x;
                q[0] = 40; q[1] = uint8_t(100 + y / 2); q[2] = 220;
            }
        for (int i = 0; i < 32; ++i) {
            Sprite* s = sprite_new(ball, {0, 0, 160, 160}, nullptr);
            sprite_move(s, (i % 8) * 150 + 10, (i / 8) * 150 + 40, 0);
        }
        gfx_frame_step();
    }
};
Scene g_scene;

void BM_ComposeAllCellsDirty(benchmark::State& st)
{
    g_scene.Build();
    for (auto _ : st) {
        report_change(g_scene.screen, {0, 0, kW, kH});
        gfx_frame_step();
        benchmark::DoNotOptimize(g_scene.screen->pixels[0]);
    }
}
BENCHMARK(BM_ComposeAllCellsDirty)->Unit(benchmark::kMicrosecond)->Repetitions(5);

void BM_MemcpyFrame(benchmark::State& st)
{
    g_scene.Build();
    std::vector<uint8_t> to(page_bytes(g_scene.screen));
    for (auto _ : st) {
        std::memcpy(to.data(), g_scene.screen->pixels, to.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MemcpyFrame)->Unit(benchmark::kMicrosecond)->Repetitions(5);

// ---- bilinear scaler ----

constexpr int kSW = 640, kSH = 480;

Page* Source()
{
    static Page* p = nullptr;
    if (!p) {
        p = page_create(kSW, kSH, PAGE_24, true, false);
        uint32_t seed = 12345;
        for (size_t i = 0; i < page_bytes(p); ++i) {
            seed = seed * 1103515245u + 12345u;
            p->pixels[i] = uint8_t((i / 3 % kSW) / 3 + (seed >> 28));   // smooth with a little noise
        }
    }
    return p;
}

void BM_BilinearVelkin(benchmark::State& st)
{
    Page* src = Source();
    Page* dst = page_create(2 * kSW, 2 * kSH, PAGE_24, true, true);
    scale_set_processors(int(st.range(0)));
    for (auto _ : st) {
        scale_bilinear(src, {0, 0, kSW, kSH}, dst, {0, 0, 2 * kSW, 2 * kSH}, 2.0, 2.0);
        benchmark::DoNotOptimize(dst->pixels[0]);
    }
    st.counters["workers"] = double(scale_worker_count(kSH));
    scale_set_processors(0);
    page_release(dst, true);
}
BENCHMARK(BM_BilinearVelkin)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(5);

// pixman at its best: its native 32-bit layout, a scale transform and the bilinear filter.
void BM_BilinearPixman(benchmark::State& st)
{
    std::vector<uint32_t> sbits(size_t(kSW) * kSH), dbits(size_t(4) * kSW * kSH);
    const Page* src = Source();
    for (int y = 0; y < kSH; ++y)
        for (int x = 0; x < kSW; ++x) {
            const uint8_t* q = page_row(src, y) + 3 * x;
            sbits[size_t(y) * kSW + x] = uint32_t(q[2]) << 16 | uint32_t(q[1]) << 8 | q[0];
        }
    pixman_image_t* s = pixman_image_create_bits(PIXMAN_x8r8g8b8, kSW, kSH, sbits.data(), kSW * 4);
    pixman_image_t* d = pixman_image_create_bits(PIXMAN_x8r8g8b8, 2 * kSW, 2 * kSH, dbits.data(), 2 * kSW * 4);
    pixman_transform_t t;
    pixman_transform_init_scale(&t, pixman_double_to_fixed(0.5), pixman_double_to_fixed(0.5));
    pixman_image_set_transform(s, &t);
    pixman_image_set_filter(s, PIXMAN_FILTER_BILINEAR, nullptr, 0);
    pixman_image_set_repeat(s, PIXMAN_REPEAT_PAD);
    for (auto _ : st) {
        pixman_image_composite32(PIXMAN_OP_SRC, s, nullptr, d, 0, 0, 0, 0, 0, 0, 2 * kSW, 2 * kSH);
        benchmark::DoNotOptimize(dbits[0]);
    }
    pixman_image_unref(s);
    pixman_image_unref(d);
}
BENCHMARK(BM_BilinearPixman)->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(5);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto ns = [&](const char* n) { return reporter.Ns(n); };
    double compose = ns("BM_ComposeAllCellsDirty"), copy = ns("BM_MemcpyFrame");
    if (compose > 0 && copy > 0)
        std::printf("compose 1280x720 with 32 alpha sprites, all cells dirty: %.3f ms a frame (target <= 1.7), %.1fx memcpy of the frame (%.3f ms)\n",
                    compose / 1e6, compose / copy, copy / 1e6);
    double pix = ns("BM_BilinearPixman");
    for (int n : {1, 2, 4, 8}) {
        char name[64];
        std::snprintf(name, sizeof name, "BM_BilinearVelkin/%d", n);
        double v = ns(name);
        if (v > 0 && pix > 0)
            std::printf("bilinear 640x480 -> 1280x960, %d processor(s): %.3f ms, %.2fx pixman (%.3f ms)%s\n", n, v / 1e6, pix / v, pix / 1e6,
                        n == 4 ? " (target >= 1.5x)" : "");
    }
    benchmark::Shutdown();
    return 0;
}
