// builtin_table.cpp -- every test here runs with the built-in rows of the save subsystem and of
// every layer below it in the dispatcher's table, as the host assembles them at start-up.
#include "graphics/graphics.h"
#include "save/save.h"
#include "sound/sound.h"
#include "text/text.h"
#include "vm/vm.h"
#include <gtest/gtest.h>

namespace {
struct BuiltinTable : ::testing::Environment {
    void SetUp() override
    {
        vm_install_builtins();
        graphics_install_builtins();
        sound_install_builtins();
        text_install_builtins();
        save_install_builtins();
    }
};
const ::testing::Environment* const kTable = ::testing::AddGlobalTestEnvironment(new BuiltinTable);
} // namespace
