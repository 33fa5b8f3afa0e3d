// search_test.cpp -- the source list and the search order: loose files, folders, archives,
// audio names, folder parts, duplicates, re-registration and letter case on disk.
#include "fixture.h"
#include "services/services.h"
#include "storage/diskpath.h"
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <atomic>
#include <cstring>

static std::string U8(const char8_t* s) { return reinterpret_cast<const char*>(s); }

static int Count(const std::string& hay, const std::string& needle)
{
    int n = 0;
    for (size_t p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + 1)) ++n;
    return n;
}

// Which copy of a resource the search returns, for the documented orders.
TEST_F(StorageTest, SearchOrder)
{
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> loose;   // path, content
        std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> arcs;  // source, files
        std::vector<std::pair<std::string, bool>> order;           // registration order (audio_only)
        const char* request;
        const char* expect;
    } cases[] = {
        {"loose image beats archive", {{"bg01.png", "loose"}}, {{"data", {{"bg01.png", "arc"}}}},
         {{"data", false}}, "bg01.png", "loose"},
        {"archived sound beats loose", {{"se01.ogg", "loose"}}, {{"voice", {{"se01.ogg", "arc"}}}},
         {{"voice", true}}, "se01.ogg", "arc"},
        {"loose sound when no archive has it", {{"se02.WAV", "loose"}}, {{"voice", {{"se01.ogg", "arc"}}}},
         {{"voice", true}}, "se02.WAV", "loose"},
        {"update before data", {}, {{"update", {{"a.png", "update"}}}, {"data", {{"a.png", "data"}}}},
         {{"update", false}, {"data", false}}, "a.png", "update"},
        {"update2 before update1", {}, {{"update1", {{"a.png", "u1"}}}, {"update2", {{"a.png", "u2"}}}},
         {{"update2", false}, {"update1", false}}, "a.png", "u2"},
        {"folder part: loose only", {{"bg/a.png", "loose-sub"}}, {{"data", {{"a.png", "arc"}}}},
         {{"data", false}}, "bg\\a.png", "loose-sub"},
        {"folder part not loose: not found", {}, {{"data", {{"a.png", "arc"}}}},
         {{"data", false}}, "bg\\a.png", "<none>"},
        {"audio with folder part: not found", {{"se/a.ogg", "loose"}}, {{"voice", {{"a.ogg", "arc"}}}},
         {{"voice", true}}, "se\\a.ogg", "<none>"},
        {"slash is a separator too", {{"bg/b.png", "slash"}}, {}, {}, "bg/b.png", "slash"},
        {"loose by other letter case", {{"Title.PNG", "case"}}, {}, {}, "title.png", "case"},
        {"loose folder part by other case", {{"BG/Sub/x.png", "deep"}}, {}, {}, "bg\\sub\\X.PNG", "deep"},
        {"a folder is not a resource", {{"dir.png/inner", "x"}}, {{"data", {{"dir.png", "arc"}}}},
         {{"data", false}}, "dir.png", "arc"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        StorageResetForTests();
        ASSERT_EQ(std::system("rm -rf ./*"), 0);
        for (auto& l : c.loose) WriteFile(l.first, l.second);
        for (auto& a : c.arcs) WriteFile(a.first + ".arc", Arc(3, a.second));
        for (auto& o : c.order) ASSERT_EQ(source_register(o.first.c_str(), o.second), 2);
        EXPECT_EQ(Res(c.request), c.expect);
        EXPECT_EQ(res_exists(c.request), std::string(c.expect) != "<none>");
    }
}

// With no base folder, loose files are never consulted.
TEST_F(StorageTest, NoBaseFolderNoLooseFiles)
{
    WriteFile("bg01.png", "loose");
    WriteFile("se.ogg", "loose");
    StorageSetBaseFolder("");
    EXPECT_EQ(Res("bg01.png"), "<none>");
    EXPECT_EQ(Res("se.ogg"), "<none>");
    WriteFile("data.arc", Arc(2, {{"bg01.png", "arc"}}));
    ASSERT_EQ(source_register("data", false), 1);   // found relative to the current folder
    EXPECT_EQ(Res("bg01.png"), "arc");
}

// Size, path and time differ from open in the backslash rule and the sources they consult.
TEST_F(StorageTest, OperationDifferences)
{
    WriteFile("stream/a.png", "0123456789");
    WriteFile("stream/m.ogg", "ogg!");
    WriteFile("data/b.png", "bbb");
    WriteFile("data.arc", Arc(3, {{"c.png", "cc"}}));
    ASSERT_EQ(source_register("stream", true), 0);
    ASSERT_EQ(source_register("dat", false), -1);
    ASSERT_EQ(source_register("data", false), 2);   // the archive wins over the folder of that name
    // An audio-only folder source is skipped by size for non-audio names only.
    EXPECT_EQ(res_size("a.png"), 0u);
    EXPECT_EQ(res_exists("a.png"), 1);
    EXPECT_EQ(res_size("m.ogg"), 4u);
    EXPECT_EQ(res_size("c.png"), 2u);
    // Size has no backslash stop: the archive's key drops the folder part.
    EXPECT_EQ(res_size("any\\c.png"), 2u);
    EXPECT_EQ(res_exists("any\\c.png"), 0);
    // Time consults folders (and loose files) only.
    EXPECT_NE(res_time("m.ogg"), 0u);
    EXPECT_EQ(res_time("c.png"), 0u);
    std::string p;
    EXPECT_TRUE(res_path("m.ogg", p));
    EXPECT_EQ(p, "./stream/m.ogg");
    EXPECT_FALSE(res_path("nothing.png", p));
    EXPECT_EQ(p, "");
}

TEST_F(StorageTest, TimeIsFileTimeOfModification)
{
    WriteFile("t.png", "x");
    struct timespec times[2] = {{1577836800, 0}, {1577836800, 123456700}};   // 2020-01-01 00:00:00.1234567
    ASSERT_EQ(utimensat(AT_FDCWD, "t.png", times, 0), 0);
    uint64_t expect = 116444736000000000ull + 1577836800ull * 10000000ull + 1234567ull;
    EXPECT_EQ(res_time("t.png"), expect);
    EXPECT_EQ(res_time("T.PNG"), expect);
    EXPECT_EQ(res_time("missing.png"), 0u);
}

// File times as FILETIME across the whole range a file system may hold (some keep any 64-bit
// second count): no overflow, 0 before 1601, the largest count for times past its range.
TEST(DiskTime, FileTimeRange)
{
    const uint64_t kEpoch = 116444736000000000ull;
    struct Case { int64_t sec; long nsec; uint64_t expect; } cases[] = {
        {0, 0, kEpoch},
        {1577836800, 123456789, kEpoch + 1577836800ull * 10000000ull + 1234567ull},
        {-11644473600, 0, 0},                       // 1601-01-01 itself
        {-11644473601, 0, 0},
        {INT64_MIN, 0, 0},
        {922337203685, 0, uint64_t(INT64_MAX)},     // past the 100 ns range
        {INT64_MAX, 999999999, uint64_t(INT64_MAX)},
    };
    for (const Case& c : cases) {
        struct stat st = {};
        st.st_mtim.tv_sec = c.sec;
        st.st_mtim.tv_nsec = c.nsec;
        EXPECT_EQ(DiskFileTime(st), c.expect) << c.sec;
    }
}

// Folder indexing: the skip rules for folders, files and hidden entries.
TEST_F(StorageTest, FolderIndexSkipRules)
{
    struct Case { const char* path; bool indexed; } cases[] = {
        {"data/a.png", true},
        {"data/sub/deeper/b.png", true},
        {"data/Backup/c.png", true},        // the "backup" test is case-sensitive
        {"data/backup_old/d.png", false},
        {"data/old-backup/e.png", false},
        {"data/DebugInfo/f.png", false},
        {"data/MDB/g.png", false},
        {"data/name./h.png", false},
        {"data/.hidden/i.png", false},
        {"data/.j.png", false},
        {"data/k.EXE", false}, {"data/l.lnk", false}, {"data/m.com", false}, {"data/n.dll", false},
        {"data/o.log", false}, {"data/p.sue", false}, {"data/q.vix", false}, {"data/r.mdb", false},
        {"data/s.vkh", false}, {"data/t.db", false}, {"data/u.BAT", false},
        {"data/v.exe.png", true},
        {"data/w.db.txt", true},
    };
    for (auto& c : cases) WriteFile(c.path, c.path);
    ASSERT_EQ(source_register("data", false), 0);
    StorageSetBaseFolder("");
    for (auto& c : cases) {
        std::string name = std::string(c.path).substr(std::string(c.path).find_last_of('/') + 1);
        EXPECT_EQ(Res(name.c_str()), c.indexed ? c.path : "<none>") << c.path;
    }
}

// A duplicate is reported once at registration; the copy met first in the listing is opened.
TEST_F(StorageTest, DuplicatesReportedAndFirstWins)
{
    WriteFile("data/x/a.png", "x");
    WriteFile("data/y/A.PNG", "y");
    WriteFile("data/x/n.txt", "x");
    WriteFile("data/y/n.txt", "y");
    testing::internal::CaptureStderr();
    ASSERT_EQ(source_register("data", false), 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(Count(err, U8(u8"]に存在します")), 1) << err;   // .txt files are never reported
    bool xFirst = err.find(U8(u8"が[ ./data/x ]と[ ./data/y ]")) != std::string::npos;
    bool yFirst = err.find(U8(u8"が[ ./data/y ]と[ ./data/x ]")) != std::string::npos;
    ASSERT_TRUE(xFirst || yFirst) << err;
    StorageSetBaseFolder("");
    EXPECT_EQ(Res("a.png"), xFirst ? "x" : "y");
    EXPECT_EQ(Res("A.png"), xFirst ? "x" : "y");
    // A stale first record (the file removed) falls through to the next one.
    ASSERT_EQ(unlink(xFirst ? "data/x/a.png" : "data/y/A.PNG"), 0);
    EXPECT_EQ(Res("a.png"), xFirst ? "y" : "x");
}

// Cancel on the duplicate box ends the program.
TEST_F(StorageTest, DuplicateCancelEnds)
{
    WriteFile("data/x/a.png", "x");
    WriteFile("data/y/a.png", "y");
    plat_set_box_answer(PLAT_ID_CANCEL);
    EXPECT_EXIT(source_register("data", false), testing::ExitedWithCode(255), "");
    plat_set_box_answer(0);
}

// Re-registration: a V1/V2 archive is kept as it is; V3 archives and folders are read again.
TEST_F(StorageTest, ReRegistration)
{
    WriteFile("data.arc", Arc(2, {{"a.png", "old"}}));
    WriteFile("more.arc", Arc(3, {{"a.png", "v3old"}}));
    WriteFile("pics/p.png", "p");
    ASSERT_EQ(source_register("data", false), 1);
    ASSERT_EQ(source_register("more", false), 2);
    ASSERT_EQ(source_register("pics", false), 0);
    WriteFile("data.arc", "garbage, never read again");
    EXPECT_EQ(source_register("DATA", false), 1);
    EXPECT_TRUE(DamageLog::Names().empty());
    EXPECT_EQ(res_size("a.png"), 3u);
    EXPECT_EQ(Res("a.png"), "<none>");   // the old entry lies past the end of the new file
    WriteFile("pics/q.png", "q");
    EXPECT_EQ(Res("q.png"), "<none>");
    EXPECT_EQ(source_register("pics", false), 0);
    EXPECT_EQ(Res("q.png"), "q");
    // Release keeps the place in the list; registering again restores it there.
    WriteFile("data.arc", Arc(2, {{"a.png", "new"}}));
    source_release("data");
    EXPECT_EQ(Res("a.png"), "v3old");
    EXPECT_EQ(source_register("data", false), 1);
    EXPECT_EQ(Res("a.png"), "new");
    auto list = StorageSources();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].name, "data");
    // A folder emptied since: -1, the source stays empty in the list.
    ASSERT_EQ(unlink("pics/p.png"), 0);
    ASSERT_EQ(unlink("pics/q.png"), 0);
    EXPECT_EQ(source_register("pics", false), -1);
    EXPECT_EQ(StorageSources().size(), 3u);
    EXPECT_EQ(source_register("nothing", false), -1);
    EXPECT_EQ(StorageSources().size(), 3u);
}

// Names on disk are UTF-8; requests are Shift-JIS.
TEST_F(StorageTest, ShiftJisNamesOnUtf8Disk)
{
    const char* sjis = "\x94\x77\x8C\x69.png";   // 背景.png
    WriteFile(U8(u8"背景.png"), "loose");
    WriteFile(U8(u8"data/立ち絵/表情.png"), "indexed");
    EXPECT_EQ(Res(sjis), "loose");
    ASSERT_EQ(source_register("data", false), 0);
    EXPECT_EQ(Res("\x95\x5C\x8F\xEE.png"), "indexed");   // 表情.png: a trail byte 0x5C, not a folder
    std::string p;
    ASSERT_TRUE(res_path("\x95\x5C\x8F\xEE.png", p));
    EXPECT_EQ(p, "./data/\x97\xA7\x82\xBF\x8A\x47/\x95\x5C\x8F\xEE.png");
    FILE* f = StorageFopenPath(p.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
}

// Archives and folders are registered whatever the letter case of their names on disk.
TEST_F(StorageTest, SourceNamesFoundInAnyCase)
{
    WriteFile("DATA.ARC", Arc(3, {{"a.png", "arc"}}));
    WriteFile("Voice/V001.OGG", "voice");
    EXPECT_EQ(source_register("data", false), 2);
    EXPECT_EQ(source_register("voice", true), 0);
    EXPECT_EQ(Res("v001.ogg"), "voice");
    EXPECT_EQ(Res("A.PNG"), "arc");
}

TEST_F(StorageTest, TextModeAndFfopen)
{
    WriteFile("velkin.env", "KEY=1\r\n");
    FILE* f = Ffopen("VELKIN.ENV", "rt");
    ASSERT_NE(f, nullptr);
    char buf[16] = {};
    ASSERT_NE(std::fgets(buf, sizeof buf, f), nullptr);
    std::fclose(f);
    EXPECT_STREQ(buf, "KEY=1\r\n");
    plat_set_box_answer(PLAT_ID_CANCEL);
    EXPECT_EXIT(Ffopen("missing.env", "rt"), testing::ExitedWithCode(255), "");
    plat_set_box_answer(0);
}

// Lookups on another thread while the main thread re-reads a source never see a half-made index.
TEST_F(StorageTest, LookupsDuringReRegistration)
{
    std::vector<std::pair<std::string, std::string>> files;
    for (int i = 0; i < 200; ++i) files.push_back({std::string("f").append(std::to_string(i)) + ".ogg", "x"}); // append: GCC 12 warns falsely (-Wrestrict) on "literal" + a temporary string
    WriteFile("voice.arc", Arc(3, files));
    for (int i = 0; i < 50; ++i) WriteFile("pics/p" + std::to_string(i) + ".png", "p");
    ASSERT_EQ(source_register("voice", true), 2);
    ASSERT_EQ(source_register("pics", false), 0);
    std::atomic<bool> stop{false};
    std::atomic<int> misses{0};
    std::thread audio([&] {
        while (!stop) {
            if (res_size("f7.ogg") != 1) ++misses;
            if (res_exists("p3.png") != 1) ++misses;
        }
    });
    for (int i = 0; i < 30; ++i) {
        source_register("voice", true);
        source_register("pics", false);
    }
    stop = true;
    audio.join();
    EXPECT_EQ(misses.load(), 0);
}

// Progress hooks and the pump run while folders are indexed.
static int g_pumps = 0, g_opens = 0, g_closes = 0;
TEST_F(StorageTest, StartupRegistersInOrderWithProgress)
{
    WriteFile("update.arc", Arc(3, {{"a.png", "update"}}));
    WriteFile("data2/a.png", "data2");
    WriteFile("data2/b.png", "data2");
    WriteFile("data.arc", Arc(1, {{"b.png", "data"}, {"c.png", "data"}}));
    WriteFile("scenario/start.vko", "obj");
    WriteFile("voice3.arc", Arc(2, {{"v.ogg", "voice3"}}));
    g_pumps = g_opens = g_closes = 0;
    StorageProgressHooks saved = g_storageProgress;
    g_storageProgress = {[] { ++g_opens; }, [] { ++g_closes; }, nullptr};
    g_storagePump = [] { ++g_pumps; };
    StorageStartupRegisterFirst();
    EXPECT_EQ(g_runMode, 1);   // a V3 update archive: product mode
    g_runMode = 0;             // pretend debug mode to see the progress window
    StorageStartupRegisterRest(false);
    g_storageProgress = saved;
    g_storagePump = nullptr;
    g_runMode = 1;
    EXPECT_EQ(g_opens, 1);
    EXPECT_EQ(g_closes, 1);
    EXPECT_EQ(g_pumps, 3);
    auto list = StorageSources();
    std::vector<std::string> names;
    for (auto& s : list) names.push_back(s.name);
    EXPECT_EQ(names, (std::vector<std::string>{"update", "scenario", "data2", "data", "voice3"}));
    EXPECT_TRUE(list.back().audioOnly);
    EXPECT_EQ(Res("a.png"), "update");
    EXPECT_EQ(Res("b.png"), "data2");
    EXPECT_EQ(Res("c.png"), "data");
    EXPECT_EQ(Res("start.vko"), "obj");
}

// The results of the "update" and "fastdata" registrations decide the run mode.
TEST_F(StorageTest, RunModeFromFirstRegistrations)
{
    struct Case { const char* what; std::vector<std::pair<std::string, int>> sources; int mode; } cases[] = {
        {"nothing: product", {}, 1},
        {"a folder: debug", {{"update", 0}}, 0},
        {"a V3 archive: product", {{"fastdata", 3}}, 1},
        {"V1/V2 change nothing", {{"update", 2}}, 1},
        {"last wins: fastdata folder after update V3", {{"update", 3}, {"fastdata", 0}}, 0},
        {"last wins: fastdata V3 after update folder", {{"update3", 0}, {"fastdata1", 3}}, 1},
        {"later update beats earlier one", {{"update12", 3}, {"update", 0}}, 0},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        StorageResetForTests();
        ASSERT_EQ(std::system("rm -rf ./*"), 0);
        for (auto& s : c.sources) {
            if (s.second == 0) WriteFile(s.first + "/x.png", "x");
            else WriteFile(s.first + ".arc", Arc(s.second, {{"x.png", "x"}}));
        }
        g_runMode = 7;
        StorageStartupRegisterFirst();
        EXPECT_EQ(g_runMode, c.mode);
    }
    g_runMode = 1;
}

// The loose step answers from a folder listing once the folder has been still for a while;
// a file made after that listing is still found, and exact spellings win over case variants.
TEST_F(StorageTest, LooseListingNeverHidesNewFiles)
{
    auto age = [] {
        struct timespec t[2];
        clock_gettime(CLOCK_REALTIME, &t[0]);
        t[0].tv_sec -= 10;
        t[1] = t[0];
        ASSERT_EQ(utimensat(AT_FDCWD, ".", t, 0), 0);
    };
    WriteFile("a.png", "lower");
    WriteFile("A.png", "upper");
    WriteFile("Mixed.PNG", "mixed");
    age();
    EXPECT_EQ(Res("new.png"), "<none>");   // answered by the listing
    EXPECT_EQ(Res("A.png"), "upper");
    EXPECT_EQ(Res("a.png"), "lower");
    EXPECT_EQ(Res("mixed.png"), "mixed");
    EXPECT_EQ(res_size("MIXED.png"), 5u);
    WriteFile("new.png", "made later");
    EXPECT_EQ(Res("new.png"), "made later");
    EXPECT_EQ(res_exists("NEW.PNG"), 1);
    age();
    ASSERT_EQ(unlink("new.png"), 0);
    EXPECT_EQ(Res("new.png"), "<none>");
    EXPECT_EQ(res_exists("new.png"), 0);
}

// The script loader's second chance re-reads the scenario sources, so new objects appear.
TEST_F(StorageTest, ReregisterScenarioShowsNewObjects)
{
    WriteFile("scenario/start.vko", "start");
    WriteFile("scenario3/old.vko", "old");
    ASSERT_EQ(source_register("scenario", false), 0);
    ASSERT_EQ(source_register("scenario3", false), 0);
    StorageSetBaseFolder("");
    WriteFile("scenario/sub/made.vko", "compiled");
    WriteFile("scenario9/late.vko", "late");
    EXPECT_EQ(res_exists("made.vko"), 0);
    StorageReregisterScenario();
    EXPECT_EQ(Res("made.vko"), "compiled");
    EXPECT_EQ(Res("late.vko"), "late");
    EXPECT_EQ(Res("old.vko"), "old");
}

// A named pipe where a resource or an archive is expected is refused at once, never waited on.
TEST_F(StorageTest, PipesAreNotResources)
{
    ASSERT_EQ(mkfifo("bg01.png", 0644), 0);
    ASSERT_EQ(mkfifo("data.arc", 0644), 0);
    WriteFile("data/bg01.png", "folder");
    EXPECT_EQ(source_register("data", false), 0);   // the pipe is passed over; the folder is used
    EXPECT_TRUE(DamageLog::Names().empty());
    EXPECT_EQ(Res("bg01.png"), "folder");
    EXPECT_EQ(res_size("bg01.png"), 6u);
}

// A link that leads back up the tree is followed once: no endless indexing, no false duplicate.
TEST_F(StorageTest, FolderLinkLoopIndexedOnce)
{
    WriteFile("data/sub/a.png", "a");
    ASSERT_EQ(symlink("..", "data/sub/up"), 0);
    ASSERT_EQ(symlink("sub", "data/again"), 0);
    testing::internal::CaptureStderr();
    ASSERT_EQ(source_register("data", false), 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(Count(err, U8(u8"]に存在します")), 0) << err;
    ASSERT_EQ(StorageSources().size(), 1u);
    EXPECT_EQ(StorageSources()[0].entries, 1u);
    StorageSetBaseFolder("");
    EXPECT_EQ(Res("a.png"), "a");
}

// A base folder whose name ends in a double-byte character with trail byte 0x5C (表) keeps it.
TEST_F(StorageTest, BaseFolderEndingInTrailByte5C)
{
    WriteFile(U8(u8"表/bg.png"), "base");
    StorageSetBaseFolder("\x95\x5C");
    EXPECT_EQ(StorageBaseFolder(), "\x95\x5C/");
    EXPECT_EQ(Res("bg.png"), "base");
    StorageSetBaseFolder("\x95\x5C\\");
    EXPECT_EQ(StorageBaseFolder(), "\x95\x5C/");
    std::string p;
    ASSERT_TRUE(res_path("bg.png", p));
    EXPECT_EQ(p, "\x95\x5C/bg.png");
}

// A whole-resource read refuses a file too large to hold; its size is still reported.
TEST_F(StorageTest, ReadAllRefusesHugeFiles)
{
    WriteFile("movie.png", "");
    ASSERT_EQ(truncate("movie.png", (1ll << 30) + 1), 0);   // sparse: takes no disk space
    EXPECT_EQ(res_size("movie.png"), (1u << 30) + 1);
    std::vector<uint8_t> out{1, 2, 3};
    EXPECT_FALSE(res_read_all("movie.png", out));
    EXPECT_TRUE(out.empty());
}

// Files unpacked with Shift-JIS names on disk are found loose and in folders too.
TEST_F(StorageTest, ShiftJisNamesOnDisk)
{
    const char* sjis = "\x94\x77\x8C\x69.png";   // 背景.png as Shift-JIS bytes
    WriteFile(sjis, "raw loose");
    WriteFile(std::string("data/") + "\x97\xA7\x82\xBF.png", "raw indexed");   // 立ち.png
    EXPECT_EQ(Res(sjis), "raw loose");
    ASSERT_EQ(source_register("data", false), 0);
    EXPECT_EQ(Res("\x97\xA7\x82\xBF.png"), "raw indexed");
    std::string p;
    ASSERT_TRUE(res_path(sjis, p));
    FILE* f = StorageFopenPath(p.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
}

// A requested name never reaches a file outside the game folder through a ".." part: not
// loose, not below a folder source (size and time accept a folder part), not as a source name.
// Names that merely hold dots are still found.
TEST_F(StorageTest, ParentPartsStayInsideTheGameFolder)
{
    WriteFile("secret.png", "outside");
    WriteFile("outside.arc", Arc(3, {{"o.png", "outside archive"}}));
    WriteFile("game/pics/secret.png", "in");
    WriteFile("game/pics/x/keep", "");
    WriteFile("game/\x83/keep", "");          // a folder named by a lone lead byte
    WriteFile("game/dots..png", "dots");
    WriteFile(U8(u8"game/表..png"), "kanji dots");
    ASSERT_EQ(chdir("game"), 0);
    ASSERT_EQ(source_register("pics", false), 0);
    struct Case { const char* name; const char* base; const char* expect; } cases[] = {
        {"..\\secret.png", "./", "<none>"},
        {"../secret.png", "./", "<none>"},
        {"pics\\..\\..\\secret.png", "./", "<none>"},
        {"\x83/../../secret.png", "./", "<none>"},
        {"..\\..\\secret.png", "", "<none>"},     // below the folder source: pics/../../secret.png
        {"x\\..\\..\\..\\secret.png", "", "<none>"},
        {"dots..png", "./", "dots"},
        {"\x95\x5C..png", "./", "kanji dots"},       // 表..png: 0x5C is the trail byte
        {"secret.png", "", "in"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StorageSetBaseFolder(c.base);
        bool found = std::string(c.expect) != "<none>";
        EXPECT_EQ(Res(c.name), c.expect);
        EXPECT_EQ(res_exists(c.name), found ? 1 : 0);
        EXPECT_EQ(res_size(c.name), found ? std::strlen(c.expect) : 0u);
        EXPECT_EQ(res_time(c.name) != 0, found);
        FILE* f = res_open(c.name, "rb");
        EXPECT_EQ(f != nullptr, found);
        if (f) std::fclose(f);
    }
    // Source names: an archive or folder outside the game folder is never registered.
    StorageSetBaseFolder("./");
    EXPECT_EQ(source_register("..\\outside", false), -1);
    EXPECT_EQ(source_register("../outside", false), -1);
    EXPECT_EQ(source_register("..", false), -1);
    EXPECT_EQ(StorageSources().size(), 1u);
    EXPECT_EQ(res_exists("o.png"), 0);
    ASSERT_EQ(chdir(".."), 0);
}

// The folder listings behind letter-case matching are shared: a case fix on the main thread
// (as the glyph cache and private fonts make) while the audio thread re-opens a sound by a
// path spelled in another case never sees a listing freed or changed under it.
TEST_F(StorageTest, CaseMatchingFromTwoThreads)
{
    WriteFile("stream/BGM01.OGG", "music");
    // (the names are built by appending: gcc 12's restrict check misfires on "f" + ... + "/X")
    auto name = [](int i, const char* leaf) { std::string n = "f"; n += std::to_string(i); n += leaf; return n; };
    for (int i = 0; i < 300; ++i) WriteFile(name(i, "/X"), "");
    std::atomic<bool> stop{false};
    std::atomic<int> misses{0};
    std::thread audio([&] {
        while (!stop) {
            FILE* f = StorageFopenPath("stream/bgm01.ogg", "rb");
            if (f) std::fclose(f); else ++misses;
        }
    });
    std::string fixed;
    for (int round = 0; round < 20; ++round)
        for (int i = 0; i < 300; ++i) {
            std::string path = name(i, "/x");
            if (!DiskFixCase(path, fixed)) ++misses;
        }
    stop = true;
    audio.join();
    EXPECT_EQ(misses.load(), 0);
}
