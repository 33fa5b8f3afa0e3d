// savegame.cpp -- writing the snapshot as a save file, checking a save before it is loaded,
// rebuilding the main thread from one, and the slot file names.
#include "save/save.h"
#include "save/values.h"
#include "graphics/graphics.h"
#include "sound/sound.h"
#include "text/text.h"
#include "vm/frameloop.h"
#include "vm/object.h"
#include "vm/opcodes.h"
#include "vm/thread.h"
#include "services/config.h"
#include "services/services.h"
#include "platform/base.h"
#include "platform/platform.h"
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

// Writes the snapshot to a slot's file and rebuilds thread 0 from such a file. Loading has two
// stages: RequestLoad checks the save and stores only its path, TakeLoadRequest hands that path
// out once, and LoadSave reads and checks the file again before it changes engine state. The
// loaded sound state waits in g_loadedSound until RestoreSound is called. CheckSave serves both
// stages, joining the byte checks of ParseSaveFile with the check of each frame against its script
// object.
static std::string g_loadRequest;
static std::vector<uint8_t> g_loadedSound;   // the sound state of the save loaded last

// Paths are Shift-JIS inside the engine; the file system's names are UTF-8.
static std::string Native(const std::string& path) { return SjisToUtf8(path.c_str()); }

static bool ReadWhole(const std::string& path, std::vector<uint8_t>& out, std::string& why)
{
    out.clear();
    std::FILE* f = std::fopen(Native(path).c_str(), "rb");
    if (!f) { why = std::string("cannot open it (") + std::strerror(errno) + ")"; return false; }
    uint8_t buf[65536];
    size_t n;
    bool ok = true;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        // Tested before the append, so the buffer never holds more than kMaxSaveFileBytes.
        if (out.size() + n > kMaxSaveFileBytes) { why = "it is larger than any save file"; ok = false; break; }
        out.insert(out.end(), buf, buf + n);
    }
    // fread returns 0 at the end of the file and on an error alike; only ferror tells them apart.
    // After the size limit it is skipped, to keep that reason.
    if (ok && std::ferror(f)) { why = "it cannot be read"; ok = false; }
    std::fclose(f);
    return ok;
}

// Declared apart from its body because the attribute cannot follow the declarator of a definition;
// it lets the compiler check the arguments against the format.
static std::string Fmt(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
static std::string Fmt(const char* fmt, ...)
{
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}

// ---- slots -------------------------------------------------------------------------------------

std::string SaveDataFolder() { return std::string(SaveFolder()) + "/savedata"; }

// Brings any stored number into 0 to 7. In C++ the remainder keeps the sign, so -3 gives -3 first,
// then 5 after adding 8; the second remainder brings 8 to 15 back into range.
int QuickNum() { return ((reg_read_int("QuickNum", 0) % 8) + 8) % 8; }

std::string QuickPath(int index) { return SaveDataFolder() + Fmt("/velkin_quick%d.sav", index); }

// Maps a slot number to a file: negatives and 10001 to the last save, 0 to 9999 to numbered files,
// the rest to the ring of eight quick saves. Higher slots step backwards from QuickNum: when it is
// 3, slot 10011 is quick file 3, 10012 is 2, 10014 is 0 and 10015 wraps to 7.
std::string SlotPath(int64_t slot)
{
    if (slot < 0 || slot == 10001) return SaveDataFolder() + "/velkin_last.sav";
    if (slot <= 9999) return SaveDataFolder() + Fmt("/velkin_%04d.sav", static_cast<int>(slot));
    int64_t q = ((QuickNum() - slot + 10011) % 8 + 8) % 8;
    return QuickPath(static_cast<int>(q));
}

// ---- writing ------------------------------------------------------------------------------------

bool WriteSave(const std::string& path, const char* caller)
{
    // Leaves before anything is written, the system file included.
    if (setting_int("LOADSAVEDISABLE", 0) == 1) return false;
    bool written = false;
    if (!g_snapshot.taken) {
        // Nothing to write: a header without frames would replace a good save with one that
        // cannot be loaded.
        ScriptError("%s : セーブポイントが記録されていません", caller);
    } else {
        plat_make_dirs(Native(SaveDataFolder()));
        std::vector<uint8_t> bytes = BuildSaveFile();
        written = plat_write_file_atomic(Native(path), bytes.data(), bytes.size(), true);
        if (!written) {
            // Copied at once, because the path conversion and the printing below may change errno.
            int e = errno;
            std::fprintf(stderr, "velkin: could not write the save file %s (%s); the previous file is unchanged\n",
                         Native(path).c_str(), std::strerror(e));
            HostFatalBox("ファイルの書き込みでエラーが発生しました");
        }
    }
    // Reached without a snapshot and after a failed write too; the return value speaks for the
    // save file alone.
    WriteSystemFile();
    return written;
}

// ---- checking and loading ---------------------------------------------------------------------------

// The line of the last line instruction before offset (what a frame resuming there is on);
// 0 when none comes before it.
static int32_t LineBefore(const ScriptObject* o, int32_t offset)
{
    int32_t line = 0;
    // The whole 4-byte instruction (opcode, line number) must end at or before offset: for offset
    // 12, one starting at 8 counts and one at 10 does not.
    for (int32_t i = 0; i + 4 <= offset && i + 4 <= o->codeSize; ++i) {
        // One bit per code byte marks instruction starts; byte 13 is bit 5 of entry 1. Without
        // this test, operand bytes that happen to equal OP_LINE would be taken for a line.
        if (!((o->instructionStarts[i >> 3] >> (i & 7)) & 1)) continue;
        if ((o->code[i] | (o->code[i + 1] << 8)) == OP_LINE) line = static_cast<int16_t>(o->code[i + 2] | (o->code[i + 3] << 8));
    }
    return line;
}

// Loads the frame's object if it can and tests every offset the frame would resume at. With
// objectFound set but not resumes, the object is there but its code no longer fits the save;
// problem names the first offset that failed.
FrameCheck CheckFrame(const SaveFrame& f)
{
    FrameCheck c;
    const ScriptObject* o = TryLoadScriptObject(f.object);
    if (!o) {
        c.problem = Fmt("the object %s cannot be loaded (%s)", f.object, LastObjectError().c_str());
        return c;
    }
    c.objectFound = true;
    struct Target { const char* what; int32_t offset; bool set; };
    // A pc of 0 is a real position, so it is tested unconditionally. The click targets count as
    // unset when 0 or negative, the same rule LoadSave uses when it fills the frames.
    const Target targets[] = {
        {"code", f.pc, true},
        {"left-click", f.left, f.left > 0},
        {"right-click", f.right, f.right > 0},
        {"middle-click", f.middle, f.middle > 0},
        {"exit", f.exitTarget, f.exitTarget != 0},
        {"finally", f.finallyTarget, f.finallyTarget != 0},
    };
    for (const Target& t : targets) {
        if (!t.set || IsResumePoint(o, t.offset)) continue;
        c.problem = Fmt("its %s offset %d is not an instruction start of %s", t.what, t.offset, o->name);
        return c;
    }
    c.resumes = true;
    // Handed to the caller next to the result; a difference from the saved line does not fail the
    // frame.
    c.lineThere = LineBefore(o, f.pc);
    return c;
}

// The view points into bytes, so the caller supplies both and must leave bytes unchanged while it
// uses the view.
bool CheckSave(const std::string& path, std::vector<uint8_t>& bytes, SaveFileView& view, std::string& why)
{
    if (!ReadWhole(path, bytes, why) || !ParseSaveFile(bytes.data(), bytes.size(), view, why)) return false;
    for (size_t i = 0; i < view.frames.size(); ++i) {
        FrameCheck c = CheckFrame(view.frames[i]);
        if (!c.resumes) {
            why = Fmt("frame %d: ", static_cast<int>(i)) + c.problem;
            return false;
        }
    }
    return true;
}

static void ReportUnloadable(const std::string& path, const std::string& why)
{
    std::fprintf(stderr, "velkin: the save file %s cannot be loaded: %s\n", Native(path).c_str(), why.c_str());
    DebugLog("LoadSave : [%s] %s", path.c_str(), why.c_str());
}

// Room for n values in a thread's variable table or stack (the old values released).
static Value* Room(Value* block, int32_t& capacity, size_t n)
{
    // The old contents are wiped, not kept, so values that own something must be released before
    // this call or they leak.
    block = static_cast<Value*>(vk_realloc(block, sizeof(Value) * n));
    std::memset(block, 0, sizeof(Value) * n);
    capacity = static_cast<int32_t>(n);
    return block;
}

// All checks that can refuse the file come first: a false return leaves the running thread,
// globals and snapshot as they were, and past CheckSave there is no way back.
bool LoadSave(const std::string& path)
{
    std::vector<uint8_t> bytes;
    SaveFileView v;
    std::string why;
    if (!CheckSave(path, bytes, v, why)) {
        ReportUnloadable(path, why);
        return false;
    }
    std::vector<ScriptObject*> objects;
    // Kept in frame order, so objects[i] belongs to v.frames[i] when offsets become addresses
    // below.
    for (const SaveFrame& f : v.frames) objects.push_back(TryLoadScriptObject(f.object));   // loaded by the check

    // The save's thumbnail, or none when it has none (not one captured before the load).
    if (v.thumbnail) gfx_save_thumbnail_set(v.thumbnail, v.thumbW, v.thumbH);
    else gfx_save_thumbnail_clear();
    std::memset(g_snapshot.comment, 0, sizeof g_snapshot.comment);
    std::memcpy(g_snapshot.comment, v.comment.data(), v.comment.size());

    ScriptThread* main = FindThread(0);
    if (!main) main = NewScriptThread(0);
    // The fresh main thread's values go; its tables get the room the save needs.
    for (int32_t i = 1; i < main->frames[main->depth].stackTop && i < main->stackCapacity; ++i) ValueRelease(main->stack[i]);
    for (int32_t i = 0; i < main->varCount; ++i) ValueRelease(main->vars[i]);
    size_t t = v.threadVars.size(), k = v.stack.size(), g = v.globals.size();
    main->vars = Room(main->vars, main->varCapacity, t + 1024);
    main->stack = Room(main->stack, main->stackCapacity, k + 1024);
    // Must follow the release of the old stack, which reads stackTop from these frames. The zeroes
    // also leave null each target that the save does not set.
    std::memset(main->frames, 0, sizeof main->frames);
    main->depth = v.depth;
    for (size_t i = 0; i < v.frames.size(); ++i) {
        const SaveFrame& s = v.frames[i];
        const uint8_t* code = objects[i]->code;
        CallFrame& f = main->frames[i];
        // The file holds offsets because an object's code may lie at another address in each run.
        f.pc = code + s.pc;
        f.line = s.line;
        f.localsBase = s.localsBase;
        f.stackTop = s.stackTop;
        f.discard = s.discard;
        if (s.left > 0) f.leftTarget = code + s.left;
        if (s.right > 0) f.rightTarget = code + s.right;
        if (s.middle > 0) f.middleTarget = code + s.middle;
        if (s.exitTarget) f.exitTarget = code + s.exitTarget;
        if (s.finallyTarget) f.finallyTarget = code + s.finallyTarget;
    }

    AreaReader rd;
    rd.area = v.area;
    rd.size = v.areaSize;
    VarTableClear(g_globalVars);
    // The table is kept when it has room for the save's globals and 1024 more; otherwise it is
    // replaced by one of that size.
    if (!g_globalVars.vars || size_t(g_globalVars.capacity) < g + 1024) {
        VarTableFree(g_globalVars);
        VarTableInit(g_globalVars, static_cast<int32_t>(g + 1024));
    }
    for (const SaveRecord& r : v.globals) g_globalVars.vars[g_globalVars.count++] = RestoreValue(r, rd, SC_GLOBAL);
    main->varCount = 0;
    for (const SaveRecord& r : v.threadVars) main->vars[main->varCount++] = RestoreValue(r, rd, SC_THREAD);
    // Slot 0 is the thread's own (an int 0 no frame owns and nothing releases): a value the
    // file puts there would be lost for good, so it is not taken from the file.
    main->stack[0] = Value{0, VT_INT, SC_LOCAL, 0};
    for (size_t i = 1; i < k; ++i) main->stack[i] = RestoreValue(v.stack[i], rd, SC_LOCAL);

    // Copied because v.sound points into bytes, which is gone when this function returns.
    g_loadedSound.assign(v.sound, v.sound + kSoundStateBytes);
    text_restore_state(v.textState);
    g_alreadyRead = 1;
    // Clears the values and frames but not the comment set above. Until the next save point is
    // taken, WriteSave has nothing to write.
    ReleaseSnapshot();
    g_saveFlags.saving = g_saveFlags.savePoints = true;
    text_history_restore(v.history);
    // Last, so the thread becomes current only when its frames, variables and stack are complete.
    MakeCurrent(main);
    return true;
}

// The size test makes this a no-op when no loaded state is waiting, and clearing it afterwards
// means each load is applied once.
void RestoreSound()
{
    if (g_loadedSound.size() == kSoundStateBytes) sound_restore_state(g_loadedSound.data());
    g_loadedSound.clear();
}

bool RequestLoad(const std::string& path, std::string& why)
{
    std::vector<uint8_t> bytes;
    SaveFileView view;
    if (!plat_is_file(Native(path))) { why = "there is no such file"; return false; }
    if (!CheckSave(path, bytes, view, why)) {
        ReportUnloadable(path, why);
        return false;
    }
    // The bytes just checked are dropped and only the path is kept. A later request replaces it,
    // while one that fails leaves an earlier request standing.
    g_loadRequest = path;
    g_saveFlags.justLoaded = true;
    g_saveFlags.saving = g_saveFlags.savePoints = true;
    g_saveFlags.suspension = 0;
    text_drop_set_aside_records();
    if (g_saveParts.stopMovie) g_saveParts.stopMovie();
    return true;
}

// The swap empties the stored request, so a second call returns an empty string until RequestLoad
// succeeds again.
std::string TakeLoadRequest()
{
    std::string p;
    p.swap(g_loadRequest);
    return p;
}
