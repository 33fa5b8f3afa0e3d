// text_convert.cpp -- Shift-JIS <-> UTF-8 at the edges (glyphs, titles, boxes, file names).
#include "platform/platform.h"
#include <iconv.h>   // Required for: iconv_open, iconv
#include <cerrno>
#include <cstring>

static std::string Convert(const char* to, const char* from, const char* in, size_t len, bool* ok)
{
    if (ok) *ok = true;
    std::string out;
    iconv_t cd = iconv_open(to, from);
    if (cd == (iconv_t)-1) { if (ok) *ok = false; return std::string(in, len); }
    char buf[1024];
    char* src = const_cast<char*>(in);
    size_t left = len;
    while (left > 0) {
        char* dst = buf;
        size_t room = sizeof buf;
        size_t r = iconv(cd, &src, &left, &dst, &room);
        out.append(buf, static_cast<size_t>(dst - buf));
        if (r == (size_t)-1) {
            if (errno == E2BIG) continue;
            // An invalid or unmappable sequence: mark it and step over one byte.
            if (ok) *ok = false;
            out.push_back('?');
            ++src;
            --left;
        }
    }
    iconv_close(cd);
    return out;
}

std::string SjisToUtf8(const char* sjis) { return Convert("UTF-8", "CP932", sjis, std::strlen(sjis), nullptr); }
std::string SjisToUtf8(const char* sjis, size_t len) { return Convert("UTF-8", "CP932", sjis, len, nullptr); }
std::string Utf8ToSjis(const char* utf8, bool* ok) { return Convert("CP932", "UTF-8", utf8, std::strlen(utf8), ok); }
