// ui.h -- the menu bar, the debug status bar and the dialogs drawn in the game window (Dear
// ImGui over the picture). Without a window nothing is drawn and the dialogs are answered from
// the command line (host/dialogs.h).
#pragma once
#include "platform/platform.h"
#include <string>

struct Dialog;
struct SlotDialog;
struct Picker;

// True when the window draws the menus and dialogs (a window exists and the run is not headless).
bool UiAvailable();
// After the window is made: the drawing context, its fonts and the menu bar's place.
void UiInit();
void UiShutdown();
// The window's event before the handler chain sees it: true when the menus took it.
bool UiTakeEvent(const PlatEvent& ev);
// After each pump: runs a command chosen in the menu and shows the menus again when they changed.
void UiAfterPump();
// Rows the window adds above the picture (the menu bar) and below it (the debug status bar)
// in window mode; 0 and 0 without a window.
int UiChromeTop();
int UiChromeBottom();
// The status bar's text (the variable watch), UTF-8 from Shift-JIS.
void UiSetStatusText(const char* sjis);

// The modal dialogs; each returns when the dialog closed.
void UiRunDialog(Dialog& d);
void UiRunSlotDialog(SlotDialog& d);
void UiRunPicker(Picker& p);
// The text entry: true on OK with the text (Shift-JIS) in text.
bool UiRunEnterString(const char* title, const char* prompt, std::string& text);
// Called once per pass of a dialog's own loop (the host's scripted input and frame count).
extern void (*g_uiModalPass)();
// A yes/no question (UTF-8 texts): true for Yes.
bool UiQuestion(const char* text, const char* caption);
