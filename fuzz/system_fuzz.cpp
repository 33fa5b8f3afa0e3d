// system_fuzz.cpp -- libFuzzer target: any bytes as the system file (eternal variables and
// name marks) go through the read at start-up. A file the reader refuses is kept aside and
// the run starts with nothing; a file it accepts gives its marks and variables, and what the
// engine then writes reads back with the same ones. No string or array outlives its table.
//
// Input: the system file without its 40000-byte mark table, which would drown every other
// field: the first 24 bytes of the file, a 16-bit count n, n marks of 4 bytes (the rest of
// the table is zero), then the rest of the file. Seeds: system files the engine wrote.
#include "fuzz_common.h"
#include "save/save.h"
#include "save/savefile.h"
#include "platform/base.h"
#include "vm/thread.h"
#include <cstring>

static std::vector<uint8_t> Expand(const uint8_t* data, size_t size)
{
    if (size < 26) return std::vector<uint8_t>(data, data + size);
    size_t n = std::min<size_t>(data[24] | data[25] << 8, kNameMarkCount);
    n = std::min(n, (size - 26) / 4);
    std::vector<uint8_t> file(data, data + 24);
    file.insert(file.end(), data + 26, data + 26 + 4 * n);
    file.resize(kSystemHeaderBytes, 0);
    file.insert(file.end(), data + 26 + 4 * n, data + size);
    return file;
}

static std::vector<uint8_t> Compact(const std::vector<uint8_t>& file)
{
    size_t n = kNameMarkCount;
    while (n > 0 && GetU32(&file[24 + 4 * (n - 1)]) == 0) --n;
    std::vector<uint8_t> out(file.begin(), file.begin() + 24);
    out.push_back(uint8_t(n));
    out.push_back(uint8_t(n >> 8));
    out.insert(out.end(), file.begin() + 24, file.begin() + 24 + 4 * n);
    out.insert(out.end(), file.begin() + kSystemHeaderBytes, file.end());
    return out;
}

static void Eternal(const char* name, Value v)
{
    v.hash = NameHash(name);
    v.scope = SC_ETERNAL;
    VarStore(v, nullptr);
}

static void WriteSeeds(const char* dir)
{
    int n = 0;
    std::string path = SystemFilePath();
    for (int round = 0; round < 3; ++round) {
        VarTableClear(g_eternalVars);
        g_nameMarks.clear();
        Eternal("#count@GLOBAL", Value{0, VT_INT, SC_ETERNAL, uint32_t(round * 7)});
        if (round >= 1) {
            Eternal("#name$@GLOBAL", Value{0, VT_STRING, SC_ETERNAL, NewString("\x83\x5c\x83\x74\x83\x67")});
            Eternal("#rate!@GLOBAL", Value{0, VT_FLOAT, SC_ETERNAL, FloatBits(0.5f)});
            MarkName("scene01.vko");
            MarkName("bg\\sky.png");
        }
        if (round == 2) {
            uint32_t a = NewArray(VT_STRING_ARRAY, 1, 2, 2);
            ArrBlock(a)->elem[1] = NewString("element");
            Eternal("#list$#@GLOBAL", Value{0, VT_STRING_ARRAY, SC_ETERNAL, a});
            Eternal("#grid#@GLOBAL", Value{0, VT_INT_ARRAY, SC_ETERNAL, NewArray(VT_INT_ARRAY, 2, 3, 1)});
        }
        if (!WriteSystemFile()) continue;
        std::string bytes;
        if (plat_read_file(path, bytes, 1 << 24)) FuzzSeed(dir, n, Compact(std::vector<uint8_t>(bytes.begin(), bytes.end())));
    }
    VarTableClear(g_eternalVars);
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    FuzzSetUp(argc, argv, "sysfuzz");
    FUZZ_SEEDS(WriteSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzCheckFilesClosed();
    std::vector<uint8_t> file = Expand(data, size);
    SystemFileView view;
    std::string why;
    bool parsed = ParseSystemFile(file.data(), file.size(), view, why);
    std::string path = SystemFilePath();
    FUZZ_CHECK(FuzzWriteFile(path, file));

    LoadSystemFile();
    if (!parsed) {
        FUZZ_CHECK(g_eternalVars.count == 0 && g_nameMarks.empty());
        FUZZ_CHECK(!g_systemFileKeptAside.empty() && plat_is_file(g_systemFileKeptAside) && !plat_is_file(path));
        std::remove(g_systemFileKeptAside.c_str());
        return 0;
    }
    FUZZ_CHECK(g_systemFileKeptAside.empty());
    FUZZ_CHECK(g_nameMarks == view.marks && size_t(g_eternalVars.count) == view.eternals.size());
    // What the engine writes now reads back with the same marks and as many variables.
    std::vector<uint32_t> marks = g_nameMarks;
    int32_t count = g_eternalVars.count;
    FUZZ_CHECK(WriteSystemFile());
    if (count > 0) {
        std::string bytes;
        FUZZ_CHECK(plat_read_file(path, bytes, size_t(1) << 30));
        SystemFileView again;
        FUZZ_CHECK(ParseSystemFile(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), again, why));
        FUZZ_CHECK(again.marks == marks && again.eternals.size() == size_t(count));
    }
    VarTableClear(g_eternalVars);
    g_nameMarks.clear();
    FUZZ_CHECK(LiveBlockCount() == 0);
    return 0;
}
