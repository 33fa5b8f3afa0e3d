// readmarks_fuzz.cpp -- libFuzzer target: any bytes as the read-marks file. The records the
// reader keeps each have a bitmap as large as their line count needs; objects loaded
// afterwards bind only to a record of their own line count, and running one marks lines
// inside it; what the engine writes back reads back as the same records.
//
// Input: the file's bytes. Seeds: read-marks files the engine wrote after running a small
// script.
#include "fuzz_common.h"
#include "storage/storage.h"
#include "tools/compiler/compiler.h"
#include "vm/frameloop.h"
#include "vm/object.h"
#include "vm/vm_reset.h"
#include <cstring>
#include <strings.h>

// Two objects of a few lines each; START's lines are marked as they run.
static const char* const kScripts[][2] = {
    {"start", "entry $main() {\n    @a = 1;\n    @b = is_read();\n    wait(1);\n    @c = 3;\n}\n"},
    {"other", "entry $main() {\n    @x = 1;\n}\n$f() {\n    @y = 2;\n}\n"},
};

static void ReleaseEverything()
{
    while (g_threadList) ReleaseThread(g_threadList);
    MakeCurrent(nullptr);
    FreeAllObjects();
    FreeReadMarks();
    VarTableFree(g_globalVars);
    g_vmStepBudget = UINT64_MAX;
}

struct Record { std::string name; int32_t size, lines; std::string bits; };
static std::vector<Record> Records()
{
    std::vector<Record> out;
    for (const ReadMarks* rm = g_readMarksList; rm; rm = rm->next)
        out.push_back({rm->name, rm->byteSize, rm->lineCount, std::string(reinterpret_cast<const char*>(rm->bits), size_t(rm->byteSize))});
    return out;
}

static void RunStart()
{
    VmReset();
    StartObject("start");
    g_vmStepBudget = 2000;
    for (int i = 0; i < 4 && g_threadList; ++i)
        if (FramePass() != 0) break;
    g_vmStepBudget = UINT64_MAX;
}

static void WriteSeeds(const char* dir)
{
    int n = 0;
    std::string path = std::string(SaveFolder()) + "/seed.vss";
    for (int round = 0; round < 2; ++round) {
        ReleaseEverything();
        RunStart();
        if (round) TryLoadScriptObject("other");
        if (SaveReadMarksTo(path.c_str())) {
            std::string bytes;
            if (plat_read_file(path, bytes, 1 << 20)) FuzzSeed(dir, n, bytes);
        }
    }
    ReleaseEverything();
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    FuzzSetUp(argc, argv, "marksfuzz");
    StorageSetBaseFolder(".");
    vm_install_builtins();
    g_findFunctionRetryLimit = 0;
    for (const auto& s : kScripts) {
        CompileResult r = CompileText(s[1], std::string(s[0]) + ".vks", CompileOptions{});
        if (!r.ok || !FuzzWriteFile(std::string(s[0]) + ".vko", r.object)) std::abort();
    }
    FUZZ_SEEDS(WriteSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzCheckFilesClosed();
    std::string path = std::string(SaveFolder()) + "/savedata/velkin_readmark.vss";
    FUZZ_CHECK(FuzzWriteFile(path, data, size));
    ReleaseEverything();
    FUZZ_CHECK(LoadReadMarksFrom(path.c_str()));
    size_t total = 0;
    for (const ReadMarks* rm = g_readMarksList; rm; rm = rm->next) {
        FUZZ_CHECK(rm->lineCount >= 0 && rm->byteSize == (rm->lineCount + 7) / 8 + 16);
        FUZZ_CHECK(std::memchr(rm->name, 0, sizeof rm->name));
        total += 148 + size_t(rm->byteSize);
    }
    FUZZ_CHECK(total <= size);

    // Objects bind to a record of their own line count only; the start object runs.
    RunStart();
    ScriptObject* other = TryLoadScriptObject("other");
    FUZZ_CHECK(other);
    for (ScriptObject* o = g_objectList; o; o = o->next)
        if (o->readMarks) FUZZ_CHECK(o->readMarks->lineCount == o->lineCount && strcasecmp(o->readMarks->name, o->name) == 0);

    // The engine's file reads back as the same records.
    std::vector<Record> before = Records();
    std::string again = std::string(SaveFolder()) + "/again.vss";
    FUZZ_CHECK(SaveReadMarksTo(again.c_str()));
    while (g_threadList) ReleaseThread(g_threadList);
    MakeCurrent(nullptr);
    FreeAllObjects();
    FreeReadMarks();
    FUZZ_CHECK(LoadReadMarksFrom(again.c_str()));
    std::vector<Record> after = Records();
    FUZZ_CHECK(after.size() == before.size());
    for (size_t i = 0; i < before.size(); ++i) {
        // Read back newest first: the order turns round.
        const Record& a = before[i];
        const Record& b = after[after.size() - 1 - i];
        FUZZ_CHECK(a.name == b.name && a.size == b.size && a.lines == b.lines && a.bits == b.bits);
    }
    ReleaseEverything();
    FUZZ_CHECK(LiveBlockCount() == 0);
    return 0;
}
