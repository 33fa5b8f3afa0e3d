// bench_mahjong.cpp -- the mahjong rules engine: scoring a hand with many decompositions (a
// pure nine-gates shape, in microseconds per call), the waits and distance tests the computer
// players run every turn, and a full computer-versus-computer hand from the deal to the
// payment played by the compiled sample script (examples/mahjong, built into
// <build>/mahjong-game), with a fixed seed so every iteration plays the same hand.
#include "mahjong/engine.h"
#include "mahjong/mahjong.h"
#include "platform/base.h"
#include "platform/platform.h"
#include "services/services.h"
#include "vm/general_text.h"
#include "vm/object.h"
#include "vm/thread.h"
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// 1112345678999m, waiting on every character, with the winning tile of that kind added.
MjHandView NineGates(int extraKind)
{
    static const int kinds[13] = {1, 1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 9, 9};
    MjHand h;
    MjEmptyHand(h);
    int copy[10] = {};
    for (int i = 0; i < 13; ++i) h.tile[i] = kinds[i] * 10 + copy[kinds[i]]++;
    if (extraKind) h.tile[13] = extraKind * 10 + copy[extraKind]++;
    MjSortHand(h);
    MjHandView v;
    MjViewHand(h, false, kMjEnd, v);
    return v;
}

// One call scores the hand won on each of its nine winning tiles in turn; the time per hand
// is the time per call divided by nine.
void BM_EvaluateNineGates(benchmark::State& state)
{
    MjHandView hands[9];
    int win[9];
    for (int k = 1; k <= 9; ++k) {
        hands[k - 1] = NineGates(k);
        for (int i = 0; i < hands[k - 1].nconcealed; ++i)
            if (MjKind(hands[k - 1].items[i]) == k) win[k - 1] = hands[k - 1].items[i];
    }
    MjWinContext c{};
    c.seatWind = kMjSouth;
    c.roundWind = kMjEast;
    c.tsumo = true;
    c.riichi = 1;
    MjEvaluation ev;
    int readings = 0;
    for (auto _ : state) {
        readings = 0;
        for (int i = 0; i < 9; ++i) {
            MjEvaluate(hands[i], win[i], c, ev);
            benchmark::DoNotOptimize(ev);
            readings += ev.decompositions;
        }
    }
    state.counters["readings"] = readings;
    state.counters["us_per_hand"] = benchmark::Counter(9.0 * double(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_EvaluateNineGates)->Unit(benchmark::kMicrosecond);

void BM_WaitsNineGates(benchmark::State& state)
{
    MjHandView v = NineGates(0);
    int waits[35];
    for (auto _ : state) benchmark::DoNotOptimize(MjWaits(v, 4, waits));
    state.counters["waits"] = MjWaits(v, 4, waits);
}
BENCHMARK(BM_WaitsNineGates)->Unit(benchmark::kMicrosecond);

void BM_ShantenMixedHand(benchmark::State& state)
{
    int8_t c[kMjKinds] = {};
    for (int k : {1, 2, 4, 7, 7, 12, 13, 15, 19, 21, 23, 26, 27, 33}) ++c[k];
    for (auto _ : state) benchmark::DoNotOptimize(MjShanten(c, 0));
}
BENCHMARK(BM_ShantenMixedHand)->Unit(benchmark::kMicrosecond);

// ---- a full hand played by the compiled sample --------------------------------------------------
bool LoadSample()
{
    static bool loaded = false;
    if (loaded) return true;
    std::FILE* f = std::fopen(VELKIN_BINARY_DIR "/mahjong-game/start.vko", "rb");
    if (!f) return false;
    std::vector<uint8_t> data;
    int ch;
    while ((ch = std::fgetc(f)) != EOF) data.push_back(static_cast<uint8_t>(ch));
    std::fclose(f);
    plat_set_headless(true);
    g_runMode = 1;   // product mode: debug_print stays quiet
    vm_install_builtins();
    mahjong_install_builtins();
    loaded = LoadObjectFromMemory("start", data.data(), data.size()) != nullptr;
    return loaded;
}

int CallScript(const char* function)
{
    Value r{};
    if (!VmCallForTest(NameHash(function), nullptr, 0, &r)) std::abort();
    ValueRelease(r);
    return static_cast<int>(r.payload);
}

void BM_FullHandScript(benchmark::State& state)
{
    if (!LoadSample()) { state.SkipWithError("the mahjong sample (<build>/mahjong-game/start.vko) is not built"); return; }
    int wins = 0, hands = 0;
    for (auto _ : state) {
        state.PauseTiming();
        CallScript("$make_variables@GLOBAL");
        SeedRandom(static_cast<unsigned>(state.range(0)));
        state.ResumeTiming();
        wins += CallScript("$play_hand@GLOBAL") >= 0;
        ++hands;
    }
    state.counters["won"] = hands ? double(wins) / hands : 0;
}
BENCHMARK(BM_FullHandScript)->Arg(7)->Arg(11)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
