// helpers.h -- shared helpers of the compiler tests: compile source text, list the emitted
// instructions.
#pragma once
#include "tools/compiler/compiler.h"
#include "vm/opcodes.h"
#include <string>

// UTF-8 text from a u8 literal (narrow literals of the tests are Shift-JIS).
#define U8(x) std::string(reinterpret_cast<const char*>(u8##x))
#include <vector>

struct Insn {
    uint16_t op;
    std::vector<uint8_t> operands;
    size_t at;
};

// Compiles UTF-8 source text named "test.vks"; the result's diags hold any errors.
CompileResult CompileSrc(const std::string& src, const CompileOptions& opts = {});
// The bytecode of an object file (unscrambled), or empty when it is damaged.
std::vector<uint8_t> CodeOf(const std::vector<uint8_t>& object);
// Splits bytecode into instructions (stops at the first undecodable one).
std::vector<Insn> Decode(const std::vector<uint8_t>& code);
// Opcode names of the object's instructions, LINE instructions left out, joined by spaces.
std::string OpNames(const std::vector<uint8_t>& object, bool withLines = false);
// Compiles "$t() { BODY }" and returns OpNames of it, or "ERROR: first diagnostic".
std::string BodyOps(const std::string& body, const std::string& prelude = "");
// The first diagnostic formatted, or "" when the source compiled.
std::string FirstError(const std::string& src);
int32_t Le32(const uint8_t* p);
int16_t Le16(const uint8_t* p);
// Source text of the opcode-coverage corpus (tests/compiler/golden/corpus.vks).
std::string ReadTextFile(const std::string& path);
