// errors_test.cpp -- compile errors name file, line and column; several are reported per run;
// damaged input never crashes the compiler or the listing.
#include "helpers.h"
#include "vm/object.h"
#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>
#include <random>

// Feeds the compiler sources that are wrong, damaged or hostile and checks what it says about
// them. The table rows go through FirstError and are compared as whole strings, so wording and
// position are both fixed. The tests after it read CompileResult directly, for the order, number
// and limit of the reports and for the object, which several of them require to be empty after a
// failed compile. Two tests near the end work on bytes instead of text: objects are cut,
// overwritten or built by hand and given to the disassembler, which gives its verdict through the
// ok flag.
struct ErrCase { const char* src; const char* error; };

// Each row: a source and its first report, exactly.
static const ErrCase kErrors[] = {
    {"$a() {\n  @x = ;\n}\n", "test.vks:2:8: expected an expression, found ';'"},
    {"$a() {\n  _nope = 1;\n}\n", "test.vks:2:3: unknown local variable '_nope' (declare it with var)"},
    {"$a() {\n  @s$ = 5;\n}\n", "test.vks:2:7: cannot use '=' on string with int"},
    {"$a() {\n  @x = 1\n}\n", "test.vks:2:9: expected ';'"},
    {"$a() {\n  break;\n}\n", "test.vks:2:3: 'break' outside a loop or switch"},
    {"$a() {\n  continue;\n}\n", "test.vks:2:3: 'continue' outside a loop"},
    {"$a() { switch (@i) { case 1: continue; } }\n", "test.vks:1:30: 'continue' outside a loop"},
    {"$a() {\n  @x = \"a\" * 2;\n}\n", "test.vks:2:12: operator '*' cannot take string and int"},
    {"$a() {\n  goto nowhere;\n}\n", "test.vks:2:8: label 'nowhere' is not defined"},
    {"$a() {\n  x: x: ;\n}\n", "test.vks:2:6: label 'x' is defined twice"},
    {"$a() {\n> {q}\n}\n", "test.vks:2:3: unknown control code 'q' (known: c f g l n o p r s t v w x z d)"},
    {"$a() {\n> {l 1}\n}\n", "test.vks:2:3: control code 'l' takes 2 operand(s), not 1"},
    {"$a() {\n> {c 1, 2, 3}\n}\n", "test.vks:2:3: control code 'c' takes 1 to 2 operand(s), not 3"},
    {"$a() {\n> {x 5}\n}\n", "test.vks:2:6: operand 1 of 'x' cannot be int"},
    {"$a() {\n> {c 1\n}\n", "test.vks:2:3: unterminated control code"},
    {"$a() {\n> a } b\n}\n", "test.vks:2:5: '}' in message text (write '}}' for the character)"},
    {"$a() {\n  @a#[1][2][3][4] = 1;\n}\n", "test.vks:2:3: an array takes 1 to 3 indices"},
    {"$a() {\n  @i[0] = 1;\n}\n", "test.vks:2:5: '@i' is not an array (array names end in '#')"},
    {"$a() {\n  5 = 3;\n}\n", "test.vks:2:5: the left side of '=' is not a variable"},
    {"$a() {\n  @i++ = 3;\n}\n", "test.vks:2:8: the left side of '=' is not a variable"},
    {"$a() {\n  @s$++;\n}\n", "test.vks:2:6: '++' needs an int or float variable"},
    {"$a() {\n  @i = ~1.5;\n}\n", "test.vks:2:8: '~' needs an int"},
    {"$a() {\n  @i %= 1; @f! %= 2;\n}\n", "test.vks:2:16: cannot use '%=' on float with int (only int variables take this operator)"},
    {"$b(_p) { }\n$a() {\n  $b(1, 2);\n}\n", "test.vks:3:3: $b@GLOBAL takes 1 argument(s), not 2"},
    {"$b(_p$) { }\n$a() {\n  $b(1);\n}\n", "test.vks:3:6: argument 1 of $b@GLOBAL must be string, not int"},
    {"$a() {\n  var _d, _d;\n}\n", "test.vks:2:11: local variable '_d' is declared twice"},
    {"$a(_p, _p) { }\n", "test.vks:1:8: parameter '_p' appears twice"},
    {"$a(@p) { }\n", "test.vks:1:4: parameters are local variables (_name), found '@p@GLOBAL'"},
    {"$b() { }\n$b() { }\n", "test.vks:2:1: function $b@GLOBAL is defined twice"},
    {"int $c() { return \"s\"; }\n", "test.vks:1:19: this function returns int, not string"},
    {"\"x\";\n", "test.vks:1:1: expected a function, const, builtin or include"},
    {"$a() {\n  @s$ = \"unterminated;\n}\n", "test.vks:2:9: unterminated string"},
    {"/* open\n$a() { }\n", "test.vks:1:1: unterminated comment"},
    {"$a() { @x = 0x; }\n", "test.vks:1:13: hexadecimal number without digits"},
    {"$a() { @x = 4294967296; }\n", "test.vks:1:13: number does not fit in 32 bits"},
    {"$a() { @x = \"\\q\"; }\n", "test.vks:1:14: unknown escape \\q"},
    {"$a() { @x = \"\\x00\"; }\n", "test.vks:1:14: a string cannot hold a NUL byte"},
    {"$a() { @x = `; }\n", "test.vks:1:13: unexpected character '`'"},
    {"$a() { @x = 1 +\n}\n", "test.vks:2:1: expected an expression, found '}'"},
    {"$a() { if @x { } }\n", "test.vks:1:11: expected '(', found '@x@GLOBAL'"},
    {"$a() { switch (@x) { case 1 } }\n", "test.vks:1:29: expected ':', found '}'"},
    {"$a() { switch (@x) { default: default: } }\n", "test.vks:1:31: a second default in one switch"},
    {"$a() { else; }\n", "test.vks:1:8: 'else' without 'if'"},
    {"$a() { case 1: ; }\n", "test.vks:1:8: 'case' outside a switch"},
    {"$a() { do @i++; }\n", "test.vks:1:17: expected 'while' after the body of do, found '}'"},
    {"$a() { click up goto x; }\n", "test.vks:1:14: expected left, right, middle, any or off after click, found 'up'"},
    {"$a() { exit now; }\n", "test.vks:1:13: expected ';' or 'goto label' after exit"},
    {"$a() { asm NOPE; }\n", "test.vks:1:12: unknown instruction 'NOPE'"},
    // a name a letter or two off a built-in's is taken for a slip of the pen
    {"$a() {\n  @x = page_craete(1, 2);\n}\n",
     "test.vks:2:8: unknown built-in 'page_craete' (did you mean 'page_create'? not in the catalogue, docs/builtins.md; declare it with 'builtin int page_craete;' if the engine you target has it)"},
    {"$a() { sprite_mvoe(1, 2, 3); }\n",
     "test.vks:1:8: unknown built-in 'sprite_mvoe' (did you mean 'sprite_move'? not in the catalogue, docs/builtins.md; declare it with 'builtin int sprite_mvoe;' if the engine you target has it)"},
    {"$a() { wiat(5); }\n",
     "test.vks:1:8: unknown built-in 'wiat' (did you mean 'wait'? not in the catalogue, docs/builtins.md; declare it with 'builtin int wiat;' if the engine you target has it)"},
    {"$a() { my_engine_extra(); }\n",
     "test.vks:1:8: unknown built-in 'my_engine_extra' (not in the catalogue, docs/builtins.md; declare it with 'builtin int my_engine_extra;' if the engine you target has it)"},
    {"$a() { asm JMP 4; }\n", "test.vks:1:12: asm takes instructions without operands or with one number"},
    {"$a() { @x = nothing; }\n", "test.vks:1:13: unknown name 'nothing' (variables start with # @ % or _, functions with $)"},
    {"const A = @x;\n", "test.vks:1:11: a constant needs a value known when compiling"},
    {"const A = 1;\nconst A = 2;\n", "test.vks:2:7: constant 'A' is defined twice"},
    {"include \"does-not-exist.vks\";\n", "test.vks:1:1: cannot open include file 'does-not-exist.vks'"},
    {"> text\n", "test.vks:1:3: message text outside a function"},
    {"entry $a();\n", "test.vks:1:7: an entry point needs a body"},
    {"entry $a() { }\nentry $b() { }\n", "test.vks:2:7: the object has a second entry point"},
    {"int $b(_x);\nfloat $b(_x) { }\n", "test.vks:2:7: function $b@GLOBAL does not match its declaration"},
    {"$a() { @x = (string)5; }\n", "test.vks:1:13: cannot cast int to string"},
    {"$a() { @a# = @a# < @a#; }\n", "test.vks:1:18: operator '<' cannot take int array and int array"},
    {"$a() { @x = @s$ == 1; }\n", "test.vks:1:17: operator '==' cannot take string and int"},
    {"$a() { switch (@a#) { } }\n", "test.vks:1:16: switch needs an int, float or string"},
    {"$a() { switch (@i) { case \"x\": } }\n", "test.vks:1:27: a string case in a switch over int"},
    {"$a() { switch (@s$) { case 1: } }\n", "test.vks:1:28: an int case in a switch over string"},
};

TEST(CompilerErrors, FirstReportOfEachMistake)
{
    // Only the first report is compared, so a row may cause further ones. A row whose source
    // compiles yields an empty string, which equals no entry, and EXPECT lets the loop go on to
    // the remaining rows after a mismatch.
    for (const auto& c : kErrors) EXPECT_EQ(FirstError(c.src), c.error) << c.src;
}

TEST(CompilerErrors, CharacterWithoutShiftJisFormNamesItsLine)
{
    // U+1F600 and U+00A0 (no-break space) have no CP932 form; the bytes are UTF-8.
    const std::string smile = "\xF0\x9F\x98\x80", nbsp = "\xC2\xA0";
    // nbsp is joined on as a separate string because a hex escape takes in as many hex digits as
    // follow: written in one literal, "\xA0b" would swallow the b.
    CompileResult r = CompileSrc("$a() {\n  @s$ = \"ok\";\n> " + smile + " smile\n  @t$ = \"a" + nbsp + "b\";\n}\n");
    ASSERT_FALSE(r.ok);
    // Two bad characters, two reports: the first must not end the compile. ASSERT is needed here
    // because the lines below index diags.
    ASSERT_EQ(r.diags.size(), 2u);
    EXPECT_EQ(FormatDiag(r.diags[0]), "test.vks:3:3: character '" + smile + "' cannot be written in Shift-JIS (CP932)");
    EXPECT_EQ(r.diags[1].line, 4);
    // A failed compile hands out no bytes, so a caller cannot load a half-made object by mistake.
    EXPECT_TRUE(r.object.empty());
}

TEST(CompilerErrors, SeveralReportsPerRunInSourceOrder)
{
    CompileResult r = CompileSrc("$a() {\n  @x = ;\n  goto gone;\n  _nope = 1;\n  @y = 1\n}\n$b() { break; }\n");
    ASSERT_FALSE(r.ok);
    std::vector<int> lines;
    for (auto& d : r.diags) lines.push_back(d.line);
    // The whole list is compared, so a follow-on report caused by recovering from an earlier
    // mistake fails the test as well as a lost one.
    EXPECT_EQ(lines, (std::vector<int>{2, 3, 4, 5, 7}));
}

TEST(CompilerErrors, LexerAndParserReportsComeInLineOrder)
{
    // Line 3's bad escape is found by the lexer before the parser sees line 2.
    CompileResult r = CompileSrc("$a() {\n  @x = ;\n  @s$ = \"\\q\";\n  @y = ;\n}\n");
    ASSERT_FALSE(r.ok);
    std::vector<int> lines;
    // Only the line numbers are gathered; the wording of these reports is fixed by the table
    // above.
    for (auto& d : r.diags) lines.push_back(d.line);
    EXPECT_EQ(lines, (std::vector<int>{2, 3, 4}));
}

TEST(CompilerErrors, AnUnclosedBlockIsReportedOnce)
{
    CompileResult r = CompileSrc("$a() {\n  while (1) { break;\n");
    ASSERT_FALSE(r.ok);
    ASSERT_EQ(r.diags.size(), 1u);
    EXPECT_EQ(FormatDiag(r.diags[0]), "test.vks:3:1: expected '}' at the end of the file");
}

TEST(CompilerErrors, ReportsStopAfterAHundred)
{
    std::string src = "$a() {\n";
    // Each of the 500 lines uses an undeclared local and is a mistake of its own, far more than
    // the limit.
    for (int i = 0; i < 500; ++i) src += "  _u = 1;\n";
    src += "}\n";
    CompileResult r = CompileSrc(src);
    EXPECT_FALSE(r.ok);
    // 101 is a hundred reports and the closing notice, which must come last. The message member is
    // the bare text; FormatDiag is what puts name, line and column in front.
    EXPECT_LE(r.diags.size(), 101u);
    EXPECT_EQ(r.diags.back().message, "too many errors; stopping");
}

TEST(CompilerErrors, NeitherUtf8NorShiftJis)
{
    // 0x85 0x20 is not a Shift-JIS character and not UTF-8.
    EXPECT_EQ(FirstError(std::string("$a() { }\n\x85\x20\n")), "test.vks:1:1: the source is neither UTF-8 nor Shift-JIS");
}

// Random damage to the corpus: every variant compiles or reports, never crashes (the
// sanitizers watch), and what compiles disassembles cleanly.
TEST(CompilerErrors, DamagedSourcesNeverCrash)
{
    std::string base = ReadTextFile(std::string(VELKIN_SOURCE_DIR) + "/tests/compiler/golden/corpus.vks");
    // ReadTextFile gives an empty string when the file cannot be opened. Without this stop the
    // rounds below would run on nothing and prove nothing.
    ASSERT_FALSE(base.empty());
    // The seed is fixed and mt19937 gives the same sequence everywhere, so the round number in a
    // failure is enough to make the same variant again.
    std::mt19937 rng(12345);
    // Mostly characters that mean something to the lexer, such as brackets, quotes and sigils. The
    // last three are above 0x7F, and one of them set among ASCII text is not valid UTF-8, so the
    // decoding of the source is tried too.
    static const char kBytes[] = "{}()[];,:=+-*/%<>!~^&|#@$_\"\\>\n 0x9.eE'`\x81\x82\xE3";
    for (int round = 0; round < 150; ++round) {
        std::string s = base;
        int edits = 1 + int(rng() % 8);
        // One to eight edits a round. An erase can take the last bytes away, and the test for
        // empty keeps the modulo on the next line from dividing by zero.
        for (int e = 0; e < edits && !s.empty(); ++e) {
            size_t at = rng() % s.size();
            switch (rng() % 3) {
            // Removes 1 to 20 bytes; erase stops at the end of the string by itself when fewer are
            // left.
            case 0: s.erase(at, 1 + rng() % 20); break;
            // The minus one leaves the literal's closing NUL out of the choice.
            case 1: s.insert(at, 1, kBytes[rng() % (sizeof kBytes - 1)]); break;
            default: s[at] = kBytes[rng() % (sizeof kBytes - 1)]; break;
            }
        }
        CompileResult r = CompileSrc(s);
        if (r.ok) {
            bool ok = false;
            // ok starts as false, so the listing passes only if the disassembler sets it.
            DisassembleObject(r.object.data(), r.object.size(), &ok, &r.names);
            EXPECT_TRUE(ok) << "round " << round;
        } else {
            // A refused source has to say why; a silent failure counts as a fault just like a
            // crash.
            EXPECT_FALSE(r.diags.empty());
            EXPECT_TRUE(r.object.empty());
        }
    }
}

TEST(CompilerErrors, DamagedObjectsListWithoutCrashing)
{
    CompileResult r = CompileFile(std::string(VELKIN_SOURCE_DIR) + "/tests/compiler/golden/corpus.vks", {});
    ASSERT_TRUE(r.ok);
    std::vector<uint8_t> obj = r.object;
    bool ok = true;
    // Truncations.
    for (size_t n : {size_t(0), size_t(10), size_t(31), size_t(40), obj.size() / 2, obj.size() - 1}) {
        // 0, 10 and 31 bytes are less than the 32 that the fixed fields take. 40 ends early in
        // what follows them, and the last length lacks a single byte, which must still be noticed.
        std::vector<uint8_t> cut(obj.begin(), obj.begin() + long(n));
        DisassembleObject(cut.data(), cut.size(), &ok);
        EXPECT_FALSE(ok) << n;
    }
    // Huge counts and sizes.
    std::vector<uint8_t> bad = obj;
    // Offset 24 holds the number of functions, low byte first, so it becomes 0x7FFFFFFF. At 8
    // bytes an entry the table would take about 16 GiB, and the product no longer fits in 32 bits.
    bad[24] = 0xFF; bad[25] = 0xFF; bad[26] = 0xFF; bad[27] = 0x7F;
    DisassembleObject(bad.data(), bad.size(), &ok);
    EXPECT_FALSE(ok);
    // Random bytes in the code.
    std::mt19937 rng(7);
    for (int round = 0; round < 200; ++round) {
        std::vector<uint8_t> m = obj;
        // The first 40 bytes are left alone, so the tag and the function count stay whole and the
        // damage falls behind them.
        for (int e = 0; e < 6; ++e) m[40 + rng() % (m.size() - 40)] = uint8_t(rng());
        // The verdict is not checked, as random bytes may happen to form a good object; what
        // counts is that the call returns.
        DisassembleObject(m.data(), m.size(), &ok);
    }
}

TEST(CompilerErrors, UnknownOpcodesAreListedAndSteppedOverAsTheVmDoes)
{
    // push_int 7, an unknown code, ret: the VM runs this object, so its listing goes on
    // past the unknown code to the end and counts as good. FFFF is refused by both.
    auto object = [](uint16_t odd) {
        // Codes are two bytes, low byte first. push_int with its four-byte operand fills offsets 0
        // to 5, so the odd code sits at 6 and ret at 8, the offsets looked for in the listing.
        std::vector<uint8_t> code = {0x00, 0x08, 7, 0, 0, 0, uint8_t(odd), uint8_t(odd >> 8), 0x2B, 0x08};
        // The tag is 15 characters, and the sixteenth byte stays zero as its terminator.
        std::vector<uint8_t> o(16, 0);
        std::memcpy(o.data(), "VelkinObjV1.000", 15);
        auto put32 = [&](int32_t v) { for (int i = 0; i < 4; ++i) o.push_back(uint8_t(uint32_t(v) >> (8 * i))); };
        put32(0); put32(1); put32(0); put32(int32_t(code.size()));   // entry, lines, functions, size
        o.insert(o.end(), code.begin(), code.end());
        return o;
    };
    struct { uint16_t odd; bool good; const char* says; } cases[] = {
        {0x7777, true, "0006  ?7777"}, {0x0000, true, "0006  ?0000"}, {0xFFFF, false, "0006  ?FFFF"}};
    for (const auto& c : cases) {
        std::vector<uint8_t> o = object(c.odd);
        // Starts as the opposite of what is expected, so a disassembler that never wrote the flag
        // would fail.
        bool ok = !c.good;
        std::string listing = DisassembleObject(o.data(), o.size(), &ok);
        EXPECT_EQ(ok, c.good) << listing;
        EXPECT_NE(listing.find(c.says), std::string::npos) << listing;
        EXPECT_NE(listing.find("0008  RET"), std::string::npos) << listing;   // the listing goes on
        // The loader has to agree with the listing: an object listed as good loads, and one listed
        // as bad gives null.
        EXPECT_EQ(LoadObjectFromMemory("ODD", o.data(), o.size()) != nullptr, c.good) << std::hex << c.odd;
    }
    // This test has no fixture to clean up after it, so it drops the objects it loaded itself.
    FreeAllObjects();
}

// Hostile nesting is refused with a report instead of exhausting the stack.
TEST(CompilerErrors, DeepNestingIsRefused)
{
    struct Row { std::string src; const char* message; };
    const int n = 20000;
    std::string parens = "$a() { @x = " + std::string(n, '(') + "1" + std::string(n, ')') + "; }\n";
    std::string chain = "$a() { @x = 1";
    // No brackets here, but in a left-associative sum each plus has the whole sum before it as its
    // left operand, so a long flat chain is deep as well. It has a message of its own.
    for (int i = 0; i < n; ++i) chain += "+@x";
    chain += "; }\n";
    std::string assigns = "$a() { ";
    // Assignment groups to the right, so each one contains all that follow it.
    for (int i = 0; i < n; ++i) assigns += "@x=";
    assigns += "1; }\n";
    std::string blocks = "$a() " + std::string(n, '{') + std::string(n, '}') + "\n";
    std::string ifs = "$a() { ";
    for (int i = 0; i < n; ++i) ifs += "if (1) ";
    ifs += "; }\n";
    std::string minus = "$a() { @x = " + std::string(n, '-') + "@x; }\n";
    std::string nestedChains = "$a() { @x = ";
    nestedChains += std::string(150, '(') + "1";
    // 150 levels of brackets alone are accepted, as the end of this test shows, but with 900
    // additions on each level the expression comes to 135000 of them and has to be refused as too
    // long.
    for (int i = 0; i < 150; ++i) { for (int k = 0; k < 900; ++k) nestedChains += "+@x"; nestedChains += ")"; }
    nestedChains += "; }\n";
    const Row rows[] = {
        {parens, "expression nested too deeply"},
        {chain, "expression too long (split it into statements)"},
        {assigns, "expression nested too deeply"},
        {blocks, "statements nested too deeply"},
        {ifs, "statements nested too deeply"},
        {minus, "expression nested too deeply"},
        {nestedChains, "expression too long (split it into statements)"},
    };
    for (const auto& r : rows) {
        CompileResult res = CompileSrc(r.src);
        ASSERT_FALSE(res.ok) << r.message;
        bool found = false;
        // The wanted report may come anywhere in the list, since cutting the parse short can bring
        // on others. It is compared without its position.
        for (auto& d : res.diags) found = found || d.message == r.message;
        EXPECT_TRUE(found) << r.message << " / first: " << FormatDiag(res.diags[0]);
    }
    // Nesting within the bounds compiles.
    EXPECT_TRUE(CompileSrc("$a() { @x = " + std::string(150, '(') + "1" + std::string(150, ')') + "; }\n").ok);
}
