// builtin_rows.cpp -- the graphics rows of the built-in table (graphics/builtins.def).
#include "graphics/graphics.h"
#include "vm/vm.h"

#define BUILTIN VM_BUILTIN_DECLARE
#include "graphics/builtins.def"
#undef BUILTIN

static const BuiltinRow kGraphicsRows[] = {
#define BUILTIN VM_BUILTIN_ROW
#include "graphics/builtins.def"
#undef BUILTIN
};

void graphics_install_builtins() { vm_add_builtins(kGraphicsRows, static_cast<int>(sizeof kGraphicsRows / sizeof kGraphicsRows[0])); }
