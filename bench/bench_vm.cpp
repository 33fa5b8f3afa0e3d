// bench_vm.cpp -- the script VM beside Lua 5.4 on two programs: a counting loop over locals
// (a compare, a remainder, an add and an increment per round) and recursive fib through
// script function calls. Each program runs in two forms: as the script compiler emits it
// from bench/vm_loop.vks and bench/vm_fib.vks (a line instruction before every statement,
// read marks kept), and hand-written in the instruction set's tightest form. The peer is
// lua5.4 on bench/vm_loop.lua and vm_fib.lua, written with locals as Lua authors write them.
//
// Both sides run on one core: this process pins itself to the core it started on (or the
// one VELKIN_BENCH_CPU names) and starts Lua under `taskset` on the same core. Each side
// measures the CPU time of its work alone (Lua with os.clock, the VM around the call); the
// three runs of a program take turns, and the ratios compare the fastest run of each.
#include "vm/object.h"
#include "vm/opcodes.h"
#include "platform/base.h"
#include "platform/platform.h"
#include "tools/compiler/compiler.h"
#include <benchmark/benchmark.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <sched.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

constexpr int kLoopCount = 20000000;
constexpr int kFibN = 32;
int g_cpu = -1;   // the core both sides run on

// ---- a small assembler for the hand-written programs ----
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
    void types(int o, std::initializer_list<int> t) { op(o); u16(int(t.size())); for (int x : t) b.push_back(uint8_t(x)); }
    void local(int o, int slot, int inc = 0) { op(o); u16(VarFlags(inc, 0, SC_LOCAL, VT_INT)); u32(0); u16(slot); }
    void call(uint32_t hash, int argc) { op(OP_CALL); u32(hash); u32(0); u16(argc); }
    std::vector<uint8_t> object()
    {
        for (auto& f : fixups) {
            int32_t d = int32_t(labels[f.second]) - int32_t(f.first + 4);
            std::memcpy(&b[f.first], &d, 4);
        }
        std::vector<uint8_t> o(kObjectSignaturePlain, kObjectSignaturePlain + 16);
        auto put = [&](uint32_t v) { for (int k = 0; k < 4; ++k) o.push_back(uint8_t(v >> (8 * k))); };
        put(0xFFFFFFFFu);
        put(0);
        put(uint32_t(functions.size()));
        for (auto& f : functions) { put(f.first); put(uint32_t(f.second)); }
        put(uint32_t(b.size()));
        o.insert(o.end(), b.begin(), b.end());
        return o;
    }
};

const uint32_t kHandLoop = NameHash("$loop@HAND");
const uint32_t kHandFib = NameHash("$fib@HAND");
const uint32_t kLoop = NameHash("$loop@BENCH");
const uint32_t kFib = NameHash("$fib@BENCH");

// The two programs without line instructions, each statement in its shortest form.
std::vector<uint8_t> HandWritten()
{
    Code c;
    // $loop(_n): var _i, _x; while (_i < _n) { _x += _i % 7; _i += 1; } return _x;
    c.func(kHandLoop);
    c.types(OP_PARAMS, {VT_INT});
    c.types(OP_LOCALS, {VT_INT, VT_INT});
    c.label("top");
    c.local(OP_LOAD, 0); c.local(OP_LOAD, -2); c.op(OP_LT_I); c.jump(OP_JF, "end");
    c.local(OP_LOAD, 0); c.pushInt(7); c.op(OP_MOD_I); c.local(OP_ADDSET_I_D, 1);
    c.pushInt(1); c.local(OP_ADDSET_I_D, 0);
    c.jump(OP_JMP, "top");
    c.label("end");
    c.local(OP_LOAD, 1); c.op(OP_RET);
    // $fib(_k): if (_k < 2) return _k; return $fib(_k - 1) + $fib(_k - 2);
    c.func(kHandFib);
    c.types(OP_PARAMS, {VT_INT});
    c.local(OP_LOAD, -2); c.pushInt(2); c.op(OP_LT_I); c.jump(OP_JF, "rec");
    c.local(OP_LOAD, -2); c.op(OP_RET);
    c.label("rec");
    c.local(OP_LOAD, -2); c.pushInt(1); c.op(OP_SUB_I); c.call(kHandFib, 1);
    c.local(OP_LOAD, -2); c.pushInt(2); c.op(OP_SUB_I); c.call(kHandFib, 1);
    c.op(OP_ADD_I); c.op(OP_RET);
    return c.object();
}

void LoadCompiled(const char* source)
{
    std::string path = std::string(VELKIN_SOURCE_DIR) + "/bench/" + source;
    CompileResult r = CompileFile(path, CompileOptions{});
    if (!r.ok) {
        std::fprintf(stderr, "%s\n", r.diags.empty() ? path.c_str() : FormatDiag(r.diags[0]).c_str());
        std::abort();
    }
    if (!LoadObjectFromMemory(source, r.object.data(), r.object.size())) std::abort();
}

void LoadPrograms()
{
    static bool loaded = false;
    if (loaded) return;
    loaded = true;
    plat_set_headless(true);
    std::vector<uint8_t> o = HandWritten();
    if (!LoadObjectFromMemory("hand", o.data(), o.size())) std::abort();
    LoadCompiled("vm_loop.vks");
    LoadCompiled("vm_fib.vks");
}

double CpuSeconds()
{
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Runs the function on argument n and gives its result; the CPU seconds go to secs.
int32_t RunVm(uint32_t fn, int32_t n, double* secs)
{
    Value arg{0, VT_INT, SC_LOCAL, uint32_t(n)};
    Value r;
    double t0 = CpuSeconds();
    if (!VmCallForTest(fn, &arg, 1, &r, 1)) std::abort();
    *secs = CpuSeconds() - t0;
    return int32_t(r.payload);
}

// Runs a Lua script on the benchmark's core and returns the CPU seconds it reports for its
// work (negative on failure).
double RunLua(const char* script, int arg, long long* result)
{
    std::string cpu = std::to_string(g_cpu), path = std::string(VELKIN_SOURCE_DIR) + "/bench/" + script;
    std::string n = std::to_string(arg);
    std::vector<char*> argv = {const_cast<char*>("taskset"), const_cast<char*>("-c"), cpu.data(),
                               const_cast<char*>("lua5.4"), path.data(), n.data(), nullptr};
    int fds[2];
    if (pipe(fds) != 0) return -1;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    pid_t pid;
    int rc = posix_spawnp(&pid, "taskset", &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    std::string out;
    char buf[256];
    ssize_t k;
    while (rc == 0 && (k = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, size_t(k));
    close(fds[0]);
    int status = 0;
    if (rc != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    double secs = -1;
    if (std::sscanf(out.c_str(), "%lf %lld", &secs, result) != 2) return -1;
    return secs;
}

// One program: Lua, the compiled form and the hand-written form run in turn in every
// iteration, so that a busy spell of the machine falls on all three alike; the fastest run of
// each side is kept for the ratios.
struct Program {
    const char* lua;
    int n;
    uint32_t compiled, hand;
    double fastest[3] = {1e30, 1e30, 1e30};   // Lua, compiled, hand-written (seconds)
};
Program g_loop{"vm_loop.lua", kLoopCount, kLoop, kHandLoop};
Program g_fib{"vm_fib.lua", kFibN, kFib, kHandFib};

void RunProgram(benchmark::State& state, Program& p)
{
    LoadPrograms();
    for (auto _ : state) {
        long long expected = 0;
        double secs[3];
        secs[0] = RunLua(p.lua, p.n, &expected);
        if (secs[0] < 0) { state.SkipWithError("lua5.4 did not run"); return; }
        int32_t got[2] = {RunVm(p.compiled, p.n, &secs[1]), RunVm(p.hand, p.n, &secs[2])};
        for (int32_t r : got)
            if (r != int32_t(expected)) { state.SkipWithError("the VM's result differs from Lua's"); return; }
        for (int k = 0; k < 3; ++k) p.fastest[k] = std::min(p.fastest[k], secs[k]);
        state.SetIterationTime(secs[1]);
    }
    state.counters["lua_ms"] = p.fastest[0] * 1e3;
    state.counters["compiled_ms"] = p.fastest[1] * 1e3;
    state.counters["hand_ms"] = p.fastest[2] * 1e3;
}

void BM_Loop(benchmark::State& s) { RunProgram(s, g_loop); }
void BM_Fib(benchmark::State& s) { RunProgram(s, g_fib); }
BENCHMARK(BM_Loop)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(7);
BENCHMARK(BM_Fib)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(7);

// Pins this process (and so the Lua runs it starts) to one core.
void PinToOneCore()
{
    const char* env = std::getenv("VELKIN_BENCH_CPU");
    g_cpu = env && *env ? std::atoi(env) : sched_getcpu();
    if (g_cpu < 0) g_cpu = 0;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(g_cpu, &set);
    if (sched_setaffinity(0, sizeof set, &set) != 0) std::perror("sched_setaffinity");
}

} // namespace

int main(int argc, char** argv)
{
    PinToOneCore();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    auto ratio = [](const Program& p, int k) { return p.fastest[0] < 1e30 && p.fastest[k] < 1e30 ? p.fastest[k] / p.fastest[0] : -1.0; };
    std::printf("core %d; VM time / Lua 5.4 time over locals (loop of %d, fib(%d)), fastest of each:\n", g_cpu, kLoopCount, kFibN);
    std::printf("  loop, compiled:     %.3f\n", ratio(g_loop, 1));
    std::printf("  loop, hand-written: %.3f\n", ratio(g_loop, 2));
    std::printf("  fib,  compiled:     %.3f\n", ratio(g_fib, 1));
    std::printf("  fib,  hand-written: %.3f\n", ratio(g_fib, 2));
    benchmark::Shutdown();
    return 0;
}
