// general_text.cpp -- Shift-JIS string helpers of the general built-ins.
#include "vm/general_text.h"
#include "platform/base.h"
#include <cstring>

// Byte length of the character at p (1 or 2; a lead byte before the NUL counts alone).
static inline int CharBytes(const char* p)
{
    return (SjisLead(static_cast<unsigned char>(p[0])) && p[1] != '\0') ? 2 : 1;
}

// Steps by whole characters with CharBytes, so the bytes 82 A0 41 count as 2.
int MbLen(const char* s)
{
    int n = 0;
    for (const char* p = s; *p; p += CharBytes(p)) ++n;
    return n;
}

// start and count are in characters, and a negative start means 0. A start past the end leaves p
// on the NUL and gives an empty string.
std::string MbMid(const char* s, int start, int count)
{
    if (start < 0) start = 0;
    if (count <= 0) return {};
    const char* p = s;
    for (int i = 0; i < start && *p; ++i) p += CharBytes(p);
    const char* q = p;
    // Stopping at the NUL lets a caller pass a count larger than what remains.
    for (int i = 0; i < count && *q; ++i) q += CharBytes(q);
    return std::string(p, static_cast<size_t>(q - p));
}

// Full-width Latin letters: Ａ-Ｚ are 0x8260-0x8279, ａ-ｚ 0x8281-0x829A.
constexpr unsigned kWideUpperA = 0x8260, kWideUpperZ = 0x8279, kWideCaseDiff = 0x21;

// Takes a code from CodeAt, not a raw byte: 0x8260 + 0x21 = 0x8281. ASCII and full-width forms of
// a letter stay different.
static inline unsigned Fold(unsigned c)
{
    if (c >= 'A' && c <= 'Z') return c + 32;
    if (c >= kWideUpperA && c <= kWideUpperZ) return c + kWideCaseDiff;
    return c;
}

// p must not stand on the NUL: len would still be 1 and carry the caller past the end. Callers
// test for it first.
static inline unsigned CodeAt(const char* p, int& len, bool fold)
{
    len = CharBytes(p);
    unsigned c = static_cast<unsigned char>(p[0]);
    if (len == 2) c = (c << 8) | static_cast<unsigned char>(p[1]);
    return fold ? Fold(c) : c;
}

int MbCompare(const char* a, const char* b, bool foldCase)
{
    while (*a || *b) {
        int la = 0, lb = 0;   // set whenever used; GCC 12 cannot see that (-Wmaybe-uninitialized)
        // An ended string yields code 0 and length 0, so its pointer stays put and a proper prefix
        // sorts first.
        unsigned ca = *a ? CodeAt(a, la, foldCase) : 0, cb = *b ? CodeAt(b, lb, foldCase) : 0;
        if (ca != cb) return ca < cb ? -1 : 1;
        a += la; b += lb;
    }
    return 0;
}

std::string MbCase(const char* s, bool upper)
{
    std::string out;
    for (const char* p = s; *p;) {
        int n = CharBytes(p);
        if (n == 1) {
            char c = *p;
            if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
            if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
            out += c;
        } else {
            unsigned c = (static_cast<unsigned>(static_cast<unsigned char>(p[0])) << 8) | static_cast<unsigned char>(p[1]);
            // Adding the case distance to both upper-case bounds gives the lower-case range,
            // 0x8281 to 0x829A.
            if (upper && c >= kWideUpperA + kWideCaseDiff && c <= kWideUpperZ + kWideCaseDiff) c -= kWideCaseDiff;
            else if (!upper && c >= kWideUpperA && c <= kWideUpperZ) c += kWideCaseDiff;
            out += static_cast<char>(c >> 8);
            out += static_cast<char>(c & 0xFF);
        }
        p += n;
    }
    return out;
}

// Tries a match at each character start, so a trail byte can't begin one. An empty t matches at
// index 0, even in an empty s.
int MbFind(const char* s, const char* t)
{
    size_t tl = std::strlen(t);
    int index = 0;
    for (const char* p = s;; p += CharBytes(p), ++index) {
        // compare character by character from p
        const char* a = p; const char* b = t;
        while (*b) {
            int la = 0, lb = 0;   // set whenever used; GCC 12 cannot see that (-Wmaybe-uninitialized)
            if (!*a) break;
            unsigned ca = CodeAt(a, la, true), cb = CodeAt(b, lb, true);
            if (ca != cb) break;
            a += la; b += lb;
        }
        if (!*b) return index;
        // Must come before the loop's step, which would move p beyond the NUL.
        if (!*p) break;
    }
    (void)tl;
    return -1;
}

// The unsigned casts keep bytes from 0x80 up, negative where char is signed, from passing as
// blanks.
std::string Trim(const std::string& s)
{
    size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= 0x20) ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= 0x20) --e;
    return s.substr(b, e - b);
}

std::string Unquote(const std::string& s)
{
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"') return s.substr(1, s.size() - 2);
    return s;
}

// n counts from 0; too few commas give an empty string. Field 1 of a, "b" ,c is b: trimming first
// puts the quotes at the ends for Unquote.
std::string CsvField(const char* s, int n)
{
    if (n < 0) return {};
    const char* p = s;
    for (int i = 0; i < n; ++i) {
        p = std::strchr(p, ',');
        if (!p) return {};
        ++p;
    }
    const char* e = std::strchr(p, ',');
    std::string f = e ? std::string(p, static_cast<size_t>(e - p)) : std::string(p);
    return Unquote(Trim(f));
}

// The earlier marker wins: in "a // b ; c" the semicolon is at 7 and the slashes at 2, leaving "a
// ". Shift-JIS trail bytes start at 0x40, so neither marker can match inside a character.
std::string CutComment(const std::string& line)
{
    size_t cut = line.size();
    size_t semi = line.find(';');
    if (semi != std::string::npos) cut = semi;
    size_t sl = line.find("//");
    if (sl != std::string::npos && sl < cut) cut = sl;
    return line.substr(0, cut);
}
