// lexer.cpp -- turns script source into tokens: code, and message-text lines with their
// inline control codes.
#include "tools/compiler/lexer.h"
#include <cstring>

namespace {

// Walks the source once with a single cursor, i, and appends tokens to out, while line and
// lineStart follow the newlines passed so that make and error can stamp positions. run alternates
// skipSpace with one unit of work: lexTextLine for a message line, lexCodeToken for a single code
// token. lexTextLine hands each control code to lexControl, which calls lexCodeToken again for the
// operands, so these follow the same number, string, name and punctuator rules as ordinary code.
// Errors go to diags and lexing carries on, so one pass can report several.
struct Lexer {
    // Held by reference, like fileName and diags, so the caller's objects must outlive the Lexer.
    const std::string& s;
    size_t i = 0;
    int line = 1;
    size_t lineStart = 0;
    int file;
    const std::string& fileName;
    std::vector<CompileDiag>& diags;
    std::vector<Token> out;

    Lexer(const std::string& src, int f, const std::string& fn, std::vector<CompileDiag>& d)
        : s(src), file(f), fileName(fn), diags(d) {}

    // Columns start at 1 and count bytes, so a three-byte UTF-8 character moves the column by 3.
    // The position must lie on the current line, or the subtraction is against the wrong
    // lineStart.
    int col(size_t at) const { return static_cast<int>(at - lineStart) + 1; }
    // Gives NUL past the end, so lookahead needs no bounds checks. A NUL byte in the source looks
    // the same, which is why loops that must tell them apart test i against s.size().
    char peek(size_t k = 0) const { return i + k < s.size() ? s[i + k] : '\0'; }
    void error(size_t at, const std::string& msg) { diags.push_back({fileName, line, col(at), msg}); }
    Token make(TokKind k, size_t at)
    {
        Token t;
        t.kind = k;
        t.file = file;
        t.line = line;
        t.col = col(at);
        return t;
    }
    // Call this after i has moved past the '\n', since lineStart is taken from i.
    void newline() { ++line; lineStart = i; }

    static bool identStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
    static bool identChar(char c) { return identStart(c) || (c >= '0' && c <= '9'); }

    // Skips blanks and comments; returns true when a line end was passed.
    bool skipSpace()
    {
        bool nl = false;
        while (i < s.size()) {
            char c = s[i];
            if (c == '\n') { ++i; newline(); nl = true; }
            else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') ++i;
            else if (c == '/' && peek(1) == '/') { while (i < s.size() && s[i] != '\n') ++i; }
            else if (c == '/' && peek(1) == '*') {
                size_t at = i;
                int startLine = line;
                i += 2;
                bool closed = false;
                while (i < s.size()) {
                    if (s[i] == '*' && peek(1) == '/') { i += 2; closed = true; break; }
                    // Newlines inside a comment count as line ends too, so a '>' that follows the
                    // end of a multi-line comment still opens a message line.
                    if (s[i] == '\n') { ++i; newline(); nl = true; } else ++i;
                }
                // line has by now run on to the end of the source, so the error uses the line
                // saved where the comment opened.
                if (!closed) { diags.push_back({fileName, startLine, 1, "unterminated comment"}); (void)at; }
            }
            else break;
        }
        return nl;
    }

    // At the start of a line (only blanks before): is this a message-text line?
    bool textLineHere() const
    {
        // Plain char may be signed, which would make bytes from 0x80 up negative and fail the
        // comparison. A code line that begins with '>' is also taken as message text, so an
        // expression cannot be continued with that operator at the start of a line.
        unsigned char c = static_cast<unsigned char>(peek());
        return c == '>' || c >= 0x80;
    }

    // Reads a hexadecimal integer, a decimal integer or a float. A leading sign is not part of the
    // number: '-' comes out as its own punctuator.
    void lexNumber()
    {
        size_t at = i;
        Token t = make(TK_INT, at);
        if (peek() == '0' && (peek(1) == 'x' || peek(1) == 'X')) {
            i += 2;
            size_t d = i;
            uint64_t v = 0;
            while (std::isxdigit(static_cast<unsigned char>(peek()))) {
                char c = s[i++];
                v = v * 16 + (c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
                // Once over 32 bits, v is pinned at 2^32, so a long run of digits cannot wrap the
                // 64-bit value back into range. 0xFFFFFFFF passes and 0x100000000 is reported
                // below.
                if (v > 0xFFFFFFFFull) v = 0x1'0000'0000ull;
            }
            if (i == d) error(at, "hexadecimal number without digits");
            if (v > 0xFFFFFFFFull) error(at, "number does not fit in 32 bits");
            t.ival = static_cast<int64_t>(v);
            out.push_back(t);
            return;
        }
        while (std::isdigit(static_cast<unsigned char>(peek()))) ++i;
        bool isFloat = false;
        // The dot belongs to the number only when a digit follows it.
        if (peek() == '.' && std::isdigit(static_cast<unsigned char>(peek(1)))) {
            isFloat = true;
            ++i;
            while (std::isdigit(static_cast<unsigned char>(peek()))) ++i;
        }
        // An exponent is taken only when digits follow, so "2e" stays the integer 2 and its 'e' is
        // reported below. In "1e+5" the step of two passes 'e' and '+'; in "1e5" it passes 'e' and
        // the first digit.
        if ((peek() == 'e' || peek() == 'E') &&
            (std::isdigit(static_cast<unsigned char>(peek(1))) ||
             ((peek(1) == '+' || peek(1) == '-') && std::isdigit(static_cast<unsigned char>(peek(2)))))) {
            isFloat = true;
            i += 2;
            while (std::isdigit(static_cast<unsigned char>(peek()))) ++i;
        }
        std::string txt = s.substr(at, i - at);
        if (isFloat) {
            t.kind = TK_FLOAT;
            t.fval = std::strtod(txt.c_str(), nullptr);
        } else {
            uint64_t v = 0;
            for (char c : txt) { v = v * 10 + (c - '0'); if (v > 0xFFFFFFFFull) { v = 0x1'0000'0000ull; } }
            if (v > 0xFFFFFFFFull) error(at, "number does not fit in 32 bits");
            t.ival = static_cast<int64_t>(v);
        }
        // The letter is not consumed: "12ab" gives this error, then the integer 12, then the
        // identifier ab.
        if (identStart(peek())) error(i, "unexpected letter after a number");
        out.push_back(t);
    }

    void lexString()
    {
        size_t at = i;
        Token t = make(TK_STRING, at);
        ++i;
        std::string v;
        for (;;) {
            // The newline is left in place for skipSpace, which counts the line. The token is
            // still pushed with the text read so far.
            if (i >= s.size() || s[i] == '\n') { error(at, "unterminated string"); break; }
            char c = s[i++];
            if (c == '"') break;
            if (c != '\\') { v.push_back(c); continue; }
            char e = peek();
            // A backslash right before the line end adds nothing, and the next pass reports the
            // string as unterminated.
            if (e == '\n' || e == '\0') continue;
            size_t escAt = i - 1;
            ++i;
            switch (e) {
            case 'n': v.push_back('\n'); break;
            case 't': v.push_back('\t'); break;
            case 'r': v.push_back('\r'); break;
            case '\\': v.push_back('\\'); break;
            case '"': v.push_back('"'); break;
            case '\'': v.push_back('\''); break;
            case 'x': {
                int n = 0, val = 0;
                // Takes at most two digits, so \x414 is 'A' followed by the character '4'.
                while (n < 2 && std::isxdigit(static_cast<unsigned char>(peek()))) {
                    char h = s[i++];
                    val = val * 16 + (h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10);
                    ++n;
                }
                // A byte from 0x80 up would not be valid UTF-8 alone, so it is stored as a
                // three-byte mark that Utf8ToCp932 turns back into the byte: \x82 is held as EF 9E
                // 82.
                if (n == 0) error(escAt, "\\x without hexadecimal digits");
                else if (val == 0) error(escAt, "a string cannot hold a NUL byte");
                else if (val < 0x80) v.push_back(static_cast<char>(val));
                else v += RawByteMark(static_cast<unsigned char>(val));
                break;
            }
            default: error(escAt, std::string("unknown escape \\") + e); break;
            }
        }
        t.text = v;
        out.push_back(t);
    }

    // Sigil variable (# @ % _) or function ($).
    void lexName(char sigil)
    {
        size_t at = i;
        Token t = make(sigil == '$' ? TK_FUNC : TK_VAR, at);
        ++i;
        size_t n0 = i;
        while (identChar(peek())) ++i;
        // No token is pushed here, but i is already past the sigil, so the caller still makes
        // progress.
        if (i == n0) { error(at, std::string("a name must follow '") + sigil + "'"); return; }
        std::string base = s.substr(at, i - at);
        int vtype = 0;
        if (sigil != '$') {
            // The two-character suffixes are tried first, or "!#" would be cut to "!" and leave a
            // stray '#'. In "#hp!=3" the '!' is followed by '=', so it stays part of the operator
            // and the variable is "#hp".
            if (peek() == '!' && peek(1) == '#') { base += "!#"; i += 2; vtype = 4; }
            else if (peek() == '$' && peek(1) == '#') { base += "$#"; i += 2; vtype = 5; }
            else if (peek() == '!' && peek(1) != '=') { base += "!"; i += 1; vtype = 1; }
            else if (peek() == '$' && !identStart(peek(1))) { base += "$"; i += 1; vtype = 2; }
            else if (peek() == '#') { base += "#"; i += 1; vtype = 3; }
        }
        // A name without a group gets the default one, so "#hp" and "#hp@GLOBAL" end up with the
        // same text. An '@' with no letter or underscore after it is left for the next token.
        std::string group = kDefaultGroup;
        if (peek() == '@' && identStart(peek(1))) {
            ++i;
            size_t g0 = i;
            while (identChar(peek())) ++i;
            group = s.substr(g0, i - g0);
        }
        t.base = base;
        t.text = base + "@" + group;
        t.vtype = vtype;
        // '$' also falls through to 3, but scope has a meaning for TK_VAR only.
        t.scope = sigil == '#' ? 0 : sigil == '@' ? 1 : sigil == '%' ? 2 : 3;
        out.push_back(t);
    }

    void lexPunct()
    {
        static const char* const kPuncts[] = {
            "<<=", ">>=", "==", "!=", "<=", ">=", "&&", "||", "<<", ">>", "++", "--", "+=", "-=",
            "*=", "/=", "%=", "&=", "|=", "^=",
            "+", "-", "*", "/", "%", "<", ">", "=", "!", "~", "^", "&", "|", "(", ")", "[", "]",
            "{", "}", ",", ";", ":",
        };
        // Longest match first: three, two, then one character.
        char c0 = peek(), c1 = peek(1), c2 = peek(2);
        // The first match wins, so the table must keep longer entries ahead of their prefixes. For
        // "<<3", "<<=" fails on the third character and "<<" then matches, moving i by 2.
        for (const char* p : kPuncts) {
            if (p[0] != c0) continue;
            size_t n = p[1] == 0 ? 1 : p[2] == 0 ? 2 : 3;
            if ((n >= 2 && p[1] != c1) || (n == 3 && p[2] != c2)) continue;
            Token t = make(TK_PUNCT, i);
            t.text.assign(p, n);
            i += n;
            out.push_back(std::move(t));
            return;
        }
        unsigned char c = static_cast<unsigned char>(s[i]);
        // The whole run of non-ASCII bytes is passed at once, giving one error for a stray word
        // instead of one for each byte.
        if (c >= 0x80) {
            error(i, "text outside a message line (message lines start with '>' or a non-ASCII character)");
            while (i < s.size() && (static_cast<unsigned char>(s[i]) >= 0x80)) ++i;
        } else {
            char buf[64];
            std::snprintf(buf, sizeof buf, c >= 0x20 && c < 0x7F ? "unexpected character '%c'" : "unexpected byte 0x%02X", c);
            error(i, buf);
            ++i;
        }
    }

    // One code token at i (no blanks before it).
    void lexCodeToken()
    {
        char c = s[i];
        if (std::isdigit(static_cast<unsigned char>(c))) lexNumber();
        else if (c == '"') lexString();
        else if (c == '#' || c == '@' || c == '%' || c == '$') {
            // '%' is both a sigil and the remainder operator. It is an operator before a digit, a
            // blank or a symbol, and a sigil before a letter or underscore, so "a%b" reads as a
            // and the variable %b, while "a % b" is a remainder.
            if (c == '%' && (!identChar(peek(1)) || std::isdigit(static_cast<unsigned char>(peek(1))))) lexPunct();
            else lexName(c);
        }
        else if (c == '_' ) lexName(c);
        else if (identStart(c)) {
            Token t = make(TK_IDENT, i);
            size_t a = i;
            while (identChar(peek())) ++i;
            t.text = s.substr(a, i - a);
            out.push_back(t);
        }
        else lexPunct();
    }

    // A message-text line from i to the line end.
    void lexTextLine()
    {
        // The marker and one blank after it are dropped; further blanks belong to the text. A line
        // opened by a non-ASCII character keeps that character.
        if (peek() == '>') { ++i; if (peek() == ' ') ++i; }
        std::string seg;
        size_t segAt = i;
        // Pushes the text gathered so far, and nothing when there is none, so no empty TK_TEXT is
        // made.
        auto flushSeg = [&]() {
            if (!seg.empty()) {
                Token t = make(TK_TEXT, segAt);
                t.text = seg;
                out.push_back(t);
                seg.clear();
            }
        };
        bool flush = true;
        // ">Hi {c 1}" gives TK_TEXT "Hi ", TK_CTRL "c", TK_INT 1, TK_CTRL_END and TK_TEXT_END.
        // Comments are not recognised here, so "//" is plain text. The newline stays unread, which
        // lets skipSpace mark the next line's start.
        while (i < s.size() && s[i] != '\n') {
            char c = s[i];
            if (c == '\r' && (peek(1) == '\n' || peek(1) == '\0')) { ++i; continue; }
            // A backslash has this effect only as the last character of the line; elsewhere it is
            // ordinary text.
            if (c == '\\' && (peek(1) == '\n' || peek(1) == '\0' || (peek(1) == '\r' && (peek(2) == '\n' || peek(2) == '\0')))) {
                flush = false;
                ++i;
                continue;
            }
            if (c == '{' && peek(1) == '{') { if (seg.empty()) segAt = i; seg.push_back('{'); i += 2; continue; }
            if (c == '}' && peek(1) == '}') { if (seg.empty()) segAt = i; seg.push_back('}'); i += 2; continue; }
            if (c == '}') { error(i, "'}' in message text (write '}}' for the character)"); ++i; continue; }
            if (c != '{') { if (seg.empty()) segAt = i; seg.push_back(c); ++i; continue; }
            // Must come before lexControl, so that the text ahead of the code also precedes it in
            // out.
            flushSeg();
            lexControl();
            segAt = i;
        }
        flushSeg();
        Token e = make(TK_TEXT_END, i);
        e.ival = flush ? 1 : 0;
        out.push_back(e);
    }

    // "{" code operands "}" inside a message line.
    void lexControl()
    {
        size_t at = i;
        ++i;
        while (peek() == ' ' || peek() == '\t') ++i;
        char code = peek();
        // Recovery skips past the closing '}' on this line and pushes no token, so the message
        // text carries on after it.
        if (!(code >= 'a' && code <= 'z')) {
            error(at, "a control code letter must follow '{' (write '{{' for the character)");
            while (i < s.size() && s[i] != '\n' && s[i] != '}') ++i;
            if (peek() == '}') ++i;
            return;
        }
        ++i;
        Token t = make(TK_CTRL, at);
        // The name is read raw up to '}', not as code tokens. {v2 "ann"} gives the text "v2ann";
        // with no digit, {v ann} gives "v0ann".
        if (code == 'v') {
            // Voice: inline loop digit and name, no operands.
            char digit = '0';
            if (std::isdigit(static_cast<unsigned char>(peek()))) digit = s[i++];
            while (peek() == ' ' || peek() == '\t') ++i;
            size_t n0 = i;
            while (i < s.size() && s[i] != '\n' && s[i] != '}') ++i;
            std::string name = s.substr(n0, i - n0);
            while (!name.empty() && (name.back() == ' ' || name.back() == '\t' || name.back() == '\r')) name.pop_back();
            if (name.size() >= 2 && name.front() == '"' && name.back() == '"') name = name.substr(1, name.size() - 2);
            // TK_CTRL has not been pushed yet, so returning here leaves no start without an end.
            if (peek() != '}') { error(at, "unterminated control code"); return; }
            ++i;
            if (name.empty()) error(at, "{v} needs a voice name");
            t.text = std::string("v") + digit + name;
            out.push_back(t);
            out.push_back(make(TK_CTRL_END, i - 1));
            return;
        }
        if (identChar(peek())) {
            error(at, "a control code is one letter followed by its operands");
        }
        t.text = std::string(1, code);
        // From here on a start token is in out, so each exit of the loop below pushes TK_CTRL_END,
        // even on an error.
        out.push_back(t);
        for (;;) {
            while (peek() == ' ' || peek() == '\t' || peek() == '\r') ++i;
            if (i >= s.size() || s[i] == '\n') { error(at, "unterminated control code"); out.push_back(make(TK_CTRL_END, i)); return; }
            if (s[i] == '}') { out.push_back(make(TK_CTRL_END, i)); ++i; return; }
            if (s[i] == '{') { error(i, "'{' inside a control code"); ++i; continue; }
            if (s[i] == '/' && (peek(1) == '/' || peek(1) == '*')) { error(i, "comment inside a control code"); ++i; continue; }
            size_t before = out.size();
            lexCodeToken();
            // Set only when a token was added, because lexCodeToken can report an error and add
            // none; the end of an earlier token would then be overwritten.
            if (out.size() > before) out.back().endCol = col(i);
        }
    }

    void run()
    {
        bool atLineStart = true;
        // A UTF-8 byte-order mark is skipped.
        if (s.compare(0, 3, "\xEF\xBB\xBF") == 0) { i = 3; lineStart = 3; }
        for (;;) {
            // The flag is only ever raised here, so blanks in the middle of a line cannot pass for
            // a line start.
            if (skipSpace()) atLineStart = true;
            if (i >= s.size()) break;
            if (atLineStart && textLineHere()) { lexTextLine(); atLineStart = false; continue; }
            atLineStart = false;
            size_t before = out.size();
            lexCodeToken();
            if (out.size() > before) out.back().endCol = col(i);
        }
        out.push_back(make(TK_EOF, i));
    }
};

} // namespace

std::vector<Token> LexSource(const std::string& src, int fileIndex, const std::string& fileName,
                             std::vector<CompileDiag>& diags)
{
    Lexer lx(src, fileIndex, fileName, diags);
    lx.run();
    // out is a member, not a local variable, so without std::move the list would be copied.
    return std::move(lx.out);
}
