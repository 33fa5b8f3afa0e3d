// catalogue.cpp -- the built-in catalogue as the compiler sees it: every subsystem's rows
// (the builtins.def files the build lists in velkin_catalogue.inc) with their result types
// and argument counts, so that calls are checked where they are written.
#include "tools/compiler/compiler.h"
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Result types in the engine's value-type numbering.
enum { INT = 0, FLOAT = 1, STRING = 2, INT_ARRAY = 3, FLOAT_ARRAY = 4, STRING_ARRAY = 5 };

struct CatalogueRow { const char* name; int result; const char* args; };

const CatalogueRow kRows[] = {
#define BUILTIN(name, fn, flags, result, args, doc) {#name, result, args},
#include "velkin_catalogue.inc"
#undef BUILTIN
};

std::vector<BuiltinInfo> MakeTable()
{
    std::vector<BuiltinInfo> t;
    for (const CatalogueRow& r : kRows) {
        BuiltinInfo b;
        b.name = r.name;
        b.result = r.result;
        ParseArgumentCounts(r.args, &b.minArgs, &b.maxArgs);
        t.push_back(b);
    }
    std::sort(t.begin(), t.end(), [](const BuiltinInfo& a, const BuiltinInfo& b) { return std::strcmp(a.name, b.name) < 0; });
    return t;
}

} // namespace

// "int page, int x[, int y]" -> 2..3; "any args..." -> 0..unbounded. An optional group opens
// at '[' and lasts to the end (the catalogue puts optional arguments last); a name ending in
// "..." stands for any number of arguments, none included.
void ParseArgumentCounts(const char* args, int* minArgs, int* maxArgs)
{
    int lo = 0, hi = 0;
    bool optional = false, unbounded = false;
    std::string item;
    auto flush = [&] {
        size_t b = item.find_first_not_of(" \t"), e = item.find_last_not_of(" \t");
        std::string t = b == std::string::npos ? std::string() : item.substr(b, e - b + 1);
        item.clear();
        if (t.empty()) return;
        if (t.size() >= 3 && t.compare(t.size() - 3, 3, "...") == 0) { unbounded = true; return; }
        ++hi;
        if (!optional) ++lo;
    };
    for (const char* c = args ? args : ""; *c; ++c) {
        if (*c == '[') { flush(); optional = true; }
        else if (*c == ']' || *c == ',') flush();
        else item += *c;
    }
    flush();
    *minArgs = lo;
    *maxArgs = unbounded ? -1 : hi;
}

const BuiltinInfo* FindCatalogueBuiltin(const std::string& name)
{
    static const std::vector<BuiltinInfo> table = MakeTable();
    auto it = std::lower_bound(table.begin(), table.end(), name,
                               [](const BuiltinInfo& b, const std::string& n) { return std::strcmp(b.name, n.c_str()) < 0; });
    return it != table.end() && name == it->name ? &*it : nullptr;
}

int CatalogueSize() { return static_cast<int>(sizeof kRows / sizeof kRows[0]); }
const char* CatalogueName(int i) { return i >= 0 && i < CatalogueSize() ? kRows[i].name : nullptr; }

namespace {
// The edit distance of two names (insertions, deletions, substitutions and swaps of two
// neighbours count one each), stopping early once it passes limit.
int EditDistance(const std::string& a, const std::string& b, int limit)
{
    const size_t n = a.size(), m = b.size();
    if ((n > m ? n - m : m - n) > static_cast<size_t>(limit)) return limit + 1;
    std::vector<std::vector<int>> d(n + 1, std::vector<int>(m + 1));
    for (size_t i = 0; i <= n; ++i) d[i][0] = static_cast<int>(i);
    for (size_t j = 0; j <= m; ++j) d[0][j] = static_cast<int>(j);
    for (size_t i = 1; i <= n; ++i) {
        int best = limit + 1;
        for (size_t j = 1; j <= m; ++j) {
            int v = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) v = std::min(v, d[i - 2][j - 2] + 1);
            d[i][j] = v;
            best = std::min(best, v);
        }
        if (best > limit) return limit + 1;
    }
    return d[n][m];
}
} // namespace

const char* NearestCatalogueBuiltin(const std::string& name)
{
    // A slip of a letter or two: one edit in a short name, two in a longer one.
    const int limit = name.size() < 6 ? 1 : 2;
    const char* best = nullptr;
    int bestDistance = limit + 1;
    for (const CatalogueRow& r : kRows) {
        int dist = EditDistance(name, r.name, limit);
        if (dist < bestDistance || (dist == bestDistance && best && std::strcmp(r.name, best) < 0)) {
            best = r.name;
            bestDistance = dist;
        }
    }
    return bestDistance <= limit ? best : nullptr;
}
