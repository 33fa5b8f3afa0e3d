// builtins.h -- the mahjong built-ins by name, for the catalogue and for tests and tools that
// run them without a script call.
#pragma once

// Runs the mahjong built-in called name with int arguments (first argument first) over the
// game's script variables and returns its result; an unknown name is reported and gives 0.
int MjRunBuiltin(const char* name, const int* args, int argc);
