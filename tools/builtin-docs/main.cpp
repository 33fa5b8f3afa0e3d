// main.cpp -- velkin-builtin-docs: writes docs/builtins.md from the built-in catalogue.
#include "tools/builtin-docs/builtin_docs.h"
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>

// Turns catalogue files into one Markdown page. Arguments are sorted first, then the inputs are
// loaded whole in the order given, builtin_docs::Markdown builds the page in memory, and the
// output is opened last. Reported rows end the run before that opening, so an existing page is not
// truncated when a row is malformed. The first plain argument names the output and later ones are
// inputs, so options may stand between them.
static const char kUsage[] =
    "Usage: velkin-builtin-docs [--root DIR] OUTPUT.md FILE.def...\n"
    "Writes the reference of the built-in functions (OUTPUT.md, or - for standard output) from\n"
    "the catalogue files, bottom layer first (vm/builtins.def graphics/builtins.def ...). File\n"
    "names are shown in the page as given; --root DIR is the folder they are relative to.\n"
    "Exit status: 0 written, 1 a file cannot be read or written or a row is malformed, 2 usage.\n";

int main(int argc, char** argv)
{
    std::string root, output;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h") { std::cout << kUsage; return 0; }
        if (a == "--version") { std::cout << "velkin-builtin-docs " VELKIN_VERSION_TEXT "\n"; return 0; }
        if (a == "--root") {
            if (i + 1 >= argc) { std::cerr << "velkin-builtin-docs: --root needs a folder\n" << kUsage; return 2; }
            root = argv[++i];
            continue;
        }
        // A lone "-" has size 1 and goes on as the output name; "-x" ends with status 2.
        if (a.size() > 1 && a[0] == '-' && a != "-") { std::cerr << "velkin-builtin-docs: unknown option " << a << "\n" << kUsage; return 2; }
        if (output.empty()) output = a;
        else files.push_back(a);
    }
    if (output.empty() || files.empty()) { std::cerr << kUsage; return 2; }
    std::vector<builtin_docs::Input> inputs;
    for (const std::string& f : files) {
        std::string path = root.empty() ? f : root + "/" + f;
        std::ifstream in(path, std::ios::binary);
        if (!in) { std::cerr << "velkin-builtin-docs: cannot read " << path << "\n"; return 1; }
        // The name is kept as given: with --root src, vm/builtins.def is read from
        // src/vm/builtins.def but passed on without the folder.
        inputs.push_back({f, std::string((std::istreambuf_iterator<char>(in)), {})});
    }
    std::vector<std::string> errors;
    std::string md = builtin_docs::Markdown(inputs, &errors);
    for (const std::string& e : errors) std::cerr << e << "\n";
    if (!errors.empty()) return 1;
    if (output == "-") { std::cout << md; return 0; }
    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    out << md;
    if (!out) { std::cerr << "velkin-builtin-docs: cannot write " << output << "\n"; return 1; }
    return 0;
}
