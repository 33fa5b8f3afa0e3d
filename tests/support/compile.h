// compile.h -- tests that run scripts compile them from source with the script compiler (the
// test links it) and load the object as the engine loads one.
#pragma once
#include "tools/compiler/compiler.h"
#include "vm/object.h"
#include <gtest/gtest.h>
#include <string>

// The object compiled from the source; "" (and a failure showing the first diagnostic) when it
// does not compile.
inline std::string CompiledObject(const std::string& source, const std::string& file = "start.vks")
{
    CompileResult c = CompileText(source, file, CompileOptions{});
    if (!c.ok) {
        ADD_FAILURE() << (c.diags.empty() ? std::string("?") : FormatDiag(c.diags[0]));
        return "";
    }
    return std::string(c.object.begin(), c.object.end());
}

// Compiles the source as NAME.vks and loads it as the object NAME; null (and a failure) when it
// does not compile or load.
inline ScriptObject* CompileAndLoad(const char* name, const std::string& source)
{
    std::string object = CompiledObject(source, std::string(name) + ".vks");
    if (object.empty()) return nullptr;
    ScriptObject* o = LoadObjectFromMemory(name, reinterpret_cast<const uint8_t*>(object.data()), object.size());
    EXPECT_NE(o, nullptr) << name << " does not load";
    return o;
}
