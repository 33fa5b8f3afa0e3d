// dialogs.cpp -- the dialog resources.
#include "resources/dialogs.h"

// Holds the fixed layout and wording of the dialogs as constant data, with one small lookup on
// top. Each dialog has a table of controls, and kDialogs joins that table to a resource name, a
// title and button labels. A caller passes a resource number to DialogResourceDef and walks the
// control table of the entry it gets back. Wording that depends on the situation, such as load
// against save, is kept apart in dlgtext. Nothing here changes at run time, so there is no state
// to set up.
#define U8(s) reinterpret_cast<const char*>(u8##s)
// kDialogs keeps just a pointer to each control table, so the length is lost and a table must
// close with this row. The kind DC_END marks the end; a null text does not, since many real
// controls have one.
#define END {0, DC_END, nullptr}

// The u8 prefix fixes the bytes as UTF-8 whatever the compiler's execution charset, and the cast
// is needed where u8 literals are char8_t. These texts must not go through SjisToUtf8, which would
// garble them.
static const char* const kOk = U8("确定");
static const char* const kCancel = U8("取消");
static const char* const kOkJ = "OK";
static const char* const kCancelJ = U8("キャンセル");

// Control ids are unique only within one table: 1004 mutes the male voices here but limits
// skipping to read text in kSpeed. An id means something only together with its dialog.
static const DialogControlDef kVolume[] = {
    {1001, DC_SLIDER, U8("音乐")}, {1002, DC_SLIDER, U8("语音")}, {1003, DC_SLIDER, U8("音效")},
    {1004, DC_CHECK, U8("关闭男性语音")}, {1005, DC_CHECK, U8("关闭女性语音")},
    {1006, DC_CHECK, U8("关闭音乐")}, {1008, DC_CHECK, U8("关闭音效")},
    {1000, DC_BUTTON, U8("重置")}, END};
static const DialogControlDef kSpeed[] = {
    {1001, DC_SLIDER, U8("效果速度")}, {1002, DC_SLIDER, U8("文字速度")}, {1003, DC_SLIDER, U8("自动模式速度")},
    {1004, DC_CHECK, U8("CTRL仅跳过已读")}, {1000, DC_BUTTON, U8("重置")}, END};
// The 30 voice boxes take the names the scripts registered.
static const DialogControlDef kVoiceSetup[] = {
    {1001, DC_CHECK, nullptr}, {1002, DC_CHECK, nullptr}, {1003, DC_CHECK, nullptr}, {1004, DC_CHECK, nullptr},
    {1005, DC_CHECK, nullptr}, {1006, DC_CHECK, nullptr}, {1007, DC_CHECK, nullptr}, {1008, DC_CHECK, nullptr},
    {1009, DC_CHECK, nullptr}, {1010, DC_CHECK, nullptr}, {1011, DC_CHECK, nullptr}, {1012, DC_CHECK, nullptr},
    {1013, DC_CHECK, nullptr}, {1014, DC_CHECK, nullptr}, {1015, DC_CHECK, nullptr}, {1016, DC_CHECK, nullptr},
    {1017, DC_CHECK, nullptr}, {1018, DC_CHECK, nullptr}, {1019, DC_CHECK, nullptr}, {1020, DC_CHECK, nullptr},
    {1021, DC_CHECK, nullptr}, {1022, DC_CHECK, nullptr}, {1023, DC_CHECK, nullptr}, {1024, DC_CHECK, nullptr},
    {1025, DC_CHECK, nullptr}, {1026, DC_CHECK, nullptr}, {1027, DC_CHECK, nullptr}, {1028, DC_CHECK, nullptr},
    {1029, DC_CHECK, nullptr}, {1030, DC_CHECK, nullptr},
    {1039, DC_CHECK, U8("音声は全てOFF")}, END};
static const DialogControlDef kSelFont[] = {
    {1009, DC_COMBO, U8("フォント")}, {1010, DC_SAMPLE, nullptr}, END};
static const DialogControlDef kScreen[] = {
    {1009, DC_COMBO, U8("全屏模式")}, {1005, DC_CHECK, U8("窗口总在最前")},
    {1006, DC_CHECK, U8("全屏时放大（中低速性能降低）")}, END};
// The first three rows repeat kScreen with the same ids; the window size group and its three
// radios are the addition.
static const DialogControlDef kScreenHalfHd[] = {
    {1009, DC_COMBO, U8("全屏模式")}, {1005, DC_CHECK, U8("窗口总在最前")},
    {1006, DC_CHECK, U8("全屏时放大（中低速性能降低）")},
    {1053, DC_GROUP, U8("窗口大小")},
    {1054, DC_RADIO, U8("1280x720(实际大小 / 高速 / 推荐)")}, {1055, DC_RADIO, "1024x576"}, {1075, DC_RADIO, "800x450"},
    END};
// The tab captions share one string, split by '|'. Their order follows the four SUB_ entries of
// kDialogs, whose titles are the same words, so a page that moves must move in both places.
static const DialogControlDef kConfigAll[] = {
    {1048, DC_TAB, U8("システム|サウンド|スクリーン|フォント")}, {1000, DC_BUTTON, U8("初期化")}, END};
static const DialogControlDef kSubSpeed[] = {
    {1001, DC_SLIDER, U8("エフェクト速度")}, {1002, DC_SLIDER, U8("文字表示速度")}, {1003, DC_SLIDER, U8("オートモード速度")},
    {1004, DC_CHECK, U8("CTRLキーのスキップ動作は既読のみ")}, {1005, DC_CHECK, U8("選択肢後もスキップを継続")},
    {1006, DC_CHECK, U8("クイックロードの前に確認する")}, {1008, DC_CHECK, U8("クイックセーブの前に確認する")}, END};
// Ids 1001 to 1006 and 1008 mean the same as in kVolume. The reset button 1000 is missing because
// kConfigAll carries it.
static const DialogControlDef kSubVolume[] = {
    {1001, DC_SLIDER, U8("BGM")}, {1002, DC_SLIDER, U8("音声")}, {1003, DC_SLIDER, U8("効果音")},
    {1004, DC_CHECK, U8("男性音声をOFF")}, {1005, DC_CHECK, U8("女性音声をOFF")},
    {1006, DC_CHECK, U8("BGMをOFF")}, {1008, DC_CHECK, U8("効果音をOFF")},
    {1015, DC_CHECK, U8("次テキスト表示時に音声を停止する")}, {1014, DC_CHECK, U8("音声の定位（パンニング）")},
    {1016, DC_CHECK, U8("音声再生中はBGMの音量を下げる")}, {1062, DC_SLIDER, U8("音声再生中のBGM音量")}, END};
// Radios 1054 and 1055 choose windowed or full screen here, while in kScreenHalfHd the same ids
// are window sizes.
static const DialogControlDef kSubScreen[] = {
    {1053, DC_GROUP, U8("表示モード")}, {1054, DC_RADIO, U8("ウィンドウ")}, {1055, DC_RADIO, U8("フルスクリーン")},
    {1005, DC_CHECK, U8("常に最前面に表示")}, {1006, DC_CHECK, U8("終了時にウィンドウの位置を保存")},
    {1009, DC_COMBO, U8("フルスクリーンモード")}, END};
static const DialogControlDef kSubFont[] = {
    {1009, DC_COMBO, U8("フォント")}, {1010, DC_SAMPLE, nullptr},
    {1004, DC_CHECK, U8("アンチエイリアス")}, {1005, DC_CHECK, U8("影付き")}, {1006, DC_CHECK, U8("縁取り")},
    {1008, DC_CHECK, U8("太字")}, END};
// Each DC_GROUP row comes before its radios, and the row order, not the id order, shows what
// belongs together: 1089 is the eighth colour of group 1080, although 1081 and 1082 belong to
// group 1092.
static const DialogControlDef kExtraSetup[] = {
    {1080, DC_GROUP, U8("ウィンドウの色")},
    {1054, DC_RADIO, U8("緑")}, {1055, DC_RADIO, U8("青")}, {1075, DC_RADIO, U8("紺")}, {1076, DC_RADIO, U8("紫")},
    {1077, DC_RADIO, U8("梅")}, {1078, DC_RADIO, U8("茶")}, {1079, DC_RADIO, U8("深緑")}, {1089, DC_RADIO, U8("灰")},
    {1092, DC_GROUP, U8("閉じ括弧の後")}, {1081, DC_RADIO, U8("クリックを待つ")}, {1082, DC_RADIO, U8("待たない")},
    {1004, DC_CHECK, U8("Hシーンの男性音声をカット")}, {1005, DC_CHECK, U8("Hシーンの女性音声をカット")},
    {1093, DC_GROUP, U8("クリックしたときの音声")}, {1090, DC_RADIO, U8("停止する")}, {1091, DC_RADIO, U8("継続する")},
    END};
static const DialogControlDef kAbout[] = {{1007, DC_TEXT, nullptr}, {1012, DC_LINK, nullptr}, END};
// Warning and logging are separate switches for each kind of missing file: 1004 and 1013 for
// voices, 1005 and 1014 for images.
static const DialogControlDef kAboutDebug[] = {
    {1007, DC_TEXT, nullptr},
    {1004, DC_CHECK, U8("音声が見つからないとき警告する")}, {1013, DC_CHECK, U8("音声が見つからないときログに記録する")},
    {1005, DC_CHECK, U8("画像が見つからないとき警告する")}, {1014, DC_CHECK, U8("画像が見つからないときログに記録する")},
    {1008, DC_CHECK, U8("音声を倍速で再生する")}, {1006, DC_CHECK, U8("エラー行を自動で開く")},
    {1011, DC_EDIT, U8("ウオッチ")}, {1010, DC_EDIT, U8("エディタ")}, END};
static const DialogControlDef kUserSupport[] = {
    {1007, DC_TEXT, U8("より新しいサポート情報は\n下記のホームページにてご確認ください。")},
    {1012, DC_LINK, nullptr}, {1060, DC_TEXT, nullptr}, END};
// Only the layout is fixed here. The rows have no text because one dialog serves both loading and
// saving; the wording for each is in the kSlot strings of dlgtext.
static const DialogControlDef kLoadSave[] = {
    {1052, DC_TEXT, nullptr}, {1048, DC_TAB, nullptr}, {1010, DC_LIST, nullptr},
    {1057, DC_TEXT, nullptr}, {1050, DC_TEXT, nullptr}, {1049, DC_TEXT, nullptr}, {1011, DC_SAMPLE, nullptr}, END};
static const DialogControlDef kFilePicker[] = {
    {1101, DC_TEXT, nullptr}, {1102, DC_LIST, nullptr}, {1103, DC_EDIT, U8("ファイル名")}, {1104, DC_TEXT, nullptr}, END};
static const DialogControlDef kEnterString[] = {{1001, DC_TEXT, nullptr}, {1002, DC_EDIT, nullptr}, END};

// The position in this array is the resource number, so the rows must keep the order of the DLG_
// constants. A row too many does not compile, but a missing one leaves null pointers at the end. A
// null label means the dialog has no such button: the SUB_ pages have neither, as CONFIG_ALL holds
// both.
static const DialogDef kDialogs[DLG_RESOURCE_COUNT] = {
    {"VOLUMECONFIG", U8("音效设置"), kVolume, kOk, kCancel},
    {"SPEEDCONFIG", U8("速度设置"), kSpeed, kOk, kCancel},
    {"VOICE_SETUP", U8("音声個別設定"), kVoiceSetup, kOkJ, kCancelJ},
    {"SELFONT", U8("フォント選択"), kSelFont, kOkJ, kCancelJ},
    {"SCREENOPTION", U8("スクリーン詳細設定"), kScreen, kOk, kCancel},
    {"SCREENOPTION_HALFHD", U8("屏幕详细设置"), kScreenHalfHd, kOk, kCancel},
    {"CONFIG_ALL", U8("コンフィグレーション"), kConfigAll, kOkJ, kCancelJ},
    {"SUB_SPEEDCONFIG", U8("システム"), kSubSpeed, nullptr, nullptr},
    {"SUB_VOLUMECONFIG", U8("サウンド"), kSubVolume, nullptr, nullptr},
    {"SUB_SCREENOPTION", U8("スクリーン"), kSubScreen, nullptr, nullptr},
    {"SUB_SELFONT", U8("フォント"), kSubFont, nullptr, nullptr},
    {"EXTRASETUP", U8("拡張設定"), kExtraSetup, kOkJ, kCancelJ},
    {"ABOUTDIALOG", U8("バージョン情報"), kAbout, kOkJ, nullptr},
    {"ABOUTDIALOG_DEBUG", U8("バージョン情報"), kAboutDebug, kOkJ, kCancelJ},
    {"USERSUPPORT", U8("ユーザーサポート"), kUserSupport, kOkJ, nullptr},
    {"LOADSAVE", U8("ゲームの保存と読み込み"), kLoadSave, U8("ロード"), U8("ｷｬﾝｾﾙ")},
    {"FILEPICKER", U8("ファイルの選択"), kFilePicker, U8("保存"), kCancelJ},
    {"ENTER_STRING", "", kEnterString, kOkJ, kCancelJ},
};

// The reference points into static data and stays valid for the whole run.
const DialogDef& DialogResourceDef(int resource)
{
    // A number outside the table gives entry 0 instead of reading past the array: -1 yields
    // VOLUMECONFIG, just as 0 does.
    return kDialogs[resource >= 0 && resource < DLG_RESOURCE_COUNT ? resource : 0];
}

namespace dlgtext {
// Namespace-scope constants are local to their file unless declared extern first, so a new string
// also needs its declaration in the header.
const char* const kAltVoiceOff = U8("关闭语音");
const char* const kScreenAuto[3] = {U8("标准(4:3优先)/高速"), U8("标准(16:10优先)/高速"), U8("标准(16:9优先)/高速")};
const char* const kScreenWide[2] = {U8("宽屏-优化扩大/稍快"), U8("宽屏-优化扩大2/中速")};
const char* const kFontSample = U8("文字サンプルです。１２３４");
const char* const kSlotLoadCaption = U8("データのロード");
const char* const kSlotSaveCaption = U8("データのセーブ");
const char* const kSlotLoadPrompt = U8("ロードするデータを選択してください");
const char* const kSlotSavePrompt = U8("セーブする場所を選択してください");
const char* const kSlotLoadButton = U8("ロード");
const char* const kSlotSaveButton = U8("セーブ");
const char* const kSlotColumns[5] = {"No", U8("章題"), U8("コメント"), U8("日時"), "NEW"};
const char* const kAutoQuickTab = "Auto / Quick";
const char* const kPickSaveTitle = U8("データに名前を指定してセーブ");
const char* const kPickLoadTitle = U8("データの名前を指定してロード");
const char* const kPickTextTitle = U8("テキストの保存");
const char* const kPickFolder = U8("保存する場所");
const char* const kPickName = U8("ファイル名");
const char* const kPickType = U8("ファイルの種類");
const char* const kPickUp = U8("上のフォルダへ");
const char* const kPickSaveButton = U8("保存");
const char* const kPickOpenButton = U8("開く");
const char* const kPickBadChar = U8("ファイル名に使えない文字が含まれています。");
const char* const kPickOutside = U8("このフォルダの外のファイルは指定できません。");
const char* const kPickEmpty = U8("ファイル名を入力してください。");
// A format string that takes exactly one string argument, the file name, which must be UTF-8 like
// the text around it. A reworded text has to keep the single %s.
const char* const kPickOverwrite = U8("%s は既に存在します。\n上書きしますか？");
const char* const kPickNoFile = U8("%s が見つかりません。");
const char* const kPickTooLong = U8("ファイル名が長すぎます");
const char* const kPickError = U8("エラーです");
}
