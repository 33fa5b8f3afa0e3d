// variables.cpp -- the four variable scopes: engine-wide eternal and global tables, the
// thread tables, locals on the stack; lookups with the index cache kept in the bytecode.
#include "vm/thread.h"
#include "platform/base.h"
#include <cstring>
#include <string>

// Variables are found by name hash in the eternal, global and thread tables, while locals are
// addressed by position on the value stack. VarFind only looks, VarCreate appends what is missing,
// and VarStore builds on VarCreate to move a value and its reference into place. The returned
// pointers lead into arrays that an append or a stack push can reallocate, so they are good only
// until then. The built-ins at the end make and copy arrays and reach variables through names
// given as text.
VarTable g_eternalVars = {nullptr, 0, 0};
VarTable g_globalVars = {nullptr, 0, 0};

// Replaces t.vars without freeing it, so the table must not own an array yet.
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
    // Index caches in the bytecode are not touched; TableFind checks them against count and hash,
    // so old ones simply miss.
    t.count = 0;
}

void VarTableFree(VarTable& t)
{
    VarTableClear(t);
    vk_free(t.vars);
    // The null pointer makes a later VarTableAppend set the table up again.
    t.vars = nullptr;
    t.capacity = 0;
}

// Takes over v's reference without looking for an existing entry of the same hash. The result is
// an index because the growth below can move the array.
int32_t VarTableAppend(VarTable& t, const Value& v)
{
    if (!t.vars) VarTableInit(t, 1024);
    if (t.count >= t.capacity) {   // only when a table was made smaller than its first growth point
        t.vars = static_cast<Value*>(vk_realloc(t.vars, sizeof(Value) * static_cast<size_t>(t.capacity + 256)));
        t.capacity += 256;
    }
    int32_t i = t.count++;
    t.vars[i] = v;
    // Grows ahead of need: a table of 1024 goes to 1280 when its count reaches 1016.
    if (t.count >= t.capacity - 8) {
        t.vars = static_cast<Value*>(vk_realloc(t.vars, sizeof(Value) * static_cast<size_t>(t.capacity + 256)));
        t.capacity += 256;
    }
    return i;
}

static inline int16_t SlotRead(const uint8_t* slot)
{
    // Read byte by byte because the operand may be unaligned; the bytes FE FF give -2.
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
        // The cached index is a hint, accepted only if it lies in the table and the entry has the
        // wanted hash; otherwise the linear search runs and rewrites the slot. An index too big
        // for 16 bits loses its upper part: 70000 is stored as 4464, where the hash differs, so
        // the search finds it again.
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

// The result is a copy of the table's header over the thread's own array. Finding through it is
// fine, but after an append the three fields must be written back, as VarCreate does.
static VarTable ThreadTable()
{
    return VarTable{g_thread->vars, g_thread->varCount, g_thread->varCapacity};
}

static Value* LocalEntry(uint8_t* slot)
{
    if (!slot) return nullptr;
    // The operand is signed, so a negative one reaches below the locals base, where the arguments
    // lie: base 10 with -1 is entry 9. Entry 0 and anything at or above the stack top are refused.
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
        // The slot is not used as a cache here, because each thread running the same bytecode has
        // its own table and may hold the name at a different index.
        return TableFind(t, hash, nullptr);
    }
    case SC_LOCAL: return LocalEntry(slot);
    default: return nullptr;
    }
}

Value* VarCreate(uint32_t hash, int32_t type, int32_t scope, uint8_t* slot)
{
    // Locals are never created here; their entry must already be on the stack.
    if (scope == SC_LOCAL) return LocalEntry(slot);
    Value* v = VarFind(hash, scope, slot);
    if (v) return v;
    Value nv = DefaultValue(type);
    // DefaultValue leaves hash 0, and without the real hash no later search would find the entry.
    nv.hash = hash;
    nv.scope = scope;
    if (scope == SC_THREAD) {
        VarTable t = ThreadTable();
        int32_t i = VarTableAppend(t, nv);
        // The append may have moved the array and has raised the count, so the thread must take
        // all three fields back.
        g_thread->vars = t.vars; g_thread->varCount = t.count; g_thread->varCapacity = t.capacity;
        return &g_thread->vars[i];
    }
    VarTable& t = scope == SC_ETERNAL ? g_eternalVars : g_globalVars;
    // A string or array default already owns a block, which has to be released when the scope fits
    // no table.
    if (scope != SC_ETERNAL && scope != SC_GLOBAL) { ValueRelease(nv); return nullptr; }
    int32_t i = VarTableAppend(t, nv);
    if (slot) SlotWrite(slot, i);
    return &t.vars[i];
}

// Takes over v's reference in every case, releasing it when the store fails, so the caller must
// not release v afterwards.
bool VarStore(const Value& v, uint8_t* slot)
{
    Value* var = VarCreate(v.hash, VT_INT, v.scope, slot);
    if (!var) { ValueRelease(v); return false; }
    // The old value is released only after the new one is in place, so the variable never names a
    // freed block.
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
    // Without a current thread only the engine-wide tables can be searched.
    if (!g_thread) return nullptr;
    VarTable t = ThreadTable();
    return TableFind(t, hash, nullptr);
}

// With n = 5, index 7 gives 2 and -1 gives 4. n must be at least 1, which NewArray ensures for
// each dimension.
static inline int32_t Wrap(int32_t i, int32_t n)
{
    int32_t r = i % n;
    return r < 0 ? r + n : r;
}

// In a 2 x 3 x 4 array the indices 1, -1, 5 wrap to 1, 2, 1 and give (1 * 3 + 2) * 4 + 1 = 21.
// With fewer indices the outer dimensions count as 0, so a single index stays within the first c
// elements.
int32_t ArrayElementIndex(const ArrayBlock* a, int dims, const int32_t* idx)
{
    switch (dims) {
    case 1: return Wrap(idx[0], a->c);
    case 2: return Wrap(idx[0], a->b) * a->c + Wrap(idx[1], a->c);
    default: return (Wrap(idx[0], a->a) * a->b + Wrap(idx[1], a->b)) * a->c + Wrap(idx[2], a->c);
    }
}

// ---- built-ins: arrays and variables by name -----------------------------------------------


static void MakeArray(int32_t type, int argc)
{
    // Arguments fill the innermost dimensions first: one argument n makes 1 x 1 x n, two make 1 x
    // b x c.
    int32_t a = 1, b = 1, c = 1;
    if (argc == 1) c = BiInt(0);
    else if (argc == 2) { b = BiInt(0); c = BiInt(1); }
    else if (argc >= 3) { a = BiInt(0); b = BiInt(1); c = BiInt(2); }
    // Stays 0 when the dimensions are rejected, which leads to the fallback array below, so one
    // result is pushed in every case.
    uint32_t h = 0;
    if (argc > 0 && (a < 1 || b < 1 || c < 1)) {
        // Only the int form reports this; every form makes a 1 x 1 x 1 array instead.
        if (type == VT_INT_ARRAY) ScriptError("配列数は1以上を指定してください。");
    } else if (int64_t(a) * b > kMaxArrayElements || int64_t(a) * b * c > kMaxArrayElements) {
        ScriptError("配列数は%lld個以下を指定してください。", static_cast<long long>(kMaxArrayElements));
    } else {
        h = NewArray(type, a, b, c);
    }
    if (!h) h = NewArray(type, 1, 1, 1);   // never a block with a dimension below 1
    vm_push_value(Value{0, type, SC_LOCAL, h});
}

void bi_int_array(int argc) { MakeArray(VT_INT_ARRAY, argc); }
void bi_float_array(int argc) { MakeArray(VT_FLOAT_ARRAY, argc); }
void bi_string_array(int argc) { MakeArray(VT_STRING_ARRAY, argc); }
void bi_int_array_empty(int) { vm_push_value(DefaultValue(VT_INT_ARRAY)); }
void bi_float_array_empty(int) { vm_push_value(DefaultValue(VT_FLOAT_ARRAY)); }
void bi_string_array_empty(int) { vm_push_value(DefaultValue(VT_STRING_ARRAY)); }

// A second block of the same dimensions; string elements are copied into new blocks.
uint32_t ArrayCopy(int32_t type, uint32_t src)
{
    const ArrayBlock* s = ArrBlock(src);
    // A string array is allocated as an int array, since its elements are replaced below and the
    // empty strings NewArray would make would never be released. The block does not record its
    // type; only the Value does.
    uint32_t h = NewArray(type == VT_STRING_ARRAY ? VT_INT_ARRAY : type, s->a, s->b, s->c);
    if (!h) return 0;
    ArrayBlock* d = ArrBlock(h);
    s = ArrBlock(src);
    int64_t n = int64_t(s->a) * s->b * s->c;
    for (int64_t i = 0; i < n; ++i) {
        if (type == VT_STRING_ARRAY) {
            const StringBlock* e = StrBlock(s->elem[i]);
            // Copying by size rather than up to the first NUL keeps the whole text of the element.
            d->elem[i] = NewString(e->text, e->size);
        } else {
            d->elem[i] = s->elem[i];
        }
    }
    return h;
}

static void CopyArrayBuiltin(const char* name, int32_t type)
{
    const Value& v = BiArg(0);
    if (v.type < VT_INT_ARRAY || v.type > VT_STRING_ARRAY || !v.payload) {
        ScriptError("%s : 配列ではありません", name);
        vm_push_value(DefaultValue(type));
        return;
    }
    // The copy follows the array as it is, so a string array is never read as numbers.
    int32_t t = v.type;
    vm_push_value(Value{0, t, SC_LOCAL, ArrayCopy(t, v.payload)});
}
void bi_int_array_copy(int) { CopyArrayBuiltin("int_array_copy", VT_INT_ARRAY); }
void bi_float_array_copy(int) { CopyArrayBuiltin("float_array_copy", VT_FLOAT_ARRAY); }
void bi_string_array_copy(int) { CopyArrayBuiltin("string_array_copy", VT_STRING_ARRAY); }

// The full name of get_variable and set_variable: "@GLOBAL" appended when no '@' follows
// the first character.
static std::string CompleteVariableName(const char* name)
{
    std::string n = name;
    bool at = false;
    // Starts at 1 because a leading '@' marks the scope: "@score" becomes "@score@GLOBAL", while
    // "@score@START" stays as it is.
    for (size_t i = 1; i < n.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(n[i]);
        // The second byte of a Shift-JIS character can equal '@', so both bytes are skipped
        // together.
        if (SjisLead(c) && i + 1 < n.size()) { ++i; continue; }
        if (c == '@') { at = true; break; }
    }
    if (!at) n += "@GLOBAL";
    return n;
}

void bi_get_variable(int)
{
    std::string n = CompleteVariableName(BiStr(0));
    Value* v = VarFindByHash(NameHash(n.c_str()));
    if (!v) {
        ScriptError("get_variable : 変数[ %s ]は存在しません", n.c_str());
        vm_push_int(0);
        return;
    }
    // The payload goes out as an int whatever the variable's type: a float variable holding 1.0
    // gives 1065353216, its bit pattern.
    vm_push_int(static_cast<int32_t>(v->payload));
}

void bi_get_variable_or_zero(int)
{
    std::string n = CompleteVariableName(BiStr(0));
    Value* v = VarFindByHash(NameHash(n.c_str()));
    // Nothing is reported for a missing name, so the script cannot tell it from a variable holding
    // 0.
    vm_push_int(v ? static_cast<int32_t>(v->payload) : 0);
}

void bi_set_variable(int)
{
    std::string n = CompleteVariableName(BiStr(0));
    // Raw bits are taken without conversion, and an existing variable keeps its own type; a new
    // one is created as int.
    uint32_t payload = BiArg(1).payload;
    int32_t scope;
    // The first character of the name alone picks the table; locals have no name lookup, only
    // stack positions.
    switch (n[0]) {
    case '#': scope = SC_ETERNAL; break;
    case '%': scope = SC_THREAD; break;
    case '@': scope = SC_GLOBAL; break;
    case '_':
        ScriptError("set_variable : [ %s ]ローカル変数は設定できません", n.c_str());
        vm_push_int(0);
        return;
    default:
        ScriptError("set_variable : [ %s ]変数名が間違っています", n.c_str());
        vm_push_int(0);
        return;
    }
    Value* v = VarCreate(NameHash(n.c_str()), VT_INT, scope, nullptr);
    if (v && (v->type == VT_INT || v->type == VT_FLOAT)) {
        v->payload = payload;
    } else if (v) {
        // A string or array variable keeps its block: a number in its place would be taken
        // for a block handle later.
        ScriptError("set_variable : [ %s ]は数値の変数ではありません", n.c_str());
    }
    vm_push_int(0);
}
