// compiler.h -- the script compiler's core: source text in, a script object out, and the
// listing of an object for authors and tests. The command-line tool is a thin shell over it.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct CompileDiag {
    std::string file;   // as the file was named to the compiler
    int line = 0;       // 1-based
    int column = 0;     // 1-based, in bytes of the UTF-8 source line
    std::string message;// UTF-8
};
// "file:line:column: message"
std::string FormatDiag(const CompileDiag& d);
// "file:line:column: warning: message"
std::string FormatWarning(const CompileDiag& d);

struct CompileOptions {
    std::vector<std::string> includeDirs;   // searched after the including file's own folder
    bool scramble = false;                  // write the "X" variant
};

struct CompileResult {
    bool ok = false;
    std::vector<uint8_t> object;            // the whole object file, empty on failure
    std::vector<CompileDiag> diags;         // errors (and nothing else) in source order
    std::vector<CompileDiag> warnings;      // in source order; they do not stop the compilation
    std::map<uint32_t, std::string> names;  // full names of the functions and variables used
};

// Compiles the source file at path.
CompileResult CompileFile(const std::string& path, const CompileOptions& opts);
// Compiles source text (UTF-8 or Shift-JIS) named name; includes are looked up beside name.
CompileResult CompileText(const std::string& text, const std::string& name, const CompileOptions& opts);

// A readable listing of an object file: header, function table, then one instruction per
// line with its offset, opcode, operands and the names it resolves. On a damaged object the
// listing stops with a line that says why; ok is false then.
// names, when given, resolves further hashes (functions and variables of a compilation).
std::string DisassembleObject(const uint8_t* data, size_t size, bool* ok = nullptr,
                              const std::map<uint32_t, std::string>* names = nullptr);

// The built-in catalogue (every subsystem's builtins.def): result type (the engine's value
// type numbers, 0 int ... 5 string array) and argument counts (maxArgs -1: no limit).
struct BuiltinInfo { const char* name; int result; int minArgs, maxArgs; };
const BuiltinInfo* FindCatalogueBuiltin(const std::string& name);   // null when not listed
// The catalogue's name that a misspelt one most likely meant (a letter or two off), or null.
const char* NearestCatalogueBuiltin(const std::string& name);
int CatalogueSize();
const char* CatalogueName(int i);
// The counts of a row's argument text ("int page, int x[, int y]" -> 2 and 3).
void ParseArgumentCounts(const char* args, int* minArgs, int* maxArgs);

// Names the disassembler and the compiler share.
uint32_t ScriptNameHash(const std::string& name);          // CRC-32 of the bytes
const char* BuiltinNameForId(uint32_t id);                  // null when unknown
// Writes bytes to path through a temporary file in the same folder and a rename, so that a
// failed run never leaves a half-written file. Returns false with errno-style text in err.
bool WriteFileAtomic(const std::string& path, const std::vector<uint8_t>& bytes, std::string& err);

// Text encodings: true when text is well-formed UTF-8.
bool IsUtf8(const std::string& text);
// UTF-8 -> CP932; false when some character has no CP932 form (bad gets its UTF-8 text).
// A raw byte mark (below) becomes its byte as it stands.
bool Utf8ToCp932(const std::string& in, std::string& out, std::string* bad = nullptr);
// A string's "\xHH" escape of a byte 0x80-0xFF stands in the UTF-8 text as a code point of
// its own (U+F780 + the byte's low 7 bits, a private-use character with no CP932 form), so
// that the conversion to CP932 writes the byte itself: "\x82\xA0" is the Shift-JIS "あ".
std::string RawByteMark(unsigned char byte);
bool Cp932ToUtf8(const std::string& in, std::string& out);

// The object folder the engine's own command form writes into, one level below the source.
constexpr const char* kObjectFolder = "obj";
