// bench_text.cpp -- drawing a 40-character Japanese line at 24 pixels with the glyph cache warm
// and cold (rasterised through FreeType at 4x and filtered), beside FreeType's own rendering of
// the same glyphs at 24 pixels in the same run; and the size of a pre-built cache of the 2222
// characters at 24 pixels.
//
// Run from a release build: build/release/bench/bench_text
#include "text/text_internal.h"
#include "graphics/graphics.h"
#include "platform/platform.h"
#include "services/config.h"
#include "services/services.h"
#include "peer.h"
#include "ratios.h"
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <unistd.h>

namespace {

const char kLine[] = "吾輩は猫である。名前はまだ無い。どこで生れたかとんと見当がつかぬ。何でも薄暗いじ";   // 40 characters
const char kFace[] = "ＭＳ ゴシック";
constexpr int kHeight = 24;

std::string g_dir;
Page* g_page = nullptr;

void Setup()
{
    if (g_page) return;
    g_dir = BenchFolder();
    SetSaveFolder(g_dir.c_str());
    std::string settings = "CLIENT_WIDTH 1024\nLOADSAVEDISABLE 1\n[EOF]\n";
    settings_load_text(settings.data(), settings.size());
    g_page = page_create(1024, 64, PAGE_24, true, true);
}

TextContext LineContext(bool cached, int32_t effect = -1)
{
    TextContext c = kTextContextDefault;
    c.height = kHeight;
    c.width = kHeight / 2;
    c.page = g_page->handle;
    c.x = 8;
    c.y = 8;
    c.effect = effect;
    if (cached) text_context_update_usecache(c);
    return c;
}

void DrawLine(benchmark::State& s, bool cached, int32_t effect)
{
    Setup();
    if (cached) text_cache_open(kFace, kHeight, kHeight / 2);
    else text_cache_open("", 0, 0);
    TextContext c = LineContext(cached, effect);
    text_draw(&c, g_page, kLine, nullptr);   // fills the cache
    for (auto _ : s) benchmark::DoNotOptimize(text_draw(&c, g_page, kLine, nullptr));
}
void BM_DrawLineWarmCache(benchmark::State& s) { DrawLine(s, true, -1); }
void BM_DrawLineCold(benchmark::State& s) { DrawLine(s, false, -1); }
// With a black shadow, as message text usually has: the mask is composited twice.
void BM_DrawLineWarmCacheShadow(benchmark::State& s) { DrawLine(s, true, 0x00000000); }
void BM_DrawLineColdShadow(benchmark::State& s) { DrawLine(s, false, 0x00000000); }
BENCHMARK(BM_DrawLineWarmCache)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DrawLineCold)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DrawLineWarmCacheShadow)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DrawLineColdShadow)->Unit(benchmark::kMicrosecond);

// The peer: FreeType renders each glyph of the line, anti-aliased, at the output size.
void BM_FreeTypeRenderLine(benchmark::State& s)
{
    Setup();
    RasterFont* f = raster_font(kFace, kHeight, kHeight / 2);
    std::vector<uint32_t> codes;
    for (const char* p = kLine; *p;) {
        int n = SjisCharLen(p);
        codes.push_back(SjisCode(p, n));
        p += n;
    }
    uint64_t ink = 0;
    for (auto _ : s) {
        for (uint32_t code : codes) raster_peer_render(f, code, &ink);
        benchmark::DoNotOptimize(ink);
    }
}
BENCHMARK(BM_FreeTypeRenderLine)->Unit(benchmark::kMicrosecond);

// Building the start-up cache of the 2222 characters at 24 pixels, and what it holds.
void BM_PrebuildCache2222(benchmark::State& s)
{
    Setup();
    auto c = std::make_unique<GlyphCache>();
    for (auto _ : s) cache_build(*c, kFace, kHeight, kHeight / 2);
    s.counters["file_bytes"] = double(kCacheHeaderBytes + c->data.size());
    s.counters["memory_bytes"] = double(sizeof(GlyphCache) + c->data.capacity());
}
BENCHMARK(BM_PrebuildCache2222)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter rep;
    benchmark::RunSpecifiedBenchmarks(&rep);
    auto ratio = [&](const char* ours, const char* peer, const char* what) { rep.PrintRatio(ours, peer, what); };
    std::printf("\nspeed ratios (other time / our time):\n");
    ratio("BM_DrawLineWarmCache", "BM_DrawLineCold", "warm cached line vs the uncached line (target >= 100)");
    ratio("BM_DrawLineWarmCacheShadow", "BM_DrawLineColdShadow", "the same with a shadow");
    ratio("BM_DrawLineWarmCache", "BM_FreeTypeRenderLine", "warm cached line vs FreeType rendering the glyphs");
    ratio("BM_FreeTypeRenderLine", "BM_DrawLineCold", "FreeType at 24 px vs the uncached 4x line");
    auto& pc = rep.counters["BM_PrebuildCache2222"];
    if (!pc.empty())
        std::printf("pre-built cache, 2222 characters at %d px: file %.0f bytes, memory %.0f bytes\n", kHeight,
                    pc["file_bytes"], pc["memory_bytes"]);
    benchmark::Shutdown();
    text_cache_open("", 0, 0);
    raster_shutdown();
    plat_remove_tree(g_dir);
    return 0;
}
