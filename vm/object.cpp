// object.cpp -- script objects: reading and checking ".vko" files, the object list, read-mark
// binding, function lookup, compile on demand and the built-ins that load and call objects.
#include "vm/object.h"
#include "vm/frameloop.h"
#include "vm/opcodes.h"
#include "vm/scramble_key.h"
#include "services/config.h"
#include "services/services.h"
#include "platform/base.h"
#include "platform/platform.h"
#include "storage/storage.h"
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

ScriptObject* g_objectList = nullptr;
ReadMarks* g_readMarksList = nullptr;
char g_restartObject[128] = "";
int g_findFunctionRetryLimit = -1;
volatile int g_compileDone = 0;
bool g_waitingForCompiler = false;

// Code buffers of objects that were read again: threads and call caches may still point
// into them, so they live until FreeAllObjects.
static std::vector<uint8_t*> g_retiredBuffers;
// Resolved call targets; the call instruction's cache holds an index into this table
// (entry 0 is never used: a cache of 0 is unresolved).
CallTarget* g_callTargets = nullptr;
uint32_t g_callTargetCount = 0;
static uint32_t g_callTargetCapacity = 0;
static std::string g_lastObjectError;
// Code ranges of every object and of the code that reloads retired.
static std::vector<CodeRange*> g_codeRanges;
static const CodeRange* g_lastRange = nullptr;
bool g_fuseInstructions = true;

const std::string& LastObjectError() { return g_lastObjectError; }

const CodeRange* FindCodeRange(const uint8_t* pc)
{
    if (!pc) return nullptr;
    if (g_lastRange && InCodeRange(g_lastRange, pc)) return g_lastRange;
    for (const CodeRange* r : g_codeRanges)
        if (InCodeRange(r, pc)) return g_lastRange = r;
    return nullptr;
}

static uint16_t g_lineStretch = 0;

uint16_t NewLineStretch()
{
    if (++g_lineStretch >= kNoLineStretch) {   // numbers 1 to FFFE, then again once no line carries one
        g_lineStretch = 1;
        for (CodeRange* r : g_codeRanges)
            for (int32_t i = 0; i < r->lineCount; ++i) std::memset(r->xops + r->lines[i] + 2, 0, 2);
    }
    return g_lineStretch;
}

uint32_t CallTargetIndex(const uint8_t* address)
{
    if (g_callTargetCount == 0) g_callTargetCount = 1;
    if (g_callTargetCount >= g_callTargetCapacity) {
        g_callTargetCapacity = g_callTargetCapacity ? g_callTargetCapacity * 2 : 1024;
        g_callTargets = static_cast<CallTarget*>(vk_realloc(g_callTargets, sizeof(CallTarget) * g_callTargetCapacity));
    }
    g_callTargets[g_callTargetCount] = CallTarget{address, FindCodeRange(address)};
    return g_callTargetCount++;
}

// ---- names -------------------------------------------------------------------------------

static inline char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

static bool SameNameNoCase(const char* a, const char* b)
{
    for (;; ++a, ++b) {
        if (UpperAscii(*a) != UpperAscii(*b)) return false;
        if (!*a) return true;
    }
}

bool NormaliseObjectName(const char* request, char out[128])
{
    // File-name part and extension, walking Shift-JIS characters so that a trail byte equal
    // to '\' or '.' is not taken for a separator.
    const char* base = request;
    const char* dot = nullptr;
    for (const char* p = request; *p;) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (SjisLead(c) && p[1]) { p += 2; continue; }
        if (c == '\\' || c == '/' || c == ':') { base = p + 1; dot = nullptr; }
        else if (c == '.') dot = p;
        ++p;
    }
    size_t len = dot ? static_cast<size_t>(dot - base) : std::strlen(base);
    std::string n(base, len);
    n += ".VKO";
    bool lead = false;
    for (char& c : n) {
        if (lead) { lead = false; continue; }
        if (SjisLead(static_cast<unsigned char>(c))) { lead = true; continue; }
        c = UpperAscii(c);
    }
    bool fits = n.size() <= 127;
    if (!fits) n.resize(127);
    std::memcpy(out, n.c_str(), n.size() + 1);
    return fits;
}

// ---- checking bytecode -------------------------------------------------------------------

static inline int32_t Rd32(const uint8_t* p) { int32_t v; std::memcpy(&v, p, 4); return v; }
static inline int16_t Rd16(const uint8_t* p) { return static_cast<int16_t>(p[0] | (p[1] << 8)); }

// Why an object was refused: the report's text, and one English phrase for the person at
// the terminal ("wrong signature", "truncated (...)", "damaged code (...)").
struct ObjectFault { std::string ja, en; };

__attribute__((format(printf, 3, 4)))
static bool Refuse(ObjectFault& f, const char* ja, const char* enFmt, ...)
{
    char buf[200];
    va_list ap;
    va_start(ap, enFmt);
    std::vsnprintf(buf, sizeof buf, enFmt, ap);
    va_end(ap);
    f.ja = ja;
    f.en = buf;
    return false;
}

static bool IsElementOp(uint16_t op)
{
    return (op >= kOpElemKeep && op < kOpElemDiscard + 0x58) || op == OP_LOAD_ELEM;
}

// Walks the instruction stream: every instruction decodable and complete, every relative
// target, table entry, function offset and the entry point on an instruction start. Call
// caches are cleared (they name entries of this run's target table, never a file's).
static bool CheckCode(uint8_t* code, int32_t size, const uint8_t* functions, int32_t functionCount,
                      int32_t entry, std::vector<uint8_t>& starts, ObjectFault& why)
{
    starts.assign(static_cast<size_t>(size) / 8 + 1, 0);
    std::vector<std::pair<int64_t, int64_t>> targets;   // (target, instruction offset)
    const uint8_t* end = code + size;
    char buf[160];
    long long pos = 0;
    while (pos < size) {
        starts[static_cast<size_t>(pos) >> 3] |= static_cast<uint8_t>(1u << (pos & 7));
        if (size - pos < 2) {
            std::snprintf(buf, sizeof buf, "命令が途中で切れています (位置 %lld)", pos);
            return Refuse(why, buf, "truncated (an instruction is cut off at code offset %lld)", pos);
        }
        uint8_t* p = code + pos;
        uint16_t op = static_cast<uint16_t>(p[0] | (p[1] << 8));
        if (op == 0xFFFF) {
            std::snprintf(buf, sizeof buf, "コード[FFFF]は使えません (位置 %lld)", pos);
            return Refuse(why, buf, "damaged code (the reserved opcode FFFF at code offset %lld)", pos);
        }
        const OpcodeInfo* info = FindOpcode(op);
        OperandForm form = info ? info->form : OPF_NONE;   // an unknown opcode is two bytes long
        int n = OperandSize(form, p + 2, end);
        if (n < 0) {
            std::snprintf(buf, sizeof buf, "命令[%04X]のオペランドが途中で切れています (位置 %lld)", op, pos);
            return Refuse(why, buf, "truncated (the operands of opcode %04X at code offset %lld are cut off)", op, pos);
        }
        const uint8_t* o = p + 2;
        switch (form) {
        case OPF_REL:
            targets.push_back({pos + 2 + 4 + Rd32(o), pos});
            break;
        case OPF_TABLE: {
            int16_t count = Rd16(o);
            if (count < 1) {
                std::snprintf(buf, sizeof buf, "表ジャンプの項目数が0です (位置 %lld)", pos);
                return Refuse(why, buf, "damaged code (a jump table without entries at code offset %lld)", pos);
            }
            for (int i = 0; i < count; ++i)
                targets.push_back({pos + 2 + 2 + 4 * (i + 1) + Rd32(o + 2 + 4 * i), pos});
            break;
        }
        case OPF_VAR: {
            int flags = static_cast<uint16_t>(Rd16(o));
            int scope = (flags >> kVarScopeShift) & 7;
            int type = (flags >> kVarTypeShift) & 7;
            int dims = (flags >> kVarDimShift) & 7;
            bool bad = scope > 3;
            if (IsElementOp(op)) bad = bad || type > 2 || dims < 1 || dims > 3;
            else bad = bad || type > 5;
            if (bad) {
                std::snprintf(buf, sizeof buf, "変数の指定[%04X]が正しくありません (位置 %lld)", flags, pos);
                return Refuse(why, buf, "damaged code (the variable operand %04X at code offset %lld)", flags, pos);
            }
            break;
        }
        case OPF_CALL:
            std::memset(p + 2 + 4, 0, 4);
            break;
        default: break;
        }
        pos += 2 + n;
    }
    auto isStart = [&](int64_t t) {
        return t >= 0 && t < size && (starts[static_cast<size_t>(t) >> 3] & (1u << (t & 7)));
    };
    for (const auto& t : targets) {
        if (!isStart(t.first)) {
            std::snprintf(buf, sizeof buf, "ジャンプ先が命令の先頭ではありません (位置 %lld → %lld)", (long long)t.second, (long long)t.first);
            return Refuse(why, buf, "damaged code (the jump at code offset %lld leads to %lld, not to an instruction)",
                          (long long)t.second, (long long)t.first);
        }
    }
    for (int32_t i = 0; i < functionCount; ++i) {
        uint32_t off; std::memcpy(&off, functions + 8 * i + 4, 4);
        if (!isStart(off)) {
            std::snprintf(buf, sizeof buf, "関数表の%d番目の位置[%u]が命令の先頭ではありません", i, off);
            return Refuse(why, buf, "damaged function table (function %d starts at %u, not at an instruction)", i, off);
        }
    }
    if (entry != -1 && !isStart(entry)) {
        std::snprintf(buf, sizeof buf, "実行開始位置[%d]が命令の先頭ではありません", entry);
        return Refuse(why, buf, "damaged header (the entry point %d is not at an instruction)", entry);
    }
    return true;
}

// ---- the dispatch stream ---------------------------------------------------------------------

namespace {

// The instructions of a checked code buffer, for matching the fused sequences.
struct InstrList {
    const uint8_t* code;
    std::vector<int32_t> at;   // instruction starts
    uint16_t Op(size_t k) const { return k < at.size() ? static_cast<uint16_t>(code[at[k]] | (code[at[k] + 1] << 8)) : 0xFFFF; }
    int Flags(size_t k) const { return static_cast<uint16_t>(Rd16(code + at[k] + 2)); }
    // A plain int load of a local: no increment, no unary operation (the bits above the type
    // are not read by the load).
    bool LocalLoad(size_t k) const { return Op(k) == OP_LOAD && (Flags(k) & 0x7FF) == (SC_LOCAL << kVarScopeShift); }
    // An assignment whose variable reference names a local (its other flag bits are not read).
    bool ToLocal(size_t k, uint16_t op) const { return Op(k) == op && ((Flags(k) >> kVarScopeShift) & 7) == SC_LOCAL; }
};

constexpr uint16_t kCmpOpcodes[] = {OP_LT_I, OP_LE_I, OP_GT_I, OP_GE_I, OP_EQ_I, OP_NE_I};
constexpr uint16_t kArithOpcodes[] = {OP_MUL_I, OP_DIV_I, OP_MOD_I, OP_ADD_I, OP_SUB_I, OP_SHR_I, OP_SHL_I,
                                      OP_XOR_I, OP_BAND_I, OP_BOR_I};
constexpr uint16_t kAssignOpcodes[] = {OP_MULSET_I_D, OP_DIVSET_I_D, OP_MODSET_I_D, OP_ADDSET_I_D, OP_SUBSET_I_D,
                                       OP_SHLSET_I_D, OP_SHRSET_I_D, OP_ANDSET_I_D, OP_XORSET_I_D, OP_ORSET_I_D};
constexpr int kCmpStride = XOP_LL_LE_JF - XOP_LL_LT_JF;
constexpr int kArithStride = XOP_LL_DIV - XOP_LL_MUL;
constexpr int kAssignStride = XOP_DIVSETL - XOP_MULSETL;
static_assert(XOP_LL_LT_JT == XOP_LL_LT_JF + 1 && XOP_LK_LT_JT == XOP_LK_LT_JF + 1 && XOP_K_LT_JT == XOP_K_LT_JF + 1 &&
              XOP_C_LT_JT == XOP_C_LT_JF + 1, "a branch on true follows the branch on false");
static_assert(XOP_LL_NE_JF == XOP_LL_LT_JF + 5 * kCmpStride && XOP_LL_BOR == XOP_LL_MUL + 9 * kArithStride &&
              XOP_K_ORSETL == XOP_K_MULSETL + 9 * kAssignStride, "the families follow the operator lists");

template <size_t N> int IndexOf(const uint16_t (&list)[N], uint16_t op)
{
    for (size_t i = 0; i < N; ++i)
        if (list[i] == op) return static_cast<int>(i);
    return -1;
}

// The fused code for the sequence that starts with instruction k, or 0 when none does.
uint16_t FusedXop(const InstrList& in, size_t k)
{
    uint16_t op = in.Op(k);
    int c, a;
    auto jump = [&](size_t j) { uint16_t o = in.Op(j); return o == OP_JF ? 0 : o == OP_JT ? 1 : -1; };
    if (in.LocalLoad(k)) {
        if (in.LocalLoad(k + 1)) {
            if ((c = IndexOf(kCmpOpcodes, in.Op(k + 2))) >= 0 && jump(k + 3) >= 0)
                return static_cast<uint16_t>(XOP_LL_LT_JF + kCmpStride * c + jump(k + 3));
            if ((a = IndexOf(kArithOpcodes, in.Op(k + 2))) >= 0) return static_cast<uint16_t>(XOP_LL_MUL + kArithStride * a);
        }
        if (in.Op(k + 1) == OP_PUSH_INT) {
            if ((c = IndexOf(kCmpOpcodes, in.Op(k + 2))) >= 0 && jump(k + 3) >= 0)
                return static_cast<uint16_t>(XOP_LK_LT_JF + kCmpStride * c + jump(k + 3));
            if ((a = IndexOf(kArithOpcodes, in.Op(k + 2))) >= 0) return static_cast<uint16_t>(XOP_LK_MUL + kArithStride * a);
        }
        if (in.Op(k + 1) == OP_RET) return XOP_LDL_RET;
        if (in.ToLocal(k + 1, OP_SET_I_D)) return XOP_LDL_SETL;
        return XOP_LDL;
    }
    if (op == OP_LOAD && in.Op(k + 1) == OP_POP) {
        int flags = in.Flags(k), inc = flags & kVarIncMask;
        if ((flags & 0x7F8) == (SC_LOCAL << kVarScopeShift) && inc >= 1 && inc <= 4)
            return (inc == 1 || inc == 3) ? XOP_INCL : XOP_DECL;
    }
    if (op == OP_PUSH_INT) {
        if ((c = IndexOf(kCmpOpcodes, in.Op(k + 1))) >= 0 && jump(k + 2) >= 0)
            return static_cast<uint16_t>(XOP_K_LT_JF + kCmpStride * c + jump(k + 2));
        if ((a = IndexOf(kArithOpcodes, in.Op(k + 1))) >= 0) return static_cast<uint16_t>(XOP_K_MUL + kArithStride * a);
        if (in.ToLocal(k + 1, OP_SET_I_D)) return XOP_K_SETL;
        if ((a = IndexOf(kAssignOpcodes, in.Op(k + 1))) >= 0 && in.ToLocal(k + 1, in.Op(k + 1)))
            return static_cast<uint16_t>(XOP_K_MULSETL + kAssignStride * a);
    }
    if ((c = IndexOf(kCmpOpcodes, op)) >= 0 && jump(k + 1) >= 0)
        return static_cast<uint16_t>(XOP_C_LT_JF + kCmpStride * c + jump(k + 1));
    if (in.ToLocal(k, OP_SET_I_D)) return XOP_SETL;
    if ((a = IndexOf(kAssignOpcodes, op)) >= 0 && in.ToLocal(k, op)) return static_cast<uint16_t>(XOP_MULSETL + kAssignStride * a);
    if (op == OP_ADD_I && in.Op(k + 1) == OP_RET) return XOP_ADD_RET;
    if (op == OP_PARAMS && Rd16(in.code + in.at[k] + 2) == 1) return XOP_PARAMS1;
    return 0;
}

} // namespace

// Builds the dispatch stream of a checked code buffer (size + 32 bytes, laid out like it)
// and the list of its line instructions.
static uint8_t* BuildDispatch(const uint8_t* code, int32_t size, bool fuse, std::vector<int32_t>& lines)
{
    InstrList in{code, {}};
    for (int32_t pos = 0; pos < size;) {
        in.at.push_back(pos);
        const OpcodeInfo* info = FindOpcode(static_cast<uint16_t>(code[pos] | (code[pos + 1] << 8)));
        pos += 2 + OperandSize(info ? info->form : OPF_NONE, code + pos + 2, code + size);
    }
    uint8_t* x = static_cast<uint8_t*>(vk_calloc(static_cast<size_t>(size)));
    auto put = [&](int32_t pos, uint16_t xop) { std::memcpy(x + pos, &xop, 2); };
    std::vector<uint16_t> xs(in.at.size());
    for (size_t k = 0; k < in.at.size(); ++k) {
        uint16_t fused = fuse ? FusedXop(in, k) : 0;
        xs[k] = fused ? fused : PlainXop(in.Op(k));
    }
    // A line instruction takes the code of the instruction after it along.
    for (size_t k = 0; fuse && k + 1 < in.at.size(); ++k)
        if (in.Op(k) == OP_LINE && xs[k + 1] >= XOP_UNKNOWN && xs[k + 1] < XOP_LINE_FIRST)
            xs[k] = static_cast<uint16_t>(xs[k + 1] + kXopLineShift);
    for (size_t k = 0; k < in.at.size(); ++k) {
        put(in.at[k], xs[k]);
        if (in.Op(k) == OP_LINE) lines.push_back(in.at[k]);
        // A local-local or local-literal int operator followed by an assignment to a local:
        // the kind of assignment in the stream's byte after the code (inside the first load).
        bool arith = (xs[k] >= XOP_LL_MUL && xs[k] <= XOP_LL_BOR && (xs[k] - XOP_LL_MUL) % kArithStride == 0) ||
                     (xs[k] >= XOP_LK_MUL && xs[k] <= XOP_LK_BOR && (xs[k] - XOP_LK_MUL) % kArithStride == 0);
        if (arith) {
            uint8_t tail = in.ToLocal(k + 3, OP_SET_I_D) ? kArithTailSet : in.ToLocal(k + 3, OP_ADDSET_I_D) ? kArithTailAdd
                         : in.ToLocal(k + 3, OP_SUBSET_I_D) ? kArithTailSub : kArithTailNone;
            x[in.at[k] + 2] = tail;
        }
    }
    put(size, XOP_END);
    return x;
}

struct ParsedObject {
    int32_t entry = -1, lineCount = 0, functionCount = 0, codeSize = 0;
    uint8_t* functions = nullptr;
    uint8_t* code = nullptr;
    uint8_t* starts = nullptr;
    uint8_t* xops = nullptr;
    std::vector<int32_t> lines;
};

static bool ParseObject(const uint8_t* data, size_t size, ParsedObject& out, ObjectFault& why)
{
    if (size < 32) return Refuse(why, "ファイルが短すぎます", "truncated (%zu bytes, shorter than the header)", size);
    bool scrambled;
    if (std::memcmp(data, kObjectSignaturePlain, 16) == 0) scrambled = false;
    else if (std::memcmp(data, kObjectSignatureScrambled, 16) == 0) scrambled = true;
    else return Refuse(why, "シグネチャが違います", "wrong signature (not a Velkin script object)");
    int32_t entry = Rd32(data + 16), lines = Rd32(data + 20), n = Rd32(data + 24);
    if (lines < 0) return Refuse(why, "行数が負です", "damaged header (a negative line count)");
    if (lines > kMaxReadMarkLines)
        return Refuse(why, "行数が大きすぎます", "damaged header (a line count of %d, more than any script has)", lines);
    if (n < 0 || uint64_t(n) * 8 + 32 > size)
        return Refuse(why, "関数表がファイルに収まりません", "truncated (the function table of %d entries runs past the end)", n);
    size_t tableEnd = 28 + size_t(n) * 8;
    int32_t s = Rd32(data + tableEnd);
    if (s < 0 || uint64_t(s) > size - tableEnd - 4)
        return Refuse(why, "コードのサイズがファイルに収まりません", "truncated (%d bytes of code, %zu in the file)", s, size - tableEnd - 4);
    if (entry < -1 || entry >= s) return Refuse(why, "実行開始位置がコードの外です", "damaged header (the entry point %d lies outside the code)", entry);
    uint8_t* functions = static_cast<uint8_t*>(vk_calloc(size_t(n) * 8));
    std::memcpy(functions, data + 28, size_t(n) * 8);
    uint8_t* code = static_cast<uint8_t*>(vk_calloc(size_t(s)));
    std::memcpy(code, data + tableEnd + 4, size_t(s));
    if (scrambled) ScrambleBytes(code, size_t(s));
    // Running past the last instruction meets this mark and stops the thread.
    code[s] = 0xFF; code[s + 1] = 0xFF;
    std::vector<uint8_t> starts;
    if (!CheckCode(code, s, functions, n, entry, starts, why)) {
        vk_free(functions);
        vk_free(code);
        return false;
    }
    out.starts = static_cast<uint8_t*>(vk_malloc(starts.size()));
    std::memcpy(out.starts, starts.data(), starts.size());
    out.xops = BuildDispatch(code, s, g_fuseInstructions, out.lines);
    out.entry = entry; out.lineCount = lines; out.functionCount = n; out.codeSize = s;
    out.functions = functions; out.code = code;
    return true;
}

// ---- read marks ----------------------------------------------------------------------------

static void ForgetReadMarksCaches(const ReadMarks* rm)
{
    for (ScriptThread* t = g_threadList; t; t = t->next)
        for (int i = 0; i <= t->depth && i < kMaxFrames; ++i)
            if (t->frames[i].readMarks == rm) t->frames[i].readMarks = nullptr;
}

static void UnlinkReadMarks(ReadMarks* rm)
{
    if (rm->prev) rm->prev->next = rm->next; else g_readMarksList = rm->next;
    if (rm->next) rm->next->prev = rm->prev;
    for (ScriptObject* o = g_objectList; o; o = o->next)
        if (o->readMarks == rm) o->readMarks = nullptr;
    ForgetReadMarksCaches(rm);
    vk_free(rm->bits);
    vk_free(rm);
}

static ReadMarks* NewReadMarks(const char* name, int32_t lines)
{
    ReadMarks* rm = static_cast<ReadMarks*>(vk_calloc(sizeof(ReadMarks)));
    std::snprintf(rm->name, sizeof rm->name, "%s", name);
    rm->lineCount = lines;
    rm->byteSize = static_cast<int32_t>((int64_t(lines) + 7) / 8 + 16);
    rm->bits = static_cast<uint8_t*>(vk_calloc(static_cast<size_t>(rm->byteSize)));
    rm->next = g_readMarksList;
    if (g_readMarksList) g_readMarksList->prev = rm;
    g_readMarksList = rm;
    return rm;
}

static void BindReadMarks(ScriptObject* o)
{
    ReadMarks* found = nullptr;
    for (ReadMarks* rm = g_readMarksList; rm; rm = rm->next)
        if (SameNameNoCase(rm->name, o->name)) { found = rm; break; }
    o->readMarks = nullptr;
    if (o->lineCount == 0) {
        if (found) UnlinkReadMarks(found);
        return;
    }
    if (found && found->lineCount == o->lineCount) { o->readMarks = found; return; }
    if (found) UnlinkReadMarks(found);
    o->readMarks = NewReadMarks(o->name, o->lineCount);
}

// ---- the object list -------------------------------------------------------------------------

static ScriptObject* FindLoaded(const char* normName)
{
    for (ScriptObject* o = g_objectList; o; o = o->next)
        if (SameNameNoCase(o->name, normName)) return o;
    return nullptr;
}

// Puts a parsed object into the list: a new record at the head, or the old record of the
// same name filled again (its old buffers retired, not freed).
static ScriptObject* InstallObject(const char* normName, ParsedObject& p, uint64_t stamp)
{
    ScriptObject* o = FindLoaded(normName);
    if (o) {
        g_retiredBuffers.push_back(o->code);
        g_retiredBuffers.push_back(o->functions);
        vk_free(o->instructionStarts);
        for (ScriptThread* t = g_threadList; t; t = t->next)   // caches of the old code's frames
            for (int i = 0; i <= t->depth && i < kMaxFrames; ++i)
                if (t->frames[i].readMarks == kNoReadMarks) t->frames[i].readMarks = nullptr;
    } else {
        o = static_cast<ScriptObject*>(vk_calloc(sizeof(ScriptObject)));
        o->next = g_objectList;
        g_objectList = o;
    }
    std::snprintf(o->name, sizeof o->name, "%s", normName);
    o->nameHash = NameHash(o->name);
    o->stamp = stamp;
    o->functionCount = p.functionCount;
    o->codeSize = p.codeSize;
    o->entryOffset = p.entry;
    o->lineCount = p.lineCount;
    o->functions = p.functions;
    o->code = p.code;
    o->instructionStarts = p.starts;
    o->range = static_cast<CodeRange*>(vk_calloc(sizeof(CodeRange)));
    int32_t* lines = static_cast<int32_t*>(vk_malloc(sizeof(int32_t) * p.lines.size()));
    if (!p.lines.empty()) std::memcpy(lines, p.lines.data(), sizeof(int32_t) * p.lines.size());
    *o->range = CodeRange{p.code, p.codeSize, p.xops - p.code, p.xops, lines, static_cast<int32_t>(p.lines.size())};
    g_codeRanges.push_back(o->range);
    BindReadMarks(o);
    return o;
}

ScriptObject* LoadObjectFromMemory(const char* name, const uint8_t* data, size_t size)
{
    char norm[128];
    NormaliseObjectName(name, norm);
    ParsedObject p;
    ObjectFault why;
    if (!ParseObject(data, size, p, why)) {
        g_lastObjectError = why.ja;
        ScriptError("VelkinObj : ファイル [%s] の読み込みで失敗しました (%s)", name, why.ja.c_str());
        return nullptr;
    }
    g_lastObjectError.clear();
    return InstallObject(norm, p, 0);
}

static std::string BaseOf(const char* name);

// The source of an object that the search finds by its own name (base.txt, else base.vks).
static bool SourceOfObject(const std::string& base, std::string& src)
{
    return res_path((base + ".txt").c_str(), src) || res_path((base + ".vks").c_str(), src);
}

// The retry box's English counterpart on stderr, once for each different report (the box
// may come back many times): which file, and what is wrong with it (en: the fault of an
// object that was read, empty for one that could not be read).
static void TellObjectFault(const char* norm, const std::string& en)
{
    static std::string last;
    std::string line, path;
    std::string file = SjisToUtf8(norm);
    for (char& c : file) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (res_path(norm, path)) {
        path = plat_display_path(SjisToUtf8(path.c_str()));
        bool inArchive = path.size() > 4 && strcasecmp(path.c_str() + path.size() - 4, ".arc") == 0;
        std::string where = inArchive ? file + " in the archive " + path : path;
        line = !en.empty() ? "velkin: the script object " + where + " is damaged: " + en
                           : "velkin: the script object " + where + " cannot be read";
    } else {
        std::string here = plat_display_path(plat_current_folder());
        std::string stem = file.substr(0, file.rfind('.'));
        std::string src;
        if (IsDebugMode() && SourceOfObject(stem, src))
            line = "velkin: the script object " + file + " is missing: its source " +
                   plat_display_path(SjisToUtf8(src.c_str())) + " did not compile (the compiler's messages are "
                   "above); mend it and answer Retry to compile it again";
        else
            line = "velkin: the script object " + file + " is missing: it is neither in " + here +
                   " nor in the game's data folders or archives; compile " + stem + ".vks with velkin-compile "
                   "(docs/script-language.md)";
    }
    if (line == last) return;
    last = line;
    std::fprintf(stderr, "%s\n", line.c_str());
}

// One attempt at loading: the loaded object when it is current, else the file read again.
// Null (the reason in g_lastObjectError, its English in *fault) when it is missing or malformed.
static ScriptObject* LoadOnce(const char* norm, ObjectFault* fault = nullptr)
{
    ScriptObject* o = FindLoaded(norm);
    if (o && res_time(norm) == o->stamp) return o;
    if (!res_exists(norm)) StorageReregisterScenario();
    uint64_t stamp = res_time(norm);
    std::vector<uint8_t> data;
    ParsedObject p;
    ObjectFault why;
    bool read = res_read_all(norm, data);
    if (read && ParseObject(data.data(), data.size(), p, why)) {
        g_lastObjectError.clear();
        return InstallObject(norm, p, stamp);
    }
    g_lastObjectError = why.ja.empty() ? "ファイルが読めません" : why.ja;
    if (!why.ja.empty()) DebugLog("VelkinObj : [%s] %s", norm, why.ja.c_str());
    if (fault) *fault = why;
    return nullptr;
}

ScriptObject* LoadScriptObject(const char* name)
{
    char norm[128];
    if (!NormaliseObjectName(name, norm))
        ScriptError("ファイル名[%s]が長すぎます%d文字以内にしてください。", norm, 127);
    for (;;) {
        ObjectFault why;
        if (ScriptObject* o = LoadOnce(norm, &why)) return o;
        TellObjectFault(norm, why.en);
        HostRetryBox("VelkinObj : ファイル [%s] の読み込みで失敗しました", name);
        // A debug run compiles again on Retry: the author may have mended the source meanwhile.
        std::string src;
        if (IsDebugMode() && SourceOfObject(BaseOf(name), src)) LoadObject(name);
    }
}

ScriptObject* TryLoadScriptObject(const char* name)
{
    char norm[128];
    if (!NormaliseObjectName(name, norm)) {
        g_lastObjectError = "the name is too long";
        return nullptr;
    }
    return LoadOnce(norm);
}

bool IsResumePoint(const ScriptObject* o, int64_t offset)
{
    if (!o || offset < 0 || offset > o->codeSize) return false;
    if (offset == o->codeSize) return true;   // just past the last instruction: stops safely there
    return (o->instructionStarts[offset >> 3] >> (offset & 7)) & 1;
}

// The object found last: most lookups ask again for the same one (its range is checked
// against its current code, so a re-read object is found out).
ScriptObject* g_lastObject = nullptr;

ScriptObject* ObjectOfAddress(const uint8_t* pc)
{
    if (!pc) return nullptr;
    if (ScriptObject* o = g_lastObject; o && pc >= o->code && pc < o->code + o->codeSize) return o;
    for (ScriptObject* o = g_objectList; o; o = o->next)
        if (pc >= o->code && pc < o->code + o->codeSize) return g_lastObject = o;
    return nullptr;
}

static const uint8_t* ScanTable(const ScriptObject* o, uint32_t hash)
{
    for (int32_t i = 0; i < o->functionCount; ++i) {
        uint32_t h, off;
        std::memcpy(&h, o->functions + 8 * i, 4);
        if (h != hash) continue;
        std::memcpy(&off, o->functions + 8 * i + 4, 4);
        return o->code + off;
    }
    return nullptr;
}

const uint8_t* LookupFunction(uint32_t hash)
{
    ScriptObject* here = ObjectOfAddress(g_frame ? g_frame->pc : nullptr);
    if (here)
        if (const uint8_t* a = ScanTable(here, hash)) return a;
    for (ScriptObject* o = g_objectList; o; o = o->next)
        if (const uint8_t* a = ScanTable(o, hash)) return a;
    return nullptr;
}

const uint8_t* FindFunction(uint32_t hash)
{
    for (int reports = 0;; ++reports) {
        if (const uint8_t* a = LookupFunction(hash)) return a;
        // Shown even in a shipped game: the run mode becomes debug mode for good.
        SetDebugModeForGood();
        ScriptError("関数 [%08X] がメモリ上に発見できませんでした。\n関数が存在する場合には、$load_libraryを忘れていませんか？\nグループ指定(@～～)は正しく行われていますか？", hash);
        // The report is a retry box: Retry looks again, Cancel ends the program.
        if (g_findFunctionRetryLimit >= 0 && reports >= g_findFunctionRetryLimit) return nullptr;
    }
}

void StartObject(const char* name)
{
    ScriptObject* o = LoadScriptObject(name);
    ResetThread(g_thread);
    if (o->entryOffset == -1) {
        // The start object is named by its source, as authors know it.
        ScriptError("[%s]実行関数が設定されていません。", strcasecmp(name, "start") == 0 ? "start.vks" : name);
        g_frame->pc = nullptr;   // the thread's next turn returns from its outermost frame
        return;
    }
    g_frame->pc = o->code + o->entryOffset;
}

void FreeAllObjects()
{
    g_lastObject = nullptr;
    g_lastRange = nullptr;
    for (CodeRange* r : g_codeRanges) { vk_free(r->xops); vk_free(r->lines); vk_free(r); }
    g_codeRanges.clear();
    while (g_objectList) {
        ScriptObject* o = g_objectList;
        g_objectList = o->next;
        vk_free(o->functions);
        vk_free(o->code);
        vk_free(o->instructionStarts);
        vk_free(o);
    }
    for (uint8_t* b : g_retiredBuffers) vk_free(b);
    g_retiredBuffers.clear();
    vk_free(g_callTargets);
    g_callTargets = nullptr;
    g_callTargetCount = g_callTargetCapacity = 0;
}

// ---- compile on demand ---------------------------------------------------------------------

// Folder part of a Shift-JIS path (with its trailing separator), walking whole characters.
static std::string FolderOf(const std::string& path)
{
    size_t cut = 0;
    for (size_t i = 0; i < path.size();) {
        unsigned char c = static_cast<unsigned char>(path[i]);
        if (SjisLead(c) && i + 1 < path.size()) { i += 2; continue; }
        if (c == '\\' || c == '/') cut = i + 1;
        ++i;
    }
    return path.substr(0, cut);
}

static std::string NativePath(const std::string& sjis)
{
    std::string p = SjisToUtf8(sjis.c_str());
    for (char& c : p) if (c == '\\') c = '/';
    return p;
}

// The child changes to its working folder before it starts, so every path handed to it must
// not depend on the engine's current folder.
static std::string AbsolutePath(const std::string& native)
{
    if (!native.empty() && native[0] == '/') return native;
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) return native;
    std::string rest = native;
    while (rest.rfind("./", 0) == 0) rest.erase(0, 2);
    if (rest.empty() || rest == ".") return cwd;
    return std::string(cwd) + "/" + rest;
}

// Last-write time in 100 ns units, 0 when the file is missing.
static uint64_t FileTime100ns(const std::string& sjisPath)
{
    struct stat st;
    if (stat(NativePath(sjisPath).c_str(), &st) != 0) return 0;
    return uint64_t(st.st_mtim.tv_sec) * 10000000u + uint64_t(st.st_mtim.tv_nsec) / 100u;
}

static bool CanOpen(const std::string& sjisPath)
{
    FILE* f = StorageFopenPath(sjisPath.c_str(), "rb");
    if (!f) return false;
    std::fclose(f);
    return true;
}

// The file-name part of a requested name, without folder and extension, as written.
static std::string BaseOf(const char* name)
{
    const char* base = name;
    const char* dot = nullptr;
    for (const char* p = name; *p;) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (SjisLead(c) && p[1]) { p += 2; continue; }
        if (c == '\\' || c == '/' || c == ':') { base = p + 1; dot = nullptr; }
        else if (c == '.') dot = p;
        ++p;
    }
    return std::string(base, dot ? static_cast<size_t>(dot - base) : std::strlen(base));
}

// folder + name, with the name spelled as the folder has it when only the letter case differs
// (the sources were written for a file system that ignores case).
static std::string InFolder(const std::string& folder, const std::string& name)
{
    std::string exact = folder + name;
    if (FileTime100ns(exact)) return exact;
    std::string want = SjisToUtf8(name.c_str());
    std::string native = NativePath(folder.empty() ? std::string(".") : folder);
    if (DIR* d = opendir(native.c_str())) {
        while (dirent* e = readdir(d)) {
            if (strcasecmp(e->d_name, want.c_str()) == 0) {
                std::string found = folder + Utf8ToSjis(e->d_name);
                closedir(d);
                return found;
            }
        }
        closedir(d);
    }
    return exact;
}

// The source of an object found at objectPath: base.txt, else base.vks, one folder above.
static std::string SourceBeside(const std::string& objectPath, const std::string& base)
{
    std::string folder = FolderOf(objectPath);
    if (!folder.empty()) folder = FolderOf(folder.substr(0, folder.size() - 1));
    std::string txt = InFolder(folder, base + ".txt");
    if (CanOpen(txt)) return txt;
    return InFolder(folder, base + ".vks");
}

void LoadObject(const char* name)
{
    if (IsProductMode()) return;
    std::string base = BaseOf(name);
    for (int round = 0; round < 2; ++round) {
        std::string objPath;
        if (res_path((base + ".vko").c_str(), objPath)) {
            std::string src = SourceBeside(objPath, base);
            if (!CanOpen(src)) return;
            std::string objFolder = FolderOf(objPath);
            objPath = InFolder(objFolder, objPath.substr(objFolder.size()));
            uint64_t objTime = FileTime100ns(objPath), srcTime = FileTime100ns(src);
            if (objTime + 40 >= srcTime) return;
            std::remove(NativePath(objPath).c_str());
            RunCompiler(src.c_str(), true);
            return;
        }
        std::string src;
        if (SourceOfObject(base, src)) {
            RunCompiler(src.c_str(), true);
            StorageReregisterScenario();
            return;
        }
        // Neither object nor source: report, register the scenario archives and look once
        // more (the loader's retry box follows when it is still missing).
        ScriptError("LoadObject : ファイル[%s.vko]が存在しません。", base.c_str());
        StorageReregisterScenario();
    }
}

bool RunCompiler(const char* sourcePath, bool wait, int* childPid)
{
    std::string src = sourcePath;
    std::string folder = FolderOf(src);
    std::string dir = folder.empty() ? std::string(".") : folder.substr(0, folder.size() - 1);
    // The compiler is looked for beside the source first (as a game's project keeps it), then
    // beside the engine, then on the search path.
    std::string compiler = "velkin-compile";
    for (const std::string& c : {NativePath(folder + "VelkinCompile"), NativePath(folder + "velkin-compile"),
                                 plat_executable_folder() + "/velkin-compile",
                                 plat_executable_folder() + "/tools/compiler/velkin-compile"}) {
        if (plat_is_file(c)) { compiler = AbsolutePath(c); break; }
    }
    std::vector<std::string> argv = {compiler, "/f", "/t", "/d", "/txt", "/s" + AbsolutePath(NativePath(src))};
    g_compileDone = 0;
    int pid = plat_spawn(argv, AbsolutePath(NativePath(dir)).c_str(), false);
    if (pid <= 0) {
        DebugLog("RunCompiler : [%s] を起動できませんでした", argv[0].c_str());
        return false;
    }
    if (!wait) {
        if (childPid) *childPid = pid;
        return true;
    }
    int code = 0;
    g_waitingForCompiler = true;
    while (!g_compileDone && !plat_child_done(pid, &code)) {
        plat_sleep_ms(10);
        if (g_frameHooks.pumpMessages) g_frameHooks.pumpMessages();
    }
    g_waitingForCompiler = false;
    return true;
}

// Splits a command template into words (double quotes group, and are removed).
static std::vector<std::string> SplitCommand(const std::string& s)
{
    std::vector<std::string> words;
    std::string cur;
    bool quoted = false, any = false;
    for (char c : s) {
        if (c == '"') { quoted = !quoted; any = true; continue; }
        if (!quoted && (c == ' ' || c == '\t')) {
            if (any) { words.push_back(cur); cur.clear(); any = false; }
            continue;
        }
        cur += c;
        any = true;
    }
    if (any) words.push_back(cur);
    return words;
}

// The editor command: the template is split into words first and "%fn%" and "%line%" are
// filled in afterwards, each in its own word, so a path never adds words or shell syntax.
std::vector<std::string> EditorCommand(const std::string& templ, const std::string& path, int line)
{
    std::vector<std::string> words = SplitCommand(templ);
    bool fnDone = false, lineDone = false;
    char num[16];
    std::snprintf(num, sizeof num, "%d", line);
    for (std::string& w : words) {
        size_t at;
        if (!fnDone && (at = w.find("%fn%")) != std::string::npos) { w.replace(at, 4, path); fnDone = true; }
        if (!lineDone && (at = w.find("%line%")) != std::string::npos) { w.replace(at, 6, num); lineDone = true; }
    }
    return words;
}

std::string g_editorFallback;

void OpenSourceInEditor(const ScriptObject* object, int line)
{
    if (IsProductMode() || !object) return;
    char templ[512];
    reg_read_text("Editor", "none", templ, sizeof templ);
    if (std::strcmp(templ, "none") == 0 && !g_editorFallback.empty())
        std::snprintf(templ, sizeof templ, "%s", g_editorFallback.c_str());
    if (!templ[0] || std::strcmp(templ, "none") == 0) return;   // no editor configured
    std::string base = object->name;
    base = base.substr(0, base.size() - 4);
    std::string objPath;
    if (!res_path(object->name, objPath)) return;
    std::string src = SourceBeside(objPath, base);
    std::vector<std::string> argv = EditorCommand(SjisToUtf8(templ), NativePath(src), line);
    if (!argv.empty()) plat_spawn(argv, nullptr, false);
}

// ---- test entry -----------------------------------------------------------------------------

bool VmCallForTest(uint32_t functionHash, const Value* args, int argc, Value* result, int maxTurns)
{
    *result = Value{0, VT_INT, SC_LOCAL, 0};
    ScriptThread* previous = g_thread;
    if (ScriptThread* old = FindThread(0)) {
        if (old == previous) previous = nullptr;
        ReleaseThread(old);
    }
    const uint8_t* target = LookupFunction(functionHash);
    if (!target) { MakeCurrent(previous); return false; }
    ScriptThread* t = NewScriptThread(0);
    MakeCurrent(t);
    // Frame 0 has nothing to return to: a null program counter makes the callee's return
    // end the thread, leaving the result on frame 0's stack.
    for (int i = argc - 1; i >= 0; --i) vm_push_value(ValueCopy(args[i]));
    vm_push_int(argc);
    CallFrame* f0 = g_frame;
    f0->discard = 0;
    PushFrame(t);
    f0->stackTop -= argc + 1;
    g_frame->pc = target;
    bool done = false;
    for (int turn = 0; turn < maxTurns; ++turn) {
        MakeCurrent(t);
        g_yield = 0;
        RunThread(t);
        if (!ThreadExists(t)) { t = nullptr; break; }
        if (t->depth == 0 && t->termination != 0) { done = true; break; }
    }
    if (t && done && t->frames[0].stackTop > 1) {
        *result = t->stack[t->frames[0].stackTop - 1];
        --t->frames[0].stackTop;
    }
    if (t) ReleaseThread(t);
    MakeCurrent(ThreadExists(previous) ? previous : nullptr);
    return done;
}

int32_t VmCallIntForTest(uint32_t functionHash)
{
    Value r;
    if (!VmCallForTest(functionHash, nullptr, 0, &r)) return INT32_MIN;
    ValueRelease(r);
    return static_cast<int32_t>(r.payload);
}

// ---- built-ins: loading and calling objects ----------------------------------------------------
// They run script code themselves, so they take their arguments off the stack and handle
// the keep and discard forms on their own.

// Removes the n topmost values (released).
static void PopValues(int n)
{
    for (int i = 0; i < n; ++i) vm_pop();
}

// The end of a built-in that produced no call: arguments released, 0 left in the keep form.
static void RawResult(int argc, int32_t result)
{
    PopValues(argc);
    if (BiKeepsResult()) vm_push_int(result);
}

// Enters target as a function called with the extra values that lie on the stack top.
static void EnterCall(int extra, bool keep)
{
    ScriptThread* t = g_thread;
    CallFrame* caller = g_frame;
    caller->discard = keep ? 0 : 1;
    vm_push_int(extra);
    PushFrame(t);
    caller->stackTop -= extra + 1;
}

// The callee frame could not start: it returns 0 at once.
static void ReturnZeroNow()
{
    vm_push_int(0);
    VmReturnNow();
}

static void CallObjectEntry(const std::string& name, int extra, bool keep)
{
    EnterCall(extra, keep);
    LoadObject(name.c_str());
    ScriptObject* o = LoadScriptObject(name.c_str());
    if (o->entryOffset == -1) {
        ScriptError("[%s]実行関数が設定されていません。", name.c_str());
        ReturnZeroNow();
        return;
    }
    g_frame->pc = o->code + o->entryOffset;
}

void bi_load_library(int argc)
{
    if (argc < 1) { RawResult(argc, 0); return; }
    std::string name = BiStr(0);
    bool keep = BiKeepsResult();
    vm_pop();
    CallObjectEntry(name, argc - 1, keep);
}

static void CallFunctionIn(const std::string& name, uint32_t hash, int extra, bool keep)
{
    EnterCall(extra, keep);
    LoadObject(name.c_str());
    LoadScriptObject(name.c_str());
    const uint8_t* target = FindFunction(hash);
    if (!target) { ReturnZeroNow(); return; }
    g_frame->pc = target;
}

void bi_call_function(int argc)
{
    if (argc < 2) { RawResult(argc, 0); return; }
    std::string name = BiStr(0);
    uint32_t hash = static_cast<uint32_t>(BiInt(1));
    bool keep = BiKeepsResult();
    PopValues(2);
    CallFunctionIn(name, hash, argc - 2, keep);
}

void bi_call_function_name(int argc)
{
    if (argc < 2) { RawResult(argc, 0); return; }
    std::string name = BiStr(0);
    uint32_t hash = NameHash(BiStr(1));
    bool keep = BiKeepsResult();
    PopValues(2);
    CallFunctionIn(name, hash, argc - 2, keep);
}

// The arguments after the first `skip` ones, deepest first, as copies.
static std::vector<Value> SetArgumentsAside(int argc, int skip)
{
    std::vector<Value> saved;
    for (int i = argc - 1; i >= skip; --i) saved.push_back(ValueCopy(BiArg(i)));
    return saved;
}

// The fresh thread's frame 0 as if its function had been called with the saved arguments.
static void PutArgumentsBack(const std::vector<Value>& saved)
{
    for (const Value& v : saved) vm_push_value(v);
    vm_push_int(static_cast<int32_t>(saved.size()));
    g_frame->localsBase = g_frame->stackTop;
    g_yield = YIELD_TURN;
}

void bi_goto_object(int argc)
{
    if (argc < 1) { RawResult(argc, 0); return; }
    std::string name = BiStr(0);
    std::vector<Value> saved = SetArgumentsAside(argc, 1);
    LoadObject(name.c_str());
    StartObject(name.c_str());   // resets the thread: the stack and its arguments are released
    PutArgumentsBack(saved);
}

void bi_goto_function(int argc)
{
    if (argc < 1) { RawResult(argc, 0); return; }
    uint32_t hash = static_cast<uint32_t>(BiInt(0));
    std::vector<Value> saved = SetArgumentsAside(argc, 1);
    const uint8_t* target = FindFunction(hash);
    ResetThread(g_thread);
    g_frame->pc = target;        // null (a lookup given up on) ends the thread next turn
    PutArgumentsBack(saved);
}

void bi_restart_object(int argc)
{
    std::string name = argc > 0 ? BiStr(0) : "";
    std::snprintf(g_restartObject, sizeof g_restartObject, "%s", name.c_str());
    LoadObject(name.c_str());
    for (ScriptThread* t = g_threadList; t; t = t->next)
        if (t->termination == 0) t->termination = 1;
    RawResult(argc, 0);
    g_yield = YIELD_WAIT;
}
