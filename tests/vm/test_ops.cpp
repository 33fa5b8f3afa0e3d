// test_ops.cpp -- the instruction set, group by group, with exact results.
#include "fixture.h"
#include <cmath>

namespace {

// The hashes are the operands the test programs carry; the checks look the same variables up by
// their text, as in Global("@x@TEST"), so the two spellings must agree. The type comes from each
// instruction's flags and not from the name: @y holds a string in one test and a float array in
// another.
const uint32_t kX = VarHash("@x@TEST");
const uint32_t kY = VarHash("@y@TEST");
const uint32_t kS = VarHash("@s$@TEST");
const uint32_t kArr = VarHash("@arr@TEST");
const uint32_t kArr2 = VarHash("@arr2@TEST");

// Flags for a global variable. VarFlags takes the type after the increment, unary and scope
// values; here it comes first because most callers give nothing else.
int G(int type = VT_INT, int inc = 0, int unary = 0) { return VarFlags(inc, unary, SC_GLOBAL, type); }
// Flags for an array element. elemType is 0 for int, 1 for float and 2 for string, and dims is the
// number of subscripts the instruction takes from the stack.
int E(int elemType, int dims, int inc = 0, int unary = 0) { return VarFlags(inc, unary, SC_GLOBAL, elemType, dims); }

// The payload is the raw 32 bits, so a negative number is stored as its two's complement and must
// be compared with a cast such as uint32_t(-3).
Value IntV(int32_t n) { return Value{0, VT_INT, SC_LOCAL, uint32_t(n)}; }
// A float travels as its bit pattern. Comparing payloads therefore demands the exact float, with
// no tolerance.
Value FltV(float f) { return Value{0, VT_FLOAT, SC_LOCAL, FloatBits(f)}; }

// Pushes a literal value.
void PushV(Asm& a, const Value& v)
{
    // Whatever is not an int is pushed as a float, so a string or array Value must not be passed
    // here.
    if (v.type == VT_INT) a.pushInt(int32_t(v.payload));
    else a.pushFloat(AsFloat(v.payload));
}

// a is pushed first and is the left operand. type is the type of the result and not of the
// operands: float compares yield VT_INT. result holds raw bits, so a float result is written with
// FloatBits.
struct BinCase { int op; Value a, b; int type; uint32_t result; };

// Adds nothing to VmTest; it gives these tests their group name.
class Ops : public VmTest {};

// Each case becomes a program of two pushes, the operator and a return, so the returned value is
// exactly what the operator left on the stack.
TEST_F(Ops, BinaryIntAndFloatOperators)
{
    // Integer results keep the low 32 bits: 0x10000 * 0x10001 is 0x100010000, which leaves
    // 0x10000. Division truncates toward zero, so -7 / 2 is -3 and the remainder is -1. INT32_MIN
    // / -1 would overflow in C++ and needs its own path in the interpreter. The value for true
    // depends on the opcode: GE_I, LT_F and GE_F give -1, while GT_I, LE_F and GT_F give 1, so
    // these must not be unified.
    const BinCase cases[] = {
        {OP_MUL_I, IntV(6), IntV(7), VT_INT, 42},
        {OP_MUL_I, IntV(0x10000), IntV(0x10001), VT_INT, 0x10000u},            // wraps
        {OP_DIV_I, IntV(7), IntV(2), VT_INT, 3},
        {OP_DIV_I, IntV(-7), IntV(2), VT_INT, uint32_t(-3)},
        {OP_DIV_I, IntV(7), IntV(0), VT_INT, 70000},                            // ÷ 0 gives × 10000
        {OP_DIV_I, IntV(INT32_MIN), IntV(-1), VT_INT, uint32_t(INT32_MIN)},
        {OP_MOD_I, IntV(7), IntV(3), VT_INT, 1},
        {OP_MOD_I, IntV(-7), IntV(3), VT_INT, uint32_t(-1)},
        {OP_MOD_I, IntV(7), IntV(0), VT_INT, 0},
        {OP_MOD_I, IntV(INT32_MIN), IntV(-1), VT_INT, 0},
        {OP_ADD_I, IntV(INT32_MAX), IntV(1), VT_INT, uint32_t(INT32_MIN)},
        {OP_SUB_I, IntV(3), IntV(5), VT_INT, uint32_t(-2)},
        {OP_SHR_I, IntV(-16), IntV(2), VT_INT, uint32_t(-4)},
        {OP_SHR_I, IntV(8), IntV(33), VT_INT, 4},                               // count & 31
        {OP_SHL_I, IntV(1), IntV(33), VT_INT, 2},
        {OP_LE_I, IntV(2), IntV(2), VT_INT, 1},
        {OP_LE_I, IntV(3), IntV(2), VT_INT, 0},
        {OP_LT_I, IntV(3), IntV(4), VT_INT, 1},
        {OP_GE_I, IntV(3), IntV(2), VT_INT, uint32_t(-1)},                      // −1 for true
        {OP_GE_I, IntV(1), IntV(2), VT_INT, 0},
        {OP_GT_I, IntV(3), IntV(2), VT_INT, 1},
        {OP_EQ_I, IntV(3), IntV(3), VT_INT, 1},
        {OP_NE_I, IntV(3), IntV(3), VT_INT, 0},
        {OP_XOR_I, IntV(6), IntV(3), VT_INT, 5},
        {OP_LAND_I, IntV(2), IntV(3), VT_INT, 1},
        {OP_LAND_I, IntV(2), IntV(0), VT_INT, 0},
        {OP_LOR_I, IntV(0), IntV(9), VT_INT, 1},
        {OP_LOR_I, IntV(0), IntV(0), VT_INT, 0},
        {OP_BAND_I, IntV(6), IntV(3), VT_INT, 2},
        {OP_BOR_I, IntV(6), IntV(3), VT_INT, 7},
        {OP_MUL_F, FltV(1.5f), FltV(2.0f), VT_FLOAT, FloatBits(3.0f)},
        {OP_MUL_F, IntV(3), FltV(0.5f), VT_FLOAT, FloatBits(1.5f)},             // an int operand converts
        {OP_DIV_F, FltV(7.0f), FltV(0.0f), VT_FLOAT, FloatBits(7.0f / 0.00001f)},
        {OP_DIV_F, FltV(1.0f), IntV(4), VT_FLOAT, FloatBits(0.25f)},
        {OP_ADD_F, IntV(1), FltV(2.5f), VT_FLOAT, FloatBits(3.5f)},
        {OP_SUB_F, FltV(1.0f), FltV(2.5f), VT_FLOAT, FloatBits(-1.5f)},
        {OP_LE_F, FltV(1.0f), FltV(1.0f), VT_INT, 1},
        {OP_LT_F, FltV(3.0f), FltV(4.0f), VT_INT, uint32_t(-1)},                // −1 for true
        {OP_LT_F, FltV(4.0f), FltV(3.0f), VT_INT, 0},
        {OP_GE_F, FltV(4.0f), FltV(3.0f), VT_INT, uint32_t(-1)},
        {OP_GT_F, FltV(4.0f), FltV(3.0f), VT_INT, 1},
        {OP_EQ_F, FltV(2.0f), IntV(2), VT_INT, 1},
        {OP_NE_F, FltV(2.0f), FltV(2.5f), VT_INT, 1},
    };
    for (const BinCase& c : cases) {
        // Every case defines a function named "f" again, so each starts from a reset VM.
        ResetVmForTest();
        Asm a;
        a.func("f");
        PushV(a, c.a);
        PushV(a, c.b);
        a.op(c.op).ret();
        ASSERT_TRUE(a.load());
        Value r = Call("f");
        EXPECT_TRUE(ok);
        // The type is compared apart from the payload, because the same 32 bits can be an int or a
        // float. The opcode is printed in hex to find the failing row.
        EXPECT_EQ(r.type, c.type) << std::hex << c.op;
        EXPECT_EQ(r.payload, c.result) << std::hex << "op " << c.op << " result " << r.payload;
    }
}

// a is the left operand. The result is an int truth value, and unlike GE_I the string form of >=
// gives 1 for true.
struct StrCase { int op; const char* a; const char* b; int32_t result; };

// Runs the compares from the table, then concatenation on its own, because that one yields a
// string and not an int.
TEST_F(Ops, StringOperators)
{
    // "abc" < "ABD" tells folded order from byte order: with case ignored c comes before d and the
    // answer is 1, while plain bytes would put 'a' (0x61) after 'A' (0x41) and give 0.
    const StrCase cases[] = {
        {OP_EQ_S, "ABC", "abc", 1},          // without regard to ASCII letter case
        {OP_NE_S, "ABC", "abc", 0},
        {OP_NE_S, "ABC", "abd", 1},
        {OP_LT_S, "abc", "ABD", 1},
        {OP_LT_S, "b", "a", 0},
        {OP_LE_S, "a", "A", 1},
        {OP_GE_S, "a", "b", 0},
        {OP_GE_S, "b", "B", 1},
        {OP_GT_S, "b", "a", 1},
        {OP_LT_S, "Z", "あ", 1},             // a double-byte character orders after ASCII
        {OP_EQ_S, "あいう", "あいう", 1},
        {OP_EQ_S, "", "", 1},
    };
    for (const StrCase& c : cases) {
        ResetVmForTest();
        Asm a;
        // The left string is pushed first; swapping the pushes would turn the order compares
        // around.
        a.func("f").pushStr(c.a).pushStr(c.b).op(c.op).ret();
        ASSERT_TRUE(a.load());
        Value r = Call("f");
        EXPECT_EQ(r.type, VT_INT);
        EXPECT_EQ(int32_t(r.payload), c.result) << std::hex << c.op << " " << c.a << " " << c.b;
    }
    ResetVmForTest();
    Asm a;
    // The right string is appended to the left one, which lies deeper on the stack.
    a.func("f").pushStr("ab").pushStr("cd").op(OP_ADD_S).ret();
    ASSERT_TRUE(a.load());
    EXPECT_EQ(Call("f").type, VT_STRING);
    // A string's payload refers to a block, so the text is checked through lastText, which holds
    // the result of the latest call. The call must therefore come first.
    EXPECT_EQ(lastText, "abcd");
}

// Array compares look at identity and not at content. One program per element type combines three
// compares into a single number, so that one expected value covers them.
TEST_F(Ops, ArrayEqualityIsSameBlock)
{
    // @arr and @arr2 name the same block after assignment; a fresh array is another block.
    const int eq[3] = {OP_EQ_IA, OP_EQ_FA, OP_EQ_SA}, ne[3] = {OP_NE_IA, OP_NE_FA, OP_NE_SA};
    // The index k selects the constructor here and is also added to VT_INT_ARRAY and OP_SET_IA_D,
    // so the three tables rely on the order int, float, string in the type and opcode numbers.
    const char* ctor[3] = {"int_array", "float_array", "string_array"};
    for (int k = 0; k < 3; ++k) {
        ResetVmForTest();
        Asm a;
        a.func("f").pushInt(3).builtin(ctor[k], 1).var(OP_SET_IA_D + k, G(VT_INT_ARRAY + k), kArr);
        a.load(SC_GLOBAL, VT_INT_ARRAY + k, kArr).var(OP_SET_IA_D + k, G(VT_INT_ARRAY + k), kArr2);
        // Both variables hold one block, so this EQ leaves 1, which waits on the stack for the
        // BAND below.
        a.load(SC_GLOBAL, VT_INT_ARRAY + k, kArr).load(SC_GLOBAL, VT_INT_ARRAY + k, kArr2).op(eq[k]);
        // The right operand is a new array of the same length with the same default contents. A
        // compare by content would call the two equal and the NE would give 0.
        a.load(SC_GLOBAL, VT_INT_ARRAY + k, kArr).pushInt(3).builtin(ctor[k], 1).op(ne[k]);
        a.op(OP_BAND_I);
        // The sum is (1 & 1) + 0 = 1. An NE that answered 1 for everything would make it 2, and an
        // EQ that answered 0 would make it 0.
        a.load(SC_GLOBAL, VT_INT_ARRAY + k, kArr).load(SC_GLOBAL, VT_INT_ARRAY + k, kArr2).op(ne[k]);
        a.op(OP_ADD_I).ret();   // (same = 1 & different ≠ 1) + (same ≠ 0)
        ASSERT_TRUE(a.load());
        EXPECT_EQ(CallInt("f"), 1) << ctor[k];
    }
}

// in is the one operand pushed; out holds the raw bits of the result and type its type, which
// differs from the operand's type for the two conversions.
struct UnCase { int op; Value in; int type; uint32_t out; };

TEST_F(Ops, UnaryOperatorsAndConversions)
{
    // OP_NOT_F leaves its operand as it is: 1.5 stays 1.5 and does not become a truth value.
    // OP_F2I truncates toward zero, so 2.9 gives 2 and -2.9 gives -2, and it clamps 1e20 to
    // INT32_MAX, where a plain C++ cast would be undefined.
    const UnCase cases[] = {
        {OP_NOT_I, IntV(0), VT_INT, 1},
        {OP_NOT_I, IntV(5), VT_INT, 0},
        {OP_BNOT_I, IntV(0), VT_INT, 0xFFFFFFFFu},
        {OP_NEG_I, IntV(5), VT_INT, uint32_t(-5)},
        {OP_NEG_F, FltV(1.5f), VT_FLOAT, FloatBits(-1.5f)},
        {OP_NOT_F, FltV(1.5f), VT_FLOAT, FloatBits(1.5f)},
        {OP_UNARY_NOP_1A8, IntV(9), VT_INT, 9},
        {OP_UNARY_NOP_1A9, FltV(2.0f), VT_FLOAT, FloatBits(2.0f)},
        {OP_F2I, FltV(2.9f), VT_INT, 2},
        {OP_F2I, FltV(-2.9f), VT_INT, uint32_t(-2)},
        {OP_F2I, FltV(1e20f), VT_INT, uint32_t(INT32_MAX)},
        {OP_I2F, IntV(-3), VT_FLOAT, FloatBits(-3.0f)},
    };
    for (const UnCase& c : cases) {
        ResetVmForTest();
        Asm a;
        a.func("f");
        PushV(a, c.in);
        a.op(c.op).ret();
        ASSERT_TRUE(a.load());
        Value r = Call("f");
        EXPECT_EQ(r.type, c.type) << std::hex << c.op;
        EXPECT_EQ(r.payload, c.out) << std::hex << c.op;
    }
}

// Pushes one literal of each kind and shows that POP removes exactly one value whatever its type.
TEST_F(Ops, LiteralsAndPop)
{
    Asm a;
    // The string and the float are dropped in turn, which leaves the 1 as the topmost value at the
    // return.
    a.func("f").pushInt(1).pushStr("drop me").op(OP_POP).pushFloat(0.5f).op(OP_POP).ret();
    // The text is made of multi-byte characters, so a length counted in characters instead of
    // bytes would cut it short.
    a.func("s").pushStr("日本語").ret();
    ASSERT_TRUE(a.load());
    EXPECT_EQ(CallInt("f"), 1);
    Call("s");
    EXPECT_EQ(lastText, "日本語");
}

// ---- assignment to variables ----

struct SetCase { int op; Value initial; Value operand; int varType; uint32_t varAfter; uint32_t keepResult; };

// Runs each assignment in two forms: keep leaves the new value on the stack, discard leaves
// nothing. Both must store the same value in the variable.
TEST_F(Ops, CompoundAssignmentKeepAndDiscard)
{
    // The variable takes the type of the operation: OP_SET_F turns the int @x into a float. The
    // arithmetic follows the plain operators, so 7 / 0 stores 70000 and 3 << 34 shifts by 34 & 31
    // = 2 and stores 12.
    const SetCase cases[] = {
        {OP_SET_I, IntV(0), FltV(2.7f), VT_INT, 2, 2},                           // a float value is truncated
        {OP_SET_F, IntV(0), IntV(3), VT_FLOAT, FloatBits(3.0f), FloatBits(3.0f)}, // an int value converts
        {OP_MULSET_I, IntV(6), IntV(7), VT_INT, 42, 42},
        {OP_MULSET_F, FltV(1.5f), IntV(2), VT_FLOAT, FloatBits(3.0f), FloatBits(3.0f)},
        {OP_DIVSET_I, IntV(7), IntV(0), VT_INT, 70000, 70000},
        {OP_DIVSET_F, FltV(1.0f), FltV(0.0f), VT_FLOAT, FloatBits(1.0f / 0.00001f), FloatBits(1.0f / 0.00001f)},
        {OP_MODSET_I, IntV(7), IntV(0), VT_INT, 0, 0},
        {OP_ADDSET_I, IntV(7), IntV(5), VT_INT, 12, 12},
        {OP_ADDSET_F, FltV(0.5f), FltV(0.25f), VT_FLOAT, FloatBits(0.75f), FloatBits(0.75f)},
        {OP_SUBSET_I, IntV(7), IntV(5), VT_INT, 2, 2},
        {OP_SUBSET_F, FltV(0.5f), IntV(1), VT_FLOAT, FloatBits(-0.5f), FloatBits(-0.5f)},
        {OP_SHLSET_I, IntV(3), IntV(34), VT_INT, 12, 12},
        {OP_SHRSET_I, IntV(-8), IntV(1), VT_INT, uint32_t(-4), uint32_t(-4)},
        {OP_ANDSET_I, IntV(6), IntV(3), VT_INT, 2, 2},
        {OP_XORSET_I, IntV(6), IntV(3), VT_INT, 5, 5},
        {OP_ORSET_I, IntV(6), IntV(3), VT_INT, 7, 7},
    };
    for (const SetCase& c : cases) {
        for (bool keep : {true, false}) {
            ResetVmForTest();
            // The keep and discard opcodes form two groups in the same order, so a shift by the
            // distance between the group bases yields the partner. An opcode added to one group
            // needs its partner at the same place in the other.
            int op = keep ? c.op : c.op - kOpAssignKeep + kOpAssignDiscard;
            Asm a;
            a.func("f");
            PushV(a, c.initial);
            // Adding the type number to OP_SET_I_D picks the int or the float store, which relies
            // on both being numbered in the same order. The discard form is used so that the stack
            // is empty before the marker is pushed.
            a.var(OP_SET_I_D + c.initial.type, G(c.initial.type), kX);
            a.pushInt(111);   // lies under the expression: the keep form leaves one value above it
            PushV(a, c.operand);
            a.var(op, G(c.varType), kX);
            a.ret();
            ASSERT_TRUE(a.load());
            Value r = Call("f");
            Value* x = Global("@x@TEST");
            // Global returns a pointer that may be null, so the test stops here before the checks
            // below read through it.
            ASSERT_TRUE(x);
            EXPECT_EQ(x->type, c.varType) << std::hex << op;
            // The variable itself is read, so a keep form that pushed the right value without
            // storing it would fail.
            EXPECT_EQ(x->payload, c.varAfter) << std::hex << op;
            // With keep, the result lies above the marker and is returned. With discard, the
            // marker 111 is the topmost value again; another number would mean that a value was
            // left behind or that one too many was removed.
            if (keep) { EXPECT_EQ(r.payload, c.keepResult) << std::hex << op; }
            else { EXPECT_EQ(r.payload, 111u) << std::hex << op; }
        }
    }
}

// Strings and arrays are blocks with a reference count. The test checks that assignment shares the
// block and that the counts come out right once the functions have returned.
TEST_F(Ops, StringAndArrayAssignment)
{
    Asm a;
    // @s = "ab"; @s += "cd" (keep: the new text is the value); @y$ = @s shares the block.
    a.func("f").pushStr("ab").var(OP_SET_S_D, G(VT_STRING), kS);
    // The keep form pushes the new text "abcd", which has to be popped because nothing uses it.
    a.pushStr("cd").var(OP_ADDSET_S, G(VT_STRING), kS).op(OP_POP);
    // The discard form appends to what the line above stored, so @s now holds "abcd!".
    a.pushStr("!").var(OP_ADDSET_S_D, G(VT_STRING), kS);
    a.load(SC_GLOBAL, VT_STRING, kS).var(OP_SET_S, G(VT_STRING), kY).ret();
    // Arrays are shared by reference: a change through @arr2 shows in @arr.
    a.func("g").pushInt(4).builtin("int_array", 1).var(OP_SET_IA_D, G(VT_INT_ARRAY), kArr);
    // The keep form leaves the array itself on the stack, and POP gives that reference up again.
    a.load(SC_GLOBAL, VT_INT_ARRAY, kArr).var(OP_SET_IA, G(VT_INT_ARRAY), kArr2).op(OP_POP);
    // An element store takes the value first and the subscript above it: this is @arr2[2] = 9.
    a.pushInt(9).pushInt(2).var(OP_ESET_I_D, E(0, 1), kArr2);
    a.pushInt(2).var(OP_LOAD_ELEM, E(0, 1), kArr).ret();
    // The float and string array forms of "=".
    a.func("h").builtin("float_array_empty", 0).var(OP_SET_FA, G(VT_FLOAT_ARRAY), kArr).op(OP_POP);
    // @arr2 held g's int array until now; assigning an array of another type replaces both the
    // block and the variable's type.
    a.builtin("string_array_empty", 0).var(OP_SET_SA, G(VT_STRING_ARRAY), kArr2).op(OP_POP);
    // @y and @x are reused here under array types, so the checks of @y as a string must come
    // before h is called.
    a.load(SC_GLOBAL, VT_FLOAT_ARRAY, kArr).var(OP_SET_FA_D, G(VT_FLOAT_ARRAY), kY);
    a.load(SC_GLOBAL, VT_STRING_ARRAY, kArr2).var(OP_SET_SA_D, G(VT_STRING_ARRAY), kX);
    a.pushInt(1).ret();
    ASSERT_TRUE(a.load());
    Call("f");
    EXPECT_EQ(lastText, "abcd!");
    Value* s = Global("@s$@TEST");
    Value* y = Global("@y@TEST");
    ASSERT_TRUE(s && y);
    // Equal payloads mean one shared block. Two blocks with the same text would have different
    // payloads.
    EXPECT_EQ(s->payload, y->payload);
    // The two references are @s and @y. A count of 3 would show that the popped or returned value
    // had not been given up.
    EXPECT_EQ(StrBlock(s->payload)->refs, 2);
    EXPECT_EQ(CallInt("g"), 9);
    EXPECT_EQ(CallInt("h"), 1);
    EXPECT_EQ(Global("@y@TEST")->type, VT_FLOAT_ARRAY);
    EXPECT_EQ(Global("@x@TEST")->type, VT_STRING_ARRAY);
    // The string array is held by @arr2 and @x. The copies that passed over the stack no longer
    // count.
    EXPECT_EQ(ArrBlock(Global("@arr2@TEST")->payload)->refs, 2);
}

// A load can change the variable and also apply a unary operator to what it pushes. Each case
// checks the pushed value and the variable separately.
TEST_F(Ops, LoadIncrementModesAndUnary)
{
    // inc is 1 for ++x, 2 for --x, 3 for x++ and 4 for x--. unary is 1 for minus, 2 for logical
    // not and 3 for bitwise not; 0 means none for both.
    struct C { int inc, unary; Value init; uint32_t pushed; uint32_t after; };
    // The step comes first and the unary operator then acts on the pushed value alone. With inc 2
    // and unary 1, 1.5 is stored as 0.5 and pushed as -0.5. A float steps by 1.0.
    const C cases[] = {
        {3, 0, IntV(5), 5, 6},                       // x++
        {1, 0, IntV(5), 6, 6},                       // ++x
        {2, 0, IntV(5), 4, 4},                       // --x
        {4, 0, IntV(5), 5, 4},                       // x--
        {0, 1, IntV(5), uint32_t(-5), 5},            // -x
        {0, 2, IntV(5), 0, 5},                       // !x
        {0, 3, IntV(0), 0xFFFFFFFFu, 0},             // ~x
        {1, 1, IntV(5), uint32_t(-6), 6},            // -(++x)
        {3, 0, FltV(1.5f), FloatBits(1.5f), FloatBits(2.5f)},
        {2, 1, FltV(1.5f), FloatBits(-0.5f), FloatBits(0.5f)},
    };
    for (const C& c : cases) {
        ResetVmForTest();
        Asm a;
        a.func("f");
        PushV(a, c.init);
        a.var(OP_SET_I_D + c.init.type, G(c.init.type), kX);
        a.load(SC_GLOBAL, c.init.type, kX, 0, c.inc, c.unary).ret();
        ASSERT_TRUE(a.load());
        Value r = Call("f");
        EXPECT_EQ(r.payload, c.pushed) << c.inc << "/" << c.unary;
        // The unary operator must not reach the variable: after -x, @x still holds 5.
        EXPECT_EQ(Global("@x@TEST")->payload, c.after) << c.inc << "/" << c.unary;
    }
}

// The type in a load's flags can disagree with the variable's type. Mixing strings and numbers is
// reported and gives the default of the requested type, because a number taken for a string would
// be used as a block.
TEST_F(Ops, LoadOfWrongTypeIsReportedAndStaysSafe)
{
    Asm a;
    // A string variable loaded as an int, an int variable as a string, an int as a float.
    a.func("f").pushStr("text").var(OP_SET_S_D, G(VT_STRING), kS).load(SC_GLOBAL, VT_INT, kS).ret();
    a.func("g").pushInt(7).var(OP_SET_I_D, G(VT_INT), kX).load(SC_GLOBAL, VT_STRING, kX).ret();
    // 0x3F800000 is the bit pattern of 1.0f, so a load that reinterprets gives 1.0, while one that
    // converts would give 1065353216.0.
    a.func("h").pushInt(0x3F800000).var(OP_SET_I_D, G(VT_INT), kY).load(SC_GLOBAL, VT_FLOAT, kY).ret();
    // A missing variable is created with the default of the flags' type.
    a.func("m").load(SC_GLOBAL, VT_STRING, VarHash("@new$@TEST")).ret();
    ASSERT_TRUE(a.load());
    Value r = Call("f");
    EXPECT_EQ(r.type, VT_INT);
    EXPECT_TRUE(LastErrorHas("発見した変数のタイプが違うエラー"));
    // Taken after f has made its report, so the counts below cover g and h alone.
    int before = NewErrors();
    r = Call("g");
    EXPECT_EQ(r.type, VT_STRING);
    // The int 7 must not be followed as a string block; the caller gets an empty string instead.
    EXPECT_EQ(lastText, "");
    EXPECT_EQ(NewErrors(), before + 1);
    r = Call("h");   // accepted without a report: the int's bits read as a float
    EXPECT_EQ(NewErrors(), before + 1);
    EXPECT_EQ(r.type, VT_FLOAT);
    EXPECT_EQ(AsFloat(r.payload), 1.0f);
    r = Call("m");
    EXPECT_EQ(r.type, VT_STRING);
    // Loading the missing variable also created it, with the string type from the flags.
    EXPECT_EQ(Global("@new$@TEST")->type, VT_STRING);
}

// Passes one value through a thread variable and two locals. Locals are addressed by the last
// argument, their index, and carry 0 in place of a name hash.
TEST_F(Ops, ThreadAndLocalScopes)
{
    const uint32_t kT = VarHash("%t@TEST");
    Asm a;
    // %t = 4; locals: int, string; _0 = %t * 2; _1 = "z"; result _0 + len check via compare.
    a.func("f").types(OP_LOCALS, {VT_INT, VT_STRING});
    a.pushInt(4).var(OP_SET_I_D, VarFlags(0, 0, SC_THREAD, VT_INT), kT);
    // Reads 4 from %t and stores 4 * 2 = 8 in local 0.
    a.load(SC_THREAD, VT_INT, kT).pushInt(2).op(OP_MUL_I).var(OP_SET_I_D, VarFlags(0, 0, SC_LOCAL, VT_INT), 0, 0);
    a.pushStr("z").var(OP_SET_S_D, VarFlags(0, 0, SC_LOCAL, VT_STRING), 0, 1);
    // The old value 8 is pushed and popped; the local is 9 from here on.
    a.load(SC_LOCAL, VT_INT, 0, 0, 3).op(OP_POP);   // _0++
    // "z" equals "Z" without regard to case, so this leaves 1 and the total is 1 + 9 = 10.
    a.load(SC_LOCAL, VT_STRING, 0, 1).pushStr("Z").op(OP_EQ_S);
    a.load(SC_LOCAL, VT_INT, 0, 0).op(OP_ADD_I).ret();
    ASSERT_TRUE(a.load());
    EXPECT_EQ(CallInt("f"), 10);
}

// A load carries a 16-bit index next to the name hash as a shortcut to the variable. The index is
// a hint: it has to be checked against the hash and corrected when it does not fit.
TEST_F(Ops, GlobalIndexCacheIsWrittenAndChecked)
{
    Asm a;
    // @y is stored first so that @x becomes entry 1 and not 0. An index that was merely cleared to
    // zero could then not pass for a correct one.
    a.func("f").pushInt(1).var(OP_SET_I_D, G(), kY).pushInt(5).var(OP_SET_I_D, G(), kX);
    // The offset of the load instruction within the object's code, needed to find its index field
    // after loading.
    size_t loadAt = a.here();
    a.load(SC_GLOBAL, VT_INT, kX, 0x1234).ret();   // a wrong cache is found out by the hash
    ScriptObject* o = a.load();
    ASSERT_TRUE(o);
    EXPECT_EQ(CallInt("f"), 5);
    // The index lies 8 bytes into the instruction, low byte first. Running f has replaced 0x1234
    // by 1 in the loaded code itself.
    EXPECT_EQ(o->code[loadAt + 8] | (o->code[loadAt + 9] << 8), 1);   // @x is entry 1
    // The second run starts from the corrected index and must give the same value.
    EXPECT_EQ(CallInt("f"), 5);
}

// ---- array elements ----

struct ElemCase { int op; int elemType; Value initial; Value operand; uint32_t after; uint32_t keepResult; };

// The element counterpart of the assignment test above, again in a keep and a discard form. The
// keep forms differ from those of plain variables in what they leave.
TEST_F(Ops, ElementAssignmentKeepAndDiscard)
{
    // Apart from EMULSET_I, which leaves the product, the keep form leaves the operand: 7 + 4
    // stores 11 and pushes 4. The operand is not converted either, so EMULSET_F stores 3.0 and
    // pushes the int 2. Float division by zero gives 2.0 * 10000 = 20000 here, while OP_DIVSET_F
    // divides by 0.00001.
    const ElemCase cases[] = {
        {OP_ESET_I, 0, IntV(0), FltV(1.5f), FloatBits(1.5f), FloatBits(1.5f)},   // bits kept, no conversion
        {OP_ESET_F, 1, FltV(0), IntV(3), 3, 3},
        {OP_EMULSET_I, 0, IntV(6), IntV(7), 42, 42},                              // leaves the product
        {OP_EMULSET_F, 1, FltV(1.5f), IntV(2), FloatBits(3.0f), 2},
        {OP_EDIVSET_I, 0, IntV(7), IntV(0), 70000, 0},
        {OP_EDIVSET_F, 1, FltV(2.0f), FltV(0.0f), FloatBits(20000.0f), FloatBits(0.0f)},
        {OP_EMODSET_I, 0, IntV(7), IntV(4), 3, 4},
        {OP_EADDSET_I, 0, IntV(7), IntV(4), 11, 4},
        {OP_EADDSET_F, 1, FltV(0.5f), FltV(0.25f), FloatBits(0.75f), FloatBits(0.25f)},
        {OP_ESUBSET_I, 0, IntV(7), IntV(4), 3, 4},
        {OP_ESUBSET_F, 1, FltV(0.5f), FltV(0.25f), FloatBits(0.25f), FloatBits(0.25f)},
        {OP_ESHLSET_I, 0, IntV(1), IntV(35), 8, 35},
        {OP_ESHRSET_I, 0, IntV(-8), IntV(2), uint32_t(-2), 2},
        {OP_EANDSET_I, 0, IntV(6), IntV(3), 2, 3},
        {OP_EXORSET_I, 0, IntV(6), IntV(3), 5, 3},
        {OP_EORSET_I, 0, IntV(6), IntV(3), 7, 3},
    };
    for (const ElemCase& c : cases) {
        for (bool keep : {true, false}) {
            ResetVmForTest();
            // The element opcodes are paired by a fixed distance, as the variable opcodes are,
            // with bases of their own.
            int op = keep ? c.op : c.op - kOpElemKeep + kOpElemDiscard;
            Asm a;
            a.func("f").pushInt(5).builtin(c.elemType ? "float_array" : "int_array", 1);
            a.var(OP_SET_IA_D + c.elemType, G(VT_INT_ARRAY + c.elemType), kArr);
            PushV(a, c.initial);
            // A negative subscript counts from the end: -1 in an array of 5 is element 4. The
            // store below reaches the same element with 9, since 9 mod 5 is 4, so both directions
            // of wrapping are used.
            a.pushInt(-1).var(OP_ESET_I_D + c.elemType, E(c.elemType, 1), kArr);   // element 4
            // A marker below the operand and the subscript. The discard form has to remove both of
            // them and nothing more.
            a.pushInt(111);
            PushV(a, c.operand);
            a.pushInt(9).var(op, E(c.elemType, 1), kArr);                         // 9 wraps to 4
            a.ret();
            ASSERT_TRUE(a.load());
            Value r = Call("f");
            const ArrayBlock* arr = ArrBlock(Global("@arr@TEST")->payload);
            // The block is read directly, so the check does not depend on the element load
            // instruction.
            EXPECT_EQ(arr->elem[4], c.after) << std::hex << op;
            if (keep) { EXPECT_EQ(r.payload, c.keepResult) << std::hex << op; }
            else { EXPECT_EQ(r.payload, 111u) << std::hex << op; }
        }
    }
}

// Checks how several subscripts are mapped to one element, including subscripts out of range in
// more than one dimension.
TEST_F(Ops, StringElementsAndMultipleDimensions)
{
    Asm a;
    // The size pushed last is the outermost, so 3 then 2 makes two rows of three. Subscripts go
    // the other way, outermost first.
    a.func("f").pushInt(3).pushInt(2).builtin("string_array", 2).var(OP_SET_SA_D, G(VT_STRING_ARRAY), kArr);
    a.pushStr("ab").pushInt(1).pushInt(2).var(OP_ESET_S_D, E(2, 2), kArr);
    // Column -1 wraps to 2 in a row of 3, which is the element stored just before, and its text
    // becomes "abcd".
    a.pushStr("cd").pushInt(1).pushInt(-1).var(OP_EADDSET_S, E(2, 2), kArr).op(OP_POP);   // same element
    // Each subscript wraps within its own dimension: 3 mod 2 is row 1 and 5 mod 3 is column 2.
    a.pushStr("!").pushInt(3).pushInt(5).var(OP_EADDSET_S_D, E(2, 2), kArr);              // wraps to [1][2]
    a.pushStr("x").pushInt(0).pushInt(0).var(OP_ESET_S, E(2, 2), kArr).op(OP_POP);
    a.pushInt(1).pushInt(2).var(OP_LOAD_ELEM, E(2, 2), kArr).ret();
    // 3 x 2 x 4 int array: [2][1][3] is element (2 * 2 + 1) * 4 + 3 = 23.
    a.func("g").pushInt(4).pushInt(2).pushInt(3).builtin("int_array", 3).var(OP_SET_IA_D, G(VT_INT_ARRAY), kArr2);
    a.pushInt(77).pushInt(2).pushInt(1).pushInt(3).var(OP_ESET_I_D, E(0, 3), kArr2);
    // The last element in each dimension is [2][1][3], the one just stored, so the result is 77.
    a.pushInt(-1).pushInt(-1).pushInt(-1).var(OP_LOAD_ELEM, E(0, 3), kArr2).ret();
    ASSERT_TRUE(a.load());
    Call("f");
    EXPECT_EQ(lastText, "abcd!");
    const ArrayBlock* arr = ArrBlock(Global("@arr@TEST")->payload);
    // The dimensions fill the block from the inner end: c is the row length, b the number of rows,
    // and the unused outer dimension stays 1.
    EXPECT_EQ(arr->a, 1);
    EXPECT_EQ(arr->b, 2);
    EXPECT_EQ(arr->c, 3);
    // Row 1, column 2 of rows of three is element 1 * 3 + 2 = 5.
    EXPECT_STREQ(StrText(arr->elem[5]), "abcd!");
    EXPECT_STREQ(StrText(arr->elem[0]), "x");
    EXPECT_EQ(CallInt("g"), 77);
    EXPECT_EQ(ArrBlock(Global("@arr2@TEST")->payload)->elem[23], 77u);
}

// An element load takes the same increment and unary modes as a variable load. The second half
// reads an array that nothing has created.
TEST_F(Ops, ElementLoadIncrementAndMissingArray)
{
    Asm a;
    a.func("f").pushInt(3).builtin("int_array", 1).var(OP_SET_IA_D, G(VT_INT_ARRAY), kArr);
    // Stores 5 in element 1, the start value for the two increments below.
    a.pushInt(5).pushInt(1).var(OP_ESET_I_D, E(0, 1), kArr);
    a.pushInt(1).var(OP_LOAD_ELEM, E(0, 1, 3), kArr).op(OP_POP);          // arr[1]++ -> 6
    a.pushInt(1).var(OP_LOAD_ELEM, E(0, 1, 1, 1), kArr).ret();            // -(++arr[1]) -> -7
    a.func("g").pushInt(0).var(OP_LOAD_ELEM, E(0, 1), VarHash("@none@TEST")).ret();
    ASSERT_TRUE(a.load());
    EXPECT_EQ(CallInt("f"), -7);
    // The missing array is reported, and the load still gives 0 and lets the function finish.
    EXPECT_EQ(CallInt("g"), 0);
    EXPECT_TRUE(LastErrorHas("Array : イニシャライズされていない配列を参照しました"));
    Value* none = Global("@none@TEST");
    ASSERT_TRUE(none);
    EXPECT_EQ(none->type, VT_INT_ARRAY);
    // The load leaves behind a real int array with one element, so later uses find a valid block.
    EXPECT_EQ(ArrBlock(none->payload)->c, 1);
}

TEST_F(Ops, ElementTypeMismatchNeverMixesStringsAndNumbers)
{
    Asm a;
    // An int stored through an int element op into a string array would later be released
    // as a block; it is refused instead.
    a.func("f").pushInt(2).builtin("string_array", 1).var(OP_SET_SA_D, G(VT_STRING_ARRAY), kArr);
    a.pushInt(12345).pushInt(0).var(OP_ESET_I_D, E(0, 1), kArr);
    // The load uses an int element instruction on the string array too, so it also has to give 0
    // and not the element's block reference.
    a.pushInt(0).var(OP_LOAD_ELEM, E(0, 1), kArr).ret();
    ASSERT_TRUE(a.load());
    EXPECT_EQ(CallInt("f"), 0);
    EXPECT_TRUE(LastErrorHas("発見した変数のタイプが違うエラー"));
    // The refused store left the element as the empty string it was created with.
    EXPECT_STREQ(StrText(ArrBlock(Global("@arr@TEST")->payload)->elem[0]), "");
}

// ---- calls and returns ----

TEST_F(Ops, CallsParametersLocalsAndResults)
{
    Asm a;
    // add(a, b) = a - b: parameter k is local −1 − k.
    a.func("sub").types(OP_PARAMS, {VT_INT, VT_INT});
    // Local -1 is the argument count, -2 the first parameter and -3 the second. Arguments are
    // pushed last to first, so the first one lies nearest to the count.
    a.load(SC_LOCAL, VT_INT, 0, -2).load(SC_LOCAL, VT_INT, 0, -3).op(OP_SUB_I).ret();
    // caller: sub(10, 3) kept, sub(1, 1) discarded, plus a 100 under them.
    a.func("f").pushInt(100).pushInt(3).pushInt(10).call("sub", 2).pushInt(1).pushInt(1).call("sub", 2, false);
    // The kept call gives 10 - 3 = 7 and the discarded one leaves nothing, so the add sees 100 and
    // 7. A value left by the second call would be added instead.
    a.op(OP_ADD_I).ret();
    // fib(n) recursively.
    a.func("fib").types(OP_PARAMS, {VT_INT});
    // JF jumps when n < 2 is false, so the recursive part runs for n of 2 or more and smaller
    // values return themselves.
    a.load(SC_LOCAL, VT_INT, 0, -2).pushInt(2).op(OP_LT_I).jump(OP_JF, "rec");
    a.load(SC_LOCAL, VT_INT, 0, -2).ret();
    a.label("rec").load(SC_LOCAL, VT_INT, 0, -2).pushInt(1).op(OP_SUB_I).call("fib", 1);
    // The result of fib(n - 1) waits on the stack during the second call, and the parameter must
    // still read as n after the first call has returned.
    a.load(SC_LOCAL, VT_INT, 0, -2).pushInt(2).op(OP_SUB_I).call("fib", 1).op(OP_ADD_I).ret();
    // Locals start with their defaults.
    a.func("loc").types(OP_LOCALS, {VT_INT, VT_FLOAT, VT_STRING, VT_INT_ARRAY});
    // The empty string gives 1 and the int adds 0, so the result 1 needs both defaults to be
    // right.
    a.load(SC_LOCAL, VT_STRING, 0, 2).pushStr("").op(OP_EQ_S).load(SC_LOCAL, VT_INT, 0, 0).op(OP_ADD_I).ret();
    ScriptObject* o = a.load();
    ASSERT_TRUE(o);
    EXPECT_EQ(CallInt("f"), 107);
    EXPECT_EQ(CallInt("fib", {Int(15)}), 610);
    EXPECT_EQ(CallInt("loc"), 1);
    EXPECT_EQ(NewErrors(), 0);
}

// A call names its target by hash and has a field for the resolved target. The field is zero in
// the loaded code, is filled by the first call and stays the same afterwards.
TEST_F(Ops, CallTargetIsResolvedOnceIntoTheCache)
{
    Asm a;
    a.func("one").pushInt(1).ret();
    a.func("f");
    size_t callAt = a.here();
    a.call("one", 0).ret();
    ScriptObject* o = a.load();
    ASSERT_TRUE(o);
    uint32_t cache;
    // The field follows the 2-byte opcode and the 4-byte hash. It is copied with memcpy because
    // bytecode does not guarantee the alignment a uint32_t read needs.
    std::memcpy(&cache, o->code + callAt + 2 + 4, 4);
    EXPECT_EQ(cache, 0u);
    EXPECT_EQ(CallInt("f"), 1);
    std::memcpy(&cache, o->code + callAt + 2 + 4, 4);
    EXPECT_NE(cache, 0u);
    EXPECT_EQ(CallInt("f"), 1);
    uint32_t again;
    std::memcpy(&again, o->code + callAt + 2 + 4, 4);
    // The second call used the stored target as it was and did not write another.
    EXPECT_EQ(again, cache);
}

// Covers a call with too few arguments and one with a wrong type. Both are reported, and the
// function still runs.
TEST_F(Ops, ParameterChecks)
{
    Asm a;
    a.func("two").types(OP_PARAMS, {VT_INT, VT_STRING});
    a.load(SC_LOCAL, VT_INT, 0, -1).ret();   // the count as the function sees it
    a.func("few").pushInt(5).call("two", 1).ret();
    // The topmost value, 2, fits the int parameter. The 1 below it meets the string parameter, so
    // the report names the second of two.
    a.func("wrong").pushInt(1).pushInt(2).call("two", 2).ret();
    ASSERT_TRUE(a.load());
    EXPECT_EQ(CallInt("few"), 2);   // defaults pushed and the count made n
    EXPECT_TRUE(LastErrorHas("関数のパラメータが不足しています。"));
    EXPECT_EQ(CallInt("wrong"), 2);
    EXPECT_TRUE(LastErrorHas("関数のパラメータが(2個中、2番目)間違っています。"));
}

// A compiled function starts with its line, then its parameter check: the check behind the
// line reports as it does alone, and passes silently only for the declared type.
TEST_F(Ops, ParameterCheckBehindTheFirstLine)
{
    // count is what the callee reads as its argument count, errors is the number of new reports,
    // and report is a part of the expected text, or null where the call must stay silent.
    struct Case { const char* caller; int count; int errors; const char* report; };
    const Case cases[] = {
        {"asInt", 1, 0, nullptr},
        {"asFloat", 1, 1, "関数のパラメータが(1個中、1番目)間違っています。"},
        {"none", 1, 1, "関数のパラメータが不足しています。"},
        {"asTwo", 2, 0, nullptr},   // more arguments than declared: the topmost is checked
    };
    Asm a;
    a.lineCount = 4;
    a.func("one").op(OP_LINE).i16(1).types(OP_PARAMS, {VT_INT});
    a.op(OP_LINE).i16(2).load(SC_LOCAL, VT_INT, 0, -1).ret();   // the count as the function sees it
    a.func("asInt").pushInt(5).call("one", 1).ret();
    // 5.0 would convert to an int without loss, yet the declared type is what counts and this is
    // reported.
    a.func("asFloat").pushFloat(5.0f).call("one", 1).ret();
    a.func("none").call("one", 0).ret();
    a.func("asTwo").pushInt(1).pushInt(2).call("one", 2).ret();
    ASSERT_TRUE(a.load());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caller);
        // The callers share one VM without a reset, so the reports are counted from here for each
        // of them.
        int before = NewErrors();
        EXPECT_EQ(CallInt(c.caller), c.count);
        EXPECT_EQ(NewErrors() - before, c.errors);
        if (c.report) {
            EXPECT_TRUE(LastErrorHas(c.report));
        }
    }
}

// OP_FINALLY notes where the block starts and goes on; the block runs when the function returns.
TEST_F(Ops, FinallyRunsBeforeTheReturn)
{
    Asm a;
    // The main part stores 1 and the block then adds 10, which gives 11. Had the block run first,
    // the later store would have left 1.
    a.func("inner").jump(OP_FINALLY, "fin").pushInt(1).var(OP_SET_I_D, G(), kX).pushInt(5).ret();
    a.label("fin").load(SC_GLOBAL, VT_INT, kX).pushInt(10).op(OP_ADD_I).var(OP_SET_I_D, G(), kX).ret();
    a.func("f").call("inner", 0).ret();
    ASSERT_TRUE(a.load());
    EXPECT_EQ(CallInt("f"), 5);   // the value pushed before the return stays the topmost
    EXPECT_EQ(GlobalInt("@x@TEST"), 11);
}

TEST_F(Ops, ReturnLoopRunsFinallyBlocksOfFramesCutShort)
{
    // Frames 0 and 1 were cut short by termination (null program counters); frame 1 still
    // has its finally block. The return from frame 2 goes on into frame 1's finally block,
    // whose own return then reaches the outermost frame.
    Asm a;
    a.func("inner").pushInt(7).ret();
    a.func("fin").pushInt(5).var(OP_SET_I_D, G(), kX).ret();
    ASSERT_TRUE(a.load());
    // The thread is built by hand because this state of its frames cannot be reached by a plain
    // call.
    ScriptThread* t = NewScriptThread(0);
    MakeCurrent(t);
    g_frame->pc = nullptr;
    PushFrame(t);
    g_frame->pc = nullptr;
    // Set while frame 1 is the current one; after the next PushFrame, g_frame refers to frame 2.
    g_frame->finallyTarget = LookupFunction(FnHash("fin"));
    PushFrame(t);
    g_frame->pc = LookupFunction(FnHash("inner"));
    // Cleared before the run, so that the YIELD_WAIT checked below must come from this run.
    g_yield = 0;
    RunThread(t);
    EXPECT_EQ(GlobalInt("@x@TEST"), 5);
    EXPECT_EQ(t->depth, 0);
    // A return that reaches the outermost frame does not go below depth 0; it moves termination on
    // by one step and suspends the thread.
    EXPECT_EQ(t->termination, 1);
    EXPECT_EQ(g_yield, YIELD_WAIT);
    ReleaseThread(t);
}

TEST_F(Ops, BuiltinCallKeepAndDiscard)
{
    Asm a;
    // The first built-in takes its argument 3 and drops its array; the second leaves an array for
    // POP to remove. If either left something behind, the result would not be 7.
    a.func("f").pushInt(7).pushInt(3).builtin("int_array", 1, false).pushInt(2).builtin("int_array", 1);
    a.op(OP_POP).ret();
    ASSERT_TRUE(a.load());
    EXPECT_EQ(CallInt("f"), 7);
}

// ---- branches ----

TEST_F(Ops, ConditionalJumpsByTruth)
{
    // push emits the instructions that leave the tested value; truth is how a conditional jump
    // must read it.
    struct C { std::function<void(Asm&)> push; bool truth; };
    // Numbers are true when not zero and strings when not empty. An array is true even when it was
    // made empty.
    const C cases[] = {
        {[](Asm& a) { a.pushInt(0); }, false},
        {[](Asm& a) { a.pushInt(-3); }, true},
        {[](Asm& a) { a.pushFloat(0.0f); }, false},
        {[](Asm& a) { a.pushFloat(0.5f); }, true},
        {[](Asm& a) { a.pushStr(""); }, false},
        {[](Asm& a) { a.pushStr("a"); }, true},
        {[](Asm& a) { a.builtin("int_array_empty", 0); }, true},
    };
    for (const C& c : cases) {
        for (int op : {OP_JT, OP_JF}) {
            ResetVmForTest();
            Asm a;
            a.func("f");
            c.push(a);
            a.jump(op, "taken").pushInt(0).ret().label("taken").pushInt(1).ret();
            ASSERT_TRUE(a.load());
            // JT jumps for a true value and JF for a false one, so the jump is taken when "is JT"
            // and the truth agree.
            EXPECT_EQ(CallInt("f"), (op == OP_JT) == c.truth ? 1 : 0);
        }
    }
}

// Compares the same operands in several instruction sequences, so that a shortcut for a common
// sequence cannot differ from the single instructions.
TEST_F(Ops, ComparesFollowedByConditionalJumps)
{
    // Every compare with a literal or a loaded right operand, each followed by JT and by JF:
    // the branch sees the compare's result, and the stack is left as it was.
    const uint32_t kV = VarHash("@v@TEST");
    struct C { int op; int32_t a, b; bool truth; };
    // Each compare has one true and one false pair. For the four order compares one of the two
    // pairs is equal, which tells < from <= and > from >=.
    const C cases[] = {
        {OP_LT_I, 1, 2, true}, {OP_LT_I, 2, 2, false}, {OP_GT_I, 3, 2, true}, {OP_GT_I, 2, 2, false},
        {OP_LE_I, 2, 2, true}, {OP_LE_I, 3, 2, false}, {OP_GE_I, 2, 2, true}, {OP_GE_I, 1, 2, false},
        {OP_EQ_I, 4, 4, true}, {OP_EQ_I, 4, 5, false}, {OP_NE_I, 4, 5, true}, {OP_NE_I, 4, 4, false},
    };
    for (const C& c : cases) {
        for (int jump : {OP_JT, OP_JF}) {
            // Left operand: a literal or a local; right operand: a literal or a global.
            for (int form = 0; form < 4; ++form) {
                // Bit 0 of form makes the right operand a literal, bit 1 makes the left one a
                // local. Form 2, for example, compares a local with a global.
                bool literal = form & 1, local = form & 2;
                ResetVmForTest();
                Asm a;
                a.func("f").types(OP_LOCALS, {VT_INT}).pushInt(c.a).var(OP_SET_I_D, VarFlags(0, 0, SC_LOCAL, VT_INT), 0, 0);
                // 1000 stays on the stack below the compare, while c.b goes into the global even
                // in the forms that do not read it.
                a.pushInt(1000).pushInt(c.b).var(OP_SET_I_D, VarFlags(0, 0, SC_GLOBAL, VT_INT), kV);
                if (local) a.load(SC_LOCAL, VT_INT, 0, 0);
                else a.pushInt(c.a);
                if (literal) a.pushInt(c.b);
                else a.load(SC_GLOBAL, VT_INT, kV);
                // Both ways out add to the 1000: 0 when the jump is not taken and 1 when it is. A
                // compare or jump that left a value behind would spoil the sum.
                a.op(c.op).jump(jump, "yes").pushInt(0).op(OP_ADD_I).ret();
                a.label("yes").pushInt(1).op(OP_ADD_I).ret();
                // The same compare with its result kept as a value.
                a.func("v").types(OP_LOCALS, {VT_INT}).pushInt(c.a).var(OP_SET_I_D, VarFlags(0, 0, SC_LOCAL, VT_INT), 0, 0);
                if (local) a.load(SC_LOCAL, VT_INT, 0, 0);
                else a.pushInt(c.a);
                a.pushInt(c.b).op(c.op).ret();
                ASSERT_TRUE(a.load());
                bool taken = (jump == OP_JT) == c.truth;
                EXPECT_EQ(CallInt("f"), 1000 + (taken ? 1 : 0)) << std::hex << c.op << " " << jump << " " << form;
                // As a kept value GE_I gives -1 for true, which the jumps alone would not show,
                // since they accept whatever is not zero.
                EXPECT_EQ(CallInt("v"), c.truth ? (c.op == OP_GE_I ? -1 : 1) : 0) << std::hex << c.op << " " << form;
            }
        }
    }
    // A local with a literal added or subtracted, then returned.
    for (int op : {OP_ADD_I, OP_SUB_I, OP_MUL_I}) {
        ResetVmForTest();
        Asm a;
        // With 5 as the argument the results are 5 + 7 = 12, 5 - 7 = -2 and 5 * 7 = 35.
        a.func("f").types(OP_PARAMS, {VT_INT}).load(SC_LOCAL, VT_INT, 0, -2).pushInt(7).op(op).ret();
        a.func("r").types(OP_PARAMS, {VT_INT}).load(SC_LOCAL, VT_INT, 0, -2).ret();
        ASSERT_TRUE(a.load());
        EXPECT_EQ(CallInt("f", {Int(5)}), op == OP_ADD_I ? 12 : op == OP_SUB_I ? -2 : 35);
        EXPECT_EQ(CallInt("r", {Int(-9)}), -9);
    }
    // A jump may land between a literal and its operator: both halves still work alone.
    ResetVmForTest();
    Asm a;
    // If the skipped literal were still tied to its operator, the result would be 20 - 3 = 17.
    a.func("f").pushInt(10).pushInt(20).jump(OP_JMP, "op").label("lit").pushInt(3).label("op").op(OP_SUB_I).ret();
    // 10 < 4 is false, so g falls through to 5. With the skipped 99 it would compare 4 < 99 and
    // return 6.
    a.func("g").pushInt(10).pushInt(4).jump(OP_JMP, "cmp").pushInt(99).label("cmp").op(OP_LT_I).jump(OP_JT, "t");
    a.pushInt(5).ret().label("t").pushInt(6).ret();
    ASSERT_TRUE(a.load());
    EXPECT_EQ(CallInt("f"), -10);   // the literal is skipped: 10 - 20
    EXPECT_EQ(CallInt("g"), 5);
}

TEST_F(Ops, TableJumpClampsToTheLastEntry)
{
    // Index 3 is the first one past the end. The negative index also goes to the last entry and
    // not to the first.
    const std::pair<int, int> cases[] = {{0, 10}, {1, 11}, {2, 12}, {7, 12}, {-1, 12}, {3, 12}};
    for (auto [index, expected] : cases) {
        ResetVmForTest();
        Asm a;
        a.func("f").pushInt(index).table({"a", "b", "c"});
        a.label("a").pushInt(10).ret().label("b").pushInt(11).ret().label("c").pushInt(12).ret();
        ASSERT_TRUE(a.load());
        EXPECT_EQ(CallInt("f"), expected) << index;
    }
    ResetVmForTest();
    Asm a;
    // The plain jump has to pass over a complete return, so 1 would mean that it was not taken.
    a.func("f").jump(OP_JMP, "end").pushInt(1).ret().label("end").pushInt(2).ret();
    ASSERT_TRUE(a.load());
    EXPECT_EQ(CallInt("f"), 2);
}

// A case test compares the switch value below with the case value on top. Only the case value is
// consumed, so the next case can test the same switch value.
TEST_F(Ops, SwitchCaseTests)
{
    // sw emits the value of the switch and top the value of the case; matches tells whether
    // control goes on into the case body.
    struct C { int op; std::function<void(Asm&)> sw, top; bool matches; };
    // The helpers return functions that emit code later, so they capture by value: the parameter
    // is gone by the time the function runs.
    auto I = [](int n) { return [n](Asm& a) { a.pushInt(n); }; };
    auto S = [](const char* s) { return [s](Asm& a) { a.pushStr(s); }; };
    auto F = [](float f) { return [f](Asm& a) { a.pushFloat(f); }; };
    const C cases[] = {
        {OP_CASE_EQ, I(5), I(5), true},
        {OP_CASE_EQ, I(5), I(6), false},
        {OP_CASE_EQ, S("Abc"), S("aBC"), true},
        {OP_CASE_EQ, F(1.5f), F(1.5f), true},
        {OP_CASE_LT, I(5), I(6), true},     // switch value < top
        {OP_CASE_LT, I(6), I(6), false},
        {OP_CASE_GT, I(7), I(6), true},
        {OP_CASE_GT, S("b"), S("a"), true},
        {OP_CASE_GE, I(6), I(6), true},
        {OP_CASE_GE, I(5), I(6), false},
        {OP_CASE_LE, I(6), I(6), true},
        {OP_CASE_LE, I(7), I(6), false},
    };
    for (const C& c : cases) {
        ResetVmForTest();
        Asm a;
        a.func("f");
        c.sw(a);
        // The jump leads to the very next instruction, as it would to the first case test of a
        // switch.
        a.jump(OP_SWITCH, "test").label("test");
        c.top(a);
        // A match goes on; a miss jumps. The tested value stays on the stack either way.
        a.jump(c.op, "miss").op(OP_POP).pushInt(1).ret().label("miss").op(OP_POP).pushInt(0).ret();
        ASSERT_TRUE(a.load());
        EXPECT_EQ(CallInt("f"), c.matches ? 1 : 0) << std::hex << c.op;
    }
}

// ---- click clauses, exits ----

TEST_F(Ops, ClickClausesJumpWhenAClickIsPending)
{
    struct C { int op; int pending; int expected; };   // pending: 1 left, 2 right, 3 middle
    const C cases[] = {
        {OP_CLICK_LEFT, 1, 1}, {OP_CLICK_LEFT, 2, 0}, {OP_CLICK_RIGHT, 2, 1},
        {OP_CLICK_MIDDLE, 3, 1}, {OP_CLICK_MIDDLE, 1, 0}, {OP_CLICK_ALL, 3, 1}, {OP_CLICK_ALL, 0, 0},
    };
    for (const C& c : cases) {
        ResetVmForTest();
        Asm a;
        a.func("f").jump(c.op, "clicked").pushInt(0).ret().label("clicked").pushInt(1).ret();
        ASSERT_TRUE(a.load());
        // The click is put on the thread before it runs, because the clause looks for a click that
        // is already pending when it is executed.
        ScriptThread* t = RunPrepared("f", [&](ScriptThread* th) {
            if (c.pending == 1) th->leftClick = 100;
            if (c.pending == 2) th->rightClick = 100;
            if (c.pending == 3) th->middleClick = 100;
        }, 10, true);
        ASSERT_TRUE(t);
        EXPECT_EQ(int32_t(last.payload), c.expected) << std::hex << c.op;
        // At most one of the three fields is set, so their sum tells whether the click is still
        // there. A clause that does not match must leave it for others.
        if (c.expected) { EXPECT_EQ(t->leftClick + t->rightClick + t->middleClick, 0); }   // consumed
        else { EXPECT_EQ(t->leftClick + t->rightClick + t->middleClick, c.pending ? 100 : 0); }   // stays pending
        ReleaseThread(t);
    }
}

// With no click pending, the clauses arm their targets and go on. The sequence arms the buttons,
// disarms them and arms the left one alone.
TEST_F(Ops, ClickClauseArmsTheFrameAndOffDisarms)
{
    Asm a;
    a.func("f").jump(OP_CLICK_ALL, "t").op(OP_CLICK_OFF).jump(OP_CLICK_LEFT, "t").pushInt(0).ret().label("t").pushInt(1).ret();
    ASSERT_TRUE(a.load());
    // Both pointers start with the opposite of what is expected, so the checks cannot pass on the
    // starting values.
    const uint8_t* left = nullptr;
    const uint8_t* right = reinterpret_cast<const uint8_t*>(1);
    g_messageHook = nullptr;
    ScriptThread* t = RunPrepared("f", [](ScriptThread*) {}, 10, true);
    ASSERT_TRUE(t);
    // Frame 1 belonged to f and has been left by the return. Reading it works because returning
    // does not wipe the frame's fields.
    left = t->frames[1].leftTarget;
    right = t->frames[1].rightTarget;
    EXPECT_NE(left, nullptr);   // armed by the last instruction, frame left as it was
    EXPECT_EQ(right, nullptr);
    ReleaseThread(t);
}

// An exit jump moves the nearest frame that has an exit set to its target. The frames above it are
// not removed; they run on until they return.
TEST_F(Ops, ExitJumpsToTheNearestFrameWithAnExitAhead)
{
    Asm a;
    a.func("inner").pushInt(1).var(OP_SET_I_D, G(), kX).op(OP_EXIT_JUMP);
    a.pushInt(2).var(OP_SET_I_D, G(), kX).pushInt(0).ret();   // inner goes on: its frame is not removed
    // The exit is set on f's own frame before the call, so when inner returns f continues at "out"
    // and the 10 is passed over.
    a.func("f").jump(OP_EXIT_SET, "out").call("inner", 0, false).pushInt(10).ret();
    a.label("out").load(SC_GLOBAL, VT_INT, kX).pushInt(100).op(OP_ADD_I).ret();
    // Here the nearest frame with an exit is the running one, so the jump takes effect at once.
    a.func("self").jump(OP_EXIT_SET, "done").op(OP_EXIT_JUMP).pushInt(0).ret().label("done").pushInt(9).ret();
    ASSERT_TRUE(a.load());
    // 102 shows that inner went on and stored its 2. If it had been cut off the result would be
    // 101, and without the exit 10.
    EXPECT_EQ(CallInt("f"), 102);
    EXPECT_EQ(CallInt("self"), 9);
}

// ---- text and line instructions ----

static std::string g_textSeen;
// Static, like the text above, so that the hook lambdas can reach it without a capture.
static int g_messages = 0;

// A line instruction notes in the flag whether the line was visited before and then marks it.
// is_read reads the flag, so it speaks of the line instruction run last.
TEST_F(Ops, LineMarksAndAlreadyReadFlag)
{
    Asm a;
    a.lineCount = 8;
    a.func("f").op(OP_LINE).i16(3).builtin("is_read", 0).op(OP_LINE).i16(3).builtin("is_read", 0);
    a.op(OP_ADD_I).op(OP_LINE).i16(200).ret();   // a line beyond the count marks nothing
    a.func("g").op(OP_LINE).i16(5).builtin("is_read", 0).ret();
    a.func("h").op(OP_LINE).i16(6).builtin("is_read", 0).ret();
    ScriptObject* o = a.load("marks");
    ASSERT_TRUE(o);
    ASSERT_TRUE(o->readMarks);
    EXPECT_EQ(o->readMarks->byteSize, 1 + 16);
    EXPECT_EQ(CallInt("f"), 1);   // first visit 0, second 1
    EXPECT_EQ(o->readMarks->bits[0], 1u << 3);
    EXPECT_EQ(CallInt("g"), 0);
    g_alwaysReadList = "XMARKS.VKO";   // the object's name as a substring
    EXPECT_EQ(CallInt("h"), 1);
    EXPECT_EQ(o->readMarks->bits[0], (1u << 3) | (1u << 5) | (1u << 6));
}

TEST_F(Ops, LineWithoutMarksKeepsTheFlagInsideCallsOnly)
{
    Asm a;   // no line count: the object keeps no read marks
    a.func("f").op(OP_LINE).i16(1).builtin("is_read", 0).ret();
    ASSERT_TRUE(a.load("nomarks"));
    g_alreadyRead = 1;
    EXPECT_EQ(CallInt("f"), 1);   // depth 1: kept
    // A second run of the same function, this time in the outermost frame, where a line without
    // marks clears the flag.
    ScriptThread* t = NewScriptThread(0);
    MakeCurrent(t);
    g_frame->pc = LookupFunction(FnHash("f"));
    g_yield = 0;
    RunThread(t);                 // depth 0: cleared
    // No caller takes the result at depth 0, so it is read from the top of the outermost frame's
    // stack.
    EXPECT_EQ(t->stack[t->frames[0].stackTop - 1].payload, 0u);
    ReleaseThread(t);
    // Another thread marks nothing and leaves the flag alone, unless the object is always read.
    Asm b;
    b.lineCount = 4;
    b.func("g").op(OP_LINE).i16(1).builtin("is_read", 0).ret();
    ScriptObject* o = b.load("marks2");
    ASSERT_TRUE(o);
    // Number 7 makes this a thread other than 0, the kind that must not mark lines.
    ScriptThread* other = NewScriptThread(7);
    MakeCurrent(other);
    g_frame->pc = LookupFunction(FnHash("g"));
    // Cleared so that the 1 found below can come only from the always-read list.
    g_alreadyRead = 0;
    g_alwaysReadList = "MARKS2.VKO";
    g_yield = 0;
    RunThread(other);
    EXPECT_EQ(other->stack[other->frames[0].stackTop - 1].payload, 1u);
    EXPECT_EQ(o->readMarks->bits[0], 0u);
    ReleaseThread(other);
}

// The always-read list changed by a built-in counts from the next line of the same turn.
TEST_F(Ops, AlwaysReadListChangedInATurnCountsAtOnce)
{
    // before is the list when the function starts, setTo what its first line stores, and expected
    // the flag on the line after that.
    struct Case { const char* object; const char* before; const char* setTo; int expected; };
    const Case cases[] = {
        {"ar1", "", "XAR1.VKO", 1},        // set: the next line is already read
        {"ar2", "AR2.VKO", "", 0},         // cleared: the next line is new again
        {"ar3", "AR3.VKO", "OTHER", 0},    // another object listed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.before) + " -> " + c.setTo);
        Asm a;
        a.lineCount = 8;
        a.func("f").op(OP_LINE).i16(1).pushStr(c.setTo).builtin("set_always_read", 1, false);
        a.op(OP_LINE).i16(2).builtin("is_read", 0).ret();
        ASSERT_TRUE(a.load(c.object));
        g_alwaysReadList = c.before;
        EXPECT_EQ(CallInt("f"), c.expected);
        // The list is a global, so it is emptied here to keep it out of whatever runs next.
        g_alwaysReadList.clear();
    }
}

TEST_F(Ops, TextMessageAndControlReachTheirHooks)
{
    // The lambdas add to these statics, so both must be reset before the run.
    g_textSeen.clear();
    g_messages = 0;
    g_textHook = [](const char* b, int n) { g_textSeen.append(b, size_t(n)); };
    g_messageHook = [] { ++g_messages; };
    // The brackets set control text apart from plain text, so one string shows both the contents
    // and the order of the calls.
    g_controlHook = [](const char* b, int n) { g_textSeen += "[" + std::string(b, size_t(n)) + "]"; };
    Asm a;
    // The 16-bit number is the count of bytes that follow. It must match them exactly, or the
    // interpreter would continue in the middle of the text.
    a.func("f").op(OP_TEXT).i16(3).u8('a').u8('b').u8('c').op(OP_CTRL).i16(2).u8('w').u8('1').op(OP_MSG).pushInt(4).ret();
    ASSERT_TRUE(a.load());
    EXPECT_EQ(CallInt("f"), 4);
    EXPECT_EQ(g_textSeen, "abc[w1]");
    EXPECT_EQ(g_messages, 1);
}

// ---- faults ----

TEST_F(Ops, UnknownOpcodeIsReportedAndSkipped)
{
    Asm a;
    // Both numbers are skipped as bare opcodes without operands, so 3 and 4 still meet at the add
    // and give 7.
    a.func("f").pushInt(3).op(0x0005).op(0x7FF0).pushInt(4).op(OP_ADD_I).ret();
    ASSERT_TRUE(a.load());
    EXPECT_EQ(CallInt("f"), 7);
    EXPECT_TRUE(LastErrorHas("コード[7FF0]は定義されていません"));
}

// A bad stack or variable access has to end the call with a report, not touch memory outside the
// frame's own values.
TEST_F(Ops, FaultsStopTheThreadSafely)
{
    Asm a;
    a.func("under").op(OP_ADD_I).ret();                                    // nothing on the stack
    a.func("local").load(SC_LOCAL, VT_INT, 0, 500).ret();                  // outside the frame
    // The same limit on the other side: a store far below the frame must be refused as the load
    // above it is.
    a.func("store").pushInt(1).var(OP_SET_I_D, VarFlags(0, 0, SC_LOCAL, VT_INT), 0, -900).ret();
    a.func("argc").call("under", 5000).ret();                              // more arguments than values
    // A callee may not consume its caller's values: they would be released twice.
    a.func("eat").op(OP_POP).op(OP_POP).pushInt(0).ret();
    a.func("eats").pushStr("mine").pushStr("too").call("eat", 0).ret();
    a.func("grab").pushInt(1).call("under", 3).ret();                      // two values of its own
    a.func("grabs").pushStr("caller's").call("grab", 0).ret();
    a.func("off").pushInt(1);                                              // runs past the end
    ASSERT_TRUE(a.load());
    // "eat" and "grab" are left out because their fault needs a caller whose values they could
    // reach; "eats" and "grabs" provide it.
    for (const char* fn : {"under", "local", "store", "argc", "eats", "grabs", "off"}) {
        int before = NewErrors();
        Value r;
        EXPECT_FALSE(VmCallForTest(FnHash(fn), nullptr, 0, &r)) << fn;
        EXPECT_GT(NewErrors(), before) << fn;
        EXPECT_EQ(FindThread(0), nullptr) << fn;   // released
    }
}

TEST_F(Ops, MissingFunctionIsReportedAndStopsTheCall)
{
    Asm a;
    a.func("f").call("nowhere", 0).ret();
    // Loading succeeds although the target does not exist, since calls are resolved when they run.
    ASSERT_TRUE(a.load());
    // The lookup itself makes the report and returns null; no script has run so far.
    EXPECT_EQ(FindFunction(FnHash("nowhere")), nullptr);
    EXPECT_TRUE(LastErrorHas("がメモリ上に発見できませんでした。"));
    EXPECT_TRUE(IsDebugMode());   // the report is made visible for the rest of the run
    Value r;
    int before = NewErrors();
    EXPECT_FALSE(VmCallForTest(FnHash("f"), nullptr, 0, &r));
    EXPECT_GE(NewErrors(), before + 2);   // the lookup, then the stopped thread
}

// Follows termination through its steps. A return from the outermost frame, or entering a thread
// that has nothing left to run, moves it on by one.
TEST_F(Ops, ReturnAtDepthZeroAdvancesTermination)
{
    Asm a;
    a.func("f").pushInt(1).ret();
    ASSERT_TRUE(a.load());
    ScriptThread* t = NewScriptThread(5);
    MakeCurrent(t);
    g_frame->pc = LookupFunction(FnHash("f"));
    g_yield = 0;
    RunThread(t);
    EXPECT_EQ(g_yield, YIELD_WAIT);
    EXPECT_EQ(t->termination, 1);
    // Set by hand to reach the next step without the code that would normally move it on between
    // runs.
    t->termination = 2;
    g_frame->pc = nullptr;   // cut short: entering the thread returns at once
    g_yield = 0;
    RunThread(t);
    EXPECT_EQ(t->termination, 3);
    t->termination = 4;
    g_yield = 0;
    RunThread(t);
    // The interpreter has already freed t, so the pointer may be looked up but not read, and there
    // is no ReleaseThread at the end.
    EXPECT_FALSE(ThreadExists(t));   // finished: released by the interpreter
}

} // namespace
