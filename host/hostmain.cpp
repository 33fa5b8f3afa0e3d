// hostmain.cpp -- the program's entry: command line, start-up steps, the main loop and shutdown.
#include "host/hostmain.h"
#include "services/config.h"
#include "services/services.h"
#include "host/input.h"
#include "host/dialogs.h"
#include "host/menu.h"
#include "host/ui.h"
#include "host/window.h"
#include "graphics/graphics.h"
#include "graphics/sprite.h"
#include "save/save.h"
#include "text/text.h"
#include "platform/base.h"
#include "platform/platform.h"
#include "sound/movie.h"
#include "platform/overlay.h"
#include "sound/sound.h"
#include "storage/storage.h"
#include "vm/frameloop.h"
#include "vm/general_text.h"
#include "vm/object.h"
#include "vm/thread.h"
#include "vm/vm_reset.h"
#include <png.h>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <unistd.h>
#include <ctime>
#include <string>
#include <vector>

HostPrefs g_prefs;
extern void (*g_debugLogEcho)(const char* line);
static std::string g_commandLine;
bool g_shutdownGuard = false;
static HostOptions g_opt;
static bool g_shutdownDone = false;
static bool g_prefsRead = false;   // the start-up preferences are known (shutdown may write them)
static int g_exitCode = 0;          // the status of the quit the shutdown posts
static long g_passes = 0;
static bool g_discardCache = false;
static const char kDefaultTitle[] = "ＶＥＬＫＩＮ　スクリプトエンジン";
static const char kSettingsFile[] = "velkin.env";

// ---- command line ------------------------------------------------------------------------------

static const char kUsage[] =
    "Usage: velkin [options] [GAME_DIR]\n"
    "Runs the game in GAME_DIR (default: the current folder).\n"
    "  --help                 show this text\n"
    "  --version              show the version\n"
    "  --headless             no display and no audio device; message boxes go to stderr\n"
    "  --answer=BUTTON        answer every box at once (headless, or in a window without\n"
    "                         showing it): ok, cancel, yes, no or retry\n"
    "  --frames N             run N passes of the frame loop, then shut down normally (exit 0)\n"
    "  --log-stdout           also write every debug-log line to stdout\n"
    "  --clock-step MS        the timer advances by exactly MS per frame-loop pass\n"
    "  --seed N               seed the random generator with N\n"
    "  --memory-every N       every N passes, print the pass and the resident memory to stdout\n"
    "  --input FILE           scripted input: one action a line, at a pass (\"10 key down RETURN\")\n"
    "                         or at an engine time (\"500ms key down 27\"); see docs/host.md\n"
    "  --dialog ACTIONS       answers the next dialog of a headless run; repeatable (docs/menus.md)\n"
    "  --screenshot FILE      write the front buffer as PNG at shutdown\n"
    "  --capture FILE         write the screen capture (what the window shows, BMP) at shutdown\n"
    "  --window-screenshot FILE  write the window as last shown (menus and dialogs too) as PNG\n"
    "  /DEBUG:N               debug mode: connect to the script debugger at velkin-debug-N\n"
    "\n"
    "Debug mode: a game runs in debug mode when GAME_DIR holds a folder named update or\n"
    "fastdata (or update1 ... update12, fastdata1 ... fastdata12) with at least one file in it\n"
    "(any file; files there replace the game's own). A packed update.arc or fastdata.arc, or\n"
    "neither, makes a product run. In debug mode script errors are shown with their call\n"
    "trace, stale or missing script objects are compiled from their sources on demand\n"
    "(velkin-compile), and debug_print and the debug log (debugout.log in the save folder,\n"
    "normally GAME_DIR) write; in product mode they write nothing (--log-stdout still echoes\n"
    "the log lines). See docs/script-language.md, \"Your first game\".\n"
    "\n"
    "Ending: close the window (or the game's own exit); Ctrl-C, SIGTERM and SIGHUP run the\n"
    "normal shutdown too (exit status 128 + the signal), a second Ctrl-C ends at once.\n"
    "Exit status: 0 normal end, 1 no display (run with --headless) or no window, 2 a bad\n"
    "command line or input file, 255 a fatal report.\n";

static bool ParseLong(const std::string& s, long long lo, long long hi, long long& out)
{
    if (s.empty()) return false;
    char* end = nullptr;
    long long v = std::strtoll(s.c_str(), &end, 10);
    if (*end || v < lo || v > hi) return false;
    out = v;
    return true;
}

int ParseCommandLine(int argc, char** argv, HostOptions& opt, std::string& out, std::string& err)
{
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i], val;
        bool hasVal = false;
        size_t eq = a.find('=');
        if (a.rfind("--", 0) == 0 && eq != std::string::npos) { val = a.substr(eq + 1); a = a.substr(0, eq); hasVal = true; }
        auto need = [&](std::string& v) {
            if (hasVal) { v = val; return true; }
            if (i + 1 >= argc) { err = "velkin: " + a + " needs a value\n"; return false; }
            v = argv[++i];
            return true;
        };
        long long n;
        if (a == "--help" || a == "-h") { out = kUsage; return 0; }
        if (a == "--version") { out = "velkin " + std::string(VELKIN_VERSION_TEXT) + "\n"; return 0; }
        if (a == "--headless") { opt.headless = true; continue; }
        if (a == "--log-stdout") { opt.logStdout = true; continue; }
        if (a == "--answer") {
            std::string v;
            if (!need(v)) return 2;
            if (v == "ok") opt.answer = PLAT_ID_OK; else if (v == "cancel") opt.answer = PLAT_ID_CANCEL;
            else if (v == "yes") opt.answer = PLAT_ID_YES; else if (v == "no") opt.answer = PLAT_ID_NO;
            else if (v == "retry") opt.answer = PLAT_ID_RETRY;
            else { err = "velkin: --answer takes ok, cancel, yes, no or retry\n"; return 2; }
            continue;
        }
        if (a == "--frames" || a == "--clock-step" || a == "--seed" || a == "--memory-every") {
            std::string v;
            if (!need(v)) return 2;
            long long hi = a == "--seed" ? 4294967295LL : 2147483647LL;
            if (!ParseLong(v, 0, hi, n)) { err = "velkin: " + a + " takes a number, not \"" + v + "\"\n"; return 2; }
            if (a == "--frames") opt.frames = static_cast<long>(n);
            else if (a == "--memory-every") opt.memoryEvery = static_cast<long>(n);
            else if (a == "--clock-step") opt.clockStep = static_cast<uint32_t>(n);
            else { opt.seed = static_cast<unsigned>(n); opt.seedGiven = true; }
            continue;
        }
        if (a == "--input") { if (!need(opt.inputFile)) return 2; continue; }
        if (a == "--dialog") {
            std::string v;
            if (!need(v)) return 2;
            opt.dialogAnswers.push_back(v);
            continue;
        }
        if (a == "--screenshot") { if (!need(opt.screenshot)) return 2; continue; }
        if (a == "--capture") { if (!need(opt.capture)) return 2; continue; }
        if (a == "--window-screenshot") { if (!need(opt.windowShot)) return 2; continue; }
        if (a.rfind("/DEBUG:", 0) == 0) { opt.debuggerArg = a; continue; }   // for the debugger link
        if (a.rfind("-", 0) == 0) { err = "velkin: unknown option " + a + " (see --help)\n"; return 2; }
        if (!opt.gameDir.empty()) { err = "velkin: more than one game folder given\n"; return 2; }
        opt.gameDir = argv[i];
    }
    return -1;
}

// ---- preferences -------------------------------------------------------------------------------

static int Clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

void ReadStartupPrefs()
{
    g_prefsRead = true;
    g_prefs.nanido = Clamp(reg_read_int("NANIDO", 1), 0, 4);
    g_prefs.gameSpeed = Clamp(reg_read_int("GameSpeed", 1), 0, 3);
    g_prefs.winStat = reg_read_int("WinStat", 0);
    reg_write_text_flushed("WinStat", "0");   // a crash in full screen starts windowed
    g_prefs.topmost = reg_read_int("TOPMOST", 0);
    g_prefs.fullScFreq = reg_read_int("FullScFreq", 0);
    g_prefs.fullScBits = reg_read_int("FullScBits", 0);
    g_prefs.fullScreenFit = reg_read_int("FullScreenFit", setting_int("FITTOSCREEN", 0) == 2 ? 1 : 0);
    g_prefs.saveScreenpos = reg_read_int("SaveScreenpos", 1);
    g_fastModeFlag = reg_read_int("FastModeFlg_AR", 0) != 0;
    g_prefs.moviePlayMethod = ReadMoviePlayMethod();
}

int ReadMoviePlayMethod()
{
    int configured = setting_int("MOVIEMETHOD", 1);
    if (reg_read_int("AbnormalMovieTerminateFlg", 0) != 0) {
        // The last run ended inside a movie: step down to the next player.
        int m = reg_read_int("MoviePlayMethod", 3);
        if (m <= 3) {
            if (configured) m = m == 1 ? 2 : m == 3 ? 1 : 0;
            else m = m == 2 ? 1 : m == 3 ? 2 : 0;
        }
        reg_write_int("MoviePlayMethod", m);
        reg_write_text_flushed("AbnormalMovieTerminateFlg", "0");
    }
    return reg_read_int("MoviePlayMethod", configured ? 2 : 1);
}

void ReadSpeedPrefs()
{
    g_prefs.effectSpeed = pref_int("EffectSpeed", "EFFECTSPEED", 1000);
    g_prefs.mojiSpeed = pref_int("MojiSpeed", "MOJISPEED", 1000);
    g_prefs.autoSpeed = pref_int("AutoSpeed", "AUTOSPEED", 1000);
}

// ---- scripted input ----------------------------------------------------------------------------

// An action is due at a pass of the frame loop, or at an engine time (milliseconds of the
// engine clock since the script was loaded); the parts of a click or drag follow a pass or
// two after their first part. A timed action becomes a pass action once its time has come.
struct ScriptedEvent { long frame; PlatEvent ev; bool game; };
struct TimedEvent { long ms; int passesAfter; PlatEvent ev; bool game; };
static std::vector<ScriptedEvent> g_script;   // by pass
static std::vector<TimedEvent> g_timed;       // by time
static size_t g_scriptPos = 0, g_timedPos = 0;
static uint32_t g_scriptStart = 0;

int VirtualKeyByName(const char* name)
{
    std::string n = name;
    for (char& c : n) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    long long v;
    // A single letter or digit is that key ("1" is the key 1, 49); longer numbers are key
    // numbers ("08" is Back).
    if (n.size() == 1 && ((n[0] >= 'A' && n[0] <= 'Z') || (n[0] >= '0' && n[0] <= '9'))) return n[0];
    if (ParseLong(n, 1, 255, v)) return static_cast<int>(v);
    if (n.size() >= 2 && n[0] == 'F' && ParseLong(n.substr(1), 1, 24, v)) return 0x6F + static_cast<int>(v);
    static const struct { const char* name; int vk; } names[] = {
        {"BACK", 8}, {"TAB", 9}, {"RETURN", 13}, {"ENTER", 13}, {"SHIFT", 16}, {"CONTROL", 17}, {"CTRL", 17}, {"ALT", 18},
        {"CAPITAL", 20}, {"CAPSLOCK", 20}, {"ESCAPE", 27}, {"ESC", 27}, {"SPACE", 32}, {"PRIOR", 33}, {"PAGEUP", 33},
        {"NEXT", 34}, {"PAGEDOWN", 34}, {"END", 35}, {"HOME", 36}, {"LEFT", 37}, {"UP", 38}, {"RIGHT", 39}, {"DOWN", 40},
        {"INSERT", 45}, {"DELETE", 46}};
    for (const auto& k : names) if (n == k.name) return k.vk;
    return 0;
}

static int ButtonByName(const std::string& s)
{
    if (s == "left") return PLAT_BUTTON_LEFT;
    if (s == "right") return PLAT_BUTTON_RIGHT;
    if (s == "middle") return PLAT_BUTTON_MIDDLE;
    return 0;
}

bool LoadInputScript(const std::string& text, std::string& err)
{
    g_script.clear();
    g_timed.clear();
    g_scriptPos = g_timedPos = 0;
    g_scriptStart = plat_time_ms();
    size_t pos = 0;
    int lineNo = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        ++lineNo;
        size_t hash = line.find('#');
        if (hash != std::string::npos) line.resize(hash);
        std::vector<std::string> w;
        for (size_t i = 0; i < line.size();) {
            while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
            size_t j = i;
            while (j < line.size() && !std::isspace(static_cast<unsigned char>(line[j]))) ++j;
            if (j > i) w.push_back(line.substr(i, j - i));
            i = j;
        }
        if (w.empty()) continue;
        auto bad = [&](const char* why) { err = "input line " + std::to_string(lineNo) + ": " + why; return false; };
        long long frame;
        bool timed = w[0].size() > 2 && w[0].compare(w[0].size() - 2, 2, "ms") == 0;
        if (!ParseLong(timed ? w[0].substr(0, w[0].size() - 2) : w[0], 0, 2147483647LL, frame))
            return bad("the first word must be a pass number or a time in milliseconds (500ms)");
        // Every part of this line's action, a number of passes after the first.
        auto add = [&](const PlatEvent& e, bool game, int after) {
            if (timed) g_timed.push_back({static_cast<long>(frame), after, e, game});
            else g_script.push_back({static_cast<long>(frame) + after, e, game});
        };
        if (w.size() < 2) return bad("an action is missing");
        const std::string& act = w[1];
        std::vector<long long> num;
        auto nums = [&](size_t from, size_t count) {
            if (w.size() != from + count) return false;
            num.clear();
            for (size_t k = from; k < w.size(); ++k) {
                long long v;
                if (!ParseLong(w[k], -100000, 100000, v)) return false;
                num.push_back(v);
            }
            return true;
        };
        PlatEvent ev{};
        if (act == "key") {
            if (w.size() != 4 || (w[2] != "down" && w[2] != "up")) return bad("use: FRAME key down|up KEY");
            ev.vk = VirtualKeyByName(w[3].c_str());
            if (!ev.vk) return bad("unknown key");
            ev.type = w[2] == "down" ? PE_KEY_DOWN : PE_KEY_UP;
            add(ev, false, 0);
        } else if (act == "move") {
            if (!nums(2, 2)) return bad("use: FRAME move X Y");
            ev.type = PE_MOUSE_MOVE; ev.x = static_cast<int>(num[0]); ev.y = static_cast<int>(num[1]);
            add(ev, true, 0);
        } else if (act == "down" || act == "up" || act == "click") {
            if (w.size() != 5 || !ButtonByName(w[2]) || !nums(3, 2)) return bad("use: FRAME down|up|click BUTTON X Y");
            ev.button = ButtonByName(w[2]); ev.x = static_cast<int>(num[0]); ev.y = static_cast<int>(num[1]);
            ev.type = PE_MOUSE_MOVE;
            add(ev, true, 0);
            if (act != "up") { ev.type = PE_BUTTON_DOWN; add(ev, true, 0); }
            if (act != "down") { ev.type = PE_BUTTON_UP; add(ev, true, act == "click"); }
        } else if (act == "drag") {
            if (w.size() != 7 || !ButtonByName(w[2]) || !nums(3, 4)) return bad("use: FRAME drag BUTTON X1 Y1 X2 Y2");
            ev.button = ButtonByName(w[2]);
            ev.type = PE_MOUSE_MOVE; ev.x = static_cast<int>(num[0]); ev.y = static_cast<int>(num[1]);
            add(ev, true, 0);
            ev.type = PE_BUTTON_DOWN; add(ev, true, 0);
            ev.type = PE_MOUSE_MOVE; ev.x = static_cast<int>(num[2]); ev.y = static_cast<int>(num[3]);
            add(ev, true, 1);
            ev.type = PE_BUTTON_UP; add(ev, true, 2);
        } else if (act == "close") {
            if (w.size() != 2) return bad("use: FRAME close");
            ev.type = PE_CLOSE;
            add(ev, false, 0);
        } else {
            return bad("unknown action (key, move, down, up, click, drag, close)");
        }
    }
    std::stable_sort(g_script.begin(), g_script.end(), [](const ScriptedEvent& a, const ScriptedEvent& b) { return a.frame < b.frame; });
    std::stable_sort(g_timed.begin(), g_timed.end(), [](const TimedEvent& a, const TimedEvent& b) { return a.ms < b.ms; });
    return true;
}

int InputScriptLength() { return static_cast<int>(g_script.size() + g_timed.size() - g_timedPos); }

void FeedInputScript(long pass)
{
    uint32_t elapsed = plat_time_ms() - g_scriptStart;
    for (; g_timedPos < g_timed.size() && g_timed[g_timedPos].ms <= static_cast<long>(elapsed); ++g_timedPos) {
        const TimedEvent& t = g_timed[g_timedPos];
        ScriptedEvent e{pass + t.passesAfter, t.ev, t.game};
        // After every action of the same pass: everything before g_scriptPos is due earlier.
        auto at = std::upper_bound(g_script.begin(), g_script.end(), e.frame,
                                   [](long f, const ScriptedEvent& x) { return f < x.frame; });
        g_script.insert(at, e);
    }
    while (g_scriptPos < g_script.size() && g_script[g_scriptPos].frame <= pass) {
        ScriptedEvent s = g_script[g_scriptPos++];
        if (s.game) GameToClient(s.ev.x, s.ev.y, &s.ev.x, &s.ev.y);
        plat_push_event(s.ev);
    }
}

// ---- screenshot ----------------------------------------------------------------------------------

bool WritePngFile(const char* path, const uint8_t* bgr, int w, int h)
{
    if (!path || !bgr || w <= 0 || h <= 0) return false;
    FILE* f = std::fopen(path, "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) { png_destroy_write_struct(&png, &info); std::fclose(f); return false; }
    std::vector<uint8_t> row(static_cast<size_t>(w) * 3);
    if (setjmp(png_jmpbuf(png))) { png_destroy_write_struct(&png, &info); std::fclose(f); return false; }
    png_init_io(png, f);
    png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < h; ++y) {
        const uint8_t* src = bgr + static_cast<size_t>(y) * w * 3;
        for (int x = 0; x < w; ++x) { row[x * 3] = src[x * 3 + 2]; row[x * 3 + 1] = src[x * 3 + 1]; row[x * 3 + 2] = src[x * 3]; }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(f) == 0;
}

// The front buffer as packed blue-green-red rows (8-bit pages through their palette).
static bool FrontBufferPixels(std::vector<uint8_t>& out, int* w, int* h)
{
    const Page* p = gfx_front_buffer();
    if (!p || p->width <= 0 || p->height <= 0) return false;
    *w = p->width; *h = p->height;
    out.resize(static_cast<size_t>(p->width) * p->height * 3);
    for (int32_t y = 0; y < p->height; ++y) {
        const uint8_t* src = page_row(p, y);
        uint8_t* dst = &out[static_cast<size_t>(y) * p->width * 3];
        if (!p->indexed) { std::memcpy(dst, src, static_cast<size_t>(p->width) * 3); continue; }
        for (int32_t x = 0; x < p->width; ++x) std::memcpy(dst + x * 3, p->palette + src[x] * 4, 3);
    }
    return true;
}

// The screen capture the menu command makes, to the file of the command line.
static void WriteCapture()
{
    if (g_opt.capture.empty()) return;
    std::vector<uint8_t> bmp;
    if (!gfx_capture_bmp(bmp) || !plat_write_file_atomic(g_opt.capture, bmp.data(), bmp.size(), false))
        std::fprintf(stderr, "velkin: could not write the capture %s\n", g_opt.capture.c_str());
}

// The window as it was last shown, with the menu bar and any dialog over the picture.
static bool g_windowShotDone = false;
static void WriteWindowScreenshot()
{
    if (g_opt.windowShot.empty() || g_windowShotDone) return;
    g_windowShotDone = true;
    const uint8_t* px;
    int w, h;
    if (!plat_last_window_frame(&px, &w, &h)) {
        std::fprintf(stderr, "velkin: the window showed nothing; no window screenshot\n");
        return;
    }
    if (!WritePngFile(g_opt.windowShot.c_str(), px, w, h))
        std::fprintf(stderr, "velkin: could not write the window screenshot %s\n", g_opt.windowShot.c_str());
}

static void WriteScreenshot()
{
    WriteWindowScreenshot();
    WriteCapture();
    if (g_opt.screenshot.empty()) return;
    int w, h;
    std::vector<uint8_t> px;
    if (!FrontBufferPixels(px, &w, &h)) {
        w = g_screen.gameW; h = g_screen.gameH;
        px.assign(static_cast<size_t>(w) * h * 3, 0);
        std::fprintf(stderr, "velkin: nothing was presented; the screenshot is black\n");
    }
    if (!WritePngFile(g_opt.screenshot.c_str(), px.data(), w, h))
        std::fprintf(stderr, "velkin: could not write the screenshot %s\n", g_opt.screenshot.c_str());
}

// ---- shutdown --------------------------------------------------------------------------------------

static void DebugTitle(const char* label) { if (IsDebugMode()) HostSetTitle(label); }

// Restore half of the movie-player fix-up: the machine-wide store has no counterpart here.
static void MovieFixupRestore() {}

// Shutdown step 1: the script machine.
static void TearDownScripts()
{
    SaveReadMarks();
    WriteSystemFile();
    text_cache_flush();
    // The sound output belongs to a subsystem whose shutdown entry is not built yet.
    DebugTitle("thumbnail");
    gfx_save_thumbnail_clear();
    DebugTitle("eternal");
    VarTableFree(g_eternalVars);
    DebugTitle("global");
    VarTableFree(g_globalVars);
    DebugTitle("save_global");
    ReleaseSnapshot();
    DebugTitle("save_threadglobal");
    DebugTitle("save_local");
    DebugTitle("VELKIN");
    while (g_threadList) ReleaseThread(g_threadList);
    DebugTitle("ReleaseSpriteAll");
    graphics_release_sprites_and_screens();
    DebugTitle("ReleaseEventAll");
    FreeAllEvents();
    DebugTitle("ThreadList");
    DebugTitle("RemoveFont");
    text_shutdown();
    DebugTitle("ForExec");
    DebugTitle("ExecOut - END");
}

void HostShutdownRegistryWrites(bool deleteKey)
{
    reg_write_int("AbnormalTerminateFlg", 0);
    reg_write_int("WinStat", HostScreenMode());
    reg_write_int("NANIDO", g_prefs.nanido);
    reg_write_int("GameSpeed", g_prefs.gameSpeed);
    reg_write_int("TOPMOST", g_prefs.topmost);
    reg_write_int("FullScFreq", g_prefs.fullScFreq);
    reg_write_int("FullScBits", g_prefs.fullScBits);
    MovieFixupRestore();
    if (HostScreenMode() == 0 && plat_has_window()) {
        int x, y;
        plat_window_position(&x, &y);
        reg_write_int("WinPosX", x);
        reg_write_int("WinPosY", y);
    }
    if (deleteKey && setting_int("DELETEREGISTORYATEXIST", 0)) reg_delete_game_key();
}

// Steps 1, 2, then 3 when it has not run yet, then 4-6 (the quit request).
static void ShutdownSteps(bool withRegistry)
{
    if (g_shutdownDone) return;
    g_shutdownDone = true;
    movie_release();
    TearDownScripts();
    FreeAllObjects();
    if (withRegistry) HostShutdownRegistryWrites();
    sound_shutdown();
    DebugTitle("KATAZUKE");
    if (HostScreenMode()) HostSetScreenMode(0);
    WriteScreenshot();
    gfx_detach_front_buffer();
    graphics_shutdown();
    DebugTitle("KATAZUKE - END");
    DebugLog("velkin: shutdown done");
    plat_instance_unlock();
    plat_post_quit(g_exitCode);
}

void HostShutdown() { ShutdownSteps(true); }

void HostEmergencyShutdown()
{
    if (g_shutdownDone) return;
    reg_write_int("AbnormalTerminateFlg", 0);
    MovieFixupRestore();
    ShutdownSteps(false);
    std::fflush(nullptr);
}

// A termination signal is a close request that asks nothing: the normal shutdown runs, then
// the process ends with the signal's conventional status (128 + its number).
void HostCheckSignals()
{
    int sig = plat_take_termination_signal();
    if (!sig || g_shutdownDone) return;
    DebugLog("velkin: signal %d; shutting down", sig);
    g_exitCode = 128 + sig;
    if (g_prefsRead) HostShutdownRegistryWrites();
    else reg_write_int("AbnormalTerminateFlg", 0);   // still starting: only the end is normal
    ShutdownSteps(false);
}

void HostCloseRequest()
{
    if (setting_int("GUIEXITDLG", 0)) { HostSystemRequest(95); return; }
    if (g_shutdownGuard || g_shutdownDone) return;
    g_shutdownGuard = true;
    // A game that deletes its key at exit keeps it while the player may still answer No: the
    // run goes on with the preferences it had.
    HostShutdownRegistryWrites(false);
    // The question is Chinese in this build and has no Shift-JIS form: it goes out as UTF-8.
    plat_window_raise();
    if (plat_message_box_u8(reinterpret_cast<const char*>(u8"确定退出吗？"), SjisToUtf8(HostTitle()).c_str(), PLAT_BOX_YESNO, PLAT_ICON_QUESTION) == PLAT_ID_YES) {
        if (setting_int("DELETEREGISTORYATEXIST", 0)) reg_delete_game_key();
        ShutdownSteps(false);
        return;
    }
    reg_write_text_flushed("AbnormalTerminateFlg", "1");
    reg_write_text_flushed("WinStat", "0");
    g_shutdownGuard = false;
}

// ---- dropped files -----------------------------------------------------------------------------------
// Enabling drops forgets the last path; the scripts read the last one dropped. A dropped
// script source (".vks", ".txt") is compiled where it lies, and once the compiler has written
// its objects the running game starts again from the start object, which then loads them.
static std::string g_droppedPath;
static int g_dropCompiler = 0;    // the compiler a drop started, while it runs

static void HookDropAccept(int flag)
{
    if (flag) g_droppedPath.clear();
    plat_drop_enable(flag != 0);
}

static bool IsScriptSource(const std::string& path)
{
    size_t dot = path.rfind('.');
    return dot != std::string::npos && (strcasecmp(path.c_str() + dot, ".vks") == 0 || strcasecmp(path.c_str() + dot, ".txt") == 0);
}

void HostTakeDroppedFiles()
{
    std::string p;
    bool any = false;
    while (plat_take_dropped_file(p)) { g_droppedPath = p; any = true; }
    if (!any || !IsScriptSource(g_droppedPath)) return;
    movie_stop();
    int pid = 0;
    if (g_dropCompiler == 0 && RunCompiler(g_droppedPath.c_str(), false, &pid)) g_dropCompiler = pid;
}

bool HostCheckDroppedCompile()
{
    int code = 0;
    if (g_dropCompiler <= 0 || !plat_child_done(g_dropCompiler, &code)) return false;
    g_dropCompiler = 0;
    // Nothing new to load when it failed (the errors are the compiler's to tell), nor before
    // the game runs (the start-up loads what is there).
    if (code != 0 || !FindThread(0) || g_initRunActive) return true;
    DebugLog("velkin: the dropped script %s is compiled; the game starts again", g_droppedPath.c_str());
    movie_stop();
    for (ScriptThread* t = g_threadList; t; t = t->next) RequestTermination(t);
    return true;
}

// The close button, the private full-shutdown message and the screen-mode keys.
static int HostWindowHandler(void*, uint32_t msg, uintptr_t wParam, intptr_t)
{
    static uint32_t lastSwitch = 0;
    auto modeSwitch = [](int mode) {
        uint32_t now = plat_time_ms();
        if (lastSwitch && now - lastSwitch < 1000) return;
        lastSwitch = now;
        HostScreenModeRequest(mode);
    };
    switch (msg) {
    case WM_CLOSE: HostCloseRequest(); return 1;
    case WM_DROPFILES: HostTakeDroppedFiles(); return 0;
    case WM_HOST_FULL_SHUTDOWN: HostShutdownRegistryWrites(); ShutdownSteps(false); return 1;
    case WM_KEYDOWN:
        if (wParam == (g_menuVariant == 2 ? 0x71u : 0x73u)) { modeSwitch(HostScreenMode() ? 0 : 1); return 1; }   // F4 (F2)
        return 0;
    case WM_SYSKEYDOWN:
        if (wParam == 13) { modeSwitch(HostScreenMode() ? 0 : 1); return 1; }            // Alt+Enter
        return 0;
    case WM_SYSCOMMAND:
        if ((wParam & 0xFFF0) == SC_MAXIMIZE && HostScreenMode() == 0) { modeSwitch(1); return 1; }
        if ((wParam & 0xFFF0) == SC_MINIMIZE && HostScreenMode() == 1) { modeSwitch(0); return 0; }
        return 0;
    case WM_KILLFOCUS:
        if (HostScreenMode() == 1 && !g_screen.movieActive) modeSwitch(0);
        return 0;
    case WM_DISPLAYCHANGE: case WM_POWERBROADCAST:
        if (HostScreenMode() == 1) modeSwitch(0);
        return 0;
    }
    return 0;
}

// ---- frame-loop hooks -------------------------------------------------------------------------------

// Presentation: the graphics step composes the dirty cells and paints what changed.
// A movie's picture goes over the game picture: the one due is taken first, and the window
// shows it even on a pass where nothing else changed.
static void HookPresent()
{
    movie_frame_step();
    gfx_present();
    movie_after_present();
}
static int HookIdleDue()
{
    int due = gfx_idle_due();
    return due == -1 && movie_wants_frames() ? 0 : due;
}
static void HookIdleWait(int ms) { plat_wait_event(ms); }

// The window's paint message (exposed, resized, restored): everything again.
static int PaintHandler(void*, uint32_t msg, uintptr_t, intptr_t)
{
    if (msg == WM_SETFOCUS) gfx_invalidate_all();   // regaining the focus shows everything again
    if (msg != WM_PAINT) return 0;
    plat_display_damaged();
    gfx_paint(true);
    return 1;
}

// What the window layer tells the presentation.
static void WindowPlacement(int* sx, int* sy, int* ox, int* oy)
{
    *sx = g_screen.scaleX > 0 ? g_screen.scaleX : 1000;
    *sy = g_screen.scaleY > 0 ? g_screen.scaleY : 1000;
    *ox = g_screen.originX;
    *oy = g_screen.originY;
}
static void InstallWindowHooks()
{
    g_gfxWindow.topOffset = HostTopOffset;
    g_gfxWindow.letterbox = HostLetterbox;
    g_gfxWindow.paintingDisabled = HostPaintingDisabled;
    g_gfxWindow.fitClientArea = HostFitClientArea;
    g_gfxWindow.placement = WindowPlacement;
    g_gfxWindow.displayOffset = HostSetDisplayOffset;
    HostAddHandler(PaintHandler);
}

static void HookPollInput() { JoystickPoll(); InputSnapshot(); }

// --memory-every: the pass and the resident set, for soak runs (fuzz/soak).
static void MemorySample()
{
    if (g_opt.memoryEvery <= 0 || g_passes % g_opt.memoryEvery != 0) return;
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    std::printf("velkin: pass %ld resident %ld kB\n", g_passes, resident * (sysconf(_SC_PAGESIZE) / 1024));
    std::fflush(stdout);
}

static bool HookPump()
{
    // Waiting for the compiler (compile on demand) only keeps the window answering: the
    // run's passes, its scripted input and its frame count wait too.
    if (g_waitingForCompiler) {
        HostPumpMessages();
        return true;
    }
    ++g_passes;
    MemorySample();
    FeedInputScript(g_passes);
    if (g_opt.frames >= 0 && g_passes >= g_opt.frames && !g_shutdownDone) {
        DebugLog("velkin: %ld frames done; shutting down", g_passes);
        HostShutdown();
    }
    HostPumpMessages();
    sound_show_pending_reports();   // reports of the audio thread appear on this one
    return true;
}

// A dialog's own loop: scripted input and the frame count go on while it is open. When the
// run's frames are done the window is kept as it shows now and the run ends.
static void HookModalPass()
{
    plat_clock_tick();
    ++g_passes;
    MemorySample();
    FeedInputScript(g_passes);
    if (g_opt.frames >= 0 && g_passes >= g_opt.frames && !g_shutdownDone) {
        WriteWindowScreenshot();
        plat_post_quit(0);
    }
}

static bool HookMinimised() { return plat_window_minimised(); }
static bool HookCursorShown() { return plat_cursor_shown(); }
static uint32_t HookTakeClick(int b) { return InputTakeClick(b == MB_LEFT ? 0 : b == MB_RIGHT ? 1 : 2); }
static bool HookCtrl() { return plat_key_down(17); }
static bool HookSkipKey() { return plat_key_down(17) || CapsSkipMode() == 2; }
static bool HookAutoKey() { return CapsSkipMode() == 3; }
static bool HookRight() { return g_input.live[LC_CANCEL]; }
static void HookBeforeDialog() { if (HostScreenMode() == 1) HostScreenModeRequest(0); }
static void HookForeground() { plat_window_raise(); }
static const char* HookTitle() { return HostTitle(); }
static void HookFilter(int mask, int count) { InputSetFilter(mask, count); }
static void HookShutdown() { HostShutdown(); }

static const char* HookDroppedFile()
{
    std::string p;
    while (plat_take_dropped_file(p)) g_droppedPath = p;
    return g_droppedPath.c_str();
}
static void HookOpenUrl(const char* url) { plat_open_url(url); }

// What the movies need of the window: the pump, the movie-active state, and the end of
// movie_wait (the page keys' recent presses are cleared and pending input is dropped twice).
static void MovieAfterWait()
{
    g_input.pressTime[33] = g_input.pressTime[34] = 0;
    for (int pass = 0; pass < 2; ++pass) {
        HostPumpMessages();
        for (uint32_t& c : g_input.clickTime) c = 0;
        for (bool& t : g_input.trigger) t = false;
    }
}
static void InstallMovieHooks()
{
    g_movieHost.pumpMessages = [] { HostPumpMessages(); };
    g_movieHost.setActive = [](bool on) { g_screen.movieActive = on; };
    g_movieHost.afterWait = MovieAfterWait;
    g_saveParts.stopMovie = movie_stop;
    g_saveParts.hideMovie = movie_hide;
    g_saveParts.showMovie = movie_show;
    movie_set_method(g_prefs.moviePlayMethod);
}

// What the menus' commands and dialogs reach in the subsystems.
static void InstallMenuParts()
{
    g_menuParts.capture = [] { gfx_capture_command(); };
    g_menuParts.closeMovie = movie_stop;
    g_menuParts.applySound = [] { sound_load_prefs(); sound_prefs_changed(); sound_after_settings_dialog(); };
    g_menuParts.musicVolumeNow = [](int v) { g_soundPrefs.musicVolume = v; sound_prefs_changed(); };
    g_menuParts.voiceName = [](int i) { return sound_voice_setup_name(i).c_str(); };
    g_menuParts.voiceLabel = [](int i) { return sound_voice_setup_label(i).c_str(); };
    g_menuParts.debugCounts = HostDebugCounts;
}

void HostDebugCounts(int* sprites, int* pages, int* screens, int* cacheMegabytes, int* cacheHitPercent)
{
    ImageCacheStats c = image_cache_stats();
    *sprites = sprite_count();
    *pages = page_count() - image_cache_page_count();   // the cache's own pages are not the game's
    *screens = gfx_screen_count();
    *cacheMegabytes = static_cast<int>(c.budget >> 20);
    *cacheHitPercent = c.requests > 0 ? static_cast<int>(c.hits * 100 / c.requests) : 0;
}

static void InstallFrameHooks()
{
    g_frameHooks.present = HookPresent;
    g_frameHooks.pollInput = HookPollInput;
    g_frameHooks.pumpMessages = HookPump;
    g_frameHooks.runSystemRequest = RunSystemRequest;
    g_systemRequestHook = StoreSystemRequest;
    g_frameHooks.minimised = HookMinimised;
    g_frameHooks.cursorShown = HookCursorShown;
    g_frameHooks.takeClick = HookTakeClick;
    g_frameHooks.skipKeyHeld = HookSkipKey;
    g_frameHooks.autoKeyHeld = HookAutoKey;
    g_frameHooks.rightButtonDown = HookRight;
    g_frameHooks.ctrlDown = HookCtrl;
    g_frameHooks.beforeDialog = HookBeforeDialog;
    g_frameHooks.foreground = HookForeground;
    g_frameHooks.windowTitle = HookTitle;
    g_frameHooks.setClickFilter = HookFilter;
    g_frameHooks.shutdown = HookShutdown;
    g_frameHooks.dropAccept = HookDropAccept;
    g_frameHooks.droppedFile = HookDroppedFile;
    g_frameHooks.openUrl = HookOpenUrl;
    // The menus' dialogs and pickers.
    g_frameHooks.volumeDialog = VolumeDialog;
    g_frameHooks.speedDialog = SpeedDialog;
    g_frameHooks.statusText = UiSetStatusText;
    g_frameHooks.enterString = EnterStringRun;
    g_pickSaveFile = PickSaveFileInWindow;
    g_saveDialogHook = PlatformSaveDialog;
    g_saveParts.refreshMenu = MenuRefresh;
    g_uiModalPass = HookModalPass;
    InstallMenuParts();
    g_frameHooks.keepSoundState = sound_keep_once;
    g_frameHooks.idleDue = HookIdleDue;
    g_frameHooks.idleWait = HookIdleWait;
}

// The voice built-in goes through the console (recorded in the history); the console's "v"
// command plays through the text library's own voice hook (the one-shot voice options).
static void VoiceThroughConsole(const char* command) { text_console_command(command, false); }

static void HostQuit(int code)
{
    if (!g_shutdownDone && g_emergencyShutdown) HostEmergencyShutdown();
    plat_video_quit();
    HostExit(code);
}

// ---- start-up ------------------------------------------------------------------------------------

bool FindSettingsFile(const char* name, const std::string& exeFolder)
{
    StorageStartupRegisterFirst();
    if (res_exists(name)) return true;
    if (!plat_set_current_folder(exeFolder)) return false;
    StorageSetBaseFolder("./");
    StorageStartupRegisterFirst();
    return res_exists(name) != 0;
}

static bool ReadSettingsFile(const char* name)
{
    std::vector<uint8_t> data;
    if (!res_read_all(name, data)) {
        FILE* f = Ffopen(name, "r");   // shows the retry box until it opens
        if (!f) return false;
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0 && data.size() < (1u << 20)) data.insert(data.end(), buf, buf + n);
        std::fclose(f);
    }
    settings_load_text(reinterpret_cast<const char*>(data.data()), data.size());
    return true;
}

// A folder path from the settings below the documents folder: "\" and "/" separate
// folders; empty, "." and ".." parts are dropped so the path stays below it.
std::string SettingsSubfolder(const char* sjis)
{
    std::string text = SjisToUtf8(sjis ? sjis : ""), out, part;
    for (char& c : text) if (c == '\\') c = '/';
    text += '/';
    for (char c : text) {
        if (c != '/') { part += c; continue; }
        if (!part.empty() && part != "." && part != "..") out += (out.empty() ? "" : "/") + part;
        part.clear();
    }
    return out;
}

static void ApplySaveFolder()
{
    std::string saveFolder;
    if (IsDebugMode()) saveFolder = StorageApplyFastRead(StorageReadFastRead());
    SetSaveFolder(saveFolder.empty() ? "." : saveFolder.c_str());
    if (setting_int("SAVETOMYDOC", 0) == 1) {
        char fol[260], to[260];
        setting_text("INSTFOL", fol, sizeof fol, "VelkinGames");
        setting_text("INSTTO", to, sizeof to, "VelkinGames");
        std::string path = plat_documents_folder();
        for (const char* part : {fol, to}) {
            std::string sub = SettingsSubfolder(part);
            if (!sub.empty()) path += "/" + sub;
        }
        plat_make_dirs(path);
        SetSaveFolder(Utf8ToSjis(path.c_str()).c_str());
    }
}

static void AbnormalTerminationCheck()
{
    if (reg_read_int("AbnormalTerminateFlg", 0) != 0 && IsDebugMode()) {
        int r = plat_message_box("前回のプログラム実行時に異常終了が確認されました。\n繰り返し異常終了が確認される場合はＨＤＤキャッシュの破損が考えられます。\n\nＨＤＤキャッシュを破棄しますか？（推奨）\n",
                                 "異常終了の検出", PLAT_BOX_YESNO, PLAT_ICON_WARNING);
        if (r == PLAT_ID_YES) g_discardCache = true;
    }
    reg_write_text_flushed("AbnormalTerminateFlg", "1");
}

// The VM reset with the host's parts: the save state (the first one reads the system file),
// the script machine (the first one reads the read marks), then the input state.
static ScriptThread* HostResetVm()
{
    SaveResetVm();
    text_reset();
    text_history_clear();
    ScriptThread* t = VmReset();
    InputReset();
    sound_reset();
    return t;
}

static void RunInitFunction()
{
    HostResetVm();
    LoadObject("start");            // debug mode: a stale or missing object is compiled first
    LoadScriptObject("start");
    const uint8_t* init = FindFunction(NameHash("$init@GLOBAL"));
    if (!init) return;
    // It runs as the main thread's outermost call, as the entry point does later (the call
    // trace of its errors starts with its own line).
    g_frame->pc = init;
    RunInitialisation();
    while (g_threadList) ReleaseThread(g_threadList);
    // What "$init@GLOBAL" made lives for the whole run.
    graphics_mark_resident();
}

static void MainLoop()
{
    int restart = 0;
    bool afterLoad = false;
    for (;;) {
        // 1. the system state; the start object, or the one a script asked for (a loaded save
        // goes on where it was saved instead)
        if (!afterLoad) {
            std::string name = "start";
            if (g_restartObject[0]) { name = g_restartObject; g_restartObject[0] = 0; }
            HostResetVm();
            graphics_reset();
            LoadObject(name.c_str());
            StartObject(name.c_str());
        }
        // 2. the start event with its three arguments, the first on top
        vm_push_int(afterLoad ? 1 : 0);
        vm_push_string("");
        vm_push_int(restart);
        RaiseEvent(NameHash(kStartupEvent), 3, false);
        // 3. the interpreter loop
        int r = FrameLoop();
        movie_stop();
        gfx_restore_front_buffer();
        HostSetDisplayOffset(0, 0);
        if (r == YIELD_LOAD) {
            // 4. the system state, then the save that was asked for; one that cannot be
            // loaded after all (reported) starts the game afresh
            HostResetVm();
            graphics_reset();
            afterLoad = LoadSave(TakeLoadRequest());
            if (afterLoad) RestoreSound();
            restart = 0;
            continue;
        }
        if (r == YIELD_END) {   // 5. restart
            afterLoad = false;
            restart = 0;
            continue;
        }
        return;                 // 6. any other code ends the game
    }
}

int HostRun(const HostOptions& opt)
{
    g_opt = opt;
    HostInstallBuiltins();
    // 1. random seed; the exit handler has nothing to restore on this platform
    unsigned seed = opt.seedGiven ? opt.seed : static_cast<unsigned>(std::time(nullptr));
    std::srand(seed);
    SeedRandom(seed);
    g_quitHook = HostQuit;
    // The boxes take their caption from the window title and leave full screen first.
    g_boxHooks.caption = HostTitle;
    g_boxHooks.screenMode = HostScreenMode;
    g_boxHooks.leaveFullScreen = [] { HostScreenModeRequest(0); };
    // 2. sources, run mode and the settings file
    std::string exeFolder = plat_executable_folder();
    std::string gameFolder = plat_display_path(plat_current_folder());
    if (!FindSettingsFile(kSettingsFile, exeFolder)) {
        std::fprintf(stderr, "velkin: no %s in %s (nor beside the program in %s); is this a game folder?\n",
                     kSettingsFile, gameFolder.c_str(), plat_display_path(exeFolder).c_str());
        HostFatalBox("起動に必要なファイルが不足しています。\nインストールの異常終了、起動するフォルダ異常、等を確認してください。\nショートカットからの起動は作業フォルダの設定をご確認ください。");
        return -1;
    }
    // 3. settings
    ReadSettingsFile(kSettingsFile);
    char title[128];
    setting_text("TITLEBAR", title, sizeof title, kDefaultTitle);
    HostSetTitle(title);
    g_menuVariant = setting_int("MENU_VARIANT1", 0) ? 1 : setting_int("MENU_VARIANT2", 0) ? 2 : setting_int("MENU_VARIANT3", 0) ? 3 : 0;
    // 4. save folder and base folder
    ApplySaveFolder();
    // 5. the launcher window message has no counterpart here
    // 6. single instance
    int lock = plat_instance_lock(title);
    if (lock != 1) {
        if (lock == 0) plat_message_box("既に起動中です", title, PLAT_BOX_OK, PLAT_ICON_ERROR);
        else std::fprintf(stderr, "velkin: the single-instance lock %s cannot be made\n", plat_lock_path(title).c_str());
        return 0;
    }
    // 7. registry key names (read on first use)
    reg_key_file();
    // 8. abnormal termination
    AbnormalTerminationCheck();
    // From here a termination signal runs the shutdown (the message pump takes it).
    plat_catch_termination_signals();
    // 9. movie-player registry fix-up: no machine-wide store here
    // 10. the remaining sources
    g_storagePump = [] { HostPumpMessages(); };
    if (!plat_is_headless()) {
        // With a display the progress window is a real window; headless keeps the lines on stderr.
        g_storageProgress.open = [] { plat_progress_open("BOOTING VELKIN...", "フォルダ情報の読み込み中…"); };
        g_storageProgress.close = [] { plat_progress_close(); };
        g_storageProgress.step = [](const char*, int files) { plat_progress_step(files); };
    }
    StorageStartupRegisterRest(g_discardCache);
    // 11. timer resolution: the clock is already in milliseconds
    // 12. the window and the start-up registry values
    if (!HostCreateWindow(title)) {
        std::fprintf(stderr, "velkin: could not create the window: %s\n", plat_last_error());
        return 1;
    }
    // A debug run takes dropped script sources from the start (a dropped one is compiled).
    if (IsDebugMode()) plat_drop_enable(true);
    HostAddHandler(MenuKeyHandler);
    HostAddHandler(HostWindowHandler);
    HostAddHandler(InputHandler);
    ReadStartupPrefs();
    // The menu and its adjustments from the settings, drawn in the window.
    UiInit();
    MenuCreate();
    // 13. sound output and the debugger link; show the window
    sound_load_prefs();
    sound_startup();
    g_voiceCommandHook = VoiceThroughConsole;
    DebuggerAttach(g_commandLine.c_str());
    plat_window_show();
    // 14. monitor shape, full-screen settings, top-most, key table
    PlatRect primary = plat_primary_screen();
    g_screen.monitorClass = MonitorClass(primary.w, primary.h, setting_int("DETECTWIDEMONITOR", 1) != 0);
    g_screen.fullFreq = g_prefs.fullScFreq;
    g_screen.fullBits = g_prefs.fullScBits;
    g_screen.fitMode = Clamp(g_prefs.fullScreenFit, 0, 4);
    g_screen.topmost = g_prefs.topmost != 0;
    plat_window_set_topmost(g_screen.topmost);
    g_emergencyShutdown = HostEmergencyShutdown;   // the box hook: Cancel of a retry box
    InputReset();
    // 15. debug mode: the second reading of the fast-read file supplies an editor command
    // for error lines when none is configured
    if (IsDebugMode()) {
        FastReadInfo fast = StorageReadFastRead();
        if (fast.found && !fast.editor.empty()) g_editorFallback = fast.editor;
    }
    // 16. speeds
    ReadSpeedPrefs();
    // 17. image-cache budget: half the available memory, within 4 MB and 256 MB
    image_cache_set_budget(image_cache_budget_from_meminfo(nullptr));
    // 18. the main screen page, resident and black, is the front buffer; the system file is
    // read by the first VM reset, just before "$init@GLOBAL"
    InstallWindowHooks();
    gfx_set_main_screen(page_create(g_screen.gameW, g_screen.gameH, PAGE_24, true, true));
    text_startup();
    g_textHostHooks.showScriptPosition = ShowScriptPosition;
    InstallFrameHooks();
    InstallMovieHooks();
    DialogApplyStoredFont();   // the player's message font of an earlier run
    plat_keep_window_frames(!opt.windowShot.empty());
    DebugLog("velkin: start-up of %s (%s mode)", HostTitle(), IsProductMode() ? "product" : "debug");
    if (!plat_is_headless()) DebugLog("velkin: the picture reaches the screen by %s", plat_present_path());
    // 19.-20. "$init@GLOBAL"
    RunInitFunction();
    // 21. the saved screen mode
    if (!setting_int("IGNORESCREENMODE", 0) && g_prefs.saveScreenpos && g_prefs.winStat == 1) HostSetScreenMode(1);
    // 22. main loop, then shutdown
    MainLoop();
    HostShutdown();
    HostPumpMessages();
    return 0;
}

int HostMain(int argc, char** argv)
{
    vk_install_new_handler();
    HostOptions opt;
    std::string out, err;
    for (int i = 0; i < argc; ++i) { if (i) g_commandLine += ' '; g_commandLine += argv[i]; }
    int r = ParseCommandLine(argc, argv, opt, out, err);
    if (r >= 0) {
        std::fputs(out.c_str(), stdout);
        std::fputs(err.c_str(), stderr);
        return r;
    }
    plat_set_headless(opt.headless);
    plat_set_box_answer(opt.answer);
    DialogSetDefaultAnswer(opt.answer);
    for (const std::string& d : opt.dialogAnswers) DialogQueueAnswer(d);
    if (opt.clockStep) plat_set_clock_step(opt.clockStep);
    // The log is Shift-JIS; the terminal reads UTF-8.
    if (opt.logStdout) g_debugLogEcho = [](const char* line) { std::printf("%s\n", SjisToUtf8(line).c_str()); std::fflush(stdout); };
    if (!opt.inputFile.empty()) {
        std::string text, msg;
        if (!plat_read_file(opt.inputFile, text, 16u << 20)) { std::fprintf(stderr, "velkin: cannot read %s\n", opt.inputFile.c_str()); return 2; }
        if (!LoadInputScript(text, msg)) { std::fprintf(stderr, "velkin: %s: %s\n", opt.inputFile.c_str(), msg.c_str()); return 2; }
    }
    // Paths on the command line are the caller's: the screenshot goes where it was asked for,
    // not into the game folder the run moves to.
    for (std::string* path : {&opt.screenshot, &opt.capture, &opt.windowShot})
        if (!path->empty() && (*path)[0] != '/')
            if (char* cwd = getcwd(nullptr, 0)) { *path = std::string(cwd) + "/" + *path; std::free(cwd); }
    // A file of the game (its velkin.env, say, opened from a file manager) names its folder.
    if (!opt.gameDir.empty() && plat_is_file(opt.gameDir)) {
        size_t slash = opt.gameDir.rfind('/');
        opt.gameDir = slash == std::string::npos ? "." : slash == 0 ? "/" : opt.gameDir.substr(0, slash);
    }
    if (!opt.gameDir.empty() && !plat_set_current_folder(opt.gameDir)) {
        std::fprintf(stderr, "velkin: cannot enter the game folder %s\n", opt.gameDir.c_str());
        return 2;
    }
    if (!opt.headless && !plat_video_init()) {
        std::fprintf(stderr, "velkin: no display available (%s); run with --headless to play without a window\n", plat_last_error());
        return 1;
    }
    // The exit handler: every way out (exit_program included) closes the display connection.
    if (!opt.headless) std::atexit(plat_video_quit);
    return HostRun(opt);
}
