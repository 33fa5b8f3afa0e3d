// fixture.h -- a fresh VM for every run-time test: no threads, objects, events or globals,
// a stepped clock (10 ms a pass), product mode, and a main thread made current.
#pragma once
#include "asm.h"
#include "vm/frameloop.h"
#include "vm/object.h"
#include "services/services.h"
#include "platform/platform.h"
#include <gtest/gtest.h>
#include <string>

extern std::string g_lastScriptError;
extern int g_scriptErrorCount;

inline void ClearVm()
{
    while (g_threadList) ReleaseThread(g_threadList);
    MakeCurrent(nullptr);
    FreeAllEvents();
    FreeReadMarks();
    FreeAllObjects();
    VarTableClear(g_globalVars);
    ResetLoopState();
    ResetFrameHooks();
}

struct VmrtTest : ::testing::Test {
    ScriptThread* mainThread = nullptr;
    void SetUp() override
    {
        ClearVm();
        plat_set_clock_step(10);
        plat_set_box_answer(0);
        g_runMode = 1;
        g_findFunctionRetryLimit = 1;
        g_lastScriptError.clear();
        mainThread = NewScriptThread(0);
        MakeCurrent(mainThread);
    }
    void TearDown() override
    {
        ClearVm();
        plat_set_clock_step(0);
        g_runMode = 1;
    }
    // Points the main thread at a function of a loaded object.
    void StartAt(const char* fullName)
    {
        MakeCurrent(mainThread);
        g_frame->pc = LookupFunction(NameHash(fullName));
        ASSERT_NE(g_frame->pc, nullptr) << fullName;
    }
    // Frame-loop passes until the loop returns (its result) or maxPasses have run (0).
    int Run(int maxPasses = 2000)
    {
        for (int i = 0; i < maxPasses; ++i) {
            int r = FramePass();
            if (r) return r;
        }
        return 0;
    }
    // A built-in called directly on the current thread's stack; args[0] is the first argument.
    Value CallDirect(const char* name, std::initializer_list<Value> args)
    {
        MakeCurrent(mainThread);
        std::vector<Value> a(args);
        for (size_t i = a.size(); i-- > 0;) vm_push_value(a[i]);
        int32_t base = g_frame->stackTop - int32_t(a.size());
        CallBuiltin(BuiltinId(name), int(a.size()), true);
        EXPECT_EQ(g_frame->stackTop, base + 1) << name;
        Value r = vm_top();
        vm_drop();
        return r;
    }
    int32_t CallInt(const char* name, std::initializer_list<Value> args)
    {
        Value r = CallDirect(name, args);
        ValueRelease(r);
        return int32_t(r.payload);
    }
    std::string CallStr(const char* name, std::initializer_list<Value> args)
    {
        Value r = CallDirect(name, args);
        std::string s = r.type == VT_STRING ? StrText(r.payload) : "<not a string>";
        ValueRelease(r);
        return s;
    }
};

inline Value I(int32_t n) { return Value{0, VT_INT, SC_LOCAL, uint32_t(n)}; }
inline Value F(float f) { return Value{0, VT_FLOAT, SC_LOCAL, FloatBits(f)}; }
inline Value S(const char* s) { return Value{0, VT_STRING, SC_LOCAL, NewString(s)}; }
