// picker.cpp -- the file picker drawn in the game window, in place of the system's save and
// open dialogs: the save-file dialog of the saves (with its proposed name and remembered
// folder), the text files of file_create and the screen capture.
#include "host/dialogs.h"
#include "host/ui.h"
#include "resources/dialogs.h"
#include "save/save.h"
#include "services/services.h"
#include "platform/base.h"
#include "platform/platform.h"
#include "vm/frameloop.h"
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <string>

// Proposes and checks file names, lists folders and runs the picker, on screen or from prepared
// answers when there is no interface. PickerRun joins the parts: PickerOpen splits the proposed
// path, UiRunPicker or AnswerPicker handles the choice, and PickerAccept alone sets a successful
// result. Folders, names and paths are held in Shift-JIS and turned into UTF-8 for the disk,
// messages and log. PickSaveFileInWindow adds the dated name for saves and keeps the last folder
// used in g_rememberedSaveFolder.
std::string g_rememberedSaveFolder;

// ---- the proposed name ------------------------------------------------------------------------------

// Characters no file name of the saves' home system may hold, and the full-width forms they
// become (Shift-JIS).
static const struct { char c; const char* wide; } kFullWidth[] = {
    {'\\', "￥"}, {'/', "／"}, {':', "："}, {',', "，"}, {';', "；"}, {'*', "＊"}, {'?', "？"}, {'\'', "”"},
    {'<', "＜"}, {'>', "＞"}, {'|', "｜"}};

// Text must be walked by characters, as the second byte of a Shift-JIS pair can equal '\\' or '|'.
// A lead byte at the very end counts as 1, which CheckPickedName uses to spot a cut character.
static size_t CharLen(const std::string& s, size_t i)
{
    return SjisLead(static_cast<unsigned char>(s[i])) && i + 1 < s.size() ? 2 : 1;
}

// The comment is kept up to the tail mark, then the date and time are added. For 7 March 2024,
// 21:05, tm_year 124 gives 24 and tm_mon 2 gives 03, so the name ends in "（24年03月07日 21時05分）.sav".
std::string ProposedSaveName(const std::string& comment, const std::tm& t)
{
    static const char kTailMark[] = "㊥";
    std::string head;
    for (size_t i = 0; i < comment.size();) {
        // Compared only where a character starts, so the mark cannot match across the halves of
        // two neighbours.
        if (comment.compare(i, sizeof kTailMark - 1, kTailMark) == 0) break;
        size_t n = CharLen(comment, i);
        head.append(comment, i, n);
        i += n;
    }
    char stamp[128];
    std::snprintf(stamp, sizeof stamp, "（%02d年%02d月%02d日 %02d時%02d分）.sav", t.tm_year % 100, t.tm_mon + 1, t.tm_mday,
                  t.tm_hour, t.tm_min);
    std::string name = head + stamp, out;
    for (size_t i = 0; i < name.size();) {
        size_t n = CharLen(name, i);
        const char* wide = nullptr;
        // Only single-byte characters are replaced; changing the second byte of a pair would break
        // that character.
        if (n == 1)
            for (const auto& f : kFullWidth) if (name[i] == f.c) wide = f.wide;
        if (wide) out += wide; else out.append(name, i, n);
        i += n;
    }
    return out;
}

// ---- names typed into the picker ----------------------------------------------------------------------

std::string CheckPickedName(const std::string& name)
{
    // Returns the message to show, or an empty string when the name is accepted.
    if (name.empty()) return dlgtext::kPickEmpty;
    if (name == "." || name == "..") return dlgtext::kPickOutside;
    for (size_t i = 0; i < name.size();) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        size_t n = CharLen(name, i);
        if (SjisLead(c) && n == 1) return dlgtext::kPickBadChar;   // a lead byte without its trail
        if (n == 1 && (c == '/' || c == '\\')) return dlgtext::kPickOutside;
        if (n == 1 && (c < 0x20 || c == 0x7F)) return dlgtext::kPickBadChar;
        i += n;
    }
    bool ok = true;
    // The trip to UTF-8 and back catches pairs that stand for no character. The limit of 255
    // counts UTF-8 bytes, the form used on disk: 90 kanji are 180 bytes in Shift-JIS but 270 here,
    // and are refused.
    std::string utf8 = SjisToUtf8(name.c_str());
    Utf8ToSjis(utf8.c_str(), &ok);
    if (!ok || utf8.empty() || utf8.size() > 255) return dlgtext::kPickBadChar;
    return "";
}

// ---- the picker ------------------------------------------------------------------------------------------

static bool EndsWithExt(const std::string& name, const std::string& ext)
{
    if (ext.empty()) return true;
    // At least one character must precede the dot: with "sav", the name ".sav" has 4 bytes and
    // fails, while "a.SAV" has 5 and matches regardless of case.
    if (name.size() <= ext.size() + 1 || name[name.size() - ext.size() - 1] != '.') return false;
    return strcasecmp(name.c_str() + name.size() - ext.size(), ext.c_str()) == 0;
}

// A folder that cannot be opened gives an empty list. Folders come first and carry a trailing '/',
// by which PickerEnter tells them from files.
void PickerList(Picker& p)
{
    p.entries.clear();
    std::vector<std::string> folders, files;
    std::string native = SjisToUtf8(p.folder.c_str());
    if (DIR* dir = opendir(native.c_str())) {
        while (dirent* e = readdir(dir)) {
            // Also drops "." and "..", so the way up is not among the entries.
            if (e->d_name[0] == '.') continue;
            bool ok = true;
            std::string sjis = Utf8ToSjis(e->d_name, &ok);
            if (!ok) continue;   // a name with no Shift-JIS form cannot be shown or typed
            std::string full = native + "/" + e->d_name;
            if (plat_is_dir(full)) folders.push_back(sjis + "/");
            else if (EndsWithExt(sjis, p.pattern)) files.push_back(sjis);
        }
        closedir(dir);
    }
    std::sort(folders.begin(), folders.end());
    std::sort(files.begin(), files.end());
    p.entries = folders;
    p.entries.insert(p.entries.end(), files.begin(), files.end());
}

void PickerOpen(Picker& p, const char* title, const char* filter, const char* ext, const std::string& proposedPath, bool saving)
{
    p = Picker{};
    p.title = SjisToUtf8(title ? title : "");
    p.filter = SjisToUtf8(filter ? filter : "");
    p.pattern = ext ? ext : "";
    p.saving = saving;
    // A byte search is enough here, as '/' is never the second byte of a Shift-JIS pair.
    // "/a/x.sav" gives "/a" and "x.sav", and a path ending in '/' gives an empty name.
    size_t slash = proposedPath.find_last_of('/');
    p.folder = slash == std::string::npos ? "." : proposedPath.substr(0, slash);
    // std::string(...) here and below: GCC 12 warns falsely (-Wrestrict) on assigning a literal
    if (p.folder.empty()) p.folder = std::string("/");
    p.name = slash == std::string::npos ? proposedPath : proposedPath.substr(slash + 1);
    if (!plat_is_dir(SjisToUtf8(p.folder.c_str()))) {
        // Only saving creates a missing folder; loading, or a failed creation, falls back to the
        // current one and keeps the name.
        if (!saving || !plat_make_dirs(SjisToUtf8(p.folder.c_str()))) p.folder = std::string(".");
    }
    PickerList(p);
}

// Entering a folder lists it again, while a file only fills the name field. The entry may be an
// element of p.entries, so it must not be read after PickerList, which clears them.
void PickerEnter(Picker& p, const std::string& entry)
{
    if (entry == "..") {
        size_t slash = p.folder.find_last_of('/');
        if (p.folder == "." || p.folder == "..") p.folder = std::string("..");   // std::string: see PickerOpen
        else if (slash == std::string::npos) p.folder = std::string(".");
        else p.folder = slash == 0 ? "/" : p.folder.substr(0, slash);
    } else if (!entry.empty() && entry.back() == '/') {
        p.folder = (p.folder == "/" ? "" : p.folder) + "/" + entry.substr(0, entry.size() - 1);
    } else {
        p.name = entry;
        return;
    }
    PickerList(p);
}

// False means the picker stays open, with a message, in another folder, or after a declined
// overwrite.
bool PickerAccept(Picker& p)
{
    std::string why = CheckPickedName(p.name);
    if (!why.empty()) { p.message = why; return false; }
    std::string name = p.name;
    // Any dot in the name stops the extension: "slot1" becomes "slot1.sav", but "slot.1" stays as
    // typed.
    if (!p.pattern.empty() && name.find('.') == std::string::npos) name += "." + p.pattern;
    std::string path = (p.folder == "/" ? "" : p.folder) + "/" + name;
    std::string native = SjisToUtf8(path.c_str());
    // Tested before the file checks, so naming a folder opens it instead of reporting a missing
    // file.
    if (plat_is_dir(native)) { PickerEnter(p, name + "/"); p.name.clear(); return false; }
    if (!p.saving && !plat_is_file(native)) {
        char msg[600];
        std::snprintf(msg, sizeof msg, dlgtext::kPickNoFile, SjisToUtf8(name.c_str()).c_str());
        p.message = msg;
        return false;
    }
    if (p.saving && plat_is_file(native)) {
        char msg[600];
        std::snprintf(msg, sizeof msg, dlgtext::kPickOverwrite, SjisToUtf8(name.c_str()).c_str());
        if (UiQuestion(msg, p.title.c_str()) != true) return false;
    }
    p.path = path;
    p.result = 1;
    p.closed = true;
    return true;
}

// Headless: "file=NAME" types a name, "ok" takes the name field, "cancel" cancels. Without an
// entry a proposed name is taken (saving) and nothing is picked (loading).
static void AnswerPicker(Picker& p, const std::string& entry)
{
    bool any = false;
    size_t start = 0;
    while (start <= entry.size()) {
        size_t comma = entry.find(',', start);
        std::string a = entry.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        // After the last piece start goes one past the end, which stops the loop. In "file=a,ok"
        // it moves from 0 to 7 and then to 10, beyond the length of 9.
        start = comma == std::string::npos ? entry.size() + 1 : comma + 1;
        if (a.empty()) continue;
        any = true;
        if (a == "cancel") { p.closed = true; p.result = 0; return; }
        // A refused "ok" drops the remaining actions and goes on to the default answer below.
        if (a == "ok") { if (!PickerAccept(p)) break; return; }
        if (a.rfind("file=", 0) == 0) { p.name = Utf8ToSjis(a.c_str() + 5); continue; }
        std::fprintf(stderr, "velkin: --dialog: the file picker has no action \"%s\"\n", a.c_str());
    }
    if (p.closed) return;
    if ((any || !p.name.empty()) && DialogDefaultOk() && PickerAccept(p)) return;
    if (!p.message.empty()) std::fprintf(stderr, "[dialog] %s: %s\n", p.title.c_str(), p.message.c_str());
    // Nobody can answer further, so whatever is still open ends as a cancel.
    p.closed = true;
    p.result = 0;
}

int PickerRun(const char* title, const char* filter, const char* ext, const char* proposed, std::string& out, bool saving)
{
    Picker p;
    PickerOpen(p, title, filter, ext, proposed ? proposed : "", saving);
    if (!UiAvailable()) {
        std::string entry;
        if (!DialogTakeAnswer(entry)) entry.clear();
        AnswerPicker(p, entry);
        std::fprintf(stderr, "[dialog] %s: %s\n", p.title.c_str(), p.result == 1 ? SjisToUtf8(p.path.c_str()).c_str() : "Cancel");
    } else {
        UiRunPicker(p);
    }
    // out is written only on success; after a cancel the caller's string is unchanged.
    if (p.result == 1) out = p.path;
    return p.closed ? p.result : 0;
}

std::string PickSaveFileInWindow(bool forSaving, const char* comment)
{
    g_frameHooks.beforeDialog();
    std::string folder = g_rememberedSaveFolder.empty() ? SaveDataFolder() : g_rememberedSaveFolder;
    std::string proposed;
    if (forSaving) {
        std::time_t now = std::time(nullptr);
        std::tm t{};
        localtime_r(&now, &t);
        proposed = ProposedSaveName(comment ? comment : "", t);
    }
    // When loading, proposed is empty, so the path ends in '/' and the name field starts blank.
    std::string path;
    int r = PickerRun(forSaving ? "データに名前を指定してセーブ" : "データの名前を指定してロード", "ゲームデータ (*.sav)", "sav",
                      (folder + "/" + proposed).c_str(), path, forSaving);
    if (r < 0) { HostFatalBox("エラーです"); return ""; }
    if (r == 0) return "";
    // The limit covers folder and name together, in Shift-JIS bytes: 191 pass, 192 do not. It
    // comes before the folder is remembered, so a refused path leaves the old folder in place.
    if (path.size() >= 192) { HostFatalBox("ファイル名が長すぎます"); return ""; }
    size_t slash = path.find_last_of('/');
    g_rememberedSaveFolder = slash == std::string::npos ? "." : path.substr(0, slash);
    return path;
}

// The system dialog's place: every caller of plat_save_dialog (file_create, the capture) asks here.
int PlatformSaveDialog(const char* title, const char* filter, const char* ext, const char* proposed, std::string& out)
{
    // Always runs in saving mode, so a missing folder is created and an existing file must be
    // confirmed.
    return PickerRun(title, filter, ext, proposed, out, true);
}
