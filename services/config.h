// config.h -- the settings file ("velkin.env") and the game's registry key.
//
// Settings are read once and cached; registry values are text under the game key
// "Software\<REG_GLOBAL>\<REG_LOCAL>", kept by the configuration store.
#pragma once
#include <cstddef>
#include <string>

int  setting_int(const char* key, int def);
void setting_text(const char* key, char* buffer, size_t length, const char* def);
bool setting_exists(const char* key);

int  reg_read_int(const char* name, int def);
int  reg_read_text(const char* name, const char* def, char* buffer, size_t length); // 0 read, -1 default
int  reg_write_int(const char* name, int value);                                   // 0 or -1
int  reg_write_text(const char* name, const char* text);                           // 0 or -1
int  reg_write_text_flushed(const char* name, const char* text);
void reg_delete_game_key();

// ---- the settings list -----------------------------------------------------------------
// Builds the settings list from the bytes of a settings file (read once per run; a second
// call replaces the list, for tests). Returns the number of entries.
int  settings_load_text(const char* data, size_t length);
bool settings_loaded();
// The C atoi rule without its overflow trap: optional blanks and sign, leading digits, 0 if none.
int  config_atoi(const char* text);

// Defaults chain of a user preference: the registry value if present, else the settings
// key, else the built-in default.
int  pref_int(const char* regName, const char* settingKey, int builtinDefault);

// ---- the registry store ----------------------------------------------------------------
// One text file per game key under $XDG_CONFIG_HOME (default ~/.config): velkin/Software/
// <REG_GLOBAL>/<REG_LOCAL>.reg, replaced atomically on every write.
std::string reg_key_file();
// The machine-wide store has no counterpart: reads give the default, writes do nothing.
int  reg_machine_read_text(const char* keyPath, const char* name, const char* def, char* buffer, size_t length);
int  reg_machine_write_text(const char* keyPath, const char* name, const char* text);

// Forgets the settings list, the cached registry names and the cached key (tests).
void config_reset();
