// general_test.cpp -- the general built-ins: the calling convention's common ending, strings on
// Shift-JIS text, csv fields, time helpers, random numbers, skip controls and text files.
#include "fixture.h"
#include "vm/general_text.h"
#include <gmock/gmock.h>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <vector>

using General = VmrtTest;

// The 77 under the arguments catches a call that drops one entry too many. Three arguments take
// the top to base + 3, and the keep form must bring it back to base + 1, with the result at the
// top and 77 directly beneath it.
TEST_F(General, KeepFormLeavesOneValueWhereTheFirstArgumentWas)
{
    vm_push_int(77);                        // a value of the caller below the call
    int32_t base = g_frame->stackTop;
    vm_push_int(3); vm_push_int(9); vm_push_int(5);   // max(5, 9, 3): 5 on top
    CallBuiltin(BuiltinId("max"), 3, true);
    ASSERT_EQ(g_frame->stackTop, base + 1);
    EXPECT_EQ(int32_t(vm_top().payload), 9);
    EXPECT_EQ(int32_t(vm_top(1).payload), 77);
}

TEST_F(General, DiscardFormReleasesEverything)
{
    // The count passed to CallBuiltin decides how much leaves the stack, not the number of
    // arguments string_len needs: with a count of 2, both entries go and the top returns to base.
    int32_t base = g_frame->stackTop;
    vm_push_string("あいう");
    vm_push_int(1);
    CallBuiltin(BuiltinId("string_len"), 2, false);   // an extra argument is released too
    EXPECT_EQ(g_frame->stackTop, base);
}

TEST_F(General, UnknownIdentifierIsReportedAndEndsLikeAnyCall)
{
    // expectTop is measured from base. A kept call normally leaves one value, but with no
    // arguments there is nothing to move into the result position, so the third case expects 0
    // rather than 1.
    struct Case { bool keep; int argc; int32_t expectTop; };
    for (Case c : {Case{true, 2, 1}, Case{false, 2, 0}, Case{true, 0, 0}}) {
        SCOPED_TRACE(testing::Message() << "keep " << c.keep << " argc " << c.argc);
        int32_t base = g_frame->stackTop;
        for (int i = 0; i < c.argc; ++i) vm_push_int(10 + i);
        CallBuiltin(0x12345678u, c.argc, c.keep);
        EXPECT_NE(g_lastScriptError.find("12345678"), std::string::npos);
        EXPECT_EQ(g_frame->stackTop - base, c.expectTop);
        while (g_frame->stackTop > base) vm_pop();
    }
}

TEST_F(General, UnknownIdentifierMessageAndTheKeptValue)
{
    int32_t base = g_frame->stackTop;
    vm_push_int(20);                 // the second argument
    vm_push_int(10);                 // the first argument, on top
    CallBuiltin(0xABCDEF12u, 2, true);
    // The message quotes the identifier as eight upper-case hexadecimal digits. Both sides are
    // converted to UTF-8 first, so a mismatch is printed as readable text instead of raw Shift-JIS
    // bytes.
    EXPECT_EQ(SjisToUtf8(g_lastScriptError.c_str()), SjisToUtf8("組み込み関数[ABCDEF12]は定義されていません"));
    // Nothing was pushed: the topmost argument moves into the result position.
    ASSERT_EQ(g_frame->stackTop, base + 1);
    EXPECT_EQ(int32_t(vm_top().payload), 10);
    vm_pop();
}

TEST_F(General, TooFewArgumentsNeverReachBelowTheFrame)
{
    // A frame with one local value of its own: a built-in claiming five arguments sees one.
    PushFrame(mainThread);
    MakeCurrent(mainThread);
    int32_t base = g_frame->stackTop;
    vm_push_int(4);
    // If the claimed count of 5 were believed, the top would go from base + 1 to base - 4, below
    // this frame's own values. The expected top of base + 1 shows that the single pushed value was
    // consumed and replaced by the result.
    CallBuiltin(BuiltinId("abs"), 5, true);
    EXPECT_EQ(g_frame->stackTop, base + 1);
    EXPECT_EQ(int32_t(vm_top().payload), 4);
}

TEST_F(General, StringsCountShiftJisCharactersAsOne)
{
    // The integers a and b follow the string, and argc says how many of the three are really
    // passed. A null s marks int_to_string, whose sole argument is a. Positions and field numbers
    // start at 0, and a count that is too large is clipped: string_mid from 1 for 10 characters of
    // a three-character text gives the last two.
    struct Case { const char* fn; const char* s; int a, b; int argc; const char* want; };
    // "ア" is 0x83 0x41: its trail byte is an ASCII "A" that must never be taken alone.
    const Case cases[] = {
        {"string_mid", "あいう", 1, 10, 3, "いう"},
        {"string_mid", "あいう", 3, 1, 3, ""},
        {"string_mid", "aアbイ", 1, 2, 3, "アb"},
        {"string_mid", "aアbイ", 1, 0, 2, "アbイ"},   // without a count: up to the end
        {"string_left", "アイウ", 2, 0, 2, "アイ"},
        {"string_left", "アイウ", 9, 0, 2, "アイウ"},
        {"string_right", "アイウ", 2, 0, 2, "イウ"},
        {"string_right", "アイウ", 5, 0, 2, "アイウ"},
        {"string_lower", "ABCアイ", 0, 0, 1, "abcアイ"},
        {"string_upper", "abcｱア", 0, 0, 1, "ABCｱア"},
        {"string_lower", "ＡＢｃＺ", 0, 0, 1, "ａｂｃｚ"},
        {"string_upper", "ａｚＱ１", 0, 0, 1, "ＡＺＱ１"},
        {"csv_field", "a, \"b c\" ,d", 1, 0, 2, "b c"},
        {"csv_field", "a,b", 2, 0, 2, ""},
        {"csv_field", " 漢字 ,x", 0, 0, 2, "漢字"},
        {"int_to_string", nullptr, -42, 0, 1, "-42"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fn << " " << SjisToUtf8(c.s ? c.s : ""));
        std::string got;
        // The null test has to come before the argc tests, because int_to_string also has an argc
        // of 1 and would otherwise hand a null pointer to NewString.
        if (!c.s) got = CallStr(c.fn, {I(c.a)});
        else if (c.argc == 1) got = CallStr(c.fn, {S(c.s)});
        else if (c.argc == 2) got = CallStr(c.fn, {S(c.s), I(c.a)});
        else got = CallStr(c.fn, {S(c.s), I(c.a), I(c.b)});
        EXPECT_EQ(SjisToUtf8(got.c_str()), SjisToUtf8(c.want));
    }
}

TEST_F(General, StringQueriesOnJapaneseText)
{
    // A null b means the built-in takes one argument. That differs from an empty b, which is still
    // passed and is found at position 0.
    struct Case { const char* fn; const char* a; const char* b; int32_t want; };
    // string_find ignores letter case and answers in characters, not bytes: "CA" matches the "Ca"
    // at position 2 of "ABCabc", and "うえ" is at 2 although it starts at byte 4. csv_count counts
    // empty fields too, so "a,b,,c" has 4 and an empty text has 1.
    const Case cases[] = {
        {"string_len", "アイウ", nullptr, 3},
        {"string_len", "aあb", nullptr, 3},
        {"string_find", "ABCabc", "CA", 2},
        {"string_find", "あいうえ", "うえ", 2},
        {"string_find", "ア", "A", -1},        // only the trail byte would match
        {"string_find", "ＡＢＣ", "ｂ", 1},
        {"string_find", "xyz", "", 0},
        {"string_find", "abc", "abcd", -1},
        {"csv_count", "a,b,,c", nullptr, 4},
        {"csv_count", "", nullptr, 1},
        {"string_to_int", "12ab", nullptr, 12},
        {"string_to_int", "あ", nullptr, 0},
        {"string_to_int", " -42abc", nullptr, -42},
        {"string_to_int", "2147483647", nullptr, 2147483647},
        // beyond the 32-bit range the C library's conversion stops at the nearest end
        {"string_to_int", "2147483648", nullptr, INT32_MAX},
        {"string_to_int", "99999999999", nullptr, INT32_MAX},
        {"string_to_int", "-99999999999", nullptr, INT32_MIN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fn << " " << SjisToUtf8(c.a));
        int32_t got = c.b ? CallInt(c.fn, {S(c.a), S(c.b)}) : CallInt(c.fn, {S(c.a)});
        EXPECT_EQ(got, c.want);
    }
}

TEST_F(General, ComparisonsFoldOnlyAsciiLetters)
{
    // string_cmp(a, b) compares b with a.
    EXPECT_GT(CallInt("string_cmp", {S("abc"), S("abd")}), 0);
    EXPECT_LT(CallInt("string_cmp", {S("abd"), S("abc")}), 0);
    EXPECT_NE(CallInt("string_cmp", {S("ABC"), S("abc")}), 0);
    EXPECT_EQ(CallInt("string_icmp", {S("ABC"), S("abc")}), 0);
    EXPECT_EQ(CallInt("string_icmp", {S("アイ"), S("アイ")}), 0);
    // string_icmp folds full-width letters as well as ASCII ones, whereas string_cmp keeps the
    // same pair apart.
    EXPECT_EQ(CallInt("string_icmp", {S("ＡＢＣ"), S("ａｂｃ")}), 0);
    EXPECT_NE(CallInt("string_cmp", {S("ＡＢＣ"), S("ａｂｃ")}), 0);
    // "ア" (83 41) and "チ" (83 61) differ only by an ASCII-letter trail byte: never equal.
    EXPECT_NE(CallInt("string_icmp", {S("ア"), S("チ")}), 0);
    // Both spellings must give one hash, so letter case does not tell names apart. The cast is
    // needed because CallInt hands back the 32 bits as a signed number.
    EXPECT_EQ(CallInt("name_hash", {S("$Init@GLOBAL")}), int32_t(NameHash("$init@global")));
}

TEST_F(General, TimeRatioAndArithmetic)
{
    // No frame pass runs in this test, so the frame time stays at 1000. With start 900 and
    // duration 200, 100 ms have passed and 50 * 100 / 200 gives 25; a start 100 ms ahead gives 25
    // as well. A duration of 0 or less, or one already over, gives the whole value.
    g_frameTime = 1000;
    struct Case { int32_t start, duration, value, want; };
    // The last case, continued on the next line, guards against overflow: 1000 * 2000000000 does
    // not fit in 32 bits, yet the value must come back whole.
    for (Case c : {Case{900, 200, 50, 25}, Case{1100, 200, 50, 25}, Case{0, 200, 50, 50}, Case{990, 0, 7, 7},
                   Case{500, -5, 9, 9}, Case{0, 1000, 2000000000, 2000000000}}) {
        SCOPED_TRACE(testing::Message() << c.start << " " << c.duration);
        EXPECT_EQ(CallInt("time_ratio", {I(c.start), I(c.duration), I(c.value)}), c.want);
    }
    EXPECT_EQ(CallInt("get_time", {}), 1000);
    EXPECT_EQ(CallInt("min", {I(4), I(-2), I(9)}), -2);
    EXPECT_EQ(CallInt("abs", {I(-7)}), 7);
    // The argument is in degrees: 90 gives 1, where 90 radians would give about 0.894. CallDirect
    // leaves the release of its result to the caller, but a float keeps its bits in the payload
    // itself and owns nothing.
    Value s = CallDirect("sin", {F(90.0f)});
    EXPECT_EQ(s.type, VT_FLOAT);
    EXPECT_NEAR(AsFloat(s.payload), 1.0f, 1e-6);
}

TEST_F(General, RandomNumbers)
{
    // The argument is the exclusive upper bound, so 0 leaves no possible result. The call reports
    // an error and still returns 0, which a script cannot tell from an ordinary draw.
    EXPECT_EQ(CallInt("rand", {I(0)}), 0);
    EXPECT_NE(g_lastScriptError.find("乱数の種に０が指定されました。"), std::string::npos);
    // Repeated draws check the bounds, not the distribution: rand(6) must stay within 0 to 5, and
    // rand_float may reach 0 but not 1.
    for (int i = 0; i < 200; ++i) {
        int32_t r = CallInt("rand", {I(6)});
        ASSERT_GE(r, 0); ASSERT_LT(r, 6);
        Value f = CallDirect("rand_float", {});
        ASSERT_GE(AsFloat(f.payload), 0.0f); ASSERT_LT(AsFloat(f.payload), 1.0f);
    }
}

TEST_F(General, DebugPrintLogsTheArgumentTextInDebugModeOnly)
{
    std::string dir = ::testing::TempDir() + "vmrt_log";
    // The old log has to go first. The product-mode check expects that no file exists, and the
    // later check reads the first line, which a leftover log would supply.
    std::string mk = "mkdir -p '" + dir + "' && rm -f '" + dir + "/debugout.log'";
    ASSERT_EQ(std::system(mk.c_str()), 0);
    SetSaveFolder(dir.c_str());
    Value arr{0, VT_STRING_ARRAY, SC_LOCAL, NewArray(VT_STRING_ARRAY, 1, 1, 1)};
    CallInt("debug_print", {I(3), S("あ"), F(1.5f), arr});   // product mode: nothing
    std::ifstream none(dir + "/debugout.log");
    EXPECT_FALSE(none.good());
    g_runMode = 0;
    // The first array went onto the stack as an argument of the earlier call and is given up with
    // it, so the second call needs an array of its own.
    arr = Value{0, VT_INT_ARRAY, SC_LOCAL, NewArray(VT_INT_ARRAY, 1, 1, 1)};
    CallInt("debug_print", {I(3), S("あ"), F(1.5f), arr});
    // Mode and save folder are put back before the assertions below, since a failing ASSERT leaves
    // the function at once and the fixture's TearDown restores the mode but does not set the
    // folder.
    g_runMode = 1;
    SetSaveFolder(".");
    std::ifstream in(dir + "/debugout.log");
    std::string line;
    ASSERT_TRUE(std::getline(in, line));
    // "yymmdd_hhmm text"
    ASSERT_GT(line.size(), 12u);
    EXPECT_EQ(line[6], '_');
    EXPECT_EQ(line[11], ' ');
    // The text starts at 12: six date digits, an underscore, four time digits and a space. Every
    // argument is followed by a space, the last included; a float has six decimals, and an array
    // is shown by its type name instead of its contents.
    EXPECT_EQ(line.substr(12), std::string("3 ") + "あ" + " 1.500000 [INT_ARRAY] ");
}

TEST_F(General, SkipModesAndBits)
{
    struct Case { const char* fn; int bits; };
    // The bits are 1 for skip-all, 2 for read-text skip and 4 for auto-advance. Starting from 7
    // makes a mode prove that it clears the bits it does not want, not merely that it sets its
    // own.
    for (Case c : {Case{"set_skip_mode", 0}, Case{"set_skip_mode4", 1}, Case{"set_skip_mode3", 4}}) {
        SCOPED_TRACE(c.fn);
        CallInt("set_skip_bits", {I(7)});
        CallInt(c.fn, {});
        EXPECT_EQ(CallInt("get_skip_bits", {}), c.bits);
    }
    // mode 1: skip all unless the fast-mode flag makes it a read-text skip
    CallInt("set_read_skip_mode", {I(0)});
    CallInt("set_skip_mode1", {});
    EXPECT_EQ(CallInt("get_skip_bits", {}), 1);
    CallInt("set_read_skip_mode", {I(1)});
    CallInt("set_skip_mode1", {});
    EXPECT_EQ(CallInt("get_skip_bits", {}), 2);
    CallInt("set_read_skip_mode", {I(0)});
    // read-text skip holds only over text already read
    g_alreadyRead = 0;
    EXPECT_EQ(CallInt("is_skipping", {}), 0);
    // Asking is_skipping has a side effect: over unread text it clears the read-text flag. That is
    // why the bits must be set again before the next question, even though g_alreadyRead is
    // changed to 1.
    EXPECT_FALSE(g_skip.readText);   // switched off by the test
    CallInt("set_skip_bits", {I(2)});
    g_alreadyRead = 1;
    EXPECT_EQ(CallInt("is_skipping", {}), 1);
    // The result tells whether this call changed anything, so the second one gives 0. Disabling
    // does not nest: a single enable_skip undoes both calls, and the read-text flag survives in
    // between.
    EXPECT_EQ(CallInt("disable_skip", {}), 1);
    EXPECT_EQ(CallInt("disable_skip", {}), 0);
    EXPECT_EQ(CallInt("is_skipping", {}), 0);
    CallInt("enable_skip", {});
    EXPECT_EQ(CallInt("is_skipping", {}), 1);
    // skip without drawing only when the host allows it
    CallInt("set_skip_bits", {I(0)});
    CallInt("skip_without_drawing", {});
    EXPECT_EQ(CallInt("is_skip_without_drawing", {}), 0);
    // Without this hook the request just above had no effect. Once the host agrees, the same call
    // switches the mode on, and stopping it returns 1 the first time and 0 when it is already off.
    g_frameHooks.skipWithoutDrawingAllowed = [] { return true; };
    CallInt("skip_without_drawing", {});
    EXPECT_EQ(CallInt("is_skip_without_drawing", {}), 1);
    EXPECT_EQ(CallInt("stop_skip_without_drawing", {}), 1);
    EXPECT_EQ(CallInt("get_skip_bits", {}), 0);
    EXPECT_EQ(CallInt("stop_skip_without_drawing", {}), 0);
}

TEST_F(General, TextFilesReadFieldsLinesAndComments)
{
    std::string path = "vmrt_fields.txt";   // a loose file of the current folder
    {
        // The inner block closes the stream, and so writes the file out, before file_open reads
        // it.
        std::ofstream f(path);
        // Reading passes over the comment line and the blank one, then gives 12 and two without
        // its quotes or the note. After three, file_read_line returns what is left of that line,
        // the 4, cut at the semicolon. The last line loses its outer spaces. At the end of the
        // file a string read gives an empty text and an integer read gives 0.
        f << "; a comment line\n\n  12 , \"two\" // note\nthree,4;x\n   rest of line  \n";
    }
    const char* home = std::getenv("HOME");
    std::string proposed;
    int32_t h = CallInt("file_open", {S(path.c_str())});
    if (h == 0) GTEST_SKIP() << "the resource search does not open absolute paths here";
    EXPECT_EQ(CallInt("file_read_int", {I(h)}), 12);
    EXPECT_EQ(CallStr("file_read_string", {I(h)}), "two");
    EXPECT_EQ(CallStr("file_read_string", {I(h)}), "three");
    EXPECT_EQ(CallStr("file_read_line", {I(h)}), "4");
    EXPECT_EQ(CallStr("file_read_line", {I(h)}), "rest of line");
    EXPECT_EQ(CallStr("file_read_string", {I(h)}), "");
    EXPECT_EQ(CallInt("file_read_int", {I(h)}), 0);
    EXPECT_EQ(CallInt("file_close", {I(h)}), 0);
    std::remove(path.c_str());
    (void)home;
}

TEST_F(General, LongLinesOfATextFileGoOnAsTheNextLineInWholeCharacters)
{
    // The reader keeps 511 bytes of a line; the rest is the next line. A cut that would fall
    // inside a double-byte character leaves the whole character for the next line.
    auto repeat = [](const char* piece, int n) { std::string r; while (n-- > 0) r += piece; return r; };
    struct Case { const char* what; std::string line; std::vector<std::string> reads; };
    // Kana take two bytes. 255 of them make 510 bytes, and the 256th would straddle byte 511, so
    // it moves on with the other 44. With a leading "a" the same 255 fill 1 + 510 = 511 bytes
    // exactly. After 510 z, the two bytes of 表 no longer fit and begin the next line.
    const Case cases[] = {
        {"511 bytes", std::string(511, 'x'), {std::string(511, 'x')}},
        {"512 bytes", std::string(512, 'y'), {std::string(511, 'y'), "y"}},
        {"300 kana (600 bytes)", repeat("あ", 300), {repeat("あ", 255), repeat("あ", 45)}},
        {"a and 300 kana", "a" + repeat("い", 300), {"a" + repeat("い", 255), repeat("い", 45)}},
        {"a field past the cut", std::string(510, 'z') + "表,42", {std::string(510, 'z'), "表,42"}},
    };
    std::string path = "vmrt_long.txt";   // a loose file of the current folder
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        { std::ofstream(path, std::ios::binary) << c.line << "\r\nend\r\n"; }
        int32_t h = CallInt("file_open", {S(path.c_str())});
        ASSERT_NE(h, 0);
        for (const std::string& want : c.reads) EXPECT_EQ(SjisToUtf8(CallStr("file_read_line", {I(h)}).c_str()), SjisToUtf8(want.c_str()));
        // Reading "end" next proves that the pieces add up to the line and that its CR LF gives no
        // extra empty line, even when the text is exactly 511 bytes long.
        EXPECT_EQ(CallStr("file_read_line", {I(h)}), "end");
        CallInt("file_close", {I(h)});
    }
    // Fields of a split line: the piece after the cut is read as a line of its own.
    { std::ofstream(path, std::ios::binary) << std::string(510, 'z') << "表,42\n"; }
    int32_t h = CallInt("file_open", {S(path.c_str())});
    ASSERT_NE(h, 0);
    // The cut acts as a field separator here: the z field ends where the first piece ends,
    // although no comma follows it in the file.
    EXPECT_EQ(CallStr("file_read_string", {I(h)}), std::string(510, 'z'));
    EXPECT_EQ(SjisToUtf8(CallStr("file_read_string", {I(h)}).c_str()), SjisToUtf8("表"));
    EXPECT_EQ(CallInt("file_read_int", {I(h)}), 42);
    CallInt("file_close", {I(h)});
    std::remove(path.c_str());
}

TEST_F(General, FileHandlesFromScriptsAreChecked)
{
    for (int32_t h : {0, -1, 5, 0x7FFFFFFF}) {
        SCOPED_TRACE(h);
        EXPECT_EQ(CallStr("file_read_line", {I(h)}), "");
        EXPECT_EQ(CallInt("file_close", {I(h)}), 0);
        // file_write_line returns the handle it was given even when that names no open file, so
        // its result is no sign that anything was written.
        EXPECT_EQ(CallInt("file_write_line", {I(h), S("x")}), h);
    }
}

TEST_F(General, FileCreateWritesAtTheProposedPathHeadless)
{
    // The engine's names are Shift-JIS; on disk the file is named in UTF-8 in the desktop
    // folder, whose own name may be Japanese too.
    std::string dir = ::testing::TempDir() + SjisToUtf8("デスクトップ");
    ASSERT_TRUE(plat_make_dirs(dir));
    // file_create takes its folder from this variable, so it must be set before the first call.
    setenv("XDG_DESKTOP_DIR", dir.c_str(), 1);
    // 表 ends in the byte 0x5C, which is no folder separator there.
    for (const char* name : {"vmrt_out", "感想", "表示"}) {
        std::string onDisk = SjisToUtf8(name) + ".txt";
        SCOPED_TRACE(onDisk);
        std::remove((dir + "/" + onDisk).c_str());
        // The script passes a bare Shift-JIS name; the extension .txt is added by the built-in,
        // which is why onDisk carries it and the argument does not.
        int32_t h = CallInt("file_create", {S(name)});
        ASSERT_NE(h, 0);
        EXPECT_EQ(CallInt("file_write_line", {I(h), S("line one")}), h);
        // The file is closed before it is read back, so that the written line has reached the
        // disk.
        CallInt("file_close", {I(h)});
        std::ifstream in(dir + "/" + onDisk);
        std::string l;
        std::getline(in, l);
        EXPECT_EQ(l, "line one");
    }
    unsetenv("XDG_DESKTOP_DIR");
}

TEST_F(General, RegistryValuesRoundTrip)
{
    // The stored values go below the temporary folder instead of the user's own settings. A read
    // without a default falls back to 0 for an integer and to an empty text for a string.
    setenv("XDG_CONFIG_HOME", ::testing::TempDir().c_str(), 1);
    CallInt("reg_write_int", {S("VmrtInt"), I(41)});
    EXPECT_EQ(CallInt("reg_read_int", {S("VmrtInt"), I(5)}), 41);
    EXPECT_EQ(CallInt("reg_read_int", {S("VmrtMissing"), I(5)}), 5);
    EXPECT_EQ(CallInt("reg_read_int", {S("VmrtMissing")}), 0);
    CallInt("reg_write_string", {S("VmrtStr"), S("日本")});
    EXPECT_EQ(CallStr("reg_read_string", {S("VmrtStr"), S("d")}), "日本");
    EXPECT_EQ(CallStr("reg_read_string", {S("VmrtNone")}), "");
    // Texts are read up to 512 bytes, never ending in half a character.
    std::string longText = "a";
    for (int i = 0; i < 300; ++i) longText += "い";
    CallInt("reg_write_string", {S("VmrtLong"), S(longText.c_str())});
    // The stored text has 1 + 300 * 2 = 601 bytes. One "a" and 255 kana make 511, which with the
    // terminator fills the 512 bytes, so the expected cut falls on a character boundary.
    EXPECT_EQ(CallStr("reg_read_string", {S("VmrtLong")}), longText.substr(0, 511));
}

TEST_F(General, WatchTextShowsEternalAndGlobalValues)
{
    VarStore(Value{NameHash("@wi@GLOBAL"), VT_INT, SC_GLOBAL, uint32_t(-3)}, nullptr);
    VarStore(Value{NameHash("@wf!@GLOBAL"), VT_FLOAT, SC_GLOBAL, FloatBits(1.5f)}, nullptr);
    VarStore(Value{NameHash("#ws$@SYS"), VT_STRING, SC_ETERNAL, NewString("文字")}, nullptr);
    std::string want = std::string("-3 1.500000e+00 \"") + "文字" + "\" ??? ??? ";
    EXPECT_EQ(WatchText("@wi  @wf! #ws$@SYS @missing _local"), want);
    EXPECT_EQ(WatchText(""), "");
    Value* e = VarFindEngineWide(NameHash("#ws$@SYS"));
    ASSERT_NE(e, nullptr);
    // The string must be released before its slot is overwritten, or its reference would be lost.
    // The entry itself stays, with the same hash and a plain 0.
    ValueRelease(*e);
    *e = Value{e->hash, VT_INT, SC_ETERNAL, 0};
}

static uint32_t g_heldClicks[3];
// Returns the stored clicks of a button and zeroes them, so a later read of the same button finds
// none.
static uint32_t TakeHeld(int b) { uint32_t c = g_heldClicks[b]; g_heldClicks[b] = 0; return c; }
static bool Held() { return true; }

TEST_F(General, SkipKeyWithTheRightButtonCancelsReadTextSkip)
{
    g_alreadyRead = 1;
    g_frameHooks.skipKeyHeld = Held;
    EXPECT_TRUE(SkipTest());                     // the key skips text already read
    g_skip.readText = true;
    g_frameHooks.rightButtonDown = Held;
    g_frameHooks.takeClick = TakeHeld;
    g_heldClicks[0] = g_heldClicks[1] = g_heldClicks[2] = 99;
    // The right button beats the skip key held at the same time. Besides clearing the read-text
    // flag, the test takes the clicks of the three buttons, so they cannot act on whatever comes
    // next.
    EXPECT_FALSE(SkipTest());
    EXPECT_FALSE(g_skip.readText);
    EXPECT_EQ(g_heldClicks[0] + g_heldClicks[1] + g_heldClicks[2], 0u);   // the clicks are consumed
    // auto-advance counts only with the script's permission
    ResetFrameHooks();
    // With the hooks reset, neither key nor button plays a part and the auto-advance flag alone
    // decides. Withdrawing the permission makes SkipTest false but leaves the flag set, as
    // is_auto_advance still shows.
    g_skip.autoAdvance = true;
    EXPECT_TRUE(SkipTest());
    CallInt("allow_auto_advance", {I(0)});
    EXPECT_FALSE(SkipTest());
    EXPECT_EQ(CallInt("is_auto_advance", {}), 1);
}

TEST_F(General, AlwaysReadObjectsCountAsRead)
{
    Asm a;
    a.fn("$main@R");
    // Both questions are asked under line number 1, so the second one sees the read mark that the
    // first passage left behind.
    a.line(1); a.builtin("is_read", 0, true); a.storeGlobal("@first@GLOBAL");
    a.line(1); a.builtin("is_read", 0, true); a.storeGlobal("@again@GLOBAL");
    a.ret();
    ASSERT_TRUE(a.load("STORY", 10));
    StartAt("$main@R");
    EXPECT_EQ(CallInt("set_always_read", {S("prologue.vko,story.vko")}), 0);
    // The list is kept in upper case, which lets the lower-case "story.vko" match the object
    // loaded as STORY.
    EXPECT_EQ(g_alwaysReadList, "PROLOGUE.VKO,STORY.VKO");
    EXPECT_EQ(Run(), YIELD_END);
    EXPECT_EQ(GlobalInt("@first@GLOBAL"), 1);   // a line never shown, but the object is listed
    // The first run ended its thread, so a new one is needed. It must be in mainThread before the
    // next CallInt, which makes that thread current.
    mainThread = NewScriptThread(0);
    CallInt("set_always_read", {S("")});
    StartAt("$main@R");
    for (ReadMarks* rm = g_readMarksList; rm; rm = rm->next) std::memset(rm->bits, 0, size_t(rm->byteSize));
    EXPECT_EQ(Run(), YIELD_END);
    EXPECT_EQ(GlobalInt("@first@GLOBAL"), 0);
    EXPECT_EQ(GlobalInt("@again@GLOBAL"), 1);   // its read mark was set the first time
}

TEST_F(General, DateAndTimeStringsHaveTheirFormats)
{
    for (const char* fn : {"date_string", "time_string"}) {
        SCOPED_TRACE(fn);
        std::string s = CallStr(fn, {});
        // This must be an ASSERT, because the checks below index up to position 7. The value is
        // the current time, so just the separators and digits can be checked.
        ASSERT_EQ(s.size(), 8u);
        char sep = std::string(fn) == "date_string" ? '/' : ':';
        EXPECT_EQ(s[2], sep);
        EXPECT_EQ(s[5], sep);
        for (int i : {0, 1, 3, 4, 6, 7}) EXPECT_TRUE(s[size_t(i)] >= '0' && s[size_t(i)] <= '9');
    }
}

TEST(GeneralText, DateAndClockFieldsInTheirOrder)
{
    struct Row { int year, mon, day, h, m, sec; const char* date; const char* clock; };
    // std::tm counts years from 1900 and months from 0, so 110 and 7 mean August 2010. The text
    // keeps two digits of the year: 100 becomes 00 and 199 becomes 99.
    const Row rows[] = {
        {110, 7, 18, 9, 5, 3, "10/08/18", "09:05:03"},    // 18 August 2010
        {100, 0, 1, 0, 0, 0, "00/01/01", "00:00:00"},
        {199, 11, 31, 23, 59, 59, "99/12/31", "23:59:59"},
    };
    for (const Row& r : rows) {
        std::tm t{};
        t.tm_year = r.year; t.tm_mon = r.mon; t.tm_mday = r.day;
        t.tm_hour = r.h; t.tm_min = r.m; t.tm_sec = r.sec;
        EXPECT_EQ(DateText(t), r.date);
        EXPECT_EQ(ClockText(t), r.clock);
    }
}

TEST_F(General, DevelopmentSettingsReadTheirDefaultsInDebugModeOnly)
{
    struct Case { const char* fn; int debugDefault; };
    // debugDefault is what the setting reads as in mode 0 with nothing configured. In product mode
    // the answer is 0 for the four of them, so the two log settings are the ones that change with
    // the mode.
    for (Case c : {Case{"report_no_voice", 0}, Case{"report_no_pic", 0}, Case{"log_no_voice", 1}, Case{"log_no_pic", 1}}) {
        SCOPED_TRACE(c.fn);
        g_runMode = 0;
        EXPECT_EQ(CallInt(c.fn, {}), c.debugDefault);
        EXPECT_EQ(CallInt("is_development", {}), 1);
        g_runMode = 1;
        EXPECT_EQ(CallInt(c.fn, {}), 0);
        EXPECT_EQ(CallInt("is_development", {}), 0);
    }
    EXPECT_EQ(CallInt("client_width", {}), 640);
    EXPECT_EQ(CallInt("client_height", {}), 480);
}

static bool LongEntry(const char*, const char*, const char*, std::string& out)
{
    out.clear();
    for (int i = 0; i < 300; ++i) out += "あ";   // 600 bytes: byte 511 is inside a character
    return true;
}

TEST_F(General, EnteredTextIsCutToWholeCharacters)
{
    EXPECT_EQ(CallStr("enter_string", {S("prompt"), S("初期")}), "初期");   // headless: the initial text
    g_frameHooks.enterString = LongEntry;
    std::string s = CallStr("enter_string", {S("prompt")});
    // The limit of 511 bytes falls inside the 256th kana, so the text stops after 255 * 2 = 510
    // bytes.
    EXPECT_EQ(s.size(), 510u);
    EXPECT_EQ(MbLen(s.c_str()), 255);
}

static int g_generalBoxes = 0;
static void CountGeneralBox() { ++g_generalBoxes; }

// Each box built-in answers by the button pressed; the error boxes show nothing in product
// mode (1 for a question, 0 for the plain one). A shown box switches skipping off.
TEST_F(General, BoxesAnswerByTheirButtons)
{
    struct Row { const char* fn; int answer; int runMode; int32_t want; bool shown; };
    // In the product-mode rows of the error boxes the prepared answer is Cancel or No while 1 is
    // expected, which shows that the button is not consulted there.
    const Row rows[] = {
        {"message_box", PLAT_ID_OK, 1, 0, true},
        {"message_box_okcancel", PLAT_ID_OK, 1, 1, true},
        {"message_box_okcancel", PLAT_ID_CANCEL, 1, 0, true},
        {"message_box_yesno", PLAT_ID_YES, 1, 1, true},
        {"message_box_yesno", PLAT_ID_NO, 1, 0, true},
        {"message_box_retrycancel", PLAT_ID_RETRY, 1, 1, true},
        {"message_box_retrycancel", PLAT_ID_CANCEL, 1, 0, true},
        {"warning_box", PLAT_ID_OK, 1, 0, true},
        {"warning_box_okcancel", PLAT_ID_OK, 1, 1, true},
        {"warning_box_yesno", PLAT_ID_NO, 1, 0, true},
        {"question_box", PLAT_ID_OK, 1, 0, true},
        {"question_box_okcancel", PLAT_ID_CANCEL, 1, 0, true},
        {"question_box_yesno", PLAT_ID_YES, 1, 1, true},
        {"question_box_retrycancel", PLAT_ID_RETRY, 1, 1, true},
        {"question_box_retry_cancel", PLAT_ID_RETRY, 1, 1, true},   // the second identifier
        {"error_box", PLAT_ID_OK, 1, 0, false},
        {"error_box_okcancel", PLAT_ID_CANCEL, 1, 1, false},
        {"error_box_yesno", PLAT_ID_NO, 1, 1, false},
        {"error_box_retrycancel", PLAT_ID_CANCEL, 1, 1, false},
        {"error_box", PLAT_ID_OK, 0, 0, true},
        {"error_box_okcancel", PLAT_ID_OK, 0, 1, true},
        {"error_box_yesno", PLAT_ID_NO, 0, 0, true},
        {"error_box_retrycancel", PLAT_ID_RETRY, 0, 1, true},
    };
    std::string dir = ::testing::TempDir() + "vmrt_boxes";
    ASSERT_EQ(std::system(("mkdir -p '" + dir + "'").c_str()), 0);
    SetSaveFolder(dir.c_str());   // the error boxes' log lines go there
    g_frameHooks.beforeDialog = CountGeneralBox;
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.fn << " answer " << r.answer << " mode " << r.runMode);
        g_generalBoxes = 0;
        g_runMode = r.runMode;
        plat_set_box_answer(r.answer);
        // A shown box clears this flag, so it is set again for each row. Afterwards it doubles as
        // evidence: still true means that no box appeared.
        g_skip.all = true;
        EXPECT_EQ(CallInt(r.fn, {S("text"), I(1)}), r.want);
        EXPECT_EQ(g_generalBoxes, r.shown ? 1 : 0);
        EXPECT_EQ(g_skip.all, !r.shown);
    }
    g_runMode = 1;
    g_skip.all = false;
    plat_set_box_answer(0);
    SetSaveFolder(".");
}

// Mode 2 turns read-text skip on and auto-advance off and leaves skip-all as it was.
TEST_F(General, SkipModeTwoKeepsSkipAll)
{
    struct Row { int before, after; };
    // The result is the old bit 1 with bit 2 added and bit 4 removed. For 5, which is 1 + 4, the 4
    // goes, the 1 stays and 2 is added, giving 3.
    for (Row r : {Row{0, 2}, Row{4, 2}, Row{5, 3}, Row{7, 3}, Row{1, 3}}) {
        SCOPED_TRACE(r.before);
        CallInt("set_skip_bits", {I(r.before)});
        CallInt("set_skip_mode2", {});
        EXPECT_EQ(CallInt("get_skip_bits", {}), r.after);
    }
    CallInt("set_skip_bits", {I(0)});
}

// A path of 192 characters or more is refused with the fatal box, and nothing is created.
using GeneralDeathTest = VmrtTest;

TEST_F(GeneralDeathTest, FileCreateRefusesALongPath)
{
    // This style runs the test program afresh for the child process, so the child does not depend
    // on threads that a plain fork would not copy.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::string dir = ::testing::TempDir();
    setenv("XDG_DESKTOP_DIR", dir.c_str(), 1);
    const std::string name(200, 'n');
    const std::string box = SjisToUtf8("ファイル名が長すぎます");
    // The refusal ends the process with code 255, so it can be observed only from a parent.
    // HasSubstr looks for the box text in the child's error output.
    EXPECT_EXIT(CallInt("file_create", {S(name.c_str())}), testing::ExitedWithCode(255), testing::HasSubstr(box));
    unsetenv("XDG_DESKTOP_DIR");
    std::ifstream in(dir + "/" + name + ".txt");
    EXPECT_FALSE(in.good());
}

// A lead byte just before the string's end (damaged text) counts as one character and is
// never read past.
TEST_F(General, LoneLeadByteAtTheEndStaysInsideTheString)
{
    // 0x82 announces a two-byte character, but the terminator follows it. Treating the terminator
    // as its trail byte would step past the end of the string.
    const char* s = "a\x82";
    EXPECT_EQ(CallInt("string_len", {S(s)}), 2);
    EXPECT_EQ(CallStr("string_mid", {S(s), I(1), I(5)}), "\x82");
    EXPECT_EQ(CallStr("string_right", {S(s), I(1)}), "\x82");
    EXPECT_EQ(CallStr("string_upper", {S(s)}), "A\x82");
    EXPECT_EQ(CallInt("string_find", {S(s), S("\x82")}), 1);
    EXPECT_NE(CallInt("string_icmp", {S(s), S("A")}), 0);
}

// The text from the arguments is cut to 511 bytes, never inside a two-byte character.
TEST_F(General, ArgumentTextIsCutToWholeCharacters)
{
    std::string dir = ::testing::TempDir() + "vmrt_cut";
    ASSERT_EQ(std::system(("mkdir -p '" + dir + "' && rm -f '" + dir + "/debugout.log'").c_str()), 0);
    SetSaveFolder(dir.c_str());
    // In edge the 510 y are followed by a two-byte character that would occupy bytes 511 and 512,
    // so it has to be dropped whole, leaving 510 rather than 511.
    const std::string longText(600, 'x'), edge = std::string(510, 'y') + "あ";
    g_runMode = 0;
    CallInt("debug_print", {S(longText.c_str()), I(5)});
    CallInt("debug_print", {S(edge.c_str())});
    CallInt("debug_print", {S("short"), I(5)});
    g_runMode = 1;
    SetSaveFolder(".");
    std::ifstream in(dir + "/debugout.log");
    struct Row { size_t length; char last; };
    // The rows follow the order of the three calls. Cut texts lose their trailing space and what
    // came after, so they end in x or y; "short 5 " is 5 + 1 + 1 + 1 = 8 bytes and keeps its final
    // space.
    for (Row r : {Row{511, 'x'}, Row{510, 'y'}, Row{8, ' '}}) {
        std::string line;
        ASSERT_TRUE(std::getline(in, line));
        ASSERT_GT(line.size(), 12u);
        std::string text = line.substr(12);
        EXPECT_EQ(text.size(), r.length);
        EXPECT_EQ(text.back(), r.last);
    }
}
