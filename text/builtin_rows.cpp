// builtin_rows.cpp -- the text rows of the built-in table (text/builtins.def).
#include "text/text.h"
#include "vm/vm.h"

#define BUILTIN VM_BUILTIN_DECLARE
#include "text/builtins.def"
#undef BUILTIN

static const BuiltinRow kTextRows[] = {
#define BUILTIN VM_BUILTIN_ROW
#include "text/builtins.def"
#undef BUILTIN
};

void text_install_builtins() { vm_add_builtins(kTextRows, static_cast<int>(sizeof kTextRows / sizeof kTextRows[0])); }
