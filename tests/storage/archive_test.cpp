// archive_test.cpp -- name keys, the two hashes, archive validation and lookup in each version.
#include "fixture.h"
#include "platform/base.h"
#include <algorithm>
#include <cstring>
#include <malloc.h>

TEST(ArcHash, SixtyFourBitCheckValues)
{
    EXPECT_EQ(ArcHash64(std::string("abc")), 0xE11E20057089DB01ull);
    EXPECT_EQ(ArcHash64(std::string("123456789")), 0xB86883E6FA710A9Full);
    // The single byte 0xFE reaches table entry 1: the hash is T[1] XOR 0xFF00000000000000.
    EXPECT_EQ(ArcHash64(std::string("\xFE")), 0x3C3B78E888D80FE1ull ^ 0xFF00000000000000ull);
    EXPECT_EQ(ArcHash64(std::string("")), 0ull);
}

TEST(ArcHash, ThirtyTwoBitIsZlibCrc)
{
    EXPECT_EQ(ArcHash32("123456789"), 0xCBF43926u);
    EXPECT_EQ(ArcHash32(""), 0u);
}

TEST(ArcKey, Rules)
{
    struct Case { const char* name; const char* key; } cases[] = {
        {"bg01.rct", "bg01.rct"},
        {"BG01.RCT", "bg01.rct"},
        {"bg\\a.rct", "a.rct"},
        {"bg/sub/A.RCT", "a.rct"},
        {"C:\\game\\data\\Se01.OGG", "se01.ogg"},
        {"c:x.png", "x.png"},
        // Shift-JIS: trail bytes in 0x41-0x5A stay as they are, ASCII after them is lowered.
        {"\x83\x41\x83\x5A" "B.PNG", "\x83\x41\x83\x5A" "b.png"},
        // A trail byte 0x5C is not a folder separator.
        {"\x95\x5C" "A.png", "\x95\x5C" "a.png"},
        {"dir\\\x95\x5C.png", "\x95\x5C.png"},
        // A lead byte at the very end is kept and does not swallow anything.
        {"AB\x83", "ab\x83"},
        {"folder\\", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(ArcNameKey(c.name), c.key) << c.name;
    EXPECT_TRUE(ArcHasFolderPart("bg\\a.png"));
    EXPECT_TRUE(ArcHasFolderPart("bg/a.png"));
    EXPECT_FALSE(ArcHasFolderPart("\x95\x5C.png"));
}

// A ".." part steps out of the folder a name is looked for in; dots inside a name do not.
TEST(ArcKey, ParentParts)
{
    struct Case { const char* name; bool parent; } cases[] = {
        {"..", true},
        {"..\\x.png", true},
        {"../x.png", true},
        {"bg\\..\\..\\x.png", true},
        {"bg/..", true},
        {"C:..\\x.png", false},           // one part "C:..": paths here have no drive letters
        // A slash after a lead byte still separates on disk; a backslash there is a trail byte.
        {"\x83/../x.png", true},
        {"\x95\\..\\x.png", false},       // 表 then "..": the first part is "表.."
        {"\x95\\..png", false},
        {"x..png", false},
        {"...", false},
        {".../x.png", false},
        {"./x.png", false},
        {"a.png", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(ArcHasParentPart(c.name), c.parent) << c.name;
}

// Every version finds every entry by any spelling of its name and reads exactly its bytes.
TEST_F(StorageTest, LookupInEachVersion)
{
    std::vector<std::pair<std::string, std::string>> files;
    for (int i = 0; i < 40; ++i) files.push_back({"file" + std::to_string(i) + ".bin", std::string(i, char('a' + i % 26))});
    files.push_back({"\x83\x41.png", "katakana"});
    for (int v = 1; v <= 3; ++v) {
        SCOPED_TRACE(v);
        std::string arc = Arc(v, files);
        ArcIndex idx;
        std::string why;
        WriteFile("t.arc", arc);
        ASSERT_EQ(ArcLoadFile("t.arc", idx, why), ARC_LOADED) << why;
        EXPECT_EQ(idx.version, v);
        EXPECT_EQ(idx.kind, v == 3 ? 2 : 1);
        ASSERT_EQ(idx.entries.size(), files.size());
        EXPECT_EQ(idx.end, arc.size());
        for (auto& f : files) {
            const ArcEntry* e = ArcFind(idx, ArcKeyHash(idx.kind, ArcNameKey(f.first.c_str())));
            ASSERT_NE(e, nullptr) << f.first;
            EXPECT_EQ(arc.substr(e->offset, e->size), f.second);
            std::string upper = f.first;
            for (char& c : upper) if (c >= 'a' && c <= 'z') c -= 32;
            EXPECT_EQ(ArcFind(idx, ArcKeyHash(idx.kind, ArcNameKey(upper.c_str()))), e);
        }
        EXPECT_EQ(ArcFind(idx, ArcKeyHash(idx.kind, "missing.bin")), nullptr);
    }
}

TEST_F(StorageTest, VersionOneIndexHasSentinel)
{
    std::string arc = Arc(1, {{"a.txt", "hello"}, {"b.txt", "xy"}, {"c.txt", ""}});
    // 28-byte header, (N + 1) x 8 index, then the data.
    EXPECT_EQ(arc.size(), 28u + 4 * 8 + 7);
    ArcIndex idx;
    std::string why;
    WriteFile("v1.arc", arc);
    ASSERT_EQ(ArcLoadFile("v1.arc", idx, why), ARC_LOADED) << why;
    ASSERT_EQ(idx.entries.size(), 3u);
    uint64_t total = 0;
    for (auto& e : idx.entries) total += e.size;
    EXPECT_EQ(total, 7u);
    // The last entry's size comes from the sentinel.
    const ArcEntry* e = ArcFind(idx, ArcHash32("b.txt"));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->size, 2u);
}

// A table of damaged archives: each must be reported, never crash or allocate past the file.
TEST_F(StorageTest, DamagedArchives)
{
    std::string good2 = Arc(2, {{"a.png", "AAAA"}, {"b.png", "BB"}});
    std::string good3 = Arc(3, {{"a.png", "AAAA"}, {"b.png", "BB"}});
    std::string good1 = Arc(1, {{"a.png", "AAAA"}, {"b.png", "BB"}});
    auto v1sentinelBefore = [] {
        std::string s = Header(1, 1);
        Put32(s, 1); Put32(s, 44);   // entry at 44
        Put32(s, 0); Put32(s, 40);   // sentinel before it
        s += "1234";
        return s;
    };
    auto v2beyond = [] {
        std::string s = Header(2, 1);
        Put32(s, 1); Put32(s, 40); Put32(s, 100);   // runs past the end
        s += "1234";
        return s;
    };
    auto v2wrap = [] {
        std::string s = Header(2, 1);
        Put32(s, 1); Put32(s, 0xFFFFFFF0u); Put32(s, 0x20);   // offset + size wraps 32 bits
        s += "1234";
        return s;
    };
    auto zeroSize = [] {
        std::string s = Header(3, 1);
        Put32(s, 1); Put32(s, 0); Put32(s, 0); Put32(s, 0);   // L = 0
        return s;
    };
    struct Case { const char* what; std::string bytes; } cases[] = {
        {"empty file", ""},
        {"short header", good2.substr(0, 27)},
        {"unknown magic", "VelkinArcV4.000" + good2.substr(15)},
        {"magic without its NUL", std::string("VelkinArcV2.000X") + good2.substr(16)},
        {"no entries", Header(3, 0)},
        {"count far beyond the file", Header(3, 0xFFFFFFFFu) + std::string(64, '\0')},
        {"V1 count far beyond the file", Header(1, 0x7FFFFFFFu)},
        {"index cut short", good3.substr(0, 28 + 20)},
        {"one byte short", good2.substr(0, good2.size() - 1)},
        {"one byte long", good2 + "x"},
        {"V3 one byte long", good3 + "x"},
        {"V3 one byte short", good3.substr(0, good3.size() - 1)},
        {"V1 one byte long", good1 + "x"},
        {"V1 one byte short", good1.substr(0, good1.size() - 1)},
        {"V1 sentinel before its entry", v1sentinelBefore()},
        {"entry past the end", v2beyond()},
        {"offset and size wrap", v2wrap()},
        {"all entries empty at 0", zeroSize()},
    };
    for (const Case& c : cases) {
        ArcIndex idx;
        std::string why;
        WriteFile("bad.arc", c.bytes);
        EXPECT_EQ(ArcLoadFile("bad.arc", idx, why), ARC_DAMAGED) << c.what;
        EXPECT_TRUE(idx.entries.empty()) << c.what;
        // Through registration: the damage report names the source without ".arc".
        DamageLog::Names().clear();
        WriteFile("data.arc", c.bytes);
        EXPECT_EQ(source_register("data", false), -1) << c.what;
        ASSERT_EQ(DamageLog::Names().size(), 1u) << c.what;
        EXPECT_EQ(DamageLog::Names()[0], "data");
        EXPECT_EQ(res_exists("a.png"), 0) << c.what;
    }
    ArcIndex idx;
    std::string why;
    EXPECT_EQ(ArcLoadFile("no-such.arc", idx, why), ARC_MISSING);
}

// An index sorted by the low 32 bits is not an error, but binary search misses some names.
TEST_F(StorageTest, V3SortedByLowWordMissesSomeNames)
{
    std::vector<std::pair<uint64_t, std::string>> names;
    for (int i = 0; i < 64; ++i) {
        std::string n = std::string("n").append(std::to_string(i)) + ".dat"; // append: GCC 12 warns falsely (-Wrestrict) on "literal" + a temporary string
        names.push_back({ArcHash64(n), n});
    }
    std::sort(names.begin(), names.end(), [](auto& a, auto& b) { return uint32_t(a.first) < uint32_t(b.first); });
    std::string s = Header(3, uint32_t(names.size()));
    uint32_t off = uint32_t(28 + 16 * names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        Put32(s, uint32_t(names[i].first)); Put32(s, uint32_t(names[i].first >> 32));
        Put32(s, off + uint32_t(i)); Put32(s, 1);
    }
    for (size_t i = 0; i < names.size(); ++i) s.push_back(char('A' + i % 26));
    WriteFile("data.arc", s);
    ASSERT_EQ(source_register("data", false), 2);
    EXPECT_TRUE(DamageLog::Names().empty());
    int found = 0;
    for (size_t i = 0; i < names.size(); ++i) {
        std::string r = Res(names[i].second.c_str());
        if (r == "<none>") continue;
        ++found;
        EXPECT_EQ(r, std::string(1, char('A' + i % 26)));
    }
    EXPECT_GT(found, 0);
    EXPECT_LT(found, int(names.size()));
}

// An opened entry starts at its first byte and is not bounded to the entry.
TEST_F(StorageTest, OpenedEntryIsPositionedNotBounded)
{
    WriteFile("data.arc", Arc(3, {{"a.bin", "first"}, {"b.bin", "second"}}));
    ASSERT_EQ(source_register("data", false), 2);
    EXPECT_EQ(res_size("a.bin"), 5u);
    EXPECT_EQ(Res("a.bin"), "first");
    // Whichever entry comes first in the file reads on into the other one.
    std::string both;
    for (const char* n : {"A.BIN", "b.bin"}) {
        FILE* f = res_open(n, "rb");
        ASSERT_NE(f, nullptr);
        char buf[64] = {};
        size_t got = std::fread(buf, 1, sizeof buf, f);
        std::fclose(f);
        std::string all(buf, got);
        if (all.size() > 6) both = all;
    }
    EXPECT_TRUE(both == "firstsecond" || both == "secondfirst") << both;
    // The stream reports the entry's offset as its position and seeks relative to it.
    ArcIndex idx;
    std::string why;
    ASSERT_EQ(ArcLoadFile("data.arc", idx, why), ARC_LOADED);
    const ArcEntry* e = ArcFind(idx, ArcHash64(std::string("b.bin")));
    ASSERT_NE(e, nullptr);
    FILE* f = res_open("b.bin", "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(std::ftell(f), long(e->offset));
    ASSERT_EQ(std::fseek(f, 2, SEEK_CUR), 0);
    char rest[4] = {};
    EXPECT_EQ(std::fread(rest, 1, 4, f), 4u);
    EXPECT_EQ(std::string(rest, 4), "cond");
    std::fclose(f);
    std::string path;
    EXPECT_TRUE(res_path("a.bin", path));
    EXPECT_EQ(path, "./data.arc");
    EXPECT_EQ(res_time("a.bin"), 0u);   // archived resources have no time
}

TEST(ArcPlan, RefusesSameKeyOrHashAndNamesBoth)
{
    std::vector<ArcPlanItem> items(2);
    items[0].name = "a/Bg01.png";
    items[1].name = "b/bg01.PNG";
    std::string err;
    EXPECT_FALSE(ArcPlan(3, items, err));
    EXPECT_NE(err.find("a/Bg01.png"), std::string::npos) << err;
    EXPECT_NE(err.find("b/bg01.PNG"), std::string::npos) << err;
    EXPECT_NE(err.find("same key"), std::string::npos) << err;
    std::vector<ArcPlanItem> none;
    EXPECT_FALSE(ArcPlan(3, none, err));
    std::vector<ArcPlanItem> one(1);
    one[0].name = "x.png";
    EXPECT_FALSE(ArcPlan(4, one, err));
}

// "plumless" and "buckeroo" are a known CRC-32 collision: a V1/V2 writer refuses them, V3 takes both.
TEST(ArcPlan, RefusesHashCollisionPerVersion)
{
    ASSERT_EQ(ArcHash32("plumless"), ArcHash32("buckeroo"));
    for (int v = 1; v <= 3; ++v) {
        std::vector<ArcPlanItem> items(2);
        items[0].name = "plumless";
        items[1].name = "buckeroo";
        std::string err;
        EXPECT_EQ(ArcPlan(v, items, err), v == 3) << v;
        if (v != 3) {
            EXPECT_NE(err.find("same name hash"), std::string::npos) << err;
        }
    }
}

// Without the test hook a damaged archive shows the fatal report and ends with exit code -1.
TEST_F(StorageTest, DamagedArchiveEndsTheProgram)
{
    std::string good = Arc(3, {{"a.png", "AAAA"}});
    WriteFile("data.arc", good + "x");
    g_storageDamagedHook = nullptr;
    EXPECT_EXIT(source_register("data", false), testing::ExitedWithCode(255),
                reinterpret_cast<const char*>(u8"ファイル\\[data\\]が破損しています。再インストールしてください"));
}

// A refused allocation: the box titled "malloc" or "realloc" with its text, a line in English
// on stderr, exit code -1. Sizes that cannot take the 32 spare bytes are refused before the
// heap is asked.
TEST(Memory, RefusedAllocationEndsTheProgram)
{
    plat_set_box_answer(0);
    const std::string box = reinterpret_cast<const char*>(u8"メモリ容量が不足しています。処理を中断します。");
    struct Case { const char* caption; void* (*call)(); } cases[] = {
        {"malloc", [] { return vk_malloc(SIZE_MAX - 8); }},
        {"realloc", [] {
             void* p = vk_malloc(16);
             return vk_realloc(p, SIZE_MAX);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        EXPECT_EXIT(c.call(), testing::ExitedWithCode(255),
                    "out of memory: " + std::string(c.caption) + " of [0-9]+ bytes was refused");
        EXPECT_EXIT(c.call(), testing::ExitedWithCode(255), "\\[box\\] " + std::string(c.caption) + ": " + box);
    }
}

// Damaged bytes anywhere in the header or index: the loader either refuses the archive or
// gives entries that lie wholly inside the file.
TEST(ArcLoad, MutatedArchivesStayInsideTheFile)
{
    std::vector<std::pair<std::string, std::string>> files;
    for (int i = 0; i < 12; ++i) files.push_back({std::string("m").append(std::to_string(i)) + ".dat", std::string(i * 3, 'z')}); // append: GCC 12 warns falsely (-Wrestrict) on "literal" + a temporary string
    uint32_t seed = 12345;
    auto next = [&] { seed = seed * 1103515245u + 12345u; return seed >> 8; };
    for (int v = 1; v <= 3; ++v) {
        std::string base, err;
        ASSERT_TRUE(ArcBuildMemory(v, files, base, err));
        size_t indexEnd = 28 + (files.size() + (v == 1)) * (v == 1 ? 8 : v == 2 ? 12 : 16);
        for (int round = 0; round < 400; ++round) {
            std::string s = base;
            int flips = 1 + next() % 4;
            for (int k = 0; k < flips; ++k) s[next() % indexEnd] = char(next());
            if (next() % 4 == 0) s.resize(next() % (s.size() + 8), 'q');
            FILE* f = fmemopen(s.data(), s.size() ? s.size() : 1, "rb");
            ASSERT_NE(f, nullptr);
            ArcIndex idx;
            std::string why;
            ArcLoadStatus st = ArcLoadStream(f, s.size(), idx, why);
            std::fclose(f);
            if (st != ARC_LOADED) { EXPECT_TRUE(idx.entries.empty()); continue; }
            EXPECT_EQ(idx.end, s.size());
            for (const ArcEntry& e : idx.entries) EXPECT_LE(uint64_t(e.offset) + e.size, s.size());
        }
    }
}

// Heap in use now: the sanitizer's count when it runs, else the C library's.
extern "C" size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));
static size_t HeapInUse()
{
    if (__sanitizer_get_current_allocated_bytes) return __sanitizer_get_current_allocated_bytes();
    struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

// A large file of zeros behind a header, read through stdio; every read notes the heap in use.
struct ZeroFile {
    std::string head;
    uint64_t size = 0, pos = 0;
    size_t peak = 0;
    static ssize_t Read(void* c, char* buf, size_t n)
    {
        ZeroFile& z = *static_cast<ZeroFile*>(c);
        z.peak = std::max(z.peak, HeapInUse());
        size_t take = static_cast<size_t>(std::min<uint64_t>(n, z.size - std::min(z.pos, z.size)));
        std::memset(buf, 0, take);
        if (z.pos < z.head.size()) std::memcpy(buf, z.head.data() + z.pos, std::min<size_t>(take, z.head.size() - z.pos));
        z.pos += take;
        return static_cast<ssize_t>(take);
    }
    static int Seek(void* c, off64_t* off, int whence)
    {
        ZeroFile& z = *static_cast<ZeroFile*>(c);
        int64_t to = whence == SEEK_SET ? *off : whence == SEEK_CUR ? int64_t(z.pos) + *off : int64_t(z.size) + *off;
        if (to < 0) return -1;
        z.pos = *off = to;
        return 0;
    }
};

// A damaged count whose index still fits in a large file (a zeroed or cut-off archive): the
// loader refuses it while holding only a small piece of the index, not the whole claimed index.
TEST(ArcLoad, DamagedCountCostsNoLargeAllocation)
{
    const uint64_t kSize = 8ull << 20;
    for (int v = 1; v <= 3; ++v) {
        SCOPED_TRACE(v);
        uint64_t rec = v == 1 ? 8 : v == 2 ? 12 : 16;
        ZeroFile z;
        z.size = kSize;
        z.head = Header(v, uint32_t((kSize - 28) / rec) - 1);
        cookie_io_functions_t io = {ZeroFile::Read, nullptr, ZeroFile::Seek, nullptr};
        FILE* f = fopencookie(&z, "rb", io);
        ASSERT_NE(f, nullptr);
        size_t before = HeapInUse();
        ArcIndex idx;
        std::string why;
        EXPECT_EQ(ArcLoadStream(f, kSize, idx, why), ARC_DAMAGED);
        std::fclose(f);
        EXPECT_LT(z.peak, before + (1u << 20)) << "the loader held " << (z.peak - before) << " bytes";
        EXPECT_EQ(idx.entries.capacity(), 0u);
    }
}
