// save_fuzz.cpp -- libFuzzer target: any bytes as a save file go through the load the host
// runs (the reset, then the check of the whole file and of every frame against the game's
// objects, then the restore). A file the reader refuses restores nothing; a file it accepts
// restores a main thread that then runs for a bounded number of instructions, a new save
// made from it reads back, and once everything is released no string or array is left.
//
// Input: a save file without its 40000-byte message history, which would drown every other
// field: the first 1952 bytes of the file, a 16-bit length n, the first n bytes of the
// history (the rest are zero), then the rest of the file. Seeds: save files of a small game
// written by the engine's own snapshot and writer, in that form.
#include "fuzz_common.h"
#include "save/save.h"
#include "save/savefile.h"
#include "storage/storage.h"
#include "tools/compiler/compiler.h"
#include "vm/frameloop.h"
#include "vm/object.h"
#include "vm/vm_reset.h"
#include <cstring>

static const char kGame[] =
    "entry $main() {\n"
    "    @n = 5; @s$ = \"text\"; @a# = int_array(2, 3, 4);\n"
    "    wait(1);\n"
    "    $other(\"argument\", 2.5);\n"
    "    wait(1);\n"
    "}\n"
    "$other(_t$, _f!) { @t$# = string_array(3); @t$#[1] = _t$; wait(1); wait(1); }\n";

static std::vector<uint8_t> Expand(const uint8_t* data, size_t size)
{
    const size_t head = kHistoryOffset;
    if (size < head + 2) return std::vector<uint8_t>(data, data + size);
    size_t n = data[head] | data[head + 1] << 8;
    n = std::min(n, std::min<size_t>(kHistoryBytes, size - head - 2));
    std::vector<uint8_t> file(data, data + head);
    file.insert(file.end(), data + head + 2, data + head + 2 + n);
    file.resize(head + kHistoryBytes, 0);
    file.insert(file.end(), data + head + 2 + n, data + size);
    return file;
}

static std::vector<uint8_t> Compact(const std::vector<uint8_t>& file)
{
    if (file.size() < kSaveHeaderBytes) return file;
    size_t n = kHistoryBytes;
    while (n > 0 && file[kHistoryOffset + n - 1] == 0) --n;
    std::vector<uint8_t> out(file.begin(), file.begin() + kHistoryOffset);
    out.push_back(uint8_t(n));
    out.push_back(uint8_t(n >> 8));
    out.insert(out.end(), file.begin() + kHistoryOffset, file.begin() + kHistoryOffset + n);
    out.insert(out.end(), file.begin() + kSaveHeaderBytes, file.end());
    return out;
}

static ScriptThread* ResetForStart()
{
    SaveResetVm();
    return VmReset();
}

static void ReleaseEverything()
{
    ReleaseSnapshot();
    while (g_threadList) ReleaseThread(g_threadList);
    MakeCurrent(nullptr);
    VarTableFree(g_globalVars);
    g_vmStepBudget = UINT64_MAX;
}

// Turns of the main thread until it waits at a save point (or the passes run out).
static void RunPasses(int passes)
{
    for (int i = 0; i < passes && g_threadList; ++i)
        if (FramePass() != 0) break;
}

static void WriteSeeds(const char* dir)
{
    int n = 0;
    for (int stop = 1; stop <= 4; ++stop) {
        ResetForStart();
        StartObject("game");
        RunPasses(stop);
        if (stop == 3) vm_push_value(Value{0, VT_STRING, SC_LOCAL, NewString("\x83\x5c on the stack")});
        if (TakeSnapshot(false)) FuzzSeed(dir, n, Compact(BuildSaveFile()));
        ReleaseEverything();
    }
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    FuzzSetUp(argc, argv, "savefuzz");
    StorageSetBaseFolder(".");
    vm_install_builtins();
    save_install_builtins();
    g_findFunctionRetryLimit = 0;
    CompileResult r = CompileText(kGame, "game.vks", CompileOptions{});
    if (!r.ok || !FuzzWriteFile("game.vko", r.object)) {
        std::fprintf(stderr, "save_fuzz: the game script does not compile\n");
        std::abort();
    }
    FUZZ_SEEDS(WriteSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzCheckFilesClosed();
    std::vector<uint8_t> file = Expand(data, size);
    SaveFileView view;
    std::string why;
    bool parsed = ParseSaveFile(file.data(), file.size(), view, why);
    FUZZ_CHECK(parsed || !why.empty());
    std::string path = std::string(SaveFolder()) + "/savedata/fuzz.sav";
    FUZZ_CHECK(FuzzWriteFile(path, file));

    ResetForStart();
    bool loaded = LoadSave(path);
    FUZZ_SAY("save_fuzz: %zu bytes, parsed %d (%s), loaded %d\n", file.size(), parsed, why.c_str(), loaded);
    if (!parsed) FUZZ_CHECK(!loaded);
    if (!loaded) {
        // Nothing of the file is restored: the fresh start stands.
        FUZZ_CHECK(g_globalVars.count == 0);
        ScriptThread* main = FindThread(0);
        FUZZ_CHECK(main && main->depth == 0 && main->frames[0].pc == nullptr);
    } else {
        ScriptThread* main = FindThread(0);
        FUZZ_CHECK(main && main->depth == view.depth);
        // The restored thread runs on from where the save left it.
        g_vmStepBudget = 5000;
        RunPasses(6);
        g_vmStepBudget = UINT64_MAX;
        if (FindThread(0) && TakeSnapshot(false)) {
            std::vector<uint8_t> again = BuildSaveFile();
            SaveFileView v2;
            std::string why2;
            FUZZ_CHECK(ParseSaveFile(again.data(), again.size(), v2, why2));
        }
    }
    ReleaseEverything();
    FUZZ_CHECK(LiveBlockCount() == 0);
    return 0;
}
