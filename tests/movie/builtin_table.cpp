// builtin_table.cpp -- every test here runs with the script machine's and the sound built-in
// rows (the movie rows among them) in the dispatcher's table, as the host assembles it.
#include "sound/sound.h"
#include "vm/vm.h"
#include <gtest/gtest.h>

namespace {
struct BuiltinTable : ::testing::Environment {
    void SetUp() override { vm_install_builtins(); sound_install_builtins(); }
};
const ::testing::Environment* const kTable = ::testing::AddGlobalTestEnvironment(new BuiltinTable);
} // namespace
