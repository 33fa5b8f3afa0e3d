// namekey_fuzz.cpp -- libFuzzer target: name keys, folder tests and both name hashes on any
// bytes (Shift-JIS or not) agree with plain reference forms, and a name the packer accepts is
// found again by the reader under any letter case.
#include "fuzz_common.h"
#include "storage/archive.h"
#include "storage/diskpath.h"
#include "platform/base.h"
#include "platform/platform.h"
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <zlib.h>

#define Check FUZZ_CHECK

static bool Sep(unsigned char c) { return c == '\\' || c == '/'; }

// The key written out the long way: a leading drive letter and colon go, then everything up to
// the last separator that is not the second byte of a double-byte character; ASCII capitals
// outside double-byte characters are lowered.
static std::string RefKey(const std::string& name, bool* folder)
{
    size_t n = name.size(), start = 0, i = 0;
    *folder = false;
    if (n >= 2 && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':') start = i = 2;
    while (i < n) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        if (SjisLead(c) && i + 1 < n) { i += 2; continue; }
        if (Sep(c)) { start = i + 1; *folder = true; }
        ++i;
    }
    std::string key = name.substr(start);
    for (size_t j = 0; j < key.size();) {
        unsigned char c = static_cast<unsigned char>(key[j]);
        if (SjisLead(c) && j + 1 < key.size()) { j += 2; continue; }
        if (c >= 'A' && c <= 'Z') key[j] = static_cast<char>(c + 32);
        ++j;
    }
    return key;
}

// The 64-bit hash bit by bit, without a table.
static uint64_t RefHash64(const std::string& s)
{
    uint64_t crc = ~0ull;
    for (unsigned char b : s) {
        crc ^= b;
        for (int k = 0; k < 8; ++k) crc = (crc & 1) ? (crc ^ 0x85E1C3D753D46D27ull) >> 1 : crc >> 1;
    }
    return ~crc;
}

// A ".." part as the disk sees the path: backslashes outside double-byte characters turned
// into slashes, then split at every slash.
static bool RefParentPart(const std::string& name)
{
    std::string s = name;
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (SjisLead(c) && i + 1 < s.size()) { i += 2; continue; }
        if (c == '\\') s[i] = '/';
        ++i;
    }
    size_t start = 0;
    for (size_t i = 0; i <= s.size(); ++i)
        if (i == s.size() || s[i] == '/') {
            if (s.compare(start, i - start, "..") == 0) return true;
            start = i + 1;
        }
    return false;
}

// ASCII letters upper-cased outside double-byte characters: the same key.
static std::string Upper(const std::string& s)
{
    std::string u = s;
    for (size_t i = 0; i < u.size();) {
        unsigned char c = static_cast<unsigned char>(u[i]);
        if (SjisLead(c) && i + 1 < u.size()) { i += 2; continue; }
        if (c >= 'a' && c <= 'z') u[i] = static_cast<char>(c - 32);
        ++i;
    }
    return u;
}

static void WriteSeeds(const char* dir)
{
    int n = 0;
    for (const char* name : {"bg\\Sky.PNG", "C:\\game\\start.vko", "\x83\x5c\x95\x5c\\a.ogg", "../x/./y", "sub/", "\x81"})
        FuzzSeed(dir, n, name, std::strlen(name));
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    FUZZ_SEEDS(WriteSeeds);
    FuzzAbsoluteArguments(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string bytes(reinterpret_cast<const char*>(data), size);
    std::string name = bytes.substr(0, bytes.find('\0'));   // requested names are C strings
    const char* n = name.c_str();

    bool folder;
    std::string key = ArcNameKey(n);
    Check(key == RefKey(name, &folder));
    Check(ArcHasFolderPart(n) == folder);
    size_t start = ArcBaseNameStart(n);
    Check(start <= name.size() && key.size() == name.size() - start);
    Check(ArcLowerSjis(n + start, name.size() - start) == key);
    Check(!ArcHasFolderPart(key.c_str()));
    Check(ArcLowerSjis(key.data(), key.size()) == key);
    Check(ArcNameKey(Upper(name).c_str()) == key);
    Check(ArcHasParentPart(n) == RefParentPart(name));

    // Both hashes over the raw bytes (NUL bytes included).
    Check(ArcHash64(bytes) == RefHash64(bytes));
    Check(ArcHash32(bytes) == static_cast<uint32_t>(crc32(crc32(0, Z_NULL, 0),
                                                           reinterpret_cast<const Bytef*>(bytes.data()),
                                                           static_cast<uInt>(bytes.size()))));
    Check(ArcKeyHash(2, key) == ArcHash64(key) && ArcKeyHash(1, key) == ArcHash32(key));

    // The packer keys the name as the reader does: every version finds it again by its
    // upper-case spelling, and the entry's bytes are where the index says.
    if (!key.empty()) {
        for (int v = 1; v <= 3; ++v) {
            std::string arc, err;
            Check(ArcBuildMemory(v, {{name, "payload"}}, arc, err));
            FILE* f = fmemopen(arc.data(), arc.size(), "rb");
            Check(f != nullptr);
            ArcIndex idx;
            std::string why;
            Check(ArcLoadStream(f, arc.size(), idx, why) == ARC_LOADED);
            std::fclose(f);
            const ArcEntry* e = ArcFind(idx, ArcKeyHash(idx.kind, ArcNameKey(Upper(name).c_str())));
            Check(e && arc.substr(e->offset, e->size) == "payload");
        }
    } else {
        std::string arc, err;
        Check(!ArcBuildMemory(3, {{name, "payload"}}, arc, err));
    }

    // The disk edge: backslashes outside double-byte characters become slashes; a converted
    // name reads back as the same Shift-JIS text.
    std::string raw = DiskRawNative(name);
    Check(raw.size() == name.size());
    std::string native = DiskNative(name);
    if (native != raw) {
        bool ok = true;
        Check(Utf8ToSjis(native.c_str(), &ok) == raw && ok);
    }
    (void)DiskToSjis(n);
    return 0;
}
