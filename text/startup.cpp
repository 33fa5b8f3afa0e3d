// startup.cpp -- the text subsystem's start, reset and shutdown, and the state a save point keeps.
#include "text/text_internal.h"


void text_reset()
{
    console_reset_state();
}

void text_startup()
{
    text_install_hooks();
    text_reset();
    g_console.ctx = text_context_fresh();
    g_console.saved = g_console.ctx;
    text_cache_prebuild_from_settings();
}

void text_shutdown()
{
    text_cache_flush();
    text_release_private_fonts();
    raster_shutdown();
}

int32_t text_save_state() { return g_fontAntialias; }
void text_restore_state(int32_t value) { g_fontAntialias = value; }
