// builtin_table.cpp -- every test here runs with the script machine's, the graphics, the sound
// and the text built-in rows in the dispatcher's table, as the host assembles them at start-up.
#include "graphics/graphics.h"
#include "sound/sound.h"
#include "text/text.h"
#include "vm/vm.h"
#include <gtest/gtest.h>

namespace {
struct BuiltinTable : ::testing::Environment {
    void SetUp() override { vm_install_builtins(); graphics_install_builtins(); sound_install_builtins(); text_install_builtins(); }
};
const ::testing::Environment* const kTable = ::testing::AddGlobalTestEnvironment(new BuiltinTable);
} // namespace
