// script.h -- the page, image and drawing built-ins as plain functions: arguments as the
// script passed them (a[0] the first, argc of them), the result as the return value, misuse
// reported through ScriptError with the built-in's name. The built-in table wraps these.
#pragma once
#include <cstdint>

// ---- pages ----
int32_t sc_page_create(const int32_t* a, int argc, bool withAlpha);
int32_t sc_page_create_file(const char* name, bool searchMask);
int32_t sc_page_release(const int32_t* a, int argc);
int32_t sc_page_exists(const int32_t* a, int argc);
int32_t sc_page_len(const int32_t* a, int argc, bool y);
int32_t sc_page_drawmode(const int32_t* a, int argc);
int32_t sc_page_set_antidata(const int32_t* a, int argc);
int32_t sc_get_alfapage(const int32_t* a, int argc);
int32_t sc_grp_point_get(const int32_t* a, int argc);
int32_t sc_grp_point_set(const int32_t* a, int argc);
int32_t sc_grp_rgb(const int32_t* a, int argc);
int32_t sc_grp_rgba(const int32_t* a, int argc);

// ---- image files ----
int32_t sc_pic_exists(const char* name);
int32_t sc_pic_len(const char* name, bool y);
int32_t sc_pic_unpack(int32_t page, const char* name, int32_t x, int32_t y);
int32_t sc_pic_set_password(const char* password);

// ---- drawing ----
enum FillKind { FILL_BOX, FILL_EXT, FILL_MUL, FILL_OVERLAY, FILL_REVERSE, FILL_SEPIA };
int32_t sc_grp_fill(FillKind kind, const int32_t* a, int argc);
enum CopyKind { COPY_PLAIN, COPY_SWAP, COPY_EXT, COPY_MUL, COPY_REVMUL, COPY_MOSAIC };
int32_t sc_grp_copy(CopyKind kind, const int32_t* a, int argc);
// table: the script array's elements (count of them), or null / -1 when the argument is
// not an integer array.
int32_t sc_make_alfa_table(const int32_t* a, int argc, const int32_t* table, int count);
int32_t sc_grp_alfa_tabled_copy(const int32_t* a, int argc, const int32_t* table, int count);
int32_t sc_fuchidori_copy(const int32_t* a, int argc, const int32_t* table, int count);
