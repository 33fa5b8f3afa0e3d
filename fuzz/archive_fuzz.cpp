// archive_fuzz.cpp -- libFuzzer target: any bytes as "data.arc" go through registration (the
// validation and the damage report), the search (open, size, path, exists, time) and entry
// reads; every answer must agree with the archive's own index and stay inside its bytes.
//
// Input: the archive's bytes, optionally followed by the marker FF 4E 4D FF and requested
// names separated by NUL bytes (bit 0 of header byte 20 asks for a length fix-up, below).
// Seeds: a few valid archives of every version, made by the packer.
#include "fuzz_common.h"
#include "storage/archive.h"
#include "storage/storage.h"
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

// A damaged archive goes to the damage hook below, never to a box.
static int g_damaged = 0;
static void OnDamaged(const char* name, const char*)
{
    if (std::strcmp(name, "data") != 0) __builtin_trap();
    ++g_damaged;
}

#define Check FUZZ_CHECK

static const char* const kNames[] = {
    "a.png", "A.PNG", "b.ogg", "c.vko", "velkin.env", "data.arc", "sub\\a.png", "..\\data.arc",
    "../data.arc", "loose/../data.arc", "\x83\x41.png", "folder\\", "", "p.png", "P.PNG",
    "..\\pics\\p.png", "x/../../pics/p.png", ".\\p.png",
};

static void WriteSeeds(const char* dir)
{
    std::vector<std::pair<std::string, std::string>> small = {
        {"a.png", "AAAA"}, {"b.ogg", "OggS"}, {"c.vko", ""}, {"velkin.env", "K=1\n"}, {"\x83\x41.png", "kana"}};
    std::vector<std::pair<std::string, std::string>> many;
    for (int i = 0; i < 24; ++i) many.push_back({std::string("f") + std::to_string(i) + ".bin", std::string(i % 5, 'x')});
    many.push_back({"a.png", "A"});
    int n = 0;
    for (int v = 1; v <= 3; ++v)
        for (auto* set : {&small, &many}) {
            std::string out, err;
            if (!ArcBuildMemory(v, *set, out, err)) continue;
            out += "\xFFNM\xFF" "a.png";
            out.push_back('\0');
            out += "f3.bin";
            for (int fix = 0; fix < 2; ++fix) {
                if (fix) out[20] = 1;
                FuzzSeed(dir, n, out);
            }
        }
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    FUZZ_SEEDS(WriteSeeds);
    // Each fuzzing process works in a folder of its own: "data.arc" beside an empty
    // "loose" folder that serves as the base folder, and a folder source "pics" holding
    // "p.png" (one byte), registered after the archive.
    FuzzSetUp(argc, argv, "arcfuzz");
    if (mkdir("loose", 0755) != 0 || mkdir("pics", 0755) != 0 || !FuzzWriteFile("pics/p.png", "p")) std::abort();
    return 0;
}

// The engine's rule for a ".." part (checked against a plain form by the name-key target).
static bool HasParentPart(const std::string& name) { return ArcHasParentPart(name.c_str()); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzCheckFilesClosed();
    std::string all(reinterpret_cast<const char*>(data), size);
    std::string arc = all;
    std::vector<std::string> names(std::begin(kNames), std::end(kNames));
    size_t mark = all.rfind("\xFFNM\xFF");
    if (mark != std::string::npos) {
        arc = all.substr(0, mark);
        std::string rest = all.substr(mark + 4);
        for (size_t p = 0; p <= rest.size() && names.size() < 32;) {
            size_t z = rest.find('\0', p);
            if (z == std::string::npos) z = rest.size();
            names.push_back(rest.substr(p, z - p));
            p = z + 1;
        }
    }
    // The engine never reads the reserved header words, so the target may: with the low bit of
    // byte 20 set, the file is cut or padded to the end of the data its index describes, which
    // lets the fuzzer explore odd offsets and sizes inside archives that pass the length check.
    if (arc.size() >= 28 && (arc[20] & 1)) {
        auto le32 = [&](size_t at) {
            uint32_t v = 0;
            for (int k = 0; k < 4; ++k) v |= uint32_t(uint8_t(at + k < arc.size() ? arc[at + k] : 0)) << (8 * k);
            return v;
        };
        int version = 0;
        for (int v = 0; v < 3; ++v) if (std::memcmp(arc.data(), kArcMagic[v], 16) == 0) version = v + 1;
        uint64_t n = le32(16), end = 0;
        uint64_t rec = version == 1 ? 8 : version == 2 ? 12 : 16;
        uint64_t records = version == 1 ? n + 1 : n;
        if (version && n && 28 + records * rec <= arc.size()) {
            if (version == 1) end = le32(28 + n * 8 + 4);
            else
                for (uint64_t i = 0; i < n; ++i) {
                    size_t r = 28 + i * rec + (version == 3 ? 8 : 4);
                    end = std::max<uint64_t>(end, uint64_t(le32(r)) + le32(r + 4));
                }
            if (end >= 28 + records * rec && end <= 65536) arc.resize(end, 'z');
        }
    }
    FILE* w = std::fopen("data.arc", "wb");
    if (!w) std::abort();
    std::fwrite(arc.data(), 1, arc.size(), w);
    std::fclose(w);

    StorageResetForTests();
    StorageSetBaseFolder("loose");
    g_storageDamagedHook = OnDamaged;
    g_damaged = 0;

    // The same bytes read directly: the reference for what registration must decide.
    ArcIndex ref;
    std::string why;
    FILE* m = fmemopen(arc.empty() ? const_cast<char*>("") : arc.data(), arc.size() ? arc.size() : 1, "rb");
    ArcLoadStatus st = arc.empty() ? ARC_DAMAGED : ArcLoadStream(m, arc.size(), ref, why);
    if (m) std::fclose(m);

    int r = source_register("data", false);
    if (st != ARC_LOADED) {
        Check(r == -1 && g_damaged == 1 && ref.entries.empty());
    } else {
        Check(r == ref.kind && g_damaged == 0 && ref.end == arc.size());
        for (const ArcEntry& e : ref.entries) Check(uint64_t(e.offset) + e.size <= arc.size());
    }

    Check(source_register("pics", false) == 0);

    for (const std::string& name : names) {
        const char* n = name.c_str();
        std::string key = ArcNameKey(n);
        const ArcEntry* e = nullptr;
        if (r > 0 && !key.empty() && !HasParentPart(name)) e = ArcFind(ref, ArcKeyHash(ref.kind, key));
        // Nothing lies loose in the base folder, so only the archive and then the folder can
        // answer. A name with a folder part is found by size (and time) alone; the folder
        // source opens the name as spelled below its folder, so one with a drive or folder
        // part finds "p.png" only where that spelling names a file.
        bool folderPart = ArcHasFolderPart(n);
        bool prefix = ArcBaseNameStart(n) > 0;
        bool inPics = !e && key == "p.png" && !HasParentPart(name);
        uint32_t sz = res_size(n);
        if (inPics) Check(prefix ? sz <= 1 : sz == 1);
        else Check(e ? sz == e->size : sz == 0);
        std::string path;
        bool havePath = res_path(n, path);
        Check(havePath == (e ? !folderPart : inPics && !prefix));
        if (havePath) Check(path == (e ? "data.arc" : "pics/p.png"));
        Check(res_exists(n) == (havePath ? 1 : 0));
        if (!inPics) Check(res_time(n) == 0);
        else if (!prefix) Check(res_time(n) != 0);
        FILE* f = res_open(n, "rb");
        Check((f != nullptr) == havePath);
        if (f && !e) {
            Check(std::fgetc(f) == 'p' && std::fgetc(f) == EOF);
            std::fclose(f);
        } else if (f) {
            Check(std::ftell(f) == long(e->offset));
            std::string got(e->size, '\0');
            Check(std::fread(got.data(), 1, got.size(), f) == got.size());
            Check(got == arc.substr(e->offset, e->size));
            std::fclose(f);
            std::vector<uint8_t> whole;
            Check(res_read_all(n, whole));
            Check(std::string(whole.begin(), whole.end()) == got);
        } else {
            std::vector<uint8_t> whole;
            Check(!res_read_all(n, whole) && whole.empty());
        }
    }

    // A released source answers nothing, and registering it again gives the same result.
    source_release("data");
    source_release("pics");
    for (const std::string& name : names) Check(res_exists(name.c_str()) == 0);
    g_damaged = 0;
    Check(source_register("data", false) == r);
    Check(g_damaged == (r == -1 ? 1 : 0));
    g_storageDamagedHook = nullptr;
    return 0;
}
