// value.cpp -- the block table of strings and arrays, reference counting and the value stack.
#include "vm/thread.h"
#include "platform/base.h"
#include <climits>
#include <cstring>

// Strings and arrays live in separately allocated blocks that values name by handle. The New
// functions build a block with one reference and register it through NewHandle; ValueRetain and
// ValueRelease move the count, and the last release frees the block and recycles its handle. The
// stack functions work on g_thread and g_frame, so a thread must be current before they are
// called. Pushing moves the value's reference onto the stack, and vm_pop gives it up.
void** g_blocks = nullptr;
static uint32_t g_blockCount = 1;     // handles in use so far (handle 0 names nothing)
static uint32_t g_blockCapacity = 0;
static uint32_t* g_freeHandles = nullptr;
static uint32_t g_freeCount = 0, g_freeCapacity = 0;

// Freed handles are reused first, the latest one before the others: after 5 and then 9 are freed,
// the next block gets 9.
static uint32_t NewHandle(void* block)
{
    uint32_t h;
    if (g_freeCount) {
        h = g_freeHandles[--g_freeCount];
    } else {
        if (g_blockCount >= g_blockCapacity) {
            uint32_t cap = g_blockCapacity ? g_blockCapacity * 2 : 4096;
            g_blocks = static_cast<void**>(vk_realloc(g_blocks, sizeof(void*) * cap));
            // The allocation may have moved and its new part is uninitialised; handles not yet
            // used must read as null.
            std::memset(g_blocks + g_blockCapacity, 0, sizeof(void*) * (cap - g_blockCapacity));
            g_blockCapacity = cap;
        }
        h = g_blockCount++;
    }
    g_blocks[h] = block;
    return h;
}

// Must run once per live handle, since a handle listed twice would later name two blocks.
static void FreeHandle(uint32_t h)
{
    vk_free(g_blocks[h]);
    g_blocks[h] = nullptr;
    if (g_freeCount >= g_freeCapacity) {
        g_freeCapacity = g_freeCapacity ? g_freeCapacity * 2 : 1024;
        g_freeHandles = static_cast<uint32_t*>(vk_realloc(g_freeHandles, sizeof(uint32_t) * g_freeCapacity));
    }
    g_freeHandles[g_freeCount++] = h;
}

// Number of live string and array blocks (for leak checks in tests).
uint32_t LiveBlockCount() { return g_blockCount - 1 - g_freeCount; }

uint32_t NewString(const char* bytes, int32_t size)
{
    // A size of 0 or less gives the empty string, which still needs its NUL. For "abc" the size is
    // 4, so three bytes are copied and the fourth is the terminator.
    if (size < 1) size = 1;
    StringBlock* s = static_cast<StringBlock*>(vk_malloc(sizeof(StringBlock) + static_cast<size_t>(size)));
    s->refs = 1;
    s->size = size;
    // With null bytes only the terminator is written, and the text before it is left for the
    // caller to fill.
    if (bytes) std::memcpy(s->text, bytes, static_cast<size_t>(size - 1));
    s->text[size - 1] = 0;
    return NewHandle(s);
}

uint32_t NewString(const char* text)
{
    size_t n = std::strlen(text);
    if (n > INT32_MAX - 1) n = INT32_MAX - 1;
    return NewString(text, static_cast<int32_t>(n + 1));
}

uint32_t NewStringConcat(const char* a, const char* b)
{
    size_t na = std::strlen(a), nb = std::strlen(b);
    // The two limits keep the total inside int32_t: 1073741823 + 1073741822 + 1 = 2147483646.
    if (na > INT32_MAX / 2) na = INT32_MAX / 2;
    if (nb > INT32_MAX / 2 - 1) nb = INT32_MAX / 2 - 1;
    int32_t size = static_cast<int32_t>(na + nb + 1);
    StringBlock* s = static_cast<StringBlock*>(vk_malloc(sizeof(StringBlock) + static_cast<size_t>(size)));
    s->refs = 1;
    s->size = size;
    std::memcpy(s->text, a, na);
    std::memcpy(s->text + na, b, nb);
    s->text[na + nb] = 0;
    return NewHandle(s);
}


uint32_t NewArray(int32_t type, int32_t a, int32_t b, int32_t c)
{
    if (type < VT_INT_ARRAY || type > VT_STRING_ARRAY) return 0;
    if (a < 1 || b < 1 || c < 1) return 0;
    int64_t n = int64_t(a) * b;
    // Checking a * b before multiplying by c keeps the product within 64 bits. 4096 x 4096 x 1 is
    // exactly the limit and passes; 4096 x 4096 x 2 is refused.
    if (n > kMaxArrayElements) return 0;
    n *= c;
    if (n > kMaxArrayElements) return 0;
    ArrayBlock* arr = static_cast<ArrayBlock*>(vk_malloc(sizeof(ArrayBlock) + sizeof(uint32_t) * static_cast<size_t>(n)));
    arr->refs = 1;
    arr->a = a; arr->b = b; arr->c = c;
    if (type == VT_STRING_ARRAY) {
        for (int64_t i = 0; i < n; ++i) arr->elem[i] = 0;   // filled below, after the handle exists
        uint32_t h = NewHandle(arr);
        // Each element owns a separate empty string, so a string array of 3 takes four handles in
        // all.
        for (int64_t i = 0; i < n; ++i) ArrBlock(h)->elem[i] = NewString("", 1);
        return h;
    }
    // All-zero bits are both int 0 and float 0.0, so one fill serves both number types.
    std::memset(arr->elem, 0, sizeof(uint32_t) * static_cast<size_t>(n));
    return NewHandle(arr);
}

// Depends on the string and array types being numbered consecutively in ValueType.
static inline bool IsBlockType(int32_t type) { return type >= VT_STRING && type <= VT_STRING_ARRAY; }

void ValueRetain(const Value& v)
{
    // The count is the first field of StringBlock and ArrayBlock alike, so it can be reached
    // without knowing which one this is.
    if (IsBlockType(v.type) && v.payload) ++static_cast<int32_t*>(g_blocks[v.payload])[0];
}

// Elements of a string array are released only when the array's own count runs out, and before
// FreeHandle frees the memory holding their handles. The recursion goes one level deep, because
// elements are released as plain strings.
static void ReleaseHandle(int32_t type, uint32_t h)
{
    if (!h) return;
    int32_t* refs = static_cast<int32_t*>(g_blocks[h]);
    if (--*refs > 0) return;
    if (type == VT_STRING_ARRAY) {
        ArrayBlock* arr = ArrBlock(h);
        int64_t n = int64_t(arr->a) * arr->b * arr->c;
        for (int64_t i = 0; i < n; ++i) {
            uint32_t e = arr->elem[i];
            if (e) ReleaseHandle(VT_STRING, e);
        }
    }
    FreeHandle(h);
}

void ValueRelease(const Value& v)
{
    if (IsBlockType(v.type)) ReleaseHandle(v.type, v.payload);
}

// The copy shares the block with v; it needs a ValueRelease of its own, and a change to the block
// shows through both.
Value ValueCopy(const Value& v)
{
    ValueRetain(v);
    return v;
}

Value DefaultValue(int32_t type)
{
    Value v = {0, type, SC_LOCAL, 0};
    switch (type) {
    case VT_STRING: v.payload = NewString("", 1); break;
    case VT_INT_ARRAY: case VT_FLOAT_ARRAY: case VT_STRING_ARRAY: v.payload = NewArray(type, 1, 1, 1); break;
    case VT_FLOAT: v.payload = FloatBits(0.0f); break;
    // Unknown types fall back to int 0 here, as VT_INT itself does.
    default: v.type = VT_INT; break;
    }
    return v;
}

// ---- the value stack -------------------------------------------------------------------

void StackGrow(ScriptThread* t)
{
    int32_t cap = t->stackCapacity + 256;
    // The stack may move, so a reference obtained from vm_top must not be used after a push.
    t->stack = static_cast<Value*>(vk_realloc(t->stack, sizeof(Value) * static_cast<size_t>(cap)));
    std::memset(t->stack + t->stackCapacity, 0, sizeof(Value) * 256);
    t->stackCapacity = cap;
}

void vm_push_value(const Value& v)
{
    ScriptThread* t = g_thread;
    int32_t top = g_frame->stackTop;
    t->stack[top] = v;
    g_frame->stackTop = ++top;
    // Growing after the write leaves room for the next push and lets v refer to an entry of this
    // same stack. With 1024 entries, growth comes when the top reaches 1016 and makes it 1280.
    if (top >= t->stackCapacity - 8) StackGrow(t);
}

void vm_push_int(int32_t n) { vm_push_value(Value{0, VT_INT, SC_LOCAL, static_cast<uint32_t>(n)}); }
void vm_push_float(float f) { vm_push_value(Value{0, VT_FLOAT, SC_LOCAL, FloatBits(f)}); }
void vm_push_string(const char* text) { vm_push_value(Value{0, VT_STRING, SC_LOCAL, NewString(text)}); }
void vm_push_string(const char* bytes, int32_t size) { vm_push_value(Value{0, VT_STRING, SC_LOCAL, NewString(bytes, size)}); }

static Value g_stackFloor = {0, VT_INT, SC_LOCAL, 0};

Value& vm_top(int below)
{
    int32_t i = g_frame->stackTop - 1 - below;
    if (i < 0) { g_stackFloor = {0, VT_INT, SC_LOCAL, 0}; return g_stackFloor; }
    return g_thread->stack[i];
}

// Nothing below the frame's locals base is taken: those values belong to the arguments and
// the callers (and entry 0 is the permanent int 0).
void vm_pop()
{
    if (g_frame->stackTop <= g_frame->localsBase || g_frame->stackTop <= 1) return;
    ValueRelease(g_thread->stack[--g_frame->stackTop]);
}

// For a value whose reference has moved elsewhere, for example into a variable; releasing it here
// as well would count it down twice.
void vm_drop()
{
    if (g_frame->stackTop <= g_frame->localsBase || g_frame->stackTop <= 1) return;
    --g_frame->stackTop;
}
