// system_test.cpp -- the system file: eternal variables and name marks across runs, the file
// left alone without eternal variables, and damaged files kept aside.
#include "fixture.h"
#include <cstring>

struct SystemFile : SaveTest {
    // A new run of the program: nothing in memory, the first reset reads the file.
    void NextRun()
    {
        // Everything in memory has to go before ResetForStart, so that whatever a test finds after
        // NextRun came from the file.
        ClearVm();
        VarTableClear(g_eternalVars);
        SaveResetForTests();
        mainThread = ResetForStart();
    }
    std::string Path() const { return dir + "/savedata/velkin_system.vss"; }
};

// One variable of each kind goes through the file: int, string, int array, float and string array.
// The empty middle element of #titles$# checks that a string of no length does not shift the one
// after it.
TEST_F(SystemFile, EternalVariablesAndNameMarksLastAcrossRuns)
{
    SetVar("#clear@GLOBAL", SC_ETERNAL, IntV(3));
    SetVar("#name$@GLOBAL", SC_ETERNAL, StrV("主人公"));
    SetVar("#cg#@GLOBAL", SC_ETERNAL, IntArrayV(1, 1, 50, 0));
    SetVar("#ratio!@GLOBAL", SC_ETERNAL, FloatV(0.75f));
    SetVar("#titles$#@GLOBAL", SC_ETERNAL, StrArrayV({"一", "", "三"}));
    ASSERT_EQ(MarkName("BG01.png"), 0);
    ASSERT_EQ(MarkName("ev_03.bmp"), 0);
    ASSERT_TRUE(WriteSystemFile());

    NextRun();
    EXPECT_EQ(g_eternalVars.count, 5);
    EXPECT_EQ(GetVar("#clear@GLOBAL", SC_ETERNAL)->payload, 3u);
    EXPECT_STREQ(StrText(GetVar("#name$@GLOBAL", SC_ETERNAL)->payload), "主人公");
    // The array was filled with index * 7, so its last element, 49, must come back as 343.
    EXPECT_EQ(ArrBlock(GetVar("#cg#@GLOBAL", SC_ETERNAL)->payload)->elem[49], 49u * 7u);
    EXPECT_EQ(AsFloat(GetVar("#ratio!@GLOBAL", SC_ETERNAL)->payload), 0.75f);
    EXPECT_STREQ(StrText(ArrBlock(GetVar("#titles$#@GLOBAL", SC_ETERNAL)->payload)->elem[2]), "三");
    EXPECT_EQ(GetVar("#clear@GLOBAL", SC_ETERNAL)->scope, SC_ETERNAL);
    EXPECT_TRUE(IsNameMarked("bg01.jpg"));
    EXPECT_TRUE(IsNameMarked("EV_03"));
    EXPECT_FALSE(IsNameMarked("bg02.png"));
    // A later reset keeps them: the file is read once per run.
    GetVar("#clear@GLOBAL", SC_ETERNAL)->payload = 4;
    // The file still holds 3 and the 4 exists in memory alone, so reading the file again here
    // would show as a 3.
    ResetForStart();
    EXPECT_EQ(GetVar("#clear@GLOBAL", SC_ETERNAL)->payload, 4u);
}

TEST_F(SystemFile, NameMarksTakeTheNameUpToItsFirstDotInLowerCase)
{
    // Each case is checked in two ways, by lookup and by comparing hashes, since a mark is kept as
    // the hash of the shortened name. "bg01.a.b" is cut at the first dot to "bg01", and a
    // directory counts as part of the name, so "cg/BG01.png" is a different mark.
    struct Case { const char* marked; const char* asked; bool same; };
    const Case cases[] = {
        {"BG01.png", "bg01.bmp", true},
        {"BG01.png", "BG01", true},
        {"bg01.a.b", "BG01.c", true},
        {"BG01.png", "BG010.png", false},
        {"cg/BG01.png", "BG01.png", false},
        {"背景ア.png", "背景ア.rct", true},
        // the second byte of "ア" (0x83 0x41) is no letter: it is not folded into "ヂ" (0x83 0x61)
        {"\x83\x41", "\x83\x61", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.marked) + " / " + c.asked);
        // Marks from an earlier case would otherwise answer for this one: "BG01" is marked in
        // several rows.
        g_nameMarks.clear();
        ASSERT_EQ(MarkName(c.marked), 0);
        EXPECT_EQ(IsNameMarked(c.asked), c.same);
        EXPECT_EQ(NameMarkHash(c.marked) == NameMarkHash(c.asked), c.same);
    }
    g_nameMarks.clear();
    EXPECT_EQ(MarkName("BG01.png"), 0);
    EXPECT_EQ(MarkName("bg01.bmp"), 0);   // the same hash: entered once
    EXPECT_EQ(g_nameMarks.size(), 1u);
}

TEST_F(SystemFile, TheTenThousandAndFirstMarkIsRefused)
{
    // Fills the table exactly, with the names n0 to n9999. The next new name must be refused,
    // while a name already entered still gives 0 because it takes no new place.
    for (int i = 0; i < kNameMarkCount; ++i) ASSERT_EQ(MarkName(std::string("n").append(std::to_string(i)).c_str()), 0); // append: GCC 12 warns falsely (-Wrestrict) on "literal" + a temporary string
    EXPECT_EQ(MarkName("one more"), -1);
    EXPECT_FALSE(IsNameMarked("one more"));
    EXPECT_EQ(MarkName("n17"), 0);   // a name already there is no new entry
    // One eternal variable is needed, since WriteSystemFile leaves the file alone when there are
    // none and the marks would not be written.
    SetVar("#e@GLOBAL", SC_ETERNAL, IntV(1));
    ASSERT_TRUE(WriteSystemFile());
    NextRun();
    EXPECT_EQ(g_nameMarks.size(), size_t(kNameMarkCount));
    EXPECT_TRUE(IsNameMarked("n9999"));
}

TEST_F(SystemFile, WithoutEternalVariablesTheFileIsNotTouched)
{
    // The file of an earlier run that had marks but kept no eternal variables.
    SetVar("#e@GLOBAL", SC_ETERNAL, IntV(1));
    MarkName("old");
    ASSERT_TRUE(WriteSystemFile());
    std::vector<uint8_t> bytes = ReadBytes(Path());
    // The header holds the number of records at byte 16 and the size of the data area at byte 20.
    // With both at 0 the header alone is a complete file, and "old" is still found after the cut
    // because the marks are stored within the header.
    PutU32(&bytes[16], 0);   // no eternal records
    PutU32(&bytes[20], 0);
    bytes.resize(kSystemHeaderBytes);
    ASSERT_TRUE(WriteBytes(Path(), bytes));

    NextRun();
    EXPECT_TRUE(IsNameMarked("old"));
    MarkName("made in this run");
    // Writing nothing counts as success here. The new mark is in memory but must not reach the
    // file, which has to stay the same byte for byte.
    EXPECT_TRUE(WriteSystemFile());
    EXPECT_EQ(ReadBytes(Path()), bytes);
}

TEST_F(SystemFile, ASaveWritesTheSystemFileToo)
{
    ScriptObject* o = Compile("game", "entry $main() { wait(1); }");
    ASSERT_NE(o, nullptr);
    StartAtEntry(o);
    SetVar("#seen@GLOBAL", SC_ETERNAL, IntV(9));
    ASSERT_TRUE(TakeSnapshot(false));
    // The test never calls WriteSystemFile, so the 9 found in the next run can have got into the
    // system file only through WriteSave.
    ASSERT_TRUE(WriteSave(SlotPath(5), "test"));
    NextRun();
    EXPECT_EQ(GetVar("#seen@GLOBAL", SC_ETERNAL)->payload, 9u);
}

TEST_F(SystemFile, AFailedWriteLeavesTheOldFile)
{
    SetVar("#e@GLOBAL", SC_ETERNAL, IntV(1));
    ASSERT_TRUE(WriteSystemFile());
    std::vector<uint8_t> old = ReadBytes(Path());
    // The value in memory now differs from the file, so a write that got through in spite of the
    // fault would change the bytes compared below.
    GetVar("#e@GLOBAL", SC_ETERNAL)->payload = 2;
    plat_set_write_fault(1000);
    EXPECT_FALSE(WriteSystemFile());
    // -1 lifts the fault again, so that it does not reach later writes.
    plat_set_write_fault(-1);
    EXPECT_EQ(ReadBytes(Path()), old);
}

// apply changes a copy of a good file in place. It is a plain function pointer, so the lambdas in
// the table may not capture anything.
struct SystemDamage {
    const char* name;
    void (*apply)(std::vector<uint8_t>& b);
};
// The entries rely on the file the test below writes: its one string comes last, so the final byte
// is that string's NUL, and the first record starts right after the header with its type at offset
// 4.
static const SystemDamage kSystemDamage[] = {
    {"empty file", [](std::vector<uint8_t>& b) { b.clear(); }},
    {"shorter than the header", [](std::vector<uint8_t>& b) { b.resize(kSystemHeaderBytes - 1); }},
    {"wrong signature", [](std::vector<uint8_t>& b) { b[0] = 'X'; }},
    {"records beyond the file", [](std::vector<uint8_t>& b) { PutU32(&b[16], 1000); }},
    {"data area beyond the file", [](std::vector<uint8_t>& b) { PutU32(&b[20], 0x7FFFFFFF); }},
    {"string without its NUL", [](std::vector<uint8_t>& b) { b.back() = 'x'; }},
    {"record of unknown type", [](std::vector<uint8_t>& b) { PutU32(&b[kSystemHeaderBytes + 4], 77); }},
};

TEST_F(SystemFile, ADamagedFileIsKeptAsideAndNeverOverwritten)
{
    SetVar("#s$@GLOBAL", SC_ETERNAL, StrV("kept"));
    MarkName("bg01");
    ASSERT_TRUE(WriteSystemFile());
    const std::vector<uint8_t> good = ReadBytes(Path());
    for (const SystemDamage& d : kSystemDamage) {
        SCOPED_TRACE(d.name);
        // Each round starts with an empty directory, so the name ending in ".damaged" is free
        // again.
        plat_remove_tree(dir + "/savedata");
        plat_make_dirs(dir + "/savedata");
        std::vector<uint8_t> bad = good;
        d.apply(bad);
        ASSERT_TRUE(WriteBytes(Path(), bad));
        testing::internal::CaptureStderr();
        NextRun();
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("is damaged"), std::string::npos) << err;
        // Nothing is taken from a damaged file, not even its readable parts: with just the
        // string's NUL missing, the marks in the intact header are dropped too.
        EXPECT_EQ(g_eternalVars.count, 0);
        EXPECT_TRUE(g_nameMarks.empty());
        EXPECT_EQ(g_systemFileKeptAside, Path() + ".damaged");
        // The damaged file is moved, not copied, which leaves its old name free for this run's own
        // file.
        EXPECT_FALSE(plat_is_file(Path()));
        // This run's eternal variables are written to a new file; the damaged one stays.
        SetVar("#new@GLOBAL", SC_ETERNAL, IntV(1));
        ASSERT_TRUE(WriteSystemFile());
        EXPECT_EQ(ReadBytes(Path() + ".damaged"), bad);
        EXPECT_TRUE(plat_is_file(Path()));
    }
    // A second damaged file goes beside the first one.
    ASSERT_TRUE(WriteBytes(Path(), std::vector<uint8_t>(10, 0)));
    testing::internal::CaptureStderr();
    NextRun();
    testing::internal::GetCapturedStderr();
    // The last round left its ".damaged" file in place, so the ten zero bytes, too short for a
    // header, must get the next free name instead of replacing it.
    EXPECT_EQ(g_systemFileKeptAside, Path() + ".damaged2");
    EXPECT_TRUE(plat_is_file(Path() + ".damaged"));
}

// A first start has no system file, and that is no damage: nothing is reported or set aside, and
// the empty table already has room for at least 1024 variables.
TEST_F(SystemFile, AMissingFileStartsEmptyWithoutAReport)
{
    testing::internal::CaptureStderr();
    NextRun();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(g_eternalVars.count, 0);
    EXPECT_GE(g_eternalVars.capacity, 1024);
    EXPECT_EQ(g_systemFileKeptAside, "");
}
