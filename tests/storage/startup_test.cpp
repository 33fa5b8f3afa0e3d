// startup_test.cpp -- the fast-read file and the disk cache with its freshness rule.
#include "fixture.h"
#include <fcntl.h>
#include <sys/stat.h>

static std::string U8(const char8_t* s) { return reinterpret_cast<const char*>(s); }

TEST_F(StorageTest, FastReadLines)
{
    struct Case { const char* text; bool found; const char* l1; const char* l2; const char* l3; } cases[] = {
        {"/cache/dir\nignored\nvi +%line% %fn%\n", true, "/cache/dir", "ignored", "vi +%line% %fn%"},
        {"  /c ; comment\n\n\t\n// only comment\nsecond // cut\r\nthird;x\nfourth\n", true, "/c", "second", "third"},
        {"/only-one", true, "/only-one", "", ""},
        {"", true, "", "", ""},
    };
    for (auto& c : cases) {
        WriteFile("fastread.inf", c.text);
        FastReadInfo fr = StorageReadFastRead();
        EXPECT_EQ(fr.found, c.found);
        EXPECT_EQ(fr.cacheFolder, c.l1) << c.text;
        EXPECT_EQ(fr.line2, c.l2) << c.text;
        EXPECT_EQ(fr.editor, c.l3) << c.text;
    }
    unlink("fastread.inf");
    WriteFile("fastread.txt", "/from-txt\n");
    EXPECT_EQ(StorageReadFastRead().cacheFolder, "/from-txt");
    unlink("fastread.txt");
    EXPECT_FALSE(StorageReadFastRead().found);
}

static bool Removable(const char*) { return false; }
static bool Fixed(const char*) { return true; }

TEST_F(StorageTest, FastReadDecidesBaseFolder)
{
    auto saved = g_storageIsFixedDisk;
    // A cache folder that does not exist yet is made (with "savedata") before the disk test.
    FastReadInfo fresh;
    fresh.found = true;
    fresh.cacheFolder = "new/deep/cache";
    g_storageIsFixedDisk = Removable;
    StorageApplyFastRead(fresh);
    struct stat fst;
    EXPECT_EQ(stat("new/deep/cache/savedata", &fst), 0);
    EXPECT_EQ(StorageCacheFolder(), "");   // it is then on the game's own disk
    FastReadInfo none;
    EXPECT_EQ(StorageApplyFastRead(none), "");
    EXPECT_EQ(StorageBaseFolder(), "./");
    // A cache folder on the same disk as the game: no cache and no base folder at all.
    mkdir("cache", 0755);
    FastReadInfo same;
    same.found = true;
    same.cacheFolder = "cache";
    g_storageIsFixedDisk = Removable;
    EXPECT_EQ(StorageApplyFastRead(same), "cache");
    struct stat st;
    EXPECT_EQ(stat("cache/savedata", &st), 0);   // the save folder's "savedata" is made
    EXPECT_EQ(StorageCacheFolder(), "");
    EXPECT_EQ(StorageBaseFolder(), "");
    // Another disk (/proc is never the temporary folder's), but the game is on a fixed disk.
    FastReadInfo other;
    other.found = true;
    other.cacheFolder = "/proc";
    g_storageIsFixedDisk = Fixed;
    StorageApplyFastRead(other);
    EXPECT_EQ(StorageCacheFolder(), "");
    // Another disk and a removable game medium: the cache folder becomes the base folder.
    g_storageIsFixedDisk = Removable;
    StorageApplyFastRead(other);
    EXPECT_EQ(StorageCacheFolder(), "/proc");
    EXPECT_EQ(StorageBaseFolder(), "/proc/");
    g_storageIsFixedDisk = saved;
}

static void SetMtime(const char* path, int64_t sec, long nsec)
{
    struct timespec t[2] = {{sec, nsec}, {sec, nsec}};
    ASSERT_EQ(utimensat(AT_FDCWD, path, t, 0), 0);
}

// The cached copy is created when missing and refreshed only when the game copy is newer by
// more than 2500 units of 100 ns.
TEST_F(StorageTest, DiskCacheFreshness)
{
    mkdir("cache", 0755);
    StorageSetCacheFolder("cache");
    WriteFile("data.arc", "v1");
    SetMtime("data.arc", 1600000000, 0);
    testing::internal::CaptureStderr();
    StorageDiskCacheStep("data", false);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(U8(u8"[data]が新規に作成されました。キャッシュします")), std::string::npos) << err;
    EXPECT_EQ(ReadFile("cache/data.arc"), "v1");
    struct stat st;
    ASSERT_EQ(stat("cache/data.arc", &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1600000000);   // the copy keeps the original's time

    struct Case { long gameNsecAfter; bool refreshed; } cases[] = {
        {0, false},
        {250000, false},      // exactly 2500 units later: still current
        {250100, true},       // one unit more: refreshed
        {-1000000, false},    // older game copy
    };
    for (auto& c : cases) {
        SetMtime("cache/data.arc", 1600000000, 0);
        WriteFile("cache/data.arc", "old");
        SetMtime("cache/data.arc", 1600000000, 500000000);
        WriteFile("data.arc", "new");
        int64_t sec = 1600000000;
        long nsec = 500000000 + c.gameNsecAfter;
        SetMtime("data.arc", sec, nsec);
        testing::internal::CaptureStderr();
        StorageDiskCacheStep("data", false);
        err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(ReadFile("cache/data.arc"), c.refreshed ? "new" : "old") << c.gameNsecAfter;
        EXPECT_EQ(err.find(U8(u8"[data]が更新されました。キャッシュします")) != std::string::npos, c.refreshed) << err;
    }
    // Registration then finds the cached copy first (the cache folder is the base folder).
    WriteFile("cache/data.arc", Arc(3, {{"a.png", "cached"}}));
    WriteFile("data.arc", Arc(3, {{"a.png", "game"}}));
    SetMtime("data.arc", 1500000000, 0);
    StorageSetBaseFolder("cache");
    StorageDiskCacheStep("data", false);
    ASSERT_EQ(source_register("data", false), 2);
    EXPECT_EQ(Res("a.png"), "cached");
}

TEST_F(StorageTest, DiskCacheMissingOriginalAndDiscard)
{
    mkdir("cache", 0755);
    StorageSetCacheFolder("cache/");
    // No game copy and no cached copy: nothing happens, nothing is said.
    testing::internal::CaptureStderr();
    StorageDiskCacheStep("voice", false);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // No game copy but a cached one: after the tries the cached copy goes.
    WriteFile("cache/voice.arc", "stale");
    testing::internal::CaptureStderr();
    StorageDiskCacheStep("voice", false);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(U8(u8"[voice]のオリジナルファイルが開けません。キャッシュを消去します")), std::string::npos) << err;
    struct stat st;
    EXPECT_NE(stat("cache/voice.arc", &st), 0);
    // Discarding: the cached copy is deleted first, then made again.
    WriteFile("voice.arc", "fresh");
    WriteFile("cache/voice.arc", "newer-but-discarded");
    SetMtime("voice.arc", 1000, 0);
    testing::internal::CaptureStderr();
    StorageDiskCacheStep("voice", true);
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(ReadFile("cache/voice.arc"), "fresh");
    EXPECT_NE(err.find(U8(u8"新規に作成されました")), std::string::npos);
    // Without a cache folder the step does nothing.
    StorageSetCacheFolder("");
    unlink("cache/voice.arc");
    StorageDiskCacheStep("voice", false);
    EXPECT_NE(stat("cache/voice.arc", &st), 0);
}
