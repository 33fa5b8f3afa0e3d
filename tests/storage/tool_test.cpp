// tool_test.cpp -- velkin-arc as authors run it: a folder packed in each version is served by
// the engine's search, extracts back to the same files, and bad input gets the right exit code.
#include "fixture.h"
#include "tests/support/command.h"

// Runs the packer as a separate process through the shell and judges it by exit code, printed text
// and the files it leaves. The fixture skips its tests when the binary cannot be executed. One
// test packs a folder in versions 1 to 3 and reads it back through the engine's own lookup and
// through extraction; the other feeds the tool bad arguments, clashing names and a shortened
// archive.
static std::string Tool() { return std::string(VELKIN_BINARY_DIR) + "/tools/arc/velkin-arc"; }

static int RunTool(const std::string& args, std::string* out = nullptr)
{
    // The quotes keep a build path with spaces in one piece, while args is left for the shell to
    // split. Standard error is merged in, so out holds error messages as well as normal output.
    CommandResult r = RunCommand(std::string("'") + Tool() + "' " + args + " 2>&1");
    if (out) *out = r.output;
    return r.code;
}

class ToolTest : public StorageTest {
protected:
    void SetUp() override
    {
        StorageTest::SetUp();
        if (access(Tool().c_str(), X_OK) != 0) GTEST_SKIP() << "velkin-arc is not built";
    }
};

TEST_F(ToolTest, PackedFolderRoundTrips)
{
    WriteFile("game/A.png", "apng");
    WriteFile("game/sub/deep/b.OGG", std::string(70000, 'b'));
    WriteFile(reinterpret_cast<const char*>(u8"game/背景.png"), "sjis");
    WriteFile("game/tool.exe", "skipped");
    WriteFile("game/backup_1/c.png", "skipped");
    for (int v = 1; v <= 3; ++v) {
        SCOPED_TRACE(v);
        // Without the reset, version 2 would be checked against version 1's index, because
        // registering a V1/V2 archive again keeps the old one.
        StorageResetForTests();
        std::string out;
        ASSERT_EQ(RunTool("pack --version " + std::to_string(v) + " data.arc game", &out), 0) << out;
        ASSERT_EQ(RunTool("verify data.arc", &out), 0) << out;
        ASSERT_EQ(source_register("data", false), v == 3 ? 2 : 1);
        // With no base folder, loose files are out of the search, so the results below can come
        // only from the archive.
        StorageSetBaseFolder("");
        EXPECT_EQ(Res("a.PNG"), "apng");
        EXPECT_EQ(Res("b.ogg"), std::string(70000, 'b'));
        EXPECT_EQ(Res("\x94\x77\x8C\x69.png"), "sjis");
        EXPECT_EQ(Res("tool.exe"), "<none>");
        EXPECT_EQ(Res("c.png"), "<none>");
        ASSERT_EQ(RunTool("list data.arc --names game", &out), 0) << out;
        EXPECT_NE(out.find("sub/deep/b.OGG"), std::string::npos) << out;
        // Files extracted in the previous round would otherwise satisfy the reads below.
        ASSERT_EQ(std::system("rm -rf ex"), 0);
        ASSERT_EQ(RunTool("extract data.arc --names game -C ex", &out), 0) << out;
        EXPECT_EQ(ReadFile("ex/sub/deep/b.OGG"), std::string(70000, 'b'));
        EXPECT_EQ(ReadFile(reinterpret_cast<const char*>(u8"ex/背景.png")), "sjis");
        EXPECT_EQ(ReadFile("ex/A.png"), "apng");
    }
}

TEST_F(ToolTest, ExitCodesAndRefusals)
{
    WriteFile("a/x/Same.png", "1");
    WriteFile("a/y/same.PNG", "2");
    WriteFile("names.txt", "../escape.png\nSame.png\n");
    WriteFile("ok/one.png", "1");
    std::string out;
    // Usage errors give 2 and failed work gives 1. The first command runs twice so that both
    // clashing paths are looked for in the message.
    struct Case { std::string args; int code; const char* says; } cases[] = {
        {"pack dup.arc a", 1, "a/x/Same.png"},
        {"pack dup.arc a", 1, "a/y/same.PNG"},
        {"pack --version 4 x.arc ok", 2, "--version"},
        {"pack x.arc", 2, "Usage"},
        {"frobnicate", 2, "unknown command"},
        {"verify missing.arc", 1, "missing.arc"},
        {"extract ok.arc -C ex", 2, "--names"},
        {"--help", 0, "velkin-arc pack"},
    };
    for (auto& c : cases) {
        EXPECT_EQ(RunTool(c.args, &out), c.code) << c.args << "\n" << out;
        EXPECT_NE(out.find(c.says), std::string::npos) << c.args << "\n" << out;
    }
    struct stat st;
    EXPECT_NE(stat("dup.arc", &st), 0);   // a refused pack leaves nothing behind
    // Packing into the folder being packed leaves the old archive out of the new one.
    ASSERT_EQ(RunTool("pack ok/self.arc ok", &out), 0) << out;
    // Only this second run finds self.arc already in the folder; one.png alone must be counted.
    ASSERT_EQ(RunTool("pack ok/self.arc ok", &out), 0) << out;
    EXPECT_NE(out.find("1 entries"), std::string::npos) << out;
    EXPECT_NE(stat("dup.arc.tmp", &st), 0);
    // A damaged archive fails verify; a name that leaves the target folder is not written.
    ASSERT_EQ(RunTool("pack ok.arc ok", &out), 0) << out;
    std::string arc = ReadFile("ok.arc");
    WriteFile("short.arc", arc.substr(0, arc.size() - 1));
    EXPECT_EQ(RunTool("verify short.arc", &out), 1);
    EXPECT_NE(out.find("damaged"), std::string::npos) << out;
    WriteFile("names.txt", "../one.png\n");
    EXPECT_EQ(RunTool("extract ok.arc --names names.txt -C ex", &out), 1) << out;
    // From ex, ../one.png would land here.
    EXPECT_NE(stat("one.png", &st), 0);
}
