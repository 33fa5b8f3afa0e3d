// readmarks_test.cpp -- the read-marks file: round trip, a truncated last record, a record with a
// bad size, and object_has_read_marks.
#include "fixture.h"
#include <cstdio>
#include <fstream>

using ReadMarksFile = VmrtTest;

// Checks the read-marks file by building records in g_readMarksList, saving them, freeing the list
// and loading it again, or by loading damaged and random bytes. Each record is a 148-byte header
// followed by its bitmap, and the bitmap size has to agree with the line count. Both AddMarks and
// the loader put records at the front of the list, so the order of names flips with each save and
// load. Loading stops at the first bad record but still reports success; only a missing file gives
// false.
static ReadMarks* AddMarks(const char* name, int lines, std::initializer_list<int> set)
{
    ReadMarks* rm = static_cast<ReadMarks*>(vk_calloc(sizeof(ReadMarks)));
    std::snprintf(rm->name, sizeof rm->name, "%s", name);
    rm->lineCount = lines;
    // One bit per line rounded up to bytes, plus 16 spare bytes: 10 lines give 17 / 8 = 2, so 18
    // bytes. The loader holds records to the same formula.
    rm->byteSize = (lines + 7) / 8 + 16;
    rm->bits = static_cast<uint8_t*>(vk_calloc(size_t(rm->byteSize)));
    for (int l : set) rm->bits[l / 8] |= uint8_t(1 << (l % 8));
    rm->next = g_readMarksList;
    if (g_readMarksList) g_readMarksList->prev = rm;
    g_readMarksList = rm;
    return rm;
}

static std::vector<std::string> Names()
{
    std::vector<std::string> n;
    for (ReadMarks* rm = g_readMarksList; rm; rm = rm->next) n.push_back(rm->name);
    return n;
}

// An unknown name counts as unmarked. The line is not compared with lineCount, so callers must
// pass one inside the bitmap.
static bool Marked(const char* name, int line)
{
    for (ReadMarks* rm = g_readMarksList; rm; rm = rm->next)
        if (std::string(rm->name) == name) return rm->bits[line / 8] & (1 << (line % 8));
    return false;
}

static std::string File(const char* leaf) { return ::testing::TempDir() + leaf; }

TEST_F(ReadMarksFile, RoundTripKeepsEveryRecordAndBit)
{
    AddMarks("A.VKO", 10, {0, 9});
    AddMarks("B.VKO", 300, {1, 255, 299});
    std::string path = File("vmrt_rm1.vss");
    ASSERT_TRUE(SaveReadMarksTo(path.c_str()));
    // Without this the checks below would see the records built in memory instead of those from
    // the file.
    FreeReadMarks();
    ASSERT_TRUE(LoadReadMarksFrom(path.c_str()));
    // records go to the front as they are read: the file's order comes back reversed
    EXPECT_EQ(Names(), (std::vector<std::string>{"A.VKO", "B.VKO"}));
    EXPECT_TRUE(Marked("A.VKO", 9));
    EXPECT_FALSE(Marked("A.VKO", 1));
    EXPECT_TRUE(Marked("B.VKO", 255));
    EXPECT_TRUE(Marked("B.VKO", 299));
    // After the load B.VKO is second in the list: 307 / 8 = 38, plus 16 gives 54 bytes.
    EXPECT_EQ(g_readMarksList->next->byteSize, (300 + 7) / 8 + 16);
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    EXPECT_EQ(size_t(in.tellg()), (148u + 300 / 8 + 1 + 16) + (148u + 2 + 16));
}

TEST_F(ReadMarksFile, DamagedTailsAreDroppedFromTheBadRecordOn)
{
    AddMarks("C.VKO", 40, {3});
    AddMarks("B.VKO", 20, {2});
    AddMarks("A.VKO", 10, {1});   // written first
    std::string path = File("vmrt_rm2.vss");
    ASSERT_TRUE(SaveReadMarksTo(path.c_str()));
    FreeReadMarks();
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    // 10 lines make an 18-byte bitmap and 20 lines a 19-byte one, so the second record starts at
    // byte 166 and the third at 333.
    const size_t rec0 = 148 + 18, rec1 = 148 + 19;
    struct Case { const char* what; std::string data; std::vector<std::string> want; };
    std::string badSize = bytes;
    // The low byte of the size becomes 240 where 20 lines call for 19.
    badSize[rec0 + 128] = char(0xF0);   // the second record claims another size
    std::string huge = bytes;
    // Size and count both become 0x00FFFFFF, or 16777215. The top bytes stay 0, so the values are
    // large but positive.
    huge[rec0 + 128] = huge[rec0 + 129] = huge[rec0 + 130] = char(0xFF);
    huge[rec0 + 132] = huge[rec0 + 133] = huge[rec0 + 134] = char(0xFF);
    const Case cases[] = {
        {"truncated last bitmap", bytes.substr(0, bytes.size() - 3), {"B.VKO", "A.VKO"}},
        {"truncated last header", bytes.substr(0, rec0 + rec1 + 100), {"B.VKO", "A.VKO"}},
        {"bad size in the middle", badSize, {"A.VKO"}},
        {"huge size and count", huge, {"A.VKO"}},
        {"empty file", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FreeReadMarks();
        std::string p = File("vmrt_rm3.vss");
        // The temporary stream is closed at the end of this statement, so the bytes are on disk
        // before the load.
        std::ofstream(p, std::ios::binary | std::ios::trunc).write(c.data.data(), std::streamsize(c.data.size()));
        EXPECT_TRUE(LoadReadMarksFrom(p.c_str()));
        EXPECT_EQ(Names(), c.want);
    }
    FreeReadMarks();
    EXPECT_FALSE(LoadReadMarksFrom(File("vmrt_missing.vss").c_str()));
    EXPECT_EQ(g_readMarksList, nullptr);
}

TEST_F(ReadMarksFile, SavedUnderTheSaveFolderAndQueriedByName)
{
    std::string dir = ::testing::TempDir() + "vmrt_rm_folder";
    ASSERT_EQ(std::system(("rm -rf '" + dir + "' && mkdir -p '" + dir + "'").c_str()), 0);
    SetSaveFolder(dir.c_str());
    AddMarks("STORY.VKO", 8, {4});
    // The query drops folder and extension and ignores case, so this path finds STORY.VKO.
    EXPECT_EQ(CallInt("object_has_read_marks", {S("scenario\\story.txt")}), 1);
    EXPECT_EQ(CallInt("object_has_read_marks", {S("other")}), 0);
    SaveReadMarks();
    EXPECT_EQ(g_readMarksList, nullptr);          // written and released
    ASSERT_TRUE(LoadReadMarksFrom((dir + "/savedata/velkin_readmark.vss").c_str()));
    EXPECT_TRUE(Marked("STORY.VKO", 4));
    SetSaveFolder(".");
}

TEST_F(ReadMarksFile, RandomBytesNeverLoadInconsistentRecords)
{
    uint32_t seed = 12345;
    // A fixed seed repeats the same 200 files in every run; the shift discards the generator's
    // weak low bits.
    auto next = [&] { seed = seed * 1103515245u + 12345u; return seed >> 8; };
    std::string p = File("vmrt_rm_random.vss");
    for (int round = 0; round < 200; ++round) {
        std::string data(next() % 600, '\0');
        for (char& c : data) c = char(next() & 0xFF);
        if (round % 3 == 0 && data.size() >= 148) {
            // a plausible header now and then, so that the bitmap path runs too
            uint32_t lines = next() % 64, size = (lines + 7) / 8 + 16 + (round % 2);
            std::memcpy(&data[128], &size, 4);
            std::memcpy(&data[132], &lines, 4);
        }
        std::ofstream(p, std::ios::binary | std::ios::trunc).write(data.data(), std::streamsize(data.size()));
        FreeReadMarks();
        ASSERT_TRUE(LoadReadMarksFrom(p.c_str()));
        size_t total = 0;
        for (ReadMarks* rm = g_readMarksList; rm; rm = rm->next) {
            ASSERT_EQ(rm->byteSize, (rm->lineCount + 7) / 8 + 16);
            // Random name bytes may hold no terminator, so the loaded name must have been ended
            // within its 128 bytes.
            ASSERT_LT(std::strlen(rm->name), 128u);
            total += 148 + size_t(rm->byteSize);
        }
        // Accepted records can't add up to more bytes than the file held.
        ASSERT_LE(total, data.size());
    }
    FreeReadMarks();
}
