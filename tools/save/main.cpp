// main.cpp -- velkin-save: describes save files, and tells an author which saves a changed
// game can still load (every frame on an instruction start of an object that still exists,
// on the line it was saved on).
#include "save/save.h"
#include "save/savefile.h"
#include "vm/object.h"
#include "services/services.h"
#include "storage/storage.h"
#include "platform/platform.h"
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// Prints what save files contain, or tests their frames against a game folder. Both commands read
// a file into bytes and parse it into a SaveFileView, then either print its parts or pass each
// frame to CheckFrame. For a check, main first makes the save paths absolute, and OpenGame then
// enters the folder and registers its sources, which must happen before any frame is tested. One
// bad save does not stop the rest; the results are merged into the exit status.
static const char kUsage[] =
    "Usage: velkin-save info FILE...\n"
    "  or:  velkin-save check [--ignore-lines] GAME_DIR FILE...\n"
    "  or:  velkin-save --help | --version\n"
    "\n"
    "Describes save files, and tells which saves a changed game can still load.\n"
    "\n"
    "info   the slot data of each save: comment, date, thumbnail, the frames with object,\n"
    "       offset and line, the variables by scope, the sound and text state\n"
    "check  whether the game in GAME_DIR can still load each save; exit status 1 when one\n"
    "       cannot (a missing object, an offset off the instruction starts, or a frame now on\n"
    "       another line: --ignore-lines reports those without failing)\n";

static bool ReadFile(const std::string& path, std::vector<uint8_t>& out, std::string& why)
{
    std::string s;
    // Tested separately so that a missing file and an unreadable one get different reasons.
    if (!plat_is_file(path)) { why = "no such file"; return false; }
    if (!plat_read_file(path, s, kMaxSaveFileBytes)) { why = "cannot be read"; return false; }
    out.assign(s.begin(), s.end());
    return true;
}

static std::string Text(const char* sjis) { return SjisToUtf8(sjis); }

// A fixed-width text field of the sound state (NUL-terminated within its width).
static std::string Field(const uint8_t* state, size_t fileOffset, size_t width)
{
    // The offset constants count from the start of the save file, while state points at the sound
    // block, so the block's own offset is subtracted. strnlen stops at the width if no NUL comes
    // earlier.
    const char* p = reinterpret_cast<const char*>(state + (fileOffset - kSoundStateOffset));
    return Text(std::string(p, strnlen(p, width)).c_str());
}

static void PrintSound(const uint8_t* s)
{
    std::string music = Field(s, kSoundMusicName, 256);
    // Ends up one past the last non-zero byte: if that byte is at 99, 100 bytes are in use. Zeros
    // in between are counted.
    size_t used = 0;
    for (size_t i = 0; i < kSoundStateBytes; ++i)
        if (s[i]) used = i + 1;
    std::printf("sound state: %zu bytes (%zu in use)\n", kSoundStateBytes, used);
    if (!music.empty())
        std::printf("  music: %s (volume %d)\n", music.c_str(), GetI32(s + (kSoundMusicVolume - kSoundStateOffset)));
    for (int ch = 0; ch < 4; ++ch) {
        std::string name = Field(s, kSoundLoopName[ch], 128);
        if (!name.empty())
            std::printf("  loop sound %d: %s (volume %d)\n", ch + 1, name.c_str(), GetI32(s + (kSoundLoopVolume[ch] - kSoundStateOffset)));
    }
}

static void PrintHistory(const uint8_t* h)
{
    size_t used = 0;
    // Counts from the first non-zero byte to the end, the reverse of PrintSound: in a block of
    // 1000 bytes, a first non-zero byte at 900 gives 100 in use.
    for (size_t i = 0; i < kHistoryBytes; ++i)
        if (h[i]) { used = kHistoryBytes - i; break; }
    std::printf("message history: %zu bytes (%zu in use)\n", kHistoryBytes, used);
}

static int Info(const std::string& path)
{
    std::vector<uint8_t> bytes;
    SaveFileView v;
    std::string why;
    if (!ReadFile(path, bytes, why) || !ParseSaveFile(bytes.data(), bytes.size(), v, why)) {
        std::fprintf(stderr, "velkin-save: %s: %s\n", path.c_str(), why.c_str());
        return 1;
    }
    std::printf("file: %s\n", path.c_str());
    std::string comment = Text(v.comment.c_str());
    // The sign divides the title from the comment. It is sought after conversion to UTF-8, where
    // it takes three bytes, hence the mark + 3 below. Without it the whole text is the comment.
    size_t mark = comment.find(reinterpret_cast<const char*>(u8"∵"));
    if (mark != std::string::npos)
        std::printf("title: %s\ncomment: %s\n", comment.substr(0, mark).c_str(), comment.substr(mark + 3).c_str());
    else
        std::printf("comment: %s\n", comment.c_str());
    struct stat st;
    // The date is the file's modification time, not something stored in the save, so copying a
    // file may change it. If stat fails, the line is left out.
    if (::stat(path.c_str(), &st) == 0) {
        std::tm tm{};
        localtime_r(&st.st_mtime, &tm);
        char date[64];
        std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S", &tm);
        std::printf("date: %s\n", date);
    }
    if (v.thumbnail) std::printf("thumbnail: %d x %d\n", v.thumbW, v.thumbH);
    else std::printf("thumbnail: none\n");
    std::printf("frames: %zu\n", v.frames.size());
    for (size_t i = 0; i < v.frames.size(); ++i) {
        const SaveFrame& f = v.frames[i];
        std::printf("  %zu: %s offset %d (0x%x) line %d, locals from %d, stack top %d\n", i, Text(f.object).c_str(), f.pc, unsigned(f.pc),
                    f.line, f.localsBase, f.stackTop);
    }
    std::printf("variables: %zu global, %zu thread, %zu stack values; data area %u bytes\n", v.globals.size(), v.threadVars.size(),
                v.stack.size(), v.areaSize);
    PrintSound(v.sound);
    std::printf("text state: %d (4 bytes)\n", v.textState);
    PrintHistory(v.history);
    return 0;
}

// Registers the game's sources as the engine does at start-up, without a disk cache and
// without progress output, and stays in the game's folder.
static bool OpenGame(const std::string& dir)
{
    // Changes the folder of the whole process, so relative paths given by the user no longer
    // resolve afterwards.
    if (!plat_set_current_folder(dir)) {
        std::fprintf(stderr, "velkin-save: cannot enter the game folder %s\n", dir.c_str());
        return false;
    }
    // The hooks are set before registration starts, so that no progress is shown and damaged
    // archives are named on stderr.
    g_storageProgress = StorageProgressHooks{[] {}, [] {}, [](const char*, int) {}};
    g_storageDamagedHook = [](const char* name, const char* why) {
        std::fprintf(stderr, "velkin-save: the archive %s is damaged: %s\n", name, why);
    };
    StorageSetCacheFolder("");
    StorageStartupRegisterFirst();
    StorageStartupRegisterRest(false);
    g_runMode = 1;   // product mode: nothing is logged into the game's folder
    return true;
}

static int Check(const std::string& path, bool ignoreLines)
{
    std::vector<uint8_t> bytes;
    SaveFileView v;
    std::string why;
    if (!ReadFile(path, bytes, why) || !ParseSaveFile(bytes.data(), bytes.size(), v, why)) {
        std::printf("%s: damaged: %s\n", path.c_str(), why.c_str());
        return 1;
    }
    // Broken frames cannot resume at all; moved ones can, but on another line than they were saved
    // on.
    std::vector<std::string> broken, moved;
    for (size_t i = 0; i < v.frames.size(); ++i) {
        const SaveFrame& f = v.frames[i];
        // Looks at the sources OpenGame registered, so it must run after that.
        FrameCheck c = CheckFrame(f);
        char where[300];
        std::snprintf(where, sizeof where, "frame %zu (%s offset %d, line %d)", i, Text(f.object).c_str(), f.pc, f.line);
        // A line of 0 on either side means there is nothing to compare. The saved line is narrowed
        // to 16 signed bits before comparison, so 40000 is compared as -25536.
        if (!c.resumes) broken.push_back(std::string(where) + ": " + c.problem);
        else if (f.line && c.lineThere && c.lineThere != static_cast<int16_t>(f.line))
            moved.push_back(std::string(where) + ": lands on line " + std::to_string(c.lineThere) + " now");
    }
    // --ignore-lines affects only this result; moved frames are still listed and the save is still
    // labelled "moved".
    bool fails = !broken.empty() || (!moved.empty() && !ignoreLines);
    std::printf("%s: %s\n", path.c_str(), !broken.empty() ? "broken" : !moved.empty() ? "moved" : "ok");
    for (const std::string& b : broken) std::printf("  %s\n", b.c_str());
    for (const std::string& m : moved) std::printf("  %s\n", m.c_str());
    return fails ? 1 : 0;
}

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty() || args[0] == "--help" || args[0] == "-h") {
        std::fputs(kUsage, args.empty() ? stderr : stdout);
        return args.empty() ? 2 : 0;
    }
    if (args[0] == "--version") { std::puts("velkin-save " VELKIN_VERSION_TEXT); return 0; }
    plat_set_headless(true);
    if (args[0] == "info" && args.size() >= 2) {
        int r = 0;
        for (size_t i = 1; i < args.size(); ++i) {
            if (i > 1) std::printf("\n");
            // Or-ing keeps a failure while the remaining files are still described.
            r |= Info(args[i]);
        }
        return r;
    }
    if (args[0] == "check") {
        size_t i = 1;
        bool ignoreLines = false;
        // The option is recognised only directly after "check"; elsewhere it would be taken as a
        // folder or file name.
        if (i < args.size() && args[i] == "--ignore-lines") { ignoreLines = true; ++i; }
        // At least a game folder and one save must remain; otherwise control falls through to the
        // usage text.
        if (args.size() - i >= 2) {
            // Save paths are the caller's: make them absolute before entering the game folder.
            std::vector<std::string> files;
            // With a null buffer getcwd allocates the string, so it is freed below. If it fails,
            // relative paths are left as given.
            char* cwd = getcwd(nullptr, 0);
            for (size_t k = i + 1; k < args.size(); ++k)
                files.push_back(args[k][0] == '/' || !cwd ? args[k] : std::string(cwd) + "/" + args[k]);
            std::free(cwd);
            // Status 2 tells a game folder that cannot be entered from a save that fails, which
            // gives 1.
            if (!OpenGame(args[i])) return 2;
            int r = 0;
            for (const std::string& f : files) r |= Check(f, ignoreLines);
            return r;
        }
    }
    std::fputs(kUsage, stderr);
    return 2;
}
