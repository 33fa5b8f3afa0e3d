// test_object_files.cpp -- objects read through the resource search: one record per name,
// re-reading only on a changed stamp, the load-failure box, and compile on demand with a
// stand-in compiler.
#include "fixture.h"
#include "storage/storage.h"
#include "tests/support/files.h"
#include <cstdlib>
#include <fstream>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class ObjectFiles : public VmTest {
protected:
    void SetUp() override
    {
        VmTest::SetUp();
        dir = MakeTempFolder("objfiles");
        ASSERT_FALSE(dir.empty());
        StorageResetForTests();
    }
    void TearDown() override
    {
        StorageResetForTests();
        plat_remove_tree(dir);
        VmTest::TearDown();
    }
    static void Write(const std::string& path, const std::vector<uint8_t>& bytes)
    {
        std::ofstream f(path, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    static void SetTime(const std::string& path, time_t secs)
    {
        struct timespec ts[2] = {{secs, 0}, {secs, 0}};
        utimensat(AT_FDCWD, path.c_str(), ts, 0);
    }
    // The stand-in compiler beside the sources: a shell script, run as the engine runs it.
    void WriteCompiler(const std::string& body) const
    {
        std::ofstream(dir + "/VelkinCompile") << "#!/bin/sh\nhere=$(dirname \"$0\")\n" << body;
        chmod((dir + "/VelkinCompile").c_str(), 0755);
    }
    static std::vector<uint8_t> Returning(int n)
    {
        Asm a;
        a.func("f").pushInt(n).ret();
        return a.object();
    }
    std::string dir;
};

TEST_F(ObjectFiles, OneRecordPerNameAndRereadOnlyWhenChanged)
{
    StorageSetBaseFolder((dir + "/").c_str());
    Write(dir + "/ABC.vko", Returning(1));
    SetTime(dir + "/ABC.vko", 1000000000);
    ScriptObject* o = LoadScriptObject("scenario\\abc.txt");
    ASSERT_TRUE(o);
    EXPECT_STREQ(o->name, "ABC.VKO");
    EXPECT_EQ(o->nameHash, NameHash("ABC.VKO"));
    const uint8_t* code = o->code;
    EXPECT_EQ(LoadScriptObject("ABC"), o);
    EXPECT_EQ(o->code, code);                  // the same stamp: nothing read
    EXPECT_EQ(CallInt("f"), 1);
    Write(dir + "/ABC.vko", Returning(2));
    SetTime(dir + "/ABC.vko", 1000000100);
    EXPECT_EQ(LoadScriptObject("abc"), o);     // read again into the same record
    EXPECT_NE(o->code, code);
    EXPECT_EQ(CallInt("f"), 2);
    int count = 0;
    for (ScriptObject* p = g_objectList; p; p = p->next) ++count;
    EXPECT_EQ(count, 1);
}

TEST_F(ObjectFiles, TooLongNameIsReportedAndCut)
{
    std::string name(150, 'q');
    char norm[128];
    NormaliseObjectName(name.c_str(), norm);
    StorageSetBaseFolder((dir + "/").c_str());
    Write(dir + "/" + norm, Returning(3));
    ScriptObject* o = LoadScriptObject(name.c_str());
    ASSERT_TRUE(o);
    EXPECT_EQ(std::strlen(o->name), 127u);
    EXPECT_TRUE(LastErrorHas("文字以内にしてください。"));
}

TEST_F(ObjectFiles, DamagedOrMissingFileEndsInTheRetryBox)
{
    StorageSetBaseFolder((dir + "/").c_str());
    std::vector<uint8_t> bad = Returning(1);
    bad.resize(bad.size() - 3);   // code cut off
    Write(dir + "/BAD.vko", bad);
    plat_set_box_answer(PLAT_ID_CANCEL);
    EXPECT_EXIT(LoadScriptObject("bad"), testing::ExitedWithCode(255), "");
    EXPECT_EXIT(LoadScriptObject("missing"), testing::ExitedWithCode(255), "");
    plat_set_box_answer(0);
}

TEST_F(ObjectFiles, StaleObjectIsRecompiledInDebugMode)
{
    // Source one folder above its object; the stand-in compiler puts a new object in place.
    std::string obj = dir + "/obj";
    ASSERT_EQ(mkdir(obj.c_str(), 0755), 0);
    Write(obj + "/ABC.vko", Returning(1));
    SetTime(obj + "/ABC.vko", 1000000000);
    Write(dir + "/abc.txt", {'x'});
    SetTime(dir + "/abc.txt", 1000000500);
    Write(dir + "/fresh.bin", Returning(2));
    WriteCompiler("[ \"$1\" = /f ] && [ \"$4\" = /txt ] && [ \"$5\" = \"/s$here/abc.txt\" ] || exit 1\n"
                  "cp \"$here/fresh.bin\" \"$here/obj/ABC.vko\"\n");
    StorageSetBaseFolder((obj + "/").c_str());
    g_runMode = 0;
    LoadObject("abc");
    LoadScriptObject("abc");
    EXPECT_EQ(CallInt("f"), 2);
    // Now the object is newer than its source: nothing is compiled.
    Write(dir + "/fresh.bin", Returning(3));
    LoadObject("abc");
    EXPECT_EQ(CallInt("f"), 2);
    // Product mode never compiles.
    g_runMode = 1;
    SetTime(obj + "/ABC.vko", 1000000000);
    LoadObject("abc");
    struct stat st;
    ASSERT_EQ(stat((obj + "/ABC.vko").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 1000000000);
}

// A source that fails to compile leaves the object missing; once the author has mended it,
// Retry in the load box compiles it again (debug mode). The stand-in compiler fails the first
// time and writes the object into obj/ beside the source the second time.
TEST_F(ObjectFiles, RetryAfterAFailedCompileCompilesAgainInDebugMode)
{
    Write(dir + "/abc.vks", {'x'});
    Write(dir + "/fresh.bin", Returning(2));
    WriteCompiler("[ -e \"$here/tried\" ] || { touch \"$here/tried\"; exit 1; }\n"
                  "mkdir -p \"$here/obj\" && cp \"$here/fresh.bin\" \"$here/obj/ABC.vko\"\n");
    StorageSetBaseFolder((dir + "/").c_str());
    g_runMode = 0;
    LoadObject("abc");                          // the first compile fails: no object
    EXPECT_FALSE(res_exists("abc.vko"));
    ScriptObject* o = LoadScriptObject("abc");  // the box's Retry compiles again
    ASSERT_TRUE(o);
    EXPECT_EQ(CallInt("f"), 2);
    g_runMode = 1;
}

} // namespace
