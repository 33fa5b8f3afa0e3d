// base.cpp -- memory wrappers and the name hash.
#include "platform/base.h"
#include "platform/platform.h"
#include <cstdio>    // Required for: fprintf
#include <cstdlib>   // Required for: malloc, realloc, free, exit
#include <new>       // Required for: set_new_handler
#include <cstring>   // Required for: memset, strlen, memcpy
#include <zlib.h>    // Required for: crc32

// Wraps the C allocator so that callers need no null checks, and computes CRC-32 name hashes
// through zlib. The allocating wrappers pad each request by kSpare, and a refusal, including one
// from operator new once the handler is installed, ends in OutOfMemory.
void (*g_outOfMemoryHook)(const char* caption) = nullptr;

static constexpr size_t kSpare = 32;

[[noreturn]] static void OutOfMemory(const char* caption, size_t size)
{
    // A hook that returns does not stop the exit below; only one that leaves by a throw or a jump
    // does.
    if (g_outOfMemoryHook) g_outOfMemoryHook(caption);
    if (size) std::fprintf(stderr, "velkin: out of memory: %s of %zu bytes was refused; the program ends\n", caption, size);
    else std::fprintf(stderr, "velkin: out of memory: an allocation was refused; the program ends\n");
    plat_message_box("メモリ容量が不足しています。処理を中断します。", caption, PLAT_BOX_OK, PLAT_ICON_ERROR);
    std::exit(-1);
}

static void NewRefused() { OutOfMemory("malloc", 0); }   // operator new does not say how much

void vk_install_new_handler() { std::set_new_handler(NewRefused); }

void* vk_malloc(size_t size)
{
    // Checked before adding, since a wrapped sum would yield a tiny block for a huge request.
    if (size > SIZE_MAX - kSpare) OutOfMemory("malloc", size);
    void* p = std::malloc(size + kSpare);
    if (!p) OutOfMemory("malloc", size);
    return p;
}

void* vk_calloc(size_t size)
{
    void* p = vk_malloc(size);
    // The sum cannot wrap here: vk_malloc has already refused such sizes.
    std::memset(p, 0, size + kSpare);
    return p;
}

void* vk_realloc(void* block, size_t size)
{
    if (size > SIZE_MAX - kSpare) OutOfMemory("realloc", size);
    // Size 0 still asks for 32 bytes, so it never acts as a free; bytes gained by growing are not
    // zeroed.
    void* p = std::realloc(block, size + kSpare);
    if (!p) OutOfMemory("realloc", size);
    return p;
}

void vk_free(void* block) { std::free(block); }

char* vk_strdup(const char* text)
{
    size_t n = std::strlen(text);
    char* p = static_cast<char*>(vk_malloc(n + 1));
    std::memcpy(p, text, n + 1);
    return p;
}

uint32_t NameHash(const void* data, size_t len)
{
    uLong c = crc32(0L, Z_NULL, 0);
    const Bytef* p = static_cast<const Bytef*>(data);
    // Each pass continues the running CRC, so 2.5 GiB takes three passes yet hashes as one run;
    // empty input gives 0.
    while (len > 0) {   // zlib takes a 32-bit length
        uInt chunk = len > 0x40000000u ? 0x40000000u : static_cast<uInt>(len);
        c = crc32(c, p, chunk);
        p += chunk;
        len -= chunk;
    }
    return static_cast<uint32_t>(c);
}

uint32_t NameHash(const char* text) { return NameHash(text, std::strlen(text)); }
