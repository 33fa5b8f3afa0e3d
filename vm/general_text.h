// general_text.h -- Shift-JIS string helpers of the general built-ins: a two-byte character
// counts as one; ASCII and full-width Latin letters change case (a trail byte is never taken
// for a letter of its own).
#pragma once
#include <string>

int MbLen(const char* s);                                  // characters
std::string MbMid(const char* s, int start, int count);    // count < 0: nothing
int MbCompare(const char* a, const char* b, bool foldCase);   // -1, 0 or 1
std::string MbCase(const char* s, bool upper);
int MbFind(const char* s, const char* t);                  // character index without regard to case, or -1
std::string CsvField(const char* s, int n);
std::string Trim(const std::string& s);                    // bytes <= 0x20 at both ends
std::string Unquote(const std::string& s);                 // one enclosing pair of double quotes
std::string CutComment(const std::string& line);           // from ";" or "//" on
std::string ArgsText(int argc);                            // text from a built-in's arguments
struct tm;
std::string DateText(const struct tm& t);                  // "YY/MM/DD"
std::string ClockText(const struct tm& t);                 // "HH:MM:SS"
int NextRandom();
void SeedRandom(unsigned seed);
