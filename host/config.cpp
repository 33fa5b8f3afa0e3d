// config.cpp -- settings and registry values. A first, in-memory store: every setting takes
// its default and registry values live for the run. The file-backed store replaces it.
#include "host/config.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

static std::map<std::string, std::string> g_registry;

int setting_int(const char*, int def) { return def; }
void setting_text(const char*, char* buffer, size_t length, const char* def)
{
    if (!length) return;
    std::snprintf(buffer, length, "%s", def ? def : "");
}
bool setting_exists(const char*) { return false; }

int reg_read_int(const char* name, int def)
{
    auto it = g_registry.find(name);
    return it == g_registry.end() ? def : std::atoi(it->second.c_str());
}
int reg_read_text(const char* name, const char* def, char* buffer, size_t length)
{
    auto it = g_registry.find(name);
    if (length) std::snprintf(buffer, length, "%s", it == g_registry.end() ? (def ? def : "") : it->second.c_str());
    return it == g_registry.end() ? -1 : 0;
}
int reg_write_int(const char* name, int value) { g_registry[name] = std::to_string(value); return 0; }
int reg_write_text(const char* name, const char* text) { g_registry[name] = text ? text : ""; return 0; }
int reg_write_text_flushed(const char* name, const char* text) { return reg_write_text(name, text); }
void reg_delete_game_key() { g_registry.clear(); }
