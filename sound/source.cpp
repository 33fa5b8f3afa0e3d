// source.cpp -- where a sound's bytes live, and reads that never leave them.
//
// A sound is found once through the resource search; from then on every read re-opens the
// holding file (a loose file or an archive) and seeks to the sound's start plus the offset,
// so no file handle is held between refills and a sound streams out of an archive without
// being loaded whole.
#include "sound/stream_internal.h"
#include "storage/storage.h"
#include <sys/types.h>

bool SoundLocate(const char* name, SoundSource& out)
{
    StorageLock();   // the three look-ups see the same sources
    bool ok = false;
    if (FILE* f = res_open(name, "rb")) {
        off_t start = ftello(f);
        std::fclose(f);
        uint32_t size = res_size(name);
        if (start >= 0 && res_path(name, out.path)) {
            out.start = static_cast<uint64_t>(start);
            out.length = size;
            ok = true;
        }
    }
    StorageUnlock();
    return ok;
}

FILE* SoundOpenAt(const SoundSource& src, uint64_t offset)
{
    if (offset > src.length) return nullptr;
    FILE* f = StorageFopenPath(src.path.c_str(), "rb");
    if (!f) return nullptr;
    if (fseeko(f, static_cast<off_t>(src.start + offset), SEEK_SET) != 0) { std::fclose(f); return nullptr; }
    return f;
}

size_t SoundReadAt(FILE* f, const SoundSource& src, uint64_t offset, void* out, size_t len)
{
    if (!f || offset >= src.length) return 0;
    uint64_t left = src.length - offset;
    if (len > left) len = static_cast<size_t>(left);
    if (fseeko(f, static_cast<off_t>(src.start + offset), SEEK_SET) != 0) return 0;
    return std::fread(out, 1, len, f);
}
