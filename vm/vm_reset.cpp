// vm_reset.cpp -- the script machine's reset: what a fresh start of the main script finds.
#include "vm/vm_reset.h"
#include "vm/frameloop.h"
#include "vm/thread.h"
#include "vm/vm.h"

static int g_resetCount = 0;

int VmResetCount() { return g_resetCount; }

ScriptThread* VmReset()
{
    // The read marks come first, before "start" is loaded, so that START.VKO binds to the
    // marks of the last run rather than to a fresh record of its own.
    if (g_resetCount++ == 0) LoadReadMarks();
    DropTemporaryEvents();
    ResetVmTiming();
    VarTableClear(g_globalVars);
    // Releasing a thread drops its frames, values and registrations; the current one too.
    while (g_threadList) ReleaseThread(g_threadList);
    MakeCurrent(nullptr);
    ScriptThread* main = NewScriptThread(0);
    MakeCurrent(main);
    return main;
}
