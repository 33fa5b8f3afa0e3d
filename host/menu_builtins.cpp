// menu_builtins.cpp -- the built-ins of the menus and dialogs (host/builtins.def).
#include "host/dialogs.h"
#include "host/menu.h"
#include "resources/dialogs.h"
#include "text/text.h"
#include "vm/vm.h"

void bi_save_load_dialog(int) { vm_push_int(SlotDialogRun(BiInt(0) != 0, BiInt(1))); }

void bi_config_dialog(int argc)
{
    int page = argc >= 1 ? BiInt(0) : -1;
    vm_push_int(DialogRun(DLG_CONFIG_ALL, page >= 0 && page <= 3 ? page : -1) ? 1 : 0);
}

void bi_menu_command(int) { vm_push_int(MenuCommand(BiInt(0)) ? 1 : 0); }

void bi_config_value(int) { vm_push_int(PreferenceValue(BiStr(0))); }

// The console's speed from the "s" code, or the player's text speed while the console has none.
void bi_text_speed(int)
{
    int s = text_console_speed();
    vm_push_int(s >= 0 ? s : PreferenceValue("MojiSpeed"));
}
