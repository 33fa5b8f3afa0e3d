// helpers.cpp -- shared helpers of the compiler tests.
#include "helpers.h"
#include "vm/scramble_key.h"
#include <cstring>
#include <fstream>
#include <sstream>

// Turns source text into something a test can compare in one line. CompileSrc compiles from
// memory; CodeOf cuts the bytecode out of the object, Decode splits it, and OpNames joins the
// opcode names. BodyOps and FirstError wrap this path for a function body and for a report.
// Nothing is kept between calls.
CompileResult CompileSrc(const std::string& src, const CompileOptions& opts)
{
    return CompileText(src, "test.vks", opts);
}

int32_t Le32(const uint8_t* p) { return static_cast<int32_t>(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24); }
int16_t Le16(const uint8_t* p) { return static_cast<int16_t>(p[0] | (p[1] << 8)); }

std::vector<uint8_t> CodeOf(const std::vector<uint8_t>& obj)
{
    // 32 bytes are the 16-byte tag and four 32-bit fields, the smallest object there is.
    if (obj.size() < 32) return {};
    int32_t n = Le32(obj.data() + 24);
    // The sign is tested first, because a negative count would turn huge as size_t.
    if (n < 0 || 32 + size_t(n) * 8 > obj.size()) return {};
    size_t at = 32 + size_t(n) * 8;
    // The code size follows the table of 8-byte entries: with one function it is at 36 and the
    // code at 40.
    int32_t size = Le32(obj.data() + 28 + size_t(n) * 8);
    if (size < 0 || at + size_t(size) > obj.size()) return {};
    std::vector<uint8_t> code(obj.begin() + long(at), obj.begin() + long(at + size_t(size)));
    // Objects tagged X1 hold scrambled code; the copy is unscrambled, never the caller's object.
    if (std::memcmp(obj.data(), "VelkinObjX1.000", 16) == 0) ScrambleBytes(code.data(), code.size());
    return code;
}

std::vector<Insn> Decode(const std::vector<uint8_t>& code)
{
    std::vector<Insn> out;
    const uint8_t* p = code.data();
    const uint8_t* end = p + code.size();
    while (end - p >= 2) {
        uint16_t op = uint16_t(p[0] | (p[1] << 8));
        const OpcodeInfo* info = FindOpcode(op);
        if (!info) break;
        int sz = OperandSize(info->form, p + 2, end);
        // Without a valid operand size the next instruction cannot be found, so decoding ends
        // here.
        if (sz < 0) break;
        out.push_back({op, std::vector<uint8_t>(p + 2, p + 2 + sz), size_t(p - code.data())});
        p += 2 + sz;
    }
    return out;
}

std::string OpNames(const std::vector<uint8_t>& object, bool withLines)
{
    std::string s;
    for (const Insn& i : Decode(CodeOf(object))) {
        if (i.op == OP_LINE && !withLines) continue;
        if (!s.empty()) s += ' ';
        s += FindOpcode(i.op)->name;
    }
    return s;
}

std::string FirstError(const std::string& src)
{
    CompileResult r = CompileSrc(src);
    return r.diags.empty() ? std::string() : FormatDiag(r.diags[0]);
}

std::string BodyOps(const std::string& body, const std::string& prelude)
{
    CompileResult r = CompileSrc(prelude + "\n$t() {\n" + body + "\n}\n");
    if (!r.ok) return "ERROR: " + (r.diags.empty() ? std::string("?") : FormatDiag(r.diags[0]));
    // The implicit "return 0" at the end is left out.
    std::string ops = OpNames(r.object);
    const std::string tail = "PUSH_INT RET";
    // Only one such pair is cut off, so a return written in the body keeps its own.
    if (ops.size() >= tail.size() && ops.compare(ops.size() - tail.size(), tail.size(), tail) == 0) {
        ops.erase(ops.size() - tail.size());
        while (!ops.empty() && ops.back() == ' ') ops.pop_back();
    }
    return ops;
}

std::string ReadTextFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}
