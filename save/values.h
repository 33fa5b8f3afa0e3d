// values.h -- script values in save files and the system file: private copies for a
// snapshot, the data area they are written to, and values restored from one.
#pragma once
#include "save/savefile.h"
#include "vm/vm.h"
#include <unordered_map>
#include <vector>

// Live array handle -> its private copy, so that an array reached twice is copied once.
using ArrayCopies = std::unordered_map<uint32_t, uint32_t>;

// A private copy of v: ints and floats as they are, a string shares its block (one more
// reference), an array is copied into a new block the first time it is met (string arrays
// with new element strings) and shares that copy afterwards. The copy's reference is the
// caller's.
Value SnapshotValue(const Value& v, ArrayCopies& copies);
void SnapshotTable(const Value* v, int32_t n, std::vector<Value>& out, ArrayCopies& copies);
void ReleaseValues(std::vector<Value>& v);   // releases and empties

// The data area being written: every distinct block once, in the order its first record
// reaches it; a string array is followed by those of its element strings not written before.
struct AreaWriter {
    std::vector<uint8_t> area;
    std::unordered_map<uint32_t, uint32_t> offsets;   // block handle -> offset in the area
};
// Appends the 16-byte records of n values to records, writing their blocks into w.
void WriteRecords(const Value* v, size_t n, std::vector<uint8_t>& records, AreaWriter& w);

// Restoring from a data area that ParseSaveFile or ParseSystemFile has checked: records and
// elements that carry the same offset get one shared block.
struct AreaReader {
    const uint8_t* area = nullptr;
    uint32_t size = 0;
    std::unordered_map<uint64_t, uint32_t> handles;   // (offset, type) -> restored block
};
// The value of a record with the scope given; its reference is the caller's.
Value RestoreValue(const SaveRecord& r, AreaReader& rd, int32_t scope);
