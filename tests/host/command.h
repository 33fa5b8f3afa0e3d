// command.h -- runs a program the way a user's shell does, for the tests that start velkin
// and the tools as their own processes.
#pragma once
#include <string>

struct CommandResult { int code; std::string output; };
// Runs the shell command line and collects its standard output (join stderr with 2>&1);
// code is the exit status, -1 when it was killed or could not start.
CommandResult RunCommand(const std::string& commandLine);
