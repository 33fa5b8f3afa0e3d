// thread_core.cpp -- script thread records: creation with automatic ids, reset, release,
// the current thread and frame, and frame pushes.
#include "vm/thread.h"
#include "vm/frameloop.h"
#include "services/services.h"
#include "platform/base.h"
#include <cstdlib>
#include <cstring>

// Script threads form a doubly linked list headed by g_threadList, with the running one in
// g_thread and its active call frame in g_frame. NewScriptThread builds a record with its variable
// table and value stack, ResetThread empties the stack and frames for another run, and
// ReleaseThread resets first and then unlinks and frees. g_frame points into the current thread's
// frames array, so code that changes that thread's depth must move g_frame with it, as
// ResetThread, PushFrame and MakeCurrent do.
ScriptThread* g_thread = nullptr;
CallFrame* g_frame = nullptr;
int g_yield = 0;
ScriptThread* g_threadList = nullptr;
int g_threadCount = 0;
void (*g_textOnThreadReset)(ScriptThread* t) = nullptr;

static int32_t g_nextId = 0;
static bool g_idsStarted = false;
static bool g_idsWrapped = false;

ScriptThread* FindThread(int32_t id)
{
    for (ScriptThread* t = g_threadList; t; t = t->next)
        if (t->id == id) return t;
    return nullptr;
}

bool ThreadExists(const ScriptThread* t)
{
    for (ScriptThread* p = g_threadList; p; p = p->next)
        if (p == t) return true;
    return false;
}

// Ids count upwards, and the thread list is searched for a clash only once the counter has
// wrapped. The counter jumps from -3 to 1, so -2, -1 and 0 are never handed out.
static int32_t AutomaticId()
{
    for (;;) {
        int32_t id = g_nextId;
        // The unsigned addition keeps the step past 2147483647 defined.
        g_nextId = static_cast<int32_t>(static_cast<uint32_t>(g_nextId) + 1u);   // runs on through the negatives
        if (g_nextId == -2) { g_nextId = 1; g_idsWrapped = true; }
        if (!g_idsWrapped || !FindThread(id)) return id;
    }
}

// Forgets the stack values without releasing them, so a used thread must release them first. Both
// positions start at 1 because stack entry 0 is the permanent int 0.
static void FreshFrames(ScriptThread* t)
{
    std::memset(t->frames, 0, sizeof t->frames);
    t->depth = 0;
    t->frames[0].localsBase = 1;
    t->frames[0].stackTop = 1;
}

ScriptThread* NewScriptThread(int32_t id)
{
    if (!g_idsStarted) {
        g_idsStarted = true;
        // The first id is a multiple of 65536, at most 16385 * 65536 = 1073807360; 0 is replaced
        // because VmReset gives id 0 to the main thread.
        g_nextId = (std::rand() % 16386) * 65536;
        if (g_nextId == 0) g_nextId = 1;
    }
    ScriptThread* t = static_cast<ScriptThread*>(vk_calloc(sizeof(ScriptThread)));
    // An id of 0 or more is taken as given, without looking for a duplicate; a negative one asks
    // for an automatic id.
    t->id = id >= 0 ? id : AutomaticId();
    t->varCapacity = 1024;
    t->vars = static_cast<Value*>(vk_calloc(sizeof(Value) * 1024));
    t->stackCapacity = 1024;
    t->stack = static_cast<Value*>(vk_calloc(sizeof(Value) * 1024));
    t->stack[0] = Value{0, VT_INT, SC_LOCAL, 0};
    FreshFrames(t);
    t->next = g_threadList;
    if (g_threadList) g_threadList->prev = t;
    g_threadList = t;
    ++g_threadCount;
    return t;
}

void ResetThread(ScriptThread* t)
{
    // All frames share one stack, so the deepest frame's stackTop covers the callers' values too.
    // It must be read before FreshFrames sets depth to 0.
    int32_t top = t->frames[t->depth].stackTop;
    if (top > t->stackCapacity) top = t->stackCapacity;
    for (int32_t i = 1; i < top; ++i) ValueRelease(t->stack[i]);
    if (g_textOnThreadReset) g_textOnThreadReset(t);
    DropThreadEvents(t->id);
    FreshFrames(t);
    t->exitRoutine = nullptr;
    t->termination = 0;
    t->leftClick = t->rightClick = t->middleClick = 0;
    if (t == g_thread) g_frame = &t->frames[0];
}

void ReleaseThread(ScriptThread* t)
{
    ResetThread(t);
    for (int32_t i = 0; i < t->varCount; ++i) ValueRelease(t->vars[i]);
    vk_free(t->vars);
    vk_free(t->stack);
    if (t->prev) t->prev->next = t->next; else if (g_threadList == t) g_threadList = t->next;
    if (t->next) t->next->prev = t->prev;
    --g_threadCount;
    // Threads started by this one live on, but must not keep a pointer to the freed record.
    for (ScriptThread* p = g_threadList; p; p = p->next)
        if (p->parent == t) p->parent = nullptr;
    if (g_thread == t) { g_thread = nullptr; g_frame = nullptr; }
    vk_free(t);
}

void MakeCurrent(ScriptThread* t)
{
    g_thread = t;
    g_frame = t ? &t->frames[t->depth] : nullptr;
}

void PushFrame(ScriptThread* t)
{
    if (t->depth + 1 >= kMaxFrames) {
        HostRetryBox("スタックオーバーフロー : ネストが深すぎます");
        HostExit(-1);
    }
    CallFrame* caller = &t->frames[t->depth];
    CallFrame* f = &t->frames[++t->depth];
    f->pc = caller->pc;
    // The new frame starts empty on top of the caller's values: with the caller's stackTop at 5,
    // the first push lands in entry 5 and vm_pop stops there.
    f->localsBase = caller->stackTop;
    f->stackTop = caller->stackTop;
    f->discard = 0;
    f->line = caller->line;
    f->leftTarget = f->rightTarget = f->middleTarget = nullptr;
    f->exitTarget = f->finallyTarget = nullptr;
    f->readMarks = nullptr;
    f->wakeTime = 0;
    f->waitStamp = 0;
    if (t == g_thread) g_frame = f;
}
