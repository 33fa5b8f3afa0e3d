// opcodes.h -- the instruction set, listed once.
//
// VELKIN_OPCODES(X) names every opcode with its operand layout; the interpreter's dispatch,
// the compiler's encoder and the disassembler are all generated from this one list.
// Bytecode is a stream of 16-bit little-endian opcodes, each followed by its operands.
// Relative jump offsets count bytes from the end of the operand that holds them.
#pragma once
#include <cstdint>

// Operand layouts.
enum OperandForm : uint8_t {
    OPF_NONE,    // no operands
    OPF_I16,     // i16
    OPF_I32,     // i32 (a literal)
    OPF_F32,     // f32
    OPF_REL,     // i32 relative jump offset
    OPF_STR,     // i16 len, bytes(len)
    OPF_VAR,     // variable reference: i16 flags, i32 name hash, i16 slot
    OPF_CALL,    // i32 function hash, i32 target cache, i16 argc
    OPF_BUILTIN, // i32 built-in identifier, i16 argc
    OPF_TYPES,   // i16 n, bytes(n) of type codes
    OPF_TABLE,   // i16 n, n x i32 relative offsets
};

// Binary operators: opcode = 0x100 + 8 x operator + operand type.
enum BinaryOp { BOP_MUL, BOP_DIV, BOP_MOD, BOP_ADD, BOP_SUB, BOP_SHR, BOP_SHL, BOP_LE, BOP_LT, BOP_GE,
                BOP_GT, BOP_EQ, BOP_NE, BOP_XOR, BOP_LAND, BOP_LOR, BOP_BAND, BOP_BOR };
// Assignment operators: opcode = base + 8 x operator + type.
enum AssignOp { AOP_SET, AOP_MUL, AOP_DIV, AOP_MOD, AOP_ADD, AOP_SUB, AOP_SHL, AOP_SHR, AOP_AND, AOP_XOR, AOP_OR };
constexpr int kOpBinaryBase = 0x100;
constexpr int kOpAssignKeep = 0x1B0, kOpAssignDiscard = 0x210;
constexpr int kOpElemKeep = 0x270, kOpElemDiscard = 0x2D0;

// Variable flags word (the i16 that starts a variable reference).
constexpr int kVarIncMask = 0x7;           // bits 0-2: 0 none, 1 ++x, 2 --x, 3 x++, 4 x--
constexpr int kVarUnaryShift = 3;          // bits 3-4: 1 negate, 2 logical not, 3 bitwise not
constexpr int kVarScopeShift = 5;          // bits 5-7: scope 0-3
constexpr int kVarTypeShift = 8;           // bits 8-10: value type, or element type 0-2
constexpr int kVarDimShift = 11;           // bits 11-13: number of indices 1-3
inline int VarFlags(int inc, int unary, int scope, int type, int dims = 0)
{
    return inc | (unary << kVarUnaryShift) | (scope << kVarScopeShift) | (type << kVarTypeShift) | (dims << kVarDimShift);
}

// X(NAME, opcode, operand form)
#define VELKIN_OPCODES(X) \
    /* binary operators, a (lower) op b (top) */ \
    X(MUL_I, 0x100, OPF_NONE) X(MUL_F, 0x101, OPF_NONE) \
    X(DIV_I, 0x108, OPF_NONE) X(DIV_F, 0x109, OPF_NONE) \
    X(MOD_I, 0x110, OPF_NONE) \
    X(ADD_I, 0x118, OPF_NONE) X(ADD_F, 0x119, OPF_NONE) X(ADD_S, 0x11A, OPF_NONE) \
    X(SUB_I, 0x120, OPF_NONE) X(SUB_F, 0x121, OPF_NONE) \
    X(SHR_I, 0x128, OPF_NONE) X(SHL_I, 0x130, OPF_NONE) \
    X(LE_I, 0x138, OPF_NONE) X(LE_F, 0x139, OPF_NONE) X(LE_S, 0x13A, OPF_NONE) \
    X(LT_I, 0x140, OPF_NONE) X(LT_F, 0x141, OPF_NONE) X(LT_S, 0x142, OPF_NONE) \
    X(GE_I, 0x148, OPF_NONE) X(GE_F, 0x149, OPF_NONE) X(GE_S, 0x14A, OPF_NONE) \
    X(GT_I, 0x150, OPF_NONE) X(GT_F, 0x151, OPF_NONE) X(GT_S, 0x152, OPF_NONE) \
    X(EQ_I, 0x158, OPF_NONE) X(EQ_F, 0x159, OPF_NONE) X(EQ_S, 0x15A, OPF_NONE) \
    X(EQ_IA, 0x15B, OPF_NONE) X(EQ_FA, 0x15C, OPF_NONE) X(EQ_SA, 0x15D, OPF_NONE) \
    X(NE_I, 0x160, OPF_NONE) X(NE_F, 0x161, OPF_NONE) X(NE_S, 0x162, OPF_NONE) \
    X(NE_IA, 0x163, OPF_NONE) X(NE_FA, 0x164, OPF_NONE) X(NE_SA, 0x165, OPF_NONE) \
    X(XOR_I, 0x168, OPF_NONE) X(LAND_I, 0x170, OPF_NONE) X(LOR_I, 0x178, OPF_NONE) \
    X(BAND_I, 0x180, OPF_NONE) X(BOR_I, 0x188, OPF_NONE) \
    /* unary operators on the top value */ \
    X(NOT_I, 0x190, OPF_NONE) X(NOT_F, 0x191, OPF_NONE) X(BNOT_I, 0x198, OPF_NONE) \
    X(NEG_I, 0x1A0, OPF_NONE) X(NEG_F, 0x1A1, OPF_NONE) X(UNARY_NOP_1A8, 0x1A8, OPF_NONE) X(UNARY_NOP_1A9, 0x1A9, OPF_NONE) \
    /* assignment to a variable, keep form */ \
    X(SET_I, 0x1B0, OPF_VAR) X(SET_F, 0x1B1, OPF_VAR) X(SET_S, 0x1B2, OPF_VAR) \
    X(SET_IA, 0x1B3, OPF_VAR) X(SET_FA, 0x1B4, OPF_VAR) X(SET_SA, 0x1B5, OPF_VAR) \
    X(MULSET_I, 0x1B8, OPF_VAR) X(MULSET_F, 0x1B9, OPF_VAR) X(DIVSET_I, 0x1C0, OPF_VAR) X(DIVSET_F, 0x1C1, OPF_VAR) \
    X(MODSET_I, 0x1C8, OPF_VAR) X(ADDSET_I, 0x1D0, OPF_VAR) X(ADDSET_F, 0x1D1, OPF_VAR) X(ADDSET_S, 0x1D2, OPF_VAR) \
    X(SUBSET_I, 0x1D8, OPF_VAR) X(SUBSET_F, 0x1D9, OPF_VAR) X(SHLSET_I, 0x1E0, OPF_VAR) X(SHRSET_I, 0x1E8, OPF_VAR) \
    X(ANDSET_I, 0x1F0, OPF_VAR) X(XORSET_I, 0x1F8, OPF_VAR) X(ORSET_I, 0x200, OPF_VAR) \
    /* assignment to a variable, discard form */ \
    X(SET_I_D, 0x210, OPF_VAR) X(SET_F_D, 0x211, OPF_VAR) X(SET_S_D, 0x212, OPF_VAR) \
    X(SET_IA_D, 0x213, OPF_VAR) X(SET_FA_D, 0x214, OPF_VAR) X(SET_SA_D, 0x215, OPF_VAR) \
    X(MULSET_I_D, 0x218, OPF_VAR) X(MULSET_F_D, 0x219, OPF_VAR) X(DIVSET_I_D, 0x220, OPF_VAR) X(DIVSET_F_D, 0x221, OPF_VAR) \
    X(MODSET_I_D, 0x228, OPF_VAR) X(ADDSET_I_D, 0x230, OPF_VAR) X(ADDSET_F_D, 0x231, OPF_VAR) X(ADDSET_S_D, 0x232, OPF_VAR) \
    X(SUBSET_I_D, 0x238, OPF_VAR) X(SUBSET_F_D, 0x239, OPF_VAR) X(SHLSET_I_D, 0x240, OPF_VAR) X(SHRSET_I_D, 0x248, OPF_VAR) \
    X(ANDSET_I_D, 0x250, OPF_VAR) X(XORSET_I_D, 0x258, OPF_VAR) X(ORSET_I_D, 0x260, OPF_VAR) \
    /* assignment to an array element, keep form (element type 0 int, 1 float, 2 string) */ \
    X(ESET_I, 0x270, OPF_VAR) X(ESET_F, 0x271, OPF_VAR) X(ESET_S, 0x272, OPF_VAR) \
    X(EMULSET_I, 0x278, OPF_VAR) X(EMULSET_F, 0x279, OPF_VAR) X(EDIVSET_I, 0x280, OPF_VAR) X(EDIVSET_F, 0x281, OPF_VAR) \
    X(EMODSET_I, 0x288, OPF_VAR) X(EADDSET_I, 0x290, OPF_VAR) X(EADDSET_F, 0x291, OPF_VAR) X(EADDSET_S, 0x292, OPF_VAR) \
    X(ESUBSET_I, 0x298, OPF_VAR) X(ESUBSET_F, 0x299, OPF_VAR) X(ESHLSET_I, 0x2A0, OPF_VAR) X(ESHRSET_I, 0x2A8, OPF_VAR) \
    X(EANDSET_I, 0x2B0, OPF_VAR) X(EXORSET_I, 0x2B8, OPF_VAR) X(EORSET_I, 0x2C0, OPF_VAR) \
    /* assignment to an array element, discard form */ \
    X(ESET_I_D, 0x2D0, OPF_VAR) X(ESET_F_D, 0x2D1, OPF_VAR) X(ESET_S_D, 0x2D2, OPF_VAR) \
    X(EMULSET_I_D, 0x2D8, OPF_VAR) X(EMULSET_F_D, 0x2D9, OPF_VAR) X(EDIVSET_I_D, 0x2E0, OPF_VAR) X(EDIVSET_F_D, 0x2E1, OPF_VAR) \
    X(EMODSET_I_D, 0x2E8, OPF_VAR) X(EADDSET_I_D, 0x2F0, OPF_VAR) X(EADDSET_F_D, 0x2F1, OPF_VAR) X(EADDSET_S_D, 0x2F2, OPF_VAR) \
    X(ESUBSET_I_D, 0x2F8, OPF_VAR) X(ESUBSET_F_D, 0x2F9, OPF_VAR) X(ESHLSET_I_D, 0x300, OPF_VAR) X(ESHRSET_I_D, 0x308, OPF_VAR) \
    X(EANDSET_I_D, 0x310, OPF_VAR) X(EXORSET_I_D, 0x318, OPF_VAR) X(EORSET_I_D, 0x320, OPF_VAR) \
    /* loads and literals */ \
    X(PUSH_INT, 0x800, OPF_I32) X(PUSH_STR, 0x801, OPF_STR) X(LOAD, 0x802, OPF_VAR) X(PUSH_FLOAT, 0x803, OPF_F32) \
    X(LOAD_ELEM, 0x837, OPF_VAR) X(POP, 0x82F, OPF_NONE) X(F2I, 0x83E, OPF_NONE) X(I2F, 0x83F, OPF_NONE) \
    /* calls and returns */ \
    X(CALL, 0x80F, OPF_CALL) X(CALL_D, 0x810, OPF_CALL) X(PARAMS, 0x836, OPF_TYPES) X(LOCALS, 0x829, OPF_TYPES) \
    X(RET, 0x82B, OPF_NONE) X(BUILTIN, 0x834, OPF_BUILTIN) X(BUILTIN_D, 0x835, OPF_BUILTIN) \
    /* branches */ \
    X(JMP, 0x82C, OPF_REL) X(JT, 0x82D, OPF_REL) X(JF, 0x82E, OPF_REL) X(TABLE, 0x850, OPF_TABLE) \
    /* switch: the value lives in a hidden thread variable; case tests leave the tested value */ \
    X(SWITCH, 0x830, OPF_REL) X(CASE_EQ, 0x831, OPF_REL) X(CASE_LT, 0x832, OPF_REL) X(CASE_GT, 0x833, OPF_REL) \
    X(CASE_GE, 0x838, OPF_REL) X(CASE_LE, 0x839, OPF_REL) \
    /* click clauses, exits, finally */ \
    X(CLICK_LEFT, 0x83B, OPF_REL) X(CLICK_RIGHT, 0x83D, OPF_REL) X(CLICK_MIDDLE, 0x83C, OPF_REL) \
    X(CLICK_ALL, 0x843, OPF_REL) X(CLICK_OFF, 0x844, OPF_NONE) X(EXIT_SET, 0x845, OPF_REL) X(EXIT_JUMP, 0x846, OPF_NONE) \
    X(FINALLY, 0x847, OPF_REL) \
    /* text and line instructions */ \
    X(LINE, 0x83A, OPF_I16) X(TEXT, 0x840, OPF_STR) X(MSG, 0x841, OPF_NONE) X(CTRL, 0x842, OPF_STR)

enum Opcode : uint16_t {
#define VELKIN_OP_ENUM(name, code, form) OP_##name = code,
    VELKIN_OPCODES(VELKIN_OP_ENUM)
#undef VELKIN_OP_ENUM
};

// ---- dispatch codes -------------------------------------------------------------------------
// The interpreter dispatches on a stream of dispatch codes that the loader builds beside each
// object's bytecode and lays out like it: the 16-bit code of an instruction lies at the
// instruction's own offset (the bytes between instruction starts are 0, XOP_BAD). Every
// instruction has its own plain code. Where an instruction begins one of the usual short
// sequences listed below, its code names the whole sequence, which then runs as one step; the
// step first checks that its operands are the usual ones (int locals inside the frame, and so
// on) and otherwise runs the first instruction alone, so the effect is always that of the
// instructions one after another. The bytecode and its caches are not touched.

// "local" below is a plain int load of a local (0x802 with no increment, no unary operation),
// "literal" an int literal (0x800), "to local" an assignment to a local in the discard form.
// Compare and branch (c = LT LE GT GE EQ NE, then JF or JT): local local, local literal,
// literal (on the value below), or the compare alone.
#define VELKIN_XOP_CMP(Y, c) Y(LL_##c##_JF) Y(LL_##c##_JT) Y(LK_##c##_JF) Y(LK_##c##_JT) \
    Y(K_##c##_JF) Y(K_##c##_JT) Y(C_##c##_JF) Y(C_##c##_JT)
// Int operators (o = MUL DIV MOD ADD SUB SHR SHL XOR BAND BOR): local local, local literal,
// literal (on the value below). When "=", "+=" or "-=" to local follows the first two, the
// byte after their code in the stream says which (kArithTail*), and they do it too.
#define VELKIN_XOP_ARITH(Y, o) Y(LL_##o) Y(LK_##o) Y(K_##o)
// Int compound assignment to local (o = MUL DIV MOD ADD SUB SHL SHR AND XOR OR): of the value
// on top, of a literal.
#define VELKIN_XOP_ASSIGN(Y, o) Y(o##SETL) Y(K_##o##SETL)
enum ArithTail : uint8_t { kArithTailNone, kArithTailSet, kArithTailAdd, kArithTailSub };
#define VELKIN_FUSED_XOPS(Y) \
    Y(LDL)          /* local */ \
    Y(LDL_RET)      /* local, return */ \
    Y(INCL)         /* local with ++ (either form), pop: the statement "x++" */ \
    Y(DECL)         /* local with -- (either form), pop */ \
    Y(PARAMS1)      /* parameter check of one parameter */ \
    Y(SETL)         /* "=" to local */ \
    Y(K_SETL)       /* literal, "=" to local */ \
    Y(LDL_SETL)     /* local, "=" to local */ \
    Y(ADD_RET)      /* int add, return */ \
    VELKIN_XOP_CMP(Y, LT) VELKIN_XOP_CMP(Y, LE) VELKIN_XOP_CMP(Y, GT) \
    VELKIN_XOP_CMP(Y, GE) VELKIN_XOP_CMP(Y, EQ) VELKIN_XOP_CMP(Y, NE) \
    VELKIN_XOP_ARITH(Y, MUL) VELKIN_XOP_ARITH(Y, DIV) VELKIN_XOP_ARITH(Y, MOD) VELKIN_XOP_ARITH(Y, ADD) \
    VELKIN_XOP_ARITH(Y, SUB) VELKIN_XOP_ARITH(Y, SHR) VELKIN_XOP_ARITH(Y, SHL) VELKIN_XOP_ARITH(Y, XOR) \
    VELKIN_XOP_ARITH(Y, BAND) VELKIN_XOP_ARITH(Y, BOR) \
    VELKIN_XOP_ASSIGN(Y, MUL) VELKIN_XOP_ASSIGN(Y, DIV) VELKIN_XOP_ASSIGN(Y, MOD) VELKIN_XOP_ASSIGN(Y, ADD) \
    VELKIN_XOP_ASSIGN(Y, SUB) VELKIN_XOP_ASSIGN(Y, SHL) VELKIN_XOP_ASSIGN(Y, SHR) VELKIN_XOP_ASSIGN(Y, AND) \
    VELKIN_XOP_ASSIGN(Y, XOR) VELKIN_XOP_ASSIGN(Y, OR)

// A line instruction starts nearly every statement: a line instruction and the code that
// follows it make one more code, XOP_LINE_FIRST + (that code - XOP_UNKNOWN).
enum Xop : uint16_t {
    XOP_BAD = 0,       // not an instruction start
    XOP_END,           // just past the last instruction: the thread stops
    XOP_UNKNOWN,       // an opcode that is not an instruction
#define VELKIN_XOP_PLAIN(name, code, form) XOP_##name,
    VELKIN_OPCODES(VELKIN_XOP_PLAIN)
#undef VELKIN_XOP_PLAIN
#define VELKIN_XOP_FUSED(name) XOP_##name,
    VELKIN_FUSED_XOPS(VELKIN_XOP_FUSED)
#undef VELKIN_XOP_FUSED
    XOP_LINE_FIRST,
    XOP_COUNT = XOP_LINE_FIRST + (XOP_LINE_FIRST - XOP_UNKNOWN)
};
constexpr int kXopLineShift = XOP_LINE_FIRST - XOP_UNKNOWN;
// The plain dispatch code of an opcode (XOP_UNKNOWN for a code that is not an instruction).
uint16_t PlainXop(uint16_t opcode);

// Hidden thread-scope variable that holds the value of a switch statement.
constexpr uint32_t kSwitchHash = 0x11F91FD3u;

struct OpcodeInfo { const char* name; uint16_t code; OperandForm form; };
// Description of an opcode, or null for a code that is not an instruction.
const OpcodeInfo* FindOpcode(uint16_t code);
// Bytes of operands that follow the opcode at p (p points just past the opcode), or -1 when
// they would run past end.
int OperandSize(OperandForm form, const uint8_t* p, const uint8_t* end);
