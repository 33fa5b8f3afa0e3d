// test_values.cpp -- strings and arrays with their reference counts, the value stack, and the
// built-ins that make arrays and reach variables by name.
#include "fixture.h"

namespace {

// Checks values from both sides: most tests assemble small script functions with Asm, load the
// object and call a function by name, then look at the result, the globals, the reference counts
// and the reported errors; a few calls go straight to the array and variable-table functions.
// Globals outlive a call, so within a test one function often sets up what the next one reads, and
// the order of the calls matters.
class Values : public VmTest {};

const uint32_t kA = VarHash("@a@TEST");
const uint32_t kB = VarHash("@b@TEST");
// Flags for a whole global variable. Element accesses spell out VarFlags themselves because they
// also pass the number of indexes.
int G(int type) { return VarFlags(0, 0, SC_GLOBAL, type); }
// Reading a variable back doesn't show which table holds it, so this scans the used entries of one
// table for the hash.
bool TableHas(const VarTable& t, uint32_t hash)
{
    for (int32_t i = 0; i < t.count; ++i) if (t.vars[i].hash == hash) return true;
    return false;
}

TEST_F(Values, ArrayConstructorsAndAddressing)
{
    struct C { const char* ctor; std::vector<int> sizes; int a, b, c; };   // sizes as the script writes them
    // Sizes fill a, b, c from the right and missing leading ones become 1, so {2, 3} gives 1 x 2 x
    // 3. 40000 x 40000 = 1,600,000,000 still fits a signed 32-bit int, so that row shows the
    // element limit lies below int overflow.
    const C cases[] = {
        {"int_array", {5}, 1, 1, 5},
        {"float_array", {2, 3}, 1, 2, 3},
        {"string_array", {4, 2, 3}, 4, 2, 3},
        {"int_array", {0}, 1, 1, 1},                      // refused: reported, 1 x 1 x 1
        {"float_array", {2, -1}, 1, 1, 1},
        {"string_array", {65536, 65536, 2}, 1, 1, 1},     // A x B x C overflows: refused
        {"int_array", {40000, 40000}, 1, 1, 1},
    };
    for (const C& c : cases) {
        ResetVmForTest();
        int before = NewErrors();
        Asm a;
        a.func("f");
        // The test and decrement in one step let an unsigned i stop after 0. For {2, 3} this
        // pushes 3, then 2.
        for (size_t i = c.sizes.size(); i-- > 0;) a.pushInt(c.sizes[i]);   // first argument on top
        a.builtin(c.ctor, int(c.sizes.size())).ret();
        ASSERT_TRUE(a.load());
        Value r{};
        ASSERT_TRUE(VmCallForTest(FnHash("f"), nullptr, 0, &r));
        // Must hold before the payload is read as an array block.
        ASSERT_GE(r.type, VT_INT_ARRAY);
        const ArrayBlock* arr = ArrBlock(r.payload);
        EXPECT_EQ(arr->a, c.a) << c.ctor;
        EXPECT_EQ(arr->b, c.b) << c.ctor;
        EXPECT_EQ(arr->c, c.c) << c.ctor;
        // Derived from the expected shape: one element although the first size asked for something
        // else. A refused row that starts with size 1 would be taken for an accepted one.
        bool refused = c.a * c.b * c.c == 1 && c.sizes[0] != 1;
        bool tooSmall = false;
        for (int n : c.sizes) tooSmall = tooSmall || n < 1;
        // Sizes below 1 are reported by the int form only; too many elements by every form.
        bool reported = refused && (!tooSmall || std::string(c.ctor) == "int_array");
        EXPECT_EQ(NewErrors() > before, reported) << c.ctor << " " << c.sizes[0];
        if (reported && tooSmall) { EXPECT_TRUE(LastErrorHas("配列数は1以上を指定してください。")); }
        // Holds for the refused string array too, since its single element exists.
        if (r.type == VT_STRING_ARRAY) { EXPECT_STREQ(StrText(arr->elem[0]), ""); }
        ValueRelease(r);
    }
    int32_t idx5 = 5, idxm1 = -1;
    uint32_t h = NewArray(VT_INT_ARRAY, 1, 1, 5);
    // An index past either end comes round again: with 5 elements, 5 gives 0 and -1 gives 4.
    EXPECT_EQ(ArrayElementIndex(ArrBlock(h), 1, &idx5), 0);
    EXPECT_EQ(ArrayElementIndex(ArrBlock(h), 1, &idxm1), 4);
    ValueRelease(Value{0, VT_INT_ARRAY, 0, h});
    uint32_t h2 = NewArray(VT_INT_ARRAY, 1, 2, 3);
    int32_t i12[2] = {1, 2};
    // The last index runs fastest: 1 * 3 + 2 = 5.
    EXPECT_EQ(ArrayElementIndex(ArrBlock(h2), 2, i12), 5);
    ValueRelease(Value{0, VT_INT_ARRAY, 0, h2});
    // Handle 0 means that no array was made, so there is nothing to release here or for the 2^48
    // elements below.
    EXPECT_EQ(NewArray(VT_INT_ARRAY, 0, 1, 1), 0u);
    EXPECT_EQ(NewArray(VT_INT_ARRAY, 65536, 65536, 65536), 0u);
}

TEST_F(Values, EmptyArraysAndCopies)
{
    Asm a;
    // @a = int_array(3); @a[1] = 7; @b = copy(@a); @b[1] = 8; result @a[1] * 10 + @b[1]
    a.func("f").pushInt(3).builtin("int_array", 1).var(OP_SET_IA_D, G(VT_INT_ARRAY), kA);
    // An element store takes the index from the top of the stack and the value from beneath it.
    a.pushInt(7).pushInt(1).var(OP_ESET_I_D, VarFlags(0, 0, SC_GLOBAL, 0, 1), kA);
    a.load(SC_GLOBAL, VT_INT_ARRAY, kA).builtin("int_array_copy", 1).var(OP_SET_IA_D, G(VT_INT_ARRAY), kB);
    a.pushInt(8).pushInt(1).var(OP_ESET_I_D, VarFlags(0, 0, SC_GLOBAL, 0, 1), kB);
    a.pushInt(1).var(OP_LOAD_ELEM, VarFlags(0, 0, SC_GLOBAL, 0, 1), kA).pushInt(10).op(OP_MUL_I);
    // 7 * 10 + 8 = 78. If the copy shared its block with @a, the second store would show in both
    // and give 88.
    a.pushInt(1).var(OP_LOAD_ELEM, VarFlags(0, 0, SC_GLOBAL, 0, 1), kB).op(OP_ADD_I).ret();
    // A string array copy owns new element blocks.
    a.func("s").pushInt(2).builtin("string_array", 1).var(OP_SET_SA_D, G(VT_STRING_ARRAY), kA);
    a.pushStr("x").pushInt(0).var(OP_ESET_S_D, VarFlags(0, 0, SC_GLOBAL, 2, 1), kA);
    a.load(SC_GLOBAL, VT_STRING_ARRAY, kA).builtin("string_array_copy", 1).var(OP_SET_SA_D, G(VT_STRING_ARRAY), kB);
    // The failed call still leaves a value to pop. Its error is checked after the whole function
    // has run, so the calls that follow must not report anything.
    a.builtin("float_array_copy", 0).op(OP_POP);     // not an array: reported
    a.builtin("int_array_empty", 0).op(OP_POP).builtin("float_array_empty", 0).op(OP_POP);
    a.builtin("string_array_empty", 0).ret();
    ASSERT_TRUE(a.load());
    EXPECT_EQ(CallInt("f"), 78);
    Value r = Call("s");
    EXPECT_EQ(r.type, VT_STRING_ARRAY);
    EXPECT_TRUE(LastErrorHas("float_array_copy : "));
    // The stores in "s" have replaced the int arrays that "f" left in @a and @b, so elem holds
    // string handles here.
    const ArrayBlock* src = ArrBlock(Global("@a@TEST")->payload);
    const ArrayBlock* dst = ArrBlock(Global("@b@TEST")->payload);
    EXPECT_NE(src->elem[0], dst->elem[0]);
    EXPECT_STREQ(StrText(dst->elem[0]), "x");
    // One reference, the array's own: the source array holds none on the copied string.
    EXPECT_EQ(StrBlock(dst->elem[0])->refs, 1);
}

TEST_F(Values, StringBlocksAreSharedAndFreedWithTheLastReference)
{
    uint32_t base = LiveBlockCount();
    Asm a;
    a.func("f").pushStr("shared").var(OP_SET_S_D, G(VT_STRING), kA);
    a.load(SC_GLOBAL, VT_STRING, kA).var(OP_SET_S_D, G(VT_STRING), kB).pushInt(0).ret();
    a.func("g").pushStr("other").var(OP_SET_S_D, G(VT_STRING), kA).pushInt(0).ret();
    // Storing an int into @b drops the string reference it held.
    a.func("h").pushInt(1).var(OP_SET_I_D, G(VT_INT), kB).pushInt(0).ret();
    ASSERT_TRUE(a.load());
    CallInt("f");
    // A bare handle that adds no reference. It stays valid after "g" because @b still holds the
    // block, but must not be used once "h" has run.
    uint32_t h = Global("@a@TEST")->payload;
    EXPECT_EQ(StrBlock(h)->refs, 2);
    EXPECT_EQ(LiveBlockCount(), base + 1);
    CallInt("g");
    EXPECT_EQ(StrBlock(h)->refs, 1);
    CallInt("h");
    EXPECT_EQ(LiveBlockCount(), base + 1);   // only "other" is left
}

TEST_F(Values, StackGrowsPastItsFirstCapacity)
{
    Asm a;
    a.func("f");
    for (int i = 0; i < 3000; ++i) a.pushInt(i);
    // 3000 values are on the stack at once before the first add; 2999 adds leave exactly the
    // result.
    for (int i = 0; i < 2999; ++i) a.op(OP_ADD_I);
    a.ret();
    ASSERT_TRUE(a.load());
    EXPECT_EQ(CallInt("f"), 2999 * 3000 / 2);
}

TEST_F(Values, VariableTablesGrow)
{
    for (int i = 0; i < 2000; ++i) {
        std::string n = "@v" + std::to_string(i) + "@TEST";
        ASSERT_TRUE(VarCreate(NameHash(n.c_str()), VT_INT, SC_GLOBAL, nullptr));
        // Looked up afresh each time rather than kept as a pointer while the table grows.
        VarFindEngineWide(NameHash(n.c_str()))->payload = uint32_t(i);
    }
    EXPECT_EQ(g_globalVars.count, 2000);
    EXPECT_GT(g_globalVars.capacity, 2000 + 8);
    // Written long before the last insertions, so the value has to survive the later growth.
    EXPECT_EQ(GlobalInt("@v1234@TEST"), 1234);
}

TEST_F(Values, GetAndSetVariableByName)
{
    Asm a;
    // The name goes on top of the value.
    a.func("setg").pushInt(5).pushStr("@num").builtin("set_variable", 2).ret();   // completed to @num@GLOBAL
    a.func("getg").pushStr("@num").builtin("get_variable", 1).ret();
    a.func("getfull").pushStr("@num@GLOBAL").builtin("get_variable", 1).ret();
    a.func("missing").pushStr("@none").builtin("get_variable", 1).ret();
    a.func("orzero").pushStr("@none").builtin("get_variable_or_zero", 1).ret();
    // The result of set_variable stays on the stack underneath; ret returns the 9 above it.
    a.func("eternal").pushInt(9).pushStr("#keep@SYS").builtin("set_variable", 2).pushStr("#keep@SYS").builtin("get_variable", 1).ret();
    a.func("thread").pushInt(4).pushStr("%mine").builtin("set_variable", 2).pushStr("%mine").builtin("get_variable", 1).ret();
    a.func("local").pushInt(4).pushStr("_l").builtin("set_variable", 2).ret();
    a.func("bad").pushInt(4).pushStr("xyz").builtin("set_variable", 2).ret();
    a.func("str").pushStr("text").var(OP_SET_S_D, G(VT_STRING), NameHash("@s$@GLOBAL"));
    a.pushInt(77).pushStr("@s$").builtin("set_variable", 2).ret();
    ASSERT_TRUE(a.load());
    EXPECT_EQ(CallInt("setg"), 0);
    EXPECT_EQ(GlobalInt("@num@GLOBAL"), 5);
    EXPECT_EQ(CallInt("getg"), 5);
    EXPECT_EQ(CallInt("getfull"), 5);
    int before = NewErrors();
    EXPECT_EQ(CallInt("missing"), 0);
    EXPECT_TRUE(LastErrorHas("get_variable : 変数[ @none@GLOBAL ]は存在しません"));
    EXPECT_EQ(CallInt("orzero"), 0);
    // One error for both calls: get_variable reports a missing name, get_variable_or_zero gives 0
    // silently.
    EXPECT_EQ(NewErrors(), before + 1);
    EXPECT_EQ(CallInt("eternal"), 9);
    EXPECT_TRUE(TableHas(g_eternalVars, NameHash("#keep@SYS")));
    EXPECT_EQ(CallInt("thread"), 4);
    // set_variable returns 0 on success and on refusal alike, so only the error text tells them
    // apart, and it is checked before the next call can replace it.
    EXPECT_EQ(CallInt("local"), 0);
    EXPECT_TRUE(LastErrorHas("set_variable : [ _l@GLOBAL ]ローカル変数は設定できません"));
    EXPECT_EQ(CallInt("bad"), 0);
    EXPECT_TRUE(LastErrorHas("set_variable : [ xyz@GLOBAL ]変数名が間違っています"));
    EXPECT_EQ(CallInt("str"), 0);
    Value* s = Global("@s$@GLOBAL");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->type, VT_STRING);
    EXPECT_STREQ(StrText(s->payload), "text");   // the block is not overwritten by a number
    // The sigil and the suffix are part of the name: four different variables.
    Asm b;
    b.func("same").pushInt(1).pushStr("@same").builtin("set_variable", 2).op(OP_POP);
    b.pushInt(2).pushStr("#same").builtin("set_variable", 2).op(OP_POP);
    b.pushInt(3).pushStr("%same").builtin("set_variable", 2).op(OP_POP);
    b.pushInt(4).pushStr("@same!").builtin("set_variable", 2).op(OP_POP);
    // Each variable supplies one decimal digit: 1 * 1000 + 2 * 100 + 3 * 10 + 4 = 1234. If @same
    // and @same! were one variable, the later store would win and give 4234.
    b.pushStr("@same").builtin("get_variable", 1).pushInt(1000).op(OP_MUL_I);
    b.pushStr("#same").builtin("get_variable", 1).pushInt(100).op(OP_MUL_I).op(OP_ADD_I);
    b.pushStr("%same").builtin("get_variable", 1).pushInt(10).op(OP_MUL_I).op(OP_ADD_I);
    b.pushStr("@same!").builtin("get_variable", 1).op(OP_ADD_I).ret();
    ASSERT_TRUE(b.load("B"));
    EXPECT_EQ(CallInt("same"), 1234);
}

} // namespace
