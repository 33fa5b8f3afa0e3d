// fixture.h -- a clean VM for every test: no threads, objects, variables or read marks, and
// no string or array block left alive at the end.
#pragma once
#include "asm.h"
#include "vm/frameloop.h"
#include "services/services.h"
#include "platform/platform.h"
#include <functional>
#include <gtest/gtest.h>
#include <string>

extern std::string g_lastScriptError;
extern int g_scriptErrorCount;

inline void ResetVmForTest()
{
    while (g_threadList) ReleaseThread(g_threadList);
    MakeCurrent(nullptr);
    FreeAllObjects();
    VarTableFree(g_globalVars);
    VarTableFree(g_eternalVars);
    while (g_readMarksList) {
        ReadMarks* rm = g_readMarksList;
        g_readMarksList = rm->next;
        vk_free(rm->bits);
        vk_free(rm);
    }
    g_alwaysReadList.clear();
    g_restartObject[0] = 0;
    g_yield = 0;
}

class VmTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        plat_set_headless(true);
        g_runMode = 1;                  // product mode: reports are logged, no boxes
        g_findFunctionRetryLimit = 0;   // a missing function is reported once, then given up
        ResetVmForTest();
        errors = g_scriptErrorCount;
    }
    void TearDown() override
    {
        ResetVmForTest();
        EXPECT_EQ(LiveBlockCount(), 0u) << "string or array blocks leaked";
        g_textHook = nullptr; g_messageHook = nullptr; g_controlHook = nullptr;
    }
    int NewErrors() const { return g_scriptErrorCount - errors; }
    bool LastErrorHas(const char* sjisText) const { return g_lastScriptError.find(sjisText) != std::string::npos; }

    // Calls fn of the loaded objects with int arguments and returns the result (released).
    Value Call(const std::string& fn, std::vector<Value> args = {})
    {
        Value r{};
        ok = VmCallForTest(FnHash(fn), args.data(), int(args.size()), &r);
        for (const Value& a : args) ValueRelease(a);
        last = r;
        if (r.type == VT_STRING) lastText = StrText(r.payload);
        ValueRelease(r);
        return r;
    }
    int32_t CallInt(const std::string& fn, std::vector<Value> args = {}) { return int32_t(Call(fn, args).payload); }

    // Runs fn on a main thread prepared by prep, turn by turn until it returns (or turns run
    // out); the result is left in `last`. The thread is kept when keep is set.
    ScriptThread* RunPrepared(const std::string& fn, const std::function<void(ScriptThread*)>& prep, int turns = 10,
                              bool keepThread = false)
    {
        return RunPreparedAt(FnHash(fn), prep, turns, keepThread);
    }
    // The same for the function of that full-name hash; null when the thread ended on its own.
    ScriptThread* RunPreparedAt(uint32_t fnHash, const std::function<void(ScriptThread*)>& prep, int turns, bool keepThread)
    {
        ScriptThread* t = NewScriptThread(0);
        MakeCurrent(t);
        vm_push_int(0);
        CallFrame* f0 = g_frame;
        PushFrame(t);
        f0->stackTop -= 1;
        g_frame->pc = LookupFunction(fnHash);
        prep(t);
        for (int i = 0; i < turns; ++i) {
            MakeCurrent(t);
            g_yield = 0;
            RunThread(t);
            if (!ThreadExists(t)) return nullptr;
            if (t->depth == 0 && t->termination) break;
        }
        last = t->frames[0].stackTop > 1 ? t->stack[t->frames[0].stackTop - 1] : Value{};
        if (!keepThread) { ReleaseThread(t); return nullptr; }
        return t;
    }

    static Value Int(int32_t n) { return Value{0, VT_INT, SC_LOCAL, uint32_t(n)}; }
    static Value Flt(float f) { return Value{0, VT_FLOAT, SC_LOCAL, FloatBits(f)}; }
    static Value Str(const char* s) { return Value{0, VT_STRING, SC_LOCAL, NewString(s)}; }

    int errors = 0;
    bool ok = false;
    Value last{};
    std::string lastText;
};

inline Value* Global(const std::string& name) { return VarFindEngineWide(NameHash(name.c_str())); }
inline int32_t GlobalInt(const std::string& name)
{
    Value* v = Global(name);
    return v ? int32_t(v->payload) : INT32_MIN;
}
