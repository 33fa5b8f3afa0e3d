// fixture.h -- a fresh script machine (the run-time tests' fixture) after the reset a start
// runs, and an empty save folder of its own for every save test, with helpers that build
// values, compile small scripts and compare values deeply.
#pragma once
#include "../vmrt/fixture.h"
#include "graphics/graphics.h"
#include "save/save.h"
#include "save/savefile.h"
#include "save/values.h"
#include "vm/frameloop.h"
#include "vm/object.h"
#include "vm/thread.h"
#include "vm/vm_reset.h"
#include "services/config.h"
#include "services/services.h"
#include "platform/base.h"
#include "platform/platform.h"
#include "tests/support/compile.h"
#include "tests/support/files.h"
#include <gtest/gtest.h>
#include <cstdlib>
#include <string>
#include <vector>

// The reset before a start or a load, as the host runs it.
inline ScriptThread* ResetForStart()
{
    SaveResetVm();
    return VmReset();
}

inline bool WriteBytes(const std::string& path, const std::vector<uint8_t>& b)
{
    return plat_write_file_atomic(path, b.data(), b.size(), false);
}

// Values as a script makes them.
inline Value IntV(int32_t n) { return Value{0, VT_INT, SC_LOCAL, uint32_t(n)}; }
inline Value FloatV(float f) { return Value{0, VT_FLOAT, SC_LOCAL, FloatBits(f)}; }
inline Value StrV(const char* s) { return Value{0, VT_STRING, SC_LOCAL, NewString(s)}; }
inline Value IntArrayV(int a, int b, int c, int32_t first)
{
    Value v{0, VT_INT_ARRAY, SC_LOCAL, NewArray(VT_INT_ARRAY, a, b, c)};
    for (int i = 0; i < a * b * c; ++i) ArrBlock(v.payload)->elem[i] = uint32_t(first + i * 7);
    return v;
}
inline Value FloatArrayV(int n, float first)
{
    Value v{0, VT_FLOAT_ARRAY, SC_LOCAL, NewArray(VT_FLOAT_ARRAY, 1, 1, n)};
    for (int i = 0; i < n; ++i) ArrBlock(v.payload)->elem[i] = FloatBits(first * float(i + 1));
    return v;
}
inline Value StrArrayV(std::initializer_list<const char*> texts)
{
    Value v{0, VT_STRING_ARRAY, SC_LOCAL, NewArray(VT_STRING_ARRAY, 1, 1, int32_t(texts.size()))};
    int i = 0;
    for (const char* t : texts) {
        uint32_t& e = ArrBlock(v.payload)->elem[i++];
        ValueRelease(Value{0, VT_STRING, 0, e});
        e = NewString(t);
    }
    return v;
}

// Stores v (its reference moves) as the variable named fullName in the given scope.
inline void SetVar(const char* fullName, int32_t scope, Value v)
{
    v.hash = NameHash(fullName);
    v.scope = scope;
    ASSERT_TRUE(VarStore(v, nullptr));
}
inline Value* GetVar(const char* fullName, int32_t scope)
{
    return VarFind(NameHash(fullName), scope, nullptr);
}

// Deep comparison: type, then the int or float bits, the text, or the dimensions and elements.
inline ::testing::AssertionResult SameValue(const Value& a, const Value& b)
{
    if (a.type != b.type) return ::testing::AssertionFailure() << "type " << a.type << " vs " << b.type;
    switch (a.type) {
    case VT_INT: case VT_FLOAT:
        if (a.payload != b.payload) return ::testing::AssertionFailure() << "payload " << a.payload << " vs " << b.payload;
        return ::testing::AssertionSuccess();
    case VT_STRING:
        if (std::string(StrText(a.payload)) != StrText(b.payload))
            return ::testing::AssertionFailure() << "text [" << StrText(a.payload) << "] vs [" << StrText(b.payload) << "]";
        return ::testing::AssertionSuccess();
    default: {
        const ArrayBlock* x = ArrBlock(a.payload);
        const ArrayBlock* y = ArrBlock(b.payload);
        if (x->a != y->a || x->b != y->b || x->c != y->c) return ::testing::AssertionFailure() << "dimensions differ";
        for (int64_t i = 0; i < int64_t(x->a) * x->b * x->c; ++i) {
            bool same = a.type == VT_STRING_ARRAY ? std::string(StrText(x->elem[i])) == StrText(y->elem[i]) : x->elem[i] == y->elem[i];
            if (!same) return ::testing::AssertionFailure() << "element " << i << " differs";
        }
        return ::testing::AssertionSuccess();
    }
    }
}

struct SaveTest : VmrtTest {
    std::string dir;

    void SetUp() override
    {
        dir = MakeTempFolder("save");
        ASSERT_FALSE(dir.empty());
        setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
        config_reset();
        SetSaveFolder(dir.c_str());
        VmrtTest::SetUp();
        VarTableClear(g_eternalVars);
        SaveResetForTests();
        plat_set_headless(true);
        while (g_threadList) ReleaseThread(g_threadList);
        mainThread = ResetForStart();
    }
    void TearDown() override
    {
        VmrtTest::TearDown();
        VarTableClear(g_eternalVars);
        SaveResetForTests();
        plat_set_write_fault(-1);
        plat_remove_tree(dir);
    }

    // Compiles a script and loads it under name; null (with a failure) when it does not compile.
    ScriptObject* Compile(const char* name, const std::string& src) { return CompileAndLoad(name, src); }
    // Points the main thread at the object's entry point.
    void StartAtEntry(ScriptObject* o)
    {
        MakeCurrent(mainThread);
        g_frame->pc = o->code + o->entryOffset;
    }
    std::string SaveData(const char* file) const { return dir + "/savedata/" + file; }

    // What the host does when the frame loop asks for a load: reset, then the save.
    bool HostLoad()
    {
        mainThread = ResetForStart();
        bool ok = LoadSave(TakeLoadRequest());
        mainThread = FindThread(0);
        return ok;
    }
};

// GlobalInt's answer for a variable that does not exist.
constexpr int32_t kNoGlobal = -999999;
