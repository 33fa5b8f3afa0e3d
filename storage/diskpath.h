// diskpath.h -- the disk edge of the storage layer: Shift-JIS names to native UTF-8 paths and
// opens that find a file whose name differs from the request only in letter case.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <sys/stat.h>

// Shift-JIS path -> native path: "\" (outside double-byte characters) becomes "/", the text
// becomes UTF-8. Bytes with no Shift-JIS meaning pass through unchanged.
std::string DiskNative(const std::string& sjis);
// The same path with its Shift-JIS bytes kept: files unpacked with Shift-JIS names on disk, and
// the search's own folder and file paths.
std::string DiskRawNative(const std::string& sjis);
// Native file name -> Shift-JIS; names that are not UTF-8 are taken as they are.
std::string DiskToSjis(const char* native);
// Native path with the real letter case of every part that exists only in another case.
// False when some part is not found in any case.
bool DiskFixCase(const std::string& native, std::string& fixed);
// stat / fopen that fall back to the case-insensitive match. *real receives the path used.
// A read-only fopen opens regular files only (never a folder, pipe or device) without waiting.
bool DiskStat(const std::string& native, struct stat& st, std::string* real = nullptr);
FILE* DiskFopen(const std::string& native, const char* mode, std::string* real = nullptr);
// The same, but a folder listing read well after the folder last changed answers first, so a
// missing name costs one look at the folder instead of a failed open (the loose-file step).
FILE* DiskFopenListed(const std::string& native, const char* mode, std::string* real = nullptr);
bool DiskStatListed(const std::string& native, struct stat& st, std::string* real = nullptr);
// The mode without the text-mode letter 't' (stdio on Linux has one mode).
std::string DiskMode(const char* mode);
// FILETIME (100 ns units since 1601-01-01) of a file's modification time.
uint64_t DiskFileTime(const struct stat& st);
void DiskForgetListings();   // drops the cached folder listings
