// main.cpp -- velkin-builtin-docs: writes docs/builtins.md from the built-in catalogue.
// Usage: velkin-builtin-docs <builtins.def> [<output.md>]   (no output: standard output)
#include "tools/builtin-docs/builtin_docs.h"
#include <fstream>
#include <iostream>
#include <iterator>

int main(int argc, char** argv)
{
    if (argc < 2) { std::cerr << "usage: velkin-builtin-docs <builtins.def> [<output.md>]\n"; return 2; }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) { std::cerr << "velkin-builtin-docs: cannot read " << argv[1] << "\n"; return 1; }
    std::string def((std::istreambuf_iterator<char>(in)), {});
    std::string md = builtin_docs::Markdown(def);
    if (argc < 3) { std::cout << md; return 0; }
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out << md;
    return out ? 0 : 1;
}
