// charset_lit.h -- one literal's bytes, as the charset test compares them.
#pragma once
#include <cstddef>

struct Lit {
    const char* bytes;
    size_t size;
};
#define U8(x) u8##x
#define LIT(s) Lit{reinterpret_cast<const char*>(s), sizeof(s) - 1}
