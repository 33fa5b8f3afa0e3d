// storage.h -- the one search through which all game data is opened: loose files, registered
// folders and archives, by bare name. Callable from the main and the audio thread (the
// storage lock serialises them).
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
bool res_read_all(const char* name, std::vector<uint8_t>& out);

void StorageLock();    // re-entrant
void StorageUnlock();
