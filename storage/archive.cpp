// archive.cpp -- name keys, the name hashes, archive loading with its validation, lookup and
// the writer's layout.
#include "storage/archive.h"
#include "platform/base.h"
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <strings.h>
#include <sys/stat.h>

// Handles the archive format from both sides: it turns file names into hashed keys, loads and
// checks an archive's index, finds entries in it and lays out new archives. On loading,
// ArcLoadFile opens the file and ArcLoadStream reads the index twice, first to check it against
// the file length, then to keep it for ArcFind. On writing, ArcPlan hashes, sorts and places the
// files, ArcHeaderAndIndex turns that plan into bytes, and ArcBuildMemory appends the contents in
// the same order. Both sides depend on the same name key and on entries standing in ascending hash
// order.
const char kArcMagic[3][16] = {"VelkinArcV1.000", "VelkinArcV2.000", "VelkinArcV3.000"};

static inline bool IsSep(unsigned char c) { return c == '\\' || c == '/'; }

// Gives the byte index just after the last separator or drive colon: 7 for "C:\bgm\a.ogg". A name
// that ends in a separator gives its own length, so its base name is empty.
size_t ArcBaseNameStart(const char* name)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(name);
    size_t start = 0, i = 0;
    if (((p[0] | 0x20) >= 'a' && (p[0] | 0x20) <= 'z') && p[1] == ':') start = i = 2;   // drive
    while (p[i]) {
        // The second byte of a Shift-JIS character can be 0x5C, the backslash, so pairs are
        // stepped over whole. The check on p[i + 1] keeps a lone lead byte at the end from
        // carrying the scan past the terminator.
        if (SjisLead(p[i]) && p[i + 1]) { i += 2; continue; }
        if (IsSep(p[i])) start = i + 1;
        ++i;
    }
    return start;
}

bool ArcHasFolderPart(const char* name)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(name);
    for (size_t i = 0; p[i];) {
        if (SjisLead(p[i]) && p[i + 1]) { i += 2; continue; }
        if (IsSep(p[i])) return true;
        ++i;
    }
    return false;
}

// True only when a whole part is exactly "..": "a/../b" matches, "..a" does not. The terminator is
// handled like a separator so that the last part is tested too.
bool ArcHasParentPart(const char* name)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(name);
    size_t partStart = 0;
    for (size_t i = 0;; ++i) {
        bool end = p[i] == 0;
        // 0x2F is no valid second byte in Shift-JIS, so a slash after a lead byte still ends the
        // part. The loop's own ++i takes the second step over a pair.
        if (!end && SjisLead(p[i]) && p[i + 1] && p[i + 1] != '/') { ++i; continue; }
        if (end || IsSep(p[i])) {
            if (i - partStart == 2 && p[partStart] == '.' && p[partStart + 1] == '.') return true;
            if (end) return false;
            partStart = i + 1;
        }
    }
}

// Without the pair skip, a second byte between 0x41 and 0x5A would be changed as if it were a
// capital, giving a different character.
std::string ArcLowerSjis(const char* text, size_t len)
{
    std::string out(text, len);
    for (size_t i = 0; i < len;) {
        unsigned char c = static_cast<unsigned char>(out[i]);
        if (SjisLead(c) && i + 1 < len) { i += 2; continue; }
        if (c >= 'A' && c <= 'Z') out[i] = static_cast<char>(c + 32);
        ++i;
    }
    return out;
}

// Folder and ASCII case drop out of the key: "BGM\Title.OGG" and "title.ogg" both give
// "title.ogg". Files of the same name in different folders therefore clash in ArcPlan.
std::string ArcNameKey(const char* name)
{
    const char* base = name + ArcBaseNameStart(name);
    return ArcLowerSjis(base, std::strlen(base));
}

uint32_t ArcHash32(const std::string& key) { return NameHash(key.data(), key.size()); }

// The right-shifting 64-bit CRC: the constant is used as written, not reflected.
static const uint64_t* Crc64Table()
{
    static const uint64_t* table = [] {
        static uint64_t t[256];
        for (uint64_t i = 0; i < 256; ++i) {
            uint64_t v = i;
            // The XOR comes before the shift, unlike the usual reflected form, which shifts first.
            // Swapping the two would change the hashes and existing entries would no longer be
            // found.
            for (int k = 0; k < 8; ++k) v = (v & 1) ? (v ^ 0x85E1C3D753D46D27ull) >> 1 : v >> 1;
            t[i] = v;
        }
        return t;
    }();
    return table;
}

// Starts from all ones and inverts at the end, so empty input hashes to 0.
uint64_t ArcHash64(const void* data, size_t len)
{
    const uint64_t* t = Crc64Table();
    const unsigned char* p = static_cast<const unsigned char*>(data);
    uint64_t crc = ~0ull;
    for (size_t i = 0; i < len; ++i) crc = (crc >> 8) ^ t[(p[i] ^ crc) & 0xFF];
    return ~crc;
}

static uint32_t Le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
static void Put32(uint8_t* p, uint32_t v) { for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i)); }

// The index is read in pieces of this many records: the first pass finds the end of the data
// and checks it before anything is kept, so a damaged count never costs more than a piece.
constexpr size_t kIndexPiece = 4096;

// Reads the index records in pieces and hands each record to take(i, record); false when the
// file gives fewer bytes than the index needs, or when take refuses a record.
template <class Take>
static bool ReadIndex(FILE* f, uint64_t records, uint64_t recSize, std::vector<uint8_t>& buf, Take take)
{
    // Seeking here lets the loader run both passes over the same stream.
    if (std::fseek(f, static_cast<long>(kArcHeaderSize), SEEK_SET) != 0) return false;
    for (uint64_t done = 0; done < records;) {
        size_t piece = static_cast<size_t>(std::min<uint64_t>(records - done, kIndexPiece));
        // The buffer is reused for each piece, so take must copy what it needs from the record
        // before it returns. 10000 records come as 4096, 4096 and 1808.
        buf.resize(piece * recSize);
        if (std::fread(buf.data(), 1, buf.size(), f) != buf.size()) return false;
        for (size_t j = 0; j < piece; ++j, ++done)
            if (!take(done, buf.data() + j * recSize)) return false;
    }
    return true;
}

ArcLoadStatus ArcLoadStream(FILE* f, uint64_t fileSize, ArcIndex& out, std::string& why)
{
    out = ArcIndex{};
    // Drops any entries already gathered, so a failed load leaves none behind to search.
    auto damaged = [&](const char* reason) { why = reason; out.entries = {}; return ARC_DAMAGED; };
    if (std::fseek(f, 0, SEEK_SET) != 0) return damaged("cannot read the header");
    if (std::fread(out.header, 1, kArcHeaderSize, f) != kArcHeaderSize) return damaged("header shorter than 28 bytes");
    // The 16 bytes compared include the terminating zero after the 15 characters.
    for (int v = 0; v < 3; ++v)
        if (std::memcmp(out.header, kArcMagic[v], 16) == 0) { out.version = v + 1; break; }
    if (!out.version) return damaged("unknown magic");
    uint32_t n = Le32(out.header + 16);
    if (n == 0) return damaged("no entries");
    const int version = out.version;
    uint64_t recSize = version == 1 ? 8 : version == 2 ? 12 : 16;
    // Version 1 records hold only a hash and an offset, so one extra record marks where the last
    // entry ends.
    uint64_t records = version == 1 ? uint64_t(n) + 1 : n;
    uint64_t indexEnd = kArcHeaderSize + records * recSize;
    // The index must fit in the file before anything is read or allocated for it.
    if (indexEnd > fileSize) return damaged("index longer than the file");
    // The kind tells which name hash the entries hold: 32-bit in versions 1 and 2, 64-bit in
    // version 3. ArcPlan makes the same choice.
    out.kind = version == 3 ? 2 : 1;

    auto decode = [version](const uint8_t* r) {
        ArcEntry e{};
        if (version == 3) {
            e.hash = Le32(r) | (uint64_t(Le32(r + 4)) << 32);
            e.offset = Le32(r + 8);
            e.size = Le32(r + 12);
        } else {
            e.hash = Le32(r);
            e.offset = Le32(r + 4);
            e.size = version == 2 ? Le32(r + 8) : 0;   // V1: from the next record's offset
        }
        return e;
    };

    // First pass: L of the end rule (V1: the sentinel's offset, with every entry ending no
    // earlier than it starts; V2 and V3: the largest offset + size).
    std::vector<uint8_t> buf;
    uint64_t end = 0;
    uint32_t prevOffset = 0;
    const char* bad = nullptr;
    // Equal neighbouring offsets pass in version 1, as they mean an empty entry. When a record is
    // refused, bad holds the reason; if it is still null, the read itself came up short.
    bool whole = ReadIndex(f, records, recSize, buf, [&](uint64_t i, const uint8_t* r) {
        ArcEntry e = decode(r);
        if (version == 1) {
            if (i > 0 && e.offset < prevOffset) { bad = "entry ends before it starts"; return false; }
            prevOffset = e.offset;
            if (i == n) end = e.offset;
        } else {
            end = std::max(end, uint64_t(e.offset) + e.size);
        }
        return true;
    });
    if (!whole) return damaged(bad ? bad : "index cut short");
    // End rule: the file is exactly L bytes long; one byte is readable at L - 1, none after it.
    if (end == 0 || end != fileSize) return damaged("length differs from the end of the data");
    // Tests the stream itself and not just the fileSize passed in. end is at least 1 here, so end
    // - 1 cannot wrap.
    if (std::fseek(f, static_cast<long>(end - 1), SEEK_SET) != 0) return damaged("length differs from the end of the data");
    uint8_t b;
    if (std::fread(&b, 1, 1, f) != 1 || std::fread(&b, 1, 1, f) != 0) return damaged("length differs from the end of the data");

    // Second pass: the in-memory index (V1 gets its sizes and loses the sentinel).
    out.entries.reserve(n);
    // In version 1 each record closes the one before it: offsets 52, 152, 152 give sizes 100 and
    // 0, and the third record is the sentinel. It has index n, so it is not stored.
    whole = ReadIndex(f, records, recSize, buf, [&](uint64_t i, const uint8_t* r) {
        ArcEntry e = decode(r);
        if (version == 1 && i > 0) {
            ArcEntry& last = out.entries.back();
            if (e.offset < last.offset) return false;   // the file changed under the first pass
            last.size = e.offset - last.offset;
        }
        if (i < n) out.entries.push_back(e);
        return true;
    });
    if (!whole || out.entries.size() != n) return damaged("index changed while it was read");
    // The file may have changed between the passes: every entry must still lie inside it.
    for (const ArcEntry& e : out.entries)
        if (uint64_t(e.offset) + e.size > fileSize) return damaged("index changed while it was read");
    out.end = end;
    return ARC_LOADED;
}

// A file that cannot be opened is ARC_MISSING with the system's reason, while a folder or device
// is ARC_DAMAGED. In both cases out stays as it was.
ArcLoadStatus ArcLoadFile(const char* nativePath, ArcIndex& out, std::string& why)
{
    FILE* f = std::fopen(nativePath, "rb");
    if (!f) { why = std::strerror(errno); return ARC_MISSING; }
    struct stat st;
    if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
        std::fclose(f);
        why = "not a regular file";
        return ARC_DAMAGED;
    }
    ArcLoadStatus s = ArcLoadStream(f, static_cast<uint64_t>(st.st_size), out, why);
    std::fclose(f);
    return s;
}

// Binary search, so the entries must ascend by hash as unsigned values. The result points into
// index.entries and is valid only while that vector is unchanged.
const ArcEntry* ArcFind(const ArcIndex& index, uint64_t hash)
{
    size_t lo = 0, hi = index.entries.size();
    while (lo < hi) {
        size_t mid = lo + (hi - lo) / 2;
        uint64_t h = index.entries[mid].hash;
        if (h == hash) return &index.entries[mid];
        if (h < hash) lo = mid + 1; else hi = mid;
    }
    return nullptr;
}

// Fills in key, hash and offset and reorders items. After a false return the items may already be
// changed in part.
bool ArcPlan(int version, std::vector<ArcPlanItem>& items, std::string& err)
{
    if (version < 1 || version > 3) { err = "unknown archive version " + std::to_string(version); return false; }
    if (items.empty()) { err = "an archive needs at least one file"; return false; }
    int kind = version == 3 ? 2 : 1;
    for (ArcPlanItem& it : items) {
        it.key = ArcNameKey(it.name.c_str());
        if (it.key.empty()) { err = "\"" + (it.label.empty() ? it.name : it.label) + "\" has no file name"; return false; }
        it.hash = ArcKeyHash(kind, it.key);
    }
    // Sorting serves ArcFind and also brings equal hashes together, so comparing neighbours finds
    // each clash. Being stable, it names clashing files in their input order.
    std::stable_sort(items.begin(), items.end(), [](const ArcPlanItem& a, const ArcPlanItem& b) { return a.hash < b.hash; });
    for (size_t i = 1; i < items.size(); ++i) {
        const ArcPlanItem& a = items[i - 1];
        const ArcPlanItem& b = items[i];
        if (a.hash != b.hash) continue;
        const std::string& la = a.label.empty() ? a.name : a.label;
        const std::string& lb = b.label.empty() ? b.name : b.label;
        if (a.key == b.key) err = "\"" + la + "\" and \"" + lb + "\" have the same key";
        else err = "\"" + la + "\" and \"" + lb + "\" have the same name hash";
        return false;
    }
    uint64_t recSize = version == 1 ? 8 : version == 2 ? 12 : 16;
    // Data starts right after the index and is packed without gaps. With a 28-byte header, two
    // version 2 files of 100 and 50 bytes go to 52 and 152, and the archive ends at 202.
    uint64_t pos = kArcHeaderSize + (items.size() + (version == 1 ? 1 : 0)) * recSize;
    for (ArcPlanItem& it : items) {
        // The end of each file is checked, not just its start, because the version 1 sentinel must
        // hold the final end in 32 bits.
        if (pos + it.size > 0xFFFFFFFFull) { err = "the archive would pass 4 GiB at \"" + (it.label.empty() ? it.name : it.label) + "\""; return false; }
        it.offset = static_cast<uint32_t>(pos);
        pos += it.size;
    }
    return true;
}

// Expects items as a successful ArcPlan left them for the same version, since the offsets already
// count this index's size.
std::vector<uint8_t> ArcHeaderAndIndex(int version, const std::vector<ArcPlanItem>& items)
{
    size_t recSize = version == 1 ? 8 : version == 2 ? 12 : 16;
    size_t records = items.size() + (version == 1 ? 1 : 0);
    std::vector<uint8_t> out(kArcHeaderSize + records * recSize, 0);
    std::memcpy(out.data(), kArcMagic[version - 1], 16);
    Put32(out.data() + 16, static_cast<uint32_t>(items.size()));
    uint8_t* r = out.data() + kArcHeaderSize;
    uint32_t end = static_cast<uint32_t>(out.size());
    for (const ArcPlanItem& it : items) {
        if (version == 3) {
            Put32(r, static_cast<uint32_t>(it.hash));
            Put32(r + 4, static_cast<uint32_t>(it.hash >> 32));
            Put32(r + 8, it.offset);
            Put32(r + 12, static_cast<uint32_t>(it.size));
        } else {
            Put32(r, static_cast<uint32_t>(it.hash));
            Put32(r + 4, it.offset);
            if (version == 2) Put32(r + 8, static_cast<uint32_t>(it.size));
        }
        end = static_cast<uint32_t>(it.offset + it.size);
        r += recSize;
    }
    if (version == 1) Put32(r + 4, end);   // the sentinel: its hash stays 0
    return out;
}

bool ArcBuildMemory(int version, const std::vector<std::pair<std::string, std::string>>& files,
                    std::string& out, std::string& err)
{
    std::vector<ArcPlanItem> items(files.size());
    for (size_t i = 0; i < files.size(); ++i) {
        items[i].name = files[i].first;
        items[i].size = files[i].second.size();
        // ArcPlan reorders the items, so each one remembers which input holds its contents.
        items[i].source = i;
    }
    if (!ArcPlan(version, items, err)) return false;
    std::vector<uint8_t> head = ArcHeaderAndIndex(version, items);
    out.assign(head.begin(), head.end());
    // Appending in plan order is what makes the contents land at the planned offsets.
    for (const ArcPlanItem& it : items) out += files[it.source].second;
    return true;
}

// ---- the name-cache rules for what a folder holds --------------------------------------------
bool ArcSkipFolder(const std::string& name)
{
    // The empty test must come first, as back() needs a character. The final dot also covers "."
    // and "..".
    if (name.empty() || name.back() == '.') return true;
    if (strcasecmp(name.c_str(), "debuginfo") == 0 || strcasecmp(name.c_str(), "mdb") == 0) return true;
    return name.find("backup") != std::string::npos;   // case-sensitive on purpose
}

// The dot is part of the result: "a.tar.gz" gives ".gz". A name without a dot gives an empty
// string, which matches nothing in ArcSkipFile's list.
std::string ArcLastExtension(const std::string& name)
{
    size_t dot = name.find_last_of('.');
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

// The whole extension must match, in either case: "A.DB" is skipped, "a.dbx" is kept.
bool ArcSkipFile(const std::string& name)
{
    static const char* const kSkip[] = {".lnk", ".exe", ".com", ".dll", ".log", ".sue", ".vix", ".mdb", ".vkh", ".db", ".bat"};
    std::string ext = ArcLastExtension(name);
    for (const char* s : kSkip) if (strcasecmp(ext.c_str(), s) == 0) return true;
    return false;
}

