// bench_frameloop.cpp -- the frame loop's costs: one pass over 100 waiting threads, an event
// raised into 10 threads (and their handlers run), and a built-in call round trip beside a
// plain function call through a pointer.
#include "vm/frameloop.h"
#include "vm/object.h"
#include "vm/opcodes.h"
#include "platform/base.h"
#include "platform/platform.h"
#include <benchmark/benchmark.h>
#include <cstring>
#include <vector>

namespace {

// Assembles a small script object in memory, starts script threads in it and times the frame loop,
// event delivery and built-in calls on them. Code gathers bytecode and a table of name hashes and
// offsets, and load packs both into one object, so fn has to be called before the body it names is
// emitted. Each benchmark starts and ends with Fresh, because threads, events and objects are
// global and would carry over into the next one. Setup passes run before the timed loop, which
// leaves only the repeated work in the figures.
struct Code {
    std::vector<uint8_t> c;
    std::vector<std::pair<uint32_t, uint32_t>> funcs;
    // Low byte first: the opcode 0x835 is stored as 35 08.
    void i16(int v) { c.push_back(uint8_t(v)); c.push_back(uint8_t(v >> 8)); }
    void i32(uint32_t v) { for (int i = 0; i < 4; ++i) c.push_back(uint8_t(v >> (8 * i))); }
    void fn(const char* n) { funcs.push_back({NameHash(n), uint32_t(c.size())}); }
    void pushInt(int32_t n) { i16(0x800); i32(uint32_t(n)); }
    void builtin(const char* n, int argc) { i16(0x835); i32(BuiltinId(n)); i16(argc); }
    void ret() { i16(0x82B); }
    ScriptObject* load(const char* name)
    {
        std::vector<uint8_t> o(16);
        // The literal has 15 characters, so copying 16 bytes takes its terminating zero along and
        // fills the field exactly.
        std::memcpy(o.data(), "VelkinObjV1.000", 16);
        auto put = [&](uint32_t v) { for (int i = 0; i < 4; ++i) o.push_back(uint8_t(v >> (8 * i))); };
        put(0); put(0); put(uint32_t(funcs.size()));
        for (auto& f : funcs) { put(f.first); put(f.second); }
        put(uint32_t(c.size()));
        o.insert(o.end(), c.begin(), c.end());
        return LoadObjectFromMemory(name, o.data(), o.size());
    }
};

void Fresh()
{
    while (g_threadList) ReleaseThread(g_threadList);
    // Every thread has just been released, so none of them may stay current.
    MakeCurrent(nullptr);
    FreeAllEvents();
    FreeAllObjects();
    ResetLoopState();
    ResetFrameHooks();
    plat_set_clock_step(1);   // no sleeping: the passes measure work only
}

ScriptObject* LoadBenchObject()
{
    Code a;
    a.fn("$waiter@B"); a.pushInt(-1); a.builtin("wait", 1); a.ret();
    a.fn("$handler@B"); a.ret();
    a.fn("$listener@B");
    // The length 3 counts the zero byte that ends the event name.
    a.pushInt(int32_t(NameHash("$handler@B"))); a.i16(0x801); a.i16(3); a.c.push_back('e'); a.c.push_back('v'); a.c.push_back(0);
    a.builtin("event_register", 2);
    a.pushInt(-1); a.builtin("wait", 1); a.ret();
    return a.load("BENCH");
}

ScriptThread* Spawn(const char* fn)
{
    ScriptThread* t = NewScriptThread(-1);
    // The push and the g_frame writes below act on the current thread, so the switch must come
    // first.
    MakeCurrent(t);
    vm_push_int(0);
    // The pushed 0 stays below the locals, which begin empty.
    g_frame->localsBase = g_frame->stackTop;
    g_frame->pc = LookupFunction(NameHash(fn));
    return t;
}

void BM_FramePass100WaitingThreads(benchmark::State& state)
{
    Fresh();
    LoadBenchObject();
    for (int i = 0; i < 100; ++i) Spawn("$waiter@B");
    FramePass();   // every thread reaches its wait
    for (auto _ : state) benchmark::DoNotOptimize(FramePass());
    state.SetItemsProcessed(state.iterations() * 100);
    Fresh();
}
BENCHMARK(BM_FramePass100WaitingThreads);

void BM_EventRaisedInto10Threads(benchmark::State& state)
{
    Fresh();
    LoadBenchObject();
    for (int i = 0; i < 10; ++i) Spawn("$listener@B");
    ScriptThread* raiser = NewScriptThread(0);
    MakeCurrent(raiser);
    // Running the waiter's code parks the raiser in a wait too, so it adds no script work to later
    // passes.
    raiser->frames[0].pc = LookupFunction(NameHash("$waiter@B"));
    FramePass();   // the listeners register and wait
    uint32_t ev = NameHash("ev");
    for (auto _ : state) {
        MakeCurrent(raiser);
        RaiseEvent(ev, 0, false, true);
        FramePass();   // the ten handlers run and return to their waits
    }
    state.SetItemsProcessed(state.iterations() * 10);
    Fresh();
}
BENCHMARK(BM_EventRaisedInto10Threads);

void BM_BuiltinCallRoundTrip(benchmark::State& state)
{
    Fresh();
    ScriptThread* t = NewScriptThread(0);
    MakeCurrent(t);
    // Resolved once, outside the loop, so the name lookup is not timed.
    uint32_t id = BuiltinId("abs");
    for (auto _ : state) {
        vm_push_int(-5);
        CallBuiltin(id, 1, true);
        benchmark::DoNotOptimize(vm_top().payload);
        vm_drop();
    }
    Fresh();
}
BENCHMARK(BM_BuiltinCallRoundTrip);

// The peer: the same push, a call through a function pointer, and the pop.
int32_t Abs(int32_t n) { return n < 0 ? -n : n; }
// volatile makes each call read the pointer again, so the compiler cannot inline Abs.
int32_t (*volatile g_absFn)(int32_t) = Abs;
void BM_PlainCallPeer(benchmark::State& state)
{
    Fresh();
    ScriptThread* t = NewScriptThread(0);
    MakeCurrent(t);
    for (auto _ : state) {
        vm_push_int(-5);
        int32_t r = g_absFn(int32_t(vm_top().payload));
        // Swapping the argument for the result leaves the stack as a built-in call does, and the
        // last drop keeps it from growing.
        vm_drop();
        vm_push_int(r);
        benchmark::DoNotOptimize(vm_top().payload);
        vm_drop();
    }
    Fresh();
}
BENCHMARK(BM_PlainCallPeer);

} // namespace

BENCHMARK_MAIN();
