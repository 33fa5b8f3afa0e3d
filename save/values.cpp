// values.cpp -- private copies of values for a snapshot, their data area, and restoring them.
#include "save/values.h"
#include <cstring>

// Carries script values out to a save and back. On the way out SnapshotTable makes copies that
// later changes to the live arrays cannot reach, WriteRecords turns values into fixed-size records
// plus one data area, and ReleaseValues gives the copies back. On the way in RestoreValue rebuilds
// a value from a record and the area. Shared arrays stay shared because maps keyed by handle, or
// by offset and type when restoring, return the block made at the first meeting; the maps hold no
// references of their own.
static inline bool IsArray(int32_t type) { return type >= VT_INT_ARRAY && type <= VT_STRING_ARRAY; }
static inline int64_t Elements(const ArrayBlock* a) { return int64_t(a->a) * a->b * a->c; }

// A new block holding the same elements; string elements become new strings of their own.
static uint32_t CopyArray(int32_t type, uint32_t h)
{
    const ArrayBlock* src = ArrBlock(h);
    int64_t n = Elements(src);
    // The block is made as a numeric array (zeroed elements) and filled here; a string
    // array's block has the same layout, with string handles for elements.
    uint32_t c = NewArray(VT_INT_ARRAY, src->a, src->b, src->c);
    src = ArrBlock(h);   // the block table may have moved
    ArrayBlock* dst = ArrBlock(c);
    if (type != VT_STRING_ARRAY) {
        std::memcpy(dst->elem, src->elem, sizeof(uint32_t) * size_t(n));
        return c;
    }
    for (int64_t i = 0; i < n; ++i) {
        uint32_t e = ArrBlock(h)->elem[i];
        // Each element gets its own string, even when two elements name the same one; handle 0
        // stays 0. Blocks are looked up by handle on each pass, so no block pointer is held from
        // one pass to the next.
        uint32_t copy = e ? NewString(StrBlock(e)->text, StrBlock(e)->size) : 0;
        ArrBlock(c)->elem[i] = copy;
    }
    return c;
}

Value SnapshotValue(const Value& v, ArrayCopies& copies)
{
    Value out = v;
    if (v.type == VT_STRING) {
        ValueRetain(out);
    } else if (IsArray(v.type) && v.payload) {
        auto it = copies.find(v.payload);
        if (it != copies.end()) {
            out.payload = it->second;
            ValueRetain(out);
        } else {
            out.payload = CopyArray(v.type, v.payload);
            // The new block's first reference belongs to out, so only later meetings retain. Use
            // the map only while the copies it names are unreleased.
            copies.emplace(v.payload, out.payload);
        }
    }
    return out;
}

void SnapshotTable(const Value* v, int32_t n, std::vector<Value>& out, ArrayCopies& copies)
{
    // Drops old entries without releasing them, so out must come in empty or already passed
    // through ReleaseValues. The map is not cleared: one map passed for several tables keeps an
    // array they share single.
    out.clear();
    out.reserve(size_t(n > 0 ? n : 0));
    for (int32_t i = 0; i < n; ++i) out.push_back(SnapshotValue(v[i], copies));
}

void ReleaseValues(std::vector<Value>& v)
{
    for (const Value& x : v) ValueRelease(x);
    v.clear();
}

// ---- writing ---------------------------------------------------------------------------------

static uint32_t Append(AreaWriter& w, size_t bytes)
{
    uint32_t off = uint32_t(w.area.size());
    // The added bytes are zero, which WriteEmptyArray relies on for its numeric element. Growing
    // can move the area, so callers keep offsets, not pointers.
    w.area.resize(w.area.size() + bytes);
    return off;
}

// The block head every kind shares: a reference count (1) and the mark (the block's offset).
static void Head(AreaWriter& w, uint32_t off)
{
    PutU32(&w.area[off], 1);
    PutU32(&w.area[off + 4], off);
}

static uint32_t WriteString(AreaWriter& w, uint32_t h)
{
    auto it = w.offsets.find(h);
    if (it != w.offsets.end()) return it->second;
    const char* text = h ? StrBlock(h)->text : "";
    // The size counts the closing NUL: "ab" has 3 and takes 12 + 3 = 15 bytes. Handle 0 becomes an
    // empty string of size 1, entered under key 0 so that later ones share it.
    uint32_t size = h ? uint32_t(StrBlock(h)->size) : 1;
    uint32_t off = Append(w, 12 + size_t(size));
    Head(w, off);
    PutU32(&w.area[off + 8], size);
    std::memcpy(&w.area[off + 12], text, size);
    w.area[off + 12 + size - 1] = 0;
    w.offsets.emplace(h, off);
    return off;
}

static uint32_t WriteArray(AreaWriter& w, int32_t type, uint32_t h)
{
    auto it = w.offsets.find(h);
    if (it != w.offsets.end()) return it->second;
    const ArrayBlock* a = ArrBlock(h);
    int64_t n = Elements(a);
    // Both layouts take 24 + 4n bytes, but numbers start at 20 and string offsets at 24. With n =
    // 3 that is 36 bytes: numbers fill 20 to 31, string offsets 24 to 35, and the spare word stays
    // zero. RestoreArray must use the same two starts.
    uint32_t off = Append(w, 24 + 4 * size_t(n));
    w.offsets.emplace(h, off);
    Head(w, off);
    PutU32(&w.area[off + 8], uint32_t(a->a));
    PutU32(&w.area[off + 12], uint32_t(a->b));
    PutU32(&w.area[off + 16], uint32_t(a->c));
    if (type != VT_STRING_ARRAY) {
        for (int64_t i = 0; i < n; ++i) PutU32(&w.area[off + 20 + 4 * size_t(i)], a->elem[i]);
        return off;
    }
    for (int64_t i = 0; i < n; ++i) {
        uint32_t e = ArrBlock(h)->elem[i];
        uint32_t eo = e ? WriteString(w, e) : kNoString;   // the area may grow: index it afresh
        PutU32(&w.area[off + 24 + 4 * size_t(i)], eo);
    }
    return off;
}

// An array value that names no block is written as the 1 x 1 x 1 array a new variable gets.
static uint32_t WriteEmptyArray(AreaWriter& w, int32_t type)
{
    // One element makes 24 + 4 = 28 bytes. The block is not entered in offsets, so each such value
    // gets its own.
    uint32_t off = Append(w, 28);
    Head(w, off);
    for (int i = 0; i < 3; ++i) PutU32(&w.area[off + 8 + 4 * i], 1);
    if (type == VT_STRING_ARRAY) PutU32(&w.area[off + 24], kNoString);
    return off;
}

void WriteRecords(const Value* v, size_t n, std::vector<uint8_t>& records, AreaWriter& w)
{
    for (size_t i = 0; i < n; ++i) {
        const Value& x = v[i];
        // The third word is the scope for a number but the block's offset for a string or array,
        // whose scope is therefore not stored.
        uint32_t third = uint32_t(x.scope), payload = x.payload;
        if (x.type == VT_STRING) { third = WriteString(w, x.payload); payload = 0; }
        else if (IsArray(x.type) && x.payload) { third = WriteArray(w, x.type, x.payload); payload = 0; }
        else if (IsArray(x.type)) { third = WriteEmptyArray(w, x.type); payload = 0; }
        AppendU32(records, x.hash);
        AppendU32(records, uint32_t(x.type));
        AppendU32(records, third);
        AppendU32(records, payload);
    }
}

// ---- restoring -------------------------------------------------------------------------------

static uint32_t RestoreString(AreaReader& rd, uint32_t off)
{
    // The type sits in the low three bits, so type values must stay below 8: offset 40 gives keys
    // from 320 to 327.
    uint64_t key = (uint64_t(off) << 3) | VT_STRING;
    auto it = rd.handles.find(key);
    if (it != rd.handles.end()) {
        ++StrBlock(it->second)->refs;
        return it->second;
    }
    // The stored reference count and mark are not read; the new block keeps its own count.
    int32_t size = GetI32(rd.area + off + 8);
    uint32_t h = NewString(reinterpret_cast<const char*>(rd.area + off + 12), size);
    rd.handles.emplace(key, h);
    return h;
}

static uint32_t RestoreArray(AreaReader& rd, int32_t type, uint32_t off)
{
    uint64_t key = (uint64_t(off) << 3) | uint64_t(type);
    auto it = rd.handles.find(key);
    if (it != rd.handles.end()) {
        ++ArrBlock(it->second)->refs;
        return it->second;
    }
    const uint8_t* p = rd.area + off;
    int32_t a = GetI32(p + 8), b = GetI32(p + 12), c = GetI32(p + 16);
    uint32_t h = NewArray(VT_INT_ARRAY, a, b, c);   // string arrays too: elements filled below
    int64_t n = int64_t(a) * b * c;
    if (type != VT_STRING_ARRAY) {
        for (int64_t i = 0; i < n; ++i) ArrBlock(h)->elem[i] = GetU32(p + 20 + 4 * i);
    } else {
        for (int64_t i = 0; i < n; ++i) {
            uint32_t e = GetU32(p + 24 + 4 * i);
            // A missing element comes back as an empty string of its own, not as handle 0.
            uint32_t s = e == kNoString ? NewString("", 1) : RestoreString(rd, e);
            ArrBlock(h)->elem[i] = s;
        }
    }
    rd.handles.emplace(key, h);
    return h;
}

Value RestoreValue(const SaveRecord& r, AreaReader& rd, int32_t scope)
{
    // A number keeps its payload word; a string or array gets a live handle instead. The scope is
    // the caller's even where the record holds one.
    Value v{r.hash, r.type, scope, r.payload};
    if (r.type == VT_STRING) v.payload = RestoreString(rd, r.third);
    else if (IsArray(r.type)) v.payload = RestoreArray(rd, r.type, r.third);
    return v;
}
