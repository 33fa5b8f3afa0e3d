// platform.h -- the engine's own small layer in place of the Windows services it was built on.
//
// Two back-ends stand behind these functions: SDL2 (a real window, input, audio device,
// message boxes, clipboard) and headless (no display; boxes printed to stderr and answered
// by a choice made on the command line). Nothing outside platform/ includes SDL.
// All text crossing this layer is Shift-JIS (CP932); conversion happens inside.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// ---- message boxes ---------------------------------------------------------------------
enum PlatBoxButtons { PLAT_BOX_OK, PLAT_BOX_OKCANCEL, PLAT_BOX_YESNO, PLAT_BOX_RETRYCANCEL, PLAT_BOX_YESNOCANCEL };
enum PlatBoxIcon { PLAT_ICON_NONE, PLAT_ICON_INFO, PLAT_ICON_WARNING, PLAT_ICON_QUESTION, PLAT_ICON_ERROR };
// Answers carry the Windows dialog ids so that callers can compare with the values they know.
enum PlatBoxAnswer { PLAT_ID_OK = 1, PLAT_ID_CANCEL = 2, PLAT_ID_RETRY = 4, PLAT_ID_YES = 6, PLAT_ID_NO = 7 };

// Shows a box and returns the button pressed (PLAT_ID_*). Headless: prints one line to
// stderr and returns the configured answer when the box offers it, else the button that
// continues (OK, Yes or Retry).
int plat_message_box(const char* text, const char* caption, int buttons, int icon);

// Headless answer for every box: PLAT_ID_OK, PLAT_ID_CANCEL, ... or 0 for "the button that continues".
void plat_set_box_answer(int answer);
bool plat_is_headless();
void plat_set_headless(bool headless);

// ---- time ------------------------------------------------------------------------------
// timeGetTime: milliseconds of a monotonic clock, wrapping at 32 bits. With a clock step set
// (reproducible runs), the clock advances only through plat_clock_tick.
uint32_t plat_time_ms();
void plat_set_clock_step(uint32_t ms);  // 0 = real clock
void plat_clock_tick();                 // one frame-loop pass under a clock step
void plat_sleep_ms(int ms);

// ---- text at the edges -----------------------------------------------------------------
std::string SjisToUtf8(const char* sjis);
std::string SjisToUtf8(const char* sjis, size_t len);
// Converts UTF-8 to Shift-JIS; *ok (when given) becomes false if some character has no CP932 form.
std::string Utf8ToSjis(const char* utf8, bool* ok = nullptr);

// ---- child processes -----------------------------------------------------------------------
// Starts argv[0] (looked up in PATH when it has no '/') with the arguments as given, never
// through a shell, in workdir (null = the current folder). wait: blocks until it ends and
// returns its exit code; else returns its process id. -1 when it could not be started.
int plat_spawn(const std::vector<std::string>& argv, const char* workdir, bool wait);
// True (with the exit code) once the child started by plat_spawn(wait = false) has ended.
bool plat_child_done(int pid, int* exitCode);

// ---- save-file dialog ------------------------------------------------------------------
// Asks for a path to save to, proposing `proposed`. Returns 1 with the chosen path in `out`,
// 0 when the user cancelled, -1 when the dialog failed. Headless: the proposed path, 1.
int plat_save_dialog(const char* title, const char* filter, const char* defaultExt, const char* proposed,
                     std::string& out);
