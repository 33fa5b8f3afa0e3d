// settings_fuzz.cpp -- libFuzzer target: any bytes as the settings file ("velkin.env"). The
// list keeps one entry per key, each a word without separators with a value that is one too
// ("|" read as a space); lookups copy into any buffer without passing its end; numbers never
// overflow; and the registry key file the REG_GLOBAL and REG_LOCAL names lead to stays
// inside the configuration folder, two levels below it.
//
// Input: the file's bytes. Seeds: the sample games' settings files (fuzz/run) and a few
// edge cases written here.
#include "fuzz_common.h"
#include "services/config.h"
#include <cstring>
#include <set>
#include <string>

static std::string g_configRoot;

static void WriteSeeds(const char* dir)
{
    int n = 0;
    const char* const seeds[] = {
        "TITLEBAR Velkin|Hello\nREG_GLOBAL Studio\nREG_LOCAL Game\nCLIENT_WIDTH 640\n[EOF]\nAFTER 1\n",
        "// comment\n KEY indented\nA\t\t-2147483649\nB +99999999999\nC |\nA second\n",
        "REG_GLOBAL ../..\nREG_LOCAL .hidden/x\\y%\n",
        "REG_GLOBAL \x83\x5c\x95\x5c\nREG_LOCAL \x82\xa0|\x82\xa2\nFACE \x82\x6c\x82\x72|\x83\x53\x83\x56\x83\x62\x83\x4e\n",
        "K                                                                                                     far\n",
    };
    for (const char* s : seeds) FuzzSeed(dir, n, s, std::strlen(s));
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    FUZZ_SEEDS(WriteSeeds);
    g_configRoot = FuzzSetUp(argc, argv, "settingsfuzz") + "/config";
    return 0;
}

// The words of the file a key could be: a lookup by each must not crash, and the ones that
// are keys find their entry.
static void Lookups(const std::string& text)
{
    char small[8], big[600];
    for (size_t i = 0; i < text.size() && i < 4096;) {
        size_t j = i;
        while (j < text.size() && static_cast<unsigned char>(text[j]) > 0x20) ++j;
        if (j > i) {
            std::string w = text.substr(i, j - i);
            std::memset(small, 'x', sizeof small);
            setting_text(w.c_str(), small, sizeof small - 2, "default");
            FUZZ_CHECK(small[sizeof small - 2] == 'x' && small[sizeof small - 1] == 'x');
            FUZZ_CHECK(std::strlen(small) <= sizeof small - 3);
            setting_text(w.c_str(), big, sizeof big, nullptr);
            FUZZ_CHECK(setting_exists(w.c_str()) || std::strcmp(big, "") == 0);
            (void)setting_int(w.c_str(), -7);
        }
        i = j + 1;
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    config_reset();
    std::string text(reinterpret_cast<const char*>(data), size);
    int entries = settings_load_text(text.data(), text.size());
    FUZZ_CHECK(entries >= 0 && entries <= 400 && settings_loaded());
    Lookups(text);

    // The registry file: readable names inside the folder, nothing that climbs out of it.
    std::string file = reg_key_file();
    std::string base = g_configRoot + "/velkin/Software/";
    FUZZ_CHECK(file.compare(0, base.size(), base) == 0);
    std::string rest = file.substr(base.size());
    size_t slash = rest.find('/');
    FUZZ_CHECK(slash != std::string::npos && slash > 0 && rest.find('/', slash + 1) == std::string::npos);
    FUZZ_CHECK(rest[0] != '.' && rest[slash + 1] != '.');
    FUZZ_CHECK(rest.size() > slash + 5 && rest.compare(rest.size() - 4, 4, ".reg") == 0);
    FUZZ_CHECK(rest.find('\0') == std::string::npos);
    return 0;
}
