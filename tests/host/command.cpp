// command.cpp -- the shared runner of command lines for the host tests.
#include "command.h"
#include <cstdio>
#include <sys/wait.h>

CommandResult RunCommand(const std::string& commandLine)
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
