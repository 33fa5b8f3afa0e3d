// system_file.cpp -- the system file "savedata/velkin_system.vss": the eternal variables and
// the name marks, read once per run and written at every save and at shutdown.
#include "save/save.h"
#include "save/values.h"
#include "vm/thread.h"
#include "services/config.h"
#include "services/services.h"
#include "platform/base.h"
#include "platform/platform.h"
#include <cerrno>
#include <cstdio>
#include <cstring>

std::vector<uint32_t> g_nameMarks;
std::string g_systemFileKeptAside;
// A damaged file that could not be moved aside must not be replaced either.
static bool g_systemFileBlocked = false;

static std::string Native(const std::string& path) { return SjisToUtf8(path.c_str()); }

std::string SystemFilePath() { return SaveDataFolder() + "/velkin_system.vss"; }

// The first free name beside the file: ".damaged", ".damaged2", ...
static bool KeepAside(const std::string& native, std::string& aside)
{
    for (int i = 1; i < 1000; ++i) {
        aside = native + ".damaged" + (i > 1 ? std::to_string(i) : "");
        if (plat_is_file(aside) || plat_is_dir(aside)) continue;
        return std::rename(native.c_str(), aside.c_str()) == 0;
    }
    return false;
}

static void EmptyEternals()
{
    VarTableClear(g_eternalVars);
    if (!g_eternalVars.vars) VarTableInit(g_eternalVars, 1024);
}

void LoadSystemFile()
{
    g_nameMarks.clear();
    g_systemFileKeptAside.clear();
    g_systemFileBlocked = false;
    EmptyEternals();
    std::string native = Native(SystemFilePath());
    if (!plat_is_file(native)) return;   // no file yet: nothing to read
    std::string bytes, why;
    SystemFileView v;
    bool read = plat_read_file(native, bytes, kMaxSaveFileBytes);
    if (read && ParseSystemFile(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), v, why)) {
        g_nameMarks = v.marks;
        if (g_nameMarks.size() > size_t(kNameMarkCount)) g_nameMarks.resize(kNameMarkCount);
        if (size_t(g_eternalVars.capacity) < v.eternals.size() + 1024) {
            VarTableFree(g_eternalVars);
            VarTableInit(g_eternalVars, static_cast<int32_t>(v.eternals.size() + 1024));
        }
        AreaReader rd;
        rd.area = v.area;
        rd.size = v.areaSize;
        for (const SaveRecord& r : v.eternals) g_eternalVars.vars[g_eternalVars.count++] = RestoreValue(r, rd, SC_ETERNAL);
        return;
    }
    if (!read) why = "it cannot be read or is larger than any system file";
    // A damaged file is kept for the player: the next write must not replace it with a file
    // that has lost every eternal variable and name mark.
    DebugLog("エターナルフラグの読み込みに失敗しました");
    std::string aside;
    if (KeepAside(native, aside)) {
        g_systemFileKeptAside = aside;
        std::fprintf(stderr, "velkin: the system file %s is damaged (%s); it was kept as %s and the eternal variables start empty\n",
                     native.c_str(), why.c_str(), aside.c_str());
    } else {
        g_systemFileBlocked = true;
        std::fprintf(stderr, "velkin: the system file %s is damaged (%s) and cannot be moved aside (%s); it will not be written in this run\n",
                     native.c_str(), why.c_str(), std::strerror(errno));
    }
}

bool WriteSystemFile()
{
    if (setting_int("LOADSAVEDISABLE", 0) == 1 || g_eternalVars.count == 0 || g_systemFileBlocked) return true;
    std::vector<Value> copies;
    ArrayCopies seen;
    SnapshotTable(g_eternalVars.vars, g_eternalVars.count, copies, seen);
    std::vector<uint8_t> records;
    AreaWriter area;
    WriteRecords(copies.data(), copies.size(), records, area);
    ReleaseValues(copies);
    std::vector<uint8_t> out(kSystemHeaderBytes, 0);
    std::memcpy(&out[0], kSystemSignature, sizeof kSystemSignature);
    PutU32(&out[16], uint32_t(g_eternalVars.count));
    PutU32(&out[20], uint32_t(area.area.size()));
    for (size_t i = 0; i < g_nameMarks.size() && i < size_t(kNameMarkCount); ++i) PutU32(&out[24 + 4 * i], g_nameMarks[i]);
    out.insert(out.end(), records.begin(), records.end());
    out.insert(out.end(), area.area.begin(), area.area.end());
    plat_make_dirs(Native(SaveDataFolder()));
    std::string native = Native(SystemFilePath());
    if (plat_write_file_atomic(native, out.data(), out.size(), true)) return true;
    std::fprintf(stderr, "velkin: could not write the system file %s (%s); the previous file is unchanged\n", native.c_str(),
                 std::strerror(errno));
    return false;
}

// ---- name marks -----------------------------------------------------------------------------------

uint32_t NameMarkHash(const char* name)
{
    std::string s;
    for (size_t i = 0; name[i] && name[i] != '.'; ++i) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        if (SjisLead(c) && name[i + 1]) {   // a two-byte character stays as it is
            s += name[i];
            s += name[++i];
            continue;
        }
        s += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    }
    return NameHash(s.data(), s.size());
}

int MarkName(const char* name)
{
    uint32_t h = NameMarkHash(name);
    if (h == 0) return 0;   // 0 marks a free entry: a name hashing to it cannot be entered
    for (uint32_t m : g_nameMarks)
        if (m == h) return 0;
    if (g_nameMarks.size() >= size_t(kNameMarkCount)) return -1;
    g_nameMarks.push_back(h);
    return 0;
}

bool IsNameMarked(const char* name)
{
    uint32_t h = NameMarkHash(name);
    if (h == 0) return false;
    for (uint32_t m : g_nameMarks)
        if (m == h) return true;
    return false;
}
