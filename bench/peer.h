// peer.h -- the benchmarks that set a peer program beside ours measure both this way: the CPU
// time of our process, and that of the peer run as its own process pinned to our core; their
// files live in a folder of their own, and what they cannot go on without ends the run.
#pragma once
#include "platform/platform.h"
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <string>
#include <vector>

// "bench_NAME: what" on stderr, and the run ends.
[[noreturn]] inline void BenchDie(const std::string& what)
{
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, what.c_str());
    std::exit(1);
}

// A new folder for the benchmark's files, "/tmp/velkin_bench_NAME_XXXXXX".
inline std::string BenchFolder()
{
    std::string path = std::string("/tmp/velkin_") + program_invocation_short_name + "_XXXXXX";
    if (!mkdtemp(path.data())) BenchDie("cannot make " + path);
    return path;
}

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

// Keeps this process on the core it runs on now and returns that core, for the peer to be
// pinned to as well: cores of this machine differ in speed.
inline int PinToThisCore()
{
    int cpu = sched_getcpu();
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    if (sched_setaffinity(0, sizeof set, &set) != 0) std::perror("sched_setaffinity");
    return cpu;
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

// The same, ending the run when the peer fails.
inline double PeerCpuOrDie(const std::vector<std::string>& argv, int cpu, const std::string& dir)
{
    double cpu_s = PeerCpu(argv, cpu, dir);
    if (cpu_s < 0) BenchDie("the peer " + argv[0] + " failed");
    return cpu_s;
}
