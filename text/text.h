// text.h -- fonts and glyphs, the message console and the text history, as the rest of the
// engine reaches them.
//
// Text is Shift-JIS throughout. Glyphs are rasterised by FreeType at four times the cell size,
// monochrome, and reduced by a weighted 4 x 4 filter to 8-bit coverage (255 no ink, 0 full
// ink); reduced glyphs are kept in a glyph cache that persists under "savedata". Faces are the
// game's names ("ＭＳ ゴシック") looked up through fontconfig, with the Debian Japanese fonts
// standing in for the Gothic and Mincho families.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

struct Page;
struct Rect;
struct ScriptThread;

// ---- the text context ------------------------------------------------------------------
// Style, cursor and console rectangle of one output: a thread's fontout record or the message
// console. page is a page handle; 0 stands for the default output page (the front buffer).
struct TextContext {
    char face[32];       // face name, NUL-terminated (31 bytes at most)
    int32_t fullwidth;   // console: a broken line reports the full remaining width
    int32_t mincho;      // 1 when face contains "明朝"
    int32_t height;      // cell height in pixels
    int32_t width;       // cell width basis
    int32_t pitch;       // console line pitch
    int32_t color;       // text colour 0x00BBGGRR (bits 0-23)
    int32_t effect;      // bits 24-30 effect kind (0..6), bits 0-23 effect colour; -1 none
    int32_t nowait;      // console: show text at once
    int32_t speed;       // console: message speed of the "s" command; -1 = the user setting
    uint32_t page;       // output page handle, 0 = default output page
    int32_t x, y;        // cursor
    int32_t left, top, cwidth, cheight;   // console rectangle
    int32_t indent;      // console: hanging indent after a line break
    int32_t usecache;    // 1 when the glyph cache matches this face and size
    TextContext* next;   // the record below on a thread's font stack
};
extern const TextContext kTextContextDefault;
// A copy of the default record with the default output page.
TextContext text_context_fresh();
// Sets the face (cut to 31 bytes at a character boundary) and recomputes mincho.
void text_context_set_face(TextContext& ctx, const char* face);
// Recomputes usecache from the open glyph cache (the cache match).
void text_context_update_usecache(TextContext& ctx);

// Measures and draws with a context (null = the default record). text_draw draws at
// (ctx.x, ctx.y) on page, fills *out with the touched rectangle (when given), reports the change
// and returns the width; an empty text draws nothing and returns 0.
int text_measure(const TextContext* ctx, const char* text);
int text_draw(const TextContext* ctx, Page* page, const char* text, Rect* out);
// The page a context draws on (null when it names no live page).
Page* text_context_page(const TextContext& ctx);

// ---- lifecycle (the host) --------------------------------------------------------------
// Start-up: fills the VM's message hooks and the thread-reset hook, resets the message state,
// and builds the start-up glyph caches (FC_NAME..., unless LOADSAVEDISABLE).
void text_startup();
// The message-state reset alone (start-up and every VM reset): pending text, line mask,
// window-open flag, newline-skip-once, history suspension, console context.
void text_reset();
// Shutdown: writes the glyph cache, releases the private fonts and the rasteriser.
void text_shutdown();
void text_install_hooks();   // the VM hooks alone (tests)
void text_install_builtins();   // the rows of text/builtins.def into the dispatcher's table

// ---- glyph cache -----------------------------------------------------------------------
void text_cache_flush();                                   // writes the open cache when dirty, closes it
void text_cache_open(const char* face, int height, int width);
void text_cache_prebuild_from_settings();                 // the two FC_NAME key sets
// The file name of a cache for a face and recorded (4x) sizes, under the save folder.
std::string text_cache_file_name(const char* face, int recWidth, int recHeight);

// ---- save and load ---------------------------------------------------------------------
// The text state value of a save point: the anti-alias mode.
int32_t text_save_state();
void text_restore_state(int32_t value);
// The message history: exactly kTextHistoryBytes bytes, newest entry at the end.
constexpr size_t kTextHistoryBytes = 40000;
const uint8_t* text_history_bytes();
// Replaces the live history by a copy (a damaged history is kept as bytes: every walk over it
// stays inside the buffer and stops at a bad entry).
void text_history_restore(const uint8_t* bytes);
void text_history_clear();

// The current thread's font stack set aside while system requests are suspended, put back on
// resuming (the records made meanwhile are released), dropped by a load request.
void text_set_records_aside();
void text_restore_records();
void text_drop_set_aside_records();

// ---- console ---------------------------------------------------------------------------
// Executes a console command string ("c0x...", "v0name", "w", ...). fromInstruction: the
// control instruction or the console built-ins (ignored while a replay runs).
void text_console_command(const char* cmd, bool fromInstruction);
// The text speed the speed built-in reports: the "s" command's value, or -1 for the user setting.
int text_console_speed();
const TextContext& text_console();
// The message font the player chose (the font dialog): the console's face from now on, until a
// font command names another.
void text_console_set_face(const char* face);

// What the console asks of the host: showing the script position in the window title (at a
// page end and a full page). Null: nothing is shown.
struct TextHostHooks { void (*showScriptPosition)(); };
extern TextHostHooks g_textHostHooks;

// ---- the voice command -------------------------------------------------------------------
// The console's voice command plays through here (name, loop flag, whether it came from a
// control instruction): by default sound's voice start with the voice slot's one-shot
// options (tests put a recorder in its place). Null: nothing plays.
struct TextSoundHooks {
    void (*voiceStart)(const char* name, int loop, bool fromInstruction);
};
extern TextSoundHooks g_textSoundHooks;
