// menus.cpp -- the main menu resources and their texts.
#include "resources/menus.h"

// Holds the main menus as flat item tables, one per variant, and hands them out by resource
// number. Nesting comes from order alone: a popup entry opens a level and an end entry closes it,
// so a reader walks a table from the front and counts depth until the end entry at the outer
// level. The Japanese tables are put together from shared item macros, and an item is written out
// in place where a variant needs another key, label or id. The tables are constant and last as
// long as the program, so a caller frees nothing.
#define U8(s) reinterpret_cast<const char*>(u8##s)
// Opens a level that needs its own END further on. The title must be a bare string literal,
// because U8 pastes the u8 prefix onto it; the cast there keeps the type const char* even where u8
// literals have a type of their own.
#define POPUP(t) {MI_POPUP, U8(t)}
// The same entry closes a popup and ends the whole table. A table therefore needs one END more
// than it has POPUPs; with one too few, a reader would run past the array.
#define END {MI_END, nullptr}
// The text is null here and in END, so a reader has to look at the id before it touches the text.
#define SEP {MI_SEPARATOR, nullptr}

// VELKIN_MAIN: the Chinese menu.
static const MenuItemDef kMain[] = {
    POPUP("系统(&S)"),
        {40009, U8("保存(&S)\tF2")}, {40010, U8("读取(&O)\tF3")},
        {40011, U8("命名保存(&A)\tAlt+F2")}, {40012, U8("指定命名读取(&L)\tAlt+F3")}, SEP,
        {40047, U8("返回上一个选项(&P)")}, {40017, U8("返回标题(&B)")}, SEP,
        {40001, U8("结束(&X)\tAlt+F4")},
    END,
    POPUP("画面(&G)"),
        {40002, U8("全屏模式(&F)\tF4")}, {40003, U8("窗口模式(&W)\tAlt+Enter")}, {40049, U8("宽屏模式(&M)")}, SEP,
        {40034, U8("屏幕详细设置(&O)...")}, SEP,
        {40007, U8("保存图像(&T)...\tF5")},
    END,
    POPUP("设置(&C)"),
        {40005, U8("速度设置(&P)...")}, {40006, U8("音量设置(&V)...")}, {40038, U8("详细声音设置(&C)...")},
        {40035, U8("字体设置(&F)...")}, SEP,
        {40039, U8("使用操纵杆(&J)")},
        POPUP("动画(&M)"),
            {40040, U8("不播放动画(&D)")}, {40052, U8("使用MCI(&M)")}, {40053, U8("使用DirectShow(&S)")},
        END,
    END,
    POPUP("跳过(&K)"),
        {40014, U8("自动(F6)")}, {40013, U8("跳过已读(F7)")}, {40008, U8("强制跳过(F8)")},
    END,
    POPUP("帮助(&H)"),
        {40028, U8("帮助(&H)")}, {40037, U8("打开错误日志(&E)")}, SEP,
        {40004, U8("版本信息(&A)...")},
    END,
    END,
};

// The Japanese texts the variants share.
#define J_EXIT {40001, U8("終了(&X)\tAlt+F4")}
// VELKIN_MAIN_VAR2 writes 40002 out itself, because its label names F2 instead of F4.
#define J_FULL {40002, U8("フルスクリーン(&F)\tF4")}
#define J_WINDOW {40003, U8("ウィンドウ(&W)\tAlt+Enter")}
#define J_ABOUT {40004, U8("バージョン情報(&A)...")}
#define J_SPEED {40005, U8("速度設定(&P)...")}
#define J_VOLUME {40006, U8("音量設定(&V)...")}
// Not used by VELKIN_MAIN_VAR2, where F5 already stands for loading; its 40007 names no key.
#define J_CAPTURE {40007, U8("画面の保存(&T)...\tF5")}
// The key is in brackets inside the label, not after a tab, so it is shown as part of the text.
#define J_FORCE {40008, U8("強制スキップ(F8)")}
// A change to the key here reaches the variants that use the macro, but not VELKIN_MAIN_VAR2,
// which has its own 40009 and 40010 with F4 and F5.
#define J_SAVE {40009, U8("セーブ(&S)\tF2")}
#define J_LOAD {40010, U8("ロード(&O)\tF3")}
#define J_SAVEAS {40011, U8("名前を付けてセーブ(&A)\tAlt+F2")}
#define J_LOADAS {40012, U8("名前を指定してロード(&L)\tAlt+F3")}
#define J_READSKIP {40013, U8("既読スキップ(F7)")}
#define J_AUTO {40014, U8("オート(F6)")}
#define J_TITLE {40017, U8("タイトルに戻る(&B)")}
#define J_HELP {40028, U8("ヘルプ(&H)\tF1")}
#define J_SCREEN {40034, U8("スクリーン詳細設定(&O)...")}
#define J_FONT {40035, U8("フォント選択(&F)...")}
#define J_ERRLOG {40037, U8("エラーログを開く(&E)")}
#define J_VOICES {40038, U8("音声個別設定(&C)...")}
#define J_JOY {40039, U8("ジョイスティックを使う(&J)")}
// VELKIN_MAIN_VAR3 puts this item straight into its settings popup, without the movie popup around
// it.
#define J_NOMOVIE {40040, U8("ムービーを再生しない(&D)")}
#define J_PREVSEL {40047, U8("前の選択肢に戻る(&P)")}
#define J_WIDE {40049, U8("ワイドモード(&M)")}
#define J_MCI {40052, U8("MCIを使う(&M)")}
#define J_DSHOW {40053, U8("DirectShowを使う(&S)")}
// A whole popup in five entries, with its own END, so it leaves the depth as it was.
// VELKIN_MAIN_VAR2 spells its popup out because it has no 40008.
#define J_SKIPMENU POPUP("スキップ(&K)"), J_AUTO, J_READSKIP, J_FORCE, END
// Goes inside the settings popup: its END closes only the movie level, and the table must still
// close the settings after it.
#define J_MOVIEMENU POPUP("ムービー(&M)"), J_NOMOVIE, J_MCI, J_DSHOW, END
#define J_HELPMENU POPUP("ヘルプ(&H)"), J_HELP, J_ERRLOG, SEP, J_ABOUT, END

// VELKIN_MAIN_VAR1: the main menu in Japanese without 40047, with the settings command and
// the mahjong menu.
static const MenuItemDef kVar1[] = {
    POPUP("システム(&S)"), J_SAVE, J_LOAD, J_SAVEAS, J_LOADAS, SEP, J_TITLE, SEP, J_EXIT, END,
    POPUP("画面(&G)"), J_FULL, J_WINDOW, J_WIDE, SEP, J_SCREEN, SEP, J_CAPTURE, END,
    POPUP("設定(&C)"), {40030, U8("設定(F9)")}, SEP, J_SPEED, J_VOLUME, J_VOICES, J_FONT, SEP, J_JOY, J_MOVIEMENU, END,
    POPUP("麻雀(&J)"),
        POPUP("ゲーム速度(&S)"),
            {40023, U8("遅い")}, {40024, U8("普通")}, {40025, U8("速い")}, {40026, U8("最速")},
        END,
        POPUP("難易度(&D)"),
            {40018, U8("入門")}, {40019, U8("易しい")}, {40020, U8("普通")}, {40021, U8("難しい")}, {40022, U8("最強")},
        END,
    END,
    J_SKIPMENU,
    J_HELPMENU,
    END,
};

// VELKIN_MAIN_VAR2: save on F4, load on F5, full screen on F2, the game's help on F1.
static const MenuItemDef kVar2[] = {
    POPUP("システム(&S)"),
        {40009, U8("セーブ(&S)\tF4")}, {40010, U8("ロード(&O)\tF5")}, SEP, J_TITLE, SEP, J_EXIT,
    END,
    POPUP("画面(&G)"),
        {40002, U8("フルスクリーン(&F)\tF2")}, J_WINDOW, J_WIDE, SEP, J_SCREEN, SEP, {40007, U8("画面の保存(&T)...")},
    END,
    POPUP("設定(&C)"),
        {40030, U8("コンフィグ(F3)")}, J_FONT, SEP, J_JOY, J_MOVIEMENU,
    END,
    POPUP("スキップ(&K)"), J_AUTO, J_READSKIP, END,
    POPUP("ヘルプ(&H)"),
        {40042, U8("ヘルプ(&H)\tF1")}, {40041, U8("ユーザーサポート(&U)...")}, J_ERRLOG, SEP, J_ABOUT,
    END,
    END,
};

// VELKIN_MAIN_VAR3: no screen menu; quick save and load, both choice jumps.
static const MenuItemDef kVar3[] = {
    POPUP("システム(&S)"),
        J_SAVE, J_LOAD, {40045, U8("Qセーブ(&S)")}, {40046, U8("Qロード(&L)")}, SEP,
        J_PREVSEL, {40048, U8("次の選択に飛ぶ(&N)")}, SEP, J_CAPTURE, SEP, J_TITLE, SEP, J_EXIT,
    END,
    POPUP("設定(&C)"), {40030, U8("コンフィグ(&F)...\tF9")}, SEP, J_JOY, J_NOMOVIE, END,
    J_SKIPMENU,
    J_HELPMENU,
    END,
};

// VELKIN_MAIN_NOCONFIG: the game's own settings screen takes the place of the settings dialogs.
static const MenuItemDef kNoConfig[] = {
    POPUP("システム(&S)"), J_SAVE, J_LOAD, J_SAVEAS, J_LOADAS, SEP, J_PREVSEL, J_TITLE, SEP, J_EXIT, END,
    POPUP("画面(&G)"), J_FULL, J_WINDOW, J_WIDE, SEP, J_SCREEN, SEP, J_CAPTURE, END,
    POPUP("設定(&C)"), {40030, U8("設定(F9)")}, J_FONT, SEP, J_JOY, J_MOVIEMENU, END,
    J_SKIPMENU,
    J_HELPMENU,
    END,
};

// VELKIN_MAIN_EXTRAMENU: the main menu in Japanese; movies are only switched off, and the
// extra settings have their dialog.
static const MenuItemDef kExtraMenu[] = {
    POPUP("システム(&S)"), J_SAVE, J_LOAD, J_SAVEAS, J_LOADAS, SEP, J_PREVSEL, J_TITLE, SEP, J_EXIT, END,
    POPUP("画面(&G)"), J_FULL, J_WINDOW, J_WIDE, SEP, J_SCREEN, SEP, J_CAPTURE, END,
    POPUP("設定(&C)"),
        J_SPEED, J_VOLUME, J_VOICES, J_FONT, {40050, U8("拡張設定(&E)")}, SEP, J_JOY, {40040, U8("ムービーを禁止(&M)")},
    END,
    J_SKIPMENU,
    J_HELPMENU,
    END,
};

// The result carries no length; the outer END is the only mark of where the table stops.
const MenuItemDef* MenuResourceItems(int resource)
{
    switch (resource) {
    case MENU_VAR1: return kVar1;
    case MENU_VAR2: return kVar2;
    case MENU_VAR3: return kVar3;
    case MENU_NOCONFIG: return kNoConfig;
    case MENU_EXTRAMENU: return kExtraMenu;
    // Takes MENU_MAIN and also any number outside the enum, so the result is never null.
    default: return kMain;
    }
}

const char* MenuResourceName(int resource)
{
    // Indexed by MenuResource, so the order must follow the enum: MENU_NOCONFIG is 4 and names[4]
    // is "VELKIN_MAIN_NOCONFIG". A new variant needs an entry here and a case in
    // MenuResourceItems.
    static const char* const names[] = {"VELKIN_MAIN", "VELKIN_MAIN_VAR1", "VELKIN_MAIN_VAR2", "VELKIN_MAIN_VAR3",
                                        "VELKIN_MAIN_NOCONFIG", "VELKIN_MAIN_EXTRAMENU"};
    // Numbers out of range, such as -1 or MENU_RESOURCE_COUNT itself, get the first name, which
    // matches the table MenuResourceItems falls back to.
    return resource >= 0 && resource < MENU_RESOURCE_COUNT ? names[resource] : names[0];
}

// A const at namespace scope is private to its source file unless it was declared extern before;
// the declaration in menus.h is what lets other files link to it.
const char* const kStatusBarText =
    U8("ヘルプ -> バージョン情報で変数のウオッチが可能です　↑この部分にゴミが出るのはデバッグモードでの仕様です。製品では大丈夫です");
