// asm.h -- a small bytecode assembler for the run-time tests: labels, functions, the handful
// of instructions the tests need, and the object file around them.
#pragma once
#include "vm/frameloop.h"
#include "vm/object.h"
#include "vm/opcodes.h"
#include "platform/base.h"
#include <cstring>
#include <map>
#include <string>
#include <vector>

// Appends instructions to one byte vector whose current size is the address of whatever comes
// next, so label, fn and setEntry must be called right before the code they mark. Jumps are
// written with an empty operand and a fixup; object() fills these in once the labels are known and
// wraps the code in a header and function table, and load() hands the result to the engine.
// Numbers are written low byte first. After a run, GlobalInt and GlobalStr read the script's
// globals back for the checks.
struct Asm {
    std::vector<uint8_t> code;
    std::map<std::string, size_t> labels;
    std::vector<std::pair<size_t, std::string>> fixups;   // i32 operand position -> label
    std::vector<std::pair<uint32_t, size_t>> funcs;
    int entry = 0;

    void op(int o) { i16(o); }
    void i16(int v) { code.push_back(uint8_t(v & 0xFF)); code.push_back(uint8_t((v >> 8) & 0xFF)); }
    void i32(int32_t v) { for (int i = 0; i < 4; ++i) code.push_back(uint8_t((uint32_t(v) >> (8 * i)) & 0xFF)); }
    // The operand's position is noted before its four bytes are written, so the fixup points at
    // the first of them. Labels may come before or after the jump.
    void rel(const std::string& l) { fixups.push_back({code.size(), l}); i32(0); }
    // Reusing a name moves the label, and jumps already written to it follow, since they are
    // resolved only in object().
    void label(const std::string& l) { labels[l] = code.size(); }
    // A function of the object: "$name@GROUP".
    void fn(const char* fullName) { funcs.push_back({NameHash(fullName), code.size()}); }
    void setEntry() { entry = int(code.size()); }

    void pushInt(int32_t n) { op(0x800); i32(n); }
    // The length counts the closing NUL: "abc" writes 4 and then four bytes. It must fit the
    // 16-bit operand.
    void pushStr(const char* s) { int n = int(std::strlen(s)) + 1; op(0x801); i16(n); code.insert(code.end(), s, s + n); }
    void builtin(const char* name, int argc, bool keep = false) { op(keep ? 0x834 : 0x835); i32(int32_t(BuiltinId(name))); i16(argc); }
    // Unlike builtin, a zero 32-bit operand sits between the hash and the argument count.
    void call(const char* fullName, int argc, bool keep = false) { op(keep ? 0x80F : 0x810); i32(int32_t(NameHash(fullName))); i32(0); i16(argc); }
    void ret() { op(0x82B); }
    void line(int n) { op(0x83A); i16(n); }
    void jmp(const std::string& l) { op(0x82C); rel(l); }
    void armLeft(const std::string& l) { op(0x83B); rel(l); }
    void fin(const std::string& l) { op(0x847); rel(l); }
    void pop() { op(0x82F); }
    void params(int n) { op(0x836); i16(n); for (int i = 0; i < n; ++i) code.push_back(0); }
    // Eight bytes: flags, name hash, index. loadLocal writes the same layout with a zero hash and
    // a real index, so both forms can follow opcode 0x802.
    void var(int flags, const char* fullName) { i16(flags); i32(int32_t(NameHash(fullName))); i16(0); }
    void loadLocal(int index) { op(0x802); i16(VarFlags(0, 0, SC_LOCAL, VT_INT)); i32(0); i16(index); }
    void loadGlobal(const char* fullName, int type = VT_INT) { op(0x802); var(VarFlags(0, 0, SC_GLOBAL, type), fullName); }
    void pushHash(const char* fullName) { pushInt(int32_t(NameHash(fullName))); }
    void wait(int ms) { pushInt(ms); builtin("wait", 1); }
    // @trace@GLOBAL = @trace@GLOBAL * 10 + k: the order in which steps ran, one digit each.
    void trace(int k)
    {
        // Steps 7, 1 and 2 leave 712. Use digits 1 to 9, because a leading 0 would vanish from the
        // number.
        op(0x802); var(VarFlags(0, 0, SC_GLOBAL, VT_INT), "@trace@GLOBAL");
        pushInt(10); op(0x100); pushInt(k); op(0x118);
        op(kOpAssignDiscard + 8 * AOP_SET + VT_INT); var(VarFlags(0, 0, SC_GLOBAL, VT_INT), "@trace@GLOBAL");
    }
    // @name@GLOBAL = top of the stack (discarded).
    void storeGlobal(const char* fullName, int type = VT_INT)
    {
        // The type goes into both the opcode and the variable's flags, so the two agree.
        op(kOpAssignDiscard + 8 * AOP_SET + type); var(VarFlags(0, 0, SC_GLOBAL, type), fullName);
    }

    std::vector<uint8_t> object(int lineCount = 0)
    {
        for (auto& f : fixups) {
            // A jump to a label that was never placed throws std::out_of_range here.
            int32_t target = int32_t(labels.at(f.second));
            // The distance counts from the end of the operand: an operand at 10 with its label at
            // 20 stores 20 - 14 = 6, and a label at 4 stores -10.
            int32_t v = target - int32_t(f.first + 4);
            for (int i = 0; i < 4; ++i) code[f.first + i] = uint8_t((uint32_t(v) >> (8 * i)) & 0xFF);
        }
        std::vector<uint8_t> out(16);
        // Fifteen characters and the closing NUL fill the 16 bytes exactly.
        std::memcpy(out.data(), "VelkinObjV1.000", 16);
        auto put = [&](uint32_t v) { for (int i = 0; i < 4; ++i) out.push_back(uint8_t((v >> (8 * i)) & 0xFF)); };
        // The entry and the function offsets count from the start of the code, not of the object,
        // so the header's size does not affect them.
        put(uint32_t(entry));
        put(uint32_t(lineCount));
        put(uint32_t(funcs.size()));
        for (auto& f : funcs) { put(f.first); put(uint32_t(f.second)); }
        put(uint32_t(code.size()));
        out.insert(out.end(), code.begin(), code.end());
        return out;
    }
    ScriptObject* load(const char* name, int lineCount = 0)
    {
        std::vector<uint8_t> bytes = object(lineCount);
        return LoadObjectFromMemory(name, bytes.data(), bytes.size());
    }
};

inline int32_t GlobalInt(const char* fullName)
{
    const Value* v = VarFindEngineWide(NameHash(fullName));
    // A missing variable gives -999999, so no test should expect that number as a real value.
    return v ? int32_t(v->payload) : -999999;
}
inline std::string GlobalStr(const char* fullName)
{
    const Value* v = VarFindEngineWide(NameHash(fullName));
    return v && v->type == VT_STRING ? StrText(v->payload) : "<none>";
}
