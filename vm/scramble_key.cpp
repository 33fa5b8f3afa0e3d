// scramble_key.cpp -- builds the key table of scrambled objects from a fixed generator.
#include "vm/scramble_key.h"

const uint8_t* ScrambleKey()
{
    static uint8_t key[1024];
    static bool built = false;
    if (!built) {
        // 256 words from a xorshift generator with a fixed seed, stored little-endian.
        uint32_t x = 0x5645'4C4Bu;   // "VELK"
        for (int w = 0; w < 256; ++w) {
            x ^= x << 13; x ^= x >> 17; x ^= x << 5;
            key[w * 4 + 0] = static_cast<uint8_t>(x);
            key[w * 4 + 1] = static_cast<uint8_t>(x >> 8);
            key[w * 4 + 2] = static_cast<uint8_t>(x >> 16);
            key[w * 4 + 3] = static_cast<uint8_t>(x >> 24);
        }
        built = true;
    }
    return key;
}

void ScrambleBytes(uint8_t* code, size_t size)
{
    const uint8_t* key = ScrambleKey();
    for (size_t i = 0; i < size; ++i) code[i] ^= key[i & 1023];
}
