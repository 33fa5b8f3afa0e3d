// sjis_literals.cpp -- build helper for compilers without a Shift-JIS execution character set
// (clang): copies one source file, rewriting every narrow string and character literal so
// that its non-ASCII text becomes the Shift-JIS (CP932) bytes gcc's -fexec-charset=CP932
// would store, written as octal escapes. Everything else (comments, u8/u/U/L literals,
// identifiers, line breaks, the argument of a macro that pastes u8 in front of it, such as
// U8("...")) stays as it is, and a #line at the top names the original file, so diagnostics, __FILE__
// and debug information point at the real source.
//
//   velkin-sjis-literals IN OUT
//
// Octal escapes are used because they take at most three digits: a hex escape would swallow
// a digit that follows it in the literal. A Shift-JIS second byte may be 0x5C ('\'), which
// is why the bytes cannot simply be stored raw in the copy.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iconv.h>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

static std::string g_in;

static bool ReadFile(const char* path, std::string& out)
{
    FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

[[noreturn]] static void Fail(size_t at, const char* what)
{
    size_t line = 1;
    for (size_t i = 0; i < at && i < g_in.size(); ++i) line += g_in[i] == '\n';
    std::fprintf(stderr, "velkin-sjis-literals: line %zu: %s\n", line, what);
    std::exit(1);
}

// Set when a literal holds a character without a Shift-JIS form. gcc refuses such a narrow
// literal, so in a source that gcc compiles it is one a macro turns into u8 text (a macro of
// another file, which FindU8Macros does not see): it is copied as it is written.
static bool g_unconvertible = false;

// UTF-8 text (one literal's run of non-ASCII characters) in Shift-JIS.
static std::string Sjis(const std::string& utf8, size_t at)
{
    static iconv_t cd = iconv_open("CP932", "UTF-8");
    if (cd == iconv_t(-1)) Fail(at, "no UTF-8 to CP932 conversion (iconv)");
    std::string sjis(utf8.size() * 2 + 4, '\0');
    char* in = const_cast<char*>(utf8.data());
    size_t inLeft = utf8.size();
    char* o = sjis.data();
    size_t outLeft = sjis.size();
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &in, &inLeft, &o, &outLeft) == size_t(-1)) {
        g_unconvertible = true;
        return utf8;
    }
    sjis.resize(sjis.size() - outLeft);
    return sjis;
}

// The same as octal escapes, for an ordinary literal.
static void AppendSjis(std::string& out, const std::string& utf8, size_t at)
{
    for (unsigned char c : Sjis(utf8, at)) {
        char esc[8];
        std::snprintf(esc, sizeof esc, "\\%03o", c);
        out += esc;
    }
}

static bool IdentChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           (unsigned char)c >= 0x80;
}

// A universal character name \uXXXX or \UXXXXXXXX as UTF-8, or "" when it is not one.
static std::string Ucn(const std::string& s, size_t at, size_t& len)
{
    int digits = s[at + 1] == 'u' ? 4 : 8;
    if (at + 2 + digits > s.size()) return "";
    unsigned long cp = 0;
    for (int i = 0; i < digits; ++i) {
        char c = s[at + 2 + i];
        int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (v < 0) return "";
        cp = cp * 16 + v;
    }
    len = 2 + digits;
    std::string u;
    if (cp < 0x80) u += char(cp);
    else if (cp < 0x800) { u += char(0xC0 | cp >> 6); u += char(0x80 | (cp & 63)); }
    else if (cp < 0x10000) { u += char(0xE0 | cp >> 12); u += char(0x80 | (cp >> 6 & 63)); u += char(0x80 | (cp & 63)); }
    else { u += char(0xF0 | cp >> 18); u += char(0x80 | (cp >> 12 & 63)); u += char(0x80 | (cp >> 6 & 63)); u += char(0x80 | (cp & 63)); }
    return u;
}

// Macros that paste u8 in front of their argument: U8 (the engine's name for it, also when
// a header defines it), every function-like macro of the file whose body has "u8 ## param",
// and every one that hands a parameter on to such a macro (POPUP(t) -> U8(t)). A literal
// given to one of them is UTF-8 at run time, as gcc gives it.
static std::set<std::string> g_u8Macros = {"U8"};

static void FindU8Macros(const std::string& s)
{
    struct Macro { std::string name; std::vector<std::string> params; std::string body; };
    std::vector<Macro> macros;
    static const std::regex def(R"(^[ \t]*#[ \t]*define[ \t]+([A-Za-z_][A-Za-z_0-9]*)\(([^)]*)\)(.*)$)");
    size_t pos = 0;
    while (pos < s.size()) {
        size_t end = pos;
        while (end < s.size() && !(s[end] == '\n' && (end == 0 || s[end - 1] != '\\'))) ++end;
        std::string line = s.substr(pos, end - pos);
        pos = end + 1;
        std::smatch m;
        if (!std::regex_match(line, m, def)) continue;
        Macro mac{m[1], {}, m[3]};
        std::stringstream ps(m[2]);
        for (std::string p; std::getline(ps, p, ',');) {
            p.erase(0, p.find_first_not_of(" \t"));
            p.erase(p.find_last_not_of(" \t") + 1);
            mac.params.push_back(p);
        }
        macros.push_back(mac);
    }
    for (bool grew = true; grew;) {
        grew = false;
        for (const Macro& mac : macros) {
            if (g_u8Macros.count(mac.name)) continue;
            for (const std::string& p : mac.params) {
                bool pastes = std::regex_search(mac.body, std::regex("u8\\s*##\\s*" + p + "\\b"));
                for (const std::string& k : g_u8Macros)
                    pastes = pastes || std::regex_search(mac.body, std::regex("\\b" + k + "\\s*\\(\\s*" + p + "\\s*\\)"));
                if (pastes) { g_u8Macros.insert(mac.name); grew = true; break; }
            }
        }
    }
}

// Whether the literal at `at` is the (first) argument of such a macro.
static bool InU8Macro(const std::string& s, size_t at)
{
    size_t k = at;
    while (k > 0 && (s[k - 1] == ' ' || s[k - 1] == '\t')) --k;
    if (k == 0 || s[k - 1] != '(') return false;
    --k;
    while (k > 0 && (s[k - 1] == ' ' || s[k - 1] == '\t')) --k;
    size_t e = k;
    while (k > 0 && IdentChar(s[k - 1])) --k;
    return e > k && g_u8Macros.count(s.substr(k, e - k));
}

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: velkin-sjis-literals IN OUT\n");
        return 2;
    }
    if (!ReadFile(argv[1], g_in)) {
        std::fprintf(stderr, "velkin-sjis-literals: cannot read %s\n", argv[1]);
        return 1;
    }
    const std::string& s = g_in;
    FindU8Macros(s);
    std::string out = "#pragma clang diagnostic ignored \"-Winvalid-source-encoding\"\n#line 1 \"";
    for (const char* p = argv[1]; *p; ++p) {
        if (*p == '"' || *p == '\\') out += '\\';
        out += *p;
    }
    out += "\"\n";
    out.reserve(out.size() + s.size() + s.size() / 8);

    size_t i = 0, n = s.size();
    while (i < n) {
        char c = s[i];
        if (c == '/' && i + 1 < n && s[i + 1] == '/') {  // line comment, with line splices
            size_t j = i + 2;
            while (j < n && !(s[j] == '\n' && s[j - 1] != '\\')) ++j;
            out.append(s, i, j - i);
            i = j;
        } else if (c == '/' && i + 1 < n && s[i + 1] == '*') {
            size_t j = s.find("*/", i + 2);
            j = j == std::string::npos ? n : j + 2;
            out.append(s, i, j - i);
            i = j;
        } else if ((c >= '0' && c <= '9') || (c == '.' && i + 1 < n && s[i + 1] >= '0' && s[i + 1] <= '9')) {
            // A preprocessing number, whose digit separators are not character literals.
            size_t j = i + 1;
            while (j < n) {
                char d = s[j];
                if ((d == '+' || d == '-') && (s[j - 1] == 'e' || s[j - 1] == 'E' || s[j - 1] == 'p' || s[j - 1] == 'P')) ++j;
                else if (d == '\'' && j + 1 < n && IdentChar(s[j + 1])) j += 2;
                else if (IdentChar(d) || d == '.') ++j;
                else break;
            }
            out.append(s, i, j - i);
            i = j;
        } else if (IdentChar(c)) {
            size_t j = i;
            while (j < n && IdentChar(s[j])) ++j;
            std::string word = s.substr(i, j - i);
            out += word;
            i = j;
            if (i < n && (s[i] == '"' || s[i] == '\'')) {
                // An encoding prefix keeps its literal as written; R alone is a raw narrow string.
                if (word == "R" && s[i] == '"') {
                    size_t open = s.find('(', i);
                    if (open == std::string::npos) Fail(i, "unterminated raw string");
                    std::string close = ")" + s.substr(i + 1, open - i - 1) + "\"";
                    size_t end = s.find(close, open);
                    if (end == std::string::npos) Fail(i, "unterminated raw string");
                    // A raw string has no escapes: its Shift-JIS bytes go in as they are
                    // (a 0x5C byte means nothing there), which clang accepts with a warning
                    // that the copy turns off.
                    end += close.size();
                    size_t mark = out.size();
                    for (size_t k = i; k < end;) {
                        size_t m = k;
                        while (m < end && (unsigned char)s[m] >= 0x80) ++m;
                        if (m == k) { out += s[k++]; continue; }
                        out += Sjis(s.substr(k, m - k), k);
                        k = m;
                    }
                    if (g_unconvertible) { out.resize(mark); out.append(s, i, end - i); g_unconvertible = false; }
                    i = end;
                } else if (word == "u8" || word == "u" || word == "U" || word == "L" || word == "u8R" ||
                           word == "uR" || word == "UR" || word == "LR") {
                    char q = s[i];
                    if (word.back() == 'R') {
                        size_t open = s.find('(', i);
                        std::string close = open == std::string::npos ? "\"" : ")" + s.substr(i + 1, open - i - 1) + "\"";
                        size_t end = s.find(close, open == std::string::npos ? i + 1 : open);
                        end = end == std::string::npos ? n : end + close.size();
                        out.append(s, i, end - i);
                        i = end;
                    } else {
                        size_t j2 = i + 1;
                        while (j2 < n && s[j2] != q && s[j2] != '\n') j2 += s[j2] == '\\' ? 2 : 1;
                        j2 = j2 < n ? j2 + 1 : n;
                        out.append(s, i, j2 - i);
                        i = j2;
                    }
                }
                // Any other word before a quote (a macro name) is followed by a plain literal.
            }
        } else if ((c == '"' || c == '\'') && InU8Macro(s, i)) {
            // A macro pastes u8 in front of this argument: the text stays UTF-8.
            size_t end = i + 1;
            while (end < n && s[end] != c && s[end] != '\n') end += s[end] == '\\' ? 2 : 1;
            end = std::min(end + 1, n);
            out.append(s, i, end - i);
            i = end;
        } else if (c == '"' || c == '\'') {
            // A narrow literal: escapes stay, non-ASCII runs and universal character names
            // become Shift-JIS bytes. An unterminated one (an apostrophe in #error text)
            // ends at the line's end, copied as it is.
            size_t end = i + 1;
            while (end < n && s[end] != c && s[end] != '\n') end += s[end] == '\\' ? 2 : 1;
            if (end >= n || s[end] != c) {
                out.append(s, i, std::min(end, n) - i);
                i = std::min(end, n);
                continue;
            }
            size_t mark = out.size();
            out += c;
            size_t k = i + 1;
            while (k < end) {
                if (s[k] == '\\' && k + 1 < end && (s[k + 1] == 'u' || s[k + 1] == 'U')) {
                    size_t len = 0;
                    std::string u = Ucn(s, k, len);
                    if (!u.empty()) {
                        AppendSjis(out, u, k);
                        k += len;
                        continue;
                    }
                }
                if (s[k] == '\\') {
                    out.append(s, k, 2);
                    k += 2;
                } else if ((unsigned char)s[k] >= 0x80) {
                    size_t m = k;
                    while (m < end && (unsigned char)s[m] >= 0x80) ++m;
                    AppendSjis(out, s.substr(k, m - k), k);
                    k = m;
                } else {
                    out += s[k++];
                }
            }
            out += c;
            if (g_unconvertible) { out.resize(mark); out.append(s, i, end + 1 - i); g_unconvertible = false; }
            i = end + 1;
        } else {
            out += c;
            ++i;
        }
    }

    std::string tmp = std::string(argv[2]) + ".tmp";
    FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f || std::fwrite(out.data(), 1, out.size(), f) != out.size() || std::fclose(f) != 0 ||
        std::rename(tmp.c_str(), argv[2]) != 0) {
        std::fprintf(stderr, "velkin-sjis-literals: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
