// interp.cpp -- the interpreter: fetches and executes instructions of the current thread
// until an instruction ends its turn. Dispatch is by computed goto where GCC or Clang
// builds it, else by a switch. The loader has checked every object's instruction stream
// (complete operands, jump targets on instruction starts, sane variable flags), so the
// handlers decode operands without bounds checks; what only run time can know (the stack
// depth, local indices) is checked with one compare where it is used.
#include "vm/object.h"
#include "vm/frameloop.h"
#include "vm/opcodes.h"
#include "services/services.h"
#include "platform/base.h"
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#if (defined(__GNUC__) || defined(__clang__)) && !defined(VELKIN_SWITCH_DISPATCH)
#define VK_COMPUTED_GOTO 1
#else
#define VK_COMPUTED_GOTO 0
#endif

#define LIKELY(x) __builtin_expect(!!(x), 1)
#define UNLIKELY(x) __builtin_expect(!!(x), 0)


void (*g_textHook)(const char* bytes, int len) = nullptr;
void (*g_messageHook)() = nullptr;
void (*g_controlHook)(const char* bytes, int len) = nullptr;

// ---- source-position log ---------------------------------------------------------------------

static char g_sourceLog[8192];
static size_t g_sourceLogLen = 0;

void SourceLogRestart(const char* objectName, int line)
{
    int n = std::snprintf(g_sourceLog, sizeof g_sourceLog, "%s.vks(%d)\n", objectName, line);
    g_sourceLogLen = n < 0 ? 0 : (static_cast<size_t>(n) < sizeof g_sourceLog ? static_cast<size_t>(n) : sizeof g_sourceLog - 1);
}

void SourceLogAppend(const char* bytes, int len)
{
    for (int i = 0; i < len && bytes[i] && g_sourceLogLen + 1 < sizeof g_sourceLog; ++i)
        g_sourceLog[g_sourceLogLen++] = bytes[i];
    g_sourceLog[g_sourceLogLen] = 0;
}

const char* SourceLogText() { return g_sourceLog; }

// ---- helpers -----------------------------------------------------------------------------------

static inline int16_t Rd16(const uint8_t* p) { return static_cast<int16_t>(p[0] | (p[1] << 8)); }
static inline uint16_t RdU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
static inline int32_t Rd32(const uint8_t* p) { int32_t v; std::memcpy(&v, p, 4); return v; }
static inline void Wr32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
static inline bool IsBlock(int32_t type) { return static_cast<uint32_t>(type - VT_STRING) <= VT_STRING_ARRAY - VT_STRING; }

// Copies a value field by field (see the assignment handler for why not as one record).
static inline void CopyValueFields(Value& d, const Value& s)
{
    // Relaxed atomic loads are never merged into one wide load by the compiler.
    uint32_t h = __atomic_load_n(&s.hash, __ATOMIC_RELAXED);
    int32_t t = __atomic_load_n(&s.type, __ATOMIC_RELAXED);
    int32_t sc = __atomic_load_n(&s.scope, __ATOMIC_RELAXED);
    uint32_t p = __atomic_load_n(&s.payload, __ATOMIC_RELAXED);
    d.hash = h; d.type = t; d.scope = sc; d.payload = p;
}

static inline float ToFloat(const Value& v)
{
    return v.type == VT_INT ? static_cast<float>(static_cast<int32_t>(v.payload)) : AsFloat(v.payload);
}

// Float to int, truncated toward zero; NaN gives 0 and values beyond the range saturate.
static inline int32_t FloatToInt(float f)
{
    if (!(f == f)) return 0;
    if (f >= 2147483648.0f) return INT32_MAX;
    if (f <= -2147483648.0f) return INT32_MIN;
    return static_cast<int32_t>(f);
}

static inline int32_t IntDiv(int32_t a, int32_t b)
{
    if (b == 0) return static_cast<int32_t>(static_cast<uint32_t>(a) * 10000u);
    if (b == -1) return static_cast<int32_t>(0u - static_cast<uint32_t>(a));
    return a / b;
}
static inline int32_t IntMod(int32_t a, int32_t b)
{
    if (b == 0 || b == -1) return 0;
    return a % b;
}

// The int compound assignments (x op= y) on 32-bit payloads: wrapping arithmetic, ÷ 0 gives
// × 10000, mod 0 gives 0, shift counts & 31 (>> arithmetic). Other operators leave a.
static inline uint32_t IntCompound(int aop, uint32_t a, uint32_t b)
{
    int32_t x = static_cast<int32_t>(a), y = static_cast<int32_t>(b);
    switch (aop) {
    case AOP_MUL: return a * b;
    case AOP_DIV: return static_cast<uint32_t>(IntDiv(x, y));
    case AOP_MOD: return static_cast<uint32_t>(IntMod(x, y));
    case AOP_ADD: return a + b;
    case AOP_SUB: return a - b;
    case AOP_SHL: return a << (b & 31);
    case AOP_SHR: return static_cast<uint32_t>(x >> (b & 31));
    case AOP_AND: return a & b;
    case AOP_XOR: return a ^ b;
    case AOP_OR: return a | b;
    default: return a;
    }
}

// Shift-JIS comparison with ASCII letters folded to lower case: characters compare by their
// codes (a double-byte character as lead x 256 + trail).
int SjisCompare(const char* a, const char* b, bool foldCase)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(a);
    const unsigned char* q = reinterpret_cast<const unsigned char*>(b);
    for (;;) {
        unsigned ca = *p, cb = *q;
        if (SjisLead(static_cast<unsigned char>(ca)) && p[1]) { ca = (ca << 8) | p[1]; p += 2; }
        else { if (foldCase && ca >= 'A' && ca <= 'Z') ca += 32; if (*p) ++p; }
        if (SjisLead(static_cast<unsigned char>(cb)) && q[1]) { cb = (cb << 8) | q[1]; q += 2; }
        else { if (foldCase && cb >= 'A' && cb <= 'Z') cb += 32; if (*q) ++q; }
        if (ca != cb) return ca < cb ? -1 : 1;
        if (ca == 0) return 0;
    }
}

static inline bool Truth(const Value& v)
{
    switch (v.type) {
    case VT_INT: return v.payload != 0;
    case VT_FLOAT: return AsFloat(v.payload) != 0.0f;
    case VT_STRING: return v.payload && StrBlock(v.payload)->size > 1;
    default: return v.payload != 0;
    }
}

void ThreadFault(const char* fmt, ...)
{
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    ScriptError("%s", buf);
    if (g_thread) g_thread->termination = -1;
    g_yield = YIELD_WAIT;
}

// Whether any of the values [p, e) may hold a string or an array (every type but int and
// float), and their release.
static inline bool MayHoldBlock(const Value* p, const Value* e)
{
    int32_t types = 0;
    for (; p < e; ++p) types |= p->type;
    return (types & ~1) != 0;
}
static __attribute__((noinline)) void ReleaseValues(const Value* p, const Value* e)
{
    for (; p < e; ++p) ValueRelease(*p);
}

// The return instruction, performed in a loop over frames cut short by termination.
static void DoReturn(ScriptThread* t)
{
    for (;;) {
        CallFrame* f = &t->frames[t->depth];
        if (f->finallyTarget) {
            f->pc = f->finallyTarget;
            f->finallyTarget = nullptr;
            return;
        }
        if (t->depth == 0) {
            switch (t->termination) {
            case 0: t->termination = 1; break;
            case 2: t->termination = 3; break;
            case 4: t->termination = -1; break;
            case 1: case 3: if (f->pc) f->pc -= 2; break;
            default: break;
            }
            g_yield = YIELD_WAIT;
            return;
        }
        CallFrame* c = f - 1;
        --t->depth;
        if (t == g_thread) g_frame = c;
        Value* st = t->stack;
        int32_t base = c->stackTop, top = f->stackTop;
        if (!c->discard) {
            if (top > base) {
                for (int32_t k = base; k < top - 1; ++k) ValueRelease(st[k]);
                st[base] = st[top - 1];
            } else {
                st[base] = Value{0, VT_INT, SC_LOCAL, 0};
            }
            c->stackTop = base + 1;
            if (c->stackTop >= t->stackCapacity - 8) StackGrow(t);
        } else {
            for (int32_t k = base; k < top; ++k) ValueRelease(st[k]);
        }
        if (c->pc) return;
    }
}

// The lowest stack entry an instruction may consume: the frame's locals base. Below it lie
// the arguments and their count, and below those the callers' values, which a callee taking
// them would leave to be released twice. (Built-ins are held to the same bound.)
static inline int32_t FrameFloor(const ScriptThread* t)
{
    return t->frames[t->depth].localsBase;
}

// Performs a return of the current frame now (used by built-ins that entered a frame they
// cannot run, such as an object without entry point).
void VmReturnNow()
{
    if (g_thread) DoReturn(g_thread);
}

// ---- variable access ---------------------------------------------------------------------------

// The variable of a reference (flags, hash, slot at o); created with the default value of
// type when missing. Null (reported, thread stopped) for a local index outside the stack.
static inline Value* VarRef(const uint8_t* o, int32_t type)
{
    int flags = RdU16(o);
    int scope = (flags >> kVarScopeShift) & 7;
    uint32_t hash = static_cast<uint32_t>(Rd32(o + 2));
    uint8_t* slot = const_cast<uint8_t*>(o + 6);
    if (scope == SC_GLOBAL) {
        uint16_t c = RdU16(slot);
        if (LIKELY(c < static_cast<uint32_t>(g_globalVars.count) && g_globalVars.vars[c].hash == hash))
            return &g_globalVars.vars[c];
    } else if (scope == SC_LOCAL) {
        int32_t i = g_frame->localsBase + Rd16(slot);
        if (LIKELY(i >= 1 && i < g_frame->stackTop)) return &g_thread->stack[i];
        ThreadFault("ローカル変数[%d]がスタックの外を指しています", Rd16(slot));
        return nullptr;
    }
    Value* v = VarCreate(hash, type, scope, slot);
    if (!v) ThreadFault("変数の指定が正しくありません");
    return v;
}

static void ReportTypeMismatch()
{
    ScriptError("発見した変数のタイプが違うエラー\nスタックに積まれて居ないのに参照したんではないか？");
}

// Loads a variable (0x802): the pushed value, with the increment mode applied to the
// variable and the unary operation to the copy.
static inline bool LoadVar(const uint8_t* o, Value* out)
{
    int flags = RdU16(o);
    int type = (flags >> kVarTypeShift) & 7;
    Value* v = VarRef(o, type);
    if (!v) return false;
    uint32_t hash = static_cast<uint32_t>(Rd32(o + 2));
    if (UNLIKELY(v->type != type) && !(type == VT_FLOAT && v->type == VT_INT)) {
        ReportTypeMismatch();
        if (IsBlock(type)) { *out = DefaultValue(type); out->hash = hash; return true; }
        if (IsBlock(v->type)) { *out = Value{hash, type, SC_LOCAL, 0}; return true; }
    }
    if (IsBlock(type)) {
        ValueRetain(*v);
        *out = Value{hash, type, SC_LOCAL, v->payload};
        return true;
    }
    uint32_t p = v->payload;
    int inc = flags & kVarIncMask;
    if (inc) {
        uint32_t np;
        if (type == VT_INT) np = (inc == 1 || inc == 3) ? p + 1 : p - 1;
        else np = FloatBits(AsFloat(p) + ((inc == 1 || inc == 3) ? 1.0f : -1.0f));
        if (inc <= 4) {
            v->payload = np;
            if (inc <= 2) p = np;
        }
    }
    switch ((flags >> kVarUnaryShift) & 3) {
    case 1: p = type == VT_INT ? 0u - p : (p ^ 0x80000000u); break;
    case 2: if (type == VT_INT) p = p == 0; break;
    case 3: if (type == VT_INT) p = ~p; break;
    default: break;
    }
    *out = Value{hash, type, SC_LOCAL, p};
    return true;
}

// The array of an element instruction, made a 1 x 1 x 1 array when missing or not an array.
static ArrayBlock* ElementArray(const uint8_t* o, int elemType, Value** var)
{
    Value* v = VarRef(o, VT_INT);
    if (!v) return nullptr;
    if (!IsBlock(v->type) || v->type == VT_STRING) {
        ScriptError("Array : イニシャライズされていない配列を参照しました");
        Value old = *v;
        v->type = elemType + VT_INT_ARRAY;
        v->payload = NewArray(v->type, 1, 1, 1);
        ValueRelease(old);
    }
    *var = v;
    ArrayBlock* a = ArrBlock(v->payload);
    if (a->a == 0) { ScriptError("配列が初期化されていません。"); return nullptr; }
    return a;
}

// Takes an element's indices (1-3, the loader checked) off the top of the stack, the last on top.
static inline void PopIndices(CallFrame* f, Value* st, int dims, int32_t idx[3])
{
    int32_t ib = f->stackTop - dims;
    for (int i = 0; i < dims; ++i) idx[i] = static_cast<int32_t>(st[ib + i].payload);
    for (int i = 0; i < dims; ++i) ValueRelease(st[ib + i]);
    f->stackTop = ib;
}

// Runs an element assignment: stack [value, i1 .. id] (id on top).
static bool ElementAssign(uint16_t op, const uint8_t* o)
{
    ScriptThread* t = g_thread;
    CallFrame* f = g_frame;
    bool keep = op < kOpElemDiscard;
    int code = op - (keep ? kOpElemKeep : kOpElemDiscard);
    int aop = code >> 3, et = code & 7;
    int flags = RdU16(o);
    int dims = (flags >> kVarDimShift) & 7;
    if (f->stackTop - 1 - dims < FrameFloor(t)) { ThreadFault("スタックの値が足りません"); return false; }
    Value* st = t->stack;
    int32_t idx[3];
    PopIndices(f, st, dims, idx);
    Value* var;
    ArrayBlock* arr = ElementArray(o, et, &var);
    if (!arr) return !g_yield;
    Value& val = st[f->stackTop - 1];
    if (var == &val) { ThreadFault("ローカル変数[%d]がスタックの外を指しています", Rd16(o + 6)); return false; }
    if ((var->type == VT_STRING_ARRAY) != (et == 2)) {
        ReportTypeMismatch();
        if (!keep) { ValueRelease(val); --f->stackTop; }
        return true;
    }
    uint32_t& e = arr->elem[ArrayElementIndex(arr, dims, idx)];
    if (et == 2) {
        if (aop == AOP_SET) {
            uint32_t nh = val.type == VT_STRING ? (ValueRetain(val), val.payload) : NewString("", 1);
            ValueRelease(Value{0, VT_STRING, 0, e});
            e = nh;
        } else if (aop == AOP_ADD) {
            uint32_t nh = NewStringConcat(StrText(e), ValueText(val));
            ValueRelease(Value{0, VT_STRING, 0, e});
            e = nh;
            ValueRelease(val);
            if (keep) { ValueRetain(Value{0, VT_STRING, 0, nh}); val = Value{0, VT_STRING, SC_LOCAL, nh}; }
            else --f->stackTop;
            return true;
        }
        if (!keep) { ValueRelease(val); --f->stackTop; }
        return true;
    }
    if (et == 1) {
        float x = AsFloat(e), y = ToFloat(val);
        switch (aop) {
        case AOP_SET: e = val.payload; break;
        case AOP_MUL: e = FloatBits(x * y); break;
        case AOP_DIV: e = FloatBits(y == 0.0f ? x * 10000.0f : x / y); break;
        case AOP_ADD: e = FloatBits(x + y); break;
        case AOP_SUB: e = FloatBits(x - y); break;
        default: break;
        }
    } else {
        if (aop == AOP_SET) {
            e = val.payload;
        } else {
            e = IntCompound(aop, e, val.payload);
            // the keep form leaves the right operand, except int *= which leaves the product
            if (aop == AOP_MUL && keep) { ValueRelease(val); val = Value{0, VT_INT, SC_LOCAL, e}; }
        }
    }
    if (!keep) { ValueRelease(val); --f->stackTop; }
    return true;
}

// Loads an array element (0x837): stack [i1 .. id] (id on top) -> the element.
static bool ElementLoad(const uint8_t* o)
{
    ScriptThread* t = g_thread;
    CallFrame* f = g_frame;
    int flags = RdU16(o);
    int dims = (flags >> kVarDimShift) & 7;
    int et = (flags >> kVarTypeShift) & 7;
    if (f->stackTop - dims < FrameFloor(t)) { ThreadFault("スタックの値が足りません"); return false; }
    Value* st = t->stack;
    int32_t idx[3];
    PopIndices(f, st, dims, idx);
    Value* var;
    ArrayBlock* arr = ElementArray(o, et, &var);
    if (!arr) { if (!g_yield) vm_push_int(0); return !g_yield; }
    uint32_t hash = static_cast<uint32_t>(Rd32(o + 2));
    if ((var->type == VT_STRING_ARRAY) != (et == 2)) {
        ReportTypeMismatch();
        Value d = DefaultValue(et);
        d.hash = hash;
        vm_push_value(d);
        return true;
    }
    uint32_t& e = arr->elem[ArrayElementIndex(arr, dims, idx)];
    if (et == 2) {
        ValueRetain(Value{0, VT_STRING, 0, e});
        vm_push_value(Value{hash, VT_STRING, SC_LOCAL, e});
        return true;
    }
    uint32_t p = e;
    int inc = flags & kVarIncMask;
    if (inc >= 1 && inc <= 4) {
        bool up = inc == 1 || inc == 3;
        uint32_t np = et == 0 ? (up ? p + 1 : p - 1) : FloatBits(AsFloat(p) + (up ? 1.0f : -1.0f));
        e = np;
        if (inc <= 2) p = np;
    }
    switch ((flags >> kVarUnaryShift) & 3) {
    case 1: p = et == 0 ? 0u - p : (p ^ 0x80000000u); break;
    case 2: if (et == 0) p = p == 0; break;
    case 3: if (et == 0) p = ~p; break;
    default: break;
    }
    vm_push_value(Value{hash, et, SC_LOCAL, p});
    return true;
}

// Assignment to a variable, compound operators (=, handled in the loop, excluded).
static bool CompoundAssign(uint16_t op, const uint8_t* o)
{
    CallFrame* f = g_frame;
    bool keep = op < kOpAssignDiscard;
    int code = op - (keep ? kOpAssignKeep : kOpAssignDiscard);
    int aop = code >> 3, type = code & 7;
    if (f->stackTop - 1 < FrameFloor(g_thread)) { ThreadFault("スタックの値が足りません"); return false; }
    Value* var = VarRef(o, type);
    if (!var) return false;
    Value* val = &g_thread->stack[f->stackTop - 1];
    if (var == val) { ThreadFault("ローカル変数[%d]がスタックの外を指しています", Rd16(o + 6)); return false; }
    if (type == VT_STRING) {
        uint32_t nh = NewStringConcat(ValueText(*var), ValueText(*val));
        Value old = *var;
        var->type = VT_STRING;
        var->payload = nh;
        ValueRelease(old);
        ValueRelease(*val);
        if (keep) { ValueRetain(*var); *val = Value{var->hash, VT_STRING, SC_LOCAL, nh}; }
        else --f->stackTop;
        return true;
    }
    if (IsBlock(var->type)) { Value old = *var; *var = Value{var->hash, type, var->scope, 0}; ValueRelease(old); }
    if (IsBlock(val->type)) { ValueRelease(*val); *val = Value{0, VT_INT, SC_LOCAL, 0}; }
    uint32_t r;
    if (type == VT_FLOAT) {
        float x = ToFloat(*var), y = ToFloat(*val), z = x;
        switch (aop) {
        case AOP_MUL: z = x * y; break;
        case AOP_DIV: z = x / (y == 0.0f ? 0.00001f : y); break;
        case AOP_ADD: z = x + y; break;
        case AOP_SUB: z = x - y; break;
        default: break;
        }
        r = FloatBits(z);
    } else {
        r = IntCompound(aop, var->payload, val->payload);
    }
    var->type = type;
    var->payload = r;
    if (keep) *val = Value{var->hash, type, SC_LOCAL, r};
    else --f->stackTop;
    return true;
}

// Switch case tests: compares the switch value with the top value (left on the stack) and
// tells whether the test matches.
static bool CaseMatches(uint16_t op)
{
    const Value& top = g_thread->stack[g_frame->stackTop - 1];
    Value* sv = VarFind(kSwitchHash, SC_THREAD, nullptr);
    Value zero = {kSwitchHash, VT_INT, SC_THREAD, 0};
    const Value& s = sv ? *sv : zero;
    int cmp;
    switch (top.type) {
    case VT_INT: {
        int32_t a = s.type == VT_FLOAT ? FloatToInt(AsFloat(s.payload)) : static_cast<int32_t>(s.payload);
        int32_t b = static_cast<int32_t>(top.payload);
        cmp = a < b ? -1 : (a > b ? 1 : 0);
        break;
    }
    case VT_FLOAT: {
        float a = ToFloat(s), b = AsFloat(top.payload);
        cmp = a < b ? -1 : (a > b ? 1 : (a == b ? 0 : 2));
        break;
    }
    case VT_STRING:
        cmp = SjisCompare(ValueText(s), ValueText(top), true);
        break;
    default:
        cmp = (s.type == top.type && s.payload == top.payload) ? 0 : 2;
        break;
    }
    switch (op) {
    case OP_CASE_EQ: return cmp == 0;
    case OP_CASE_LT: return cmp == -1;
    case OP_CASE_GT: return cmp == 1;
    case OP_CASE_GE: return cmp == 1 || cmp == 0;
    case OP_CASE_LE: return cmp == -1 || cmp == 0;
    default: return false;
    }
}

static void ExitJump(ScriptThread* t)
{
    for (int d = t->depth; d >= 0; --d) {
        CallFrame* fr = &t->frames[d];
        if (fr->exitTarget && reinterpret_cast<uintptr_t>(fr->pc) < reinterpret_cast<uintptr_t>(fr->exitTarget)) {
            fr->pc = fr->exitTarget;
            fr->exitTarget = nullptr;
            fr->wakeTime = 0;
            return;
        }
    }
}

static void CheckParams(const uint8_t* o)
{
    ScriptThread* t = g_thread;
    CallFrame* f = g_frame;
    int n = Rd16(o);
    const uint8_t* types = o + 2;
    int32_t lb = f->localsBase;
    int32_t passed = static_cast<int32_t>(t->stack[lb - 1].payload);
    if (passed < n) {
        ScriptError("関数のパラメータが不足しています。");
        for (int k = n - 1; k >= 0; --k) vm_push_value(DefaultValue(types[k]));
        vm_push_int(n);
        f->localsBase = f->stackTop;
        return;
    }
    for (int k = 1; k <= n; ++k) {
        int32_t i = lb - 1 - k;
        if (i < 1 || t->stack[i].type != types[k - 1])
            ScriptError("関数のパラメータが(%d個中、%d番目)間違っています。", n, k);
    }
}

// ---- the line instruction --------------------------------------------------------------------------

// Whether the line instruction has more to do than set the line and the read marks: an
// always-read list or a debugger link. Only a call out of the fetch loop (a built-in) can
// change either, so it is looked at when a turn starts and again after each such call.
static bool g_lineHooks = false;
static inline void LineHooksRecheck() { g_lineHooks = !g_alwaysReadList.empty() || DebuggerActive(); }

// Sets the mark of a line; the already-read flag becomes the mark's previous value. Bit
// (n mod 8) of byte n / 8 is bit (n mod 32) of the little-endian word at byte (n / 32) x 4,
// which the record's spare bytes keep inside its bitmap.
static inline void MarkLine(uint8_t* bits, int line)
{
    uint8_t* at = bits + (static_cast<uint32_t>(line) >> 5) * 4;
    uint32_t word;
    std::memcpy(&word, at, 4);
    uint32_t seen = (word >> (line & 31)) & 1;
    g_alreadyRead = static_cast<int>(seen);
    // Written only when it changes: lines that run again and again then leave the memory
    // alone instead of chaining each line's read to the last line's write.
    if (UNLIKELY(!seen)) {
        word |= 1u << (line & 31);
        std::memcpy(at, &word, 4);
    }
}

// The read-mark work of a line instruction when the marks are not at hand: only the main
// thread keeps marks, in the record of the object that holds the program counter (looked up
// on the frame's first line and kept in the frame). An object without marks clears the
// already-read flag at depth 0. The record's bits and line count are handed back to be kept
// at hand for the frame's next lines (a count of 0: none to keep; while an always-read list
// or the debugger link is active every line comes here).
static void LineMarksSlow(ScriptThread* th, CallFrame* f, const uint8_t* pc, int line, uint8_t** bits, uint32_t* lines)
{
    *lines = 0;
    if (th->id != 0) return;
    ReadMarks* rm = f->readMarks;
    if (!rm) {
        ScriptObject* o = ObjectOfAddressFast(pc);
        f->readMarks = rm = (o && o->readMarks) ? o->readMarks : kNoReadMarks;
    }
    if (rm == kNoReadMarks) {
        if (th->depth == 0) g_alreadyRead = 0;
        return;
    }
    if (static_cast<uint32_t>(line) < static_cast<uint32_t>(rm->lineCount)) MarkLine(rm->bits, line);
    *bits = rm->bits;
    *lines = g_lineHooks ? 0 : static_cast<uint32_t>(rm->lineCount);
}

// The rest of a line instruction while an always-read list or the debugger link is active.
static void LineHooks(int line, const uint8_t* pc)
{
    if (!g_alwaysReadList.empty()) {
        ScriptObject* o = ObjectOfAddressFast(pc);
        if (o && std::strstr(g_alwaysReadList.c_str(), o->name)) g_alreadyRead = 1;
    }
    if (DebuggerActive()) DebuggerLine(line);
}

// ---- the fetch loop ------------------------------------------------------------------------------

#ifdef VELKIN_STEP_LIMIT
uint64_t g_vmStepBudget = UINT64_MAX;
#endif

// The int operators as the handlers and the fused sequences compute them: x, y the operands
// as signed ints, ux, uy as their payloads.
#define VK_ARITH(X) X(MUL, ux * uy) X(DIV, static_cast<uint32_t>(IntDiv(x, y))) X(MOD, static_cast<uint32_t>(IntMod(x, y))) \
    X(ADD, ux + uy) X(SUB, ux - uy) X(SHR, static_cast<uint32_t>(x >> (uy & 31))) X(SHL, ux << (uy & 31)) \
    X(XOR, ux ^ uy) X(BAND, ux & uy) X(BOR, ux | uy)
// The int comparisons: their value (>= gives -1 for true) and their truth.
#define VK_CMP(X) X(LT, x < y ? 1 : 0, x < y) X(LE, x <= y ? 1 : 0, x <= y) X(GT, x > y ? 1 : 0, x > y) \
    X(GE, x >= y ? -1 : 0, x >= y) X(EQ, x == y ? 1 : 0, x == y) X(NE, x != y ? 1 : 0, x != y)

// GCC advises against global common-subexpression elimination around computed gotos.
#if VK_COMPUTED_GOTO && defined(__GNUC__) && !defined(__clang__)
__attribute__((optimize("no-gcse", "no-crossjumping")))
#endif
void RunThread(ScriptThread* t)
{
    (void)t;
    LineHooksRecheck();
    if (!g_thread) return;
    if (!g_frame->pc) DoReturn(g_thread);
    if (g_yield) goto finish;
    {
    ScriptThread* th = g_thread;
    CallFrame* f = g_frame;
    const uint8_t* pc = f->pc;
    Value* st = th->stack;
    int32_t top = f->stackTop;   // the frame's stack top, written back before anything else reads it
    int32_t limit = th->stackCapacity - 8;   // a push that reaches it grows the stack
    int32_t lb = f->localsBase;              // the frame's locals base (the frame keeps it too)
    uint16_t op;                             // the opcode, for the handlers shared by several
    // The code the program counter runs in, and its dispatch stream at pc + xd.
    const CodeRange* cr = nullptr;
    intptr_t xd = 0;
    // The current frame's read marks at hand (main thread only): while markLines is not 0
    // they are the bits and the line count of the record in the frame's cache.
    uint8_t* markBits = nullptr;
    uint32_t markLines = 0;
    // The stretch of this turn in which those marks stay as they are (line stamps, object.h):
    // a new one whenever marks come to hand, none while they are not.
    uint16_t stretch = kNoLineStretch;

#define SYNC_OUT() (f->pc = pc, f->stackTop = top)
#define RESYNC() (st = th->stack, top = f->stackTop, limit = th->stackCapacity - 8, lb = f->localsBase)
    // After a call out of the loop: the thread, its frame, its code and its marks may all
    // have changed.
#define RELOAD() do { th = g_thread; f = g_frame; pc = f->pc; st = th->stack; top = f->stackTop; \
        limit = th->stackCapacity - 8; lb = f->localsBase; FORGET_MARKS(); \
        LineHooksRecheck(); ENTER_CODE(); } while (0)
    // The program counter moved into other code: its range and dispatch stream.
#define ENTER_CODE() do { if (UNLIKELY(!cr || !InCodeRange(cr, pc))) { cr = FindCodeRange(pc); \
        if (UNLIKELY(!cr)) { SYNC_OUT(); ThreadFault("実行位置がコードの外です"); goto finish; } } \
        xd = cr->xd; } while (0)
#define TOP top
#define FORGET_MARKS() (markLines = 0, stretch = kNoLineStretch)
#define NEED(n) do { if (UNLIKELY(top - (n) < lb)) { SYNC_OUT(); ThreadFault("スタックの値が足りません"); goto finish; } } while (0)
#define PUSHV(v) do { st[top] = (v); ++top; \
        if (UNLIKELY(top >= limit)) { StackGrow(th); st = th->stack; limit = th->stackCapacity - 8; } } while (0)
#define AFTER_CALL_OUT() do { if (g_yield || !g_thread) goto finish; RELOAD(); NEXT; } while (0)
#define OPCODE() (op = RdU16(pc - 2))
    // A local index inside the stack (below the stack top, above the permanent entry 0).
#define LOCAL_OK(i) (static_cast<uint32_t>((i) - 1) < static_cast<uint32_t>(top - 1))
    // The same, below the value on top (which the instruction consumes).
#define LOCAL_BELOW_TOP(i) (static_cast<uint32_t>((i) - 1) < static_cast<uint32_t>(top - 2))
#define RD_U32(p) static_cast<uint32_t>(Rd32(p))
    // The line: kept in the frame; in the main thread its read mark is set (the frame's marks
    // at hand in the common case); the always-read list and the debugger link when active.
    // A line whose mark was found set in this stretch carries the stretch as its stamp (at
    // stamp) and needs nothing more than the line and the flag.
#define LINE_WORK(line, stamp) do { f->line = (line); \
        if (LIKELY(static_cast<uint32_t>(line) < markLines)) { MarkLine(markBits, (line)); std::memcpy(stamp, &stretch, 2); break; } \
        LineMarksSlow(th, f, pc, (line), &markBits, &markLines); \
        if (UNLIKELY(g_lineHooks)) { SYNC_OUT(); LineHooks((line), pc); RESYNC(); FORGET_MARKS(); break; } \
        if (markLines) { stretch = NewLineStretch(); \
            if (static_cast<uint32_t>(line) < markLines) std::memcpy(stamp, &stretch, 2); } } while (0)
#define STAMP_AT(p) const_cast<uint8_t*>((p) + xd)

#ifdef VELKIN_STEP_LIMIT
    // Fuzzing builds: once the step budget is spent the turn ends at the next instruction,
    // as a turn ends in a wait, so that a script that loops for ever cannot stall the fuzzer.
#define STEP_CHECK() do { if (UNLIKELY(g_vmStepBudget == 0)) { SYNC_OUT(); g_yield = YIELD_TURN; goto finish; } \
        --g_vmStepBudget; } while (0)
#else
#define STEP_CHECK() do {} while (0)
#endif

    ENTER_CODE();

#if VK_COMPUTED_GOTO
    // Every 16-bit value has an entry: a program counter can only stand on an instruction
    // start, but nothing read from the stream can lead outside the table.
    static void* table[65536];
    static bool tableBuilt = false;
    if (UNLIKELY(!tableBuilt)) {
        for (int i = 0; i < 65536; ++i) table[i] = &&L_BAD;
        table[XOP_UNKNOWN] = &&L_UNKNOWN;
        table[XOP_BAD] = &&L_BAD;
        table[XOP_END] = &&L_END;
#define VK_FILL(name, code, form) table[XOP_##name] = &&L_##name;
        VELKIN_OPCODES(VK_FILL)
#undef VK_FILL
#define VK_FILL_FUSED(name) table[XOP_##name] = &&L_##name;
        VELKIN_FUSED_XOPS(VK_FILL_FUSED)
#undef VK_FILL_FUSED
        // A line instruction with the instruction after it.
        table[XOP_UNKNOWN + kXopLineShift] = &&L_LN_UNKNOWN;
#define VK_FILL_LN(name, ...) table[XOP_##name + kXopLineShift] = &&L_LN_##name;
        VELKIN_OPCODES(VK_FILL_LN)
        VELKIN_FUSED_XOPS(VK_FILL_LN)
#undef VK_FILL_LN
        tableBuilt = true;
    }
#define OPCASE(name) L_##name:
#define NEXT do { STEP_CHECK(); uint16_t x_; std::memcpy(&x_, pc + xd, 2); pc += 2; goto *table[x_]; } while (0)
    NEXT;
#else
#define OPCASE(name) case XOP_##name: L_##name:
#define NEXT goto dispatch
dispatch:
    STEP_CHECK();
    {
    uint16_t x_;
    std::memcpy(&x_, pc + xd, 2);
    pc += 2;
    if (x_ >= XOP_LINE_FIRST) {   // a line instruction, then the one after it
        int line = Rd16(pc);
        LINE_WORK(line, STAMP_AT(pc));
        pc += 4;
        x_ = static_cast<uint16_t>(x_ - kXopLineShift);
    }
    switch (x_) {
    default:
#endif

    OPCASE(UNKNOWN) {
        OPCODE();
        SYNC_OUT();
        ScriptError("コード[%04X]は定義されていません", op);
        NEXT;
    }

    // ---- binary operators on ints: payloads as they are, a's record kept ----
#define BIN_INT(NAME, EXPR) OPCASE(NAME##_I) { \
        NEED(2); Value* a = &st[TOP - 2]; Value* b = &st[TOP - 1]; \
        if (UNLIKELY((a->type | b->type) & ~1)) { \
            if (IsBlock(a->type)) { ValueRelease(*a); a->type = VT_INT; a->payload = 0; } \
            if (IsBlock(b->type)) { ValueRelease(*b); b->payload = 0; } } \
        [[maybe_unused]] uint32_t ux = a->payload, uy = b->payload; \
        [[maybe_unused]] int32_t x = static_cast<int32_t>(ux), y = static_cast<int32_t>(uy); \
        a->payload = (EXPR); --TOP; NEXT; }
    VK_ARITH(BIN_INT)
#undef BIN_INT
#define CMP_INT(NAME, VAL, TRUTH) OPCASE(NAME##_I) { \
        NEED(2); Value* a = &st[TOP - 2]; Value* b = &st[TOP - 1]; \
        if (UNLIKELY((a->type | b->type) & ~1)) { \
            if (IsBlock(a->type)) { ValueRelease(*a); a->type = VT_INT; a->payload = 0; } \
            if (IsBlock(b->type)) { ValueRelease(*b); b->payload = 0; } } \
        int32_t x = static_cast<int32_t>(a->payload), y = static_cast<int32_t>(b->payload); \
        a->payload = static_cast<uint32_t>(VAL); --TOP; NEXT; }
    VK_CMP(CMP_INT)
#undef CMP_INT
    OPCASE(LAND_I) OPCASE(LOR_I) {
        OPCODE();
        NEED(2); Value* a = &st[TOP - 2]; Value* b = &st[TOP - 1];
        if (UNLIKELY((a->type | b->type) & ~1)) {
            if (IsBlock(a->type)) { ValueRelease(*a); a->type = VT_INT; a->payload = 0; }
            if (IsBlock(b->type)) { ValueRelease(*b); b->payload = 0; } }
        bool x = a->payload != 0, y = b->payload != 0;
        a->payload = (op == OP_LAND_I ? (x && y) : (x || y)) ? 1 : 0;
        --TOP;
        NEXT;
    }

    // ---- binary operators on floats: an int operand is converted ----
#define BIN_FLT(NAME, RTYPE, EXPR) OPCASE(NAME) { \
        NEED(2); Value* a = &st[TOP - 2]; Value* b = &st[TOP - 1]; \
        if (UNLIKELY((a->type | b->type) & ~1)) { \
            if (IsBlock(a->type)) { ValueRelease(*a); a->type = VT_FLOAT; a->payload = 0; } \
            if (IsBlock(b->type)) { ValueRelease(*b); b->type = VT_FLOAT; b->payload = 0; } } \
        float x = ToFloat(*a), y = ToFloat(*b); \
        a->type = RTYPE; \
        if (RTYPE == VT_FLOAT) a->payload = FloatBits(static_cast<float>(EXPR)); \
        else a->payload = static_cast<uint32_t>(static_cast<int32_t>(EXPR)); \
        --TOP; NEXT; }

    BIN_FLT(MUL_F, VT_FLOAT, x * y)
    BIN_FLT(DIV_F, VT_FLOAT, x / (y == 0.0f ? 0.00001f : y))
    BIN_FLT(ADD_F, VT_FLOAT, x + y)
    BIN_FLT(SUB_F, VT_FLOAT, x - y)
    BIN_FLT(LE_F, VT_INT, x <= y ? 1 : 0)
    BIN_FLT(LT_F, VT_INT, x < y ? -1 : 0)
    BIN_FLT(GE_F, VT_INT, x >= y ? -1 : 0)
    BIN_FLT(GT_F, VT_INT, x > y ? 1 : 0)
    BIN_FLT(EQ_F, VT_INT, x == y ? 1 : 0)
    BIN_FLT(NE_F, VT_INT, x != y ? 1 : 0)

    // ---- strings: both operands released, the result is new ----
    OPCASE(ADD_S) {
        NEED(2);
        Value* a = &st[TOP - 2]; Value* b = &st[TOP - 1];
        uint32_t h = NewStringConcat(ValueText(*a), ValueText(*b));
        ValueRelease(*a); ValueRelease(*b);
        *a = Value{0, VT_STRING, SC_LOCAL, h};
        --TOP;
        NEXT;
    }
#define BIN_STR(NAME, EXPR) OPCASE(NAME) { \
        NEED(2); Value* a = &st[TOP - 2]; Value* b = &st[TOP - 1]; \
        int c = SjisCompare(ValueText(*a), ValueText(*b), true); \
        ValueRelease(*a); ValueRelease(*b); \
        *a = Value{0, VT_INT, SC_LOCAL, static_cast<uint32_t>((EXPR) ? 1 : 0)}; --TOP; NEXT; }
    BIN_STR(LE_S, c <= 0)
    BIN_STR(LT_S, c < 0)
    BIN_STR(GE_S, c >= 0)
    BIN_STR(GT_S, c > 0)
    BIN_STR(EQ_S, c == 0)
    BIN_STR(NE_S, c != 0)

    // ---- arrays: equal when they are the same block ----
    OPCASE(EQ_IA) OPCASE(EQ_FA) OPCASE(EQ_SA) OPCASE(NE_IA) OPCASE(NE_FA) OPCASE(NE_SA) {
        OPCODE();
        NEED(2);
        Value* a = &st[TOP - 2]; Value* b = &st[TOP - 1];
        bool same = a->payload == b->payload && IsBlock(a->type) == IsBlock(b->type);
        ValueRelease(*a); ValueRelease(*b);
        bool eq = op < OP_NE_I;
        *a = Value{0, VT_INT, SC_LOCAL, static_cast<uint32_t>(same == eq ? 1 : 0)};
        --TOP;
        NEXT;
    }

    // ---- unary operators, in place ----
    OPCASE(NOT_I) OPCASE(BNOT_I) OPCASE(NEG_I) {
        OPCODE();
        NEED(1);
        Value* a = &st[TOP - 1];
        if (UNLIKELY(IsBlock(a->type))) { ValueRelease(*a); *a = Value{0, VT_INT, SC_LOCAL, 0}; }
        if (op == OP_NOT_I) a->payload = a->payload == 0;
        else if (op == OP_BNOT_I) a->payload = ~a->payload;
        else a->payload = 0u - a->payload;
        NEXT;
    }
    OPCASE(NEG_F) {
        NEED(1);
        Value* a = &st[TOP - 1];
        if (a->type == VT_FLOAT) a->payload ^= 0x80000000u;
        else if (a->type == VT_INT) a->payload = 0u - a->payload;
        NEXT;
    }
    OPCASE(NOT_F) OPCASE(UNARY_NOP_1A8) OPCASE(UNARY_NOP_1A9) { NEXT; }

    // ---- assignment "=" to a variable ----
    OPCASE(SET_I) OPCASE(SET_F) OPCASE(SET_S) OPCASE(SET_IA) OPCASE(SET_FA) OPCASE(SET_SA)
    OPCASE(SET_I_D) OPCASE(SET_F_D) OPCASE(SET_S_D) OPCASE(SET_IA_D) OPCASE(SET_FA_D) OPCASE(SET_SA_D) {
        OPCODE();
        NEED(1);
        const uint8_t* o = pc;
        pc += 8;
        bool keep = op < kOpAssignDiscard;
        int type = (op - (keep ? kOpAssignKeep : kOpAssignDiscard)) & 7;
        Value* v = &st[TOP - 1];
        if (type == VT_INT && v->type == VT_FLOAT) { v->type = VT_INT; v->payload = static_cast<uint32_t>(FloatToInt(AsFloat(v->payload))); }
        else if (type == VT_FLOAT && v->type == VT_INT) { v->type = VT_FLOAT; v->payload = FloatBits(static_cast<float>(static_cast<int32_t>(v->payload))); }
        uint32_t hash = RD_U32(o + 2);
        v->hash = hash;
        f->stackTop = top;
        Value* var = VarRef(o, v->type);
        if (UNLIKELY(!var)) { SYNC_OUT(); goto finish; }
        v = &st[TOP - 1];
        // Field by field: a whole-record copy right after the narrow stores that built the
        // value would wait for them instead of forwarding.
        int32_t oldType = var->type;
        uint32_t oldPayload = var->payload;
        int32_t newType = v->type;
        var->type = newType;
        var->payload = v->payload;
        var->hash = hash;
        if (UNLIKELY(IsBlock(newType)) && keep) ValueRetain(*v);
        if (!keep) --TOP;
        if (UNLIKELY(IsBlock(oldType))) ValueRelease(Value{0, oldType, 0, oldPayload});
        NEXT;
    }

    // ---- compound assignment to a variable ----
    OPCASE(MULSET_I) OPCASE(MULSET_F) OPCASE(DIVSET_I) OPCASE(DIVSET_F) OPCASE(MODSET_I) OPCASE(ADDSET_I)
    OPCASE(ADDSET_F) OPCASE(ADDSET_S) OPCASE(SUBSET_I) OPCASE(SUBSET_F) OPCASE(SHLSET_I) OPCASE(SHRSET_I)
    OPCASE(ANDSET_I) OPCASE(XORSET_I) OPCASE(ORSET_I)
    OPCASE(MULSET_I_D) OPCASE(MULSET_F_D) OPCASE(DIVSET_I_D) OPCASE(DIVSET_F_D) OPCASE(MODSET_I_D) OPCASE(ADDSET_I_D)
    OPCASE(ADDSET_F_D) OPCASE(ADDSET_S_D) OPCASE(SUBSET_I_D) OPCASE(SUBSET_F_D) OPCASE(SHLSET_I_D) OPCASE(SHRSET_I_D)
    OPCASE(ANDSET_I_D) OPCASE(XORSET_I_D) OPCASE(ORSET_I_D) {
        OPCODE();
        const uint8_t* o = pc;
        pc += 8;
        SYNC_OUT();
        if (!CompoundAssign(op, o)) goto finish;
        RESYNC();
        NEXT;
    }

    // ---- assignment to an array element ----
    OPCASE(ESET_I) OPCASE(ESET_F) OPCASE(ESET_S) OPCASE(EMULSET_I) OPCASE(EMULSET_F) OPCASE(EDIVSET_I)
    OPCASE(EDIVSET_F) OPCASE(EMODSET_I) OPCASE(EADDSET_I) OPCASE(EADDSET_F) OPCASE(EADDSET_S) OPCASE(ESUBSET_I)
    OPCASE(ESUBSET_F) OPCASE(ESHLSET_I) OPCASE(ESHRSET_I) OPCASE(EANDSET_I) OPCASE(EXORSET_I) OPCASE(EORSET_I)
    OPCASE(ESET_I_D) OPCASE(ESET_F_D) OPCASE(ESET_S_D) OPCASE(EMULSET_I_D) OPCASE(EMULSET_F_D) OPCASE(EDIVSET_I_D)
    OPCASE(EDIVSET_F_D) OPCASE(EMODSET_I_D) OPCASE(EADDSET_I_D) OPCASE(EADDSET_F_D) OPCASE(EADDSET_S_D) OPCASE(ESUBSET_I_D)
    OPCASE(ESUBSET_F_D) OPCASE(ESHLSET_I_D) OPCASE(ESHRSET_I_D) OPCASE(EANDSET_I_D) OPCASE(EXORSET_I_D) OPCASE(EORSET_I_D) {
        OPCODE();
        const uint8_t* o = pc;
        pc += 8;
        SYNC_OUT();
        if (!ElementAssign(op, o)) goto finish;
        RESYNC();
        NEXT;
    }

    // ---- loads and literals ----
    OPCASE(PUSH_INT) {
        Value v = {0, VT_INT, SC_LOCAL, RD_U32(pc)};
        pc += 4;
        PUSHV(v);
        NEXT;
    }
    OPCASE(PUSH_FLOAT) {
        Value v = {0, VT_FLOAT, SC_LOCAL, RD_U32(pc)};
        pc += 4;
        PUSHV(v);
        NEXT;
    }
    OPCASE(PUSH_STR) {
        int len = Rd16(pc);
        Value v = {0, VT_STRING, SC_LOCAL, NewString(reinterpret_cast<const char*>(pc + 2), len)};
        pc += 2 + len;
        PUSHV(v);
        NEXT;
    }
    OPCASE(LOAD) {
        const uint8_t* o = pc;
        pc += 8;
        // The usual case first: a plain int load of a cached global.
        if (RdU16(o) == (SC_GLOBAL << kVarScopeShift)) {
            uint16_t c = RdU16(o + 6);
            uint32_t hash = RD_U32(o + 2);
            if (LIKELY(c < static_cast<uint32_t>(g_globalVars.count))) {
                const Value* var = &g_globalVars.vars[c];
                if (LIKELY(var->hash == hash && var->type == VT_INT)) {
                    Value v = {hash, VT_INT, SC_LOCAL, var->payload};
                    PUSHV(v);
                    NEXT;
                }
            }
        }
        SYNC_OUT();
        Value v;
        if (!LoadVar(o, &v)) goto finish;
        RESYNC();
        PUSHV(v);
        NEXT;
    }
    OPCASE(LOAD_ELEM) {
        const uint8_t* o = pc;
        pc += 8;
        SYNC_OUT();
        if (!ElementLoad(o)) goto finish;
        RESYNC();
        NEXT;
    }
    OPCASE(POP) {
        NEED(1);
        ValueRelease(st[--TOP]);
        NEXT;
    }
    OPCASE(F2I) {
        NEED(1);
        Value* a = &st[TOP - 1];
        if (a->type == VT_FLOAT) { a->type = VT_INT; a->payload = static_cast<uint32_t>(FloatToInt(AsFloat(a->payload))); }
        else if (IsBlock(a->type)) { ValueRelease(*a); *a = Value{0, VT_INT, SC_LOCAL, 0}; }
        NEXT;
    }
    OPCASE(I2F) {
        NEED(1);
        Value* a = &st[TOP - 1];
        if (a->type == VT_INT) { a->type = VT_FLOAT; a->payload = FloatBits(static_cast<float>(static_cast<int32_t>(a->payload))); }
        else if (IsBlock(a->type)) { ValueRelease(*a); *a = Value{0, VT_FLOAT, SC_LOCAL, 0}; }
        NEXT;
    }

    // ---- calls and returns ----
    // A call: pc stands on the operands (hash, target cache, argc). The caller keeps the
    // result (CALL) or discards it (CALL_D).
#define CALL_HANDLER(NAME, DISCARD) OPCASE(NAME) { \
        uint8_t* o = const_cast<uint8_t*>(pc); \
        pc += 10; \
        uint32_t cache = RD_U32(o + 4); \
        int argc = Rd16(o + 8); \
        const CallTarget* ct; \
        if (LIKELY(cache != 0 && cache < g_callTargetCount)) { \
            ct = &g_callTargets[cache]; \
        } else { \
            SYNC_OUT(); \
            const uint8_t* target = FindFunction(RD_U32(o)); \
            if (!target) { ThreadFault("関数 [%08X] が見つからないため停止しました", RD_U32(o)); goto finish; } \
            cache = CallTargetIndex(target); \
            Wr32(o + 4, cache); \
            ct = &g_callTargets[cache]; \
            if (!ct->range) { ThreadFault("関数 [%08X] の位置がコードの外です", RD_U32(o)); goto finish; } \
        } \
        if (UNLIKELY(static_cast<uint32_t>(argc) > static_cast<uint32_t>(top - lb))) { \
            SYNC_OUT(); ThreadFault("関数の引数の数[%d]が正しくありません", argc); goto finish; } \
        f->discard = DISCARD; \
        st[top] = Value{0, VT_INT, SC_LOCAL, static_cast<uint32_t>(argc)}; \
        ++top; \
        if (UNLIKELY(top >= limit)) { StackGrow(th); st = th->stack; limit = th->stackCapacity - 8; } \
        if (UNLIKELY(f >= &th->frames[kMaxFrames - 1])) { SYNC_OUT(); PushFrame(th); }   /* reports and ends the program */ \
        f->pc = pc; \
        f->stackTop = top - argc - 1; \
        CallFrame* nf = f + 1; \
        ++th->depth; \
        nf->pc = ct->address; \
        nf->localsBase = lb = top; \
        nf->stackTop = top; \
        nf->discard = 0; \
        nf->line = f->line; \
        nf->leftTarget = nf->rightTarget = nf->middleTarget = nullptr; \
        nf->exitTarget = nf->finallyTarget = nullptr; \
        nf->wakeTime = 0; \
        nf->waitStamp = 0; \
        /* In the same code the callee runs in the same object, with the same read marks. */ \
        if (LIKELY(ct->range == cr)) { \
            nf->readMarks = f->readMarks; \
        } else { \
            nf->readMarks = nullptr; \
            FORGET_MARKS(); \
            cr = ct->range; \
            xd = cr->xd; \
        } \
        g_frame = f = nf; \
        pc = ct->address; \
        NEXT;   /* top stays: the callee's stack top is the caller's old one */ \
    }
    CALL_HANDLER(CALL, 0)
    CALL_HANDLER(CALL_D, 1)
#undef CALL_HANDLER
    OPCASE(PARAMS) {
        const uint8_t* o = pc;
        pc += 2 + Rd16(o);
        // One argument of the declared type: nothing to report, the common case.
        if (LIKELY(Rd16(o) == 1 && lb >= 3 && static_cast<int32_t>(st[lb - 1].payload) >= 1 && st[lb - 2].type == o[2])) NEXT;
        SYNC_OUT();
        CheckParams(o);
        RESYNC();
        NEXT;
    }
    OPCASE(PARAMS1) {   // PARAMS(5) of one parameter: passed and of its type, the usual case
        if (LIKELY(lb >= 3 && static_cast<int32_t>(st[lb - 1].payload) >= 1 && st[lb - 2].type == pc[2])) { pc += 3; NEXT; }
        goto L_PARAMS;
    }
    OPCASE(LOCALS) {
        int n = Rd16(pc);
        const uint8_t* types = pc + 2;
        pc += 2 + n;
        for (int k = 0; k < n; ++k) {
            Value v = types[k] == VT_INT ? Value{0, VT_INT, SC_LOCAL, 0} : DefaultValue(types[k]);
            PUSHV(v);
        }
        NEXT;
    }
    // The caller's frame after a return: its code and marks.
#define BACK_TO_CALLER(c) do { lb = (c)->localsBase; --th->depth; \
        if ((c)->readMarks != f->readMarks) FORGET_MARKS(); \
        g_frame = f = (c); pc = f->pc; \
        if (UNLIKELY(!InCodeRange(cr, pc))) { FORGET_MARKS(); ENTER_CODE(); } \
        NEXT; } while (0)
    // The return of an int or float result v computed by a fused step: as if v were pushed
    // and returned, the callee's values all released (v takes no reference) and v put in
    // their place at once.
#define VALUE_RETURN(v) do { \
        if (LIKELY(f != th->frames && !f->finallyTarget && f[-1].pc && !f[-1].discard && top > f[-1].stackTop)) { \
            CallFrame* c = f - 1; \
            int32_t base = c->stackTop; \
            if (UNLIKELY(MayHoldBlock(st + base, st + top))) ReleaseValues(st + base, st + top); \
            st[base] = (v); \
            top = base + 1; \
            BACK_TO_CALLER(c); } \
        PUSHV(v); \
        goto return_now; } while (0)
    OPCASE(RET)
    return_now: {
        // The plain return of a called function to a caller that runs on.
        if (LIKELY(f != th->frames && !f->finallyTarget && f[-1].pc)) {
            CallFrame* c = f - 1;
            int32_t base = c->stackTop;
            if (LIKELY(!c->discard)) {
                if (LIKELY(top > base)) {
                    if (UNLIKELY(MayHoldBlock(st + base, st + top - 1))) ReleaseValues(st + base, st + top - 1);
                    CopyValueFields(st[base], st[top - 1]);
                    top = base + 1;   // not above the callee's top: no room needed
                } else {
                    st[base] = Value{0, VT_INT, SC_LOCAL, 0};
                    top = base + 1;
                    if (UNLIKELY(top >= limit)) { StackGrow(th); st = th->stack; limit = th->stackCapacity - 8; }
                }
            } else {
                if (UNLIKELY(MayHoldBlock(st + base, st + top))) ReleaseValues(st + base, st + top);
                top = base;
            }
            BACK_TO_CALLER(c);
        }
        SYNC_OUT();
        DoReturn(th);
        AFTER_CALL_OUT();
    }
    OPCASE(BUILTIN) OPCASE(BUILTIN_D) {
        OPCODE();
        uint32_t id = RD_U32(pc);
        int argc = Rd16(pc + 4);
        pc += 6;
        SYNC_OUT();
        CallBuiltin(id, argc, op == OP_BUILTIN);
        AFTER_CALL_OUT();
    }

    // ---- branches ----
    OPCASE(JMP) {
        pc += 4 + Rd32(pc);
        NEXT;
    }
    OPCASE(JT) OPCASE(JF) {
        OPCODE();
        NEED(1);
        Value* a = &st[--TOP];
        bool truth = a->type == VT_INT ? a->payload != 0 : Truth(*a);
        if (UNLIKELY(IsBlock(a->type))) ValueRelease(*a);
        if (truth == (op == OP_JT)) pc += 4 + Rd32(pc);
        else pc += 4;
        NEXT;
    }
    OPCASE(TABLE) {
        NEED(1);
        int n = Rd16(pc);
        Value* a = &st[--TOP];
        int32_t i = static_cast<int32_t>(a->payload);
        if (UNLIKELY(IsBlock(a->type))) { ValueRelease(*a); i = -1; }
        if (i < 0 || i >= n) i = n - 1;
        const uint8_t* after = pc + 2 + 4 * (i + 1);
        pc = after + Rd32(after - 4);
        NEXT;
    }

    // ---- switch ----
    OPCASE(SWITCH) {
        NEED(1);
        Value v = st[--TOP];
        v.hash = kSwitchHash;
        v.scope = SC_THREAD;
        SYNC_OUT();
        VarStore(v, nullptr);
        RESYNC();
        pc += 4 + Rd32(pc);
        NEXT;
    }
    OPCASE(CASE_EQ) OPCASE(CASE_LT) OPCASE(CASE_GT) OPCASE(CASE_GE) OPCASE(CASE_LE) {
        OPCODE();
        NEED(1);
        SYNC_OUT();
        if (!CaseMatches(op)) pc += 4 + Rd32(pc);
        else pc += 4;
        NEXT;
    }

    // ---- click clauses, exits, finally ----
    OPCASE(CLICK_LEFT) OPCASE(CLICK_RIGHT) OPCASE(CLICK_MIDDLE) {
        OPCODE();
        const uint8_t* target = pc + 4 + Rd32(pc);
        pc += 4;
        const uint8_t** clause = op == OP_CLICK_LEFT ? &f->leftTarget : op == OP_CLICK_RIGHT ? &f->rightTarget : &f->middleTarget;
        int32_t* pending = op == OP_CLICK_LEFT ? &th->leftClick : op == OP_CLICK_RIGHT ? &th->rightClick : &th->middleClick;
        *clause = target;
        if (*pending) {
            pc = target;
            *clause = nullptr;
            f->wakeTime = 0;
            *pending = 0;
        }
        NEXT;
    }
    OPCASE(CLICK_ALL) {
        const uint8_t* target = pc + 4 + Rd32(pc);
        pc += 4;
        f->leftTarget = f->middleTarget = f->rightTarget = target;
        const uint8_t** clauses[3] = {&f->leftTarget, &f->middleTarget, &f->rightTarget};
        int32_t* pending[3] = {&th->leftClick, &th->middleClick, &th->rightClick};
        for (int k = 0; k < 3; ++k) {
            if (*pending[k]) {
                pc = target;
                *clauses[k] = nullptr;
                f->wakeTime = 0;
                *pending[k] = 0;
            }
        }
        NEXT;
    }
    OPCASE(CLICK_OFF) {
        f->leftTarget = f->middleTarget = f->rightTarget = nullptr;
        NEXT;
    }
    OPCASE(EXIT_SET) {
        f->exitTarget = pc + 4 + Rd32(pc);
        pc += 4;
        NEXT;
    }
    OPCASE(EXIT_JUMP) {
        SYNC_OUT();
        ExitJump(th);
        pc = f->pc;
        NEXT;
    }
    OPCASE(FINALLY) {
        f->finallyTarget = pc + 4 + Rd32(pc);
        f->wakeTime = 0;
        pc += 4;
        NEXT;
    }

    // ---- text and lines ----
    OPCASE(LINE) {
        uint16_t stamp;
        std::memcpy(&stamp, pc + xd, 2);
        if (LIKELY(stamp == stretch)) {
            f->line = Rd16(pc);
            g_alreadyRead = 1;
            pc += 2;
            NEXT;
        }
        int line = Rd16(pc);
        LINE_WORK(line, STAMP_AT(pc));
        pc += 2;
        NEXT;
    }
    OPCASE(TEXT) {
        int len = Rd16(pc);
        const char* bytes = reinterpret_cast<const char*>(pc + 2);
        pc += 2 + len;
        SYNC_OUT();
        if (IsDebugMode()) SourceLogAppend(bytes, len);
        if (g_textHook) g_textHook(bytes, len);
        AFTER_CALL_OUT();
    }
    OPCASE(MSG) {
        SYNC_OUT();
        if (g_messageHook) g_messageHook();
        AFTER_CALL_OUT();
    }
    OPCASE(CTRL) {
        int len = Rd16(pc);
        const char* bytes = reinterpret_cast<const char*>(pc + 2);
        pc += 2 + len;
        SYNC_OUT();
        if (g_controlHook) g_controlHook(bytes, len);
        AFTER_CALL_OUT();
    }

    // ---- fused sequences (see opcodes.h) ----
    // Each runs the whole sequence when its operands are the usual ones, and otherwise its
    // first instruction alone (whose own code then follows). pc stands just past the first
    // opcode; the operands of the later instructions lie at fixed distances from it.
    OPCASE(LDL) {   // LOAD(10)
        int32_t i = lb + Rd16(pc + 6);
        if (UNLIKELY(!LOCAL_OK(i) || st[i].type != VT_INT)) goto L_LOAD;
        Value v = {RD_U32(pc + 2), VT_INT, SC_LOCAL, st[i].payload};
        pc += 8;
        PUSHV(v);
        NEXT;
    }
    OPCASE(LDL_RET) {   // LOAD(10) RET(2)
        int32_t i = lb + Rd16(pc + 6);
        if (UNLIKELY(!LOCAL_OK(i) || st[i].type != VT_INT)) goto L_LOAD;
        Value v = {RD_U32(pc + 2), VT_INT, SC_LOCAL, st[i].payload};
        pc += 10;
        VALUE_RETURN(v);
    }
    OPCASE(INCL) {   // LOAD(10) with ++, POP(2)
        int32_t i = lb + Rd16(pc + 6);
        if (UNLIKELY(!LOCAL_OK(i) || st[i].type != VT_INT)) goto L_LOAD;
        st[i].payload += 1;
        pc += 10;
        NEXT;
    }
    OPCASE(DECL) {   // LOAD(10) with --, POP(2)
        int32_t i = lb + Rd16(pc + 6);
        if (UNLIKELY(!LOCAL_OK(i) || st[i].type != VT_INT)) goto L_LOAD;
        st[i].payload -= 1;
        pc += 10;
        NEXT;
    }
    OPCASE(SETL) {   // SET_I_D(10) to a local
        int32_t i = lb + Rd16(pc + 6);
        if (UNLIKELY(top - 1 < lb || st[top - 1].type != VT_INT || !LOCAL_BELOW_TOP(i) || IsBlock(st[i].type))) goto L_SET_I_D;
        st[i].type = VT_INT;
        st[i].payload = st[top - 1].payload;
        st[i].hash = RD_U32(pc + 2);
        --top;
        pc += 8;
        NEXT;
    }
    OPCASE(K_SETL) {   // PUSH_INT(6) SET_I_D(10) to a local
        int32_t i = lb + Rd16(pc + 12);
        if (UNLIKELY(!LOCAL_OK(i) || IsBlock(st[i].type))) goto L_PUSH_INT;
        st[i].type = VT_INT;
        st[i].payload = RD_U32(pc);
        st[i].hash = RD_U32(pc + 8);
        pc += 14;
        NEXT;
    }
    OPCASE(LDL_SETL) {   // LOAD(10) SET_I_D(10) to a local
        int32_t j = lb + Rd16(pc + 6), i = lb + Rd16(pc + 16);
        if (UNLIKELY(!LOCAL_OK(j) || st[j].type != VT_INT || !LOCAL_OK(i) || IsBlock(st[i].type))) goto L_LOAD;
        uint32_t x = st[j].payload;
        st[i].type = VT_INT;
        st[i].payload = x;
        st[i].hash = RD_U32(pc + 12);
        pc += 18;
        NEXT;
    }
    OPCASE(ADD_RET) {   // ADD_I(2) RET(2)
        NEED(2);
        if (UNLIKELY((st[top - 2].type | st[top - 1].type) & ~1)) goto L_ADD_I;
        Value v;
        CopyValueFields(v, st[top - 2]);
        v.payload += st[top - 1].payload;
        top -= 2;
        pc += 2;
        VALUE_RETURN(v);
    }

    // Compare and branch: local local (LOAD LOAD cmp J, 26 bytes on), local literal (LOAD
    // PUSH_INT cmp J, 22), literal (PUSH_INT cmp J on the value below, 12), the compare alone
    // (cmp J on the two values on top, 6).
#define FUSED_CMP_J(C, TRUTH, J, JT) \
    OPCASE(LL_##C##_##J) { \
        int32_t i = lb + Rd16(pc + 6), j = lb + Rd16(pc + 16); \
        if (UNLIKELY(!LOCAL_OK(i) || !LOCAL_OK(j) || (st[i].type | st[j].type) != VT_INT)) goto L_LOAD; \
        int32_t x = static_cast<int32_t>(st[i].payload), y = static_cast<int32_t>(st[j].payload); \
        pc += ((TRUTH) == JT) ? 26 + Rd32(pc + 22) : 26; \
        NEXT; } \
    OPCASE(LK_##C##_##J) { \
        int32_t i = lb + Rd16(pc + 6); \
        if (UNLIKELY(!LOCAL_OK(i) || st[i].type != VT_INT)) goto L_LOAD; \
        int32_t x = static_cast<int32_t>(st[i].payload), y = Rd32(pc + 10); \
        pc += ((TRUTH) == JT) ? 22 + Rd32(pc + 18) : 22; \
        NEXT; } \
    OPCASE(K_##C##_##J) { \
        if (UNLIKELY(top - 1 < lb || (st[top - 1].type & ~1))) goto L_PUSH_INT; \
        int32_t x = static_cast<int32_t>(st[top - 1].payload), y = Rd32(pc); \
        --top; \
        pc += ((TRUTH) == JT) ? 12 + Rd32(pc + 8) : 12; \
        NEXT; } \
    OPCASE(C_##C##_##J) { \
        if (UNLIKELY(top - 2 < lb || ((st[top - 2].type | st[top - 1].type) & ~1))) goto L_##C##_I; \
        int32_t x = static_cast<int32_t>(st[top - 2].payload), y = static_cast<int32_t>(st[top - 1].payload); \
        top -= 2; \
        pc += ((TRUTH) == JT) ? 6 + Rd32(pc + 2) : 6; \
        NEXT; }
#define FUSED_CMP(C, VAL, TRUTH) FUSED_CMP_J(C, TRUTH, JF, false) FUSED_CMP_J(C, TRUTH, JT, true)
    VK_CMP(FUSED_CMP)
#undef FUSED_CMP
#undef FUSED_CMP_J

    // Int operators: local local (LOAD LOAD op, 20 bytes on), local literal (LOAD PUSH_INT op,
    // 16), literal (PUSH_INT op on the value below, 6). The result keeps the first operand's
    // record, as the operator does; after the first two an assignment to a local that follows
    // (its operands 2 bytes past the operator) is done at once when its variable lies below
    // the stack top and holds an int (a float too for += and -=), as that instruction would.
#define ARITH_RESULT(r, HASH, LEN) do { \
        uint8_t tail = pc[xd]; \
        if (tail != kArithTailNone) { \
            int32_t d = lb + Rd16(pc + (LEN) + 8); \
            if (LIKELY(LOCAL_OK(d))) { \
                Value* dv = &st[d]; \
                if (tail == kArithTailSet ? !IsBlock(dv->type) : !(dv->type & ~1)) { \
                    if (tail == kArithTailSet) { dv->payload = (r); dv->hash = RD_U32(pc + (LEN) + 4); } \
                    else dv->payload = tail == kArithTailAdd ? dv->payload + (r) : dv->payload - (r); \
                    dv->type = VT_INT; \
                    pc += (LEN) + 10; \
                    NEXT; } } } \
        Value v = {(HASH), VT_INT, SC_LOCAL, (r)}; \
        pc += (LEN); \
        PUSHV(v); \
        NEXT; } while (0)
#define FUSED_ARITH(O, EXPR) \
    OPCASE(LL_##O) { \
        int32_t i = lb + Rd16(pc + 6), j = lb + Rd16(pc + 16); \
        if (UNLIKELY(!LOCAL_OK(i) || !LOCAL_OK(j) || (st[i].type | st[j].type) != VT_INT)) goto L_LOAD; \
        [[maybe_unused]] uint32_t ux = st[i].payload, uy = st[j].payload; \
        [[maybe_unused]] int32_t x = static_cast<int32_t>(ux), y = static_cast<int32_t>(uy); \
        ARITH_RESULT(static_cast<uint32_t>(EXPR), RD_U32(pc + 2), 20); } \
    OPCASE(LK_##O) { \
        int32_t i = lb + Rd16(pc + 6); \
        if (UNLIKELY(!LOCAL_OK(i) || st[i].type != VT_INT)) goto L_LOAD; \
        [[maybe_unused]] uint32_t ux = st[i].payload, uy = RD_U32(pc + 10); \
        [[maybe_unused]] int32_t x = static_cast<int32_t>(ux), y = static_cast<int32_t>(uy); \
        ARITH_RESULT(static_cast<uint32_t>(EXPR), RD_U32(pc + 2), 16); } \
    OPCASE(K_##O) { \
        if (UNLIKELY(top - 1 < lb || (st[top - 1].type & ~1))) goto L_PUSH_INT; \
        [[maybe_unused]] uint32_t ux = st[top - 1].payload, uy = RD_U32(pc); \
        [[maybe_unused]] int32_t x = static_cast<int32_t>(ux), y = static_cast<int32_t>(uy); \
        st[top - 1].payload = (EXPR); \
        pc += 6; \
        NEXT; }
    VK_ARITH(FUSED_ARITH)
#undef FUSED_ARITH

    // Int compound assignment to a local: of the value on top (SET 10 bytes), of a literal
    // (PUSH_INT SET, 14). An int or float variable takes the int result, as the instruction does.
#define FUSED_ASSIGN(O) \
    OPCASE(O##SETL) { \
        int32_t i = lb + Rd16(pc + 6); \
        if (UNLIKELY(top - 1 < lb || !LOCAL_BELOW_TOP(i) || ((st[i].type | st[top - 1].type) & ~1))) goto L_##O##SET_I_D; \
        st[i].payload = IntCompound(AOP_##O, st[i].payload, st[top - 1].payload); \
        st[i].type = VT_INT; \
        --top; \
        pc += 8; \
        NEXT; } \
    OPCASE(K_##O##SETL) { \
        int32_t i = lb + Rd16(pc + 12); \
        if (UNLIKELY(!LOCAL_OK(i) || (st[i].type & ~1))) goto L_PUSH_INT; \
        st[i].payload = IntCompound(AOP_##O, st[i].payload, RD_U32(pc)); \
        st[i].type = VT_INT; \
        pc += 14; \
        NEXT; }
    FUSED_ASSIGN(MUL) FUSED_ASSIGN(DIV) FUSED_ASSIGN(MOD) FUSED_ASSIGN(ADD) FUSED_ASSIGN(SUB)
    FUSED_ASSIGN(SHL) FUSED_ASSIGN(SHR) FUSED_ASSIGN(AND) FUSED_ASSIGN(XOR) FUSED_ASSIGN(OR)
#undef FUSED_ASSIGN

    // A line instruction with the instruction after it: the line, then that instruction's own
    // handler reached by a direct jump.
#if VK_COMPUTED_GOTO
    // The line of a stamped mark is done in the handler; any other line in one shared place,
    // which then takes the instruction's code from the stream.
#define LN_HANDLER(name, ...) L_LN_##name: { \
        uint16_t stamp; std::memcpy(&stamp, pc + xd, 2); \
        if (UNLIKELY(stamp != stretch)) goto line_then_next; \
        f->line = Rd16(pc); g_alreadyRead = 1; pc += 4; goto L_##name; }
    LN_HANDLER(UNKNOWN)
    VELKIN_OPCODES(LN_HANDLER)
    VELKIN_FUSED_XOPS(LN_HANDLER)
#undef LN_HANDLER
    line_then_next: {
        int line = Rd16(pc);
        LINE_WORK(line, STAMP_AT(pc));
        uint16_t x_;
        std::memcpy(&x_, pc - 2 + xd, 2);
        pc += 4;
        goto *table[x_ - kXopLineShift];
    }
#endif

    OPCASE(BAD) {
        pc -= 2;
        SYNC_OUT();
        ThreadFault("命令の途中から実行しようとしました");
        goto finish;
    }
    OPCASE(END) {
        pc -= 2;
        SYNC_OUT();
        ThreadFault("コードの終わりを越えて実行しました");
        goto finish;
    }
#if !VK_COMPUTED_GOTO
    }
    }
#endif
    }

finish:
    if (g_thread && g_thread->termination < 0) {
        bool mainThread = g_thread->id == 0;
        ReleaseThread(g_thread);
        g_yield = mainThread ? YIELD_END : (g_yield ? g_yield : YIELD_WAIT);
    }
}
