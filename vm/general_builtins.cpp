// general_builtins.cpp -- the built-ins that belong to no other subsystem: boxes, random numbers,
// time, strings, text files, registry values, skip and timing controls.
#include "vm/thread.h"
#include "vm/frameloop.h"
#include "vm/general_text.h"
#include "vm/object.h"
#include "services/services.h"
#include "services/config.h"
#include "platform/base.h"
#include "platform/platform.h"
#include "storage/storage.h"   // res_open for text files
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

// ---- text from the arguments -----------------------------------------------------------
std::string DateText(const struct tm& t)
{
    char buf[48];
    // tm_year counts from 1900 and may be negative, so adding 100 before the second modulo keeps
    // the two digits in 0 to 99: 125 gives 25, and -1 gives 99. tm_mon counts from 0, hence the +
    // 1.
    std::snprintf(buf, sizeof buf, "%02d/%02d/%02d", (t.tm_year % 100 + 100) % 100, t.tm_mon + 1, t.tm_mday);
    return buf;
}
std::string ClockText(const struct tm& t)
{
    char buf[48];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", t.tm_hour, t.tm_min, t.tm_sec);
    return buf;
}
// Joins the arguments in order, each followed by one space, so the integer 5 and the string "ab"
// give "5 ab " with the space at the end. Arrays show up as a type tag instead of their contents,
// and a value of any other type adds nothing.
std::string ArgsText(int argc)
{
    std::string out;
    char piece[64];
    for (int i = 0; i < argc; ++i) {
        const Value& v = BiArg(i);
        switch (v.type) {
        case VT_INT: std::snprintf(piece, sizeof piece, "%d ", static_cast<int32_t>(v.payload)); out += piece; break;
        case VT_FLOAT: std::snprintf(piece, sizeof piece, "%f ", static_cast<double>(AsFloat(v.payload))); out += piece; break;
        case VT_STRING: out += StrText(v.payload); out += ' '; break;
        case VT_INT_ARRAY: out += "[INT_ARRAY] "; break;
        case VT_FLOAT_ARRAY: out += "[FIXED_ARRAY] "; break;
        case VT_STRING_ARRAY: out += "[STRING_ARRAY] "; break;
        default: break;
        }
        // Whatever follows would be cut off below anyway, so the remaining arguments are not
        // formatted.
        if (out.size() >= 511) break;
    }
    out.resize(SjisCutLength(out.data(), out.size(), 511));   // whole characters within the 512-byte limit
    return out;
}

// ---- boxes -----------------------------------------------------------------------------
static const char* Caption()
{
    const char* t = g_frameHooks.windowTitle();
    return t ? t : "";
}

// Skipping is turned off and the screen presented before the box opens, so the player sees the
// current picture behind it and the script does not race on afterwards. The host hooks must run
// before plat_message_box, which returns the id of the chosen button.
static int ShowBox(const char* text, int buttons, int icon)
{
    SkipAllOff();
    g_frameHooks.present();
    g_frameHooks.beforeDialog();
    g_frameHooks.foreground();
    return plat_message_box(text, Caption(), buttons, icon);
}

// Turns the button id into the script's answer: 1 for the confirming button of a two-button box, 0
// for the other one or any other id. A box with just OK falls to the default and gives 0 whatever
// was pressed.
static int Answer(int id, int buttons)
{
    switch (buttons) {
    case PLAT_BOX_OKCANCEL: return id == PLAT_ID_OK;
    case PLAT_BOX_YESNO: return id == PLAT_ID_YES;
    case PLAT_BOX_RETRYCANCEL: return id == PLAT_ID_RETRY;
    default: return 0;
    }
}

// Common body of the message, warning and question boxes. The text is copied out of the arguments
// before any host hook runs, and exactly one integer is pushed as the result.
static void Box(int argc, int buttons, int icon)
{
    std::string t = ArgsText(argc);
    int id = ShowBox(t.c_str(), buttons, icon);
    vm_push_int(Answer(id, buttons));
}

void bi_message_box(int argc) { Box(argc, PLAT_BOX_OK, PLAT_ICON_NONE); }
void bi_message_box_okcancel(int argc) { Box(argc, PLAT_BOX_OKCANCEL, PLAT_ICON_NONE); }
void bi_message_box_yesno(int argc) { Box(argc, PLAT_BOX_YESNO, PLAT_ICON_NONE); }
void bi_message_box_retrycancel(int argc) { Box(argc, PLAT_BOX_RETRYCANCEL, PLAT_ICON_NONE); }
void bi_warning_box(int argc) { Box(argc, PLAT_BOX_OK, PLAT_ICON_WARNING); }
void bi_warning_box_okcancel(int argc) { Box(argc, PLAT_BOX_OKCANCEL, PLAT_ICON_WARNING); }
void bi_warning_box_yesno(int argc) { Box(argc, PLAT_BOX_YESNO, PLAT_ICON_WARNING); }
void bi_question_box(int argc) { Box(argc, PLAT_BOX_OK, PLAT_ICON_QUESTION); }
void bi_question_box_okcancel(int argc) { Box(argc, PLAT_BOX_OKCANCEL, PLAT_ICON_QUESTION); }
void bi_question_box_yesno(int argc) { Box(argc, PLAT_BOX_YESNO, PLAT_ICON_QUESTION); }
void bi_question_box_retrycancel(int argc) { Box(argc, PLAT_BOX_RETRYCANCEL, PLAT_ICON_QUESTION); }

static void ErrorBox(int argc, int buttons)
{
    // In product mode no box appears and nothing is logged. The script gets what a confirming
    // player would have given: 0 for a plain OK box, as Answer gives, and 1 for the two-button
    // boxes.
    if (IsProductMode()) { vm_push_int(buttons == PLAT_BOX_OK ? 0 : 1); return; }
    std::string t = ArgsText(argc);
    DebugLogLine(t.c_str());
    int id = ShowBox(t.c_str(), buttons, PLAT_ICON_ERROR);
    SkipAllOff();
    vm_push_int(Answer(id, buttons));
}
void bi_error_box(int argc) { ErrorBox(argc, PLAT_BOX_OK); }
void bi_error_box_okcancel(int argc) { ErrorBox(argc, PLAT_BOX_OKCANCEL); }
void bi_error_box_yesno(int argc) { ErrorBox(argc, PLAT_BOX_YESNO); }
void bi_error_box_retrycancel(int argc) { ErrorBox(argc, PLAT_BOX_RETRYCANCEL); }

void bi_debug_print(int argc)
{
    // The arguments are formatted in debug mode only; otherwise the call costs nothing but its
    // result.
    if (IsDebugMode()) DebugLogLine(ArgsText(argc).c_str());
    vm_push_int(0);
}

// ---- random numbers --------------------------------------------------------------------
// The C library's generator of the original platform: range 0-32767.
static uint32_t g_randState = static_cast<uint32_t>(std::time(nullptr));
// The whole generator state is this one number, so the same seed repeats the same sequence.
// Without a call the state starts from the time at program start.
void SeedRandom(uint32_t seed) { g_randState = seed; }
int NextRandom()
{
    // The state wraps modulo 2^32 by unsigned arithmetic, and the result is taken from bits 16 to
    // 30. From state 1 the next state is 2745024, which yields 41. Changing a constant or the
    // shift changes every sequence that follows from a given seed.
    g_randState = g_randState * 214013u + 2531011u;
    return static_cast<int>((g_randState >> 16) & 0x7FFF);
}

void bi_rand(int)
{
    // The result runs from 0 to n - 1 but never above 32767, however large n is. A negative n
    // works like its absolute value, because the remainder takes the sign of the dividend. Zero
    // has to be caught first, since a modulo by zero is undefined.
    int32_t n = BiInt(0);
    if (n == 0) { ScriptError("乱数の種に０が指定されました。"); vm_push_int(0); return; }
    vm_push_int(NextRandom() % n);
}

void bi_rand_float(int)
{
    int r;
    // Drawing again on 32767 keeps the result below 1.0: the largest value left is 32766 / 32767.
    // A script may thus scale the result and use it as an index without hitting the upper end.
    do r = NextRandom(); while (r == 32767);
    vm_push_float(static_cast<float>(r) / 32767.0f);
}

// ---- time and arithmetic ---------------------------------------------------------------
void bi_get_time(int) { vm_push_int(static_cast<int32_t>(g_frameTime)); }

// Scales a value by the time passed since start, reaching it in full after duration. With start
// 1000, duration 500 and value 200, a frame time of 1250 gives 200 * 250 / 500 = 100, and from
// 1500 on the result stays 200.
void bi_time_ratio(int)
{
    int32_t start = BiInt(0), duration = BiInt(1), value = BiInt(2);
    // A duration of zero or less counts as already over; this also keeps the division below from
    // dividing by zero.
    if (duration <= 0) { vm_push_int(value); return; }
    int64_t d = static_cast<int64_t>(static_cast<int32_t>(g_frameTime)) - start;
    // The distance counts in both directions, so a start that still lies ahead gives a ratio that
    // falls to 0 as the start comes near and then rises again.
    if (d < 0) d = -d;
    if (d > duration) d = duration;
    // The product is formed in 64 bits because value times d can exceed 32 bits, for example
    // 1000000 * 5000. As d is at most duration, the quotient fits an int again.
    vm_push_int(static_cast<int32_t>(static_cast<int64_t>(value) * d / duration));
}

void bi_max(int argc)
{
    int32_t m = BiInt(0);
    for (int i = 1; i < argc; ++i) if (BiInt(i) > m) m = BiInt(i);
    vm_push_int(m);
}
void bi_min(int argc)
{
    int32_t m = BiInt(0);
    for (int i = 1; i < argc; ++i) if (BiInt(i) < m) m = BiInt(i);
    vm_push_int(m);
}
void bi_abs(int)
{
    int32_t n = BiInt(0);
    // Negating as unsigned avoids signed overflow for the lowest integer, which has no positive
    // counterpart and comes back unchanged.
    vm_push_int(n < 0 ? static_cast<int32_t>(0u - static_cast<uint32_t>(n)) : n);
}
// Pi / 180: scripts give angles in degrees, the C++ functions take radians.
static constexpr double kDegree = 0.017453292519444445;
void bi_sin(int) { vm_push_float(static_cast<float>(std::sin(BiFloat(0) * kDegree))); }
void bi_cos(int) { vm_push_float(static_cast<float>(std::cos(BiFloat(0) * kDegree))); }
void bi_tan(int) { vm_push_float(static_cast<float>(std::tan(BiFloat(0) * kDegree))); }

// ---- strings ---------------------------------------------------------------------------
void bi_string_mid(int argc)
{
    // Without a count the characters run to the end.
    std::string s = MbMid(BiStr(0), BiInt(1), argc >= 3 ? BiInt(2) : INT32_MAX);
    vm_push_string(s.c_str());
}
void bi_string_left(int)
{
    // A negative count is treated as 0 and gives an empty string.
    std::string s = MbMid(BiStr(0), 0, BiInt(1) < 0 ? 0 : BiInt(1));
    vm_push_string(s.c_str());
}
void bi_string_right(int)
{
    const char* s = BiStr(0);
    int32_t n = BiInt(1), len = MbLen(s);
    if (n < 0) n = 0;
    // A count that covers the whole string returns all of it, so the start position len - n passed
    // to MbMid is always above 0. Positions and counts are in characters as MbLen counts them, not
    // in bytes.
    std::string r = n >= len ? std::string(s) : MbMid(s, len - n, n);
    vm_push_string(r.c_str());
}
// The second script argument goes in as the left operand. Both comparisons must keep this order to
// agree with each other.
void bi_string_cmp(int) { vm_push_int(MbCompare(BiStr(1), BiStr(0), false)); }
void bi_string_icmp(int) { vm_push_int(MbCompare(BiStr(1), BiStr(0), true)); }
void bi_string_len(int) { vm_push_int(MbLen(BiStr(0))); }
void bi_int_to_string(int)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%d", BiInt(0));
    vm_push_string(buf);
}
// The C library's conversion of a 32-bit long: a number beyond the int range gives its nearest end.
void bi_string_to_int(int) { vm_push_int(config_atoi(BiStr(0))); }
void bi_string_lower(int) { vm_push_string(MbCase(BiStr(0), false).c_str()); }
void bi_string_upper(int) { vm_push_string(MbCase(BiStr(0), true).c_str()); }
void bi_string_find(int) { vm_push_int(MbFind(BiStr(0), BiStr(1))); }
void bi_csv_count(int)
{
    // Counts commas plus one, so an empty string has one field and "a,,b" has three. Going byte by
    // byte is correct in Shift-JIS, because a trail byte is never as low as a comma.
    int n = 1;
    for (const char* p = BiStr(0); *p; ++p) if (*p == ',') ++n;
    vm_push_int(n);
}
void bi_csv_field(int) { vm_push_string(CsvField(BiStr(0), BiInt(1)).c_str()); }
void bi_name_hash(int)
{
    // The name is put in lower case before hashing, so spellings that differ in case alone give
    // the same number.
    std::string s = MbCase(BiStr(0), false);
    vm_push_int(static_cast<int32_t>(NameHash(s.data(), s.size())));
}

// ---- text files ------------------------------------------------------------------------
struct TextFile {
    // Null marks a free slot, which AddFile may fill again.
    FILE* f;
    bool writing;
    std::string line;   // rest of the current line (reading)
    // Tells whether fields are left, which the text alone cannot: after "1," has given its first
    // field, line is empty but one empty field is still to come.
    bool haveLine;
};
static std::vector<TextFile> g_files;   // handle = index + 1

// Finds the entry of a script's handle, or raises a script error and returns null. The pointer
// leads into g_files and goes stale once AddFile grows the vector, so it must not be kept across
// an open.
static TextFile* FileOf(int32_t h, const char* who)
{
    if (h < 1 || static_cast<size_t>(h) > g_files.size() || !g_files[h - 1].f) {
        ScriptError("%s : ファイルハンドル[%d]は開かれていません", who, h);
        return nullptr;
    }
    return &g_files[h - 1];
}

// Takes over the open file and returns its handle, which is never 0; the open functions use 0 for
// failure. The first free slot is used again, so the number of a closed file can come back for a
// later one.
static int32_t AddFile(FILE* f, bool writing)
{
    for (size_t i = 0; i < g_files.size(); ++i)
        if (!g_files[i].f) { g_files[i] = {f, writing, {}, false}; return static_cast<int32_t>(i + 1); }
    g_files.push_back({f, writing, {}, false});
    return static_cast<int32_t>(g_files.size());
}

// The user's desktop folder as a Shift-JIS path, or the current folder when there is none
// (or its name has no Shift-JIS form).
static std::string DesktopFolder()
{
    std::string d = plat_desktop_folder();
    bool ok = true;
    std::string sjis = Utf8ToSjis(d.c_str(), &ok);
    return ok && plat_is_dir(d) ? sjis : ".";
}

void bi_file_create(int)
{
    std::string name = BiStr(0);
    for (size_t i = 0; i < name.size(); ++i) {   // a trail byte 0x5C is no separator
        if (SjisLead(static_cast<unsigned char>(name[i])) && i + 1 < name.size()) ++i;
        else if (name[i] == '\\') name[i] = '/';
    }
    std::string proposed = DesktopFolder() + "/" + name;
    std::string chosen;
    int r = plat_save_dialog("テキストの保存", "TXT Files (*.TXT)", "txt", proposed.c_str(), chosen);
    if (r < 0) { HostFatalBox("エラーです"); HostExit(-1); }
    // With 0 the dialog supplied no path, and the proposed one on the desktop is used; a negative
    // result ends the program above.
    if (r == 0) chosen = proposed;
    if (chosen.size() >= 192) { HostFatalBox("ファイル名が長すぎます"); HostExit(-1); }
    // Paths are Shift-JIS inside the engine; the file system names files in UTF-8.
    FILE* f = std::fopen(SjisToUtf8(chosen.c_str()).c_str(), "w");
    if (!f) { ScriptError("file_create : ファイル[%s]を作成できません", chosen.c_str()); vm_push_int(0); return; }
    vm_push_int(AddFile(f, true));
}

void bi_file_write_line(int)
{
    int32_t h = BiInt(0);
    TextFile* tf = FileOf(h, "file_write_line");
    if (tf && tf->writing) { std::fputs(BiStr(1), tf->f); std::fputc('\n', tf->f); }
    // The handle itself is the result, even when nothing was written because it was not open or
    // was opened for reading.
    vm_push_int(h);
}

void bi_file_open(int)
{
    FILE* f = res_open(BiStr(0), "rb");
    if (!f) { ScriptError("file_open : ファイル[%s]が開けません", BiStr(0)); vm_push_int(0); return; }
    vm_push_int(AddFile(f, false));
}

void bi_file_close(int)
{
    int32_t h = BiInt(0);
    if (TextFile* tf = FileOf(h, "file_close")) { std::fclose(tf->f); *tf = {nullptr, false, {}, false}; }
    vm_push_int(0);
}

// One line as the line reader of a 512-byte buffer takes it: up to 511 bytes or through the
// line end; the rest of a longer line is the next line. A double-byte character is never
// split: when the cut would fall inside one, the character goes to the next line whole.
static bool ReadLinePiece(FILE* f, std::string& out)
{
    constexpr size_t kLineBytes = 511;
    out.clear();
    int c = 0;
    while (out.size() < kLineBytes && (c = std::fgetc(f)) != EOF) {
        out += static_cast<char>(c);
        // The line end stays in the text; NextLine trims the piece afterwards.
        if (c == '\n') return true;
    }
    if (out.size() == kLineBytes) {
        // Walks from the first byte, because a trail byte can look like a lead byte and the last
        // byte alone does not tell. If the walk lands exactly on index 510 and finds a lead byte
        // there, its partner is still unread. That one byte goes back into the stream, which is as
        // much as ungetc guarantees.
        size_t i = 0;
        while (i + 1 < out.size()) i += SjisLead(static_cast<unsigned char>(out[i])) ? 2 : 1;
        if (i + 1 == out.size() && SjisLead(static_cast<unsigned char>(out[i]))) {
            std::ungetc(static_cast<unsigned char>(out.back()), f);
            out.pop_back();
        }
    }
    // False only when the file ended before a single byte was read; a last line without a line end
    // still counts.
    return !out.empty();
}

// The next non-empty line with comments cut and trimmed; false at the end of the file.
static bool NextLine(TextFile* tf)
{
    std::string l;
    while (ReadLinePiece(tf->f, l)) {
        l = CutComment(l);
        l = Trim(l);
        if (!l.empty()) { tf->line = l; tf->haveLine = true; return true; }
    }
    tf->haveLine = false;
    tf->line.clear();
    return false;
}

// Takes the next comma-separated field, fetching a new line when the current one is used up. The
// line "1, 2,3" gives "1", "2" and "3" in three calls, and the fourth moves on to the next line
// that is not empty.
static bool NextField(TextFile* tf, std::string& out)
{
    if (!tf->haveLine && !NextLine(tf)) return false;
    size_t comma = tf->line.find(',');
    if (comma == std::string::npos) { out = tf->line; tf->haveLine = false; tf->line.clear(); }
    else { out = tf->line.substr(0, comma); tf->line.erase(0, comma + 1); }
    out = Trim(out);
    return true;
}

void bi_file_read_int(int)
{
    TextFile* tf = FileOf(BiInt(0), "file_read_int");
    std::string f;
    // The end of the file, a bad handle and a file open for writing all give 0, so a script cannot
    // tell them from a stored 0.
    if (!tf || tf->writing || !NextField(tf, f)) { vm_push_int(0); return; }
    vm_push_int(config_atoi(f.c_str()));
}

void bi_file_read_string(int)
{
    TextFile* tf = FileOf(BiInt(0), "file_read_string");
    std::string f;
    if (!tf || tf->writing || !NextField(tf, f)) { vm_push_string(""); return; }
    vm_push_string(Unquote(f).c_str());
}

// Returns what is left of the current line, not necessarily a full one: after one field was read
// from "a,b,c" the result is "b,c". With no rest pending it reads the next line.
void bi_file_read_line(int)
{
    TextFile* tf = FileOf(BiInt(0), "file_read_line");
    if (!tf || tf->writing || (!tf->haveLine && !NextLine(tf))) { vm_push_string(""); return; }
    std::string l = Trim(tf->line);
    tf->haveLine = false;
    tf->line.clear();
    vm_push_string(l.c_str());
}

void CloseAllTextFiles()
{
    // Closed entries hold null and must be passed over. Clearing the list afterwards makes all
    // earlier handles invalid.
    for (TextFile& tf : g_files) if (tf.f) std::fclose(tf.f);
    g_files.clear();
}

// ---- registry values -------------------------------------------------------------------
void bi_reg_write_int(int) { reg_write_int(BiStr(0), BiInt(1)); vm_push_int(0); }
void bi_reg_write_string(int) { reg_write_text(BiStr(0), BiStr(1)); vm_push_int(0); }
void bi_reg_read_int(int argc) { vm_push_int(reg_read_int(BiStr(0), argc >= 2 ? BiInt(1) : 0)); }
void bi_reg_read_string(int argc)
{
    char buf[1024];
    reg_read_text(BiStr(0), argc >= 2 ? BiStr(1) : "", buf, sizeof buf);
    vm_push_string(buf);
}

// ---- host and settings -----------------------------------------------------------------
void bi_is_development(int) { vm_push_int(IsDebugMode() ? 1 : 0); }
void bi_client_width(int) { vm_push_int(setting_int("CLIENT_WIDTH", 640)); }
void bi_client_height(int) { vm_push_int(setting_int("CLIENT_HEIGHT", 480)); }
// Outside debug mode the result is 0 even where the default is 1, as for the two log settings.
static void DevSetting(const char* name, int def) { vm_push_int(IsDebugMode() ? reg_read_int(name, def) : 0); }
void bi_report_no_voice(int) { DevSetting("ReprotNoVoice", 0); }
void bi_report_no_pic(int) { DevSetting("ReprotNoPic", 0); }
void bi_log_no_voice(int) { DevSetting("LogNoVoice", 1); }
void bi_log_no_pic(int) { DevSetting("LogNoPic", 1); }
void bi_set_wallpaper(int) { vm_push_int(0); }   // no desktop interface on this platform
void bi_drop_accept(int) { g_frameHooks.dropAccept(BiInt(0)); vm_push_int(0); }
void bi_dropped_file(int)
{
    const char* p = g_frameHooks.droppedFile();
    // The hook may return null; the script then gets an empty string.
    vm_push_string(p ? p : "");
}
void bi_open_url(int)
{
    // The script passes the address without its scheme, which is put in front here.
    std::string url = std::string("http://") + BiStr(0);
    g_frameHooks.openUrl(url.c_str());
    vm_push_int(0);
}
void bi_volume_dialog(int) { g_frameHooks.volumeDialog(); vm_push_int(0); }
void bi_speed_dialog(int) { g_frameHooks.speedDialog(); vm_push_int(0); }
void bi_enter_string(int argc)
{
    std::string prompt = BiStr(0), initial = argc >= 2 ? BiStr(1) : "";
    std::string out;
    if (g_frameHooks.enterString(Caption(), prompt.c_str(), initial.c_str(), out)) {
        out.resize(SjisCutLength(out.data(), out.size(), 511));   // at most 511 bytes, never half a character
        vm_push_string(out.c_str());
    } else {
        // Cancelling gives an empty string, the same as confirming an empty entry.
        vm_push_string("");
    }
}
void bi_date_string(int)
{
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    vm_push_string(DateText(tm).c_str());
}
void bi_time_string(int)
{
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    vm_push_string(ClockText(tm).c_str());
}
void bi_set_read_skip_mode(int)
{
    // SetSkipMode reads this stored value in mode 1 to choose between read-text skip and skip all.
    reg_write_int("FastModeFlg_AR", BiInt(0));
    vm_push_int(BiInt(0));
}
void bi_system_lcid(int)
{
    const char* lang = std::getenv("LANG");
    // Returns the Windows language id matching the start of LANG: Japanese, Simplified Chinese for
    // any "zh" locale, and US English for everything else or when LANG is not set.
    vm_push_int(lang && std::strncmp(lang, "ja", 2) == 0 ? 0x0411 : (lang && std::strncmp(lang, "zh", 2) == 0 ? 0x0804 : 0x0409));
}
void bi_click_filter(int argc)
{
    // Normally called with two arguments, the mask second; a single argument is the mask.
    int mask = argc == 0 ? 1 : (argc == 1 ? BiInt(0) : BiInt(1));
    g_frameHooks.setClickFilter(mask, 3);
    vm_push_int(0);
}

std::string g_alwaysReadList;   // upper case; see the line instruction
void bi_set_always_read(int)
{
    g_alwaysReadList = MbCase(BiStr(0), true);
    vm_push_int(0);
}

// ---- skip controls ---------------------------------------------------------------------
static void SetSkipMode(int mode)
{
    // Skipping without drawing implies skip all, so it has to end before a mode may turn skip all
    // off.
    g_skip.withoutDrawing = false;
    switch (mode) {
    case 0: g_skip.all = g_skip.readText = g_skip.autoAdvance = false; break;
    case 1:
        // Mode 1 is the player's choice: read-text skip when the stored setting is not 0, else
        // skip all. One is switched off as the other goes on.
        if (reg_read_int("FastModeFlg_AR", 0)) { g_skip.readText = true; g_skip.all = false; }
        else { g_skip.all = true; g_skip.readText = false; }
        g_skip.autoAdvance = false;
        break;
    case 2: g_skip.readText = true; g_skip.autoAdvance = false; break;
    case 3: g_skip.all = g_skip.readText = false; g_skip.autoAdvance = true; break;
    case 4: g_skip.all = true; g_skip.readText = g_skip.autoAdvance = false; break;
    }
}
void bi_set_skip_mode0(int) { SetSkipMode(0); vm_push_int(0); }
void bi_set_skip_mode1(int) { SetSkipMode(1); vm_push_int(0); }
void bi_set_skip_mode2(int) { SetSkipMode(2); vm_push_int(0); }
void bi_set_skip_mode3(int) { SetSkipMode(3); vm_push_int(0); }
void bi_set_skip_mode4(int) { SetSkipMode(4); vm_push_int(0); }
void bi_skip_without_drawing(int)
{
    // Both flags are set together to keep the rule that skipping without drawing implies skip all.
    // When the host refuses, nothing changes, and the script gets 0 either way.
    if (g_frameHooks.skipWithoutDrawingAllowed()) { g_skip.withoutDrawing = true; g_skip.all = true; }
    vm_push_int(0);
}
void bi_stop_skip_without_drawing(int)
{
    bool was = g_skip.withoutDrawing;
    // The other skip flags are cleared only if skipping without drawing was on; an ordinary skip
    // goes on untouched. The result tells which case it was.
    if (was) { g_skip.withoutDrawing = g_skip.all = g_skip.readText = g_skip.autoAdvance = false; }
    vm_push_int(was ? 1 : 0);
}
void bi_get_skip_bits(int)
{
    // While Ctrl is held the script sees no skip bits at all, whatever the flags say.
    if (g_frameHooks.ctrlDown()) { vm_push_int(0); return; }
    vm_push_int((g_skip.autoAdvance ? 4 : 0) + (g_skip.readText ? 2 : 0) + (g_skip.all ? 1 : 0));
}
void bi_set_skip_bits(int)
{
    int32_t n = BiInt(0);
    // Uses the same bits as bi_get_skip_bits: 1 skip all, 2 read-text skip, 4 auto-advance. A
    // value of 6 turns on the last two and clears skip all.
    g_skip.all = n & 1;
    g_skip.readText = (n & 2) != 0;
    g_skip.autoAdvance = (n & 4) != 0;
    vm_push_int(0);
}
// SkipTest has side effects on the skip state, unlike SkipActive, so asking is not neutral.
void bi_is_skipping(int) { vm_push_int(SkipTest() ? 1 : 0); }
void bi_is_auto_advance(int) { vm_push_int(g_skip.autoAdvance || g_frameHooks.autoKeyHeld() ? 1 : 0); }
void bi_is_skip_without_drawing(int) { vm_push_int(g_skip.withoutDrawing ? 1 : 0); }
void bi_allow_auto_advance(int) { g_skip.autoAllowed = BiInt(0) != 0; vm_push_int(0); }
// The result is 1 only for the call that raises the counter from 0, so nested callers can tell who
// disabled skipping first.
void bi_disable_skip(int) { vm_push_int(g_skip.disabled++ == 0 ? 1 : 0); }
// Resets the counter instead of lowering it: a single call undoes any number of bi_disable_skip
// calls.
void bi_enable_skip(int) { g_skip.disabled = 0; vm_push_int(0); }
void bi_is_read(int) { vm_push_int(g_alreadyRead); }

// ---- timing ----------------------------------------------------------------------------
static constexpr int64_t kFarApart = 43200000;

void bi_wait_until(int)
{
    int32_t now = static_cast<int32_t>(g_frameTime);
    // A wake time of 0 means the wait has not begun. The end is worked out once and kept in the
    // frame, so later passes after BiBlock test the same end and do not read the arguments again.
    if (g_frame->wakeTime == 0) {
        int32_t start = BiInt(0), duration = BiInt(1);
        int64_t apart = static_cast<int64_t>(start) - now;
        if (apart < 0) apart = -apart;
        // A start at least ten durations away from now is taken as unrelated to it, and the wait
        // counts from now. At time 5000 with duration 100, start 4950 ends the wait at 5050, while
        // start 0 ends it at 5100.
        int64_t end = apart >= 10 * static_cast<int64_t>(duration) ? static_cast<int64_t>(now) + duration
                                                                    : static_cast<int64_t>(start) + duration;
        int32_t e = static_cast<int32_t>(static_cast<uint32_t>(end));
        if (e == 0 || e == -1) e = 1;   // 0 and -1 are the wake time's special values
        g_frame->wakeTime = e;
        g_frame->waitStamp = g_presentedFrames;
    }
    int32_t end = g_frame->wakeTime;
    // Subtracting as unsigned keeps the order right when the clock passes the top of the signed
    // range: an end of 0x7FFFFFFF and a now of 0x80000005 differ by 6, so the wait is over.
    int32_t diff = static_cast<int32_t>(static_cast<uint32_t>(now) - static_cast<uint32_t>(end));
    // An end implausibly far ahead counts as reached, so a jump of the clock cannot leave the
    // thread stuck. A thread asked to terminate stops waiting as well.
    bool done = diff >= 0 || diff < -kFarApart || g_thread->termination != 0;
    if (!done) { BiBlock(); return; }
    // Back to 0, or the next wait in this frame would take over the old end.
    g_frame->wakeTime = 0;
    int32_t floor = static_cast<int32_t>(static_cast<uint32_t>(now) - 10u);
    // Returns the later of the planned end and now - 10. With end 5000, a now of 5003 gives 5000,
    // so waits chained on the result do not drift; a now of 5040 gives 5030, which limits the
    // delay to be caught up.
    vm_push_int(static_cast<int32_t>(static_cast<uint32_t>(end) - static_cast<uint32_t>(floor)) > 0 ? end : floor);
}

void bi_set_time_scale(int) { SetTimeScale(BiFloat(0)); vm_push_int(0); }

void bi_exit_program(int)
{
    vm_push_int(0);
    g_frameHooks.shutdown();
    // Closing the files writes out lines still held in their buffers, and HostExit has to come
    // last, after all clean-up.
    CloseAllTextFiles();
    FreeAllObjects();
    HostExit(0);
}
