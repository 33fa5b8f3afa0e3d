// catalogue_test.cpp -- the compiler reads the built-in catalogue: argument counts from the
// rows' argument texts, warnings for calls with the wrong count, result types from the rows.
#include "tools/compiler/compiler.h"
#include <gtest/gtest.h>

TEST(Catalogue, ArgumentTextGivesTheCounts)
{
    struct Case { const char* args; int lo, hi; };
    static const Case kCases[] = {
        {"", 0, 0},
        {"int page", 1, 1},
        {"string key[, int default]", 1, 2},
        {"[int a[, int b[, int c]]]", 0, 3},
        {"int source, int x, int y, int width, int height, int destination[, int dx[, int dy[, int level]]]", 6, 9},
        {"any args...", 0, -1},
        {"string object, any args...", 1, -1},
        {"int a, int b, int more...", 2, -1},
    };
    for (const Case& c : kCases) {
        int lo = -5, hi = -5;
        ParseArgumentCounts(c.args, &lo, &hi);
        EXPECT_EQ(lo, c.lo) << c.args;
        EXPECT_EQ(hi, c.hi) << c.args;
    }
}

static CompileResult Compile(const char* src) { return CompileText(src, "test.vks", CompileOptions{}); }

TEST(Catalogue, WrongArgumentCountsWarnAndStillCompile)
{
    CompileResult r = Compile("$a() {\n  @p = page_create(640);\n  @q = max(1);\n  @r = page_len_x(1, 2);\n  debug_print();\n}\n");
    ASSERT_TRUE(r.ok);
    EXPECT_FALSE(r.object.empty());
    ASSERT_EQ(r.warnings.size(), 3u);
    EXPECT_EQ(FormatWarning(r.warnings[0]), "test.vks:2:8: warning: built-in 'page_create' takes 2 to 3 arguments, not 1");
    EXPECT_EQ(FormatWarning(r.warnings[1]), "test.vks:3:8: warning: built-in 'max' takes at least 2 arguments, not 1");
    EXPECT_EQ(FormatWarning(r.warnings[2]), "test.vks:4:8: warning: built-in 'page_len_x' takes 1 argument, not 2");
}

TEST(Catalogue, DeclaredBuiltinsAreAcceptedWithTheirType)
{
    // A declared name is the author's: no count check, the declared result type.
    CompileResult r = Compile("builtin string shop_name;\n$a() {\n  @s$ = shop_name(1, 2, 3);\n}\n");
    ASSERT_TRUE(r.ok) << (r.diags.empty() ? "" : FormatDiag(r.diags[0]));
    EXPECT_TRUE(r.warnings.empty());
}

TEST(Catalogue, ResultTypesComeFromTheRows)
{
    struct Case { const char* src; bool ok; };
    static const Case kCases[] = {
        {"$a() { @s$ = string_mid(\"abc\", 1, 1); }\n", true},
        {"$a() { @f! = sin(30.0); }\n", true},
        {"$a() { @n#[0] = 1; @m# = int_array_copy(@n#); }\n", true},
        {"$a() { @s$ = page_len_x(1); }\n", false},      // an int is not a string
        {"$a() { @i = date_string(); }\n", false},       // nor a string an int
    };
    for (const Case& c : kCases) EXPECT_EQ(Compile(c.src).ok, c.ok) << c.src;
}
