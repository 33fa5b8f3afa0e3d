// vm_reset.h -- the script machine's reset before every start of the main script and every load.
#pragma once

struct ScriptThread;

// The script machine's part of the reset:
//  - the first time only, the read-marks file is read (objects loaded afterwards bind to it);
//  - every event registration that is not permanent goes;
//  - the loop timing returns to its defaults (catch-up, time scale, skip-disabled counter,
//    always-read list);
//  - every global variable is released (the table keeps its room); eternal variables stay;
//  - every script thread is released (thread-scope variables go with them) and a new main
//    thread, id 0, is made current.
// Returns the new main thread.
ScriptThread* VmReset();
// Resets done so far in this run (the first one reads the read marks).
int VmResetCount();
