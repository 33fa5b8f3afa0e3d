// lexer.h -- tokens of the script language and the lexer that makes them (internal to the
// compiler library).
#pragma once
#include <cstdint>
#include <string>
#include <vector>
#include "tools/compiler/compiler.h"

enum TokKind {
    TK_EOF, TK_INT, TK_FLOAT, TK_STRING, TK_IDENT, TK_VAR, TK_FUNC, TK_PUNCT,
    TK_TEXT,      // a piece of message text (UTF-8)
    TK_CTRL,      // start of an inline control code; text = the code's inline bytes ("c", "v0name")
    TK_CTRL_END,  // end of an inline control code
    TK_TEXT_END,  // end of a message line; ival 1 = flush, 0 = continued with '\'
};

struct Token {
    TokKind kind = TK_EOF;
    std::string text;   // identifier, punctuator, string value, variable or function full name
    int64_t ival = 0;
    double fval = 0;
    int scope = 0;      // TK_VAR: 0 eternal, 1 global, 2 thread, 3 local
    int vtype = 0;      // TK_VAR: value type 0-5 from the suffix
    std::string base;   // TK_VAR / TK_FUNC: sigil, name and suffix without the group
    int file = 0, line = 0, col = 0;
    int endCol = 0;     // column just past the token
};

// Splits UTF-8 source into tokens. Errors go to diags (with fileName); the token list always
// ends with TK_EOF.
std::vector<Token> LexSource(const std::string& src, int fileIndex, const std::string& fileName,
                             std::vector<CompileDiag>& diags);

constexpr const char* kDefaultGroup = "GLOBAL";
