// command.h -- runs a program the way a user's shell does, for the tests that start velkin
// and the tools as their own processes.
#pragma once
#include <cstdio>
#include <string>
#include <sys/wait.h>

struct CommandResult { int code; std::string output; };

// Runs the shell command line and collects its standard output (join stderr with 2>&1);
// code is the exit status, -1 when it was killed or could not start.
inline CommandResult RunCommand(const std::string& commandLine)
{
    CommandResult r{-1, ""};
    FILE* p = popen(commandLine.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
    int status = pclose(p);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}
