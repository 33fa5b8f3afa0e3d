// test_fused.cpp -- the fused sequences of the dispatch stream: an object loaded with them runs
// exactly as the same object loaded without them (every instruction on its own), for the usual
// operands and for the unusual ones the fused steps hand back to the single instructions; and
// the line stamps never stand in for read marks that have changed.
#include "fixture.h"
#include <climits>
#include <functional>
#include <random>

namespace {

class Fused : public VmTest {};

// Loads objects without fused sequences while it lives.
struct PlainDispatch {
    PlainDispatch() { g_fuseInstructions = false; }
    ~PlainDispatch() { g_fuseInstructions = true; }
};

std::string Describe(const Value& v)
{
    std::string s = std::to_string(v.hash) + "/" + std::to_string(v.type) + "/" + std::to_string(v.scope) + "/";
    if (v.type == VT_STRING) return s + "\"" + StrText(v.payload) + "\"";
    if (v.type >= VT_INT_ARRAY) {
        const ArrayBlock* a = ArrBlock(v.payload);
        return s + "[" + std::to_string(a->a) + "x" + std::to_string(a->b) + "x" + std::to_string(a->c) + "]";
    }
    return s + std::to_string(v.payload);
}

// Everything a run leaves that a script, the player or a report shows: the result, the global
// variables, the reports (the last with its call trace and lines), the already-read flag and
// the read marks.
std::string Observe(bool done, const Value& result, int errors, const ScriptObject* o)
{
    std::string s = done ? "returned " + Describe(result) : "did not return";
    for (int32_t i = 0; i < g_globalVars.count; ++i) s += "\n global " + Describe(g_globalVars.vars[i]);
    s += "\n reports " + std::to_string(errors) + ": " + g_lastScriptError;
    s += "\n already read " + std::to_string(g_alreadyRead);
    if (o && o->readMarks)
        for (int32_t i = 0; i < o->readMarks->byteSize; ++i) s += " " + std::to_string(o->readMarks->bits[i]);
    return s;
}

// Runs fn of a fresh copy of the object, loaded with or without fused sequences.
std::string RunOnce(const std::vector<uint8_t>& file, bool fuse, const char* fn, const std::vector<int32_t>& args)
{
    ResetVmForTest();
    ScriptObject* o;
    if (fuse) {
        o = LoadObjectFromMemory("fused", file.data(), file.size());
    } else {
        PlainDispatch plain;
        o = LoadObjectFromMemory("fused", file.data(), file.size());
    }
    if (!o) return "refused";
    std::vector<Value> a;
    for (int32_t n : args) a.push_back(Value{0, VT_INT, SC_LOCAL, uint32_t(n)});
    int before = g_scriptErrorCount;
    g_lastScriptError.clear();
    g_alreadyRead = 0;
    Value r{};
    bool done = VmCallForTest(FnHash(fn), a.data(), int(a.size()), &r, 3);
    std::string s = Observe(done, r, g_scriptErrorCount - before, o);
    if (done) ValueRelease(r);
    ResetVmForTest();
    return s + "\n blocks left " + std::to_string(LiveBlockCount());
}

const int kI = VarFlags(0, 0, SC_LOCAL, VT_INT);

// ---- the sequences one by one, with usual and unusual operands ----

struct Case {
    const char* what;
    std::function<void(Asm&)> body;
    std::vector<int32_t> args;
};

// $f(a, b): a is local -2, b local -3; locals 0 (int), 1 (string), 2 (float).
std::vector<uint8_t> Program(const Case& c)
{
    Asm a;
    a.lineCount = 40;
    a.func("f").types(OP_PARAMS, {VT_INT, VT_INT}).types(OP_LOCALS, {VT_INT, VT_STRING, VT_FLOAT});
    c.body(a);
    a.label("end").pushInt(-99).ret();
    return a.object();
}

Asm& Local(Asm& a, int slot, int inc = 0, int type = VT_INT) { return a.var(OP_LOAD, VarFlags(inc, 0, SC_LOCAL, type), VarHash("_l@T") + uint32_t(slot), slot); }
Asm& ToLocal(Asm& a, int op, int slot) { return a.var(op, kI, VarHash("_d@T") + uint32_t(slot), slot); }
Asm& ToGlobal(Asm& a, const char* name) { return a.var(OP_SET_I_D, VarFlags(0, 0, SC_GLOBAL, VT_INT), VarHash(name)); }

std::vector<Case> Cases()
{
    std::vector<Case> cs;
    const int cmps[] = {OP_LT_I, OP_LE_I, OP_GT_I, OP_GE_I, OP_EQ_I, OP_NE_I};
    const int ariths[] = {OP_MUL_I, OP_DIV_I, OP_MOD_I, OP_ADD_I, OP_SUB_I, OP_SHR_I, OP_SHL_I, OP_XOR_I, OP_BAND_I, OP_BOR_I};
    const int assigns[] = {OP_MULSET_I_D, OP_DIVSET_I_D, OP_MODSET_I_D, OP_ADDSET_I_D, OP_SUBSET_I_D, OP_SHLSET_I_D,
                           OP_SHRSET_I_D, OP_ANDSET_I_D, OP_XORSET_I_D, OP_ORSET_I_D};
    const std::vector<std::vector<int32_t>> pairs = {{3, 5}, {5, 3}, {4, 4}, {-7, 2}, {INT_MIN, -1}, {7, 0}, {1, 33}};
    for (int cmp : cmps)
        for (int j : {OP_JF, OP_JT})
            for (const auto& p : pairs) {
                cs.push_back({"local local compare, branch", [=](Asm& a) {
                    Local(a, -2); Local(a, -3); a.op(cmp).jump(j, "end").pushInt(1).ret(); }, p});
                cs.push_back({"local literal compare, branch", [=](Asm& a) {
                    Local(a, -2).pushInt(p[1]).op(cmp).jump(j, "end").pushInt(1).ret(); }, p});
                cs.push_back({"literal compare on the value below, branch", [=](Asm& a) {
                    Local(a, -3).pushInt(0).op(OP_ADD_I).pushInt(p[0]).op(cmp).jump(j, "end").pushInt(1).ret(); }, p});
                cs.push_back({"compare, branch", [=](Asm& a) {
                    Local(a, -2).pushInt(0).op(OP_ADD_I); Local(a, -3).pushInt(0).op(OP_ADD_I);
                    a.op(cmp).jump(j, "end").pushInt(1).ret(); }, p});
            }
    for (int op : ariths)
        for (const auto& p : pairs) {
            cs.push_back({"local local operator", [=](Asm& a) { Local(a, -2); Local(a, -3); a.op(op).ret(); }, p});
            cs.push_back({"local literal operator", [=](Asm& a) { Local(a, -2).pushInt(p[1]).op(op).ret(); }, p});
            cs.push_back({"literal operator on the value below", [=](Asm& a) {
                Local(a, -3).pushInt(0).op(OP_ADD_I).pushInt(p[0]).op(op).ret(); }, p});
            for (int tail : {OP_SET_I_D, OP_ADDSET_I_D, OP_SUBSET_I_D}) {
                cs.push_back({"local local operator into a local", [=](Asm& a) {
                    Local(a, -2); Local(a, -3); a.op(op); ToLocal(a, tail, 0); Local(a, 0).ret(); }, p});
                cs.push_back({"local literal operator into a local", [=](Asm& a) {
                    Local(a, -2).pushInt(p[1]).op(op); ToLocal(a, tail, 0); Local(a, 0).ret(); }, p});
                // Into a string, a float, a parameter, the value itself, outside the stack.
                for (int d : {1, 2, -2, 3, 9, -20})
                    cs.push_back({"local literal operator into an unusual local", [=](Asm& a) {
                        Local(a, -2).pushInt(p[1]).op(op); ToLocal(a, tail, d); a.pushInt(5).ret(); }, p});
            }
        }
    for (int op : assigns)
        for (const auto& p : pairs)
            for (int d : {0, 1, 2, -3, 3, 9}) {
                cs.push_back({"compound assignment to a local", [=](Asm& a) {
                    Local(a, -2); ToLocal(a, op, d); Local(a, 0).ret(); }, p});
                cs.push_back({"literal compound assignment to a local", [=](Asm& a) {
                    a.pushInt(p[1]); ToLocal(a, op, d); Local(a, -3).ret(); }, p});
                cs.push_back({"float compound assignment to a local", [=](Asm& a) {
                    a.pushFloat(2.5f); ToLocal(a, op, d); Local(a, 0).ret(); }, p});
            }
    for (int d : {0, 1, 2, -3, 3, 9, -20}) {
        cs.push_back({"assignment to a local", [=](Asm& a) { Local(a, -2); ToLocal(a, OP_SET_I_D, d); Local(a, -3).ret(); }, {4, 6}});
        cs.push_back({"string assigned to an int local", [=](Asm& a) { a.pushStr("x"); ToLocal(a, OP_SET_I_D, d); a.pushInt(0).ret(); }, {4, 6}});
        cs.push_back({"float assigned to an int local", [=](Asm& a) { a.pushFloat(-2.75f); ToLocal(a, OP_SET_I_D, d); Local(a, 0).ret(); }, {4, 6}});
        cs.push_back({"literal assigned to a local", [=](Asm& a) { a.pushInt(12); ToLocal(a, OP_SET_I_D, d); Local(a, 0).ret(); }, {4, 6}});
        cs.push_back({"local assigned to a local", [=](Asm& a) { Local(a, -3); ToLocal(a, OP_SET_I_D, d); Local(a, 0).ret(); }, {4, 6}});
        cs.push_back({"string local assigned to a local", [=](Asm& a) { Local(a, 1, 0, VT_STRING); ToLocal(a, OP_SET_I_D, d); a.pushInt(0).ret(); }, {4, 6}});
        for (int inc : {1, 2, 3, 4}) {
            cs.push_back({"increment statement", [=](Asm& a) { Local(a, d, inc).op(OP_POP); Local(a, 0).ret(); }, {4, 6}});
            cs.push_back({"float increment statement", [=](Asm& a) { Local(a, d, inc, VT_FLOAT).op(OP_POP).pushInt(1).ret(); }, {4, 6}});
        }
        cs.push_back({"load of a local", [=](Asm& a) { Local(a, d).ret(); }, {4, 6}});
        cs.push_back({"local returned", [=](Asm& a) { Local(a, d).pushInt(1).op(OP_ADD_I).ret(); }, {4, 6}});
    }
    cs.push_back({"add and return", [](Asm& a) { Local(a, -3); Local(a, -2); a.op(OP_ADD_I).ret(); }, {INT_MAX, 1}});
    cs.push_back({"add of a string and return", [](Asm& a) { Local(a, -3); a.pushStr("s").op(OP_ADD_I).ret(); }, {1, 2}});
    cs.push_back({"add and return through a finally block", [](Asm& a) {
        a.jump(OP_FINALLY, "fin"); Local(a, -3); Local(a, -2); a.op(OP_ADD_I).ret();
        a.label("fin").pushInt(3); ToGlobal(a, "@fin@T").ret(); }, {1, 2}});
    cs.push_back({"local returned through a finally block", [](Asm& a) {
        a.jump(OP_FINALLY, "fin"); Local(a, -2).ret();
        a.label("fin").pushInt(3); ToGlobal(a, "@fin@T").ret(); }, {1, 2}});
    cs.push_back({"too few values for the operator", [](Asm& a) { a.op(OP_POP).op(OP_POP).op(OP_POP).pushInt(1).op(OP_ADD_I).ret(); }, {1, 2}});
    cs.push_back({"too few values for the compare", [](Asm& a) {
        a.op(OP_POP).op(OP_POP).op(OP_POP).pushInt(1).op(OP_LT_I).jump(OP_JF, "end").pushInt(1).ret(); }, {1, 2}});
    cs.push_back({"too few values for the literal compare", [](Asm& a) {
        a.op(OP_POP).op(OP_POP).op(OP_POP).pushInt(1).op(OP_LT_I).jump(OP_JT, "end").pushInt(1).ret(); }, {1, 2}});
    return cs;
}

TEST_F(Fused, EverySequenceRunsAsItsInstructionsOneByOne)
{
    for (const Case& c : Cases()) {
        std::vector<uint8_t> file = Program(c);
        std::string plain = RunOnce(file, false, "f", c.args);
        std::string fused = RunOnce(file, true, "f", c.args);
        ASSERT_EQ(fused, plain) << c.what << " (" << c.args[0] << ", " << c.args[1] << ")";
    }
}

// The parameter check of one parameter, and calls whose callee checks it.
TEST_F(Fused, OneParameterCheckAsThePlainCheck)
{
    for (int argc : {0, 1, 2}) {
        for (bool asString : {false, true}) {
            SCOPED_TRACE(std::to_string(argc) + (asString ? " string" : " int"));
            Asm a;
            a.lineCount = 10;
            a.func("g").op(OP_LINE).i16(2).types(OP_PARAMS, {VT_INT});
            Local(a, -2).pushInt(1).op(OP_ADD_I).ret();
            a.func("f");
            for (int k = 0; k < argc; ++k) {
                if (asString) a.pushStr("p"); else a.pushInt(10 + k);
            }
            a.call("g", argc).ret();
            std::vector<uint8_t> file = a.object();
            EXPECT_EQ(RunOnce(file, true, "f", {}), RunOnce(file, false, "f", {}));
        }
    }
}

// ---- random streams made of the sequences ----

// A random function body built from pieces that form the fused sequences, with unusual
// operands mixed in: locals of every type and outside the frame, literals at the edges,
// strings and floats where ints are usual, lines inside and past the marks, forward jumps,
// finally blocks and calls of the next function.
void RandomBody(Asm& a, std::mt19937& rng, const std::string& p, int fn, int functions)
{
    auto pick = [&](int n) { return int(rng() % uint32_t(n)); };
    const int32_t literals[] = {0, 1, -1, 2, 7, 31, 33, INT_MIN, INT_MAX, 100};
    const int cmps[] = {OP_LT_I, OP_LE_I, OP_GT_I, OP_GE_I, OP_EQ_I, OP_NE_I};
    const int ariths[] = {OP_MUL_I, OP_DIV_I, OP_MOD_I, OP_ADD_I, OP_SUB_I, OP_SHR_I, OP_SHL_I, OP_XOR_I, OP_BAND_I, OP_BOR_I};
    const int assigns[] = {OP_SET_I_D, OP_SET_I_D, OP_ADDSET_I_D, OP_SUBSET_I_D, OP_MULSET_I_D, OP_DIVSET_I_D,
                           OP_MODSET_I_D, OP_SHLSET_I_D, OP_SHRSET_I_D, OP_ANDSET_I_D, OP_XORSET_I_D, OP_ORSET_I_D,
                           OP_SET_I, OP_ADDSET_I};
    auto slot = [&]() { return pick(10) == 0 ? pick(12) - 6 : pick(5) - 3; };   // mostly inside the frame
    auto local = [&]() {
        int r = pick(12);
        int inc = r == 0 ? 1 + pick(4) : 0, type = r == 1 ? VT_FLOAT : r == 2 ? VT_STRING : VT_INT;
        Local(a, slot(), inc, type);
    };
    auto value = [&]() {
        switch (pick(8)) {
        case 0: a.pushFloat(float(pick(9)) - 4.5f); break;
        case 1: a.pushStr(pick(2) ? "ab" : ""); break;
        case 2: case 3: a.pushInt(literals[pick(10)]); break;
        default: local(); break;
        }
    };
    int count = 8 + pick(24);
    for (int i = 0; i < count; ++i) {
        a.label(p + std::to_string(i));
        auto forward = [&]() { return p + std::to_string(i + 1 + pick(count - i)); };
        switch (pick(13)) {
        case 0: a.op(OP_LINE).i16(pick(10) == 0 ? 50 + pick(10) : pick(20)); break;
        case 1: value(); value(); a.op(cmps[pick(6)]).jump(pick(2) ? OP_JF : OP_JT, forward()); break;
        case 2: local(); a.pushInt(literals[pick(10)]).op(cmps[pick(6)]).jump(pick(2) ? OP_JF : OP_JT, forward()); break;
        case 3: local(); value(); a.op(ariths[pick(10)]); break;
        case 4: local(); value(); a.op(ariths[pick(10)]); ToLocal(a, assigns[pick(14)], slot()); break;
        case 5: value(); ToLocal(a, assigns[pick(14)], slot()); break;
        case 6: local(); a.op(OP_POP); break;
        case 7: value(); break;
        case 8: local(); a.var(OP_SET_I_D, VarFlags(0, 0, SC_GLOBAL, VT_INT), VarHash("@g@T") + uint32_t(pick(3))); break;
        case 9:
            if (fn + 1 < functions) { value(); a.call("f" + std::to_string(fn + 1), pick(3), pick(2)); }
            break;
        case 10: local(); local(); a.op(OP_ADD_I).ret(); break;
        case 11: local(); a.ret(); break;
        case 12: if (pick(4) == 0) a.jump(OP_FINALLY, forward()); else a.op(ariths[pick(10)]); break;
        }
    }
    a.label(p + std::to_string(count)).pushInt(fn).ret();
}

TEST_F(Fused, RandomStreamsRunAsTheirInstructionsOneByOne)
{
    std::mt19937 rng(::testing::GTEST_FLAG(random_seed) ? uint32_t(::testing::GTEST_FLAG(random_seed)) : 2024u);
    int returned = 0;
    for (int round = 0; round < 3000; ++round) {
        Asm a;
        a.lineCount = 30;
        const int functions = 3;
        for (int fn = 0; fn < functions; ++fn) {   // append: GCC 12 warns falsely (-Wrestrict) on "literal" + a temporary string
            a.func(std::string("f").append(std::to_string(fn)));
            if (rng() % 2) a.op(OP_LINE).i16(int(rng() % 30));
            a.types(OP_PARAMS, {VT_INT, VT_INT}).types(OP_LOCALS, {VT_INT, VT_STRING, VT_FLOAT});
            RandomBody(a, rng, std::string("f").append(std::to_string(fn)) + "_", fn, functions);
        }
        std::vector<uint8_t> file = a.object();
        std::vector<int32_t> args = {int32_t(rng() % 9) - 4, int32_t(rng() % 9) - 4};
        std::string plain = RunOnce(file, false, "f0", args);
        std::string fused = RunOnce(file, true, "f0", args);
        ASSERT_EQ(fused, plain) << "round " << round;
        returned += plain.rfind("returned", 0) == 0;
    }
    EXPECT_GT(returned, 1000);   // most streams run to their end
}

// ---- line stamps ----

// A loop of lines without calls out (their marks known set, they run on their stamps): each
// run after the marks were cleared marks every line again, also after the stamps' numbers came
// round to the ones the lines carry.
TEST_F(Fused, LinesMarkAgainAfterTheirMarksWereCleared)
{
    Asm a;
    a.lineCount = 8;
    // $f(): do { line 3; _i += 1; line 4 } while (_i < 3); line 5; return _i
    // $g(): do { line 6; _i += 1 } while (_i < 3); return _i   (the last line run is a repeat)
    for (const char* fn : {"f", "g"}) {
        bool f = fn[0] == 'f';
        a.func(fn).types(OP_LOCALS, {VT_INT});
        a.label(std::string(fn) + "top").op(OP_LINE).i16(f ? 3 : 6).pushInt(1);
        ToLocal(a, OP_ADDSET_I_D, 0);
        if (f) a.op(OP_LINE).i16(4);
        Local(a, 0).pushInt(3).op(OP_LT_I).jump(OP_JT, std::string(fn) + "top");
        if (f) a.op(OP_LINE).i16(5);
        Local(a, 0).ret();
    }
    ScriptObject* o = a.load("stamps");
    ASSERT_TRUE(o && o->readMarks);
    for (int pass = 0; pass < 3; ++pass) {
        SCOPED_TRACE(pass);
        std::memset(o->readMarks->bits, 0, size_t(o->readMarks->byteSize));
        if (pass == 2) {   // the next stretch gets the number that f's first line carries
            uint16_t carried;
            std::memcpy(&carried, o->range->xops + o->range->lines[0] + 2, 2);
            ASSERT_NE(carried, 0);
            while (NewLineStretch() != (carried == 1 ? 0xFFFE : carried - 1)) {}
        }
        EXPECT_EQ(CallInt("f"), 3);
        EXPECT_EQ(g_alreadyRead, 0);                // line 5 at its first visit
        EXPECT_EQ(o->readMarks->bits[0], (1u << 3) | (1u << 4) | (1u << 5));
        EXPECT_EQ(CallInt("g"), 3);
        EXPECT_EQ(g_alreadyRead, 1);                // line 6 at its third visit
        EXPECT_EQ(o->readMarks->bits[0], (1u << 3) | (1u << 4) | (1u << 5) | (1u << 6));
    }
}

// A loop running in another thread than the main one sets no marks and leaves the flag.
TEST_F(Fused, LinesOfAnotherThreadSetNoMarks)
{
    Asm a;
    a.lineCount = 8;
    a.func("f").types(OP_LOCALS, {VT_INT});
    a.label("top").op(OP_LINE).i16(3).pushInt(1);
    ToLocal(a, OP_ADDSET_I_D, 0);
    Local(a, 0).pushInt(5).op(OP_LT_I).jump(OP_JT, "top");
    a.op(OP_LINE).i16(4).builtin("is_read", 0).ret();
    ScriptObject* o = a.load("other");
    ASSERT_TRUE(o && o->readMarks);
    EXPECT_EQ(CallInt("f"), 0);   // the main thread marks lines 3 and 4
    std::memset(o->readMarks->bits, 0, size_t(o->readMarks->byteSize));
    ScriptThread* t = NewScriptThread(5);
    MakeCurrent(t);
    g_frame->pc = LookupFunction(FnHash("f"));
    g_alreadyRead = 1;
    g_yield = 0;
    RunThread(t);
    EXPECT_EQ(t->stack[t->frames[0].stackTop - 1].payload, 1u);   // the flag as it was
    EXPECT_EQ(o->readMarks->bits[0], 0u);
    ReleaseThread(t);
}

} // namespace
