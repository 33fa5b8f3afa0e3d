// builtin_docs.h -- turns the built-in catalogue (vm/builtins.def) into docs/builtins.md: one
// table per section with name, identifier, implementation and calling form, plus the notes
// written as "//: " lines in the section. Shared by the generator and its test.
#pragma once
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace builtin_docs {

inline uint32_t Crc32(const std::string& s)
{
    uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : s) {
        c ^= b;
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return c ^ 0xFFFFFFFFu;
}

inline uint32_t Identifier(const std::string& name) { return Crc32("$" + name + "@BUILTIN"); }

struct Row { std::string name, impl, flags; };
struct Section { std::string title; std::vector<std::string> notes; std::vector<Row> rows; };

inline std::string Trim(const std::string& s)
{
    size_t b = s.find_first_not_of(" \t\r"), e = s.find_last_not_of(" \t\r");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

inline std::vector<Section> Parse(const std::string& def)
{
    std::vector<Section> out;
    std::istringstream in(def);
    std::string line;
    while (std::getline(in, line)) {
        std::string t = Trim(line);
        if (t.rfind("// ---- ", 0) == 0) {
            std::string title = t.substr(8);
            size_t e = title.rfind(" ----");
            if (e != std::string::npos) title.erase(e);
            out.push_back({title, {}, {}});
        } else if (t.rfind("//: ", 0) == 0 && !out.empty()) {
            out.back().notes.push_back(t.substr(4));
        } else if (t.rfind("BUILTIN(", 0) == 0 && !out.empty()) {
            size_t close = t.rfind(')');
            std::string inner = t.substr(8, close == std::string::npos ? std::string::npos : close - 8);
            std::vector<std::string> f;
            std::stringstream ss(inner);
            std::string part;
            while (std::getline(ss, part, ',')) f.push_back(Trim(part));
            if (f.size() == 3) out.back().rows.push_back({f[0], f[1], f[2]});
        }
    }
    return out;
}

inline std::string Markdown(const std::string& def)
{
    std::vector<Section> sections = Parse(def);
    size_t total = 0;
    for (const Section& s : sections) total += s.rows.size();
    std::string md;
    md += "# Built-in functions\n\n";
    md += "Generated from `vm/builtins.def` by `velkin-builtin-docs` (tools/builtin-docs); do not edit.\n";
    md += "After adding rows, run `cmake --build <build folder> --target builtin-docs`.\n\n";
    md += "A script calls a built-in by its identifier, the CRC-32 of `$name@BUILTIN`. The first\n";
    md += "argument is the top of the value stack; every built-in leaves one result. Form *normal*:\n";
    md += "the dispatcher drops the arguments and keeps or discards the result; *raw*: the built-in\n";
    md += "manages the stack itself.\n\n";
    md += std::to_string(total) + " identifiers.\n";
    char id[16];
    for (const Section& s : sections) {
        if (s.rows.empty() && s.notes.empty()) continue;
        md += "\n## " + s.title + "\n\n";
        for (const std::string& n : s.notes) md += n + "\n";
        if (!s.notes.empty()) md += "\n";
        if (s.rows.empty()) continue;
        md += "| Built-in | Identifier | Implementation | Form |\n|---|---|---|---|\n";
        for (const Row& r : s.rows) {
            std::snprintf(id, sizeof id, "%08X", Identifier(r.name));
            md += "| `" + r.name + "` | " + id + " | `" + r.impl + "` | " + (r.flags == "BI_RAW" ? "raw" : "normal") + " |\n";
        }
    }
    return md;
}

} // namespace builtin_docs
