// vm_reset_test.cpp -- the VM reset: what survives it (eternal variables, permanent
// registrations), what goes (globals, threads, temporary registrations, loop timing), and the
// read marks read at the first reset so that the start object binds to them.
#include "fixture.h"
#include "vm/vm_reset.h"
#include <cstdlib>
#include <fstream>

namespace {

using VmReset_ = VmrtTest;

void SetVar(uint32_t hash, int32_t scope, int32_t n)
{
    Value* v = VarCreate(hash, VT_INT, scope, nullptr);
    ASSERT_NE(v, nullptr);
    v->payload = uint32_t(n);
}

void SetStringVar(uint32_t hash, int32_t scope, const char* text)
{
    Value v{hash, VT_STRING, scope, NewString(text)};
    ASSERT_TRUE(VarStore(v, nullptr));
}

// The read-marks file: 128-byte name, u32 bitmap size, u32 line count, 12 reserved, bitmap.
void WriteMarksFile(const std::string& path, const char* name, int lines, std::initializer_list<int> marked)
{
    std::string rec(148, '\0');
    std::memcpy(&rec[0], name, std::strlen(name));
    uint32_t size = uint32_t((lines + 7) / 8 + 16), count = uint32_t(lines);
    std::memcpy(&rec[128], &size, 4);
    std::memcpy(&rec[132], &count, 4);
    std::string bits(size, '\0');
    for (int l : marked) bits[size_t(l / 8)] = char(bits[size_t(l / 8)] | (1 << (l % 8)));
    std::ofstream(path, std::ios::binary | std::ios::trunc) << rec << bits;
}

TEST_F(VmReset_, FirstResetReadsTheMarksTheStartObjectThenBindsTo)
{
    if (VmResetCount() != 0) GTEST_SKIP() << "needs the process's first reset";
    std::string dir = ::testing::TempDir() + "vmrt_reset_marks";
    ASSERT_EQ(std::system(("rm -rf '" + dir + "' && mkdir -p '" + dir + "/savedata'").c_str()), 0);
    std::string file = dir + "/savedata/velkin_readmark.vss";
    WriteMarksFile(file, "START.VKO", 12, {3});
    SetSaveFolder(dir.c_str());

    mainThread = VmReset();
    ASSERT_NE(g_readMarksList, nullptr);
    EXPECT_STREQ(g_readMarksList->name, "START.VKO");
    // Later resets do not read the file again (the marks in memory are newer).
    WriteMarksFile(file, "START.VKO", 12, {3, 4, 5});
    mainThread = VmReset();
    ASSERT_NE(g_readMarksList, nullptr);
    EXPECT_EQ(g_readMarksList->next, nullptr);
    EXPECT_EQ(g_readMarksList->bits[0], 1 << 3);

    // start: lines 3, 4 and 3 again; is_read after each line instruction goes to @r3, @r4, @again
    Asm a;
    a.fn("$main@GLOBAL"); a.setEntry();
    a.line(3); a.builtin("is_read", 0, true); a.storeGlobal("@r3@GLOBAL");
    a.line(4); a.builtin("is_read", 0, true); a.storeGlobal("@r4@GLOBAL");
    a.line(4); a.builtin("is_read", 0, true); a.storeGlobal("@again@GLOBAL");
    a.ret();
    ScriptObject* o = a.load("start", 12);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->readMarks, g_readMarksList);        // bound to the record from the file
    StartAt("$main@GLOBAL");
    Run();
    EXPECT_EQ(GlobalInt("@r3@GLOBAL"), 1);            // read in the last run
    EXPECT_EQ(GlobalInt("@r4@GLOBAL"), 0);            // new text
    EXPECT_EQ(GlobalInt("@again@GLOBAL"), 1);         // read now
    SetSaveFolder(".");
}

TEST_F(VmReset_, KeepsEternalsAndPermanentRegistrationsDropsTheRest)
{
    SetVar(NameHash("#runs@GLOBAL"), SC_ETERNAL, 7);
    SetStringVar(NameHash("#name$@GLOBAL"), SC_ETERNAL, "kept");
    SetVar(NameHash("@score@GLOBAL"), SC_GLOBAL, 42);
    SetStringVar(NameHash("@text$@GLOBAL"), SC_GLOBAL, "dropped");
    ScriptThread* worker = NewScriptThread(5);
    MakeCurrent(worker);
    SetVar(NameHash("%local@GLOBAL"), SC_THREAD, 3);
    vm_push_int(99);                                   // something on a stack

    Asm a;
    a.fn("$h@E"); a.ret();
    ASSERT_TRUE(a.load("EV", 0));
    const uint8_t* h = LookupFunction(NameHash("$h@E"));
    RegisterEvent(0, NameHash("kept"), h, false);
    MakeRegistrationsPermanent();
    RegisterEvent(0, NameHash("temporary"), h, false);
    RegisterEvent(5, NameHash("temporary"), h, false);
    ASSERT_EQ(EventRegistrationCount(), 3);
    g_alwaysReadList = "START.VKO";
    g_skip.disabled = 2;
    SetTimeScale(0.5f);

    ScriptThread* m = VmReset();
    mainThread = m;                                   // the fixture's TearDown releases it

    // one thread, the main one, current, fresh
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(g_threadCount, 1);
    EXPECT_EQ(g_threadList, m);
    EXPECT_EQ(m->next, nullptr);
    EXPECT_EQ(m->id, 0);
    EXPECT_EQ(g_thread, m);
    EXPECT_EQ(g_frame, &m->frames[0]);
    EXPECT_EQ(m->depth, 0);
    EXPECT_EQ(m->varCount, 0);
    EXPECT_EQ(FindThread(5), nullptr);
    // variables: eternal ones kept with their values, global ones gone
    EXPECT_EQ(GlobalInt("#runs@GLOBAL"), 7);
    EXPECT_EQ(GlobalStr("#name$@GLOBAL"), "kept");
    EXPECT_EQ(VarFindEngineWide(NameHash("@score@GLOBAL")), nullptr);
    EXPECT_EQ(VarFindEngineWide(NameHash("@text$@GLOBAL")), nullptr);
    EXPECT_EQ(g_globalVars.count, 0);
    EXPECT_EQ(VarFindByHash(NameHash("%local@GLOBAL")), nullptr);
    // registrations: only the permanent one
    EXPECT_EQ(EventRegistrationCount(), 1);
    // loop timing back to its defaults
    EXPECT_TRUE(g_alwaysReadList.empty());
    EXPECT_EQ(g_skip.disabled, 0);
    uint32_t before = FrameClock();
    plat_clock_tick();
    EXPECT_EQ(FrameClock() - before, 10u);            // the clock runs at full speed again

    // a second reset hands out a new main thread again
    ScriptThread* m2 = VmReset();
    mainThread = m2;
    EXPECT_EQ(g_threadCount, 1);
    EXPECT_EQ(g_thread, m2);
    EXPECT_EQ(GlobalInt("#runs@GLOBAL"), 7);
    VarTableClear(g_eternalVars);
}

} // namespace
