// readmarks_file.cpp -- the read-marks file "savedata\velkin_readmark.vss": one record per
// object (name, bitmap size, line count, reserved bytes, bitmap), loaded at the first VM reset
// and written at shutdown; and object_has_read_marks.
#include "vm/object.h"
#include "vm/frameloop.h"
#include "services/config.h"
#include "services/services.h"
#include "platform/base.h"
#include "platform/platform.h"
#include <cstdio>
#include <cstring>
#include <strings.h>

static constexpr size_t kHeaderBytes = 148;       // name 128, size 4, line count 4, reserved 12

static uint32_t ReadU32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }
static void PutU32(uint8_t* p, uint32_t v) { p[0] = v & 0xFF; p[1] = (v >> 8) & 0xFF; p[2] = (v >> 16) & 0xFF; p[3] = v >> 24; }

std::string ReadMarksPath() { return std::string(SaveFolder()) + "/savedata/velkin_readmark.vss"; }

// Records are read until a short read. A record whose size does not fit its line count (or
// the rest of the file) is taken as damage: it and everything after it are ignored.
bool LoadReadMarksFrom(const char* path)
{
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    long fileSize = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) fileSize = std::ftell(f);
    std::rewind(f);
    long pos = 0;
    uint8_t head[kHeaderBytes];
    while (std::fread(head, 1, kHeaderBytes, f) == kHeaderBytes) {
        pos += static_cast<long>(kHeaderBytes);
        uint32_t size = ReadU32(head + 128), lines = ReadU32(head + 132);
        if (lines > static_cast<uint32_t>(kMaxReadMarkLines) || size != (lines + 7) / 8 + 16) break;
        if (fileSize >= 0 && static_cast<long>(size) > fileSize - pos) break;
        uint8_t* bits = static_cast<uint8_t*>(vk_calloc(size));
        if (std::fread(bits, 1, size, f) != size) { vk_free(bits); break; }
        pos += static_cast<long>(size);
        ReadMarks* rm = static_cast<ReadMarks*>(vk_calloc(sizeof(ReadMarks)));
        std::memcpy(rm->name, head, 127);
        rm->name[127] = '\0';
        rm->byteSize = static_cast<int32_t>(size);
        rm->lineCount = static_cast<int32_t>(lines);
        rm->bits = bits;
        rm->next = g_readMarksList;
        rm->prev = nullptr;
        if (g_readMarksList) g_readMarksList->prev = rm;
        g_readMarksList = rm;
    }
    std::fclose(f);
    return true;
}

static void AppendRecord(std::string& out, const ReadMarks* rm)
{
    uint8_t head[kHeaderBytes] = {};
    std::memcpy(head, rm->name, strnlen(rm->name, 127));   // the name, NUL-padded to 128 bytes
    PutU32(head + 128, static_cast<uint32_t>(rm->byteSize));
    PutU32(head + 132, static_cast<uint32_t>(rm->lineCount));
    out.append(reinterpret_cast<const char*>(head), kHeaderBytes);
    out.append(reinterpret_cast<const char*>(rm->bits), static_cast<size_t>(rm->byteSize));
}

// The list is written from the front. The file is written beside its place, forced to disk
// and renamed over it, so a failed write or a crash leaves the previous marks in place.
bool SaveReadMarksTo(const char* path)
{
    std::string bytes;
    for (const ReadMarks* rm = g_readMarksList; rm; rm = rm->next) AppendRecord(bytes, rm);
    return plat_write_file_atomic(path, bytes.data(), bytes.size(), true);
}

static bool g_marksLoaded = false;

void LoadReadMarks()
{
    if (g_marksLoaded) return;
    g_marksLoaded = true;
    LoadReadMarksFrom(SjisToUtf8(ReadMarksPath().c_str()).c_str());   // the save folder is Shift-JIS
}

void SaveReadMarks()
{
    if (setting_int("LOADSAVEDISABLE", 0) != 1) {
        plat_make_dirs(SjisToUtf8(SaveFolder()) + "/savedata");
        SaveReadMarksTo(SjisToUtf8(ReadMarksPath().c_str()).c_str());
    }
    FreeReadMarks();
}

void FreeReadMarks()
{
    for (ScriptObject* o = g_objectList; o; o = o->next) o->readMarks = nullptr;
    for (ScriptThread* t = g_threadList; t; t = t->next)
        for (CallFrame& f : t->frames) f.readMarks = nullptr;
    while (g_readMarksList) {
        ReadMarks* rm = g_readMarksList;
        g_readMarksList = rm->next;
        vk_free(rm->bits);
        vk_free(rm);
    }
}

void bi_object_has_read_marks(int)
{
    char name[128];
    NormaliseObjectName(BiStr(0), name);
    for (const ReadMarks* rm = g_readMarksList; rm; rm = rm->next)
        if (strcasecmp(rm->name, name) == 0) { vm_push_int(1); return; }
    vm_push_int(0);
}
