// fuzz_common.h -- what the fuzz targets share: checks that stop the fuzzer, a private working
// folder per fuzzing process, files written whole, and the seed mode.
//
// Seed mode: with VELKIN_FUZZ_SEEDS=DIR set, a target that defines WriteSeeds (through
// FUZZ_SEEDS below) writes its starting corpus into DIR with the engine's own writers and
// ends; fuzz/run does this before each run.
#pragma once
#include "platform/platform.h"
#include "services/services.h"
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// The retry box: every target is linked with --wrap for it (fuzz/CMakeLists.txt), so the
// box answers Retry at once, however often it comes back. A headless run ends after the same
// box came back 20 times, because nobody answers it; here the target does, and a script that
// keeps failing in a loop must not end the fuzzer.
extern "C" void __wrap__Z12HostRetryBoxPKcz(const char*, ...) {}

[[noreturn]] inline void FuzzFail(const char* file, int line, const char* what)
{
    std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, what);
    __builtin_trap();
}
#define FUZZ_CHECK(ok) ((ok) ? (void)0 : FuzzFail(__FILE__, __LINE__, #ok))

inline bool FuzzWriteFile(const std::string& path, const void* data, size_t size)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = (size == 0 || std::fwrite(data, 1, size, f) == size);
    return std::fclose(f) == 0 && ok;
}
inline bool FuzzWriteFile(const std::string& path, const std::string& bytes)
{
    return FuzzWriteFile(path, bytes.data(), bytes.size());
}
inline bool FuzzWriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    return FuzzWriteFile(path, bytes.data(), bytes.size());
}

// Before the working folder changes: libFuzzer reads its arguments after
// LLVMFuzzerInitialize, so relative corpus folders, input files and path options are made
// absolute here, and findings go to the folder the fuzzer was started in (unless an
// -artifact_prefix says otherwise).
inline void FuzzAbsoluteArguments(int* argc, char*** argv)
{
    static std::vector<std::string> args;
    static std::vector<char*> ptrs;
    char cwdBuf[4096];
    if (!getcwd(cwdBuf, sizeof cwdBuf)) std::abort();
    std::string cwd = cwdBuf;
    auto absolute = [&](const std::string& p) { return p.empty() || p[0] == '/' ? p : cwd + "/" + p; };
    bool prefixGiven = false;
    args.assign(*argv, *argv + *argc);
    for (size_t i = 1; i < args.size(); ++i) {
        std::string& a = args[i];
        if (a.empty()) continue;
        if (a[0] != '-') { a = absolute(a); continue; }
        for (const char* flag : {"-artifact_prefix=", "-exact_artifact_path=", "-dict=", "-seed_inputs=",
                                 "-merge_control_file=", "-features_dir="}) {
            size_t n = std::strlen(flag);
            if (a.compare(0, n, flag) == 0) {
                if (std::strcmp(flag, "-artifact_prefix=") == 0) prefixGiven = true;
                a = flag + absolute(a.substr(n));
            }
        }
    }
    if (!prefixGiven) args.push_back("-artifact_prefix=" + cwd + "/");
    if (const char* seeds = std::getenv("VELKIN_FUZZ_SEEDS")) setenv("VELKIN_FUZZ_SEEDS", absolute(seeds).c_str(), 1);
    ptrs.clear();
    for (std::string& a : args) ptrs.push_back(a.data());
    ptrs.push_back(nullptr);
    *argc = int(args.size());
    *argv = ptrs.data();
}

// The sound and movie targets' holding file: `before` bytes of other data, the input's bytes
// (as a sound or a movie lies in an archive), then `after`, which is not part of it.
inline void FuzzWriteHolder(const std::string& path, size_t before, const uint8_t* data, size_t size, const std::string& after)
{
    std::string holder(before, '\x55');
    holder.append(reinterpret_cast<const char*>(data), size);
    holder += after;
    FUZZ_CHECK(FuzzWriteFile(path, holder));
}

// The engine as the fuzz targets run it: headless, product mode (reports are logged, no
// boxes wait), a stepped clock (nothing sleeps), and a fresh folder of this process's own
// (under $TMPDIR) as the current folder, the save folder and $XDG_CONFIG_HOME. Returns that
// folder.
inline std::string FuzzSetUp(int* argc, char*** argv, const char* name)
{
    FuzzAbsoluteArguments(argc, argv);
    plat_set_headless(true);
    plat_set_clock_step(10);
    g_runMode = 1;
    const char* tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/velkin_" + name + "_XXXXXX";
    if (!mkdtemp(tmpl.data()) || chdir(tmpl.c_str()) != 0) std::abort();
    mkdir("savedata", 0755);
    mkdir("config", 0755);
    setenv("XDG_CONFIG_HOME", (tmpl + "/config").c_str(), 1);
    SetSaveFolder(tmpl.c_str());
    return tmpl;
}

// A seed file DIR/seedN.
inline void FuzzSeed(const char* dir, int& n, const void* data, size_t size)
{
    FuzzWriteFile(std::string(dir) + "/seed" + std::to_string(n++), data, size);
}
inline void FuzzSeed(const char* dir, int& n, const std::string& bytes) { FuzzSeed(dir, n, bytes.data(), bytes.size()); }
inline void FuzzSeed(const char* dir, int& n, const std::vector<uint8_t>& bytes) { FuzzSeed(dir, n, bytes.data(), bytes.size()); }

// In LLVMFuzzerInitialize: the seed mode, when asked for.
#define FUZZ_SEEDS(writer)                                                  \
    do {                                                                    \
        if (const char* dir_ = std::getenv("VELKIN_FUZZ_SEEDS")) {          \
            writer(dir_);                                                   \
            std::exit(0);                                                   \
        }                                                                   \
    } while (0)

// With VELKIN_FUZZ_VERBOSE set, targets say on stderr what became of each input (for
// checking seeds and findings by hand).
inline bool FuzzVerbose()
{
    static const bool on = std::getenv("VELKIN_FUZZ_VERBOSE") != nullptr;
    return on;
}
#define FUZZ_SAY(...) (FuzzVerbose() ? (void)std::fprintf(stderr, __VA_ARGS__) : (void)0)

// Files the engine opened for an input are closed again: the lowest free descriptor stays
// near where the first input left it (libraries may keep a few open once they are used).
inline void FuzzCheckFilesClosed()
{
    static int first = -1;
    int fd = dup(0);
    if (fd >= 0) close(fd);
    if (first < 0) first = fd;
    FUZZ_CHECK(fd <= first + 16);
}

// For targets whose seeds all come from the tools (fuzz/run).
inline void FuzzNoSeeds(const char*) {}

// Little-endian helpers for building inputs.
inline void FuzzPut32(std::string& s, uint32_t v)
{
    for (int i = 0; i < 4; ++i) s.push_back(char(v >> (8 * i)));
}
inline void FuzzPut16(std::string& s, uint16_t v)
{
    s.push_back(char(v));
    s.push_back(char(v >> 8));
}
