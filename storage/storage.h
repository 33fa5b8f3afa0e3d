// storage.h -- the one search through which all game data is opened: loose files, registered
// folders and archives, by bare name. Callable from the main and the audio thread (the
// storage lock serialises them).
//
// Names are Shift-JIS text. Both "\" and "/" separate folders in a requested name; on disk,
// names are UTF-8 and a file whose name differs from the request only in letter case is
// still found. Paths handed out (res_path) are Shift-JIS; open them with StorageFopenPath.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// -1 nothing found; 0 folder indexed; 1 V1/V2 archive; 2 V3 archive.
int  source_register(const char* name, bool audioOnly);
void source_release(const char* name);

// A stdio stream positioned at the first byte of the resource, or null. The caller closes it.
FILE* res_open(const char* name, const char* mode);
// As res_open, but shows the retry box until the open succeeds (Cancel ends the program).
FILE* Ffopen(const char* name, const char* mode);
uint32_t res_size(const char* name);                  // 0 if not found
bool res_path(const char* name, std::string& out);    // the file where it lives
int  res_exists(const char* name);                    // 1 or 0
uint64_t res_time(const char* name);                  // FILETIME of a loose/folder file, 0 otherwise
// Reads the whole resource (exactly res_size bytes, never beyond its archive entry).
// Resources over 1 GiB are refused (false): open those with res_open and stream them.
bool res_read_all(const char* name, std::vector<uint8_t>& out);

void StorageLock();    // re-entrant
void StorageUnlock();

// ---- folders ------------------------------------------------------------------------------
// Base folder: loose resources are looked for at base folder + name only; empty = none.
// It starts as "./" (the current folder, followed through later folder changes).
void StorageSetBaseFolder(const char* path);          // a separator is appended when missing
std::string StorageBaseFolder();
// Opens a file by a Shift-JIS path (as res_path gives it), finding it case-insensitively.
FILE* StorageFopenPath(const char* sjisPath, const char* mode);

// ---- start-up (called by the host, in this order) -------------------------------------------
// Registers "update12" ... "update", "fastdata12" ... "fastdata" and decides g_runMode from
// the results: a folder means debug mode, a V3 archive product mode, the last such result
// wins, and product mode when none decides. Call again after changing the current folder.
void StorageStartupRegisterFirst();

// The fast-read file ("fastread.inf", else "fastread.txt", in the current folder): its first
// three non-empty lines after cutting comments at ";" and "//" and trimming.
struct FastReadInfo {
    bool found = false;
    std::string cacheFolder;   // line 1: the disk-cache folder (and the save folder)
    std::string line2;         // ignored by the engine
    std::string editor;        // line 3: editor command for error lines
};
FastReadInfo StorageReadFastRead();
// First reading, debug mode: keeps the cache folder only when it lies on another disk than the
// current folder and the current folder is on a removable medium; the cache folder then
// becomes the base folder. Returns the save folder the host should use ("" = current folder);
// with no line 1 the base folder is the current folder.
std::string StorageApplyFastRead(const FastReadInfo& info);
void StorageSetCacheFolder(const char* path);          // "" turns the disk cache off
std::string StorageCacheFolder();

// Registers "scenario12" ... "scenario", then "data", "slowdata" (audio_only 0), "stream" and
// "voice" (audio_only 1), each family 12 ... 1 then the bare name, each of the last 52 after
// the disk-cache step. In debug mode the progress window is open meanwhile.
// discardCache: the player asked to throw the disk cache away.
void StorageStartupRegisterRest(bool discardCache);

// The disk-cache step for one source name (copies name.arc from the current folder into the
// cache folder when missing or older). Does nothing without a cache folder.
void StorageDiskCacheStep(const char* name, bool discardCache);

// The script loader's second chance: registers "scenario", "scenario9" ... "scenario1" again.
void StorageReregisterScenario();

// ---- hooks ------------------------------------------------------------------------------------
// The progress window "NAMECACHE" shown while folders are indexed; the defaults print
// progress lines on stderr. pump runs after every indexed file (the host's message pump).
struct StorageProgressHooks {
    void (*open)();                              // open (or reopen) the progress window
    void (*close)();
    void (*step)(const char* folder, int files); // after each indexed file
};
extern StorageProgressHooks g_storageProgress;
extern void (*g_storagePump)();                 // null = nothing to pump

// A damaged archive normally shows the fatal box and ends the program. When this hook is set
// it is called instead (with the source name and the reason) and the registration gives -1.
extern void (*g_storageDamagedHook)(const char* name, const char* why);
// Tells whether a folder lies on a fixed disk (disk-cache decision); replaceable for tests.
extern bool (*g_storageIsFixedDisk)(const char* nativeFolder);

// ---- inspection (tools, tests) ----------------------------------------------------------------
struct StorageSourceInfo {
    std::string name;
    std::string path;   // Shift-JIS
    int kind;           // 0 folder, 1 V1/V2 archive, 2 V3 archive
    bool audioOnly;
    bool loaded;        // has an index
    size_t entries;     // archive entries or indexed files
};
std::vector<StorageSourceInfo> StorageSources();
// Forgets every source and resets the base and cache folders to their start values (tests).
void StorageResetForTests();
