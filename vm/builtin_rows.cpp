// builtin_rows.cpp -- the script machine's own rows of the built-in table (vm/builtins.def).
#include "vm/vm.h"

#define BUILTIN VM_BUILTIN_DECLARE
#include "vm/builtins.def"
#undef BUILTIN

static const BuiltinRow kVmRows[] = {
#define BUILTIN VM_BUILTIN_ROW
#include "vm/builtins.def"
#undef BUILTIN
};

void vm_install_builtins() { vm_add_builtins(kVmRows, static_cast<int>(sizeof kVmRows / sizeof kVmRows[0])); }
