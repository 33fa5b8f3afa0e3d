// replay_test.cpp -- the backlog: replaying a recorded page through the console one entry per
// turn, with its "c" entries skipped, its voices played and logged (or only logged with nowait),
// commands from instructions ignored meanwhile, and damaged histories that end the replay.
#include "script_fixture.h"
#include <random>

using Replay = TextScriptTest;

// Two pages: a red line, a voiced quote; then a second page.
static const char kTwoPages[] = R"(
$on_wrote_y(_page, _x, _y, _w, _h, _nowait) { @ys$ = @ys$ + int_to_string(_y) + ","; @nw = _nowait; }
$record() {
    $register();
    event_register("CONSOLE_WROTE", hashof($on_wrote_y));
    console_set(get_frontbuffer(), 0, 0, 400, 300);
    message_window_open();
    > {w}{c 0x0000FF}赤い文字{n}{v0voice01}{v0voice02}「声です」{p}
    > {w}次のページ{p}
    @ys$ = "";
    @before_replay = voicelog_count();
    console_color(0x00FF00);
}
)";

TEST_F(Replay, APageIsRedrawnWithItsVoicesButNotItsColour)
{
    Start(std::string(kHandlers) + kTwoPages + R"(
entry $main() {
    $record();
    @pages = history_count_pages();
    @start = history_prev_page(history_prev(-1));
    history_replay(@start);
    @count = voicelog_count();
    @v$ = voicelog_voice(0);
    @v2$ = voicelog_voice2(0);
    @vy = voicelog_y(0);
    @vh = voicelog_height(0);
    @out$ = voicelog_voice(20);
}
)");
    Run(200);
    EXPECT_EQ(Global("@pages"), 1);
    EXPECT_EQ(Global("@before_replay"), 0);
    // Both lines of the first page again, in the colour in effect now.
    EXPECT_EQ(GlobalText("@ys$"), "0,25,");
    EXPECT_EQ(g_console.ctx.color, 0x00FF00);
    EXPECT_EQ(Voices(), (std::vector<std::string>{"voice01/direct", "voice02/direct", "voice01", "voice02"}));
    EXPECT_EQ(Global("@count"), 1);
    EXPECT_EQ(GlobalText("@v$"), "voice01");
    EXPECT_EQ(GlobalText("@v2$"), "voice02");
    EXPECT_EQ(Global("@vy"), 25);
    EXPECT_EQ(Global("@vh"), 25);
    EXPECT_EQ(GlobalText("@out$"), "");
    EXPECT_EQ(g_console.replayMode, 0);
    EXPECT_EQ(Global("@opened"), 1);   // the window events are not raised again
}

TEST_F(Replay, FastReplayLogsVoicesWithoutPlayingThem)
{
    Start(std::string(kHandlers) + kTwoPages + R"(
entry $main() {
    $record();
    history_replay_fast(history_prev_page(history_prev(-1)));
    @count = voicelog_count();
}
)");
    Run(200);
    EXPECT_EQ(Voices().size(), 2u);   // only the two of the recording
    EXPECT_EQ(Global("@count"), 1);
    EXPECT_EQ(Global("@nw"), 1);        // the lines were drawn with nowait
    EXPECT_EQ(g_console.ctx.nowait, 0); // and the replay's end cleared it
}

TEST_F(Replay, TheLastPageFromMinusOneAndCommandsFromInstructionsIgnored)
{
    Start(std::string(kHandlers) + kTwoPages + R"(
$on_wrote_locate(_page, _x, _y, _w, _h, _nowait) { console_locate(300, 200); }
entry $main() {
    $record();
    event_register("CONSOLE_WROTE", hashof($on_wrote_locate));
    history_replay(-1);
    @x = console_abs_x();
}
)");
    Run(200);
    EXPECT_EQ(GlobalText("@ys$"), "0,");             // "次のページ" at the top
    EXPECT_EQ(Global("@x"), 5 * 20);                  // the locate of the handler was ignored
}

// A page of two paragraphs (a new line after a page end starts the second): -1 replays the
// whole last page from its clear, -2 only its last paragraph, from the new line.
TEST_F(Replay, MinusOneIsTheLastPageAndMinusTwoItsLastParagraph)
{
    struct Case { int start; const char* lines; };
    const Case cases[] = {{-1, "0,25,"}, {-2, "0,"}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.start);
        text_history_clear();
        Start(std::string(kHandlers) + R"(
$on_wrote_y(_page, _x, _y, _w, _h, _nowait) { @ys$ = @ys$ + int_to_string(_y) + ","; }
entry $main() {
    $register();
    event_register("CONSOLE_WROTE", hashof($on_wrote_y));
    console_set(get_frontbuffer(), 0, 0, 400, 300);
    message_window_open();
    > {w}一段目{p}
    > {n}二段目{p}
    @ys$ = "";
    history_replay()" + std::to_string(k.start) + R"();
}
)");
        Run(200);
        EXPECT_EQ(GlobalText("@ys$"), k.lines);
        EXPECT_EQ(g_console.replayMode, 0);
    }
}

TEST_F(Replay, DamagedHistoriesEndTheReplay)
{
    std::mt19937 rng(99);
    for (int round = 0; round < 40; ++round) {
        std::vector<uint8_t> bytes(kTextHistoryBytes);
        for (auto& b : bytes) {
            uint32_t r = rng() % 9;
            b = uint8_t(r == 0 ? 0 : r == 1 ? '\\' : r == 2 ? 'w' : r == 3 ? 'n' : r == 4 ? 'p' : r == 5 ? 3 : r == 6 ? 5 : r == 7 ? 'v' : 0x82);
        }
        text_history_restore(bytes.data());
        Start(std::string(kHandlers) + R"(
entry $main() {
    console_set(get_frontbuffer(), 0, 0, 400, 300);
    history_replay(-1);
    history_replay(-2);
    history_replay(0);
    history_replay(39990);
    @done = 1;
}
)");
        Run(3000);
        EXPECT_EQ(Global("@done"), 1) << round;
        EXPECT_EQ(g_console.replayMode, 0) << round;
    }
}

// The sound built-in voice goes through the console: recorded in the history, so that a replay
// plays it again; it is not a control instruction (the player's voice switches apply).
TEST_F(Replay, TheVoiceBuiltinIsAConsoleCommand)
{
    Start(std::string(kHandlers) + R"(
entry $main() {
    message_window_open();
    > {w}「はい」\
    voice("voice09", 1);
    > {p}
    history_replay(-1);
}
)");
    Run(100);
    std::string h(reinterpret_cast<const char*>(text_history_bytes()), kTextHistoryBytes);
    EXPECT_NE(h.find("\\v1voice09"), std::string::npos);
    EXPECT_EQ(Voices(), (std::vector<std::string>{"voice09/loop", "voice09/loop"}));
}
