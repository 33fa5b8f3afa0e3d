// programs_test.cpp -- every program a user or author runs answers --help and --version on
// standard output with exit status 0 (help2man makes the manual pages from them).
#include "tests/support/command.h"
#include <gtest/gtest.h>
#include <regex>
#include <string>

namespace {

// stderr is dropped: an answer printed there would not reach the manual page.
CommandResult Ask(const std::string& program, const char* option)
{
    return RunCommand(std::string(VELKIN_BINARY_DIR "/") + program + " " + option + " 2>/dev/null");
}

TEST(Programs, EveryProgramAnswersHelpAndVersion)
{
    const char* programs[] = {"velkin", "tools/compiler/velkin-compile", "tools/arc/velkin-arc",
                              "tools/img/velkin-img", "tools/save/velkin-save", "tools/builtin-docs/velkin-builtin-docs"};
    for (const char* path : programs) {
        std::string name = std::string(path).substr(std::string(path).rfind('/') + 1);
        CommandResult help = Ask(path, "--help");
        EXPECT_EQ(help.code, 0) << name;
        EXPECT_NE(help.output.find("Usage: " + name), std::string::npos) << name << "\n" << help.output;
        CommandResult version = Ask(path, "--version");
        EXPECT_EQ(version.code, 0) << name;
        EXPECT_TRUE(std::regex_match(version.output, std::regex(name + " [0-9]+\\.[0-9]+\\.[0-9]+\n"))) << name << ": " << version.output;
    }
}

} // namespace
