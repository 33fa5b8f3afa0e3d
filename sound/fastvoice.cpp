// fastvoice.cpp -- double-speed voices: about half the block is dropped, the pitch stays.
//
// The block is cut into segments that end at a falling zero crossing (the largest drop
// within samples 257..511 of the segment, else sample 256); segments are dropped and kept
// in turn, starting with a dropped one, while at least 1024 bytes remain.
#include "sound/stream_internal.h"
#include <cstring>

size_t FastVoiceCompress(uint8_t* block, size_t bytes)
{
    if (bytes < 1024) return 0;   // too short to cut: dropped entirely
    size_t count = bytes / 2;
    auto at = [&](size_t i) {
        int16_t s;
        std::memcpy(&s, block + 2 * i, 2);
        return static_cast<int>(s);
    };
    size_t pos = 0, outBytes = 0;
    bool drop = true;
    while ((count - pos) * 2 >= 1024) {
        size_t end = pos + 256;
        int best = -1;
        for (size_t j = pos + 257; j <= pos + 511 && j + 1 < count; ++j) {
            int a = at(j), b = at(j + 1);
            if (a >= 0 && b < 0 && a - b > best) { best = a - b; end = j + 1; }
        }
        if (!drop) {
            std::memmove(block + outBytes, block + 2 * pos, (end - pos) * 2);
            outBytes += (end - pos) * 2;
        }
        drop = !drop;
        pos = end;
    }
    return outBytes;
}
