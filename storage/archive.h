// archive.h -- the ".arc" container: name keys, the two name hashes, loading and validating an
// archive, lookup, and the writer's layout (shared with velkin-arc and the tests).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

constexpr size_t kArcHeaderSize = 28;
extern const char kArcMagic[3][16];   // "VelkinArcV1.000", "VelkinArcV2.000", "VelkinArcV3.000"

// The name key: drive and folder parts dropped ("\" and "/" both separate), ASCII A-Z lowered,
// both bytes of every Shift-JIS double-byte character kept as they are.
std::string ArcNameKey(const char* name);
// The byte position where the file-name part starts (after the last separator or drive).
size_t ArcBaseNameStart(const char* name);
// True when the name holds a folder separator outside double-byte characters.
bool ArcHasFolderPart(const char* name);
// True when the name holds a ".." part: "\" outside double-byte characters and every "/"
// (the disk splits on it whatever precedes it) separate parts.
bool ArcHasParentPart(const char* name);
// ASCII lower-casing that leaves Shift-JIS double-byte characters alone.
std::string ArcLowerSjis(const char* text, size_t len);

uint32_t ArcHash32(const std::string& key);   // CRC-32 (zlib)
uint64_t ArcHash64(const void* data, size_t len);
inline uint64_t ArcHash64(const std::string& key) { return ArcHash64(key.data(), key.size()); }

struct ArcEntry {
    uint64_t hash;     // V1/V2: the 32-bit hash; V3: the 64-bit hash
    uint32_t offset;
    uint32_t size;
};

struct ArcIndex {
    int version = 0;   // 1, 2 or 3
    int kind = 0;      // 1 (V1/V2) or 2 (V3)
    uint8_t header[kArcHeaderSize] = {};
    std::vector<ArcEntry> entries;
    uint64_t end = 0;  // L of the end rule: the archive's exact length
};

enum ArcLoadStatus { ARC_LOADED = 0, ARC_MISSING = 1, ARC_DAMAGED = 2 };
// Reads and validates an open archive (positioned anywhere). fileSize is its length.
// On damage, why names the reason. Never allocates more than the file can hold.
ArcLoadStatus ArcLoadStream(FILE* f, uint64_t fileSize, ArcIndex& out, std::string& why);
// Opens a native (UTF-8) path: ARC_MISSING when it cannot be opened.
ArcLoadStatus ArcLoadFile(const char* nativePath, ArcIndex& out, std::string& why);

// Binary search for a hash; null when absent. Safe on an unsorted index (it only misses).
const ArcEntry* ArcFind(const ArcIndex& index, uint64_t hash);
// The hash an archive of this kind uses for a key.
inline uint64_t ArcKeyHash(int kind, const std::string& key)
{
    return kind == 2 ? ArcHash64(key) : ArcHash32(key);
}

// The name cache's rules, which the packer follows too: sub-folders ending in ".", named
// "debuginfo" or "mdb" (any case) or containing "backup" (this case) are passed over, and so
// are files whose last extension is one of the tools' and the system's (".exe", ".db", ...).
bool ArcSkipFolder(const std::string& name);
bool ArcSkipFile(const std::string& name);
std::string ArcLastExtension(const std::string& name);   // from the last "." on, or ""

// ---- writing ------------------------------------------------------------------------------
struct ArcPlanItem {
    std::string name;   // the name it is keyed by (Shift-JIS)
    std::string label;  // how messages show it (a path on disk); the name when empty
    std::string key;    // filled by ArcPlan
    uint64_t hash = 0;  // filled by ArcPlan
    uint64_t size = 0;
    uint32_t offset = 0;// filled by ArcPlan
    size_t source = 0;  // the caller's own tag (index of the input)
};
// Keys and hashes the names, sorts by hash, refuses two names with the same key or the same
// hash (err names both), refuses an empty list and archives past 4 GiB, assigns offsets
// (data directly after the index, in index order).
bool ArcPlan(int version, std::vector<ArcPlanItem>& items, std::string& err);
// The header and the index of a planned archive.
std::vector<uint8_t> ArcHeaderAndIndex(int version, const std::vector<ArcPlanItem>& items);
// Small archives in memory: names and contents in, the whole file out.
bool ArcBuildMemory(int version, const std::vector<std::pair<std::string, std::string>>& files,
                    std::string& out, std::string& err);
