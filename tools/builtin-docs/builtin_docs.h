// builtin_docs.h -- turns the built-in catalogue (every subsystem's builtins.def) into
// docs/builtins.md: an index of every name, then per subsystem and group a table with each
// built-in's arguments, result, meaning and identifier, plus the notes written as "//: "
// lines. Shared by the generator and its test.
//
// The catalogue files are read as text: "// ==== title ====" names the subsystem,
// "// ---- title ----" starts a group, "//: " adds a note to it, and every
// BUILTIN(name, implementation, flags, result, "arguments", "what it does") is a row.
#pragma once
#include <algorithm>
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

struct Row { std::string name, impl, flags, result, args, doc; };
struct Group { std::string title; std::vector<std::string> notes; std::vector<Row> rows; };
struct Subsystem { std::string title, file; std::vector<Group> groups; };

inline std::string Trim(const std::string& s)
{
    size_t b = s.find_first_not_of(" \t\r"), e = s.find_last_not_of(" \t\r");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// The fields of "BUILTIN(a, b, c, d, "e, f", "g")": commas inside quotes belong to the text,
// and a quoted field loses its quotes and its escapes (\" and \\).
inline std::vector<std::string> Fields(const std::string& inner)
{
    std::vector<std::string> f;
    std::string cur;
    bool quoted = false, wasQuoted = false;
    for (size_t i = 0; i < inner.size(); ++i) {
        char c = inner[i];
        if (quoted) {
            if (c == '\\' && i + 1 < inner.size()) cur += inner[++i];
            else if (c == '"') quoted = false;
            else cur += c;
        } else if (c == '"') {
            cur.clear();   // blanks before the opening quote
            quoted = wasQuoted = true;
        } else if (c == ',') {
            f.push_back(wasQuoted ? cur : Trim(cur));
            cur.clear();
            wasQuoted = false;
        } else if (!wasQuoted) {
            cur += c;
        }
    }
    f.push_back(wasQuoted ? cur : Trim(cur));
    return f;
}

// Parses one catalogue file. Problems (a row outside a group, a malformed row, a row without
// its meaning) are appended to *errors as "file:line: message".
inline Subsystem Parse(const std::string& def, const std::string& file, std::vector<std::string>* errors = nullptr)
{
    Subsystem sub;
    sub.file = file;
    std::istringstream in(def);
    std::string line;
    int n = 0;
    auto report = [&](const std::string& msg) {
        if (errors) errors->push_back(file + ":" + std::to_string(n) + ": " + msg);
    };
    while (std::getline(in, line)) {
        ++n;
        std::string t = Trim(line);
        if (t.rfind("// ==== ", 0) == 0) {
            std::string title = t.substr(8);
            size_t e = title.rfind(" ====");
            if (e != std::string::npos) title.erase(e);
            sub.title = title;
        } else if (t.rfind("// ---- ", 0) == 0) {
            std::string title = t.substr(8);
            size_t e = title.rfind(" ----");
            if (e != std::string::npos) title.erase(e);
            sub.groups.push_back({title, {}, {}});
        } else if (t.rfind("//: ", 0) == 0) {
            if (sub.groups.empty()) report("a note before the first group");
            else sub.groups.back().notes.push_back(t.substr(4));
        } else if (t.rfind("BUILTIN(", 0) == 0) {
            size_t close = t.rfind(')');
            if (close == std::string::npos) { report("a row without its closing parenthesis"); continue; }
            std::vector<std::string> f = Fields(t.substr(8, close - 8));
            if (f.size() != 6) { report("a row needs six fields: name, implementation, flags, result, arguments, meaning"); continue; }
            Row r{f[0], f[1], f[2], f[3], f[4], f[5]};
            static const char* const kResults[] = {"INT", "FLOAT", "STRING", "INT_ARRAY", "FLOAT_ARRAY", "STRING_ARRAY"};
            if (std::find(std::begin(kResults), std::end(kResults), r.result) == std::end(kResults))
                report("`" + r.name + "`: unknown result type " + r.result);
            if (r.flags != "BI_NORMAL" && r.flags != "BI_RAW") report("`" + r.name + "`: unknown flags " + r.flags);
            if (Trim(r.doc).empty()) report("`" + r.name + "` does not say what it does");
            if (sub.groups.empty()) { report("`" + r.name + "` comes before the first group"); continue; }
            sub.groups.back().rows.push_back(r);
        }
    }
    if (sub.title.empty()) { n = 1; report("no \"// ==== title ====\" line names the subsystem"); }
    return sub;
}

inline std::string ResultName(const std::string& r)
{
    if (r == "INT") return "int";
    if (r == "FLOAT") return "float";
    if (r == "STRING") return "string";
    if (r == "INT_ARRAY") return "int[]";
    if (r == "FLOAT_ARRAY") return "float[]";
    if (r == "STRING_ARRAY") return "string[]";
    return r;
}

// Table cells: a '|' would end the cell.
inline std::string Cell(const std::string& s)
{
    std::string o;
    for (char c : s) {
        if (c == '|') o += "\\|";
        else o += c;
    }
    return o;
}

struct Input { std::string file, text; };   // file as named in the page (vm/builtins.def)

inline std::string Markdown(const std::vector<Input>& inputs, std::vector<std::string>* errors = nullptr)
{
    std::vector<Subsystem> subs;
    for (const Input& in : inputs) subs.push_back(Parse(in.text, in.file, errors));
    std::vector<std::string> names;
    for (const Subsystem& s : subs)
        for (const Group& g : s.groups)
            for (const Row& r : g.rows) names.push_back(r.name);
    std::sort(names.begin(), names.end());

    std::string md;
    md += "# Built-in functions\n\n";
    md += "Generated from the catalogue files";
    for (size_t i = 0; i < inputs.size(); ++i) md += (i ? ", `" : " `") + inputs[i].file + "`";
    md += " by `velkin-builtin-docs` (tools/builtin-docs); do not edit. After changing rows, run\n";
    md += "`cmake --build <build folder> --target builtin-docs`.\n\n";
    md += "A script calls a built-in by name: `page_create(640, 480)`. Arguments are listed as a script writes\n";
    md += "them, first argument first, each with its type (`any` takes every type); optional ones stand in\n";
    md += "brackets and take the default the text gives; a name ending in `...` stands for any number of\n";
    md += "further arguments. Every built-in leaves one result, of the type listed. The compiler knows these\n";
    md += "rows: a call of a name that is neither listed here nor declared with `builtin TYPE name;` is an\n";
    md += "error, a call with a wrong number of arguments a warning. In the engine a call reaches the\n";
    md += "built-in by its identifier, the CRC-32 of `$name@BUILTIN`.\n\n";
    md += std::to_string(names.size()) + " built-ins.\n\n";
    md += "## Index\n\n";
    char first = 0;
    for (const std::string& n : names) {
        char c = n.empty() ? ' ' : n[0];
        if (c != first) {
            if (first) md += "\n\n";
            first = c;
            md += "**";
            md += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
            md += "** ";
        } else {
            md += ", ";
        }
        md += "[`" + n + "`](#" + n + ")";
    }
    md += "\n";
    char id[16];
    for (const Subsystem& s : subs) {
        md += "\n## " + s.title + "\n\n";
        md += "Rows: `" + s.file + "`.\n";
        for (const Group& g : s.groups) {
            if (g.rows.empty() && g.notes.empty()) continue;
            md += "\n### " + g.title + "\n\n";
            for (const std::string& n : g.notes) md += n + "\n";
            if (!g.notes.empty()) md += "\n";
            if (g.rows.empty()) continue;
            md += "| Built-in | Arguments | Result | What it does | Identifier |\n|---|---|---|---|---|\n";
            for (const Row& r : g.rows) {
                std::snprintf(id, sizeof id, "%08X", Identifier(r.name));
                std::string args = r.args.empty() ? "none" : std::string("`").append(Cell(r.args)) + "`"; // append: GCC 12 warns falsely (-Wrestrict) on "literal" + a temporary string
                std::string doc = Cell(r.doc);
                if (r.flags == "BI_RAW") doc += " *(Manages the stack itself.)*";
                md += "| <a id=\"" + r.name + "\"></a>`" + r.name + "` | " + args + " | " + ResultName(r.result) + " | " + doc +
                      " | " + id + " |\n";
            }
        }
    }
    return md;
}

} // namespace builtin_docs
