// builtin_call.h -- tests call a built-in as a script's call instruction does: the arguments
// pushed last first (the first ends on top), the call, then the result, or the note that the
// built-in blocked (it asked to run again in the thread's next turn; its arguments are dropped).
// The current thread's frame needs a program counter a blocking built-in can step back from.
#pragma once
#include "services/services.h"
#include "vm/frameloop.h"
#include "vm/thread.h"
#include "vm/vm.h"
#include <gtest/gtest.h>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

// An argument: an int, a float, a string, or any value (an array; its reference moves to the
// call, so a test that keeps the array passes a reference of its own: ValueArg).
extern std::string g_lastScriptError;

// A script thread to call built-ins from, in product mode (script errors are recorded in
// g_lastScriptError, no retry box): Begin makes it the current thread, its frame at a program
// counter that a blocking built-in can step back from; End releases it and restores the mode.
struct BuiltinThread {
    ScriptThread* thread = nullptr;
    uint8_t code[32] = {};
    int oldRunMode = 1;
    void Begin()
    {
        oldRunMode = g_runMode;
        g_runMode = 1;
        g_lastScriptError.clear();
        ResetLoopState();
        thread = NewScriptThread(0);
        MakeCurrent(thread);
        g_frame->pc = code + 16;
    }
    void End()
    {
        g_frame->pc = nullptr;
        ReleaseThread(thread);
        MakeCurrent(nullptr);
        g_runMode = oldRunMode;
        ResetLoopState();
    }
};

using BuiltinArg = std::variant<int32_t, float, std::string, Value>;

inline Value ValueArg(int32_t type, uint32_t handle)
{
    Value v{0, type, SC_LOCAL, handle};
    ValueRetain(v);
    return v;
}

struct BuiltinResult {
    bool blocked = false;
    int32_t value = 0;
    std::string text;   // a string result
};

inline BuiltinResult CallBuiltinForTest(const char* name, const std::vector<BuiltinArg>& args)
{
    for (size_t i = args.size(); i-- > 0;) {
        if (auto* n = std::get_if<int32_t>(&args[i])) vm_push_int(*n);
        else if (auto* f = std::get_if<float>(&args[i])) vm_push_float(*f);
        else if (auto* t = std::get_if<std::string>(&args[i])) vm_push_string(t->c_str());
        else vm_push_value(std::get<Value>(args[i]));
    }
    int32_t base = g_frame->stackTop - int32_t(args.size());
    const uint8_t* pc = g_frame->pc;
    CallBuiltin(BuiltinId(name), int(args.size()), true);
    BuiltinResult r;
    if (g_frame->pc != pc) {
        r.blocked = true;
        g_frame->pc = pc;
        while (g_frame->stackTop > base) vm_pop();
        return r;
    }
    EXPECT_EQ(g_frame->stackTop, base + 1) << name;
    Value v = vm_top();
    r.value = int32_t(v.payload);
    if (v.type == VT_STRING) r.text = StrText(v.payload);
    vm_pop();
    return r;
}
