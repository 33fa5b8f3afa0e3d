// peer.h -- the benchmarks that set a peer program beside ours measure both this way: the CPU
// time of our process, and that of the peer run as its own process pinned to our core.
#pragma once
#include "platform/platform.h"
#include <sys/resource.h>
#include <sys/wait.h>
#include <string>
#include <vector>

inline double RusageSeconds(const rusage& u)
{
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

inline double ProcessCpu()
{
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return RusageSeconds(u);
}

// CPU seconds of argv run in folder dir under taskset on core cpu; -1 when it could not be
// started or failed.
inline double PeerCpu(const std::vector<std::string>& argv, int cpu, const std::string& dir)
{
    std::vector<std::string> pinned = {"taskset", "-c", std::to_string(cpu)};
    pinned.insert(pinned.end(), argv.begin(), argv.end());
    int pid = plat_spawn(pinned, dir.c_str(), false);
    if (pid <= 0) return -1;
    int status = 0;
    rusage u{};
    if (wait4(pid, &status, 0, &u) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return RusageSeconds(u);
}
