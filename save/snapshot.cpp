// snapshot.cpp -- the snapshot a save point takes of the main thread, the globals and the
// other subsystems' state, and the file bytes it becomes.
#include "save/save.h"
#include "save/values.h"
#include "graphics/graphics.h"
#include "sound/sound.h"
#include "text/text.h"
#include "vm/object.h"
#include "vm/thread.h"
#include "platform/base.h"
#include <cstdio>
#include <cstring>

// Records thread 0, the globals, and the sound, text and history state in g_snapshot at a save
// point, and later lays them out as file bytes. TakeSnapshot must have succeeded before
// BuildSaveFile runs, which needs at least one frame. Code addresses are stored as offsets into
// their objects, so a later run can resolve them again. The comment and the thumbnail do not
// belong to the save point: BuildSaveFile takes them as they stand when it runs.
static_assert(kTextHistoryBytes == kHistoryBytes, "the save file holds the whole message history");
static_assert(kSoundStateSize == kSoundStateBytes, "the save file holds the whole sound state");

SaveParts g_saveParts = {};
SaveFlags g_saveFlags;
SaveSnapshot g_snapshot;

void ResetSaveParts() { g_saveParts = SaveParts{}; }

// Leaves the comment, sound, text state and history alone. LoadSave relies on this, as it sets the
// comment before calling here.
void ReleaseSnapshot()
{
    ReleaseValues(g_snapshot.globals);
    ReleaseValues(g_snapshot.threadVars);
    ReleaseValues(g_snapshot.stack);
    g_snapshot.frames.clear();
    g_snapshot.taken = false;
}

void SetSaveComment(const char* text)
{
    size_t n = 0, len = std::strlen(text);
    while (n < len) {
        size_t step = SjisLead(static_cast<unsigned char>(text[n])) && n + 1 < len ? 2 : 1;
        // Keeps to 127 bytes without splitting a two-byte character: after 126 bytes, a two-byte
        // character would reach 128, so the text ends at 126.
        if (n + step > kSaveCommentBytes - 1) break;
        n += step;
    }
    std::memset(g_snapshot.comment, 0, sizeof g_snapshot.comment);
    std::memcpy(g_snapshot.comment, text, n);
}

// Null and addresses outside the object both give 0, which the file reads as no target. The end
// address itself is allowed, for a frame that stands just past the last instruction.
static int32_t Offset(const ScriptObject* o, const uint8_t* p)
{
    if (!p || p < o->code || p > o->code + o->codeSize) return 0;
    return static_cast<int32_t>(p - o->code);
}

// The frames are built in a local vector, so a false return leaves the previous snapshot usable.
bool TakeSnapshot(bool callPending)
{
    ScriptThread* main = FindThread(0);
    if (!main) return false;
    // Every frame must lie in an object: a frame cut short by termination has nowhere to resume.
    std::vector<SaveFrame> frames(size_t(main->depth) + 1);
    for (int32_t i = 0; i <= main->depth; ++i) {
        const CallFrame& f = main->frames[i];
        const ScriptObject* o = ObjectOfAddress(f.pc);
        if (!o && f.pc) {
            // just past an object's last instruction is still inside it
            for (const ScriptObject* p = g_objectList; p && !o; p = p->next)
                if (f.pc == p->code + p->codeSize) o = p;
        }
        if (!o) return false;
        SaveFrame& s = frames[size_t(i)];
        std::memset(&s, 0, sizeof s);
        std::snprintf(s.object, sizeof s.object, "%s", o->name);
        s.pc = Offset(o, f.pc);
        s.localsBase = f.localsBase;
        s.stackTop = f.stackTop;
        s.discard = f.discard;
        s.line = f.line;
        s.left = Offset(o, f.leftTarget);
        s.right = Offset(o, f.rightTarget);
        s.middle = Offset(o, f.middleTarget);
        s.exitTarget = Offset(o, f.exitTarget);
        s.finallyTarget = Offset(o, f.finallyTarget);
    }
    // The save point's own call (opcode, identifier, argument count) runs again after a load.
    if (callPending && frames.back().pc >= 8) frames.back().pc -= 8;
    // The old snapshot goes only here, after the last return that can fail.
    ReleaseSnapshot();
    g_snapshot.frames = std::move(frames);
    ArrayCopies copies;
    SnapshotTable(g_globalVars.vars, g_globalVars.count, g_snapshot.globals, copies);
    SnapshotTable(main->vars, main->varCount, g_snapshot.threadVars, copies);
    // Copies from slot 0 up to the innermost frame's stack top, so the count written equals that
    // top, as ParseSaveFile demands.
    SnapshotTable(main->stack, main->frames[main->depth].stackTop, g_snapshot.stack, copies);
    g_snapshot.sound.assign(kSoundStateBytes, 0);
    sound_save_state(g_snapshot.sound.data());
    g_snapshot.textState = text_save_state();
    const uint8_t* history = text_history_bytes();
    g_snapshot.history.assign(history, history + kHistoryBytes);
    g_snapshot.taken = true;
    return true;
}

std::vector<uint8_t> BuildSaveFile()
{
    std::vector<uint8_t> records;
    AreaWriter area;
    // Record tables and data area are built before the header, which needs the area's final size.
    // The three calls share one area and must keep this order, the one in which ParseSaveFile
    // reads them.
    WriteRecords(g_snapshot.globals.data(), g_snapshot.globals.size(), records, area);
    WriteRecords(g_snapshot.threadVars.data(), g_snapshot.threadVars.size(), records, area);
    WriteRecords(g_snapshot.stack.data(), g_snapshot.stack.size(), records, area);

    // The thumbnail is the current one (capture_thumbnail), not the save point's.
    int32_t tw = 0, th = 0;
    const uint8_t* thumb = gfx_save_thumbnail(&tw, &th);
    // Three bytes per pixel: 160 x 120 gives 57600.
    size_t thumbBytes = thumb ? size_t(tw) * size_t(th) * 3 : 0;
    std::vector<uint8_t> out(kSaveHeaderBytes, 0);
    out.reserve(kSaveHeaderBytes + thumbBytes + kFrameRecordBytes * g_snapshot.frames.size() + records.size() + area.area.size());
    std::memcpy(&out[0], kSaveSignature, sizeof kSaveSignature);
    std::memcpy(&out[kSaveCommentOffset], g_snapshot.comment, kSaveCommentBytes);
    out[kSaveCommentOffset + kSaveCommentBytes - 1] = 0;
    // With no frames the subtraction would wrap to a depth that cannot be loaded; WriteSave
    // prevents this by testing taken first.
    PutU32(&out[kSaveDepthOffset], uint32_t(g_snapshot.frames.size() - 1));
    PutU32(&out[kSaveThumbWOffset], thumb ? uint32_t(tw) : 0);
    PutU32(&out[kSaveThumbHOffset], thumb ? uint32_t(th) : 0);
    PutU32(&out[kSaveGlobalsOffset], uint32_t(g_snapshot.globals.size()));
    PutU32(&out[kSaveThreadVarsOffset], uint32_t(g_snapshot.threadVars.size()));
    PutU32(&out[kSaveStackOffset], uint32_t(g_snapshot.stack.size()));
    PutU32(&out[kSaveAreaSizeOffset], uint32_t(area.area.size()));
    if (g_snapshot.sound.size() == kSoundStateBytes) std::memcpy(&out[kSoundStateOffset], g_snapshot.sound.data(), kSoundStateBytes);
    PutU32(&out[kTextStateOffset], uint32_t(g_snapshot.textState));
    if (g_snapshot.history.size() == kHistoryBytes) std::memcpy(&out[kHistoryOffset], g_snapshot.history.data(), kHistoryBytes);
    if (thumb) out.insert(out.end(), thumb, thumb + thumbBytes);
    for (const SaveFrame& f : g_snapshot.frames) {
        uint8_t rec[kFrameRecordBytes] = {};
        // One byte less than the field, so the last stays 0 and ParseFrame finds the name's end.
        std::memcpy(rec, f.object, 127);
        // The order must match the offsets ParseFrame reads: pc at 128, then 4 bytes each up to
        // finallyTarget at 164, which fills the record's 168 bytes.
        const int32_t fields[] = {f.pc, f.localsBase, f.stackTop, f.discard, f.line, f.left, f.right, f.middle, f.exitTarget, f.finallyTarget};
        for (size_t i = 0; i < 10; ++i) PutU32(rec + 128 + 4 * i, uint32_t(fields[i]));
        out.insert(out.end(), rec, rec + kFrameRecordBytes);
    }
    out.insert(out.end(), records.begin(), records.end());
    out.insert(out.end(), area.area.begin(), area.area.end());
    return out;
}
