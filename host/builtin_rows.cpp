// builtin_rows.cpp -- the host's rows of the built-in table (host/builtins.def), and the
// assembly of the whole table from every subsystem's rows at start-up.
#include "host/hostmain.h"
#include "graphics/graphics.h"
#include "mahjong/mahjong.h"
#include "save/save.h"
#include "sound/sound.h"
#include "text/text.h"
#include "vm/vm.h"

#define BUILTIN VM_BUILTIN_DECLARE
#include "host/builtins.def"
#undef BUILTIN

static const BuiltinRow kHostRows[] = {
#define BUILTIN VM_BUILTIN_ROW
#include "host/builtins.def"
#undef BUILTIN
};

void HostInstallBuiltins()
{
    vm_install_builtins();
    graphics_install_builtins();
    sound_install_builtins();
    text_install_builtins();
    save_install_builtins();
    mahjong_install_builtins();
    vm_add_builtins(kHostRows, static_cast<int>(sizeof kHostRows / sizeof kHostRows[0]));
}
