// slots_test.cpp -- slot numbers and their files, the quick-save ring, quick load and the
// system requests with their fixed events and suspension.
#include "fixture.h"

// In C++20 a u8 literal is made of char8_t, which std::string does not accept; the cast reads the
// same bytes as char.
static std::string U8(const char8_t* s) { return reinterpret_cast<const char*>(s); }

// The script idles in a loop so that its main thread stays alive while the handlers run. The
// handlers do nothing but count in globals, which the tests read to learn which event was raised
// and how often.
struct Slots : SaveTest {
    ScriptObject* object = nullptr;
    void SetUp() override
    {
        SaveTest::SetUp();
        object = Compile("game", R"(
entry $main() { while (1) wait(10); }
$on_request() { @got = @got + 1; }
$on_other() { @other = @other + 1; }
$on_wide(_w) { @wide = _w + 100; }
)");
        ASSERT_NE(object, nullptr);
        StartAtEntry(object);
    }
    void Register(uint32_t id, const char* handler)
    {
        RegisterEvent(0, id, LookupFunction(NameHash(handler)), false);
    }
    // A global that no handler has set yet does not exist and reads as 0, so a test can expect 0
    // for a handler that never ran.
    int32_t Global(const char* fullName)
    {
        Value* v = GetVar(fullName, SC_GLOBAL);
        return v ? int32_t(v->payload) : 0;
    }
    // A request from the menus, run by the next pass, then a few passes for the handlers.
    int Request(int code)
    {
        StoreSystemRequest(code);
        int r = RunSystemRequest();
        for (int i = 0; i < 5; ++i) FramePass();
        return r;
    }
    // The argument is the index in the file name, not a slot number: slot 10011 may stand for any
    // of the eight files, depending on QuickNum.
    std::string Quick(int i) const { return dir + "/savedata/velkin_quick" + std::to_string(i) + ".sav"; }
};

TEST_F(Slots, SlotNumbersNameTheirFiles)
{
    // Negative slots and 10001 are the last save, 0 to 9999 are numbered files, and the rest run
    // backwards through a ring of eight: index = (quickNum - (slot - 10011)) mod 8. For slot 10012
    // with QuickNum 0 that is -1, so 7; for 10000 it is 11, so 3. Slots 10003 and 10011 lie eight
    // apart and name the same file.
    struct Case { int64_t slot; int quickNum; const char* file; };
    const Case cases[] = {
        {-5, 0, "velkin_last.sav"},
        {-1, 3, "velkin_last.sav"},
        {INT32_MIN, 0, "velkin_last.sav"},
        {10001, 5, "velkin_last.sav"},
        {0, 0, "velkin_0000.sav"},
        {42, 0, "velkin_0042.sav"},
        {9999, 0, "velkin_9999.sav"},
        {10011, 7, "velkin_quick7.sav"},    // the newest quick save
        {10012, 7, "velkin_quick6.sav"},    // the one before it
        {10018, 7, "velkin_quick0.sav"},
        {10011, 0, "velkin_quick0.sav"},
        {10012, 0, "velkin_quick7.sav"},
        {10003, 2, "velkin_quick2.sav"},    // the slot dialog's newest row
        {10010, 2, "velkin_quick3.sav"},
        {10000, 0, "velkin_quick3.sav"},
        {10002, 0, "velkin_quick1.sav"},
        {INT32_MAX, 0, "velkin_quick4.sav"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.slot) + " with QuickNum " + std::to_string(c.quickNum));
        // SlotPath looks QuickNum up at the time of the call, so the setting must be written
        // first.
        reg_write_int("QuickNum", c.quickNum);
        EXPECT_EQ(SlotPath(c.slot), dir + "/savedata/" + c.file);
    }
}

TEST_F(Slots, AQuickSaveAfterIndexSevenWritesIndexZero)
{
    // QuickNum is the index of the newest quick save. The next one goes to (7 + 1) mod 8 = 0, and
    // QuickNum follows.
    reg_write_int("QuickNum", 7);
    g_saveFlags.saving = g_saveFlags.savePoints = true;
    ASSERT_TRUE(TakeSnapshot(false));
    g_saveFlags.justLoaded = true;
    // The text of the message boxes ends up on stderr in the tests, so the capture has to start
    // before the request runs.
    testing::internal::CaptureStderr();
    EXPECT_EQ(Request(6), 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(U8(u8"クイックセーブしました")), std::string::npos) << err;
    EXPECT_TRUE(plat_is_file(Quick(0)));
    EXPECT_FALSE(plat_is_file(Quick(7)));
    EXPECT_EQ(reg_read_int("QuickNum", -1), 0);
    EXPECT_FALSE(g_saveFlags.justLoaded);
    EXPECT_EQ(SlotPath(10011), Quick(0));
    // One step back from index 0 wraps to 7, the file that was newest before this save.
    EXPECT_EQ(SlotPath(10012), Quick(7));
}

TEST_F(Slots, QuickSaveAsksFirstWhenTheSettingSaysSo)
{
    reg_write_int("QuicksaveFailsafe", 1);
    ASSERT_TRUE(TakeSnapshot(false));
    // The answer has to be set before the request, which asks its question while it runs.
    plat_set_box_answer(PLAT_ID_NO);
    testing::internal::CaptureStderr();
    Request(6);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(U8(u8"クイックセーブします。よろしいですか？")), std::string::npos) << err;
    // QuickNum is unset and counts as 0, so the save would have gone to index 1. After a "no",
    // neither that file nor a new QuickNum may appear.
    EXPECT_FALSE(plat_is_file(Quick(1)));
    EXPECT_EQ(reg_read_int("QuickNum", 0), 0);
}

TEST_F(Slots, QuickLoadOfTheNewestQuickSave)
{
    struct Case { const char* name; int file; int want; const char8_t* box; };   // file: 0 none, 1 good, 2 damaged
    const Case cases[] = {
        {"no quick save", 0, 0, u8"クイックセーブされていません"},
        {"a good one", 1, YIELD_LOAD, u8"クイックロードします。よろしいですか？"},
        {"a damaged one", 2, 0, u8"ロードに失敗しました"},
    };
    // One snapshot in memory serves all rounds; removing the savedata directory below does not
    // affect it.
    ASSERT_TRUE(TakeSnapshot(false));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        plat_remove_tree(dir + "/savedata");
        reg_write_int("QuickNum", 4);
        if (c.file) {
            ASSERT_TRUE(WriteSave(Quick(4), "test"));
        }
        if (c.file == 2) {
            std::vector<uint8_t> b = ReadBytes(Quick(4));
            // Cutting off a single last byte is enough to make the file count as damaged. The
            // signature is still right, so checking that alone would not find it.
            b.resize(b.size() - 1);
            ASSERT_TRUE(WriteBytes(Quick(4), b));
        }
        g_saveFlags.justLoaded = false;
        testing::internal::CaptureStderr();
        StoreSystemRequest(5);
        EXPECT_EQ(RunSystemRequest(), c.want);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(U8(c.box)), std::string::npos) << err;
        // A damaged file is turned down while the request runs: the result is 0, no path is left
        // for the host and justLoaded stays false. With a good file all three change together.
        EXPECT_EQ(TakeLoadRequest(), c.want ? Quick(4) : "");
        EXPECT_EQ(g_saveFlags.justLoaded, c.want != 0);
    }
}

TEST_F(Slots, RequestsRaiseTheirFixedEvents)
{
    const int codes[] = {1, 3, 91, 92, 93, 95, 96, 97, 98, 99};
    for (int code : codes) {
        SCOPED_TRACE(code);
        // Without this the $on_other registration for this code from an earlier round would still
        // be there and would raise @other.
        DropTemporaryEvents();
        Register(SystemRequestEvent(code), "$on_request@GLOBAL");
        for (int other : codes)
            if (other != code) Register(SystemRequestEvent(other), "$on_other@GLOBAL");
        // @got keeps counting over the rounds, so each round compares with the value before it,
        // while @other must be 0 throughout.
        int before = Global("@got@GLOBAL");
        EXPECT_EQ(Request(code), 0);
        EXPECT_EQ(Global("@got@GLOBAL"), before + 1);
        EXPECT_EQ(Global("@other@GLOBAL"), 0);
        EXPECT_EQ(g_saveFlags.lastRequest, code);
    }
    // 94 passes the wide mode along.
    reg_write_int("WideMode", 1);
    Register(SystemRequestEvent(94), "$on_wide@GLOBAL");
    Request(94);
    // The handler adds 100 to its argument, so 101 shows that it received the 1 from WideMode; a
    // missing argument could not pass for a plain call.
    EXPECT_EQ(Global("@wide@GLOBAL"), 101);
    EXPECT_EQ(mainThread->frames[mainThread->depth].stackTop, mainThread->frames[0].stackTop);
}

// A script reaches the fixed events by their identifiers, written as ints in place of a name.
TEST_F(Slots, AScriptRegistersForARequestByTheEventsIdentifier)
{
    // $on_other is registered and taken off again before any request arrives, so @other must stay
    // 0. The script also raises one event itself, which accounts for the first of the two counts
    // in @got.
    ScriptObject* o = Compile("menu", R"(
entry $main() {
    event_register(0x7CE76169, hashof($on_request));
    event_register_first(0xEDF9F4F1, hashof($on_wide));
    event_register(0xAAF02220, hashof($on_other));
    event_unregister(0xAAF02220, hashof($on_other));
    event_raise_thread(-1, 0x7CE76169);
    while (1) wait(10);
}
$on_request() { @got = @got + 1; }
$on_other() { @other = @other + 1; }
$on_wide(_w) { @wide = _w + 100; }
)");
    ASSERT_NE(o, nullptr);
    StartAtEntry(o);
    // The script has to get through its registrations before the first request is stored, or the
    // request would find no handler.
    for (int i = 0; i < 3; ++i) FramePass();
    reg_write_int("WideMode", 1);
    Request(3);
    Request(94);
    Request(1);
    EXPECT_EQ(Global("@got@GLOBAL"), 2);   // raised by the script, then by the request
    EXPECT_EQ(Global("@wide@GLOBAL"), 101);
    EXPECT_EQ(Global("@other@GLOBAL"), 0);
}

// While suspension is set, no request raises its own event. A code equal to suspension is dropped
// silently; a different one raises kRequestWhileSuspendedEvent. So request 3 leaves both counters
// alone and request 1 raises @other but not @got.
TEST_F(Slots, SuspendedRequestsTellTheScriptOnlyAboutOtherRequests)
{
    Register(kRequestWhileSuspendedEvent, "$on_other@GLOBAL");
    Register(SystemRequestEvent(3), "$on_request@GLOBAL");
    Register(SystemRequestEvent(1), "$on_request@GLOBAL");
    g_saveFlags.suspension = 3;   // the save screen opened by request 3 is up
    Request(3);
    EXPECT_EQ(Global("@other@GLOBAL"), 0);
    Request(1);
    EXPECT_EQ(Global("@other@GLOBAL"), 1);
    EXPECT_EQ(Global("@got@GLOBAL"), 0);
    g_saveFlags.suspension = 0;
    Request(1);
    EXPECT_EQ(Global("@got@GLOBAL"), 1);
}

TEST_F(Slots, TheResetClearsRequestsAndTheSavingFlags)
{
    // Every field gets a value other than its cleared one, so that the checks after the reset
    // cannot pass by chance.
    StoreSystemRequest(3);
    g_saveFlags.lastRequest = 1;
    g_saveFlags.suspension = 9999;
    g_saveFlags.saving = g_saveFlags.savePoints = true;
    g_saveFlags.justLoaded = true;
    ASSERT_TRUE(TakeSnapshot(false));
    ResetForStart();
    EXPECT_EQ(g_saveFlags.pendingRequest, 0);
    EXPECT_EQ(g_saveFlags.lastRequest, 0);
    EXPECT_EQ(g_saveFlags.suspension, 0);
    EXPECT_FALSE(g_saveFlags.saving);
    EXPECT_FALSE(g_saveFlags.savePoints);
    EXPECT_TRUE(g_saveFlags.justLoaded);   // a load in progress keeps it over its own reset
    EXPECT_FALSE(g_snapshot.taken);
}
