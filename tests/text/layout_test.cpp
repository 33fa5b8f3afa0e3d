// layout_test.cpp -- line breaking of the message console: the kinsoku rules of every
// KINSOKU_TYPE, indentation after "「" with SPACEINDENT, characters wider than the line and the
// full-width report. Cells are 12 pixels (IPAGothic: two-byte characters 12 wide).
#include "text_fixture.h"

using Layout = TextTest;

// The console at (0, 0), `chars` full-width characters wide, 12-pixel cells.
static void Console(int chars)
{
    TextContext& c = g_console.ctx;
    c.height = 12;
    c.width = 6;
    c.pitch = 16;
    c.left = c.top = c.x = c.y = 0;
    c.cwidth = 12 * chars;
    c.cheight = 200;
    c.indent = 0;
    c.fullwidth = 0;
}

// Lays out text line by line as the message step would (each new line at left + indent).
static std::vector<std::string> Lines(const char* text, int guard = 20)
{
    g_console.pending = text;
    g_console.hasPending = true;
    std::vector<std::string> lines;
    while (!g_console.pending.empty() && guard-- > 0) {
        std::string line;
        console_layout_line(line);
        lines.push_back(line);
        TextContext& c = g_console.ctx;
        c.x = c.left + c.indent;
        c.y += c.pitch;
    }
    return lines;
}

using V = std::vector<std::string>;

TEST_F(Layout, KinsokuTypeZero)
{
    Console(5);
    struct Case { const char* name; const char* text; V lines; };
    const Case cases[] = {
        {"fits", "あいうえお", {"あいうえお"}},
        {"plain break", "あいうえおかき", {"あいうえお", "かき"}},
        {"。 never starts a line: its predecessor goes with it", "あいうえお。", {"あいうえ", "お。"}},
        {"unless the predecessor follows a line-end character", "あいう「あ。", {"あいう「あ", "。"}},
        {"「 never ends a line", "あいうえ「お", {"あいうえ", "「お"}},
        {"and takes its indent along", "あいうえ「おかきくけこさ", {"あいうえ", "「おかきく", "けこさ"}},
        {"、 and ー are line-start characters too", "あいうえおー", {"あいうえ", "おー"}},
        {"small kana", "あいうえおっ", {"あいうえ", "おっ"}},
    };
    for (const Case& k : cases) {
        Console(5);
        EXPECT_EQ(Lines(k.text), k.lines) << k.name;
    }
}

TEST_F(Layout, KinsokuTypesOneAndTwo)
{
    struct Case { const char* name; int type; int chars; const char* text; V lines; };
    const Case cases[] = {
        // Type 1 ends the line at a line-start character (it may begin the next line) ...
        {"type 1, after a line-start character", 1, 5, "あいうえ。、", {"あいうえ。", "、"}},
        // ... else carries the last character over, or the last two after a line-end character.
        {"type 1, full line", 1, 5, "あいうえお。", {"あいうえ", "お。"}},
        {"type 1, predecessor after 「", 1, 5, "あいう「え。", {"あいう", "「え。"}},
        // Type 2 ends lines K x 2 cells early (here 2 x 2 x 6 = 24 pixels) ...
        {"type 2, early end", 2, 8, "あいうえおかきく", {"あいうえおか", "きく"}},
        // ... unless a line-start character asks to stay on the line.
        {"type 2, a line-start character stays", 2, 8, "あいうえおか。き", {"あいうえおか。", "き"}},
    };
    for (const Case& k : cases) {
        Settings("KINSOKU_TYPE " + std::to_string(k.type));
        Console(k.chars);
        EXPECT_EQ(Lines(k.text), k.lines) << k.name;
    }
}

TEST_F(Layout, IndentAfterTheOpeningBracket)
{
    Console(5);
    V lines = Lines("「あいうえおかきくけこ」さし");
    // Continuation lines start after the width up to and including "「".
    EXPECT_EQ(lines, (V{"「あいうえ", "おかきく", "けこ」さ", "し"}));
    EXPECT_EQ(g_console.ctx.indent, 0);   // "」" ended it

    Settings("INDENTOFFSET 5");
    Console(5);
    Lines("「あいうえおか");
    EXPECT_EQ(g_console.ctx.indent, 5 + 12);

    Settings("SPACEINDENT 0");
    Console(5);
    Lines("「あいうえおか");
    EXPECT_EQ(g_console.ctx.indent, 0);

    // Bracket pairs make （ and 『 open like 「 (set when the name pop-up deleted a pair).
    Settings("");
    Console(5);
    g_console.bracketPair = true;
    Lines("（あいうえお");
    EXPECT_EQ(g_console.ctx.indent, 12);
    g_console.bracketPair = false;
    Console(5);
    Lines("（あいうえお");
    EXPECT_EQ(g_console.ctx.indent, 0);
}

TEST_F(Layout, CharactersWiderThanTheLine)
{
    Console(1);
    g_console.ctx.cwidth = 6;   // narrower than one full-width character
    // At the line's start the character is placed anyway; the layout always moves on.
    EXPECT_EQ(Lines("あい"), (V{"あ", "い"}));
    // Not at the line's start, it goes to the next line.
    Console(3);
    g_console.ctx.x = 30;
    g_console.pending = "あ";
    std::string line;
    console_layout_line(line);
    EXPECT_EQ(line, "");
    EXPECT_EQ(g_console.pending, "あ");
    // Moving back never empties a full line that starts the console line.
    Settings("KINSOKU_TYPE 1");
    Console(2);
    EXPECT_EQ(Lines("「あ。"), (V{"「あ", "。"}));
}

TEST_F(Layout, FullWidthReportOfABrokenLine)
{
    Console(5);
    g_console.ctx.fullwidth = 1;
    g_console.ctx.x = 7;
    g_console.pending = "あいうえおかき";
    std::string line;
    console_layout_line(line);
    EXPECT_EQ(g_forcedWidth, 60 - 7);
    Rect r;
    EXPECT_EQ(text_draw(&g_console.ctx, screen, line.c_str(), &r), 60 - 7 + 1);
    EXPECT_EQ(r.w, 60 - 7 + 1);
    EXPECT_EQ(g_forcedWidth, 0);
    // A line that is not broken reports its own width.
    g_console.pending = "あ";
    line.clear();
    console_layout_line(line);
    EXPECT_EQ(g_forcedWidth, 0);
}

TEST_F(Layout, KinsokuListsComeFromTheSettings)
{
    Settings("GYOUTOUKINSOKU ん");
    Console(5);
    EXPECT_EQ(Lines("あいうえおん"), (V{"あいうえ", "おん"}));
    EXPECT_EQ(Lines("あいうえお。"), (V{"あいうえお", "。"}));
}
