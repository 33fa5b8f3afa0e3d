// startup.cpp -- the start-up registration order and the run mode it decides, the fast-read
// file and the disk cache that copies archives from a removable medium to a local folder.
#include "storage/storage.h"
#include "storage/diskpath.h"
#include "services/services.h"
#include "platform/platform.h"
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

// Decides the run mode from the first registrations, registers the remaining data families, and
// keeps local copies of archives that are played from a removable disk. The folder below links the
// two halves: StorageApplyFastRead sets it from the fast-read file, and StorageDiskCacheStep reads
// it just before a cached family's name is registered. It must therefore be set before
// StorageStartupRegisterRest runs, because an empty folder turns every copy step into a no-op.
static std::string g_cacheFolder;

// The storage lock for a whole step: these steps look through the shared folder listings too.
struct StorageHeld {
    // The lock is re-entrant, so a step holding it can still call StorageSetCacheFolder, which
    // locks again. The destructor releases it on every early return.
    StorageHeld() { StorageLock(); }
    ~StorageHeld() { StorageUnlock(); }
};

// A folder lies on a fixed disk unless the block device behind it says it is removable.
// Folders on no block device (network, memory file systems) count as fixed.
static bool IsFixedDiskDefault(const char* nativeFolder)
{
    struct stat st;
    // A folder that cannot be examined counts as fixed, which leaves the disk cache off.
    if (stat(nativeFolder, &st) != 0) return true;
    unsigned maj = major(st.st_dev), min = minor(st.st_dev);
    // A partition has no "removable" entry of its own; its parent disk does. For device 8:1 the
    // first path fails to open and the second reads the entry of the whole disk.
    const char* forms[] = {"/sys/dev/block/%u:%u/removable", "/sys/dev/block/%u:%u/../removable"};
    for (const char* form : forms) {
        char path[128];
        std::snprintf(path, sizeof path, form, maj, min);
        if (FILE* f = std::fopen(path, "r")) {
            int c = std::fgetc(f);
            std::fclose(f);
            return c != '1';
        }
    }
    return true;
}
bool (*g_storageIsFixedDisk)(const char* nativeFolder) = IsFixedDiskDefault;

void StorageSetCacheFolder(const char* path) { StorageLock(); g_cacheFolder = path ? path : ""; StorageUnlock(); }
std::string StorageCacheFolder() { StorageLock(); std::string s = g_cacheFolder; StorageUnlock(); return s; }
void StorageResetStartup() { g_cacheFolder.clear(); }

// ---- start-up registration ----------------------------------------------------------------------
static void RegisterFamily(const char* base, int from, bool audioOnly, bool cacheStep, bool discard, int* mode)
{
    // Counts down so that 12 gives "update12" to "update1", and 0 gives the bare "update".
    for (int i = from; i >= 0; --i) {
        char name[64];
        if (i) std::snprintf(name, sizeof name, "%s%d", base, i);
        else std::snprintf(name, sizeof name, "%s", base);
        if (cacheStep) StorageDiskCacheStep(name, discard);
        int r = source_register(name, audioOnly);
        // Results -1 and 1 leave the mode alone. If "update3" gives 2 and "fastdata" later gives
        // 0, the mode ends as 0. Families that have no say pass null.
        if (mode) {
            if (r == 0) *mode = 0;        // a folder: debug mode
            else if (r == 2) *mode = 1;   // a V3 archive: product mode
        }
    }
}

void StorageStartupRegisterFirst()
{
    int mode = -1;   // unknown
    RegisterFamily("update", 12, false, false, false, &mode);
    RegisterFamily("fastdata", 12, false, false, false, &mode);
    g_runMode = mode == 0 ? 0 : 1;
}

void StorageStartupRegisterRest(bool discardCache)
{
    // Asked once, so the open and close calls stay paired.
    bool window = IsDebugMode();
    if (window && g_storageProgress.open) g_storageProgress.open();
    RegisterFamily("scenario", 12, false, false, false, nullptr);
    RegisterFamily("data", 12, false, true, discardCache, nullptr);
    RegisterFamily("slowdata", 12, false, true, discardCache, nullptr);
    RegisterFamily("stream", 12, true, true, discardCache, nullptr);
    RegisterFamily("voice", 12, true, true, discardCache, nullptr);
    if (window && g_storageProgress.close) g_storageProgress.close();
}

void StorageReregisterScenario()
{
    // Unlike RegisterFamily, the bare name goes first and the numbers start at 9, so "scenario10"
    // to "scenario12" are not tried again.
    source_register("scenario", false);
    for (int i = 9; i >= 1; --i) {
        char name[32];
        std::snprintf(name, sizeof name, "scenario%d", i);
        source_register(name, false);
    }
}

// ---- the fast-read file -------------------------------------------------------------------------
static std::string CleanLine(std::string line)
{
    // Searching byte by byte cannot split a Shift-JIS character, since second bytes start at 0x40,
    // above both ";" and "/". "cache ; local" becomes "cache".
    size_t cut = line.find(';');
    if (cut != std::string::npos) line.resize(cut);
    cut = line.find("//");
    if (cut != std::string::npos) line.resize(cut);
    size_t a = 0, b = line.size();
    while (a < b && static_cast<unsigned char>(line[a]) <= 0x20) ++a;
    while (b > a && static_cast<unsigned char>(line[b - 1]) <= 0x20) --b;
    return line.substr(a, b - a);
}

FastReadInfo StorageReadFastRead()
{
    StorageHeld held;
    FastReadInfo info;
    FILE* f = DiskFopen("fastread.inf", "r");
    if (!f) f = DiskFopen("fastread.txt", "r");
    if (!f) return info;
    info.found = true;
    std::string line;
    int n = 0;
    int c;
    // Blank and comment-only lines are dropped before counting, so line numbers here mean
    // non-empty lines. A carriage return goes with the trimming.
    auto take = [&] {
        std::string t = CleanLine(line);
        line.clear();
        if (t.empty()) return;
        ++n;
        if (n == 1) info.cacheFolder = t;
        else if (n == 2) info.line2 = t;
        else if (n == 3) info.editor = t;
    };
    while (n < 3 && (c = std::fgetc(f)) != EOF) {
        // Bytes past 4096 are dropped, but the line still ends at its newline.
        if (c == '\n') take();
        else if (line.size() < 4096) line.push_back(static_cast<char>(c));
    }
    // The last line may lack a newline.
    if (n < 3 && !line.empty()) take();
    std::fclose(f);
    return info;
}

static void MakeFolders(const std::string& native)
{
    // Makes each prefix in turn: "a/b/savedata" gives "a", "a/b", then the whole path. Results are
    // ignored because existing parents make mkdir fail.
    for (size_t i = 1; i <= native.size(); ++i)
        if (i == native.size() || native[i] == '/') mkdir(native.substr(0, i).c_str(), 0755);
}

static bool SameDisk(const std::string& a, const std::string& b)
{
    struct stat sa, sb;
    // A path that cannot be examined counts as another disk.
    if (!DiskStat(DiskNative(a), sa) || !DiskStat(DiskNative(b), sb)) return false;
    return sa.st_dev == sb.st_dev;
}

std::string StorageApplyFastRead(const FastReadInfo& info)
{
    StorageHeld held;
    if (!info.found || info.cacheFolder.empty()) {
        StorageSetCacheFolder("");
        StorageSetBaseFolder("./");
        return "";
    }
    // Line 1 is also the save folder: its "savedata" is made first, with every missing parent.
    std::string cache = info.cacheFolder;
    // This must precede SameDisk, which would take a cache folder that does not exist yet for
    // another disk.
    MakeFolders(DiskNative(cache + "/savedata"));
    // The cache only pays when the game runs from a removable medium onto another disk.
    bool keep = !SameDisk(cache, ".") && !g_storageIsFixedDisk(".");
    StorageSetCacheFolder(keep ? cache.c_str() : "");
    StorageSetBaseFolder(keep ? cache.c_str() : "");
    // Returned even when the cache stays off, because it is still the save folder.
    return info.cacheFolder;
}

// ---- the disk cache -----------------------------------------------------------------------------
static bool CopyFile(const std::string& from, const std::string& to)
{
    int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    struct stat st;
    if (fstat(in, &st) != 0) { close(in); return false; }
    // Written beside the target and renamed over it, so a broken copy never takes its place.
    std::string tmp = to + ".part";
    int out = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) { close(in); return false; }
    bool ok = true;
    // Shared by all calls, so callers must hold the storage lock, as StorageDiskCacheStep does.
    static char buf[1 << 16];
    for (;;) {
        ssize_t n = read(in, buf, sizeof buf);
        if (n < 0) { if (errno == EINTR) continue; ok = false; break; }
        if (n == 0) break;
        // A write may take only part of the data: if 40000 of 65536 bytes go out, the next pass
        // sends the remaining 25536.
        for (ssize_t done = 0; done < n;) {
            ssize_t w = write(out, buf + done, static_cast<size_t>(n - done));
            if (w < 0) { if (errno == EINTR) continue; ok = false; break; }
            done += w;
        }
        if (!ok) break;
    }
    close(in);
    // The copy keeps the original's modification time, as a file copy does.
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    // Set after the last write, which would otherwise renew the modification time.
    if (ok) futimens(out, times);
    // Closing can report a late write error, so it comes before the rename.
    if (close(out) != 0) ok = false;
    if (ok && rename(tmp.c_str(), to.c_str()) != 0) ok = false;
    if (!ok) unlink(tmp.c_str());
    return ok;
}

void StorageDiskCacheStep(const char* name, bool discardCache)
{
    StorageHeld held;
    std::string cacheFolder = g_cacheFolder;
    if (cacheFolder.empty() || !name || !*name) return;
    std::string cachedNative = DiskNative(cacheFolder);
    if (cachedNative.back() != '/') cachedNative += "/";
    cachedNative += DiskNative(std::string(name) + ".arc");
    std::string gameNative = DiskNative(std::string(name) + ".arc");
    // With the copy gone, the checks below see it as missing and fetch a new one if the original
    // opens.
    if (discardCache) unlink(cachedNative.c_str());

    struct stat cst;
    int fd = -1;
    // Retries only while a cached copy exists: 21 attempts with 20 pauses of 5 ms, about 100 ms in
    // all. The last attempt deletes the copy instead of pausing.
    for (int attempt = 0; attempt < 21; ++attempt) {
        std::string real;
        struct stat gst;
        if (DiskStat(gameNative, gst, &real) && S_ISREG(gst.st_mode)) {
            fd = open(real.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd >= 0) { gameNative = real; break; }
        }
        if (stat(cachedNative.c_str(), &cst) != 0) return;   // nothing cached, nothing to do
        if (attempt == 20) {
            HostInfoBox("[%s]のオリジナルファイルが開けません。キャッシュを消去します", name);
            unlink(cachedNative.c_str());
            return;
        }
        plat_sleep_ms(5);
    }
    struct stat gst;
    bool haveGame = fstat(fd, &gst) == 0;
    close(fd);
    if (!haveGame) return;
    if (stat(cachedNative.c_str(), &cst) != 0) {
        HostInfoBox("[%s]が新規に作成されました。キャッシュします", name);
        CopyFile(gameNative, cachedNative);
    } else if (DiskFileTime(gst) > DiskFileTime(cst) + 2500) {
        // Reached only when the original is more than 2500 time units newer; a difference of
        // exactly 2500 keeps the copy. CopyFile carries the time over, so an unchanged original is
        // not copied again.
        HostInfoBox("[%s]が更新されました。キャッシュします", name);
        CopyFile(gameNative, cachedNative);
    }
}
