// test_robustness.cpp -- hostile objects: random damage to a valid file never gets past the
// loader unchecked, and random instruction streams that do load run without touching memory
// outside their buffers (the sanitizers watch) and leave no block behind.
#include "fixture.h"
#include <random>
#include <csignal>
#include <sys/time.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

class Robustness : public VmTest {};

// Every opcode except the ones that call out (functions, built-ins) or wait for a click:
// the streams must end by themselves when every jump goes forward.
std::vector<const OpcodeInfo*> RunnableOpcodes()
{
    std::vector<const OpcodeInfo*> ops;
    for (int code = 0; code < 0x900; ++code) {
        const OpcodeInfo* info = FindOpcode(uint16_t(code));
        if (!info) continue;
        if (code == OP_CTRL || code == OP_TEXT || code == OP_MSG) continue;
        ops.push_back(info);
    }
    return ops;
}

// A random stream whose jumps go forward to instruction starts; with wild, to any offset
// nearby; with loops, to any instruction start of the function (backward too).
std::vector<uint8_t> RandomObject(std::mt19937& rng, bool wild, bool loops = false)
{
    static const std::vector<const OpcodeInfo*> ops = RunnableOpcodes();
    auto pick = [&](int n) { return int(rng() % uint32_t(n)); };
    const uint32_t hashes[] = {VarHash("@a@T"), VarHash("@b@T"), VarHash("%c@T"), VarHash("#d@T")};
    // Built-ins that only make values or reach variables; functions call only later ones.
    static const char* const builtins[] = {"int_array", "float_array", "string_array", "int_array_copy",
                                           "string_array_copy", "get_variable", "get_variable_or_zero",
                                           "set_variable", "int_array_empty", "is_read", "no_such_builtin"};
    Asm a;
    for (int fn = 0; fn < 3; ++fn) {
    std::string p = "f" + std::to_string(fn) + "_";
    a.func(fn == 0 ? "f" : "f" + std::to_string(fn));
    int count = 10 + pick(40);
    for (int i = 0; i < count; ++i) {
        a.label(p + std::to_string(i));
        const OpcodeInfo* info = ops[size_t(pick(int(ops.size())))];
        while (info->form == OPF_CALL && fn == 2) info = ops[size_t(pick(int(ops.size())))];
        a.op(info->code);
        auto forward = [&]() { return p + std::to_string(loops ? pick(count + 1) : i + 1 + pick(count - i)); };
        switch (info->form) {
        case OPF_NONE: break;
        case OPF_I16: a.i16(pick(64) - 8); break;
        case OPF_I32: a.i32(int32_t(rng()) % 100); break;
        case OPF_F32: a.f32(float(pick(2000)) / 7.0f - 100.0f); break;
        case OPF_REL:
            if (wild) a.i32(pick(64) - 32);
            else a.relTo(forward());
            break;
        case OPF_STR: {
            int n = pick(6);
            a.i16(n + 1);
            for (int k = 0; k < n; ++k) a.u8(uint8_t('A' + pick(26)));
            a.u8(0);
            break;
        }
        case OPF_VAR: {
            int dims = 1 + pick(3);
            int elem = info->code >= kOpElemKeep && info->code < kOpElemDiscard + 0x58;
            if (info->code == OP_LOAD_ELEM) elem = 1;
            int type = elem ? pick(3) : pick(6);
            int scope = pick(4);
            a.i16(VarFlags(pick(5), pick(4), scope, type, elem ? dims : 0));
            a.i32(hashes[pick(4)]);
            a.i16(scope == SC_LOCAL ? pick(8) - 4 : pick(3));
            break;
        }
        case OPF_TYPES: {
            int n = pick(4);
            a.i16(n);
            for (int k = 0; k < n; ++k) a.u8(uint8_t(pick(6)));
            break;
        }
        case OPF_TABLE: {
            int n = 1 + pick(3);
            a.i16(n);
            for (int k = 0; k < n; ++k) a.relTo(forward());
            break;
        }
        case OPF_CALL: {
            // Calls go to a later function only: every stream ends.
            int target = fn + 1 + pick(2 - fn);
            a.i32(FnHash("f" + std::to_string(target))).i32(0).i16(pick(4));
            break;
        }
        case OPF_BUILTIN:
            a.i32(BuiltinId(builtins[pick(int(sizeof builtins / sizeof builtins[0]))])).i16(pick(4));
            break;
        default: break;
        }
    }
    a.label(p + std::to_string(count));
    a.pushInt(0).ret();
    }
    return a.object();
}

TEST_F(Robustness, RandomStreamsRunSafely)
{
    std::mt19937 rng(::testing::GTEST_FLAG(random_seed) ? uint32_t(::testing::GTEST_FLAG(random_seed)) : 12345u);
    int loaded = 0, refused = 0;
    for (int round = 0; round < 1500; ++round) {
        ResetVmForTest();
        bool wild = round % 4 == 3;   // jumps anywhere: loaded (or refused) but not run
        std::vector<uint8_t> f = RandomObject(rng, wild);
        if (!LoadObjectFromMemory("r", f.data(), f.size())) { ++refused; continue; }
        ++loaded;
        if (wild) continue;
        Value r;
        if (VmCallForTest(FnHash("f"), nullptr, 0, &r, 3)) ValueRelease(r);
        while (g_threadList) ReleaseThread(g_threadList);
        ResetVmForTest();
        ASSERT_EQ(LiveBlockCount(), 0u) << "round " << round;
    }
    EXPECT_GT(loaded, 800);    // the forward-only streams are valid objects
    EXPECT_GT(refused, 0);     // some wild jumps land inside instructions
}

TEST_F(Robustness, StreamsWithJumpsAnywhereRunSafelyInAChild)
{
    // Jumps in every direction may loop for ever, which a script may do: each object runs in
    // a child process that an alarm ends. Any other end than a normal exit or the alarm (a
    // sanitizer report, a crash) fails.
    std::mt19937 rng(::testing::GTEST_FLAG(random_seed) ? uint32_t(::testing::GTEST_FLAG(random_seed)) : 99u);
    int ran = 0, looped = 0;
    for (int round = 0; round < 600 && ran < 60; ++round) {
        ResetVmForTest();
        std::vector<uint8_t> f = RandomObject(rng, false, true);
        if (!LoadObjectFromMemory("w", f.data(), f.size())) continue;
        ++ran;
        std::fflush(nullptr);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int devnull = open("/dev/null", O_WRONLY);
            if (devnull >= 0) dup2(devnull, 2);
            itimerval limit = {{0, 0}, {0, 200000}};   // 0.2 s
            setitimer(ITIMER_REAL, &limit, nullptr);
            Value r;
            if (VmCallForTest(FnHash("f"), nullptr, 0, &r, 3)) ValueRelease(r);
            ResetVmForTest();
            _exit(LiveBlockCount() == 0 ? 0 : 3);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        bool fine = (WIFEXITED(status) && WEXITSTATUS(status) == 0) || (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM);
        EXPECT_TRUE(fine) << "round " << round << " status " << status;
        if (WIFSIGNALED(status)) ++looped;
    }
    EXPECT_GT(ran, 10);
    RecordProperty("looped", looped);
}

TEST_F(Robustness, RandomDamageToAValidFile)
{
    std::mt19937 rng(777);
    Asm a;
    a.func("f").types(OP_PARAMS, {VT_INT}).types(OP_LOCALS, {VT_STRING, VT_INT_ARRAY});
    a.pushStr("abc").var(OP_SET_S_D, VarFlags(0, 0, SC_LOCAL, VT_STRING), 0, 0);
    a.pushInt(1).table({"x", "y"}).label("x").pushInt(2).jump(OP_JMP, "y").label("y");
    a.var(OP_LOAD, VarFlags(3, 0, SC_GLOBAL, VT_INT), VarHash("@g@T"), 0).op(OP_POP).pushInt(0).ret();
    a.entry = "fn:f";
    const std::vector<uint8_t> good = a.object();
    int accepted = 0;
    for (int round = 0; round < 3000; ++round) {
        std::vector<uint8_t> f = good;
        int hits = 1 + int(rng() % 3);
        for (int k = 0; k < hits; ++k) f[rng() % f.size()] ^= uint8_t(1 + rng() % 255);
        if (rng() % 8 == 0) f.resize(rng() % f.size());
        ScriptObject* o = LoadObjectFromMemory("d", f.data(), f.size());
        if (o) {
            ++accepted;
            // Whatever was accepted decodes within its code: its function offsets and
            // entry point lie inside it.
            for (int32_t i = 0; i < o->functionCount; ++i) {
                uint32_t off;
                std::memcpy(&off, o->functions + 8 * i + 4, 4);
                EXPECT_LT(off, uint32_t(o->codeSize));
            }
            EXPECT_LT(o->entryOffset, o->codeSize);
        }
        if (round % 100 == 99) ResetVmForTest();
    }
    EXPECT_GT(accepted, 0);
}

} // namespace
