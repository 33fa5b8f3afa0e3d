// programs_test.cpp -- every program a user or author runs answers --help and --version on
// standard output with exit status 0 (help2man makes the manual pages from them).
#include <gtest/gtest.h>
#include <cstdio>
#include <regex>
#include <string>
#include <sys/wait.h>

namespace {

struct Answer { int code; std::string out; };

Answer Ask(const std::string& program, const char* option)
{
    // stderr is dropped: an answer printed there would not reach the manual page.
    std::string cmd = std::string(VELKIN_BINARY_DIR "/") + program + " " + option + " 2>/dev/null";
    Answer a{-1, ""};
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return a;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) a.out.append(buf, n);
    int status = pclose(p);
    a.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return a;
}

TEST(Programs, EveryProgramAnswersHelpAndVersion)
{
    const char* programs[] = {"velkin", "tools/compiler/velkin-compile", "tools/arc/velkin-arc",
                              "tools/img/velkin-img", "tools/save/velkin-save", "tools/builtin-docs/velkin-builtin-docs"};
    for (const char* path : programs) {
        std::string name = std::string(path).substr(std::string(path).rfind('/') + 1);
        Answer help = Ask(path, "--help");
        EXPECT_EQ(help.code, 0) << name;
        EXPECT_NE(help.out.find("Usage: " + name), std::string::npos) << name << "\n" << help.out;
        Answer version = Ask(path, "--version");
        EXPECT_EQ(version.code, 0) << name;
        EXPECT_TRUE(std::regex_match(version.out, std::regex(name + " [0-9]+\\.[0-9]+\\.[0-9]+\n"))) << name << ": " << version.out;
    }
}

} // namespace
