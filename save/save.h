// save.h -- saved games: the snapshot taken at every save point, save files and their slots
// with the quick-save ring, loading a save back into the script machine, the system file of
// eternal variables and name marks, system requests, and this subsystem's part of the reset
// that precedes every start and every load.
//
// Every file is written beside its place and renamed over it after it reached the disk, so a
// crash, a kill or a full disk during a write leaves the previous file as it was.
#pragma once
#include "save/savefile.h"
#include "vm/vm.h"
#include <cstdint>
#include <string>
#include <vector>

// ---- what other subsystems give a save -------------------------------------------------------------
// The sound state, the text state, the message history, the thumbnail and the text records
// come from the sound, text and graphics subsystems' own functions. Every hook here may stay
// null: its part is then left out.
struct SaveParts {
    // Movies: stopped by a load request, hidden and shown around suspended system requests.
    void (*stopMovie)();
    void (*hideMovie)();
    void (*showMovie)();
    // The host's menu follows the saving flag.
    void (*refreshMenu)();
};
extern SaveParts g_saveParts;
void ResetSaveParts();   // every hook back to null

// ---- engine flags ------------------------------------------------------------------------------------
struct SaveFlags {
    bool saving = false;        // save files may be written
    bool savePoints = false;    // save points take snapshots
    bool justLoaded = false;    // a load was asked for and no slot save has followed
    int pendingRequest = 0;     // system request stored by the menus, not yet run
    int lastRequest = 0;        // the last one run
    int suspension = 0;         // 0 = requests run
};
extern SaveFlags g_saveFlags;

// ---- the snapshot ------------------------------------------------------------------------------------
struct SaveSnapshot {
    bool taken = false;                      // a save point has been recorded since the reset
    char comment[kSaveCommentBytes] = {};    // kept over resets
    std::vector<SaveFrame> frames;
    std::vector<Value> globals, threadVars, stack;   // private copies
    std::vector<uint8_t> sound;              // kSoundStateBytes
    int32_t textState = 0;
    std::vector<uint8_t> history;            // kHistoryBytes
};
extern SaveSnapshot g_snapshot;

// The save point's copy of the main thread (id 0), the globals and the other subsystems'
// state. callPending: the main thread is running the save point's own call, which the
// snapshot steps back onto so that it runs again after a load (a main thread that waits
// elsewhere resumes where it stands). False (the old snapshot kept) when there is no main
// thread or one of its frames lies outside every object.
bool TakeSnapshot(bool callPending);
void ReleaseSnapshot();
void SetSaveComment(const char* text);       // cut to 127 bytes at a character boundary

// ---- save files --------------------------------------------------------------------------------------
// The bytes of a save file for the current snapshot and thumbnail.
std::vector<uint8_t> BuildSaveFile();
// Writes the snapshot to path (crash-safe), then the system file. False when nothing was
// written: no snapshot yet (reported as the caller's name), loading and saving disabled by the
// settings, or a write that failed (the fatal box, as the engine reports it).
bool WriteSave(const std::string& path, const char* caller);
// Where a frame record lands in the game's current objects (the object is loaded for it).
struct FrameCheck {
    bool objectFound = false;
    bool resumes = false;      // the code offset and every target are instruction starts
    int32_t lineThere = 0;     // the line the code offset lies on now (0 = no line instruction before it)
    std::string problem;       // in English, when it does not resume
};
FrameCheck CheckFrame(const SaveFrame& frame);
// Reads and checks a save: the file, every record and block, and every frame against the
// objects it names (which are loaded for it). False with a reason in English.
bool CheckSave(const std::string& path, std::vector<uint8_t>& bytes, SaveFileView& view, std::string& why);
// After the VM reset: rebuilds the main thread, its variables and stack and the globals from
// the file. False (and nothing restored) when it cannot be read or is damaged; the reason is
// reported.
bool LoadSave(const std::string& path);
// Hands the loaded save's sound state to the sound subsystem (music and looping sounds start).
void RestoreSound();

// A load request: the save at path is checked; when it can be loaded, the just-loaded flag
// is set, saving and save points enabled, the suspension and the set-aside text records
// cleared, any movie stopped, and the path kept for the host. False with the reason when the
// file is missing or damaged.
bool RequestLoad(const std::string& path, std::string& why);
// The path of the pending load request (cleared by taking it); empty when there is none.
std::string TakeLoadRequest();

// ---- slots -------------------------------------------------------------------------------------------
std::string SaveDataFolder();                // SaveFolder() + "/savedata"
// Negative and 10001: the last save; 0-9999 numbered; 10000 and 10002 up the quick ring.
std::string SlotPath(int64_t slot);
std::string QuickPath(int index);            // "velkin_quick%d.sav", index 0-7
int QuickNum();                              // the registry's newest quick-save index, 0-7
// What a slot's file tells when it has the save signature: its comment, its last-write time as
// "YY/MM/DD HH:MM:SS" (both empty otherwise) and its thumbnail (false when it has none).
std::string SlotComment(int64_t slot);
std::string SlotDate(int64_t slot);
bool SlotThumbnail(int64_t slot, int32_t* w, int32_t* h, std::vector<uint8_t>& pixels);

// ---- system file --------------------------------------------------------------------------------------
std::string SystemFilePath();
// Reads the eternal variables and the name marks. A damaged file is reported and renamed
// aside (so no later write replaces it) and the run starts with none.
void LoadSystemFile();
// Writes the eternal variables and the name marks; nothing when there are no eternal
// variables or loading and saving are disabled. False when a write failed.
bool WriteSystemFile();
// Name marks: the hash of the name up to its first ".", in lower case.
uint32_t NameMarkHash(const char* name);
int MarkName(const char* name);              // 0, or -1 when all 10000 are used
bool IsNameMarked(const char* name);
extern std::vector<uint32_t> g_nameMarks;
extern std::string g_systemFileKeptAside;    // where the last damaged system file went ("" = none)

// ---- system requests ----------------------------------------------------------------------------------
void StoreSystemRequest(int code);           // the menus' request, run at the next pass
// Runs the pending request once per frame-loop pass (the frame hook); 2 when it asked for a load.
int RunSystemRequest();
// The fixed event a request raises (0 for the requests the engine carries out itself).
uint32_t SystemRequestEvent(int code);
constexpr uint32_t kRequestWhileSuspendedEvent = 0x42629F01u;

// ---- the save-file dialog -----------------------------------------------------------------------------
// Asks for a save file; for saving a name is proposed from the comment. Empty when nothing
// was picked. The host's picker, when it sets g_pickSaveFile, takes the place of the
// platform's dialog.
std::string PickSaveFile(bool forSaving, const char* comment);
extern std::string (*g_pickSaveFile)(bool forSaving, const char* comment);

// ---- reset and shutdown -------------------------------------------------------------------------------
// This subsystem's part of the VM reset: the request codes, the suspension and the saving
// flags are cleared, the system file is read the first time, the snapshot released.
void SaveResetVm();
// The save rows of the built-in table (save/builtins.def).
void save_install_builtins();
// Tests: everything back to the state before the first reset.
void SaveResetForTests();
