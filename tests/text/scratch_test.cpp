/*
 * Draws a short mixed Japanese and Latin string into a small page, then prints the returned width,
 * the rectangle, the face file and the line's coverage mask as characters, from '.' at 224 and up
 * to '#' below 32.
 */
#include "text/text_internal.h"
#include "graphics/graphics.h"
#include <gtest/gtest.h>
#include <cstdio>
TEST(Scratch, Dump)
{
    TextContext c = kTextContextDefault;
    c.height = 16; c.width = 8;
    Page* p = page_create(200, 40, PAGE_24, false, true);
    Rect r;
    int w = text_draw(&c, p, "あ漢Ag。", &r);
    printf("w=%d rect %d %d %d %d file=%s\n", w, r.x, r.y, r.w, r.h, raster_face_file(c.face).c_str());
    LineMaskView m = text_line_mask();
    for (int y = 0; y < m.height; ++y) {
        for (int x = 0; x < w; ++x) { int v = m.bits[y*m.stride+x]; putchar(v>=224?'.':v>=160?'-':v>=96?'+':v>=32?'*':'#'); }
        putchar('\n');
    }
    page_release(p, true);
    raster_shutdown();
}
