// compile.cpp -- the script compiler: parses tokens into statements and expression trees and
// encodes them as bytecode, one function at a time, then writes the object file.
#include "tools/compiler/compiler.h"
#include "tools/compiler/lexer.h"
#include "vm/opcodes.h"
#include "vm/scramble_key.h"
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>

namespace {

// Expression types: the six value types, plus "unknown" (a built-in's result or a call of a
// function this unit does not declare) and "nothing".
enum Ty { TY_INT = 0, TY_FLOAT = 1, TY_STR = 2, TY_IARR = 3, TY_FARR = 4, TY_SARR = 5, TY_ANY = 6, TY_VOID = 7 };
// The type code is the index, so the strings must keep the order of enum Ty and t must lie in 0 to
// 7. The texts end up in messages such as "cannot cast string to int".
const char* TyName(int t)
{
    static const char* const n[] = {"int", "float", "string", "int array", "float array", "string array", "value", "nothing"};
    return n[t];
}
// Relies on the three array types being neighbours, 3 to 5. The same order makes the element type
// the array type minus 3, which parsePrimary and gen use.
bool IsArr(int t) { return t >= TY_IARR && t <= TY_SARR; }
// TY_ANY counts as a number, so a value whose type is not known here passes the numeric checks.
// Strings and arrays do not.
bool IsNum(int t) { return t == TY_INT || t == TY_FLOAT || t == TY_ANY; }

enum ExprKind { EK_INT, EK_FLOAT, EK_STR, EK_VAR, EK_ELEM, EK_CALL, EK_BUILTIN, EK_UNARY, EK_BINARY, EK_ASSIGN, EK_INCDEC, EK_CAST };

// Filled by resolveVar for a variable token and copied into the operands of load and assignment
// instructions. The slot matters for locals: declared variables count up from 0, parameters count
// down from -2, and the other scopes keep 0.
struct VarRef {
    int scope = 0, type = 0;   // type: the variable's value type 0-5
    uint32_t hash = 0;
    int slot = 0;
    std::string name;
};

struct Expr;
using ExprP = std::unique_ptr<Expr>;
// One node type serves the whole tree, and k decides which fields count. op holds a BOP_ code in a
// binary node, an AOP_ code in an assignment and the target type in a cast; on a variable or
// element load it is 0 or the operation applied to the loaded value (1 minus, 2 not, 3
// complement). kids owns the operands in source order: left then right, arguments, or indices.
struct Expr {
    ExprKind k;
    int ty = TY_INT;
    int line = 0, col = 0, file = 0;
    int64_t i = 0;
    double f = 0;
    std::string s;          // string literal (UTF-8), operator, callee name
    VarRef var;
    uint32_t id = 0;        // call hash / built-in identifier
    int op = 0;             // operator code (see the emitters)
    // 0 for a plain load, 1 for ++x, 2 for --x, 3 for x++ and 4 for x--. Set by makeIncDec and
    // passed on through VarFlags.
    int inc = 0;            // increment mode for loads
    std::vector<ExprP> kids;
    std::vector<int> paramTypes;   // known callee's parameter types
    // Set when the callee's signature was found while parsing. paramTypes then has one entry per
    // argument and gen converts each argument to it; otherwise the arguments go out in the types
    // they have.
    bool known = false;
    int depth = 1;                 // height of the tree below and including this node
};

// scanSignatures enters a signature with defined false, and parseFunction replaces it with defined
// true when it reaches the body. That flag is what tells a second body from a body that follows
// its own declaration.
struct FuncSig {
    std::string name;
    uint32_t hash = 0;
    int ret = TY_VOID;
    std::vector<int> params;
    bool defined = false;
    int line = 0, col = 0, file = 0;
};

// A byte offset in FnState::code, or -1 until bind is called. Jumps name labels by index, so a
// forward jump can be emitted before its target exists.
struct Label { int pos = -1; };
// at is the offset of a four-byte placeholder in FnState::code. finishFunction overwrites it with
// the distance to the label.
struct Fixup { int at; int label; };

// For a declared variable, slot is its index in FnState::localTypes; for a parameter it is
// negative, starting at -2. The sign keeps the two groups apart.
struct LocalVar { int slot; int type; uint32_t hash; };

// Collected while the switch body is compiled, because the tests are emitted after the body. The
// value tree and the line are kept here until then.
struct CaseArm {
    int test;          // 0 =, 1 <, 2 >, 3 >=, 4 <=
    ExprP value;
    int label;
    int line;
};

struct Loop { int brk; int cont; };   // cont -1: a switch (continue goes further out)

// Everything that belongs to the function being compiled; parseFunction creates it at the body and
// drops it afterwards. Offsets here count from the start of the body's own code. They stay usable
// when finishFunction puts a header in front, because jumps store distances and not positions.
struct FnState {
    std::vector<uint8_t> code;
    std::vector<Label> labels;
    std::vector<Fixup> fixes;
    std::map<std::string, int> userLabels;
    std::map<std::string, Token> userLabelUse;
    // The labels whose definition has been met. A name in userLabels is not enough to tell, since
    // a goto ahead of the definition creates the entry too.
    std::set<std::string> userLabelBound;
    std::map<std::string, LocalVar> locals;
    // One type byte per declared variable, in slot order. Closing a block leaves it alone, so a
    // slot is not given out twice within a function.
    std::vector<uint8_t> localTypes;
    // curLine is the line the next instruction belongs to, lastLine the one last written to the
    // code. Setting lastLine to -1 forces a new line instruction.
    int curLine = 0, lastLine = -1;
    // True while the last thing emitted is a return that nothing jumps past. parseFunction and
    // parseSwitch use it to leave out a return or a jump that could not be reached.
    bool lastWasRet = false;
    int ret = TY_VOID;
    std::vector<Loop> loops;
    std::vector<std::vector<std::string>> scopes;   // names declared in each open block
};

// Works through the tokens once after a scan for signatures. An expression is first built as a
// tree, typed and folded, and then encoded by gen; statements have no tree and emit into fn while
// they are parsed. A parse method that fails reports the reason and returns null or false, and the
// statement level resynchronises with syncStatement. Finished functions are appended to code and
// table, and the object is written when diags is empty at the end.
struct Compiler {
    CompileOptions opts;
    std::vector<std::string> files;          // names as given
    std::vector<CompileDiag> diags;
    std::vector<Token> toks;
    size_t p = 0;
    // The pointers lead into trees owned by constStore. Since that vector holds unique_ptrs, its
    // growth does not move the nodes.
    std::map<std::string, Expr*> consts;     // named constants (literal trees)
    std::vector<ExprP> constStore;
    std::map<uint32_t, FuncSig> funcs;
    // Types given by `builtin` declarations. They are looked up before the catalogue, so a
    // declaration overrides a catalogue row of the same name.
    std::map<std::string, int> builtinTypes;
    // Spellings of variables and functions by hash, handed to the caller in the result, since the
    // bytecode carries just the hashes.
    std::map<uint32_t, std::string> names;
    std::vector<uint8_t> code;               // the object's bytecode
    std::vector<std::pair<uint32_t, uint32_t>> table;   // function hash, offset
    // Offset of the entry function in code. Without one, -1 is written to the object as
    // 0xFFFFFFFF.
    int32_t entry = -1;
    // The highest line put into a line instruction so far. It goes into the object header and is
    // checked against the 16-bit range at the end of run.
    int maxLine = 0;
    std::unique_ptr<FnState> fn;
    // Canonical paths of the files read so far, with the main file among them. It makes a repeated
    // include do nothing and also ends include cycles.
    std::set<std::string> included;

    // ---- reports --------------------------------------------------------------------
    bool tooMany() const { return diags.size() >= 100; }
    // The 100th report brings a closing notice with it as entry 101, and from then on tooMany
    // drops further ones. The parsing loops test tooMany as well, so they stop soon after. file
    // must be an index into files.
    void errorAt(int file, int line, int col, const std::string& msg)
    {
        if (tooMany()) return;
        diags.push_back({files[file], line, col, msg});
        if (diags.size() == 100) diags.push_back({files[file], line, col, "too many errors; stopping"});
    }
    void error(const Token& t, const std::string& msg) { errorAt(t.file, t.line, t.col, msg); }
    void error(const Expr& e, const std::string& msg) { errorAt(e.file, e.line, e.col, msg); }
    std::vector<CompileDiag> warnings;
    void warning(const Token& t, const std::string& msg)
    {
        // Warnings live apart from diags, so they do not keep the object from being written. Those
        // after the 100th are dropped.
        if (warnings.size() < 100) warnings.push_back({files[t.file], t.line, t.col, msg});
    }

    // ---- tokens ---------------------------------------------------------------------
    const Token& cur() const { return toks[p]; }
    // Looking past the end gives the last token, the EOF, so callers may test several tokens ahead
    // without checking the length first.
    const Token& ahead(size_t k) const { return toks[std::min(p + k, toks.size() - 1)]; }
    // Stays put on the EOF token, which keeps cur() valid wherever parsing stops. A loop that
    // skips tokens must therefore test for EOF itself or it would not end.
    void next() { if (toks[p].kind != TK_EOF) ++p; }
    bool isP(const char* s) const { return cur().kind == TK_PUNCT && cur().text == s; }
    bool isKw(const char* s) const { return cur().kind == TK_IDENT && cur().text == s; }
    bool acceptP(const char* s) { if (isP(s)) { next(); return true; } return false; }
    // On failure no token is consumed, so the caller can still resynchronise from the unexpected
    // token.
    bool expectP(const char* s)
    {
        if (acceptP(s)) return true;
        // A missing ';' is reported where it belongs: just after the previous token.
        if (std::strcmp(s, ";") == 0 && p > 0 && toks[p - 1].endCol > 0 &&
            (toks[p - 1].line != cur().line || cur().kind == TK_EOF)) {
            const Token& pv = toks[p - 1];
            errorAt(pv.file, pv.line, pv.endCol, "expected ';'");
            return false;
        }
        error(cur(), std::string("expected '") + s + "'" + describeFound());
        return false;
    }
    std::string describeFound() const
    {
        const Token& t = cur();
        switch (t.kind) {
        case TK_EOF: return " at the end of the file";
        case TK_TEXT: case TK_TEXT_END: return " before a message line";
        case TK_IDENT: case TK_PUNCT: case TK_VAR: case TK_FUNC: return ", found '" + t.text.substr(0, 40) + "'";
        default: return "";
        }
    }
    // Error recovery: skip to the end of the statement.
    void syncStatement()
    {
        // Counts the braces opened while skipping, so that a semicolon inside a skipped block does
        // not end the skip.
        int depth = 0;
        while (cur().kind != TK_EOF) {
            if (cur().kind == TK_PUNCT) {
                if (cur().text == ";" && depth == 0) { next(); return; }
                if (cur().text == "{") ++depth;
                // A closing brace at depth 0 belongs to the block around the faulty statement and
                // is left for parseBlock or parseSwitch. One that closes a block opened during the
                // skip is consumed and ends the statement.
                if (cur().text == "}") { if (depth == 0) return; --depth; if (depth == 0) { next(); return; } }
            }
            if (cur().kind == TK_TEXT_END && depth == 0) { next(); return; }
            next();
        }
    }

    // ---- byte emitters --------------------------------------------------------------
    static void put16(std::vector<uint8_t>& b, int v) { b.push_back(uint8_t(v)); b.push_back(uint8_t(v >> 8)); }
    static void put32(std::vector<uint8_t>& b, uint32_t v) { for (int k = 0; k < 4; ++k) b.push_back(uint8_t(v >> (8 * k))); }
    // Writes a line instruction when the current line differs from the last one written. Code at a
    // label can be reached from elsewhere, which is why bind clears lastLine and the next
    // instruction there states its line again.
    void lineIfNeeded()
    {
        if (fn->curLine > 0 && fn->curLine != fn->lastLine) {
            fn->lastLine = fn->curLine;
            put16(fn->code, OP_LINE);
            put16(fn->code, fn->curLine);
            if (fn->curLine > maxLine) maxLine = fn->curLine;
        }
    }
    // The line instruction comes before the opcode, so curLine must be set before this call and
    // operands must be appended directly after it. An op call in between would land inside the
    // instruction.
    void op(int code)
    {
        lineIfNeeded();
        put16(fn->code, code);
        fn->lastWasRet = code == OP_RET;
    }
    // The shared layout of loads and assignments: opcode, flags, name hash and slot, 2 + 2 + 4 + 2
    // bytes.
    void opVar(int code, int flags, uint32_t hash, int slot)
    {
        op(code);
        put16(fn->code, flags);
        put32(fn->code, hash);
        put16(fn->code, slot);
    }
    void opInt(int32_t v) { op(OP_PUSH_INT); put32(fn->code, static_cast<uint32_t>(v)); }
    // Copies the bit pattern of the float and not its value, so 1.0f is written as 0x3F800000.
    void opFloat(float v) { uint32_t u; std::memcpy(&u, &v, 4); op(OP_PUSH_FLOAT); put32(fn->code, u); }
    // i16 length (with the NUL) and the bytes.
    bool opStr(int code, const std::string& cp932, const Expr* at, const Token* tat)
    {
        // The length field is a signed 16-bit number that includes the closing NUL, so 32766 bytes
        // of text are the limit. On failure nothing is emitted, and the report keeps the function
        // out of the object.
        if (cp932.size() + 1 > 32767) {
            if (at) error(*at, "string longer than 32766 bytes");
            else if (tat) error(*tat, "text longer than 32766 bytes");
            return false;
        }
        op(code);
        put16(fn->code, static_cast<int>(cp932.size() + 1));
        fn->code.insert(fn->code.end(), cp932.begin(), cp932.end());
        fn->code.push_back(0);
        return true;
    }
    // Returns an index and not a pointer, because the vector may move as more labels are added.
    int newLabel() { fn->labels.push_back({}); return static_cast<int>(fn->labels.size()) - 1; }
    // Places the label at the current end of the code. Clearing lastLine makes the next
    // instruction state its line for whoever jumps here. Clearing lastWasRet matters when a label
    // follows a return: the code behind it can be reached again, so it still needs an ending.
    void bind(int l) { fn->labels[l].pos = static_cast<int>(fn->code.size()); fn->lastLine = -1; fn->lastWasRet = false; }
    // Writes four zero bytes and notes where they are. They can be filled in later because the
    // operand has the same size for near and far targets.
    void relTo(int l) { fn->fixes.push_back({static_cast<int>(fn->code.size()), l}); put32(fn->code, 0); }
    void jump(int code, int l) { op(code); relTo(l); }
    // A jump that belongs to no statement: no line instruction before it.
    void plainJump(int code, int l) { put16(fn->code, code); relTo(l); fn->lastWasRet = false; }

    // ---- text conversion -------------------------------------------------------------
    bool toCp932(const std::string& utf8, std::string& out, int file, int line, int col)
    {
        std::string bad;
        if (Utf8ToCp932(utf8, out, &bad)) return true;
        errorAt(file, line, col, "character '" + bad + "' cannot be written in Shift-JIS (CP932)");
        return false;
    }

    // Nesting bounds keep hostile input from exhausting the stack.
    static constexpr int kMaxNesting = 200;
    // Separate depths for expressions and statements, counted up and down by NestGuard and
    // compared in tooDeep.
    int exprNest = 0, stmtNest = 0;
    // The destructor takes the level back on every way out of the method, including the many early
    // returns of null after an error.
    struct NestGuard {
        int& n;
        explicit NestGuard(int& c) : n(c) { ++n; }
        ~NestGuard() { --n; }
    };
    // Runs after NestGuard has counted the current level: statement level 200 still passes and 201
    // is refused. Comparing the address of the counter picks the bound, 400 for expressions and
    // 200 for statements.
    bool tooDeep(int& counter, const Token& at, const char* what)
    {
        // An expression level counts twice (its assignment and its operand).
        if (counter <= (&counter == &exprNest ? 2 * kMaxNesting : kMaxNesting)) return false;
        error(at, std::string(what) + " nested too deeply");
        // Skip to the end of the file: the nesting cannot be followed any further.
        while (cur().kind != TK_EOF) next();
        return true;
    }
    // Every tree node records its height; a tree too high to encode safely is refused.
    bool tooHigh(Expr& e)
    {
        // The nesting counters see parser recursion, but a long chain such as a + b + c is built
        // by a loop and grows one level per operator. This height covers that case, since gen and
        // the destructor walk the tree recursively.
        int h = 0;
        for (auto& k : e.kids) h = std::max(h, k->depth);
        e.depth = h + 1;
        if (e.depth <= 1000) return false;
        error(e, "expression too long (split it into statements)");
        return true;
    }

    // ---- expressions: parsing ------------------------------------------------------------
    ExprP node(ExprKind k, const Token& t)
    {
        auto e = std::make_unique<Expr>();
        e->k = k;
        e->line = t.line;
        e->col = t.col;
        e->file = t.file;
        return e;
    }
    // Assignment is the loosest level, and there is no comma operator; lists of expressions are
    // handled by the callers.
    ExprP parseExpr() { return parseAssign(); }

    static int assignOpOf(const std::string& s)
    {
        static const std::pair<const char*, int> m[] = {
            {"=", AOP_SET}, {"*=", AOP_MUL}, {"/=", AOP_DIV}, {"%=", AOP_MOD}, {"+=", AOP_ADD}, {"-=", AOP_SUB},
            {"<<=", AOP_SHL}, {">>=", AOP_SHR}, {"&=", AOP_AND}, {"^=", AOP_XOR}, {"|=", AOP_OR}};
        for (auto& [n, v] : m) if (s == n) return v;
        return -1;
    }

    // Parses a complete binary expression and then looks for an assignment operator. The right
    // side recurses, so `a = b = 3` groups as a = (b = 3), and the inner assignment is a value of
    // the type of b.
    ExprP parseAssign()
    {
        NestGuard g(exprNest);
        if (tooDeep(exprNest, cur(), "expression")) return nullptr;
        ExprP lhs = parseBinary(0);
        if (!lhs) return nullptr;
        if (cur().kind == TK_PUNCT) {
            int aop = assignOpOf(cur().text);
            if (aop >= 0) {
                Token t = cur();
                next();
                ExprP rhs = parseAssign();
                if (!rhs) return nullptr;
                if (lhs->k != EK_VAR && lhs->k != EK_ELEM) { error(t, "the left side of '" + t.text + "' is not a variable"); return nullptr; }
                // A load that has taken up a minus, a not or an increment is still an EK_VAR or
                // EK_ELEM node. These fields are what tells `-x = 1` from `x = 1`.
                if (lhs->op != 0 || lhs->inc != 0) { error(t, "the left side of '" + t.text + "' is not a variable"); return nullptr; }
                ExprP e = node(EK_ASSIGN, t);
                e->op = aop;
                e->s = t.text;
                e->kids.push_back(std::move(lhs));
                e->kids.push_back(std::move(rhs));
                if (!typeAssign(*e) || tooHigh(*e)) return nullptr;
                return e;
            }
        }
        return lhs;
    }

    // Binary precedence levels, loosest first.
    static int levelOf(const std::string& s)
    {
        // Quick refusal of the punctuators that are no binary operators.
        if (s.size() > 2 || std::strchr("|&^=!<>+-*/%", s[0]) == nullptr || (s.size() == 2 && s[1] != '|' && s[1] != '&' && s[1] != '=' && s[1] != '<' && s[1] != '>')) return -1;
        // The numbers drive parseBinary: a higher level binds tighter. The deepest one, 9, must
        // agree with the bound tested there.
        if (s == "||") return 0;
        if (s == "&&") return 1;
        if (s == "|") return 2;
        if (s == "^") return 3;
        if (s == "&") return 4;
        if (s == "==" || s == "!=") return 5;
        if (s == "<" || s == "<=" || s == ">" || s == ">=") return 6;
        if (s == "<<" || s == ">>") return 7;
        if (s == "+" || s == "-") return 8;
        if (s == "*" || s == "/" || s == "%") return 9;
        return -1;
    }
    // The codes are not just labels: gen multiplies them by 8 to find the instruction.
    static int binOpOf(const std::string& s)
    {
        static const std::pair<const char*, int> m[] = {
            {"*", BOP_MUL}, {"/", BOP_DIV}, {"%", BOP_MOD}, {"+", BOP_ADD}, {"-", BOP_SUB}, {">>", BOP_SHR},
            {"<<", BOP_SHL}, {"<=", BOP_LE}, {"<", BOP_LT}, {">=", BOP_GE}, {">", BOP_GT}, {"==", BOP_EQ},
            {"!=", BOP_NE}, {"^", BOP_XOR}, {"&&", BOP_LAND}, {"||", BOP_LOR}, {"&", BOP_BAND}, {"|", BOP_BOR}};
        for (auto& [n, v] : m) if (s == n) return v;
        return -1;
    }

    // Each level first parses the next tighter one and then gathers its own operators in a loop.
    // Because the right operand also starts one level tighter, `a - b - c` becomes (a - b) - c,
    // and in `a + b * c` the product is complete before the sum sees it.
    ExprP parseBinary(int level)
    {
        if (level > 9) return parseUnary();
        ExprP lhs = parseBinary(level + 1);
        if (!lhs) return nullptr;
        while (cur().kind == TK_PUNCT && levelOf(cur().text) == level) {
            Token t = cur();
            next();
            ExprP rhs = parseBinary(level + 1);
            if (!rhs) return nullptr;
            ExprP e = node(EK_BINARY, t);
            e->op = binOpOf(t.text);
            e->s = t.text;
            e->kids.push_back(std::move(lhs));
            e->kids.push_back(std::move(rhs));
            if (!typeBinary(*e) || tooHigh(*e)) return nullptr;
            // Folding follows typing, so it meets valid operand pairs. It works on the left part
            // as it grows: 1 + 2 + x becomes 3 + x, while x + 1 + 2 keeps both additions.
            lhs = foldBinary(std::move(e));
        }
        return lhs;
    }

    // Looks at three tokens without consuming any: an opening parenthesis, a type word and a
    // closing parenthesis. Anything else in parentheses is left to parsePrimary.
    bool isCastAhead() const
    {
        if (!isP("(")) return false;
        const Token& a = ahead(1);
        const Token& b = ahead(2);
        return a.kind == TK_IDENT && (a.text == "int" || a.text == "float" || a.text == "string") &&
               b.kind == TK_PUNCT && b.text == ")";
    }

    // Wraps parseUnaryInner so that prefix chains such as !!!x count as nesting and the height of
    // the result is recorded in one place.
    ExprP parseUnary()
    {
        NestGuard g(exprNest);
        if (tooDeep(exprNest, cur(), "expression")) return nullptr;
        ExprP e = parseUnaryInner();
        if (e && tooHigh(*e)) return nullptr;
        return e;
    }

    ExprP parseUnaryInner()
    {
        Token t = cur();
        if (isCastAhead()) {
            next();
            std::string to = cur().text;
            next();
            next();
            ExprP kid = parseUnary();
            if (!kid) return nullptr;
            ExprP e = node(EK_CAST, t);
            e->op = to == "int" ? TY_INT : to == "float" ? TY_FLOAT : TY_STR;
            // Strings cast from strings or unknown values alone, and int and float casts take
            // numbers or unknown values. Arrays are refused in both directions.
            int from = kid->ty;
            if (e->op == TY_STR && from != TY_STR && from != TY_ANY) { error(t, std::string("cannot cast ") + TyName(from) + " to string"); return nullptr; }
            if (e->op != TY_STR && !IsNum(from)) { error(t, std::string("cannot cast ") + TyName(from) + " to " + to); return nullptr; }
            e->ty = e->op;
            // Literal casts fold.
            if (kid->k == EK_INT && e->op == TY_FLOAT) { kid->k = EK_FLOAT; kid->f = static_cast<double>(static_cast<int32_t>(kid->i)); kid->ty = TY_FLOAT; return kid; }
            // trunc drops the fraction towards zero: (int)2.9 folds to 2 and (int)-2.9 to -2.
            if (kid->k == EK_FLOAT && e->op == TY_INT) { kid->k = EK_INT; kid->i = static_cast<int32_t>(std::trunc(kid->f)); kid->ty = TY_INT; return kid; }
            // A cast to the type the operand already has adds no node and hence no instruction.
            if (from == e->op) return kid;
            e->kids.push_back(std::move(kid));
            return e;
        }
        if (t.kind == TK_PUNCT && (t.text == "++" || t.text == "--")) {
            next();
            ExprP kid = parseUnary();
            if (!kid) return nullptr;
            return makeIncDec(std::move(kid), t, t.text == "++" ? 1 : 2);
        }
        if (t.kind == TK_PUNCT && (t.text == "-" || t.text == "!" || t.text == "~" || t.text == "+")) {
            next();
            ExprP kid = parseUnary();
            if (!kid) return nullptr;
            return makeUnary(std::move(kid), t);
        }
        return parsePostfix();
    }

    // The step rides in the load itself, so no node is added. An operand with op or inc already
    // set is refused: in `++-x` the load carries op 1 by the time ++ is applied. `-x++` is
    // accepted as one load with inc 3 and op 1, because the postfix part is handled before the
    // minus.
    ExprP makeIncDec(ExprP kid, const Token& t, int mode)
    {
        if ((kid->k != EK_VAR && kid->k != EK_ELEM) || kid->inc != 0 || kid->op != 0) {
            error(t, "'" + t.text + "' needs a variable");
            return nullptr;
        }
        if (kid->ty != TY_INT && kid->ty != TY_FLOAT) { error(t, "'" + t.text + "' needs an int or float variable"); return nullptr; }
        kid->inc = mode;
        return kid;
    }

    ExprP makeUnary(ExprP kid, const Token& t)
    {
        const std::string& o = t.text;
        int ty = kid->ty;
        if (!IsNum(ty)) { error(t, "unary '" + o + "' needs a number, not " + TyName(ty)); return nullptr; }
        // Literals fold.
        if (kid->k == EK_INT) {
            int32_t v = static_cast<int32_t>(kid->i);
            // Negating through unsigned arithmetic wraps instead of overflowing: -2147483648 stays
            // what it is.
            if (o == "-") v = static_cast<int32_t>(0u - static_cast<uint32_t>(v));
            else if (o == "!") v = v == 0;
            else if (o == "~") v = ~v;
            else if (o == "+") { ExprP e = node(EK_UNARY, t); e->s = o; e->ty = TY_INT; e->kids.push_back(std::move(kid)); return e; }
            kid->i = v;
            return kid;
        }
        if (kid->k == EK_FLOAT && o == "-") { kid->f = -kid->f; return kid; }
        // Float literals other than under a minus come through here too, so ~1.5 is refused by the
        // same test as ~ on a float variable.
        if (ty == TY_FLOAT && o == "~") { error(t, "'~' needs an int"); return nullptr; }
        // On a plain variable or element load the operation rides in the flags word.
        if ((kid->k == EK_VAR || kid->k == EK_ELEM) && kid->op == 0) {
            // The minus may ride on int and float loads, the other two on int loads. `!x` on a
            // float keeps a node of its own, because gen has to compare with 0.0. A second
            // operator, as in `- -x`, finds op set and also gets a node.
            if (o == "-") { kid->op = 1; return kid; }
            if (ty == TY_INT && o == "!") { kid->op = 2; return kid; }
            if (ty == TY_INT && o == "~") { kid->op = 3; return kid; }
        }
        ExprP e = node(EK_UNARY, t);
        e->s = o;
        // A not gives an int whatever its operand. An operand of unknown type is treated as int,
        // which matches gen: it picks the float instruction for TY_FLOAT and the int one
        // otherwise.
        e->ty = o == "!" ? TY_INT : ty == TY_ANY ? TY_INT : ty;
        e->kids.push_back(std::move(kid));
        return e;
    }

    // The loop accepts a further ++ or -- so that makeIncDec can refuse it with a proper message:
    // after x++ the load has inc 3, and a second step is not allowed.
    ExprP parsePostfix()
    {
        ExprP e = parsePrimary();
        if (!e) return nullptr;
        while (cur().kind == TK_PUNCT && (cur().text == "++" || cur().text == "--")) {
            Token t = cur();
            next();
            e = makeIncDec(std::move(e), t, t.text == "++" ? 3 : 4);
            if (!e) return nullptr;
        }
        return e;
    }

    // Appends the arguments to kids in source order; gen walks them backwards. Names and counts
    // are checked by the callers once the list is complete. The bound of 32767 keeps the count
    // within its 16-bit operand.
    bool parseArgs(Expr& e)
    {
        if (!expectP("(")) return false;
        if (!acceptP(")")) {
            for (;;) {
                ExprP a = parseExpr();
                if (!a) return false;
                e.kids.push_back(std::move(a));
                if (acceptP(")")) break;
                if (!expectP(",")) return false;
            }
        }
        if (e.kids.size() > 32767) { error(e, "too many arguments"); return false; }
        return true;
    }

    ExprP parsePrimary()
    {
        Token t = cur();
        switch (t.kind) {
        // Keeps the low 32 bits of the token's number as a signed value: 0xFFFFFFFF becomes -1.
        case TK_INT: { next(); ExprP e = node(EK_INT, t); e->i = static_cast<int32_t>(static_cast<uint32_t>(t.ival)); e->ty = TY_INT; return e; }
        case TK_FLOAT: { next(); ExprP e = node(EK_FLOAT, t); e->f = t.fval; e->ty = TY_FLOAT; return e; }
        case TK_STRING: {
            next();
            ExprP e = node(EK_STR, t);
            e->s = t.text;
            // Adjacent literals join.
            while (cur().kind == TK_STRING) { e->s += cur().text; next(); }
            e->ty = TY_STR;
            return e;
        }
        case TK_VAR: {
            next();
            ExprP e = node(EK_VAR, t);
            if (!resolveVar(t, e->var)) return nullptr;
            e->ty = e->var.type;
            if (isP("[")) {
                if (!IsArr(e->var.type)) { error(cur(), "'" + t.base + "' is not an array (array names end in '#')"); return nullptr; }
                e->k = EK_ELEM;
                // From array to element type: an int array, 3, has int elements, 0; a string
                // array, 5, has string elements, 2.
                e->ty = e->var.type - 3;
                // Brackets and commas both just add an index, so [1,2] and [1][2] build the same
                // node.
                while (acceptP("[")) {
                    for (;;) {
                        ExprP ix = parseExpr();
                        if (!ix) return nullptr;
                        if (!IsNum(ix->ty)) { error(*ix, std::string("an index must be a number, not ") + TyName(ix->ty)); return nullptr; }
                        e->kids.push_back(std::move(ix));
                        if (acceptP("]")) break;
                        if (!expectP(",")) return nullptr;
                    }
                }
                if (e->kids.size() > 3) { error(t, "an array takes 1 to 3 indices"); return nullptr; }
            }
            return e;
        }
        case TK_FUNC: {
            next();
            ExprP e = node(EK_CALL, t);
            e->s = t.text;
            // Functions are identified by the hash of their full name. The lookup below finds
            // signatures collected by scanSignatures as well as those of bodies already compiled,
            // which is why a call may stand before the function.
            e->id = ScriptNameHash(t.text);
            names[e->id] = t.text;
            if (!parseArgs(*e)) return nullptr;
            auto it = funcs.find(e->id);
            if (it != funcs.end()) {
                e->known = true;
                // A function without a result type still leaves a value behind, int 0 when it
                // returns nothing, so a call of it can be used as an int.
                e->ty = it->second.ret == TY_VOID ? TY_INT : it->second.ret;
                e->paramTypes = it->second.params;
                if (e->kids.size() != e->paramTypes.size()) {
                    error(t, t.text + " takes " + std::to_string(e->paramTypes.size()) + " argument(s), not " + std::to_string(e->kids.size()));
                    return nullptr;
                }
                for (size_t k = 0; k < e->kids.size(); ++k)
                    if (!convertible(e->kids[k]->ty, e->paramTypes[k])) {
                        error(*e->kids[k], "argument " + std::to_string(k + 1) + " of " + t.text + " must be " + TyName(e->paramTypes[k]) + ", not " + TyName(e->kids[k]->ty));
                        return nullptr;
                    }
            } else {
                // Without a signature neither the number nor the types of the arguments can be
                // checked. The call is accepted and its result passes the later type checks as
                // unknown.
                e->ty = TY_ANY;
            }
            return e;
        }
        case TK_IDENT: {
            if (t.text == "hashof") {
                // hashof($name@GROUP), hashof(@var$) or hashof("text"): the name hash as an int.
                next();
                if (!expectP("(")) return nullptr;
                const Token& n = cur();
                if (n.kind != TK_FUNC && n.kind != TK_VAR && n.kind != TK_STRING) {
                    error(n, "hashof takes a function, a variable or a string" + describeFound());
                    return nullptr;
                }
                // A string is hashed in its CP932 bytes and leaves no entry in names. A function
                // or variable name is hashed as the token spells it and is recorded.
                std::string text = n.text;
                if (n.kind == TK_STRING) {
                    std::string sj;
                    if (!toCp932(n.text, sj, n.file, n.line, n.col)) return nullptr;
                    text = sj;
                } else {
                    names[ScriptNameHash(text)] = text;
                }
                next();
                if (!expectP(")")) return nullptr;
                ExprP e = node(EK_INT, t);
                // A hash with its top bit set appears to the script as a negative int.
                e->i = static_cast<int32_t>(ScriptNameHash(text));
                e->ty = TY_INT;
                return e;
            }
            // A name followed by a parenthesis is a built-in, even when a constant has the same
            // name. Constants are looked up after this.
            if (ahead(1).kind == TK_PUNCT && ahead(1).text == "(") {
                next();
                ExprP e = node(EK_BUILTIN, t);
                e->s = t.text;
                // The identifier is the hash of a decorated name, for example $abs@BUILTIN for
                // abs.
                e->id = ScriptNameHash("$" + t.text + "@BUILTIN");
                if (!parseArgs(*e)) return nullptr;
                e->ty = builtinCallType(t, e->kids.size());
                return e;
            }
            auto c = consts.find(t.text);
            // A copy is needed because folding writes into literal nodes: with the shared node, `A
            // + 1` would change A for the rest of the source. The copy gets the position of this
            // use, so reports point here and not at the definition.
            if (c != consts.end()) { next(); ExprP e = cloneLit(*c->second); e->line = t.line; e->col = t.col; e->file = t.file; return e; }
            error(t, "unknown name '" + t.text + "' (variables start with # @ % or _, functions with $)");
            next();
            return nullptr;
        }
        case TK_PUNCT:
            if (t.text == "(") {
                next();
                ExprP e = parseExpr();
                if (!e) return nullptr;
                if (!expectP(")")) return nullptr;
                // A parenthesised load is no longer a bare variable for '-x' folding purposes.
                return e;
            }
            break;
        default: break;
        }
        error(t, "expected an expression" + describeFound());
        return nullptr;
    }

    // Copies no kids and no variable, which is enough because parseConst lets just int, float and
    // string literals into consts.
    ExprP cloneLit(const Expr& c)
    {
        auto e = std::make_unique<Expr>();
        e->k = c.k; e->ty = c.ty; e->i = c.i; e->f = c.f; e->s = c.s;
        return e;
    }

    // Scope, type and text come from the token, so a variable outside a function's locals needs no
    // declaration. A local, scope 3, must be found among the names visible now, and its slot is
    // taken from there. The text is recorded in names before that check.
    bool resolveVar(const Token& t, VarRef& v)
    {
        v.scope = t.scope;
        v.type = t.vtype;
        v.name = t.text;
        v.hash = ScriptNameHash(t.text);
        v.slot = 0;
        names[v.hash] = t.text;
        if (t.scope == 3) {
            if (!fn) { error(t, "local variable '" + t.base + "' outside a function"); return false; }
            auto it = fn->locals.find(t.text);
            if (it == fn->locals.end()) { error(t, "unknown local variable '" + t.base + "' (declare it with var)"); return false; }
            v.slot = it->second.slot;
        }
        return true;
    }

    // Int and float go into each other, and an unknown type goes with everything. Strings and the
    // array types must match exactly.
    static bool convertible(int from, int to)
    {
        if (from == TY_ANY || to == TY_ANY) return true;
        if (from == to) return true;
        return (from == TY_INT || from == TY_FLOAT) && (to == TY_INT || to == TY_FLOAT);
    }

    // Sets the result type of a binary node or reports the pair. Every kind of result is int,
    // float or string; comparisons and logical operators give int.
    bool typeBinary(Expr& e)
    {
        int a = e.kids[0]->ty, b = e.kids[1]->ty;
        int o = e.op;
        auto bad = [&]() {
            error(e, "operator '" + e.s + "' cannot take " + TyName(a) + " and " + TyName(b));
            return false;
        };
        if (a == TY_VOID || b == TY_VOID) return bad();
        switch (o) {
        case BOP_ADD:
            // A string can be added to a string or to a value of unknown type. "a" + 1 is refused,
            // since nothing turns numbers into text here.
            if (a == TY_STR || b == TY_STR) {
                if ((a == TY_STR || a == TY_ANY) && (b == TY_STR || b == TY_ANY)) { e.ty = TY_STR; return true; }
                return bad();
            }
            [[fallthrough]];
        case BOP_MUL: case BOP_DIV: case BOP_SUB:
            if (!IsNum(a) || !IsNum(b)) return bad();
            // One float operand makes the result float. An unknown operand weighs as int: unknown
            // plus int is int, unknown plus float is float.
            e.ty = (a == TY_FLOAT || b == TY_FLOAT) ? TY_FLOAT : TY_INT;
            return true;
        case BOP_MOD: case BOP_SHR: case BOP_SHL: case BOP_XOR: case BOP_BAND: case BOP_BOR:
        case BOP_LAND: case BOP_LOR:
            if (!IsNum(a) || !IsNum(b)) return bad();
            e.ty = TY_INT;
            return true;
        case BOP_LE: case BOP_LT: case BOP_GE: case BOP_GT:
            // Arrays have no order, so these four refuse them and share the remaining checks with
            // equality. Arrays of one type may be tested for equality, and two strings may be
            // compared by all six operators.
            if (IsArr(a) || IsArr(b)) return bad();
            [[fallthrough]];
        case BOP_EQ: case BOP_NE:
            if (IsArr(a) || IsArr(b)) {
                if (a != b && a != TY_ANY && b != TY_ANY) return bad();
            } else if ((a == TY_STR) != (b == TY_STR) && a != TY_ANY && b != TY_ANY) {
                return bad();
            }
            e.ty = TY_INT;
            return true;
        }
        return bad();
    }

    // Folds integer arithmetic on two literals (the VM's rules: x/0 = x*10000, x%0 = 0).
    ExprP foldBinary(ExprP e)
    {
        Expr& a = *e->kids[0];
        Expr& b = *e->kids[1];
        // Joins two string literals into the left one, so "a" + "b" reaches the bytecode as a
        // single constant and can also stand in a const.
        if (a.k == EK_STR && b.k == EK_STR && e->op == BOP_ADD) { a.s += b.s; return std::move(e->kids[0]); }
        if (a.k != EK_INT || b.k != EK_INT) return e;
        uint32_t x = static_cast<uint32_t>(a.i), y = static_cast<uint32_t>(b.i);
        int32_t sx = static_cast<int32_t>(x), sy = static_cast<int32_t>(y);
        uint32_t r;
        switch (e->op) {
        // Computed on unsigned values so that overflow wraps: 2147483647 + 1 folds to -2147483648.
        // Signed overflow would be undefined in C++.
        case BOP_MUL: r = x * y; break;
        case BOP_ADD: r = x + y; break;
        case BOP_SUB: r = x - y; break;
        case BOP_DIV:
            // 7 / 0 folds to 70000. The quotient of INT32_MIN and -1 does not fit in 32 bits and
            // must not be computed, so the dividend is kept, which is also the wrapped result.
            if (sy == 0) r = x * 10000u;
            else if (sx == INT32_MIN && sy == -1) r = x;
            else r = static_cast<uint32_t>(sx / sy);
            break;
        // The remainder by -1 is 0 for every dividend. Taking it without a division avoids the
        // INT32_MIN case, where C++ leaves the result undefined.
        case BOP_MOD: r = (sy == 0 || sy == -1) ? 0 : static_cast<uint32_t>(sx % sy); break;
        // The count is cut to 0 to 31, since a larger one is undefined in C++: 1 << 33 folds to 2.
        case BOP_SHL: r = x << (y & 31); break;
        case BOP_SHR: r = static_cast<uint32_t>(sx >> (y & 31)); break;
        case BOP_BAND: r = x & y; break;
        case BOP_BOR: r = x | y; break;
        case BOP_XOR: r = x ^ y; break;
        // Comparisons and logical operators stay in the tree, so they are evaluated at run time
        // and are not accepted as a constant.
        default: return e;
        }
        // The left literal is reused for the result, so a report about it points at the left
        // operand.
        a.i = static_cast<int32_t>(r);
        return std::move(e->kids[0]);
    }

    // Checks an assignment and gives it the type of its target, not of its value: with an int x,
    // `x = 2.5` is an int expression. kids[0] must already be a variable or element load.
    bool typeAssign(Expr& e)
    {
        Expr& lhs = *e.kids[0];
        int t = lhs.ty;   // variable type, or element type
        int v = e.kids[1]->ty;
        bool elem = lhs.k == EK_ELEM;
        auto bad = [&](const char* why) {
            error(e, std::string("cannot use '") + e.s + "' on " + TyName(t) + (elem ? " element" : "") + " with " + TyName(v) + why);
            return false;
        };
        if (v == TY_VOID) return bad("");
        switch (e.op) {
        case AOP_SET:
            if (!convertible(v, t)) return bad("");
            break;
        case AOP_ADD:
            // On a string, += takes a string or an unknown value and is done. Other targets go on
            // to the numeric checks below.
            if (t == TY_STR) { if (v != TY_STR && v != TY_ANY) return bad(""); break; }
            [[fallthrough]];
        case AOP_MUL: case AOP_DIV: case AOP_SUB:
            if (t != TY_INT && t != TY_FLOAT) return bad("");
            if (!IsNum(v)) return bad("");
            break;
        // Remainder, shifts and bitwise forms need an int target. A float value is still accepted,
        // because gen converts it to int first.
        default:
            if (t != TY_INT) return bad(" (only int variables take this operator)");
            if (!IsNum(v)) return bad("");
            break;
        }
        e.ty = t;
        return true;
    }

    // ---- expressions: encoding -----------------------------------------------------------
    // Converts the top of the stack from type from to type to (ints and floats).
    void convert(int from, int to)
    {
        // Other pairs emit nothing, among them equal types and TY_ANY on either side. Callers can
        // therefore pass whatever types they have without testing them.
        if (from == TY_INT && to == TY_FLOAT) op(OP_I2F);
        else if (from == TY_FLOAT && to == TY_INT) op(OP_F2I);
    }

    // Emits e; keep = its value stays on the stack. Returns nothing: the type is e.ty.
    void gen(const Expr& e, bool keep)
    {
        // Operands are emitted before the instruction that takes them. When keep is false the
        // result must not stay on the stack: calls and assignments have a discarding form for
        // that, other nodes with an effect are followed by OP_POP, and literals emit nothing.
        switch (e.k) {
        case EK_INT: if (keep) opInt(static_cast<int32_t>(e.i)); return;
        case EK_FLOAT: if (keep) opFloat(static_cast<float>(e.f)); return;
        case EK_STR: {
            if (!keep) return;
            // Literals stay UTF-8 while they are joined and folded, and are converted here as a
            // whole. The length limit in opStr thus counts CP932 bytes of the complete string.
            std::string s;
            toCp932(e.s, s, e.file, e.line, e.col);
            opStr(OP_PUSH_STR, s, &e, nullptr);
            return;
        }
        case EK_VAR: {
            // Emitted even when the value is not wanted, because the load may carry an increment:
            // `x++;` is a load followed by a pop.
            int flags = VarFlags(e.inc, e.op, e.var.scope, e.var.type);
            opVar(OP_LOAD, flags, e.var.hash, e.var.slot);
            if (!keep) op(OP_POP);
            return;
        }
        case EK_ELEM: {
            // Indices go on the stack first to last, each turned into an int where it is known to
            // be a float. Their count travels in the flags word, which holds the element type here
            // and not the array type.
            for (auto& ix : e.kids) { gen(*ix, true); convert(ix->ty, TY_INT); }
            int flags = VarFlags(e.inc, e.op, e.var.scope, e.var.type - 3, static_cast<int>(e.kids.size()));
            opVar(OP_LOAD_ELEM, flags, e.var.hash, e.var.slot);
            if (!keep) op(OP_POP);
            return;
        }
        case EK_CALL: {
            // Arguments go last first: the first argument ends on top.
            for (size_t k = e.kids.size(); k-- > 0;) {
                gen(*e.kids[k], true);
                if (e.known) convert(e.kids[k]->ty, e.paramTypes[k]);
            }
            op(keep ? OP_CALL : OP_CALL_D);
            put32(fn->code, e.id);
            put32(fn->code, 0);
            put16(fn->code, static_cast<int>(e.kids.size()));
            return;
        }
        case EK_BUILTIN: {
            // Same order as for script functions, but without conversion: builtinCallType checks
            // the count of the arguments, not their types.
            for (size_t k = e.kids.size(); k-- > 0;) gen(*e.kids[k], true);
            op(keep ? OP_BUILTIN : OP_BUILTIN_D);
            put32(fn->code, e.id);
            put16(fn->code, static_cast<int>(e.kids.size()));
            return;
        }
        case EK_CAST: {
            const Expr& k = *e.kids[0];
            // When the value is dropped, just the operand's effects remain. An operand of unknown
            // type gets no conversion instruction, so the cast then changes its type for the
            // checks alone.
            gen(k, keep);
            if (keep && k.ty != TY_ANY) convert(k.ty, e.op);
            return;
        }
        case EK_UNARY: {
            const Expr& k = *e.kids[0];
            gen(k, true);
            bool f = k.ty == TY_FLOAT;
            if (e.s == "-") op(f ? OP_NEG_F : OP_NEG_I);
            else if (e.s == "~") op(OP_BNOT_I);
            else if (e.s == "+") op(f ? OP_UNARY_NOP_1A9 : OP_UNARY_NOP_1A8);
            else if (e.s == "!") {
                // The float form of the not instruction leaves its operand as it is; a float
                // is tested against 0.0 instead.
                if (f) { opFloat(0.0f); op(OP_EQ_F); }
                else op(OP_NOT_I);
            }
            if (!keep) op(OP_POP);
            return;
        }
        case EK_BINARY: {
            const Expr& a = *e.kids[0];
            const Expr& b = *e.kids[1];
            int ta = a.ty, tb = b.ty;
            int o = e.op;
            // Both sides of && and || are evaluated: there is no jump past the right one. In `a &&
            // $f()` the function is called even when a is 0.
            bool logical = o == BOP_LAND || o == BOP_LOR;
            bool intOnly = o == BOP_MOD || o == BOP_SHR || o == BOP_SHL || o == BOP_XOR || o == BOP_BAND || o == BOP_BOR;
            gen(a, true);
            // A conversion acts on the top of the stack, so the left operand has to be converted
            // before the right one is pushed. A float under && or || is compared with 0.0, which
            // turns 0.5 into true where a cut to int would give 0.
            if (logical && ta == TY_FLOAT) { opFloat(0.0f); op(OP_NE_F); }
            else if (intOnly) convert(ta, TY_INT);
            gen(b, true);
            if (logical && tb == TY_FLOAT) { opFloat(0.0f); op(OP_NE_F); }
            else if (intOnly) convert(tb, TY_INT);
            // The operand type picks one of the instructions in the operator's group of eight: 0
            // int, 1 float, 2 string, 3 to 5 the array types. Operands of unknown type do not
            // change the choice, so two of them take the int form.
            int sub = 0;
            if (!logical && !intOnly) {
                if (IsArr(ta) || IsArr(tb)) sub = 3 + ((IsArr(ta) ? ta : tb) - TY_IARR);
                else if (ta == TY_STR || tb == TY_STR) sub = 2;
                else if (ta == TY_FLOAT || tb == TY_FLOAT) sub = 1;
            }
            // For an int plus a float, sub is 1, giving kOpBinaryBase + 8 * BOP_ADD + 1. The int
            // is not converted beforehand in this case.
            op(kOpBinaryBase + 8 * o + sub);
            if (!keep) op(OP_POP);
            return;
        }
        case EK_INCDEC: return;
        case EK_ASSIGN: {
            const Expr& lhs = *e.kids[0];
            const Expr& val = *e.kids[1];
            int t = lhs.ty, v = val.ty;
            // The value is computed before the indices of an element target, so an effect on the
            // right side, such as an i++, is seen by the index on the left.
            gen(val, true);
            if (lhs.k == EK_VAR) {
                // Plain variables: "=" converts in the VM; compound float forms convert an
                // int operand; compound int forms need an int.
                if (e.op != AOP_SET && t == TY_INT) convert(v, TY_INT);
                int base = keep ? kOpAssignKeep : kOpAssignDiscard;
                // Operator and target type select the instruction: `x += 2;` on an int x is
                // kOpAssignDiscard + 8 * AOP_ADD + 0. Used as a value, the same assignment starts
                // from kOpAssignKeep.
                opVar(base + 8 * e.op + t, VarFlags(0, 0, lhs.var.scope, t), lhs.var.hash, lhs.var.slot);
            } else {
                // Element forms store payloads as they are: the value is converted here.
                if (t == TY_INT || t == TY_FLOAT) convert(v, t);
                // Pushed after the value, so the indices lie above it when the element instruction
                // runs.
                for (auto& ix : lhs.kids) { gen(*ix, true); convert(ix->ty, TY_INT); }
                int base = keep ? kOpElemKeep : kOpElemDiscard;
                opVar(base + 8 * e.op + t, VarFlags(0, 0, lhs.var.scope, t, static_cast<int>(lhs.kids.size())),
                      lhs.var.hash, lhs.var.slot);
            }
            return;
        }
        }
    }

    // ---- top level -------------------------------------------------------------------------
    int parseType()
    {
        // int, float, string, void, each of the first three optionally followed by "[]".
        std::string n = cur().text;
        // Words other than the three value types are read as void, so callers test isTypeKw first.
        next();
        int t = n == "int" ? TY_INT : n == "float" ? TY_FLOAT : n == "string" ? TY_STR : TY_VOID;
        // Both brackets must be there before either is consumed. Adding 3 turns int, 0, into int
        // array, 3.
        if (t != TY_VOID && isP("[") && ahead(1).kind == TK_PUNCT && ahead(1).text == "]") { next(); next(); t += 3; }
        return t;
    }
    bool isTypeKw() const { return isKw("int") || isKw("float") || isKw("string") || isKw("void"); }

    // Reads "[entry] [type] $name(params)" and registers the signature. On success the
    // parameter tokens are returned in params.
    bool parseHeader(FuncSig& sig, std::vector<Token>& params, bool& isEntry, Token& nameTok)
    {
        // Runs over the same header twice: once from scanSignatures, which drops its reports, and
        // once from parseFunction. It therefore records nothing in the compiler and hands
        // everything back through its arguments.
        isEntry = false;
        if (isKw("entry")) { isEntry = true; next(); }
        sig.ret = TY_VOID;
        if (isTypeKw()) sig.ret = parseType();
        if (cur().kind != TK_FUNC) { error(cur(), "expected a function name ($name)" + describeFound()); return false; }
        nameTok = cur();
        sig.name = cur().text;
        sig.hash = ScriptNameHash(sig.name);
        sig.line = cur().line; sig.col = cur().col; sig.file = cur().file;
        next();
        if (!expectP("(")) return false;
        if (!acceptP(")")) {
            for (;;) {
                // A parameter's type comes with its name token, as for other variables, so no type
                // word is expected in the list.
                if (cur().kind != TK_VAR || cur().scope != 3) { error(cur(), "parameters are local variables (_name)" + describeFound()); return false; }
                // Keeps both the count and the lowest parameter slot, which lies one below the
                // negated count, within 16 bits.
                if (params.size() >= 32000) { error(cur(), "too many parameters"); return false; }
                params.push_back(cur());
                sig.params.push_back(cur().vtype);
                next();
                if (acceptP(")")) break;
                if (!expectP(",")) return false;
            }
        }
        return true;
    }

    // First pass over a token list: function signatures, so calls may come before definitions.
    void scanSignatures(size_t from)
    {
        // The scan borrows the parser's own position and puts it back at the end, so it can run in
        // the middle of parsing, as it does after an include.
        size_t save = p;
        p = from;
        // Headers are looked for outside braces, which keeps a call such as `$f(1);` in a body
        // from being read as one.
        int depth = 0;
        size_t nd = diags.size();
        while (cur().kind != TK_EOF) {
            if (cur().kind == TK_PUNCT && cur().text == "{") { ++depth; next(); continue; }
            if (cur().kind == TK_PUNCT && cur().text == "}") { --depth; next(); continue; }
            // A type word counts when a function name follows, directly or behind a pair of
            // brackets: in `int[] $f` the name is three tokens ahead.
            if (depth == 0 && (isKw("entry") || cur().kind == TK_FUNC || (isTypeKw() && (ahead(1).kind == TK_FUNC || (ahead(1).text == "[" && ahead(3).kind == TK_FUNC))))) {
                FuncSig sig;
                std::vector<Token> params;
                bool isEntry;
                Token nameTok;
                if (parseHeader(sig, params, isEntry, nameTok)) {
                    auto it = funcs.find(sig.hash);
                    // The first signature of a name stays. parseFunction later compares the
                    // definition with it, and a scan after an include does not replace what is
                    // known.
                    if (it == funcs.end()) funcs[sig.hash] = sig;
                }
                // No next() is needed: in the cases let in above, parseHeader consumes at least
                // the first token, even when it fails.
                continue;
            }
            next();
        }
        diags.resize(nd);   // the real pass reports
        p = save;
    }

    void parseTop()
    {
        while (cur().kind != TK_EOF && !tooMany()) {
            const Token& t = cur();
            if (t.kind == TK_PUNCT && t.text == ";") { next(); continue; }
            // t refers into toks, and parseInclude inserts there, which can move the tokens. Going
            // straight on with the loop keeps t from being used afterwards.
            if (isKw("include")) { parseInclude(); continue; }
            if (isKw("const")) { parseConst(); continue; }
            if (isKw("builtin")) { parseBuiltinDecl(); continue; }
            if (isKw("entry") || isTypeKw() || t.kind == TK_FUNC) { parseFunction(); continue; }
            if (t.kind == TK_TEXT || t.kind == TK_CTRL || t.kind == TK_TEXT_END) {
                error(t, "message text outside a function");
                while (cur().kind != TK_EOF && cur().kind != TK_TEXT_END) next();
                next();
                continue;
            }
            error(t, "expected a function, const, builtin or include" + describeFound());
            syncStatement();
        }
    }

    void parseConst()
    {
        next();
        for (;;) {
            if (cur().kind != TK_IDENT) { error(cur(), "expected a constant name" + describeFound()); syncStatement(); return; }
            Token name = cur();
            next();
            if (!expectP("=")) { syncStatement(); return; }
            ExprP v = parseExpr();
            if (!v) { syncStatement(); return; }
            // The tree must have folded to a literal by now. `const A = 2 * 3;` does, and may use
            // earlier constants; 1.5 * 2 does not, since float arithmetic is not folded.
            if (v->k != EK_INT && v->k != EK_FLOAT && v->k != EK_STR) { error(*v, "a constant needs a value known when compiling"); syncStatement(); return; }
            if (consts.count(name.text)) error(name, "constant '" + name.text + "' is defined twice");
            consts[name.text] = v.get();
            constStore.push_back(std::move(v));
            if (acceptP(",")) continue;
            if (!expectP(";")) syncStatement();
            return;
        }
    }

    // A built-in call's result type: from its declaration (`builtin TYPE name;`) or its
    // catalogue row, whose argument counts are checked too. Any other name is an error.
    int builtinCallType(const Token& t, size_t argc)
    {
        // A declared name is taken at its word: neither the catalogue nor the argument count is
        // consulted.
        auto declared = builtinTypes.find(t.text);
        if (declared != builtinTypes.end()) return declared->second;
        const BuiltinInfo* b = FindCatalogueBuiltin(t.text);
        if (!b) {
            const char* near = NearestCatalogueBuiltin(t.text);
            error(t, "unknown built-in '" + t.text + "' (" + (near ? "did you mean '" + std::string(near) + "'? " : std::string()) +
                     "not in the catalogue, docs/builtins.md; declare it with 'builtin int " + t.text +
                     ";' if the engine you target has it)");
            // The error is already reported. Giving the call a usable type lets the rest of the
            // expression be checked without a chain of further reports.
            return TY_INT;
        }
        int n = static_cast<int>(argc);
        // A negative maxArgs means no upper bound. A wrong count is a warning, so the source still
        // compiles; a row with 2 to 3 arguments called with one gives "takes 2 to 3 arguments, not
        // 1".
        if (n < b->minArgs || (b->maxArgs >= 0 && n > b->maxArgs)) {
            std::string want = b->maxArgs < 0 ? "at least " + std::to_string(b->minArgs)
                             : b->minArgs == b->maxArgs ? std::to_string(b->minArgs)
                             : std::to_string(b->minArgs) + " to " + std::to_string(b->maxArgs);
            warning(t, "built-in '" + t.text + "' takes " + want + " argument" + (want == "1" ? "" : "s") + ", not " +
                       std::to_string(n));
        }
        return b->result;
    }

    void parseBuiltinDecl()
    {
        next();
        if (!isTypeKw()) { error(cur(), "expected a result type after builtin" + describeFound()); syncStatement(); return; }
        int ty = parseType();
        // A built-in declared void is recorded as int, so its call has an ordinary type in the
        // checks, as a script function without a result has.
        if (ty == TY_VOID) ty = TY_INT;
        for (;;) {
            if (cur().kind != TK_IDENT) { error(cur(), "expected a built-in name" + describeFound()); syncStatement(); return; }
            // Takes effect from here on, because calls are typed as they are parsed. A later
            // declaration of the name replaces this one.
            builtinTypes[cur().text] = ty;
            next();
            if (acceptP(",")) continue;
            if (!expectP(";")) syncStatement();
            return;
        }
    }

    void parseInclude()
    {
        // Copied, since toks changes below while the position is still wanted for reports.
        Token at = cur();
        next();
        if (cur().kind != TK_STRING) { error(cur(), "expected a file name in quotes after include"); syncStatement(); return; }
        std::string name = cur().text;
        next();
        if (!expectP(";")) { syncStatement(); return; }
        // The main file holds one of the 256 entries, which leaves 255 for includes.
        if (included.size() >= 256) { error(at, "too many include files"); return; }
        // Beside the including file first, then the -I folders.
        std::vector<std::string> cands;
        // A reference into files, used up for the candidate list before files grows further down,
        // where it could dangle.
        const std::string& from = files[at.file];
        size_t slash = from.find_last_of('/');
        if (!name.empty() && name[0] == '/') cands.push_back(name);
        else {
            // From scripts/main.txt, the name a.txt is first tried as scripts/a.txt. A nested
            // include is looked up beside the file that contains it, because at.file names that
            // file.
            cands.push_back(slash == std::string::npos ? name : from.substr(0, slash + 1) + name);
            for (auto& d : opts.includeDirs) cands.push_back(d + "/" + name);
        }
        std::string text, found;
        for (auto& c : cands) if (readFile(c, text)) { found = c; break; }
        if (found.empty()) { error(at, "cannot open include file '" + name + "'"); return; }
        // Links and ".." are resolved, so two spellings of one path give the same key.
        std::string key = canonical(found);
        if (included.count(key)) return;   // each file once (the main file included)
        // Entered before the content is parsed, so a file that includes itself, directly or
        // through another, finds its key and is passed over.
        included.insert(key);
        std::string utf8;
        if (!decodeSource(text, utf8)) { error(at, "include file '" + name + "' is neither UTF-8 nor Shift-JIS"); return; }
        // The index the new tokens carry in their file field. It has to be taken before the name
        // is added.
        int idx = static_cast<int>(files.size());
        files.push_back(found);
        std::vector<CompileDiag> lexd;
        std::vector<Token> more = LexSource(utf8, idx, found, lexd);
        for (auto& d : lexd) if (!tooMany()) diags.push_back(d);
        // Left in place, this token would stop parseTop at the end of the included file, with the
        // rest of the including one unread.
        more.pop_back();   // its EOF
        // The tokens go in at the current position, just behind the semicolon, so the parser
        // simply reads on into the included file and then returns to the including one. No stack
        // of open files is needed.
        toks.insert(toks.begin() + static_cast<long>(p), more.begin(), more.end());
        // Makes the new functions known before any body that follows. The scan runs on to the end
        // of toks, and signatures found before are kept as they are.
        scanSignatures(p);
    }

    // ---- functions and statements ---------------------------------------------------------
    void parseFunction()
    {
        FuncSig sig;
        std::vector<Token> params;
        bool isEntry;
        Token nameTok;
        // After a bad header no body is attempted: syncStatement skips it, including a block in
        // braces.
        if (!parseHeader(sig, params, isEntry, nameTok)) { syncStatement(); return; }
        // Nothing is stored here, because scanSignatures has entered the signature already. A name
        // that is declared but has no body is called by its hash alone.
        if (acceptP(";")) {
            // A declaration of a function of another object.
            if (isEntry) error(nameTok, "an entry point needs a body");
            return;
        }
        if (!isP("{")) { error(cur(), "expected '{' or ';' after the function header" + describeFound()); syncStatement(); return; }
        // Creates an empty entry if the name is not there; the test for an empty name below keeps
        // that from counting as a mismatch. Otherwise the entry is the first header met, so a
        // definition that differs from an earlier declaration is caught here.
        FuncSig& known = funcs[sig.hash];
        if (known.defined) error(nameTok, "function " + sig.name + " is defined twice");
        if (!known.name.empty() && !known.defined && (known.ret != sig.ret || known.params != sig.params))
            error(nameTok, "function " + sig.name + " does not match its declaration");
        known = sig;
        known.defined = true;
        names[sig.hash] = sig.name;

        // From here until the reset below, fn is set, and that is how resolveVar knows that locals
        // are allowed.
        fn = std::make_unique<FnState>();
        fn->ret = sig.ret;
        int k = 0;
        std::set<std::string> seen;
        for (auto& pt : params) {
            ++k;
            if (seen.count(pt.text)) error(pt, "parameter '" + pt.base + "' appears twice");
            seen.insert(pt.text);
            // k is 1 for the first parameter, so the slots are -2, -3 and so on. Parameters are in
            // no block's scope list, so they stay visible to the end of the function.
            fn->locals[pt.text] = {-1 - k, pt.vtype, ScriptNameHash(pt.text)};
        }
        size_t diagsBefore = diags.size();
        int closeLine = parseBlock();
        // A label at the very end, as in `return; out: }`, clears lastWasRet through bind. The
        // code behind it then still gets its return.
        if (!fn->lastWasRet) {
            // The implicit return belongs to the closing brace.
            fn->curLine = closeLine > 0 ? closeLine : sig.line;
            retDefault();
        }
        // Labels.
        for (auto& [name, id] : fn->userLabels)
            if (fn->labels[id].pos < 0) error(fn->userLabelUse[name], "label '" + name + "' is not defined");
        // The function's reports in source order (label reports come at its end).
        bool oneFile = true;
        // Lines of different files cannot be compared, so the sort is left out as soon as one
        // report comes from another file.
        for (size_t k = diagsBefore; k < diags.size(); ++k) oneFile = oneFile && diags[k].file == diags[diagsBefore].file;
        if (oneFile)
            std::stable_sort(diags.begin() + long(diagsBefore), diags.end(), [](const CompileDiag& a, const CompileDiag& b) {
                return a.line != b.line ? a.line < b.line : a.column < b.column;
            });
        // A function with reports may hold labels without a position or half an instruction, so it
        // is not patched or appended. The next functions are still compiled, to find their errors.
        if (diags.size() == diagsBefore) finishFunction(sig, params, isEntry);
        fn.reset();
    }

    // A return instruction expects a result on the stack, so a `return;` and the end of a body
    // push one first: 0.0, an empty string, or int 0, the last also in a function without a
    // result.
    void retDefault()
    {
        if (fn->ret == TY_FLOAT) opFloat(0.0f);
        else if (fn->ret == TY_STR) { std::string e; opStr(OP_PUSH_STR, e, nullptr, nullptr); }
        else opInt(0);
        op(OP_RET);
    }

    void finishFunction(const FuncSig& sig, const std::vector<Token>& params, bool isEntry)
    {
        for (auto& f : fn->fixes) {
            int target = fn->labels[f.label].pos;
            // The distance counts from the byte after the operand. With the operand at 10 and the
            // target at 30 it is 30 - 14 = 16; a jump back from 30 to 10 gives 10 - 34 = -24.
            int32_t rel = target - (f.at + 4);
            for (int b = 0; b < 4; ++b) fn->code[f.at + b] = uint8_t(static_cast<uint32_t>(rel) >> (8 * b));
        }
        // Built last, because the number of locals is known once the body has been parsed. Putting
        // it in front shifts jumps and targets alike, so the distances just written stay right.
        std::vector<uint8_t> head;
        if (!params.empty() || !fn->localTypes.empty()) {
            put16(head, OP_LINE);
            put16(head, sig.line);
            if (sig.line > maxLine) maxLine = sig.line;
        }
        if (!params.empty()) {
            put16(head, OP_PARAMS);
            put16(head, static_cast<int>(params.size()));
            for (auto& pt : params) head.push_back(static_cast<uint8_t>(pt.vtype));
        }
        if (!fn->localTypes.empty()) {
            put16(head, OP_LOCALS);
            put16(head, static_cast<int>(fn->localTypes.size()));
            head.insert(head.end(), fn->localTypes.begin(), fn->localTypes.end());
        }
        // Both the function table and the entry point refer to the header's first byte, so a call
        // runs the parameter and local setup first.
        uint32_t at = static_cast<uint32_t>(code.size());
        table.push_back({sig.hash, at});
        if (isEntry) {
            if (entry >= 0) errorAt(sig.file, sig.line, sig.col, "the object has a second entry point");
            entry = static_cast<int32_t>(at);
        }
        code.insert(code.end(), head.begin(), head.end());
        code.insert(code.end(), fn->code.begin(), fn->code.end());
    }

    // Locals are visible from their declaration to the end of their block; their slots stay
    // reserved for the whole function.
    void openScope() { fn->scopes.emplace_back(); }
    // Takes the names of the block out of view, after which they can be declared again and get a
    // new slot. Nothing hidden has to be restored, because parseVar refuses a name that is still
    // visible.
    void closeScope()
    {
        for (auto& n : fn->scopes.back()) fn->locals.erase(n);
        fn->scopes.pop_back();
    }

    // Returns the line of the closing brace (0 when it is missing).
    int parseBlock()
    {
        // Without the opening brace no scope has been opened, so leaving here keeps openScope and
        // closeScope in pairs.
        if (!expectP("{")) return 0;
        openScope();
        while (!isP("}") && cur().kind != TK_EOF && !tooMany()) parseStatement();
        closeScope();
        // Read before expectP moves past the brace. parseFunction uses it as the line of the
        // implicit return.
        int line = cur().line;
        return expectP("}") ? line : 0;
    }

    void setLine(const Token& t) { fn->curLine = t.line; }

    // A label comes into being at its first mention, whether goto or definition, and later
    // mentions share it. The token of that first mention is kept for the report that the label is
    // not defined.
    int userLabel(const Token& t)
    {
        auto it = fn->userLabels.find(t.text);
        if (it != fn->userLabels.end()) return it->second;
        int l = newLabel();
        fn->userLabels[t.text] = l;
        fn->userLabelUse[t.text] = t;
        return l;
    }

    // Expression statement body: evaluates for its effect.
    void exprStatement()
    {
        ExprP e = parseExpr();
        if (!e) { syncStatement(); return; }
        // The tree is encoded after the semicolon has been found, so a faulty statement leaves no
        // code of its own.
        if (!expectP(";")) { syncStatement(); return; }
        genStatementExpr(*e);
    }
    void genStatementExpr(const Expr& e)
    {
        if (e.k == EK_INT || e.k == EK_FLOAT || e.k == EK_STR) return;   // nothing to do
        gen(e, false);
    }

    // Compiles one statement and emits it at once. Keywords are plain identifiers told apart by
    // their text, so the order of the tests decides: label definitions come first, then the
    // keywords, and what is left is an expression.
    void parseStatement()
    {
        NestGuard g(stmtNest);
        const Token t = cur();
        if (tooDeep(stmtNest, t, "statements")) return;
        if (t.kind == TK_TEXT || t.kind == TK_CTRL || t.kind == TK_TEXT_END) { parseTextLine(); return; }
        if (t.kind == TK_PUNCT) {
            if (t.text == "{") { parseBlock(); return; }
            if (t.text == ";") { next(); return; }
        }
        if (t.kind == TK_IDENT) {
            const std::string& w = t.text;
            // `default:` looks like a label definition but belongs to a switch, so it is excepted
            // here.
            if (ahead(1).kind == TK_PUNCT && ahead(1).text == ":" && w != "default") {
                next(); next();
                int l = userLabel(t);
                // A label that was merely used by a goto passes this test and is bound now; a
                // second definition does not.
                if (fn->userLabelBound.count(w)) { error(t, "label '" + w + "' is defined twice"); return; }
                fn->userLabelBound.insert(w);
                bind(l);
                return;
            }
            if (w == "var") { parseVar(); return; }
            if (w == "if") { parseIf(); return; }
            if (w == "while") { parseWhile(); return; }
            if (w == "do") { parseDo(); return; }
            if (w == "for") { parseFor(); return; }
            if (w == "switch") { parseSwitch(); return; }
            if (w == "break" || w == "continue") {
                next();
                setLine(t);
                int target = -1;
                // Searches from the innermost construct outwards. break takes the first one it
                // meets; continue passes over a switch, whose cont is -1, and finds the loop
                // around it.
                for (size_t k = fn->loops.size(); k-- > 0;) {
                    if (w == "break") { target = fn->loops[k].brk; break; }
                    if (fn->loops[k].cont >= 0) { target = fn->loops[k].cont; break; }
                }
                if (target < 0) error(t, "'" + w + "' outside a loop" + (w == "break" ? " or switch" : ""));
                else jump(OP_JMP, target);
                if (!expectP(";")) syncStatement();
                return;
            }
            if (w == "return") {
                next();
                setLine(t);
                if (acceptP(";")) { retDefault(); return; }
                ExprP e = parseExpr();
                if (!e || !expectP(";")) { syncStatement(); return; }
                // A function without a result type accepts a value of whatever type, and it is
                // returned unconverted.
                int want = fn->ret == TY_VOID ? TY_ANY : fn->ret;
                if (!convertible(e->ty, want)) { error(*e, std::string("this function returns ") + TyName(fn->ret) + ", not " + TyName(e->ty)); return; }
                gen(*e, true);
                if (e->ty != TY_ANY) convert(e->ty, want);
                op(OP_RET);
                return;
            }
            if (w == "goto") {
                next();
                setLine(t);
                if (cur().kind != TK_IDENT) { error(cur(), "expected a label name"); syncStatement(); return; }
                // For a label further down, this creates the entry without a position, and
                // finishFunction fills in the distance.
                jump(OP_JMP, userLabel(cur()));
                next();
                if (!expectP(";")) syncStatement();
                return;
            }
            if (w == "click") { parseClick(); return; }
            if (w == "exit") {
                next();
                setLine(t);
                if (acceptP(";")) { op(OP_EXIT_JUMP); return; }
                if (!isKw("goto")) { error(cur(), "expected ';' or 'goto label' after exit"); syncStatement(); return; }
                next();
                if (cur().kind != TK_IDENT) { error(cur(), "expected a label name"); syncStatement(); return; }
                jump(OP_EXIT_SET, userLabel(cur()));
                next();
                if (!expectP(";")) syncStatement();
                return;
            }
            if (w == "finally") {
                next();
                setLine(t);
                int blk = newLabel(), after = newLabel();
                // Registers the block's address, then jumps past it, so that the block does not
                // run where it is written.
                jump(OP_FINALLY, blk);
                jump(OP_JMP, after);
                bind(blk);
                parseBlock();
                // The block runs from the return instruction with the result on top; this
                // return then finishes the call.
                op(OP_RET);
                // Also clears lastWasRet. Otherwise the return that ends the block would pass for
                // the end of the function, and its implicit return would be missing.
                bind(after);
                return;
            }
            if (w == "asm") { parseAsm(); return; }
            // parseSwitch takes the arms directly inside its braces. A case within a nested block
            // comes here and is refused.
            if (w == "case" || w == "default") { error(t, "'" + w + "' outside a switch"); syncStatement(); return; }
            if (w == "else") { error(t, "'else' without 'if'"); next(); return; }
        }
        setLine(t);
        exprStatement();
    }

    void parseVar()
    {
        next();
        for (;;) {
            Token v = cur();
            if (v.kind != TK_VAR || v.scope != 3) { error(v, "var declares local variables (_name)" + describeFound()); syncStatement(); return; }
            next();
            if (fn->locals.count(v.text)) error(v, "local variable '" + v.base + "' is declared twice");
            else {
                // The slot is written as a 16-bit operand, and the number of locals likewise.
                if (fn->localTypes.size() >= 32000) { error(v, "too many local variables"); syncStatement(); return; }
                // The next free index of localTypes. Slots of closed blocks are not reused, so the
                // count grows with every declaration in the function.
                int slot = static_cast<int>(fn->localTypes.size());
                fn->localTypes.push_back(static_cast<uint8_t>(v.vtype));
                fn->locals[v.text] = {slot, v.vtype, ScriptNameHash(v.text)};
                // Lets closeScope remove the name at the end of its block.
                if (!fn->scopes.empty()) fn->scopes.back().push_back(v.text);
            }
            if (acceptP("=")) {
                // The variable is already entered, so a use of its own name in the initialiser
                // means the new variable.
                ExprP init = parseAssign();
                if (!init) { syncStatement(); return; }
                auto lhs = std::make_unique<Expr>();
                lhs->k = EK_VAR; lhs->line = v.line; lhs->col = v.col; lhs->file = v.file;
                if (!resolveVar(v, lhs->var)) { syncStatement(); return; }
                lhs->ty = lhs->var.type;
                Expr as;
                as.k = EK_ASSIGN; as.op = AOP_SET; as.s = "="; as.line = v.line; as.col = v.col; as.file = v.file;
                as.kids.push_back(std::move(lhs));
                as.kids.push_back(std::move(init));
                // The initialiser is an ordinary assignment built by hand, so it gets the same
                // checks and conversions. The line is set per variable, because a declaration list
                // can run over several lines.
                if (typeAssign(as)) { setLine(v); gen(as, false); }
            }
            if (acceptP(",")) continue;
            if (!expectP(";")) syncStatement();
            return;
        }
    }

    // Condition jump: jumps to label when e is false (jt = false) or true (jt = true).
    void condJump(const Expr& e, int label, bool jt)
    {
        gen(e, true);
        op(jt ? OP_JT : OP_JF);
        relTo(label);
    }

    ExprP parseCond(const Token& kw)
    {
        if (!expectP("(")) return nullptr;
        ExprP e = parseExpr();
        if (!e) return nullptr;
        if (!expectP(")")) return nullptr;
        if (e->ty == TY_VOID) { error(kw, "a condition needs a value"); return nullptr; }
        return e;
    }

    // Emits the condition, a jump if false to lelse, and the first statement; with an else, a jump
    // to lend, lelse, the second statement and lend. An else goes to the nearest if, since the
    // innermost call sees it first.
    void parseIf()
    {
        Token t = cur();
        next();
        ExprP c = parseCond(t);
        if (!c) { syncStatement(); return; }
        // Set after the condition has been parsed and before it is emitted, so its code carries
        // the line of the keyword.
        setLine(t);
        int lelse = newLabel();
        condJump(*c, lelse, false);
        parseStatement();
        if (isKw("else")) {
            next();
            int lend = newLabel();
            jump(OP_JMP, lend);
            bind(lelse);
            parseStatement();
            bind(lend);
        } else {
            bind(lelse);
        }
    }

    void parseWhile()
    {
        Token t = cur();
        next();
        ExprP c = parseCond(t);
        if (!c) { syncStatement(); return; }
        // The test stands after the body, which the loop enters by a jump to it: each round
        // runs one jump (the test's) instead of two. The lines run as in the loop with the
        // test on top: the line a jump back would carry still ends the body.
        int body = newLabel(), test = newLabel(), end = newLabel();
        plainJump(OP_JMP, test);
        bind(body);
        // continue goes to the test and break behind the loop. The entry is removed right after
        // the body, so the condition is outside it.
        fn->loops.push_back({end, test});
        parseStatement();
        fn->loops.pop_back();
        // Writes something when a line is still due, for example after a body ending in an if,
        // where bind cleared lastLine. Standing before the label, it is run by falling out of the
        // body and not by a continue.
        lineIfNeeded();
        bind(test);
        setLine(t);
        condJump(*c, body, true);
        bind(end);
    }

    void parseDo()
    {
        Token t = cur();
        next();
        int top = newLabel(), cont = newLabel(), end = newLabel();
        bind(top);
        fn->loops.push_back({end, cont});
        parseStatement();
        fn->loops.pop_back();
        if (!isKw("while")) { error(cur(), "expected 'while' after the body of do" + describeFound()); syncStatement(); return; }
        Token w = cur();
        next();
        ExprP c = parseCond(w);
        if (!c || !expectP(";")) { syncStatement(); return; }
        // Parsing a condition emits no code, so binding here still puts the label in front of the
        // test, where a continue has to arrive.
        bind(cont);
        setLine(w);
        condJump(*c, top, true);
        bind(end);
    }

    void parseFor()
    {
        Token t = cur();
        next();
        if (!expectP("(")) { syncStatement(); return; }
        setLine(t);
        // A variable declared in the initialisation belongs to the loop.
        openScope();
        // Closes the scope at each of the many returns below as well as at the end.
        struct Close { Compiler* c; ~Close() { c->closeScope(); } } close{this};
        // Initialisation: expressions separated by commas, or a var declaration.
        if (isKw("var")) parseVar();
        else {
            // Each expression is emitted as soon as it is parsed, since the initialisation comes
            // first in the code too.
            while (!isP(";")) {
                ExprP e = parseExpr();
                if (!e) { syncStatement(); return; }
                genStatementExpr(*e);
                if (!acceptP(",")) break;
            }
            if (!expectP(";")) { syncStatement(); return; }
        }
        ExprP cond;
        if (!isP(";")) { cond = parseExpr(); if (!cond) { syncStatement(); return; } }
        if (!expectP(";")) { syncStatement(); return; }
        // The steps are read before the body but run after it, so their trees are kept until the
        // body has been emitted.
        std::vector<ExprP> steps;
        while (!isP(")")) {
            ExprP e = parseExpr();
            if (!e) { syncStatement(); return; }
            steps.push_back(std::move(e));
            if (!acceptP(",")) break;
        }
        if (!expectP(")")) { syncStatement(); return; }
        // With a test, it stands after the body and the steps (see parseWhile).
        int body = newLabel(), cont = newLabel(), test = newLabel(), end = newLabel();
        // The code runs: initialisation, jump to test, body, steps, test, jump if true to body.
        // Without a condition the first jump is left out and the loop falls straight into its
        // body.
        if (cond) plainJump(OP_JMP, test);
        bind(body);
        if (!cond) setLine(t);
        // continue goes to the steps, not to the test, so they run before the next round.
        fn->loops.push_back({end, cont});
        parseStatement();
        fn->loops.pop_back();
        bind(cont);
        setLine(t);
        for (auto& s : steps) genStatementExpr(*s);
        if (!cond) {
            // Without a condition the way back is unconditional, and the loop ends by a break, a
            // goto or a return.
            jump(OP_JMP, body);
        } else {
            lineIfNeeded();
            bind(test);
            setLine(t);
            condJump(*cond, body, true);
        }
        bind(end);
    }

    // Emits the value, a jump to the dispatch part, the bodies in source order, and then the
    // dispatch part, which is a table or a chain of tests. The choice needs all the arms, so it is
    // made after the bodies, which have been emitted by then.
    void parseSwitch()
    {
        Token t = cur();
        next();
        ExprP v = parseCond(t);
        if (!v) { syncStatement(); return; }
        if (IsArr(v->ty)) { error(*v, "switch needs an int, float or string"); syncStatement(); return; }
        setLine(t);
        gen(*v, true);
        int dispatch = newLabel(), end = newLabel();
        // The jump to the tests is patched below into either the switch instruction or a plain
        // jump to a table.
        lineIfNeeded();
        // With the line instruction written beforehand, this is the offset of the jump's opcode
        // itself, which may be rewritten below.
        size_t jumpAt = fn->code.size();
        jump(OP_SWITCH, dispatch);
        std::vector<CaseArm> arms;
        int defLabel = -1;
        int defLine = 0;
        if (!expectP("{")) { syncStatement(); return; }
        openScope();
        // -1 marks an entry that takes break but not continue.
        fn->loops.push_back({end, -1});
        while (!isP("}") && cur().kind != TK_EOF && !tooMany()) {
            if (isKw("case")) {
                Token c = cur();
                next();
                int test = 0;
                // Operators are whole tokens compared by their full text, so testing "<" before
                // "<=" does not take the wrong one. A case without an operator tests for equality.
                if (acceptP("=") || acceptP("==")) test = 0;
                else if (acceptP("<")) test = 1;
                else if (acceptP(">")) test = 2;
                else if (acceptP(">=")) test = 3;
                else if (acceptP("<=")) test = 4;
                ExprP val = parseExpr();
                if (!val || !expectP(":")) { syncStatement(); continue; }
                if (IsArr(val->ty) || val->ty == TY_VOID) { error(*val, "a case value must be an int, float or string"); continue; }
                // Strings go with strings and numbers with numbers; int and float mix. An unknown
                // type on either side passes.
                if (val->ty != TY_ANY && v->ty != TY_ANY && (val->ty == TY_STR) != (v->ty == TY_STR)) {
                    error(*val, std::string(val->ty == TY_INT ? "an " : "a ") + TyName(val->ty) + " case in a switch over " + TyName(v->ty));
                    continue;
                }
                CaseArm arm{test, std::move(val), newLabel(), c.line};
                // Binding emits nothing, so `case 1: case 2:` gives both labels one position. A
                // body that does not leave by itself runs on into the next arm.
                bind(arm.label);
                arms.push_back(std::move(arm));
                continue;
            }
            if (isKw("default") && ahead(1).kind == TK_PUNCT && ahead(1).text == ":") {
                Token d = cur();
                next(); next();
                if (defLabel >= 0) error(d, "a second default in one switch");
                defLabel = newLabel();
                defLine = d.line;
                bind(defLabel);
                continue;
            }
            parseStatement();
        }
        fn->loops.pop_back();
        // The whole switch is one scope: a variable declared in one arm is visible in the arms
        // after it.
        closeScope();
        expectP("}");
        // Keeps the last arm from running into the tests. After a return it could not be reached
        // and is left out.
        if (!fn->lastWasRet) jump(OP_JMP, end);
        bind(dispatch);
        // Where a value without a matching arm goes: to the default, or behind the switch.
        int fallback = defLabel >= 0 ? defLabel : end;

        // Dense int switches with only "=" tests of constants use a table jump.
        bool table = v->ty == TY_INT && arms.size() >= 3;
        // 64-bit, so that hi - lo cannot overflow when the cases lie at both ends of the int
        // range.
        int64_t lo = INT64_MAX, hi = INT64_MIN;
        std::set<int64_t> values;
        for (auto& a : arms) {
            if (a.test != 0 || a.value->k != EK_INT) { table = false; break; }
            int64_t x = static_cast<int32_t>(a.value->i);
            // A repeated value needs the chain of tests, where the earlier arm is tried first.
            if (values.count(x)) { table = false; break; }
            values.insert(x);
            lo = std::min(lo, x);
            hi = std::max(hi, x);
        }
        // The span may be at most twice the number of arms plus two. The cases 1, 2, 3, 10 span 10
        // and the limit is 4 * 2 + 2 = 10, so they get a table; with 11 in place of 10 they do
        // not.
        if (table && (hi - lo + 1 > static_cast<int64_t>(arms.size()) * 2 + 2 || hi - lo + 1 > 4096)) table = false;
        // The opcode emitted above is changed in place. This works because both instructions
        // consist of an opcode and a four-byte distance, so neither the code length nor the
        // recorded fixup changes.
        if (table) {
            // The value is still on the stack: a plain jump to the table.
            fn->code[jumpAt] = uint8_t(OP_JMP);
            fn->code[jumpAt + 1] = uint8_t(OP_JMP >> 8);
            fn->curLine = t.line;
            // Shifts the value so that the lowest case becomes index 0. With cases from 0 nothing
            // needs to be subtracted.
            if (lo != 0) { opInt(static_cast<int32_t>(lo)); op(OP_SUB_I); }
            // One slot more than the span: cases 1 to 4 give 5 slots. The extra last one and the
            // gaps between cases keep the fallback.
            int n = static_cast<int>(hi - lo + 2);
            std::vector<int> slots(static_cast<size_t>(n), fallback);
            for (auto& a : arms) slots[static_cast<size_t>(static_cast<int32_t>(a.value->i) - lo)] = a.label;
            op(OP_TABLE);
            put16(fn->code, n);
            // Each entry has its own fixup, so its distance counts from the end of that entry and
            // not from the start of the table.
            for (int s : slots) relTo(s);
        } else {
            for (auto& a : arms) {
                fn->curLine = a.line;
                // Each arm becomes a test that jumps here on a miss, a pop, and a jump to the
                // arm's body; after the label comes a pop for the miss. Either way what the test
                // leaves on the stack is removed once. Arms are tried in source order.
                int nextTest = newLabel();
                gen(*a.value, true);
                // The test compares by the case value's type: it takes the switch value's.
                if (v->ty == TY_INT || v->ty == TY_FLOAT) convert(a.value->ty, v->ty);
                static const int kTests[] = {OP_CASE_EQ, OP_CASE_LT, OP_CASE_GT, OP_CASE_GE, OP_CASE_LE};
                jump(kTests[a.test], nextTest);
                op(OP_POP);
                jump(OP_JMP, a.label);
                bind(nextTest);
                fn->lastLine = a.line;   // only the test just above jumps here
                fn->curLine = a.line;
                op(OP_POP);
            }
            // The last jump carries the line of the default, or of the switch if there is none.
            fn->curLine = defLabel >= 0 ? defLine : t.line;
            jump(OP_JMP, fallback);
        }
        bind(end);
    }

    void parseClick()
    {
        Token t = cur();
        next();
        setLine(t);
        if (isKw("off")) { next(); op(OP_CLICK_OFF); if (!expectP(";")) syncStatement(); return; }
        // 0 stands for no match, so an unknown word is reported below before an instruction is
        // emitted.
        int code = isKw("left") ? OP_CLICK_LEFT : isKw("right") ? OP_CLICK_RIGHT : isKw("middle") ? OP_CLICK_MIDDLE : isKw("any") ? OP_CLICK_ALL : 0;
        if (!code) { error(cur(), "expected left, right, middle, any or off after click" + describeFound()); syncStatement(); return; }
        next();
        if (!isKw("goto")) { error(cur(), "expected 'goto label'" + describeFound()); syncStatement(); return; }
        next();
        if (cur().kind != TK_IDENT) { error(cur(), "expected a label name"); syncStatement(); return; }
        jump(code, userLabel(cur()));
        next();
        if (!expectP(";")) syncStatement();
    }

    // asm NAME [operand]; -- one raw instruction with no operand or a number operand.
    void parseAsm()
    {
        Token t = cur();
        next();
        setLine(t);
        if (cur().kind != TK_IDENT) { error(cur(), "expected an instruction name after asm"); syncStatement(); return; }
        Token n = cur();
        next();
        // Generated from the opcode list, so an instruction added there can be named in asm
        // without a change here.
        static const OpcodeInfo kAll[] = {
#define VK_ASM_INFO(name, code, form) {#name, code, form},
            VELKIN_OPCODES(VK_ASM_INFO)
#undef VK_ASM_INFO
        };
        const OpcodeInfo* info = nullptr;
        for (const auto& o : kAll) if (n.text == o.name) info = &o;
        if (!info) { error(n, "unknown instruction '" + n.text + "'"); syncStatement(); return; }
        // Other operand forms are refused here, since one number cannot express them. New forms
        // have to be handled below before they are let in.
        if (info->form != OPF_NONE && info->form != OPF_I16 && info->form != OPF_I32 && info->form != OPF_F32) {
            error(n, "asm takes instructions without operands or with one number");
            syncStatement();
            return;
        }
        if (info->form == OPF_NONE) {
            // Going through op keeps the line and return tracking right: a raw OP_RET counts as a
            // return for the end of the function.
            op(info->code);
        } else {
            ExprP v = parseExpr();
            if (!v) { syncStatement(); return; }
            if (v->k != EK_INT && v->k != EK_FLOAT) { error(*v, "asm needs a literal operand"); syncStatement(); return; }
            op(info->code);
            // A float literal is cut to a whole number for the integer forms, so 2.9 is written as
            // 2. The opcode is out already, so exactly one operand of the right size must follow.
            if (info->form == OPF_I16) put16(fn->code, static_cast<int>(v->k == EK_INT ? v->i : static_cast<int64_t>(v->f)));
            else if (info->form == OPF_I32) put32(fn->code, static_cast<uint32_t>(v->k == EK_INT ? v->i : static_cast<int64_t>(v->f)));
            else { float f = static_cast<float>(v->k == EK_INT ? static_cast<double>(static_cast<int32_t>(v->i)) : v->f); uint32_t u; std::memcpy(&u, &f, 4); put32(fn->code, u); }
        }
        if (!expectP(";")) syncStatement();
    }

    // A message line: text pieces, control codes, then the flush unless continued.
    void parseTextLine()
    {
        const Token first = cur();
        // The text, the control codes and the flush on this line all carry the line of the first
        // token.
        setLine(first);
        while (cur().kind != TK_TEXT_END && cur().kind != TK_EOF) {
            Token t = cur();
            if (t.kind == TK_TEXT) {
                next();
                std::string s;
                if (toCp932(t.text, s, t.file, t.line, t.col)) { opStr(OP_TEXT, s, nullptr, &t); msgPending = true; }
                continue;
            }
            if (t.kind == TK_CTRL) { next(); parseControl(t); continue; }
            error(t, "unexpected token in a message line");
            next();
        }
        if (cur().kind == TK_TEXT_END) {
            // A nonzero ival on the end token asks for the flush. On a continued line it is 0 and
            // msgPending stays set, so a control code at the start of the next line still flushes
            // the text first.
            if (cur().ival) { op(OP_MSG); msgPending = false; }
            next();
        }
    }

    // Text waiting for a message flush: a control code (other than d, which adds text) first
    // shows it, so that the code acts after the text before it (a colour change, a new line,
    // a page end).
    bool msgPending = false;

    void parseControl(const Token& t)
    {
        char code = t.text[0];
        if (code == 'd') msgPending = true;
        else if (msgPending) { op(OP_MSG); msgPending = false; }
        // Operands are parsed completely before anything is emitted, because they go out in
        // reverse order.
        std::vector<ExprP> args;
        while (cur().kind != TK_CTRL_END && cur().kind != TK_TEXT_END && cur().kind != TK_EOF) {
            ExprP e = parseExpr();
            // Recovery stops at the end of the control code, not of the statement, so the rest of
            // the message line is still checked.
            if (!e) { while (cur().kind != TK_CTRL_END && cur().kind != TK_TEXT_END && cur().kind != TK_EOF) next(); break; }
            args.push_back(std::move(e));
            if (cur().kind == TK_CTRL_END) break;
            if (!expectP(",")) { while (cur().kind != TK_CTRL_END && cur().kind != TK_TEXT_END && cur().kind != TK_EOF) next(); break; }
        }
        if (cur().kind == TK_CTRL_END) next();
        // Operand kinds per code: 'n' number, 's' string, 'a' any value. Optional operands
        // get the value that leaves the setting unchanged.
        struct Spec { char code; const char* kinds; int required; };
        // The length of kinds is the largest number of operands and required the smallest: f takes
        // 1 to 5, l exactly 2, n none.
        static const Spec kSpecs[] = {
            {'c', "nn", 1}, {'f', "nnnns", 1}, {'g', "nnnnnn", 1}, {'l', "nn", 2}, {'o', "nn", 2},
            {'s', "n", 1}, {'t', "n", 1}, {'x', "s", 1}, {'d', "a", 1},
            {'n', "", 0}, {'p', "", 0}, {'w', "", 0}, {'z', "", 0}, {'r', "", 0}, {'v', "", 0},
        };
        const Spec* sp = nullptr;
        for (auto& s : kSpecs) if (s.code == code) sp = &s;
        if (!sp) { error(t, std::string("unknown control code '") + code + "' (known: c f g l n o p r s t v w x z d)"); return; }
        size_t nk = std::strlen(sp->kinds);
        if (args.size() < static_cast<size_t>(sp->required) || args.size() > nk) {
            error(t, std::string("control code '") + code + "' takes " +
                     (static_cast<size_t>(sp->required) == nk ? std::to_string(nk) : std::to_string(sp->required) + " to " + std::to_string(nk)) +
                     " operand(s), not " + std::to_string(args.size()));
            return;
        }
        for (size_t k = 0; k < args.size(); ++k) {
            int ty = args[k]->ty;
            char want = sp->kinds[k];
            // A value of unknown type passes all three tests; an array passes none of them.
            if ((want == 'n' && !IsNum(ty)) || (want == 's' && ty != TY_STR && ty != TY_ANY) || (want == 'a' && (IsArr(ty) || ty == TY_VOID))) {
                error(*args[k], std::string("operand ") + std::to_string(k + 1) + " of '" + code + "' cannot be " + TyName(ty));
                return;
            }
        }
        std::string inlineText;
        if (!toCp932(t.text, inlineText, t.file, t.line, t.col)) return;
        if (inlineText.size() + 1 > 128) { error(t, "a control code holds at most 127 bytes"); return; }
        // Operands go last first, the first operand on top, as for built-ins.
        for (size_t k = nk; k-- > 0;) {
            if (k < args.size()) {
                gen(*args[k], true);
                // Number operands go out as ints. An operand of kind 'a' keeps its type.
                if (sp->kinds[k] == 'n') convert(args[k]->ty, TY_INT);
            } else if (sp->kinds[k] == 's') {
                std::string e;
                opStr(OP_PUSH_STR, e, nullptr, &t);
            } else {
                // c: effect -1; f: width, pitch, fullwidth -1; g: -99 leaves the field out.
                opInt(code == 'g' ? -99 : -1);
            }
        }
        opStr(OP_CTRL, inlineText, nullptr, &t);
    }

    // ---- files ----------------------------------------------------------------------------
    static std::string canonical(const std::string& path)
    {
        char buf[PATH_MAX];
        // A path that cannot be resolved, such as a name given for text that is not in a file, is
        // used as it stands.
        return realpath(path.c_str(), buf) ? std::string(buf) : path;
    }
    static bool readFile(const std::string& path, std::string& out)
    {
        FILE* f = std::fopen(path.c_str(), "rb");
        if (!f) return false;
        // parseInclude passes the same string for one candidate after another, so leftovers must
        // go.
        out.clear();
        char buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
            out.append(buf, n);
            // Past 64 MiB the file counts as unreadable, and parseInclude goes on to its next
            // candidate.
            if (out.size() > (64u << 20)) { std::fclose(f); return false; }
        }
        std::fclose(f);
        return true;
    }
    static bool decodeSource(const std::string& raw, std::string& utf8)
    {
        // UTF-8 is tried first, and plain ASCII is valid there. CP932 is the second choice because
        // its bytes can form a pattern that UTF-8 does not allow.
        if (IsUtf8(raw)) { utf8 = raw; return true; }
        return Cp932ToUtf8(raw, utf8);
    }

    // Layout: 16 bytes of signature, then entry, line count and number of functions in 4 bytes
    // each, so the table starts at 28. It has 8 bytes per function, and the code length and the
    // code follow.
    std::vector<uint8_t> writeObject()
    {
        std::vector<uint8_t> out;
        const char* sig = opts.scramble ? "VelkinObjX1.000" : "VelkinObjV1.000";
        out.insert(out.end(), sig, sig + 15);
        out.push_back(0);
        put32(out, static_cast<uint32_t>(entry));
        // One more than the highest line used: 120 is written as 121. 0 means that the code has no
        // line instructions.
        put32(out, static_cast<uint32_t>(maxLine > 0 ? maxLine + 1 : 0));
        put32(out, static_cast<uint32_t>(table.size()));
        for (auto& [h, off] : table) { put32(out, h); put32(out, off); }
        put32(out, static_cast<uint32_t>(code.size()));
        size_t at = out.size();
        out.insert(out.end(), code.begin(), code.end());
        // Applied to the code bytes alone. Signature, header, table and length stay readable, and
        // the X in the signature marks the form.
        if (opts.scramble) ScrambleBytes(out.data() + at, code.size());
        return out;
    }

    CompileResult run(const std::string& raw, const std::string& name)
    {
        CompileResult r;
        // Comes first because errorAt looks up index 0 for reports on the main file.
        files.push_back(name);
        std::string utf8;
        if (!decodeSource(raw, utf8)) {
            errorAt(0, 1, 1, "the source is neither UTF-8 nor Shift-JIS");
            r.diags = diags;
            return r;
        }
        // An include that leads back to the main file is then passed over.
        included.insert(canonical(name));
        toks = LexSource(utf8, 0, name, diags);
        // Must run before parseTop, since calls are checked against funcs at the moment they are
        // parsed.
        scanSignatures(0);
        parseTop();
        // Lines are written as signed 16-bit operands. The check comes this late because maxLine
        // is known once all functions are done.
        if (maxLine > 32767) errorAt(0, maxLine, 1, "a source file may have at most 32767 lines");
        if (diags.empty() && code.size() > 0x7FFFFFF0u) errorAt(0, 1, 1, "the object is too large");
        // The lexer's reports come before the parser's: a source without includes is reported
        // in line order (a stop after too many reports stays last).
        bool oneFile = diags.size() < 100;
        // Reports from an include would be mixed into the main file's by their line numbers, so
        // the order is left alone as soon as there is one.
        for (const CompileDiag& d : diags) oneFile = oneFile && d.file == name;
        if (oneFile)
            std::stable_sort(diags.begin(), diags.end(), [](const CompileDiag& a, const CompileDiag& b) {
                return a.line < b.line;   // within a line the lexer's report stays first
            });
        // Recovery can arrive at the same place twice (an unclosed block at the end of the
        // file); the author sees each report once.
        for (const CompileDiag& d : diags)
            if (r.diags.empty() || r.diags.back().file != d.file || r.diags.back().line != d.line ||
                r.diags.back().column != d.column || r.diags.back().message != d.message)
                r.diags.push_back(d);
        // Names and warnings are handed over on failure too; the object and ok are set further
        // down, when there are no reports.
        r.names = names;
        r.warnings = warnings;
        if (!diags.empty()) return r;
        r.object = writeObject();
        r.ok = true;
        return r;
    }

};

} // namespace

// A new Compiler for each call, so constants, signatures and reports do not carry over from one
// source to the next. name is used in reports and as the starting point for finding includes.
CompileResult CompileText(const std::string& text, const std::string& name, const CompileOptions& opts)
{
    Compiler c;
    c.opts = opts;
    return c.run(text, name);
}

// Reads the file itself instead of through readFile, so that a missing file and one that is too
// large get different messages. The path becomes the source's name, so its includes are looked for
// in its folder.
CompileResult CompileFile(const std::string& path, const CompileOptions& opts)
{
    std::string text;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        CompileResult r;
        // Line and column 0 mark a report about the file as a whole.
        r.diags.push_back({path, 0, 0, std::string("cannot open: ") + std::strerror(errno)});
        return r;
    }
    char buf[65536];
    size_t n;
    bool tooBig = false;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        text.append(buf, n);
        // Leaves the loop instead of returning, so that the file is closed in one place before the
        // report is made.
        if (text.size() > (64u << 20)) { tooBig = true; break; }
    }
    std::fclose(f);
    if (tooBig) {
        CompileResult r;
        r.diags.push_back({path, 0, 0, "source file larger than 64 MiB"});
        return r;
    }
    return CompileText(text, path, opts);
}
