// registry_fuzz.cpp -- libFuzzer target: any bytes as the game key's registry file. Reading
// never crashes and never gives a text longer than asked for; a value written afterwards
// reads back exactly, beside every value read before, after the file was read again; and
// what the store writes is a file it reads back the same.
//
// Input: the file's bytes; the last line names a value to write (its name, "=", its text),
// escapes decoded as in the file. Seeds: files the store writes itself.
#include "fuzz_common.h"
#include "services/config.h"
#include <cstring>
#include <string>
#include <vector>

static void WriteSeeds(const char* dir)
{
    int n = 0;
    // The store's own files: plain, hostile and Shift-JIS values.
    const std::vector<std::vector<std::pair<const char*, const char*>>> sets = {
        {{"WinStat", "1"}, {"MojiSpeed", "1000"}},
        {{"A=B", "x\ny"}, {"Back\\slash", "\r\t\x7f"}, {"Empty", ""}},
        {{"\x83\x5c\x95\x5c", "\x82\xa0\x82\xa2"}, {"winstat", "2"}, {"WINSTAT", "3"}},
    };
    for (const auto& set : sets) {
        config_reset();
        std::remove(reg_key_file().c_str());
        for (const auto& [name, text] : set) reg_write_text(name, text);
        std::string bytes;
        if (plat_read_file(reg_key_file(), bytes, 1 << 20)) FuzzSeed(dir, n, bytes + "Written=value\n");
    }
    const char* crlf = "VELKIN REGISTRY 1\r\nA=1\r\nB=\\x41\\x4\r\n\\==\\=\r\nA=2\r\n";
    FuzzSeed(dir, n, crlf, std::strlen(crlf));
}

static std::string g_keyFile;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    FuzzSetUp(argc, argv, "regfuzz");
    config_reset();
    FUZZ_SEEDS(WriteSeeds);
    g_keyFile = reg_key_file();
    plat_make_dirs(g_keyFile.substr(0, g_keyFile.rfind('/')));
    return 0;
}

// Names to read: every "name=" spelling in the file, cut at the first escape.
static std::vector<std::string> NamesIn(const std::string& file)
{
    std::vector<std::string> names = {"WinStat", "", "A", "a"};
    size_t pos = 0;
    while (pos < file.size() && names.size() < 64) {
        size_t end = file.find('\n', pos);
        if (end == std::string::npos) end = file.size();
        std::string line = file.substr(pos, end - pos);
        size_t cut = line.find_first_of("=\\");
        names.push_back(line.substr(0, cut));
        pos = end + 1;
    }
    return names;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string file(reinterpret_cast<const char*>(data), size);
    // The last line: the value to write.
    std::string name = "Written", text = "value";
    size_t last = file.rfind('\n', file.size() > 1 ? file.size() - 2 : 0);
    if (last != std::string::npos) {
        std::string line = file.substr(last + 1);
        if (!line.empty() && line.back() == '\n') line.pop_back();
        size_t eq = line.find('=');
        if (eq != std::string::npos && eq > 0) { name = line.substr(0, eq); text = line.substr(eq + 1); }
    }
    name = name.substr(0, name.find('\0'));
    text = text.substr(0, text.find('\0'));
    if (name.empty()) name = "Written";

    FUZZ_CHECK(FuzzWriteFile(g_keyFile, file));
    config_reset();
    std::vector<std::string> names = NamesIn(file);
    std::vector<std::string> before(names.size());
    std::vector<int> found(names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        char buf[16];
        std::memset(buf, 'x', sizeof buf);
        found[i] = reg_read_text(names[i].c_str(), "d", buf, 12);
        FUZZ_CHECK(buf[12] == 'x' && std::strlen(buf) <= 11);
        char whole[600];
        reg_read_text(names[i].c_str(), "", whole, sizeof whole);
        before[i] = whole;
        (void)reg_read_int(names[i].c_str(), 0);
    }

    // A write, then the file read again: the new value and every other one as they were
    // (texts are read up to 512 bytes).
    if (reg_write_text(name.c_str(), text.c_str()) != 0) return 0;
    std::string written;
    FUZZ_CHECK(plat_read_file(g_keyFile, written, 64u << 20));
    config_reset();
    char back[600];
    FUZZ_CHECK(reg_read_text(name.c_str(), "", back, sizeof back) == 0);
    FUZZ_CHECK(std::string(back) == text.substr(0, 512).substr(0, sizeof back - 1));
    for (size_t i = 0; i < names.size(); ++i) {
        if (names[i].empty()) continue;
        // Names compare without regard to ASCII case: the one written may stand for it.
        char again[600];
        int r = reg_read_text(names[i].c_str(), "", again, sizeof again);
        bool sameAsWritten = r == 0 && std::string(again) == back;
        FUZZ_CHECK(sameAsWritten || (r == found[i] && before[i] == again));
    }
    // What the store wrote it reads the same after another write of the same value.
    FUZZ_CHECK(reg_write_text(name.c_str(), text.c_str()) == 0);
    std::string again;
    FUZZ_CHECK(plat_read_file(g_keyFile, again, 64u << 20) && again == written);
    return 0;
}
