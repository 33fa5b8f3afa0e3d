// dialogs.h -- the dialog resources: each dialog's caption and its controls with their ids and
// texts (UTF-8, some Chinese). What a control reads and writes is the host's business; the
// resource only says what is on the dialog, in order.
#pragma once

enum DialogControlKind {
    DC_END,        // closes the control list
    DC_TEXT,       // static text
    DC_SLIDER,     // track bar; its text is the label beside it
    DC_CHECK,
    DC_RADIO,      // radio buttons in a row of the same group belong together
    DC_GROUP,      // a group heading (radio buttons after it form one group)
    DC_COMBO,      // its text is the label
    DC_EDIT,       // one-line text field; its text is the label
    DC_BUTTON,
    DC_LINK,       // a web address that opens when clicked
    DC_TAB,        // a tab control; its text holds the tab titles separated by '|'
    DC_LIST,       // list view
    DC_SAMPLE,     // an area the dialog paints itself (font sample, thumbnail)
};
struct DialogControlDef {
    int id;
    int kind;
    const char* text;   // UTF-8; may be null
};
struct DialogDef {
    const char* name;       // the resource name ("VOLUMECONFIG")
    const char* caption;    // UTF-8
    const DialogControlDef* controls;
    const char* okText;     // the OK button (id 1); null: the dialog has none
    const char* cancelText; // the Cancel button (id 2); null: none
};

enum DialogResource {
    DLG_VOLUMECONFIG, DLG_SPEEDCONFIG, DLG_VOICE_SETUP, DLG_SELFONT, DLG_SCREENOPTION, DLG_SCREENOPTION_HALFHD,
    DLG_CONFIG_ALL, DLG_SUB_SPEEDCONFIG, DLG_SUB_VOLUMECONFIG, DLG_SUB_SCREENOPTION, DLG_SUB_SELFONT,
    DLG_EXTRASETUP, DLG_ABOUTDIALOG, DLG_ABOUTDIALOG_DEBUG, DLG_USERSUPPORT, DLG_LOADSAVE, DLG_FILEPICKER,
    DLG_ENTER_STRING, DLG_RESOURCE_COUNT
};
const DialogDef& DialogResourceDef(int resource);

// Control ids every dialog shares.
enum { IDC_OK = 1, IDC_CANCEL = 2 };

// Texts of the dialogs that change at run time (UTF-8).
namespace dlgtext {
extern const char* const kAltVoiceOff;        // "关闭语音"
extern const char* const kScreenAuto[3];      // the automatic full-screen choices by monitor class
extern const char* const kScreenWide[2];      // the two extra choices of wide games
extern const char* const kFontSample;         // "文字サンプルです。１２３４"
extern const char* const kSlotLoadCaption, *const kSlotSaveCaption;
extern const char* const kSlotLoadPrompt, *const kSlotSavePrompt;
extern const char* const kSlotLoadButton, *const kSlotSaveButton;
extern const char* const kSlotColumns[5];     // "No", "章題", "コメント", "日時", "NEW"
extern const char* const kAutoQuickTab;       // "Auto / Quick"
extern const char* const kPickSaveTitle, *const kPickLoadTitle, *const kPickTextTitle;
extern const char* const kPickFolder, *const kPickName, *const kPickType, *const kPickUp;
extern const char* const kPickSaveButton, *const kPickOpenButton;
extern const char* const kPickBadChar, *const kPickOutside, *const kPickEmpty, *const kPickOverwrite, *const kPickNoFile;
extern const char* const kPickTooLong, *const kPickError;
}
