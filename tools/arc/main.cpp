// main.cpp -- velkin-arc: packs folders into ".arc" archives, lists, extracts and verifies them.
// Names are keyed exactly as the engine keys them (file-name part, ASCII letters lowered).
#include "storage/archive.h"
#include "platform/platform.h"
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// Each command function returns one of these, and main hands it to the shell unchanged. Wrong
// arguments give EXIT_USAGE through Usage(); anything that goes wrong with files or archives gives
// EXIT_FAIL after a message on stderr.
enum ExitCode { EXIT_OK = 0, EXIT_FAIL = 1, EXIT_USAGE = 2 };

static const char kUsage[] =
    "Usage: velkin-arc pack [--version 1|2|3] OUT.arc FOLDER|FILES...\n"
    "  or:  velkin-arc list ARC [--names FILE|FOLDER]\n"
    "  or:  velkin-arc extract ARC --names FILE|FOLDER -C DIR\n"
    "  or:  velkin-arc verify ARC\n"
    "  or:  velkin-arc --help | --version\n"
    "\n"
    "Packs, lists, extracts and verifies the engine's .arc archives.\n"
    "\n"
    "pack     packs every file of the folders (sub-folders included, with the engine's\n"
    "         folder rules) and the files given into one archive; version 3 by default.\n"
    "         Two files whose names have the same key or the same hash are refused.\n"
    "list     prints each entry's hash, offset and size; names resolve through a name\n"
    "         list (one name per line, UTF-8) or the files of a folder.\n"
    "extract  writes every entry a name resolves to below DIR.\n"
    "verify   checks an archive as the engine loads it, and that its index is sorted.\n"
    "\n"
    "exit codes: 0 success, 1 failure, 2 wrong usage\n";

// Returns EXIT_USAGE so that a caller can print and leave in one statement, `return Usage(...)`. A
// null why prints the usage text alone. The text goes to stderr here, while --help sends the same
// text to stdout and succeeds.
static int Usage(const char* why)
{
    if (why) std::fprintf(stderr, "velkin-arc: %s\n", why);
    std::fputs(kUsage, stderr);
    return EXIT_USAGE;
}

// The two callers treat a failed conversion differently: Pack refuses the file, Resolve falls back
// to the unconverted name.
static std::string Sjis(const std::string& utf8, bool* ok)
{
    return Utf8ToSjis(utf8.c_str(), ok);
}


// ---- pack ---------------------------------------------------------------------------------------
struct Input {
    std::string path;   // on disk (UTF-8)
    // Taken from stat while the inputs are collected. The archive is planned from this number, so
    // Pack later copies exactly this many bytes.
    uint64_t size;
};

// Appends the files below dir to out, depth first, and calls itself for sub-folders. An unreadable
// folder at any depth ends the whole walk with false, and out then keeps what was found so far, so
// callers give up on false.
static bool Walk(const std::string& dir, std::vector<Input>& out)
{
    DIR* d = opendir(dir.c_str());
    if (!d) { std::fprintf(stderr, "velkin-arc: cannot read %s: %s\n", dir.c_str(), std::strerror(errno)); return false; }
    std::vector<std::string> names;
    while (dirent* e = readdir(d)) names.push_back(e->d_name);
    closedir(d);
    std::sort(names.begin(), names.end());   // the same archive from the same folder, every time
    for (const std::string& n : names) {
        // This also drops "." and "..", which readdir returns too; without it the recursion would
        // walk the same folder again and climb into the parent.
        if (n.empty() || n[0] == '.') continue;   // hidden entries
        std::string p = dir + "/" + n;
        struct stat st;
        // stat follows symbolic links, so a link counts as the file or folder it points to, and a
        // dangling link is passed over without a message.
        if (stat(p.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            if (!ArcSkipFolder(n) && !Walk(p, out)) return false;
        } else if (S_ISREG(st.st_mode) && !ArcSkipFile(n)) {
            out.push_back({p, static_cast<uint64_t>(st.st_size)});
        }
    }
    return true;
}

// Redraws one line on stderr: the carriage return moves back to its start and the newline comes
// only once done reaches total.
static void Progress(uint64_t done, uint64_t total, bool show)
{
    if (!show) return;
    int width = 40;
    // With 5 MiB of 20 MiB done, fill is 5 * 40 / 20 = 10, so ten hashes and thirty blanks are
    // drawn beside 25%. A total of zero counts as complete, which avoids the division.
    int fill = total ? static_cast<int>(done * width / total) : width;
    std::fprintf(stderr, "\r[%.*s%*s] %3d%%", fill, "########################################", width - fill, "",
                 total ? static_cast<int>(done * 100 / total) : 100);
    if (done == total) std::fputc('\n', stderr);
    std::fflush(stderr);
}

// Works in stages: collect the inputs, drop the old archive from them, plan names and offsets,
// then write header, index and data to a temporary file that is renamed at the end. Everything up
// to the plan leaves the disk untouched.
static int Pack(int argc, char** argv)
{
    int version = 3;
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--version") {
            if (i + 1 >= argc) return Usage("--version needs 1, 2 or 3");
            std::string v = argv[++i];
            // Comparing the whole string rejects "12" or "3x", so v[0] - '0' below can only be 1,
            // 2 or 3.
            if (v != "1" && v != "2" && v != "3") return Usage("--version needs 1, 2 or 3");
            version = v[0] - '0';
        } else if (a.rfind("--version=", 0) == 0) {
            // "--version=" is 10 characters long, so "--version=2" leaves "2".
            std::string v = a.substr(10);
            if (v != "1" && v != "2" && v != "3") return Usage("--version needs 1, 2 or 3");
            version = v[0] - '0';
        } else {
            args.push_back(a);
        }
    }
    if (args.size() < 2) return Usage("pack needs an output archive and at least one folder or file");
    std::string outPath = args[0];
    std::vector<Input> inputs;
    for (size_t i = 1; i < args.size(); ++i) {
        struct stat st;
        if (stat(args[i].c_str(), &st) != 0) {
            std::fprintf(stderr, "velkin-arc: %s: %s\n", args[i].c_str(), std::strerror(errno));
            return EXIT_FAIL;
        }
        // A folder goes through Walk and its skip rules; a file named on the command line is taken
        // without them.
        if (S_ISDIR(st.st_mode)) { if (!Walk(args[i], inputs)) return EXIT_FAIL; }
        else inputs.push_back({args[i], static_cast<uint64_t>(st.st_size)});
    }
    // An older copy of the archive inside a packed folder is not packed into the new one.
    struct stat outSt;
    if (stat(outPath.c_str(), &outSt) == 0) {
        std::vector<Input> kept;
        for (const Input& in : inputs) {
            struct stat st;
            // Device and inode identify the file itself, so the old archive is recognised even
            // when the folder walk spells its path differently from outPath.
            if (stat(in.path.c_str(), &st) == 0 && st.st_dev == outSt.st_dev && st.st_ino == outSt.st_ino) continue;
            kept.push_back(in);
        }
        inputs.swap(kept);
    }
    std::vector<ArcPlanItem> items(inputs.size());
    uint64_t total = 0;
    for (size_t i = 0; i < inputs.size(); ++i) {
        // Only the file name is kept: "bg/sky.png" gives "sky.png". Without a slash, find_last_of
        // returns npos, and npos + 1 wraps to 0, which keeps the whole string. Equal file names in
        // different folders therefore meet in ArcPlan.
        std::string base = inputs[i].path.substr(inputs[i].path.find_last_of('/') + 1);
        bool ok = true;
        items[i].name = Sjis(base, &ok);
        if (!ok) {
            std::fprintf(stderr, "velkin-arc: %s: the name has no Shift-JIS form\n", inputs[i].path.c_str());
            return EXIT_FAIL;
        }
        items[i].label = inputs[i].path;
        items[i].size = inputs[i].size;
        // The way back to inputs, so that the copy loop finds the right file whatever order the
        // items are in after planning.
        items[i].source = i;
        total += inputs[i].size;
    }
    std::string err;
    // Must come before the temporary file is opened: a refused plan then leaves nothing to clean
    // up.
    if (!ArcPlan(version, items, err)) { std::fprintf(stderr, "velkin-arc: %s\n", err.c_str()); return EXIT_FAIL; }

    // Written beside the target, so the rename stays within one folder and an existing archive
    // remains intact until the new one is complete.
    std::string tmp = outPath + ".tmp";
    FILE* out = std::fopen(tmp.c_str(), "wb");
    if (!out) { std::fprintf(stderr, "velkin-arc: %s: %s\n", tmp.c_str(), std::strerror(errno)); return EXIT_FAIL; }
    // For errors while out is open: it closes and removes the temporary file. The leading newline
    // moves off the progress bar's line. Once out has been closed this must not be used, as it
    // would close it twice, so the last two error paths clean up themselves.
    auto fail = [&](const std::string& why) {
        std::fprintf(stderr, "\nvelkin-arc: %s\n", why.c_str());
        std::fclose(out);
        std::remove(tmp.c_str());
        return EXIT_FAIL;
    };
    std::vector<uint8_t> head = ArcHeaderAndIndex(version, items);
    if (std::fwrite(head.data(), 1, head.size(), out) != head.size()) return fail("cannot write " + tmp);
    // The bar appears only when stderr is a terminal and the job is over 16 MiB or 500 entries,
    // which keeps redirected logs free of it.
    bool bar = isatty(2) && (total > (16u << 20) || items.size() > 500);
    uint64_t done = 0;
    std::vector<char> buf(1 << 20);
    for (const ArcPlanItem& it : items) {
        const Input& in = inputs[it.source];
        FILE* f = std::fopen(in.path.c_str(), "rb");
        if (!f) return fail(in.path + ": " + std::strerror(errno));
        uint64_t left = it.size;
        while (left) {
            // The buffer holds 1 MiB, so a file of 2.5 MiB is copied in pieces of 1, 1 and 0.5
            // MiB. An empty file skips the loop but must still open.
            size_t want = static_cast<size_t>(std::min<uint64_t>(left, buf.size()));
            size_t got = std::fread(buf.data(), 1, want, f);
            // A file shorter than planned cannot be accepted, because the index is already written
            // and the data after it would sit at the wrong offsets.
            if (got != want) { std::fclose(f); return fail(in.path + ": changed while it was packed"); }
            if (std::fwrite(buf.data(), 1, got, out) != got) { std::fclose(f); return fail("cannot write " + tmp); }
            left -= got;
            done += got;
        }
        std::fclose(f);
        Progress(done, total, bar);
    }
    // Buffered data may reach the disk only now, so a full disk can first show up here; the result
    // has to be checked before the rename.
    if (std::fclose(out) != 0) { std::remove(tmp.c_str()); std::fprintf(stderr, "velkin-arc: cannot write %s\n", tmp.c_str()); return EXIT_FAIL; }
    if (std::rename(tmp.c_str(), outPath.c_str()) != 0) {
        std::fprintf(stderr, "velkin-arc: %s: %s\n", outPath.c_str(), std::strerror(errno));
        std::remove(tmp.c_str());
        return EXIT_FAIL;
    }
    std::printf("%s: version %d, %zu entries, %llu bytes\n", outPath.c_str(), version, items.size(),
                static_cast<unsigned long long>(head.size() + total));
    return EXIT_OK;
}

// ---- names --------------------------------------------------------------------------------------
// Names from a list file (one per line) or from the files of a folder (paths below it).
static bool ReadNames(const std::string& from, std::vector<std::string>& names)
{
    struct stat st;
    if (stat(from.c_str(), &st) != 0) { std::fprintf(stderr, "velkin-arc: %s: %s\n", from.c_str(), std::strerror(errno)); return false; }
    if (S_ISDIR(st.st_mode)) {
        std::vector<Input> files;
        if (!Walk(from, files)) return false;
        // Walk builds each path as from + "/" + rest, so skipping one character more than from
        // leaves the rest: for "data", "data/bg/sky.png" becomes "bg/sky.png".
        for (auto& f : files) names.push_back(f.path.substr(from.size() + 1));
        return true;
    }
    FILE* f = std::fopen(from.c_str(), "r");
    if (!f) { std::fprintf(stderr, "velkin-arc: %s: %s\n", from.c_str(), std::strerror(errno)); return false; }
    char line[4096];
    while (std::fgets(line, sizeof line, f)) {
        // Line ends are stripped in a loop, so lists with "\n" and with "\r\n" give the same
        // names. Blank lines are dropped.
        std::string s = line;
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
        if (!s.empty()) names.push_back(s);
    }
    std::fclose(f);
    return true;
}

// For each entry, the first name (UTF-8, as listed) that resolves to it.
static std::vector<std::string> Resolve(const ArcIndex& idx, const std::vector<std::string>& names)
{
    // Runs parallel to idx.entries; an empty string means that no name resolved to that entry.
    std::vector<std::string> out(idx.entries.size());
    for (const std::string& n : names) {
        bool ok = true;
        std::string sjis = Sjis(n, &ok);
        if (!ok) sjis = n;
        const ArcEntry* e = ArcFind(idx, ArcKeyHash(idx.kind, ArcNameKey(sjis.c_str())));
        // ArcFind returns a pointer into idx.entries, or null when the hash is absent, so
        // subtracting the array's start gives the entry's position. The empty() test makes the
        // first name win when several share a key.
        if (e && out[e - idx.entries.data()].empty()) out[e - idx.entries.data()] = n;
    }
    return out;
}

// Prints the reason itself, so callers only return EXIT_FAIL. The "damaged: " prefix sets a
// damaged archive apart from other load failures.
static bool Load(const std::string& path, ArcIndex& idx)
{
    std::string why;
    ArcLoadStatus s = ArcLoadFile(path.c_str(), idx, why);
    if (s == ARC_LOADED) return true;
    std::fprintf(stderr, "velkin-arc: %s: %s%s\n", path.c_str(), s == ARC_DAMAGED ? "damaged: " : "", why.c_str());
    return false;
}

// The names are optional here: without --names each entry still gets its line, just without a name
// at the end.
static int List(int argc, char** argv)
{
    std::string arc, namesFrom;
    for (int i = 0; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--names") { if (i + 1 >= argc) return Usage("--names needs a file or folder"); namesFrom = argv[++i]; }
        else if (arc.empty()) arc = a;
        else return Usage("list takes one archive");
    }
    if (arc.empty()) return Usage("list needs an archive");
    ArcIndex idx;
    if (!Load(arc, idx)) return EXIT_FAIL;
    std::vector<std::string> names;
    if (!namesFrom.empty() && !ReadNames(namesFrom, names)) return EXIT_FAIL;
    std::vector<std::string> resolved = Resolve(idx, names);
    std::printf("# version %d, %zu entries, %llu bytes\n", idx.version, idx.entries.size(),
                static_cast<unsigned long long>(idx.end));
    for (size_t i = 0; i < idx.entries.size(); ++i) {
        const ArcEntry& e = idx.entries[i];
        // Kind 2 hashes are printed as 16 hex digits, the others as 8, so the columns line up
        // within one archive.
        if (idx.kind == 2) std::printf("%016llx", static_cast<unsigned long long>(e.hash));
        else std::printf("%08x", static_cast<unsigned>(e.hash));
        std::printf(" %10u %10u", e.offset, e.size);
        if (!resolved[i].empty()) std::printf(" %s", resolved[i].c_str());
        std::printf("\n");
    }
    return EXIT_OK;
}

// A listed name becomes a path below DIR only when it stays there.
static bool SafeRelative(const std::string& n)
{
    // Refuses absolute paths and drive forms such as "c:x" before looking at the parts.
    if (n.empty() || n[0] == '/' || n[0] == '\\' || (n.size() > 1 && n[1] == ':')) return false;
    size_t start = 0;
    while (start <= n.size()) {
        // Splits at both separators, since Extract later turns backslashes into slashes. Only a
        // part that is exactly ".." is refused: "a/../b" fails, "a..b/c" passes.
        size_t end = n.find_first_of("/\\", start);
        if (end == std::string::npos) end = n.size();
        std::string part = n.substr(start, end - start);
        if (part == "..") return false;
        start = end + 1;
    }
    return true;
}

// Creates every folder above the last component: "out/bg/sky.png" makes "out" and then "out/bg".
// Starting at 1 skips the slash of an absolute path. A folder that already exists is no error.
static bool MakeParents(const std::string& path)
{
    for (size_t i = 1; i < path.size(); ++i)
        if (path[i] == '/') {
            std::string p = path.substr(0, i);
            if (mkdir(p.c_str(), 0755) != 0 && errno != EEXIST) return false;
        }
    return true;
}

// A problem with one entry is counted and the loop goes on, so one bad name does not stop the
// others; the exit code then reports the failure. Entries without a name are counted apart and do
// not make the command fail.
static int Extract(int argc, char** argv)
{
    std::string arc, namesFrom, dir;
    for (int i = 0; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--names") { if (i + 1 >= argc) return Usage("--names needs a file or folder"); namesFrom = argv[++i]; }
        else if (a == "-C") { if (i + 1 >= argc) return Usage("-C needs a folder"); dir = argv[++i]; }
        else if (arc.empty()) arc = a;
        else return Usage("extract takes one archive");
    }
    if (arc.empty() || namesFrom.empty() || dir.empty()) return Usage("extract needs an archive, --names and -C");
    ArcIndex idx;
    if (!Load(arc, idx)) return EXIT_FAIL;
    std::vector<std::string> names;
    if (!ReadNames(namesFrom, names)) return EXIT_FAIL;
    std::vector<std::string> resolved = Resolve(idx, names);
    FILE* in = std::fopen(arc.c_str(), "rb");
    if (!in) { std::fprintf(stderr, "velkin-arc: %s: %s\n", arc.c_str(), std::strerror(errno)); return EXIT_FAIL; }
    int written = 0, unnamed = 0, failed = 0;
    std::vector<char> buf(1 << 20);
    for (size_t i = 0; i < idx.entries.size(); ++i) {
        if (resolved[i].empty()) { ++unnamed; continue; }
        std::string rel = resolved[i];
        if (!SafeRelative(rel)) {
            std::fprintf(stderr, "velkin-arc: %s: not a path below %s, skipped\n", rel.c_str(), dir.c_str());
            ++failed;
            continue;
        }
        // Comes after the check, which has already treated both separators alike, and before
        // MakeParents, which splits only at '/'.
        std::replace(rel.begin(), rel.end(), '\\', '/');
        std::string target = dir + "/" + rel;
        const ArcEntry& e = idx.entries[i];
        FILE* out = nullptr;
        // The order matters: the folders must exist before the file can be created, and the seek
        // comes last. If only the seek fails, out is already open, hence the conditional close
        // below.
        if (!MakeParents(target) || !(out = std::fopen(target.c_str(), "wb")) || fseeko(in, e.offset, SEEK_SET) != 0) {
            std::fprintf(stderr, "velkin-arc: %s: %s\n", target.c_str(), std::strerror(errno));
            if (out) std::fclose(out);
            ++failed;
            continue;
        }
        uint64_t left = e.size;
        bool ok = true;
        while (left && ok) {
            size_t want = static_cast<size_t>(std::min<uint64_t>(left, buf.size()));
            // A short read skips the write and clears ok, which ends the loop.
            ok = std::fread(buf.data(), 1, want, in) == want && std::fwrite(buf.data(), 1, want, out) == want;
            left -= want;
        }
        if (std::fclose(out) != 0) ok = false;
        if (!ok) { std::fprintf(stderr, "velkin-arc: %s: cannot write\n", target.c_str()); ++failed; continue; }
        ++written;
    }
    std::fclose(in);
    std::printf("%d written", written);
    if (unnamed) std::printf(", %d entries without a name in the list", unnamed);
    std::printf("\n");
    return failed ? EXIT_FAIL : EXIT_OK;
}

// Load makes the loader's own checks first; the loop then adds sorted order, distinct hashes and
// data that starts behind the index.
static int Verify(int argc, char** argv)
{
    if (argc != 1) return Usage("verify takes one archive");
    ArcIndex idx;
    if (!Load(argv[0], idx)) return EXIT_FAIL;
    int problems = 0;
    // Version 1 has one record more than it has entries. Three entries take (3 + 1) * 8 = 32 bytes
    // after the header in version 1, 3 * 12 = 36 in version 2 and 3 * 16 = 48 in version 3.
    uint64_t indexEnd = kArcHeaderSize + (idx.entries.size() + (idx.version == 1 ? 1 : 0)) * (idx.version == 1 ? 8 : idx.version == 2 ? 12 : 16);
    for (size_t i = 0; i < idx.entries.size(); ++i) {
        const ArcEntry& e = idx.entries[i];
        if (i && idx.entries[i - 1].hash > e.hash) {
            std::fprintf(stderr, "velkin-arc: %s: index not sorted at record %zu: lookups will miss names\n", argv[0], i);
            ++problems;
            break;
        }
        // Comparing neighbours is enough to find duplicates, because the check above has shown the
        // records sorted up to here.
        if (i && idx.entries[i - 1].hash == e.hash) {
            std::fprintf(stderr, "velkin-arc: %s: records %zu and %zu share one hash\n", argv[0], i - 1, i);
            ++problems;
        }
        // Entries of size zero are exempt, as they have no data that could overlap the index.
        if (e.size && e.offset < indexEnd) {
            std::fprintf(stderr, "velkin-arc: %s: record %zu starts inside the header or index\n", argv[0], i);
            ++problems;
        }
    }
    if (problems) return EXIT_FAIL;
    std::printf("%s: ok, version %d, %zu entries, %llu bytes\n", argv[0], idx.version, idx.entries.size(),
                static_cast<unsigned long long>(idx.end));
    return EXIT_OK;
}

int main(int argc, char** argv)
{
    if (argc < 2) return Usage(nullptr);
    std::string cmd = argv[1];
    if (cmd == "--help" || cmd == "-h" || cmd == "help") { std::fputs(kUsage, stdout); return EXIT_OK; }
    // As the first argument, --version prints the tool's own version; after pack it selects the
    // archive format instead.
    if (cmd == "--version") { std::puts("velkin-arc " VELKIN_VERSION_TEXT); return EXIT_OK; }
    // A --help anywhere after the command wins, so nothing is read or written in that case.
    for (int i = 2; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0) { std::fputs(kUsage, stdout); return EXIT_OK; }
    // Each command receives only its own arguments, with index 0 being the first one after the
    // command name.
    if (cmd == "pack") return Pack(argc - 2, argv + 2);
    if (cmd == "list") return List(argc - 2, argv + 2);
    if (cmd == "extract") return Extract(argc - 2, argv + 2);
    if (cmd == "verify") return Verify(argc - 2, argv + 2);
    return Usage(("unknown command " + cmd).c_str());
}
