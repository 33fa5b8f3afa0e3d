// text_fixture.h -- a clean text subsystem for every test: own save and configuration folders,
// settings from the test, no glyph cache open, an empty history and console, and a 24-bit
// screen page as the front buffer.
#pragma once
#include "text/text_internal.h"
#include "graphics/graphics.h"
#include "services/config.h"
#include "services/services.h"
#include "platform/platform.h"
#include "vm/frameloop.h"
#include "tests/support/files.h"
#include <gtest/gtest.h>
#include <cstdlib>
#include <string>
#include <vector>

extern std::string g_lastScriptError;
extern int g_scriptErrorCount;

struct TextTest : ::testing::Test {
    std::string dir;
    Page* screen = nullptr;
    int errors = 0;

    void SetUp() override
    {
        dir = MakeTempFolder("text");
        ASSERT_FALSE(dir.empty());
        setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
        plat_set_headless(true);
        g_runMode = 1;
        SetSaveFolder(dir.c_str());
        Settings("");
        page_release_all();
        screen = page_create(640, 480, PAGE_24, true, true);
        gfx_set_main_screen(screen);
        g_fontAntialias = 1;
        g_forcedWidth = 0;
        CloseCacheQuietly();
        text_history_clear();
        voicelog_clear();
        text_reset();
        g_console.ctx = text_context_fresh();
        g_console.saved = g_console.ctx;
        gfx_clear_change_log();
        ResetLoopState();
        errors = g_scriptErrorCount;
        g_lastScriptError.clear();
    }
    void TearDown() override
    {
        text_release_private_fonts();
        CloseCacheQuietly();
        text_reset();
        gfx_detach_front_buffer();
        page_release_all();
        plat_remove_tree(dir);
        config_reset();
    }
    // Replaces the settings (one "KEY value" per line) and forgets what was read from them.
    static void Settings(const std::string& text)
    {
        config_reset();
        std::string all = text + "\n[EOF]\n";
        settings_load_text(all.data(), all.size());
        text_cache_forget_settings();
        console_forget_settings();
    }
    static void CloseCacheQuietly()
    {
        g_glyphCache.face[0] = 0;
        g_glyphCache.data.clear();
        g_glyphCache.dirty = false;
    }
    int NewErrors() const { return g_scriptErrorCount - errors; }
    static bool LastErrorHas(const char* sjis) { return g_lastScriptError.find(sjis) != std::string::npos; }
};

// A context at a cell height (width half of it), the default face.
inline TextContext Ctx(int height, int32_t effect = -1)
{
    TextContext c = text_context_fresh();
    c.height = height;
    c.width = height / 2;
    c.effect = effect;
    return c;
}

inline uint32_t Code(const char* sjisChar) { return SjisCode(sjisChar, SjisCharLen(sjisChar)); }

// Coverage rows as text: '#' full ink ... '.' none, for golden masks.
inline std::vector<std::string> MaskRows(const uint8_t* bits, int stride, int w, int h)
{
    std::vector<std::string> rows;
    for (int y = 0; y < h; ++y) {
        std::string r;
        for (int x = 0; x < w; ++x) {
            int v = bits[y * stride + x];
            r += v >= 224 ? '.' : v >= 160 ? '-' : v >= 96 ? '+' : v >= 32 ? '*' : '#';
        }
        rows.push_back(r);
    }
    return rows;
}
