// object.h -- compiled script objects (".vko"): the loaded-object list, read marks, function
// lookup and the loading entry points that the host, the interpreter and the tools use.
#pragma once
#include "vm/thread.h"
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Object file layout (little-endian, no padding): 16-byte signature, i32 entry offset
// (-1 = none), i32 line count, i32 function count N, N x {u32 hash, u32 offset}, i32 code
// size S, S bytes of bytecode (XORed with the scramble key for the "X" signature).
constexpr char kObjectSignaturePlain[16] = "VelkinObjV1.000";
constexpr char kObjectSignatureScrambled[16] = "VelkinObjX1.000";

// The most read marks an object may keep (far beyond any script's line numbers): the
// read-marks file refuses a record of more as damage, and the records after it with it.
constexpr int32_t kMaxReadMarkLines = 1 << 24;

struct ReadMarks {
    char name[128];          // normalised object name
    int32_t byteSize;        // (lineCount + 7) / 8 + 16
    int32_t lineCount;
    uint8_t* bits;           // bit (n mod 8) of byte n / 8 marks line n
    ReadMarks* next;
    ReadMarks* prev;
};

// A code buffer and its dispatch stream (opcodes.h): the dispatch code of the instruction at
// pc lies at pc + xd. A record lives until FreeAllObjects; when an object is read again its
// old record stays for the threads that still run in the old code.
struct CodeRange {
    const uint8_t* code;
    int32_t size;            // bytes of bytecode; a pc may also stand at code + size (the end)
    intptr_t xd;             // dispatch stream - code
    uint8_t* xops;           // the dispatch stream (size + 32 bytes)
    int32_t* lines;          // offsets of the line instructions (their stamps, below)
    int32_t lineCount;
};
inline bool InCodeRange(const CodeRange* r, const uint8_t* pc)
{
    return static_cast<uintptr_t>(pc - r->code) <= static_cast<uintptr_t>(r->size);
}
// The code range that holds pc (its end included), or null when pc lies in no code.
const CodeRange* FindCodeRange(const uint8_t* pc);
// Line stamps: in the stream, the two bytes after a line instruction's code hold the number
// of the stretch of running in which the interpreter last found the line's read mark set
// (0 or a stretch that is over: unknown). A stretch ends whenever the marks may change; its
// numbers are not used again before every stamp is cleared.
constexpr uint16_t kNoLineStretch = 0xFFFF;   // never a stamp
uint16_t NewLineStretch();
// Whether objects loaded from now on get sequences fused in their dispatch streams (the
// default); tests load objects without to compare the two.
extern bool g_fuseInstructions;

struct ScriptObject {
    char name[128];          // "START.VKO": file-name part, ".vko" appended, upper case
    uint64_t stamp;          // modification stamp of the file when it was read
    uint32_t nameHash;       // name hash of name
    int32_t functionCount;
    int32_t codeSize;
    int32_t entryOffset;     // -1 = none
    int32_t lineCount;
    ReadMarks* readMarks;    // bound record, or null
    uint8_t* functions;      // function table as read (8N + 32 bytes)
    uint8_t* code;           // bytecode (S + 32 bytes); writable: caches live in it
    ScriptObject* next;
    uint8_t* instructionStarts;   // bitmap of the offsets where an instruction starts (S/8 + 1 bytes)
    CodeRange* range;             // code and its dispatch stream
};

extern ScriptObject* g_objectList;   // newest first
extern ReadMarks* g_readMarksList;   // newest first
extern char g_restartObject[128];    // set by restart_object, "" = none

// Loads the object (or returns the loaded one, re-reading it when its file changed).
// Failures end in the retry box; it never returns null.
ScriptObject* LoadScriptObject(const char* name);
// The same without any box: null when the object is missing or malformed (the reason is
// LastObjectError()). For restoring saves, which must not stop the game over a missing object.
ScriptObject* TryLoadScriptObject(const char* name);
// Loads the object, resets the current thread and points its frame at the entry point.
// An object without entry point is reported and the thread is left with a null program
// counter (its next turn returns from the outermost frame).
void StartObject(const char* name);
// Code address of a function by name hash: the object holding the current program counter
// first, then every object newest first. A miss shows the retry box until Retry finds it
// (Cancel ends the program); see g_findFunctionRetryLimit.
const uint8_t* FindFunction(uint32_t hash);
// The same search without any report: null when no object defines the hash.
const uint8_t* LookupFunction(uint32_t hash);
// How many times a miss is reported before FindFunction gives up and returns null
// (-1 = for as long as the player answers Retry, the engine's behaviour; tests set it).
extern int g_findFunctionRetryLimit;
// Whether a program counter at this code offset of o may be resumed (a restored save, a
// debugger): the start of an instruction, or just past the last one (which stops the thread).
bool IsResumePoint(const ScriptObject* o, int64_t offset);
// The object whose code holds address pc, or null.
ScriptObject* ObjectOfAddress(const uint8_t* pc);
// The same, answered at once when pc lies in the object found last (cleared by FreeAllObjects).
extern ScriptObject* g_lastObject;
inline ScriptObject* ObjectOfAddressFast(const uint8_t* pc)
{
    ScriptObject* o = g_lastObject;
    if (o && pc >= o->code && pc < o->code + o->codeSize) return o;
    return ObjectOfAddress(pc);
}
// Releases every object, the retired code buffers of reloaded objects and the call-target
// table (after the threads are gone).
void FreeAllObjects();
// Debug mode: recompiles a stale object (or builds a missing one) before it is loaded.
void LoadObject(const char* name);
// Starts the outside compiler on a source file (waiting for it or not); false if it could
// not be started. Without waiting, *pid (when given) is the compiler's process.
bool RunCompiler(const char* sourcePath, bool wait, int* pid = nullptr);
// Debug mode: opens the object's source at the line with the configured editor command.
void OpenSourceInEditor(const ScriptObject* object, int line);
// Editor command used while the configured one ("Editor") is "none": the development
// fast-read file's third line, read by the host after the window exists.
extern std::string g_editorFallback;
// Set by the host when the compiler reports completion; RunCompiler(wait) polls it.
extern volatile int g_compileDone;
// True while RunCompiler waits for the compiler: the window's messages are pumped meanwhile,
// but those pumps are no passes of the frame loop.
extern bool g_waitingForCompiler;

// Call-target table: a call instruction's cache field holds an index into it (0 = not yet
// resolved). Entries stay valid until FreeAllObjects.
struct CallTarget {
    const uint8_t* address;
    const CodeRange* range;      // the code that holds address
};
extern CallTarget* g_callTargets;
extern uint32_t g_callTargetCount;
uint32_t CallTargetIndex(const uint8_t* address);   // appends an address in some code, returns its index

// The editor command line for a template ("%fn%", "%line%"), split into its words first.
std::vector<std::string> EditorCommand(const std::string& templ, const std::string& path, int line);

// Normalises a requested object name into out (128 bytes): file-name part, no extension,
// ".VKO" appended, upper case. Returns false (out truncated to 127) when it is too long.
bool NormaliseObjectName(const char* request, char out[128]);

// For tests and tools: parses an object from memory with the same checks as a file load and
// adds it to the object list under name (normalised; an object of that name is re-read into
// its record). Returns null, with a script error report saying what is wrong, when the
// object is malformed.
ScriptObject* LoadObjectFromMemory(const char* name, const uint8_t* data, size_t size);
// The reason the last object was refused (empty when it was accepted).
const std::string& LastObjectError();

// For tests: runs the function (by name hash) on a fresh main thread (id 0; an existing
// thread 0 is released first) as if called with argc arguments (args[0] is the first
// argument) until it returns, and hands back its result with the result's reference moved
// to the caller. The thread is released afterwards, the previously current thread made
// current again. Returns false when the function is missing or the thread did not return
// within maxTurns turns (a thread that keeps yielding).
bool VmCallForTest(uint32_t functionHash, const Value* args, int argc, Value* result, int maxTurns = 1000);
// Convenience: the result's payload as an int (released), or INT32_MIN on failure.
int32_t VmCallIntForTest(uint32_t functionHash);
