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

// The same with UTF-8 text and caption (texts that have no Shift-JIS form).
int plat_message_box_u8(const char* text, const char* caption, int buttons, int icon);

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
bool plat_clock_stepped();              // a clock step is set
void plat_sleep_ms(int ms);

// ---- termination signals ---------------------------------------------------------------
// SIGINT, SIGTERM and SIGHUP become a pending close request that the host's message pump
// takes (the normal shutdown then runs). A second SIGINT while one is pending or being
// handled ends the process at once with status 130, and so does any of them while a
// message box waits for its answer (nothing runs behind a box). A run that has not ended
// graceSeconds after the first signal (a hung script or library) ends then, with its status.
void plat_catch_termination_signals(unsigned graceSeconds = 10);
int plat_take_termination_signal();   // the signal caught, once; 0 when none is pending

// ---- text at the edges -----------------------------------------------------------------
std::string SjisToUtf8(const char* sjis);
std::string SjisToUtf8(const char* sjis, size_t len);
// Converts UTF-8 to Shift-JIS; *ok (when given) becomes false if some character has no CP932 form.
std::string Utf8ToSjis(const char* utf8, bool* ok = nullptr);

// ---- save-file dialog ------------------------------------------------------------------
// Asks for a path to save to, proposing `proposed`. Returns 1 with the chosen path in `out`,
// 0 when the user cancelled, -1 when the dialog failed. Headless: the proposed path, 1.
// When the host sets g_saveDialogHook, its picker (drawn in the game window) asks instead.
int plat_save_dialog(const char* title, const char* filter, const char* defaultExt, const char* proposed,
                     std::string& out);
extern int (*g_saveDialogHook)(const char* title, const char* filter, const char* defaultExt, const char* proposed,
                               std::string& out);

// ---- folders and files -------------------------------------------------------------------
std::string plat_config_folder();     // $XDG_CONFIG_HOME, else ~/.config
std::string plat_data_folder();       // $XDG_DATA_HOME, else ~/.local/share
std::string plat_documents_folder();  // the user's documents folder (XDG user dirs)
std::string plat_desktop_folder();    // the user's desktop folder (XDG user dirs)
std::string plat_executable_folder();
bool plat_set_current_folder(const std::string& path);
std::string plat_current_folder();
// A path as a person reads it in a message: absolute, with the home folder written "~".
std::string plat_display_path(const std::string& path);
bool plat_is_dir(const std::string& path);
bool plat_is_file(const std::string& path);
bool plat_dir_empty(const std::string& path);
bool plat_make_dirs(const std::string& path);          // with every missing parent
bool plat_remove_tree(const std::string& path);        // depth first
// Writes a temporary file beside path and renames it over path; with sync, the data and the
// folder entry are forced to disk first.
bool plat_write_file_atomic(const std::string& path, const void* data, size_t len, bool sync);
// Tests: from now on an atomic write fails as on a full disk once afterBytes bytes of its
// temporary file are written (-1, the default, turns this off).
void plat_set_write_fault(long long afterBytes);
// Tests: atomic writes go out in chunks of this many bytes with a pause after each (0 = off).
void plat_set_write_pace(size_t chunk, int pauseUs);
// Whole file; false when missing or larger than maxBytes.
bool plat_read_file(const std::string& path, std::string& out, size_t maxBytes);

// ---- single instance ---------------------------------------------------------------------
// 1 this process holds the lock of that name, 0 another process holds it, -1 failure.
int plat_instance_lock(const char* name);
void plat_instance_unlock();
std::string plat_lock_path(const char* name);

// ---- display and window ------------------------------------------------------------------
struct PlatRect { int x, y, w, h; };
struct PlatDisplayMode { int w, h, bits, freq; };
constexpr int PLAT_POS_SYSTEM = -0x7fffffff;   // let the system place the window

// Starts the SDL2 back-end (video, events, controllers). False when no display can be
// opened; the reason is in plat_last_error().
bool plat_video_init();
const char* plat_last_error();
void plat_video_quit();
bool plat_has_window();
bool plat_window_create(const char* title, int x, int y, int clientW, int clientH);
void plat_window_set_title(const char* title);
void plat_window_set_client_size(int w, int h);
void plat_window_client_size(int* w, int* h);
void plat_window_position(int* x, int* y);       // outer top-left corner
void plat_window_set_position(int x, int y);
void plat_window_border(int* left, int* top);    // decoration sizes (0 until known)
void plat_window_show();
void plat_window_raise();
void plat_window_set_topmost(bool on);
bool plat_window_minimised();
bool plat_window_focused();
// Full screen at a display mode (bits and frequency 0 = any); false when refused.
bool plat_window_fullscreen(const PlatDisplayMode& mode);
void plat_window_windowed();
PlatRect plat_primary_screen();
PlatRect plat_virtual_screen();
PlatRect plat_work_area();
int plat_display_modes(PlatDisplayMode* out, int max);
// Headless and tests: the screens and modes the layer reports.
void plat_set_fake_screens(const PlatRect& primary, const PlatRect& virt, const PlatDisplayMode* modes, int count);

// The presented picture. The back-end keeps one streaming texture of the picture the window
// shows (w x h pixels of blue, green, red). Uploads copy rectangles into it; presenting renders
// it into the window and shows the result; nothing is rendered or uploaded in between. Without
// a window these do nothing.
// Sizes the texture; true when it was made anew (the caller then uploads the whole picture).
bool plat_display_resize(int w, int h);
// Copies rows of `stride` bytes starting at `bgr` (the pixel at r.x, r.y) into r of the texture.
void plat_display_upload(const uint8_t* bgr, int stride, const PlatRect& r);
struct PlatFrame {
    int canvasW, canvasH;     // the game area, in game pixels
    int imageX, imageY;       // where the picture's top-left lands in the game area
    uint32_t background;      // 0xRRGGBB of the game area the picture leaves uncovered
    int scaleX, scaleY;       // game area to window, in thousandths
    int originX, originY;     // the game area's top-left corner in the window
    bool noPicture;           // only the background
};
// Renders the frame (outside the game area black) and shows it. Whole multiples of 1000 scale
// by repeating pixels; other scales filter.
void plat_display_present(const PlatFrame& f);
// The movie picture, laid over the presented picture on a rectangle of the game area (game
// pixels) and drawn by every present after the game picture (and under the menus). The caller
// converts each frame once: with a graphics processor into the target the lock hands out, a
// texture of planar 4:2:0 pixels at the movie's size (the renderer stretches it); in the
// window-surface mode at each present straight into the window, at the size the rectangle has
// there (below); headless, into 4:2:0 planes in memory, which tests probe. Main thread only.
enum PlatYuvMatrix { PLAT_YUV_BT601, PLAT_YUV_BT709 };
enum PlatMovieFormat { PLAT_MOVIE_YUV420, PLAT_MOVIE_XRGB };
struct PlatMovieTarget {
    int format;              // PlatMovieFormat
    int w, h;
    uint8_t* planes[3];      // Y, U, V (XRGB: planes[0] only)
    int pitches[3];
};
// A black picture for a movie of w x h pixels (1 .. 8192 each); false when refused.
bool plat_movie_open(int w, int h, int matrix);
void plat_movie_close();
bool plat_movie_active();
// Write access to the target; the unlock makes the next present show it.
bool plat_movie_lock(PlatMovieTarget* t);
void plat_movie_unlock();
// Where the picture lies (game pixels) and whether it is shown.
void plat_movie_place(const PlatRect& gameRect, bool shown);
bool plat_movie_shown();
// In the window-surface mode the picture is not kept here: each present that shows it has the
// movie convert its last picture straight into the window through this hook (an XRGB target
// of the rectangle's size in the window); the movie tells of a new picture with
// plat_movie_changed. Null: nothing is drawn.
extern bool (*g_platMovieConvert)(const PlatMovieTarget& t);
bool plat_movie_converts_at_present();
void plat_movie_changed();
// Shows the new picture when it changed since the last present (without drawing the rest of
// the window again where the display allows); true when it did.
bool plat_movie_present_pending();
// The picture's colour at pixel (x, y) of the movie as 0xRRGGBB; 0 outside it or without the
// memory planes (tests).
uint32_t plat_movie_probe(int x, int y);
// True once since the window was exposed or resized: the caller paints everything again.
bool plat_display_damaged();
// Waits up to ms milliseconds (-1: until something happens) for an input or window event;
// returns at once with a clock step set (reproducible runs never wait).
void plat_wait_event(int ms);

// ---- events ------------------------------------------------------------------------------
enum PlatEventType {
    PE_NONE, PE_KEY_DOWN, PE_KEY_UP, PE_MOUSE_MOVE, PE_BUTTON_DOWN, PE_BUTTON_UP, PE_BUTTON_DOUBLE,
    PE_WHEEL, PE_FOCUS_GAINED, PE_FOCUS_LOST, PE_MOUSE_LEAVE, PE_CLOSE, PE_MINIMISED, PE_RESTORED,
    PE_MAXIMISED, PE_EXPOSED, PE_DISPLAY_CHANGED, PE_QUIT, PE_DROP_FILE, PE_TEXT
};
enum PlatButton { PLAT_BUTTON_LEFT = 1, PLAT_BUTTON_MIDDLE = 2, PLAT_BUTTON_RIGHT = 3 };
struct PlatEvent {
    int type;
    int vk;          // keys: Windows virtual-key code
    bool repeat;     // keys: an auto-repeat
    int x, y;        // mouse: client coordinates
    int button;      // PlatButton
    int wheel;       // +1 up, -1 down
    int code;        // PE_QUIT: exit code
    char text[32];   // PE_TEXT: the typed text (UTF-8)
};
bool plat_poll_event(PlatEvent* ev);
// Queues an event as if it came from the system (scripted input, synthesised keys).
void plat_push_event(const PlatEvent& ev);
// The quit request: the next pump sees PE_QUIT with this code.
void plat_post_quit(int code);
// Files dropped onto the window: accepted only while enabled; PE_DROP_FILE tells that one came.
void plat_drop_enable(bool on);
bool plat_take_dropped_file(std::string& sjisPath);   // the oldest dropped path not yet taken
void plat_drop_file(const std::string& sjisPath);      // a drop as the window system makes it (tests)
// Opens a web address or file with the desktop's opener (headless: one line on stderr).
bool plat_open_url(const char* url);
// Keyboard state kept from the events seen (the asynchronous key state).
bool plat_key_down(int vk);
bool plat_caps_lock();
void plat_set_caps_lock(bool on);   // synthesised Caps Lock press and release
// Maps an SDL scancode number to a Windows virtual-key code (0 when there is none).
int plat_vk_from_scancode(int scancode);

// ---- mouse cursor ------------------------------------------------------------------------
void plat_cursor_show(bool shown);
bool plat_cursor_shown();
void plat_cursor_position(int* x, int* y);       // client coordinates
void plat_cursor_warp(int x, int y);
void plat_mouse_capture(bool on);
void plat_cursor_confine(const PlatRect* rect);   // null: free

// ---- clipboard ---------------------------------------------------------------------------
std::string plat_clipboard_text();               // Shift-JIS
bool plat_clipboard_set_text(const char* sjis);

// ---- game controllers --------------------------------------------------------------------
// The position of controller `index` as the joystick reads it: axes 0-65535 (32767 centre)
// and a button mask (bit 0 = button 1). False when there is no such controller.
struct PlatJoy { uint32_t x, y; uint32_t buttons; };
bool plat_joystick_read(int index, PlatJoy* out);
void plat_set_fake_joystick(int index, const PlatJoy* state);   // tests: a pad without SDL; null unplugs it

// ---- child processes -----------------------------------------------------------------------
// Starts argv[0] (looked up in PATH when it has no '/') with the arguments as given, never
// through a shell, in workdir (null = the current folder). wait: blocks until it ends and
// returns its exit code; else returns its process id. -1 when it could not be started.
int plat_spawn(const std::vector<std::string>& argv, const char* workdir, bool wait);
// True (with the exit code) once the child started by plat_spawn(wait = false) has ended.
bool plat_child_done(int pid, int* exitCode);

// ---- audio output ------------------------------------------------------------------------
// Sound buffers in the manner of the system sound layer the engine was built on: rings of
// PCM bytes with a play cursor, played once or looping, each with a volume (hundredths of a
// decibel, -10000 silent .. 0 full), a pan (hundredths of a decibel taken off one side,
// -10000 right silent .. 10000 left silent) and a playback frequency. Every playing buffer is
// mixed into the one output format. Sudden volume changes, starts and stops are ramped over a
// few milliseconds so that they never click; the values callers read back are unchanged.
// The device lock guards every buffer; all functions may be called from any thread.
struct PlatAudioFormat {
    int formatTag;          // 1 = PCM (the only kind a buffer holds)
    int channels;           // 1 or 2
    uint32_t rate;          // frames per second
    uint32_t bytesPerSec;
    int blockAlign;         // bytes per frame
    int bits;               // 8 (unsigned) or 16 (signed)
};
PlatAudioFormat plat_audio_pcm_format(int channels, uint32_t rate, int bits);

enum PlatAudioDevice {
    PLAT_AUDIO_SDL,         // the SDL audio device; buffers advance as it plays
    PLAT_AUDIO_NULL,        // no output; play cursors follow plat_time_ms (clock step included)
    PLAT_AUDIO_MANUAL,      // no output; buffers advance only through plat_audio_mix (tests, benchmarks)
};
// Opens the device. SDL: the output formats 44100 Hz stereo, 22050 Hz stereo and 22050 Hz
// mono (16 bits) are tried in that order. False (reason in plat_audio_error) when none opens.
bool plat_audio_open(int device);
void plat_audio_close();                       // releases every buffer
bool plat_audio_ready();
int plat_audio_device();                       // PlatAudioDevice of the open device
PlatAudioFormat plat_audio_output_format();
const char* plat_audio_error();

// A buffer of size bytes (a whole number of frames) filled with the byte fill. Returns its
// handle (> 0), or 0 when the format or size is refused. Handles are never reused.
int plat_audio_buffer_create(const PlatAudioFormat& format, uint32_t size, uint8_t fill);
void plat_audio_buffer_release(int buffer);    // a playing buffer fades out first
bool plat_audio_buffer_play(int buffer, bool loop);
bool plat_audio_buffer_stop(int buffer);       // keeps the play cursor
bool plat_audio_buffer_playing(int buffer);
// The play cursor and the write cursor (the first byte that is safe to write), in bytes.
bool plat_audio_buffer_position(int buffer, uint32_t* play, uint32_t* write);
bool plat_audio_buffer_set_position(int buffer, uint32_t play);
bool plat_audio_buffer_set_volume(int buffer, int32_t db100);   // -10000 .. 0
bool plat_audio_buffer_set_pan(int buffer, int32_t pan);        // -10000 .. 10000
bool plat_audio_buffer_set_frequency(int buffer, uint32_t hz);  // 100 .. 200000; 0 = the format's rate
// Gives write access to bytes [offset, offset + bytes) of the ring: the first part and, when
// the range wraps, the second part from the ring's start. The device lock is held from a
// successful lock to its unlock (on the same thread): keep the copy short.
bool plat_audio_buffer_lock(int buffer, uint32_t offset, uint32_t bytes, void** part1, uint32_t* bytes1,
                            void** part2, uint32_t* bytes2);
bool plat_audio_buffer_unlock(int buffer);

// The mixer: renders frames of the output format (interleaved 16-bit) from every playing
// buffer and advances them. The SDL device calls it from its own thread; with
// PLAT_AUDIO_MANUAL callers drive it.
void plat_audio_mix(int16_t* out, int frames);
// CPU time the SDL device's thread has spent in the mixer (ns), for the benchmark.
uint64_t plat_audio_mixer_cpu_ns();

// Engine-clock sleep for worker threads (the audio service thread). With the real clock it
// sleeps ms milliseconds. Under a clock step it waits until plat_clock_tick has moved the
// clock by ms; the tick then waits until every worker it woke sleeps again (or calls
// plat_clock_worker_done), so the workers' passes fall on the same frames in every run.
// Returns false at once, and from then on, after plat_clock_interrupt_sleepers.
bool plat_clock_sleep(int ms);
void plat_clock_worker_done();                 // the calling worker will not sleep again
void plat_clock_interrupt_sleepers(bool on);   // true: wake every sleeper and keep them awake
// Under a clock step, waits (at most 5 s) until n workers sleep in plat_clock_sleep, so that a
// worker just started takes its first sleep before the next tick.
void plat_clock_wait_for_sleepers(int n);

// ---- the start-up progress window ----------------------------------------------------------
// A small centred window with the caption and text given (Shift-JIS), shown while folders
// are indexed; any command to it closes it. Without video it is not opened (false).
bool plat_progress_open(const char* caption, const char* text);
void plat_progress_step(int files);   // after each indexed file: the bar moves
void plat_progress_close();
// How presents reach the screen (for the debug log): "a renderer", "the window's own
// framebuffer", "the window surface through a renderer" or "no window".
const char* plat_present_path();
