// base.h -- memory wrappers, the name hash and the few helpers every subsystem shares.
//
// Every allocation of the engine goes through vk_malloc / vk_realloc: they ask for 32 bytes
// more than requested (so a reader that runs a few bytes past a NUL never leaves the block)
// and a refused allocation shows the out-of-memory box and ends the program with exit code -1.
#pragma once
#include <cstddef>   // Required for: size_t
#include <cstdint>   // Required for: uint32_t

void* vk_malloc(size_t size);              // never returns null
void* vk_calloc(size_t size);              // vk_malloc, zero-filled (spare bytes included)
void* vk_realloc(void* block, size_t size);// never returns null; caption "realloc" on failure
void  vk_free(void* block);
char* vk_strdup(const char* text);

// Name hash: CRC-32 as zlib computes it, over the bytes of a full script name
// ("$init@GLOBAL", "@com_lvl#@GLOBAL") without a terminating NUL.
uint32_t NameHash(const void* data, size_t len);
uint32_t NameHash(const char* text);

// Shift-JIS (CP932): true when byte c starts a two-byte character.
inline bool SjisLead(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }
// How much of text (len bytes) fits in max bytes without splitting a character.
inline size_t SjisCutLength(const char* text, size_t len, size_t max)
{
    size_t i = 0;
    while (i < len) {
        size_t n = (SjisLead(static_cast<unsigned char>(text[i])) && i + 1 < len) ? 2 : 1;
        if (i + n > max) break;
        i += n;
    }
    return i;
}

// Test hook: when set, the out-of-memory path calls this instead of ending the process.
extern void (*g_outOfMemoryHook)(const char* caption);
// A refused operator new (a standard container growing) ends the program as a refused
// allocation of the wrappers does: the box, the English line, exit code -1.
void vk_install_new_handler();
