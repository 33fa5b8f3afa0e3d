// asm.h -- a small bytecode assembler for the VM tests: labels, functions, operands and the
// object file around them.
#pragma once
#include "vm/object.h"
#include "vm/opcodes.h"
#include "vm/scramble_key.h"
#include "platform/base.h"
#include <cstring>
#include <map>
#include <string>
#include <vector>

// Wraps the bare name before hashing, so "main" is hashed as "$main@TEST"; func and call both go
// through here and therefore agree on the hash.
inline uint32_t FnHash(const std::string& name) { return NameHash(("$" + name + "@TEST").c_str()); }
// Unlike FnHash this adds nothing: the caller passes the complete name, scope suffix included.
inline uint32_t VarHash(const std::string& fullName) { return NameHash(fullName.c_str()); }

// Emitters append to code and return the assembler, so calls chain in stream order. Label
// distances stay zero until bytecode() fills them in, which lets a jump name a label that is
// placed later.
struct Asm {
    std::vector<uint8_t> code;
    std::map<std::string, size_t> labels;
    // The operand's four bytes start at `at`; the distance written there is measured from `base`.
    struct Fixup { size_t at; size_t base; std::string label; };
    std::vector<Fixup> fixups;
    std::vector<std::pair<uint32_t, std::string>> functions;   // hash, label
    std::string entry;                                          // label, "" = none
    int32_t lineCount = 0;

    size_t here() const { return code.size(); }
    Asm& u8(uint8_t b) { code.push_back(b); return *this; }
    // Low byte first, so 0x842 is stored as 42 08; bits above the sixteenth are dropped.
    Asm& i16(int v) { u8(uint8_t(v)); u8(uint8_t(v >> 8)); return *this; }
    // The 64-bit parameter takes signed numbers and unsigned hashes alike; the low 32 bits are
    // stored, so -1 becomes four FF bytes.
    Asm& i32(int64_t v) { for (int k = 0; k < 4; ++k) u8(uint8_t(uint32_t(v) >> (8 * k))); return *this; }
    Asm& f32(float f) { uint32_t u; std::memcpy(&u, &f, 4); return i32(u); }
    Asm& op(int o) { return i16(o); }

    // Placing a name again moves it, and earlier references then resolve to the last position.
    Asm& label(const std::string& l) { labels[l] = here(); return *this; }
    // A function: its table entry names the label "fn:<name>" placed here.
    Asm& func(const std::string& name) {
        functions.push_back({FnHash(name), "fn:" + name});
        return label("fn:" + name);
    }
    // Relative operand to a label: counted from the end of the operand.
    Asm& relTo(const std::string& l) { fixups.push_back({here(), here() + 4, l}); return i32(0); }
    Asm& jump(int o, const std::string& l) { op(o); return relTo(l); }

    Asm& pushInt(int32_t n) { return op(OP_PUSH_INT).i32(n); }
    Asm& pushFloat(float f) { return op(OP_PUSH_FLOAT).f32(f); }
    // The length operand counts the terminator: "hi" gives 3, then 'h', 'i', 0.
    Asm& pushStr(const std::string& s) {   // the bytes include the NUL
        op(OP_PUSH_STR).i16(int(s.size() + 1));
        for (char c : s) u8(uint8_t(c));
        return u8(0);
    }
    Asm& var(int o, int flags, uint32_t hash, int slot = 0) { return op(o).i16(flags).i32(hash).i16(slot); }
    // Variable helpers by scope: local slot k, or a named global / thread / eternal variable.
    Asm& load(int scope, int type, uint32_t hash, int slot = 0, int inc = 0, int unary = 0) {
        return var(OP_LOAD, VarFlags(inc, unary, scope, type), hash, slot);
    }
    Asm& call(const std::string& fn, int argc, bool keep = true) {
        return op(keep ? OP_CALL : OP_CALL_D).i32(FnHash(fn)).i32(0).i16(argc);
    }
    Asm& builtin(const char* name, int argc, bool keep = true) {
        return op(keep ? OP_BUILTIN : OP_BUILTIN_D).i32(BuiltinId(name)).i16(argc);
    }
    Asm& types(int o, const std::vector<int>& t) {
        op(o).i16(int(t.size()));
        for (int x : t) u8(uint8_t(x));
        return *this;
    }
    // Each entry is relative to the end of its own four bytes, not to the end of the table, so two
    // entries for one label hold different distances.
    Asm& table(const std::vector<std::string>& targets) {
        op(OP_TABLE).i16(int(targets.size()));
        for (const std::string& l : targets) relTo(l);
        return *this;
    }
    Asm& ret() { return op(OP_RET); }

    std::vector<uint8_t> bytecode() const {
        // Patching a copy leaves code and fixups untouched, so more can be emitted and assembled
        // again. A label that was never placed makes at() throw.
        std::vector<uint8_t> c = code;
        for (const Fixup& f : fixups) {
            // With an operand at 10 the base is 14: a label at 30 gives 16, one at 4 gives -10.
            int64_t d = int64_t(labels.at(f.label)) - int64_t(f.base);
            for (int k = 0; k < 4; ++k) c[f.at + k] = uint8_t(uint32_t(d) >> (8 * k));
        }
        return c;
    }
    // The whole object file.
    std::vector<uint8_t> object(bool scrambled = false) const {
        std::vector<uint8_t> c = bytecode();
        // Comes after the distances are patched and covers the bytecode alone; the header and
        // function table stay plain.
        if (scrambled) ScrambleBytes(c.data(), c.size());
        std::vector<uint8_t> f(16, 0);
        std::memcpy(f.data(), scrambled ? kObjectSignatureScrambled : kObjectSignaturePlain, 16);
        auto put = [&](int64_t v) { for (int k = 0; k < 4; ++k) f.push_back(uint8_t(uint32_t(v) >> (8 * k))); };
        put(entry.empty() ? -1 : int64_t(labels.at(entry)));
        put(lineCount);
        put(int64_t(functions.size()));
        // Function offsets, like the entry offset, count from the start of the bytecode rather
        // than of the file.
        for (const auto& fn : functions) { put(fn.first); put(int64_t(labels.at(fn.second))); }
        put(int64_t(c.size()));
        f.insert(f.end(), c.begin(), c.end());
        return f;
    }
    ScriptObject* load(const char* name = "test", bool scrambled = false) const {
        std::vector<uint8_t> f = object(scrambled);
        return LoadObjectFromMemory(name, f.data(), f.size());
    }
};
