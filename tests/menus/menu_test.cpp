// menu_test.cpp -- the menu variants, the start-up adjustments, the menu state, the function
// keys and the system requests they store.
#include "fixture.h"
#include "resources/menus.h"
#include "tests/support/compile.h"
#include "vm/frameloop.h"
#include "vm/object.h"
#include "vm/thread.h"
#include <vector>

namespace {

enum { F1 = 0x70, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12 };

TEST_F(MenusTest, TheFirstSetKeyChoosesTheMenu)
{
    struct Case { const char* settings; int resource; std::vector<int> has, lacks; };
    const Case cases[] = {
        {"", MENU_MAIN, {40001, 40002, 40005, 40006, 40011}, {40030, 40041, 40045}},
        {"MENU_VARIANT1 1\nMENU_VARIANT2 1\n", MENU_VAR1, {40030, 40018, 40026}, {40047, 40042}},
        {"MENU_VARIANT2 1\nNOCONFIG 1\n", MENU_VAR2, {40030, 40041, 40034}, {40005, 40011, 40012}},
        {"MENU_VARIANT3 1\nUSEEXTRASETUP 1\n", MENU_VAR3, {40045, 40046, 40048, 40047}, {40002, 40003, 40005}},
        {"NOCONFIG 1\nUSEEXTRASETUP 1\n", MENU_NOCONFIG, {40030, 40011}, {40005, 40006, 40050}},
        {"USEEXTRASETUP 1\n", MENU_EXTRAMENU, {40050, 40040, 40005}, {40052, 40053, 40030}},
        {"MENU_VARIANT1 0\nNOCONFIG 0\n", MENU_MAIN, {40052, 40053}, {40030}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        Settings(c.settings);
        EXPECT_EQ(g_menu.resource, c.resource);
        for (int id : c.has) EXPECT_TRUE(MenuHas(id)) << id;
        for (int id : c.lacks) EXPECT_FALSE(MenuHas(id)) << id;
    }
}

TEST_F(MenusTest, MenuTextsLoseTheAccessMarkAndKeepTheirKey)
{
    std::string label, key;
    SplitMenuText("保存(&S)\tF2", label, key);
    EXPECT_EQ(label, "保存(S)");
    EXPECT_EQ(key, "F2");
    SplitMenuText("A&&B", label, key);
    EXPECT_EQ(label, "A&B");
    EXPECT_EQ(key, "");
    Settings("");
    ASSERT_NE(MenuFind(40001), nullptr);
    EXPECT_EQ(MenuFind(40001)->key, "Alt+F4");
}

TEST_F(MenusTest, SettingsDeleteAndGrayItemsAtStartUp)
{
    struct Case { const char* settings; bool debug; std::vector<int> deleted, grayed, kept; };
    const Case cases[] = {
        // The defaults: no help file, no previous choice, no font, voice or joystick item, no wide mode.
        {"", true, {40028, 40047, 40035, 40038, 40039, 40049}, {}, {40001, 40037, 40013}},
        {"HELP_FILE manual.html\nRETLASTSEL_ENABLE 1\nFONTSEL 1\nVOICESEL 1\nJOYUSE 1\nWIDEMODEMENU 1\n", true, {},
         {}, {40028, 40047, 40035, 40038, 40039, 40049, 40037}},
        {"", false, {40037}, {}, {40004}},
        {"LOADSAVEDISABLE 1\n", true, {}, {40009, 40010, 40011, 40012}, {}},
        {"NOSAVEAS 1\n", true, {40011, 40012}, {}, {40009, 40010}},
        {"CAPTUREDISABLE 1\n", true, {}, {40007}, {}},
        {"FNDISABLE 1\nNOCONFIG 1\n", true, {40014, 40013, 40008, 40030}, {}, {40009}},
        // Menu variant 3 keeps the previous choice whatever RETLASTSEL_ENABLE says.
        {"MENU_VARIANT3 1\n", true, {}, {}, {40047}},
        {"MENU_VARIANT2 1\nHELP_FILE none\n", true, {40042}, {}, {40041}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        g_runMode = c.debug ? 0 : 1;
        Settings(c.settings);
        for (int id : c.deleted) EXPECT_FALSE(MenuHas(id)) << id;
        for (int id : c.grayed) { EXPECT_TRUE(MenuHas(id)) << id; EXPECT_FALSE(MenuEnabled(id)) << id; }
        for (int id : c.kept) EXPECT_TRUE(MenuHas(id)) << id;
    }
}

TEST_F(MenusTest, ASettingsGrayedItemStaysGrayWhenSavingIsAllowed)
{
    Settings("LOADSAVEDISABLE 1\n");
    g_saveFlags.saving = true;
    MenuRefresh();
    EXPECT_FALSE(MenuEnabled(40009));
    EXPECT_FALSE(MenuCommand(40009));
    EXPECT_EQ(TakeRequest(), 0);
}

TEST_F(MenusTest, SaveItemsFollowTheSavingFlagAndBlockedInput)
{
    Settings("");
    g_saveParts.refreshMenu = MenuRefresh;
    SaveResetVm();   // every start and load: saving off, the menu refreshed
    EXPECT_FALSE(MenuEnabled(40009));
    EXPECT_FALSE(MenuEnabled(40011));
    EXPECT_TRUE(MenuEnabled(40010));   // loading stays possible
    g_saveFlags.saving = true;
    MenuRefresh();
    EXPECT_TRUE(MenuEnabled(40009));
    g_input.blocked = true;
    MenuRefresh();
    EXPECT_FALSE(MenuEnabled(40009));
    g_input.blocked = false;
    g_screen.mode = 1;
    MenuRefresh();
    EXPECT_TRUE(MenuChecked(40002));
    EXPECT_FALSE(MenuChecked(40003));
    EXPECT_FALSE(MenuEnabled(40007));   // no capture in full screen
    g_screen.mode = 0;
    g_prefs.moviePlayMethod = 1;
    MenuRefresh();
    EXPECT_TRUE(MenuChecked(40052));
    EXPECT_FALSE(MenuChecked(40053));
}

struct KeyCase {
    const char* settings;
    int key;
    bool alt;
    bool saving;
    int request;   // 0: none
};

TEST_F(MenusTest, FunctionKeysStoreTheirRequests)
{
    const KeyCase cases[] = {
        {"", F2, false, true, 3},
        {"", F2, false, false, 0},   // saving not allowed
        {"", F3, false, false, 1},
        {"", F12, false, false, 98},
        {"", F11, false, false, 91},  // product mode
        {"", F9, false, false, 0},    // NOCONFIG 0: F9 does nothing
        {"NOCONFIG 1\n", F9, false, false, 99},
        {"NOCONFIG 1\nFNDISABLE 1\n", F9, false, false, 0},
        {"", F2, true, false, 4},
        {"", F3, true, false, 2},
        {"NOSAVEAS 1\n", F2, true, false, 0},
        {"MENU_VARIANT1 1\n", F3, true, false, 0},
        {"LOADSAVEDISABLE 1\n", F3, false, false, 0},
        // Menu variant 2: the keys move before the table applies.
        {"MENU_VARIANT2 1\n", F4, false, true, 3},                  // F4 acts as F2
        {"MENU_VARIANT2 1\n", F5, false, false, 1},                 // F5 acts as F3
        {"MENU_VARIANT2 1\nNOCONFIG 1\n", F3, false, false, 99},    // F3 acts as F9
        {"MENU_VARIANT2 1\n", F3, false, false, 0},
        {"MENU_VARIANT2 1\n", F1, false, false, 98},                // F1 acts as F12
        {"MENU_VARIANT2 1\n", F12, false, false, 0},                // F12 acts as F10
        {"MENU_VARIANT2 1\nNOCONFIG 1\n", F9, false, false, 97},    // F9: back to the previous choice only
        {"MENU_VARIANT2 1\n", F2, false, true, 0},                  // F2 acts as F4, the screen key
        // Alt+F4 closes the game under every menu (GUIEXITDLG hands the close to the scripts
        // as request 95); under variant 2 Alt+F2 is no close key.
        {"GUIEXITDLG 1\n", F4, true, false, 95},
        {"MENU_VARIANT2 1\nGUIEXITDLG 1\n", F4, true, false, 95},
        {"MENU_VARIANT2 1\nGUIEXITDLG 1\n", F2, true, true, 0},
        {"MENU_VARIANT2 1\nGUIEXITDLG 1\n", F5, true, false, 0},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(std::string(c.settings) + " key " + std::to_string(c.key - F1 + 1) + (c.alt ? " with Alt" : ""));
        Settings(c.settings);
        g_saveFlags.saving = c.saving;
        TakeRequest();
        Key(c.key, c.alt);
        EXPECT_EQ(TakeRequest(), c.request);
    }
}

TEST_F(MenusTest, RemappingOfVariantTwo)
{
    const int from[] = {F1, F2, F3, F4, F5, F10, F12, F6};
    const int to[] = {F12, F4, F9, F2, F3, F10, F10, F6};
    for (size_t i = 0; i < sizeof from / sizeof from[0]; ++i) EXPECT_EQ(RemapVariant2Key(from[i]), to[i]) << i;
}

TEST_F(MenusTest, SkipKeysSetTheirModesUnlessDisabled)
{
    Settings("");
    const int keys[] = {F6, F7, F8};
    const int modes[] = {3, 2, 4};
    for (int i = 0; i < 3; ++i) {
        g_input.trigger[TR_SKIP] = false;
        SetSkipMode(0);
        Key(keys[i]);
        EXPECT_EQ(g_skipMode.mode, modes[i]);
        EXPECT_TRUE(g_input.trigger[TR_SKIP]);
    }
    Settings("FNDISABLE 1\n");
    SetSkipMode(0);
    Key(F6);
    EXPECT_EQ(g_skipMode.mode, 0);
}

TEST_F(MenusTest, ARequestIsPendingOnceAndDroppedWhileBlocked)
{
    Settings("");
    g_saveFlags.saving = true;
    Key(F2);
    Key(F2);
    EXPECT_EQ(g_saveFlags.pendingRequest, 3);
    // The first pass raises the request's event once; nothing is left for the next.
    EXPECT_EQ(RunSystemRequest(), 0);
    EXPECT_EQ(g_saveFlags.lastRequest, 3);
    EXPECT_EQ(g_saveFlags.pendingRequest, 0);
    g_input.blocked = true;
    MenuSystemRequest(1);
    EXPECT_EQ(TakeRequest(), 0);
    for (int code : {92, 93, 94, 95}) {
        MenuSystemRequest(code);
        EXPECT_EQ(TakeRequest(), code);
    }
}

TEST_F(MenusTest, NoConfigDecidesTheSettingsCommand)
{
    Settings("MENU_VARIANT1 1\n");   // the variant has the item; without NOCONFIG it does nothing
    ASSERT_TRUE(MenuHas(40030));
    EXPECT_TRUE(MenuCommand(40030));
    EXPECT_EQ(TakeRequest(), 0);
    Settings("NOCONFIG 1\n");
    EXPECT_TRUE(MenuCommand(40030));
    EXPECT_EQ(TakeRequest(), 99);
}

TEST_F(MenusTest, WideModeTogglesAndTellsTheScriptsEachTime)
{
    Settings("WIDEMODEMENU 1\n");
    ASSERT_TRUE(MenuHas(40049));
    EXPECT_TRUE(MenuCommand(40049));
    EXPECT_EQ(reg_read_int("WideMode", 0), 1);
    EXPECT_TRUE(MenuChecked(40049));
    EXPECT_EQ(TakeRequest(), 94);
    EXPECT_TRUE(MenuCommand(40049));
    EXPECT_EQ(reg_read_int("WideMode", 0), 0);
    EXPECT_FALSE(MenuChecked(40049));
    EXPECT_EQ(TakeRequest(), 94);
}

TEST_F(MenusTest, CommandsCarriedOutByTheHost)
{
    Settings("");
    MenuCommand(40053);
    EXPECT_EQ(reg_read_int("MoviePlayMethod", -1), 2);
    EXPECT_TRUE(MenuChecked(40053));
    // The difficulty, the game speed and top-most are stored at once: a script reading them
    // from the registry sees the player's choice before any shutdown.
    RunCommand(40021);
    EXPECT_EQ(g_prefs.nanido, 3);
    EXPECT_EQ(reg_read_int("NANIDO", -1), 3);
    RunCommand(40025);
    EXPECT_EQ(g_prefs.gameSpeed, 2);
    EXPECT_EQ(reg_read_int("GameSpeed", -1), 2);
    RunCommand(40029);
    EXPECT_TRUE(g_screen.topmost);
    EXPECT_EQ(g_prefs.topmost, 1);
    EXPECT_EQ(reg_read_int("TOPMOST", -1), 1);
    // Back to the title asks first: No leaves the loop running.
    plat_set_box_answer(PLAT_ID_NO);
    g_stopFlag = false;
    RunCommand(40017);
    EXPECT_FALSE(g_stopFlag);
    plat_set_box_answer(PLAT_ID_YES);
    RunCommand(40017);
    EXPECT_TRUE(g_stopFlag);
    g_stopFlag = false;
    EXPECT_FALSE(RunCommand(39999));
}

TEST_F(MenusTest, TheMahjongMenuChecksTheStoredDifficultyAndSpeed)
{
    reg_write_int("NANIDO", 4);
    reg_write_int("GameSpeed", 0);
    ReadStartupPrefs();
    Settings("MENU_VARIANT1 1\n");
    EXPECT_TRUE(MenuChecked(40022));
    EXPECT_TRUE(MenuChecked(40023));
    EXPECT_TRUE(MenuCommand(40019));
    EXPECT_TRUE(MenuCommand(40026));
    for (int id = 40018; id <= 40026; ++id) EXPECT_EQ(MenuChecked(id), id == 40019 || id == 40026) << id;
    EXPECT_EQ(reg_read_int("NANIDO", -1), 1);
    EXPECT_EQ(reg_read_int("GameSpeed", -1), 3);
}

// F1 opens the help file; a file named the Windows way is found by its path and letter case
// on disk, an address or a missing file goes to the opener as written.
TEST_F(MenusTest, TheHelpKeyOpensTheHelpFileAsItLiesOnDisk)
{
    ASSERT_EQ(std::system("mkdir -p Manual && touch Manual/Index.HTM"), 0);
    struct Case { const char* setting; const char* opened; };
    const Case cases[] = {
        {"manual\\index.htm", "[open] Manual/Index.HTM"},
        {"Manual/Index.HTM", "[open] Manual/Index.HTM"},
        {"http://example.com/Help\\A", "[open] http://example.com/Help\\A"},
        {"gone\\help.htm", "[open] gone\\help.htm"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        Settings(std::string("HELP_FILE ") + c.setting + "\n");
        testing::internal::CaptureStderr();
        Key(F1);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(std::string(c.opened) + "\n"), std::string::npos) << err;
    }
}

TEST_F(MenusTest, TheJoystickItemSwitchesTheUsersChoice)
{
    Settings("JOYUSE 2\n");
    EXPECT_FALSE(MenuChecked(40039));
    MenuCommand(40039);
    EXPECT_EQ(reg_read_int("JoyUse", 0), 1);
    EXPECT_EQ(JoystickMode(), 2);
    EXPECT_TRUE(MenuChecked(40039));
    MenuCommand(40039);
    EXPECT_EQ(reg_read_int("JoyUse", 1), 0);
}

TEST_F(MenusTest, DebugCopyKeyPutsTheSourceLogOnTheClipboard)
{
    g_runMode = 0;
    Settings("");
    plat_clipboard_set_text("old");
    g_clipboardAppendOnce = false;
    Key('C');
    std::string clip = plat_clipboard_text();
    ASSERT_GE(clip.size(), 4u);
    EXPECT_EQ(clip.substr(clip.size() - 4), "\r\n\r\n");
    EXPECT_TRUE(g_clipboardAppendOnce);
    g_clipboardAppendOnce = false;
    g_runMode = 1;
    plat_clipboard_set_text("old");
    Key('C');
    EXPECT_EQ(plat_clipboard_text(), "old");
}

} // namespace

// Debug mode: the title names the running script's object and line (the about command and the
// console's page ends use this); product mode leaves the game's title alone.
TEST_F(MenusTest, ScriptPositionInTheTitleInDebugModeOnly)
{
    ScriptObject* o = CompileAndLoad("pos", "$f() {\n  @x = 1;\n}\n");
    ASSERT_NE(o, nullptr);
    ScriptThread* t = NewScriptThread(0);
    MakeCurrent(t);
    t->frames[t->depth].pc = o->code + 2;
    t->frames[t->depth].line = 2;
    struct Case { int runMode; const char* title; };
    for (const Case& k : {Case{1, "game"}, Case{0, "POS.VKO(2)"}}) {
        HostSetTitle("game");
        g_runMode = k.runMode;
        ShowScriptPosition();
        EXPECT_STREQ(HostTitle(), k.title) << "run mode " << k.runMode;
    }
    g_runMode = 1;
    ReleaseThread(t);
    MakeCurrent(nullptr);
    FreeAllObjects();
}
