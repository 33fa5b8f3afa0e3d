// script.cpp -- what the page, image and drawing built-ins do, with their checks and
// messages; the built-in table only moves arguments and results.
#include "graphics/script.h"
#include "graphics/graphics.h"
#include "services/services.h"
#include "vm/vm.h"
#include <string>

// Resolves the page handles in a script's argument array, checks formats and sizes, and hands the
// work to the page, image and drawing routines. Trailing arguments the script left out read as a
// default through Arg, so a[i] is not touched beyond argc. A failed check normally goes to
// ScriptError and ends the call with a plain value such as 0, while the two page creators still
// return a page handle after reporting. What the calls share lives in the pages: alpha_page links
// a page to its transparency, and owns_alpha says whether releasing or relinking the page also
// releases that transparency.
static int32_t Arg(const int32_t* a, int argc, int i, int32_t def) { return i < argc ? a[i] : def; }

// ---- pages -------------------------------------------------------------------------------
int32_t sc_page_create(const int32_t* a, int argc, bool withAlpha)
{
    int32_t w = Arg(a, argc, 0, 0), h = Arg(a, argc, 1, 0);
    bool tc = Arg(a, argc, 2, 1) != 0;
    // Only the bad side is raised to 1, so 0 x 480 becomes 1 x 480 and the script still receives a
    // page it can use. This comes before the size limits, which then see positive sides only.
    if (w <= 0 || h <= 0) {
        ScriptError(withAlpha ? "page_create_withalfa : 大きさが０以下のページは作成できません"
                              : "page_create : 大きさが０以下のページは作成できません");
        if (w <= 0) w = 1;
        if (h <= 0) h = 1;
    }
    // The product is taken in 64 bits because two int32 sides can overflow: 70000 x 70000 is
    // 4,900,000,000, which would wrap in 32 bits and could slip under the pixel limit.
    if (int64_t(w) * h > kMaxPagePixels || w > kMaxPageSide || h > kMaxPageSide) {
        // Not a size any picture has: refuse rather than take the machine's memory.
        ScriptError(withAlpha ? "page_create_withalfa : ページが大きすぎます(%d x %d)" : "page_create : ページが大きすぎます(%d x %d)", w, h);
        w = h = 1;
    }
    Page* p = page_create(w, h, tc ? PAGE_24 : PAGE_8, false, true);
    if (withAlpha) {
        // The transparency page has the same size as its picture and is 8-bit, the same two
        // conditions sc_page_set_antidata demands of a page attached later. Setting owns_alpha
        // ties its lifetime to p.
        p->alpha_page = page_create(w, h, PAGE_8, false, true);
        p->owns_alpha = 1;
    }
    return int32_t(p->handle);
}

// Fallback page for a picture that cannot be found or read. Adding the dot lets the search match
// an underscore at the end of the name: "face_" becomes "face_." and gives an 8-bit page, while
// "face" gives a 24-bit one. The trailing underscore is the same suffix the mask lookups use.
static Page* OneByOne(const std::string& name)
{
    std::string dotted = name + ".";
    return page_create(1, 1, dotted.find("_.") != std::string::npos ? PAGE_8 : PAGE_24, false, true);
}

int32_t sc_page_create_file(const char* name, bool searchMask)
{
    std::string file;
    // On success file receives the name to load, which can differ from the name the script gave;
    // the later load and its message therefore use file.
    if (!image_find(name, file)) {
        ScriptError("page_create_file : ファイル[%s]が存在しません", name);
        return int32_t(OneByOne(image_base_name(name))->handle);
    }
    Page* p = image_load_copy(file.c_str());
    if (!p) {
        ScriptError("page_create_file : ファイル[%s]が読み込めません", file.c_str());
        return int32_t(OneByOne(image_base_name(name))->handle);
    }
    // The mask is looked up as the base name plus an underscore. Having no such file is normal and
    // not reported; the picture then simply keeps the alpha_page it was loaded with.
    if (searchMask) {
        std::string maskFile;
        if (image_find((image_base_name(name) + "_").c_str(), maskFile)) {
            Page* m = image_load_copy(maskFile.c_str());
            if (m && m->indexed && m->width == p->width && m->height == p->height) {
                // The page takes ownership of the mask, so the mask must not be released here as
                // well; the rejecting branch below keeps no link and releases it at once.
                p->alpha_page = m;
                p->owns_alpha = 1;
            } else if (m) {
                // A mask must be 8-bit and of the picture's size, or blends would read
                // transparency that is not there.
                ScriptError("page_create_file : ファイル[%s]はマスクとして使えません", maskFile.c_str());
                page_release(m, true);
            }
        }
    }
    return int32_t(p->handle);
}

// The sprite check comes before anything is released, so a refusal leaves both the page and its
// transparency as they were. An owned transparency page goes before p, because the link to it is
// read from p. One attached by sc_page_set_antidata is not owned and stays alive for the script to
// release.
int32_t sc_page_release(const int32_t* a, int argc)
{
    Page* p = page_find(uint32_t(Arg(a, argc, 0, 0)));
    if (!p) { ScriptError("page_release : ページが存在しません"); return 0; }
    if (sprite_shows_page(p)) {
        ScriptError("page_release : 指定されたページはスプライトに参照されています\n先にスプライトを解放してください");
        return 0;
    }
    if (p->owns_alpha && p->alpha_page && page_find(p->alpha_page->handle) == p->alpha_page) {
        if (!page_release(p->alpha_page, false)) { p->alpha_page = nullptr; p->owns_alpha = 0; }
    }
    page_release(p, false);
    return 0;
}

int32_t sc_page_exists(const int32_t* a, int argc) { return page_exists(uint32_t(Arg(a, argc, 0, 0))) ? 1 : 0; }

int32_t sc_page_len(const int32_t* a, int argc, bool y)
{
    Page* p = page_find(uint32_t(Arg(a, argc, 0, 0)));
    if (!p) { ScriptError(y ? "page_len_y : ページが存在しません" : "page_len_x : ページが存在しません"); return 0; }
    return y ? p->height : p->width;
}

// Only 24-bit pages have a changeable mode. The mode affects how the whole page appears, so the
// full rectangle is reported, but only when the value really differs; setting the same mode again
// causes no report.
int32_t sc_page_drawmode(const int32_t* a, int argc)
{
    Page* p = page_find(uint32_t(Arg(a, argc, 0, 0)));
    if (!p) { ScriptError("page_drawmode : ページが存在しません"); return 0; }
    if (p->indexed) { ScriptError("page_drawmode : ８ビットページは変更できません"); return 0; }
    int32_t mode = Arg(a, argc, 1, 0);
    if (mode != p->draw_mode) {
        p->draw_mode = mode;
        report_change(p, {0, 0, p->width, p->height});
    }
    return 0;
}

// Attaches an 8-bit page of equal size as the transparency of p, or detaches the current one when
// the second handle is 0. All checks run before p is modified, so a rejected call leaves the old
// link in place.
int32_t sc_page_set_antidata(const int32_t* a, int argc)
{
    Page* p = page_find(uint32_t(Arg(a, argc, 0, 0)));
    if (!p) { ScriptError("set_antidata : 設定の親ページが存在しません"); return 0; }
    int32_t ah = Arg(a, argc, 1, 0);
    Page* al = nullptr;
    if (ah != 0) {
        al = page_find(uint32_t(ah));
        if (!al) { ScriptError("set_antidata : αページが存在しません"); return 0; }
        if (!al->indexed) { ScriptError("page_set_antidata : αデータのページは８ビットで無いといけません"); return 0; }
        if (al->width != p->width || al->height != p->height) {
            ScriptError("page_set_antidata : ページの大きさをそろえる必要が有ります。");
            return 0;
        }
        if (al == p) return 0;   // a page cannot be its own transparency
    }
    // An owned transparency page would be unreachable through p once replaced, so it is released
    // here. The test against al spares it when the script attaches the very page that is already
    // linked. The link is cleared before the release so that p does not point at a page being
    // released.
    if (p->owns_alpha && p->alpha_page && p->alpha_page != al) {
        Page* old = p->alpha_page;
        p->alpha_page = nullptr;
        page_release(old, false);
    }
    // The link is now borrowed: the script created the transparency page and remains responsible
    // for it.
    p->owns_alpha = 0;
    p->alpha_page = al;
    return 0;
}

// The handle may name a sprite or a page; the sprite lookup is tried first and a page is sought
// only when that yields nothing. A result of 0 means there is no transparency, which matches the 0
// that sc_page_set_antidata takes to detach.
int32_t sc_get_alfapage(const int32_t* a, int argc)
{
    uint32_t h = uint32_t(Arg(a, argc, 0, 0));
    Page* p = sprite_source_page(h);
    if (!p) p = page_find(h);
    if (!p) { ScriptError("get_alfapage : 指定ページが存在しません"); return 0; }
    return p->alpha_page ? int32_t(p->alpha_page->handle) : 0;
}

int32_t sc_grp_point_get(const int32_t* a, int argc)
{
    Page* p = page_find(uint32_t(Arg(a, argc, 0, 0)));
    if (!p) { ScriptError("grp_point_get : ページが存在しません"); return 0; }
    int32_t x = Arg(a, argc, 1, 0), y = Arg(a, argc, 2, 0);
    // Points outside the page give -1, which no colour can equal since the packed value fills only
    // the low 24 bits. A missing page gives 0 instead, the same value as black.
    if (x < 0 || y < 0 || x >= p->width || y >= p->height) return -1;
    // An indexed pixel is looked up in the palette, whose entries are 4 bytes apart, so both
    // formats end as three colour bytes in the same order. Bytes 0x10, 0x20, 0x30 pack to
    // 0x102030.
    const uint8_t* q = p->indexed ? p->palette + 4 * page_row(p, y)[x] : page_row(p, y) + 3 * x;
    return int32_t(q[2] | q[1] << 8 | q[0] << 16);
}

int32_t sc_grp_point_set(const int32_t* a, int argc)
{
    Page* p = page_find(uint32_t(Arg(a, argc, 0, 0)));
    if (!p) { ScriptError("grp_point_set : ページが存在しません"); return 0; }
    Rect r = {Arg(a, argc, 1, 0), Arg(a, argc, 2, 0), 1, 1};
    // Clipping the 1 x 1 rectangle doubles as the bounds check; a point off the page is ignored
    // without a message.
    if (!clip_rect(p, r)) return 0;
    int32_t c = Arg(a, argc, 3, 0);
    // On an indexed page the value is a palette index and only its low 8 bits are kept; otherwise
    // it is unpacked in the byte order sc_grp_point_get packs.
    if (p->indexed) page_row(p, r.y)[r.x] = uint8_t(c);
    else {
        uint8_t* q = page_row(p, r.y) + 3 * r.x;
        q[0] = uint8_t(c >> 16); q[1] = uint8_t(c >> 8); q[2] = uint8_t(c);
    }
    report_change(p, r);
    return 0;
}

int32_t sc_grp_rgb(const int32_t* a, int argc) { return grp_rgb_value(Arg(a, argc, 0, 0), Arg(a, argc, 1, 0), Arg(a, argc, 2, 0)); }
int32_t sc_grp_rgba(const int32_t* a, int argc)
{
    return grp_rgba_value(Arg(a, argc, 0, 0), Arg(a, argc, 1, 0), Arg(a, argc, 2, 0), Arg(a, argc, 3, 0));
}

// ---- image files ---------------------------------------------------------------------------
int32_t sc_pic_exists(const char* name)
{
    std::string file;
    return image_find(name, file) ? 1 : 0;
}

int32_t sc_pic_len(const char* name, bool y)
{
    std::string file;
    // In debug mode the report gives the developer a moment to add the file before the
    // search runs again; a few rounds, then the product-mode answer, so nothing hangs.
    for (int round = 0; !image_find(name, file); ++round) {
        // Rounds 0 to 2 each report and search again, so a missing file is searched for four times
        // before the answer 1. Product mode answers 1 after the first failed search.
        if (IsProductMode() || round == 3) return 1;
        ScriptError("pic_len_x : ファイル[%s]が存在しません", name);
    }
    int32_t w = 1, h = 1;
    if (!image_size(file.c_str(), &w, &h)) return 1;
    return y ? h : w;
}

// Draws an image file onto a page at x, y, blending through the companion mask when there is an
// 8-bit one and copying opaquely otherwise. The picture and mask are loaded shared, so their pages
// are borrowed for the drawing and any change to them must be undone before they are released.
int32_t sc_pic_unpack(int32_t page, const char* name, int32_t x, int32_t y)
{
    Page* dst = page_find(uint32_t(page));
    if (!dst) { ScriptError("pic_unpack : ページが存在しません"); return 0; }
    std::string file;
    if (!image_find(name, file)) { ScriptError("pic_unpack : ファイル[%s]が存在しません", name); return 0; }
    if (dst->indexed && image_is_true_colour(file.c_str())) {
        ScriptError("pic_unpack : ファイル[%s]を8bitページに転送しています", name);
        return 0;
    }
    Page* pic = image_load_shared(file.c_str());
    if (!pic) { ScriptError("pic_unpack : ファイル[%s]が読み込めません", file.c_str()); return 0; }
    // The handle is saved while pic is known to be valid. After the mask load the pointer may be
    // stale, and looking up the number tells whether the page still exists without reading through
    // it.
    uint32_t picHandle = pic->handle;
    Page* mask = nullptr;
    std::string maskFile;
    if (image_find((image_base_name(name) + "_").c_str(), maskFile)) {
        mask = image_load_shared(maskFile.c_str());
        // Loading the mask may have evicted a shared picture from the cache: take a copy.
        if (!page_find(picHandle)) pic = image_load_copy(file.c_str());
        // A 24-bit mask cannot serve as transparency, so it is dropped and the picture is drawn
        // opaquely.
        if (mask && !mask->indexed) { page_release(mask, false); mask = nullptr; }
    }
    if (!pic) { page_release(mask, false); return 0; }
    // The formats are compared again on the page actually loaded, as the earlier test only asked
    // about the file.
    if (!pic->indexed && dst->indexed) { page_release(pic, false); page_release(mask, false); return 0; }
    Rect sr = {0, 0, pic->width, pic->height};
    if (mask) {
        // The picture may be shared with other users, so its own transparency link is saved,
        // replaced for this one draw and put back. Without the restore, the picture would keep
        // pointing at a mask that is released below.
        Page* own = pic->alpha_page;
        pic->alpha_page = mask;
        draw_alpha_copy(pic, sr, dst, x, y, 0);
        pic->alpha_page = own;
    } else {
        Page* own = pic->alpha_page;
        pic->alpha_page = nullptr;   // the opaque copy: no transparency travels with it
        draw_copy(pic, sr, dst, x, y);
        pic->alpha_page = own;
    }
    page_release(pic, false);
    page_release(mask, false);
    return 0;
}

int32_t sc_pic_set_password(const char* password)
{
    pic_set_password_text(password);
    return 0;
}

// ---- drawing ---------------------------------------------------------------------------------
int32_t sc_grp_fill(FillKind kind, const int32_t* a, int argc)
{
    // Indexed by kind, so the order must follow the FillKind values; a new kind needs an entry
    // here as well as a case in the switch.
    static const char* const kMissing[] = {"grp_boxfill : ページが存在しません", "grp_extboxfill : ページが存在しません",
                                           "grp_mulboxfill : ページが存在しません", "grp_mulboxfill : ページが存在しません",
                                           "grp_reverse : ページが存在しません", "grp_sepia : ページが存在しません"};
    Page* p = page_find(uint32_t(Arg(a, argc, 0, 0)));
    if (!p) { ScriptError("%s", kMissing[kind]); return 0; }
    Rect r = {Arg(a, argc, 1, 0), Arg(a, argc, 2, 0), Arg(a, argc, 3, 0), Arg(a, argc, 4, 0)};
    int32_t c = Arg(a, argc, 5, 0);
    switch (kind) {
    case FILL_BOX: draw_boxfill(p, r, c); break;
    case FILL_EXT: draw_extboxfill(p, r, c, Arg(a, argc, 6, 0)); break;
    case FILL_MUL:
    case FILL_OVERLAY:
        if (p->indexed) { ScriptError("grp_mulboxfill : 256色には対応していません。"); return 0; }
        if (kind == FILL_MUL) draw_mulboxfill(p, r, c); else draw_overlayboxfill(p, r, c);
        break;
    case FILL_REVERSE:
        if (p->indexed) { ScriptError("grp_reverse : 256色には対応していません。"); return 0; }
        draw_reverse(p, r);
        break;
    // The argc > 7 flag tells draw_sepia whether the last argument was really given, since a
    // default of 0 looks the same as an explicit 0.
    case FILL_SEPIA: draw_sepia(p, r, c, Arg(a, argc, 6, 0), argc > 7, Arg(a, argc, 7, 0)); break;
    }
    return 0;
}

int32_t sc_grp_copy(CopyKind kind, const int32_t* a, int argc)
{
    // Indexed by kind and so bound to the order of CopyKind, like the table in sc_grp_fill.
    static const char* const kName[] = {"grp_copy", "grp_swap", "grp_extcopy", "grp_mulcopy", "grp_revmulcopy", "make_mosaic"};
    const char* name = kName[kind];
    Page* src = page_find(uint32_t(Arg(a, argc, 0, 0)));
    if (!src) { ScriptError("%s : 転送元ページが存在しません", name); return 0; }
    Page* dst = page_find(uint32_t(Arg(a, argc, 5, 0)));
    if (!dst) { ScriptError("%s : 転送先ページが存在しません", name); return 0; }
    Rect sr = {Arg(a, argc, 1, 0), Arg(a, argc, 2, 0), Arg(a, argc, 3, 0), Arg(a, argc, 4, 0)};
    // With no destination position given, the copy lands at the source's own coordinates.
    int32_t dx = Arg(a, argc, 6, sr.x), dy = Arg(a, argc, 7, sr.y);
    switch (kind) {
    case COPY_PLAIN:
        if (!src->indexed && dst->indexed) { ScriptError("grp_copy : 24Bit->8Bitのコピーです"); return 0; }
        draw_copy(src, sr, dst, dx, dy);
        break;
    case COPY_SWAP:
        // A swap writes both pages, so the formats must match in both directions, whereas the
        // plain copy accepts an 8-bit source on a 24-bit page.
        if (!src->indexed && dst->indexed) { ScriptError("grp_swap : 24Bit->8Bitのコピーです"); return 0; }
        if (src->indexed && !dst->indexed) { ScriptError("grp_swap : 8Bit->24Bitのコピーです"); return 0; }
        draw_swap(src, sr, dst, dx, dy);
        break;
    case COPY_EXT:
        if (!draw_extcopy(src, sr, dst, dx, dy, Arg(a, argc, 8, 0))) ScriptError("grp_extcopy : 転送先に8ビットは指定できません");
        break;
    case COPY_MUL:
    case COPY_REVMUL:
        if (!src->indexed || !dst->indexed) { ScriptError("%s : 転送元、転送先共にに8ビットしか指定できません", name); return 0; }
        draw_mulcopy(src, sr, dst, dx, dy, kind == COPY_REVMUL);
        break;
    case COPY_MOSAIC:
        if (src->indexed || dst->indexed) { ScriptError("make_mosaic : 8Bitには対応していません"); return 0; }
        draw_mosaic(src, sr, dst, dx, dy, Arg(a, argc, 8, 1));
        break;
    }
    return 0;
}

// Clamps script integers to bytes instead of letting them wrap: -5 becomes 0 and 300 becomes 255.
// It reads 256 entries unconditionally, so callers must check the count first.
static void ByteTable(const int32_t* table, uint8_t out[256])
{
    for (int i = 0; i < 256; ++i) out[i] = uint8_t(table[i] < 0 ? 0 : table[i] > 255 ? 255 : table[i]);
}

int32_t sc_make_alfa_table(const int32_t* a, int argc, const int32_t* table, int count)
{
    Page* src = page_find(uint32_t(Arg(a, argc, 0, 0)));
    if (!src) { ScriptError("make_alfa_table : 転送元ページが存在しません"); return 0; }
    Page* dst = page_find(uint32_t(Arg(a, argc, 1, 0)));
    if (!dst) { ScriptError("make_alfa_table : 転送先ページが存在しません"); return 0; }
    if (!src->indexed) { ScriptError("make_alfa_table : 転送元αのページが８ビットでは有りません"); return 0; }
    if (!dst->indexed) { ScriptError("make_alfa_table : 転送先αのページが８ビットでは有りません"); return 0; }
    if (!table || count < 256) { ScriptError("make_alfa_table : 配列の要素が不足しています。"); return 0; }
    uint8_t t[256];
    ByteTable(table, t);
    draw_make_alfa_table(src, dst, t);
    return 0;
}

int32_t sc_grp_alfa_tabled_copy(const int32_t* a, int argc, const int32_t* table, int count)
{
    Page* src = page_find(uint32_t(Arg(a, argc, 0, 0)));
    if (!src) { ScriptError("grp_alfa_tabled_copy : 転送元ページが存在しません"); return 0; }
    Page* dst = page_find(uint32_t(Arg(a, argc, 5, 0)));
    if (!dst) { ScriptError("grp_alfa_tabled_copy : 転送先ページが存在しません"); return 0; }
    // The base page supplies the transparency and must be 8-bit; src and dst follow the plain
    // copy's rule, where only 24-bit to 8-bit is refused.
    Page* base = page_find(uint32_t(Arg(a, argc, 8, 0)));
    if (!base) { ScriptError("grp_alfa_tabled_copy : αのベースページが存在しません"); return 0; }
    if (!base->indexed) { ScriptError("grp_alfa_tabled_copy : αのページが８ビットでは有りません"); return 0; }
    if (!src->indexed && dst->indexed) { ScriptError("grp_alfa_tabled_copy : 24Bit->8Bitのコピーです"); return 0; }
    if (!table || count < 256) { ScriptError("grp_alfa_tabled_copy : 配列の要素が不足しています。"); return 0; }
    uint8_t t[256];
    ByteTable(table, t);
    Rect sr = {Arg(a, argc, 1, 0), Arg(a, argc, 2, 0), Arg(a, argc, 3, 0), Arg(a, argc, 4, 0)};
    draw_alfa_tabled_copy(src, sr, dst, Arg(a, argc, 6, 0), Arg(a, argc, 7, 0), base, t);
    return 0;
}

int32_t sc_fuchidori_copy(const int32_t* a, int argc, const int32_t* table, int count)
{
    Page* src = page_find(uint32_t(Arg(a, argc, 0, 0)));
    if (!src) { ScriptError("fuchidori_copy : 転送元ページが存在しません"); return 0; }
    Page* dst = page_find(uint32_t(Arg(a, argc, 1, 0)));
    if (!dst) { ScriptError("fuchidori_copy : 転送先ページが存在しません"); return 0; }
    Page* cls = page_find(uint32_t(Arg(a, argc, 2, 0)));
    if (!cls) { ScriptError("fuchidori_copy : αテーブルページが存在しません"); return 0; }
    if (!cls->indexed) { ScriptError("fuchidori_copy : αテーブルページが８ビットでは有りません"); return 0; }
    if (src->indexed || dst->indexed) { ScriptError("fuchidori_copy : 8bitには対応していません"); return 0; }
    if (!table || count < 256) { ScriptError("fuchidori_copy : 配列の要素が不足しています。"); return 0; }
    uint32_t t[256];
    // These entries keep all 32 bits, unlike the clamped bytes of ByteTable; a negative script
    // value passes through with its bit pattern unchanged.
    for (int i = 0; i < 256; ++i) t[i] = uint32_t(table[i]);
    draw_fuchidori(src, dst, cls, Arg(a, argc, 3, 0), Arg(a, argc, 4, 0), t);
    return 0;
}
