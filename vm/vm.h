// vm.h -- what the script machine gives the other subsystems: values, strings and arrays,
// the calling convention of built-ins, and the script error report.
//
// Every script datum is one 16-byte Value. Strings and arrays are reference-counted blocks
// named by 32-bit handles into the block table (handle 0 names nothing), so a Value keeps
// its 32-bit payload on a 64-bit build. Text is Shift-JIS throughout.
#pragma once
#include <cstdint>
#include <cstring>

enum ValueType : int32_t { VT_INT = 0, VT_FLOAT = 1, VT_STRING = 2, VT_INT_ARRAY = 3, VT_FLOAT_ARRAY = 4, VT_STRING_ARRAY = 5 };
enum Scope : int32_t { SC_ETERNAL = 0, SC_GLOBAL = 1, SC_THREAD = 2, SC_LOCAL = 3 };

struct Value {
    uint32_t hash;    // name hash of the variable holding it; 0 for most stack values
    int32_t type;     // ValueType
    int32_t scope;    // Scope; 3 for every value on the stack
    uint32_t payload; // int, float bits, or a block handle
};
static_assert(sizeof(Value) == 16, "a Value is four 32-bit fields");

struct StringBlock {
    int32_t refs;
    int32_t size;     // bytes of text including the NUL (1 for the empty string)
    char text[];      // Shift-JIS, NUL-terminated
};

struct ArrayBlock {
    int32_t refs;
    int32_t a, b, c;  // dimensions, a outermost; a 1-D array of n is 1 x 1 x n
    uint32_t elem[];  // a*b*c elements: int, float bits, or string handles
};

// ---- the block table -------------------------------------------------------------------
extern void** g_blocks;   // handle -> block
inline StringBlock* StrBlock(uint32_t h) { return static_cast<StringBlock*>(g_blocks[h]); }
inline ArrayBlock* ArrBlock(uint32_t h) { return static_cast<ArrayBlock*>(g_blocks[h]); }

uint32_t NewString(const char* bytes, int32_t size); // size counts the NUL; text is copied and terminated
uint32_t NewString(const char* text);                // from a NUL-terminated text
uint32_t NewStringConcat(const char* a, const char* b);
// The most elements an array may have (64 MiB of elements): larger requests are refused.
constexpr int64_t kMaxArrayElements = int64_t(1) << 24;
// A new array of the given array type (3-5) with dimensions a x b x c, every element its
// default (0, 0.0 or a new empty string). Returns 0 when a dimension is below 1 or the
// element count cannot be held; the caller reports.
uint32_t NewArray(int32_t type, int32_t a, int32_t b, int32_t c);
inline const char* StrText(uint32_t h) { return h ? StrBlock(h)->text : ""; }

inline float AsFloat(uint32_t bits) { float f; std::memcpy(&f, &bits, 4); return f; }
inline uint32_t FloatBits(float f) { uint32_t u; std::memcpy(&u, &f, 4); return u; }

void ValueRetain(const Value& v);   // one more reference of v's string or array
void ValueRelease(const Value& v);  // one less; the block is freed at 0
Value ValueCopy(const Value& v);    // v with one more reference
Value DefaultValue(int32_t type);   // int 0, float 0.0, new empty string, new 1x1x1 array
// Text of a value when it is a string, else "".
inline const char* ValueText(const Value& v) { return v.type == VT_STRING ? StrText(v.payload) : ""; }

// ---- the current thread's value stack --------------------------------------------------
void vm_push_int(int32_t n);
void vm_push_float(float f);
void vm_push_string(const char* text);               // a new block, count 1
void vm_push_string(const char* bytes, int32_t size); // size counts the NUL
void vm_push_value(const Value& v);                  // as it stands; ownership moves with it
Value& vm_top(int below = 0);                         // vm_top(0) is the top, vm_top(1) the one under it
void vm_pop();                                         // removes and releases the top
void vm_drop();                                        // removes without releasing

// ---- variable store --------------------------------------------------------------------
// A variable table: an array of Values searched linearly by hash. The eternal and global
// tables are engine-wide; every thread has its own table for thread scope.
struct VarTable {
    Value* vars;
    int32_t count, capacity;
};
extern VarTable g_eternalVars;
extern VarTable g_globalVars;

void VarTableInit(VarTable& t, int32_t capacity);  // empty, room for capacity entries
void VarTableClear(VarTable& t);                    // releases every value, keeps the room
void VarTableFree(VarTable& t);                     // releases every value and the array
// Appends an entry (growing the table as needed) and returns its index.
int32_t VarTableAppend(VarTable& t, const Value& v);

// Variable lookup by key {hash, type, scope}. slot points at the instruction's 16-bit
// operand (bytecode, little-endian, maybe unaligned) or is null: for the eternal and global
// scopes it is the index cache, for the local scope the index relative to the locals base.
// Returns null when the variable does not exist (or a local index lies outside the stack).
Value* VarFind(uint32_t hash, int32_t scope, uint8_t* slot);
// As VarFind, but a missing eternal, global or thread variable is appended with the default
// value of type (its cache slot is set to the new index). Null only for a bad local index.
Value* VarCreate(uint32_t hash, int32_t type, int32_t scope, uint8_t* slot);
// Store: creates the variable named by v's own hash and scope, releases its old value and
// takes v's type and payload (v's reference moves into the variable). False for a bad local.
bool VarStore(const Value& v, uint8_t* slot);
Value* VarFindByHash(uint32_t hash);            // eternal, then global, then the current thread
Value* VarFindEngineWide(uint32_t hash);        // eternal, then global

// Array element addressing: the position of the element named by dims indices (idx[0] is
// the first index, idx[dims-1] the last, the one that was on top). Each index wraps modulo
// its dimension, negative ones counted from the end.
int32_t ArrayElementIndex(const ArrayBlock* a, int dims, const int32_t* idx);

// ---- built-ins -------------------------------------------------------------------------
// A built-in is one free function: it reads its argc arguments where they lie (BiArg(0) is
// the first argument, the top of the stack at the call) and pushes exactly one result.
// The dispatcher then runs the common ending for the keep or discard form.
using BuiltinFn = void (*)(int argc);

Value& BiArg(int i);            // i-th argument; past argc, a shared int 0
int32_t BiInt(int i);           // the payload as an int
float BiFloat(int i);           // the payload as float bits; an int argument is converted
const char* BiStr(int i);       // text of a string argument, "" for anything else
int BiArgc();                   // argument count of the running built-in
// Blocking protocol: the built-in cannot finish yet. Its arguments stay, the program counter
// moves back onto the call and the thread's turn ends; the call runs again next turn.
void BiBlock();
bool BiKeepsResult();           // keep form (0x834) or discard form (0x835)
uint32_t BuiltinId(const char* name);   // CRC-32 of "$name@BUILTIN"

// ---- the built-in table ----------------------------------------------------------------
// Each subsystem keeps its catalogue rows in its own builtins.def (format: vm/builtins.def)
// and hands them to the dispatcher with vm_add_builtins; the host assembles the whole table
// at start-up, tests the part they exercise. An identifier without a row is reported when
// a script calls it.
enum BuiltinFlags { BI_NORMAL = 0, BI_RAW = 1 };
struct BuiltinRow {
    const char* name;
    BuiltinFn fn;
    int flags;          // BuiltinFlags
};
// Adds rows to the table (a row whose identifier is already there replaces it).
void vm_add_builtins(const BuiltinRow* rows, int count);
void vm_clear_builtins();                // an empty table (tests)
void vm_install_builtins();              // the VM's own rows (vm/builtins.def)
int BuiltinCount();                      // rows in the table, in identifier order
const char* BuiltinName(int i);
uint32_t BuiltinIdAt(int i);

// The two expansions of a catalogue row that a subsystem's row table needs:
//   #define BUILTIN VM_BUILTIN_DECLARE      (declares the implementations)
//   #define BUILTIN VM_BUILTIN_ROW          (one BuiltinRow each)
#define VM_BUILTIN_DECLARE(name, fn, flags, result, args, doc) void fn(int argc);
#define VM_BUILTIN_ROW(name, fn, flags, result, args, doc) {#name, fn, flags},

// ---- reports ---------------------------------------------------------------------------
// Script error report: the message plus the script call trace. Shown (debug mode) and
// logged; execution goes on. Built-ins report as "name : message".
void ScriptError(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void ReportScriptError(const char* fmt, ...) __attribute__((format(printf, 1, 2)));   // the same
// A line in the debug log "debugout.log" (debug mode).
void DebugLog(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
