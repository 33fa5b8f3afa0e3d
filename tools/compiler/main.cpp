// main.cpp -- velkin-compile: compiles script sources into objects, and lists objects.
#include "tools/compiler/compiler.h"
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

// Runs the compiler from the command line. main reads all the arguments first and then takes one
// of three routes: listing an object, the engine's /s form, or compiling each given source. The
// last two share CompileOne, which prints the messages and writes the object. The exit status is 0
// on success, 1 when the work fails and 2 when the command line is wrong.
static const char kUsage[] =
    "Usage: velkin-compile [options] FILE...\n"
    "  or:  velkin-compile --disasm FILE.vko [SOURCE...]\n"
    "  or:  velkin-compile /f /t /d /txt /sSOURCE\n"
    "\n"
    "Compiles each script source (.vks or .txt, UTF-8 or Shift-JIS) into a script object.\n"
    "\n"
    "  -o FILE          output object (one source only; default: the source's name with .vko)\n"
    "  -I DIR           look for include files in DIR as well\n"
    "  --scramble       write a scrambled object (VelkinObjX1.000)\n"
    "  --disasm FILE    print a listing of the object FILE; sources given as well are compiled\n"
    "                   in memory to name its functions and variables\n"
    "  --help           this text\n"
    "  --version        the compiler's version\n"
    "\n"
    "The engine's own form /sSOURCE writes SOURCE's object into the folder \"obj\" beside it\n"
    "(scenario/start.txt -> scenario/obj/start.vko); /f /t /d /txt are accepted and change nothing.\n"
    "Errors are printed as file:line:column: message; the exit status is 1 when any source fails.\n";

// Keeps the trailing slash so that a name can be appended directly: "scenario/start.txt" gives
// "scenario/", and a bare "start.txt" gives an empty string.
static std::string Dir(const std::string& path)
{
    size_t s = path.find_last_of('/');
    return s == std::string::npos ? std::string() : path.substr(0, s + 1);
}
// Cuts at the last dot only, so "a.b.txt" gives "a.b". A name whose only dot comes first, such as
// ".vks", is kept whole and never becomes empty.
static std::string Stem(const std::string& path)
{
    size_t s = path.find_last_of('/');
    std::string name = s == std::string::npos ? path : path.substr(s + 1);
    size_t dot = name.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// Warnings and errors are printed whether or not the compile succeeds. The output file is touched
// only when r.ok is set, so a failed compile leaves an existing object as it was.
static bool CompileOne(const std::string& src, const std::string& out, const CompileOptions& opts)
{
    CompileResult r = CompileFile(src, opts);
    for (auto& d : r.warnings) std::fprintf(stderr, "%s\n", FormatWarning(d).c_str());
    for (auto& d : r.diags) std::fprintf(stderr, "%s\n", FormatDiag(d).c_str());
    if (!r.ok) return false;
    std::string err;
    if (!WriteFileAtomic(out, r.object, err)) {
        std::fprintf(stderr, "%s: cannot write: %s\n", out.c_str(), err.c_str());
        return false;
    }
    return true;
}

int main(int argc, char** argv)
{
    CompileOptions opts;
    std::vector<std::string> sources;
    std::string output, disasm, engineSource;
    bool engineForm = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Captures i by reference and advances it, so the loop does not read the value again as an
        // argument. The next argument is taken as it is, even when it begins with '-'.
        auto value = [&](const char* opt) -> std::string {
            if (i + 1 >= argc) { std::fprintf(stderr, "velkin-compile: %s needs a value\n", opt); std::exit(2); }
            return argv[++i];
        };
        if (a == "--help" || a == "-h") { std::fputs(kUsage, stdout); return 0; }
        if (a == "--version") { std::puts("velkin-compile " VELKIN_VERSION_TEXT); return 0; }
        if (a == "-o") output = value("-o");
        else if (a == "-I") opts.includeDirs.push_back(value("-I"));
        else if (a.size() > 2 && a.compare(0, 2, "-I") == 0) opts.includeDirs.push_back(a.substr(2));
        else if (a == "--scramble") opts.scramble = true;
        else if (a == "--disasm") disasm = value("--disasm");
        else if (a == "/f" || a == "/t" || a == "/d" || a == "/txt") engineForm = true;
        else if (a.size() > 2 && a.compare(0, 2, "/s") == 0) {
            // /f, /t, /d and /txt also set this flag but give no path, which the check after the
            // loop reports.
            engineForm = true;
            engineSource = a.substr(2);
        }
        else if (a.size() > 1 && a[0] == '-') { std::fprintf(stderr, "velkin-compile: unknown option %s (see --help)\n", a.c_str()); return 2; }
        else sources.push_back(a);
    }

    if (!disasm.empty()) {
        std::map<uint32_t, std::string> names;
        for (auto& s : sources) {
            CompileResult r = CompileFile(s, opts);
            // insert keeps the entry already present, so when two sources share a key the name
            // from the earlier one is used.
            names.insert(r.names.begin(), r.names.end());
        }
        FILE* f = std::fopen(disasm.c_str(), "rb");
        if (!f) { std::fprintf(stderr, "%s: cannot open: %s\n", disasm.c_str(), std::strerror(errno)); return 1; }
        std::vector<uint8_t> bytes;
        uint8_t buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
        std::fclose(f);
        bool ok = false;
        std::string text = DisassembleObject(bytes.data(), bytes.size(), &ok, &names);
        // The listing is printed even when ok is false; only the exit status tells the two cases
        // apart.
        std::fputs(text.c_str(), stdout);
        return ok ? 0 : 1;
    }

    if (engineForm) {
        if (engineSource.empty()) { std::fprintf(stderr, "velkin-compile: /s needs the source path\n"); return 2; }
        std::string folder = Dir(engineSource) + kObjectFolder;
        // A folder left by an earlier run is fine, hence EEXIST. mkdir makes one level only, so
        // the source's own directory must exist.
        if (mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) {
            std::fprintf(stderr, "%s: cannot make the object folder: %s\n", folder.c_str(), std::strerror(errno));
            return 1;
        }
        return CompileOne(engineSource, folder + "/" + Stem(engineSource) + ".vko", opts) ? 0 : 1;
    }

    if (sources.empty()) { std::fputs(kUsage, stderr); return 2; }
    // With one output path, each further source would replace the object before it.
    if (!output.empty() && sources.size() > 1) { std::fprintf(stderr, "velkin-compile: -o takes one source\n"); return 2; }
    bool ok = true;
    for (auto& s : sources) {
        std::string out = !output.empty() ? output : Dir(s) + Stem(s) + ".vko";
        // A failure is remembered but does not stop the loop, so the remaining sources are still
        // compiled and their errors shown.
        if (!CompileOne(s, out, opts)) ok = false;
    }
    return ok ? 0 : 1;
}
