// encode_test.cpp -- what the compiler emits for each language form: conversions, operators,
// assignments, statements, message lines, and the object file around the code.
#include "helpers.h"
#include "platform/base.h"
#include "vm/scramble_key.h"
#include <gtest/gtest.h>
#include <cstring>

// The prelude is source text for declarations outside the test function, the body is the
// statements inside it, and ops is the expected instruction names with one space between them. The
// rows leave out the "PUSH_INT RET" that ends a function without a return of its own; a function
// in the prelude still shows its one, as in the $g row.
struct OpsCase { const char* prelude; const char* body; const char* ops; };

// Each row: a function body and the instructions it becomes (line instructions left out).
static const OpsCase kConversions[] = {
    // Plain assignment converts in the VM: no conversion instruction.
    {"", "@i = 1.5;", "PUSH_FLOAT SET_I_D"},
    {"", "@f! = 2;", "PUSH_INT SET_F_D"},
    // Compound int forms need an int operand; compound float forms convert in the VM.
    {"", "@i += 1.5;", "PUSH_FLOAT F2I ADDSET_I_D"},
    {"", "@i *= 2.5;", "PUSH_FLOAT F2I MULSET_I_D"},
    {"", "@f! += 1;", "PUSH_INT ADDSET_F_D"},
    {"", "@f! /= 3;", "PUSH_INT DIVSET_F_D"},
    {"", "@i %= 2.0;", "PUSH_FLOAT F2I MODSET_I_D"},
    {"", "@i <<= 1.0;", "PUSH_FLOAT F2I SHLSET_I_D"},
    // Element forms store payloads unchanged: the compiler converts.
    {"", "@a#[0] = 1.5;", "PUSH_FLOAT F2I PUSH_INT ESET_I_D"},
    {"", "@b!#[0] = 1;", "PUSH_INT I2F PUSH_INT ESET_F_D"},
    {"", "@b!#[0] += 2;", "PUSH_INT I2F PUSH_INT EADDSET_F_D"},
    {"", "@b!#[0] *= 2.0;", "PUSH_FLOAT PUSH_INT EMULSET_F_D"},
    {"", "@a#[0] -= 0.5;", "PUSH_FLOAT F2I PUSH_INT ESUBSET_I_D"},
    {"", "@a#[1.5] = 1;", "PUSH_INT PUSH_FLOAT F2I ESET_I_D"},
    // Int-only operators take float operands as ints.
    {"", "@i = @f! % 3;", "LOAD F2I PUSH_INT MOD_I SET_I_D"},
    {"", "@i = 7 & @f!;", "PUSH_INT LOAD F2I BAND_I SET_I_D"},
    // Logical operators test floats against 0.0.
    {"", "@i = @f! && 1;", "LOAD PUSH_FLOAT NE_F PUSH_INT LAND_I SET_I_D"},
    // Mixed arithmetic takes the float form, which converts its int operand.
    {"", "@f! = @i * 0.5;", "LOAD PUSH_FLOAT MUL_F SET_F_D"},
    // Casts.
    {"", "@i = (int)@f!;", "LOAD F2I SET_I_D"},
    {"", "@f! = (float)@i;", "LOAD I2F SET_F_D"},
    {"", "@i = (int)2.9;", "PUSH_INT SET_I_D"},
    // Arguments of a known function take its parameter types.
    {"$g(_x!, _n) { }", "$g(1, 2.5);", "PARAMS PUSH_INT RET PUSH_FLOAT F2I PUSH_INT I2F CALL_D"},
};

TEST(CompilerEncode, Conversions)
{
    // The arguments are in the opposite order to the struct, body before prelude. In the $g row,
    // "PARAMS PUSH_INT RET" is $g itself. The call then pushes its last argument first: 2.5
    // becomes an int for _n, and 1 becomes a float for _x!.
    for (const auto& c : kConversions) EXPECT_EQ(BodyOps(c.body, c.prelude), c.ops) << c.body;
}

TEST(CompilerEncode, ReturnConvertsToTheDeclaredType)
{
    // Neither function gets an implicit return, because each already ends with one. The conversion
    // of 1.5 stays a run-time instruction here, whereas the cast "(int)2.9" in the table above is
    // folded into one PUSH_INT.
    CompileResult r = CompileSrc("float $h() { return 1; }\nint $k() { return 1.5; }\n");
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(OpNames(r.object), "PUSH_INT I2F RET PUSH_FLOAT F2I RET");
}

// Each comparison ends in SET_I_D, whatever its operands are, since the result is an int. The
// suffix of the operator shows the operand type the compiler chose: one float operand is enough
// for the _F form, and the int beside it is left for the VM to convert.
static const OpsCase kOperators[] = {
    {"", "@i = 1 * @i;", "PUSH_INT LOAD MUL_I SET_I_D"},
    {"", "@f! = @f! * @f!;", "LOAD LOAD MUL_F SET_F_D"},
    {"", "@i = @i / 2;", "LOAD PUSH_INT DIV_I SET_I_D"},
    {"", "@f! = @f! / 2;", "LOAD PUSH_INT DIV_F SET_F_D"},
    {"", "@i = @i % 2;", "LOAD PUSH_INT MOD_I SET_I_D"},
    {"", "@i = @i + 2;", "LOAD PUSH_INT ADD_I SET_I_D"},
    {"", "@f! = @f! + 2;", "LOAD PUSH_INT ADD_F SET_F_D"},
    {"", "@s$ = @s$ + \"x\";", "LOAD PUSH_STR ADD_S SET_S_D"},
    {"", "@i = @i - 2;", "LOAD PUSH_INT SUB_I SET_I_D"},
    {"", "@f! = 2 - @f!;", "PUSH_INT LOAD SUB_F SET_F_D"},
    {"", "@i = @i >> 2;", "LOAD PUSH_INT SHR_I SET_I_D"},
    {"", "@i = @i << 2;", "LOAD PUSH_INT SHL_I SET_I_D"},
    {"", "@i = @i <= 2;", "LOAD PUSH_INT LE_I SET_I_D"},
    {"", "@i = @f! <= 2;", "LOAD PUSH_INT LE_F SET_I_D"},
    {"", "@i = @s$ <= \"a\";", "LOAD PUSH_STR LE_S SET_I_D"},
    {"", "@i = @i < 2;", "LOAD PUSH_INT LT_I SET_I_D"},
    {"", "@i = @f! < 2;", "LOAD PUSH_INT LT_F SET_I_D"},
    {"", "@i = @s$ < \"a\";", "LOAD PUSH_STR LT_S SET_I_D"},
    {"", "@i = @i >= 2;", "LOAD PUSH_INT GE_I SET_I_D"},
    {"", "@i = @f! >= 2;", "LOAD PUSH_INT GE_F SET_I_D"},
    {"", "@i = @s$ >= \"a\";", "LOAD PUSH_STR GE_S SET_I_D"},
    {"", "@i = @i > 2;", "LOAD PUSH_INT GT_I SET_I_D"},
    {"", "@i = @f! > 2;", "LOAD PUSH_INT GT_F SET_I_D"},
    {"", "@i = @s$ > \"a\";", "LOAD PUSH_STR GT_S SET_I_D"},
    {"", "@i = @i == 2;", "LOAD PUSH_INT EQ_I SET_I_D"},
    {"", "@i = @f! == 2;", "LOAD PUSH_INT EQ_F SET_I_D"},
    {"", "@i = @s$ == \"a\";", "LOAD PUSH_STR EQ_S SET_I_D"},
    {"", "@i = @a# == @a#;", "LOAD LOAD EQ_IA SET_I_D"},
    {"", "@i = @b!# == @b!#;", "LOAD LOAD EQ_FA SET_I_D"},
    {"", "@i = @c$# == @c$#;", "LOAD LOAD EQ_SA SET_I_D"},
    {"", "@i = @i != 2;", "LOAD PUSH_INT NE_I SET_I_D"},
    {"", "@i = @f! != 2;", "LOAD PUSH_INT NE_F SET_I_D"},
    {"", "@i = @s$ != \"a\";", "LOAD PUSH_STR NE_S SET_I_D"},
    {"", "@i = @a# != @a#;", "LOAD LOAD NE_IA SET_I_D"},
    {"", "@i = @b!# != @b!#;", "LOAD LOAD NE_FA SET_I_D"},
    {"", "@i = @c$# != @c$#;", "LOAD LOAD NE_SA SET_I_D"},
    {"", "@i = @i ^ 2;", "LOAD PUSH_INT XOR_I SET_I_D"},
    {"", "@i = @i && 2;", "LOAD PUSH_INT LAND_I SET_I_D"},
    {"", "@i = @i || 2;", "LOAD PUSH_INT LOR_I SET_I_D"},
    {"", "@i = @i & 2;", "LOAD PUSH_INT BAND_I SET_I_D"},
    {"", "@i = @i | 2;", "LOAD PUSH_INT BOR_I SET_I_D"},
    // Precedence: * before +, + before <<, << before <, < before ==, == before &, & ^ | && ||.
    {"", "@i = 1 + @i * 2;", "PUSH_INT LOAD PUSH_INT MUL_I ADD_I SET_I_D"},
    {"", "@i = (1 + @i) * 2;", "PUSH_INT LOAD ADD_I PUSH_INT MUL_I SET_I_D"},
    {"", "@i = @i << 1 + 1;", "LOAD PUSH_INT SHL_I SET_I_D"},
    {"", "@i = @i < 1 == @i;", "LOAD PUSH_INT LT_I LOAD EQ_I SET_I_D"},
    {"", "@i = @i | @i ^ @i & @i;", "LOAD LOAD LOAD LOAD BAND_I XOR_I BOR_I SET_I_D"},
    {"", "@i = @i || @i && @i;", "LOAD LOAD LOAD LAND_I LOR_I SET_I_D"},
    {"", "@i = @i - 1 - 1;", "LOAD PUSH_INT SUB_I PUSH_INT SUB_I SET_I_D"},
    // Literal arithmetic folds, with the VM's division rules.
    {"", "@i = 6 * 7 - 2;", "PUSH_INT SET_I_D"},
    // Unary operators: on a variable they ride in the flags word; otherwise instructions.
    {"", "@i = -@i;", "LOAD SET_I_D"},
    {"", "@i = -(@i + 1);", "LOAD PUSH_INT ADD_I NEG_I SET_I_D"},
    {"", "@f! = -(@f! + 1);", "LOAD PUSH_INT ADD_F NEG_F SET_F_D"},
    {"", "@i = !(@i + 1);", "LOAD PUSH_INT ADD_I NOT_I SET_I_D"},
    {"", "@i = !@f!;", "LOAD PUSH_FLOAT EQ_F SET_I_D"},
    {"", "@i = ~(@i + 1);", "LOAD PUSH_INT ADD_I BNOT_I SET_I_D"},
    {"", "@i = +(@i + 1);", "LOAD PUSH_INT ADD_I UNARY_NOP_1A8 SET_I_D"},
    {"", "@f! = +(@f! + 1);", "LOAD PUSH_INT ADD_F UNARY_NOP_1A9 SET_F_D"},
    {"", "asm NOT_F;", "NOT_F"},
};

TEST(CompilerEncode, Operators)
{
    // The order of the names proves precedence. For "@i << 1 + 1" the sum is folded first, which
    // leaves "LOAD PUSH_INT SHL_I"; if the shift bound tighter, an ADD_I would follow it. "@i - 1
    // - 1" shows two SUB_I because subtraction groups from the left, so the two literals never
    // meet and cannot be folded.
    for (const auto& c : kOperators) EXPECT_EQ(BodyOps(c.body, c.prelude), c.ops) << c.body;
}

// An instruction ending in _D drops its result, and the one without it leaves the value for the
// code around it. "@j = @i = 1" therefore stores @i with SET_I, which keeps the 1, and then @j
// with SET_I_D. Using the wrong form would leave an extra value on the stack or take one too many
// from it.
static const OpsCase kAssignments[] = {
    {"", "@i = 1;", "PUSH_INT SET_I_D"},
    {"", "@j = @i = 1;", "PUSH_INT SET_I SET_I_D"},
    {"", "@s$ = \"a\";", "PUSH_STR SET_S_D"},
    {"", "@a# = @a#;", "LOAD SET_IA_D"},
    {"", "@b!# = @b!#;", "LOAD SET_FA_D"},
    {"", "@c$# = @c$#;", "LOAD SET_SA_D"},
    {"", "@i = @f! = 1.5;", "PUSH_FLOAT SET_F SET_I_D"},
    {"", "@i = @f! *= 2;", "PUSH_INT MULSET_F SET_I_D"},
    {"", "@i = @i *= 2;", "PUSH_INT MULSET_I SET_I_D"},
    {"", "@i = @i /= 2;", "PUSH_INT DIVSET_I SET_I_D"},
    {"", "@i = @f! /= 2;", "PUSH_INT DIVSET_F SET_I_D"},
    {"", "@i = @i %= 2;", "PUSH_INT MODSET_I SET_I_D"},
    {"", "@i = @i += 2;", "PUSH_INT ADDSET_I SET_I_D"},
    {"", "@i = @f! += 2;", "PUSH_INT ADDSET_F SET_I_D"},
    {"", "@s$ = @s$ += \"a\";", "PUSH_STR ADDSET_S SET_S_D"},
    {"", "@i = @i -= 2;", "PUSH_INT SUBSET_I SET_I_D"},
    {"", "@i = @f! -= 2;", "PUSH_INT SUBSET_F SET_I_D"},
    {"", "@i = @i <<= 2;", "PUSH_INT SHLSET_I SET_I_D"},
    {"", "@i = @i >>= 2;", "PUSH_INT SHRSET_I SET_I_D"},
    {"", "@i = @i &= 2;", "PUSH_INT ANDSET_I SET_I_D"},
    {"", "@i = @i ^= 2;", "PUSH_INT XORSET_I SET_I_D"},
    {"", "@i = @i |= 2;", "PUSH_INT ORSET_I SET_I_D"},
    {"", "@i *= 2; @f! *= 2; @i /= 2; @f! /= 2; @i %= 2; @i += 2; @f! += 2; @s$ += \"a\"; @i -= 2; @f! -= 2;",
     "PUSH_INT MULSET_I_D PUSH_INT MULSET_F_D PUSH_INT DIVSET_I_D PUSH_INT DIVSET_F_D PUSH_INT MODSET_I_D "
     "PUSH_INT ADDSET_I_D PUSH_INT ADDSET_F_D PUSH_STR ADDSET_S_D PUSH_INT SUBSET_I_D PUSH_INT SUBSET_F_D"},
    {"", "@i <<= 1; @i >>= 1; @i &= 1; @i ^= 1; @i |= 1;",
     "PUSH_INT SHLSET_I_D PUSH_INT SHRSET_I_D PUSH_INT ANDSET_I_D PUSH_INT XORSET_I_D PUSH_INT ORSET_I_D"},
    // Elements: value first, then the indices, last index on top.
    {"", "@i = @a#[1] = 2;", "PUSH_INT PUSH_INT ESET_I SET_I_D"},
    {"", "@i = @b!#[1] = 2.0;", "PUSH_FLOAT PUSH_INT ESET_F SET_I_D"},
    {"", "@s$ = @c$#[1] = \"a\";", "PUSH_STR PUSH_INT ESET_S SET_S_D"},
    {"", "@c$#[1] = \"a\"; @c$#[1] += \"b\";", "PUSH_STR PUSH_INT ESET_S_D PUSH_STR PUSH_INT EADDSET_S_D"},
    {"", "@s$ = @c$#[1] += \"b\";", "PUSH_STR PUSH_INT EADDSET_S SET_S_D"},
    {"", "@a#[1,2,3] *= 2;", "PUSH_INT PUSH_INT PUSH_INT PUSH_INT EMULSET_I_D"},
    {"", "@a#[1][2] /= 2; @b!#[1] /= 2.0; @a#[0] %= 2; @a#[0] += 1; @a#[0] <<= 1; @a#[0] >>= 1; @a#[0] &= 1; @a#[0] ^= 1; @a#[0] |= 1; @b!#[0] -= 1.0;",
     "PUSH_INT PUSH_INT PUSH_INT EDIVSET_I_D PUSH_FLOAT PUSH_INT EDIVSET_F_D PUSH_INT PUSH_INT EMODSET_I_D "
     "PUSH_INT PUSH_INT EADDSET_I_D PUSH_INT PUSH_INT ESHLSET_I_D PUSH_INT PUSH_INT ESHRSET_I_D "
     "PUSH_INT PUSH_INT EANDSET_I_D PUSH_INT PUSH_INT EXORSET_I_D PUSH_INT PUSH_INT EORSET_I_D "
     "PUSH_FLOAT PUSH_INT ESUBSET_F_D"},
    {"", "@i = @a#[0] *= 2; @f! = @b!#[0] *= 2.0; @i = @a#[0] /= 2; @f! = @b!#[0] /= 2.0; @i = @a#[0] %= 2;",
     "PUSH_INT PUSH_INT EMULSET_I SET_I_D PUSH_FLOAT PUSH_INT EMULSET_F SET_F_D PUSH_INT PUSH_INT EDIVSET_I SET_I_D "
     "PUSH_FLOAT PUSH_INT EDIVSET_F SET_F_D PUSH_INT PUSH_INT EMODSET_I SET_I_D"},
    {"", "@i = @a#[0] += 2; @f! = @b!#[0] += 2.0; @i = @a#[0] -= 2; @f! = @b!#[0] -= 2.0; @i = @a#[0] <<= 2; @i = @a#[0] >>= 2; @i = @a#[0] &= 2; @i = @a#[0] ^= 2; @i = @a#[0] |= 2;",
     "PUSH_INT PUSH_INT EADDSET_I SET_I_D PUSH_FLOAT PUSH_INT EADDSET_F SET_F_D PUSH_INT PUSH_INT ESUBSET_I SET_I_D "
     "PUSH_FLOAT PUSH_INT ESUBSET_F SET_F_D PUSH_INT PUSH_INT ESHLSET_I SET_I_D PUSH_INT PUSH_INT ESHRSET_I SET_I_D "
     "PUSH_INT PUSH_INT EANDSET_I SET_I_D PUSH_INT PUSH_INT EXORSET_I SET_I_D PUSH_INT PUSH_INT EORSET_I SET_I_D"},
    // Loads of elements and increments.
    {"", "@i = @a#[1][2];", "PUSH_INT PUSH_INT LOAD_ELEM SET_I_D"},
    {"", "@i++; --@i; @a#[0]++;", "LOAD POP LOAD POP PUSH_INT LOAD_ELEM POP"},
};
TEST(CompilerEncode, Assignments)
{
    // "[1,2,3]" and "[1][2]" both push one value for each index, so "@a#[1,2,3] *= 2" shows four
    // PUSH_INT: the 2, then three indices. An increment has no instruction of its own; it is a
    // LOAD whose flags carry the step, followed by POP when the statement does not use the value.
    for (const auto& c : kAssignments) EXPECT_EQ(BodyOps(c.body, c.prelude), c.ops) << c.body;
}

// The flags word of the first variable instruction of a body.
static int FirstVarFlags(const std::string& body, uint32_t* hash = nullptr, int* slot = nullptr)
{
    // The body stands on a line of its own between the braces. The result is the flags word, or -1
    // when the source does not compile or has no variable instruction; hash and slot are then left
    // as the caller set them.
    CompileResult r = CompileSrc("$t() {\n" + body + "\n}\n");
    if (!r.ok) return -1;
    for (const Insn& i : Decode(CodeOf(r.object))) {
        const OpcodeInfo* info = FindOpcode(i.op);
        // First means first in the bytecode, not in the source. The right side of an assignment is
        // emitted before the store, so for "@x = ++@i" this finds the load of @i, while for "@x =
        // 1" it finds the store to @x.
        if (info->form == OPF_VAR) {
            // The operands of a variable instruction are the flags in bytes 0 and 1, the name hash
            // in bytes 2 to 5 and the slot in bytes 6 and 7.
            if (hash) *hash = uint32_t(Le32(i.operands.data() + 2));
            if (slot) *slot = Le16(i.operands.data() + 6);
            // Le16 gives signed numbers, as the negative slots of parameters show. The cast brings
            // flags into 0 to 65535, so a set top bit cannot be mistaken for the -1 of a failure.
            return uint16_t(Le16(i.operands.data()));
        }
    }
    return -1;
}

TEST(CompilerEncode, VariableFlagsWord)
{
    // Values of the fields as the rows use them: inc is 1 for ++ before, 2 for -- before, 3 for ++
    // after and 4 for -- after; unary is 1 for -, 2 for ! and 3 for ~; scope is 0 for #, 1 for @,
    // 2 for % and 3 for a local; type is 0 int, 1 float, 2 string and 3 int array; dims is the
    // number of indices.
    struct Row { const char* body; int inc, unary, scope, type, dims; };
    static const Row kRows[] = {
        {"#e = 1;", 0, 0, 0, 0, 0},
        {"@g! = 1;", 0, 0, 1, 1, 0},
        {"%t$ = \"\";", 0, 0, 2, 2, 0},
        {"var _l#; _l# = _l#;", 0, 0, 3, 3, 0},
        {"@x = ++@i;", 1, 0, 1, 0, 0},
        {"@x = --@i;", 2, 0, 1, 0, 0},
        {"@x = @i++;", 3, 0, 1, 0, 0},
        {"@x = @i--;", 4, 0, 1, 0, 0},
        {"@x = -@i;", 0, 1, 1, 0, 0},
        {"@x = !@i;", 0, 2, 1, 0, 0},
        {"@x = ~@i;", 0, 3, 1, 0, 0},
        {"@x = -@i++;", 3, 1, 1, 0, 0},
        {"@x! = -@f!;", 0, 1, 1, 1, 0},
        {"@x = @a#[1];", 0, 0, 1, 0, 1},
        {"@x! = @b!#[1][2];", 0, 0, 1, 1, 2},
        {"@x$ = @c$#[1, 2, 3];", 0, 0, 1, 2, 3},
        {"@x = @a#[0][1]++;", 3, 0, 1, 0, 2},
        {"@x! = -@b!#[0];", 0, 1, 1, 1, 1},
        {"@b!#[0,1] = 1.0;", 0, 0, 1, 1, 2},
    };
    // An indexed array carries the type of its element and the number of indices: "@a#[1]" has
    // type 0 and dims 1, while the whole array "_l#" has type 3 and dims 0. Prefix and step can be
    // set together, as in "-@i++", which has inc 3 and unary 1.
    for (const auto& r : kRows)
        EXPECT_EQ(FirstVarFlags(r.body), VarFlags(r.inc, r.unary, r.scope, r.type, r.dims)) << r.body;
}

TEST(CompilerEncode, FullNamesDecideTheHash)
{
    // The hashed name is made of the sigil, the name, the type suffix and the part after the
    // second @, with GLOBAL put in where the source gives none. "@f!" is therefore hashed as
    // "@f!@GLOBAL", while "#kuitan@CONFIG" is taken as written.
    struct Row { const char* body; const char* name; };
    static const Row kRows[] = {
        {"@com_lvl# = @com_lvl#;", "@com_lvl#@GLOBAL"},
        {"@x = #kuitan@CONFIG;", "#kuitan@CONFIG"},
        {"@f! = 1;", "@f!@GLOBAL"},
        {"%s$ = \"\";", "%s$@GLOBAL"},
        {"#b!# = #b!#;", "#b!#@GLOBAL"},
        {"@c$#@SAVE = @c$#@SAVE;", "@c$#@SAVE"},
        {"@M_my_score = 1;", "@M_my_score@GLOBAL"},
    };
    for (const auto& r : kRows) {
        uint32_t h = 0;
        // A result of 0 or more also proves that h was filled in; after a failure it would still
        // be 0 and the comparison below would mislead.
        ASSERT_GE(FirstVarFlags(r.body, &h), 0) << r.body;
        EXPECT_EQ(h, NameHash(r.name)) << r.body;
    }
    // Same name, other sigil or suffix: other variables.
    uint32_t a = 0, b = 0, c = 0;
    FirstVarFlags("@x = 1;", &a);
    FirstVarFlags("#x = 1;", &b);
    FirstVarFlags("@x! = 1;", &c);
    EXPECT_NE(a, b);
    EXPECT_NE(a, c);
}

TEST(CompilerEncode, ParametersAndLocalsGetTheirSlots)
{
    // The parameters and locals cover several types, and the statements touch them in a known
    // order, so both the declaration bytes and the slots can be checked from one function.
    CompileResult r = CompileSrc("int $f(_a, _b!, _c$) { var _x, _y$#; _x = _a; _y$# = _y$#; return _c$ == \"\"; }\n");
    ASSERT_TRUE(r.ok) << FormatDiag(r.diags[0]);
    std::vector<Insn> ins = Decode(CodeOf(r.object));
    ASSERT_GE(ins.size(), 5u);
    EXPECT_EQ(ins[0].op, OP_LINE);
    ASSERT_EQ(ins[1].op, OP_PARAMS);
    // A 16-bit count, low byte first, then one type byte for each parameter: 3, then int, float
    // and string.
    EXPECT_EQ(ins[1].operands, (std::vector<uint8_t>{3, 0, 0, 1, 2}));
    ASSERT_EQ(ins[2].op, OP_LOCALS);
    // The same layout for the locals: 2 of them, _x as int (0) and _y$# as string array (5).
    EXPECT_EQ(ins[2].operands, (std::vector<uint8_t>{2, 0, 0, 5}));
    // _x = _a: parameter 1 is local -2, the first local is 0.
    int slot = 0;
    uint32_t h = 0;
    std::vector<int> slots;
    for (const Insn& i : ins)
        if (FindOpcode(i.op)->form == OPF_VAR) slots.push_back(Le16(i.operands.data() + 6));
    // In order of emission: _a is loaded from -2 and stored in _x at 0, _y$# is loaded from and
    // stored to 1, and _c$ is loaded from -4. Parameter n, counted from 1, is thus at -(n + 1),
    // which puts the unused _b! at -3.
    EXPECT_EQ(slots, (std::vector<int>{-2, 0, 1, 1, -4}));
    (void)slot; (void)h;
}

TEST(CompilerEncode, CallsPushArgumentsLastFirstAndPickTheForm)
{
    CompileResult r = CompileSrc("int $f(_a, _b) { return _a - _b; }\n$t() { @x = $f(1, 2); $f(3, 4); $other@LIB(5); @y = message_box(6, 7); rand(8); }\n");
    ASSERT_TRUE(r.ok) << FormatDiag(r.diags[0]);
    // Pushed integers, call targets and argument counts are gathered in three lists in the order
    // of the bytecode, so one pass covers all five calls.
    std::vector<int32_t> ints;
    std::vector<std::pair<uint16_t, uint32_t>> calls;
    std::vector<int> argcs;
    for (const Insn& i : Decode(CodeOf(r.object))) {
        if (i.op == OP_PUSH_INT) ints.push_back(Le32(i.operands.data()));
        if (i.op == OP_CALL || i.op == OP_CALL_D) {
            calls.push_back({i.op, uint32_t(Le32(i.operands.data()))});
            // A script call has its name hash in bytes 0 to 3, four bytes that are zero in a new
            // object, and the argument count from byte 8.
            EXPECT_EQ(Le32(i.operands.data() + 4), 0) << "the target cache starts empty";
            argcs.push_back(Le16(i.operands.data() + 8));
        }
        if (i.op == OP_BUILTIN || i.op == OP_BUILTIN_D) {
            calls.push_back({i.op, uint32_t(Le32(i.operands.data()))});
            // A builtin call has no such four bytes in between, so its argument count follows the
            // hash directly at byte 4.
            argcs.push_back(Le16(i.operands.data() + 4));
        }
    }
    // Each call shows its arguments reversed: 2, 1 for $f(1, 2), then 4, 3, then 5, then 7, 6,
    // then 8. The closing 0 is the value of the implicit return of $t. $f adds nothing, as it
    // subtracts two parameters and ends with its own return.
    EXPECT_EQ(ints, (std::vector<int32_t>{2, 1, 4, 3, 5, 7, 6, 8, 0}));
    ASSERT_EQ(calls.size(), 5u);
    // The first call gives its value to @x and keeps it; the second is a statement of its own and
    // takes the form that drops it. $other@LIB is neither defined nor declared here, yet it
    // compiles, because a call needs just the hash of the name.
    EXPECT_EQ(calls[0], std::make_pair(uint16_t(OP_CALL), NameHash("$f@GLOBAL")));
    EXPECT_EQ(calls[1], std::make_pair(uint16_t(OP_CALL_D), NameHash("$f@GLOBAL")));
    EXPECT_EQ(calls[2], std::make_pair(uint16_t(OP_CALL_D), NameHash("$other@LIB")));
    EXPECT_EQ(calls[3], std::make_pair(uint16_t(OP_BUILTIN), NameHash("$message_box@BUILTIN")));
    EXPECT_EQ(calls[4], std::make_pair(uint16_t(OP_BUILTIN_D), NameHash("$rand@BUILTIN")));
    EXPECT_EQ(argcs, (std::vector<int>{2, 2, 1, 2, 1}));
}

// Jumps appear by name alone, so these rows check their number and place, not where they lead.
// "return;" gives an empty row because it is the same pair of instructions as the implicit return,
// which the rows leave out. A finally block ends with a RET of its own, and the JMP before it
// carries normal flow past the block.
static const OpsCase kStatements[] = {
    {"", "if (@i) @j = 1;", "LOAD JF PUSH_INT SET_I_D"},
    {"", "if (@i) @j = 1; else @j = 2;", "LOAD JF PUSH_INT SET_I_D JMP PUSH_INT SET_I_D"},
    // Loops with a test enter at the test, which stands after the body and jumps back.
    {"", "while (@i) { @i--; }", "JMP LOAD POP LOAD JT"},
    {"", "do { @i--; } while (@i);", "LOAD POP LOAD JT"},
    {"", "for (@i = 0; @i < 3; @i++) { }", "PUSH_INT SET_I_D JMP LOAD POP LOAD PUSH_INT LT_I JT"},
    {"", "for (;;) { break; }", "JMP JMP"},
    {"", "while (1) { if (@i) continue; break; }", "JMP LOAD JF JMP JMP PUSH_INT JT"},
    {"", "goto a; a: @i = 1;", "JMP PUSH_INT SET_I_D"},
    {"", "click left goto a; click right goto a; click middle goto a; click any goto a; click off; a:",
     "CLICK_LEFT CLICK_RIGHT CLICK_MIDDLE CLICK_ALL CLICK_OFF"},
    {"", "exit goto out; exit; out:", "EXIT_SET EXIT_JUMP"},
    {"", "finally { @i = 0; }", "FINALLY JMP PUSH_INT SET_I_D RET"},
    {"", "return @i;", "LOAD RET"},
    {"", "return;", ""},
    {"", "var _x = 2;", "LOCALS PUSH_INT SET_I_D"},
    // Switch with tests placed after the bodies; each test leaves its value, which is popped
    // on both ways out.
    {"", "switch (@i) { case 1: @j = 1; break; case < 0: @j = 2; }",
     "LOAD SWITCH PUSH_INT SET_I_D JMP PUSH_INT SET_I_D JMP "
     "PUSH_INT CASE_EQ POP JMP POP PUSH_INT CASE_LT POP JMP POP JMP"},
    {"", "switch (@i) { case > 1: case >= 2: case <= 3: default: }",
     "LOAD SWITCH JMP PUSH_INT CASE_GT POP JMP POP PUSH_INT CASE_GE POP JMP POP PUSH_INT CASE_LE POP JMP POP JMP"},
    {"", "switch (@s$) { case \"a\": break; }", "LOAD SWITCH JMP JMP PUSH_STR CASE_EQ POP JMP POP JMP"},
    {"", "switch (@f!) { case 1: break; }", "LOAD SWITCH JMP JMP PUSH_INT I2F CASE_EQ POP JMP POP JMP"},
    // Dense int cases: a table jump.
    {"", "switch (@i) { case 0: @j = 0; case 1: @j = 1; case 2: @j = 2; }",
     "LOAD JMP PUSH_INT SET_I_D PUSH_INT SET_I_D PUSH_INT SET_I_D JMP TABLE"},
    {"", "switch (@i) { case 5: break; case 6: break; case 8: break; default: break; }",
     "LOAD JMP JMP JMP JMP JMP JMP PUSH_INT SUB_I TABLE"},
    // Sparse cases stay tests.
    {"", "switch (@i) { case 1: break; case 100: break; case 1000: break; }",
     "LOAD SWITCH JMP JMP JMP JMP PUSH_INT CASE_EQ POP JMP POP PUSH_INT CASE_EQ POP JMP POP PUSH_INT CASE_EQ POP JMP POP JMP"},
};
TEST(CompilerEncode, Statements)
{
    // In the switch rows, "CASE_EQ POP JMP POP" has two ways out: the first POP and the JMP lead
    // to the body, the second POP leads on to the next test. For cases 5, 6 and 8 the value is
    // first reduced by the lowest case, so that the table starts at 0; cases from 0 need no such
    // step.
    for (const auto& c : kStatements) EXPECT_EQ(BodyOps(c.body, c.prelude), c.ops) << c.body;
}

// Table entries of the one TABLE instruction of a body, as targets relative to the table.
static std::vector<long> TableTargets(const std::string& body, long* defaultAt = nullptr)
{
    // A body that fails to compile gives an empty list, which the caller's check of the size
    // catches. If a body held several tables, their entries would follow one another in the same
    // list.
    CompileResult r = CompileSrc("$t() {\n" + body + "\n}\n");
    std::vector<long> out;
    if (!r.ok) return out;
    std::vector<uint8_t> code = CodeOf(r.object);
    for (const Insn& i : Decode(code)) {
        if (i.op != OP_TABLE) continue;
        int n = Le16(i.operands.data());
        for (int k = 0; k < n; ++k) {
            // Position of entry k in the bytecode: the start of the instruction, 2 bytes of
            // opcode, 2 bytes of count, then 4 bytes for each entry before it. With the
            // instruction at 100, entry 0 is at 104 and entry 1 at 108.
            size_t field = i.at + 2 + 2 + 4 * size_t(k);
            // A stored offset counts from the end of its own field, so the sum is a position in
            // the bytecode. An offset of -60 in the field at 104 leads to 108 - 60 = 48. Because
            // the base moves with k, two entries with the same target hold different offsets, and
            // only the computed targets can be compared.
            out.push_back(long(field + 4) + Le32(code.data() + field));
        }
    }
    (void)defaultAt;
    return out;
}

TEST(CompilerEncode, TableJumpEntriesReachTheirCases)
{
    // Cases 5, 6, 8 and a default: entries for 5, 6, 7 (default), 8 and the out-of-range entry.
    std::vector<long> t = TableTargets("switch (@i) { case 6: @j = 6; case 5: @j = 5; case 8: @j = 8; default: @j = 0; }");
    // The range 5 to 8 takes four entries, and the last one is for values outside it. The count
    // stored in the table includes that last entry.
    ASSERT_EQ(t.size(), 5u);
    // Entries follow the case values, while targets follow the source. Index 0 is case 5 and index
    // 1 is case 6, so the swapped source order makes the second target the lower one.
    EXPECT_LT(t[1], t[0]);      // case 6 comes first in the source
    EXPECT_EQ(t[2], t[4]);      // 7 has no case: default, as out of range
    EXPECT_GT(t[3], t[0]);
    EXPECT_GT(t[4], t[3]);
}

TEST(CompilerEncode, MessageLinesAndControlCodes)
{
    CompileResult r = CompileSrc(U8(
        "$t() {\n"
        "> Hello{n}world{c 0xFF0000, 1}{c 5}{l 10, 20}{o 1, 2}{r}\n"
        "「台詞」{p}{w}{z}{s 3}{t 500}{x \"ev\"}{d @i}{d @s$}{v1 voice01}{g 1, 2}\n"
        "> {f 24}{f 20, 10, 25, 1, \"face\"}{{literal}}|pipe\\\n"
        "}\n"));
    // The three message lines cover the cases that differ: codes with full and with missing
    // values, doubled braces that stand for one brace, and a backslash at the line end. The first
    // two lines close with a MSG, while the third goes straight from its text to the implicit
    // return because of that backslash.
    ASSERT_TRUE(r.ok) << FormatDiag(r.diags[0]);
    // The instructions are turned into one line of words: T, C and S mark text, control codes and
    // pushed strings, pushed integers appear as numbers, and the rest by name.
    std::string seq;
    for (const Insn& i : Decode(CodeOf(r.object))) {
        if (i.op == OP_LINE) continue;
        if (!seq.empty()) seq += ' ';
        if (i.op == OP_TEXT || i.op == OP_CTRL || i.op == OP_PUSH_STR) {
            // The stored length counts the closing NUL. The code "n" has length 2, with its letter
            // at byte 2 and the NUL at byte 3, which is index length + 1; the text itself is one
            // byte shorter than the length.
            int len = Le16(i.operands.data());
            EXPECT_EQ(i.operands[size_t(len) + 1], 0) << "string operands end with their NUL";
            seq += std::string(i.op == OP_TEXT ? "T:" : i.op == OP_CTRL ? "C:" : "S:") +
                   std::string(reinterpret_cast<const char*>(i.operands.data() + 2), size_t(len - 1));
        } else if (i.op == OP_PUSH_INT) {
            seq += std::to_string(Le32(i.operands.data()));
        } else {
            seq += FindOpcode(i.op)->name;
        }
    }
    // Operands are pushed last first (the first ends on top); missing optional ones get the
    // values that leave a setting as it is. Text is Shift-JIS ("台詞" below is compiled so).
    // A control code other than d first flushes the text before it.
    EXPECT_EQ(seq,
              "T:Hello MSG C:n T:world MSG 1 16711680 C:c -1 5 C:c 20 10 C:l 2 1 C:o C:r MSG "
              "T:「台詞」 MSG C:p C:w C:z 3 C:s 500 C:t S:ev C:x LOAD C:d LOAD C:d MSG C:v1voice01 "
              "-99 -99 -99 -99 2 1 C:g MSG "
              "S: -1 -1 -1 24 C:f S:face 1 25 10 20 C:f T:{literal}|pipe 0 RET");
}

TEST(CompilerEncode, LineInstructionsAndLineCount)
{
    // Blank lines, a comment line and two statements on one line are there to show which lines get
    // a line instruction.
    CompileResult r = CompileSrc("$t() {\n\n  @i = 1;\n  // nothing\n  @j = 2; @k = 3;\n\n> text\n}\n");
    ASSERT_TRUE(r.ok);
    std::vector<int> lines;
    for (const Insn& i : Decode(CodeOf(r.object)))
        if (i.op == OP_LINE) lines.push_back(Le16(i.operands.data()));
    EXPECT_EQ(lines, (std::vector<int>{3, 5, 7, 8})) << "the implicit return belongs to the closing brace";
    EXPECT_EQ(Le32(r.object.data() + 20), 9) << "line count: the highest line plus one";
}

TEST(CompilerEncode, ObjectHeaderAndFunctionTable)
{
    CompileResult r = CompileSrc("$a() { }\nentry $b@GAME() { }\n");
    ASSERT_TRUE(r.ok);
    const std::vector<uint8_t>& o = r.object;
    // With two functions the bytecode starts at 48: 16 bytes of signature, three 4-byte fields,
    // two table entries of 8 bytes and the 4-byte size of the bytecode. The fixed offsets below
    // depend on this number of functions.
    ASSERT_GE(o.size(), 48u);
    // Sixteen bytes are compared although the text has 15 characters, so the NUL after it is
    // checked as well.
    EXPECT_EQ(std::memcmp(o.data(), "VelkinObjV1.000", 16), 0);
    EXPECT_EQ(Le32(o.data() + 24), 2);
    EXPECT_EQ(uint32_t(Le32(o.data() + 28)), NameHash("$a@GLOBAL"));
    // Function offsets count from the start of the bytecode, not of the file, so the first
    // function is at 0.
    EXPECT_EQ(Le32(o.data() + 32), 0);
    EXPECT_EQ(uint32_t(Le32(o.data() + 36)), NameHash("$b@GAME"));
    int32_t bOffset = Le32(o.data() + 40);
    EXPECT_GT(bOffset, 0);
    // The entry field holds the same offset as the table entry of $b, not its index or its hash.
    EXPECT_EQ(Le32(o.data() + 16), bOffset) << "the entry point is $b";
    // The size field covers everything after the header, so nothing may follow the bytecode.
    EXPECT_EQ(size_t(Le32(o.data() + 44)), o.size() - 48);

    CompileResult none = CompileSrc("$a() { }\n");
    // Offset 0 is a real function, so an object without an entry point needs a value outside the
    // range of offsets.
    EXPECT_EQ(Le32(none.object.data() + 16), -1);
    EXPECT_EQ(Le32(none.object.data() + 20), 2) << "the implicit return belongs to line 1";
}

TEST(CompilerEncode, ScrambledObjectsXorTheBytecodeOnly)
{
    // More than 1024 bytes of bytecode, so the key wraps.
    std::string body;
    // Each assignment pushes an integer, which takes 2 bytes of opcode and 4 of operand. Those
    // pushes alone make 200 * 6 = 1200 bytes, already more than 1024.
    for (int k = 0; k < 200; ++k) body += "@i = " + std::to_string(k) + ";\n";
    std::string src = "$t() {\n" + body + "}\n";
    CompileOptions x;
    x.scramble = true;
    CompileResult plain = CompileSrc(src), scr = CompileSrc(src, x);
    ASSERT_TRUE(plain.ok && scr.ok);
    // Scrambling must not change the length, as the byte by byte comparison below runs over both
    // objects with the same index.
    ASSERT_EQ(plain.object.size(), scr.object.size());
    EXPECT_EQ(std::memcmp(scr.object.data(), "VelkinObjX1.000", 16), 0);
    // The 24 bytes from 16 to 39 hold the entry offset, the line count, the function table and the
    // bytecode size. They stay readable in the scrambled form; the signature differs and was
    // checked on its own.
    EXPECT_EQ(std::memcmp(plain.object.data() + 16, scr.object.data() + 16, 32 + 8 - 16), 0);
    // One function makes the header 40 bytes long: 28 fixed bytes, 8 for its table entry and 4 for
    // the bytecode size. A second function in src would move this to 48.
    const size_t at = 40;
    size_t size = plain.object.size() - at;
    ASSERT_GT(size, 1024u);
    const uint8_t* key = ScrambleKey();
    // The key is indexed from the start of the bytecode, not of the file: byte 0 and byte 1024
    // both use key[0]. The loop stops at the first difference, since one wrong shift would
    // otherwise report nearly every byte.
    for (size_t i = 0; i < size; ++i)
        ASSERT_EQ(uint8_t(plain.object[at + i] ^ key[i % 1024]), scr.object[at + i]) << i;
}

TEST(CompilerEncode, ShiftJisSourceGivesTheSameObject)
{
    std::string utf8 = U8("$t() {\n> 今日は{n}\n@s$ = \"漢字\";\n}\n");
    std::string sjis;
    ASSERT_TRUE(Utf8ToCp932(utf8, sjis));
    // If the converted bytes also passed as UTF-8, both compilations would read their input in the
    // same way and the comparison would prove nothing.
    ASSERT_FALSE(IsUtf8(sjis));
    CompileResult a = CompileSrc(utf8), b = CompileSrc(sjis);
    ASSERT_TRUE(a.ok && b.ok);
    EXPECT_EQ(a.object, b.object);
    // The stored text is Shift-JIS.
    std::vector<uint8_t> code = CodeOf(a.object);
    // U8 supplies the UTF-8 input above, while the plain literals searched for here are Shift-JIS
    // in this program, so they can be looked up directly in the stored bytes.
    std::string bytes(code.begin(), code.end());
    EXPECT_NE(bytes.find("今日は"), std::string::npos);
    EXPECT_NE(bytes.find("漢字"), std::string::npos);
}

// A "\xHH" escape puts that byte into the Shift-JIS text as it stands, next to converted text.
TEST(CompilerEncode, ByteEscapesStoreTheirBytes)
{
    // The literal is what the script contains, with its backslashes doubled for C++; bytes is what
    // has to be stored. An escape takes exactly two hex digits, so "\\x41b" is the byte 0x41
    // followed by an ordinary b, which gives "Ab".
    struct Row { const char* literal; const char* bytes; };
    static const Row kRows[] = {
        {"\\x82\\xA0", "\x82\xA0"},                    // the two bytes of "あ"
        {"\\x41b", "Ab"},
        {"\\xff\\x80", "\xFF\x80"},                    // bytes no character starts with
        {"<\\x83\\x5c>", "<\x83\x5c>"},                // a second byte that is a backslash
    };
    for (const Row& r : kRows) {
        SCOPED_TRACE(r.literal);
        CompileResult c = CompileSrc(std::string("$t() { @s$ = \"") + r.literal + "\"; }\n");
        ASSERT_TRUE(c.ok) << (c.diags.empty() ? "" : c.diags[0].message);
        std::vector<uint8_t> code = CodeOf(c.object);
        // With the closing NUL in the search, extra bytes after the expected ones make it fail. A
        // plain match could not tell "Ab" from a longer string that begins with it.
        std::string stored = std::string(r.bytes) + '\0';
        EXPECT_NE(std::string(code.begin(), code.end()).find(stored), std::string::npos);
    }
    // Mixed with text that is converted.
    CompileResult c = CompileSrc(U8("$t() { @s$ = \"漢\\x82\\xA0字\"; }\n"));
    ASSERT_TRUE(c.ok);
    std::vector<uint8_t> code = CodeOf(c.object);
    // The escaped pair has to land between the two converted characters. If the bytes were put in
    // before the conversion from UTF-8, they would be read as broken input, because 0x82 cannot
    // start a UTF-8 character.
    EXPECT_NE(std::string(code.begin(), code.end()).find("漢あ字"), std::string::npos);
}

TEST(CompilerEncode, ConstantsIncludesAndDeclarations)
{
    CompileResult r = CompileSrc("const A = 2 * 3, B = \"x\" \"y\", C = -1.5;\nbuiltin string my_text;\n"
                                 "int $ext@LIB(_a);\n"
                                 "$t() { @i = A; @s$ = B; @f! = C; @s$ = my_text(); @i = $ext@LIB(1.5); }\n");
    ASSERT_TRUE(r.ok) << FormatDiag(r.diags[0]);
    // Constants and declarations give no code of their own. A and C are folded to one push each,
    // the two adjacent strings of B become one, and the declared types do the rest: my_text is
    // stored as a string, and the 1.5 for $ext@LIB becomes an int because its parameter is one.
    EXPECT_EQ(OpNames(r.object), "PUSH_INT SET_I_D PUSH_STR SET_S_D PUSH_FLOAT SET_F_D BUILTIN SET_S_D PUSH_FLOAT F2I CALL SET_I_D PUSH_INT RET");
}

TEST(CompilerEncode, LocalsAreScopedToTheirBlock)
{
    // Two loops may each declare _i; each declaration has a slot of its own.
    CompileResult r = CompileSrc("$t() { for (var _i = 0; _i < 2; _i++) { var _x = _i; } for (var _i = 5; _i; _i--) { var _x! = 1.5; } }\n");
    ASSERT_TRUE(r.ok) << FormatDiag(r.diags[0]);
    std::vector<Insn> ins = Decode(CodeOf(r.object));
    ASSERT_GE(ins.size(), 2u);
    ASSERT_EQ(ins[1].op, OP_LOCALS);
    // Four locals in order of declaration: _i, _x and the second _i as int, and _x! as float.
    // Slots are not shared between blocks that cannot be active together, so the count is that of
    // the declarations.
    EXPECT_EQ(ins[1].operands, (std::vector<uint8_t>{4, 0, 0, 0, 0, 1}));
    // Out of its block a local is unknown.
    EXPECT_EQ(FirstError("$t() { { var _a; } _a = 1; }\n"), "test.vks:1:20: unknown local variable '_a' (declare it with var)");
    // The variable of a for statement belongs to the loop, not to the block around it, so it is
    // gone after the closing brace. Column 35 is that later use.
    EXPECT_EQ(FirstError("$t() { for (var _i = 0; _i; ) { } _i = 1; }\n"), "test.vks:1:35: unknown local variable '_i' (declare it with var)");
    // Within one block, or over a visible one, a second declaration is refused.
    EXPECT_EQ(FirstError("$t() { var _a; { var _a; } }\n"), "test.vks:1:22: local variable '_a' is declared twice");
    // Parameters count as visible names inside the body, so a local cannot hide one. The check
    // uses the name alone and compares it with what is visible, which is why the two separate
    // loops above are accepted.
    EXPECT_EQ(FirstError("$t(_p) { var _p; }\n"), "test.vks:1:14: local variable '_p' is declared twice");
}

TEST(CompilerEncode, HashofGivesNameHashes)
{
    // Functions and variables are completed to their full name before hashing, so $on_click
    // becomes "$on_click@GLOBAL". The row with a string gives the full name itself.
    struct Row { const char* expr; const char* name; };
    static const Row kRows[] = {
        {"hashof($on_click)", "$on_click@GLOBAL"},
        {"hashof($h@MENU)", "$h@MENU"},
        {"hashof(@score#)", "@score#@GLOBAL"},
        {"hashof(\"$init@GLOBAL\")", "$init@GLOBAL"},
    };
    for (const auto& r : kRows) {
        CompileResult c = CompileSrc(std::string("$t() { @x = ") + r.expr + "; }\n");
        ASSERT_TRUE(c.ok) << r.expr;
        std::vector<Insn> ins = Decode(CodeOf(c.object));
        ASSERT_GE(ins.size(), 2u);
        // Instruction 0 is the line instruction. The hash is worked out by the compiler, so a
        // single integer push follows and no call is made.
        ASSERT_EQ(ins[1].op, OP_PUSH_INT) << r.expr;
        // The operand is read as a signed number, so it is cast back before it is compared with
        // the unsigned hash.
        EXPECT_EQ(uint32_t(Le32(ins[1].operands.data())), NameHash(r.name)) << r.expr;
    }
    // The message points at the argument, column 20, not at the word hashof in column 13.
    EXPECT_EQ(FirstError("$t() { @x = hashof(1); }\n"), "test.vks:1:20: hashof takes a function, a variable or a string");
}

TEST(CompilerEncode, LineEndingsAndByteOrderMarkDoNotMatter)
{
    // The corpus program is used because it covers every opcode, so many kinds of statement,
    // message lines included, meet the changed line ends.
    std::string src = ReadTextFile(std::string(VELKIN_SOURCE_DIR) + "/tests/compiler/golden/corpus.vks");
    ASSERT_FALSE(src.empty());
    std::string crlf;
    // A carriage return goes in before each line feed, and the other bytes stay as they are.
    for (char c : src) { if (c == '\n') crlf += '\r'; crlf += c; }
    CompileResult a = CompileSrc(src), b = CompileSrc(crlf), c = CompileSrc("\xEF\xBB\xBF" + src);
    ASSERT_TRUE(a.ok && b.ok && c.ok);
    // Line instructions are part of the object, so equality also proves that a CR LF pair counts
    // as one line and that no carriage return gets into stored text.
    EXPECT_EQ(a.object, b.object);
    EXPECT_EQ(a.object, c.object);
}
