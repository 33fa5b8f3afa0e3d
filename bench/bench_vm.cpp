// bench_vm.cpp -- the script VM beside Lua 5.4 on the same two programs: a loop of integer
// arithmetic on global variables with a compare and a branch, and recursive fib(30) through
// script function calls. Lua runs as a child process on bench/vm_loop.lua and vm_fib.lua and
// reports the time of its work itself; at the end the VM/Lua time ratios are printed.
#include "vm/object.h"
#include "vm/opcodes.h"
#include "services/services.h"
#include "platform/base.h"
#include "platform/platform.h"
#include <benchmark/benchmark.h>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int kLoopCount = 5000000;
constexpr int kFibN = 30;

// ---- a small assembler for the two programs ----
struct Code {
    std::vector<uint8_t> b;
    std::map<std::string, size_t> labels;
    std::vector<std::pair<size_t, std::string>> fixups;
    std::vector<std::pair<uint32_t, size_t>> functions;
    void u16(int v) { b.push_back(uint8_t(v)); b.push_back(uint8_t(v >> 8)); }
    void u32(uint32_t v) { for (int k = 0; k < 4; ++k) b.push_back(uint8_t(v >> (8 * k))); }
    void op(int o) { u16(o); }
    void label(const std::string& l) { labels[l] = b.size(); }
    void func(uint32_t hash) { functions.push_back({hash, b.size()}); }
    void jump(int o, const std::string& l) { op(o); fixups.push_back({b.size(), l}); u32(0); }
    void pushInt(int32_t n) { op(OP_PUSH_INT); u32(uint32_t(n)); }
    void var(int o, int flags, uint32_t hash, int slot) { op(o); u16(flags); u32(hash); u16(slot); }
    void call(uint32_t hash, int argc) { op(OP_CALL); u32(hash); u32(0); u16(argc); }
    std::vector<uint8_t> object(uint32_t lineCount) {
        for (auto& f : fixups) {
            int32_t d = int32_t(labels[f.second]) - int32_t(f.first + 4);
            std::memcpy(&b[f.first], &d, 4);
        }
        std::vector<uint8_t> o(kObjectSignaturePlain, kObjectSignaturePlain + 16);
        auto put = [&](uint32_t v) { for (int k = 0; k < 4; ++k) o.push_back(uint8_t(v >> (8 * k))); };
        put(0xFFFFFFFFu);
        put(lineCount);
        put(uint32_t(functions.size()));
        for (auto& f : functions) { put(f.first); put(uint32_t(f.second)); }
        put(uint32_t(b.size()));
        o.insert(o.end(), b.begin(), b.end());
        return o;
    }
};

const uint32_t kLoopFn = NameHash("$loop@BENCH");
const uint32_t kFibFn = NameHash("$fib@BENCH");
const uint32_t kFibMain = NameHash("$fib_main@BENCH");
// The same programs as the script compiler lays them out: a line instruction before every
// statement and at each function's start (read marks are kept for them).
const uint32_t kLoopFnL = NameHash("$loop@BENCHL");
const uint32_t kFibFnL = NameHash("$fib@BENCHL");
const uint32_t kFibMainL = NameHash("$fib_main@BENCHL");

std::vector<uint8_t> Programs(bool lines)
{
    Code c;
    const uint32_t i = NameHash("@i@BENCH"), s = NameHash("@s@BENCH");
    const int g = VarFlags(0, 0, SC_GLOBAL, VT_INT);
    const int l = VarFlags(0, 0, SC_LOCAL, VT_INT);
    auto line = [&](int n) { if (lines) { c.op(OP_LINE); c.u16(n); } };
    // @i = 0; @s = 0; while (@i < N) { @s = @s + @i * 3; @i = @i + 1; } return @s
    c.func(lines ? kLoopFnL : kLoopFn);
    line(1);
    c.pushInt(0); c.var(OP_SET_I_D, g, i, 0);
    c.pushInt(0); c.var(OP_SET_I_D, g, s, 0);
    c.label("top");
    line(2);
    c.var(OP_LOAD, g, i, 0); c.pushInt(kLoopCount); c.op(OP_LT_I); c.jump(OP_JF, "end");
    line(3);
    c.var(OP_LOAD, g, s, 0); c.var(OP_LOAD, g, i, 0); c.pushInt(3); c.op(OP_MUL_I); c.op(OP_ADD_I);
    c.var(OP_SET_I_D, g, s, 0);
    line(4);
    c.var(OP_LOAD, g, i, 0); c.pushInt(1); c.op(OP_ADD_I); c.var(OP_SET_I_D, g, i, 0);
    c.jump(OP_JMP, "top");
    c.label("end");
    line(5);
    c.var(OP_LOAD, g, s, 0); c.op(OP_RET);
    // fib(n): if (n < 2) return n; return fib(n - 1) + fib(n - 2)
    uint32_t fib = lines ? kFibFnL : kFibFn;
    c.func(fib);
    line(6);
    c.op(OP_PARAMS); c.u16(1); c.b.push_back(VT_INT);
    line(7);
    c.var(OP_LOAD, l, 0, -2); c.pushInt(2); c.op(OP_LT_I); c.jump(OP_JF, "rec");
    c.var(OP_LOAD, l, 0, -2); c.op(OP_RET);
    c.label("rec");
    line(8);
    c.var(OP_LOAD, l, 0, -2); c.pushInt(1); c.op(OP_SUB_I); c.call(fib, 1);
    c.var(OP_LOAD, l, 0, -2); c.pushInt(2); c.op(OP_SUB_I); c.call(fib, 1);
    c.op(OP_ADD_I); c.op(OP_RET);
    c.func(lines ? kFibMainL : kFibMain);
    line(9);
    c.pushInt(kFibN); c.call(fib, 1); c.op(OP_RET);
    return c.object(lines ? 16 : 0);
}

void LoadPrograms()
{
    static bool loaded = false;
    if (loaded) return;
    loaded = true;
    plat_set_headless(true);
    for (bool lines : {false, true}) {
        std::vector<uint8_t> o = Programs(lines);
        if (!LoadObjectFromMemory(lines ? "bench_lines" : "bench", o.data(), o.size())) std::abort();
    }
}

int32_t RunVm(uint32_t fn)
{
    Value r;
    if (!VmCallForTest(fn, nullptr, 0, &r, 1)) std::abort();
    return int32_t(r.payload);
}

// Runs a Lua script and returns the seconds it reports for its work (negative on failure).
double RunLua(const char* script, int arg, long long* result)
{
    std::string cmd = std::string("/usr/bin/lua5.4 ") + VELKIN_SOURCE_DIR + "/bench/" + script + " " + std::to_string(arg);
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return -1;
    double secs = -1;
    if (std::fscanf(p, "%lf %lld", &secs, result) != 2) secs = -1;
    pclose(p);
    return secs;
}

void BM_VmLoop(benchmark::State& state)
{
    LoadPrograms();
    int32_t r = 0;
    for (auto _ : state) benchmark::DoNotOptimize(r = RunVm(kLoopFn));
    state.counters["result"] = double(uint32_t(r));
}

void BM_LuaLoop(benchmark::State& state)
{
    long long r = 0;
    for (auto _ : state) {
        double s = RunLua("vm_loop.lua", kLoopCount, &r);
        if (s < 0) { state.SkipWithError("lua5.4 did not run"); break; }
        state.SetIterationTime(s);
    }
    state.counters["result"] = double(r);
}

void BM_VmFib(benchmark::State& state)
{
    LoadPrograms();
    int32_t r = 0;
    for (auto _ : state) benchmark::DoNotOptimize(r = RunVm(kFibMain));
    state.counters["result"] = r;
}

void BM_LuaFib(benchmark::State& state)
{
    long long r = 0;
    for (auto _ : state) {
        double s = RunLua("vm_fib.lua", kFibN, &r);
        if (s < 0) { state.SkipWithError("lua5.4 did not run"); break; }
        state.SetIterationTime(s);
    }
    state.counters["result"] = double(r);
}

// Each side runs in several repetitions and the ratios compare the fastest of each, which
// keeps a busy machine from deciding the result.
double Fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }
void BM_VmLoopLines(benchmark::State& state)
{
    LoadPrograms();
    int32_t r = 0;
    for (auto _ : state) benchmark::DoNotOptimize(r = RunVm(kLoopFnL));
    state.counters["result"] = double(uint32_t(r));
}

void BM_VmFibLines(benchmark::State& state)
{
    LoadPrograms();
    int32_t r = 0;
    for (auto _ : state) benchmark::DoNotOptimize(r = RunVm(kFibMainL));
    state.counters["result"] = r;
}

BENCHMARK(BM_VmLoop)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(5)->ComputeStatistics("min", Fastest);
BENCHMARK(BM_LuaLoop)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3)->Repetitions(5)->ComputeStatistics("min", Fastest);
BENCHMARK(BM_VmFib)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(5)->ComputeStatistics("min", Fastest);
BENCHMARK(BM_LuaFib)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5)->Repetitions(5)->ComputeStatistics("min", Fastest);
BENCHMARK(BM_VmLoopLines)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(5)->ComputeStatistics("min", Fastest);
BENCHMARK(BM_VmFibLines)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(5)->ComputeStatistics("min", Fastest);

// The console report plus the time of each run, for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> times;   // seconds per iteration
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
            if (!r.error_occurred && r.run_type == Run::RT_Aggregate && r.aggregate_name == "min")
                times[r.benchmark_name().substr(0, r.benchmark_name().find('/'))] = r.GetAdjustedRealTime();
    }
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto ratio = [&](const char* vm, const char* lua) {
        auto a = reporter.times.find(vm), b = reporter.times.find(lua);
        return (a == reporter.times.end() || b == reporter.times.end() || b->second <= 0) ? -1.0 : a->second / b->second;
    };
    std::printf("ratio VM/Lua loop: %.3f\n", ratio("BM_VmLoop", "BM_LuaLoop"));
    std::printf("ratio VM/Lua fib: %.3f\n", ratio("BM_VmFib", "BM_LuaFib"));
    std::printf("(with line instructions as compiled) ratio VM/Lua loop: %.3f, fib: %.3f\n",
                ratio("BM_VmLoopLines", "BM_LuaLoop"), ratio("BM_VmFibLines", "BM_LuaFib"));
    benchmark::Shutdown();
    return 0;
}
