// scramble_key.h -- the 1024-byte key table of scrambled ("X") script objects. The engine
// unscrambles with it and the compiler scrambles with it: both use this one source.
#pragma once
#include <cstddef>
#include <cstdint>

const uint8_t* ScrambleKey();   // 1024 bytes (256 little-endian 32-bit words), built once
// XORs byte i of the bytecode with key byte (i mod 1024); its own inverse.
void ScrambleBytes(uint8_t* code, size_t size);
