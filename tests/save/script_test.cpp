// script_test.cpp -- saving and loading as scripts do it: a save point deep in calls that runs
// again after a load, the last-save slot after a load, and the save built-ins' results.
#include "fixture.h"
#include "graphics/graphics.h"
#include <cstring>
#include <regex>

using SaveScripts = SaveTest;

// The script runs in two halves. Run() gives YIELD_LOAD at load_game, HostLoad puts the saved
// state back, and a second Run() carries on from there to the end. The file is parsed in between,
// so a failure shows whether the writing or the restoring side broke.
TEST_F(SaveScripts, ASavePointThreeCallsDeepRunsAgainAfterTheLoad)
{
    // The eternal #loads is what ends the script: it keeps its 1 over the load while the @ globals
    // go back to the snapshot, so the second pass skips the branch. With an @ variable there the
    // script would load again without end.
    ScriptObject* o = Compile("deep", R"(
entry $main() {
    enable_saving();
    enable_save_points();
    $a(10);
    @after = @after + 1;
    if (#loads == 0) {
        #loads = 1;
        save_game(1);
        load_game(1);
        @unreached = 1;
    }
    @done = 1;
}
int $a(_x) { return $b(_x + 1); }
int $b(_x) { return $c(_x + 1); }
int $c(_x) {
    @calls = @calls + 1;
    @r = save_point("三段目");
    @got = _x;
    return @r;
}
)");
    ASSERT_NE(o, nullptr);
    StartAtEntry(o);
    // load_game stops the script at the call itself, so the assignment to @unreached after it has
    // not run.
    ASSERT_EQ(Run(), YIELD_LOAD);
    EXPECT_EQ(GlobalInt("@unreached@GLOBAL"), kNoGlobal);

    std::vector<uint8_t> bytes = ReadBytes(SlotPath(1));
    SaveFileView v;
    std::string why;
    ASSERT_TRUE(ParseSaveFile(bytes.data(), bytes.size(), v, why)) << why;
    // save_game is called from $main, yet the file holds four frames: a save writes the snapshot
    // of the last save point, not the state at the time of the save_game call.
    ASSERT_EQ(v.frames.size(), 4u);   // $main, $a, $b, $c
    EXPECT_EQ(v.comment, "三段目");
    // the innermost frame resumes on the save point's own call
    EXPECT_TRUE(IsResumePoint(o, v.frames[3].pc));
    // The instruction is stored low byte first, so 0x834 is 0x34 at pc and 0x08 at pc + 1. A pc
    // one step past the call would go on without running the save point again.
    EXPECT_EQ(o->code[v.frames[3].pc] | (o->code[v.frames[3].pc + 1] << 8), 0x834);

    ASSERT_TRUE(HostLoad());
    // depth is the index of the innermost frame, so the four frames in the file give 3.
    EXPECT_EQ(mainThread->depth, 3);
    // $c raises @calls before its save point, so the snapshot already holds 1. Had the function
    // been restarted from its top, the count would reach 2 further down.
    EXPECT_EQ(GlobalInt("@calls@GLOBAL"), 1);
    EXPECT_EQ(GlobalInt("@after@GLOBAL"), kNoGlobal);   // not yet set at the save point
    EXPECT_EQ(Run(), YIELD_END);
    // The call ran again (not the function): @calls stays 1, the save point gave 0 to $c,
    // whose argument came back from the saved stack.
    EXPECT_EQ(GlobalInt("@calls@GLOBAL"), 1);
    EXPECT_EQ(GlobalInt("@r@GLOBAL"), 0);
    // $main passes 10, $a adds 1 and $b adds 1, so $c has 12 in _x. The assignment comes after the
    // save point and therefore runs only in the resumed half.
    EXPECT_EQ(GlobalInt("@got@GLOBAL"), 12);
    EXPECT_EQ(GlobalInt("@after@GLOBAL"), 1);
    EXPECT_EQ(GlobalInt("@done@GLOBAL"), 1);
    EXPECT_EQ(GlobalInt("@unreached@GLOBAL"), kNoGlobal);
    // and it took a new snapshot on the way
    EXPECT_TRUE(g_snapshot.taken);
    EXPECT_EQ(g_snapshot.frames.size(), 4u);
    EXPECT_EQ(g_lastScriptError, "");
}

// Slots -1, -5 and 10001 all name the last-save file. Before the load it is written with the
// comment "before". Afterwards save_game(10001) must leave it, so @c1$ still reads "before"; the
// save to 10011 ends that protection, and save_game(-1) then writes the snapshot commented
// "after", which @c2$ reads.
TEST_F(SaveScripts, TheLastSaveSlotIsLeftAloneAfterALoadUntilAnotherSlotIsSaved)
{
    ScriptObject* o = Compile("last", R"(
entry $main() {
    enable_saving();
    enable_save_points();
    save_point("before");
    if (#phase == 0) {
        #phase = 1;
        save_game(-1);
        save_game(3);
        load_game(3);
    }
    save_point("after");
    save_game(10001);
    @c1$ = save_comment(-1);
    save_game(10011);
    save_game(-1);
    @c2$ = save_comment(-5);
}
)");
    ASSERT_NE(o, nullptr);
    StartAtEntry(o);
    ASSERT_EQ(Run(), YIELD_LOAD);
    // The flag is already up when load_game has merely asked for the load. It has to outlast
    // HostLoad too, or the first save after it would replace the last-save file.
    EXPECT_TRUE(g_saveFlags.justLoaded);
    ASSERT_TRUE(HostLoad());
    EXPECT_EQ(Run(), YIELD_END);
    EXPECT_EQ(GlobalStr("@c1$@GLOBAL"), "before");   // the save right after the load was skipped
    EXPECT_EQ(GlobalStr("@c2$@GLOBAL"), "after");    // the quick save cleared the flag
    EXPECT_FALSE(g_saveFlags.justLoaded);
}

// The built-ins are called directly, with no script running between them, so each result depends
// on the flags left by the calls above it. The enable and disable calls return the former state: 1
// if it was on, 0 if it was off.
TEST_F(SaveScripts, SavePointsAndSavingFollowTheirFlags)
{
    ScriptObject* o = Compile("flags", "entry $main() { wait(1); }");
    ASSERT_NE(o, nullptr);
    StartAtEntry(o);
    EXPECT_EQ(CallInt("is_saving_disabled", {}), 1);   // after a reset both are off
    // Even with saving off, a save point stores its comment; what it leaves out is the snapshot.
    // The result is 0 in both cases, so g_snapshot.taken has to be looked at.
    EXPECT_EQ(CallInt("save_point", {StrV("comment only")}), 0);
    EXPECT_FALSE(g_snapshot.taken);
    EXPECT_EQ(CallStr("save_point_comment", {}), "comment only");
    EXPECT_EQ(CallInt("enable_saving", {}), 0);
    EXPECT_EQ(CallInt("save_point", {}), 0);
    EXPECT_FALSE(g_snapshot.taken);                // save points are still off
    EXPECT_EQ(CallInt("enable_save_points", {}), 0);
    EXPECT_EQ(CallInt("save_point", {}), 0);
    EXPECT_TRUE(g_snapshot.taken);
    // The save points without an argument did not clear the comment; the text given earlier stays
    // until another replaces it.
    EXPECT_EQ(CallStr("save_point_comment", {}), "comment only");
    EXPECT_EQ(CallInt("disable_save_points", {}), 1);
    EXPECT_EQ(CallInt("disable_save_points", {}), 0);
    EXPECT_EQ(CallInt("is_saving_disabled", {}), 0);
    EXPECT_EQ(CallInt("disable_saving", {}), 1);
    EXPECT_EQ(CallInt("disable_saving", {}), 0);
    // save_game gives 0 whether or not it wrote anything, so the test looks for the file.
    EXPECT_EQ(CallInt("save_game", {IntV(4)}), 0);
    EXPECT_FALSE(plat_is_file(SlotPath(4)));     // saving is off
    CallInt("enable_saving", {});
    // Save points were switched off further up and stay off. The save still works because it needs
    // saving to be on and a snapshot, and the earlier one is still held.
    EXPECT_EQ(CallInt("save_game", {IntV(4)}), 0);
    EXPECT_TRUE(plat_is_file(SlotPath(4)));
}

TEST_F(SaveScripts, SlotQueriesReadOnlyFilesWithTheSaveSignature)
{
    ScriptObject* o = Compile("query", "entry $main() { wait(1); }");
    ASSERT_NE(o, nullptr);
    StartAtEntry(o);
    CallInt("enable_saving", {});
    CallInt("enable_save_points", {});
    CallInt("save_point", {StrV("第二章∵雨の日")});
    CallInt("save_game", {IntV(12)});
    EXPECT_EQ(CallStr("save_comment", {IntV(12)}), "第二章∵雨の日");
    // The time differs from run to run, so just the shape is checked: three two-digit groups with
    // slashes, a space, three with colons.
    EXPECT_TRUE(std::regex_match(CallStr("save_date", {IntV(12)}), std::regex(R"(\d\d/\d\d/\d\d \d\d:\d\d:\d\d)")));
    EXPECT_TRUE(std::regex_match(CallStr("now_string", {}), std::regex(R"(\d\d/\d\d/\d\d \d\d:\d\d:\d\d)")));
    // a file that is no save, and a missing one
    ASSERT_TRUE(WriteBytes(SlotPath(13), std::vector<uint8_t>(50000, 'x')));
    // Slot 13 holds 50000 bytes of 'x', so its size alone does not give it away, and slot 14 has
    // no file. Both must give the same answers.
    for (int slot : {13, 14}) {
        SCOPED_TRACE(slot);
        EXPECT_EQ(CallStr("save_comment", {IntV(slot)}), "");
        EXPECT_EQ(CallStr("save_date", {IntV(slot)}), "");
        EXPECT_EQ(CallInt("load_thumbnail", {IntV(slot), IntV(1), IntV(0), IntV(0)}), -1);
        EXPECT_EQ(CallInt("load_game", {IntV(slot)}), -1);
        // A refused load must leave no path behind, or the host would go on to load a file that
        // load_game had turned down.
        EXPECT_EQ(TakeLoadRequest(), "");
    }
    // -1 is the result here although the file does go, so it must not be read as a failure.
    EXPECT_EQ(CallInt("delete_save", {IntV(12)}), -1);
    EXPECT_FALSE(plat_is_file(SlotPath(12)));
}

TEST_F(SaveScripts, TheThumbnailIsMadeFromAPageAndKeptInTheSave)
{
    // A 64 x 48 front page of one colour and a second page of another.
    Page* front = page_create(64, 48, PAGE_24, false, true);
    Page* other = page_create(64, 48, PAGE_24, false, true);
    Page* target = page_create(32, 32, PAGE_24, false, true);
    ASSERT_TRUE(front && other && target);
    // Filling every byte with one value makes all channels of a pixel equal, so the checks below
    // can read a single byte and need not know the channel order.
    std::memset(front->pixels, 0x40, page_bytes(front));
    std::memset(other->pixels, 0x90, page_bytes(other));
    gfx_set_main_screen(front);
    ScriptObject* o = Compile("thumb", "entry $main() { wait(1); }");
    ASSERT_NE(o, nullptr);
    StartAtEntry(o);
    Value tgt = IntV(int32_t(target->handle));
    EXPECT_EQ(CallInt("draw_thumbnail", {tgt, IntV(0), IntV(0)}), -1);   // none yet
    EXPECT_EQ(CallInt("capture_thumbnail", {IntV(8), IntV(6)}), 0);      // the front page
    EXPECT_EQ(CallInt("draw_thumbnail", {tgt, IntV(2), IntV(3)}), 0);
    // A 24-bit page has three bytes per pixel, so x = 2 starts at byte 2 * 3 = 6 of row 3, the
    // corner where the thumbnail was drawn.
    EXPECT_EQ(page_row(target, 3)[6], 0x40);
    CallInt("enable_saving", {});
    CallInt("enable_save_points", {});
    CallInt("save_point", {});
    CallInt("save_game", {IntV(1)});
    EXPECT_EQ(CallInt("capture_thumbnail", {IntV(8), IntV(6), IntV(int32_t(other->handle))}), 0);
    EXPECT_EQ(CallInt("draw_thumbnail", {tgt, IntV(20), IntV(20)}), 0);
    // The corner at x = 20 is byte 20 * 3 = 60. The later load_thumbnail draws over this same
    // spot, so the change from 0x90 back to 0x40 shows that the picture came from the file and not
    // from the current thumbnail.
    EXPECT_EQ(page_row(target, 20)[60], 0x90);
    EXPECT_EQ(CallInt("load_thumbnail", {IntV(1), tgt, IntV(20), IntV(20)}), 0);   // the save kept the front page's
    EXPECT_EQ(page_row(target, 20)[60], 0x40);
    EXPECT_EQ(CallInt("capture_thumbnail", {IntV(0), IntV(0)}), 0);   // removed
    EXPECT_EQ(CallInt("draw_thumbnail", {tgt, IntV(0), IntV(0)}), -1);
    // A page that does not exist is reported as the script's mistake.
    EXPECT_EQ(CallInt("capture_thumbnail", {IntV(8), IntV(6)}), 0);
    // A thumbnail was captured just above, so the missing page 987654 is the reason for
    // draw_thumbnail's -1. Clearing the error text in each round keeps one built-in's message from
    // passing for the other's.
    for (const char* name : {"load_thumbnail", "draw_thumbnail"}) {
        SCOPED_TRACE(name);
        g_lastScriptError.clear();
        bool load = std::strcmp(name, "load_thumbnail") == 0;
        EXPECT_EQ(load ? CallInt(name, {IntV(1), IntV(987654), IntV(0), IntV(0)}) : CallInt(name, {IntV(987654), IntV(0), IntV(0)}), -1);
        EXPECT_NE(g_lastScriptError.find(std::string(name) + " : ページが存在しません"), std::string::npos) << g_lastScriptError;
    }
    EXPECT_EQ(CallInt("capture_thumbnail", {IntV(0), IntV(0)}), 0);
    g_lastScriptError.clear();
    EXPECT_EQ(CallInt("draw_thumbnail", {tgt, IntV(0), IntV(0)}), -1);   // no thumbnail: not a mistake
    EXPECT_EQ(g_lastScriptError, "");
    // capture_thumbnail returns 0 for a bad page or size as well, so a script's mistake shows up
    // in the error text alone.
    EXPECT_EQ(CallInt("capture_thumbnail", {IntV(8), IntV(6), IntV(987654)}), 0);
    EXPECT_NE(g_lastScriptError.find("capture_thumbnail"), std::string::npos);
    g_lastScriptError.clear();
    EXPECT_EQ(CallInt("capture_thumbnail", {IntV(-1), IntV(6)}), 0);
    EXPECT_NE(g_lastScriptError.find("capture_thumbnail"), std::string::npos);
    // The front page is taken off as main screen before its release, so that the main screen never
    // refers to a page that is gone.
    gfx_set_main_screen(nullptr);
    page_release(front, true);
    page_release(other, true);
    page_release(target, true);
}

TEST_F(SaveScripts, SuspendingRequestsKeepsTheLastOneAndResumingClearsIt)
{
    // Static storage lets the lambdas below use the counters without a capture. Statics keep their
    // values if the test is repeated in one process, hence the zeroing on the next line.
    static int hidden, shown;
    hidden = shown = 0;
    g_saveParts.hideMovie = [] { ++hidden; };
    g_saveParts.showMovie = [] { ++shown; };
    ScriptObject* o = Compile("susp", "entry $main() { wait(1); }");
    ASSERT_NE(o, nullptr);
    StartAtEntry(o);
    CallInt("suspend_system_requests", {});
    EXPECT_EQ(g_saveFlags.suspension, 9999);   // no request had run
    CallInt("resume_system_requests", {});
    StoreSystemRequest(3);
    RunSystemRequest();
    CallInt("suspend_system_requests", {});
    // Request 3 ran last, so suspending moves its code into suspension and clears lastRequest.
    // Without any earlier request the value is 9999, which still counts as suspended because it is
    // not 0.
    EXPECT_EQ(g_saveFlags.suspension, 3);
    EXPECT_EQ(g_saveFlags.lastRequest, 0);
    CallInt("resume_system_requests", {});
    EXPECT_EQ(g_saveFlags.suspension, 0);
    EXPECT_EQ(hidden, 2);
    EXPECT_EQ(shown, 2);
}

// The mark is made with other letter case and another extension than the question, and must match
// all the same.
TEST_F(SaveScripts, NameMarksFromScripts)
{
    ScriptObject* o = Compile("marks", "entry $main() { wait(1); }");
    ASSERT_NE(o, nullptr);
    StartAtEntry(o);
    EXPECT_EQ(CallInt("is_name_marked", {StrV("bg01.bmp")}), 0);
    EXPECT_EQ(CallInt("mark_name", {StrV("BG01.png")}), 0);
    EXPECT_EQ(CallInt("is_name_marked", {StrV("bg01.bmp")}), 1);
}
