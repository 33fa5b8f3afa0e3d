// files.h -- the tests' own folders and files: a new empty folder under /tmp for a test
// ("/tmp/velkin-NAME-XXXXXX"), the working folder moved into one and back, and whole files
// written and read in place (a file the engine holds open sees what the test wrote).
#pragma once
#include "platform/platform.h"
#include <gtest/gtest.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// A new empty folder; "" (and a failure) when none could be made.
inline std::string MakeTempFolder(const char* name)
{
    std::string path = std::string("/tmp/velkin-") + name + "-XXXXXX";
    if (mkdtemp(path.data())) return path;
    ADD_FAILURE() << "cannot make a folder " << path;
    return "";
}

// A test that runs inside a folder of its own: Enter makes a new temporary folder the working
// folder; Leave goes back to the folder before and removes the temporary one with all it holds
// (false when something stayed).
struct WorkingFolder {
    std::string path, previous;
    void Enter(const char* name)
    {
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        previous = cwd;
        path = MakeTempFolder(name);
        ASSERT_FALSE(path.empty());
        ASSERT_EQ(chdir(path.c_str()), 0) << path;
    }
    bool Leave()
    {
        bool back = previous.empty() || chdir(previous.c_str()) == 0;
        bool removed = path.empty() || plat_remove_tree(path);
        path.clear();
        previous.clear();
        return back && removed;
    }
};

// Writes the file in place, making missing parent folders.
inline void WriteFile(const std::string& path, const std::string& data)
{
    for (size_t i = 1; i < path.size(); ++i)
        if (path[i] == '/') mkdir(path.substr(0, i).c_str(), 0755);
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    bool written = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    ASSERT_TRUE(std::fclose(f) == 0 && written) << path;
}

// The whole file, "" when it cannot be read.
inline std::string ReadFile(const std::string& path)
{
    std::string s;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return s;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    std::fclose(f);
    return s;
}

// The whole file as bytes, none when it cannot be read.
inline std::vector<uint8_t> ReadBytes(const std::string& path)
{
    std::string s = ReadFile(path);
    return std::vector<uint8_t>(s.begin(), s.end());
}
