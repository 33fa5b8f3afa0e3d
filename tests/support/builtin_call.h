// builtin_call.h -- tests call a built-in as a script's call instruction does: the arguments
// pushed last first (the first ends on top), the call, then the result, or the note that the
// built-in blocked (it asked to run again in the thread's next turn; its arguments are dropped).
// The current thread's frame needs a program counter a blocking built-in can step back from.
#pragma once
#include "vm/thread.h"
#include "vm/vm.h"
#include <gtest/gtest.h>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

using BuiltinArg = std::variant<int32_t, std::string>;

struct BuiltinResult {
    bool blocked = false;
    int32_t value = 0;
    std::string text;   // a string result
};

inline BuiltinResult CallBuiltinForTest(const char* name, const std::vector<BuiltinArg>& args)
{
    for (size_t i = args.size(); i-- > 0;) {
        if (auto* n = std::get_if<int32_t>(&args[i])) vm_push_int(*n);
        else vm_push_string(std::get<std::string>(args[i]).c_str());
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
