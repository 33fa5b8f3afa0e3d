// builtin_table.cpp -- every test here runs with the whole built-in table, as the host
// assembles it at start-up.
#include "host/hostmain.h"
#include <gtest/gtest.h>

namespace {
struct BuiltinTable : ::testing::Environment {
    void SetUp() override { HostInstallBuiltins(); }
};
const ::testing::Environment* const kTable = ::testing::AddGlobalTestEnvironment(new BuiltinTable);
} // namespace
