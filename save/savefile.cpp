// savefile.cpp -- the readers of save files and of the system file: every count, offset and
// size is checked against the bytes that are there before anything is taken from them.
#include "save/savefile.h"
#include "vm/vm.h"
#include <cstdio>
#include <cstring>

// Turns the raw bytes of a save or system file into a view whose pointers lie inside the caller's
// buffer, so that buffer must outlive the view. ParseSaveFile takes the fixed header, then walks
// thumbnail, frames, three record tables and the data area, after checking that their sizes
// together fit the file. ReadRecords hands each string or array record to CheckBlock, and one map
// of checked blocks serves all tables of a file. A failure returns false with the reason in why,
// and the view may then be partly filled.
bool HasSaveSignature(const uint8_t* data, size_t size)
{
    return size >= kSaveHeaderBytes && std::memcmp(data, kSaveSignature, sizeof kSaveSignature) == 0;
}

// Takes integers only, so a format may hold up to three %lld and no %s; callers join names on as
// std::string. Unused arguments are passed as 0 and ignored.
static std::string Format(const char* fmt, long long a, long long b = 0, long long c = 0)
{
    char buf[200];
    std::snprintf(buf, sizeof buf, fmt, a, b, c);
    return buf;
}

// The element count of an array block's dimensions, or -1 when a dimension is below 1 or the
// product is more than an array may hold.
static int64_t ElementCount(const uint8_t* dims)
{
    int64_t n = 1;
    for (int i = 0; i < 3; ++i) {
        int32_t d = GetI32(dims + 4 * i);
        if (d < 1) return -1;
        n *= d;
        // Tested after every factor, not once at the end: three dimensions of 2147483647 multiply
        // to about 2^93, which would overflow 64 bits before a final test could see it.
        if (n > kMaxArrayElements) return -1;
    }
    return n;
}

bool CheckBlock(const uint8_t* area, uint32_t areaSize, int32_t type, uint32_t offset,
                std::unordered_map<uint64_t, bool>& checked, std::string& why)
{
    // The offset is widened before the shift, so none of its bits are lost, and the low three bits
    // are left for the type. One offset used under two types is therefore checked once for each.
    uint64_t key = (uint64_t(offset) << 3) | uint64_t(type);
    // Only blocks that passed are entered, so being present is enough and the stored bool is not
    // read.
    if (checked.count(key)) return true;
    // Widened to 64 bits so the sums below cannot wrap: in 32 bits, offset 0xFFFFFFFF + 12 would
    // give 11 and pass as inside the area.
    uint64_t off = offset, end = areaSize;
    switch (type) {
    case VT_STRING: {
        if (off + 12 > end) { why = Format("a string at data offset %lld lies outside the data area of %lld bytes", off, end); return false; }
        int32_t n = GetI32(area + off + 8);
        // The size counts the NUL, so an empty string has size 1. Refusing 0 and negatives here
        // also keeps the cast and the n - 1 index below valid.
        if (n < 1) { why = Format("the string at data offset %lld has size %lld", off, n); return false; }
        // Ending exactly at the area's end is allowed: in an area of 20 bytes, a string at offset
        // 0 may have size 8 but not 9.
        if (off + 12 + uint64_t(n) > end) { why = Format("the string at data offset %lld (%lld bytes) runs past the data area", off, n); return false; }
        if (area[off + 12 + uint64_t(n) - 1] != 0) { why = Format("the string at data offset %lld does not end with its NUL", off); return false; }
        break;
    }
    case VT_INT_ARRAY: case VT_FLOAT_ARRAY: case VT_STRING_ARRAY: {
        if (off + 24 > end) { why = Format("an array at data offset %lld lies outside the data area of %lld bytes", off, end); return false; }
        int64_t n = ElementCount(area + off + 8);
        if (n < 0) { why = Format("the array at data offset %lld has dimensions that are not 1 or more or hold too many elements", off); return false; }
        // Both array layouts come to 24 + 4n bytes, whether the 4 spare bytes stand before or
        // after the elements. Dimensions 2, 3, 1 give 6 elements and 48 bytes.
        if (off + 24 + 4 * uint64_t(n) > end) { why = Format("the array at data offset %lld (%lld elements) runs past the data area", off, n); return false; }
        if (type == VT_STRING_ARRAY) {
            const uint8_t* elem = area + off + 24;
            for (int64_t i = 0; i < n; ++i) {
                uint32_t e = GetU32(elem + 4 * i);
                if (e == kNoString) continue;
                // Elements are checked as VT_STRING, so the recursion goes one level deep and
                // cannot loop, whatever offsets the file holds.
                if (!CheckBlock(area, areaSize, VT_STRING, e, checked, why)) {
                    why = Format("element %lld of the string array at data offset %lld: ", i, off) + why;
                    return false;
                }
            }
        }
        break;
    }
    // VT_INT and VT_FLOAT would end here too, since they have no block; ReadRecords calls this
    // function only from VT_STRING upwards.
    default:
        why = Format("a value of unknown type %lld", type);
        return false;
    }
    checked[key] = true;
    return true;
}

// Reads n records at p into out, checking their types and blocks.
static bool ReadRecords(const uint8_t* p, uint32_t n, const char* table, const uint8_t* area, uint32_t areaSize,
                        std::unordered_map<uint64_t, bool>& checked, std::vector<SaveRecord>& out, std::string& why)
{
    // Both parsers have already fitted n to the file's size, so a false count cannot ask for more
    // memory than the file's own bytes justify.
    out.resize(n);
    for (uint32_t i = 0; i < n; ++i, p += kValueRecordBytes) {
        SaveRecord& r = out[i];
        r.hash = GetU32(p);
        r.type = GetI32(p + 4);
        r.third = GetU32(p + 8);
        r.payload = GetU32(p + 12);
        if (r.type < VT_INT || r.type > VT_STRING_ARRAY) {
            why = std::string(table) + Format(" record %lld has unknown type %lld", i, r.type);
            return false;
        }
        // For ints and floats the third field is a scope and is taken unchecked; from VT_STRING
        // upwards it is the block's offset in the data area.
        if (r.type >= VT_STRING && !CheckBlock(area, areaSize, r.type, r.third, checked, why)) {
            why = std::string(table) + Format(" record %lld: ", i) + why;
            return false;
        }
    }
    return true;
}

// A count field must be a non-negative int.
static bool Count(const uint8_t* p, const char* what, uint32_t& out, std::string& why)
{
    out = GetU32(p);
    // The message shows the field as signed, so 0xFFFFFFFF is reported as -1.
    if (out > 0x7FFFFFFFu) { why = std::string("the ") + what + Format(" (%lld) is negative", GetI32(p)); return false; }
    return true;
}

// Reads 168 bytes (128 of name, ten integers) without a size of its own, so the caller must have
// checked that the record is there. The stack fields are judged in ParseSaveFile, which knows the
// neighbouring frames, and the upper limit of the code offsets in CheckFrame, which has the
// object.
static bool ParseFrame(const uint8_t* p, int index, SaveFrame& f, std::string& why)
{
    std::memcpy(f.object, p, 128);
    // Must come before any use of the name as a C string, which would otherwise read on past the
    // array.
    if (!std::memchr(f.object, 0, 128)) { why = Format("frame %lld: the object name has no end within 128 bytes", index); return false; }
    if (!f.object[0]) { why = Format("frame %lld names no object", index); return false; }
    f.pc = GetI32(p + 128);
    f.localsBase = GetI32(p + 132);
    f.stackTop = GetI32(p + 136);
    f.discard = GetI32(p + 140);
    f.line = GetI32(p + 144);
    f.left = GetI32(p + 148);
    f.right = GetI32(p + 152);
    f.middle = GetI32(p + 156);
    f.exitTarget = GetI32(p + 160);
    f.finallyTarget = GetI32(p + 164);
    if (f.pc < 0) { why = Format("frame %lld: negative code offset %lld", index, f.pc); return false; }
    if (f.exitTarget < 0 || f.finallyTarget < 0) { why = Format("frame %lld: negative exit or finally offset", index); return false; }
    return true;
}

bool ParseSaveFile(const uint8_t* data, size_t size, SaveFileView& out, std::string& why)
{
    out = SaveFileView{};
    if (size < kSaveHeaderBytes) { why = Format("the file has %lld bytes, less than the %lld-byte header", size, kSaveHeaderBytes); return false; }
    if (std::memcmp(data, kSaveSignature, sizeof kSaveSignature) != 0) { why = "the signature is not that of a save file"; return false; }
    const char* comment = reinterpret_cast<const char*>(data + kSaveCommentOffset);
    // At most 127 bytes are taken, so a comment field without a NUL is cut there and LoadSave can
    // copy it with room for the terminator.
    out.comment.assign(comment, strnlen(comment, kSaveCommentBytes - 1));
    int32_t depth = GetI32(data + kSaveDepthOffset);
    // The depth is the index of the innermost frame: 0 means one frame, and 255, the highest
    // accepted, means 256.
    if (depth < 0 || depth >= kMaxSaveFrames) { why = Format("the thread depth %lld is outside 0 to %lld", depth, kMaxSaveFrames - 1); return false; }
    out.depth = depth;
    out.thumbW = GetI32(data + kSaveThumbWOffset);
    out.thumbH = GetI32(data + kSaveThumbHOffset);
    if (out.thumbW < 0 || (out.thumbW > 0 && out.thumbH < 1)) { why = Format("the thumbnail size %lld x %lld is not a size", out.thumbW, out.thumbH); return false; }
    // Width 0 means no thumbnail; whatever height the file gives is then ignored.
    if (out.thumbW == 0) out.thumbH = 0;
    uint32_t g, t, k, s;
    if (!Count(data + kSaveGlobalsOffset, "global count", g, why) || !Count(data + kSaveThreadVarsOffset, "thread variable count", t, why) ||
        !Count(data + kSaveStackOffset, "stack value count", k, why))
        return false;
    s = GetU32(data + kSaveAreaSizeOffset);
    uint64_t thumbBytes = uint64_t(out.thumbW) * uint64_t(out.thumbH) * 3;
    uint64_t frameBytes = uint64_t(depth + 1) * kFrameRecordBytes;
    // Summed in 64 bits, where even the worst header fits: a thumbnail of 2147483647 squared times
    // 3 is about 1.38e19, below the limit of about 1.84e19, and the other terms add little.
    uint64_t need = kSaveHeaderBytes + thumbBytes + frameBytes + kValueRecordBytes * (uint64_t(g) + t + k) + s;
    // Bytes beyond the needed size are accepted and ignored.
    if (need > size) { why = Format("the counts in the header need %lld bytes, the file has %lld", need, size); return false; }
    out.sound = data + kSoundStateOffset;
    out.textState = GetI32(data + kTextStateOffset);
    out.history = data + kHistoryOffset;
    const uint8_t* p = data + kSaveHeaderBytes;
    if (thumbBytes) out.thumbnail = p;
    p += thumbBytes;
    out.frames.resize(size_t(depth) + 1);
    for (int i = 0; i <= depth; ++i, p += kFrameRecordBytes)
        if (!ParseFrame(p, i, out.frames[size_t(i)], why)) return false;
    if (k < 1) { why = "the stack holds no values"; return false; }
    // Each frame's values lie above its caller's, and the innermost frame's top is the stack's.
    for (int i = 0; i <= depth; ++i) {
        const SaveFrame& f = out.frames[size_t(i)];
        // Slot 0 belongs to the thread, so locals start at 1. The first two tests make stackTop
        // positive, which is what allows the unsigned comparison with k.
        if (f.localsBase < 1 || f.localsBase > f.stackTop || uint32_t(f.stackTop) > k) {
            why = Format("frame %lld: locals base %lld and stack top %lld do not fit the stack", i, f.localsBase, f.stackTop) +
                  Format(" of %lld values", k);
            return false;
        }
        // Equal is allowed: with a stack top of 5, the next frame's locals may start at 5, but at
        // 4 the two frames would share a slot.
        if (i < depth && f.stackTop > out.frames[size_t(i) + 1].localsBase) {
            why = Format("frame %lld: its stack top %lld lies above the next frame's locals base", i, f.stackTop);
            return false;
        }
    }
    if (uint32_t(out.frames[size_t(depth)].stackTop) != k) { why = "the innermost frame's stack top is not the number of stack values"; return false; }
    const uint8_t* records = p;
    out.area = records + kValueRecordBytes * (uint64_t(g) + t + k);
    out.areaSize = s;
    std::unordered_map<uint64_t, bool> checked;
    // The tables lie back to back in the order globals, thread variables, stack. The first failure
    // stops the chain, so why keeps its reason.
    return ReadRecords(records, g, "global", out.area, s, checked, out.globals, why) &&
           ReadRecords(records + kValueRecordBytes * g, t, "thread variable", out.area, s, checked, out.threadVars, why) &&
           ReadRecords(records + kValueRecordBytes * (uint64_t(g) + t), k, "stack", out.area, s, checked, out.stack, why);
}

bool ParseSystemFile(const uint8_t* data, size_t size, SystemFileView& out, std::string& why)
{
    out = SystemFileView{};
    if (size < kSystemHeaderBytes) { why = Format("the file has %lld bytes, less than the %lld-byte header", size, kSystemHeaderBytes); return false; }
    if (std::memcmp(data, kSystemSignature, sizeof kSystemSignature) != 0) { why = "the signature is not that of a system file"; return false; }
    uint32_t n;
    if (!Count(data + 16, "eternal variable count", n, why)) return false;
    uint32_t s = GetU32(data + 20);
    // With 2 records and a data area of 100 bytes this is 40024 + 32 + 100 = 40156.
    uint64_t need = kSystemHeaderBytes + kValueRecordBytes * uint64_t(n) + s;
    if (need > size) { why = Format("the counts in the header need %lld bytes, the file has %lld", need, size); return false; }
    // Used marks are contiguous; a hole left by another writer loses nothing here.
    for (int i = 0; i < kNameMarkCount; ++i)
        if (uint32_t m = GetU32(data + 24 + 4 * i)) out.marks.push_back(m);
    out.area = data + kSystemHeaderBytes + kValueRecordBytes * uint64_t(n);
    out.areaSize = s;
    std::unordered_map<uint64_t, bool> checked;
    return ReadRecords(data + kSystemHeaderBytes, n, "eternal variable", out.area, s, checked, out.eternals, why);
}
