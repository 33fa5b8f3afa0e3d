// thread_builtins.cpp -- the built-ins of script threads and events: creating and ending
// threads, on-exit routines, event registrations and raising, and wait.
#include "vm/frameloop.h"
#include "vm/object.h"
#include "services/config.h"
#include "platform/base.h"
#include <vector>

static constexpr int64_t kFarApart = 43200000;

// A new thread whose frame 0 looks as if the function had been called with the arguments
// (copies of arguments 1 ... argc-1 in their stack order, then their count).
static void CreateThread(int argc, bool child)
{
    const uint8_t* entry = FindFunction(static_cast<uint32_t>(BiInt(0)));
    if (!entry) { vm_push_int(0); return; }
    ScriptThread* caller = g_thread;
    int nargs = argc > 0 ? argc - 1 : 0;
    std::vector<Value> args;
    for (int k = nargs; k >= 1; --k) args.push_back(ValueCopy(BiArg(k)));   // deepest first
    ScriptThread* t = NewScriptThread(-1);
    if (child) t->parent = caller;
    MakeCurrent(t);
    for (const Value& v : args) vm_push_value(v);
    vm_push_int(nargs);
    g_frame->localsBase = g_frame->stackTop;
    g_frame->pc = entry;
    g_frame->line = 0;
    MakeCurrent(caller);
    vm_push_int(t->id);
}

void bi_thread_create(int argc) { CreateThread(argc, false); }
void bi_thread_create_child(int argc) { CreateThread(argc, true); }

void bi_thread_end(int argc)
{
    int32_t id = argc >= 1 ? BiInt(0) : g_thread->id;
    if (id == 0) {
        ScriptError("thread(0)の終了には$system_end()を使用してください");
        vm_push_int(0);
        return;
    }
    ScriptThread* t = FindThread(id);
    if (t == g_thread) g_yield = YIELD_WAIT;
    if (t) {
        if (t->termination == 0) t->termination = 1;
        else if (t == g_thread) t->termination = -1;   // released at the end of this instruction
    }
    vm_push_int(0);
}

void bi_end_all_threads(int argc)
{
    int32_t k = argc >= 1 ? BiInt(0) : 0;
    if (k != 0) g_frameHooks.keepSoundState();
    if (k >= 0) {
        for (ScriptThread* t = g_threadList; t; t = t->next) RequestTermination(t);
        g_yield = YIELD_WAIT;
    }
    vm_push_int(0);
}

void bi_thread_exists(int) { vm_push_int(FindThread(BiInt(0)) ? 1 : 0); }

void bi_thread_set_exit_routine(int)
{
    const uint8_t* fn = FindFunction(static_cast<uint32_t>(BiInt(0)));
    if (fn) g_thread->exitRoutine = fn;
    vm_push_int(0);
}

// An event is named by its text, or by its identifier itself: the engine's fixed events (the
// system requests) have identifiers that no script name is known to hash to.
static uint32_t EventHash(int i)
{
    const Value& v = BiArg(i);
    return v.type == VT_INT ? v.payload : NameHash(BiStr(i));
}

static void Register(bool first)
{
    const uint8_t* fn = FindFunction(static_cast<uint32_t>(BiInt(1)));
    if (fn) RegisterEvent(g_thread->id, EventHash(0), fn, first);
    vm_push_int(0);
}
void bi_event_register(int) { Register(false); }
void bi_event_register_first(int) { Register(true); }
void bi_event_unregister(int)
{
    const uint8_t* fn = LookupFunction(static_cast<uint32_t>(BiInt(1)));
    if (fn) UnregisterEvent(g_thread->id, EventHash(0), fn);
    vm_push_int(0);
}

// Raw built-ins: they take their leading arguments off the stack themselves and leave the
// event's arguments for RaiseEvent, which handles the keep and discard forms.
void bi_event_raise(int argc)
{
    if (argc < 1) { if (BiKeepsResult()) vm_push_int(0); return; }
    uint32_t hash = EventHash(0);
    vm_pop();
    RaiseEvent(hash, argc - 1, BiKeepsResult(), true);
}

void bi_event_raise_thread(int argc)
{
    if (argc < 2) {
        for (int i = 0; i < argc; ++i) vm_pop();
        if (BiKeepsResult()) vm_push_int(0);
        return;
    }
    int32_t id = BiInt(0);
    uint32_t hash = EventHash(1);
    bool keep = BiKeepsResult();
    vm_pop();
    vm_pop();
    if (id != -1 && !FindThread(id)) {   // no such thread: nothing runs; the arguments go
        for (int i = 2; i < argc; ++i) vm_pop();
        if (keep) vm_push_int(0);
        return;
    }
    RaiseEvent(hash, argc - 2, keep, false, id);
}

void bi_wait(int)
{
    CallFrame* f = g_frame;
    if (f->wakeTime == 0) {
        int32_t n = BiInt(0);
        int32_t now = static_cast<int32_t>(g_frameTime);
        int32_t wake;
        if (n >= 0) {
            wake = static_cast<int32_t>(static_cast<uint32_t>(now) + static_cast<uint32_t>(n));
            if (n == 0 && setting_int("NOUPDATEONWAIT0", 0)) g_catchUp = true;
        } else if (n == -2) {
            wake = static_cast<int32_t>(static_cast<uint32_t>(now) - 10u);
            g_catchUp = true;
        } else {
            wake = -1;
        }
        if ((n >= 0 || n == -2) && (wake == 0 || wake == -1)) wake = wake == 0 ? 1 : -2;   // keep the special values free
        f->wakeTime = wake;
        f->waitStamp = g_presentedFrames;
        BiBlock();
        return;
    }
    bool done;
    if (g_thread->termination != 0) done = true;
    // Skipping cuts short only the main thread's waits; the others wait their time as usual
    // (a thread that animates or keeps time goes on while the story skips).
    else if (SkipTest() && g_thread->id == 0) done = true;
    else if (f->wakeTime == -1) done = false;
    else {
        int32_t diff = static_cast<int32_t>(g_frameTime - static_cast<uint32_t>(f->wakeTime));
        done = diff >= 0 || diff < -kFarApart;
    }
    if (!done) { BiBlock(); return; }
    f->wakeTime = 0;
    g_catchUp = false;
    vm_push_int(0);
}
