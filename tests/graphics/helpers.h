// helpers.h -- small fixtures of the graphics tests: pages with patterns, an in-memory file
// table standing in for the resource search, and PNG / BMP / JPEG writers.
#pragma once
#include "graphics/graphics.h"
#include <cstdint>
#include <map>
#include <string>
#include <vector>

extern std::string g_lastScriptError;
extern int g_scriptErrorCount;

// Files the image loaders see (names compared without case).
std::map<std::string, std::vector<uint8_t>>& MemFiles();
void UseMemFiles();   // installs the table as the image source and empties it

// A 24-bit page filled by f(x, y) -> (b, g, r).
template <class F>
Page* MakePage24(int w, int h, F f)
{
    Page* p = page_create(w, h, PAGE_24, false, false);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint32_t c = f(x, y);
            uint8_t* q = page_row(p, y) + 3 * x;
            q[0] = uint8_t(c); q[1] = uint8_t(c >> 8); q[2] = uint8_t(c >> 16);
        }
    return p;
}
template <class F>
Page* MakePage8(int w, int h, F f)
{
    Page* p = page_create(w, h, PAGE_8, false, false);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) page_row(p, y)[x] = uint8_t(f(x, y));
    return p;
}
// Pixel as 0xRRGGBB-free packing: b | g << 8 | r << 16.
inline uint32_t Px(const Page* p, int x, int y)
{
    const uint8_t* q = page_row(p, y) + 3 * x;
    return q[0] | q[1] << 8 | q[2] << 16;
}

// PNG of the given colour type (8 bits per sample) from raw rows; palette as r, g, b triples.
std::vector<uint8_t> EncodePng(int w, int h, int colorType, const std::vector<uint8_t>& samples,
                               const std::vector<uint8_t>& palette = {}, const std::vector<uint8_t>& trns = {},
                               bool adam7 = false, int keyR = -1, int keyG = -1, int keyB = -1, int bitDepth = 8);
// JPEG at quality 100 of 1 (grey), 3 (RGB) or 4 (CMYK) components; CMYK is stored as the
// libjpeg colour space `stored` (JCS_CMYK or JCS_YCCK), with or without the Adobe marker.
std::vector<uint8_t> EncodeJpeg(int w, int h, int components, const std::vector<uint8_t>& samples, int stored = 0,
                                bool adobe = true);
// A file of tests/graphics/pictures (the picture-format fixtures and their references).
std::vector<uint8_t> PictureFixture(const std::string& name);
// BMP with a 40-byte header: 8 (with palette), 24 or 32 bits; rows given top-down.
std::vector<uint8_t> EncodeBmp(int w, int h, int bits, const std::vector<uint8_t>& rows, bool topDown = false,
                               const std::vector<uint8_t>& palette = {});
// RCT / RC8 files around a compressed block.
std::vector<uint8_t> RctFile(int kind, int w, int h, const std::vector<uint8_t>& block, const std::string& base = "");
std::vector<uint8_t> Rc8File(int w, int h, const std::vector<uint8_t>& block, const uint8_t* paletteBgr = nullptr);

#include <gtest/gtest.h>
// Every test starts with no pages, an empty cache and change log, files from MemFiles().
struct GfxTest : ::testing::Test {
    void SetUp() override
    {
        UseMemFiles();
        page_release_all();
        gfx_clear_change_log();
        g_lastScriptError.clear();
        g_pngErrorBox = false;
        pic_set_password_text("");
    }
    void TearDown() override
    {
        graphics_release_sprites_and_screens();
        gfx_detach_front_buffer();
        image_cache_clear();
        page_release_all();
    }
    // The last script error, in the bytes the engine stores (literals here are Shift-JIS too).
    static std::string LastError();
};

struct ScriptThread;
// A 640 x 480 main screen (cells of 160 x 213: 4 x 3) shown as the front buffer, a script
// thread and a fixed clock that the test moves (now_), for the sprite and composition tests.
struct ScreenTest : GfxTest {
    uint32_t now_ = 1000;
    Page* screen_ = nullptr;
    ScriptThread* thread_ = nullptr;
    void SetUp() override;
    void TearDown() override;
    // Moves the clock by dt and runs the per-frame graphics step.
    void Frame(uint32_t dt = 16)
    {
        now_ += dt;
        gfx_frame_step();
    }
    static Page* Solid(int w, int h, uint32_t bgr) { return MakePage24(w, h, [=](int, int) { return bgr; }); }
};
