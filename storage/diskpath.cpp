// diskpath.cpp -- native paths, text conversion at the disk edge and case-insensitive opens.
// Folder listings used for case matching are cached and refreshed when the folder changes.
#include "storage/diskpath.h"
#include "storage/storage.h"
#include "platform/base.h"
#include "platform/platform.h"
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <unordered_map>

static bool AllAscii(const std::string& s)
{
    for (unsigned char c : s) if (c >= 0x80) return false;
    return true;
}

std::string DiskNative(const std::string& sjis)
{
    std::string s = DiskRawNative(sjis);
    if (AllAscii(s)) return s;
    std::string u = SjisToUtf8(s.c_str(), s.size());
    bool ok = true;
    // Bytes that are not Shift-JIS text stay as they are rather than turning into "?".
    if (Utf8ToSjis(u.c_str(), &ok) != s || !ok) return s;
    return u;
}

std::string DiskRawNative(const std::string& sjis)
{
    std::string s = sjis;
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (SjisLead(c) && i + 1 < s.size()) { i += 2; continue; }
        if (c == '\\') s[i] = '/';
        ++i;
    }
    return s;
}

std::string DiskToSjis(const char* native)
{
    std::string s = native;
    if (AllAscii(s)) return s;
    bool ok = true;
    std::string j = Utf8ToSjis(native, &ok);
    return ok ? j : s;
}

std::string DiskMode(const char* mode)
{
    std::string m;
    for (const char* p = mode ? mode : "rb"; *p; ++p)
        if (*p != 't') m.push_back(*p);
    if (m.empty()) m = "rb";
    return m;
}

uint64_t DiskFileTime(const struct stat& st)
{
    const int64_t kEpochDiff = 116444736000000000LL;   // 1601-01-01 to 1970-01-01 in 100 ns
    // Some file systems keep any 64-bit time: before 1601 gives 0, and a time past what the
    // 100 ns count can hold stays at its largest value instead of overflowing.
    const int64_t kFirstSec = -kEpochDiff / 10000000LL;
    const int64_t kLastSec = (INT64_MAX - kEpochDiff) / 10000000LL - 1;
    int64_t sec = static_cast<int64_t>(st.st_mtim.tv_sec);
    if (sec < kFirstSec) return 0;
    if (sec > kLastSec) return static_cast<uint64_t>(INT64_MAX);
    int64_t t = sec * 10000000LL + st.st_mtim.tv_nsec / 100 + kEpochDiff;
    return t < 0 ? 0 : static_cast<uint64_t>(t);
}

// ---- folder listings for case matching ---------------------------------------------------------
struct Listing {
    struct timespec mtime;
    ino_t ino;
    dev_t dev;
    bool trusted;   // read well after the folder's last change: a later change moves its time
    std::unordered_map<std::string, std::string> byLower;   // lower-cased name -> real name
    std::unordered_map<std::string, bool> exact;            // every real name
};
static std::unordered_map<std::string, Listing> g_listings;

// The listings are shared by every thread that opens files (the audio thread re-opens its
// sounds): whoever reads or refreshes them holds the storage lock.
struct ListingsHeld {
    ListingsHeld() { StorageLock(); }
    ~ListingsHeld() { StorageUnlock(); }
};

static std::string LowerAscii(const std::string& s)
{
    std::string out = s;
    for (char& c : out) if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return out;
}

void DiskForgetListings() { ListingsHeld held; g_listings.clear(); }

// A listing read less than this long after the folder's last change is not trusted to show
// that a name is missing: file times are coarse, and a change in the same tick would go unseen.
constexpr int64_t kTrustMarginNs = 100 * 1000000LL;

static int64_t Ns(const struct timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1000000000LL + t.tv_nsec; }

static const Listing* ListFolder(const std::string& dir)
{
    struct stat st;
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return nullptr;
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    auto it = g_listings.find(dir);
    if (it != g_listings.end() && it->second.ino == st.st_ino && it->second.dev == st.st_dev &&
        it->second.mtime.tv_sec == st.st_mtim.tv_sec && it->second.mtime.tv_nsec == st.st_mtim.tv_nsec &&
        (it->second.trusted || Ns(now) - Ns(st.st_mtim) <= kTrustMarginNs))
        return &it->second;
    DIR* d = opendir(dir.c_str());
    if (!d) return nullptr;
    if (g_listings.size() > 256) g_listings.clear();   // bounded: a long run visits many folders
    Listing& l = g_listings[dir];
    l.byLower.clear();
    l.exact.clear();
    l.mtime = st.st_mtim;
    l.ino = st.st_ino;
    l.dev = st.st_dev;
    l.trusted = Ns(now) - Ns(st.st_mtim) > kTrustMarginNs;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        l.byLower.emplace(LowerAscii(name), name);   // the first of two case variants wins
        l.exact.emplace(name, true);
    }
    closedir(d);
    return &l;
}

static void Split(const std::string& native, std::string& parent, std::string& leaf)
{
    size_t slash = native.find_last_of('/');
    if (slash == std::string::npos) { parent.clear(); leaf = native; }
    else { parent = native.substr(0, slash + 1); leaf = native.substr(slash + 1); }
}

bool DiskFixCase(const std::string& native, std::string& fixed)
{
    if (native.empty()) return false;
    ListingsHeld held;
    std::string parent, leaf;
    Split(native, parent, leaf);
    if (leaf.empty()) return false;
    std::string fixedParent = parent;
    const Listing* l = ListFolder(parent.empty() ? "." : parent);
    if (!l) {
        // The parent itself is missing as spelled: find it in another case first.
        if (parent.empty() || parent == "/") return false;
        std::string p = parent.substr(0, parent.size() - 1);
        while (!p.empty() && p.back() == '/') p.pop_back();
        if (p.empty() || !DiskFixCase(p, fixedParent)) return false;
        fixedParent += "/";
        l = ListFolder(fixedParent);
        if (!l) return false;
    }
    if (leaf == "." || leaf == "..") { fixed = fixedParent + leaf; return true; }
    auto it = l->byLower.find(LowerAscii(leaf));
    if (it == l->byLower.end()) return false;
    fixed = fixedParent + it->second;
    return true;
}

// Read-only opens take regular files only, and never wait: a named pipe or device put where a
// resource is expected is refused at once instead of blocking the caller.
static FILE* OpenRegular(const std::string& path, const std::string& mode)
{
    bool readOnly = mode.find_first_of("wa+") == std::string::npos;
    if (!readOnly) return std::fopen(path.c_str(), mode.c_str());
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        errno = EISDIR;
        return nullptr;
    }
    FILE* f = fdopen(fd, mode.c_str());
    if (!f) close(fd);
    return f;
}

// 1: the path names an entry (spelled as in *real); 0: known missing; -1: the listing cannot tell.
static int FromListing(const std::string& native, std::string& real)
{
    ListingsHeld held;
    std::string parent, leaf;
    Split(native, parent, leaf);
    if (leaf.empty() || leaf == "." || leaf == "..") return -1;
    const Listing* l = ListFolder(parent.empty() ? "." : parent);
    if (!l || !l->trusted) return -1;
    if (l->exact.count(leaf)) { real = native; return 1; }
    auto it = l->byLower.find(LowerAscii(leaf));
    if (it == l->byLower.end()) return 0;
    real = parent + it->second;
    return 1;
}

FILE* DiskFopenListed(const std::string& native, const char* mode, std::string* real)
{
    std::string path;
    int known = FromListing(native, path);
    if (known < 0) return DiskFopen(native, mode, real);
    if (known == 0) return nullptr;
    FILE* f = OpenRegular(path, DiskMode(mode));
    if (!f) return DiskFopen(native, mode, real);   // the listing was out of date after all
    if (real) *real = path;
    return f;
}

bool DiskStatListed(const std::string& native, struct stat& st, std::string* real)
{
    std::string path;
    int known = FromListing(native, path);
    if (known < 0) return DiskStat(native, st, real);
    if (known == 0) return false;
    if (stat(path.c_str(), &st) != 0) return DiskStat(native, st, real);
    if (real) *real = path;
    return true;
}

static bool Missing(int e) { return e == ENOENT || e == ENOTDIR; }

bool DiskStat(const std::string& native, struct stat& st, std::string* real)
{
    if (stat(native.c_str(), &st) == 0) { if (real) *real = native; return true; }
    if (!Missing(errno)) return false;
    std::string fixed;
    if (!DiskFixCase(native, fixed) || stat(fixed.c_str(), &st) != 0) return false;
    if (real) *real = fixed;
    return true;
}

FILE* DiskFopen(const std::string& native, const char* mode, std::string* real)
{
    std::string m = DiskMode(mode);
    FILE* f = OpenRegular(native, m);
    if (f) { if (real) *real = native; return f; }
    if (!Missing(errno)) return nullptr;
    std::string fixed;
    if (!DiskFixCase(native, fixed)) return nullptr;
    f = OpenRegular(fixed, m);
    if (f && real) *real = fixed;
    return f;
}
