// builtin_rows.cpp -- the sound rows of the built-in table (sound/builtins.def).
#include "sound/sound.h"
#include "vm/vm.h"

#define BUILTIN VM_BUILTIN_DECLARE
#include "sound/builtins.def"
#undef BUILTIN

static const BuiltinRow kSoundRows[] = {
#define BUILTIN VM_BUILTIN_ROW
#include "sound/builtins.def"
#undef BUILTIN
};

void sound_install_builtins() { vm_add_builtins(kSoundRows, static_cast<int>(sizeof kSoundRows / sizeof kSoundRows[0])); }
