// fixture.h -- a fresh temporary game folder per test, small file helpers and a raw archive
// writer for damaged fixtures.
#pragma once
#include "storage/archive.h"
#include "storage/storage.h"
#include "platform/platform.h"
#include <gtest/gtest.h>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

inline void WriteFile(const std::string& path, const std::string& data)
{
    // Creates missing parent folders.
    for (size_t i = 1; i < path.size(); ++i)
        if (path[i] == '/') mkdir(path.substr(0, i).c_str(), 0755);
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
}

inline std::string ReadFile(const std::string& path)
{
    std::string s;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return s;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    std::fclose(f);
    return s;
}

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
    std::string old_, dir_;
    void SetUp() override
    {
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        old_ = cwd;
        char tmpl[] = "/tmp/velkin_storage_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        ASSERT_EQ(chdir(dir_.c_str()), 0);
        StorageResetForTests();
        DamageLog::Names().clear();
        g_storageDamagedHook = DamageLog::Hook;
        plat_set_box_answer(0);
    }
    void TearDown() override
    {
        g_storageDamagedHook = nullptr;
        StorageResetForTests();
        ASSERT_EQ(chdir(old_.c_str()), 0);
        std::string cmd = "rm -rf '" + dir_ + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
};
