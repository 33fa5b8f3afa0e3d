// config.cpp -- the settings list read from "velkin.env" and the file-backed registry store
// of the game's key.
#include "services/config.h"
#include "platform/base.h"
#include "platform/platform.h"
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

// ---- the settings list -----------------------------------------------------------------

struct SettingEntry { std::string key, value; };
static std::vector<SettingEntry> g_settings;
static bool g_settingsLoaded = false;

static constexpr int kMaxSettingLines = 400;
static constexpr size_t kLineBuffer = 512;      // the line reader keeps 511 bytes and the NUL
static constexpr size_t kValueReach = 100;      // the value must start this close to the key

int config_atoi(const char* text)
{
    if (!text) return 0;
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    bool neg = false;
    if (*p == '+' || *p == '-') neg = *p++ == '-';
    long long v = 0;
    while (*p >= '0' && *p <= '9') {
        v = v * 10 + (*p++ - '0');
        if (v > 1LL + INT_MAX) v = 1LL + INT_MAX;   // saturate instead of overflowing
    }
    if (neg) v = -v;
    if (v > INT_MAX) v = INT_MAX;
    if (v < INT_MIN) v = INT_MIN;
    return static_cast<int>(v);
}

static bool IsSeparator(unsigned char c) { return c <= 0x20; }

// One kept line: key, then the value found within kValueReach bytes after the key.
static void ParseLine(const std::string& line)
{
    const unsigned char* s = reinterpret_cast<const unsigned char*>(line.c_str());
    size_t n = line.size(), i = 0;
    while (i < n && !IsSeparator(s[i])) ++i;
    std::string key(line, 0, i);
    size_t keyEnd = i;
    while (i < n && IsSeparator(s[i]) && i - keyEnd < kValueReach) ++i;
    if (i >= n || IsSeparator(s[i])) return;    // no second word
    size_t start = i;
    while (i < n && !IsSeparator(s[i])) {
        if (SjisLead(s[i]) && i + 1 < n && !IsSeparator(s[i + 1])) i += 2; else ++i;
    }
    std::string value(line, start, i - start);
    // "|" stands for a space; the second byte of a two-byte character is left alone.
    for (size_t k = 0; k < value.size(); ++k) {
        unsigned char c = static_cast<unsigned char>(value[k]);
        if (SjisLead(c) && k + 1 < value.size()) { ++k; continue; }
        if (c == '|') value[k] = ' ';
    }
    for (const SettingEntry& e : g_settings)
        if (e.key == key) return;                // the first occurrence wins
    g_settings.push_back({std::move(key), std::move(value)});
}

int settings_load_text(const char* data, size_t length)
{
    g_settings.clear();
    g_settingsLoaded = true;
    size_t pos = 0;
    for (int lines = 0; lines < kMaxSettingLines && pos < length; ++lines) {
        // The line reader: up to 511 bytes or through the line end; the rest of a longer
        // line is the next line. Text stops at a NUL byte as it would in a C buffer.
        size_t end = pos;
        while (end < length && end - pos < kLineBuffer - 1) {
            if (data[end++] == '\n') break;
        }
        std::string line(data + pos, end - pos);
        pos = end;
        size_t nul = line.find('\0');
        if (nul != std::string::npos) line.resize(nul);
        if (line.compare(0, 5, "[EOF]") == 0) break;
        if (line.empty() || static_cast<unsigned char>(line[0]) <= 0x20 || line[0] == '/') continue;
        ParseLine(line);
    }
    return static_cast<int>(g_settings.size());
}

bool settings_loaded() { return g_settingsLoaded; }

static const SettingEntry* FindSetting(const char* key)
{
    if (!key) return nullptr;
    for (const SettingEntry& e : g_settings)
        if (e.key == key) return &e;
    return nullptr;
}

int setting_int(const char* key, int def)
{
    const SettingEntry* e = FindSetting(key);
    return e ? config_atoi(e->value.c_str()) : def;
}

void setting_text(const char* key, char* buffer, size_t length, const char* def)
{
    if (!buffer || !length) return;
    const SettingEntry* e = FindSetting(key);
    const char* src = e ? e->value.c_str() : (def ? def : "");
    size_t n = SjisCutLength(src, std::strlen(src), length - 1);   // whole characters only
    std::memcpy(buffer, src, n);
    buffer[n] = 0;
}

bool setting_exists(const char* key) { return FindSetting(key) != nullptr; }

// ---- the registry store ----------------------------------------------------------------
//
// File format: a first line "VELKIN REGISTRY 1", then one value per line, "name=value".
// In names and values "\" is written "\\", "=" as "\=", a line feed "\n", a carriage return
// "\r" and every other byte below 0x20 or 0x7F as "\xHH", so no text a script writes can
// end a line or split a name. Bytes are escaped one by one, which keeps Shift-JIS intact.

static const char kRegHeader[] = "VELKIN REGISTRY 1";
static constexpr size_t kMaxRegFile = 16u << 20;   // a larger file is not ours
static constexpr size_t kRegTextMax = 512;         // texts are read up to 512 bytes

struct RegValue { std::string name, text; };
static std::vector<RegValue> g_reg;
static std::string g_regLoadedFrom;
static bool g_regLoaded = false;
static std::string g_regGlobal, g_regLocal;
static bool g_regNamesRead = false;

static void ReadRegNames()
{
    if (g_regNamesRead) return;
    char buf[128];
    setting_text("REG_GLOBAL", buf, sizeof buf, "VELKIN_SYSTEM");
    g_regGlobal = buf;
    setting_text("REG_LOCAL", buf, sizeof buf, "VELKIN_RUNTIME");
    g_regLocal = buf;
    g_regNamesRead = true;
}

// A key name as one file-name component: readable UTF-8 where the Shift-JIS converts
// cleanly, every byte that could leave the folder or hide the file percent-escaped.
static std::string KeyComponent(const std::string& name)
{
    bool ok = false;
    std::string u = SjisToUtf8(name.c_str());
    ok = Utf8ToSjis(u.c_str(), &ok) == name && ok;
    const std::string& src = ok ? u : name;
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < src.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(src[i]);
        bool escape = c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == '%' || (c == '.' && i == 0) || (!ok && c >= 0x80);
        if (escape) { out += '%'; out += hex[c >> 4]; out += hex[c & 15]; }
        else out += static_cast<char>(c);
    }
    if (out.empty()) out.push_back('%');
    return out;
}

static std::string GlobalFolder()
{
    ReadRegNames();
    return plat_config_folder() + "/velkin/Software/" + KeyComponent(g_regGlobal);
}

std::string reg_key_file()
{
    ReadRegNames();
    return GlobalFolder() + "/" + KeyComponent(g_regLocal) + ".reg";
}

static void Escape(const std::string& in, std::string& out)
{
    static const char hex[] = "0123456789ABCDEF";
    for (unsigned char c : in) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '=': out += "\\="; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default:
            if (c < 0x20 || c == 0x7F) { out += "\\x"; out += hex[c >> 4]; out += hex[c & 15]; }
            else out += static_cast<char>(c);
        }
    }
}

static int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Parses one line into name and text; false for a damaged line (skipped).
static bool ParseRegLine(const std::string& line, RegValue& out)
{
    std::string* cur = &out.name;
    bool sawEquals = false;
    for (size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (c == '\\') {
            if (++i >= line.size()) return false;
            switch (line[i]) {
            case '\\': *cur += '\\'; break;
            case '=': *cur += '='; break;
            case 'n': *cur += '\n'; break;
            case 'r': *cur += '\r'; break;
            case 'x': {
                if (i + 2 >= line.size()) return false;
                int hi = HexDigit(line[i + 1]), lo = HexDigit(line[i + 2]);
                if (hi < 0 || lo < 0) return false;
                char b = static_cast<char>(hi * 16 + lo);
                if (b == 0) return false;
                *cur += b;
                i += 2;
                break;
            }
            default: return false;
            }
        } else if (c == '=' && !sawEquals) {
            sawEquals = true;
            cur = &out.text;
        } else if (c == '=' || c == '\r' || c == '\0') {
            return false;   // the store writes none of these bytes raw
        } else {
            *cur += c;
        }
    }
    return sawEquals && !out.name.empty();
}

// Registry value names compare without regard to ASCII case; the second byte of a
// two-byte character is compared as it is (a lone lead byte at the end, as it is too).
static bool SameName(const std::string& a, const char* b)
{
    size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (SjisLead(x)) {
            if (x != y || (i + 1 < n && a[i + 1] != b[i + 1])) return false;
            ++i;
            continue;
        }
        if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 32);
        if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 32);
        if (x != y) return false;
    }
    return true;
}

static void LoadRegistry()
{
    std::string path = reg_key_file();
    if (g_regLoaded && g_regLoadedFrom == path) return;
    g_reg.clear();
    g_regLoaded = true;
    g_regLoadedFrom = path;
    std::string data;
    if (!plat_read_file(path, data, kMaxRegFile)) {
        if (!data.empty()) std::fprintf(stderr, "velkin: registry file %s is too large; ignored\n", path.c_str());
        g_reg.clear();
        return;
    }
    size_t pos = 0;
    bool first = true;
    while (pos < data.size()) {
        size_t end = data.find('\n', pos);
        if (end == std::string::npos) end = data.size();
        std::string line = data.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();   // a file edited with CR LF line ends
        if (first) {
            first = false;
            if (line != kRegHeader) { g_reg.clear(); return; }
            continue;
        }
        RegValue v;
        if (!ParseRegLine(line, v)) continue;
        bool dup = false;
        for (const RegValue& e : g_reg) if (SameName(e.name, v.name.c_str())) { dup = true; break; }
        if (!dup) g_reg.push_back(std::move(v));
    }
}

static const RegValue* FindReg(const char* name)
{
    if (!name) return nullptr;
    LoadRegistry();
    for (const RegValue& e : g_reg)
        if (SameName(e.name, name)) return &e;
    return nullptr;
}

static int WriteRegistry(const std::vector<RegValue>& values, bool sync)
{
    std::string text = kRegHeader;
    text += '\n';
    for (const RegValue& v : values) {
        Escape(v.name, text);
        text += '=';
        Escape(v.text, text);
        text += '\n';
    }
    std::string path = reg_key_file();
    if (!plat_make_dirs(GlobalFolder())) return -1;
    return plat_write_file_atomic(path, text.data(), text.size(), sync) ? 0 : -1;
}

static int StoreValue(const char* name, const char* text, bool sync)
{
    if (!name || !*name) return -1;
    LoadRegistry();
    std::vector<RegValue> next = g_reg;
    bool found = false;
    for (RegValue& e : next)
        if (SameName(e.name, name)) { e.text = text ? text : ""; found = true; break; }
    if (!found) next.push_back({name, text ? text : ""});
    if (WriteRegistry(next, sync) != 0) return -1;
    g_reg = std::move(next);
    return 0;
}

int reg_read_int(const char* name, int def)
{
    const RegValue* v = FindReg(name);
    if (!v) return def;
    return config_atoi(v->text.substr(0, kRegTextMax).c_str());
}

int reg_read_text(const char* name, const char* def, char* buffer, size_t length)
{
    const RegValue* v = FindReg(name);
    std::string text = v ? v->text.substr(0, SjisCutLength(v->text.data(), v->text.size(), kRegTextMax))
                         : std::string(def ? def : "");
    if (buffer && length) {
        size_t n = SjisCutLength(text.data(), text.size(), length - 1);   // never half a character
        std::memcpy(buffer, text.data(), n);
        buffer[n] = 0;
    }
    return v ? 0 : -1;
}

int reg_write_int(const char* name, int value)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%d", value);
    return StoreValue(name, buf, false);
}

int reg_write_text(const char* name, const char* text) { return StoreValue(name, text, false); }
int reg_write_text_flushed(const char* name, const char* text) { return StoreValue(name, text, true); }

// The game's key with its sub-keys, then the first level if nothing else is left in it.
void reg_delete_game_key()
{
    std::string file = reg_key_file();
    std::string sub = file.substr(0, file.size() - 4);   // sub-keys live in a folder beside the file
    plat_remove_tree(sub);
    std::remove(file.c_str());
    std::string global = GlobalFolder();
    if (plat_dir_empty(global) && !plat_is_file(global + ".reg")) plat_remove_tree(global);
    g_reg.clear();
    g_regLoaded = false;
}

int reg_machine_read_text(const char*, const char*, const char* def, char* buffer, size_t length)
{
    if (buffer && length) std::snprintf(buffer, length, "%s", def ? def : "");
    return -1;
}
int reg_machine_write_text(const char*, const char*, const char*) { return -1; }

int pref_int(const char* regName, const char* settingKey, int builtinDefault)
{
    int def = settingKey ? setting_int(settingKey, builtinDefault) : builtinDefault;
    return reg_read_int(regName, def);
}

void config_reset()
{
    g_settings.clear();
    g_settingsLoaded = false;
    g_reg.clear();
    g_regLoaded = false;
    g_regLoadedFrom.clear();
    g_regNamesRead = false;
}
