// test_objects.cpp -- object files: names, checks of damaged objects, the "X" variant,
// reloading into the same record, read-mark binding, function lookup and the built-ins
// that load and call objects.
#include "fixture.h"

namespace {

class Objects : public VmTest {};

// Folders go with either separator, the rest is upper-cased, and the last extension alone gives
// way to .VKO: Sub.Name.vks keeps its inner dot and becomes SUB.NAME.VKO.
TEST_F(Objects, NamesAreNormalised)
{
    const std::pair<const char*, const char*> cases[] = {
        {"start", "START.VKO"},
        {"scenario\\abc.txt", "ABC.VKO"},
        {"dir/Sub.Name.vks", "SUB.NAME.VKO"},
        {"表示", "表示.VKO"},   // 表 ends in the byte 0x5C: not a folder separator
    };
    for (auto [in, out] : cases) {
        char norm[128];
        EXPECT_TRUE(NormaliseObjectName(in, norm));
        EXPECT_STREQ(norm, out) << in;
    }
    // The buffer of 128 bytes holds 127 characters and the NUL. A name of 200 characters makes the
    // call return false, yet the buffer still gets a terminated, cut name, so a caller may report
    // the problem and carry on with it.
    char norm[128];
    std::string longName(200, 'a');
    EXPECT_FALSE(NormaliseObjectName(longName.c_str(), norm));
    EXPECT_EQ(std::strlen(norm), 127u);
}

// Builds the raw object bytes of a patch applied to a valid object.
std::vector<uint8_t> ValidObject()
{
    // Byte offsets used by the cases below: the push takes bytes 0 to 5 of the code, the jump 6 to
    // 11 and the return 12 to 13. With an entry set and one function present, each header field
    // starts out with a valid value, so a case fails for the one field it overwrites.
    Asm a;
    a.func("f").pushInt(1).jump(OP_JT, "x").label("x").ret();
    a.entry = "fn:f";
    return a.object();
}

// Overwrites four bytes in the machine's byte order without a bounds check; the caller keeps at +
// 4 within the file.
void Put32(std::vector<uint8_t>& f, size_t at, int32_t v) { std::memcpy(f.data() + at, &v, 4); }

// Positions patched here: signature in bytes 0 to 15, entry at 16, line count at 20, function
// count at 24, then the function table from 28 with 8 bytes per function (its code offset in the
// second half). With one function the code size follows at 36 and the code at 40. A second
// function would move these last two by 8.
TEST_F(Objects, DamagedObjectsAreRefused)
{
    // Each case builds its bytes anew, so no damage carries over from one case to the next.
    struct C { const char* what; std::function<std::vector<uint8_t>()> make; };
    const C cases[] = {
        {"short file", [] { auto f = ValidObject(); f.resize(20); return f; }},
        {"wrong signature", [] { auto f = ValidObject(); f[9] = 'Y'; return f; }},
        {"signature without its NUL", [] { auto f = ValidObject(); f[15] = ' '; return f; }},
        {"negative function count", [] { auto f = ValidObject(); Put32(f, 24, -1); return f; }},
        {"function table beyond the file", [] { auto f = ValidObject(); Put32(f, 24, 0x10000000); return f; }},
        {"code size beyond the file", [] { auto f = ValidObject(); Put32(f, 36, 1000); return f; }},
        {"negative code size", [] { auto f = ValidObject(); Put32(f, 36, -5); return f; }},
        {"negative line count", [] { auto f = ValidObject(); Put32(f, 20, -1); return f; }},
        // more marks than the read-marks file takes back: their record would be written at
        // shutdown and then refuse every record after it at the next start
        {"line count beyond any script", [] { auto f = ValidObject(); Put32(f, 20, 0x7FFFFFFF); return f; }},
        {"entry outside the code", [] { auto f = ValidObject(); Put32(f, 16, 5000); return f; }},
        {"entry inside an instruction", [] { auto f = ValidObject(); Put32(f, 16, 2); return f; }},
        {"function offset inside an instruction", [] { auto f = ValidObject(); Put32(f, 32, 3); return f; }},
        {"jump into an operand", [] {
             // The distance is written raw because a label would resolve to a proper instruction
             // start. Counted from the end of the six-byte jump, -3 gives byte 3, in the middle of
             // the jump's own operand.
             Asm a; a.func("f").op(OP_JMP).i32(-3).ret(); return a.object(); }},
        {"jump outside the code", [] {
             Asm a; a.func("f").op(OP_JMP).i32(100).ret(); return a.object(); }},
        {"jump to the end of the code", [] {
             // Distance 0 leads to byte 6, just behind the only instruction. A jump there is
             // refused because execution would run on past the code, although the same position is
             // accepted as a resume point further down.
             Asm a; a.func("f").op(OP_JMP).i32(0); return a.object(); }},
        {"operand cut off", [] {
             // The operand of this push is four bytes long and only two are written.
             Asm a; a.func("f").op(OP_PUSH_INT).i16(1); return a.object(); }},
        {"string longer than the code", [] {
             // The length says 50 characters but a single one follows, so the check has to compare
             // the length with the bytes left before stepping over the string.
             Asm a; a.func("f").op(OP_PUSH_STR).i16(50).u8('a'); return a.object(); }},
        {"odd byte at the end", [] {
             // Opcodes are two bytes wide; the one byte left after the return cannot hold another.
             Asm a; a.func("f").ret().u8(0); return a.object(); }},
        {"table jump without entries", [] {
             Asm a; a.func("f").op(OP_TABLE).i16(0).ret(); return a.object(); }},
        {"table entry into an operand", [] {
             // One entry makes the instruction 2 + 2 + 4 = 8 bytes long, so -2 from its end points
             // at byte 6, inside the entry itself.
             Asm a; a.func("f").op(OP_TABLE).i16(1).i32(-2).ret(); return a.object(); }},
        {"click target outside", [] {
             Asm a; a.func("f").op(OP_CLICK_LEFT).i32(-1000).ret(); return a.object(); }},
        {"variable scope 5", [] {
             Asm a; a.func("f").var(OP_LOAD, VarFlags(0, 0, 5, 0), 1).ret(); return a.object(); }},
        {"variable type 7", [] {
             Asm a; a.func("f").var(OP_LOAD, VarFlags(0, 0, 1, 7), 1).ret(); return a.object(); }},
        {"element with no index", [] {
             // The number of indices sits in the flags and is checked at both ends: 0 here, 4 in
             // the next case, which also uses a store in place of a load.
             Asm a; a.func("f").var(OP_LOAD_ELEM, VarFlags(0, 0, 1, 0, 0), 1).ret(); return a.object(); }},
        {"element with four indices", [] {
             Asm a; a.func("f").var(OP_ESET_I, VarFlags(0, 0, 1, 0, 4), 1).ret(); return a.object(); }},
        {"reserved opcode FFFF", [] {
             Asm a; a.func("f").op(0xFFFF).ret(); return a.object(); }},
    };
    for (const C& c : cases) {
        std::vector<uint8_t> f = c.make();
        // Taken anew for each case, so an earlier refusal cannot pass for this one's report.
        int before = NewErrors();
        EXPECT_EQ(LoadObjectFromMemory("bad", f.data(), f.size()), nullptr) << c.what;
        EXPECT_GT(NewErrors(), before) << c.what;
        EXPECT_TRUE(LastErrorHas("VelkinObj : ファイル [bad] の読み込みで失敗しました")) << c.what;
        EXPECT_FALSE(LastObjectError().empty()) << c.what;
    }
    // A refused object must leave no half-built record behind, since function lookup goes through
    // the loaded objects.
    EXPECT_EQ(g_objectList, nullptr);
    // The counter-check: the unpatched bytes load, so the refusals above come from the patches and
    // not from the base object.
    std::vector<uint8_t> f = ValidObject();
    EXPECT_NE(LoadObjectFromMemory("good", f.data(), f.size()), nullptr);
}

TEST_F(Objects, ResumePointsAreInstructionStarts)
{
    Asm a;
    a.func("f").pushInt(1).op(OP_POP).ret();   // instructions at 0, 6 and 8; the end at 10
    ScriptObject* o = a.load();
    ASSERT_TRUE(o);
    // Offset 10 lies behind the last instruction and still counts, while -1 and 11 lie just
    // outside the code. Offsets 1, 5 and 9 fall inside instructions.
    const std::pair<int64_t, bool> cases[] = {{0, true}, {1, false}, {5, false}, {6, true}, {8, true},
                                              {9, false}, {10, true}, {11, false}, {-1, false}};
    for (auto [offset, ok] : cases) EXPECT_EQ(IsResumePoint(o, offset), ok) << offset;
    EXPECT_FALSE(IsResumePoint(nullptr, 0));
}

TEST_F(Objects, HostileCallCacheInTheFileIsIgnored)
{
    Asm a;
    a.func("one").pushInt(1).ret();
    a.func("f");
    // Remembers where the call starts: the function before it takes 6 + 2 bytes, so this is 8.
    size_t at = a.here();
    a.call("one", 0).ret();
    std::vector<uint8_t> file = a.object();
    // Two functions make the table 16 bytes, so the code starts at 48. The cache index follows the
    // call's opcode (2 bytes) and a 4-byte operand, which puts the patch at 48 + 8 + 6 = 62. If
    // the loader kept the stored value, the first call would use it as an index far out of range.
    size_t codeStart = 32 + 8 * 2;
    Put32(file, codeStart + at + 2 + 4, 0x7FFFFFFF);   // a cache index no run ever made
    ASSERT_TRUE(LoadObjectFromMemory("t", file.data(), file.size()));
    EXPECT_EQ(CallInt("f"), 1);
}

TEST_F(Objects, ScrambledObjectOf1500Bytes)
{
    // The length is chosen to pass the 1024 bytes after which the key repeats: a push of 6 bytes,
    // 746 fillers of 2 bytes each and a return of 2 make 1500.
    Asm a;
    a.func("f").pushInt(42);
    while (a.here() < 1500 - 2) a.op(OP_UNARY_NOP_1A8);
    a.ret();
    ASSERT_EQ(a.here(), 1500u);
    std::vector<uint8_t> file = a.object(true);
    std::vector<uint8_t> plain = a.bytecode();
    const uint8_t* key = ScrambleKey();
    // One function, so the code starts at 40. The samples take both ends of the code and both
    // sides of the wrap; the last one, 1499, meets key byte 475.
    size_t codeStart = 32 + 8;
    for (size_t i : {size_t(0), size_t(1023), size_t(1024), size_t(1499)})
        EXPECT_EQ(file[codeStart + i], plain[i] ^ key[i % 1024]) << i;   // bytes 1024.. reuse key 0..
    ScriptObject* o = LoadObjectFromMemory("x", file.data(), file.size());
    ASSERT_TRUE(o);
    // The loaded code must equal the unscrambled bytes exactly; a wrong key position after the
    // wrap would show here even if the fillers happened to run.
    EXPECT_EQ(0, std::memcmp(o->code, plain.data(), plain.size()));
    EXPECT_EQ(CallInt("f"), 42);
}

TEST_F(Objects, ReloadUsesTheSameRecordAndKeepsOldCodeAlive)
{
    Asm v1;
    v1.func("f").op(OP_LINE).i16(1).pushInt(1).ret();
    v1.lineCount = 10;
    ScriptObject* o = v1.load("same");
    ASSERT_TRUE(o);
    // Loaded second, so it heads the object list. That lets the test tell a reload that keeps its
    // place from one that inserts the record again at the front.
    ScriptObject* other = Asm().func("g").ret().load("other");
    ASSERT_TRUE(other);
    EXPECT_EQ(CallInt("f"), 1);
    ReadMarks* marks = o->readMarks;
    ASSERT_TRUE(marks);
    EXPECT_EQ(marks->bits[0], 1u << 1);
    // A thread stands in the old code when the object is read again.
    ScriptThread* t = NewScriptThread(0);
    // The address is set by hand and the thread is not run yet, so it still points at the first
    // instruction of the old code while the object is replaced below.
    MakeCurrent(t);
    g_frame->pc = LookupFunction(FnHash("f"));
    const uint8_t* oldCode = o->code;
    Asm v2;
    v2.func("f").pushInt(2).ret();
    v2.lineCount = 10;
    // The other spelling reaches the same record because names are compared after normalising.
    EXPECT_EQ(v2.load("SAME"), o);                    // same record, same place in the list
    EXPECT_NE(o->code, oldCode);
    EXPECT_EQ(g_objectList, other);
    EXPECT_EQ(o->readMarks, marks);                   // same line count: the marks survive
    EXPECT_EQ(marks->bits[0], 1u << 1);
    MakeCurrent(t);
    g_yield = 0;
    RunThread(t);                                     // runs on in the old buffer, which is still there
    ASSERT_TRUE(ThreadExists(t));
    EXPECT_EQ(t->termination, 1);
    // The old code pushes 1 and the new code 2, so the 1 on top of the outermost frame's stack
    // proves which buffer was executed.
    EXPECT_EQ(t->stack[t->frames[0].stackTop - 1].payload, 1u);
    ReleaseThread(t);
    EXPECT_EQ(CallInt("f"), 2);

    Asm v3;
    v3.func("f").pushInt(3).ret();
    v3.lineCount = 12;
    EXPECT_EQ(v3.load("same"), o);
    ASSERT_TRUE(o->readMarks);
    EXPECT_EQ(o->readMarks->lineCount, 12);
    EXPECT_EQ(o->readMarks->bits[0], 0u);             // another line count: cleared marks
    Asm v4;
    v4.func("f").ret();
    // A line count of zero must also unlink the old record from the global list, or marks would
    // remain there for an object that has none.
    EXPECT_EQ(v4.load("same"), o);
    EXPECT_EQ(o->readMarks, nullptr);                 // no lines: no record
    for (ReadMarks* rm = g_readMarksList; rm; rm = rm->next) EXPECT_STRNE(rm->name, "SAME.VKO");
}

// A frame keeps a pointer to the read marks of the object it runs. When a reload replaces that
// record, waiting frames must drop the pointer, or their next line instruction would write into
// released memory.
TEST_F(Objects, ReleasedReadMarksLeaveNoFrameCachePointingAtThem)
{
    Asm v1;
    v1.lineCount = 10;
    v1.func("f").op(OP_LINE).i16(2).pushInt(-1).builtin("wait", 1).ret();   // waits for good
    ScriptObject* o = v1.load("rm");
    ASSERT_TRUE(o);
    ScriptThread* t = RunPrepared("f", [](ScriptThread*) {}, 1, true);
    ASSERT_TRUE(t);
    // The function waits in frame 1, above the outermost frame, and so it is that frame's pointer
    // that is examined.
    ASSERT_EQ(t->depth, 1);
    EXPECT_EQ(t->frames[1].readMarks, o->readMarks);   // cached by the line instruction
    Asm v2;
    v2.lineCount = 20;
    v2.func("f").ret();
    ASSERT_EQ(v2.load("rm"), o);                       // another line count: a new record
    EXPECT_EQ(t->frames[1].readMarks, nullptr);        // looked up again on the next line
    ReleaseThread(t);
}

TEST_F(Objects, FindFunctionPrefersTheCallersObject)
{
    Asm a;
    a.func("dup").pushInt(1).ret();
    a.func("fromA").call("dup", 0).ret();
    ASSERT_TRUE(a.load("A"));
    Asm b;
    b.func("dup").pushInt(2).ret();
    b.func("fromB").call("dup", 0).ret();
    ASSERT_TRUE(b.load("B"));
    // C has no dup of its own, so its call has to be resolved outside. Loaded in the order A, B,
    // C, the newest object with a dup is B, hence 2.
    Asm c;
    c.func("fromC").call("dup", 0).ret();
    ASSERT_TRUE(c.load("C"));
    EXPECT_EQ(CallInt("fromA"), 1);
    EXPECT_EQ(CallInt("fromB"), 2);
    EXPECT_EQ(CallInt("fromC"), 2);   // elsewhere: the most recently loaded object that has it
    // A newer dup elsewhere must not displace the one in the caller's own object.
    Asm d;
    d.func("dup").pushInt(4).ret();
    ASSERT_TRUE(d.load("D"));
    EXPECT_EQ(CallInt("fromA"), 1);
    EXPECT_EQ(LookupFunction(FnHash("nothing")), nullptr);
}

TEST_F(Objects, CrossObjectCalls)
{
    Asm lib;
    // Entry point: returns 100 + its first argument + the argument count.
    lib.func("entry").types(OP_PARAMS, {VT_INT});
    // Slot -2 is the first parameter and slot -1 the argument count. Called with 5 alone this
    // gives 5 + 1 + 100 = 106.
    lib.load(SC_LOCAL, VT_INT, 0, -2).load(SC_LOCAL, VT_INT, 0, -1).op(OP_ADD_I).pushInt(100).op(OP_ADD_I).ret();
    lib.func("twice").types(OP_PARAMS, {VT_INT}).load(SC_LOCAL, VT_INT, 0, -2).pushInt(2).op(OP_MUL_I).ret();
    lib.entry = "fn:entry";
    ASSERT_TRUE(lib.load("lib"));
    Asm noEntry;
    noEntry.func("z").ret();
    ASSERT_TRUE(noEntry.load("noentry"));
    Asm m;
    // Arguments are pushed last to first, so the object name, which the built-in takes first, is
    // on top. It is part of the count of 2 but is not passed on: the entry point sees one
    // argument.
    m.func("f").pushInt(5).pushStr("lib").builtin("load_library", 2).ret();
    m.func("g").pushInt(6).pushInt(int32_t(FnHash("twice"))).pushStr("lib").builtin("call_function", 3).ret();
    m.func("h").pushInt(7).pushStr("$twice@TEST").pushStr("lib").builtin("call_function_name", 3).ret();
    // The 9 lies below the call's two values. If the discarded result of 106 were left on the
    // stack, the return would deliver that instead of the 9.
    m.func("d").pushInt(9).pushInt(5).pushStr("lib").builtin("call_object", 2, false).ret();
    // The 3 is below the name as an argument. The failed call still has to consume both and leave
    // a 0 as its result, or the stack would be out of step with the instructions that follow.
    m.func("n").pushInt(3).pushStr("noentry").builtin("call_object", 1).ret();
    ASSERT_TRUE(m.load("main"));
    EXPECT_EQ(CallInt("f"), 106);
    EXPECT_EQ(CallInt("g"), 12);
    EXPECT_EQ(CallInt("h"), 14);
    EXPECT_EQ(CallInt("d"), 9);    // discard form: the result is dropped
    EXPECT_EQ(CallInt("n"), 0);
    EXPECT_TRUE(LastErrorHas("[noentry]実行関数が設定されていません。"));
}

TEST_F(Objects, GotoObjectAndFunctionRestartTheThread)
{
    Asm lib;
    lib.func("entry").types(OP_PARAMS, {VT_INT, VT_STRING});
    lib.load(SC_LOCAL, VT_INT, 0, -2).var(OP_SET_I_D, VarFlags(0, 0, SC_GLOBAL, VT_INT), VarHash("@got@TEST"));
    lib.load(SC_LOCAL, VT_INT, 0, -1).var(OP_SET_I_D, VarFlags(0, 0, SC_GLOBAL, VT_INT), VarHash("@n@TEST"));
    lib.pushInt(0).ret();
    lib.entry = "fn:entry";
    ASSERT_TRUE(lib.load("lib"));
    Asm m;
    // The 1 and 2 are leftovers that the restart has to clear away. Of the three values counted,
    // the name is used up, leaving 41 as the first parameter and "s" as the second, so @n@TEST
    // becomes 2. The -1 would be returned only if the jump came back.
    m.func("f").pushInt(1).pushInt(2).pushStr("s").pushInt(41).pushStr("lib").builtin("goto_object", 3).pushInt(-1).ret();
    m.func("g").pushStr("t").pushInt(43).pushInt(int32_t(FnHash("entry"))).builtin("goto_function", 3).pushInt(-1).ret();
    m.func("r").pushStr("lib").builtin("restart_object", 1).ret();
    ASSERT_TRUE(m.load("main"));
    ScriptThread* t = RunPrepared("f", [](ScriptThread*) {}, 5, true);
    ASSERT_TRUE(t);
    EXPECT_EQ(GlobalInt("@got@TEST"), 41);
    EXPECT_EQ(GlobalInt("@n@TEST"), 2);
    EXPECT_EQ(t->depth, 0);
    ReleaseThread(t);
    t = RunPrepared("g", [](ScriptThread*) {}, 5, true);
    ASSERT_TRUE(t);
    EXPECT_EQ(GlobalInt("@got@TEST"), 43);
    ReleaseThread(t);
    // This thread is never run; it is there to show that a restart asks other threads to end as
    // well as the calling one.
    ScriptThread* other = NewScriptThread(-1);
    t = RunPrepared("r", [](ScriptThread*) {}, 1, true);
    ASSERT_TRUE(t);
    // The name is kept as the script wrote it, not normalised.
    EXPECT_STREQ(g_restartObject, "lib");
    EXPECT_EQ(other->termination, 1);
    EXPECT_EQ(t->termination, 1);
    ReleaseThread(t);
    ReleaseThread(other);
}

TEST_F(Objects, StartObjectWithoutEntryLeavesNoAddress)
{
    Asm a;
    a.func("f").ret();
    ASSERT_TRUE(a.load("plain"));
    ScriptThread* t = NewScriptThread(0);
    // Must come before StartObject, whose effect is read from the current frame.
    MakeCurrent(t);
    StartObject("plain");
    EXPECT_TRUE(LastErrorHas("[plain]実行関数が設定されていません。"));
    EXPECT_EQ(g_frame->pc, nullptr);
    g_yield = 0;
    RunThread(t);   // returns from the outermost frame: asks the thread to end
    EXPECT_EQ(t->termination, 1);
    ReleaseThread(t);
}

TEST_F(Objects, EditorCommandKeepsThePathOneArgument)
{
    // The template is split into arguments before the placeholders are filled in. The other way
    // round, the blanks in the path would break it into four pieces and give six arguments instead
    // of three.
    auto argv = EditorCommand("\"/opt/my editor/ed\" +%line% %fn%", "/src/a b;rm -rf x.txt", 12);
    ASSERT_EQ(argv.size(), 3u);
    EXPECT_EQ(argv[0], "/opt/my editor/ed");
    EXPECT_EQ(argv[1], "+12");
    EXPECT_EQ(argv[2], "/src/a b;rm -rf x.txt");
}

TEST_F(Objects, SpawnRunsWithoutAShell)
{
    // With waiting requested the result is the program's exit code, here 3; a program that cannot
    // be started gives -1.
    EXPECT_EQ(plat_spawn({"/bin/sh", "-c", "exit 3"}, nullptr, true), 3);
    // An argument with shell syntax is one argument: "test" sees it literally.
    EXPECT_EQ(plat_spawn({"test", "a;b", "=", "a;b"}, "/", true), 0);
    EXPECT_EQ(plat_spawn({"/nonexistent/program"}, nullptr, true), -1);
    // Without waiting the call returns the process number at once, and the exit code has to be
    // collected by polling.
    int pid = plat_spawn({"true"}, nullptr, false);
    ASSERT_GT(pid, 0);
    // Starts at -1 so that the 0 checked at the end can only have come from the finished child.
    int code = -1;
    while (!plat_child_done(pid, &code)) plat_sleep_ms(1);
    EXPECT_EQ(code, 0);
}

} // namespace
