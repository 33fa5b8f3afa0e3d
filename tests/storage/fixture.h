// fixture.h -- a fresh temporary game folder per test, small archive helpers and a raw archive
// writer for damaged fixtures.
#pragma once
#include "storage/archive.h"
#include "storage/storage.h"
#include "platform/platform.h"
#include "tests/support/files.h"
#include <gtest/gtest.h>
#include <cstdint>
#include <string>
#include <vector>

inline std::string Arc(int version, const std::vector<std::pair<std::string, std::string>>& files)
{
    std::string out, err;
    EXPECT_TRUE(ArcBuildMemory(version, files, out, err)) << err;
    return out;
}

inline void Put32(std::string& s, uint32_t v) { for (int i = 0; i < 4; ++i) s.push_back(char(v >> (8 * i))); }

// Header bytes: the magic of a version (1-3) and an entry count.
inline std::string Header(int version, uint32_t n)
{
    std::string s(kArcMagic[version - 1], 16);
    Put32(s, n);
    Put32(s, 0);
    Put32(s, 0);
    return s;
}

// The resource read through the search, or "<none>".
inline std::string Res(const char* name)
{
    std::vector<uint8_t> d;
    if (!res_read_all(name, d)) return "<none>";
    return std::string(d.begin(), d.end());
}

struct DamageLog {
    static std::vector<std::string>& Names() { static std::vector<std::string> v; return v; }
    static void Hook(const char* name, const char* why) { Names().push_back(name); (void)why; }
};

// Each test runs in its own empty folder, with no sources and the base folder "./".
class StorageTest : public ::testing::Test {
protected:
    WorkingFolder folder_;
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(folder_.Enter("storage"));
        StorageResetForTests();
        DamageLog::Names().clear();
        g_storageDamagedHook = DamageLog::Hook;
        plat_set_box_answer(0);
    }
    void TearDown() override
    {
        g_storageDamagedHook = nullptr;
        StorageResetForTests();
        ASSERT_TRUE(folder_.Leave());
    }
};
