// savefile.h -- the layout of save files (".sav") and of the system file (".vss"), and their
// readers. Saves are portable between machines: every integer is little-endian and every
// field sits at a fixed offset.
//
// The readers take the whole file in memory and check all of it before anything is used:
// counts against the file, block offsets against the data area, string sizes with their NUL,
// array dimensions and their product. They touch no engine state, so the save tool and the
// fuzz targets use them as the engine does.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

// ---- save file -----------------------------------------------------------------------------------
constexpr char kSaveSignature[16] = "VelkinSavV1.103";
constexpr size_t kSaveCommentOffset = 16, kSaveCommentBytes = 128;
constexpr size_t kSaveDepthOffset = 144;
constexpr size_t kSaveThumbWOffset = 148, kSaveThumbHOffset = 152;
constexpr size_t kSaveGlobalsOffset = 156, kSaveThreadVarsOffset = 160, kSaveStackOffset = 164;
constexpr size_t kSaveAreaSizeOffset = 168;
constexpr size_t kSoundStateOffset = 172, kSoundStateBytes = 1776;
constexpr size_t kTextStateOffset = 1948;
constexpr size_t kHistoryOffset = 1952, kHistoryBytes = 40000;
constexpr size_t kSaveHeaderBytes = 41952;
constexpr size_t kFrameRecordBytes = 168;
constexpr size_t kValueRecordBytes = 16;
constexpr int kMaxSaveFrames = 256;              // the deepest call chain a thread can hold
constexpr size_t kMaxSaveFileBytes = size_t(1) << 30;

// Offsets inside the sound state, from the start of the file.
constexpr size_t kSoundMusicName = 172, kSoundMusicSecond = 428;       // 256 bytes each
constexpr size_t kSoundLoopName[4] = {684, 940, 1196, 1452};          // 128 bytes each
constexpr size_t kSoundLoopSecond[4] = {812, 1068, 1324, 1580};
constexpr size_t kSoundMusicVolume = 1708, kSoundMusicPlay = 1716, kSoundFurther = 1740;
constexpr size_t kSoundLoopVolume[4] = {1844, 1848, 1852, 1856};

// A frame record as it stands in the file.
struct SaveFrame {
    char object[128];        // normalised object name, NUL-terminated
    int32_t pc;              // byte offset into the object's code
    int32_t localsBase, stackTop, discard, line;
    int32_t left, right, middle, exitTarget, finallyTarget;   // offsets, 0 = none
};

// A value record: name hash, type, scope (ints and floats) or block offset, payload.
struct SaveRecord {
    uint32_t hash;
    int32_t type;
    uint32_t third;
    uint32_t payload;
};

// A save file checked by ParseSaveFile. The pointers lie inside the bytes given to it.
struct SaveFileView {
    std::string comment;
    int32_t depth = 0;
    int32_t thumbW = 0, thumbH = 0;
    const uint8_t* thumbnail = nullptr;      // thumbW * thumbH * 3 bytes, or null
    const uint8_t* sound = nullptr;          // kSoundStateBytes at file offset 172
    int32_t textState = 0;
    const uint8_t* history = nullptr;        // kHistoryBytes
    std::vector<SaveFrame> frames;           // depth + 1, frame 0 first
    std::vector<SaveRecord> globals, threadVars, stack;
    const uint8_t* area = nullptr;           // the data area
    uint32_t areaSize = 0;
};

// Checks the whole file. False with a reason in English (for reports and the tool) when the
// signature is wrong or anything in it is damaged.
bool ParseSaveFile(const uint8_t* data, size_t size, SaveFileView& out, std::string& why);
// Only the signature (the cheap test of save_comment and the load requests).
bool HasSaveSignature(const uint8_t* data, size_t size);

// ---- system file ---------------------------------------------------------------------------------
constexpr char kSystemSignature[16] = "VelkinSysV1.100";
constexpr int kNameMarkCount = 10000;
constexpr size_t kSystemHeaderBytes = 24 + 4 * kNameMarkCount;   // 40024

struct SystemFileView {
    std::vector<uint32_t> marks;             // the used entries, contiguous from the start
    std::vector<SaveRecord> eternals;
    const uint8_t* area = nullptr;
    uint32_t areaSize = 0;
};
bool ParseSystemFile(const uint8_t* data, size_t size, SystemFileView& out, std::string& why);

// ---- data area -----------------------------------------------------------------------------------
// Block layouts (offsets within a block): a string is refs, mark, size n with its NUL, text;
// an int or float array refs, mark, A, B, C, A*B*C elements, 4 spare bytes; a string array
// refs, mark, A, B, C, 4 spare bytes, A*B*C element offsets (-1 = no string).
constexpr uint32_t kNoString = 0xFFFFFFFFu;

// Checks the block a record of this type names (for string arrays, every element string too).
// Blocks already checked are remembered in `checked` by offset and type.
bool CheckBlock(const uint8_t* area, uint32_t areaSize, int32_t type, uint32_t offset,
                std::unordered_map<uint64_t, bool>& checked, std::string& why);

// Little-endian access shared by the readers and writers.
inline uint32_t GetU32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }
inline int32_t GetI32(const uint8_t* p) { return static_cast<int32_t>(GetU32(p)); }
inline void PutU32(uint8_t* p, uint32_t v) { p[0] = v & 0xFF; p[1] = (v >> 8) & 0xFF; p[2] = (v >> 16) & 0xFF; p[3] = v >> 24; }
inline void AppendU32(std::vector<uint8_t>& out, uint32_t v) { uint8_t b[4]; PutU32(b, v); out.insert(out.end(), b, b + 4); }
