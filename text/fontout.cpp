// fontout.cpp -- text output from scripts: each thread's font stack of text contexts, the
// fontout built-ins, private font files and the anti-alias mode.
#include "text/text_internal.h"
#include "graphics/graphics.h"
#include "platform/platform.h"
#include "storage/diskpath.h"
#include "vm/thread.h"
#include <cstdio>
#include <cstring>

// ---- font stacks ------------------------------------------------------------------------------
// textLists[0] of a thread is its current text context (null until a fontout built-in needs one).

TextContext* fontout_current(ScriptThread* t, bool create)
{
    // Without a thread the result is null even when create is set.
    if (!t) return nullptr;
    TextContext* c = static_cast<TextContext*>(t->textLists[0]);
    if (!c && create) {
        // The thread owns its contexts: they are linked through next, with the current one at the
        // head, and are freed by a pop or by FreeStack.
        c = new TextContext(text_context_fresh());
        c->next = nullptr;
        t->textLists[0] = c;
    }
    return c;
}

static void FreeStack(TextContext* c)
{
    while (c) {
        // Read before the delete, which takes the link with it.
        TextContext* next = c->next;
        delete c;
        c = next;
    }
}

void fontout_drop_thread(ScriptThread* t)
{
    FreeStack(static_cast<TextContext*>(t->textLists[0]));
    // Cleared so that the freed contexts cannot be reached again; the next fontout built-in then
    // creates a new one.
    t->textLists[0] = nullptr;
}

// ---- records set aside while system requests are suspended ------------------------------------

static TextContext* g_setAside = nullptr;

// Moves the current thread's whole stack to g_setAside, ownership included, and leaves the thread
// with none. Only one stack can be held, so one still set aside from before is freed first.
void text_set_records_aside()
{
    if (!g_thread) return;
    FreeStack(g_setAside);
    g_setAside = static_cast<TextContext*>(g_thread->textLists[0]);
    g_thread->textLists[0] = nullptr;
}

void text_restore_records()
{
    if (!g_thread) return;
    // Contexts the thread has made in the meantime are freed before the old stack takes their
    // place.
    fontout_drop_thread(g_thread);
    g_thread->textLists[0] = g_setAside;
    // The thread owns the stack again; a pointer left here would lead to a second delete.
    g_setAside = nullptr;
}

void text_drop_set_aside_records()
{
    FreeStack(g_setAside);
    g_setAside = nullptr;
}

// Needs a running thread, as the result is dereferenced unchecked. The reference is good only
// until that context is popped or its stack dropped.
static TextContext& Current() { return *fontout_current(g_thread, true); }

// ---- private fonts ------------------------------------------------------------------------------

static std::vector<std::string> g_privateFonts;   // newest last

static bool OpenPlain(const std::string& sjisName, std::string& native)
{
    std::string real;
    // Opened only to see whether the file exists and to learn its real path; the font itself is
    // loaded from that path later.
    FILE* f = DiskFopen(DiskNative(sjisName), "rb", &real);
    if (!f) return false;
    std::fclose(f);
    native = real.empty() ? DiskNative(sjisName) : real;
    return true;
}

void bi_load_font(int)
{
    const char* file = BiStr(0);
    std::string native;
    // The name is tried as given first, then under font/.
    if (!OpenPlain(file, native) && !OpenPlain(std::string("font/") + file, native)) {
        ScriptError("load_font: ファイル[%s]が存在しません", file);
        vm_push_int(0);
        return;
    }
    if (!raster_add_font_file(native.c_str())) {
        // Not a font fontconfig can use: the faces it was meant for draw with the fallback.
        ScriptError("load_font: ファイル[%s]はフォントとして読めません", file);
        vm_push_int(0);
        return;
    }
    // Recorded only once the rasteriser has accepted the file, so a non-empty list means there are
    // fonts to release.
    g_privateFonts.push_back(native);
    vm_push_int(0);
}

void text_release_private_fonts()
{
    if (!g_privateFonts.empty()) raster_release_private_fonts();
    g_privateFonts.clear();
}

// ---- the fontout built-ins ------------------------------------------------------------------------

void bi_fontout_locate(int)
{
    TextContext& c = Current();
    uint32_t page = uint32_t(BiInt(0));
    c.page = page;
    c.x = BiInt(1);
    c.y = BiInt(2);
    // Only the page is replaced when it does not exist; the position given by the script is kept.
    if (!page_find(page)) {
        ScriptError("fontout_locate: 出力先ページが存在しません");
        Page* front = gfx_front_buffer();
        c.page = front ? front->handle : 0;
    }
    vm_push_int(0);
}

void bi_fontout_font(int argc)
{
    TextContext& c = Current();
    text_context_set_face(c, BiStr(0));
    int height = argc > 1 ? BiInt(1) : 20;
    c.height = height;
    // Omitted values are judged by the argument count: height 20 alone gives width 10 and pitch
    // 25. Unlike in console_font, an explicit -1 is stored as it is.
    c.width = argc > 2 ? BiInt(2) : height / 2;
    c.pitch = argc > 3 ? BiInt(3) : Wrap(int64_t(height) * 5 / 4);
    c.fullwidth = argc > 4 ? BiInt(4) : 0;
    text_context_update_usecache(c);
    vm_push_int(0);
}

void bi_fontout_color(int argc)
{
    TextContext& c = Current();
    c.color = BiInt(0);
    c.effect = argc > 1 ? BiInt(1) : -1;
    vm_push_int(0);
}

void bi_fontout(int argc)
{
    TextContext& c = Current();
    std::string text = BiStr(0);
    Page* page = text_context_page(c);
    if (!page) {
        ScriptError("fontout: 出力先ページが存在しません");
        vm_push_int(0);
        return;
    }
    // Without a box the text starts at the cursor, which moves on by the drawn width, so
    // successive calls continue the same line.
    if (argc < 3) {
        c.x = Wrap(int64_t(c.x) + text_draw(&c, page, text.c_str(), nullptr));
    } else {
        int boxW = BiInt(1), boxH = BiInt(2), align = argc > 3 ? BiInt(3) : 0;
        int savedY = c.y;
        int W = text_measure(&c, text.c_str());
        // An align of -2 sets the text to the right, -1 to the left, and other values centre it.
        // In a box 200 wide, text of width 80 moves by 120, 0 or 60. Text wider than the box gets
        // a negative offset and starts before it.
        if (align == -2) c.x = Wrap(int64_t(c.x) + boxW - W);
        else if (align != -1) c.x = Wrap(int64_t(c.x) + (int64_t(boxW) - W) / 2);
        // Vertical centring goes by the font height: a box 40 high with height 20 lowers the text
        // by 10.
        c.y = Wrap(int64_t(c.y) + (int64_t(boxH) - c.height) / 2);
        c.x = Wrap(int64_t(c.x) + text_draw(&c, page, text.c_str(), nullptr));
        // The centring offset is undone, while x stays at the end of the drawn text.
        c.y = savedY;
    }
    vm_push_int(0);
}

void bi_fontout_push(int)
{
    TextContext* c = new TextContext(text_context_fresh());
    // The context below keeps its settings and position until the matching pop.
    c->next = static_cast<TextContext*>(g_thread->textLists[0]);
    g_thread->textLists[0] = c;
    vm_push_int(0);
}

void bi_fontout_pop(int)
{
    // Popping an empty stack does nothing, since no context is created for it. Popping the last
    // one leaves null.
    if (TextContext* c = fontout_current(g_thread, false)) {
        g_thread->textLists[0] = c->next;
        delete c;
    }
    vm_push_int(0);
}

void bi_font_antialias(int)
{
    // Kept outside the text contexts, so push and pop do not change it.
    g_fontAntialias = BiInt(0);
    vm_push_int(0);
}

void bi_font_cache_open(int)
{
    text_cache_open(BiStr(0), BiInt(1), BiInt(2));
    vm_push_int(0);
}
