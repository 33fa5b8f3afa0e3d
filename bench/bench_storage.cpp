// bench_storage.cpp -- resource lookups in a 100,000-entry V3 archive and a 10,000-file folder
// source, the time to index that folder, and archive lookup + open beside opening the same
// kind of loose file by its full path (fopen and plain open()). Prints the ratios at the end.
#include "storage/archive.h"
#include "storage/storage.h"
#include "peer.h"
#include "ratios.h"
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// Times name lookups and opens against an archive source and a folder source, with plain opens of
// loose files as the yardstick. MakeFixtures builds both sources in a fresh folder, makes that
// folder the working directory and registers them before a benchmark runs. The benchmarks then
// share the name lists it filled and the process-wide base folder, which some of them clear for
// their run. RatioReporter gathers the times, and main divides them into ratios before it removes
// the folder.
constexpr int kArcEntries = 100000;
constexpr int kFolderFiles = 10000;

static std::string g_dir;
// Filled before timing starts, so the loops spend nothing on formatting names. g_filePaths holds
// full paths to the files that g_fileNames lists by bare name.
static std::vector<std::string> g_arcNames, g_fileNames, g_filePaths;

static void Die(const char* what) { std::perror(what); std::exit(1); }

// The chdir has to come first: data.arc, pics and both registered names are relative to the new
// folder. Any failure ends the process, so the benchmarks can count on complete fixtures.
static void MakeFixtures()
{
    g_dir = BenchFolder();
    if (chdir(g_dir.c_str()) != 0) Die("chdir");
    std::vector<std::pair<std::string, std::string>> files;
    files.reserve(kArcEntries);
    char name[64];
    for (int i = 0; i < kArcEntries; ++i) {
        std::snprintf(name, sizeof name, "ev%06d.png", i);
        // Each entry is 32 bytes of one letter, cycling through the alphabet: entry 0 holds a's,
        // entry 27 holds b's. The loose files are 32 bytes too, so size does not favour either
        // side.
        files.push_back({name, std::string(32, char('a' + i % 26))});
        g_arcNames.push_back(name);
    }
    std::string arc, err;
    if (!ArcBuildMemory(3, files, arc, err)) { std::fprintf(stderr, "%s\n", err.c_str()); std::exit(1); }
    FILE* f = std::fopen("data.arc", "wb");
    // fclose is checked as well, because buffered bytes may reach the disk only then.
    if (!f || std::fwrite(arc.data(), 1, arc.size(), f) != arc.size() || std::fclose(f) != 0) Die("data.arc");
    if (mkdir("pics", 0755) != 0) Die("mkdir");
    for (int i = 0; i < kFolderFiles; ++i) {
        std::snprintf(name, sizeof name, "pic%05d.png", i);
        std::string path = g_dir + "/pics/" + name;
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || write(fd, "0123456789abcdef0123456789abcdef", 32) != 32 || close(fd) != 0) Die("fixture file");
        g_fileNames.push_back(name);
        g_filePaths.push_back(path);
    }
    // The return value tells the kinds apart: 2 is expected for the archive here and 0 for the
    // folder below.
    if (source_register("data", false) != 2) { std::fprintf(stderr, "data.arc did not register\n"); std::exit(1); }
    if (source_register("pics", false) != 0) { std::fprintf(stderr, "pics did not register\n"); std::exit(1); }
}

// Pure lookups: no base folder, so no loose probe, only the sources.
static void BM_ArchiveLookup(benchmark::State& state)
{
    StorageSetBaseFolder("");
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(res_size(g_arcNames[i].c_str()));
        // Strides through the names instead of walking them in order: 0, 7919, 15838 and so on,
        // with 95028 followed by 2947. 7919 shares no factor with 100000 or 10000, so every name
        // comes up once before any repeats.
        i = (i + 7919) % g_arcNames.size();
    }
    state.SetItemsProcessed(state.iterations());
    // BM_ArchiveOpen does not set the base folder itself, so it must be put back here.
    StorageSetBaseFolder("./");
}
BENCHMARK(BM_ArchiveLookup);

static void BM_FolderLookup(benchmark::State& state)
{
    StorageSetBaseFolder("");
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(res_size(g_fileNames[i].c_str()));
        i = (i + 7919) % g_fileNames.size();
    }
    state.SetItemsProcessed(state.iterations());
    StorageSetBaseFolder("./");
}
BENCHMARK(BM_FolderLookup);

static void BM_FolderIndex(benchmark::State& state)
{
    // MakeFixtures has already registered pics, so each round times a repeated registration.
    for (auto _ : state) benchmark::DoNotOptimize(source_register("pics", false));
    state.counters["files"] = kFolderFiles;
}
BENCHMARK(BM_FolderIndex)->Unit(benchmark::kMillisecond);

// Lookup + open as a game does it: the base folder set, so a missing loose copy is tried first.
static void BM_ArchiveOpen(benchmark::State& state)
{
    size_t i = 0;
    for (auto _ : state) {
        FILE* f = res_open(g_arcNames[i].c_str(), "rb");
        // SkipWithError does not leave a range-for loop by itself, hence the break.
        if (!f) { state.SkipWithError("not found"); break; }
        // The close is inside the timed loop, here and in the peers, so each figure covers open
        // plus close.
        std::fclose(f);
        i = (i + 7919) % g_arcNames.size();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ArchiveOpen);

static void BM_ArchiveOpenNoLoose(benchmark::State& state)
{
    StorageSetBaseFolder("");
    size_t i = 0;
    for (auto _ : state) {
        FILE* f = res_open(g_arcNames[i].c_str(), "rb");
        if (!f) { state.SkipWithError("not found"); break; }
        std::fclose(f);
        i = (i + 7919) % g_arcNames.size();
    }
    state.SetItemsProcessed(state.iterations());
    StorageSetBaseFolder("./");
}
BENCHMARK(BM_ArchiveOpenNoLoose);

// The peers: the folder's files opened by their full paths.
static void BM_LooseFopen(benchmark::State& state)
{
    size_t i = 0;
    for (auto _ : state) {
        FILE* f = std::fopen(g_filePaths[i].c_str(), "rb");
        if (!f) { state.SkipWithError("fopen"); break; }
        std::fclose(f);
        i = (i + 7919) % g_filePaths.size();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LooseFopen);

static void BM_PlainOpen(benchmark::State& state)
{
    size_t i = 0;
    for (auto _ : state) {
        // A bare descriptor, without the stdio stream that the fopen peer also pays for.
        int fd = open(g_filePaths[i].c_str(), O_RDONLY);
        if (fd < 0) { state.SkipWithError("open"); break; }
        close(fd);
        i = (i + 7919) % g_filePaths.size();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainOpen);

int main(int argc, char** argv)
{
    // Flags are parsed first, so --help exits before any fixture is built.
    benchmark::Initialize(&argc, argv);
    MakeFixtures();
    RatioReporter rep;
    benchmark::RunSpecifiedBenchmarks(&rep);
    auto ratio = [&](const char* a, const char* b) {
        // Above 1 means the first benchmark is slower: 3000 ns over 1500 ns prints 2.00x. A pair
        // lacking a positive time prints nothing, which also avoids dividing by zero.
        if (rep.Ns(a) > 0 && rep.Ns(b) > 0) std::printf("%-24s / %-14s = %.2fx\n", a, b, rep.Ns(a) / rep.Ns(b));
    };
    std::printf("\ntarget: archive lookup + open within 2x of opening a loose file by full path\n");
    ratio("BM_ArchiveOpen", "BM_LooseFopen");
    ratio("BM_ArchiveOpenNoLoose", "BM_LooseFopen");
    ratio("BM_ArchiveOpen", "BM_PlainOpen");
    benchmark::Shutdown();
    // Steps out of the folder before deleting it.
    if (chdir("/") == 0) {
        std::string cmd = "rm -rf '" + g_dir + "'";
        if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", g_dir.c_str());
    }
    return 0;
}
