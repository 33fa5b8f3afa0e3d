// builtin_rows.cpp -- the mahjong rows of the built-in table (mahjong/builtins.def).
#include "mahjong/mahjong.h"
#include "vm/vm.h"

#define BUILTIN VM_BUILTIN_DECLARE
#include "mahjong/builtins.def"
#undef BUILTIN

static const BuiltinRow kMahjongRows[] = {
#define BUILTIN VM_BUILTIN_ROW
#include "mahjong/builtins.def"
#undef BUILTIN
};

void mahjong_install_builtins()
{
    vm_add_builtins(kMahjongRows, static_cast<int>(sizeof kMahjongRows / sizeof kMahjongRows[0]));
}
