// charset_test.cpp -- the Shift-JIS copies a clang build compiles: every narrow literal of a
// copy made by velkin-sjis-literals, compiled without an execution character set, has the
// bytes gcc stores for the original under -fexec-charset=CP932 (docs/developing.md).
#include "charset_lit.h"
#include <gtest/gtest.h>
#include <string>

// This file is compiled with the engine's flags: the gcc side.
static const Lit kGcc[] = {
#include "literals.inc"
};
extern const Lit kCopy[];
extern const size_t kCopyCount;

TEST(ShiftJisCopies, EveryLiteralHasTheBytesGccStores)
{
    ASSERT_EQ(kCopyCount, sizeof kGcc / sizeof kGcc[0]);
    for (size_t i = 0; i < kCopyCount; ++i)
        EXPECT_EQ(std::string(kCopy[i].bytes, kCopy[i].size), std::string(kGcc[i].bytes, kGcc[i].size)) << "entry " << i;
    // The fixture means something: Shift-JIS with '\' second bytes, and UTF-8 kept.
    EXPECT_EQ(std::string(kGcc[0].bytes, kGcc[0].size), "\x95\x5C");
    EXPECT_EQ(std::string(kGcc[10].bytes, kGcc[10].size), std::string(reinterpret_cast<const char*>(u8"そのまま")));
}
