// builtin.cpp -- built-in dispatch: identifier -> implementation over a sorted table, the
// calling convention and the common ending for the keep and discard forms.
#include "vm/thread.h"
#include "platform/base.h"
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

struct TableRow { BuiltinRow row; uint32_t id; };

// The table the dispatcher searches, in identifier order.
static std::vector<TableRow> g_table;

void vm_add_builtins(const BuiltinRow* rows, int count)
{
    for (int i = 0; i < count; ++i) {
        uint32_t id = BuiltinId(rows[i].name);
        auto it = std::lower_bound(g_table.begin(), g_table.end(), id, [](const TableRow& r, uint32_t v) { return r.id < v; });
        if (it != g_table.end() && it->id == id) {
            if (std::strcmp(it->row.name, rows[i].name) != 0)
                std::fprintf(stderr, "built-in identifiers collide: %s and %s\n", it->row.name, rows[i].name);
            it->row = rows[i];
        } else {
            g_table.insert(it, {rows[i], id});
        }
    }
}

void vm_clear_builtins() { g_table.clear(); }

uint32_t BuiltinId(const char* name)
{
    char text[160];
    int n = std::snprintf(text, sizeof text, "$%s@BUILTIN", name);
    return NameHash(text, static_cast<size_t>(n < 0 ? 0 : n));
}

// State of the running call, read by the argument helpers.
static int32_t g_biBase = 0;
static int g_biArgc = 0;
static bool g_biKeep = true;
static bool g_biBlocked = false;
static Value g_zeroArg = {0, VT_INT, SC_LOCAL, 0};

Value& BiArg(int i)
{
    if (i < 0 || i >= g_biArgc) { g_zeroArg = {0, VT_INT, SC_LOCAL, 0}; return g_zeroArg; }
    return g_thread->stack[g_biBase + g_biArgc - 1 - i];
}
int32_t BiInt(int i) { return static_cast<int32_t>(BiArg(i).payload); }
float BiFloat(int i)
{
    const Value& v = BiArg(i);
    return v.type == VT_INT ? static_cast<float>(static_cast<int32_t>(v.payload)) : AsFloat(v.payload);
}
const char* BiStr(int i) { return ValueText(BiArg(i)); }
int BiArgc() { return g_biArgc; }
bool BiKeepsResult() { return g_biKeep; }

void BiBlock()
{
    g_biBlocked = true;
    g_frame->pc -= 8;   // opcode, identifier and argument count
    g_yield = YIELD_TURN;
}

// Keep form: everything between base and the top except the topmost is released and the
// result moves to base. Discard form: everything from base up is released.
static void CommonEnding(int32_t base, bool keep)
{
    Value* st = g_thread->stack;
    int32_t top = g_frame->stackTop;
    if (top <= base) return;
    if (keep) {
        Value result = st[top - 1];
        for (int32_t k = base; k < top - 1; ++k) ValueRelease(st[k]);
        st[base] = result;
        g_frame->stackTop = base + 1;
    } else {
        for (int32_t k = base; k < top; ++k) ValueRelease(st[k]);
        g_frame->stackTop = base;
    }
}

static const BuiltinRow* FindRow(uint32_t id)
{
    auto it = std::lower_bound(g_table.begin(), g_table.end(), id, [](const TableRow& r, uint32_t v) { return r.id < v; });
    return (it != g_table.end() && it->id == id) ? &it->row : nullptr;
}

void CallBuiltin(uint32_t id, int argc, bool keep)
{
    // The argument count comes from bytecode: never let it reach below the frame's base.
    int32_t avail = g_frame->stackTop - g_frame->localsBase;
    if (argc < 0) argc = 0;
    if (argc > avail) {
        ScriptError("組み込み関数[%08X]の引数が不足しています(%d個中%d個)", id, argc, avail);
        argc = avail < 0 ? 0 : avail;
    }
    int32_t base = g_frame->stackTop - argc;
    const BuiltinRow* row = FindRow(id);
    if (!row) {
        ScriptError("組み込み関数[%08X]は定義されていません", id);
        CommonEnding(base, keep);
        return;
    }
    int32_t saveBase = g_biBase; int saveArgc = g_biArgc; bool saveKeep = g_biKeep;
    g_biBase = base; g_biArgc = argc; g_biKeep = keep; g_biBlocked = false;
    ScriptThread* caller = g_thread;
    row->fn(argc);
    bool blocked = g_biBlocked;
    g_biBase = saveBase; g_biArgc = saveArgc; g_biKeep = saveKeep; g_biBlocked = false;
    if (row->flags & BI_RAW || blocked || g_thread != caller) return;
    if (g_frame->stackTop == base + argc) vm_push_int(0);   // every built-in leaves one result
    CommonEnding(base, keep);
}

// For the reference generator and tests: the catalogue as it stands.
int BuiltinCount() { return static_cast<int>(g_table.size()); }
const char* BuiltinName(int i) { return g_table[static_cast<size_t>(i)].row.name; }
uint32_t BuiltinIdAt(int i) { return g_table[static_cast<size_t>(i)].id; }
