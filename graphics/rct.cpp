// rct.cpp -- the engine's own picture formats: RCT (24-bit, plain or scrambled, with or
// without a difference base) and RC8 (8-bit with palette): headers, the copy-run
// decompressor and its compressor, and the scrambling of TS00 / TS01 blocks.
#include "graphics/graphics.h"
#include <algorithm>
#include <cstring>
#include <zlib.h>

// The magics are the Shift-JIS bytes of "六丁TC00" and its kin, spelt out so that they do
// not depend on the compiler's execution character set.
#define VK_ROKUCHO '\x98', '\x5A', '\x92', '\x9A'
const char kRctMagic[4][9] = {{VK_ROKUCHO, 'T', 'C', '0', '0', 0}, {VK_ROKUCHO, 'T', 'C', '0', '1', 0},
                              {VK_ROKUCHO, 'T', 'S', '0', '0', 0}, {VK_ROKUCHO, 'T', 'S', '0', '1', 0}};
const char kRc8Magic[9] = {VK_ROKUCHO, '8', '_', '0', '0', 0};
#undef VK_ROKUCHO

static uint32_t LE32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
static uint16_t LE16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// Copy-run sources as (dx, dy): dx pixels to the right, |dy| rows up.
struct Offset { int dx, dy; };
static const Offset kRctOffsets[32] = {
    {-1, 0}, {-2, 0}, {-3, 0}, {-4, 0}, {-5, 0}, {-6, 0},
    {3, 1}, {2, 1}, {1, 1}, {0, 1}, {-1, 1}, {-2, 1}, {-3, 1},
    {3, 2}, {2, 2}, {1, 2}, {0, 2}, {-1, 2}, {-2, 2}, {-3, 2},
    {3, 3}, {2, 3}, {1, 3}, {0, 3}, {-1, 3}, {-2, 3}, {-3, 3},
    {2, 4}, {1, 4}, {0, 4}, {-1, 4}, {-2, 4}};
static const Offset kRc8Offsets[16] = {
    {-1, 0}, {-2, 0}, {-3, 0}, {-4, 0},
    {3, 1}, {2, 1}, {1, 1}, {0, 1}, {-1, 1}, {-2, 1}, {-3, 1},
    {2, 2}, {1, 2}, {0, 2}, {-1, 2}, {-2, 2}};

static void PixelOffsets(const Offset* table, int n, int32_t w, int64_t* out)
{
    for (int k = 0; k < n; ++k) out[k] = int64_t(table[k].dx) - int64_t(w) * table[k].dy;
}

bool rct_parse_header(const uint8_t* data, size_t size, RctHeader& h)
{
    h = RctHeader{};
    if (size < 20) return false;
    h.kind = RCT_NONE;
    for (int k = 0; k < 4; ++k)
        if (std::memcmp(data, kRctMagic[k], 8) == 0) h.kind = RCT_TC00 + k;
    if (std::memcmp(data, kRc8Magic, 8) == 0) h.kind = kKindRc8;
    if (h.kind == RCT_NONE) return false;
    h.width = int32_t(LE32(data + 8));
    h.height = int32_t(LE32(data + 12));
    h.size = int32_t(LE32(data + 16));
    if (h.kind == kKindRc8) {
        if (size < 788) return false;
        h.dataOffset = 788;
    } else if (h.kind == RCT_TC01 || h.kind == RCT_TS01) {
        if (size < 22) return false;
        size_t n = LE16(data + 20);
        if (22 + n > size) return false;
        const char* name = reinterpret_cast<const char*>(data + 22);
        h.base.assign(name, strnlen(name, n));
        h.dataOffset = 22 + n;
    } else {
        h.dataOffset = 20;
    }
    return true;
}

// Sizes a decoder accepts: positive, within the page limits, no overflow.
static bool SaneSize(int32_t w, int32_t h)
{
    return w >= 1 && h >= 1 && w <= kMaxPageSide && h <= kMaxPageSide && int64_t(w) * h <= kMaxPagePixels;
}

// Four bytes through a register: source and destination may overlap.
static inline void Move4(uint8_t* d, const uint8_t* s)
{
    uint32_t v;
    std::memcpy(&v, s, 4);
    std::memcpy(d, &v, 4);
}

// The shared decompressor: bpp bytes per pixel, copy runs by the given table.
// Malformed input stops the decoding; the bytes not produced are zeroed. slack is how many
// bytes past the picture the output may take (short runs are then moved 16 bytes at a
// time; what lands past a run is overwritten by the next one).
template <int BPP>
static bool Decompress(const uint8_t* in, size_t inSize, uint8_t* out, int32_t w, int32_t h, size_t slack)
{
    const int64_t total = int64_t(w) * h;
    int64_t offs[32];
    if (BPP == 3) PixelOffsets(kRctOffsets, 32, w, offs);
    else PixelOffsets(kRc8Offsets, 16, w, offs);
    uint8_t* const outEnd = out + size_t(total) * BPP + slack;
    int64_t pos = 0;
    size_t ip = 0;
    bool ok = true;
    if (inSize < size_t(BPP)) ok = false;
    else { std::memcpy(out, in, BPP); ip = BPP; pos = 1; }
    while (ok && pos < total) {
        if (ip >= inSize) { ok = false; break; }
        uint8_t c = in[ip++];
        int64_t n;
        uint8_t* d = out + pos * BPP;
        if (c < 128) {
            if (c == 127) {
                if (ip + 2 > inSize) { ok = false; break; }
                n = LE16(in + ip) + 128;
                ip += 2;
            } else {
                n = c + 1;
            }
            if (n > total - pos) { n = total - pos; ok = false; }
            size_t bytes = size_t(n) * BPP;
            if (bytes > inSize - ip) { ok = false; break; }
            if (bytes <= 16 && inSize - ip >= 16 && size_t(outEnd - d) >= 16) std::memcpy(d, in + ip, 16);
            else std::memcpy(d, in + ip, bytes);
            ip += bytes;
            pos += n;
        } else {
            int k;
            if (BPP == 3) {
                int count = c & 3;
                k = (c >> 2) & 31;
                if (count == 3) {
                    if (ip + 2 > inSize) { ok = false; break; }
                    n = LE16(in + ip) + 4;
                    ip += 2;
                } else {
                    n = count + 1;
                }
            } else {
                int count = c & 7;
                k = (c >> 3) & 15;
                if (count == 7) {
                    if (ip + 2 > inSize) { ok = false; break; }
                    n = LE16(in + ip) + 10;
                    ip += 2;
                } else {
                    n = count + 3;
                }
            }
            int64_t src = pos + offs[k];
            // The source must lie in what is already produced (narrow pictures make some
            // table entries point forwards).
            if (offs[k] >= 0 || src < 0) { ok = false; break; }
            if (n > total - pos) { n = total - pos; ok = false; }
            const uint8_t* s = out + src * BPP;
            size_t bytes = size_t(n) * BPP;
            size_t dist = size_t(pos - src) * BPP;
            if (BPP == 3 && n <= 3 && size_t(outEnd - d) >= 16) {
                // Short runs, the common case: three pixels moved as 4-byte words in order
                // (each word's fourth byte is the next pixel's first, rewritten at once), so
                // a run of any length up to three and any distance takes the same path.
                Move4(d, s);
                Move4(d + 3, s + 3);
                Move4(d + 6, s + 6);
            } else if (dist >= 16 && size_t(outEnd - d) >= (bytes + 15) / 16 * 16) {
                // Each 16-byte step reads only output made before it.
                for (size_t i = 0; i < bytes; i += 16) std::memcpy(d + i, s + i, 16);
            } else if (dist >= bytes) {
                std::memcpy(d, s, bytes);
            } else {
                // Overlapping its own output: repeat the pattern in steps of the distance.
                for (size_t i = 0; i < bytes;) {
                    size_t chunk = std::min(dist, bytes - i);
                    std::memcpy(d + i, s + i, chunk);
                    i += chunk;
                }
            }
            pos += n;
        }
    }
    if (pos < total) std::memset(out + pos * BPP, 0, size_t(total - pos) * BPP);
    return ok;
}

bool rct_decompress(const uint8_t* in, size_t inSize, uint8_t* out, int32_t w, int32_t h)
{
    return SaneSize(w, h) && Decompress<3>(in, inSize, out, w, h, 0);
}
bool rc8_decompress(const uint8_t* in, size_t inSize, uint8_t* out, int32_t w, int32_t h)
{
    return SaneSize(w, h) && Decompress<1>(in, inSize, out, w, h, 0);
}

// Bytes of a page's pixel block behind the packed picture: the row padding plus the 32
// spare bytes every vk_malloc block has.
static size_t PageSlack(const Page* p, size_t bpp)
{
    return page_bytes(p) - bpp * size_t(p->width) * p->height + 32;
}

// A command of three bytes makes at most 65545 pixels: a picture larger than its block could
// ever fill is refused before any page is made for it.
static bool BlockCanFill(const RctHeader& h, size_t blockSize)
{
    return int64_t(h.width) * h.height <= int64_t(blockSize / 3 + 1) * 65545 + 1;
}

// Packed rows -> page rows, from the last row upwards so nothing is overwritten early.
static void SpreadRows(Page* p, size_t rowBytes)
{
    if (size_t(p->stride) == rowBytes) return;
    for (int32_t y = p->height - 1; y >= 0; --y)
        std::memmove(p->pixels + size_t(y) * p->stride, p->pixels + size_t(y) * rowBytes, rowBytes);
}

// The compressed block as the file holds it: the stated size, cut to what the file has.
static const uint8_t* Block(const uint8_t* data, size_t size, const RctHeader& h, size_t* blockSize, std::string* error)
{
    size_t avail = size - h.dataOffset;
    size_t want = h.size < 0 ? 0 : size_t(h.size);
    if (want > avail) {
        if (error) *error = "file shorter than its header states";
        want = avail;
    }
    *blockSize = want;
    return data + h.dataOffset;
}

Page* rct_decode(const uint8_t* data, size_t size, std::string* error)
{
    if (error) error->clear();
    RctHeader h;
    if (!rct_parse_header(data, size, h) || h.kind == kKindRc8) { if (error) *error = "not an RCT picture"; return nullptr; }
    if (!SaneSize(h.width, h.height)) { if (error) *error = "picture size out of range"; return nullptr; }
    size_t n;
    const uint8_t* block = Block(data, size, h, &n, error);
    if (!BlockCanFill(h, n)) { if (error) *error = "picture larger than its data"; return nullptr; }
    std::vector<uint8_t> plain;
    if (h.kind == RCT_TS00 || h.kind == RCT_TS01) {
        plain.assign(block, block + n);
        pic_scramble(plain.data(), plain.size(), pic_key());
        if (n < 2 || plain[n - 2] != kScrambleMarker[0] || plain[n - 1] != kScrambleMarker[1]) {
            if (error && error->empty()) *error = "wrong key";
            return page_create(h.width, h.height, PAGE_24, false, true);
        }
        block = plain.data();
        n -= 2;
    }
    Page* p = page_create(h.width, h.height, PAGE_24, false, false);
    if (!Decompress<3>(block, n, p->pixels, h.width, h.height, PageSlack(p, 3)) && error && error->empty()) *error = "damaged compressed data";
    SpreadRows(p, 3 * size_t(h.width));
    return p;
}

Page* rc8_decode(const uint8_t* data, size_t size, std::string* error)
{
    if (error) error->clear();
    RctHeader h;
    if (!rct_parse_header(data, size, h) || h.kind != kKindRc8) { if (error) *error = "not an RC8 picture"; return nullptr; }
    if (!SaneSize(h.width, h.height)) { if (error) *error = "picture size out of range"; return nullptr; }
    size_t n;
    const uint8_t* block = Block(data, size, h, &n, error);
    if (!BlockCanFill(h, n)) { if (error) *error = "picture larger than its data"; return nullptr; }
    Page* p = page_create(h.width, h.height, PAGE_8, false, false);
    for (int i = 0; i < 256; ++i) {
        const uint8_t* t = data + 20 + 3 * i;
        uint8_t* e = p->palette + 4 * i;
        e[0] = t[0]; e[1] = t[1]; e[2] = t[2]; e[3] = 0;
    }
    if (!Decompress<1>(block, n, p->pixels, h.width, h.height, PageSlack(p, 1)) && error && error->empty()) *error = "damaged compressed data";
    SpreadRows(p, size_t(h.width));
    return p;
}

// ---- compressor ------------------------------------------------------------------------
// Greedy longest match over the copy-run table, with one step of look-ahead: a short match
// is given up for a literal when the next position has a clearly longer one.
template <int BPP>
struct Compressor {
    const uint8_t* px;
    int64_t total;
    int64_t offs[32];
    int nOffs;
    int minRun;      // shortest copy run the format can say
    int64_t maxRun;  // longest copy run of one command
    std::vector<uint8_t> out;

    bool Same(int64_t a, int64_t b) const
    {
        if (BPP == 1) return px[a] == px[b];
        const uint8_t* p = px + a * 3;
        const uint8_t* q = px + b * 3;
        return p[0] == q[0] && p[1] == q[1] && p[2] == q[2];
    }

    void Best(int64_t pos, int* bestK, int64_t* bestLen) const
    {
        *bestK = -1;
        *bestLen = 0;
        int64_t limit = std::min<int64_t>(maxRun, total - pos);
        for (int k = 0; k < nOffs; ++k) {
            int64_t src = pos + offs[k];
            if (offs[k] >= 0 || src < 0) continue;
            if (!Same(src, pos)) continue;
            int64_t len = 1;
            if (BPP == 1) {
                while (len < limit && px[src + len] == px[pos + len]) ++len;
            } else {
                const uint8_t* a = px + src * 3;
                const uint8_t* b = px + pos * 3;
                int64_t lb = limit * 3, i = 3;
                while (i < lb && a[i] == b[i]) ++i;
                len = i / 3;
            }
            if (len > *bestLen) { *bestLen = len; *bestK = k; if (len == limit) break; }
        }
        if (*bestLen < minRun) { *bestK = -1; *bestLen = 0; }
    }

    void Literal(int64_t start, int64_t n)
    {
        while (n > 0) {
            int64_t chunk;
            if (n >= 128) {
                chunk = std::min<int64_t>(n, 65535 + 128);
                out.push_back(127);
                out.push_back(uint8_t(chunk - 128));
                out.push_back(uint8_t((chunk - 128) >> 8));
            } else {
                chunk = n;
                out.push_back(uint8_t(chunk - 1));
            }
            out.insert(out.end(), px + start * BPP, px + (start + chunk) * BPP);
            start += chunk;
            n -= chunk;
        }
    }

    void Copy(int k, int64_t n)
    {
        if (BPP == 3) {
            if (n <= 3) { out.push_back(uint8_t(0x80 | k << 2 | (n - 1))); return; }
            out.push_back(uint8_t(0x80 | k << 2 | 3));
            out.push_back(uint8_t(n - 4));
            out.push_back(uint8_t((n - 4) >> 8));
        } else {
            if (n <= 9) { out.push_back(uint8_t(0x80 | k << 3 | (n - 3))); return; }
            out.push_back(uint8_t(0x80 | k << 3 | 7));
            out.push_back(uint8_t(n - 10));
            out.push_back(uint8_t((n - 10) >> 8));
        }
    }

    // Bytes a copy of n pixels costs.
    static int CopyCost(int64_t n) { return BPP == 3 ? (n <= 3 ? 1 : 3) : (n <= 9 ? 1 : 3); }

    int breakLiteral = 1;   // shortest copy that may interrupt a literal run

    // Shortest parse (costs in sixteenths of a byte, plus a small charge per command so that
    // ties go to fewer, longer commands, which also decode faster). Walks backwards: C[i] is
    // the cheapest coding of pixels i.. with no literal run open, D[i] with one open; the
    // copy lengths worth trying at each offset are the longest the short form can say and
    // the longest match (the cost of the rest never grows as it gets shorter).
    void RunOptimal(int penalty)
    {
        const int shortMax = BPP == 3 ? 3 : 9;
        const int64_t n = total;
        std::vector<uint32_t> C(size_t(n) + 1, 0), D(size_t(n) + 1, 0);
        std::vector<uint8_t> litC(size_t(n) + 1, 0), litD(size_t(n) + 1, 0), bestK(size_t(n) + 1, 0);
        std::vector<uint32_t> bestL(size_t(n) + 1, 0);
        int64_t L[32] = {0};
        for (int64_t i = n - 1; i >= 1; --i) {
            uint32_t copy = UINT32_MAX;
            for (int k = 0; k < nOffs; ++k) {
                int64_t src = i + offs[k];
                L[k] = (offs[k] < 0 && src >= 0 && Same(src, i)) ? std::min<int64_t>(L[k] + 1, maxRun) : 0;
                if (L[k] < minRun) continue;
                int64_t l1 = std::min<int64_t>(L[k], shortMax);
                uint32_t c1 = 16 + uint32_t(penalty) + C[size_t(i + l1)];
                if (c1 < copy) { copy = c1; bestK[size_t(i)] = uint8_t(k); bestL[size_t(i)] = uint32_t(l1); }
                if (L[k] > shortMax) {
                    uint32_t c2 = 48 + uint32_t(penalty) + C[size_t(i + L[k])];
                    if (c2 < copy) { copy = c2; bestK[size_t(i)] = uint8_t(k); bestL[size_t(i)] = uint32_t(L[k]); }
                }
            }
            uint32_t contD = 16 * BPP + D[size_t(i) + 1];
            uint32_t openC = 16 * BPP + 16 + uint32_t(penalty) + D[size_t(i) + 1];
            litD[size_t(i)] = contD <= copy;
            D[size_t(i)] = litD[size_t(i)] ? contD : copy;
            litC[size_t(i)] = openC <= copy;
            C[size_t(i)] = litC[size_t(i)] ? openC : copy;
        }
        out.insert(out.end(), px, px + BPP);
        int64_t i = 1, litStart = 1;
        bool open = false;
        while (i < n) {
            bool lit = open ? litD[size_t(i)] : litC[size_t(i)];
            if (lit) {
                if (!open) { litStart = i; open = true; }
                ++i;
                continue;
            }
            if (open) { Literal(litStart, i - litStart); open = false; }
            Copy(bestK[size_t(i)], bestL[size_t(i)]);
            i += bestL[size_t(i)];
        }
        if (open) Literal(litStart, i - litStart);
    }

    void Run(int32_t w)
    {
        out.insert(out.end(), px, px + BPP);
        int64_t pos = 1, litStart = 1;
        int k, nk;
        int64_t len, nlen;
        while (pos < total) {
            Best(pos, &k, &len);
            if (k >= 0 && pos + 1 < total && len < 8) {
                Best(pos + 1, &nk, &nlen);
                // Saving of the later match against the literal pixel it costs.
                if (nk >= 0 && nlen > len + 1 && nlen * BPP - CopyCost(nlen) > len * BPP - CopyCost(len) + BPP) k = -1;
            }
            // A one-pixel copy in the middle of literals saves a byte but costs two commands
            // (and the decoder's time): keep it only where no literal run is open.
            if (k >= 0 && len < breakLiteral && pos > litStart) k = -1;
            if (k < 0) { ++pos; continue; }
            Literal(litStart, pos - litStart);
            Copy(k, len);
            pos += len;
            litStart = pos;
        }
        Literal(litStart, pos - litStart);
        (void)w;
    }
};

int g_rctParse = 2;   // 0 greedy; otherwise the shortest parse with this command charge

// The shortest parse needs about 15 bytes per pixel: very large pictures take the greedy one.
template <int BPP>
static void Parse(Compressor<BPP>& c, int32_t w)
{
    if (g_rctParse > 0 && c.total <= (16ll << 20)) c.RunOptimal(g_rctParse);
    else c.Run(w);
}

std::vector<uint8_t> rct_compress(const uint8_t* pixels, int32_t w, int32_t h)
{
    Compressor<3> c;
    c.px = pixels;
    c.total = int64_t(w) * h;
    c.nOffs = 32;
    c.minRun = 1;
    c.maxRun = 65535 + 4;
    PixelOffsets(kRctOffsets, 32, w, c.offs);
    if (c.total > 0) Parse(c, w);
    return std::move(c.out);
}

std::vector<uint8_t> rc8_compress(const uint8_t* pixels, int32_t w, int32_t h)
{
    Compressor<1> c;
    c.px = pixels;
    c.total = int64_t(w) * h;
    c.nOffs = 16;
    c.minRun = 3;
    c.maxRun = 65535 + 10;
    PixelOffsets(kRc8Offsets, 16, w, c.offs);
    if (c.total > 0) Parse(c, w);
    return std::move(c.out);
}

// ---- scrambling ------------------------------------------------------------------------
// Key word i is the CRC-32 (zlib) of the password bytes followed by i as four
// little-endian bytes; the key block is the 256 words, little-endian.
void pic_key_from_password(const char* password, uint8_t key[1024])
{
    size_t n = std::strlen(password);
    uLong base = crc32(0L, reinterpret_cast<const Bytef*>(password), uInt(n));
    for (uint32_t i = 0; i < 256; ++i) {
        uint8_t idx[4] = {uint8_t(i), uint8_t(i >> 8), uint8_t(i >> 16), uint8_t(i >> 24)};
        uint32_t word = uint32_t(crc32(base, idx, 4));
        key[4 * i] = uint8_t(word);
        key[4 * i + 1] = uint8_t(word >> 8);
        key[4 * i + 2] = uint8_t(word >> 16);
        key[4 * i + 3] = uint8_t(word >> 24);
    }
}

static uint8_t g_picKey[1024];   // zeros until a password is set
const uint8_t* pic_key() { return g_picKey; }
void pic_set_password_text(const char* password)
{
    if (!password || !*password) return;
    pic_key_from_password(password, g_picKey);
}

void pic_scramble(uint8_t* block, size_t size, const uint8_t key[1024])
{
    // Whole 1024-byte blocks eight bytes at a time (the compiler widens this further),
    // the rest byte by byte: the same bytes either way.
    size_t i = 0;
    for (; i + 1024 <= size; i += 1024)
        for (size_t j = 0; j < 1024; j += 8) {
            uint64_t a, b;
            std::memcpy(&a, block + i + j, 8);
            std::memcpy(&b, key + j, 8);
            a ^= b;
            std::memcpy(block + i + j, &a, 8);
        }
    for (; i < size; ++i) block[i] ^= key[i & 1023];
}
