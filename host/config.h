// config.h -- the settings file ("velkin.env") and the game's registry key.
//
// Settings are read once and cached; registry values are text under the game key
// "Software\<REG_GLOBAL>\<REG_LOCAL>", kept by the configuration store.
#pragma once
#include <cstddef>

int  setting_int(const char* key, int def);
void setting_text(const char* key, char* buffer, size_t length, const char* def);
bool setting_exists(const char* key);

int  reg_read_int(const char* name, int def);
int  reg_read_text(const char* name, const char* def, char* buffer, size_t length); // 0 read, -1 default
int  reg_write_int(const char* name, int value);                                   // 0 or -1
int  reg_write_text(const char* name, const char* text);                           // 0 or -1
int  reg_write_text_flushed(const char* name, const char* text);
void reg_delete_game_key();
