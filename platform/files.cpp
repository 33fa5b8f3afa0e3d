// files.cpp -- the user's folders (XDG), atomic file replacement, folder trees, the
// single-instance lock and the executable's folder.
#include "platform/platform.h"
#include "platform/base.h"
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <vector>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

static std::string HomeFolder()
{
    const char* home = std::getenv("HOME");
    return (home && *home) ? home : ".";
}

// An XDG variable counts only when it holds an absolute path.
static std::string XdgFolder(const char* var, const char* fallback)
{
    const char* v = std::getenv(var);
    if (v && v[0] == '/') return v;
    return HomeFolder() + "/" + fallback;
}

std::string plat_config_folder() { return XdgFolder("XDG_CONFIG_HOME", ".config"); }
std::string plat_data_folder() { return XdgFolder("XDG_DATA_HOME", ".local/share"); }

// A user folder of the XDG user dirs (XDG_DOCUMENTS_DIR, XDG_DESKTOP_DIR): the environment,
// else user-dirs.dirs, else ~/<fallback>.
static std::string XdgUserFolder(const char* var, const char* fallback)
{
    const char* v = std::getenv(var);
    if (v && v[0] == '/') return v;
    std::string home = HomeFolder();
    std::string key = std::string(var) + "=\"";
    FILE* f = std::fopen((plat_config_folder() + "/user-dirs.dirs").c_str(), "r");
    if (f) {
        char line[1024];
        while (std::fgets(line, sizeof line, f)) {
            if (std::strncmp(line, key.c_str(), key.size()) != 0) continue;
            std::string val = line + key.size();
            size_t q = val.find('"');
            if (q == std::string::npos) break;
            val.resize(q);
            if (val.rfind("$HOME", 0) == 0) val = home + val.substr(5);
            std::fclose(f);
            if (!val.empty() && val[0] == '/') return val;
            return home + "/" + fallback;
        }
        std::fclose(f);
    }
    return home + "/" + fallback;
}

std::string plat_documents_folder() { return XdgUserFolder("XDG_DOCUMENTS_DIR", "Documents"); }
std::string plat_desktop_folder() { return XdgUserFolder("XDG_DESKTOP_DIR", "Desktop"); }

bool plat_is_dir(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool plat_is_file(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool plat_make_dirs(const std::string& path)
{
    if (path.empty()) return false;
    std::string cur;
    size_t i = 0;
    while (i <= path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string::npos) j = path.size();
        cur = path.substr(0, j);
        if (!cur.empty() && !plat_is_dir(cur)) {
            if (mkdir(cur.c_str(), 0755) != 0 && errno != EEXIST) return false;
        }
        i = j + 1;
    }
    return plat_is_dir(path);
}

static long long g_writeFault = -1;
void plat_set_write_fault(long long afterBytes) { g_writeFault = afterBytes; }
static size_t g_paceChunk = 0;
static int g_pacePause = 0;
void plat_set_write_pace(size_t chunk, int pauseUs) { g_paceChunk = chunk; g_pacePause = pauseUs; }

static bool WriteAll(int fd, const void* data, size_t len)
{
    const char* p = static_cast<const char*>(data);
    if (g_writeFault >= 0 && static_cast<unsigned long long>(g_writeFault) < len) {
        // The test's full disk: the first bytes arrive, then the device refuses the rest.
        if (!WriteAll(fd, data, static_cast<size_t>(g_writeFault))) return false;
        errno = ENOSPC;
        return false;
    }
    while (len) {
        ssize_t n = write(fd, p, g_paceChunk && len > g_paceChunk ? g_paceChunk : len);
        if (g_paceChunk && n > 0) usleep(static_cast<useconds_t>(g_pacePause));
        if (n < 0) { if (errno == EINTR) continue; return false; }
        p += n; len -= static_cast<size_t>(n);
    }
    return true;
}

bool plat_write_file_atomic(const std::string& path, const void* data, size_t len, bool sync)
{
    size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "." : path.substr(0, slash);
    std::string tmp = path + ".tmp" + std::to_string(getpid());
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool ok = WriteAll(fd, data, len);
    if (ok && sync) ok = fsync(fd) == 0;
    if (close(fd) != 0) ok = false;
    if (ok) ok = rename(tmp.c_str(), path.c_str()) == 0;
    if (!ok) { unlink(tmp.c_str()); return false; }
    if (sync) {
        int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dfd >= 0) { fsync(dfd); close(dfd); }
    }
    return true;
}

bool plat_read_file(const std::string& path, std::string& out, size_t maxBytes)
{
    out.clear();
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    char buf[65536];
    size_t n;
    bool ok = true;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        if (out.size() + n > maxBytes) { ok = false; break; }
        out.append(buf, n);
    }
    std::fclose(f);
    return ok;
}

// Depth first; a branch that cannot be listed or removed stops there.
bool plat_remove_tree(const std::string& path)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return errno == ENOENT;
    if (!S_ISDIR(st.st_mode)) return unlink(path.c_str()) == 0;
    DIR* d = opendir(path.c_str());
    if (!d) return false;
    bool ok = true;
    while (dirent* e = readdir(d)) {
        if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
        if (!plat_remove_tree(path + "/" + e->d_name)) ok = false;
    }
    closedir(d);
    return ok && rmdir(path.c_str()) == 0;
}

bool plat_dir_empty(const std::string& path)
{
    DIR* d = opendir(path.c_str());
    if (!d) return false;
    bool empty = true;
    while (dirent* e = readdir(d)) {
        if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
        empty = false;
        break;
    }
    closedir(d);
    return empty;
}

// The lock lives in $XDG_RUNTIME_DIR (else the temporary folder) under a file name made
// from the instance name; flock ends with the process, so a crashed run leaves no lock.
static int g_lockFd = -1;
static pid_t g_lockPid = 0;   // a forked child does not hold its parent's lock

std::string plat_lock_path(const char* name)
{
    const char* run = std::getenv("XDG_RUNTIME_DIR");
    std::string dir = (run && run[0] == '/') ? run : "/tmp";
    std::string file = "velkin-";
    static const char hex[] = "0123456789ABCDEF";
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p) {
        if ((*p >= '0' && *p <= '9') || (*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z') || *p == '_' || *p == '-') file += static_cast<char>(*p);
        else { file += '%'; file += hex[*p >> 4]; file += hex[*p & 15]; }
    }
    // A long title (Japanese bytes take three characters each) is cut to fit a file name;
    // the checksum of the whole title keeps titles that share a long beginning apart.
    if (file.size() > 200) {
        char sum[16];
        std::snprintf(sum, sizeof sum, "-%08x", static_cast<unsigned>(NameHash(name)));
        file.resize(190);
        file += sum;
    }
    return dir + "/" + file + ".lock";
}

int plat_instance_lock(const char* name)
{
    if (g_lockFd >= 0 && g_lockPid == getpid()) return 1;
    std::string path = plat_lock_path(name ? name : "");
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return -1;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int err = errno;
        close(fd);
        return err == EWOULDBLOCK ? 0 : -1;
    }
    g_lockFd = fd;
    g_lockPid = getpid();
    return 1;
}

void plat_instance_unlock()
{
    if (g_lockFd >= 0 && g_lockPid == getpid()) close(g_lockFd);
    g_lockFd = -1;
}

std::string plat_executable_folder()
{
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return ".";
    buf[n] = 0;
    std::string p = buf;
    size_t slash = p.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : p.substr(0, slash);
}

bool plat_set_current_folder(const std::string& path) { return chdir(path.c_str()) == 0; }

std::string plat_current_folder()
{
    char* cwd = getcwd(nullptr, 0);
    std::string p = cwd ? cwd : ".";
    std::free(cwd);
    return p;
}

std::string plat_display_path(const std::string& path)
{
    std::string p = path.empty() || path[0] == '/' ? path : plat_current_folder() + "/" + path;
    for (size_t at; (at = p.find("/./")) != std::string::npos;) p.erase(at, 2);
    while (p.size() > 2 && p.compare(p.size() - 2, 2, "/.") == 0) p.resize(p.size() - 2);
    const char* home = std::getenv("HOME");
    size_t n = home ? std::strlen(home) : 0;
    while (n > 1 && home[n - 1] == '/') --n;
    // append: GCC 12 warns falsely (-Wrestrict) on "literal" + a temporary string
    if (n > 1 && p.compare(0, n, home, n) == 0 && (p.size() == n || p[n] == '/')) return std::string("~").append(p, n, std::string::npos);
    return p;
}

// The address goes to the opener as one argument (no shell); the engine gives it a scheme, so
// it cannot pass for an option.
bool plat_open_url(const char* url)
{
    if (!url || !*url) return false;
    if (plat_is_headless()) {
        std::fprintf(stderr, "[open] %s\n", SjisToUtf8(url).c_str());
        return true;
    }
    return plat_spawn({"xdg-open", SjisToUtf8(url)}, nullptr, false) > 0;
}
