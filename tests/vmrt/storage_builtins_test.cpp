// builtins_test.cpp -- source_add, source_release, archive_add and archive_remove as scripts
// call them: the argument's folder and extension are dropped, the result is 0.
#include "../storage/fixture.h"
#include "vm/thread.h"
#include "tests/support/builtin_call.h"

// Runs the storage built-ins as a script would, on a current script thread laid over the storage
// fixture, and checks their effect through res_exists and the source list. The thread is created
// after the base SetUp and released before the base TearDown, so it lives entirely within the
// storage state.
class StorageBuiltinTest : public StorageTest {
protected:
    ScriptThread* thread_ = nullptr;
    void SetUp() override
    {
        StorageTest::SetUp();
        thread_ = NewScriptThread(0);
        MakeCurrent(thread_);
    }
    void TearDown() override
    {
        ReleaseThread(thread_);
        MakeCurrent(nullptr);
        StorageTest::TearDown();
    }
    int32_t Call(const char* builtin, const char* arg) { return CallBuiltinForTest(builtin, {std::string(arg)}).value; }
};

TEST_F(StorageBuiltinTest, AddAndReleaseByFileNamePart)
{
    WriteFile("voice3.arc", Arc(3, {{"v1.ogg", "voice"}}));
    WriteFile("extra/e.png", "extra");
    StorageSetBaseFolder("");
    // The rows run in order on one shared state, so each builds on the row before: VOICE3 removes
    // what sound\voice3.arc added, whatever the case, folder or extension. Both archives and plain
    // folders can be sources.
    struct Case { const char* builtin; const char* arg; const char* probe; bool found; } cases[] = {
        {"archive_add", "sound\\voice3.arc", "v1.ogg", true},
        {"archive_remove", "VOICE3", "v1.ogg", false},
        {"source_add", "C:\\game/voice3.dat", "v1.ogg", true},
        {"source_release", "voice3.arc", "v1.ogg", false},
        {"source_add", "extra", "e.png", true},
        {"source_release", "x\\Extra.arc", "e.png", false},
        {"source_add", "", "e.png", false},
        {"source_add", "missing.arc", "e.png", false},
    };
    for (auto& c : cases) {
        EXPECT_EQ(Call(c.builtin, c.arg), 0) << c.builtin << " " << c.arg;
        EXPECT_EQ(res_exists(c.probe), c.found ? 1 : 0) << c.builtin << " " << c.arg;
    }
    auto list = StorageSources();
    ASSERT_EQ(list.size(), 2u);   // released sources stay in the list; unknown names add nothing
    // voice3 keeps a single entry although it was added twice, once by archive_add and once by
    // source_add.
    EXPECT_EQ(list[0].name, "voice3");
    EXPECT_FALSE(list[0].audioOnly);
}
