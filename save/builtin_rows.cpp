// builtin_rows.cpp -- the save rows of the built-in table (save/builtins.def).
#include "save/save.h"
#include "vm/vm.h"

#define BUILTIN VM_BUILTIN_DECLARE
#include "save/builtins.def"
#undef BUILTIN

static const BuiltinRow kSaveRows[] = {
#define BUILTIN VM_BUILTIN_ROW
#include "save/builtins.def"
#undef BUILTIN
};

void save_install_builtins() { vm_add_builtins(kSaveRows, static_cast<int>(sizeof kSaveRows / sizeof kSaveRows[0])); }
