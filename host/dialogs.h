// dialogs.h -- the settings dialogs, the slot dialog and the save-file picker: what each shows,
// the registry values behind its controls, their ranges, the reset button and what OK applies.
// The models work without a window; the window draws them (host/ui.cpp) and headless runs
// answer them from the command line (--dialog, --answer).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// ---- one control of a dialog -----------------------------------------------------------------------
struct DlgControl {
    int id = 0;
    int kind = 0;             // DialogControlKind (resources/dialogs.h)
    int page = -1;            // the tab page it lies on (-1: every page)
    std::string label;        // UTF-8
    bool visible = true;
    bool enabled = true;
    int value = 0;            // slider position, check 0/1, radio 1 when chosen, combo index, tab index
    int lo = 0, hi = 0;       // slider range
    std::vector<std::string> items;   // combo entries (UTF-8)
    std::string text;         // edit text and link address (Shift-JIS)
    int group = 0;            // radio buttons of one group share it
    const char* reg = nullptr;   // the registry value behind it (radio buttons: of their group)
    int radioValue = 0;       // the value a radio button stands for
};

struct Dialog {
    int resource = 0;         // DialogResource
    std::string caption;      // UTF-8
    std::vector<DlgControl> controls;
    bool subPages = false;    // CONFIG_ALL: the four pages in one dialog
    int initialMusic = -1;    // the music volume when the dialog opened (the slider plays it at once)
    std::vector<std::string> fontFaces;   // Shift-JIS names behind the font combo
    std::vector<int> modeW, modeH, modeBits, modeFreq;   // the display modes behind the screen combo
    int autoChoices = 0;      // automatic entries before them
    int fitAtOpen = 0;
    bool closed = false;
    bool ok = false;
};

DlgControl* DialogControl(Dialog& d, int id, int page = -1);
const DlgControl* DialogControl(const Dialog& d, int id, int page = -1);
// Picks radio button id of its group.
void DialogChooseRadio(Dialog& d, int id, int page = -1);
// Opens the dialog model with the values the registry holds (clamped to their ranges;
// unusable ones replaced by their defaults). tabPage: CONFIG_ALL's first page (-1: CONFIG_LASTPAGE).
Dialog DialogOpen(int resource, int tabPage = -1);
// The reset button: the settings-file defaults (CONFIG_ALL: of the current page).
void DialogReset(Dialog& d);
// A control changed by the player (the music slider applies at once).
void DialogChanged(Dialog& d, DlgControl& c);
// OK: writes every value and applies it; Cancel leaves every value as it was.
void DialogClose(Dialog& d, bool ok);
// The about box's text (1007), UTF-8.
std::string AboutText(bool debug);

// Shows a dialog (modal) and returns true when it was closed with OK. Headless runs answer it
// from the next --dialog entry, else by --answer (cancel: Cancel; otherwise OK).
bool DialogRun(int resource, int tabPage = -1);
// The commands' dialogs.
// The player's preference of that registry name with its defaults (settings key, built-in
// default) and range, as the dialogs edit it; other names: the stored value or 0.
int PreferenceValue(const char* reg);
void VolumeDialog();
// Start-up: the message font the player chose in the font dialog in an earlier run, if any.
void DialogApplyStoredFont();
void SpeedDialog();

// The text-entry dialog (enter_string): true with the edited text (Shift-JIS) on OK. Headless:
// "text=VALUE" types the text (UTF-8), then ok or cancel.
bool EnterStringRun(const char* title, const char* prompt, const char* initial, std::string& out);

// ---- headless answers -----------------------------------------------------------------------------
// Each --dialog entry answers one dialog: comma-separated actions, run in order:
// "NAME=VALUE" (a registry value name or a control id of the dialog), "page=N", "slot=N",
// "file=NAME", "reset", "ok", "cancel".
void DialogQueueAnswer(const std::string& entry);
bool DialogTakeAnswer(std::string& entry);
void DialogClearAnswers();
// Runs one entry's actions on a settings dialog; true when it ends with OK.
bool DialogAnswer(Dialog& d, const std::string& entry);
// Whether an unanswered dialog takes OK (the --answer rule).
bool DialogDefaultOk();
void DialogSetDefaultAnswer(int answer);   // PLAT_ID_* of --answer

// ---- the slot dialog --------------------------------------------------------------------------------
struct SlotRow {
    int slot = 0;             // the slot the row names (Auto / Quick: 10001, 1102, 10003-10010)
    std::string no;           // "No" column (UTF-8)
    std::string title, comment, date;   // Shift-JIS
    bool isNew = false;
};
struct SlotDialog {
    bool load = false;
    int newSlot = -1;
    int base = 101;
    int tab = 0;
    std::vector<SlotRow> rows;
    int selectedRow = -1;
    int selectedSlot = -1;    // of the last tick
    int result = -1;
    bool okEnabled = false;
    std::string text1057, text1050, text1049;   // chapter title, comment, date (Shift-JIS)
    int thumbW = 0, thumbH = 0;
    std::vector<uint8_t> thumb;   // 24-bit thumbnail of the selected slot
    bool closed = false;
};
void SlotDialogOpen(SlotDialog& d, bool load, int newSlot);
int SlotDialogTabCount(const SlotDialog& d);
void SlotDialogSelectTab(SlotDialog& d, int tab);
void SlotDialogFill(SlotDialog& d);
// The 20 ms tick: the selection's texts, OK and the thumbnail.
void SlotDialogTick(SlotDialog& d);
// Activating a row (double click, Enter) acts as OK when a result is set.
bool SlotDialogActivate(SlotDialog& d);
void SlotDialogClose(SlotDialog& d, bool ok);
// The built-in's dialog: the chosen slot, or -1.
int SlotDialogRun(bool load, int newSlot);
// The chapter title and comment proper of a save comment ("title∵comment").
void SplitSaveComment(const std::string& comment, std::string& title, std::string& rest);

// ---- the save-file picker ---------------------------------------------------------------------------
// The proposed file name of a save (Shift-JIS): the comment cut at "㊥", the date and time,
// characters that no file name may hold in their full-width forms.
std::string ProposedSaveName(const std::string& comment, const struct tm& when);
// Checks a name typed into the picker: empty when it names a file in the folder, else the
// reason (UTF-8). A name leaving the folder ("..", "/", an absolute path) or holding
// characters a file name cannot hold on disk is refused.
std::string CheckPickedName(const std::string& sjisName);
struct Picker {
    std::string title;        // UTF-8
    std::string folder;       // Shift-JIS, no trailing '/'
    std::string name;         // Shift-JIS, the name field
    std::string pattern;      // "sav", "txt", "bmp": the extension listed and added
    std::string filter;       // UTF-8 label of the file type
    bool saving = true;
    std::vector<std::string> entries;   // Shift-JIS names in the folder (folders end with '/')
    std::string message;      // the last refusal (UTF-8)
    bool closed = false;
    int result = 0;           // 1 picked, 0 cancelled, -1 failed
    std::string path;         // the picked path (Shift-JIS)
};
void PickerOpen(Picker& p, const char* title, const char* filter, const char* ext, const std::string& proposedPath, bool saving);
void PickerList(Picker& p);
// Enters a sub-folder of the listed ones ("name/") or the parent ("..").
void PickerEnter(Picker& p, const std::string& entry);
// OK with the name field: true when the picker closed with a path.
bool PickerAccept(Picker& p);
// The platform's save dialog in the window: 1 with the path, 0 cancelled, -1 failed.
int PickerRun(const char* title, const char* filter, const char* ext, const char* proposed, std::string& out, bool saving);
// Save's dialog: the proposed name in the remembered folder (Shift-JIS path, or empty).
std::string PickSaveFileInWindow(bool forSaving, const char* comment);
extern std::string g_rememberedSaveFolder;
// plat_save_dialog's place (g_saveDialogHook): file_create and the screen capture.
int PlatformSaveDialog(const char* title, const char* filter, const char* ext, const char* proposed, std::string& out);   // empty: "savedata" below the current folder

// Tests: the dialogs' run-time state back to the start.
void DialogsResetForTests();
