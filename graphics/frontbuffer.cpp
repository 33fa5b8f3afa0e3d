// frontbuffer.cpp -- the main screen page, the front buffer (the page the window shows), the
// graphics reset run before each start of the main script, and the front-buffer built-ins.
#include "graphics/graphics.h"
#include "vm/vm.h"

// Pages are remembered by handle: a released page simply stops being found, so a script that
// releases the page it made the front buffer leaves the main screen showing, never a freed one.
static uint32_t g_mainScreenHandle = 0;
static uint32_t g_frontHandle = 0;

void gfx_set_main_screen(Page* page)
{
    g_mainScreenHandle = page ? page->handle : 0;
    g_frontHandle = g_mainScreenHandle;
}

Page* gfx_main_screen() { return g_mainScreenHandle ? page_find(g_mainScreenHandle) : nullptr; }

Page* gfx_front_buffer()
{
    if (g_frontHandle)
        if (Page* p = page_find(g_frontHandle)) return p;
    return gfx_main_screen();
}

Page* gfx_set_front_buffer(Page* page)
{
    Page* old = gfx_front_buffer();
    g_frontHandle = page ? page->handle : 0;
    if (page) report_change(page, Rect{0, 0, page->width, page->height});
    return old;
}

void gfx_restore_front_buffer() { g_frontHandle = g_mainScreenHandle; }

void gfx_detach_front_buffer() { g_frontHandle = g_mainScreenHandle = 0; }

void graphics_reset()
{
    graphics_reset_pages();
    if (!gfx_front_buffer()) g_frontHandle = g_mainScreenHandle;
}

// ---- built-ins --------------------------------------------------------------------------

void bi_get_frontbuffer(int)
{
    Page* p = gfx_front_buffer();
    vm_push_int(p ? static_cast<int32_t>(p->handle) : 0);
}

void bi_set_frontbuffer(int)
{
    Page* cur = gfx_front_buffer();
    int32_t curHandle = cur ? static_cast<int32_t>(cur->handle) : 0;
    Page* page = page_find(static_cast<uint32_t>(BiInt(0)));
    if (!page) {
        ScriptError("set_frontbuffer : ページが存在しません");
        vm_push_int(curHandle);
        return;
    }
    gfx_set_front_buffer(page);
    vm_push_int(curHandle);
}
