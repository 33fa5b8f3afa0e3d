// run_test.cpp -- compiled scripts run on the VM: arithmetic and conversions, statements,
// switch tests, click clauses, finally, exits, cross-object calls and message text.
#include "helpers.h"
#include "../vm/fixture.h"
#include "services/services.h"
#include "platform/base.h"
#include "platform/platform.h"
#include "vm/object.h"
#include "vm/thread.h"
#include "vm/vm.h"
#include <gtest/gtest.h>
#include <cstdio>
#include <functional>

namespace {

// Text of a value: ints as %d, floats as %g, strings as their (Shift-JIS) text.
std::string Show(const Value& v)
{
    char b[64];
    switch (v.type) {
    case VT_INT: std::snprintf(b, sizeof b, "%d", int32_t(v.payload)); return b;
    // %g drops trailing zeros, so the float 3.0 shows as "3" and the tables cannot tell it from an
    // int by its text; the row's return type does that.
    case VT_FLOAT: std::snprintf(b, sizeof b, "%g", double(AsFloat(v.payload))); return b;
    case VT_STRING: return StrText(v.payload);
    default: std::snprintf(b, sizeof b, "<type %d>", v.type); return b;
    }
}

// One row: the return type, the statements of the body, and the text Show must give for the
// result.
struct RunCase { const char* type; const char* body; const char* result; };

// The VM tests' clean machine, with scripts compiled from source and functions called by their
// full names.
class CompiledRun : public VmTest {
protected:
    // Compiles every row as one function of one object, runs each, and expects no script error.
    template <size_t N> void RunTable(const RunCase (&rows)[N])
    {
        // The array's length is deduced from the argument, so a table can grow without a count to
        // keep in step.
        RunRows(rows, N);
        // No row may raise a script error, and that includes the rows which divide by zero.
        EXPECT_EQ(NewErrors(), 0) << g_lastScriptError;
    }
    void RunRows(const RunCase* rows, size_t n)
    {
        std::string src;
        // Row 0 becomes $r0, row 1 $r1 and so on. All rows share one object, so a single row that
        // does not compile stops the whole table.
        for (size_t i = 0; i < n; ++i)
            src += std::string(rows[i].type) + " $r" + std::to_string(i) + "() {\n" + rows[i].body + "\n}\n";
        ASSERT_TRUE(Load(src));
        // A function without an object in its name belongs to GLOBAL, so the call has to add that
        // part.
        for (size_t i = 0; i < n; ++i)
            EXPECT_EQ(Call("$r" + std::to_string(i) + "@GLOBAL"), rows[i].result) << rows[i].body;
    }
    // Compiles src and loads it as object name; false (with the reason) when either fails.
    ::testing::AssertionResult Load(const std::string& src, const char* name = "TEST")
    {
        CompileResult r = CompileSrc(src);
        // The first report becomes the failure text, so ASSERT_TRUE(Load(...)) shows why a script
        // was refused.
        if (!r.ok) return ::testing::AssertionFailure() << FormatDiag(r.diags[0]);
        if (!LoadObjectFromMemory(name, r.object.data(), r.object.size()))
            return ::testing::AssertionFailure() << "the VM refused the object: " << LastObjectError();
        return ::testing::AssertionSuccess();
    }
    // Calls a function by its full name; the result's text (see Show).
    std::string Call(const std::string& fn, std::vector<Value> args = {})
    {
        // Zeroed, so that there is a defined value to release even when the call returns nothing.
        Value r{};
        bool ok = VmCallForTest(NameHash(fn.c_str()), args.data(), int(args.size()), &r);
        // Call takes over its arguments and releases them once the function is done. A test that
        // passes a string value must not release it again.
        for (const Value& a : args) ValueRelease(a);
        // The text is taken before the release, because a string value is read through its
        // payload.
        std::string s = ok ? Show(r) : "<no return>";
        ValueRelease(r);
        return s;
    }
    // Runs fn on a main thread that prep can adjust (pending clicks), until it returns.
    std::string RunPrepared(const std::string& fn, const std::function<void(ScriptThread*)>& prep)
    {
        ScriptThread* t = RunPreparedAt(NameHash(fn.c_str()), prep, 20, true);
        if (!t) return "<thread gone>";
        // The result is the top entry of the thread's first frame; a stack top of 1 or less means
        // that nothing was left there.
        std::string s = t->frames[0].stackTop > 1 ? Show(t->stack[t->frames[0].stackTop - 1]) : "<none>";
        ReleaseThread(t);
        // The released thread must not stay the current one.
        MakeCurrent(nullptr);
        return s;
    }
};


// Int division by zero gives the dividend times 10000 (7 becomes 70000), float division times
// 100000, and a remainder by zero is 0. Quotients are cut toward zero: -7 / 2 is -3 with remainder
// -1. A true comparison is not always 1: 3 >= 2 and 3.0 < 4.0 give -1, while 3 < 4 gives 1.
// Strings compare without regard to letter case. In a compound assignment to an int the right side
// is cut to an int first, so 10 *= 1.5 stays 10 and does not become 15.
static const RunCase kArithmetic[] = {
    {"int", "var _a = 7, _b = 0; return _a / _b;", "70000"},
    {"int", "var _a = 7, _b = 0; return _a % _b;", "0"},
    {"int", "var _a = -7, _b = 2; return _a % _b;", "-1"},
    {"int", "var _a = -7, _b = 2; return _a / _b;", "-3"},
    {"float", "var _a! = 7.0, _b! = 0.0; return _a! / _b!;", "700000"},
    {"int", "var _a = 3; return _a >= 2;", "-1"},
    {"int", "var _a! = 3.0; return _a! < 4.0;", "-1"},
    {"int", "var _a = 3; return _a < 4;", "1"},
    {"int", "var _a = 3; return _a <= 3;", "1"},
    {"int", "var _a = 3; return _a > 3;", "0"},
    {"int", "return \"ABC\" == \"abc\";", "1"},
    {"int", "return \"abc\" < \"abd\";", "1"},
    {"int", "return \"abc\" != \"ABC\";", "0"},
    {"int", "var _x = 5; var _y = _x++; return _y * 100 + _x;", "506"},
    {"int", "var _x = 5; var _y = --_x; return _y * 100 + _x;", "404"},
    {"int", "var _x = 5; var _y = ++_x; return _y * 100 + _x;", "606"},
    {"int", "var _x = 5; var _y = _x--; return _y * 100 + _x;", "504"},
    {"float", "var _f! = 1.5; _f!++; return _f!;", "2.5"},
    {"float", "var _i = 3, _f! = 0.5; return _i * _f!;", "1.5"},
    {"float", "var _i = 3, _f! = 0.5; return _f! + _i;", "3.5"},
    {"float", "var _i = 1, _f! = 0.25; return _i - _f!;", "0.75"},
    {"int", "var _i; _i = 2.75; return _i;", "2"},
    {"int", "var _i, _f! = -2.75; _i = _f!; return _i;", "-2"},
    {"float", "var _f!; _f! = 3; return _f!;", "3"},
    {"int", "var _i = 10; _i += 2.9; return _i;", "12"},
    {"int", "var _i = 10; _i *= 1.5; return _i;", "10"},
    {"float", "var _f! = 1.0; _f! *= 3; return _f!;", "3"},
    {"float", "var _f! = 1.0; _f! /= 4; return _f!;", "0.25"},
    {"float", "var _f! = 1.0; _f! -= 3; return _f!;", "-2"},
    {"int", "var _i = 10; _i %= 4; _i <<= 3; _i >>= 1; _i |= 1; _i &= 13; _i ^= 3; return _i;", "10"},
    {"int", "var _i = -16; return _i >> 2;", "-4"},
    {"int", "var _i = 1, _n = 33; return _i << _n;", "2"},
    {"int", "var _i = 6; return _i & 3 | 8 ^ 1;", "11"},
    {"int", "var _f! = 0.0; return !_f!;", "1"},
    {"int", "var _f! = 2.5; return !_f!;", "0"},
    {"int", "var _f! = 0.5; return _f! && 1;", "1"},
    {"int", "var _f! = 0.5, _z = 0; return _z || _f!;", "1"},
    {"int", "var _i = 5; return -_i;", "-5"},
    {"float", "var _f! = 1.5; return -_f!;", "-1.5"},
    {"float", "var _f! = 1.5; return -(_f! + 1);", "-2.5"},
    {"int", "var _i = 0; return ~_i;", "-1"},
    {"int", "var _i = 0; return !_i;", "1"},
    {"int", "var _i = 4; return !(_i - 4);", "1"},
    {"int", "var _i = 5; return +(_i + 1);", "6"},
    {"float", "var _f! = 5.5; return +(_f! + 1);", "6.5"},
    {"int", "var _f! = -2.5; return (int)_f!;", "-2"},
    {"float", "var _i = 7; return (float)_i / 2;", "3.5"},
    {"int", "var _i = 7; return _i / 2;", "3"},
    {"string", "var _s$ = \"ab\"; _s$ += \"cd\"; return _s$ + \"e\";", "abcde"},
    {"string", "return int_to_string(42) + \"!\";", "42!"},
    {"int", "return 7 / 0;", "70000"},
    {"int", "return 2147483647 + 1;", "-2147483648"},
};

// Two rows worth tracing: the long chain goes 10, 2, 16, 8, 9, 9, 10, and 6 & 3 | 8 ^ 1 is 2 | 9 =
// 11, as | binds weaker than both others. A shift count of 33 acts as 1, and 2147483647 + 1 wraps
// to the lowest int.
TEST_F(CompiledRun, ArithmeticAndConversions)
{
    RunTable(kArithmetic);
}

// Indices wrap around: in an array of 5, index 5 is element 0 and -1 is element 4. [1][2] and [1,
// 2] name the same element. Assigning an array shares it, so a write through _b# shows in @a#,
// whereas int_array_copy makes a separate one. Each row creates its array anew, because global
// variables outlive the call and all rows use the same names.
static const RunCase kArrays[] = {
    {"int", "@a# = int_array(5); @a#[5] = 9; return @a#[0];", "9"},
    {"int", "@a# = int_array(5); @a#[-1] = 4; return @a#[4];", "4"},
    {"int", "@a# = int_array(2, 3); @a#[1][2] = 7; var _c# = @a#; return _c#[1, 2] * 10 + _c#[0][2];", "70"},
    {"int", "@a# = int_array(2, 3, 4); @a#[1][2][3] = 5; @a#[1, 2, 3] += 1; return @a#[-1][-1][-1];", "6"},
    {"float", "@b!# = float_array(2); @b!#[0] = 3; return @b!#[0];", "3"},
    {"int", "@a# = int_array(2); @a#[0] = 2.5; return @a#[0];", "2"},
    {"float", "@b!# = float_array(1); @b!#[0] = 1.5; @b!#[0] += 2; return @b!#[0];", "3.5"},
    {"float", "@b!# = float_array(1); @b!#[0] = 1.5; @b!#[0] *= 2; return @b!#[0];", "3"},
    {"float", "@b!# = float_array(1); @b!#[0] = 1.5; @b!#[0] -= 1; return @b!#[0];", "0.5"},
    {"float", "@b!# = float_array(1); @b!#[0] = 1.5; @b!#[0] /= 3; return @b!#[0];", "0.5"},
    {"int", "@a# = int_array(1); @a#[0] = 7; @a#[0] *= 1.5; return @a#[0];", "7"},
    {"int", "@a# = int_array(1); @a#[0] = 7; @a#[0] %= 4; @a#[0] <<= 2; @a#[0] >>= 1; @a#[0] |= 1; @a#[0] &= 7; @a#[0] ^= 2; return @a#[0];", "5"},
    {"int", "@a# = int_array(1); @a#[0] = 7; @a#[0] -= 2; @a#[0] /= 2; return @a#[0];", "2"},
    {"int", "@a# = int_array(1); @a#[0] = 7; var _x = @a#[0]++; return _x * 10 + @a#[0];", "78"},
    {"int", "@a# = int_array(1); @a#[0] = 7; return -@a#[0];", "-7"},
    {"string", "@c$# = string_array(2); @c$#[1] = \"x\"; @c$#[1] += \"y\"; return @c$#[1] + @c$#[0];", "xy"},
    {"int", "@a# = int_array(3); var _b# = @a#; _b#[1] = 5; return @a#[1];", "5"},
    {"int", "@a# = int_array(3); var _b# = int_array_copy(@a#); _b#[1] = 5; return @a#[1];", "0"},
    {"int", "@a# = int_array(3); var _b# = @a#; return (_b# == @a#) * 10 + (_b# != @a#);", "10"},
};

TEST_F(CompiledRun, Arrays)
{
    RunTable(kArrays);
}

// Locals without a value start at 0 or as the empty string, and many rows rely on it. A continue
// inside a switch goes to the loop around it, while a break leaves only the switch: with _i from 1
// to 5, 2 is skipped and 4 is still added, so 1 + 3 + 4 + 5 = 13. In the nested loops break ends
// the inner one alone: two counts each for _i 0 and 1, none for 2, makes 4. A bare return gives
// the zero or empty value of the function's type.
static const RunCase kStatements[] = {
    {"int", "var _i, _s; while (_i < 10) { _s += _i; _i++; } return _s;", "45"},
    {"int", "var _n; do { _n++; } while (0); return _n;", "1"},
    {"int", "var _n; do { _n++; } while (_n < 5); return _n;", "5"},
    {"int", "var _i, _s; for (_i = 0; _i < 100; _i++) { if (_i % 2 == 0) continue; if (_i > 7) break; _s += _i; } return _s;", "16"},
    {"int", "var _s; for (var _i = 3; _i; _i--) _s = _s * 10 + _i; return _s;", "321"},
    {"int", "var _i, _s; for (;;) { if (++_i > 4) break; _s += _i; } return _s;", "10"},
    {"int", "var _i, _j, _s; for (_i = 0; _i < 3; _i++) for (_j = 0; _j < 3; _j++) { if (_j == 1) continue; if (_i == 2) break; _s++; } return _s;", "4"},
    {"int", "var _i, _s; while (_i < 5) { _i++; switch (_i) { case 2: continue; case 4: break; } _s += _i; } return _s;", "13"},
    {"int", "var _x = 5; if (_x > 3) return 1; else return 2;", "1"},
    {"int", "var _x = 1; if (_x > 3) return 1; else if (_x > 0) return 2; else return 3;", "2"},
    {"int", "var _x = 0; if (_x) _x = 5; return _x;", "0"},
    {"int", "var _s$ = \"a\"; if (_s$) return 1; return 0;", "1"},
    {"int", "var _s$; if (_s$) return 1; return 0;", "0"},
    {"int", "var _i; again: _i++; if (_i < 3) goto again; return _i;", "3"},
    {"int", "var _i = 1; goto skip; _i = 2; skip: return _i;", "1"},
    {"int", "return;", "0"},
    {"float", "return;", "0"},
    {"string", "return;", ""},
    {"int", "@g = 3; #e = 4; %t = 5; return @g * 100 + #e * 10 + %t;", "345"},
};

TEST_F(CompiledRun, Statements)
{
    RunTable(kStatements);
}

TEST_F(CompiledRun, ParametersArriveInOrderAndCallsNest)
{
    // $calls throws away the result of its first call, which must not get in the way of the sum
    // after it. $half receives the int 9 as a float and returns 4.5, which the cast cuts to 4.
    ASSERT_TRUE(Load("int $add(_a, _b) { return _a * 10 + _b; }\n"
                     "int $fact(_n) { if (_n <= 1) return 1; return _n * $fact(_n - 1); }\n"
                     "string $join(_a$, _b$, _n) { var _s$ = _a$; while (_n-- > 0) _s$ += _b$; return _s$; }\n"
                     "float $half(_x!) { return _x! / 2; }\n"
                     "int $calls() { $add(1, 2); return $add(3, 4) + $fact(5) + (int)$half(9); }\n"));
    // Arguments in the wrong order would give 21.
    EXPECT_EQ(Call("$add@GLOBAL", {Int(1), Int(2)}), "12");
    EXPECT_EQ(Call("$fact@GLOBAL", {Int(6)}), "720");
    EXPECT_EQ(Call("$join@GLOBAL", {Str("a"), Str("b"), Int(3)}), "abbb");
    EXPECT_EQ(Call("$calls@GLOBAL"), "158");   // 34 + 120 + 4
    EXPECT_EQ(NewErrors(), 0) << g_lastScriptError;
}

// Which case each switch value reaches.
TEST_F(CompiledRun, SwitchCaseTests)
{
    // The tests are tried from top to bottom and the first that holds wins: -3 satisfies both < 0
    // and <= 5 and gets 20. In $fall case 1 runs on into case 2, so 1 gives 1 + 10 = 11. $tab has
    // a gap at 3, which must reach the default, as must values outside its range. $tabnd has no
    // default, so 9 and 13 keep the 7 it started with.
    ASSERT_TRUE(Load(
        "int $sw(_v) { switch (_v) { case 1: return 10; case < 0: return 20; case > 100: return 30;\n"
        "  case >= 50: return 40; case <= 5: return 50; default: return 60; } }\n"
        "int $swf(_v!) { switch (_v!) { case 2: return 1; case < 1.5: return 2; } return 3; }\n"
        "int $sws(_s$) { switch (_s$) { case \"abc\": return 1; case \"x\": return 2; } return 3; }\n"
        "int $fall(_v) { var _r; switch (_v) { case 1: _r += 1; case 2: _r += 10; break; case 3: _r += 100; } return _r; }\n"
        "int $tab(_v) { switch (_v) { case 0: return 100; case 1: return 101; case 2: return 102; case 4: return 104; default: return -1; } }\n"
        "int $tabnd(_v) { var _r = 7; switch (_v) { case 10: _r = 0; case 11: _r += 1; break; case 12: _r = 12; } return _r; }\n"));
    struct Row { const char* fn; int arg; const char* result; };
    // The values sit on both sides of each limit: 100 is not above 100 and falls to >= 50, giving
    // 40, while 49 matches nothing and 6 is just past <= 5, so both get 60.
    static const Row kRows[] = {
        {"$sw@GLOBAL", 1, "10"}, {"$sw@GLOBAL", -3, "20"}, {"$sw@GLOBAL", 200, "30"}, {"$sw@GLOBAL", 100, "40"},
        {"$sw@GLOBAL", 50, "40"}, {"$sw@GLOBAL", 49, "60"}, {"$sw@GLOBAL", 5, "50"}, {"$sw@GLOBAL", 0, "50"},
        {"$sw@GLOBAL", 6, "60"},
        {"$fall@GLOBAL", 1, "11"}, {"$fall@GLOBAL", 2, "10"}, {"$fall@GLOBAL", 3, "100"}, {"$fall@GLOBAL", 4, "0"},
        {"$tab@GLOBAL", 0, "100"}, {"$tab@GLOBAL", 2, "102"}, {"$tab@GLOBAL", 3, "-1"}, {"$tab@GLOBAL", 4, "104"},
        {"$tab@GLOBAL", 5, "-1"}, {"$tab@GLOBAL", -1, "-1"}, {"$tab@GLOBAL", 1000, "-1"},
        {"$tabnd@GLOBAL", 10, "1"}, {"$tabnd@GLOBAL", 11, "8"}, {"$tabnd@GLOBAL", 12, "12"}, {"$tabnd@GLOBAL", 9, "7"},
        {"$tabnd@GLOBAL", 13, "7"},
    };
    for (const auto& r : kRows) EXPECT_EQ(Call(r.fn, {Int(r.arg)}), r.result) << r.fn << "(" << r.arg << ")";
    // Float arguments are built by hand; the payload carries the bits of the float, not its value
    // as a number.
    Value f2{0, VT_FLOAT, SC_LOCAL, FloatBits(2.0f)}, f1{0, VT_FLOAT, SC_LOCAL, FloatBits(1.0f)}, f9{0, VT_FLOAT, SC_LOCAL, FloatBits(9.0f)};
    EXPECT_EQ(Call("$swf@GLOBAL", {f2}), "1") << "an int case against a float value";
    EXPECT_EQ(Call("$swf@GLOBAL", {f1}), "2");
    // 9.0 matches no case and there is no default, so control goes on behind the switch.
    EXPECT_EQ(Call("$swf@GLOBAL", {f9}), "3");
    EXPECT_EQ(Call("$sws@GLOBAL", {Str("ABC")}), "1") << "letter case is ignored";
    EXPECT_EQ(Call("$sws@GLOBAL", {Str("x")}), "2");
    EXPECT_EQ(Call("$sws@GLOBAL", {Str("y")}), "3");
    EXPECT_EQ(NewErrors(), 0) << g_lastScriptError;
}

TEST_F(CompiledRun, SwitchLeavesTheStackBalanced)
{
    // Thousands of switches in a loop in one call: any value left behind would pile up.
    ASSERT_TRUE(Load("int $many() { var _i, _n; for (_i = 0; _i < 3000; _i++) {\n"
                     " switch (_i % 7) { case 1: _n++; break; case < 3: break; case 5: case 6: _n += 2; }\n"
                     " switch (_i % 4) { case 0: case 1: case 2: _n += 0; } }\n"
                     " return _n; }\n"));
    // 3000 is 428 * 7 + 4, so remainders 0 to 3 turn up 429 times and 4 to 6 turn up 428 times.
    // Remainder 1 adds one each time, 5 and 6 add two each, and the second switch adds nothing:
    // 429 + 1712 = 2141.
    EXPECT_EQ(Call("$many@GLOBAL"), std::to_string(429 + (428 + 428) * 2));
}

TEST_F(CompiledRun, ClickClauses)
{
    // Each function arms one clause and then returns 1, so any other result shows that the jump to
    // hit was taken. The labels return different numbers, which tells the functions apart.
    ASSERT_TRUE(Load("int $cl() { click left goto hit; return 1; hit: return 2; }\n"
                     "int $cr() { click right goto hit; return 1; hit: return 3; }\n"
                     "int $cm() { click middle goto hit; return 1; hit: return 4; }\n"
                     "int $ca() { click any goto hit; return 1; hit: return 5; }\n"
                     "int $off() { click left goto hit; click off; return @armed; hit: return 9; }\n"));
    // Mind the order of the flags: left, right, middle. Every button clause also has a row where
    // only other buttons were pressed, which must not set it off.
    struct Row { const char* fn; int left, right, middle; const char* result; };
    static const Row kRows[] = {
        {"$cl@GLOBAL", 0, 0, 0, "1"}, {"$cl@GLOBAL", 1, 0, 0, "2"}, {"$cl@GLOBAL", 0, 1, 1, "1"},
        {"$cr@GLOBAL", 0, 1, 0, "3"}, {"$cr@GLOBAL", 1, 0, 0, "1"},
        {"$cm@GLOBAL", 0, 0, 1, "4"}, {"$cm@GLOBAL", 1, 1, 0, "1"},
        {"$ca@GLOBAL", 0, 0, 0, "1"}, {"$ca@GLOBAL", 1, 0, 0, "5"}, {"$ca@GLOBAL", 0, 1, 0, "5"}, {"$ca@GLOBAL", 0, 0, 1, "5"},
    };
    for (const auto& r : kRows) {
        // The clicks are set before the function runs, so they are already waiting when the clause
        // is armed.
        std::string got = RunPrepared(r.fn, [&](ScriptThread* t) {
            t->leftClick = r.left; t->rightClick = r.right; t->middleClick = r.middle;
        });
        EXPECT_EQ(got, r.result) << r.fn << " clicks " << r.left << r.right << r.middle;
    }
    // Disarmed clauses leave the frame without targets.
    ScriptThread* t = NewScriptThread(0);
    MakeCurrent(t);
    vm_push_int(0);
    CallFrame* f0 = g_frame;
    PushFrame(t);
    // Takes the 0 pushed above off the caller's share of the stack again.
    f0->stackTop -= 1;
    g_frame->pc = LookupFunction(NameHash("$off@GLOBAL"));
    CallFrame* f1 = g_frame;
    // A value left over from an earlier run must not carry over into this one.
    g_yield = 0;
    RunThread(t);
    // Read after the function has returned but before the thread is released, while its frames can
    // still be looked at.
    EXPECT_EQ(f1->leftTarget, nullptr);
    ReleaseThread(t);
    MakeCurrent(nullptr);
}

TEST_F(CompiledRun, FinallyRunsOnReturnAndKeepsTheResult)
{
    // The block is written first but runs when the function returns, on either of the two returns,
    // and its assignments do not disturb the value on its way out: 5 * 10 + 6 = 56.
    ASSERT_TRUE(Load("int $f(_x) { finally { @fin += 1; @seen = _x; } if (_x) return 5; return 6; }\n"
                     "int $outer() { var _r = $f(1) * 10 + $f(0); return _r; }\n"));
    EXPECT_EQ(Call("$outer@GLOBAL"), "56");
    // One run for each of the two calls. @seen holds the argument of the later call, 0, which
    // shows that parameters are still readable in the block.
    EXPECT_EQ(int32_t(VarFindEngineWide(NameHash("@fin@GLOBAL"))->payload), 2);
    EXPECT_EQ(int32_t(VarFindEngineWide(NameHash("@seen@GLOBAL"))->payload), 0);
}

TEST_F(CompiledRun, ExitJumpResumesTheCallerAtItsTarget)
{
    // The exit in $inner does not return to the statement after the call; $outer goes on at the
    // label it named beforehand.
    ASSERT_TRUE(Load("$inner() { exit; }\n"
                     "int $outer() { exit goto out; $inner(); @skipped = 1; return 1; out: return 7; }\n"));
    EXPECT_EQ(Call("$outer@GLOBAL"), "7");
    // Null means that the variable was never made, so the assignment after the call did not run at
    // all.
    EXPECT_EQ(VarFindEngineWide(NameHash("@skipped@GLOBAL")), nullptr);
}

TEST_F(CompiledRun, CrossObjectCalls)
{
    ASSERT_TRUE(Load("int $twice@LIB(_x) { return _x * 2; }\nstring $tag@LIB(_s$) { return \"<\" + _s$ + \">\"; }\n", "LIB"));
    // 21.9 arrives at the int parameter as 21, so the sum is 42 + 100. $undeclared@LIB is defined
    // in MAIN in spite of its name and below its first use, so the call must be found by full
    // name, not by which object holds it. $tag@LIB is called without any declaration in this
    // source.
    ASSERT_TRUE(Load("int $twice@LIB(_x);\n"
                     "int $main() { return $twice@LIB(21.9) + $undeclared@LIB(); }\n"
                     "int $undeclared@LIB() { return 100; }\n"
                     "string $s() { return $tag@LIB(\"a\"); }\n", "MAIN"));
    EXPECT_EQ(Call("$main@GLOBAL"), "142");
    EXPECT_EQ(Call("$s@GLOBAL"), "<a>");
    EXPECT_EQ(NewErrors(), 0) << g_lastScriptError;
}

// The message instructions as the text subsystem sees them: text pieces, control codes with
// their operands (taken off the stack, first operand on top) and the flushes.
std::string* g_trace;
// The piece ends at its first NUL or after len bytes, whichever comes first, since it need not be
// terminated.
void TraceText(const char* b, int len) { *g_trace += "T[" + std::string(b, strnlen(b, size_t(len))) + "]"; }
void TraceMsg() { *g_trace += "M "; }
void TraceCtrl(const char* b, int len)
{
    std::string code(b, strnlen(b, size_t(len)));
    int n = 0;
    // Only the first letter decides, so a voice code such as v1voice01 falls to the default and
    // takes nothing off the stack. The counts are those after the compiler has filled in what the
    // source left out.
    switch (code[0]) {
    case 'c': case 'l': case 'o': n = 2; break;
    case 'f': n = 5; break;
    case 'g': n = 6; break;
    case 's': case 't': case 'x': case 'd': n = 1; break;
    default: n = 0;
    }
    std::string s = "C[" + code;
    // With the first operand on top, popping prints them in the order of the source. One pop too
    // few or too many would spoil the stack for what follows.
    for (int i = 0; i < n; ++i) {
        (s += " ") += Show(vm_top()); // +=: GCC 12 warns falsely (-Wrestrict) on "literal" + a temporary string
        vm_pop();
    }
    *g_trace += s + "]";
}

TEST_F(CompiledRun, MessageTextAndControlCodes)
{
    // The source is UTF-8 while the expected trace is in the tests' own Shift-JIS, so a match also
    // shows that the text was converted. Leaving operands out is part of the test: {c 5}, {g 1, 2}
    // and {f 24} are all shorter than their full form.
    ASSERT_TRUE(Load(U8("$m() {\n"
                        "  var _n = 3;\n"
                        "> Hello {c 0x0000FF, 2}red{c 5}{n}\n"
                        "「こんにちは」{d _n}回目{d 1.5}{d \"!\"}{p}\n"
                        "> {l 10, 20}{o -1, 2}{r}{s 40}{t 500}{x \"ev\"}{w}{z}{v1 voice01}\\\n"
                        "> {g 1, 2}{f 24}{f 20, 10, 25, 1, \"ＭＳ\"}\n"
                        "}\n")));
    std::string trace;
    // The hooks write through this pointer, so it has to be set before the function runs.
    g_trace = &trace;
    g_textHook = TraceText;
    g_messageHook = TraceMsg;
    g_controlHook = TraceCtrl;
    // In the trace below, left-out operands appear as -1 for c, as -99 for g, and as -1 or an
    // empty string for f. A message line ends with a flush, but the backslash at the end of the
    // third one holds it back, so no M stands between v1 and g.
    EXPECT_EQ(Call("$m@GLOBAL"), "0");
    // Each control code (but d, which adds text) first flushes the text before it.
    EXPECT_EQ(trace,
              "T[Hello ]M C[c 255 2]T[red]M C[c 5 -1]C[n]M "
              "T[「こんにちは」]C[d 3]T[回目]C[d 1.5]C[d !]M C[p]M "
              "C[l 10 20]C[o -1 2]C[r]C[s 40]C[t 500]C[x ev]C[w]C[z]C[v1voice01]"
              "C[g 1 2 -99 -99 -99 -99]C[f 24 -1 -1 -1 ]C[f 20 10 25 1 ＭＳ]M ");
}

TEST_F(CompiledRun, LineInstructionsSetReadMarks)
{
    ASSERT_TRUE(Load("$t() {\n> one\n\n> two\n}\n", "MARKS"));
    Call("$t@GLOBAL");
    ReadMarks* rm = g_readMarksList;
    ASSERT_NE(rm, nullptr);
    // The source has five lines, and the count is six because bit 0 stands for no line: a line's
    // number is its bit.
    EXPECT_EQ(rm->lineCount, 6);
    EXPECT_EQ(rm->bits[0], (1 << 2) | (1 << 4) | (1 << 5)) << "lines 2 and 4 and the closing brace ran";
}

// Loops mark the lines they ran, and the line a jump back carried: an if at the end of a loop
// body leaves the line of its skipped branch named before the loop goes round again.
TEST_F(CompiledRun, LoopsMarkTheLinesTheirRoundsRun)
{
    // The expected marks are line numbers of this text, so adding or removing a line here means
    // changing the list below.
    const char* src =
        "$t() {\n"                         // 1
        "    var _i = 0, _n = 0;\n"         // 2
        "    while (_i < 3) {\n"            // 3
        "        _i++;\n"                   // 4
        "        if (_i == 100)\n"          // 5
        "            _n = 1;\n"             // 6: never runs
        "    }\n"                           // 7
        "    for (_i = 0; _i < 2; )\n"      // 8
        "        _i++;\n"                   // 9
        "    for (;;) {\n"                  // 10
        "        if (_n > 1)\n"             // 11
        "            break;\n"              // 12
        "        _n++;\n"                   // 13
        "    }\n"                           // 14
        "    while (_i < 0)\n"              // 15
        "        _n = 7;\n"                 // 16: never runs
        "    for (_i = 5; _i < 0; _i++)\n"  // 17
        "        _n = 8;\n"                 // 18: never runs
        "    return _n;\n"                  // 19
        "}\n";
    ASSERT_TRUE(Load(src, "LOOPS"));
    // _n goes from 0 to 2 in the endless loop, which breaks once _n is above 1; neither 1, 7 nor 8
    // is ever assigned.
    EXPECT_EQ(Call("$t@GLOBAL"), "2");
    ReadMarks* rm = g_readMarksList;
    ASSERT_NE(rm, nullptr);
    // Three bytes hold bits 0 to 23, enough for the 20 lines. They are put together so that bit n
    // of the word is line n.
    uint32_t bits = uint32_t(rm->bits[0]) | uint32_t(rm->bits[1]) << 8 | uint32_t(rm->bits[2]) << 16;
    uint32_t want = 0;
    // 6 is in the list although its assignment is skipped, since the jump back carries that line.
    // 16 and 18 are not, as their loops are never entered, and 20 is missing because the return on
    // 19 comes first.
    for (int line : {1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 13, 15, 17, 19}) want |= 1u << line;
    EXPECT_EQ(bits, want);
}

} // namespace

namespace {
// The value of an assignment inside an expression, as the guide tells it.
static const RunCase kAssignValues[] = {
    {"int", "var _x = 3; return (_x += 2) * 10 + _x;", "55"},
    {"float", "var _f! = 1.5; return _f! *= 2;", "3"},
    {"string", "var _s$ = \"a\"; return _s$ += \"b\";", "ab"},
    {"int", "@a# = int_array(1); @a#[0] = 5; return @a#[0] += 2;", "2"},
    {"int", "@a# = int_array(1); @a#[0] = 5; return @a#[0] *= 3;", "15"},
    {"string", "@c$# = string_array(1); @c$#[0] = \"x\"; return @c$#[0] += \"y\";", "xy"},
    {"int", "var _a, _b; _a = _b = 4; return _a + _b;", "8"},
};
}

// As a rule the value is what was stored: _x becomes 5, so 5 * 10 + 5 = 55. The exception is += on
// an int array element, whose value is the right-hand side: the element goes from 5 to 7 but the
// expression gives 2. With *= on an element (15) and += on a string element ("xy") the stored
// value comes back.
TEST_F(CompiledRun, AssignmentValues)
{
    RunTable(kAssignValues);
}
