// object_fuzz.cpp -- libFuzzer target: any bytes as a compiled script object ("fuzz.vko")
// go through the loader's checks as a file of the game; an object it accepts then runs: its
// entry point as the main script through frame-loop passes, and each of its first functions
// called directly, for a bounded number of instructions. Whatever it does, nothing reads or
// writes outside its buffers, and once every thread, object and variable is released no
// string or array block is left.
//
// Input: the object file. Seeds: the sample games' and the tests' scripts compiled by the
// compiler (fuzz/run), plain and scrambled.
#include "fuzz_common.h"
#include "vm/frameloop.h"
#include "vm/object.h"
#include "vm/vm_reset.h"
#include "services/config.h"
#include "storage/storage.h"
#include <cstring>

// Built-ins that would leave the fuzzer's sandbox or end the process answer 0 here; the ones
// that load an object by name load this one whatever name they are given (any other name
// would end in the loader's retry box, which ends a headless run).
#define BUILTIN VM_BUILTIN_DECLARE
#include "vm/builtins.def"
#undef BUILTIN

static void Zero(int) { vm_push_int(0); }
static void NameThisObject(int argc)
{
    if (argc < 1) return;
    Value& v = BiArg(0);
    ValueRelease(v);
    v = Value{0, VT_STRING, SC_LOCAL, NewString("fuzz")};
}
static void LoadLibrary(int argc) { NameThisObject(argc); bi_load_library(argc); }
static void GotoObject(int argc) { NameThisObject(argc); bi_goto_object(argc); }
static void RestartObject(int argc) { NameThisObject(argc); bi_restart_object(argc); }
static void CallFunction(int argc) { NameThisObject(argc); bi_call_function(argc); }
static void CallFunctionName(int argc) { NameThisObject(argc); bi_call_function_name(argc); }

static const BuiltinRow kSandbox[] = {
    {"exit_program", Zero, BI_NORMAL},      {"file_create", Zero, BI_NORMAL},
    {"open_url", Zero, BI_NORMAL},          {"set_wallpaper", Zero, BI_NORMAL},
    {"load_library", LoadLibrary, BI_RAW},  {"call_object", LoadLibrary, BI_RAW},
    {"goto_object", GotoObject, BI_RAW},    {"restart_object", RestartObject, BI_RAW},
    {"call_function", CallFunction, BI_RAW}, {"call_function_name", CallFunctionName, BI_RAW},
};

// A script may end the game on purpose: a call chain deeper than a thread holds ends in the
// fatal box and the exit, as the engine reports it. Here that ends the input instead of the
// process (HostExit is wrapped, fuzz/CMakeLists.txt).
struct ScriptEndedTheGame { int code; };
extern "C" [[noreturn]] void __wrap__Z8HostExiti(int code) { throw ScriptEndedTheGame{code}; }

// A script may also ask for more memory than there is (strings doubled in a loop, arrays of
// 16 million elements): past a budget the engine's allocator ends the game here as the
// out-of-memory box would, instead of the fuzzer's memory limit ending the fuzzer.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
extern "C" void* __real__Z9vk_mallocm(size_t);
extern "C" void* __real__Z9vk_callocm(size_t);
extern "C" void* __real__Z10vk_reallocPvm(void*, size_t);
static constexpr size_t kMemoryBudget = size_t(768) << 20;
static bool g_overBudget = false;
static void Budget(size_t size)
{
    if (size > kMemoryBudget || __sanitizer_get_current_allocated_bytes() + size > kMemoryBudget) {
        g_overBudget = true;
        throw ScriptEndedTheGame{-1};
    }
}

// The budget ends the input in the middle of whatever asked for the memory (a string array
// making its elements, say), where the game itself would have ended: what that step held in
// hand belongs to no variable, so every block left is released here instead of checked.
static void ReleaseBlocksLeftInHand()
{
    for (uint32_t h = 1, left = LiveBlockCount(); left > 0; ++h) {
        if (!g_blocks[h]) continue;
        StrBlock(h)->refs = 1;   // strings and arrays keep their count first alike
        ValueRelease(Value{0, VT_STRING, SC_LOCAL, h});
        --left;
    }
}
extern "C" void* __wrap__Z9vk_mallocm(size_t size) { Budget(size); return __real__Z9vk_mallocm(size); }
extern "C" void* __wrap__Z9vk_callocm(size_t size) { Budget(size); return __real__Z9vk_callocm(size); }
extern "C" void* __wrap__Z10vk_reallocPvm(void* p, size_t size) { Budget(size); return __real__Z10vk_reallocPvm(p, size); }

// Nor does a script start programs: in debug mode a script error opens the editor the
// registry names, which a script may have written itself (plat_spawn is wrapped too).
extern "C" int __wrap__Z10plat_spawnRKSt6vectorINSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEESaIS5_EEPKcb(
    const std::vector<std::string>&, const char*, bool)
{
    return -1;
}

static void ReleaseEverything()
{
    while (g_threadList) ReleaseThread(g_threadList);
    MakeCurrent(nullptr);
    FreeAllObjects();
    FreeAllEvents();
    VarTableFree(g_globalVars);
    VarTableFree(g_eternalVars);
    FreeReadMarks();
    g_alwaysReadList.clear();
    g_restartObject[0] = 0;
    g_yield = 0;
    ResetLoopState();
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    FUZZ_SEEDS(FuzzNoSeeds);
    FuzzSetUp(argc, argv, "objfuzz");
    StorageSetBaseFolder(".");
    vm_install_builtins();
    vm_add_builtins(kSandbox, int(sizeof kSandbox / sizeof kSandbox[0]));
    g_findFunctionRetryLimit = 0;   // a missing function is reported once, then given up
    return 0;
}

static constexpr uint64_t kStepsPerRun = 20000;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzCheckFilesClosed();
    g_runMode = 1;   // a missing function turns on debug mode for the rest of the run
    g_overBudget = false;
    FUZZ_CHECK(FuzzWriteFile("fuzz.vko", data, size));
    ScriptObject* o = TryLoadScriptObject("fuzz");
    if (!o) {
        FUZZ_CHECK(!LastObjectError().empty() && !g_objectList);
        return 0;
    }
    // What the loader accepted lies inside the object: the function table and the entry.
    FUZZ_CHECK(o->codeSize >= 0 && o->functionCount >= 0);
    FUZZ_CHECK(o->entryOffset == -1 || (o->entryOffset >= 0 && o->entryOffset < o->codeSize));
    for (int32_t i = 0; i < o->functionCount; ++i) {
        uint32_t off;
        std::memcpy(&off, o->functions + 8 * size_t(i) + 4, 4);
        FUZZ_CHECK(off < uint32_t(o->codeSize) && IsResumePoint(o, off));
    }
    std::vector<uint32_t> hashes;
    for (int32_t i = 0; i < o->functionCount && i < 4; ++i) {
        uint32_t h;
        std::memcpy(&h, o->functions + 8 * size_t(i), 4);
        hashes.push_back(h);
    }

    try {
        // The entry point as the main script: passes of the frame loop until the threads end.
        if (o->entryOffset != -1) {
            VmReset();
            StartObject("fuzz");
            g_vmStepBudget = kStepsPerRun;
            for (int pass = 0; pass < 40 && g_vmStepBudget > 0; ++pass)
                if (FramePass() != 0) break;
        }
        // Each function called on its own.
        for (uint32_t h : hashes) {
            if (!g_objectList) break;   // a run may have released the objects (restart)
            while (g_threadList) ReleaseThread(g_threadList);
            MakeCurrent(nullptr);
            g_vmStepBudget = kStepsPerRun / 4;
            Value r;
            if (VmCallForTest(h, nullptr, 0, &r, 4)) ValueRelease(r);
        }
    } catch (const ScriptEndedTheGame&) {
        // The script ended the game through the fatal report; what it left is released below.
    }
    g_vmStepBudget = UINT64_MAX;
    ReleaseEverything();
    if (g_overBudget) ReleaseBlocksLeftInHand();
    g_overBudget = false;
    FUZZ_CHECK(LiveBlockCount() == 0);
    // What a script wrote goes with the input: the debug log (debug mode, after a missing
    // function) and the registry values.
    std::remove((std::string(SaveFolder()) + "/debugout.log").c_str());
    std::remove(reg_key_file().c_str());
    config_reset();
    return 0;
}
