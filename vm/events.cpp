// events.cpp -- event registrations and RaiseEvent: an event runs its handlers as function
// calls inside the registering threads (or inside one given thread).
#include "vm/frameloop.h"
#include "vm/thread.h"
#include "platform/base.h"
#include <vector>

struct EventReg {
    int32_t thread;        // id of the registering thread
    bool permanent;        // made during the initialisation run: never removed by resets
    uint32_t hash;         // name hash of the event name
    const uint8_t* handler;
    EventReg* prev;
    EventReg* next;
};
static EventReg* g_front = nullptr;
static EventReg* g_end = nullptr;
static int g_regCount = 0;

static void Unlink(EventReg* r)
{
    if (r->prev) r->prev->next = r->next; else g_front = r->next;
    if (r->next) r->next->prev = r->prev; else g_end = r->prev;
    --g_regCount;
    vk_free(r);
}

void RegisterEvent(int32_t thread, uint32_t hash, const uint8_t* handler, bool first)
{
    EventReg* r = static_cast<EventReg*>(vk_calloc(sizeof(EventReg)));
    *r = EventReg{thread, false, hash, handler, nullptr, nullptr};
    if (first) {
        r->next = g_front;
        if (g_front) g_front->prev = r; else g_end = r;
        g_front = r;
    } else {
        r->prev = g_end;
        if (g_end) g_end->next = r; else g_front = r;
        g_end = r;
    }
    ++g_regCount;
}

void UnregisterEvent(int32_t thread, uint32_t hash, const uint8_t* handler)
{
    if (g_initRunActive) return;
    for (EventReg* r = g_front; r;) {
        EventReg* next = r->next;
        if (r->thread == thread && r->hash == hash && r->handler == handler && !r->permanent) Unlink(r);
        r = next;
    }
}

void DropThreadEvents(int32_t thread)
{
    if (g_initRunActive) return;   // registrations of the initialisation run are never removed
    for (EventReg* r = g_front; r;) {
        EventReg* next = r->next;
        if (r->thread == thread && !r->permanent) Unlink(r);
        r = next;
    }
}

void MakeRegistrationsPermanent()
{
    for (EventReg* r = g_front; r; r = r->next) r->permanent = true;
}

void DropTemporaryEvents()
{
    for (EventReg* r = g_front; r;) {
        EventReg* next = r->next;
        if (!r->permanent) Unlink(r);
        r = next;
    }
}

void FreeAllEvents()
{
    while (g_front) Unlink(g_front);
}

int EventRegistrationCount() { return g_regCount; }

// One handler call inside thread t: a new frame called from wherever t stands.
static void Deliver(ScriptThread* t, const std::vector<Value>& args, const uint8_t* handler)
{
    MakeCurrent(t);
    g_frame->discard = 1;
    PushFrame(t);
    MakeCurrent(t);
    for (const Value& v : args) vm_push_value(ValueCopy(v));
    vm_push_int(static_cast<int32_t>(args.size()));
    g_frame->localsBase = g_frame->stackTop;
    g_frame->pc = handler;
}

void RaiseEvent(uint32_t hash, int argc, bool keep, bool allThreads, int32_t thread)
{
    ScriptThread* caller = g_thread;
    std::vector<Value> args;
    if (caller && g_frame) {
        // The count comes from bytecode: never take values below the frame's base.
        int32_t avail = g_frame->stackTop - g_frame->localsBase;
        if (argc > avail) argc = avail;
        if (argc < 0) argc = 0;
        int32_t base = g_frame->stackTop - argc;
        args.assign(caller->stack + base, caller->stack + base + argc);
        g_frame->stackTop = base;
        // The result goes under anything delivered into the calling thread itself.
        if (keep) vm_push_int(0);
    }
    if (allThreads) {
        for (EventReg* r = g_front; r;) {
            EventReg* next = r->next;
            if (r->hash == hash) {
                if (ScriptThread* t = FindThread(r->thread)) Deliver(t, args, r->handler);
                else if (!r->permanent && !g_initRunActive) Unlink(r);
            }
            r = next;
        }
    } else if (ScriptThread* t = thread < 0 ? caller : FindThread(thread)) {
        for (EventReg* r = g_end; r; r = r->prev)
            if (r->hash == hash) Deliver(t, args, r->handler);
    }
    MakeCurrent(caller);
    for (const Value& v : args) ValueRelease(v);
}
