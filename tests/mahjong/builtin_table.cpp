// builtin_table.cpp -- every test here runs with the script machine's and the mahjong rows in
// the dispatcher's table, as the host assembles them at start-up.
#include "mahjong/mahjong.h"
#include "vm/vm.h"
#include <gtest/gtest.h>

namespace {
struct BuiltinTable : ::testing::Environment {
    void SetUp() override { vm_install_builtins(); mahjong_install_builtins(); }
};
const ::testing::Environment* const kTable = ::testing::AddGlobalTestEnvironment(new BuiltinTable);
} // namespace
