// text_enc.cpp -- the compiler's text conversions (UTF-8 <-> CP932 through iconv) and its
// small file helpers.
#include "tools/compiler/compiler.h"
#include <iconv.h>
#include <zlib.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

// Supplies the CRC-32 name hash, the text checks and conversions, the file writer and the message
// formats. Both conversion directions run through Convert. Utf8ToCp932 also handles raw bytes:
// RawByteMark wraps a byte as a private-use character, RawByteAt recognises it, and only the text
// between such marks reaches iconv.
uint32_t ScriptNameHash(const std::string& name)
{
    return static_cast<uint32_t>(crc32(0L, reinterpret_cast<const Bytef*>(name.data()), static_cast<uInt>(name.size())));
}

bool IsUtf8(const std::string& s)
{
    size_t i = 0, n = s.size();
    while (i < n) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        // Catches a bad lead byte and a sequence cut off by the end of the text, which also keeps
        // s[i + k] below in range.
        if (len == 0 || i + len > n) return false;
        // C0 and C1 could only start overlong forms of ASCII characters.
        if (len == 2 && c < 0xC2) return false;
        for (int k = 1; k < len; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += len;
    }
    return true;
}

// Converts with iconv; false on any invalid or unmappable input.
static bool Convert(const char* to, const char* from, const std::string& in, std::string& out, size_t* badAt)
{
    out.clear();
    // One descriptor per direction, opened once per thread (opening is costly).
    struct Cached {
        iconv_t cd = (iconv_t)-1;
        ~Cached() { if (cd != (iconv_t)-1) iconv_close(cd); }
    };
    thread_local Cached toSjis, toUtf8;
    // The descriptor is chosen by the target alone, so each target must always be paired with the
    // same source encoding; another pairing would reuse the wrong one.
    Cached& c = std::strcmp(to, "CP932") == 0 ? toSjis : toUtf8;
    if (c.cd == (iconv_t)-1) c.cd = iconv_open(to, from);
    iconv_t cd = c.cd;
    if (cd == (iconv_t)-1) return false;
    // The descriptor outlives the call, so state left by an earlier failed conversion is cleared
    // first.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);   // initial shift state
    char buf[4096];
    char* src = const_cast<char*>(in.data());
    size_t left = in.size();
    bool ok = true;
    while (left > 0) {
        char* dst = buf;
        size_t room = sizeof buf;
        size_t r = iconv(cd, &src, &left, &dst, &room);
        out.append(buf, static_cast<size_t>(dst - buf));
        if (r == (size_t)-1) {
            // Only the buffer was full: iconv has advanced src and left, and the output so far is
            // saved, so the loop goes on from there.
            if (errno == E2BIG) continue;
            ok = false;
            if (badAt) *badAt = in.size() - left;
            break;
        }
    }
    return ok;
}

// Meant for bytes from 0x80 up, the range RawByteAt recognises. 0xFF becomes U+F7FF, stored as EF
// 9F BF.
std::string RawByteMark(unsigned char byte)
{
    uint32_t cp = 0xF700u + byte;   // U+F780..U+F7FF for bytes 0x80..0xFF
    return {static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
            static_cast<char>(0x80 | (cp & 0x3F))};
}

// The byte a raw byte mark at in[i] stands for, or -1 when none starts there.
static int RawByteAt(const std::string& in, size_t i)
{
    if (i + 2 >= in.size() || static_cast<unsigned char>(in[i]) != 0xEF) return -1;
    unsigned char b1 = static_cast<unsigned char>(in[i + 1]), b2 = static_cast<unsigned char>(in[i + 2]);
    if ((b1 != 0x9E && b1 != 0x9F) || (b2 & 0xC0) != 0x80) return -1;
    // Bit 6 comes from the low bit of the second byte and the rest from the third: EF 9F BF gives
    // 0x80 | 0x40 | 0x3F = 0xFF.
    return 0x80 | ((b1 & 1) << 6) | (b2 & 0x3F);
}

bool Utf8ToCp932(const std::string& in, std::string& out, std::string* bad)
{
    out.clear();
    std::string piece;
    size_t from = 0;
    // Scanning byte by byte cannot match inside another character, since EF is never a
    // continuation byte. The pass with i at the end converts the last piece and returns.
    for (size_t i = 0;; ++i) {
        int raw = i < in.size() ? RawByteAt(in, i) : -1;
        if (raw < 0 && i < in.size()) continue;
        // Convert the text before the mark (or the end), then put the byte itself.
        size_t at = 0;
        if (!Convert("CP932", "UTF-8", in.substr(from, i - from), piece, &at)) {
            if (bad) {
                // The character that failed: its UTF-8 bytes.
                at += from;
                size_t end = at + 1;
                while (end < in.size() && (static_cast<unsigned char>(in[end]) & 0xC0) == 0x80) ++end;
                *bad = in.substr(at, end - at);
            }
            return false;
        }
        out += piece;
        if (raw < 0) return true;
        out.push_back(static_cast<char>(raw));
        // Together with the loop's ++i this steps over the three bytes of the mark.
        i += 2;
        from = i + 1;
    }
}

bool Cp932ToUtf8(const std::string& in, std::string& out) { return Convert("UTF-8", "CP932", in, out, nullptr); }

bool WriteFileAtomic(const std::string& path, const std::vector<uint8_t>& bytes, std::string& err)
{
    // The temporary file sits beside the target because rename cannot cross file systems. The
    // process id keeps two running compilers from sharing it.
    std::string tmp = path + ".tmp" + std::to_string(static_cast<long>(getpid()));
    FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) { err = std::strerror(errno); return false; }
    bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // Buffered data may only reach the disk at this point, so a full disk can first show up here.
    if (std::fclose(f) != 0) ok = false;
    if (!ok) { err = std::strerror(errno); std::remove(tmp.c_str()); return false; }
    if (std::rename(tmp.c_str(), path.c_str()) != 0) { err = std::strerror(errno); std::remove(tmp.c_str()); return false; }
    return true;
}

std::string FormatDiag(const CompileDiag& d)
{
    return d.file + ":" + std::to_string(d.line) + ":" + std::to_string(d.column) + ": " + d.message;
}

std::string FormatWarning(const CompileDiag& d)
{
    return d.file + ":" + std::to_string(d.line) + ":" + std::to_string(d.column) + ": warning: " + d.message;
}
