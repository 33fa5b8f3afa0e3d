// config_test.cpp -- the settings-file rules and the file-backed registry store.
#include "services/config.h"
#include "host/hostmain.h"
#include "platform/platform.h"
#include "tests/support/files.h"
#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

// Every test gets its own configuration folder and a fresh store.
class ConfigTest : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override
    {
        dir = MakeTempFolder("config");
        ASSERT_FALSE(dir.empty());
        setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
        config_reset();
    }
    void TearDown() override
    {
        plat_remove_tree(dir);
        config_reset();
    }
    void Load(const std::string& text) { settings_load_text(text.data(), text.size()); }
    std::string Text(const char* key, const char* def = "<none>")
    {
        char buf[600];
        setting_text(key, buf, sizeof buf, def);
        return buf;
    }
};

struct SettingCase { const char* name; std::string file; const char* key; const char* expect; };

TEST_F(ConfigTest, SettingsFileRules)
{
    const SettingCase cases[] = {
        {"bar becomes space", "TITLEBAR My|Game\n", "TITLEBAR", "My Game"},
        {"leading space ignored", " TITLEBAR My|Game\n", "TITLEBAR", "<none>"},
        {"comment ignored", "//TITLEBAR My|Game\n", "TITLEBAR", "<none>"},
        {"slash alone ignored", "/TITLEBAR x\n", "/TITLEBAR", "<none>"},
        {"keys are case-sensitive", "titlebar Lower\n", "TITLEBAR", "<none>"},
        {"first occurrence wins", "TITLEBAR First\nTITLEBAR Second\n", "TITLEBAR", "First"},
        {"third word ignored", "TITLEBAR One Two\n", "TITLEBAR", "One"},
        {"tab separates", "TITLEBAR\tTabbed\r\n", "TITLEBAR", "Tabbed"},
        {"no second word", "TITLEBAR\n", "TITLEBAR", "<none>"},
        {"EOF ends the file", "A 1\n[EOF]\nTITLEBAR After\n", "TITLEBAR", "<none>"},
        {"EOF prefix counts", "[EOF]junk\nTITLEBAR After\n", "TITLEBAR", "<none>"},
        {"value beyond 100 bytes of separators", "TITLEBAR" + std::string(101, ' ') + "Far\n", "TITLEBAR", "<none>"},
        {"value within 100 bytes", "TITLEBAR" + std::string(99, ' ') + "Near\n", "TITLEBAR", "Near"},
        {"NUL ends the line", std::string("TITLEBAR Ab\0cd\n", 15), "TITLEBAR", "Ab"},
        // "表" is 0x95 0x5C and "ｱ|" stays a bar: the second byte of a two-byte character whose
        // value is "|" (0x7C, as in 0x817C "－") is not a bar.
        {"two-byte character kept", "TITLEBAR \x81\x7C|x\n", "TITLEBAR", "\x81\x7C x"},
    };
    for (const SettingCase& c : cases) {
        Load(c.file);
        EXPECT_EQ(Text(c.key), c.expect) << c.name;
    }
}

TEST_F(ConfigTest, OnlyFourHundredLinesAreRead)
{
    std::string file;
    for (int i = 0; i < 399; ++i) file += "//\n";
    file += "LINE400 yes\nLINE401 no\n";
    Load(file);
    EXPECT_EQ(Text("LINE400"), "yes");
    EXPECT_FALSE(setting_exists("LINE401"));
}

TEST_F(ConfigTest, LongLineIsSplitIntoTheNextLine)
{
    // 511 bytes fill the line buffer; the rest of the line is read as a line of its own.
    std::string file = "LONG " + std::string(506, 'a') + "NEXT value\n";
    Load(file);
    EXPECT_EQ(Text("LONG").size(), 506u);
    EXPECT_EQ(Text("NEXT"), "value");
}

TEST_F(ConfigTest, NumbersFollowTheAtoiRule)
{
    Load("A 42\nB -7\nC 12abc\nD abc\nE 99999999999\nF +5\n");
    struct { const char* key; int expect; } cases[] = {{"A", 42}, {"B", -7}, {"C", 12}, {"D", 0}, {"E", 2147483647}, {"F", 5}, {"MISSING", 77}};
    for (const auto& c : cases) EXPECT_EQ(setting_int(c.key, 77), c.expect) << c.key;
}

TEST_F(ConfigTest, SettingTextCutsToTheBuffer)
{
    Load("TITLEBAR abcdefgh\n");
    char buf[4];
    setting_text("TITLEBAR", buf, sizeof buf, "");
    EXPECT_STREQ(buf, "abc");
    setting_text("MISSING", buf, sizeof buf, "defaultvalue");
    EXPECT_STREQ(buf, "def");
    // A cut never ends in the first byte of a two-byte character ("日本" is 4 bytes).
    Load("TITLEBAR ab\x93\xfa\x96\x7b\n");
    setting_text("TITLEBAR", buf, sizeof buf, "");
    EXPECT_STREQ(buf, "ab");
    Load("TITLEBAR \x93\xfa\x96\x7b\n");
    setting_text("TITLEBAR", buf, sizeof buf, "");
    EXPECT_STREQ(buf, "\x93\xfa");
}

TEST_F(ConfigTest, RegistryRoundTripSurvivesAFreshStore)
{
    Load("REG_GLOBAL Studio\nREG_LOCAL Game1\n");
    EXPECT_EQ(reg_write_int("QuickNum", -12), 0);
    EXPECT_EQ(reg_write_text("CapFolder", "C:\\saves\\x"), 0);
    EXPECT_EQ(reg_write_text_flushed("WinStat", "1"), 0);
    EXPECT_EQ(reg_key_file(), dir + "/velkin/Software/Studio/Game1.reg");
    // A new run reads the file again.
    config_reset();
    Load("REG_GLOBAL Studio\nREG_LOCAL Game1\n");
    EXPECT_EQ(reg_read_int("QuickNum", 5), -12);
    EXPECT_EQ(reg_read_int("WinStat", 5), 1);
    char buf[64];
    EXPECT_EQ(reg_read_text("CapFolder", "def", buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "C:\\saves\\x");
    EXPECT_EQ(reg_read_text("Missing", "def", buf, sizeof buf), -1);
    EXPECT_STREQ(buf, "def");
    EXPECT_EQ(reg_read_int("Missing", 33), 33);
}

TEST_F(ConfigTest, ValueNamesIgnoreAsciiCase)
{
    reg_write_int("WinPosX", 10);
    reg_write_int("winposx", 20);
    EXPECT_EQ(reg_read_int("WINPOSX", 0), 20);
    config_reset();
    EXPECT_EQ(reg_read_int("WinPosX", 0), 20);
}

TEST_F(ConfigTest, NameEndingInALoneLeadByteIsFoundAgain)
{
    // A script may name a value with any bytes; a last byte that would start a two-byte
    // character still names the same value (found by the registry fuzz target).
    for (const char* name : {"\x8c", "ab\x82", "\x82\xa0\x82"}) {
        config_reset();
        ASSERT_EQ(reg_write_int(name, 1), 0) << name;
        ASSERT_EQ(reg_write_int(name, 2), 0) << name;
        EXPECT_EQ(reg_read_int(name, 0), 2) << name;
        config_reset();
        EXPECT_EQ(reg_read_int(name, 0), 2) << name;
        std::string file;
        ASSERT_TRUE(plat_read_file(reg_key_file(), file, 1 << 20));
        EXPECT_EQ(file.find('2'), file.rfind('2')) << "one entry for " << name;
        reg_delete_game_key();
    }
}

TEST_F(ConfigTest, ScriptTextCannotCorruptOtherValues)
{
    const char* hostile[] = {"a\nInjected=1", "x=y\\=z", "\\", "\\x41", "line\r\nEnd=2", "\x95\x5C\x95\x5C", "tab\there", ""};
    reg_write_int("Before", 1);
    for (int i = 0; i < 8; ++i) {
        std::string name = std::string("N") + hostile[i];
        ASSERT_EQ(reg_write_text(name.c_str(), hostile[i]), 0);
    }
    reg_write_int("After", 2);
    config_reset();
    for (int i = 0; i < 8; ++i) {
        std::string name = std::string("N") + hostile[i];
        char buf[64];
        ASSERT_EQ(reg_read_text(name.c_str(), "?", buf, sizeof buf), 0) << i;
        EXPECT_STREQ(buf, hostile[i]) << i;
    }
    EXPECT_EQ(reg_read_int("Injected", -1), -1);
    EXPECT_EQ(reg_read_int("End", -1), -1);
    EXPECT_EQ(reg_read_int("Before", 0), 1);
    EXPECT_EQ(reg_read_int("After", 0), 2);
}

TEST_F(ConfigTest, KeyNamesStayInsideTheConfigurationFolder)
{
    Load("REG_GLOBAL ../../escape\nREG_LOCAL a/b\n");
    reg_write_int("X", 1);
    std::string file = reg_key_file();
    EXPECT_EQ(file.rfind(dir + "/velkin/Software/", 0), 0u);
    EXPECT_EQ(file.find("/../"), std::string::npos);
    EXPECT_TRUE(plat_is_file(file));
    EXPECT_FALSE(plat_is_dir(dir + "/../escape"));
}

TEST_F(ConfigTest, DamagedFileYieldsDefaults)
{
    struct { const char* name; std::string text; } cases[] = {
        {"not ours", "garbage\nWinStat=1\n"},
        {"bad escape", "VELKIN REGISTRY 1\nWinStat=\\q1\nGood=3\n"},
        {"bad hex", "VELKIN REGISTRY 1\nWinStat=\\xZZ\nGood=3\n"},
        {"truncated hex", "VELKIN REGISTRY 1\nGood=3\nWinStat=\\x4"},
        {"raw carriage return inside", "VELKIN REGISTRY 1\nWinStat=1\r2\nGood=3\n"},
        // A NUL byte the store itself would write as "\x00", which it refuses (found by the
        // registry fuzz target: such a line did not survive the store's next write).
        {"raw NUL byte in the value", std::string("VELKIN REGISTRY 1\nWinStat=1\0x\nGood=3\n", 37)},
    };
    for (const auto& c : cases) {
        config_reset();
        std::string file = reg_key_file();
        plat_make_dirs(file.substr(0, file.rfind('/')));
        ASSERT_TRUE(plat_write_file_atomic(file, c.text.data(), c.text.size(), false));
        EXPECT_EQ(reg_read_int("WinStat", -5), -5) << c.name;
        if (c.text.rfind("VELKIN", 0) == 0) {
            EXPECT_EQ(reg_read_int("Good", 0), 3) << c.name;
        }
    }
}

TEST_F(ConfigTest, CarriageReturnLineEndsAreRead)
{
    std::string text = "VELKIN REGISTRY 1\r\nA=1\r\nB=two\r\n";
    std::string file = reg_key_file();
    plat_make_dirs(file.substr(0, file.rfind('/')));
    ASSERT_TRUE(plat_write_file_atomic(file, text.data(), text.size(), false));
    EXPECT_EQ(reg_read_int("A", 0), 1);
    char buf[16];
    EXPECT_EQ(reg_read_text("B", "", buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "two");
}

TEST_F(ConfigTest, WritesLeaveNoTemporaryFiles)
{
    reg_write_int("A", 1);
    reg_write_text_flushed("B", "2");
    std::string folder = reg_key_file().substr(0, reg_key_file().rfind('/'));
    std::string text;
    ASSERT_TRUE(plat_read_file(reg_key_file(), text, 1 << 20));
    EXPECT_EQ(text, "VELKIN REGISTRY 1\nA=1\nB=2\n");
    // Only the key file is in the folder.
    EXPECT_TRUE(plat_remove_tree(reg_key_file()));
    EXPECT_TRUE(plat_dir_empty(folder));
}

TEST_F(ConfigTest, DeletingTheGameKeyRemovesAnEmptyParent)
{
    Load("REG_GLOBAL Studio\nREG_LOCAL Game1\n");
    reg_write_int("A", 1);
    reg_delete_game_key();
    EXPECT_FALSE(plat_is_file(dir + "/velkin/Software/Studio/Game1.reg"));
    EXPECT_FALSE(plat_is_dir(dir + "/velkin/Software/Studio"));
    EXPECT_EQ(reg_read_int("A", 9), 9);
}

TEST_F(ConfigTest, DeletingTheGameKeyKeepsASharedParent)
{
    Load("REG_GLOBAL Studio\nREG_LOCAL Game2\n");
    reg_write_int("B", 2);
    config_reset();
    Load("REG_GLOBAL Studio\nREG_LOCAL Game1\n");
    reg_write_int("A", 1);
    reg_delete_game_key();
    EXPECT_FALSE(plat_is_file(dir + "/velkin/Software/Studio/Game1.reg"));
    EXPECT_TRUE(plat_is_file(dir + "/velkin/Software/Studio/Game2.reg"));
}

TEST_F(ConfigTest, DefaultsChain)
{
    Load("MUSICVOL 400\n");
    EXPECT_EQ(pref_int("MusicVolume", "MUSICVOL", 650), 400);   // settings key
    EXPECT_EQ(pref_int("VoiceVolume", "VOICEVOL", 1000), 1000); // built-in default
    reg_write_int("MusicVolume", 123);
    EXPECT_EQ(pref_int("MusicVolume", "MUSICVOL", 650), 123);   // registry wins
}

TEST_F(ConfigTest, StartupReadsClampAndResetWinStat)
{
    struct { int nanido, speed, nExpect, sExpect; } cases[] = {{9, 7, 4, 3}, {-3, -1, 0, 0}, {2, 2, 2, 2}};
    for (const auto& c : cases) {
        reg_write_int("NANIDO", c.nanido);
        reg_write_int("GameSpeed", c.speed);
        reg_write_int("WinStat", 1);
        ReadStartupPrefs();
        EXPECT_EQ(g_prefs.nanido, c.nExpect);
        EXPECT_EQ(g_prefs.gameSpeed, c.sExpect);
        EXPECT_EQ(g_prefs.winStat, 1);
        EXPECT_EQ(reg_read_int("WinStat", -1), 0);
    }
}

TEST_F(ConfigTest, MoviePlayerRecovery)
{
    struct { const char* settings; bool flag; int stored; int expect; } cases[] = {
        {"", true, 1, 2}, {"", true, 3, 1}, {"", true, 2, 0}, {"", true, 0, 0}, {"", true, -1, 0}, {"", true, 7, 7},
        {"", true, -999, 1},   // no stored value: read as 3
        {"MOVIEMETHOD 0\n", true, 2, 1}, {"MOVIEMETHOD 0\n", true, 3, 2}, {"MOVIEMETHOD 0\n", true, 1, 0},
        {"", false, -999, 2}, {"MOVIEMETHOD 0\n", false, -999, 1}, {"", false, 1, 1}};
    for (const auto& c : cases) {
        config_reset();
        plat_remove_tree(dir + "/velkin");
        settings_load_text(c.settings, std::strlen(c.settings));
        if (c.flag) reg_write_int("AbnormalMovieTerminateFlg", 1);
        if (c.stored != -999) reg_write_int("MoviePlayMethod", c.stored);
        EXPECT_EQ(ReadMoviePlayMethod(), c.expect) << c.settings << c.stored;
        EXPECT_EQ(reg_read_int("AbnormalMovieTerminateFlg", 0), 0);
    }
}

TEST_F(ConfigTest, MachineWideStoreIsANoOp)
{
    char buf[16];
    EXPECT_EQ(reg_machine_write_text("SOFTWARE\\x", "mpg", "MPEGVideo"), -1);
    EXPECT_EQ(reg_machine_read_text("SOFTWARE\\x", "mpg", "d", buf, sizeof buf), -1);
    EXPECT_STREQ(buf, "d");
}

} // namespace
