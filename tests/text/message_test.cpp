// message_test.cpp -- message text through compiled scripts: the window-open event, one line per
// message step with its event, the p event and a handler that waits, page full before drawing,
// instant skip, the name pop-up and the brackets, every control code, the commands' history
// entries, and damaged instruction streams.
#include "script_fixture.h"
#include <cstdio>

using Message = TextScriptTest;

// Pixels of the screen that are no longer black inside a rectangle.
static int Lit(const Page* p, int x0, int y0, int w, int h)
{
    int n = 0;
    for (int y = y0; y < y0 + h && y < p->height; ++y)
        for (int x = x0; x < x0 + w && x < p->width; ++x) {
            const uint8_t* q = page_row(p, y) + 3 * x;
            n += (q[0] | q[1] | q[2]) != 0;
        }
    return n;
}

TEST_F(Message, AMessageLineIsDrawnAndItsPauseWaitsForTheHandler)
{
    Start(std::string(kHandlers) + R"(
$on_pause_wait() { @paused += 1; wait(200); @waited = 1; }
entry $main() {
    $register();
    event_unregister("PAUSE", hashof($on_pause));
    event_register("PAUSE", hashof($on_pause_wait));
    console_set(get_frontbuffer(), 20, 300, 600, 160);
    > こんにちは、世界。{p}
    @after = 1;
    wait(-1);
}
)");
    Run(5);
    EXPECT_EQ(Global("@opened"), 1);
    EXPECT_EQ(Global("@lines"), 1);
    EXPECT_EQ(Global("@lx"), 20);
    EXPECT_EQ(Global("@ly"), 300);
    EXPECT_EQ(Global("@lw"), 9 * 20);
    EXPECT_EQ(Global("@lh"), 20);
    EXPECT_EQ(Global("@paused"), 1);
    EXPECT_NE(Global("@after"), 1);   // the handler still waits
    EXPECT_GT(Lit(screen, 20, 300, 180, 20), 200);
    EXPECT_EQ(Lit(screen, 0, 0, 640, 300) + Lit(screen, 200, 300, 440, 180) + Lit(screen, 0, 320, 640, 160), 0);
    Run(30);
    EXPECT_EQ(Global("@waited"), 1);
    EXPECT_EQ(Global("@after"), 1);
    EXPECT_EQ(g_console.ctx.x, 20 + 180);
    EXPECT_EQ(g_lastScriptError, "");
}

TEST_F(Message, LongTextIsLaidOutOneLinePerStepAndPageFullComesBeforeDrawing)
{
    Start(std::string(kHandlers) + R"(
$on_wrote_count(_page, _x, _y, _w, _h, _nowait) { @rows$ = @rows$ + int_to_string(_y) + ","; }
entry $main() {
    $register();
    event_register("CONSOLE_WROTE", hashof($on_wrote_count));
    console_set(get_frontbuffer(), 0, 0, 100, 60);
    console_font("ＭＳ ゴシック", 20);
    > あいうえおかきくけこさしすせそたちつてと{p}
    @after = 1;
}
)");
    Run(100);
    // Five characters a line, pitch 25, room for two lines (y > 60 - 20 is full): the third
    // line waits for the page-full event, then starts at the top again.
    EXPECT_EQ(GlobalText("@rows$"), "0,25,0,25,");
    EXPECT_EQ(Global("@lines"), 4);
    EXPECT_EQ(Global("@cls"), 1);
    EXPECT_EQ(NewErrors(), 1);
    EXPECT_TRUE(LastErrorHas("message : ページからはみ出しました"));
    EXPECT_EQ(Global("@after"), 1);
}

TEST_F(Message, InstantSkipDiscardsTheTextAndSaysSo)
{
    Start(std::string(kHandlers) + R"(
entry $main() {
    $register();
    message_window_open();
    > 飛ばされる文。{p}
    @after = 1;
}
)");
    g_skip.all = true;
    Run(20);
    EXPECT_EQ(Global("@skipped"), 1);
    EXPECT_EQ(Global("@lines"), 0);
    EXPECT_EQ(Global("@after"), 1);
    EXPECT_EQ(Lit(screen, 0, 0, 640, 480), 0);
    // Auto-advance alone shows the text (the player reads it before the page turns).
    g_skip.all = false;
    g_skip.autoAdvance = true;
    Start(std::string(kHandlers) + R"(
entry $main() {
    $register();
    message_window_open();
    > 読む文。{p}
}
)");
    Run(20);
    EXPECT_EQ(Global("@lines"), 1);
}

TEST_F(Message, SpeakerNameAndBrackets)
{
    Start(std::string(kHandlers) + R"(
$on_wrote_text(_page, _x, _y, _w, _h, _nowait) { @w$ = @w$ + int_to_string(_w) + ","; }
entry $main() {
    $register();
    event_register("CONSOLE_WROTE", hashof($on_wrote_text));
    message_window_open();
    > 太郎「こんにちは」{p}
    > {w}「（心の声）」{p}
    @page$ = page_text();
}
)");
    Run(50);
    EXPECT_EQ(GlobalText("@name$"), "太郎");
    // "「こんにちは」" is 7 characters; "「（" and "）」" lose a bracket: "（心の声）" is 5.
    EXPECT_EQ(GlobalText("@w$"), "140,100,");
    EXPECT_EQ(GlobalText("@page$"), "（心の声）");
}

TEST_F(Message, ControlCodesBecomeCommands)
{
    Start(std::string(kHandlers) + R"(
entry $main() {
    $register();
    message_window_open();
    > {c 0x0000FF, 0x01FFFFFF}{f 16, -1, 30}{l 40, 50}{s 7}{x "hello"}{g 3, 4}a{d 42}{d "b"}{d 1.5}{o 5, 6}{r}{z}{p}
    @speed = console_y();
    @nowait = 1;
}
)");
    Run(20);
    const TextContext& c = g_console.ctx;
    EXPECT_EQ(c.color, 0x0000FF);
    EXPECT_EQ(c.effect, 0x01FFFFFF);
    EXPECT_EQ(c.height, 16);
    EXPECT_EQ(c.width, 8);
    EXPECT_EQ(c.pitch, 30);
    EXPECT_EQ(GlobalText("@x$"), "hello");
    EXPECT_EQ(Global("@g"), 304);
    EXPECT_EQ(c.y, 50);
    EXPECT_EQ(c.nowait, 0);   // "p" reset it
    EXPECT_EQ(c.speed, -1);
    EXPECT_EQ(Global("@paused"), 1);
    // The history holds the commands in their fixed format and the text with the d values.
    std::string h(reinterpret_cast<const char*>(text_history_bytes()), kTextHistoryBytes);
    EXPECT_NE(h.find("\\c0x000000ff0x01ffffff"), std::string::npos);
    EXPECT_NE(h.find(std::string("\\f0x000000100xffffffff0x0000001e0xffffffff")), std::string::npos);
    EXPECT_NE(h.find("\\l0x000000280x00000032"), std::string::npos);
    EXPECT_NE(h.find("\\s0x00000007"), std::string::npos);
    EXPECT_NE(h.find("\\xhello"), std::string::npos);
    EXPECT_NE(h.find("\\g0x000000030x000000040xffffff9d"), std::string::npos);
    EXPECT_NE(h.find(std::string("a42b1.500000\0", 13)), std::string::npos);
    EXPECT_NE(h.find("\\o0x000000050x00000006"), std::string::npos);
    EXPECT_NE(h.find(std::string("\\r\0", 3)), std::string::npos);
}

TEST_F(Message, TheTCodeWaitsUnlessNowait)
{
    Start(R"(
entry $main() {
    > {t 300}\
    @a = 1;
    > {z}{t 300}\
    @b = 1;
}
)");
    Run(10);
    EXPECT_NE(Global("@a"), 1);
    Run(30);
    EXPECT_EQ(Global("@a"), 1);
    EXPECT_EQ(Global("@b"), 1);   // nowait: no second wait
}

// The usual use: the clear event's handler asks to skip the new line that follows a clear.
TEST_F(Message, NewlineSkipOnceAtTheOrigin)
{
    Start(std::string(kHandlers) + R"(
$on_cls_skip() { newline_skip_once(); }
entry $main() {
    $register();
    console_set(get_frontbuffer(), 10, 10, 400, 400);
    > {w}{n}\
    @y1 = console_y();
    event_register("CONSOLE_CLS", hashof($on_cls_skip));
    > {w}{n}\
    @y2 = console_y();
    > {w}{l 20, 10}{n}\
    @y3 = console_y();
}
)");
    Run(20);
    EXPECT_EQ(Global("@y1"), 25);    // executed
    EXPECT_EQ(Global("@y2"), 0);     // ignored at the origin
    EXPECT_EQ(Global("@y3"), 25);    // the locate used the flag up
    EXPECT_EQ(Global("@crlf"), 2);
}

// A quote's continuation lines start under its first character, at left + INDENTOFFSET + the
// width up to and including "「", and the spaces the break left at their front are dropped
// ("　", then " ", then "　" again).
TEST_F(Message, QuoteContinuationLinesAreIndentedAndLoseTheirLeadingSpaces)
{
    struct Case { const char* settings; const char* rows; };
    const Case cases[] = {
        {"", "10,20,100;30,45,60;"},
        {"INDENTOFFSET 6", "10,20,100;36,45,60;"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.settings);
        Settings(k.settings);
        ClearVm();
        text_reset();
        g_console.ctx = text_context_fresh();
        Start(std::string(kHandlers) + R"(
$on_wrote_rows(_page, _x, _y, _w, _h, _nowait) { @rows$ = @rows$ + int_to_string(_x) + "," + int_to_string(_y) + "," + int_to_string(_w) + ";"; }
entry $main() {
    $register();
    event_register("CONSOLE_WROTE", hashof($on_wrote_rows));
    console_set(get_frontbuffer(), 10, 20, 100, 200);
    > 「あいうえ　 　おか」
}
)");
        Run(30);
        EXPECT_EQ(GlobalText("@rows$"), k.rows);
    }
}

// In debug mode the source-position log holds the page as the author wrote it: a clear starts
// it with the script position, the text follows, and each new line breaks it.
TEST_F(Message, TheSourceLogHoldsThePageWithItsLineBreaks)
{
    g_runMode = 0;
    Start(R"(
entry $main() {
    console_set(get_frontbuffer(), 10, 10, 400, 400);
    > 前のページ{w}一行目{n}二行目{p}
}
)");
    Run(20);
    g_runMode = 1;
    std::string log = SourceLogText();
    EXPECT_NE(log.find(".vks(4)\n"), std::string::npos) << log;
    EXPECT_EQ(log.substr(log.find('\n') + 1), "一行目\r\n二行目");
}

// Bytecode no compiler writes: control codes without their operands, empty codes, text with a
// lone lead byte at the end, huge operands.
TEST_F(Message, DamagedInstructionStreams)
{
    struct Case { const char* name; void (*build)(Asm&); bool faults; };
    const Case cases[] = {
        {"c without operands", [](Asm& a) { a.op(0x842); a.i16(1); a.code.push_back('c'); }, true},
        {"f with one operand", [](Asm& a) { a.pushInt(12); a.op(0x842); a.i16(1); a.code.push_back('f'); }, true},
        {"an empty control code", [](Asm& a) { a.op(0x842); a.i16(0); }, false},
        {"a lone lead byte", [](Asm& a) { a.op(0x840); a.i16(3); a.code.push_back('a'); a.code.push_back(char(0x82)); a.code.push_back(0); a.op(0x841); }, false},
        {"huge locate", [](Asm& a) { a.pushInt(INT32_MIN); a.pushInt(INT32_MAX); a.op(0x842); a.i16(1); a.code.push_back('l'); a.op(0x840); a.i16(2); a.code.push_back('x'); a.code.push_back(0); a.op(0x841); }, false},
        {"huge font", [](Asm& a) { a.pushStr(""); a.pushInt(-1); a.pushInt(-1); a.pushInt(-1); a.pushInt(INT32_MAX); a.op(0x842); a.i16(1); a.code.push_back('f'); a.op(0x840); a.i16(2); a.code.push_back('x'); a.code.push_back(0); a.op(0x841); }, false},
        {"a flush without text", [](Asm& a) { a.op(0x841); a.op(0x841); }, false},
    };
    for (const Case& k : cases) {
        ClearVm();
        text_reset();
        g_console.ctx = text_context_fresh();
        mainThread = NewScriptThread(0);
        MakeCurrent(mainThread);
        Asm a;
        a.fn("$main@GLOBAL");
        a.setEntry();
        k.build(a);
        a.pushInt(1);
        a.storeGlobal("@done@GLOBAL");
        a.ret();
        std::vector<uint8_t> obj = a.object();
        ScriptObject* o = LoadObjectFromMemory("damaged", obj.data(), obj.size());
        ASSERT_NE(o, nullptr) << k.name;
        g_frame->pc = o->code + o->entryOffset;
        errors = g_scriptErrorCount;
        Run(50);
        EXPECT_EQ(Global("@done") == 1, !k.faults) << k.name;
    }
}
