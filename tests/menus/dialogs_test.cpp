// dialogs_test.cpp -- the settings dialogs' values, ranges, reset and OK rules, the slot
// dialog, the proposed save-file name and the picker's refusals.
#include "fixture.h"
#include "resources/dialogs.h"
#include "graphics/graphics.h"
#include "graphics/sprite.h"
#include "save/savefile.h"
#include "text/text.h"
#include "vm/thread.h"
#include "tests/support/builtin_call.h"
#include <algorithm>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

// ---- settings dialogs ----------------------------------------------------------------------------

TEST_F(MenusTest, VolumeDialogWritesTheSevenValuesOnOkOnly)
{
    Settings("MUSICVOL 400\n");
    Dialog d = DialogOpen(DLG_VOLUMECONFIG);
    EXPECT_EQ(DialogControl(d, 1001)->value, 400);   // the settings key is the default
    EXPECT_EQ(DialogControl(d, 1004)->value, 0);     // talking male voices: the "off" box is clear
    EXPECT_FALSE(DialogAnswer(d, "MusicVolume=300,1004=1,cancel"));
    EXPECT_EQ(reg_read_int("MusicVolume", -1), -1);
    d = DialogOpen(DLG_VOLUMECONFIG);
    EXPECT_TRUE(DialogAnswer(d, "MusicVolume=300,1004=1,PlaySound=0,ok"));
    EXPECT_EQ(reg_read_int("MusicVolume", -1), 300);
    EXPECT_EQ(reg_read_int("VoiceVolume", -1), 1000);
    EXPECT_EQ(reg_read_int("SoundVolume", -1), 650);
    EXPECT_EQ(reg_read_int("TalkMale", -1), 0);      // checked = off
    EXPECT_EQ(reg_read_int("TalkFemale", -1), 1);
    EXPECT_EQ(reg_read_int("PlayMusic", -1), 1);
    EXPECT_EQ(reg_read_int("PlaySound", -1), 1);     // a box, not the value: 0 leaves it clear
}

TEST_F(MenusTest, TheMusicSliderPlaysAtOnceAndCancelPutsItBack)
{
    static std::vector<int> heard;
    heard.clear();
    g_menuParts.musicVolumeNow = [](int v) { heard.push_back(v); };
    Settings("");
    reg_write_int("MusicVolume", 500);
    Dialog d = DialogOpen(DLG_VOLUMECONFIG);
    DialogAnswer(d, "MusicVolume=200,cancel");
    EXPECT_EQ(heard, (std::vector<int>{200, 500}));
    EXPECT_EQ(reg_read_int("MusicVolume", -1), 500);
}

TEST_F(MenusTest, ResetRestoresTheSettingsFileDefaults)
{
    Settings("EFFECTSPEED 1500\nMOJISPEED 2500\n");
    reg_write_int("EffectSpeed", 10);
    reg_write_int("AutoSpeed", 4000);
    Dialog d = DialogOpen(DLG_SPEEDCONFIG);
    EXPECT_EQ(DialogControl(d, 1001)->value, 10);
    DialogAnswer(d, "reset,ok");
    EXPECT_EQ(reg_read_int("EffectSpeed", -1), 1500);
    EXPECT_EQ(reg_read_int("MojiSpeed", -1), 2500);
    EXPECT_EQ(reg_read_int("AutoSpeed", -1), 1000);
    EXPECT_EQ(g_prefs.effectSpeed, 1500);   // applied at once
}

TEST_F(MenusTest, StoredValuesOutsideTheirRangesAreClampedOrReplaced)
{
    Settings("FITTOSCREEN 1\n");
    struct Case { const char* reg; int stored; int resource; int id; int shown; };
    const Case cases[] = {
        {"MusicVolume", 5000, DLG_VOLUMECONFIG, 1001, 1000},
        {"VoiceVolume", -40, DLG_VOLUMECONFIG, 1002, 0},
        {"MojiSpeed", -1, DLG_SPEEDCONFIG, 1002, 0},
        {"AutoSpeed", 999999, DLG_SPEEDCONFIG, 1003, 5000},
        {"FullScWide5", 99, DLG_SCREENOPTION, 1009, 0},          // a choice past the list: the first
        {"RegSyukusyou", 7, DLG_SCREENOPTION_HALFHD, 1054, 1},    // no button for 7: the default (1054)
        {"WindowColor", -2, DLG_EXTRASETUP, 1054, 1},
        {"CONFIG_LASTPAGE", 12, DLG_CONFIG_ALL, 1048, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reg);
        reg_write_int(c.reg, c.stored);
        Dialog d = DialogOpen(c.resource);
        ASSERT_NE(DialogControl(d, c.id), nullptr);
        EXPECT_EQ(DialogControl(d, c.id)->value, c.shown);
    }
}

TEST_F(MenusTest, AFontNameTooLongForAFaceIsReplacedByTheDefault)
{
    Settings("FONTSEL 1\n");
    reg_write_text("FontName", std::string(300, 'A').c_str());
    Dialog d = DialogOpen(DLG_SELFONT);
    const DlgControl* combo = DialogControl(d, 1009);
    ASSERT_NE(combo, nullptr);
    ASSERT_GE(combo->value, 0);
    ASSERT_LT(static_cast<size_t>(combo->value), d.fontFaces.size());
    EXPECT_EQ(d.fontFaces[static_cast<size_t>(combo->value)], "ＭＳ ゴシック");
    static std::string applied;
    g_menuParts.applyFont = [](const char* face) { applied = face; };
    DialogAnswer(d, "ok");
    EXPECT_EQ(applied, "ＭＳ ゴシック");
    char stored[64];
    reg_read_text("FontName", "", stored, sizeof stored);
    EXPECT_STREQ(stored, "ＭＳ ゴシック");
}

// The face chosen in the font dialog becomes the message console's face at once, and again at
// the next start.
TEST_F(MenusTest, TheChosenFontBecomesTheMessageFont)
{
    Settings("FONTSEL 1\n");
    text_console_set_face("ＭＳ ゴシック");
    Dialog d = DialogOpen(DLG_SELFONT);
    auto at = std::find(d.fontFaces.begin(), d.fontFaces.end(), "IPA明朝");
    ASSERT_NE(at, d.fontFaces.end());
    DialogAnswer(d, "1009=" + std::to_string(at - d.fontFaces.begin()) + ",ok");
    EXPECT_STREQ(text_console().face, "IPA明朝");
    EXPECT_EQ(text_console().mincho, 1);
    // cancelled: the face stays
    Dialog again = DialogOpen(DLG_SELFONT);
    DialogAnswer(again, "1009=0,cancel");
    EXPECT_STREQ(text_console().face, "IPA明朝");
    // a later run starts with the stored choice; nothing stored (or no face) changes nothing
    text_console_set_face("ＭＳ ゴシック");
    DialogApplyStoredFont();
    EXPECT_STREQ(text_console().face, "IPA明朝");
    for (const std::string& bad : {std::string(), std::string(40, 'A')}) {
        reg_write_text("FontName", bad.c_str());
        text_console_set_face("ＭＳ ゴシック");
        DialogApplyStoredFont();
        EXPECT_STREQ(text_console().face, "ＭＳ ゴシック");
    }
}

// The font list holds the faces that can show the game's Japanese text (IPA Gothic), not the
// Latin ones, which lack its characters (they would come from IPAGothic behind them).
TEST_F(MenusTest, TheFontListHoldsTheFacesThatShowJapanese)
{
    Settings("FONTSEL 1\n");
    Dialog d = DialogOpen(DLG_SELFONT);
    auto listed = [&](const char* face) { return std::find(d.fontFaces.begin(), d.fontFaces.end(), face) != d.fontFaces.end(); };
    EXPECT_TRUE(listed("IPAゴシック"));
    EXPECT_TRUE(listed("IPA明朝"));
    for (const char* latin : {"DejaVu Sans", "DejaVu Serif", "Liberation Sans", "C059"}) EXPECT_FALSE(listed(latin)) << latin;
}

TEST_F(MenusTest, GenderSettingsChangeTheVoiceBoxes)
{
    Settings("GENDERFREE 1\n");
    Dialog d = DialogOpen(DLG_VOLUMECONFIG);
    EXPECT_FALSE(DialogControl(d, 1004)->visible);
    EXPECT_EQ(DialogControl(d, 1005)->label, dlgtext::kAltVoiceOff);
    // A removed box writes nothing.
    DialogAnswer(d, "ok");
    EXPECT_EQ(reg_read_int("TalkMale", -1), -1);
    Settings("ALTGENDER Boys\n");
    d = DialogOpen(DLG_VOLUMECONFIG);
    EXPECT_TRUE(DialogControl(d, 1004)->visible);
    EXPECT_EQ(DialogControl(d, 1004)->label, "Boys");
    EXPECT_EQ(DialogControl(d, 1005)->label, dlgtext::kAltVoiceOff);
}

TEST_F(MenusTest, TheCtrlOptionOnlyWithCtrlKeyDef)
{
    Settings("");
    EXPECT_FALSE(DialogControl(DialogOpen(DLG_SPEEDCONFIG), 1004)->visible);
    Settings("CTRLKEYDEF 1\n");
    Dialog d = DialogOpen(DLG_SPEEDCONFIG);
    ASSERT_TRUE(DialogControl(d, 1004)->visible);
    DialogAnswer(d, "FastModeFlg_AR=1,ok");
    EXPECT_EQ(reg_read_int("FastModeFlg_AR", 0), 1);
    EXPECT_TRUE(g_fastModeFlag);
    g_fastModeFlag = false;
}

TEST_F(MenusTest, ScreenDialogChoosesAModeOrTheAutomaticChoice)
{
    const PlatDisplayMode modes[] = {{1920, 1080, 32, 60}, {1280, 720, 32, 60}, {1024, 768, 16, 75}};
    plat_set_fake_screens({0, 0, 1920, 1080}, {0, 0, 1920, 1080}, modes, 3);
    Settings("FITTOSCREEN 1\n");
    Dialog d = DialogOpen(DLG_SCREENOPTION);
    const DlgControl* combo = DialogControl(d, 1009);
    ASSERT_EQ(combo->items.size(), 4u);   // one automatic choice for a 4:3 game, then the modes
    EXPECT_EQ(combo->items[3], "1024x768 16Bit 75Hz");
    DialogAnswer(d, "1009=3,TOPMOST=1,FullScreenFit=1,ok");
    EXPECT_EQ(reg_read_int("RegWidth3", 0), 1024);
    EXPECT_EQ(reg_read_int("RegHeight3", 0), 768);
    EXPECT_EQ(reg_read_int("FullScBits", 0), 16);
    EXPECT_EQ(reg_read_int("FullScFreq", 0), 75);
    EXPECT_EQ(reg_read_int("TOPMOST", 0), 1);
    EXPECT_EQ(reg_read_int("FullScreenFit", 0), 1);
    EXPECT_TRUE(g_screen.topmost);
    EXPECT_EQ(g_prefs.fullScBits, 16);   // what shutdown writes back agrees
    // Opening again shows the chosen mode; the automatic choice clears it.
    d = DialogOpen(DLG_SCREENOPTION);
    EXPECT_EQ(DialogControl(d, 1009)->value, 3);
    DialogAnswer(d, "1009=0,ok");
    EXPECT_EQ(reg_read_int("RegWidth3", -1), 0);
    EXPECT_EQ(reg_read_int("FullScWide5", -1), 0);
    g_screen.topmost = false;
    plat_set_fake_screens({0, 0, 1920, 1080}, {0, 0, 1920, 1080}, nullptr, 0);
}

TEST_F(MenusTest, ConfigurationPagesApplyTogetherAndKeepTheLastPage)
{
    Settings("");
    Dialog d = DialogOpen(DLG_CONFIG_ALL);
    EXPECT_EQ(DialogControl(d, 1048)->value, 0);
    // The same control ids on two pages: the page shown answers first.
    DialogAnswer(d, "page=1,1001=123,VoiceMusicdown=1,1062=250,1015=1,page=3,FontBold=1,ok");
    EXPECT_EQ(reg_read_int("MusicVolume", -1), 123);
    EXPECT_EQ(reg_read_int("EffectSpeed", -1), 1000);
    EXPECT_EQ(reg_read_int("VoiceMusicdown", -1), 1);
    EXPECT_EQ(reg_read_int("VoiceMusicdownVol", -1), 250);
    EXPECT_EQ(reg_read_int("VoiceContinue", -1), 0);   // "stop the voice" checked
    EXPECT_EQ(reg_read_int("FontBold", -1), 1);
    EXPECT_EQ(reg_read_int("CONFIG_LASTPAGE", -1), 3);
    EXPECT_EQ(reg_read_int("QuickloadFailsafe", -1), 2);   // a checked box keeps its value
    d = DialogOpen(DLG_CONFIG_ALL);
    EXPECT_EQ(DialogControl(d, 1048)->value, 3);
    // Reset touches the page shown only.
    reg_write_int("FontBold", 1);
    reg_write_int("MusicVolume", 123);
    d = DialogOpen(DLG_CONFIG_ALL, 3);
    DialogAnswer(d, "reset,ok");
    EXPECT_EQ(reg_read_int("FontBold", -1), 0);
    EXPECT_EQ(reg_read_int("MusicVolume", -1), 123);
}

TEST_F(MenusTest, ExtraSettingsWriteAllSevenValues)
{
    Settings("");
    reg_write_int("HSceneYuri", 2);
    Dialog d = DialogOpen(DLG_EXTRASETUP);
    DialogAnswer(d, "WindowColor=5,KokkaWait=0,HOnseiFemale=1,SpkCont=1,ok");
    const struct { const char* name; int value; } expect[] = {
        {"WindowColor", 5}, {"KokkaWait", 0}, {"HOnseiMale", 0}, {"HOnseiFemale", 1},
        {"HSceneNormal", 0}, {"HSceneYuri", 2}, {"SpkCont", 1}};
    for (const auto& e : expect) EXPECT_EQ(reg_read_int(e.name, -1), e.value) << e.name;
}

TEST_F(MenusTest, VoiceBoxesFollowTheRegisteredNames)
{
    g_menuParts.voiceName = [](int i) -> const char* { return i == 0 ? "沙耶" : i == 2 ? "マリ" : ""; };
    g_menuParts.voiceLabel = [](int i) -> const char* { return i == 1 ? "主要キャラ" : ""; };
    Settings("VOICESEL 1\n");
    reg_write_int("VoiceSetupLvl2", 0);
    Dialog d = DialogOpen(DLG_VOICE_SETUP);
    EXPECT_TRUE(DialogControl(d, 1001)->visible);
    EXPECT_FALSE(DialogControl(d, 1002)->visible);
    EXPECT_EQ(DialogControl(d, 1003)->value, 1);   // that voice is off
    ASSERT_NE(DialogControl(d, 1041), nullptr);
    EXPECT_EQ(DialogControl(d, 1041)->label, SjisToUtf8("主要キャラ"));
    EXPECT_EQ(DialogControl(d, 1040), nullptr);
    DialogAnswer(d, "1001=1,1003=0,ok");
    EXPECT_EQ(reg_read_int("VoiceSetupLvl0", -1), 0);
    EXPECT_EQ(reg_read_int("VoiceSetupLvl1", -1), -1);   // no box, nothing written
    EXPECT_EQ(reg_read_int("VoiceSetupLvl2", -1), 1000);
}

TEST_F(MenusTest, AboutTextsComeFromTheSettings)
{
    Settings("APPNAME My|Game\nVERSION 1.2\nCOPYRIGHT (C)|Us\n");
    EXPECT_EQ(AboutText(false), "My Game\n1.2\n\n(C) Us");
    std::string debug = AboutText(true);
    EXPECT_NE(debug.find("Build Wed Aug 18 01:43:14 2010\n(C) Us\nSPR(0) PAGE(0) EXTPAGE(0) CACHE(0M/0%)\nThread("), std::string::npos);
}

// The debug about box counts what the game holds: two sprites, three pages of the game's own
// (a cached picture is not one of them), the one screen the sprites draw on, the cache's
// budget and its hits of the requests.
TEST_F(MenusTest, TheDebugAboutBoxCountsSpritesPagesScreensAndTheCache)
{
    g_runMode = 0;
    Settings("");
    g_menuParts.debugCounts = HostDebugCounts;
    image_cache_set_budget(8 << 20);
    // a 2 x 2 24-bit picture, the only file of the pictures' source
    static const std::vector<uint8_t> bmp = {
        'B', 'M', 70, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 1, 0, 24, 0,
        0, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0};
    static const ImageSource source = {
        [](const char* name) { return std::strcmp(name, "a.bmp") == 0; },
        [](const char* name, std::vector<uint8_t>& out) { out = bmp; return std::strcmp(name, "a.bmp") == 0; }};
    image_set_source(&source);
    const char* pic = "a.bmp";
    Page* out = page_create(16, 16, PAGE_24, false, true);
    Page* a = page_create(4, 4, PAGE_24, false, true);
    Page* copy = image_load_copy(pic);   // a miss: the cache keeps a page of its own
    ASSERT_NE(copy, nullptr);
    page_release(image_load_copy(pic), true);   // two hits
    page_release(image_load_copy(pic), true);
    Sprite* s1 = sprite_new(a, {0, 0, 4, 4}, out);
    Sprite* s2 = sprite_new(copy, {0, 0, 2, 2}, out);
    std::string debug = AboutText(true);
    EXPECT_NE(debug.find("\nSPR(2) PAGE(3) EXTPAGE(1) CACHE(8M/66%)\nThread("), std::string::npos) << debug;
    sprite_free(s1);
    sprite_free(s2);
    for (Page* p : {a, copy, out}) page_release(p, true);
    image_cache_clear();
    image_set_source(nullptr);
}

TEST_F(MenusTest, HeadlessDialogsTakeTheQueuedAnswerThenTheAnswerRule)
{
    Settings("");
    DialogQueueAnswer("MusicVolume=10");   // no ok or cancel: the --answer rule (OK)
    EXPECT_TRUE(DialogRun(DLG_VOLUMECONFIG));
    EXPECT_EQ(reg_read_int("MusicVolume", -1), 10);
    DialogSetDefaultAnswer(PLAT_ID_CANCEL);
    DialogQueueAnswer("MusicVolume=20");
    EXPECT_FALSE(DialogRun(DLG_VOLUMECONFIG));
    EXPECT_EQ(reg_read_int("MusicVolume", -1), 10);
    DialogQueueAnswer("MusicVolume=30,ok");
    EXPECT_TRUE(DialogRun(DLG_VOLUMECONFIG));
    EXPECT_EQ(reg_read_int("MusicVolume", -1), 30);
}

TEST_F(MenusTest, TextEntryTakesTheTypedTextOrKeepsNothingOnCancel)
{
    std::string out;
    DialogQueueAnswer(reinterpret_cast<const char*>(u8"text=新しい名前,ok"));   // the command line is UTF-8
    EXPECT_TRUE(EnterStringRun("title", "名前", "旧", out));
    EXPECT_EQ(out, "新しい名前");
    DialogQueueAnswer("text=x,cancel");
    EXPECT_FALSE(EnterStringRun("title", "名前", "旧", out));
    EXPECT_TRUE(EnterStringRun("title", "名前", "旧", out));   // unanswered: OK with the initial text
    EXPECT_EQ(out, "旧");
}

// ---- the slot dialog ------------------------------------------------------------------------------

// A save file with the signature and a comment (enough for the slot dialog's columns).
static void WriteSlotFile(const std::string& path, const char* comment)
{
    std::vector<uint8_t> bytes(kSaveHeaderBytes, 0);
    std::memcpy(bytes.data(), kSaveSignature, sizeof kSaveSignature);
    std::memcpy(bytes.data() + kSaveCommentOffset, comment, std::strlen(comment));
    plat_make_dirs(SjisToUtf8(path.substr(0, path.find_last_of('/')).c_str()));
    plat_write_file_atomic(SjisToUtf8(path.c_str()), bytes.data(), bytes.size(), false);
}

TEST_F(MenusTest, SlotPagesNumberTheirRows)
{
    Settings("");
    SlotDialog d;
    SlotDialogOpen(d, false, 305);
    EXPECT_EQ(d.base, 101);
    SlotDialogSelectTab(d, 2);
    ASSERT_EQ(d.rows.size(), 10u);
    EXPECT_EQ(d.rows[0].slot, 301);
    EXPECT_EQ(d.rows[0].no, " 21");
    EXPECT_EQ(d.rows[9].slot, 310);
    EXPECT_EQ(d.rows[9].no, " 30");
    EXPECT_TRUE(d.rows[4].isNew);
    EXPECT_FALSE(d.rows[3].isNew);
    SlotDialogSelectTab(d, 9);
    EXPECT_EQ(d.rows[0].slot, 1001);
    EXPECT_EQ(d.rows[9].no, "100");
    EXPECT_EQ(SlotDialogTabCount(d), 10);
}

TEST_F(MenusTest, LoadModeConfirmsOnlySlotsWithASave)
{
    Settings("");
    WriteSlotFile(SlotPath(102), "第一章∵森の中");
    SlotDialog d;
    SlotDialogOpen(d, true, -1);
    EXPECT_FALSE(d.okEnabled);
    d.selectedRow = 0;   // slot 101: empty
    SlotDialogTick(d);
    EXPECT_FALSE(d.okEnabled);
    EXPECT_EQ(d.result, -1);
    EXPECT_FALSE(SlotDialogActivate(d));
    d.selectedRow = 1;
    SlotDialogTick(d);
    EXPECT_TRUE(d.okEnabled);
    EXPECT_EQ(d.result, 102);
    EXPECT_EQ(d.text1057, "第一章");
    EXPECT_EQ(d.text1050, "森の中");
    EXPECT_FALSE(d.text1049.empty());
    // In save mode any slot can be chosen.
    SlotDialog s;
    SlotDialogOpen(s, false, -1);
    s.selectedRow = 0;
    SlotDialogTick(s);
    EXPECT_TRUE(s.okEnabled);
    EXPECT_EQ(s.result, 101);
}

TEST_F(MenusTest, AutoAndQuickPageOnlyWhenLoading)
{
    Settings("");
    WriteSlotFile(SlotPath(10003), "最新");
    SlotDialog d;
    SlotDialogOpen(d, true, -1);
    ASSERT_EQ(SlotDialogTabCount(d), 11);
    SlotDialogSelectTab(d, 10);
    EXPECT_EQ(d.base, 1101);
    EXPECT_EQ(d.rows[0].no, "Auto");
    EXPECT_EQ(d.rows[0].slot, 10001);
    EXPECT_TRUE(d.rows[0].isNew);
    EXPECT_EQ(d.rows[1].no, "");
    EXPECT_EQ(d.rows[2].no, "Q 01");
    EXPECT_EQ(d.rows[2].slot, 10003);
    EXPECT_TRUE(d.rows[2].isNew);   // the newest quick save has a date
    EXPECT_EQ(d.rows[9].no, "Q 08");
    EXPECT_EQ(d.rows[9].slot, 10010);
    d.selectedRow = 1;   // the empty row cannot be confirmed
    SlotDialogTick(d);
    EXPECT_FALSE(d.okEnabled);
    d.selectedRow = 2;
    SlotDialogTick(d);
    EXPECT_EQ(d.result, 10003);
    SlotDialogClose(d, true);
    EXPECT_EQ(reg_read_int("LOADSAVEDLG_NumBase", 0), 1101);
    // The save dialog after it starts on page 1.
    SlotDialog s;
    SlotDialogOpen(s, false, -1);
    EXPECT_EQ(s.base, 101);
    EXPECT_EQ(s.tab, 0);
}

TEST_F(MenusTest, CancelReturnsNoSlotAndKeepsThePage)
{
    Settings("");
    reg_write_int("LOADSAVEDLG_NumBase", 501);
    DialogQueueAnswer("slot=503,cancel");
    EXPECT_EQ(SlotDialogRun(false, -1), -1);
    EXPECT_EQ(reg_read_int("LOADSAVEDLG_NumBase", 0), 501);
    DialogQueueAnswer("slot=707,ok");
    EXPECT_EQ(SlotDialogRun(false, -1), 707);
    EXPECT_EQ(reg_read_int("LOADSAVEDLG_NumBase", 0), 701);
    DialogQueueAnswer("slot=707,ok");   // nothing saved there: not in load mode
    EXPECT_EQ(SlotDialogRun(true, -1), -1);
    reg_write_int("LOADSAVEDLG_NumBase", 150);   // not a page's base
    SlotDialog d;
    SlotDialogOpen(d, true, -1);
    EXPECT_EQ(d.base, 101);
}

// ---- the save-file picker ------------------------------------------------------------------------------

TEST_F(MenusTest, ProposedNameCutsTheTailAndWidensForbiddenCharacters)
{
    std::tm t{};
    t.tm_year = 124; t.tm_mon = 2; t.tm_mday = 5; t.tm_hour = 9; t.tm_min = 7;
    struct Case { const char* comment; const char* name; };
    const Case cases[] = {
        {"第一章∵森の中㊥秘密", "第一章∵森の中（24年03月05日 09時07分）.sav"},
        {"a/b?c", "a／b？c（24年03月05日 09時07分）.sav"},
        {"x:y<z>|*;,'\\", "x：y＜z＞｜＊；，”￥（24年03月05日 09時07分）.sav"},
        // The second byte of "ソ" is the backslash's byte: the character stays as it is.
        {"ソ表", "ソ表（24年03月05日 09時07分）.sav"},
        {"㊥all tail", "（24年03月05日 09時07分）.sav"},
    };
    for (const Case& c : cases) EXPECT_EQ(ProposedSaveName(c.comment, t), c.name) << SjisToUtf8(c.comment);
}

TEST_F(MenusTest, NamesThatLeaveTheFolderOrCannotBeStoredAreRefused)
{
    struct Case { std::string name; bool ok; };
    const Case cases[] = {
        {"save01.sav", true}, {"セーブ（１）.sav", true}, {"a b", true},
        {"", false}, {".", false}, {"..", false}, {"../x.sav", false}, {"/etc/passwd", false},
        {"sub/x.sav", false}, {"sub\\x.sav", false}, {"bad\x01name", false}, {"lone\x82", false},
        {std::string(300, 'x'), false},
    };
    for (const Case& c : cases) EXPECT_EQ(CheckPickedName(c.name).empty(), c.ok) << c.name;
}

TEST_F(MenusTest, PickerSavesInItsFolderAndRefusesEscapes)
{
    Settings("");
    std::string out;
    // A name that leaves the folder is refused: nothing is picked.
    DialogQueueAnswer("file=../evil.sav");
    EXPECT_EQ(PickerRun("t", "f", "sav", Path("savedata/proposed.sav").c_str(), out, true), 0);
    EXPECT_TRUE(out.empty());
    DialogQueueAnswer("file=mine");
    EXPECT_EQ(PickerRun("t", "f", "sav", Path("savedata/proposed.sav").c_str(), out, true), 1);
    EXPECT_EQ(out, Path("savedata/mine.sav"));
    // Without an answer a save takes the proposed name; a load picks nothing.
    EXPECT_EQ(PickerRun("t", "f", "sav", Path("savedata/proposed.sav").c_str(), out, true), 1);
    EXPECT_EQ(out, Path("savedata/proposed.sav"));
    out.clear();
    EXPECT_EQ(PickerRun("t", "f", "sav", Path("savedata/").c_str(), out, false), 0);
    DialogQueueAnswer("file=missing.sav");
    EXPECT_EQ(PickerRun("t", "f", "sav", Path("savedata/").c_str(), out, false), 0);
}

TEST_F(MenusTest, SaveFileDialogRemembersTheFolderOfThePick)
{
    Settings("");
    plat_make_dirs(Path("elsewhere"));
    WriteSlotFile(Path("elsewhere/old.sav"), "x");
    Picker p;
    PickerOpen(p, "t", "f", "sav", Path("savedata/x.sav"), true);
    PickerEnter(p, "..");
    PickerEnter(p, "elsewhere/");
    EXPECT_EQ(p.folder, Path("elsewhere"));
    ASSERT_EQ(p.entries.size(), 1u);
    EXPECT_EQ(p.entries[0], "old.sav");
    // The saves' dialog starts in savedata, then where the last pick was made.
    DialogQueueAnswer("file=one.sav");
    EXPECT_EQ(PickSaveFileInWindow(true, "c"), SaveDataFolder() + "/one.sav");
    EXPECT_EQ(g_rememberedSaveFolder, SaveDataFolder());
    g_rememberedSaveFolder = Path("elsewhere");
    DialogQueueAnswer("file=old.sav");
    EXPECT_EQ(PickSaveFileInWindow(false, ""), Path("elsewhere/old.sav"));
}

TEST_F(MenusTest, SaveFileDialogRefusesAPathOf192BytesOrMore)
{
    Settings("");
    std::string folder = Path(std::string(40, 'f'));
    ASSERT_TRUE(plat_make_dirs(folder));
    ASSERT_LT(folder.size(), 150u);
    for (size_t length : {191u, 192u, 230u}) {
        SCOPED_TRACE(length);
        g_rememberedSaveFolder = folder;
        std::string name = std::string(length - folder.size() - 1 - 4, 'n') + ".sav";
        DialogQueueAnswer("file=" + name);
        testing::internal::CaptureStderr();
        std::string got = PickSaveFileInWindow(true, "c");
        std::string err = testing::internal::GetCapturedStderr();
        bool refused = err.find(reinterpret_cast<const char*>(u8"ファイル名が長すぎます")) != std::string::npos;
        if (length < 192) {
            EXPECT_EQ(got, folder + "/" + name);
            EXPECT_FALSE(refused) << err;
        } else {
            EXPECT_EQ(got, "");
            EXPECT_TRUE(refused) << err;
            EXPECT_EQ(g_rememberedSaveFolder, folder);
        }
    }
}

TEST_F(MenusTest, PlatformSaveDialogsUseThePicker)
{
    g_saveDialogHook = PlatformSaveDialog;
    std::string out;
    DialogQueueAnswer("file=notes");
    EXPECT_EQ(plat_save_dialog("テキストの保存", "TXT Files (*.TXT)", "txt", Path("proposed.txt").c_str(), out), 1);
    EXPECT_EQ(out, Path("notes.txt"));
    DialogQueueAnswer("cancel");
    EXPECT_EQ(plat_save_dialog("テキストの保存", "TXT Files (*.TXT)", "txt", Path("proposed.txt").c_str(), out), 0);
    g_saveDialogHook = nullptr;
}

} // namespace

// Scripts read the player's settings as the dialogs edit them: the stored value, else the
// settings file's key, else the engine's default; sliders stay in their range.
TEST_F(MenusTest, ConfigValueFollowsTheDefaultsChainOfTheDialogs)
{
    Settings("MOJISPEED 300\nISVOICECONTINUE 1\n");
    struct Case { const char* stored; const char* value; const char* name; int expected; };
    const Case kCases[] = {
        {nullptr, nullptr, "MojiSpeed", 300},        // the settings key
        {"MojiSpeed", "9000", "MojiSpeed", 5000},    // the slider's range
        {nullptr, nullptr, "AutoSpeed", 1000},       // the engine's default
        {nullptr, nullptr, "VoiceContinue", 1},
        {nullptr, nullptr, "KokkaWait", 1},          // a radio group's default
        {"WindowColor", "3", "WindowColor", 3},
        {nullptr, nullptr, "NoSuchValue", 0},
        {"GameOwnValue", "7", "GameOwnValue", 7},    // a game's own value
    };
    for (const Case& c : kCases) {
        if (c.stored) reg_write_text(c.stored, c.value);
        EXPECT_EQ(PreferenceValue(c.name), c.expected) << c.name;
    }
}

TEST_F(MenusTest, TextSpeedIsTheConsolesOrThePlayers)
{
    Settings("MOJISPEED 250\n");
    text_startup();
    ScriptThread* t = NewScriptThread(0);
    MakeCurrent(t);
    auto call = [] { return CallBuiltinForTest("text_speed", {}).value; };
    EXPECT_EQ(call(), 250);
    text_console_command("s0x00000064", false);
    EXPECT_EQ(call(), 100);
    ReleaseThread(t);
    MakeCurrent(nullptr);
    text_shutdown();
}
