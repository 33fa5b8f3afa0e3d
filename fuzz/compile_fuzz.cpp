// compile_fuzz.cpp -- libFuzzer target: any bytes as script source must compile or be
// reported, and what compiles must list cleanly.
#include "fuzz_common.h"
#include "tools/compiler/compiler.h"
#include <cstddef>
#include <cstdint>
#include <string>

// Seeds: the sample games' and the tests' scripts (fuzz/run).
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    FUZZ_SEEDS(FuzzNoSeeds);
    FuzzAbsoluteArguments(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string src(reinterpret_cast<const char*>(data), size);
    CompileResult r = CompileText(src, "fuzz.vks", {});
    if (r.ok) {
        bool ok = false;
        DisassembleObject(r.object.data(), r.object.size(), &ok, &r.names);
        if (!ok) __builtin_trap();
    } else if (r.diags.empty() || !r.object.empty()) {
        __builtin_trap();
    }
    // The listing of arbitrary bytes as an object must not crash either.
    DisassembleObject(data, size);
    return 0;
}
