// fonts.h -- fonts of the menus and dialogs: the installed families the font dialog offers and
// the font files the window's own drawing uses (a Japanese face, and one for the Chinese texts).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The installed font families (Shift-JIS names; families without a Shift-JIS name are left
// out), sorted, each once. Empty without fontconfig's configuration.
std::vector<std::string> FontFamilies();
// The file of the face fontconfig finds for a family and a language ("ja", "zh-cn"); empty when
// none is installed.
std::string FontFileFor(const char* familyUtf8, const char* lang);
// A font file that has every one of the characters; empty when none has.
std::string FontFileCovering(const std::vector<uint32_t>& chars);
