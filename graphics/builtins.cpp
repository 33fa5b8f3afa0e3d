// builtins.cpp -- the page, image and drawing built-ins: arguments off the script stack,
// the work in script.cpp, one result back. Image files come through the resource search.
#include "graphics/graphics.h"
#include "graphics/script.h"
#include "storage/storage.h"
#include "vm/vm.h"
#include <cstdio>

// Adapts script calls to the sc_ functions: a built-in collects its arguments with IntArgs, BiInt,
// BiStr or ArrayArg, calls its sc_ counterpart and pushes the integer that comes back. Built-ins
// that name an image file first call UseStorage, so that image lookups have a source before the
// sc_ function runs. That source is the pair of functions StorageExists and StorageRead, which go
// through the resource search. Table arguments travel separately from the integers, as a pointer
// and an element count.
static bool StorageExists(const char* name) { return res_exists(name) != 0; }
// A read that fails goes through Ffopen, whose retry box lets the player fix the data; a
// file that keeps reading short after that counts as damaged.
static bool StorageRead(const char* name, std::vector<uint8_t>& out)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (res_read_all(name, out)) return true;
        // The handle is closed at once because Ffopen serves only for its retry box; the data
        // itself comes from res_read_all on the next pass.
        if (FILE* f = Ffopen(name, "rb")) std::fclose(f);
    }
    return false;
}
static const ImageSource kStorageSource = {StorageExists, StorageRead};

bool image_has_source();
static void UseStorage()
{
    // A source that is already set stays in place, so calling this before each file operation is
    // harmless.
    if (!image_has_source()) image_set_source(&kStorageSource);
}
void gfx_use_storage_source() { UseStorage(); }

// Integer arguments as an array (a[0] the first argument).
struct IntArgs {
    int32_t a[16];
    int n;
    explicit IntArgs(int argc)
    {
        // Arguments past the sixteenth are dropped. Entries from a[n] on are left unset, which is
        // why n travels with the array.
        n = argc < 16 ? argc : 16;
        for (int i = 0; i < n; ++i) a[i] = BiInt(i);
    }
};

static const int32_t* ArrayArg(int i, int* count)
{
    Value& v = BiArg(i);
    *count = -1;
    // Null with a count of -1 means the argument is no integer array, which the callee can tell
    // from an array with no elements.
    if (v.type != VT_INT_ARRAY || v.payload == 0) return nullptr;
    ArrayBlock* b = ArrBlock(v.payload);
    // The three dimensions are multiplied in 64 bits and then capped: 70000 x 70000 x 1 gives
    // 4900000000, reported as 2147483647.
    int64_t n = int64_t(b->a) * b->b * b->c;
    *count = n > 0x7FFFFFFF ? 0x7FFFFFFF : int(n);
    return reinterpret_cast<const int32_t*>(b->elem);
}

// The expression is expanded after x is built, so it can use x.a and x.n.
#define INT_BUILTIN(fn, expr) \
    void fn(int argc) { IntArgs x(argc); vm_push_int(expr); }

INT_BUILTIN(bi_page_create, sc_page_create(x.a, x.n, false))
INT_BUILTIN(bi_page_create_withalfa, sc_page_create(x.a, x.n, true))
INT_BUILTIN(bi_page_release, sc_page_release(x.a, x.n))
INT_BUILTIN(bi_page_exists, sc_page_exists(x.a, x.n))
INT_BUILTIN(bi_page_len_x, sc_page_len(x.a, x.n, false))
INT_BUILTIN(bi_page_len_y, sc_page_len(x.a, x.n, true))
INT_BUILTIN(bi_page_drawmode, sc_page_drawmode(x.a, x.n))
INT_BUILTIN(bi_page_set_antidata, sc_page_set_antidata(x.a, x.n))
INT_BUILTIN(bi_get_alfapage, sc_get_alfapage(x.a, x.n))
INT_BUILTIN(bi_grp_point_get, sc_grp_point_get(x.a, x.n))
INT_BUILTIN(bi_grp_point_set, sc_grp_point_set(x.a, x.n))
INT_BUILTIN(bi_grp_rgb, sc_grp_rgb(x.a, x.n))
INT_BUILTIN(bi_grp_rgba, sc_grp_rgba(x.a, x.n))

INT_BUILTIN(bi_grp_boxfill, sc_grp_fill(FILL_BOX, x.a, x.n))
INT_BUILTIN(bi_grp_extboxfill, sc_grp_fill(FILL_EXT, x.a, x.n))
INT_BUILTIN(bi_grp_mulboxfill, sc_grp_fill(FILL_MUL, x.a, x.n))
INT_BUILTIN(bi_grp_overlayboxfill, sc_grp_fill(FILL_OVERLAY, x.a, x.n))
INT_BUILTIN(bi_grp_reverse, sc_grp_fill(FILL_REVERSE, x.a, x.n))
INT_BUILTIN(bi_grp_sepia, sc_grp_fill(FILL_SEPIA, x.a, x.n))
INT_BUILTIN(bi_grp_copy, sc_grp_copy(COPY_PLAIN, x.a, x.n))
INT_BUILTIN(bi_grp_swap, sc_grp_copy(COPY_SWAP, x.a, x.n))
INT_BUILTIN(bi_grp_extcopy, sc_grp_copy(COPY_EXT, x.a, x.n))
INT_BUILTIN(bi_grp_mulcopy, sc_grp_copy(COPY_MUL, x.a, x.n))
INT_BUILTIN(bi_grp_revmulcopy, sc_grp_copy(COPY_REVMUL, x.a, x.n))
INT_BUILTIN(bi_make_mosaic, sc_grp_copy(COPY_MOSAIC, x.a, x.n))

void bi_make_alfa_table(int argc)
{
    IntArgs x(argc);
    int n;
    const int32_t* t = ArrayArg(2, &n);
    vm_push_int(sc_make_alfa_table(x.a, x.n, t, n));
}
void bi_grp_alfa_tabled_copy(int argc)
{
    IntArgs x(argc);
    int n;
    const int32_t* t = ArrayArg(9, &n);
    vm_push_int(sc_grp_alfa_tabled_copy(x.a, x.n, t, n));
}
void bi_fuchidori_copy(int argc)
{
    IntArgs x(argc);
    int n;
    const int32_t* t = ArrayArg(5, &n);
    vm_push_int(sc_fuchidori_copy(x.a, x.n, t, n));
}

void bi_page_create_file(int) { UseStorage(); vm_push_int(sc_page_create_file(BiStr(0), true)); }
void bi_page_create_file_plain(int) { UseStorage(); vm_push_int(sc_page_create_file(BiStr(0), false)); }
void bi_pic_exists(int) { UseStorage(); vm_push_int(sc_pic_exists(BiStr(0))); }
void bi_pic_len_x(int) { UseStorage(); vm_push_int(sc_pic_len(BiStr(0), false)); }
void bi_pic_len_y(int) { UseStorage(); vm_push_int(sc_pic_len(BiStr(0), true)); }
void bi_pic_unpack(int argc)
{
    UseStorage();
    // The last two arguments are optional and count as 0. With argc 3, argument 2 is read and the
    // other stays 0.
    vm_push_int(sc_pic_unpack(BiInt(0), BiStr(1), argc > 2 ? BiInt(2) : 0, argc > 3 ? BiInt(3) : 0));
}
void bi_pic_set_password(int) { vm_push_int(sc_pic_set_password(BiStr(0))); }
