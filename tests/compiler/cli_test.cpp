// cli_test.cpp -- the velkin-compile command line: the engine's /s form and its object
// folder, options, listings, exit codes and no half-written output.
#include "helpers.h"
#include "tests/support/command.h"
#include "tests/support/files.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using ToolRun = CommandResult;

// Runs the tool with args (a shell command tail); stdout and stderr together.
ToolRun Tool(const std::string& args)
{
    // The executable path is quoted here, but args goes into the shell line as it stands, so
    // callers quote their own paths. With stderr joined to stdout, a test can look for errors and
    // normal output in the same string.
    return RunCommand(std::string("'") + VELKIN_COMPILE_EXE + "' " + args + " 2>&1");
}

// Each test works in a fresh folder of its own, and the helpers take paths relative to it. Tests
// put dir in front when they build a tool command or call CompileFile.
class CompilerCli : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = MakeTempFolder("compile-test");
        // A fatal failure in SetUp keeps the test body from running. Without it an empty dir would
        // turn "bad.vks" into "/bad.vks", at the root of the file system.
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }
    void Write(const std::string& rel, const std::string& text)
    {
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the tool reads the file. Binary mode keeps line ends as given. Folders are not
        // created here: tests call mkdir before writing into a subfolder.
        std::ofstream(dir + "/" + rel, std::ios::binary) << text;
    }
    bool Exists(const std::string& rel) const { struct stat st; return stat((dir + "/" + rel).c_str(), &st) == 0; }
    std::vector<std::string> Files(const std::string& rel) const
    {
        // Names starting with a dot are left out, which also drops "." and "..". A folder that
        // cannot be opened gives the same empty list as an empty one.
        std::vector<std::string> out;
        if (DIR* d = opendir((dir + "/" + rel).c_str())) {
            while (dirent* e = readdir(d)) if (e->d_name[0] != '.') out.push_back(e->d_name);
            closedir(d);
        }
        // readdir promises no order, and callers compare the whole list with a fixed one.
        std::sort(out.begin(), out.end());
        return out;
    }
    std::string dir;
};

TEST_F(CompilerCli, EngineFormWritesIntoTheObjectFolderBesideTheSource)
{
    mkdir((dir + "/scenario").c_str(), 0777);
    Write("scenario/start.txt", "entry $main() { @x = 1; }\n");
    ToolRun r = Tool("/f /t /d /txt '/s" + dir + "/scenario/start.txt'");
    EXPECT_EQ(r.code, 0) << r.output;
    ASSERT_TRUE(Exists("scenario/obj/start.vko")) << r.output;
    // The same source compiled in this process is the reference, so the tool has to write exactly
    // the bytes the library produces.
    CompileResult same = CompileFile(dir + "/scenario/start.txt", {});
    EXPECT_EQ(ReadTextFile(dir + "/scenario/obj/start.vko"), std::string(same.object.begin(), same.object.end()));
    // Again, with the folder already there; a .vks source too.
    Write("scenario/other.vks", "$f() { }\n");
    EXPECT_EQ(Tool("/f /t /d /txt '/s" + dir + "/scenario/other.vks'").code, 0);
    EXPECT_EQ(Files("scenario/obj"), (std::vector<std::string>{"other.vko", "start.vko"}));
}

TEST_F(CompilerCli, ErrorsAreReportedAndNothingIsWritten)
{
    // Two faulty statements on separate lines: the second message appears only if the compiler
    // carries on after the first error. Columns count from 1, so in "  @x = ;" the semicolon is
    // column 8.
    Write("bad.vks", "$a() {\n  @x = ;\n  _u = 1;\n}\n");
    // An older object is put in place first, so that an early truncation or removal by the failing
    // run would show.
    Write("bad.vko", "previous object");
    ToolRun r = Tool("'" + dir + "/bad.vks'");
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.output.find(dir + "/bad.vks:2:8: expected an expression"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find(dir + "/bad.vks:3:3: unknown local variable"), std::string::npos) << r.output;
    EXPECT_EQ(ReadTextFile(dir + "/bad.vko"), "previous object") << "a failed compile keeps the old object";
    EXPECT_EQ(Files(""), (std::vector<std::string>{"bad.vko", "bad.vks"})) << "no temporary file is left";

    // Engine form: the object folder gets no object either.
    mkdir((dir + "/s").c_str(), 0777);
    Write("s/bad.txt", "$a() { @x = ; }\n");
    EXPECT_EQ(Tool("/f /t /d /txt '/s" + dir + "/s/bad.txt'").code, 1);
    // This holds both when obj was never created and when it was created and left empty, as Files
    // returns an empty list for either.
    EXPECT_EQ(Files("s/obj"), std::vector<std::string>{});
}

TEST_F(CompilerCli, OptionsAndListing)
{
    mkdir((dir + "/inc").c_str(), 0777);
    Write("inc/defs.vks", "const ANSWER = 42;\nint $helper@LIB(_x) { return _x + ANSWER; }\n");
    Write("main.vks", "include \"defs.vks\";\nentry int $main() { @v = $helper@LIB(1); return @v; }\n");
    // Without -I the include is not found.
    ToolRun miss = Tool("'" + dir + "/main.vks'");
    EXPECT_EQ(miss.code, 1);
    EXPECT_NE(miss.output.find("main.vks:1:1: cannot open include file 'defs.vks'"), std::string::npos) << miss.output;
    // The -I value is a separate word here and attached to the option in the next command; both
    // spellings have to work.
    EXPECT_EQ(Tool("-I '" + dir + "/inc' -o '" + dir + "/out.vko' '" + dir + "/main.vks'").code, 0);
    EXPECT_EQ(Tool("-I'" + dir + "/inc' --scramble -o '" + dir + "/x.vko' '" + dir + "/main.vks'").code, 0);
    // The scrambled form is told by the X in its signature, where the plain form has a V.
    EXPECT_EQ(ReadTextFile(dir + "/x.vko").substr(0, 15), "VelkinObjX1.000");

    // Listings of both forms are the same; with the source given, names are resolved.
    ToolRun plain = Tool("--disasm '" + dir + "/out.vko'");
    ToolRun scrambled = Tool("--disasm '" + dir + "/x.vko'");
    EXPECT_EQ(plain.code, 0);
    // The comparison starts at the first line break, so the opening line of each listing may
    // differ while all instructions after it must agree.
    EXPECT_EQ(plain.output.substr(plain.output.find('\n')), scrambled.output.substr(scrambled.output.find('\n')));
    // An object holds hashes in place of names, so without the source a call target is printed as
    // a hex number.
    EXPECT_NE(plain.output.find("CALL         0x"), std::string::npos) << plain.output;
    // The include folder is given again because main.vks names defs.vks without a path.
    ToolRun named = Tool("-I '" + dir + "/inc' --disasm '" + dir + "/out.vko' '" + dir + "/main.vks'");
    EXPECT_NE(named.output.find("$helper@LIB argc 1"), std::string::npos) << named.output;
    EXPECT_NE(named.output.find("@v@GLOBAL"), std::string::npos) << named.output;

    ToolRun damaged = Tool("--disasm '" + dir + "/main.vks'");
    EXPECT_EQ(damaged.code, 1);
    EXPECT_NE(damaged.output.find("not a script object"), std::string::npos);
}

TEST_F(CompilerCli, UsageAndExitCodes)
{
    struct Row { const char* args; int status; const char* shows; };
    // Status 2 stands for a wrong command line, 1 for a source that could not be handled. The
    // sources named in the status 2 rows do not exist either, so the command line has to be
    // checked before a source is opened.
    static const Row kRows[] = {
        {"--help", 0, "Usage: velkin-compile"},
        {"--version", 0, "velkin-compile "},
        {"", 2, "Usage: velkin-compile"},
        {"--bogus x.vks", 2, "unknown option --bogus"},
        {"-o", 2, "-o needs a value"},
        {"-o a.vko b.vks c.vks", 2, "-o takes one source"},
        {"/f /t /d /txt", 2, "/s needs the source path"},
        {"/tmp/velkin-no-such-dir/none.vks", 1, "cannot open"},
    };
    for (const auto& r : kRows) {
        ToolRun got = Tool(r.args);
        EXPECT_EQ(got.code, r.status) << r.args << "\n" << got.output;
        EXPECT_NE(got.output.find(r.shows), std::string::npos) << r.args << "\n" << got.output;
    }
}

TEST_F(CompilerCli, SeveralSourcesEachGetTheirObject)
{
    Write("a.vks", "$a() { }\n");
    Write("b.txt", "$b() { }\n");
    Write("c.vks", "$c() { oops }\n");
    // The run ends with 1 because of c.vks, yet the objects of the other two sources stay. Both
    // .vks and .txt are replaced by .vko, so b.txt gives b.vko.
    ToolRun r = Tool("'" + dir + "/a.vks' '" + dir + "/b.txt' '" + dir + "/c.vks'");
    EXPECT_EQ(r.code, 1) << "one failed";
    EXPECT_TRUE(Exists("a.vko"));
    EXPECT_TRUE(Exists("b.vko"));
    EXPECT_FALSE(Exists("c.vko"));
}

} // namespace

TEST_F(CompilerCli, IncludesAreReadOnceAndCyclesEnd)
{
    // The files include each other and themselves. Reading a.vks leads to b.vks, whose includes of
    // a.vks and of itself must be skipped; then B and $fb are defined, and the second include of
    // a.vks is skipped too. A second reading of b.vks would define $fb twice.
    Write("a.vks", "include \"b.vks\";\ninclude \"a.vks\";\nentry int $main() { return $fb() + B; }\n");
    Write("b.vks", "include \"a.vks\";\ninclude \"b.vks\";\nconst B = 2;\nint $fb() { return 40; }\n");
    CompileResult r = CompileFile(dir + "/a.vks", {});
    ASSERT_TRUE(r.ok) << FormatDiag(r.diags[0]);
    // An error inside an include names the include file and its line.
    Write("c.vks", "include \"bad.vks\";\n$c() { }\n");
    Write("bad.vks", "\n$x() { @y = ; }\n");
    CompileResult bad = CompileFile(dir + "/c.vks", {});
    ASSERT_FALSE(bad.ok);
    EXPECT_EQ(FormatDiag(bad.diags[0]), dir + "/bad.vks:2:13: expected an expression, found ';'");
}

// A compiled game runs on the engine: functions, an array, a loop, a switch and start-up.
// (The reset before the entry point clears global variables; what "$init" leaves for the
// game lives in eternal ones.)
TEST_F(CompilerCli, CompiledGameRunsOnTheEngine)
{
    Write("velkin.env", "TITLE=Compiled\n");
    // The loop stores 0, 10, 20 and 30, so $sum returns 60 and the switch takes its first case.
    // That message also shows #boot, which proves that "$init" ran before $main.
    Write("start.vks",
          "int $sum(_list#, _n) {\n"
          "    var _total = 0;\n"
          "    for (var _i = 0; _i < _n; _i++) _total += _list#[_i];\n"
          "    return _total;\n"
          "}\n"
          "$init() { #boot = 7; }\n"
          "entry $main() {\n"
          "    @list# = int_array(4);\n"
          "    for (var _i = 0; _i < 4; _i++) @list#[_i] = _i * 10;\n"
          "    switch ($sum(@list#, 4)) {\n"
          "    case 60: message_box(\"sum-ok boot=\", #boot); break;\n"
          "    default: message_box(\"sum-wrong\");\n"
          "    }\n"
          "    exit_program();\n"
          "}\n");
    ToolRun c = Tool("'" + dir + "/start.vks'");
    // Without an object the engine run below would say nothing about the compiled code, so the
    // test ends here with the compiler's messages.
    ASSERT_EQ(c.code, 0) << c.output;
    // Configuration and runtime files go to the test folder, not to the user's own, and the empty
    // display variables keep the engine off a running desktop. VELKIN_BINARY_DIR has to be a
    // string literal, as it is joined to its neighbour by adjacency.
    std::string cmd = "XDG_CONFIG_HOME='" + dir + "' XDG_RUNTIME_DIR='" + dir + "' DISPLAY= WAYLAND_DISPLAY= '" +
                      VELKIN_BINARY_DIR "/velkin' --headless --answer=ok --frames 20 '" + dir + "' 2>&1";
    std::string out = RunCommand(cmd).output;
    // message_box joins its arguments with a space, hence the gap before the 7.
    EXPECT_NE(out.find("sum-ok boot= 7"), std::string::npos) << out;
    EXPECT_EQ(out.find("sum-wrong"), std::string::npos) << out;
}
