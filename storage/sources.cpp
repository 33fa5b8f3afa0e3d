// sources.cpp -- the source list (archives and indexed folders), registration, the name cache
// and the one search behind open, size, path, exists and time.
#include "storage/storage.h"
#include "storage/archive.h"
#include "storage/diskpath.h"
#include "services/services.h"
#include "platform/base.h"
#include "platform/platform.h"
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <set>
#include <strings.h>
#include <unistd.h>
#include <unordered_map>

// ---- the storage lock ---------------------------------------------------------------------------
static std::recursive_mutex& Lock()
{
    static std::recursive_mutex* m = new std::recursive_mutex;   // outlives every static
    return *m;
}
void StorageLock() { Lock().lock(); }
void StorageUnlock() { Lock().unlock(); }
using Guard = std::lock_guard<std::recursive_mutex>;

// ---- hooks --------------------------------------------------------------------------------------
// Headless stand-in for the progress window: lines on stderr while it is "open".
static bool g_progressShown = false;
static void DefaultProgressOpen()
{
    g_progressShown = true;
    std::fprintf(stderr, "[NAMECACHE] BOOTING VELKIN... %s\n", reinterpret_cast<const char*>(u8"フォルダ情報の読み込み中…"));
}
static void DefaultProgressClose()
{
    if (g_progressShown) std::fprintf(stderr, "[NAMECACHE] done\n");
    g_progressShown = false;
}
static void DefaultProgressStep(const char* folder, int files)
{
    if (g_progressShown && files % 1000 == 0) std::fprintf(stderr, "[NAMECACHE] %s: %d files\n", SjisToUtf8(folder).c_str(), files);
}
StorageProgressHooks g_storageProgress = {DefaultProgressOpen, DefaultProgressClose, DefaultProgressStep};
void (*g_storagePump)() = nullptr;
void (*g_storageDamagedHook)(const char* name, const char* why) = nullptr;

// ---- the source list ----------------------------------------------------------------------------
struct FolderRecord {
    uint64_t hash;          // 64-bit hash of the file's name key
    uint32_t folder;        // index into the source's folder texts
    std::string sjisName;   // the real file name, Shift-JIS
    std::string nativeName; // the real file name on disk
};

struct Source {
    std::string name;        // as registered
    std::string path;        // Shift-JIS: archive file, or folder ending in "/"
    std::string nativePath;  // the same on disk (archive: the file as found)
    int kind = 0;            // 0 folder, 1 V1/V2 archive, 2 V3 archive
    bool audioOnly = false;
    bool loaded = false;
    ArcIndex arc;
    std::vector<std::string> folderSjis, folderNative;   // without a trailing separator
    std::vector<FolderRecord> records;                     // in listing order
    std::vector<std::pair<uint64_t, uint32_t>> byHash;     // (hash, record) sorted
};

static std::vector<std::unique_ptr<Source>>& Sources()
{
    static auto* list = new std::vector<std::unique_ptr<Source>>;
    return *list;
}
static std::string g_base = "./";

void StorageSetBaseFolder(const char* path)
{
    Guard g(Lock());
    g_base = DiskRawNative(path ? path : "");
    if (!g_base.empty() && g_base.back() != '/') g_base += '/';   // a trail byte 0x5C is no separator
}
std::string StorageBaseFolder() { Guard g(Lock()); return g_base; }

static bool SameName(const std::string& a, const char* b)
{
    return ArcLowerSjis(a.data(), a.size()) == ArcLowerSjis(b, std::strlen(b));
}

static Source* FindSource(const char* name)
{
    for (auto& s : Sources()) if (SameName(s->name, name)) return s.get();
    return nullptr;
}

static void Release(Source& s)
{
    s.loaded = false;
    s.arc = ArcIndex{};
    std::vector<std::string>().swap(s.folderSjis);
    std::vector<std::string>().swap(s.folderNative);
    std::vector<FolderRecord>().swap(s.records);
    std::vector<std::pair<uint64_t, uint32_t>>().swap(s.byHash);
}

// ---- folder indexing ----------------------------------------------------------------------------
struct IndexState {
    std::unordered_map<uint64_t, std::vector<uint32_t>> seen;
    std::set<std::pair<dev_t, ino_t>> visited;   // a folder reached twice (links) is indexed once
    int files = 0;
};

static void IndexFolder(Source& src, const std::string& native, const std::string& sjis, IndexState& st)
{
    struct stat dst;
    if (stat(native.c_str(), &dst) != 0 || !st.visited.insert({dst.st_dev, dst.st_ino}).second) return;
    DIR* d = opendir(native.c_str());
    if (!d) return;
    uint32_t folderId = static_cast<uint32_t>(src.folderNative.size());
    src.folderNative.push_back(native);
    src.folderSjis.push_back(sjis);
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name.empty() || name[0] == '.') continue;   // hidden entries (and "." / "..")
        bool isDir = e->d_type == DT_DIR, isFile = e->d_type == DT_REG;
        if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
            struct stat s;
            if (fstatat(dirfd(d), e->d_name, &s, 0) != 0) continue;
            isDir = S_ISDIR(s.st_mode);
            isFile = S_ISREG(s.st_mode);
        }
        if (isDir) {
            if (ArcSkipFolder(name)) continue;
            IndexFolder(src, native + "/" + name, sjis + "/" + DiskToSjis(name.c_str()), st);
            continue;
        }
        if (!isFile || ArcSkipFile(name)) continue;   // sockets, devices and the like are system entries
        std::string sjisName = DiskToSjis(name.c_str());
        std::string key = ArcLowerSjis(sjisName.data(), sjisName.size());
        uint64_t hash = ArcHash64(key);
        uint32_t rec = static_cast<uint32_t>(src.records.size());
        auto& same = st.seen[hash];
        if (strcasecmp(ArcLastExtension(name).c_str(), ".txt") != 0)
            for (uint32_t earlier : same)
                HostRetryBox("ファイル[ %s ]が[ %s ]と[ %s ]に存在します", sjisName.c_str(),
                             src.folderSjis[src.records[earlier].folder].c_str(), sjis.c_str());
        same.push_back(rec);
        src.records.push_back({hash, folderId, sjisName, name});
        ++st.files;
        if (g_storageProgress.step) g_storageProgress.step(sjis.c_str(), st.files);
        if (g_storagePump) g_storagePump();
    }
    closedir(d);
}

static void IndexSource(Source& src, const std::string& nativeFolder)
{
    IndexState st;
    std::string native = nativeFolder;
    while (native.size() > 1 && native.back() == '/') native.pop_back();
    std::string sjis = src.path;
    while (sjis.size() > 1 && sjis.back() == '/') sjis.pop_back();
    src.records.reserve(1000);
    IndexFolder(src, native, sjis, st);
    src.byHash.reserve(src.records.size());
    for (uint32_t i = 0; i < src.records.size(); ++i) src.byHash.push_back({src.records[i].hash, i});
    std::sort(src.byHash.begin(), src.byHash.end());
    src.loaded = true;
}

// ---- registration -------------------------------------------------------------------------------
static void Damaged(const char* name, const std::string& nativePath, const std::string& why)
{
    if (g_storageDamagedHook) { g_storageDamagedHook(name, why.c_str()); return; }
    std::fprintf(stderr, "velkin: the archive %s is damaged (%s); reinstall the game, or pack the archive again with velkin-arc\n",
                 plat_display_path(nativePath).c_str(), why.c_str());
    HostFatalBox("ファイル[%s]が破損しています。再インストールしてください", name);
    HostExit(-1);
}

// Steps 4-6 of registration: the archive, else the folder. -1 when neither.
static int ReadSource(Source& src)
{
    std::string candidates[2];
    int n = 0;
    if (!g_base.empty()) candidates[n++] = g_base + src.name + ".arc";
    candidates[n++] = src.name + ".arc";
    for (int i = 0; i < n; ++i) {
        std::string real;
        FILE* f = DiskFopen(DiskNative(candidates[i]), "rb", &real);
        if (!f) continue;
        struct stat st;
        if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) { std::fclose(f); continue; }
        std::string why;
        ArcLoadStatus s = ArcLoadStream(f, static_cast<uint64_t>(st.st_size), src.arc, why);
        std::fclose(f);
        if (s != ARC_LOADED) { Damaged(src.name.c_str(), real, why); Release(src); return -1; }
        src.path = DiskRawNative(candidates[i]);
        src.nativePath = real;
        src.kind = src.arc.kind;
        src.loaded = true;
        return src.kind;
    }
    std::string folders[2];
    n = 0;
    if (!g_base.empty()) folders[n++] = g_base + src.name;
    folders[n++] = src.name;
    for (int i = 0; i < n; ++i) {
        std::string real;
        struct stat st;
        if (!DiskStat(DiskNative(folders[i]), st, &real) || !S_ISDIR(st.st_mode)) continue;
        src.kind = 0;
        src.path = DiskRawNative(folders[i]) + "/";
        src.nativePath = real;
        IndexSource(src, real);
        if (src.records.empty()) { Release(src); return -1; }
        return 0;
    }
    return -1;
}

int source_register(const char* name, bool audioOnly)
{
    // A source is a file or folder of the game folder; ".." would name one outside it.
    if (!name || !*name || ArcHasParentPart(name)) return -1;
    Guard g(Lock());
    if (Source* s = FindSource(name)) {
        if (s->kind == 1 && s->loaded) return 1;
        Release(*s);
        return ReadSource(*s);
    }
    auto src = std::make_unique<Source>();
    src->name = name;
    src->audioOnly = audioOnly;
    int r = ReadSource(*src);
    if (r >= 0) Sources().push_back(std::move(src));
    return r;
}

void source_release(const char* name)
{
    if (!name) return;
    Guard g(Lock());
    if (Source* s = FindSource(name)) Release(*s);
}

// ---- the search ---------------------------------------------------------------------------------
enum SearchOp { OP_OPEN, OP_SIZE, OP_PATH, OP_TIME };

struct SearchResult {
    FILE* file = nullptr;
    uint64_t size = 0;
    std::string path;
    uint64_t time = 0;
};

// The name key and its hashes, computed once per call and only when needed.
struct NameKey {
    const char* name = nullptr;
    std::string key;
    bool haveKey = false, have32 = false, have64 = false;
    uint32_t h32 = 0;
    uint64_t h64 = 0;
    const std::string& Key() { if (!haveKey) { key = ArcNameKey(name); haveKey = true; } return key; }
    uint32_t H32() { if (!have32) { h32 = ArcHash32(Key()); have32 = true; } return h32; }
    uint64_t H64() { if (!have64) { h64 = ArcHash64(Key()); have64 = true; } return h64; }
};

// Opens (or probes) one file on disk. Directories never count as resources.
static bool Probe(const std::string& native, const std::string& sjisPath, SearchOp op, const char* mode, SearchResult& r,
                  bool listed = false)
{
    struct stat st;
    if (op == OP_OPEN) {
        FILE* f = listed ? DiskFopenListed(native, mode) : DiskFopen(native, mode);
        if (!f) return false;
        if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) { std::fclose(f); return false; }
        r.file = f;
        r.size = static_cast<uint64_t>(st.st_size);
        return true;
    }
    std::string real;
    if (!(listed ? DiskStatListed(native, st, &real) : DiskStat(native, st, &real)) || !S_ISREG(st.st_mode)) return false;
    int fd = open(real.c_str(), O_RDONLY | O_CLOEXEC);   // readable, as an open would need
    if (fd < 0) return false;
    close(fd);
    r.size = static_cast<uint64_t>(st.st_size);
    r.time = DiskFileTime(st);
    r.path = sjisPath;
    return true;
}

static bool IsAudioName(const char* name)
{
    const char* dot = std::strrchr(name, '.');
    return dot && (strcasecmp(dot, ".ogg") == 0 || strcasecmp(dot, ".wav") == 0);
}

static bool LooseAt(const std::string& sjis, SearchOp op, const char* mode, SearchResult& r)
{
    std::string native = DiskNative(sjis);
    if (Probe(native, sjis, op, mode, r, true)) return true;
    // A file unpacked with its Shift-JIS name on disk.
    std::string raw = DiskRawNative(sjis);
    return raw != native && Probe(raw, sjis, op, mode, r, true);
}

static bool Loose(const char* name, SearchOp op, const char* mode, SearchResult& r)
{
    if (g_base.empty()) return false;
    if (LooseAt(g_base + DiskRawNative(name), op, mode, r)) return true;
    // A script object compiled on demand from a source beside velkin.env lands in "obj".
    const char* dot = std::strrchr(name, '.');
    return dot && strcasecmp(dot, ".vko") == 0 && !ArcHasFolderPart(name) && LooseAt(g_base + "obj/" + name, op, mode, r);
}

static bool InArchive(Source& s, NameKey& k, SearchOp op, const char* mode, SearchResult& r)
{
    const ArcEntry* e = ArcFind(s.arc, s.kind == 2 ? k.H64() : k.H32());
    if (!e) return false;
    if (op == OP_OPEN) {
        FILE* f = std::fopen(s.nativePath.c_str(), DiskMode(mode).c_str());
        if (!f) return false;
        // Nothing has been read through the new stream yet, so placing its descriptor is enough:
        // the first read starts there (fseeko would also fill a buffer up to the offset).
        if (lseek(fileno(f), static_cast<off_t>(e->offset), SEEK_SET) != static_cast<off_t>(e->offset)) {
            std::fclose(f);
            return false;
        }
        r.file = f;
    }
    r.size = e->size;
    r.path = s.path;
    return true;
}

static bool InFolder(Source& s, NameKey& k, SearchOp op, const char* mode, SearchResult& r)
{
    uint64_t h = k.H64();
    auto it = std::lower_bound(s.byHash.begin(), s.byHash.end(), std::make_pair(h, uint32_t(0)));
    if (it == s.byHash.end() || it->first != h) return false;
    // The folder part of the request (size and time accept one) stays below the indexed folder.
    size_t baseStart = ArcBaseNameStart(k.name);
    std::string sub = DiskRawNative(std::string(k.name, baseStart));
    std::string subNative = sub.empty() ? std::string() : DiskNative(sub);
    for (; it != s.byHash.end() && it->first == h; ++it) {
        const FolderRecord& rec = s.records[it->second];
        // A different name with the same hash is not this resource.
        if (ArcLowerSjis(rec.sjisName.data(), rec.sjisName.size()) != k.Key()) continue;
        std::string native = s.folderNative[rec.folder] + "/" + subNative + rec.nativeName;
        std::string sjis = s.folderSjis[rec.folder] + "/" + sub + rec.sjisName;
        if (Probe(native, sjis, op, mode, r)) { r.path = sjis; return true; }
    }
    return false;
}

static bool Search(const char* name, SearchOp op, const char* mode, SearchResult& r)
{
    // Resources live under the base folder and the sources; a ".." part would step out of them.
    if (!name || !*name || ArcHasParentPart(name)) return false;
    Guard g(Lock());
    bool audio = IsAudioName(name);
    if (!audio && Loose(name, op, mode, r)) return true;
    if ((op == OP_OPEN || op == OP_PATH) && ArcHasFolderPart(name)) return false;
    NameKey k;
    k.name = name;
    if (k.Key().empty()) return audio && Loose(name, op, mode, r);
    for (auto& sp : Sources()) {
        Source& s = *sp;
        if (!s.loaded) continue;
        if (s.kind == 0) {
            if (op == OP_SIZE && s.audioOnly && !audio) continue;
            if (InFolder(s, k, op, mode, r)) return true;
        } else if (op != OP_TIME) {
            if (InArchive(s, k, op, mode, r)) return true;
        }
    }
    return audio && Loose(name, op, mode, r);
}

FILE* res_open(const char* name, const char* mode)
{
    SearchResult r;
    return Search(name, OP_OPEN, mode, r) ? r.file : nullptr;
}

FILE* Ffopen(const char* name, const char* mode)
{
    for (;;) {
        if (FILE* f = res_open(name, mode)) return f;
        HostRetryBox("Ffopen : ファイル[%s]の読み込みで失敗しました", name ? name : "");
    }
}

uint32_t res_size(const char* name)
{
    SearchResult r;
    if (!Search(name, OP_SIZE, "rb", r)) return 0;
    return r.size > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(r.size);
}

bool res_path(const char* name, std::string& out)
{
    SearchResult r;
    if (!Search(name, OP_PATH, "rb", r)) { out.clear(); return false; }
    out = r.path;
    return true;
}

int res_exists(const char* name)
{
    std::string p;
    return res_path(name, p) ? 1 : 0;
}

uint64_t res_time(const char* name)
{
    SearchResult r;
    return Search(name, OP_TIME, "rb", r) ? r.time : 0;
}

// Whole-resource reads are for pictures, scripts and the like; anything larger is streamed.
constexpr uint64_t kReadAllLimit = 1ull << 30;

bool res_read_all(const char* name, std::vector<uint8_t>& out)
{
    out.clear();
    SearchResult r;
    if (!Search(name, OP_OPEN, "rb", r)) return false;
    if (r.size > kReadAllLimit) { std::fclose(r.file); return false; }
    // An archive entry's size was checked against the archive's length when it was loaded;
    // a loose file is as long as fstat says. A file that shrank since then reads short.
    out.resize(static_cast<size_t>(r.size));
    size_t got = out.empty() ? 0 : std::fread(out.data(), 1, out.size(), r.file);
    std::fclose(r.file);
    if (got != out.size()) { out.clear(); return false; }
    return true;
}

FILE* StorageFopenPath(const char* sjisPath, const char* mode)
{
    if (!sjisPath || !*sjisPath) return nullptr;
    Guard g(Lock());
    std::string native = DiskNative(sjisPath);
    if (FILE* f = DiskFopen(native, mode)) return f;
    std::string raw = DiskRawNative(sjisPath);
    return raw != native ? DiskFopen(raw, mode) : nullptr;
}

std::vector<StorageSourceInfo> StorageSources()
{
    Guard g(Lock());
    std::vector<StorageSourceInfo> out;
    for (auto& s : Sources())
        out.push_back({s->name, s->path, s->kind, s->audioOnly, s->loaded,
                       s->kind == 0 ? s->records.size() : s->arc.entries.size()});
    return out;
}

void StorageResetStartup();   // startup.cpp
void StorageResetForTests()
{
    Guard g(Lock());
    Sources().clear();
    g_base = "./";
    DiskForgetListings();
    StorageResetStartup();
}
