// variables.cpp -- the four variable scopes: engine-wide eternal and global tables, the
// thread tables, locals on the stack; lookups with the index cache kept in the bytecode.
#include "vm/thread.h"
#include "platform/base.h"
#include <cstring>

VarTable g_eternalVars = {nullptr, 0, 0};
VarTable g_globalVars = {nullptr, 0, 0};

void VarTableInit(VarTable& t, int32_t capacity)
{
    if (capacity < 16) capacity = 16;
    t.vars = static_cast<Value*>(vk_calloc(sizeof(Value) * static_cast<size_t>(capacity)));
    t.count = 0;
    t.capacity = capacity;
}

void VarTableClear(VarTable& t)
{
    for (int32_t i = 0; i < t.count; ++i) ValueRelease(t.vars[i]);
    t.count = 0;
}

void VarTableFree(VarTable& t)
{
    VarTableClear(t);
    vk_free(t.vars);
    t.vars = nullptr;
    t.capacity = 0;
}

int32_t VarTableAppend(VarTable& t, const Value& v)
{
    if (!t.vars) VarTableInit(t, 1024);
    if (t.count >= t.capacity) {   // only when a table was made smaller than its first growth point
        t.vars = static_cast<Value*>(vk_realloc(t.vars, sizeof(Value) * static_cast<size_t>(t.capacity + 256)));
        t.capacity += 256;
    }
    int32_t i = t.count++;
    t.vars[i] = v;
    if (t.count >= t.capacity - 8) {
        t.vars = static_cast<Value*>(vk_realloc(t.vars, sizeof(Value) * static_cast<size_t>(t.capacity + 256)));
        t.capacity += 256;
    }
    return i;
}

static inline int16_t SlotRead(const uint8_t* slot)
{
    return static_cast<int16_t>(slot[0] | (slot[1] << 8));
}
static inline void SlotWrite(uint8_t* slot, int32_t v)
{
    slot[0] = static_cast<uint8_t>(v);
    slot[1] = static_cast<uint8_t>(v >> 8);
}

static Value* TableFind(VarTable& t, uint32_t hash, uint8_t* slot)
{
    if (slot) {
        // The cache holds a 16-bit index; indices beyond 32767 are simply never cached.
        uint16_t c = static_cast<uint16_t>(SlotRead(slot));
        if (c < static_cast<uint32_t>(t.count) && t.vars[c].hash == hash) return &t.vars[c];
    }
    for (int32_t i = 0; i < t.count; ++i) {
        if (t.vars[i].hash == hash) {
            if (slot) SlotWrite(slot, i);
            return &t.vars[i];
        }
    }
    return nullptr;
}

static VarTable ThreadTable()
{
    return VarTable{g_thread->vars, g_thread->varCount, g_thread->varCapacity};
}

static Value* LocalEntry(uint8_t* slot)
{
    if (!slot) return nullptr;
    int32_t i = g_frame->localsBase + SlotRead(slot);
    if (i < 1 || i >= g_frame->stackTop) return nullptr;
    return &g_thread->stack[i];
}

Value* VarFind(uint32_t hash, int32_t scope, uint8_t* slot)
{
    switch (scope) {
    case SC_ETERNAL: return TableFind(g_eternalVars, hash, slot);
    case SC_GLOBAL: return TableFind(g_globalVars, hash, slot);
    case SC_THREAD: {
        VarTable t = ThreadTable();
        return TableFind(t, hash, nullptr);
    }
    case SC_LOCAL: return LocalEntry(slot);
    default: return nullptr;
    }
}

Value* VarCreate(uint32_t hash, int32_t type, int32_t scope, uint8_t* slot)
{
    if (scope == SC_LOCAL) return LocalEntry(slot);
    Value* v = VarFind(hash, scope, slot);
    if (v) return v;
    Value nv = DefaultValue(type);
    nv.hash = hash;
    nv.scope = scope;
    if (scope == SC_THREAD) {
        VarTable t = ThreadTable();
        int32_t i = VarTableAppend(t, nv);
        g_thread->vars = t.vars; g_thread->varCount = t.count; g_thread->varCapacity = t.capacity;
        return &g_thread->vars[i];
    }
    VarTable& t = scope == SC_ETERNAL ? g_eternalVars : g_globalVars;
    if (scope != SC_ETERNAL && scope != SC_GLOBAL) { ValueRelease(nv); return nullptr; }
    int32_t i = VarTableAppend(t, nv);
    if (slot) SlotWrite(slot, i);
    return &t.vars[i];
}

bool VarStore(const Value& v, uint8_t* slot)
{
    Value* var = VarCreate(v.hash, VT_INT, v.scope, slot);
    if (!var) { ValueRelease(v); return false; }
    Value old = *var;
    var->type = v.type;
    var->payload = v.payload;
    var->hash = v.hash;
    ValueRelease(old);
    return true;
}

Value* VarFindEngineWide(uint32_t hash)
{
    if (Value* v = TableFind(g_eternalVars, hash, nullptr)) return v;
    return TableFind(g_globalVars, hash, nullptr);
}

Value* VarFindByHash(uint32_t hash)
{
    if (Value* v = VarFindEngineWide(hash)) return v;
    if (!g_thread) return nullptr;
    VarTable t = ThreadTable();
    return TableFind(t, hash, nullptr);
}

static inline int32_t Wrap(int32_t i, int32_t n)
{
    int32_t r = i % n;
    return r < 0 ? r + n : r;
}

int32_t ArrayElementIndex(const ArrayBlock* a, int dims, const int32_t* idx)
{
    switch (dims) {
    case 1: return Wrap(idx[0], a->c);
    case 2: return Wrap(idx[0], a->b) * a->c + Wrap(idx[1], a->c);
    default: return (Wrap(idx[0], a->a) * a->b + Wrap(idx[1], a->b)) * a->c + Wrap(idx[2], a->c);
    }
}
